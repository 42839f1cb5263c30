/*
 * Assembles a textual bytecode listing into a BytecodeWriter in two passes. Run feeds each line
 * through Lexer and ParseLine. Directives fill the writer's tables at once, while instructions and
 * names that may refer forward are queued as pending records. After the last line, Resolve turns
 * mnemonics, operands, positions, labels, function entries and type names into numbers, so a name
 * may be used before the line that defines it. Every error is thrown as AsmError and caught in
 * AssembleBytecode, which prefixes the text line in m_textLine.
 */
#include "bcasm/assembler.h"

#include "interpreter/bytecode_format.h"
#include "interpreter/command_names.h"
#include "interpreter/core_opcodes.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <stdexcept>
#include <vector>

namespace QEL {
namespace {

struct AsmError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] void Fail(const std::string& why) {
    throw AsmError(why);
}

// Splits a line into tokens: words, quoted strings (kept with their quotes), and single-character
// punctuation ",", "=", ":" (only right after a word at the line start), "[", "]".
class Lexer {
public:
    explicit Lexer(const std::string& line) : m_line(line) {}

    // A ';' or '#' at the start of a token ends the line as a comment. '#' inside a word stays
    // part of it, while ';' or '"' ends the word. For example, `ADD x;y` gives "ADD" and "x".
    std::vector<std::string> Tokens() {
        std::vector<std::string> tokens;
        size_t i = 0;
        while (i < m_line.size()) {
            char c = m_line[i];
            if (c == ';' || c == '#') break;
            if (std::isspace(static_cast<unsigned char>(c))) {
                ++i;
                continue;
            }
            if (c == '"') {
                size_t j = i + 1;
                while (j < m_line.size() && m_line[j] != '"') j += (m_line[j] == '\\') ? 2 : 1;
                // Also reached when a backslash is the last character before the end of the line.
                if (j >= m_line.size()) Fail("unterminated string");
                tokens.push_back(m_line.substr(i, j + 1 - i));
                i = j + 1;
                continue;
            }
            if (c == ',' || c == '=' || c == '[' || c == ']' || c == ':') {
                tokens.emplace_back(1, c);
                ++i;
                continue;
            }
            size_t j = i;
            while (j < m_line.size() && !std::isspace(static_cast<unsigned char>(m_line[j])) &&
                   !std::strchr(",=[]:;\"", m_line[j]))
                ++j;
            tokens.push_back(m_line.substr(i, j - i));
            i = j;
        }
        return tokens;
    }

private:
    // Only a reference is held, so the Lexer must not outlive the line it reads.
    const std::string& m_line;
};

bool IsQuoted(const std::string& t) {
    return t.size() >= 2 && t.front() == '"' && t.back() == '"';
}

std::string Unquote(const std::string& t) {
    if (!IsQuoted(t)) Fail("expected a quoted string, found '" + t + "'");
    std::string out;
    for (size_t i = 1; i + 1 < t.size(); ++i) {
        char c = t[i];
        if (c != '\\') {
            out += c;
            continue;
        }
        char e = t[++i];
        switch (e) {
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case '0':
            out += '\0';
            break;
        case 'x': {
            if (i + 2 >= t.size()) Fail("bad \\x escape");
            out += static_cast<char>(std::strtol(t.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
            break;
        }
        default:
            out += e;
            break;
        }
    }
    return out;
}

// Base 0 accepts decimal, 0x hex and leading-0 octal, so "010" is 8. The whole token must be
// consumed, and overflow is caught through errno.
std::optional<int64_t> ParseInteger(const std::string& t) {
    if (t.empty()) return std::nullopt;
    const char* s = t.c_str();
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(s, &end, 0);
    if (*end != 0 || errno != 0) return std::nullopt;
    return v;
}

// Accepts INT32_MIN through UINT32_MAX and keeps the low 32 bits, so "0xFFFFFFFF" and "-1" both
// give -1.
int32_t ToInt32(const std::string& t) {
    auto v = ParseInteger(t);
    if (!v || *v < INT32_MIN || *v > UINT32_MAX) Fail("expected an integer, found '" + t + "'");
    return static_cast<int32_t>(static_cast<uint32_t>(*v));
}

float ToFloat(const std::string& t) {
    char* end = nullptr;
    float v = std::strtof(t.c_str(), &end);
    // The whole token must be a number; "1.5x" fails.
    if (t.empty() || *end != 0) Fail("expected a number, found '" + t + "'");
    return v;
}

// Carries a float as its raw bit pattern in an int32 operand slot, for example 1.0f gives
// 0x3F800000.
int32_t FloatBits(float f) {
    int32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// A value kind written as "int", "float", "string" or a type name, with optional "[b1, b2...]".
struct KindSpec {
    std::string base;
    bool isArray = false;
    std::vector<int32_t> bounds;
};

// Advances pos past the kind and its bounds. Commas between bounds are skipped, so int[10, 20]
// gives bounds {10, 20}, while int[] is an array with no bounds.
KindSpec ParseKindSpec(const std::vector<std::string>& tokens, size_t& pos) {
    if (pos >= tokens.size()) Fail("expected a kind");
    KindSpec kindSpec;
    kindSpec.base = tokens[pos++];
    if (pos < tokens.size() && tokens[pos] == "[") {
        kindSpec.isArray = true;
        ++pos;
        while (pos < tokens.size() && tokens[pos] != "]") {
            if (tokens[pos] != ",") kindSpec.bounds.push_back(ToInt32(tokens[pos]));
            ++pos;
        }
        if (pos >= tokens.size()) Fail("missing ']'");
        ++pos;
    }
    return kindSpec;
}

// textLine is only used to report errors during Resolve. line and file are the debug position
// stored with the instruction.
struct PendingInstruction {
    int textLine;
    std::string mnemonic;
    std::vector<std::string> operands; // split at top-level commas
    int32_t line;
    int32_t file;
};

// A field whose kind names a type, resolved once all types are known, so a field may name a type
// defined later.
struct PendingTypeRef {
    size_t type;
    size_t field;
    std::string typeName;
};

// Used both for arrays of a type and for .typevar globals. array is then the index in
// arrayVariables or typeVariables respectively.
struct PendingArrayTypeRef {
    size_t array;
    std::string typeName;
};

class Assembler {
public:
    Assembler(const std::string& sourceName, BytecodeWriter& out) : m_out(out), m_sourceName(sourceName) {}

    // The loop also runs once past a final newline, so "a\n" is read as two lines, the second
    // empty. A '\r' before each newline is dropped so CRLF text assembles the same.
    void Run(const std::string& text) {
        size_t start = 0;
        int textLine = 0;
        while (start <= text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(start, end - start);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            ++textLine;
            m_textLine = textLine;
            ParseLine(line);
            start = end + 1;
        }
        // These checks come after all lines, so their error reports the last line number.
        if (m_inType) Fail("missing .endtype");
        if (m_inFunction) Fail("missing .endfunction");
        Resolve();
    }

    int CurrentTextLine() const { return m_textLine; }

private:
    void ParseLine(const std::string& line) {
        std::vector<std::string> tokens = Lexer(line).Tokens();
        if (tokens.empty()) return;
        // "name:" defines a position at the next instruction.
        if (tokens.size() >= 2 && tokens[1] == ":" && tokens[0][0] != '.') {
            if (m_positions.count(tokens[0])) Fail("position '" + tokens[0] + "' defined twice");
            m_positions[tokens[0]] = static_cast<int32_t>(m_pending.size());
            tokens.erase(tokens.begin(), tokens.begin() + 2);
            if (tokens.empty()) return;
        }
        if (tokens[0][0] == '.') {
            Directive(tokens);
            return;
        }
        PendingInstruction p;
        p.textLine = m_textLine;
        p.mnemonic = tokens[0];
        std::string current;
        // Tokens between commas are joined with no spaces, so an operand such as Type.field or a
        // bracketed form arrives as one string.
        for (size_t i = 1; i < tokens.size(); ++i) {
            if (tokens[i] == ",") {
                p.operands.push_back(current);
                current.clear();
            } else {
                current += tokens[i];
            }
        }
        // No operand tokens gives no operands. A trailing comma gives a final empty operand, as in
        // "X a," which gives {"a", ""}.
        if (!current.empty() || !p.operands.empty()) p.operands.push_back(current);
        p.line = m_lineBase >= 0 ? m_lineBase + (m_textLine - m_lineBaseText) : m_textLine;
        p.file = CurrentFile();
        m_pending.push_back(p);
    }

    // The source name enters the include table only on first need, so a listing whose first .file
    // comes before any instruction does not list the source name.
    int32_t CurrentFile() {
        if (m_currentFile < 0) m_currentFile = FileIndex(m_sourceName);
        return m_currentFile;
    }

    // Returns the existing index for a name already listed, else appends it, so each file name
    // appears once.
    int32_t FileIndex(const std::string& name) {
        for (size_t i = 0; i < m_out.includeFiles.size(); ++i)
            if (m_out.includeFiles[i] == name) return static_cast<int32_t>(i);
        m_out.includeFiles.push_back(name);
        return static_cast<int32_t>(m_out.includeFiles.size() - 1);
    }

    static void Expect(const std::vector<std::string>& t, size_t count, const char* usage) {
        if (t.size() < count) Fail(std::string("usage: ") + usage);
    }

    // The names none, int, float and string map to 0 to 3. Any other word is read as a number and
    // truncated to 8 bits.
    uint8_t PluginType(const std::string& word) {
        if (word == "none") return 0;
        if (word == "int") return 1;
        if (word == "float") return 2;
        if (word == "string") return 3;
        return static_cast<uint8_t>(ToInt32(word));
    }

    // Each directive checks only the minimum token count. Extra tokens are mostly ignored.
    void Directive(const std::vector<std::string>& t) {
        const std::string& d = t[0];
        if (d == ".version") {
            Expect(t, 2, ".version N");
            m_out.version = ToInt32(t[1]);
        } else if (d == ".debug") {
            Expect(t, 2, ".debug N");
            m_out.debugFlag = ToInt32(t[1]);
        } else if (d == ".company") {
            Expect(t, 2, ".company \"name\"");
            m_out.companyName = Unquote(t[1]);
        } else if (d == ".render") {
            Expect(t, 2, ".render N");
            m_out.renderMode = static_cast<uint8_t>(ToInt32(t[1]));
        } else if (d == ".reserved") {
            Expect(t, 2, ".reserved N");
            m_out.reserved = ToInt32(t[1]);
        } else if (d == ".plugin") {
            Expect(t, 2, ".plugin Name");
            m_out.plugins.push_back({t[1], {}});
        } else if (d == ".command") {
            Expect(t, 2, ".command Export [result [param...]] | .command -");
            if (m_out.plugins.empty()) Fail(".command before any .plugin");
            BytecodeWriter::PluginCommand command;
            // "-" records an absent command slot, so the commands after it keep their indices.
            // Resolve skips absent slots when matching Plugin.Export.
            if (t[1] == "-") {
                command.present = false;
            } else {
                command.exportName = t[1];
                // t[2] is the result type and parameter types follow from t[3], with commas
                // skipped; ".command F int, int" gives result int and one int parameter.
                command.returnType = t.size() > 2 ? PluginType(t[2]) : 0;
                for (size_t i = 3; i < t.size(); ++i)
                    if (t[i] != ",") command.parameterTypes.push_back(PluginType(t[i]));
            }
            m_out.plugins.back().commands.push_back(command);
        } else if (d == ".file") {
            Expect(t, 2, ".file \"name\"");
            m_currentFile = FileIndex(Unquote(t[1]));
        } else if (d == ".line") {
            Expect(t, 2, ".line N");
            m_lineBase = ToInt32(t[1]);
            // The base applies to the line after the directive, which is how a "N| statement"
            // line, written as .line N followed by the statement, gets N.
            m_lineBaseText = m_textLine + 1;
        } else if (d == ".strings") {
            // Appended in order as written, without going through InternString.
            for (size_t i = 1; i < t.size(); ++i)
                if (t[i] != ",") m_out.strings.push_back(Unquote(t[i]));
        } else if (d == ".type") {
            Expect(t, 2, ".type Name");
            if (m_inType) Fail("nested .type");
            if (m_typeIndex.count(t[1])) Fail("type '" + t[1] + "' defined twice");
            m_inType = true;
            // The type's index is registered before its fields, so a field of this type may name
            // the type itself.
            m_typeIndex[t[1]] = static_cast<int32_t>(m_out.types.size());
            m_out.types.emplace_back();
            m_fieldIndex.emplace_back();
        } else if (d == ".field") {
            if (!m_inType) Fail(".field outside .type");
            Expect(t, 3, ".field name kind [@position]");
            size_t pos = 2;
            KindSpec kindSpec = ParseKindSpec(t, pos);
            BytecodeWriter::Type& type = m_out.types.back();
            BytecodeWriter::Field field;
            field.name = t[1];
            field.declarationPosition = static_cast<int32_t>(type.fields.size());
            // A field's declaration position defaults to its order within the type, and "@N" after
            // the kind overrides it.
            if (pos < t.size() && t[pos][0] == '@') field.declarationPosition = ToInt32(t[pos].substr(1));
            int32_t code = ScalarCode(kindSpec.base);
            // A kind that is not a scalar is taken as a type name, with code 4 and the type index
            // filled in by Resolve.
            if (code == 0) {
                code = 4;
                m_pendingFieldTypes.push_back({m_out.types.size() - 1, type.fields.size(), kindSpec.base});
            }
            // Arrays add 10 to the code, so float[3] gives 12 and an array of a type gives 14.
            field.kindCode = kindSpec.isArray ? code + 10 : code;
            field.bounds = kindSpec.bounds;
            m_fieldIndex.back()[field.name] = static_cast<int32_t>(type.fields.size());
            type.fields.push_back(field);
        } else if (d == ".key") {
            if (!m_inType) Fail(".key outside .type");
            Expect(t, 2, ".key field");
            // The key field must be declared earlier in the same type.
            auto it = m_fieldIndex.back().find(t[1]);
            if (it == m_fieldIndex.back().end()) Fail("no field '" + t[1] + "'");
            m_out.types.back().keyField = it->second;
        } else if (d == ".endtype") {
            if (!m_inType) Fail(".endtype without .type");
            m_inType = false;
        } else if (d == ".int") {
            Expect(t, 2, ".int name [= value]");
            AddGlobal(m_intGlobals, t[1], m_out.intVariables.size());
            // t[2] is taken to be the "=" and is not checked. A value is read only when a fourth
            // token exists.
            m_out.intVariables.push_back({t.size() > 3 ? ToInt32(t[3]) : 0, t[1]});
        } else if (d == ".float") {
            Expect(t, 2, ".float name [= value]");
            AddGlobal(m_floatGlobals, t[1], m_out.floatVariables.size());
            m_out.floatVariables.push_back({t.size() > 3 ? ToFloat(t[3]) : 0.0f, t[1]});
        } else if (d == ".str") {
            Expect(t, 2, ".str name [= \"text\"]");
            AddGlobal(m_stringGlobals, t[1], m_out.stringVariables.size());
            // Without text, the initial string index is -1.
            m_out.stringVariables.push_back({t.size() > 3 ? m_out.InternString(Unquote(t[3])) : -1, t[1]});
        } else if (d == ".typevar") {
            Expect(t, 3, ".typevar name Type");
            AddGlobal(m_typeGlobals, t[1], m_out.typeVariables.size());
            // The type index stays 0 until Resolve replaces it by the named type.
            m_pendingTypeVars.push_back({m_out.typeVariables.size(), t[2]});
            m_out.typeVariables.push_back({0, t[1]});
        } else if (d == ".array") {
            Expect(t, 3, ".array name kind[bounds] [= v, ...]");
            size_t pos = 2;
            KindSpec kindSpec = ParseKindSpec(t, pos);
            if (!kindSpec.isArray) Fail(".array needs bounds, e.g. int[10]");
            BytecodeWriter::ArrayVariable v;
            v.name = t[1];
            v.bounds = kindSpec.bounds;
            v.elementKind = ScalarCode(kindSpec.base);
            if (v.elementKind == 0) {
                v.elementKind = 4;
                m_pendingArrayTypes.push_back({m_out.arrayVariables.size(), kindSpec.base});
            }
            if (pos < t.size() && t[pos] == "=") {
                v.hasDefaults = true;
                for (++pos; pos < t.size(); ++pos) {
                    if (t[pos] == ",") continue;
                    if (v.elementKind == 1)
                        v.defaults.push_back(ToInt32(t[pos]));
                    else if (v.elementKind == 2)
                        v.defaults.push_back(FloatBits(ToFloat(t[pos])));
                    else if (v.elementKind == 3)
                        v.defaults.push_back(t[pos] == "-1" ? -1 : m_out.InternString(Unquote(t[pos])));
                    else
                        Fail("arrays of types take no default values");
                }
            }
            // The name is registered only after its defaults parsed.
            AddGlobal(m_arrayGlobals, t[1], m_out.arrayVariables.size());
            m_out.arrayVariables.push_back(v);
        } else if (d == ".start") {
            Expect(t, 2, ".start position");
            m_startName = t[1];
        } else if (d == ".label") {
            Expect(t, 2, ".label position");
            // Only reserves a label number for the position, so it appears in the label table even
            // if no instruction refers to it.
            LabelNumber(t[1]);
        } else if (d == ".function") {
            Expect(t, 3, ".function name entry");
            if (m_inFunction) Fail("nested .function");
            m_inFunction = true;
            m_out.functions.push_back({t[1], 0, {}});
            // The entry position is kept by name and resolved at the end, so it may be defined
            // after the function block.
            m_functionEntries.push_back(t[2]);
        } else if (d == ".var") {
            if (!m_inFunction) Fail(".var outside .function");
            Expect(t, 4, ".var name kind slot");
            size_t pos = 2;
            KindSpec kindSpec = ParseKindSpec(t, pos);
            if (pos >= t.size()) Fail("usage: .var name kind slot");
            int32_t kind = ScalarCode(kindSpec.base);
            int32_t typeIndex = 0;
            // Unlike fields, a variable's type is looked up now, so it must be defined above the
            // .var line.
            if (kind == 0) {
                kind = 4;
                auto it = m_typeIndex.find(kindSpec.base);
                if (it == m_typeIndex.end()) Fail("unknown type '" + kindSpec.base + "'");
                typeIndex = it->second;
            }
            // Kind sits in the low byte, 0x100 marks an array and the type index starts at bit 16.
            // An array of type 2 gives 4 | 0x100 | 0x20000 = 0x20104.
            int32_t descriptor = kind | (kindSpec.isArray ? 0x100 : 0) | (typeIndex << 16);
            m_out.functions.back().variables.push_back({t[1], descriptor, ToInt32(t[pos])});
        } else if (d == ".endfunction") {
            if (!m_inFunction) Fail(".endfunction without .function");
            m_inFunction = false;
        } else if (d == ".raw") {
            Expect(t, 2, ".raw opcode [a [b]]");
            PendingInstruction p;
            p.textLine = m_textLine;
            p.mnemonic = ".raw";
            // Operands stay as text and are read as plain integers in Resolve. The .raw line also
            // counts as an instruction for positions.
            for (size_t i = 1; i < t.size(); ++i)
                if (t[i] != ",") p.operands.push_back(t[i]);
            p.line = m_lineBase >= 0 ? m_lineBase + (m_textLine - m_lineBaseText) : m_textLine;
            p.file = CurrentFile();
            m_pending.push_back(p);
        } else {
            Fail("unknown directive " + d);
        }
    }

    // A result of 0 means the word is not a scalar and callers treat it as a type name.
    static int32_t ScalarCode(const std::string& base) {
        if (base == "int") return 1;
        if (base == "float") return 2;
        if (base == "string") return 3;
        return 0;
    }

    void AddGlobal(std::map<std::string, int32_t>& table, const std::string& name, size_t index) {
        if (table.count(name)) Fail("global '" + name + "' defined twice");
        table[name] = static_cast<int32_t>(index);
    }

    // The name's number in the table, else the name read as a number; anything else fails as an
    // unknown `what`.
    static int32_t NamedOrNumber(const std::map<std::string, int32_t>& table, const std::string& name,
                                 const char* what) {
        auto it = table.find(name);
        if (it != table.end()) return it->second;
        auto n = ParseInteger(name);
        if (n) return static_cast<int32_t>(*n);
        Fail("unknown " + std::string(what) + " '" + name + "'");
    }

    int32_t TypeByName(const std::string& name) { return NamedOrNumber(m_typeIndex, name, "type"); }

    int32_t Position(const std::string& name) { return NamedOrNumber(m_positions, name, "position"); }

    // The label-table number of a position, adding a label entry on first use.
    int32_t LabelNumber(const std::string& name) {
        auto it = m_labelNumbers.find(name);
        if (it != m_labelNumbers.end()) return it->second;
        int32_t number = static_cast<int32_t>(m_labelNames.size());
        m_labelNames.push_back(name);
        m_labelNumbers[name] = number;
        return number;
    }

    int32_t Global(const std::map<std::string, int32_t>& table, const std::string& operand) {
        return NamedOrNumber(table, operand, "global");
    }

    // Core mnemonics match in any case because the name is upper-cased first. Command names must
    // match as written. A command result of 0 fails outright. Any other non-positive result lets a
    // plain number serve as the opcode.
    int32_t OpcodeByName(const std::string& name) {
        int32_t core = FindCoreOpcodeByMnemonic(Upper(name));
        if (core) return core;
        int32_t command = FindCommandOpcode(name);
        if (command > 0) return command;
        if (command == 0) Fail("'" + name + "' is reached only by plugins and has no opcode");
        auto n = ParseInteger(name);
        if (n) return static_cast<int32_t>(*n);
        Fail("unknown instruction '" + name + "'");
    }

    int32_t Operand(OperandKind kind, const std::string& text) {
        switch (kind) {
        case OperandKind::None:
        case OperandKind::Int:
        case OperandKind::Frame:
        case OperandKind::ValueCount:
        case OperandKind::StringCount:
        case OperandKind::ListCount:
        case OperandKind::Dimensions:
        case OperandKind::PluginCommand:
        case OperandKind::FieldType:
        case OperandKind::Plugin:
        case OperandKind::Field:
            return ToInt32(text);
        case OperandKind::Float:
            return FloatBits(ToFloat(text));
        case OperandKind::StringConst:
            // Quoted text is interned and replaced by its string index, while a bare number is
            // taken as the index itself.
            return IsQuoted(text) ? m_out.InternString(Unquote(text)) : ToInt32(text);
        case OperandKind::GlobalInt:
            return Global(m_intGlobals, text);
        case OperandKind::GlobalFloat:
            return Global(m_floatGlobals, text);
        case OperandKind::GlobalString:
            return Global(m_stringGlobals, text);
        case OperandKind::GlobalType:
            return Global(m_typeGlobals, text);
        case OperandKind::GlobalArray:
            return Global(m_arrayGlobals, text);
        case OperandKind::Type:
            return TypeByName(text);
        case OperandKind::Label: {
            auto n = ParseInteger(text);
            // A numeric label operand is used as given and adds no label entry.
            return n ? static_cast<int32_t>(*n) : LabelNumber(text);
        }
        case OperandKind::Target:
        case OperandKind::Instruction:
            return Position(text);
        case OperandKind::Opcode:
            return OpcodeByName(text);
        case OperandKind::ArrayKind: {
            int32_t code = ScalarCode(text);
            if (code) return code;
            auto n = ParseInteger(text);
            if (n) return static_cast<int32_t>(*n);
            // A type name gives 4 with the type index shifted left by 8, so type 3 gives 0x304.
            return 4 | (TypeByName(text) << 8);
        }
        }
        return 0;
    }

    void Resolve() {
        for (const PendingTypeRef& r : m_pendingFieldTypes) {
            m_textLine = 0;
            m_out.types[r.type].fields[r.field].typeIndex = TypeByName(r.typeName);
        }
        for (const PendingArrayTypeRef& r : m_pendingArrayTypes)
            m_out.arrayVariables[r.array].typeIndex = TypeByName(r.typeName);
        for (const PendingArrayTypeRef& r : m_pendingTypeVars)
            m_out.typeVariables[r.array].typeIndex = TypeByName(r.typeName);

        for (const PendingInstruction& p : m_pending) {
            // Restored so that errors from this instruction report its own text line.
            m_textLine = p.textLine;
            BytecodeWriter::Instruction ins;
            ins.line = p.line;
            ins.file = p.file;
            if (p.mnemonic == ".raw") {
                // operands[0] exists because the .raw directive required at least one operand.
                ins.opcode = ToInt32(p.operands[0]);
                ins.a = p.operands.size() > 1 ? ToInt32(p.operands[1]) : 0;
                ins.b = p.operands.size() > 2 ? ToInt32(p.operands[2]) : 0;
                m_out.instructions.push_back(ins);
                continue;
            }
            ins.opcode = OpcodeByName(p.mnemonic);
            const CoreOpcodeInfo* info = FindCoreOpcode(ins.opcode);
            // Opcodes that are not core, such as commands or numbers, read both operands as plain
            // integers.
            OperandKind ka = info ? info->a : OperandKind::Int;
            OperandKind kb = info ? info->b : OperandKind::Int;
            if (p.operands.size() > 2) Fail("too many operands");
            // The one-operand Type.field form puts the type index in b and the field index in a.
            // When names repeat, the last matching field wins. With two operands, both are read as
            // integers instead.
            if (ka == OperandKind::Field && p.operands.size() == 1) {
                // Type.field
                const std::string& text = p.operands[0];
                size_t dot = text.find('.');
                if (dot == std::string::npos) Fail("expected Type.field, found '" + text + "'");
                ins.b = TypeByName(text.substr(0, dot));
                std::string fieldName = text.substr(dot + 1);
                const auto& fields = m_out.types[static_cast<size_t>(ins.b)].fields;
                ins.a = -1;
                for (size_t i = 0; i < fields.size(); ++i)
                    if (fields[i].name == fieldName) ins.a = static_cast<int32_t>(i);
                if (ins.a < 0) Fail("no field '" + fieldName + "'");
            } else if (ka == OperandKind::Plugin && p.operands.size() == 1) {
                // Plugin.Export
                const std::string& text = p.operands[0];
                size_t dot = text.find('.');
                if (dot == std::string::npos) Fail("expected Plugin.Export, found '" + text + "'");
                ins.a = ins.b = -1;
                for (size_t i = 0; i < m_out.plugins.size(); ++i) {
                    if (m_out.plugins[i].name != text.substr(0, dot)) continue;
                    // a is the plugin index and b the index of the export among that plugin's
                    // commands, counting absent "-" slots.
                    ins.a = static_cast<int32_t>(i);
                    const auto& commands = m_out.plugins[i].commands;
                    for (size_t j = 0; j < commands.size(); ++j)
                        if (commands[j].present && commands[j].exportName == text.substr(dot + 1))
                            ins.b = static_cast<int32_t>(j);
                }
                if (ins.a < 0 || ins.b < 0) Fail("no plugin command '" + text + "'");
            } else {
                if (p.operands.size() > 0) ins.a = Operand(ka, p.operands[0]);
                if (p.operands.size() > 1) ins.b = Operand(kb, p.operands[1]);
            }
            m_out.instructions.push_back(ins);
        }

        // Label entries are resolved only now that every position is known, and are stored in
        // label-number order.
        for (const std::string& name : m_labelNames) m_out.labels.push_back(Position(name));
        for (size_t i = 0; i < m_functionEntries.size(); ++i)
            m_out.functions[i].entry = Position(m_functionEntries[i]);
        if (!m_startName.empty()) m_out.startIndex = Position(m_startName);
        // Ensures the source file is recorded even when nothing else needed a file index.
        if (m_out.includeFiles.empty()) CurrentFile();
    }

    BytecodeWriter& m_out;
    std::string m_sourceName;
    // The line reported with any error, as set by Run while parsing and by Resolve while
    // resolving.
    int m_textLine = 0;
    // -1 means no .line has been seen, so instructions take their text line.
    int32_t m_lineBase = -1;
    int m_lineBaseText = 0;
    // -1 until the source name or a .file sets the file index.
    int32_t m_currentFile = -1;
    bool m_inType = false;
    bool m_inFunction = false;
    std::map<std::string, int32_t> m_typeIndex;
    // One name-to-index map per type, parallel to the writer's types, used by .key.
    std::vector<std::map<std::string, int32_t>> m_fieldIndex;
    std::map<std::string, int32_t> m_intGlobals, m_floatGlobals, m_stringGlobals, m_typeGlobals,
        m_arrayGlobals;
    std::map<std::string, int32_t> m_positions;
    std::map<std::string, int32_t> m_labelNumbers;
    std::vector<std::string> m_labelNames;
    // Queued instructions in text order. Their count is what a position name records.
    std::vector<PendingInstruction> m_pending;
    std::vector<PendingTypeRef> m_pendingFieldTypes;
    std::vector<PendingArrayTypeRef> m_pendingArrayTypes;
    std::vector<PendingArrayTypeRef> m_pendingTypeVars;
    std::vector<std::string> m_functionEntries;
    std::string m_startName;
};

} // namespace

// Directives write into out as they are read, so after a failure out holds whatever came before
// the error. error gets the form "line N: message".
bool AssembleBytecode(const std::string& text, const std::string& sourceName, BytecodeWriter& out,
                      std::string& error) {
    Assembler assembler(sourceName, out);
    try {
        assembler.Run(text);
    } catch (const AsmError& e) {
        error = "line " + std::to_string(assembler.CurrentTextLine()) + ": " + e.what();
        return false;
    }
    return true;
}

// Core opcodes print their mnemonic with numeric operands. a is shown whenever either operand is
// used, and b only when it is used. A command prints its key alone, dropping a and b. Anything
// else prints as a .raw line, which the assembler reads back to the same triple.
std::string DisassembleInstruction(int32_t opcode, int32_t a, int32_t b) {
    if (const CoreOpcodeInfo* info = FindCoreOpcode(opcode)) {
        std::string text(info->mnemonic);
        if (info->a != OperandKind::None || info->b != OperandKind::None) text += " " + std::to_string(a);
        if (info->b != OperandKind::None) text += ", " + std::to_string(b);
        return text;
    }
    std::string_view key = GetCommandKeyForOpcode(opcode);
    if (!key.empty()) return std::string(key);
    return ".raw " + std::to_string(opcode) + " " + std::to_string(a) + " " + std::to_string(b);
}

} // namespace QEL
