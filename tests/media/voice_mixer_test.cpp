/*
 * Checks the voice mixer from outside: which PCM formats it accepts, that resampling carries on
 * unchanged across buffer boundaries, how queueing, starting, stopping and flushing affect output
 * and frame counts, that mixed voices are clamped, and that destroying voices while another thread
 * renders never touches freed buffers. Each test builds formats with Pcm, creates voices on a
 * VoiceMixer, submits byte counts of PCM, starts the voices and pulls interleaved two-float frames
 * out with Render.
 */
#include "media/voice_mixer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

using namespace QEL;

namespace {

// Builds an integer PCM header (tag 1); blockAlign defaults to channels * bits / 8, so 2 x 16 bits
// gives 4 and avgBytesPerSecond 4 * 44100 = 176400. Passing blockAlign explicitly makes a header
// whose block size disagrees with its shape.
WaveFormat Pcm(int channels, int bits, std::uint32_t rate, int blockAlign = -1) {
    WaveFormat f;
    f.formatTag = 1;
    f.channels = static_cast<std::uint16_t>(channels);
    f.bitsPerSample = static_cast<std::uint16_t>(bits);
    f.samplesPerSecond = rate;
    f.blockAlign = static_cast<std::uint16_t>(blockAlign >= 0 ? blockAlign : channels * bits / 8);
    f.avgBytesPerSecond = f.blockAlign * rate;
    return f;
}

// Deterministic samples in -10000..9999 that step by 97 and wrap every 20000: i = 0 gives -10000,
// i = 1 gives -9903.
std::vector<std::int16_t> Ramp(int frames) {
    std::vector<std::int16_t> s(frames);
    for (int i = 0; i < frames; ++i) s[i] = static_cast<std::int16_t>((i * 97) % 20000 - 10000);
    return s;
}

} // namespace

// The rate bounds are probed on both sides (1000 and 200000 accepted, 999 and 200001 refused); 3
// or 0 channels, 24 bits, a stereo 16-bit header claiming 2-byte blocks instead of 4, and a float
// tag all count as refused.
TEST(VoiceMixer, AcceptsOnlyWhatItCanPlay) {
    struct Case {
        WaveFormat format;
        bool accepted;
    };
    WaveFormat float32 = Pcm(1, 32, 44100);
    float32.formatTag = 3;
    const Case cases[] = {
        {Pcm(1, 8, 1000), true},     {Pcm(2, 16, 200000), true},    {Pcm(1, 16, 999), false},
        {Pcm(1, 16, 200001), false}, {Pcm(3, 16, 44100), false},    {Pcm(0, 16, 44100), false},
        {Pcm(1, 24, 44100), false},  {Pcm(2, 16, 44100, 2), false}, {float32, false},
    };
    VoiceMixer mixer;
    for (const Case& c : cases) {
        MixerVoice* voice = mixer.CreateVoice(c.format);
        EXPECT_EQ(voice != nullptr, c.accepted)
            << c.format.channels << "x" << c.format.bitsPerSample << " at " << c.format.samplesPerSecond;
        // Refused formats pass a null voice here as well; the count check below shows no voice is
        // left behind either way.
        mixer.DestroyVoice(voice);
    }
    EXPECT_EQ(mixer.GetVoiceCount(), 0);
}

TEST(VoiceMixer, ResamplingRunsOnAcrossQueuedBuffers) {
    // One buffer, or the same samples split over three buffers, at ratios that land between
    // frames: the renders must be the same to the last bit.
    const std::vector<std::int16_t> samples = Ramp(3000);
    for (const float ratio : {0.37f, 1.0f, 1.618f, 3.0f}) {
        SCOPED_TRACE(ratio);
        std::vector<float> whole(2 * 2000), split(2 * 2000);
        for (int pass = 0; pass < 2; ++pass) {
            VoiceMixer mixer;
            // Mono 16-bit, so 2 bytes per frame: 6000 bytes are the 3000 ramp samples.
            MixerVoice* voice = mixer.CreateVoice(Pcm(1, 16, 32000));
            voice->SetFrequencyRatio(ratio);
            if (pass == 0) {
                voice->Submit(samples.data(), 6000);
            } else {
                // 1001, 999 and 1000 frames at offsets 0, 1001 and 2000 keep the sample sequence
                // contiguous, so only the buffer boundaries differ from pass 0.
                voice->Submit(samples.data(), 2 * 1001);
                voice->Submit(samples.data() + 1001, 2 * 999);
                voice->Submit(samples.data() + 2000, 2 * 1000);
            }
            voice->Start();
            float* out = pass == 0 ? whole.data() : split.data();
            // 2000 output frames in chunks of 333; the last chunk is 2000 - 1998 = 2 frames, and
            // the offset doubles because each frame is two floats.
            for (int done = 0; done < 2000; done += 333)
                mixer.Render(out + 2 * done, std::min(333, 2000 - done));
        }
        // memcmp compares bit patterns, which is stricter than float equality.
        EXPECT_EQ(std::memcmp(whole.data(), split.data(), whole.size() * sizeof(float)), 0);
    }
}

TEST(VoiceMixer, QueueFramesPlayedStopAndFlush) {
    VoiceMixer mixer;
    MixerVoice* voice = mixer.CreateVoice(Pcm(2, 8, 44100));
    std::vector<unsigned char> pcm(2 * 100, 255);
    // 200 bytes of stereo 8-bit are 100 frames per buffer; the queue takes exactly
    // kMaxQueuedBuffers of them and refuses one more.
    for (int i = 0; i < MixerVoice::kMaxQueuedBuffers; ++i) EXPECT_TRUE(voice->Submit(pcm.data(), 200));
    EXPECT_FALSE(voice->Submit(pcm.data(), 200));
    std::vector<float> out(2 * 250);
    mixer.Render(out.data(), 250);
    EXPECT_EQ(out[0], 0.0f); // not started
    voice->Start();
    mixer.Render(out.data(), 250);
    // 8-bit unsigned 255 comes out as (255 - 128) / 128.
    EXPECT_EQ(out[0], 127.0f / 128.0f);
    EXPECT_EQ(voice->GetFramesPlayed(), 250u);
    // 250 frames used up two whole 100-frame buffers and half of the third, so two have left the
    // queue.
    EXPECT_EQ(voice->GetQueuedBuffers(), MixerVoice::kMaxQueuedBuffers - 2);
    voice->Stop();
    mixer.Render(out.data(), 250);
    // A stopped voice still goes through Render but its frame count stays at 250.
    EXPECT_EQ(voice->GetFramesPlayed(), 250u);
    voice->Flush();
    EXPECT_EQ(voice->GetQueuedBuffers(), 0);
    voice->Start();
    mixer.Render(out.data(), 250);
    EXPECT_EQ(out[0], 0.0f);
    // Loud voices together are clamped, not wrapped.
    MixerVoice* second = mixer.CreateVoice(Pcm(2, 8, 44100));
    voice->Submit(pcm.data(), 200);
    second->Submit(pcm.data(), 200);
    second->Start();
    mixer.Render(out.data(), 100);
    // Two voices at 127/128 each would sum to about 1.98; the output stops at 1.0.
    EXPECT_EQ(out[0], 1.0f);
}

TEST(VoiceMixer, DestroyedVoicesAreNeverReadAgain) {
    // A render thread runs throughout while voices come and go with buffers that are freed right
    // after their voice; the address sanitizer sees any read of freed PCM.
    VoiceMixer mixer;
    std::atomic<bool> done{false};
    std::atomic<int> renders{0};
    // Renders 64 frames at a time for as long as the main thread keeps creating and destroying
    // voices.
    std::thread device([&] {
        std::vector<float> out(2 * 64);
        while (!done.load()) {
            mixer.Render(out.data(), 64);
            renders.fetch_add(1);
        }
    });
    for (int round = 0; round < 400; ++round) {
        auto pcm = std::make_unique<std::int16_t[]>(256);
        for (int i = 0; i < 256; ++i) pcm[i] = static_cast<std::int16_t>(i * 100);
        MixerVoice* voice = mixer.CreateVoice(Pcm(1, 16, 44100));
        voice->Submit(pcm.get(), 512);
        voice->Submit(pcm.get(), 512);
        // Ratios 0.5 to 6.5 vary how far each render reads into the two 256-sample buffers.
        voice->SetFrequencyRatio(0.5f + (round % 7));
        voice->Start();
        // Odd rounds flush and free the PCM while the voice still exists, then submit an empty
        // null buffer before destroying it.
        if (round % 2) {
            voice->Flush();
            pcm.reset();
            voice->Submit(nullptr, 0);
        }
        std::this_thread::yield();
        mixer.DestroyVoice(voice);
        // The PCM is freed straight after DestroyVoice, so any later read by the render thread
        // would hit freed memory.
        pcm.reset();
    }
    // Bounded: the render thread has certainly run meanwhile or runs now.
    for (int i = 0; i < 100000 && renders.load() < 2; ++i) std::this_thread::yield();
    done.store(true);
    device.join();
    EXPECT_EQ(mixer.GetVoiceCount(), 0);
}
