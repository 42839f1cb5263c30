#pragma once
// A plain POSIX UDP socket on 127.0.0.1 or ::1, outside the engine, for the listener tests.

#include <cstdint>
#include <string>

namespace NetTest {

class UdpPeer {
public:
    explicit UdpPeer(bool ipv6);
    ~UdpPeer();
    UdpPeer(const UdpPeer&) = delete;
    UdpPeer& operator=(const UdpPeer&) = delete;

    bool Ok() const { return fd_ >= 0; }
    // Its own address text and port as the system gives them (getsockname).
    const std::string& Address() const { return address_; }
    int Port() const { return port_; }
    // One datagram to the loopback address of its family.
    bool SendTo(int port, const std::string& bytes);
    // The next datagram within the time, with its sender's port; false when none came.
    bool Receive(std::string& bytes, int* fromPort = nullptr, int timeoutMs = 3000);

private:
    int fd_ = -1;
    bool ipv6_ = false;
    std::string address_;
    int port_ = 0;
};

// A UDP port free on both families a moment ago.
int FreeUdpPort();

} // namespace NetTest
