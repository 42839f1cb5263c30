#include "scene2d/image_load.h"

#include "foundation/app_errors.h"
#include "foundation/folders.h"
#include "scene2d/builtin_images.h"
#include "scene2d/image.h"
#include "scene2d/image_codecs.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace QEL {

namespace {

ImageLoaderHooks g_loaderHooks;

// The fifteen pictures; bytes exist for those whose family is built.
const BuiltinImage kBuiltinImages[] = {
    {"ascii.png", 160, 96, nullptr, 0, nullptr, 0},
    {"asciiExt.png", 160, 128, nullptr, 0, nullptr, 0},
    {"JoystickOuter.png", 128, 128, nullptr, 0, nullptr, 0},
    {"JoystickInner.png", 80, 80, nullptr, 0, nullptr, 0},
    {"Button.png", 64, 64, nullptr, 0, nullptr, 0},
    {"ButtonDown.png", 64, 64, nullptr, 0, nullptr, 0},
    {"Arial.png", 512, 512, nullptr, 0, nullptr, 0},
    {"Missing.png", 64, 64, kMissingPng, kMissingPngSize, nullptr, 0},
    {"Avenir.png", 256, 256, nullptr, 0, nullptr, 0},
    {"interpreter-backdrop.png", 1024, 1024, nullptr, 0, nullptr, 0},
    {"interpreter-power.png", 128, 128, nullptr, 0, nullptr, 0},
    {"interpreter-logo.png", 512, 512, nullptr, 0, nullptr, 0},
    {"interpreter-spinner.png", 512, 512, nullptr, 0, nullptr, 0},
    {"QEL-Help.png", 640, 800, nullptr, 0, nullptr, 0},
    {"QEL-Help-Icon.png", 128, 128, nullptr, 0, nullptr, 0},
};

std::uint32_t NextPowerOfTwo(std::uint32_t n) {
    std::uint32_t p = 1;
    while (p < n && p < 0x80000000u) p <<= 1;
    return p;
}

void MakeBlackTransparent(std::uint8_t* rgba, std::size_t pixels) {
    for (std::size_t i = 0; i < pixels; ++i) {
        std::uint8_t* p = rgba + i * 4;
        if (p[0] == 0 && p[1] == 0 && p[2] == 0) p[3] = 0;
    }
}

// One pass of the box filter along rows (or, with the strides swapped, columns).
void BoxPass(const std::uint8_t* source, std::uint32_t n, std::uint32_t m, std::uint32_t lines,
             std::size_t sourceStep, std::size_t sourceLine, std::uint8_t* destination, std::size_t destStep,
             std::size_t destLine) {
    const float s = static_cast<float>(n) * 1024.0f / static_cast<float>(m);
    const std::int64_t lastPosition = std::int64_t(n) * 1024 - 1;
    for (std::uint32_t i = 0; i < m; ++i) {
        std::int64_t start = static_cast<std::int64_t>(static_cast<float>(i) * s);
        std::int64_t end = n >= m ? static_cast<std::int64_t>(static_cast<float>(i + 1) * s) : start + 1024;
        start = std::min(start, lastPosition);
        end = std::min(end, lastPosition);
        const std::int64_t first = start / 1024;
        const std::int64_t last = end / 1024;
        for (std::uint32_t line = 0; line < lines; ++line) {
            const std::uint8_t* row = source + sourceLine * line;
            std::uint64_t alphaSum = 0, weightSum = 0, colourWeight = 0;
            std::uint64_t colour[3] = {0, 0, 0};
            for (std::int64_t k = first; k <= last; ++k) {
                std::uint64_t weight;
                if (first == last) {
                    weight = 1024;
                } else if (k == first) {
                    weight = 1024 - static_cast<std::uint64_t>(start % 1024);
                } else if (k == last) {
                    weight = static_cast<std::uint64_t>(end % 1024);
                } else {
                    weight = 1024;
                }
                const std::uint8_t* p = row + sourceStep * static_cast<std::size_t>(k);
                alphaSum += weight * p[3];
                weightSum += weight;
                if (p[3] != 0) {
                    colourWeight += weight;
                    for (int c = 0; c < 3; ++c) colour[c] += weight * p[c];
                }
            }
            std::uint8_t* to = destination + destLine * line + destStep * i;
            to[3] = static_cast<std::uint8_t>(weightSum ? alphaSum / weightSum : 0);
            for (int c = 0; c < 3; ++c) {
                to[c] = static_cast<std::uint8_t>(colourWeight ? colour[c] / colourWeight : 0);
            }
        }
    }
}

} // namespace

void FreeSubImageEntries(cImage* image) {
    while (SubImageEntry* entry = image->subImages) {
        image->subImages = entry->next;
        delete entry;
    }
}

ImageLoaderHooks& GetImageLoaderHooks() {
    return g_loaderHooks;
}

const BuiltinImage* FindBuiltinImage(const char* name) {
    if (!name) return nullptr;
    if (name[0] == '/') ++name;
    for (const BuiltinImage& image : kBuiltinImages) {
        if (std::strcmp(image.name, name) == 0) return &image;
    }
    return nullptr;
}

const BuiltinImage& MissingImage() {
    return *FindBuiltinImage("Missing.png");
}

void BoxResampleRGBA(const std::uint8_t* source, std::uint32_t sourceWidth, std::uint32_t sourceHeight,
                     std::uint8_t* destination, std::uint32_t destinationWidth,
                     std::uint32_t destinationHeight) {
    if (!source || !destination || sourceWidth == 0 || sourceHeight == 0 || destinationWidth == 0 ||
        destinationHeight == 0) {
        return;
    }
    std::unique_ptr<std::uint8_t[]> middle(
        new std::uint8_t[std::size_t(destinationWidth) * sourceHeight * 4]);
    BoxPass(source, sourceWidth, destinationWidth, sourceHeight, 4, std::size_t(sourceWidth) * 4,
            middle.get(), 4, std::size_t(destinationWidth) * 4);
    BoxPass(middle.get(), sourceHeight, destinationHeight, destinationWidth,
            std::size_t(destinationWidth) * 4, 4, destination, std::size_t(destinationWidth) * 4, 4);
}

bool LoadImageFileRGBA(const char* fileName, std::uint8_t** pixels, std::uint32_t* width,
                       std::uint32_t* height) {
    *pixels = nullptr;
    const char* name = fileName ? fileName : "";
    std::string path;
    if (!ResolveReadPath(name, path)) {
        ReportErrorF("Could not find image: %s", name);
        return false;
    }
    std::string ending;
    if (const char* dot = std::strrchr(name, '.')) {
        for (const char* c = dot; *c; ++c)
            ending += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    }
    DecodedImage decoded;
    bool ok =
        ending == ".png" ? DecodePngFile(path.c_str(), &decoded) : DecodeJpegFile(path.c_str(), &decoded);
    if (!ok) {
        delete[] decoded.pixels;
        ReportErrorF("Failed to load image: %s", name);
        return false;
    }
    *pixels = decoded.pixels;
    *width = decoded.width;
    *height = decoded.height;
    return true;
}

bool cImage::LoadFromUtf8String(const Utf8String& fileName, bool blackToTransparent) {
    return Load(fileName.GetText(), blackToTransparent);
}

bool cImage::Load(const char* fileName, bool blackToTransparent) {
    const char* given = fileName ? fileName : "";
    if (const BuiltinImage* builtin = FindBuiltinImage(given)) {
        return LoadPngFromMemory(builtin->png, builtin->pngSize, builtin->atlasTable, builtin->atlasRows,
                                 false);
    }

    std::string stored(given);
    std::replace(stored.begin(), stored.end(), '\\', '/');
    name.Assign(stored.c_str());
    parent = nullptr;

    std::string extension;
    if (std::size_t dot = stored.rfind('.'); dot != std::string::npos) {
        for (char c : stored.substr(dot + 1))
            extension += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }

    std::uint8_t* pixels = nullptr;
    std::uint32_t w = 0, h = 0;
    bool loaded = false;
    if (extension == "gif") {
        if (g_loaderHooks.loadGif && g_loaderHooks.loadGif(this, given)) {
            FreeSubImageEntries(this);
            if (g_loaderHooks.readAtlasDescription) g_loaderHooks.readAtlasDescription(this);
            return true;
        }
    } else if (extension == "bmp") {
        if (g_loaderHooks.decodeBmp) {
            int code = g_loaderHooks.decodeBmp(given, &pixels, &w, &h);
            if (code == 0) {
                loaded = pixels != nullptr;
            } else {
                delete[] pixels;
                pixels = nullptr;
                ReportErrorF("Failed to load bmp %u", static_cast<unsigned>(code));
            }
        }
    } else {
        loaded = LoadImageFileRGBA(given, &pixels, &w, &h);
    }

    // A picture of no size cannot make a texture: it counts as a failed load.
    if (loaded && w > 0 && h > 0) {
        if (blackToTransparent) MakeBlackTransparent(pixels, std::size_t(w) * h);
        LoadFromData(w, h, pixels, 0);
        delete[] pixels;
        FreeSubImageEntries(this);
        if (g_loaderHooks.readAtlasDescription) g_loaderHooks.readAtlasDescription(this);
        return true;
    }
    delete[] pixels;
    const BuiltinImage& missing = MissingImage();
    return LoadPngFromMemory(missing.png, missing.pngSize, nullptr, 0, false);
}

bool cImage::LoadPngFromMemory(const std::uint8_t* png, std::size_t size, const std::int32_t* atlasTable,
                               int atlasRows, bool blackToTransparent) {
    parent = nullptr;
    DecodedImage decoded;
    if (!png || !DecodePngMemory(png, size, &decoded)) {
        delete[] decoded.pixels;
        const BuiltinImage& missing = MissingImage();
        if (png == missing.png) return false;
        return LoadPngFromMemory(missing.png, missing.pngSize, nullptr, 0, false);
    }
    if (blackToTransparent) MakeBlackTransparent(decoded.pixels, std::size_t(decoded.width) * decoded.height);
    LoadFromData(decoded.width, decoded.height, decoded.pixels, 0);
    delete[] decoded.pixels;
    FreeSubImageEntries(this);
    for (int row = 0; atlasTable && row < atlasRows; ++row) {
        const std::int32_t* cell = atlasTable + row * 5;
        auto* entry = new SubImageEntry();
        entry->name.AppendInt(cell[0]);
        entry->x = static_cast<float>(cell[1]) * loadScale;
        entry->y = static_cast<float>(cell[2]) * loadScale;
        entry->width = static_cast<float>(cell[3]) * loadScale;
        entry->height = static_cast<float>(cell[4]) * loadScale;
        entry->next = subImages;
        subImages = entry;
    }
    return true;
}

void cImage::LoadFromData(std::uint32_t newWidth, std::uint32_t newHeight, const std::uint8_t* pixels,
                          int mode) {
    kind = mode == 2 ? kImageKindAlpha : kImageKindRGBA;
    width = newWidth;
    height = newHeight;
    padded = false;
    hasTransparency = false;

    const ImageDefaults& defaults = GetImageDefaults();
    flags = 0;
    if (defaults.minFilter == 0) flags |= kImageMinNearest | kImageMipmapNearest;
    if (defaults.magFilter == 0) flags |= kImageMagNearest;
    if (defaults.wrapU == 1) flags |= kImageRepeatU;
    if (defaults.wrapV == 1) flags |= kImageRepeatV;
    if (defaults.generateMipmaps && !frames && mode != 2) flags |= kImageMipmapped | kImageGenerateMipmaps;
    loadScale = 1.0f;

    Renderer* renderer = ActiveRenderer();
    std::unique_ptr<std::uint8_t[]> fitted;
    const std::uint8_t* source = pixels;
    const std::uint32_t maxSize =
        renderer && renderer->maxImageSize > 0 ? static_cast<std::uint32_t>(renderer->maxImageSize) : 0;
    if (mode == 0 && maxSize && pixels && (width > maxSize || height > maxSize)) {
        float s = height > width ? static_cast<float>(maxSize) / static_cast<float>(height)
                                 : static_cast<float>(maxSize) / static_cast<float>(width);
        auto fittedWidth =
            static_cast<std::uint32_t>(std::max(1.0f, std::nearbyint(static_cast<float>(width) * s)));
        auto fittedHeight =
            static_cast<std::uint32_t>(std::max(1.0f, std::nearbyint(static_cast<float>(height) * s)));
        ReportWarningF("Image %s is too large, resizing to %dx%d", name.GetText(),
                       static_cast<int>(fittedWidth), static_cast<int>(fittedHeight));
        loadScale = static_cast<float>(fittedWidth) / static_cast<float>(width);
        fitted.reset(new std::uint8_t[std::size_t(fittedWidth) * fittedHeight * 4]);
        BoxResampleRGBA(pixels, width, height, fitted.get(), fittedWidth, fittedHeight);
        source = fitted.get();
        width = fittedWidth;
        height = fittedHeight;
    }

    const bool needsPowerOfTwo =
        renderer && (((flags & kImageGenerateMipmaps) && !renderer->npotMipmaps) || !renderer->npotTextures);
    textureWidth = width;
    textureHeight = height;
    if (needsPowerOfTwo) {
        textureWidth = NextPowerOfTwo(width);
        textureHeight = NextPowerOfTwo(height);
    }
    // Alpha-only data is never padded (its renderers take any size).
    padded = mode == 0 && (textureWidth != width || textureHeight != height);
    if (mode != 0) {
        textureWidth = width;
        textureHeight = height;
    }

    std::unique_ptr<std::uint8_t[]> paddedPixels;
    if (padded) {
        const std::uint32_t n = (textureWidth - width) / 2;
        const std::uint32_t t = (textureHeight - height) / 2;
        const float tw = static_cast<float>(textureWidth);
        const float th = static_cast<float>(textureHeight);
        SetUV(static_cast<float>(n) / tw, static_cast<float>(t) / th,
              static_cast<float>(width) / tw + static_cast<float>(n) / tw,
              static_cast<float>(height) / th + static_cast<float>(t) / th);
        flags |= kImageUsesUVBounds;
        RebuildAlphaMask(source);
        if (source) {
            const std::size_t rowBytes = std::size_t(textureWidth) * 4;
            paddedPixels.reset(new std::uint8_t[rowBytes * textureHeight]);
            std::uint8_t* out = paddedPixels.get();
            for (std::uint32_t y = 0; y < height; ++y) {
                std::uint8_t* row = out + rowBytes * (y + t);
                std::memcpy(row + std::size_t(n) * 4, source + std::size_t(width) * 4 * y,
                            std::size_t(width) * 4);
                for (std::uint32_t x = 0; x < n; ++x) std::memcpy(row + x * 4, row + n * 4, 4);
                for (std::uint32_t x = n + width; x < textureWidth; ++x) {
                    std::memcpy(row + std::size_t(x) * 4, row + std::size_t(n + width - 1) * 4, 4);
                }
            }
            for (std::uint32_t y = 0; y < t; ++y)
                std::memcpy(out + rowBytes * y, out + rowBytes * t, rowBytes);
            for (std::uint32_t y = t + height; y < textureHeight; ++y) {
                std::memcpy(out + rowBytes * y, out + rowBytes * (t + height - 1), rowBytes);
            }
            source = out;
        }
    } else {
        flags &= ~kImageUsesUVBounds;
        SetUV(0.0f, 0.0f, 1.0f, 1.0f);
        if (mode == 2) {
            hasTransparency = true;
        } else {
            RebuildAlphaMask(source);
        }
    }

    if (renderer) {
        renderer->CreateImage2D(mode == 2 ? kImageFormatR8 : kImageFormatRGBA8,
                                static_cast<int>(textureWidth), static_cast<int>(textureHeight), source,
                                flags & 0xFBu, &texture);
    }
}

} // namespace QEL
