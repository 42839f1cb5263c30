// libFuzzer target: a Spriter-style skeleton file of arbitrary text, with one small PNG beside it
// that its folders may name, then every animation played, updated, drawn and deleted. A
// half-loaded skeleton must stay safe for all of them.
#include "anim2d/skeleton2d.h"
#include "foundation/app_errors.h"
#include "fuzz_files.h"
#include "scene2d/image_load.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

std::string g_file;

// A 1 x 1 opaque red PNG.
const unsigned char kPng[] = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d,
                              0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01,
                              0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x77, 0x53, 0xde, 0x00, 0x00, 0x00,
                              0x0c, 0x49, 0x44, 0x41, 0x54, 0x08, 0xd7, 0x63, 0xf8, 0xcf, 0xc0, 0x00,
                              0x00, 0x03, 0x01, 0x01, 0x00, 0x18, 0xdd, 0x8d, 0xb0, 0x00, 0x00, 0x00,
                              0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    QEL::SetErrorMode(0);
    QEL::InstallImageLoaderHooks();
    if (!QELFuzz::WriteBytes(QELFuzz::FuzzFile("a.png"), kPng, sizeof(kPng))) std::abort();
    g_file = QELFuzz::FuzzFile("s.json");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!QELFuzz::WriteBytes(g_file, data, size)) return 0;
    QEL::Skeleton2D skeleton;
    skeleton.LoadFromSpriterFile(("raw:" + g_file).c_str(), 1.5f);
    for (const QEL::Animation2D& animation : skeleton.animations) {
        skeleton.PlayAnimation(animation.name.GetText(), 0.0f, 1, 0.25f);
        skeleton.Update(0.2f);
        skeleton.Update(0.7f);
    }
    skeleton.Update(0.1f);
    skeleton.Draw();
    return 0;
}
