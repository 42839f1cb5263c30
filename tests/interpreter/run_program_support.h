#pragma once
// Programs written in the assembler's text, loaded through the real loader and run by the real
// fast loop; results are read from the program's own globals (test programs carry names).

#include "bcasm/assembler.h"
#include "interpreter_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace QELTest {

class ScriptRun {
public:
    explicit ScriptRun(int errorMode = 1) : reports(errorMode) {}

    // Assembles the text (include file "main.qel") and loads it.
    testing::AssertionResult Load(const std::string& text) {
        QEL::BytecodeWriter writer;
        std::string error;
        if (!QEL::AssembleBytecode(text, "main.qel", writer, error))
            return testing::AssertionFailure() << error;
        return LoadWriter(writer);
    }
    testing::AssertionResult LoadWriter(const QEL::BytecodeWriter& writer) {
        if (QELTest::Load(*program, writer) != 1)
            return testing::AssertionFailure() << "load failed: " << CapturedReports::LastError();
        return testing::AssertionSuccess();
    }

    // QEL_TEST_RUN_LOOP=debug runs every program through the debug loop without breakpoints or
    // steps: the suite's second registration checks that both loops give the same results.
    static bool UseDebugLoop() {
        static const bool debug = [] {
            const char* loop = std::getenv("QEL_TEST_RUN_LOOP");
            return loop && std::strcmp(loop, "debug") == 0;
        }();
        return debug;
    }
    int Run() { return UseDebugLoop() ? program->RunProgramDebug(0) : program->RunProgram(); }
    // Slices until one does not answer 0 (the program ended or failed).
    int RunToEnd(int maxSlices = 1000) {
        int result = 0;
        for (int i = 0; i < maxSlices && result == 0; ++i) result = Run();
        return result;
    }

    int32_t Int(const char* name) const {
        return program->intVariables[Index(program->intVariableNames.get(), program->intVariableCount, name)];
    }
    float Float(const char* name) const {
        return program
            ->floatVariables[Index(program->floatVariableNames.get(), program->floatVariableCount, name)];
    }
    std::string Str(const char* name) const {
        return program
            ->stringVariables[Index(program->stringVariableNames.get(), program->stringVariableCount, name)]
            .GetText();
    }
    QEL::ScriptArray& Array(const char* name) const {
        return program
            ->arrayVariables[Index(program->arrayVariableNames.get(), program->arrayVariableCount, name)];
    }
    QEL::TypeInstance& Type(const char* name) const {
        return program
            ->typeVariables[Index(program->typeVariableNames.get(), program->typeVariableCount, name)];
    }
    std::string LastError() const { return CapturedReports::LastError(); }
    const std::vector<std::string>& Errors() const { return CapturedReports::Errors(); }

    CapturedReports reports;
    std::unique_ptr<QEL::ScriptProgram> program = NewProgram();

private:
    static uint32_t Index(const QEL::Utf8String* names, uint32_t count, const char* name) {
        for (uint32_t i = 0; names && i < count; ++i)
            if (std::strcmp(names[i].GetText(), name) == 0) return i;
        ADD_FAILURE() << "no global " << name;
        return 0;
    }
};

// Elements of a one-dimensional array as integers, floats or texts.
inline std::vector<int32_t> Ints(const QEL::ScriptArray& a) {
    return std::vector<int32_t>(QEL::ArrayInts(&a), QEL::ArrayInts(&a) + a.count);
}
inline std::vector<float> Floats(const QEL::ScriptArray& a) {
    return std::vector<float>(QEL::ArrayFloats(&a), QEL::ArrayFloats(&a) + a.count);
}
inline std::vector<std::string> Texts(const QEL::ScriptArray& a) {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < a.count; ++i) out.emplace_back(QEL::ArrayStrings(&a)[i]->GetText());
    return out;
}

} // namespace QELTest
