#pragma once
// The script network's TCP messages as bytes: builders for what each side sends, and parsers that
// take one whole message from the front of a connection's buffered input. A parser never waits and
// never allocates ahead of the bytes: it reports "incomplete" until every byte of the message is
// buffered, so a peer that stops halfway holds up nobody. Values are little-endian; a string is a
// uint32 byte count then its bytes.

#include "net/network_client.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace QEL {

class QELSocket;

namespace Wire {

// Message codes, by direction.
enum ClientCode : uint32_t {
    kPingAnswer = 0,
    kDefine = 2,
    kUpdate = 3,
    kUser = 5,
    kLeave = 6,
    kKeepAlive = 7
};
enum HostCode : uint32_t {
    kPingTable = 0,
    kJoined = 1,
    kPeerDefine = 2,
    kPeerUpdate = 3,
    kLeft = 4,
    kPeerUser = 5,
    kAlive = 6
};

constexpr uint32_t kMaxUserPayload = 1400;

enum class Parse : uint8_t {
    Incomplete, // wait for more bytes
    Done,       // one message taken; Consumed() bytes
    Malformed,  // the stream cannot go on (the connection is closed)
};

// Bounded reads from buffered bytes; a read that does not fit fails and leaves the position alone.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool U32(uint32_t& value);
    bool String(std::string& out);
    bool Bytes(size_t n, const uint8_t*& out);
    size_t Consumed() const { return pos_; }
    size_t Remaining() const { return size_ - pos_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

class Writer {
public:
    Writer& U32(uint32_t value);
    Writer& F32(float value);
    Writer& String(const std::string& text);
    Writer& Bytes(const void* data, size_t n);
    // A definition (name, mode, type, value) or a snapshot entry (name, type, mode, value).
    Writer& Definition(const NetworkVariableEntry& entry);
    Writer& Snapshot(const NetworkVariableEntry& entry);
    Writer& Update(const NetworkVariableEntry& entry);
    const std::vector<uint8_t>& Data() const { return bytes_; }
    // Into the socket's send buffer; false when the connection failed.
    bool SendTo(QELSocket& socket) const;

private:
    std::vector<uint8_t> bytes_;
};

// A variable entry as read: the value's four bytes stay raw until the receiver knows the type.
struct Entry {
    std::string name;
    uint32_t index = 0;
    uint32_t mode = 0;
    uint32_t type = 0;
    uint32_t bits = 0;
};
NetworkVariableEntry ToDefinition(const Entry& entry);
int32_t BitsToInt(uint32_t bits);
float BitsToFloat(uint32_t bits);

// One message of either direction. Fields that a code does not carry stay empty.
struct Message {
    uint32_t code = 0;
    uint32_t id = 0;   // owner (host's 2 and 3), joined or left client, user message's from-client
    uint32_t toId = 0; // a client's user message
    uint32_t size = 0; // a user message's announced size; no payload follows above 1400 or at 0
    std::string name;  // a joined client's name
    std::vector<Entry> entries;
    std::vector<std::pair<uint32_t, float>> pings;
    std::vector<uint8_t> payload;
};

// A record of the handshake snapshot.
struct SnapshotRecord {
    uint32_t id = 0;
    std::string name;
    std::vector<Entry> variables; // type and mode as read; value raw
};
struct HandshakeReply {
    uint32_t status = 0;
    uint32_t id = 0;
    std::vector<SnapshotRecord> records;
};

// Peers define at most this many variables per record, so a longer list is malformed.
constexpr uint32_t kMaxEntries = NetworkClient::kMaxVariables;

// What a host reads from a client (codes 0, 2, 3, 5, 6, 7; any other code is taken alone).
Parse ParseFromClient(const uint8_t* data, size_t size, Message& out, size_t& consumed);
// What a client reads from the host (codes 0 to 6; any other code is taken alone).
Parse ParseFromHost(const uint8_t* data, size_t size, Message& out, size_t& consumed);
// The newcomer's first message: its name.
Parse ParseClientName(const uint8_t* data, size_t size, std::string& name, size_t& consumed);
// The host's reply: status, then (unless it is 0) the new id and the snapshot.
Parse ParseHandshakeReply(const uint8_t* data, size_t size, HandshakeReply& out, size_t& consumed);

// The discovery datagram's network name and port, read as a searching client reads the 1400-byte
// payload: the name is cut at the buffer's end; the port is 0 when it does not fit.
void ReadDiscovery(const uint8_t* payload, size_t capacity, std::string& name, uint32_t& port);

// One connection's received bytes that no message has used yet.
class Input {
public:
    // Reads what the socket has without waiting, until the unparsed bytes reach the cap; marks the
    // socket disconnected when the peer closed. Unparsed bytes still at the cap after parsing
    // belong to a message larger than any peer may send.
    void Fill(QELSocket& socket, size_t cap);
    const uint8_t* Data() const { return bytes_.data() + start_; }
    size_t Size() const { return bytes_.size() - start_; }
    void Consume(size_t n);
    // Bytes given over from elsewhere (a newcomer's input that followed its name).
    void Append(const uint8_t* data, size_t n) { bytes_.insert(bytes_.end(), data, data + n); }

private:
    std::vector<uint8_t> bytes_;
    size_t start_ = 0;
};

} // namespace Wire
} // namespace QEL
