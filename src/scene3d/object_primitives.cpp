// Objects filled with generated geometry: the primitives, the screen quad and height maps from
// images, raw 16-bit sample files and float sample files.
#include "foundation/app_errors.h"
#include "foundation/file.h"
#include "foundation/folders.h"
#include "renderer/shader.h"
#include "scene2d/image.h"
#include "scene3d/object3d.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

namespace QEL {

namespace {

// Samples per row or rows as the builders take them.
std::uint32_t ClampSamples(std::uint64_t n) {
    return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(n, 2, kMaxHeightSamples));
}

// A flat map's sample count from its extent.
std::uint32_t FlatSamples(float extent) {
    return !(extent >= 1.0f) ? 2u : ClampSamples(static_cast<std::uint64_t>(std::min(extent, 65536.0f)));
}

// The file extension after the last ".", lower-cased.
std::string LowerExtension(const char* file) {
    const char* dot = std::strrchr(file, '.');
    std::string extension = dot ? dot + 1 : "";
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

// One float sample of a ".dat" file: times 17, truncated, its low 16 bits. Non-finite values and
// those beyond 64 bits give 0 (the low bits of the latter are 0 anyway).
std::uint16_t DatSample(float value) {
    const double scaled = std::trunc(double(value) * 17.0);
    if (!std::isfinite(scaled) || std::fabs(scaled) >= 9.2e18) return 0;
    return static_cast<std::uint16_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(scaled)));
}

// One pass of the 1-2-1 filter along rows (step 1) or columns (step = row length); the missing
// neighbour at an edge is the sample itself.
void Smooth(const std::vector<float>& in, std::vector<float>& out, std::uint32_t sx, std::uint32_t sz,
            bool rows) {
    for (std::uint32_t r = 0; r < sz; ++r) {
        for (std::uint32_t c = 0; c < sx; ++c) {
            const std::size_t i = std::size_t(r) * sx + c;
            const bool first = rows ? c == 0 : r == 0;
            const bool last = rows ? c + 1 == sx : r + 1 == sz;
            const std::size_t step = rows ? 1 : sx;
            const float before = first ? in[i] : in[i - step];
            const float after = last ? in[i] : in[i + step];
            out[i] = 0.25f * before + 0.5f * in[i] + 0.25f * after;
        }
    }
}

// One new mesh of the object, filled by the generator.
template <class Fill>
cMesh* Generated(cObject3D* owner, Fill fill) {
    auto* mesh = new cMesh(owner);
    fill(*mesh);
    return mesh;
}

} // namespace

void cObject3D::CreateBox(float width, float height, float length) {
    SetMeshes({Generated(this, [&](cMesh& m) { m.CreateBox(width, height, length); })});
}

void cObject3D::CreateCapsule(float diameter, float height, int axis) {
    SetMeshes({Generated(this, [&](cMesh& m) { m.CreateCapsule(diameter, 11, 16, height, axis); })});
}

void cObject3D::CreateCone(float height, float diameter, int segments) {
    SetMeshes({Generated(this, [&](cMesh& m) { m.CreateCone(height, diameter, segments); })});
}

void cObject3D::CreateCylinder(float height, float diameter, int segments) {
    SetMeshes({Generated(this, [&](cMesh& m) { m.CreateCylinder(height, diameter, segments); })});
}

void cObject3D::CreatePlane(float width, float height) {
    SetMeshes({Generated(this, [&](cMesh& m) { m.CreatePlane(width, height); })});
}

void cObject3D::CreateSphere(float diameter, int rows, int columns) {
    SetMeshes({Generated(this, [&](cMesh& m) { m.CreateSphere(diameter, rows, columns); })});
}

void cObject3D::CreateQuad() {
    DeleteMeshes();
    auto* mesh = new cMesh(this);
    mesh->CreateQuad();
    meshes.push_back(mesh);
    objectFlags &= ~(kObjectLit | kObjectCollision | kObjectFog | kObjectReceiveShadow);
    objectFlags |= kObjectQuad | kObjectNoScreenCulling;
    std::uint32_t word = renderState.flags;
    word &= ~(kRenderDepthTest | kRenderDepthWrite | kRenderCullMask | kRenderDepthFuncMask);
    word |= kRenderOwnScissor | (7u << kRenderDepthFuncShift);
    renderState.flags = word;
    renderState.scissorX = renderState.scissorY = 0;
    renderState.scissorWidth = renderState.scissorHeight = 0;
    SetShader(nullptr);
}

void cObject3D::CreateFromHeightMap(const char* file, float width, float height, float length, int smoothing,
                                    int split) {
    auto image = std::make_unique<cImage>();
    if (!image->Load(file ? file : "", false)) {
        // The failed load has reported; a flat map stands in.
        image.reset();
        const std::uint32_t sx = FlatSamples(width), sz = FlatSamples(height);
        CreateFromHeightSamples(nullptr, sx, sz, width, height, length, smoothing, split);
        return;
    }
    std::uint8_t* raw = nullptr;
    const std::int32_t bytes = image->GetRawData(&raw);
    std::unique_ptr<std::uint8_t[]> pixels(raw);
    const std::uint64_t sx = image->width, sz = image->height;
    if (!pixels || bytes <= 0 || std::uint64_t(bytes) < sx * sz * 4) {
        ReportWarning("Failed to get image data");
        return;
    }
    if (sx < 2 || sz < 2 || sx > kMaxHeightSamples || sz > kMaxHeightSamples) {
        ReportErrorF("Failed to create height map from %s, the image must be 2 to %u pixels wide and high",
                     file, kMaxHeightSamples);
        return;
    }
    std::vector<std::uint16_t> samples(sx * sz);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = std::uint16_t(pixels[i * 4] * 256u);
    pixels.reset();
    image.reset();
    CreateFromHeightSamples(samples.data(), std::uint32_t(sx), std::uint32_t(sz), width, height, length,
                            smoothing, split);
}

void cObject3D::CreateFromRawHeightMap(const char* file, float width, float height, float length,
                                       int smoothing, int split, std::uint32_t samplesX,
                                       std::uint32_t samplesZ) {
    // The commands refuse other counts before getting here.
    if (samplesX < 2 || samplesZ < 2 || samplesX > kMaxHeightSamples || samplesZ > kMaxHeightSamples) return;
    std::string systemPath;
    cFile in;
    if (!file || !ResolveReadPath(file, systemPath) || !in.OpenToRead(file)) {
        ReportErrorF("Failed to open .raw HeightMap data %s, file does not exist", file ? file : "");
        return;
    }
    const bool floats = LowerExtension(file) == "dat";
    const std::size_t count = std::size_t(samplesX) * samplesZ;
    std::vector<std::uint16_t> samples(count, 0);
    // A short file leaves the missing samples at 0.
    if (floats) {
        std::vector<char> bytes(count * 4, 0);
        char header[4];
        in.ReadData(header, 4);
        in.ReadData(bytes.data(), std::uint32_t(bytes.size()));
        for (std::uint32_t r = 0; r < samplesZ; ++r) {
            std::uint16_t* row = &samples[std::size_t(samplesZ - 1 - r) * samplesX];
            for (std::uint32_t c = 0; c < samplesX; ++c) {
                float value;
                std::memcpy(&value, &bytes[(std::size_t(r) * samplesX + c) * 4], 4);
                row[c] = DatSample(value);
            }
        }
    } else {
        std::vector<unsigned char> bytes(count * 2, 0);
        in.ReadData(reinterpret_cast<char*>(bytes.data()), std::uint32_t(bytes.size()));
        for (std::size_t i = 0; i < count; ++i)
            samples[i] = std::uint16_t(bytes[i * 2] | (bytes[i * 2 + 1] << 8));
    }
    in.Close();
    CreateFromHeightSamples(samples.data(), samplesX, samplesZ, width, height, length, smoothing, split);
}

void cObject3D::CreateFromHeightSamples(const std::uint16_t* samples, std::uint32_t sx, std::uint32_t sz,
                                        float width, float height, float length, int smoothing, int split) {
    DeleteMeshes();
    heightSamples.clear();
    if (!samples) {
        sx = FlatSamples(width);
        sz = FlatSamples(height);
    }
    // Fewer than two samples a row or column leave no cell to build.
    if (sx < 2 || sz < 2 || sx > kMaxHeightSamples || sz > kMaxHeightSamples) return;
    const std::size_t count = std::size_t(sx) * sz;
    if (samples) {
        heightSamples.assign(samples, samples + count);
    } else {
        heightSamples.assign(count, 0);
    }
    if (smoothing > 0) {
        std::vector<float> s(heightSamples.begin(), heightSamples.end()), t(count), next(count);
        for (int pass = 0; pass < smoothing; ++pass) {
            Smooth(s, t, sx, sz, true);
            Smooth(t, next, sx, sz, false);
            // A pass that changes nothing is followed by passes that change nothing: a flat or
            // settled map is done, whatever count the script gave.
            if (next == s) break;
            s.swap(next);
        }
        for (std::size_t i = 0; i < count; ++i) heightSamples[i] = std::uint16_t(s[i]);
    }
    heightSamplesX = std::int32_t(sx);
    heightSamplesZ = std::int32_t(sz);
    heightMapWidth = width;
    heightMapHeight = height;
    heightMapLength = length;

    std::uint32_t n = std::uint32_t(std::max(1, split));
    n = std::min({n, sx - 1, sz - 1});
    const float stepX = float(sx - 1) / float(n), stepZ = float(sz - 1) / float(n);
    // Round half to even, as the section layout expects (127.5 gives 128, 126.5 gives 126).
    auto nearest = [](float v) { return std::uint32_t(std::nearbyint(v)); };
    float accX = 0.0f, accZ = stepZ;
    std::uint32_t z0 = 0, z1 = nearest(stepZ), x1 = 0;
    meshes.reserve(std::size_t(n) * n);
    for (std::uint64_t i = 0; i < std::uint64_t(n) * n; ++i) {
        std::uint32_t x0 = x1;
        accX += stepX;
        if (accX > float(sx) - 0.99f) {
            z0 = z1;
            accZ += stepZ;
            z1 = nearest(accZ);
            x0 = 0;
            accX = stepX;
        }
        x1 = nearest(accX);
        auto* mesh = new cMesh(this);
        mesh->CreateHeightMapChunk(heightSamples.data(), sx - 1, sz - 1, x0, x1, z0, z1, width, height,
                                   length);
        meshes.push_back(mesh);
    }
    objectFlags &= ~kObjectCollision;
}

} // namespace QEL
