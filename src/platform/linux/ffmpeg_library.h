#pragma once
// FFmpeg's libraries, opened on first use instead of linked: with their dependencies they are some
// two hundred shared libraries (sound servers, capture and codec libraries) that every start would
// otherwise map and relocate, media or not. Each library is opened by the soname of the major
// version its headers state, so the structures read here match the functions called.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace QEL {

// The functions the readers call, by library. X(library, function).
#define QEL_FFMPEG_DECODING_FUNCTIONS(X)                                                                     \
    X(avutil, av_log_set_level)                                                                              \
    X(avutil, av_channel_layout_copy)                                                                        \
    X(avutil, av_channel_layout_default)                                                                     \
    X(avutil, av_channel_layout_uninit)                                                                      \
    X(avutil, av_frame_alloc)                                                                                \
    X(avutil, av_frame_free)                                                                                 \
    X(avutil, av_frame_unref)                                                                                \
    X(avutil, av_rescale_q)                                                                                  \
    X(avcodec, av_packet_alloc)                                                                              \
    X(avcodec, av_packet_free)                                                                               \
    X(avcodec, av_packet_unref)                                                                              \
    X(avcodec, avcodec_alloc_context3)                                                                       \
    X(avcodec, avcodec_find_decoder)                                                                         \
    X(avcodec, avcodec_flush_buffers)                                                                        \
    X(avcodec, avcodec_free_context)                                                                         \
    X(avcodec, avcodec_open2)                                                                                \
    X(avcodec, avcodec_parameters_to_context)                                                                \
    X(avcodec, avcodec_receive_frame)                                                                        \
    X(avcodec, avcodec_send_packet)                                                                          \
    X(avformat, av_find_best_stream)                                                                         \
    X(avformat, av_find_input_format)                                                                        \
    X(avformat, av_read_frame)                                                                               \
    X(avformat, av_seek_frame)                                                                               \
    X(avformat, avformat_alloc_context)                                                                      \
    X(avformat, avformat_close_input)                                                                        \
    X(avformat, avformat_find_stream_info)                                                                   \
    X(avformat, avformat_open_input)                                                                         \
    X(avformat, avformat_seek_file)                                                                          \
    X(swresample, swr_alloc_set_opts2)                                                                       \
    X(swresample, swr_close)                                                                                 \
    X(swresample, swr_convert)                                                                               \
    X(swresample, swr_free)                                                                                  \
    X(swresample, swr_get_out_samples)                                                                       \
    X(swresample, swr_init)                                                                                  \
    X(swscale, sws_getCachedContext)                                                                         \
    X(swscale, sws_freeContext)                                                                              \
    X(swscale, sws_scale)

// Capture inputs (V4L2, lavfi): libavdevice, whose own dependencies are the heaviest of all.
#define QEL_FFMPEG_CAPTURE_FUNCTIONS(X) X(avdevice, avdevice_register_all)

struct FfmpegFunctions {
#define QEL_FFMPEG_POINTER(library, function) decltype(&::function) function = nullptr;
    QEL_FFMPEG_DECODING_FUNCTIONS(QEL_FFMPEG_POINTER)
    QEL_FFMPEG_CAPTURE_FUNCTIONS(QEL_FFMPEG_POINTER)
#undef QEL_FFMPEG_POINTER
};

// Filled by the loads below; a group's functions are called only after its load returned true.
extern FfmpegFunctions ffmpeg;

// Opens avutil, avcodec, avformat, swresample and swscale and resolves the decoding functions, once
// per process (later calls give the first answer); false when a library or a function is missing.
// The libraries' log is silenced on the way.
bool LoadFfmpegDecoding();
// The decoding libraries and libavdevice, its inputs registered.
bool LoadFfmpegCapture();

} // namespace QEL
