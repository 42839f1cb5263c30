#pragma once
// CommandTable: every command key with its handler, sorted in byte order of the keys, and
// FindCommandByName, the lookup that native plugins receive. Generated from the manifest.

#include <cstdint>

namespace QEL {

// A handler's address; cast back to the handler's own signature before calling.
using CommandHandlerAddress = void (*)();

struct CommandTableRow {
    const char* key;
    CommandHandlerAddress handler;
};

// The rows in ascending byte order of their keys.
extern const CommandTableRow* const CommandTable;
extern const uint32_t CommandTableCount;

// The handler of a command key (or of one of four misspelt keys kept for old plugins). A null key
// or an unknown key sets error mode 2 and reports through ReportError, which then throws; null
// is returned only where the report cannot throw.
void* FindCommandByName(const char* key);

// The signature of FindCommandByName as plugins receive it.
using FindCommandByNameFunction = void* (*)(const char* key);

} // namespace QEL
