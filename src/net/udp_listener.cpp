/*
 * Wraps non-blocking datagram sockets, both for hearing broadcasts and for a script's own UDP
 * endpoint. DatagramQueue holds the socket. Its HasData pulls empty datagrams into a held list and
 * parks the first datagram with bytes in a pending slot. Receive then copies that slot into a
 * NetworkPacket. BroadcastListener and UDPListener both build their bind address with
 * BindAddressFromText and PrepareSocket. For a group address they bind the unspecified IPv6
 * address and join the group instead. The broadcast receive drops empty datagrams, while the UDP
 * receive hands them out as zero-size packets.
 */
#include "net/udp_listener.h"

#include "foundation/app_errors.h"
#include "foundation/utf8_string.h"
#include "net/address_text.h"
#include "net/ipv6_text.h"

#include <cstring>

namespace QEL {
namespace {

// The group an "anyip6" broadcast listener joins. Its leading FF makes IsGroupText treat it as a
// group.
constexpr const char* kEngineGroup = "FF02::51:454C";

// Only all-upper or all-lower case counts, so "ff02::1" and "FF02::1" match but "Ff02::1" does
// not. An empty string stops at its first character.
bool IsGroupText(const char* text) {
    return (text[0] == 'F' && text[1] == 'F') || (text[0] == 'f' && text[1] == 'f');
}

// Address reuse, IPv6-only and the group join; their outcomes are not needed. Interface 0 lets the
// system choose; where it has no route for the group, the first multicast interface stands in.
void PrepareSocket(SocketHandle socket, bool ipv6, const char* groupText) {
    SocketSetReuseAddress(socket);
    if (!ipv6) return;
    SocketSetIPv6Only(socket);
    uint8_t group[16];
    // The group is joined only for IPv6, and only when the text parses as an IPv6 address.
    if (!groupText || !TextToIPv6Address(groupText, group)) return;
    if (!SocketJoinIPv6Group(socket, group, 0))
        SocketJoinIPv6Group(socket, group, DefaultMulticastInterface());
}

} // namespace

void SenderToText(const SocketAddress& from, Utf8String* address, int* port) {
    if (address) {
        char text[kAddressTextSize];
        AddressToText(from, text, sizeof(text));
        address->Assign(text);
    }
    if (port) *port = from.port;
}

// Held empties and the pending slot are cleared even when no socket is open, so a later Bind never
// hands out data taken off an earlier socket.
void DatagramQueue::Close(bool shutdown) {
    m_HeldEmpty.clear();
    m_Pending = Pending::None;
    if (m_Socket == kNoSocket) return;
    if (shutdown) SocketShutdown(m_Socket);
    SocketClose(m_Socket);
    m_Socket = kNoSocket;
}

DatagramQueue::Probe DatagramQueue::HasData() {
    // Empty datagrams do not end the loop, so with "empty, empty, 10 bytes" queued, two senders
    // are held, the 10-byte datagram is parked, and the result is Waiting. Past kMaxHeldEmpty,
    // further empties are read and discarded. When something is already pending, the socket is not
    // touched.
    while (m_Pending == Pending::None) {
        int received = 0;
        SocketAddress from;
        switch (SocketTryRecvFrom(m_Socket, m_PendingBytes, sizeof(m_PendingBytes), &from, &received)) {
        case DatagramResult::WouldBlock:
            return Probe::Nothing;
        case DatagramResult::Failed:
            return Probe::Failed;
        case DatagramResult::TooLong:
            m_Pending = Pending::TooLong;
            break;
        case DatagramResult::Received:
            if (received == 0) {
                if (m_HeldEmpty.size() < kMaxHeldEmpty) m_HeldEmpty.push_back(from);
                break;
            }
            m_Pending = Pending::Datagram;
            m_iPendingSize = static_cast<uint32_t>(received);
            m_PendingFrom = from;
            break;
        }
    }
    return Probe::Waiting;
}

bool DatagramQueue::TakeHeldEmpty(SocketAddress& from) {
    if (m_HeldEmpty.empty()) return false;
    from = m_HeldEmpty.front();
    m_HeldEmpty.pop_front();
    return true;
}

int DatagramQueue::Receive(NetworkPacket& packet, SocketAddress& from) {
    Probe probe = HasData();
    if (probe == Probe::Failed) return -1;
    if (probe == Probe::Nothing) return 0;
    Pending pending = m_Pending;
    // The slot is cleared before the TooLong test, so a too-long datagram is reported once as -1
    // and the next call probes afresh.
    m_Pending = Pending::None;
    if (pending == Pending::TooLong) return -1;
    // The pending buffer is kCapacity bytes, so the copy never exceeds what a packet holds.
    std::memcpy(packet.GetWritableBuffer(), m_PendingBytes, m_iPendingSize);
    packet.SetPos(0);
    packet.SetSize(m_iPendingSize);
    from = m_PendingFrom;
    return static_cast<int>(m_iPendingSize);
}

bool BroadcastListener::Bind(const char* address, uint32_t port) {
    // Drops any earlier socket and its queued data before rebinding.
    m_Queue.Close(true);
    if (!address || !*address) address = "anyip4";
    if (std::strcmp(address, "anyip6") == 0) address = kEngineGroup;
    bool group = IsGroupText(address);
    SocketAddress bindAddress = BindAddressFromText(group ? "anyip6" : address, port);
    bool ipv6 = bindAddress.family == AddressFamily::IPv6;

    SocketHandle socket = SocketOpen(bindAddress.family, SocketType::Datagram);
    if (socket == kNoSocket) {
        ReportWarning("Failed to create listening broadcast socket");
        return false;
    }
    // The socket is adopted before binding, so a failed bind leaves it open in the queue.
    m_Queue.Adopt(socket);
    PrepareSocket(socket, ipv6, group ? address : nullptr);
    if (!SocketBind(socket, bindAddress)) {
        ReportWarningF("Failed to bind listening socket: %d", SocketLastError());
        return false;
    }
    return true;
}

bool BroadcastListener::HasPacket() {
    // An unbound listener answers false without reporting an error, unlike UDPListener.
    if (m_Queue.Handle() == kNoSocket) return false;
    return m_Queue.HasData() == DatagramQueue::Probe::Waiting;
}

bool BroadcastListener::ReceivePacket(NetworkPacket* packet, int* port, Utf8String* address) {
    if (m_Queue.Handle() == kNoSocket || !packet) return false;
    // An empty datagram yields nothing here.
    if (m_Queue.TakeHeldEmpty(m_Sender)) return false;
    // The sender lands in m_Sender, which is what LastSenderScope reads. A 0 from Receive means
    // nothing was waiting.
    int received = m_Queue.Receive(*packet, m_Sender);
    if (received < 0) {
        ReportWarning("Failed to receive broadcast");
        return false;
    }
    if (received == 0) return false;
    SenderToText(m_Sender, address, port);
    return true;
}

UDPListener::UDPListener(const char* address, uint32_t port) {
    // Port 0 or anything above 65535 becomes 65535.
    m_iPort = (port == 0 || port > 65535) ? 65535 : port;
    if (!address || !*address) address = "anyip4";
    // Any ':' in the text marks the address as IPv6.
    m_bIPv6 = std::strcmp(address, "anyip6") == 0 || std::strchr(address, ':') != nullptr;
    // Linux refuses to bind a link-local group without an interface: a group listener binds the
    // unspecified address and joins the group, as the broadcast listener does.
    bool group = m_bIPv6 && IsGroupText(address);
    SocketAddress bindAddress = BindAddressFromText(group ? "anyip6" : address, m_iPort);

    SocketHandle socket = SocketOpen(bindAddress.family, SocketType::Datagram);
    if (socket == kNoSocket) {
        ReportWarning("Failed to create UDP socket");
        return;
    }
    PrepareSocket(socket, m_bIPv6, group ? address : nullptr);
    if (!SocketBind(socket, bindAddress)) {
        // Unlike BroadcastListener, the socket is closed on a failed bind and never adopted.
        // Handle then stays kNoSocket, which is what the other methods test.
        SocketClose(socket);
        ReportWarning("Failed to bind UDP socket");
        return;
    }
    m_Queue.Adopt(socket);
    m_bBound = true;
}

bool UDPListener::HasPacket() {
    if (m_Queue.Handle() == kNoSocket) {
        ReportError("Tried to check UDP packet on an uninitialised socket");
        return false;
    }
    return Waiting();
}

bool UDPListener::Waiting() {
    DatagramQueue::Probe probe = m_Queue.HasData();
    if (probe == DatagramQueue::Probe::Failed) ReportWarning("Failed to get receivable bytes on socket");
    return probe == DatagramQueue::Probe::Waiting;
}

bool UDPListener::ReceivePacket(Utf8String* address, int* port, NetworkPacket* packet) {
    if (m_Queue.Handle() == kNoSocket) {
        ReportError("Tried to receive UDP packet on an uninitialised socket");
        return false;
    }
    // Waiting must be true first, so a held empty comes out only once a datagram with bytes, or a
    // too-long one, is pending.
    if (!packet || !Waiting()) return false;
    SocketAddress from;
    // A held empty datagram arrived before everything still queued: it comes out first.
    if (m_Queue.TakeHeldEmpty(from)) {
        packet->SetPos(0);
        packet->SetSize(0);
        SenderToText(from, address, port);
        return true;
    }
    // A -1 here is a too-long datagram or a socket error.
    if (m_Queue.Receive(*packet, from) < 0) {
        ReportWarning("Failed to receive UDP packet");
        return false;
    }
    SenderToText(from, address, port);
    return true;
}

bool UDPListener::SendPacket(const char* address, uint32_t port, const NetworkPacket* packet) {
    if (m_Queue.Handle() == kNoSocket) {
        ReportError("Tried to send UDP packet on an uninitialised socket");
        return false;
    }
    if (!address || port < 1 || port > 65535 || !packet) return false;
    SocketAddress to;
    to.port = static_cast<uint16_t>(port);
    if (m_bIPv6) {
        to.family = AddressFamily::IPv6;
        TextToIPv6Address(address, to.bytes);
    } else if (!ParseIPv4Text(address, to.bytes)) {
        // An IPv4 text that does not parse sends to 255.255.255.255.
        std::memset(to.bytes, 0xFF, 4);
    }
    int sent = SocketSendTo(m_Queue.Handle(), packet->GetBuffer(), static_cast<int>(packet->GetSize()), to);
    // True only when at least one byte went out, so a zero-size packet gives false.
    return sent > 0;
}

} // namespace QEL
