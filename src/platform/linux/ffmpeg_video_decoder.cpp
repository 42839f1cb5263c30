/*
 * Decodes a file's best video stream into YUYV422 pictures of a capped size, and its best audio
 * stream into interleaved 16-bit stereo at kRate; it also probes a file's duration and picture
 * size. Start opens the file, the decoders and the resampler. Next then returns one decoded item
 * per call: it drains each decoder before reading another packet, and at end of input it sends
 * null packets to flush both decoders. Seek moves the container, flushes the decoders and the
 * resampler, and sets dropBefore_ so that pictures and samples before the target are discarded.
 * All packets and frames pass through the single packet_ and frame_.
 */
#include "platform/linux/ffmpeg_support.h"
#include "platform/video_decoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace QEL {

namespace {

// Sides are limited to 0..kMaxVideoSide. A negative side becomes 0, which Start takes as not
// wanting pictures.
int CapSide(int side) {
    return std::clamp(side, 0, kMaxVideoSide);
}

class FfmpegVideoDecoder final : public VideoDecoder {
public:
    // Frees the scaler, the resampler, both decoders, the packet and the frame. Open loads the
    // libraries before this object can exist.
    ~FfmpegVideoDecoder() override {
        ffmpeg.sws_freeContext(scaler_);
        ffmpeg.swr_free(&resampler_);
        ffmpeg.avcodec_free_context(&picture_);
        ffmpeg.avcodec_free_context(&sound_);
        ffmpeg.av_packet_free(&packet_);
        ffmpeg.av_frame_free(&frame_);
    }

    bool Start(const char* path, int width, int height, std::chrono::milliseconds limit) {
        if (!file_.Open(path, limit)) return false;
        AVFormatContext* format = file_.format_;
        // start_ is the container's start in seconds; for example, a start_time of 1,400,000 gives
        // 1.4. TimeOf subtracts it and Seek adds it back, so callers see times counted from zero.
        start_ = format->start_time != AV_NOPTS_VALUE ? static_cast<double>(format->start_time) / AV_TIME_BASE
                                                      : 0.0;
        int code = 0;
        width_ = CapSide(width);
        height_ = CapSide(height);
        // Pictures are decoded only when both requested sides are positive; otherwise
        // pictureStream_ stays -1.
        if (width_ > 0 && height_ > 0) {
            pictureStream_ = ffmpeg.av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
            if (pictureStream_ >= 0) picture_ = OpenStreamDecoder(format->streams[pictureStream_], code);
            // A stream without a usable decoder is treated as absent, so Next drops its packets.
            if (!picture_) pictureStream_ = -1;
        }
        soundStream_ = ffmpeg.av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (soundStream_ >= 0) sound_ = OpenStreamDecoder(format->streams[soundStream_], code);
        // Sound is given up entirely when no stereo resampler can be made, because TakeSound needs
        // one.
        if (sound_ && MakeStereoResampler(&resampler_, sound_, kRate) < 0)
            ffmpeg.avcodec_free_context(&sound_);
        if (!sound_) soundStream_ = -1;
        packet_ = ffmpeg.av_packet_alloc();
        frame_ = ffmpeg.av_frame_alloc();
        // The file counts as opened when at least one of pictures or sound can be decoded.
        return packet_ && frame_ && (picture_ || sound_);
    }

    bool HasPicture() const override { return picture_ != nullptr; }
    bool HasSound() const override { return sound_ != nullptr; }

    // The picture decoder is asked first, then the sound decoder. Only when neither has a frame
    // ready is one more packet read and routed by its stream index. out gets the picture and
    // seconds its time; TakeSound appends samples to sound.
    Item Next(std::uint8_t* out, double& seconds, std::vector<std::int16_t>& sound) override {
        for (;;) {
            if (picture_ && !pictureDone_) {
                const int result = ffmpeg.avcodec_receive_frame(picture_, frame_);
                if (result == 0) {
                    const bool kept = TakePicture(out, seconds);
                    ffmpeg.av_frame_unref(frame_);
                    if (kept) return Item::Picture;
                    continue;
                }
                // EAGAIN means the decoder wants more input. Any other result, AVERROR_EOF
                // included, ends that stream.
                if (result != AVERROR(EAGAIN)) pictureDone_ = true;
            }
            if (sound_ && !soundDone_) {
                const int result = ffmpeg.avcodec_receive_frame(sound_, frame_);
                if (result == 0) {
                    const bool kept = TakeSound(sound);
                    ffmpeg.av_frame_unref(frame_);
                    if (kept) return Item::Sound;
                    continue;
                }
                // soundDone_ is still false here, so TakeSound sees frame_. After the failed
                // receive, frame_ holds no samples, so TakeSound takes its flush path.
                if (result == AVERROR_EOF) {
                    // What the resampler still holds.
                    TakeSound(sound);
                    soundDone_ = true;
                    if (!sound.empty()) return Item::Sound;
                } else if (result != AVERROR(EAGAIN)) {
                    soundDone_ = true;
                }
            }
            const bool pictureOver = !picture_ || pictureDone_;
            const bool soundOver = !sound_ || soundDone_;
            if (pictureOver && soundOver) return Item::End;
            // After the null packets nothing more is read. Two extra rounds of EAGAIN are allowed,
            // so a decoder that never reports AVERROR_EOF cannot hold Next forever.
            if (flushing_) {
                // Both decoders were told the input ended; a decoder still answering "again"
                // has nothing left.
                if (++flushRounds_ > 2) return Item::End;
                continue;
            }
            // Any read failure, whether end of file or an error, is taken as end of input and
            // starts the flush.
            if (ffmpeg.av_read_frame(file_.format_, packet_) < 0) {
                flushing_ = true;
                if (picture_) ffmpeg.avcodec_send_packet(picture_, nullptr);
                if (sound_) ffmpeg.avcodec_send_packet(sound_, nullptr);
                continue;
            }
            if (packet_->stream_index == pictureStream_ && picture_) {
                ffmpeg.avcodec_send_packet(picture_, packet_);
            } else if (packet_->stream_index == soundStream_ && sound_) {
                ffmpeg.avcodec_send_packet(sound_, packet_);
            }
            // Packets from other streams, or from a stream whose decoder failed, are only
            // released.
            ffmpeg.av_packet_unref(packet_);
        }
    }

    // Negative targets become 0. The target is in AV_TIME_BASE units on the container's clock: 2.5
    // s with a start_ of 1.4 gives 3,900,000. The seek lands at or before that point, and
    // TakePicture and TakeSound drop whatever decodes earlier.
    void Seek(double seconds) override {
        seconds = std::max(seconds, 0.0);
        const auto target = static_cast<std::int64_t>((seconds + start_) * AV_TIME_BASE);
        ffmpeg.avformat_seek_file(file_.format_, -1, INT64_MIN, target, target, AVSEEK_FLAG_BACKWARD);
        if (picture_) ffmpeg.avcodec_flush_buffers(picture_);
        if (sound_) {
            ffmpeg.avcodec_flush_buffers(sound_);
            // Closing and reinitialising the resampler discards samples buffered from before the
            // seek.
            ffmpeg.swr_close(resampler_);
            ffmpeg.swr_init(resampler_);
        }
        pictureDone_ = soundDone_ = flushing_ = false;
        flushRounds_ = 0;
        dropBefore_ = seconds;
        // With soundSkipKnown_ false, the next non-flush TakeSound measures how far its first
        // frame lies before the target.
        soundSkipKnown_ = false;
        soundSkip_ = 0;
    }

private:
    // best_effort_timestamp is preferred over pts, and -1 marks a frame that has neither. For
    // example, a pts of 90000 with a time base of 1/90000 and a start_ of 0 gives 1.0.
    double TimeOf(const AVFrame* frame, int stream) const {
        std::int64_t pts =
            frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
        if (pts == AV_NOPTS_VALUE) return -1.0;
        return static_cast<double>(pts) * av_q2d(file_.format_->streams[stream]->time_base) - start_;
    }

    bool TakePicture(std::uint8_t* out, double& seconds) {
        const double at = TimeOf(frame_, pictureStream_);
        // Pictures before a seek target are decoded only to reach it.
        if (at >= 0.0 && at + 1e-6 < dropBefore_) return false;
        if (frame_->width <= 0 || frame_->height <= 0) return false;
        // The width is rounded up to even because YUYV422 stores pixels in pairs, so 641 becomes
        // 642. out must hold evenWidth * 2 * height_ bytes.
        const int evenWidth = (width_ + 1) & ~1;
        // The cached context is reused while the source size and format stay the same, and rebuilt
        // if they change mid-stream.
        scaler_ = ffmpeg.sws_getCachedContext(scaler_, frame_->width, frame_->height,
                                              static_cast<AVPixelFormat>(frame_->format), evenWidth, height_,
                                              AV_PIX_FMT_YUYV422, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!scaler_) return false;
        std::uint8_t* planes[4] = {out, nullptr, nullptr, nullptr};
        int strides[4] = {evenWidth * 2, 0, 0, 0};
        ffmpeg.sws_scale(scaler_, frame_->data, frame_->linesize, 0, frame_->height, planes, strides);
        // A picture without a time repeats the previous picture's time, or 0 if there was none.
        seconds = at >= 0.0 ? at : lastPicture_;
        lastPicture_ = seconds;
        return true;
    }

    bool TakeSound(std::vector<std::int16_t>& sound) {
        const AVFrame* frame = soundDone_ ? nullptr : frame_;
        const bool flush = frame == nullptr || frame_->nb_samples == 0;
        const int inSamples = flush ? 0 : frame->nb_samples;
        // room is the most samples the resampler can give for inSamples more input, counting what
        // it still buffers. Two int16 values are reserved per stereo sample.
        const int room = ffmpeg.swr_get_out_samples(resampler_, inSamples);
        if (room <= 0) return false;
        const size_t start = sound.size();
        sound.resize(start + static_cast<size_t>(room) * 2);
        std::uint8_t* planes[1] = {reinterpret_cast<std::uint8_t*>(sound.data() + start)};
        const int made = ffmpeg.swr_convert(
            resampler_, planes, room,
            flush ? nullptr : const_cast<const std::uint8_t**>(frame->extended_data), inSamples);
        // The vector is cut back to what swr_convert produced; a negative result adds nothing.
        sound.resize(start + static_cast<size_t>(std::max(made, 0)) * 2);
        if (!soundSkipKnown_ && !flush) {
            // The first sound after a seek: drop what lies before the target.
            soundSkipKnown_ = true;
            const double at = TimeOf(frame, soundStream_);
            // For example, a first frame at 9.8 s after a seek to 10.0 sets soundSkip_ to 0.2 *
            // kRate stereo samples.
            if (at >= 0.0 && at < dropBefore_)
                soundSkip_ = static_cast<std::int64_t>(std::llround((dropBefore_ - at) * kRate));
        }
        // The skip can span several frames. Each call drops at most what it just produced and
        // carries the rest forward.
        if (soundSkip_ > 0) {
            const auto frames = static_cast<std::int64_t>((sound.size() - start) / 2);
            const std::int64_t dropped = std::min(soundSkip_, frames);
            sound.erase(sound.begin() + static_cast<long>(start),
                        sound.begin() + static_cast<long>(start + static_cast<size_t>(dropped) * 2));
            soundSkip_ -= dropped;
        }
        // This is false when nothing came out or everything was skipped, so Next keeps decoding.
        return sound.size() > start;
    }

    OpenedFile file_;
    double start_ = 0.0;
    int width_ = 0;
    int height_ = 0;
    int pictureStream_ = -1;
    int soundStream_ = -1;
    AVCodecContext* picture_ = nullptr;
    AVCodecContext* sound_ = nullptr;
    SwsContext* scaler_ = nullptr;
    SwrContext* resampler_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    bool pictureDone_ = false;
    bool soundDone_ = false;
    bool flushing_ = false;
    int flushRounds_ = 0;
    // This is the seek target in seconds. At 0, nothing that has a time is dropped.
    double dropBefore_ = 0.0;
    double lastPicture_ = 0.0;
    // This stays true until the first Seek, so sound at the start of playback is never trimmed.
    bool soundSkipKnown_ = true;
    std::int64_t soundSkip_ = 0;
};

} // namespace

// probe is reset first, so a failed open leaves it at its defaults. No frames are decoded. Width
// and height come from the codec parameters, capped like the decoded sides, and the duration stays
// at its default when unknown.
bool ProbeVideoFile(const char* path, VideoProbe& probe, std::chrono::milliseconds limit) {
    probe = VideoProbe{};
    OpenedFile file;
    if (!file.Open(path, limit)) return false;
    const AVFormatContext* format = file.format_;
    if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
        probe.duration = static_cast<double>(format->duration) / AV_TIME_BASE;
    const int stream = ffmpeg.av_find_best_stream(file.format_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (stream >= 0) {
        const AVCodecParameters* params = format->streams[stream]->codecpar;
        probe.hasVideo = true;
        probe.width = CapSide(params->width);
        probe.height = CapSide(params->height);
    }
    return true;
}

std::unique_ptr<VideoDecoder> VideoDecoder::Open(const char* path, int width, int height,
                                                 std::chrono::milliseconds limit) {
    // Before a decoder exists: its destructor calls the libraries.
    if (!LoadFfmpegDecoding()) return nullptr;
    auto decoder = std::make_unique<FfmpegVideoDecoder>();
    // A failed Start destroys the decoder here, along with whatever it had opened.
    if (!decoder->Start(path, width, height, limit)) return nullptr;
    return decoder;
}

} // namespace QEL
