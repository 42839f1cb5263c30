/*
 * Computes SHA-1, SHA-256 and SHA-512 digests over byte runs, either step by step through the
 * state objects or in one call through the text functions. SHA1 keeps its own 64-byte block, a bit
 * count split into two 32-bit words, and flags for a finished or corrupted object; its Final pads
 * once, and later calls return the same words. The two SHA-2 states share AbsorbBytes, which
 * buffers partial blocks and hands whole ones to a compression function, and PadAndCompress, which
 * appends the padding and the length. A SHA-2 state needs Reset before Update and Final after the
 * last Update; the text functions follow that order and return new[]-allocated hexadecimal texts.
 */
#include "foundation/sha.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace QEL {
namespace {

// Rotates left. Callers pass only 1, 5 and 30, and n must stay between 1 and 31 because a shift by
// 32 is undefined in C++.
inline uint32_t Rotl32(uint32_t v, int n) {
    return (v << n) | (v >> (32 - n));
}
// Rotates right; every count used in Sha256Compress lies between 2 and 25.
inline uint32_t Rotr32(uint32_t v, int n) {
    return (v >> n) | (v << (32 - n));
}
// Every count used in Sha512Compress lies between 1 and 61.
inline uint64_t Rotr64(uint64_t v, int n) {
    return (v >> n) | (v << (64 - n));
}

// Reads four bytes most significant first, whatever the host's byte order: bytes 0x01 0x02 0x03
// 0x04 give 0x01020304.
inline uint32_t LoadBe32(const unsigned char* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
// The first four bytes become the upper half.
inline uint64_t LoadBe64(const unsigned char* p) {
    return (uint64_t(LoadBe32(p)) << 32) | LoadBe32(p + 4);
}
// Writes the most significant byte first, the inverse of LoadBe32.
inline void StoreBe32(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}
inline void StoreBe64(unsigned char* p, uint64_t v) {
    StoreBe32(p, static_cast<uint32_t>(v >> 32));
    StoreBe32(p + 4, static_cast<uint32_t>(v));
}

// One constant per round of Sha256Compress, added in round i as kSha256K[i]; the 64 entries match
// its 64 rounds.
const uint32_t kSha256K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// One constant per round of Sha512Compress; the 80 entries match its 80 rounds.
const uint64_t kSha512K[80] = {
    0x428a2f98d728ae22ULL, 0x7137449123ef65cdULL, 0xb5c0fbcfec4d3b2fULL, 0xe9b5dba58189dbbcULL,
    0x3956c25bf348b538ULL, 0x59f111f1b605d019ULL, 0x923f82a4af194f9bULL, 0xab1c5ed5da6d8118ULL,
    0xd807aa98a3030242ULL, 0x12835b0145706fbeULL, 0x243185be4ee4b28cULL, 0x550c7dc3d5ffb4e2ULL,
    0x72be5d74f27b896fULL, 0x80deb1fe3b1696b1ULL, 0x9bdc06a725c71235ULL, 0xc19bf174cf692694ULL,
    0xe49b69c19ef14ad2ULL, 0xefbe4786384f25e3ULL, 0x0fc19dc68b8cd5b5ULL, 0x240ca1cc77ac9c65ULL,
    0x2de92c6f592b0275ULL, 0x4a7484aa6ea6e483ULL, 0x5cb0a9dcbd41fbd4ULL, 0x76f988da831153b5ULL,
    0x983e5152ee66dfabULL, 0xa831c66d2db43210ULL, 0xb00327c898fb213fULL, 0xbf597fc7beef0ee4ULL,
    0xc6e00bf33da88fc2ULL, 0xd5a79147930aa725ULL, 0x06ca6351e003826fULL, 0x142929670a0e6e70ULL,
    0x27b70a8546d22ffcULL, 0x2e1b21385c26c926ULL, 0x4d2c6dfc5ac42aedULL, 0x53380d139d95b3dfULL,
    0x650a73548baf63deULL, 0x766a0abb3c77b2a8ULL, 0x81c2c92e47edaee6ULL, 0x92722c851482353bULL,
    0xa2bfe8a14cf10364ULL, 0xa81a664bbc423001ULL, 0xc24b8b70d0f89791ULL, 0xc76c51a30654be30ULL,
    0xd192e819d6ef5218ULL, 0xd69906245565a910ULL, 0xf40e35855771202aULL, 0x106aa07032bbd1b8ULL,
    0x19a4c116b8d2d0c8ULL, 0x1e376c085141ab53ULL, 0x2748774cdf8eeb99ULL, 0x34b0bcb5e19b48a8ULL,
    0x391c0cb3c5c95a63ULL, 0x4ed8aa4ae3418acbULL, 0x5b9cca4f7763e373ULL, 0x682e6ff3d6b2b8a3ULL,
    0x748f82ee5defb2fcULL, 0x78a5636f43172f60ULL, 0x84c87814a1f0ab72ULL, 0x8cc702081a6439ecULL,
    0x90befffa23631e28ULL, 0xa4506cebde82bde9ULL, 0xbef9a3f7b2c67915ULL, 0xc67178f2e372532bULL,
    0xca273eceea26619cULL, 0xd186b8c721c0c207ULL, 0xeada7dd6cde0eb1eULL, 0xf57d4f7fee6ed178ULL,
    0x06f067aa72176fbaULL, 0x0a637dc5a2c898a6ULL, 0x113f9804bef90daeULL, 0x1b710b35131c471bULL,
    0x28db77f523047d84ULL, 0x32caab7b40c72493ULL, 0x3c9ebe0a15c9bebcULL, 0x431d67c49c100d4cULL,
    0x4cc5d4becb3e42b6ULL, 0x597f299cfc657e2aULL, 0x5fcb6fab3ad6faecULL, 0x6c44198c4a475817ULL};

// Folds one 64-byte block into the eight hash words. The block's 16 big-endian words are stretched
// into a 64-word schedule, and 64 rounds run on working copies. The results are then added back,
// so each block's outcome chains into the next. The block pointer may point into the caller's data
// or into a state's buffer.
void Sha256Compress(uint32_t hash[8], const unsigned char* block) {
    uint32_t w[64];
    for (int i = 0; i < 16; ++i) w[i] = LoadBe32(block + 4 * i);
    // Each later word mixes rotated and shifted forms of the words 15 and 2 back with the words 16
    // and 7 back, all modulo 2^32.
    for (int i = 16; i < 64; ++i) {
        const uint32_t s0 = Rotr32(w[i - 15], 7) ^ Rotr32(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const uint32_t s1 = Rotr32(w[i - 2], 17) ^ Rotr32(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = hash[0], b = hash[1], c = hash[2], d = hash[3];
    uint32_t e = hash[4], f = hash[5], g = hash[6], h = hash[7];
    for (int i = 0; i < 64; ++i) {
        // t1 combines h, a rotation mix of e, the choose function (bits of f where e is 1, bits of
        // g where e is 0), the round constant and the schedule word.
        const uint32_t t1 =
            h + (Rotr32(e, 6) ^ Rotr32(e, 11) ^ Rotr32(e, 25)) + ((e & f) ^ (~e & g)) + kSha256K[i] + w[i];
        // t2 combines a rotation mix of a with the majority function, which sets each bit held by
        // at least two of a, b and c.
        const uint32_t t2 = (Rotr32(a, 2) ^ Rotr32(a, 13) ^ Rotr32(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        // The eight registers shift down one place and only e and a take new values, so the order
        // of these assignments matters.
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    // Adding instead of assigning keeps the previous hash in the result; unsigned addition wraps
    // modulo 2^32.
    hash[0] += a;
    hash[1] += b;
    hash[2] += c;
    hash[3] += d;
    hash[4] += e;
    hash[5] += f;
    hash[6] += g;
    hash[7] += h;
}

// The same construction as Sha256Compress, with 64-bit words, a 128-byte block of 16 words, an
// 80-word schedule, 80 rounds and its own rotation counts.
void Sha512Compress(uint64_t hash[8], const unsigned char* block) {
    uint64_t w[80];
    for (int i = 0; i < 16; ++i) w[i] = LoadBe64(block + 8 * i);
    for (int i = 16; i < 80; ++i) {
        const uint64_t s0 = Rotr64(w[i - 15], 1) ^ Rotr64(w[i - 15], 8) ^ (w[i - 15] >> 7);
        const uint64_t s1 = Rotr64(w[i - 2], 19) ^ Rotr64(w[i - 2], 61) ^ (w[i - 2] >> 6);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint64_t a = hash[0], b = hash[1], c = hash[2], d = hash[3];
    uint64_t e = hash[4], f = hash[5], g = hash[6], h = hash[7];
    for (int i = 0; i < 80; ++i) {
        const uint64_t t1 =
            h + (Rotr64(e, 14) ^ Rotr64(e, 18) ^ Rotr64(e, 41)) + ((e & f) ^ (~e & g)) + kSha512K[i] + w[i];
        const uint64_t t2 = (Rotr64(a, 28) ^ Rotr64(a, 34) ^ Rotr64(a, 39)) + ((a & b) ^ (a & c) ^ (b & c));
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    hash[0] += a;
    hash[1] += b;
    hash[2] += c;
    hash[3] += d;
    hash[4] += e;
    hash[5] += f;
    hash[6] += g;
    hash[7] += h;
}

// The block framing both SHA-2 states share: State holds hash, buffer (two blocks),
// waitingBytes and compressedBytes; Compress folds one block into the hash.
template <uint32_t kBlock, class State, class Compress>
void AbsorbBytes(State& s, const unsigned char* bytes, uint32_t count, Compress compress) {
    // Worked example with kBlock 64: 10 bytes waiting and a count of 100 give room 54, so 54 bytes
    // complete the buffer, which is then compressed. The other 46 bytes are fewer than a block, so
    // they move to the buffer's start, waitingBytes becomes 46 and compressedBytes grows by 64.
    const uint32_t room = kBlock - s.waitingBytes;
    const uint32_t take = count < room ? count : room;
    if (take) std::memcpy(s.buffer + s.waitingBytes, bytes, take);
    // Widened to 64 bits so that a count near 2^32 cannot wrap the sum and be taken for a short
    // run.
    if (uint64_t(s.waitingBytes) + count < kBlock) {
        s.waitingBytes += count;
        return;
    }
    // Reaching here means the buffer is full: the waiting bytes plus the taken ones make exactly
    // kBlock.
    compress(s.hash, s.buffer);
    const unsigned char* rest = bytes + take;
    const uint32_t restCount = count - take;
    const uint32_t blocks = restCount / kBlock;
    // Whole blocks are compressed straight from the caller's bytes without passing through the
    // buffer.
    for (uint32_t i = 0; i < blocks; ++i) compress(s.hash, rest + kBlock * i);
    const uint32_t remainder = restCount % kBlock;
    if (remainder) std::memcpy(s.buffer, rest + kBlock * blocks, remainder);
    s.waitingBytes = remainder;
    // The buffered block counts as one block besides the direct ones.
    s.compressedBytes += (blocks + 1) * kBlock;
}

// The 0x80 byte, zeros and the big-endian bit count in the last kBlock / 8 bytes (for SHA-512 a
// 128-bit count whose upper 64 bits stay zero for any 32-bit byte count), in one or two blocks.
template <uint32_t kBlock, class State, class Compress>
void PadAndCompress(State& s, Compress compress) {
    // The 0x80 byte and the count fit after the waiting bytes only when fewer than kBlock - kBlock
    // / 8 bytes wait. For SHA-256, 55 waiting bytes take one block and 56 take two.
    const uint32_t blocks = s.waitingBytes < kBlock - kBlock / 8 ? 1 : 2;
    // The total message length in bits, counting both compressed and waiting bytes.
    const uint64_t bits = (uint64_t(s.compressedBytes) + s.waitingBytes) * 8;
    // Zeroes everything after the waiting bytes up to the end of the second block, so whichever
    // block carries the count has zeros between the 0x80 byte and the count. This is why the
    // buffer holds two blocks.
    std::memset(s.buffer + s.waitingBytes, 0, 2 * kBlock - s.waitingBytes);
    s.buffer[s.waitingBytes] = 0x80;
    // The count goes in the last eight bytes of the last block used; for SHA-512 the eight bytes
    // before it stay zero from the memset.
    StoreBe64(s.buffer + blocks * kBlock - 8, bits);
    for (uint32_t i = 0; i < blocks; ++i) compress(s.hash, s.buffer + kBlock * i);
}

// Writes two lower-case digits per byte, high nibble first, so 0xA5 gives "a5". The result is
// new[]-allocated with 2 * count + 1 chars, and the caller frees it with delete[].
char* HexText(const unsigned char* bytes, int count) {
    static const char kDigits[] = "0123456789abcdef";
    char* out = new char[2 * count + 1];
    for (int i = 0; i < count; ++i) {
        out[2 * i] = kDigits[bytes[i] >> 4];
        out[2 * i + 1] = kDigits[bytes[i] & 15];
    }
    out[2 * count] = 0;
    return out;
}

} // namespace

// ---- SHA-1 ----

SHA1::SHA1() : digest_{0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0}, block_{} {}

SHA1::~SHA1() = default;

void SHA1::Update(const unsigned char* bytes, uint32_t count) {
    // An empty run leaves the object untouched, so it does not corrupt even a finished object.
    if (count == 0) return;
    // Feeding bytes after Final, or after the length has overflowed, marks the object corrupted,
    // and Final then returns false.
    if (computed_ || corrupted_) {
        corrupted_ = true;
        return;
    }
    // The message length in bits, rebuilt from its two 32-bit halves.
    const uint64_t bits = (uint64_t(lengthHigh_) << 32) | lengthLow_;
    const uint64_t added = uint64_t(count) * 8;
    // Unsigned addition wraps, so the sum is at least bits only when it stayed below 2^64.
    if (bits + added >= bits) {
        // The 64-bit bit count cannot reach 2^64 here: copy and compress whole runs at once.
        const uint64_t total = bits + added;
        lengthLow_ = static_cast<uint32_t>(total);
        lengthHigh_ = static_cast<uint32_t>(total >> 32);
        uint32_t i = 0;
        while (i < count) {
            // Copies as much as fits in the current block. A full block is compressed and the
            // index returns to 0, so blockIndex_ stays in 0..63 between calls.
            const uint32_t take = std::min<uint32_t>(64 - blockIndex_, count - i);
            std::memcpy(block_ + blockIndex_, bytes + i, take);
            blockIndex_ += static_cast<int32_t>(take);
            i += take;
            if (blockIndex_ == 64) {
                ProcessBlock();
                blockIndex_ = 0;
            }
        }
        return;
    }
    // Near the 2^64-bit limit, bytes are taken one at a time so that the exact byte which makes
    // the count wrap sets corrupted_ and stops the loop; bytes before it are still absorbed.
    for (uint32_t i = 0; i < count && !corrupted_; ++i) {
        block_[blockIndex_++] = bytes[i];
        lengthLow_ += 8;
        if (lengthLow_ == 0) {
            ++lengthHigh_;
            // The message has reached 2^64 bits.
            if (lengthHigh_ == 0) corrupted_ = true;
        }
        if (blockIndex_ == 64) {
            ProcessBlock();
            blockIndex_ = 0;
        }
    }
}

bool SHA1::Final(uint32_t out[5]) {
    if (corrupted_) return false;
    if (!computed_) {
        // Decided before the 0x80 byte is appended, because with 56 or more bytes waiting, 0x80
        // and the 8-byte length cannot both fit. With 60 waiting, 0x80 goes at 60, bytes 61 to 63
        // are zeroed and the block is compressed, then a block of zeros ending in the length
        // follows.
        const bool secondBlock = blockIndex_ >= 56;
        block_[blockIndex_++] = 0x80;
        if (secondBlock) {
            while (blockIndex_ < 64) block_[blockIndex_++] = 0;
            ProcessBlock();
            blockIndex_ = 0;
        }
        while (blockIndex_ < 56) block_[blockIndex_++] = 0;
        // The 64-bit bit count in big-endian order, high word first.
        StoreBe32(block_ + 56, lengthHigh_);
        StoreBe32(block_ + 60, lengthLow_);
        ProcessBlock();
        blockIndex_ = 0;
        // Later Final calls skip the padding and copy out the same digest.
        computed_ = true;
    }
    for (int i = 0; i < 5; ++i) out[i] = digest_[i];
    return true;
}

// Expands the 16 block words to 80, each by rotating left by one the XOR of the words 3, 8, 14 and
// 16 back. It then runs four groups of 20 rounds, each group with its own mixing function and
// constant, and adds the results into digest_.
void SHA1::ProcessBlock() {
    uint32_t w[80];
    for (int i = 0; i < 16; ++i) w[i] = LoadBe32(block_ + 4 * i);
    for (int i = 16; i < 80; ++i) w[i] = Rotl32(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = digest_[0], b = digest_[1], c = digest_[2], d = digest_[3], e = digest_[4];
    // One round: the new a mixes a rotated a, f, e, the constant and the schedule word, while the
    // other registers shift down, with b rotated into c.
    const auto round = [&](uint32_t f, uint32_t k, uint32_t wi) {
        const uint32_t t = Rotl32(a, 5) + f + e + k + wi;
        e = d;
        d = c;
        c = Rotl32(b, 30);
        b = a;
        a = t;
    };
    // Choose: c's bits where b is 1, d's bits where b is 0.
    for (int i = 0; i < 20; ++i) round((b & c) | (~b & d), 0x5A827999, w[i]);
    for (int i = 20; i < 40; ++i) round(b ^ c ^ d, 0x6ED9EBA1, w[i]);
    // Majority: each bit set in at least two of b, c and d.
    for (int i = 40; i < 60; ++i) round((b & c) | (b & d) | (c & d), 0x8F1BBCDC, w[i]);
    for (int i = 60; i < 80; ++i) round(b ^ c ^ d, 0xCA62C1D6, w[i]);
    digest_[0] += a;
    digest_[1] += b;
    digest_[2] += c;
    digest_[3] += d;
    digest_[4] += e;
}

// ---- SHA-256 ----

void Sha256State::Reset() {
    // The struct's fields have no initializers, so Reset must run before the first Update; it sets
    // the initial hash words and zeroes the counters and the buffer.
    static const uint32_t kInit[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                      0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    compressedBytes = 0;
    waitingBytes = 0;
    std::memset(buffer, 0, sizeof(buffer));
    std::memcpy(hash, kInit, sizeof(hash));
}

void Sha256State::Update(const unsigned char* bytes, uint32_t count) {
    // Block size 64 selects SHA-256 framing, and Sha256Compress is called for every full block.
    AbsorbBytes<64>(*this, bytes, count, Sha256Compress);
}

void Sha256State::Final(unsigned char out[32]) {
    // Pads and compresses the tail, then writes the eight hash words big-endian into the 32 output
    // bytes.
    PadAndCompress<64>(*this, Sha256Compress);
    for (int i = 0; i < 8; ++i) StoreBe32(out + 4 * i, hash[i]);
}

// ---- SHA-512 ----

void Sha512State::Reset() {
    // The same layout as Sha256State::Reset with 64-bit words, and likewise needed before Update.
    static const uint64_t kInit[8] = {0x6a09e667f3bcc908ULL, 0xbb67ae8584caa73bULL, 0x3c6ef372fe94f82bULL,
                                      0xa54ff53a5f1d36f1ULL, 0x510e527fade682d1ULL, 0x9b05688c2b3e6c1fULL,
                                      0x1f83d9abfb41bd6bULL, 0x5be0cd19137e2179ULL};
    compressedBytes = 0;
    waitingBytes = 0;
    std::memset(buffer, 0, sizeof(buffer));
    std::memcpy(hash, kInit, sizeof(hash));
}

void Sha512State::Update(const unsigned char* bytes, uint32_t count) {
    // Block size 128 selects SHA-512 framing.
    AbsorbBytes<128>(*this, bytes, count, Sha512Compress);
}

void Sha512State::Final(unsigned char out[64]) {
    // Eight 64-bit words fill the 64 output bytes.
    PadAndCompress<128>(*this, Sha512Compress);
    for (int i = 0; i < 8; ++i) StoreBe64(out + 8 * i, hash[i]);
}

// ---- texts ----

char* Sha1Text(const unsigned char* bytes, uint32_t count) {
    // Each of the five words is printed as %08X, eight upper-case digits with leading zeros, so 40
    // digits plus the terminator fill the 41 chars. The caller frees the text with delete[].
    SHA1 sha;
    sha.Update(bytes, count);
    uint32_t words[5] = {};
    sha.Final(words);
    char* out = new char[41];
    std::snprintf(out, 41, "%08X%08X%08X%08X%08X", words[0], words[1], words[2], words[3], words[4]);
    return out;
}

char* Sha256Text(const unsigned char* bytes, uint32_t count) {
    Sha256State state;
    // Reset is needed because Sha256State has no constructor to set its fields.
    state.Reset();
    state.Update(bytes, count);
    unsigned char digest[32];
    state.Final(digest);
    return HexText(digest, 32);
}

char* Sha512Text(const unsigned char* bytes, uint32_t count) {
    Sha512State state;
    state.Reset();
    state.Update(bytes, count);
    unsigned char digest[64];
    state.Final(digest);
    return HexText(digest, 64);
}

} // namespace QEL
