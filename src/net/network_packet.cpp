/*
 * Implements the bounded payload: every add tests the whole value against the 1400-byte capacity
 * before writing and reports instead of writing part of it, and every read tests against the
 * capacity and returns 0 without moving the read position. Fixed-size values go through a shared
 * four-byte write and read.
 */
#include "net/network_packet.h"

#include "foundation/app_errors.h"
#include "foundation/utf8_string.h"

#include <cstring>

namespace QEL {

// A new payload is zeroed so that reads past the size never see stale heap bytes.
NetworkPacket::NetworkPacket() : m_Buffer{}, m_iPtr(0), m_iSize(0) {}

void NetworkPacket::Clear() {
    m_iPtr = 0;
    m_iSize = 0;
}

void NetworkPacket::AddByte(int value) {
    // Fits tests n against the capacity first, so position plus n cannot overflow; at size 1399 a
    // byte fits (1399 <= 1399) but a four-byte int does not (1399 > 1396).
    if (!Fits(m_iSize, 1)) {
        ReportError(
            "Failed to add byte to packet, amount of total data exceeds the maximum packet size of 1400");
        return;
    }
    m_Buffer[m_iSize++] = static_cast<uint8_t>(value);
}

// Ints, uints and floats share one report.
void NetworkPacket::AddWord(const void* value) {
    if (!Fits(m_iSize, 4)) {
        ReportError(
            "Failed to add int to packet, amount of total data exceeds the maximum packet size of 1400");
        return;
    }
    std::memcpy(m_Buffer + m_iSize, value, 4);
    m_iSize += 4;
}

void NetworkPacket::AddInt(int value) {
    AddWord(&value);
}

void NetworkPacket::AddUInt(uint32_t value) {
    AddWord(&value);
}

void NetworkPacket::AddFloat(float value) {
    AddWord(&value);
}

void NetworkPacket::AddData(const void* bytes, uint32_t n) {
    if (!bytes || n == 0) return;
    if (!Fits(m_iSize, n)) {
        ReportError(
            "Failed to add data to packet, amount of total data exceeds the maximum packet size of 1400");
        return;
    }
    std::memcpy(m_Buffer + m_iSize, bytes, n);
    m_iSize += n;
}

void NetworkPacket::AddString(const char* text) {
    if (!text) text = "";
    size_t length = std::strlen(text);
    // The length is tested before the cast so a huge length cannot wrap to a small uint32_t; at
    // size 0 the longest string that fits is 1396 bytes.
    if (length > kCapacity || !Fits(m_iSize, 4 + static_cast<uint32_t>(length))) {
        ReportError(
            "Failed to add string to packet, amount of total data exceeds the maximum packet size of 1400");
        return;
    }
    uint32_t n = static_cast<uint32_t>(length);
    // Once the whole field fits, both writes succeed; AddData writes nothing for n of 0, so an
    // empty string is only its count.
    AddUInt(n);
    AddData(text, n);
}

uint8_t NetworkPacket::GetByte() {
    if (!Fits(m_iPtr, 1)) return 0;
    return m_Buffer[m_iPtr++];
}

bool NetworkPacket::GetWord(void* value) {
    if (!Fits(m_iPtr, 4)) return false;
    std::memcpy(value, m_Buffer + m_iPtr, 4);
    m_iPtr += 4;
    return true;
}

int NetworkPacket::GetInt() {
    int value;
    return GetWord(&value) ? value : 0;
}

uint32_t NetworkPacket::GetUInt() {
    uint32_t value;
    return GetWord(&value) ? value : 0;
}

float NetworkPacket::GetFloat() {
    float value;
    return GetWord(&value) ? value : 0.0f;
}

uint32_t NetworkPacket::GetString(Utf8String& out) {
    out.Clear();
    uint32_t n;
    if (!GetWord(&n)) return 0;
    // After the count the read position has moved 4 bytes; a count past the payload is cut, e.g.
    // count 100 with the position at 1380 takes 20 bytes.
    if (n == 0 || m_iPtr == kCapacity) return 0;
    if (n > kCapacity - m_iPtr) n = kCapacity - m_iPtr;
    out.AppendN(reinterpret_cast<const char*>(m_Buffer + m_iPtr), n);
    m_iPtr += n;
    return n;
}

void NetworkPacket::SetPos(uint32_t position) {
    if (position > kCapacity) {
        ReportError("Failed to set packet pointer position, value too large");
        return;
    }
    m_iPtr = position;
}

void NetworkPacket::Copy(const NetworkPacket& source) {
    // The self-copy test keeps memcpy from copying a buffer onto itself; size and position are
    // still set.
    if (&source != this) std::memcpy(m_Buffer, source.m_Buffer, source.m_iSize);
    m_iSize = source.m_iSize;
    m_iPtr = 0;
}

} // namespace QEL
