// Pixel work on images: resampling, copies, one-colour images, channel masks, colour keys,
// render images, resized loads, sampling setters, fixed-width letter cells and saving. Pixels
// exist only in textures after a load, so each operation reads the root's texture back.
#include "foundation/app_errors.h"
#include "foundation/folders.h"
#include "foundation/utf8_string.h"
#include "scene2d/image.h"
#include "scene2d/image_codecs.h"
#include "scene2d/image_load.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace QEL {

namespace {

// The root's texture read back (texture width x height RGBA) and this image's rectangle in it.
struct RootPixels {
    // Owns the buffer GetImageData returned and frees it with delete[], including when ReadRoot
    // fails after receiving it.
    std::unique_ptr<std::uint8_t[]> pixels;
    std::uint32_t width = 0; // texture size
    std::uint32_t height = 0;
    // Sub images share their root's texture, so this offset locates them inside it; it is 0 when
    // uMin and vMin are 0.
    std::uint32_t x0 = 0; // the image's top-left in the texture
    std::uint32_t y0 = 0;
};

bool ReadRoot(const cImage* image, RootPixels* out) {
    Renderer* renderer = ActiveRenderer();
    // Sub images have no texture of their own, so the root's is read back whole.
    const cImage* root = image->GetRoot();
    ImageHandle handle = root->texture;
    if (!renderer || !handle) return false;
    std::uint8_t* whole = nullptr;
    std::uint32_t bytes = renderer->GetImageData(&handle, &whole);
    // The buffer is taken over before any check, so a short read-back is still freed.
    out->pixels.reset(whole);
    out->width = root->textureWidth;
    out->height = root->textureHeight;
    // Fails on no renderer, no texture, no buffer, or fewer bytes than texture width x height x 4.
    if (!whole || std::uint64_t(bytes) < std::uint64_t(out->width) * out->height * 4) return false;
    // The offset is the UV minimum times the texture size, floored and never below 0. Example: a
    // 512-wide texture with uMin 0.25 gives x0 = 128.
    out->x0 = static_cast<std::uint32_t>(std::max(0.0f, std::floor(float(out->width) * image->uMin)));
    out->y0 = static_cast<std::uint32_t>(std::max(0.0f, std::floor(float(out->height) * image->vMin)));
    return true;
}

// The part of the image's w x h rectangle at (x, y) of the root that lies inside the texture.
void ClipToTexture(const RootPixels& root, std::uint32_t x, std::uint32_t y, std::uint32_t* w,
                   std::uint32_t* h) {
    *w = x >= root.width ? 0 : std::min(*w, root.width - x);
    *h = y >= root.height ? 0 : std::min(*h, root.height - y);
}

// Copies the w x h rectangle at (x, y) of the texture rows into a tight buffer.
std::unique_ptr<std::uint8_t[]> CutRect(const RootPixels& root, std::uint32_t x, std::uint32_t y,
                                        std::uint32_t w, std::uint32_t h) {
    // rect is tightly packed (w x 4 bytes a row) while source rows lie root.width x 4 bytes apart;
    // callers clip first so every row lies inside the texture.
    std::unique_ptr<std::uint8_t[]> rect(new std::uint8_t[std::size_t(w) * h * 4]);
    for (std::uint32_t row = 0; row < h; ++row) {
        std::memcpy(rect.get() + std::size_t(row) * w * 4,
                    root.pixels.get() + (std::size_t(y + row) * root.width + x) * 4, std::size_t(w) * 4);
    }
    return rect;
}

// Uploads the changed rectangle of the read-back texture and rebuilds the root's alpha mask, so
// pixel tests and the transparency sort see the new alpha.
void WriteBack(cImage* image, const RootPixels& texture, std::uint32_t x, std::uint32_t y, std::uint32_t w,
               std::uint32_t h) {
    std::unique_ptr<std::uint8_t[]> rect = CutRect(texture, x, y, w, h);
    cImage* root = image->GetRoot();
    // Only the changed rectangle is uploaded, not the whole texture.
    root->UpdateTextureRegion(static_cast<int>(x), static_cast<int>(y), static_cast<int>(w),
                              static_cast<int>(h), rect.get());
    // When the root has no padding, the read-back buffer has exactly the image's layout and
    // rebuilds the mask directly; otherwise the mask is dropped and built again by
    // CreateAlphaMask.
    if (root->width == root->textureWidth && root->height == root->textureHeight) {
        root->RebuildAlphaMask(texture.pixels.get());
    } else {
        root->DropAlphaMask();
        root->CreateAlphaMask();
    }
}

std::string LowerExtension(const std::string& path) {
    std::string extension;
    // Only text after the last dot counts, lowered byte by byte: "shot.PNG" gives "png", and a
    // name with no dot gives an empty extension.
    if (std::size_t dot = path.rfind('.'); dot != std::string::npos) {
        for (char c : path.substr(dot + 1))
            extension += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return extension;
}

bool IsPowerOfTwo(std::uint32_t n) {
    // n & (n - 1) clears the lowest set bit, leaving 0 only for a single bit: 64 gives 0, 96 gives
    // 32. 0 is excluded by its own test.
    return n != 0 && (n & (n - 1)) == 0;
}

// Re-packs the compressed frame at the new size; a frame that fails keeps no pixels.
void ResizeFrame(AnimatedImageFrame* frame, std::uint32_t oldW, std::uint32_t oldH, std::uint32_t newW,
                 std::uint32_t newH) {
    // Frames hold zlib-compressed RGBA; one with no pixels or a zero old side is left as it is.
    if (!frame->pixels || oldW == 0 || oldH == 0) return;
    std::unique_ptr<std::uint8_t[]> raw(new std::uint8_t[std::size_t(oldW) * oldH * 4]);
    uLongf rawSize = static_cast<uLongf>(std::size_t(oldW) * oldH * 4);
    // The inflated size must be exactly oldW x oldH x 4 bytes, or the frame is treated as failed.
    bool ok = uncompress(raw.get(), &rawSize, frame->pixels, frame->size) == Z_OK &&
              rawSize == std::size_t(oldW) * oldH * 4;
    // The old data is freed before any further step, so each failure below leaves the frame empty
    // (null pixels, size 0) rather than at its old size.
    delete[] frame->pixels;
    frame->pixels = nullptr;
    frame->size = 0;
    if (!ok) return;
    // Without a renderer's limit the asked size may be more than memory holds.
    std::unique_ptr<std::uint8_t[]> scaled(new (std::nothrow) std::uint8_t[std::size_t(newW) * newH * 4]);
    if (!scaled) return;
    BoxResampleRGBA(raw.get(), oldW, oldH, scaled.get(), newW, newH);
    // compressBound gives the worst-case output size, so compress2 has room for any input; level 1
    // favours speed.
    uLong bound = compressBound(static_cast<uLong>(std::size_t(newW) * newH * 4));
    std::unique_ptr<std::uint8_t[]> packed(new std::uint8_t[bound]);
    uLongf packedSize = bound;
    if (compress2(packed.get(), &packedSize, scaled.get(), static_cast<uLong>(std::size_t(newW) * newH * 4),
                  1) != Z_OK) {
        return;
    }
    frame->pixels = packed.release();
    frame->size = static_cast<std::uint32_t>(packedSize);
}

} // namespace

void cImage::Resize(std::uint32_t newWidth, std::uint32_t newHeight) {
    // Sub images (those with a parent) and zero sizes are ignored; a sub image's pixels live in
    // its root's texture.
    if (parent || newWidth == 0 || newHeight == 0) return;
    // The pixels go straight to the size the renderer would shrink the asked one to, so no buffer
    // is larger than the final picture (a script may ask for 2147483647 x 2); frames take that
    // size too.
    std::uint32_t finalWidth = newWidth, finalHeight = newHeight;
    // FitToImageLimit tells whether it reduced the size, writing the size to use into finalWidth
    // and finalHeight.
    const bool shrunk = FitToImageLimit(newWidth, newHeight, &finalWidth, &finalHeight);
    for (std::uint32_t i = 0; i < frameCount && frames; ++i) {
        // Frames are resized first, while width and height still hold the old size; LoadFromData
        // below replaces them.
        if (frames[i]) ResizeFrame(frames[i], width, height, finalWidth, finalHeight);
    }
    std::uint8_t* raw = nullptr;
    GetRawData(&raw);
    if (!raw) return;
    // GetRawData hands over a new[] buffer of the current picture, freed here when the function
    // returns.
    std::unique_ptr<std::uint8_t[]> old(raw);
    const float oldWidth = static_cast<float>(width);
    const float oldHeight = static_cast<float>(height);
    if (shrunk) {
        ReportWarningF("Image %s is too large, resizing to %dx%d", name.GetText(),
                       static_cast<int>(finalWidth), static_cast<int>(finalHeight));
    }
    std::unique_ptr<std::uint8_t[]> scaled(new std::uint8_t[std::size_t(finalWidth) * finalHeight * 4]);
    BoxResampleRGBA(old.get(), width, height, scaled.get(), finalWidth, finalHeight);
    LoadFromData(finalWidth, finalHeight, scaled.get(), 0);
    // loadScale records how far the device limit shrank the asked size: 8192 asked and 4096 given
    // stores 0.5. It is left unchanged otherwise.
    if (shrunk) loadScale = static_cast<float>(finalWidth) / static_cast<float>(newWidth);
    // width now holds the size LoadFromData set, so fx is new over old: 200 to 100 wide gives 0.5,
    // and each sub-image entry is scaled by it.
    const float fx = static_cast<float>(width) / oldWidth;
    const float fy = static_cast<float>(height) / oldHeight;
    for (SubImageEntry* entry = subImages; entry; entry = entry->next) {
        entry->x *= fx;
        entry->width *= fx;
        entry->y *= fy;
        entry->height *= fy;
    }
}

void cImage::CopyFrom(cImage* source, int x, int y, int w, int h) {
    // x and y may equal the source's size; the min below then leaves a zero width or height and
    // nothing is made.
    if (!source || x < 0 || y < 0 || static_cast<std::uint32_t>(x) > source->width ||
        static_cast<std::uint32_t>(y) > source->height || w <= 0 || h <= 0) {
        return;
    }
    RootPixels root;
    if (!ReadRoot(source, &root)) {
        ReportWarning("Failed to get source image data");
        return;
    }
    // Never past the source's rectangle nor its texture.
    auto cw = static_cast<std::uint32_t>(std::min<std::int64_t>(w, std::int64_t(source->width) - x));
    auto ch = static_cast<std::uint32_t>(std::min<std::int64_t>(h, std::int64_t(source->height) - y));
    // The request is in image pixels; adding the offset from ReadRoot moves it into the root
    // texture.
    const std::uint32_t left = root.x0 + static_cast<std::uint32_t>(x);
    const std::uint32_t top = root.y0 + static_cast<std::uint32_t>(y);
    ClipToTexture(root, left, top, &cw, &ch);
    if (cw == 0 || ch == 0) return;
    std::unique_ptr<std::uint8_t[]> rect = CutRect(root, left, top, cw, ch);
    LoadFromData(cw, ch, rect.get(), 0);
}

void cImage::CreateColorImage(std::uint32_t red, std::uint32_t green, std::uint32_t blue,
                              std::uint32_t alpha) {
    // Each channel is capped at 255, so 300 stores 255; the image is a single pixel.
    const std::uint8_t pixel[4] = {
        static_cast<std::uint8_t>(std::min(red, 255u)), static_cast<std::uint8_t>(std::min(green, 255u)),
        static_cast<std::uint8_t>(std::min(blue, 255u)), static_cast<std::uint8_t>(std::min(alpha, 255u))};
    LoadFromData(1, 1, pixel, 0);
}

void cImage::SetMaskFromImage(cImage* source, int destChannel, int sourceChannel, int offsetX, int offsetY) {
    if (!source || destChannel < 1 || destChannel > 4 || sourceChannel < 1 || sourceChannel > 4) return;
    // A negative offset moves the start in the source instead: offsetX = -10 reads the source from
    // column 10 into destination column 0.
    std::int64_t ox = offsetX, oy = offsetY, sx = 0, sy = 0;
    if (ox < 0) {
        sx = -ox;
        ox = 0;
    }
    if (oy < 0) {
        sy = -oy;
        oy = 0;
    }
    // An offset past the far edge leaves nothing to copy; an offset equal to it gives a zero-size
    // copy that returns below.
    if (sx > source->width || sy > source->height || ox > width || oy > height) return;
    RootPixels from;
    if (!ReadRoot(source, &from)) {
        ReportWarning("Failed to get source image data");
        return;
    }
    RootPixels to;
    if (!ReadRoot(this, &to)) {
        ReportWarning("Failed to get destination image data");
        return;
    }
    // The copy spans the smaller of what remains in each image, then is clipped to both textures.
    auto cw = static_cast<std::uint32_t>(std::min<std::int64_t>(width - ox, source->width - sx));
    auto ch = static_cast<std::uint32_t>(std::min<std::int64_t>(height - oy, source->height - sy));
    const std::uint32_t fromX = from.x0 + static_cast<std::uint32_t>(sx);
    const std::uint32_t fromY = from.y0 + static_cast<std::uint32_t>(sy);
    const std::uint32_t toX = to.x0 + static_cast<std::uint32_t>(ox);
    const std::uint32_t toY = to.y0 + static_cast<std::uint32_t>(oy);
    ClipToTexture(from, fromX, fromY, &cw, &ch);
    ClipToTexture(to, toX, toY, &cw, &ch);
    if (cw == 0 || ch == 0) return;
    for (std::uint32_t row = 0; row < ch; ++row) {
        const std::uint8_t* s = from.pixels.get() + (std::size_t(fromY + row) * from.width + fromX) * 4;
        std::uint8_t* d = to.pixels.get() + (std::size_t(toY + row) * to.width + toX) * 4;
        for (std::uint32_t col = 0; col < cw; ++col)
            d[col * 4 + destChannel - 1] = s[col * 4 + sourceChannel - 1];
    }
    // Only the destination's rectangle is uploaded; the source is only read.
    WriteBack(this, to, toX, toY, cw, ch);
}

void cImage::SetTransparentColor(int red, int green, int blue) {
    // Components outside 0 to 255 are clamped, so 300 matches 255.
    const int r = std::clamp(red, 0, 255), g = std::clamp(green, 0, 255), b = std::clamp(blue, 0, 255);
    RootPixels root;
    if (!ReadRoot(this, &root)) {
        ReportWarning("Failed to get image data");
        return;
    }
    std::uint32_t w = width, h = height;
    ClipToTexture(root, root.x0, root.y0, &w, &h);
    if (w == 0 || h == 0) return;
    for (std::uint32_t row = 0; row < h; ++row) {
        std::uint8_t* p = root.pixels.get() + (std::size_t(root.y0 + row) * root.width + root.x0) * 4;
        for (std::uint32_t col = 0; col < w; ++col, p += 4) {
            // Every pixel's alpha is rewritten: an exact RGB match becomes 0 and all others 255,
            // so any earlier partial alpha is lost.
            p[3] = (p[0] == r && p[1] == g && p[2] == b) ? 0 : 255;
        }
    }
    WriteBack(this, root, root.x0, root.y0, w, h);
}

void cImage::CreateRenderImage(std::uint32_t newWidth, std::uint32_t newHeight, int format, bool mipmaps) {
    // Zero sides are raised to 1 so the renderer is not asked for an empty texture.
    if (newWidth == 0) newWidth = 1;
    if (newHeight == 0) newHeight = 1;
    Renderer* renderer = ActiveRenderer();
    if (!renderer) return;
    // A limit of 0 or less means the renderer gave none, and no size is refused.
    if (renderer->maxImageSize > 0 && (newWidth > static_cast<std::uint32_t>(renderer->maxImageSize) ||
                                       newHeight > static_cast<std::uint32_t>(renderer->maxImageSize))) {
        ReportError(
            "Failed to create image, width or height is greater than maximum size supported by the device");
        return;
    }
    // Only format 1 makes a depth image; every other value is RGBA.
    kind = format == 1 ? kImageKindDepth : kImageKindRGBA;
    // Depth images take no mipmaps, so the power-of-two test below does not apply to them.
    if (kind == kImageKindDepth) mipmaps = false;
    // Mipmaps on a side that is not a power of two, such as 100 x 64, are dropped with a warning
    // when the renderer cannot do them.
    if (mipmaps && !renderer->npotMipmaps && (!IsPowerOfTwo(newWidth) || !IsPowerOfTwo(newHeight))) {
        ReportWarning(
            "Renderer does not support non-power of 2 mipmaps, mipmapping on this image will be turned off");
        mipmaps = false;
    }
    // The image fills its texture exactly, unpadded, with UVs covering all of it.
    width = textureWidth = newWidth;
    height = textureHeight = newHeight;
    padded = false;
    SetUV(0.0f, 0.0f, 1.0f, 1.0f);
    flags = ImageFlagsFromDefaults(mipmaps);
    // The render-target bit (value 4), which Vulkan needs to draw into the image.
    const std::uint32_t passed = (flags & 0xFFu) | kImageRenderTarget;
    if (kind == kImageKindDepth) {
        // Prefers 32-bit float depth, then 24-bit, and uses 16-bit when neither is supported.
        ImageFormat depthFormat = kImageFormatDepth16;
        if (renderer->IsImageFormatSupported(kImageFormatDepth32F)) {
            depthFormat = kImageFormatDepth32F;
        } else if (renderer->IsImageFormatSupported(kImageFormatDepth24)) {
            depthFormat = kImageFormatDepth24;
        }
        renderer->CreateDepthImage2D(depthFormat, static_cast<int>(newWidth), static_cast<int>(newHeight),
                                     passed, &texture);
    } else {
        renderer->CreateImage2D(kImageFormatRGBA8, static_cast<int>(newWidth), static_cast<int>(newHeight),
                                nullptr, passed, &texture);
    }
}

void cImage::SetMagFilter(int mode) {
    if (parent) {
        ReportError("Cannot set mag filter on a texture derived from an atlas texture.");
        return;
    }
    // Mode 0 sets the nearest bit and any other value clears it; the flag is kept even when no
    // texture exists yet.
    flags = mode == 0 ? flags | kImageMagNearest : flags & ~kImageMagNearest;
    if (Renderer* renderer = ActiveRenderer(); renderer && texture)
        renderer->SetImageMagFilter(texture, mode);
}

void cImage::SetMinFilter(int mode) {
    if (parent) {
        ReportError("Cannot set min filter on a texture derived from an atlas texture.");
        return;
    }
    const std::uint32_t bits = kImageMinNearest | kImageMipmapNearest;
    // Both the minifying and the mipmap nearest bits follow the same mode.
    flags = mode == 0 ? flags | bits : flags & ~bits;
    if (Renderer* renderer = ActiveRenderer(); renderer && texture)
        renderer->SetImageMinFilter(texture, mode);
}

void cImage::SetWrapU(int mode) {
    if (parent) {
        ReportError("Cannot set UV repeat/clamp mode on a texture derived from an atlas texture.");
        return;
    }
    // For wrapping the sense is reversed: any nonzero mode sets repeat, 0 clears it.
    flags = mode != 0 ? flags | kImageRepeatU : flags & ~kImageRepeatU;
    if (Renderer* renderer = ActiveRenderer(); renderer && texture) renderer->SetImageWrapU(texture, mode);
}

void cImage::SetWrapV(int mode) {
    if (parent) {
        ReportError("Cannot set UV repeat/clamp mode on a texture derived from an atlas texture.");
        return;
    }
    flags = mode != 0 ? flags | kImageRepeatV : flags & ~kImageRepeatV;
    if (Renderer* renderer = ActiveRenderer(); renderer && texture) renderer->SetImageWrapV(texture, mode);
}

namespace {

cImage** MakeLetterImages(cImage* font, int count, int rows, int firstCode, const char* cellName) {
    // The () zero-fills the array, so a letter that cannot be made stays null.
    auto** letters = new cImage*[count]();
    if (font->subImages) {
        for (int i = 0; i < count; ++i) {
            auto* letter = new cImage();
            letter->unlisted = true;
            std::string code = std::to_string(firstCode + i);
            // With sub-image entries, each letter is the entry named by its decimal code:
            // firstCode 32 and i = 1 look up "33".
            if (letter->LoadSubImage(font, code.c_str(), true)) {
                letters[i] = letter;
            } else {
                delete letter;
            }
        }
        return letters;
    }
    // Without entries the font is a grid 16 cells wide and rows tall. Example: 512 x 384 with 6
    // rows gives 32 x 64 cells; letter 17 sits in column 1, row 1, at pixel (32, 64).
    const int cellW = static_cast<int>(font->width / 16);
    const int cellH = static_cast<int>(font->height / static_cast<std::uint32_t>(rows));
    const float rootW = static_cast<float>(font->GetTextureWidth());
    const float rootH = static_cast<float>(font->GetTextureHeight());
    for (int i = 0; i < count; ++i) {
        auto* letter = new cImage();
        // The cell's pixel offset becomes UV over the root texture size, shifted by the font's own
        // UV minimum, so a font inside an atlas is cut at the right place.
        const float u = static_cast<float>((i % 16) * cellW) / rootW + font->uMin;
        const float v = static_cast<float>((i / 16) * cellH) / rootH + font->vMin;
        letter->SetSubImageUV(font, cellW, cellH, u, v, u + static_cast<float>(cellW) / rootW,
                              v + static_cast<float>(cellH) / rootH);
        letter->name.Assign(cellName);
        letters[i] = letter;
    }
    return letters;
}

} // namespace

cImage** cImage::GetLetterImages() {
    // Built on first request and cached: 96 letters from code 32, in 6 rows of 16.
    if (!letterImages) letterImages = MakeLetterImages(this, 96, 6, 32, "Fixed Width Letter");
    return letterImages;
}

cImage** cImage::GetExtendedLetterImages() {
    if (!extendedLetterImages) {
        // 128 letters from code 128, in 8 rows of 16, cached like the basic set.
        extendedLetterImages = MakeLetterImages(this, 128, 8, 128, "Fixed Width LetterExt");
    }
    return extendedLetterImages;
}

void SaveImageFile(const char* fileName, const std::uint8_t* rgba, std::uint32_t width,
                   std::uint32_t height) {
    const char* name = fileName ? fileName : "";
    // A "raw:" prefix names a system path directly; any other name is mapped into the write
    // folder.
    std::string path = std::strncmp(name, "raw:", 4) == 0 ? RawSystemPath(name + 4) : MapToWriteFolder(name);
    // Returns without writing when the folders cannot be made.
    if (!CreatePathRecursive(path.c_str())) return;
    // Only a .png ending, in any case, writes PNG; every other ending, or none, writes JPEG at
    // quality 90.
    if (LowerExtension(path) == "png") {
        WritePngFile(path.c_str(), width, height, rgba);
    } else {
        EncodeJpegFile(path.c_str(), 90, rgba, width, height);
    }
}

void cImage::Save(const char* fileName) {
    std::uint8_t* pixels = nullptr;
    GetRawData(&pixels);
    if (!pixels) {
        ReportWarning("Failed to get image data");
        return;
    }
    SaveImageFile(fileName, pixels, width, height);
    delete[] pixels;
}

bool cImage::LoadImageResized(const char* fileName, float scaleX, float scaleY, int) {
    // The negated tests also refuse NaN, which compares false with everything.
    if (!(scaleX > 0.0f) || !(scaleY > 0.0f)) {
        ReportError("Failed to load resized image, scale values must be greater than 0");
        return false;
    }
    // A scale within 0.0005 of 1 on both axes is a plain load, with no resampling.
    if (std::fabs(scaleX - 1.0f) < 0.0005f && std::fabs(scaleY - 1.0f) < 0.0005f) {
        return Load(fileName, false);
    }
    // The picture is resampled on the CPU with the box filter, as every other shrink is, rather
    // than drawn through a frame buffer: the result is the same size and needs no render target.
    auto temporary = std::make_unique<cImage>();
    if (!temporary->Load(fileName, false)) return false;
    // The temporary's pixels are taken over here; the temporary itself is freed when the function
    // returns.
    std::uint8_t* raw = nullptr;
    temporary->GetRawData(&raw);
    std::unique_ptr<std::uint8_t[]> pixels(raw);
    const std::uint32_t tw = temporary->width, th = temporary->height;
    std::string stored(fileName ? fileName : "");
    // The stored name uses forward slashes in place of backslashes.
    std::replace(stored.begin(), stored.end(), '\\', '/');
    name.Assign(stored.c_str());
    parent = nullptr;
    // A side beyond any size a texture can have is held at the largest int before it becomes an
    // integer; the device's limit then reduces it like any other.
    auto side = [](std::uint32_t size, float scale) {
        // Each side is at least 1 and truncated: 300 at 0.5 gives 150, 300 at 0.001 gives 1.
        const float wanted = std::max(1.0f, static_cast<float>(size) * scale);
        return wanted < 2147483648.0f ? static_cast<std::int64_t>(wanted) : std::int64_t(INT32_MAX);
    };
    std::int64_t newW = side(tw, scaleX);
    std::int64_t newH = side(th, scaleY);
    Renderer* renderer = ActiveRenderer();
    const std::int64_t limit = renderer && renderer->maxImageSize > 0 ? renderer->maxImageSize : 0;
    // The longer side goes to the limit and the other keeps the ratio, rounded, and not below 1.
    // Example: 8000 x 2000 with a 4096 limit becomes 4096 x 1024.
    if (limit && (newW > limit || newH > limit)) {
        if (newW > newH) {
            newH = std::llrint(double(limit) * double(newH) / double(newW));
            newW = limit;
        } else {
            newW = std::llrint(double(limit) * double(newW) / double(newH));
            newH = limit;
        }
        newW = std::max<std::int64_t>(1, newW);
        newH = std::max<std::int64_t>(1, newH);
        ReportWarningF("LoadImageResized final image size is larger than the device can support, it will be "
                       "reduced to %dx%d",
                       static_cast<int>(newW), static_cast<int>(newH));
    }
    // When the temporary gave no pixels, an empty RGBA render image of the scaled size is made
    // instead.
    if (pixels) {
        std::unique_ptr<std::uint8_t[]> scaled(new std::uint8_t[std::size_t(newW) * std::size_t(newH) * 4]);
        BoxResampleRGBA(pixels.get(), tw, th, scaled.get(), static_cast<std::uint32_t>(newW),
                        static_cast<std::uint32_t>(newH));
        LoadFromData(static_cast<std::uint32_t>(newW), static_cast<std::uint32_t>(newH), scaled.get(), 0);
    } else {
        CreateRenderImage(static_cast<std::uint32_t>(newW), static_cast<std::uint32_t>(newH), 0, false);
    }
    // The entries follow the scaled picture, in whole pixels of the file.
    const float fx = static_cast<float>(newW) / static_cast<float>(tw);
    const float fy = static_cast<float>(newH) / static_cast<float>(th);
    FreeSubImageEntries(this);
    // Entries are held at the temporary's loadScale, so dividing by it and truncating gives whole
    // file pixels before fx and fy scale them. Each copy is pushed at the front, so their order
    // ends reversed.
    for (SubImageEntry* entry = temporary->subImages; entry; entry = entry->next) {
        const float s = temporary->loadScale;
        auto* copy = new SubImageEntry();
        copy->name.Assign(entry->name.GetText());
        copy->x = std::trunc(entry->x / s) * fx;
        copy->y = std::trunc(entry->y / s) * fy;
        copy->width = std::trunc(entry->width / s) * fx;
        copy->height = std::trunc(entry->height / s) * fy;
        copy->next = subImages;
        subImages = copy;
    }
    return true;
}

std::int32_t GetImageSizeFromFile(const char* fileName) {
    const char* name = fileName ? fileName : "";
    std::string path;
    if (!ResolveReadPath(name, path)) {
        ReportErrorF("Could not find image: %s", name);
        return 0;
    }
    // The ending comes from the name as given, dot included and lowered, not from the resolved
    // path.
    const char* dot = std::strrchr(name, '.');
    std::string ending;
    for (const char* c = dot; c && *c; ++c)
        ending += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    std::uint32_t w = 0, h = 0;
    bool ok;
    if (ending == ".png") {
        ok = ReadPngSize(path.c_str(), &w, &h);
    } else if (ending == ".jpg" || ending == ".jpeg") {
        ok = ReadJpegSize(path.c_str(), &w, &h);
    } else if (ending == ".gif") {
        ok = ReadGifSize(path.c_str(), &w, &h);
    } else {
        ReportError("Unsupported image format, only PNG, JPG, and GIF are allowed");
        return 0;
    }
    if (!ok) {
        ReportErrorF("Failed to load image file: %s", path.c_str());
        return 0;
    }
    // Width goes in the high 16 bits and height in the low 16: 640 x 480 returns 640 x 65536 + 480
    // = 41943520.
    return static_cast<std::int32_t>((w << 16) | (h & 0xFFFFu));
}

} // namespace QEL
