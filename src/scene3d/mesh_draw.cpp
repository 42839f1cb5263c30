// The mesh's side of the 3D pass: view test, shader choice, vertex layout and the renderer calls.
#include "foundation/app_errors.h"
#include "renderer/shader.h"
#include "renderer/shader_constant.h"
#include "scene2d/image.h"
#include "scene3d/camera.h"
#include "scene3d/mesh.h"
#include "scene3d/object3d.h"
#include "scene3d/point_light.h"
#include "scene3d/shadows.h"
#include "scene3d/skeleton3d.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace QEL {

namespace {

int gSunActive = 1;

// The attribute kind numbers of shaders mapped onto the mesh's kind indices.
int MeshKindOf(std::uint8_t shaderKind) {
    switch (shaderKind) {
    case kAttributePosition:
        return kMeshPosition;
    case kAttributeNormal:
        return kMeshNormal;
    case kAttributeUV:
        return kMeshUV;
    case kAttributeColor:
        return kMeshColor;
    case kAttributeBoneIndices:
        return kMeshBoneIndices;
    case kAttributeBoneWeights:
        return kMeshBoneWeights;
    case kAttributeTangent:
        return kMeshTangent;
    case kAttributeBinormal:
        return kMeshBinormal;
    case kAttributeUV1:
        return kMeshUV1;
    default:
        return -1;
    }
}

const char* ShaderName(const cShader* shader) {
    return shader->vertexName.GetText();
}

} // namespace

namespace {

// Constant-initialised, so usable from any static initialiser, and read by every draw without
// a first-use guard.
std::vector<PointLight*> gPointLights;

} // namespace

std::vector<PointLight*>& PointLightTable() {
    return gPointLights;
}

int GetSunActive() {
    return gSunActive;
}
void SetSunActive(int active) {
    gSunActive = active;
}

cShader* GetMeshShader(const cMesh& mesh, const MeshObjectFacts& object) {
    const std::uint32_t key = mesh.GetShaderKey(object);
    for (cShader* shader = GetShaderListHead(); shader; shader = shader->next) {
        if (!shader->templateShader && shader->key == key &&
            !(shader->flags & (kShaderFromScript | kShaderBuiltIn)))
            return shader;
    }
    Renderer* renderer = ActiveRenderer();
    if (!renderer) return nullptr;
    MeshShaderFeatures features;
    mesh.FillShaderFeatures(object, features);
    cShader* shader = renderer->Generate3DShader(&features);
    if (shader) shader->key = key;
    return shader;
}

namespace {

// A world bounding sphere and the magnitude its rounding bound scales with.
struct WorldSphere {
    Vec3 centre;
    float radius = 0.0f;
    float size = 0.0f;
};

// The box's bounding sphere in world space and the magnitude its rounding bound scales with;
// false when the inputs lie outside the range where that bound holds (odd scales, unnormalised
// rotations, empty boxes), and the exact test must decide.
bool WorldSphereOf(const Quat& rotation, const Vec3& position, const Vec3& scale, const AABox& box,
                   WorldSphere& out) {
    if (!(box.minX <= box.maxX && box.minY <= box.maxY && box.minZ <= box.maxZ)) return false;
    const float q2 =
        rotation.w * rotation.w + rotation.x * rotation.x + rotation.y * rotation.y + rotation.z * rotation.z;
    if (!(std::fabs(q2 - 1.0f) <= 1e-5f)) return false;
    for (const float s : {scale.x, scale.y, scale.z}) {
        if (!(std::fabs(s) >= 1e-3f && std::fabs(s) <= 1e3f)) return false;
    }
    const Vec3 half(0.5f * (box.maxX - box.minX) * scale.x, 0.5f * (box.maxY - box.minY) * scale.y,
                    0.5f * (box.maxZ - box.minZ) * scale.z);
    const float radius = std::sqrt(half.Dot(half));
    const Vec3 offset = Vec3::RotatedByQuat(rotation, Vec3(0.5f * (box.maxX + box.minX) * scale.x,
                                                           0.5f * (box.maxY + box.minY) * scale.y,
                                                           0.5f * (box.maxZ + box.minZ) * scale.z));
    const float size = std::fabs(position.x) + std::fabs(position.y) + std::fabs(position.z) +
                       std::fabs(offset.x) + std::fabs(offset.y) + std::fabs(offset.z) + radius;
    if (!(size <= 1e15f)) return false;
    out.centre = Vec3(position.x + offset.x, position.y + offset.y, position.z + offset.z);
    out.radius = radius;
    out.size = size;
    return true;
}

// The exact test below, decided by the bounding sphere when every plane is clear of it by far
// more than the rounding of either computation (1 in 10^3 of the magnitudes involved); 0 or 1
// then, and -1 when a plane is too close to call.
int SphereInView(const cCamera::ViewPlanes& planes, const WorldSphere& sphere) {
    bool sure = true;
    for (std::uint32_t i = 0; i < 6; ++i) {
        const float length = planes.lengths[i];
        const float d = planes.distances[i];
        const float margin = 1e-3f * (std::fabs(d) + sphere.size * length) + 1e-30f;
        // Ordinary planes are always usable: the normals are unit and, with the sphere's size at
        // most 1e15 and every distance within 1e17, every margin stays under 1e14.
        if (!planes.ordinary && (!(std::fabs(length - 1.0f) <= 1e-5f) || !(margin <= 1e15f))) return -1;
        const float side = planes.normals[i].Dot(sphere.centre) + d;
        if (side + sphere.radius * length < -margin) return 0;
        if (!(side - sphere.radius * length > margin)) sure = false;
    }
    return sure ? 1 : -1;
}

// True when the box, in the space of a node with this world transform, lies inside or across
// every plane of the view.
bool BoxInViewExact(const cCamera::ViewPlanes& planes, const Quat& rotation, const Vec3& position,
                    const Vec3& scale, const AABox& box) {
    const Quat inverse = Quat::Conjugate(rotation);
    for (std::uint32_t i = 0; i < 6; ++i) {
        const Vec3& n = planes.normals[i];
        const float d = planes.distances[i];
        // The plane brought into the node's space.
        Vec3 point(n.x * -d - position.x, n.y * -d - position.y, n.z * -d - position.z);
        point = Vec3::RotatedByQuat(inverse, point);
        point = Vec3(point.x / scale.x, point.y / scale.y, point.z / scale.z);
        Vec3 local = Vec3::RotatedByQuat(inverse, n);
        local = Vec3(local.x * scale.x, local.y * scale.y, local.z * scale.z);
        if (!box.PlaneSide(local.x, local.y, local.z, -local.Dot(point))) return false;
    }
    return true;
}

bool BoxInView(const cCamera::ViewPlanes& planes, const Quat& rotation, const Vec3& position,
               const Vec3& scale, const AABox& box) {
    WorldSphere sphere;
    if (WorldSphereOf(rotation, position, scale, box, sphere)) {
        if (const int sure = SphereInView(planes, sphere); sure >= 0) return sure == 1;
    }
    return BoxInViewExact(planes, rotation, position, scale, box);
}

// The kept world spheres as arrays, four to a step, and each one's answer against the planes of
// `serial`: 0 out, 1 in, -1 too close to call, kStale when written since the batch ran.
class ViewBatch {
public:
    static constexpr std::int8_t kStale = -2;

    std::uint32_t Take() {
        if (!free_.empty()) {
            const std::uint32_t slot = free_.back();
            free_.pop_back();
            return slot;
        }
        const auto slot = std::uint32_t(answers_.size());
        // Whole steps of four: the spare lanes hold a point sphere at the origin.
        for (int i = 0; i < 4; ++i) {
            for (std::vector<float>* column : {&x_, &y_, &z_, &radius_, &size_}) column->push_back(0.0f);
            answers_.push_back(kStale);
        }
        for (std::uint32_t i = 3; i > 0; --i) free_.push_back(slot + i);
        return slot;
    }
    void Release(std::uint32_t slot) {
        answers_[slot] = kStale;
        free_.push_back(slot);
    }
    void Write(std::uint32_t slot, const WorldSphere& sphere) {
        x_[slot] = sphere.centre.x;
        y_[slot] = sphere.centre.y;
        z_[slot] = sphere.centre.z;
        radius_[slot] = sphere.radius;
        size_[slot] = sphere.size;
        answers_[slot] = kStale;
    }
    WorldSphere Sphere(std::uint32_t slot) const {
        WorldSphere sphere;
        sphere.centre = Vec3(x_[slot], y_[slot], z_[slot]);
        sphere.radius = radius_[slot];
        sphere.size = size_[slot];
        return sphere;
    }
    // The slot's answer for planes of this serial, or kStale.
    int Answer(std::uint32_t slot, std::uint64_t planesSerial) const {
        return serial_ == planesSerial && slot < answers_.size() ? answers_[slot] : kStale;
    }
    void Run(const cCamera::ViewPlanes& planes);

private:
    std::vector<float> x_, y_, z_, radius_, size_;
    std::vector<std::int8_t> answers_;
    std::vector<std::uint32_t> free_;
    std::uint64_t serial_ = 0;
};

#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define QEL_VIEW_BATCH_AVX 1
// Eight spheres a step where the processor has AVX (chosen at run time; the build assumes only
// SSE2): the same sums as the four-wide loop below, so the same answers. Returns how many of the
// first `count` it answered.
__attribute__((target("avx"))) std::size_t RunEightWide(const cCamera::ViewPlanes& planes, const float* xs,
                                                        const float* ys, const float* zs, const float* radii,
                                                        const float* sizes, std::int8_t* answers,
                                                        std::size_t count) {
    __m256 nx[6], ny[6], nz[6], d[6], lengths[6], absD[6];
    for (int i = 0; i < 6; ++i) {
        nx[i] = _mm256_set1_ps(planes.normals[i].x);
        ny[i] = _mm256_set1_ps(planes.normals[i].y);
        nz[i] = _mm256_set1_ps(planes.normals[i].z);
        d[i] = _mm256_set1_ps(planes.distances[i]);
        lengths[i] = _mm256_set1_ps(planes.lengths[i]);
        absD[i] = _mm256_set1_ps(std::fabs(planes.distances[i]));
    }
    const __m256 thousandth = _mm256_set1_ps(1e-3f);
    const __m256 tiny = _mm256_set1_ps(1e-30f);
    const __m256 zero = _mm256_setzero_ps();
    const __m128i one = _mm_set1_epi32(1);
    std::size_t k = 0;
    for (; k + 8 <= count; k += 8) {
        const __m256 cx = _mm256_loadu_ps(xs + k);
        const __m256 cy = _mm256_loadu_ps(ys + k);
        const __m256 cz = _mm256_loadu_ps(zs + k);
        const __m256 r = _mm256_loadu_ps(radii + k);
        const __m256 size = _mm256_loadu_ps(sizes + k);
        __m256 out = zero;
        __m256 unsure = zero;
        for (int i = 0; i < 6; ++i) {
            const __m256 margin = _mm256_add_ps(
                _mm256_mul_ps(thousandth, _mm256_add_ps(absD[i], _mm256_mul_ps(size, lengths[i]))), tiny);
            const __m256 side =
                _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(nx[i], cx), _mm256_mul_ps(ny[i], cy)),
                                            _mm256_mul_ps(nz[i], cz)),
                              d[i]);
            const __m256 reach = _mm256_mul_ps(r, lengths[i]);
            out = _mm256_or_ps(
                out, _mm256_cmp_ps(_mm256_add_ps(side, reach), _mm256_sub_ps(zero, margin), _CMP_LT_OQ));
            unsure = _mm256_or_ps(unsure, _mm256_cmp_ps(_mm256_sub_ps(side, reach), margin, _CMP_NGT_UQ));
        }
        __m128i halves[2];
        for (int h = 0; h < 2; ++h) {
            const __m128i unsureMask =
                _mm_castps_si128(h ? _mm256_extractf128_ps(unsure, 1) : _mm256_castps256_ps128(unsure));
            const __m128i outMask =
                _mm_castps_si128(h ? _mm256_extractf128_ps(out, 1) : _mm256_castps256_ps128(out));
            halves[h] = _mm_andnot_si128(outMask, _mm_add_epi32(one, _mm_add_epi32(unsureMask, unsureMask)));
        }
        const __m128i words = _mm_packs_epi32(halves[0], halves[1]);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(answers + k), _mm_packs_epi16(words, words));
    }
    return k;
}
#endif

// The same sums, in the same order, as SphereInView for ordinary planes, so that every answer is the
// one it would give.
void ViewBatch::Run(const cCamera::ViewPlanes& planes) {
    if (!planes.ordinary || planes.serial == serial_) return;
    serial_ = planes.serial;
    const std::size_t count = answers_.size();
    std::size_t k = 0;
#if defined(QEL_VIEW_BATCH_AVX)
    static const bool avx = __builtin_cpu_supports("avx");
    if (avx)
        k = RunEightWide(planes, x_.data(), y_.data(), z_.data(), radius_.data(), size_.data(),
                         answers_.data(), count);
#endif
#if defined(__SSE2__)
    __m128 nx[6], ny[6], nz[6], d[6], lengths[6], absD[6];
    for (int i = 0; i < 6; ++i) {
        nx[i] = _mm_set1_ps(planes.normals[i].x);
        ny[i] = _mm_set1_ps(planes.normals[i].y);
        nz[i] = _mm_set1_ps(planes.normals[i].z);
        d[i] = _mm_set1_ps(planes.distances[i]);
        lengths[i] = _mm_set1_ps(planes.lengths[i]);
        absD[i] = _mm_set1_ps(std::fabs(planes.distances[i]));
    }
    const __m128 thousandth = _mm_set1_ps(1e-3f);
    const __m128 tiny = _mm_set1_ps(1e-30f);
    const __m128 zero = _mm_setzero_ps();
    const __m128i one = _mm_set1_epi32(1);
    for (; k + 4 <= count; k += 4) {
        const __m128 cx = _mm_loadu_ps(&x_[k]);
        const __m128 cy = _mm_loadu_ps(&y_[k]);
        const __m128 cz = _mm_loadu_ps(&z_[k]);
        const __m128 r = _mm_loadu_ps(&radius_[k]);
        const __m128 size = _mm_loadu_ps(&size_[k]);
        __m128 out = zero;
        __m128 unsure = zero;
        for (int i = 0; i < 6; ++i) {
            const __m128 margin =
                _mm_add_ps(_mm_mul_ps(thousandth, _mm_add_ps(absD[i], _mm_mul_ps(size, lengths[i]))), tiny);
            const __m128 side = _mm_add_ps(
                _mm_add_ps(_mm_add_ps(_mm_mul_ps(nx[i], cx), _mm_mul_ps(ny[i], cy)), _mm_mul_ps(nz[i], cz)),
                d[i]);
            const __m128 reach = _mm_mul_ps(r, lengths[i]);
            out = _mm_or_ps(out, _mm_cmplt_ps(_mm_add_ps(side, reach), _mm_sub_ps(zero, margin)));
            unsure = _mm_or_ps(unsure, _mm_cmpngt_ps(_mm_sub_ps(side, reach), margin));
        }
        // Without a branch per lane: 1, or -1 when unsure, then 0 when out; narrowed to bytes.
        const __m128i unsureMask = _mm_castps_si128(unsure);
        __m128i answer = _mm_add_epi32(one, _mm_add_epi32(unsureMask, unsureMask));
        answer = _mm_andnot_si128(_mm_castps_si128(out), answer);
        answer = _mm_packs_epi16(_mm_packs_epi32(answer, answer), answer);
        const int bytes = _mm_cvtsi128_si32(answer);
        std::memcpy(&answers_[k], &bytes, 4);
    }
#endif
    for (; k < count; ++k) {
        bool out = false;
        bool unsure = false;
        for (std::uint32_t i = 0; i < 6; ++i) {
            const float length = planes.lengths[i];
            const float dist = planes.distances[i];
            const float margin = 1e-3f * (std::fabs(dist) + size_[k] * length) + 1e-30f;
            const float side = planes.normals[i].x * x_[k] + planes.normals[i].y * y_[k] +
                               planes.normals[i].z * z_[k] + dist;
            if (side + radius_[k] * length < -margin) out = true;
            if (!(side - radius_[k] * length > margin)) unsure = true;
        }
        answers_[k] = out ? 0 : unsure ? -1 : 1;
    }
}

// Constant-initialised and never destroyed: meshes may be made and destroyed around static
// construction and destruction.
union BatchHolder {
    ViewBatch batch;
    constexpr BatchHolder() : batch() {}
    ~BatchHolder() {}
};
constinit BatchHolder gBatchHolder;
ViewBatch& Batch() {
    return gBatchHolder.batch;
}

} // namespace

void RunMeshViewBatch(const cCamera::ViewPlanes& planes) {
    Batch().Run(planes);
}

void cMesh::ReleaseViewSlot() {
    if (viewSphere_.batchSlot == ~0u) return;
    Batch().Release(viewSphere_.batchSlot);
    viewSphere_.batchSlot = ~0u;
}

bool cMesh::IsInView() {
    cCamera* camera = GetCurrentCamera();
    if (!camera || !owner) return false;
    return InView(camera->GetViewPlanes());
}

// Most meshes keep their sphere from frame to frame: their answer is the kept one for a still
// view, the batch's for a moving one, reached without a call.
inline bool cMesh::InView(const cCamera::ViewPlanes& planes) {
    const ViewSphere& sphere = viewSphere_;
    // The mesh's own flag first: an unskinned mesh never reads the owner's skeleton line.
    if (sphere.owner == owner && !((flags & kMeshSkinned) && owner->skeleton) &&
        sphere.transformSerial == owner->transformSerial &&
        std::memcmp(&sphere.box, &bounds, sizeof bounds) == 0) {
        if (sphere.planesSerial == planes.serial) return sphere.inView;
        if (const int answer = Batch().Answer(sphere.batchSlot, planes.serial); answer >= 0)
            return answer == 1;
    }
    return WorkOutInView(planes);
}

bool cMesh::WorkOutInView(const cCamera::ViewPlanes& planes) {
    // A skinned mesh is where its bones are: test their boxes instead of the bind-pose box.
    if (owner->skeleton && (flags & kMeshSkinned)) {
        for (std::uint32_t i = 0; i < owner->skeleton->GetBoneCount(); ++i) {
            Bone3D* bone = owner->skeleton->GetBone(i);
            if (BoxInView(planes, bone->GetWorldRotation(), bone->GetWorldPosition(), bone->GetWorldScale(),
                          bone->bounds))
                return true;
        }
        return false;
    }
    // The sphere stands until the owner moves or the box changes.
    ViewSphere& sphere = viewSphere_;
    if (sphere.owner != owner || sphere.transformSerial != owner->transformSerial ||
        std::memcmp(&sphere.box, &bounds, sizeof bounds) != 0) {
        sphere.owner = owner;
        sphere.transformSerial = owner->transformSerial;
        sphere.box = bounds;
        sphere.planesSerial = 0;
        WorldSphere world;
        if (WorldSphereOf(owner->GetWorldRotation(), owner->GetWorldPosition(), owner->GetWorldScale(),
                          bounds, world)) {
            if (sphere.batchSlot == ~0u) sphere.batchSlot = Batch().Take();
            Batch().Write(sphere.batchSlot, world);
        } else {
            ReleaseViewSlot();
        }
    }
    // The answer depends on nothing else: while neither the view nor the box moved, it stands.
    // The batch's answer is read in place, leaving the mesh's lines clean when the view moves.
    if (sphere.planesSerial == planes.serial) return sphere.inView;
    const bool usable = sphere.batchSlot != ~0u;
    int sure = usable ? Batch().Answer(sphere.batchSlot, planes.serial) : -1;
    if (sure >= 0) return sure == 1;
    if (sure == ViewBatch::kStale) sure = SphereInView(planes, Batch().Sphere(sphere.batchSlot));
    if (sure < 0) {
        sure = BoxInViewExact(planes, owner->GetWorldRotation(), owner->GetWorldPosition(),
                              owner->GetWorldScale(), bounds)
                   ? 1
                   : 0;
    }
    sphere.inView = sure == 1;
    sphere.planesSerial = planes.serial;
    return sphere.inView;
}

void cMesh::GatherLights() {
    // Unchanged counts are not written, so that a static mesh's lines stay clean.
    if (vertexLightCount) vertexLightCount = 0;
    if (pixelLightCount) pixelLightCount = 0;
    const std::vector<PointLight*>& table = gPointLights;
    if (!owner || !(owner->objectFlags & kObjectLit) || table.empty()) return;
    const Vec3 p = owner->GetWorldPosition();
    const Quat inverse = Quat::Conjugate(owner->GetWorldRotation());
    const Vec3 s = owner->GetWorldScale();
    const float m = std::max({s.x, s.y, s.z});
    struct Kept {
        PointLight* light;
        float d2;
    };
    std::vector<Kept> kept;
    std::uint32_t v = 0, q = 0;
    for (PointLight* light : table) {
        const Vec3 d(light->position.x - p.x, light->position.y - p.y, light->position.z - p.z);
        const float d2 = d.Dot(d);
        const float reach = m * radius + light->radius;
        if (d2 > reach * reach) continue;
        // Distance from the box scaled by the object's scale, in object space.
        const Vec3 local = Vec3::RotatedByQuat(inverse, d);
        const float lo[3] = {bounds.minX * s.x, bounds.minY * s.y, bounds.minZ * s.z};
        const float hi[3] = {bounds.maxX * s.x, bounds.maxY * s.y, bounds.maxZ * s.z};
        const float at[3] = {local.x, local.y, local.z};
        float outside = 0.0f;
        for (int axis = 0; axis < 3; ++axis) {
            const float beyond =
                at[axis] > hi[axis] ? at[axis] - hi[axis] : (at[axis] < lo[axis] ? lo[axis] - at[axis] : 0);
            outside += beyond * beyond;
        }
        if (outside > light->radius * light->radius) continue;
        kept.push_back({light, d2});
        (light->mode == 0 ? v : q)++;
    }
    // Up to four pixel lights all go per pixel, in walk order, before any sort for the vertex list.
    if (q <= 4) {
        for (const Kept& k : kept) {
            if (k.light->mode > 0) pixelLights[pixelLightCount++] = k.light;
        }
    }
    bool sorted = false;
    auto sortKept = [&] {
        if (sorted) return;
        std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.d2 < b.d2; });
        sorted = true;
    };
    if (v > 8) sortKept();
    for (const Kept& k : kept) {
        if (k.light->mode == 0 && vertexLightCount < 8) vertexLights[vertexLightCount++] = k.light;
    }
    if (q <= 4) return;
    // More: the four nearest per pixel, the next ones per vertex while the vertex list has room.
    sortKept();
    for (const Kept& k : kept) {
        if (k.light->mode <= 0) continue;
        if (pixelLightCount < 4)
            pixelLights[pixelLightCount++] = k.light;
        else if (vertexLightCount < 8)
            vertexLights[vertexLightCount++] = k.light;
    }
}

void cMesh::UpdateDrawConstants() {
    if (textures[2] && (flags & kMeshNormalMap)) {
        if (!normalScaleConstant) {
            normalScaleConstant = std::make_unique<QELShaderConstantValue>();
            normalScaleConstant->SetSlot(kSlotNormalScale);
        }
        normalScaleConstant->SetVector2(normalMapScaleU, normalMapScaleV);
    } else {
        normalScaleConstant.reset();
    }
    auto fill = [this](int first, std::uint32_t slot, PointLight* const* lights, std::uint32_t count) {
        float positions[8 * 4], colours[8 * 4];
        for (std::uint32_t i = 0; i < count; ++i) {
            const PointLight& light = *lights[i];
            const float p[4] = {light.position.x, light.position.y, light.position.z,
                                light.radius * light.radius};
            const float c[4] = {light.red, light.green, light.blue, 0.0f};
            std::copy(p, p + 4, positions + i * 4);
            std::copy(c, c + 4, colours + i * 4);
        }
        for (int k = 0; k < 2; ++k) {
            auto& array = lightArrays[first + k];
            if (!array) {
                array = std::make_unique<QELShaderConstantArray>();
                array->SetSlot(slot + k);
            }
            array->SetElements(4, count, k == 0 ? positions : colours);
        }
    };
    // A frame without any light leaves the arrays as the last lit frame set them; otherwise a kind
    // of light that is missing drops its arrays (without the fill's frame).
    if (vertexLightCount != 0 || pixelLightCount != 0) {
        if (vertexLightCount == 0) {
            lightArrays[0].reset();
            lightArrays[1].reset();
        } else {
            fill(0, kSlotVSLightPos, vertexLights, vertexLightCount);
        }
        if (pixelLightCount == 0) {
            lightArrays[2].reset();
            lightArrays[3].reset();
        } else {
            fill(2, kSlotPSLightPos, pixelLights, pixelLightCount);
        }
    }
    if (flags & kMeshUVChanged) UpdateUVBoundsConstants();
    QELShaderConstantValue* listed[std::size(listedConstants_)];
    std::uint32_t count = 0;
    if (normalScaleConstant) listed[count++] = normalScaleConstant.get();
    for (auto& array : lightArrays) {
        if (array) listed[count++] = array.get();
    }
    for (auto& constant : uvConstants) {
        if (constant) listed[count++] = constant.get();
    }
    // The table holds only these pointers, under IDs by position: the same list gives the same
    // table, so it is refilled only when the list changed.
    if (meshConstants && count == listedCount_ && std::equal(listed, listed + count, listedConstants_))
        return;
    if (!meshConstants) meshConstants = std::make_unique<ShaderConstantTable>(8);
    meshConstants->Clear();
    for (std::uint32_t i = 0; i < count; ++i) meshConstants->Insert(listed[i], i + 1);
    std::copy(listed, listed + count, listedConstants_);
    listedCount_ = count;
}

void cMesh::UpdateUVBoundsConstants() {
    for (std::uint32_t stage = 0; stage < std::size(uvConstants); ++stage) {
        auto& constant = uvConstants[stage];
        const UVBounds* transform = uvBounds[stage].get();
        if (!transform) {
            constant.reset();
            continue;
        }
        if (!constant) {
            constant = std::make_unique<QELShaderConstantValue>();
            constant->SetSlot(kSlotUVBounds0 + stage);
        }
        constant->SetVector4(transform->scaleU, transform->scaleV, transform->offsetU, transform->offsetV);
    }
    flags &= ~kMeshUVChanged;
}

void cMesh::FillVertexLayout(VertexLayout& target, cShader* shader) {
    if (target.count != shader->attributeCount)
        target.SetCount(static_cast<std::uint8_t>(shader->attributeCount));
    target.primitive = primitive;
    const std::uint32_t ownerId = owner ? owner->objectId : 0;
    for (std::int32_t i = 0; i < shader->attributeCount; ++i) {
        const ShaderAttribute& wanted = shader->attributes[i];
        const cVertexAttrib* attribute = nullptr;
        if (wanted.kind == kAttributeOther && wanted.name) {
            for (const auto& [attributeName, index] : namedAttributes) {
                if (attributeName == wanted.name && std::size_t(index - 1) < attributes.size())
                    attribute = &attributes[index - 1];
            }
        } else if (const int kind = MeshKindOf(wanted.kind); kind >= 0) {
            attribute = GetAttribute(kind);
        }
        if (!attribute) {
            target.offsets[i] = 0;
            ReportWarningF(
                "Shader \"%s\" requires vertex attributes that object %u does not provide, this shader may "
                "fail to display the object",
                ShaderName(shader), ownerId);
            continue;
        }
        target.offsets[i] = static_cast<std::uint16_t>(attribute->offset < 0 ? 0 : attribute->offset);
        if (wanted.components != attribute->components) {
            ReportWarningF(
                "Shader \"%s\" attribute \"%s\" has a different number of components than the vertices in "
                "object %u provide, this shader may fail to display the object",
                ShaderName(shader), attribute->name.c_str(), ownerId);
        }
    }
    target.stride = layout.stride;
}

bool cMesh::PrepareShader() {
    if (!owner) return false;
    if (baseShader && !baseShader->IsValid()) {
        if (baseShader->flags & kShaderFromScript) {
            ReportWarning("Invalid shader was removed and replaced with a system generated one");
            baseShader->Release();
            baseShader = nullptr;
        } else {
            ReportError("Internal shader error");
            return false;
        }
    }
    const MeshObjectFacts facts = owner->GetMeshFacts();
    if (!baseShader || !(baseShader->flags & (kShaderFromScript | kShaderBuiltIn))) {
        const std::uint32_t key = GetShaderKey(facts);
        if (!baseShader || baseShader->key != key) {
            cShader* shader = GetMeshShader(*this, facts);
            if (!shader) {
                ReportError("Internal shader error");
                return false;
            }
            if (shader != baseShader) {
                if (baseShader) baseShader->Release();
                shader->AddRef();
                baseShader = shader;
            }
        }
    }
    if (!baseShader) return false;
    cShader* wanted = baseShader;
    if (baseShader->IsTemplate()) {
        const int shadows =
            (owner->objectFlags & (kObjectLit | kObjectReceiveShadow)) == (kObjectLit | kObjectReceiveShadow)
                ? 1
                : 0;
        const std::uint32_t key =
            GetLightingShaderKey(gSunActive, int(vertexLightCount), int(pixelLightCount), shadows);
        if (activeShader && activeShader->key == key && activeShader->templateShader == baseShader)
            return true;
        const int normalMap = textures[2] && (flags & kMeshNormalMap) ? 1 : 0;
        wanted = baseShader->GetLightingVariant(gSunActive, int(vertexLightCount), int(pixelLightCount),
                                                shadows, normalMap);
        if (!wanted) {
            if (baseShader->flags & kShaderFromScript) {
                ReportWarning("Invalid shader was removed and replaced with a system generated one");
                baseShader->flags &= ~kShaderValid;
                baseShader->Release();
                baseShader = nullptr;
                if (activeShader) activeShader->Release();
                activeShader = nullptr;
            } else {
                ReportError("Internal shader error");
            }
            return false;
        }
    }
    if (wanted == activeShader) return true;
    if (activeShader) activeShader->Release();
    wanted->AddRef();
    activeShader = wanted;
    cMesh& data = instanceSource ? *instanceSource : *this;
    data.FillVertexLayout(layout, activeShader);
    layoutFilledFor = data.layoutSerial;
    return true;
}

void cMesh::Draw() {
    Renderer* renderer = ActiveRenderer();
    if (!renderer || !owner) return;
    if (!(owner->objectFlags & kObjectVisible) || !(flags & kMeshVisible)) return;
    if (!(owner->objectFlags & kObjectNoScreenCulling)) {
        cCamera* camera = GetCurrentCamera();
        if (!camera || !InView(camera->GetViewPlanes())) return;
    }
    GatherLights();
    if (!PrepareShader() || !activeShader) return;
    cMesh& source = instanceSource ? *instanceSource : *this;
    if (layoutFilledFor != source.layoutSerial) {
        source.FillVertexLayout(layout, activeShader);
        layoutFilledFor = source.layoutSerial;
        // A back end may have built the pipeline around the old offsets.
        if (pipeline) renderer->ReleasePipeline(pipeline);
        pipeline = nullptr;
    }
    if (instanceSource) {
        // An instance draws the source's vertices with its own layout, whose stride is the source's.
        layout.stride = source.layout.stride;
    }
    // Only the stages up to the last one used are filled: the renderer reads no further.
    TextureSource* stages[kMeshStageCount];
    std::uint32_t stageCount = kMeshStageCount;
    while (stageCount > 0 && !textures[stageCount - 1]) --stageCount;
    for (std::uint32_t i = 0; i < stageCount; ++i) stages[i] = textures[i];
    // Lit receivers sample the shadow maps on the stages the shaders reserve for them: 7 for the
    // single map or the first cascade, 6 to 4 for the others.
    const int shadowMode = GetShadowSettings().mode;
    if (shadowMode > 0 &&
        (owner->objectFlags & (kObjectLit | kObjectReceiveShadow)) == (kObjectLit | kObjectReceiveShadow)) {
        const int maps = shadowMode == 3 ? 4 : 1;
        for (int i = 0; i < maps; ++i) {
            if (cImage* map = GetShadowImage(i)) {
                for (; stageCount < 8; ++stageCount) stages[stageCount] = nullptr;
                stages[7 - i] = map;
            }
        }
    }
    const TextureStageList stageList{stages, stageCount};
    renderer->BindPipeline(nullptr, activeShader, &owner->renderState, &layout, &pipeline);
    UpdateDrawConstants();
    renderer->BindShaderConstants(nullptr, activeShader, meshConstants.get(), owner->GetShaderConstantTable(),
                                  &stageList, &binding);
    for (VertexHandle handle : source.vertexBuffers) {
        if (handle) renderer->DrawVertices(nullptr, handle, -1);
    }
}

} // namespace QEL
