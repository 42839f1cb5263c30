#pragma once
// A drawable piece of a 3D object: named vertex attributes kept on the CPU, optional 32-bit
// indices, and the renderer buffers built from them by ProcessVertexData. Every producer of
// geometry fills the attributes and indices, then calls ProcessVertexData. An instance mesh has
// no vertex data of its own and answers every vertex question from its instance source.

#include "foundation/maths.h"
#include "renderer/renderer.h"
#include "scene3d/aabox.h"
#include "scene3d/camera.h"
#include "scene3d/face.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct aiMesh;

namespace QEL {

class cImage;
class cShader;
class cObject3D;
class Bone3D;
struct PointLight;
class QELShaderConstantValue;
class QELShaderConstantArray;

// One vertex attribute: type 0 holds `components` floats per vertex, type 1 unsigned bytes.
struct cVertexAttrib {
    std::vector<std::uint8_t> data;
    std::string name;
    std::int16_t offset = -1; // byte offset in the GPU vertex, -1 until placed
    std::uint8_t type = 0;
    std::uint8_t components = 4;
    std::uint8_t normalise = 0;

    float* Floats() { return reinterpret_cast<float*>(data.data()); }
    const float* Floats() const { return reinterpret_cast<const float*>(data.data()); }
};

// A texture stage's UV transform.
struct UVBounds {
    float offsetU = 0.0f, offsetV = 0.0f, scaleU = 1.0f, scaleV = 1.0f;
};

// The roles an attribute can play, in kind-index order.
enum MeshAttribKind : int {
    kMeshPosition = 0,
    kMeshNormal,
    kMeshUV,
    kMeshUV1,
    kMeshTangent,
    kMeshBinormal,
    kMeshColor,
    kMeshBoneIndices,
    kMeshBoneWeights,
    kMeshKindCount
};

// Mesh flag bits.
inline constexpr std::uint32_t kMeshSkinned = 0x02;
inline constexpr std::uint32_t kMeshLightMap = 0x04;
inline constexpr std::uint32_t kMeshNormalMap = 0x08;
inline constexpr std::uint32_t kMeshVisible = 0x10;
inline constexpr std::uint32_t kMeshCollision = 0x20;
inline constexpr std::uint32_t kMeshCastShadow = 0x40;
inline constexpr std::uint32_t kMeshUVChanged = 0x80;
inline constexpr std::uint32_t kMeshDefaultFlags = 0x70;

inline constexpr std::uint32_t kMeshStageCount = 16;
// Indexed meshes above this many vertices need 32-bit indices or chunks.
inline constexpr std::uint32_t kMeshChunkVertices = 65536;

// What of its object a mesh's shader choice depends on.
struct MeshObjectFacts {
    bool lightMode = true;
    bool alphaMask = false;
    bool fogMode = true;
    bool hasSkeleton = false;
    std::uint32_t boneCount = 0;
};

class cMesh {
public:
    explicit cMesh(cObject3D* owner);
    // mode 1 makes an instance of the source, any other value a clone with its own buffers.
    cMesh(cObject3D* owner, const cMesh& source, int mode);
    cMesh(const cMesh&) = delete;
    cMesh& operator=(const cMesh&) = delete;
    ~cMesh();
    // From a pool of their own, so that a frame's walk over the meshes stays on few pages.
    static void* operator new(std::size_t size);
    static void operator delete(void* pointer, std::size_t size);

    // Vertex data.
    void ClearAttributes();
    void RegisterAttributeName(const char* name, int index);
    // Appends an attribute (registered under its name) and returns it; its data is sized for
    // the vertex count.
    cVertexAttrib& AddAttribute(const char* name, std::uint8_t type, std::uint8_t components,
                                bool normalise = false);
    void ProcessVertexData();
    void CreateVertexBuffers(const float* data, std::uint32_t vertexCount, std::uint32_t stride,
                             const std::uint32_t* indices, std::uint32_t indexCount);
    void SetVertexBufferCount(std::uint32_t n);
    void DeleteVertexBuffers();

    // Attribute queries; an instance answers for its source, except IsSkinned.
    bool HasNormals() const { return Data().kinds_[kMeshNormal] != -1; }
    bool HasUV() const { return Data().kinds_[kMeshUV] != -1; }
    bool HasUV1() const { return Data().kinds_[kMeshUV1] != -1; }
    bool HasTangents() const { return Data().kinds_[kMeshTangent] != -1; }
    bool HasBinormals() const { return Data().kinds_[kMeshBinormal] != -1; }
    bool HasVertexColors() const { return Data().kinds_[kMeshColor] != -1; }
    bool IsSkinned(bool ownerHasSkeleton) const { return (flags & kMeshSkinned) && ownerHasSkeleton; }
    // The attribute playing a role, or null.
    cVertexAttrib* GetAttribute(int kind);
    const cVertexAttrib* GetAttribute(int kind) const;
    // A vector-role attribute (position, normal, tangent, binormal) only when it is float with
    // at least three components, so that three floats per vertex can be read from it.
    cVertexAttrib* GetVectorAttribute(int kind);
    const cVertexAttrib* GetVectorAttribute(int kind) const;

    // Per-mesh settings.
    void SetImage(cImage* image, std::uint32_t stage);
    void SetLightMap(cImage* image);
    void SetNormalMap(cImage* image);
    void SetNormalMapScale(float u, float v) {
        normalMapScaleU = u;
        normalMapScaleV = v;
    }
    void SetShader(cShader* shader);
    void SetUVOffset(std::uint32_t stage, float u, float v);
    void SetUVScale(std::uint32_t stage, float u, float v);

    // An instance takes a copy of its source's vertex data and becomes a clone.
    void TakeOwnData();
    // Vertex edits; rebuild 1 reruns ProcessVertexData.
    void ScaleVertices(float sx, float sy, float sz, int rebuild);
    void RotateVertices(float w, float x, float y, float z, int rebuild);
    void TranslateVertices(float x, float y, float z, int rebuild);

    // The mesh memory-block layout (mesh_memblock.cpp): a 24-byte header, the attribute records,
    // interleaved vertices and 32-bit indices, all little-endian. CreateMemblock returns a new[]
    // array and its size (an instance writes its source's data); SetFromMemblock checks a block
    // whole before replacing the vertex data, reports and changes nothing else when it is refused,
    // and gives an instance mesh data of its own. Both return false on failure.
    bool CreateMemblock(std::uint32_t& size, std::uint8_t*& bytes) const;
    bool SetFromMemblock(std::uint64_t size, const std::uint8_t* bytes);

    // A new list of collision faces (head = last made), or null; lastFace gets the first made.
    Face* BuildCollisionFaces(Face** lastFace = nullptr) const;

    // Generators (mesh_generators.cpp): each replaces the vertex data and ends with
    // ProcessVertexData. Counts below their minimum are raised to it; counts that would make 2^31
    // or more vertices or indices are lowered.
    void CreateBox(float width, float height, float depth);
    void CreateSphere(float diameter, int rows, int columns);
    void CreateCapsule(float diameter, int rows, int columns, float length, int axis);
    void CreateCone(float height, float diameter, int segments);
    void CreateCylinder(float height, float diameter, int segments);
    void CreatePlane(float width, float height);
    void CreateQuad();
    // samples: (lastColumn + 1) x (lastRow + 1) row-major heights.
    void CreateHeightMapChunk(const std::uint16_t* samples, std::uint32_t lastColumn, std::uint32_t lastRow,
                              std::uint32_t x0, std::uint32_t x1, std::uint32_t z0, std::uint32_t z1,
                              float sizeX, float heightScale, float sizeZ);

    // Model files (mesh_obj.cpp, object_import.cpp). size above 0 scales the OBJ model to that
    // height. An imported mesh in mode 0 is scaled to height size (when above 0), in mode 1 by
    // size (when not 0); bakeScale, when given, multiplies positions and divides normals first.
    void CreateFromObjLines(const std::vector<std::string_view>& lines, float size, const char* fileName);
    void CreateFromImportedMesh(const aiMesh& source, float size, int mode, const Vec3* bakeScale = nullptr);

    // Drawing in the 3D pass (mesh_draw.cpp); the owner must be set.
    void Draw();
    bool IsInView();
    // The shadow pass (mesh_shadow.cpp): draws the mesh into the bound shadow map when its
    // object casts shadows, culled against qel_ShadowProj.
    void DrawShadow();
    bool IsInShadowView();
    // Settles the base and active shader and refills the layout when the active one changed;
    // false when there is nothing to draw with.
    bool PrepareShader();
    // Fills the vertex and pixel light lists from the point-light table.
    void GatherLights();
    // Brings the light arrays and normal-map scale up to date and lists them for binding.
    void UpdateDrawConstants();
    // Rebuilds the uvBounds constants from the UV transforms and clears the changed flag.
    void UpdateUVBoundsConstants();
    void FillVertexLayout(VertexLayout& target, cShader* shader);
    // What the view test keeps of `bounds` between frames: the box and transform its world
    // bounding sphere was made for (the sphere itself stands in the view batch, at batchSlot, or
    // there is none when the exact test must decide alone) and the last worked-out answer.
    struct ViewSphere {
        AABox box;
        const cObject3D* owner = nullptr;
        std::uint64_t transformSerial = 0;
        std::uint32_t batchSlot = ~0u;
        // The view test's answer for the planes of this serial (0: none yet).
        bool inView = false;
        std::uint64_t planesSerial = 0;
    };
    // Grows the bone's box (in bone space) by the vertices bound to it with a weight above 0.3.
    void GetBoneBounds(std::uint32_t boneIndex, const Bone3D& bone, AABox& box) const;

    // The generated-shader record and key for this mesh on its object.
    void FillShaderFeatures(const MeshObjectFacts& object, MeshShaderFeatures& out) const;
    std::uint32_t GetShaderKey(const MeshObjectFacts& object) const;

    // Read by every draw, so kept together at the front: the view test's lines, then the shader
    // choice and the renderer calls'.
    cObject3D* owner = nullptr;
    cMesh* instanceSource = nullptr;
    std::uint32_t flags = kMeshDefaultFlags;

private:
    // What the mesh holds, given back by the destructor and by a copy constructor that throws.
    void ReleaseAll();
    std::int8_t kinds_[kMeshKindCount] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};

public:
    AABox bounds;

private:
    ViewSphere viewSphere_;

public:
    cImage* textures[kMeshStageCount] = {};
    cShader* baseShader = nullptr;
    cShader* activeShader = nullptr;
    std::vector<VertexHandle> vertexBuffers;
    PipelineRef pipeline = nullptr;
    ShaderBindingData binding = nullptr;
    VertexLayout layout;
    std::uint32_t vertexLightCount = 0;
    std::uint32_t pixelLightCount = 0;
    // Raised by every ProcessVertexData that places the attributes; a layout filled for an older
    // value is filled again before drawing, as the attribute offsets may have moved.
    std::uint32_t layoutSerial = 0;
    std::uint32_t layoutFilledFor = 0;
    // Vertex-light positions and colours, then pixel-light positions and colours; present only
    // while the mesh has such lights.
    std::unique_ptr<QELShaderConstantArray> lightArrays[4];
    std::unique_ptr<QELShaderConstantValue> normalScaleConstant;
    // The "uvBounds" constants of stages 0-7 (scale u, scale v, offset u, offset v); the shaders
    // name no further stages, so their UV transforms bind nothing.
    std::unique_ptr<QELShaderConstantValue> uvConstants[8];
    std::unique_ptr<ShaderConstantTable> meshConstants;

private:
    // What meshConstants was last filled with, in order (the count first: it is read every draw,
    // the list only when it is not empty).
    std::uint32_t listedCount_ = 0;
    QELShaderConstantValue* listedConstants_[13] = {};

public:
    float radius = 0.0f;
    std::string name;
    // The shared shadow shader last drawn with (not referenced).
    cShader* shadowShader = nullptr;
    PipelineRef shadowPipeline = nullptr;
    ShaderBindingData shadowBinding = nullptr;
    VertexLayout shadowLayout;
    float importScale = 1.0f;
    std::unique_ptr<UVBounds> uvBounds[kMeshStageCount];
    float normalMapScaleU = 1.0f;
    float normalMapScaleV = 1.0f;
    std::uint8_t primitive = kPrimitiveTriangles;
    PointLight* vertexLights[8] = {};
    PointLight* pixelLights[4] = {};

    // Owned vertex data; vertexCount and indexCount are set by the producer.
    std::vector<cVertexAttrib> attributes;
    std::vector<std::uint32_t> indices;
    std::uint32_t vertexCount = 0;
    std::uint32_t indexCount = 0;

    // Attributes whose names play no role, by name (index + 1).
    std::vector<std::pair<std::string, int>> namedAttributes;

private:
    const cMesh& Data() const { return instanceSource ? *instanceSource : *this; }
    // IsInView against these planes (the current camera's).
    bool InView(const cCamera::ViewPlanes& planes);
    bool WorkOutInView(const cCamera::ViewPlanes& planes);
    // Gives the sphere's batch place back.
    void ReleaseViewSlot();
    bool RebuildVectors(float sx, float sy, float sz);
    // The stage's UV transform, made when missing and marked changed; null past stage 15.
    UVBounds* ChangeUVBounds(std::uint32_t stage);
    // Empties the mesh and gives it position, normal and uv for n vertices.
    void BeginGenerated(std::uint32_t n);
    void GenerateGrid(float radius, int rows, int columns, float halfLength, bool capsule);
};

// The generated shader for the mesh's key: a live one with the key, else a new one from the
// renderer (null when there is no renderer or generation failed).
cShader* GetMeshShader(const cMesh& mesh, const MeshObjectFacts& object);

// Tests every mesh's kept world sphere against the planes at once, so that a frame whose view
// changed finds each answer made rather than working it out mesh by mesh; nothing for planes
// the batch cannot decide (not ordinary) or already tested.
void RunMeshViewBatch(const cCamera::ViewPlanes& planes);

// The global directional-light switch the lighting variants read (1 at start).
int GetSunActive();
void SetSunActive(int active);

} // namespace QEL
