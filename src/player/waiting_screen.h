#pragma once
// The player's own screen while no program runs: a backdrop, the logo with a turning spinner, a
// power button that quits, a help icon that opens a full-screen help page, and five status texts
// (the state, two hints, the build line, the device addresses). Its objects are private: in no
// ID table and not in the draw list, so scripts never see them and the master reset between runs
// leaves them alone. Each is drawn explicitly, into the current frame. Main thread only.

#include <string>

namespace QEL {

class cImage;
class cSprite;
class cText;

class WaitingScreen {
public:
    enum Picture { kBackdrop, kSpinner, kLogo, kPower, kHelpPage, kHelpIcon, kPictureCount };
    static constexpr int kTextCount = 5;

    WaitingScreen() = default;
    ~WaitingScreen();
    WaitingScreen(const WaitingScreen&) = delete;
    WaitingScreen& operator=(const WaitingScreen&) = delete;

    // The six pictures, their sprites and the five texts.
    void Build();
    // Sprites and pictures, then the texts, deleted.
    void Free();
    bool IsBuilt() const { return texts_[0] != nullptr; }
    // A 100 x 100 virtual screen with the device's aspect, everything placed for it.
    void Layout();
    // Draws the pictures and handles the power button (quitRequested is called to stop the
    // player's network threads and quit) and the help page.
    void Update(void (*quitRequested)(void* context), void* context);
    // Fills and draws the status texts; nothing while the help page is open or before Build.
    void SetStatusTexts(const std::string& name, const std::string& hint1, const std::string& hint2);

    cSprite* GetSprite(Picture which) const { return sprites_[which]; }
    cText* GetText(int index) const { return texts_[index]; }
    bool IsHelpShown() const { return helpShown_; }
    int GetSpinnerAngle() const { return spinnerAngle_; }

private:
    cImage* images_[kPictureCount] = {};
    cSprite* sprites_[kPictureCount] = {};
    cText* texts_[kTextCount] = {};
    bool helpShown_ = false;
    int laidOutWidth_ = 0;
    int laidOutHeight_ = 0;
    int spinnerAngle_ = 0;
    float addressRefresh_ = 2.5f;
    std::string shownIPv4_ = "<None>";
    std::string shownIPv6_ = "<None>";
};

} // namespace QEL
