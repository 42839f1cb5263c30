/*
 * Encodes and decodes the script network's TCP messages. Reader walks a borrowed byte range with
 * bounds-checked little-endian reads, and Writer appends to its own vector that SendTo hands to
 * the socket. Each parser builds a fresh Reader over the front of an Input's unparsed bytes, fills
 * a Message or HandshakeReply, and writes consumed only on Done. The caller then consumes that
 * many bytes, or on Incomplete waits for the next Fill and parses from the same start again. Entry
 * keeps a value's four bytes raw, and ToDefinition, BitsToInt and BitsToFloat turn them into
 * numbers once the type is known.
 */
#include "net/network_wire.h"

#include "net/qel_socket.h"

#include <cstring>

namespace QEL::Wire {
namespace {

// The smallest wire size of a definition, reached with an empty name, so a definition never takes
// fewer bytes than this.
constexpr size_t kDefinitionBytes = 16; // name count, mode, type, value
// Index plus value bits, four bytes each, with no variable part, so every update is exactly this
// size.
constexpr size_t kUpdateBytes = 8;
// Client id plus float bits; fixed, like an update.
constexpr size_t kPingBytes = 8;
// The smallest record: an empty name and no variables.
constexpr size_t kRecordBytes = 12; // id, name count, variable count
// The most one RecvData call in Input::Fill asks for, so one read grows the buffer by at most 64
// KiB.
constexpr size_t kReadChunk = 65536;

// A count of items that need at least minBytes each: Incomplete while they cannot all be there yet,
// so nothing is reserved or looped over ahead of the bytes.
bool CountFits(const Reader& reader, uint32_t count, size_t minBytes) {
    // Widened to 64 bits so the product cannot wrap: a count of 0xFFFFFFFF with 16-byte items
    // needs about 68.7e9 bytes and gives false, rather than wrapping to a small number that would
    // pass.
    return static_cast<uint64_t>(count) * minBytes <= reader.Remaining();
}

// Reads the name and then three uint32s; snapshotOrder swaps which of the first two lands in mode
// and which in type, matching Writer::Snapshot, which writes type before mode. The index stays 0,
// and a false return leaves the Reader partly advanced, which callers turn into Incomplete and
// discard.
bool ReadDefinition(Reader& reader, Entry& entry, bool snapshotOrder) {
    if (!reader.String(entry.name)) return false;
    uint32_t first = 0;
    uint32_t second = 0;
    if (!reader.U32(first) || !reader.U32(second) || !reader.U32(entry.bits)) return false;
    entry.mode = snapshotOrder ? second : first;
    entry.type = snapshotOrder ? first : second;
    return true;
}

// N entries of a list whose count comes first.
Parse ReadEntries(Reader& reader, std::vector<Entry>& out, bool updates) {
    uint32_t count = 0;
    if (!reader.U32(count)) return Parse::Incomplete;
    // Checked before CountFits: a count this large would otherwise stay Incomplete forever while
    // the input filled to its cap, so it is refused outright.
    if (count > kMaxEntries) return Parse::Malformed;
    // Updates need at least 8 bytes each and definitions at least 16.
    if (!CountFits(reader, count, updates ? kUpdateBytes : kDefinitionBytes)) return Parse::Incomplete;
    for (uint32_t i = 0; i < count; ++i) {
        Entry entry;
        bool ok = updates ? reader.U32(entry.index) && reader.U32(entry.bits)
                          : ReadDefinition(reader, entry, false);
        // CountFits proves only the minimum; names can make definitions longer, so the list can
        // still run short here.
        if (!ok) return Parse::Incomplete;
        out.push_back(std::move(entry));
    }
    return Parse::Done;
}

// A user message's body after its ids: size, then the payload when 1 to 1400 bytes.
Parse ReadUserBody(Reader& reader, Message& out) {
    if (!reader.U32(out.size)) return Parse::Incomplete;
    // A size of 0 or above the limit is Done with the size kept and no payload read, so the next
    // message starts right after the size field; a size of 2000 ends the message after those 4
    // bytes.
    if (out.size == 0 || out.size > kMaxUserPayload) return Parse::Done;
    const uint8_t* bytes = nullptr;
    if (!reader.Bytes(out.size, bytes)) return Parse::Incomplete;
    out.payload.assign(bytes, bytes + out.size);
    return Parse::Done;
}

Parse Finish(Parse result, const Reader& reader, size_t& consumed) {
    // On Incomplete or Malformed the caller's consumed keeps its old value.
    if (result == Parse::Done) consumed = reader.Consumed();
    return result;
}

} // namespace

// ---- reading and writing values -----------------------------------------------------------------

bool Reader::U32(uint32_t& value) {
    if (Remaining() < 4) return false;
    // Lowest byte first: the bytes 01 00 00 00 read as 1.
    value = static_cast<uint32_t>(data_[pos_]) | static_cast<uint32_t>(data_[pos_ + 1]) << 8 |
            static_cast<uint32_t>(data_[pos_ + 2]) << 16 | static_cast<uint32_t>(data_[pos_ + 3]) << 24;
    pos_ += 4;
    return true;
}

bool Reader::String(std::string& out) {
    size_t start = pos_;
    uint32_t count = 0;
    const uint8_t* bytes = nullptr;
    if (!U32(count) || !Bytes(count, bytes)) {
        // Undoes the count read when the body is short, so a failed String leaves the position
        // where it was, as the class promises.
        pos_ = start;
        return false;
    }
    out.assign(reinterpret_cast<const char*>(bytes), count);
    return true;
}

bool Reader::Bytes(size_t n, const uint8_t*& out) {
    if (Remaining() < n) return false;
    // Points into the caller's buffer without copying; the pointer is good only while that buffer
    // lives.
    out = data_ + pos_;
    pos_ += n;
    return true;
}

Writer& Writer::U32(uint32_t value) {
    // Lowest byte first, the inverse of Reader::U32.
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<uint8_t>(value >> (8 * i)));
    return *this;
}

Writer& Writer::F32(float value) {
    uint32_t bits = 0;
    // memcpy carries the float's bit pattern unchanged, e.g. 1.0f becomes 0x3F800000.
    std::memcpy(&bits, &value, sizeof bits);
    return U32(bits);
}

Writer& Writer::String(const std::string& text) {
    U32(static_cast<uint32_t>(text.size()));
    return Bytes(text.data(), text.size());
}

Writer& Writer::Bytes(const void* data, size_t n) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), bytes, bytes + n);
    return *this;
}

namespace {
// A kInt entry sends its int's bits and any other type sends the float's bits, so the receiver
// needs the type to decode them.
uint32_t ValueBits(const NetworkVariableEntry& entry) {
    if (entry.type == NetworkVariable::kInt) return static_cast<uint32_t>(entry.intValue);
    uint32_t bits = 0;
    std::memcpy(&bits, &entry.floatValue, sizeof bits);
    return bits;
}
} // namespace

Writer& Writer::Definition(const NetworkVariableEntry& entry) {
    return String(entry.name).U32(entry.mode).U32(entry.type).U32(ValueBits(entry));
}

Writer& Writer::Snapshot(const NetworkVariableEntry& entry) {
    // ParseHandshakeReply reads this order back with snapshotOrder true.
    return String(entry.name).U32(entry.type).U32(entry.mode).U32(ValueBits(entry));
}

Writer& Writer::Update(const NetworkVariableEntry& entry) {
    // No name: the receiver finds the variable by index.
    return U32(entry.index).U32(ValueBits(entry));
}

bool Writer::SendTo(QELSocket& socket) const {
    // An empty writer succeeds without touching the socket, since SendData refuses a length below
    // 1 and would report a failure.
    if (bytes_.empty()) return true;
    // Only buffers in the socket; bytes leave at Flush or when that buffer overflows.
    return socket.SendData(bytes_.data(), static_cast<int>(bytes_.size()));
}

int32_t BitsToInt(uint32_t bits) {
    return static_cast<int32_t>(bits);
}

float BitsToFloat(uint32_t bits) {
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Both intValue and floatValue take the same bits, and the type tells which one is meant; index is
// 0 for entries read by ReadDefinition.
NetworkVariableEntry ToDefinition(const Entry& entry) {
    NetworkVariableEntry out;
    out.name = entry.name;
    out.index = entry.index;
    out.mode = entry.mode;
    out.type = entry.type;
    out.intValue = BitsToInt(entry.bits);
    out.floatValue = BitsToFloat(entry.bits);
    return out;
}

// ---- parsers ------------------------------------------------------------------------------------

Parse ParseFromClient(const uint8_t* data, size_t size, Message& out, size_t& consumed) {
    Reader reader(data, size);
    // Reset before the code is read, so nothing from the previous message survives even when this
    // returns Incomplete.
    out = Message();
    if (!reader.U32(out.code)) return Parse::Incomplete;
    Parse result = Parse::Done;
    switch (out.code) {
    case kDefine:
        result = ReadEntries(reader, out.entries, false);
        break;
    case kUpdate:
        result = ReadEntries(reader, out.entries, true);
        break;
    case kUser:
        // Sender and target ids come first; if either is short the message is Incomplete.
        result = reader.U32(out.id) && reader.U32(out.toId) ? ReadUserBody(reader, out) : Parse::Incomplete;
        break;
    default: // 0, 6, 7 have no body; 1, 4 and above 7 are taken alone
        break;
    }
    return Finish(result, reader, consumed);
}

Parse ParseFromHost(const uint8_t* data, size_t size, Message& out, size_t& consumed) {
    Reader reader(data, size);
    out = Message();
    if (!reader.U32(out.code)) return Parse::Incomplete;
    Parse result = Parse::Done;
    switch (out.code) {
    case kPingTable: {
        uint32_t count = 0;
        // Each ping is a fixed 8 bytes, so once CountFits passes, every read in the loop succeeds
        // and their results need no check.
        if (!reader.U32(count) || !CountFits(reader, count, kPingBytes)) return Parse::Incomplete;
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t id = 0;
            uint32_t bits = 0;
            reader.U32(id);
            reader.U32(bits);
            out.pings.emplace_back(id, BitsToFloat(bits));
        }
        break;
    }
    case kJoined:
        if (!reader.U32(out.id) || !reader.String(out.name)) result = Parse::Incomplete;
        break;
    case kPeerDefine:
    case kPeerUpdate:
        // The owner id comes first, then the list; the code alone decides whether it holds updates
        // or definitions.
        result = reader.U32(out.id) ? ReadEntries(reader, out.entries, out.code == kPeerUpdate)
                                    : Parse::Incomplete;
        break;
    case kLeft:
        if (!reader.U32(out.id)) result = Parse::Incomplete;
        break;
    case kPeerUser:
        result = reader.U32(out.id) ? ReadUserBody(reader, out) : Parse::Incomplete;
        break;
    default: // 6 has no body; above 6 is taken alone
        break;
    }
    return Finish(result, reader, consumed);
}

Parse ParseClientName(const uint8_t* data, size_t size, std::string& name, size_t& consumed) {
    Reader reader(data, size);
    if (!reader.String(name)) return Parse::Incomplete;
    consumed = reader.Consumed();
    return Parse::Done;
}

Parse ParseHandshakeReply(const uint8_t* data, size_t size, HandshakeReply& out, size_t& consumed) {
    Reader reader(data, size);
    out = HandshakeReply();
    if (!reader.U32(out.status)) return Parse::Incomplete;
    // Status 0 carries nothing else, so the reply is 4 bytes.
    if (out.status == 0) return Finish(Parse::Done, reader, consumed);
    uint32_t count = 0;
    if (!reader.U32(out.id) || !reader.U32(count) || !CountFits(reader, count, kRecordBytes))
        return Parse::Incomplete;
    for (uint32_t i = 0; i < count; ++i) {
        SnapshotRecord record;
        uint32_t variables = 0;
        if (!reader.U32(record.id) || !reader.String(record.name) || !reader.U32(variables))
            return Parse::Incomplete;
        // The per-record limit is checked before CountFits for the same reason as in ReadEntries.
        if (variables > kMaxEntries) return Parse::Malformed;
        if (!CountFits(reader, variables, kDefinitionBytes)) return Parse::Incomplete;
        for (uint32_t v = 0; v < variables; ++v) {
            Entry entry;
            if (!ReadDefinition(reader, entry, true)) return Parse::Incomplete;
            record.variables.push_back(std::move(entry));
        }
        out.records.push_back(std::move(record));
    }
    return Finish(Parse::Done, reader, consumed);
}

void ReadDiscovery(const uint8_t* payload, size_t capacity, std::string& name, uint32_t& port) {
    // Never fails: outputs are cleared first, so a short payload yields an empty name and port 0.
    name.clear();
    port = 0;
    Reader reader(payload, capacity);
    uint32_t count = 0;
    if (!reader.U32(count)) return;
    // The name is cut at the buffer's end: with capacity 1400 and count 5000, 1396 bytes are
    // taken, nothing is left, and the port stays 0.
    size_t taken = count < reader.Remaining() ? count : reader.Remaining();
    const uint8_t* bytes = nullptr;
    // Cannot fail, since taken never exceeds Remaining.
    reader.Bytes(taken, bytes);
    name.assign(reinterpret_cast<const char*>(bytes), taken);
    reader.U32(port);
}

// ---- buffered input -----------------------------------------------------------------------------

void Input::Fill(QELSocket& socket, size_t cap) {
    // Size can pass the cap by less than one read, because a read is sized by what is waiting, not
    // by the room left under the cap.
    while (Size() < cap) {
        if (socket.GetDisconnected() || !socket.IsConnected()) return;
        int waiting = socket.GetBytesAvailable();
        if (waiting <= 0) {
            // A negative count already marked the socket disconnected; zero may mean the peer
            // closed, which CheckPeerClosed decides.
            if (waiting == 0) socket.CheckPeerClosed();
            return;
        }
        size_t chunk = static_cast<size_t>(waiting) < kReadChunk ? static_cast<size_t>(waiting) : kReadChunk;
        size_t end = bytes_.size();
        bytes_.resize(end + chunk);
        int got = socket.RecvData(bytes_.data() + end, static_cast<int>(chunk));
        // The vector shrinks back to what arrived, so it never holds bytes that were not received.
        bytes_.resize(end + (got > 0 ? static_cast<size_t>(got) : 0));
        if (got <= 0) return;
    }
}

void Input::Consume(size_t n) {
    start_ += n;
    // Assumes n is at most Size(); once every byte is used the vector is emptied at no cost.
    if (start_ == bytes_.size()) {
        bytes_.clear();
        start_ = 0;
    } else if (start_ > 65536 && start_ * 2 > bytes_.size()) {
        bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(start_));
        start_ = 0;
    }
}

} // namespace QEL::Wire
