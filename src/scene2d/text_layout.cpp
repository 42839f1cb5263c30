// cText layout, moving, hit test, clipping, blending and drawing.
#include "core/display_mapping.h"
#include "renderer/shader.h"
#include "scene2d/font.h"
#include "scene2d/image.h"
#include "scene2d/sprite.h"
#include "scene2d/text.h"

#include <algorithm>
#include <cmath>

namespace QEL {

namespace {

float SnapToPixels(float value, float units) {
    // Rounds to a whole number of pixels given in virtual units. Example: value 10.3 with units
    // 0.5 gives 20.6, rounded to 21, which is 10.5. Non-positive units leave the value unchanged.
    return units > 0.0f ? std::nearbyint(value / units) * units : value;
}

} // namespace

// Glyph metrics in virtual units at the units Layout took; W, DX and DY run only within it or
// after it.
float cText::W(int k) const {
    const cSprite* sprite = chars_[static_cast<std::size_t>(k)];
    // With a glyph, the width is its pixel advance times the layout units and glyph scale. Bitmap
    // letters use the sprite's own width.
    return sprite->glyph ? static_cast<float>(sprite->glyph->advance) * layoutUnitX_ * glyphScale_
                         : sprite->width;
}

float cText::DX(int k) const {
    const cSprite* sprite = chars_[static_cast<std::size_t>(k)];
    // Letters without a glyph get no offset and sit exactly at the pen position.
    return sprite->glyph ? static_cast<float>(sprite->glyph->offsetX) * layoutUnitX_ * glyphScale_ : 0.0f;
}

float cText::DY(int k) const {
    const cSprite* sprite = chars_[static_cast<std::size_t>(k)];
    return sprite->glyph ? static_cast<float>(sprite->glyph->offsetY) * layoutUnitY_ * glyphScale_ : 0.0f;
}

// Without rotation a character sits at the pen position p plus its glyph offset, on line top t.
// With rotation, the sprite's offset point relative to the text origin is rotated, and the offset
// is taken off again to give the position.
void cText::Place(int k, float p, float t, float c, float sx, float sy, bool rotated) {
    cSprite* sprite = chars_[static_cast<std::size_t>(k)];
    if (!rotated) {
        sprite->SetPosition(originX + p + DX(k), t + DY(k));
        return;
    }
    const float ox = sprite->offsetX;
    const float oy = sprite->offsetY;
    const float lx = ox + p + DX(k);
    const float ly = (t - originY) + oy + DY(k);
    sprite->SetPosition(originX + lx * c - ly * sx - ox, originY + lx * sy + ly * c - oy);
}

void cText::PlaceLine(int j, int i, float p, float t, float c, float sx, float sy, bool rotated) {
    // The pen advances by each character's width plus the spacing.
    for (int k = j; k <= i; ++k) {
        Place(k, p, t, c, sx, sy, rotated);
        p += W(k) + spacing;
    }
}

void cText::Layout() {
    // Stores the units so W, DX and DY measure with the same scale this layout uses.
    layoutUnitX_ = VirtualUnitsPerPixelX();
    layoutUnitY_ = VirtualUnitsPerPixelY();
    originX = truetypeSnap ? SnapToPixels(x, layoutUnitX_) : x;
    originY = truetypeSnap ? SnapToPixels(y, layoutUnitY_) : y;
    lineCount = 1;
    totalWidth = totalHeight = 0.0f;
    const bool rotated = angle != 0.0f;
    float c = 1.0f, sx = 0.0f, sy = 0.0f;
    if (rotated) {
        // x uses sin divided by the aspect correction and y uses sin multiplied by it.
        const float stretch = GetDisplayMapping().aspectCorrection;
        c = std::cos(angle);
        const float s = std::sin(angle);
        sx = s / stretch;
        sy = s * stretch;
    }
    alignment = std::clamp(alignment, 0, 2);
    float t = originY;
    // Only characters that have a sprite are laid out.
    const int n = std::min(string_.GetLength(), static_cast<int>(chars_.size()));
    bool lastPlaced = false;
    if (n == 0) {
        // The same value the final height formula gives for a single empty line.
        totalHeight = -lineSpacing;
    } else {
        int j = 0;
        int lastSpace = -1;
        // lookAhead is the width of the current line through the next character, so wrapping
        // happens before that character would overflow.
        float lookAhead = W(0);
        float tail = 0.0f;
        for (int i = 0; i < n; ++i) {
            if (i < n - 1) lookAhead += W(i + 1) + spacing;
            int code = codes_[static_cast<std::size_t>(i)];
            if (code == ' ') lastSpace = i;
            // A positive maxWidth limits the line width. A negative one limits characters per
            // line; with -10, a line wraps once i - j exceeds 10.
            const bool wrap = (maxWidth > 0.0f && lookAhead > maxWidth) ||
                              (maxWidth < 0.0f && static_cast<float>(i - j) > -maxWidth);
            // Backs up to the last space after the line start so the word moves to the next line.
            // The space ends the line and the loop resumes after it. With no such space the line
            // breaks at i.
            if (wrap && code != '\n' && lastSpace > j) {
                i = lastSpace;
                code = ' ';
            }
            if (code == '\n' || wrap) {
                float width = 0.0f;
                for (int k = j; k <= i; ++k) width += W(k) + spacing;
                if (width > 0.0f) width -= spacing;
                totalWidth = std::max(totalWidth, width);
                const bool breaker = code == '\n' || code == ' ';
                float p = 0.0f;
                if (alignment == 1) {
                    // A breaking space or newline is left out of centring and right alignment.
                    // Example: right alignment, width 100, trailing space 5 wide, spacing 0 gives
                    // p = -95.
                    p = -width / 2.0f + (breaker ? (W(i) + spacing) / 2.0f : 0.0f);
                } else if (alignment == 2) {
                    p = -width + (breaker ? W(i) + spacing : 0.0f);
                }
                PlaceLine(j, i, p, t, c, sx, sy, rotated);
                j = i + 1;
                // Each line moves down by the text size plus the line spacing.
                t += lineSpacing + effectiveSize;
                lookAhead = j < n ? W(j) : 0.0f;
                ++lineCount;
                lastSpace = -1;
                tail = 0.0f;
            } else if (alignment != 0) {
                // tail is the unfinished line's width and is only needed for centre and right
                // alignment.
                tail += W(i) + spacing;
            }
        }
        if (alignment == 0) {
            if (j < n) {
                float sum = 0.0f;
                for (int k = j; k < n; ++k) sum += W(k) + spacing;
                PlaceLine(j, n - 1, 0.0f, t, c, sx, sy, rotated);
                totalWidth = std::max(totalWidth, sum - spacing);
                totalHeight = t - originY + effectiveSize;
                lastPlaced = true;
            }
        } else if (tail > 0.0f) {
            tail -= spacing;
            totalWidth = std::max(totalWidth, tail);
            // Centred text is shifted by half the last line's width and right-aligned text by all
            // of it.
            if (j < n) PlaceLine(j, n - 1, alignment == 1 ? -tail / 2.0f : -tail, t, c, sx, sy, rotated);
            totalHeight = t - originY + effectiveSize;
            lastPlaced = true;
        }
        // When the text ends on a break, the height ends at the last placed line. Example: size
        // 20, line spacing 4, two lines plus a trailing newline give 68 - 24 = 44.
        if (!lastPlaced) totalHeight = t - originY - lineSpacing;
    }
    for (cSprite* sprite : chars_) {
        // The characters take the text's angle; this SetAngleRad is cSprite's own.
        if (sprite->angle != angle) sprite->SetAngleRad(angle);
    }
}

// This setter and those below store the value and lay out every character again.
void cText::SetAlignment(int mode) {
    alignment = std::clamp(mode, 0, 2);
    Layout();
}

void cText::SetAngle(float degrees) {
    // Degrees are converted to radians.
    angle = degrees * 3.1415927f / 180.0f;
    Layout();
}

void cText::SetAngleRad(float radians) {
    angle = radians;
    Layout();
}

void cText::SetSpacing(float value) {
    spacing = value;
    Layout();
}

void cText::SetLineSpacing(float value) {
    lineSpacing = value;
    Layout();
}

void cText::SetMaxWidth(float value) {
    maxWidth = value;
    Layout();
}

void cText::SetPosition(float newX, float newY) {
    x = newX;
    y = newY;
    // Moves the existing sprites by the difference from the snapped origin instead of laying out
    // again; x keeps the unsnapped request.
    MoveBy(newX - originX, newY - originY);
}

void cText::SetX(float newX) {
    x = newX;
    MoveBy(newX - originX, 0.0f);
}

void cText::SetY(float newY) {
    y = newY;
    MoveBy(0.0f, newY - originY);
}

void cText::MoveBy(float dx, float dy) {
    // The step is snapped so characters stay on whole pixels, and a zero step returns early.
    if (truetypeSnap) {
        dx = SnapToPixels(dx, VirtualUnitsPerPixelX());
        dy = SnapToPixels(dy, VirtualUnitsPerPixelY());
    }
    if (dx == 0.0f && dy == 0.0f) return;
    originX += dx;
    originY += dy;
    for (cSprite* sprite : chars_) sprite->SetPosition(sprite->GetX() + dx, sprite->GetY() + dy);
}

bool cText::GetHitTest(float px, float py) const {
    // Screen-fixed text tests in screen coordinates. An all-zero scissor means no clipping.
    if (fixedToScreen) {
        const SpriteDrawContext context = SpriteDrawContext::Current();
        px = context.ScreenX(px);
        py = context.ScreenY(py);
    }
    if (scissor[0] != 0.0f || scissor[1] != 0.0f || scissor[2] != 0.0f || scissor[3] != 0.0f) {
        if (px < scissor[0] || px > scissor[2] || py < scissor[1] || py > scissor[3]) return false;
    }
    float rx = px - x;
    // x is the centre or right edge for alignment 1 or 2, so rx is shifted to measure from the
    // left edge.
    if (alignment == 1) rx += totalWidth * 0.5f;
    if (alignment == 2) rx += totalWidth;
    const float ry = py - y;
    return rx > 0.0f && ry > 0.0f && rx < totalWidth && ry < totalHeight;
}

void cText::SetScissor(float x1, float y1, float x2, float y2) {
    // The corners may come in any order. All zeros clears the scissor, and every character sprite
    // gets the result.
    if (x1 != 0.0f || y1 != 0.0f || x2 != 0.0f || y2 != 0.0f) {
        scissor[0] = std::min(x1, x2);
        scissor[1] = std::min(y1, y2);
        scissor[2] = std::max(x1, x2);
        scissor[3] = std::max(y1, y2);
    } else {
        scissor[0] = scissor[1] = scissor[2] = scissor[3] = 0.0f;
    }
    for (cSprite* sprite : chars_) sprite->SetScissor(scissor[0], scissor[1], scissor[2], scissor[3]);
}

void cText::SetPixelScissor(int px, int py, int pw, int ph) {
    if (px == 0 && py == 0 && pw == 0 && ph == 0) {
        pixelScissor[0] = pixelScissor[1] = pixelScissor[2] = pixelScissor[3] = 0;
    } else {
        // A negative origin becomes 0, and sizes are capped at 65535 to match the 16-bit
        // draw-state fields.
        pixelScissor[0] = std::max(px, 0);
        pixelScissor[1] = std::max(py, 0);
        pixelScissor[2] = std::min(pw, 65535);
        pixelScissor[3] = std::min(ph, 65535);
    }
    for (cSprite* sprite : chars_)
        sprite->SetPixelScissor(pixelScissor[0], pixelScissor[1], pixelScissor[2], pixelScissor[3]);
}

void cText::SetTransparency(int mode) {
    if (mode == transparency) return;
    transparency = mode;
    // An out-of-range mode is stored but not passed to the characters.
    if (mode < 0 || mode > 2) return;
    for (cSprite* sprite : chars_) sprite->SetTransparency(mode);
}

void cText::GrowBatch() {
    // Room for up to kTextMaxBatchQuads quads, at 4 vertices and 6 indices each. The buffers only
    // grow, and the index buffer is uploaded again after each growth.
    const std::size_t quads = std::min(chars_.size(), static_cast<std::size_t>(kTextMaxBatchQuads));
    if (quads_.size() >= quads * 4) return;
    quads_.resize(quads * 4);
    indices_.resize(quads * 6);
    FillQuadIndices(indices_.data(), quads);
    Renderer* renderer = ActiveRenderer();
    if (!renderer) return;
    if (!vertexHandle_) renderer->CreateVertices(sizeof(SpriteVertex), &vertexHandle_);
    if (vertexHandle_)
        renderer->SetIndices(vertexHandle_, indices_.data(), static_cast<std::uint32_t>(indices_.size()));
}

void cText::Flush(Renderer* renderer, int quads) {
    // Without a vertex buffer nothing is drawn. Otherwise the pipeline and the current page's
    // texture are bound, then this batch is uploaded and drawn.
    if (!vertexHandle_) return;
    renderer->BindPipeline(nullptr, layoutShader_, &drawState_, &layout_, &pipeline_);
    const TextureStageList stages{stage_, 1u};
    renderer->BindShaderConstants(nullptr, layoutShader_, constants_.GetCount() > 0 ? &constants_ : nullptr,
                                  nullptr, &stages, &binding_);
    renderer->SetVertices(vertexHandle_, quads_.data(), static_cast<std::uint32_t>(quads) * 4);
    renderer->DrawVertices(nullptr, vertexHandle_, quads * 6);
}

// One pass draws the characters whose letters live in one texture, in batches.
void cText::DrawPass(Renderer* renderer, cImage* root, SpriteDrawContext& context) {
    stage_[0] = root;
    const int n = std::min(string_.GetLength(), static_cast<int>(chars_.size()));
    int q = 0;
    for (int k = 0; k < n; ++k) {
        cSprite* sprite = chars_[static_cast<std::size_t>(k)];
        // Skips characters that have no image, use a different texture or are off screen.
        if (!sprite->image || sprite->image->GetRoot() != root || !sprite->IsOnScreen(context)) continue;
        sprite->FillQuadVertices(quads_.data() + static_cast<std::size_t>(q) * 4, context);
        // A batch is drawn once it holds more than kTextFlushQuads quads, and the remainder after
        // the loop.
        if (++q > kTextFlushQuads) {
            Flush(renderer, q);
            q = 0;
        }
    }
    if (q > 0) Flush(renderer, q);
}

void cText::Draw() {
    if (!visible || chars_.empty()) return;
    if (font_) {
        // A sized font is sized again when the display's units have changed since the last sizing.
        if (VirtualUnitsPerPixelX() != sizingUnitsX_ || VirtualUnitsPerPixelY() != sizingUnitsY_)
            SetSize(size_);
    } else if (DefaultsChanged()) {
        RefreshChars();
    }
    Renderer* renderer = ActiveRenderer();
    cSprite* first = chars_.front();
    const DefaultShaders& defaults = GetDefaultShaders();
    // A user shader wins, then the font shader for sized fonts, then the plain textured-colour
    // shader.
    cShader* shader = userShader_ ? userShader_ : sizedFont_ ? GetDefaultFontShader() : defaults.texColor;
    if (!renderer || !shader) return;
    GrowBatch();
    if (layoutShader_ != shader) {
        layoutShader_ = shader;
        SetupSpriteVertexLayout(&layout_, layoutShader_);
        layout_.primitive = kPrimitiveTriangles;
    }
    // All characters are drawn with the first character's render state.
    drawState_ = first->renderState;
    // A pixel scissor (already in the sprites' state) wins over the world one.
    if ((first->flags & kSpriteScissorOn) && !(first->flags & kSpritePixelScissorOn)) {
        // The world scissor, converted to pixels, is clamped into the 16-bit fields.
        int sx = 0, sy = 0, sw = 0, sh = 0;
        first->GetScissorPixels(&sx, &sy, &sw, &sh);
        drawState_.scissorX = static_cast<std::uint16_t>(std::clamp(sx, 0, 65535));
        drawState_.scissorY = static_cast<std::uint16_t>(std::clamp(sy, 0, 65535));
        drawState_.scissorWidth = static_cast<std::uint16_t>(std::clamp(sw, 0, 65535));
        drawState_.scissorHeight = static_cast<std::uint16_t>(std::clamp(sh, 0, 65535));
    }
    SpriteDrawContext context = SpriteDrawContext::Current();
    if (sizedFont_) {
        // One pass per font page texture.
        for (int page = 0; page < sizedFont_->GetPageCount(); ++page)
            DrawPass(renderer, sizedFont_->GetPage(page), context);
        context.AddPixelsToFrame();
        return;
    }
    cImage* extended = (extFontImage_ ? extFontImage_ : DefaultExtendedLetters())->GetRoot();
    cImage* basic = (fontImage_ ? fontImage_ : DefaultLetters())->GetRoot();
    DrawPass(renderer, extended, context);
    // Bitmap letters draw the extended texture, then the basic one unless both share a root.
    if (basic != extended) DrawPass(renderer, basic, context);
    context.AddPixelsToFrame();
}

} // namespace QEL
