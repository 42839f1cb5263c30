#include "platform/audio_output.h"

#include <SDL.h>

namespace QEL {
namespace {

SDL_AudioDeviceID g_device = 0;
AudioRenderFunction g_render = nullptr;
void* g_context = nullptr;

void SDLCALL Pull(void*, Uint8* stream, int length) {
    const int frames = length / static_cast<int>(sizeof(float) * kAudioOutputChannels);
    g_render(reinterpret_cast<float*>(stream), frames, g_context);
}

// Starts the audio subsystem on the driver SDL picks (SDL_AUDIODRIVER or its own order) and
// opens the default device; 0 when either fails, with the subsystem stopped again.
SDL_AudioDeviceID OpenDevice() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return 0;
    SDL_AudioSpec wanted{};
    wanted.freq = kAudioOutputRate;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = kAudioOutputChannels;
    wanted.samples = 1024;
    wanted.callback = &Pull;
    SDL_AudioSpec obtained{};
    // No changes allowed: SDL converts to whatever the hardware takes.
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (device == 0) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return device;
}

} // namespace

bool OpenAudioOutput(AudioRenderFunction render, void* context) {
    if (g_device != 0 || !render) return false;
    g_render = render;
    g_context = context;
    g_device = OpenDevice();
    if (g_device == 0) {
        // No sound card is not an error for a game: the silent driver still runs the callback in
        // real time. The override beats SDL_AUDIODRIVER for this one attempt only.
        SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
        g_device = OpenDevice();
        SDL_ResetHint(SDL_HINT_AUDIODRIVER);
    }
    if (g_device == 0) return false;
    SDL_PauseAudioDevice(g_device, 0);
    return true;
}

void CloseAudioOutput() {
    if (g_device == 0) return;
    // Closing joins the device thread, so the render function is not running afterwards.
    SDL_CloseAudioDevice(g_device);
    g_device = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    g_render = nullptr;
    g_context = nullptr;
}

const char* GetAudioOutputDriver() {
    if (g_device == 0) return "";
    const char* driver = SDL_GetCurrentAudioDriver();
    return driver ? driver : "";
}

} // namespace QEL
