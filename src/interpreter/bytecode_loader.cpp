/*
 * Turns a compiled program held as bytes into a ScriptProgram, reading its sections in a fixed
 * order: version and debug flag, a header block, plugins, the include-file and string tables with
 * a check value, types with computed field offsets, labels, globals under a shared memory budget,
 * instructions, and, in debug files, function records. The verifier then runs over the result. A
 * preload pass reads only the version, header and plugins. The full load then skips the header by
 * its length, and skips the plugin records when plugins are already loaded. A Reader cursor yields
 * zeros past the end, and most failures show a message and return 0 or false.
 */
#include "interpreter/bytecode_loader.h"

#include "foundation/file.h"
#include "foundation/folders.h"
#include "interpreter/bytecode_format.h"
#include "interpreter/bytecode_verifier.h"
#include "interpreter/command_table.h"
#include "interpreter/script_program.h"
#include "interpreter/show_error_message.h"
#include "platform/plugin_library.h"

#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

namespace QEL {
namespace {

// Every count is checked against the bytes left before anything is allocated for it.
constexpr char kCorrupt[] = "Bytecode error, the file is truncated or corrupt";

// Reads little-endian values; past the end of the data it reads zeros.
class Reader {
public:
    // The cursor starts at 0 and only moves forward. The data is borrowed, so it must outlive the
    // Reader.
    Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    size_t Remaining() const { return m_pos < m_size ? m_size - m_pos : 0; }
    // A negative count fails, and the product is taken in 64 bits so a large count cannot wrap.
    // For example, 3 records of 20 bytes need 60 bytes left.
    bool Fits(int64_t count, uint64_t bytesEach) const {
        return count >= 0 && static_cast<uint64_t>(count) * bytesEach <= Remaining();
    }
    // Past the end it returns 0 without moving, so a truncated field reads as zeros.
    uint8_t Byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    int32_t Int() {
        uint32_t v = 0;
        // Little-endian: the bytes 01 02 00 00 give 0x0201, which is 513.
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(Byte()) << (8 * i);
        return static_cast<int32_t>(v);
    }
    float Float() {
        int32_t bits = Int();
        float f;
        // Reinterprets the four bytes as a float bit pattern; no numeric conversion happens.
        std::memcpy(&f, &bits, 4);
        return f;
    }
    // A skip past the end parks the cursor at the end rather than beyond it.
    void Skip(size_t n) { m_pos = n < Remaining() ? m_pos + n : m_size; }
    const uint8_t* Here() const { return m_data + (m_pos < m_size ? m_pos : m_size); }

    // A length-prefixed string into a new terminated buffer; false when it runs past the end.
    bool String(std::unique_ptr<char[]>& out, uint32_t* length = nullptr) {
        // A negative or too-long length fails before any allocation. The buffer has one extra byte
        // for the terminator, so length 0 gives an empty string.
        int32_t n = Int();
        if (!Fits(n, 1)) return false;
        out.reset(new char[static_cast<size_t>(n) + 1]);
        std::memcpy(out.get(), Here(), static_cast<size_t>(n));
        out[n] = 0;
        Skip(static_cast<size_t>(n));
        if (length) *length = static_cast<uint32_t>(n);
        return true;
    }
    bool SkipString() {
        // Applies the same length checks as String, without storing anything.
        int32_t n = Int();
        if (!Fits(n, 1)) return false;
        Skip(static_cast<size_t>(n));
        return true;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

bool Fail(const char* message) {
    ShowErrorMessage(message);
    return false;
}

// The format attribute lets the compiler check each call's arguments against its format string.
bool FailF(const char* format, ...) __attribute__((format(printf, 1, 2)));
bool FailF(const char* format, ...) {
    Utf8String text;
    va_list args;
    va_start(args, format);
    // Formats into a local string that lives until Fail has shown it.
    text.FormatV(format, args);
    va_end(args);
    return Fail(text.GetText());
}

enum class NameResult { Ok, TooLong, Corrupt };

// A scrambled name: lengths of 0 or less are empty; 1024 or more are refused before reading.
NameResult ReadName(Reader& r, Utf8String& out) {
    // Checked before Fits, so an oversized length gets its own message even when enough bytes are
    // present.
    int32_t n = r.Int();
    if (n > Bytecode::kMaxNameLength) return NameResult::TooLong;
    if (n <= 0) {
        out.Free();
        return NameResult::Ok;
    }
    if (!r.Fits(n, 1)) return NameResult::Corrupt;
    // At most 1023 bytes plus the terminator reach this fixed stack buffer, as the length check
    // above guarantees.
    char buffer[Bytecode::kMaxNameLength + 1];
    std::memcpy(buffer, r.Here(), static_cast<size_t>(n));
    buffer[n] = 0;
    r.Skip(static_cast<size_t>(n));
    out.AssignUnchecked(buffer);
    // Names are stored scrambled; the shared key restores them after the copy.
    out.XorScramble(Bytecode::kNameKey);
    return NameResult::Ok;
}

bool ReadNameOrFail(Reader& r, Utf8String& out, const char* tooLong) {
    // Maps the three results to true, to the caller's own message for an overlong name, or to the
    // common corrupt-file message.
    switch (ReadName(r, out)) {
    case NameResult::Ok:
        return true;
    case NameResult::TooLong:
        return Fail(tooLong);
    default:
        return Fail(kCorrupt);
    }
}

// A plugin name is one folder below "/Plugins/": it may not climb out of it.
bool IsSafePluginName(const char* name) {
    // Rejects empty names, "." and "..", and any name containing a slash, backslash or colon. For
    // example, "Audio" passes, while "../Audio" and "C:x" do not.
    if (!name[0] || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
    return !std::strpbrk(name, "/\\:");
}

bool LoadPlugin(ScriptProgram& p, Reader& r, PluginInfo& plugin) {
    // The name is read whatever it contains, so a refused name still consumes its bytes and
    // appears in the error message.
    if (!r.String(plugin.name)) return Fail(kCorrupt);
    const char* name = plugin.name.get();
    if (IsSafePluginName(name)) {
        // The folder-relative path is mapped to the write or read folder according to the
        // program's setting.
        std::string scriptPath = std::string("/Plugins/") + name + "/" + kPluginLibraryFileName;
        std::string systemPath = p.pluginsFromWriteFolder ? MapToWriteFolder(scriptPath.c_str())
                                                          : MapToReadFolder(scriptPath.c_str());
        plugin.library = OpenPluginLibrary(systemPath.c_str());
    }
    // A refused name never opens a library, so it fails through this same message.
    if (!plugin.library)
        return FailF(
            "Failed to load plugin \"%s\" required by this app, it may not be available for this platform",
            name);
    void* receive = FindPluginSymbol(plugin.library, "ReceiveQELPtr");
    if (!receive)
        return FailF(
            "Failed to load ReceiveQELPtr function from plugin \"%s\", it must be exported undecorated",
            name);
    try {
        // The plugin receives the command lookup function. A lookup that fails inside it throws an
        // int, which is caught below.
        reinterpret_cast<void (*)(FindCommandByNameFunction)>(receive)(&FindCommandByName);
    } catch (int) {
        // A lookup the plugin made failed and was reported; the plugin cannot be used.
        return false;
    }

    int32_t count = r.Int();
    // Each command record takes at least its one flag byte.
    if (!r.Fits(count, 1)) return Fail(kCorrupt);
    // At least one element is allocated, so a count of zero still gives a valid array.
    plugin.commands.reset(new PluginCommand[count > 0 ? static_cast<size_t>(count) : 1]);
    plugin.commandCount = count;
    for (int32_t i = 0; i < count; ++i) {
        PluginCommand& command = plugin.commands[i];
        // A zero flag byte leaves that command's entry unfilled and moves on to the next record.
        if (r.Byte() == 0) continue;
        command.returnType = r.Byte();
        uint8_t parameters = r.Byte();
        // A count above kMaxPluginParameters is refused before any parameter types are read.
        if (parameters > Bytecode::kMaxPluginParameters)
            return Fail("Bytecode error, plugin command has too many parameters");
        command.parameterCount = parameters;
        for (uint8_t j = 0; j < parameters; ++j) command.parameterTypes[j] = r.Byte();
        // Five strings are skipped; the sixth names the exported function to look up.
        for (int s = 0; s < 5; ++s)
            if (!r.SkipString()) return Fail(kCorrupt);
        std::unique_ptr<char[]> exportName;
        if (!r.String(exportName)) return Fail(kCorrupt);
        command.function = FindPluginSymbol(plugin.library, exportName.get());
        if (!command.function)
            return FailF("Failed to load \"%s\" function from plugin \"%s\"", exportName.get(), name);
    }
    return true;
}

// Steps 5 and 6 of the preload: the plugin table, then each plugin in order.
bool LoadPlugins(ScriptProgram& p, Reader& r) {
    // A count of zero returns before any allocation, leaving pluginCount untouched.
    int32_t count = r.Int();
    if (count == 0) return true;
    // Each plugin record takes at least 8 bytes: its name length and its command count.
    if (!r.Fits(count, 8)) return Fail(kCorrupt);
    p.plugins.reset(new PluginInfo[static_cast<size_t>(count)]);
    p.pluginCount = static_cast<uint32_t>(count);
    for (uint32_t i = 0; i < p.pluginCount; ++i)
        if (!LoadPlugin(p, r, p.plugins[i])) return false;
    return true;
}

// Steps over plugin records in the same layout LoadPlugin reads, without opening any library.
bool SkipPlugins(Reader& r) {
    int32_t count = r.Int();
    if (!r.Fits(count, 8)) return Fail(kCorrupt);
    for (int32_t i = 0; i < count; ++i) {
        if (!r.SkipString()) return Fail(kCorrupt);
        int32_t commands = r.Int();
        if (!r.Fits(commands, 1)) return Fail(kCorrupt);
        for (int32_t c = 0; c < commands; ++c) {
            if (r.Byte() == 0) continue;
            r.Byte();
            // The parameter count byte is read and that many type bytes are skipped.
            r.Skip(r.Byte());
            // Six strings: the five LoadPlugin skips plus the export name.
            for (int s = 0; s < 6; ++s)
                if (!r.SkipString()) return Fail(kCorrupt);
        }
    }
    return true;
}

// The header block by the preload's rules, bounded by the block's length L.
void ReadHeader(ScriptProgram& p, Reader& r) {
    // Reset first, so any early return leaves both fields at 0.
    p.renderMode = 0;
    p.reservedHeaderValue = 0;
    int32_t length = r.Int();
    if (length <= 0) return;
    // The inner reader is limited to the block, so the optional fields read below cannot run into
    // the next section.
    size_t blockSize =
        static_cast<size_t>(length) < r.Remaining() ? static_cast<size_t>(length) : r.Remaining();
    Reader block(r.Here(), blockSize);
    // The outer reader moves past the whole block, however much the inner reader consumes.
    r.Skip(static_cast<size_t>(length));
    if (length < 4) return;
    std::unique_ptr<char[]> folder;
    uint32_t folderLength = 0;
    if (!block.String(folder, &folderLength)) return;
    p.companyFolderName.Assign(folder.get());
    // The block length decides which optional fields exist. With a two-character folder name the
    // string takes 6 bytes, so a length of 7 adds the render mode byte, and a length of 8 or more
    // also reads the integer after it.
    if (static_cast<int64_t>(length) > 4 + static_cast<int64_t>(folderLength)) p.renderMode = block.Byte();
    if (static_cast<int64_t>(length) > 5 + static_cast<int64_t>(folderLength))
        p.reservedHeaderValue = block.Int();
}

// ---- LoadBytecode's sections ---------------------------------------------------------------------

bool ReadTextTable(Reader& r, uint32_t& count, std::unique_ptr<std::unique_ptr<char[]>[]>& table,
                   Bytecode::StringCheck* check) {
    int32_t n = r.Int();
    // Each entry takes at least its 4-byte length.
    if (!r.Fits(n, 4)) return Fail(kCorrupt);
    count = static_cast<uint32_t>(n);
    // An empty table leaves its pointer unallocated.
    if (n == 0) return true;
    table.reset(new std::unique_ptr<char[]>[count]);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t length = 0;
        if (!r.String(table[i], &length)) return Fail(kCorrupt);
        // Only the string table is passed a check, so include file names do not enter the check
        // value.
        if (check) check->Add(table[i].get(), length);
    }
    return true;
}

bool ReadTypes(ScriptProgram& p, Reader& r) {
    int32_t count = r.Int();
    // Each type takes at least 8 bytes: its field count and its key field index.
    if (!r.Fits(count, 8)) return Fail(kCorrupt);
    p.typeCount = static_cast<uint32_t>(count);
    p.types.reset(new TypeStruct[count > 0 ? static_cast<size_t>(count) : 1]);
    for (uint32_t t = 0; t < p.typeCount; ++t) {
        TypeStruct& type = p.types[t];
        int32_t fieldCount = r.Int();
        // Each field record takes at least 20 bytes: code, type index, declaration position,
        // dimension count and name length.
        if (!r.Fits(fieldCount, 20)) return Fail(kCorrupt);
        type.fieldCount = static_cast<uint32_t>(fieldCount);
        type.fields.reset(new TypeField[fieldCount > 0 ? static_cast<size_t>(fieldCount) : 1]);
        uint32_t offset = 0;
        for (uint32_t f = 0; f < type.fieldCount; ++f) {
            TypeField& field = type.fields[f];
            int32_t code = r.Int();
            // Codes 1 to 4 become the kind directly. Codes 11 to 14 become an array whose leaf
            // kind is the code minus 10, so 13 is an array of strings.
            if (code >= Bytecode::kFieldInteger && code <= Bytecode::kFieldType) {
                field.kind = static_cast<uint8_t>(code);
            } else if (code >= Bytecode::kFieldIntegerArray && code <= Bytecode::kFieldTypeArray) {
                field.kind = Bytecode::kKindArray;
                field.leafKind = static_cast<uint8_t>(code - 10);
            } else {
                ShowErrorMessage("Bytecode error, Unrecognised variable type");
            }
            // Floats get offsets in declaration order in this first pass; integers are placed
            // after all other fields in the loop below.
            if (field.kind == Bytecode::kKindFloat) {
                field.offset = offset;
                offset += 4;
            } else if (field.kind >= Bytecode::kKindString) {
                // Strings and headers hold pointers: they start on an 8-byte boundary, so a float
                // before them leaves 4 bytes of padding.
                offset = (offset + 7) & ~7u;
                field.offset = offset;
                // Each string, type or array field takes 24 bytes. Example: float, string and
                // integer fields give the float offset 0, the string offset 8 after 4 bytes of
                // padding, and the integer offset 32, for a size of 36.
                offset += 24;
            }
            field.typeIndex = r.Int();
            // The declaration position is stored narrowed to 16 bits.
            field.declarationPosition = static_cast<uint16_t>(r.Int());
            int32_t dimensions = r.Int();
            if (field.kind == Bytecode::kKindArray) {
                if (dimensions < 1) return Fail("Bytecode error, Array has no dimensions");
                if (dimensions > Bytecode::kMaxArrayDimensions)
                    return Fail("Bytecode error, Array has too many dimensions");
            }
            // Bounds are read for any field that has dimensions, so the reader stays in step even
            // when the bounds are discarded.
            if (dimensions > 0) {
                if (!r.Fits(dimensions, 4)) return Fail(kCorrupt);
                std::unique_ptr<int32_t[]> bounds(new int32_t[static_cast<size_t>(dimensions)]);
                for (int32_t d = 0; d < dimensions; ++d) bounds[d] = r.Int();
                // Only array fields keep their bounds; other fields have no dimensions.
                if (field.kind == Bytecode::kKindArray) {
                    field.bounds = std::move(bounds);
                    field.dimensionCount = static_cast<uint16_t>(dimensions);
                }
            }
            if (!ReadNameOrFail(r, field.name, "Type field name is too long")) return false;
        }
        for (uint32_t f = 0; f < type.fieldCount; ++f) {
            // Integers are packed last, after the 8-byte-aligned fields, so they need no padding.
            if (type.fields[f].kind != Bytecode::kKindInteger) continue;
            type.fields[f].offset = offset;
            offset += 4;
        }
        type.keyField = r.Int();
        // The size is the final end offset, with no rounding.
        type.size = offset;
    }
    std::string message;
    // The verifier checks the finished table and fills in the message it fails with.
    if (!VerifyTypeTable(p, message)) return Fail(message.c_str());
    return true;
}

// One table of global variables: the count, then each record's value (readValue(i), at least
// valueBytes) and, in debug files, its name.
template <class T, class ReadValue>
bool ReadVariables(ScriptProgram& p, Reader& r, uint64_t valueBytes, uint32_t& count,
                   std::unique_ptr<T[]>& values, std::unique_ptr<Utf8String[]>& names, ReadValue readValue,
                   const char* tooLong) {
    int32_t n = r.Int();
    // The bytes a record takes at least: its value, and its name's length in debug files.
    if (!r.Fits(n, valueBytes + (p.debugFlag > 0 ? 4 : 0))) return Fail(kCorrupt);
    count = static_cast<uint32_t>(n);
    // The trailing parentheses value-initialise the array, so integers and floats start at zero.
    // At least one element is always allocated.
    values.reset(new T[n > 0 ? static_cast<size_t>(n) : 1]());
    if (p.debugFlag > 0) names.reset(new Utf8String[count > 0 ? count : 1]);
    for (uint32_t i = 0; i < count; ++i) {
        // A failing value reader has already shown its message, so the failure is only passed up.
        if (!readValue(i)) return false;
        if (p.debugFlag > 0 && !ReadNameOrFail(r, names[i], tooLong)) return false;
    }
    return true;
}

bool ReadGlobals(ScriptProgram& p, Reader& r, GlobalMemoryBudget& budget) {
    if (!ReadVariables(
            p, r, 4, p.intVariableCount, p.intVariables, p.intVariableNames,
            [&](uint32_t i) {
                p.intVariables[i] = r.Int();
                return true;
            },
            "Integer variable name is too long"))
        return false;

    if (!ReadVariables(
            p, r, 4, p.floatVariableCount, p.floatVariables, p.floatVariableNames,
            [&](uint32_t i) {
                p.floatVariables[i] = r.Float();
                return true;
            },
            "Float variable name is too long"))
        return false;

    if (!ReadVariables(
            p, r, 4, p.stringVariableCount, p.stringVariables, p.stringVariableNames,
            [&](uint32_t i) {
                int32_t index = r.Int();
                // A negative index leaves the string empty; an index at or past the string count
                // is refused.
                if (index >= 0 && static_cast<uint32_t>(index) >= p.stringCount)
                    return Fail("Bytecode error, String table index out of bounds when reading string "
                                "variable default value");
                if (index >= 0) p.stringVariables[i].Assign(p.strings[index].get());
                return true;
            },
            "String variable name is too long"))
        return false;

    if (!ReadVariables(
            p, r, 4, p.typeVariableCount, p.typeVariables, p.typeVariableNames,
            [&](uint32_t i) {
                int32_t type = r.Int();
                if (type < 0 || static_cast<uint32_t>(type) >= p.typeCount)
                    return Fail("Bytecode error, Type struct index out of bounds when reading type variable");
                // The budget is charged before the instance is built, so oversized globals fail
                // before allocating.
                if (!budget.AddType(type))
                    return Fail("Bytecode error, global variables need too much memory");
                p.ConstructTypeInstance(&p.typeVariables[i], type);
                return true;
            },
            "Type variable name is too long"))
        return false;

    // Each array record needs at least 16 bytes: kind, type index, dimension count and
    // default-values flag, with the bounds coming after the dimension count.
    return ReadVariables(
        p, r, 16, p.arrayVariableCount, p.arrayVariables, p.arrayVariableNames,
        [&](uint32_t i) {
            ScriptArray* array = &p.arrayVariables[i];
            int32_t kind = r.Int();
            int32_t typeIndex = r.Int();
            int32_t dimensions = r.Int();
            if (dimensions < 1) return Fail("Bytecode error, Array has no dimensions");
            if (dimensions > Bytecode::kMaxArrayDimensions)
                return Fail("Bytecode error, Array has too many dimensions");
            // Only integer, float, string and type leaves are allowed; nesting is expressed
            // through dimensions.
            if (kind < Bytecode::kKindInteger || kind > Bytecode::kKindType)
                return Fail("Bytecode error, Unrecognised array variable type");
            if (kind == Bytecode::kKindType &&
                (typeIndex < 0 || static_cast<uint32_t>(typeIndex) >= p.typeCount))
                return Fail("Bytecode error, Type struct index out of bounds when reading array variable");
            // Non-type arrays carry type index 0 whatever the file stored.
            if (kind != Bytecode::kKindType) typeIndex = 0;
            uint32_t leaf = static_cast<uint32_t>(kind);
            // A single dimension stores its leaf kind directly. More dimensions use kind 5, an
            // array of arrays, at the top level, with the leaf kind recorded separately.
            uint32_t dims = static_cast<uint32_t>(dimensions);
            *array = ScriptArray{
                0, MakeArrayTypeWord(dims == 1 ? leaf : 5u, dims, leaf, static_cast<uint32_t>(typeIndex)), 0,
                0, nullptr};
            int32_t bounds[Bytecode::kMaxArrayDimensions];
            for (uint32_t d = 0; d < dims; ++d) bounds[d] = r.Int();
            // The bounds are charged to the budget before DimArray allocates them.
            if (!budget.AddArray(dims, bounds, leaf, static_cast<uint32_t>(typeIndex)))
                return Fail("Bytecode error, global variables need too much memory");
            p.DimArray(array, dims, bounds, leaf, static_cast<uint32_t>(typeIndex));
            // A nonzero flag means default values follow the bounds.
            if (r.Int() != 0) {
                if (kind == Bytecode::kKindType)
                    return Fail("Bytecode error, Array of types should not have default values");
                if (dims > 1)
                    return Fail("Bytecode error, Only arrays of one dimension can have default values");
                // The bound is the highest index, so bound 4 means 5 values and bound -1 means
                // none. Widening avoids overflow at INT32_MAX.
                int64_t values = static_cast<int64_t>(bounds[0]) + 1;
                if (values < 0) values = 0;
                if (!r.Fits(values, 4)) return Fail(kCorrupt);
                for (int64_t v = 0; v < values; ++v) {
                    int32_t value = r.Int();
                    // DIM refused a bad bound: the values are read but have nowhere to go.
                    if (static_cast<uint64_t>(v) >= array->count) continue;
                    if (kind == Bytecode::kKindString) {
                        // -1 means no default for that element; other negative values and indexes
                        // past the table are refused.
                        if (value < -1 || (value >= 0 && static_cast<uint32_t>(value) >= p.stringCount))
                            return Fail("Bytecode error, String table index out of bounds when reading array "
                                        "variable default value");
                        if (value >= 0) ArrayStrings(array)[v]->Assign(p.strings[value].get());
                    } else {
                        // Integer and float defaults are stored as raw 32 bits through the integer
                        // view of the same storage.
                        ArrayInts(array)[v] = value;
                    }
                }
            }
            return true;
        },
        "Array variable name is too long");
}

bool ReadInstructions(ScriptProgram& p, Reader& r) {
    int32_t n = r.Int();
    int32_t start = r.Int();
    // Each instruction takes 20 bytes: opcode, two operands, line and file. The start value read
    // before it becomes the initial program counter.
    if (!r.Fits(n, 20)) return Fail(kCorrupt);
    p.instructionCount = static_cast<uint32_t>(n);
    // One extra value-initialised slot holds the end instruction added after the loop.
    p.instructions.reset(new Instruction[p.instructionCount + 1]());
    p.programCounter = start;
    for (uint32_t i = 0; i < p.instructionCount; ++i) {
        Instruction& ins = p.instructions[i];
        ins.opcode = r.Int();
        ins.a = r.Int();
        ins.b = r.Int();
        ins.line = r.Int();
        ins.file = r.Int();
        ins.flags = 0;
        // Opcodes above the highest known one are refused, because such a file needs a newer
        // player.
        if (ins.opcode > Bytecode::kMaxOpcode)
            return Fail("Bytecode contains unknown instructions, please update the QEL Player");
        if (Bytecode::IsFieldOpcode(ins.opcode)) {
            if (ins.b < 0 || static_cast<uint32_t>(ins.b) >= p.typeCount)
                return Fail("Bytecode error, invalid type index when calculating variable offsets");
            const TypeStruct& type = p.types[ins.b];
            if (ins.a < 0 || static_cast<uint32_t>(ins.a) >= type.fieldCount)
                return Fail("Bytecode error, invalid variable index when calculating variable offsets");
            // Example: for a type with float, string and integer fields, operand A of 2 becomes
            // 32, the integer's byte offset.
            ins.a = static_cast<int32_t>(type.fields[ins.a].offset);
        }
    }
    Instruction& end = p.instructions[p.instructionCount];
    end.opcode = Bytecode::kEndOpcode;
    end.a = end.b = 0;
    end.file = 0;
    // The end instruction takes the last real line, so errors reached there point at the script's
    // end.
    end.line = p.instructionCount > 0 ? p.instructions[p.instructionCount - 1].line : 0;
    end.flags = 0;
    return true;
}

bool ReadFunctions(ScriptProgram& p, Reader& r) {
    int32_t n = r.Int();
    // Each function takes at least 12 bytes (name length, entry and variable count), and each of
    // its variables likewise takes name length, descriptor and slot.
    if (!r.Fits(n, 12)) return Fail(kCorrupt);
    p.functionCount = static_cast<uint32_t>(n);
    p.functions.reset(new FunctionInfo[n > 0 ? static_cast<size_t>(n) : 1]);
    for (uint32_t i = 0; i < p.functionCount; ++i) {
        FunctionInfo& f = p.functions[i];
        if (!ReadNameOrFail(r, f.name, "Function name is too long")) return false;
        f.entry = r.Int();
        int32_t count = r.Int();
        if (!r.Fits(count, 12)) return Fail(kCorrupt);
        f.variableCount = count;
        f.variables.reset(new VariableInfo[count > 0 ? static_cast<size_t>(count) : 1]);
        for (int32_t v = 0; v < count; ++v) {
            VariableInfo& info = f.variables[v];
            if (!ReadNameOrFail(r, info.name, "Function parameter or variable name is too long"))
                return false;
            // The descriptor packs the kind in the low byte, an array flag in the next byte, and
            // the type index in the top 16 bits.
            uint32_t descriptor = static_cast<uint32_t>(r.Int());
            info.kind = static_cast<uint8_t>(descriptor & 0xFF);
            info.isArray = ((descriptor >> 8) & 0xFF) != 0 ? 1 : 0;
            info.typeIndex = static_cast<uint16_t>(descriptor >> 16);
            info.slot = r.Int();
        }
    }
    return true;
}

bool ReadFile(const char* path, std::vector<uint8_t>& bytes) {
    try {
        cFile file;
        if (!file.OpenToRead(path)) return false;
        // The byte count read may be smaller than the file size. The vector is cut to what was
        // read, and a negative result leaves it empty.
        bytes.resize(file.GetSize());
        int read = bytes.empty() ? 0
                                 : file.ReadData(reinterpret_cast<char*>(bytes.data()),
                                                 static_cast<uint32_t>(bytes.size()));
        bytes.resize(read > 0 ? static_cast<size_t>(read) : 0);
        return true;
    } catch (int) {
        // The file class reported in the throwing error mode; the reader answers with its own result.
        return false;
    }
}

} // namespace

int PreloadBytecodeFromMemory(ScriptProgram& p, const uint8_t* data, size_t size) {
    Reader r(data, size);
    // A version mismatch returns 0 with no message; LoadBytecode reports versions itself.
    if (r.Int() != Bytecode::kVersion) return 0;
    r.Int(); // the debug flag is read by LoadBytecode
    // The header is read before the plugins, matching the file order.
    ReadHeader(p, r);
    return LoadPlugins(p, r) ? 1 : 0;
}

int LoadBytecodeFromMemory(ScriptProgram& p, const uint8_t* data, size_t size) {
    Reader r(data, size);
    // The version is kept on the program whether or not it matches.
    p.version = r.Int();
    if (p.version < Bytecode::kVersion)
        return Fail("Cannot load bytecode file because it was compiled with an old compiler");
    if (p.version > Bytecode::kVersion)
        return Fail("Cannot load bytecode file because it was compiled with a newer compiler, you will need "
                    "to update your QEL player app");
    p.debugFlag = r.Int();
    int32_t header = r.Int();
    // The preload has already read the header, so here it is only skipped by its length.
    if (header > 0) r.Skip(static_cast<size_t>(header));

    // A nonzero plugin count means the preload already opened the plugins, so their records are
    // only skipped. Otherwise they are loaded now.
    if (p.pluginCount != 0) {
        if (!SkipPlugins(r)) return 0;
    } else if (!LoadPlugins(p, r)) {
        return 0;
    }

    if (!ReadTextTable(r, p.includeFileCount, p.includeFiles, nullptr)) return 0;
    Bytecode::StringCheck check;
    if (!ReadTextTable(r, p.stringCount, p.strings, &check)) return 0;
    // The check value stored after the string table must equal the sum computed while reading the
    // table.
    if (r.Int() != check.Value()) return Fail("Bytecode error, String table is corrupt");

    if (!ReadTypes(p, r)) return 0;

    int32_t labels = r.Int();
    // Each label takes one 4-byte value.
    if (!r.Fits(labels, 4)) return Fail(kCorrupt);
    p.labelCount = static_cast<uint32_t>(labels);
    p.labels.reset(new int32_t[labels > 0 ? static_cast<size_t>(labels) : 1]);
    for (uint32_t i = 0; i < p.labelCount; ++i) p.labels[i] = r.Int();

    // One budget spans all the global tables, so their total is limited together.
    GlobalMemoryBudget budget(p);
    if (!ReadGlobals(p, r, budget)) return 0;
    if (!ReadInstructions(p, r)) return 0;
    // Function records are present only in debug files.
    if (p.debugFlag > 0 && !ReadFunctions(p, r)) return 0;

    std::string message;
    // The whole program is verified after loading and before it can run.
    if (!VerifyInstructions(p, message)) return Fail(message.c_str());

    // Only a fully loaded and verified program receives its initial budget.
    p.budget = ScriptProgram::kInitialBudget;
    return 1;
}

int PreloadBytecode(ScriptProgram& program, const char* path) {
    std::vector<uint8_t> bytes;
    // A file that cannot be read returns 0 with no message of this function's own, unlike
    // LoadBytecode.
    if (!ReadFile(path, bytes)) return 0;
    return PreloadBytecodeFromMemory(program, bytes.data(), bytes.size());
}

int LoadBytecode(ScriptProgram& program, const char* path) {
    std::vector<uint8_t> bytes;
    if (!ReadFile(path, bytes)) {
        ShowErrorMessage("Failed to open bytecode file for reading");
        return 0;
    }
    return LoadBytecodeFromMemory(program, bytes.data(), bytes.size());
}

} // namespace QEL
