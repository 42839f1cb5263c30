#pragma once
// A worker thread that announces a small payload on the local network: one UDP datagram to the
// IPv4 limited broadcast address or to the engine's IPv6 link-local group "FF02::51:454C", again
// after every interval, until stopped or until it has sent a given number of times. It never
// receives. Owned by its user (the player's discovery, a hosted network), never by a script ID.

#include "foundation/qel_thread.h"
#include "net/network_packet.h"
#include "platform/socket.h"

#include <cstdint>

namespace QEL {

class Broadcaster : public QELThread {
public:
    static constexpr uint32_t kMaxPayload = 512;
    static constexpr uint32_t kMinInterval = 1000;

    Broadcaster();
    // Stops the thread and waits for it.
    ~Broadcaster() override;

    unsigned Run() override;

    // Sets what the next run sends: family (0 IPv4 broadcast, else the IPv6 group), UDP port (low
    // 16 bits), a copy of the payload (at most 512 bytes, else an error and nothing changes), the
    // wait after each send in ms (at least 1000) and the number of sends (0: until stopped).
    // A null payload changes nothing. Only while the thread is not running.
    void SetData(int ipv6, int port, const NetworkPacket* payload, uint32_t intervalMs, int count);

private:
    // Sends every interval; true when it ended by a stop or the count, false after a failed send.
    bool SendUntilDone(SocketHandle socket);

    NetworkPacket m_Packet;
    uint32_t m_iInterval = kMinInterval;
    int m_iCount = 0;
    int m_iPort = 0;
    int m_iIPv6 = 0;
};

} // namespace QEL
