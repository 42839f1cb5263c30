// The house advert's state machine and commands; the banner sprite comes from the 2D scene
// through AdvertBanner.
#include "engine/advert.h"

#include "commands/command_handlers.h"
#include "core/display_mapping.h"
#include "core/frame_timing.h"
#include "foundation/app_errors.h"
#include "foundation/file.h"
#include "net/http_connection.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>

#ifndef QEL_ADVERT_SERVER_HOST
// Build setting for the ad server's host; an ad request connects to whatever is set here unless
// SetAdvertServerForTests replaces it.
#define QEL_ADVERT_SERVER_HOST ""
#endif
#ifndef QEL_ADVERT_SERVER_PORT
#define QEL_ADVERT_SERVER_PORT 80
#endif

namespace QEL {
namespace {

// Advert states. Only 0, 1, 2 and 5 are ever assigned; CREATEADVERTEX treats every state from
// kRequestSent up to 4 as busy.
constexpr int kIdle = 0;
constexpr int kRequestSent = 1;
constexpr int kDownloading = 2;
constexpr int kShown = 5;
// Seconds of clock time after which a shown banner, or an idle one that still has a sprite, is
// requested again.
constexpr float kRefreshSeconds = 120.0f;
// Path that the image download is written to; ShowDownload copies it to the same name plus a
// suffix taken from the content type.
constexpr const char* kDownloadFile = "/InneractiveAdvert";

// The single advert's settings and progress. Alignment is used unless explicitX and explicitY are
// both zero or more. A width of zero or less means the default 320 for a placeholder, or the
// image's own width.
struct AdvertState {
    int state = kIdle;
    std::unique_ptr<cHTTPConnection> connection;
    float shownTime = 0.0f;
    int adType = 0;
    int horizontal = 1;
    int vertical = 0;
    float offsetX = 0.0f;
    float offsetY = 0.0f;
    float explicitX = -1.0f;
    float explicitY = -1.0f;
    float width = 0.0f;
    int test = 1;
    int visible = 1;
    std::string appId;
    std::string clientId;
    std::string link;
    std::string adMobId;
    std::string adMobRewardId;
    std::string chartboostId;
    std::string chartboostSignature;
    // Where the banner is drawn, for the hit test.
    float x = 0.0f;
    float y = 0.0f;
};

// Function-local static, so the state is built on first use, whichever entry point is called
// first.
AdvertState& Advert() {
    static AdvertState state;
    return state;
}

// Not owned here; SetAdvertBanner installs it, and null means nothing is drawn or sized.
AdvertBanner* gBanner = nullptr;
std::string gServerHost = QEL_ADVERT_SERVER_HOST;
int gServerPort = QEL_ADVERT_SERVER_PORT;
float (*gClock)() = nullptr;
void (*gLinkOpener)(const char*) = nullptr;

// The test clock replaces the script timer when one is set.
float Now() {
    return gClock ? gClock() : TIMER_F_0();
}

std::string Trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \r\n");
    if (first == std::string::npos) return "";
    const std::size_t last = text.find_last_not_of(" \r\n");
    return text.substr(first, last - first + 1);
}

// Decodes one level of "&amp;". For example, "a&amp;b" becomes "a&b". The next search starts just
// past the new "&", so "&amp;amp;" ends as "&amp;".
std::string WithoutAmpEntities(std::string text) {
    for (std::size_t at = text.find("&amp;"); at != std::string::npos; at = text.find("&amp;", at + 1)) {
        text.replace(at, 5, "&");
    }
    return text;
}

// Query values go percent-encoded: the client ID comes from the server and must not add keys.
std::string QueryValue(const std::string& text) {
    // For example, "a b&c" becomes "a%20b%26c". Unreserved characters are kept and every other
    // byte becomes two uppercase hex digits.
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// The text between two markers; false with the warning for a missing start or end.
bool Piece(const std::string& text, const char* start, const char* end, const char* noStart,
           const char* noEnd, std::string& out, std::string& error) {
    // The end marker is searched only after the start marker. For example, with start `Id="` and
    // end `"`, the text `Client Id="42"` gives "42".
    const std::size_t from = text.find(start);
    if (from == std::string::npos) {
        error = noStart;
        return false;
    }
    const std::size_t begin = from + std::strlen(start);
    const std::size_t to = text.find(end, begin);
    if (to == std::string::npos) {
        error = noEnd;
        return false;
    }
    out = text.substr(begin, to - begin);
    return true;
}

void BannerSize(float& width, float& height) {
    const AdvertState& a = Advert();
    // With no width set, the size is 320 by 50. A width of 64 gives a height of 10, keeping the
    // 320:50 shape.
    width = a.width > 0.0f ? a.width : 320.0f;
    height = width * 50.0f / 320.0f;
}

void AlignedPosition(float width, float height, float& x, float& y) {
    const AdvertState& a = Advert();
    // An explicit position wins only when both coordinates are set; SETADVERTLOCATIONEX sets them
    // back to -1.
    if (a.explicitX >= 0.0f && a.explicitY >= 0.0f) {
        x = a.explicitX;
        y = a.explicitY;
        return;
    }
    const DisplayMapping& d = GetDisplayMapping();
    const float vw = static_cast<float>(d.virtualWidth);
    const float vh = static_cast<float>(d.virtualHeight);
    // Alignment 1 centres, 2 measures the offset from the right or bottom edge, and anything else
    // from the left or top. For example, with virtual width 100, banner width 30 and offsetX 5, x
    // is 35 when centred and 65 when right-aligned.
    x = a.horizontal == 1 ? (vw - width) * 0.5f : a.horizontal == 2 ? vw - width - a.offsetX : a.offsetX;
    y = a.vertical == 1 ? (vh - height) * 0.5f : a.vertical == 2 ? vh - height - a.offsetY : a.offsetY;
}

// A placeholder keeps the banner shape; an image gives its own aspect.
void SizeBanner(float width) {
    gBanner->SetSize(width, gBanner->HasImage() ? -1.0f : width * 50.0f / 320.0f);
}

// The position is kept in the state as well as on the sprite, because HandleAdvertPress hit-tests
// against the stored x and y.
void PlaceBanner(float x, float y) {
    Advert().x = x;
    Advert().y = y;
    gBanner->SetPosition(x, y);
}

// A sprite at the explicit or aligned position: a placeholder, or one showing the advert image.
void CreateBannerSprite(bool placeholder, float width, float height) {
    float x = 0.0f;
    float y = 0.0f;
    AlignedPosition(width, height, x, y);
    if (placeholder) {
        gBanner->CreatePlaceholder(width, height, x, y);
    } else {
        gBanner->CreateSprite(width, height, x, y);
    }
    // The same stored position that PlaceBanner keeps for the hit test.
    Advert().x = x;
    Advert().y = y;
}

// Releases the HTTP connection and returns to idle. The next request makes a new connection.
void DropConnection() {
    Advert().connection.reset();
    Advert().state = kIdle;
}

// Copies the download in 1000-byte pieces to the file the image loads from.
bool CopyDownload(const std::string& target) {
    cFile in;
    cFile out;
    if (!in.OpenToRead(kDownloadFile) || !out.OpenToWrite(target.c_str())) return false;
    char piece[1000];
    // Repeats until a read returns zero or less. Write results are not checked, so a true result
    // only means both files opened.
    for (int n = in.ReadData(piece, sizeof(piece)); n > 0; n = in.ReadData(piece, sizeof(piece))) {
        out.WriteData(piece, static_cast<std::uint32_t>(n));
    }
    return true;
}

void UseReply() {
    AdvertState& a = Advert();
    // A parse error ends this round as a warning and goes idle; the connection is kept for the
    // next request.
    const AdvertReply reply = ParseAdvertReply(a.connection->GetResponse());
    if (!reply.error.empty()) {
        ReportWarning(reply.error.c_str());
        a.state = kIdle;
        return;
    }
    // The client ID is kept so that later requests send it as cid.
    a.clientId = reply.clientId;
    a.link = reply.link;
    std::string host = reply.imageHost;
    int port = 0;
    // A trailing port is split off only when no "]" follows the last colon. For example,
    // "img:8080" gives host "img" and port 8080, "[::1]:81" gives host "[::1]" and port 81, and
    // "[::1]" stays whole with port 0.
    const std::size_t colon = host.rfind(':');
    if (colon != std::string::npos && host.find(']', colon) == std::string::npos) {
        port = std::atoi(host.c_str() + colon + 1);
        host.resize(colon);
    }
    a.connection->Connect(host.c_str(), reply.imageSecure ? 1 : 0, nullptr, nullptr);
    a.connection->SetPort(port);
    // The same connection now fetches the image into kDownloadFile. If it cannot start, the
    // connection is dropped.
    if (a.connection->GetFile(reply.imagePath.c_str(), kDownloadFile, nullptr)) {
        a.state = kDownloading;
    } else {
        DropConnection();
    }
}

void ShowDownload() {
    AdvertState& a = Advert();
    const char* type = a.connection->GetContentType();
    // The download is used only when the content type is an image and the response is ready with
    // the value 1.
    if (std::strncmp(type, "image/", 6) != 0 || a.connection->GetResponseReady() != 1) {
        a.state = kIdle;
        return;
    }
    const std::string file = std::string(kDownloadFile) + "." + AdvertFileSuffix(type);
    int width = 0;
    int height = 0;
    if (!CopyDownload(file) || !gBanner || !gBanner->LoadPendingImage(file.c_str(), width, height)) {
        a.state = kIdle;
        return;
    }
    // Banners are wide strips: anything squarer is no banner.
    if (static_cast<float>(width) < 5.3f * static_cast<float>(height)) {
        gBanner->DropPendingImage();
        a.state = kIdle;
        return;
    }
    gBanner->UsePendingImage();
    // An existing sprite keeps its width and takes the new image's aspect. Otherwise a sprite is
    // made at the stored width, or the image's width, with a height that keeps the image's
    // proportions.
    if (gBanner->HasSprite()) {
        gBanner->SetSize(gBanner->GetWidth(), -1.0f);
        gBanner->SetVisible(a.visible > 0);
    } else {
        const float w = a.width > 0.0f ? a.width : static_cast<float>(width);
        CreateBannerSprite(false, w, w * static_cast<float>(height) / static_cast<float>(width));
    }
    // The refresh countdown starts when the banner is shown, not when it was requested.
    a.shownTime = Now();
    a.state = kShown;
}

// Size and then position of an existing sprite after a location or position change.
void ResizeAndPlace() {
    if (!gBanner || !gBanner->HasSprite()) return;
    SizeBanner(Advert().width);
    float x = 0.0f;
    float y = 0.0f;
    // The height comes from the sprite after SizeBanner, so an image banner is placed by its image
    // aspect.
    AlignedPosition(Advert().width, gBanner->GetHeight(), x, y);
    PlaceBanner(x, y);
}

} // namespace

// ---- pieces -------------------------------------------------------------------------------------

AdvertReply ParseAdvertReply(const char* text) {
    AdvertReply r;
    // A null reply is parsed as empty and fails at the first check.
    const std::string reply = text ? text : "";
    const std::size_t status = reply.find("Error=\"");
    if (status == std::string::npos) {
        r.error = "Failed to display ad, no error string found";
        return r;
    }
    const std::string rest = reply.substr(status + 7);
    // The status text right after `Error="` must begin with "OK" or "House Ad".
    if (rest.rfind("OK", 0) != 0 && rest.rfind("House Ad", 0) != 0) {
        r.error = "Failed to display ad, invalid ad request sent";
        return r;
    }
    std::string link;
    std::string image;
    if (!Piece(reply, "Client Id=\"", "\"", "Failed to display ad, no client ID received",
               "Failed to display ad, no end to client ID found", r.clientId, r.error) ||
        !Piece(reply, "<tns:URL>", "</tns:URL>", "Failed to display ad, no URL found",
               "Failed to display ad, no end to URL string found", link, r.error)) {
        return r;
    }
    // The link is trimmed of spaces and line breaks, and its entities are decoded.
    r.link = WithoutAmpEntities(Trimmed(link));
    if (r.link.empty()) {
        r.error = "Failed to display ad, no end to URL string found";
        return r;
    }
    if (!Piece(reply, "<tns:Image>", "</tns:Image>", "Failed to display ad, no image found",
               "Failed to display ad, no end to image found", image, r.error)) {
        return r;
    }
    image = Trimmed(image);
    if (image.empty()) {
        r.error = "Failed to display ad, no end to image found";
        return r;
    }
    // The scheme goes; an https address keeps its TLS.
    std::size_t schemeLength = 7;
    if (image.rfind("https://", 0) == 0) {
        schemeLength = 8;
        r.imageSecure = true;
    }
    image = WithoutAmpEntities(image.size() > schemeLength ? image.substr(schemeLength) : "");
    const std::size_t slash = image.find('/');
    r.imageHost = image.substr(0, slash);
    r.imagePath = slash == std::string::npos ? "" : image.substr(slash + 1);
    return r;
}

std::string AdvertRequestPath(const std::string& appId, const std::string& clientId, bool test, int width,
                              int height) {
    std::string path = "simpleM2M/clientRequestAd?aid=" + QueryValue(appId) + "&v=Sm2m-2.1.0";
    // The client ID is left out until a reply has supplied one.
    if (!clientId.empty()) path += "&cid=" + QueryValue(clientId);
    if (test) path += "&test=true";
    path += "&po=" + std::to_string(GetAdvertPlatformCode()) + "&w=" + std::to_string(width) +
            "&h=" + std::to_string(height);
    return path;
}

std::string AdvertFileSuffix(const char* contentType) {
    std::string suffix;
    // For example, "image/PNG; q=1" gives "png" and "image/svg+xml" gives "svg+xml". A type
    // without the "image/" prefix gives an empty suffix.
    const char* subtype = contentType && std::strncmp(contentType, "image/", 6) == 0 ? contentType + 6 : "";
    for (const char* p = subtype; *p && *p != ';'; ++p) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '.' || c == '-') suffix += c;
    }
    return suffix;
}

bool AdvertLinkAllowed(const std::string& link) {
    std::string scheme = link.substr(0, link.find(':'));
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return link.find(':') != std::string::npos && (scheme == "http" || scheme == "https");
}

int GetAdvertPlatformCode() {
    return 642;
}

void SetAdvertBanner(AdvertBanner* banner) {
    gBanner = banner;
}

AdvertBanner* GetAdvertBanner() {
    return gBanner;
}

void SetAdvertLinkOpener(void (*open)(const char* link)) {
    gLinkOpener = open;
}

void SetAdvertServerForTests(const char* host, int port) {
    gServerHost = host ? host : QEL_ADVERT_SERVER_HOST;
    gServerPort = port > 0 ? port : QEL_ADVERT_SERVER_PORT;
}

void SetAdvertClockForTests(float (*clock)()) {
    gClock = clock;
}

int GetAdvertStateForTests() {
    return Advert().state;
}

bool HandleAdvertPress(float x, float y) {
    const AdvertState& a = Advert();
    // The placeholder and a banner whose refresh runs or failed take presses as well.
    if (!gBanner || !gBanner->HasSprite() || !gBanner->IsVisible()) return false;
    // Half-open rectangle: a press at exactly x plus width falls outside.
    if (x < a.x || y < a.y || x >= a.x + gBanner->GetWidth() || y >= a.y + gBanner->GetHeight()) return false;
    // The link comes from the network: only web pages open.
    if (gLinkOpener && AdvertLinkAllowed(a.link)) gLinkOpener(a.link.c_str());
    return true;
}

// ---- engine entry points ----------------------------------------------------------------------------

void ResetHouseAdvert() {
    // Deletes the sprite and images and goes idle, then forgets the connection and every provider
    // ID. Alignment, offsets, width and visibility are kept.
    DELETEADVERT_0_0();
    AdvertState& a = Advert();
    a.connection.reset();
    a.appId.clear();
    a.clientId.clear();
    a.link.clear();
    a.adMobId.clear();
    a.adMobRewardId.clear();
    a.chartboostId.clear();
    a.chartboostSignature.clear();
}

void StepHouseAdvert() {
    AdvertState& a = Advert();
    switch (a.state) {
    case kRequestSent:
        if (!a.connection) {
            a.state = kIdle;
            return;
        }
        // Zero means the reply has not arrived, so the state waits for a later step.
        if (a.connection->GetResponseReady() == 0) return;
        UseReply();
        // UseReply or ShowDownload going idle ends the step early, so the banner's update is
        // skipped for that frame.
        if (a.state == kIdle) return;
        break;
    case kDownloading:
        if (!a.connection) {
            a.state = kIdle;
            return;
        }
        if (!a.connection->GetFileComplete()) return;
        ShowDownload();
        if (a.state == kIdle) return;
        break;
    case kShown:
        // A new request sets the state to kRequestSent, which stops this case from firing again
        // until the banner is shown once more.
        if (Now() - a.shownTime > kRefreshSeconds) {
            CREATEADVERTEX_0_L_L_L_L_F_F(a.adType, a.horizontal, a.vertical, a.test, a.offsetX, a.offsetY);
        }
        break;
    default:
        // After a failed refresh, an existing banner is retried every kRefreshSeconds. shownTime
        // is reset first so that the retries are spaced out.
        if (gBanner && gBanner->HasSprite() && Now() - a.shownTime > kRefreshSeconds) {
            a.shownTime = Now();
            CREATEADVERTEX_0_L_L_L_L_F_F(a.adType, a.horizontal, a.vertical, a.test, a.offsetX, a.offsetY);
        }
        break;
    }
    if (gBanner && gBanner->HasSprite()) gBanner->Update(GetFrameTiming().frameTime);
}

void DrawHouseAdvert() {
    if (gBanner && gBanner->HasSprite()) gBanner->Draw();
}

// ---- commands -----------------------------------------------------------------------------------

void CREATEADVERTEX_0_L_L_L_L_F_F(int type, int horizontal, int vertical, int test, float offsetX,
                                  float offsetY) {
    AdvertState& a = Advert();
    // A request or download already running makes this call do nothing.
    if (a.state >= kRequestSent && a.state <= 4) return;
    if (a.appId.empty()) {
        ReportWarning("Failed to create ad, no ad provider details set");
        return;
    }
    // The state becomes kRequestSent before the connection is tried; a failed send drops it back
    // to idle through DropConnection.
    a.state = kRequestSent;
    a.adType = type;
    a.horizontal = horizontal;
    a.vertical = vertical;
    a.test = test;
    a.offsetX = offsetX;
    a.offsetY = offsetY;
    // A test request with no banner yet gets a placeholder in the banner shape, so the banner area
    // takes presses while the image loads.
    if (gBanner && !gBanner->HasSprite() && test > 0) {
        float width = 0.0f;
        float height = 0.0f;
        BannerSize(width, height);
        CreateBannerSprite(true, width, height);
    }
    if (!a.connection) a.connection = std::make_unique<cHTTPConnection>();
    a.connection->Connect(gServerHost.c_str(), 0, nullptr, nullptr);
    a.connection->SetPort(gServerPort);
    const DisplayMapping& d = GetDisplayMapping();
    // The request carries the device size from the display mapping, not the virtual size.
    const std::string path = AdvertRequestPath(a.appId, a.clientId, test > 0, d.deviceWidth, d.deviceHeight);
    if (!a.connection->SendRequestASync(path.c_str(), nullptr)) {
        ReportWarning("Failed to get advert from Inneractive server");
        DropConnection();
    }
}

void CREATEADVERT_0_L_L_L_L(int type, int horizontal, int vertical, int test) {
    CREATEADVERTEX_0_L_L_L_L_F_F(type, horizontal, vertical, test, 0.0f, 0.0f);
}

void DELETEADVERT_0_0() {
    if (gBanner) gBanner->Delete();
    Advert().state = kIdle;
}

void REQUESTADVERTREFRESH_0_0() {
    // Setting shownTime to zero makes the next step's refresh test pass once the clock is past
    // kRefreshSeconds.
    if (Advert().state == kShown) Advert().shownTime = 0.0f;
}

void SETADVERTVISIBLE_0_L(int visible) {
    Advert().visible = visible;
    // The stored value applies to a banner created later. Here 1 or more shows the sprite, while
    // ShowDownload shows it for values above 0.
    if (gBanner && gBanner->HasSprite()) gBanner->SetVisible(visible >= 1);
}

void SETADVERTPOSITION_0_F_F_F(float x, float y, float width) {
    AdvertState& a = Advert();
    a.explicitX = x;
    a.explicitY = y;
    // The width is stored even with no sprite, for the next banner's size and alignment.
    a.width = width;
    if (!gBanner || !gBanner->HasSprite()) return;
    SizeBanner(width);
    PlaceBanner(x, y);
}

void SETADVERTLOCATIONEX_0_L_L_F_F_F(int horizontal, int vertical, float offsetX, float offsetY,
                                     float width) {
    AdvertState& a = Advert();
    a.horizontal = horizontal;
    a.vertical = vertical;
    a.offsetX = offsetX;
    a.offsetY = offsetY;
    a.width = width;
    // Setting the explicit position back to -1 hands placement back to alignment.
    a.explicitX = -1.0f;
    a.explicitY = -1.0f;
    ResizeAndPlace();
}

void SETADVERTLOCATION_0_L_L_F(int horizontal, int vertical, float width) {
    SETADVERTLOCATIONEX_0_L_L_F_F_F(horizontal, vertical, 0.0f, 0.0f, width);
}

void SETINNERACTIVEDETAILS_0_S(const char* appId) {
    // A null ID is stored as empty; CREATEADVERTEX then refuses to request.
    Advert().appId = appId ? appId : "";
}

void SETADMOBDETAILS_0_S(const char* id) {
    Advert().adMobId = id ? id : "";
}

void SETADMOBREWARDADDETAILS_0_S(const char* id) {
    Advert().adMobRewardId = id ? id : "";
}

// The ID and signature are only stored in this file and are cleared by ResetHouseAdvert.
void SETCHARTBOOSTDETAILS_0_S_S(const char* id, const char* signature) {
    Advert().chartboostId = id ? id : "";
    Advert().chartboostSignature = signature ? signature : "";
}

} // namespace QEL
