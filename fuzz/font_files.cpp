// libFuzzer target: font files through cFont, then glyphs rendered at a pixel size the first byte
// picks, plain and bold: ASCII letters, a few wider code points and code points taken from the
// input. A face FreeType accepts must never make a glyph read past its bitmap.
#include "fuzz_files.h"
#include "scene2d/font.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    QELFuzz::SilenceReports();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::string file = QELFuzz::FuzzFile("font");
    if (!QELFuzz::WriteBytes(file, data + 1, size - 1)) return 0;
    QEL::cFont font(("raw:" + file).c_str());
    if (!font.HasData()) return 0;
    QEL::cSizedFont* sized = font.GetSizedFont(3 + data[0] % 64);
    if (!sized) return 0;
    const std::uint32_t fixed[] = {'A', 'g', ' ', 0xE9, 0x20AC, 0x1F600};
    for (int style : {0, 1}) {
        for (std::uint32_t code : fixed) sized->GetGlyph(code, style);
        for (std::size_t i = 1; i + 1 < size && i < 17; i += 2)
            sized->GetGlyph(std::uint32_t(data[i]) | std::uint32_t(data[i + 1]) << 8, style);
    }
    return 0;
}
