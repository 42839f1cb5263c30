// The foundation's script commands reached through their command opcodes: small programs are
// assembled, loaded by the real loader and run by the real loop, and observed through their
// globals, the memory blocks and the files they write. The handlers themselves are tested as C++
// functions elsewhere; these programs check the opcode path: arguments taken in parameter order
// from the two stacks, results pushed by kind and string results owned and freed by the loop, and
// errors in the three error modes.
#include "run_program_support.h"

#include "commands/command_handlers.h"
#include "foundation/file_test_fixture.h"
#include "foundation/memblock.h"
#include "foundation/noise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

using QELTest::ScriptRun;

// One program that leaves one result on its stack; the harness stores it in a global of its kind.
struct ResultCase {
    const char* name;
    std::string code;
    char kind; // 'L', 'F' or 'S'
    int32_t i = 0;
    float f = 0.0f;
    std::string s;
    std::string error; // the one error the program reports, or empty
};

ResultCase L(const char* name, std::string code, int32_t value, std::string error = {}) {
    return {name, std::move(code), 'L', value, 0.0f, {}, std::move(error)};
}
ResultCase F(const char* name, std::string code, float value) {
    return {name, std::move(code), 'F', 0, value, {}, {}};
}
ResultCase S(const char* name, std::string code, std::string value, std::string error = {}) {
    return {name, std::move(code), 'S', 0, 0.0f, std::move(value), std::move(error)};
}

// The integer generator's next output from a seed, as the ranged command computes them.
int32_t LcgInRange(uint32_t seed, int32_t from, int32_t to) {
    const uint32_t state = seed * 214013u + 2531011u;
    return from + static_cast<int32_t>((state >> 16) % static_cast<uint32_t>(to - from + 1));
}

// Where a command takes several arguments from one stack, another order would give another result.
std::vector<ResultCase> ResultCases() {
    return {
        // Strings: three string arguments and an integer; positions and tokens.
        S("replace", "PUSHSTR \"a.b.c\"\nPUSHSTR \".\"\nPUSHSTR \"::\"\nPUSHINT 1\nREPLACESTRING_S_S_S_S_L",
          "a::b.c"),
        L("find from", "PUSHSTR \"abcabc\"\nPUSHSTR \"bc\"\nPUSHINT 0\nPUSHINT 3\nFINDSTRING_L_S_S_L_L", 5),
        S("token", "PUSHSTR \"x,,z\"\nPUSHSTR \",\"\nPUSHINT 3\nGETSTRINGTOKEN2_S_S_S_L", "z"),
        L("value in base", "PUSHSTR \"ff\"\nPUSHINT 16\nVAL_L_S_L", 255),
        // A string result is the argument of the next commands.
        S("chained results", "PUSHINT 233\nCHR_S_L\nPUSHSTR \"t\"\nCONCAT\nUPPER_S_S", "\xC3\x89T"),
        S("refused position", "PUSHSTR \"hello\"\nPUSHINT 0\nPUSHINT 2\nMID_S_S_L_L", "",
          "Invalid position passed to Mid(), must be greater then 0."),
        // Maths: float and integer results of float and integer arguments.
        F("power", "PUSHFLOAT 2.0\nPUSHFLOAT 10.0\nPOW_F_F_F", 1024.0f),
        F("arc tangent of y and x", "PUSHFLOAT 1.0\nPUSHFLOAT 0.0\nATAN2_F_F_F", 90.0f),
        F("float remainder", "PUSHFLOAT -7.5\nPUSHFLOAT 2.0\nFMOD_F_F_F", -1.5f),
        L("integer remainder", "PUSHINT -7\nPUSHINT 3\nMOD_L_L_L", -1),
        L("floor of a float", "PUSHFLOAT -1.5\nFLOOR_L_F", -2),
        // Random numbers: seeded, so the sequence is known.
        L("seeded", "PUSHINT 1\nSETRANDOMSEED_0_L\nRANDOM_L_0", 41),
        L("seeded range", "PUSHINT 12345\nSETRANDOMSEED_0_L\nPUSHINT 100\nPUSHINT 200\nRANDOM_L_L_L",
          LcgInRange(12345, 100, 200)),
        // The twister's first output from its usual seed is above 2^31: a negative integer result.
        L("twister", "PUSHINT 5489\nSETRANDOMSEED2_0_L\nRANDOM2_L_0", static_cast<int32_t>(3499211612u)),
        // Digests.
        S("sha1", "PUSHSTR \"abc\"\nSHA1_S_S", "A9993E364706816ABA3E25717850C26C9CD0D89D"),
        S("sha256", "PUSHSTR \"abc\"\nSHA256_S_S",
          "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"),
        // Dates: six integer arguments, all different.
        L("unix from date",
          "PUSHINT 1950\nPUSHINT 6\nPUSHINT 15\n"
          "PUSHINT 8\nPUSHINT 30\nPUSHINT 45\nGETUNIXFROMDATE_L_L_L_L_L_L_L",
          -616865355),
        L("month from unix", "PUSHINT 951782400\nGETMONTHFROMUNIX_L_L", 2),
        // Paths.
        S("join", "PUSHSTR \"levels/\"\nPUSHSTR \"../saves/slot1.dat\"\nJOINPATHS_S_S_S", "saves/slot1.dat"),
        L("absolute", "PUSHSTR \"raw:/data\"\nISABSOLUTEPATH_L_S", 1),
    };
}

TEST(CommandPrograms, ResultsOfEachFamilyInArgumentOrder) {
    for (const ResultCase& c : ResultCases()) {
        SCOPED_TRACE(c.name);
        const char* store = c.kind == 'L' ? "STOREGINT i" : c.kind == 'F' ? "STOREGFLOAT f" : "STOREGSTR s";
        ScriptRun run;
        ASSERT_TRUE(
            run.Load(".int i = 7\n.float f = 7.0\n.str s = \"unset\"\n" + c.code + "\n" + store + "\nEND\n"));
        ASSERT_EQ(run.RunToEnd(), 3) << run.LastError();
        if (c.kind == 'L') {
            EXPECT_EQ(run.Int("i"), c.i);
        } else if (c.kind == 'F') {
            EXPECT_FLOAT_EQ(run.Float("f"), c.f);
        } else {
            EXPECT_EQ(run.Str("s"), c.s);
        }
        EXPECT_EQ(run.Errors(),
                  c.error.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.error});
        EXPECT_EQ(run.program->valueStackPointer, 0);
        EXPECT_EQ(run.program->stringStackPointer, 0);
    }
}

TEST(CommandPrograms, NoiseTakesItsSettingsAndCoordinatesInOrder) {
    ScriptRun run;
    ASSERT_TRUE(run.Load(R"(
.float plane
.float fractal
PUSHFLOAT 0.25
PUSHFLOAT 2.0
PUSHFLOAT 3.0
PUSHFLOAT 0.75
SETUPNOISE_0_F_F_F_F
PUSHFLOAT 0.3
PUSHFLOAT 1.7
GETNOISEXY_F_F_F
STOREGFLOAT plane
PUSHINT 2
PUSHFLOAT 1.3
PUSHFLOAT -0.6
PUSHFLOAT 2.1
GETFRACTALXYZ_F_L_F_F_F
STOREGFLOAT fractal
END
)"));
    ASSERT_EQ(run.Run(), 3) << run.LastError();
    const QEL::NoiseSettings* settings = QEL::GetNoiseSettings();
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->frequency, 0.25f);
    EXPECT_EQ(settings->amplitude, 2.0f);
    EXPECT_EQ(settings->frequencyFactor, 3.0f);
    EXPECT_EQ(settings->amplitudeFactor, 0.75f);
    // The same handlers called directly with the arguments in parameter order.
    EXPECT_EQ(run.Float("plane"), QEL::GETNOISEXY_F_F_F(0.3f, 1.7f));
    EXPECT_NE(run.Float("plane"), QEL::GETNOISEXY_F_F_F(1.7f, 0.3f));
    EXPECT_EQ(run.Float("fractal"), QEL::GETFRACTALXYZ_F_L_F_F_F(2, 1.3f, -0.6f, 2.1f));
    EXPECT_NE(run.Float("fractal"), QEL::GETFRACTALXYZ_F_L_F_F_F(2, 2.1f, -0.6f, 1.3f));
}

TEST(CommandPrograms, StringResultsAreFreedOnceWhetherStoredOrDropped) {
    // 2,000 turns: a character result appended to a global, a number text dropped, and a copy of
    // the growing text passed to another string command. A result freed twice or never shows in
    // the sanitizer build.
    ScriptRun run;
    ASSERT_TRUE(run.Load(R"(
.int n
.int length
.str s
loop:
    LOADGSTR s
    LOADGINT n
    PUSHINT 26
    MODI
    PUSHINT 65
    ADDI
    CHR_S_L
    CONCAT
    STOREGSTR s
    LOADGINT n
    STR_S_L
    POPSTR
    LOADGSTR s
    LOWER_S_S
    LEN_L_S
    STOREGINT length
    PUSHINT 1
    ADDGINT n
    LOADGINT n
    PUSHINT 2000
    LTI
    JNZ loop
END
)"));
    ASSERT_EQ(run.RunToEnd(), 3) << run.LastError();
    EXPECT_EQ(run.Int("length"), 2000);
    const std::string s = run.Str("s");
    ASSERT_EQ(s.size(), 2000u);
    EXPECT_EQ(s.substr(0, 28), "ABCDEFGHIJKLMNOPQRSTUVWXYZAB");
    EXPECT_EQ(s.back(), 'A' + 1999 % 26);
    EXPECT_EQ(run.program->stringStackPointer, 0);
}

// The read folder and write folder in temporary folders; memory blocks and the current folder are
// put back afterwards for the other program tests.
class CommandFilePrograms : public QELTest::FilesTest {
protected:
    void SetUp() override {
        FilesTest::SetUp();
        QEL::DeleteAllMemblocks();
    }
    void TearDown() override {
        QEL::DeleteAllMemblocks();
        FilesTest::TearDown();
        QEL::SetFolder("");
        QEL::MakeWritePath();
    }
};

TEST_F(CommandFilePrograms, WritesAFileAndReadsItBack) {
    ScriptRun run;
    ASSERT_TRUE(run.Load(R"(
.int out
.int in
.int first
.int second
.int last
.int size
.int open = 9
.float value
.str text
PUSHSTR "scores.dat"
OPENTOWRITE_L_S
STOREGINT out
LOADGINT out
PUSHINT -2
WRITEINTEGER_0_L_L
LOADGINT out
PUSHSTR "h\xC3\xA9llo"
WRITESTRING_0_L_S
LOADGINT out
PUSHFLOAT 1.5
WRITEFLOAT_0_L_F
LOADGINT out
PUSHINT 258
WRITEINTEGER_0_L_L
LOADGINT out
CLOSEFILE_0_L
; a chosen ID, appending
PUSHINT 7
PUSHSTR "scores.dat"
PUSHINT 1
OPENTOWRITE_0_L_S_L
PUSHINT 7
PUSHINT 33
WRITEBYTE_0_L_L
PUSHINT 7
CLOSEFILE_0_L
PUSHSTR "scores.dat"
OPENTOREAD_L_S
STOREGINT in
LOADGINT in
READINTEGER_L_L
STOREGINT first
LOADGINT in
READSTRING_S_L
STOREGSTR text
LOADGINT in
READFLOAT_F_L
STOREGFLOAT value
LOADGINT in
READINTEGER_L_L
STOREGINT second
LOADGINT in
READBYTE_L_L
STOREGINT last
LOADGINT in
GETFILESIZE_L_L
STOREGINT size
LOADGINT in
CLOSEFILE_0_L
LOADGINT in
FILEISOPEN_L_L
STOREGINT open
END
)"));
    ASSERT_EQ(run.Run(), 3) << run.LastError();
    // Only the query after the close finds no file.
    EXPECT_EQ(run.Errors(), std::vector<std::string>{"File 100002 does not exist"});
    EXPECT_EQ(QELTest::ReadFile(InWrite("scores.dat")), std::string("\xFE\xFF\xFF\xFF"
                                                                    "h\xC3\xA9llo\0"
                                                                    "\x00\x00\xC0\x3F"
                                                                    "\x02\x01\x00\x00"
                                                                    "!",
                                                                    20));
    EXPECT_EQ(run.Int("out"), 100001);
    EXPECT_EQ(run.Int("in"), 100002);
    EXPECT_EQ(run.Int("first"), -2);
    EXPECT_EQ(run.Str("text"), "h\xC3\xA9llo");
    EXPECT_EQ(run.Float("value"), 1.5f);
    EXPECT_EQ(run.Int("second"), 258);
    EXPECT_EQ(run.Int("last"), 33);
    EXPECT_EQ(run.Int("size"), 20);
    EXPECT_EQ(run.Int("open"), 0);
}

TEST_F(CommandFilePrograms, MakesAFolderAndListsWhatItWroteThere) {
    ScriptRun run;
    ASSERT_TRUE(run.Load(R"(
.int made
.int changed
.int count
.str folder
.str name
.str names
PUSHSTR "levels"
MAKEFOLDER_L_S
STOREGINT made
PUSHSTR "levels"
SETFOLDER_L_S
STOREGINT changed
PUSHSTR "one.txt"
OPENTOWRITE_L_S
CLOSEFILE_0_L
PUSHSTR "two.txt"
OPENTOWRITE_L_S
CLOSEFILE_0_L
GETFOLDER_S_0
STOREGSTR folder
GETFILECOUNT_L_0
STOREGINT count
GETFIRSTFILE_S_0
STOREGSTR name
next:
    LOADGSTR name
    PUSHSTR ""
    EQS
    JNZ done
    LOADGSTR names
    LOADGSTR name
    CONCAT
    PUSHSTR " "
    CONCAT
    STOREGSTR names
    GETNEXTFILE_S_0
    STOREGSTR name
    JMP next
done:
    END
)"));
    ASSERT_EQ(run.RunToEnd(), 3) << run.LastError();
    EXPECT_TRUE(run.Errors().empty()) << run.LastError();
    EXPECT_EQ(run.Int("made"), 1);
    EXPECT_EQ(run.Int("changed"), 1);
    EXPECT_EQ(run.Str("folder"), "levels/");
    EXPECT_EQ(run.Int("count"), 2);
    std::istringstream words(run.Str("names"));
    std::vector<std::string> names{std::istream_iterator<std::string>(words), {}};
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"one.txt", "two.txt"}));
    EXPECT_TRUE(std::filesystem::exists(InWrite("levels/one.txt")));
    EXPECT_TRUE(std::filesystem::exists(InWrite("levels/two.txt")));
}

TEST_F(CommandFilePrograms, MemblockValuesAndARefusedAccess) {
    ScriptRun run;
    ASSERT_TRUE(run.Load(R"(
.int block
.int size
.int middle
.int number
.int refused = 7
.int tailLength
.float value
.str refusal
.str tail
PUSHINT 10
CREATEMEMBLOCK_L_L
STOREGINT block
LOADGINT block
PUSHINT 1
PUSHINT 258
SETMEMBLOCKINT_0_L_L_L
LOADGINT block
PUSHINT 5
PUSHFLOAT 1.5
SETMEMBLOCKFLOAT_0_L_L_F
; a lead byte of a UTF-8 sequence with nothing after it
LOADGINT block
PUSHINT 9
PUSHINT 226
SETMEMBLOCKBYTE_0_L_L_L
LOADGINT block
GETMEMBLOCKSIZE_L_L
STOREGINT size
LOADGINT block
PUSHINT 2
GETMEMBLOCKBYTE_L_L_L
STOREGINT middle
LOADGINT block
PUSHINT 1
GETMEMBLOCKINT_L_L_L
STOREGINT number
LOADGINT block
PUSHINT 5
GETMEMBLOCKFLOAT_F_L_L
STOREGFLOAT value
LOADGINT block
PUSHINT 7
GETMEMBLOCKINT_L_L_L
STOREGINT refused
GETLASTERROR_S_0
STOREGSTR refusal
; bytes that are not UTF-8 reach the string stack and the string commands
LOADGINT block
PUSHINT 8
PUSHINT 2
GETMEMBLOCKSTRING_S_L_L_L
STOREGSTR tail
LOADGSTR tail
PUSHINT 1
RIGHT_S_S_L
LOADGSTR tail
CONCAT
LEN_L_S
STOREGINT tailLength
END
)"));
    ASSERT_EQ(run.Run(), 3) << run.LastError();
    const int32_t block = run.Int("block");
    EXPECT_EQ(block, 100001);
    const QEL::cMemblock* memblock = QEL::FindMemblock(static_cast<uint32_t>(block));
    ASSERT_NE(memblock, nullptr);
    EXPECT_EQ(std::vector<unsigned char>(memblock->data, memblock->data + memblock->size),
              (std::vector<unsigned char>{0, 2, 1, 0, 0, 0x00, 0x00, 0xC0, 0x3F, 0xE2}));
    EXPECT_EQ(run.Int("size"), 10);
    EXPECT_EQ(run.Int("middle"), 1);
    EXPECT_EQ(run.Int("number"), 258);
    EXPECT_EQ(run.Float("value"), 1.5f);
    EXPECT_EQ(run.Int("refused"), 0);
    const std::string refusal =
        "Failed to get int from memblock 100001, offset 7 is greater than memblock size 10";
    EXPECT_EQ(run.Str("refusal"), refusal);
    EXPECT_EQ(run.Errors(), std::vector<std::string>{refusal});
    EXPECT_EQ(run.Str("tail"), "\x3F\xE2");
    EXPECT_EQ(run.Int("tailLength"), 3);
}

// A bad file ID inside a program: the error commands see it and the program goes on, with the
// error callback called only in mode 1.
TEST(CommandPrograms, ErrorsInTheReportingModesLetTheProgramGoOn) {
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        ScriptRun run;
        ASSERT_TRUE(run.Load(".int value = 5\n.int occurred\n.int again = 9\n.int mode = 9\n.int reached\n"
                             ".str last\n"
                             "PUSHINT " +
                             std::to_string(mode) + R"(
SETERRORMODE_0_L
GETERROROCCURRED_L_0
POP
PUSHINT 77
READINTEGER_L_L
STOREGINT value
GETERROROCCURRED_L_0
STOREGINT occurred
GETERROROCCURRED_L_0
STOREGINT again
GETLASTERROR_S_0
STOREGSTR last
GETERRORMODE_L_0
STOREGINT mode
PUSHINT 1
STOREGINT reached
END
)"));
        ASSERT_EQ(run.Run(), 3) << run.LastError();
        EXPECT_EQ(run.Int("value"), 0);
        EXPECT_EQ(run.Int("occurred"), 1);
        EXPECT_EQ(run.Int("again"), 0);
        EXPECT_EQ(run.Str("last"), "File 77 does not exist");
        EXPECT_EQ(run.Int("mode"), mode);
        EXPECT_EQ(run.Int("reached"), 1);
        EXPECT_EQ(run.Errors().size(), mode == 1 ? 1u : 0u);
    }
}

// In mode 2 the error leaves the run loop from the failing command, with its arguments popped,
// nothing pushed and the program counter naming the command's include file and line, which the
// player puts into the runtime error.
TEST(CommandPrograms, ThrowingModeStopsAtTheFailingCommand) {
    ScriptRun run;
    ASSERT_TRUE(run.Load(R"(
.int reached
.str text = "kept"
PUSHINT 2
SETERRORMODE_0_L
.file "inc/save.qel"
PUSHINT 77
.line 12
READLINE_S_L
STOREGSTR text
PUSHINT 1
STOREGINT reached
END
)"));
    EXPECT_THROW(run.Run(), int);
    EXPECT_STREQ(run.program->GetCurrentIncludeFile(), "inc/save.qel");
    EXPECT_EQ(run.program->GetCurrentLine(), 12);
    EXPECT_EQ(run.LastError(), "File 77 does not exist");
    EXPECT_EQ(run.Str("text"), "kept");
    EXPECT_EQ(run.Int("reached"), 0);
    EXPECT_EQ(run.program->valueStackPointer, 0);
    EXPECT_EQ(run.program->stringStackPointer, 0);
}

} // namespace
