// The script commands that host, join, configure and close script networks, and those that read and
// write their clients and shared variables. Network IDs are always chosen here, never by the script.
#include "commands/command_handlers.h"
#include "commands/command_text.h"
#include "foundation/app_errors.h"
#include "foundation/id_table.h"
#include "net/network.h"

#include <cstdint>

namespace QEL {
namespace {

// Hosting ports must lie in 1025..65535. Each port is checked only when it is above 0, and at
// least one of the two must be.
constexpr int kLowestHostPort = 1025;
constexpr int kHighestPort = 65535;

// The network, or null after reporting "Failed to <action>, Network ID %d does not exist".
cNetwork* NetworkFor(int id, const char* action) {
    // All commands on an existing network report through this, except CLOSENETWORK and
    // GETNETWORKEXISTS. The action text fills the message: "kick network client" with id 3 gives
    // "Failed to kick network client, Network ID 3 does not exist".
    cNetwork* network = NetworkTable().Find(static_cast<uint32_t>(id));
    if (!network) ReportErrorF("Failed to %s, Network ID %d does not exist", action, id);
    return network;
}

int StoreNetwork(cNetwork* network) {
    // The id comes from the table's free-id search, bounded by IdTableBase::kHighestAutomaticId,
    // and never from the script.
    uint32_t id = NetworkTable().FindFreeId(IdTableBase::kHighestAutomaticId);
    NetworkTable().Insert(network, id);
    return static_cast<int>(id);
}

// A zero copy result yields an empty string. Either way the script gets text allocated by
// NewCommandText.
char* TextResult(int copied, const Utf8String& text) {
    return NewCommandText(copied != 0 ? text.GetText() : "");
}

} // namespace

// ---- hosting, joining, closing ------------------------------------------------------------------

int HOSTNETWORK_L_S_S_L_L(const char* networkName, const char* clientName, int port, int portv6) {
    // Null names return 0 without a report. An empty client name is reported.
    if (!networkName || !clientName) return 0;
    if (!*clientName) {
        ReportError("Failed to host network, client name must be non-zero");
        return 0;
    }
    if (port <= 0 && portv6 <= 0) {
        ReportError("Failed to host network, either port or portv6 must be greater than 0");
        return 0;
    }
    if (port > 0 && (port < kLowestHostPort || port > kHighestPort)) {
        ReportError("Failed to host network, port must be between 1025 and 65535");
        return 0;
    }
    if (portv6 > 0 && (portv6 < kLowestHostPort || portv6 > kHighestPort)) {
        ReportError("Failed to host network, portv6 must be between 1025 and 65535");
        return 0;
    }
    // The table owns the network from here until CLOSENETWORK erases and deletes it. The network
    // is stored before HostNetwork runs, and the id is returned whatever that call does.
    auto* network = new cNetwork();
    int id = StoreNetwork(network);
    network->HostNetwork(networkName, clientName, port, portv6);
    return id;
}

int HOSTNETWORK_L_S_S_L(const char* networkName, const char* clientName, int port) {
    // Passes portv6 as 0, so only the port is checked and passed on.
    return HOSTNETWORK_L_S_S_L_L(networkName, clientName, port, 0);
}

int JOINNETWORK_L_S_S(const char* networkName, const char* clientName) {
    if (!networkName || !clientName) return 0;
    if (!*clientName) {
        ReportError("Failed to join network, client name must be non-zero");
        return 0;
    }
    // Same ownership and order as hosting: stored first, then joined, and the id is returned.
    auto* network = new cNetwork();
    int id = StoreNetwork(network);
    network->JoinNetwork(networkName, clientName);
    return id;
}

int JOINNETWORK_L_S_L_S(const char* address, int port, const char* clientName) {
    if (!address || !clientName) return 0;
    if (!*clientName) {
        ReportError("Failed to join network, client name must be non-zero");
        return 0;
    }
    // Joining accepts any port from 1, unlike hosting's floor of 1025.
    if (port < 1 || port > kHighestPort) {
        ReportError("Failed to join network, port must be between 1 and 65535");
        return 0;
    }
    auto* network = new cNetwork();
    int id = StoreNetwork(network);
    network->JoinNetwork(address, static_cast<uint32_t>(port), clientName);
    return id;
}

void CLOSENETWORK_0_L(int networkId) {
    // Erase takes the network out of the table before it is deleted, so a missing id is reported
    // without touching anything.
    cNetwork* network = NetworkTable().Erase(static_cast<uint32_t>(networkId));
    if (!network) {
        ReportErrorF("Failed to close network, Network ID %d does not exist", networkId);
        return;
    }
    delete network;
}

int ISNETWORKACTIVE_L_L(int networkId) {
    cNetwork* network = NetworkFor(networkId, "check network is active");
    // Returns 0 both for a stopped network and for a missing id, but only the missing id is
    // reported.
    return network && network->IsRunning() ? 1 : 0;
}

void SETNETWORKLATENCY_0_L_L(int networkId, int latency) {
    if (cNetwork* network = NetworkFor(networkId, "set network latency"))
        network->SetLatency(static_cast<uint32_t>(latency));
}

void SETNETWORKALLOWCLIENTS_0_L(int networkId) {
    if (cNetwork* network = NetworkFor(networkId, "restart accepting network clients"))
        network->AllowClients();
}

void SETNETWORKNOMORECLIENTS_0_L(int networkId) {
    if (cNetwork* network = NetworkFor(networkId, "stop accepting network clients")) network->NoMoreClients();
}

// ---- clients and variables ----------------------------------------------------------------------

void DELETENETWORKCLIENT_0_L_L(int networkId, int clientId) {
    if (cNetwork* network = NetworkFor(networkId, "delete network client"))
        network->DeleteClient(static_cast<uint32_t>(clientId));
}

int GETNETWORKCLIENTDISCONNECTED_L_L_L(int networkId, int clientId) {
    cNetwork* network = NetworkFor(networkId, "check disconnected network client");
    return network ? network->GetClientDisconnected(static_cast<uint32_t>(clientId)) : 0;
}

float GETNETWORKCLIENTFLOAT_F_L_L_S(int networkId, int clientId, const char* name) {
    cNetwork* network = NetworkFor(networkId, "get network client float");
    return network ? network->GetClientFloat(static_cast<uint32_t>(clientId), name) : 0.0f;
}

int GETNETWORKCLIENTINTEGER_L_L_L_S(int networkId, int clientId, const char* name) {
    cNetwork* network = NetworkFor(networkId, "get network client integer");
    return network ? network->GetClientInt(static_cast<uint32_t>(clientId), name) : 0;
}

char* GETNETWORKCLIENTIP_S_L_L(int networkId, int clientId) {
    cNetwork* network = NetworkFor(networkId, "get network client IP");
    if (!network) return NewCommandText("");
    Utf8String text;
    // GetClientIP fills text, and its result decides whether that text or an empty string is
    // returned.
    return TextResult(network->GetClientIP(static_cast<uint32_t>(clientId), text), text);
}

char* GETNETWORKCLIENTNAME_S_L_L(int networkId, int clientId) {
    cNetwork* network = NetworkFor(networkId, "get network client name");
    if (!network) return NewCommandText("");
    Utf8String text;
    return TextResult(network->GetClientName(static_cast<uint32_t>(clientId), text), text);
}

float GETNETWORKCLIENTPING_F_L_L(int networkId, int clientId) {
    cNetwork* network = NetworkFor(networkId, "get network client ping");
    return network ? network->GetClientPing(static_cast<uint32_t>(clientId)) : 0.0f;
}

int GETNETWORKCLIENTUSERDATA_L_L_L_L(int networkId, int clientId, int index) {
    cNetwork* network = NetworkFor(networkId, "get network client user data");
    return network
               ? network->GetClientUserValue(static_cast<uint32_t>(clientId), static_cast<uint32_t>(index))
               : 0;
}

int GETNETWORKEXISTS_L_L(int networkId) {
    // Unlike the other queries, a missing id returns 0 without any report.
    return NetworkTable().Find(static_cast<uint32_t>(networkId)) ? 1 : 0;
}

int GETNETWORKFIRSTCLIENT_L_L(int networkId) {
    cNetwork* network = NetworkFor(networkId, "get first network client");
    // Neither this nor GETNETWORKNEXTCLIENT takes a client argument, so the walk's position is
    // kept inside the network.
    return network ? static_cast<int>(network->GetFirstClient()) : 0;
}

int GETNETWORKMYCLIENTID_L_L(int networkId) {
    cNetwork* network = NetworkFor(networkId, "network local client ID");
    return network ? static_cast<int>(network->GetOwnId()) : 0;
}

int GETNETWORKNEXTCLIENT_L_L(int networkId) {
    cNetwork* network = NetworkFor(networkId, "get next network client");
    return network ? static_cast<int>(network->GetNextClient()) : 0;
}

int GETNETWORKNUMCLIENTS_L_L(int networkId) {
    cNetwork* network = NetworkFor(networkId, "get number of network clients");
    return network ? static_cast<int>(network->GetNumClients()) : 0;
}

int GETNETWORKSERVERID_L_L(int networkId) {
    cNetwork* network = NetworkFor(networkId, "get network server ID");
    // For any existing network this returns the constant cNetwork::kServerId without asking the
    // network.
    return network ? static_cast<int>(cNetwork::kServerId) : 0;
}

char* GETNETWORKSERVERIP_S_L(int networkId) {
    cNetwork* network = NetworkFor(networkId, "get network server IP");
    if (!network) return NewCommandText("");
    Utf8String text;
    return TextResult(network->GetServerIP(text), text);
}

void KICKNETWORKCLIENT_0_L_L(int networkId, int clientId) {
    if (cNetwork* network = NetworkFor(networkId, "kick network client"))
        network->KickClient(static_cast<uint32_t>(clientId));
}

void SETNETWORKCLIENTUSERDATA_0_L_L_L_L(int networkId, int clientId, int index, int value) {
    // The index and client id are cast to uint32_t, so negative values arrive as large numbers.
    if (cNetwork* network = NetworkFor(networkId, "set network client user data"))
        network->SetClientUserValue(static_cast<uint32_t>(clientId), static_cast<uint32_t>(index), value);
}

void SETNETWORKLOCALFLOAT_0_L_S_F_L(int networkId, const char* name, float value, int mode) {
    // The mode is cast to uint32_t and passed on unchanged.
    if (cNetwork* network = NetworkFor(networkId, "set network local float"))
        network->SetLocalFloat(name, value, static_cast<uint32_t>(mode));
}

void SETNETWORKLOCALFLOAT_0_L_S_F(int networkId, const char* name, float value) {
    // The short form uses mode 0.
    SETNETWORKLOCALFLOAT_0_L_S_F_L(networkId, name, value, 0);
}

void SETNETWORKLOCALINTEGER_0_L_S_L_L(int networkId, const char* name, int value, int mode) {
    if (cNetwork* network = NetworkFor(networkId, "set network local integer"))
        network->SetLocalInt(name, value, static_cast<uint32_t>(mode));
}

void SETNETWORKLOCALINTEGER_0_L_S_L(int networkId, const char* name, int value) {
    // The short form uses mode 0, like the float form.
    SETNETWORKLOCALINTEGER_0_L_S_L_L(networkId, name, value, 0);
}

} // namespace QEL
