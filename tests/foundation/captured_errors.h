#pragma once
// Records every error reported while it lives, in error mode 1 (report and go on).

#include "foundation/app_errors.h"

#include <string>
#include <vector>

namespace QELTest {

class CapturedErrors {
public:
    CapturedErrors() {
        Messages().clear();
        QEL::SetErrorMode(1);
        QEL::InstallErrorHandler(&Record);
    }
    ~CapturedErrors() { QEL::InstallErrorHandler(nullptr); }
    CapturedErrors(const CapturedErrors&) = delete;
    CapturedErrors& operator=(const CapturedErrors&) = delete;

    const std::vector<std::string>& All() const { return Messages(); }
    // The messages so far, and starts a new list.
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(Messages());
        return out;
    }

private:
    static std::vector<std::string>& Messages() {
        static std::vector<std::string> messages;
        return messages;
    }
    static void Record(const char* message) { Messages().emplace_back(message ? message : ""); }
};

} // namespace QELTest
