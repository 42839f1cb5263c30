/*
 * Tests NetworkPacket's little-endian encoding and its 1400-byte capacity. An add that does not
 * fit is refused whole and logged with its error text. Reads are bounded by the capacity, not by
 * the written size, and string reads are cut to what the payload holds. The last case checks that
 * NetworkMessage::CopyWithoutIds copies only the packet bytes.
 */
#include "net/network_message.h"
#include "net/network_packet.h"

#include "foundation/utf8_string.h"
#include "report_log.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using QEL::NetworkPacket;

// Error texts expected in the ReportLog; uint and float adds log kIntFull as well.
const char* const kByteFull =
    "Failed to add byte to packet, amount of total data exceeds the maximum packet size of 1400";
const char* const kIntFull =
    "Failed to add int to packet, amount of total data exceeds the maximum packet size of 1400";
const char* const kDataFull =
    "Failed to add data to packet, amount of total data exceeds the maximum packet size of 1400";
const char* const kStringFull =
    "Failed to add string to packet, amount of total data exceeds the maximum packet size of 1400";

// Each byte equals its offset masked with 0x7F, so later reads can predict a value from its
// position, e.g. offset 1397 holds 1397 & 0x7F.
void FillTo(NetworkPacket& packet, uint32_t size) {
    while (packet.GetSize() < size) packet.AddByte(static_cast<int>(packet.GetSize() & 0x7F));
}

TEST(NetworkPacket, EncodesValuesLittleEndianInAddOrder) {
    NetworkPacket packet;
    packet.AddByte(300);
    packet.AddInt(-2);
    packet.AddUInt(5690);
    packet.AddFloat(1.5f);
    packet.AddString("abc");
    packet.AddString("");
    const uint8_t expected[] = {44,   0xFE, 0xFF, 0xFF, 0xFF, 0x3A, 0x16, 0,   0, 0, 0, 0xC0,
                                0x3F, 3,    0,    0,    0,    'a',  'b',  'c', 0, 0, 0, 0};
    ASSERT_EQ(packet.GetSize(), sizeof(expected));
    EXPECT_EQ(std::memcmp(packet.GetBuffer(), expected, sizeof(expected)), 0);

    EXPECT_EQ(packet.GetByte(), 44);
    EXPECT_EQ(packet.GetInt(), -2);
    EXPECT_EQ(packet.GetUInt(), 5690u);
    EXPECT_EQ(packet.GetFloat(), 1.5f);
    QEL::Utf8String text;
    // GetString returns the number of text bytes taken. The empty string after it consumes only
    // its 4-byte count.
    EXPECT_EQ(packet.GetString(text), 3u);
    EXPECT_STREQ(text.GetText(), "abc");
    uint32_t before = packet.GetPos();
    EXPECT_EQ(packet.GetString(text), 0u);
    EXPECT_STREQ(text.GetText(), "");
    EXPECT_EQ(packet.GetPos(), before + 4);
}

TEST(NetworkPacket, AddsThatDoNotFitAreRefusedWholeWithTheirMessage) {
    NetTest::ReportLog log;
    NetworkPacket packet;
    // Filling to 1397 leaves 3 bytes, too few for any 4-byte value.
    FillTo(packet, 1397);
    packet.AddInt(7);
    EXPECT_EQ(packet.GetSize(), 1397u);
    EXPECT_EQ(log.CountErrors(kIntFull), 1);
    packet.AddUInt(7);
    packet.AddFloat(7.0f);
    EXPECT_EQ(log.CountErrors(kIntFull), 3) << "uint and float share the int message";
    EXPECT_EQ(packet.GetSize(), 1397u);

    // Even an empty string needs 4 bytes for its count, so it is refused without writing anything.
    packet.AddString("");
    EXPECT_EQ(log.CountErrors(kStringFull), 1);
    EXPECT_EQ(packet.GetSize(), 1397u) << "a string that does not fit writes not even its count";

    char three[3] = {1, 2, 3};
    // Three bytes fill the packet to exactly 1400, so a value that ends at the capacity is
    // allowed.
    packet.AddData(three, 3);
    EXPECT_EQ(packet.GetSize(), 1400u);
    packet.AddData(three, 1);
    EXPECT_EQ(log.CountErrors(kDataFull), 1);
    packet.AddByte(1);
    EXPECT_EQ(log.CountErrors(kByteFull), 1);
    EXPECT_EQ(packet.GetSize(), 1400u);

    NetworkPacket other;
    FillTo(other, 1399);
    other.AddByte(9);
    EXPECT_EQ(other.GetSize(), 1400u);
    EXPECT_EQ(other.GetBuffer()[1399], 9);

    // A huge string is refused without its length wrapping the bound test.
    std::string big(5000, 'x');
    NetworkPacket empty;
    empty.AddString(big.c_str());
    EXPECT_EQ(empty.GetSize(), 0u);
    EXPECT_EQ(log.CountErrors(kStringFull), 2);
    empty.AddData(big.data(), 0xFFFFFFFFu);
    EXPECT_EQ(empty.GetSize(), 0u);
    EXPECT_EQ(log.CountErrors(kDataFull), 2);
}

TEST(NetworkPacket, ReadsAreBoundedByTheCapacityNotTheSize) {
    NetTest::ReportLog log;
    NetworkPacket packet;
    FillTo(packet, 1400);
    packet.SetPos(1397);
    // GetInt and GetFloat at 1397 would need bytes up to 1401, so they return 0 without moving. A
    // single byte still fits.
    EXPECT_EQ(packet.GetInt(), 0);
    EXPECT_EQ(packet.GetFloat(), 0.0f);
    EXPECT_EQ(packet.GetPos(), 1397u);
    EXPECT_EQ(packet.GetByte(), 1397 & 0x7F);
    EXPECT_EQ(packet.GetPos(), 1398u);

    // Clear keeps the bytes: reading without adding returns the old values.
    packet.Clear();
    EXPECT_EQ(packet.GetSize(), 0u);
    EXPECT_EQ(packet.GetByte(), 0);
    EXPECT_EQ(packet.GetByte(), 1);

    // Position 1400 is allowed, and a byte read there returns 0 without moving. 1401 is rejected
    // with an error and the position stays.
    packet.SetPos(1400);
    EXPECT_TRUE(log.Errors().empty());
    EXPECT_EQ(packet.GetByte(), 0);
    EXPECT_EQ(packet.GetPos(), 1400u);
    packet.SetPos(1401);
    EXPECT_EQ(log.CountErrors("Failed to set packet pointer position, value too large"), 1);
    EXPECT_EQ(packet.GetPos(), 1400u);
}

TEST(NetworkPacket, StringFieldsAreCutToThePayload) {
    struct Case {
        uint32_t position;
        uint32_t count;
        uint32_t taken;
        uint32_t positionAfter;
    };
    // Example: a count at 1390 fills 1390..1393, so text starts at 1394 and only 6 bytes remain.
    // At 1397 the 4-byte count itself does not fit, so nothing is read.
    const Case cases[] = {
        {0, 0, 0, 4},                 // count 0: empty, moves past the count
        {1396, 5, 0, 1400},           // count at the very end: empty, position 1400
        {1390, 100, 6, 1400},         // count past the payload: the rest only
        {1390, 0x80000000u, 6, 1400}, // a count with the top bit set is cut too
        {1397, 1, 0, 1397},           // no room for the count: nothing moves
    };
    for (const Case& c : cases) {
        NetworkPacket packet;
        uint8_t* buffer = packet.GetWritableBuffer();
        std::memset(buffer, 'z', NetworkPacket::kCapacity);
        // The count is written only where it fits; otherwise the 'z' fill stays.
        if (c.position + 4 <= NetworkPacket::kCapacity) std::memcpy(buffer + c.position, &c.count, 4);
        packet.SetPos(c.position);
        // Starting from "old" shows that the output is replaced even when nothing is taken.
        QEL::Utf8String out("old");
        EXPECT_EQ(packet.GetString(out), c.taken) << c.position;
        EXPECT_EQ(out.GetByteLength(), c.taken) << c.position;
        EXPECT_EQ(packet.GetPos(), c.positionAfter) << c.position;
    }

    // A zero byte inside the field ends the text; the position still passes every byte.
    NetworkPacket packet;
    packet.AddUInt(5);
    packet.AddData("ab\0cd", 5);
    packet.AddInt(77);
    QEL::Utf8String out;
    // The return value and position cover all 5 field bytes, but the text stops at the zero byte,
    // so the next int still reads correctly.
    EXPECT_EQ(packet.GetString(out), 5u);
    EXPECT_STREQ(out.GetText(), "ab");
    EXPECT_EQ(packet.GetInt(), 77);
}

TEST(NetworkMessage, CopyWithoutIdsTakesOnlyThePacket) {
    QEL::NetworkMessage source;
    source.AddInt(42);
    source.AddString("hi");
    source.m_iToClientID = 3;
    source.m_iFromClientID = 4;
    source.m_sFromIP.Assign("10.0.0.9");
    source.m_iFromPort = 1234;
    source.GetInt();

    QEL::NetworkMessage copy;
    // The copy gets the source's bytes and size with position 0. Client IDs, IP and port stay at
    // their defaults, and the source's position (4 after GetInt) is unchanged.
    copy.CopyWithoutIds(source);
    EXPECT_EQ(copy.GetPos(), 0u);
    EXPECT_EQ(copy.GetSize(), source.GetSize());
    EXPECT_EQ(std::memcmp(copy.GetBuffer(), source.GetBuffer(), source.GetSize()), 0);
    EXPECT_EQ(copy.m_iToClientID, 0u);
    EXPECT_EQ(copy.m_iFromClientID, 0u);
    EXPECT_STREQ(copy.m_sFromIP.GetText(), "");
    EXPECT_EQ(copy.m_iFromPort, 0);
    EXPECT_EQ(source.GetPos(), 4u);
    EXPECT_EQ(copy.GetInt(), 42);
}

} // namespace
