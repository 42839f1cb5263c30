#pragma once
// The script's sockets by ID: made by CONNECTSOCKET and by GETSOCKETLISTENERCONNECTION, owned by
// the table until DELETESOCKET or the engine's delete-all.

#include "foundation/id_table.h"
#include "net/qel_socket.h"

namespace QEL {

IdTable<QELSocket>& SocketTable();
// Deletes every socket and empties the table (master reset and exit): IDs restart at 100001.
void DeleteAllSockets();

} // namespace QEL
