#pragma once
// The engine's buffered TCP stream socket over IPv4 and IPv6: the transport of the IDE link, the
// app-file transfer, script networks and script sockets.
//
// Values travel little-endian as they lie in memory; a string is a uint32 byte count then its
// UTF-8 bytes; there is no framing. Sends gather in a 1400-byte buffer that leaves on Flush or when
// it would overflow; a socket whose sends never wait keeps what the kernel does not take in a
// backlog instead of blocking. Receives block in the OS until data comes. A connect retries every 100 ms
// until its deadline, guarded by a time-out thread that cancels an attempt still waiting when the time-out
// runs out.
//
// Threads: sends, receives and the buffer belong to the owner's thread. The flags and the handle
// are shared with the socket's own thread (asynchronous connect) and the time-out thread. The
// handle is closed exactly once and never while another thread is inside a call on it, so a close
// from any thread (Close, a time-out) cannot make a blocked call act on a reused descriptor.

#include "foundation/qel_thread.h"
#include "net/address_text.h"
#include "platform/socket.h"
#include "platform/socket_wakeup.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace QEL {

class QELSocket;
class Utf8String;

// Cancels the connect of its socket when the time-out passes first.
class QELSocketTimeout : public QELThread {
public:
    QELSocketTimeout() = default;
    ~QELSocketTimeout() override;

    unsigned Run() override;
    // Only while the thread is not running.
    void SetData(QELSocket* socket, uint32_t timeoutMs) {
        m_pSocket = socket;
        m_iTimeout = timeoutMs;
    }

private:
    QELSocket* m_pSocket = nullptr;
    uint32_t m_iTimeout = 0;
};

class QELSocket : public QELThread {
public:
    static constexpr uint32_t kSendBufferSize = 1400;
    // The most a received string may claim; a larger count breaks the link.
    static constexpr uint32_t kMaxStringLength = 100000000;

    QELSocket();
    // Takes over an accepted connection: connected, with the peer's address and port.
    explicit QELSocket(SocketHandle accepted);
    ~QELSocket() override;

    // The asynchronous connect on the socket's own thread.
    unsigned Run() override;

    // The interface an IPv6 link-local address is reached through (its text carries no scope);
    // used by the next connect. Only while no connect runs.
    void SetScopeId(uint32_t scopeId) { m_iScopeId = scopeId; }
    bool Connect(const char* address, int port, uint32_t timeoutMs);
    bool ConnectASync(const char* address, int port, uint32_t timeoutMs);
    // Ends the link: shuts both directions down and closes. Any thread; wakes a blocked call.
    void Close();
    // Ends the link without the shutdown.
    void Abort();

    bool IsConnected() const { return m_bConnected.load(std::memory_order_acquire); }
    bool IsConnecting() const { return m_bConnecting.load(std::memory_order_acquire); }
    bool GetDisconnected() const { return m_bDisconnected.load(std::memory_order_acquire); }
    const char* GetRemoteIP() const { return m_szIP; }
    uint32_t GetRemotePort() const { return m_iPort; }

    bool SendChar(char value);
    bool SendUInt(uint32_t value);
    bool SendInt(int value);
    bool SendFloat(float value);
    bool SendString(const char* text);
    bool SendData(const void* data, int length);
    bool Flush();

    // From now on sends never wait: what the kernel does not take at once waits, in order, in a
    // backlog of the socket's own and is offered again by every later send and flush. A backlog
    // above `limit` bytes means the peer has stopped reading: the link is aborted and the socket
    // marked disconnected. The owner's thread, before its first send.
    void SetSendsNeverWait(size_t limit);
    // The next count bytes sent (after those still in the send buffer) are not held against the
    // limit while the kernel has not taken them: a large reply the peer reads before anything
    // else. Once they are gone the limit is the plain one again.
    void ExemptNextBytes(size_t count);
    // Bytes written that the kernel has not taken yet (sends that never wait).
    size_t GetUnsentBytes() const { return m_Backlog.size() - m_iBacklogStart; }

    int GetBytesAvailable();
    // Without blocking: when the stream reads as ready but nothing waits to be read, the peer has
    // closed or the link failed, and the socket is marked disconnected. An orderly close shows in
    // no other query that leaves the waiting bytes alone. Returns the disconnected flag.
    bool CheckPeerClosed();
    unsigned char RecvChar();
    uint32_t RecvUInt();
    int RecvInt();
    float RecvFloat();
    // Fills out (emptied first); the bytes received, -1 when unconnected or the first read of the
    // body failed. Callers test GetDisconnected.
    int RecvString(Utf8String& out);
    // One read of at most size bytes.
    int RecvData(void* buffer, int size);

    // Link of the TCP listener's list of accepted connections; null outside it.
    QELSocket* m_pNextPending = nullptr;

private:
    friend class QELSocketTimeout;

    enum class Attempt { Connected, Failed, Cancelled };

    // The two tests every send and receive begins with: false when disconnected (silently) or
    // not connected (reporting the message).
    bool CanUse(const char* misuseMessage) const;
    void RunConnect();
    bool BeginConnect(const char* address, int port, uint32_t timeoutMs);
    void PrepareTimeout(uint32_t timeoutMs);
    void StopTimeout();
    Attempt AttemptConnect(const SocketAddress& address);
    void MarkConnected();
    bool StillConnecting() const { return m_bConnecting.load(std::memory_order_acquire); }
    bool SendAll(const uint8_t* data, uint32_t length);
    // SendAll of a socket whose sends never wait; length 0 offers the backlog alone.
    bool SendWithoutWaiting(const uint8_t* data, uint32_t length);
    bool RecvExactly(void* value, int size);
    void EndLink(bool shutdownFirst);

    // The handle in use for one call: null handle when there is none.
    SocketHandle AcquireHandle();
    void ReleaseHandle();
    // Makes a fresh handle current for a connect attempt.
    SocketHandle OpenHandle(AddressFamily family);
    // Takes the current handle away and closes it now, or when its last call returns.
    void DropHandle(bool shutdownFirst);

    std::mutex m_HandleLock;
    SocketHandle m_Handle = kNoSocket;
    int m_iHandleUsers = 0;
    std::vector<SocketHandle> m_ClosePending;

    char m_szIP[kAddressTextSize] = {};
    uint32_t m_iPort = 0;
    uint32_t m_iScopeId = 0;
    std::atomic<bool> m_bConnected{false};
    std::atomic<bool> m_bConnecting{false};
    std::atomic<bool> m_bDisconnected{false};
    uint32_t m_iTimeout = 3000;
    std::atomic<bool> m_bASync{false};
    uint8_t m_SendBuffer[kSendBufferSize];
    uint32_t m_iSendLength = 0;
    // Sends that never wait (limit above 0): the bytes from m_iBacklogStart on are still unsent.
    size_t m_iBacklogLimit = 0;
    std::vector<uint8_t> m_Backlog;
    size_t m_iBacklogStart = 0;
    // Stream offsets: the end of the bytes handed to the backlog so far, and the end of the bytes
    // exempt from the limit.
    uint64_t m_iBytesQueued = 0;
    uint64_t m_iExemptEnd = 0;

    // Signalled by Close and the destructor: cancels a connect waiting in the OS or between tries.
    SocketWakeup m_Cancel;
    QELSocketTimeout m_Timeout;
};

} // namespace QEL
