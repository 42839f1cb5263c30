// The JSON opcodes through the run loop: arrays and types from and to text and files.
#include "run_program_support.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace {

using QELTest::Ints;
using QELTest::ScriptRun;

// AFROMJSON takes the text pushed first and the array reference on top, and ATOJSON takes the
// array alone; bad is declared with room but gets text that does not parse.
TEST(JsonOpcodes, ArraysFromAndToText) {
    ScriptRun run;
    ASSERT_TRUE(run.Load(R"(
.array a int[-1]
.array bad int[4]
.array e int[-1]
.str text
.str emptyText
PUSHSTR "[1,2,3]"
LOADGARRAY a
AFROMJSON
PUSHSTR "not json"
LOADGARRAY bad
AFROMJSON
LOADGARRAY a
ATOJSON
STOREGSTR text
LOADGARRAY e
ATOJSON
STOREGSTR emptyText
END
)"));
    EXPECT_EQ(run.Run(), 3) << run.LastError();
    EXPECT_EQ(Ints(run.Array("a")), (std::vector<int32_t>{1, 2, 3}));
    // Count and capacity both 0 show that the failed parse left the array with no storage rather
    // than its declared slots.
    EXPECT_EQ(run.Array("bad").count, 0u) << "text that does not parse empties the array";
    EXPECT_EQ(run.Array("bad").capacity, 0);
    // The written text puts a space after each comma, and an empty array becomes a bare pair of
    // brackets.
    EXPECT_EQ(run.Str("text"), "[1, 2, 3]");
    EXPECT_EQ(run.Str("emptyText"), "[]");
    EXPECT_EQ(run.program->stringStackPointer, 0);
}

// p is filled from text and written back; q gets score 5 and then the unparsable "{", which is
// expected to reset it.
TEST(JsonOpcodes, TypesFromAndToText) {
    ScriptRun run;
    ASSERT_TRUE(run.Load(R"(
.type Player
.field name string
.field score int
.endtype
.typevar p Player
.typevar q Player
.str text
.int score
PUSHSTR "{\"name\": \"Ann\", \"score\": 12}"
LOADGTYPE p
TFROMJSON
LOADGTYPE p
TTOJSON
STOREGSTR text
LOADGTYPE p
FGETINT Player.score
STOREGINT score
LOADGTYPE q
PUSHINT 5
FSETINT Player.score
PUSHSTR "{"
LOADGTYPE q
TFROMJSON
END
)"));
    EXPECT_EQ(run.Run(), 3) << run.LastError();
    EXPECT_EQ(run.Int("score"), 12);
    // Written type text puts each field on its own line indented by four spaces, with ", " ending
    // every field but the last.
    EXPECT_EQ(run.Str("text"), "{\n    \"name\": \"Ann\", \n    \"score\": 12\n}");
    // Field 1 of type 0 is score; its value is read straight from the instance's field bytes at
    // that field's offset.
    EXPECT_EQ(*reinterpret_cast<int32_t*>(run.Type("q").fields + run.program->types[0].fields[1].offset), 0)
        << "text that does not parse resets the instance";
}

// The raw: prefix takes the path as given; a is declared int[2] but holds 4, 5, 6, so 2 is the
// highest index and three elements are saved, then loaded back into the empty b.
TEST(JsonOpcodes, ArraysThroughFiles) {
    QELTest::TempDir dir;
    std::string path = "raw:" + (dir / "scores.json");
    ScriptRun run;
    ASSERT_TRUE(run.Load(".array a int[2] = 4, 5, 6\n.array b int[-1]\n.int after\n"
                         "PUSHSTR \"" +
                         path +
                         "\"\nLOADGARRAY a\nASAVEJSON\n"
                         "PUSHSTR \"" +
                         path +
                         "\"\nLOADGARRAY b\nALOADJSON\n"
                         "PUSHSTR \"raw:/proc/no/such/folder/x.json\"\nLOADGARRAY a\nASAVEJSON\n"
                         "PUSHINT 1\nSTOREGINT after\nEND\n"));
    EXPECT_EQ(run.Run(), 3) << run.LastError();
    EXPECT_EQ(QELTest::ReadFile(dir / "scores.json"), "[4, 5, 6]");
    EXPECT_EQ(Ints(run.Array("b")), (std::vector<int32_t>{4, 5, 6}));
    // After the failed save into a folder that does not exist, the program still sets after and
    // reaches END.
    EXPECT_EQ(run.Int("after"), 1) << "a file that cannot be written is not a runtime error";
}

} // namespace
