// The one shared handler behind every command whose family is not built yet: it reports that the
// command is not available and returns the neutral result of the command's result type.
#include "commands/command_handlers.h"
#include "foundation/app_errors.h"

#include <string>
#include <type_traits>

namespace QEL {
namespace {

void ReportUnavailableCommand(const char* key) {
    std::string message = std::string("Command ") + key + " is not available in this player";
    ReportError(message.c_str());
}

template <class R>
R NeutralResult() {
    if constexpr (!std::is_void_v<R>) return R{};
}

} // namespace

#define QEL_UNAVAILABLE(key, result, args)                                                               \
    result key args {                                                                                    \
        ReportUnavailableCommand(#key);                                                                  \
        return NeutralResult<result>();                                                                  \
    }
#include "commands/unavailable_commands.inc"
#undef QEL_UNAVAILABLE

} // namespace QEL
