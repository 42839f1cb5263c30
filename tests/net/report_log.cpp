/*
 * Backs ReportLog with one process-wide pair of message lists, guarded by a mutex and filled by
 * handlers that the engine calls for each error and warning, from whichever thread reports. The
 * constructor empties the lists, sets error mode 1 and installs both handlers; the destructor
 * installs null handlers in their place. Because the lists are shared, every ReportLog sees the
 * same messages, and Clear on any of them empties them for all. The readers copy or count under
 * the lock, so a test can inspect the lists while a background connect is still reporting.
 */
#include "report_log.h"

#include "foundation/app_errors.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace NetTest {
namespace {

// One lock guards both lists, because reports can come from a socket's background thread while the
// test reads them.
std::mutex g_mutex;
std::vector<std::string> g_errors;
std::vector<std::string> g_warnings;

void OnError(const char* message) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // A null message is kept as an empty string, so each report still adds one entry.
    g_errors.emplace_back(message ? message : "");
}

void OnWarning(const char* message) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_warnings.emplace_back(message ? message : "");
}

} // namespace

ReportLog::ReportLog() {
    // Clearing first means a test sees no messages left over from an earlier ReportLog.
    Clear();
    QEL::SetErrorMode(1);
    QEL::InstallErrorHandler(OnError);
    QEL::InstallWarningHandler(OnWarning);
}

ReportLog::~ReportLog() {
    QEL::InstallErrorHandler(nullptr);
    QEL::InstallWarningHandler(nullptr);
}

std::vector<std::string> ReportLog::Errors() const {
    std::lock_guard<std::mutex> lock(g_mutex);
    // This returns a copy, so the caller can inspect it without holding the lock while new reports
    // arrive.
    return g_errors;
}

std::vector<std::string> ReportLog::Warnings() const {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_warnings;
}

int ReportLog::CountErrors(const std::string& text) const {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Only whole messages equal to the text are counted; a message that merely contains the text
    // does not count.
    return static_cast<int>(std::count(g_errors.begin(), g_errors.end(), text));
}

int ReportLog::CountWarnings(const std::string& text) const {
    std::lock_guard<std::mutex> lock(g_mutex);
    return static_cast<int>(std::count(g_warnings.begin(), g_warnings.end(), text));
}

bool ReportLog::WaitForWarning(const std::string& text, int timeoutMs) const {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The list is checked once before the deadline, so a time-out of 0 or less still finds a
    // warning that is already there. After that it checks every 5 ms.
    while (CountWarnings(text) == 0) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void ReportLog::Clear() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_errors.clear();
    g_warnings.clear();
}

} // namespace NetTest
