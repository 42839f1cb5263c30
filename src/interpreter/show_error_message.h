#pragma once
// The interpreter's way of telling the user about a failed load or a script runtime error.

namespace QEL {

// Reports the text through ReportError (a throw of the throwing error mode is absorbed, so this
// never unwinds its caller) and then shows it in the message box.
void ShowErrorMessage(const char* text);

} // namespace QEL
