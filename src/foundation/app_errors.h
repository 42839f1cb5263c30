#pragma once
// The one channel through which the engine reports problems: errors by error mode, warnings,
// the last-error text and the debug output (standard error on this platform).
//
// Error mode: 0 silent, 1 report and go on, any other value report and throw ReportThrow
// (a plain int of value 1; the text is the last-error text). Worker threads never throw:
// off the main thread a throwing mode behaves as mode 1.
//
// Any thread may report: one recursive error lock serialises the flag, the last-error text, the
// callbacks and the debug output, so a callback runs on the reporting thread and may report again.

#include <string>

namespace QEL {

class Utf8String;

// The value thrown by a report in a throwing error mode; the run loop catches int.
inline constexpr int ReportThrow = 1;

using ErrorCallback = void (*)(const char* message);
using DebugLogCallback = void (*)(const char* kind, const char* value);

void ReportError(const char* message);
void ReportWarning(const char* message);

// printf-style forms of the two reporters.
void ReportErrorF(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ReportWarningF(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A message built by concatenation: the text before, the ID as an unsigned decimal (ID -1 prints as
// 4294967295), the text after.
void ReportErrorWithId(const char* before, int id, const char* after);

// A plugin's error: reported as ReportError does, but where that would throw it shows the message
// box with the text instead and returns.
void ReportPluginError(const char* message);

void InstallErrorHandler(ErrorCallback callback);
void InstallWarningHandler(ErrorCallback callback);
void InstallDebugLogHandler(DebugLogCallback callback);

// Passes a kind and a value to the debug-information callback (not under the error lock).
void SendDebugLog(const char* kind, const char* value);

int GetErrorMode();
void SetErrorMode(int mode);

// Returns whether an error was reported since the last call, and clears the flag.
bool TakeErrorOccurred();
// A copy of the last-error text, read under the error lock.
std::string GetLastErrorText();
// What the exception being handled says happened, for a catch block that takes any exception: the
// last-error text for the engine's own throw, otherwise the exception's cause ("Out of memory"
// for an allocation that failed). Outside a catch block, the last-error text.
std::string DescribeCaughtException();
// Copies the last-error text into the string; returns its byte length.
unsigned CopyLastError(Utf8String& out);
// Writes "    > " + message + line feed to the debug output.
void WriteDebugOutput(const char* message);
void WriteDebugOutput(const Utf8String& message);
// Shows a blocking message box titled "Message" (through the platform layer; standard error
// when there is no window).
void ShowMessageBox(const char* message);

// Marks the calling thread as the main thread, the only one whose reports may throw. The thread
// that runs static initialisation is marked already; the entry point may confirm it.
void SetErrorMainThread();

} // namespace QEL
