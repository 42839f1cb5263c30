// The commands without effect on this platform, every key called through the run loop's command
// opcodes with arguments of its signature.
#include "run_program_support.h"

#include "commands/command_handlers.h"
#include "interpreter/command_names.h"
#include "interpreter/command_table.h"
#include "platform/message_box.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

namespace {

using QELTest::ScriptRun;

// Which kind of value a key returns; it chooses the global that receives the result and the check
// applied to it.
enum class Result { None, Int, Float, Text };

// What a call answered; the fields keep their sentinels when the result is of another kind.
struct Outcome {
    // The sentinels equal the initial values of the r<i> globals and the arguments from
    // AnyArgument never equal them, so a result that was not written is caught.
    int i = 12345;
    float f = 99.5f;
    std::string s = "unset";
};

// Gives the same values PushArguments pushes (-9, -7.25, "any text"), so opcode calls and calls by
// name receive identical arguments.
template <class A>
A AnyArgument() {
    if constexpr (std::is_same_v<A, int>)
        return -9;
    else if constexpr (std::is_same_v<A, float>)
        return -7.25f;
    else
        return "any text";
}

// Calls the handler that FindCommandByName, the plugins' dispatch, gives for the key.
template <class R, class... A>
Outcome CallByName(R (*)(A...), const char* key) {
    // Casts the untyped pointer back to the handler's own signature, deduced from &QEL::key, so
    // the call passes exactly that signature's arguments.
    auto handler = reinterpret_cast<R (*)(A...)>(QEL::FindCommandByName(key));
    Outcome outcome;
    if constexpr (std::is_void_v<R>) {
        handler(AnyArgument<A>()...);
    } else if constexpr (std::is_same_v<R, int>) {
        outcome.i = handler(AnyArgument<A>()...);
    } else if constexpr (std::is_same_v<R, float>) {
        outcome.f = handler(AnyArgument<A>()...);
    } else {
        // A text result is a new[] buffer owned by the caller: it is copied into outcome.s, then
        // freed with delete[].
        char* text = handler(AnyArgument<A>()...);
        outcome.s = text;
        delete[] text;
    }
    return outcome;
}

struct NoEffectKey {
    const char* key;
    const char* args; // the argument types as the manifest writes them
    Result result;
    // The expected integer; only rows of the Int group use it, since float and text results must
    // be 0 and "".
    int value;
    // Set by QEL_ENTRY to a lambda that calls the key's handler through FindCommandByName.
    Outcome (*callByName)();
};

// Filled by expanding the manifest once with the four group macros, so every listed key gets a row
// and a by-name caller.
const NoEffectKey kKeys[] = {
#define QEL_ENTRY(key, args, result, value)                                                                  \
    {#key, #args, result, value, [] { return CallByName(&QEL::key, #key); }},
#define QEL_NO_RESULT(key, args) QEL_ENTRY(key, args, Result::None, 0)
#define QEL_INT_RESULT(key, args, value) QEL_ENTRY(key, args, Result::Int, value)
#define QEL_FLOAT_ZERO(key, args) QEL_ENTRY(key, args, Result::Float, 0)
#define QEL_EMPTY_TEXT(key, args) QEL_ENTRY(key, args, Result::Text, 0)
#include "core/no_effect_commands.inc"
#undef QEL_NO_RESULT
#undef QEL_INT_RESULT
#undef QEL_FLOAT_ZERO
#undef QEL_EMPTY_TEXT
#undef QEL_ENTRY
};

// Pushes one argument of every type the signature names, in order.
std::string PushArguments(const std::string& args) {
    // Each type ends at the next comma or ')'. Example: "(int,const char*)" splits into "(int" and
    // "const char*", giving PUSHINT -9 then PUSHSTR. "char" is tested before "int", and "()"
    // yields one empty piece that pushes nothing.
    std::string code;
    size_t at = 0;
    while (true) {
        size_t next = args.find_first_of(",)", at);
        if (next == std::string::npos) break;
        std::string type = args.substr(at, next - at);
        if (type.find("char") != std::string::npos)
            code += "PUSHSTR \"any text\"\n";
        else if (type.find("float") != std::string::npos)
            code += "PUSHFLOAT -7.25\n";
        else if (type.find("int") != std::string::npos)
            code += "PUSHINT -9\n";
        // Moving past the separator means the loop ends once the ')' has been consumed, because no
        // further comma or ')' is found.
        at = next + 1;
    }
    return code;
}

// One program calls every key that has an opcode, in manifest order, and stores each result in its
// own global r<i>. Keys without an opcode are called by name after the run.
TEST(NoEffectCommands, EveryKeyReturnsItsGroupsValueWithoutAReport) {
    std::string globals;
    std::string code;
    for (size_t i = 0; i < std::size(kKeys); ++i) {
        const NoEffectKey& k = kKeys[i];
        const std::string name = "r" + std::to_string(i);
        // FindCommandOpcode gives 0 for a key the run loop cannot reach.
        if (QEL::FindCommandOpcode(k.key) == 0) continue; // reached only by plugins, below
        code += PushArguments(k.args) + k.key + "\n";
        switch (k.result) {
        case Result::None:
            break;
        case Result::Int:
            globals += ".int " + name + " = 12345\n";
            code += "STOREGINT " + name + "\n";
            break;
        case Result::Float:
            globals += ".float " + name + " = 99.5\n";
            code += "STOREGFLOAT " + name + "\n";
            break;
        case Result::Text:
            globals += ".str " + name + " = \"unset\"\n";
            code += "STOREGSTR " + name + "\n";
            break;
        }
    }
    ScriptRun run;
    ASSERT_TRUE(run.Load(globals + code + "END\n"));
    // 3 is what Run gives when the program reaches END, as in the other tests here.
    EXPECT_EQ(run.Run(), 3) << run.LastError();
    EXPECT_TRUE(run.Errors().empty()) << run.LastError();
    // Both stacks empty after all calls show that each opcode popped exactly its arguments and
    // that every pushed result was stored.
    EXPECT_EQ(run.program->valueStackPointer, 0);
    EXPECT_EQ(run.program->stringStackPointer, 0);
    for (size_t i = 0; i < std::size(kKeys); ++i) {
        const NoEffectKey& k = kKeys[i];
        const std::string name = "r" + std::to_string(i);
        Outcome got;
        if (QEL::FindCommandOpcode(k.key) == 0) {
            got = k.callByName();
        } else if (k.result == Result::Int) {
            got.i = run.Int(name.c_str());
        } else if (k.result == Result::Float) {
            got.f = run.Float(name.c_str());
        } else if (k.result == Result::Text) {
            got.s = run.Str(name.c_str());
        }
        if (k.result == Result::Int) {
            EXPECT_EQ(got.i, k.value) << k.key;
        } else if (k.result == Result::Float) {
            // Float and text keys are checked against zero and the empty string; value matters
            // only for integers.
            EXPECT_EQ(got.f, 0.0f) << k.key;
        } else if (k.result == Result::Text) {
            EXPECT_EQ(got.s, "") << k.key;
        }
    }
    EXPECT_TRUE(run.Errors().empty()) << run.LastError();
}

// Texts of the message boxes shown while the recording provider is installed.
std::vector<std::string> g_boxes;

void RecordBox(const char*, const char* text, QEL::MessageBoxIcon) {
    g_boxes.push_back(text);
}

// Keys with their own handlers. LOADSHAREDVARIABLE answers its default "abc".
// INAPPPURCHASEADDPRODUCTID with type 1 shows one box even though it is called with type 1 twice,
// and type 0 shows none. The advert and notification keys must report nothing.
TEST(NoEffectCommands, OwnHandlers) {
    QEL::MessageBoxProvider previous = QEL::SetMessageBoxProvider(&RecordBox);
    ScriptRun run;
    ASSERT_TRUE(run.Load(R"(
.str shared = "unset"
PUSHSTR "any name"
PUSHSTR "abc"
LOADSHAREDVARIABLE_S_S_S
STOREGSTR shared
PUSHSTR "product"
PUSHINT 0
INAPPPURCHASEADDPRODUCTID_0_S_L
PUSHSTR "product"
PUSHINT 1
INAPPPURCHASEADDPRODUCTID_0_S_L
PUSHSTR "other"
PUSHINT 1
INAPPPURCHASEADDPRODUCTID_0_S_L
SHOWFULLSCREENADVERTADMOB_0_0
SHOWFULLSCREENADVERTCHARTBOOST_0_0
SHOWREWARDADADMOB_0_0
CREATEFULLSCREENADVERT_0_0
PUSHSTR "a"
PUSHSTR "b"
PUSHSTR "c"
NOTIFICATIONCREATE_0_S_S_S
END
)"));
    EXPECT_EQ(run.Run(), 3) << run.LastError();
    // The previous provider is restored straight after the run, so later tests do not record into
    // g_boxes.
    QEL::SetMessageBoxProvider(previous);
    EXPECT_EQ(run.Str("shared"), "abc");
    EXPECT_TRUE(run.Errors().empty());
    EXPECT_EQ(g_boxes,
              std::vector<std::string>{
                  "Using InAppPurchaseAddProductID with type=1 is no longer supported. Use type=0 for "
                  "consumables and then call InAppPurchaseResetPurchase to consume it"});
}

} // namespace
