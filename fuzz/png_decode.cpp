// libFuzzer target: the PNG decoder on arbitrary bytes held in memory (a PNG memory block), which
// must never read past the block nor fail other than by returning false.
#include "foundation/app_errors.h"
#include "scene2d/image_codecs.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    QEL::SetErrorMode(0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QEL::DecodedImage image;
    if (QEL::DecodePngMemory(data, size, &image)) {
        // Every pixel the decoder claims is there to read.
        volatile std::uint8_t last = image.pixels[std::size_t(image.width) * image.height * 4 - 1];
        (void)last;
    }
    delete[] image.pixels;
    return 0;
}
