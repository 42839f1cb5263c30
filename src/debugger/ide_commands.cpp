/*
 * Decodes the IDE's byte stream into commands. Feed appends to one buffer, and Next parses from
 * read_ on a scratch position, committing it only when the whole command is there. Consumed bytes
 * are dropped once read_ reaches 4096. A string count over the limit stops Feed and Next until
 * Reset.
 */
#include "debugger/ide_commands.h"

#include "foundation/le_bytes.h"

#include <cstring>

namespace QEL {
namespace {

// Consumed bytes are dropped from the front once this many have gathered.
constexpr size_t kCompactAfter = 4096;

} // namespace

void IdeCommandDecoder::Feed(const void* bytes, size_t size) {
    if (failed_ || !bytes || size == 0) return;
    buffer_.append(static_cast<const char*>(bytes), size);
}

void IdeCommandDecoder::Reset() {
    buffer_.clear();
    read_ = 0;
    failed_ = false;
}

bool IdeCommandDecoder::ReadUInt(size_t& at, uint32_t& out) const {
    // at never passes the buffer's size, so the subtraction cannot wrap.
    if (buffer_.size() - at < 4) return false;
    out = LoadLe32(reinterpret_cast<const unsigned char*>(buffer_.data() + at));
    at += 4;
    return true;
}

bool IdeCommandDecoder::ReadString(size_t& at, Utf8String& out) {
    uint32_t length = 0;
    if (!ReadUInt(at, length)) return false;
    if (length > kMaxStringLength) {
        failed_ = true;
        return false;
    }
    if (buffer_.size() - at < length) return false;
    // Text stops at an embedded zero byte, as a C text would.
    std::string text(buffer_.data() + at, length);
    out.Assign(text.c_str());
    at += length;
    return true;
}

bool IdeCommandDecoder::Next(IdeCommand& out) {
    if (failed_) return false;
    size_t at = read_;
    IdeCommand command;
    // Parsing works on a copy of read_, so an incomplete command leaves the decoder unchanged and
    // is parsed again from its start after the next Feed.
    if (!ReadUInt(at, command.code)) return false;
    uint32_t number = 0;
    bool complete = true;
    switch (command.code) {
    case kIdeAddBreakpoint:
    case kIdeRemoveBreakpoint:
        complete = ReadString(at, command.text) && ReadUInt(at, number);
        break;
    case kIdeAddWatch:
    case kIdeRemoveWatch:
        complete = ReadString(at, command.text);
        break;
    case kIdeSelectFrame:
        complete = ReadUInt(at, number);
        break;
    case kIdeSetVariable:
        complete = ReadString(at, command.text) && ReadString(at, command.text2);
        break;
    // Any other code, known or not, has no payload and is returned as is.
    default:
        break;
    }
    if (!complete) return false;
    // Line and frame numbers arrive as uint32 and become int32; they are 0 for commands without
    // one.
    command.number = static_cast<int32_t>(number);
    read_ = at;
    if (read_ >= kCompactAfter) {
        buffer_.erase(0, read_);
        read_ = 0;
    }
    out = std::move(command);
    return true;
}

} // namespace QEL
