#pragma once
// Records every error and warning the engine reports while it lives, in the error mode given
// (1 by default: report and go on), and restores the mode it found.

#include "foundation/app_errors.h"

#include <string>
#include <vector>

namespace QELTest {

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
    // The errors reported so far, emptied.
    static std::vector<std::string> TakeErrors() {
        std::vector<std::string> errors;
        errors.swap(Errors());
        return errors;
    }

private:
    static void RecordError(const char* message) { Errors().push_back(message ? message : ""); }
    static void RecordWarning(const char* message) { Warnings().push_back(message ? message : ""); }
    int m_previousMode;
};

} // namespace QELTest
