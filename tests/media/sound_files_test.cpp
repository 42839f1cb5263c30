/*
 * Tests loading, saving, deleting and ID handling for sound files, checked against what sox,
 * oggenc, oggdec and a reference script report. The small helpers build little-endian RIFF/WAVE
 * bytes by hand, so a test can hand the loader chunk layouts that no tool would write. Each test
 * writes into the scratch folder, calls the script command handlers, and then compares the stored
 * cSoundFile fields and PCM bytes with the tools' answers. Errors are collected rather than shown,
 * and TakeErrors drains them, so each test checks the exact texts in the order they were raised.
 */
#include "commands/command_handlers.h"
#include "foundation/memblock.h"
#include "sound_test_support.h"

#include <cstring>
#include <string>
#include <vector>

using namespace QEL;
using QELTest::ReadFile;
using QELTest::ValueAfter;
using QELTest::WriteFile;

namespace {

// Low byte first. For example, 8000 (0x1F40) gives the bytes 0x40 then 0x1F; only the low 16 bits
// of v are used.
std::string Le16(unsigned v) {
    return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}
// The low half comes before the high half, so Le32(8000) is 0x40 0x1F 0x00 0x00.
std::string Le32(unsigned v) {
    return Le16(v & 0xFFFF) + Le16(v >> 16);
}
// ~0u marks "use the body's real size". Any other value is written as the size instead, which lets
// a case claim more bytes than it holds. Because ~0u is the marker, it can never itself be
// declared.
std::string Chunk(const std::string& id, const std::string& body, unsigned declared = ~0u) {
    return id + Le32(declared == ~0u ? static_cast<unsigned>(body.size()) : declared) + body;
}
// A format chunk body of 16-bit mono 8,000 Hz, padded to size bytes.
std::string FmtBody(unsigned size = 16) {
    // Standard fmt fields in order: format tag 1, 1 channel, 8000 Hz, 16000 bytes per second (8000
    // × 2), block align 2 and 16 bits. A size above 16 pads with 0x07 bytes, and a size below 16
    // cuts fields off.
    std::string body = Le16(1) + Le16(1) + Le32(8000) + Le32(16000) + Le16(2) + Le16(16);
    body.resize(size, '\x07');
    return body;
}
// The RIFF size counts the four bytes of "WAVE" plus every chunk, hence the + 4.
std::string Riff(const std::string& chunks) {
    return "RIFF" + Le32(static_cast<unsigned>(chunks.size() + 4)) + "WAVE" + chunks;
}

class SoundFiles : public QELTest::SoundTest {};

} // namespace

// Covers mono and stereo at 8 and 16 bits, a quarter second at 22,050 Hz each. The stored format
// and PCM must equal what sox and the reference "wavframes" script read from the same file.
TEST_F(SoundFiles, WavFilesFromSoxLoadAsPythonReadsThem) {
    struct Case {
        int channels, bits;
    };
    for (const Case c : {Case{1, 8}, Case{2, 8}, Case{1, 16}, Case{2, 16}}) {
        SCOPED_TRACE(std::to_string(c.channels) + " channels, " + std::to_string(c.bits) + " bits");
        const std::string name = "tone" + std::to_string(c.channels) + "x" + std::to_string(c.bits) + ".wav";
        const std::string path = MakeTone(name, 22050, c.channels, c.bits, 0.25);
        // Backslashes in the script's name become slashes, for opening and in the stored name.
        std::string scriptName = Raw(name);
        // Only characters after the first four become backslashes. The name check below then
        // expects the loader to have turned them back into slashes.
        std::replace(scriptName.begin() + 4, scriptName.end(), '/', '\\');
        const int id = LOADSOUND_L_S(scriptName.c_str());
        ASSERT_NE(id, 0) << CapturedErrors();
        const cSoundFile* sound = FindSoundFile(id);
        ASSERT_TRUE(sound);
        EXPECT_EQ(std::string(sound->name.GetText()), Raw(name));
        EXPECT_EQ(sound->format.formatTag, 1);
        // sox prints a bare number, so "c=" is put in front for ValueAfter to find it under the
        // key "c". The next two lines use the same trick.
        EXPECT_EQ(sound->format.channels, ValueAfter("c=" + Tool({"sox", "--i", "-c", path}), "c"));
        EXPECT_EQ(sound->format.samplesPerSecond, ValueAfter("r=" + Tool({"sox", "--i", "-r", path}), "r"));
        EXPECT_EQ(sound->format.bitsPerSample, ValueAfter("b=" + Tool({"sox", "--i", "-b", path}), "b"));
        // Block align is channels × bits / 8, so stereo 16-bit gives 4 and mono 8-bit gives 1.
        EXPECT_EQ(sound->format.blockAlign, c.channels * c.bits / 8);
        Reference({"wavframes", path, Scratch("frames.raw")});
        EXPECT_TRUE(Pcm(*sound) == ReadFile(Scratch("frames.raw")));
    }
}

// Each case writes odd.wav and loads it under its own ID. A case either loads cleanly with its
// kept PCM checked, or raises exactly one error and leaves the slot empty.
TEST_F(SoundFiles, OddWavFilesFollowTheirChunks) {
    // Six bytes, that is three 16-bit mono frames under FmtBody's format.
    const std::string pcm = std::string("\x01\x02\x03\x04\x05\x06", 6);
    struct Case {
        const char* what;
        std::string bytes;
        std::string error; // after "Could not add sound file <name>"; empty: loads
        unsigned size;     // PCM bytes kept
    };
    // The loading cases all keep the 6 PCM bytes. A LIST chunk before fmt is skipped, and an
    // 18-byte fmt is accepted with extraSize still 0. The 3-byte "junk" chunk is followed by its
    // pad byte, so data is found at the next even offset. A data size of 1,000,000 is cut to the 6
    // bytes the file holds. When a LIST declares 0xFFFFFFFE bytes, fmt is never reached and the
    // load fails.
    const Case cases[] = {
        {"LIST before fmt", Riff(Chunk("LIST", "INFOabcd") + Chunk("fmt ", FmtBody()) + Chunk("data", pcm)),
         "", 6},
        {"fmt of 18 bytes", Riff(Chunk("fmt ", FmtBody(18)) + Chunk("data", pcm)), "", 6},
        {"odd chunk with its pad byte",
         Riff(Chunk("fmt ", FmtBody()) + Chunk("junk", "xyz") + std::string(1, '\0') + Chunk("data", pcm)),
         "", 6},
        {"data claiming more than the file holds",
         Riff(Chunk("fmt ", FmtBody()) + Chunk("data", pcm, 1000000)), "", 6},
        {"data before fmt", Riff(Chunk("data", pcm) + Chunk("fmt ", FmtBody())),
         " - Could not find 'data' header", 0},
        {"fmt of 14 bytes", Riff(Chunk("fmt ", FmtBody(14)) + Chunk("data", pcm)),
         " - sub chunk size too small", 0},
        {"no fmt", Riff(Chunk("data", pcm)), " - Unrecognised sub chunk data format, expected 'fmt '", 0},
        {"not RIFF", "RIFX" + Riff("").substr(4), " - Not a RIFF file", 0},
        {"not WAVE", "RIFF" + Le32(4) + "AVI ", " - Not a WAVE file", 0},
        {"empty file", "", " - Not a RIFF file", 0},
        {"chunk size past 4 GiB in 32 bits", Riff(Chunk("LIST", "", 0xFFFFFFFEu) + Chunk("fmt ", FmtBody())),
         " - Unrecognised sub chunk data format, expected 'fmt '", 0},
    };
    // The ID rises for each case, so no load ever meets a taken slot.
    int id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(Scratch("odd.wav"), c.bytes);
        LOADSOUND_0_L_S(id, Raw("odd.wav").c_str());
        if (c.error.empty()) {
            EXPECT_TRUE(TakeErrors().empty());
            ASSERT_EQ(GETSOUNDEXISTS_L_L(id), 1);
            EXPECT_EQ(FindSoundFile(id)->size, c.size);
            EXPECT_EQ(FindSoundFile(id)->format.extraSize, 0);
            // Only the first c.size bytes are compared; for every loading case that is all of pcm.
            EXPECT_EQ(std::memcmp(FindSoundFile(id)->data.get(), pcm.data(), c.size), 0);
        } else {
            EXPECT_EQ(TakeErrors(),
                      std::vector<std::string>{"Could not add sound file " + Raw("odd.wav") + c.error});
            EXPECT_EQ(GETSOUNDEXISTS_L_L(id), 0);
        }
        ++id;
    }
    // A missing file: the file class's own report first, then ours.
    LOADSOUND_0_L_S(50, Raw("missing.wav").c_str());
    const auto errors = TakeErrors();
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.back(), "Could not add sound file " + Raw("missing.wav") + " - Could not load file");
}

TEST_F(SoundFiles, FreeIdSearchNeverGivesTheLastIdOut) {
    const std::string file = MakeTone("short.wav", 8000, 1, 8, 0.01);
    const int last = GetLastSoundId();
    const int first = LOADSOUND_L_S(Raw("short.wav").c_str());
    // A new ID follows the last one handed out and wraps to 1 once the last reaches kMaxSoundId.
    EXPECT_EQ(first, last >= kMaxSoundId ? 1 : last + 1);
    EXPECT_EQ(GetLastSoundId(), first);
    // Fills every empty slot, so that the next automatic load has nowhere to go.
    for (int id = 1; id <= kMaxSoundId; ++id)
        if (!GETSOUNDEXISTS_L_L(id)) LOADSOUND_0_L_S(id, Raw("short.wav").c_str());
    ASSERT_TRUE(TakeErrors().empty());

    EXPECT_EQ(LOADSOUND_L_S(Raw("short.wav").c_str()), 0);
    EXPECT_EQ(TakeErrors(), std::vector<std::string>{"Could not add sound file " + Raw("short.wav") +
                                                     " - No free ID found"});
    // The last ID handed out stays out of reach; any other freed ID is found.
    DELETESOUND_0_L(first);
    // The freed slot equals the last ID handed out, and the search skips it, answering 0.
    EXPECT_EQ(FindFreeSoundId(), 0);
    // Picks 7, or 8 when first is 7, so that other always differs from first.
    const int other = first == 7 ? 8 : 7;
    DELETESOUND_0_L(other);
    EXPECT_EQ(FindFreeSoundId(), other);

    // A load that fails creates nothing and answers 0, though its ID was handed out.
    EXPECT_EQ(LOADSOUND_L_S(Raw("missing.wav").c_str()), 0);
    // The failed load still takes other as the last ID handed out, yet no sound exists there.
    EXPECT_EQ(GetLastSoundId(), other);
    EXPECT_EQ(GETSOUNDEXISTS_L_L(other), 0);
    // Drains the missing-file errors so the fixture's checks start clean.
    TakeErrors();
}

TEST_F(SoundFiles, IdChecksReportTheirOwnTexts) {
    struct Case {
        const char* what;
        void (*call)();
        std::vector<std::string> errors;
    };
    // The ranges differ by command. Stop accepts 0, which stops all sounds, so its range starts at
    // 0. A get of 0 prints an empty name. A backslash in a load path is shown as a slash.
    // GETSOUNDEXISTS answers out-of-range IDs silently.
    const Case cases[] = {
        {"get", [] { GetSoundFile(0); }, {"Could not get sound file  - ID must be between 1 and 299"}},
        {"stop",
         [] { STOPSOUND_0_L(300); },
         {"Could not stop sound file 300 - ID must be between 0 and 299"}},
        {"delete",
         [] { DELETESOUND_0_L(-1); },
         {"Could not delete sound file -1 - ID must be between 1 and 299"}},
        {"count",
         [] { GETSOUNDINSTANCES_L_L(300); },
         {"Could not count sound instances 300 - ID must be between 1 and 299"}},
        {"play", [] { PLAYSOUND_L_L(0); }, {"Could not play sound file 0 - ID must be between 1 and 299"}},
        {"play empty", [] { PLAYSOUND_L_L(5); }, {"Could not play sound file - ID 5 does not exist"}},
        {"load at 300",
         [] { LOADSOUND_0_L_S(300, "a\\b.wav"); },
         {"Could not add sound file a/b.wav - ID must be between 1 and 299"}},
        {"ogg at 0",
         [] { LOADSOUNDOGG_0_L_S(0, "x.ogg"); },
         {"Could not add OGG sound file x.ogg - ID must be between 1 and 299"}},
        {"save empty",
         [] { SAVESOUND_0_L_S(4, "out.wav"); },
         {"Could not save sound file out.wav - ID 4 does not exist"}},
        {"save at 300",
         [] { SAVESOUND_0_L_S(300, "out.wav"); },
         {"Could not save sound file out.wav - ID must be between 1 and 299"}},
        {"exists", [] { GETSOUNDEXISTS_L_L(0), GETSOUNDEXISTS_L_L(300); }, {}},
        {"stop all", [] { STOPSOUND_0_L(0); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.call();
        EXPECT_EQ(TakeErrors(), c.errors);
    }
}

TEST_F(SoundFiles, SaveSoundWritesTheHeaderAndThePcm) {
    // 1,000 bytes of 16-bit stereo at 44,100 Hz from a sound memory block.
    CREATEMEMBLOCK_0_L_L(1, 1012);
    cMemblock* block = FindMemblock(1);
    // A sound memory block header: 16-bit channels, 16-bit bits per sample, 32-bit rate, then 250,
    // which is the frame count (1000 bytes / 4 bytes per stereo 16-bit frame).
    const std::string header = Le16(2) + Le16(16) + Le32(44100) + Le32(250);
    std::memcpy(block->data, header.data(), 12);
    // The low byte of i × 7 gives a varying pattern, so a shifted or dropped byte shows.
    for (int i = 12; i < 1012; ++i) block->data[i] = static_cast<unsigned char>(i * 7);
    CREATESOUNDFROMMEMBLOCK_0_L_L(3, 1);
    ASSERT_EQ(GETSOUNDEXISTS_L_L(3), 1);
    SAVESOUND_0_L_S(3, Raw("saved.wav").c_str());
    const std::string saved = ReadFile(Scratch("saved.wav"));
    // 1044 bytes = the 44-byte canonical header + 1000 PCM bytes; the RIFF size below is 1044 − 8
    // = 1036.
    ASSERT_EQ(saved.size(), 1044u);
    EXPECT_EQ(saved.substr(0, 8), "RIFF" + Le32(1036));
    // Sixteen bytes from offset 8: "WAVEfmt ", a fmt size of 16, format tag 1 and 2 channels.
    EXPECT_EQ(saved.substr(8, 16), "WAVEfmt " + Le32(16) + Le16(1) + Le16(2));
    EXPECT_EQ(saved.substr(36, 8), "data" + Le32(1000));
    EXPECT_TRUE(saved.substr(44) == std::string(reinterpret_cast<const char*>(block->data + 12), 1000));
    // Other tools read it as written, and it loads back byte for byte.
    EXPECT_EQ(ValueAfter("r=" + Tool({"sox", "--i", "-r", Scratch("saved.wav")}), "r"), 44100);
    LOADSOUND_0_L_S(4, Raw("saved.wav").c_str());
    ASSERT_EQ(GETSOUNDEXISTS_L_L(4), 1);
    // Reloading what was saved must give the same PCM as the sound saved from.
    EXPECT_TRUE(Pcm(*FindSoundFile(4)) == Pcm(*FindSoundFile(3)));
    EXPECT_TRUE(TakeErrors().empty());

    // Under a file, no folder can be made.
    SAVESOUND_0_L_S(3, (Raw("saved.wav") + "\\x.wav").c_str());
    const auto errors = TakeErrors();
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.back(),
              "Could not save sound file " + Raw("saved.wav") + "/x.wav - Could not open file for writing");
}

TEST_F(SoundFiles, OggDecodesAsOggdecDoes) {
    // 1.5 seconds of two sines at 22,050 Hz stereo 16-bit, encoded and then decoded by the
    // reference tools.
    const std::string wav = MakeTone("stereo.wav", 22050, 2, 16, 1.5, "sine 440 sine 660");
    Tool({"oggenc", "-Q", "-o", Scratch("stereo.ogg"), wav});
    Tool({"oggdec", "-Q", "-R", "-o", Scratch("stereo.raw"), Scratch("stereo.ogg")});
    const std::string reference = ReadFile(Scratch("stereo.raw"));
    ASSERT_FALSE(reference.empty());

    const int id = LOADSOUNDOGG_L_S(Raw("stereo.ogg").c_str());
    ASSERT_NE(id, 0) << CapturedErrors();
    const cSoundFile* sound = FindSoundFile(id);
    EXPECT_EQ(sound->format.channels, 2);
    EXPECT_EQ(sound->format.samplesPerSecond, 22050u);
    EXPECT_EQ(sound->format.bitsPerSample, 16);
    EXPECT_EQ(sound->format.blockAlign, 4);
    // 22,050 frames per second × 4 bytes per frame = 88,200.
    EXPECT_EQ(sound->format.avgBytesPerSecond, 88200u);
    EXPECT_EQ(sound->size, reference.size());
    EXPECT_TRUE(Pcm(*sound) == reference);

    // The same file held in a memory block.
    const int block = CREATEMEMBLOCKFROMFILE_L_S(Raw("stereo.ogg").c_str());
    const int fromMemory = CREATESOUNDFROMOGGMEMBLOCK_L_L(block);
    ASSERT_NE(fromMemory, 0);
    EXPECT_STREQ(FindSoundFile(fromMemory)->name.GetText(), "memory");
    EXPECT_TRUE(Pcm(*FindSoundFile(fromMemory)) == reference);
    EXPECT_TRUE(TakeErrors().empty());

    // A file cut short decodes what it holds, as oggdec does.
    MakeTone("noise.wav", 22050, 2, 16, 4.0, "whitenoise");
    Tool({"oggenc", "-Q", "-o", Scratch("noise.ogg"), Scratch("noise.wav")});
    const std::string whole = ReadFile(Scratch("noise.ogg"));
    // Keeps the first 60% of the encoded bytes. The loader must decode exactly what oggdec gets
    // from the cut file, and that must exceed 22,050 bytes so the check is not trivially empty.
    WriteFile(Scratch("cut.ogg"), whole.substr(0, whole.size() * 6 / 10));
    Tool({"oggdec", "-Q", "-R", "-o", Scratch("cut.raw"), Scratch("cut.ogg")});
    const std::string cutReference = ReadFile(Scratch("cut.raw"));
    const int cut = LOADSOUNDOGG_L_S(Raw("cut.ogg").c_str());
    ASSERT_NE(cut, 0) << CapturedErrors();
    EXPECT_GT(cutReference.size(), 22050u);
    EXPECT_TRUE(Pcm(*FindSoundFile(cut)) == cutReference);

    // Junk, missing blocks and files, taken slots.
    CREATEMEMBLOCK_0_L_L(9, 4000);
    EXPECT_EQ(CREATESOUNDFROMOGGMEMBLOCK_L_L(9), 0);
    CREATESOUNDFROMOGGMEMBLOCK_0_L_L(20, 9);
    EXPECT_EQ(CREATESOUNDFROMOGGMEMBLOCK_L_L(12345), 0);
    CREATESOUNDFROMOGGMEMBLOCK_0_L_L(20, 12345);
    // The slot id already holds stereo.ogg, so this load is refused as taken.
    CREATESOUNDFROMOGGMEMBLOCK_0_L_L(id, block);
    WriteFile(Scratch("junk.ogg"), std::string(3000, 'j'));
    LOADSOUNDOGG_0_L_S(21, Raw("junk.ogg").c_str());
    // Errors arrive in call order, one per failing call above.
    EXPECT_EQ(TakeErrors(), (std::vector<std::string>{
                                "Failed to read OGG data",
                                "Failed to read OGG data",
                                "Failed to create sound from OGG memblock 12345, memblock does not exist",
                                "Failed to create sound 20 from OGG memblock 12345, memblock does not exist",
                                "Could not add OGG sound - ID " + std::to_string(id) + " already taken",
                                "Failed to read OGG file: " + Raw("junk.ogg"),
                            }));
    LOADSOUNDOGG_0_L_S(21, Raw("missing.ogg").c_str());
    const auto errors = TakeErrors();
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.back(), "Failed to open OGG file: " + Raw("missing.ogg"));
    // Every failed OGG load above left slots 20 and 21 empty.
    EXPECT_EQ(GETSOUNDEXISTS_L_L(20) + GETSOUNDEXISTS_L_L(21), 0);
}

TEST_F(SoundFiles, ResetAndDeletionEmptyTheTable) {
    MakeTone("a.wav", 8000, 1, 16, 0.1);
    LOADSOUND_0_L_S(1, Raw("a.wav").c_str());
    LOADSOUND_0_L_S(2, Raw("a.wav").c_str());
    // A second load into slot 2 is refused, and the first stays in place.
    LOADSOUND_0_L_S(2, Raw("a.wav").c_str());
    EXPECT_EQ(TakeErrors(),
              std::vector<std::string>{"Could not add sound file " + Raw("a.wav") + " - ID 2 already taken"});
    // Loop 1 plays without end (see the loop count test), so the instance is still playing when
    // the delete comes.
    const int instance = PLAYSOUND_L_L_L_L(1, 100, 1);
    EXPECT_EQ(GETSOUNDINSTANCEPLAYING_L_L(instance), 1);
    // An out-of-range delete reports an error and removes nothing.
    DELETESOUND_0_L(300);
    EXPECT_EQ(GETSOUNDEXISTS_L_L(1), 1);
    // ID 0 deletes every sound and stops their playing instances.
    DELETESOUND_0_L(0);
    EXPECT_EQ(GETSOUNDEXISTS_L_L(1) + GETSOUNDEXISTS_L_L(2), 0);
    EXPECT_EQ(GETSOUNDINSTANCEPLAYING_L_L(instance), 0);
    EXPECT_EQ(TakeErrors(),
              std::vector<std::string>{"Could not delete sound file 300 - ID must be between 1 and 299"});
}
