/*
 * Builds a sprite's four vertices (corner positions, colour, texture coordinates) and draws them
 * at once through the active renderer, and answers on-screen, hit and coordinate questions.
 * SpriteDrawContext::Current snapshots the display mapping, and WriteCorners, WriteColor and
 * WriteUVs fill one quad from it in the order left-top, left-bottom, right-top, right-bottom.
 * FillQuadVertices serves callers that bring their own vertex memory, while Draw uploads into one
 * vertex object shared by every sprite. Drawn pixel area gathers in the context and reaches the
 * frame counters only through AddPixelsToFrame.
 */
#include "core/display_mapping.h"
#include "core/frame_timing.h"
#include "foundation/saturating_cast.h"
#include "renderer/shader.h"
#include "renderer/shader_constant.h"
#include "scene2d/image.h"
#include "scene2d/sprite.h"

#include <algorithm>
#include <cmath>

// A sprite's quad (corners, colours, UVs), its immediate draw, and the geometry tests and
// conversions.

namespace QEL {

namespace {

// Created on the first Draw that finds it empty and reused by every later Draw, each of which
// uploads its own four vertices before drawing.
VertexHandle g_spriteVertices = nullptr;

// False with no bone, with no hook installed, or when the hook cannot read the bone; callers then
// treat the sprite as having no bone.
bool BoneTransformOf(const Bone2D* bone, BoneWorldTransform* out) {
    if (!bone) return false;
    const SpriteAnimHooks& hooks = GetSpriteAnimHooks();
    return hooks.getBoneTransform && hooks.getBoneTransform(bone, out);
}

// Script positions such as 1e30 or infinity reach these pixels: they saturate.
std::int32_t Nearest(float value) {
    return SaturatingRound<std::int32_t>(value);
}

} // namespace

// The handle is cleared even with no active renderer, so the next Draw creates a new vertex object
// instead of using one from a renderer that is gone.
void DeleteSpriteVertexObject() {
    if (g_spriteVertices) {
        if (Renderer* renderer = ActiveRenderer()) renderer->DeleteVertices(g_spriteVertices);
    }
    g_spriteVertices = nullptr;
}

// Zoom centre stays at its default unless viewZoomMode is 1, which centres it on the virtual
// screen. The visible bounds reach past the virtual area by the virtual offsets: width 100 with
// offsetX 10 gives -10 to 110.
SpriteDrawContext SpriteDrawContext::Current() {
    const DisplayMapping& d = GetDisplayMapping();
    SpriteDrawContext c;
    c.stretch = SpriteDisplayStretch();
    c.zoom = d.viewZoom;
    if (d.viewZoomMode == 1) {
        c.centreX = static_cast<float>(d.virtualWidth) / 2.0f;
        c.centreY = static_cast<float>(d.virtualHeight) / 2.0f;
    }
    c.shiftX = c.centreX + d.viewOffsetX;
    c.shiftY = c.centreY + d.viewOffsetY;
    c.left = -d.virtualOffsetX;
    c.right = static_cast<float>(d.virtualWidth) + d.virtualOffsetX;
    c.top = -d.virtualOffsetY;
    c.bottom = static_cast<float>(d.virtualHeight) + d.virtualOffsetY;
    c.unitX = VirtualUnitsPerPixelX();
    c.unitY = VirtualUnitsPerPixelY();
    // A zero virtual size leaves pixelsPerUnit at its defaults instead of dividing by zero; 1920
    // device pixels over 1280 virtual units gives 1.5.
    if (d.virtualWidth > 0 && d.virtualHeight > 0) {
        c.pixelsPerUnitX = static_cast<float>(d.deviceWidth) / static_cast<float>(d.virtualWidth);
        c.pixelsPerUnitY = static_cast<float>(d.deviceHeight) / static_cast<float>(d.virtualHeight);
    }
    return c;
}

// The sum is taken in unsigned arithmetic so that a very large count wraps instead of overflowing
// a signed int. Zeroing afterwards stops the same pixels from being added twice.
void SpriteDrawContext::AddPixelsToFrame() {
    FrameTiming& frame = GetFrameTiming();
    frame.spritePixelsDrawn =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(frame.spritePixelsDrawn) + pixelsDrawn);
    pixelsDrawn = 0;
}

// ---- the quad ---------------------------------------------------------------------------------------

void cSprite::WriteCorners(SpriteVertex* quad, const SpriteDrawContext& context) const {
    // Corners are measured from the offset point: width 32 with offsetX 16 gives -16 and 16.
    const float left = -offsetX;
    const float right = width - offsetX;
    const float top = -offsetY;
    const float bottom = height - offsetY;
    // This corner order is the one WriteUVs fills and the triangle strip that Draw sets up
    // expects.
    const float dxs[4] = {left, left, right, right};
    const float dys[4] = {top, bottom, top, bottom};

    BoneWorldTransform boneWorld;
    const bool hasBone = BoneTransformOf(bone, &boneWorld);
    if (angle == 0.0f) {
        for (int i = 0; i < 4; ++i) {
            quad[i].x = x + dxs[i];
            quad[i].y = y + dys[i];
        }
    } else {
        const float stretch = context.stretch;
        // Sine and cosine are recomputed only when the angle changes, then reused on later draws.
        if (angle != cachedAngle) {
            cachedAngle = angle;
            cachedSin = std::sin(angle);
            cachedCos = std::cos(angle);
        }
        const float c = cachedCos;
        const float s = cachedSin;
        // With bone scale compensation, each offset is scaled by the bone scale before rotating
        // and divided by it after; with 1 and 1 this is a plain rotation. Stretch divides the y
        // part of x and multiplies the x part of y: at angle pi/2 and stretch 1, corner (16, 0)
        // moves to (0, 16) from the position.
        float bx = 1.0f, by = 1.0f;
        if (hasBone && boneWorld.scaleCompensation) {
            bx = boneWorld.scaleX;
            by = boneWorld.scaleY;
        }
        for (int i = 0; i < 4; ++i) {
            quad[i].x = (dxs[i] * bx * c - dys[i] * by * s / stretch) / bx + x;
            quad[i].y = (dxs[i] * bx * s * stretch + dys[i] * by * c) / by + y;
        }
    }
    // The bone's 2x2 matrix and translation apply after the sprite's own rotation.
    if (hasBone) {
        for (int i = 0; i < 4; ++i) {
            const float px = quad[i].x;
            const float py = quad[i].y;
            quad[i].x = boneWorld.m00 * px + boneWorld.m01 * py + boneWorld.x;
            quad[i].y = boneWorld.m10 * px + boneWorld.m11 * py + boneWorld.y;
        }
    }
    // Snapping comes after the view mapping, so the corners land on whole pixels of the screen.
    if (flags & kSpriteFollowsView) {
        for (int i = 0; i < 4; ++i) {
            quad[i].x = context.ScreenX(quad[i].x);
            quad[i].y = context.ScreenY(quad[i].y);
        }
    }
    if (flags & kSpriteSnap) {
        const float unitX = context.unitX;
        const float unitY = context.unitY;
        for (int i = 0; i < 4; ++i) {
            // Rounds to the nearest multiple of the unit: unit 0.5 and x 3.3 give floor(6.6 + 0.5)
            // * 0.5 = 3.5. A unit of zero leaves that axis unsnapped.
            if (unitX > 0.0f) quad[i].x = std::floor(quad[i].x / unitX + 0.5f) * unitX;
            if (unitY > 0.0f) quad[i].y = std::floor(quad[i].y / unitY + 0.5f) * unitY;
        }
    }
    for (int i = 0; i < 4; ++i) quad[i].z = depthValue;
}

void cSprite::WriteColor(SpriteVertex* quad) const {
    for (int i = 0; i < 4; ++i) {
        quad[i].r = red;
        quad[i].g = green;
        quad[i].b = blue;
        quad[i].a = alpha;
    }
}

// With no image the UVs are left as they are. Custom UVs are read as u, v pairs in corner order.
void cSprite::WriteUVs(SpriteVertex* quad) const {
    if (!image) return;
    if (customUVs) {
        for (int i = 0; i < 4; ++i) {
            quad[i].u = uvs[i * 2];
            quad[i].v = uvs[i * 2 + 1];
        }
        return;
    }
    float uL, vT, uR, vB;
    if (frameCount > 0) {
        // An out-of-range currentFrame is clamped to the first or last frame.
        const SpriteFrame& frame = frames[std::clamp(currentFrame, 0, frameCount - 1)];
        uL = frame.uL;
        vT = frame.vT;
        uR = frame.uR;
        vB = frame.vB;
    } else {
        uL = image->uMin;
        vT = image->vMin;
        uR = image->uMax;
        vB = image->vMax;
    }
    // The scale divides the span and the offset shifts both edges: 0 to 1 with scale 2 and offset
    // 0.25 becomes 0.25 to 0.75.
    uR = (uR - uL) / uvScaleU + uL + uvOffsetU;
    vB = (vB - vT) / uvScaleV + vT + uvOffsetV;
    uL += uvOffsetU;
    vT += uvOffsetV;
    // Each edge moves inward by uvBorder texels: 0.5 on a 256-wide texture is about 0.00195.
    if (uvBorder > 0.0f) {
        const float textureW = static_cast<float>(image->GetTextureWidth());
        const float textureH = static_cast<float>(image->GetTextureHeight());
        if (textureW > 0.0f && textureH > 0.0f) {
            uL += uvBorder / textureW;
            vT += uvBorder / textureH;
            uR -= uvBorder / textureW;
            vB -= uvBorder / textureH;
        }
    }
    // Flipping comes after the inset, so the inset stays on both edges.
    if (flags & kSpriteFlipH) std::swap(uL, uR);
    if (flags & kSpriteFlipV) std::swap(vT, vB);
    quad[0].u = uL;
    quad[0].v = vT;
    quad[1].u = uL;
    quad[1].v = vB;
    quad[2].u = uR;
    quad[2].v = vT;
    quad[3].u = uR;
    quad[3].v = vB;
}

// Counts the unrotated size in device pixels, with no bone scale: 32 units at 1.5 pixels per unit
// is 48, and 48 by 48 adds 2304.
void cSprite::AddPixelsDrawn(SpriteDrawContext& context) const {
    const std::int32_t w = Nearest(context.pixelsPerUnitX * width);
    const std::int32_t h = Nearest(context.pixelsPerUnitY * height);
    context.pixelsDrawn += static_cast<std::uint32_t>(w) * static_cast<std::uint32_t>(h);
}

// An invisible sprite writes nothing and counts nothing, so the caller's memory keeps what it
// held.
void cSprite::FillQuadVertices(SpriteVertex* quad, SpriteDrawContext& context) const {
    if (!(flags & kSpriteVisible)) return;
    AddPixelsDrawn(context);
    WriteCorners(quad, context);
    WriteColor(quad);
    WriteUVs(quad);
}

// Builds its own context and adds its pixels to the frame at once.
void cSprite::FillQuadVertices(SpriteVertex* quad) {
    SpriteDrawContext context = SpriteDrawContext::Current();
    FillQuadVertices(quad, context);
    context.AddPixelsToFrame();
}

void cSprite::Draw() {
    SpriteDrawContext context = SpriteDrawContext::Current();
    // Invisible or off-screen sprites return before any pixels are counted.
    if (!(flags & kSpriteVisible) || !IsOnScreen(context)) return;
    Renderer* renderer = ActiveRenderer();
    if (!renderer || !shader) return;
    AddPixelsDrawn(context);
    context.AddPixelsToFrame();
    // Value-initialised vertices have zero colour, so marking the colour dirty makes the first
    // draw write it.
    if (!vertices) {
        vertices = new SpriteVertex[4]();
        flags |= kSpriteColorDirty;
    }
    WriteCorners(vertices, context);
    // Colour is rewritten only when a setter marked it dirty; corners and UVs are rewritten on
    // every draw.
    if (flags & kSpriteColorDirty) {
        WriteColor(vertices);
        flags &= ~kSpriteColorDirty;
    }
    WriteUVs(vertices);
    // If creation fails the sprite is not drawn, and the next Draw tries again.
    if (!g_spriteVertices) renderer->CreateVertices(sizeof(SpriteVertex), &g_spriteVertices);
    if (!g_spriteVertices) return;
    renderer->SetVertices(g_spriteVertices, vertices, 4);
    // The layout depends on the shader, so it is rebuilt only after the shader changes, which
    // marks it dirty.
    if (flags & kSpriteLayoutDirty) {
        SetupSpriteVertexLayout(&layout, shader);
        layout.primitive = kPrimitiveTriangleStrip;
        flags &= ~kSpriteLayoutDirty;
    }
    // The scissor is turned from virtual units into pixels and clamped into the 16-bit fields.
    // With pixel scissoring on, the stored rectangle is left as it is.
    if ((flags & kSpriteScissorOn) && !(flags & kSpritePixelScissorOn)) {
        int sx = 0, sy = 0, sw = 0, sh = 0;
        GetScissorPixels(&sx, &sy, &sw, &sh);
        renderState.scissorX = static_cast<std::uint16_t>(std::clamp(sx, 0, 65535));
        renderState.scissorY = static_cast<std::uint16_t>(std::clamp(sy, 0, 65535));
        renderState.scissorWidth = static_cast<std::uint16_t>(std::clamp(sw, 0, 65535));
        renderState.scissorHeight = static_cast<std::uint16_t>(std::clamp(sh, 0, 65535));
    }
    // A refused pipeline or texture leaves nothing fit to draw with.
    if (renderer->BindPipeline(nullptr, shader, &renderState, &layout, &pipeline) != 0) return;
    // highestStage -1 gives zero stages.
    const TextureStageList stageList{stageSources, static_cast<std::uint32_t>(highestStage + 1)};
    ShaderConstantTable* constants = nullptr;
    // The sprite's position and size constants are sent only to a shader that reads the sprite
    // rectangle; any other shader gets no constant table.
    if (ReadsSpriteUniforms()) {
        if (positionConstant) positionConstant->SetVector2(x, y);
        if (sizeConstant) sizeConstant->SetVector2(width, height);
        constants = itemConstants;
    }
    if (renderer->BindShaderConstants(nullptr, shader, constants, nullptr, &stageList, &binding) != 0) return;
    renderer->DrawVertices(nullptr, g_spriteVertices, -1);
}

// ---- tests ------------------------------------------------------------------------------------------

bool cSprite::IsOnScreen() const {
    return IsOnScreen(SpriteDrawContext::Current());
}

// Tests a bounding circle of visualRadius around the position. A bone moves the centre and
// multiplies the radius by its larger scale.
bool cSprite::IsOnScreen(const SpriteDrawContext& context) const {
    float r = visualRadius;
    float cx = x;
    float cy = y;
    BoneWorldTransform boneWorld;
    if (BoneTransformOf(bone, &boneWorld)) {
        r *= std::max(boneWorld.scaleX, boneWorld.scaleY);
        const float px = cx;
        cx = boneWorld.m00 * px + boneWorld.m01 * cy + boneWorld.x;
        cy = boneWorld.m10 * px + boneWorld.m11 * cy + boneWorld.y;
    }
    float xPlus = cx + r, xMinus = cx - r, yPlus = cy + r, yMinus = cy - r;
    if (flags & kSpriteFollowsView) {
        xPlus = context.ScreenX(xPlus);
        xMinus = context.ScreenX(xMinus);
        yPlus = context.ScreenY(yPlus);
        yMinus = context.ScreenY(yMinus);
    }
    // Off screen only when the whole circle is past one edge: x 120 with radius 15 and right 110
    // still counts as on screen.
    return !(xPlus < context.left || xMinus > context.right || yPlus < context.top ||
             yMinus > context.bottom);
}

// For sprites that do not follow the view, the point first goes through WorldToScreen. It then
// must pass the scissor rectangle, the collision circle, and then either the physics shapes or the
// sprite rectangle.
bool cSprite::GetHitTest(float wx, float wy) const {
    if (!(flags & kSpriteFollowsView)) {
        wx = WorldToScreenX(wx);
        wy = WorldToScreenY(wy);
    }
    if ((flags & kSpriteScissorOn) &&
        (wx < scissorX1 || wx > scissorX2 || wy < scissorY1 || wy > scissorY2)) {
        return false;
    }
    const float s = SpritePhysicsScale();
    const float stretch = SpriteDisplayStretch();
    const float ex = (x - wx) * s;
    const float ey = (y - wy) / stretch * s;
    // The circle test runs in physics units: scale 0.2 and 100 units apart gives 20, which fails
    // against radius 15.
    if (ex * ex + ey * ey > collisionRadius * collisionRadius) return false;
    const SpritePhysicsHooks& hooks = GetSpritePhysicsHooks();
    if (mainShape && hooks.shapesContainPoint)
        return hooks.shapesContainPoint(this, wx * s, wy / stretch * s);
    float lx, ly;
    // Inverse rotation with stretch, matching the corner rotation in WriteCorners.
    if (angle != 0.0f) {
        const float c = std::cos(angle);
        const float sn = std::sin(angle);
        lx = (wy - y) * sn / stretch + (wx - x) * c;
        ly = (wy - y) * c - (wx - x) * sn * stretch;
    } else {
        lx = wx - x;
        ly = wy - y;
    }
    // The local point is moved by the offset into the rectangle from 0 to width and 0 to height.
    return lx + offsetX >= 0.0f && lx + offsetX <= width && ly + offsetY >= 0.0f && ly + offsetY <= height;
}

void cSprite::GetScissorPixels(int* outX, int* outY, int* outWidth, int* outHeight) const {
    *outX = *outY = *outWidth = *outHeight = 0;
    // A scissor of all zeros means none set, and all four outputs stay 0.
    if (scissorX1 == 0.0f && scissorY1 == 0.0f && scissorX2 == 0.0f && scissorY2 == 0.0f) return;
    float x1 = scissorX1, y1 = scissorY1, x2 = scissorX2, y2 = scissorY2;
    if (flags & kSpriteFollowsView) {
        x1 = WorldToScreenX(x1);
        x2 = WorldToScreenX(x2);
        y1 = WorldToScreenY(y1);
        y2 = WorldToScreenY(y2);
    }
    const Renderer* renderer = ActiveRenderer();
    const DisplayMapping& d = GetDisplayMapping();
    // The renderer's origin setting wins over the display mapping's. Drawing into an image whose
    // target flips Y inverts the choice again, so the lower edge becomes the pixel start.
    bool flipped = renderer ? !renderer->topLeftOrigin : !d.topLeftOrigin;
    if ((renderer ? renderer->flippedRenderTargets != 0 : d.renderToImageFlipsY) && d.renderImageSet) {
        flipped = !flipped;
    }
    *outX = VirtualToTargetX(x1);
    *outY = VirtualToTargetY(flipped ? y2 : y1);
    *outWidth = SaturatingDifference<int>(VirtualToTargetX(x2), *outX);
    *outHeight = SaturatingDifference<int>(VirtualToTargetY(flipped ? y1 : y2), *outY);
}

// Distance from the offset point to the farthest corner: width 32 with offsetX 8 picks the far
// edge, dx 24; height 16 with offsetY 8 picks the near edge, dy -8; the radius is about 25.3. With
// stretch the larger of both lengths is kept.
void cSprite::UpdateVisualRadius() {
    const float dx = (offsetX < width / 2.0f ? width : 0.0f) - offsetX;
    const float dy = (offsetY < height / 2.0f ? height : 0.0f) - offsetY;
    float radius = std::sqrt(dx * dx + dy * dy);
    const float stretch = SpriteDisplayStretch();
    if (stretch != 1.0f) {
        const float sy = dy * stretch;
        const float sx = dx / stretch;
        radius = std::max(radius, std::sqrt(sy * sy + sx * sx));
    }
    visualRadius = radius;
}

// ---- conversions ------------------------------------------------------------------------------------

float cSprite::GetWorldXFromSprite(float lx, float ly) const {
    // These four conversions use only angle and position: no stretch, offset or bone.
    return std::cos(angle) * lx - std::sin(angle) * ly + x;
}

float cSprite::GetWorldYFromSprite(float lx, float ly) const {
    return std::sin(angle) * lx + std::cos(angle) * ly + y;
}

// Inverse of the rotation above, giving sprite-local coordinates.
float cSprite::GetXFromWorld(float wx, float wy) const {
    return std::cos(angle) * (wx - x) + std::sin(angle) * (wy - y);
}

float cSprite::GetYFromWorld(float wx, float wy) const {
    return std::cos(angle) * (wy - y) - std::sin(angle) * (wx - x);
}

// Local units to image pixels: a 64-pixel image on a 32-unit sprite maps 10 to 20.
int cSprite::GetPixelFromX(float px) const {
    if (!image) return 0;
    return Nearest(static_cast<float>(image->width) * px / width);
}

int cSprite::GetPixelFromY(float py) const {
    if (!image) return 0;
    return Nearest(static_cast<float>(image->height) * py / height);
}

// A zero image width returns 0 instead of dividing by zero.
float cSprite::GetXFromPixel(int px) const {
    if (!image || image->width == 0) return 0.0f;
    return static_cast<float>(px) * width / static_cast<float>(image->width);
}

float cSprite::GetYFromPixel(int py) const {
    if (!image || image->height == 0) return 0.0f;
    return static_cast<float>(py) * height / static_cast<float>(image->height);
}

} // namespace QEL
