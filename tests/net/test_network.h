#pragma once
// A network record whose own thread only waits to be stopped: the test's thread takes the network
// thread's place, adding records, marking disconnects, filling the in-queue and draining the
// out-queue through the record's own locks.

#include "net/network.h"
#include "net/network_message.h"

#include <memory>
#include <thread>
#include <vector>

namespace NetTest {

class TestNetwork : public QEL::cNetwork {
public:
    // A host's own record has id 1; a joining client's own record has id 0 until it is assigned.
    explicit TestNetwork(bool host, const char* ownName = "me") {
        m_bHost = host;
        auto* own = new QEL::NetworkClient();
        own->m_sName.Assign(ownName);
        AddClient(own, nullptr);
        if (host) AssignOwnId(m_iNextClientID++);
    }
    ~TestNetwork() override {
        Stop();
        Join();
    }

    unsigned Run() override {
        while (!IsStopRequested()) SleepUnlessStopped(1000);
        return 0;
    }

    // A peer's record with the next id (host) or the given one, with an optional connection.
    uint32_t AddPeer(const char* name, uint32_t id = 0, QEL::QELSocket* connection = nullptr) {
        auto* client = new QEL::NetworkClient();
        client->m_sName.Assign(name);
        {
            QEL::ScopedLock lock(m_ClientsLock);
            client->m_iID = id ? id : m_iNextClientID++;
        }
        AddClient(client, connection);
        return client->m_iID;
    }

    void MarkDisconnected(uint32_t id) {
        QEL::ScopedLock lock(m_ClientsLock);
        if (QEL::NetworkClient* client = FindClient(id)) client->m_bDisconnected = true;
    }
    bool Kicked(uint32_t id) {
        QEL::ScopedLock lock(m_ClientsLock);
        QEL::NetworkClient* client = FindClient(id);
        return client && client->m_bKick;
    }
    // Runs the body with the record of the id under the clients lock (null when absent).
    template <class Body>
    void WithClient(uint32_t id, Body body) {
        QEL::ScopedLock lock(m_ClientsLock);
        body(FindClient(id));
    }
    uint32_t RecordCount() {
        QEL::ScopedLock lock(m_ClientsLock);
        return static_cast<uint32_t>(m_Clients.size());
    }
    // True when another thread could take the clients lock now.
    bool ClientsLockFree() {
        bool free = false;
        std::thread([&] {
            if (m_ClientsLock.TryEnter()) {
                free = true;
                m_ClientsLock.Leave();
            }
        }).join();
        return free;
    }

    void PushReceived(QEL::NetworkMessage* message) { QueueReceived(message); }
    std::vector<std::unique_ptr<QEL::NetworkMessage>> TakeSent() {
        QEL::ScopedLock lock(m_MessageLock);
        std::vector<std::unique_ptr<QEL::NetworkMessage>> sent;
        while (m_pSendHead) {
            QEL::NetworkMessage* next = m_pSendHead->m_pNext;
            sent.emplace_back(m_pSendHead);
            m_pSendHead = next;
        }
        m_pSendTail = nullptr;
        return sent;
    }

    void SetServerConnection(QEL::QELSocket* socket) {
        QEL::ScopedLock lock(m_SocketLock);
        m_pServerConnection = socket;
    }

    // Defaults of a new record, for the checks.
    uint32_t Latency() const { return m_iLatency; }
    uint32_t NextId() const { return m_iNextClientID; }
    bool KeepAliveAnswered() const { return m_bKeepAliveAnswered; }
    const char* ServerAddress() const { return m_szServerIP; }
};

} // namespace NetTest
