#include "platform/linux/ffmpeg_support.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
}

#include <sys/stat.h>

#include <mutex>

namespace QEL {

void QuietFfmpegLog() {
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
}

void FfmpegDeadline::Attach(AVFormatContext* format) {
    format->interrupt_callback.callback = &FfmpegDeadline::Interrupt;
    format->interrupt_callback.opaque = this;
}

int FfmpegDeadline::Interrupt(void* context) {
    const auto* deadline = static_cast<const FfmpegDeadline*>(context);
    if (deadline->cancelled_.load()) return 1;
    return std::chrono::steady_clock::now() > deadline->end_.load() ? 1 : 0;
}

bool OpenedFile::Open(const char* path, std::chrono::steady_clock::duration limit) {
    QuietFfmpegLog();
    struct stat info {};
    if (!path || stat(path, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    format_ = avformat_alloc_context();
    if (!format_) return false;
    deadline_.Set(limit);
    deadline_.Attach(format_);
    // On failure the open frees the context.
    if (avformat_open_input(&format_, path, nullptr, nullptr) < 0) return false;
    if (avformat_find_stream_info(format_, nullptr) < 0) return false;
    // Reads while playing are of a regular file and are not bounded.
    deadline_.Clear();
    return true;
}

int MakeStereoResampler(SwrContext** resampler, const AVCodecContext* codec, int rate) {
    AVChannelLayout in{};
    if (codec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || codec->ch_layout.nb_channels <= 0)
        av_channel_layout_default(&in, codec->ch_layout.nb_channels > 0 ? codec->ch_layout.nb_channels : 2);
    else
        av_channel_layout_copy(&in, &codec->ch_layout);
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    int result = swr_alloc_set_opts2(resampler, &stereo, AV_SAMPLE_FMT_S16, rate, &in, codec->sample_fmt,
                                     codec->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&in);
    if (result < 0) return result;
    return swr_init(*resampler);
}

AVCodecContext* OpenStreamDecoder(const AVStream* stream, int& code) {
    const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!decoder) {
        code = AVERROR_DECODER_NOT_FOUND;
        return nullptr;
    }
    AVCodecContext* codec = avcodec_alloc_context3(decoder);
    if (!codec) {
        code = AVERROR(ENOMEM);
        return nullptr;
    }
    codec->thread_count = 1;
    if ((code = avcodec_parameters_to_context(codec, stream->codecpar)) < 0 ||
        (code = avcodec_open2(codec, decoder, nullptr)) < 0) {
        avcodec_free_context(&codec);
        return nullptr;
    }
    return codec;
}

} // namespace QEL
