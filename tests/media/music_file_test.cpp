// The file music player: files made by ffmpeg and oggenc, decoded through FFmpeg into the voice
// mixer and rendered offline; end events pass through the real event queue.
#include "../interpreter/run_program_support.h"
#include "commands/command_handlers.h"
#include "core/main_window.h"
#include "core/window_hooks.h"
#include "media/music_file_player.h"
#include "music_test_support.h"
#include "platform/events.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>

using namespace QEL;
using QELTest::ScriptRun;

namespace {

class MusicFiles : public QELTest::MusicTest {
protected:
    void SetUp() override {
        MusicTest::SetUp();
        // An assert inside SetUp stops the test body from running, so no test starts without a
        // queue for the player's events.
        ASSERT_TRUE(OpenEventQueue());
        // The player needs a main window only to exist; its events come through the queue.
        SetMainWindowHandle(reinterpret_cast<NativeWindow*>(&windowStandIn_));
        SETMUSICSYSTEMVOLUME_0_L(100); // the table's volume outlives a test
    }
    void TearDown() override {
        ResetMusicFiles();
        ShutdownMusicPlayer();
        ClearMainWindowHandle();
        WindowEvent event;
        while (PollWindowEvent(event)) {}
        MusicTest::TearDown();
    }

    // The extra words sit between the lavfi input and the output path, so ffmpeg reads them as
    // output options, such as "-ac 2" or "-c:a libvorbis". For example, Fixture("a.wav",
    // "sine=frequency=300:duration=0.2") runs ffmpeg -nostdin -v error -y -f lavfi -i sine=...
    // followed by the scratch path of a.wav. Because of -y, making the same name again overwrites
    // the old file.
    std::string Fixture(const std::string& name, const std::string& source,
                        const std::vector<std::string>& extra = {}) {
        std::vector<std::string> words = {"ffmpeg", "-nostdin", "-v", "error", "-y",
                                          "-f",     "lavfi",    "-i", source};
        words.insert(words.end(), extra.begin(), extra.end());
        words.push_back(Scratch(name));
        Tool(words);
        return Scratch(name);
    }
    // The reference is always interleaved signed 16-bit stereo at 44100 Hz, whatever the file
    // holds, so two samples make one frame. A 1.2 s mono 22050 Hz file comes back as about 1.2 ×
    // 44100 × 2 = 105840 samples, and an offset of F frames is index 2·F.
    std::vector<std::int16_t> FfmpegPcm(const std::string& path) {
        Tool({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", path, "-f", "s16le", "-ac", "2", "-ar",
              "44100", path + ".pcm"});
        return Samples(QELTest::ReadFile(path + ".pcm"));
    }

    // Every queued event is taken off the queue, but only the music player's app events are handed
    // on. This is the only path by which an end event advances a range or stops playback during
    // rendering.
    static void PumpEvents() {
        WindowEvent event;
        while (PollWindowEvent(event)) {
            if (event.type == WindowEventType::App && event.appKind == kAppMessageMusicPlayer)
                HandleMusicPlayerEvents(event.appParam);
        }
    }
    // Renders 735-frame steps until done returns true or maxFrames; before each step it waits
    // (bounded) until the decode thread is ahead or has posted its end event, and handles the
    // events waiting in the queue.
    template <typename Done>
    std::vector<std::int16_t> RenderFiles(int maxFrames, Done done) {
        std::vector<std::int16_t> out;
        // 735 frames is 1/60 s at 44100 Hz, and the buffer holds two floats per frame for stereo.
        // A limit of 44100 × 4 frames allows at most 240 steps.
        std::vector<float> mix(2 * 735);
        for (int frames = 0; frames < maxFrames; frames += 735) {
            // The 20 s deadline bounds each wait, so a stalled decode thread slows the test but
            // cannot hang it; after the deadline the step renders anyway.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!MusicPlayerAhead() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            PumpEvents();
            // done is checked after the events are handled and before the render, so the step in
            // which the end is seen is not rendered or appended.
            if (done()) break;
            GetSoundMixer()->Render(mix.data(), 735);
            AppendMix(out, mix);
        }
        return out;
    }

    char windowStandIn_ = 0;
};

// This is the time that TestClock reports once SetMusicClock installs it. Tests move the player's
// time only by storing into this value.
std::atomic<double> g_clock{0.0};
double TestClock() {
    return g_clock.load();
}

// Gives the root mean square of the sample-by-sample difference over the first n samples. n must
// be at most the size of both vectors and above zero, because n = 0 gives 0/0. A constant
// difference of 3 on every sample gives 3.
double Rms(const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b, size_t n) {
    double sum = 0;
    for (size_t i = 0; i < n; ++i) sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    return std::sqrt(sum / static_cast<double>(n));
}

} // namespace

// Lossless formats (wav, flac, including a six-channel file folded to stereo) must match ffmpeg's
// own decode sample for sample. mp3 and Vorbis only need to come within an RMS of 40 in 16-bit
// units.
TEST_F(MusicFiles, DecodedPcmMatchesFfmpeg) {
    const struct {
        std::string name;
        std::string source;
        std::vector<std::string> extra;
        double rmsBound; // 0: exact
    } cases[] = {
        {"mono22k.wav", "sine=frequency=440:duration=1.2:sample_rate=22050", {}, 0},
        {"stereo48k.flac", "sine=frequency=300:duration=1.1:sample_rate=48000", {"-ac", "2"}, 0},
        {"surround.wav", "sine=frequency=500:duration=0.8:sample_rate=44100", {"-ac", "6"}, 0},
        {"tone.mp3", "sine=frequency=660:duration=1.3:sample_rate=44100", {"-ac", "2"}, 40},
        {"tone.ogg",
         "sine=frequency=550:duration=1.0:sample_rate=44100",
         {"-ac", "2", "-c:a", "libvorbis"},
         40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Fixture(c.name, c.source, c.extra);
        const std::vector<std::int16_t> reference = FfmpegPcm(path);
        // The shortest case, 0.8 s, gives 0.8 × 44100 × 2 = 70560 samples, so this guards only
        // against an empty or truncated reference.
        ASSERT_GT(reference.size(), 40000u);
        LOADMUSIC_0_L_S(1, Raw(c.name).c_str());
        PLAYMUSIC_0_L(1);
        ASSERT_EQ(GETMUSICPLAYING_L_0(), 1) << CapturedErrors();
        const std::vector<std::int16_t> out =
            RenderFiles(44100 * 4, [] { return GETMUSICPLAYING_L_0() == 0; });
        EXPECT_EQ(GETMUSICPLAYING_L_0(), 0);
        // Samples past the reference's length are not compared. The three-iterator std::equal
        // below reads reference.size() samples of out, so this assert has to come first.
        ASSERT_GE(out.size(), reference.size());
        if (c.rmsBound == 0) {
            EXPECT_TRUE(std::equal(reference.begin(), reference.end(), out.begin()));
        } else {
            EXPECT_LT(Rms(reference, out, reference.size()), c.rmsBound);
        }
        // This frees ID 1 so the next case can load into it again.
        DELETEMUSIC_0_L(1);
    }
}

TEST_F(MusicFiles, RangesPlayInOrderAndLoop) {
    Fixture("a.wav", "sine=frequency=300:duration=0.2");
    Fixture("b.wav", "sine=frequency=400:duration=0.2");
    Fixture("c.wav", "sine=frequency=500:duration=0.2");
    LOADMUSIC_0_L_S(2, Raw("a.wav").c_str());
    LOADMUSIC_0_L_S(3, Raw("b.wav").c_str());
    LOADMUSIC_0_L_S(5, Raw("c.wav").c_str());
    for (int loop : {1, 0}) {
        SCOPED_TRACE(loop);
        // Only IDs 2, 3 and 5 are loaded, so the range 2..5 skips 4. With loop 1 it wraps back to
        // 2; with loop 0 the playing ID drops to 0 after 5.
        PLAYMUSIC_0_L_L_L_L(2, loop, 2, 5);
        // order records each distinct change of the playing ID. Four entries are enough to see the
        // wrap back to 2.
        std::vector<int> order = {GETMUSICPLAYING_L_0()};
        RenderFiles(44100 * 3, [&] {
            if (GETMUSICPLAYING_L_0() != order.back()) order.push_back(GETMUSICPLAYING_L_0());
            return order.size() >= 4 || GETMUSICPLAYING_L_0() == 0;
        });
        EXPECT_EQ(order, loop ? std::vector<int>({2, 3, 5, 2}) : std::vector<int>({2, 3, 5, 0}));
    }
    // Stopping here keeps the looping range from the last pass out of the next section.
    STOPMUSIC_0_0();

    // The range is clamped to 1..49, and a last below the first gives the first alone.
    LOADMUSIC_0_L_S(1, Raw("a.wav").c_str());
    LOADMUSIC_0_L_S(49, Raw("b.wav").c_str());
    LOADMUSIC_0_L_S(10, Raw("c.wav").c_str());
    LOADMUSIC_0_L_S(11, Raw("a.wav").c_str());
    // IDs 1, 2, 3, 5, 10, 11 and 49 are loaded at this point. From 0 to 100 is clamped to 1..49:
    // starting at 49 plays 49 alone, and starting at 1 plays every loaded ID in ascending order.
    // From 10 to 5 has its last below its first, so only 10 plays.
    const struct {
        int id, from, to;
        std::vector<int> order;
    } ranges[] = {{49, 0, 100, {49, 0}}, {1, 0, 100, {1, 2, 3, 5, 10, 11, 49, 0}}, {10, 10, 5, {10, 0}}};
    for (const auto& r : ranges) {
        SCOPED_TRACE(r.id);
        PLAYMUSIC_0_L_L_L_L(r.id, 0, r.from, r.to);
        std::vector<int> order = {GETMUSICPLAYING_L_0()};
        RenderFiles(44100 * 5, [&] {
            if (GETMUSICPLAYING_L_0() != order.back()) order.push_back(GETMUSICPLAYING_L_0());
            return GETMUSICPLAYING_L_0() == 0;
        });
        EXPECT_EQ(order, r.order);
    }

    // One file looping starts again without being opened again.
    PLAYMUSIC_0_L_L(3, 1);
    // 44100 frames (60 steps) of a 0.2 s file means about five restarts, and none of them may add
    // to the open count.
    const int opened = GetMusicPlayerOpenCount();
    RenderFiles(44100, [] { return false; });
    EXPECT_EQ(GETMUSICPLAYING_L_0(), 3);
    EXPECT_EQ(GetMusicPlayerOpenCount(), opened);
    // Nor does another ID with the same path: it restarts the file.
    PLAYMUSIC_0_L(1);
    // Four steps (2940 frames, 1/15 s) move ID 1's position away from 0, so the switch to 11 shows
    // a real reset to 0.
    RenderFiles(2940, [] { return false; });
    const int reopened = GetMusicPlayerOpenCount();
    // ID 11 was loaded with the same path as ID 1 (a.wav), so the player restarts the file it
    // already holds.
    PLAYMUSIC_0_L(11);
    EXPECT_EQ(GETMUSICPLAYING_L_0(), 11);
    EXPECT_EQ(GETMUSICPOSITION_F_0(), 0.0f);
    EXPECT_EQ(GetMusicPlayerOpenCount(), reopened);
    EXPECT_TRUE(Errors().empty()) << CapturedErrors();
}

TEST_F(MusicFiles, SeeksVolumesAndDurations) {
    Fixture("long.wav", "sine=frequency=300:duration=4");
    Fixture("other.wav", "sine=frequency=300:duration=1");
    LOADMUSIC_0_L_S(1, Raw("long.wav").c_str());
    LOADMUSIC_0_L_S(2, Raw("other.wav").c_str());
    EXPECT_EQ(GETMUSICDURATION_F_L(2), 1.0f); // nothing plays: opened for its length
    EXPECT_EQ(GETMUSICPLAYING_L_0(), 0);
    PLAYMUSIC_0_L(1);
    // The last argument picks the seek mode. With 0 the seek goes to 2.5 s; with 1 it moves by −1
    // s from there, giving 1.5.
    SEEKMUSIC_0_F_L(2.5f, 0);
    EXPECT_FLOAT_EQ(GETMUSICPOSITION_F_0(), 2.5f);
    SEEKMUSIC_0_F_L(-1.0f, 1);
    EXPECT_FLOAT_EQ(GETMUSICPOSITION_F_0(), 1.5f);
    // The seek lands on the exact sample.
    const std::vector<std::int16_t> reference = FfmpegPcm(Scratch("long.wav"));
    const std::vector<std::int16_t> heard = RenderFiles(4410, [] { return false; });
    ASSERT_EQ(heard.size(), 2u * 4410);
    // 66150 frames is 1.5 s at 44100 Hz; it is doubled for stereo. 4410 frames is exactly six
    // 735-frame steps, which is why heard has exactly 2 × 4410 samples.
    EXPECT_TRUE(std::equal(heard.begin(), heard.end(), reference.begin() + 2 * 66150));
    // 1.5 s plus the 0.1 s just rendered gives 1.6 s.
    EXPECT_FLOAT_EQ(GETMUSICPOSITION_F_0(), 1.6f);
    EXPECT_EQ(GETMUSICDURATION_F_L(1), 4.0f);
    // ID 2's length is refused while ID 1 plays: the call returns 0 and posts an error, unlike the
    // call made before anything played.
    EXPECT_EQ(GETMUSICDURATION_F_L(2), 0.0f);
    EXPECT_EQ(Errors().back(), "Cannot get music file duration whilst another file is playing");

    const struct {
        int system, file, millibels;
    } volumes[] = {{150, 100, 0}, {-5, 100, -10000}, {100, 50, -602}, {50, 100, -602}};
    for (const auto& v : volumes) {
        SETMUSICFILEVOLUME_0_L_L(1, v.file);
        SETMUSICSYSTEMVOLUME_0_L(v.system);
        EXPECT_EQ(GetMusicPlayerVolume(), v.millibels) << v.system << " " << v.file;
    }

    // Past the end: clamped to the length, and the file ends as usual.
    SEEKMUSIC_0_F_L(60.0f, 0);
    // A seek to 60 s on a 4 s file lands at 4.0, and the end event still follows from rendering.
    EXPECT_FLOAT_EQ(GETMUSICPOSITION_F_0(), 4.0f);
    RenderFiles(44100, [] { return GETMUSICPLAYING_L_0() == 0; });
    EXPECT_EQ(GETMUSICPLAYING_L_0(), 0);
}

// Without the sound output a file plays on the clock: its position moves, a pause holds it, and
// it ends once the clock has run through it, so the range moves on and a script sees the end.
TEST_F(MusicFiles, WithoutOutputFilesPlayOnTheClock) {
    // With output failing, no mixer exists, so RenderFiles cannot be used; time comes only from
    // g_clock.
    StartSoundSystem(AudioOutputMode::Fail);
    ASSERT_EQ(GetSoundMixer(), nullptr);
    // The clock starts at 100 rather than 0, so positions below are measured from when play began,
    // not read from the raw clock.
    g_clock.store(100.0);
    SetMusicClock(&TestClock);
    Fixture("a.wav", "sine=frequency=300:duration=1");
    Fixture("b.wav", "sine=frequency=400:duration=0.5");
    LOADMUSIC_0_L_S(1, Raw("a.wav").c_str());
    LOADMUSIC_0_L_S(2, Raw("b.wav").c_str());
    PLAYMUSIC_0_L_L_L_L(1, 0, 1, 2);
    ASSERT_EQ(GETMUSICPLAYING_L_0(), 1) << CapturedErrors();
    g_clock.store(100.25);
    // 100.25 − 100.0 = 0.25 s.
    EXPECT_FLOAT_EQ(GETMUSICPOSITION_F_0(), 0.25f);
    PAUSEMUSIC_0_0();
    g_clock.store(150.0);
    // The 49.75 s that pass while paused add nothing.
    EXPECT_FLOAT_EQ(GETMUSICPOSITION_F_0(), 0.25f);
    RESUMEMUSIC_0_0();
    g_clock.store(150.5);
    // 0.25 s before the pause plus 150.5 − 150.0 after the resume gives 0.75 s.
    EXPECT_FLOAT_EQ(GETMUSICPOSITION_F_0(), 0.75f);
    // Storing the clock does not itself end a file; the end arrives as a queued event. So this
    // pumps the queue until the playing ID matches, giving up after 20 s of wall time.
    auto playingBecomes = [](int id) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (PumpEvents(); GETMUSICPLAYING_L_0() != id; PumpEvents()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    };
    // The position reaches 0.25 + 0.8 = 1.05 s, which passes a.wav's 1 s, so the range moves on to
    // ID 2.
    g_clock.store(150.8);
    EXPECT_TRUE(playingBecomes(2));
    // b.wav starts at the same clock reading, 150.8, so its position starts at 0.
    EXPECT_FLOAT_EQ(GETMUSICPOSITION_F_0(), 0.0f);
    // 151.4 − 150.8 = 0.6 s passes b.wav's 0.5 s. The range 1..2 does not loop, so playback ends
    // at 0.
    g_clock.store(151.4);
    EXPECT_TRUE(playingBecomes(0));
    EXPECT_TRUE(Errors().empty()) << CapturedErrors();
}

TEST_F(MusicFiles, IdsAndMessagesThroughOpcodes) {
    Fixture("x.wav", "sine=frequency=300:duration=0.5");
    QELTest::WriteFile(Scratch("text.wav"), "not music at all");
    // This fills IDs 1..48 but leaves 4 free. Together with 49, that leaves exactly two free IDs
    // for the automatic loads in the script.
    for (int id = 1; id <= 48; ++id) {
        if (id != 4) LOADMUSIC_0_L_S(id, Raw("x.wav").c_str());
    }
    Errors().clear();
    ScriptRun run;
    // LOADMUSIC_L_S takes the lowest free ID (4, then 49) and returns 0 once none is left. A
    // missing file still takes ID 4 and exists. The failure comes at play time, as it does for the
    // text file loaded into ID 9. The errors are expected in the same order as the script's
    // commands.
    ASSERT_TRUE(run.Load(R"(
.int free
.int last
.int full
.int missing
.int exists
PUSHSTR ")" + Raw("x.wav") +
                         R"("
LOADMUSIC_L_S
STOREGINT free
PUSHSTR ")" + Raw("x.wav") +
                         R"("
LOADMUSIC_L_S
STOREGINT last
PUSHSTR "x.ogg"
LOADMUSIC_L_S
STOREGINT full
PUSHINT 4
DELETEMUSIC_0_L
PUSHSTR "x"
LOADMUSIC_L_S
STOREGINT missing
LOADGINT missing
GETMUSICEXISTS_L_L
STOREGINT exists
LOADGINT missing
PLAYMUSIC_0_L
PUSHINT 0
DELETEMUSIC_0_L
PUSHINT 50
PUSHSTR "y"
LOADMUSIC_0_L_S
PUSHINT 9
DELETEMUSIC_0_L
PUSHINT 9
PUSHSTR ")" + Raw("text.wav") +
                         R"("
LOADMUSIC_0_L_S
PUSHINT 10
PUSHSTR "z"
LOADMUSIC_0_L_S
PUSHINT 9
PLAYMUSIC_0_L
PUSHFLOAT 1.0
PUSHINT 0
SEEKMUSIC_0_F_L
END
)"));
    ASSERT_EQ(run.RunToEnd(), 3) << run.LastError();
    EXPECT_EQ(run.Int("free"), 4);
    EXPECT_EQ(run.Int("last"), 49);
    EXPECT_EQ(run.Int("full"), 0);
    EXPECT_EQ(run.Int("missing"), 4);
    EXPECT_EQ(run.Int("exists"), 1);
    EXPECT_EQ(run.Errors(), (std::vector<std::string>{
                                "Could not add msuic file x.ogg - No free ID found",
                                "Failed to load music file \"x\" - file not found",
                                "Failed to load music source filter",
                                "Could not remove music file 0 - ID must be between 1 and 49",
                                "Could not add music file y - ID must be between 1 and 49",
                                "Could not add music file z - ID 10 already taken",
                                "Failed to load music source filter",
                                "Cannot seek as no music is playing",
                            }));

    // Without a main window only the loads work.
    ClearMainWindowHandle();
    Errors().clear();
    // Loads were done before the handle was cleared, and PLAYMUSIC is refused only for lack of a
    // window.
    PLAYMUSIC_0_L(1);
    EXPECT_EQ(Errors(),
              std::vector<std::string>{
                  "Music commands are not supported without a window, try the OGG music commands instead"});
}

TEST_F(MusicFiles, FlacSeeksToTheExactSample) {
    // Seeded noise gives the same file on every run. Because every sample differs from its
    // neighbours, a seek one frame off fails the comparison.
    Fixture("long.flac", "anoisesrc=duration=3:sample_rate=44100:amplitude=0.3:seed=7", {"-ac", "2"});
    const std::vector<std::int16_t> reference = FfmpegPcm(Scratch("long.flac"));
    LOADMUSIC_0_L_S(1, Raw("long.flac").c_str());
    for (const float seconds : {1.2345f, 0.01f, 2.0f}) {
        SCOPED_TRACE(seconds);
        // PLAYMUSIC comes before each seek because a seek with nothing playing is refused.
        PLAYMUSIC_0_L(1);
        SEEKMUSIC_0_F_L(seconds, 0);
        // The frame is worked out as the seconds in whole 100 ns units, times 44100 and divided by
        // 10⁷, with truncation at each step. 0.01f is just under 0.01, giving 99999 units and then
        // frame 440, not 441. 1.2345f gives 12345000 units and frame 54441. The 64-bit product is
        // needed because 12345000 × 44100 overflows 32 bits.
        const auto frame = static_cast<size_t>(static_cast<std::int64_t>(static_cast<double>(seconds) * 1e7) *
                                               44100 / 10000000);
        const std::vector<std::int16_t> heard = RenderFiles(2940, [] { return false; });
        ASSERT_EQ(heard.size(), 2u * 2940);
        // frame is doubled for the interleaved stereo reference.
        EXPECT_TRUE(std::equal(heard.begin(), heard.end(), reference.begin() + static_cast<long>(2 * frame)));
    }
}
