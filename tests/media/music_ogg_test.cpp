// OGG music: the streams rendered offline through the real decoder and mixer, compared with
// oggdec's output, and the commands run as assembled programs.
#include "../interpreter/run_program_support.h"
#include "commands/command_handlers.h"
#include "music_test_support.h"

#include <algorithm>
#include <string>
#include <thread>

using namespace QEL;
using QELTest::ScriptRun;

namespace {

class MusicOgg : public QELTest::MusicTest {};
class MusicOggThreads : public QELTest::MusicTest {};

// This clock never moves, so wall time spent rendering adds nothing to any time the player reads
// from it.
double FrozenClock() {
    return 1000.0;
}

// Returns true when every sample from index from onward is zero. A from beyond the size is clamped
// to the size, which leaves an empty range and gives true.
bool AllZero(const std::vector<std::int16_t>& samples, size_t from) {
    return std::all_of(samples.begin() + static_cast<long>(std::min(from, samples.size())), samples.end(),
                       [](std::int16_t s) { return s == 0; });
}

} // namespace

TEST_F(MusicOgg, OnePassDeliversExactlyTheDecodedBytesWithAndWithoutTheThread) {
    // MakeOgg's count is in frames: 100000 frames decode to 200000 interleaved stereo samples.
    const std::string ogg = MakeOgg("sweep.ogg", 100000);
    const std::vector<std::int16_t> reference = Decoded(ogg);
    ASSERT_EQ(reference.size(), 200000u);
    for (int processors : {1, 2}) {
        SCOPED_TRACE(processors);
        // The thread is shut down before the override so that the next load starts it again, or
        // not, under the new count. With one processor no thread runs.
        ShutdownMusicStreamThread();
        SetStreamProcessorCountOverride(processors);
        const int id = LOADMUSICOGG_L_S(Raw("sweep.ogg").c_str());
        ASSERT_NE(id, 0) << CapturedErrors();
        EXPECT_EQ(IsMusicStreamThreadRunning(), processors > 1);
        QELMusicOGG& music = *FindMusicOGG(static_cast<std::uint32_t>(id));
        PLAYMUSICOGG_0_L(id);
        const std::vector<std::int16_t> out = RenderUntilStopped(music, 400000);
        EXPECT_FALSE(music.IsPlaying());
        // After one full pass the loop count is 1 and the position is back at 0.
        EXPECT_EQ(GETMUSICLOOPCOUNTOGG_L_L(id), 1);
        EXPECT_EQ(GETMUSICPOSITIONOGG_F_L(id), 0.0f);
        ASSERT_GE(out.size(), reference.size());
        EXPECT_TRUE(std::equal(reference.begin(), reference.end(), out.begin()));
        // Once stopped, the music adds nothing but zeros, so no stale buffer is played again.
        EXPECT_TRUE(AllZero(out, reference.size()));
        DELETEMUSICOGG_0_L(id);
    }
    EXPECT_TRUE(Errors().empty()) << CapturedErrors();
}

TEST_F(MusicOgg, LoopCountsGiveTheirPasses) {
    MakeOgg("short.ogg", 26460);
    const std::vector<std::int16_t> reference = Decoded(Scratch("short.ogg"));
    const struct {
        int loop;
        int passes;
    } cases[] = {{3, 3}, {0, 1}, {-2, 1}, {2, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.loop);
        LOADMUSICOGG_0_L_S(1, Raw("short.ogg").c_str());
        PLAYMUSICOGG_0_L_L(1, c.loop);
        // The count is 0 right after play; it rises only as passes finish.
        EXPECT_EQ(GETMUSICLOOPCOUNTOGG_L_L(1), 0);
        const std::vector<std::int16_t> out = RenderUntilStopped(*FindMusicOGG(1), 26460 * 6);
        EXPECT_EQ(GETMUSICPLAYINGOGG_L_L(1), 0);
        EXPECT_EQ(GETMUSICLOOPCOUNTOGG_L_L(1), c.passes);
        // Each pass starts again from the start, lapped into the end of the one before.
        const size_t passLength = reference.size();
        ASSERT_GE(out.size(), passLength * c.passes);
        // The last 4096 samples of the first pass are left out, because the next pass is lapped
        // into them.
        EXPECT_TRUE(std::equal(reference.begin(), reference.end() - 4096, out.begin()));
        // Anything past passes × pass length must be silence, which shows that no extra pass was
        // played.
        EXPECT_TRUE(AllZero(out, passLength * c.passes));
        DELETEMUSICOGG_0_L(1);
    }
}

TEST_F(MusicOgg, LoopTimesRepeatTheSectionAndMoveThePosition) {
    SetMusicClock(&FrozenClock);
    MakeOgg("long.ogg", 44100 * 12);
    const std::vector<std::int16_t> reference = Decoded(Scratch("long.ogg"));
    LOADMUSICOGG_0_L_S(1, Raw("long.ogg").c_str());
    // A 12 s file with a loop section from 5 to 10 s, played with loop count 2.
    SETMUSICLOOPTIMESOGG_0_L_F_F(1, 5.0f, 10.0f);
    PLAYMUSICOGG_0_L_L(1, 2);
    QELMusicOGG& music = *FindMusicOGG(1);
    // The first pass (0 to 10 s) is heard; the position jumps to the loop start when its last
    // chunk's buffer comes round again.
    std::vector<std::int16_t> out =
        RenderMusic(music, 44100 * 20, [&] { return music.GetPassesPlayed() == 1 || !music.IsPlaying(); });
    // Once the first pass is done, the position reads exactly the loop start.
    EXPECT_EQ(GETMUSICPOSITIONOGG_F_L(1), 5.0f);
    const std::vector<std::int16_t> rest = RenderUntilStopped(music, 44100 * 20);
    out.insert(out.end(), rest.begin(), rest.end());
    EXPECT_EQ(GETMUSICLOOPCOUNTOGG_L_L(1), 2);

    // Pass one is 0 to 10 s, pass two 5 to 10 s (the cut at the loop end may fall a frame short).
    const long second = 44100 * 10 * 2;
    const long section = 44100 * 5 * 2;
    size_t heard = out.size();
    while (heard > 0 && out[heard - 1] == 0) --heard;
    ASSERT_NEAR(static_cast<double>(heard), static_cast<double>(second + section), 8.0);
    EXPECT_TRUE(std::equal(reference.begin(), reference.begin() + second - 8, out.begin()));
    // Outside the lapped seam, pass two is the section as oggdec decodes it.
    const long seam = static_cast<long>(heard) - section;
    bool matched = false;
    // Shifts move in steps of 2 to keep stereo pairs aligned, so ±4 samples is ±2 frames. The
    // first 8192 samples after the seam (the lapped part) and the last 16 are left out.
    for (long shift = -4; shift <= 4 && !matched; shift += 2) {
        matched = std::equal(reference.begin() + section + 8192, reference.begin() + second - 16,
                             out.begin() + seam + shift + 8192);
    }
    EXPECT_TRUE(matched);
}

TEST_F(MusicOgg, CommandsThroughOpcodes) {
    // 22050 frames is exactly 0.5 s and loads. 22049, one frame less, is refused with the duration
    // error.
    MakeOgg("half.ogg", 22050);
    MakeOgg("short.ogg", 22049);
    MakeOgg("song.ogg", 44100 * 3);
    ScriptRun run;
    // Automatic IDs start at 100001. A refused load uses up no ID. −1 is taken as the unsigned ID
    // 4294967295, and a second load into it fails. Deleting the missing ID 555 gives no error. The
    // seeks go to 1.0 s, then +0.5 s relative, then 1.5 s absolute. Playing after a pause starts
    // again from 0.
    ASSERT_TRUE(run.Load(R"(
.int half
.int refused
.int next
.int big
.int exists
.int playing
.int pausedPlaying
.int missing
.float duration
.float relative
.float same
.float pausedA
.float pausedB
.float restarted
PUSHSTR ")" + Raw("half.ogg") +
                         R"("
LOADMUSICOGG_L_S
STOREGINT half
LOADGINT half
GETMUSICDURATIONOGG_F_L
STOREGFLOAT duration
PUSHSTR ")" + Raw("short.ogg") +
                         R"("
LOADMUSICOGG_L_S
STOREGINT refused
PUSHSTR ")" + Raw("song.ogg") +
                         R"("
LOADMUSICOGG_L_S
STOREGINT next
PUSHINT 0
PUSHSTR ")" + Raw("song.ogg") +
                         R"("
LOADMUSICOGG_0_L_S
PUSHINT -1
PUSHSTR ")" + Raw("song.ogg") +
                         R"("
LOADMUSICOGG_0_L_S
PUSHINT -1
PUSHSTR ")" + Raw("song.ogg") +
                         R"("
LOADMUSICOGG_0_L_S
PUSHINT -1
GETMUSICEXISTSOGG_L_L
STOREGINT big
PUSHINT 0
GETMUSICEXISTSOGG_L_L
STOREGINT exists
PUSHINT 555
DELETEMUSICOGG_0_L
PUSHINT 7
PLAYMUSICOGG_0_L
PUSHINT 7
GETMUSICPLAYINGOGG_L_L
STOREGINT missing
LOADGINT next
PUSHFLOAT 1.0
PUSHINT 0
SEEKMUSICOGG_0_L_F_L
LOADGINT next
PUSHFLOAT 0.5
PUSHINT 1
SEEKMUSICOGG_0_L_F_L
LOADGINT next
GETMUSICPOSITIONOGG_F_L
STOREGFLOAT relative
LOADGINT next
PUSHFLOAT 1.5
PUSHINT 0
SEEKMUSICOGG_0_L_F_L
LOADGINT next
GETMUSICPOSITIONOGG_F_L
STOREGFLOAT same
LOADGINT next
PLAYMUSICOGG_0_L
LOADGINT next
PAUSEMUSICOGG_0_L
LOADGINT next
GETMUSICPLAYINGOGG_L_L
STOREGINT pausedPlaying
LOADGINT next
GETMUSICPOSITIONOGG_F_L
STOREGFLOAT pausedA
YIELDSYNC
LOADGINT next
GETMUSICPOSITIONOGG_F_L
STOREGFLOAT pausedB
LOADGINT next
PLAYMUSICOGG_0_L
LOADGINT next
GETMUSICPOSITIONOGG_F_L
STOREGFLOAT restarted
LOADGINT next
GETMUSICPLAYINGOGG_L_L
STOREGINT playing
END
)"));
    // Run returns at the YIELDSYNC, between the reads of pausedA and pausedB, so the loop below
    // can pass real time and stream updates while the music is paused.
    EXPECT_EQ(run.Run(), 0) << run.LastError();
    // The paused music's clock stands still over several frames of wall time.
    for (int i = 0; i < 3; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        UpdateMusicStreamsOGG();
    }
    ASSERT_EQ(run.RunToEnd(), 3) << run.LastError();
    EXPECT_EQ(run.Int("half"), 100001);
    EXPECT_EQ(run.Float("duration"), 0.5f);
    EXPECT_EQ(run.Int("refused"), 0);
    EXPECT_EQ(run.Int("next"), 100002); // the refused load's ID stayed free
    EXPECT_EQ(run.Int("big"), 1);
    EXPECT_EQ(run.Int("exists"), 0);
    EXPECT_EQ(run.Int("missing"), 0);
    EXPECT_NEAR(run.Float("relative"), 1.5f, 0.001f);
    // A tolerance of 0 makes this an exact comparison.
    EXPECT_NEAR(run.Float("same"), run.Float("relative"), 0.0f);
    // A paused music still reports that it is playing.
    EXPECT_EQ(run.Int("pausedPlaying"), 1);
    EXPECT_EQ(run.Float("pausedA"), run.Float("pausedB"));
    // Playing a paused music starts it again from 0 rather than resuming where it paused.
    EXPECT_EQ(run.Float("restarted"), 0.0f);
    EXPECT_EQ(run.Int("playing"), 1);
    EXPECT_EQ(run.Errors(), (std::vector<std::string>{
                                "Failed to load music file, duration must be greater than 0.5 seconds, use "
                                "LoadSoundOGG instead",
                                "Failed to load music 0, ID must be greater than 0",
                                "Failed to load music 4294967295 - ID already exists",
                                "Failed to play music - music 7 does not exist",
                                "Failed to get music playing - music 7 does not exist",
                            }));
}

TEST_F(MusicOgg, LoopTimesAreCheckedAndStored) {
    MakeOgg("song.ogg", 44100);
    LOADMUSICOGG_0_L_S(1, Raw("song.ogg").c_str());
    QELMusicOGG& music = *FindMusicOGG(1);
    const struct {
        float start, end;
        float storedStart, storedEnd;
        bool refused;
    } cases[] = {
        {5, 10, 5, 10, false}, {5, 2, 5, 10, true}, {2, -5, 2, -1, false},
        {-3, 4, -1, 4, false}, {3, 3, 3, 3, false}, {-1, 0, -1, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << ", " << c.end);
        Errors().clear();
        SETMUSICLOOPTIMESOGG_0_L_F_F(1, c.start, c.end);
        EXPECT_EQ(music.GetLoopStart(), c.storedStart);
        EXPECT_EQ(music.GetLoopEnd(), c.storedEnd);
        EXPECT_EQ(Errors().size(), c.refused ? 1u : 0u);
    }
}

TEST_F(MusicOgg, VolumesMemblocksAndVoicelessMusic) {
    MakeOgg("song.ogg", 44100);
    const std::string bytes = QELTest::ReadFile(Scratch("song.ogg"));
    // The system volume reaches a new music only at its next volume change.
    SETMUSICSYSTEMVOLUMEOGG_0_L(50);
    // The block is sized to the file and filled with its bytes. It is deleted before play, so the
    // music does not depend on the block after it is created.
    const int block = CREATEMEMBLOCK_L_L(static_cast<int>(bytes.size()));
    std::memcpy(FindMemblock(static_cast<std::uint32_t>(block))->data, bytes.data(), bytes.size());
    const int id = CREATEMUSICFROMOGGMEMBLOCK_L_L(block);
    ASSERT_NE(id, 0) << CapturedErrors();
    DELETEMEMBLOCK_0_L(block);
    const std::vector<std::int16_t> reference = Decoded(Scratch("song.ogg"));
    QELMusicOGG& music = *FindMusicOGG(static_cast<std::uint32_t>(id));
    PLAYMUSICOGG_0_L(id);
    std::vector<std::int16_t> out = RenderMusic(music, 4410, [] { return false; });
    // Setting the system volume to 50 before creation does not affect this music, so its first
    // samples match the reference exactly.
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 8000, reference.begin()));
    SETMUSICVOLUMEOGG_0_L_L(id, 100);
    out = RenderMusic(music, 4410, [] { return false; });
    // Any volume change applies the stored system 50. The second render follows on from the first,
    // hence the offset of 2 × 4410 samples, and a tolerance of 1 allows for rounding.
    for (size_t i = 0; i < 8000; ++i) ASSERT_NEAR(out[i], reference[i + 2 * 4410] / 2.0, 1.0) << i;

    // Six channels: the voice is refused, the music still loads and never plays.
    Tool({"sox", "-D", "-n", "-r", "44100", "-c", "6", "-b", "16", Scratch("six.wav"), "synth", "1", "sine",
          "300"});
    Tool({"oggenc", "-Q", "-o", Scratch("six.ogg"), Scratch("six.wav")});
    Errors().clear();
    LOADMUSICOGG_0_L_S(9, Raw("six.ogg").c_str());
    EXPECT_EQ(GETMUSICEXISTSOGG_L_L(9), 1);
    PLAYMUSICOGG_0_L(9);
    EXPECT_EQ(GETMUSICPLAYINGOGG_L_L(9), 0);
    EXPECT_EQ(Errors(), std::vector<std::string>{"Failed to create music source voice"});

    // Bytes that are no OGG stream: refused, nothing kept.
    const int junk = CREATEMEMBLOCK_L_L(100);
    EXPECT_EQ(CREATEMUSICFROMOGGMEMBLOCK_L_L(junk), 0);
    EXPECT_EQ(Errors().back(), "Failed to read OGG data");
    // Memblock 999 does not exist; the message names both the music ID and the memblock.
    CREATEMUSICFROMOGGMEMBLOCK_0_L_L(0, 999);
    EXPECT_EQ(Errors().back(), "Failed to create music 0 from OGG memblock 999, memblock does not exist");
}

TEST_F(MusicOgg, WithoutASoundSystemMusicLoadsButNeverPlays) {
    StartSoundSystem(AudioOutputMode::Fail);
    MakeOgg("song.ogg", 44100);
    Errors().clear();
    LOADMUSICOGG_0_L_S(1, Raw("song.ogg").c_str());
    PLAYMUSICOGG_0_L(1);
    // Even after a stream update, the music does not report playing, and no error is posted.
    UpdateMusicStreamsOGG();
    EXPECT_EQ(GETMUSICEXISTSOGG_L_L(1), 1);
    EXPECT_EQ(GETMUSICPLAYINGOGG_L_L(1), 0);
    EXPECT_TRUE(Errors().empty()) << CapturedErrors();
}

// Two musics stream on the thread while the main thread plays and seeks one of them; the other
// (the only one heard) stays byte-intact, and so does the churned one when heard on its own.
TEST_F(MusicOggThreads, TwoMusicsStreamWhileTheMainThreadSeeks) {
    // Two processors make the stream thread run, as the assert below checks.
    SetStreamProcessorCountOverride(2);
    MakeOgg("a.ogg", 100000);
    MakeOgg("b.ogg", 80000);
    const std::vector<std::int16_t> a = Decoded(Scratch("a.ogg"));
    const std::vector<std::int16_t> b = Decoded(Scratch("b.ogg"));
    LOADMUSICOGG_0_L_S(1, Raw("a.ogg").c_str());
    LOADMUSICOGG_0_L_S(2, Raw("b.ogg").c_str());
    ASSERT_TRUE(IsMusicStreamThreadRunning());
    // Music 2 is muted and set to loop, so only music 1 is heard in the mix while music 2 keeps
    // decoding.
    SETMUSICVOLUMEOGG_0_L_L(2, 0);
    PLAYMUSICOGG_0_L(1);
    PLAYMUSICOGG_0_L_L(2, 1);
    QELMusicOGG& first = *FindMusicOGG(1);
    int step = 0;
    const std::vector<std::int16_t> heard = RenderMusic(first, 400000, [&] {
        // Every third render step restarts music 2; the other steps seek it to (step % 7) × 0.2 s.
        // For example, step 1 seeks to 0.2 s, step 3 restarts it, and step 7 seeks to 0.
        if (++step % 3 == 0)
            PLAYMUSICOGG_0_L_L(2, 1);
        else
            SEEKMUSICOGG_0_L_F_L(2, static_cast<float>(step % 7) * 0.2f, 0);
        return !first.IsPlaying();
    });
    ASSERT_GE(heard.size(), a.size());
    // Music 1 must be byte-exact despite all the churn on music 2.
    EXPECT_TRUE(std::equal(a.begin(), a.end(), heard.begin()));

    // Music 2 is stopped, given volume again and played alone, so its own output can be checked.
    STOPMUSICOGG_0_L(2);
    SETMUSICVOLUMEOGG_0_L_L(2, 100);
    PLAYMUSICOGG_0_L(2);
    const std::vector<std::int16_t> alone = RenderUntilStopped(*FindMusicOGG(2), 400000);
    // The stop's seek to 0 laps the old stream's tail into the first block.
    ASSERT_GE(alone.size(), b.size());
    EXPECT_TRUE(std::equal(b.begin() + 8192, b.end(), alone.begin() + 8192));
    EXPECT_TRUE(Errors().empty()) << CapturedErrors();
}

TEST_F(MusicOgg, SeekBeforePlayAndDeleteWhilePlaying) {
    MakeOgg("song.ogg", 44100 * 3);
    const std::vector<std::int16_t> reference = Decoded(Scratch("song.ogg"));
    LOADMUSICOGG_0_L_S(1, Raw("song.ogg").c_str());
    // A stopped music plays from where it was sought to.
    SEEKMUSICOGG_0_L_F_L(1, 1.0f, 0);
    // A stopped music reports the position it was sought to.
    EXPECT_EQ(GETMUSICPOSITIONOGG_F_L(1), 1.0f);
    PLAYMUSICOGG_0_L(1);
    const std::vector<std::int16_t> out = RenderMusic(*FindMusicOGG(1), 22050, [] { return false; });
    ASSERT_EQ(out.size(), 2u * 22050);
    // (Past the first block, into which the lapping seek blends what the decoder stood on.)
    EXPECT_TRUE(std::equal(out.begin() + 8192, out.end(), reference.begin() + 2 * 44100 + 8192));
    // Deleting a playing music silences it at once.
    DELETEMUSICOGG_0_L(1);
    // No voice is left right after the delete.
    EXPECT_EQ(GetSoundMixer()->GetVoiceCount(), 0);
    // The buffer is filled with 1.0 first, so a render that wrote nothing would be caught; the
    // result must be all zeros.
    std::vector<float> mix(2 * 735, 1.0f);
    GetSoundMixer()->Render(mix.data(), 735);
    EXPECT_TRUE(std::all_of(mix.begin(), mix.end(), [](float f) { return f == 0.0f; }));
}

TEST_F(MusicOgg, FailedLoadsInErrorModeTwoLeaveNothingBehind) {
    MakeOgg("short.ogg", 22049);
    QELTest::WriteFile(Scratch("junk.ogg"), "OggS but not really");
    // Four failing loads: one too short, one with junk content, one missing file, and one from a
    // small memblock. Each program runs in error mode 2, where the failure throws.
    const std::string programs[] = {
        "PUSHSTR \"" + Raw("short.ogg") + "\"\nLOADMUSICOGG_L_S\nEND\n",
        "PUSHINT 5\nPUSHSTR \"" + Raw("junk.ogg") + "\"\nLOADMUSICOGG_0_L_S\nEND\n",
        "PUSHINT 5\nPUSHSTR \"" + Raw("none.ogg") + "\"\nLOADMUSICOGG_0_L_S\nEND\n",
        "PUSHINT 4\nPUSHINT 6\nCREATEMEMBLOCK_0_L_L\nPUSHINT 4\nCREATEMUSICFROMOGGMEMBLOCK_L_L\nEND\n",
    };
    for (const std::string& text : programs) {
        SCOPED_TRACE(text);
        ScriptRun run(2);
        ASSERT_TRUE(run.Load(text));
        EXPECT_ANY_THROW(run.Run());
    }
    // After the throws, neither the explicit ID 5 nor the first automatic ID, 100001, holds any
    // music.
    EXPECT_EQ(GETMUSICEXISTSOGG_L_L(5), 0);
    EXPECT_EQ(GETMUSICEXISTSOGG_L_L(100001), 0);
}
