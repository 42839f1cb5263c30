#pragma once
// A worker thread that listens on one TCP address and port and keeps each accepted connection as a
// connected QELSocket in a pending list until its user takes it, newest first. Used by the player
// (to accept the IDE), by hosted script networks and by the socket-listener commands.

#include "foundation/id_table.h"
#include "foundation/qel_thread.h"
#include "platform/socket.h"
#include "platform/socket_wakeup.h"

#include <cstdint>
#include <mutex>

namespace QEL {

class QELSocket;

class cNetworkListener : public QELThread {
public:
    cNetworkListener();
    // Stops, waits for the thread and deletes the connections still pending.
    ~cNetworkListener() override;

    // The accept loop.
    unsigned Run() override;

    // Binds, listens (backlog 5) and starts the thread: "anyip4" or no text for every IPv4
    // address, "anyip6" for every IPv6 one (IPv6 only), else a numeric address. 1 on success.
    // A stopped listener must be joined before it listens again.
    int AcceptConnections(const char* address, uint32_t port);
    // The newest pending connection, handed over to the caller; null when none waits.
    QELSocket* GetNewConnection();
    // How many accepted connections wait to be handed out.
    int GetPendingCount() const;
    // Stops accepting and closes the listening socket; does not wait. Pending connections stay.
    void Stop() override;

    // The port of the last successful bind, all 32 bits as given.
    uint32_t GetPort() const { return m_iPort; }

private:
    void AcceptLoop();

    // Guards the listening socket against being closed while the thread takes a connection.
    std::mutex m_SocketLock;
    SocketHandle m_Socket = kNoSocket;
    uint32_t m_iPort = 0;
    mutable CriticalSection m_Lock;
    QELSocket* m_pPending = nullptr;
    // Wakes the thread out of its wait for a connection.
    SocketWakeup m_Wakeup;
};

// The script's socket listeners by ID.
IdTable<cNetworkListener>& SocketListenerTable();
// Deletes every listener and empties the table (master reset and exit).
void DeleteAllSocketListeners();

} // namespace QEL
