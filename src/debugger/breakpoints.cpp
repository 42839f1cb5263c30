#include "debugger/breakpoints.h"

#include "foundation/app_errors.h"
#include "interpreter/core_opcodes.h"

#include <cstdint>

namespace QEL {
namespace {

constexpr int32_t kIllegalOpcode = FindCoreOpcodeByMnemonic("ILLEGAL");
// A blank or comment line takes the next line with code up to this far on.
constexpr int64_t kMaxLineDistance = 50;

// The index of the include file the IDE names (backslashes as slashes, caseless), or -1.
int32_t FindIncludeFile(const ScriptProgram& program, const char* name) {
    Utf8String wanted(name ? name : "");
    wanted.ReplaceChar('\\', '/');
    for (uint32_t i = 0; program.includeFiles && i < program.includeFileCount; ++i) {
        Utf8String stored(program.includeFiles[i].get());
        if (stored.CompareCaselessString(wanted) == 0) return static_cast<int32_t>(i);
    }
    return -1;
}

} // namespace

void AddBreakpoint(ScriptProgram& program, const char* includeFile, int line) {
    const char* shown = includeFile ? includeFile : "";
    int32_t file = FindIncludeFile(program, shown);
    if (file < 0) {
        ReportWarningF("Failed to add breakpoint, could not find include file %s", shown);
        return;
    }
    // The end instruction is never a candidate, nor is an illegal instruction.
    auto candidate = [&](const Instruction& in) { return in.file == file && in.opcode != kIllegalOpcode; };
    int64_t best = kMaxLineDistance;
    int64_t taken = -1;
    for (uint32_t i = 0; i < program.instructionCount; ++i) {
        const Instruction& in = program.instructions[i];
        if (!candidate(in)) continue;
        int64_t distance = int64_t(in.line) - line;
        if (distance == 0) {
            taken = i;
            break;
        }
        if (distance > 0 && distance < best) best = distance;
    }
    for (uint32_t i = 0; taken < 0 && i < program.instructionCount; ++i) {
        const Instruction& in = program.instructions[i];
        if (candidate(in) && int64_t(in.line) - line == best) taken = i;
    }
    if (taken < 0) {
        ReportWarningF("Failed to add breakpoint, could not find line number %d in include file %s", line,
                       shown);
        return;
    }
    program.instructions[taken].flags |= kInstructionBreakpoint;
    program.breakpoints = new Breakpoint{file, line, static_cast<int32_t>(taken), program.breakpoints};
}

void RemoveBreakpoint(ScriptProgram& program, const char* includeFile, int line) {
    const char* shown = includeFile ? includeFile : "";
    int32_t file = FindIncludeFile(program, shown);
    if (file < 0) {
        ReportWarningF("Failed to remove breakpoint, could not find include file %s", shown);
        return;
    }
    Breakpoint** link = &program.breakpoints;
    while (Breakpoint* node = *link) {
        if (node->includeFile == file && node->line == line) {
            // The stopped bit stays: if the instruction is marked again, its next arrival passes.
            program.instructions[node->instruction].flags &= ~kInstructionBreakpoint;
            *link = node->next;
            delete node;
        } else {
            link = &node->next;
        }
    }
}

} // namespace QEL
