#include "scene2d/qr_encoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace QEL {

namespace {

constexpr int kMaxSide = 177;
constexpr int kMaxDataBytes = 2956;
constexpr int kMaxStreamBits = kMaxDataBytes * 8;

// Error-correction codewords per block and block counts, by level (L, M, Q, H) and version.
constexpr std::uint8_t kEcPerBlock[4][41] = {
    {0,  7,  10, 15, 20, 26, 18, 20, 24, 30, 18, 20, 24, 26, 30, 22, 24, 28, 30, 28, 28,
     28, 28, 30, 30, 26, 28, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
    {0,  10, 16, 26, 18, 24, 16, 18, 22, 22, 26, 30, 22, 22, 24, 24, 28, 28, 26, 26, 26,
     26, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28},
    {0,  13, 22, 18, 26, 18, 24, 18, 22, 20, 24, 28, 26, 24, 20, 30, 24, 28, 28, 26, 30,
     28, 30, 30, 30, 30, 28, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
    {0,  17, 28, 22, 16, 22, 28, 26, 26, 24, 28, 24, 28, 22, 24, 24, 30, 28, 28, 26, 28,
     30, 24, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
};
constexpr std::uint8_t kBlocks[4][41] = {
    {0, 1, 1, 1,  1,  1,  2,  2,  2,  2,  4,  4,  4,  4,  4,  6,  6,  6,  6,  7, 8,
     8, 9, 9, 10, 12, 12, 12, 13, 14, 15, 16, 17, 18, 19, 19, 20, 21, 22, 24, 25},
    {0,  1,  1,  1,  2,  2,  4,  4,  4,  5,  5,  5,  8,  9,  9,  10, 10, 11, 13, 14, 16,
     17, 17, 18, 20, 21, 23, 25, 26, 28, 29, 31, 33, 35, 37, 38, 40, 43, 45, 47, 49},
    {0,  1,  1,  2,  2,  4,  4,  6,  6,  8,  8,  8,  10, 12, 16, 12, 17, 16, 18, 21, 20,
     23, 23, 25, 27, 29, 34, 34, 35, 38, 40, 43, 45, 48, 51, 53, 56, 59, 62, 65, 68},
    {0,  1,  1,  2,  4,  4,  4,  5,  6,  8,  8,  11, 11, 16, 16, 18, 16, 19, 21, 25, 25,
     25, 34, 30, 32, 35, 37, 40, 42, 45, 48, 51, 54, 57, 60, 63, 66, 70, 74, 77, 81},
};
// Count-indicator widths by version group and mode (numeric, alphanumeric, 8-bit).
constexpr int kCountBits[3][3] = {{10, 9, 8}, {12, 11, 16}, {14, 13, 16}};
// The level's two format bits: L 01, M 00, Q 11, H 10.
constexpr int kLevelFormatBits[4] = {1, 0, 3, 2};

int TotalCodewords(int version) {
    int modules = (16 * version + 128) * version + 64;
    if (version >= 2) {
        const int align = version / 7 + 2;
        modules -= (25 * align - 10) * align - 55;
        if (version >= 7) modules -= 36;
    }
    return modules / 8;
}

int DataCodewords(int version, int level) {
    return TotalCodewords(version) - kEcPerBlock[level][version] * kBlocks[level][version];
}

int GroupOf(int version) {
    return version <= 9 ? 0 : (version <= 26 ? 1 : 2);
}

int AlphanumericValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    switch (c) {
    case ' ':
        return 36;
    case '$':
        return 37;
    case '%':
        return 38;
    case '*':
        return 39;
    case '+':
        return 40;
    case '-':
        return 41;
    case '.':
        return 42;
    case '/':
        return 43;
    case ':':
        return 44;
    default:
        return -1;
    }
}

int ModeOf(unsigned char c) {
    if (c >= '0' && c <= '9') return 0;
    return AlphanumericValue(c) >= 0 ? 1 : 2;
}

struct Segment {
    int mode;
    int length;
};

int SegmentBits(int mode, int n, int group) {
    const int header = 4 + kCountBits[group][mode];
    switch (mode) {
    case 0:
        return header + 10 * (n / 3) + (n % 3 == 0 ? 0 : (n % 3 == 1 ? 4 : 7));
    case 1:
        return header + 11 * (n / 2) + 6 * (n % 2);
    default:
        return header + 8 * n;
    }
}

// The segment list of one text, merged for one version group.
struct SegmentList {
    Segment items[kQRMaxSegments];
    int count = 0;

    int Bits(int i, int group) const { return SegmentBits(items[i].mode, items[i].length, group); }
    void Remove(int i) {
        std::memmove(items + i, items + i + 1, sizeof(Segment) * static_cast<std::size_t>(count - i - 1));
        --count;
    }
    // Segment i takes in segment i + 1.
    void JoinNext(int i) {
        items[i].length += items[i + 1].length;
        Remove(i + 1);
    }

    void Build(const unsigned char* text, int length) {
        count = 0;
        for (int i = 0; i < length; ++i) {
            const int mode = ModeOf(text[i]);
            if (count > 0 && items[count - 1].mode == mode) {
                ++items[count - 1].length;
                continue;
            }
            if (count == kQRMaxSegments) {
                // More runs than the list holds: one 8-bit segment carries the whole text.
                items[0] = {2, length};
                count = 1;
                return;
            }
            items[count++] = {mode, 1};
        }
    }

    void MergeNumericAndAlphanumeric(int group) {
        int j = 0;
        while (j + 1 < count) {
            const int a = items[j].mode, b = items[j + 1].mode;
            if (!((a == 0 && b == 1) || (a == 1 && b == 0))) {
                ++j;
                continue;
            }
            const int f = SegmentBits(1, items[j].length + items[j + 1].length, group);
            const int d = Bits(j, group), e = Bits(j + 1, group);
            if (f >= d + e) {
                ++j;
                continue;
            }
            int u = 0, v = 0;
            if (j > 0 && items[j - 1].mode == 2) {
                u = e + SegmentBits(2, items[j - 1].length + items[j].length, group);
                if (f + SegmentBits(2, items[j - 1].length, group) < u) u = 0;
            }
            if (j + 2 < count && items[j + 2].mode == 2) {
                v = d + SegmentBits(2, items[j + 1].length + items[j + 2].length, group);
                if (f + SegmentBits(2, items[j + 2].length, group) < v) v = 0;
            }
            if (u == 0 && v == 0) {
                if (j + 2 < count && items[j + 2].mode == 1) JoinNext(j + 1);
                items[j].mode = 1;
                JoinNext(j);
                if (j > 0 && items[j - 1].mode == 1) JoinNext(j - 1);
            } else if (u != 0 && (v == 0 || u < v)) {
                JoinNext(j - 1);
            } else {
                items[j + 1].mode = 2;
                JoinNext(j + 1);
            }
        }
    }

    void MergeEightBit(int group) {
        const int header = 4 + kCountBits[group][2];
        int k = 0;
        while (k + 1 < count) {
            int b = SegmentBits(2, items[k].length + items[k + 1].length, group);
            if (k > 0 && items[k - 1].mode == 2) b -= header;
            if (k + 2 < count && items[k + 2].mode == 2) b -= header;
            if (b >= Bits(k, group) + Bits(k + 1, group)) {
                ++k;
                continue;
            }
            if (k > 0 && items[k - 1].mode == 2) {
                JoinNext(k - 1);
                --k;
            }
            if (k + 2 < count && items[k + 2].mode == 2) JoinNext(k + 1);
            items[k].mode = 2;
            JoinNext(k);
            if (k > 0) --k;
        }
    }
};

struct BitStream {
    std::uint8_t bytes[kMaxDataBytes];
    int bits = 0;

    void Clear() {
        std::memset(bytes, 0, sizeof bytes);
        bits = 0;
    }
    bool Append(std::uint32_t value, int count) {
        if (bits + count > kMaxStreamBits) return false;
        for (int i = count - 1; i >= 0; --i, ++bits)
            if ((value >> i) & 1u) bytes[bits >> 3] |= static_cast<std::uint8_t>(0x80u >> (bits & 7));
        return true;
    }
};

bool WriteStream(const SegmentList& segments, const unsigned char* text, int group, BitStream& out) {
    out.Clear();
    static constexpr std::uint32_t kModeIndicator[3] = {1, 2, 4};
    int at = 0;
    for (int s = 0; s < segments.count; ++s) {
        const Segment& seg = segments.items[s];
        const unsigned char* p = text + at;
        at += seg.length;
        const int n = seg.length;
        // The count must fit its indicator.
        if (n >= (1 << kCountBits[group][seg.mode])) return false;
        if (!out.Append(kModeIndicator[seg.mode], 4) ||
            !out.Append(static_cast<std::uint32_t>(n), kCountBits[group][seg.mode]))
            return false;
        int i = 0;
        switch (seg.mode) {
        case 0:
            for (; i + 2 < n; i += 3)
                if (!out.Append(static_cast<std::uint32_t>((p[i] - '0') * 100 + (p[i + 1] - '0') * 10 +
                                                           (p[i + 2] - '0')),
                                10))
                    return false;
            if (n - i == 2 &&
                !out.Append(static_cast<std::uint32_t>((p[i] - '0') * 10 + (p[i + 1] - '0')), 7))
                return false;
            if (n - i == 1 && !out.Append(static_cast<std::uint32_t>(p[i] - '0'), 4)) return false;
            break;
        case 1:
            for (; i + 1 < n; i += 2)
                if (!out.Append(static_cast<std::uint32_t>(AlphanumericValue(p[i]) * 45 +
                                                           AlphanumericValue(p[i + 1])),
                                11))
                    return false;
            if (i < n && !out.Append(static_cast<std::uint32_t>(AlphanumericValue(p[i])), 6)) return false;
            break;
        default:
            for (; i < n; ++i)
                if (!out.Append(p[i], 8)) return false;
            break;
        }
    }
    return true;
}

// Splits, merges and writes the text for the groups from the requested version's on; the
// smallest version whose data capacity holds the stream, or 0.
int SelectVersion(int requested, int level, const unsigned char* text, int length, SegmentList& segments,
                  BitStream& stream) {
    const int first = GroupOf(std::max(requested, 1));
    static constexpr int kGroupFirst[3] = {1, 10, 27};
    static constexpr int kGroupLast[3] = {9, 26, 40};
    for (int group = first; group < 3; ++group) {
        segments.Build(text, length);
        segments.MergeNumericAndAlphanumeric(group);
        segments.MergeEightBit(group);
        if (!WriteStream(segments, text, group, stream)) continue;
        const int needed = (stream.bits + 7) / 8;
        for (int v = kGroupFirst[group]; v <= kGroupLast[group]; ++v)
            if (DataCodewords(v, level) >= needed) return v;
    }
    return 0;
}

// ---- Reed-Solomon over GF(256), x^8 + x^4 + x^3 + x^2 + 1 ----

struct Galois {
    std::uint8_t exp[512];
    std::uint8_t log[256];
    constexpr Galois() : exp(), log() {
        int x = 1;
        for (int i = 0; i < 255; ++i) {
            exp[i] = static_cast<std::uint8_t>(x);
            log[x] = static_cast<std::uint8_t>(i);
            x <<= 1;
            if (x & 0x100) x ^= 0x11D;
        }
        for (int i = 255; i < 512; ++i) exp[i] = exp[i - 255];
    }
};
constexpr Galois kGalois;

// The generator polynomial of degree n (coefficients of x^(n-1) .. x^0, leading 1 implied) as logs.
void Generator(int n, std::uint8_t* logs) {
    std::uint8_t poly[31] = {1};
    for (int i = 0; i < n; ++i) {
        // poly *= (x - a^i)
        for (int j = i + 1; j > 0; --j) {
            std::uint8_t product = 0;
            if (poly[j - 1]) product = kGalois.exp[kGalois.log[poly[j - 1]] + i];
            poly[j] = static_cast<std::uint8_t>((j <= i ? poly[j] : 0) ^ product);
        }
    }
    for (int i = 0; i < n; ++i) logs[i] = kGalois.log[poly[i + 1]];
}

void ComputeEC(const std::uint8_t* data, int dataLength, const std::uint8_t* generatorLogs, int ecLength,
               std::uint8_t* ec) {
    std::memset(ec, 0, static_cast<std::size_t>(ecLength));
    for (int i = 0; i < dataLength; ++i) {
        const std::uint8_t factor = data[i] ^ ec[0];
        std::memmove(ec, ec + 1, static_cast<std::size_t>(ecLength - 1));
        ec[ecLength - 1] = 0;
        if (factor == 0) continue;
        const int lf = kGalois.log[factor];
        for (int j = 0; j < ecLength; ++j) ec[j] ^= kGalois.exp[generatorLogs[j] + lf];
    }
}

// ---- the symbol ----

constexpr std::uint8_t kFunction = 0x2; // bit 1: a function module
constexpr std::uint8_t kDark = 0x1;     // bit 0: dark

// A line of up to 192 modules as bits, module i at bit i.
struct Line {
    std::uint64_t w[3] = {0, 0, 0};

    static Line Ones(int count) {
        Line l;
        for (int i = 0; i < 3; ++i) {
            const int bits = std::clamp(count - 64 * i, 0, 64);
            l.w[i] = bits == 64 ? ~0ull : ((1ull << bits) - 1);
        }
        return l;
    }
    Line operator&(const Line& o) const { return {{w[0] & o.w[0], w[1] & o.w[1], w[2] & o.w[2]}}; }
    Line operator|(const Line& o) const { return {{w[0] | o.w[0], w[1] | o.w[1], w[2] | o.w[2]}}; }
    Line operator^(const Line& o) const { return {{w[0] ^ o.w[0], w[1] ^ o.w[1], w[2] ^ o.w[2]}}; }
    Line operator~() const { return {{~w[0], ~w[1], ~w[2]}}; }
    // Bit i of the result is bit i + k (k below 64).
    Line operator>>(int k) const {
        if (k == 0) return *this;
        return {{(w[0] >> k) | (w[1] << (64 - k)), (w[1] >> k) | (w[2] << (64 - k)), w[2] >> k}};
    }
    // Bit i of the result is bit i - k (k below 64).
    Line operator<<(int k) const {
        if (k == 0) return *this;
        return {{w[0] << k, (w[1] << k) | (w[0] >> (64 - k)), (w[2] << k) | (w[1] >> (64 - k))}};
    }
    void Set(int i, bool on) {
        const std::uint64_t bit = 1ull << (i & 63);
        w[i >> 6] = on ? w[i >> 6] | bit : w[i >> 6] & ~bit;
    }
    static int Count(std::uint64_t x) {
        x -= (x >> 1) & 0x5555555555555555ull;
        x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
        x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
        return static_cast<int>((x * 0x0101010101010101ull) >> 56);
    }
    int Count() const { return Count(w[0]) + Count(w[1]) + Count(w[2]); }
};

// Which modules each mask flips, by row (bit x of row y) and by column (bit y of column x).
struct MaskTables {
    Line byRow[8][kMaxSide];
    Line byColumn[8][kMaxSide];
};

bool MaskFlips(int mask, int x, int y) {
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

// Made once; read-only afterwards, so any thread may use them.
const MaskTables& Masks() {
    static const MaskTables* tables = [] {
        auto* t = new MaskTables();
        for (int mask = 0; mask < 8; ++mask)
            for (int y = 0; y < kMaxSide; ++y)
                for (int x = 0; x < kMaxSide; ++x)
                    if (MaskFlips(mask, x, y)) {
                        t->byRow[mask][y].Set(x, true);
                        t->byColumn[mask][x].Set(y, true);
                    }
        return t;
    }();
    return *tables;
}

struct Symbol {
    int side = 0;
    // Function modules with their colour, and the unmasked data bits, row by row (stride side).
    std::uint8_t cells[kMaxSide * kMaxSide];
    // The same as bit lines by rows and by columns: function modules, dark function modules and
    // dark data modules.
    Line rowFunction[kMaxSide], rowFunctionDark[kMaxSide], rowData[kMaxSide];
    Line columnFunction[kMaxSide], columnFunctionDark[kMaxSide], columnData[kMaxSide];
    // The module colours under the mask being scored, by rows and by columns.
    Line rows[kMaxSide];
    Line columnBits[kMaxSide];

    std::uint8_t& At(int x, int y) { return cells[y * side + x]; }
    void SetFunction(int x, int y, bool isDark) {
        At(x, y) = static_cast<std::uint8_t>(kFunction | (isDark ? kDark : 0));
        rowFunction[y].Set(x, true);
        rowFunctionDark[y].Set(x, isDark);
        columnFunction[x].Set(y, true);
        columnFunctionDark[x].Set(y, isDark);
    }

    void PlaceFinder(int cx, int cy) {
        for (int dy = -4; dy <= 4; ++dy) {
            for (int dx = -4; dx <= 4; ++dx) {
                const int x = cx + dx, y = cy + dy;
                if (x < 0 || y < 0 || x >= side || y >= side) continue;
                const int d = std::max(std::abs(dx), std::abs(dy));
                SetFunction(x, y, d != 2 && d != 4);
            }
        }
    }

    void PlaceAlignment(int cx, int cy) {
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx)
                SetFunction(cx + dx, cy + dy, std::max(std::abs(dx), std::abs(dy)) != 1);
    }

    void PlaceFormat(int level, int mask) {
        const int data = kLevelFormatBits[level] << 3 | mask;
        int rem = data;
        for (int i = 0; i < 10; ++i) rem = (rem << 1) ^ ((rem >> 9) * 0x537);
        const int bits = (data << 10 | rem) ^ 0x5412;
        auto bit = [bits](int i) { return ((bits >> i) & 1) != 0; };
        for (int i = 0; i <= 5; ++i) SetFunction(8, i, bit(i));
        SetFunction(8, 7, bit(6));
        SetFunction(8, 8, bit(7));
        SetFunction(7, 8, bit(8));
        for (int i = 9; i < 15; ++i) SetFunction(14 - i, 8, bit(i));
        for (int i = 0; i < 8; ++i) SetFunction(side - 1 - i, 8, bit(i));
        for (int i = 8; i < 15; ++i) SetFunction(8, side - 15 + i, bit(i));
        SetFunction(8, side - 8, true);
    }

    void PlaceVersion(int version) {
        if (version < 7) return;
        int rem = version;
        for (int i = 0; i < 12; ++i) rem = (rem << 1) ^ ((rem >> 11) * 0x1F25);
        const long bits = static_cast<long>(version) << 12 | rem;
        for (int i = 0; i < 18; ++i) {
            const bool d = ((bits >> i) & 1) != 0;
            const int a = side - 11 + i % 3, b = i / 3;
            SetFunction(a, b, d);
            SetFunction(b, a, d);
        }
    }

    void PlaceFunctionPatterns(int version, int level) {
        std::memset(cells, 0, static_cast<std::size_t>(side * side));
        for (int i = 0; i < side; ++i)
            rowFunction[i] = rowFunctionDark[i] = columnFunction[i] = columnFunctionDark[i] = Line{};
        PlaceFinder(3, 3);
        PlaceFinder(side - 4, 3);
        PlaceFinder(3, side - 4);
        PlaceFormat(level, 0); // reserves the format areas and sets the dark module
        PlaceVersion(version);
        if (version >= 2) {
            const int count = version / 7 + 2;
            const int step = version == 32 ? 26 : (version * 4 + count * 2 + 1) / (count * 2 - 2) * 2;
            int positions[7];
            positions[0] = 6;
            for (int i = count - 1, pos = side - 7; i >= 1; --i, pos -= step) positions[i] = pos;
            for (int i = 0; i < count; ++i)
                for (int j = 0; j < count; ++j)
                    if (!(At(positions[i], positions[j]) & kFunction))
                        PlaceAlignment(positions[i], positions[j]);
        }
        for (int i = 0; i < side; ++i) {
            if (!(At(6, i) & kFunction)) SetFunction(6, i, i % 2 == 0);
            if (!(At(i, 6) & kFunction)) SetFunction(i, 6, i % 2 == 0);
        }
    }

    void PlaceData(const std::uint8_t* codewords, int count) {
        const int totalBits = count * 8;
        int i = 0;
        for (int right = side - 1; right >= 1; right -= 2) {
            if (right == 6) right = 5;
            const bool upward = ((right + 1) & 2) == 0;
            for (int vert = 0; vert < side; ++vert) {
                const int y = upward ? side - 1 - vert : vert;
                for (int j = 0; j < 2; ++j) {
                    const int x = right - j;
                    std::uint8_t& cell = At(x, y);
                    if (cell & kFunction) continue;
                    if (i < totalBits && ((codewords[i >> 3] >> (7 - (i & 7))) & 1)) cell = kDark;
                    ++i;
                }
            }
        }
    }

    // The data modules as bit lines, once the data is placed.
    void BuildDataLines() {
        for (int i = 0; i < side; ++i) rowData[i] = columnData[i] = Line{};
        for (int y = 0; y < side; ++y) {
            const std::uint8_t* row = cells + y * side;
            for (int x = 0; x < side; ++x) {
                const std::uint64_t d = row[x] == kDark ? 1 : 0;
                rowData[y].w[x >> 6] |= d << (x & 63);
                columnData[x].w[y >> 6] |= d << (y & 63);
            }
        }
    }

    // The mask tables reach past the symbol's side; those bits are cut off so that they count
    // as nothing in the penalty (the balance term counts every set bit of a row).
    void ApplyMask(int mask) {
        const MaskTables& tables = Masks();
        const Line data = Line::Ones(side);
        for (int i = 0; i < side; ++i) {
            rows[i] = ((rowData[i] ^ tables.byRow[mask][i]) & ~rowFunction[i] & data) | rowFunctionDark[i];
            columnBits[i] = ((columnData[i] ^ tables.byColumn[mask][i]) & ~columnFunction[i] & data) |
                            columnFunctionDark[i];
        }
    }

    // Penalty of one line: long runs, and finder-like patterns (1011101 between light modules,
    // with four light modules or the edge on one side). Worked on whole words of bits.
    int LinePenalty(const Line& line) const {
        const Line inside = Line::Ones(side);
        // Runs of five or more: each adds its length - 2, that is its five-module windows + 2.
        const Line equal = ~(line ^ (line >> 1)) & Line::Ones(side - 1);
        const Line window = equal & (equal >> 1) & (equal >> 2) & (equal >> 3);
        const int runs = (window & ~(window << 1)).Count();
        int score = window.Count() + 2 * runs;
        // Finder-like patterns, on the line with four light modules of margin on each side.
        const Line padded = (line & inside) << 4;
        Line common = Line::Ones(side - 6);
        static constexpr int kPattern[9] = {0, 1, 0, 1, 1, 1, 0, 1, 0}; // offsets 3 to 11
        for (int k = 0; k < 9; ++k) {
            const Line shifted = padded >> (k + 3);
            common = common & (kPattern[k] ? shifted : ~shifted);
        }
        const Line lightBefore = ~(padded | (padded >> 1) | (padded >> 2));
        const Line lightAfter = ~((padded >> 12) | (padded >> 13) | (padded >> 14));
        score += 40 * (common & (lightBefore | lightAfter)).Count();
        return score;
    }

    int Penalty() const {
        int score = 0;
        int darkCount = 0;
        const Line pairs = Line::Ones(side - 1);
        for (int i = 0; i < side; ++i) {
            score += LinePenalty(rows[i]);
            score += LinePenalty(columnBits[i]);
            darkCount += rows[i].Count();
            if (i + 1 < side) {
                const Line& a = rows[i];
                const Line vertical = ~(a ^ rows[i + 1]);
                const Line horizontal = ~(a ^ (a >> 1));
                score += 3 * (vertical & (vertical >> 1) & horizontal & pairs).Count();
            }
        }
        const int lightCount = side * side - darkCount;
        const int percent = lightCount * 100 / (side * side);
        score += std::abs(50 - percent) / 5 * 10;
        return score;
    }
};

struct Encoder {
    SegmentList segments;
    BitStream stream;
    std::uint8_t interleaved[3706];
    Symbol symbol;
};

} // namespace

int QRDescribeSegments(const char* text, int length, int version, QRSegmentInfo* out, int outCount,
                       int* streamBits) {
    if (length <= 0) length = static_cast<int>(std::strlen(text));
    auto* encoder = new Encoder;
    const int group = GroupOf(std::clamp(version, 1, 40));
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    encoder->segments.Build(bytes, length);
    encoder->segments.MergeNumericAndAlphanumeric(group);
    encoder->segments.MergeEightBit(group);
    int result = -1;
    if (WriteStream(encoder->segments, bytes, group, encoder->stream)) {
        result = encoder->segments.count;
        for (int i = 0; i < std::min(result, outCount); ++i)
            out[i] = {encoder->segments.items[i].mode, encoder->segments.items[i].length};
        *streamBits = encoder->stream.bits;
    }
    delete encoder;
    return result;
}

int EncodeQRSymbol(int level, int version, const char* text, int length, std::uint8_t* result) {
    std::memset(result, 0, kQRResultBytes);
    if (!text) return -1;
    if (length <= 0) length = static_cast<int>(std::strlen(text));
    if (length <= 0 || level < 0 || level > 3 || version < 0 || version > 40) return -1;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);

    // About 70 KB of working state: on the heap rather than a worker thread's small stack.
    struct Owner {
        Encoder* e = new Encoder;
        ~Owner() { delete e; }
    } owner;
    Encoder& enc = *owner.e;
    const int found = SelectVersion(version, level, bytes, length, enc.segments, enc.stream);
    if (found == 0 || (version != 0 && version < found)) return -1;
    if (version == 0) version = found;

    // Terminate and pad to the data capacity.
    BitStream& s = enc.stream;
    const int dataBytes = DataCodewords(version, level);
    const int capacity = dataBytes * 8;
    s.Append(0, std::min(4, capacity - s.bits));
    if (s.bits % 8) s.Append(0, 8 - s.bits % 8);
    for (std::uint32_t pad = 0xEC; s.bits < capacity; pad ^= 0xEC ^ 0x11) s.Append(pad, 8);

    // Blocks, error correction and interleaving.
    const int blocks = kBlocks[level][version];
    const int ecLength = kEcPerBlock[level][version];
    const int total = TotalCodewords(version);
    const int shortBlocks = blocks - total % blocks;
    const int shortData = total / blocks - ecLength;
    std::uint8_t generator[30];
    Generator(ecLength, generator);
    std::uint8_t ec[81][30];
    int dataStart[81];
    for (int b = 0, at = 0; b < blocks; ++b) {
        dataStart[b] = at;
        const int n = shortData + (b < shortBlocks ? 0 : 1);
        ComputeEC(s.bytes + at, n, generator, ecLength, ec[b]);
        at += n;
    }
    int out = 0;
    for (int i = 0; i <= shortData; ++i)
        for (int b = 0; b < blocks; ++b)
            if (i < shortData || b >= shortBlocks) enc.interleaved[out++] = s.bytes[dataStart[b] + i];
    for (int i = 0; i < ecLength; ++i)
        for (int b = 0; b < blocks; ++b) enc.interleaved[out++] = ec[b][i];

    Symbol& sym = enc.symbol;
    sym.side = version * 4 + 17;
    sym.PlaceFunctionPatterns(version, level);
    sym.PlaceData(enc.interleaved, out);
    sym.BuildDataLines();

    int best = 0;
    int bestScore = 0;
    for (int mask = 0; mask < 8; ++mask) {
        sym.PlaceFormat(level, mask);
        sym.ApplyMask(mask);
        const int score = sym.Penalty();
        if (mask == 0 || score < bestScore) {
            best = mask;
            bestScore = score;
        }
    }
    sym.PlaceFormat(level, best);
    sym.ApplyMask(best);

    const int n = sym.side;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            if ((sym.rows[y].w[x >> 6] >> (x & 63)) & 1) {
                const int i = y * n + x;
                result[i >> 3] |= static_cast<std::uint8_t>(0x80u >> (i & 7));
            }
    return n;
}

} // namespace QEL
