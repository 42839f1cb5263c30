// Script commands over a sprite's animation frames, its texture coordinates and the conversions
// between its pixels, its own coordinates and the world. Thin: each finds its sprite (SpriteFor)
// and calls cSprite.
#include "commands/command_handlers.h"
#include "foundation/app_errors.h"
#include "scene2d/image.h"
#include "scene2d/sprite.h"
#include "scene2d/sprite_table.h"

#include <algorithm>
#include <string>

namespace QEL {

namespace {

// Reads a value from the sprite of a script ID through get and casts it to Result. When SpriteFor
// finds no sprite, it has already reported "Sprite <ID> does not exist", and the caller gets
// Result(), which is 0 for the int and float results used here.
template <class Result, class Get>
Result Read(int id, Get get) {
    const cSprite* sprite = SpriteFor(id);
    return sprite ? static_cast<Result>(get(*sprite)) : Result();
}

// Runs change on the sprite of a script ID. An unknown ID ends with SpriteFor's message and
// changes nothing.
template <class Fn>
void Change(int id, Fn change) {
    if (cSprite* sprite = SpriteFor(id)) change(*sprite);
}

} // namespace

// ---- frames and playback ----

void SETSPRITEANIMATION_0_L_L_L_L(int id, int frameWidth, int frameHeight, int count) {
    // SetAnimation first clears all earlier frames and then cuts the grid from the sprite's
    // current image, so calling this again replaces the animation rather than extending it.
    Change(id, [&](cSprite& s) { s.SetAnimation(frameWidth, frameHeight, count); });
}

void ADDSPRITEANIMATIONFRAME_0_L_L(int id, int imageId) {
    cSprite* sprite = SpriteFor(id);
    if (!sprite) return;
    // ID 0 is never looked up and falls into the same "does not exist" message as an unknown ID,
    // so a frame added here always has an image. The ID is printed unsigned, so -1 shows as
    // 4294967295.
    cImage* image = imageId == 0 ? nullptr : ImageTable().Find(static_cast<std::uint32_t>(imageId));
    if (!image) {
        ReportError(
            ("Image " + std::to_string(static_cast<std::uint32_t>(imageId)) + " does not exist").c_str());
        return;
    }
    // Each call grows the frame array by exactly one. The first frame added also resizes the
    // sprite to that frame's size when it differs.
    sprite->AddAnimationFrame(image);
}

void CLEARSPRITEANIMATIONFRAMES_0_L(int id) {
    Change(id, [](cSprite& s) { s.ClearAnimationFrames(); });
}

void SETSPRITEFRAME_0_L_L(int id, int frame) {
    Change(id, [&](cSprite& s) { s.SetFrame(frame); });
}

void PLAYSPRITE_0_L_F_L_L_L(int id, float fps, int loop, int from, int to) {
    // Any positive loop turns looping on. from and to are 1-based: a from below 1 means the first
    // frame, and a to below 1 or past the end means the last. A to below from plays backwards.
    Change(id, [&](cSprite& s) { s.PlayAnimation(fps, loop > 0, from, to); });
}

void PLAYSPRITE_0_L(int id) {
    // Defaults: 10 frames a second, looping, over every frame (-1 selects the first and last).
    PLAYSPRITE_0_L_F_L_L_L(id, 10.0f, 1, -1, -1);
}

void PLAYSPRITE_0_L_F(int id, float fps) {
    PLAYSPRITE_0_L_F_L_L_L(id, fps, 1, -1, -1);
}

void PLAYSPRITE_0_L_F_L(int id, float fps, int loop) {
    PLAYSPRITE_0_L_F_L_L_L(id, fps, loop, -1, -1);
}

void STOPSPRITE_0_L(int id) {
    // Only the playing flag is cleared, so currentFrame and the frame timer stay as they were for
    // RESUMESPRITE.
    Change(id, [](cSprite& s) { s.flags &= ~kSpritePlaying; });
}

void RESUMESPRITE_0_L(int id) {
    // Resuming before any PLAYSPRITE reports an error and plays at about 1/60 of a second per
    // frame.
    Change(id, [](cSprite& s) { s.ResumeAnimation(); });
}

void SETSPRITESPEED_0_L_F(int id, float fps) {
    // An fps of 0 or below becomes 0.001 fps, so secondsPerFrame is 1000.
    Change(id, [&](cSprite& s) { s.SetSpeed(fps); });
}

int GETSPRITEPLAYING_L_L(int id) {
    return Read<int>(id, [](const cSprite& s) { return (s.flags & kSpritePlaying) ? 1 : 0; });
}

int GETSPRITECURRENTFRAME_L_L(int id) {
    // currentFrame is 0-based internally; scripts see 1-based frames, so the first frame reads as
    // 1.
    return Read<int>(id, [](const cSprite& s) { return s.currentFrame + 1; });
}

int GETSPRITEFRAMECOUNT_L_L(int id) {
    return Read<int>(id, [](const cSprite& s) { return s.frameCount; });
}

// ---- texture coordinates ----

void SETSPRITEUV_0_L_F_F_F_F_F_F_F_F(int id, float u1, float v1, float u2, float v2, float u3, float v3,
                                     float u4, float v4) {
    Change(id, [&](cSprite& s) { s.SetUV(u1, v1, u2, v2, u3, v3, u4, v4); });
}

void RESETSPRITEUV_0_L(int id) {
    // Clears only the customUVs flag; the coordinates stored by SETSPRITEUV are not touched here.
    Change(id, [](cSprite& s) { s.customUVs = false; });
}

void SETSPRITEUVOFFSET_0_L_F_F(int id, float u, float v) {
    Change(id, [&](cSprite& s) {
        // Both offsets are stored as given, with no range check.
        s.uvOffsetU = u;
        s.uvOffsetV = v;
    });
}

void SETSPRITEUVSCALE_0_L_F_F(int id, float u, float v) {
    Change(id, [&](cSprite& s) { s.SetUVScale(u, v); });
}

void SETSPRITEUVBORDER_0_L_F(int id, float border) {
    // A negative border is stored as 0.
    Change(id, [&](cSprite& s) { s.uvBorder = std::max(0.0f, border); });
}

// ---- coordinate queries ----

float GETSPRITEXFROMPIXEL_F_L_L(int id, int column) {
    // Each of these conversions returns 0 for an unknown ID, which a script cannot tell apart from
    // a real result of 0.
    return Read<float>(id, [&](const cSprite& s) { return s.GetXFromPixel(column); });
}

float GETSPRITEYFROMPIXEL_F_L_L(int id, int row) {
    return Read<float>(id, [&](const cSprite& s) { return s.GetYFromPixel(row); });
}

int GETSPRITEPIXELFROMX_L_L_F(int id, float x) {
    return Read<int>(id, [&](const cSprite& s) { return s.GetPixelFromX(x); });
}

int GETSPRITEPIXELFROMY_L_L_F(int id, float y) {
    return Read<int>(id, [&](const cSprite& s) { return s.GetPixelFromY(y); });
}

float GETWORLDXFROMSPRITE_F_L_F_F(int id, float x, float y) {
    // Both sprite coordinates go to each call, and X and Y come from separate calls, so one point
    // takes two lookups.
    return Read<float>(id, [&](const cSprite& s) { return s.GetWorldXFromSprite(x, y); });
}

float GETWORLDYFROMSPRITE_F_L_F_F(int id, float x, float y) {
    return Read<float>(id, [&](const cSprite& s) { return s.GetWorldYFromSprite(x, y); });
}

float GETSPRITEXFROMWORLD_F_L_F_F(int id, float x, float y) {
    return Read<float>(id, [&](const cSprite& s) { return s.GetXFromWorld(x, y); });
}

float GETSPRITEYFROMWORLD_F_L_F_F(int id, float x, float y) {
    return Read<float>(id, [&](const cSprite& s) { return s.GetYFromWorld(x, y); });
}

int GETSPRITEINSCREEN_L_L(int id) {
    // The IsOnScreen result is returned as 1 or 0.
    return Read<int>(id, [](const cSprite& s) { return s.IsOnScreen() ? 1 : 0; });
}

} // namespace QEL
