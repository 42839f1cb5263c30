// The engine's own Wavefront OBJ reader: positions, normals, texture coordinates and polygon
// faces fanned into triangles. Every distinct face-vertex token ("1/2/3") becomes one vertex.
#include "foundation/app_errors.h"
#include "scene3d/mesh.h"
#include "scene3d/object3d.h"
#include "scene3d/object_file.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace QEL {

namespace {

// Only CR, LF and space are trimmed. A tab after the keyword, as in "v\t1 2 3", leaves the line
// classed as kOther.
std::string_view Trim(std::string_view line) {
    auto blank = [](char c) { return c == '\r' || c == '\n' || c == ' '; };
    while (!line.empty() && blank(line.front())) line.remove_prefix(1);
    while (!line.empty() && blank(line.back())) line.remove_suffix(1);
    return line;
}

// The non-empty pieces between spaces.
template <class Each>
void ForEachToken(std::string_view line, Each each) {
    // find returns npos at the end, and min clamps it to the size. Runs of spaces give empty
    // pieces, which are skipped, so "f  1 2" yields "f", "1" and "2".
    std::size_t at = 0;
    while (at < line.size()) {
        const std::size_t end = std::min(line.find(' ', at), line.size());
        if (end > at) each(line.substr(at, end - at));
        at = end + 1;
    }
}

// A leading '+' is skipped because from_chars rejects it. An out-of-range number falls back to
// strtof's clamped value, and any other unreadable token stays 0. from_chars reads a prefix, so
// "1.5x" gives 1.5.
float ParseFloat(std::string_view token) {
    float value = 0.0f;
    const char* first = token.data();
    if (!token.empty() && *first == '+') ++first;
    const auto result = std::from_chars(first, token.data() + token.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
        const std::string copy(token);
        return std::strtof(copy.c_str(), nullptr);
    }
    return value;
}

// Negative (relative) indices parse as negative and are then refused by the range checks in
// CreateFromObjLines.
std::int64_t ParseIndex(std::string_view piece) {
    std::int64_t value = 0;
    const char* first = piece.data();
    if (!piece.empty() && *first == '+') ++first;
    const auto result = std::from_chars(first, piece.data() + piece.size(), value);
    // Unreadable numbers name no line (0 is out of range).
    return result.ec == std::errc() ? value : 0;
}

enum LineKind { kOther, kPosition, kNormal, kTexCoord, kFace };

// "vn" and "vt" need a space at position 2. Any other two-letter keyword, such as "vp", is kOther.
LineKind KindOf(std::string_view line) {
    if (line.size() < 2) return kOther;
    if (line[0] == 'v' && line[1] == ' ') return kPosition;
    if (line[0] == 'f' && line[1] == ' ') return kFace;
    if (line.size() >= 3 && line[0] == 'v' && line[2] == ' ') {
        if (line[1] == 'n') return kNormal;
        if (line[1] == 't') return kTexCoord;
    }
    return kOther;
}

// Face-vertex token text to vertex number, open-addressed: one hash per token of the file.
class TokenTable {
public:
    // The table grows before every insert that would pass half full, so probing always reaches a
    // free slot. Numbers follow first insertion, so the first token added is 0 and a repeat
    // returns its old number.
    std::uint32_t FindOrAdd(std::string_view token) {
        if ((tokens_.size() + 1) * 2 > slots_.size()) Grow();
        const std::uint64_t hash = Hash(token);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
            const std::uint32_t slot = slots_[at];
            if (slot == 0) {
                slots_[at] = std::uint32_t(tokens_.size() + 1);
                tokens_.push_back(token);
                hashes_.push_back(hash);
                return slots_[at] - 1;
            }
            if (hashes_[slot - 1] == hash && tokens_[slot - 1] == token) return slot - 1;
        }
    }
    std::size_t Size() const { return tokens_.size(); }
    std::string_view Token(std::uint32_t number) const { return tokens_[number]; }

private:
    // This is FNV-1a, with the high bits folded down because the slot mask uses only the low bits.
    static std::uint64_t Hash(std::string_view text) {
        std::uint64_t h = 1469598103934665603ull;
        for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
        return h ^ (h >> 29);
    }
    // Sizes stay powers of two (1024, 2048, ...) so the mask works. Entries are placed again from
    // their stored hashes, without rehashing the text.
    void Grow() {
        slots_.assign(std::max<std::size_t>(1024, slots_.size() * 2), 0);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = 0; i < hashes_.size(); ++i) {
            std::size_t at = hashes_[i] & mask;
            while (slots_[at] != 0) at = (at + 1) & mask;
            slots_[at] = std::uint32_t(i + 1);
        }
    }
    std::vector<std::uint32_t> slots_; // number + 1, 0 for a free slot
    // These are views into the caller's text, which must outlive the table.
    std::vector<std::string_view> tokens_;
    std::vector<std::uint64_t> hashes_;
};

} // namespace

// Flags are only ORed in, so any other flags the mesh already has are kept.
void BeginModelMesh(cMesh& mesh) {
    mesh.ClearAttributes();
    mesh.DeleteVertexBuffers();
    mesh.flags |= kMeshVisible | kMeshCollision;
    mesh.primitive = kPrimitiveTriangles;
    mesh.importScale = 1.0f;
    mesh.vertexCount = 0;
    mesh.indexCount = 0;
}

void cMesh::CreateFromObjLines(const std::vector<std::string_view>& lines, float size, const char* fileName) {
    BeginModelMesh(*this);

    // First pass: counts, and the faces fanned into indices. Each distinct face-vertex token is
    // numbered in order of first use, which is the order its vertex is made in.
    std::vector<std::string_view> trimmed;
    // Each line's kind is stored so the second pass does not classify it again.
    std::vector<std::uint8_t> kinds;
    trimmed.reserve(lines.size());
    kinds.reserve(lines.size());
    std::size_t positionLines = 0, normalLines = 0, texLines = 0;
    // This becomes set when any "vt" line has four numbers (five tokens with the keyword). That
    // line's third and fourth numbers become a second UV set.
    bool hasUV1 = false;
    TokenTable tokens;
    std::vector<std::string_view> faceTokens;
    std::vector<std::uint32_t> faceIds;
    bool tooLarge = false;
    for (std::string_view raw : lines) {
        const std::string_view line = Trim(raw);
        const LineKind kind = KindOf(line);
        trimmed.push_back(line);
        kinds.push_back(std::uint8_t(kind));
        if (kind == kPosition) {
            ++positionLines;
        } else if (kind == kNormal) {
            ++normalLines;
        } else if (kind == kTexCoord) {
            int n = 0;
            ForEachToken(line, [&](std::string_view) { ++n; });
            if (n > 4) hasUV1 = true;
            ++texLines;
        } else if (kind == kFace && !tooLarge) {
            faceTokens.clear();
            ForEachToken(line, [&](std::string_view token) { faceTokens.push_back(token); });
            // The keyword and at least three vertices, else the line is no face.
            if (faceTokens.size() < 4) continue;
            faceIds.clear();
            for (std::size_t i = 1; i < faceTokens.size(); ++i)
                faceIds.push_back(tokens.FindOrAdd(faceTokens[i]));
            // Each polygon is fanned from its first vertex. With vertices a b c d, "f a b c d"
            // gives the triangles a b c and a c d.
            for (std::size_t i = 2; i < faceIds.size(); ++i) {
                indices.push_back(faceIds[0]);
                indices.push_back(faceIds[i - 1]);
                indices.push_back(faceIds[i]);
            }
            // Counts past 31 bits cannot be indexed.
            tooLarge = tokens.Size() >= 0x80000000u || indices.size() >= 0x80000000u;
        }
    }
    // Indices built in the first pass are dropped so that no partial data remains.
    if (positionLines == 0) {
        indices.clear();
        ReportWarningF("Failed to load object \"%s\", no vertex position data found", fileName);
        return;
    }
    // An index count too large for 31 bits is reported as missing polygon data.
    if (indices.empty() || tooLarge) {
        indices.clear();
        ReportWarningF("Failed to load object \"%s\", no polygon data found", fileName);
        return;
    }

    // Second pass: the raw values; numbers a line leaves out stay 0.
    std::vector<float> positions(positionLines * 3), normals(normalLines * 3), texCoords(texLines * 4);
    std::size_t p = 0, nl = 0, t = 0;
    float lowY = 0.0f, highY = 0.0f;
    for (std::size_t l = 0; l < trimmed.size(); ++l) {
        const LineKind kind = LineKind(kinds[l]);
        if (kind == kOther || kind == kFace) continue;
        // The values are cleared on each line, so a short line such as "v 1 2" leaves z at 0.
        float values[4] = {};
        int n = 0;
        ForEachToken(trimmed[l], [&](std::string_view token) {
            // Token 0 is the keyword. Tokens 1 to 4 fill the values, and any token after those is
            // only counted.
            if (n >= 1 && n <= 4) values[n - 1] = ParseFloat(token);
            ++n;
        });
        if (kind == kPosition) {
            std::copy(values, values + 3, &positions[p * 3]);
            // The Y range starts from the first position line rather than from 0.
            lowY = p == 0 ? values[1] : std::min(lowY, values[1]);
            highY = p == 0 ? values[1] : std::max(highY, values[1]);
            ++p;
        } else if (kind == kNormal) {
            std::copy(values, values + 3, &normals[nl++ * 3]);
        } else {
            float* out = &texCoords[t++ * 4];
            // u v [w] or u v s t: a third number alone is ignored.
            out[0] = values[0];
            out[1] = values[1];
            if (n >= 5) {
                out[2] = values[2];
                out[3] = values[3];
            }
        }
    }
    // The model is scaled so its height equals size. For Y from -1 to 3 with size 8, the scale is
    // 2 and every coordinate, X and Z included, doubles. A flat model, or a size of 0 or less,
    // keeps its units.
    if (size > 0.0f && highY > lowY) {
        const float scale = size / (highY - lowY);
        for (float& v : positions) v *= scale;
    }

    // Third pass: one vertex per distinct token, from the numbers its pieces name. Vertices
    // without a texture coordinate or normal piece keep zeros there.
    vertexCount = std::uint32_t(tokens.Size());
    indexCount = std::uint32_t(indices.size());
    float* position = AddAttribute("position", 0, 3).Floats();
    float* normal = normalLines ? AddAttribute("normal", 0, 3).Floats() : nullptr;
    float* uv = texLines ? AddAttribute("uv", 0, 2).Floats() : nullptr;
    float* uv1 = hasUV1 ? AddAttribute("uv1", 0, 2).Floats() : nullptr;
    // Each failure warns and returns before ProcessVertexData, leaving the vertices written so
    // far.
    auto fail = [&](const char* what) { ReportWarningF("Failed to load object \"%s\", %s", fileName, what); };
    for (std::uint32_t next = 0; next < vertexCount; ++next) {
        const std::string_view token = tokens.Token(next);
        std::int64_t pieces[3] = {};
        int pieceCount = 0;
        std::size_t at = 0;
        // Empty pieces are skipped, so "1//3" gives the pieces 1 and 3, the same as "1/3". That is
        // why doubleSlash is tested below.
        while (at <= token.size() && pieceCount < 3) {
            const std::size_t end = std::min(token.find('/', at), token.size());
            if (end > at) pieces[pieceCount++] = ParseIndex(token.substr(at, end - at));
            at = end + 1;
        }
        // A token of slashes only, such as "/", has no pieces.
        if (pieceCount == 0) return fail("unexpected blank token in face list");
        const bool doubleSlash = token.find("//") != std::string_view::npos;
        // ParseIndex's 0 for an unreadable number fails this test, as does any negative index.
        if (pieces[0] < 1 || std::uint64_t(pieces[0]) > positionLines)
            return fail("position index out of range");
        const float* from = &positions[std::size_t(pieces[0] - 1) * 3];
        float* to = position + std::size_t(next) * 3;
        to[0] = from[0];
        to[1] = from[1];
        // Z is negated here and for normals, mirroring the file's coordinates along Z.
        to[2] = -from[2];
        std::int64_t normalNumber = -1;
        // The second piece is a texture coordinate. When there are no "vt" lines, texLines is 0
        // and the range test fails, so uv is never used while null.
        if (pieceCount > 1 && !doubleSlash) {
            if (pieces[1] < 1 || std::uint64_t(pieces[1]) > texLines)
                return fail("texture coordinate index out of range");
            const float* tc = &texCoords[std::size_t(pieces[1] - 1) * 4];
            uv[std::size_t(next) * 2] = tc[0];
            // V is flipped, so a file's v of 0.25 is stored as 0.75.
            uv[std::size_t(next) * 2 + 1] = 1.0f - tc[1];
            if (uv1) {
                uv1[std::size_t(next) * 2] = tc[2];
                uv1[std::size_t(next) * 2 + 1] = 1.0f - tc[3];
            }
            if (pieceCount > 2) normalNumber = pieces[2];
        } else if (doubleSlash) {
            // With "1//3", pieces[1] is 3, the normal.
            normalNumber = pieces[1];
        }
        // A vertex without a normal piece keeps zeros there.
        if (normalNumber == -1) continue;
        // With no "vn" lines this fails, so normal is never written while null.
        if (normalNumber < 1 || std::uint64_t(normalNumber) > normalLines)
            return fail("normal index out of range");
        const float* from3 = &normals[std::size_t(normalNumber - 1) * 3];
        Vec3 v(from3[0], from3[1], -from3[2]);
        const float length = v.Length();
        // A near-zero normal gets a Y of 1, keeping its tiny X and Z.
        if (length <= 1e-5f)
            v.y = 1.0f;
        else
            v = Vec3(v.x / length, v.y / length, v.z / length);
        float* out = normal + std::size_t(next) * 3;
        out[0] = v.x;
        out[1] = v.y;
        out[2] = v.z;
    }
    // The vertex data is processed only after every vertex has been filled.
    ProcessVertexData();
}

void cObject3D::LoadOBJ(const char* fileName, float height) {
    std::string bytes;
    if (!ReadWholeModelFile(fileName, bytes)) {
        ReportWarningF("Failed to load object \"%s\", file not found", fileName ? fileName : "");
        return;
    }
    if (bytes.empty()) {
        ReportWarningF("Failed to load object \"%s\", file contains no data", fileName);
        return;
    }
    std::vector<std::string_view> lines;
    const std::string_view text(bytes);
    // Lines are split on LF alone, and Trim later removes a CR. A final line without LF is kept,
    // and a trailing LF adds no empty line.
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    // A file that cannot be read leaves the object's meshes alone. From here they are replaced
    // even if parsing then warns, and the new mesh, possibly empty, is still added.
    DeleteMeshes();
    auto* mesh = new cMesh(this);
    // lines views bytes, which lives until this function returns, past the end of parsing.
    mesh->CreateFromObjLines(lines, height, fileName);
    AddMesh(mesh);
    RebuildCollisionTree();
}

} // namespace QEL
