/*
 * Runs the four discovery threads from the main thread. StartMissing starts, for each family with
 * an address, the listener and then the broadcaster whose thread is not running. TakeConnection
 * and DropPendingConnections drain the listeners' accepted connections. The stop functions differ
 * only in whether they wait and in the order of the joins.
 */
#include "player/ide_discovery.h"

#include "net/network_packet.h"
#include "net/qel_socket.h"

namespace QEL {
namespace {

// Only a thread already asked to stop is joined, so a running one is never waited on here.
void JoinIfStopping(QELThread& thread) {
    if (thread.IsStopRequested()) thread.Join();
}

void StartBroadcaster(Broadcaster& broadcaster, int ipv6, uint32_t port, uint32_t listenPort) {
    NetworkPacket payload;
    // The payload is only the family's TCP listening port, 5690 for IPv4, telling the IDE where to
    // connect.
    payload.AddUInt(listenPort);
    broadcaster.SetData(ipv6, static_cast<int>(port), &payload, IdeDiscovery::kIntervalMs, 0);
    broadcaster.Start();
}

void StopThenJoin(QELThread& thread) {
    thread.Stop();
    thread.Join();
}

} // namespace

void IdeDiscovery::StartMissing(bool haveIPv4, bool haveIPv6) {
    // A thread stopped when the IDE connected still reads as running until it has ended.
    JoinIfStopping(broadcaster4_);
    JoinIfStopping(broadcaster6_);
    JoinIfStopping(listener4_);
    JoinIfStopping(listener6_);

    // Listening first: an IDE that hears the announcement connects at once.
    if (!listener4_.IsRunning() && haveIPv4) listener4_.AcceptConnections("anyip4", kListenPortIPv4);
    if (!listener6_.IsRunning() && haveIPv6) listener6_.AcceptConnections("anyip6", kListenPortIPv6);
    if (!broadcaster4_.IsRunning() && haveIPv4) {
        StartBroadcaster(broadcaster4_, 0, kBroadcastPortIPv4, kListenPortIPv4);
    }
    if (!broadcaster6_.IsRunning() && haveIPv6) {
        StartBroadcaster(broadcaster6_, 1, kBroadcastPortIPv6, kListenPortIPv6);
    }
}

QELSocket* IdeDiscovery::TakeConnection() {
    QELSocket* connection = listener4_.GetNewConnection();
    // IPv4 wins: with both pending, the IPv6 connection stays queued for a later call.
    if (!connection) connection = listener6_.GetNewConnection();
    return connection;
}

void IdeDiscovery::DropPendingConnections() {
    for (cNetworkListener* listener : {&listener4_, &listener6_}) {
        while (QELSocket* pending = listener->GetNewConnection()) delete pending;
    }
}

void IdeDiscovery::RequestStop() {
    // Returns while the threads may still run; StartMissing's joins later wait for them.
    broadcaster4_.Stop();
    broadcaster6_.Stop();
    listener4_.Stop();
    listener6_.Stop();
}

void IdeDiscovery::StopAndJoin() {
    StopThenJoin(listener4_);
    StopThenJoin(listener6_);
    StopThenJoin(broadcaster4_);
    StopThenJoin(broadcaster6_);
}

void IdeDiscovery::StopAndJoinBroadcastersFirst() {
    StopThenJoin(broadcaster4_);
    StopThenJoin(broadcaster6_);
    StopThenJoin(listener4_);
    StopThenJoin(listener6_);
}

} // namespace QEL
