#include "foundation/app_errors.h"
#include "scene2d/image.h"
#include "scene2d/sprite.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

// Animation frames of a sprite: whole images added one by one or grids cut from a sheet, played
// forwards or backwards at a frame rate.

namespace QEL {

namespace {

constexpr char kNotBigEnough[] = "Image is not big enough to have that many animation frames ";

void ReportNotBigEnough(const cImage* sheet) {
    std::string message = kNotBigEnough;
    message += sheet->name.GetText();
    ReportError(message.c_str());
}

// The sheet's rectangle in texture pixels, as grids are cut from it; false without a texture.
struct SheetRect {
    float textureW = 0.0f, textureH = 0.0f;
    std::int64_t left = 0, top = 0, right = 0, bottom = 0;
};

bool SheetRectOf(const cImage* sheet, SheetRect* rect) {
    rect->textureW = static_cast<float>(sheet->GetTextureWidth());
    rect->textureH = static_cast<float>(sheet->GetTextureHeight());
    if (rect->textureW <= 0.0f || rect->textureH <= 0.0f) return false;
    rect->left = static_cast<std::int64_t>(rect->textureW * sheet->uMin);
    rect->top = static_cast<std::int64_t>(rect->textureH * sheet->vMin);
    rect->right = static_cast<std::int64_t>(rect->textureW * sheet->uMax);
    rect->bottom = static_cast<std::int64_t>(rect->textureH * sheet->vMax);
    return true;
}

// The most frames a grid of the sheet makes, up to count: the first frame is always made, and
// the others while a whole cell fits across and down. The frame array is sized by this, not by a
// count the script may give in billions.
int GridFrames(const cImage* sheet, int frameWidth, int frameHeight, int count) {
    SheetRect rect;
    if (!sheet || count <= 0 || frameWidth <= 0 || frameHeight <= 0 || !SheetRectOf(sheet, &rect)) return 0;
    const std::int64_t across = std::max<std::int64_t>(1, (rect.right - rect.left) / frameWidth);
    const std::int64_t down = std::max<std::int64_t>(1, (rect.bottom - rect.top) / frameHeight);
    return static_cast<int>(std::min<std::int64_t>(across * down, count));
}

// A frame array of exactly capacity frames holding the first count frames of the old one.
SpriteFrame* Regrow(SpriteFrame* old, int count, int capacity) {
    auto* grown = new SpriteFrame[static_cast<std::size_t>(capacity)];
    for (int i = 0; i < count; ++i) grown[i] = old[i];
    delete[] old;
    return grown;
}

} // namespace

void cSprite::RemoveFrameImageUsers() {
    if (imageUses.Count() == 0) return;
    for (int i = 0; i < frameCount; ++i) {
        cImage* frameImage = frames[i].image;
        if (!frameImage || frameImage == image) continue;
        // An image that is still an additional image stays registered.
        bool staged = false;
        for (int stage = 1; stage <= highestStage; ++stage) staged = staged || stages[stage] == frameImage;
        if (!staged) LeaveImage(frameImage);
    }
}

void cSprite::FollowFrameSize(int frameWidth, int frameHeight, bool rebuildShape) {
    currentFrameWidth = frameWidth;
    currentFrameHeight = frameHeight;
    const float sx = width / unscaledWidth;
    const float sy = height / unscaledHeight;
    SetSize((flags & kSpriteWidthAuto) ? -1.0f : unscaledWidth,
            (flags & kSpriteHeightAuto) ? -1.0f : unscaledHeight, rebuildShape);
    if (sx != 1.0f || sy != 1.0f) SetScaleByOffset(sx, sy);
}

int cSprite::CutGrid(cImage* sheet, int frameWidth, int frameHeight, int count, SpriteFrame* into) {
    SheetRect rect;
    if (!sheet || count <= 0 || frameWidth <= 0 || frameHeight <= 0 || !SheetRectOf(sheet, &rect)) return 0;
    std::int64_t left = rect.left;
    std::int64_t top = rect.top;
    int made = 0;
    while (made < count) {
        SpriteFrame& frame = into[made++];
        frame.uL = static_cast<float>(left) / rect.textureW;
        frame.vT = static_cast<float>(top) / rect.textureH;
        frame.uR = static_cast<float>(left + frameWidth) / rect.textureW;
        frame.vB = static_cast<float>(top + frameHeight) / rect.textureH;
        frame.width = frameWidth;
        frame.height = frameHeight;
        frame.image = sheet;
        if (left + 2 * std::int64_t(frameWidth) > rect.right) {
            if (top + 2 * std::int64_t(frameHeight) > rect.bottom) break;
            top += frameHeight;
            left = rect.left;
        } else {
            left += frameWidth;
        }
    }
    return made;
}

void cSprite::AddAnimationFrame(cImage* frameImage) {
    if (!frameImage) return;
    if (frameCapacity < frameCount + 1) {
        frames = Regrow(frames, frameCount, frameCount + 1);
        frameCapacity = frameCount + 1;
    }
    UseImage(frameImage);
    SpriteFrame& frame = frames[frameCount];
    frame.uL = frameImage->uMin;
    frame.vT = frameImage->vMin;
    frame.uR = frameImage->uMax;
    frame.vB = frameImage->vMax;
    frame.width = static_cast<std::int32_t>(frameImage->width);
    frame.height = static_cast<std::int32_t>(frameImage->height);
    frame.image = frameImage;
    if (!image) SwitchImage(frameImage, false);
    ++frameCount;
    if (frameCount == 1 && (frame.width != currentFrameWidth || frame.height != currentFrameHeight)) {
        FollowFrameSize(frame.width, frame.height, true);
    }
    UpdateAutoTransparency();
}

void cSprite::SetAnimation(int frameWidth, int frameHeight, int count) {
    RemoveFrameImageUsers();
    delete[] frames;
    frames = nullptr;
    frameCount = frameCapacity = 0;
    DropOwnedImageIfUnshown();
    // A count of 0 or below makes no frames.
    if (count <= 0 || !image) return;
    if (frameWidth <= 0 || frameHeight <= 0 || image->width < static_cast<std::uint32_t>(frameWidth) ||
        image->height < static_cast<std::uint32_t>(frameHeight)) {
        ReportNotBigEnough(image);
        return;
    }
    const int fit = GridFrames(image, frameWidth, frameHeight, count);
    if (fit == 0) {
        // No texture to cut from.
        ReportNotBigEnough(image);
        return;
    }
    frameCapacity = fit;
    frames = new SpriteFrame[static_cast<std::size_t>(frameCapacity)];
    const int made = CutGrid(image, frameWidth, frameHeight, frameCapacity, frames);
    if (made < count) ReportNotBigEnough(image);
    frameCount = made;
    currentFrameWidth = frameWidth;
    currentFrameHeight = frameHeight;
    // The shown frame and the playing range stay within the new list (a grid has at least one).
    currentFrame = std::clamp(currentFrame, 0, frameCount - 1);
    firstFrame = std::clamp(firstFrame, 0, frameCount - 1);
    lastFrame = std::clamp(lastFrame, 0, frameCount - 1);

    const float sx = width / unscaledWidth;
    const float sy = height / unscaledHeight;
    SetSize((flags & kSpriteWidthAuto) ? -1.0f : unscaledWidth,
            (flags & kSpriteHeightAuto) ? -1.0f : unscaledHeight, true);
    if (sx != 1.0f || sy != 1.0f) {
        if (flags & kSpritePlacedByCorner) {
            const float cornerX = x - offsetX;
            const float cornerY = y - offsetY;
            SetScaleByOffset(sx, sy);
            SetPosition(cornerX, cornerY);
        } else {
            SetScaleByOffset(sx, sy);
        }
    }
}

void cSprite::AppendAnimationFrames(cImage* sheet, int frameWidth, int frameHeight, int count) {
    if (count <= 0 || !sheet) return;
    const int fit = GridFrames(sheet, frameWidth, frameHeight, std::min(count, INT32_MAX - frameCount));
    if (frameCapacity < frameCount + fit) {
        frames = Regrow(frames, frameCount, frameCount + fit);
        frameCapacity = frameCount + fit;
    }
    const int made = CutGrid(sheet, frameWidth, frameHeight, fit, frames + frameCount);
    frameCount += made;
    // A sheet that gave no frame is not shown, so the sprite does not become its user.
    if (made > 0) UseImage(sheet);
    UpdateAutoTransparency();
}

void cSprite::ClearAnimationFrames() {
    RemoveFrameImageUsers();
    delete[] frames;
    frames = nullptr;
    frameCount = frameCapacity = 0;
    currentFrame = 0;
    flags &= ~kSpritePlaying;
    DropOwnedImageIfUnshown();
}

void cSprite::PlayAnimation(float fps, bool loop, int first, int last) {
    if (frameCount <= 0) return;
    secondsPerFrame = 1.0f / (fps <= 0.0f ? 0.001f : fps);
    flags = loop ? flags | kSpriteLoop : flags & ~kSpriteLoop;
    firstFrame = first < 1 ? 0 : (first > frameCount ? frameCount - 1 : first - 1);
    lastFrame = (last < 1 || last > frameCount) ? frameCount - 1 : last - 1;
    flags |= kSpritePlaying;
    currentFrame = firstFrame;
    frameTimer = 0.0f;
    if (frames[firstFrame].image != image) SwitchImage(frames[firstFrame].image, false);
}

void cSprite::ResumeAnimation() {
    if (secondsPerFrame <= 0.0f) {
        secondsPerFrame = 0.016666668f;
        ReportError("ResumeSprite called without first calling PlaySprite");
    }
    flags |= kSpritePlaying;
}

void cSprite::SetSpeed(float fps) {
    secondsPerFrame = 1.0f / (fps <= 0.0f ? 0.001f : fps);
    if (frameTimer > secondsPerFrame) frameTimer = secondsPerFrame;
}

void cSprite::SetFrame(int n) {
    if (frameCount <= 0) {
        ReportErrorF("Tried to set an animation frame on a sprite (%d) that has no animation",
                     static_cast<int>(id));
        return;
    }
    if (n < 1 || n > frameCount) {
        ReportErrorF("Invalid frame number %d for sprite (%d), should be in the range 1 to %d.", n,
                     static_cast<int>(id), frameCount);
        n = n < 1 ? 1 : frameCount;
    }
    currentFrame = n - 1;
    const SpriteFrame& frame = frames[currentFrame];
    if (frame.image != image) {
        SwitchImage(frame.image, false);
        if (frame.width != currentFrameWidth || frame.height != currentFrameHeight) {
            FollowFrameSize(frame.width, frame.height, false);
        }
    }
}

void cSprite::UpdateAnimation(float dt) {
    if (frameCount <= 0 || !(flags & kSpritePlaying)) return;
    frameTimer += dt;
    if (!(frameTimer > secondsPerFrame) || !(secondsPerFrame > 0.0f)) return;
    // The number of steps comes from one division rather than a loop over the gathered time, so
    // a long pause at a high frame rate costs no more than a short one.
    const double ratio = static_cast<double>(frameTimer) / static_cast<double>(secondsPerFrame);
    std::int64_t steps =
        ratio > 9.0e15 ? std::int64_t(9.0e15) : static_cast<std::int64_t>(std::ceil(ratio)) - 1;
    if (steps < 1) steps = 1;
    frameTimer =
        static_cast<float>(static_cast<double>(frameTimer) - static_cast<double>(steps) * secondsPerFrame);
    if (frameTimer < 0.0f) frameTimer = 0.0f;

    currentFrame = std::clamp(currentFrame, 0, frameCount - 1);
    firstFrame = std::clamp(firstFrame, 0, frameCount - 1);
    lastFrame = std::clamp(lastFrame, 0, frameCount - 1);
    const bool backwards = lastFrame < firstFrame;
    auto step = [&]() {
        if (backwards) {
            if (--currentFrame >= lastFrame) return true;
        } else {
            if (++currentFrame <= lastFrame) return true;
        }
        if (flags & kSpriteLoop) {
            currentFrame = firstFrame;
            return true;
        }
        flags &= ~kSpritePlaying;
        currentFrame = lastFrame;
        return false;
    };
    // Within frameCount + 1 steps the frame is inside the playing range (or stopped); after that
    // whole cycles change nothing.
    std::int64_t walked = 0;
    const std::int64_t lead = std::min<std::int64_t>(steps, frameCount + 1);
    bool playing = true;
    for (; walked < lead && playing; ++walked) playing = step();
    if (playing && walked < steps) {
        const std::int64_t cycle = std::abs(lastFrame - firstFrame) + 1;
        std::int64_t rest = (steps - walked) % cycle;
        while (rest-- > 0 && playing) playing = step();
    }

    const SpriteFrame& frame = frames[currentFrame];
    if (frame.image != image) {
        SwitchImage(frame.image, false);
        if (frame.width != currentFrameWidth || frame.height != currentFrameHeight) {
            FollowFrameSize(frame.width, frame.height, false);
        }
    }
}

} // namespace QEL
