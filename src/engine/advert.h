#pragma once
// The house advert: a banner fetched over HTTP from the ad network's server (an XML reply naming
// the click link and the banner image), downloaded, and shown as a sprite fixed to the screen,
// refreshed every 120 seconds of script time. The 2D scene's part (the banner sprite and its
// image) is reached through AdvertBanner, which the 2D scene installs; without it the advert
// requests and downloads but shows nothing.
//
// The ad server is a build setting (QEL_ADVERT_SERVER_HOST, QEL_ADVERT_SERVER_PORT); with no host
// set, requests fail with the usual warning.

#include <string>

namespace QEL {

// What the advert needs of the 2D scene. Sizes and positions are in virtual units; the sprite sits
// at depth 0, fixed to the screen, with transparency off.
class AdvertBanner {
public:
    virtual ~AdvertBanner() = default;
    virtual bool HasSprite() const = 0;
    virtual bool HasImage() const = 0;
    // A sprite without an image (the placeholder shown while a test advert loads).
    virtual void CreatePlaceholder(float width, float height, float x, float y) = 0;
    // Loads a write-folder image file as the pending image; false when it cannot be loaded.
    virtual bool LoadPendingImage(const char* file, int& width, int& height) = 0;
    virtual void DropPendingImage() = 0;
    // The pending image replaces the advert image (the old one is deleted) and, when the sprite
    // exists, the sprite's image.
    virtual void UsePendingImage() = 0;
    // A sprite showing the advert image.
    virtual void CreateSprite(float width, float height, float x, float y) = 0;
    virtual float GetWidth() const = 0;
    virtual float GetHeight() const = 0;
    // A height of -1 follows the image's aspect.
    virtual void SetSize(float width, float height) = 0;
    virtual void SetPosition(float x, float y) = 0;
    // Visible and active together.
    virtual void SetVisible(bool visible) = 0;
    virtual bool IsVisible() const = 0;
    // Deletes the sprite and the advert image.
    virtual void Delete() = 0;
    virtual void Update(float frameTime) = 0;
    virtual void Draw() = 0;
};

// The engine's entry points (master reset, the 2D update, the front 2D pass).
void ResetHouseAdvert();
void StepHouseAdvert();
void DrawHouseAdvert();

// The 2D scene's banner (null: none). The advert does not own it.
void SetAdvertBanner(AdvertBanner* banner);
AdvertBanner* GetAdvertBanner();
// Installs the banner made of a 2D-scene sprite and image (engine start-up).
void InstallSpriteAdvertBanner();

// How a banner's link is opened (the browser command, which sits above the engine); null: not
// opened.
void SetAdvertLinkOpener(void (*open)(const char* link));

// The input family's hit test: a press at a virtual point. True when it fell on the shown banner,
// whose link (http or https only) is then opened.
bool HandleAdvertPress(float x, float y);

// Pieces of an ad reply, or the warning that ends its use.
struct AdvertReply {
    std::string error; // empty when every piece was found
    std::string clientId;
    std::string link;
    std::string imageHost;
    std::string imagePath;
    bool imageSecure = false;
};
AdvertReply ParseAdvertReply(const char* reply);
// The request path and query for the app and client IDs, test flag and device size.
std::string AdvertRequestPath(const std::string& appId, const std::string& clientId, bool test, int width,
                              int height);
// The local file suffix for a content type "image/<subtype>": only [a-z0-9+.-] of the subtype.
std::string AdvertFileSuffix(const char* contentType);
// Whether a banner link may be opened (http and https only).
bool AdvertLinkAllowed(const std::string& link);
int GetAdvertPlatformCode();

// Tests: the ad server in place of the build setting, and the clock in place of the script timer.
void SetAdvertServerForTests(const char* host, int port);
void SetAdvertClockForTests(float (*clock)());
// Tests: the advert state (0 idle, 1 request sent, 2 download running, 5 shown).
int GetAdvertStateForTests();

} // namespace QEL
