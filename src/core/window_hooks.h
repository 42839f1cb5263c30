#pragma once
// The calls the main window, the message loop and the window commands make into parts of the
// engine that sit above the core (player app, renderer, media) or beside it (display mapping,
// frame timing, input). The program's entry fills the table once before the loop starts; an empty
// entry is skipped, which is also what happens when the part is absent (no renderer in a run
// without window, no media playing).

#include <cstdint>

namespace QEL {

struct WindowHooks {
    // Player app: one per-frame step, and the answer to a close request (RequestQuit when empty).
    void (*appLoop)() = nullptr;
    void (*appQuit)() = nullptr;

    // Active renderer; each is called only when hasRenderer answers true.
    bool (*hasRenderer)() = nullptr;
    void (*forcePresent)() = nullptr;
    void (*setVSync)(int interval) = nullptr;

    // Frame timing: whether the script asked for vertical sync, and the frame limiter mode.
    bool (*vsyncRequested)() = nullptr;
    void (*setFrameLimiterMode)(int mode) = nullptr;

    // Display mapping: the client size changed (0, 0: read it from the window), and the device size.
    void (*updateDeviceSize)(int width, int height) = nullptr;
    int (*getDeviceWidth)() = nullptr;
    int (*getDeviceHeight)() = nullptr;

    // Media: the camera's image-capture screen, and the events of the music and video players.
    int (*isCapturingImage)() = nullptr;
    void (*handleMusicPlayerEvents)(intptr_t param) = nullptr;
    void (*handleVideoEvents)() = nullptr;
    // While the capture screen is open: drawing it (the idle step), a left press at a window
    // pixel, and closing it for a close request.
    void (*drawCaptureScreen)() = nullptr;
    void (*captureScreenClick)(int x, int y) = nullptr;
    void (*closeCaptureScreen)() = nullptr;

    // Keyboard (virtual-key codes), characters, mouse 0, touch, activation.
    void (*translateKeyDown)(uint32_t virtualKey) = nullptr;
    void (*translateKeyUp)(uint32_t virtualKey) = nullptr;
    void (*onKeyDown)(uint32_t code) = nullptr;
    void (*onKeyUp)(uint32_t code) = nullptr;
    void (*onCharacter)(uint32_t codePoint) = nullptr;
    void (*onMouseMove)(int mouse, int x, int y) = nullptr;
    void (*onMouseLeftButton)(int mouse, int down) = nullptr;
    void (*onMouseRightButton)(int mouse, int down) = nullptr;
    void (*onMouseMiddleButton)(int mouse, int down) = nullptr;
    void (*onMouseExtraButtonA)(int mouse, int down) = nullptr;
    void (*onMouseExtraButtonB)(int mouse, int down) = nullptr;
    void (*onMouseWheel)(int mouse, float delta) = nullptr;
    void (*onTouchPressed)(uint32_t id, int x, int y) = nullptr;
    void (*onTouchMoved)(uint32_t id, int x, int y) = nullptr;
    void (*onTouchReleased)(uint32_t id, int x, int y) = nullptr;
    void (*onAppResumed)() = nullptr;
    void (*onAppPaused)() = nullptr;
};

// The one table of the process.
WindowHooks& GetWindowHooks();

// Application messages that worker threads post to the main thread (PostAppEvent's kind).
constexpr int kAppMessageMusicPlayer = 1; // param: the music player's event value
constexpr int kAppMessageVideo = 2;

} // namespace QEL
