#pragma once
// PNG and JPEG reading and writing over libpng and libjpeg-turbo. Paths are system paths (the
// caller has resolved the script's name); every function closes its file and frees the library's
// structures on every path. Decoded pixels are RGBA rows from the top (alpha 255 where the source
// has none) in a new[] buffer the caller deletes; hasAlpha tells whether the source had alpha or
// transparency. The libraries write RGBA themselves, so no widening pass follows.
//
// Library errors jump back into the failing call through its own structures, so calls share no
// state. A picture whose RGBA size would pass kMaxDecodedImageBytes is refused with a report
// before anything is allocated. Main thread.

#include <cstddef>
#include <cstdint>

namespace QEL {

// 1 GiB of RGBA.
inline constexpr std::uint64_t kMaxDecodedImageBytes = std::uint64_t(1) << 30;

// Whether a picture of this size stays within kMaxDecodedImageBytes of RGBA; reports it when not
// (every decoder's check before it allocates).
bool DecodedSizeAllowed(std::uint32_t width, std::uint32_t height);

struct DecodedImage {
    std::uint8_t* pixels = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool hasAlpha = false;
};

// The size from the header, without decoding the picture.
bool ReadPngSize(const char* path, std::uint32_t* width, std::uint32_t* height);
bool ReadJpegSize(const char* path, std::uint32_t* width, std::uint32_t* height);

// Palette, low-bit grey and transparency chunks expand to 8-bit channels; 16-bit channels become
// v / 257 (rounded down), as ImageMagick reads them.
bool DecodePngFile(const char* path, DecodedImage* out);
// A whole PNG file held in memory; never reads past size bytes.
bool DecodePngMemory(const std::uint8_t* data, std::size_t size, DecodedImage* out);
// Greyscale JPEGs come back with three equal colour bytes. A file cut inside the picture data is an
// error ("JPEG Error: %d", once), not a picture filled with grey.
bool DecodeJpegFile(const char* path, DecodedImage* out);

// Writes 8-bit RGBA without interlacing. A failure is reported and the partial file removed.
bool WritePngFile(const char* path, std::uint32_t width, std::uint32_t height, const std::uint8_t* rgba);
// Writes RGB (alpha dropped) at the quality with baseline tables. A file that cannot be created
// is reported with its path; a failed write is reported and the partial file removed.
bool EncodeJpegFile(const char* path, int quality, const std::uint8_t* rgba, std::uint32_t width,
                    std::uint32_t height);

} // namespace QEL
