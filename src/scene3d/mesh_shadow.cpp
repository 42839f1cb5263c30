// The mesh's side of the shadow pass: the view test against the sun's projection and the draw
// with the shared shadow shader for its bone count.
#include "renderer/shader.h"
#include "renderer/shader_constant.h"
#include "scene2d/image.h"
#include "scene3d/mesh.h"
#include "scene3d/object3d.h"
#include "scene3d/shadows.h"
#include "scene3d/skeleton3d.h"

namespace QEL {
namespace {

// Meshes this small cost less to draw than to test.
constexpr std::uint32_t kAlwaysDrawnVertices = 20;

// Builds the world matrix and, when the shared shadow projection holds at least 16 floats, puts
// the projection in front of it. Otherwise the box is tested against the world matrix alone.
bool BoxInShadowView(const AABox& box, const Quat& rotation, const Vec3& position, const Vec3& scale,
                     float nearLimit, float farLimit) {
    Mat4 m;
    m.MakeWorld(rotation, position, scale);
    const float* proj = ShaderGlobals().shadowProj.GetValues();
    if (proj && ShaderGlobals().shadowProj.GetFloatCount() >= 16) {
        Mat4 p;
        std::copy(proj, proj + 16, p.m);
        m.PreMultiply(p);
    }
    return box.InClipSpace(m, nearLimit, farLimit);
}

} // namespace

// False without an owner. An instance reads the vertex count of its source, and meshes under 20
// vertices count as seen without a test.
bool cMesh::IsInShadowView() {
    if (!owner) return false;
    const cMesh& source = instanceSource ? *instanceSource : *this;
    if (source.vertexCount < kAlwaysDrawnVertices) return true;
    Renderer* renderer = ActiveRenderer();
    // The near clip edge is 0 for zero-to-one clip space and −1 otherwise.
    float nearLimit = (renderer && renderer->clipSpaceZeroToOne) ? 0.0f : -1.0f;
    float farLimit = 1.0f;
    // With depth clamping, geometry beyond the clamped plane is still drawn, so that side of the
    // test is opened to 1e30.
    if (renderer && renderer->depthClamp) {
        if (renderer->invertedDepth)
            farLimit = 1e30f;
        else
            nearLimit = -1e30f;
    }
    // Skinned meshes are tested box by box against each bone's world transform. The first bone in
    // view returns true, and if no bone is in view the result is false.
    if (owner->skeleton && (flags & kMeshSkinned)) {
        for (std::uint32_t i = 0; i < owner->skeleton->GetBoneCount(); ++i) {
            Bone3D* bone = owner->skeleton->GetBone(i);
            if (BoxInShadowView(bone->bounds, bone->GetWorldRotation(), bone->GetWorldPosition(),
                                bone->GetWorldScale(), nearLimit, farLimit))
                return true;
        }
        return false;
    }
    return BoxInShadowView(bounds, owner->GetWorldRotation(), owner->GetWorldPosition(),
                           owner->GetWorldScale(), nearLimit, farLimit);
}

void cMesh::DrawShadow() {
    Renderer* renderer = ActiveRenderer();
    if (!renderer || !owner) return;
    if (!(owner->objectFlags & kObjectCastShadow) || !(flags & kMeshCastShadow)) return;
    // Objects flagged to skip screen culling skip this test too.
    if (!(owner->objectFlags & kObjectNoScreenCulling) && !IsInShadowView()) return;
    const int bones =
        (owner->skeleton && (flags & kMeshSkinned)) ? static_cast<int>(owner->skeleton->GetBoneCount()) : 0;
    const bool alphaMask = (owner->objectFlags & kObjectAlphaMask) != 0;
    cShader* shader = GetShadowShader(bones, alphaMask);
    if (!shader) return;
    // An instance draws its source's vertex buffers and takes its source's layout stride.
    cMesh& source = instanceSource ? *instanceSource : *this;
    // The pipeline is cached per mesh against the shader it was built for. A change of shader,
    // such as a new bone count, rebuilds the layout and releases the old pipeline.
    if (shader != shadowShader) {
        source.FillVertexLayout(shadowLayout, shader);
        shadowShader = shader;
        if (shadowPipeline) renderer->ReleasePipeline(shadowPipeline);
        shadowPipeline = nullptr;
    }
    // A zero source stride keeps the stride that FillVertexLayout produced.
    shadowLayout.stride = source.layout.stride ? source.layout.stride : shadowLayout.stride;
    // A refused pipeline or texture leaves nothing fit to draw with.
    if (renderer->BindPipeline(nullptr, shader, &ShadowRenderState(), &shadowLayout, &shadowPipeline) != 0)
        return;
    RendererResult bound = 0;
    // The alpha mask needs the texture in stage 0 and its UV bounds so that the shader can discard
    // pixels. Without a texture the plain binding is used.
    if (alphaMask && textures[0]) {
        if (flags & kMeshUVChanged) UpdateUVBoundsConstants();
        ShaderConstantTable stageZero(1);
        if (uvConstants[0]) stageZero.Insert(uvConstants[0].get(), 1);
        TextureSource* stages[1] = {textures[0]};
        const TextureStageList stageList{stages, 1};
        bound = renderer->BindShaderConstants(
            nullptr, shader, &stageZero, owner->GetShadowShaderConstantTable(), &stageList, &shadowBinding);
    } else {
        bound = renderer->BindShaderConstants(nullptr, shader, owner->GetShadowShaderConstantTable(), nullptr,
                                              nullptr, &shadowBinding);
    }
    // A non-zero result means the binding failed, so nothing is drawn.
    if (bound != 0) return;
    for (VertexHandle handle : source.vertexBuffers) {
        if (handle) renderer->DrawVertices(nullptr, handle, -1);
    }
}

// Returns early when the object casts no shadow. Each mesh then checks its own flag as well.
void cObject3D::DrawShadow() {
    if (!(objectFlags & kObjectCastShadow)) return;
    for (cMesh* mesh : meshes) mesh->DrawShadow();
}

} // namespace QEL
