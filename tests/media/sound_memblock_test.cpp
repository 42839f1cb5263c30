/*
 * Tests converting between sound memory blocks and sound files in both directions. Such a block
 * holds a 12-byte header followed by PCM: two 16-bit fields for channels and bits, a 32-bit rate
 * and a 32-bit frame count. The tests compare bytes after round trips, check the order and wording
 * of reported errors, and check that replacing a sound stops its playing instances first. The
 * fixture's Block builds such a block and Bytes copies one back out. Errors are drained with
 * TakeErrors after each step, so each expected list holds only the reports made since the last
 * drain.
 */
#include "commands/command_handlers.h"
#include "foundation/memblock.h"
#include "sound_test_support.h"

#include <cstring>
#include <string>
#include <vector>

using namespace QEL;

namespace {

// Adds block building and reading on top of the sound fixture, which starts the sound system in
// manual mode.
class SoundMemblocks : public QELTest::SoundTest {
protected:
    // A sound memory block with the header fields and size bytes in all (PCM after the header).
    static void Block(int id, int channels, int bits, std::int32_t rate, std::uint32_t frames,
                      std::uint32_t size) {
        // Deleting first lets one test rebuild the same ID with a new size and header.
        DELETEMEMBLOCK_0_L(id);
        CREATEMEMBLOCK_0_L_L(id, static_cast<int>(size));
        unsigned char* p = FindMemblock(static_cast<std::uint32_t>(id))->data;
        // Blocks under 12 bytes get no header written, so the size check can be reached with a
        // block too small to hold one.
        if (size < 12) return;
        const std::uint16_t head[2] = {static_cast<std::uint16_t>(channels),
                                       static_cast<std::uint16_t>(bits)};
        std::memcpy(p, head, 4);
        std::memcpy(p + 4, &rate, 4);
        std::memcpy(p + 8, &frames, 4);
        // Byte i holds (i*31+7) mod 256, so byte 12 holds 379 mod 256 = 123. A round trip that
        // shifts or drops bytes therefore fails the comparison.
        for (std::uint32_t i = 12; i < size; ++i) p[i] = static_cast<unsigned char>(i * 31 + 7);
    }
    static std::vector<unsigned char> Bytes(int id) {
        const cMemblock* block = FindMemblock(static_cast<std::uint32_t>(id));
        // A missing block gives an empty vector, so a comparison fails instead of reading through
        // a null pointer.
        return block ? std::vector<unsigned char>(block->data, block->data + block->size)
                     : std::vector<unsigned char>{};
    }
};

} // namespace

TEST_F(SoundMemblocks, RoundTripsAreByteIdentical) {
    Block(1, 2, 16, 22050, 1000, 4012);
    const int sound = CREATESOUNDFROMMEMBLOCK_L_L(1);
    ASSERT_NE(sound, 0);
    const cSoundFile* made = FindSoundFile(sound);
    EXPECT_STREQ(made->name.GetText(), "Memblock");
    // 4012 minus the 12 header bytes leaves 4000 PCM bytes, which is 1000 frames × 2 channels × 2
    // bytes. blockAlign is then 2×2 = 4, and 22050 × 4 = 88200 bytes a second.
    EXPECT_EQ(made->size, 4000u);
    EXPECT_EQ(made->format.blockAlign, 4);
    EXPECT_EQ(made->format.avgBytesPerSecond, 88200u);
    const int block = CREATEMEMBLOCKFROMSOUND_L_L(sound);
    ASSERT_NE(block, 0);
    EXPECT_EQ(Bytes(block).size(), 4012u);
    EXPECT_EQ(Bytes(block), Bytes(1));
    // 8-bit mono through a file and back.
    Block(2, 1, 8, 8000, 333, 12 + 333);
    // 333 mono 8-bit frames need exactly 333 PCM bytes, an odd count, so the file path must keep
    // it without padding.
    CREATESOUNDFROMMEMBLOCK_0_L_L(40, 2);
    SAVESOUND_0_L_S(40, Raw("eight.wav").c_str());
    LOADSOUND_0_L_S(41, Raw("eight.wav").c_str());
    CREATEMEMBLOCKFROMSOUND_0_L_L(3, 41);
    EXPECT_EQ(Bytes(3), Bytes(2));
    EXPECT_TRUE(TakeErrors().empty());
}

TEST_F(SoundMemblocks, HeaderChecksRunInOrder) {
    struct Case {
        int channels, bits;
        std::int32_t rate;
        std::uint32_t size;
        std::string error; // after "Failed to create sound 5 from memblock 1, "
    };
    // Each case yields exactly one message, so bad fields show which check wins. Channels 3 with
    // bits 12 and rate 0 reports only the channels.
    const Case cases[] = {
        {3, 12, 0, 100, "channels must be equal to 1 or 2"},
        {0, 16, 44100, 100, "channels must be equal to 1 or 2"},
        {2, 12, 0, 100, "BitsPerSample must be equal to 8 or 16"},
        {2, 16, 0, 100, "SamplesPerSecond must be positive"},
        {2, 16, -5, 100, "SamplesPerSecond must be positive"},
        {2, 16, 44100, 11, "memblock is smaller than its 12 byte header"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        Block(1, c.channels, c.bits, c.rate, 1, c.size);
        CREATESOUNDFROMMEMBLOCK_0_L_L(5, 1);
        EXPECT_EQ(TakeErrors(),
                  std::vector<std::string>{"Failed to create sound 5 from memblock 1, " + c.error});
        EXPECT_EQ(GETSOUNDEXISTS_L_L(5), 0);
    }
    // Memblock 77 does not exist.
    CREATESOUNDFROMMEMBLOCK_0_L_L(5, 77);
    // The function form picks a free ID itself; reading it first lets the expected message name
    // that ID.
    const int next = FindFreeSoundId();
    EXPECT_EQ(CREATESOUNDFROMMEMBLOCK_L_L(77), 0);
    // More frames claimed than present; ID 300 goes through both reports.
    Block(1, 2, 16, 44100, 1000, 4011);
    // 1000 stereo 16-bit frames need 4000 PCM bytes, but only 3999 follow the header.
    CREATESOUNDFROMMEMBLOCK_0_L_L(5, 1);
    Block(1, 1, 16, 44100, 10, 32);
    // 300 lies outside 1 to 299, which gives two reports and creates nothing.
    CREATESOUNDFROMMEMBLOCK_0_L_L(300, 1);
    EXPECT_EQ(TakeErrors(), (std::vector<std::string>{
                                "Failed to create sound 5 from memblock 77, memblock does not exist",
                                "Failed to create sound " + std::to_string(next) +
                                    " from memblock 77, memblock does not exist",
                                "Could not add sound file from memblock - not enough data",
                                "Could not get sound file  - ID must be between 1 and 299",
                                "Could not add sound file from memblock - ID must be between 1 and 299",
                            }));
    EXPECT_EQ(GETSOUNDEXISTS_L_L(5), 0);
}

TEST_F(SoundMemblocks, ReplacingASoundStopsItsInstancesFirst) {
    Block(1, 1, 16, 44100, 1000, 2012);
    CREATESOUNDFROMMEMBLOCK_0_L_L(7, 1);
    const int instance = PLAYSOUND_L_L_L_L(7, 100, 1);
    ASSERT_EQ(GETSOUNDINSTANCEPLAYING_L_L(instance), 1);

    // Not enough data: reported, the sound and its instance unchanged.
    Block(2, 2, 16, 8000, 500, 12 + 1999);
    // Two channels, 16 bits and 500 frames need 2000 bytes; 1999 is one short.
    CREATESOUNDFROMMEMBLOCK_0_L_L(7, 2);
    EXPECT_EQ(TakeErrors(),
              std::vector<std::string>{"Could not update sound file 7 from memblock 2 - not enough data"});
    EXPECT_EQ(FindSoundFile(7)->format.channels, 1);
    EXPECT_EQ(GETSOUNDINSTANCEPLAYING_L_L(instance), 1);

    // Exactly enough: replaced in place, the instance stopped.
    Block(2, 2, 16, 8000, 500, 12 + 2000);
    CREATESOUNDFROMMEMBLOCK_0_L_L(7, 2);
    EXPECT_TRUE(TakeErrors().empty());
    EXPECT_EQ(GETSOUNDINSTANCEPLAYING_L_L(instance), 0);
    EXPECT_EQ(GETSOUNDINSTANCES_L_L(7), 0);
    EXPECT_EQ(FindSoundFile(7)->format.channels, 2);
    EXPECT_EQ(FindSoundFile(7)->format.samplesPerSecond, 8000u);
    EXPECT_EQ(FindSoundFile(7)->size, 2000u);
    CREATEMEMBLOCKFROMSOUND_0_L_L(3, 7);
    EXPECT_EQ(Bytes(3), Bytes(2));
    std::vector<float> out(200);
    // Renders 100 stereo frames after the replacement without checking the output, so only the mix
    // running over the stopped instance and the new data is exercised.
    GetSoundMixer()->Render(out.data(), 100);
}

TEST_F(SoundMemblocks, MemblockFromSoundChecks) {
    Block(1, 1, 16, 44100, 10, 32);
    CREATESOUNDFROMMEMBLOCK_0_L_L(7, 1);
    CREATEMEMBLOCKFROMSOUND_0_L_L(1, 7);
    CREATEMEMBLOCKFROMSOUND_0_L_L(2, 8);
    CREATEMEMBLOCKFROMSOUND_0_L_L(2, 300);
    // The function form's report names 100001, the ID it would have given the new block.
    EXPECT_EQ(CREATEMEMBLOCKFROMSOUND_L_L(8), 0);
    EXPECT_EQ(TakeErrors(), (std::vector<std::string>{
                                "Failed to create memblock 1 from sound 7, memblock already exists",
                                "Failed to create memblock 2 from sound file 8, sound does not exist",
                                "Could not get sound file  - ID must be between 1 and 299",
                                "Failed to create memblock 2 from sound file 300, sound does not exist",
                                "Failed to create memblock 100001 from sound file 8, sound does not exist",
                            }));

    // A WAV whose format has no whole bytes per frame counts no frames rather than dividing by 0.
    const std::string fmt = std::string("fmt ") + std::string("\x10\0\0\0", 4) +
                            std::string("\x01\0\0\0", 4) + std::string("\x40\x1f\0\0\0\0\0\0\0\0\0\0", 12);
    QELTest::WriteFile(Scratch("zero.wav"), "RIFF" + std::string("\x30\0\0\0", 4) + "WAVE" + fmt + "data" +
                                                std::string("\x04\0\0\0", 4) + "abcd");
    LOADSOUND_0_L_S(9, Raw("zero.wav").c_str());
    ASSERT_EQ(GETSOUNDEXISTS_L_L(9), 1) << CapturedErrors();
    CREATEMEMBLOCKFROMSOUND_0_L_L(4, 9);
    const std::vector<unsigned char> bytes = Bytes(4);
    // The 12 header bytes plus the 4 data bytes; with no whole bytes per frame, the frame count at
    // bytes 8 to 11 stays zero.
    ASSERT_EQ(bytes.size(), 16u);
    EXPECT_EQ(bytes[8] | bytes[9] | bytes[10] | bytes[11], 0);
    EXPECT_EQ(std::string(bytes.begin() + 12, bytes.end()), "abcd");
}
