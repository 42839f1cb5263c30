#pragma once
// Walks the call frames on a stopped program's value stack, innermost first (the debugger's call
// stack and watches, and unloading, which frees the locals of pending calls). A frame at f holds
// the return index, the caller's frame pointer and the caller's string frame pointer in slots f
// to f + 2. Everything read is checked before it is trusted, since a program stopped by an error
// may leave any values there: the three slots lie below the stack pointer, each saved frame
// pointer lies below the frame that saved it, and the return index follows a call instruction
// inside the program. The walk ends at the main level, or at the first frame that fails a test.

#include "interpreter/script_program.h"

#include <cstdint>

namespace QEL {

struct CallFrame {
    int32_t frame = -1;                     // value-stack frame pointer
    int32_t stringFrame = -1;               // string-stack frame pointer
    uint32_t callIndex = 0;                 // the call instruction that made the frame
    const FunctionInfo* function = nullptr; // null when the table has no function at its entry
};

class CallFrameWalker {
public:
    explicit CallFrameWalker(const ScriptProgram& program);
    // The next frame outwards; false at the main level.
    bool Next(CallFrame& out);

private:
    const ScriptProgram& program_;
    int32_t frame_;
    int32_t stringFrame_;
    int32_t limit_; // a live frame lies below this
};

// The function table's entry whose entry index is `entry` (first in table order), or null.
const FunctionInfo* FindFunctionByEntry(const ScriptProgram& program, int32_t entry);

} // namespace QEL
