/*
 * Streams a camera into script images and runs a modal image-capture screen. CameraReader owns one
 * opened CameraSource and a capture thread that copies raw frames into a buffer under its mutex;
 * the main thread takes the newest frame, converts it to RGBA and uploads it into a cImage. Two
 * lazily built singletons share this: CameraState, filled by SETDEVICECAMERATOIMAGE and polled by
 * UpdateDeviceCameraImage, and CaptureScreen, opened by SHOWIMAGECAPTURESCREEN, drawn and clicked
 * through the window hooks that InstallVideoAndCameraHooks sets. A Capture click stores a new
 * image whose ID GETCAPTUREDIMAGE hands out once after the screen closes.
 */
#include "media/device_camera.h"

#include "commands/command_handlers.h"
#include "core/display_mapping.h"
#include "core/main_window.h"
#include "core/window_hooks.h"
#include "foundation/app_errors.h"
#include "foundation/id_table.h"
#include "media/video.h"
#include "platform/camera_source.h"
#include "platform/window.h"
#include "renderer/renderer.h"
#include "scene2d/image.h"
#include "scene2d/sprite.h"
#include "scene2d/text.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace QEL {

namespace {

// One open device and its capture thread, which copies each frame (bottom-up BGR24) into the
// frame buffer under the camera lock.
class CameraReader {
public:
    // source_ is declared before frame_, so it is already moved in when the buffer is sized from
    // it; a 640 x 480 source gives 640 * 480 * 3 = 921600 bytes.
    explicit CameraReader(std::unique_ptr<CameraSource> source)
        : source_(std::move(source)), frame_(static_cast<std::size_t>(source_->Width()) *
                                             static_cast<std::size_t>(source_->Height()) * 3) {}
    // stopping_ is set before the thread ends so Capture does not mark the device as vanished;
    // joining here keeps the thread from outliving the buffer and mutex it writes. A reader whose
    // Run failed or was never called has no joinable thread.
    ~CameraReader() {
        stopping_.store(true);
        source_->Interrupt();
        if (thread_.joinable()) thread_.join();
    }
    CameraReader(const CameraReader&) = delete;
    CameraReader& operator=(const CameraReader&) = delete;

    // Thread creation can throw; the failure is returned as false and the reader is left without a
    // capture thread.
    bool Run() {
        try {
            thread_ = std::thread([this] { Capture(); });
        } catch (...) {
            return false;
        }
        return true;
    }
    int Width() const { return source_->Width(); }
    int Height() const { return source_->Height(); }
    bool Vanished() const { return vanished_.load(); }
    // haveFrame_ is written by the capture thread, so even this read takes the lock.
    bool HasFrame() {
        std::lock_guard<std::mutex> lock(lock_);
        return haveFrame_;
    }

    // Converts the newest frame to RGBA rows from the top under the lock: with onlyNew, only a
    // frame that arrived since the last take. False when there is none.
    bool TakeFrame(std::vector<std::uint8_t>& rgba, bool onlyNew) {
        std::lock_guard<std::mutex> lock(lock_);
        if (!haveFrame_ || (onlyNew && !newFrame_)) return false;
        // Four bytes per pixel: 640 x 480 needs 1228800 bytes; the vector's buffer is reused
        // between calls.
        rgba.resize(static_cast<std::size_t>(Width()) * static_cast<std::size_t>(Height()) * 4);
        ConvertBgr24ToRgba(frame_.data(), Width(), Height(), rgba.data());
        // Clearing the flag is what makes onlyNew skip a frame that was already shown.
        newFrame_ = false;
        return true;
    }

    // TakeFrame, then the frame into image when one is given; the upload runs outside the lock.
    bool LoadFrame(cImage* image, std::vector<std::uint8_t>& rgba, bool onlyNew) {
        // With a null image the frame is still taken and marked as seen, which keeps the new-frame
        // flag in step after the script deleted the image.
        if (!TakeFrame(rgba, onlyNew)) return false;
        if (image)
            image->LoadFromData(static_cast<std::uint32_t>(Width()), static_cast<std::uint32_t>(Height()),
                                rgba.data(), 0);
        return true;
    }

private:
    // Each frame is read into a private scratch buffer without the lock, so the lock is held only
    // for the copy; std::min keeps the copy within frame_ if the sizes differ. When ReadFrame
    // returns false or throws, the loop ends and, unless the destructor is stopping it, vanished_
    // is set for the main thread to notice.
    void Capture() {
        try {
            std::vector<std::uint8_t> scratch(frame_.size());
            while (source_->ReadFrame(scratch.data(), scratch.size())) {
                std::lock_guard<std::mutex> lock(lock_);
                std::memcpy(frame_.data(), scratch.data(), std::min(scratch.size(), frame_.size()));
                newFrame_ = true;
                haveFrame_ = true;
            }
        } catch (...) {}
        if (!stopping_.load()) vanished_.store(true);
    }

    std::unique_ptr<CameraSource> source_;
    std::thread thread_;
    std::mutex lock_;
    std::vector<std::uint8_t> frame_;
    bool newFrame_ = false;
    bool haveFrame_ = false;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> vanished_{false};
};

// The streaming state of SETDEVICECAMERATOIMAGE; at most one stream exists at a time.
struct CameraState {
    std::unique_ptr<CameraReader> reader; // present while streaming
    cImage* image = nullptr;              // in the image table; null once the script deleted it
    std::vector<std::uint8_t> rgba;
};

// capturedImageId outlives the screen itself: DestroyImageCaptureScreen leaves it so
// GETCAPTUREDIMAGE can return it after closing.
struct CaptureScreen {
    bool capturing = false;
    bool popupRemoved = false;
    int capturedImageId = 0;
    std::unique_ptr<CameraReader> reader;
    std::unique_ptr<cImage> preview; // not in the image table
    std::unique_ptr<cSprite> previewSprite;
    std::unique_ptr<cSprite> buttons[2];
    std::unique_ptr<cText> labels[2];
    std::vector<std::uint8_t> rgba;
};

// Function-local statics, built on first use.
CameraState& Camera() {
    static CameraState state;
    return state;
}

CaptureScreen& Screen() {
    static CaptureScreen screen;
    return screen;
}

// The device rule with its warnings; empty when no device passes.
std::string ChooseDevice(const char* prefix) {
    std::string device;
    // Only Found yields a name; the other two outcomes warn with the caller's prefix and return
    // the empty string callers test for.
    switch (FindCameraDevice(device)) {
    case CameraLookup::Found:
        return device;
    case CameraLookup::NoDevice:
        ReportWarning((std::string(prefix) + " - No video capture device was detected.").c_str());
        break;
    case CameraLookup::NoneSuitable:
        ReportWarning((std::string(prefix) + " - No suitable video capture device found").c_str());
        break;
    }
    return std::string();
}

// Used both for an image ID of 0 and for reset and shutdown.
void ClearStream() {
    CameraState& c = Camera();
    // The capture thread is joined before the image and the buffers go.
    c.reader.reset();
    if (c.image) {
        cImage* image = c.image;
        c.image = nullptr;
        delete image; // the destructor takes it out of the image table
    }
    std::vector<std::uint8_t>().swap(c.rgba);
}

// A button's rectangle in window pixels: (centre - 110 | centre + 10, bottom - 38), 100 x 28.
struct PixelRect {
    int x, y, w, h;
    bool Contains(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

// For a client area of 800 x 600 the centre is 400, so Capture spans x 290 to 390 and Cancel 410
// to 510, both at y 562 with height 28.
PixelRect ButtonRect(int index, int right, int bottom) {
    const int centre = right / 2;
    return PixelRect{index == 0 ? centre - 110 : centre + 10, bottom - 38, 100, 28};
}

// Converts window pixels into the virtual coordinates sprites use, so the layout follows the
// window size each frame.
void PlaceSprite(cSprite& sprite, const PixelRect& r) {
    sprite.SetPosition(WindowToVirtualX(r.x), WindowToVirtualY(r.y));
    sprite.SetSize(static_cast<float>(r.w) * VirtualUnitsPerPixelX(),
                   static_cast<float>(r.h) * VirtualUnitsPerPixelY(), false);
}

bool CaptureFrameToImage(cImage& image) {
    CaptureScreen& s = Screen();
    return s.reader && s.reader->LoadFrame(&image, s.rgba, false);
}

// Replaces any earlier captured image; the ID comes from the automatic range. If no frame can be
// loaded, the unique_ptr frees the image, nothing is inserted and capturedImageId stays 0.
void CaptureCameraImage() {
    CaptureScreen& s = Screen();
    if (!s.capturing) return;
    if (s.capturedImageId != 0) {
        DeleteImageById(static_cast<std::uint32_t>(s.capturedImageId));
        s.capturedImageId = 0;
    }
    const std::uint32_t id = ImageTable().FindFreeId(IdTableBase::kHighestAutomaticId);
    if (id == 0) {
        ReportError("Failed to capture image - no free image IDs found");
        return;
    }
    auto image = std::make_unique<cImage>();
    image->id = id;
    if (!CaptureFrameToImage(*image)) return;
    ImageTable().Insert(image.release(), id);
    s.capturedImageId = static_cast<int>(id);
}

// On a false return the caller tears down whatever was built so far with
// DestroyImageCaptureScreen.
bool ShowImageCaptureScreen() {
    NativeWindow* window = GetMainWindowHandle();
    if (!window || !ActiveRenderer()) return false;
    const std::string device = ChooseDevice("Failed to get camera stream");
    if (device.empty()) return false;
    std::string why;
    std::unique_ptr<CameraSource> source = CameraSource::Open(device, why);
    if (!source) {
        ReportWarning("Failed to get camera stream - The device may already be in use");
        return false;
    }
    CaptureScreen& s = Screen();
    s.reader = std::make_unique<CameraReader>(std::move(source));
    if (!s.reader->Run()) {
        s.reader.reset();
        ReportWarning("Failed to get camera stream - Couldn't run the graph");
        return false;
    }
    // Full screen is left while the screen is open.
    if (IsNativeWindowBorderless(window)) {
        SetNativeWindowBorderless(window, false);
        s.popupRemoved = true;
    }
    s.preview = std::make_unique<cImage>();
    // The preview is a plain black image until the first camera frame is uploaded into it.
    s.preview->CreateColorImage(0, 0, 0, 255);
    s.previewSprite = std::make_unique<cSprite>(s.preview.get());
    static const char* const kLabels[2] = {"Capture", "Cancel"};
    for (int i = 0; i < 2; ++i) {
        s.buttons[i] = std::make_unique<cSprite>();
        s.buttons[i]->SetColorFloat(0.85f, 0.85f, 0.85f, 1.0f);
        s.labels[i] = std::make_unique<cText>();
        s.labels[i]->SetString(kLabels[i]);
        s.labels[i]->SetColor(0, 0, 0, 255);
        s.labels[i]->SetAlignment(1);
        s.labels[i]->FixToScreen(true);
    }
    // Visible, and not moved by the view, so the sprites stay at the window positions PlaceSprite
    // gives them.
    for (auto* sprite : {s.previewSprite.get(), s.buttons[0].get(), s.buttons[1].get()}) {
        sprite->flags |= kSpriteVisible;
        sprite->flags &= ~kSpriteFollowsView;
    }
    return true;
}

void DestroyImageCaptureScreen() {
    CaptureScreen& s = Screen();
    // The reader goes first so the capture thread is joined before anything else is released.
    s.reader.reset();
    for (int i = 0; i < 2; ++i) {
        s.labels[i].reset();
        s.buttons[i].reset();
    }
    s.previewSprite.reset();
    s.preview.reset();
    std::vector<std::uint8_t>().swap(s.rgba);
    // The borderless style is restored only if opening the screen removed it.
    if (s.popupRemoved) {
        if (NativeWindow* window = GetMainWindowHandle()) SetNativeWindowBorderless(window, true);
        s.popupRemoved = false;
    }
}

} // namespace

// Polls the stream: only a frame that arrived since the last call is uploaded. When the device has
// vanished the stream ends but the image stays in the image table, owned by the script like any
// other image.
void UpdateDeviceCameraImage() {
    CameraState& c = Camera();
    if (!c.reader) return;
    c.reader->LoadFrame(c.image, c.rgba, true);
    if (c.reader->Vanished()) {
        // The image stays with the script as an ordinary image.
        ReportWarning("Device camera stopped - the capture device is no longer available");
        c.reader.reset();
        c.image = nullptr;
    }
}

void ResetDeviceCamera() {
    ClearStream();
}

void ShutdownDeviceCamera() {
    ClearStream();
    CloseImageCaptureScreen();
}

// Called from the image-deletion hook so the stream no longer uploads into a deleted image.
void CameraImageDeleted(cImage* image) {
    if (Camera().image == image) Camera().image = nullptr;
}

// Draws the whole screen and presents it: the preview fills the client area except a 48-pixel
// strip for the buttons (clamped at 0), and each label is 60 percent of its button's height,
// placed 20 percent below the button's top and centred on it.
void DrawImageCaptureScreen() {
    CaptureScreen& s = Screen();
    Renderer* renderer = ActiveRenderer();
    NativeWindow* window = GetMainWindowHandle();
    if (!s.capturing || !renderer || !window || !s.previewSprite) return;
    int right = 0;
    int bottom = 0;
    GetNativeWindowClientSize(window, right, bottom);
    if (s.reader) s.reader->LoadFrame(s.preview.get(), s.rgba, true);
    renderer->ClearRenderTarget(0.0f, 0.0f, 0.0f, 0.0f);
    PlaceSprite(*s.previewSprite, PixelRect{0, 0, right, std::max(bottom - 48, 0)});
    s.previewSprite->Draw();
    for (int i = 0; i < 2; ++i) {
        const PixelRect r = ButtonRect(i, right, bottom);
        PlaceSprite(*s.buttons[i], r);
        s.buttons[i]->Draw();
        const float height = static_cast<float>(r.h) * VirtualUnitsPerPixelY();
        s.labels[i]->SetSize(height * 0.6f);
        s.labels[i]->SetPosition(WindowToVirtualX(r.x + r.w / 2), WindowToVirtualY(r.y) + height * 0.2f);
        s.labels[i]->Draw();
    }
    renderer->Swap();
}

// Hit-tests in window pixels against the same rectangles DrawImageCaptureScreen uses; clicks
// outside both buttons do nothing.
void ClickImageCaptureScreen(int x, int y) {
    CaptureScreen& s = Screen();
    NativeWindow* window = GetMainWindowHandle();
    if (!s.capturing || !window) return;
    int right = 0;
    int bottom = 0;
    GetNativeWindowClientSize(window, right, bottom);
    if (ButtonRect(0, right, bottom).Contains(x, y)) {
        ImageCaptureCommand(kCaptureButtonId);
    } else if (ButtonRect(1, right, bottom).Contains(x, y)) {
        ImageCaptureCommand(kCancelButtonId);
    }
}

// Capture stores the image before the screen closes, since closing destroys the reader it reads
// from; other control IDs are ignored.
void ImageCaptureCommand(int control) {
    if (control == kCaptureButtonId) CaptureCameraImage();
    if (control == kCaptureButtonId || control == kCancelButtonId) CloseImageCaptureScreen();
}

void CloseImageCaptureScreen() {
    DestroyImageCaptureScreen();
    Screen().capturing = false;
}

bool ImageCaptureScreenHasFrame() {
    CaptureScreen& s = Screen();
    return s.reader && s.reader->HasFrame();
}

void InstallVideoAndCameraHooks() {
    WindowHooks& window = GetWindowHooks();
    window.isCapturingImage = ISCAPTURINGIMAGE_L_0;
    window.drawCaptureScreen = DrawImageCaptureScreen;
    window.captureScreenClick = ClickImageCaptureScreen;
    window.closeCaptureScreen = CloseImageCaptureScreen;
    // One deletion hook serves both media owners; each clears only its own pointer.
    GetImageUserHooks().mediaImageDeleted = [](cImage* image) {
        VideoImageDeleted(image);
        CameraImageDeleted(image);
    };
}

// ---- commands -----------------------------------------------------------------------------------

int SETDEVICECAMERATOIMAGE_L_L_L(int /*cameraId*/, int imageId) {
    // An ID of 0 clears the stream. A nonzero ID must be unused, except that asking again for the
    // image already streaming only warns and returns 1; a new ID while streaming is an error.
    // cameraId is not used.
    CameraState& c = Camera();
    if (imageId != 0) {
        if (cImage* existing = ImageTable().Find(static_cast<std::uint32_t>(imageId))) {
            if (existing == c.image && c.reader) {
                ReportWarning("Device camera is already streaming to that image");
                return 1;
            }
            ReportError("Failed to set device camera to image, image already exists");
            return 0;
        }
    }
    if (imageId == 0) {
        ClearStream();
        return 1;
    }
    if (c.reader) {
        ReportError(
            "Cannot change image ID whilst the camera is streaming, use an ID of 0 first to clear the "
            "existing image, then use the new ID");
        return 0;
    }
    const std::string device = ChooseDevice("Failed to get camera stream");
    if (device.empty()) return 0;
    std::string why;
    std::unique_ptr<CameraSource> source = CameraSource::Open(device, why);
    if (!source) {
        ReportWarning("Failed to get camera stream - Failed in AddSourceFilterForMoniker");
        return 0;
    }
    if (!source->SizeKnown()) ReportWarning("Failed to get camera width and height");
    auto reader = std::make_unique<CameraReader>(std::move(source));
    auto image = std::make_unique<cImage>();
    image->id = static_cast<std::uint32_t>(imageId);
    image->CreateRenderImage(static_cast<std::uint32_t>(reader->Width()),
                             static_cast<std::uint32_t>(reader->Height()), 0, false);
    // The image is created before the thread starts but inserted into the table only after
    // success; on failure both unique_ptrs free the reader and the image.
    if (!reader->Run()) {
        ReportError("Failed to run camera stream");
        return 0;
    }
    c.reader = std::move(reader);
    c.image = image.get();
    ImageTable().Insert(image.release(), static_cast<std::uint32_t>(imageId));
    return 1;
}

int GETNUMDEVICECAMERAS_L_0() {
    std::string device;
    // Only a suitable device counts, so the result is 1 or 0.
    return FindCameraDevice(device) == CameraLookup::Found ? 1 : 0;
}

int GETCAMERAEXISTS_L_0() {
    // While the capture screen is open it reports 1 without searching; a device that is present
    // but not suitable also counts as existing.
    if (Screen().capturing) return 1;
    std::string device;
    return FindCameraDevice(device) != CameraLookup::NoDevice ? 1 : 0;
}

int SHOWIMAGECAPTURESCREEN_L_0() {
    CaptureScreen& s = Screen();
    // Calling it while the screen is open returns 1 without reopening.
    if (s.capturing) return 1;
    if (!ShowImageCaptureScreen()) {
        DestroyImageCaptureScreen();
        return 0;
    }
    s.capturing = true;
    return 1;
}

int ISCAPTURINGIMAGE_L_0() {
    return Screen().capturing ? 1 : 0;
}

int GETCAPTUREDIMAGE_L_0() {
    CaptureScreen& s = Screen();
    // Returns 0 while the screen is open; afterwards each captured ID is returned once, then 0.
    if (s.capturing) return 0;
    const int id = s.capturedImageId;
    s.capturedImageId = 0;
    return id;
}

} // namespace QEL
