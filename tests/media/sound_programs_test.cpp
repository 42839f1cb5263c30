// The sound commands reached through their opcodes: programs assembled with bcasm, loaded by the
// real loader and run by the real loop, with the mix rendered between their slices.
#include "../interpreter/run_program_support.h"
#include "commands/command_handlers.h"
#include "foundation/memblock.h"
#include "sound_test_support.h"

#include <string>

using namespace QEL;
using QELTest::ScriptRun;

namespace {

class SoundPrograms : public QELTest::SoundTest {};

} // namespace

TEST_F(SoundPrograms, PlayAdjustAndStopThroughOpcodes) {
    MakeTone("tone.wav", 22050, 2, 16, 0.2);
    ScriptRun run;
    ASSERT_TRUE(run.Load(R"(
.int sound
.int instance
.int volume
.int playing
.int count
.int exists
.int block
.int size
.int copy
.float rate
.float low
.str name
PUSHSTR ")" + Raw("tone.wav") +
                         R"("
LOADSOUND_L_S
STOREGINT sound
LOADGINT sound
PUSHINT 150
PUSHINT 1
PUSHINT 9
PLAYSOUND_L_L_L_L_L
STOREGINT instance
LOADGINT instance
PUSHINT 40
SETSOUNDINSTANCEVOLUME_0_L_L
LOADGINT instance
PUSHFLOAT 2.5
SETSOUNDINSTANCERATE_0_L_F
LOADGINT instance
PUSHFLOAT 0.25
SETSOUNDINSTANCEBALANCE_0_L_F
LOADGINT instance
GETSOUNDINSTANCEVOLUME_L_L
STOREGINT volume
LOADGINT instance
GETSOUNDINSTANCERATE_F_L
STOREGFLOAT rate
GETSOUNDMINRATE_F_0
STOREGFLOAT low
LOADGINT sound
GETSOUNDINSTANCES_L_L
STOREGINT count
LOADGINT sound
CREATEMEMBLOCKFROMSOUND_L_L
STOREGINT block
LOADGINT block
GETMEMBLOCKSIZE_L_L
STOREGINT size
LOADGINT block
CREATESOUNDFROMMEMBLOCK_L_L
STOREGINT copy
YIELDSYNC
LOADGINT instance
GETSOUNDINSTANCEPLAYING_L_L
STOREGINT playing
PUSHINT 0
STOPSOUND_0_L
LOADGINT sound
DELETESOUND_0_L
LOADGINT sound
GETSOUNDEXISTS_L_L
STOREGINT exists
END
)"));
    // The first slice ends at SYNC; the mix plays a little before the program goes on.
    EXPECT_EQ(run.Run(), 0) << run.LastError();
    Play(2000);
    ASSERT_EQ(run.RunToEnd(), 3) << run.LastError();
    EXPECT_NE(run.Int("sound"), 0);
    EXPECT_GE(run.Int("instance"), 100001);
    EXPECT_EQ(run.Int("volume"), 40);
    EXPECT_EQ(run.Float("rate"), 2.5f);
    EXPECT_EQ(run.Float("low"), 0.0009765625f);
    EXPECT_EQ(run.Int("count"), 1);
    EXPECT_EQ(run.Int("size"), 12 + 4410 * 4);
    EXPECT_NE(run.Int("copy"), 0);
    EXPECT_EQ(run.Int("playing"), 1);
    EXPECT_EQ(run.Int("exists"), 0);
    EXPECT_EQ(GETSOUNDINSTANCEPLAYING_L_L(run.Int("instance")), 0);
    EXPECT_TRUE(run.Errors().empty());
}

TEST_F(SoundPrograms, ReportsEndTheRunInErrorModeTwoWithNothingLeftHalfMade) {
    // Each failing command throws out of the loop after undoing its work (the leak checker
    // watches the records and buffers).
    const std::string wav = MakeTone("tone.wav", 8000, 1, 8, 0.01);
    QELTest::WriteFile(Scratch("short.wav"), QELTest::ReadFile(wav).substr(0, 30));
    const std::string programs[] = {
        "PUSHINT 3\nPUSHSTR \"" + Raw("short.wav") + "\"\nLOADSOUND_0_L_S\nEND\n",
        "PUSHINT 4\nPUSHINT 6\nCREATEMEMBLOCK_0_L_L\nPUSHINT 4\nCREATESOUNDFROMOGGMEMBLOCK_L_L\nEND\n",
        "PUSHINT 300\nPUSHINT 12\nCREATEMEMBLOCK_0_L_L\nPUSHINT 5\nPUSHINT "
        "300\nCREATESOUNDFROMMEMBLOCK_0_L_L\nEND\n",
        "PUSHINT 301\nSTOPSOUND_0_L\nEND\n",
    };
    for (const std::string& text : programs) {
        SCOPED_TRACE(text);
        ScriptRun run(2);
        ASSERT_TRUE(run.Load(text));
        EXPECT_ANY_THROW(run.Run());
        SetErrorMode(2);
    }
    for (int id = 1; id <= kMaxSoundId; ++id) EXPECT_EQ(GETSOUNDEXISTS_L_L(id), 0) << id;
}
