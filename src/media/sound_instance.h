#pragma once
// Sound instances: a sound played on a voice of its own with its volume, rate, balance and loop
// count, addressed by an instance ID from 100,001. Looping is ours: the frame's upkeep queues the
// sound's buffer again whenever at most one play is left on the voice. Finished and stopped
// instances lose their voice at once; their records wait on a free list for about ten seconds.
// Main thread only.

namespace QEL {

class cSoundFile;

// Instance ID or 0 (the engine is not ready, or the voice failed: reported).
int PlaySoundById(int soundId, int volume, int loopCount);
int PlaySoundInstance(cSoundFile* sound, int volume, int loopCount);

// The sound step of the frame's input upkeep: requeues loops, retires finished instances and
// frees records that waited on the free list for more than ten seconds.
void UpdateSounds();
// All instances of a sound, or of every sound for 0.
void StopSoundInstances(int soundId);
void StopSoundInstance(int instanceId);
void SetSoundInstanceVolume(int instanceId, int volume);
void SetSoundInstanceRate(int instanceId, float rate);
void SetSoundInstanceBalance(int instanceId, float balance);
int CountSoundInstances(int soundId);
// What an instance stores; 0 (0.0) when the ID is not playing.
int GetSoundInstanceVolume(int instanceId);
float GetSoundInstanceRate(int instanceId);
float GetSoundInstanceBalance(int instanceId);
int GetSoundInstancePlaying(int instanceId);
int GetSoundInstanceLoopCount(int instanceId); // plays counted so far

// The voice volume of every playing instance again (after a system volume change).
void ApplySoundInstanceVolumes();
// Frees every record of both lists with its voice and empties the instance table.
void DestroyAllSoundInstances();

// Whole seconds for the free list's ten-second wait; tests pass a clock of their own (null
// restores the engine's).
using SoundClock = int (*)();
void SetSoundClock(SoundClock clock);
// Records waiting on the free list.
int GetFreeSoundInstanceCount();

} // namespace QEL
