#pragma once
// The core opcodes 1 to 175: their assembler mnemonics and what their operands A and B mean.
// This one table serves the assembler (tools/bcasm), disassembly and debug names, and the
// load-time verification of operands. The numbering is part of the bytecode format.

#include <cstdint>
#include <string_view>

namespace QEL {

// What an instruction operand holds, as far as verification and assembly care.
enum class OperandKind : uint8_t {
    None,          // not used
    Int,           // any integer
    Float,         // the bits of a float constant
    StringConst,   // string-table index, or -1 for the empty string
    GlobalInt,     // index of an integer global
    GlobalFloat,   // index of a float global
    GlobalString,  // index of a string global
    GlobalType,    // index of a type global
    GlobalArray,   // index of an array global
    Frame,         // signed offset from a frame pointer
    Type,          // type index
    Field,         // field of the type in operand B (its index in the file, its offset once loaded)
    FieldType,     // the type of a field operand
    Label,         // label number
    Target,        // instruction index to jump to
    Instruction,   // instruction index whose opcode is rewritten
    Opcode,        // opcode written by a patch
    ValueCount,    // number of value slots (0 to the value stack size)
    StringCount,   // number of string slots (0 to the string stack size)
    ListCount,     // number of initialiser values (0 or more)
    Dimensions,    // 1 to 6
    ArrayKind,     // element kind in bits 0-7, type index from bit 8
    Plugin,        // plugin index
    PluginCommand, // command index in the plugin of operand A
};

struct CoreOpcodeInfo {
    std::string_view mnemonic; // empty for the unassigned opcodes
    OperandKind a;
    OperandKind b;
};

namespace CoreOpcodeDetail {
using K = OperandKind;
inline constexpr CoreOpcodeInfo kTable[176] = {
    {"", K::None, K::None},                      // 0 is no opcode
    {"BADCONTINUE", K::None, K::None},           // 1 "continue" outside a loop
    {"BADEXIT", K::None, K::None},               // 2 "exit" outside a loop
    {"BADEXITFUNCTION", K::None, K::None},       // 3 "exitfunction" outside a function
    {"NOP", K::None, K::None},                   // 4
    {"PUSHINT", K::Int, K::None},                // 5
    {"PUSHFLOAT", K::Float, K::None},            // 6
    {"PUSHSTR", K::StringConst, K::None},        // 7
    {"LOADGINT", K::GlobalInt, K::None},         // 8
    {"LOADGFLOAT", K::GlobalFloat, K::None},     // 9
    {"LOADGSTR", K::GlobalString, K::None},      // 10
    {"LOADGTYPE", K::GlobalType, K::None},       // 11
    {"LOADGARRAY", K::GlobalArray, K::None},     // 12
    {"LOADLINT", K::Frame, K::None},             // 13
    {"LOADLFLOAT", K::Frame, K::None},           // 14
    {"LOADLSTR", K::Frame, K::None},             // 15
    {"LOADLTYPE", K::Frame, K::None},            // 16
    {"LOADLARRAY", K::Frame, K::None},           // 17
    {"NEWTMPTYPE", K::Type, K::None},            // 18
    {"NEWTMPARRAY", K::None, K::None},           // 19
    {"POP", K::None, K::None},                   // 20
    {"POPSTR", K::None, K::None},                // 21
    {"FREETMPTYPE", K::None, K::None},           // 22
    {"FREETMPARRAY", K::None, K::None},          // 23
    {"AGETINT", K::None, K::None},               // 24
    {"AGETFLOAT", K::None, K::None},             // 25
    {"AGETSTR", K::None, K::None},               // 26
    {"AGETTYPE", K::None, K::None},              // 27
    {"AGETARRAY", K::None, K::None},             // 28
    {"FGETINT", K::Field, K::FieldType},         // 29
    {"FGETFLOAT", K::Field, K::FieldType},       // 30
    {"FGETSTR", K::Field, K::FieldType},         // 31
    {"FGETTYPE", K::Field, K::FieldType},        // 32
    {"FGETARRAY", K::Field, K::FieldType},       // 33
    {"GOSUB", K::Label, K::None},                // 34
    {"RETURN", K::None, K::None},                // 35
    {"CALL", K::Target, K::None},                // 36
    {"RETFUNC", K::None, K::None},               // 37
    {"RESERVE", K::ValueCount, K::StringCount},  // 38
    {"NEWLTYPE", K::Frame, K::Type},             // 39
    {"NEWLARRAY", K::Frame, K::None},            // 40
    {"RELEASE", K::ValueCount, K::StringCount},  // 41
    {"FREELTYPE", K::Frame, K::None},            // 42
    {"FREELARRAY", K::Frame, K::None},           // 43
    {"ALEN", K::None, K::None},                  // 44
    {"DIM", K::Dimensions, K::ArrayKind},        // 45
    {"SETLEN", K::None, K::None},                // 46
    {"INITINT", K::ListCount, K::Int},           // 47
    {"INITFLOAT", K::ListCount, K::Int},         // 48
    {"INITSTR", K::ListCount, K::Int},           // 49
    {"APPENDINT", K::None, K::None},             // 50
    {"APPENDFLOAT", K::None, K::None},           // 51
    {"APPENDSTR", K::None, K::None},             // 52
    {"APPENDTYPE", K::None, K::None},            // 53
    {"APPENDARRAY", K::None, K::None},           // 54
    {"INSERTINT", K::None, K::None},             // 55
    {"INSERTFLOAT", K::None, K::None},           // 56
    {"INSERTSTR", K::None, K::None},             // 57
    {"INSERTTYPE", K::None, K::None},            // 58
    {"INSERTARRAY", K::None, K::None},           // 59
    {"REMOVELAST", K::None, K::None},            // 60
    {"REMOVEAT", K::None, K::None},              // 61
    {"ASWAP", K::None, K::None},                 // 62
    {"REVERSE", K::None, K::None},               // 63
    {"SORT", K::Int, K::None},                   // 64
    {"SORTEDINSERT", K::None, K::None},          // 65
    {"SORTEDINSERTSTR", K::None, K::None},       // 66
    {"BSEARCH", K::None, K::None},               // 67
    {"BSEARCHSTR", K::None, K::None},            // 68
    {"COPYARRAYKEEP", K::None, K::None},         // 69
    {"COPYTYPEKEEP", K::None, K::None},          // 70
    {"FTOI", K::None, K::None},                  // 71
    {"ITOF", K::None, K::None},                  // 72
    {"ADDGINT", K::GlobalInt, K::None},          // 73
    {"ADDGFLOAT", K::GlobalFloat, K::None},      // 74
    {"ADDLINT", K::Frame, K::None},              // 75
    {"ADDLFLOAT", K::Frame, K::None},            // 76
    {"AADDINT", K::None, K::None},               // 77
    {"AADDFLOAT", K::None, K::None},             // 78
    {"FADDINT", K::Field, K::FieldType},         // 79
    {"FADDFLOAT", K::Field, K::FieldType},       // 80
    {"SUBGINT", K::GlobalInt, K::None},          // 81
    {"SUBGFLOAT", K::GlobalFloat, K::None},      // 82
    {"SUBLINT", K::Frame, K::None},              // 83
    {"SUBLFLOAT", K::Frame, K::None},            // 84
    {"ASUBINT", K::None, K::None},               // 85
    {"ASUBFLOAT", K::None, K::None},             // 86
    {"FSUBINT", K::Field, K::FieldType},         // 87
    {"FSUBFLOAT", K::Field, K::FieldType},       // 88
    {"ADDI", K::None, K::None},                  // 89
    {"SUBI", K::None, K::None},                  // 90
    {"MULI", K::None, K::None},                  // 91
    {"DIVI", K::None, K::None},                  // 92
    {"MODI", K::None, K::None},                  // 93
    {"POWI", K::None, K::None},                  // 94
    {"NEGI", K::None, K::None},                  // 95
    {"SHL", K::None, K::None},                   // 96
    {"SHR", K::None, K::None},                   // 97
    {"AND", K::None, K::None},                   // 98
    {"OR", K::None, K::None},                    // 99
    {"XOR", K::None, K::None},                   // 100
    {"NOT", K::None, K::None},                   // 101
    {"LAND", K::None, K::None},                  // 102
    {"LOR", K::None, K::None},                   // 103
    {"LNOT", K::None, K::None},                  // 104
    {"ADDF", K::None, K::None},                  // 105
    {"SUBF", K::None, K::None},                  // 106
    {"MULF", K::None, K::None},                  // 107
    {"DIVF", K::None, K::None},                  // 108
    {"MODF", K::None, K::None},                  // 109
    {"POWF", K::None, K::None},                  // 110
    {"NEGF", K::None, K::None},                  // 111
    {"CONCAT", K::None, K::None},                // 112
    {"DUP", K::None, K::None},                   // 113
    {"STOREGINT", K::GlobalInt, K::None},        // 114
    {"STOREGFLOAT", K::GlobalFloat, K::None},    // 115
    {"STOREGSTR", K::GlobalString, K::None},     // 116
    {"COPYTYPE", K::None, K::None},              // 117
    {"COPYARRAY", K::None, K::None},             // 118
    {"STORELINT", K::Frame, K::None},            // 119
    {"STORELFLOAT", K::Frame, K::None},          // 120
    {"STORELSTR", K::Frame, K::None},            // 121
    {"ASETINT", K::None, K::None},               // 122
    {"ASETFLOAT", K::None, K::None},             // 123
    {"ASETSTR", K::None, K::None},               // 124
    {"FSETINT", K::Field, K::FieldType},         // 125
    {"FSETFLOAT", K::Field, K::FieldType},       // 126
    {"FSETSTR", K::Field, K::FieldType},         // 127
    {"LTI", K::None, K::None},                   // 128
    {"LEI", K::None, K::None},                   // 129
    {"GTI", K::None, K::None},                   // 130
    {"GEI", K::None, K::None},                   // 131
    {"EQI", K::None, K::None},                   // 132
    {"NEI", K::None, K::None},                   // 133
    {"LTF", K::None, K::None},                   // 134
    {"LEF", K::None, K::None},                   // 135
    {"GTF", K::None, K::None},                   // 136
    {"GEF", K::None, K::None},                   // 137
    {"EQF", K::None, K::None},                   // 138
    {"NEF", K::None, K::None},                   // 139
    {"LTS", K::None, K::None},                   // 140
    {"LES", K::None, K::None},                   // 141
    {"GTS", K::None, K::None},                   // 142
    {"GES", K::None, K::None},                   // 143
    {"EQS", K::None, K::None},                   // 144
    {"NES", K::None, K::None},                   // 145
    {"JNZ", K::Target, K::None},                 // 146
    {"JZ", K::Target, K::None},                  // 147
    {"JMP", K::Target, K::None},                 // 148
    {"JMPLABEL", K::Label, K::None},             // 149
    {"CASEINT", K::Target, K::None},             // 150
    {"CASEFLOAT", K::Target, K::None},           // 151
    {"CASESTR", K::Target, K::None},             // 152
    {"PATCHIF", K::Instruction, K::Opcode},      // 153
    {"PATCH", K::Instruction, K::Opcode},        // 154
    {"PLUGINCALL", K::Plugin, K::PluginCommand}, // 155
    {"ALOADJSON", K::None, K::None},             // 156
    {"ASAVEJSON", K::None, K::None},             // 157
    {"AFROMJSON", K::None, K::None},             // 158
    {"ATOJSON", K::None, K::None},               // 159
    {"TFROMJSON", K::None, K::None},             // 160
    {"TTOJSON", K::None, K::None},               // 161
    {"", K::None, K::None},                      // 162 unassigned
    {"", K::None, K::None},                      // 163 unassigned
    {"", K::None, K::None},                      // 164 unassigned
    {"FIND", K::None, K::None},                  // 165
    {"FINDSTR", K::None, K::None},               // 166
    {"", K::None, K::None},                      // 167 unassigned
    {"", K::None, K::None},                      // 168 unassigned
    {"", K::None, K::None},                      // 169 unassigned
    {"", K::None, K::None},                      // 170 unassigned
    {"YIELDSYNC", K::None, K::None},             // 171
    {"YIELDSWAP", K::None, K::None},             // 172
    {"ILLEGAL", K::None, K::None},               // 173
    {"END", K::None, K::None},                   // 174
    {"", K::None, K::None},                      // 175 unassigned
};
} // namespace CoreOpcodeDetail

inline constexpr int32_t kCoreOpcodeCount = 175;

// The core opcode's entry, or null outside 1 to 175 and for the unassigned ones.
constexpr const CoreOpcodeInfo* FindCoreOpcode(int32_t opcode) {
    if (opcode < 1 || opcode > kCoreOpcodeCount) return nullptr;
    const CoreOpcodeInfo& info = CoreOpcodeDetail::kTable[opcode];
    return info.mnemonic.empty() ? nullptr : &info;
}

// The opcode of a core mnemonic (exact, upper case), or 0.
constexpr int32_t FindCoreOpcodeByMnemonic(std::string_view mnemonic) {
    for (int32_t i = 1; i <= kCoreOpcodeCount; ++i)
        if (!mnemonic.empty() && CoreOpcodeDetail::kTable[i].mnemonic == mnemonic) return i;
    return 0;
}

} // namespace QEL
