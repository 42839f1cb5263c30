// How slots place their attachment sprites and how a skeleton draws its sprites, with the
// external ones slotted in by z order.
#include "anim2d/skeleton2d.h"

#include "scene2d/sprite.h"

#include <algorithm>
#include <cmath>

namespace QEL {

// Copies each slot's pose onto its attachment sprite, and draws a skeleton's visible attachments
// with externally fixed sprites interleaved by z order. Place turns Spriter-mode negative scales
// into flips, mirrored offsets and reversed angles. Draw buckets slots by draw order into a reused
// table, then walks the attached-sprite list once alongside it. Slots whose order falls outside
// the table come after the in-range ones, and the remaining attached sprites come last. The flag
// setters each toggle a single bit.
void Slot2D::Place(bool position, bool rotation, bool scale, bool offset) {
    cSprite* sprite = attachment;
    if (!sprite) return;
    sprite->SetColor(color >> 24, (color >> 16) & 0xFF, (color >> 8) & 0xFF, color & 0xFF);
    sprite->flags |= kSpriteVisible;
    sprite->bone = bone;
    const bool spriter = skeleton->spriterMode != 0;
    if (position) sprite->SetPositionByOffset(x, y);
    // World transforms run after sampling, so the bone's scale here is last frame's.
    float a = angle;
    if (spriter && bone && bone->worldScaleX * bone->worldScaleY < 0.0f) a = -a;
    if (rotation) sprite->SetAngle(a);
    if (offset) {
        const float ox = spriter && scaleX < 0.0f ? 1.0f - offsetX : offsetX;
        const float oy = spriter && scaleY < 0.0f ? 1.0f - offsetY : offsetY;
        sprite->SetOffset(ox * sprite->width, oy * sprite->height);
    }
    if (scale) {
        sprite->SetScaleByOffset(std::fabs(scaleX), std::fabs(scaleY));
        sprite->SetFlip(scaleX < 0.0f, scaleY < 0.0f);
    }
}

void Skeleton2D::Draw() {
    if (!(flags & kSkeletonVisible) || slots.empty()) return;
    const std::size_t count = slots.size();
    // Reused each frame and reset to null, so a slot from last frame's order is not drawn twice.
    if (drawTable.size() != count)
        drawTable.assign(count, nullptr);
    else
        std::fill(drawTable.begin(), drawTable.end(), nullptr);
    bool outOfRange = false;
    for (const auto& slot : slots) {
        if (!slot->attachment || !(slot->attachment->flags & kSpriteVisible)) continue;
        if (slot->drawOrder >= 0 && static_cast<std::size_t>(slot->drawOrder) < count)
            drawTable[static_cast<std::size_t>(slot->drawOrder)] = slot.get();
        else
            outOfRange = true;
    }
    auto node = attachedSprites.begin();
    for (std::size_t i = 0; i < count; ++i) {
        // The list is walked once: a sprite with zOrder 2 is drawn after slot 1 and before slot 2,
        // and one with a negative zOrder is drawn before slot 0.
        for (; node != attachedSprites.end() && node->zOrder <= static_cast<long long>(i); ++node)
            if (node->sprite) node->sprite->Draw();
        if (drawTable[i]) drawTable[i]->attachment->Draw();
    }
    // Draw orders outside the table (Spriter files make them) come after the slots in range.
    if (outOfRange) {
        for (const auto& slot : slots) {
            if (!slot->attachment || !(slot->attachment->flags & kSpriteVisible)) continue;
            if (slot->drawOrder < 0 || static_cast<std::size_t>(slot->drawOrder) >= count)
                slot->attachment->Draw();
        }
    }
    // Attached sprites whose zOrder is at least the slot count are drawn last.
    for (; node != attachedSprites.end(); ++node)
        if (node->sprite) node->sprite->Draw();
}

void Skeleton2D::FixToScreen(int fixed) {
    // A nonzero mode clears kSpriteFollowsView on every attachment; 0 sets it back.
    for (cSprite* sprite : attachments) {
        if (fixed)
            sprite->flags &= ~kSpriteFollowsView;
        else
            sprite->flags |= kSpriteFollowsView;
    }
}

void Skeleton2D::SetVisible(int visible) {
    if (visible)
        flags |= kSkeletonVisible;
    else
        flags &= ~kSkeletonVisible;
}

void Skeleton2D::SetFlipH(int flip) {
    if (flip)
        flags |= kSkeletonFlipH;
    else
        flags &= ~kSkeletonFlipH;
}

void Skeleton2D::SetFlipV(int flip) {
    if (flip)
        flags |= kSkeletonFlipV;
    else
        flags &= ~kSkeletonFlipV;
}

} // namespace QEL
