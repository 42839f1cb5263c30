/*
 * Keeps the process-wide sound state in file-scope variables: the output mode chosen before
 * start-up, the start kind, the mixer (owned here and non-null only after a successful start),
 * whether a device output was opened, the system volume and the playback rate range.
 * InitSoundSystem does its work at most once until ShutdownSoundSystem sets the kind back to 0.
 * Shutdown destroys the sound instances before it closes the output and frees the mixer.
 */
#include "media/sound_system.h"

#include "foundation/app_errors.h"
#include "media/sound_file.h"
#include "media/sound_instance.h"
#include "platform/audio_output.h"

#include <algorithm>
#include <memory>

namespace QEL {
namespace {

AudioOutputMode g_mode = AudioOutputMode::Device;
int g_kind = 0;
std::unique_ptr<VoiceMixer> g_mixer; // set only while ready
bool g_outputOpen = false;
int g_volume = 100;
float g_minRate = 1.0f;
float g_maxRate = 1.0f;

} // namespace

void SetAudioOutputMode(AudioOutputMode mode) {
    g_mode = mode;
}

void InitSoundManager() {
    DeleteSound(0);
    DestroyAllSoundInstances();
    InitSoundSystem();
}

void InitSoundSystem() {
    if (g_kind != 0) return;
    // The kind is set before the attempt, so a failed start is not retried by later calls.
    g_kind = 2;
    auto mixer = std::make_unique<VoiceMixer>();
    // Manual counts as started without opening a device; Fail leaves started false and takes the
    // warning path.
    bool started = g_mode == AudioOutputMode::Manual;
    if (g_mode == AudioOutputMode::Device)
        started = g_outputOpen = OpenAudioOutput(&VoiceMixer::RenderTo, mixer.get());
    if (!started) {
        ReportWarning("Failed to create XAudio2 Mastering Voice");
        return;
    }
    g_mixer = std::move(mixer);
    // The rate range widens only on success; a failed start keeps both limits at 1.0.
    g_minRate = 1.0f / 1024.0f;
    g_maxRate = 1024.0f;
}

void ShutdownSoundSystem() {
    DestroyAllSoundInstances();
    if (g_outputOpen) CloseAudioOutput();
    g_outputOpen = false;
    g_mixer.reset();
    g_kind = 0;
    g_minRate = 1.0f;
    g_maxRate = 1.0f;
}

int GetSoundSystemKind() {
    return g_kind;
}

bool IsSoundSystemReady() {
    return g_mixer != nullptr;
}

VoiceMixer* GetSoundMixer() {
    return g_mixer.get();
}

void SetSoundSystemVolume(int volume) {
    g_volume = std::clamp(volume, 0, 100);
    ApplySoundInstanceVolumes();
}

int GetSoundSystemVolume() {
    return g_volume;
}

float GetSoundMinRate() {
    return g_minRate;
}

float GetSoundMaxRate() {
    return g_maxRate;
}

} // namespace QEL
