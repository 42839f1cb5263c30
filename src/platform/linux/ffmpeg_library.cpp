/*
 * Holds the process's single ffmpeg table of function pointers and fills it by opening each FFmpeg
 * library by its major-version soname, then resolving the names listed in the X-macro lists. The
 * capture load first requires the decoding load. Each load runs once, its answer kept in a
 * function-local static, which C++ initialises only once even when several threads call at the
 * same time.
 */
#include "platform/linux/ffmpeg_library.h"

#include "platform/system_library.h"

extern "C" {
#include <libavutil/macros.h>
}

namespace QEL {

FfmpegFunctions ffmpeg;

namespace {

bool OpenDecoding() {
    void* avutil = OpenSystemLibrary("libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR));
    void* avcodec = OpenSystemLibrary("libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR));
    void* avformat = OpenSystemLibrary("libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR));
    void* swresample = OpenSystemLibrary("libswresample.so." AV_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR));
    void* swscale = OpenSystemLibrary("libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR));
    bool found = true;
// Once found is false, && skips resolving every later name of the list.
#define QEL_FFMPEG_RESOLVE(library, function)                                                                \
    found = found && ResolveSystemFunction(library, #function, ffmpeg.function);
#define QEL_FFMPEG_CLEAR(library, function) ffmpeg.function = nullptr;
    QEL_FFMPEG_DECODING_FUNCTIONS(QEL_FFMPEG_RESOLVE)
    if (!found) {
        // On failure every pointer of the group is nulled, so none from a partial load stays
        // callable.
        QEL_FFMPEG_DECODING_FUNCTIONS(QEL_FFMPEG_CLEAR)
        return false;
    }
    ffmpeg.av_log_set_level(AV_LOG_QUIET);
    return true;
}

bool OpenCapture() {
    if (!LoadFfmpegDecoding()) return false;
    void* avdevice = OpenSystemLibrary("libavdevice.so." AV_STRINGIFY(LIBAVDEVICE_VERSION_MAJOR));
    bool found = true;
    // Uses the same resolve and clear macros, defined in OpenDecoding and undefined only after
    // this list.
    QEL_FFMPEG_CAPTURE_FUNCTIONS(QEL_FFMPEG_RESOLVE)
    if (!found) {
        QEL_FFMPEG_CAPTURE_FUNCTIONS(QEL_FFMPEG_CLEAR)
        return false;
    }
#undef QEL_FFMPEG_RESOLVE
#undef QEL_FFMPEG_CLEAR
    // Registers the device inputs, so av_find_input_format can find video4linux2 and lavfi.
    ffmpeg.avdevice_register_all();
    return true;
}

} // namespace

bool LoadFfmpegDecoding() {
    static const bool loaded = OpenDecoding();
    return loaded;
}

bool LoadFfmpegCapture() {
    static const bool loaded = OpenCapture();
    return loaded;
}

} // namespace QEL
