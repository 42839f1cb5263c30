#pragma once
// Constants and small pure helpers of the bytecode file format (docs/bytecode-format.md), shared
// by the loader and by the writer behind tools/bcasm, so both always agree on the layout.

#include <cstddef>
#include <cstdint>

namespace QEL::Bytecode {

// The only version this player reads.
inline constexpr int32_t kVersion = 13;

// Names (variables, type fields, functions) are stored XOR-scrambled within their UTF-8 byte
// classes with this one-byte key (Utf8String::XorScramble); the compiler uses the same value.
inline constexpr unsigned char kNameKey = 0x35;

// Longest name the reader accepts; a stored length of kMaxNameLength + 1 or more rejects the file.
inline constexpr int32_t kMaxNameLength = 1023;

// Highest opcode; the commands run from kFirstCommandOpcode to here.
inline constexpr int32_t kMaxOpcode = 2295;
inline constexpr int32_t kFirstCommandOpcode = 176;
inline constexpr int32_t kEndOpcode = 174;

// Array variables may have 1 to this many dimensions.
inline constexpr int32_t kMaxArrayDimensions = 6;
// A plugin command takes at most this many parameters.
inline constexpr int32_t kMaxPluginParameters = 32;

// Field kind codes as stored in a type record.
enum FieldKindCode : int32_t {
    kFieldInteger = 1,
    kFieldFloat = 2,
    kFieldString = 3,
    kFieldType = 4,
    kFieldIntegerArray = 11,
    kFieldFloatArray = 12,
    kFieldStringArray = 13,
    kFieldTypeArray = 14,
};

// Element kinds of arrays and fields after loading (the storage kind of an array level).
enum ValueKind : uint8_t {
    kKindNone = 0,
    kKindInteger = 1,
    kKindFloat = 2,
    kKindString = 3,
    kKindType = 4,
    kKindArray = 5,
};

// Plugin parameter and return type bytes.
enum PluginValueType : uint8_t {
    kPluginNone = 0,
    kPluginInteger = 1,
    kPluginFloat = 2,
    kPluginString = 3,
};

// Opcodes whose operand A addresses a field of a type instance: the file holds the field's index
// in A and its type in B; the loader replaces A by the field's byte offset.
constexpr bool IsFieldOpcode(int32_t opcode) {
    switch (opcode) {
    case 29:
    case 30:
    case 31:
    case 32:
    case 33:
    case 79:
    case 80:
    case 87:
    case 88:
    case 125:
    case 126:
    case 127:
        return true;
    default:
        return false;
    }
}

// The string-table check value: per string, byte i (signed) is added for odd i and subtracted for
// even i; the sum wraps in 32 bits.
class StringCheck {
public:
    void Add(const char* bytes, std::size_t length) {
        uint32_t sum = static_cast<uint32_t>(m_value);
        for (std::size_t i = 0; i < length; ++i) {
            uint32_t term = static_cast<uint32_t>(i) *
                            static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(bytes[i])));
            sum = (i & 1) ? sum + term : sum - term;
        }
        m_value = static_cast<int32_t>(sum);
    }
    int32_t Value() const { return m_value; }

private:
    int32_t m_value = 0;
};

} // namespace QEL::Bytecode
