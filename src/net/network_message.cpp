/*
 * Copies messages without their client ids and keeps the process-wide message table, which is
 * created on first use and emptied with its messages.
 */
#include "net/network_message.h"

namespace QEL {

void NetworkMessage::CopyWithoutIds(const NetworkMessage& source) {
    Copy(source);
    m_iToClientID = 0;
    m_iFromClientID = 0;
}

IdTable<NetworkMessage>& NetworkMessageTable() {
    static IdTable<NetworkMessage> table(64);
    return table;
}

void DeleteAllNetworkMessages() {
    NetworkMessageTable().DestroyWithItems();
}

} // namespace QEL
