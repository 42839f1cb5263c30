#include "platform/audio_output.h"

#include <SDL.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace QEL {
namespace {

constexpr int kPeriodFrames = 1024;

SDL_AudioDeviceID g_device = 0;
AudioRenderFunction g_render = nullptr;
void* g_context = nullptr;
// Set once a driver started but opened no device. That subsystem, and with it the driver choice,
// is kept up for the rest of the process instead of being stopped: stopping ALSA's waits for its
// hot-plug thread, which polls every tenth of a second, and that wait would land on start-up and
// on exit of every program run on a machine without a sound card. Later opens retry its device.
bool g_idleSubsystem = false;

// The silent output: pulls a period of frames in real time on its own thread and drops them.
struct SilentOutput {
    std::thread thread;
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
};
SilentOutput* g_silent = nullptr;

void SDLCALL Pull(void*, Uint8* stream, int length) {
    const int frames = length / static_cast<int>(sizeof(float) * kAudioOutputChannels);
    g_render(reinterpret_cast<float*>(stream), frames, g_context);
}

void RunSilentOutput(SilentOutput* output) {
    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(static_cast<double>(kPeriodFrames) / kAudioOutputRate));
    std::vector<float> buffer(static_cast<size_t>(kPeriodFrames) * kAudioOutputChannels);
    auto next = Clock::now();
    std::unique_lock<std::mutex> lock(output->mutex);
    while (!output->stop) {
        lock.unlock();
        g_render(buffer.data(), kPeriodFrames, g_context);
        lock.lock();
        next += period;
        // A thread held up for long resumes from now rather than catching up in a burst.
        if (Clock::now() - next > 4 * period) next = Clock::now();
        output->wake.wait_until(lock, next, [output] { return output->stop; });
    }
}

// Starts the audio subsystem on the driver SDL picks (SDL_AUDIODRIVER or its own order) and
// opens the default device; 0 when either fails.
SDL_AudioDeviceID OpenDevice() {
    if (!g_idleSubsystem && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return 0;
    SDL_AudioSpec wanted{};
    wanted.freq = kAudioOutputRate;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = kAudioOutputChannels;
    wanted.samples = kPeriodFrames;
    wanted.callback = &Pull;
    SDL_AudioSpec obtained{};
    // No changes allowed: SDL converts to whatever the hardware takes.
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    // A kept subsystem that now serves a device is stopped with it.
    g_idleSubsystem = device == 0;
    return device;
}

} // namespace

bool OpenAudioOutput(AudioRenderFunction render, void* context) {
    if (g_device != 0 || g_silent || !render) return false;
    g_render = render;
    g_context = context;
    g_device = OpenDevice();
    if (g_device != 0) {
        SDL_PauseAudioDevice(g_device, 0);
        return true;
    }
    // No sound card is not an error for a game: the silent output still pulls in real time.
    auto* silent = new SilentOutput;
    try {
        silent->thread = std::thread(RunSilentOutput, silent);
    } catch (const std::system_error&) {
        delete silent;
        g_render = nullptr;
        g_context = nullptr;
        return false;
    }
    g_silent = silent;
    return true;
}

void CloseAudioOutput() {
    if (g_silent) {
        {
            std::lock_guard<std::mutex> lock(g_silent->mutex);
            g_silent->stop = true;
        }
        g_silent->wake.notify_all();
        g_silent->thread.join();
        delete g_silent;
        g_silent = nullptr;
    } else if (g_device != 0) {
        // Closing joins the device thread, so the render function is not running afterwards.
        SDL_CloseAudioDevice(g_device);
        g_device = 0;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    } else {
        return;
    }
    g_render = nullptr;
    g_context = nullptr;
}

const char* GetAudioOutputDriver() {
    if (g_silent) return "silent";
    if (g_device == 0) return "";
    const char* driver = SDL_GetCurrentAudioDriver();
    return driver ? driver : "";
}

} // namespace QEL
