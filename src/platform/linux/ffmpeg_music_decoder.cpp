/*
 * Decodes a music file with FFmpeg into interleaved 16-bit stereo at kRate. MusicDecoder::Open
 * loads the decoding libraries and calls Start, which opens the file, picks the best audio stream,
 * opens its decoder and a stereo resampler and works out the length in output frames. Decode
 * copies from the pending_ buffer and calls Refill whenever it runs dry; Refill feeds packets to
 * the decoder and resamples each decoded frame into pending_. SeekToFrame resets decoder,
 * resampler and buffer and leaves a target that the first frame after the seek is trimmed to.
 */
#include "platform/music_decoder.h"

#include "platform/linux/ffmpeg_support.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

namespace QEL {

namespace {

// An open that does not finish within this time gives up (a stalled network mount, say).
constexpr auto kOpenLimit = std::chrono::seconds(10);

class FfmpegMusicDecoder final : public MusicDecoder {
public:
    ~FfmpegMusicDecoder() override {
        ffmpeg.swr_free(&resampler_);
        ffmpeg.avcodec_free_context(&codec_);
        ffmpeg.av_packet_free(&packet_);
        ffmpeg.av_frame_free(&frame_);
    }

    // The status names the stage that failed; code carries the FFmpeg error of decoder or
    // resampler setup.
    OpenStatus Start(const char* path, int& code) {
        if (!file_.Open(path, kOpenLimit)) return OpenStatus::OpenFailed;
        const AVCodec* decoder = nullptr;
        stream_ = ffmpeg.av_find_best_stream(file_.format_, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
        if (stream_ < 0 || !decoder) return OpenStatus::NoAudioStream;
        const AVStream* stream = file_.format_->streams[stream_];
        codec_ = OpenStreamDecoder(stream, code);
        if (!codec_) return OpenStatus::SetupFailed;
        // A negative result is an FFmpeg error code and is kept in code for the caller.
        if ((code = MakeStereoResampler(&resampler_, codec_, kRate)) < 0) return OpenStatus::SetupFailed;
        packet_ = ffmpeg.av_packet_alloc();
        frame_ = ffmpeg.av_frame_alloc();
        if (!packet_ || !frame_) {
            code = AVERROR(ENOMEM);
            return OpenStatus::SetupFailed;
        }
        // The length comes from the stream, else from the container, in output frames: a container
        // duration of 3000000 microseconds gives 3 * kRate frames. With neither, duration_ stays
        // 0.
        if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
            duration_ = ffmpeg.av_rescale_q(stream->duration, stream->time_base, AVRational{1, kRate});
        } else if (file_.format_->duration != AV_NOPTS_VALUE && file_.format_->duration > 0) {
            duration_ = ffmpeg.av_rescale_q(file_.format_->duration, AVRational{1, AV_TIME_BASE},
                                            AVRational{1, kRate});
        }
        return OpenStatus::Ok;
    }

    // Returns fewer than maxFrames only when the stream has ended or failed, so a return of 0
    // means nothing more will come.
    int Decode(std::int16_t* out, int maxFrames) override {
        int done = 0;
        while (done < maxFrames) {
            if (pendingAt_ < pending_.size()) {
                // n counts whole frames of kChannels samples each; the copy moves n * kChannels
                // samples of two bytes.
                const size_t n = std::min<size_t>((pending_.size() - pendingAt_) / kChannels,
                                                  static_cast<size_t>(maxFrames - done));
                std::memcpy(out + done * kChannels, pending_.data() + pendingAt_, n * kChannels * 2);
                pendingAt_ += n * kChannels;
                done += static_cast<int>(n);
                continue;
            }
            if (ended_ || !Refill()) break;
        }
        return done;
    }

    // The target is clamped to the known length, rescaled to the stream's time base and sought
    // backward, landing at or before it; Convert later drops the frames in between.
    void SeekToFrame(std::int64_t frame) override {
        frame = std::max<std::int64_t>(frame, 0);
        if (duration_ > 0) frame = std::min(frame, duration_);
        const AVStream* stream = file_.format_->streams[stream_];
        const std::int64_t target = ffmpeg.av_rescale_q(frame, AVRational{1, kRate}, stream->time_base);
        ffmpeg.av_seek_frame(file_.format_, stream_, target, AVSEEK_FLAG_BACKWARD);
        // Flushing and reinitialising drop samples held from before the seek; clearing ended_ and
        // flushing_ lets decoding resume after a stream had finished.
        ffmpeg.avcodec_flush_buffers(codec_);
        ffmpeg.swr_close(resampler_);
        ffmpeg.swr_init(resampler_);
        pending_.clear();
        pendingAt_ = 0;
        ended_ = false;
        flushing_ = false;
        seekTarget_ = frame;
        seeking_ = true;
    }

    std::int64_t GetDurationFrames() const override { return duration_; }

private:
    // Decodes the next frame into pending_; false at the end of the stream or on a hard error.
    bool Refill() {
        pending_.clear();
        pendingAt_ = 0;
        for (;;) {
            int result = ffmpeg.avcodec_receive_frame(codec_, frame_);
            if (result == 0) {
                Convert(frame_);
                ffmpeg.av_frame_unref(frame_);
                if (!pending_.empty()) return true;
                continue;
            }
            // Sending null to Convert drains the samples the resampler still buffers.
            if (result == AVERROR_EOF) {
                // What the resampler still holds.
                Convert(nullptr);
                ended_ = true;
                return !pending_.empty();
            }
            if (result != AVERROR(EAGAIN)) {
                ended_ = true;
                return false;
            }
            // EAGAIN after the null packet was sent means the decoder will give nothing more.
            if (flushing_) {
                ended_ = true;
                return false;
            }
            result = ffmpeg.av_read_frame(file_.format_, packet_);
            // Any read failure, end of file or not, is treated as the end: the null packet starts
            // draining, after which receive_frame gives the remaining frames and then AVERROR_EOF.
            if (result < 0) {
                flushing_ = true;
                ffmpeg.avcodec_send_packet(codec_, nullptr);
                continue;
            }
            if (packet_->stream_index == stream_) ffmpeg.avcodec_send_packet(codec_, packet_);
            ffmpeg.av_packet_unref(packet_);
        }
    }

    void Convert(const AVFrame* frame) {
        // swr_get_out_samples bounds the output of this input plus what the resampler holds;
        // pending_ grows by that bound and is then cut back to what swr_convert made.
        const int room = ffmpeg.swr_get_out_samples(resampler_, frame ? frame->nb_samples : 0);
        if (room <= 0) return;
        const size_t start = pending_.size();
        pending_.resize(start + static_cast<size_t>(room) * kChannels);
        std::uint8_t* outPlanes[1] = {reinterpret_cast<std::uint8_t*>(pending_.data() + start)};
        const int made =
            ffmpeg.swr_convert(resampler_, outPlanes, room,
                               frame ? const_cast<const std::uint8_t**>(frame->extended_data) : nullptr,
                               frame ? frame->nb_samples : 0);
        pending_.resize(start + static_cast<size_t>(std::max(made, 0)) * kChannels);
        // Only a real frame clears seeking_, so the null drain cannot take the place of the first
        // frame after a seek.
        if (seeking_ && frame) {
            // The first frame after a seek: drop what lies before the target.
            seeking_ = false;
            const std::int64_t pts =
                frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
            // Without a timestamp the frame is taken to start at the target, so nothing is
            // dropped. Example: target 48000, frame starting at 47000 gives skip_ 1000.
            const std::int64_t at = pts == AV_NOPTS_VALUE
                                        ? seekTarget_
                                        : ffmpeg.av_rescale_q(pts, file_.format_->streams[stream_]->time_base,
                                                              AVRational{1, kRate});
            skip_ = std::max<std::int64_t>(0, seekTarget_ - at);
        }
        // skip_ may exceed one frame's output; what remains is dropped from the frames that
        // follow.
        if (skip_ > 0) {
            const std::int64_t frames = static_cast<std::int64_t>((pending_.size() - start) / kChannels);
            const std::int64_t dropped = std::min(skip_, frames);
            pending_.erase(pending_.begin() + static_cast<long>(start),
                           pending_.begin() + static_cast<long>(start + dropped * kChannels));
            skip_ -= dropped;
        }
    }

    OpenedFile file_;
    AVCodecContext* codec_ = nullptr;
    SwrContext* resampler_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    int stream_ = -1;
    std::int64_t duration_ = 0;
    // Interleaved samples; pendingAt_ counts samples, not frames.
    std::vector<std::int16_t> pending_;
    size_t pendingAt_ = 0;
    bool ended_ = false;
    bool flushing_ = false;
    bool seeking_ = false;
    std::int64_t seekTarget_ = 0;
    std::int64_t skip_ = 0;
};

} // namespace

std::unique_ptr<MusicDecoder> MusicDecoder::Open(const char* path, OpenStatus& status, int& code) {
    code = 0;
    // Before a decoder exists: its destructor calls the libraries.
    if (!LoadFfmpegDecoding()) {
        status = OpenStatus::OpenFailed;
        return nullptr;
    }
    auto decoder = std::make_unique<FfmpegMusicDecoder>();
    // Start's status is returned as is, and code keeps the FFmpeg error from setup.
    status = decoder->Start(path, code);
    if (status != OpenStatus::Ok) return nullptr;
    return decoder;
}

} // namespace QEL
