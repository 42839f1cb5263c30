/*
 * Implements a peer network's script-facing operations and the record bookkeeping its thread
 * calls. Records live in m_Clients, and m_ClientIds maps each id to its index plus one, so 0 means
 * absent; the host keeps m_Connections parallel to the records. Messages pass through two singly
 * linked queues, appended at the tail and taken from the head under the message-queue lock.
 * DeleteClient and KickClient only set flags, and RemoveDeletedClients frees the flagged records.
 * A client iteration walks a copy of the ids, so it survives records being removed between calls.
 */
#include "net/network.h"

#include "foundation/app_errors.h"
#include "net/broadcaster.h"
#include "net/network_listener.h"
#include "net/network_message.h"
#include "net/qel_socket.h"
#include "net/udp_listener.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace QEL {
namespace {

// When the vector is full, its capacity is raised to the size plus this step, rather than left to
// push_back's own growth.
constexpr uint32_t kGrowth = 10;
// How long closing a joined client waits for its thread to send the leaving message.
constexpr int kLeaveWaitMs = 2000;

template <class T>
void AppendGrowingByTen(std::vector<T>& array, T item) {
    if (array.size() == array.capacity()) array.reserve(array.size() + kGrowth);
    array.push_back(item);
}

void AppendMessage(NetworkMessage*& head, NetworkMessage*& tail, NetworkMessage* message) {
    // Clearing the link makes the appended message the list's end. A null tail marks an empty
    // list.
    message->m_pNext = nullptr;
    if (tail) {
        tail->m_pNext = message;
    } else {
        head = message;
    }
    tail = message;
}

void DeleteList(NetworkMessage*& head, NetworkMessage*& tail) {
    // Each message is deleted and both ends are left null, so the list reads as empty afterwards.
    while (head) {
        NetworkMessage* next = head->m_pNext;
        delete head;
        head = next;
    }
    tail = nullptr;
}

// A peer chooses its variables' types, so a read of the wrong type in a peer's record is reported
// but never throws out of the script's command.
template <class T, class Read>
T ReadVariable(bool peer, Read read) {
    // Anything the own record's read throws propagates. For a peer's record, a thrown int becomes
    // a default value, 0.
    if (!peer) return read();
    try {
        return read();
    } catch (int) {
        return T{};
    }
}

int CopyOut(const char* text, Utf8String& out) {
    out.Assign(text);
    // The byte length of the copied text, which the callers return as their result.
    return static_cast<int>(std::strlen(out.GetText()));
}

} // namespace

cNetwork::cNetwork() = default;

cNetwork::~cNetwork() {
    EndClientIteration("Closed network before completing GetNextClient loop, could cause a crash");
    // A joined client says it is leaving. The thread writes that last, after the cycle it is in,
    // so it never lands inside another message; a thread that does not finish in time (a connect
    // still waiting) is then stopped by closing its connection.
    if (!m_bHost && IsRunning()) {
        m_bLeaveOnStop.store(true, std::memory_order_release);
        // The base class's Stop only asks the thread to end. The override called below also closes
        // every connection, which would cut off the leaving message.
        QELThread::Stop();
        // Polls every 5 ms, for at most kLeaveWaitMs in total.
        for (int waited = 0; waited < kLeaveWaitMs && IsRunning(); waited += 5)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    Stop();
    // The thread is joined before the queues and records are deleted, so it can no longer touch
    // them.
    Join();
    DeleteQueuedMessages();
    DeleteConnectionsAndRecords();
}

// ---- messages ----------------------------------------------------------------------------------

void cNetwork::SendMessage(uint32_t toClientId, NetworkMessage* message) {
    if (!message) return;
    if (toClientId == GetOwnId()) {
        delete message;
        return;
    }
    {
        ScopedLock lock(m_ClientsLock);
        // Id 0 skips the check, and a warning does not stop the message from being queued.
        if (toClientId != 0 && !FindClient(toClientId))
            ReportWarning("Invalid client ID detected in network SendMessage(), message will be ignored");
    }
    ScopedLock lock(m_MessageLock);
    message->m_iToClientID = toClientId;
    AppendMessage(m_pSendHead, m_pSendTail, message);
    lock.ReleaseScopedLock();
    // A message goes out at once rather than after the rest of the cycle's wait.
    if (IsRunning()) PlatformStop();
}

NetworkMessage* cNetwork::GetMessage() {
    ScopedLock lock(m_MessageLock);
    NetworkMessage* message = m_pRecvHead;
    if (message) {
        // Taking the last message also clears the tail, so the next append sets the head again.
        // The returned message is unlinked.
        m_pRecvHead = message->m_pNext;
        if (!m_pRecvHead) m_pRecvTail = nullptr;
        message->m_pNext = nullptr;
    }
    return message;
}

void cNetwork::QueueReceived(NetworkMessage* message) {
    ScopedLock lock(m_MessageLock);
    AppendMessage(m_pRecvHead, m_pRecvTail, message);
}

void cNetwork::QueueToSend(NetworkMessage* message) {
    ScopedLock lock(m_MessageLock);
    AppendMessage(m_pSendHead, m_pSendTail, message);
}

void cNetwork::DeleteQueuedMessages() {
    ScopedLock lock(m_MessageLock);
    DeleteList(m_pSendHead, m_pSendTail);
    DeleteList(m_pRecvHead, m_pRecvTail);
}

// ---- lookups -----------------------------------------------------------------------------------

bool cNetwork::FindClientIndex(uint32_t id, uint32_t& index) const {
    uint32_t value = m_ClientIds.Find(id);
    // A stored 0 means no entry, and the bound check rejects an index past the current records.
    // For example, id 7 at index 2 is stored as 3.
    if (value == 0 || value - 1 >= m_Clients.size()) return false;
    index = value - 1;
    return true;
}

NetworkClient* cNetwork::FindClient(uint32_t id) const {
    uint32_t index = 0;
    return FindClientIndex(id, index) ? m_Clients[index] : nullptr;
}

uint32_t cNetwork::GetOwnId() {
    ScopedLock lock(m_ClientsLock);
    return m_iMyClientID;
}

// ---- client records for the script -------------------------------------------------------------

int cNetwork::GetClientDisconnected(uint32_t id) {
    ScopedLock lock(m_ClientsLock);
    NetworkClient* client = FindClient(id);
    // An unknown id reads as disconnected.
    return !client || client->m_bDisconnected ? 1 : 0;
}

void cNetwork::DeleteClient(uint32_t id) {
    ScopedLock lock(m_ClientsLock);
    NetworkClient* client = FindClient(id);
    if (!client) return;
    if (!client->m_bDisconnected) {
        ReportError(
            "Cannot delete a client that is still connected, you must wait for it to disconnect from the "
            "server");
        return;
    }
    // Only marked here: the record stays readable until RemoveDeletedClients frees it.
    client->m_bDelete = true;
}

int cNetwork::GetClientIP(uint32_t id, Utf8String& out) {
    ScopedLock lock(m_ClientsLock);
    // Only the host keeps connections. A client gets -1, and so does the own record, whose
    // connection is null.
    if (!m_bHost) return -1;
    uint32_t index = 0;
    if (!FindClientIndex(id, index)) {
        ReportError("Invalid client ID passed to cNetwork::GetClientIP()");
        return -1;
    }
    QELSocket* connection = index < m_Connections.size() ? m_Connections[index] : nullptr;
    if (!connection) return -1;
    return CopyOut(connection->GetRemoteIP(), out);
}

int cNetwork::GetClientName(uint32_t id, Utf8String& out) {
    ScopedLock lock(m_ClientsLock);
    NetworkClient* client = FindClient(id);
    if (!client) {
        ReportError("Invalid client ID passed to cNetwork::GetClientName()");
        return -1;
    }
    return CopyOut(client->m_sName.GetText(), out);
}

float cNetwork::GetClientPing(uint32_t id) {
    ScopedLock lock(m_ClientsLock);
    NetworkClient* client = FindClient(id);
    return client ? client->m_fPing : 0.0f;
}

int cNetwork::GetClientUserValue(uint32_t id, uint32_t index) {
    // The index is checked before the lock is taken, so an out-of-range index never reaches the
    // array.
    if (index >= NetworkClient::kUserValues) {
        ReportError("Can only get a maximum of 5 user values from a client");
        return 0;
    }
    ScopedLock lock(m_ClientsLock);
    NetworkClient* client = FindClient(id);
    return client ? client->m_iUserValues[index] : 0;
}

void cNetwork::SetClientUserValue(uint32_t id, uint32_t index, int value) {
    if (index >= NetworkClient::kUserValues) {
        ReportError("Can only store a maximum of 5 user values in a client");
        return;
    }
    ScopedLock lock(m_ClientsLock);
    NetworkClient* client = FindClient(id);
    if (client) client->m_iUserValues[index] = value;
}

float cNetwork::GetClientFloat(uint32_t id, const char* name) {
    ScopedLock lock(m_ClientsLock);
    uint32_t index = 0;
    if (!FindClientIndex(id, index)) return 0.0f;
    // index != 0 selects a peer's record, whose thrown read errors are contained.
    return ReadVariable<float>(index != 0, [&] { return m_Clients[index]->GetFloat(name); });
}

int cNetwork::GetClientInt(uint32_t id, const char* name) {
    ScopedLock lock(m_ClientsLock);
    uint32_t index = 0;
    if (!FindClientIndex(id, index)) return 0;
    return ReadVariable<int>(index != 0, [&] { return m_Clients[index]->GetInt(name); });
}

uint32_t cNetwork::GetFirstClient() {
    // -1 means no iteration is open. An iteration closes only when GetNextClient returns 0 or
    // EndClientIteration runs.
    if (m_iIterIndex != -1) {
        ReportError("Failed to GetFirstClient(), GetNextClient() must be called until it returns 0 first.");
        return 0;
    }
    ScopedLock lock(m_ClientsLock);
    // There is nothing to walk with no records, or with only the own record before it has an id.
    if (m_Clients.empty() || (m_Clients.size() == 1 && m_Clients[0]->m_iID == 0)) return 0;
    m_IterationIds.clear();
    // The walk uses a copy of the ids, so records removed between the script's calls do not
    // disturb it; an id may then name a record that is gone.
    for (NetworkClient* client : m_Clients) m_IterationIds.push_back(client->m_iID);
    m_iIterIndex = 0;
    return m_IterationIds[0];
}

uint32_t cNetwork::GetNextClient() {
    if (m_iIterIndex == -1) return 0;
    ++m_iIterIndex;
    if (static_cast<size_t>(m_iIterIndex) < m_IterationIds.size()) return m_IterationIds[m_iIterIndex];
    // Running past the end closes the iteration, which lets GetFirstClient start a new one.
    m_iIterIndex = -1;
    m_IterationIds.clear();
    return 0;
}

void cNetwork::EndClientIteration(const char* warning) {
    if (m_iIterIndex == -1) return;
    ReportWarning(warning);
    m_iIterIndex = -1;
    m_IterationIds.clear();
}

uint32_t cNetwork::GetNumClients() {
    if (!IsRunning()) return 0;
    ScopedLock lock(m_ClientsLock);
    // The own record alone, with no id assigned yet, counts as no clients.
    if (m_Clients.size() == 1 && m_iMyClientID == 0) return 0;
    return static_cast<uint32_t>(m_Clients.size());
}

void cNetwork::KickClient(uint32_t id) {
    if (!m_bHost) {
        ReportError("Only the host can kick clients");
        return;
    }
    ScopedLock lock(m_ClientsLock);
    if (id == m_iMyClientID) {
        ReportError("You cannot kick yourself off the network, use CloseNetwork instead");
        return;
    }
    NetworkClient* client = FindClient(id);
    // Only flagged; the record is not removed here.
    if (client) client->m_bKick = true;
}

void cNetwork::SetLocalFloat(const char* name, float value, uint32_t mode) {
    ScopedLock lock(m_ClientsLock);
    // Record 0 is the own record.
    if (!m_Clients.empty()) m_Clients[0]->SetFloat(name, value, mode);
}

void cNetwork::SetLocalInt(const char* name, int value, uint32_t mode) {
    ScopedLock lock(m_ClientsLock);
    if (!m_Clients.empty()) m_Clients[0]->SetInt(name, value, mode);
}

int cNetwork::GetServerIP(Utf8String& out) {
    // The server connection is created, closed and deleted under this lock, so it is read under it
    // too.
    ScopedLock lock(m_SocketLock);
    if (!m_pServerConnection) {
        ReportError("Failed to get server IP, use GetDeviceIP or GetDeviceIPv6 instead");
        return -1;
    }
    return CopyOut(m_pServerConnection->GetRemoteIP(), out);
}

// ---- client records for the network thread -----------------------------------------------------

uint32_t cNetwork::AddClient(NetworkClient* client, QELSocket* connection) {
    ScopedLock lock(m_ClientsLock);
    // The index is taken before appending, so it is the new record's. The id table stores it plus
    // one.
    uint32_t index = static_cast<uint32_t>(m_Clients.size());
    AppendGrowingByTen(m_Clients, client);
    // Only the host appends a connection, which keeps m_Connections parallel to m_Clients.
    if (m_bHost) AppendGrowingByTen(m_Connections, connection);
    // A record without an id yet is not entered. AssignOwnId enters the own id later.
    if (client->m_iID != 0) m_ClientIds.Insert(index + 1, client->m_iID);
    return index;
}

void cNetwork::AssignOwnId(uint32_t id) {
    ScopedLock lock(m_ClientsLock);
    m_iMyClientID = id;
    if (m_Clients.empty()) return;
    m_Clients[0]->m_iID = id;
    // Whatever entry the id had is removed, and then the own id is entered with value 1, which
    // means index 0.
    m_ClientIds.Erase(id);
    m_ClientIds.Insert(1, id);
}

void cNetwork::RemoveDeletedClients() {
    for (uint32_t i = 0;;) {
        // The lock is taken afresh for each record and released at the end of each pass, so script
        // commands can run between records. The size is re-read on every pass.
        ScopedLock lock(m_ClientsLock);
        if (i >= m_Clients.size()) return;
        NetworkClient* deleted = m_Clients[i];
        if (!deleted->m_bDelete) {
            ++i;
            continue;
        }
        QELSocket* connection = i < m_Connections.size() ? m_Connections[i] : nullptr;
        uint32_t last = static_cast<uint32_t>(m_Clients.size()) - 1;
        // The last record fills the hole and its id is re-entered with its new index plus one. On
        // the host its connection moves with it.
        if (i != last) {
            NetworkClient* moved = m_Clients[last];
            m_Clients[i] = moved;
            m_ClientIds.Erase(moved->m_iID);
            m_ClientIds.Insert(i + 1, moved->m_iID);
            if (last < m_Connections.size()) m_Connections[i] = m_Connections[last];
        }
        m_Clients.pop_back();
        // m_Connections is trimmed only when it is longer, so a client's empty vector stays empty
        // and the host's stays parallel.
        if (!m_Connections.empty() && m_Connections.size() > m_Clients.size()) m_Connections.pop_back();
        m_ClientIds.Erase(deleted->m_iID);
        // Unparsed input is keyed by the connection pointer, so its entry goes with the
        // connection. On a client the connection is null.
        m_Inputs.erase(connection);
        delete connection;
        delete deleted;
        // Slot i now holds the moved record: it is examined next.
    }
}

// ---- the table of networks ---------------------------------------------------------------------

IdTable<cNetwork>& NetworkTable() {
    // Constructed on the first call and shared by every caller afterwards.
    static IdTable<cNetwork> table(16);
    return table;
}

void DeleteAllNetworks() {
    NetworkTable().DestroyWithItems();
}

} // namespace QEL
