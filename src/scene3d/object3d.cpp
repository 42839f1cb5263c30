/*
 * Holds a 3D object: its meshes, node transform, colour, transparency, skeleton, animations and
 * shader constants. It also holds a process-wide manager that draws the registered objects. A copy
 * is either a clone or an instance. Instances share vertex data through a dataSource_/sharers_
 * link, and an object's sharers take private copies before its data is freed. Colour, matrix and
 * constant changes only set dirty flags, and the constant lists and tables are rebuilt when next
 * asked for. The manager keeps opaque and transparent lists and re-files objects whose
 * transparency changed. Each frame it sorts the transparent objects far-to-near, then draws the
 * opaque ones, the sky box and the transparent ones.
 */
#include "scene3d/object3d.h"

#include "foundation/app_errors.h"
#include "foundation/radix_sort.h"
#include "foundation/slot_pool.h"
#include "renderer/shader.h"
#include "scene3d/animation3d.h"
#include "scene3d/camera.h"
#include "scene3d/collision_tree.h"
#include "scene3d/scene_links.h"
#include "scene3d/skeleton3d.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace QEL {

namespace {

// Ensures the rotated-height-map warning is reported at most once per process.
bool gRotatedHeightMapWarned = false;

} // namespace

void* cObject3D::operator new(std::size_t size) {
    return PooledAllocation<cObject3D>::Allocate(size);
}

void cObject3D::operator delete(void* pointer, std::size_t size) {
    PooledAllocation<cObject3D>::Free(pointer, size);
}

// The matrices hold identity until the first refresh. The reserve of 8 covers the fixed draw
// constants: world, normal, two bone arrays, two fog overrides, colour and emissive.
void cObject3D::InitConstants() {
    const Mat4 identity4;
    const Mat3 identity3;
    worldMatrixConstant.SetSlot(kSlotWorld);
    worldMatrixConstant.SetMatrix4(identity4.m);
    normalMatrixConstant.SetSlot(kSlotWorldNormal);
    normalMatrixConstant.SetMatrix3(identity3.m);
    colorConstant.SetSlot(kSlotMeshDiffuse);
    colorConstant.SetVector4(color[0], color[1], color[2], color[3]);
    emissiveConstant.SetSlot(kSlotMeshEmissive);
    emissiveConstant.SetVector4(emissive[0], emissive[1], emissive[2], 0.0f);
    drawConstants.reserve(8);
    shadowConstants.reserve(2);
}

cObject3D::cObject3D() {
    InitConstants();
}

// Mode 1 makes an instance that shares the source's data. Any other mode makes a clone. Every
// dirty flag is set, so the first draw rebuilds every constant and list.
cObject3D::cObject3D(const cObject3D& source, int mode) {
    // A throw part-way (a mesh whose data reports, a failed allocation) frees the object without
    // its destructor: what it took, its place among the source's sharers first, goes back here.
    try {
        std::copy(std::begin(source.color), std::end(source.color), std::begin(color));
        std::copy(std::begin(source.emissive), std::end(source.emissive), std::begin(emissive));
        InitConstants();
        meshes.reserve(source.meshes.size());
        for (const cMesh* mesh : source.meshes) meshes.push_back(new cMesh(this, *mesh, mode));
        transparencyMode = source.transparencyMode;
        blendModes = source.blendModes;
        renderState = source.renderState;
        objectFlags = source.objectFlags | kObjectConstantListDirty | kObjectWorldMatrixDirty |
                      kObjectNormalMatrixDirty | kObjectShadowListDirty | kObjectColorDirty |
                      kObjectEmissiveDirty;
        // Registration is the creator's; a copy starts outside the manager.
        objectFlags &= ~kObjectInManager;
        SetRotation(source.GetLocalRotation());
        const Vec3& p = source.GetLocalPosition();
        SetPosition(p.x, p.y, p.z);
        const Vec3& s = source.GetLocalScale();
        SetScale(s.x, s.y, s.z);
        heightSamples = source.heightSamples;
        heightSamplesX = source.heightSamplesX;
        heightSamplesZ = source.heightSamplesZ;
        heightMapWidth = source.heightMapWidth;
        heightMapHeight = source.heightMapHeight;
        heightMapLength = source.heightMapLength;
        // The object owning the vertex data: an instance shares its source's, or what its source shares.
        cObject3D* root = source.dataSource_ ? source.dataSource_ : const_cast<cObject3D*>(&source);
        // Casts see a new instance, so the scene-change counter moves.
        if (mode == 1) {
            NoteSceneChange();
            instanceSource = root;
            SetDataSource(root);
        } else {
            // A clone of an instance keeps drawing the shared data (its meshes stay instances).
            SetDataSource(source.dataSource_);
            RebuildCollisionTree();
        }
        CopySkeletonOf(source);
        animations.reserve(source.animations.size());
        for (Animation3D* animation : source.animations) {
            // Instances share each animation through its reference count, while clones get their
            // own copies. OwnAnimations splits shared ones on write.
            if (mode == 1) {
                animation->AddReference();
                animations.push_back(animation);
            } else {
                animations.push_back(new Animation3D(*animation));
            }
        }
    } catch (...) {
        ReleaseAll();
        throw;
    }
}

cObject3D::~cObject3D() {
    ReleaseAll();
}

// Sharers copy the mesh data before DeleteMeshes frees it. Then this object leaves its own
// source's sharer list. The skeleton stops its animation before the animations are released, and
// the user table deletes the constants it holds.
void cObject3D::ReleaseAll() {
    DeleteTweensOfTarget(this);
    if (objectFlags & kObjectInManager) ObjectManager().RemoveObject(this);
    // TakeOwnData clears the sharer's dataSource_ directly instead of calling SetDataSource, so
    // sharers_ is not edited while this loop walks it.
    for (cObject3D* sharer : sharers_) sharer->TakeOwnData();
    sharers_.clear();
    SetDataSource(nullptr);
    DeleteMeshes();
    NoteSceneChange();
    skeleton.reset();
    ReleaseAnimations();
    if (userConstants) userConstants->DestroyWithItems();
}

// Copy-on-write: each animation whose reference count is above 1 is replaced by a private copy.
// The skeleton is repointed to the copy before the shared one is released.
void cObject3D::OwnAnimations() {
    for (Animation3D*& animation : animations) {
        if (animation->referenceCount <= 1) continue;
        Animation3D* shared = animation;
        animation = new Animation3D(*shared);
        if (skeleton) skeleton->Rebind(shared, animation);
        shared->Release();
    }
}

void cObject3D::ReleaseAnimations() {
    // The skeleton may still point at one of them.
    if (skeleton) skeleton->StopAnimation();
    for (Animation3D* animation : animations) animation->Release();
    animations.clear();
}

// Keeps both directions of the link: this object leaves the old source's sharers_ and joins the
// new one's. A null source only unregisters.
void cObject3D::SetDataSource(cObject3D* source) {
    if (dataSource_) std::erase(dataSource_->sharers_, this);
    dataSource_ = source;
    if (source) source->sharers_.push_back(this);
}

// Called by the data source as it is released. The meshes copy the shared data. A former instance
// stops being one and builds its own collision tree.
void cObject3D::TakeOwnData() {
    for (cMesh* mesh : meshes) mesh->TakeOwnData();
    dataSource_ = nullptr;
    if (instanceSource) {
        NoteSceneChange();
        instanceSource = nullptr;
        RebuildCollisionTree();
    }
}

// Cuts every sharing link in both directions without copying any data.
void cObject3D::ForgetSharers() {
    for (cObject3D* sharer : sharers_) sharer->dataSource_ = nullptr;
    sharers_.clear();
    if (dataSource_) std::erase(dataSource_->sharers_, this);
    dataSource_ = nullptr;
}

// The old meshes are deleted and the list is taken over with its null entries removed.
void cObject3D::SetMeshes(std::vector<cMesh*> list) {
    DeleteMeshes();
    meshes = std::move(list);
    std::erase(meshes, nullptr);
    RebuildCollisionTree();
}

// False without a camera. True as soon as one mesh passes its view test, or when only skinned
// meshes remain.
bool cObject3D::GetInScreen() {
    if (!GetCurrentCamera()) return false;
    bool skinned = false;
    for (cMesh* mesh : meshes) {
        // Skinned meshes move with their bones: with a skeleton the view test takes the bone
        // boxes, without one there is nothing to test and they count as seen.
        if ((mesh->flags & kMeshSkinned) && !skeleton) {
            skinned = true;
        } else if (mesh->IsInView()) {
            return true;
        }
    }
    return skinned;
}

// A grown table means a new constant was added, so the draw list must be rebuilt. An array
// constant of that name is left unchanged.
void cObject3D::SetShaderConstantByName(const char* constantName, float x, float y, float z, float w) {
    if (!constantName) return;
    if (!userConstants) userConstants = std::make_unique<ShaderConstantTable>(32);
    const std::uint32_t before = userConstants->GetCount();
    QELShaderConstantValue* constant = FindOrAddShaderConstant(*userConstants, constantName);
    if (userConstants->GetCount() != before) objectFlags |= kObjectConstantListDirty;
    if (!dynamic_cast<QELShaderConstantArray*>(constant)) constant->SetVector4(x, y, z, w);
}

// kind 1 to 4 selects how many components are written at index. Any other kind writes nothing, but
// a missing array is still created.
void cObject3D::SetShaderConstantArray(const char* constantName, std::uint32_t index, std::uint32_t kind,
                                       float x, float y, float z, float w) {
    if (!constantName) return;
    if (!userConstants) userConstants = std::make_unique<ShaderConstantTable>(32);
    QELShaderConstantValue* found = userConstants->FindByName(constantName);
    if (!found) {
        auto* array = new QELShaderConstantArray();
        array->SetName(constantName);
        userConstants->InsertByName(array, constantName);
        objectFlags |= kObjectConstantListDirty;
        found = array;
    }
    // A plain constant of the constantName keeps its values.
    auto* array = dynamic_cast<QELShaderConstantArray*>(found);
    if (!array) return;
    switch (kind) {
    case 1:
        array->SetFloat(index, x);
        break;
    case 2:
        array->SetVector2(index, x, y);
        break;
    case 3:
        array->SetVector3(index, x, y, z);
        break;
    case 4:
        array->SetVector4(index, x, y, z, w);
        break;
    default:
        break;
    }
}

void cObject3D::SetShaderConstantDefault(const char* constantName) {
    if (!constantName || !userConstants) return;
    // The table gives up the constant, which is deleted here, and the draw list must drop its
    // pointer.
    if (QELShaderConstantValue* constant = userConstants->EraseByName(constantName)) {
        delete constant;
        objectFlags |= kObjectConstantListDirty;
    }
}

// Modes other than 0 and 1 are ignored. Mode 0 clears the flag but keeps any tree already built.
void cObject3D::SetCollisionMode(int mode) {
    if (mode == 0) {
        objectFlags &= ~kObjectCollision;
    } else if (mode == 1) {
        objectFlags |= kObjectCollision;
        if (instanceSource) {
            if (instanceSource->collisionTree) return;
            // Casts against an instance use its source's tree; the source's own flag stays.
            const std::uint32_t before = instanceSource->objectFlags;
            instanceSource->objectFlags |= kObjectCollision;
            instanceSource->RebuildCollisionTree();
            // Only the collision bit is put back to its earlier value. Other flag changes made by
            // the rebuild stay.
            instanceSource->objectFlags =
                (instanceSource->objectFlags & ~kObjectCollision) | (before & kObjectCollision);
        } else if (!collisionTree) {
            RebuildCollisionTree();
        }
    }
}

void cObject3D::DeleteMeshes() {
    for (cMesh* mesh : meshes) delete mesh;
    meshes.clear();
}

void cObject3D::AddMesh(cMesh* mesh) {
    if (mesh) meshes.push_back(mesh);
}

void cObject3D::RefreshWorldMatrix() {
    if (!(objectFlags & kObjectWorldMatrixDirty)) return;
    Mat4 world;
    world.MakeWorld(GetWorldRotation(), GetWorldPosition(), GetWorldScale());
    worldMatrixConstant.SetMatrix4(world.m);
    objectFlags &= ~kObjectWorldMatrixDirty;
}

// The normal matrix is the world rotation with the reciprocal of each world scale component, made
// positive. A scale of (2,1,-4) gives (0.5,1,0.25). A zero component gives infinity.
const std::vector<QELShaderConstantValue*>& cObject3D::GetShaderConstants() {
    // A static object has nothing to refresh.
    if (!(objectFlags & (kObjectColorDirty | kObjectEmissiveDirty | kObjectWorldMatrixDirty |
                         kObjectNormalMatrixDirty | kObjectConstantListDirty)))
        return drawConstants;
    if (objectFlags & kObjectColorDirty) {
        colorConstant.SetVector4(color[0], color[1], color[2], color[3]);
        objectFlags &= ~kObjectColorDirty;
    }
    if (objectFlags & kObjectEmissiveDirty) {
        emissiveConstant.SetVector4(emissive[0], emissive[1], emissive[2], 0.0f);
        objectFlags &= ~kObjectEmissiveDirty;
    }
    RefreshWorldMatrix();
    if (objectFlags & kObjectNormalMatrixDirty) {
        const Vec3& s = GetWorldScale();
        auto inverse = [](float v) { return std::fabs(1.0f / v); };
        Mat3 normal;
        normal.FromQuatScale(GetWorldRotation(), Vec3(inverse(s.x), inverse(s.y), inverse(s.z)));
        normalMatrixConstant.SetMatrix3(normal.m);
        objectFlags &= ~kObjectNormalMatrixDirty;
    }
    // The order is fixed: world and normal matrices, bone arrays, fog overrides, colour, emissive,
    // then the user constants in table order.
    if (objectFlags & kObjectConstantListDirty) {
        drawConstants.clear();
        drawConstants.push_back(&worldMatrixConstant);
        drawConstants.push_back(&normalMatrixConstant);
        if (boneQuats1) drawConstants.push_back(boneQuats1.get());
        if (boneQuats2) drawConstants.push_back(boneQuats2.get());
        if (fogColor1Override) drawConstants.push_back(fogColor1Override.get());
        if (fogColor2Override) drawConstants.push_back(fogColor2Override.get());
        drawConstants.push_back(&colorConstant);
        drawConstants.push_back(&emissiveConstant);
        if (userConstants) {
            for (QELShaderConstantValue* c = userConstants->First(); c; c = userConstants->Next())
                drawConstants.push_back(c);
        }
        objectFlags &= ~kObjectConstantListDirty;
    }
    return drawConstants;
}

// The shadow pass needs only the world matrix and the bone arrays. The matrix is refreshed on
// every call when it is dirty.
const std::vector<QELShaderConstantValue*>& cObject3D::GetShadowShaderConstants() {
    RefreshWorldMatrix();
    if (objectFlags & kObjectShadowListDirty) {
        shadowConstants.clear();
        shadowConstants.push_back(&worldMatrixConstant);
        if (boneQuats1) shadowConstants.push_back(boneQuats1.get());
        if (boneQuats2) shadowConstants.push_back(boneQuats2.get());
        objectFlags &= ~kObjectShadowListDirty;
    }
    return shadowConstants;
}

void cObject3D::Refill(std::unique_ptr<ShaderConstantTable>& table,
                       const std::vector<QELShaderConstantValue*>& list) {
    // A fresh table each time. Ids run from 1 in list order.
    table = std::make_unique<ShaderConstantTable>(16);
    std::uint32_t id = 0;
    for (QELShaderConstantValue* constant : list) table->Insert(constant, ++id);
}

ShaderConstantTable* cObject3D::GetShaderConstantTable() {
    // Read before GetShaderConstants, which clears the dirty flag.
    const bool rebuild = (objectFlags & kObjectConstantListDirty) || !drawTable_;
    const auto& list = GetShaderConstants();
    if (rebuild) Refill(drawTable_, list);
    return drawTable_.get();
}

ShaderConstantTable* cObject3D::GetShadowShaderConstantTable() {
    // Read before GetShadowShaderConstants, which clears the dirty flag.
    const bool rebuild = (objectFlags & kObjectShadowListDirty) || !shadowTable_;
    const auto& list = GetShadowShaderConstants();
    if (rebuild) Refill(shadowTable_, list);
    return shadowTable_.get();
}

void cObject3D::Draw() {
    if (!(objectFlags & kObjectVisible)) return;
    for (cMesh* mesh : meshes) mesh->Draw();
}

// Reads and clears the flag in one step, so each change is re-filed once.
bool cObject3D::TakeTransparencyChanged() {
    const bool changed = (objectFlags & kObjectTransparencyChanged) != 0;
    objectFlags &= ~kObjectTransparencyChanged;
    return changed;
}

MeshObjectFacts cObject3D::GetMeshFacts() const {
    MeshObjectFacts facts;
    facts.lightMode = (objectFlags & kObjectLit) != 0;
    facts.alphaMask = (objectFlags & kObjectAlphaMask) != 0;
    facts.fogMode = (objectFlags & kObjectFog) != 0;
    facts.hasSkeleton = skeleton != nullptr;
    facts.boneCount = skeleton ? skeleton->GetBoneCount() : 0;
    return facts;
}

namespace {

template <class Pick>
float MeshExtreme(const std::vector<cMesh*>& meshes, Pick pick, bool smallest) {
    // Empty gives 0. The first mesh seeds the result, and the values are read from the mesh-local
    // bounds.
    if (meshes.empty()) return 0.0f;
    float result = pick(meshes[0]->bounds);
    for (const cMesh* mesh : meshes) {
        const float v = pick(mesh->bounds);
        result = smallest ? std::min(result, v) : std::max(result, v);
    }
    return result;
}

} // namespace

float cObject3D::GetSizeMinX() const {
    return MeshExtreme(
        meshes, [](const AABox& b) { return b.minX; }, true);
}
float cObject3D::GetSizeMinY() const {
    return MeshExtreme(
        meshes, [](const AABox& b) { return b.minY; }, true);
}
float cObject3D::GetSizeMinZ() const {
    return MeshExtreme(
        meshes, [](const AABox& b) { return b.minZ; }, true);
}
float cObject3D::GetSizeMaxX() const {
    return MeshExtreme(
        meshes, [](const AABox& b) { return b.maxX; }, false);
}
float cObject3D::GetSizeMaxY() const {
    return MeshExtreme(
        meshes, [](const AABox& b) { return b.maxY; }, false);
}
float cObject3D::GetSizeMaxZ() const {
    return MeshExtreme(
        meshes, [](const AABox& b) { return b.maxZ; }, false);
}

// Bilinear lookup in a grid of 16-bit samples. The world point is brought into object space by the
// inverse rotation and the world scale. grid x is d.x / width · (samplesX−1), and grid z runs from
// the far edge as (length − d.z) / length · (samplesZ−1). With 5 samples across a width of 100 and
// d.x = 30, gx = 1.2, so column 1 weighs 0.8 and column 2 weighs 0.2. The result adds the world y
// but is not scaled by the world y scale.
float cObject3D::GetHeightMapHeight(float x, float z) {
    if (heightSamples.empty() || heightSamplesX < 1 || heightSamplesZ < 1 ||
        heightSamples.size() < std::size_t(heightSamplesX) * std::size_t(heightSamplesZ)) {
        return 0.0f;
    }
    const Vec3& position = GetWorldPosition();
    const Vec3& scale = GetWorldScale();
    Vec3 d =
        Vec3::RotatedByQuat(Quat::Conjugate(GetWorldRotation()), Vec3(x - position.x, 0.0f, z - position.z));
    d = Vec3(d.x / scale.x, d.y / scale.y, d.z / scale.z);
    // A non-zero local y means the object is tilted about X or Z.
    if (std::fabs(d.y) > 0.001f && !gRotatedHeightMapWarned) {
        gRotatedHeightMapWarned = true;
        ReportWarning(
            "Using GetHeightMapHeight on an object that has rotation in the X and Z directions will not "
            "produce meaningful results");
    }
    const float lastX = float(heightSamplesX - 1);
    const float lastZ = float(heightSamplesZ - 1);
    const float gx = d.x / heightMapWidth * lastX;
    // Written this way so that NaN is also rejected.
    if (!(gx >= 0.0f && gx <= lastX)) return 0.0f;
    const float gz = (heightMapLength - d.z) / heightMapLength * lastZ;
    if (!(gz >= 0.0f && gz <= lastZ)) return 0.0f;
    const int x0 = int(std::floor(gx)), x1 = int(std::ceil(gx));
    const int z0 = int(std::floor(gz)), z1 = int(std::ceil(gz));
    // Maps the full 16-bit range, 0 to 65535, onto 0 to heightMapHeight.
    const float u = heightMapHeight / 65535.0f;
    const float fx = float(x1) - gx;
    const float fz = float(z1) - gz;
    auto s = [&](int row, int column) {
        return float(heightSamples[std::size_t(row) * heightSamplesX + column]) * u;
    };
    return (s(z1, x0) * fx + s(z1, x1) * (1.0f - fx)) * (1.0f - fz) +
           (s(z0, x0) * fx + s(z0, x1) * (1.0f - fx)) * fz + position.y;
}

// An instance is refused with refusal as the error. A clone that shares data unlinks, then each
// mesh copies the data, so later edits touch only this object.
bool cObject3D::OwnVertexData(const char* refusal) {
    if (instanceSource) {
        ReportError(refusal);
        return false;
    }
    if (dataSource_) {
        SetDataSource(nullptr);
        for (cMesh* mesh : meshes) mesh->TakeOwnData();
    }
    return true;
}

// Bakes the local scale, rotation and translation into the vertices, in that order. The children,
// bones and root animation tracks are moved to match, so that after the reset to identity the
// object looks unchanged.
void cObject3D::FixPivot() {
    if (!OwnVertexData("FixObjectPivot cannot be used on instance objects")) return;
    const Vec3 s = GetLocalScale();
    const Quat r = GetLocalRotation();
    const Vec3 p = GetLocalPosition();
    for (cMesh* mesh : meshes) {
        mesh->ScaleVertices(s.x, s.y, s.z, 0);
        mesh->RotateVertices(r.w, r.x, r.y, r.z, 0);
        mesh->TranslateVertices(p.x, p.y, p.z, 1);
    }
    if (skeleton) {
        // The keys are about to change, so any animation shared with other objects is copied
        // first.
        OwnAnimations();
        skeleton->ApplyPivot(p, r);
        skeleton->RebuildBoneBounds(meshes);
        // The root bones' keys are parent-relative like their rest poses: they take the pivot too.
        for (std::uint32_t i = 0; i < skeleton->GetBoneCount(); ++i) {
            const Bone3D* bone = skeleton->GetBone(i);
            if (bone->parentBone) continue;
            for (Animation3D* animation : animations) animation->PivotTrack(bone->name.c_str(), p, r);
        }
    }
    // Must come before the reset below, because it reads this node's local transform.
    ApplyTransformToChildren();
    SetPosition(0, 0, 0);
    SetRotation(1, 0, 0, 0);
    SetScale(1, 1, 1);
    RebuildCollisionTree();
}

// Scales the vertices, bone positions and animation position keys in place. The node's scale is
// untouched. Animations are made private first, so sharers do not change.
void cObject3D::SetScalePermanent(float x, float y, float z) {
    if (!OwnVertexData("SetObjectScalePermanent cannot be used on instance objects")) return;
    for (cMesh* mesh : meshes) mesh->ScaleVertices(x, y, z, 1);
    if (skeleton) {
        skeleton->ScalePositions(x, y, z);
        skeleton->RebuildBoneBounds(meshes);
    }
    OwnAnimations();
    for (Animation3D* animation : animations) animation->ScalePositionKeys(x, y, z);
    RebuildCollisionTree();
}

void cObject3D::SetRed(float value) {
    // Takes values from 0 to 255 and stores them as 0 to 1. The constant is updated on the next
    // GetShaderConstants.
    color[0] = value / 255.0f;
    objectFlags |= kObjectColorDirty;
}
void cObject3D::SetGreen(float value) {
    color[1] = value / 255.0f;
    objectFlags |= kObjectColorDirty;
}
void cObject3D::SetBlue(float value) {
    color[2] = value / 255.0f;
    objectFlags |= kObjectColorDirty;
}
void cObject3D::SetAlpha(float value) {
    color[3] = value / 255.0f;
    objectFlags |= kObjectColorDirty;
}
void cObject3D::SetColor(float r, float g, float b, float a) {
    color[0] = r / 255.0f;
    color[1] = g / 255.0f;
    color[2] = b / 255.0f;
    color[3] = a / 255.0f;
    objectFlags |= kObjectColorDirty;
}
void cObject3D::SetColorEmissive(float r, float g, float b) {
    emissive[0] = r / 255.0f;
    emissive[1] = g / 255.0f;
    emissive[2] = b / 255.0f;
    objectFlags |= kObjectEmissiveDirty;
}

namespace {

// Counts the transparency changes that may await re-filing, so that a frame without one skips
// the walk over every registered object.
std::uint64_t gTransparencyChanges = 0;

} // namespace

// Modes above 3 are clamped to 3. Mode 0 writes depth and blends nothing. Other modes blend, skip
// depth writes and test with less-equal. The bump lets SortTransparent know that an object may
// need re-filing.
void cObject3D::SetTransparency(std::uint32_t mode) {
    if (mode > 3) mode = 3;
    if (mode != transparencyMode) {
        objectFlags |= kObjectTransparencyChanged;
        ++gTransparencyChanges;
    }
    transparencyMode = static_cast<std::uint8_t>(mode);
    std::uint32_t word = renderState.flags & ~(kRenderBlend | kRenderDepthWrite | kRenderDepthFuncMask);
    if (mode == 0) {
        word |= kRenderDepthWrite | (kDepthLess << kRenderDepthFuncShift);
    } else {
        // The low byte holds the blend factors and is cleared before the mode's pair is written.
        word &= ~0xFFu;
        if (mode == 1) word |= 0x32;
        if (mode == 2) word |= 0x11;
        // blendModes keeps the source factor in the high nibble, while the render word wants it in
        // the low one. 0x56 becomes 0x65.
        if (mode == 3) word |= (blendModes >> 4) | ((blendModes & 0xFu) << 4);
        word |= kRenderBlend | (kDepthLessEqual << kRenderDepthFuncShift);
    }
    renderState.flags = word;
    // Additive objects fade to black in fog rather than adding the fog colour.
    if (mode == 2) {
        for (auto* slot : {&fogColor1Override, &fogColor2Override}) {
            if (*slot) continue;
            *slot = std::make_unique<QELShaderConstantValue>();
            (*slot)->SetName(slot == &fogColor1Override ? "fogColor1" : "fogColor2");
            (*slot)->SetVector4(0, 0, 0, 0);
            objectFlags |= kObjectConstantListDirty;
        }
    } else {
        for (auto* slot : {&fogColor1Override, &fogColor2Override}) {
            if (!*slot) continue;
            slot->reset();
            objectFlags |= kObjectConstantListDirty;
        }
    }
}

void cObject3D::SetBlendModes(std::uint32_t source, std::uint32_t destination) {
    // Each factor is kept to 4 bits. It is always stored, but it reaches the render word only in
    // mode 3. For source 5 and destination 6, blendModes is 0x56 and the low byte becomes 0x65.
    blendModes = static_cast<std::uint8_t>((source << 4) | (destination & 15));
    if (transparencyMode == 3) {
        renderState.flags = (renderState.flags & ~0xFFu) | (((destination << 4) & 0xFF) | (source & 15));
    }
}

void cObject3D::SetImage(cImage* image, std::uint32_t stage) {
    for (cMesh* mesh : meshes) mesh->SetImage(image, stage);
}

void cObject3D::SetShader(cShader* shader) {
    // A quad with no shader falls back to the default quad shader.
    if (!shader && (objectFlags & kObjectQuad)) shader = GetDefaultQuadShader();
    for (cMesh* mesh : meshes) mesh->SetShader(shader);
}

// ---- object manager ----

cObjectMgr& ObjectManager() {
    // A function-local static, created on first use and shared process-wide.
    static cObjectMgr manager;
    return manager;
}

// Makes ascending unsigned order match ascending −d2, that is, farthest first. A negative float
// has all bits inverted, and a positive one has its sign bit flipped. d2 = 4 gives 0x3F7FFFFF and
// d2 = 1 gives 0x407FFFFF, so the farther object sorts first.
std::uint32_t TransparentSortKey(float d2) {
    const float negative = -d2;
    std::uint32_t bits;
    std::memcpy(&bits, &negative, sizeof(bits));
    return (bits & 0x80000000u) ? ~bits : (bits ^ 0x80000000u);
}

void cObjectMgr::AddObject(cObject3D* object) {
    if (!object) return;
    object->objectFlags |= kObjectInManager;
    // A change made before registration is counted again, so the next sort scans for it.
    if (object->objectFlags & kObjectTransparencyChanged) ++gTransparencyChanges;
    (object->transparencyMode ? transparent_ : opaque_).push_back(object);
}

void cObjectMgr::RemoveObject(cObject3D* object) {
    if (!object) return;
    object->objectFlags &= ~kObjectInManager;
    std::erase(opaque_, object);
    for (DrawOrderEntry& entry : drawOrder_) {
        if (entry.object == object) {
            // The entry is blanked, not erased, so a pass over drawOrder_ can still go on. DrawAll
            // skips the null entry.
            entry.key = 0xFFFFFFFFu;
            entry.object = nullptr;
            break;
        }
    }
    std::erase(transparent_, object);
}

void cObjectMgr::ClearAll() {
    opaque_.clear();
    transparent_.clear();
    drawOrder_.clear();
}

void cObjectMgr::UpdateAll(float step) {
    // Only a skeleton gives an object anything to update.
    if (Skeleton3D::LiveCount() == 0) return;
    // Opaque objects update in list order, transparent ones from the tail.
    for (cObject3D* object : opaque_) object->Update(step);
    for (auto it = transparent_.rbegin(); it != transparent_.rend(); ++it) (*it)->Update(step);
}

void cObjectMgr::SortTransparent() {
    // Re-file the objects whose mode changed, in walk order: opaque, then transparent from the head.
    if (scannedChanges_ != gTransparencyChanges) {
        scannedChanges_ = gTransparencyChanges;
        std::vector<cObject3D*> moved;
        std::erase_if(opaque_, [&](cObject3D* object) {
            if (!object->TakeTransparencyChanged()) return false;
            moved.push_back(object);
            return true;
        });
        // Walked from the tail, so an erase by index shifts only entries already visited.
        for (std::size_t i = transparent_.size(); i-- > 0;) {
            if (!transparent_[i]->TakeTransparencyChanged()) continue;
            moved.push_back(transparent_[i]);
            transparent_.erase(transparent_.begin() + std::ptrdiff_t(i));
        }
        // Each moved object is appended to the end of the list for its mode.
        for (cObject3D* object : moved) (object->transparencyMode ? transparent_ : opaque_).push_back(object);
    }

    // Rebuilt every frame. Without a camera every key stays 0, no sort runs, and the tail-first
    // list order is kept.
    drawOrder_.clear();
    cCamera* camera = GetCurrentCamera();
    Vec3 eye;
    if (camera) eye = camera->GetWorldPosition();
    for (auto it = transparent_.rbegin(); it != transparent_.rend(); ++it) {
        std::uint32_t key = 0;
        if (camera) {
            const Vec3& o = (*it)->GetWorldPosition();
            const float dx = eye.x - o.x, dy = eye.y - o.y, dz = eye.z - o.z;
            key = TransparentSortKey(dx * dx + dy * dy + dz * dz);
        }
        drawOrder_.push_back({key, *it});
    }
    // By key; the sort is stable, so equal distances keep list order, and it reuses its scratch
    // array, so a frame allocates nothing.
    if (camera) {
        sortedOrder_.resize(drawOrder_.size());
        RadixSortByKey(drawOrder_.data(), std::uint32_t(drawOrder_.size()), sortedOrder_.data());
    }
}

void cObjectMgr::DrawAll() {
    SortTransparent();
    // The batch view test against the camera planes runs before any object is drawn.
    if (cCamera* camera = GetCurrentCamera()) RunMeshViewBatch(camera->GetViewPlanes());
    // Counts objects handed to Draw, including those that return at once because they are not
    // visible.
    drawnCount = 0;
    for (cObject3D* object : opaque_) {
        ++drawnCount;
        if (onDraw) onDraw(object);
        object->Draw();
    }
    // The sky box goes between the opaque and the transparent objects.
    if (drawSkyBox) drawSkyBox();
    for (const DrawOrderEntry& entry : drawOrder_) {
        if (!entry.object) continue;
        ++drawnCount;
        if (onDraw) onDraw(entry.object);
        entry.object->Draw();
    }
}

// Shadows follow the list order, with no distance sort.
void cObjectMgr::DrawShadows() {
    for (cObject3D* object : opaque_) object->DrawShadow();
    for (auto it = transparent_.rbegin(); it != transparent_.rend(); ++it) (*it)->DrawShadow();
}

} // namespace QEL
