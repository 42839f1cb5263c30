/*
 * Decodes PNG files, PNG bytes in memory and JPEG files into 8-bit RGBA buffers, reads their sizes
 * from the headers alone, and writes RGBA pixels out as PNG or JPEG. Both libraries report errors
 * by longjmp: libpng through PngErrorCallback to the png_jmpbuf, libjpeg through JpegErrorExit to
 * the jmp_buf in JpegErrorRecord. Each entry point therefore sets its jump point, calls a Read
 * helper that hands every allocation back through volatile out-pointers, and frees those after the
 * jump point however the read ended. DecodedSizeAllowed is the shared ceiling that every decoder
 * checks before it allocates pixels. A PNG's chunk headers are scanned for CgBI before libpng sees
 * the file, so that variant gets its own error message.
 */
#include "scene2d/image_codecs.h"

#include "foundation/app_errors.h"
#include "foundation/file.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include <jerror.h>
#include <jpeglib.h>
#include <png.h>

// Library errors leave through longjmp: the functions below keep only plain pointers and sizes
// between their jump point and the library calls, so no destructor is skipped.

namespace QEL {

namespace {

constexpr char kCgBIMessage[] = "Cannot load Apple's proprietary CgBI PNGs";

// Big-endian 32-bit read, the byte order PNG uses for chunk lengths; e.g. 00 00 00 0D gives 13.
std::uint32_t Be32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// Walks the chunk headers before the picture data. libpng refuses a "CgBI" chunk with its own
// text; the engine names the variant itself. Reads through the callback, which answers false at
// the end of the input.
template <class Read>
bool HasCgBIChunk(Read read) {
    std::uint8_t header[8];
    // Without the 8-byte PNG signature there is no chunk list to walk, so the answer is false and
    // libpng later reports the file itself.
    if (!read(header, 8) || png_sig_cmp(header, 0, 8) != 0) return false;
    // At most 64 chunks are inspected. The scan ends early at IDAT or IEND, because only chunks
    // placed before the picture data are looked for.
    for (int chunk = 0; chunk < 64; ++chunk) {
        std::uint8_t head[8];
        if (!read(head, 8)) return false;
        if (std::memcmp(head + 4, "CgBI", 4) == 0) return true;
        if (std::memcmp(head + 4, "IDAT", 4) == 0 || std::memcmp(head + 4, "IEND", 4) == 0) return false;
        // Skip the data and its check value.
        if (!read(nullptr, std::uint64_t(Be32(head)) + 4)) return false;
    }
    return false;
}

bool FileHasCgBIChunk(std::FILE* file) {
    // A target buffer means a real read; a null target means skip n bytes, done with a relative
    // fseek.
    bool found = HasCgBIChunk([file](std::uint8_t* to, std::uint64_t n) {
        if (to) return std::fread(to, 1, n, file) == n;
        return std::fseek(file, static_cast<long>(n), SEEK_CUR) == 0;
    });
    // The scan leaves the file partway through the chunks; rewinding puts libpng back at the
    // signature.
    std::rewind(file);
    return found;
}

bool MemoryHasCgBIChunk(const std::uint8_t* data, std::size_t size) {
    std::size_t at = 0;
    return HasCgBIChunk([&](std::uint8_t* to, std::uint64_t n) {
        // n is compared with the bytes still left rather than added to at, so a huge chunk length
        // cannot wrap the check, and at never passes size.
        if (n > size - at) return false;
        if (to) std::memcpy(to, data + at, n);
        at += n;
        return true;
    });
}

// libpng must not get control back from its error callback; jumping to the caller's png_jmpbuf
// ends the read there. The message text is dropped.
[[noreturn]] void PngErrorCallback(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

void PngWarningCallback(png_structp, png_const_charp) {}

// Reads move through a caller-owned buffer, which must stay alive for the whole decode.
struct PngMemoryReader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at;
};

void PngMemoryReadCallback(png_structp png, png_bytep to, png_size_t length) {
    auto* reader = static_cast<PngMemoryReader*>(png_get_io_ptr(png));
    // A request for more bytes than remain raises a libpng error, which leaves through the same
    // jump as any other failure.
    if (length > reader->size - reader->at) png_error(png, "read past the end of the data");
    std::memcpy(to, reader->data + reader->at, length);
    reader->at += length;
}

// Sets the reading transformations, reads the whole picture and converts it to RGB or RGBA.
// Runs inside the caller's jump point; rows is handed back so the caller frees it on a jump.
bool ReadPngPicture(png_structp png, png_infop info, DecodedImage* out, std::uint8_t** volatile* rows,
                    std::uint8_t* volatile* pixels) {
    png_read_info(png, info);
    png_uint_32 width = png_get_image_width(png, info);
    png_uint_32 height = png_get_image_height(png, info);
    // Empty and oversized pictures are refused before any transformation is set or anything is
    // allocated.
    if (width == 0 || height == 0 || !DecodedSizeAllowed(width, height)) return false;
    // Whether the source carries alpha, before the transformations give every picture one.
    const int sourceType = png_get_color_type(png, info);
    const bool alpha =
        (sourceType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    // Palettes and grey depths under 8 bits are expanded, tRNS becomes alpha, grey becomes RGB,
    // and an opaque alpha is added where none exists. After this every picture is RGBA at 8 or 16
    // bits per sample.
    png_set_expand(png);
    png_set_packing(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFFFF, PNG_FILLER_AFTER);
    // Interlaced pictures are de-interlaced by png_read_image, which runs all the passes.
    png_set_interlace_handling(png);
    // The info is refreshed so that the type, depth and row size checked below describe the
    // transformed output, not the file.
    png_read_update_info(png, info);

    const int colorType = png_get_color_type(png, info);
    const int depth = png_get_bit_depth(png, info);
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    if (colorType != PNG_COLOR_TYPE_RGB_ALPHA) {
        // The warning names the source colour type, since the transformed one is not what the file
        // declared.
        ReportWarningF("Color type %d not supported", sourceType);
        return false;
    }
    const std::size_t sampleBytes = depth == 16 ? 2 : 1;
    // The row size libpng reports must be exactly four samples per pixel, so the row pointers and
    // the 16-bit conversion below stay inside the buffer.
    if ((depth != 8 && depth != 16) || rowBytes != std::size_t(width) * 4 * sampleBytes) return false;

    // The buffer is published through pixels at once, so a jump out of png_read_image leaves it
    // for DecodePng to free.
    std::uint8_t* raw = new (std::nothrow) std::uint8_t[rowBytes * height];
    *pixels = raw;
    *rows = new (std::nothrow) std::uint8_t*[height];
    if (!raw || !*rows) return false;
    // One pointer per row into the single contiguous block.
    for (png_uint_32 y = 0; y < height; ++y) (*rows)[y] = raw + rowBytes * y;
    png_read_image(png, *rows);
    png_read_end(png, nullptr);

    std::uint8_t* result = raw;
    if (depth == 16) {
        // 8-bit samples from 16-bit ones as v / 257, rounded down.
        const std::size_t samples = std::size_t(width) * height * 4;
        result = new (std::nothrow) std::uint8_t[samples];
        if (!result) return false;
        for (std::size_t i = 0; i < samples; ++i) {
            // Samples are big-endian as PNG stores them; e.g. 0xFFFF / 257 = 255, 0x8080 / 257 =
            // 128, 0x00FF / 257 = 0.
            result[i] = static_cast<std::uint8_t>(((std::uint32_t(raw[i * 2]) << 8) | raw[i * 2 + 1]) / 257);
        }
        delete[] raw;
    }
    *pixels = nullptr;
    // On success ownership passes to out; pixels was cleared just before, so DecodePng does not
    // free the result.
    out->pixels = result;
    out->width = width;
    out->height = height;
    out->hasAlpha = alpha;
    return true;
}

// Reads the picture with the reader already set on png; frees everything it made.
bool DecodePng(png_structp png, png_infop info, DecodedImage* out) {
    // volatile so the values written inside the setjmp region are still valid after a longjmp
    // returns here.
    std::uint8_t** volatile rows = nullptr;
    std::uint8_t* volatile pixels = nullptr;
    volatile bool ok = false;
    if (setjmp(png_jmpbuf(png)) == 0) {
        ok = ReadPngPicture(png, info, out, &rows, &pixels);
    }
    // Runs on success, after an early false and after a jump alike; on success only the row table
    // is left to free.
    delete[] rows;
    delete[] pixels;
    // The read structures are destroyed whichever way the read ended; the FILE or the memory
    // buffer stays with the caller.
    png_destroy_read_struct(&png, &info, nullptr);
    return ok;
}

// ---- JPEG ---------------------------------------------------------------------------------------

struct JpegErrorRecord {
    // manager must be the first member, because JpegErrorExit casts the library's err pointer back
    // to the whole record.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// libjpeg expects error_exit never to return. The message code is reported and control jumps to
// the caller's setjmp.
[[noreturn]] void JpegErrorExit(j_common_ptr info) {
    auto* record = reinterpret_cast<JpegErrorRecord*>(info->err);
    ReportWarningF("JPEG Error: %d", record->manager.msg_code);
    std::longjmp(record->jump, 1);
}

// Warnings are silent, except a file that ends inside the picture: the library would fill the
// rest with grey, which the engine treats as a failed load.
void JpegEmitMessage(j_common_ptr info, int level) {
    // Level -1 is a warning. Only a premature end of data is raised to an error; every other
    // warning passes silently.
    if (level == -1 && info->err->msg_code == JWRN_JPEG_EOF) JpegErrorExit(info);
}

// Replaces libjpeg's default printing, so no message is written out.
void JpegOutputMessage(j_common_ptr) {}

void InstallJpegErrors(JpegErrorRecord* record) {
    jpeg_std_error(&record->manager);
    record->manager.error_exit = JpegErrorExit;
    record->manager.emit_message = JpegEmitMessage;
    record->manager.output_message = JpegOutputMessage;
}

// Runs inside the caller's jump point; the buffer goes out through pixels so that a jump still
// frees it.
bool ReadJpegPicture(jpeg_decompress_struct* info, DecodedImage* out, std::uint8_t* volatile* pixels) {
    jpeg_read_header(info, TRUE);
    if (!DecodedSizeAllowed(info->image_width, info->image_height)) return false;
    // Straight to RGBA (grey pictures too), a band of rows a call.
    info->out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(info);
    const std::uint32_t width = info->output_width;
    const std::uint32_t height = info->output_height;
    // Four components confirm that the RGBA output space was accepted.
    if (width == 0 || height == 0 || info->output_components != 4) return false;
    const std::size_t rowBytes = std::size_t(width) * 4;
    std::uint8_t* raw = new (std::nothrow) std::uint8_t[rowBytes * height];
    *pixels = raw;
    if (!raw) return false;
    // Up to 16 rows are requested per call. Each pass restarts from output_scanline, so a short
    // return skips no row; e.g. 40 rows are asked for as 0-15, 16-31, then 32-39.
    JSAMPROW band[16];
    while (info->output_scanline < height) {
        const std::uint32_t first = info->output_scanline;
        const std::uint32_t count = std::min<std::uint32_t>(16, height - first);
        for (std::uint32_t i = 0; i < count; ++i) band[i] = raw + rowBytes * (first + i);
        jpeg_read_scanlines(info, band, count);
    }
    jpeg_finish_decompress(info);
    *pixels = nullptr;
    out->pixels = raw;
    out->width = width;
    out->height = height;
    // The library fills the fourth byte of each pixel opaque; hasAlpha false tells callers it
    // carries no information.
    out->hasAlpha = false;
    return true;
}

} // namespace

// The product is taken in 64 bits, so sides like 65536 x 65536 cannot wrap the comparison. Every
// refusal reports an error naming the size.
bool DecodedSizeAllowed(std::uint32_t width, std::uint32_t height) {
    if (std::uint64_t(width) * height * 4 <= kMaxDecodedImageBytes) return true;
    ReportErrorF("Image of %ux%u pixels is too large to decode", width, height);
    return false;
}

namespace {

// A PNG file open for reading with its read and info structures, or false (everything closed)
// when it cannot be opened, carries a CgBI chunk or the library cannot make its structures.
struct PngFileReader {
    std::FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;

    // On any refusal the file is already closed and no libpng structure is left for the caller to
    // destroy.
    bool Open(const char* path) {
        file = OpenFileUtf8(path, "rb");
        if (!file) return false;
        // The check runs before libpng structures exist, so the CgBI case only has to close the
        // file.
        if (FileHasCgBIChunk(file)) {
            ReportError(kCgBIMessage);
            Close();
            return false;
        }
        png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngErrorCallback, PngWarningCallback);
        info = png ? png_create_info_struct(png) : nullptr;
        if (!info) {
            png_destroy_read_struct(&png, nullptr, nullptr);
            Close();
            return false;
        }
        // libpng reads directly from the FILE, which FileHasCgBIChunk has rewound.
        png_init_io(png, file);
        return true;
    }
    // Only the file is closed here; png and info are destroyed by whichever function used them.
    void Close() {
        if (file) std::fclose(file);
        file = nullptr;
    }
};

} // namespace

// Reads only up to the header chunk. A libpng error jumps back with ok still false and the sizes
// possibly unset. The structures are destroyed before the file is closed.
bool ReadPngSize(const char* path, std::uint32_t* width, std::uint32_t* height) {
    PngFileReader reader;
    if (!reader.Open(path)) return false;
    png_structp png = reader.png;
    png_infop info = reader.info;
    volatile bool ok = false;
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_read_info(png, info);
        *width = png_get_image_width(png, info);
        *height = png_get_image_height(png, info);
        ok = true;
    }
    png_destroy_read_struct(&png, &info, nullptr);
    reader.Close();
    return ok;
}

// DecodePng destroys png and info itself, so only the file remains to close.
bool DecodePngFile(const char* path, DecodedImage* out) {
    PngFileReader reader;
    if (!reader.Open(path)) return false;
    const bool ok = DecodePng(reader.png, reader.info, out);
    reader.Close();
    return ok;
}

bool DecodePngMemory(const std::uint8_t* data, std::size_t size, DecodedImage* out) {
    // Fewer than 8 bytes cannot even hold the signature.
    if (!data || size < 8) return false;
    if (MemoryHasCgBIChunk(data, size)) {
        ReportError(kCgBIMessage);
        return false;
    }
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngErrorCallback, PngWarningCallback);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    PngMemoryReader reader{data, size, 0};
    // reader lives on this stack frame and so outlives the DecodePng call that reads through it.
    png_set_read_fn(png, &reader, PngMemoryReadCallback);
    return DecodePng(png, info, out);
}

bool ReadJpegSize(const char* path, std::uint32_t* width, std::uint32_t* height) {
    std::FILE* file = OpenFileUtf8(path, "rb");
    if (!file) return false;
    jpeg_decompress_struct info;
    JpegErrorRecord errors;
    InstallJpegErrors(&errors);
    // err has to be set before jpeg_create_decompress, which reports its own failures through it.
    info.err = &errors.manager;
    volatile bool ok = false;
    if (setjmp(errors.jump) == 0) {
        jpeg_create_decompress(&info);
        jpeg_stdio_src(&info, file);
        // Only the header is parsed; no pixels are decoded.
        jpeg_read_header(&info, TRUE);
        *width = info.image_width;
        *height = info.image_height;
        ok = true;
    }
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    return ok;
}

// A jump from the library lands back here, where a partly filled buffer left in pixels is freed.
bool DecodeJpegFile(const char* path, DecodedImage* out) {
    std::FILE* file = OpenFileUtf8(path, "rb");
    if (!file) return false;
    jpeg_decompress_struct info;
    JpegErrorRecord errors;
    InstallJpegErrors(&errors);
    info.err = &errors.manager;
    std::uint8_t* volatile pixels = nullptr;
    volatile bool ok = false;
    if (setjmp(errors.jump) == 0) {
        jpeg_create_decompress(&info);
        jpeg_stdio_src(&info, file);
        ok = ReadJpegPicture(&info, out, &pixels);
    }
    delete[] pixels;
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    return ok;
}

// rgba must hold height rows of width * 4 bytes. On any failure, a failing fclose included, the
// partly written file is removed and an error reported.
bool WritePngFile(const char* path, std::uint32_t width, std::uint32_t height, const std::uint8_t* rgba) {
    if (!path || !rgba || width == 0 || height == 0) return false;
    std::FILE* file = OpenFileUtf8(path, "wb");
    if (!file) {
        ReportErrorF("Failed to write PNG file %s", path);
        return false;
    }
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngErrorCallback, PngWarningCallback);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    const png_byte** volatile rows = nullptr;
    volatile bool ok = false;
    // setjmp is reached only when both structures exist; otherwise ok stays false and the file is
    // cleaned up below.
    if (info && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        rows = new (std::nothrow) const png_byte*[height];
        if (rows) {
            for (std::uint32_t y = 0; y < height; ++y) rows[y] = rgba + std::size_t(width) * 4 * y;
            // png_set_rows takes non-const row pointers, hence the cast. PNG_TRANSFORM_IDENTITY
            // writes the rows as they are.
            png_set_rows(png, info, const_cast<png_bytepp>(rows));
            png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
            ok = true;
        }
    }
    delete[] rows;
    png_destroy_write_struct(&png, info ? &info : nullptr);
    // fclose flushes buffered output, so a failure there fails the write too.
    if (std::fclose(file) != 0) ok = false;
    if (!ok) {
        std::remove(path);
        ReportErrorF("Failed to write PNG file %s", path);
    }
    return ok;
}

// Writes an RGB JPEG at the given quality and drops alpha; the source rows keep their 4-byte pixel
// stride.
bool EncodeJpegFile(const char* path, int quality, const std::uint8_t* rgba, std::uint32_t width,
                    std::uint32_t height) {
    if (!path || !rgba || width == 0 || height == 0) return false;
    std::FILE* file = OpenFileUtf8(path, "wb");
    if (!file) {
        ReportWarningF("Failed to create image file %s", path);
        return false;
    }
    // One RGB row is reused for every scanline; if it cannot be allocated, the write fails and the
    // file is removed.
    std::unique_ptr<std::uint8_t[]> row(new (std::nothrow) std::uint8_t[std::size_t(width) * 3]);
    jpeg_compress_struct info{};
    JpegErrorRecord errors{};
    InstallJpegErrors(&errors);
    info.err = &errors.manager;
    volatile bool ok = false;
    if (row && setjmp(errors.jump) == 0) {
        jpeg_create_compress(&info);
        jpeg_stdio_dest(&info, file);
        info.image_width = width;
        info.image_height = height;
        info.input_components = 3;
        info.in_color_space = JCS_RGB;
        jpeg_set_defaults(&info);
        jpeg_set_quality(&info, quality, TRUE);
        jpeg_start_compress(&info, TRUE);
        // next_scanline grows by one with each jpeg_write_scanlines call, so each pass converts
        // the next RGBA row.
        while (info.next_scanline < info.image_height) {
            const std::uint8_t* from = rgba + std::size_t(width) * 4 * info.next_scanline;
            for (std::uint32_t x = 0; x < width; ++x) {
                row[x * 3] = from[x * 4];
                row[x * 3 + 1] = from[x * 4 + 1];
                row[x * 3 + 2] = from[x * 4 + 2];
            }
            JSAMPROW line = row.get();
            jpeg_write_scanlines(&info, &line, 1);
        }
        jpeg_finish_compress(&info);
        ok = true;
    }
    // Reached after success or after a jump; the compress structure is destroyed either way.
    jpeg_destroy_compress(&info);
    if (std::fclose(file) != 0) ok = false;
    if (!ok) {
        std::remove(path);
        ReportErrorF("Failed to write JPEG file %s", path);
    }
    return ok;
}

} // namespace QEL
