#include "debugger/call_stack.h"

#include "debugger/debug_pairs.h"
#include "interpreter/call_frames.h"

namespace QEL {

void SendCallStack(const ScriptProgram& program) {
    if (program.debugFlag <= 0) return;
    Utf8String text;
    CallFrameWalker walker(program);
    CallFrame frame;
    int32_t number = 0;
    // The innermost frame is where the program stands; each outer one is where it made the call
    // to the frame inside it, and the main level where it called the outermost.
    const char* file = program.GetCurrentIncludeFile();
    int line = program.GetCurrentLine();
    for (; walker.Next(frame); ++number) {
        if (frame.function) {
            text.Format("%d:%s:%s:%d", number, frame.function->name.GetText(), file, line);
            SendDebugInfo(kDebugKindFrame, text.GetText());
        }
        const Instruction& call = program.instructions[frame.callIndex];
        file = program.IncludeFileName(call.file);
        line = call.line;
    }
    text.Format("%d:<Main>:%s:%d", number, file, line);
    SendDebugInfo(kDebugKindFrame, text.GetText());
}

} // namespace QEL
