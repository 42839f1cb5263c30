#pragma once
// Video playback: one video at a time, probed by LOADVIDEO and played into an engine image (and on
// the window through the video sprite). A decode thread (video_playback.h) paces pictures to the
// sound the voice has played and copies each due picture into the frame buffer under the frame
// lock; SWAP converts the newest one to RGBA and uploads it (UpdateVideoFrame).

#include <cstdint>

namespace QEL {

class cImage;
class cSprite;

// YUY2 (4-byte groups Y0 U Y1 V, (width + 1) / 2 groups a row) to RGBA rows from the top, with
// the integer BT.601 studio-range conversion; alpha 255.
void ConvertYuy2ToRgba(const std::uint8_t* yuy2, int width, int height, std::uint8_t* rgba);
// BGR24 rows of width x 3 bytes, the bottom row first, to RGBA rows from the top; alpha 255.
void ConvertBgr24ToRgba(const std::uint8_t* bgr, int width, int height, std::uint8_t* rgba);

// Once per frame from SWAP, after the clear: draws the video sprite, stops an ended video and
// uploads a new picture.
void UpdateVideoFrame();
// Master reset and exit: DELETEVIDEO.
void ResetVideo();
// The script deleted an image: the video stops uploading into it.
void VideoImageDeleted(cImage* image);
// For tests: the video sprite (null until PLAYVIDEO made it), and whether a render cannot run
// the video's voice dry (two chunks queued, or all of the sound queued, or no voice at work).
const cSprite* GetVideoSprite();
bool VideoSoundAhead();

// The host of the video site's watch page.
inline constexpr const char* kVideoSiteHost = "www.youtube.com";

} // namespace QEL
