// The script commands of TCP listeners: accepted connections become script sockets.
#include "commands/command_handlers.h"
#include "foundation/app_errors.h"
#include "foundation/id_table.h"
#include "net/network_listener.h"
#include "net/socket_table.h"

#include <cstdint>

namespace QEL {

// Built on first use and never torn down except through DeleteAllSocketListeners.
IdTable<cNetworkListener>& SocketListenerTable() {
    static IdTable<cNetworkListener> table(64);
    return table;
}

void DeleteAllSocketListeners() {
    SocketListenerTable().DestroyWithItems();
}

int CREATESOCKETLISTENER_L_L_S_L(int id, const char* address, int port) {
    if (id == 0) {
        ReportError("Failed to create socket listener, ID must be greater than 0");
        return 0;
    }
    cNetworkListener* listener = new cNetworkListener();
    // The table never took the listener when listening fails, so it is deleted here before 0 is
    // returned.
    if (!listener->AcceptConnections(address, static_cast<uint32_t>(port))) {
        delete listener;
        return 0;
    }
    SocketListenerTable().Insert(listener, static_cast<uint32_t>(id));
    return 1;
}

int CREATESOCKETLISTENER_L_S_L(const char* address, int port) {
    uint32_t id = SocketListenerTable().FindFreeId(IdTableBase::kHighestAutomaticId);
    if (CREATESOCKETLISTENER_L_L_S_L(static_cast<int>(id), address, port) == 0) return 0;
    return static_cast<int>(id);
}

// Returns 0 when no connection is waiting. Otherwise the accepted socket moves into the script
// socket table under a fresh automatic ID, and the script then drives it with the ordinary socket
// commands.
int GETSOCKETLISTENERCONNECTION_L_L(int id) {
    cNetworkListener* listener = SocketListenerTable().Find(static_cast<uint32_t>(id));
    if (!listener) {
        ReportErrorF("Failed to get socket listener connection, listener ID %d does not exist", id);
        return 0;
    }
    QELSocket* socket = listener->GetNewConnection();
    if (!socket) return 0;
    uint32_t socketId = SocketTable().FindFreeId(IdTableBase::kHighestAutomaticId);
    SocketTable().Insert(socket, socketId);
    return static_cast<int>(socketId);
}

void DELETESOCKETLISTENER_0_L(int id) {
    // Sockets already taken from this listener stay in the socket table and outlive it.
    delete SocketListenerTable().Erase(static_cast<uint32_t>(id));
}

} // namespace QEL
