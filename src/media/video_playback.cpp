/*
 * Runs one decode thread per playback. The thread pulls items from the decoder, submits sound
 * through a ring of kChunks fixed chunk buffers to the mixer voice, and keeps up to kPictureQueue
 * decoded pictures in a ring, delivering each one when the clock reaches its time. stop_ and
 * paused_ are guarded by control_ and signalled through wake_; the clock fields are guarded by
 * clock_. Start from a position and Halt both call StopThread before they reset the sound, the
 * picture ring or the voice.
 */
#include "media/video_playback.h"

#include "media/sound_system.h"

#include <algorithm>
#include <cstring>

namespace QEL {

namespace {

constexpr std::size_t kChunkFrames = 4096;
// The voice reads chunks in place: a chunk is written again only after kChunks later submissions,
// and a submission waits until fewer than kChunks are queued.
constexpr std::size_t kChunks = 16;
// Pictures decoded ahead, so that sound further on in the file can be read meanwhile.
constexpr std::size_t kPictureQueue = 8;
// A voice that has nothing queued for this long while a picture waits hands the clock over to the
// monotonic clock (the file's sound has run out).
constexpr auto kStarved = std::chrono::milliseconds(150);

} // namespace

VideoPlayback::VideoPlayback(std::unique_ptr<VideoDecoder> decoder, int width, int height, Deliver deliver)
    : decoder_(std::move(decoder)), deliver_(std::move(deliver)) {
    // The picture ring exists only when the file has pictures; an empty pictures_ means sound
    // only.
    if (decoder_->HasPicture()) {
        pictureBytes_ = Yuy2FrameBytes(width, height);
        pictures_.resize(kPictureQueue);
    }
    if (decoder_->HasSound()) {
        // Without a ready mixer there is no voice, and the clock runs in wall mode.
        if (VoiceMixer* mixer = GetSoundMixer()) {
            mixer_ = mixer;
            voice_ = mixer->CreateVoice(StereoPcm16Format(VideoDecoder::kRate));
        }
    }
    // Sixteen chunks of 4096 stereo frames, that is 8192 samples each.
    if (voice_) chunks_.assign(kChunks, std::vector<std::int16_t>(kChunkFrames * 2));
    wallMode_ = voice_ == nullptr;
}

VideoPlayback::~VideoPlayback() {
    StopThread();
    // The voice is destroyed only through the mixer that is current and the same one that made it.
    if (voice_ && GetSoundMixer() == mixer_) mixer_->DestroyVoice(voice_);
}

void VideoPlayback::Start(double seconds) {
    if (seconds >= 0.0) {
        StopThread();
        if (voice_) {
            voice_->Stop();
            voice_->Flush();
        }
        decoder_->Seek(seconds);
        sound_.clear();
        pictureHead_ = pictureCount_ = 0;
        ended_.store(false);
        soundQueued_.store(false);
        std::lock_guard<std::mutex> lock(clock_);
        base_ = wallBase_ = seconds;
        // Recording the frames played now makes the clock read exactly seconds at this point.
        voiceBase_ = voice_ ? voice_->GetFramesPlayed() : 0;
        wallMode_ = voice_ == nullptr;
        // Clearing running_ lets the next block restart the wall clock from now.
        running_ = false;
    }
    {
        std::lock_guard<std::mutex> lock(clock_);
        if (!running_) {
            running_ = true;
            wallStart_ = std::chrono::steady_clock::now();
        }
    }
    {
        std::lock_guard<std::mutex> lock(control_);
        paused_ = false;
    }
    wake_.notify_all();
    if (voice_) {
        voice_->SetVolume(gain_);
        voice_->Start();
    }
    // The thread starts only if none is running and the playback has not ended, so a resume after
    // the end starts nothing.
    if (!thread_.joinable() && !ended_.load()) StartThread();
}

void VideoPlayback::Pause() {
    {
        std::lock_guard<std::mutex> lock(control_);
        paused_ = true;
    }
    if (voice_) voice_->Stop();
    std::lock_guard<std::mutex> lock(clock_);
    if (running_) {
        // Freezes the position, so a later resume on the wall clock carries on from it.
        wallBase_ = ClockLocked();
        running_ = false;
    }
}

void VideoPlayback::Halt() {
    StopThread();
    Pause();
    if (voice_) voice_->Flush();
    // A stopped playback stands at its start.
    std::lock_guard<std::mutex> lock(clock_);
    base_ = wallBase_ = 0.0;
    voiceBase_ = voice_ ? voice_->GetFramesPlayed() : 0;
}

bool VideoPlayback::SoundAhead() const {
    // Without a voice or a live thread, a render cannot starve anything, so this reports true.
    if (!voice_ || !threadLive_.load()) return true;
    return voice_->GetQueuedBuffers() >= 2 || soundQueued_.load();
}

double VideoPlayback::Position() const {
    std::lock_guard<std::mutex> lock(clock_);
    return ClockLocked();
}

void VideoPlayback::SetVolume(float gain) {
    gain_ = std::max(gain, 0.0f);
    if (voice_) voice_->SetVolume(gain_);
}

double VideoPlayback::ClockLocked() const {
    if (wallMode_) {
        if (!running_) return wallBase_;
        return wallBase_ +
               std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart_).count();
    }
    // The position is the base plus the frames played since voiceBase_, divided by the decoder's
    // rate.
    return base_ + static_cast<double>(voice_->GetFramesPlayed() - voiceBase_) / VideoDecoder::kRate;
}

void VideoPlayback::FollowWallClock() {
    std::lock_guard<std::mutex> lock(clock_);
    if (wallMode_) return;
    // The wall clock takes over from the voice position without a jump.
    wallBase_ = ClockLocked();
    wallStart_ = std::chrono::steady_clock::now();
    wallMode_ = true;
}

void VideoPlayback::StartThread() {
    {
        std::lock_guard<std::mutex> lock(control_);
        stop_ = false;
    }
    threadLive_.store(true);
    try {
        // threadLive_ drops as soon as Run returns, whether at the end, on stop, or after an
        // exception.
        thread_ = std::thread([this] {
            Run();
            threadLive_.store(false);
        });
    } catch (...) {
        // No thread: the playback shows nothing further, as if the file had ended.
        threadLive_.store(false);
        ended_.store(true);
    }
}

void VideoPlayback::StopThread() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(control_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

bool VideoPlayback::WaitTurn(std::chrono::milliseconds step) {
    std::unique_lock<std::mutex> lock(control_);
    // Sleeps up to step, or returns early when a stop is asked for.
    wake_.wait_for(lock, step, [this] { return stop_; });
    return !stop_;
}

bool VideoPlayback::SubmitSound(bool all) {
    bool submitted = false;
    // Never more than kChunks buffers are queued, so a chunk is rewritten only after the voice has
    // let it go.
    while (static_cast<std::size_t>(voice_->GetQueuedBuffers()) < kChunks) {
        const std::size_t frames = sound_.size() / 2;
        if (frames == 0) break;
        // A part chunk only at the end, or when the voice would otherwise run dry.
        if (frames < kChunkFrames && !all && voice_->GetQueuedBuffers() > 0) break;
        const std::size_t n = std::min(frames, kChunkFrames);
        std::vector<std::int16_t>& chunk = chunks_[nextChunk_];
        // Four bytes a frame: two 16-bit samples.
        std::memcpy(chunk.data(), sound_.data(), n * 4);
        voice_->Submit(chunk.data(), static_cast<std::uint32_t>(n * 4));
        sound_.erase(sound_.begin(), sound_.begin() + static_cast<long>(n * 2));
        nextChunk_ = (nextChunk_ + 1) % kChunks;
        submitted = true;
    }
    return submitted;
}

void VideoPlayback::Run() {
    try {
        bool atEnd = false;
        bool starving = false;
        std::chrono::steady_clock::time_point starvedSince{};
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(control_);
                // A paused thread blocks here until Start or StopThread wakes it.
                wake_.wait(lock, [this] { return stop_ || !paused_; });
                if (stop_) return;
            }
            bool busy = false;
            if (pictureCount_ > 0) {
                Picture& head = pictures_[pictureHead_];
                // A 0.5 ms tolerance lets a picture due at the current time go out now rather than
                // a turn later.
                if (Position() + 0.0005 >= head.seconds) {
                    deliver_(head.bytes.data(), pictureBytes_);
                    pictureHead_ = (pictureHead_ + 1) % kPictureQueue;
                    --pictureCount_;
                    busy = true;
                    starving = false;
                } else if (voice_ && voice_->GetQueuedBuffers() == 0 && sound_.empty() &&
                           (atEnd || pictureCount_ == kPictureQueue)) {
                    // Nothing more to hear before this picture: the sound has run out.
                    const auto now = std::chrono::steady_clock::now();
                    // At the end of the file the wall clock takes over at once; otherwise only
                    // after a full picture ring has gone kStarved with an empty voice.
                    if (atEnd) {
                        FollowWallClock();
                    } else if (!starving) {
                        starving = true;
                        starvedSince = now;
                    } else if (now - starvedSince > kStarved) {
                        FollowWallClock();
                    }
                }
            }
            if (voice_ && SubmitSound(atEnd)) busy = true;
            if (atEnd && sound_.empty()) soundQueued_.store(true);
            const bool pictureRoom = pictures_.empty() || pictureCount_ < kPictureQueue;
            // Decoding pauses while two chunks' worth of samples (2 x 4096 x 2) are still waiting.
            const bool soundRoom = sound_.size() < kChunkFrames * 2 * 2;
            if (!atEnd && pictureRoom && soundRoom) {
                std::uint8_t* slot = nullptr;
                Picture* picture = nullptr;
                if (!pictures_.empty()) {
                    picture = &pictures_[(pictureHead_ + pictureCount_) % kPictureQueue];
                    // A slot is sized lazily to the picture size the first time it is used.
                    if (picture->bytes.size() != pictureBytes_) picture->bytes.assign(pictureBytes_, 0);
                    slot = picture->bytes.data();
                }
                double seconds = 0.0;
                const VideoDecoder::Item item = decoder_->Next(slot, seconds, sound_);
                if (item == VideoDecoder::Item::Picture && picture) {
                    picture->seconds = seconds;
                    ++pictureCount_;
                } else if (item == VideoDecoder::Item::End) {
                    atEnd = true;
                }
                // Without a voice the decoded sound is discarded, so sound_ does not grow.
                if (!voice_) sound_.clear();
                busy = true;
            }
            // The playback ends only once every picture has been delivered and the voice has
            // played all of its sound.
            if (atEnd && pictureCount_ == 0 &&
                (!voice_ || (sound_.empty() && voice_->GetQueuedBuffers() == 0))) {
                ended_.store(true);
                return;
            }
            // When a turn did nothing, the thread sleeps 2 ms before the next one.
            if (!busy && !WaitTurn(std::chrono::milliseconds(2))) return;
        }
    } catch (...) {
        // Any exception from the decoder or the callback ends the playback, as if the file had
        // ended.
        ended_.store(true);
    }
}

} // namespace QEL
