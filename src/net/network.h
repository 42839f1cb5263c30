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

#include <cstdint>
#include <vector>

namespace QEL {

class Broadcaster;
class BroadcastListener;
class cNetworkListener;
class NetworkMessage;
class QELSocket;

class cNetwork : public QELThread {
public:
    static constexpr uint32_t kServerId = 1;
    static constexpr uint32_t kDefaultLatency = 15;

    cNetwork();
    // Stops the thread, then deletes the records, connections and queued messages. An open client
    // iteration is ended with a warning.
    ~cNetwork() override;

    unsigned Run() override;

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
    std::vector<NetworkClient*> m_Clients; // entry 0 is the own record; capacity grows by 10
    bool m_bHost = false;
    CriticalSection m_ClientsLock;
    uint32_t m_iNextClientID = 1;
    uint32_t m_iMyClientID = 0;
    int m_iIterIndex = -1;
    std::vector<uint32_t> m_IterationIds; // the ids the open iteration walks
    IdValueTable m_ClientIds{32};         // client id -> index + 1
    uint32_t m_iLatency = kDefaultLatency;
    float m_fLastKeepAlive = 0.0f;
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
