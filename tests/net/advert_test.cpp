// The house advert against the test HTTP server in a namespace: the ad request, the reply's
// markers, the image download and the banner's size, place and refresh. The 2D scene's banner is a
// recording stand-in that reads the image size from the PNG header.
#include "commands/command_handlers.h"
#include "core/display_mapping.h"
#include "engine/advert.h"
#include "foundation/folders.h"
#include "net/http_connection.h"
#include "platform/http_client.h"

#include "http_peer.h"
#include "report_log.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

using namespace QEL;

struct Rect {
    float x = 0, y = 0, w = 0, h = 0;
};

// Stands in for the on-screen banner: it only records placeholder and sprite creation, the
// rectangle, pending and used image sizes, visibility and how often a pending image was dropped.
class RecordingBanner : public AdvertBanner {
public:
    bool HasSprite() const override { return sprite; }
    // True only after UsePendingImage has copied a positive width across.
    bool HasImage() const override { return imageWidth > 0; }
    void CreatePlaceholder(float w, float h, float x, float y) override {
        sprite = true;
        placeholder = true;
        rect = {x, y, w, h};
    }
    // The file name is recorded before any check, so a rejected file still shows in loadedFile.
    bool LoadPendingImage(const char* file, int& width, int& height) override {
        const std::string png = QELTest::ReadFile(MapToWriteFolder(file));
        loadedFile = file;
        // Needs at least 24 bytes and "PNG" at bytes 1 to 3; width and height are then the
        // big-endian 32-bit values at bytes 16 and 20, where a PNG's IHDR keeps them.
        if (png.size() < 24 || png.compare(1, 3, "PNG") != 0) return false;
        auto be = [&png](int at) {
            return (static_cast<unsigned char>(png[at]) << 24) |
                   (static_cast<unsigned char>(png[at + 1]) << 16) |
                   (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
        };
        pendingWidth = width = be(16);
        pendingHeight = height = be(20);
        return true;
    }
    void DropPendingImage() override { ++dropped; }
    void UsePendingImage() override {
        imageWidth = pendingWidth;
        imageHeight = pendingHeight;
    }
    void CreateSprite(float w, float h, float x, float y) override {
        sprite = true;
        placeholder = false;
        rect = {x, y, w, h};
    }
    float GetWidth() const override { return rect.w; }
    float GetHeight() const override { return rect.h; }
    // A negative height keeps the image's aspect: 320 wide of a 468 x 60 image gives 320 * 60 /
    // 468, about 41.03.
    void SetSize(float w, float h) override {
        rect.w = w;
        rect.h = h >= 0 ? h : w * static_cast<float>(imageHeight) / static_cast<float>(imageWidth);
    }
    void SetPosition(float x, float y) override {
        rect.x = x;
        rect.y = y;
    }
    void SetVisible(bool v) override { visible = v; }
    bool IsVisible() const override { return visible; }
    // Clears the sprite and image size but leaves the rectangle and visibility as they were.
    void Delete() override {
        sprite = false;
        imageWidth = imageHeight = 0;
    }
    void Update(float) override {}
    void Draw() override {}

    bool sprite = false;
    bool placeholder = false;
    bool visible = true;
    Rect rect;
    int pendingWidth = 0, pendingHeight = 0;
    int imageWidth = 0, imageHeight = 0;
    int dropped = 0;
    std::string loadedFile;
};

// Only a PNG header: signature, IHDR length 13 and type, big-endian width and height (468 becomes
// 00 00 01 D4), then 20 zero bytes, 44 in all, enough for LoadPendingImage.
std::string Png(int width, int height) {
    std::string png = "\x89PNG\r\n\x1a\n";
    // The length is given because the embedded zero bytes would otherwise end the literal early.
    png += std::string("\0\0\0\x0dIHDR", 8);
    for (int v : {width, height}) {
        for (int shift = 24; shift >= 0; shift -= 8) png += static_cast<char>((v >> shift) & 0xff);
    }
    return png + std::string(20, '\0');
}

// The link is wrapped in spaces and CR LF and carries &amp;, and the image has a leading space, so
// parsing must trim and decode both.
std::string Reply(const std::string& image,
                  const std::string& link = "http://example.invalid/a?x=1&amp;y=2") {
    return "<tns:Response Error=\"OK\"><tns:Client Id=\"c 7\"/>\n<tns:Ad><tns:URL>\n " + link +
           " \r\n</tns:URL><tns:Image> " + image + "</tns:Image></tns:Ad></tns:Response>";
}

// Script time as the advert sees it through TestClock; tests set it directly to jump past refresh
// intervals.
float gNow = 0.0f;
std::string gOpened;
void RecordOpened(const char* link) {
    gOpened = link;
}
float TestClock() {
    return gNow;
}

class AdvertTest : public NetTest::HttpPeerTest {
protected:
    void SetUp() override {
        HttpPeerTest::SetUp();
        // A skipped peer leaves nothing installed, and TearDown's resets then run against
        // defaults.
        if (IsSkipped()) return;
        SetAdvertBanner(&banner_);
        SetAdvertServerForTests("127.0.0.1", 80);
        SetAdvertClockForTests(TestClock);
        SetAdvertLinkOpener(RecordOpened);
        gNow = 0.0f;
        gOpened.clear();
        DisplayMapping& d = GetDisplayMapping();
        // The whole display mapping is copied here and written back in TearDown, since the tests
        // overwrite its sizes.
        saved_ = d;
        d.virtualWidth = 1000;
        d.virtualHeight = 800;
        d.deviceWidth = 1280;
        d.deviceHeight = 1024;
    }
    void TearDown() override {
        ResetHouseAdvert();
        SetAdvertBanner(nullptr);
        SetAdvertServerForTests(nullptr, 0);
        SetAdvertClockForTests(nullptr);
        SetAdvertLinkOpener(nullptr);
        GetDisplayMapping() = saved_;
        HttpPeerTest::TearDown();
    }

    // Steps the advert until it leaves the state (bounded).
    static int StepWhile(int state) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (GetAdvertStateForTests() == state && std::chrono::steady_clock::now() < end) {
            StepHouseAdvert();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return GetAdvertStateForTests();
    }

    NetTest::ReportLog log_;
    RecordingBanner banner_;
    DisplayMapping saved_;
};

TEST(AdvertPieces, ReplyMarkersAndTheirWarnings) {
    const AdvertReply good = ParseAdvertReply(Reply("http://127.0.0.1:8080/img/a.png?s=1&amp;t=2").c_str());
    EXPECT_EQ(good.error, "");
    EXPECT_EQ(good.clientId, "c 7");
    // The link comes back trimmed with &amp; decoded; the image URL splits into host with port and
    // a path without its leading slash.
    EXPECT_EQ(good.link, "http://example.invalid/a?x=1&y=2");
    EXPECT_EQ(good.imageHost, "127.0.0.1:8080");
    EXPECT_EQ(good.imagePath, "img/a.png?s=1&t=2");
    EXPECT_FALSE(good.imageSecure);
    EXPECT_TRUE(ParseAdvertReply(Reply("https://h/x.png").c_str()).imageSecure);
    // Markers are matched as plain text, so an unwrapped reply with error "House Ad" and an empty
    // client ID parses with no warning.
    EXPECT_EQ(ParseAdvertReply("Error=\"House Ad\" Client Id=\"\" <tns:URL>u</tns:URL><tns:Image>http://h/p"
                               "</tns:Image>")
                  .error,
              "");

    struct Case {
        const char* reply;
        const char* warning;
    };
    // Each reply gets one marker further than the one before; a URL or image of only whitespace
    // counts as having no end.
    const Case cases[] = {
        {nullptr, "Failed to display ad, no error string found"},
        {"Error=\"Bad\"", "Failed to display ad, invalid ad request sent"},
        {"Error=\"OK\"", "Failed to display ad, no client ID received"},
        {"Error=\"OK\" Client Id=\"abc", "Failed to display ad, no end to client ID found"},
        {"Error=\"OK\" Client Id=\"a\"", "Failed to display ad, no URL found"},
        {"Error=\"OK\" Client Id=\"a\" <tns:URL>u", "Failed to display ad, no end to URL string found"},
        {"Error=\"OK\" Client Id=\"a\" <tns:URL> \r\n</tns:URL>",
         "Failed to display ad, no end to URL string found"},
        {"Error=\"OK\" Client Id=\"a\" <tns:URL>u</tns:URL>", "Failed to display ad, no image found"},
        {"Error=\"OK\" Client Id=\"a\" <tns:URL>u</tns:URL><tns:Image>i",
         "Failed to display ad, no end to image found"},
        {"Error=\"OK\" Client Id=\"a\" <tns:URL>u</tns:URL><tns:Image> </tns:Image>",
         "Failed to display ad, no end to image found"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseAdvertReply(c.reply).error, c.warning) << (c.reply ? c.reply : "null");
}

TEST(AdvertPieces, RequestPathSuffixAndLinks) {
    // The space in the app ID becomes %20, test=true appears only when asked, and cid is left out
    // when empty.
    EXPECT_EQ(AdvertRequestPath("app 1", "", true, 640, 480),
              "simpleM2M/clientRequestAd?aid=app%201&v=Sm2m-2.1.0&test=true&po=642&w=640&h=480");
    // A client ID from the server cannot add keys to the next request.
    EXPECT_EQ(AdvertRequestPath("a", "x&test=1", false, 1, 2),
              "simpleM2M/clientRequestAd?aid=a&v=Sm2m-2.1.0&cid=x%26test%3D1&po=642&w=1&h=2");
    EXPECT_EQ(AdvertFileSuffix("image/png"), "png");
    // The suffix is what follows "image/" up to a semicolon.
    EXPECT_EQ(AdvertFileSuffix("image/svg+xml; charset=x"), "svg+xml");
    // Slashes, the space and the backslash are dropped and the rest lower-cased.
    EXPECT_EQ(AdvertFileSuffix("image/../../x y\\Z"), "....xyz");
    EXPECT_EQ(AdvertFileSuffix("text/html"), "");
    // Only http and https links, in any case, are allowed.
    for (const char* link : {"http://a/b", "HTTPS://a", "https://x.invalid/?q"})
        EXPECT_TRUE(AdvertLinkAllowed(link));
    for (const char* link :
         {"javascript:alert(1)", "file:///etc/passwd", "mailto:a@b", "", "/relative", "ftp://a"}) {
        EXPECT_FALSE(AdvertLinkAllowed(link)) << link;
    }
}

TEST_F(AdvertTest, ATestAdvertShowsAPlaceholderThenTheBannerAndRefreshes) {
    ASSERT_TRUE(peer_->ServeFile("clientRequestAd", Reply("http://127.0.0.1/files/wide.png")));
    ASSERT_TRUE(peer_->ServeFile("wide.png", Png(468, 60)));
    const int before = peer_->RequestCount();
    peer_->RunIn([&] {
        // Without provider details the create only warns and makes no sprite.
        CREATEADVERT_0_L_L_L_L(0, 1, 0, 1);
        EXPECT_EQ(log_.CountWarnings("Failed to create ad, no ad provider details set"), 1);
        EXPECT_FALSE(banner_.sprite);

        SETINNERACTIVEDETAILS_0_S("app 1");
        CREATEADVERT_0_L_L_L_L(0, 1, 0, 1);
        // A 320 x 50 placeholder, centred at the top, at once.
        ASSERT_TRUE(banner_.placeholder);
        // Centred on the 1000-wide virtual screen: (1000 - 320) / 2 = 340.
        EXPECT_EQ(banner_.rect.x, 340.0f);
        EXPECT_EQ(banner_.rect.y, 0.0f);
        EXPECT_EQ(banner_.rect.w, 320.0f);
        EXPECT_EQ(banner_.rect.h, 50.0f);
        // The placeholder takes a press on it while the request runs; it has no link to open.
        EXPECT_TRUE(HandleAdvertPress(345.0f, 10.0f));
        EXPECT_EQ(gOpened, "");
        // A second create while the request runs is ignored.
        CREATEADVERT_0_L_L_L_L(0, 0, 2, 1);
        EXPECT_EQ(StepWhile(1), 2);
        gNow = 10.0f;
        EXPECT_EQ(StepWhile(2), 5);
    });
    // One ad request, one image.
    EXPECT_EQ(peer_->RequestCount(), before + 2);
    EXPECT_EQ(peer_->LastRequest().requestLine, "GET /files/wide.png HTTP/1.1");
    EXPECT_EQ(banner_.loadedFile, "/InneractiveAdvert.png");
    // The placeholder takes the image and keeps its width.
    EXPECT_EQ(banner_.imageWidth, 468);
    EXPECT_EQ(banner_.rect.w, 320.0f);
    EXPECT_FLOAT_EQ(banner_.rect.h, 320.0f * 60.0f / 468.0f);
    // x 335 lies left of the banner, which starts at 340.
    EXPECT_FALSE(HandleAdvertPress(335.0f, 10.0f));
    EXPECT_EQ(gOpened, "");
    EXPECT_TRUE(HandleAdvertPress(345.0f, 10.0f));
    EXPECT_EQ(gOpened, "http://example.invalid/a?x=1&y=2");

    // 120 s of script time after it was shown it is requested again, with the client ID.
    peer_->RunIn([&] {
        // Exactly 120 s after it was shown at 10, nothing happens; half a second later a request
        // is under way, so the interval has to be passed.
        gNow = 130.0f;
        StepHouseAdvert();
        EXPECT_EQ(GetAdvertStateForTests(), 5);
        gNow = 130.5f;
        StepHouseAdvert();
        EXPECT_EQ(GetAdvertStateForTests(), 1);
        // The banner stays pressable while its refresh runs.
        gOpened.clear();
        EXPECT_TRUE(HandleAdvertPress(345.0f, 10.0f));
        EXPECT_EQ(gOpened, "http://example.invalid/a?x=1&y=2");
        EXPECT_EQ(StepWhile(1), 2);
        EXPECT_EQ(StepWhile(2), 5);
    });
    // The last request is the image; the ad request came just before it.
    EXPECT_EQ(peer_->LastRequest().requestLine, "GET /files/wide.png HTTP/1.1");
    // The refresh carries the first reply's client ID, percent-encoded as c%207, and the 1280 x
    // 1024 device size rather than the virtual one.
    EXPECT_EQ(
        peer_->Request(peer_->RequestCount() - 1).requestLine,
        "GET /simpleM2M/clientRequestAd?aid=app%201&v=Sm2m-2.1.0&cid=c%207&test=true&po=642&w=1280&h=1024 "
        "HTTP/1.1");
    peer_->RunIn([&] {
        // Shown again at 130.5: a refresh request makes the next update past 120 s refresh.
        gNow = 200.0f;
        // Only 69.5 s have passed since 130.5, so without the refresh request below the banner
        // stays as it is.
        StepHouseAdvert();
        EXPECT_EQ(GetAdvertStateForTests(), 5);
        REQUESTADVERTREFRESH_0_0();
        StepHouseAdvert();
        EXPECT_EQ(GetAdvertStateForTests(), 1);
    });
    // The single warning is the missing-provider one from the first create.
    EXPECT_EQ(log_.Warnings().size(), 1u);
}

TEST_F(AdvertTest, RequestsCarryTheQueryAndSquareImagesAreRefused) {
    ASSERT_TRUE(peer_->ServeFile("clientRequestAd", Reply("http://127.0.0.1/square.png")));
    ASSERT_TRUE(peer_->ServeFile("square.png", Png(300, 250)));
    peer_->RunIn([&] {
        SETINNERACTIVEDETAILS_0_S("app-2");
        const int before = peer_->RequestCount();
        // With this argument set no placeholder appears straight away.
        CREATEADVERT_0_L_L_L_L(0, 2, 2, 0);
        EXPECT_FALSE(banner_.sprite);
        EXPECT_EQ(StepWhile(1), 2);
        // The 300 x 250 image is dropped once and the advert leaves the loading state without a
        // banner or a warning.
        EXPECT_EQ(StepWhile(2), 0);
        EXPECT_EQ(peer_->RequestCount(), before + 2);
    });
    EXPECT_EQ(peer_->LastRequest().requestLine, "GET /square.png HTTP/1.1");
    EXPECT_EQ(banner_.dropped, 1);
    EXPECT_FALSE(banner_.sprite);
    EXPECT_TRUE(log_.Warnings().empty());
}

TEST_F(AdvertTest, TheAdRequestNamesAppClientTestAndDeviceSize) {
    // A reply whose error is not OK takes the request straight to failure with the invalid-request
    // warning.
    ASSERT_TRUE(peer_->ServeFile("clientRequestAd", "Error=\"Nope\""));
    peer_->RunIn([&] {
        SETINNERACTIVEDETAILS_0_S("app 3");
        CREATEADVERTEX_0_L_L_L_L_F_F(0, 0, 0, 1, 5.0f, 6.0f);
        EXPECT_EQ(banner_.rect.x, 5.0f);
        EXPECT_EQ(banner_.rect.y, 6.0f);
        EXPECT_EQ(StepWhile(1), 0);
    });
    EXPECT_EQ(
        peer_->LastRequest().requestLine,
        "GET /simpleM2M/clientRequestAd?aid=app%203&v=Sm2m-2.1.0&test=true&po=642&w=1280&h=1024 HTTP/1.1");
    EXPECT_EQ(log_.CountWarnings("Failed to display ad, invalid ad request sent"), 1);
    // Deleting ends the request's use; locations then apply to the next banner.
    DELETEADVERT_0_0();
    EXPECT_FALSE(banner_.sprite);
    SETADVERTPOSITION_0_F_F_F(1.0f, 2.0f, 640.0f);
    peer_->RunIn([&] { CREATEADVERT_0_L_L_L_L(0, 1, 1, 1); });
    EXPECT_EQ(banner_.rect.x, 1.0f);
    EXPECT_EQ(banner_.rect.w, 640.0f);
    // The remembered width 640 scales the 320 x 50 placeholder, so its height becomes 640 * 50 /
    // 320 = 100.
    EXPECT_EQ(banner_.rect.h, 100.0f);
    SETADVERTLOCATION_0_L_L_F(2, 2, 320.0f);
    // x 680 = 1000 - 320 and y 750 = 800 - 50 put the 320 x 50 banner flush with the right and
    // bottom edges of the virtual screen.
    EXPECT_EQ(banner_.rect.x, 680.0f);
    EXPECT_EQ(banner_.rect.y, 750.0f);
    SETADVERTVISIBLE_0_L(0);
    EXPECT_FALSE(banner_.visible);
}

} // namespace
