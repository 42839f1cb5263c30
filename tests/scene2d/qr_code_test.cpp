// The QR encoder's segments, versions and levels, read back by zxing and zbarimg, and the two
// QR commands over the recording renderer's images.
#include "commands/command_handlers.h"
#include "scene2d/qr_encoder.h"
#include "sprite_test_support.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

// Results as UTF-8 text.
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include <fstream>
#include <memory>
#include <sstream>

using namespace QEL;
using namespace QELTest;

namespace {

// A symbol as the encoder returns it: side is the number of modules on each edge, or -1 when
// encoding failed, and bits packs the modules row by row, one bit each, most significant bit
// first, in a buffer of kQRResultBytes.
struct Symbol {
    int side = -1;
    std::vector<std::uint8_t> bits = std::vector<std::uint8_t>(kQRResultBytes);
    bool Dark(int x, int y) const {
        // Module index b counts along rows; e.g. side 21 and (x 3, y 1) give b 24, so the top bit
        // of byte 3.
        const int b = y * side + x;
        return (bits[std::size_t(b >> 3)] >> (7 - (b & 7))) & 1;
    }
};

Symbol Encode(const std::string& text, int level, int version = 0) {
    Symbol s;
    // Version 0 leaves the size to the encoder; the tests below expect the smallest version that
    // holds the text.
    s.side = EncodeQRSymbol(level, version, text.c_str(), static_cast<int>(text.size()), s.bits.data());
    return s;
}

// Luminance of the symbol with a four-module quiet zone, scale pixels a module.
std::vector<std::uint8_t> Picture(const Symbol& s, int scale, int* width) {
    *width = (s.side + 8) * scale;
    // Width is (side + 8) x scale, e.g. 87 pixels for side 21 at scale 3; starting all white
    // leaves the quiet zone light.
    std::vector<std::uint8_t> lum(std::size_t(*width) * *width, 255);
    for (int y = 0; y < s.side; ++y)
        for (int x = 0; x < s.side; ++x)
            if (s.Dark(x, y))
                for (int i = 0; i < scale; ++i)
                    for (int j = 0; j < scale; ++j)
                        lum[std::size_t((y + 4) * scale + i) * *width + std::size_t((x + 4) * scale + j)] = 0;
    return lum;
}

// Three pixels a module, QR only and a global histogram binarizer; "<unread>" on failure makes the
// comparison with the expected text fail visibly.
std::string ReadWithZxing(const Symbol& s) {
    int width = 0;
    const std::vector<std::uint8_t> lum = Picture(s, 3, &width);
    const ZXing::Result r =
        ZXing::ReadBarcode(ZXing::ImageView(lum.data(), width, width, ZXing::ImageFormat::Lum),
                           ZXing::DecodeHints()
                               .setFormats(ZXing::BarcodeFormat::QRCode)
                               .setBinarizer(ZXing::Binarizer::GlobalHistogram));
    return r.isValid() ? r.text() : "<unread>";
}

std::string ReadWithZbar(const Symbol& s, const TempDir& dir) {
    int width = 0;
    const std::vector<std::uint8_t> lum = Picture(s, 3, &width);
    const std::string path = dir / "symbol.pgm";
    // A binary PGM: the P5 header, width, height and a maximum of 255, then the raw luminance; the
    // temporary stream closes at the end of the statement, so the file is complete before zbarimg
    // reads it.
    std::ofstream(path, std::ios::binary) << "P5\n"
                                          << width << " " << width << "\n255\n"
                                          << std::string(lum.begin(), lum.end());
    int status = -1;
    // The path goes to the shell as $0, so it is passed quoted; stderr is discarded, and --raw
    // prints only the decoded data.
    std::string out = RunTool({"sh", "-c", "zbarimg -q --raw \"$0\" 2>/dev/null", path}, status, dir.Path());
    if (status != 0) return "<unread>";
    // zbarimg ends its output with a newline, which the expected text lacks.
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// The longest text of one repeated character that the version holds at the level.
std::string Filling(char c, int level, int version) {
    // Binary search over the length; 7100 lies above the largest capacity of any version and
    // level, so the search assumes that whatever fits at a length also fits at every shorter one.
    int low = 1, high = 7100;
    while (low < high) {
        // Rounding mid up moves low forward when high = low + 1 (6 and 7 give 7); rounding down
        // would repeat mid = low forever.
        const int mid = (low + high + 1) / 2;
        if (Encode(std::string(std::size_t(mid), c), level, version).side > 0)
            low = mid;
        else
            high = mid - 1;
    }
    return std::string(std::size_t(low), c);
}

// Each case lists (mode, length) pairs, with 0 numeric, 1 alphanumeric and 2 8-bit as the cases
// show, and the total bits at version 1. "123ABC" as one alphanumeric segment costs 4 + 9 + 3 x 11
// = 46 bits, against 24 for numeric "123" plus 30 for alphanumeric "ABC".
TEST(QREncoder, SegmentsMergeWhereThatSavesBits) {
    struct Case {
        const char* text;
        std::vector<std::pair<int, int>> segments;
        int bits;
    };
    const Case cases[] = {
        {"HELLO WORLD", {{1, 11}}, 74},
        {"123ABC", {{1, 6}}, 46},
        {"1234a5678", {{0, 4}, {2, 1}, {0, 4}}, 76},
        {"a1b", {{2, 3}}, 36},
    };
    for (const Case& c : cases) {
        QRSegmentInfo out[8];
        int bits = 0;
        // The version argument sets the width of the count fields; out holds at most 8 segments.
        const int count = QRDescribeSegments(c.text, 0, 1, out, 8, &bits);
        std::vector<std::pair<int, int>> got;
        for (int i = 0; i < count; ++i) got.emplace_back(out[i].mode, out[i].length);
        EXPECT_EQ(got, c.segments) << c.text;
        EXPECT_EQ(bits, c.bits) << c.text;
    }
    // UTF-8 whose bytes look like Shift-JIS pairs stays 8-bit.
    QRSegmentInfo out[4];
    int bits = 0;
    ASSERT_EQ(QRDescribeSegments("\xE6\x97\xA5\xE6\x9C\xAC", 0, 1, out, 4, &bits), 1);
    EXPECT_EQ(out[0].mode, 2);
    // More runs than the segment list holds become one 8-bit segment.
    std::string alternating;
    for (int i = 0; i < 800; ++i) alternating += (i % 2) ? "a" : "1";
    ASSERT_EQ(QRDescribeSegments(alternating.c_str(), 0, 40, out, 4, &bits), 1);
    EXPECT_EQ(out[0].length, 800);
}

TEST(QREncoder, VersionsAndLimits) {
    // Side is 4 x version + 17, so 21 is version 1, 41 version 6, 49 version 8 and 177 version 40.
    EXPECT_EQ(Encode("HELLO WORLD", 1).side, 21);
    EXPECT_EQ(Encode("", 1).side, -1);
    const std::string v6 = Filling('a', 1, 6);
    EXPECT_EQ(Encode(v6, 1).side, 41);
    EXPECT_EQ(Encode(v6, 1, 5).side, -1); // asked for less than it needs
    // A version larger than needed is used as asked.
    EXPECT_EQ(Encode("HELLO", 1, 8).side, 49);
    EXPECT_EQ(Encode(std::string(2953, 'a'), 0).side, 177);
    EXPECT_EQ(Encode(std::string(2954, 'a'), 0).side, -1);
    // Each call starts afresh: the same text gives the same symbol after another one.
    const Symbol first = Encode("repeat me", 2);
    Encode(std::string(2000, '7'), 3);
    EXPECT_EQ(Encode("repeat me", 2).bits, first.bits);
}

TEST(QREncoder, EveryVersionAndLevelReadsBack) {
    // Filled to capacity (so the data capacity tables are exact), alternating the character so
    // each mode and group meets every version; zbarimg reads one level of each version.
    TempDir dir;
    const char fill[] = {'7', 'Q', 'q'};
    // The fill character cycles through a digit, an upper-case letter and a lower-case one, giving
    // numeric, alphanumeric and 8-bit data; zbarimg checks level version % 4, so each level on ten
    // versions.
    for (int version = 1; version <= 40; ++version) {
        for (int level = 0; level < 4; ++level) {
            const std::string text = Filling(fill[(version + level) % 3], level, version);
            const Symbol s = Encode(text, level);
            // Text filled to the version's capacity, encoded with no version given, must land on
            // exactly that version.
            ASSERT_EQ(s.side, version * 4 + 17) << "version " << version << " level " << level;
            ASSERT_EQ(ReadWithZxing(s), text) << "version " << version << " level " << level;
            if (level == version % 4) {
                EXPECT_EQ(ReadWithZbar(s, dir), text) << "version " << version;
            }
        }
    }
    // Mixed modes at every level, read by both readers; the last text is multi-byte UTF-8, which
    // relies on ZX_USE_UTF8.
    for (const std::string text :
         {"0123456789012345", "HTTPS://EXAMPLE.ORG/$%*+-./:", "Mixed 123 text, 4567 with DIGITS",
          "h\xC3\xA9llo w\xC3\xB6rld \xE2\x9C\x93 \xE6\x97\xA5\xE6\x9C\xAC"}) {
        for (int level = 0; level < 4; ++level) {
            const Symbol s = Encode(text, level);
            EXPECT_EQ(ReadWithZxing(s), text) << level;
            EXPECT_EQ(ReadWithZbar(s, dir), text) << level;
        }
    }
}

// ---- masks ----

bool MaskFlips(int mask, int x, int y) {
    // x is the column and y the row; true means the mask inverts that module.
    switch (mask) {
    case 0:
        return (x + y) % 2 == 0;
    case 1:
        return y % 2 == 0;
    case 2:
        return x % 3 == 0;
    case 3:
        return (x + y) % 3 == 0;
    case 4:
        return (x / 3 + y / 2) % 2 == 0;
    case 5:
        return x * y % 2 + x * y % 3 == 0;
    case 6:
        return (x * y % 2 + x * y % 3) % 2 == 0;
    default:
        return ((x + y) % 2 + x * y % 3) % 2 == 0;
    }
}

// Function modules of versions 1 to 6: finders with separators and format areas, timing lines
// and the one alignment pattern.
bool IsFunction(int side, int x, int y) {
    // far is side - 8, e.g. 17 for side 25: the other finders with their separators and format
    // modules begin there.
    const int far = side - 8;
    if ((x <= 8 && y <= 8) || (x >= far && y <= 8) || (x <= 8 && y >= far) || x == 6 || y == 6) return true;
    // Versions 2 to 6 have one 5 x 5 alignment pattern centred at (side - 7, side - 7); version 1
    // (side 21) has none.
    return side > 21 && std::abs(x - (side - 7)) <= 2 && std::abs(y - (side - 7)) <= 2;
}

// The 15 format bits of the level (0 L to 3 H) and mask.
int FormatBits(int level, int mask) {
    // Indicator bits for L, M, Q and H in that order.
    static const int kLevelBits[4] = {1, 0, 3, 2};
    const int data = kLevelBits[level] << 3 | mask;
    int rem = data;
    // Remainder of data x 2^10 divided by 0x537, that is x^10 + x^8 + x^5 + x^4 + x^2 + x + 1: a
    // bit 9 set before the shift becomes bit 10 and is cleared by the XOR.
    for (int i = 0; i < 10; ++i) rem = (rem << 1) ^ ((rem >> 9) * 0x537);
    // E.g. level M with mask 0 gives data 0 and remainder 0, so 0x5412.
    return (data << 10 | rem) ^ 0x5412;
}

// Module positions of format bit i: the copy around the top-left finder, then the other copy.
std::pair<int, int> FormatModule(int side, int i, bool second) {
    if (!second) {
        // Bits 0 to 5 run down column 8 and 6 to 7 skip the timing row; bit 8 sits at (7, 8) and
        // bits 9 to 14 run along row 8 at x 5 to 0, skipping the timing column.
        if (i <= 5) return {8, i};
        if (i <= 7) return {8, i + 1};
        if (i == 8) return {7, 8};
        return {14 - i, 8};
    }
    // The second copy: bits 0 to 7 along row 8 leftwards from the right edge, bits 8 to 14 down
    // column 8, ending at the bottom edge.
    return i < 8 ? std::pair{side - 1 - i, 8} : std::pair{8, side - 15 + i};
}

using Modules = std::vector<std::vector<int>>; // [y][x], 1 dark

Modules ModulesOf(const Symbol& s) {
    Modules m(std::size_t(s.side), std::vector<int>(std::size_t(s.side)));
    for (int y = 0; y < s.side; ++y)
        for (int x = 0; x < s.side; ++x) m[std::size_t(y)][std::size_t(x)] = s.Dark(x, y) ? 1 : 0;
    return m;
}

int MaskOf(const Modules& m, int level) {
    int bits = 0;
    // Reads the top-left copy with bit i at weight 2^i, then matches it against the eight
    // candidates; -1 if none matches at this level.
    for (int i = 0; i < 15; ++i) {
        const auto [x, y] = FormatModule(int(m.size()), i, false);
        bits |= m[std::size_t(y)][std::size_t(x)] << i;
    }
    for (int mask = 0; mask < 8; ++mask)
        if (FormatBits(level, mask) == bits) return mask;
    return -1;
}

// The symbol with its data masked by another mask and that mask's format bits.
Modules Remasked(Modules m, int level, int from, int to) {
    const int side = int(m.size());
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            if (!IsFunction(side, x, y) && MaskFlips(from, x, y) != MaskFlips(to, x, y))
                m[std::size_t(y)][std::size_t(x)] ^= 1;
    for (int i = 0; i < 15; ++i)
        for (bool second : {false, true}) {
            const auto [x, y] = FormatModule(side, i, second);
            m[std::size_t(y)][std::size_t(x)] = (FormatBits(level, to) >> i) & 1;
        }
    return m;
}

// The four penalty terms, counted module by module: runs of five or more (length - 2), 2 x 2
// blocks (3 each), 1011101 with light modules (or the edge) at both ends and three more on one
// side (40 each), and the dark-light balance.
int Penalty(const Modules& m) {
    const int n = int(m.size());
    int score = 0;
    for (int line = 0; line < n; ++line) {
        for (bool column : {false, true}) {
            auto at = [&](int i) {
                return column ? m[std::size_t(i)][std::size_t(line)] : m[std::size_t(line)][std::size_t(i)];
            };
            auto light = [&](int i) { return i < 0 || i >= n || at(i) == 0; };
            // A run of 7 scores 5.
            for (int i = 0; i < n;) {
                int j = i;
                while (j < n && at(j) == at(i)) ++j;
                if (j - i >= 5) score += j - i - 2;
                i = j;
            }
            for (int j = 0; j + 7 <= n; ++j) {
                static const int kFinder[7] = {1, 0, 1, 1, 1, 0, 1};
                bool match = light(j - 1) && light(j + 7);
                for (int k = 0; k < 7; ++k) match = match && at(j + k) == kFinder[k];
                // The 1011101 pattern must have light modules (or the edge) just outside it and
                // three more light ones before or after.
                if (match && ((light(j - 2) && light(j - 3) && light(j - 4)) ||
                              (light(j + 8) && light(j + 9) && light(j + 10))))
                    score += 40;
            }
        }
    }
    int lightCount = 0;
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const int c = m[std::size_t(y)][std::size_t(x)];
            lightCount += c == 0;
            // Every 2 x 2 block of one colour scores, overlapping blocks each counted.
            if (x + 1 < n && y + 1 < n && m[std::size_t(y)][std::size_t(x + 1)] == c &&
                m[std::size_t(y + 1)][std::size_t(x)] == c && m[std::size_t(y + 1)][std::size_t(x + 1)] == c)
                score += 3;
        }
    }
    // E.g. 441 modules with 200 light: 200 x 100 / 441 = 45, |50 - 45| / 5 = 1, so 10 points.
    return score + std::abs(50 - lightCount * 100 / (n * n)) / 5 * 10;
}

TEST(QREncoder, TheMaskOfLowestPenaltyIsChosen) {
    const struct {
        const char* text;
        int level;
        int mask; // -1: not pinned
    } cases[] = {
        {"HELLO WORLD", 1, 0},
        {"HELLO WORLD", 3, 5},
        {"123ABC", 0, -1},
        {"hello, world", 2, -1},
        {"https://example.org/a/longer/path?with=query&and=more", 0, -1},
        {"0123456789", 3, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.text << " at level " << c.level);
        const Symbol s = Encode(c.text, c.level);
        ASSERT_GT(s.side, 0);
        // Side 41 is version 6, the largest IsFunction describes.
        ASSERT_LE(s.side, 41);
        const Modules modules = ModulesOf(s);
        const int chosen = MaskOf(modules, c.level);
        ASSERT_GE(chosen, 0);
        if (c.mask >= 0) {
            EXPECT_EQ(chosen, c.mask);
        }
        int best = 0;
        // Every mask is tried on the same data; strict < keeps the lower mask on a tie, so the
        // encoder must break ties the same way.
        for (int mask = 1; mask < 8; ++mask) {
            if (Penalty(Remasked(modules, c.level, chosen, mask)) <
                Penalty(Remasked(modules, c.level, chosen, best)))
                best = mask;
        }
        EXPECT_EQ(chosen, best);
    }
}

TEST(QREncoder, MatchesQrencodeUnderTheSameMask) {
    TempDir dir;
    int status = -1;
    const std::string art = RunTool(
        {"qrencode", "-l", "M", "-m", "0", "-t", "ASCII", "-o", "-", "HELLO WORLD"}, status, dir.Path());
    ASSERT_EQ(status, 0);
    Modules theirs; // two characters a module
    std::istringstream lines(art);
    for (std::string line; std::getline(lines, line);) {
        std::vector<int> row;
        for (std::size_t i = 0; i < line.size(); i += 2) row.push_back(line[i] == '#' ? 1 : 0);
        if (!row.empty()) theirs.push_back(row);
    }
    const Modules ours = ModulesOf(Encode("HELLO WORLD", 1));
    ASSERT_EQ(theirs.size(), ours.size());
    // Their symbol moved onto our mask must then match module for module, so data, error
    // correction and placement agree.
    EXPECT_EQ(Remasked(theirs, 1, MaskOf(theirs, 1), MaskOf(ours, 1)), ours);
}

using QRCommands = SpriteTest;

TEST_F(QRCommands, EncodeAndDecodeImages) {
    const int id = ENCODEQRCODE_L_S_L("HELLO WORLD", 1);
    ASSERT_GT(id, 0);
    const cImage* image = ImageTable().Find(static_cast<std::uint32_t>(id));
    // 230 pixels is (21 + 2) x 10: ten pixels a module and a one-module light border.
    ASSERT_EQ(image->width, 230u);
    ASSERT_EQ(image->height, 230u);
    const std::vector<Pixel> pixels = ImagePixels(*image);
    for (int i = 0; i < 230; ++i) {
        // Rows and columns 0, 9, 220 and 229 lie in the border.
        for (int edge : {0, 9, 220, 229}) {
            EXPECT_EQ(pixels[std::size_t(edge) * 230 + i], (Pixel{255, 255, 255, 255}));
            EXPECT_EQ(pixels[std::size_t(i) * 230 + edge], (Pixel{255, 255, 255, 255}));
        }
    }
    EXPECT_EQ(pixels[std::size_t(10) * 230 + 10], (Pixel{0, 0, 0, 255})); // the finder's corner
    std::unique_ptr<char[]> text(DECODEQRCODE_S_L(id));
    EXPECT_STREQ(text.get(), "HELLO WORLD");

    // Levels clamp: 7 is H, -1 is L.
    const Symbol h = Encode("clamp", 3);
    const int clamped = ENCODEQRCODE_L_S_L("clamp", 7);
    const std::vector<Pixel> hp = ImagePixels(*ImageTable().Find(static_cast<std::uint32_t>(clamped)));
    // Pixel row 15 and column 95 lie in module (8, 0), a format bit that depends on the level, so
    // it shows that 7 was clamped to H; red 0 means dark.
    EXPECT_EQ(hp[std::size_t(15) * (h.side + 2) * 10 + 15 + 10 * 8][0] == 0, h.Dark(8, 0));

    EXPECT_EQ(ENCODEQRCODE_L_S_L(std::string(2954, 'a').c_str(), 0), 0);
    EXPECT_EQ(ENCODEQRCODE_L_S_L("", 0), 0);
    // Too long and empty input each return 0 with a warning and no error.
    EXPECT_EQ(reports_.Warnings(),
              (std::vector<std::string>{"Failed to encode QR Code, string may be too long",
                                        "Failed to encode QR Code, string may be too long"}));
    EXPECT_TRUE(reports_.Errors().empty());

    // No code: "" without a message; a missing image is reported.
    MakeImage(900, 40, 40);
    std::unique_ptr<char[]> none(DECODEQRCODE_S_L(900));
    EXPECT_STREQ(none.get(), "");
    EXPECT_TRUE(reports_.Errors().empty());
    std::unique_ptr<char[]> missing(DECODEQRCODE_S_L(901));
    EXPECT_STREQ(missing.get(), "");
    EXPECT_EQ(reports_.LastError(), "Failed to decode QR image 901 - image does not exist ");
}

TEST_F(QRCommands, DecodesImagesMadeByQrencode) {
    TempDir dir;
    const std::string text = "https://example.org/caf\xC3\xA9?q=1";
    int status = -1;
    // qrencode writes a PNG at four pixels a module; the decoded bytes, including the UTF-8 é,
    // must match exactly.
    RunTool({"qrencode", "-s", "4", "-o", dir / "code.png", text}, status, dir.Path());
    ASSERT_EQ(status, 0);
    auto* image = new cImage();
    image->id = 5;
    ImageTable().Insert(image, 5);
    ASSERT_TRUE(image->Load(("raw:" + (dir / "code.png")).c_str(), false));
    std::unique_ptr<char[]> decoded(DECODEQRCODE_S_L(5));
    EXPECT_EQ(std::string(decoded.get()), text);
}

} // namespace
