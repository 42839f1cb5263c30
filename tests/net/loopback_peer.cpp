#include "loopback_peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace NetTest {
namespace {

// Binding to port 0 lets the kernel choose, and getsockname reads the chosen port back into port.
// If socket or bind fails it returns -1 and leaves port unchanged. A failed bind closes the
// descriptor first.
int BindLoopback(int type, bool ipv6, int& port) {
    int fd = socket(ipv6 ? AF_INET6 : AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_storage storage{};
    socklen_t length;
    if (ipv6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
        a->sin6_family = AF_INET6;
        a->sin6_addr = in6addr_loopback;
        length = sizeof(sockaddr_in6);
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&storage);
        a->sin_family = AF_INET;
        a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        length = sizeof(sockaddr_in);
    }
    if (bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0) {
        close(fd);
        return -1;
    }
    // length is both the buffer capacity and the returned size, so it must be reset to the full
    // storage size before getsockname.
    length = sizeof(storage);
    getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length);
    port = ipv6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port)
                : ntohs(reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
    return fd;
}

// True only when poll reports an event before the timeout. A timeout of 0 makes this a
// non-blocking check, and a poll error counts as not readable.
bool WaitReadable(int fd, int timeoutMs) {
    pollfd entry{fd, POLLIN, 0};
    return poll(&entry, 1, timeoutMs) > 0;
}

// Clamps at 0, so an expired deadline gives an immediate poll rather than a negative timeout,
// which poll treats as waiting forever.
int RemainingMs(std::chrono::steady_clock::time_point end) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

} // namespace

// If listen fails, fd_ becomes -1 and Accept fails at once, while port_ keeps the bound number.
PeerListener::PeerListener(bool ipv6, int backlog) {
    fd_ = BindLoopback(SOCK_STREAM, ipv6, port_);
    if (fd_ >= 0 && listen(fd_, backlog) != 0) {
        close(fd_);
        fd_ = -1;
    }
}

PeerListener::~PeerListener() {
    CloseFd(fd_);
}

// Waiting first keeps accept4 from blocking past timeoutMs. The accepted socket is close-on-exec.
int PeerListener::Accept(int timeoutMs) {
    if (fd_ < 0 || !WaitReadable(fd_, timeoutMs)) return -1;
    return accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
}

// The bound TCP socket holds the port so nothing else can take it, but it never calls listen.
RefusingPort::RefusingPort() {
    fd_ = BindLoopback(SOCK_STREAM, false, port_);
}
RefusingPort::~RefusingPort() {
    CloseFd(fd_);
}

SilentPort::SilentPort() {
    // With a backlog of 0 one connection fills the queue; later handshakes are dropped unanswered.
    for (int& filler : fillers_) {
        filler = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // listener_ is built before this body runs, so Port() already holds its bound port here.
        // The connect results are ignored because these sockets are non-blocking.
        a.sin_port = htons(static_cast<uint16_t>(Port()));
        connect(filler, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    }
    // Ready when a probe connect does not complete within a moment.
    int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(Port()));
    // An immediate success, or any error other than EINPROGRESS, leaves ready_ false. Otherwise
    // ready_ is true only when the probe is still not writable after 300 ms.
    if (connect(probe, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 && errno == EINPROGRESS) {
        pollfd entry{probe, POLLOUT, 0};
        ready_ = poll(&entry, 1, 300) == 0;
    }
    close(probe);
}

SilentPort::~SilentPort() {
    for (int filler : fillers_) CloseFd(filler);
}

// The connect blocks until the handshake completes or fails. Any failure closes the socket and
// gives -1.
int ConnectTo(int port, bool ipv6) {
    int fd = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int result;
    if (ipv6) {
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_addr = in6addr_loopback;
        a.sin6_port = htons(static_cast<uint16_t>(port));
        result = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    } else {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        result = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    }
    if (result != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Each attempt takes a kernel-chosen IPv4 loopback port and releases it. It then tries the same
// number on IPv6 any with IPV6_V6ONLY set, so the IPv4 side does not conflict. After 20 failed
// attempts it returns 0.
int FreePort() {
    // Free on both families, so that listeners of either kind may take it.
    for (int attempt = 0; attempt < 20; ++attempt) {
        int port = 0;
        int fd = BindLoopback(SOCK_STREAM, false, port);
        CloseFd(fd);
        int other = 0;
        int fd6 = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_addr = in6addr_any;
        a.sin6_port = htons(static_cast<uint16_t>(port));
        int one = 1;
        setsockopt(fd6, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof(one));
        other = bind(fd6, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        CloseFd(fd6);
        // port stays 0 when the IPv4 bind failed, so that attempt is rejected even though an IPv6
        // bind to port 0 would succeed.
        if (port > 0 && other == 0) return port;
    }
    return 0;
}

// CloseFd accepts the -1 from a failed connect, so the result can be tested after closing.
bool CanConnect(int port, bool ipv6) {
    int fd = ConnectTo(port, ipv6);
    CloseFd(fd);
    return fd >= 0;
}

// Returns 0 when getsockname fails. Otherwise it reads the port field that matches the family the
// kernel reports.
int LocalPort(int fd) {
    sockaddr_storage storage{};
    socklen_t length = sizeof(storage);
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0) return 0;
    if (storage.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port);
    return ntohs(reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
}

void CloseFd(int fd) {
    if (fd >= 0) close(fd);
}

// Loops because send may take fewer bytes than asked. MSG_NOSIGNAL makes a write to a closed peer
// return an error instead of raising SIGPIPE. On failure part of the data may already be sent.
bool WriteAll(int fd, const void* data, size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t sent = send(fd, bytes, size, MSG_NOSIGNAL);
        if (sent <= 0) return false;
        bytes += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

// out is cleared first, so on failure it holds only what arrived. Each recv asks for no more than
// the missing bytes: for size 5000 it reads at most 4096, then at most 904. A size of 0 returns
// true at once.
bool ReadExactly(int fd, std::string& out, size_t size, int timeoutMs) {
    out.clear();
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char buffer[4096];
    while (out.size() < size) {
        if (!WaitReadable(fd, RemainingMs(end))) return false;
        size_t want = std::min(sizeof(buffer), size - out.size());
        ssize_t got = recv(fd, buffer, want, 0);
        if (got <= 0) return false;
        out.append(buffer, static_cast<size_t>(got));
    }
    return true;
}

// Ends when the deadline passes with nothing readable, or on end of stream or an error. Bytes read
// before that are kept.
std::string ReadFor(int fd, int waitMs) {
    std::string out;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    char buffer[4096];
    while (WaitReadable(fd, RemainingMs(end))) {
        ssize_t got = recv(fd, buffer, sizeof(buffer), 0);
        if (got <= 0) break;
        out.append(buffer, static_cast<size_t>(got));
    }
    return out;
}

// False on a timeout, on a recv error, or when a data byte arrives first; that byte is consumed.
bool SeesEndOfStream(int fd, int timeoutMs) {
    if (!WaitReadable(fd, timeoutMs)) return false;
    char byte;
    return recv(fd, &byte, 1, 0) == 0;
}

} // namespace NetTest
