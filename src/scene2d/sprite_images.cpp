#include "core/display_mapping.h"
#include "renderer/shader.h"
#include "renderer/shader_constant.h"
#include "scene2d/image.h"
#include "scene2d/sprite.h"

#include <algorithm>
#include <cstdint>

// Images, image users, colour, transparency and the shader of a sprite.

namespace QEL {

namespace {

float ByteToFloat(std::uint32_t value) {
    return static_cast<float>(value) / 255.0f;
}

} // namespace

// ---- colour -----------------------------------------------------------------------------------------

void cSprite::SetColor(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
    red = ByteToFloat(r);
    green = ByteToFloat(g);
    blue = ByteToFloat(b);
    alpha = ByteToFloat(a);
    flags |= kSpriteColorDirty;
    UpdateAutoTransparency();
}

void cSprite::SetColorFloat(float r, float g, float b, float a) {
    red = r;
    green = g;
    blue = b;
    alpha = a;
    flags |= kSpriteColorDirty;
    UpdateAutoTransparency();
}

void cSprite::SetRed(std::uint32_t value) {
    red = ByteToFloat(value);
    flags |= kSpriteColorDirty;
}

void cSprite::SetGreen(std::uint32_t value) {
    green = ByteToFloat(value);
    flags |= kSpriteColorDirty;
}

void cSprite::SetBlue(std::uint32_t value) {
    blue = ByteToFloat(value);
    flags |= kSpriteColorDirty;
}

void cSprite::SetRedFloat(float value) {
    red = value;
    flags |= kSpriteColorDirty;
}

void cSprite::SetGreenFloat(float value) {
    green = value;
    flags |= kSpriteColorDirty;
}

void cSprite::SetBlueFloat(float value) {
    blue = value;
    flags |= kSpriteColorDirty;
}

void cSprite::SetAlpha(std::uint32_t value) {
    alpha = ByteToFloat(value);
    flags |= kSpriteColorDirty;
    UpdateAutoTransparency();
}

void cSprite::SetAlphaFloat(float value) {
    alpha = value;
    flags |= kSpriteColorDirty;
    UpdateAutoTransparency();
}

// ---- transparency ----------------------------------------------------------------------------------

void cSprite::SetTransparency(int mode) {
    flags |= kSpriteTransparencySet;
    ApplyTransparency(mode);
}

void ApplyTransparencyToWord(std::uint32_t& word, int mode, std::uint8_t customBlend) {
    auto setFactors = [&word](std::uint32_t source, std::uint32_t destination) {
        word = (word & ~0xFFu) | (source & 0xF) | ((destination & 0xF) << kRenderDstBlendShift);
    };
    switch (mode) {
    case 0:
        word &= ~kRenderBlend;
        word |= kRenderDepthWrite;
        word = (word & ~kRenderDepthFuncMask) | (kDepthLess << kRenderDepthFuncShift);
        return;
    case 1:
        setFactors(kBlendSrcAlpha, kBlendOneMinusSrcAlpha);
        break;
    case 2:
        setFactors(kBlendOne, kBlendOne);
        break;
    case 3:
        setFactors(customBlend >> 4, customBlend & 0xF);
        break;
    default:
        return;
    }
    word |= kRenderBlend;
    word &= ~kRenderDepthWrite;
    word = (word & ~kRenderDepthFuncMask) | (kDepthLessEqual << kRenderDepthFuncShift);
}

void cSprite::ApplyTransparency(int mode) {
    const auto byte = static_cast<std::uint8_t>(mode);
    if (byte == transparencyMode) return;
    transparencyMode = byte;
    ApplyTransparencyToWord(renderState.flags, byte, blendByte);
}

void cSprite::UpdateAutoTransparency() {
    if (flags & kSpriteTransparencySet) return;
    int wanted = 0;
    if (alpha < 1.0f || (image && image->HasTransparency())) {
        wanted = 1;
    } else {
        for (int i = 0; i < frameCount; ++i) {
            if (frames[i].image && frames[i].image->HasTransparency()) {
                wanted = 1;
                break;
            }
        }
    }
    if (wanted != transparencyMode) ApplyTransparency(wanted);
}

void cSprite::SetBlendModes(int source, int destination) {
    blendByte = static_cast<std::uint8_t>(((source & 0xF) << 4) | (destination & 0xF));
    if (transparencyMode == 3) {
        renderState.flags = (renderState.flags & ~0xFFu) | static_cast<std::uint32_t>(source & 0xF) |
                            (static_cast<std::uint32_t>(destination & 0xF) << kRenderDstBlendShift);
    }
}

// ---- images -----------------------------------------------------------------------------------------

void cSprite::SetStage(std::uint32_t stage, cImage* newImage) {
    if (stage >= kSpriteStageCount) return;
    stages[stage] = newImage;
    stageSources[stage] = newImage;
    if (newImage && static_cast<int>(stage) > highestStage) highestStage = static_cast<int>(stage);
    while (highestStage >= 0 && !stages[highestStage]) --highestStage;
}

bool cSprite::StagesOrFramesShow(const cImage* candidate) const {
    for (int i = 0; i < frameCount; ++i) {
        if (frames[i].image == candidate) return true;
    }
    for (int stage = 1; stage <= highestStage; ++stage) {
        if (stages[stage] == candidate) return true;
    }
    return false;
}

bool SpriteImageUses::Contains(const cImage* image) const {
    for (std::uint32_t i = 0; i < count_; ++i) {
        if (items_[i] == image) return true;
    }
    return false;
}

void SpriteImageUses::Add(cImage* image) {
    if (Contains(image)) return;
    if (count_ == capacity_) {
        auto** grown = new cImage*[capacity_ * 2];
        std::copy(items_, items_ + count_, grown);
        if (items_ != inline_) delete[] items_;
        items_ = grown;
        capacity_ *= 2;
    }
    items_[count_++] = image;
}

bool SpriteImageUses::Remove(const cImage* image) {
    for (std::uint32_t i = 0; i < count_; ++i) {
        if (items_[i] == image) {
            items_[i] = items_[--count_];
            return true;
        }
    }
    return false;
}

void cSprite::UseImage(cImage* used) {
    // An image being destroyed has begun telling its users: one entering it now might not hear.
    // The sprite's own image is never registered.
    if (!used || used == ownedImage || !(flags & kSpriteTrackImages) || used->beingDestroyed) return;
    used->AddSpriteUser(this, creationSerial);
    imageUses.Add(used);
}

// Only an image the sprite entered is touched: any other may be gone already.
void cSprite::LeaveImage(cImage* used) {
    if (imageUses.Remove(used)) used->RemoveSpriteUser(creationSerial);
}

void cSprite::LeaveAllImages() {
    for (std::uint32_t i = 0; i < imageUses.Count(); ++i) imageUses[i]->RemoveSpriteUser(creationSerial);
    imageUses.Clear();
}

// The owned image goes (unless it is already going); a frame or the main image that showed it
// shows none, as after an image's deletion.
void cSprite::DestroyOwnedImage() {
    cImage* owned = ownedImage;
    if (!owned) return;
    ownedImage = nullptr;
    for (int i = 0; i < frameCount; ++i) {
        if (frames[i].image == owned) frames[i].image = nullptr;
    }
    if (image == owned) {
        image = nullptr;
        SetStage(0, nullptr);
    }
    if (!owned->beingDestroyed) delete owned;
}

// An owned image is not destroyed while a frame still shows it (a sheet's cells, while the
// animation shows another image for a while); it goes once nothing of the sprite shows it.
void cSprite::DropOwnedImageIfUnshown() {
    if (!ownedImage || ownedImage == image) return;
    for (int i = 0; i < frameCount; ++i) {
        if (frames[i].image == ownedImage) return;
    }
    DestroyOwnedImage();
}

// What follows every change of the main image: transparency, the atlas border, the default
// shader and a shape made from the image.
void cSprite::AfterImageChange(bool rebuildShape) {
    UpdateAutoTransparency();
    if (!image || !image->parent) {
        uvBorder = 0.0f;
    } else if (uvBorder < 0.5f) {
        uvBorder = 0.5f;
    }
    if (!(flags & kSpriteShaderSet)) SetShader(nullptr);
    if (rebuildShape && (shapeKind == 2 || shapeKind == 3)) {
        if (const SpritePhysicsHooks& hooks = GetSpritePhysicsHooks(); hooks.setSpriteShape) {
            hooks.setSpriteShape(this, shapeKind, -1);
        }
    }
}

// With no frames left, an owned image that was the main image goes with the switch.
void cSprite::SetImage(cImage* newImage, bool rebuildShape) {
    ClearAnimationFrames();
    SwitchImage(newImage, rebuildShape);
}

void cSprite::SetImageFromFile(const Utf8String& fileName, bool rebuildShape) {
    DestroyOwnedImage();
    cImage* old = image;
    imageId = 0;
    // Held as owned before it loads: a load that throws leaves it to the sprite's release.
    ownedImage = new cImage();
    ownedImage->LoadFromUtf8String(fileName, false);
    image = ownedImage;
    flags &= ~kSpriteImageShared;
    ReleaseImageIfUnused(old);
    SetStage(0, image);
    AfterImageChange(rebuildShape);
}

// Like SetImage, a switch leaves the users of the image shown before once nothing of the sprite
// shows it, so that image no longer counts as used. Switching to the sprite's own image (a frame
// of its loaded sheet) makes the main image owned again.
void cSprite::SwitchImage(cImage* newImage, bool rebuildShape) {
    cImage* old = image;
    UseImage(newImage);
    const bool owned = newImage && newImage == ownedImage;
    imageId = newImage && !owned ? newImage->id : 0;
    flags = owned ? flags & ~kSpriteImageShared : flags | kSpriteImageShared;
    image = newImage;
    SetStage(0, newImage);
    ReleaseImageIfUnused(old);
    DropOwnedImageIfUnshown();
    AfterImageChange(rebuildShape);
}

void cSprite::ReleaseImageIfUnused(cImage* old) {
    if (!old || old == image || !imageUses.Contains(old)) return;
    if (!StagesOrFramesShow(old)) LeaveImage(old);
}

void cSprite::SetAdditionalImage(cImage* newImage, int stage) {
    if (stage < 1 || stage > 7) return;
    cImage* old = stages[stage];
    UseImage(newImage);
    SetStage(static_cast<std::uint32_t>(stage), newImage);
    if (old && old != image && !StagesOrFramesShow(old)) LeaveImage(old);
}

void cSprite::SetManageImages(bool on) {
    const bool tracking = (flags & kSpriteTrackImages) != 0;
    flags = on ? flags | kSpriteTrackImages : flags & ~kSpriteTrackImages;
    if (on == tracking) return;
    if (!on) {
        LeaveAllImages();
        return;
    }
    for (int i = 0; i < frameCount; ++i) {
        if (frames[i].image != image) UseImage(frames[i].image);
    }
    // Additional images too, so that a sprite tracked again hears of their deletion.
    for (int stage = 1; stage <= highestStage; ++stage) {
        if (stages[stage] != image) UseImage(stages[stage]);
    }
    UseImage(image);
}

void cSprite::SetGlyph(cFontGlyph* newGlyph, float scale) {
    if (newGlyph == glyph) return;
    const SpriteGlyphHooks& hooks = GetSpriteGlyphHooks();
    if (glyph && hooks.release) hooks.release(glyph);
    glyph = newGlyph;
    if (!glyph) {
        SetImage(nullptr, false);
        SetSize(0.0f, 0.0f, true);
        return;
    }
    if (hooks.addReference) hooks.addReference(glyph);
    cImage* glyphImage = hooks.getImage ? hooks.getImage(glyph) : nullptr;
    SetImage(glyphImage, false);
    if (glyphImage) {
        SetSize(static_cast<float>(glyphImage->width) * VirtualUnitsPerPixelX() * scale,
                static_cast<float>(glyphImage->height) * VirtualUnitsPerPixelY() * scale, true);
    } else {
        SetSize(0.0f, 0.0f, true);
    }
}

void cSprite::OnImageDeleted(cImage* deleted) {
    imageUses.Remove(deleted);
    // The frames let go first, so that the image switch's transparency check no longer asks the
    // dying image.
    for (int i = 0; i < frameCount; ++i) {
        if (frames[i].image == deleted) frames[i].image = nullptr;
    }
    if (deleted == image) SwitchImage(nullptr, false);
    // No stage keeps a deleted image: the next draw would bind a freed texture.
    for (std::uint32_t stage = 1; stage < kSpriteStageCount; ++stage) {
        if (stages[stage] == deleted) SetStage(stage, nullptr);
    }
}

// ---- shader -----------------------------------------------------------------------------------------

bool cSprite::ReadsSpriteUniforms() const {
    return shader && (shader->flags & kShaderReadsSpriteRect) != 0;
}

void cSprite::MakeSpriteConstants(bool wanted) {
    if (wanted) {
        if (!itemConstants) itemConstants = new ShaderConstantTable(4);
        if (!positionConstant) {
            positionConstant = new QELShaderConstantValue();
            positionConstant->SetSlot(kSlotSpritePos);
            positionConstant->SetVector2(0.0f, 0.0f);
            itemConstants->Insert(positionConstant, 1);
        }
        if (!sizeConstant) {
            sizeConstant = new QELShaderConstantValue();
            sizeConstant->SetSlot(kSlotSpriteSize);
            sizeConstant->SetVector2(0.0f, 0.0f);
            itemConstants->Insert(sizeConstant, 2);
        }
        return;
    }
    delete positionConstant;
    delete sizeConstant;
    positionConstant = nullptr;
    sizeConstant = nullptr;
    delete itemConstants;
    itemConstants = nullptr;
}

void cSprite::SetShader(cShader* newShader) {
    if (newShader && newShader == shader) return;
    if (!newShader && !(flags & kSpriteShaderSet)) {
        const DefaultShaders& defaults = GetDefaultShaders();
        cShader* wanted = image ? defaults.texColor : defaults.color;
        if (wanted == shader) return;
    }
    flags |= kSpriteShaderSet | kSpriteLayoutDirty;
    shader = newShader;
    if (!newShader) {
        flags &= ~kSpriteShaderSet;
        const DefaultShaders& defaults = GetDefaultShaders();
        shader = image ? defaults.texColor : defaults.color;
    }
    MakeSpriteConstants(ReadsSpriteUniforms());
}

} // namespace QEL
