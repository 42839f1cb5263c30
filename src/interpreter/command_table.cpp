/*
 * Builds the lookup given to native plugins. Key positions are sorted at compile time and handler
 * addresses are gathered in manifest order. The rows pair each sorted key with its handler, and
 * FindCommandByName binary-searches them. The sort uses string_view's ordering, which compares
 * chars as unsigned bytes like strcmp, so the search agrees with the sort.
 */
#include "interpreter/command_table.h"

#include "commands/command_handlers.h"
#include "foundation/app_errors.h"
#include "interpreter/command_names.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace QEL {
namespace {

// Manifest positions in byte order of their keys, sorted at compile time.
constexpr auto kSortedOrder = [] {
    // uint16_t positions are enough only while the manifest has at most 65536 rows.
    std::array<uint16_t, kCommandCount> order{};
    for (uint32_t i = 0; i < kCommandCount; ++i) order[i] = static_cast<uint16_t>(i);
    std::sort(order.begin(), order.end(),
              [](uint16_t a, uint16_t b) { return kCommandNames[a].key < kCommandNames[b].key; });
    return order;
}();

// Handlers in manifest order.
const CommandHandlerAddress kHandlers[] = {
#define QEL_COMMAND(opcode, key, result, args, group) reinterpret_cast<CommandHandlerAddress>(&key),
#include "commands/command_list.inc"
#undef QEL_COMMAND
};
static_assert(sizeof(kHandlers) / sizeof(kHandlers[0]) == kCommandCount);

// kRows is filled at dynamic initialisation from kHandlers, which is defined above it in this file
// and so is ready first.
const std::array<CommandTableRow, kCommandCount> kRows = [] {
    std::array<CommandTableRow, kCommandCount> rows{};
    for (uint32_t i = 0; i < kCommandCount; ++i)
        rows[i] = {kCommandNames[kSortedOrder[i]].key.data(), kHandlers[kSortedOrder[i]]};
    return rows;
}();

// Keys that earlier releases misspelt; plugins built against them still find the right handler.
struct AlternativeKey {
    const char* requested;
    const char* actual;
};
constexpr AlternativeKey kAlternatives[] = {
    {"GETSOCKETLISTNERCONNECTION_L_L", "GETSOCKETLISTENERCONNECTION_L_L"},
    {"SET3DPHYSICSRADOLLBONESVISIBLE_0_L_L", "SET3DPHYSICSRAGDOLLBONESVISIBLE_0_L_L"},
    {"SET3DPHYSICSHINGEJOINTMAXMOTORIMPLUSE_0_L_F", "SET3DPHYSICSHINGEJOINTMAXMOTORIMPULSE_0_L_F"},
    {"SET3DPHYSICSTWISTJOINTMAXMOTORIMPLUSE_0_L_F", "SET3DPHYSICSTWISTJOINTMAXMOTORIMPULSE_0_L_F"},
};

// Folds strcmp's result to -1, 0 or 1.
int CompareKeys(const char* a, const char* b) {
    // strcmp compares as unsigned bytes.
    int c = std::strcmp(a, b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

void* SearchTable(const char* key) {
    int lo = 0;
    int hi = static_cast<int>(kCommandCount) - 1;
    while (lo <= hi) {
        // lo and hi stay within 0 to kCommandCount - 1, so their sum cannot overflow.
        int mid = (lo + hi) / 2;
        int c = CompareKeys(kRows[static_cast<uint32_t>(mid)].key, key);
        // A row key above the searched key means the match lies in the lower half.
        if (c > 0)
            hi = mid - 1;
        else if (c < 0)
            lo = mid + 1;
        else
            return reinterpret_cast<void*>(kRows[static_cast<uint32_t>(mid)].handler);
    }
    return nullptr;
}

} // namespace

const CommandTableRow* const CommandTable = kRows.data();
const uint32_t CommandTableCount = kCommandCount;

void* FindCommandByName(const char* key) {
    if (!key) {
        SetErrorMode(2);
        ReportError("Plugin tried to request QEL function with a null pointer");
        return nullptr;
    }
    if (void* handler = SearchTable(key)) return handler;
    // A misspelt key is looked up again under its correct spelling; if that is absent too, null is
    // returned with no report.
    for (const AlternativeKey& alternative : kAlternatives)
        if (std::strcmp(key, alternative.requested) == 0) return SearchTable(alternative.actual);
    // The mode is set before reporting, so ReportErrorF throws as the header describes.
    SetErrorMode(2);
    ReportErrorF("Plugin tried to request QEL function that doesn't exist: %s", key);
    return nullptr;
}

} // namespace QEL
