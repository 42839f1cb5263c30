/*
 * Wraps POSIX sockets behind the platform socket API. Addresses pass through ToNative and
 * FromNative to and from sockaddr_storage. Every system call that can be interrupted is retried on
 * EINTR, and failures collapse to -1, kNoSocket or a Failed result, with errno still readable
 * through SocketLastError. All waiting goes through one poll-based helper that can also watch a
 * SocketWakeup descriptor, so another thread can cancel a connect or a read wait by signalling it.
 * SocketConnect makes the socket non-blocking only for the connect and, when it succeeds, sets it
 * back to blocking, so the other calls see a blocking socket unless SocketSetNonBlocking says
 * otherwise.
 */
#include "platform/socket.h"

#include "platform/socket_wakeup.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace QEL {
namespace {

// Builds a sockaddr_in6 or sockaddr_in and returns the length that connect, bind and sendto need.
// Any family other than IPv6 is treated as IPv4. Zeroing first leaves the flow info and sin_zero
// at 0. The port goes to network order, so port 80 is stored as the bytes 0x00 0x50.
socklen_t ToNative(const SocketAddress& address, sockaddr_storage& out) {
    std::memset(&out, 0, sizeof(out));
    if (address.family == AddressFamily::IPv6) {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&out);
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(address.port);
        std::memcpy(&v6->sin6_addr, address.bytes, 16);
        v6->sin6_scope_id = address.scopeId;
        return sizeof(sockaddr_in6);
    }
    auto* v4 = reinterpret_cast<sockaddr_in*>(&out);
    v4->sin_family = AF_INET;
    v4->sin_port = htons(address.port);
    std::memcpy(&v4->sin_addr.s_addr, address.bytes, 4);
    return sizeof(sockaddr_in);
}

// Rejects an unknown family, or a length too short for its struct. The result is built in a local
// and copied to out only on success, so a false return leaves the caller's value untouched.
bool FromNative(const sockaddr_storage& in, socklen_t length, SocketAddress& out) {
    SocketAddress result;
    if (in.ss_family == AF_INET6 && length >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&in);
        result.family = AddressFamily::IPv6;
        result.port = ntohs(v6->sin6_port);
        std::memcpy(result.bytes, &v6->sin6_addr, 16);
        result.scopeId = v6->sin6_scope_id;
    } else if (in.ss_family == AF_INET && length >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&in);
        result.family = AddressFamily::IPv4;
        result.port = ntohs(v4->sin_port);
        std::memcpy(result.bytes, &v4->sin_addr.s_addr, 4);
    } else {
        return false;
    }
    out = result;
    return true;
}

bool SetIntOption(SocketHandle socket, int level, int name, int value) {
    return setsockopt(socket, level, name, &value, sizeof(value)) == 0;
}

// Waits for the socket's events or the wake-up; EINTR restarts the wait with the full time.
WaitResult Wait(SocketHandle socket, short events, const SocketWakeup* wakeup, int timeoutMs) {
    // Slot 1 is for the wake-up descriptor. With fd -1 and a count of 1, poll never looks at it
    // when there is no wake-up.
    pollfd entries[2] = {{socket, events, 0}, {-1, POLLIN, 0}};
    nfds_t count = 1;
    if (wakeup && wakeup->Descriptor() >= 0) {
        entries[1].fd = wakeup->Descriptor();
        count = 2;
    }
    for (;;) {
        int ready = poll(entries, count, timeoutMs);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return WaitResult::Failed;
        }
        if (ready == 0) return WaitResult::TimedOut;
        // The wake-up is checked before the socket, so it wins even when the socket is ready at
        // the same moment. Nothing here clears it: it stays readable until SocketWakeup::Reset.
        if (count == 2 && (entries[1].revents & POLLIN)) return WaitResult::Woken;
        // Only POLLNVAL (a handle that is not open) fails here. POLLERR and POLLHUP count as
        // Ready, so the caller learns the error from the next call, such as SO_ERROR or recv.
        if (entries[0].revents & POLLNVAL) return WaitResult::Failed;
        return WaitResult::Ready;
    }
}

} // namespace

SocketHandle SocketOpen(AddressFamily family, SocketType type) {
    // Any family other than IPv6 opens an AF_INET socket. SOCK_CLOEXEC keeps the handle from
    // passing into programs started with exec.
    int domain = family == AddressFamily::IPv6 ? AF_INET6 : AF_INET;
    int kind = (type == SocketType::Stream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC;
    int protocol = type == SocketType::Stream ? IPPROTO_TCP : IPPROTO_UDP;
    int handle = socket(domain, kind, protocol);
    return handle < 0 ? kNoSocket : handle;
}

// A negative handle is ignored, so closing the result of a failed open does nothing.
void SocketClose(SocketHandle socket) {
    if (socket >= 0) close(socket);
}

// Ends both directions but leaves the descriptor open; SocketClose is still needed to release it.
void SocketShutdown(SocketHandle socket) {
    if (socket >= 0) shutdown(socket, SHUT_RDWR);
}

ConnectResult SocketConnect(SocketHandle socket, const SocketAddress& address, const SocketWakeup* cancel) {
    if (socket < 0) return ConnectResult::Failed;
    sockaddr_storage native;
    socklen_t length = ToNative(address, native);
    // In non-blocking mode the connect can be waited on through poll, together with the cancel
    // wake-up, instead of blocking inside connect.
    if (!SocketSetNonBlocking(socket, true)) return ConnectResult::Failed;
    int result;
    do {
        result = connect(socket, reinterpret_cast<const sockaddr*>(&native), length);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        // EINPROGRESS means the handshake goes on in the background. The wait for writability has
        // no timeout, so only completion, an error or the wake-up ends it.
        if (errno != EINPROGRESS) return ConnectResult::Failed;
        WaitResult wait = Wait(socket, POLLOUT, cancel, -1);
        // On these early returns the socket is left in non-blocking mode.
        if (wait == WaitResult::Woken) return ConnectResult::Cancelled;
        if (wait != WaitResult::Ready) return ConnectResult::Failed;
        int error = 0;
        socklen_t size = sizeof(error);
        // Writability alone does not mean success: SO_ERROR holds the connect's outcome, for
        // example ECONNREFUSED when nothing listens on the port.
        if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
            return ConnectResult::Failed;
        }
    }
    // Back to blocking mode, so later send and recv calls block as usual.
    if (!SocketSetNonBlocking(socket, false)) return ConnectResult::Failed;
    return ConnectResult::Connected;
}

bool SocketSetNoDelay(SocketHandle socket) {
    return SetIntOption(socket, IPPROTO_TCP, TCP_NODELAY, 1);
}
bool SocketSetReuseAddress(SocketHandle socket) {
    return SetIntOption(socket, SOL_SOCKET, SO_REUSEADDR, 1);
}
// The IPv6 socket then refuses IPv4-mapped peers, so an IPv4 socket can bind the same port beside
// it.
bool SocketSetIPv6Only(SocketHandle socket) {
    return SetIntOption(socket, IPPROTO_IPV6, IPV6_V6ONLY, 1);
}
bool SocketSetBroadcast(SocketHandle socket) {
    return SetIntOption(socket, SOL_SOCKET, SO_BROADCAST, 1);
}

// Reads the current flags first so that only O_NONBLOCK changes.
bool SocketSetNonBlocking(SocketHandle socket, bool nonBlocking) {
    int flags = fcntl(socket, F_GETFL, 0);
    if (flags < 0) return false;
    flags = nonBlocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return fcntl(socket, F_SETFL, flags) == 0;
}

// An interface index of 0 lets the system choose the interface; DefaultMulticastInterface also
// returns 0 when it finds none.
bool SocketJoinIPv6Group(SocketHandle socket, const uint8_t group[16], uint32_t interfaceIndex) {
    ipv6_mreq request{};
    std::memcpy(&request.ipv6mr_multiaddr, group, 16);
    request.ipv6mr_interface = interfaceIndex;
    return setsockopt(socket, IPPROTO_IPV6, IPV6_JOIN_GROUP, &request, sizeof(request)) == 0;
}

bool SocketBind(SocketHandle socket, const SocketAddress& address) {
    sockaddr_storage native;
    socklen_t length = ToNative(address, native);
    return bind(socket, reinterpret_cast<const sockaddr*>(&native), length) == 0;
}

bool SocketListen(SocketHandle socket, int backlog) {
    return listen(socket, backlog) == 0;
}

// The peer address is not collected. wouldBlock separates an empty queue on a non-blocking
// listener from a real error.
SocketHandle SocketAccept(SocketHandle socket, bool* wouldBlock) {
    int handle;
    do {
        handle = accept4(socket, nullptr, nullptr, SOCK_CLOEXEC);
    } while (handle < 0 && errno == EINTR);
    if (wouldBlock) *wouldBlock = handle < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    return handle < 0 ? kNoSocket : handle;
}

int SocketSend(SocketHandle socket, const void* data, int size) {
    // Size 0 is allowed: on a datagram socket it sends an empty datagram.
    if (size < 0) return -1;
    ssize_t sent;
    do {
        // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE.
        // On a stream socket the count may be below size.
        sent = send(socket, data, static_cast<size_t>(size), MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent < 0 ? -1 : static_cast<int>(sent);
}

int SocketSendNoWait(SocketHandle socket, const void* data, int size) {
    // A size of 0 returns 0 without a system call, and so does a full send buffer. Here 0 means
    // nothing was sent now, not an error.
    if (size <= 0) return size < 0 ? -1 : 0;
    ssize_t sent;
    do {
        sent = send(socket, data, static_cast<size_t>(size), MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    return static_cast<int>(sent);
}

int SocketRecv(SocketHandle socket, void* buffer, int size) {
    // A size of zero or less returns 0 without reading. Otherwise 0 comes from recv, which on a
    // stream means the peer closed its side.
    if (size <= 0) return 0;
    ssize_t received;
    do {
        received = recv(socket, buffer, static_cast<size_t>(size), 0);
    } while (received < 0 && errno == EINTR);
    return received < 0 ? -1 : static_cast<int>(received);
}

int SocketBytesAvailable(SocketHandle socket) {
    int count = 0;
    // FIONREAD gives the number of bytes queued for reading; on a UDP socket, Linux gives the size
    // of the next datagram instead.
    if (ioctl(socket, FIONREAD, &count) != 0) return -1;
    return count;
}

// A size of 0 sends an empty datagram, as SocketSend does.
int SocketSendTo(SocketHandle socket, const void* data, int size, const SocketAddress& to) {
    if (size < 0) return -1;
    sockaddr_storage native;
    socklen_t length = ToNative(to, native);
    ssize_t sent;
    do {
        sent = sendto(socket, data, static_cast<size_t>(size), MSG_NOSIGNAL,
                      reinterpret_cast<const sockaddr*>(&native), length);
    } while (sent < 0 && errno == EINTR);
    return sent < 0 ? -1 : static_cast<int>(sent);
}

int SocketRecvFrom(SocketHandle socket, void* buffer, int size, SocketAddress* from) {
    if (size < 0) return -1;
    sockaddr_storage native{};
    socklen_t length = sizeof(native);
    ssize_t received;
    do {
        // MSG_TRUNC reports the datagram's real length, so an oversized one is seen and refused.
        received = recvfrom(socket, buffer, static_cast<size_t>(size), MSG_TRUNC,
                            reinterpret_cast<sockaddr*>(&native), &length);
    } while (received < 0 && errno == EINTR);
    // Example: a 1500-byte datagram read into 1024 bytes makes recvfrom return 1500, and 1500 >
    // 1024 gives -1. The datagram is consumed and lost.
    if (received < 0 || received > size) return -1;
    // An unknown sender family yields a default SocketAddress instead of a stale value.
    if (from && !FromNative(native, length, *from)) *from = SocketAddress{};
    return static_cast<int>(received);
}

// The non-blocking form of SocketRecvFrom, which tells "nothing queued", "too long" and failure
// apart. received must be non-null; it is set to 0 first, so it stays 0 for every result except
// Received.
DatagramResult SocketTryRecvFrom(SocketHandle socket, void* buffer, int size, SocketAddress* from,
                                 int* received) {
    *received = 0;
    if (size < 0) return DatagramResult::Failed;
    sockaddr_storage native{};
    socklen_t length = sizeof(native);
    ssize_t result;
    do {
        result = recvfrom(socket, buffer, static_cast<size_t>(size), MSG_TRUNC | MSG_DONTWAIT,
                          reinterpret_cast<sockaddr*>(&native), &length);
    } while (result < 0 && errno == EINTR);
    if (result < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK ? DatagramResult::WouldBlock : DatagramResult::Failed;
    // from is filled even for TooLong, so the caller still learns who sent the oversized datagram.
    if (from && !FromNative(native, length, *from)) *from = SocketAddress{};
    if (result > size) return DatagramResult::TooLong;
    *received = static_cast<int>(result);
    return DatagramResult::Received;
}

bool SocketPeerAddress(SocketHandle socket, SocketAddress& out) {
    sockaddr_storage native{};
    socklen_t length = sizeof(native);
    if (getpeername(socket, reinterpret_cast<sockaddr*>(&native), &length) != 0) return false;
    return FromNative(native, length, out);
}

// After a bind to port 0, this returns the port the system chose.
bool SocketLocalAddress(SocketHandle socket, SocketAddress& out) {
    sockaddr_storage native{};
    socklen_t length = sizeof(native);
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&native), &length) != 0) return false;
    return FromNative(native, length, out);
}

WaitResult SocketWaitReadable(SocketHandle socket, const SocketWakeup* wakeup, int timeoutMs) {
    if (socket < 0) return WaitResult::Failed;
    // Any negative timeout becomes -1, which waits forever; 0 checks once and returns at once.
    return Wait(socket, POLLIN, wakeup, timeoutMs < 0 ? -1 : timeoutMs);
}

// errno of this thread's last failed call; read it before any other call can change it.
int SocketLastError() {
    return errno;
}

} // namespace QEL
