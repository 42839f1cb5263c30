// Generated meshes: counts, placement, and that every triangle's winding agrees with its normals
// (front faces are counter-clockwise on screen, so the plain cross product opposes the normal).
#include "scene3d/mesh.h"

#include "support/captured_reports.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <vector>

using namespace QEL;

namespace {

// Reads three floats for vertex v from the given attribute. Index 0 is position and index 1 is
// normal.
Vec3 At(const cMesh& mesh, int attribute, std::uint32_t v) {
    const float* f = mesh.attributes[attribute].Floats() + std::size_t(v) * 3;
    return Vec3(f[0], f[1], f[2]);
}

// Triangles as vertex triples, for lists (indexed or not) and strips.
std::vector<std::array<std::uint32_t, 3>> Triangles(const cMesh& mesh) {
    std::vector<std::array<std::uint32_t, 3>> out;
    // Goes through the index list when there is one, and otherwise uses vertex order.
    auto index = [&](std::uint32_t i) { return mesh.indexCount ? mesh.indices[i] : i; };
    const std::uint32_t n = mesh.indexCount ? mesh.indexCount : mesh.vertexCount;
    if (mesh.primitive == kPrimitiveTriangles) {
        // A trailing incomplete triple is dropped by the i + 2 < n test.
        for (std::uint32_t i = 0; i + 2 < n; i += 3) out.push_back({index(i), index(i + 1), index(i + 2)});
    } else {
        // Odd strip positions swap the last two vertices to keep a consistent winding. For 0, 3,
        // 1, 4 this gives (0, 3, 1) and then (3, 4, 1). Repeated indices at row joins make
        // zero-area triangles.
        for (std::uint32_t k = 2; k < n; ++k) {
            if (k % 2 == 0)
                out.push_back({index(k - 2), index(k - 1), index(k)});
            else
                out.push_back({index(k - 2), index(k), index(k - 1)});
        }
    }
    return out;
}

// Count of non-degenerate triangles whose winding disagrees with their vertex normals.
int WrongWindings(const cMesh& mesh) {
    int wrong = 0;
    for (const auto& t : Triangles(mesh)) {
        const Vec3 a = At(mesh, 0, t[0]), b = At(mesh, 0, t[1]), c = At(mesh, 0, t[2]);
        const Vec3 e1(b.x - a.x, b.y - a.y, b.z - a.z), e2(c.x - a.x, c.y - a.y, c.z - a.z);
        const Vec3 cross(e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x);
        // Zero-area triangles, such as strip joins, have no winding to check.
        if (cross.Length() < 1e-6f) continue;
        const Vec3 na = At(mesh, 1, t[0]), nb = At(mesh, 1, t[1]), nc = At(mesh, 1, t[2]);
        // The three normals are summed but not normalised, since only the sign of the dot product
        // matters.
        const Vec3 n(na.x + nb.x + nc.x, na.y + nb.y + nc.y, na.z + nb.z + nc.z);
        // A dot product of exactly zero is also counted as wrong.
        if (n.Dot(cross) >= 0.0f) ++wrong;
    }
    return wrong;
}

} // namespace

TEST(MeshGenerators, CountsAndWindings) {
    struct Case {
        const char* name;
        std::function<void(cMesh&)> make;
        std::uint32_t vertices;
        std::uint32_t indices;
    };
    // A zero index count marks a non-indexed list, which Triangles reads in vertex order.
    const Case cases[] = {
        {"box", [](cMesh& m) { m.CreateBox(2, 4, 6); }, 24, 36},
        {"sphere clamped", [](cMesh& m) { m.CreateSphere(2, 1, 2); }, 12, 18},
        {"sphere", [](cMesh& m) { m.CreateSphere(3, 8, 12); }, 13 * 9, 6 * 12 * 7},
        {"capsule", [](cMesh& m) { m.CreateCapsule(1, 11, 16, 3, 1); }, 17 * 12, 6 * 16 * 10},
        {"cone", [](cMesh& m) { m.CreateCone(2, 1, 2); }, 18, 0},
        {"cone upside down", [](cMesh& m) { m.CreateCone(-2, 1, 5); }, 30, 0},
        {"cylinder", [](cMesh& m) { m.CreateCylinder(2, 1, 3); }, 36, 0},
        {"cylinder upside down", [](cMesh& m) { m.CreateCylinder(-2, 1, 6); }, 72, 0},
        {"plane", [](cMesh& m) { m.CreatePlane(2, 3); }, 12, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cMesh mesh(nullptr);
        c.make(mesh);
        EXPECT_EQ(mesh.vertexCount, c.vertices);
        EXPECT_EQ(mesh.indexCount, c.indices);
        // Both bits of 0x30 must be set on every generated mesh.
        EXPECT_EQ(mesh.flags & 0x30u, 0x30u);
        EXPECT_TRUE(mesh.HasNormals() && mesh.HasUV());
        // A stride of 32 bytes is 3 position, 3 normal and 2 uv floats at 4 bytes each.
        EXPECT_EQ(mesh.layout.stride, 32);
        EXPECT_EQ(WrongWindings(mesh), 0);
    }
}

TEST(MeshGenerators, BoxFacesAndSpherePoles) {
    cMesh box(nullptr);
    box.CreateBox(2, 4, 6);
    // A 2 by 4 by 6 box is centred, with half-extents 1, 2 and 3.
    EXPECT_EQ(box.bounds.maxX, 1.0f);
    EXPECT_EQ(box.bounds.minY, -2.0f);
    EXPECT_EQ(box.bounds.minZ, -3.0f);
    // The first four vertices form the -z face, with a -z normal.
    for (std::uint32_t v = 0; v < 4; ++v) {
        EXPECT_EQ(At(box, 0, v).z, -3.0f);
        EXPECT_EQ(At(box, 1, v).z, -1.0f);
    }

    cMesh sphere(nullptr);
    sphere.CreateSphere(2, 1, 2);
    // Two uv floats per vertex, so u is at index k × 2.
    const float* uv = sphere.attributes[2].Floats();
    const float expectedU[4] = {0.5f / 3, 1.0f / 3 + 0.5f / 3, 2.0f / 3 + 0.5f / 3, 1 + 0.5f / 3};
    // The first four vertices sit at the top pole. Each u is shifted by half a step of 1/3.
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(At(sphere, 0, k).y, 1.0f, 1e-6);
        EXPECT_NEAR(uv[k * 2], expectedU[k], 1e-6);
    }

    cMesh capsule(nullptr);
    capsule.CreateCapsule(1, 11, 16, 4, 0);
    EXPECT_NEAR(capsule.bounds.maxX, 2.0f, 1e-5);
    EXPECT_NEAR(capsule.bounds.maxY, 0.5f, 1e-2); // the rings only approach the radius
}

TEST(MeshGenerators, HeightMapChunkStripAndNormals) {
    QELTest::CapturedReports reports;
    const std::uint16_t flat[9] = {500, 500, 500, 500, 500, 500, 500, 500, 500};
    cMesh chunk(nullptr);
    // A 3 by 3 grid of equal heights must give straight-up normals. The strip repeats 5 and 3 to
    // join the two rows.
    chunk.CreateHeightMapChunk(flat, 2, 2, 0, 2, 0, 2, 10, 5, 10);
    EXPECT_EQ(chunk.primitive, kPrimitiveTriangleStrip);
    EXPECT_EQ(chunk.vertexCount, 9u);
    EXPECT_EQ(chunk.indices, (std::vector<std::uint32_t>{0, 3, 1, 4, 2, 5, 5, 3, 3, 6, 4, 7, 5, 8}));
    for (std::uint32_t v = 0; v < 9; ++v) EXPECT_EQ(At(chunk, 1, v).y, 1.0f);
    // Row 0 is placed at z = 10, and the last vertex at x = 10.
    EXPECT_EQ(At(chunk, 0, 0).z, 10.0f); // row 0 at the far edge
    EXPECT_EQ(At(chunk, 0, 8).x, 10.0f);
    EXPECT_EQ(WrongWindings(chunk), 0);

    // A slope rising along x leans the normal back toward -x.
    const std::uint16_t slope[9] = {0, 32768, 65535, 0, 32768, 65535, 0, 32768, 65535};
    // Heights rise along each row, from 0 through 32768 to 65535.
    chunk.CreateHeightMapChunk(slope, 2, 2, 0, 2, 0, 2, 10, 5, 10);
    EXPECT_LT(At(chunk, 1, 4).x, 0.0f);
    EXPECT_EQ(WrongWindings(chunk), 0);
    // No warnings may be reported by either build.
    EXPECT_TRUE(reports.Warnings().empty());
}
