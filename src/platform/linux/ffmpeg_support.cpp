/*
 * Opens a regular file's container under a time limit, builds a resampler to signed 16-bit stereo,
 * and opens one stream's decoder. Open rejects anything but a regular file, loads the libraries,
 * and attaches the deadline before avformat_open_input. It clears the deadline once the stream
 * info is found, so only opening and probing are bounded. The interrupt callback reaches its
 * FfmpegDeadline through the context's opaque pointer, so the OpenedFile that owns both must
 * outlive the context.
 */
#include "platform/linux/ffmpeg_support.h"

#include <sys/stat.h>

namespace QEL {

void FfmpegDeadline::Attach(AVFormatContext* format) {
    format->interrupt_callback.callback = &FfmpegDeadline::Interrupt;
    format->interrupt_callback.opaque = this;
}

// Returning 1 makes the blocking FFmpeg call give up. Cancel is checked before the clock, and the
// default end of time_point::max never passes.
int FfmpegDeadline::Interrupt(void* context) {
    const auto* deadline = static_cast<const FfmpegDeadline*>(context);
    if (deadline->cancelled_.load()) return 1;
    return std::chrono::steady_clock::now() > deadline->end_.load() ? 1 : 0;
}

bool OpenedFile::Open(const char* path, std::chrono::steady_clock::duration limit) {
    struct stat info {};
    // stat runs before anything opens the path, so a FIFO or a device is turned away without
    // blocking.
    if (!path || stat(path, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    if (!LoadFfmpegDecoding()) return false;
    format_ = ffmpeg.avformat_alloc_context();
    if (!format_) return false;
    // The deadline is set and attached before avformat_open_input, because the open itself reads
    // the file and may block.
    deadline_.Set(limit);
    deadline_.Attach(format_);
    // On failure the open frees the context.
    if (ffmpeg.avformat_open_input(&format_, path, nullptr, nullptr) < 0) return false;
    // A failure here leaves format_ set, so the destructor closes it.
    if (ffmpeg.avformat_find_stream_info(format_, nullptr) < 0) return false;
    // Reads while playing are of a regular file and are not bounded.
    deadline_.Clear();
    return true;
}

int MakeStereoResampler(SwrContext** resampler, const AVCodecContext* codec, int rate) {
    AVChannelLayout in{};
    // A layout with unspecified order, or with no channels, is replaced by the default layout for
    // its count. A count of zero or less is taken as 2, so an unspecified 6-channel layout becomes
    // the default 6-channel one.
    if (codec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || codec->ch_layout.nb_channels <= 0)
        ffmpeg.av_channel_layout_default(&in,
                                         codec->ch_layout.nb_channels > 0 ? codec->ch_layout.nb_channels : 2);
    else
        ffmpeg.av_channel_layout_copy(&in, &codec->ch_layout);
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    int result = ffmpeg.swr_alloc_set_opts2(resampler, &stereo, AV_SAMPLE_FMT_S16, rate, &in,
                                            codec->sample_fmt, codec->sample_rate, 0, nullptr);
    // The input layout is only needed by swr_alloc_set_opts2, so it is released whether that call
    // succeeded or not.
    ffmpeg.av_channel_layout_uninit(&in);
    if (result < 0) return result;
    return ffmpeg.swr_init(*resampler);
}

AVCodecContext* OpenStreamDecoder(const AVStream* stream, int& code) {
    const AVCodec* decoder = ffmpeg.avcodec_find_decoder(stream->codecpar->codec_id);
    if (!decoder) {
        code = AVERROR_DECODER_NOT_FOUND;
        return nullptr;
    }
    AVCodecContext* codec = ffmpeg.avcodec_alloc_context3(decoder);
    if (!codec) {
        code = AVERROR(ENOMEM);
        return nullptr;
    }
    // This is set before avcodec_open2, which fixes the thread count when it opens.
    codec->thread_count = 1;
    // code keeps the first negative error. The context is freed on either failure, so the caller
    // only ever gets null or an opened decoder.
    if ((code = ffmpeg.avcodec_parameters_to_context(codec, stream->codecpar)) < 0 ||
        (code = ffmpeg.avcodec_open2(codec, decoder, nullptr)) < 0) {
        ffmpeg.avcodec_free_context(&codec);
        return nullptr;
    }
    return codec;
}

} // namespace QEL
