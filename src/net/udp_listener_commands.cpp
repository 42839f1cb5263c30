// The script commands of UDP and broadcast listeners: received datagrams become network messages.
#include "commands/command_handlers.h"
#include "foundation/app_errors.h"
#include "foundation/id_table.h"
#include "net/network_message.h"
#include "net/udp_listener.h"

#include <cstdint>
#include <memory>

namespace QEL {
namespace {

// Both ends are inclusive: 1 and 65535 pass, 0 and 65536 fail.
bool PortInRange(int port) {
    return port >= 1 && port <= 65535;
}

// A new message filled by the receive, in the message table under a new ID; 0 when it gave none.
template <class Receive>
int StoreReceived(Receive receive) {
    auto message = std::make_unique<NetworkMessage>();
    // On a failed receive the unique_ptr frees the unused message, and no ID is looked up.
    if (!receive(*message)) return 0;
    uint32_t id = NetworkMessageTable().FindFreeId(IdTableBase::kHighestAutomaticId);
    NetworkMessageTable().Insert(message.release(), id);
    return static_cast<int>(id);
}

int CreateBroadcastListener(const char* address, int port, bool withAddress) {
    if (!PortInRange(port)) {
        ReportError("Failed to create broadcast listener, port must be between 1 and 65535");
        return 0;
    }
    // The ID is found before binding. If the bind fails, the listener is destroyed here, and its
    // destructor closes the socket.
    uint32_t id = BroadcastListenerTable().FindFreeId(IdTableBase::kHighestAutomaticId);
    auto listener = std::make_unique<BroadcastListener>();
    // Without an address, Bind(port) binds "anyip4".
    bool bound = withAddress ? listener->Bind(address, static_cast<uint32_t>(port))
                             : listener->Bind(static_cast<uint32_t>(port));
    if (!bound) {
        ReportError("Failed to create broadcast listener");
        return 0;
    }
    BroadcastListenerTable().Insert(listener.release(), id);
    return static_cast<int>(id);
}

} // namespace

IdTable<BroadcastListener>& BroadcastListenerTable() {
    // Each table is built on the first call.
    static IdTable<BroadcastListener> table(16);
    return table;
}

IdTable<UDPListener>& UDPListenerTable() {
    static IdTable<UDPListener> table(32);
    return table;
}

void DeleteAllBroadcastListeners() {
    BroadcastListenerTable().DestroyWithItems();
}

void DeleteAllUDPListeners() {
    UDPListenerTable().DestroyWithItems();
}

int CREATEBROADCASTLISTENER_L_L(int port) {
    return CreateBroadcastListener(nullptr, port, false);
}

int CREATEBROADCASTLISTENER_L_S_L(const char* address, int port) {
    return CreateBroadcastListener(address, port, true);
}

int GETBROADCASTMESSAGE_L_L(int id) {
    BroadcastListener* listener = BroadcastListenerTable().Find(static_cast<uint32_t>(id));
    if (!listener) {
        ReportErrorF("Failed to get broadcast message, Listener ID %d does not exist", id);
        return 0;
    }
    // Testing first means no message is made when nothing waits. An empty datagram also yields 0,
    // because the broadcast receive returns false for it.
    if (!listener->HasPacket()) return 0;
    return StoreReceived([&](NetworkMessage& message) {
        return listener->ReceivePacket(&message, &message.m_iFromPort, &message.m_sFromIP);
    });
}

void DELETEBROADCASTLISTENER_0_L(int id) {
    // Destroying the listener closes its socket after a shutdown.
    delete BroadcastListenerTable().Erase(static_cast<uint32_t>(id));
}

int CREATEUDPLISTENER_L_L_S_L(int id, const char* address, int port) {
    if (!PortInRange(port)) {
        ReportError("Failed to create UDP listener, port must be between 1 and 65535");
        return 0;
    }
    // A script-chosen ID that is already taken is refused rather than replaced. On success the ID
    // given is the one returned.
    if (UDPListenerTable().Find(static_cast<uint32_t>(id))) {
        ReportErrorF("Failed to create UDP listener, a listener with ID %d already exists", id);
        return 0;
    }
    auto listener = std::make_unique<UDPListener>(address, static_cast<uint32_t>(port));
    if (!listener->IsBound()) {
        ReportError("Failed to create UDP listener");
        return 0;
    }
    UDPListenerTable().Insert(listener.release(), static_cast<uint32_t>(id));
    return id;
}

int CREATEUDPLISTENER_L_S_L(const char* address, int port) {
    if (!PortInRange(port)) {
        ReportError("Failed to create UDP listener, port must be between 1 and 65535");
        return 0;
    }
    // An automatic ID is found here, then the explicit-ID form does the checks and the binding.
    uint32_t id = UDPListenerTable().FindFreeId(IdTableBase::kHighestAutomaticId);
    return CREATEUDPLISTENER_L_L_S_L(static_cast<int>(id), address, port);
}

int GETUDPNETWORKMESSAGE_L_L(int id) {
    UDPListener* listener = UDPListenerTable().Find(static_cast<uint32_t>(id));
    if (!listener) {
        ReportErrorF("Failed to get UDP message, Listener ID %d does not exist", id);
        return 0;
    }
    // Unlike the broadcast form, an empty datagram gives a stored message of size 0.
    if (!listener->HasPacket()) return 0;
    return StoreReceived([&](NetworkMessage& message) {
        return listener->ReceivePacket(&message.m_sFromIP, &message.m_iFromPort, &message);
    });
}

void SENDUDPNETWORKMESSAGE_0_L_L_S_L(int listenerId, int messageId, const char* address, int port) {
    UDPListener* listener = UDPListenerTable().Find(static_cast<uint32_t>(listenerId));
    if (!listener) {
        ReportErrorF("Failed to send UDP message, listener %d does not exist", listenerId);
        return;
    }
    NetworkMessage* message = NetworkMessageTable().Find(static_cast<uint32_t>(messageId));
    if (!message) {
        ReportErrorF("Failed to send UDP message, message %d does not exist", messageId);
        return;
    }
    // Sent or not, the message is consumed.
    listener->SendPacket(address, static_cast<uint32_t>(port), message);
    // The message is deleted whether or not SendPacket succeeded, so its ID is gone after this
    // call.
    delete NetworkMessageTable().Erase(static_cast<uint32_t>(messageId));
}

void DELETEUDPLISTENER_0_L(int id) {
    delete UDPListenerTable().Erase(static_cast<uint32_t>(id));
}

} // namespace QEL
