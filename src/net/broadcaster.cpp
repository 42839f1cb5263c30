/*
 * Runs a worker thread that opens a UDP socket, connects it to the IPv4 limited broadcast address
 * or an IPv6 multicast group, and resends one stored payload after each interval. SetData fills
 * the members that Run later reads, so it has to come before the thread starts. Run owns the
 * socket from open to close, while SendUntilDone loops over sends and sleeps until a stop, the
 * send count or a failed send ends it.
 */
#include "net/broadcaster.h"

#include "foundation/app_errors.h"
#include "net/ipv6_text.h"
#include "platform/socket.h"

namespace QEL {

Broadcaster::Broadcaster() {
    m_Packet.Clear();
}

Broadcaster::~Broadcaster() {
    Stop();
    Join();
}

void Broadcaster::SetData(int ipv6, int port, const NetworkPacket* payload, uint32_t intervalMs, int count) {
    if (!payload) return;
    if (payload->GetSize() > kMaxPayload) {
        ReportError("Attempted to broadcast more than 512 bytes");
        return;
    }
    m_iIPv6 = ipv6;
    m_iPort = port;
    // Short intervals are raised to the minimum: 200 ms becomes 1000 ms.
    m_iInterval = intervalMs < kMinInterval ? kMinInterval : intervalMs;
    m_Packet.Copy(*payload);
    m_iCount = count;
}

unsigned Broadcaster::Run() {
    bool ipv6 = m_iIPv6 != 0;
    SocketHandle socket = SocketOpen(ipv6 ? AddressFamily::IPv6 : AddressFamily::IPv4, SocketType::Datagram);
    if (socket == kNoSocket) {
        ReportWarning(ipv6
                          ? "Failed to create IPv6 broadcast packet, make sure your device is connected to a "
                            "Wi-Fi network"
                          : "Failed to create IPv4 broadcast packet, make sure your device is connected to a "
                            "Wi-Fi network");
        return 0;
    }

    SocketAddress destination;
    destination.port = static_cast<uint16_t>(m_iPort);
    if (ipv6) {
        destination.family = AddressFamily::IPv6;
        // Connecting the datagram socket fixes the destination, so SocketSend below needs no
        // address.
        TextToIPv6Address("FF02::51:454C", destination.bytes);
        // A link-local group needs an interface here; the system's choice stands in for none.
        destination.scopeId = DefaultMulticastInterface();
    } else {
        SocketSetBroadcast(socket);
        for (int i = 0; i < 4; ++i) destination.bytes[i] = 255;
    }
    if (SocketConnect(socket, destination, nullptr) != ConnectResult::Connected) {
        ReportWarning(ipv6 ? "Failed to set broadcast packet address for IPv6"
                           : "Failed to set broadcast packet address for IPv4");
        SocketClose(socket);
        return 0;
    }

    // A worker never lets an exception escape; the socket is closed on every path.
    bool ended = false;
    try {
        ended = SendUntilDone(socket);
    } catch (...) {}
    // The socket is shut down only after a normal end. After a failed send or an exception it is
    // just closed.
    if (ended) SocketShutdown(socket);
    SocketClose(socket);
    return 0;
}

bool Broadcaster::SendUntilDone(SocketHandle socket) {
    int sends = 0;
    for (;;) {
        uint32_t size = m_Packet.GetSize();
        uint32_t sent = 0;
        do {
            // Resends the unsent remainder until the whole packet has gone. A zero result ends the
            // attempt for this round without counting as a failure.
            int result = SocketSend(socket, m_Packet.GetBuffer() + sent, static_cast<int>(size - sent));
            if (result < 0) {
                ReportWarning("Failed to send broadcast packet");
                return false;
            }
            if (result == 0) break;
            sent += static_cast<uint32_t>(result);
        } while (sent < size);

        // The sleep follows every send, the last included, so a count of 3 takes about three
        // intervals. A stop during the sleep ends the loop before the next send.
        SleepUnlessStopped(m_iInterval);
        if (IsStopRequested()) return true;
        ++sends;
        // A count of 0 never matches, so sending continues until a stop.
        if (m_iCount != 0 && sends >= m_iCount) return true;
    }
}

} // namespace QEL
