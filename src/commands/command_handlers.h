#pragma once
// Declarations of every command handler, generated from the manifest. Each family defines the
// handlers of its commands in its own *_commands.cpp; the keys not yet built are listed in
// unavailable_commands.inc and answered by one shared handler.

namespace QEL {

#define QEL_COMMAND(opcode, key, result, args, group) result key args;
#include "commands/command_list.inc"
#undef QEL_COMMAND

} // namespace QEL
