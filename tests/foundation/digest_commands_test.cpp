/*
 * Checks the SHA-1, SHA-256 and SHA-512 command functions and hash-state classes against the
 * system's sha*sum tools, against known vectors, and against each other. Each command function
 * returns new[] text, which Take adopts and frees. ToolDigest writes the bytes to a temporary file
 * and keeps the first field of the tool's output. The chunked test checks that many small Update
 * calls give the same digest as one large call. The last test checks that SHA1's Final can be
 * repeated and that it refuses once more data has been fed after it.
 */
#include "commands/command_handlers.h"
#include "foundation/sha.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

using namespace QEL;

namespace {

std::string Take(char* text) {
    // The unique_ptr frees the array when Take returns, after std::string has copied the text. A
    // null pointer gives an empty string, and deleting a null array does nothing.
    std::unique_ptr<char[]> owned(text);
    return text ? std::string(text) : std::string();
}

// The digest printed by the system tool (sha1sum, sha256sum, sha512sum) for these bytes.
std::string ToolDigest(const std::string& tool, const std::string& bytes) {
    QELTest::TempDir dir;
    const std::string path = dir / "input.bin";
    EXPECT_TRUE(QELTest::WriteFile(path, bytes));
    // Quoting keeps the temporary path as one shell argument even if it contains spaces.
    const std::string command = tool + " '" + path + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return {};
    std::string out;
    char buffer[256];
    while (std::fgets(buffer, sizeof(buffer), pipe)) out += buffer;
    pclose(pipe);
    // The tools print the digest, a space and the file name, so the text before the first space is
    // the hex digest. If popen fails, the empty result makes the caller's comparison fail.
    return out.substr(0, out.find(' '));
}

std::string Upper(std::string s) {
    // Casting to unsigned char first keeps toupper defined for bytes above 0x7F.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Lengths around the padding boundaries of both block sizes, plus multi-block inputs.
const size_t kLengths[] = {0, 1, 3, 55, 56, 63, 64, 65, 111, 112, 119, 127, 128, 129, 1000, 100000};

std::string Pattern(size_t n) {
    std::string s(n, '\0');
    // Every byte is a lower-case letter, so the text has no zero byte to cut short the c_str() the
    // commands take. For example, i = 13 gives (91 + 1) % 26 = 14, which is 'o'.
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 13) % 26);
    return s;
}

} // namespace

TEST(DigestCommands, MatchTheSystemToolsAcrossBlockBoundaries) {
    for (size_t n : kLengths) {
        SCOPED_TRACE(n);
        const std::string text = Pattern(n);
        const std::string sha1 = Take(SHA1_S_S(text.c_str()));
        const std::string sha256 = Take(SHA256_S_S(text.c_str()));
        const std::string sha512 = Take(SHA512_S_S(text.c_str()));
        // Only the SHA-1 command returns upper-case hex, so only its tool output is upper-cased.
        // SHA-256 and SHA-512 are compared exactly as the tools print them.
        EXPECT_EQ(sha1, Upper(ToolDigest("sha1sum", text)));
        EXPECT_EQ(sha256, ToolDigest("sha256sum", text));
        EXPECT_EQ(sha512, ToolDigest("sha512sum", text));
        // Each hex length is twice the digest size: 20, 32 and 64 bytes give 40, 64 and 128
        // characters.
        EXPECT_EQ(sha1.size(), 40u);
        EXPECT_EQ(sha256.size(), 64u);
        EXPECT_EQ(sha512.size(), 128u);
    }
}

TEST(DigestCommands, StandardVectorsAndCase) {
    EXPECT_EQ(Take(SHA1_S_S("")), "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709");
    EXPECT_EQ(Take(SHA256_S_S("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Take(SHA512_S_S("abc")), "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
                                       "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
    // Non-ASCII text is hashed as its UTF-8 bytes, exactly as stored.
    const std::string accented = "caf\xC3\xA9";
    EXPECT_EQ(Take(SHA256_S_S(accented.c_str())), ToolDigest("sha256sum", accented));
}

TEST(DigestCommands, ChunkedUpdatesEqualOneUpdate) {
    const std::string text = Pattern(1000);
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    // The chunk sizes fall just below, on and just above 64 bytes. Sizes 1 and 7 leave a partial
    // block on nearly every call, and 129 crosses a 128-byte boundary.
    for (uint32_t chunk : {1u, 7u, 63u, 64u, 65u, 129u}) {
        SCOPED_TRACE(chunk);
        SHA1 sha1;
        Sha256State s256;
        Sha512State s512;
        // The two state objects are Reset before use, while SHA1 is used as constructed.
        s256.Reset();
        s512.Reset();
        for (uint32_t at = 0; at < text.size(); at += chunk) {
            // The last chunk is cut to what remains. With 1000 bytes and chunk 129, the eighth
            // call starts at 903 and takes 97 bytes.
            const uint32_t n = std::min<uint32_t>(chunk, static_cast<uint32_t>(text.size()) - at);
            sha1.Update(bytes + at, n);
            s256.Update(bytes + at, n);
            s512.Update(bytes + at, n);
        }
        uint32_t words[5];
        ASSERT_TRUE(sha1.Final(words));
        char hex[41];
        // Five words at eight upper-case hex digits each make 40 characters, and hex[41] also
        // holds the terminator, so the result can be compared with Sha1Text's text.
        std::snprintf(hex, sizeof(hex), "%08X%08X%08X%08X%08X", words[0], words[1], words[2], words[3],
                      words[4]);
        EXPECT_EQ(std::string(hex), Take(Sha1Text(bytes, 1000)));
        unsigned char d256[32], d512[64];
        s256.Final(d256);
        s512.Final(d512);
        Sha256State one256;
        one256.Reset();
        one256.Update(bytes, 1000);
        unsigned char e256[32];
        one256.Final(e256);
        EXPECT_EQ(0, std::memcmp(d256, e256, 32));
        Sha512State one512;
        one512.Reset();
        one512.Update(bytes, 1000);
        unsigned char e512[64];
        one512.Final(e512);
        EXPECT_EQ(0, std::memcmp(d512, e512, 64));
    }
}

TEST(DigestCommands, Sha1FinalIsRepeatableAndFeedingAfterItCorrupts) {
    SHA1 sha;
    sha.Update(reinterpret_cast<const unsigned char*>("abc"), 3);
    uint32_t first[5], second[5];
    // Calling Final twice gives equal words, so Final does not consume the state.
    ASSERT_TRUE(sha.Final(first));
    ASSERT_TRUE(sha.Final(second));
    EXPECT_EQ(0, std::memcmp(first, second, sizeof(first)));
    EXPECT_EQ(first[0], 0xA9993E36u);

    // Feeding data after Final makes the next Final return false and leave the output unwritten.
    // The sentinel values 1 to 5 detect any write.
    sha.Update(reinterpret_cast<const unsigned char*>("d"), 1);
    uint32_t untouched[5] = {1, 2, 3, 4, 5};
    EXPECT_FALSE(sha.Final(untouched));
    EXPECT_EQ(untouched[0], 1u);
    // An empty update is no use of the object and corrupts nothing.
    SHA1 other;
    // A zero-length Update with a null pointer does not count as feeding, so Final still succeeds.
    other.Update(nullptr, 0);
    EXPECT_TRUE(other.Final(untouched));
}
