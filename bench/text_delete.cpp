// Deleting a long text against making it: texts of 250,000, 500,000 and 1,000,000 characters in
// the built-in font, over the recording renderer of the tests (no GPU). Making is SetString on a
// new text (every character sprite made and laid out); deleting is the text's destruction (every
// character sprite destroyed). Goal: deleting costs no more than making, at every length.
//
//   bench_text_delete [runs]
#include "bench_support.h"
#include "core/display_mapping.h"
#include "renderer/shader.h"
#include "scene2d/text.h"
#include "support/recording_renderer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace QEL;
using QELBench::Median;
using Clock = std::chrono::steady_clock;

namespace {

double Milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    QELTest::RecordingRenderer renderer;
    SetActiveRenderer(&renderer);
    InitDefaultShaders();
    DisplayMapping& d = GetDisplayMapping();
    d.hasRenderer = true;
    d.deviceWidth = 1024;
    d.deviceHeight = 1024;
    SetVirtualResolution(1024, 1024);

    std::printf("characters   make (ms)  delete (ms)  delete / make (goal <= 1), medians of %d runs\n", runs);
    for (const int length : {250000, 500000, 1000000}) {
        std::string string;
        for (int i = 0; i < length; ++i) string += static_cast<char>('a' + i % 26);
        std::vector<double> make, remove;
        for (int run = 0; run < runs; ++run) {
            auto text = std::make_unique<cText>(0);
            const Clock::time_point start = Clock::now();
            text->SetString(string.c_str());
            const Clock::time_point made = Clock::now();
            text.reset();
            const Clock::time_point deleted = Clock::now();
            make.push_back(Milliseconds(made - start));
            remove.push_back(Milliseconds(deleted - made));
        }
        const double makeMs = Median(make), deleteMs = Median(remove);
        std::printf("%10d %11.1f %12.1f %14.3f\n", length, makeMs, deleteMs, deleteMs / makeMs);
    }
    DestroyDefaultShaders();
    SetActiveRenderer(nullptr);
    return 0;
}
