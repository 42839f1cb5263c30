// Array elements, type fields, temporaries, whole copies and the array operations: growth and
// shrink rules, sorting, sorted insertion and searches, with their messages.
#include "run_program_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using QELTest::Floats;
using QELTest::Ints;
using QELTest::ScriptRun;
using QELTest::Texts;

// a[1] becomes 40 + 2 - 1 = 41, and f[0] becomes 1.5 + 1.0 - 0.25 = 2.25. For ASETSTR the string
// is pushed before the array and index. s[2] is valid in string[2] because a declared size N gives
// N + 1 elements.
TEST(ArrayElements, ReadWriteAndCompoundAssignment) {
    ScriptRun run;
    ASSERT_TRUE(run.Load(R"(
.array a int[3]
.array f float[2]
.array s string[2]
.array grid int[2, 3]
.int r
.float q
.str t
LOADGARRAY a
PUSHINT 1
PUSHINT 40
ASETINT
LOADGARRAY a
PUSHINT 1
PUSHINT 2
AADDINT
LOADGARRAY a
PUSHINT 1
PUSHINT 1
ASUBINT
LOADGARRAY a
PUSHINT 1
AGETINT
STOREGINT r
LOADGARRAY f
PUSHINT 0
PUSHFLOAT 1.5
ASETFLOAT
LOADGARRAY f
PUSHINT 0
PUSHFLOAT 1.0
AADDFLOAT
LOADGARRAY f
PUSHINT 0
PUSHFLOAT 0.25
ASUBFLOAT
LOADGARRAY f
PUSHINT 0
AGETFLOAT
STOREGFLOAT q
PUSHSTR "text"
LOADGARRAY s
PUSHINT 2
ASETSTR
LOADGARRAY s
PUSHINT 2
AGETSTR
STOREGSTR t
LOADGARRAY grid
PUSHINT 2
AGETARRAY
PUSHINT 3
PUSHINT 7
ASETINT
END
)"));
    EXPECT_EQ(run.Run(), 3) << run.LastError();
    EXPECT_EQ(run.Int("r"), 41);
    EXPECT_EQ(run.Float("q"), 2.25f);
    EXPECT_EQ(run.Str("t"), "text");
    QEL::ScriptArray& grid = run.Array("grid");
    // grid declared [2, 3] has 3 rows, and index 3 of row 2 is writable, following the same N + 1
    // rule.
    EXPECT_EQ(grid.count, 3u);
    EXPECT_EQ(QEL::ArrayInts(QEL::ArraySubArrays(&grid)[2])[3], 7);
    // The compound stores push nothing back, so the stack returns to empty.
    EXPECT_EQ(run.program->valueStackPointer, 0);
}

TEST(ArrayElements, IndexOutOfBounds) {
    struct Case {
        const char* array;
        int32_t index;
        const char* message;
    } cases[] = {
        {"int[2]", 3, "Array index out of bounds, Index: 3, Array Length: 2 in main.qel at line 5"},
        {"int[-1]", 0, "Array index out of bounds, Index: 0, Array Length: <Empty> in main.qel at line 5"},
        {"int[2]", -1, "Array index out of bounds, Index: -1, Array Length: 2 in main.qel at line 5"},
    };
    for (const Case& c : cases) {
        ScriptRun run;
        ASSERT_TRUE(run.Load(std::string(".array a ") + c.array + "\nLOADGARRAY a\nPUSHINT " +
                             std::to_string(c.index) + "\nNOP\nAGETINT\nEND\n"));
        EXPECT_EQ(run.Run(), 1);
        EXPECT_EQ(run.LastError(), c.message);
    }
    // A failing string store leaves its string on the string stack.
    ScriptRun run;
    // string[0] holds one element, so index 5 fails. The pushed "x" is not consumed by the failing
    // store.
    ASSERT_TRUE(run.Load(".array s string[0]\nPUSHSTR \"x\"\nLOADGARRAY s\nPUSHINT 5\nASETSTR\nEND\n"));
    EXPECT_EQ(run.Run(), 1);
    EXPECT_EQ(run.program->stringStackPointer, 1);
}

TEST(ArrayElements, ElementsOfTheWrongKindAreRefused) {
    // A program the compiler never writes: integer stores into a string array.
    ScriptRun run;
    // The array and index are valid; only the element kind differs.
    ASSERT_TRUE(run.Load(".array s string[2]\nLOADGARRAY s\nPUSHINT 0\nPUSHINT 1\nASETINT\nEND\n"));
    EXPECT_EQ(run.Run(), 1);
    EXPECT_EQ(run.LastError(), "Bytecode error, invalid reference to an array or type in main.qel at line 5");
}

// Inner is declared first, so program->types[0] is Inner and types[1] is Thing; the later tests
// read Thing.id via types[1].fields[0].
const char* kTypes = R"(
.type Inner
.field v int
.endtype
.type Thing
.field id int
.field name string
.field weight float
.field inner Inner
.field list int[2]
.endtype
)";

// id becomes 5 + 2 - 1 = 6 and weight 2.0 + 0.5 - 1.0 = 1.5. FGETTYPE yields the nested Inner, so
// its field is set in place. ALEN of int[2] gives 2, the declared size, not the element count 3.
TEST(TypeFields, ReadWriteNestedAndArrayFields) {
    ScriptRun run;
    ASSERT_TRUE(run.Load(std::string(kTypes) + R"(
.typevar t Thing
.int id
.str name
.float weight
.int inner
.int listLength
LOADGTYPE t
PUSHINT 5
FSETINT Thing.id
LOADGTYPE t
PUSHINT 2
FADDINT Thing.id
LOADGTYPE t
PUSHINT 1
FSUBINT Thing.id
LOADGTYPE t
FGETINT Thing.id
STOREGINT id
PUSHSTR "box"
LOADGTYPE t
FSETSTR Thing.name
LOADGTYPE t
FGETSTR Thing.name
STOREGSTR name
LOADGTYPE t
PUSHFLOAT 2.0
FSETFLOAT Thing.weight
LOADGTYPE t
PUSHFLOAT 0.5
FADDFLOAT Thing.weight
LOADGTYPE t
PUSHFLOAT 1.0
FSUBFLOAT Thing.weight
LOADGTYPE t
FGETFLOAT Thing.weight
STOREGFLOAT weight
LOADGTYPE t
FGETTYPE Thing.inner
PUSHINT 9
FSETINT Inner.v
LOADGTYPE t
FGETTYPE Thing.inner
FGETINT Inner.v
STOREGINT inner
LOADGTYPE t
FGETARRAY Thing.list
ALEN
STOREGINT listLength
END
)"));
    EXPECT_EQ(run.Run(), 3) << run.LastError();
    EXPECT_EQ(run.Int("id"), 6);
    EXPECT_EQ(run.Str("name"), "box");
    EXPECT_EQ(run.Float("weight"), 1.5f);
    EXPECT_EQ(run.Int("inner"), 9);
    EXPECT_EQ(run.Int("listLength"), 2);
}

TEST(TypeFields, AFieldOfAnotherTypeIsRefused) {
    ScriptRun run;
    ASSERT_TRUE(
        run.Load(std::string(kTypes) + ".typevar t Inner\nLOADGTYPE t\nFGETFLOAT Thing.weight\nEND\n"));
    EXPECT_EQ(run.Run(), 1);
    EXPECT_EQ(run.LastError(),
              "Bytecode error, invalid reference to an array or type in main.qel at line 14");
}

// Run returns 0 at each YIELDSYNC, so the stack slots can be read between the two halves. After
// the first half, the temporary source of COPYTYPE has been freed and its slot cleared. After the
// second half, the variable source x is still in its slot, both a and b hold id 7, and y has taken
// x's 3 elements.
TEST(Temporaries, CopiesFreeTemporariesOfTheirOwnCall) {
    ScriptRun run;
    ASSERT_TRUE(run.Load(std::string(kTypes) + R"(
.typevar a Thing
.typevar b Thing
.array x int[2]
.array y int[-1]
.int length
LOADGTYPE a
NEWTMPTYPE Thing
DUP
PUSHINT 7
FSETINT Thing.id
COPYTYPE
YIELDSYNC
LOADGTYPE b
LOADGTYPE a
COPYTYPE
LOADGARRAY y
LOADGARRAY x
COPYARRAYKEEP
ALEN
STOREGINT length
YIELDSYNC
END
)"));
    EXPECT_EQ(run.Run(), 0) << run.LastError();
    // The temporary source was freed and its slot cleared.
    EXPECT_EQ(run.program->valueStack[1].type, nullptr);
    EXPECT_EQ(run.program->valueStack[0].type, &run.Type("a"));
    EXPECT_EQ(run.Run(), 0) << run.LastError();
    EXPECT_EQ(run.program->valueStack[1].array, &run.Array("x")) << "a variable source is not freed";
    EXPECT_EQ(*reinterpret_cast<int32_t*>(run.Type("b").fields + run.program->types[1].fields[0].offset), 7);
    EXPECT_EQ(*reinterpret_cast<int32_t*>(run.Type("a").fields + run.program->types[1].fields[0].offset), 7);
    EXPECT_EQ(run.Int("length"), 2) << "COPYARRAYKEEP leaves the destination on the stack";
    EXPECT_EQ(run.Array("y").count, 3u);
    EXPECT_EQ(run.Run(), 3);
}

// f receives the caller's temporary as local -1 and copies it into a. Its COPYTYPE must not free
// it, because the caller reads id after the call and then frees it itself with FREETMPTYPE.
TEST(Temporaries, ATemporaryPassedIntoADeeperCallIsNotFreedThere) {
    ScriptRun run;
    ASSERT_TRUE(run.Load(std::string(kTypes) + R"(
.typevar a Thing
.int id
        NEWTMPTYPE Thing
        DUP
        PUSHINT 3
        FSETINT Thing.id
        CALL f
        DUP
        FGETINT Thing.id
        STOREGINT id
        FREETMPTYPE
        END
f:      LOADGTYPE a
        LOADLTYPE -1
        COPYTYPE
        RETFUNC
)"));
    EXPECT_EQ(run.Run(), 3) << run.LastError();
    EXPECT_EQ(run.Int("id"), 3) << "still alive after the call";
    EXPECT_EQ(*reinterpret_cast<int32_t*>(run.Type("a").fields + run.program->types[1].fields[0].offset), 3);
}

// ALEN of an empty array is -1. DIM 1 with 10 gives ALEN 10, and SETLEN 4 gives 4. DIM 2 with 2
// and 4 gives 3 rows of 5 elements. SETLEN -1 empties the array and releases its storage (count 0,
// capacity 0). After the yield, SETLEN -2 is refused.
TEST(ArrayOperations, LengthDimensionAndSetLength) {
    ScriptRun run;
    ASSERT_TRUE(run.Load(R"(
.array a int[-1]
.array g string[-1, -1]
.int fresh
.int empty
.int afterSet
LOADGARRAY a
ALEN
STOREGINT empty
LOADGARRAY a
PUSHINT 10
DIM 1, int
LOADGARRAY a
ALEN
STOREGINT fresh
LOADGARRAY a
PUSHINT 4
SETLEN
LOADGARRAY a
ALEN
STOREGINT afterSet
LOADGARRAY g
PUSHINT 2
PUSHINT 4
DIM 2, string
LOADGARRAY a
PUSHINT -1
SETLEN
YIELDSYNC
LOADGARRAY a
PUSHINT -2
SETLEN
END
)"));
    EXPECT_EQ(run.Run(), 0) << run.LastError();
    EXPECT_EQ(run.Int("empty"), -1);
    EXPECT_EQ(run.Int("fresh"), 10);
    EXPECT_EQ(run.Int("afterSet"), 4);
    EXPECT_EQ(run.Array("a").count, 0u);
    EXPECT_EQ(run.Array("a").capacity, 0);
    QEL::ScriptArray& g = run.Array("g");
    ASSERT_EQ(g.count, 3u);
    EXPECT_EQ(QEL::ArraySubArrays(&g)[2]->count, 5u);
    EXPECT_EQ(run.program->valueStackPointer, 0);
    EXPECT_EQ(run.Run(), 1);
    EXPECT_EQ(run.LastError(), "Array size cannot be less than -1 in main.qel at line 32");
}

// a (int[5], six elements) takes 7 and 8 and keeps the rest of its elements. b (two elements) ends
// with all three listed values. The empty s ends with exactly x and y. Every listed value is
// popped.
TEST(ArrayOperations, InitialiserLists) {
    ScriptRun run;
    ASSERT_TRUE(run.Load(R"(
.array a int[5]
.array b int[1]
.array s string[-1]
LOADGARRAY a
PUSHINT 7
PUSHINT 8
INITINT 2, 0
LOADGARRAY b
PUSHINT 7
PUSHINT 8
PUSHINT 9
INITINT 3, 1
PUSHSTR "x"
PUSHSTR "y"
LOADGARRAY s
INITSTR 2, 1
END
)"));
    EXPECT_EQ(run.Run(), 3) << run.LastError();
    EXPECT_EQ(Ints(run.Array("a")), (std::vector<int32_t>{7, 8, 0, 0, 0, 0}))
        << "a longer array keeps its count";
    EXPECT_EQ(Ints(run.Array("b")), (std::vector<int32_t>{7, 8, 9}));
    EXPECT_EQ(Texts(run.Array("s")), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(run.program->valueStackPointer, 0);
    EXPECT_EQ(run.program->stringStackPointer, 0);
}

// n appends to an empty integer array; returns the capacities seen after each append.
std::vector<int32_t> CapacitiesWhileAppending(int n) {
    std::string text = ".array a int[-1]\n.int n = " + std::to_string(n) + "\n";
    text += "loop: LOADGARRAY a\nLOADGINT n\nAPPENDINT\nYIELDSYNC\nPUSHINT 1\nSUBGINT n\nLOADGINT n\nJNZ "
            "loop\nEND\n";
    ScriptRun run;
    EXPECT_TRUE(run.Load(text));
    std::vector<int32_t> capacities;
    while (run.Run() == 0) capacities.push_back(run.Array("a").capacity);
    return capacities;
}

// The first append allocates 10, which lasts for ten elements. The 11th append grows to 10 + 10/2
// = 15, and the 16th to 15 + 7 = 22.
TEST(ArrayOperations, AppendGrowsByHalfAtLeastTen) {
    std::vector<int32_t> capacities = CapacitiesWhileAppending(16);
    ASSERT_EQ(capacities.size(), 16u);
    EXPECT_EQ(capacities[0], 10);
    EXPECT_EQ(capacities[9], 10);
    EXPECT_EQ(capacities[10], 15);
    EXPECT_EQ(capacities[15], 22);
}

// After 16 appends the capacity is 22. Four removals from the front leave 12: 12 x 2 = 24 is not
// below 22, so there is no shrink. A removal from the end leaves 11, which is also kept. The next
// leaves 10: 20 is below 22, so the capacity drops to 14, holding 4 to 13.
TEST(ArrayOperations, RemoveShrinksWhenLessThanHalfIsUsed) {
    std::string text = ".array a int[-1]\n";
    for (int i = 0; i < 16; ++i) text += "LOADGARRAY a\nPUSHINT " + std::to_string(i) + "\nAPPENDINT\n";
    text += "LOADGARRAY a\nPUSHINT 0\nREMOVEAT\nLOADGARRAY a\nPUSHINT 0\nREMOVEAT\nLOADGARRAY a\nPUSHINT "
            "0\nREMOVEAT\n";
    text += "LOADGARRAY a\nPUSHINT 0\nREMOVEAT\nYIELDSYNC\nLOADGARRAY a\nREMOVELAST\nYIELDSYNC\nLOADGARRAY "
            "a\nREMOVELAST\n";
    text += "YIELDSYNC\nEND\n";
    ScriptRun run;
    ASSERT_TRUE(run.Load(text));
    EXPECT_EQ(run.Run(), 0);
    EXPECT_EQ(run.Array("a").count, 12u);
    EXPECT_EQ(run.Array("a").capacity, 22);
    EXPECT_EQ(run.Run(), 0);
    EXPECT_EQ(run.Array("a").count, 11u);
    EXPECT_EQ(run.Array("a").capacity, 22) << "11 x 2 is not below 22";
    EXPECT_EQ(run.Run(), 0);
    EXPECT_EQ(run.Array("a").capacity, 14);
    EXPECT_EQ(Ints(run.Array("a")), (std::vector<int32_t>{4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
}

// a and c are appended, then b is inserted at 1 and index 0 is removed, leaving b, c. After the
// yield, REVERSE gives c, b, appending z gives c, b, z, and swapping 0 and 2 gives z, b, c.
TEST(ArrayOperations, InsertRemoveSwapReverseOnStrings) {
    ScriptRun run;
    ASSERT_TRUE(run.Load(R"(
.array s string[-1]
.int length
PUSHSTR "a"
LOADGARRAY s
APPENDSTR
PUSHSTR "c"
LOADGARRAY s
APPENDSTR
LOADGARRAY s
PUSHSTR "b"
PUSHINT 1
INSERTSTR
LOADGARRAY s
PUSHINT 0
REMOVEAT
YIELDSYNC
LOADGARRAY s
REVERSE
PUSHSTR "z"
LOADGARRAY s
APPENDSTR
LOADGARRAY s
PUSHINT 0
PUSHINT 2
ASWAP
END
)"));
    EXPECT_EQ(run.Run(), 0) << run.LastError();
    QEL::ScriptArray& s = run.Array("s");
    EXPECT_EQ(Texts(s), (std::vector<std::string>{"b", "c"}));
    // The removed element is left past the count, emptied, and reused by the later append.
    EXPECT_STREQ(QEL::ArrayStrings(&s)[2]->GetText(), "")
        << "the removed object is emptied and kept as the spare";
    EXPECT_EQ(run.Run(), 3) << run.LastError();
    EXPECT_EQ(Texts(s), (std::vector<std::string>{"z", "b", "c"}));
}

// INSERTINT takes the value, then the index, so 3 is the refused index. The message gives Array
// Length 2 for int[2]. substr drops the " in main.qel at line N" suffix, so the line is not
// compared.
TEST(ArrayOperations, InsertAndRemoveFailures) {
    struct Case {
        const char* body;
        const char* message;
    } cases[] = {
        {"LOADGARRAY a\nPUSHINT 5\nPUSHINT 3\nINSERTINT\n",
         "Array index out of bounds, Index: 3, Array Length: 2"},
        {"LOADGARRAY e\nREMOVELAST\n", "Cannot remove an element from an empty array"},
        {"LOADGARRAY a\nPUSHINT -1\nREMOVEAT\n", "Array index out of bounds, Index: -1, Array Length: 2"},
        {"LOADGARRAY a\nPUSHINT 0\nPUSHINT 9\nASWAP\n",
         "Array index out of bounds, Index: 9, Array Length: 2"},
    };
    for (const Case& c : cases) {
        ScriptRun run;
        ASSERT_TRUE(run.Load(std::string(".array a int[2]\n.array e int[-1]\n") + c.body + "END\n"));
        EXPECT_EQ(run.Run(), 1);
        EXPECT_EQ(run.LastError().substr(0, run.LastError().find(" in main.qel")), c.message);
    }
}

// NEWTMPARRAY makes an array with no kind; the append fails because its storage cannot be sized.
TEST(ArrayOperations, AnArrayWithoutKindCannotGrow) {
    // A temporary array that was never dimensioned has no kind.
    ScriptRun run;
    ASSERT_TRUE(run.Load("NEWTMPARRAY\nDUP\nPUSHINT 1\nAPPENDINT\nEND\n"));
    EXPECT_EQ(run.Run(), 1);
    EXPECT_EQ(run.LastError(), "Failed to resize array as it is an unknown type, must be a bug in the "
                               "compiler in main.qel at line 4");
    // A stopped program's temporaries are not reachable by anything: release this one here.
    ASSERT_EQ(run.program->valueStackPointer, 1);
    // The failed run leaves the temporary in the one remaining slot, so the test deletes it there.
    delete run.program->valueStack[0].array;
}

// -0.0 precedes 0.0 in f's input and stays first, so equal numbers keep their order. The integer
// extremes sort correctly. With SORT 1, "A" and "a" compare equal, so only "b" has a fixed place.
// With SORT 0, "A" sorts before "a".
TEST(ArrayOperations, SortNumbersStablyAndStringsWithOrWithoutCase) {
    ScriptRun run;
    ASSERT_TRUE(run.Load(R"(
.array f float[3] = 3.0, -0.0, 0.0, -1.0
.array i int[4] = 5, -3, 2147483647, -2147483648, 0
.array s string[2] = "b", "A", "a"
.array t string[2] = "b", "A", "a"
LOADGARRAY f
SORT 0
LOADGARRAY i
SORT 0
LOADGARRAY s
SORT 1
LOADGARRAY t
SORT 0
END
)"));
    EXPECT_EQ(run.Run(), 3) << run.LastError();
    std::vector<float> f = Floats(run.Array("f"));
    ASSERT_EQ(f.size(), 4u);
    EXPECT_EQ(f[0], -1.0f);
    EXPECT_TRUE(f[1] == 0.0f && std::signbit(f[1]));
    EXPECT_TRUE(f[2] == 0.0f && !std::signbit(f[2]));
    EXPECT_EQ(f[3], 3.0f);
    EXPECT_EQ(Ints(run.Array("i")), (std::vector<int32_t>{INT32_MIN, -3, 0, 5, INT32_MAX}));
    std::vector<std::string> caseless = Texts(run.Array("s"));
    EXPECT_EQ(caseless[2], "b");
    EXPECT_EQ(Texts(run.Array("t")), (std::vector<std::string>{"A", "a", "b"}));
}

// Declaration order fixes the type indices: Keyed is types[0] and Named is types[1].
const char* kKeyed = R"(
.type Keyed
.field key int
.field tag string
.endtype
.type Named
.field name string
.field n int
.endtype
.type Nested
.field inner Keyed
.endtype
.type Listed
.field list int[1]
.endtype
)";

// Keyed[4] holds five elements with keys 3, 1, 3, 2, 1. Equal keys keep their input order (first
// before second). Named[2] has three names, sorted ignoring case by SORT 1. After the yield,
// sorting Nested fails because its first field is a type.
TEST(ArrayOperations, SortTypesByTheirFirstField) {
    int keys[] = {3, 1, 3, 2, 1};
    const char* tags[] = {"first3", "first1", "second3", "only2", "second1"};
    std::string program =
        std::string(kKeyed) + ".array k Keyed[4]\n.array named Named[2]\n.array nested Nested[1]\n";
    for (int i = 0; i < 5; ++i) {
        program += "LOADGARRAY k\nPUSHINT " + std::to_string(i) + "\nAGETTYPE\nPUSHINT " +
                   std::to_string(keys[i]) + "\nFSETINT Keyed.key\n";
        program += "PUSHSTR \"" + std::string(tags[i]) + "\"\nLOADGARRAY k\nPUSHINT " + std::to_string(i) +
                   "\nAGETTYPE\nFSETSTR Keyed.tag\n";
    }
    const char* names[] = {"pear", "Apple", "fig"};
    for (int i = 0; i < 3; ++i)
        program += std::string("PUSHSTR \"") + names[i] + "\"\nLOADGARRAY named\nPUSHINT " +
                   std::to_string(i) + "\nAGETTYPE\nFSETSTR Named.name\n";
    program += "LOADGARRAY k\nSORT 0\nLOADGARRAY named\nSORT 1\nYIELDSYNC\nLOADGARRAY nested\nSORT 0\nEND\n";
    ScriptRun run;
    ASSERT_TRUE(run.Load(program));
    EXPECT_EQ(run.Run(), 0) << run.LastError();
    QEL::ScriptArray& k = run.Array("k");
    // fields[1] of types[0] is Keyed.tag.
    uint32_t tagOffset = run.program->types[0].fields[1].offset;
    std::vector<std::string> order;
    for (uint32_t i = 0; i < k.count; ++i)
        order.emplace_back(
            reinterpret_cast<QEL::Utf8String*>(QEL::ArrayTypes(&k)[i]->fields + tagOffset)->GetText());
    EXPECT_EQ(order, (std::vector<std::string>{"first1", "second1", "only2", "first3", "second3"}))
        << "stable";
    QEL::ScriptArray& named = run.Array("named");
    uint32_t nameOffset = run.program->types[1].fields[0].offset;
    std::vector<std::string> namesSorted;
    for (uint32_t i = 0; i < named.count; ++i)
        namesSorted.emplace_back(
            reinterpret_cast<QEL::Utf8String*>(QEL::ArrayTypes(&named)[i]->fields + nameOffset)->GetText());
    EXPECT_EQ(namesSorted, (std::vector<std::string>{"Apple", "fig", "pear"}));
    EXPECT_EQ(run.Run(), 1);
    EXPECT_NE(run.LastError().find("Cannot sort array of types as the type does not have an Integer, Float, "
                                   "or String as its first member"),
              std::string::npos);
}

// The inserts 5, 1, 3, 9 leave 1, 3, 5, 9. BSEARCH finds 3 at index 1 and answers -1 for the
// absent 4. FIND answers 3 for 9. A search in an empty array answers -1.
TEST(ArrayOperations, SortedInsertAndSearches) {
    ScriptRun run;
    ASSERT_TRUE(run.Load(R"(
.array a int[-1]
.array s string[-1]
.array e int[-1]
.int found
.int missing
.int linear
.int foundText
.int emptySearch
LOADGARRAY a
PUSHINT 5
SORTEDINSERT
LOADGARRAY a
PUSHINT 1
SORTEDINSERT
LOADGARRAY a
PUSHINT 3
SORTEDINSERT
LOADGARRAY a
PUSHINT 9
SORTEDINSERT
LOADGARRAY a
PUSHINT 3
BSEARCH
STOREGINT found
LOADGARRAY a
PUSHINT 4
BSEARCH
STOREGINT missing
LOADGARRAY a
PUSHINT 9
FIND
STOREGINT linear
PUSHSTR "m"
LOADGARRAY s
SORTEDINSERTSTR
PUSHSTR "b"
LOADGARRAY s
SORTEDINSERTSTR
PUSHSTR "x"
LOADGARRAY s
SORTEDINSERTSTR
PUSHSTR "m"
LOADGARRAY s
BSEARCHSTR
STOREGINT foundText
LOADGARRAY e
PUSHINT 1
BSEARCH
STOREGINT emptySearch
END
)"));
    EXPECT_EQ(run.Run(), 3) << run.LastError();
    EXPECT_EQ(Ints(run.Array("a")), (std::vector<int32_t>{1, 3, 5, 9}));
    EXPECT_EQ(run.Int("found"), 1);
    EXPECT_EQ(run.Int("missing"), -1);
    EXPECT_EQ(run.Int("linear"), 3);
    EXPECT_EQ(Texts(run.Array("s")), (std::vector<std::string>{"b", "m", "x"}));
    EXPECT_EQ(run.Int("foundText"), 1);
    EXPECT_EQ(run.Int("emptySearch"), -1);
    EXPECT_EQ(run.program->valueStackPointer, 0);
    EXPECT_EQ(run.program->stringStackPointer, 0);
}

// Each temporary Keyed is filled with its key, then placed by SORTEDINSERT in key order. The empty
// stack afterwards shows that every temporary was consumed. BSEARCH on the type array compares the
// first field, so key 3 is found at index 1.
TEST(ArrayOperations, SortedInsertOfTypesKeepsTheKeyOrder) {
    std::string program = std::string(kKeyed) + ".array k Keyed[-1]\n.int at\n";
    for (int key : {4, 1, 3}) {
        program += "LOADGARRAY k\nNEWTMPTYPE Keyed\nDUP\nPUSHINT " + std::to_string(key) +
                   "\nFSETINT Keyed.key\nSORTEDINSERT\n";
    }
    program += "LOADGARRAY k\nPUSHINT 3\nBSEARCH\nSTOREGINT at\nEND\n";
    ScriptRun run;
    ASSERT_TRUE(run.Load(program));
    EXPECT_EQ(run.Run(), 3) << run.LastError();
    QEL::ScriptArray& k = run.Array("k");
    std::vector<int32_t> keys;
    uint32_t keyOffset = run.program->types[0].fields[0].offset;
    for (uint32_t i = 0; i < k.count; ++i)
        keys.push_back(*reinterpret_cast<int32_t*>(QEL::ArrayTypes(&k)[i]->fields + keyOffset));
    EXPECT_EQ(keys, (std::vector<int32_t>{1, 3, 4}));
    EXPECT_EQ(run.Int("at"), 1);
    EXPECT_EQ(run.program->valueStackPointer, 0);
}

TEST(ArrayOperations, WrongInstructionsForTheArrayKind) {
    struct Case {
        const char* body;
        const char* message;
    } cases[] = {
        {"LOADGARRAY s\nPUSHINT 1\nBSEARCH\n", "Invalid instruction for searching string array"},
        {"LOADGARRAY s\nPUSHINT 1\nFIND\n", "Invalid instruction for searching string array"},
        {"LOADGARRAY named\nPUSHINT 1\nBSEARCH\n", "Invalid instruction for searching type array string"},
        {"LOADGARRAY nested\nPUSHINT 1\nFIND\n",
         "Cannot search array of types as the first variable of the type is another type"},
        {"LOADGARRAY listed\nPUSHINT 1\nBSEARCH\n",
         "Cannot search array of types as the first variable of the type is an array"},
        {"LOADGARRAY grid\nPUSHINT 1\nBSEARCH\n",
         "Cannot search array of arrays, use more dimensions to search a sub array"},
        {"PUSHSTR \"a\"\nLOADGARRAY a\nBSEARCHSTR\n", "Invalid instruction for searching integer array"},
        {"PUSHSTR \"a\"\nLOADGARRAY f\nFINDSTR\n", "Invalid instruction for searching float array"},
        {"PUSHSTR \"a\"\nLOADGARRAY k\nBSEARCHSTR\n", "Invalid instruction for searching type array integer"},
        {"PUSHSTR \"a\"\nLOADGARRAY grid\nFINDSTR\n",
         "Cannot search array of arrays, use more dimensions to search a sub array"},
        {"LOADGARRAY s\nPUSHINT 1\nSORTEDINSERT\n", "Invalid instruction for string insert"},
        {"LOADGARRAY grid\nPUSHINT 1\nSORTEDINSERT\n",
         "Arrays of arrays cannot be sorted, use more dimensions to insert into a sub array"},
        {"PUSHSTR \"a\"\nLOADGARRAY a\nSORTEDINSERTSTR\n",
         "Invalid instruction for inserting into integer array"},
        {"PUSHSTR \"a\"\nLOADGARRAY f\nSORTEDINSERTSTR\n",
         "Invalid instruction for inserting into float array"},
        {"PUSHSTR \"a\"\nLOADGARRAY k\nSORTEDINSERTSTR\n",
         "Invalid instruction for inserting into type array"},
        {"LOADGARRAY nested\nNEWTMPTYPE Nested\nSORTEDINSERT\n",
         "Cannot insert into array of types as the first variable of the type is another type"},
        {"LOADGARRAY listed\nNEWTMPTYPE Listed\nSORTEDINSERT\n",
         "Cannot insert into array of types as the first variable of the type is an array"},
        {"LOADGARRAY grid\nSORT 0\n", "Cannot sort arrays of arrays"},
        {"LOADGARRAY listed\nSORT 0\n", "Cannot sort arrays of arrays"},
    };
    // Each case runs in a fresh program with the same declarations, and only the message before "
    // in main.qel" is compared.
    for (const Case& c : cases) {
        ScriptRun run;
        ASSERT_TRUE(run.Load(std::string(kKeyed) + R"(
.array a int[1]
.array f float[1]
.array s string[1]
.array k Keyed[1]
.array named Named[1]
.array nested Nested[1]
.array listed Listed[1]
.array grid int[1, 1]
)" + c.body + "END\n"))
            << c.body;
        EXPECT_EQ(run.Run(), 1) << c.body;
        EXPECT_EQ(run.LastError().substr(0, run.LastError().find(" in main.qel")), c.message) << c.body;
    }
}

} // namespace
