/*
 * Forwards each pair unchanged to the error module's debug-log sender.
 */
#include "debugger/debug_pairs.h"

#include "foundation/app_errors.h"

namespace QEL {

void SendDebugInfo(const char* kind, const char* text) {
    SendDebugLog(kind, text);
}

} // namespace QEL
