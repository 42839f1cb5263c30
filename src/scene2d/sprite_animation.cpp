#include "foundation/app_errors.h"
#include "scene2d/image.h"
#include "scene2d/sprite.h"

#include <algorithm>
#include <cmath>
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

// A frame array of exactly capacity frames holding the first count frames of the old one.
SpriteFrame* Regrow(SpriteFrame* old, int count, int capacity) {
    auto* grown = new SpriteFrame[static_cast<std::size_t>(capacity)];
    for (int i = 0; i < count; ++i) grown[i] = old[i];
    delete[] old;
    return grown;
}

} // namespace

void cSprite::RemoveFrameImageUsers() {
    if (!(flags & kSpriteTrackImages)) return;
    for (int i = 0; i < frameCount; ++i) {
        cImage* frameImage = frames[i].image;
        if (!frameImage || frameImage == image) continue;
        // An image that is still an additional image stays registered.
        bool staged = false;
        for (int stage = 1; stage <= highestStage; ++stage) staged = staged || stages[stage] == frameImage;
        if (!staged) frameImage->RemoveSpriteUser(creationSerial);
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
    if (!sheet || count <= 0 || frameWidth <= 0 || frameHeight <= 0) return 0;
    const float textureW = static_cast<float>(sheet->GetTextureWidth());
    const float textureH = static_cast<float>(sheet->GetTextureHeight());
    if (textureW <= 0.0f || textureH <= 0.0f) return 0;
    const auto startLeft = static_cast<std::int64_t>(textureW * sheet->uMin);
    std::int64_t left = startLeft;
    std::int64_t top = static_cast<std::int64_t>(textureH * sheet->vMin);
    const auto rightLimit = static_cast<std::int64_t>(textureW * sheet->uMax);
    const auto bottomLimit = static_cast<std::int64_t>(textureH * sheet->vMax);
    int made = 0;
    while (made < count) {
        SpriteFrame& frame = into[made++];
        frame.uL = static_cast<float>(left) / textureW;
        frame.vT = static_cast<float>(top) / textureH;
        frame.uR = static_cast<float>(left + frameWidth) / textureW;
        frame.vB = static_cast<float>(top + frameHeight) / textureH;
        frame.width = frameWidth;
        frame.height = frameHeight;
        frame.image = sheet;
        if (left + 2 * std::int64_t(frameWidth) > rightLimit) {
            if (top + 2 * std::int64_t(frameHeight) > bottomLimit) break;
            top += frameHeight;
            left = startLeft;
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
    if (flags & kSpriteTrackImages) frameImage->AddSpriteUser(this, creationSerial);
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
    // A count of 0 or below makes no frames.
    if (count <= 0 || !image) return;
    if (frameWidth <= 0 || frameHeight <= 0 || image->width < static_cast<std::uint32_t>(frameWidth) ||
        image->height < static_cast<std::uint32_t>(frameHeight)) {
        ReportNotBigEnough(image);
        return;
    }
    frames = new SpriteFrame[static_cast<std::size_t>(count)];
    frameCapacity = count;
    const int made = CutGrid(image, frameWidth, frameHeight, count, frames);
    if (made < count) ReportNotBigEnough(image);
    frameCount = made;
    currentFrameWidth = frameWidth;
    currentFrameHeight = frameHeight;
    // The shown frame and the playing range stay within the new list.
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
    if (flags & kSpriteTrackImages) sheet->AddSpriteUser(this, creationSerial);
    if (frameCapacity < frameCount + count) {
        frames = Regrow(frames, frameCount, frameCount + count);
        frameCapacity = frameCount + count;
    }
    frameCount += CutGrid(sheet, frameWidth, frameHeight, count, frames + frameCount);
    UpdateAutoTransparency();
}

void cSprite::ClearAnimationFrames() {
    RemoveFrameImageUsers();
    delete[] frames;
    frames = nullptr;
    frameCount = frameCapacity = 0;
    currentFrame = 0;
    flags &= ~kSpritePlaying;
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
