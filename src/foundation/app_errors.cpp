/*
 * Errors and warnings pass through one lock-guarded record of the last message, plus a flag that
 * says an error occurred. The error mode decides what follows. Mode 0 only records the error. Mode
 * 1 also calls the installed callback and writes a line to stderr. Any other mode goes further:
 * ReportError throws, but only on the main thread, and ReportPluginError shows a message box. The
 * mode, the callbacks and the main-thread ID are atomics, so they can be set from any thread. The
 * formatted variants build the text first and then pass it on.
 */
#include "foundation/app_errors.h"

#include "foundation/qel_thread.h"
#include "foundation/utf8_string.h"
#include "platform/message_box.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace QEL {
namespace {

// The stored default throws; start-up and every master reset set 1.
std::atomic<int> g_errorMode{2};
// Every error sets this, in every mode. Only TakeErrorOccurred clears it.
std::atomic<bool> g_errorOccurred{false};
std::atomic<ErrorCallback> g_errorCallback{nullptr};
std::atomic<ErrorCallback> g_warningCallback{nullptr};
std::atomic<DebugLogCallback> g_debugLogCallback{nullptr};

// Dynamic initialisation runs on the thread that runs main.
std::atomic<std::thread::id> g_mainThread{std::this_thread::get_id()};

// The lock and the text are never destroyed, so that reports made while other static objects are
// torn down at exit still find them.
CriticalSection& ErrorLock() {
    static CriticalSection* lock = new CriticalSection;
    return *lock;
}

Utf8String& LastErrorText() {
    static Utf8String* text = new Utf8String;
    return *text;
}

// Instantiated before main, so the first report from a worker never races their creation.
[[maybe_unused]] const bool g_stateMade = (ErrorLock(), LastErrorText(), true);

bool OnMainThread() {
    // The main thread is the one that ran static initialisation, unless SetErrorMainThread names
    // another.
    return g_mainThread.load(std::memory_order_acquire) == std::this_thread::get_id();
}

std::string FormatText(const char* format, va_list args) {
    if (!format) return std::string();
    // vsnprintf consumes its va_list, so the first pass formats from a copy into a 512-byte
    // buffer. A longer result, for example 600 bytes, is formatted again from the original into a
    // vector of 601 bytes. A null format or an encoding failure gives an empty string.
    va_list copy;
    va_copy(copy, args);
    char small[512];
    int length = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (length < 0) return std::string();
    if (static_cast<size_t>(length) < sizeof small) return std::string(small, static_cast<size_t>(length));
    std::vector<char> large(static_cast<size_t>(length) + 1);
    std::vsnprintf(large.data(), large.size(), format, args);
    return std::string(large.data(), static_cast<size_t>(length));
}

// Steps shared by ReportError and ReportPluginError, under the error lock held by the caller.
// Returns the mode the report was made in.
int RecordAndReportError(const char* message) {
    // The flag and the text are set before the mode check, so errors in mode 0 still show in
    // TakeErrorOccurred and GetLastErrorText.
    g_errorOccurred.store(true, std::memory_order_release);
    LastErrorText().Assign(message);
    int mode = g_errorMode.load(std::memory_order_acquire);
    if (mode == 0) return mode;
    // The callback runs with the error lock held.
    if (ErrorCallback callback = g_errorCallback.load(std::memory_order_acquire)) callback(message);
    WriteDebugOutput(message);
    return mode;
}

} // namespace

void ReportError(const char* message) {
    if (!message) message = "";
    ScopedLock lock(ErrorLock());
    int mode = RecordAndReportError(message);
    if (mode == 0 || mode == 1) return;
    // The lock is released before the throw.
    lock.ReleaseScopedLock();
    // Nothing on a worker thread catches the throw: there the report ends as in mode 1.
    if (OnMainThread()) throw ReportThrow;
}

std::string DescribeCaughtException() {
    // An int exception, or no exception at all, is described by the last error text.
    if (!std::current_exception()) return GetLastErrorText();
    try {
        throw;
    } catch (int) {
        return GetLastErrorText();
    } catch (const std::bad_alloc&) {
        return "Out of memory";
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown exception";
    }
}

void ReportWarning(const char* message) {
    // Unlike errors, warnings do not set the occurred flag. In mode 0 they do not even replace the
    // last text.
    if (g_errorMode.load(std::memory_order_acquire) == 0) return;
    if (!message) message = "";
    ScopedLock lock(ErrorLock());
    if (ErrorCallback callback = g_warningCallback.load(std::memory_order_acquire)) callback(message);
    LastErrorText().Assign(message);
    WriteDebugOutput(message);
}

void ReportErrorF(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = FormatText(format, args);
    va_end(args);
    ReportError(text.c_str());
}

void ReportWarningF(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = FormatText(format, args);
    va_end(args);
    ReportWarning(text.c_str());
}

void ReportErrorWithId(const char* before, int id, const char* after) {
    // The ID is printed as unsigned, so -1 appears as 4294967295.
    const std::string message = before + std::to_string(static_cast<std::uint32_t>(id)) + after;
    ReportError(message.c_str());
}

void ReportPluginError(const char* message) {
    if (!message) message = "";
    ScopedLock lock(ErrorLock());
    int mode = RecordAndReportError(message);
    if (mode == 0 || mode == 1) return;
    // The lock is released first, so other threads can report while the box is shown.
    lock.ReleaseScopedLock();
    ShowMessageBox(message);
}

void InstallErrorHandler(ErrorCallback callback) {
    g_errorCallback.store(callback, std::memory_order_release);
}

void InstallWarningHandler(ErrorCallback callback) {
    g_warningCallback.store(callback, std::memory_order_release);
}

void InstallDebugLogHandler(DebugLogCallback callback) {
    g_debugLogCallback.store(callback, std::memory_order_release);
}

void SendDebugLog(const char* kind, const char* value) {
    DebugLogCallback callback = g_debugLogCallback.load(std::memory_order_acquire);
    if (callback) callback(kind ? kind : "", value ? value : "");
}

int GetErrorMode() {
    return g_errorMode.load(std::memory_order_acquire);
}

void SetErrorMode(int mode) {
    g_errorMode.store(mode, std::memory_order_release);
}

bool TakeErrorOccurred() {
    // Reading and clearing in one step means two callers never both see the same error.
    return g_errorOccurred.exchange(false, std::memory_order_acq_rel);
}

std::string GetLastErrorText() {
    ScopedLock lock(ErrorLock());
    const Utf8String& text = LastErrorText();
    return std::string(text.GetText(), text.GetByteLength());
}

unsigned CopyLastError(Utf8String& out) {
    ScopedLock lock(ErrorLock());
    // The copy is made under the lock, and the returned value is its length in bytes.
    out.AssignString(LastErrorText());
    return out.GetByteLength();
}

void WriteDebugOutput(const char* message) {
    // One write per line, so that lines of different threads never interleave.
    std::string line = "    > ";
    if (message) line += message;
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
}

void WriteDebugOutput(const Utf8String& message) {
    WriteDebugOutput(message.GetText());
}

void ShowMessageBox(const char* message) {
    ShowPlatformMessageBox("Message", message ? message : "");
}

void SetErrorMainThread() {
    // Call this from the thread that should count as main, when that is not the thread that ran
    // static initialisation.
    g_mainThread.store(std::this_thread::get_id(), std::memory_order_release);
}

} // namespace QEL
