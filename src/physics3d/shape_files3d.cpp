/*
 * Saves a body's collision shape to a file in the physics library's binary serialization format,
 * and loads such a file back onto a body. Loading has three stages. First, ShapeFileChecker walks
 * the raw bytes: it checks the header, each chunk's length against the library's own type
 * description, and every pointer the importer will follow. Next, RootShapeImporter parses the
 * accepted bytes, FiniteShape refuses any non-finite value, and CopyShape rebuilds the root shape
 * as new objects. Finally, deleteAllData frees everything the importer made. Saving serializes the
 * shape and writes it to a temporary file that is then renamed into place.
 */
#include "physics3d/shape_files3d.h"

#include "commands/command_handlers.h"
#include "foundation/app_errors.h"
#include "foundation/file.h"
#include "foundation/folders.h"
#include "physics3d/rigid_body3d.h"
#include "physics3d/shape_builders3d.h"

#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>
#include <BulletFileLoader/btBulletFile.h>
#include <BulletWorldImporter/btBulletWorldImporter.h>
#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <vector>

namespace QEL {

namespace {

// The first 12 bytes of a file must equal those the library's serializer writes for no shape at
// all.
constexpr std::size_t kHeaderLength = 12;
constexpr std::size_t kChunkHeaderLength = 24; // code, length, old pointer (8), struct index, count
// Shape files beyond this are refused before they are read.
constexpr long kMaxShapeFileBytes = 256L * 1024 * 1024;
// Limits how deep compound children may nest, and with it how deep CheckShape recurses.
constexpr int kMaxCompoundDepth = 32;

// Packs the first character into the lowest byte, so on a little-endian machine a code equals a
// chunk's first four bytes read as an int. MakeCode('E','N','D','B') matches the bytes E, N, D, B
// in that order.
constexpr int MakeCode(char a, char b, char c, char d) {
    return static_cast<int>(static_cast<unsigned>(static_cast<unsigned char>(d)) << 24 |
                            static_cast<unsigned>(static_cast<unsigned char>(c)) << 16 |
                            static_cast<unsigned>(static_cast<unsigned char>(b)) << 8 |
                            static_cast<unsigned>(static_cast<unsigned char>(a)));
}
// Only these four chunk codes, plus the type description and the end chunk, are accepted in a
// file.
constexpr int kShapeCode = MakeCode('S', 'H', 'A', 'P');
constexpr int kArrayCode = MakeCode('A', 'R', 'A', 'Y');
constexpr int kBvhCode = MakeCode('Q', 'B', 'V', 'H');
constexpr int kInfoMapCode = MakeCode('T', 'M', 'A', 'P');
constexpr int kDnaCode = MakeCode('D', 'N', 'A', '1');
constexpr int kEndCode = MakeCode('E', 'N', 'D', 'B');

// The library's own type description: struct index -> name and length.
struct TypeDescription {
    // Parallel vectors indexed by struct index, taken from the library's 64-bit description.
    std::vector<std::string> structNames;
    std::vector<int> structLengths;
};

// Copies the bytes instead of casting, so the source may sit at any alignment.
template <class T>
T Read(const unsigned char* p) {
    T value;
    std::memcpy(&value, p, sizeof(T));
    return value;
}

const TypeDescription& LibraryTypes() {
    // Parsed once, on first use. The walk skips the field names, collects the type names and their
    // short lengths, then reads each struct entry's type index and field count. Only each struct's
    // name and length are kept.
    static const TypeDescription types = [] {
        TypeDescription out;
        const auto* p = reinterpret_cast<const unsigned char*>(sBulletDNAstr64);
        const unsigned char* end = p + sBulletDNAlen64;
        // Rounds up to a multiple of 4 measured from the start of the description: an offset of 13
        // moves to 16, and 16 stays.
        auto align = [&](const unsigned char* q) {
            const std::size_t offset =
                static_cast<std::size_t>(q - reinterpret_cast<const unsigned char*>(sBulletDNAstr64));
            return q + ((4 - offset % 4) % 4);
        };
        p += 8; // "SDNA" "NAME"
        const int names = Read<int>(p);
        p += 4;
        // Names are null-terminated strings, skipped one after another.
        for (int i = 0; i < names && p < end; ++i) p += std::strlen(reinterpret_cast<const char*>(p)) + 1;
        p = align(p) + 4; // "TYPE"
        const int typeCount = Read<int>(p);
        p += 4;
        std::vector<std::string> typeNames;
        for (int i = 0; i < typeCount && p < end; ++i) {
            typeNames.emplace_back(reinterpret_cast<const char*>(p));
            p += typeNames.back().size() + 1;
        }
        p = align(p) + 4; // "TLEN"
        std::vector<short> lengths(static_cast<std::size_t>(typeCount));
        for (int i = 0; i < typeCount; ++i, p += 2) lengths[static_cast<std::size_t>(i)] = Read<short>(p);
        p = align(p) + 4; // "STRC"
        const int structs = Read<int>(p);
        p += 4;
        for (int i = 0; i < structs && p < end; ++i) {
            const short type = Read<short>(p);
            const short fields = Read<short>(p + 2);
            // A struct entry starts with its type index, which selects both its name and its
            // length.
            out.structNames.push_back(typeNames[static_cast<std::size_t>(type)]);
            out.structLengths.push_back(lengths[static_cast<std::size_t>(type)]);
            // 4 bytes for the type and field count, then 4 bytes per field.
            p += 4 + 4 * fields;
        }
        return out;
    }();
    return types;
}

struct Chunk {
    int code;
    int length;
    std::uint64_t oldPointer;
    int structIndex;
    int count;
    std::size_t dataOffset;
};

// Walks and checks the file's chunks and the structures the importer follows.
class ShapeFileChecker {
public:
    ShapeFileChecker(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}

    // The layout is checked before any contents, so the per-kind checks can rely on every chunk
    // fitting in the data. A file needs at least one shape chunk.
    std::string Check() {
        if (std::string why = CheckLayout(); !why.empty()) return why;
        int shapes = 0;
        for (const Chunk& chunk : chunks_) {
            std::string why;
            if (chunk.code == kShapeCode) {
                ++shapes;
                // Each shape chunk is checked as a root with a fresh path. A child shared by two
                // compounds passes, but a compound that reaches itself does not.
                std::set<std::uint64_t> path;
                why = CheckShape(chunk, path, 0);
            } else if (chunk.code == kBvhCode) {
                why = CheckBvh(chunk);
            } else if (chunk.code == kInfoMapCode) {
                why = CheckInfoMap(chunk);
            }
            if (!why.empty()) return why;
        }
        if (shapes == 0) return "it holds no shape";
        return "";
    }

private:
    std::string CheckLayout() {
        // Serializing nothing gives exactly the header this library writes.
        const std::string expected = SerializeShape3D(nullptr);
        if (size_ < kHeaderLength || std::memcmp(data_, expected.data(), kHeaderLength) != 0)
            return "the header is not this library's";
        std::size_t offset = kHeaderLength;
        bool ended = false;
        const TypeDescription& types = LibraryTypes();
        // The library's writer ends the file with the type description; an end chunk also ends it.
        while (!ended && offset != size_) {
            if (size_ - offset < kChunkHeaderLength) return "a chunk header is cut short";
            Chunk chunk{};
            chunk.code = Read<int>(data_ + offset);
            chunk.length = Read<int>(data_ + offset + 4);
            chunk.oldPointer = Read<std::uint64_t>(data_ + offset + 8);
            chunk.structIndex = Read<int>(data_ + offset + 16);
            chunk.count = Read<int>(data_ + offset + 20);
            chunk.dataOffset = offset + kChunkHeaderLength;
            // size_ - dataOffset cannot underflow, because the 24-byte header was just shown to
            // fit.
            if (chunk.length < 0 || static_cast<std::size_t>(chunk.length) > size_ - chunk.dataOffset)
                return "a chunk runs past the end";
            switch (chunk.code) {
            case kEndCode:
                ended = true;
                break;
            case kDnaCode:
                // An offset of 0 means no description has been seen; a real one can't start at 0
                // because the header fills those bytes.
                if (dnaOffset_ != 0) return "there are two type descriptions";
                // The description must equal the library's 64-bit one byte for byte, which makes
                // LibraryTypes valid for reading this file.
                if (chunk.length != sBulletDNAlen64 ||
                    std::memcmp(data_ + chunk.dataOffset, sBulletDNAstr64,
                                static_cast<std::size_t>(sBulletDNAlen64)) != 0)
                    return "the type description is not this library's";
                dnaOffset_ = offset;
                break;
            case kShapeCode:
            case kArrayCode:
            case kBvhCode:
            case kInfoMapCode:
                if (chunk.count <= 0) return "a chunk holds no element";
                if (chunk.structIndex >= 0) {
                    if (static_cast<std::size_t>(chunk.structIndex) >= types.structNames.size())
                        return "a chunk names an unknown structure";
                    // The product is taken in 64 bits. For example, 3 elements of a 40-byte
                    // structure need a length of exactly 120.
                    const auto length = static_cast<std::int64_t>(
                        types.structLengths[static_cast<std::size_t>(chunk.structIndex)]);
                    if (static_cast<std::int64_t>(chunk.count) * length != chunk.length)
                        return "a chunk's length does not match its structure";
                } else if (chunk.structIndex != -1 || chunk.code != kArrayCode) {
                    return "a chunk names an unknown structure";
                }
                // The importer finds chunks by their old address, so each address must be non-zero
                // and used only once.
                if (chunk.oldPointer == 0 || byPointer_.count(chunk.oldPointer))
                    return "a chunk address is repeated";
                byPointer_[chunk.oldPointer] = chunks_.size();
                chunks_.push_back(chunk);
                break;
            default:
                return "it holds more than shapes";
            }
            // The next chunk starts right after this chunk's data.
            offset = chunk.dataOffset + static_cast<std::size_t>(chunk.length);
        }
        if (dnaOffset_ == 0) return "the type description is missing";
        // The importer finds its type description by searching the whole file for these markers.
        for (std::size_t i = 0; i + 4 <= size_; ++i) {
            if (std::memcmp(data_ + i, "DNA1", 4) == 0 && i != dnaOffset_) return "a stray type marker";
            if (std::memcmp(data_ + i, "REND", 4) == 0) return "a stray type marker";
            if (i + 8 <= size_ && std::memcmp(data_ + i, "SDNANAME", 8) == 0 &&
                i != dnaOffset_ + kChunkHeaderLength)
                return "a stray type marker";
        }
        return "";
    }

    // Raw arrays have no structure, so their name is empty and matches no requested structure.
    const std::string& StructName(const Chunk& chunk) const {
        static const std::string none;
        return chunk.structIndex >= 0
                   ? LibraryTypes().structNames[static_cast<std::size_t>(chunk.structIndex)]
                   : none;
    }

    // The chunk a pointer names, holding at least count elements of the named structure (or
    // count * elementBytes raw bytes when structName is null).
    const Chunk* Target(std::uint64_t pointer, const char* structName, std::int64_t count,
                        int elementBytes = 0) const {
        // Returns null when the pointer names no chunk, when the structure differs, or when the
        // chunk holds too few elements or bytes.
        auto it = byPointer_.find(pointer);
        if (it == byPointer_.end()) return nullptr;
        const Chunk& chunk = chunks_[it->second];
        if (structName) {
            if (StructName(chunk) != structName || chunk.count < count) return nullptr;
        } else if (chunk.length < count * elementBytes) {
            return nullptr;
        }
        return &chunk;
    }

    template <class T>
    T Element(const Chunk& chunk, int index) const {
        // Reads element index of the chunk's data; the bound rests on the caller's count checks.
        return Read<T>(data_ + chunk.dataOffset + static_cast<std::size_t>(index) * sizeof(T));
    }

    // Pointer fields in the file are 8 bytes wide whatever the host's pointer size, so they are
    // read as raw 64-bit values.
    static std::uint64_t Address(const void* pointerField) {
        std::uint64_t value;
        std::memcpy(&value, pointerField, sizeof(value));
        return value;
    }

    // An optional array: null with no elements, else a chunk holding them.
    bool OptionalArray(const void* pointerField, const char* structName, int count,
                       int elementBytes = 0) const {
        // A negative count fails. A null pointer passes only with a count of 0, and a non-null one
        // must name a large enough chunk.
        if (count < 0) return false;
        const std::uint64_t pointer = Address(pointerField);
        if (pointer == 0) return count == 0;
        return Target(pointer, structName, count, elementBytes) != nullptr;
    }

    template <class T>
    bool Fits(const Chunk& chunk) const {
        // Guards reading element 0 from a chunk shorter than the structure.
        return static_cast<std::size_t>(chunk.length) >= sizeof(T);
    }

    // path holds the chain of shapes from the root down to this one, for cycle detection; depth
    // counts the compound levels above it.
    std::string CheckShape(const Chunk& chunk, std::set<std::uint64_t>& path, int depth) {
        if (depth > kMaxCompoundDepth) return "compound shapes nest too deep";
        if (!path.insert(chunk.oldPointer).second) return "a compound shape contains itself";
        const std::string& name = StructName(chunk);
        if (!Fits<btCollisionShapeData>(chunk)) return "a shape is cut short";
        const auto base = Element<btCollisionShapeData>(chunk, 0);
        // A non-null name pointer is refused, because the importer would follow it.
        if (base.m_name) return "a shape carries a name";
        std::string why;
        // Each supported kind must be stored in the structure the library uses for it; any other
        // kind is refused.
        switch (base.m_shapeType) {
        case BOX_SHAPE_PROXYTYPE:
        case SPHERE_SHAPE_PROXYTYPE:
            if (name != "btConvexInternalShapeData") why = "a shape's structure does not match its kind";
            break;
        case CAPSULE_SHAPE_PROXYTYPE:
            if (name != "btCapsuleShapeData") why = "a shape's structure does not match its kind";
            break;
        case CONE_SHAPE_PROXYTYPE:
            if (name != "btConeShapeData") why = "a shape's structure does not match its kind";
            break;
        case CYLINDER_SHAPE_PROXYTYPE:
            if (name != "btCylinderShapeData") why = "a shape's structure does not match its kind";
            break;
        case CONVEX_HULL_SHAPE_PROXYTYPE: {
            if (name != "btConvexHullShapeData") return "a shape's structure does not match its kind";
            const auto hull = Element<btConvexHullShapeData>(chunk, 0);
            // A hull needs at least one point, stored as float data; double-precision points are
            // refused.
            if (hull.m_numUnscaledPoints <= 0 || hull.m_unscaledPointsDoublePtr ||
                !OptionalArray(&hull.m_unscaledPointsFloatPtr, "btVector3FloatData",
                               hull.m_numUnscaledPoints))
                why = "a hull's points are missing";
            break;
        }
        case TRIANGLE_MESH_SHAPE_PROXYTYPE:
            if (name != "btTriangleMeshShapeData") return "a shape's structure does not match its kind";
            why = CheckMesh(Element<btTriangleMeshShapeData>(chunk, 0));
            break;
        case COMPOUND_SHAPE_PROXYTYPE: {
            if (name != "btCompoundShapeData") return "a shape's structure does not match its kind";
            const auto compound = Element<btCompoundShapeData>(chunk, 0);
            const int n = compound.m_numChildShapes;
            if (!OptionalArray(&compound.m_childShapePtr, "btCompoundShapeChildData", n))
                return "a compound's children are missing";
            // A compound with no children is accepted.
            if (n == 0) break;
            // OptionalArray just accepted this pointer with n > 0, so Target is not null here.
            const Chunk& children =
                *Target(Address(&compound.m_childShapePtr), "btCompoundShapeChildData", n);
            for (int i = 0; i < n && why.empty(); ++i) {
                const auto child = Element<btCompoundShapeChildData>(children, i);
                auto it = byPointer_.find(Address(&child.m_childShape));
                // Each child must point at a shape chunk, which is then checked one level deeper.
                if (it == byPointer_.end() || chunks_[it->second].code != kShapeCode)
                    return "a compound child is missing";
                why = CheckShape(chunks_[it->second], path, depth + 1);
            }
            break;
        }
        default:
            why = "the shape kind is not supported";
        }
        // Popped after checking, so a sibling that reuses this shape is not taken for a cycle.
        path.erase(chunk.oldPointer);
        return why;
    }

    std::string CheckMesh(const btTriangleMeshShapeData& mesh) const {
        const btStridingMeshInterfaceData& meshInterface = mesh.m_meshInterface;
        const int parts = meshInterface.m_numMeshParts;
        // A mesh needs at least one part.
        if (parts <= 0 || !OptionalArray(&meshInterface.m_meshPartsPtr, "btMeshPartData", parts))
            return "a mesh's parts are missing";
        const Chunk& partChunk = *Target(Address(&meshInterface.m_meshPartsPtr), "btMeshPartData", parts);
        for (int i = 0; i < parts; ++i) {
            const auto part = Element<btMeshPartData>(partChunk, i);
            const int vertices = part.m_numVertices;
            const int triangles = part.m_numTriangles;
            // Vertices must be float data. At most 2^29 triangles keeps triangles * 3 within int
            // range.
            if (vertices <= 0 || triangles <= 0 || triangles > (1 << 29) || part.m_vertices3d ||
                !OptionalArray(&part.m_vertices3f, "btVector3FloatData", vertices))
                return "a mesh's vertices are missing";
            int indexArrays = 0;
            const std::int64_t corners = std::int64_t(triangles) * 3;
            // Every index array present must hold the triangles' corners, each below the vertex count.
            auto check = [&](const void* field, const char* structName, std::int64_t elements,
                             auto element) -> bool {
                // An absent index array passes and is not counted.
                if (Address(field) == 0) return true;
                ++indexArrays;
                const Chunk* target = Target(Address(field), structName, elements);
                if (!target) return false;
                // Each stored index is tested, and any value outside 0 to vertices - 1 fails the
                // part.
                for (std::int64_t e = 0; e < elements; ++e)
                    if (!element(*target, static_cast<int>(e))) return false;
                return true;
            };
            auto below = [vertices](long value) { return value >= 0 && value < vertices; };
            const bool ok =
                check(&part.m_indices32, "btIntIndexData", corners,
                      [&](const Chunk& c, int e) { return below(Element<btIntIndexData>(c, e).m_value); }) &&
                check(&part.m_indices16, "btShortIntIndexData", corners,
                      [&](const Chunk& c, int e) {
                          // Short values are read as unsigned, so a stored -1 reads as 65535 and
                          // fails unless there are more vertices than that.
                          return below(
                              static_cast<unsigned short>(Element<btShortIntIndexData>(c, e).m_value));
                      }) &&
                check(&part.m_3indices16, "btShortIntIndexTripletData", triangles,
                      [&](const Chunk& c, int e) {
                          const auto t = Element<btShortIntIndexTripletData>(c, e);
                          return below(static_cast<unsigned short>(t.m_values[0])) &&
                                 below(static_cast<unsigned short>(t.m_values[1])) &&
                                 below(static_cast<unsigned short>(t.m_values[2]));
                      }) &&
                check(&part.m_3indices8, "btCharIndexTripletData", triangles, [&](const Chunk& c, int e) {
                    const auto t = Element<btCharIndexTripletData>(c, e);
                    return below(t.m_values[0]) && below(t.m_values[1]) && below(t.m_values[2]);
                });
            // Each part must carry exactly one index array, and it must be valid.
            if (!ok || indexArrays != 1) return "a mesh's indices are missing or out of range";
        }
        // Only single-precision trees are accepted, both here and in CheckBvh.
        if (mesh.m_quantizedDoubleBvh) return "a mesh's tree is in double precision";
        // The tree and edge-information pointers are optional, but when set they must name chunks
        // of the right structure.
        if (Address(&mesh.m_quantizedFloatBvh) &&
            !Target(Address(&mesh.m_quantizedFloatBvh), "btQuantizedBvhFloatData", 1))
            return "a mesh's tree is missing";
        if (Address(&mesh.m_triangleInfoMap) &&
            !Target(Address(&mesh.m_triangleInfoMap), "btTriangleInfoMapData", 1))
            return "a mesh's edge information is missing";
        return "";
    }

    std::string CheckBvh(const Chunk& chunk) const {
        // Every element of the tree chunk is checked, not just the first.
        if (StructName(chunk) != "btQuantizedBvhFloatData") return "a tree is not in single precision";
        for (int i = 0; i < chunk.count; ++i) {
            const auto bvh = Element<btQuantizedBvhFloatData>(chunk, i);
            if (!OptionalArray(&bvh.m_contiguousNodesPtr, "btOptimizedBvhNodeFloatData",
                               bvh.m_numContiguousLeafNodes) ||
                !OptionalArray(&bvh.m_quantizedContiguousNodesPtr, "btQuantizedBvhNodeData",
                               bvh.m_numQuantizedContiguousNodes) ||
                !OptionalArray(&bvh.m_subTreeInfoPtr, "btBvhSubtreeInfoData", bvh.m_numSubtreeHeaders))
                return "a tree's nodes are missing";
            // The flag decides which node array the current index counts against; it must stay
            // between 0 and that array's count.
            const int nodes =
                bvh.m_useQuantization ? bvh.m_numQuantizedContiguousNodes : bvh.m_numContiguousLeafNodes;
            if (bvh.m_curNodeIndex < 0 || bvh.m_curNodeIndex > nodes) return "a tree's node count is wrong";
        }
        return "";
    }

    std::string CheckInfoMap(const Chunk& chunk) const {
        if (StructName(chunk) != "btTriangleInfoMapData") return "edge information has the wrong structure";
        for (int i = 0; i < chunk.count; ++i) {
            const auto map = Element<btTriangleInfoMapData>(chunk, i);
            // The hash table, next and key arrays are raw 4-byte values; the values are
            // structures.
            if (!OptionalArray(&map.m_hashTablePtr, nullptr, map.m_hashTableSize, 4) ||
                !OptionalArray(&map.m_nextPtr, nullptr, map.m_nextSize, 4) ||
                !OptionalArray(&map.m_valueArrayPtr, "btTriangleInfoData", map.m_numValues) ||
                !OptionalArray(&map.m_keyArrayPtr, nullptr, map.m_numKeys, 4))
                return "edge information is cut short";
        }
        return "";
    }

    // Not owned; it must outlive the checker.
    const unsigned char* data_;
    std::size_t size_;
    // The accepted chunks in file order.
    std::vector<Chunk> chunks_;
    // Maps each chunk's old address to its index in chunks_.
    std::map<std::uint64_t, std::size_t> byPointer_;
    // 0 until the type description chunk is found.
    std::size_t dnaOffset_ = 0;
};

// ---- copies of imported shapes -------------------------------------------------------------

bool FiniteVector(const btVector3& v) {
    // False if any of the three components is infinite or NaN.
    return std::isfinite(v.x()) && std::isfinite(v.y()) && std::isfinite(v.z());
}

// Every size, point, vertex, scaling and child place of an imported shape is finite: nothing
// that is not may reach the world.
// One sub-part of a triangle mesh, locked for reading.
struct MeshPart {
    const unsigned char* vertexBase = nullptr;
    const unsigned char* indexBase = nullptr;
    // The strides are in bytes, taken from the mesh interface.
    int vertices = 0, vertexStride = 0, indexStride = 0, triangles = 0;
    PHY_ScalarType vertexType = PHY_FLOAT, indexType = PHY_INTEGER;
};

// Visits every sub-part while it is locked; stops, and returns false, at the first visit that
// returns false. Each part is unlocked before the next is taken.
template <class Visit>
bool ForEachMeshPart(const btStridingMeshInterface* in, Visit&& visit) {
    // The part count is taken from the mesh interface; a mesh with no parts visits nothing and
    // returns true.
    for (int part = 0; part < in->getNumSubParts(); ++part) {
        MeshPart p;
        in->getLockedReadOnlyVertexIndexBase(&p.vertexBase, p.vertices, p.vertexType, p.vertexStride,
                                             &p.indexBase, p.indexStride, p.triangles, p.indexType, part);
        // Passed as const, so a visitor cannot change the locked data.
        const bool more = visit(static_cast<const MeshPart&>(p));
        in->unLockReadOnlyVertexBase(part);
        if (!more) return false;
    }
    return true;
}

bool FiniteShape(const btCollisionShape* shape) {
    // Margin and scaling are checked for every kind before the kind-specific values.
    if (!std::isfinite(shape->getMargin()) || !FiniteVector(shape->getLocalScaling())) return false;
    switch (shape->getShapeType()) {
    case BOX_SHAPE_PROXYTYPE:
    case CYLINDER_SHAPE_PROXYTYPE:
        // Box and cylinder sizes are their stored dimensions.
        return FiniteVector(static_cast<const btConvexInternalShape*>(shape)->getImplicitShapeDimensions());
    case SPHERE_SHAPE_PROXYTYPE:
        return std::isfinite(static_cast<const btSphereShape*>(shape)->getRadius());
    case CAPSULE_SHAPE_PROXYTYPE: {
        const auto* capsule = static_cast<const btCapsuleShape*>(shape);
        return std::isfinite(capsule->getRadius()) && std::isfinite(capsule->getHalfHeight());
    }
    case CONE_SHAPE_PROXYTYPE: {
        const auto* cone = static_cast<const btConeShape*>(shape);
        return std::isfinite(cone->getRadius()) && std::isfinite(cone->getHeight());
    }
    case CONVEX_HULL_SHAPE_PROXYTYPE: {
        const auto* hull = static_cast<const btConvexHullShape*>(shape);
        for (int i = 0; i < hull->getNumPoints(); ++i)
            if (!FiniteVector(hull->getUnscaledPoints()[i])) return false;
        return true;
    }
    case TRIANGLE_MESH_SHAPE_PROXYTYPE: {
        const btStridingMeshInterface* in =
            static_cast<const btBvhTriangleMeshShape*>(shape)->getMeshInterface();
        if (!FiniteVector(in->getScaling())) return false;
        return ForEachMeshPart(in, [](const MeshPart& p) {
            // Only float vertices are read; a part with another vertex type fails.
            bool finite = p.vertexType == PHY_FLOAT;
            for (int v = 0; finite && v < p.vertices; ++v) {
                const auto* f =
                    reinterpret_cast<const float*>(p.vertexBase + std::size_t(v) * unsigned(p.vertexStride));
                finite = std::isfinite(f[0]) && std::isfinite(f[1]) && std::isfinite(f[2]);
            }
            return finite;
        });
    }
    case COMPOUND_SHAPE_PROXYTYPE: {
        const auto* compound = static_cast<const btCompoundShape*>(shape);
        for (int i = 0; i < compound->getNumChildShapes(); ++i) {
            const btTransform& t = compound->getChildTransform(i);
            const btMatrix3x3& b = t.getBasis();
            // The child's origin, all three basis rows and the child shape itself must be finite.
            if (!FiniteVector(t.getOrigin()) || !FiniteVector(b[0]) || !FiniteVector(b[1]) ||
                !FiniteVector(b[2]) || !FiniteShape(compound->getChildShape(i)))
                return false;
        }
        return true;
    }
    default:
        // Any other kind fails, so ImportShape3D refuses it.
        return false;
    }
}

template <class T>
T* WithSettings(T* copy, const btCollisionShape* source) {
    copy->setMargin(source->getMargin());
    copy->setLocalScaling(source->getLocalScaling());
    return copy;
}

btCollisionShape* CopyMesh(const btBvhTriangleMeshShape* source) {
    const btStridingMeshInterface* in = source->getMeshInterface();
    // The new mesh uses 32-bit indices and four-component vertices.
    auto* mesh = new btTriangleMesh(true, true);
    ForEachMeshPart(in, [&](const MeshPart& p) {
        auto vertex = [&](unsigned index) {
            const auto* v =
                reinterpret_cast<const float*>(p.vertexBase + std::size_t(index) * unsigned(p.vertexStride));
            return btVector3(v[0], v[1], v[2]);
        };
        // Reads one corner index in the part's index type; any type other than short or byte is
        // read as 32-bit.
        auto index = [&](const unsigned char* t, int corner) -> unsigned {
            switch (p.indexType) {
            case PHY_SHORT:
                return reinterpret_cast<const unsigned short*>(t)[corner];
            case PHY_UCHAR:
                return t[corner];
            default:
                return reinterpret_cast<const unsigned*>(t)[corner];
            }
        };
        for (int t = 0; t < p.triangles; ++t) {
            const unsigned char* triangle = p.indexBase + std::size_t(t) * unsigned(p.indexStride);
            // Corners are added as they are, without merging duplicate vertices.
            mesh->addTriangle(vertex(index(triangle, 0)), vertex(index(triangle, 1)),
                              vertex(index(triangle, 2)), false);
        }
        return true;
    });
    // The mesh interface's scaling is separate from the shape's local scaling, so both are copied.
    mesh->setScaling(in->getScaling());
    // The shape builds a new quantized tree; no tree from the file is reused.
    return WithSettings(new btBvhTriangleMeshShape(mesh, true, true), source);
}

btCollisionShape* CopyShape(const btCollisionShape* source) {
    switch (source->getShapeType()) {
    case BOX_SHAPE_PROXYTYPE:
        // The constructor takes half extents; getHalfExtentsWithMargin returns them with the
        // margin included.
        return WithSettings(
            new btBoxShape(static_cast<const btBoxShape*>(source)->getHalfExtentsWithMargin()), source);
    case SPHERE_SHAPE_PROXYTYPE:
        return WithSettings(new btSphereShape(static_cast<const btSphereShape*>(source)->getRadius()),
                            source);
    case CAPSULE_SHAPE_PROXYTYPE: {
        const auto* capsule = static_cast<const btCapsuleShape*>(source);
        const btScalar r = capsule->getRadius();
        // The capsule constructors take the full height: a half height of 1.5 gives 3.
        const btScalar h = capsule->getHalfHeight() * 2;
        // The stored up axis picks the X, Y or Z variant, so the copy keeps its orientation.
        btCapsuleShape* copy = capsule->getUpAxis() == 0   ? new btCapsuleShapeX(r, h)
                               : capsule->getUpAxis() == 1 ? new btCapsuleShape(r, h)
                                                           : new btCapsuleShapeZ(r, h);
        return WithSettings(copy, source);
    }
    case CONE_SHAPE_PROXYTYPE: {
        const auto* cone = static_cast<const btConeShape*>(source);
        btConeShape* copy =
            cone->getConeUpIndex() == 0   ? new btConeShapeX(cone->getRadius(), cone->getHeight())
            : cone->getConeUpIndex() == 1 ? new btConeShape(cone->getRadius(), cone->getHeight())
                                          : new btConeShapeZ(cone->getRadius(), cone->getHeight());
        return WithSettings(copy, source);
    }
    case CYLINDER_SHAPE_PROXYTYPE: {
        const auto* cylinder = static_cast<const btCylinderShape*>(source);
        const btVector3 half = cylinder->getHalfExtentsWithMargin();
        btCylinderShape* copy = cylinder->getUpAxis() == 0   ? new btCylinderShapeX(half)
                                : cylinder->getUpAxis() == 1 ? new btCylinderShape(half)
                                                             : new btCylinderShapeZ(half);
        return WithSettings(copy, source);
    }
    case CONVEX_HULL_SHAPE_PROXYTYPE: {
        const auto* hull = static_cast<const btConvexHullShape*>(source);
        return WithSettings(
            new btConvexHullShape(&hull->getUnscaledPoints()[0][0], hull->getNumPoints(), sizeof(btVector3)),
            source);
    }
    case TRIANGLE_MESH_SHAPE_PROXYTYPE:
        return CopyMesh(static_cast<const btBvhTriangleMeshShape*>(source));
    case COMPOUND_SHAPE_PROXYTYPE: {
        const auto* compound = static_cast<const btCompoundShape*>(source);
        auto* copy = new btCompoundShape(true);
        for (int i = 0; i < compound->getNumChildShapes(); ++i)
            copy->addChildShape(compound->getChildTransform(i), CopyShape(compound->getChildShape(i)));
        copy->setMargin(source->getMargin());
        return copy;
    }
    default:
        return nullptr;
    }
}

// The file's first shape is the one saved; the importer converts a compound's children before
// the compound itself, so its first converted shape would be a child.
class RootShapeImporter : public btBulletWorldImporter {
public:
    // No dynamics world is given, so only shapes and their data are converted.
    RootShapeImporter() : btBulletWorldImporter(nullptr) {}
    bool convertAllObjects(bParse::btBulletFile* file) override {
        // After conversion, m_shapeMap maps the file's shape pointers to the converted shapes, and
        // the first one in the file is taken as the root.
        const bool converted = btBulletWorldImporter::convertAllObjects(file);
        if (file->m_collisionShapes.size() > 0)
            if (btCollisionShape** shape = m_shapeMap.find(file->m_collisionShapes[0])) root = *shape;
        return converted;
    }
    btCollisionShape* root = nullptr;
};

} // namespace

// With a null shape, the result holds only the header and type description; CheckLayout uses this
// as the expected header.
std::string SerializeShape3D(const btCollisionShape* shape) {
    // A size of 0 lets the serializer grow its buffer as the shape needs.
    btDefaultSerializer serializer(0);
    serializer.startSerialization();
    if (shape) shape->serializeSingleShape(&serializer);
    serializer.finishSerialization();
    return std::string(reinterpret_cast<const char*>(serializer.getBufferPointer()),
                       static_cast<std::size_t>(serializer.getCurrentBufferSize()));
}

// Returns an empty string when the file is accepted, else a short reason.
std::string CheckShapeFile3D(const unsigned char* data, std::size_t size) {
    return ShapeFileChecker(data, size).Check();
}

// The result is non-null exactly when reason is empty. The shape returned is a copy, owned by the
// caller.
btCollisionShape* ImportShape3D(const unsigned char* data, std::size_t size, std::string& reason) {
    reason = CheckShapeFile3D(data, size);
    if (!reason.empty()) return nullptr;
    // The importer's marker search reads a few bytes past the end: pad with zeros.
    std::vector<char> buffer(size + 16, 0);
    std::memcpy(buffer.data(), data, size);
    RootShapeImporter importer;
    importer.setVerboseMode(0);
    btCollisionShape* shape = nullptr;
    if (importer.loadFileFromMemory(buffer.data(), static_cast<int>(size)) && importer.root)
        shape = FiniteShape(importer.root) ? CopyShape(importer.root) : nullptr;
    // Frees everything the importer made, the root included; the copy shares none of it.
    importer.deleteAllData();
    if (!shape) reason = "the library could not read it";
    return shape;
}

// ---- commands -------------------------------------------------------------------------------

int SAVEOBJECTSHAPE_L_L_S(int objectId, const char* name) {
    // Returns 1 when the file is written, else 0 after reporting.
    btRigidBody* body = CheckedBody3D(objectId, "SaveObjectShape");
    if (!body) return 0;
    const std::string bytes = SerializeShape3D(body->getCollisionShape());
    // ".bcs" is always appended; a null name yields just ".bcs".
    const std::string fileName = std::string(name ? name : "") + ".bcs";
    // A "raw:" prefix names a system path directly; other names are mapped into the write folder.
    const std::string path = std::strncmp(fileName.c_str(), "raw:", 4) == 0
                                 ? RawSystemPath(fileName.c_str() + 4)
                                 : MapToWriteFolder(fileName.c_str());
    // Written beside and renamed into place, so a failed write leaves no half file.
    const std::string temporary = path + ".part";
    // Missing folders are created before the temporary file is opened.
    std::FILE* file = CreatePathRecursive(path.c_str()) ? OpenFileUtf8(temporary.c_str(), "wb") : nullptr;
    if (!file) {
        ReportError("SaveObjectShape: Error: Unable to open file to write");
        return 0;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose is checked because buffered bytes are written then. The rename runs last, and any
    // failure removes the temporary file.
    if (std::fclose(file) != 0 || !written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        ReportError("SaveObjectShape: Error: Unable to open file to write");
        return 0;
    }
    // A new file may have appeared, so cached folder listings must be refreshed.
    MarkFolderListingStale();
    return 1;
}

int LOADOBJECTSHAPE_L_L_S(int objectId, const char* name) {
    btRigidBody* body = CheckedBody3D(objectId, "LoadObjectShape");
    if (!body) return 0;
    std::string path;
    std::FILE* file =
        name && *name && ResolveReadPath(name, path) ? OpenFileUtf8(path.c_str(), "rb") : nullptr;
    if (!file) {
        ReportError("LoadObjectShape: File Path Not Valid");
        ReportError("LoadObjectShape: ERROR: Unable To Load File ");
        return 0;
    }
    std::vector<unsigned char> bytes;
    bool readable = std::fseek(file, 0, SEEK_END) == 0;
    const long length = readable ? std::ftell(file) : -1;
    // ftell returns -1 on failure. Files longer than kMaxShapeFileBytes are refused before
    // reading.
    readable = readable && length >= 0 && length <= kMaxShapeFileBytes && std::fseek(file, 0, SEEK_SET) == 0;
    if (readable) {
        bytes.resize(static_cast<std::size_t>(length));
        // The read must fill the whole buffer, or the file counts as unreadable.
        readable = std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
    }
    std::fclose(file);
    std::string reason;
    // Any failure, whether reading, checking or importing, gives null and the same error; the
    // body's shape is left alone.
    btCollisionShape* shape = readable ? ImportShape3D(bytes.data(), bytes.size(), reason) : nullptr;
    if (!shape) {
        ReportError("LoadObjectShape: ERROR: Unable To Load File ");
        return 0;
    }
    // The body takes the imported copy.
    ReplaceBodyShape3D(body, shape);
    // A static mesh body smooths its inner edges with the new mesh's edge information.
    if (shape->getShapeType() == TRIANGLE_MESH_SHAPE_PROXYTYPE &&
        (body->getCollisionFlags() & btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK))
        btGenerateInternalEdgeInfo(static_cast<btBvhTriangleMeshShape*>(shape), new btTriangleInfoMap());
    return 1;
}

} // namespace QEL
