// The script commands of the sound system, the sound files and the sound instances.
#include "commands/command_handlers.h"
#include "foundation/app_errors.h"
#include "foundation/memblock.h"
#include "media/sound_file.h"
#include "media/sound_instance.h"
#include "media/sound_system.h"

#include <string>

namespace QEL {

// ---- sound system ----

void SETSOUNDSYSTEMVOLUME_0_L(int volume) {
    SetSoundSystemVolume(volume);
}

float GETSOUNDMINRATE_F_0() {
    return GetSoundMinRate();
}

float GETSOUNDMAXRATE_F_0() {
    return GetSoundMaxRate();
}

// ---- sound files ----

int LOADSOUND_L_S(const char* file) {
    // A free ID is taken after the last one handed out; 0 comes back when no ID is free or the
    // load created nothing.
    return AddSoundFile(file);
}

void LOADSOUND_0_L_S(int id, const char* file) {
    AddSoundFileAt(id, file);
}

int LOADSOUNDOGG_L_S(const char* file) {
    return AddOggSoundFile(file);
}

void LOADSOUNDOGG_0_L_S(int id, const char* file) {
    AddOggSoundFileAt(id, file);
}

int CREATESOUNDFROMOGGMEMBLOCK_L_L(int memblockId) {
    // Only the memblock is checked here; the sound loader makes the ID and slot checks and reports
    // those failures itself.
    const cMemblock* block = FindMemblock(static_cast<std::uint32_t>(memblockId));
    if (!block) {
        ReportErrorF("Failed to create sound from OGG memblock %d, memblock does not exist", memblockId);
        return 0;
    }
    // Answers 0 when decoding failed, not the ID that was tried.
    return AddOggSoundFromMemory(block->data, block->size);
}

void CREATESOUNDFROMOGGMEMBLOCK_0_L_L(int id, int memblockId) {
    const cMemblock* block = FindMemblock(static_cast<std::uint32_t>(memblockId));
    if (!block) {
        ReportErrorF("Failed to create sound %d from OGG memblock %d, memblock does not exist", id,
                     memblockId);
        return;
    }
    AddOggSoundFromMemoryAt(id, block->data, block->size);
}

void SAVESOUND_0_L_S(int id, const char* file) {
    SaveSoundFile(id, file);
}

void DELETESOUND_0_L(int id) {
    // Instances of the sound are stopped before its data is freed; ID 0 clears every slot.
    DeleteSound(id);
}

int GETSOUNDEXISTS_L_L(int id) {
    // FindSoundFile answers null for an out-of-range ID without reporting, so this query never
    // raises an error.
    return FindSoundFile(id) ? 1 : 0;
}

// ---- sound instances ----

int PLAYSOUND_L_L(int id) {
    // The short forms fill in volume 100 and loop 0.
    return PlaySoundById(id, 100, 0);
}

int PLAYSOUND_L_L_L(int id, int volume) {
    return PlaySoundById(id, volume, 0);
}

int PLAYSOUND_L_L_L_L(int id, int volume, int loop) {
    return PlaySoundById(id, volume, loop);
}

// The fourth argument is accepted and ignored, so this matches the three-argument form.
int PLAYSOUND_L_L_L_L_L(int id, int volume, int loop, int) {
    return PlaySoundById(id, volume, loop);
}

void STOPSOUND_0_L(int id) {
    // This range also takes 0, while the loaders only take 1 and up. The message's temporary
    // string lives until ReportError returns, so c_str stays valid.
    if (id < 0 || id > kMaxSoundId) {
        ReportError(("Could not stop sound file " + std::to_string(id) + " - ID must be between 0 and " +
                     std::to_string(kMaxSoundId))
                        .c_str());
        return;
    }
    StopSoundInstances(id);
}

void STOPSOUNDINSTANCE_0_L(int instanceId) {
    StopSoundInstance(instanceId);
}

void SETSOUNDINSTANCEVOLUME_0_L_L(int instanceId, int volume) {
    SetSoundInstanceVolume(instanceId, volume);
}

void SETSOUNDINSTANCERATE_0_L_F(int instanceId, float rate) {
    SetSoundInstanceRate(instanceId, rate);
}

void SETSOUNDINSTANCEBALANCE_0_L_F(int instanceId, float balance) {
    SetSoundInstanceBalance(instanceId, balance);
}

int GETSOUNDINSTANCEVOLUME_L_L(int instanceId) {
    return GetSoundInstanceVolume(instanceId);
}

float GETSOUNDINSTANCERATE_F_L(int instanceId) {
    return GetSoundInstanceRate(instanceId);
}

int GETSOUNDINSTANCEPLAYING_L_L(int instanceId) {
    return GetSoundInstancePlaying(instanceId);
}

int GETSOUNDINSTANCELOOPCOUNT_L_L(int instanceId) {
    return GetSoundInstanceLoopCount(instanceId);
}

int GETSOUNDINSTANCES_L_L(int id) {
    return CountSoundInstances(id);
}

int GETSOUNDSPLAYING_L_L(int id) {
    // Both commands answer the same instance count.
    return CountSoundInstances(id);
}

} // namespace QEL
