#include "commands/command_handlers.h"
#include "engine/family_hooks.h"
#include "engine/print_buffer.h"
#include "support/captured_reports.h"

#include <gtest/gtest.h>

#include <string>

using namespace QEL;

namespace {

class PrintCommands : public testing::Test {
protected:
    void SetUp() override { ResetPrint(); }
    void TearDown() override { ResetPrint(); }

    QELTest::CapturedReports reports_{1};
};

TEST_F(PrintCommands, ValuesAreFormattedIntoTheBuffer) {
    PRINT_0_L(-42);
    PRINT_0_F(1.5f);
    PRINT_0_S("");
    PRINT_0_S("text");
    PRINTC_0_L(7);
    PRINTC_0_F(1.5f);
    PRINTC_0_S("");
    PRINTC_0_S("\xE9t\xE9"); // not UTF-8: read as Windows-1252
    PrintLine("Tap/click the screen to exit");
    EXPECT_STREQ(GetPrintBufferText(),
                 "-42\n1.500000\n\ntext\n71.500000\xC3\xA9t\xC3\xA9Tap/click the screen to exit\n");
    // The front pass hands the text on and empties the buffer, with or without a print text.
    DrawPrintText();
    EXPECT_STREQ(GetPrintBufferText(), "");
    EXPECT_TRUE(reports_.Errors().empty());
}

TEST_F(PrintCommands, PrintsStopPastTheLimitUntilTheNextFrontPass) {
    const std::string line(1000, 'x');
    for (int i = 0; i < 200; ++i) PRINT_0_S(line.c_str());
    // 99 lines of 1,001 bytes stay below the limit; the 100th crosses it and is kept whole.
    EXPECT_EQ(std::string(GetPrintBufferText()).size(), 100u * 1001u);
    PRINT_0_L(1);
    PRINTC_0_F(1.0f);
    PRINTC_0_S("y");
    PRINT_0_S("");
    EXPECT_EQ(std::string(GetPrintBufferText()).size(), 100u * 1001u);
    DrawPrintText();
    PRINT_0_L(1);
    EXPECT_STREQ(GetPrintBufferText(), "1\n");
}

TEST_F(PrintCommands, SettingsAndFonts) {
    SETPRINTSIZE_0_F(20.0f);
    EXPECT_TRUE(GetPrintSizeSet()) << "set also without a print text";
    SETPRINTCOLOR_0_L_L_L(1, 2, 3);
    SETPRINTSPACING_0_F(2.0f);
    // Without a print text the font commands do nothing: no font is looked for.
    SETPRINTFONT_0_L(0);
    SETPRINTFONT_0_L(-5);
    SETPRINTFONT_0_L(3);
    EXPECT_TRUE(reports_.Errors().empty());
    PRINT_0_S("left over");
    ResetPrint();
    EXPECT_FALSE(GetPrintSizeSet());
    EXPECT_STREQ(GetPrintBufferText(), "");
}

} // namespace
