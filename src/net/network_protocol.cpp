// Hosting and joining a script network, and the protocol cycles its thread runs.
//
// Every connection's input is buffered and a message is acted on only once all its bytes are
// there, so a peer that stops halfway, or a newcomer that never names itself, holds up nobody.
// Sends never wait either: what a peer does not take waits in its connection's backlog, flushed
// as far as the kernel takes it every cycle, and a peer that stops reading is dropped once its
// backlog passes kSendBacklogCap.
// The network thread is the only writer of the clients table and the connections; it reads them
// without the clients lock and takes the lock for every change and for the flags the script sets.
#include "foundation/app_errors.h"
#include "net/broadcaster.h"
#include "net/network.h"
#include "net/network_listener.h"
#include "net/network_message.h"
#include "net/network_wire.h"
#include "net/qel_socket.h"
#include "net/udp_listener.h"

#include "core/engine_timer.h"

#include <cstring>
#include <new>
#include <string>

namespace QEL {
namespace {

// The clock NetworkNow reads; null falls back to the performance clock, and the atomic lets
// another thread swap it while network threads read it.
std::atomic<NetworkClock> g_Clock{nullptr};

// SetLatency clamps the sleep between cycles to this range.
constexpr uint32_t kMinLatency = 1;
constexpr uint32_t kMaxLatency = 1000;
// Sleep between checks for a discovery datagram while searching by name.
constexpr uint32_t kSearchPollMs = 50;
// Interval passed to the broadcaster for repeating the announcement.
constexpr uint32_t kAnnounceIntervalMs = 1000;

// A connection worth writing to: present, connected and not flagged as disconnected.
bool Usable(const QELSocket* connection) {
    return connection && connection->IsConnected() && !connection->GetDisconnected();
}

} // namespace

void SetNetworkClock(NetworkClock clock) {
    g_Clock.store(clock, std::memory_order_release);
}

double NetworkNow() {
    NetworkClock clock = g_Clock.load(std::memory_order_acquire);
    // The acquire pairs with the release in SetNetworkClock, so a clock stored by another thread
    // is fully visible before it is called.
    return clock ? clock() : ReadPerformanceClock();
}

// ---- set-up -------------------------------------------------------------------------------------

void cNetwork::StartBroadcaster(Broadcaster*& broadcaster, int ipv6, uint32_t port) {
    NetworkPacket packet;
    size_t nameLength = std::strlen(m_sNetworkName.GetText());
    // A name too long for the announcement is announced nowhere; the broadcaster reports it.
    if (nameLength + 8 <= NetworkPacket::kCapacity) {
        packet.AddString(m_sNetworkName.GetText());
        packet.AddUInt(port);
    } else {
        // The name is not written; the packet is marked full so its size alone decides below
        // whether the announcing thread starts.
        packet.SetSize(NetworkPacket::kCapacity);
    }
    broadcaster = new Broadcaster();
    broadcaster->SetData(ipv6, ipv6 ? kDiscoveryPortv6 : kDiscoveryPortv4, &packet, kAnnounceIntervalMs, 0);
    // The broadcaster object is created and given its data either way; only a payload within
    // Broadcaster::kMaxPayload starts it.
    if (packet.GetSize() <= Broadcaster::kMaxPayload) broadcaster->Start();
}

void cNetwork::HostNetwork(const char* networkName, const char* clientName, int port, int portv6) {
    // Reset stops and joins any earlier session and frees its records, so the same object can host
    // again.
    Reset();
    m_sNetworkName.Assign(networkName ? networkName : "");
    m_sMyClientName.Assign(clientName ? clientName : "");
    m_bHost = true;
    m_iHostPortv4 = port;
    m_iHostPortv6 = portv6;

    // The host's own record goes in first, at index 0 with no connection, and takes the first id
    // from m_iNextClientID.
    auto* own = new NetworkClient();
    own->m_sName.Assign(m_sMyClientName.GetText());
    own->m_iID = m_iNextClientID++;
    m_Connections.reserve(10);
    m_Clients.reserve(10);
    AddClient(own, nullptr);
    AssignOwnId(own->m_iID);

    // A family whose listener cannot bind is not announced: nobody could join through it.
    bool bound = false;
    bool boundv6 = false;
    if (port > 0) {
        m_pListener = new cNetworkListener();
        // AcceptConnections returns 1 on success; on failure the listener object stays allocated
        // but the family is not announced.
        bound = m_pListener->AcceptConnections("anyip4", static_cast<uint32_t>(port)) != 0;
    }
    if (portv6 > 0) {
        m_pListenerv6 = new cNetworkListener();
        boundv6 = m_pListenerv6->AcceptConnections("anyip6", static_cast<uint32_t>(portv6)) != 0;
    }
    // The thread starts first: a refused announcement (a name too long) may throw in the script's
    // error mode, and leaves a whole running network behind.
    Start();
    if (bound) StartBroadcaster(m_pBroadcaster, 0, static_cast<uint32_t>(port));
    if (boundv6) StartBroadcaster(m_pBroadcasterv6, 1, static_cast<uint32_t>(portv6));
}

void cNetwork::JoinNetwork(const char* networkName, const char* clientName) {
    Reset();
    m_sNetworkName.Assign(networkName ? networkName : "");
    // Non-null broadcast listeners are what make ConnectToServer search for the host by network
    // name instead of using a stored address.
    m_pBroadcastListener = new BroadcastListener();
    m_pBroadcastListenerv6 = new BroadcastListener();
    StartClient(clientName);
}

void cNetwork::JoinNetwork(const char* address, uint32_t port, const char* clientName) {
    Reset();
    m_sNetworkName.Assign("");
    if (!address) address = "";
    // The address field holds 39 bytes of text; a longer text reaches no host.
    m_bServerIPTooLong = std::strlen(address) >= sizeof m_szServerIP;
    if (!m_bServerIPTooLong) std::strcpy(m_szServerIP, address);
    m_iServerPort = port;
    StartClient(clientName);
}

void cNetwork::StartClient(const char* clientName) {
    // Shared by both joins: the own record goes in at index 0 without an id, which the host's
    // handshake reply assigns.
    m_sMyClientName.Assign(clientName ? clientName : "");
    m_bHost = false;
    auto* own = new NetworkClient();
    own->m_sName.Assign(m_sMyClientName.GetText());
    m_Clients.reserve(10);
    AddClient(own, nullptr);
    Start();
}

void cNetwork::AllowClients() {
    struct Family {
        cNetworkListener* listener;
        Broadcaster*& broadcaster;
        int port;
        const char* any;
        int ipv6;
    };
    Family families[] = {{m_pListener, m_pBroadcaster, m_iHostPortv4, "anyip4", 0},
                         {m_pListenerv6, m_pBroadcasterv6, m_iHostPortv6, "anyip6", 1}};
    for (Family& family : families) {
        // A family with no listener, with a listener still running or with no port is left as it
        // is; a stopped listener is joined before it listens again.
        if (!family.listener || family.listener->IsRunning() || family.port == 0) continue;
        family.listener->Join();
        if (!family.listener->AcceptConnections(family.any, static_cast<uint32_t>(family.port))) continue;
        // A broadcaster exists only if the family was announced before; otherwise it is created
        // now, and an existing stopped one is joined and restarted.
        if (!family.broadcaster) {
            StartBroadcaster(family.broadcaster, family.ipv6, static_cast<uint32_t>(family.port));
        } else if (!family.broadcaster->IsRunning()) {
            family.broadcaster->Join();
            family.broadcaster->Start();
        }
    }
}

void cNetwork::NoMoreClients() {
    // The qualified call runs QELThread's Stop directly rather than any override Broadcaster may
    // have; the listeners keep their pending connections.
    if (m_pBroadcaster) m_pBroadcaster->QELThread::Stop();
    if (m_pBroadcasterv6) m_pBroadcasterv6->QELThread::Stop();
    if (m_pListener) m_pListener->Stop();
    if (m_pListenerv6) m_pListenerv6->Stop();
}

void cNetwork::SetLatency(uint32_t ms) {
    // For example 0 becomes 1 and 5000 becomes 1000; relaxed order suffices as only the value
    // itself is read.
    if (ms < kMinLatency) ms = kMinLatency;
    if (ms > kMaxLatency) ms = kMaxLatency;
    m_iLatency.store(ms, std::memory_order_relaxed);
}

// ---- stopping -----------------------------------------------------------------------------------

void cNetwork::Stop() {
    // The thread's stop flag is set first, then each socket it uses is closed under the lock that
    // guards it, so the thread sees both the stop and the closed connections on its next step.
    QELThread::Stop();
    if (m_pBroadcaster) m_pBroadcaster->QELThread::Stop();
    if (m_pBroadcasterv6) m_pBroadcasterv6->QELThread::Stop();
    if (m_pListener) m_pListener->Stop();
    if (m_pListenerv6) m_pListenerv6->Stop();
    // The broadcast listeners are the thread's own: it closes them when its search ends.
    {
        ScopedLock lock(m_ClientsLock);
        // Taken under the clients lock because the network thread changes m_Connections under it.
        for (QELSocket* connection : m_Connections)
            if (connection) connection->Close();
    }
    // m_SocketLock guards the server connection and the newcomer list, which ConnectToServer and
    // ServeNewcomers replace or erase on the network thread.
    ScopedLock lock(m_SocketLock);
    if (m_pServerConnection) m_pServerConnection->Close();
    for (Newcomer& newcomer : m_Newcomers) newcomer.connection->Close();
}

void cNetwork::DeleteConnectionsAndRecords() {
    // Reset calls this after Join; the locks are still taken for the lists Stop also walks.
    delete m_pListener;
    delete m_pListenerv6;
    delete m_pBroadcaster;
    delete m_pBroadcasterv6;
    delete m_pBroadcastListener;
    delete m_pBroadcastListenerv6;
    m_pListener = m_pListenerv6 = nullptr;
    m_pBroadcaster = m_pBroadcasterv6 = nullptr;
    m_pBroadcastListener = m_pBroadcastListenerv6 = nullptr;
    {
        ScopedLock lock(m_SocketLock);
        delete m_pServerConnection;
        m_pServerConnection = nullptr;
        for (Newcomer& newcomer : m_Newcomers) delete newcomer.connection;
        m_Newcomers.clear();
    }
    {
        ScopedLock lock(m_ClientsLock);
        for (QELSocket* connection : m_Connections) delete connection;
        m_Connections.clear();
        for (NetworkClient* client : m_Clients) delete client;
        m_Clients.clear();
        m_ClientIds.Clear();
    }
    // m_Inputs is keyed by connection pointer, so it is cleared together with the connections it
    // points at.
    m_Inputs.clear();
    m_ServerInput = Wire::Input();
}

void cNetwork::Reset() {
    Stop();
    Join();
    DeleteConnectionsAndRecords();
    m_sNetworkName.Assign("");
    m_sMyClientName.Assign("");
    m_szServerIP[0] = '\0';
    m_bServerIPTooLong = false;
    m_iServerPort = 0;
    m_iHostPortv4 = m_iHostPortv6 = 0;
    m_bHost = false;
    m_iMyClientID = 0;
    m_iLatency.store(kDefaultLatency, std::memory_order_relaxed);
    m_fLastKeepAlive = 0.0;
    m_bKeepAliveAnswered = true;
    m_bHandshakeDone = false;
    EndClientIteration("Reseting network before completing GetNextClient loop could cause a crash");
    DeleteQueuedMessages();
}

// ---- the thread ---------------------------------------------------------------------------------

unsigned cNetwork::Run() {
    // Any exception ends the thread with a warning instead of leaving Run.
    try {
        if (m_bHost) {
            while (!IsStopRequested()) {
                ServerRound();
                if (IsStopRequested()) break;
                SleepUnlessStopped(GetLatency());
            }
            return 0;
        }
        // A client first connects, searching by name or using the stored address; if that fails
        // the thread ends at once.
        if (!m_pServerConnection) ConnectToServer();
        if (!m_pServerConnection) return 0;
        while (!IsStopRequested()) {
            ClientReceive();
            // Nothing is sent before the host's handshake reply has been taken, so no variable or
            // message goes ahead of it.
            if (!IsStopRequested() && m_bHandshakeDone) ClientSend();
            // When the host's connection drops, every other client is flagged disconnected and the
            // thread ends without a leave message.
            if (m_pServerConnection->GetDisconnected()) {
                MarkOthersDisconnected();
                return 0;
            }
            if (IsStopRequested()) break;
            SleepUnlessStopped(GetLatency());
        }
        // The leaving message is the thread's last write, so it never lands inside another.
        if (m_bLeaveOnStop.load(std::memory_order_acquire) && Usable(m_pServerConnection)) {
            m_pServerConnection->SendUInt(Wire::kLeave);
            m_pServerConnection->Flush();
        }
    } catch (const std::bad_alloc&) {
        ReportWarning("Network thread ran out of memory and has stopped");
    } catch (...) {
        ReportWarning("Network thread stopped after an unexpected error");
    }
    return 0;
}

void cNetwork::MarkOthersDisconnected() {
    ScopedLock lock(m_ClientsLock);
    // Index 0 is this process's own record and is never marked.
    for (size_t i = 1; i < m_Clients.size(); ++i) m_Clients[i]->m_bDisconnected = true;
}

NetworkMessage* cNetwork::TakeOutQueue() {
    ScopedLock lock(m_MessageLock);
    // The whole send queue is taken in one step under the message lock, so the script can keep
    // queuing while the thread sends the taken list.
    NetworkMessage* list = m_pSendHead;
    m_pSendHead = m_pSendTail = nullptr;
    return list;
}

namespace {

NetworkMessage* NewUserMessage(uint32_t from, uint32_t to, const std::vector<uint8_t>& payload) {
    auto* message = new NetworkMessage();
    // The payload is copied in and the read position rewound so the script reads from the start.
    message->AddData(payload.data(), static_cast<uint32_t>(payload.size()));
    message->SetPos(0);
    message->m_iFromClientID = from;
    message->m_iToClientID = to;
    return message;
}

// Hands every whole message waiting in the input to the handler. A malformed stream, or an
// incomplete message that fills the cap, closes the connection (then announced as a disconnect).
template <class ParseFn, class Handle>
void TakeMessages(const QELThread& thread, QELSocket& connection, Wire::Input& input, ParseFn parse,
                  Handle handle) {
    Wire::Message message;
    while (!thread.IsStopRequested()) {
        size_t used = 0;
        Wire::Parse result = parse(input.Data(), input.Size(), message, used);
        if (result == Wire::Parse::Incomplete) {
            // A partial message is waited for; only when the buffered input reaches kInputCap
            // without a whole message is the connection closed.
            if (input.Size() >= cNetwork::kInputCap) connection.Close();
            return;
        }
        if (result == Wire::Parse::Malformed) {
            connection.Close();
            return;
        }
        // The parsed bytes are consumed before the handler runs, so the next parse starts at the
        // following message.
        input.Consume(used);
        handle(message);
        // Closed by the handler (an oversized user message): the rest is not read.
        if (!connection.IsConnected()) return;
    }
}

// Message 5 as the host relays it: from-client id, size, payload.
Wire::Writer RelayedUser(const NetworkMessage& message) {
    Wire::Writer writer;
    // Layout: code, from-client id, byte count, then the payload bytes.
    writer.U32(Wire::kPeerUser).U32(message.m_iFromClientID).U32(message.GetSize());
    writer.Bytes(message.GetBuffer(), message.GetSize());
    return writer;
}

} // namespace

// ---- host ---------------------------------------------------------------------------------------

void cNetwork::ServerRound() {
    // The stop flag is checked between steps, so a Stop during a round skips the rest of it.
    if (IsStopRequested()) return;
    ServerReceive();
    if (IsStopRequested()) return;
    ServerSend();
    if (IsStopRequested()) return;
    ServerCheckDisconnects();
    if (IsStopRequested()) return;
    // Connections accepted by either listener join the newcomer list and are served in the same
    // round.
    TakeNewcomers(m_pListener);
    TakeNewcomers(m_pListenerv6);
    ServeNewcomers();
    // A final flush pushes what this round queued for each client, as far as the kernel takes it.
    for (size_t i = 1; i < m_Connections.size(); ++i)
        if (Usable(m_Connections[i])) m_Connections[i]->Flush();
}

void cNetwork::ServerReceive() {
    // m_Connections is indexed like m_Clients; index 0 is the host itself and has no connection.
    for (uint32_t i = 1; i < m_Clients.size(); ++i) {
        QELSocket* connection = m_Connections[i];
        if (!connection || m_Clients[i]->m_bDisconnected) continue;
        // operator[] creates an empty input the first time a connection is seen.
        Wire::Input& input = m_Inputs[connection];
        input.Fill(*connection, kInputCap);
        TakeMessages(*this, *connection, input, Wire::ParseFromClient,
                     [&](Wire::Message& message) { HandleFromClient(i, message); });
    }
}

void cNetwork::HandleFromClient(uint32_t index, Wire::Message& message) {
    NetworkClient* client = m_Clients[index];
    QELSocket* connection = m_Connections[index];
    switch (message.code) {
    case Wire::kPingAnswer: {
        ScopedLock lock(m_ClientsLock);
        // The ping is the time from the last ping table sent to this answer, in NetworkNow's
        // units.
        client->m_fPing = static_cast<float>(NetworkNow() - client->m_fPingSendTime);
        client->m_bPingAnswered = true;
        break;
    }
    case Wire::kDefine:
        for (const Wire::Entry& entry : message.entries) client->ApplyDefinition(Wire::ToDefinition(entry));
        break;
    case Wire::kUpdate:
        for (const Wire::Entry& entry : message.entries) {
            // Any type other than kInt is read as a float.
            if (client->GetVariableType(entry.index) != NetworkVariable::kInt) {
                client->UpdateFloat(entry.index, Wire::BitsToFloat(entry.bits));
            } else {
                client->UpdateInt(entry.index, Wire::BitsToInt(entry.bits));
            }
        }
        break;
    case Wire::kUser: {
        if (message.size == 0) break;
        if (message.size > Wire::kMaxUserPayload) {
            connection->Close();
            break;
        }
        // The sender is whoever sent it, whatever its from field said.
        NetworkMessage* received = NewUserMessage(client->m_iID, message.toId, message.payload);
        // Addressed to the host itself: queued for the host's script only.
        if (message.toId == m_iMyClientID) {
            QueueReceived(received);
        } else if (message.toId == 0) {
            // A broadcast is kept for the host and also sent on; a separate copy is needed because
            // the send path deletes each message it sends.
            auto* relay = new NetworkMessage();
            relay->Copy(*received);
            // Copy does not carry the ids, so the sender is set again; in ServerSend that sender
            // keeps the message from going back to its origin.
            relay->m_iFromClientID = received->m_iFromClientID;
            relay->m_iToClientID = 0;
            QueueReceived(received);
            QueueToSend(relay);
        } else {
            // Addressed to another client: relayed with the sender's id.
            QueueToSend(received);
        }
        break;
    }
    case Wire::kLeave:
        // A second leave from the same client is ignored, so the others hear of it once.
        if (client->m_bDisconnected) break;
        AnnounceLeft(index);
        {
            ScopedLock lock(m_ClientsLock);
            client->m_bDisconnected = true;
        }
        break;
    case Wire::kKeepAlive:
        // The answer is queued now and flushed at the end of the round.
        connection->SendUInt(Wire::kAlive);
        break;
    default: // 1, 4 and above 7 mean nothing to a host
        break;
    }
}

void cNetwork::AnnounceLeft(uint32_t index) {
    Wire::Writer left;
    // Sent to every other usable client; index 0 is the host and the leaver itself is skipped.
    left.U32(Wire::kLeft).U32(m_Clients[index]->m_iID);
    for (uint32_t l = 1; l < m_Clients.size(); ++l)
        if (l != index && Usable(m_Connections[l])) left.SendTo(*m_Connections[l]);
}

void cNetwork::ServerSend() {
    double now = NetworkNow();
    uint32_t count = static_cast<uint32_t>(m_Clients.size());
    for (uint32_t i = 1; i < count; ++i) {
        NetworkClient* client = m_Clients[i];
        QELSocket* connection = m_Connections[i];
        if (!connection) continue;
        // A new ping table goes out only once the last one was answered and kPingPeriod has
        // passed; it lists every client, the host first with ping 0.
        if (client->m_bPingAnswered && now - client->m_fPingSendTime > kPingPeriod) {
            client->m_bPingAnswered = false;
            client->m_fPingSendTime = now;
            Wire::Writer ping;
            ping.U32(Wire::kPingTable).U32(count);
            for (uint32_t j = 0; j < count; ++j)
                ping.U32(m_Clients[j]->m_iID).F32(j == 0 ? 0.0f : m_Clients[j]->m_fPing);
            ping.SendTo(*connection);
        } else if (!client->m_bPingAnswered && now - client->m_fPingSendTime > kAnswerTimeout &&
                   !connection->GetDisconnected()) {
            // An unanswered ping past kAnswerTimeout aborts the connection; the GetDisconnected
            // test keeps an already dropped one from being aborted again.
            connection->Abort();
        }
    }

    std::vector<NetworkVariableEntry> definitions;
    std::vector<NetworkVariableEntry> updates;
    // Each client's pending definitions and updates, the host's own at index 0 included, go to
    // every other client, never back to their owner.
    for (uint32_t i = 0; i < count; ++i) {
        definitions.clear();
        updates.clear();
        m_Clients[i]->TakePendingVariables(definitions, updates);
        if (definitions.empty() && updates.empty()) continue;
        Wire::Writer define;
        define.U32(Wire::kPeerDefine).U32(m_Clients[i]->m_iID).U32(static_cast<uint32_t>(definitions.size()));
        for (const NetworkVariableEntry& entry : definitions) define.Definition(entry);
        Wire::Writer update;
        update.U32(Wire::kPeerUpdate).U32(m_Clients[i]->m_iID).U32(static_cast<uint32_t>(updates.size()));
        for (const NetworkVariableEntry& entry : updates) update.Update(entry);
        for (uint32_t l = 1; l < count; ++l) {
            QELSocket* connection = m_Connections[l];
            if (l == i || !connection) continue;
            if (!definitions.empty()) define.SendTo(*connection);
            // Updates are skipped when sending the definitions has left the connection
            // disconnected.
            if (!connection->GetDisconnected() && !updates.empty()) update.SendTo(*connection);
        }
    }

    for (NetworkMessage* message = TakeOutQueue(); message;) {
        NetworkMessage* next = message->m_pNext;
        // A message the script left without a sender goes out as from the host.
        if (message->m_iFromClientID == 0) message->m_iFromClientID = m_iMyClientID;
        Wire::Writer user = RelayedUser(*message);
        // A broadcast goes to each client but its sender; a directed one goes only to the client
        // with that id, and nowhere if none has it.
        if (message->m_iToClientID == 0) {
            for (uint32_t l = 1; l < count; ++l)
                if (m_Clients[l]->m_iID != message->m_iFromClientID && m_Connections[l])
                    user.SendTo(*m_Connections[l]);
        } else {
            uint32_t index = 0;
            if (FindClientIndex(message->m_iToClientID, index) && index < count && m_Connections[index])
                user.SendTo(*m_Connections[index]);
        }
        // Each message taken from the queue is deleted here, sent or not.
        delete message;
        message = next;
    }
}

void cNetwork::ServerCheckDisconnects() {
    for (uint32_t i = 1; i < m_Clients.size(); ++i) {
        NetworkClient* client = m_Clients[i];
        QELSocket* connection = m_Connections[i];
        bool kick = false;
        {
            ScopedLock lock(m_ClientsLock);
            // m_bKick is read under the lock because the script sets it from its own thread.
            kick = client->m_bKick;
        }
        // Only a client not yet marked, whose connection has dropped or who was kicked, is closed
        // and announced.
        if (client->m_bDisconnected || !connection || !(connection->GetDisconnected() || kick)) continue;
        connection->Close();
        AnnounceLeft(i);
        ScopedLock lock(m_ClientsLock);
        client->m_bDisconnected = true;
        client->m_bDelete = false;
    }
    RemoveDeletedClients();
}

void cNetwork::TakeNewcomers(cNetworkListener* listener) {
    if (!listener) return;
    while (QELSocket* connection = listener->GetNewConnection()) {
        // Sends never wait from the start, so a slow newcomer cannot stall the round; the cap
        // bounds its backlog.
        connection->SetSendsNeverWait(kSendBacklogCap);
        // Taken because Stop walks m_Newcomers to close each connection.
        ScopedLock lock(m_SocketLock);
        m_Newcomers.push_back(Newcomer{connection, Wire::Input(), NetworkNow()});
    }
}

void cNetwork::ServeNewcomers() {
    double now = NetworkNow();
    for (size_t k = 0; k < m_Newcomers.size();) {
        Newcomer& newcomer = m_Newcomers[k];
        // Input is buffered until the whole name is there, so a newcomer that sends slowly holds
        // up nobody.
        newcomer.input.Fill(*newcomer.connection, kInputCap);
        std::string name;
        size_t used = 0;
        bool named = Wire::ParseClientName(newcomer.input.Data(), newcomer.input.Size(), name, used) ==
                     Wire::Parse::Done;
        // A newcomer that breaks off, sends too much or stays silent goes as a broken handshake.
        bool dropped =
            !named && (newcomer.connection->GetDisconnected() || newcomer.input.Size() >= kInputCap ||
                       now - newcomer.acceptedAt > kHandshakeTimeout);
        // Still unnamed within the limits: left for the next round.
        if (!named && !dropped) {
            ++k;
            continue;
        }
        // It stays listed (so a Stop can close it) while the handshake writes to it.
        QELSocket* connection = newcomer.connection;
        // Bytes that came right behind the name are kept and become the client's input.
        Wire::Input rest = std::move(newcomer.input);
        bool kept = false;
        if (named) {
            rest.Consume(used);
            kept = AcceptClient(connection, name, rest);
        }
        {
            ScopedLock lock(m_SocketLock);
            // erase invalidates newcomer, which is why the connection and input were taken out
            // first; k stays put because the next newcomer moves into this slot.
            m_Newcomers.erase(m_Newcomers.begin() + static_cast<std::ptrdiff_t>(k));
        }
        // A newcomer not kept, dropped or failed in its handshake, is deleted here.
        if (!kept) delete connection;
    }
}

bool cNetwork::AcceptClient(QELSocket* connection, const std::string& name, Wire::Input& rest) {
    auto* client = new NetworkClient();
    client->m_sName.Assign(name.c_str());
    client->m_iID = m_iNextClientID++;

    Wire::Writer reply;
    // Status 1 and the new id open the reply; ReceiveHandshake treats status 0 as a refused name.
    reply.U32(1).U32(client->m_iID);
    reply.SendTo(*connection);
    connection->Flush();

    Wire::Writer snapshot;
    std::vector<NetworkVariableEntry> variables;
    // The snapshot is the client count, host included, then for each client its id, name and
    // variables.
    snapshot.U32(static_cast<uint32_t>(m_Clients.size()));
    for (NetworkClient* record : m_Clients) {
        variables.clear();
        record->AppendSnapshot(variables);
        snapshot.U32(record->m_iID)
            .String(record->m_sName.GetText())
            .U32(static_cast<uint32_t>(variables.size()));
        for (const NetworkVariableEntry& entry : variables) snapshot.Snapshot(entry);
    }
    // It may wait beyond the cap until sent: the newcomer reads it before anything else.
    connection->ExemptNextBytes(snapshot.Data().size());
    snapshot.SendTo(*connection);
    connection->Flush();
    // A newcomer that dropped while taking the reply is never added, so no other client hears of
    // it.
    if (connection->GetDisconnected()) {
        delete client;
        return false;
    }

    // m_Inputs is filled for the connection only once it is registered.
    uint32_t index = AddClient(client, connection);
    m_Inputs[connection] = std::move(rest);
    Wire::Writer joined;
    joined.U32(Wire::kJoined).U32(client->m_iID).String(client->m_sName.GetText());
    // Announced only to clients before the newcomer's index, which leaves out the newcomer itself
    // since the snapshot already lists the others.
    for (uint32_t l = 1; l < index; ++l)
        if (Usable(m_Connections[l])) joined.SendTo(*m_Connections[l]);
    return true;
}

// ---- client -------------------------------------------------------------------------------------

bool cNetwork::SearchForHost(std::string& address, uint32_t& port, uint32_t& scope) {
    // Both families are bound, so a host announcing on either can be found.
    m_pBroadcastListener->Bind("anyip4", kDiscoveryPortv4);
    m_pBroadcastListenerv6->Bind("anyip6", kDiscoveryPortv6);
    auto closeBoth = [this] {
        m_pBroadcastListener->Close();
        m_pBroadcastListenerv6->Close();
    };
    NetworkPacket packet;
    const std::string wanted = m_sNetworkName.GetText();
    for (;;) {
        BroadcastListener* from = nullptr;
        // IPv4 is checked first on each pass.
        if (m_pBroadcastListener->HasPacket()) {
            from = m_pBroadcastListener;
        } else if (m_pBroadcastListenerv6->HasPacket()) {
            from = m_pBroadcastListenerv6;
        }
        if (!from) {
            // The stop flag is checked only when no datagram waits.
            if (IsStopRequested()) break;
            SleepUnlessStopped(kSearchPollMs);
            continue;
        }
        Utf8String sender;
        int senderPort = 0;
        // A failed receive ends the search as not found.
        if (!from->ReceivePacket(&packet, &senderPort, &sender)) break;
        std::string name;
        // Only the datagram's own bytes are read: a name that claims more does not match.
        Wire::ReadDiscovery(packet.GetBuffer(), packet.GetSize(), name, port);
        // Announcements for other network names are skipped and the search goes on.
        if (name != wanted) continue;
        address = sender.GetText();
        // A link-local sender is reached through the interface its datagram came in on.
        scope = from->LastSenderScope();
        closeBoth();
        return true;
    }
    closeBoth();
    return false;
}

void cNetwork::ConnectToServer() {
    {
        ScopedLock lock(m_SocketLock);
        delete m_pServerConnection;
        m_pServerConnection = nullptr;
    }
    // Set only by the join by name, whose broadcast listeners survive until Reset.
    bool byName = m_pBroadcastListener != nullptr;
    std::string address;
    uint32_t port = 0;
    uint32_t scope = 0;
    if (byName) {
        if (!SearchForHost(address, port, scope)) return;
    } else {
        if (m_bServerIPTooLong) {
            ReportWarning("Failed to connect to server IP");
            return;
        }
        address = m_szServerIP;
        port = m_iServerPort;
    }
    auto* connection = new QELSocket();
    // Scope stays 0 when joining by address.
    connection->SetScopeId(scope);
    {
        ScopedLock lock(m_SocketLock);
        // The stop check and the store share the lock Stop takes, so either Stop sees this
        // connection and closes it or the thread sees the stop and never connects.
        if (IsStopRequested()) {
            delete connection;
            return;
        }
        m_pServerConnection = connection;
    }
    if (!connection->Connect(address.c_str(), static_cast<int>(port), kConnectTimeoutMs)) {
        // A failure caused by a Stop is not reported.
        if (!IsStopRequested())
            ReportWarning(byName ? "Failed to connect to specified network - check your firewall permissions"
                                 : "Failed to connect to server IP");
        ScopedLock lock(m_SocketLock);
        delete m_pServerConnection;
        m_pServerConnection = nullptr;
        return;
    }
    connection->SetSendsNeverWait(kSendBacklogCap);
    // The name is all the client sends before the host's reply; the host reads it with
    // Wire::ParseClientName.
    connection->SendString(m_sMyClientName.GetText());
    connection->Flush();
    // Start time for the kHandshakeTimeout checked in ReceiveHandshake.
    m_fConnectedAt = NetworkNow();
}

bool cNetwork::ReceiveHandshake() {
    QELSocket* connection = m_pServerConnection;
    // The reply is buffered against kHandshakeInputCap, its own cap, not kInputCap.
    m_ServerInput.Fill(*connection, kHandshakeInputCap);
    Wire::HandshakeReply reply;
    size_t used = 0;
    Wire::Parse result = Wire::ParseHandshakeReply(m_ServerInput.Data(), m_ServerInput.Size(), reply, used);
    if (result == Wire::Parse::Malformed) {
        connection->Close();
        return false;
    }
    if (result == Wire::Parse::Incomplete) {
        // A reply that fills its cap or outlasts kHandshakeTimeout unfinished aborts the
        // connection.
        if (m_ServerInput.Size() >= kHandshakeInputCap || NetworkNow() - m_fConnectedAt > kHandshakeTimeout)
            connection->Abort();
        return false;
    }
    m_ServerInput.Consume(used);
    // Set even on refusal, so the thread stops parsing handshake replies; with status 0 no own id
    // is assigned.
    m_bHandshakeDone = true;
    if (reply.status == 0) {
        ReportWarning("Failed to connect to specified network, client name is not unique");
        return true;
    }
    // The whole snapshot goes in under the clients lock: the script sees all of it or none.
    ScopedLock lock(m_ClientsLock);
    AssignOwnId(reply.id);
    m_Clients[0]->MarkAllNew();
    for (const Wire::SnapshotRecord& record : reply.records) {
        // Records with id 0 or an id already present are skipped.
        if (record.id == 0 || m_ClientIds.Find(record.id) != 0) continue;
        auto* client = new NetworkClient();
        client->m_iID = record.id;
        client->m_sName.Assign(record.name.c_str());
        for (const Wire::Entry& entry : record.variables) client->ApplyDefinition(Wire::ToDefinition(entry));
        AddClient(client, nullptr);
    }
    return true;
}

void cNetwork::ClientReceive() {
    QELSocket* connection = m_pServerConnection;
    if (connection->GetDisconnected()) {
        MarkOthersDisconnected();
        return;
    }
    if (!m_bHandshakeDone && !ReceiveHandshake()) return;
    // Bytes that followed the reply in the same read are parsed now as ordinary messages.
    m_ServerInput.Fill(*connection, kInputCap);
    TakeMessages(*this, *connection, m_ServerInput, Wire::ParseFromHost,
                 [&](Wire::Message& message) { HandleFromHost(message); });
    if (connection->GetDisconnected() && !IsStopRequested())
        ReportWarning("Server disconnected whilst trying to check shared variables");
    RemoveDeletedClients();
}

void cNetwork::HandleFromHost(Wire::Message& message) {
    QELSocket* connection = m_pServerConnection;
    switch (message.code) {
    case Wire::kPingTable: {
        // The answer is queued at once and flushed at the end of ClientSend.
        connection->SendUInt(Wire::kPingAnswer);
        ScopedLock lock(m_ClientsLock);
        for (const auto& [id, ping] : message.pings)
            if (NetworkClient* client = FindClient(id)) client->m_fPing = ping;
        break;
    }
    case Wire::kJoined: {
        // A join for id 0 or for an id already known is ignored.
        if (message.id == 0 || m_ClientIds.Find(message.id) != 0) break;
        auto* client = new NetworkClient();
        client->m_iID = message.id;
        client->m_sName.Assign(message.name.c_str());
        AddClient(client, nullptr);
        break;
    }
    case Wire::kPeerDefine:
    case Wire::kPeerUpdate: {
        uint32_t value = m_ClientIds.Find(message.id);
        const char* problem = nullptr;
        // Find returns the index plus one and 0 for an unknown id; a value of 3 means
        // m_Clients[2].
        if (value == 0) {
            problem = "Received variable update for non existant client";
        } else if (value - 1 >= m_Clients.size()) {
            problem = "Received variable update for missing client";
        } else if (message.id == m_iMyClientID) {
            problem = "Received variable update for own variables";
        }
        if (problem) {
            ReportWarning(problem);
            break;
        }
        NetworkClient* owner = m_Clients[value - 1];
        for (const Wire::Entry& entry : message.entries) {
            if (message.code == Wire::kPeerDefine) {
                owner->ApplyDefinition(Wire::ToDefinition(entry));
            } else if (owner->GetVariableType(entry.index) != NetworkVariable::kInt) {
                owner->UpdateFloat(entry.index, Wire::BitsToFloat(entry.bits));
            } else {
                owner->UpdateInt(entry.index, Wire::BitsToInt(entry.bits));
            }
        }
        break;
    }
    case Wire::kLeft: {
        uint32_t value = m_ClientIds.Find(message.id);
        // Only other clients are marked; the own id is reported instead.
        if (message.id == m_iMyClientID) {
            ReportWarning("Received disconnect message for self");
        } else if (value == 0) {
            ReportWarning("Received disconnect message for non-existant client");
        } else if (value - 1 >= m_Clients.size()) {
            ReportWarning("Received disconnect message for missing client");
        } else {
            ScopedLock lock(m_ClientsLock);
            m_Clients[value - 1]->m_bDisconnected = true;
            m_Clients[value - 1]->m_bDelete = false;
        }
        break;
    }
    case Wire::kPeerUser:
        if (message.size == 0) break;
        if (message.size > Wire::kMaxUserPayload) {
            connection->Close();
            break;
        }
        // The sender is the id the host relayed, the receiver this client.
        QueueReceived(NewUserMessage(message.id, m_iMyClientID, message.payload));
        break;
    case Wire::kAlive:
        m_bKeepAliveAnswered = true;
        break;
    default: // above 6 means nothing to a client
        break;
    }
}

void cNetwork::ClientSend() {
    QELSocket* connection = m_pServerConnection;
    if (connection->GetDisconnected()) return;
    double now = NetworkNow();
    // Keep-alives mirror the host's pings: a new one only after an answer and kPingPeriod, and no
    // answer within kAnswerTimeout aborts the connection.
    if (m_bKeepAliveAnswered && now - m_fLastKeepAlive > kPingPeriod) {
        connection->SendUInt(Wire::kKeepAlive);
        m_fLastKeepAlive = now;
        m_bKeepAliveAnswered = false;
    } else if (!m_bKeepAliveAnswered && now - m_fLastKeepAlive > kAnswerTimeout) {
        connection->Abort();
        return;
    }

    std::vector<NetworkVariableEntry> definitions;
    std::vector<NetworkVariableEntry> updates;
    m_Clients[0]->TakePendingVariables(definitions, updates);
    if (!definitions.empty()) {
        Wire::Writer define;
        define.U32(Wire::kDefine).U32(static_cast<uint32_t>(definitions.size()));
        for (const NetworkVariableEntry& entry : definitions) define.Definition(entry);
        define.SendTo(*connection);
    }
    // Updates are skipped when sending the definitions has dropped the connection.
    if (connection->GetDisconnected()) return;
    if (!updates.empty()) {
        Wire::Writer update;
        update.U32(Wire::kUpdate).U32(static_cast<uint32_t>(updates.size()));
        for (const NetworkVariableEntry& entry : updates) update.Update(entry);
        update.SendTo(*connection);
    }

    for (NetworkMessage* message = TakeOutQueue(); message;) {
        NetworkMessage* next = message->m_pNext;
        // A message the script left without a sender goes out as from this client.
        if (message->m_iFromClientID == 0) message->m_iFromClientID = m_iMyClientID;
        Wire::Writer user;
        user.U32(Wire::kUser)
            .U32(message->m_iFromClientID)
            .U32(message->m_iToClientID)
            .U32(message->GetSize());
        user.Bytes(message->GetBuffer(), message->GetSize());
        user.SendTo(*connection);
        delete message;
        message = next;
    }
    // One flush per cycle pushes everything queued, as far as the kernel takes it.
    connection->Flush();
}

} // namespace QEL
