// Frame buffers and the render-to-image commands: SETRENDERTOIMAGE, SETRENDERTOSCREEN,
// CREATERENDERIMAGE's targets and GETIMAGE's screen grab.
#include "scene2d/frame_buffer.h"

#include "commands/command_handlers.h"
#include "core/display_mapping.h"
#include "core/frame_timing.h"
#include "foundation/app_errors.h"
#include "foundation/id_table.h"
#include "renderer/shader.h"
#include "scene2d/draw_batch.h"
#include "scene2d/image.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

namespace QEL {

namespace {

// Head of the singly linked list of every accepted frame buffer, newest first. The constructor
// pushes onto it, and Unlink and the destructor take buffers off.
cFrameBuffer* g_head = nullptr;
// The bound target, or null while the screen is the target. Bind compares against it to decide
// whether the Y flip is entered, left or kept.
cFrameBuffer* g_current = nullptr;
RenderTargetHooks g_targetHooks;

// Flag bits: a kept image is left alone by the destructor. kOwnDepth asks the renderer for its own
// depth buffer and is part of the match Find makes.
constexpr std::uint32_t kKeepColour = 0x2;
constexpr std::uint32_t kKeepDepth = 0x4;
constexpr std::uint32_t kOwnDepth = 0x8;

// The flip that leaves or enters an image target on a renderer storing images upside down.
void FlipForTarget(bool toImage) {
    // Runs only on a switch between screen and image. "invert" becomes 1 when entering an image on
    // a top-left-origin renderer or leaving one on a bottom-left renderer, and -1 in the other two
    // cases.
    Renderer* renderer = ActiveRenderer();
    if (!renderer || !renderer->flippedRenderTargets) return;
    FlipProjection2DY();
    const bool topLeft = renderer->topLeftOrigin != 0;
    ShaderGlobals().invert.SetFloat(toImage == topLeft ? 1.0f : -1.0f);
    if (GetDisplayHooks().setCameraRenderTargetFlip)
        GetDisplayHooks().setCameraRenderTargetFlip(toImage ? 1 : 0);
}

void Unlink(cFrameBuffer* buffer) {
    // Walks the links themselves, so the head and an inner buffer are removed the same way.
    // Clearing next keeps a removed buffer from pointing into the list.
    for (cFrameBuffer** link = &g_head; *link; link = &(*link)->next) {
        if (*link == buffer) {
            *link = buffer->next;
            buffer->next = nullptr;
            return;
        }
    }
}

} // namespace

RenderTargetHooks& GetRenderTargetHooks() {
    return g_targetHooks;
}

// The sizes compared are the root textures' sizes, so two sub-images match when their roots'
// textures match.
cFrameBuffer::cFrameBuffer(cImage* colour, bool keepColour, cImage* depth, bool keepDepth, bool ownDepth) {
    if (colour && depth &&
        (colour->GetTextureWidth() != depth->GetTextureWidth() ||
         colour->GetTextureHeight() != depth->GetTextureHeight())) {
        ReportError("Failed to create frame buffer, color and depth images must be the same size");
        return;
    }
    if (!colour && !depth) {
        ReportError("Failed to create frame buffer, either color or depth image must be specified");
        return;
    }
    colourImage = colour;
    depthImage = depth;
    // The target size comes from the colour image when there is one, else from the depth image.
    const cImage* sized = colour ? colour : depth;
    width = sized->GetTextureWidth();
    height = sized->GetTextureHeight();
    if (colour && keepColour) flags |= kKeepColour;
    if (depth && keepDepth) flags |= kKeepDepth;
    if (ownDepth) flags |= kOwnDepth;
    // Without a renderer the buffer is still listed but created_ stays false, so IsValid is false.
    // created_ is true only when CreateFrameBuffer returns 0.
    if (Renderer* renderer = ActiveRenderer()) {
        try {
            created_ = renderer->CreateFrameBuffer(colour ? colour->GetTexture() : nullptr,
                                                   depth ? depth->GetTexture() : nullptr, ownDepth ? 1 : 0,
                                                   &handle) == 0;
        } catch (...) {
            // An incomplete target is reported, and in the throwing error mode the report leaves
            // this constructor: the renderer's half, still bound, goes as the destructor would.
            if (handle) renderer->DeleteFrameBuffer(handle);
            throw;
        }
    }
    // Reached only after both refusals pass. Those early returns leave listed_ false, so the
    // destructor skips Unlink.
    next = g_head;
    g_head = this;
    listed_ = true;
}

cFrameBuffer::~cFrameBuffer() {
    // Rebinds the screen first, so the flips are undone and the handle is no longer bound when the
    // renderer deletes it.
    if (g_current == this) Bind(nullptr);
    // Unlinked before the images go: deleting an image runs DeleteForImage through the image hook,
    // and that must not find this buffer again.
    if (listed_) Unlink(this);
    if (Renderer* renderer = ActiveRenderer(); renderer && handle) renderer->DeleteFrameBuffer(handle);
    // SETRENDERTOIMAGE passes keep for both images, so the script's images outlive the frame
    // buffers made for them.
    if (!(flags & kKeepColour)) delete colourImage;
    if (!(flags & kKeepDepth)) delete depthImage;
}

// The flip changes only when crossing between screen and image. Going from one image straight to
// another keeps the flipped state. The display mapping then records the target's size, or 0 for
// the screen.
void cFrameBuffer::Bind(cFrameBuffer* target) {
    if (target && !g_current) {
        FlipForTarget(true);
    } else if (!target && g_current) {
        FlipForTarget(false);
    }
    g_current = target;
    DisplayMapping& d = GetDisplayMapping();
    d.renderImageSet = target != nullptr;
    d.renderImageWidth = target ? static_cast<std::int32_t>(target->width) : 0;
    d.renderImageHeight = target ? static_cast<std::int32_t>(target->height) : 0;
    if (Renderer* renderer = ActiveRenderer())
        renderer->BindFrameBuffer(nullptr, target ? target->handle : nullptr);
}

cFrameBuffer* cFrameBuffer::Current() {
    return g_current;
}

cFrameBuffer* cFrameBuffer::ListHead() {
    return g_head;
}

// Images are matched by pointer. The own-depth bit is compared as a boolean against ownDepth.
cFrameBuffer* cFrameBuffer::Find(const cImage* colour, const cImage* depth, bool ownDepth) {
    for (cFrameBuffer* buffer = g_head; buffer; buffer = buffer->next) {
        if (buffer->colourImage == colour && buffer->depthImage == depth &&
            ((buffer->flags & kOwnDepth) != 0) == ownDepth) {
            return buffer;
        }
    }
    return nullptr;
}

void cFrameBuffer::DeleteForImage(const cImage* image) {
    if (!image) return;
    for (cFrameBuffer* buffer = g_head; buffer;) {
        // The next buffer is taken before the delete, because the destructor unlinks the buffer
        // and clears its next.
        cFrameBuffer* following = buffer->next;
        if (buffer->colourImage == image || buffer->depthImage == image) delete buffer;
        buffer = following;
    }
}

void InstallFrameBufferHooks() {
    GetImageUserHooks().deleteFrameBuffersOf = [](cImage* image) { cFrameBuffer::DeleteForImage(image); };
}

// Each delete unlinks the head, so the loop advances. The current target rebinds the screen in its
// own destructor.
void DeleteAllFrameBuffers() {
    while (g_head) delete g_head;
}

// ---- commands -----------------------------------------------------------------------------------

void SETRENDERTOIMAGE_0_L_L(int colourId, int depthId) {
    // colourId 0 means no colour image. A positive depthId names a depth image, a negative one
    // asks for the buffer's own depth (ownDepth at 480), and 0 means none.
    Renderer* renderer = ActiveRenderer();
    if (!renderer) {
        ReportError("Cannot render to image without a renderer");
        return;
    }
    cImage* colour = nullptr;
    if (colourId != 0) {
        colour = ImageTable().Find(static_cast<std::uint32_t>(colourId));
        if (!colour) {
            ReportError(
                ("Failed to render to color image " + std::to_string(colourId) + " - image does not exist ")
                    .c_str());
            return;
        }
    }
    cImage* depth = nullptr;
    if (depthId > 0) {
        depth = ImageTable().Find(static_cast<std::uint32_t>(depthId));
        if (!depth) {
            ReportError(
                ("Failed to render to depth image " + std::to_string(depthId) + " - image does not exist ")
                    .c_str());
            return;
        }
    }
    // For example, colourId 0 with depthId -1 lands here: an own depth buffer alone is refused.
    if (!colour && !depth) {
        ReportError("Failed to set render to image, at least one image must be greater than 0");
        return;
    }
    const bool ownDepth = depthId < 0;
    // An existing frame buffer for the same images is reused, so repeated calls do not make new
    // renderer frame buffers.
    cFrameBuffer* target = cFrameBuffer::Find(colour, depth, ownDepth);
    if (!target) {
        auto made = std::make_unique<cFrameBuffer>(colour, true, depth, true, ownDepth);
        // A frame buffer the renderer could not make is dropped and drawing stays where it was.
        if (!made->IsValid()) {
            // The constructor has already reported its own refusals (unlisted). Only a listed
            // buffer the renderer failed to make gets this report. unique_ptr frees the buffer on
            // return.
            if (made->IsListed()) ReportError("Failed to create frame buffer");
            return;
        }
        // The list now owns it. It is freed by DeleteForImage when one of its images is deleted,
        // or by DeleteAllFrameBuffers.
        target = made.release();
    }
    // Flushed before the switch, so queued drawing lands on the previous target.
    DrawBatchFlush();
    cFrameBuffer::Bind(target);
    ShaderGlobals().resolution.SetVector2(static_cast<float>(target->width),
                                          static_cast<float>(target->height));
    renderer->SetViewport(0, 0, static_cast<std::uint16_t>(target->width),
                          static_cast<std::uint16_t>(target->height));
    DisplayMapping& d = GetDisplayMapping();
    // The script's own scissor is reapplied, now mapped against the new target.
    if (d.scriptScissor) {
        SetScriptScissor(d.scriptScissorX1, d.scriptScissorY1, d.scriptScissorX2, d.scriptScissorY2);
        return;
    }
    // Otherwise the scissor covers the virtual area, with a border bx on each side. For example,
    // vw 640, bx 80 and target width 800 give left 80, right 720 and width 640. min and abs make
    // the Y span right under either origin.
    const double vw = d.virtualWidth, bx = d.virtualOffsetX, w = target->width;
    const auto left = static_cast<std::int32_t>(std::nearbyint(bx / (vw + 2.0 * bx) * w));
    const auto right = static_cast<std::int32_t>(std::nearbyint((vw + bx) / (vw + 2.0 * bx) * w));
    const std::int32_t top = VirtualToTargetY(0.0f);
    const std::int32_t bottom = VirtualToTargetY(static_cast<float>(d.virtualHeight));
    d.scissorX = left;
    d.scissorY = std::min(top, bottom);
    d.scissorWidth = std::max(0, right - left);
    d.scissorHeight = std::abs(bottom - top);
    renderer->SetScissor(static_cast<std::uint16_t>(d.scissorX), static_cast<std::uint16_t>(d.scissorY),
                         static_cast<std::uint16_t>(d.scissorWidth),
                         static_cast<std::uint16_t>(d.scissorHeight));
}

// The resolution goes back to the device size before RecalculateDisplay remaps the display for the
// screen.
void SETRENDERTOSCREEN_0_0() {
    Renderer* renderer = ActiveRenderer();
    if (!renderer) return;
    DrawBatchFlush();
    cFrameBuffer::Bind(nullptr);
    const DisplayMapping& d = GetDisplayMapping();
    ShaderGlobals().resolution.SetVector2(static_cast<float>(d.deviceWidth),
                                          static_cast<float>(d.deviceHeight));
    RecalculateDisplay();
    // The first return after a present keeps the window; later ones in the frame clear it.
    FrameTiming& frame = GetFrameTiming();
    // A nonzero screenCleared leaves the window as it is. Resetting the flag makes any later
    // return in the same frame clear.
    if (!frame.screenCleared && g_targetHooks.clearScreen) g_targetHooks.clearScreen();
    frame.screenCleared = 0;
}

// ---- screen grabs -------------------------------------------------------------------------------

void GrabScreenInto(cImage* image, float x, float y, float width, float height) {
    // The name is set before any early return, so even an empty grab is named; GETIMAGE's
    // duplicate-ID message prints this name.
    image->name.Assign("GetImage");
    Renderer* renderer = ActiveRenderer();
    if (!renderer) return;
    DrawBatchFlush();
    // The renderer reads the window even while an image is the target, so the rectangle maps
    // into the window.
    DisplayMapping& d = GetDisplayMapping();
    const bool imageTarget = d.renderImageSet;
    // The flag is cleared only while the edges are mapped, then restored at 552, so the image
    // target stays bound.
    d.renderImageSet = false;
    float x1 = x, x2 = x + width;
    // A negative width is turned around. The Y edges are ordered by origin: with a top-left origin
    // y1 ends up the smaller, otherwise the larger.
    if (x1 > x2) std::swap(x1, x2);
    float y1 = y, y2 = y + height;
    if ((renderer->topLeftOrigin != 0) == (y1 > y2)) std::swap(y1, y2);
    // In 64 bits: the edges of a huge rectangle saturate at the ends of the 32-bit range.
    std::int64_t left = VirtualToTargetX(x1);
    std::int64_t top = VirtualToTargetY(y1);
    std::int64_t w = VirtualToTargetX(x2) - left;
    std::int64_t h = VirtualToTargetY(y2) - top;
    d.renderImageSet = imageTarget;
    // The rectangle is clipped to the device. Width and height are cut at the right and bottom
    // edges, and nothing is loaded when either is 0 or less.
    left = std::max<std::int64_t>(0, left);
    top = std::max<std::int64_t>(0, top);
    if (left + w > d.deviceWidth) w = d.deviceWidth - left;
    if (top + h > d.deviceHeight) h = d.deviceHeight - top;
    if (w <= 0 || h <= 0) return;
    std::uint8_t* pixels = nullptr;
    renderer->GetScreenPixels(&pixels, static_cast<int>(left), static_cast<int>(top), static_cast<int>(w),
                              static_cast<int>(h));
    if (!pixels) return;
    // Frees the renderer's buffer after LoadFromData, and also when LoadFromData throws.
    std::unique_ptr<std::uint8_t[]> owned(pixels);
    // Pixels blended over the clear colour: take the clear colour back out.
    for (std::size_t i = 0; i < std::size_t(w) * std::size_t(h); ++i) {
        std::uint8_t* p = pixels + i * 4;
        const float a = static_cast<float>(p[3]) / 255.0f;
        if (a <= 0.0f || a >= 1.0f) continue;
        for (int c = 0; c < 3; ++c) {
            const float value = static_cast<float>(p[c]) / 255.0f;
            const float un = std::min(1.0f, std::max(0.0f, value - (1.0f - a) * d.clearColor[c]) / a);
            p[c] = static_cast<std::uint8_t>(std::nearbyint(un * 255.0f));
        }
    }
    image->LoadFromData(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), pixels, 0);
}

void GETIMAGE_0_L_F_F_F_F(int id, float x, float y, float width, float height) {
    // ID 0 is refused, and so is an ID already taken; the message names the image that holds it.
    if (id == 0) {
        ReportError("Failed to get image - image ID must be greater than 0");
        return;
    }
    if (cImage* existing = ImageTable().Find(static_cast<std::uint32_t>(id))) {
        ReportError(("Failed to get image into image id " + std::to_string(static_cast<std::uint32_t>(id)) +
                     " - image already added with " + existing->name.GetText())
                        .c_str());
        return;
    }
    // Owned here until the table takes it: a renderer report during the grab may end the run.
    auto image = std::make_unique<cImage>();
    image->id = static_cast<std::uint32_t>(id);
    GrabScreenInto(image.get(), x, y, width, height);
    // The image goes into the table even when the grab loaded no pixels.
    ImageTable().Insert(image.get(), static_cast<std::uint32_t>(id));
    image.release();
}

int GETIMAGE_L_F_F_F_F(float x, float y, float width, float height) {
    // Only a free ID reaches the grab, so the ID returned names the image just inserted.
    std::uint32_t id = ImageTable().FindFreeId(IdTableBase::kHighestAutomaticId);
    if (id == 0) {
        ReportError("Failed to get image - no free image IDs found");
        return 0;
    }
    GETIMAGE_0_L_F_F_F_F(static_cast<int>(id), x, y, width, height);
    return static_cast<int>(id);
}

} // namespace QEL
