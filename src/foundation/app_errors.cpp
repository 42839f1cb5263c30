// Minimal reporter; the full error-mode machinery is being built.
#include "foundation/app_errors.h"

#include <cstdio>

namespace QEL {

void ReportError(const char* message) { WriteDebugOutput(message); }
void ReportWarning(const char* message) { WriteDebugOutput(message); }

void WriteDebugOutput(const char* message) { std::fprintf(stderr, "    > %s\n", message ? message : ""); }

} // namespace QEL
