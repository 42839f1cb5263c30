// libFuzzer target: byte streams as a script network's host and clients read them. The first byte
// picks the reader; each message taken is applied to a client record as the network would.
#include "net/network_wire.h"
#include "foundation/app_errors.h"
#include "net/network_client.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

void Apply(QEL::NetworkClient& record, const QEL::Wire::Message& message) {
    for (const QEL::Wire::Entry& entry : message.entries) {
        if (message.code == 2) {
            record.ApplyDefinition(QEL::Wire::ToDefinition(entry));
        } else if (record.GetVariableType(entry.index) != 0) {
            record.UpdateFloat(entry.index, QEL::Wire::BitsToFloat(entry.bits));
        } else {
            record.UpdateInt(entry.index, QEL::Wire::BitsToInt(entry.bits));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    QEL::SetErrorMode(0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const int reader = data[0] % 4;
    ++data;
    --size;
    QEL::NetworkClient record;
    size_t used = 0;
    if (reader == 2) {
        std::string name;
        QEL::Wire::ParseClientName(data, size, name, used);
        return 0;
    }
    if (reader == 3) {
        QEL::Wire::HandshakeReply reply;
        if (QEL::Wire::ParseHandshakeReply(data, size, reply, used) != QEL::Wire::Parse::Done) return 0;
        for (const QEL::Wire::SnapshotRecord& snapshot : reply.records)
            for (const QEL::Wire::Entry& entry : snapshot.variables)
                record.ApplyDefinition(QEL::Wire::ToDefinition(entry));
        return 0;
    }
    // A stream of messages, taken one after another as a cycle takes them.
    QEL::Wire::Message message;
    while (size > 0) {
        QEL::Wire::Parse result = reader == 0 ? QEL::Wire::ParseFromClient(data, size, message, used)
                                              : QEL::Wire::ParseFromHost(data, size, message, used);
        if (result != QEL::Wire::Parse::Done) break;
        if (used == 0 || used > size) __builtin_trap();
        Apply(record, message);
        data += used;
        size -= used;
    }
    return 0;
}
