#pragma once
// Bound UDP sockets without a thread: a broadcast listener that hears datagrams sent to a port
// (IPv4 broadcasts, the engine's IPv6 group or any other group), and a script's own UDP endpoint
// that receives on its port and sends to any address of its family. Every receive is preceded by
// a test that a datagram waits, so no call blocks.

#include "net/network_packet.h"
#include "platform/socket.h"

#include <cstdint>
#include <deque>

namespace QEL {

class Utf8String;

// A datagram socket that can tell whether a datagram holding at least one byte waits. The system
// reports the size of the first queued datagram only (0 for an empty one, whatever follows), so the
// answer is found by taking datagrams off the socket without waiting: empty ones are kept aside
// with their senders, the first one with bytes waits in the pending slot for the receive. Empty
// ones kept aside arrived first and are handed out first.
class DatagramQueue {
public:
    // Empty datagrams kept aside at most; more are dropped (they carry nothing but a sender).
    static constexpr size_t kMaxHeldEmpty = 64;

    enum class Probe : uint8_t { Nothing, Waiting, Failed };

    DatagramQueue() = default;
    ~DatagramQueue() { Close(false); }
    DatagramQueue(const DatagramQueue&) = delete;
    DatagramQueue& operator=(const DatagramQueue&) = delete;

    SocketHandle Handle() const { return m_Socket; }
    void Adopt(SocketHandle socket) { m_Socket = socket; }
    // Closes the socket (after a shutdown when asked) and forgets what was taken off it.
    void Close(bool shutdown);

    // Waiting: a datagram with bytes (or one too long to keep) is pending; Failed: the socket
    // reported an error.
    Probe HasData();
    // Takes the oldest held empty datagram's sender; false when none is held.
    bool TakeHeldEmpty(SocketAddress& from);
    // The pending datagram into the packet (probing first when none is pending): its byte count,
    // 0 when none came, -1 for one longer than the payload (dropped whole) or a socket error.
    int Receive(NetworkPacket& packet, SocketAddress& from);

private:
    enum class Pending : uint8_t { None, Datagram, TooLong };

    SocketHandle m_Socket = kNoSocket;
    std::deque<SocketAddress> m_HeldEmpty;
    Pending m_Pending = Pending::None;
    uint32_t m_iPendingSize = 0;
    SocketAddress m_PendingFrom;
    uint8_t m_PendingBytes[NetworkPacket::kCapacity];
};

class BroadcastListener {
public:
    BroadcastListener() = default;
    ~BroadcastListener() { Close(); }
    BroadcastListener(const BroadcastListener&) = delete;
    BroadcastListener& operator=(const BroadcastListener&) = delete;

    // Opens and binds; an "anyip6" listener joins the engine's group. True on success; after a
    // failed bind the socket stays until the next Bind or Close.
    bool Bind(const char* address, uint32_t port);
    bool Bind(uint32_t port) { return Bind("", port); }
    bool HasPacket();
    // One datagram into the packet, its sender's address text and port into the outs. Callers
    // test HasPacket first; an empty datagram gives false.
    bool ReceivePacket(NetworkPacket* packet, int* port, Utf8String* address);
    void Close() { m_Queue.Close(true); }
    // The interface the last received datagram came in on (IPv6; 0 for IPv4).
    uint32_t LastSenderScope() const { return m_Sender.scopeId; }

private:
    DatagramQueue m_Queue;
    SocketAddress m_Sender;
};

class UDPListener {
public:
    // Opens and binds; IsBound tells the outcome.
    UDPListener(const char* address, uint32_t port);

    bool IsBound() const { return m_bBound; }
    uint32_t GetPort() const { return m_iPort; }
    bool HasPacket();
    // One datagram (an empty one too) into the packet; address and port when asked for.
    bool ReceivePacket(Utf8String* address, int* port, NetworkPacket* packet);
    // The packet's size bytes from its start as one datagram to the address, read in the
    // listener's own family.
    bool SendPacket(const char* address, uint32_t port, const NetworkPacket* packet);

private:
    // HasData with its warning on a failed query.
    bool Waiting();

    DatagramQueue m_Queue;
    uint32_t m_iPort = 0;
    bool m_bIPv6 = false;
    bool m_bBound = false;
};

// Sets the sender's address text (empty when it has none) and port.
void SenderToText(const SocketAddress& from, Utf8String* address, int* port);

} // namespace QEL

namespace QEL {

template <class T>
class IdTable;

// The script's listeners by ID; each table owns its listeners until the engine's delete-all.
IdTable<BroadcastListener>& BroadcastListenerTable();
IdTable<UDPListener>& UDPListenerTable();
// Delete every listener and empty the table (master reset and exit): IDs restart at 100001.
void DeleteAllBroadcastListeners();
void DeleteAllUDPListeners();

} // namespace QEL
