#pragma once
// The player's announcements and listeners while it waits for the IDE: per address family one
// Broadcaster that sends the TCP port to connect to every 1000 ms (IPv4: port 5690 to
// 255.255.255.255 port 5689; IPv6: port 5692 to the group FF02::51:454C port 5691) and one
// cNetworkListener on that TCP port. A family runs only while the device has an address of it.
// Main thread only: the four threads are set up, started, stopped, joined and polled from here.

#include "net/broadcaster.h"
#include "net/network_listener.h"

#include <cstdint>

namespace QEL {

class QELSocket;

class IdeDiscovery {
public:
    static constexpr uint32_t kBroadcastPortIPv4 = 5689;
    static constexpr uint32_t kListenPortIPv4 = 5690;
    static constexpr uint32_t kBroadcastPortIPv6 = 5691;
    static constexpr uint32_t kListenPortIPv6 = 5692;
    static constexpr uint32_t kIntervalMs = 1000;

    IdeDiscovery() = default;
    IdeDiscovery(const IdeDiscovery&) = delete;
    IdeDiscovery& operator=(const IdeDiscovery&) = delete;

    // Starts the broadcaster and the listener of each family that has an address and whose
    // thread does not run. Threads asked to stop earlier are waited for first, so that none is
    // taken for running while it ends.
    void StartMissing(bool haveIPv4, bool haveIPv6);
    bool AnyAnnouncing() const { return broadcaster4_.IsRunning() || broadcaster6_.IsRunning(); }
    bool AnyListening() const { return listener4_.IsRunning() || listener6_.IsRunning(); }
    bool IsAnnouncing(bool ipv6) const { return (ipv6 ? broadcaster6_ : broadcaster4_).IsRunning(); }
    bool IsListening(bool ipv6) const { return (ipv6 ? listener6_ : listener4_).IsRunning(); }

    // The newest waiting connection of the IPv4 listener, else of the IPv6 one; null when none.
    // The caller owns it.
    QELSocket* TakeConnection();
    // Deletes every connection still waiting in either listener.
    void DropPendingConnections();
    // How many connections wait in the two listeners together.
    int GetPendingCount() const { return listener4_.GetPendingCount() + listener6_.GetPendingCount(); }

    // Asks all four threads to stop without waiting for them.
    void RequestStop();
    // Asks them to stop and waits for each (listeners IPv4, IPv6, then broadcasters IPv4, IPv6).
    void StopAndJoin();
    // The same for the player's quit, announcing ended first: broadcasters IPv4, IPv6, then
    // listeners IPv4, IPv6.
    void StopAndJoinBroadcastersFirst();

private:
    Broadcaster broadcaster4_;
    Broadcaster broadcaster6_;
    cNetworkListener listener4_;
    cNetworkListener listener6_;
};

} // namespace QEL
