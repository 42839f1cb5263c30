// The command table generated from the manifest: its counts and order, the lookup plugins use,
// and the opcode dispatch with its argument marshalling.
#include "commands/command_handlers.h"
#include "foundation/app_errors.h"
#include "interpreter/command_call.h"
#include "interpreter/command_names.h"
#include "interpreter/command_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>

namespace {

// Keys have the form NAME_R_ARGS, where R is the result kind after the first underscore. The five
// result counts sum to 2133, so every key has one of these kinds; a key whose text after R is
// exactly "_0", such as "SYNC_0_0", takes no arguments. Strictly increasing strcmp means the table
// is sorted with no duplicates.
TEST(CommandTable, CountsFromTheManifest) {
    ASSERT_EQ(QEL::CommandTableCount, 2133u);
    std::map<char, int> results;
    int withoutArguments = 0;
    for (uint32_t i = 0; i < QEL::CommandTableCount; ++i) {
        std::string key = QEL::CommandTable[i].key;
        size_t first = key.find('_');
        results[key[first + 1]]++;
        if (key.compare(first + 2, std::string::npos, "_0") == 0) withoutArguments++;
        if (i > 0) {
            EXPECT_LT(std::strcmp(QEL::CommandTable[i - 1].key, key.c_str()), 0) << key;
        }
    }
    EXPECT_EQ(results['0'], 1056);
    EXPECT_EQ(results['L'], 569);
    EXPECT_EQ(results['F'], 386);
    EXPECT_EQ(results['S'], 118);
    EXPECT_EQ(results['P'], 4);
    EXPECT_EQ(withoutArguments, 370);
}

TEST(CommandTable, ByteOrderAndLookup) {
    int acosRad = -1, acos = -1;
    for (uint32_t i = 0; i < QEL::CommandTableCount; ++i) {
        if (std::strcmp(QEL::CommandTable[i].key, "ACOSRAD_F_F") == 0) acosRad = static_cast<int>(i);
        if (std::strcmp(QEL::CommandTable[i].key, "ACOS_F_F") == 0) acos = static_cast<int>(i);
    }
    ASSERT_GE(acosRad, 0);
    // Plain byte order: 'R' (0x52) sorts before '_' (0x5F), so ACOSRAD_F_F comes before ACOS_F_F.
    EXPECT_LT(acosRad, acos);
    EXPECT_EQ(QEL::FindCommandByName("ACOS_F_F"), reinterpret_cast<void*>(&QEL::ACOS_F_F));
    EXPECT_EQ(QEL::FindCommandByName("ACOSRAD_F_F"), reinterpret_cast<void*>(&QEL::ACOSRAD_F_F));
    EXPECT_EQ(QEL::FindCommandByName("CREATESTRING_S_L"), reinterpret_cast<void*>(&QEL::CREATESTRING_S_L));
    // Lookup keys are matched as spelled, and these two keys resolve to handlers whose names are
    // spelled differently.
    EXPECT_EQ(QEL::FindCommandByName("SET3DPHYSICSRADOLLBONESVISIBLE_0_L_L"),
              reinterpret_cast<void*>(&QEL::SET3DPHYSICSRAGDOLLBONESVISIBLE_0_L_L));
    EXPECT_EQ(QEL::FindCommandByName("GETSOCKETLISTNERCONNECTION_L_L"),
              reinterpret_cast<void*>(&QEL::GETSOCKETLISTENERCONNECTION_L_L));
}

// In mode 1 an unknown key throws an int and leaves the error mode at 2; matching is
// case-sensitive, so the lowercase key is unknown. Mode 0 also throws for a null name. The
// previous mode is restored at the end so other tests see it unchanged.
TEST(CommandTable, UnknownKeysSwitchToTheThrowingMode) {
    int previous = QEL::GetErrorMode();
    QEL::SetErrorMode(1);
    EXPECT_THROW(QEL::FindCommandByName("acos_f_f"), int);
    EXPECT_EQ(QEL::GetErrorMode(), 2);
    EXPECT_EQ(QEL::GetLastErrorText(), "Plugin tried to request QEL function that doesn't exist: acos_f_f");
    QEL::SetErrorMode(0);
    EXPECT_THROW(QEL::FindCommandByName(nullptr), int);
    EXPECT_EQ(QEL::GetLastErrorText(), "Plugin tried to request QEL function with a null pointer");
    QEL::SetErrorMode(previous);
}

TEST(CommandTable, OpcodeNamesAndThunks) {
    EXPECT_EQ(QEL::GetCommandKeyForOpcode(176), "WORLDTOSCREENX_F_F");
    EXPECT_EQ(QEL::GetCommandKeyForOpcode(215), "SYNC_0_0");
    EXPECT_EQ(QEL::GetCommandKeyForOpcode(175), "");
    EXPECT_EQ(QEL::FindCommandOpcode("SWAP_0_0"), 225);
    EXPECT_EQ(QEL::FindCommandOpcode("PLUGINERROR_0_S"), 0);
    EXPECT_EQ(QEL::FindCommandOpcode("NOPE_0_0"), -1);
    // Checks all 2296 thunk slots: every opcode from 176 up has a dispatch thunk and none below it
    // do, consistent with opcode 175 having no key.
    for (int op = 0; op <= 2295; ++op) {
        EXPECT_EQ(QEL::kCommandThunks[op] != nullptr, op >= 176) << op;
    }
}

// Handlers with every argument kind, to watch the marshalling.
int g_seen[3];
std::string g_text;
// The pushes follow the parameter order, so c is the last pushed and the first popped; with 7,
// 2.5, "text" and 9 the result is 7 × 100 + 9 = 709, and b × 10 gives 25.
int Weigh(int a, float b, const char* s, int c) {
    g_seen[0] = a;
    g_seen[1] = static_cast<int>(b * 10);
    g_seen[2] = c;
    g_text = s;
    return a * 100 + c;
}
// The returned buffer is allocated with new[] for the marshalling to take over as the string
// result.
char* Describe(const char* a, const char* b) {
    std::string text = std::string(a) + "|" + b;
    char* out = new char[text.size() + 1];
    std::memcpy(out, text.c_str(), text.size() + 1);
    return out;
}
// A null string result is expected to come back as empty text.
char* Nothing() {
    return nullptr;
}
float Half(float x) {
    return x / 2;
}

TEST(CommandCall, PopsLastArgumentFirstAndPushesTheResult) {
    auto program = std::make_unique<QEL::ScriptProgram>();
    QEL::ScriptProgram& p = *program;
    p.PushInt(7);
    p.PushFloat(2.5f);
    p.PushString("text");
    p.PushInt(9);
    QEL::CallCommand<&Weigh>(p);
    EXPECT_EQ(g_seen[0], 7);
    EXPECT_EQ(g_seen[1], 25);
    EXPECT_EQ(g_seen[2], 9);
    EXPECT_EQ(g_text, "text");
    // All four arguments were popped and only the int result pushed, leaving one value and no
    // strings on the stacks.
    EXPECT_EQ(p.valueStackPointer, 1);
    EXPECT_EQ(p.stringStackPointer, 0);
    EXPECT_EQ(p.PopInt(), 709);

    p.PushString("first");
    p.PushString("second");
    QEL::CallCommand<&Describe>(p);
    ASSERT_EQ(p.stringStackPointer, 1);
    EXPECT_STREQ(p.PopString().GetText(), "first|second");
    // "stale" is pushed and popped first so the popped slot still held text; the empty result from
    // Nothing must not show it.
    p.PushString("stale");
    p.PopString();
    QEL::CallCommand<&Nothing>(p);
    EXPECT_STREQ(p.PopString().GetText(), "");
    p.PushFloat(3.0f);
    QEL::CallCommand<&Half>(p);
    EXPECT_EQ(p.PopFloat(), 1.5f);

    // A manifest handler through the dispatch table: SHA1_S_S (opcode 237).
    p.PushString("abc");
    // The thunk pops the string and pushes the digest; the expected value is the well-known SHA-1
    // of "abc" in uppercase hexadecimal.
    QEL::kCommandThunks[237](p);
    EXPECT_STREQ(p.PopString().GetText(), "A9993E364706816ABA3E25717850C26C9CD0D89D");
}

} // namespace
