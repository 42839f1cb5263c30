#pragma once
// A descriptor that a waiting socket operation also watches, so that another thread can cancel the
// wait: closing a socket does not wake a thread blocked on it.

namespace QEL {

class SocketWakeup {
public:
    SocketWakeup();
    ~SocketWakeup();
    SocketWakeup(const SocketWakeup&) = delete;
    SocketWakeup& operator=(const SocketWakeup&) = delete;

    // Wakes every current and later wait until Reset; safe from any thread.
    void Signal();
    // Clears the signal.
    void Reset();
    bool IsSignalled() const;
    // Waits up to the time-out (-1: no limit) for a signal; true when signalled.
    bool Wait(int timeoutMs) const;

    int Descriptor() const { return descriptor_; }

private:
    int descriptor_;
};

} // namespace QEL
