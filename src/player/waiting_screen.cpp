/*
 * Builds, lays out and draws the player's waiting screen from two constant tables: kPictures gives
 * each picture's file and sprite depth, and kTexts gives each status text's default place, size
 * and alpha. Build creates every object once. Each Update re-runs Layout whenever the device size
 * differs from the size last laid out, then draws the pictures, turns the spinner and handles a
 * fresh press. SetStatusTexts then fills and draws the texts over that. Layout works on a 100 x
 * 100 virtual screen, so every size and position below is in hundredths of the screen.
 */
#include "player/waiting_screen.h"

#include "commands/command_handlers.h"
#include "core/display_mapping.h"
#include "renderer/renderer.h"
#include "scene2d/image.h"
#include "scene2d/sprite.h"
#include "scene2d/text.h"

#include <memory>

namespace QEL {

namespace {

// Indexed by WaitingScreen::Picture, so the order of kPictures must match that enum's order.
struct PictureSpec {
    const char* file;
    int depth;
};
constexpr PictureSpec kPictures[WaitingScreen::kPictureCount] = {
    {"/interpreter-backdrop.png", 100},
    {"/interpreter-spinner.png", 80},
    {"/interpreter-logo.png", 90},
    {"/interpreter-power.png", 70},
    {"/QEL-Help.png", 0},
    {"/QEL-Help-Icon.png", 70},
};

// Default centre x, y and size of a text in virtual units, and the alpha of its black colour.
// Index 3 is the build line and index 4 the address block.
struct TextSpec {
    float x, y, size;
    std::uint32_t alpha;
};
constexpr TextSpec kTexts[WaitingScreen::kTextCount] = {
    {50.0f, 80.0f, 5.0f, 192}, {50.0f, 86.0f, 3.5f, 192}, {50.0f, 89.0f, 3.5f, 192},
    {50.0f, 97.0f, 2.5f, 128}, {50.0f, 6.0f, 3.8f, 128},
};

// A command's text result, freed after reading.
std::string TakeText(char* text) {
    // The array form of delete is used, so a command's text must come from new[]. A null result
    // gives an empty string.
    std::unique_ptr<char[]> owned(text);
    return owned ? std::string(owned.get()) : std::string();
}

// With no active renderer the switch sees -1 and the suffix is empty, as it is for any type not
// listed.
const char* RendererSuffix() {
    Renderer* renderer = ActiveRenderer();
    switch (renderer ? renderer->GetRendererType() : -1) {
    case kRendererOpenGL2:
        return " (OpenGL 2)";
    case kRendererOpenGLES2:
        return " (OpenGL ES 2.0)";
    case kRendererVulkan:
        return " (Vulkan)";
    default:
        return "";
    }
}

void Place(cText* text, float x, float y, float size) {
    if (!text) return;
    text->SetPosition(x, y);
    text->SetSize(size);
}

} // namespace

WaitingScreen::~WaitingScreen() {
    Free();
}

void WaitingScreen::Build() {
    // Calling Build again keeps the first objects. IsBuilt tests texts_[0], which is only set
    // after every picture and sprite exists.
    if (IsBuilt()) return;
    for (int i = 0; i < kPictureCount; ++i) {
        images_[i] = new cImage();
        images_[i]->Load(kPictures[i].file, false);
        sprites_[i] = new cSprite(images_[i]);
        sprites_[i]->flags &= ~kSpriteFollowsView;
        sprites_[i]->SetDepth(kPictures[i].depth);
    }
    sprites_[kBackdrop]->SetTransparency(0);
    sprites_[kSpinner]->SetAlpha(16);
    for (int i = 0; i < kTextCount; ++i) {
        texts_[i] = new cText(0);
        texts_[i]->SetAlignment(1);
        texts_[i]->FixToScreen(true);
        texts_[i]->SetColor(0, 0, 0, kTexts[i].alpha);
        Place(texts_[i], kTexts[i].x, kTexts[i].y, kTexts[i].size);
    }
}

// Each pointer is reset to null, so calling Free again (as the destructor does) deletes nothing
// twice, and IsBuilt turns false.
void WaitingScreen::Free() {
    for (int i = 0; i < kPictureCount; ++i) {
        delete sprites_[i];
        sprites_[i] = nullptr;
        delete images_[i];
        images_[i] = nullptr;
    }
    for (cText*& text : texts_) {
        delete text;
        text = nullptr;
    }
}

void WaitingScreen::Layout() {
    const DisplayMapping& d = GetDisplayMapping();
    laidOutWidth_ = d.deviceWidth;
    laidOutHeight_ = d.deviceHeight;
    SETVIRTUALRESOLUTION_0_L_L(100, 100);
    // Aspect a is width over height, e.g. 1920 x 1080 gives 1.778. A zero height falls back to 1.
    const float a =
        d.deviceHeight > 0 ? static_cast<float>(d.deviceWidth) / static_cast<float>(d.deviceHeight) : 1.0f;
    SETDISPLAYASPECT_0_F(a);
    for (int i = 0; i < 4; ++i) Place(texts_[i], kTexts[i].x, kTexts[i].y, kTexts[i].size);
    auto size = [this](Picture which, float w, float h) {
        if (sprites_[which]) sprites_[which]->SetSize(w, h);
    };
    auto centre = [this](Picture which, float x, float y) {
        if (sprites_[which]) sprites_[which]->SetPositionByOffset(x, y);
    };
    auto corner = [this](Picture which, float x, float y) {
        if (sprites_[which]) sprites_[which]->SetPosition(x, y);
    };
    // Landscape case. At a = 1.778 the backdrop is 100 wide and 177.8 tall, at y = (100 - 177.8) /
    // 2 = -38.9, so it is centred and overflows top and bottom. Spinner and logo are 62 / a = 34.9
    // wide and 62 tall.
    if (a >= 1.0f) {
        size(kBackdrop, 100.0f, a * 100.0f);
        corner(kBackdrop, 0.0f, (100.0f - a * 100.0f) * 0.5f);
        for (Picture p : {kSpinner, kLogo}) {
            size(p, 62.0f / a, 62.0f);
            centre(p, 50.0f, 48.0f);
        }
        size(kHelpPage, 80.0f / a, 100.0f);
        centre(kHelpPage, 50.0f, 50.0f);
        Place(texts_[4], 50.0f, 6.0f, 3.8f);
    } else {
        size(kBackdrop, 100.0f / a, 100.0f);
        corner(kBackdrop, (100.0f - 100.0f / a) * 0.5f, 0.0f);
        for (Picture p : {kSpinner, kLogo}) {
            size(p, 65.0f, a * 65.0f);
            centre(p, 50.0f, 48.0f);
        }
        if (a < 0.75f)
            size(kHelpPage, 100.0f, a * 125.0f);
        else
            size(kHelpPage, 72.0f / a, 90.0f);
        centre(kHelpPage, 50.0f, 50.0f);
        Place(texts_[4], 50.0f, 13.0f, 2.8f);
        if (static_cast<double>(a) < 0.55) {
            Place(texts_[0], 50.0f, 75.0f, 5.0f);
            Place(texts_[1], 50.0f, 81.0f, 3.2f);
            Place(texts_[2], 50.0f, 84.0f, 3.2f);
            Place(texts_[3], 50.0f, 92.0f, 2.5f);
        }
    }
    // Power and help icons are 10 / a wide and 10 tall. At a = 1.778 the power icon is 5.6 wide at
    // x = 93.4, so its right edge sits at 99.
    size(kPower, 10.0f / a, 10.0f);
    corner(kPower, 99.0f - 10.0f / a, 1.0f);
    size(kHelpIcon, 10.0f / a, 10.0f);
    corner(kHelpIcon, 1.0f, 1.0f);
}

void WaitingScreen::Update(void (*quitRequested)(void* context), void* context) {
    if (!IsBuilt()) return;
    const DisplayMapping& d = GetDisplayMapping();
    if (d.deviceWidth != laidOutWidth_ || d.deviceHeight != laidOutHeight_) Layout();
    sprites_[kBackdrop]->Draw();
    sprites_[kLogo]->Draw();
    sprites_[kSpinner]->SetAngle(static_cast<float>(spinnerAngle_));
    sprites_[kSpinner]->Draw();
    // One degree per Update, wrapping from 359 to 0.
    spinnerAngle_ = (spinnerAngle_ + 1) % 360;
    if (!helpShown_) {
        sprites_[kPower]->Draw();
        sprites_[kHelpIcon]->Draw();
    }
    // While help is open, a press only closes it. Otherwise the same press is tested against both
    // the power and the help icons.
    if (GETPOINTERPRESSED_L_0() == 1) {
        if (helpShown_) {
            helpShown_ = false;
        } else {
            const float px = GETPOINTERX_F_0(), py = GETPOINTERY_F_0();
            if (sprites_[kPower]->GetHitTest(px, py) && quitRequested) quitRequested(context);
            if (sprites_[kHelpIcon]->GetHitTest(px, py)) helpShown_ = true;
        }
    }
    if (helpShown_) sprites_[kHelpPage]->Draw();
}

void WaitingScreen::SetStatusTexts(const std::string& name, const std::string& hint1,
                                   const std::string& hint2) {
    // Nothing is drawn before Build or while help is open, so the help page is never covered by
    // the texts.
    if (!texts_[0] || helpShown_) return;
    const std::string* lines[3] = {&name, &hint1, &hint2};
    for (int i = 0; i < 3; ++i) {
        texts_[i]->SetString(lines[i]->c_str());
        texts_[i]->Draw();
    }
    // The build line is "Built " followed by the compiler's __DATE__ text and the renderer suffix.
    texts_[3]->SetString((std::string("Built ") + __DATE__ + RendererSuffix()).c_str());
    texts_[3]->Draw();

    // The addresses are read again only after more than 3 s of summed frame time. Because the
    // counter starts at 2.5, the first read comes after about 0.5 s, and until then both show
    // "<None>".
    addressRefresh_ += GETFRAMETIME_F_0();
    if (addressRefresh_ > 3.0f) {
        addressRefresh_ = 0.0f;
        const std::string ipv4 = TakeText(GETDEVICEIP_S_0());
        const std::string ipv6 = TakeText(GETDEVICEIPV6_S_0());
        shownIPv4_ = ipv4.empty() ? "<None>" : ipv4;
        shownIPv6_ = ipv6.empty() ? "<None>" : ipv6;
    }
    const DisplayMapping& d = GetDisplayMapping();
    // Screens narrower than aspect 0.55 put the IPv6 address on a line of its own.
    const bool narrow =
        d.deviceHeight > 0 && static_cast<float>(d.deviceWidth) / static_cast<float>(d.deviceHeight) < 0.55f;
    texts_[4]->SetString(
        ("Device IPv4: " + shownIPv4_ + "\nDevice IPv6" + (narrow ? "\n" : ": ") + shownIPv6_).c_str());
    texts_[4]->Draw();
}

} // namespace QEL
