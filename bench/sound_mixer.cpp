// The voice mixer and the OGG sound loader, with two side-by-side comparisons measured in one run
// (CPU time of both sides):
//   - mixing: 16 voices of 60 s mono 22,050 Hz, each resampled (rates 0.5 to 2) and panned by us,
//     against `sox -m` of the same 16 files (mixing only), per voice-second of sound;
//   - OGG: LOADSOUNDOGG's decode of a 60 s stereo file against `oggdec -R` of it.
// Then the Google Benchmark cases: 10 s of output from 1, 64 and 256 voices (16-bit mono
// 22,050 Hz, rates 0.5 to 2, random volume and balance), with the cost per output frame per voice
// and the share of one core that real-time playback of them takes.
// Fixture files are made with sox and oggenc in a temporary folder.
#include "bench_support.h"
#include "foundation/app_errors.h"
#include "media/sound_file.h"
#include "media/voice_mixer.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 22050;
constexpr int kBlock = 1024;

std::string g_folder;

using QELBench::CpuSeconds;
using QELBench::RunChild;

std::string Fixture(const std::string& name) {
    return g_folder + "/" + name;
}

// Mono 16-bit PCM at 22,050 Hz from sox (seeded noise differs per file).
bool MakeMonoFiles(int count, int seconds) {
    for (int i = 0; i < count; ++i) {
        const std::string file = Fixture("voice" + std::to_string(i) + ".wav");
        if (std::filesystem::exists(file)) continue;
        if (RunChild("sox -D -R -n -r 22050 -c 1 -b 16 '" + file + "' synth " + std::to_string(seconds) +
                     " sine " + std::to_string(200 + 50 * i) + " vol 0.05") < 0)
            return false;
    }
    return true;
}

struct Voices {
    QEL::VoiceMixer mixer;
    std::vector<std::int16_t> pcm;
};

// count voices of the same mono sound with random rates, volumes and balances, each with enough
// copies of it queued to play for seconds.
std::unique_ptr<Voices> MakeVoices(int count, int soundSeconds, double playSeconds, unsigned seed) {
    auto voices = std::make_unique<Voices>();
    voices->pcm.resize(static_cast<size_t>(soundSeconds) * kRate);
    std::mt19937 random(seed);
    for (size_t i = 0; i < voices->pcm.size(); ++i)
        voices->pcm[i] = static_cast<std::int16_t>(static_cast<int>(random() % 20000) - 10000);
    QEL::WaveFormat format;
    format.formatTag = 1;
    format.channels = 1;
    format.samplesPerSecond = kRate;
    format.bitsPerSample = 16;
    format.blockAlign = 2;
    format.avgBytesPerSecond = 2 * kRate;
    std::uniform_real_distribution<float> rate(0.5f, 2.0f), level(0.0f, 1.0f), balance(-1.0f, 1.0f);
    for (int v = 0; v < count; ++v) {
        QEL::MixerVoice* voice = voices->mixer.CreateVoice(format);
        const float r = rate(random);
        // At ratio r a copy lasts soundSeconds / r of output.
        const int copies = static_cast<int>(playSeconds * r / soundSeconds) + 2;
        for (int c = 0; c < copies; ++c)
            voice->Submit(voices->pcm.data(), static_cast<std::uint32_t>(voices->pcm.size() * 2));
        voice->SetFrequencyRatio(r);
        voice->SetVolume(level(random));
        const float x = balance(random);
        const float levels[2] = {x < 0 ? 1.0f : 1.0f - x, x > 0 ? 1.0f : 1.0f + x};
        voice->SetOutputMatrix(1, levels);
        voice->Start();
    }
    return voices;
}

void RenderSeconds(QEL::VoiceMixer& mixer, double seconds) {
    static std::vector<float> out(2 * kBlock);
    const long frames = static_cast<long>(seconds * QEL::VoiceMixer::kOutputRate);
    for (long done = 0; done < frames; done += kBlock) {
        mixer.Render(out.data(), static_cast<int>(std::min<long>(kBlock, frames - done)));
        benchmark::DoNotOptimize(out.data());
    }
}

void PrintComparison() {
    std::printf("%-34s %12s %12s %10s\n", "comparison", "ours (ms)", "peer (ms)", "ours/peer");
    // Mixing: 16 voices x 60 s. Ours resamples to 44,100 Hz and pans; sox -m only adds.
    if (MakeMonoFiles(16, 60)) {
        std::string command = "sox -m";
        for (int i = 0; i < 16; ++i) command += " '" + Fixture("voice" + std::to_string(i) + ".wav") + "'";
        const double sox = RunChild(command + " -t f32 /dev/null");
        auto voices = MakeVoices(16, 60, 60.0, 16);
        const double start = CpuSeconds();
        RenderSeconds(voices->mixer, 60.0);
        const double ours = CpuSeconds() - start;
        const double voiceSeconds = 16 * 60.0;
        std::printf("%-34s %12.3f %12.3f %10.2f\n", "mix, per voice-second", ours * 1e3 / voiceSeconds,
                    sox * 1e3 / voiceSeconds, sox > 0 ? ours / sox : 0.0);
    } else {
        std::printf("%-34s %12s\n", "mix, per voice-second", "sox failed");
    }
    // OGG: a 60 s stereo file decoded whole.
    const std::string ogg = Fixture("stereo60.ogg");
    if (RunChild("sox -D -n -r 44100 -c 2 -b 16 '" + Fixture("stereo60.wav") +
                 "' synth 60 sine 300 sine 500 vol 0.5") >= 0 &&
        RunChild("oggenc -Q -o '" + ogg + "' '" + Fixture("stereo60.wav") + "'") >= 0) {
        const double oggdec = RunChild("oggdec -Q -R -o /dev/null '" + ogg + "'");
        const double start = CpuSeconds();
        const int id = QEL::AddOggSoundFile(("raw:" + ogg).c_str());
        const double ours = CpuSeconds() - start;
        QEL::DeleteSound(id);
        std::printf("%-34s %12.1f %12.1f %10.2f\n", "LOADSOUNDOGG 60 s stereo", ours * 1e3, oggdec * 1e3,
                    oggdec > 0 ? ours / oggdec : 0.0);
    } else {
        std::printf("%-34s %12s\n", "LOADSOUNDOGG 60 s stereo", "fixture failed");
    }
    std::fflush(stdout);
}

// 10 s of output from range(0) voices; counters: ns per output frame per voice, and the share of
// one core that playing them in real time takes.
void BM_Render10Seconds(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    double rendering = 0.0; // CPU seconds inside Render only
    for (auto _ : state) {
        state.PauseTiming();
        auto voices = MakeVoices(count, 2, 10.0, 7);
        state.ResumeTiming();
        const double start = CpuSeconds();
        RenderSeconds(voices->mixer, 10.0);
        rendering += CpuSeconds() - start;
        state.PauseTiming();
        voices.reset();
        state.ResumeTiming();
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["ns_per_frame_voice"] =
        rendering / iterations / (10.0 * QEL::VoiceMixer::kOutputRate * count) * 1e9;
    state.counters["core_percent"] = rendering / iterations / 10.0 * 100.0;
}

BENCHMARK(BM_Render10Seconds)->Arg(1)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QEL::SetErrorMode(1);
    char pattern[] = "/tmp/qelbench-sound-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    g_folder = pattern;
    PrintComparison();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(g_folder);
    return 0;
}
