#pragma once
// Collects the errors and warnings the engine reports, from any thread, for the length of a test.
// Runs in error mode 1 so that reports never throw.

#include <mutex>
#include <string>
#include <vector>

namespace NetTest {

class ReportLog {
public:
    ReportLog();
    ~ReportLog();
    ReportLog(const ReportLog&) = delete;
    ReportLog& operator=(const ReportLog&) = delete;

    std::vector<std::string> Errors() const;
    std::vector<std::string> Warnings() const;
    int CountErrors(const std::string& text) const;
    int CountWarnings(const std::string& text) const;
    // Waits up to the time limit for a warning with the text; true when it came.
    bool WaitForWarning(const std::string& text, int timeoutMs) const;
    void Clear();
};

} // namespace NetTest
