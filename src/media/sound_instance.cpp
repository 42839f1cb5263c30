/*
 * Plays sounds as instances, each on its own mixer voice that reads the sound's whole PCM in
 * place. A play takes the newest record off the free list, or a new one, and queues the buffer
 * once, or twice when looping. It then starts the voice, links the record into the playing list
 * and the ID table, and raises the sound's instance count. UpdateSounds, once per frame, requeues
 * loops and retires instances whose voice ran dry. Every stop goes through Retire, which destroys
 * the voice, drops the table entry and stamps the record onto the free list, where it is deleted
 * after more than ten seconds.
 */
#include "media/sound_instance.h"

#include "core/engine_timer.h"
#include "foundation/app_errors.h"
#include "foundation/id_table.h"
#include "media/sound_file.h"
#include "media/sound_system.h"

#include <algorithm>
#include <cmath>

namespace QEL {
namespace {

constexpr unsigned kFreeRecordSeconds = 10;

struct cSoundInstance {
    std::uint32_t id = 0;
    // Clock seconds at retirement, compared against kFreeRecordSeconds by UpdateSounds.
    int freedAt = 0;
    int soundId = 0;
    int volume = 100;
    int loopCount = 0;
    float rate = 1.0f;
    float balance = 0.0f;
    // Counts plays as UpdateSounds sees them; GetSoundInstanceLoopCount reports this, not
    // loopCount.
    int loopsDone = 0;
    // The buffer queued on the voice: the sound's whole PCM, read in place.
    const unsigned char* data = nullptr;
    std::uint32_t bytes = 0;
    bool endOfStream = false;
    MixerVoice* voice = nullptr;
    // The same two links serve whichever list holds the record, so a record is in at most one list
    // at a time.
    cSoundInstance* previous = nullptr;
    cSoundInstance* next = nullptr;
};

// Doubly linked through the records; new entries at the head. The lists own the records.
struct InstanceList {
    cSoundInstance* head = nullptr;
    int count = 0;

    void PushFront(cSoundInstance* record) {
        record->previous = nullptr;
        record->next = head;
        if (head) head->previous = record;
        head = record;
        ++count;
    }
    // Works for any position: a record with no previous is the head, so the head moves to its
    // successor.
    void Unlink(cSoundInstance* record) {
        if (record->previous)
            record->previous->next = record->next;
        else
            head = record->next;
        if (record->next) record->next->previous = record->previous;
        record->previous = record->next = nullptr;
        --count;
    }
};

IdTable<cSoundInstance> g_instances(256); // exactly the playing list's records, not owned
InstanceList g_playing;
InstanceList g_free;

// Refreshes the engine timer first, then floors the elapsed time, so 12.9 seconds reads as 12.
int EngineSeconds() {
    UpdateTimer();
    return static_cast<int>(std::floor(static_cast<float>(GetElapsedSeconds())));
}

SoundClock g_clock = &EngineSeconds;

// The pointer is cleared even when no mixer exists, so a second call does nothing.
void DestroyVoiceOf(cSoundInstance* record) {
    VoiceMixer* mixer = GetSoundMixer();
    if (record->voice && mixer) mixer->DestroyVoice(record->voice);
    record->voice = nullptr;
}

// Leaves id, volume and freedAt alone; PlaySoundInstance overwrites id and volume on reuse.
void ResetRecord(cSoundInstance* record) {
    DestroyVoiceOf(record);
    record->data = nullptr;
    record->bytes = 0;
    record->endOfStream = false;
    record->soundId = 0;
    record->loopCount = 0;
    record->rate = 1.0f;
    record->balance = 0.0f;
    record->loopsDone = 0;
}

// A finished or stopped instance: no voice, off the table, at the head of the free list.
void Retire(cSoundInstance* record) {
    ResetRecord(record);
    record->freedAt = g_clock();
    // Must unlink from the playing list before PushFront, since PushFront rewrites the same
    // previous/next links.
    g_playing.Unlink(record);
    g_instances.Erase(record->id);
    g_free.PushFront(record);
}

// System volume and instance volume multiply as fractions: system 50 and instance 80 give 0.5 ×
// 0.8 = 0.4.
float VoiceVolume(int volume) {
    return (static_cast<float>(GetSoundSystemVolume()) / 100.0f) * (static_cast<float>(volume) / 100.0f);
}

// Queues the same whole buffer again; endOfStream is true only for a play with no loops.
bool Resubmit(cSoundInstance* record) {
    return record->voice->Submit(record->data, record->bytes, record->endOfStream);
}

void DeleteList(InstanceList& list) {
    // Always takes the head, so the loop ends when Unlink has emptied the list.
    while (cSoundInstance* record = list.head) {
        list.Unlink(record);
        DestroyVoiceOf(record);
        delete record;
    }
}

} // namespace

int PlaySoundById(int soundId, int volume, int loopCount) {
    // An out-of-range ID and a missing sound get different reports; both return 0.
    if (soundId < 1 || soundId > kMaxSoundId) {
        ReportError(("Could not play sound file " + std::to_string(soundId) + " - ID must be between 1 and " +
                     std::to_string(kMaxSoundId))
                        .c_str());
        return 0;
    }
    cSoundFile* sound = FindSoundFile(soundId);
    if (!sound) {
        ReportError(
            ("Could not play sound file - ID " + std::to_string(soundId) + " does not exist").c_str());
        return 0;
    }
    return PlaySoundInstance(sound, volume, loopCount);
}

int PlaySoundInstance(cSoundFile* sound, int volume, int loopCount) {
    VoiceMixer* mixer = GetSoundMixer();
    if (!mixer || !sound) return 0;
    // A volume of 150 becomes 100, and a negative loop count becomes 0, a single play.
    volume = std::clamp(volume, 0, 100);
    loopCount = std::max(loopCount, 0);

    cSoundInstance* record = g_free.head;
    if (record)
        g_free.Unlink(record);
    else
        record = new cSoundInstance();
    // The ID enters the table only after the voice has started, so a failed play leaves the table
    // untouched.
    record->id = g_instances.FindFreeId(IdTableBase::kHighestAutomaticId);
    record->soundId = static_cast<int>(sound->id);
    record->volume = volume;
    record->loopCount = loopCount;
    record->loopsDone = 0;
    record->data = sound->data.get();
    record->bytes = sound->size;
    record->endOfStream = loopCount == 0;

    const char* failure = nullptr;
    record->voice = mixer->CreateVoice(sound->format);
    if (!record->voice) {
        failure = "Failed to create instance";
    } else if (!Resubmit(record)) {
        failure = "Failed to submit source voice";
    } else {
        // Two plays queued up front, so a loop never runs dry between two frames.
        if (loopCount > 0) Resubmit(record);
        record->voice->SetVolume(VoiceVolume(volume));
        record->voice->Start();
    }
    // The record was already unlinked from the free list and its ID never inserted, so it is
    // deleted outright rather than retired.
    if (failure) {
        DestroyVoiceOf(record);
        delete record;
        ReportError(failure);
        return 0;
    }
    g_playing.PushFront(record);
    g_instances.Insert(record, record->id);
    ++sound->instanceCount;
    return static_cast<int>(record->id);
}

void UpdateSounds() {
    for (cSoundInstance* record = g_playing.head; record;) {
        cSoundInstance* following = record->next;
        if (record->voice) {
            const int queued = record->voice->GetQueuedBuffers();
            // With loopCount 1 both tests always hold, so the instance requeues until stopped.
            // With loopCount 0 neither holds, and the instance retires once the voice's queue is
            // empty.
            if (queued <= 1 && (record->loopCount == 1 || record->loopsDone + 1 < record->loopCount)) {
                ++record->loopsDone;
                if (record->loopCount == 1 || record->loopsDone + 1 < record->loopCount) Resubmit(record);
            } else if (queued == 0) {
                ++record->loopsDone;
                // The sound is looked up before Retire, because Retire resets soundId to 0.
                if (cSoundFile* sound = FindSoundFile(record->soundId)) --sound->instanceCount;
                Retire(record);
            }
        }
        record = following;
    }
    const int now = g_clock();
    for (cSoundInstance* record = g_free.head; record;) {
        cSoundInstance* following = record->next;
        // Unsigned difference: with freedAt 5, the record goes at clock 16 (11 > 10) but not at
        // 15. A clock that reads earlier than freedAt wraps to a huge value and frees the record
        // at once.
        if (static_cast<unsigned>(now - record->freedAt) > kFreeRecordSeconds) {
            g_free.Unlink(record);
            DestroyVoiceOf(record);
            delete record;
        }
        record = following;
    }
}

void StopSoundInstances(int soundId) {
    for (cSoundInstance* record = g_playing.head; record;) {
        cSoundInstance* following = record->next;
        if (soundId == 0 || record->soundId == soundId) {
            // Zeroes the count rather than decrementing it, since every instance of this sound is
            // being stopped here.
            if (cSoundFile* sound = FindSoundFile(record->soundId)) sound->instanceCount = 0;
            Retire(record);
        }
        record = following;
    }
}

void StopSoundInstance(int instanceId) {
    cSoundInstance* record = g_instances.Find(static_cast<std::uint32_t>(instanceId));
    if (!record) return;
    if (cSoundFile* sound = FindSoundFile(record->soundId)) --sound->instanceCount;
    Retire(record);
}

void SetSoundInstanceVolume(int instanceId, int volume) {
    cSoundInstance* record = g_instances.Find(static_cast<std::uint32_t>(instanceId));
    if (!record) return;
    record->volume = std::clamp(volume, 0, 100);
    if (record->voice) record->voice->SetVolume(VoiceVolume(record->volume));
}

void SetSoundInstanceRate(int instanceId, float rate) {
    cSoundInstance* record = g_instances.Find(static_cast<std::uint32_t>(instanceId));
    if (!record) return;
    // Clamped between the sound system's minimum and maximum rate before it reaches the voice.
    record->rate = std::min(GetSoundMaxRate(), std::max(GetSoundMinRate(), rate));
    if (record->voice) record->voice->SetFrequencyRatio(record->rate);
}

void SetSoundInstanceBalance(int instanceId, float balance) {
    cSoundInstance* record = g_instances.Find(static_cast<std::uint32_t>(instanceId));
    if (!record) return;
    // The balance is stored even when the voice is missing or has more than two channels; in those
    // cases the matrix stays as it was.
    const float x = std::min(1.0f, std::max(-1.0f, balance));
    record->balance = x;
    if (!record->voice) return;
    // Built for the voice's own channel count, destination by destination.
    const int channels = record->voice->GetFormat().channels;
    if (channels == 1) {
        // Mono to two outputs: x = -0.5 gives {1, 0.5}, x = 0.5 gives {0.5, 1}.
        const float levels[2] = {x < 0 ? 1.0f : 1.0f - x, x > 0 ? 1.0f : 1.0f + x};
        record->voice->SetOutputMatrix(1, levels);
    } else if (channels == 2) {
        // Stereo: x = 0.5 gives {0.5, 0, 0.5, 1}, x = -0.5 gives {1, 0.5, 0, 0.5}.
        const float levels[4] = {x < 0 ? 1.0f : 1.0f - x, x > 0 ? 0.0f : -x, std::max(0.0f, x),
                                 x > 0 ? 1.0f : 1.0f + x};
        record->voice->SetOutputMatrix(2, levels);
    }
}

int CountSoundInstances(int soundId) {
    if (soundId < 1 || soundId > kMaxSoundId) {
        ReportError(("Could not count sound instances " + std::to_string(soundId) +
                     " - ID must be between 1 and " + std::to_string(kMaxSoundId))
                        .c_str());
        return 0;
    }
    const cSoundFile* sound = FindSoundFile(soundId);
    // Reads the count kept on the sound, not the playing list.
    return sound ? sound->instanceCount : 0;
}

void ApplySoundInstanceVolumes() {
    for (cSoundInstance* record = g_playing.head; record; record = record->next)
        if (record->voice) record->voice->SetVolume(VoiceVolume(record->volume));
}

void DestroyAllSoundInstances() {
    // The table is emptied first, because it does not own the records that DeleteList then
    // deletes.
    g_instances.Clear();
    DeleteList(g_playing);
    DeleteList(g_free);
}

void SetSoundClock(SoundClock clock) {
    g_clock = clock ? clock : &EngineSeconds;
}

int GetFreeSoundInstanceCount() {
    return g_free.count;
}

// ---- queries the commands read ----

int GetSoundInstanceVolume(int instanceId) {
    const cSoundInstance* record = g_instances.Find(static_cast<std::uint32_t>(instanceId));
    return record ? record->volume : 0;
}

float GetSoundInstanceRate(int instanceId) {
    const cSoundInstance* record = g_instances.Find(static_cast<std::uint32_t>(instanceId));
    return record ? record->rate : 0.0f;
}

float GetSoundInstanceBalance(int instanceId) {
    const cSoundInstance* record = g_instances.Find(static_cast<std::uint32_t>(instanceId));
    return record ? record->balance : 0.0f;
}

int GetSoundInstancePlaying(int instanceId) {
    return g_instances.Find(static_cast<std::uint32_t>(instanceId)) ? 1 : 0;
}

int GetSoundInstanceLoopCount(int instanceId) {
    const cSoundInstance* record = g_instances.Find(static_cast<std::uint32_t>(instanceId));
    return record ? record->loopsDone : 0;
}

} // namespace QEL
