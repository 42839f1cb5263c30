// The primitive meshes: box, sphere, capsule, cone, cylinder, plane, quad and height-map chunks.
// Vertex order, winding, normals and uvs are part of the behaviour (textures, collision and mesh
// memory blocks depend on them).
#include "foundation/app_errors.h"
#include "scene3d/mesh.h"

#include <algorithm>
#include <cmath>

namespace QEL {

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
// Keeps 6C(R-1) and (C+1)(R+1) below 2^31.
constexpr int kMaxGridCount = 16384;
// Keeps 12n below 2^31.
constexpr int kMaxSegments = 1 << 26;

// Writes one vertex per Put into three separate arrays, advancing the position and normal pointers
// by three floats and the uv pointer by two, so the attribute buffers must hold as many vertices
// as are put.
struct Writer {
    float* p;
    float* n;
    float* uv;
    void Put(float x, float y, float z, float nx, float ny, float nz, float u, float v) {
        *p++ = x;
        *p++ = y;
        *p++ = z;
        *n++ = nx;
        *n++ = ny;
        *n++ = nz;
        *uv++ = u;
        *uv++ = v;
    }
};

} // namespace

// Shared setup for the generated shapes: it leaves other flag bits as they are, and adds position,
// normal and uv in that order, which the generators rely on when they read attributes[0], [1] and
// [2].
void cMesh::BeginGenerated(std::uint32_t n) {
    ClearAttributes();
    indexCount = 0;
    importScale = 1.0f;
    flags |= kMeshVisible | kMeshCollision;
    primitive = kPrimitiveTriangles;
    vertexCount = n;
    AddAttribute("position", 0, 3);
    AddAttribute("normal", 0, 3);
    AddAttribute("uv", 0, 2);
}

// Gives each face its own four vertices (24 in all) so every face keeps a flat normal and a full
// 0..1 uv square.
void cMesh::CreateBox(float width, float height, float depth) {
    const float a = width / 2, b = height / 2, c = depth / 2;
    BeginGenerated(24);
    struct FaceCorners {
        float v[4][3];
        float n[3];
    };
    const FaceCorners faces[6] = {
        {{{-a, b, -c}, {-a, -b, -c}, {a, b, -c}, {a, -b, -c}}, {0, 0, -1}},
        {{{a, b, -c}, {a, -b, -c}, {a, b, c}, {a, -b, c}}, {1, 0, 0}},
        {{{-a, b, c}, {-a, b, -c}, {a, b, c}, {a, b, -c}}, {0, 1, 0}},
        {{{a, b, c}, {a, -b, c}, {-a, b, c}, {-a, -b, c}}, {0, 0, 1}},
        {{{-a, b, c}, {-a, -b, c}, {-a, b, -c}, {-a, -b, -c}}, {-1, 0, 0}},
        {{{-a, -b, -c}, {-a, -b, c}, {a, -b, -c}, {a, -b, c}}, {0, -1, 0}},
    };
    const float uvs[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
    Writer w{attributes[0].Floats(), attributes[1].Floats(), attributes[2].Floats()};
    // Corners go top-left, bottom-left, top-right, bottom-right to match uvs; face 2, for example,
    // has base 8 and emits 8,9,10 and 10,9,11.
    for (int f = 0; f < 6; ++f) {
        for (int v = 0; v < 4; ++v) {
            const float* p = faces[f].v[v];
            w.Put(p[0], p[1], p[2], faces[f].n[0], faces[f].n[1], faces[f].n[2], uvs[v][0], uvs[v][1]);
        }
        const std::uint32_t base = 4 * f;
        indices.insert(indices.end(), {base, base + 1, base + 2, base + 2, base + 1, base + 3});
    }
    indexCount = 36;
    ProcessVertexData();
}

// Builds a latitude-longitude grid from the top pole (theta 0) to the bottom pole (theta pi), with
// column C repeating column 0 so u reaches 1 at the seam. The callers run ProcessVertexData
// afterwards.
void cMesh::GenerateGrid(float r, int rows, int columns, float s, bool capsule) {
    const int R = std::clamp(rows, 2, kMaxGridCount);
    const int C = std::clamp(columns, 3, kMaxGridCount);
    BeginGenerated(std::uint32_t(C + 1) * std::uint32_t(R + 1));
    Writer w{attributes[0].Floats(), attributes[1].Floats(), attributes[2].Floats()};
    for (int j = 0; j <= R; ++j) {
        const float theta = float(j) * kPi / float(R);
        for (int k = 0; k <= C; ++k) {
            const float phi = -(float(k) * kTwoPi / float(C));
            const float nx = std::sin(phi) * std::sin(theta), ny = std::cos(theta),
                        nz = std::cos(phi) * std::sin(theta);
            float y = r * ny;
            // For a capsule, vertices with ny above zero move up by s and the rest move down by s,
            // so the two halves become caps joined by a straight side.
            if (capsule) y += (r * ny > 0.0f) ? s : -s;
            float u = float(k) / float(C);
            // Each pole vertex is shifted half a column so its uv sits over the middle of the
            // single triangle it serves.
            if (j == 0 || j == R) u += 0.5f / float(C);
            w.Put(r * nx, y, r * nz, nx, ny, nz, u, float(j) / float(R));
        }
    }
    const std::uint32_t c = std::uint32_t(C);
    // Top and bottom rows give C triangles each and the R-2 middle bands give 2C each, so 6C(R-1)
    // indices; for R=2 and C=3 that is 18 indices over 12 vertices, with no middle band.
    indices.reserve(std::size_t(6) * C * (R - 1));
    for (std::uint32_t k = 0; k < c; ++k) indices.insert(indices.end(), {k, c + 1 + k, c + 2 + k});
    for (std::uint32_t j = 1; j + 2 <= std::uint32_t(R); ++j) {
        for (std::uint32_t k = 0; k < c; ++k) {
            const std::uint32_t p = j * (c + 1) + k, q = (j + 1) * (c + 1) + k;
            indices.insert(indices.end(), {p, q, p + 1, p + 1, q, q + 1});
        }
    }
    // First vertex of the last ring before the bottom pole; each bottom triangle joins it to the
    // pole row, which starts c+1 vertices later.
    const std::uint32_t bottom = std::uint32_t(R - 1) * (c + 1);
    for (std::uint32_t k = 0; k < c; ++k)
        indices.insert(indices.end(), {bottom + k, bottom + k + c + 1, bottom + k + 1});
    indexCount = std::uint32_t(indices.size());
}

void cMesh::CreateSphere(float diameter, int rows, int columns) {
    const float r = diameter / 2;
    GenerateGrid(r, rows, columns, 0.0f, false);
    ProcessVertexData();
}

void cMesh::CreateCapsule(float diameter, int rows, int columns, float length, int axis) {
    const float r = diameter / 2;
    // The straight part is length minus diameter, split evenly between the two halves.
    GenerateGrid(r, rows, columns, (length - diameter) / 2, true);
    // The grid is built along y; axis 0 and axis 2 apply the rotations below, and any other axis
    // value leaves it along y. The rotation comes before ProcessVertexData.
    if (axis == 0 || axis == 2) {
        const Quat q = axis == 0 ? Quat::FromEuler(0, 0, 90) : Quat::FromEuler(90, 0, 0);
        RotateVertices(q.w, q.x, q.y, q.z, 0);
    }
    ProcessVertexData();
}

// Emits 6n unindexed vertices: n side triangles, then n base triangles.
void cMesh::CreateCone(float height, float diameter, int segments) {
    const int n = std::clamp(segments, 3, kMaxSegments);
    const float r = std::fabs(diameter) / 2, h = height / 2;
    BeginGenerated(6u * std::uint32_t(n));
    Writer w{attributes[0].Floats(), attributes[1].Floats(), attributes[2].Floats()};
    // j % n makes angle(n) equal angle(0) exactly, so the last segment closes the ring without a
    // gap.
    auto angle = [&](int j) { return -(float(j % n) * kTwoPi / float(n)); };
    auto rim = [&](float phi, float nx, float ny, float nz) {
        w.Put(r * std::sin(phi), -h, r * std::cos(phi), nx, ny, nz, 0.5f + 0.5f * std::sin(phi),
              0.5f + 0.5f * std::cos(phi));
    };
    // Side normals (H sin, r, H cos) point outwards for either sign of H and stay finite for a
    // flat cone; the apex faces along the height, the base down.
    const float up = height < 0 ? -1.0f : 1.0f;
    for (int j = 0; j < n; ++j) {
        const float a0 = angle(j), a1 = angle(j + 1);
        w.Put(0, h, 0, 0, up, 0, 0.5f, 0.5f);
        // With height 2 and diameter 2 the side normal at phi 0 is (0,1,2), which the pass below
        // scales to about (0,0.447,0.894).
        rim(a0, height * std::sin(a0), r, height * std::cos(a0));
        rim(a1, height * std::sin(a1), r, height * std::cos(a1));
    }
    for (int j = 0; j < n; ++j) {
        const float a0 = angle(j), a1 = angle(j + 1);
        rim(a0, 0, -1, 0);
        w.Put(0, -h, 0, 0, -1, 0, 0.5f, 0.5f);
        rim(a1, 0, -1, 0);
    }
    // Normalises the side normals built above; a zero vector (zero height and zero diameter) is
    // left as it is.
    float* normal = attributes[1].Floats();
    for (std::uint32_t v = 0; v < vertexCount; ++v, normal += 3) {
        const float length = Vec3(normal[0], normal[1], normal[2]).Length();
        if (length > 0.0f) {
            normal[0] /= length;
            normal[1] /= length;
            normal[2] /= length;
        }
    }
    ProcessVertexData();
}

// Emits 12n unindexed vertices: top cap triangles, then two side triangles per segment, then
// bottom cap triangles.
void cMesh::CreateCylinder(float height, float diameter, int segments) {
    const int n = std::clamp(segments, 3, kMaxSegments);
    const float r = std::fabs(diameter) / 2, h = height / 2;
    // g*sign is +1 for any nonzero height and -1 when height is exactly 0; the side normals alone
    // are flipped for a negative height.
    const float g = height > 0 ? 1.0f : -1.0f;
    const float sign = height < 0 ? -1.0f : 1.0f;
    BeginGenerated(12u * std::uint32_t(n));
    Writer w{attributes[0].Floats(), attributes[1].Floats(), attributes[2].Floats()};
    auto angle = [&](int j) { return -(float(j % n) * kTwoPi / float(n)); };
    auto rimUV = [](float phi, float& u, float& v) {
        u = 0.5f + 0.5f * std::sin(phi);
        v = 0.5f + 0.5f * std::cos(phi);
    };
    float u, v;
    for (int j = 0; j < n; ++j) {
        const float a0 = angle(j), a1 = angle(j + 1);
        w.Put(0, h, 0, 0, g * sign, 0, 0.5f, 0.5f);
        rimUV(a0, u, v);
        w.Put(r * std::sin(a0), h, r * std::cos(a0), 0, g * sign, 0, u, v);
        rimUV(a1, u, v);
        w.Put(r * std::sin(a1), h, r * std::cos(a1), 0, g * sign, 0, u, v);
    }
    // Side u runs from m/n to (m+1)/n around the body, and v is 0 at y=h and 1 at y=-h.
    for (int m = 0; m < n; ++m) {
        const float a0 = angle(m), a1 = angle(m + 1);
        const float u0 = float(m) / float(n), u1 = float(m + 1) / float(n);
        auto side = [&](float phi, float y, float su, float sv) {
            w.Put(r * std::sin(phi), y, r * std::cos(phi), std::sin(phi) * sign, 0, std::cos(phi) * sign, su,
                  sv);
        };
        side(a0, h, u0, 0);
        side(a0, -h, u0, 1);
        side(a1, -h, u1, 1);
        side(a0, h, u0, 0);
        side(a1, -h, u1, 1);
        side(a1, h, u1, 0);
    }
    for (int j = 0; j < n; ++j) {
        const float a0 = angle(j), a1 = angle(j + 1);
        rimUV(a0, u, v);
        w.Put(r * std::sin(a0), -h, r * std::cos(a0), 0, -g * sign, 0, u, v);
        w.Put(0, -h, 0, 0, -g * sign, 0, 0.5f, 0.5f);
        rimUV(a1, u, v);
        w.Put(r * std::sin(a1), -h, r * std::cos(a1), 0, -g * sign, 0, u, v);
    }
    ProcessVertexData();
}

// A two-sided plane of 12 unindexed vertices: six facing -z and a copy facing +z.
void cMesh::CreatePlane(float width, float height) {
    const float a = width / 2, b = height / 2;
    BeginGenerated(12);
    Writer w{attributes[0].Floats(), attributes[1].Floats(), attributes[2].Floats()};
    const float front[6][2] = {{-a, b}, {-a, -b}, {a, b}, {a, b}, {-a, -b}, {a, -b}};
    const float uvs[6][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (int v = 0; v < 6; ++v) w.Put(front[v][0], front[v][1], 0, 0, 0, -1, uvs[v][0], uvs[v][1]);
    // Mirroring x turns the winding around, so the copy faces the other way while keeping the same
    // uvs.
    for (int v = 0; v < 6; ++v) w.Put(-front[v][0], front[v][1], 0, 0, 0, 1, uvs[v][0], uvs[v][1]);
    ProcessVertexData();
}

// A position-only quad of six vertices spanning -1..1. It sets up the mesh itself instead of
// calling BeginGenerated, because it needs no normal or uv and must not be marked for collision.
void cMesh::CreateQuad() {
    ClearAttributes();
    indexCount = 0;
    importScale = 1.0f;
    flags = (flags & ~kMeshCollision) | kMeshVisible;
    primitive = kPrimitiveTriangles;
    vertexCount = 6;
    float* p = AddAttribute("position", 0, 3).Floats();
    const float corners[6][2] = {{-1, 1}, {-1, -1}, {1, 1}, {1, 1}, {-1, -1}, {1, -1}};
    for (int v = 0; v < 6; ++v) {
        p[v * 3] = corners[v][0];
        p[v * 3 + 1] = corners[v][1];
    }
    ProcessVertexData();
}

void cMesh::CreateHeightMapChunk(const std::uint16_t* samples, std::uint32_t lastColumn,
                                 std::uint32_t lastRow, std::uint32_t x0, std::uint32_t x1, std::uint32_t z0,
                                 std::uint32_t z1, float sizeX, float heightScale, float sizeZ) {
    // The caller passes ranges of at least two columns and two rows inside the grid.
    if (!samples || x1 <= x0 || z1 <= z0 || x1 > lastColumn || z1 > lastRow) return;
    // The chunk is drawn as one triangle strip: each band between two rows takes 2*perRow indices,
    // and the 2 repeated indices between bands link them with zero-area triangles. For x0=0, x1=2,
    // z0=0, z1=2 that gives 9 vertices and 14 indices.
    const std::uint64_t perRow = x1 - x0 + 1;
    const std::uint64_t vertices = perRow * (z1 - z0 + 1);
    const std::uint64_t expected = 2 * std::uint64_t(z1 - z0) * (x1 - x0 + 2) - 2;
    if (vertices >= (1ull << 31) || expected >= (1ull << 31)) return;
    BeginGenerated(std::uint32_t(vertices));
    primitive = kPrimitiveTriangleStrip;
    // The earlier check means lastColumn and lastRow are at least 1, so these spacings never
    // divide by zero.
    const float gx = sizeX / float(lastColumn), gz = sizeZ / float(lastRow);
    auto sample = [&](std::uint32_t i, std::uint32_t j) {
        // The samples are stored row by row with lastColumn+1 per row; the value is scaled to
        // 0..1.
        return float(samples[std::size_t(i) * (lastColumn + 1) + j]) / 65535.0f;
    };
    Writer w{attributes[0].Floats(), attributes[1].Floats(), attributes[2].Floats()};
    for (std::uint32_t i = z0; i <= z1; ++i) {
        for (std::uint32_t j = x0; j <= x1; ++j) {
            // At the grid edge the neighbour is clamped to the vertex itself, so the difference
            // covers one cell instead of two.
            const std::uint32_t jp = j < lastColumn ? j + 1 : j, jm = j > 0 ? j - 1 : j;
            const std::uint32_t ip = i < lastRow ? i + 1 : i, im = i > 0 ? i - 1 : i;
            const float dx = (sample(i, jp) - sample(i, jm)) * heightScale / gx;
            const float dz = (sample(ip, j) - sample(im, j)) * heightScale / gz;
            // A central difference over two cells is twice the slope, so the up component is 2 to
            // match; the normal is (-dx, 2, dz) normalised, and z takes +dz because z falls as i
            // grows.
            const float length = std::sqrt(dx * dx + 4.0f + dz * dz);
            // Positions and uvs come from the global column and row, so neighbouring chunks line
            // up; row 0 sits at z=sizeZ.
            w.Put(float(j) * gx, sample(i, j) * heightScale, sizeZ - float(i) * gz, -dx / length,
                  2.0f / length, dz / length, float(j) * gx / sizeX, float(i) * gz / sizeZ);
        }
    }
    const std::uint32_t V = std::uint32_t(perRow);
    const std::uint32_t pairs = z1 - z0;
    indices.reserve(std::size_t(expected));
    for (std::uint32_t p = 0; p < pairs; ++p) {
        for (std::uint32_t k = 0; k < V; ++k) indices.insert(indices.end(), {p * V + k, (p + 1) * V + k});
        // Repeating the last index of the finished band and then the first index of the next one
        // restarts the strip; for the example above this inserts 5,3.
        if (p + 1 < pairs) indices.insert(indices.end(), {(p + 1) * V + (V - 1), (p + 1) * V});
    }
    indexCount = std::uint32_t(indices.size());
    // Compares the number of indices built with the formula worked out before building.
    if (indexCount != expected) {
        ReportWarningF("Num Indices: %d does not match index count: %d", int(expected), int(indexCount));
    }
    ProcessVertexData();
}

} // namespace QEL
