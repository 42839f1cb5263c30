#pragma once
// The process's audio output: one device of interleaved stereo 32-bit float frames at 44,100 Hz
// that pulls every frame it plays from a render function, on the device's own thread.

namespace QEL {

inline constexpr int kAudioOutputRate = 44100;
inline constexpr int kAudioOutputChannels = 2;

// Fills frames stereo frames (left, right) at out. Runs on the device thread: it must not block,
// allocate, report or throw.
using AudioRenderFunction = void (*)(float* out, int frames, void* context);

// Opens the default device and starts pulling. When no device opens (a machine without a sound
// card) it falls back to a silent output that pulls in real time, so playback still advances.
// False when not even that starts. One output at a time.
bool OpenAudioOutput(AudioRenderFunction render, void* context);
// Stops pulling and closes the device; returns only once the render function has returned for
// the last time.
void CloseAudioOutput();
// The driver that opened ("" when closed).
const char* GetAudioOutputDriver();

} // namespace QEL
