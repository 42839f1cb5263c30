#pragma once
// Reads the first message the IDE sends on a new connection, the app's name (a uint32 byte count,
// then that many bytes), without ever blocking the caller: each call takes only the bytes already
// waiting, so an IDE that stalls half-way never freezes the player's main loop. A count above the
// longest engine string breaks the link before anything is allocated for it.

#include "foundation/utf8_string.h"

#include <cstdint>
#include <string>

namespace QEL {

class QELSocket;

class AppNameReader {
public:
    enum class Result {
        Waiting,   // nothing waits yet, or the name has not fully arrived
        Complete,  // the whole name has arrived (it may be empty)
        LinkEnded, // the peer closed, the link failed, or the count was over the limit
    };

    // Forgets a name half read (a new connection starts from its beginning).
    void Reset();
    // Takes what waits on the link; once Complete the name is in GetName.
    Result Poll(QELSocket& link);
    // The name as received text (checked as UTF-8, else read as Windows-1252; cut at a zero byte).
    const Utf8String& GetName() const { return name_; }

private:
    bool haveLength_ = false;
    uint32_t length_ = 0;
    std::string bytes_;
    Utf8String name_;
};

// Whether a received app name can name the app's folder: not empty, and something other than
// spaces, tabs and '*' (which the write folder's name rules remove) is left of it.
bool IsUsableAppName(const char* name);

} // namespace QEL
