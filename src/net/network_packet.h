#pragma once
// A fixed 1400-byte payload filled by appending typed values and read back in the same order.
// Values lie little-endian as in memory; a string is a uint byte count then its bytes. No add ever
// writes past the capacity and no read ever reads past it: reads are bounded by the capacity, not
// by the size, so bytes past the size read as whatever the payload held there.

#include <cstdint>

namespace QEL {

class Utf8String;

class NetworkPacket {
public:
    static constexpr uint32_t kCapacity = 1400;

    NetworkPacket();

    // Size and read position to 0; the payload keeps its bytes.
    void Clear();

    // Each add checks the whole value first and reports through ReportError when it does not fit,
    // leaving the packet unchanged.
    void AddByte(int value);
    void AddInt(int value);
    void AddUInt(uint32_t value);
    void AddFloat(float value);
    // Nothing for null bytes or n of 0.
    void AddData(const void* bytes, uint32_t n);
    // The count and the bytes, or nothing at all.
    void AddString(const char* text);

    // A read that does not fit returns 0 (or an empty string) and leaves the position alone.
    uint8_t GetByte();
    int GetInt();
    uint32_t GetUInt();
    float GetFloat();
    // Reads a string field into out; returns the text bytes taken (the count is cut to the payload).
    uint32_t GetString(Utf8String& out);

    // Read position; 1400 is allowed, larger is refused with a report.
    void SetPos(uint32_t position);
    // The source's first size bytes and its size; read position 0.
    void Copy(const NetworkPacket& source);

    uint32_t GetPos() const { return m_iPtr; }
    uint32_t GetSize() const { return m_iSize; }
    const uint8_t* GetBuffer() const { return m_Buffer; }
    // For receivers that fill the payload directly; SetSize clamps to the capacity.
    uint8_t* GetWritableBuffer() { return m_Buffer; }
    void SetSize(uint32_t size) { m_iSize = size > kCapacity ? kCapacity : size; }

private:
    bool Fits(uint32_t position, uint32_t n) const { return n <= kCapacity && position <= kCapacity - n; }
    // Four bytes at the end, or from the read position; nothing (false) when they do not fit.
    void AddWord(const void* value);
    bool GetWord(void* value);

    uint8_t m_Buffer[kCapacity];
    uint32_t m_iPtr;
    uint32_t m_iSize;
};

} // namespace QEL
