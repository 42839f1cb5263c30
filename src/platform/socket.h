#pragma once
// TCP and UDP sockets over IPv4 and IPv6. Every descriptor is close-on-exec; sends never raise
// SIGPIPE; calls interrupted by a signal are repeated.

#include "platform/socket_address.h"

namespace QEL {

class SocketWakeup;

using SocketHandle = int;
inline constexpr SocketHandle kNoSocket = -1;

enum class SocketType : uint8_t { Stream, Datagram };

SocketHandle SocketOpen(AddressFamily family, SocketType type);
void SocketClose(SocketHandle socket);
// Shuts both directions; wakes a thread blocked in recv, accept or connect on the socket.
void SocketShutdown(SocketHandle socket);

enum class ConnectResult : uint8_t { Connected, Failed, Cancelled };
// Connects and waits for the outcome; a signal on the wake-up (when given) cancels the wait.
// A connected socket is left in blocking mode.
ConnectResult SocketConnect(SocketHandle socket, const SocketAddress& address, const SocketWakeup* cancel);

bool SocketSetNoDelay(SocketHandle socket);
bool SocketSetReuseAddress(SocketHandle socket);
bool SocketSetIPv6Only(SocketHandle socket);
bool SocketSetBroadcast(SocketHandle socket);
bool SocketSetNonBlocking(SocketHandle socket, bool nonBlocking);
bool SocketJoinIPv6Group(SocketHandle socket, const uint8_t group[16], uint32_t interfaceIndex);

bool SocketBind(SocketHandle socket, const SocketAddress& address);
bool SocketListen(SocketHandle socket, int backlog);
// Takes one pending connection; kNoSocket on failure. On a non-blocking listener with nothing
// waiting it also gives kNoSocket and sets wouldBlock. The new socket blocks.
SocketHandle SocketAccept(SocketHandle socket, bool* wouldBlock = nullptr);

// Bytes sent, or -1 on an error.
int SocketSend(SocketHandle socket, const void* data, int size);
// As SocketSend without waiting, whatever the socket's mode: the bytes the kernel takes at once,
// 0 when it takes none (its buffer is full), -1 on an error.
int SocketSendNoWait(SocketHandle socket, const void* data, int size);
// Bytes received, 0 when the peer closed, -1 on an error.
int SocketRecv(SocketHandle socket, void* buffer, int size);
// Bytes waiting to be read (for a datagram socket: the size of the first datagram); -1 on failure.
int SocketBytesAvailable(SocketHandle socket);

int SocketSendTo(SocketHandle socket, const void* data, int size, const SocketAddress& to);
// One datagram; -1 on an error and for a datagram longer than the buffer, which is dropped whole.
int SocketRecvFrom(SocketHandle socket, void* buffer, int size, SocketAddress* from);

enum class DatagramResult : uint8_t { Received, WouldBlock, TooLong, Failed };
// One datagram without waiting, its byte count in received. A datagram longer than the buffer is
// dropped whole (TooLong); WouldBlock when none is queued.
DatagramResult SocketTryRecvFrom(SocketHandle socket, void* buffer, int size, SocketAddress* from,
                                 int* received);

bool SocketPeerAddress(SocketHandle socket, SocketAddress& out);
bool SocketLocalAddress(SocketHandle socket, SocketAddress& out);

enum class WaitResult : uint8_t { Ready, Woken, TimedOut, Failed };
// Waits until the socket can be read (a datagram, a connection or stream data, also an empty
// datagram or a close), the wake-up is signalled or the time-out passes (-1: no limit).
WaitResult SocketWaitReadable(SocketHandle socket, const SocketWakeup* wakeup, int timeoutMs);

// The last socket error code of this thread.
int SocketLastError();

} // namespace QEL
