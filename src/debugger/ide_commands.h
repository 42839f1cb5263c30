#pragma once
// The IDE's commands as they arrive on the link: a uint32 code, then a payload whose form the
// code fixes (little-endian int32s; strings as a uint32 byte count and the bytes). The decoder
// takes bytes as they come and hands out only complete commands, so the player never waits on
// the IDE for the rest of a payload.

#include "foundation/utf8_string.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace QEL {

enum IdeCommandCode : uint32_t {
    kIdePing = 0,
    kIdeKeepAliveAnswer = 1,
    kIdeRun = 2,
    kIdeStop = 3,
    kIdePause = 4,
    kIdeAddBreakpoint = 5,    // string include file, int32 line
    kIdeRemoveBreakpoint = 6, // string include file, int32 line
    kIdeContinue = 7,
    kIdeRunWithDebugging = 8,
    kIdeStepInto = 9,
    kIdeStepOver = 10,
    kIdeStepOut = 11,
    kIdeAddWatch = 12,    // string expression
    kIdeRemoveWatch = 13, // string expression
    kIdeSelectFrame = 14, // int32 frame number
    kIdeSetVariable = 15, // string expression, string value
    kIdeDisconnect = 99,
};

struct IdeCommand {
    uint32_t code = 0;
    Utf8String text;  // the first string of the payload
    Utf8String text2; // the second string (set variable's value)
    int32_t number = 0;
};

class IdeCommandDecoder {
public:
    // The longest string a command may carry; a longer count means the stream cannot be
    // followed, and is never allocated.
    static constexpr uint32_t kMaxStringLength = 100000000;

    void Feed(const void* bytes, size_t size);
    // The next complete command, in the order received; false when none is complete yet (or the
    // stream failed).
    bool Next(IdeCommand& out);
    bool Failed() const { return failed_; }
    // Bytes received that belong to no complete command yet.
    size_t Pending() const { return buffer_.size() - read_; }
    void Reset();

private:
    bool ReadUInt(size_t& at, uint32_t& out) const;
    bool ReadString(size_t& at, Utf8String& out);

    std::string buffer_;
    size_t read_ = 0;
    bool failed_ = false;
};

} // namespace QEL
