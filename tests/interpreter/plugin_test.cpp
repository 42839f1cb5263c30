// Native plugins for real: shared objects loaded from "<read folder>/Plugins/<name>/Linux64.so",
// handed FindCommandByName, and called through the plugin-call path with every kind of value.
#include "interpreter_test_support.h"

#include "foundation/folders.h"
#include "platform/plugin_library.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>

namespace {

using QEL::BytecodeWriter;
using QELTest::CapturedReports;

// Each test gets a temporary read folder holding TestPlugin and Bare, the latter lacking
// ReceiveQELPtr.
class Plugins : public testing::Test {
protected:
    void SetUp() override {
        Install("TestPlugin", QEL_TEST_PLUGIN);
        Install("Bare", QEL_BARE_PLUGIN);
        QEL::SetReadFolder(dir.Path().c_str());
        QEL::MakeWritePath();
        // Held open so that the plugin's load counter survives the program's unloads.
        observer = dlopen(PluginPath("TestPlugin").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(observer, nullptr);
        // Opening the same file again gives the same loaded copy, so ReceiveCount reads the
        // counter that the program's ReceiveQELPtr calls raise.
        receiveCount = reinterpret_cast<int (*)()>(dlsym(observer, "ReceiveCount"));
    }
    void TearDown() override {
        // Closing the observer last lets the library unload once the program has released it.
        dlclose(observer);
        QEL::SetReadFolder(nullptr);
        QEL::MakeWritePath();
    }

    std::string PluginPath(const std::string& name) {
        return dir / ("Plugins/" + name + "/" + QEL::kPluginLibraryFileName);
    }
    void Install(const std::string& name, const char* built) {
        std::filesystem::create_directories(dir / ("Plugins/" + name));
        std::filesystem::copy_file(built, PluginPath(name));
    }

    // Result and parameter codes follow the test plugin's signatures: 0 for no result, 1 int, 2
    // float, 3 string, so Mix, taking float, int, string, float, is written as {2, 1, 3, 2}.
    static BytecodeWriter::PluginCommand Command(const char* name, uint8_t result,
                                                 std::vector<uint8_t> parameters) {
        BytecodeWriter::PluginCommand c;
        c.exportName = name;
        c.returnType = result;
        c.parameterTypes = std::move(parameters);
        return c;
    }

    // TestPlugin with its commands, an absent record at index 1.
    BytecodeWriter Program() {
        BytecodeWriter w = QELTest::MinimalProgram();
        BytecodeWriter::Plugin p{"TestPlugin", {}};
        p.commands.push_back(Command("AddInts", 1, {1, 1}));
        // A record marked absent with no export name; loading leaves its function null, as checked
        // below.
        p.commands.push_back(BytecodeWriter::PluginCommand{false, 0, {}, {}, ""});
        p.commands.push_back(Command("WeighSix", 1, {1, 1, 1, 1, 1, 1}));
        p.commands.push_back(Command("Mix", 2, {2, 1, 3, 2}));
        std::vector<uint8_t> many;
        // Nineteen parameters alternating float at even positions and int at odd ones, as
        // WeighMany declares.
        for (int i = 0; i < 19; ++i) many.push_back(i % 2 ? 1 : 2);
        p.commands.push_back(Command("WeighMany", 2, many));
        p.commands.push_back(Command("Join", 3, {3, 3}));
        p.commands.push_back(Command("EngineUpper", 3, {3}));
        p.commands.push_back(Command("Nothing", 0, {}));
        w.plugins.push_back(p);
        // The call is appended after the minimal program's instructions, and the swap moves it to
        // the front, putting the first instruction last.
        w.Emit(155, 0, 2); // a call instruction: plugin 0, command 2
        std::swap(w.instructions.front(), w.instructions.back());
        return w;
    }

    QELTest::TempDir dir;
    void* observer = nullptr;
    int (*receiveCount)() = nullptr;
};

// PreloadBytecodeFromMemory loads the library and hands it the lookup; the Load after it reuses
// that load, so the counter stays at 1.
TEST_F(Plugins, PreloadThenLoadLoadsEachLibraryOnce) {
    CapturedReports reports;
    std::string bytes = Program().Build();
    auto program = QELTest::NewProgram();
    ASSERT_EQ(QEL::PreloadBytecodeFromMemory(*program, reinterpret_cast<const uint8_t*>(bytes.data()),
                                             bytes.size()),
              1)
        << CapturedReports::LastError();
    EXPECT_EQ(receiveCount(), 1);
    ASSERT_EQ(QELTest::Load(*program, bytes), 1) << CapturedReports::LastError();
    EXPECT_EQ(receiveCount(), 1);
    ASSERT_EQ(program->pluginCount, 1u);
    // All eight records are kept, the absent one included, so command indices match the written
    // order.
    EXPECT_EQ(program->plugins[0].commandCount, 8);
    EXPECT_EQ(program->plugins[0].commands[1].function, nullptr);
    EXPECT_NE(program->plugins[0].commands[2].function, nullptr);

    // Unloading releases the library; loading again loads it again.
    program->UnloadProgram();
    EXPECT_EQ(program->pluginCount, 0u);
    ASSERT_EQ(QELTest::Load(*program, bytes), 1);
    // The observer kept the library in memory, so its counter went on from 1 and reached 2 at the
    // second hand-over.
    EXPECT_EQ(receiveCount(), 2);
    EXPECT_TRUE(CapturedReports::Errors().empty());
}

TEST_F(Plugins, CallsPassEveryArgumentAndResultKind) {
    CapturedReports reports;
    auto program = QELTest::NewProgram();
    ASSERT_EQ(QELTest::Load(*program, Program()), 1) << CapturedReports::LastError();
    QEL::ScriptProgram& p = *program;

    // Arguments are pushed in declaration order; AddInts gets 40 and 2.
    p.PushInt(40);
    p.PushInt(2);
    ASSERT_TRUE(p.CallPluginCommand(0, 0));
    EXPECT_EQ(p.PopInt(), 42);

    for (int i = 1; i <= 6; ++i) p.PushInt(i);
    ASSERT_TRUE(p.CallPluginCommand(0, 2));
    EXPECT_EQ(p.PopInt(), 654321);

    p.PushFloat(1.0f);
    p.PushInt(2);
    p.PushString("abc");
    p.PushFloat(0.5f);
    // Mix gets 1.0, 2, "abc" and 0.5: 1000 + 200 + 3 × 10 + 0.5 = 1230.5; both stacks empty show
    // the string argument left its stack too.
    ASSERT_TRUE(p.CallPluginCommand(0, 3));
    EXPECT_EQ(p.PopFloat(), 1230.5f);
    EXPECT_EQ(p.valueStackPointer, 0);
    EXPECT_EQ(p.stringStackPointer, 0);

    // Even i push floats 1..10 and odd i push ints 1..9, in the order WeighMany declares, more
    // than the argument registers hold.
    for (int i = 0; i < 19; ++i) {
        if (i % 2)
            p.PushInt((i + 1) / 2);
        else
            p.PushFloat(static_cast<float>(i / 2 + 1));
    }
    ASSERT_TRUE(p.CallPluginCommand(0, 4));
    // floats k at weight k (1..10): sum k^2 = 385; ints k at weight k (1..9): 285
    EXPECT_EQ(p.PopFloat(), 385285.0f);

    p.PushString("left");
    p.PushString("right");
    ASSERT_TRUE(p.CallPluginCommand(0, 5));
    EXPECT_STREQ(p.PopString().GetText(), "left+right");

    p.PushString("mixed Case");
    // EngineUpper calls the engine's UPPER_S_S through the lookup it received, so this checks the
    // way back into the engine.
    ASSERT_TRUE(p.CallPluginCommand(0, 6));
    EXPECT_STREQ(p.PopString().GetText(), "MIXED CASE");

    // Nothing takes and returns nothing, so the stacks stay empty.
    ASSERT_TRUE(p.CallPluginCommand(0, 7));
    EXPECT_EQ(p.valueStackPointer, 0);
    EXPECT_EQ(p.stringStackPointer, 0);
}

// Record 1 is absent, 99 is past the eight commands and plugin 3 does not exist; each call returns
// false instead of calling anything.
TEST_F(Plugins, CommandsThatDidNotLoadAreNeverCalled) {
    CapturedReports reports;
    auto program = QELTest::NewProgram();
    ASSERT_EQ(QELTest::Load(*program, Program()), 1);
    EXPECT_FALSE(program->CallPluginCommand(0, 1));
    EXPECT_EQ(CapturedReports::LastError(),
              "Cannot call command 1 of plugin \"TestPlugin\" because it was not loaded in  at line 0");
    EXPECT_FALSE(program->CallPluginCommand(0, 99));
    EXPECT_FALSE(program->CallPluginCommand(3, 0));

    // A preload that stopped at a missing plugin leaves its records empty; the load goes on.
    BytecodeWriter w = Program();
    // Adds a second plugin whose library is not installed, and a call to it.
    w.plugins.push_back({"Missing", {Command("X", 1, {})}});
    w.Emit(155, 1, 0);
    std::string bytes = w.Build();
    auto partial = QELTest::NewProgram();
    // Preload stops at the missing plugin and returns 0.
    EXPECT_EQ(QEL::PreloadBytecodeFromMemory(*partial, reinterpret_cast<const uint8_t*>(bytes.data()),
                                             bytes.size()),
              0);
    // Load after that preload returns 1 though the plugin is missing, and its records stay empty,
    // so calling it returns false.
    ASSERT_EQ(QELTest::Load(*partial, bytes), 1) << CapturedReports::LastError();
    EXPECT_FALSE(partial->CallPluginCommand(1, 0));
}

// Each case loads a program that needs one plugin: a library that is absent, one without
// ReceiveQELPtr, and one lacking a named export; the load returns 0 with the matching message.
TEST_F(Plugins, LoadFailuresShowTheirMessages) {
    struct Case {
        BytecodeWriter::Plugin plugin;
        const char* message;
    } cases[] = {
        {{"Missing", {}},
         "Failed to load plugin \"Missing\" required by this app, it may not be available for this platform"},
        {{"Bare", {}},
         "Failed to load ReceiveQELPtr function from plugin \"Bare\", it must be exported undecorated"},
        {{"TestPlugin", {Command("NoSuchExport", 1, {})}},
         "Failed to load \"NoSuchExport\" function from plugin \"TestPlugin\""},
    };
    for (const Case& c : cases) {
        CapturedReports reports;
        BytecodeWriter w = QELTest::MinimalProgram();
        w.plugins.push_back(c.plugin);
        auto program = QELTest::NewProgram();
        EXPECT_EQ(QELTest::Load(*program, w), 0);
        EXPECT_EQ(CapturedReports::LastError(), c.message);
    }
}

} // namespace
