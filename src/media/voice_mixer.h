#pragma once
// Our voice mixer: every sound instance, music stream and video sound plays through a voice of
// the one VoiceMixer, which mixes them into interleaved stereo float frames at 44,100 Hz for the
// audio output (platform/audio_output.h) or, in tests, for whoever calls Render.
//
// A voice plays a queue of PCM buffers that stay the caller's: the bytes are read in place until
// the buffer has played, the queue is flushed or the voice is destroyed. Each voice resamples by
// its frequency ratio (linear interpolation, continuous from one queued buffer into the next),
// scales by its volume and routes through its output matrix to the two output channels.
//
// Threads: the render (the device thread) never blocks, allocates or reports; it meets the other
// threads only through atomics and the single-producer queue of each voice. Any thread may create
// and destroy voices; each voice is driven by one thread at a time (the main thread for sound
// instances, the streaming thread's caller holding its music's lock for music). DestroyVoice and
// Flush return only once no render can still read the voice's buffers.

#include <atomic>
#include <cstdint>
#include <mutex>

namespace QEL {

// The wave format of PCM data, as a WAV file's format chunk holds it.
struct WaveFormat {
    std::uint16_t formatTag = 0; // 1: integer PCM
    std::uint16_t channels = 0;
    std::uint32_t samplesPerSecond = 0;
    std::uint32_t avgBytesPerSecond = 0;
    std::uint16_t blockAlign = 0;
    std::uint16_t bitsPerSample = 0;
    std::uint16_t extraSize = 0;
};

// Interleaved signed 16-bit stereo at rate: what the music and video decoders give.
inline WaveFormat StereoPcm16Format(std::uint32_t rate) {
    WaveFormat format;
    format.formatTag = 1;
    format.channels = 2;
    format.samplesPerSecond = rate;
    format.bitsPerSample = 16;
    format.blockAlign = 4;
    format.avgBytesPerSecond = 4 * rate;
    return format;
}

class VoiceMixer;

class MixerVoice {
public:
    static constexpr int kMaxQueuedBuffers = 64;
    static constexpr float kMinFrequencyRatio = 1.0f / 1024.0f;
    static constexpr float kMaxFrequencyRatio = 1024.0f;

    MixerVoice(const MixerVoice&) = delete;
    MixerVoice& operator=(const MixerVoice&) = delete;

    const WaveFormat& GetFormat() const { return format_; }

    // Appends bytes (whole frames; a partial last frame is ignored) to the queue; false when the
    // queue already holds kMaxQueuedBuffers. endOfStream only marks the buffer.
    bool Submit(const void* data, std::uint32_t bytes, bool endOfStream = false);
    // Playback of the queue begins or halts; Stop keeps the queue and the position in it.
    void Start();
    void Stop();
    bool IsStarted() const { return started_.load(); }
    // Empties the queue (the voice keeps running or stopped as it was).
    void Flush();

    // Buffers queued and not yet finished, the playing one included.
    int GetQueuedBuffers() const;
    // Source frames played since the voice was made (the clock of music and video).
    std::uint64_t GetFramesPlayed() const { return framesPlayed_.load(std::memory_order_relaxed); }

    // Linear output amplitude.
    void SetVolume(float volume) { volume_.store(volume, std::memory_order_relaxed); }
    // Speed and pitch, clamped to 1/1024..1024.
    void SetFrequencyRatio(float ratio);
    // Levels from sourceChannels channels (the voice's own count) to left and right, destination by
    // destination: levels[d * sourceChannels + s]. A different channel count is ignored.
    void SetOutputMatrix(int sourceChannels, const float* levels);

private:
    friend class VoiceMixer;
    MixerVoice(VoiceMixer& mixer, const WaveFormat& format, int slot);

    struct Buffer {
        const unsigned char* data;
        std::uint32_t frames;
        bool endOfStream;
    };

    // Adds this voice into out; called by the render only.
    void MixInto(float* out, int frames);

    VoiceMixer& mixer_;
    const WaveFormat format_;
    const int slot_;

    // The queue: the producer writes the entry at tail_ and then advances tail_; the render
    // consumes from head_. Counters run freely; an entry is [counter % kMaxQueuedBuffers].
    Buffer queue_[kMaxQueuedBuffers] = {};
    std::atomic<std::uint32_t> head_{0};
    std::atomic<std::uint32_t> tail_{0};

    std::atomic<bool> started_{false};
    std::atomic<float> volume_{1.0f};
    std::atomic<float> ratio_{1.0f};
    // Left from each source channel, then right (mono: left, right).
    std::atomic<float> matrix_[4];

    // Render-owned (Flush touches them only while the render is shut out).
    std::uint64_t position_ = 0; // 32.32 fixed-point frame position in the head buffer
    std::uint64_t finishedFrames_ = 0;
    std::atomic<std::uint64_t> framesPlayed_{0};
};

class VoiceMixer {
public:
    static constexpr int kOutputRate = 44100;
    static constexpr int kOutputChannels = 2;
    static constexpr int kMaxVoices = 4096;

    VoiceMixer();
    ~VoiceMixer();
    VoiceMixer(const VoiceMixer&) = delete;
    VoiceMixer& operator=(const VoiceMixer&) = delete;

    // Integer PCM (tag 1) of 1 or 2 channels, 8-bit unsigned or 16-bit signed samples, block
    // align = channels x bytes per sample, 1,000 to 200,000 frames per second.
    static bool AcceptsFormat(const WaveFormat& format);

    // A stopped voice with an empty queue, volume 1, ratio 1 and the default routing (each
    // stereo channel to its own side, mono to both at full level); null when the format is
    // refused or kMaxVoices voices exist.
    MixerVoice* CreateVoice(const WaveFormat& format);
    // Stops the voice, waits until no render reads it and frees it. Null is ignored.
    void DestroyVoice(MixerVoice* voice);
    int GetVoiceCount() const;

    // Mixes frames stereo frames into out (overwritten), clamped to -1..1.
    void Render(float* out, int frames);
    // The same for the audio output's render function (context: the mixer).
    static void RenderTo(float* out, int frames, void* context);

private:
    friend class MixerVoice;
    // Returns once any render that was running at the call has finished.
    void WaitForRender() const;

    std::atomic<MixerVoice*> slots_[kMaxVoices];
    std::atomic<int> slotLimit_{0};             // slots at or above it are empty
    std::atomic<std::uint64_t> renderEpoch_{0}; // odd while a render runs
    mutable std::mutex slotLock_;               // creation and destruction only; never the render
    int voiceCount_ = 0;
};

} // namespace QEL
