/*
 * Sends image deletion notices to sprites, fills the screen with a colour through one shared
 * sprite, and tears down sprites, images and the shared draw resources.
 */
#include "core/display_mapping.h"
#include "scene2d/image.h"
#include "scene2d/sprite.h"
#include "scene2d/sprite_manager.h"
#include "scene2d/sprite_table.h"

namespace QEL {

namespace {

cSprite* g_clearColorSprite = nullptr;

} // namespace

void InstallSpriteImageHooks() {
    GetImageUserHooks().spriteImageDeleted = [](cSprite* sprite, cImage* image) {
        sprite->OnImageDeleted(image);
    };
}

void DrawClearColorSprite(float red, float green, float blue) {
    // Made once and kept. It does not follow the view, and transparency 0 turns blending off and
    // depth writes on.
    if (!g_clearColorSprite) {
        g_clearColorSprite = new cSprite();
        g_clearColorSprite->flags &= ~kSpriteFollowsView;
        g_clearColorSprite->SetTransparency(0);
    }
    const DisplayMapping& d = GetDisplayMapping();
    // Resized every call so that it tracks changes to the virtual resolution.
    g_clearColorSprite->SetSize(static_cast<float>(d.virtualWidth), static_cast<float>(d.virtualHeight),
                                false);
    g_clearColorSprite->SetPosition(0.0f, 0.0f);
    g_clearColorSprite->SetColorFloat(red, green, blue, 1.0f);
    g_clearColorSprite->Draw();
}

void DeleteSpritesAndImages() {
    DeleteAllSprites();
    DeleteAllImages();
    SpriteManager().Clear();
}

// The clear sprite is deleted before the shared vertex object is released.
void SpriteCleanUp() {
    SpriteManager().Clear();
    delete g_clearColorSprite;
    g_clearColorSprite = nullptr;
    DeleteSpriteVertexObject();
}

} // namespace QEL
