/*
 * Streams Ogg Vorbis music into mixer voices: each loaded music decodes chunks into one shared
 * buffer, copies each into a three-slot ring of its own and submits it to its voice, keeping up to
 * three queued. Every music is linked into a process-wide list; a streaming thread refills them
 * all every 33 ms when more than one stream processor exists, and otherwise UpdateMusicStreamsOGG
 * refills them on its caller's thread. Loops are counted through per-slot markers: a chunk that
 * ends a pass carries a marker, and a pass counts as heard once its marked buffer has left the
 * voice's queue. Locks are taken list first, then a music's own lock, and the shown callers of
 * ReadChunk all hold the list lock, which guards the shared buffer.
 */
#include "media/music_ogg.h"

#include "core/engine_timer.h"
#include "foundation/app_errors.h"
#include "media/sound_system.h"
#include "media/stream_processors.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace QEL {

// Background refiller. Its thread starts only when GetStreamProcessorCount reports more than one
// processor; otherwise no thread runs and UpdateMusicStreamsOGG does the refilling. Destroying it
// stops and joins the thread.
class QELMusicMgrOGG : public QELThread {
public:
    QELMusicMgrOGG() {
        if (GetStreamProcessorCount() > 1) Start();
    }
    ~QELMusicMgrOGG() override {
        Stop();
        Join();
    }
    unsigned Run() override;
};

namespace {

// Process-wide state of the music streams. Its destructor ends the streaming thread before the
// list lock and the shared buffer go.
struct MusicModule {
    // Guards the list links, the shared decode buffer and decodedBytes; it is taken before any
    // music's own lock.
    CriticalSection listLock;
    QELMusicOGG* head = nullptr;
    // One chunk of decoded PCM shared by every music; PlatformAddBuffer copies it into the music's
    // own ring slot, so it can be overwritten by the next read at once.
    std::unique_ptr<unsigned char[]> decodeBuffer;
    // Byte count left by the last ReadChunk: the amount PlatformAddBuffer copies and submits.
    std::uint32_t decodedBytes = 0;
    // Set while DeleteAllMusicOGG unlinks musics itself, so their destructors skip unlinking.
    bool deletingAll = false;
    std::unique_ptr<QELMusicMgrOGG> manager;
    std::atomic<int> systemVolume{100};
    // A clock set by SetMusicClock replaces the performance clock in Now; null means the
    // performance clock.
    std::atomic<MusicClock> clock{nullptr};

    ~MusicModule() { manager.reset(); }
};

MusicModule& Module() {
    static MusicModule module;
    return module;
}

double Now() {
    const MusicClock clock = Module().clock.load();
    return clock ? clock() : ReadPerformanceClock();
}

bool ThreadRunning() {
    const MusicModule& m = Module();
    return m.manager && m.manager->IsRunning();
}

} // namespace

unsigned QELMusicMgrOGG::Run() {
    MusicModule& m = Module();
    while (!IsStopRequested()) {
        // Reports never throw off the main thread; anything else must not leave the thread.
        try {
            // The list lock is held across the whole pass, so construction, deletion, Play and
            // Seek wait until every music has been refilled.
            ScopedLock list(m.listLock);
            for (QELMusicOGG* music = m.head; music; music = music->next_) music->Refill();
        } catch (...) {}
        SleepUnlessStopped(33);
    }
    return 0;
}

// ---- construction and loading ----

QELMusicOGG::QELMusicOGG() {
    MusicModule& m = Module();
    ScopedLock list(m.listLock);
    // The shared buffer and the manager are created with the first music and kept for later ones.
    if (!m.decodeBuffer) m.decodeBuffer = std::make_unique<unsigned char[]>(kChunkBytes);
    if (!m.manager) m.manager = std::make_unique<QELMusicMgrOGG>();
    // New musics are pushed at the head of the list.
    next_ = m.head;
    if (m.head) m.head->previous_ = this;
    m.head = this;
}

QELMusicOGG::~QELMusicOGG() {
    MusicModule& m = Module();
    // Under DeleteAllMusicOGG the list lock is already held and this music is already unlinked.
    if (!m.deletingAll) {
        ScopedLock list(m.listLock);
        if (previous_)
            previous_->next_ = next_;
        else if (m.head == this)
            m.head = next_;
        if (next_) next_->previous_ = previous_;
        previous_ = next_ = nullptr;
    }
    // Stopping first flushes the voice before the decoder and memory it read from go away.
    Stop();
    ScopedLock own(lock_);
    ClearDecoder();
    memoryCopy_.reset();
    memory_ = OggMemoryStream{};
    PlatformCleanUp();
}

void QELMusicOGG::ClearDecoder() {
    if (decoder_) {
        ov_clear(decoder_.get()); // closes the file through the close callback
        decoder_.reset();
    }
    file_.Close();
}

namespace {

// What a load leaves when the opened stream turns out unusable.
int FailLoad(const char* message) {
    ReportError(message);
    return 0;
}

} // namespace

int QELMusicOGG::Load(const char* path) {
    // Loading over a loaded music resets it first: loop settings, loop count and volume return to
    // their defaults and its voice is destroyed, to be created again by FinishLoad.
    if (decoder_) Reset();
    ScopedLock own(lock_);
    std::string converted = path ? path : "";
    // The converted path is both what gets opened and the stored name.
    std::replace(converted.begin(), converted.end(), '\\', '/');
    name_.Assign(converted.c_str());
    if (!file_.OpenToRead(converted.c_str())) {
        ReportErrorF("Failed to open OGG music file: %s", converted.c_str());
        return 0;
    }
    decoder_ = std::make_unique<OggVorbis_File>();
    std::memset(decoder_.get(), 0, sizeof(OggVorbis_File));
    // On failure the file is closed here and the decoder dropped without ov_clear, since it never
    // opened.
    if (ov_open_callbacks(&file_, decoder_.get(), nullptr, 0, OggFileCallbacks()) != 0) {
        file_.Close();
        decoder_.reset();
        ReportErrorF("Failed to read OGG file: %s", converted.c_str());
        return 0;
    }
    return FinishLoad();
}

int QELMusicOGG::LoadFromMemory(const unsigned char* bytes, std::uint32_t size) {
    if (decoder_) Reset();
    ScopedLock own(lock_);
    name_.Assign("");
    // The bytes are copied, so the caller's buffer need not outlive the music; empty input still
    // gets one byte, so the stream's data pointer is not null.
    memoryCopy_ = std::make_unique<unsigned char[]>(size > 0 ? size : 1);
    if (size > 0) std::memcpy(memoryCopy_.get(), bytes, size);
    memory_ = OggMemoryStream{0, size, memoryCopy_.get()};
    decoder_ = std::make_unique<OggVorbis_File>();
    std::memset(decoder_.get(), 0, sizeof(OggVorbis_File));
    if (ov_open_callbacks(&memory_, decoder_.get(), nullptr, 0, OggMemoryCallbacks()) != 0) {
        decoder_.reset();
        memoryCopy_.reset();
        memory_.length = 0;
        return FailLoad("Failed to read OGG data");
    }
    return FinishLoad();
}

int QELMusicOGG::FinishLoad() {
    const vorbis_info* info = ov_info(decoder_.get(), -1);
    format_ = WaveFormat{};
    // Output is 16-bit PCM at the stream's channel count and rate: stereo at 44100 Hz gives
    // blockAlign 4 and 176400 bytes per second.
    format_.formatTag = 1;
    format_.channels = static_cast<std::uint16_t>(info ? info->channels : 0);
    format_.samplesPerSecond = static_cast<std::uint32_t>(info ? info->rate : 0);
    format_.bitsPerSample = 16;
    format_.blockAlign = static_cast<std::uint16_t>(format_.channels * 2);
    format_.avgBytesPerSecond = format_.blockAlign * format_.samplesPerSecond;
    totalFrames_ = static_cast<std::int32_t>(ov_pcm_total(decoder_.get(), -1));
    const float duration = format_.samplesPerSecond > 0 ? static_cast<float>(totalFrames_) /
                                                              static_cast<float>(format_.samplesPerSecond)
                                                        : 0.0f;
    duration_.store(duration);
    position_.store(0.0f);
    // Written as a negation so a NaN duration fails too; a zero rate gives duration 0 and fails,
    // so a loaded music always has a nonzero samplesPerSecond for Refill's divisions.
    if (!(duration >= 0.5f)) {
        ClearDecoder();
        memoryCopy_.reset();
        memory_.length = 0;
        return FailLoad(
            "Failed to load music file, duration must be greater than 0.5 seconds, use LoadSoundOGG instead");
    }
    // The voice is created only once the stream has passed every check.
    PlatformInit();
    return 1;
}

void QELMusicOGG::Reset() {
    Stop();
    ScopedLock own(lock_);
    memoryCopy_.reset();
    memory_.length = 0;
    memory_.data = nullptr;
    volume_ = 100;
    flags_.store(0);
    passesPlayed_.store(0);
    duration_.store(0.0f);
    totalFrames_ = 0;
    loopCount_ = 0;
    position_.store(0.0f);
    finished_.store(false);
    loopStart_ = -1.0f;
    loopEnd_ = -1.0f;
    ClearDecoder();
    PlatformReset();
}

// ---- playing ----

long QELMusicOGG::ReadChunk(std::uint32_t wanted) {
    // Loops because ov_read returns less than asked. It returns the last ov_read result: 0 when
    // the stream ended (or when wanted is 0), negative on a decode error, positive when the chunk
    // filled.
    MusicModule& m = Module();
    char* out = reinterpret_cast<char*>(m.decodeBuffer.get());
    std::uint32_t got = 0;
    long last = 0;
    while (got < wanted) {
        int bitstream = 0;
        last = ov_read(decoder_.get(), out + got, static_cast<int>(wanted - got), 0, 2, 1, &bitstream);
        if (last <= 0) break;
        got += static_cast<std::uint32_t>(last);
    }
    m.decodedBytes = got;
    return last;
}

// With a count of 1 this never holds, so passes repeat without end; with 0 or less one pass is the
// last; with 3, the third queued pass end is the last.
bool QELMusicOGG::LastPassQueued() const {
    return loopCount_ != 1 && passesQueued_ >= std::max(loopCount_, 1);
}

int QELMusicOGG::PendingPassEnds() {
    if (!voice_) return 0;
    // Walks back from nextBuffer over the slots still queued: with nextBuffer 1 and two queued, it
    // adds the markers of slots 0 and 2.
    const int queued = std::min(PlatformGetNumBuffers(), kQueuedChunks);
    int pending = 0;
    for (int k = 1; k <= queued; ++k)
        pending += voice_->markers[(voice_->nextBuffer + kQueuedChunks - k) % kQueuedChunks];
    return pending;
}

void QELMusicOGG::Play(int loopCount) {
    if (IsPlaying()) Stop();
    MusicModule& m = Module();
    // Takes the list lock because ReadChunk and PlatformAddBuffer use the shared buffer.
    ScopedLock list(m.listLock);
    ScopedLock own(lock_);
    flags_.fetch_and(~(kFlagPlaying | kFlagPaused | kFlagEndOfData));
    loopCount_ = loopCount;
    passesPlayed_.store(0);
    passesQueued_ = 0;
    if (!decoder_) return;
    // The first chunk is half size while the streaming thread runs, full size otherwise.
    const long last = ReadChunk(ThreadRunning() ? kChunkBytes / 2 : kChunkBytes);
    // A first chunk that already reaches the end marks end of data, so its buffer carries the pass
    // marker.
    if (last == 0) flags_.fetch_or(kFlagEndOfData);
    // Playing is set only when both the submit and the voice start succeed.
    if (PlatformAddBuffer() && PlatformStart()) flags_.fetch_or(kFlagPlaying);
    finished_.store(false);
    // Baseline for Refill's wall-clock advance of the position.
    lastClock_ = Now();
}

void QELMusicOGG::Pause() {
    ScopedLock own(lock_);
    if (!IsPlaying()) return;
    flags_.fetch_or(kFlagPaused);
    PlatformPause();
}

void QELMusicOGG::Resume() {
    ScopedLock own(lock_);
    if (!IsPlaying()) return;
    flags_.fetch_and(~kFlagPaused);
    PlatformResume();
}

void QELMusicOGG::Stop() {
    ScopedLock own(lock_);
    StopLocked();
}

void QELMusicOGG::StopLocked() {
    if (!IsPlaying()) return;
    flags_.fetch_and(~(kFlagPlaying | kFlagPaused | kFlagEndOfData));
    PlatformStop();
    // The decoder is rewound so the next Play starts at the beginning.
    if (decoder_) ov_time_seek_lap(decoder_.get(), 0.0);
    position_.store(0.0f);
    finished_.store(false);
}

void QELMusicOGG::Seek(float seconds, int mode) {
    MusicModule& m = Module();
    ScopedLock list(m.listLock);
    ScopedLock own(lock_);
    if (!decoder_) return;
    // Mode 1 is relative to the current position; any other mode is absolute.
    const float target = mode == 1 ? seconds + position_.load() : seconds;
    if (target == position_.load()) return;
    // A seek the decoder refuses (past the end, say) leaves it, and so the position, where it was.
    ov_time_seek_lap(decoder_.get(), target);
    position_.store(static_cast<float>(ov_time_tell(decoder_.get())));
    if (!IsPlaying()) return;
    flags_.fetch_and(~kFlagEndOfData);
    if (ReadChunk(kChunkBytes / 2) == 0) flags_.fetch_or(kFlagEndOfData);
    // Must run before PlatformStop, which clears the markers this reads.
    passesQueued_ -= PendingPassEnds(); // the dropped chunks' pass ends are never heard
    // The voice is flushed so the re-read chunk plays at once from the new position.
    PlatformStop();
    if (!PlatformAddBuffer()) {
        flags_.fetch_and(~kFlagPlaying);
        return;
    }
    // A paused music stays paused: its voice starts again with the resume.
    if (!(flags_.load() & kFlagPaused)) {
        if (PlatformStart())
            flags_.fetch_or(kFlagPlaying);
        else
            flags_.fetch_and(~kFlagPlaying);
    }
    lastClock_ = Now();
}

void QELMusicOGG::SetLoopCount(int count) {
    ScopedLock own(lock_);
    loopCount_ = count;
    passesPlayed_.store(0);
    // Pass ends still queued count as heard once played, under the new count.
    passesQueued_ = PendingPassEnds();
}

void QELMusicOGG::SetLoopTimes(float start, float end) {
    ScopedLock own(lock_);
    if (start < 0) start = -1.0f;
    if (end < 0) end = -1.0f;
    if (start > end && end >= 0) {
        ReportError(
            "Failed to set OGG loop times, end time must be greater than start time, or equal to -1 to "
            "play to the end");
        return;
    }
    loopStart_ = start;
    loopEnd_ = end;
}

void QELMusicOGG::SetVolume(int volume) {
    ScopedLock own(lock_);
    volume_ = std::clamp(volume, 0, 100);
    PlatformSetVolume();
}

void QELMusicOGG::SetSystemVolume(int volume) {
    MusicModule& m = Module();
    m.systemVolume.store(std::clamp(volume, 0, 100));
    ScopedLock list(m.listLock);
    for (QELMusicOGG* music = m.head; music; music = music->next_) {
        ScopedLock own(music->lock_);
        music->PlatformSetVolume();
    }
}

int QELMusicOGG::GetSystemVolume() {
    return Module().systemVolume.load();
}

float QELMusicOGG::GetLoopStart() {
    ScopedLock own(lock_);
    return loopStart_;
}

float QELMusicOGG::GetLoopEnd() {
    ScopedLock own(lock_);
    return loopEnd_;
}

int QELMusicOGG::GetVolume() {
    ScopedLock own(lock_);
    return volume_;
}

int QELMusicOGG::GetQueuedChunks() {
    ScopedLock own(lock_);
    return PlatformGetNumBuffers();
}

MixerVoice* QELMusicOGG::GetVoice() {
    ScopedLock own(lock_);
    return voice_ ? voice_->voice : nullptr;
}

// ---- the streaming step ----

void QELMusicOGG::Refill() {
    ScopedLock own(lock_);
    // A finished music waits for UpdateMusicStreamsOGG to stop it and is not refilled.
    if (!IsPlaying() || finished_.load()) return;
    const double now = Now();
    if (!(flags_.load() & kFlagPaused))
        position_.store(position_.load() + static_cast<float>(now - lastClock_));
    lastClock_ = now;
    // Passes heard: those queued less the pass ends still waiting in the voice. (Counting a pass
    // only when its buffer is reused would lag behind streams shorter than three chunks and
    // queue passes beyond the loop count.)
    const int heard = passesQueued_ - PendingPassEnds();
    if (heard > passesPlayed_.load()) {
        passesPlayed_.store(heard);
        // Each newly heard pass end sends the position back to the loop start, 0 when none is set.
        position_.store(std::max(loopStart_, 0.0f));
    }
    const int queued = PlatformGetNumBuffers();
    if (queued >= kQueuedChunks) return;
    // Finished only when the voice has drained, the last pass is queued and the data has ended.
    if (queued == 0 && LastPassQueued() && (flags_.load() & kFlagEndOfData)) {
        finished_.store(true);
        return;
    }
    for (int n = kQueuedChunks - queued; n > 0; --n) {
        if (flags_.load() & kFlagEndOfData) {
            // Before the last pass, reaching end of data rewinds to the loop start and keeps
            // filling.
            if (LastPassQueued()) break;
            ov_time_seek_lap(decoder_.get(), std::max(loopStart_, 0.0f));
            flags_.fetch_and(~kFlagEndOfData);
        }
        std::uint32_t size = kChunkBytes;
        bool cut = false;
        if (loopEnd_ > 0) {
            const float left = loopEnd_ - static_cast<float>(ov_time_tell(decoder_.get()));
            // Compares one full chunk's length in seconds with the time left to the loop end. With
            // 44100 Hz stereo and 0.1 s left, the chunk is cut to 44100 × 0.1 × 4 = 17640 bytes, a
            // whole number of frames.
            if (static_cast<float>(kChunkBytes) / static_cast<float>(format_.samplesPerSecond) /
                    static_cast<float>(format_.blockAlign) >
                left) {
                cut = true;
                // Past the loop end (a seek beyond it) the chunk is empty and ends the pass.
                const double bytes =
                    static_cast<double>(format_.samplesPerSecond) * left * format_.blockAlign;
                const long whole = bytes > 0 ? static_cast<long>(bytes) : 0;
                size = static_cast<std::uint32_t>(whole / format_.blockAlign * format_.blockAlign);
            }
        }
        long last = ReadChunk(size);
        // When the decoder already stands at the last frame, a tiny extra read should return 0, so
        // the pass end is marked on this chunk rather than on an empty one later.
        if (static_cast<std::int32_t>(ov_pcm_tell(decoder_.get())) >= totalFrames_ && last > 0) {
            char scratch[4];
            int bitstream = 0;
            last = ov_read(decoder_.get(), scratch, sizeof(scratch), 0, 2, 1, &bitstream);
            if (last > 0) ReportWarning("Something went wrong trying to trigger end of OGG file");
        }
        // A cut at the loop end ends the pass as well, so the next iteration rewinds.
        if (last == 0 || cut) flags_.fetch_or(kFlagEndOfData);
        if (!PlatformAddBuffer()) {
            flags_.fetch_and(~kFlagPlaying);
            return;
        }
    }
}

void RefillAllMusicOGG() {
    MusicModule& m = Module();
    ScopedLock list(m.listLock);
    for (QELMusicOGG* music = m.head; music; music = music->next_) music->Refill();
}

void UpdateMusicStreamsOGG() {
    MusicModule& m = Module();
    // Without the streaming thread the refill happens here, on the caller's thread.
    if (!ThreadRunning()) RefillAllMusicOGG();
    ScopedLock list(m.listLock);
    for (QELMusicOGG* music = m.head; music; music = music->next_) {
        // Stop takes the music's own lock while the list lock is held, in the usual order.
        if (music->finished_.load()) music->Stop();
    }
}

void DeleteAllMusicOGG() {
    MusicModule& m = Module();
    ScopedLock list(m.listLock);
    // Each destructor sees deletingAll and leaves the unlinking to this loop.
    m.deletingAll = true;
    while (m.head) {
        QELMusicOGG* old = m.head;
        m.head = old->next_;
        if (m.head) m.head->previous_ = nullptr;
        delete old;
    }
    m.deletingAll = false;
}

void ShutdownMusicStreamThread() {
    std::unique_ptr<QELMusicMgrOGG> manager;
    {
        ScopedLock list(Module().listLock);
        manager = std::move(Module().manager);
    }
    manager.reset(); // stops and joins outside the list lock, which the thread's pass takes
}

bool IsMusicStreamThreadRunning() {
    ScopedLock list(Module().listLock);
    return ThreadRunning();
}

void SetMusicSystemVolumeOGG(int volume) {
    QELMusicOGG::SetSystemVolume(volume);
}

void SetMusicClock(MusicClock clock) {
    Module().clock.store(clock);
}

double MusicClockNow() {
    return Now();
}

// ---- platform half: the mixer voice ----

void QELMusicOGG::PlatformInit() {
    VoiceMixer* mixer = GetSoundMixer();
    if (!mixer) return;
    if (!voice_) {
        voice_ = std::make_unique<MusicVoice>();
        for (auto& buffer : voice_->buffers) buffer = std::make_unique<unsigned char[]>(kChunkBytes);
    }
    voice_->mixer = mixer;
    voice_->voice = mixer->CreateVoice(format_);
    if (!voice_->voice) {
        ReportError("Failed to create music source voice");
        return;
    }
    // The system volume reaches a new voice only with its next volume change.
    voice_->voice->SetVolume(static_cast<float>(volume_) / 100.0f);
}

int QELMusicOGG::PlatformAddBuffer() {
    if (!IsSoundSystemReady() || !voice_ || !voice_->voice) return 0;
    MusicModule& m = Module();
    const int i = voice_->nextBuffer;
    // The chunk is copied into this slot because the voice reads it while queued, after the shared
    // buffer has moved on.
    std::memcpy(voice_->buffers[i].get(), m.decodeBuffer.get(), m.decodedBytes);
    voice_->markers[i] = 0;
    bool endOfStream = false;
    if (flags_.load() & kFlagEndOfData) {
        // Marks the slot as ending a pass; PendingPassEnds and Refill count these markers.
        voice_->markers[i] = 1;
        ++passesQueued_;
        // Only the last pass's final chunk tells the voice that the stream ends.
        endOfStream = LastPassQueued();
    }
    // The ring index advances before the submit, so it matches the voice's queue order.
    voice_->nextBuffer = (i + 1) % kQueuedChunks;
    if (!voice_->voice->Submit(voice_->buffers[i].get(), m.decodedBytes, endOfStream)) {
        ReportError("Failed to submit music source voice");
        return 0;
    }
    return 1;
}

int QELMusicOGG::PlatformStart() {
    if (!IsSoundSystemReady() || !voice_) return 0;
    if (!voice_->voice) {
        ReportError("Failed to start sound");
        return 0;
    }
    voice_->voice->Start();
    return 1;
}

void QELMusicOGG::PlatformPause() {
    if (IsSoundSystemReady() && voice_ && voice_->voice) voice_->voice->Stop();
}

void QELMusicOGG::PlatformResume() {
    if (IsSoundSystemReady() && voice_ && voice_->voice) voice_->voice->Start();
}

void QELMusicOGG::PlatformStop() {
    if (!IsSoundSystemReady() || !voice_ || !voice_->voice) return;
    voice_->voice->Stop();
    voice_->voice->Flush();
    // Flushed buffers never play, so their markers must not count as pending pass ends.
    std::fill(std::begin(voice_->markers), std::end(voice_->markers), 0);
}

void QELMusicOGG::PlatformReset() {
    if (!IsSoundSystemReady() || !voice_ || !voice_->voice) return;
    // A voice whose mixer has been replaced went with that mixer and is not destroyed again.
    if (GetSoundMixer() == voice_->mixer) voice_->mixer->DestroyVoice(voice_->voice);
    voice_->voice = nullptr;
    std::fill(std::begin(voice_->markers), std::end(voice_->markers), 0);
}

void QELMusicOGG::PlatformCleanUp() {
    if (!voice_) return;
    // A voice whose mixer has shut down went with it.
    if (voice_->voice && GetSoundMixer() == voice_->mixer) voice_->mixer->DestroyVoice(voice_->voice);
    voice_.reset();
}

void QELMusicOGG::PlatformSetVolume() {
    if (!IsSoundSystemReady() || !voice_ || !voice_->voice) return;
    // Music volume times the system volume, both in percent: 50 and 80 give a gain of 0.4.
    voice_->voice->SetVolume(static_cast<float>(volume_ * Module().systemVolume.load()) / 10000.0f);
}

int QELMusicOGG::PlatformGetNumBuffers() {
    // Without a ready sound system or a voice this reports an empty queue, and Refill's next
    // submit then fails and clears the playing flag.
    if (!IsSoundSystemReady() || !voice_ || !voice_->voice) return 0;
    return voice_->voice->GetQueuedBuffers();
}

} // namespace QEL
