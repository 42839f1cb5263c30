// Programs run by the real interpreter on the engine: without a window (render mode 3) the
// families hear of each other's deletions too, and the master reset frees whatever a program made.
#include "engine/master_reset.h"
#include "engine_test_fixture.h"
#include "foundation/folders.h"
#include "interpreter/run_program_support.h"
#include "scene2d/image.h"
#include "scene2d/text.h"
#include "scene2d/text_table.h"
#include "support/every_family_program.h"

#include <string>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

using namespace QEL;
using QELTest::EngineTest;
using QELTest::ScriptRun;

namespace {

class NoWindowPrograms : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ASSERT_TRUE(Start(3));
    }
};

// A text drawing "hé" (é from the extended letters) with a 1 x 1 image made by the program as
// one of its four letter images; then the image goes.
TEST_F(NoWindowPrograms, TextsLetGoOfDeletedLetterImages) {
    struct Case {
        const char* use;
        const char* remove;
    } cases[] = {
        {"LOADGINT t\nLOADGINT i\nSETTEXTFONTIMAGE_0_L_L", "LOADGINT i\nDELETEIMAGE_0_L"},
        {"LOADGINT t\nLOADGINT i\nSETTEXTEXTENDEDFONTIMAGE_0_L_L", "DELETEALLIMAGES_0_0"},
        {"LOADGINT i\nSETTEXTDEFAULTFONTIMAGE_0_L", "DELETEALLIMAGES_0_0"},
        {"LOADGINT i\nSETTEXTDEFAULTEXTENDEDFONTIMAGE_0_L", "LOADGINT i\nDELETEIMAGE_0_L"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.use);
        ScriptRun run;
        ASSERT_TRUE(run.Load(std::string(R"(
.int i
.int t
PUSHINT 255
PUSHINT 0
PUSHINT 0
PUSHINT 255
CREATEIMAGECOLOR_L_L_L_L_L
STOREGINT i
PUSHSTR "h\xc3\xa9"
CREATETEXT_L_S
STOREGINT t
)") + c.use + "\n" + c.remove +
                             "\nEND\n"));
        ASSERT_EQ(run.RunToEnd(), 3) << run.LastError();
        cText* text = TextTable().Find(static_cast<std::uint32_t>(run.Int("t")));
        ASSERT_NE(text, nullptr);
        // Both characters show the built-in letters again, not cells of the freed image.
        EXPECT_EQ(text->GetCharSprite(0)->image, cText::DefaultLetters()->GetLetterImages()['h' - 32]);
        EXPECT_EQ(text->GetCharSprite(1)->image,
                  cText::DefaultExtendedLetters()->GetExtendedLetterImages()[233 - 128]);
        text->SetString("eh");
        ResetEngineDefaults();
        EXPECT_EQ(TextTable().GetCount(), 0u);
    }
}

// Whether the leak checker finds blocks nothing points to any more (never without it). Such a
// block is one a family dropped without freeing.
bool LeaksFound() {
#if defined(__SANITIZE_ADDRESS__)
    return __lsan_do_recoverable_leak_check() != 0;
#else
    return false;
#endif
}

// With and without a window: a program that made one of nearly everything leaves nothing behind
// after the master reset (the sanitizer build checks), and the same program runs again on the
// reset engine with the first automatic IDs (but for the Vector3 handles, which the reset keeps).
TEST_F(EngineTest, TheMasterResetFreesWhatAProgramOfEveryFamilyMade) {
    for (const int mode : {3, 2}) {
        SCOPED_TRACE(mode);
        if (!Start(mode)) GTEST_SKIP() << "no display";
        std::string failure;
        ASSERT_TRUE(QELTest::WriteEveryFamilyMedia(QEL::GetWriteFolder() + "media", failure)) << failure;
        for (int round = 0; round < 2; ++round) {
            ScriptRun run;
            ASSERT_TRUE(run.Load(QELTest::EveryFamilyProgram(mode)));
            ASSERT_EQ(run.RunToEnd(), 3) << run.LastError();
            EXPECT_EQ(run.Int("spr"), 100001);
            EXPECT_EQ(run.Int("obj"), 100001);
            // Vector3 handles outlive the reset, so the second run's take the next IDs.
            if (round == 0)
                EXPECT_EQ(run.Int("vec"), 100001);
            else
                EXPECT_GT(run.Int("vec"), 100001);
            ResetEngineDefaults();
            EXPECT_FALSE(LeaksFound());
        }
        Stop();
    }
}

} // namespace
