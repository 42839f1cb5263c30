#pragma once
// Streamed OGG music: each QELMusicOGG keeps its Vorbis decoder open and feeds one mixer voice with
// chunks of at most 64 KB of 16-bit PCM, three deep. One streaming pass over every music keeps the
// voices supplied: the QELMusicMgrOGG thread runs it every 33 ms on a machine with more than one
// processor, else the frame's UpdateMusicStreams runs it. Either way the end of a music is
// handled on the main thread (UpdateMusicStreams stops the finished ones).
//
// Locks: the list lock (the music list, the shared decode buffer) is always taken before a
// music's own lock, never while one is held. The fields the commands read without a lock
// (duration, position, passes played, the playing flag) are atomics.

#include "foundation/file.h"
#include "foundation/qel_thread.h"
#include "foundation/utf8_string.h"
#include "media/ogg_callbacks.h"
#include "media/voice_mixer.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace QEL {

class QELMusicMgrOGG;

class QELMusicOGG {
public:
    static constexpr std::uint32_t kChunkBytes = 65536;
    static constexpr int kQueuedChunks = 3;
    static constexpr std::uint32_t kFlagPlaying = 2;
    static constexpr std::uint32_t kFlagPaused = 4;
    static constexpr std::uint32_t kFlagEndOfData = 8;

    // Links the music at the head of the music list (making the shared buffer and the manager on
    // first use).
    QELMusicOGG();
    // Unlinks, stops and frees everything.
    ~QELMusicOGG();
    QELMusicOGG(const QELMusicOGG&) = delete;
    QELMusicOGG& operator=(const QELMusicOGG&) = delete;

    // 1 loaded, 0 failed (reported).
    int Load(const char* path);
    int LoadFromMemory(const unsigned char* bytes, std::uint32_t size);
    void Reset();

    void Play(int loopCount);
    void Pause();
    void Resume();
    void Stop();
    // Mode 1 moves from the position, any other mode is absolute.
    void Seek(float seconds, int mode);
    void SetLoopCount(int count);
    void SetLoopTimes(float start, float end);
    void SetVolume(int volume);
    static void SetSystemVolume(int volume);
    static int GetSystemVolume();

    // One streaming step; the caller holds the list lock.
    void Refill();

    // Read without the music's lock.
    float GetDuration() const { return duration_.load(); }
    float GetPosition() const { return position_.load(); }
    int GetPassesPlayed() const { return passesPlayed_.load(); }
    bool IsPlaying() const { return (flags_.load() & kFlagPlaying) != 0; }

    // Under the music's lock (for tests and the debugger's view).
    std::uint32_t GetFlags() const { return flags_.load(); }
    bool IsFinished() const { return finished_.load(); }
    float GetLoopStart();
    float GetLoopEnd();
    int GetVolume();
    int GetQueuedChunks();
    // The music's voice, or null (no voice was made); tests read its clock.
    MixerVoice* GetVoice();
    const Utf8String& GetName() const { return name_; }

private:
    friend class QELMusicMgrOGG;
    friend void RefillAllMusicOGG();
    friend void UpdateMusicStreamsOGG();
    friend void DeleteAllMusicOGG();
    friend void SetMusicSystemVolumeOGG(int volume);

    // Decodes up to wanted bytes into the shared buffer; returns the last read's result.
    long ReadChunk(std::uint32_t wanted);
    // The load's common end: format, length, the duration test and the voice.
    int FinishLoad();
    void StopLocked();
    void ClearDecoder();
    // Whether every pass the loop count asks for has been queued (never for loop count 1).
    bool LastPassQueued() const;
    // Pass-ending chunks still queued on the voice.
    int PendingPassEnds();

    // Platform half: the voice and its three chunk buffers.
    void PlatformInit();
    int PlatformAddBuffer();
    int PlatformStart();
    void PlatformPause();
    void PlatformResume();
    void PlatformStop();
    void PlatformReset();
    void PlatformCleanUp();
    void PlatformSetVolume();
    int PlatformGetNumBuffers();

    struct MusicVoice {
        VoiceMixer* mixer = nullptr; // the mixer the voice came from
        MixerVoice* voice = nullptr;
        std::unique_ptr<unsigned char[]> buffers[kQueuedChunks];
        int markers[kQueuedChunks] = {};
        int nextBuffer = 0;
    };

    int volume_ = 100;
    QELMusicOGG* previous_ = nullptr;
    QELMusicOGG* next_ = nullptr;
    std::atomic<std::uint32_t> flags_{0};
    std::atomic<int> passesPlayed_{0};
    int loopCount_ = 0;
    int passesQueued_ = 0; // pass-ending chunks submitted since the play or loop-count change
    CriticalSection lock_;
    std::unique_ptr<OggVorbis_File> decoder_;
    cFile file_;
    Utf8String name_;
    OggMemoryStream memory_;
    std::unique_ptr<unsigned char[]> memoryCopy_;
    WaveFormat format_;
    std::atomic<float> duration_{0.0f};
    std::int32_t totalFrames_ = 0;
    std::atomic<float> position_{0.0f};
    double lastClock_ = 0.0;
    std::unique_ptr<MusicVoice> voice_;
    float loopStart_ = -1.0f;
    float loopEnd_ = -1.0f;
    std::atomic<bool> finished_{false};
};

// Takes the list lock and runs one streaming step of every music.
void RefillAllMusicOGG();
// The frame's upkeep (SWAP, before the present): stops the musics that have finished; without
// the streaming thread it runs the streaming pass first.
void UpdateMusicStreamsOGG();
// Destroys every music (exit, before the sound system shuts down).
void DeleteAllMusicOGG();
// Master reset: destroys every music of the music ID table and empties it (automatic IDs start
// again at 100,001); the manager, the shared buffer and the system volume stay.
void ResetMusicOGG();
// The music of an ID in the music ID table, or null.
QELMusicOGG* FindMusicOGG(std::uint32_t id);
// Stops and joins the streaming thread and drops the manager; the next music makes a new one
// (which decides again whether to run a thread). Exit, after DeleteAllMusicOGG.
void ShutdownMusicStreamThread();
// Whether the manager's thread runs.
bool IsMusicStreamThreadRunning();
void SetMusicSystemVolumeOGG(int volume);

// The clock of the position (and of the file music player's without a voice): seconds, absolute.
// Tests pass their own (null restores the engine's).
using MusicClock = double (*)();
void SetMusicClock(MusicClock clock);
// The clock's time now. Any thread.
double MusicClockNow();

} // namespace QEL
