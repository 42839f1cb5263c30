// libFuzzer target: image files through cImage::Load's file path. The first byte picks the kind:
// a BMP, a GIF (its frames then stepped), a JPEG, or a " subimages.txt" or ".atlas" text beside a
// small BMP (every entry then made a sub-image). Whatever the bytes, a load ends as a picture or
// as the "Missing" one.
#include "core/engine_timer.h"
#include "fuzz_files.h"
#include "scene2d/image.h"
#include "scene2d/image_codecs.h"
#include "scene2d/image_load.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// A 16 x 8 24-bit BMP with a 12-byte information header: the picture the texts describe.
std::vector<std::uint8_t> SheetBmp() {
    std::vector<std::uint8_t> bmp = {'B', 'M', 0, 0, 0, 0,  0, 0, 0, 0, 26, 0,  0,
                                     0,   12,  0, 0, 0, 16, 0, 8, 0, 1, 0,  24, 0};
    for (int i = 0; i < 16 * 8 * 3; ++i) bmp.push_back(static_cast<std::uint8_t>(i * 37));
    return bmp;
}

std::uint32_t Le16(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8;
}

// A GIF's screen is a canvas filled and packed whole for every frame, whatever the frames cover:
// screens up to the decoders' limit are sound but slow the fuzzer down and outgrow its memory
// limit, so their sides are cut to 1024 (frames keep theirs; screens past the limit are still
// tried: they must be refused at once).
void CutLargeSoundGifScreen(std::vector<std::uint8_t>& gif) {
    if (gif.size() < 10) return;
    const std::uint32_t w = Le16(&gif[6]), h = Le16(&gif[8]);
    if (std::uint64_t(w) * h * 4 > QEL::kMaxDecodedImageBytes || std::uint64_t(w) * h <= 1024u * 1024u)
        return;
    for (std::size_t at : {6u, 8u}) {
        if (Le16(&gif[at]) > 1024) {
            gif[at] = 0;
            gif[at + 1] = 4;
        }
    }
}

std::uint32_t Be16(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 8 | p[1];
}

// Likewise a JPEG frame: libjpeg decodes a picture whose data ends early in full, so a few
// hundred bytes can ask for tens of millions of pixels. Frame headers (SOF0 to SOF15, less the
// DHT, JPG and DAC markers) within the limit but above 1024 x 1024 pixels get sides of 1024.
void CutLargeSoundJpegFrames(std::vector<std::uint8_t>& jpeg) {
    for (std::size_t at = 0; at + 9 <= jpeg.size(); ++at) {
        const std::uint8_t marker = jpeg[at + 1];
        if (jpeg[at] != 0xFF || marker < 0xC0 || marker > 0xCF || marker == 0xC4 || marker == 0xC8 ||
            marker == 0xCC)
            continue;
        const std::uint32_t h = Be16(&jpeg[at + 5]), w = Be16(&jpeg[at + 7]);
        if (std::uint64_t(w) * h * 4 > QEL::kMaxDecodedImageBytes || std::uint64_t(w) * h <= 1024u * 1024u)
            continue;
        for (std::size_t side : {at + 5, at + 7}) {
            if (Be16(&jpeg[side]) > 1024) {
                jpeg[side] = 4;
                jpeg[side + 1] = 0;
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    QELFuzz::SilenceReports();
    QEL::InstallImageLoaderHooks();
    const std::vector<std::uint8_t> sheet = SheetBmp();
    if (!QELFuzz::WriteBytes(QELFuzz::FuzzFile("sheet.bmp"), sheet.data(), sheet.size())) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    std::vector<std::uint8_t> bytes(data + 1, data + size);
    static const char* const kFiles[] = {"a.bmp", "a.gif", "a.jpg", "sheet subimages.txt", "sheet.atlas"};
    const int kind = data[0] % 5;
    if (kind == 1) CutLargeSoundGifScreen(bytes);
    if (kind == 2) CutLargeSoundJpegFrames(bytes);
    const std::string file = QELFuzz::FuzzFile(kFiles[kind]);
    if (!QELFuzz::WriteBytes(file, bytes.data(), bytes.size())) return 0;

    QEL::cImage image;
    if (kind < 3) {
        image.Load(("raw:" + file).c_str(), kind == 2);
        if (image.frameCount > 1) {
            QEL::StepAnimatedImages();
            QEL::AdvanceTimerForTest(30.0);
            QEL::StepAnimatedImages();
        }
        return 0;
    }
    image.Load(("raw:" + QELFuzz::FuzzFile("sheet.bmp")).c_str(), false);
    std::vector<std::string> names;
    for (const QEL::SubImageEntry* e = image.subImages; e && names.size() < 64; e = e->next)
        names.emplace_back(e->name.GetText());
    for (const std::string& name : names) {
        QEL::cImage part;
        part.LoadSubImage(&image, name.c_str(), true);
    }
    // The sheet's entries go with each load: the next input starts without them.
    std::remove(file.c_str());
    return 0;
}
