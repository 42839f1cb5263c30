// The house advert's banner over the 2D scene: one sprite fixed to the screen at depth 0 with
// transparency off, and the advert image it shows. The advert owns both; neither is in a table or
// the draw list, so the front pass draws the sprite through the advert.
#include "engine/advert.h"
#include "foundation/folders.h"
#include "scene2d/image.h"
#include "scene2d/sprite.h"

#include <memory>

namespace QEL {
namespace {

class SpriteAdvertBanner final : public AdvertBanner {
public:
    bool HasSprite() const override { return sprite_ != nullptr; }
    bool HasImage() const override { return image_ != nullptr; }

    void CreatePlaceholder(float width, float height, float x, float y) override {
        MakeSprite(nullptr, width, height, x, y);
    }

    bool LoadPendingImage(const char* file, int& width, int& height) override {
        DropPendingImage();
        // A missing file would load as the built-in "Missing" picture.
        if (!GetFileExists(file)) return false;
        auto image = std::make_unique<cImage>();
        if (!image->Load(file, false) || image->width == 0 || image->height == 0) return false;
        width = static_cast<int>(image->width);
        height = static_cast<int>(image->height);
        pending_ = image.release();
        return true;
    }

    void DropPendingImage() override {
        delete pending_;
        pending_ = nullptr;
    }

    void UsePendingImage() override {
        if (!pending_) return;
        cImage* old = image_;
        image_ = pending_;
        pending_ = nullptr;
        if (sprite_) sprite_->SetImage(image_, false);
        delete old;
    }

    void CreateSprite(float width, float height, float x, float y) override {
        MakeSprite(image_, width, height, x, y);
    }

    float GetWidth() const override { return sprite_ ? sprite_->width : 0.0f; }
    float GetHeight() const override { return sprite_ ? sprite_->height : 0.0f; }

    void SetSize(float width, float height) override {
        if (sprite_) sprite_->SetSize(width, height);
    }

    void SetPosition(float x, float y) override {
        if (sprite_) sprite_->SetPosition(x, y);
    }

    void SetVisible(bool visible) override {
        if (!sprite_) return;
        if (visible) {
            sprite_->flags |= kSpriteVisible | kSpriteActive;
        } else {
            sprite_->flags &= ~(kSpriteVisible | kSpriteActive);
        }
    }

    bool IsVisible() const override { return sprite_ && (sprite_->flags & kSpriteVisible); }

    void Delete() override {
        // The sprite goes first: it must not outlive the image it shows.
        delete sprite_;
        sprite_ = nullptr;
        delete image_;
        image_ = nullptr;
        DropPendingImage();
    }

    void Update(float frameTime) override {
        if (sprite_) sprite_->Update(frameTime);
    }

    void Draw() override {
        if (sprite_) sprite_->Draw();
    }

private:
    void MakeSprite(cImage* image, float width, float height, float x, float y) {
        delete sprite_;
        sprite_ = image ? new cSprite(image) : new cSprite();
        sprite_->SetSize(width, height);
        sprite_->SetDepth(0);
        sprite_->SetPosition(x, y);
        sprite_->SetTransparency(0);
        // Fixed to the screen: the view offset and zoom do not move it.
        sprite_->flags &= ~kSpriteFollowsView;
    }

    cSprite* sprite_ = nullptr;
    cImage* image_ = nullptr;
    cImage* pending_ = nullptr;
};

} // namespace

void InstallSpriteAdvertBanner() {
    // Lives to process exit; the engine's clean-up deletes its sprite and image while the renderer
    // still exists.
    static auto* banner = new SpriteAdvertBanner;
    SetAdvertBanner(banner);
}

} // namespace QEL
