/*
 * Drives one video at a time through a single static VideoState. LOADVIDEO resolves and probes the
 * file; a play builds the VideoPlayback lazily, creates the target image and buffers, and starts
 * from the pending position. The decode thread copies YUY2 pictures into frame through
 * DeliverPicture under frameLock, and UpdateVideoFrame, on the main thread, converts the newest
 * one into rgba and uploads it into the image. DELETEVIDEO resets the playback first, so its
 * thread is joined before the buffers, sprite and image are freed.
 */
#include "media/video.h"

#include "commands/command_handlers.h"
#include "core/display_mapping.h"
#include "core/main_window.h"
#include "foundation/app_errors.h"
#include "foundation/folders.h"
#include "foundation/id_table.h"
#include "media/video_playback.h"
#include "platform/video_decoder.h"
#include "scene2d/image.h"
#include "scene2d/sprite.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace QEL {

namespace {

// Building a playback that does not open within this time gives up.
constexpr auto kBuildLimit = std::chrono::milliseconds(4000);

// streaming is 2 while a play targets an image and 0 after a stop or delete; started is what
// GETVIDEOPLAYING reports.
struct VideoState {
    std::string path; // as the script gave it; empty: no video
    // The resolved path from ResolveReadPath, handed to the probe and the decoder.
    std::string systemPath;
    // Stays -1 until a probe finds video; HasFrameSize needs both sizes above 0.
    int sourceWidth = -1;
    int sourceHeight = -1;
    float duration = 0.0f;
    float left = 0.0f;
    float top = 0.0f;
    float width = 100.0f;
    float height = 100.0f;
    // -1 means no seek is pending and a play resumes; a value past the duration makes the next
    // play start from 0.
    float pendingPosition = -1.0f;
    float volume = 100.0f;
    int streaming = 0;
    bool started = false;
    // The image ID PLAYVIDEO picked from the free IDs; 0 until picked, reset by DELETEVIDEO.
    int ownImageId = 0;
    cImage* image = nullptr; // in the image table; null once the script deleted it
    // Owned here: created by PLAYVIDEO and deleted by DELETEVIDEO.
    cSprite* sprite = nullptr;
    std::unique_ptr<VideoPlayback> playback;
    // Guarded by frameLock: the newest picture (YUY2) and whether it is new.
    std::mutex frameLock;
    std::vector<std::uint8_t> frame;
    bool newFrame = false;
    // Sized width x height x 4 by AllocateBuffers; empty means no upload happens.
    std::vector<std::uint8_t> rgba; // main thread only
};

VideoState& Video() {
    static VideoState state;
    return state;
}

bool HasFrameSize(const VideoState& v) {
    return v.sourceWidth > 0 && v.sourceHeight > 0;
}

// The decode thread's delivery: copies at most the frame buffer's size.
void DeliverPicture(const std::uint8_t* picture, std::size_t bytes) {
    VideoState& v = Video();
    std::lock_guard<std::mutex> lock(v.frameLock);
    // An empty frame buffer (never allocated, or already freed) drops the picture.
    if (v.frame.empty()) return;
    std::memcpy(v.frame.data(), picture, std::min(bytes, v.frame.size()));
    v.newFrame = true;
}

// The image step of every play: false when another image holds the ID.
bool PrepareImage(int imageId) {
    VideoState& v = Video();
    // IDs of 0 or below are never looked up, so they cannot clash.
    cImage* other = imageId > 0 ? ImageTable().Find(static_cast<std::uint32_t>(imageId)) : nullptr;
    // The video's own image passes; only a foreign image with this ID fails the play.
    if (other && other != v.image) {
        ReportError("Failed to play video to image, image already exists");
        return false;
    }
    if (v.image) {
        // The existing image is kept under its old ID; the new ID only draws a warning.
        if (v.image->id != static_cast<std::uint32_t>(imageId))
            ReportWarning("Cannot change video image ID during playback, call DeleteVideo first then "
                          "PlayVideoToImage with the new ID");
        return true;
    }
    // Without a frame size (or an ID) there is nothing to show: the sound plays alone.
    if (!HasFrameSize(v) || imageId <= 0) return true;
    auto image = std::make_unique<cImage>();
    image->id = static_cast<std::uint32_t>(imageId);
    image->CreateRenderImage(static_cast<std::uint32_t>(v.sourceWidth),
                             static_cast<std::uint32_t>(v.sourceHeight), 0, false);
    v.image = image.get();
    // The table holds the image from here; v.image stays pointing at it until VideoImageDeleted or
    // DELETEVIDEO clears it.
    ImageTable().Insert(image.release(), static_cast<std::uint32_t>(imageId));
    return true;
}

bool BuildPlayback() {
    VideoState& v = Video();
    // A file without a known frame size is opened at 0 x 0.
    const bool sized = HasFrameSize(v);
    const int w = sized ? v.sourceWidth : 0;
    const int h = sized ? v.sourceHeight : 0;
    std::unique_ptr<VideoDecoder> decoder = VideoDecoder::Open(v.systemPath.c_str(), w, h, kBuildLimit);
    if (!decoder) {
        ReportError("Failed to load video, format may not be supported");
        return false;
    }
    v.playback = std::make_unique<VideoPlayback>(std::move(decoder), w, h, DeliverPicture);
    // Sound without a voice (no ready mixer, or no voice made) is only a warning; the clock then
    // runs on the monotonic clock.
    if (v.playback->HasSound() && !v.playback->HasVoice())
        ReportWarning("Failed to get video volume interface");
    return true;
}

void AllocateBuffers() {
    VideoState& v = Video();
    // Runs once per load: a non-empty rgba means the buffers already exist.
    if (!HasFrameSize(v) || !v.rgba.empty()) return;
    // For example 640 x 480 gives 307,200 pixels, so rgba holds 1,228,800 bytes.
    const std::size_t pixels =
        static_cast<std::size_t>(v.sourceWidth) * static_cast<std::size_t>(v.sourceHeight);
    v.rgba.assign(pixels * 4, 0);
    std::lock_guard<std::mutex> lock(v.frameLock);
    // Assigned under the lock because DeliverPicture writes into frame from the decode thread.
    v.frame.assign(Yuy2FrameBytes(v.sourceWidth, v.sourceHeight), 0);
    v.newFrame = false;
}

// Starts playback from seconds, or resumes it with -1. A picture delivered before a start from a
// position belongs to the old one, and one stopped playback may hold it unshown: it is dropped
// once the decode thread is halted, so the first picture shown is one of the new position.
void StartPlayback(double seconds) {
    VideoState& v = Video();
    // A resume (-1) neither halts the thread nor drops the waiting picture.
    if (seconds >= 0.0) {
        v.playback->Halt();
        std::lock_guard<std::mutex> lock(v.frameLock);
        v.newFrame = false;
    }
    v.playback->Start(seconds);
}

void FreeBuffers() {
    VideoState& v = Video();
    {
        std::lock_guard<std::mutex> lock(v.frameLock);
        // Swapping with an empty vector releases the memory, which clear would keep.
        std::vector<std::uint8_t>().swap(v.frame);
        v.newFrame = false;
    }
    std::vector<std::uint8_t>().swap(v.rgba);
}

// NaN and the infinities become 0, so later comparisons and conversions stay defined.
float FiniteOrZero(float value) {
    return std::isfinite(value) ? value : 0.0f;
}

// Watch-page IDs go into the query: everything but the unreserved characters is escaped.
std::string PercentEncoded(const char* text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // Bytes are read as unsigned so that values above 127 are valid for isalnum and for the hex
    // lookup.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        const unsigned char c = *p;
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            // Each other byte becomes three characters; a space (32) gives 32 >> 4 = 2 and 32 & 15
            // = 0, so "%20".
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

} // namespace

namespace {

// The conversion's products by byte value, and the clamp to 0..255 of a sum shifted down by 8
// (sums lie within -70,720 and 137,464, so the shifted value within -277 and 536).
struct Yuy2Tables {
    // Shifts the smallest shifted sum, -277, to index 107 and the largest, 536, to 920, both
    // inside the 1024 entries.
    static constexpr int kClipOffset = 384;
    std::int32_t luma[256];
    std::int32_t red[256]; // from V
    std::int32_t greenU[256];
    std::int32_t greenV[256];
    std::int32_t blue[256]; // from U
    std::uint8_t clip[1024];

    Yuy2Tables() {
        for (int i = 0; i < 256; ++i) {
            // The added 128 rounds the later shift by 8: Y = 16 gives 128 >> 8 = 0, and Y = 235
            // gives 65,390 >> 8 = 255.
            luma[i] = 298 * (i - 16) + 128;
            red[i] = 409 * (i - 128);
            greenU[i] = -100 * (i - 128);
            greenV[i] = -208 * (i - 128);
            blue[i] = 516 * (i - 128);
        }
        for (int i = 0; i < 1024; ++i)
            clip[i] = static_cast<std::uint8_t>(std::clamp(i - kClipOffset, 0, 255));
    }
};

const Yuy2Tables& Tables() {
    static const Yuy2Tables tables;
    return tables;
}

inline void PutPixel(std::uint8_t* out, const Yuy2Tables& t, std::int32_t y, std::int32_t r, std::int32_t g,
                     std::int32_t b) {
    out[0] = t.clip[((y + r) >> 8) + Yuy2Tables::kClipOffset];
    out[1] = t.clip[((y + g) >> 8) + Yuy2Tables::kClipOffset];
    out[2] = t.clip[((y + b) >> 8) + Yuy2Tables::kClipOffset];
    out[3] = 255;
}

} // namespace

void ConvertYuy2ToRgba(const std::uint8_t* yuy2, int width, int height, std::uint8_t* rgba) {
    const Yuy2Tables& t = Tables();
    // An odd width has one group more than pairs; width 5 gives 3 groups, 2 pairs, and a last
    // group whose Y1 is unused.
    const int groups = (width + 1) / 2;
    const int pairs = width / 2; // groups holding two pixels of the row
    for (int row = 0; row < height; ++row) {
        // Each source row is groups x 4 bytes, so width 5 means 12 bytes a row.
        const std::uint8_t* in = yuy2 + static_cast<std::size_t>(row) * static_cast<std::size_t>(groups) * 4;
        std::uint8_t* out = rgba + static_cast<std::size_t>(row) * static_cast<std::size_t>(width) * 4;
        for (int k = 0; k < pairs; ++k, in += 4, out += 8) {
            // U sits at byte 1 and V at byte 3; both pixels of the pair share them.
            const std::int32_t r = t.red[in[3]];
            const std::int32_t g = t.greenU[in[1]] + t.greenV[in[3]];
            const std::int32_t b = t.blue[in[1]];
            PutPixel(out, t, t.luma[in[0]], r, g, b);
            PutPixel(out + 4, t, t.luma[in[2]], r, g, b);
        }
        // After the loop, out points at the row's last pixel, which only the odd width leaves
        // unfilled.
        if (pairs < groups)
            PutPixel(out, t, t.luma[in[0]], t.red[in[3]], t.greenU[in[1]] + t.greenV[in[3]], t.blue[in[1]]);
    }
}

void ConvertBgr24ToRgba(const std::uint8_t* bgr, int width, int height, std::uint8_t* rgba) {
    const std::size_t row = static_cast<std::size_t>(width) * 3;
    for (int r = 0; r < height; ++r) {
        // Output row r reads source row height - 1 - r, with rows packed at width x 3 bytes and no
        // padding.
        const std::uint8_t* in = bgr + static_cast<std::size_t>(height - 1 - r) * row;
        std::uint8_t* out = rgba + static_cast<std::size_t>(r) * static_cast<std::size_t>(width) * 4;
        for (int x = 0; x < width; ++x, in += 3, out += 4) {
            // Blue and red swap places; green stays in the middle.
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            out[3] = 255;
        }
    }
}

void UpdateVideoFrame() {
    VideoState& v = Video();
    // The sprite is drawn each frame with the current dimensions, whether or not a new picture
    // arrived.
    if (v.sprite) {
        v.sprite->SetPosition(v.left, v.top);
        v.sprite->SetSize(v.width, v.height, false);
        v.sprite->Draw();
    }
    // An ended playback goes through STOPVIDEO, which hides the sprite and sets the pending
    // position to 0, so the next play starts over.
    if (v.playback && v.playback->TakeEnded()) STOPVIDEO_0_0();
    // Uploads happen only while a play targets an image and the buffers exist.
    if (v.streaming != 2 || !v.playback || v.rgba.empty()) return;
    {
        std::lock_guard<std::mutex> lock(v.frameLock);
        if (v.frame.empty() || !v.newFrame) return;
        // Converting while holding the lock keeps the decode thread from overwriting the frame
        // mid-conversion; the upload below runs after the lock is released.
        ConvertYuy2ToRgba(v.frame.data(), v.sourceWidth, v.sourceHeight, v.rgba.data());
        v.newFrame = false;
    }
    if (v.image)
        v.image->LoadFromData(static_cast<std::uint32_t>(v.sourceWidth),
                              static_cast<std::uint32_t>(v.sourceHeight), v.rgba.data(), 0);
}

void ResetVideo() {
    DELETEVIDEO_0_0();
}

const cSprite* GetVideoSprite() {
    return Video().sprite;
}

bool VideoSoundAhead() {
    // Without a playback this reports true.
    return !Video().playback || Video().playback->SoundAhead();
}

void VideoImageDeleted(cImage* image) {
    if (Video().image == image) Video().image = nullptr;
}

// ---- commands -----------------------------------------------------------------------------------

int LOADVIDEO_L_S(const char* file) {
    VideoState& v = Video();
    // A previous video is deleted completely, including its sprite and image, before the new path
    // is taken.
    if (v.playback) DELETEVIDEO_0_0();
    v.path = file ? file : "";
    if (!ResolveReadPath(v.path.c_str(), v.systemPath)) {
        ReportError("Failed to load video file - file not found");
        return 0;
    }
    // The display area starts as the whole virtual screen, at 0, 0.
    const DisplayMapping& d = GetDisplayMapping();
    v.left = v.top = 0.0f;
    v.width = static_cast<float>(d.virtualWidth);
    v.height = static_cast<float>(d.virtualHeight);
    VideoProbe probe;
    if (!ProbeVideoFile(v.systemPath.c_str(), probe, kBuildLimit)) {
        ReportError("Failed to create object from URL");
        return 0;
    }
    v.duration = static_cast<float>(probe.duration);
    // A file without video still loads (returns 1) for its sound, but takes no frame size from the
    // probe.
    if (probe.hasVideo) {
        v.sourceWidth = probe.width;
        v.sourceHeight = probe.height;
    } else {
        ReportError("Failed to get video width and height");
    }
    v.pendingPosition = -1.0f;
    return 1;
}

void PLAYVIDEOTOIMAGE_0_L(int imageId) {
    VideoState& v = Video();
    if (v.path.empty()) return;
    v.streaming = 2;
    // The playback is built once per load and reused by later plays.
    if (!v.playback && !BuildPlayback()) return;
    if (!PrepareImage(imageId)) return;
    AllocateBuffers();
    v.playback->SetVolume(v.volume / 100.0f);
    double from = -1.0;
    // Duration 10: a pending 12 starts from 0, a pending 3 starts from 3, and -1 resumes.
    if (v.pendingPosition > v.duration) {
        from = 0.0;
    } else if (v.pendingPosition >= 0.0f) {
        from = v.pendingPosition;
    }
    v.pendingPosition = -1.0f;
    StartPlayback(from);
    v.started = true;
}

void PLAYVIDEO_0_0() {
    VideoState& v = Video();
    if (v.path.empty()) return;
    // The ID is picked once per load and reused by later plays.
    if (v.ownImageId == 0)
        v.ownImageId = static_cast<int>(ImageTable().FindFreeId(IdTableBase::kHighestAutomaticId));
    PLAYVIDEOTOIMAGE_0_L(v.ownImageId);
    // An existing sprite is just shown again.
    if (v.sprite) {
        v.sprite->flags |= kSpriteVisible;
    } else if (cImage* image = ImageTable().Find(static_cast<std::uint32_t>(v.ownImageId))) {
        v.sprite = new cSprite(image);
        v.sprite->flags |= kSpriteVisible;
        // Fixed to the screen: the view offset and zoom do not move it.
        v.sprite->flags &= ~kSpriteFollowsView;
    }
}

void PAUSEVIDEO_0_0() {
    VideoState& v = Video();
    if (!v.playback) return;
    v.playback->Pause();
    v.started = false;
}

void STOPVIDEO_0_0() {
    VideoState& v = Video();
    // The sprite is hidden even when there is no playback.
    if (v.sprite) v.sprite->flags &= ~kSpriteVisible;
    if (!v.playback) return;
    v.playback->Halt();
    v.started = false;
    // With Halt setting the position to 0, this makes the next play start from the beginning.
    v.pendingPosition = 0.0f;
    v.streaming = 0;
}

void DELETEVIDEO_0_0() {
    VideoState& v = Video();
    // The thread is joined before the buffers go.
    v.playback.reset();
    delete v.sprite;
    v.sprite = nullptr;
    if (v.image) {
        // The destructor takes it out of the image table.
        cImage* image = v.image;
        v.image = nullptr;
        delete image;
    }
    FreeBuffers();
    v.path.clear();
    v.systemPath.clear();
    v.ownImageId = 0;
    v.duration = 0.0f;
    v.pendingPosition = -1.0f;
    v.volume = 100.0f;
    // Back to no frame size, so the next load's play and buffers are built for its own size.
    v.sourceWidth = v.sourceHeight = -1;
    v.streaming = 0;
    v.started = false;
}

void SETVIDEOPOSITION_0_F(float seconds) {
    VideoState& v = Video();
    seconds = FiniteOrZero(seconds);
    // Without a playback the value is kept as it is; a play later treats one past the duration as
    // 0.
    if (!v.playback) {
        v.pendingPosition = seconds;
        return;
    }
    // A paused video counts as not playing: a seek at or past the end is stored as 0.
    if (GETVIDEOPLAYING_L_0() == 0) {
        v.pendingPosition = seconds < v.duration ? seconds : 0.0f;
        return;
    }
    // While playing, duration 10 and 12 seconds stops the video, and -3 seconds restarts from 0.
    if (seconds >= v.duration) {
        STOPVIDEO_0_0();
        return;
    }
    StartPlayback(std::max(seconds, 0.0f));
    v.pendingPosition = -1.0f;
}

void SETVIDEOVOLUME_0_F(float volume) {
    VideoState& v = Video();
    // Not clamped here; the playback gain is volume / 100, with 50 giving 0.5 and negatives
    // becoming 0.
    v.volume = FiniteOrZero(volume);
    if (v.playback) v.playback->SetVolume(v.volume / 100.0f);
}

void SETVIDEODIMENSIONS_0_F_F_F_F(float left, float top, float width, float height) {
    // Without a main window the call is ignored.
    if (!GetMainWindowHandle()) return;
    VideoState& v = Video();
    v.left = left;
    v.top = top;
    v.width = width;
    v.height = height;
}

int GETVIDEOPLAYING_L_0() {
    VideoState& v = Video();
    return v.playback && v.started ? 1 : 0;
}

float GETVIDEOPOSITION_F_0() {
    VideoState& v = Video();
    if (!v.playback) return 0.0f;
    // Capped at the duration, since the monotonic clock can run past the end.
    return static_cast<float>(std::min<double>(v.playback->Position(), v.duration));
}

float GETVIDEODURATION_F_0() {
    return Video().duration;
}

// -1 when no frame size is known.
float GETVIDEOWIDTH_F_0() {
    return static_cast<float>(Video().sourceWidth);
}

float GETVIDEOHEIGHT_F_0() {
    return static_cast<float>(Video().sourceHeight);
}

void PLAYYOUTUBEVIDEO_0_S_S_F(const char* /*developerKey*/, const char* videoId, float startSeconds) {
    float start = FiniteOrZero(startSeconds);
    // The clamp keeps the cast to int in range; 75.9 seconds gives "&t=75".
    start = std::clamp(start, -1.0e9f, 1.0e9f);
    const std::string address = std::string("https://") + kVideoSiteHost +
                                "/watch?v=" + PercentEncoded(videoId ? videoId : "") +
                                "&t=" + std::to_string(static_cast<int>(start));
    OPENBROWSER_0_S(address.c_str());
}

} // namespace QEL
