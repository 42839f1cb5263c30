/*
 * Keeps a mesh's vertex attributes as separate per-attribute arrays, with kinds_ mapping the
 * well-known role names to attribute indices. ProcessVertexData interleaves them into one float
 * buffer, recomputes bounds and radius, and hands the buffer to CreateVertexBuffers.
 * CreateVertexBuffers checks the input and uploads it, splitting into chunks with 16-bit indices
 * when the renderer lacks 32-bit indices. A mesh made as an instance keeps instanceSource and
 * reads attributes through Data(); the vertex transforms skip instances until TakeOwnData copies
 * the source's data. The mesh also builds collision faces from its positions and reports shader
 * features and keys from its attributes, flags and textures.
 */
#include "scene3d/mesh.h"

#include "foundation/app_errors.h"
#include "foundation/slot_pool.h"
#include "renderer/shader.h"
#include "renderer/shader_constant.h"
#include "scene2d/image.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <type_traits>

namespace QEL {

namespace {

// The order is the kind index; RegisterAttributeName matches names exactly against these.
constexpr const char* kRoleNames[kMeshKindCount] = {
    "position", "normal", "uv", "uv1", "tangent", "binormal", "color", "boneindices", "boneweights"};
// Marks a source vertex that has not yet been copied into the current chunk.
constexpr std::uint32_t kNoVertex = 0xFFFFFFFFu;
// Chunk index storage grows in steps of this many entries.
constexpr std::uint32_t kIndexStep = 16384;

// Type 0 takes four bytes per component and any other type one byte. Example: a 3-float position
// over 100 vertices needs 1200 bytes, and 4-byte colours need 400.
std::uint64_t AttributeBytes(const cVertexAttrib& a, std::uint64_t vertices) {
    return vertices * a.components * (a.type == 0 ? 4u : 1u);
}

// One chunk of a split mesh: at most kMeshChunkVertices vertices with 16-bit indices.
struct Chunk {
    // Sized for a full chunk up front; vertexCount says how much of it is used and uploaded.
    std::vector<std::uint8_t> vertices;
    std::uint32_t vertexCount = 0;
    std::vector<std::uint16_t> indices;
};

} // namespace

// cMesh objects come from a per-type pool, and the sized delete below returns them to it.
void* cMesh::operator new(std::size_t size) {
    return PooledAllocation<cMesh>::Allocate(size);
}

void cMesh::operator delete(void* pointer, std::size_t size) {
    PooledAllocation<cMesh>::Free(pointer, size);
}

cMesh::cMesh(cObject3D* ownerObject) : owner(ownerObject) {}

// Mode 1 makes an instance that shares vertex data with the source's own source if it has one, so
// instance chains stay one level deep. Any other mode copies the vertex data and builds new GPU
// buffers.
cMesh::cMesh(cObject3D* ownerObject, const cMesh& source, int mode) : owner(ownerObject) {
    // A report of the vertex data (a clone of data its source could not use) may end the run: the
    // shader reference and anything made so far go back first.
    try {
        bounds = source.bounds;
        radius = source.radius;
        flags = source.flags;
        name = source.name;
        std::copy(std::begin(source.textures), std::end(source.textures), std::begin(textures));
        if (source.baseShader) {
            baseShader = source.baseShader;
            // Balanced by the Release in ReleaseAll.
            baseShader->AddRef();
        }
        namedAttributes = source.namedAttributes;
        layout.SetCount(source.layout.count);
        std::copy(source.layout.offsets, source.layout.offsets + source.layout.count, layout.offsets);
        layout.stride = source.layout.stride;
        layout.primitive = source.layout.primitive;
        shadowLayout.SetCount(source.shadowLayout.count);
        std::copy(source.shadowLayout.offsets, source.shadowLayout.offsets + source.shadowLayout.count,
                  shadowLayout.offsets);
        shadowLayout.stride = source.shadowLayout.stride;
        shadowLayout.primitive = source.shadowLayout.primitive;
        importScale = source.importScale;
        for (std::uint32_t i = 0; i < kMeshStageCount; ++i) {
            if (source.uvBounds[i]) uvBounds[i] = std::make_unique<UVBounds>(*source.uvBounds[i]);
        }
        normalMapScaleU = source.normalMapScaleU;
        normalMapScaleV = source.normalMapScaleV;
        primitive = source.primitive;
        // The draw constants as the source last bound them, each an own copy.
        auto copyOf = [](const auto& constant) {
            using T = typename std::decay_t<decltype(constant)>::element_type;
            return std::unique_ptr<T>(constant ? static_cast<T*>(constant->Clone()) : nullptr);
        };
        normalScaleConstant = copyOf(source.normalScaleConstant);
        for (std::size_t i = 0; i < std::size(lightArrays); ++i)
            lightArrays[i] = copyOf(source.lightArrays[i]);
        for (std::size_t i = 0; i < std::size(uvConstants); ++i)
            uvConstants[i] = copyOf(source.uvConstants[i]);
        std::copy(std::begin(source.vertexLights), std::end(source.vertexLights), std::begin(vertexLights));
        std::copy(std::begin(source.pixelLights), std::end(source.pixelLights), std::begin(pixelLights));
        vertexLightCount = source.vertexLightCount;
        pixelLightCount = source.pixelLightCount;
        if (mode == 1) {
            instanceSource = source.instanceSource ? source.instanceSource : const_cast<cMesh*>(&source);
            return;
        }
        // A clone of an instance stays an instance of the same source.
        instanceSource = source.instanceSource;
        if (instanceSource) return;
        vertexCount = source.vertexCount;
        std::copy(std::begin(source.kinds_), std::end(source.kinds_), std::begin(kinds_));
        indexCount = source.indexCount;
        indices = source.indices;
        attributes = source.attributes;
        ProcessVertexData();
    } catch (...) {
        ReleaseAll();
        throw;
    }
}

// Turns an instance into an independent mesh. Once instanceSource is cleared, the transforms edit
// this mesh's own copy, and ProcessVertexData uploads it.
void cMesh::TakeOwnData() {
    if (!instanceSource) return;
    const cMesh& source = *instanceSource;
    vertexCount = source.vertexCount;
    std::copy(std::begin(source.kinds_), std::end(source.kinds_), std::begin(kinds_));
    indexCount = source.indexCount;
    indices = source.indices;
    attributes = source.attributes;
    instanceSource = nullptr;
    ProcessVertexData();
}

cMesh::~cMesh() {
    ReleaseAll();
}

// Renderer objects are released only while a renderer is active.
void cMesh::ReleaseAll() {
    if (Renderer* renderer = ActiveRenderer()) {
        if (pipeline) renderer->ReleasePipeline(pipeline);
        if (shadowPipeline) renderer->ReleasePipeline(shadowPipeline);
        if (binding) renderer->DeleteShaderBindingData(binding);
        if (shadowBinding) renderer->DeleteShaderBindingData(shadowBinding);
    }
    if (baseShader) baseShader->Release();
    if (activeShader) activeShader->Release();
    DeleteVertexBuffers();
    ClearAttributes();
    ReleaseViewSlot();
}

// A kind of -1 means the role is absent; the skinned flag goes with the attributes.
void cMesh::ClearAttributes() {
    attributes.clear();
    namedAttributes.clear();
    indices.clear();
    std::fill(std::begin(kinds_), std::end(kinds_), std::int8_t(-1));
    flags &= ~kMeshSkinned;
}

// A role name points kinds_ at the attribute, and a later attribute with the same role replaces
// it. Other names go to namedAttributes one-based: "myattr" at index 4 is stored as 5.
void cMesh::RegisterAttributeName(const char* attributeName, int index) {
    for (int kind = 0; kind < kMeshKindCount; ++kind) {
        if (std::strcmp(attributeName, kRoleNames[kind]) == 0) {
            kinds_[kind] = static_cast<std::int8_t>(index);
            return;
        }
    }
    namedAttributes.emplace_back(attributeName, index + 1);
}

// The data is zero-filled for the current vertexCount, so that count must be set first. The
// returned reference points into a vector, so a later AddAttribute can move it.
cVertexAttrib& cMesh::AddAttribute(const char* attributeName, std::uint8_t type, std::uint8_t components,
                                   bool normalise) {
    cVertexAttrib& attribute = attributes.emplace_back();
    attribute.name = attributeName;
    attribute.type = type;
    attribute.components = components;
    attribute.normalise = normalise ? 1 : 0;
    attribute.data.assign(AttributeBytes(attribute, vertexCount), 0);
    RegisterAttributeName(attributeName, static_cast<int>(attributes.size() - 1));
    return attribute;
}

// Looks the kind up in Data()'s table; -1 or an index past the list gives null.
cVertexAttrib* cMesh::GetAttribute(int kind) {
    const int index = Data().kinds_[kind];
    auto& list = const_cast<cMesh&>(Data()).attributes;
    return index >= 0 && std::size_t(index) < list.size() ? &list[index] : nullptr;
}

const cVertexAttrib* cMesh::GetAttribute(int kind) const {
    return const_cast<cMesh*>(this)->GetAttribute(kind);
}

// Only float attributes with at least three components and data for every vertex pass, so callers
// can read f[0] to f[2] for each vertex.
cVertexAttrib* cMesh::GetVectorAttribute(int kind) {
    cVertexAttrib* attribute = GetAttribute(kind);
    if (!attribute || attribute->type != 0 || attribute->components < 3) return nullptr;
    if (attribute->data.size() < AttributeBytes(*attribute, Data().vertexCount)) return nullptr;
    return attribute;
}

const cVertexAttrib* cMesh::GetVectorAttribute(int kind) const {
    return const_cast<cMesh*>(this)->GetVectorAttribute(kind);
}

// Every attribute is checked before anything is written, so a rejected mesh keeps its old buffers.
void cMesh::ProcessVertexData() {
    std::uint64_t floatsPerVertex = 0;
    for (const cVertexAttrib& attribute : attributes) {
        // Short data would be read past its end: refuse the whole mesh instead.
        if (attribute.data.size() < AttributeBytes(attribute, vertexCount)) {
            ReportErrorF("Vertex attribute \"%s\" holds fewer values than the mesh has vertices",
                         attribute.name.c_str());
            return;
        }
        // Each component becomes one float in the GPU buffer, byte types included.
        floatsPerVertex += attribute.components;
    }
    // Example: position 3 + normal 3 + uv 2 give 8 floats and a 32-byte stride, which has to fit
    // the 16-bit layout stride.
    const std::uint64_t stride = floatsPerVertex * 4;
    if (stride > 0xFFFF) {
        ReportError("vertex stride is too large");
        return;
    }
    std::vector<float> gpu(std::size_t(floatsPerVertex * vertexCount));
    Vec3 minimum(1e9f, 1e9f, 1e9f), maximum(-1e9f, -1e9f, -1e9f);
    float largest = 0.0f;
    const int positionIndex = kinds_[kMeshPosition];
    float* out = gpu.data();
    // Vertices without attributes hold nothing to place: up to 2^32 of them are not walked.
    for (std::uint32_t v = 0; floatsPerVertex > 0 && v < vertexCount; ++v) {
        std::uint32_t placed = 0;
        for (std::size_t a = 0; a < attributes.size(); ++a) {
            cVertexAttrib& attribute = attributes[a];
            // The byte offset inside a vertex is the same for every vertex: position 0, normal 12
            // and uv 24 in the example above.
            attribute.offset = static_cast<std::int16_t>(placed * 4);
            const std::size_t first = std::size_t(v) * attribute.components;
            if (attribute.type == 0) {
                std::memcpy(out + placed, attribute.Floats() + first, attribute.components * sizeof(float));
                if (int(a) == positionIndex) {
                    // A position with fewer than three components leaves the rest at 0.
                    float p[3] = {0, 0, 0};
                    std::memcpy(p, out + placed,
                                std::min<std::size_t>(3, attribute.components) * sizeof(float));
                    minimum =
                        Vec3(std::min(minimum.x, p[0]), std::min(minimum.y, p[1]), std::min(minimum.z, p[2]));
                    maximum =
                        Vec3(std::max(maximum.x, p[0]), std::max(maximum.y, p[1]), std::max(maximum.z, p[2]));
                    // The largest squared distance from the mesh origin; radius is its root, so
                    // the sphere is centred on the origin, not on the bounds.
                    largest = std::max(largest, p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
                }
            } else {
                for (std::uint32_t c = 0; c < attribute.components; ++c) {
                    const float value = attribute.data[first + c];
                    // Normalised bytes map to 0..1: 128 becomes about 0.502.
                    out[placed + c] = attribute.normalise ? value / 255.0f : value;
                }
            }
            placed += attribute.components;
        }
        out += floatsPerVertex;
    }
    layout.stride = static_cast<std::uint16_t>(stride);
    shadowLayout.stride = static_cast<std::uint16_t>(stride);
    // A new serial lets holders of the old one see that the layout changed.
    ++layoutSerial;
    bounds.Set(minimum.x, minimum.y, minimum.z, maximum.x, maximum.y, maximum.z);
    radius = std::sqrt(largest);
    CreateVertexBuffers(gpu.data(), vertexCount, static_cast<std::uint32_t>(stride),
                        indices.empty() ? nullptr : indices.data(), indexCount);
}

// With no index data the mesh draws unindexed (n = 0). All checks run before the renderer is
// touched, so a rejected mesh gets no new buffers.
void cMesh::CreateVertexBuffers(const float* data, std::uint32_t count, std::uint32_t stride,
                                const std::uint32_t* indexData, std::uint32_t count3) {
    const std::uint32_t n = indexData ? count3 : 0;
    if (stride % 4 != 0) {
        ReportError("vertex stride must be a multiple of 4");
        return;
    }
    if (n % 3 != 0 && primitive == kPrimitiveTriangles) {
        ReportError("number of indices must be a multiple of 3");
        return;
    }
    if (count < 3) {
        ReportError("vertex array must contain at least 3 vertices");
        return;
    }
    // An index past the vertices would make the renderer read outside the buffer.
    for (std::uint32_t i = 0; i < n; ++i) {
        if (indexData[i] >= count) {
            ReportErrorF("vertex index %u is not below the vertex count %u", indexData[i], count);
            return;
        }
    }
    Renderer* renderer = ActiveRenderer();
    if (!renderer) return;
    if (n == 0) {
        SetVertexBufferCount(1);
        renderer->CreateVertices(stride, &vertexBuffers[0]);
        renderer->SetVertices(vertexBuffers[0], data, count);
        return;
    }
    // Small enough for one buffer, so the indices are copied into 16-bit values.
    if (count <= kMeshChunkVertices) {
        std::vector<std::uint16_t> narrow(indexData, indexData + n);
        SetVertexBufferCount(1);
        renderer->CreateVertices(stride, &vertexBuffers[0]);
        renderer->SetVertices(vertexBuffers[0], data, count);
        renderer->SetIndices(vertexBuffers[0], narrow.data(), n);
        return;
    }
    if (renderer->intIndices) {
        SetVertexBufferCount(1);
        renderer->CreateVertices(stride, &vertexBuffers[0]);
        renderer->SetVertices(vertexBuffers[0], data, count);
        renderer->SetIndicesInt(vertexBuffers[0], indexData, n);
        return;
    }
    // Only lists and strips can be split, because the splitting rules below understand only them.
    if (primitive != kPrimitiveTriangles && primitive != kPrimitiveTriangleStrip) {
        ReportError("QEL needs to split the vertex buffer into chunks of 65536, but the the mesh uses an "
                    "unsupported primitive type. The mesh will not draw on this device");
        return;
    }

    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
    // Maps a source vertex to its slot in the current chunk. It is cleared for each new chunk, so
    // a vertex used by two chunks is copied into both.
    std::vector<std::uint32_t> remap(count, kNoVertex);
    std::vector<Chunk> chunks;
    auto startChunk = [&]() -> Chunk& {
        std::fill(remap.begin(), remap.end(), kNoVertex);
        Chunk& chunk = chunks.emplace_back();
        chunk.vertices.resize(std::size_t(kMeshChunkVertices) * stride);
        chunk.indices.reserve(kIndexStep);
        return chunk;
    };
    // Copies a source vertex into the chunk once, then returns the slot it was given.
    auto place = [&](Chunk& chunk, std::uint32_t source) -> std::uint16_t {
        if (remap[source] == kNoVertex) {
            std::memcpy(chunk.vertices.data() + std::size_t(chunk.vertexCount) * stride,
                        bytes + std::size_t(source) * stride, stride);
            remap[source] = chunk.vertexCount++;
        }
        return static_cast<std::uint16_t>(remap[source]);
    };
    // Example: a chunk holding 16384 indices at a capacity of 16384 grows to 32768.
    auto grow = [](Chunk& chunk, std::size_t need) {
        if (chunk.indices.size() + need > chunk.indices.capacity())
            chunk.indices.reserve(chunk.indices.capacity() + kIndexStep);
    };
    // chunk always points at the last chunk and is taken again after each emplace_back, since
    // growing the vector moves its elements.
    Chunk* chunk = &startChunk();
    if (primitive == kPrimitiveTriangles) {
        for (std::uint32_t i = 0; i < n; i += 3) {
            std::uint32_t need = 0;
            // need counts the corners not yet in the chunk, so each triangle lands whole in one
            // chunk. Example: a chunk one vertex short of full that meets a triangle needing two
            // new vertices starts a new chunk.
            for (std::uint32_t k = 0; k < 3; ++k) need += remap[indexData[i + k]] == kNoVertex ? 1 : 0;
            if (need > 0 && chunk->vertexCount + need > kMeshChunkVertices) chunk = &startChunk();
            grow(*chunk, 3);
            for (std::uint32_t k = 0; k < 3; ++k) chunk->indices.push_back(place(*chunk, indexData[i + k]));
        }
    } else {
        for (std::uint32_t i = 0; i < n; ++i) {
            // An even position asks for one slot more than its new vertex.
            const std::uint32_t need = (remap[indexData[i]] == kNoVertex ? 1 : 0) + (i % 2 == 0 ? 1 : 0);
            if (need > 0 && chunk->vertexCount + need > kMeshChunkVertices) {
                chunk = &startChunk();
                // The strip goes on from the two vertices before the split.
                if (i >= 2) {
                    chunk->indices.push_back(place(*chunk, indexData[i - 2]));
                    chunk->indices.push_back(place(*chunk, indexData[i - 1]));
                }
            }
            grow(*chunk, 1);
            chunk->indices.push_back(place(*chunk, indexData[i]));
        }
    }
    // Buffers past the chunk count are deleted; each chunk is then uploaded with its own vertices
    // and 16-bit indices.
    SetVertexBufferCount(static_cast<std::uint32_t>(chunks.size()));
    for (std::size_t c = 0; c < chunks.size(); ++c) {
        renderer->CreateVertices(stride, &vertexBuffers[c]);
        renderer->SetVertices(vertexBuffers[c], chunks[c].vertices.data(), chunks[c].vertexCount);
        renderer->SetIndices(vertexBuffers[c], chunks[c].indices.data(),
                             static_cast<std::uint32_t>(chunks[c].indices.size()));
    }
}

// Only handles past n are deleted; the first n are kept and new slots start null.
void cMesh::SetVertexBufferCount(std::uint32_t n) {
    if (n == vertexBuffers.size()) return;
    Renderer* renderer = ActiveRenderer();
    for (std::size_t i = n; i < vertexBuffers.size(); ++i) {
        if (vertexBuffers[i] && renderer) renderer->DeleteVertices(vertexBuffers[i]);
    }
    vertexBuffers.resize(n, nullptr);
}

void cMesh::DeleteVertexBuffers() {
    SetVertexBufferCount(0);
    // Frees the emptied vector's capacity as well.
    vertexBuffers.shrink_to_fit();
}

// Setting stage 1 or 2 this way makes the image a plain texture; SetLightMap and SetNormalMap set
// the flags instead. A stage past the range is ignored.
void cMesh::SetImage(cImage* image, std::uint32_t stage) {
    if (stage >= kMeshStageCount) return;
    if (stage == 1) flags &= ~kMeshLightMap;
    if (stage == 2) flags &= ~kMeshNormalMap;
    textures[stage] = image;
}

void cMesh::SetLightMap(cImage* image) {
    flags |= kMeshLightMap;
    textures[1] = image;
}

void cMesh::SetNormalMap(cImage* image) {
    flags |= kMeshNormalMap;
    textures[2] = image;
}

// Returning early on the same shader keeps a Release from freeing it before the AddRef.
void cMesh::SetShader(cShader* shader) {
    if (shader == baseShader) return;
    if (baseShader) baseShader->Release();
    baseShader = shader;
    if (baseShader) baseShader->AddRef();
}

// The bounds are created on first use, with kMeshUVChanged set. A bad stage returns null, so the
// two setters do nothing.
UVBounds* cMesh::ChangeUVBounds(std::uint32_t stage) {
    if (stage >= kMeshStageCount) return nullptr;
    if (!uvBounds[stage]) uvBounds[stage] = std::make_unique<UVBounds>();
    flags |= kMeshUVChanged;
    return uvBounds[stage].get();
}

void cMesh::SetUVOffset(std::uint32_t stage, float u, float v) {
    if (UVBounds* transform = ChangeUVBounds(stage)) {
        transform->offsetU = u;
        transform->offsetV = v;
    }
}

void cMesh::SetUVScale(std::uint32_t stage, float u, float v) {
    if (UVBounds* transform = ChangeUVBounds(stage)) {
        transform->scaleU = u;
        transform->scaleV = v;
    }
}

// Directions are divided by the scale and renormalised. Example: normal (0.6,0.8,0) with scale
// (2,1,1) becomes (0.3,0.8,0) and then about (0.351,0.937,0). A zero scale on an axis sends every
// direction to that axis. Instances are skipped.
bool cMesh::RebuildVectors(float sx, float sy, float sz) {
    bool changed = false;
    for (int kind : {kMeshNormal, kMeshTangent, kMeshBinormal}) {
        cVertexAttrib* attribute = instanceSource ? nullptr : GetVectorAttribute(kind);
        if (!attribute) continue;
        changed = true;
        float* f = attribute->Floats();
        for (std::uint32_t v = 0; v < vertexCount; ++v, f += attribute->components) {
            Vec3 n;
            if (sx == 0.0f) {
                n = Vec3(1, 0, 0);
            } else if (sy == 0.0f) {
                n = Vec3(0, 1, 0);
            } else if (sz == 0.0f) {
                n = Vec3(0, 0, 1);
            } else {
                n = Vec3(f[0] / sx, f[1] / sy, f[2] / sz);
                const float squared = n.Dot(n);
                if (squared > 0.0f) {
                    const float inverse = 1.0f / std::sqrt(squared);
                    n = Vec3(n.x * inverse, n.y * inverse, n.z * inverse);
                }
            }
            f[0] = n.x;
            f[1] = n.y;
            f[2] = n.z;
        }
    }
    return changed;
}

void cMesh::ScaleVertices(float sx, float sy, float sz, int rebuild) {
    bool changed = false;
    if (cVertexAttrib* position = instanceSource ? nullptr : GetVectorAttribute(kMeshPosition)) {
        float* f = position->Floats();
        for (std::uint32_t v = 0; v < vertexCount; ++v, f += position->components) {
            f[0] *= sx;
            f[1] *= sy;
            f[2] *= sz;
        }
        changed = true;
    }
    // Uniform scaling leaves unit directions unchanged, so they are only rebuilt when the axes
    // differ by 1e-6 or more.
    if (std::fabs(sx - sy) >= 1e-6f || std::fabs(sy - sz) >= 1e-6f) changed |= RebuildVectors(sx, sy, sz);
    // With rebuild other than 1 the edited data is not uploaded until ProcessVertexData runs.
    if (rebuild == 1 && changed) ProcessVertexData();
}

void cMesh::RotateVertices(float w, float x, float y, float z, int rebuild) {
    const Quat q(w, x, y, z);
    bool changed = false;
    // Positions and the three direction kinds turn by the same quaternion.
    for (int kind : {kMeshPosition, kMeshNormal, kMeshTangent, kMeshBinormal}) {
        cVertexAttrib* attribute = instanceSource ? nullptr : GetVectorAttribute(kind);
        if (!attribute) continue;
        changed = true;
        float* f = attribute->Floats();
        for (std::uint32_t v = 0; v < vertexCount; ++v, f += attribute->components) {
            const Vec3 r = Vec3::RotatedByQuat(q, Vec3(f[0], f[1], f[2]));
            f[0] = r.x;
            f[1] = r.y;
            f[2] = r.z;
        }
    }
    if (rebuild == 1 && changed) ProcessVertexData();
}

// Only positions move, since directions are unchanged by a translation.
void cMesh::TranslateVertices(float x, float y, float z, int rebuild) {
    cVertexAttrib* position = instanceSource ? nullptr : GetVectorAttribute(kMeshPosition);
    if (!position) return;
    float* f = position->Floats();
    for (std::uint32_t v = 0; v < vertexCount; ++v, f += position->components) {
        f[0] += x;
        f[1] += y;
        f[2] += z;
    }
    if (rebuild == 1) ProcessVertexData();
}

// Each face is pushed onto the head, so the list runs in reverse; the first face made is the tail,
// stored in *lastFace. The caller owns the faces.
Face* cMesh::BuildCollisionFaces(Face** lastFace) const {
    const cVertexAttrib* position = GetAttribute(kMeshPosition);
    if (!position || position->data.empty()) {
        ReportWarning("No vertex position attribute found to build collision data");
        return nullptr;
    }
    if (position->components < 3 || position->type != 0) {
        ReportWarning("Not enough vertex position components to build collision data");
        return nullptr;
    }
    const cMesh& source = Data();
    const std::uint32_t vertices = source.vertexCount;
    if (position->data.size() < AttributeBytes(*position, vertices)) return nullptr;
    const float* f = position->Floats();
    auto point = [&](std::uint32_t v) {
        const float* p = f + std::size_t(v) * position->components;
        return Vec3(p[0], p[1], p[2]);
    };
    Face* head = nullptr;
    auto add = [&](std::int32_t id, std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        // Indices past the vertices are skipped rather than read.
        if (a >= vertices || b >= vertices || c >= vertices) return;
        Face* face = new Face();
        if (!face->Set(id, point(a), point(b), point(c))) {
            delete face;
            return;
        }
        if (!head && lastFace) *lastFace = face;
        face->next = head;
        head = face;
    };
    // The smaller of indexCount and the stored indices, so a larger count is never read past.
    const std::uint32_t n =
        source.indices.empty()
            ? 0
            : std::min<std::uint32_t>(source.indexCount, std::uint32_t(source.indices.size()));
    const std::uint32_t* idx = source.indices.data();
    if (n == 0) {
        // One face per three vertices with id j; any one or two vertices left over are ignored.
        for (std::uint32_t j = 0; j < vertices / 3; ++j) add(std::int32_t(j), 3 * j, 3 * j + 1, 3 * j + 2);
    } else if (source.primitive == kPrimitiveTriangles) {
        for (std::uint32_t j = 0; j < n / 3; ++j)
            add(std::int32_t(j), idx[3 * j], idx[3 * j + 1], idx[3 * j + 2]);
    } else if (source.primitive == kPrimitiveTriangleStrip) {
        // Odd steps swap the last two corners to keep every strip triangle's winding. Ids start at
        // 2, and degenerate joins are dropped by Face::Set; other primitive types give no faces.
        for (std::uint32_t k = 2; k < n; ++k) {
            if (k % 2 == 0)
                add(std::int32_t(k), idx[k - 2], idx[k - 1], idx[k]);
            else
                add(std::int32_t(k), idx[k - 2], idx[k], idx[k - 1]);
        }
    }
    return head;
}

void cMesh::FillShaderFeatures(const MeshObjectFacts& object, MeshShaderFeatures& out) const {
    out = MeshShaderFeatures();
    out.lit = HasNormals() && object.lightMode;
    out.uv = HasUV();
    out.uv1 = HasUV1();
    out.colors = HasVertexColors();
    out.skinned = IsSkinned(object.hasSkeleton);
    // Bone count is reported only for skinned meshes.
    out.boneCount = out.skinned ? object.boneCount : 0;
    for (int stage = 0; stage < 3; ++stage) {
        out.stage[stage] = textures[stage] != nullptr;
        out.padded[stage] = textures[stage] && textures[stage]->padded;
    }
    out.lightMap = textures[1] && (flags & kMeshLightMap);
    // A normal map counts only on a lit mesh.
    out.normalMapStage = out.lit && textures[2] && (flags & kMeshNormalMap);
    out.tangents = HasTangents() && HasBinormals();
    out.alphaMask = object.alphaMask;
    out.objectFog = object.fogMode;
}

std::uint32_t cMesh::GetShaderKey(const MeshObjectFacts& object) const {
    // The bits of the record FillShaderFeatures makes, read straight from the mesh: this runs for
    // every mesh drawn.
    const cMesh& data = Data();
    const bool lit = data.kinds_[kMeshNormal] != -1 && object.lightMode;
    // Bit 0 is always set, so a key is never 0. Example: lit, uv and skinned with 30 bones gives
    // 0x1 | 0x2 | 0x4 | 0x10 | 0x1E00 = 0x1E17.
    std::uint32_t key = 0x1;
    if (lit) key |= 0x2;
    if (lit && textures[2] && (flags & kMeshNormalMap)) key |= 0x10000 | (textures[2]->padded ? 0x400000 : 0);
    if (data.kinds_[kMeshUV] != -1) key |= 0x4;
    if (data.kinds_[kMeshUV1] != -1) key |= 0x8;
    // The bone count is masked to 8 bits and placed in bits 8 to 15.
    if (IsSkinned(object.hasSkeleton)) key |= 0x10 | ((object.boneCount & 0xFF) << 8);
    if (textures[1] && (flags & kMeshLightMap)) key |= 0x20;
    if (object.alphaMask) key |= 0x40;
    // Fog needs both the object's mode and the global fog mode that SETFOGMODE places in the
    // lighting settings.
    if (object.fogMode && GetShaderLightingSettings().fogMode) key |= 0x80;
    if (data.kinds_[kMeshColor] != -1) key |= 0x20000;
    if (textures[0]) key |= 0x40000 | (textures[0]->padded ? 0x80000 : 0);
    // Stage 1 sets its own bits whether or not it is a light map; 0x20 marks the light-map use.
    if (textures[1]) key |= 0x100000 | (textures[1]->padded ? 0x200000 : 0);
    return key;
}

} // namespace QEL
