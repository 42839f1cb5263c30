#pragma once
// One script network as one peer sees it, the host or a joining client: its settings, its client
// records, its connections and its two message queues, each guarded by one of three locks.
//
// Locks, in the only order in which they nest: the clients lock (client records, connections,
// id table), then a record's variable lock, then the message-queue lock (both queues). The
// socket lock (creating, closing and deleting the server connection and the connections) is never
// held together with another. All three are re-entrant for their holder.
//
// Threads: script commands call the public operations on the main thread; the network's own
// thread runs the protocol cycles, which add records (AddClient), assign the own id, mark
// disconnects and remove deleted records (RemoveDeletedClients). A client iteration holds no lock
// between script statements: it walks a snapshot of the ids taken under the clients lock.

#include "foundation/id_table.h"
#include "foundation/qel_thread.h"
#include "foundation/utf8_string.h"
#include "net/network_client.h"
#include "net/network_wire.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace QEL {

class Broadcaster;
class BroadcastListener;
class cNetworkListener;
class NetworkMessage;
class QELSocket;

// The clock of the network's timers (pings, keep-alives, handshake deadlines), in seconds. Tests
// give a clock they move themselves; null restores the engine's monotonic clock. Any thread.
using NetworkClock = double (*)();
void SetNetworkClock(NetworkClock clock);
double NetworkNow();

class cNetwork : public QELThread {
public:
    static constexpr uint32_t kServerId = 1;
    static constexpr uint32_t kDefaultLatency = 15;
    static constexpr int kDiscoveryPortv4 = 45631;
    static constexpr int kDiscoveryPortv6 = 45632;
    static constexpr uint32_t kConnectTimeoutMs = 3000;
    static constexpr double kPingPeriod = 2.0;
    static constexpr double kAnswerTimeout = 20.0;
    // A newcomer that has not sent its name, or a host that has not answered it, by then is dropped.
    static constexpr double kHandshakeTimeout = 20.0;
    // Unparsed bytes of one connection at most: a message that needs more closes the connection.
    static constexpr size_t kInputCap = 1 << 20;
    // The host's reply lists every record with its variables, so a client allows it more.
    static constexpr size_t kHandshakeInputCap = 64u << 20;
    // Bytes written to a connection that its peer has not taken yet, at most (sends never wait on
    // a peer): a peer that lets more pile up has stopped reading and is dropped as disconnected.
    // A newcomer's handshake snapshot may wait on top of it until the kernel has taken it.
    static constexpr size_t kSendBacklogCap = 4u << 20;

    cNetwork();
    // A connected client first says it is leaving; then the thread is stopped and joined and the
    // records, connections and queued messages are deleted. An open client iteration is ended with
    // a warning.
    ~cNetwork() override;

    unsigned Run() override;
    // Asks the thread to end and closes every connection; does not wait.
    void Stop() override;

    // ---- set-up, once after construction ----

    // Host: listeners and announcements for each port above 0, the own record with id 1, thread.
    void HostNetwork(const char* networkName, const char* clientName, int port, int portv6);
    // Client that searches for the host by network name.
    void JoinNetwork(const char* networkName, const char* clientName);
    // Client of a given address and port.
    void JoinNetwork(const char* address, uint32_t port, const char* clientName);
    // Host: accept and announce again after NoMoreClients; stop both.
    void AllowClients();
    void NoMoreClients();
    // The wait between cycles, clamped to 1..1000 ms (unsigned: a negative value gives 1000).
    void SetLatency(uint32_t ms);
    uint32_t GetLatency() const { return m_iLatency.load(std::memory_order_relaxed); }
    bool IsHost() const { return m_bHost; }

    // ---- messages between the script and the network thread ----

    // Takes ownership. A message to the own id is deleted at once; an id no record has is warned
    // about and queued all the same (the cycles drop or forward it).
    void SendMessage(uint32_t toClientId, NetworkMessage* message);
    // The oldest received message, now the caller's; null when none waits.
    NetworkMessage* GetMessage();

    // ---- client records, for the script ----

    int GetClientDisconnected(uint32_t id);
    void DeleteClient(uint32_t id);
    // Byte length of the text put in out; -1 when there is none.
    int GetClientIP(uint32_t id, Utf8String& out);
    int GetClientName(uint32_t id, Utf8String& out);
    float GetClientPing(uint32_t id);
    int GetClientUserValue(uint32_t id, uint32_t index);
    void SetClientUserValue(uint32_t id, uint32_t index, int value);
    float GetClientFloat(uint32_t id, const char* name);
    int GetClientInt(uint32_t id, const char* name);
    // The own id first, then every record in table order; 0 at the end.
    uint32_t GetFirstClient();
    uint32_t GetNextClient();
    uint32_t GetNumClients();
    void KickClient(uint32_t id);
    void SetLocalFloat(const char* name, float value, uint32_t mode);
    void SetLocalInt(const char* name, int value, uint32_t mode);
    int GetServerIP(Utf8String& out);
    uint32_t GetOwnId();

    // ---- client records, for the network thread ----

    // Appends a record (and on the host its connection, null for the own record; the host flag is
    // set before the first record) under the clients lock; a record with an id is entered in the id
    // table. Returns its index.
    uint32_t AddClient(NetworkClient* client, QELSocket* connection);
    // The own id from the host's handshake reply: kept, given to the own record, entered at index 0.
    void AssignOwnId(uint32_t id);
    // Removes every record whose delete flag is set; the last record moves into each hole.
    void RemoveDeletedClients();

    // Ends an open client iteration with the warning given (closing or resetting the network).
    void EndClientIteration(const char* warning);

protected:
    // The record of an id, or null; the caller holds the clients lock.
    NetworkClient* FindClient(uint32_t id) const;
    // As FindClient, with the record's index.
    bool FindClientIndex(uint32_t id, uint32_t& index) const;
    // Deletes both queues' messages under the message-queue lock.
    void DeleteQueuedMessages();

    // ---- the thread's cycles ----
    void StartClient(const char* clientName);
    // Stops and joins the thread, deletes everything it used and returns to the defaults.
    void Reset();
    void DeleteConnectionsAndRecords();
    void ServerRound();
    void ServerReceive();
    void ServerSend();
    void ServerCheckDisconnects();
    void TakeNewcomers(cNetworkListener* listener);
    void ServeNewcomers();
    // The handshake; false when the newcomer broke off (its connection is then the caller's).
    bool AcceptClient(QELSocket* connection, const std::string& name, Wire::Input& rest);
    // Client: finds the host or uses the address, connects and sends the own name.
    void ConnectToServer();
    bool SearchForHost(std::string& address, uint32_t& port, uint32_t& scope);
    // Client: the host's reply; false while it has not all come.
    bool ReceiveHandshake();
    void ClientReceive();
    void ClientSend();
    void HandleFromClient(uint32_t index, Wire::Message& message);
    void HandleFromHost(Wire::Message& message);
    // Sends message 4 for the client to every other client still connected.
    void AnnounceLeft(uint32_t index);
    void MarkOthersDisconnected();
    // Appends to the in-queue or the out-queue under the message-queue lock.
    void QueueReceived(NetworkMessage* message);
    void QueueToSend(NetworkMessage* message);
    NetworkMessage* TakeOutQueue();
    void StartBroadcaster(Broadcaster*& broadcaster, int ipv6, uint32_t port);

    Utf8String m_sNetworkName;
    Utf8String m_sMyClientName;
    char m_szServerIP[40] = {};
    uint32_t m_iServerPort = 0;
    int m_iHostPortv4 = 0;
    int m_iHostPortv6 = 0;
    Broadcaster* m_pBroadcaster = nullptr;
    Broadcaster* m_pBroadcasterv6 = nullptr;
    cNetworkListener* m_pListener = nullptr;
    cNetworkListener* m_pListenerv6 = nullptr;
    std::vector<QELSocket*> m_Connections; // host: parallel to m_Clients, entry 0 null
    BroadcastListener* m_pBroadcastListener = nullptr;
    BroadcastListener* m_pBroadcastListenerv6 = nullptr;
    QELSocket* m_pServerConnection = nullptr;
    bool m_bKeepAliveAnswered = true;
    bool m_bServerIPTooLong = false;
    bool m_bHandshakeDone = false;
    double m_fConnectedAt = 0.0;
    // Set by the destructor: the thread's last write on the host connection is the leaving message.
    std::atomic<bool> m_bLeaveOnStop{false};
    // Connections accepted but not yet named (host); guarded by the socket lock for Stop.
    struct Newcomer {
        QELSocket* connection;
        Wire::Input input;
        double acceptedAt;
    };
    std::vector<Newcomer> m_Newcomers;
    // Unparsed input per connection; the network thread's alone.
    std::unordered_map<const QELSocket*, Wire::Input> m_Inputs;
    Wire::Input m_ServerInput;
    std::vector<NetworkClient*> m_Clients; // entry 0 is the own record; capacity grows by 10
    bool m_bHost = false;
    CriticalSection m_ClientsLock;
    uint32_t m_iNextClientID = 1;
    uint32_t m_iMyClientID = 0;
    int m_iIterIndex = -1;
    std::vector<uint32_t> m_IterationIds; // the ids the open iteration walks
    IdValueTable m_ClientIds{32};         // client id -> index + 1
    std::atomic<uint32_t> m_iLatency{kDefaultLatency};
    double m_fLastKeepAlive = 0.0;
    CriticalSection m_SocketLock;
    CriticalSection m_MessageLock;
    NetworkMessage* m_pSendHead = nullptr;
    NetworkMessage* m_pSendTail = nullptr;
    NetworkMessage* m_pRecvHead = nullptr;
    NetworkMessage* m_pRecvTail = nullptr;
};

// The script's networks by ID (automatic IDs only); the table owns them.
IdTable<cNetwork>& NetworkTable();
// Destroys every network and empties the table (master reset and exit): IDs restart at 100001.
void DeleteAllNetworks();

} // namespace QEL
