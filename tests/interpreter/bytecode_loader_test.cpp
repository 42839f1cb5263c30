// The bytecode loader over files built with the BytecodeWriter: every rejecting check with its
// message, the values the loader derives, the debug tables, and the safe forms for bad input.
#include "interpreter_test_support.h"

#include "bcasm/assembler.h"
#include "interpreter/bytecode_format.h"
#include "interpreter/bytecode_verifier.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

using QEL::BytecodeWriter;
using QELTest::CapturedReports;
using QELTest::Load;
using QELTest::MinimalProgram;
using QELTest::NewProgram;

int32_t FloatBits(float f) {
    int32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

// A type with an integer, a string and a float field, in that file order.
BytecodeWriter::Type IntStringFloatType() {
    // The loader does not keep this order in memory: FieldOffsetsOperandsAndSentinel expects the
    // string at offset 0, the float at 24 and the integer at 28, for a size of 32. Cases below
    // index these fields as 0, 1 and 2, so index 3 is one past the end.
    BytecodeWriter::Type t;
    t.fields.push_back({1, 0, 0, {}, "count"});
    t.fields.push_back({3, 0, 1, {}, "label"});
    t.fields.push_back({2, 0, 2, {}, "speed"});
    return t;
}

// One rejected file: change edits a loadable writer, and message is the exact last error the load
// must report. name becomes the test name through the generator given to INSTANTIATE_TEST_SUITE_P.
struct RejectCase {
    const char* name;
    std::function<void(BytecodeWriter&)> change;
    const char* message;
};

class LoaderRejects : public testing::TestWithParam<RejectCase> {};

// Every case starts from MinimalProgram plus the three-field type, so type index 0 and field
// indices 0 to 2 exist and a case need only push one value out of range. The load must return 0,
// and the last captured report must match the case's message word for word.
TEST_P(LoaderRejects, WithItsMessage) {
    CapturedReports reports;
    BytecodeWriter w = MinimalProgram();
    w.types.push_back(IntStringFloatType());
    GetParam().change(w);
    auto program = NewProgram();
    EXPECT_EQ(Load(*program, w), 0);
    EXPECT_EQ(CapturedReports::LastError(), GetParam().message);
}

// 1024 bytes is one more than the 1023-byte name that NamesUpTo1023BytesLoadAndUnscramble loads,
// so each "too long" case sits just past the limit.
const std::string kLongName(1024, 'n');

INSTANTIATE_TEST_SUITE_P(
    Checks, LoaderRejects,
    testing::Values(
        RejectCase{"OldVersion", [](BytecodeWriter& w) { w.version = 12; },
                   "Cannot load bytecode file because it was compiled with an old compiler"},
        RejectCase{"NewVersion", [](BytecodeWriter& w) { w.version = 14; },
                   "Cannot load bytecode file because it was compiled with a newer compiler, you will need "
                   "to update "
                   "your QEL player app"},
        RejectCase{"StringCheck",
                   [](BytecodeWriter& w) {
                       w.strings = {"abc"};
                       // StringCheckValues gives -100 for the table {"abc"}, so -99 is one off the
                       // value the loader computes.
                       w.stringCheckOverride = -99;
                   },
                   "Bytecode error, String table is corrupt"},
        RejectCase{"FieldName", [](BytecodeWriter& w) { w.types[0].fields[0].name = kLongName; },
                   "Type field name is too long"},
        RejectCase{"IntName",
                   [](BytecodeWriter& w) {
                       // The value 1 is an ordinary default; only the name is out of range.
                       w.intVariables.push_back({1, kLongName});
                   },
                   "Integer variable name is too long"},
        RejectCase{"FloatName",
                   [](BytecodeWriter& w) {
                       w.floatVariables.push_back({1, kLongName});
                   },
                   "Float variable name is too long"},
        RejectCase{
            "StringIndex",
            [](BytecodeWriter& w) {
                w.strings = {"a"};
                // A string variable's default is an index into the string table; with one string
                // only index 0 exists, so 1 is out of bounds.
                w.stringVariables.push_back({1, "s"});
            },
            "Bytecode error, String table index out of bounds when reading string variable default value"},
        RejectCase{"StringName",
                   [](BytecodeWriter& w) {
                       w.stringVariables.push_back({-1, kLongName});
                   },
                   "String variable name is too long"},
        RejectCase{"TypeVariableIndex",
                   [](BytecodeWriter& w) {
                       // Only type 0 exists here, so index 1 is one past the end;
                       // TypeVariableNegative shows that -1 fails the same check.
                       w.typeVariables.push_back({1, "t"});
                   },
                   "Bytecode error, Type struct index out of bounds when reading type variable"},
        RejectCase{"TypeVariableNegative",
                   [](BytecodeWriter& w) {
                       w.typeVariables.push_back({-1, "t"});
                   },
                   "Bytecode error, Type struct index out of bounds when reading type variable"},
        RejectCase{"TypeName",
                   [](BytecodeWriter& w) {
                       // Index 0 is valid, so the name alone brings the failure.
                       w.typeVariables.push_back({0, kLongName});
                   },
                   "Type variable name is too long"},
        RejectCase{"NoDimensions",
                   [](BytecodeWriter& w) {
                       // Array entries are given as kind, type index, bounds, a has-defaults flag,
                       // defaults and name; an empty bounds list has no dimensions at all.
                       w.arrayVariables.push_back({1, 0, {}, false, {}, "a"});
                   },
                   "Bytecode error, Array has no dimensions"},
        RejectCase{"SevenDimensions",
                   [](BytecodeWriter& w) {
                       // Seven bounds of 1 each: the dimension count alone is refused, not the
                       // size.
                       w.arrayVariables.push_back({1, 0, {1, 1, 1, 1, 1, 1, 1}, false, {}, "a"});
                   },
                   "Bytecode error, Array has too many dimensions"},
        RejectCase{"TypeDefaults",
                   [](BytecodeWriter& w) {
                       // Kind 4 is the array of types, whose elements take no defaults even when
                       // the flag comes with a single 0.
                       w.arrayVariables.push_back({4, 0, {0}, true, {0}, "a"});
                   },
                   "Bytecode error, Array of types should not have default values"},
        RejectCase{
            "ArrayStringIndex",
            [](BytecodeWriter& w) {
                // A bound of n gives n + 1 elements, so bound 1 takes two defaults. -1 loads
                // within TruncatedFilesNeverCrash's {0, 1, -1}, which leaves -2 as the index that
                // fails.
                w.arrayVariables.push_back({3, 0, {1}, true, {-1, -2}, "a"});
            },
            "Bytecode error, String table index out of bounds when reading array variable default value"},
        RejectCase{"ArrayName",
                   [](BytecodeWriter& w) {
                       // A valid integer array whose only fault is its name.
                       w.arrayVariables.push_back({1, 0, {1}, false, {}, kLongName});
                   },
                   "Array variable name is too long"},
        RejectCase{"Opcode2296",
                   [](BytecodeWriter& w) {
                       w.instructions.insert(w.instructions.begin(), {2296, 0, 0, 1, 0});
                   },
                   "Bytecode contains unknown instructions, please update the QEL Player"},
        RejectCase{"FieldType", [](BytecodeWriter& w) { w.Emit(29, 0, 1); },
                   "Bytecode error, invalid type index when calculating variable offsets"},
        RejectCase{"FieldIndex", [](BytecodeWriter& w) { w.Emit(29, 3, 0); },
                   "Bytecode error, invalid variable index when calculating variable offsets"},
        RejectCase{"FunctionName",
                   [](BytecodeWriter& w) {
                       // Here the function's own name is 1024 bytes and it has no variables.
                       w.functions.push_back({kLongName, 0, {}});
                   },
                   "Function name is too long"},
        RejectCase{"FunctionVariableName",
                   [](BytecodeWriter& w) {
                       // A valid function name with one variable whose name is 1024 bytes; that
                       // name is checked under the parameter-or-variable message.
                       w.functions.push_back({"f", 0, {{kLongName, 1, 0}}});
                   },
                   "Function parameter or variable name is too long"},
        // Safe forms for input the compiler never writes.
        RejectCase{"ArrayKind",
                   [](BytecodeWriter& w) {
                       // Kinds 1 to 4 are the integer, float, string and type arrays used in this
                       // file; 5 is none of them.
                       w.arrayVariables.push_back({5, 0, {1}, false, {}, "a"});
                   },
                   "Bytecode error, Unrecognised array variable type"},
        RejectCase{"ArrayTypeIndex",
                   [](BytecodeWriter& w) {
                       // A type array whose element type 3 is past the only type, 0.
                       w.arrayVariables.push_back({4, 3, {1}, false, {}, "a"});
                   },
                   "Bytecode error, Type struct index out of bounds when reading array variable"},
        RejectCase{"TwoDimensionDefaults",
                   [](BytecodeWriter& w) {
                       // Two bounds of 1 with two defaults: the dimension count alone brings the
                       // refusal.
                       w.arrayVariables.push_back({1, 0, {1, 1}, true, {1, 2}, "a"});
                   },
                   "Bytecode error, Only arrays of one dimension can have default values"},
        RejectCase{"FieldTypeIndex",
                   [](BytecodeWriter& w) {
                       // Kind 4 makes the field a nested type. Index 5 is past the one type, and
                       // the field's own position 3 follows the three existing fields.
                       w.types[0].fields.push_back({4, 5, 3, {}, "inner"});
                   },
                   "Bytecode error, Type struct index out of bounds when reading type field"},
        RejectCase{"TypeContainsItself",
                   [](BytecodeWriter& w) {
                       // The same kind points at type 0, the very type this field is added to, so
                       // the type would hold an instance of itself.
                       w.types[0].fields.push_back({4, 0, 3, {}, "self"});
                   },
                   "Bytecode error, a type contains itself"},
        RejectCase{"TypeArrayOfItself",
                   [](BytecodeWriter& w) {
                       // Kind 14 with bound 2 also points at type 0; an array of the enclosing
                       // type counts as containing itself.
                       w.types[0].fields.push_back({14, 0, 3, {2}, "many"});
                   },
                   "Bytecode error, a type contains itself"},
        RejectCase{"ArrayFieldDimensions",
                   [](BytecodeWriter& w) {
                       // Kind 11 is read as an array field, and like array variables it needs at
                       // least one bound.
                       w.types[0].fields.push_back({11, 0, 3, {}, "none"});
                   },
                   "Bytecode error, Array has no dimensions"},
        RejectCase{"KeyField", [](BytecodeWriter& w) { w.types[0].keyField = 3; },
                   "Bytecode error, invalid key field in type"},
        RejectCase{
            "PluginNameOutsideItsFolder",
            [](BytecodeWriter& w) {
                // A name that cannot be a folder fails before any library is looked for.
                w.plugins.push_back({"../x", {}});
            },
            "Failed to load plugin \"../x\" required by this app, it may not be available for this platform"},
        RejectCase{
            "HugeNestedGlobalArray",
            [](BytecodeWriter& w) {
                // Five bounds whose element counts together far exceed memory; the load refuses
                // with the memory message instead of building the array.
                w.arrayVariables.push_back({3, 0, {0, 1, 0x7A7A43F8, 0x7A7A7A7A, -34182}, false, {}, "a"});
            },
            "Bytecode error, global variables need too much memory"},
        RejectCase{"HugeGlobalArray",
                   [](BytecodeWriter& w) {
                       // A single bound of 0x7FFFFFF0 means 0x7FFFFFF1 integer elements, about 8
                       // GiB at four bytes each, so the load is refused as needing too much
                       // memory.
                       w.arrayVariables.push_back({1, 0, {0x7FFFFFF0}, false, {}, "a"});
                   },
                   "Bytecode error, global variables need too much memory"}),
    [](const testing::TestParamInfo<RejectCase>& caseInfo) { return caseInfo.param.name; });

// Operands the run loop relies on without checking: each bad one rejects the file.
struct OperandCase {
    // One instruction to insert: its opcode and its a and b operands, with the case named for the
    // operand that is out of range.
    const char* name;
    int32_t opcode, a, b;
};

class LoaderVerifies : public testing::TestWithParam<OperandCase> {};

TEST_P(LoaderVerifies, RejectsBadOperand) {
    CapturedReports reports;
    BytecodeWriter w = MinimalProgram();
    w.types.push_back(IntStringFloatType());
    w.strings = {"s"};
    w.labels = {0, 5};
    w.intVariables.push_back({0, "i"});
    const OperandCase& c = GetParam();
    w.instructions.insert(w.instructions.begin(), {c.opcode, c.a, c.b, 3, 0});
    auto program = NewProgram();
    EXPECT_EQ(Load(*program, w), 0);
    EXPECT_EQ(CapturedReports::LastError(), "Bytecode error, instruction 0 has an invalid operand");
}

// Each operand sits just outside what AcceptsOperandsAtTheirLimits accepts: string -2 against -1,
// integer global 1 against 0, and GOSUB label 2 against two labels. The field opcodes 31 and 29
// are used on a field of the other kind, since field 0 is the integer and field 1 the string.
INSTANTIATE_TEST_SUITE_P(
    Operands, LoaderVerifies,
    testing::Values(OperandCase{"StringConstant", 7, 1, 0}, OperandCase{"StringConstantNegative", 7, -2, 0},
                    OperandCase{"IntGlobal", 8, 1, 0}, OperandCase{"FloatGlobal", 9, 0, 0},
                    OperandCase{"ArrayGlobal", 12, 0, 0}, OperandCase{"StoreIntGlobal", 114, -1, 0},
                    OperandCase{"TempType", 18, 1, 0}, OperandCase{"LocalType", 39, 0, 1},
                    OperandCase{"JumpPastEnd", 148, 3, 0}, OperandCase{"JumpNegative", 146, -1, 0},
                    OperandCase{"CallPastEnd", 36, 9, 0}, OperandCase{"GosubLabel", 34, 2, 0},
                    OperandCase{"LabelTarget", 149, 1, 0}, OperandCase{"PatchEnd", 154, 2, 4},
                    OperandCase{"PatchIntoBadOperand", 154, 1, 9}, OperandCase{"Reserve", 38, -1, 0},
                    OperandCase{"ReserveStrings", 41, 0, 1025}, OperandCase{"DimZero", 45, 0, 1},
                    OperandCase{"DimKind", 45, 1, 6}, OperandCase{"DimTypeIndex", 45, 1, 4 | (1 << 8)},
                    OperandCase{"PluginIndex", 155, 0, 0}, OperandCase{"StringFieldOnInteger", 31, 0, 0},
                    OperandCase{"IntegerFieldOnString", 29, 1, 0}),
    [](const testing::TestParamInfo<OperandCase>& caseInfo) { return caseInfo.param.name; });

// Each instruction uses an operand at the edge of its check; the load must succeed, and on failure
// the last error is printed.
TEST(BytecodeLoader, AcceptsOperandsAtTheirLimits) {
    CapturedReports reports;
    BytecodeWriter w = MinimalProgram();
    w.types.push_back(IntStringFloatType());
    w.strings = {"s"};
    // The single label points at instruction 1, and the GOSUB at index 4 uses label index 0.
    w.labels = {1};
    w.intVariables.push_back({0, "i"});
    // MinimalProgram's instructions are dropped, so the indices are exactly the eight emitted
    // here, 0 to 7.
    w.instructions.clear();
    w.Emit(7, -1); // empty string constant
    w.Emit(7, 0);
    w.Emit(8, 0);
    // Index 8 is one past the last emitted instruction. The loader appends an end instruction
    // there, and FieldOffsetsOperandsAndSentinel reads it at instructions[instructionCount], so a
    // jump to it is in range.
    w.Emit(148, 8); // jump to the end instruction
    w.Emit(34, 0);
    w.Emit(31, 1, 0);    // field index 1 (the string) becomes offset 0
    w.Emit(154, 0, 174); // patch instruction 0 into an end instruction
    w.Emit(2295);
    // Start at the last emitted instruction, index 7.
    w.startIndex = 7;
    auto program = NewProgram();
    EXPECT_EQ(Load(*program, w), 1) << CapturedReports::LastError();
}

TEST(BytecodeLoader, StringCheckValues) {
    // Check values for single tables; for a three-string table the loader accepts their sum, as
    // shown below.
    EXPECT_EQ(BytecodeWriter::StringTableCheckValue({"abc"}), -100);
    EXPECT_EQ(BytecodeWriter::StringTableCheckValue({}), 0);
    EXPECT_EQ(BytecodeWriter::StringTableCheckValue({"x"}), 0);
    EXPECT_EQ(BytecodeWriter::StringTableCheckValue({"a\xFF"}), -1);
    // The loader accepts the value it computes for those strings.
    BytecodeWriter w = MinimalProgram();
    w.strings = {"abc", "a\xFF", "x"};
    // -100 for "abc", -1 for "a\xFF" and 0 for "x" add up to -101, the value written here.
    w.stringCheckOverride = -101;
    auto program = NewProgram();
    CapturedReports reports;
    EXPECT_EQ(Load(*program, w), 1) << CapturedReports::LastError();
    // All three strings are kept, and the first reads back as written.
    ASSERT_EQ(program->stringCount, 3u);
    EXPECT_STREQ(program->strings[0].get(), "abc");
}

TEST(BytecodeLoader, FieldOffsetsOperandsAndSentinel) {
    CapturedReports reports;
    // A bare writer rather than MinimalProgram, so the only instructions are the two emitted here;
    // the one include file lets them carry file 0.
    BytecodeWriter w;
    w.includeFiles = {"main.qel"};
    w.types.push_back(IntStringFloatType());
    // Opcode 30 names field index 2 of type 0, the float; the loader rewrites a to that field's
    // byte offset, 24.
    w.Emit(30, 2, 0, 5, 0); // float field by index
    w.Emit(4, 0, 0, 7, 0);
    auto program = NewProgram();
    ASSERT_EQ(Load(*program, w), 1) << CapturedReports::LastError();
    const QEL::TypeStruct& type = program->types[0];
    // The string field takes bytes 0 to 23, the float 24 to 27 and the integer 28 to 31, so the
    // instance is 32 bytes.
    EXPECT_EQ(type.fields[0].offset, 28u);
    EXPECT_EQ(type.fields[1].offset, 0u);
    EXPECT_EQ(type.fields[2].offset, 24u);
    EXPECT_EQ(type.size, 32u);
    EXPECT_EQ(program->instructions[0].a, 24);
    ASSERT_EQ(program->instructionCount, 2u);
    // The end instruction sits at index instructionCount, one past the two counted instructions.
    const QEL::Instruction& end = program->instructions[2];
    EXPECT_EQ(end.opcode, 174);
    EXPECT_EQ(end.line, 7);
    EXPECT_EQ(end.file, 0);
    // Loading sets the run budget to its initial value.
    EXPECT_EQ(program->budget, QEL::ScriptProgram::kInitialBudget);

    // Strings and headers after a float start on an 8-byte boundary.
    BytecodeWriter padded = MinimalProgram();
    BytecodeWriter::Type t;
    // Here the float comes first at offset 0. The string after it starts at 8, not 4, and the
    // integer follows the string's 24 bytes at 32, so 32 + 4 gives the size 36.
    t.fields.push_back({2, 0, 0, {}, "f"});
    t.fields.push_back({3, 0, 1, {}, "s"});
    t.fields.push_back({1, 0, 2, {}, "i"});
    padded.types.push_back(t);
    auto second = NewProgram();
    ASSERT_EQ(Load(*second, padded), 1);
    EXPECT_EQ(second->types[0].fields[1].offset, 8u);
    EXPECT_EQ(second->types[0].fields[2].offset, 32u);
    EXPECT_EQ(second->types[0].size, 36u);
}

TEST(BytecodeLoader, DebugFlagZeroLeavesNameTablesAbsent) {
    CapturedReports reports;
    BytecodeWriter w = MinimalProgram();
    // With the debug flag 0, variable values and type field names still load. The name tables and
    // function table stay null, and functionCount is 0 even though a function is written.
    w.debugFlag = 0;
    w.types.push_back(IntStringFloatType());
    w.intVariables.push_back({5, "score"});
    w.functions.push_back({"f", 0, {}});
    auto program = NewProgram();
    ASSERT_EQ(Load(*program, w), 1) << CapturedReports::LastError();
    EXPECT_EQ(program->intVariables[0], 5);
    EXPECT_EQ(program->intVariableNames, nullptr);
    EXPECT_EQ(program->arrayVariableNames, nullptr);
    EXPECT_EQ(program->functions, nullptr);
    EXPECT_EQ(program->functionCount, 0u);
    // Type field names are kept even without debug information.
    EXPECT_STREQ(program->types[0].fields[1].name.GetText(), "label");
}

TEST(BytecodeLoader, NamesUpTo1023BytesLoadAndUnscramble) {
    CapturedReports reports;
    BytecodeWriter w = MinimalProgram();
    // 1023 bytes is the longest name this test loads; kLongName's 1024 is refused.
    std::string longest(1023, 'q');
    longest[0] = 'Z'; // the byte that scrambles to 0 with the key stays as it is
    w.intVariables.push_back({1, longest});
    // A name with bytes above 0x7F must come back byte for byte.
    w.floatVariables.push_back({1.5f, "caf\xC3\xA9"});
    auto program = NewProgram();
    ASSERT_EQ(Load(*program, w), 1) << CapturedReports::LastError();
    EXPECT_EQ(program->intVariableNames[0].GetText(), longest);
    EXPECT_STREQ(program->floatVariableNames[0].GetText(), "caf\xC3\xA9");
    EXPECT_EQ(program->floatVariables[0], 1.5f);
}

TEST(BytecodeLoader, UnrecognisedFieldKindAndNegativeBoundDoNotStopTheLoad) {
    CapturedReports reports;
    BytecodeWriter w = MinimalProgram();
    BytecodeWriter::Type t;
    // Kind 7 is no known field kind: the loader reports it, sets its kind to 0 and gives it no
    // space. The float therefore lands at offset 0 and the type is 4 bytes.
    t.fields.push_back({7, 0, 0, {}, "odd"});
    t.fields.push_back({2, 0, 1, {}, "f"});
    w.types.push_back(t);
    w.arrayVariables.push_back({1, 0, {-2}, false, {}, "a"});
    // Bound 0 gives one element, which takes the single float default 2.5 through its bits.
    w.arrayVariables.push_back({2, 0, {0}, true, {FloatBits(2.5f)}, "b"});
    // Bound -1 gives 0 elements without a report, even with the defaults flag set and no defaults.
    w.arrayVariables.push_back({3, 0, {-1}, true, {}, "c"});
    auto program = NewProgram();
    ASSERT_EQ(Load(*program, w), 1);
    // Exactly two reports, so bound -1 adds none.
    ASSERT_EQ(CapturedReports::Errors().size(), 2u);
    EXPECT_EQ(CapturedReports::Errors()[0], "Bytecode error, Unrecognised variable type");
    EXPECT_EQ(CapturedReports::Errors()[1], "Array size cannot be less than -1 in  at line 0");
    EXPECT_EQ(program->types[0].fields[0].kind, 0);
    EXPECT_EQ(program->types[0].fields[1].offset, 0u);
    EXPECT_EQ(program->types[0].size, 4u);
    EXPECT_EQ(program->arrayVariables[0].count, 0u);
    ASSERT_EQ(program->arrayVariables[1].count, 1u);
    EXPECT_EQ(QEL::ArrayFloats(&program->arrayVariables[1])[0], 2.5f);
    EXPECT_EQ(program->arrayVariables[2].count, 0u);
}

TEST(BytecodeLoader, AssembledProgramRoundTrips) {
    const char* text = R"(
.company "Acme"
.render 3
.type Point
.field x int
.field name string
.field pos float[2]
.endtype
.type Holder
.field p Point
.field many Point[1]
.endtype
.int score = 42
.float speed = 2.5
.str title = "hello"
.typevar h Holder
.array grid int[2, 3]
.array names string[1] = "a", "b"
.array pts Point[0]
.start main
.file "lib.qel"
.line 100
helper:
    FSETINT Point.x
    RETFUNC
.file "main.qel"
main:
    PUSHSTR "hello"
    LOADGINT score
    GOSUB helper
    JMP done
    CALL helper
done:
    SIN_F_F
    END
.function helper helper
.var a int -4
.var list Point[] 0
.endfunction
)";
    BytecodeWriter w;
    std::string error;
    // The assembler fills the writer from the text; on failure error holds its message.
    ASSERT_TRUE(QEL::AssembleBytecode(text, "test.qasm", w, error)) << error;
    CapturedReports reports;
    auto program = NewProgram();
    ASSERT_EQ(Load(*program, w), 1) << CapturedReports::LastError();

    // Include files are listed in the order their .file directives appear, lib.qel before
    // main.qel.
    ASSERT_EQ(program->includeFileCount, 2u);
    EXPECT_STREQ(program->includeFiles[0].get(), "lib.qel");
    ASSERT_EQ(program->typeCount, 2u);
    EXPECT_EQ(program->types[0].fieldCount, 3u);
    EXPECT_EQ(program->types[0].fields[2].kind, QEL::Bytecode::kKindArray);
    EXPECT_EQ(program->types[0].fields[2].dimensionCount, 1u);
    // float[2] keeps bound 2 as written, not the element count 3.
    EXPECT_EQ(program->types[0].fields[2].bounds[0], 2);
    EXPECT_EQ(program->types[1].fields[0].typeIndex, 0);
    EXPECT_EQ(program->intVariables[0], 42);
    EXPECT_STREQ(program->intVariableNames[0].GetText(), "score");
    EXPECT_EQ(program->floatVariables[0], 2.5f);
    EXPECT_STREQ(program->stringVariables[0].GetText(), "hello");
    EXPECT_STREQ(program->arrayVariableNames[1].GetText(), "names");
    // grid int[2, 3]: the outer bound 2 gives 3 sub-arrays, and each inner bound 3 gives 4
    // integers.
    EXPECT_EQ(program->arrayVariables[0].count, 3u);
    EXPECT_EQ(QEL::ArraySubArrays(&program->arrayVariables[0])[2]->count, 4u);
    // names string[1] has two elements, filled in order by "a" and "b".
    EXPECT_STREQ(QEL::ArrayStrings(&program->arrayVariables[1])[1]->GetText(), "b");
    // pts Point[0] still has one element.
    EXPECT_EQ(program->arrayVariables[2].count, 1u);
    // The type variable is constructed with its nested instance and arrays.
    const QEL::TypeInstance& holder = program->typeVariables[0];
    ASSERT_NE(holder.fields, nullptr);
    // The Holder instance keeps its many field, Point[1], as an array at that field's offset,
    // holding 2 elements.
    auto* many = reinterpret_cast<QEL::ScriptArray*>(holder.fields + program->types[1].fields[1].offset);
    EXPECT_EQ(many->count, 2u);

    // helper's two instructions take indices 0 and 1, so .start main sets the program counter to
    // 2.
    EXPECT_EQ(program->programCounter, 2);
    ASSERT_EQ(program->instructionCount, 9u);
    // FSETINT Point.x is loaded with x's byte offset as its a operand.
    EXPECT_EQ(program->instructions[0].a, static_cast<int32_t>(program->types[0].fields[0].offset));
    EXPECT_EQ(program->instructions[0].line, 101);
    EXPECT_EQ(program->instructions[0].file, 0);
    // Instruction 2, PUSHSTR, is the first after .file "main.qel", so its file is include file 1.
    EXPECT_EQ(program->instructions[2].file, 1);
    EXPECT_EQ(program->instructions[4].opcode, 34);
    // Only one label is made, helper's index 0, for the GOSUB; JMP and CALL below carry
    // instruction indices directly.
    ASSERT_EQ(program->labelCount, 1u);
    EXPECT_EQ(program->labels[0], 0);
    // JMP done becomes 7, the index of SIN_F_F after JMP at 5 and CALL at 6; CALL helper becomes
    // 0.
    EXPECT_EQ(program->instructions[5].a, 7);
    EXPECT_EQ(program->instructions[6].a, 0);
    // The SIN_F_F mnemonic loads as an opcode of 176 or more.
    EXPECT_GE(program->instructions[7].opcode, 176);
    ASSERT_EQ(program->functionCount, 1u);
    EXPECT_STREQ(program->functions[0].name.GetText(), "helper");
    // .var a int -4 gives slot -4, and list Point[] is an array of kind 4.
    ASSERT_EQ(program->functions[0].variableCount, 2);
    EXPECT_EQ(program->functions[0].variables[0].slot, -4);
    EXPECT_EQ(program->functions[0].variables[1].isArray, 1);
    EXPECT_EQ(program->functions[0].variables[1].kind, 4);

    // Unloading keeps the header values and empties everything else.
    program->UnloadProgram();
    EXPECT_EQ(program->instructions, nullptr);
    EXPECT_EQ(program->typeCount, 0u);
    EXPECT_EQ(program->framePointer, -1);
    EXPECT_STREQ(program->GetCurrentIncludeFile(), "");
    EXPECT_EQ(program->GetCurrentLine(), 0);
}

TEST(BytecodeLoader, PreloadReadsTheHeaderAndSkipsExactlyItsLength) {
    CapturedReports reports;
    BytecodeWriter w = MinimalProgram();
    w.companyName = "Acme";
    w.renderMode = 3;
    w.reserved = 77;
    auto program = NewProgram();
    // Build produces the whole file; preload reads only its header, from memory.
    std::string bytes = w.Build();
    EXPECT_EQ(QEL::PreloadBytecodeFromMemory(*program, reinterpret_cast<const uint8_t*>(bytes.data()),
                                             bytes.size()),
              1);
    EXPECT_STREQ(program->companyFolderName.GetText(), "Acme");
    EXPECT_EQ(program->renderMode, 3);
    EXPECT_EQ(program->reservedHeaderValue, 77);
    EXPECT_EQ(program->pluginCount, 0u);

    // A longer block than its three fields: the extra bytes are skipped, not read as plugins.
    BytecodeWriter padded = MinimalProgram();
    // Eleven bytes that the preload reads as a four-byte length 2, the name "AB", a render mode
    // byte 1 and a four-byte value 5, as the checks below confirm.
    std::string header("\x02\0\0\0AB\x01\x05\0\0\0", 11);
    // Eight more bytes past those fields. They must be skipped as part of the block, not read as
    // plugin entries, and the full load must still succeed.
    header += std::string(8, '\x7F');
    padded.rawHeader = header;
    auto second = NewProgram();
    bytes = padded.Build();
    EXPECT_EQ(
        QEL::PreloadBytecodeFromMemory(*second, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
        1);
    EXPECT_STREQ(second->companyFolderName.GetText(), "AB");
    EXPECT_EQ(second->renderMode, 1);
    EXPECT_EQ(second->reservedHeaderValue, 5);
    EXPECT_EQ(second->pluginCount, 0u);
    EXPECT_EQ(Load(*second, padded), 1) << CapturedReports::LastError();

    // An empty block keeps the folder name and sets the render mode to 0.
    BytecodeWriter empty = MinimalProgram();
    // An empty header block, preloaded into the first program, which already holds the name
    // "Acme".
    empty.rawHeader = std::string();
    bytes = empty.Build();
    EXPECT_EQ(QEL::PreloadBytecodeFromMemory(*program, reinterpret_cast<const uint8_t*>(bytes.data()),
                                             bytes.size()),
              1);
    EXPECT_STREQ(program->companyFolderName.GetText(), "Acme");
    // The empty block leaves the earlier name in place but resets the render mode.
    EXPECT_EQ(program->renderMode, 0);
}

TEST(BytecodeLoader, PreloadRefusesOtherVersionsSilently) {
    CapturedReports reports;
    // Versions 12 and 14 are the two that Load refuses with messages in the reject cases. Preload
    // returns 0 for them, fills nothing and reports nothing.
    for (int32_t version : {12, 14}) {
        BytecodeWriter w = MinimalProgram();
        w.version = version;
        w.companyName = "Other";
        w.renderMode = 3;
        auto program = NewProgram();
        std::string bytes = w.Build();
        EXPECT_EQ(QEL::PreloadBytecodeFromMemory(*program, reinterpret_cast<const uint8_t*>(bytes.data()),
                                                 bytes.size()),
                  0);
        EXPECT_TRUE(program->companyFolderName.IsEmpty());
        EXPECT_EQ(program->renderMode, 0);
    }
    EXPECT_TRUE(CapturedReports::Errors().empty());
}

TEST(BytecodeLoader, FilesThroughThePathRules) {
    CapturedReports reports;
    QELTest::TempDir dir;
    BytecodeWriter w = MinimalProgram();
    // Save writes the file, and the loader is given its path with the raw: prefix.
    ASSERT_TRUE(w.Save(dir / "bytecode.byc"));
    auto program = NewProgram();
    EXPECT_EQ(QEL::LoadBytecode(*program, ("raw:" + (dir / "bytecode.byc")).c_str()), 1)
        << CapturedReports::LastError();
    auto missing = NewProgram();
    // A missing file fails the load with the open error, and preloading the same path also returns
    // 0.
    EXPECT_EQ(QEL::LoadBytecode(*missing, ("raw:" + (dir / "none.byc")).c_str()), 0);
    EXPECT_EQ(CapturedReports::LastError(), "Failed to open bytecode file for reading");
    EXPECT_EQ(QEL::PreloadBytecode(*missing, ("raw:" + (dir / "none.byc")).c_str()), 0);
}

TEST(BytecodeLoader, TruncatedFilesNeverCrash) {
    // Every prefix of a rich file is refused or loaded, never read out of bounds (ASan checks).
    BytecodeWriter w = MinimalProgram();
    w.types.push_back(IntStringFloatType());
    w.strings = {"one", "two"};
    w.intVariables.push_back({1, "i"});
    w.stringVariables.push_back({1, "s"});
    w.typeVariables.push_back({0, "t"});
    w.arrayVariables.push_back({3, 0, {2}, true, {0, 1, -1}, "a"});
    w.functions.push_back({"f", 0, {{"x", 1, 0}}});
    std::string bytes = w.Build();
    CapturedReports reports(0);
    // Every length from 0 to one byte short of the whole file is tried. The result is ignored,
    // since only a return without a fault matters, and the full file must then load.
    for (size_t n = 0; n < bytes.size(); ++n) {
        auto program = NewProgram();
        Load(*program, bytes.substr(0, n));
    }
    auto program = NewProgram();
    EXPECT_EQ(Load(*program, bytes), 1);
}

TEST(BytecodeLoader, CountsBeyondTheFileAreRefusedBeforeAllocating) {
    CapturedReports reports;
    BytecodeWriter w = MinimalProgram();
    // An empty header block puts the include count at a fixed byte position.
    w.rawHeader = std::string();
    std::string bytes = w.Build();
    // version, debug flag, header length 0, plugin count: the include-file count follows.
    const size_t includeCount = 16;
    // Counts from the largest positive value down to 100 are written in native byte order over the
    // count; each must be refused as truncated rather than allocated.
    for (uint32_t count : {0x7FFFFFFFu, 0x10000000u, 100u}) {
        std::string bad = bytes;
        std::memcpy(&bad[includeCount], &count, 4);
        auto program = NewProgram();
        EXPECT_EQ(Load(*program, bad), 0);
        EXPECT_EQ(CapturedReports::LastError(), "Bytecode error, the file is truncated or corrupt");
    }
}

} // namespace
