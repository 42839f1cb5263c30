/*
 * Accepts incoming stream connections on a worker thread and queues them for the network to
 * collect. AcceptConnections opens, binds and listens on a non-blocking socket, publishes it under
 * m_SocketLock and starts the thread. AcceptLoop waits for readability or a wakeup, accepts, and
 * pushes each new QELSocket onto a singly linked pending list under m_Lock. GetNewConnection pops
 * from that list's head, newest first, and hands ownership to the caller. Stop signals the wakeup
 * and closes the socket; the destructor then joins and deletes connections never collected.
 */
#include "net/network_listener.h"

#include "foundation/app_errors.h"
#include "net/address_text.h"
#include "net/qel_socket.h"

#include <new>

namespace QEL {

cNetworkListener::cNetworkListener() = default;

cNetworkListener::~cNetworkListener() {
    Stop();
    Join();
    while (m_pPending) {
        QELSocket* socket = m_pPending;
        m_pPending = socket->m_pNextPending;
        delete socket;
    }
}

// Returns 1 once the thread is started, or 0 on any failure. A listener holds only one listening
// socket.
int cNetworkListener::AcceptConnections(const char* address, uint32_t port) {
    {
        std::lock_guard<std::mutex> lock(m_SocketLock);
        if (m_Socket != kNoSocket) {
            ReportErrorF("Failed to listen on port %d, this socket is already listening on port %d",
                         static_cast<int>(port), static_cast<int>(m_iPort));
            return 0;
        }
    }
    SocketAddress bindAddress = BindAddressFromText(address, port);
    SocketHandle socket = SocketOpen(bindAddress.family, SocketType::Stream);
    if (socket == kNoSocket) {
        ReportWarning("Failed to create listening socket");
        return 0;
    }
    SocketSetReuseAddress(socket);
    if (bindAddress.family == AddressFamily::IPv6) SocketSetIPv6Only(socket);
    // An IPv4 text that does not parse stands for 255.255.255.255, which no listener may bind.
    bool unbindable = bindAddress.family == AddressFamily::IPv4 && bindAddress.bytes[0] == 255 &&
                      bindAddress.bytes[1] == 255 && bindAddress.bytes[2] == 255 &&
                      bindAddress.bytes[3] == 255;
    if (unbindable || !SocketBind(socket, bindAddress)) {
        ReportWarning("Failed to bind listening socket");
        SocketClose(socket);
        return 0;
    }
    m_iPort = port;
    if (!SocketListen(socket, 5)) {
        ReportWarningF("Failed to start socket listening: %d", SocketLastError());
        SocketClose(socket);
        return 0;
    }
    // Connections are taken only when the wait says one is there, and never block the thread.
    SocketSetNonBlocking(socket, true);
    // Clears any earlier signal so the first wait reports the socket rather than a leftover
    // wakeup.
    m_Wakeup.Reset();
    {
        std::lock_guard<std::mutex> lock(m_SocketLock);
        // The socket is published only after it is fully set up, so the loop never waits on a
        // half-configured socket.
        m_Socket = socket;
    }
    Start();
    return 1;
}

unsigned cNetworkListener::Run() {
    // A worker never lets an exception escape: the listener then simply stops accepting.
    try {
        AcceptLoop();
    } catch (...) {}
    return 0;
}

void cNetworkListener::AcceptLoop() {
    while (!IsStopRequested()) {
        SocketHandle socket;
        {
            std::lock_guard<std::mutex> lock(m_SocketLock);
            socket = m_Socket;
        }
        if (socket == kNoSocket) {
            // With no socket yet, the loop polls once a second.
            SleepUnlessStopped(1000);
            continue;
        }
        // The wait has no timeout; only readability or the wakeup signal ends it.
        WaitResult wait = SocketWaitReadable(socket, &m_Wakeup, -1);
        if (IsStopRequested()) break;
        if (wait == WaitResult::Woken) {
            m_Wakeup.Reset();
            continue;
        }

        SocketHandle accepted = kNoSocket;
        bool wouldBlock = false;
        {
            std::lock_guard<std::mutex> lock(m_SocketLock);
            // Stop may have closed or replaced the socket during the wait, so the accept is
            // skipped.
            if (m_Socket != socket) continue;
            accepted = SocketAccept(socket, &wouldBlock);
        }
        if (IsStopRequested()) {
            SocketClose(accepted);
            break;
        }
        if (accepted == kNoSocket) {
            // A connection that went away between the wait and the accept is no failure.
            if (wouldBlock) continue;
            ReportWarning("Failed to accept connection");
            SleepUnlessStopped(100);
            continue;
        }
        SocketSetNoDelay(accepted);
        QELSocket* connection = new (std::nothrow) QELSocket(accepted);
        if (!connection) {
            SocketClose(accepted);
            continue;
        }
        // Each connection is pushed at the head, so GetNewConnection returns the newest first.
        ScopedLock lock(m_Lock);
        connection->m_pNextPending = m_pPending;
        m_pPending = connection;
    }
}

QELSocket* cNetworkListener::GetNewConnection() {
    QELSocket* connection;
    {
        ScopedLock lock(m_Lock);
        connection = m_pPending;
        if (!connection) return nullptr;
        m_pPending = connection->m_pNextPending;
    }
    // Detaches the connection so the caller's object no longer links into the queue.
    connection->m_pNextPending = nullptr;
    return connection;
}

int cNetworkListener::GetPendingCount() const {
    ScopedLock lock(m_Lock);
    int count = 0;
    // Counts by walking the whole list under the lock.
    for (QELSocket* c = m_pPending; c; c = c->m_pNextPending) ++count;
    return count;
}

void cNetworkListener::Stop() {
    QELThread::Stop();
    // Signalling ends a blocked wait. Closing under m_SocketLock then makes the loop see kNoSocket
    // before any further accept.
    m_Wakeup.Signal();
    std::lock_guard<std::mutex> lock(m_SocketLock);
    if (m_Socket != kNoSocket) {
        SocketShutdown(m_Socket);
        SocketClose(m_Socket);
        m_Socket = kNoSocket;
    }
}

} // namespace QEL
