#pragma once
// The records of a loaded program: instructions, user types and their fields, script arrays and
// type instances, plugins, the debug tables, and one value-stack slot. Their layouts are fixed
// because type instances embed strings, instances and arrays by value at byte offsets.

#include "foundation/utf8_string.h"

#include <cstdint>
#include <memory>

namespace QEL {

// One instruction; the loader appends an end instruction (opcode 174) after the last.
struct Instruction {
    int32_t opcode;
    int32_t line;   // source line
    int32_t a;      // operand A: an integer, float bits, an index, or a field's byte offset
    int32_t b;      // operand B
    int32_t file;   // include-file index
    uint32_t flags; // bit 0 breakpoint, bit 1 just stopped here (debug run loop)
};
static_assert(sizeof(Instruction) == 24, "the instruction record is 24 bytes");

inline constexpr uint32_t kInstructionBreakpoint = 1;
inline constexpr uint32_t kInstructionStopped = 2;

// A script array or sub-array header. Storage holds capacity 32-bit values (kinds 1, 2) or
// capacity pointers to owned Utf8String, TypeInstance or ScriptArray objects (kinds 3, 4, 5);
// every element up to the capacity exists.
struct ScriptArray {
    uint32_t count;     // elements in use
    uint32_t typeWord;  // bits 0-2 storage kind, 3-5 dimensions from here down, 6-8 leaf kind, 9+ type
    int32_t capacity;   // elements allocated
    int32_t tempMarker; // call depth + 1 of the frame that made a temporary; 0 otherwise
    void* storage;
};
static_assert(sizeof(ScriptArray) == 24, "array headers are embedded in 24-byte fields");

// A value of a user type: its fields lie in one zero-filled block at their byte offsets.
struct TypeInstance {
    uint32_t size; // bytes of the field block
    int32_t typeIndex;
    uint8_t* fields;    // owned
    int32_t tempMarker; // as for ScriptArray
};
static_assert(sizeof(TypeInstance) == 24, "type-instance headers are embedded in 24-byte fields");

inline constexpr uint32_t MakeArrayTypeWord(uint32_t kind, uint32_t dimensions, uint32_t leafKind,
                                            uint32_t typeIndex) {
    return (kind & 7u) | ((dimensions & 7u) << 3) | ((leafKind & 7u) << 6) | (typeIndex << 9);
}
inline constexpr uint32_t GetArrayKind(const ScriptArray* array) {
    return array->typeWord & 7u;
}
inline constexpr uint32_t GetArrayDimensions(const ScriptArray* array) {
    return (array->typeWord >> 3) & 7u;
}
inline constexpr uint32_t GetArrayLeafKind(const ScriptArray* array) {
    return (array->typeWord >> 6) & 7u;
}
inline constexpr uint32_t GetArrayTypeIndex(const ScriptArray* array) {
    return array->typeWord >> 9;
}

// Typed views of an array's storage.
inline int32_t* ArrayInts(const ScriptArray* a) {
    return static_cast<int32_t*>(a->storage);
}
inline float* ArrayFloats(const ScriptArray* a) {
    return static_cast<float*>(a->storage);
}
inline Utf8String** ArrayStrings(const ScriptArray* a) {
    return static_cast<Utf8String**>(a->storage);
}
inline TypeInstance** ArrayTypes(const ScriptArray* a) {
    return static_cast<TypeInstance**>(a->storage);
}
inline ScriptArray** ArraySubArrays(const ScriptArray* a) {
    return static_cast<ScriptArray**>(a->storage);
}

struct TypeField {
    Utf8String name;
    std::unique_ptr<int32_t[]> bounds; // array fields: declared upper bound per dimension
    int32_t typeIndex = 0;             // nested type, or element type of an array of types
    uint16_t dimensionCount = 0;
    uint16_t declarationPosition = 0;
    uint32_t offset = 0;  // byte offset in the field block
    uint8_t kind = 0;     // 1 integer, 2 float, 3 string, 4 type, 5 array, 0 unknown
    uint8_t leafKind = 0; // array fields: 1 to 4
};

struct TypeStruct {
    uint32_t fieldCount = 0;
    uint32_t size = 0;    // bytes of an instance's field block
    int32_t keyField = 0; // index of the first declared field (sorting and searching)
    std::unique_ptr<TypeField[]> fields;
    // Field indices by declaration position (JSON output, the debugger's display).
    std::unique_ptr<uint32_t[]> declarationOrder;
};

struct PluginCommand {
    void* function = nullptr; // null when the record was absent or not resolved
    uint8_t parameterCount = 0;
    uint8_t parameterTypes[32] = {}; // 1 integer, 2 float, 3 string
    uint8_t returnType = 0;          // 1 integer, 2 float, 3 string, anything else none
};

struct PluginInfo {
    std::unique_ptr<char[]> name;
    int32_t commandCount = 0;
    std::unique_ptr<PluginCommand[]> commands;
    void* library = nullptr; // the loaded library, released by UnloadProgram
};

struct VariableInfo {
    Utf8String name;
    int32_t slot = 0; // offset from the frame pointer (the string frame pointer for strings)
    uint16_t typeIndex = 0;
    uint8_t kind = 0; // 1 integer, 2 float, 3 string, 4 type
    uint8_t isArray = 0;
};

struct FunctionInfo {
    Utf8String name;
    int32_t entry = 0;
    int32_t variableCount = 0;
    std::unique_ptr<VariableInfo[]> variables;
};

// Debugger state kept on the program (owned by the debugger, freed by UnloadProgram).
struct Breakpoint {
    int32_t includeFile = 0;
    int32_t line = 0;
    int32_t instruction = 0;
    Breakpoint* next = nullptr;
};

struct Watch {
    Utf8String expression;
    Watch* next = nullptr;
};

// One value-stack slot: integers and floats in the low 4 bytes, references in all 8. Writing an
// integer or a float leaves the upper 4 bytes as they were.
union StackSlot {
    int32_t i;
    uint32_t u;
    float f;
    TypeInstance* type;
    ScriptArray* array;
    void* pointer;
    uint64_t bits;
};
static_assert(sizeof(StackSlot) == 8, "value-stack slots are 8 bytes");

} // namespace QEL
