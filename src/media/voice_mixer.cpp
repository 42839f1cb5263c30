/*
 * Mixes the queued PCM buffers of every voice into one interleaved stereo float block for each
 * Render call. Producers append buffers with Submit to a voice's ring of free-running head_ and
 * tail_ counters. Render walks the slot table and calls MixInto on each voice. MixInto picks a
 * span mixer for the voice's format, advances a 32.32 fixed-point position across the buffers, and
 * retires finished buffers by moving head_ forward. Controls reach the render through atomics, and
 * other threads touch the render-owned position only after WaitForRender, which uses the odd/even
 * render epoch to wait out a render in progress.
 */
#include "media/voice_mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

namespace QEL {
namespace {

// Turns the low 32 bits of a position into a fraction from 0 to 1: 0x80000000 gives 0.5.
constexpr float kFractionScale = 1.0f / 4294967296.0f;

// Unsigned 8-bit samples centred on 128: byte 0 gives -1.0, 128 gives 0 and 255 gives 0.9921875.
struct Mono8 {
    static constexpr int kChannels = 1;
    static float At(const unsigned char* p, std::uint64_t frame, int) {
        return (static_cast<int>(p[frame]) - 128) * (1.0f / 128.0f);
    }
};
// Frames are two interleaved bytes, and channel picks the byte within the frame.
struct Stereo8 {
    static constexpr int kChannels = 2;
    static float At(const unsigned char* p, std::uint64_t frame, int channel) {
        return (static_cast<int>(p[frame * 2 + channel]) - 128) * (1.0f / 128.0f);
    }
};
struct Mono16 {
    static constexpr int kChannels = 1;
    static float At(const unsigned char* p, std::uint64_t frame, int) {
        std::int16_t s;
        // memcpy reads a possibly unaligned sample in native byte order without an aliasing cast.
        std::memcpy(&s, p + frame * 2, 2);
        return s * (1.0f / 32768.0f);
    }
};
struct Stereo16 {
    static constexpr int kChannels = 2;
    static float At(const unsigned char* p, std::uint64_t frame, int channel) {
        std::int16_t s;
        std::memcpy(&s, p + frame * 4 + channel * 2, 2);
        return s * (1.0f / 32768.0f);
    }
};

// Gains already multiplied by the volume: left from channel 0 and 1, right from channel 0 and 1
// (mono uses the first of each pair).
struct Gains {
    // The first letter is the output side and the second the source channel, so lr is the gain
    // from source channel 1 to the left output.
    float ll, lr, rl, rr;
};

// Interpolates each channel between frames a and b, then adds it to both outputs. For example, a0
// 0.2, b0 0.6 and fraction 0.25 give 0.3. Mono reads only ll and rl.
template <class F>
inline void Accumulate(float* out, float a0, float a1, float b0, float b1, float fraction, const Gains& g) {
    const float s0 = a0 + (b0 - a0) * fraction;
    if constexpr (F::kChannels == 1) {
        out[0] += s0 * g.ll;
        out[1] += s0 * g.rl;
    } else {
        const float s1 = a1 + (b1 - a1) * fraction;
        out[0] += s0 * g.ll + s1 * g.lr;
        out[1] += s0 * g.rl + s1 * g.rr;
    }
}

// Mixes output frames from one buffer while the position stays inside it; next is the first frame
// of the following queued buffer (null: the last frame is held). Returns the frames mixed.
template <class F>
int MixSpan(const unsigned char* data, std::uint32_t frames, const unsigned char* next, float* out, int count,
            std::uint64_t& position, std::uint64_t step, const Gains& g) {
    int n = 0;
    // Both interpolation frames lie inside the buffer while the position is below frames - 1.
    const std::uint64_t inner = std::uint64_t(frames - 1) << 32;
    // With 4 frames, a step of 1.5 frames and position 0, inner is 3.0, so the fast loop mixes the
    // positions 0 and 1.5 and leaves the position at 3.0.
    if (position < inner) {
        // Ceiling division counts the steps that still start below inner: (3.0 + 1.5 - tiny) / 1.5
        // gives 2.
        const std::uint64_t reachable = (inner - position + step - 1) / step;
        const int run =
            static_cast<int>(std::min<std::uint64_t>(reachable, static_cast<std::uint64_t>(count)));
        for (int i = 0; i < run; ++i) {
            const std::uint64_t frame = position >> 32;
            const float fraction = static_cast<float>(position & 0xFFFFFFFFu) * kFractionScale;
            const float a1 = F::kChannels == 2 ? F::At(data, frame, 1) : 0.0f;
            const float b1 = F::kChannels == 2 ? F::At(data, frame + 1, 1) : 0.0f;
            Accumulate<F>(out + 2 * i, F::At(data, frame, 0), a1, F::At(data, frame + 1, 0), b1, fraction, g);
            position += step;
        }
        n = run;
    }
    const std::uint64_t end = std::uint64_t(frames) << 32;
    // Positions in the last frame interpolate toward the next buffer's first frame. Continuing the
    // example, position 3.0 is mixed and the position becomes 4.5. That is past end, so the
    // function returns 3 and MixInto carries the remaining 0.5 into the next buffer.
    while (n < count && position < end) {
        const std::uint64_t frame = position >> 32;
        const float fraction = static_cast<float>(position & 0xFFFFFFFFu) * kFractionScale;
        const float a0 = F::At(data, frame, 0);
        const float a1 = F::kChannels == 2 ? F::At(data, frame, 1) : 0.0f;
        const float b0 = next ? F::At(next, 0, 0) : a0;
        const float b1 = F::kChannels == 2 ? (next ? F::At(next, 0, 1) : a1) : 0.0f;
        Accumulate<F>(out + 2 * n, a0, a1, b0, b1, fraction, g);
        position += step;
        ++n;
    }
    return n;
}

using SpanMixer = int (*)(const unsigned char*, std::uint32_t, const unsigned char*, float*, int,
                          std::uint64_t&, std::uint64_t, const Gains&);

// Any depth other than 8 is taken as 16-bit, and any count other than 1 channel as stereo. This
// relies on AcceptsFormat having admitted only these four layouts.
SpanMixer SpanMixerFor(const WaveFormat& format) {
    if (format.bitsPerSample == 8) return format.channels == 1 ? &MixSpan<Mono8> : &MixSpan<Stereo8>;
    return format.channels == 1 ? &MixSpan<Mono16> : &MixSpan<Stereo16>;
}

} // namespace

// ---- MixerVoice ----

MixerVoice::MixerVoice(VoiceMixer& mixer, const WaveFormat& format, int slot)
    : mixer_(mixer), format_(format), slot_(slot) {
    // Stereo starts as identity routing, and mono sends its one channel to both sides at full
    // level.
    const bool mono = format.channels == 1;
    matrix_[0].store(1.0f);
    matrix_[1].store(mono ? 1.0f : 0.0f);
    matrix_[2].store(0.0f);
    matrix_[3].store(mono ? 0.0f : 1.0f);
}

bool MixerVoice::Submit(const void* data, std::uint32_t bytes, bool endOfStream) {
    const std::uint32_t tail = tail_.load(std::memory_order_relaxed);
    // Unsigned subtraction counts the queued entries even after the counters wrap, and because 64
    // divides 2^32 the index tail % 64 stays continuous. The acquire pairs with the render's
    // release of head_, so an entry is only overwritten once the render has stopped reading it.
    if (tail - head_.load(std::memory_order_acquire) >= kMaxQueuedBuffers) return false;
    // Integer division drops a partial frame: 10 bytes of 16-bit stereo give 2 frames. Null data
    // gives a zero-frame entry, which MixInto retires at once without mixing anything.
    const std::uint32_t frames = data ? bytes / format_.blockAlign : 0;
    queue_[tail % kMaxQueuedBuffers] = Buffer{static_cast<const unsigned char*>(data), frames, endOfStream};
    // The release makes the entry visible before the render can see the new tail.
    tail_.store(tail + 1, std::memory_order_release);
    return true;
}

void MixerVoice::Start() {
    started_.store(true);
}

void MixerVoice::Stop() {
    started_.store(false);
}

void MixerVoice::Flush() {
    // Shut the render out, so that head_ and the position are ours for the moment.
    const bool wasStarted = started_.exchange(false);
    mixer_.WaitForRender();
    head_.store(tail_.load(std::memory_order_relaxed), std::memory_order_release);
    position_ = 0;
    // The clock falls back to the end of the last finished buffer, so frames already played from
    // the flushed head buffer leave the count.
    framesPlayed_.store(finishedFrames_, std::memory_order_relaxed);
    started_.store(wasStarted);
}

int MixerVoice::GetQueuedBuffers() const {
    return static_cast<int>(tail_.load(std::memory_order_acquire) - head_.load(std::memory_order_acquire));
}

void MixerVoice::SetFrequencyRatio(float ratio) {
    if (!(ratio >= kMinFrequencyRatio)) ratio = kMinFrequencyRatio; // NaN too
    if (ratio > kMaxFrequencyRatio) ratio = kMaxFrequencyRatio;
    ratio_.store(ratio, std::memory_order_relaxed);
}

void MixerVoice::SetOutputMatrix(int sourceChannels, const float* levels) {
    // Mono takes levels[0] for left and levels[1] for right. Stereo takes the left row and then
    // the right row, the same order as matrix_.
    if (sourceChannels != format_.channels || !levels) return;
    if (sourceChannels == 1) {
        matrix_[0].store(levels[0], std::memory_order_relaxed);
        matrix_[1].store(levels[1], std::memory_order_relaxed);
    } else {
        for (int i = 0; i < 4; ++i) matrix_[i].store(levels[i], std::memory_order_relaxed);
    }
}

void MixerVoice::MixInto(float* out, int frames) {
    if (!started_.load()) return;
    std::uint32_t head = head_.load(std::memory_order_relaxed);
    const std::uint32_t tail = tail_.load(std::memory_order_acquire);
    if (head == tail) return;

    const float volume = volume_.load(std::memory_order_relaxed);
    // Gains are read once per render, so volume and matrix changes take effect at block
    // boundaries.
    Gains g;
    if (format_.channels == 1) {
        g = {matrix_[0].load(std::memory_order_relaxed) * volume, 0.0f,
             matrix_[1].load(std::memory_order_relaxed) * volume, 0.0f};
    } else {
        g = {matrix_[0].load(std::memory_order_relaxed) * volume,
             matrix_[1].load(std::memory_order_relaxed) * volume,
             matrix_[2].load(std::memory_order_relaxed) * volume,
             matrix_[3].load(std::memory_order_relaxed) * volume};
    }
    const double ratio = ratio_.load(std::memory_order_relaxed);
    // The step is in source frames per output frame, in 32.32. Ratio 1 at 22,050 Hz gives 0.5,
    // which is 2^31. Ratio 2 at 44,100 Hz gives 2 << 32.
    const std::uint64_t step = static_cast<std::uint64_t>(
        std::llround(ratio * format_.samplesPerSecond / VoiceMixer::kOutputRate * 4294967296.0));
    const SpanMixer mix = SpanMixerFor(format_);

    int done = 0;
    while (head != tail) {
        const Buffer& buffer = queue_[head % kMaxQueuedBuffers];
        const std::uint64_t end = std::uint64_t(buffer.frames) << 32;
        // Buffers are retired before the done == frames check, so a buffer that ended exactly at
        // the block's end is released in this render and its slot returns to Submit.
        if (position_ >= end) {
            // Finished: the position carries over into the next buffer.
            position_ -= end;
            finishedFrames_ += buffer.frames;
            ++head;
            head_.store(head, std::memory_order_release);
            continue;
        }
        if (done == frames) break;
        const unsigned char* next = nullptr;
        // next stays null when no buffer follows or the following one is empty, so the last frame
        // is held.
        if (head + 1 != tail) {
            const Buffer& following = queue_[(head + 1) % kMaxQueuedBuffers];
            if (following.frames > 0) next = following.data;
        }
        done += mix(buffer.data, buffer.frames, next, out + 2 * done, frames - done, position_, step, g);
    }
    // The clock counts whole frames in the head buffer only while one is queued. Once the queue is
    // empty, the leftover position is not counted.
    framesPlayed_.store(finishedFrames_ + (head != tail ? position_ >> 32 : 0), std::memory_order_relaxed);
}

// ---- VoiceMixer ----

VoiceMixer::VoiceMixer() {
    for (auto& slot : slots_) slot.store(nullptr, std::memory_order_relaxed);
}

VoiceMixer::~VoiceMixer() {
    // Deletes voices that were never destroyed. No render may run at this point, because it is not
    // waited for here.
    for (auto& slot : slots_) delete slot.exchange(nullptr);
}

bool VoiceMixer::AcceptsFormat(const WaveFormat& format) {
    if (format.formatTag != 1) return false;
    if (format.channels != 1 && format.channels != 2) return false;
    if (format.bitsPerSample != 8 && format.bitsPerSample != 16) return false;
    // For example, 16-bit stereo needs a blockAlign of 4. The span mixers index bytes from this
    // layout, not from blockAlign.
    if (format.blockAlign != format.channels * format.bitsPerSample / 8) return false;
    return format.samplesPerSecond >= 1000 && format.samplesPerSecond <= 200000;
}

MixerVoice* VoiceMixer::CreateVoice(const WaveFormat& format) {
    if (!AcceptsFormat(format)) return nullptr;
    std::lock_guard<std::mutex> lock(slotLock_);
    // Takes the lowest free slot under slotLock_, so freed slots are reused first.
    for (int i = 0; i < kMaxVoices; ++i) {
        if (slots_[i].load(std::memory_order_relaxed)) continue;
        MixerVoice* voice = new MixerVoice(*this, format, i);
        slots_[i].store(voice);
        // slotLimit_ only grows, so the render's scan always covers every slot that has held a
        // voice.
        if (i >= slotLimit_.load(std::memory_order_relaxed)) slotLimit_.store(i + 1);
        ++voiceCount_;
        return voice;
    }
    return nullptr;
}

void VoiceMixer::DestroyVoice(MixerVoice* voice) {
    if (!voice) return;
    {
        std::lock_guard<std::mutex> lock(slotLock_);
        // The flag and the slot are cleared before waiting, so any render that starts afterwards
        // can no longer reach the voice.
        voice->started_.store(false);
        slots_[voice->slot_].store(nullptr);
        --voiceCount_;
    }
    // A render that picked the voice up before it left its slot may still be reading it.
    WaitForRender();
    delete voice;
}

int VoiceMixer::GetVoiceCount() const {
    std::lock_guard<std::mutex> lock(slotLock_);
    return voiceCount_;
}

void VoiceMixer::WaitForRender() const {
    // Sequentially consistent with the render's increments: either the render had begun (the
    // epoch is odd and we wait for it to move) or it will see the slot or flag we changed.
    const std::uint64_t epoch = renderEpoch_.load();
    // An even epoch means no render is running, so there is nothing to wait for.
    if ((epoch & 1) == 0) return;
    while (renderEpoch_.load() == epoch) std::this_thread::yield();
}

void VoiceMixer::Render(float* out, int frames) {
    if (frames <= 0) return;
    // The two increments bracket the render, making the epoch odd for its whole duration.
    renderEpoch_.fetch_add(1);
    std::fill(out, out + 2 * frames, 0.0f);
    const int limit = slotLimit_.load();
    for (int i = 0; i < limit; ++i) {
        MixerVoice* voice = slots_[i].load();
        if (voice) voice->MixInto(out, frames);
    }
    // Clamps only after all voices are summed: two voices at 0.7 give 1.4, which becomes 1.0.
    for (int i = 0; i < 2 * frames; ++i) out[i] = std::clamp(out[i], -1.0f, 1.0f);
    renderEpoch_.fetch_add(1);
}

void VoiceMixer::RenderTo(float* out, int frames, void* context) {
    // context must be the VoiceMixer passed in by whoever registered this function.
    static_cast<VoiceMixer*>(context)->Render(out, frames);
}

} // namespace QEL
