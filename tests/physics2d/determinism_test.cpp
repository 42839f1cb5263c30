// One program of falling sprites run in other processes with and without worker threads writes
// byte-identical sprite positions.
#include "commands/command_handlers.h"
#include "interpreter/run_program_support.h"
#include "physics_test_support.h"
#include "support/temp_dir.h"

#include <cstdlib>
#include <cstring>
#include <string>

using namespace QEL;
using namespace QELTest;

namespace {

using Determinism = PhysicsTest;

// 120 box sprites in staggered rows, stepped and followed for 180 frames.
std::string PileProgram(int threads) {
    // The program declares a global int n, then pushes the thread count and runs
    // SETPHYSICSTHREADING before any sprite exists, so all 120 bodies are made and stepped under
    // that setting.
    std::string text = ".int n\nPUSHINT " + std::to_string(threads) + "\nSETPHYSICSTHREADING_0_L\n";
    for (int i = 0; i < 120; ++i) {
        // Twelve columns and ten rows, with odd rows shifted right by 1.5. Sprite 0 lands at (5,
        // 80); sprite 13, in row 1 and column 1, lands at x = 5 + 7.5 + 1.5 = 14 and y = 80 - 7 =
        // 73.
        const float x = 5.0f + 7.5f * static_cast<float>(i % 12) + 1.5f * static_cast<float>((i / 12) % 2);
        const float y = 80.0f - 7.0f * static_cast<float>(i / 12);
        // n holds the new sprite's ID, and the size, position and physics commands below read it
        // back as their first argument.
        text += "PUSHINT 0\nCREATESPRITE_L_L\nSTOREGINT n\n";
        text += "LOADGINT n\nPUSHFLOAT 5.0\nPUSHFLOAT 5.0\nSETSPRITESIZE_0_L_F_F\n";
        text += "LOADGINT n\nPUSHFLOAT " + std::to_string(x) + "\nPUSHFLOAT " + std::to_string(y) +
                "\nSETSPRITEPOSITION_0_L_F_F\n";
        text += "LOADGINT n\nPUSHINT 2\nSETSPRITEPHYSICSON_0_L_L\n";
    }
    // n is reused as the frame counter. Each pass does one UPDATE2D of 1/60 s, adds 1 to n and
    // jumps back while n < 180, so exactly 180 updates run before END.
    text += "PUSHINT 0\nSTOREGINT n\nloop:\nPUSHFLOAT 0.016666668\nUPDATE2D_0_F\n"
            "LOADGINT n\nPUSHINT 1\nADDI\nSTOREGINT n\nLOADGINT n\nPUSHINT 180\nLTI\nJNZ loop\nEND\n";
    return text;
}

// The bits of every sprite's position and angle in table order.
std::string PositionBytes() {
    std::string bytes;
    // Both child processes create the same sprites in the same order, so walking First/Next gives
    // the same sprite sequence and the two byte strings line up sprite by sprite.
    for (cSprite* s = SpriteTable().First(); s; s = SpriteTable().Next()) {
        // The raw float bits are appended, 12 bytes per sprite, so a difference even in the last
        // bit makes the comparison fail; there is no tolerance.
        for (float value : {s->x, s->y, s->angle})
            bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    return bytes;
}

// Runs this same executable filtered to the disabled child test, passing the output path and
// thread count through the environment. It returns the file the child wrote, or an empty string
// after recording a failure when the child does not start, does not exit within the wait limit, or
// exits non-zero.
std::string RunInAnotherProcess(int threads) {
    TempDir dir;
    const std::string out = dir / "positions.bin";
    std::vector<std::string> env = OwnHomeEnvironment(dir.Path(), "");
    env.push_back("QEL_PHYSICS2D_POSITIONS_OUT=" + out);
    env.push_back("QEL_PHYSICS2D_THREADS=" + std::to_string(threads));
    ChildProcess child({SelfExecutablePath(), "--gtest_also_run_disabled_tests",
                        "--gtest_filter=Determinism.DISABLED_PositionsForAnotherProcess"},
                       env, dir / "stderr.txt");
    int status = -1;
    // status is still -1 in the message when the child never started or the wait ran out.
    if (!child.Started() || !child.WaitExit(300000, status) || status != 0) {
        ADD_FAILURE() << "child failed (" << status << "): " << child.Output();
        return "";
    }
    return ReadFile(out);
}

TEST_F(Determinism, TheSamePositionsWithZeroAndFourThreads) {
    const std::string single = RunInAnotherProcess(0);
    const std::string threaded = RunInAnotherProcess(4);
    // 120 sprites × 3 floats × 4 bytes = 1440 bytes; an empty string from a failed child stops the
    // test here.
    ASSERT_EQ(single.size(), 120u * 3 * sizeof(float));
    EXPECT_TRUE(single == threaded);
    // They moved: the pile is not the starting grid.
    float firstY = 0.0f;
    // The second float in the buffer is sprite 0's y, which started at 80. A larger value shows it
    // fell during the 180 frames.
    std::memcpy(&firstY, single.data() + sizeof(float), sizeof firstY);
    EXPECT_GT(firstY, 80.0f);
}

// Run by the test above in a child process only.
TEST_F(Determinism, DISABLED_PositionsForAnotherProcess) {
    // Both variables come from RunInAnotherProcess; when they are missing the test asserts instead
    // of writing anywhere.
    const char* out = std::getenv("QEL_PHYSICS2D_POSITIONS_OUT");
    const char* threads = std::getenv("QEL_PHYSICS2D_THREADS");
    ASSERT_TRUE(out && threads) << "run by TheSamePositionsWithZeroAndFourThreads";
    ScriptRun run;
    ASSERT_TRUE(run.Load(PileProgram(std::atoi(threads))));
    ASSERT_EQ(run.RunToEnd(100000), 3) << run.LastError();
    ASSERT_TRUE(WriteFile(out, PositionBytes()));
}

} // namespace
