/*
 * Wraps one platform TCP handle for scripts: a blocking connect with retries or one run on the
 * socket's own thread, buffered typed sends, and blocking typed receives. The handle is shared
 * under m_HandleLock with a user count: each system call is bracketed by AcquireHandle and
 * ReleaseHandle, and a Close or Abort from another thread shuts the handle down to wake a blocked
 * call, leaving the close to the last releaser. A connect retries every 0.1 s until its deadline,
 * while a QELSocketTimeout thread reports a warning and closes the socket if it is still
 * connecting when the time-out expires. Sends gather in m_SendBuffer and leave through SendAll,
 * or, after SetSendsNeverWait, through a backlog whose growth past a limit aborts the link.
 */
#include "net/qel_socket.h"

#include "foundation/app_errors.h"
#include "foundation/utf8_string.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace QEL {
namespace {

using Clock = std::chrono::steady_clock;

// Retries end 0.1 s before the time-out thread would cancel them.
Clock::time_point DeadlineFor(uint32_t timeoutMs) {
    // A 5000 ms time-out gives a deadline 4.9 s away; below 100 ms the deadline has already
    // passed, so a single attempt is made.
    return Clock::now() + std::chrono::milliseconds(static_cast<int64_t>(timeoutMs)) -
           std::chrono::milliseconds(100);
}

// Pieces of a string body are gathered before they become text, so that a multi-byte character
// split between two reads stays whole; the buffer grows only as bytes arrive.
constexpr uint32_t kStringPiece = 65536;

} // namespace

// ---- time-out thread --------------------------------------------------------------------------

QELSocketTimeout::~QELSocketTimeout() {
    Stop();
    // Joined here because the worker uses the socket pointer and must be finished before the
    // object goes.
    Join();
}

unsigned QELSocketTimeout::Run() {
    QELSocket* socket = m_pSocket;
    // Returns at once if the connect already ended before this thread began.
    if (!socket || !socket->StillConnecting()) return 0;
    if (m_iTimeout != 0) SleepUnlessStopped(m_iTimeout);
    if (IsStopRequested()) return 0;
    try {
        ReportWarning("Socket Timeout Exceeded");
    } catch (...) {
        // A worker never lets an exception escape; the cancel below matters more than the report.
    }
    if (socket->StillConnecting()) {
        // An asynchronous connect's own thread is asked to stop so its retry loop ends; Close then
        // signals m_Cancel and drops the handle, waking a SocketConnect in progress.
        if (socket->m_bASync.load(std::memory_order_acquire)) socket->Stop();
        socket->Close();
    }
    return 0;
}

// ---- construction -----------------------------------------------------------------------------

QELSocket::QELSocket() = default;

QELSocket::QELSocket(SocketHandle accepted) {
    m_Handle = accepted;
    // An accepted handle is connected at once; the peer's port and address text are filled in only
    // if they can be read.
    if (accepted == kNoSocket) return;
    m_bConnected.store(true, std::memory_order_release);
    SocketAddress peer;
    if (SocketPeerAddress(accepted, peer)) {
        m_iPort = peer.port;
        AddressToText(peer, m_szIP, sizeof(m_szIP));
    }
}

QELSocket::~QELSocket() {
    // A connect still retrying is cancelled rather than waited out: its time-out may be days.
    Stop();
    // The stop request and cancel signal come first so RunConnect leaves its wait and loop, then
    // the join, then the close, then the time-out thread.
    m_Cancel.Signal();
    Join();
    Close();
    m_Timeout.Stop();
    m_Timeout.Join();
}

// ---- the handle -------------------------------------------------------------------------------

SocketHandle QELSocket::AcquireHandle() {
    std::lock_guard<std::mutex> lock(m_HandleLock);
    // No user is counted when there is no handle, so a caller calls ReleaseHandle only after it
    // got a real handle.
    if (m_Handle == kNoSocket) return kNoSocket;
    ++m_iHandleUsers;
    return m_Handle;
}

void QELSocket::ReleaseHandle() {
    std::vector<SocketHandle> closing;
    {
        std::lock_guard<std::mutex> lock(m_HandleLock);
        // The last user takes every deferred handle, and they are closed outside the lock.
        if (--m_iHandleUsers == 0) closing.swap(m_ClosePending);
    }
    for (SocketHandle handle : closing) SocketClose(handle);
}

void QELSocket::DropHandle(bool shutdownFirst) {
    SocketHandle handle;
    {
        std::lock_guard<std::mutex> lock(m_HandleLock);
        handle = m_Handle;
        m_Handle = kNoSocket;
        if (handle == kNoSocket) return;
        // A call in progress on another thread must wake up: only a shutdown does that here.
        if (shutdownFirst || m_iHandleUsers > 0) SocketShutdown(handle);
        // While other calls are in progress the handle is parked and closed by the last
        // ReleaseHandle, so no call in progress uses a handle that was already closed.
        if (m_iHandleUsers > 0) {
            m_ClosePending.push_back(handle);
            return;
        }
    }
    SocketClose(handle);
}

void QELSocket::EndLink(bool shutdownFirst) {
    {
        std::lock_guard<std::mutex> lock(m_HandleLock);
        // The flags change under the lock, so the connect paths, which check them together with
        // m_Handle under the same lock, see either the old state or the new one as a whole.
        m_bConnecting.store(false, std::memory_order_release);
        m_bConnected.store(false, std::memory_order_release);
        m_bDisconnected.store(true, std::memory_order_release);
    }
    m_Cancel.Signal();
    DropHandle(shutdownFirst);
}

void QELSocket::Close() {
    // Close shuts the handle down first; Abort does so only when another thread is in a call.
    EndLink(true);
}

void QELSocket::Abort() {
    EndLink(false);
}

// ---- connecting -------------------------------------------------------------------------------

bool QELSocket::BeginConnect(const char* address, int port, uint32_t timeoutMs) {
    bool handleOpen;
    {
        std::lock_guard<std::mutex> lock(m_HandleLock);
        handleOpen = m_Handle != kNoSocket;
    }
    // Refuses both a live connection and a handle left by an unfinished connect.
    if (IsConnected() || handleOpen) {
        Utf8String message("Failed to connect socket to ");
        message.Append(address ? address : "");
        message.Append(", socket is already connected to ");
        message.Append(m_szIP);
        message.Append(", you must close a socket before connecting it again.");
        ReportError(message.GetText());
        return false;
    }
    // m_szIP must hold the text and its terminator.
    if (!address || std::strlen(address) >= kAddressTextSize) {
        ReportError("Invalid IP address used to connect socket.");
        return false;
    }

    // An earlier connect may still be winding down on the socket's own thread.
    if (IsRunning()) {
        // Stopping and signalling wakes an earlier connect thread out of its 100 ms wait so the
        // join is short.
        Stop();
        m_Cancel.Signal();
        Join();
    }
    StopTimeout();
    // Reset only after every earlier waiter is gone, so the new attempt does not see an old
    // signal.
    m_Cancel.Reset();

    m_iTimeout = timeoutMs;
    m_bConnecting.store(true, std::memory_order_release);
    std::memcpy(m_szIP, address, std::strlen(address) + 1);
    m_iPort = static_cast<uint32_t>(port);
    return true;
}

void QELSocket::PrepareTimeout(uint32_t timeoutMs) {
    m_Timeout.SetData(this, timeoutMs);
    m_Timeout.Start();
}

void QELSocket::StopTimeout() {
    m_Timeout.Stop();
    m_Timeout.Join();
}

QELSocket::Attempt QELSocket::AttemptConnect(const SocketAddress& address) {
    SocketHandle handle = SocketOpen(address.family, SocketType::Stream);
    if (handle == kNoSocket) return Attempt::Failed;
    {
        std::lock_guard<std::mutex> lock(m_HandleLock);
        // A Close since the connect began means this handle is never published.
        if (!StillConnecting()) {
            SocketClose(handle);
            return Attempt::Cancelled;
        }
        m_Handle = handle;
        // Counted as a user while SocketConnect runs, so a concurrent Close shuts it down and
        // defers the close rather than closing it under the call.
        ++m_iHandleUsers;
    }
    ConnectResult result = SocketConnect(handle, address, &m_Cancel);
    ReleaseHandle();

    if (result == ConnectResult::Connected && StillConnecting()) {
        std::lock_guard<std::mutex> lock(m_HandleLock);
        // Connected only if this handle is still the socket's, i.e. no Close dropped it meanwhile.
        if (m_Handle == handle) return Attempt::Connected;
    }
    // This attempt's handle goes, unless a Close took it already.
    bool ours;
    {
        std::lock_guard<std::mutex> lock(m_HandleLock);
        ours = m_Handle == handle;
    }
    if (ours) DropHandle(false);
    // Failed allows another try; Cancelled means someone else ended the link.
    return StillConnecting() ? Attempt::Failed : Attempt::Cancelled;
}

void QELSocket::MarkConnected() {
    SocketHandle handle = AcquireHandle();
    if (handle != kNoSocket) {
        // Nagle's delay is turned off once the link is up.
        SocketSetNoDelay(handle);
        ReleaseHandle();
    }
}

bool QELSocket::Connect(const char* address, int port, uint32_t timeoutMs) {
    if (!BeginConnect(address, port, timeoutMs)) return false;
    // Tells the time-out thread not to stop the socket's own thread, since this connect runs on
    // the caller's thread.
    m_bASync.store(false, std::memory_order_release);
    SocketAddress target = ConnectAddressFromText(m_szIP, m_iPort);
    target.scopeId = m_iScopeId;
    Clock::time_point deadline = DeadlineFor(timeoutMs);
    PrepareTimeout(timeoutMs);

    Attempt last;
    for (;;) {
        last = AttemptConnect(target);
        if (last == Attempt::Connected) break;
        // Cancelled by the time-out or a Close: its time-out thread is left to run out.
        if (!StillConnecting()) return false;
        // Paces retries at 0.1 s and returns early when a Close signals m_Cancel.
        m_Cancel.Wait(100);
        // Checked after the wait, so at least one attempt is made even when the deadline has
        // already passed.
        if (Clock::now() >= deadline) break;
    }
    StopTimeout();

    if (last != Attempt::Connected) {
        Utf8String message("Failed to connect to ");
        message.Append(m_szIP);
        ReportWarning(message.GetText());
        Close();
        return false;
    }
    {
        // The time-out may have closed the link between the connect and its stop.
        std::lock_guard<std::mutex> lock(m_HandleLock);
        if (!StillConnecting() || m_Handle == kNoSocket) return false;
        m_bConnected.store(true, std::memory_order_release);
        m_bConnecting.store(false, std::memory_order_release);
        m_bDisconnected.store(false, std::memory_order_release);
    }
    // No-delay is set only after the flags say connected.
    MarkConnected();
    return true;
}

bool QELSocket::ConnectASync(const char* address, int port, uint32_t timeoutMs) {
    if (!BeginConnect(address, port, timeoutMs)) return false;
    m_bASync.store(true, std::memory_order_release);
    PrepareTimeout(timeoutMs);
    // True means the attempt has started on the socket's own thread, not that it connected.
    Start();
    return true;
}

unsigned QELSocket::Run() {
    // A worker never lets an exception escape: a failure to report still ends the connect.
    try {
        RunConnect();
    } catch (...) {
        // Stops the time-out thread and closes, so the socket is not left in the connecting state.
        StopTimeout();
        Close();
    }
    return 0;
}

void QELSocket::RunConnect() {
    SocketAddress target = ConnectAddressFromText(m_szIP, m_iPort);
    target.scopeId = m_iScopeId;
    Clock::time_point deadline = DeadlineFor(m_iTimeout);

    Attempt last = Attempt::Cancelled;
    // Also ends on a stop request from the destructor, BeginConnect or the time-out thread.
    while (!IsStopRequested()) {
        last = AttemptConnect(target);
        if (last == Attempt::Connected) break;
        m_Cancel.Wait(100);
        if (Clock::now() >= deadline || !StillConnecting() || IsStopRequested()) break;
    }
    StopTimeout();

    // A connection that arrives together with a stop request counts as cancelled and is closed
    // below.
    if (last == Attempt::Connected && !IsStopRequested()) {
        std::lock_guard<std::mutex> lock(m_HandleLock);
        if (StillConnecting() && m_Handle != kNoSocket) {
            m_bConnected.store(true, std::memory_order_release);
            m_bConnecting.store(false, std::memory_order_release);
            m_bDisconnected.store(false, std::memory_order_release);
        } else {
            last = Attempt::Cancelled;
        }
    } else if (last == Attempt::Connected) {
        last = Attempt::Cancelled;
    }
    if (last == Attempt::Connected) {
        MarkConnected();
        return;
    }
    // Reached for failure and cancellation alike: the warning is reported and the link is closed.
    Utf8String message("Failed to connect to ");
    message.Append(m_szIP);
    ReportWarning(message.GetText());
    Close();
}

// ---- sending ----------------------------------------------------------------------------------

bool QELSocket::CanUse(const char* misuseMessage) const {
    // A disconnected socket fails quietly; one that was never connected also reports misuse.
    if (GetDisconnected()) return false;
    if (!IsConnected()) {
        ReportError(misuseMessage);
        return false;
    }
    return true;
}

bool QELSocket::SendAll(const uint8_t* data, uint32_t length) {
    // Once a limit is set, every SendAll goes through the non-waiting path.
    if (m_iBacklogLimit > 0) return SendWithoutWaiting(data, length);
    SocketHandle handle = AcquireHandle();
    if (handle == kNoSocket) {
        m_bDisconnected.store(true, std::memory_order_release);
        return false;
    }
    uint32_t sent = 0;
    bool ok = true;
    // Loops over partial sends; an error or a zero return marks the link disconnected, and bytes
    // already sent stay sent.
    while (sent < length) {
        int result = SocketSend(handle, data + sent, static_cast<int>(length - sent));
        if (result <= 0) {
            m_bDisconnected.store(true, std::memory_order_release);
            ok = false;
            break;
        }
        sent += static_cast<uint32_t>(result);
    }
    ReleaseHandle();
    return ok;
}

void QELSocket::SetSendsNeverWait(size_t limit) {
    m_iBacklogLimit = limit;
}

void QELSocket::ExemptNextBytes(size_t count) {
    // Marks where the exempt bytes end in the running total; buffered bytes count because they
    // join that total first. With 1000 queued, 200 buffered and a count of 5000, the end is 6200.
    m_iExemptEnd = m_iBytesQueued + m_iSendLength + count;
}

bool QELSocket::SendWithoutWaiting(const uint8_t* data, uint32_t length) {
    SocketHandle handle = AcquireHandle();
    bool ok = handle != kNoSocket;
    // The backlog goes first, then the new bytes straight from the caller while the kernel takes them.
    auto offer = [&](const uint8_t* bytes, size_t size) -> size_t {
        size_t sent = 0;
        while (ok && sent < size) {
            int result = SocketSendNoWait(handle, bytes + sent,
                                          static_cast<int>(std::min<size_t>(size - sent, 1 << 30)));
            if (result < 0) ok = false;
            // Negative is a failure; zero means the kernel is full, so offering stops.
            if (result <= 0) break;
            sent += static_cast<size_t>(result);
        }
        return sent;
    };
    // The backlog goes first to keep the byte order.
    m_iBacklogStart += offer(m_Backlog.data() + m_iBacklogStart, GetUnsentBytes());
    // New bytes go straight to the kernel only if the backlog emptied; otherwise all of them queue
    // behind it.
    size_t taken = GetUnsentBytes() == 0 ? offer(data, length) : 0;
    if (handle != kNoSocket) ReleaseHandle();
    if (ok) {
        if (m_iBacklogStart == m_Backlog.size()) {
            m_Backlog.clear();
            m_iBacklogStart = 0;
        } else if (m_iBacklogStart > 65536 && m_iBacklogStart * 2 > m_Backlog.size()) {
            m_Backlog.erase(m_Backlog.begin(),
                            m_Backlog.begin() + static_cast<std::ptrdiff_t>(m_iBacklogStart));
            m_iBacklogStart = 0;
        }
        m_Backlog.insert(m_Backlog.end(), data + taken, data + length);
        // Counts every byte handed in, whether the kernel took it or not.
        m_iBytesQueued += length;
        // A peer that lets this much pile up has stopped reading. Exempt bytes the kernel has not
        // taken yet count on top of the limit, so it shrinks back as they leave.
        uint64_t kernelTook = m_iBytesQueued - GetUnsentBytes();
        size_t limit = m_iBacklogLimit;
        if (m_iExemptEnd > kernelTook) limit += static_cast<size_t>(m_iExemptEnd - kernelTook);
        if (GetUnsentBytes() > limit) {
            Abort();
            ok = false;
        }
    }
    if (!ok) {
        m_bDisconnected.store(true, std::memory_order_release);
        // Swapping with an empty vector also frees its memory.
        std::vector<uint8_t>().swap(m_Backlog);
        m_iBacklogStart = 0;
    }
    return ok;
}

namespace {

template <class T>
bool SendFixed(QELSocket& socket, uint8_t* buffer, uint32_t& length, const T& value) {
    // Flushes when the value would not fit; if the flush fails, the value is not buffered. The
    // value is copied in host byte order.
    if (length + sizeof(T) > QELSocket::kSendBufferSize && !socket.Flush()) return false;
    std::memcpy(buffer + length, &value, sizeof(T));
    length += sizeof(T);
    return true;
}

} // namespace

bool QELSocket::SendChar(char value) {
    if (!CanUse("Tried to send char on an unconnected socket")) return false;
    return SendFixed(*this, m_SendBuffer, m_iSendLength, value);
}

bool QELSocket::SendUInt(uint32_t value) {
    if (!CanUse("Tried to send uint on an unconnected socket")) return false;
    return SendFixed(*this, m_SendBuffer, m_iSendLength, value);
}

bool QELSocket::SendInt(int value) {
    if (!CanUse("Tried to send int on an unconnected socket")) return false;
    return SendFixed(*this, m_SendBuffer, m_iSendLength, value);
}

bool QELSocket::SendFloat(float value) {
    if (!CanUse("Tried to send float on an unconnected socket")) return false;
    return SendFixed(*this, m_SendBuffer, m_iSendLength, value);
}

bool QELSocket::SendString(const char* text) {
    if (!text) return false;
    if (!CanUse("Tried to send string on an unconnected socket")) return false;
    size_t length = std::strlen(text);
    // Keeps the length within an int for SendData.
    if (length > 0x7FFFFFFF) return false;
    uint32_t n = static_cast<uint32_t>(length);
    if (!SendUInt(n)) return false;
    // An empty string sends only its count.
    if (n == 0) return true;
    return SendData(text, static_cast<int>(n));
}

bool QELSocket::SendData(const void* data, int length) {
    if (length < 1 || !data) return false;
    if (!CanUse("Tried to send data on an unconnected socket")) return false;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    uint32_t n = static_cast<uint32_t>(length);
    // When the data fits it is only buffered and nothing is sent.
    if (m_iSendLength + n <= kSendBufferSize) {
        std::memcpy(m_SendBuffer + m_iSendLength, bytes, n);
        m_iSendLength += n;
        return true;
    }
    // Otherwise the buffer is topped up and flushed, whole buffer-sized chunks go straight from
    // the caller's memory, and the rest starts a new buffer.
    uint32_t fill = kSendBufferSize - m_iSendLength;
    std::memcpy(m_SendBuffer + m_iSendLength, bytes, fill);
    m_iSendLength = kSendBufferSize;
    Flush();
    if (GetDisconnected()) return false;
    bytes += fill;
    n -= fill;
    // Whole chunks go straight from the caller's memory.
    while (n >= kSendBufferSize) {
        if (!SendAll(bytes, kSendBufferSize)) return false;
        bytes += kSendBufferSize;
        n -= kSendBufferSize;
    }
    std::memcpy(m_SendBuffer, bytes, n);
    m_iSendLength = n;
    return true;
}

bool QELSocket::Flush() {
    if (!CanUse("Tried to flush data on an unconnected socket")) return false;
    // An empty buffer with a backlog still calls SendAll with length 0, which gives the backlog a
    // chance to drain.
    if (m_iSendLength == 0 && GetUnsentBytes() == 0) return true;
    if (!SendAll(m_SendBuffer, m_iSendLength)) return false;
    m_iSendLength = 0;
    return true;
}

// ---- receiving --------------------------------------------------------------------------------

int QELSocket::GetBytesAvailable() {
    if (!CanUse("Tried to get available bytes on an unconnected socket")) return 0;
    SocketHandle handle = AcquireHandle();
    // No handle counts as a failed query, so both cases report and mark the link disconnected.
    int count = handle == kNoSocket ? -1 : SocketBytesAvailable(handle);
    if (handle != kNoSocket) ReleaseHandle();
    if (count < 0) {
        ReportWarning("Failed to get receivable bytes on socket");
        m_bDisconnected.store(true, std::memory_order_release);
        return 0;
    }
    return count;
}

bool QELSocket::CheckPeerClosed() {
    if (GetDisconnected()) return true;
    if (!IsConnected()) return false;
    SocketHandle handle = AcquireHandle();
    if (handle == kNoSocket) {
        m_bDisconnected.store(true, std::memory_order_release);
        return true;
    }
    // Readiness first: bytes that arrive after it are counted, never taken for the end.
    bool ended =
        SocketWaitReadable(handle, nullptr, 0) == WaitResult::Ready && SocketBytesAvailable(handle) <= 0;
    ReleaseHandle();
    if (ended) m_bDisconnected.store(true, std::memory_order_release);
    return ended;
}

bool QELSocket::RecvExactly(void* value, int size) {
    SocketHandle handle = AcquireHandle();
    if (handle == kNoSocket) {
        m_bDisconnected.store(true, std::memory_order_release);
        return false;
    }
    uint8_t* bytes = static_cast<uint8_t*>(value);
    int received = 0;
    bool ok = true;
    while (received < size) {
        int result = SocketRecv(handle, bytes + received, size - received);
        if (result <= 0) {
            m_bDisconnected.store(true, std::memory_order_release);
            ok = false;
            break;
        }
        received += result;
    }
    ReleaseHandle();
    return ok;
}

unsigned char QELSocket::RecvChar() {
    if (!CanUse("Tried to receive char on an unconnected socket")) return 0;
    unsigned char value = 0;
    // A failed read also returns 0, so the value alone cannot tell a real 0 from a broken link.
    return RecvExactly(&value, 1) ? value : 0;
}

uint32_t QELSocket::RecvUInt() {
    if (!CanUse("Tried to receive uint on an unconnected socket")) return 0;
    uint32_t value = 0;
    // The four bytes are taken in host byte order.
    return RecvExactly(&value, 4) ? value : 0;
}

int QELSocket::RecvInt() {
    if (!CanUse("Tried to receive int on an unconnected socket")) return 0;
    int value = 0;
    return RecvExactly(&value, 4) ? value : 0;
}

float QELSocket::RecvFloat() {
    if (!CanUse("Tried to receive float on an unconnected socket")) return 0.0f;
    float value = 0.0f;
    return RecvExactly(&value, 4) ? value : 0.0f;
}

int QELSocket::RecvString(Utf8String& out) {
    out.Clear();
    if (GetDisconnected()) return 0;
    if (!IsConnected()) {
        ReportError("Tried to receive string on an unconnected socket");
        return -1;
    }
    uint32_t length = RecvUInt();
    // RecvUInt also returns 0 on failure, so both read as an empty string.
    if (length == 0) return 0;
    if (length > kMaxStringLength) {
        // Never allocated: the count alone breaks the link.
        m_bDisconnected.store(true, std::memory_order_release);
        return 0;
    }
    SocketHandle handle = AcquireHandle();
    if (handle == kNoSocket) {
        m_bDisconnected.store(true, std::memory_order_release);
        return 0;
    }
    std::vector<char> body;
    uint32_t received = 0;
    bool firstFailed = false;
    while (received < length) {
        // Pieces of at most 64 KiB: a 200000-byte string arrives as 65536, 65536, 65536 and 3392,
        // and memory grows only as bytes come.
        uint32_t want = std::min(length - received, kStringPiece);
        body.resize(received + want);
        int result = SocketRecv(handle, body.data() + received, static_cast<int>(want));
        if (result <= 0) {
            m_bDisconnected.store(true, std::memory_order_release);
            // -1 only for an error before any body byte; a string cut short returns the count
            // received, and out holds that part.
            firstFailed = result < 0 && received == 0;
            break;
        }
        received += static_cast<uint32_t>(result);
    }
    ReleaseHandle();
    if (received > 0) out.AppendN(body.data(), received);
    return firstFailed ? -1 : static_cast<int>(received);
}

int QELSocket::RecvData(void* buffer, int size) {
    if (!CanUse("Tried to receive data on an unconnected socket")) return 0;
    if (!buffer || size < 1) {
        ReportError("Invalid network buffer passed to RecvData()");
        return 0;
    }
    SocketHandle handle = AcquireHandle();
    // One receive, which may return fewer bytes than size.
    int result = handle == kNoSocket ? -1 : SocketRecv(handle, buffer, size);
    if (handle != kNoSocket) ReleaseHandle();
    // A peer's close (0) is reported as a failure too.
    if (result <= 0) {
        ReportWarning("Failed to get socket data");
        m_bDisconnected.store(true, std::memory_order_release);
        return 0;
    }
    return result;
}

} // namespace QEL
