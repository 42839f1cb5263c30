// Input in the real loop: the engine runs in a window on the X display, events come from the X
// server (xdotool) or from SDL's own queue (fingers, virtual joysticks), the window procedure hands
// them to the input family, and an assembled program reads the input commands once per frame and
// ends the frame with SYNC. Each test waits, bounded, for the events it caused before it runs the
// next frame, and holds the display's input lock while it moves the focus or the pointer.
#include "run_program_support.h"

#include "commands/command_handlers.h"
#include "core/engine_timer.h"
#include "core/input.h"
#include "core/main_window.h"
#include "engine/engine_startup.h"
#include "foundation/folders.h"
#include "platform/events.h"
#include "platform/input_devices.h"
#include "platform/window.h"
#include "support/display_lock.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// A global the program fills each frame: the code leaves one value of the kind on the stack.
struct Probe {
    const char* name;
    std::string code;
    char kind = 'L'; // 'L' or 'F'
};

// Runs setup once, then each frame stores every probe and ends the frame with SYNC.
std::string ProbeProgram(const std::vector<Probe>& probes, const std::string& setup = {}) {
    std::string text;
    for (const Probe& p : probes) text += (p.kind == 'F' ? ".float " : ".int ") + std::string(p.name) + "\n";
    text += setup + "\nloop:\n";
    for (const Probe& p : probes) {
        text += p.code + "\n" + (p.kind == 'F' ? "STOREGFLOAT " : "STOREGINT ") + p.name + "\n";
    }
    return text + "YIELDSYNC\nJMP loop\n";
}

class InputPrograms : public testing::Test {
protected:
    void SetUp() override {
        if (!QEL::OpenWindowSystem()) GTEST_SKIP() << "no display";
        if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xdotool";
        ASSERT_TRUE(lock_.Acquire());
        QEL::InitFilePaths();
        ASSERT_TRUE(QEL::OpenEventQueue());
    }

    void TearDown() override {
        // Keys and buttons stay held in the X server past the process: a test that stopped
        // half-way must not leave them to the next (a held Shift changes every later key).
        if (!windowId_.empty()) Xdo("keyup Shift_L Shift_R KP_5 5 mouseup 1 mouseup 8 mouseup 9");
        if (started_) QEL::EngineCleanUp();
        // Input state lives for the process; the next test starts from none.
        QEL::ResetInputState();
        QEL::SetTouchDeviceCountForTest(-1);
        QEL::ClearMainWindowHandle();
        QEL::DestroyMainWindow();
        QEL::WindowEvent e;
        while (QEL::PollWindowEvent(e)) {}
        QEL::SetErrorMode(1);
    }

    // Starts the engine in a 320 x 240 window with the keyboard focus and loads the program.
    void Start(const std::string& program) {
        window_ = QEL::CreateMainWindow(320, 240, "QEL input", 40, 40, false);
        ASSERT_NE(window_, nullptr);
        QEL::StartEngine(window_, 2, 0);
        started_ = true;
        ASSERT_TRUE(run_.Load(program));
        windowId_ = FindWindowId("QEL input");
        ASSERT_FALSE(windowId_.empty());
        ASSERT_EQ(Xdo("windowraise %1 windowfocus --sync %1"), 0);
        ASSERT_TRUE(Pump([&] { return QEL::HasKeyboardFocus(window_); }));
        Frame();
    }

    // One frame of the program (it ends the frame with SYNC).
    void Frame() { ASSERT_EQ(run_.Run(), 0) << run_.LastError(); }

    // Hands waiting events to the window procedure until the condition holds (at most 20
    // seconds: a loaded machine can be slow to deliver them).
    bool Pump(const std::function<bool()>& done) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            QEL::WindowEvent e;
            while (QEL::PollWindowEvent(e)) {
                events_.push_back(e);
                QEL::MainWindowProc(e);
            }
            if (done()) return true;
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    // Pumps until count events of the type (and, for keys and buttons, that key or button) have
    // arrived since the last call.
    bool PumpFor(QEL::WindowEventType type, int keyOrButton = 0, size_t count = 1) {
        bool ok = Pump([&] {
            size_t n = 0;
            for (const QEL::WindowEvent& e : events_) {
                if (e.type != type) continue;
                if (keyOrButton && e.key != keyOrButton && e.button != keyOrButton) continue;
                ++n;
            }
            return n >= count;
        });
        events_.clear();
        return ok;
    }

    // xdotool actions; %1 is the test's window.
    int Xdo(std::string actions) {
        for (size_t at; (at = actions.find("%1")) != std::string::npos;) actions.replace(at, 2, windowId_);
        return std::system(("LC_ALL=C.UTF-8 xdotool " + actions + " >/dev/null 2>&1").c_str());
    }

    static std::string Output(const std::string& command) {
        std::string out;
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char buffer[256];
            while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
            pclose(pipe);
        }
        return out;
    }

    // The X id of this process's window with that name (a search can fail while another test
    // destroys a window, so it is tried again).
    static std::string FindWindowId(const std::string& name) {
        std::string command =
            "xdotool search --pid " + std::to_string(getpid()) + " --name '^" + name + "$' 2>/dev/null";
        for (int attempt = 0; attempt < 20; ++attempt) {
            std::string out = Output(command);
            size_t end = out.find('\n');
            if (end != std::string::npos && end > 0) return out.substr(0, end);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return std::string();
    }

    // Pushes a finger event through SDL's queue at client pixel (x, y) of the main window.
    void Finger(Uint32 type, SDL_FingerID id, float x, float y) {
        SDL_Event e{};
        e.type = type;
        e.tfinger.touchId = 1;
        e.tfinger.fingerId = id;
        e.tfinger.x = x / 320.0f;
        e.tfinger.y = y / 240.0f;
        e.tfinger.windowID = QEL::GetNativeWindowId(window_);
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    }

    QELTest::DisplayInputLock lock_;
    QELTest::ScriptRun run_;
    QEL::NativeWindow* window_ = nullptr;
    std::string windowId_;
    std::vector<QEL::WindowEvent> events_;
    bool started_ = false;
};

TEST_F(InputPrograms, KeysPressedAndReleasedBetweenFramesAndTheSidesOfShift) {
    Start(ProbeProgram({
        {"aPressed", "PUSHINT 65\nGETRAWKEYPRESSED_L_L"},
        {"aReleased", "PUSHINT 65\nGETRAWKEYRELEASED_L_L"},
        {"aState", "PUSHINT 65\nGETRAWKEYSTATE_L_L"},
        {"shift", "PUSHINT 16\nGETRAWKEYSTATE_L_L"},
        {"left", "PUSHINT 257\nGETRAWKEYSTATE_L_L"},
        {"right", "PUSHINT 258\nGETRAWKEYSTATE_L_L"},
        {"keypad", "PUSHINT 101\nGETRAWKEYSTATE_L_L"},
        {"digit", "PUSHINT 53\nGETRAWKEYSTATE_L_L"},
        {"mainRow", "PUSHINT 268\nGETRAWKEYSTATE_L_L"},
        {"chars", "GETCHARBUFFERLENGTH_L_0"},
        {"last", "GETLASTCHAR_L_0"},
    }));
    const int charsBefore = run_.Int("chars"); // the buffer outlives the engine's resets
    ASSERT_EQ(Xdo("key --window %1 a"), 0);
    ASSERT_TRUE(PumpFor(QEL::WindowEventType::KeyUp, 65));
    Frame();
    EXPECT_EQ(run_.Int("aPressed"), 1);
    EXPECT_EQ(run_.Int("aState"), 1);
    Frame();
    EXPECT_EQ(run_.Int("aPressed"), 0);
    EXPECT_EQ(run_.Int("aReleased"), 1);
    EXPECT_EQ(run_.Int("aState"), 0);
    EXPECT_EQ(run_.Int("chars"), charsBefore + 1);

    ASSERT_EQ(Xdo("keydown --window %1 Shift_L"), 0);
    ASSERT_TRUE(PumpFor(QEL::WindowEventType::KeyDown, 16));
    Frame();
    EXPECT_EQ(run_.Int("shift"), 1);
    EXPECT_EQ(run_.Int("left"), 1);
    EXPECT_EQ(run_.Int("right"), 0);
    ASSERT_EQ(Xdo("keydown --window %1 Shift_R"), 0);
    ASSERT_TRUE(PumpFor(QEL::WindowEventType::KeyDown, 16));
    ASSERT_EQ(Xdo("keyup --window %1 Shift_L"), 0);
    ASSERT_TRUE(PumpFor(QEL::WindowEventType::KeyUp, 16));
    Frame();
    Frame();
    EXPECT_EQ(run_.Int("left"), 0);
    EXPECT_EQ(run_.Int("right"), 1);
    ASSERT_EQ(Xdo("keyup --window %1 Shift_R"), 0);
    ASSERT_TRUE(PumpFor(QEL::WindowEventType::KeyUp, 16));

    ASSERT_EQ(Xdo("keydown --window %1 KP_5"), 0);
    ASSERT_TRUE(PumpFor(QEL::WindowEventType::KeyDown, 101));
    Frame();
    EXPECT_EQ(run_.Int("keypad") + run_.Int("digit"), 2);
    EXPECT_EQ(run_.Int("mainRow"), 0);
    ASSERT_EQ(Xdo("keyup --window %1 KP_5 keydown --window %1 5"), 0);
    ASSERT_TRUE(PumpFor(QEL::WindowEventType::KeyDown, 53));
    Frame();
    Frame();
    EXPECT_EQ(run_.Int("keypad"), 0);
    EXPECT_EQ(run_.Int("digit") + run_.Int("mainRow"), 2);
    ASSERT_EQ(Xdo("keyup --window %1 5"), 0);
    ASSERT_TRUE(PumpFor(QEL::WindowEventType::KeyUp, 53));
    Frame();
    // Typed text as SDL's text input gives it, through the real queue.
    const int before = run_.Int("chars");
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    text.text.windowID = QEL::GetNativeWindowId(window_);
    std::strcpy(text.text.text, "\xC3\xA9");
    ASSERT_EQ(SDL_PushEvent(&text), 1);
    ASSERT_TRUE(PumpFor(QEL::WindowEventType::Character));
    Frame();
    EXPECT_EQ(run_.Int("last"), 233);
    EXPECT_EQ(run_.Int("chars"), before + 2);
}

TEST_F(InputPrograms, AClickReadsTheVirtualPointPlainAndLetterboxed) {
    const std::vector<Probe> probes = {
        {"x", "GETRAWMOUSEX_F_0", 'F'},
        {"y", "GETRAWMOUSEY_F_0", 'F'},
        {"px", "GETPOINTERX_F_0", 'F'},
        {"pressed", "GETRAWMOUSELEFTPRESSED_L_0"},
        {"pointerPressed", "GETPOINTERPRESSED_L_0"},
        {"wheel", "GETRAWMOUSEWHEELDELTA_F_0", 'F'},
        {"fourth", "GETRAWMOUSEFOURTHSTATE_L_0"},
        {"fifth", "GETRAWMOUSEFIFTHSTATE_L_0"},
    };
    // 100 x 100 virtual units shown square: a 240 x 240 picture 40 pixels from the left.
    Start(ProbeProgram(probes, "PUSHINT 100\nPUSHINT 100\nSETVIRTUALRESOLUTION_0_L_L\n"
                               "PUSHFLOAT 1.0\nSETDISPLAYASPECT_0_F"));
    // A press sent in the same xdotool call as the move can reach the window before the move does.
    ASSERT_EQ(Xdo("mousemove --window %1 100 60"), 0);
    ASSERT_TRUE(PumpFor(QEL::WindowEventType::MouseMove));
    ASSERT_EQ(Xdo("mousedown 1"), 0);
    ASSERT_TRUE(PumpFor(QEL::WindowEventType::MouseButton, 1));
    Frame();
    EXPECT_FLOAT_EQ(run_.Float("x"), 25.0f); // (100 - 40) / 240 x 100
    EXPECT_FLOAT_EQ(run_.Float("y"), 25.0f); // 60 / 240 x 100
    EXPECT_FLOAT_EQ(run_.Float("px"), 25.0f);
    // The pointer follows at the frame's input update.
    EXPECT_EQ(run_.Int("pressed"), 1);
    EXPECT_EQ(run_.Int("pointerPressed"), 0);
    Frame();
    EXPECT_EQ(run_.Int("pressed"), 0);
    EXPECT_EQ(run_.Int("pointerPressed"), 1);
    ASSERT_EQ(Xdo("mouseup 1 click 4 mousedown 8 mousedown 9"), 0);
    ASSERT_TRUE(PumpFor(QEL::WindowEventType::MouseButton, 5));
    Frame();
    EXPECT_FLOAT_EQ(run_.Float("wheel"), 3.0f);
    EXPECT_EQ(run_.Int("fourth") + run_.Int("fifth"), 2);
    Frame();
    EXPECT_FLOAT_EQ(run_.Float("wheel"), 0.0f);
    ASSERT_EQ(Xdo("mouseup 8 mouseup 9"), 0);
    ASSERT_TRUE(PumpFor(QEL::WindowEventType::MouseButton, 5));

    // Plain: virtual units are the window's pixels.
    run_.program = QELTest::NewProgram();
    ASSERT_TRUE(run_.Load(ProbeProgram(probes, "PUSHINT 320\nPUSHINT 240\nSETVIRTUALRESOLUTION_0_L_L")));
    Frame();
    ASSERT_EQ(Xdo("mousemove --window %1 120 80"), 0);
    ASSERT_TRUE(PumpFor(QEL::WindowEventType::MouseMove));
    Frame();
    EXPECT_FLOAT_EQ(run_.Float("x"), 120.0f);
    EXPECT_FLOAT_EQ(run_.Float("y"), 80.0f);
}

TEST_F(InputPrograms, SetRawMousePositionMovesTheCursorOnlyWithTheFocus) {
    Start(ProbeProgram({{"x", "GETRAWMOUSEX_F_0", 'F'}},
                       "PUSHINT 320\nPUSHINT 240\nSETVIRTUALRESOLUTION_0_L_L\n"
                       "PUSHFLOAT 30.0\nPUSHFLOAT 20.0\nSETRAWMOUSEPOSITION_0_F_F"));
    auto location = [&] { return Output("xdotool getmouselocation --shell 2>/dev/null"); };
    int wx = 0, wy = 0;
    QEL::GetNativeWindowClientPosition(window_, wx, wy);
    const std::string expected = "X=" + std::to_string(wx + 30) + "\nY=" + std::to_string(wy + 20) + "\n";
    EXPECT_EQ(location().substr(0, expected.size()), expected);
    EXPECT_FLOAT_EQ(run_.Float("x"), 30.0f);
    // Values the pixel conversion cannot take are clamped first (NaN is 0): no overflow.
    QEL::SETRAWMOUSEPOSITION_0_F_F(std::nanf(""), 1e30f);
    EXPECT_FLOAT_EQ(QEL::GETRAWMOUSEX_F_0(), 0.0f);
    EXPECT_FLOAT_EQ(QEL::GETRAWMOUSEY_F_0(), 16.0f * 240.0f);

    // The pointer leaves the window and the focus goes to the root window: the same call then
    // leaves the cursor where it is.
    ASSERT_EQ(Xdo("mousemove 5 5"), 0);
    ASSERT_TRUE(Pump([&] { return location().rfind("X=5\nY=5\n", 0) == 0; }));
    std::string root = Output("xwininfo -root 2>/dev/null");
    const size_t id = root.find("Window id: ");
    ASSERT_NE(id, std::string::npos);
    root = root.substr(id + 11, root.find(' ', id + 11) - id - 11);
    ASSERT_EQ(Xdo("windowfocus --sync " + root), 0);
    ASSERT_TRUE(Pump([&] { return !QEL::HasKeyboardFocus(window_); }));
    run_.program = QELTest::NewProgram();
    ASSERT_TRUE(run_.Load(ProbeProgram({{"x", "GETRAWMOUSEX_F_0", 'F'}},
                                       "PUSHFLOAT 30.0\nPUSHFLOAT 20.0\nSETRAWMOUSEPOSITION_0_F_F")));
    Frame();
    EXPECT_EQ(location().rfind("X=5\nY=5\n", 0), 0u);
}

TEST_F(InputPrograms, ATapGivesThePointerForOneFrameAndAHoldComesAfterASecond) {
    QEL::SetTouchDeviceCountForTest(1);
    Start(ProbeProgram(
        {
            {"exists", "GETMULTITOUCHEXISTS_L_0"},
            {"pointer", "GETPOINTERSTATE_L_0"},
            {"px", "GETPOINTERX_F_0", 'F'},
            {"released", "PUSHINT 5\nGETRAWTOUCHRELEASED_L_L"},
            {"type5", "PUSHINT 5\nGETRAWTOUCHTYPE_L_L"},
            {"type6", "PUSHINT 6\nGETRAWTOUCHTYPE_L_L"},
            {"count", "PUSHINT 1\nGETRAWTOUCHCOUNT_L_L"},
        },
        "PUSHINT 320\nPUSHINT 240\nSETVIRTUALRESOLUTION_0_L_L"));
    EXPECT_EQ(run_.Int("exists"), 1);
    Finger(SDL_FINGERDOWN, 5, 80, 40);
    Finger(SDL_FINGERUP, 5, 80, 40);
    ASSERT_TRUE(PumpFor(QEL::WindowEventType::TouchUp));
    Frame();
    EXPECT_EQ(run_.Int("released"), 1);
    EXPECT_EQ(run_.Int("type5"), 1);
    EXPECT_EQ(run_.Int("pointer"), 0); // the pointer step of this frame ran before the tap
    EXPECT_FLOAT_EQ(run_.Float("px"), 80.0f);
    Frame();
    EXPECT_EQ(run_.Int("pointer"), 1);
    EXPECT_EQ(run_.Int("count"), 0);
    EXPECT_EQ(run_.Int("type5"), 0);
    Frame();
    EXPECT_EQ(run_.Int("pointer"), 0);

    Finger(SDL_FINGERDOWN, 6, 100, 100);
    ASSERT_TRUE(PumpFor(QEL::WindowEventType::TouchDown));
    Frame();
    EXPECT_EQ(run_.Int("type6"), 0);
    QEL::AdvanceTimerForTest(1.5);
    Frame();
    Frame();
    EXPECT_EQ(run_.Int("type6"), 2);
    Finger(SDL_FINGERMOTION, 6, 107, 100);
    ASSERT_TRUE(PumpFor(QEL::WindowEventType::TouchMove));
    Frame();
    EXPECT_EQ(run_.Int("type6"), 3);
}

TEST_F(InputPrograms, AVirtualPadFoundAtStartUpDrivesTheGenericButtons) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0);
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
    desc.button_mask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1;
    desc.name = "virtual pad";
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    ASSERT_GE(index, 0);
    SDL_Joystick* pad = SDL_JoystickOpen(index);
    Start(ProbeProgram({
        {"exists", "GETJOYSTICKEXISTS_L_0"},
        {"pressed", "PUSHINT 1\nGETBUTTONPRESSED_L_L"},
        {"x", "GETJOYSTICKX_F_0", 'F'},
    }));
    EXPECT_EQ(run_.Int("exists"), 1);
    SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_A, 1);
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTX, 16384);
    Frame();
    Frame();
    EXPECT_EQ(run_.Int("pressed"), 1);
    EXPECT_FLOAT_EQ(run_.Float("x"), 0.5f);
    Frame();
    EXPECT_EQ(run_.Int("pressed"), 0);
    QEL::CloseJoysticks();
    SDL_JoystickClose(pad);
    SDL_JoystickDetachVirtual(index);
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

} // namespace

namespace {

// Typing reaches the focused edit box and the text input together; every character typed between
// two frames goes in, and Enter completes the input and takes the single-line box's focus.
TEST_F(InputPrograms, TypingFillsTheFocusedEditBoxAndTheTextInput) {
    Start(R"(
.str boxText
.str inputText
.int completed
.int focused
PUSHINT 1
CREATEEDITBOX_0_L
PUSHINT 1
PUSHINT 1
SETEDITBOXFOCUS_0_L_L
STARTTEXTINPUT_0_0
loop:
PUSHINT 1
GETEDITBOXTEXT_S_L
STOREGSTR boxText
GETTEXTINPUT_S_0
STOREGSTR inputText
GETTEXTINPUTCOMPLETED_L_0
STOREGINT completed
PUSHINT 1
GETEDITBOXHASFOCUS_L_L
STOREGINT focused
YIELDSYNC
JMP loop
)");
    ASSERT_EQ(Xdo("type --window %1 --delay 1 'hi there'"), 0);
    ASSERT_TRUE(PumpFor(QEL::WindowEventType::Character, 0, 8));
    Frame();
    Frame();
    EXPECT_EQ(run_.Str("boxText"), "hi there");
    EXPECT_EQ(run_.Str("inputText"), "hi there");
    EXPECT_EQ(run_.Int("focused"), 1);
    ASSERT_EQ(Xdo("key --window %1 Return"), 0);
    ASSERT_TRUE(PumpFor(QEL::WindowEventType::KeyUp, 13));
    Frame(); // its input update takes the Enter; the next frame's program reads the outcome
    Frame();
    EXPECT_EQ(run_.Int("completed"), 1);
    EXPECT_EQ(run_.Int("focused"), 0);
    EXPECT_EQ(run_.Str("inputText"), "hi there");
}

} // namespace
