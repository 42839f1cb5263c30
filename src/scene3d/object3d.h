#pragma once
// The 3D object: a scene node owning its meshes, colours, flag word, render state, transparency
// mode, height-map samples and the shader constants that carry its world matrix, normal matrix
// and colours to the renderer. Constants are refreshed only when their dirty bit is set, so a
// static object costs no constant work per frame.

#include "renderer/renderer.h"
#include "renderer/shader_constant.h"
#include "scene3d/mesh.h"
#include "scene3d/node.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace QEL {

class CollisionResults;
class CollisionTree;
class Skeleton3D;
class Animation3D;

// objectFlags bits.
inline constexpr std::uint32_t kObjectLit = 0x2;
inline constexpr std::uint32_t kObjectVisible = 0x40;
inline constexpr std::uint32_t kObjectTransparencyChanged = 0x80;
inline constexpr std::uint32_t kObjectInManager = 0x100;
inline constexpr std::uint32_t kObjectQuad = 0x200;
inline constexpr std::uint32_t kObjectNoScreenCulling = 0x400;
inline constexpr std::uint32_t kObjectCollision = 0x800;
inline constexpr std::uint32_t kObjectAlphaMask = 0x1000;
inline constexpr std::uint32_t kObjectFog = 0x2000;
inline constexpr std::uint32_t kObjectCastShadow = 0x8000;
inline constexpr std::uint32_t kObjectReceiveShadow = 0x10000;
inline constexpr std::uint32_t kObjectConstantListDirty = 0x20000;
inline constexpr std::uint32_t kObjectWorldMatrixDirty = 0x40000;
inline constexpr std::uint32_t kObjectColorDirty = 0x80000;
inline constexpr std::uint32_t kObjectEmissiveDirty = 0x100000;
inline constexpr std::uint32_t kObjectNormalMatrixDirty = 0x200000;
inline constexpr std::uint32_t kObjectShadowListDirty = 0x400000;
// Lit, visible, collision, fog, receive shadows and both constant lists to build.
inline constexpr std::uint32_t kObjectDefaultFlags = 0x432842;

class cObject3D : public cNode {
public:
    cObject3D();
    // mode 1 makes an instance, any other value a clone.
    cObject3D(const cObject3D& source, int mode);
    cObject3D(const cObject3D&) = delete;
    cObject3D& operator=(const cObject3D&) = delete;
    ~cObject3D() override;
    // From a pool of their own, so that a frame's walk over the objects stays on few pages.
    static void* operator new(std::size_t size);
    static void operator delete(void* pointer, std::size_t size);

    void OnTransformChanged() override {
        objectFlags |= kObjectWorldMatrixDirty | kObjectNormalMatrixDirty;
        ++transformSerial;
    }

    // Meshes (owned).
    void DeleteMeshes();
    void AddMesh(cMesh* mesh);
    cMesh* GetMesh(std::uint32_t index) const { return index < meshes.size() ? meshes[index] : nullptr; }
    std::uint32_t GetMeshCount() const { return static_cast<std::uint32_t>(meshes.size()); }

    // Per frame: poses the skeleton and fills the skinning arrays.
    void Update(float step);
    const std::vector<QELShaderConstantValue*>& GetShaderConstants();
    const std::vector<QELShaderConstantValue*>& GetShadowShaderConstants();
    // The same lists as the tables the renderer binds, rebuilt only when the lists were.
    ShaderConstantTable* GetShaderConstantTable();
    ShaderConstantTable* GetShadowShaderConstantTable();
    void Draw();
    void DrawShadow();
    bool TakeTransparencyChanged();
    // What the mesh shaders depend on.
    MeshObjectFacts GetMeshFacts() const;

    // Geometry.
    float GetSizeMinX() const;
    float GetSizeMinY() const;
    float GetSizeMinZ() const;
    float GetSizeMaxX() const;
    float GetSizeMaxY() const;
    float GetSizeMaxZ() const;
    float GetHeightMapHeight(float x, float z);
    // Both edit the vertices and so are refused on an instance.
    void FixPivot();
    void SetScalePermanent(float x, float y, float z);

    // Generated geometry (object_primitives.cpp): each replaces the object's meshes.
    void CreateBox(float width, float height, float length);
    void CreateCapsule(float diameter, float height, int axis); // long axis X (0), Z (2), else Y
    void CreateCone(float height, float diameter, int segments);
    void CreateCylinder(float height, float diameter, int segments);
    void CreatePlane(float width, float height);
    void CreateSphere(float diameter, int rows, int columns);
    // A screen quad: unlit, no depth test, never culled, the default quad shader.
    void CreateQuad();
    // Height maps: samples per row and rows are kept between 2 and kMaxHeightSamples.
    void CreateFromHeightMap(const char* file, float width, float height, float length, int smoothing,
                             int split);
    void CreateFromRawHeightMap(const char* file, float width, float height, float length, int smoothing,
                                int split, std::uint32_t samplesX, std::uint32_t samplesZ);
    // Copies the samples (null gives a flat map); a split into at most n x n section meshes.
    void CreateFromHeightSamples(const std::uint16_t* samples, std::uint32_t samplesX, std::uint32_t samplesZ,
                                 float width, float height, float length, int smoothing, int split);
    // Takes ownership of the meshes, replacing the old ones.
    void SetMeshes(std::vector<cMesh*> list);
    // Replaces the collision tree with one over the faces of the non-skinned collision meshes;
    // none with collision off, for an instance (it casts through its source's) or without faces.
    void RebuildCollisionTree();
    // The cast from start along delta (dir its unit direction) in world space against the bones'
    // boxes and the collision tree (object_casts.cpp); true when this object added a hit.
    bool RayCast(const Vec3& start, const Vec3& delta, const Vec3& dir, CollisionResults& results);
    // The same for a sphere of the radius; bones are not tested.
    bool SphereCast(const Vec3& start, const Vec3& delta, const Vec3& dir, float radius,
                    CollisionResults& results);
    // The tree casts use: the instance source's for an instance.
    const CollisionTree* GetCollisionTree() const;
    // 0 clears the flag, 1 sets it (building the tree when missing); other values do nothing.
    void SetCollisionMode(int mode);

    // True when a mesh's box lies inside the current camera's view (false without a camera).
    bool GetInScreen();

    // Per-object shader constants, bound after the object's own (object3d.cpp). A plain constant
    // takes vec4 values; SetShaderConstantArray makes an array constant under a new name, sets
    // element index as 1 to 4 floats (kind) and leaves a plain constant of that name alone.
    void SetShaderConstantByName(const char* constantName, float x, float y, float z, float w);
    void SetShaderConstantArray(const char* constantName, std::uint32_t index, std::uint32_t kind, float x,
                                float y, float z, float w);
    void SetShaderConstantDefault(const char* constantName);

    // Child objects loaded with this one (object_table.cpp): the list and the child's back link.
    void AddChildObject(cObject3D* child);
    // Deletes every listed child as DELETEOBJECT does.
    void DeleteChildObjects();
    // Deletes every listed child with its own tree and detaches every scene child.
    void DeleteObjectTree();

    // Appearance (colours 0..255).
    void SetRed(float value);
    void SetGreen(float value);
    void SetBlue(float value);
    void SetAlpha(float value);
    void SetColor(float r, float g, float b, float a);
    void SetColorEmissive(float r, float g, float b);
    void SetVisible(int flag) { SetFlag(kObjectVisible, flag != 0); }
    void SetLightMode(int flag) { SetFlag(kObjectLit, flag != 0); }
    void SetAlphaMask(int flag) { SetFlag(kObjectAlphaMask, flag != 0); }
    void SetScreenCulling(int flag) { SetFlag(kObjectNoScreenCulling, flag == 0); }
    void SetTransparency(std::uint32_t mode);
    void SetBlendModes(std::uint32_t source, std::uint32_t destination);
    void SetImage(cImage* image, std::uint32_t stage);
    void SetShader(cShader* shader);

    // Read by every draw, so kept together at the front.
    std::uint32_t objectFlags = kObjectDefaultFlags;
    // Raised by every transform change, so that caches of world-space bounds can tell they are stale.
    std::uint64_t transformSerial = 0;
    std::vector<cMesh*> meshes;
    std::unique_ptr<Skeleton3D> skeleton;
    RenderState renderState;

private:
    std::unique_ptr<ShaderConstantTable> drawTable_;

public:
    std::string name;
    std::uint32_t objectId = 0;
    // Objects made together with this one from a model's nodes; deleted with it on request.
    std::vector<std::uint32_t> childObjectIds;
    // The object whose childObjectIds lists this one, 0 when none: a deleted child leaves the list.
    std::uint32_t loadedParentId = 0;
    // The diffuse texture file names of a loaded model's materials (at most 30); empty otherwise.
    std::vector<std::string> textureNames;
    QELShaderConstantValue worldMatrixConstant;
    QELShaderConstantValue normalMatrixConstant;
    QELShaderConstantValue colorConstant;
    QELShaderConstantValue emissiveConstant;
    std::unique_ptr<QELShaderConstantValue> fogColor1Override;
    std::unique_ptr<QELShaderConstantValue> fogColor2Override;
    // Owned; made on first use (32 buckets).
    std::unique_ptr<ShaderConstantTable> userConstants;
    std::vector<QELShaderConstantValue*> drawConstants;
    std::vector<QELShaderConstantValue*> shadowConstants;
    cObject3D* instanceSource = nullptr;
    float color[4] = {1, 1, 1, 1};
    float emissive[3] = {0, 0, 0};
    std::unique_ptr<CollisionTree> collisionTree;
    std::vector<std::uint16_t> heightSamples;
    std::int32_t heightSamplesX = 0;
    std::int32_t heightSamplesZ = 0;
    float heightMapWidth = 0.0f;
    float heightMapHeight = 0.0f;
    float heightMapLength = 0.0f;
    std::uint8_t transparencyMode = 0;
    std::uint8_t blendModes = 0x10;

    // ---- bones and loaded models (skeleton3d.cpp, object_import.cpp) ----
    // Replaces the skeleton (null removes it) and creates or drops the two skinning arrays.
    void SetSkeleton(std::unique_ptr<Skeleton3D> newSkeleton);
    // Detaches every node hung on a bone; the object-tree deletion's bone step.
    void ReleaseBoneChildren();
    // The copy constructors' step: the source's skeleton and skinning arrays.
    void CopySkeletonOf(const cObject3D& source);
    // The model's animations in file order: copies for a clone, shared with an instance.
    std::vector<Animation3D*> animations;
    void ReleaseAnimations();
    // Replaces every animation shared with instances by a copy of its own, so that key edits
    // (pivot, permanent scale) leave the instances' animations as they were.
    void OwnAnimations();
    std::unique_ptr<QELShaderConstantArray> boneQuats1;
    std::unique_ptr<QELShaderConstantArray> boneQuats2;

    // Fills this fresh object from a model file, the reader chosen by the extension: ".obj",
    // ".vzo", else the import library. Objects made for the file's nodes (with children) go to
    // addChild, which gives each an ID and registers it, or returns 0 to refuse it.
    using ChildObjectSink = std::uint32_t (*)(cObject3D* child);
    void LoadModel(const char* fileName, int withChildren, float height, ChildObjectSink addChild);
    void LoadVZO(const char* fileName);
    void LoadOBJ(const char* fileName, float height);
    void LoadImported(const char* fileName, int withChildren, float height, ChildObjectSink addChild);
    // Writes the meshes as ".obj" or ".dae" into the write folder.
    void Save(const char* fileName);

    // Instances (and clones of instances) draw the vertex data of this object's meshes; when it
    // is destroyed they take copies of it and become clones.
    void ForgetSharers();

private:
    void SetFlag(std::uint32_t bit, bool on) {
        objectFlags = on ? (objectFlags | bit) : (objectFlags & ~bit);
    }
    void InitConstants();
    void RefreshWorldMatrix();
    static void Refill(std::unique_ptr<ShaderConstantTable>& table,
                       const std::vector<QELShaderConstantValue*>& list);
    void SetDataSource(cObject3D* source);
    // What the object holds, given back by the destructor and by a copy constructor that throws.
    void ReleaseAll();
    void TakeOwnData();
    // Before the vertices are edited: an instance refuses (reporting the refusal), since it draws
    // its source's data; a clone of an instance takes a copy of its own.
    bool OwnVertexData(const char* refusal);
    // The object whose mesh data this one shares, and the objects sharing this one's.
    cObject3D* dataSource_ = nullptr;
    std::vector<cObject3D*> sharers_;
    std::unique_ptr<ShaderConstantTable> shadowTable_;
};

// The registry and draw order of the 3D objects in the frame: opaque objects in registration
// order, then the sky box, then transparent objects from far to near. It never owns an object.
class cObjectMgr {
public:
    void AddObject(cObject3D* object);
    void RemoveObject(cObject3D* object);
    void ClearAll();
    void UpdateAll(float step);
    void DrawAll();
    void DrawShadows();
    void SortTransparent();

    // The sky box's draw, set by the sky box when it exists.
    void (*drawSkyBox)() = nullptr;
    std::int32_t drawnCount = 0;

    // For tests and benchmarks: the order DrawAll last offered the transparent objects in.
    struct DrawOrderEntry {
        std::uint32_t key;
        cObject3D* object;
    };
    const std::vector<DrawOrderEntry>& GetDrawOrder() const { return drawOrder_; }
    // Called with every object DrawAll offers, before it draws; null by default.
    void (*onDraw)(cObject3D* object) = nullptr;

private:
    std::vector<cObject3D*> opaque_;      // registration order
    std::vector<cObject3D*> transparent_; // the newest last (drawn first without a camera)
    std::vector<DrawOrderEntry> drawOrder_;
    std::vector<DrawOrderEntry> sortedOrder_;          // the sort's scratch
    std::uint64_t scannedChanges_ = ~std::uint64_t(0); // the change count of the last re-filing scan
};

cObjectMgr& ObjectManager();

// Samples per row and rows of a height map: at least 2, at most this many.
inline constexpr std::uint32_t kMaxHeightSamples = 8192;

// The sort key of a transparent object at squared distance d2: farther gives a smaller key.
std::uint32_t TransparentSortKey(float d2);

} // namespace QEL
