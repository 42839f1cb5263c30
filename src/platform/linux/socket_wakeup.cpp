/*
 * Wraps an eventfd counter: Signal adds one and makes the descriptor readable, and Reset reads it
 * back to zero. Socket waits and Wait poll that descriptor. It is non-blocking, so Reset on an
 * unsignalled counter returns at once instead of hanging. If eventfd fails, the descriptor is
 * negative and every method does nothing; Wait and IsSignalled then return false.
 */
#include "platform/socket_wakeup.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace QEL {

SocketWakeup::SocketWakeup() : descriptor_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

SocketWakeup::~SocketWakeup() {
    if (descriptor_ >= 0) close(descriptor_);
}

void SocketWakeup::Signal() {
    if (descriptor_ < 0) return;
    uint64_t one = 1;
    // A full counter (never reached in practice) still leaves the descriptor readable.
    while (write(descriptor_, &one, sizeof(one)) < 0 && errno == EINTR) {}
}

void SocketWakeup::Reset() {
    if (descriptor_ < 0) return;
    uint64_t value = 0;
    while (read(descriptor_, &value, sizeof(value)) < 0 && errno == EINTR) {}
}

bool SocketWakeup::IsSignalled() const {
    return Wait(0);
}

bool SocketWakeup::Wait(int timeoutMs) const {
    if (descriptor_ < 0) return false;
    pollfd entry{descriptor_, POLLIN, 0};
    for (;;) {
        int ready = poll(&entry, 1, timeoutMs < 0 ? -1 : timeoutMs);
        if (ready < 0 && errno == EINTR) continue;
        return ready > 0 && (entry.revents & POLLIN);
    }
}

} // namespace QEL
