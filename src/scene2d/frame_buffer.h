#pragma once
// cFrameBuffer: a colour image and/or a depth image paired with a renderer frame buffer, so that
// drawing can go into images. Every frame buffer is on one list (newest first); at most one is the
// current target. On a renderer that stores rendered images upside down, binding an image while
// the screen is the target flips the 2D projection, "qel_invert" and every camera in Y, and
// binding the screen again flips them back. Main thread.

#include "renderer/renderer.h"

#include <cstdint>

namespace QEL {

class cImage;

class cFrameBuffer {
public:
    // Refuses (with its message) images of different sizes or no image at all; such a frame buffer
    // stays empty and unlisted (IsValid false).
    cFrameBuffer(cImage* colour, bool keepColour, cImage* depth, bool keepDepth, bool ownDepth);
    cFrameBuffer(const cFrameBuffer&) = delete;
    cFrameBuffer& operator=(const cFrameBuffer&) = delete;
    // Binds the screen first when current; deletes the images it does not keep.
    ~cFrameBuffer();

    // Makes the frame buffer (null: the screen) the render target.
    static void Bind(cFrameBuffer* target);
    static cFrameBuffer* Current();
    // The first listed frame buffer of exactly these images and own-depth setting.
    static cFrameBuffer* Find(const cImage* colour, const cImage* depth, bool ownDepth);
    // Destroys every frame buffer drawing into the image.
    static void DeleteForImage(const cImage* image);
    static cFrameBuffer* ListHead();

    // Listed: the images were accepted; valid: the renderer made its frame buffer too.
    bool IsListed() const { return listed_; }
    bool IsValid() const { return listed_ && created_; }

    cImage* colourImage = nullptr;
    cImage* depthImage = nullptr;
    std::uint32_t flags = 0; // 0x2 keep colour, 0x4 keep depth, 0x8 own depth buffer
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    cFrameBuffer* next = nullptr;
    FrameBufferHandle handle = nullptr;

private:
    bool listed_ = false;
    bool created_ = false;
};

// What the render-to-image commands need of the engine: clearing the window (CLEARSCREEN).
struct RenderTargetHooks {
    void (*clearScreen)() = nullptr;
};
RenderTargetHooks& GetRenderTargetHooks();

// Installs ImageUserHooks.deleteFrameBuffersOf.
void InstallFrameBufferHooks();
// Shutdown: destroys every frame buffer (the screen is bound first).
void DeleteAllFrameBuffers();

} // namespace QEL
