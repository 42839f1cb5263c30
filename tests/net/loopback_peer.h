#pragma once
// Plain POSIX peers on the loopback interface for the socket tests: a listener that accepts with a
// time limit, a port where nothing listens, and bounded reads and writes.

#include "support/wire_bytes.h"

#include <cstdint>
#include <string>

namespace NetTest {

// Listens on 127.0.0.1 (or ::1) on a port the system picks.
class PeerListener {
public:
    explicit PeerListener(bool ipv6 = false, int backlog = 8);
    ~PeerListener();
    PeerListener(const PeerListener&) = delete;
    PeerListener& operator=(const PeerListener&) = delete;

    int Port() const { return port_; }
    int Descriptor() const { return fd_; }
    // The next connection, or -1 when none comes within the time.
    int Accept(int timeoutMs = 3000);

private:
    int fd_ = -1;
    int port_ = 0;
};

// A loopback port that is taken but not listening: connects to it are refused at once.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    int Port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// A loopback listener whose accept queue is full, so that a further connect hangs unanswered.
class SilentPort {
public:
    SilentPort();
    ~SilentPort();
    SilentPort(const SilentPort&) = delete;
    SilentPort& operator=(const SilentPort&) = delete;
    int Port() const { return listener_.Port(); }
    bool Ready() const { return ready_; }

private:
    PeerListener listener_{false, 0};
    int fillers_[4] = {-1, -1, -1, -1};
    bool ready_ = false;
};

// A TCP port that was free a moment ago (for listeners that must be given a port).
int FreePort();
// Whether a TCP connect to the loopback port succeeds at once.
bool CanConnect(int port, bool ipv6 = false);

// A connected client socket to 127.0.0.1:port, or -1.
int ConnectTo(int port, bool ipv6 = false);
void CloseFd(int fd);
bool WriteAll(int fd, const void* data, size_t size);
inline bool WriteAll(int fd, const std::string& bytes) {
    return WriteAll(fd, bytes.data(), bytes.size());
}
// Reads exactly size bytes within the time; false on close, error or time-out.
bool ReadExactly(int fd, std::string& out, size_t size, int timeoutMs = 3000);
// Whatever arrives within the time (stopping early once the peer closes).
std::string ReadFor(int fd, int waitMs);
// True when the peer has closed (end of stream) within the time with no data before it.
bool SeesEndOfStream(int fd, int timeoutMs = 3000);

using QELTest::UInt32Bytes;

// The local port of a connected descriptor.
int LocalPort(int fd);

} // namespace NetTest
