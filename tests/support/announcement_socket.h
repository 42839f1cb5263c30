#pragma once
// The receiving end of the engine's announcements in namespace tests: IPv4 datagrams to a port,
// IPv6 datagrams to the link-local group ff02::51:454c on that port.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace NetTest {

// A UDP socket bound to the port on every address of the calling thread's namespace (IPv6 only
// when ipv6, and joined to the group on the interface); -1 when any step fails.
inline int OpenAnnouncementSocket(bool ipv6, uint16_t port, unsigned interfaceIndex) {
    int fd = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    bool ok;
    if (ipv6) {
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof(one));
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(port);
        ok = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
        ipv6_mreq group{};
        inet_pton(AF_INET6, "ff02::51:454c", &group.ipv6mr_multiaddr);
        group.ipv6mr_interface = interfaceIndex;
        ok = ok && setsockopt(fd, IPPROTO_IPV6, IPV6_JOIN_GROUP, &group, sizeof(group)) == 0;
    } else {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        ok = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    }
    if (!ok) {
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace NetTest
