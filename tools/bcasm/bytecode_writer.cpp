/*
 * Serializes a BytecodeWriter's tables into a single little-endian byte image and saves it to a
 * file. ByteSink collects the bytes, and Build writes the sections in a fixed order: version,
 * debug flag, header, plugins, include files, strings with their check value, types, labels, the
 * five variable tables, instructions and, in debug builds only, functions. Variable names and the
 * function table appear only when debugFlag is positive. InternString and Emit grow the tables and
 * return the indices that other entries and instruction operands refer to.
 */
#include "bcasm/bytecode_writer.h"

#include "foundation/utf8_string.h"
#include "interpreter/bytecode_format.h"

#include <cstdio>
#include <cstring>

namespace QEL {
namespace {

// Accumulates output in a std::string; every integer, count and length goes through Int, so each
// is exactly four bytes.
class ByteSink {
public:
    void Int(int32_t v) {
        uint32_t u = static_cast<uint32_t>(v);
        // Least significant byte first: 0x01020304 is written as 04 03 02 01, and -1 becomes FF FF
        // FF FF through the unsigned cast.
        for (int i = 0; i < 4; ++i) m_bytes.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
    }
    void Byte(uint8_t v) { m_bytes.push_back(static_cast<char>(v)); }
    // The float's raw bit pattern is copied out with memcpy and written as an ordinary four-byte
    // integer.
    void Float(float v) {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        Int(static_cast<int32_t>(u));
    }
    void Raw(const std::string& s) { m_bytes += s; }
    // A four-byte byte count followed by the bytes themselves, with no terminator.
    void String(const std::string& s) {
        Int(static_cast<int32_t>(s.size()));
        Raw(s);
    }
    // A scrambled name; an empty name is the length 0 alone.
    void Name(const std::string& name) {
        if (name.empty()) {
            Int(0);
            return;
        }
        // The prefix is the unscrambled length, which matches what follows, because Scramble
        // replaces bytes one for one.
        Int(static_cast<int32_t>(name.size()));
        Raw(Scramble(name));
    }
    const std::string& Bytes() const { return m_bytes; }

private:
    // Each byte is run on its own through a one-character Utf8String and XorScramble with
    // Bytecode::kNameKey, and the first byte of the result replaces it.
    static std::string Scramble(const std::string& name) {
        // Byte-wise, so that names that are not UTF-8 are written exactly as given.
        std::string out = name;
        for (char& c : out) {
            char one[2] = {c, 0};
            // A zero byte would make the one-character C string empty, so it is left as it is.
            if (c == 0) continue;
            Utf8String s;
            s.AssignUnchecked(one);
            s.XorScramble(Bytecode::kNameKey);
            c = s.GetText()[0];
        }
        return out;
    }
    std::string m_bytes;
};

// Returns the index of the field with the smallest declarationPosition, keeping the earlier index
// on ties, and 0 when there are no fields. For positions {3, 1, 1} it returns 1.
int32_t DefaultKeyField(const BytecodeWriter::Type& type) {
    int32_t best = 0;
    for (size_t i = 1; i < type.fields.size(); ++i)
        if (type.fields[i].declarationPosition < type.fields[static_cast<size_t>(best)].declarationPosition)
            best = static_cast<int32_t>(i);
    return best;
}

} // namespace

// A linear search, so a duplicate text returns its first index and the table never holds the same
// string twice.
int32_t BytecodeWriter::InternString(const std::string& text) {
    for (size_t i = 0; i < strings.size(); ++i)
        if (strings[i] == text) return static_cast<int32_t>(i);
    strings.push_back(text);
    return static_cast<int32_t>(strings.size() - 1);
}

// The returned index is the instruction's position, which labels and startIndex can refer to.
int32_t BytecodeWriter::Emit(int32_t opcode, int32_t a, int32_t b, int32_t line, int32_t file) {
    instructions.push_back({opcode, a, b, line, file});
    return static_cast<int32_t>(instructions.size() - 1);
}

// Folds every string into the check in table order, so reordering the table changes the value.
int32_t BytecodeWriter::StringTableCheckValue(const std::vector<std::string>& table) {
    Bytecode::StringCheck check;
    for (const std::string& s : table) check.Add(s.data(), s.size());
    return check.Value();
}

std::string BytecodeWriter::Build() const {
    ByteSink out;
    // Only a positive flag counts as debug; zero or negative omits names and functions, but the
    // raw flag is still written.
    const bool debug = debugFlag > 0;
    out.Int(version);
    out.Int(debugFlag);

    // Either way the header is a single length-prefixed blob; rawHeader replaces its three fields
    // as a whole.
    if (rawHeader) {
        out.String(*rawHeader);
    } else {
        ByteSink header;
        header.String(companyName);
        header.Byte(renderMode);
        header.Int(reserved);
        out.String(header.Bytes());
    }

    out.Int(static_cast<int32_t>(plugins.size()));
    for (const Plugin& plugin : plugins) {
        out.String(plugin.name);
        out.Int(static_cast<int32_t>(plugin.commands.size()));
        for (const PluginCommand& command : plugin.commands) {
            // An absent command is just this zero byte.
            out.Byte(command.present ? 1 : 0);
            if (!command.present) continue;
            out.Byte(command.returnType);
            out.Byte(static_cast<uint8_t>(command.parameterTypes.size()));
            for (uint8_t t : command.parameterTypes) out.Byte(t);
            // The skipped strings carry no count of their own.
            for (const std::string& s : command.skipped) out.String(s);
            out.String(command.exportName);
        }
    }

    out.Int(static_cast<int32_t>(includeFiles.size()));
    for (const std::string& file : includeFiles) out.String(file);

    out.Int(static_cast<int32_t>(strings.size()));
    for (const std::string& s : strings) out.String(s);
    // An override is written as given instead of the computed check.
    out.Int(stringCheckOverride ? *stringCheckOverride : StringTableCheckValue(strings));

    out.Int(static_cast<int32_t>(types.size()));
    for (const Type& type : types) {
        out.Int(static_cast<int32_t>(type.fields.size()));
        for (const Field& field : type.fields) {
            out.Int(field.kindCode);
            out.Int(field.typeIndex);
            out.Int(field.declarationPosition);
            out.Int(static_cast<int32_t>(field.bounds.size()));
            for (int32_t bound : field.bounds) out.Int(bound);
            out.Name(field.name);
        }
        out.Int(type.keyField ? *type.keyField : DefaultKeyField(type));
    }

    out.Int(static_cast<int32_t>(labels.size()));
    for (int32_t label : labels) out.Int(label);

    out.Int(static_cast<int32_t>(intVariables.size()));
    for (const IntVariable& v : intVariables) {
        out.Int(v.value);
        if (debug) out.Name(v.name);
    }
    out.Int(static_cast<int32_t>(floatVariables.size()));
    for (const FloatVariable& v : floatVariables) {
        out.Float(v.value);
        if (debug) out.Name(v.name);
    }
    out.Int(static_cast<int32_t>(stringVariables.size()));
    for (const StringVariable& v : stringVariables) {
        out.Int(v.stringIndex);
        if (debug) out.Name(v.name);
    }
    out.Int(static_cast<int32_t>(typeVariables.size()));
    for (const TypeVariable& v : typeVariables) {
        out.Int(v.typeIndex);
        if (debug) out.Name(v.name);
    }
    out.Int(static_cast<int32_t>(arrayVariables.size()));
    for (const ArrayVariable& v : arrayVariables) {
        out.Int(v.elementKind);
        out.Int(v.typeIndex);
        out.Int(static_cast<int32_t>(v.bounds.size()));
        for (int32_t bound : v.bounds) out.Int(bound);
        out.Int(v.hasDefaults ? 1 : 0);
        // The defaults have no count prefix.
        if (v.hasDefaults)
            for (int32_t value : v.defaults) out.Int(value);
        if (debug) out.Name(v.name);
    }

    out.Int(static_cast<int32_t>(instructions.size()));
    // The start index sits between the instruction count and the instructions.
    out.Int(startIndex);
    for (const Instruction& i : instructions) {
        out.Int(i.opcode);
        out.Int(i.a);
        out.Int(i.b);
        out.Int(i.line);
        out.Int(i.file);
    }

    if (debug) {
        out.Int(static_cast<int32_t>(functions.size()));
        for (const Function& f : functions) {
            out.Name(f.name);
            out.Int(f.entry);
            out.Int(static_cast<int32_t>(f.variables.size()));
            for (const Variable& v : f.variables) {
                out.Name(v.name);
                out.Int(v.descriptor);
                out.Int(v.slot);
            }
        }
    }
    return out.Bytes();
}

// Builds the whole image before opening the file. Returns false if the open fails, the write is
// short, or fclose fails; fclose runs even after a short write.
bool BytecodeWriter::Save(const std::string& path) const {
    std::string bytes = Build();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = (std::fclose(f) == 0) && ok;
    return ok;
}

} // namespace QEL
