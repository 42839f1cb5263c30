#pragma once
// Turning files and built-in pictures into image pixels: the decoder choice by extension, the
// box resampler of the fitting step, and the hooks through which the GIF, BMP and atlas-file
// readers (image processing and atlas code) join cImage::Load. Main thread.

#include <cstdint>

namespace QEL {

class cImage;

// What cImage::Load hands to the readers built beside the image commands; an empty entry makes
// that branch fail (GIF and BMP) or do nothing (atlas files).
struct ImageLoaderHooks {
    // Decodes a ".gif" file (animated ones included) into the image; false on failure.
    bool (*loadGif)(cImage* image, const char* fileName) = nullptr;
    // Decodes a ".bmp" file into a new[] RGBA buffer; 0 on success, else the reader's result code.
    int (*decodeBmp)(const char* fileName, std::uint8_t** pixels, std::uint32_t* width,
                     std::uint32_t* height) = nullptr;
    // After a file load: reads the image's atlas description, if any.
    void (*readAtlasDescription)(cImage* image) = nullptr;
};
ImageLoaderHooks& GetImageLoaderHooks();

// The engine's own decoders (image_bmp_gif.cpp). LoadBmp reads an uncompressed 24- or 32-bit
// BMP from an open file: 0 success, 1 bad or short header, 2 not "BM", 3 not 24 or 32 bits,
// 4 too large for the renderer or memory, 5 short pixel data or row filler.
int LoadBmp(class cFile& file, std::uint8_t** pixels, std::uint32_t* width, std::uint32_t* height);
int DecodeBmpFile(const char* fileName, std::uint8_t** pixels, std::uint32_t* width, std::uint32_t* height);
// Every frame of a GIF into the image (the first one as its pixels); false on failure.
bool LoadGifImage(cImage* image, const char* fileName);
// The logical screen size of a GIF file (a system path).
bool ReadGifSize(const char* path, std::uint32_t* width, std::uint32_t* height);
// Fills ImageLoaderHooks with the GIF, BMP and atlas readers.
void InstallImageLoaderHooks();

// The sampling flags a new texture takes from the defaults (SETDEFAULT...), with mipmaps or not.
std::uint32_t ImageFlagsFromDefaults(bool mipmaps);

// A PNG (".png" in any case) or JPEG (any other ending) file by the read rules, as RGBA rows from
// the top in a new[] buffer. Reports "Could not find image: %s" or "Failed to load image: %s".
bool LoadImageFileRGBA(const char* fileName, std::uint8_t** pixels, std::uint32_t* width,
                       std::uint32_t* height);

// The size w x h pixels take on the active renderer: when either side is beyond its largest image,
// the larger side becomes that limit and the other follows in proportion (at least 1) and the
// answer is true; otherwise the size is kept and the answer is false.
bool FitToImageLimit(std::uint32_t width, std::uint32_t height, std::uint32_t* fittedWidth,
                     std::uint32_t* fittedHeight);

// Box filter in 1/1024-pixel steps, horizontal then vertical. Colour is averaged over the covered
// pixels that are not fully transparent only.
void BoxResampleRGBA(const std::uint8_t* source, std::uint32_t sourceWidth, std::uint32_t sourceHeight,
                     std::uint8_t* destination, std::uint32_t destinationWidth,
                     std::uint32_t destinationHeight);

} // namespace QEL
