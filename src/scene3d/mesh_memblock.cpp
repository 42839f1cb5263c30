// A mesh written to and read from the mesh memory-block layout. Header (24 bytes): vertex count,
// index count, attribute count, vertex size, vertex-data offset, index-data offset. Then one
// record per attribute (type, components, normalise, name length L, L name bytes), the vertices
// interleaved (a float attribute takes 4 bytes a component, a byte attribute one 4-byte word),
// and the 32-bit indices. The reader recomputes the sizes and offsets rather than trusting them.
#include "foundation/app_errors.h"
#include "foundation/le_bytes.h"
#include "scene3d/mesh.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

namespace QEL {

namespace {

constexpr std::uint32_t kHeaderSize = 24;
constexpr std::uint32_t kMaxNameField = 252;
// The mesh counts its attributes in 8 bits.
constexpr std::uint32_t kMaxAttributes = 255;

std::uint32_t NameField(const std::string& name) {
    return std::min<std::uint32_t>(kMaxNameField,
                                   std::uint32_t(std::min<std::size_t>(name.size(), 1024) / 4 * 4 + 4));
}

// Bytes one vertex of the attribute takes in the block.
std::uint32_t BlockBytes(std::uint8_t type, std::uint8_t components) {
    return type == 0 ? 4u * components : 4u;
}

// One record as read from a block.
struct Record {
    std::uint8_t type;
    std::uint8_t components;
    std::uint8_t normalise;
    std::string name;
};

void Refuse(const char* what) {
    const std::string message = std::string("Failed to set mesh from memblock data, ") + what;
    ReportError(message.c_str());
}

void RefuseTooSmall() {
    Refuse("memblock is too small for the data it claims to contain");
}

} // namespace

bool cMesh::CreateMemblock(std::uint32_t& size, std::uint8_t*& bytes) const {
    const cMesh& data = Data();
    std::uint64_t recordBytes = 0;
    std::uint64_t vertexSize = 0;
    for (const cVertexAttrib& a : data.attributes) {
        recordBytes += 4 + NameField(a.name);
        vertexSize += BlockBytes(a.type, a.components);
    }
    const std::uint64_t vertexOffset = kHeaderSize + recordBytes;
    const std::uint64_t indexOffset = vertexOffset + vertexSize * data.vertexCount;
    const std::uint64_t total = indexOffset + 4ull * data.indexCount;
    if (total > std::numeric_limits<std::uint32_t>::max() || data.attributes.size() > kMaxAttributes)
        return false;

    auto* out = new std::uint8_t[total]();
    StoreLe32(out, data.vertexCount);
    StoreLe32(out + 4, data.indexCount);
    StoreLe32(out + 8, std::uint32_t(data.attributes.size()));
    StoreLe32(out + 12, std::uint32_t(vertexSize));
    StoreLe32(out + 16, std::uint32_t(vertexOffset));
    StoreLe32(out + 20, data.indexCount ? std::uint32_t(indexOffset) : 0);
    std::uint8_t* at = out + kHeaderSize;
    for (const cVertexAttrib& a : data.attributes) {
        const std::uint32_t field = NameField(a.name);
        at[0] = a.type;
        at[1] = a.components;
        at[2] = a.normalise ? 1 : 0;
        at[3] = std::uint8_t(field);
        // The field always ends with at least one zero byte.
        std::memcpy(at + 4, a.name.data(), std::min<std::size_t>(a.name.size(), field - 1));
        at += 4 + field;
    }
    for (std::uint32_t v = 0; v < data.vertexCount; ++v) {
        for (const cVertexAttrib& a : data.attributes) {
            const std::size_t stored = std::size_t(a.components) * (a.type == 0 ? 4 : 1);
            // A byte attribute's word holds its components first, zeros after.
            if (a.data.size() >= (std::size_t(v) + 1) * stored)
                std::memcpy(at, a.data.data() + std::size_t(v) * stored, stored);
            at += BlockBytes(a.type, a.components);
        }
    }
    for (std::uint32_t i = 0; i < data.indexCount && i < data.indices.size(); ++i)
        StoreLe32(out + indexOffset + 4ull * i, data.indices[i]);
    size = std::uint32_t(total);
    bytes = out;
    return true;
}

bool cMesh::SetFromMemblock(std::uint64_t size, const std::uint8_t* bytes) {
    if (!bytes) return false;
    flags &= ~kMeshSkinned;
    if (size < kHeaderSize) {
        RefuseTooSmall();
        return false;
    }
    const std::uint32_t newVertexCount = LoadLe32(bytes);
    const std::uint32_t newIndexCount = LoadLe32(bytes + 4);
    const std::uint32_t recordCount = LoadLe32(bytes + 8);
    if (recordCount > kMaxAttributes) {
        Refuse("a mesh can hold at most 255 vertex attributes");
        return false;
    }
    // An instance has no attributes of its own: whatever it gets is a new layout.
    bool layoutChanged = instanceSource != nullptr || recordCount != attributes.size();
    bool skinned = false;
    std::vector<Record> records;
    records.reserve(recordCount);
    std::uint64_t d = kHeaderSize;
    std::uint64_t vertexSize = 0;
    for (std::uint32_t i = 0; i < recordCount; ++i) {
        if (d + 4 > size) {
            RefuseTooSmall();
            return false;
        }
        const std::uint8_t* r = bytes + d;
        if (r[0] > 1) {
            Refuse("vertex attribute data type must be 0 or 1");
            return false;
        }
        if (r[1] == 0 || r[1] > 4) {
            Refuse("vertex attribute component count must be between 1 and 4");
            return false;
        }
        if (!layoutChanged && (r[0] != attributes[i].type || r[1] != attributes[i].components))
            layoutChanged = true;
        const std::uint32_t field = r[3];
        if (field % 4 != 0) {
            Refuse("vertex attribute name length must be a multiple of 4");
            return false;
        }
        // The whole record, name included, must lie inside the block.
        if (d + 4 + field > size) {
            RefuseTooSmall();
            return false;
        }
        const char* text = reinterpret_cast<const char*>(r + 4);
        Record& record = records.emplace_back();
        record.type = r[0];
        record.components = r[1];
        record.normalise = r[2] ? 1 : 0;
        record.name.assign(text, strnlen(text, field));
        if (record.name == "boneindices") skinned = true;
        if (skinned) flags |= kMeshSkinned;
        vertexSize += BlockBytes(r[0], r[1]);
        d += 4 + field;
    }
    // Vertices of no size would cost a walk over up to 2^32 empty vertices for nothing.
    if (vertexSize == 0 && newVertexCount > 0) {
        Refuse("vertices need at least one vertex attribute");
        return false;
    }
    if (d + vertexSize * newVertexCount + 4ull * newIndexCount > size) {
        RefuseTooSmall();
        return false;
    }
    const std::uint8_t* indexData = bytes + d + vertexSize * newVertexCount;
    for (std::uint32_t i = 0; i < newIndexCount; ++i) {
        if (LoadLe32(indexData + 4ull * i) >= newVertexCount) {
            Refuse("an index is not below the vertex count");
            return false;
        }
    }

    // Checked whole: from here the mesh takes the block's data as its own.
    instanceSource = nullptr;
    if (layoutChanged) {
        const std::uint32_t keepFlags = flags & kMeshSkinned;
        ClearAttributes();
        flags |= keepFlags;
        vertexCount = newVertexCount;
        for (const Record& record : records)
            AddAttribute(record.name.c_str(), record.type, record.components, record.normalise != 0);
    } else if (newVertexCount != vertexCount) {
        vertexCount = newVertexCount;
        for (cVertexAttrib& a : attributes)
            a.data.assign(std::size_t(vertexCount) * a.components * (a.type == 0 ? 4 : 1), 0);
    }
    vertexCount = newVertexCount;
    indexCount = newIndexCount;
    indices.resize(newIndexCount);

    const std::uint8_t* at = bytes + d;
    for (std::uint32_t v = 0; v < vertexCount; ++v) {
        for (cVertexAttrib& a : attributes) {
            const std::size_t stored = std::size_t(a.components) * (a.type == 0 ? 4 : 1);
            if (a.data.size() < (std::size_t(v) + 1) * stored) a.data.resize((std::size_t(v) + 1) * stored);
            // A byte attribute of fewer than 4 components keeps the first bytes of its word.
            std::memcpy(a.data.data() + std::size_t(v) * stored, at, stored);
            at += BlockBytes(a.type, a.components);
        }
    }
    for (std::uint32_t i = 0; i < newIndexCount; ++i) indices[i] = LoadLe32(indexData + 4ull * i);
    ProcessVertexData();
    return true;
}

} // namespace QEL
