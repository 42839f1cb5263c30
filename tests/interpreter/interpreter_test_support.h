#pragma once
// Shared helpers of the interpreter tests: capturing reported errors and warnings, and loading
// programs built with the BytecodeWriter through the real loader.

#include "bcasm/bytecode_writer.h"
#include "foundation/app_errors.h"
#include "interpreter/bytecode_loader.h"
#include "interpreter/script_program.h"

#include <memory>
#include <string>
#include <vector>

namespace QELTest {

// Records every error and warning reported while it lives, in error mode 1 (report, no throw).
class CapturedReports {
public:
    explicit CapturedReports(int mode = 1) : m_previousMode(QEL::GetErrorMode()) {
        Errors().clear();
        Warnings().clear();
        QEL::SetErrorMode(mode);
        QEL::InstallErrorHandler(&RecordError);
        QEL::InstallWarningHandler(&RecordWarning);
    }
    ~CapturedReports() {
        QEL::InstallErrorHandler(nullptr);
        QEL::InstallWarningHandler(nullptr);
        QEL::SetErrorMode(m_previousMode);
    }
    CapturedReports(const CapturedReports&) = delete;
    CapturedReports& operator=(const CapturedReports&) = delete;

    static std::vector<std::string>& Errors() {
        static std::vector<std::string> errors;
        return errors;
    }
    static std::vector<std::string>& Warnings() {
        static std::vector<std::string> warnings;
        return warnings;
    }
    // The last error, or "" when none was reported.
    static std::string LastError() { return Errors().empty() ? std::string() : Errors().back(); }

private:
    static void RecordError(const char* message) { Errors().push_back(message ? message : ""); }
    static void RecordWarning(const char* message) { Warnings().push_back(message ? message : ""); }
    int m_previousMode;
};

// The program is large (fixed stacks): keep it on the heap.
inline std::unique_ptr<QEL::ScriptProgram> NewProgram() {
    return std::make_unique<QEL::ScriptProgram>();
}

inline int Load(QEL::ScriptProgram& program, const QEL::BytecodeWriter& writer) {
    std::string bytes = writer.Build();
    return QEL::LoadBytecodeFromMemory(program, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

inline int Load(QEL::ScriptProgram& program, const std::string& bytes) {
    return QEL::LoadBytecodeFromMemory(program, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// A writer holding one end instruction: the smallest program that loads.
inline QEL::BytecodeWriter MinimalProgram() {
    QEL::BytecodeWriter w;
    w.includeFiles.push_back("main.agc");
    w.Emit(174, 0, 0, 1, 0);
    return w;
}

} // namespace QELTest
