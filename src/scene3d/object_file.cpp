/*
 * Parses a text model format of named chunks, each written as a name followed by a bracketed body,
 * with '#' starting a comment to the end of the line. It reads an object's position, rotation and
 * meshes, and within each mesh its counts, vertex attributes and indices, into a cObject3D. Every
 * reader takes a position in the text and returns the position after what it consumed, or -1 once
 * it has reported an error; each caller stops as soon as it sees a negative position. LoadVZO
 * clears the object's meshes, reads the whole file, parses only its first chunk and rebuilds the
 * collision tree when parsing succeeds.
 */
#include "scene3d/object_file.h"

#include "foundation/app_errors.h"
#include "foundation/file.h"
#include "foundation/folders.h"
#include "scene3d/mesh.h"
#include "scene3d/object3d.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace QEL::vzo {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Values and strings keep only the codes 1 to 127.
bool IsKept(char c) {
    return static_cast<unsigned char>(c) >= 1 && static_cast<unsigned char>(c) <= 127;
}

// Stops on the newline without consuming it, so the caller reads it next as a blank.
std::int32_t SkipComment(const Text& text, std::int32_t pos) {
    while (text.At(pos) != '\0' && text.At(pos) != '\n') ++pos;
    return pos;
}

// The next character of a name or value with comments stepped over; '\0' at the end of the text.
char NextValueChar(const Text& text, std::int32_t& pos) {
    // The position is not advanced past '\0', so repeated calls at the end keep returning '\0'.
    for (;;) {
        const char c = text.At(pos);
        if (c == '#') {
            pos = SkipComment(text, pos);
            continue;
        }
        if (c != '\0') ++pos;
        return c;
    }
}

// Returns -1 so that a reader can pass its result straight back as its error position.
std::int32_t EndOfText(const Text& text) {
    ReportErrorF(
        "Failed to load object \"%s\", unexpected end of file reached, possibly missing a closing bracket }",
        text.fileName);
    return -1;
}

// strtoll reads a leading number and ignores the rest, so "3x" gives 3 and text with no number
// gives 0; large values clamp, so "5000000000" gives INT32_MAX.
std::int32_t ToInt(const std::string& token) {
    if (token.empty()) return 0;
    const long long value = std::strtoll(token.c_str(), nullptr, 10);
    return value > INT32_MAX ? INT32_MAX : (value < INT32_MIN ? INT32_MIN : std::int32_t(value));
}

// Non-numeric text gives 0, as does an empty token.
float ToFloat(const std::string& token) {
    return token.empty() ? 0.0f : static_cast<float>(std::strtod(token.c_str(), nullptr));
}

std::string Lower(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The list readers' shared walk: each value's token goes to store(token) in order.
template <class Store>
std::int32_t ReadList(const Text& text, const char* kind, const char* arrayName, std::int32_t pos,
                      std::int64_t count, Store store) {
    auto tooMany = [&] {
        ReportErrorF("Failed to load object \"%s\", file format error, too many %s values in %s array \"%s\"",
                     text.fileName, kind, kind, arrayName);
        return -1;
    };
    auto notEnough = [&] {
        ReportErrorF(
            "Failed to load object \"%s\", file format error, not enough %s values in %s array \"%s\"",
            text.fileName, kind, kind, arrayName);
        return -1;
    };
    // n values need n - 1 commas: a count the rest of the text cannot hold is refused before
    // anything is allocated for it.
    const std::int64_t left = std::int64_t(text.bytes.size()) - pos;
    // With pos 10 in a 30-byte text, left is 20, so a count of 21 is the largest accepted.
    if (count < 0 || count > left + 1) return notEnough();
    std::int64_t stored = 0;
    std::string token;
    for (;;) {
        // A ',' or '}' ends the current token, and an empty token between two commas is stored as
        // 0. Any value beyond count is refused before it is stored, and a closing '}' needs
        // exactly count values.
        const char c = NextValueChar(text, pos);
        if (c == '\0') return EndOfText(text);
        if (IsBlank(c)) continue;
        if (c == ',' || c == '}') {
            if (stored == count) return tooMany();
            store(token);
            ++stored;
            token.clear();
            if (c == ',') continue;
            if (stored < count) return notEnough();
            return pos;
        }
        // Blanks are skipped, not treated as separators, so "1 2," stores 12; bytes above 127 are
        // dropped silently.
        if (IsKept(c)) token += c;
    }
}

} // namespace

// Blanks inside a name are dropped, so "Vertex Count {" reads as VertexCount. A lone '}' yields
// the name "}", which callers use to end the enclosing body. Reaching the end of the text with no
// name returns normally with an empty name.
std::int32_t ReadChunkName(const Text& text, std::int32_t pos, std::string& name) {
    name.clear();
    for (;;) {
        const char c = NextValueChar(text, pos);
        if (c == '\0') break;
        if (IsBlank(c)) continue;
        if (c == '{') return pos;
        if (c == '}') {
            if (name.empty()) {
                name.assign(1, '}');
                return pos;
            }
            ReportErrorF(
                "Failed to load object \"%s\", file is incorrectly formatted, chunk name beginning \"%s\" "
                "contains an unexpected close bracket }",
                text.fileName, name.c_str());
            return -1;
        }
        // The length is checked before the character is appended, so a name can hold at most
        // kMaxChunkName characters.
        if (int(name.size()) >= kMaxChunkName) {
            ReportErrorF(
                "Failed to load object \"%s\", file is incorrectly formatted, chunk name beginning \"%s\" is "
                "too long (max %d)",
                text.fileName, name.c_str(), kMaxChunkName);
            return -1;
        }
        name += c;
    }
    if (!name.empty()) {
        ReportErrorF("Failed to load object \"%s\", unexpected end of file, perhaps a missing bracket?",
                     text.fileName);
        return -1;
    }
    return pos;
}

std::int32_t SkipChunk(const Text& text, std::int32_t pos) {
    // Brackets in quotes do not count; comments are not recognised here.
    int depth = 1;
    bool quoted = false;
    for (;;) {
        const char c = text.At(pos);
        if (c == '\0') return EndOfText(text);
        ++pos;
        if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && c == '{') {
            ++depth;
        } else if (!quoted && c == '}' && --depth == 0) {
            return pos;
        }
    }
}

// Everything up to the closing bracket forms one token, so the whole chunk body is a single
// integer.
std::int32_t ReadInt(const Text& text, std::int32_t pos, std::int32_t& value) {
    std::string token;
    for (;;) {
        const char c = NextValueChar(text, pos);
        if (c == '\0') return EndOfText(text);
        if (c == '}') break;
        if (!IsBlank(c) && IsKept(c)) token += c;
    }
    value = ToInt(token);
    return pos;
}

// Only the text between the first and second quote is kept, with blanks dropped, so a quoted "my
// attr" gives myattr. A '#' inside the quotes still starts a comment, because NextValueChar strips
// comments first.
std::int32_t ReadString(const Text& text, std::int32_t pos, std::string& value) {
    value.clear();
    int quotes = 0;
    for (;;) {
        const char c = NextValueChar(text, pos);
        if (c == '\0') return EndOfText(text);
        if (c == '}') return pos;
        if (c == '"') {
            ++quotes;
        } else if (quotes == 1 && !IsBlank(c) && IsKept(c)) {
            value += c;
        }
    }
}

std::int32_t ReadFloatArray(const Text& text, const char* arrayName, std::int32_t pos,
                            std::vector<float>& values, std::int64_t count) {
    values.clear();
    // Memory is reserved only when count passes the same bound ReadList checks, so an oversized
    // count allocates nothing before it is refused.
    if (count > 0 && count <= std::int64_t(text.bytes.size()) - pos + 1) values.reserve(std::size_t(count));
    return ReadList(text, "float", arrayName, pos, count,
                    [&](const std::string& token) { values.push_back(ToFloat(token)); });
}

std::int32_t ReadIntArray(const Text& text, const char* arrayName, std::int32_t pos,
                          std::vector<std::int32_t>& values, std::int64_t count) {
    values.clear();
    if (count > 0 && count <= std::int64_t(text.bytes.size()) - pos + 1) values.reserve(std::size_t(count));
    return ReadList(text, "integer", arrayName, pos, count,
                    [&](const std::string& token) { values.push_back(ToInt(token)); });
}

// Data is sized from the Components and Type values read so far, so those chunks must come before
// Data in the file.
std::int32_t ReadVertexAttrib(const Text& text, std::int32_t pos, std::int32_t vertexCount,
                              cVertexAttrib& attribute, bool& valid) {
    std::string name;
    for (;;) {
        pos = ReadChunkName(text, pos, name);
        if (pos < 0) return pos;
        if (name == "}") return pos;
        // Once the attribute is unusable the rest of its body is only stepped over.
        if (!valid || name.empty()) {
            pos = SkipChunk(text, pos);
        } else if (name == "Name") {
            pos = ReadString(text, pos, attribute.name);
        } else if (name == "Type" || name == "Normalize") {
            std::string value;
            pos = ReadString(text, pos, value);
            value = Lower(value);
            if (name == "Normalize") {
                // Any value other than yes, in any case, turns normalisation off.
                attribute.normalise = value == "yes" ? 1 : 0;
            } else if (value == "float" || value == "ubyte") {
                attribute.type = value == "float" ? 0 : 1;
            } else {
                // An unknown type marks the attribute unusable; the rest of its chunks are skipped
                // and ReadMesh drops it.
                valid = false;
            }
        } else if (name == "Components") {
            std::int32_t components = 0;
            pos = ReadInt(text, pos, components);
            if (components >= 1 && components <= 4)
                attribute.components = std::uint8_t(components);
            else
                valid = false;
        } else if (name == "Data") {
            // For example, 3 components and a vertex count of 4 require exactly 12 values.
            const std::int64_t count = std::int64_t(attribute.components) * vertexCount;
            if (attribute.type == 0) {
                std::vector<float> values;
                pos = ReadFloatArray(text, "VertexAttrib:Data", pos, values, count);
                if (pos >= 0) {
                    // The float values are copied as raw bytes into the attribute's byte buffer.
                    attribute.data.resize(values.size() * sizeof(float));
                    std::memcpy(attribute.data.data(), values.data(), attribute.data.size());
                }
            } else {
                std::vector<std::int32_t> values;
                pos = ReadIntArray(text, "VertexAttrib:Data", pos, values, count);
                if (pos >= 0) {
                    attribute.data.resize(values.size());
                    for (std::size_t i = 0; i < values.size(); ++i)
                        attribute.data[i] = std::uint8_t(values[i] & 0xFF);
                }
            }
        } else {
            pos = SkipChunk(text, pos);
        }
        if (pos < 0) return pos;
    }
}

// The vertex count read so far is passed to each attribute, and the index count to Indices, so
// VertexCount and IndexCount must come earlier in the mesh body.
std::int32_t ReadMesh(const Text& text, std::int32_t pos, cMesh& mesh) {
    std::int32_t vertexCount = 0;
    std::int32_t indexCount = 0;
    std::string name;
    for (;;) {
        pos = ReadChunkName(text, pos, name);
        if (pos < 0) return pos;
        if (name == "}") break;
        if (name == "VertexCount") {
            pos = ReadInt(text, pos, vertexCount);
        } else if (name == "IndexCount") {
            pos = ReadInt(text, pos, indexCount);
        } else if (name == "VertexAttrib") {
            cVertexAttrib attribute;
            bool valid = true;
            pos = ReadVertexAttrib(text, pos, vertexCount, attribute, valid);
            // An attribute is kept, and its name registered, only when it parsed and stayed valid;
            // an invalid one is dropped while the rest of the mesh is still read.
            if (pos >= 0 && valid) {
                mesh.attributes.push_back(std::move(attribute));
                mesh.RegisterAttributeName(mesh.attributes.back().name.c_str(),
                                           int(mesh.attributes.size() - 1));
            }
        } else if (name == "Indices") {
            std::vector<std::int32_t> values;
            pos = ReadIntArray(text, "Indices", pos, values, indexCount);
            if (pos >= 0) mesh.indices.assign(values.begin(), values.end());
        } else {
            pos = SkipChunk(text, pos);
        }
        if (pos < 0) return pos;
    }
    // Counts are unsigned in the mesh: a negative vertex count gives an empty mesh.
    mesh.vertexCount = std::uint32_t(std::max(vertexCount, 0));
    // The index count comes from the indices actually read, not from the IndexCount chunk, so a
    // mesh without an Indices chunk has a count of 0.
    mesh.indexCount = std::uint32_t(mesh.indices.size());
    // Vertex data is processed only after every chunk of the mesh has been read.
    mesh.ProcessVertexData();
    return pos;
}

std::int32_t ReadObjectRoot(const Text& text, std::int32_t pos, cObject3D& object) {
    std::string name;
    for (;;) {
        pos = ReadChunkName(text, pos, name);
        if (pos < 0) return pos;
        if (name == "}") return pos;
        if (name == "Position") {
            std::vector<float> v;
            pos = ReadFloatArray(text, "Position", pos, v, 3);
            // Indexing v is safe only on success, because ReadList fails on any count other than
            // 3.
            if (pos >= 0) object.SetPosition(v[0], v[1], v[2]);
        } else if (name == "RotationQuat") {
            std::vector<float> v;
            pos = ReadFloatArray(text, "RotationQuat", pos, v, 4);
            if (pos >= 0) object.SetRotation(v[0], v[1], v[2], v[3]);
        } else if (name == "Mesh") {
            auto mesh = std::make_unique<cMesh>(&object);
            pos = ReadMesh(text, pos, *mesh);
            // A mesh that failed to parse is never added; the unique_ptr frees it.
            if (pos >= 0) object.AddMesh(mesh.release());
        } else {
            if (name == "VertexAttrib")
                ReportError("VZO format has changed to require a Mesh tag around vertex data");
            pos = SkipChunk(text, pos);
        }
        if (pos < 0) return pos;
    }
}

} // namespace QEL::vzo

namespace QEL {

// Fails when the name is null, the path cannot be resolved, the file cannot be opened, the size
// reaches INT32_MAX or the read comes up short; an empty file succeeds with empty bytes.
bool ReadWholeModelFile(const char* fileName, std::string& bytes) {
    std::string systemPath;
    if (!fileName || !ResolveReadPath(fileName, systemPath)) return false;
    cFile file;
    if (!file.OpenToRead(fileName)) return false;
    const std::uint32_t size = file.GetSize();
    // Positions in the text are signed 32-bit.
    if (size >= std::uint32_t(INT32_MAX)) return false;
    bytes.assign(size, '\0');
    if (size > 0 && file.ReadData(bytes.data(), size) != int(size)) return false;
    return true;
}

void cObject3D::LoadVZO(const char* fileName) {
    // The meshes are deleted first, so a load that fails early leaves the object with none.
    DeleteMeshes();
    std::string bytes;
    if (!ReadWholeModelFile(fileName, bytes)) {
        ReportErrorF("Failed to load object \"%s\", file not found", fileName ? fileName : "");
        return;
    }
    const vzo::Text text{fileName, bytes};
    std::string chunk;
    std::int32_t pos = vzo::ReadChunkName(text, 0, chunk);
    // The error has already been reported by ReadChunkName.
    if (pos < 0) return;
    if (chunk.empty()) {
        ReportErrorF("Failed to load object \"%s\", no object data chunk found", fileName);
        return;
    }
    // Only the first chunk is read.
    pos = chunk == "Object" ? vzo::ReadObjectRoot(text, pos, *this) : vzo::SkipChunk(text, pos);
    // The collision tree is rebuilt only after a full parse; after a later error, meshes added
    // before it stay, but the tree is not rebuilt.
    if (pos >= 0) RebuildCollisionTree();
}

} // namespace QEL
