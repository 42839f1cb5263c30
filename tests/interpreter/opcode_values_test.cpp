// Constants, variables, stack housekeeping, conversions, operators and comparisons, each run as a
// small program through the loader and the fast loop.
#include "run_program_support.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

using QELTest::ScriptRun;

std::string IntText(int32_t v) {
    return std::to_string(v);
}

// L op R stored into the integer global r.
int32_t IntOp(int32_t l, int32_t r, const char* op) {
    // Builds ".int r", the two pushes, the operator and a store into r, so l is pushed first and
    // becomes the left operand.
    ScriptRun run;
    EXPECT_TRUE(run.Load(".int r\nPUSHINT " + IntText(l) + "\nPUSHINT " + IntText(r) + "\n" + op +
                         "\nSTOREGINT r\nEND\n"));
    // Every case must reach END; an error here shows its message.
    EXPECT_EQ(run.Run(), 3) << run.LastError();
    return run.Int("r");
}

// Integer arithmetic wraps in 32 bits: 65536 × 65537 is 2^32 + 65536, which wraps to 65536;
// division truncates toward zero, and the remainder takes the dividend's sign, so -7 MODI 2 is -1.
TEST(Operators, Integers) {
    struct Case {
        int32_t l, r;
        const char* op;
        int32_t expected;
    } cases[] = {
        {INT_MAX, 1, "ADDI", INT_MIN},
        {INT_MIN, 1, "SUBI", INT_MAX},
        {65536, 65537, "MULI", 65536},
        {-7, 2, "DIVI", -3},
        {-7, 2, "MODI", -1},
        {7, -2, "MODI", 1},
        {INT_MIN, -1, "DIVI", INT_MIN}, // does not fit: no trap
        {INT_MIN, -1, "MODI", 0},
        {2, -1, "POWI", 0},       // 0.5 rounds to even
        {2, 31, "POWI", INT_MIN}, // 2^31 does not fit
        {3, 3, "POWI", 27},
        {1, 33, "SHL", 2},
        {-1, 28, "SHR", 15}, // logical
        {-8, 1, "SHR", 0x7FFFFFFC},
        {12, 10, "AND", 8},
        {12, 10, "OR", 14},
        {12, 10, "XOR", 6},
        {2, 0, "LAND", 0},
        {2, -3, "LAND", 1},
        {0, 0, "LOR", 0},
        {0, 5, "LOR", 1},
        {-1, 0, "LTI", 1}, // signed
        {3, 3, "LEI", 1},
        {3, 3, "GTI", 0},
        {3, 3, "GEI", 1},
        {3, 4, "EQI", 0},
        {3, 4, "NEI", 1},
    };
    // Shift counts are taken modulo 32, so 1 SHL 33 gives 2; SHR fills with zeros, so -1 SHR 28
    // gives 15; LAND and LOR give only 0 or 1.
    for (const Case& c : cases)
        EXPECT_EQ(IntOp(c.l, c.r, c.op), c.expected) << c.l << " " << c.op << " " << c.r;
}

// Negating INT_MIN wraps back to INT_MIN; NOT flips all bits, so 5 becomes -6, while LNOT gives 1
// only for 0.
TEST(Operators, UnaryIntegers) {
    ScriptRun run;
    ASSERT_TRUE(run.Load(R"(
.int neg
.int negMin
.int complement
.int notZero
.int notFive
PUSHINT 5
NEGI
STOREGINT neg
PUSHINT -2147483648
NEGI
STOREGINT negMin
PUSHINT 5
NOT
STOREGINT complement
PUSHINT 0
LNOT
STOREGINT notZero
PUSHINT 5
LNOT
STOREGINT notFive
END
)"));
    EXPECT_EQ(run.Run(), 3);
    EXPECT_EQ(run.Int("neg"), -5);
    EXPECT_EQ(run.Int("negMin"), INT_MIN);
    EXPECT_EQ(run.Int("complement"), -6);
    EXPECT_EQ(run.Int("notZero"), 1);
    EXPECT_EQ(run.Int("notFive"), 0);
}

// Values that do not fit in 32 bits and NaN convert to INT_MIN; 2147483520 is the largest float
// below 2^31 and converts exactly.
TEST(Operators, FloatToIntegerRoundsHalvesToEven) {
    struct Case {
        float value;
        int32_t expected;
    } cases[] = {
        {2.5f, 2},
        {3.5f, 4},
        {-2.5f, -2},
        {-0.4f, 0},
        {1e10f, INT_MIN},
        {-1e10f, INT_MIN},
        {std::numeric_limits<float>::quiet_NaN(), INT_MIN},
        {2147483520.0f, 2147483520},
    };
    for (const Case& c : cases) {
        ScriptRun run;
        int32_t bits;
        // The float's bits are copied into an integer so that .raw 6 can push the exact value, NaN
        // included, without going through decimal text.
        std::memcpy(&bits, &c.value, 4);
        // DUP keeps a copy of the converted integer, so ITOF can turn it back after STOREGINT
        // consumes the first.
        ASSERT_TRUE(run.Load(".int r\n.float back\n.raw 6 " + IntText(bits) +
                             "\nFTOI\nDUP\nSTOREGINT r\nITOF\nSTOREGFLOAT back\nEND\n"));
        EXPECT_EQ(run.Run(), 3);
        EXPECT_EQ(run.Int("r"), c.expected) << c.value;
        // The round trip must give back the expected integer as a float, so for INT_MIN cases back
        // is -2^31.
        EXPECT_EQ(run.Float("back"), static_cast<float>(c.expected));
    }
}

// L op R on floats; the result is read from the float global r or the integer global t.
struct FloatResult {
    float value;
    // Read from the integer global t, where a comparison stores its 0 or 1.
    int32_t truth;
    // What Run returned, 3 at END or 1 when the operator stopped the program.
    int result;
    std::string error;
};
FloatResult FloatOp(float l, float r, const char* op, bool comparison) {
    int32_t lb, rb;
    std::memcpy(&lb, &l, 4);
    std::memcpy(&rb, &r, 4);
    ScriptRun run;
    EXPECT_TRUE(run.Load(".float r\n.int t\n.raw 6 " + IntText(lb) + "\n.raw 6 " + IntText(rb) + "\n" + op +
                         (comparison ? "\nSTOREGINT t\n" : "\nSTOREGFLOAT r\n") + "NOP\nEND\n"));
    FloatResult out;
    out.result = run.Run();
    // The globals are read whether or not the program stopped early, so a failed case still yields
    // a result to check.
    out.value = run.Float("r");
    out.truth = run.Int("t");
    out.error = run.LastError();
    return out;
}

TEST(Operators, Floats) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(FloatOp(1.5f, 2.25f, "ADDF", false).value, 3.75f);
    EXPECT_EQ(FloatOp(1.5f, 2.25f, "SUBF", false).value, -0.75f);
    EXPECT_EQ(FloatOp(1.5f, 2.0f, "MULF", false).value, 3.0f);
    EXPECT_EQ(FloatOp(3.0f, 4.0f, "DIVF", false).value, 0.75f);
    // Float division by zero gives infinity and the program goes on.
    EXPECT_TRUE(std::isinf(FloatOp(1.0f, 0.0f, "DIVF", false).value)); // no error
    EXPECT_EQ(FloatOp(5.5f, 2.0f, "MODF", false).value, 1.5f);
    // MODF keeps the dividend's sign, so -5.5 MODF 2 is -1.5.
    EXPECT_EQ(FloatOp(-5.5f, 2.0f, "MODF", false).value, -1.5f);
    EXPECT_EQ(FloatOp(2.0f, 0.5f, "POWF", false).value, std::pow(2.0f, 0.5f));
    // Modulo by a float zero stops the program whichever sign the zero has.
    for (float zero : {0.0f, -0.0f}) {
        FloatResult f = FloatOp(5.5f, zero, "MODF", false);
        EXPECT_EQ(f.result, 1);
        EXPECT_EQ(f.error, "Integer division by 0 in main.qel at line 5");
    }
    struct Case {
        float l, r;
        const char* op;
        int32_t expected;
    } comparisons[] = {
        {1, 2, "LTF", 1},   {2, 2, "LEF", 1},   {2, 1, "GTF", 1},        {1, 2, "GEF", 0},
        {2, 2, "EQF", 1},   {2, 2, "NEF", 0},   {nan, nan, "EQF", 0},    {nan, nan, "NEF", 1},
        {nan, 1, "LTF", 0}, {nan, 1, "GEF", 0}, {-0.0f, 0.0f, "EQF", 1},
    };
    // NaN compares false with everything, so only NEF gives 1 for it, and -0.0 equals 0.0.
    for (const Case& c : comparisons)
        EXPECT_EQ(FloatOp(c.l, c.r, c.op, true).truth, c.expected) << c.l << " " << c.op << " " << c.r;
}

// NEGF of 0.0 gives -0.0, which compares equal to 0, so the sign bit is checked instead.
TEST(Operators, FloatNegationFlipsTheSignBit) {
    ScriptRun run;
    ASSERT_TRUE(run.Load(".float r\nPUSHFLOAT 0.0\nNEGF\nSTOREGFLOAT r\nEND\n"));
    EXPECT_EQ(run.Run(), 3);
    EXPECT_TRUE(std::signbit(run.Float("r")));
}

TEST(Operators, IntegerDivisionByZeroStops) {
    ScriptRun run;
    ASSERT_TRUE(run.Load("PUSHINT 1\nPUSHINT 0\nDIVI\nEND\n"));
    EXPECT_EQ(run.Run(), 1);
    EXPECT_EQ(run.LastError(), "Integer division by 0 in main.qel at line 3");
    EXPECT_EQ(run.program->valueStackPointer, 0) << "both operands popped, nothing pushed";
}

// PUSHSTR -1 pushes empty text, so joining with it gives the other side unchanged; comparison goes
// by byte values, so "B" (0x42) sorts before "a" (0x61) and "b" >= "abc" is decided by the first
// byte.
TEST(Operators, StringsConcatenateAndCompareByBytes) {
    ScriptRun run;
    ASSERT_TRUE(run.Load(R"(
.str s
.str left
.str right
.int lt
.int eq
.int ne
.int ge
PUSHSTR "ab"
PUSHSTR "cd"
CONCAT
STOREGSTR s
PUSHSTR "ab"
PUSHSTR -1
CONCAT
STOREGSTR right
PUSHSTR -1
PUSHSTR "cd"
CONCAT
STOREGSTR left
PUSHSTR "B"
PUSHSTR "a"
LTS
STOREGINT lt
PUSHSTR "abc"
PUSHSTR "abc"
EQS
STOREGINT eq
PUSHSTR "abc"
PUSHSTR "abd"
NES
STOREGINT ne
PUSHSTR "b"
PUSHSTR "abc"
GES
STOREGINT ge
END
)"));
    EXPECT_EQ(run.Run(), 3);
    EXPECT_EQ(run.Str("s"), "abcd");
    EXPECT_EQ(run.Str("right"), "ab");
    EXPECT_EQ(run.Str("left"), "cd");
    EXPECT_EQ(run.Int("lt"), 1); // upper case before lower case
    EXPECT_EQ(run.Int("eq"), 1);
    EXPECT_EQ(run.Int("ne"), 1);
    EXPECT_EQ(run.Int("ge"), 1);
    EXPECT_EQ(run.program->stringStackPointer, 0);
}

// ADDGINT wraps INT_MAX + 1 to INT_MIN; .raw 5 pushes a value stored as an integer and .raw 6 one
// stored as a float; g goes 1.5 + 2.0 - 0.25 = 3.25; PUSHSTR 0 pushes the first string table entry
// and -1 empty text.
TEST(Variables, ConstantsGlobalsAndCompoundAssignment) {
    ScriptRun run;
    ASSERT_TRUE(run.Load(R"(
.int i = 2147483647
.int bits
.float f
.float g = 1.5
.str s = "kept"
.str t
.str first
.str empty = "x"
PUSHINT 1
ADDGINT i
.raw 5 -1077936128
STOREGINT bits
.raw 6 -1077936128
STOREGFLOAT f
PUSHFLOAT 2.0
ADDGFLOAT g
PUSHFLOAT 0.25
SUBGFLOAT g
PUSHINT 3
SUBGINT bits
LOADGSTR s
STOREGSTR t
PUSHSTR 0
STOREGSTR first
PUSHSTR -1
STOREGSTR empty
END
)"));
    EXPECT_EQ(run.Run(), 3);
    EXPECT_EQ(run.Int("i"), INT_MIN);
    EXPECT_EQ(run.Int("bits"), -1077936128 - 3);
    EXPECT_EQ(run.Float("f"), -1.5f);
    EXPECT_EQ(run.Float("g"), 3.25f);
    EXPECT_EQ(run.Str("t"), "kept");
    // LOADGSTR copies, so s keeps "kept" after t takes it.
    EXPECT_EQ(run.Str("s"), "kept");
    EXPECT_EQ(run.Str("first"), "kept"); // the string table's first entry
    EXPECT_EQ(run.Str("empty"), "");
}

// The writer builds the program by hand so that the string table holds the byte E9 on its own,
// which is not valid UTF-8.
TEST(Variables, StringConstantsThatAreNotUtf8AreConverted) {
    QEL::BytecodeWriter w;
    w.includeFiles.push_back("main.qel");
    w.strings.push_back("caf\xE9"); // Windows-1252
    w.stringVariables.push_back({-1, "s"});
    w.Emit(7, 0);
    w.Emit(116, 0);
    w.Emit(174);
    ScriptRun run;
    ASSERT_TRUE(run.LoadWriter(w));
    EXPECT_EQ(run.Run(), 3);
    // The loader converts the entry, so the one byte becomes the two UTF-8 bytes C3 A9.
    EXPECT_EQ(run.Str("s"), "caf\xC3\xA9");
}

// POP after DUP leaves one array reference for ALEN; the second part yields with the reference and
// its copy both on the stack.
TEST(Variables, DuplicateAndDiscard) {
    ScriptRun run;
    ASSERT_TRUE(run.Load(R"(
.array a int[3]
.int len
LOADGARRAY a
DUP
POP
ALEN
STOREGINT len
PUSHSTR "gone"
POPSTR
YIELDSYNC
LOADGARRAY a
DUP
YIELDSYNC
END
)"));
    EXPECT_EQ(run.Run(), 0);
    EXPECT_EQ(run.Int("len"), 3);
    EXPECT_EQ(run.program->stringStackPointer, 0);
    EXPECT_STREQ(run.program->stringStack[0].GetText(), "gone") << "a popped string keeps its text";
    EXPECT_EQ(run.Run(), 0);
    ASSERT_EQ(run.program->valueStackPointer, 2);
    // Both entries point at the global array itself.
    EXPECT_EQ(run.program->valueStack[0].array, &run.Array("a"));
    EXPECT_EQ(run.program->valueStack[1].array, &run.Array("a"));
}

} // namespace
