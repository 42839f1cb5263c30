/*
 * Builds a table of mesh feature records, generates a 3D shader for each on the given renderer
 * and, for template shaders, nine lighting variants, checking that each is valid. It then draws
 * one lit full-window quad with the light, camera and mesh constants set by hand and reads a pixel
 * back. Both helpers change global state. ExpectGeneratedShadersBuild puts the lighting settings
 * back at its end, and DrawLitQuad resets the active camera constants at its end. The caller
 * supplies a started renderer whose screen can be drawn to and read.
 */
#pragma once
// Checks of the generated 3D shaders that run on either back end: a table of mesh feature
// records whose shaders and lighting variants must build, and a lit quad whose colour is worked
// out by hand.

#include "renderer/renderer.h"
#include "renderer/shader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace QELTest {

// The name only labels failure messages; the features record is what Generate3DShader receives.
struct MeshCase {
    const char* name;
    QEL::MeshShaderFeatures features;
};

inline std::vector<MeshCase> MeshCases() {
    std::vector<MeshCase> cases;
    // Each record starts from a value-initialised MeshShaderFeatures, so only the flags a case's
    // setup lambda names are set; `auto` lets every case pass its own lambda type.
    auto add = [&](const char* name, auto setup) {
        MeshCase c{name, {}};
        setup(c.features);
        cases.push_back(c);
    };
    // A chained assignment runs right to left and sets every named flag to true.
    add("textured", [](QEL::MeshShaderFeatures& f) { f.uv = f.stage[0] = f.padded[0] = true; });
    add("coloured fogged", [](QEL::MeshShaderFeatures& f) { f.colors = f.objectFog = true; });
    add("lit", [](QEL::MeshShaderFeatures& f) { f.lit = f.uv = f.stage[0] = true; });
    add("lit light map", [](QEL::MeshShaderFeatures& f) {
        f.lit = f.uv = f.uv1 = f.stage[0] = f.stage[1] = f.lightMap = f.padded[1] = true;
    });
    add("detail texture", [](QEL::MeshShaderFeatures& f) { f.uv = f.stage[0] = f.stage[1] = true; });
    add("normal map", [](QEL::MeshShaderFeatures& f) {
        f.lit = f.uv = f.stage[0] = f.stage[2] = f.normalMapStage = f.padded[2] = true;
    });
    add("normal map with tangents and uv1", [](QEL::MeshShaderFeatures& f) {
        f.lit = f.uv = f.uv1 = f.stage[2] = f.normalMapStage = f.tangents = true;
    });
    add("skinned lit fogged masked", [](QEL::MeshShaderFeatures& f) {
        f.lit = f.uv = f.stage[0] = f.skinned = f.alphaMask = f.objectFog = true;
        f.boneCount = 30;
    });
    add("skinned unlit", [](QEL::MeshShaderFeatures& f) {
        f.uv = f.stage[0] = f.skinned = true;
        f.boneCount = 4;
    });
    return cases;
}

// Every case builds; every template's variants build across v 0-8, p 0-4, shadow modes 1-3 and
// smoothing 0-4 (with fog on and a fog sun colour of its own).
inline void ExpectGeneratedShadersBuild(QEL::Renderer* renderer) {
    // The reference writes the global settings directly; the copy in saved is what is assigned
    // back once every case has run.
    QEL::ShaderLightingSettings& settings = QEL::GetShaderLightingSettings();
    const QEL::ShaderLightingSettings saved = settings;
    settings.fogMode = 1;
    settings.fogSunSameAsFogColor = 0;
    for (const MeshCase& c : MeshCases()) {
        QEL::cShader* shader = renderer->Generate3DShader(&c.features);
        ASSERT_NE(shader, nullptr) << c.name;
        EXPECT_TRUE(shader->IsValid()) << c.name;
        // A shader that is not a template has no variants to ask for. It must already carry
        // back-end data, and it is deleted here.
        if (!shader->IsTemplate()) {
            EXPECT_NE(shader->backEndData, nullptr) << c.name;
            delete shader;
            continue;
        }
        bool normalMap = c.features.normalMapStage;
        // Each settings change comes before its variant request. For example, i = 7 gives shadow
        // mode 1 + 7 % 3 = 2, smoothing 7 % 5 = 2, and then asks for the variant (1, 7, 2, 1,
        // normalMap).
        for (int i = 0; i <= 8; ++i) {
            settings.shadowMappingMode = 1 + i % 3;
            settings.shadowSmoothing = i % 5;
            QEL::cShader* variant = shader->GetLightingVariant(1, i, i % 5, 1, normalMap ? 1 : 0);
            EXPECT_NE(variant, nullptr) << c.name << " v " << i;
            if (variant) {
                EXPECT_TRUE(variant->IsValid());
            }
        }
        delete shader; // and its variants
    }
    settings = saved;
}

// A quad facing the viewer with normal (0, 0, 1), drawn with the variant v = p = 0 of a lit
// mesh's template: ambient + max(dot(-dir, n), 0) x sun colour, worked out by hand as
// (0.1, 0.2, 0.3) + 0.8 x (0.5, 0.25, 0.5) = (0.5, 0.4, 0.7).
inline void DrawLitQuad(QEL::Renderer* renderer, bool flipY) {
    QEL::MeshShaderFeatures features;
    features.lit = true;
    QEL::cShader* shader = renderer->Generate3DShader(&features);
    ASSERT_NE(shader, nullptr);
    ASSERT_TRUE(shader->IsTemplate());
    QEL::cShader* variant = shader->GetLightingVariant(1, 0, 0, 0, 0);
    ASSERT_NE(variant, nullptr);

    QEL::GlobalShaderConstants& globals = QEL::ShaderGlobals();
    globals.lightAmbient.SetVector3(0.1f, 0.2f, 0.3f);
    globals.lightDir.SetVector3(0.0f, -0.6f, -0.8f);
    globals.lightColor.SetVector3(0.5f, 0.25f, 0.5f);

    // Six floats make a 24-byte vertex: position at byte 0 and normal at byte 12. Every attribute
    // that is not the normal reads from offset 0.
    QEL::VertexLayout layout;
    layout.SetCount(static_cast<std::uint8_t>(variant->attributeCount));
    for (int i = 0; i < variant->attributeCount; ++i) {
        layout.offsets[i] = variant->attributes[i].kind == QEL::kAttributeNormal ? 12 : 0;
    }
    layout.stride = 24;
    layout.primitive = QEL::kPrimitiveTriangleStrip;
    // Strip order is top left, bottom left, top right, bottom right, which covers the whole clip
    // space. Every normal is (0, 0, 1).
    const float vertices[4][6] = {
        {-1, 1, 0, 0, 0, 1}, {-1, -1, 0, 0, 0, 1}, {1, 1, 0, 0, 0, 1}, {1, -1, 0, 0, 0, 1}};
    QEL::VertexHandle quad = nullptr;
    ASSERT_EQ(renderer->CreateVertices(24, &quad), 0);
    ASSERT_EQ(renderer->SetVertices(quad, vertices, 4), 0);

    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float identity3[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // Depth 0.5 in front of either back end's cleared depth; y up on the screen.
    const float viewProj[16] = {1, 0, 0, 0, 0, flipY ? -1.0f : 1.0f, 0, 0, 0, 0, 1, 0, 0, 0, 0.5f, 1};
    QEL::QELShaderConstantValue world, worldNormal, diffuse, emissive, camera;
    world.SetSlot(QEL::kSlotWorld);
    world.SetMatrix4(identity);
    worldNormal.SetSlot(QEL::kSlotWorldNormal);
    worldNormal.SetMatrix3(identity3);
    // A white diffuse and a zero emissive leave only the lighting in the colour.
    diffuse.SetSlot(QEL::kSlotMeshDiffuse);
    diffuse.SetVector4(1, 1, 1, 1);
    emissive.SetSlot(QEL::kSlotMeshEmissive);
    emissive.SetVector4(0, 0, 0, 0);
    camera.SetMatrix4(viewProj);
    QEL::CameraShaderConstants cameraConstants;
    cameraConstants.viewProj = &camera;
    QEL::SetActiveCameraShaderConstants(cameraConstants);
    QEL::ShaderConstantTable constants{8};
    constants.InsertByName(&world, "w");
    constants.InsertByName(&worldNormal, "n");
    constants.InsertByName(&diffuse, "d");
    constants.InsertByName(&emissive, "e");

    QEL::RenderState state;
    // With the cull bits cleared the quad draws whichever way it winds, and flipY mirrors y, which
    // reverses the winding.
    state.flags &= ~QEL::kRenderCullMask;
    // Black, so a pixel the quad missed would fail the colour check.
    renderer->ClearRenderTarget(0, 0, 0, 1);
    ASSERT_EQ(renderer->BindPipeline(nullptr, variant, &state, &layout, nullptr), 0);
    ASSERT_EQ(renderer->BindShaderConstants(nullptr, variant, &constants, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(renderer->DrawVertices(nullptr, quad, -1), 0);
    std::uint8_t* pixels = nullptr;
    renderer->GetScreenPixels(&pixels, 10, 10, 1, 1);
    ASSERT_NE(pixels, nullptr);
    // The expected bytes are the hand-worked colour times 255: 0.5 → 127.5, 0.4 → 102, 0.7 →
    // 178.5, with 1.5 allowed for rounding.
    EXPECT_NEAR(pixels[0], 127.5, 1.5);
    EXPECT_NEAR(pixels[1], 102, 1.5);
    EXPECT_NEAR(pixels[2], 178.5, 1.5);
    delete[] pixels;
    // The active camera constants point at the local camera value, so they are reset before that
    // value goes out of scope.
    QEL::SetActiveCameraShaderConstants(QEL::CameraShaderConstants());
    constants.Clear();
    renderer->DeleteVertices(quad);
    delete shader;
}

} // namespace QELTest
