// libFuzzer target: the IDE command decoder on arbitrary bytes, fed in pieces whose sizes the
// input's first byte chooses, drained after each piece.
#include "debugger/ide_commands.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    size_t piece = data[0] % 16 + 1;
    QEL::IdeCommandDecoder decoder;
    QEL::IdeCommand command;
    for (size_t at = 1; at < size; at += piece) {
        decoder.Feed(data + at, size - at < piece ? size - at : piece);
        while (decoder.Next(command)) {
            if (command.text.GetByteLength() > QEL::IdeCommandDecoder::kMaxStringLength) __builtin_trap();
        }
        if (decoder.Failed()) break;
    }
    return 0;
}
