// libFuzzer target: the command sequences of command_generator.h on an engine that draws, with
// OpenGL 2 on the X display (Xvfb in the smoke run) in a small window (render mode 2). Between
// the calls the input steps frames (SYNC, or UPDATE/RENDER/SWAP and their parts), so sprites
// animate, particles, texts and skeletons update and 3D objects draw; images have textures and
// can be read back. The pick leans toward sprite animation, image, text, 3D object, particle and
// 2D skeleton commands, and sprites load the sheet, are cut into its cells, animate and are cloned.
// The rules of command_sequences.cpp hold: no command may crash, hang, end the program or leak
// (stretches in error mode 2 go on after a report, as a debugged run does), and each input ends
// with the master reset.
#include "command_generator.h"

#include "commands/command_handlers.h"
#include "core/main_window.h"
#include "engine/engine_startup.h"
#include "platform/events.h"
#include "platform/window.h"
#include "renderer/renderer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 120;

// What the window system sends (exposure, focus, size) reaches the engine as in the message loop;
// a quit request has nothing to end here.
void PumpWindowEvents() {
    QEL::WindowEvent event;
    while (QEL::PollWindowEvent(event))
        if (event.type != QEL::WindowEventType::Quit) QEL::MainWindowProc(event);
}

} // namespace

// SDL's video and input methods open a D-Bus connection that libdbus keeps for the process.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    QELFuzz::PrepareEngineProcess("qel-fuzz-rendered");
    const std::string home = QELFuzz::FuzzHome().string();
    // Mesa finds the real home through the password file, not HOME: its shader cache goes to this
    // process's home unless the caller names one.
    std::error_code ignored;
    std::filesystem::create_directories(home + "/cache/mesa", ignored);
    setenv("MESA_SHADER_CACHE_DIR", (home + "/cache/mesa").c_str(), 0);
    // llvmpipe draws on the calling thread: one processor, like the engine's workers.
    setenv("LP_NUM_THREADS", "0", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    if (!QEL::OpenWindowSystem()) {
        std::fprintf(stderr, "no X display (run under xvfb-run): %s\n", QEL::WindowSystemError().c_str());
        std::exit(1);
    }
    QEL::OpenEventQueue();
    QEL::NativeWindow* window = QEL::CreateMainWindow(kWidth, kHeight, "", -1, -1, false);
    if (!window) {
        std::fprintf(stderr, "no window on the X display\n");
        std::exit(1);
    }
    QEL::StartEngine(window, 2, 0);
    if (!QEL::ActiveRenderer()) {
        std::fprintf(stderr, "OpenGL 2 did not start: \"%s\"\n", QEL::GetLastErrorText().c_str());
        std::exit(1);
    }
    // The device is taken as one whose images are at most 4096 pixels a side: llvmpipe's 16384 make
    // one image 1 GB, twice over with its texture, past the fuzzer's memory limit.
    QEL::ActiveRenderer()->maxImageSize = std::min(QEL::ActiveRenderer()->maxImageSize, 4096);
    QEL::ResetEngineDefaults();
    PumpWindowEvents();
    // The end of a run shuts the engine down as the player's does: what outlives the master reset
    // (the sky box and its shaders, the renderer) goes before the static objects it reaches.
    std::atexit([] {
        QEL::EngineCleanUp();
        QEL::ClearMainWindowHandle();
        QEL::DestroyMainWindow();
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QELFuzz::GeneratorOptions options;
    options.renderMode = 2;
    options.stepFrames = true;
    options.focus = true;
    options.matchIds = true;
    options.mediaFiles = true;
    options.errorStretches = true;
    QELFuzz::RunGeneratedProgram(data, size, options, PumpWindowEvents);
    // Every input starts in the same window, whatever size or form the last one left it in.
    QEL::SETWINDOWSIZE_0_L_L_L(kWidth, kHeight, 0);
    PumpWindowEvents();
    return 0;
}
