#pragma once
// A network packet with the addressing a network or a UDP listener attaches to it, and the
// process-wide table of the messages scripts build and read.

#include "foundation/id_table.h"
#include "foundation/utf8_string.h"
#include "net/network_packet.h"

#include <cstdint>

namespace QEL {

class NetworkMessage : public NetworkPacket {
public:
    NetworkMessage() = default;

    // The source's packet part; both client ids become 0. Next link and sender are kept.
    void CopyWithoutIds(const NetworkMessage& source);

    uint32_t m_iToClientID = 0;   // 0: every client
    uint32_t m_iFromClientID = 0; // 0: not yet set
    NetworkMessage* m_pNext = nullptr;
    Utf8String m_sFromIP;
    int m_iFromPort = 0;
};

// The table owns its messages; automatic IDs only (FindFreeId with IdTableBase::kHighestAutomaticId).
IdTable<NetworkMessage>& NetworkMessageTable();
// Deletes every message and empties the table (master reset): IDs restart at 100001.
void DeleteAllNetworkMessages();

} // namespace QEL
