#pragma once
// Writes bytecode files section by section (docs/bytecode-format.md). Every table is a plain public
// member so that tests can build programs directly, and craft broken files by setting fields the
// assembler would never produce. Names are scrambled with the format's name key on the way out.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace QEL {

class BytecodeWriter {
public:
    struct PluginCommand {
        bool present = true;                  // false writes only the present byte 0
        uint8_t returnType = 0;               // 0 none, 1 integer, 2 float, 3 string
        std::vector<uint8_t> parameterTypes;  // 1 integer, 2 float, 3 string
        std::array<std::string, 5> skipped{}; // the five strings the player does not read
        std::string exportName;
    };
    struct Plugin {
        std::string name;
        std::vector<PluginCommand> commands;
    };
    struct Field {
        int32_t kindCode = 1; // 1-4 scalars and types, 11-14 arrays
        int32_t typeIndex = 0;
        int32_t declarationPosition = 0;
        std::vector<int32_t> bounds; // array fields: declared upper bound of each dimension
        std::string name;
    };
    struct Type {
        std::vector<Field> fields;
        // Index of the key field; unset: the field with the lowest declaration position.
        std::optional<int32_t> keyField;
    };
    struct IntVariable {
        int32_t value = 0;
        std::string name;
    };
    struct FloatVariable {
        float value = 0;
        std::string name;
    };
    struct StringVariable {
        int32_t stringIndex = -1; // -1: empty
        std::string name;
    };
    struct TypeVariable {
        int32_t typeIndex = 0;
        std::string name;
    };
    struct ArrayVariable {
        int32_t elementKind = 1; // 1 integer, 2 float, 3 string, 4 type
        int32_t typeIndex = 0;
        std::vector<int32_t> bounds; // its size is the dimension count written
        bool hasDefaults = false;
        std::vector<int32_t> defaults; // written as they stand (bound0 + 1 of them in a sound file)
        std::string name;
    };
    struct Instruction {
        int32_t opcode = 4;
        int32_t a = 0;
        int32_t b = 0;
        int32_t line = 0;
        int32_t file = 0;
    };
    struct Variable {
        std::string name;
        int32_t descriptor = 1; // kind in bits 0-7, array flag in bits 8-15, type index from bit 16
        int32_t slot = 0;
    };
    struct Function {
        std::string name;
        int32_t entry = 0;
        std::vector<Variable> variables;
    };

    int32_t version = 13;
    int32_t debugFlag = 1;

    std::string companyName;
    uint8_t renderMode = 2;
    int32_t reserved = 0;
    // When set, written as the header block instead of the three fields above.
    std::optional<std::string> rawHeader;

    std::vector<Plugin> plugins;
    std::vector<std::string> includeFiles;
    std::vector<std::string> strings;
    // When set, written instead of the computed string-table check value.
    std::optional<int32_t> stringCheckOverride;
    std::vector<Type> types;
    std::vector<int32_t> labels;
    std::vector<IntVariable> intVariables;
    std::vector<FloatVariable> floatVariables;
    std::vector<StringVariable> stringVariables;
    std::vector<TypeVariable> typeVariables;
    std::vector<ArrayVariable> arrayVariables;
    std::vector<Instruction> instructions;
    int32_t startIndex = 0;
    std::vector<Function> functions; // written only when debugFlag > 0

    // Index of the string in the string table, adding it when absent.
    int32_t InternString(const std::string& text);
    // Appends an instruction and returns its index.
    int32_t Emit(int32_t opcode, int32_t a = 0, int32_t b = 0, int32_t line = 0, int32_t file = 0);

    // The whole file.
    std::string Build() const;
    // Writes the file; false when it cannot be written.
    bool Save(const std::string& path) const;

    // The check value stored after a string table.
    static int32_t StringTableCheckValue(const std::vector<std::string>& strings);
};

} // namespace QEL
