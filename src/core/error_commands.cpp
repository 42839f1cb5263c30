// Script commands over the error reporter: the error mode, the error flag, the last-error text,
// plugin errors, message boxes, log lines and the break command.
#include "commands/command_handlers.h"
#include "commands/command_text.h"
#include "foundation/app_errors.h"

#include <string>

namespace QEL {

void SETERRORMODE_0_L(int mode) {
    SetErrorMode(mode);
}

int GETERRORMODE_L_0() {
    return GetErrorMode();
}

int GETERROROCCURRED_L_0() {
    return TakeErrorOccurred() ? 1 : 0;
}

char* GETLASTERROR_S_0() {
    return NewCommandText(GetLastErrorText());
}

void PLUGINERROR_0_S(const char* text) {
    ReportPluginError(text);
}

void MESSAGE_0_S(const char* text) {
    ShowMessageBox(text);
}

// Log lines go only to the debug-information callback (the IDE), never to the debug output.
void LOG_0_S(const char* text) {
    SendDebugLog("Log", text);
}

// The player has no break into a native debugger: the program goes on, under the IDE as well.
void BREAK_0_0() {}

} // namespace QEL
