// The protocol's parsers over buffered bytes: a message is taken only once all of it is there,
// counts never run ahead of the bytes, and fields come in the order the wire lays them out.
#include "net/network_wire.h"
#include "network_peer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using NetTest::Bytes;
using QEL::Wire::Parse;

// Views the string's bytes as the unsigned buffer the parsers take, without copying; the pointer
// lives only as long as the string.
const uint8_t* Data(const std::string& bytes) {
    return reinterpret_cast<const uint8_t*>(bytes.data());
}

// One message as a peer would send it: the direction picks ParseFromClient or ParseFromHost, and
// bytes holds exactly one whole message.
struct Case {
    const char* what;
    bool fromClient;
    std::string bytes;
};

TEST(NetworkWire, EveryMessageWaitsForItsLastByte) {
    // The first word of each message is its code. The oversized case names a size of 1401 with no
    // bytes behind it, so that message ends after its four words; the host message of size 0
    // likewise ends after its three.
    std::vector<Case> cases = {
        {"client definitions", true, Bytes().U32(2).U32(2).DefInt("a", 0, 5).DefFloat("b", 1, 2.5f)},
        {"client updates", true, Bytes().U32(3).U32(1).U32(0).U32(9)},
        {"client user message", true, Bytes().U32(5).U32(0).U32(1).U32(3).Raw("abc")},
        {"client oversized user message has no payload", true, Bytes().U32(5).U32(0).U32(0).U32(1401)},
        {"client keep-alive", true, Bytes().U32(7)},
        {"client unhandled code", true, Bytes().U32(9)},
        {"host ping table", false, Bytes().U32(0).U32(2).U32(1).F32(0.5f).U32(2).F32(0.25f)},
        {"host joined", false, Bytes().U32(1).U32(4).Str("late")},
        {"host definitions", false, Bytes().U32(2).U32(1).U32(1).DefInt("a", 0, 5)},
        {"host updates", false, Bytes().U32(3).U32(1).U32(1).U32(0).U32(6)},
        {"host left", false, Bytes().U32(4).U32(3)},
        {"host user message", false, Bytes().U32(5).U32(3).U32(2).Raw("hi")},
        {"host user message of size 0", false, Bytes().U32(5).U32(3).U32(0)},
        {"host unhandled code", false, Bytes().U32(7)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The extra tail lets the full-length parse show that the parser stops at the message's
        // own end: used must equal the message size, not the stream size.
        const std::string stream = c.bytes + "tail";
        // Every proper prefix, from the empty one at cut 0 up to one byte short, must report
        // Incomplete. The tail is never inside these prefixes, because cut stays below the message
        // size.
        for (size_t cut = 0; cut < c.bytes.size(); ++cut) {
            QEL::Wire::Message message;
            size_t used = 0;
            Parse result = c.fromClient ? QEL::Wire::ParseFromClient(Data(stream), cut, message, used)
                                        : QEL::Wire::ParseFromHost(Data(stream), cut, message, used);
            // ASSERT rather than EXPECT ends this case at the first prefix that wrongly parses,
            // instead of flooding the output with one failure per cut.
            ASSERT_EQ(result, Parse::Incomplete) << "cut at " << cut;
        }
        QEL::Wire::Message message;
        size_t used = 0;
        Parse result = c.fromClient ? QEL::Wire::ParseFromClient(Data(stream), stream.size(), message, used)
                                    : QEL::Wire::ParseFromHost(Data(stream), stream.size(), message, used);
        EXPECT_EQ(result, Parse::Done);
        // For the host joined case this is 4 (code) + 4 (the U32(4)) + the bytes Str adds for
        // "late"; no byte of the tail counts.
        EXPECT_EQ(used, c.bytes.size());
    }
}

TEST(NetworkWire, FieldsComeInWireOrder) {
    QEL::Wire::Message message;
    size_t used = 0;
    // Code 2 with a count of 1, then one float definition. The asserts below show that mode 1 and
    // type 1 come out of it in that order.
    std::string define = Bytes().U32(2).U32(1).DefFloat("speed", 1, 2.5f);
    ASSERT_EQ(QEL::Wire::ParseFromClient(Data(define), define.size(), message, used), Parse::Done);
    ASSERT_EQ(message.entries.size(), 1u);
    EXPECT_EQ(message.entries[0].name, "speed");
    EXPECT_EQ(message.entries[0].mode, 1u); // mode before type in a definition
    EXPECT_EQ(message.entries[0].type, 1u);
    // ToDefinition turns the parsed entry into a typed value; a float entry reads back through
    // floatValue.
    EXPECT_EQ(QEL::Wire::ToDefinition(message.entries[0]).floatValue, 2.5f);

    // The layout follows from the asserts: status 1, client id 2, a record count of 2. Each record
    // then carries an id, a name, a variable count and that many snapshot variables: record 1
    // "host" has one int variable, and record 3 "other" has none.
    std::string reply = Bytes()
                            .U32(1)
                            .U32(2)
                            .U32(2)
                            .U32(1)
                            .Str("host")
                            .U32(1)
                            .SnapInt("score", 1, -7)
                            .U32(3)
                            .Str("other")
                            .U32(0);
    QEL::Wire::HandshakeReply handshake;
    ASSERT_EQ(QEL::Wire::ParseHandshakeReply(Data(reply), reply.size(), handshake, used), Parse::Done);
    EXPECT_EQ(used, reply.size());
    EXPECT_EQ(handshake.id, 2u);
    ASSERT_EQ(handshake.records.size(), 2u);
    EXPECT_EQ(handshake.records[0].name, "host");
    // Unlike the definition above, a snapshot puts type first, so the same two fields arrive
    // swapped.
    EXPECT_EQ(handshake.records[0].variables[0].type, 0u); // type before mode in a snapshot
    EXPECT_EQ(handshake.records[0].variables[0].mode, 1u);
    EXPECT_EQ(QEL::Wire::ToDefinition(handshake.records[0].variables[0]).intValue, -7);
    EXPECT_EQ(handshake.records[1].id, 3u);

    // Status 0 stops the reply after the status.
    std::string refused = Bytes().U32(0);
    // The same handshake object is reused, and only the bytes consumed are checked: 4, the status
    // word alone.
    ASSERT_EQ(QEL::Wire::ParseHandshakeReply(Data(refused), refused.size(), handshake, used), Parse::Done);
    EXPECT_EQ(used, 4u);
}

TEST(NetworkWire, CountsNeverRunAheadOfTheBytes) {
    QEL::Wire::Message message;
    QEL::Wire::HandshakeReply reply;
    size_t used = 0;
    // Huge counts with a few bytes behind them wait for bytes that a cap ends, without allocating.
    std::string pings = Bytes().U32(0).U32(0xFFFFFFFF).U32(1);
    EXPECT_EQ(QEL::Wire::ParseFromHost(Data(pings), pings.size(), message, used), Parse::Incomplete);
    std::string records = Bytes().U32(1).U32(2).U32(0xFFFFFFFF);
    EXPECT_EQ(QEL::Wire::ParseHandshakeReply(Data(records), records.size(), reply, used), Parse::Incomplete);
    // A name length of 0x7FFFFFFF with three bytes behind it is Incomplete, not Malformed: the
    // length alone is no proof of a bad stream.
    std::string name = Bytes().U32(0x7FFFFFFF).Raw("abc");
    std::string text;
    EXPECT_EQ(QEL::Wire::ParseClientName(Data(name), name.size(), text, used), Parse::Incomplete);
    // More entries than a record may hold cannot be a peer's: the stream is malformed.
    std::string definitions = Bytes().U32(2).U32(QEL::Wire::kMaxEntries + 1);
    EXPECT_EQ(QEL::Wire::ParseFromClient(Data(definitions), definitions.size(), message, used),
              Parse::Malformed);
    // Status 1, id 2, one record with id 1 and name "h", then a variable count one over
    // kMaxEntries.
    std::string variables = Bytes().U32(1).U32(2).U32(1).U32(1).Str("h").U32(QEL::Wire::kMaxEntries + 1);
    EXPECT_EQ(QEL::Wire::ParseHandshakeReply(Data(variables), variables.size(), reply, used),
              Parse::Malformed);
}

TEST(NetworkWire, DiscoveryNameIsCutAtTheDatagram) {
    std::string name;
    uint32_t port = 0;
    // The name as Str lays it out, then the port word. With the datagram fully present, both come
    // through.
    std::string datagram = Bytes().Str("game").U32(5000);
    QEL::Wire::ReadDiscovery(Data(datagram), datagram.size(), name, port);
    EXPECT_EQ(name, "game");
    EXPECT_EQ(port, 5000u);
    // The name's count of 50 runs past the 4 bytes that follow it. The name is cut to the bytes
    // the datagram has, and nothing is left for the port.
    std::string claimsMore = Bytes().U32(50).Raw("game");
    QEL::Wire::ReadDiscovery(Data(claimsMore), claimsMore.size(), name, port);
    EXPECT_EQ(name, "game");
    // The port from the previous call was 5000, so this shows that ReadDiscovery writes 0 when the
    // port is missing rather than leaving the old value.
    EXPECT_EQ(port, 0u);
}

} // namespace
