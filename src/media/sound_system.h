#pragma once
// The sound system: the voice mixer on the audio output, started once with the engine, and the
// sound-wide settings the sound instances read (system volume, rate range). A start that fails
// is a warning, never a script error: the system is then not ready and every playing operation
// quietly does nothing, while sounds still load and save.

#include "media/voice_mixer.h"

namespace QEL {

// How the next InitSoundSystem brings the output up. Device: the audio output (its silent
// fallback included). Manual: the mixer without a device; tests call Render themselves.
// Fail: the start fails as if no mastering voice could be made. Set before start-up.
enum class AudioOutputMode { Device, Manual, Fail };
void SetAudioOutputMode(AudioOutputMode mode);

// Empties the sound table and the instance lists, then InitSoundSystem. Engine start-up.
void InitSoundManager();
// Starts the mixer and its output; does nothing once a start was tried.
void InitSoundSystem();
// Frees every instance record with its voice, closes the output and frees the mixer; the next
// InitSoundSystem may start again.
void ShutdownSoundSystem();

// 0: no start tried; 2: started or tried (one family stands for both of the original two).
int GetSoundSystemKind();
bool IsSoundSystemReady();
// The mixer while the system is ready, else null.
VoiceMixer* GetSoundMixer();

// Clamped to 0..100; re-applies the voice volume of every playing instance.
void SetSoundSystemVolume(int volume);
int GetSoundSystemVolume();
// 1/1024 and 1024 after a successful start, 1.0 otherwise.
float GetSoundMinRate();
float GetSoundMaxRate();

} // namespace QEL
