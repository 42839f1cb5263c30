/*
 * Tests the engine's platform commands against real processes and the system. It covers starting
 * and ending child programs, handing addresses and files to the desktop opener, and local date and
 * time under a set time zone. It also covers device facts checked against independent tools,
 * internet state inside network namespaces, the resume and pause flags, orientation flags, and
 * clipboard exchange with xclip. The fixture makes a temporary folder the read folder and prepares
 * the write path, and Run executes a tool in the test's environment and returns its output. Checks
 * on child programs wait by polling the files those programs write.
 */
#include "commands/command_handlers.h"
#include "core/input.h"
#include "core/main_window.h"
#include "core/platform_services.h"
#include "foundation/folders.h"
#include "platform/window.h"
#include "support/captured_reports.h"
#include "support/child_process.h"
#include "support/command_text.h"
#include "support/fake_program.h"
#include "support/net_namespace.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <thread>
#include <unistd.h>

using namespace QEL;
using namespace QELTest;

namespace {

// Waits (bounded) until the file exists and holds a complete line.
std::string WaitForFile(const std::string& path) {
    // Makes up to 2000 tries 5 ms apart, about 10 seconds in all. A file whose last byte is not a
    // newline may still be being written, so it is read again.
    for (int i = 0; i < 2000; ++i) {
        std::string text = ReadFile(path);
        if (!text.empty() && text.back() == '\n') return text;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // On timeout the empty text makes the caller's comparison fail instead of hanging.
    return std::string();
}

class PlatformServices : public testing::Test {
protected:
    // Each test gets a fresh temporary folder as its read folder, and MakeWritePath then prepares
    // the write folder. TearDown resets only the read folder.
    void SetUp() override {
        SetReadFolder(dir_.Path().c_str());
        MakeWritePath();
    }
    void TearDown() override { SetReadFolder(nullptr); }

    // The tool's standard output and error, run in this process's environment (display and time
    // zone included) with its home in the test's folder.
    std::string Run(const std::vector<std::string>& words) {
        // $0 and $@ take the words after the script, so the first word runs as the program with
        // the rest as its arguments. exec makes the exit status the tool's own, and 1>&2 joins
        // standard output with standard error in the captured output.
        std::vector<std::string> shell = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 1>&2"};
        shell.insert(shell.end(), words.begin(), words.end());
        ChildProcess child(shell, Environment(), dir_ / "tool.txt");
        int status = -1;
        EXPECT_TRUE(child.Started() && child.WaitExit(60000, status));
        std::string output = child.Output();
        EXPECT_EQ(status, 0) << output;
        while (!output.empty() && output.back() == '\n') output.pop_back();
        return output;
    }

    std::vector<std::string> Environment() {
        const char* display = std::getenv("DISPLAY");
        // An unset DISPLAY is passed on as an empty value.
        return OwnHomeEnvironment(dir_ / "home", display ? display : "");
    }

    TempDir dir_;
    CapturedReports reports_{1};
};

TEST_F(PlatformServices, RunAppSplitsParametersAndTerminatesOnlyItsOwnChildren) {
    // A descriptor the player holds open without close-on-exec must not reach the child.
    int fds[2];
    // pipe() leaves both ends without close-on-exec. The recorder's check of /proc/$$/fd for the
    // write end therefore shows whether the launch closed inherited descriptors. The recorder then
    // sleeps, so it is still running when checked.
    ASSERT_EQ(pipe(fds), 0);
    const std::string args = dir_ / "args.txt";
    ASSERT_TRUE(WriteFakeProgram(dir_ / "recorder", args,
                                 "if [ -e /proc/$$/fd/" + std::to_string(fds[1]) +
                                     " ]; then echo open; else echo closed; fi > '" + dir_.Path() +
                                     "/fd.txt'\nexec sleep 60\n"));
    // Double quotes group words in the parameter string, giving three arguments: a, "b c" and d.
    const int pid = RUNAPP_L_S_S(("raw:" + dir_.Path() + "/recorder").c_str(), "a \"b c\" d");
    ASSERT_GT(pid, 0);
    EXPECT_EQ(WaitForFile(args), "a\nb c\nd\n");
    EXPECT_EQ(WaitForFile(dir_ / "fd.txt"), "closed\n");
    close(fds[0]);
    close(fds[1]);
    EXPECT_EQ(GETAPPRUNNING_L_L(pid), 1);
    // Terminating also waits for the child; waitpid finding no child afterwards shows it was
    // reaped.
    TERMINATEAPP_0_L(pid);
    EXPECT_EQ(GETAPPRUNNING_L_L(pid), 0);
    // Already reaped: nothing is left for anyone to wait for.
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);

    // IDs of 0 or less never reach the system; a process the player did not start is not ended.
    for (int id : {0, -1}) {
        // As process IDs for POSIX kill, 0 and -1 would address the caller's process group and
        // every process it may signal.
        EXPECT_EQ(GETAPPRUNNING_L_L(id), 0);
        TERMINATEAPP_0_L(id);
    }
    ChildProcess other({"sleep", "60"}, {}, dir_ / "other.txt");
    ASSERT_TRUE(other.Started());
    // A live process the player did not start still counts as running, but TERMINATEAPP leaves it
    // alone.
    EXPECT_EQ(GETAPPRUNNING_L_L(other.Pid()), 1);
    TERMINATEAPP_0_L(other.Pid());
    EXPECT_TRUE(other.Running());

    EXPECT_TRUE(reports_.Warnings().empty());
    // A program that cannot be started returns 0 and gives exactly one warning.
    EXPECT_EQ(RUNAPP_L_S_S("raw:/nonexistent/program", ""), 0);
    EXPECT_EQ(reports_.Warnings(), std::vector<std::string>{"Failed to create process"});
}

TEST_F(PlatformServices, BrowserAndFilesGoToTheDesktopOpenerAsOneArgument) {
    const std::string bin = dir_ / "bin";
    std::filesystem::create_directories(bin);
    const std::string args = dir_ / "opened.txt";
    // The fake opener records its arguments one per line. Putting its folder first in PATH makes
    // it the xdg-open that is found, and ScopedEnv restores PATH afterwards.
    ASSERT_TRUE(WriteFakeProgram(bin + "/xdg-open", args, ""));
    ScopedEnv path("PATH", (bin + ":/usr/bin:/bin").c_str());
    struct Case {
        const char* given;
        std::string opened;
    };
    for (const Case& c : {Case{"example.org", "http://example.org\n"},
                          Case{"mailto:me@example.org", "mailto:me@example.org\n"},
                          Case{"a b; rm -rf x", "http://a b; rm -rf x\n"}}) {
        // Removing the record first makes WaitForFile wait for this open instead of reading the
        // previous one.
        std::remove(args.c_str());
        OPENBROWSER_0_S(c.given);
        EXPECT_EQ(WaitForFile(args), c.opened) << c.given;
    }

    ASSERT_TRUE(WriteFile(GetWriteFolder() + "view.txt", "text"));
    std::remove(args.c_str());
    // A path starting with "/" is looked up in the write folder and handed over as the full path
    // there.
    VIEWFILE_0_S("/view.txt");
    EXPECT_EQ(WaitForFile(args), GetWriteFolder() + "view.txt\n");
    EXPECT_TRUE(reports_.TakeErrors().empty());

    VIEWFILE_0_S("/missing.txt");
    EXPECT_EQ(reports_.TakeErrors(), std::vector<std::string>{"Could not find specified file"});
    // An executable file is not handed over; the empty address opens nothing. Both are seen by
    // the next open finding the record file absent.
    ASSERT_TRUE(WriteFile(GetWriteFolder() + "run.sh", "#!/bin/sh\n"));
    chmod((GetWriteFolder() + "run.sh").c_str(), 0755);
    std::remove(args.c_str());
    VIEWFILE_0_S("/run.sh");
    OPENBROWSER_0_S("");
    OPENBROWSER_0_S("last");
    EXPECT_EQ(WaitForFile(args), "http://last\n");
}

TEST_F(PlatformServices, LocalDateAndTimeFollowTheTimeZone) {
    // TZ is a POSIX zone string whose offset is not a whole hour, so a result in UTC or with the
    // minutes dropped would differ from date's. %w numbers days from 0 for Sunday, which
    // GETDAYOFWEEK must match.
    ScopedEnv zone("TZ", "QQQ-5:45");
    // Read between two runs of date, so that a change of second or day shows as one of the two.
    std::string before = Run({"date", "+%Y-%m-%d %H:%M:%S %w"});
    std::string ours = TakeCommandText(GETCURRENTDATE_S_0()) + " " + TakeCommandText(GETCURRENTTIME_S_0()) +
                       " " + std::to_string(GETDAYOFWEEK_L_0());
    std::string after = Run({"date", "+%Y-%m-%d %H:%M:%S %w"});
    EXPECT_TRUE(ours == before || ours == after) << ours << " / " << before << " / " << after;
}

TEST_F(PlatformServices, DeviceFacts) {
    EXPECT_EQ(TakeCommandText(GETDEVICEBASENAME_S_0()), "linux");
    EXPECT_EQ(TakeCommandText(GETDEVICENAME_S_0()), "");
    EXPECT_EQ(TakeCommandText(GETCL_S_0()), "");
    EXPECT_EQ(TakeCommandText(GETAPPNAME_S_0()), GetAppName());
    EXPECT_EQ(
        TakeCommandText(GETDEVICETYPE_S_0()),
        Run({"/usr/bin/python3", "-c",
             "import platform; print(platform.freedesktop_os_release().get('VERSION_ID', 'unknown'))"}));
    // The expected ID takes the first 8 hex digits of /etc/machine-id as a number. It packs that
    // number as 4 little-endian bytes, hashes them with SHA-1 and prints the hash in upper-case
    // hex.
    EXPECT_EQ(TakeCommandText(GETDEVICEID_S_0()),
              Run({"/usr/bin/python3", "-c",
                   "import hashlib, struct\n"
                   "serial = int(open('/etc/machine-id').read()[:8], 16)\n"
                   "print(hashlib.sha1(struct.pack('<I', serial)).hexdigest().upper())"}));
    // With LC_ALL and LC_MESSAGES unset, LANG alone decides. The part before the underscore
    // becomes the language, while C, POSIX and C.UTF-8 give an empty one.
    ScopedEnv all("LC_ALL", nullptr);
    ScopedEnv messages("LC_MESSAGES", nullptr);
    for (auto [locale, language] :
         {std::pair{"en_GB.UTF-8", "en"}, {"de_DE", "de"}, {"C", ""}, {"POSIX", ""}, {"C.UTF-8", ""}}) {
        ScopedEnv lang("LANG", locale);
        EXPECT_EQ(TakeCommandText(GETDEVICELANGUAGE_S_0()), language) << locale;
    }
    const std::string documents = TakeCommandText(GETDOCUMENTSPATH_S_0());
    EXPECT_EQ(documents, TestHome() + "/Documents");
}

TEST_F(PlatformServices, InternetStateNeedsAnInterfaceWithAnAddress) {
    // The first pair has no link between its namespaces. If namespaces cannot be made at all the
    // test is skipped, but once they can, the linked pair must also succeed.
    NetTest::NamespacePair bare(false);
    if (!bare.Ok()) GTEST_SKIP() << bare.Reason();
    int state = -1;
    ASSERT_TRUE(bare.RunIn(0, [&] { state = GETINTERNETSTATE_L_0(); }));
    EXPECT_EQ(state, 0);
    NetTest::NamespacePair linked;
    ASSERT_TRUE(linked.Ok()) << linked.Reason();
    ASSERT_TRUE(linked.RunIn(0, [&] { state = GETINTERNETSTATE_L_0(); }));
    EXPECT_EQ(state, 1);
}

TEST(PlatformActivation, TheFirstActivationIsNoResume) {
    // The first OnAppResumed is not counted as a resume. GETRESUMED and GETPAUSED report 1 once
    // and then 0, while the frame flag stays set until ClearFrameResumedFlag.
    EXPECT_EQ(GETRESUMED_L_0(), 0);
    OnAppResumed();
    EXPECT_EQ(GETRESUMED_L_0(), 0);
    EXPECT_FALSE(GetFrameResumed());
    OnAppResumed();
    EXPECT_TRUE(GetFrameResumed());
    EXPECT_EQ(GETRESUMED_L_0(), 1);
    EXPECT_EQ(GETRESUMED_L_0(), 0);
    EXPECT_TRUE(GetFrameResumed()) << "only the frame clears it";
    ClearFrameResumedFlag();
    EXPECT_FALSE(GetFrameResumed());

    OnAppPaused();
    EXPECT_EQ(GETPAUSED_L_0(), 1);
    EXPECT_EQ(GETPAUSED_L_0(), 0);
}

TEST(PlatformOrientation, TheCurrentOrientationMovesToTheFirstAllowedOne) {
    struct Case {
        int start;
        int allowed[4];
        int expected;
        uint32_t flags;
    };
    // Each case gives the start orientation, the four allowed values, the expected orientation and
    // the low four flag bits, one bit per orientation from bit 0. An allowed orientation stays, as
    // 2 with {1,1,0,0}. A disallowed one moves to the first allowed, as 4 with {0,1,1,0} goes to
    // 2. With none allowed, 1 stays and the flags are 0; 7 stays 7.
    const Case cases[] = {
        {1, {0, 0, 1, 0}, 3, 4},  {1, {0, 0, 0, 0}, 1, 0}, {2, {1, 1, 0, 0}, 2, 3},
        {4, {0, 1, 0, 1}, 4, 10}, {4, {0, 1, 1, 0}, 2, 6}, {7, {1, 0, 0, 0}, 7, 1},
    };
    for (const Case& c : cases) {
        SetScreenOrientation(c.start);
        // The third value is multiplied by 5, so a value of 5 must count as allowed just as 1
        // does.
        SETORIENTATIONALLOWED_0_L_L_L_L(c.allowed[0], c.allowed[1], c.allowed[2] * 5, c.allowed[3]);
        EXPECT_EQ(GetScreenOrientation(), c.expected) << c.start;
        EXPECT_EQ(GetWindowFlags() & 15u, c.flags) << c.start;
        EXPECT_TRUE(GetOrientationSet());
    }
    // The reset allows all four orientations, sets orientation 7 and clears the set flag.
    // Orientation 1 is set afterwards for whatever runs next in this process.
    ResetPlatformServiceState();
    EXPECT_EQ(GetWindowFlags() & 15u, 15u);
    EXPECT_EQ(GetScreenOrientation(), 7);
    EXPECT_FALSE(GetOrientationSet());
    SetScreenOrientation(1);
}

TEST_F(PlatformServices, ClipboardTextBothWaysWithOtherPrograms) {
    if (!OpenWindowSystem()) GTEST_SKIP() << "no display";
    Run({"sh", "-c", "printf 'from xclip \\303\\251' | xclip -i -selection clipboard"});
    // xclip takes the selection from its background process, a moment after its command returns.
    std::string text;
    // Polls up to 2000 times, sleeping only after an empty read, until the player reads xclip's
    // text.
    for (int i = 0; i < 2000 && text != "from xclip \xC3\xA9"; ++i) {
        text = TakeCommandText(GETCLIPBOARDTEXT_S_0());
        if (text.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(text, "from xclip \xC3\xA9");

    SETCLIPBOARDTEXT_0_S("from the player \xE2\x82\xAC");
    // The player answers the other program's request from its event pump.
    ChildProcess reader({"sh", "-c", "xclip -o -selection clipboard 1>&2"}, Environment(), dir_ / "clip.txt");
    ASSERT_TRUE(reader.Started());
    int status = -1;
    // The player answers xclip only while SDL events are pumped, so each round pumps them and then
    // waits up to 5 ms for the reader to exit.
    for (int i = 0; i < 2000 && !reader.WaitExit(5, status); ++i) SDL_PumpEvents();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(reader.Output(), "from the player \xE2\x82\xAC");
}

} // namespace
