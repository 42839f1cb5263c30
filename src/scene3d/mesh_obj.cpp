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
#include <unordered_map>

namespace QEL {

namespace {

std::string_view Trim(std::string_view line) {
    auto blank = [](char c) { return c == '\r' || c == '\n' || c == ' '; };
    while (!line.empty() && blank(line.front())) line.remove_prefix(1);
    while (!line.empty() && blank(line.back())) line.remove_suffix(1);
    return line;
}

// The non-empty pieces between spaces.
template <class Each>
void ForEachToken(std::string_view line, Each each) {
    std::size_t at = 0;
    while (at < line.size()) {
        const std::size_t end = std::min(line.find(' ', at), line.size());
        if (end > at) each(line.substr(at, end - at));
        at = end + 1;
    }
}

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

std::int64_t ParseIndex(std::string_view piece) {
    std::int64_t value = 0;
    const char* first = piece.data();
    if (!piece.empty() && *first == '+') ++first;
    const auto result = std::from_chars(first, piece.data() + piece.size(), value);
    // Unreadable numbers name no line (0 is out of range).
    return result.ec == std::errc() ? value : 0;
}

enum LineKind { kOther, kPosition, kNormal, kTexCoord, kFace };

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

} // namespace

void cMesh::CreateFromObjLines(const std::vector<std::string_view>& lines, float size, const char* fileName) {
    ClearAttributes();
    DeleteVertexBuffers();
    flags |= kMeshVisible | kMeshCollision;
    primitive = kPrimitiveTriangles;
    importScale = 1.0f;
    vertexCount = 0;
    indexCount = 0;

    // First pass: counts and the distinct face-vertex tokens.
    std::vector<std::string_view> trimmed;
    trimmed.reserve(lines.size());
    std::size_t positionLines = 0, normalLines = 0, texLines = 0;
    std::uint64_t indexTotal = 0;
    bool hasUV1 = false;
    std::unordered_map<std::string_view, std::uint32_t> tokens;
    std::vector<std::string_view> faceTokens;
    for (std::string_view raw : lines) {
        const std::string_view line = Trim(raw);
        trimmed.push_back(line);
        switch (KindOf(line)) {
        case kPosition:
            ++positionLines;
            break;
        case kNormal:
            ++normalLines;
            break;
        case kTexCoord: {
            int n = 0;
            ForEachToken(line, [&](std::string_view) { ++n; });
            if (n > 4) hasUV1 = true;
            ++texLines;
            break;
        }
        case kFace: {
            faceTokens.clear();
            ForEachToken(line, [&](std::string_view token) { faceTokens.push_back(token); });
            const std::size_t n = faceTokens.size();
            if (n <= 3) break;
            indexTotal += n == 4 ? 3 : 3 * n - 9;
            for (std::size_t i = 1; i < n; ++i) tokens.emplace(faceTokens[i], 0u);
            break;
        }
        default:
            break;
        }
    }
    if (positionLines == 0) {
        ReportWarningF("Failed to load object \"%s\", no vertex position data found", fileName);
        return;
    }
    if (tokens.empty()) {
        ReportWarningF("Failed to load object \"%s\", no polygon data found", fileName);
        return;
    }
    // Counts past 32 bits cannot be indexed.
    if (tokens.size() >= 0x80000000u || indexTotal >= 0x80000000u) {
        ReportWarningF("Failed to load object \"%s\", no polygon data found", fileName);
        return;
    }

    vertexCount = std::uint32_t(tokens.size());
    float* position = AddAttribute("position", 0, 3).Floats();
    float* normal = normalLines ? AddAttribute("normal", 0, 3).Floats() : nullptr;
    float* uv = texLines ? AddAttribute("uv", 0, 2).Floats() : nullptr;
    float* uv1 = hasUV1 ? AddAttribute("uv1", 0, 2).Floats() : nullptr;

    // Second pass: the raw values; numbers a line leaves out stay 0.
    std::vector<float> positions(positionLines * 3), normals(normalLines * 3), texCoords(texLines * 4);
    std::size_t p = 0, nl = 0, t = 0;
    float lowY = 0.0f, highY = 0.0f;
    for (std::string_view line : trimmed) {
        const LineKind kind = KindOf(line);
        if (kind == kOther || kind == kFace) continue;
        float values[4] = {};
        int n = 0;
        ForEachToken(line, [&](std::string_view token) {
            if (n >= 1 && n <= 4) values[n - 1] = ParseFloat(token);
            ++n;
        });
        if (kind == kPosition) {
            std::copy(values, values + 3, &positions[p * 3]);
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
    if (size > 0.0f && highY > lowY) {
        const float scale = size / (highY - lowY);
        for (float& v : positions) v *= scale;
    }

    // Third pass: faces, fanned from their first vertex.
    tokens.clear();
    indices.clear();
    indices.reserve(std::size_t(indexTotal));
    std::uint32_t next = 0;
    auto fail = [&](const char* what) {
        ReportWarningF("Failed to load object \"%s\", %s", fileName, what);
        indexCount = std::uint32_t(indices.size());
    };
    for (std::string_view line : trimmed) {
        if (KindOf(line) != kFace) continue;
        faceTokens.clear();
        ForEachToken(line, [&](std::string_view token) { faceTokens.push_back(token); });
        const std::size_t n = faceTokens.size();
        if (n <= 3) continue;
        const std::size_t first = indices.size();
        for (std::size_t i = 1; i < n; ++i) {
            if (i >= 4) {
                indices.push_back(indices[first]);
                indices.push_back(indices[indices.size() - 2]);
            }
            const std::string_view token = faceTokens[i];
            if (auto found = tokens.find(token); found != tokens.end()) {
                indices.push_back(found->second);
                continue;
            }
            std::int64_t pieces[3] = {};
            int pieceCount = 0;
            std::size_t at = 0;
            while (at <= token.size() && pieceCount < 3) {
                const std::size_t end = std::min(token.find('/', at), token.size());
                if (end > at) pieces[pieceCount++] = ParseIndex(token.substr(at, end - at));
                at = end + 1;
            }
            if (pieceCount == 0) return fail("unexpected blank token in face list");
            const bool doubleSlash = token.find("//") != std::string_view::npos;
            if (pieces[0] < 1 || std::uint64_t(pieces[0]) > positionLines)
                return fail("position index out of range");
            const float* from = &positions[std::size_t(pieces[0] - 1) * 3];
            float* to = position + std::size_t(next) * 3;
            to[0] = from[0];
            to[1] = from[1];
            to[2] = -from[2];
            std::int64_t normalNumber = 0;
            if (pieceCount > 1 && !doubleSlash) {
                if (pieces[1] < 1 || std::uint64_t(pieces[1]) > texLines)
                    return fail("texture coordinate index out of range");
                const float* tc = &texCoords[std::size_t(pieces[1] - 1) * 4];
                uv[std::size_t(next) * 2] = tc[0];
                uv[std::size_t(next) * 2 + 1] = 1.0f - tc[1];
                if (uv1) {
                    uv1[std::size_t(next) * 2] = tc[2];
                    uv1[std::size_t(next) * 2 + 1] = 1.0f - tc[3];
                }
                if (pieceCount > 2)
                    normalNumber = pieces[2];
                else
                    normalNumber = -1;
            } else if (doubleSlash) {
                normalNumber = pieces[1];
            } else {
                normalNumber = -1;
            }
            if (normalNumber != -1) {
                if (normalNumber < 1 || std::uint64_t(normalNumber) > normalLines)
                    return fail("normal index out of range");
                const float* from3 = &normals[std::size_t(normalNumber - 1) * 3];
                Vec3 v(from3[0], from3[1], -from3[2]);
                const float length = v.Length();
                if (length <= 1e-5f)
                    v.y = 1.0f;
                else
                    v = Vec3(v.x / length, v.y / length, v.z / length);
                float* out = normal + std::size_t(next) * 3;
                out[0] = v.x;
                out[1] = v.y;
                out[2] = v.z;
            }
            tokens.emplace(token, next);
            indices.push_back(next++);
        }
    }
    indexCount = std::uint32_t(indices.size());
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
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    DeleteMeshes();
    auto* mesh = new cMesh(this);
    mesh->CreateFromObjLines(lines, height, fileName);
    AddMesh(mesh);
    RebuildCollisionTree();
}

} // namespace QEL
