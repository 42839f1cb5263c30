// BMP and GIF decoding and the frame step of animated images. Sizes are checked in 64 bits
// against the renderer's maximum, the decoders' 1 GiB of RGBA and what the file can hold before
// anything is allocated, so no header can make a buffer smaller than the pixels written into it,
// nor a large one for data that is not there.
#include "core/engine_timer.h"
#include "foundation/app_errors.h"
#include "foundation/file.h"
#include "scene2d/image.h"
#include "scene2d/image_codecs.h"
#include "scene2d/image_load.h"

#include <gif_lib.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace QEL {

namespace {

// Two bytes in little-endian order, as BMP headers and GIF extension blocks store them; e.g. 0x34
// 0x12 gives 0x1234.
std::uint32_t Le16(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8);
}

std::uint32_t Le32(const std::uint8_t* p) {
    return Le16(p) | (Le16(p + 2) << 16);
}

// The largest side a decoded picture may have: the renderer's maximum, or 65535 without one.
std::uint64_t MaxPictureSide() {
    // With no active renderer, or one reporting a non-positive maximum, the limit is 65535.
    Renderer* renderer = ActiveRenderer();
    return renderer && renderer->maxImageSize > 0 ? std::uint64_t(renderer->maxImageSize) : 65535;
}

// True only for the full count. A short read and a negative result from ReadData both fail, so the
// parsers never work on partial bytes.
bool ReadExactly(cFile& file, std::uint8_t* buffer, std::uint32_t count) {
    return file.ReadData(reinterpret_cast<char*>(buffer), count) == static_cast<int>(count);
}

} // namespace

// Decodes an uncompressed 24- or 32-bit BMP into a new RGBA buffer owned by the caller. Returns 0
// on success (also for an empty picture, which leaves pixels null), 1 for a bad or unreadable
// header, 2 for a missing BM signature, 3 for another bit depth, 4 for a size over the limits or a
// failed allocation, and 5 for pixel data the file does not hold.
int LoadBmp(cFile& file, std::uint8_t** pixels, std::uint32_t* width, std::uint32_t* height) {
    *pixels = nullptr;
    // Room for the 14-byte file header plus the largest accepted info header, 64 bytes.
    std::uint8_t header[14 + 64];
    // The file header and the info header's size field come first, because the rest of the
    // header's length depends on that field.
    if (!ReadExactly(file, header, 18)) return 1;
    const std::uint32_t infoSize = Le32(header + 14);
    // Only the 12-, 40- and 64-byte info headers are accepted, so the next read can never overrun
    // header.
    if (infoSize != 12 && infoSize != 40 && infoSize != 64) return 1;
    // The size field's own 4 bytes are already in; e.g. infoSize 40 reads 36 more bytes and ends
    // at header[54].
    if (!ReadExactly(file, header + 18, infoSize - 4)) return 1;
    if (header[0] != 'B' || header[1] != 'M') return 2;
    const std::uint8_t* info = header + 14;
    std::int64_t w, h;
    std::uint32_t bits;
    // The 12-byte header holds unsigned 16-bit sides and the bit count at offset 10; the longer
    // forms hold signed 32-bit sides and the bit count at offset 14.
    if (infoSize == 12) {
        w = Le16(info + 4);
        h = Le16(info + 6);
        bits = info[10];
    } else {
        // The cast to int32 comes first so that a negative height survives sign extension into 64
        // bits.
        w = static_cast<std::int32_t>(Le32(info + 4));
        h = static_cast<std::int32_t>(Le32(info + 8));
        bits = info[14];
    }
    // Only 24 and 32 bits per pixel are decoded; any other depth returns 3.
    if (bits != 24 && bits != 32) return 3;
    // A negative height is a picture stored top-down.
    const bool topDown = h < 0;
    // The negation is done in 64 bits, so even the most negative int32 becomes a positive value,
    // which the side check below then rejects.
    if (h < 0) h = -h;
    if (w < 0) return 1;
    *width = static_cast<std::uint32_t>(w);
    *height = static_cast<std::uint32_t>(h);
    // An empty picture counts as success with no buffer; callers must accept that pixels stays
    // null.
    if (w == 0 || h == 0) return 0;
    // Each side is checked on its own before DecodedSizeAllowed multiplies them.
    if (std::uint64_t(w) > MaxPictureSide() || std::uint64_t(h) > MaxPictureSide()) return 4;
    if (!DecodedSizeAllowed(*width, *height)) return 4;
    const std::uint32_t bytesPerPixel = bits / 8;
    const std::size_t rowBytes = std::size_t(w) * bytesPerPixel;
    // Rows are padded to 4 bytes; e.g. w = 3 at 24 bits gives 9 bytes and (4 - 9 % 4) % 4 = 3. The
    // outer modulo turns an already aligned row's 4 into 0.
    const std::uint32_t filler = static_cast<std::uint32_t>((4 - rowBytes % 4) % 4);
    // Rows the file cannot hold are short pixel data, found before anything is allocated.
    const std::uint64_t headerBytes = 14 + infoSize;
    const std::uint64_t fileBytes = file.GetSize();
    // The first test keeps the subtraction from wrapping when the file is shorter than its
    // headers. Pixel rows are taken to start right after the info header.
    if (fileBytes < headerBytes || (rowBytes + filler) * std::uint64_t(h) > fileBytes - headerBytes) return 5;
    // w * h * 4 cannot overflow here, because DecodedSizeAllowed has already capped it.
    std::unique_ptr<std::uint8_t[]> out(new (std::nothrow) std::uint8_t[std::size_t(w) * std::size_t(h) * 4]);
    // Four spare bytes cover the largest filler of 3, so each row read fits.
    std::unique_ptr<std::uint8_t[]> row(new (std::nothrow) std::uint8_t[rowBytes + 4]);
    if (!out || !row) return 4;
    for (std::int64_t r = 0; r < h; ++r) {
        // Each read takes one row's pixels and its padding together, so the file stays aligned on
        // the next row.
        if (!ReadExactly(file, row.get(), static_cast<std::uint32_t>(rowBytes + filler))) return 5;
        // A bottom-up file stores the last picture row first; e.g. with h = 4 the first row read
        // goes to y = 3.
        const std::int64_t y = topDown ? r : h - 1 - r;
        std::uint8_t* to = out.get() + std::size_t(y) * std::size_t(w) * 4;
        for (std::int64_t x = 0; x < w; ++x) {
            const std::uint8_t* from = row.get() + std::size_t(x) * bytesPerPixel;
            // BMP keeps blue, green, red. They are swapped into RGBA with alpha 255; a 32-bit
            // pixel's fourth byte is not used.
            to[x * 4] = from[2];
            to[x * 4 + 1] = from[1];
            to[x * 4 + 2] = from[0];
            to[x * 4 + 3] = 255;
        }
    }
    *pixels = out.release();
    return 0;
}

int DecodeBmpFile(const char* fileName, std::uint8_t** pixels, std::uint32_t* width, std::uint32_t* height) {
    cFile file;
    // A null name is opened as an empty string; a file that cannot be opened returns 1, the same
    // as a bad header.
    if (!file.OpenToRead(fileName ? fileName : "")) return 1;
    return LoadBmp(file, pixels, width, height);
}

namespace {

// giflib's input callback, reading from the cFile stored as UserData by OpenGif. A negative result
// from ReadData is handed to giflib as 0 bytes read.
int GifReadCallback(GifFileType* gif, GifByteType* buffer, int count) {
    auto* file = static_cast<cFile*>(gif->UserData);
    int read = file->ReadData(reinterpret_cast<char*>(buffer), static_cast<std::uint32_t>(count));
    return read < 0 ? 0 : read;
}

// Deleter for GifPtr, so every early return in the GIF paths closes the decoder; the close error
// code is discarded.
struct GifCloser {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};

using GifPtr = std::unique_ptr<GifFileType, GifCloser>;

// Returns null on failure. The cFile must outlive the returned decoder, because every read goes
// through it.
GifPtr OpenGif(cFile& file) {
    int error = 0;
    return GifPtr(DGifOpen(&file, GifReadCallback, &error));
}

// Paints every pixel with the opaque background colour from the global colour table. With no
// global table, or an index outside it, the canvas becomes transparent black.
void FillBackground(std::uint8_t* canvas, std::size_t pixels, const GifFileType* gif) {
    std::uint8_t colour[4] = {0, 0, 0, 0};
    const ColorMapObject* map = gif->SColorMap;
    if (map && gif->SBackGroundColor >= 0 && gif->SBackGroundColor < map->ColorCount) {
        const GifColorType& c = map->Colors[gif->SBackGroundColor];
        colour[0] = c.Red;
        colour[1] = c.Green;
        colour[2] = c.Blue;
        colour[3] = 255;
    }
    for (std::size_t i = 0; i < pixels; ++i) std::memcpy(canvas + i * 4, colour, 4);
}

// Appends a zlib-compressed copy of the whole canvas as a new frame. A full table grows by half
// plus one (4, 7, 11, ...) and its pointers are copied over. If allocation or compression fails,
// the frame is still added, just without the packed pixels set here.
void AddFrame(cImage* image, const std::uint8_t* canvas, std::size_t bytes, float delay) {
    if (image->frameCount == image->frameCapacity) {
        const std::uint32_t capacity = image->frameCapacity + image->frameCapacity / 2 + 1;
        auto** grown = new AnimatedImageFrame*[capacity]();
        for (std::uint32_t i = 0; i < image->frameCount; ++i) grown[i] = image->frames[i];
        delete[] image->frames;
        image->frames = grown;
        image->frameCapacity = capacity;
    }
    auto* frame = new AnimatedImageFrame();
    frame->delay = delay;
    uLongf size = compressBound(static_cast<uLong>(bytes));
    std::unique_ptr<std::uint8_t[]> packed(new (std::nothrow) std::uint8_t[size]);
    // Level 1 is the fastest zlib level. On success, size holds the actual compressed length.
    if (packed && compress2(packed.get(), &size, canvas, static_cast<uLong>(bytes), 1) == Z_OK) {
        frame->pixels = packed.release();
        frame->size = static_cast<std::uint32_t>(size);
    }
    image->frames[image->frameCount++] = frame;
}

// The frame table and its capacity are kept so the next load can reuse them.
void DropFrames(cImage* image) {
    for (std::uint32_t i = 0; i < image->frameCount; ++i) delete image->frames[i];
    image->frameCount = 0;
    image->currentFrame = 0;
}

// Whether the picture data that follows in the file can make a frame of this many pixels: its
// blocks must be there, and each LZW code (one bit at the least) makes at most 4096 pixels. Reads
// only as far as that many pixels need, and leaves the file where it was.
bool FrameDataFits(cFile& file, std::uint64_t pixels) {
    // Every code takes at least one bit and yields at most 4096 pixels, which gives 8 * 4096
    // pixels per byte of data.
    constexpr std::uint64_t kPixelsPerByte = 8 * 4096;
    const int start = file.GetPos();
    // If the position cannot be read it cannot be restored either, so the check is skipped and the
    // frame allowed.
    if (start < 0) return true;
    std::uint64_t bytes = 0;
    bool fits = pixels == 0;
    std::uint8_t block[255];
    while (!fits) {
        std::uint8_t length = 0;
        // Image data is a chain of sub-blocks, each led by a length byte. A zero length ends the
        // chain and a failed read ends the file; both stop the loop with fits still false.
        if (!ReadExactly(file, &length, 1) || length == 0 || !ReadExactly(file, block, length)) break;
        bytes += length;
        // e.g. a 100 x 100 frame needs 10000 pixels, and one data byte already allows 32768.
        fits = bytes * kPixelsPerByte >= pixels;
    }
    // Seeking back lets giflib read the same blocks itself.
    file.Seek(start);
    return fits;
}

// Reads every record; false on a read error, a frame the file cannot hold, or when no picture was
// found. The canvas is made once the first frame has been checked.
bool DecodeGifFrames(cImage* image, GifFileType* gif, cFile& file, std::unique_ptr<std::uint8_t[]>* first) {
    const std::uint32_t w = static_cast<std::uint32_t>(gif->SWidth);
    const std::uint32_t h = static_cast<std::uint32_t>(gif->SHeight);
    // LoadGifImage has bounded both sides and the byte count before this runs.
    const std::size_t bytes = std::size_t(w) * h * 4;
    std::unique_ptr<std::uint8_t[]> canvas;
    std::unique_ptr<GifPixelType[]> line;
    // Defaults until a graphics control extension arrives: 10 hundredths of a second, no
    // transparent index, no disposal. Whatever an extension sets carries over to later frames
    // until another extension replaces it.
    int delay = 10, transparent = -1, disposal = 0;
    bool sawImage = false;
    GifRecordType record;
    do {
        if (DGifGetRecordType(gif, &record) == GIF_ERROR) return false;
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return false;
            // Byte 0 holds the block length; byte 1 holds the flags (bit 0 transparency, bits 2 to
            // 4 disposal); bytes 2 and 3 hold the delay; byte 4 holds the transparent index.
            if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
                delay = static_cast<int>(Le16(block + 2));
                transparent = (block[1] & 1) ? block[4] : -1;
                disposal = (block[1] >> 2) & 7;
            }
            // Every remaining sub-block must be consumed, or the next record type would be read
            // from inside the extension.
            while (block) {
                if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return false;
            }
        } else if (record == IMAGE_DESC_RECORD_TYPE) {
            // A descriptor giflib cannot read is passed over, and the loop goes on to the next
            // record.
            if (DGifGetImageDesc(gif) == GIF_ERROR) continue;
            const GifImageDesc& desc = gif->Image;
            // A local colour table replaces the global one for this frame only.
            const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
            if (!map) return false; // a picture without any colour table cannot be read
            const int rows = desc.Height, cols = desc.Width;
            if (cols < 0 || rows < 0) return false;
            // Both the decoded-size ceiling and the data present in the file are checked before
            // the canvas or a wide row buffer is made.
            if (!DecodedSizeAllowed(static_cast<std::uint32_t>(cols), static_cast<std::uint32_t>(rows)) ||
                !FrameDataFits(file, std::uint64_t(cols) * std::uint64_t(rows))) {
                return false;
            }
            // The canvas is created at the first frame that passes these checks, so a file refused
            // at its first frame allocates nothing.
            if (!canvas) {
                canvas.reset(new (std::nothrow) std::uint8_t[bytes]);
                line.reset(new (std::nothrow) GifPixelType[w]);
                if (!canvas || !line) return false;
                FillBackground(canvas.get(), std::size_t(w) * h, gif);
            }
            // Disposal 2 from the latest control extension repaints the whole canvas with the
            // background before this frame is drawn.
            if (disposal == 2) FillBackground(canvas.get(), std::size_t(w) * h, gif);
            std::unique_ptr<GifPixelType[]> wide;
            GifPixelType* row = line.get();
            // DGifGetLine writes cols entries, so a frame wider than the screen needs its own row
            // buffer.
            if (static_cast<std::uint32_t>(cols) > w) {
                wide.reset(new (std::nothrow) GifPixelType[cols]);
                if (!wide) return false;
                row = wide.get();
            }
            // Places one decoded row at the frame's Top and Left offsets. Positions are computed
            // in 64 bits, and pixels that fall off the canvas are skipped.
            auto drawRow = [&](int y) {
                const std::int64_t cy = std::int64_t(desc.Top) + y;
                for (int x = 0; x < cols; ++x) {
                    const int index = row[x];
                    // Indices past the table show the canvas, as transparent ones do.
                    if (index == transparent || index >= map->ColorCount) continue;
                    const std::int64_t cx = std::int64_t(desc.Left) + x;
                    if (cx < 0 || cy < 0 || cx >= w || cy >= h) continue;
                    std::uint8_t* p = canvas.get() + (std::size_t(cy) * w + std::size_t(cx)) * 4;
                    const GifColorType& c = map->Colors[index];
                    p[0] = c.Red;
                    p[1] = c.Green;
                    p[2] = c.Blue;
                    p[3] = 255;
                }
            };
            if (desc.Interlace) {
                // Interlaced rows come in four passes: every 8th from 0, every 8th from 4, every
                // 4th from 2, then every 2nd from 1. e.g. 10 rows arrive as 0, 8, 4, 2, 6, 1, 3,
                // 5, 7, 9.
                static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
                for (int pass = 0; pass < 4; ++pass) {
                    for (int y = kStart[pass]; y < rows; y += kStep[pass]) {
                        if (DGifGetLine(gif, row, cols) == GIF_ERROR) return false;
                        drawRow(y);
                    }
                }
            } else {
                for (int y = 0; y < rows; ++y) {
                    if (DGifGetLine(gif, row, cols) == GIF_ERROR) return false;
                    drawRow(y);
                }
            }
            // Each frame stores the whole composed canvas, so any frame can be shown alone. The
            // delay turns hundredths into seconds; e.g. 10 becomes 0.1.
            AddFrame(image, canvas.get(), bytes, static_cast<float>(delay) / 100.0f);
            if (!sawImage) {
                // An uncompressed copy of the first frame is kept for the image's initial picture.
                first->reset(new (std::nothrow) std::uint8_t[bytes]);
                if (!*first) return false;
                std::memcpy(first->get(), canvas.get(), bytes);
            }
            sawImage = true;
        }
    } while (record != TERMINATE_RECORD_TYPE);
    // The loop stops only at the terminate record; a file holding only extensions ends here with a
    // warning.
    if (!sawImage) ReportWarning("Failed to parse gif image");
    return sawImage;
}

} // namespace

// Loads every frame of a GIF into image and shows the first. The screen size is checked before any
// frame is touched. Then the old frames are dropped, the image is linked, its clock is reset and
// the frames are decoded. On failure the new frames are dropped again.
bool LoadGifImage(cImage* image, const char* fileName) {
    cFile file;
    GifPtr gif;
    if (file.OpenToRead(fileName ? fileName : "")) gif = OpenGif(file);
    if (!gif) {
        ReportWarning("Failed to load gif image");
        return false;
    }
    // SWidth and SHeight are signed, so zero or negative sides are refused before any cast.
    if (gif->SWidth <= 0 || gif->SHeight <= 0 || std::uint64_t(gif->SWidth) > MaxPictureSide() ||
        std::uint64_t(gif->SHeight) > MaxPictureSide()) {
        ReportWarning("Failed to load gif image");
        return false;
    }
    if (!DecodedSizeAllowed(static_cast<std::uint32_t>(gif->SWidth),
                            static_cast<std::uint32_t>(gif->SHeight)))
        return false;
    DropFrames(image);
    // The table is created only on the first load; later loads reuse the grown one.
    if (!image->frames) {
        image->frames = new AnimatedImageFrame*[4]();
        image->frameCapacity = 4;
    }
    image->LinkAnimated();
    // A zero time makes StepAnimatedImages start this image's clock on its next pass instead of
    // advancing it.
    image->lastFrameTime = 0.0f;
    std::unique_ptr<std::uint8_t[]> first;
    if (!DecodeGifFrames(image, gif.get(), file, &first)) {
        // The frames of a broken file would later overwrite the "Missing" picture.
        DropFrames(image);
        return false;
    }
    // Every frame is composed at the screen size, which is the size passed here.
    image->LoadFromData(static_cast<std::uint32_t>(gif->SWidth), static_cast<std::uint32_t>(gif->SHeight),
                        first.get(), 0);
    return true;
}

bool ReadGifSize(const char* path, std::uint32_t* width, std::uint32_t* height) {
    cFile file;
    // Only the screen descriptor is read, with no frame decoded; the path is opened with the raw:
    // prefix.
    if (!file.OpenToRead(("raw:" + std::string(path ? path : "")).c_str())) return false;
    GifPtr gif = OpenGif(file);
    if (!gif) return false;
    *width = static_cast<std::uint32_t>(gif->SWidth);
    *height = static_cast<std::uint32_t>(gif->SHeight);
    return true;
}

// Moves every animated image with at least two frames on to its next frame once the current
// frame's delay has passed.
void StepAnimatedImages() {
    for (cImage* image = GetAnimatedImageListHead(); image; image = image->animatedNext) {
        if (image->frameCount < 2 || !image->frames) continue;
        UpdateTimer();
        const float now = static_cast<float>(GetElapsedSeconds());
        // A zero time marks an image that is not yet timed. Its clock starts now, and it advances
        // on a later pass.
        if (image->lastFrameTime == 0.0f) {
            image->lastFrameTime = now;
            continue;
        }
        const AnimatedImageFrame* current = image->frames[image->currentFrame % image->frameCount];
        // The frame stays while its delay lasts. A clock reading more than 0.1 s earlier than
        // lastFrameTime forces a step, so a timer that went back does not hold the frame.
        if (now <= image->lastFrameTime + current->delay && now >= image->lastFrameTime - 0.1f) continue;
        // Wraps to frame 0 after the last one; e.g. with 3 frames, frame 2 is followed by 0.
        const std::uint32_t next = image->currentFrame + 1 >= image->frameCount ? 0 : image->currentFrame + 1;
        const AnimatedImageFrame* frame = image->frames[next];
        // A frame without packed pixels still becomes current, and the previous picture stays
        // shown for its delay.
        if (frame->pixels) {
            // The frames are canvas-sized; an image resized since has frames of its new size.
            const std::size_t bytes = std::size_t(image->width) * image->height * 4;
            std::unique_ptr<std::uint8_t[]> raw(new (std::nothrow) std::uint8_t[bytes]);
            uLongf size = static_cast<uLongf>(bytes);
            // The unpacked size must equal the image's current size in bytes; otherwise the frame
            // is not uploaded.
            if (raw && uncompress(raw.get(), &size, frame->pixels, frame->size) == Z_OK && size == bytes) {
                image->LoadFromData(image->width, image->height, raw.get(), 0);
            }
        }
        // The clock restarts from now, not from the old deadline, so a late pass lengthens the
        // frame rather than catching up.
        image->lastFrameTime = now;
        image->currentFrame = next;
    }
}

} // namespace QEL
