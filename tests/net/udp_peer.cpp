/*
 * Gives the listener tests a UDP socket that lives outside the engine. The constructor binds an
 * ephemeral port on the loopback address of one family and records the address and port the system
 * chose. SendTo sends one datagram to a port on that same loopback address, and Receive waits for
 * a single reply. FreeUdpPort finds a port that was bindable on both IPv4 and IPv6, so a test can
 * hand it to the engine's listener.
 */
#include "udp_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace NetTest {
namespace {

// Zeroes the storage, then writes the family, the loopback address and the port in network byte
// order. The returned length is what bind and sendto need for that family, and port 0 lets bind
// choose a port.
socklen_t LoopbackAddress(bool ipv6, int port, sockaddr_storage& out) {
    std::memset(&out, 0, sizeof(out));
    if (ipv6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&out);
        a->sin6_family = AF_INET6;
        a->sin6_addr = in6addr_loopback;
        a->sin6_port = htons(static_cast<uint16_t>(port));
        return sizeof(sockaddr_in6);
    }
    auto* a = reinterpret_cast<sockaddr_in*>(&out);
    a->sin_family = AF_INET;
    a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a->sin_port = htons(static_cast<uint16_t>(port));
    return sizeof(sockaddr_in);
}

int PortOf(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
}

} // namespace

// Binding port 0 makes the system pick a free port, which is read back through getsockname. If
// socket or bind fails, fd_ stays -1 and Ok() returns false.
UdpPeer::UdpPeer(bool ipv6) : ipv6_(ipv6) {
    fd_ = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    sockaddr_storage address;
    socklen_t length = LoopbackAddress(ipv6, 0, address);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0) {
        close(fd_);
        fd_ = -1;
        return;
    }
    sockaddr_storage local{};
    length = sizeof(local);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length);
    char text[INET6_ADDRSTRLEN] = {};
    if (ipv6) {
        inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6&>(local).sin6_addr, text, sizeof(text));
    } else {
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in&>(local).sin_addr, text, sizeof(text));
    }
    address_ = text;
    port_ = PortOf(local);
}

UdpPeer::~UdpPeer() {
    if (fd_ >= 0) close(fd_);
}

bool UdpPeer::SendTo(int port, const std::string& bytes) {
    sockaddr_storage address;
    socklen_t length = LoopbackAddress(ipv6_, port, address);
    // Returns true only when the whole datagram was accepted in one call.
    return sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&address), length) ==
           static_cast<ssize_t>(bytes.size());
}

bool UdpPeer::Receive(std::string& bytes, int* fromPort, int timeoutMs) {
    pollfd entry{fd_, POLLIN, 0};
    // Returns false on timeout or poll error, without reading anything.
    if (poll(&entry, 1, timeoutMs) <= 0) return false;
    // A datagram longer than 2048 bytes is cut to the buffer size.
    char buffer[2048];
    sockaddr_storage from{};
    socklen_t length = sizeof(from);
    ssize_t size = recvfrom(fd_, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &length);
    if (size < 0) return false;
    bytes.assign(buffer, static_cast<size_t>(size));
    if (fromPort) *fromPort = PortOf(from);
    return true;
}

int FreeUdpPort() {
    // Each attempt binds the IPv4 any-address on port 0 to get a system-chosen port, then tries
    // that port on the IPv6 any-address. V6ONLY is set so the IPv6 bind checks IPv6 alone and does
    // not clash with the IPv4 socket. Both sockets are closed before returning, so the port may be
    // taken by the time the caller binds. After 20 failed attempts the result is 0.
    for (int attempt = 0; attempt < 20; ++attempt) {
        int fd4 = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_storage address;
        socklen_t length = LoopbackAddress(false, 0, address);
        reinterpret_cast<sockaddr_in&>(address).sin_addr.s_addr = htonl(INADDR_ANY);
        bind(fd4, reinterpret_cast<sockaddr*>(&address), length);
        sockaddr_storage local{};
        length = sizeof(local);
        getsockname(fd4, reinterpret_cast<sockaddr*>(&local), &length);
        int port = PortOf(local);
        int fd6 = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        int one = 1;
        setsockopt(fd6, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof(one));
        sockaddr_in6 any6{};
        any6.sin6_family = AF_INET6;
        any6.sin6_port = htons(static_cast<uint16_t>(port));
        bool free6 = bind(fd6, reinterpret_cast<sockaddr*>(&any6), sizeof(any6)) == 0;
        close(fd6);
        close(fd4);
        if (free6 && port != 0) return port;
    }
    return 0;
}

} // namespace NetTest
