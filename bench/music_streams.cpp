// Music, measured side by side with the reference tools (CPU time of both sides):
//   - OGG streaming: eight 20 s stereo musics looping on the streaming thread for 60 s of real
//     time, rendered by a stand-in device thread in 1,024-frame periods; every period in which a
//     playing music's voice had nothing queued counts as an underrun;
//   - OGG streaming cost: the streaming passes' CPU per music-second (per-frame path, rendered
//     offline) against `oggdec -R` of the same file;
//   - file music: a 60 s 48 kHz MP3 decoded and resampled to 44,100 Hz stereo by the music
//     decoder against `ffmpeg -threads 1 ... -f s16le -ar 44100 -ac 2` to a null output.
// Fixture files are made with sox, oggenc and ffmpeg in a temporary folder. Run by hand; the
// first comparison takes a minute.
#include "bench_support.h"
#include "commands/command_handlers.h"
#include "foundation/app_errors.h"
#include "media/music_ogg.h"
#include "media/sound_system.h"
#include "media/stream_processors.h"
#include "platform/music_decoder.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string g_folder;

using QELBench::CpuSeconds;
using QELBench::RunChild;

double ThreadCpuSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

std::string Fixture(const std::string& name) {
    return g_folder + "/" + name;
}

bool MakeOgg(const std::string& name, int seconds, int frequency) {
    const std::string wav = Fixture(name + ".wav");
    return RunChild("sox -D -n -r 44100 -c 2 -b 16 '" + wav + "' synth " + std::to_string(seconds) +
                    " sine " + std::to_string(frequency) + " sine " + std::to_string(frequency * 3 / 2) +
                    " vol 0.3") >= 0 &&
           RunChild("oggenc -Q -o '" + Fixture(name) + "' '" + wav + "'") >= 0;
}

void StartSound() {
    QEL::ShutdownSoundSystem();
    QEL::SetAudioOutputMode(QEL::AudioOutputMode::Manual);
    QEL::InitSoundSystem();
}

void StopMusic() {
    QEL::ResetMusicOGG();
    QEL::DeleteAllMusicOGG();
    QEL::ShutdownMusicStreamThread();
}

void EightMusicsInRealTime(double seconds) {
    StartSound();
    QEL::SetStreamProcessorCountOverride(2);
    std::vector<int> ids;
    for (int i = 0; i < 8; ++i) {
        const std::string name = "loop" + std::to_string(i) + ".ogg";
        if (!MakeOgg(name, 20, 200 + 40 * i)) {
            std::printf("%-40s %s\n", "8 OGG musics, 60 s real time", "fixture failed");
            return;
        }
        const int id = QEL::LOADMUSICOGG_L_S(("raw:" + Fixture(name)).c_str());
        QEL::SETMUSICVOLUMEOGG_0_L_L(id, 10);
        QEL::PLAYMUSICOGG_0_L_L(id, 1);
        ids.push_back(id);
    }
    // The stand-in device: one 1,024-frame period at a time, paced by the clock.
    std::atomic<long> underruns{0};
    std::atomic<long> periods{0};
    std::thread device([&] {
        std::vector<float> out(2 * 1024);
        const auto period = std::chrono::nanoseconds(1024LL * 1000000000LL / 44100);
        auto next = std::chrono::steady_clock::now();
        const auto end = next + std::chrono::duration<double>(seconds);
        while (next < end) {
            for (int id : ids) {
                QEL::QELMusicOGG* music = QEL::FindMusicOGG(static_cast<std::uint32_t>(id));
                if (music->IsPlaying() && music->GetQueuedChunks() == 0) underruns.fetch_add(1);
            }
            QEL::GetSoundMixer()->Render(out.data(), 1024);
            periods.fetch_add(1);
            next += period;
            std::this_thread::sleep_until(next);
        }
    });
    // The main thread's frames, as SWAP would run them.
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        QEL::UpdateMusicStreamsOGG();
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    device.join();
    std::printf("%-40s %12ld %12ld\n", "8 OGG musics, 60 s: underruns/periods", underruns.load(),
                periods.load());
    StopMusic();
    QEL::SetStreamProcessorCountOverride(0);
}

void StreamingCost() {
    StartSound();
    QEL::SetStreamProcessorCountOverride(1);
    if (!MakeOgg("sixty.ogg", 60, 330)) {
        std::printf("%-40s %s\n", "OGG streaming per music-second", "fixture failed");
        return;
    }
    const double oggdec = RunChild("oggdec -Q -R -o /dev/null '" + Fixture("sixty.ogg") + "'");
    const int id = QEL::LOADMUSICOGG_L_S(("raw:" + Fixture("sixty.ogg")).c_str());
    QEL::PLAYMUSICOGG_0_L(id);
    std::vector<float> out(2 * 1470);
    double streaming = 0.0;
    while (QEL::GETMUSICPLAYINGOGG_L_L(id)) {
        QEL::GetSoundMixer()->Render(out.data(), 1470);
        const double start = ThreadCpuSeconds();
        QEL::UpdateMusicStreamsOGG();
        streaming += ThreadCpuSeconds() - start;
    }
    std::printf("%-40s %12.3f %12.3f %10.2f\n", "OGG streaming per music-second", streaming * 1e3 / 60.0,
                oggdec * 1e3 / 60.0, oggdec > 0 ? streaming / oggdec : 0.0);
    StopMusic();
    QEL::SetStreamProcessorCountOverride(0);
}

void Mp3Decode() {
    const std::string mp3 = Fixture("sixty.mp3");
    if (RunChild("ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:duration=60:sample_rate=48000 "
                 "-ac 2 '" +
                 mp3 + "'") < 0) {
        std::printf("%-40s %s\n", "MP3 60 s decode and resample", "fixture failed");
        return;
    }
    const double ffmpeg = RunChild("ffmpeg -nostdin -v error -threads 1 -i '" + mp3 +
                                   "' -f s16le -ar 44100 -ac 2 -y /dev/null");
    const double start = CpuSeconds();
    QEL::MusicDecoder::OpenStatus status;
    int code = 0;
    auto decoder = QEL::MusicDecoder::Open(mp3.c_str(), status, code);
    std::vector<std::int16_t> chunk(2 * 16384);
    long frames = 0;
    while (decoder) {
        const int n = decoder->Decode(chunk.data(), 16384);
        if (n == 0) break;
        frames += n;
    }
    const double ours = CpuSeconds() - start;
    std::printf("%-40s %12.1f %12.1f %10.2f  (%ld frames)\n", "MP3 60 s decode and resample (ms)", ours * 1e3,
                ffmpeg * 1e3, ffmpeg > 0 ? ours / ffmpeg : 0.0, frames);
}

} // namespace

int main(int argc, char** argv) {
    QEL::SetErrorMode(1);
    char pattern[] = "/tmp/qelbench-music-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    g_folder = pattern;
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
    std::printf("%-40s %12s %12s %10s\n", "comparison", "ours", "peer", "ours/peer");
    Mp3Decode();
    StreamingCost();
    EightMusicsInRealTime(seconds);
    QEL::ShutdownSoundSystem();
    RunChild("rm -rf '" + g_folder + "'");
    return 0;
}
