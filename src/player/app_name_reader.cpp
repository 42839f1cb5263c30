/*
 * Assembles the length-prefixed app name across calls. The count and the bytes read so far stay in
 * members between Poll calls, only what the link reports waiting is read, and the finished text
 * moves to name_.
 */
#include "player/app_name_reader.h"

#include "net/qel_socket.h"

#include <algorithm>

namespace QEL {

void AppNameReader::Reset() {
    haveLength_ = false;
    length_ = 0;
    bytes_.clear();
    bytes_.shrink_to_fit();
    name_.Clear();
}

AppNameReader::Result AppNameReader::Poll(QELSocket& link) {
    if (link.GetDisconnected()) return Result::LinkEnded;
    int waiting = link.GetBytesAvailable();
    if (waiting <= 0) {
        // Nothing waits: either the IDE is still quiet or it has gone.
        return link.CheckPeerClosed() ? Result::LinkEnded : Result::Waiting;
    }
    if (!haveLength_) {
        // The 4-byte count is read only once all of it waits, so RecvUInt does not wait.
        if (waiting < 4) return Result::Waiting;
        length_ = link.RecvUInt();
        if (link.GetDisconnected()) return Result::LinkEnded;
        haveLength_ = true;
        if (length_ > QELSocket::kMaxStringLength) {
            // Never allocated: the count alone ends the link.
            link.Close();
            return Result::LinkEnded;
        }
        waiting -= 4;
    }
    char piece[1024];
    // Each read is capped by the bytes still owed, the piece and what waits: a 3000-byte name with
    // 1500 waiting reads 1024, then 476, and returns Waiting.
    while (bytes_.size() < length_ && waiting > 0) {
        size_t want =
            std::min<size_t>({length_ - bytes_.size(), sizeof(piece), static_cast<size_t>(waiting)});
        int got = link.RecvData(piece, static_cast<int>(want));
        if (got <= 0 || link.GetDisconnected()) return Result::LinkEnded;
        bytes_.append(piece, static_cast<size_t>(got));
        waiting -= got;
    }
    if (bytes_.size() < length_) return Result::Waiting;
    name_.Clear();
    if (!bytes_.empty()) name_.AppendN(bytes_.data(), static_cast<unsigned>(bytes_.size()));
    // The buffer is freed and the count cleared so the next Poll starts a new message.
    bytes_.clear();
    bytes_.shrink_to_fit();
    haveLength_ = false;
    return Result::Complete;
}

bool IsUsableAppName(const char* name) {
    if (!name) return false;
    for (const char* p = name; *p; ++p) {
        if (*p != ' ' && *p != '\t' && *p != '*') return true;
    }
    return false;
}

} // namespace QEL
