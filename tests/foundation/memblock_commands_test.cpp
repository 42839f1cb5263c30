/*
 * Exercises the memblock command handlers from the outside: creating and deleting blocks by given
 * or automatic ID, bounded byte, short, int, float and string access, overlapping copies, SHA
 * digests and loading from files. Each test calls the handlers directly and then drains the
 * fixture's captured reports with TakeErrors, so each expectation sees only the reports raised
 * since the previous drain. The fixture's Bytes helper reads a block through FindMemblock, which
 * checks what a setter really wrote without relying on the matching getter. Clearing every block
 * in SetUp and TearDown keeps the global table empty between tests, and the automatic-ID
 * expectations depend on that.
 */
#include "commands/command_handlers.h"
#include "foundation/memblock.h"
#include "support/captured_reports.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace QEL;

namespace {

// Owns a string returned by a handler and frees it with delete[] when the unique_ptr goes out of
// scope. A null pointer becomes an empty string, so a failed getter compares equal to "" whether
// it returns null or an empty string.
std::string Take(char* text) {
    std::unique_ptr<char[]> owned(text);
    return text ? std::string(text) : std::string();
}

class MemblockCommands : public testing::Test {
protected:
    // Blocks live in one global table, so clearing it before and after each test keeps blocks and
    // the automatic-ID counter from carrying over between tests.
    void SetUp() override { DeleteAllMemblocks(); }
    void TearDown() override { DeleteAllMemblocks(); }

    // Copies the raw contents of block id, or returns an empty vector when no block has that ID.
    // The int is cast to uint32_t to match the unsigned storage of IDs shown in
    // CreationChecksSizeAndId.
    std::vector<unsigned char> Bytes(int id) {
        const cMemblock* block = FindMemblock(static_cast<uint32_t>(id));
        if (!block) return {};
        return std::vector<unsigned char>(block->data, block->data + block->size);
    }

    // Collects every error report raised during the test. TakeErrors returns the collected reports
    // and empties the list, which the exact-count expectations below rely on.
    QELTest::CapturedReports errors;
};

} // namespace

TEST_F(MemblockCommands, CreationChecksSizeAndId) {
    // 100,000,000 bytes is the largest size accepted; one byte more, or a negative size, is
    // refused.
    CREATEMEMBLOCK_0_L_L(5, 100000000);
    EXPECT_EQ(GETMEMBLOCKSIZE_L_L(5), 100000000);
    DELETEMEMBLOCK_0_L(5);
    EXPECT_TRUE(errors.TakeErrors().empty());

    // These five calls give four reports, because only the second create of ID 7 is refused (as a
    // duplicate).
    CREATEMEMBLOCK_0_L_L(5, 100000001);
    CREATEMEMBLOCK_0_L_L(5, -1);
    CREATEMEMBLOCK_0_L_L(0, 10);
    CREATEMEMBLOCK_0_L_L(7, 4);
    CREATEMEMBLOCK_0_L_L(7, 4);
    EXPECT_EQ(errors.TakeErrors(),
              (std::vector<std::string>{
                  "Failed to create memblock 5 with size 100000001, max size is 100,000,000 bytes",
                  "Failed to create memblock 5 with size -1, max size is 100,000,000 bytes",
                  "Failed to create memblock 0, ID must be greater than 0",
                  "Failed to create memblock 7 - ID already exists",
              }));
    // Refused creations leave no block behind under either ID.
    EXPECT_EQ(GETMEMBLOCKEXISTS_L_L(5), 0);
    EXPECT_EQ(GETMEMBLOCKEXISTS_L_L(0), 0);

    // A negative ID is stored as its unsigned value; concatenated messages print it unsigned.
    CREATEMEMBLOCK_0_L_L(-1, 4);
    // -1 is stored as 4294967295, so the repeated create below is refused as a duplicate.
    EXPECT_EQ(GETMEMBLOCKEXISTS_L_L(-1), 1);
    CREATEMEMBLOCK_0_L_L(-1, 4);
    EXPECT_EQ(errors.TakeErrors(),
              std::vector<std::string>{"Failed to create memblock 4294967295 - ID already exists"});
}

TEST_F(MemblockCommands, AutomaticIdsAndMasterReset) {
    // Automatic IDs start at 100001 and rise by one per successful create.
    EXPECT_EQ(CREATEMEMBLOCK_L_L(16), 100001);
    EXPECT_EQ(CREATEMEMBLOCK_L_L(16), 100002);
    // A refused size answers 0, not an ID that names no block.
    EXPECT_EQ(CREATEMEMBLOCK_L_L(200000000), 0);
    EXPECT_EQ(errors.TakeErrors().size(), 1u);
    EXPECT_EQ(GETMEMBLOCKEXISTS_L_L(100003), 0);
    DeleteAllMemblocks();
    EXPECT_EQ(GETMEMBLOCKEXISTS_L_L(100001), 0);
    // DeleteAllMemblocks also resets the automatic counter, so numbering starts again at 100001.
    EXPECT_EQ(CREATEMEMBLOCK_L_L(1), 100001);
    // Deleting a missing block does nothing and reports nothing.
    DELETEMEMBLOCK_0_L(42);
    EXPECT_TRUE(errors.TakeErrors().empty());
    DELETEMEMBLOCK_0_L(100001);
    EXPECT_EQ(GETMEMBLOCKEXISTS_L_L(100001), 0);
    // A deleted block has no pointer either.
    EXPECT_EQ(GETMEMBLOCKPTR_P_L(100001), nullptr);
}

TEST_F(MemblockCommands, AccessorsRefuseAccessPastTheEnd) {
    CREATEMEMBLOCK_0_L_L(1, 8);
    struct Case {
        const char* name;
        int width;
        int (*get)(int, int);
        void (*set)(int, int, int);
        const char* what;
    };
    auto getFloat = [](int id, int offset) { return static_cast<int>(GETMEMBLOCKFLOAT_F_L_L(id, offset)); };
    auto setFloat = [](int id, int offset, int v) {
        SETMEMBLOCKFLOAT_0_L_L_F(id, offset, static_cast<float>(v));
    };
    const Case cases[] = {
        {"byte", 1, GETMEMBLOCKBYTE_L_L_L, SETMEMBLOCKBYTE_0_L_L_L, "byte"},
        {"signed byte", 1, GETMEMBLOCKBYTESIGNED_L_L_L, SETMEMBLOCKBYTESIGNED_0_L_L_L, "byte"},
        {"short", 2, GETMEMBLOCKSHORT_L_L_L, SETMEMBLOCKSHORT_0_L_L_L, "short"},
        {"int", 4, GETMEMBLOCKINT_L_L_L, SETMEMBLOCKINT_0_L_L_L, "int"},
        {"float", 4, getFloat, setFloat, "float"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // last is the highest offset at which a value of this width still fits. For an int, 8 - 4
        // = 4 covers bytes 4 to 7.
        const int last = 8 - c.width;
        c.set(1, last, 1);
        EXPECT_EQ(c.get(1, last), 1);
        EXPECT_TRUE(errors.TakeErrors().empty());
        const std::vector<unsigned char> before = Bytes(1);
        // The probes are one past the fit, the block size itself, a negative offset and both ends
        // of the int range, where adding the width to the offset would overflow int.
        for (int offset : {last + 1, 8, -1, INT_MIN, INT_MAX}) {
            // A refused getter answers 0. Both reports use the same "greater than" wording, even
            // for negative offsets.
            EXPECT_EQ(c.get(1, offset), 0);
            c.set(1, offset, 1);
            const std::string tail = " is greater than memblock size 8";
            EXPECT_EQ(
                errors.TakeErrors(),
                (std::vector<std::string>{std::string("Failed to get ") + c.what +
                                              " from memblock 1, offset " + std::to_string(offset) + tail,
                                          std::string("Failed to write ") + c.what +
                                              " to memblock 1, offset " + std::to_string(offset) + tail}));
        }
        EXPECT_EQ(Bytes(1), before); // a refused setter writes nothing
        // ID 9 was never created, so both calls report a missing block instead of a bad offset.
        c.get(9, 0);
        c.set(9, 0, 0);
        EXPECT_EQ(errors.TakeErrors(),
                  (std::vector<std::string>{
                      std::string("Failed to get memblock ") + c.what + ", memblock 9 does not exist",
                      std::string("Failed to write memblock ") + c.what + ", memblock 9 does not exist",
                  }));
    }
    // Empty and tiny blocks.
    CREATEMEMBLOCK_0_L_L(2, 0);
    EXPECT_EQ(GETMEMBLOCKSIZE_L_L(2), 0);
    // A zero-size block still has a non-null pointer.
    EXPECT_NE(GETMEMBLOCKPTR_P_L(2), nullptr);
    GETMEMBLOCKBYTE_L_L_L(2, 0);
    SETMEMBLOCKBYTE_0_L_L_L(2, 0, 1);
    CREATEMEMBLOCK_0_L_L(3, 3);
    GETMEMBLOCKINT_L_L_L(3, 0);
    GETMEMBLOCKFLOAT_F_L_L(3, 0);
    // Four reports: the byte get and set on the empty block, and the 4-byte int and float reads on
    // the 3-byte block.
    EXPECT_EQ(errors.TakeErrors().size(), 4u);
    GETMEMBLOCKSIZE_L_L(99);
    EXPECT_EQ(errors.TakeErrors(),
              std::vector<std::string>{"Failed to get memblock size, memblock 99 does not exist"});
}

TEST_F(MemblockCommands, ValuesAreLittleEndianUnalignedAndClamped) {
    CREATEMEMBLOCK_0_L_L(1, 8);
    EXPECT_EQ(Bytes(1), std::vector<unsigned char>(8, 0)); // a fresh block reads 0
    // 258 is 0x0102. Written little-endian at the unaligned offset 1, it puts 2 in byte 1 and 1 in
    // byte 2.
    SETMEMBLOCKINT_0_L_L_L(1, 1, 258);
    EXPECT_EQ(Bytes(1), (std::vector<unsigned char>{0, 2, 1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(GETMEMBLOCKINT_L_L_L(1, 1), 258);
    // Offset 4 is the last place an int fits, and INT_MIN survives the round trip unchanged.
    SETMEMBLOCKINT_0_L_L_L(1, 4, INT_MIN);
    EXPECT_EQ(GETMEMBLOCKINT_L_L_L(1, 4), INT_MIN);

    struct Case {
        void (*set)(int, int, int);
        int (*get)(int, int);
        int value, stored;
    };
    // Setters clamp to their type's range rather than wrap: 300 becomes 255, and -1000 becomes
    // -128. Mixed pairs show that one stored byte is only reinterpreted on reading: 255 read
    // signed gives -1.
    const Case cases[] = {
        {SETMEMBLOCKBYTE_0_L_L_L, GETMEMBLOCKBYTE_L_L_L, 300, 255},
        {SETMEMBLOCKBYTE_0_L_L_L, GETMEMBLOCKBYTE_L_L_L, -5, 0},
        {SETMEMBLOCKBYTE_0_L_L_L, GETMEMBLOCKBYTESIGNED_L_L_L, 255, -1},
        {SETMEMBLOCKBYTESIGNED_0_L_L_L, GETMEMBLOCKBYTESIGNED_L_L_L, 200, 127},
        {SETMEMBLOCKBYTESIGNED_0_L_L_L, GETMEMBLOCKBYTE_L_L_L, -1, 255},
        {SETMEMBLOCKBYTESIGNED_0_L_L_L, GETMEMBLOCKBYTESIGNED_L_L_L, -1000, -128},
        {SETMEMBLOCKSHORT_0_L_L_L, GETMEMBLOCKSHORT_L_L_L, 40000, 32767},
        {SETMEMBLOCKSHORT_0_L_L_L, GETMEMBLOCKSHORT_L_L_L, INT_MIN, -32768},
        {SETMEMBLOCKSHORT_0_L_L_L, GETMEMBLOCKSHORT_L_L_L, -2, -2},
    };
    for (const Case& c : cases) {
        c.set(1, 3, c.value);
        EXPECT_EQ(c.get(1, 3), c.stored) << c.value;
    }
    // Little-endian order puts the low byte 0x34 at offset 5 and the high byte 0x12 at offset 6.
    SETMEMBLOCKSHORT_0_L_L_L(1, 5, 0x1234);
    EXPECT_EQ(GETMEMBLOCKBYTE_L_L_L(1, 5), 0x34);
    EXPECT_EQ(GETMEMBLOCKBYTE_L_L_L(1, 6), 0x12);
    SETMEMBLOCKFLOAT_0_L_L_F(1, 3, 1.0f); // 0x3F800000
    // The float at offset 3 occupies bytes 3 to 6, so its high byte lands at offset 6.
    EXPECT_EQ(GETMEMBLOCKBYTE_L_L_L(1, 6), 0x3F);
    EXPECT_EQ(GETMEMBLOCKFLOAT_F_L_L(1, 3), 1.0f);
    EXPECT_TRUE(errors.TakeErrors().empty());
}

TEST_F(MemblockCommands, CopiesBehaveAsThroughATemporaryBuffer) {
    CREATEMEMBLOCK_0_L_L(1, 5);
    const auto fill = [] {
        for (int i = 0; i < 5; ++i) SETMEMBLOCKBYTE_0_L_L_L(1, i, i + 1);
    };
    fill();
    // The arguments are source ID, destination ID, source offset, destination offset and count.
    // This forward overlap turns {1,2,3,4,5} into {1,1,2,3,4}, as a copy through a temporary
    // buffer would; a plain forward byte loop would give {1,1,1,1,1}.
    COPYMEMBLOCK_0_L_L_L_L_L(1, 1, 0, 1, 4);
    EXPECT_EQ(Bytes(1), (std::vector<unsigned char>{1, 1, 2, 3, 4}));
    fill();
    // The backward overlap shifts bytes 1 to 4 down by one and leaves the last byte as it was.
    COPYMEMBLOCK_0_L_L_L_L_L(1, 1, 1, 0, 4);
    EXPECT_EQ(Bytes(1), (std::vector<unsigned char>{2, 3, 4, 5, 5}));
    CREATEMEMBLOCK_0_L_L(2, 3);
    // Copies bytes 2 to 4 of block 1, which are {4,5,5} after the previous copy, into block 2.
    COPYMEMBLOCK_0_L_L_L_L_L(1, 2, 2, 0, 3);
    EXPECT_EQ(Bytes(2), (std::vector<unsigned char>{4, 5, 5}));
    COPYMEMBLOCK_0_L_L_L_L_L(1, 2, 0, 3, 0); // a count of 0 at the very end copies nothing
    EXPECT_TRUE(errors.TakeErrors().empty());

    const std::vector<unsigned char> before = Bytes(2);
    // The seven refused copies below are checked in order. Source checks come first: with count -1
    // the source is blamed, while destination offset INT_MIN is caught only by the destination
    // check.
    COPYMEMBLOCK_0_L_L_L_L_L(8, 2, 0, 0, 1);
    COPYMEMBLOCK_0_L_L_L_L_L(1, 8, 0, 0, 1);
    COPYMEMBLOCK_0_L_L_L_L_L(1, 2, 3, 0, 3);
    COPYMEMBLOCK_0_L_L_L_L_L(1, 2, 0, 1, 3);
    COPYMEMBLOCK_0_L_L_L_L_L(1, 2, -1, 0, 1);
    COPYMEMBLOCK_0_L_L_L_L_L(1, 2, 0, 0, -1);
    COPYMEMBLOCK_0_L_L_L_L_L(1, 2, 0, INT_MIN, 1);
    EXPECT_EQ(errors.TakeErrors(),
              (std::vector<std::string>{
                  "Failed to copy memblock, source memblock 8 does not exist",
                  "Failed to copy memblock, destination memblock 8 does not exist",
                  "Failed to copy memblock, source memblock 1 does not have enough data for "
                  "given offset and size values",
                  "Failed to copy memblock, destination memblock 2 does not have enough space "
                  "for given offset and size "
                  "values",
                  "Failed to copy memblock, source memblock 1 does not have enough data for "
                  "given offset and size values",
                  "Failed to copy memblock, source memblock 1 does not have enough data for "
                  "given offset and size values",
                  "Failed to copy memblock, destination memblock 2 does not have enough space "
                  "for given offset and size "
                  "values",
              }));
    // None of the refused copies touched block 2.
    EXPECT_EQ(Bytes(2), before);
}

TEST_F(MemblockCommands, Strings) {
    CREATEMEMBLOCK_0_L_L(1, 9);
    // "abc" at offset 5 fills bytes 5 to 7, and its terminator takes byte 8, the last byte of the
    // 9-byte block.
    SETMEMBLOCKSTRING_0_L_L_S(1, 5, "abc");
    EXPECT_EQ(Bytes(1), (std::vector<unsigned char>{0, 0, 0, 0, 0, 'a', 'b', 'c', 0}));
    EXPECT_EQ(Take(GETMEMBLOCKSTRING_S_L_L_L(1, 5, 3)), "abc");
    // A length of 4 reaches the terminator, and the result stops there.
    EXPECT_EQ(Take(GETMEMBLOCKSTRING_S_L_L_L(1, 5, 4)), "abc"); // up to the very last byte
    EXPECT_TRUE(errors.TakeErrors().empty());

    SETMEMBLOCKSTRING_0_L_L_S(1, 6, "abc"); // the terminator would not fit
    SETMEMBLOCKSTRING_0_L_L_S(1, -1, "abc");
    SETMEMBLOCKSTRING_0_L_L_S(1, 0, "");
    SETMEMBLOCKSTRING_0_L_L_S(1, 0, nullptr);
    SETMEMBLOCKSTRING_0_L_L_S(4, 0, "x");
    const std::vector<std::string> writes = errors.TakeErrors();
    // The report for offset -1 (writes[1]) is counted but its wording is not checked.
    ASSERT_EQ(writes.size(), 5u);
    EXPECT_NE(writes[0].find("Failed to write string to memblock 1, offset 6"), std::string::npos);
    EXPECT_NE(writes[0].find("size 9"), std::string::npos);
    // An empty string and a null pointer give the same report.
    EXPECT_EQ(writes[2], "Failed to write string to memblock 1, string is invalid or has zero length");
    EXPECT_EQ(writes[3], writes[2]);
    EXPECT_EQ(writes[4], "Failed to write memblock string, memblock 4 does not exist");
    // No refused write changed the block.
    EXPECT_EQ(Bytes(1), (std::vector<unsigned char>{0, 0, 0, 0, 0, 'a', 'b', 'c', 0}));

    // Lengths of zero or less, ranges past the end and missing blocks all answer an empty string,
    // with one report each.
    EXPECT_EQ(Take(GETMEMBLOCKSTRING_S_L_L_L(1, 0, 0)), "");
    EXPECT_EQ(Take(GETMEMBLOCKSTRING_S_L_L_L(1, 0, -1)), "");
    EXPECT_EQ(Take(GETMEMBLOCKSTRING_S_L_L_L(1, 6, 4)), "");
    EXPECT_EQ(Take(GETMEMBLOCKSTRING_S_L_L_L(1, -1, 1)), "");
    EXPECT_EQ(Take(GETMEMBLOCKSTRING_S_L_L_L(4, 0, 1)), "");
    EXPECT_EQ(errors.TakeErrors(),
              (std::vector<std::string>{
                  "Failed to get string from memblock 1, length must be greater than 0",
                  "Failed to get string from memblock 1, length must be greater than 0",
                  "Failed to get string from memblock 1, offset 6 plus length 4 is greater than "
                  "memblock size 9",
                  "Failed to get string from memblock 1, offset -1 plus length 1 is greater than "
                  "memblock size 9",
                  "Failed to get memblock string, memblock 4 does not exist",
              }));
}

TEST_F(MemblockCommands, Digests) {
    CREATEMEMBLOCK_0_L_L(1, 3);
    // Stores the three characters of "abc" as bytes, indexing the string literal directly.
    for (int i = 0; i < 3; ++i) SETMEMBLOCKBYTE_0_L_L_L(1, i, "abc"[i]);
    // SHA-1 comes back as uppercase hex and SHA-256 as lowercase hex.
    EXPECT_EQ(Take(GETMEMBLOCKSHA1_S_L(1)), "A9993E364706816ABA3E25717850C26C9CD0D89D");
    EXPECT_EQ(Take(GETMEMBLOCKSHA256_S_L(1)),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    CREATEMEMBLOCK_0_L_L(2, 0);
    // A zero-size block is still hashed without a report.
    EXPECT_EQ(Take(GETMEMBLOCKSHA1_S_L(2)), "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709");
    EXPECT_EQ(Take(GETMEMBLOCKSHA256_S_L(2)),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_TRUE(errors.TakeErrors().empty());
    // A missing block answers an empty string for each digest, with one report per call.
    EXPECT_EQ(Take(GETMEMBLOCKSHA1_S_L(3)), "");
    EXPECT_EQ(Take(GETMEMBLOCKSHA256_S_L(3)), "");
    EXPECT_EQ(errors.TakeErrors(),
              std::vector<std::string>(2, "Failed to get memblock hash, memblock 3 does not exist"));
}

TEST_F(MemblockCommands, FromFile) {
    QELTest::TempDir dir;
    std::string content(70000, '\0');
    // Fills the buffer with a byte pattern derived from each index, so memcmp catches shifted or
    // truncated reads across the whole 70000 bytes.
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 31 + 7);
    ASSERT_TRUE(QELTest::WriteFile(dir / "data.bin", content));
    ASSERT_TRUE(QELTest::WriteFile(dir / "empty.bin", ""));
    const std::string name = "raw:" + (dir / "data.bin");

    CREATEMEMBLOCKFROMFILE_0_L_S(3, name.c_str());
    ASSERT_EQ(GETMEMBLOCKSIZE_L_L(3), 70000);
    EXPECT_EQ(0, std::memcmp(GETMEMBLOCKPTR_P_L(3), content.data(), content.size()));
    // The automatic form gets 100001 because the fixture emptied the table, and an empty file
    // gives a zero-size block.
    const int automatic = CREATEMEMBLOCKFROMFILE_L_S(("raw:" + (dir / "empty.bin")).c_str());
    EXPECT_EQ(automatic, 100001);
    EXPECT_EQ(GETMEMBLOCKSIZE_L_L(automatic), 0);
    EXPECT_TRUE(errors.TakeErrors().empty());

    // A second load into an existing ID is refused with its own wording.
    CREATEMEMBLOCKFROMFILE_0_L_S(3, name.c_str());
    EXPECT_EQ(errors.TakeErrors(), std::vector<std::string>{"Failed to create memblock 3 from file " + name +
                                                            ", memblock already exists"});
    // ID 0 is refused, as for an empty block.
    CREATEMEMBLOCKFROMFILE_0_L_S(0, name.c_str());
    EXPECT_EQ(GETMEMBLOCKEXISTS_L_L(0), 0);
    EXPECT_EQ(errors.TakeErrors().size(), 1u);

    // A missing file reports twice: the file class, then this command; the automatic form answers 0.
    const std::string missing = "raw:" + (dir / "missing.bin");
    // Only the second report, from the command itself, is checked word for word.
    CREATEMEMBLOCKFROMFILE_0_L_S(4, missing.c_str());
    std::vector<std::string> reports = errors.TakeErrors();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1], "Failed to create memblock 4 from file " + missing + ", file does not exist");
    EXPECT_EQ(GETMEMBLOCKEXISTS_L_L(4), 0);
    // The automatic form answers 0 and again raises two reports.
    EXPECT_EQ(CREATEMEMBLOCKFROMFILE_L_S(missing.c_str()), 0);
    EXPECT_EQ(errors.TakeErrors().size(), 2u);
}

TEST_F(MemblockCommands, FromFileAppliesTheSizeLimit) {
    QELTest::TempDir dir;
    const std::string path = dir / "big.bin";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // A sparse file just over the limit: nothing is actually written to disk.
    ASSERT_EQ(0, std::fseek(f, 100000000, SEEK_SET));
    ASSERT_EQ(1u, std::fwrite("x", 1, 1, f));
    std::fclose(f);
    const std::string name = "raw:" + path;
    CREATEMEMBLOCKFROMFILE_0_L_S(3, name.c_str());
    EXPECT_EQ(GETMEMBLOCKEXISTS_L_L(3), 0);
    // Both forms are refused, one report each; the first report names the limit.
    EXPECT_EQ(CREATEMEMBLOCKFROMFILE_L_S(name.c_str()), 0);
    const std::vector<std::string> reports = errors.TakeErrors();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_NE(reports[0].find("Failed to create memblock 3 from file " + name), std::string::npos);
    EXPECT_NE(reports[0].find("100,000,000"), std::string::npos);
}
