#include "media/music_file_player.h"

#include "commands/command_handlers.h"
#include "core/main_window.h"
#include "core/window_hooks.h"
#include "foundation/app_errors.h"
#include "foundation/folders.h"
#include "media/music_ogg.h"
#include "media/sound_system.h"
#include "platform/events.h"
#include "platform/music_decoder.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace QEL {

namespace {

constexpr int kChunkFrames = 16384; // 64 KB of 16-bit stereo
constexpr int kQueuedChunks = 3;
constexpr double kUnitsPerSecond = 10000000.0; // positions are kept in 100-nanosecond units

// The one player: a file open in the decoder, its voice and the decode thread that keeps at most
// three chunks queued on it. Without a voice (the sound output did not start) the file plays on the
// music clock alone, and a clock thread posts its end once the clock has run through it.
class MusicGraph {
public:
    ~MusicGraph() { Close(); }

    // Empties the player, then opens the file (the player is left stopped at its start).
    MusicDecoder::OpenStatus Open(const std::string& path, int& code) {
        Close();
        ++openCount_;
        MusicDecoder::OpenStatus status = MusicDecoder::OpenStatus::Ok;
        decoder_ = MusicDecoder::Open(path.c_str(), status, code);
        if (!decoder_) return status;
        if (VoiceMixer* mixer = GetSoundMixer()) {
            mixer_ = mixer;
            voice_ = mixer->CreateVoice(StereoPcm16Format(MusicDecoder::kRate));
            if (voice_) voice_->SetVolume(Gain());
            for (auto& buffer : buffers_) buffer = std::make_unique<std::int16_t[]>(kChunkFrames * 2);
        }
        base_ = 0;
        voiceBase_ = 0;
        return status;
    }

    void Close() {
        StopThread();
        if (voice_ && GetSoundMixer() == mixer_) mixer_->DestroyVoice(voice_);
        voice_ = nullptr;
        mixer_ = nullptr;
        decoder_.reset();
        running_ = false;
    }

    bool IsOpen() const { return decoder_ != nullptr; }

    void Run() {
        if (!decoder_) return;
        // Without a voice no thread runs while the player is not running.
        if (!running_) {
            runStart_ = MusicClockNow();
            running_ = true;
        }
        if (voice_) voice_->Start();
        StartThread();
    }

    void Pause() {
        if (!voice_ && running_) {
            StopThread();
            base_ = GetPosition();
        }
        running_ = false;
        if (voice_) voice_->Stop();
    }

    void Stop() {
        Pause();
        SetPosition(0);
    }

    // Moves to a frame (clamped to the file) and drops what was queued.
    void SetPosition(std::int64_t frame) {
        if (!decoder_) return;
        StopThread();
        const std::int64_t duration = decoder_->GetDurationFrames();
        frame = std::clamp<std::int64_t>(frame, 0, duration > 0 ? duration : 0);
        decoder_->SeekToFrame(frame);
        if (voice_) {
            voice_->Flush();
            voiceBase_ = voice_->GetFramesPlayed();
        }
        base_ = frame;
        runStart_ = MusicClockNow();
        next_ = 0;
        if (running_) StartThread();
    }

    // From what the voice has played, not from the decoder, which runs ahead; without a voice from
    // the clock. The clock thread reads it too: what it reads changes only while no thread runs.
    std::int64_t GetPosition() const {
        if (!decoder_) return 0;
        std::int64_t frame = base_;
        if (voice_) {
            frame += static_cast<std::int64_t>(voice_->GetFramesPlayed() - voiceBase_);
        } else if (running_) {
            frame += static_cast<std::int64_t>((MusicClockNow() - runStart_) * MusicDecoder::kRate);
        }
        const std::int64_t duration = decoder_->GetDurationFrames();
        return duration > 0 ? std::min(frame, duration) : frame;
    }

    std::int64_t GetDuration() const { return decoder_ ? decoder_->GetDurationFrames() : 0; }

    void SetVolume(int millibels) {
        millibels_ = millibels;
        if (voice_) voice_->SetVolume(Gain());
    }
    int GetVolume() const { return millibels_; }

    // End events posted by the decode thread and not yet handled.
    bool TakeEndEvent() {
        int pending = endEvents_.load();
        while (pending > 0) {
            if (endEvents_.compare_exchange_weak(pending, pending - 1)) return true;
        }
        return false;
    }

    // Whether a render cannot run the voice dry: two chunks queued, or the last one queued, or no
    // decode thread at work (its end event, if any, already posted).
    bool Ahead() {
        if (!threadLive_.load() || !voice_) return true;
        const int queued = voice_->GetQueuedBuffers();
        return queued >= 2 || (decodeEnded_.load() && queued > 0);
    }

    int GetOpenCount() const { return openCount_; }

private:
    float Gain() const { return static_cast<float>(std::pow(10.0, millibels_ / 2000.0)); }

    void StartThread() {
        if (thread_.joinable()) return;
        stop_ = false;
        decodeEnded_.store(false);
        threadLive_.store(true);
        thread_ = std::thread([this] {
            if (voice_) {
                DecodeLoop();
            } else {
                ClockLoop();
            }
            threadLive_.store(false);
        });
    }

    void StopThread() {
        if (!thread_.joinable()) return;
        {
            std::lock_guard<std::mutex> lock(wakeLock_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
        // An end the thread posted is stale once the player has moved or closed.
        endEvents_.store(0);
    }

    bool WaitUnlessStopped() {
        std::unique_lock<std::mutex> lock(wakeLock_);
        wake_.wait_for(lock, std::chrono::milliseconds(5), [this] { return stop_; });
        return !stop_;
    }

    // The decode thread: keeps three chunks queued; once the voice has played the last one, it
    // posts the end event (never the audio callback, which must not block or report).
    void DecodeLoop() {
        try {
            bool ended = false;
            while (NotStopped()) {
                if (!ended && voice_->GetQueuedBuffers() < kQueuedChunks) {
                    std::int16_t* buffer = buffers_[next_].get();
                    const int frames = decoder_->Decode(buffer, kChunkFrames);
                    if (frames == 0) {
                        ended = true;
                        decodeEnded_.store(true);
                        continue;
                    }
                    voice_->Submit(buffer, static_cast<std::uint32_t>(frames) * 4);
                    next_ = (next_ + 1) % kQueuedChunks;
                    continue;
                }
                if (ended && voice_->GetQueuedBuffers() == 0) {
                    endEvents_.fetch_add(1);
                    PostAppEvent(kAppMessageMusicPlayer, 0);
                    return;
                }
                if (!WaitUnlessStopped()) return;
            }
        } catch (...) {}
    }

    // Without a voice: waits until the clock has run through the rest of the file (at once when
    // the file's length is unknown), then posts the end event as the decode thread would.
    void ClockLoop() {
        try {
            const std::int64_t duration = decoder_->GetDurationFrames();
            for (;;) {
                const std::int64_t left = duration - GetPosition();
                if (left <= 0) {
                    endEvents_.fetch_add(1);
                    PostAppEvent(kAppMessageMusicPlayer, 0);
                    return;
                }
                // Bounded, so that a clock set by hand is seen soon.
                const auto wait = std::chrono::milliseconds(
                    std::clamp<std::int64_t>(left * 1000 / MusicDecoder::kRate, 1, 50));
                std::unique_lock<std::mutex> lock(wakeLock_);
                if (wake_.wait_for(lock, wait, [this] { return stop_; })) return;
            }
        } catch (...) {}
    }

    bool NotStopped() {
        std::lock_guard<std::mutex> lock(wakeLock_);
        return !stop_;
    }

    std::unique_ptr<MusicDecoder> decoder_;
    VoiceMixer* mixer_ = nullptr;
    MixerVoice* voice_ = nullptr;
    std::unique_ptr<std::int16_t[]> buffers_[kQueuedChunks];
    int next_ = 0;
    std::int64_t base_ = 0;
    std::uint64_t voiceBase_ = 0;
    double runStart_ = 0.0; // the clock when the voiceless player last ran from base_
    bool running_ = false;
    int millibels_ = 0;
    int openCount_ = 0;
    std::thread thread_;
    std::mutex wakeLock_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::atomic<bool> decodeEnded_{false};
    std::atomic<bool> threadLive_{false};
    std::atomic<int> endEvents_{0};
};

struct MusicFileEntry {
    std::uint32_t id = 0;
    std::string path; // the system path; the script's name when it was not found
    bool found = false;
    int volume = 100;
};

struct MusicSlotTable {
    std::unique_ptr<MusicFileEntry> slots[kMaxMusicFileId + 1];
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    bool loop = true;
    int systemVolume = 100;
    MusicFileEntry* playing = nullptr;
    std::unique_ptr<MusicGraph> graph;
};

MusicSlotTable& Table() {
    static MusicSlotTable table;
    return table;
}

// Hundredths of a decibel for a gain: -10000 below 0.00001, never above 0.
int Millibels(float gain) {
    gain = std::min(gain, 1.0f);
    if (gain < 0.00001f) return -10000;
    return static_cast<int>(20.0 * std::log10(gain) * 100.0);
}

void ApplyVolume(MusicSlotTable& t) {
    if (!t.graph) return;
    const float gain = t.playing ? static_cast<float>(t.systemVolume * t.playing->volume) / 10000.0f
                                 : static_cast<float>(t.systemVolume) / 100.0f;
    t.graph->SetVolume(Millibels(gain));
}

bool ValidId(std::uint32_t id) {
    return id >= 1 && id <= static_cast<std::uint32_t>(kMaxMusicFileId);
}

std::uint32_t LowestFreeId() {
    for (std::uint32_t id = 1; ValidId(id); ++id) {
        if (!Table().slots[id]) return id;
    }
    return 0;
}

void AddEntry(std::uint32_t id, const char* file) {
    auto entry = std::make_unique<MusicFileEntry>();
    entry->id = id;
    std::string resolved;
    entry->found = ResolveReadPath(file, resolved);
    entry->path = entry->found ? resolved : std::string(file ? file : "");
    Table().slots[id] = std::move(entry);
    if (!Table().slots[id]->found)
        ReportErrorF("Failed to load music file \"%s\" - file not found", file ? file : "");
}

bool LoadMusicFile(MusicSlotTable& t, std::uint32_t id) {
    if (!GetMainWindowHandle()) {
        ReportError("Music commands are not supported without a window, try the OGG music commands instead");
        return false;
    }
    t.playing = nullptr;
    if (!t.graph) t.graph = std::make_unique<MusicGraph>();
    const MusicFileEntry& entry = *t.slots[id];
    int code = 0;
    // A file that was not found at load time is not opened by its bare name.
    const MusicDecoder::OpenStatus status =
        entry.found ? t.graph->Open(entry.path, code) : MusicDecoder::OpenStatus::OpenFailed;
    switch (status) {
    case MusicDecoder::OpenStatus::Ok:
        return true;
    case MusicDecoder::OpenStatus::OpenFailed:
        t.graph->Close();
        ReportError("Failed to load music source filter");
        return false;
    case MusicDecoder::OpenStatus::NoAudioStream:
        t.graph->Close();
        ReportError("Failed load get music source pin, are the necessary codecs installed?");
        return false;
    case MusicDecoder::OpenStatus::SetupFailed:
        t.graph->Close();
        ReportErrorF("Failed to render music graph: %x", static_cast<unsigned>(code));
        return false;
    }
    return false;
}

void PlayRange(std::uint32_t id, bool loop, std::uint32_t from, std::uint32_t to) {
    MusicSlotTable& t = Table();
    const std::uint32_t limit = kMaxMusicFileId;
    std::uint32_t first = from == 0 ? 1 : std::min(from, limit);
    std::uint32_t last = to < first ? first : std::min(to, limit);
    t.first = first;
    t.last = last;
    t.loop = loop;
    if (!ValidId(id)) {
        ReportErrorF("Could not play music file %u - ID must be between 1 and %d", id, kMaxMusicFileId);
        return;
    }
    MusicFileEntry* entry = t.slots[id].get();
    if (!entry) {
        ReportErrorF("Could not play music file %u - ID does not exist", id);
        return;
    }
    if (t.playing && t.graph && t.playing->path == entry->path) {
        // The player already holds the file.
        t.playing = entry;
        t.graph->SetPosition(0);
        t.graph->Run();
        return;
    }
    if (!LoadMusicFile(t, id)) return;
    t.playing = entry;
    ApplyVolume(t);
    t.graph->SetPosition(0);
    t.graph->Run();
}

// The lowest occupied ID from low to high, or 0.
std::uint32_t LowestEntry(std::uint32_t low, std::uint32_t high) {
    for (std::uint32_t id = std::max(low, 1u); id <= high && ValidId(id); ++id) {
        if (Table().slots[id]) return id;
    }
    return 0;
}

void HandleEnd(MusicSlotTable& t) {
    if (!t.playing) return;
    const std::uint32_t cur = t.playing->id;
    const std::uint32_t first = t.first, last = t.last;
    const bool loop = t.loop;
    if (cur < last) {
        std::uint32_t next = LowestEntry(cur + 1, last);
        if (!next && loop && first <= cur) next = LowestEntry(first, cur);
        if (next)
            PlayRange(next, loop, first, last);
        else
            t.playing = nullptr;
        return;
    }
    if (!loop) {
        t.playing = nullptr;
    } else if (first == last) {
        // The same file again, without opening it again.
        t.graph->SetPosition(0);
        t.graph->Run();
    } else if (const std::uint32_t next = LowestEntry(first, last)) {
        PlayRange(next, loop, first, last);
    } else {
        t.playing = nullptr;
    }
}

float Seconds(std::int64_t frames) {
    const auto units =
        static_cast<std::int64_t>(static_cast<double>(frames) * kUnitsPerSecond / MusicDecoder::kRate);
    return static_cast<float>(static_cast<double>(units) / kUnitsPerSecond);
}

} // namespace

void HandleMusicPlayerEvents(intptr_t) {
    MusicSlotTable& t = Table();
    while (t.graph && t.graph->TakeEndEvent()) {
        // Between the program's slices a throwing error mode has no run to end: the report
        // (the next file failing to open) has been made, and the message loop must go on.
        try {
            HandleEnd(t);
        } catch (int) {}
    }
}

void ResetMusicFiles() {
    STOPMUSIC_0_0();
    for (auto& slot : Table().slots) slot.reset();
}

void ShutdownMusicPlayer() {
    Table().playing = nullptr;
    Table().graph.reset();
}

bool MusicPlayerAhead() {
    return !Table().graph || Table().graph->Ahead();
}

int GetMusicPlayerVolume() {
    return Table().graph ? Table().graph->GetVolume() : 0;
}

int GetMusicPlayerOpenCount() {
    return Table().graph ? Table().graph->GetOpenCount() : 0;
}

// ---- commands ----

int LOADMUSIC_L_S(const char* file) {
    ReportWarning("LoadMusic has been deprecated, use LoadMusicOGG instead");
    const std::uint32_t id = LowestFreeId();
    if (id == 0) {
        ReportErrorF("Could not add msuic file %s - No free ID found", file ? file : "");
        return 0;
    }
    AddEntry(id, file);
    return static_cast<int>(id);
}

void LOADMUSIC_0_L_S(int id, const char* file) {
    ReportWarning("LoadMusic has been deprecated, use LoadMusicOGG instead");
    const auto slot = static_cast<std::uint32_t>(id);
    if (!ValidId(slot)) {
        ReportErrorF("Could not add music file %s - ID must be between 1 and %d", file ? file : "",
                     kMaxMusicFileId);
        return;
    }
    if (Table().slots[slot]) {
        ReportErrorF("Could not add music file %s - ID %u already taken", file ? file : "", slot);
        return;
    }
    AddEntry(slot, file);
}

void PLAYMUSIC_0_L(int id) {
    const auto slot = static_cast<std::uint32_t>(id);
    PlayRange(slot, false, slot, slot);
}

void PLAYMUSIC_0_L_L(int id, int loop) {
    const auto slot = static_cast<std::uint32_t>(id);
    PlayRange(slot, loop > 0, slot, slot);
}

void PLAYMUSIC_0_L_L_L_L(int id, int loop, int from, int to) {
    PlayRange(static_cast<std::uint32_t>(id), loop > 0, static_cast<std::uint32_t>(from),
              static_cast<std::uint32_t>(to));
}

void PLAYMUSIC_0_0() {
    // The whole range, looping, from its lowest file.
    const std::uint32_t first = LowestEntry(1, kMaxMusicFileId);
    PlayRange(first ? first : 1, true, 1, kMaxMusicFileId);
}

void PAUSEMUSIC_0_0() {
    MusicSlotTable& t = Table();
    if (t.playing && t.graph) t.graph->Pause();
}

void RESUMEMUSIC_0_0() {
    MusicSlotTable& t = Table();
    if (t.playing && t.graph) t.graph->Run();
}

void STOPMUSIC_0_0() {
    MusicSlotTable& t = Table();
    if (!t.playing || !t.graph) return;
    t.graph->Stop();
    t.playing = nullptr;
}

void SEEKMUSIC_0_F_L(float seconds, int mode) {
    MusicSlotTable& t = Table();
    if (!t.playing || !t.graph) {
        ReportError("Cannot seek as no music is playing");
        return;
    }
    const auto units = static_cast<std::int64_t>(static_cast<double>(seconds) * kUnitsPerSecond);
    std::int64_t frames =
        static_cast<std::int64_t>(static_cast<double>(units) * MusicDecoder::kRate / kUnitsPerSecond);
    if (mode != 0) frames += t.graph->GetPosition();
    t.graph->SetPosition(frames);
}

void SETMUSICFILEVOLUME_0_L_L(int id, int volume) {
    MusicSlotTable& t = Table();
    const auto slot = static_cast<std::uint32_t>(id);
    if (!ValidId(slot) || !t.slots[slot]) return;
    t.slots[slot]->volume = std::clamp(volume, 0, 100);
    if (t.playing == t.slots[slot].get()) ApplyVolume(t);
}

void SETMUSICSYSTEMVOLUME_0_L(int volume) {
    MusicSlotTable& t = Table();
    t.systemVolume = std::clamp(volume, 0, 100);
    ApplyVolume(t);
}

int GETMUSICPLAYING_L_0() {
    const MusicSlotTable& t = Table();
    return t.playing ? static_cast<int>(t.playing->id) : 0;
}

float GETMUSICPOSITION_F_0() {
    const MusicSlotTable& t = Table();
    return t.playing && t.graph ? Seconds(t.graph->GetPosition()) : 0.0f;
}

float GETMUSICDURATION_F_L(int id) {
    MusicSlotTable& t = Table();
    const auto slot = static_cast<std::uint32_t>(id);
    if (t.playing) {
        if (t.playing->id != slot) {
            ReportError("Cannot get music file duration whilst another file is playing");
            return 0.0f;
        }
        return Seconds(t.graph->GetDuration());
    }
    // Nothing plays: the file is opened for its length and left stopped.
    if (!ValidId(slot) || !t.slots[slot]) return 0.0f;
    if (!LoadMusicFile(t, slot)) return 0.0f;
    return Seconds(t.graph->GetDuration());
}

int GETMUSICEXISTS_L_L(int id) {
    const auto slot = static_cast<std::uint32_t>(id);
    return ValidId(slot) && Table().slots[slot] ? 1 : 0;
}

void DELETEMUSIC_0_L(int id) {
    MusicSlotTable& t = Table();
    const auto slot = static_cast<std::uint32_t>(id);
    if (!ValidId(slot)) {
        ReportErrorF("Could not remove music file %u - ID must be between 1 and %d", slot, kMaxMusicFileId);
        return;
    }
    if (!t.slots[slot]) return;
    if (t.playing == t.slots[slot].get()) STOPMUSIC_0_0();
    t.slots[slot].reset();
}

} // namespace QEL
