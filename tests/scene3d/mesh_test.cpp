// Meshes: the GPU vertex and bounds, the buffer choice (16-bit, 32-bit, chunks) checked by
// re-expanding what the renderer received, the refusals, vertex edits, collision faces, clones
// and instances, and the generated-shader record and key.
#include "scene3d/mesh.h"
#include "scene3d/point_light.h"

#include "renderer/shader.h"
#include "support/captured_reports.h"
#include "support/recording_renderer.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

using namespace QEL;

namespace {

// Keeps copies of what each buffer was given, so that chunks can be re-expanded.
class BufferRenderer : public QELTest::RecordingRenderer {
public:
    // What one buffer last received. The indices are kept widened to 32 bits, and wide records
    // whether they came through the 32-bit call.
    struct Copy {
        std::vector<std::uint8_t> vertices;
        std::uint32_t stride = 0;
        std::vector<std::uint32_t> indices;
        bool wide = false;
    };
    std::vector<std::pair<QEL::VertexHandle, Copy>> buffers;

    // Looks the handle up by linear search and adds an empty Copy the first time it is seen, so
    // reading an unknown handle yields no vertices or indices.
    Copy& For(QEL::VertexHandle handle) {
        for (auto& [h, copy] : buffers)
            if (h == handle) return copy;
        return buffers.emplace_back(handle, Copy()).second;
    }
    // Copies count × stride bytes, taking the stride from the handle's Vertices object, and
    // records the call through the base class first.
    QEL::RendererResult SetVertices(QEL::VertexHandle handle, const void* data,
                                    std::uint32_t count) override {
        RecordingRenderer::SetVertices(handle, data, count);
        Copy& copy = For(handle);
        copy.stride = static_cast<Vertices*>(handle)->stride;
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        copy.vertices.assign(bytes, bytes + std::size_t(count) * copy.stride);
        return 0;
    }
    QEL::RendererResult SetIndices(QEL::VertexHandle handle, const std::uint16_t* data,
                                   std::uint32_t count) override {
        RecordingRenderer::SetIndices(handle, data, count);
        // The 16-bit indices are widened into the same 32-bit vector that wide buffers use, so
        // Expand treats both alike.
        For(handle).indices.assign(data, data + count);
        For(handle).wide = false;
        return 0;
    }
    QEL::RendererResult SetIndicesInt(QEL::VertexHandle handle, const std::uint32_t* data,
                                      std::uint32_t count) override {
        // The call count is raised directly instead of being forwarded to the base class.
        ++calls;
        For(handle).indices.assign(data, data + count);
        For(handle).wide = true;
        return 0;
    }
};

// Installs the buffer-copying renderer as the active renderer for the scope and removes it on
// exit. intIndices says whether the renderer takes 32-bit indices.
struct RendererScope {
    explicit RendererScope(bool intIndices = true) {
        renderer.intIndices = intIndices ? 1 : 0;
        SetActiveRenderer(&renderer);
    }
    ~RendererScope() { SetActiveRenderer(nullptr); }
    BufferRenderer renderer;
};

// A mesh of n vertices whose only attribute is a position (x = vertex number).
void FillLine(cMesh& mesh, std::uint32_t n) {
    mesh.vertexCount = n;
    cVertexAttrib& position = mesh.AddAttribute("position", 0, 3);
    // x = v lets each uploaded vertex be traced back to its source vertex number.
    for (std::uint32_t v = 0; v < n; ++v) position.Floats()[v * 3] = float(v);
}

float VertexX(const BufferRenderer::Copy& copy, std::uint32_t index) {
    float x;
    // Reads the first float of vertex index, its position x at offset 0 within the stride.
    std::memcpy(&x, copy.vertices.data() + std::size_t(index) * copy.stride, 4);
    return x;
}

// The mesh's buffers re-expanded into triangles of source vertex numbers (read back from x).
std::vector<std::array<float, 3>> Expand(BufferRenderer& renderer, const cMesh& mesh) {
    std::vector<std::array<float, 3>> triangles;
    for (QEL::VertexHandle handle : mesh.vertexBuffers) {
        const auto& copy = renderer.For(handle);
        const auto& idx = copy.indices;
        if (mesh.primitive == kPrimitiveTriangles) {
            for (std::size_t i = 0; i + 2 < idx.size(); i += 3)
                triangles.push_back(
                    {VertexX(copy, idx[i]), VertexX(copy, idx[i + 1]), VertexX(copy, idx[i + 2])});
        } else {
            for (std::size_t k = 2; k < idx.size(); ++k)
                triangles.push_back(
                    {VertexX(copy, idx[k - 2]), VertexX(copy, idx[k - 1]), VertexX(copy, idx[k])});
        }
    }
    return triangles;
}

} // namespace

TEST(Mesh, GpuVertexInterleavesFloatsAndNormalisedBytesWithExactBounds) {
    RendererScope scope;
    QELTest::CapturedReports reports;
    cMesh mesh(nullptr);
    // Empty bounds start inverted at ±1e9, so the first vertex replaces them.
    EXPECT_EQ(mesh.bounds.minX, 1e9f);
    EXPECT_EQ(mesh.bounds.maxX, -1e9f);
    EXPECT_EQ(mesh.radius, 0.0f);
    EXPECT_EQ(mesh.flags, 0x70u);

    mesh.vertexCount = 3;
    const float positions[] = {-1, 2, 3, 4, -5, 0.5f, 0, 0, -7};
    std::memcpy(mesh.AddAttribute("position", 0, 3).Floats(), positions, sizeof(positions));
    mesh.AddAttribute("normal", 0, 3);
    cVertexAttrib& color = mesh.AddAttribute("color", 1, 4, true);
    color.data[0] = 0;
    color.data[1] = 255;
    mesh.ProcessVertexData();

    // 40 = 12 position + 12 normal + 16 bytes of colour: the four normalised colour bytes are
    // uploaded as four floats starting at 24.
    EXPECT_EQ(mesh.layout.stride, 40);
    EXPECT_EQ(mesh.shadowLayout.stride, 40);
    EXPECT_EQ(mesh.attributes[0].offset, 0);
    EXPECT_EQ(mesh.attributes[1].offset, 12);
    EXPECT_EQ(mesh.attributes[2].offset, 24);
    EXPECT_EQ(mesh.bounds.minX, -1.0f);
    EXPECT_EQ(mesh.bounds.maxX, 4.0f);
    EXPECT_EQ(mesh.bounds.minY, -5.0f);
    EXPECT_EQ(mesh.bounds.maxZ, 3.0f);
    EXPECT_EQ(mesh.bounds.minZ, -7.0f);
    // 7 is the distance of (0,0,-7) from the origin, which exceeds |(4,-5,0.5)| ≈ 6.42 and
    // |(-1,2,3)| ≈ 3.74.
    EXPECT_FLOAT_EQ(mesh.radius, 7.0f);
    ASSERT_EQ(mesh.vertexBuffers.size(), 1u);
    const auto& copy = scope.renderer.For(mesh.vertexBuffers[0]);
    float colour[2];
    std::memcpy(colour, copy.vertices.data() + 24, sizeof(colour));
    EXPECT_EQ(colour[0], 0.0f);
    // The colour bytes 0 and 255 arrive as 0.0 and 1.0.
    EXPECT_EQ(colour[1], 1.0f);
    EXPECT_TRUE(reports.Errors().empty());
}

TEST(Mesh, BytePositionsGiveEmptyBoundsButStillUpload) {
    RendererScope scope;
    cMesh mesh(nullptr);
    mesh.vertexCount = 3;
    mesh.AddAttribute("position", 1, 4);
    mesh.ProcessVertexData();
    // Byte positions feed nothing into the bounds, which stay at their empty start values with a
    // radius of 0.
    EXPECT_EQ(mesh.bounds.minX, 1e9f);
    EXPECT_EQ(mesh.radius, 0.0f);
    EXPECT_EQ(mesh.vertexBuffers.size(), 1u);
}

TEST(Mesh, BufferChoiceByVertexCountAndRenderer) {
    struct Case {
        std::uint32_t vertices;
        bool intIndices;
        std::uint8_t primitive;
        std::size_t buffers;
        bool wide;
    };
    // 65536 vertices still fit 16-bit indices. At 65537 the renderer either takes one wide buffer
    // or the mesh is split into 16-bit chunks; 140000 needs three chunks.
    const Case cases[] = {
        {65536, false, kPrimitiveTriangles, 1, false},  {65537, true, kPrimitiveTriangles, 1, true},
        {65537, false, kPrimitiveTriangles, 2, false},  {65537, false, kPrimitiveTriangleStrip, 2, false},
        {140000, false, kPrimitiveTriangles, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vertices);
        RendererScope scope(c.intIndices);
        cMesh mesh(nullptr);
        mesh.primitive = c.primitive;
        FillLine(mesh, c.vertices);
        // Triangles (or a strip) walking the vertices in order, plus one triangle reaching back
        // to vertex 0 so that a split has to copy a vertex into a later chunk.
        for (std::uint32_t v = 0; v + 2 < c.vertices; v += c.primitive == kPrimitiveTriangles ? 3 : 1) {
            if (c.primitive == kPrimitiveTriangles) {
                mesh.indices.insert(mesh.indices.end(), {v, v + 1, v + 2});
            }
        }
        if (c.primitive == kPrimitiveTriangles) {
            // The closing triangle (n-1, 0, n-2) joins the last vertices to vertex 0, so the chunk
            // holding it must carry a copy of vertex 0.
            mesh.indices.insert(mesh.indices.end(), {c.vertices - 1, 0, c.vertices - 2});
        } else {
            for (std::uint32_t v = 0; v < c.vertices; ++v) mesh.indices.push_back(v);
        }
        mesh.indexCount = std::uint32_t(mesh.indices.size());
        mesh.ProcessVertexData();
        ASSERT_EQ(mesh.vertexBuffers.size(), c.buffers);
        const auto& first = scope.renderer.For(mesh.vertexBuffers[0]);
        EXPECT_EQ(first.wide, c.wide);
        for (QEL::VertexHandle handle : mesh.vertexBuffers) {
            if (!c.wide) {
                // 12 is the stride of a position-only vertex, so this counts the vertices in each
                // chunk.
                EXPECT_LE(scope.renderer.For(handle).vertices.size() / 12, kMeshChunkVertices);
            }
        }

        // The chunks re-expand to the input triangles.
        std::vector<std::array<float, 3>> expected;
        if (c.primitive == kPrimitiveTriangles) {
            for (std::size_t i = 0; i < mesh.indices.size(); i += 3)
                expected.push_back(
                    {float(mesh.indices[i]), float(mesh.indices[i + 1]), float(mesh.indices[i + 2])});
        } else {
            for (std::size_t k = 2; k < mesh.indices.size(); ++k)
                expected.push_back({float(k - 2), float(k - 1), float(k)});
            // The second chunk numbers its own vertices from 0, so its first indices are 0 and 1
            // even though they repeat source vertices from the previous chunk.
            const auto& second = scope.renderer.For(mesh.vertexBuffers[1]);
            EXPECT_EQ(second.indices[0], 0u);
            EXPECT_EQ(second.indices[1], 1u);
        }
        EXPECT_EQ(Expand(scope.renderer, mesh), expected);
    }
}

TEST(Mesh, RefusalsKeepThePreviousBuffers) {
    RendererScope scope(false);
    QELTest::CapturedReports reports;
    cMesh mesh(nullptr);
    FillLine(mesh, 4);
    mesh.ProcessVertexData();
    ASSERT_EQ(mesh.vertexBuffers.size(), 1u);
    const QEL::VertexHandle kept = mesh.vertexBuffers[0];

    const std::vector<float> data(70000 * 3);
    const std::vector<std::uint32_t> four = {0, 1, 2, 3};
    // Stride 6 is not a multiple of 4.
    mesh.CreateVertexBuffers(data.data(), 4, 6, nullptr, 0);
    // Four indices cannot form whole triangles.
    mesh.CreateVertexBuffers(data.data(), 4, 12, four.data(), 4);
    mesh.CreateVertexBuffers(data.data(), 2, 12, nullptr, 0);
    mesh.primitive = kPrimitiveLines;
    // 70000 vertices would need chunks, the renderer takes only 16-bit indices, and lines cannot
    // be split.
    mesh.CreateVertexBuffers(data.data(), 70000, 12, four.data(), 4);
    mesh.primitive = kPrimitiveTriangles;
    const std::vector<std::uint32_t> past = {0, 1, 4};
    // Index 4 equals the vertex count 4, so it is out of range.
    mesh.CreateVertexBuffers(data.data(), 4, 12, past.data(), 3);
    const std::vector<std::string> expected = {
        "vertex stride must be a multiple of 4",
        "number of indices must be a multiple of 3",
        "vertex array must contain at least 3 vertices",
        "QEL needs to split the vertex buffer into chunks of 65536, but the the mesh uses an unsupported "
        "primitive type. The mesh will not draw on this device",
        "vertex index 4 is not below the vertex count 4",
    };
    EXPECT_EQ(reports.Errors(), expected);
    ASSERT_EQ(mesh.vertexBuffers.size(), 1u);
    // After all five refusals the mesh still holds the one buffer made before them.
    EXPECT_EQ(mesh.vertexBuffers[0], kept);

    // A strip of 4 indices is accepted.
    mesh.primitive = kPrimitiveTriangleStrip;
    // Strips need no multiple of three, so this adds no error.
    mesh.CreateVertexBuffers(data.data(), 4, 12, four.data(), 4);
    EXPECT_EQ(reports.Errors().size(), expected.size());
}

TEST(Mesh, NothingIsUploadedWithoutARenderer) {
    cMesh mesh(nullptr);
    FillLine(mesh, 3);
    mesh.ProcessVertexData();
    EXPECT_TRUE(mesh.vertexBuffers.empty());
    // Bounds are computed even though nothing is uploaded: x runs from 0 to 2.
    EXPECT_EQ(mesh.bounds.maxX, 2.0f);
}

TEST(Mesh, ScaleVerticesRederivesVectorsOnlyForNonUniformScales) {
    struct Case {
        float sx, sy, sz;
        float nx, ny;
    };
    const float length = std::sqrt(0.6f * 0.6f + 0.4f * 0.4f); // (0.6, 0.8 / 2) normalised
    // The expected normals are the normal divided by the scale on each axis and then renormalised.
    // Under (1,2,1), (0.6, 0.8) becomes (0.6, 0.4) / 0.721; under (1,0,1) only the y part
    // survives, giving (0,1).
    const Case cases[] = {
        {2, 2, 2, 0.6f, 0.8f}, // uniform: unchanged
        {1, 0, 1, 0, 1},
        {1, 2, 1, 0.6f / length, 0.4f / length},
    };
    for (const Case& c : cases) {
        cMesh mesh(nullptr);
        mesh.vertexCount = 3;
        mesh.AddAttribute("position", 0, 3).Floats()[0] = 1.0f;
        float* n = mesh.AddAttribute("normal", 0, 3).Floats();
        n[0] = 0.6f;
        n[1] = 0.8f;
        mesh.ScaleVertices(c.sx, c.sy, c.sz, 1);
        EXPECT_FLOAT_EQ(mesh.attributes[0].Floats()[0], c.sx);
        EXPECT_FLOAT_EQ(n[0], c.nx);
        EXPECT_FLOAT_EQ(n[1], c.ny);
        // Vertex 0's x was 1, so after scaling the recomputed maxX equals sx.
        EXPECT_EQ(mesh.bounds.maxX, c.sx);
    }
}

TEST(Mesh, VectorEditsIgnoreAttributesOfFewerThanThreeFloats) {
    cMesh mesh(nullptr);
    mesh.vertexCount = 3;
    float* p = mesh.AddAttribute("position", 0, 2).Floats();
    p[0] = 1.0f;
    mesh.TranslateVertices(5, 5, 5, 1);
    mesh.ScaleVertices(2, 3, 4, 1);
    mesh.RotateVertices(0, 0, 0, 1, 1);
    // A two-float position is left untouched by translate, scale and rotate alike.
    EXPECT_EQ(p[0], 1.0f);
    EXPECT_EQ(p[1], 0.0f);
}

TEST(Mesh, CollisionFacesOfAStripComeNewestFirstWithOddOnesSwapped) {
    QELTest::CapturedReports reports;
    cMesh mesh(nullptr);
    mesh.primitive = kPrimitiveTriangleStrip;
    mesh.vertexCount = 5;
    float* p = mesh.AddAttribute("position", 0, 3).Floats();
    const float points[] = {0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0, 2, 0, 0};
    std::memcpy(p, points, sizeof(points));
    mesh.indices = {0, 1, 2, 3, 4};
    mesh.indexCount = 5;
    Face* last = nullptr;
    Face* head = mesh.BuildCollisionFaces(&last);
    std::vector<int> ids;
    Face* middle = nullptr;
    for (Face* f = head; f; f = f->GetNext()) {
        ids.push_back(f->id);
        if (f->id == 3) middle = f;
    }
    // The ids are 2, 3 and 4, the strip positions of each triangle's last index. last points to
    // the tail of the list, face 2.
    EXPECT_EQ(ids, (std::vector<int>{4, 3, 2}));
    EXPECT_EQ(last->id, 2);
    ASSERT_NE(middle, nullptr);
    EXPECT_EQ(middle->p2.x, 1.0f); // vertex 3 before vertex 2
    EXPECT_EQ(middle->p2.y, 1.0f);
    EXPECT_EQ(middle->p3.y, 0.0f);
    // The faces form a singly linked list that the caller frees by following next.
    while (head) {
        Face* next = head->next;
        delete head;
        head = next;
    }

    // An index past the vertices is skipped; missing or short positions warn.
    mesh.indices = {0, 1, 9, 2, 3, 4};
    mesh.indexCount = 6;
    mesh.primitive = kPrimitiveTriangles;
    head = mesh.BuildCollisionFaces();
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->id, 1);
    EXPECT_EQ(head->next, nullptr);
    delete head;
    cMesh empty(nullptr);
    EXPECT_EQ(empty.BuildCollisionFaces(), nullptr);
    cMesh flat(nullptr);
    flat.vertexCount = 3;
    flat.AddAttribute("position", 0, 2);
    EXPECT_EQ(flat.BuildCollisionFaces(), nullptr);
    // The mesh with no position attribute gives the first warning; the two-float position gives
    // the second.
    EXPECT_EQ(reports.Warnings(),
              (std::vector<std::string>{"No vertex position attribute found to build collision data",
                                        "Not enough vertex position components to build collision data"}));
}

TEST(Mesh, ClonesOwnTheirBuffersAndInstancesAnswerForTheirSource) {
    RendererScope scope;
    cMesh source(nullptr);
    FillLine(source, 3);
    source.AddAttribute("normal", 0, 3);
    source.flags |= kMeshSkinned;
    source.ProcessVertexData();

    cMesh clone(nullptr, source, 0);
    EXPECT_EQ(clone.instanceSource, nullptr);
    ASSERT_EQ(clone.vertexBuffers.size(), 1u);
    EXPECT_NE(clone.vertexBuffers[0], source.vertexBuffers[0]);

    cMesh instance(nullptr, source, 1);
    // A clone of an instance points at the original source, not at the instance it was made from.
    cMesh cloneOfInstance(nullptr, instance, 0);
    EXPECT_EQ(instance.instanceSource, &source);
    EXPECT_EQ(cloneOfInstance.instanceSource, &source);
    EXPECT_TRUE(instance.vertexBuffers.empty());
    EXPECT_EQ(instance.vertexCount, 0u);
    // The instance has no vertices or buffers of its own, yet it reports normals, answering from
    // its source.
    EXPECT_TRUE(instance.HasNormals());
    instance.flags &= ~kMeshSkinned;
    EXPECT_FALSE(instance.IsSkinned(true));
    EXPECT_TRUE(source.IsSkinned(true));
    // The answer depends on the argument as well as the flag: the flagged source answers false
    // when passed false.
    EXPECT_FALSE(source.IsSkinned(false));
}

TEST(Mesh, ClonesCopyTheDrawConstantsAndUVTransformsBindStagesZeroToSeven) {
    cMesh source(nullptr);
    FillLine(source, 3);
    source.SetUVScale(0, 2, 3);
    source.SetUVOffset(7, 0.5f, 0.25f);
    source.SetUVOffset(8, 1, 1);
    source.UpdateDrawConstants();
    ASSERT_NE(source.uvConstants[0], nullptr);
    ASSERT_NE(source.uvConstants[7], nullptr);
    EXPECT_EQ(source.uvConstants[0]->GetSlot(), std::uint32_t(kSlotUVBounds0));
    EXPECT_EQ(source.uvConstants[7]->GetSlot(), std::uint32_t(kSlotUVBounds0 + 7));
    const float* v = source.uvConstants[7]->GetValues();
    // Stage 7 holds the default scale 1,1 followed by the offset 0.5, 0.25.
    EXPECT_EQ(std::vector<float>(v, v + 4), (std::vector<float>{1, 1, 0.5f, 0.25f}));
    EXPECT_FALSE(source.flags & kMeshUVChanged);
    // Only stages 0 and 7 make constants, and UpdateDrawConstants has also cleared the UV-changed
    // flag.
    EXPECT_EQ(source.meshConstants->GetCount(), 2u); // stage 8 binds nothing

    PointLight light;
    light.position = Vec3(1, 2, 3);
    light.radius = 2;
    source.vertexLights[0] = &light;
    source.vertexLightCount = 1;
    source.UpdateDrawConstants();
    // Mode 0 makes a clone and mode 1 an instance. Both get their own copy of the light array with
    // the same values, and both keep the UV scale of stage 0, whose second value is 3.
    for (int mode : {0, 1}) {
        cMesh copy(nullptr, source, mode);
        ASSERT_NE(copy.lightArrays[0], nullptr);
        EXPECT_NE(copy.lightArrays[0].get(), source.lightArrays[0].get());
        EXPECT_EQ(copy.lightArrays[0]->GetValues()[3], 4.0f);
        EXPECT_EQ(copy.vertexLightCount, 1u);
        ASSERT_NE(copy.uvConstants[0], nullptr);
        EXPECT_EQ(copy.uvConstants[0]->GetValues()[1], 3.0f);
        EXPECT_EQ(copy.lightArrays[2], nullptr);
    }
}

TEST(Mesh, SettingsIgnoreStagesPastFifteenAndStageTwoDropsTheNormalMap) {
    cMesh mesh(nullptr);
    cImage* fake = reinterpret_cast<cImage*>(&mesh);
    // Stage 16 is past the last stage, so neither the image nor the offset changes the default
    // flags.
    mesh.SetImage(fake, 16);
    mesh.SetUVOffset(16, 1, 1);
    EXPECT_EQ(mesh.flags, 0x70u);
    mesh.SetNormalMap(fake);
    EXPECT_TRUE(mesh.flags & kMeshNormalMap);
    // Setting an image on stage 2 replaces the normal map and clears its flag.
    mesh.SetImage(fake, 2);
    EXPECT_FALSE(mesh.flags & kMeshNormalMap);
    EXPECT_EQ(mesh.textures[2], fake);
    mesh.SetUVScale(3, 2, 4);
    ASSERT_TRUE(mesh.uvBounds[3]);
    EXPECT_EQ(mesh.uvBounds[3]->scaleV, 4.0f);
    // Setting only the scale leaves the stage's offset at 0.
    EXPECT_EQ(mesh.uvBounds[3]->offsetU, 0.0f);
    EXPECT_TRUE(mesh.flags & kMeshUVChanged);
}

TEST(Mesh, ShaderKeyFollowsTheMeshFeatures) {
    const int fog = GetShaderLightingSettings().fogMode;
    // The global fog mode is saved here and restored at the end, so other tests see the value they
    // expect.
    GetShaderLightingSettings().fogMode = 1;
    cMesh mesh(nullptr);
    MeshObjectFacts object;
    object.fogMode = false;
    object.lightMode = true;
    EXPECT_EQ(mesh.GetShaderKey(object), 0x1u);
    mesh.vertexCount = 3;
    mesh.AddAttribute("position", 0, 3);
    mesh.AddAttribute("normal", 0, 3);
    mesh.AddAttribute("uv", 0, 2);
    mesh.AddAttribute("color", 1, 4, true);
    mesh.AddAttribute("boneindices", 1, 4);
    mesh.flags |= kMeshSkinned;
    object.hasSkeleton = true;
    object.boneCount = 30;
    object.alphaMask = true;
    object.fogMode = true;
    // The bone count of 30 is shifted into the key starting at bit 8.
    EXPECT_EQ(mesh.GetShaderKey(object), 0x1u | 0x2 | 0x4 | 0x10 | (30u << 8) | 0x40 | 0x80 | 0x20000);
    MeshShaderFeatures features;
    mesh.FillShaderFeatures(object, features);
    EXPECT_TRUE(features.lit && features.uv && features.colors && features.skinned && features.alphaMask);
    EXPECT_EQ(features.boneCount, 30u);
    EXPECT_FALSE(features.uv1 || features.tangents || features.stage[0]);
    // features.lit follows the object's lightMode, and refilling the same features struct updates
    // that field.
    object.lightMode = false;
    mesh.FillShaderFeatures(object, features);
    EXPECT_FALSE(features.lit);
    GetShaderLightingSettings().fogMode = fog;
}
