#include "interpreter/show_error_message.h"

#include "foundation/app_errors.h"

namespace QEL {

void ShowErrorMessage(const char* text) {
    try {
        ReportError(text);
    } catch (int) {
        // Error mode 2 throws to end the script run; here the caller decides what happens next.
    }
    ShowMessageBox(text);
}

} // namespace QEL
