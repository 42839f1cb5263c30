// TrueType text layout: a wrapped 15,000-character text in DejaVu Sans at 20 pixels, over the
// recording renderer of the tests (no GPU).
//
// Cold: SetString on a new text of a fresh font (every glyph rendered and packed on its pages,
// every character sprite made), against a FreeType baseline in the same process: FT_Load_Char
// with FT_LOAD_RENDER once per distinct character, then the pen advance of all 15,000 characters
// with FT_Get_Advance. Warm: a changed string laid out again every frame (every glyph cached),
// against the baseline's advance walk alone: the same text under a frame counter that changes (as
// a score or a clock would), and, for scale, a wholly different text every frame, where every
// character sprite changes its glyph. Medians of the runs.
//
//   bench_text_layout [runs]
#include "bench_support.h"
#include "core/display_mapping.h"
#include "renderer/shader.h"
#include "scene2d/font.h"
#include "scene2d/image.h"
#include "scene2d/sprite_manager.h"
#include "scene2d/text.h"
#include "support/recording_renderer.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace QEL;
using QELBench::Median;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kSansFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int kCharacters = 15000;
constexpr int kPixels = 20;

double Milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Words of ASCII letters and a few Latin-1 ones, spaces between, exactly kCharacters code points.
std::u32string MakeText(unsigned seed) {
    std::mt19937 random(seed);
    const std::u32string letters =
        U"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.,;:!?'-éèàüöçñ";
    std::uniform_int_distribution<std::size_t> pick(0, letters.size() - 1);
    std::uniform_int_distribution<int> wordLength(1, 9);
    std::u32string text;
    while (text.size() < kCharacters) {
        for (int n = wordLength(random); n > 0 && text.size() < kCharacters; --n)
            text += letters[pick(random)];
        if (text.size() < kCharacters) text += U' ';
    }
    return text;
}

std::string Utf8(const std::u32string& text) {
    std::string out;
    for (char32_t c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

struct Baseline {
    double render = 0.0;
    double advances = 0.0;
};

// FreeType alone: each distinct character rendered once, then every character's advance.
Baseline RunBaseline(const std::vector<std::uint8_t>& data, int faceSize, const std::u32string& text) {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    Baseline result;
    if (FT_Init_FreeType(&library) != 0) return result;
    if (FT_New_Memory_Face(library, data.data(), static_cast<FT_Long>(data.size()), 0, &face) == 0 &&
        FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(faceSize)) == 0) {
        const std::set<char32_t> distinct(text.begin(), text.end());
        const Clock::time_point start = Clock::now();
        for (char32_t c : distinct) FT_Load_Char(face, c, FT_LOAD_RENDER);
        const Clock::time_point rendered = Clock::now();
        FT_Fixed pen = 0;
        for (char32_t c : text) {
            FT_Fixed advance = 0;
            FT_Get_Advance(face, FT_Get_Char_Index(face, c), FT_LOAD_DEFAULT, &advance);
            pen += advance;
        }
        const Clock::time_point walked = Clock::now();
        if (pen == 0) std::printf("no advance\n");
        result.render = Milliseconds(rendered - start);
        result.advances = Milliseconds(walked - rendered);
    }
    if (face) FT_Done_Face(face);
    FT_Done_FreeType(library);
    return result;
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    std::ifstream file(kSansFile, std::ios::binary);
    const std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(file)),
                                         std::istreambuf_iterator<char>());
    if (data.empty()) {
        std::printf("%s not found (fonts-dejavu-core)\n", kSansFile);
        return 1;
    }

    QELTest::RecordingRenderer renderer;
    SetActiveRenderer(&renderer);
    InitDefaultShaders();
    DisplayMapping& d = GetDisplayMapping();
    d.hasRenderer = true;
    d.deviceWidth = 1024;
    d.deviceHeight = 1024;
    SetVirtualResolution(1024, 1024);

    const std::u32string text = MakeText(1);
    const std::string utf8 = Utf8(text);
    std::vector<std::string> counted, different;
    for (unsigned i = 0; i < 8; ++i) {
        // The counter's digits replace the text's first characters.
        std::string frame = "Frame " + std::to_string(1000 + 37 * i) + " ";
        counted.push_back(frame + utf8.substr(frame.size()));
        different.push_back(Utf8(MakeText(100 + i)));
    }
    const std::string fontName = std::string("raw:") + kSansFile;

    std::vector<double> cold, warm, warmDifferent, baseRender, baseAdvances, baseTotal;
    int faceSize = 0;
    for (int run = 0; run < runs; ++run) {
        auto font = std::make_unique<cFont>(fontName.c_str());
        auto text20 = std::make_unique<cText>(0);
        text20->SetFont(font.get());
        text20->SetSize(static_cast<float>(kPixels));
        text20->SetMaxWidth(1000.0f);
        const Clock::time_point start = Clock::now();
        text20->SetString(utf8.c_str());
        cold.push_back(Milliseconds(Clock::now() - start));
        faceSize = text20->GetSizedFont()->faceSize;

        for (const std::string& next : counted) {
            const Clock::time_point again = Clock::now();
            text20->SetString(next.c_str());
            warm.push_back(Milliseconds(Clock::now() - again));
        }
        for (const std::string& next : different) {
            const Clock::time_point again = Clock::now();
            text20->SetString(next.c_str());
            warmDifferent.push_back(Milliseconds(Clock::now() - again));
        }
        text20.reset();
        font.reset();

        const Baseline base = RunBaseline(data, faceSize, text);
        baseRender.push_back(base.render);
        baseAdvances.push_back(base.advances);
        baseTotal.push_back(base.render + base.advances);
    }
    DestroyDefaultShaders();
    SetActiveRenderer(nullptr);

    const double coldMs = Median(cold), warmMs = Median(warm), totalMs = Median(baseTotal);
    const double advancesMs = Median(baseAdvances);
    std::printf("text of %d characters, DejaVu Sans at %d px (face size %d), %d runs, medians:\n",
                kCharacters, kPixels, faceSize, runs);
    std::printf("  cold SetString           %8.3f ms\n", coldMs);
    std::printf("  FreeType baseline        %8.3f ms (render %.3f ms, advance walk %.3f ms)\n", totalMs,
                Median(baseRender), advancesMs);
    std::printf("  cold / baseline          %8.3f (goal <= 1.2)\n", coldMs / totalMs);
    std::printf("  warm re-layout, counter  %8.3f ms (goal < 1 ms)\n", warmMs);
    std::printf("  warm / advance walk      %8.3f (goal <= 0.25)\n", warmMs / advancesMs);
    std::printf("  warm, every glyph new    %8.3f ms\n", Median(warmDifferent));
    return 0;
}
