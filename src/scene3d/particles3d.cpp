// 3D particle emitters: emission, movement, key frames and the camera-facing quads.
#include "scene3d/particles3d.h"

#include "renderer/shader.h"
#include "scene2d/image.h"
#include "scene2d/particle_ring.h"
#include "scene2d/sprite.h"
#include "scene3d/camera.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace QEL {
namespace {

// Multiplies degrees into radians; the spread settings are kept in degrees and converted only when
// a particle is emitted.
constexpr float kRadians = 3.14159265358979323846f / 180.0f;
// The render-state word's blend-factor byte.
constexpr std::uint32_t kBlendFactors = 0xFF;

// Mode 0 is opaque: blending off, depth writes on, depth test less. Modes 1 and 2 blend with one
// of two blend-factor bytes, stop depth writes and test less-or-equal. Any other mode leaves the
// flags as they were.
void ApplyTransparency(RenderState& state, std::int32_t mode) {
    std::uint32_t& f = state.flags;
    if (mode == 0) {
        f &= ~kRenderBlend;
        f |= kRenderDepthWrite;
        f = (f & ~kRenderDepthFuncMask) | (kDepthLess << kRenderDepthFuncShift);
    } else if (mode == 1 || mode == 2) {
        f |= kRenderBlend;
        f = (f & ~kBlendFactors) | (mode == 1 ? 0x32u : 0x11u);
        f = (f & ~(kRenderDepthWrite | kRenderDepthFuncMask)) | (kDepthLessEqual << kRenderDepthFuncShift);
    }
}

// Each channel moves linearly from a to b by t, and t is not clamped; for example, a.red 0.2,
// b.red 0.6 and t 0.5 give 0.4.
void Lerp4(Particle3D& p, const ParticleColorKey3D& a, const ParticleColorKey3D& b, float t) {
    p.red = a.red + (b.red - a.red) * t;
    p.green = a.green + (b.green - a.green) * t;
    p.blue = a.blue + (b.blue - a.blue) * t;
    p.alpha = a.alpha + (b.alpha - a.alpha) * t;
}

// Copies the key's four channels and ignores its time.
void TakeColor(Particle3D& p, const ParticleColorKey3D& key) {
    p.red = key.red;
    p.green = key.green;
    p.blue = key.blue;
    p.alpha = key.alpha;
}

// The position at which a key of this time goes: before every key of the same time.
template <class Key>
void InsertByTime(std::vector<Key>& keys, const Key& key) {
    // Keeps the keys in ascending time so Update can walk them forward one index at a time; for
    // example, inserting time 1 into times 0, 1, 2 puts it at index 1, ahead of the old 1.
    auto at = std::find_if(keys.begin(), keys.end(), [&](const Key& k) { return !(k.time < key.time); });
    keys.insert(at, key);
}

// SetImage(nullptr) also switches the emitter to the untextured default shader, so no emitter
// keeps drawing with the deleted image.
void DropImageEverywhere(cImage* image) {
    IdTable<cParticleEmitter3D>& table = Particle3DTable();
    for (cParticleEmitter3D* emitter = table.First(); emitter; emitter = table.Next()) {
        if (emitter->image == image) emitter->SetImage(nullptr);
    }
}

} // namespace

IdTable<cParticleEmitter3D>& Particle3DTable() {
    // A function-local static is built on first call, so every caller gets the same table whatever
    // the start-up order.
    static IdTable<cParticleEmitter3D> table(256);
    return table;
}

// The ring starts with 12 slots. Mode 1 is applied here because SetTransparency returns early when
// the mode equals the stored default of 1, which would leave the render state unset.
cParticleEmitter3D::cParticleEmitter3D() : particles(12) {
    ApplyTransparency(renderState, 1);
    UseShader(GetDefault3DParticlesShader(false));
}

cParticleEmitter3D::~cParticleEmitter3D() {
    // Without an active renderer the handles are not released.
    if (Renderer* renderer = ActiveRenderer()) {
        if (vertices) renderer->DeleteVertices(vertices);
        if (pipeline) renderer->ReleasePipeline(pipeline);
        if (binding) renderer->DeleteShaderBindingData(binding);
    }
}

// The layout is rebuilt only for a non-null shader. The cached pipeline was built for the old
// shader, so it is dropped and the next Draw binds a new one.
void cParticleEmitter3D::UseShader(cShader* newShader) {
    shader = newShader;
    if (shader) SetupSpriteVertexLayout(&layout, shader);
    if (pipeline) {
        if (Renderer* renderer = ActiveRenderer()) renderer->ReleasePipeline(pipeline);
        pipeline = nullptr;
    }
}

void cParticleEmitter3D::SetPosition(float x, float y, float z) {
    if (!AllFinite(x, y, z)) return;
    position = Vec3(x, y, z);
}

void cParticleEmitter3D::SetDirection(float x, float y, float z, float newRoll) {
    if (!AllFinite(x, y, z, newRoll)) return;
    direction = Vec3(x, y, z);
    roll = newRoll;
}

void cParticleEmitter3D::SetDirectionRange(float range1, float range2) {
    if (!AllFinite(range1, range2)) return;
    // Both are full widths centred on the direction: a spread1 of 90 gives yaw angles between -45
    // and 45 degrees.
    spread1 = std::clamp(range1, 0.0f, 360.0f);
    spread2 = std::clamp(range2, 0.0f, 180.0f);
}

void cParticleEmitter3D::SetVelocityRange(float a, float b) {
    if (!AllFinite(a, b)) return;
    // Both bounds are kept above zero and put in order, so (3, 1) gives 1..3 and (-2, 5) gives
    // 0.001..5.
    a = std::max(a, 0.001f);
    b = std::max(b, 0.001f);
    velocityMin = std::min(a, b);
    velocityMax = std::max(a, b);
}

void cParticleEmitter3D::SetSize(float newSize) {
    if (!AllFinite(newSize)) return;
    size = std::max(newSize, 0.0f);
}

void cParticleEmitter3D::SetLife(float seconds) {
    if (!AllFinite(seconds)) return;
    // The number of ring slots needed depends on both life and frequency, so changing either
    // resizes the ring.
    life = std::clamp(seconds, 0.001f, 120.0f);
    ResizeParticles();
}

void cParticleEmitter3D::SetFrequency(float perSecond) {
    if (!AllFinite(perSecond)) return;
    // A frequency of 0 stops emission, because Update adds dt × frequency to the accumulator.
    frequency = std::clamp(perSecond, 0.0f, 500.0f);
    ResizeParticles();
}

void cParticleEmitter3D::ResizeParticles() {
    GrowParticleRing(particles, nextSlot, frequency, life);
}

void cParticleEmitter3D::SetStartZone(float x1, float y1, float z1, float x2, float y2, float z2) {
    if (!AllFinite(x1, y1, z1, x2, y2, z2)) return;
    // Sorting each axis lets the corners come in any order: (2,0,0) and (-2,0,0) give min (-2,0,0)
    // and max (2,0,0). Emit places particles in this box relative to the emitter's position.
    zoneMin = Vec3(std::min(x1, x2), std::min(y1, y2), std::min(z1, z2));
    zoneMax = Vec3(std::max(x1, x2), std::max(y1, y2), std::max(z1, z2));
}

bool cParticleEmitter3D::IsMaxReached() const {
    // With no limit (a negative value) this is always false. Otherwise it stays false until the
    // last live particle has died, even after the count is reached.
    return particleLimit >= 0 && !(flags & kAlive) && emittedCount >= particleLimit;
}

void cParticleEmitter3D::SetTransparency(std::int32_t mode) {
    // A new mode changes the render state, and the cached pipeline holds the old state, so it is
    // released. A mode outside 0–2 is stored but leaves the render state unchanged.
    if (mode == transparency) return;
    transparency = mode;
    ApplyTransparency(renderState, mode);
    if (pipeline) {
        if (Renderer* renderer = ActiveRenderer()) renderer->ReleasePipeline(pipeline);
        pipeline = nullptr;
    }
}

void cParticleEmitter3D::SetImage(cImage* newImage) {
    if (newImage == image) return;
    image = newImage;
    imageId = image ? image->id : 0;
    // The textured variant of the default shader is chosen only when there is an image.
    UseShader(GetDefault3DParticlesShader(image != nullptr));
}

void cParticleEmitter3D::Offset(float x, float y, float z) {
    if (!AllFinite(x, y, z)) return;
    // Dead slots are skipped because Emit sets a fresh position when it reuses them.
    for (Particle3D& p : particles) {
        if (!p.alive) continue;
        p.position.x += x;
        p.position.y += y;
        p.position.z += z;
    }
}

void cParticleEmitter3D::AddForce(float start, float end, float x, float y, float z) {
    if (!AllFinite(start, end, x, y, z)) return;
    // A start below 0 becomes 0, and an empty or reversed window is dropped: (2, 1) is rejected,
    // while (-1, 0.5) becomes 0..0.5.
    start = std::max(start, 0.0f);
    if (!(end > start)) return;
    forces.push_back(ParticleForce3D{start, end, x, y, z});
}

void cParticleEmitter3D::AddColorKeyFrame(float time, int red, int green, int blue, int alpha) {
    // The 0–255 values are scaled to 0–1 but not clamped, so 300 becomes about 1.18.
    InsertColorKeyFrame(time, static_cast<float>(red) / 255.0f, static_cast<float>(green) / 255.0f,
                        static_cast<float>(blue) / 255.0f, static_cast<float>(alpha) / 255.0f);
}

void cParticleEmitter3D::InsertColorKeyFrame(float time, float red, float green, float blue, float alpha) {
    if (!AllFinite(time)) return;
    InsertByTime(colorKeys, ParticleColorKey3D{std::max(time, 0.0f), red, green, blue, alpha});
}

void cParticleEmitter3D::AddScaleKeyFrame(float time, float newScale) {
    if (!AllFinite(time, newScale)) return;
    // Negative times and scales become 0.
    InsertByTime(scaleKeys, ParticleScaleKey3D{std::max(time, 0.0f), std::max(newScale, 0.0f)});
}

void cParticleEmitter3D::Emit(Particle3D& p) {
    // The three components are read as consecutive floats. An axis whose min equals its max uses
    // min without drawing a random number.
    const float* mins = &zoneMin.x;
    const float* maxs = &zoneMax.x;
    float start[3];
    for (int axis = 0; axis < 3; ++axis) {
        start[axis] = mins[axis];
        if (maxs[axis] > mins[axis])
            start[axis] = mins[axis] + (maxs[axis] - mins[axis]) * ParticleRandom01();
    }
    p.position = Vec3(start[0] + position.x, start[1] + position.y, start[2] + position.z);

    Vec3 v = direction;
    // The vector is built in a local frame where zero angles give (0, 0, speed), with speed equal
    // to the direction's length. The rotation from the direction and roll then places it. With
    // spread1 60 and a random 0.75, a1 is 15 degrees.
    if (spread1 > 0.0f || spread2 > 0.0f) {
        const float a1 = (ParticleRandom01() - 0.5f) * spread1 * kRadians;
        const float a2 = (ParticleRandom01() - 0.5f) * spread2 * kRadians;
        const float speed = direction.Length();
        v = Vec3(std::cos(a2) * std::sin(a1) * speed, std::sin(a2) * speed,
                 std::cos(a2) * std::cos(a1) * speed);
        v.RotateByQuat(Quat::LookRotation(direction.x, direction.y, direction.z, roll));
    }
    // At the default range of 1..1 the scaling is skipped; otherwise the speed factor is uniform
    // between min and max.
    if (velocityMin != 1.0f || velocityMax != 1.0f) {
        const float factor = velocityMin + (velocityMax - velocityMin) * ParticleRandom01();
        v = Vec3(v.x * factor, v.y * factor, v.z * factor);
    }
    p.velocity = v;
    p.age = 0.0f;
    p.colorKey = 0;
    // Without colour keys a particle starts opaque white. Otherwise it takes the first key's
    // colour whatever that key's time, and scale is handled the same way.
    if (colorKeys.empty())
        TakeColor(p, ParticleColorKey3D{0.0f, 1.0f, 1.0f, 1.0f, 1.0f});
    else
        TakeColor(p, colorKeys.front());
    p.scaleKey = 0;
    p.scale = scaleKeys.empty() ? 1.0f : scaleKeys.front().scale;
    p.alive = true;
}

void cParticleEmitter3D::Update(float dt) {
    // A NaN or infinite step would poison the accumulator for good.
    if (!(flags & kActive) || !(dt > 0.0f) || !AllFinite(dt)) return;
    // Only the fractional build-up is owed: at frequency 10, a dt of 0.25 adds 2.5.
    if (particleLimit < 0 || emittedCount < particleLimit) accumulator += dt * frequency;
    if (accumulator >= 1.0f) {
        const std::uint32_t count = GetParticleCount();
        // Whole particles are emitted and the fraction carries over: 2.5 emits 2 and keeps 0.5.
        float owed = std::floor(accumulator);
        accumulator -= owed;
        // Particles beyond one ring's worth would be overwritten in this same step: they are
        // counted and skipped, so a huge step costs no more than a full ring.
        if (owed > static_cast<float>(count)) {
            // With count 12 and owed 30, skipped is 18, so nextSlot moves by 18 mod 12 = 6 and
            // emittedCount rises by 18. Then 12 particles are emitted, ending where 30 emissions
            // would.
            const double skipped = static_cast<double>(owed) - count;
            nextSlot = static_cast<std::uint32_t>(
                (nextSlot + static_cast<std::uint64_t>(std::fmod(skipped, count))) % count);
            const double total = static_cast<double>(emittedCount) + skipped;
            // The count saturates at the int32 maximum instead of wrapping.
            emittedCount = total > std::numeric_limits<std::int32_t>::max()
                               ? std::numeric_limits<std::int32_t>::max()
                               : static_cast<std::int32_t>(total);
            owed = static_cast<float>(count);
        }
        for (std::uint32_t n = static_cast<std::uint32_t>(owed); n > 0; --n) {
            // The slot is overwritten whether or not its particle is still alive.
            Emit(particles[nextSlot]);
            if (++nextSlot >= count) nextSlot = 0;
            if (emittedCount < std::numeric_limits<std::int32_t>::max()) ++emittedCount;
        }
    }

    const bool interpolate = (flags & kColorInterpolation) != 0;
    const std::size_t colorCount = colorKeys.size();
    const std::size_t scaleCount = scaleKeys.size();
    bool anyAlive = false;
    for (Particle3D& p : particles) {
        if (!p.alive) continue;
        anyAlive = true;
        p.age += dt;
        // A particle past its life still takes this step's forces, keys and movement, and it
        // counts toward kAlive.
        if (p.age > life) p.alive = false;
        for (const ParticleForce3D& f : forces) {
            // The window is half-open, and the force acts as an acceleration on velocity.
            if (f.start <= p.age && p.age < f.end) {
                p.velocity.x += dt * f.x;
                p.velocity.y += dt * f.y;
                p.velocity.z += dt * f.z;
            }
        }
        std::size_t k = p.colorKey;
        // colorKey is the index of the key last passed, and it advances at most one key per step.
        // With keys at 0, 1 and 2 and interpolation on, age 1.5 at index 0 moves to index 1 and
        // blends keys 1 and 2 at t 0.5. Without interpolation the colour jumps at each key time.
        if (colorCount > 1 && k < colorCount - 1 && p.age > colorKeys[k].time) {
            if (p.age >= colorKeys[k + 1].time) {
                ++k;
                p.colorKey = static_cast<std::uint16_t>(k);
                if (!interpolate || k == colorCount - 1) TakeColor(p, colorKeys[k]);
            }
            if (interpolate && k < colorCount - 1) {
                const float gap = colorKeys[k + 1].time - colorKeys[k].time;
                // Keys with equal times give a gap of 0, so the lerp is skipped and the colour
                // stays as it was.
                if (gap > 0.0f) Lerp4(p, colorKeys[k], colorKeys[k + 1], (p.age - colorKeys[k].time) / gap);
            }
        }
        k = p.scaleKey;
        // Scale follows the same walk as colour but always interpolates, whatever
        // kColorInterpolation says.
        if (scaleCount > 1 && k < scaleCount - 1 && p.age > scaleKeys[k].time) {
            if (p.age >= scaleKeys[k + 1].time) {
                ++k;
                p.scaleKey = static_cast<std::uint16_t>(k);
                // The last key snaps exactly, since no later key remains to blend toward.
                if (k == scaleCount - 1) p.scale = scaleKeys[k].scale;
            }
            if (k < scaleCount - 1) {
                const float gap = scaleKeys[k + 1].time - scaleKeys[k].time;
                if (gap > 0.0f) {
                    const float t = (p.age - scaleKeys[k].time) / gap;
                    p.scale = scaleKeys[k].scale + (scaleKeys[k + 1].scale - scaleKeys[k].scale) * t;
                }
            }
        }
        // Position uses the velocity already changed by this step's forces.
        p.position.x += dt * p.velocity.x;
        p.position.y += dt * p.velocity.y;
        p.position.z += dt * p.velocity.z;
    }
    // Emission runs before this loop, so particles emitted this step count. Draw and IsMaxReached
    // both read this flag.
    SetFlag(kAlive, anyAlive);
}

void cParticleEmitter3D::Draw() {
    Renderer* renderer = ActiveRenderer();
    // The emitter must be both visible and alive, and it needs a shader.
    if (!renderer || (flags & (kVisible | kAlive)) != (kVisible | kAlive) || !shader) return;
    cCamera* camera = GetCurrentCamera();
    if (!camera) return;
    const std::uint32_t count = GetParticleCount();
    if (vertexCapacity < count) {
        // Each particle takes 4 corners of 9 floats (position, RGBA, UV), so 12 particles need 432
        // floats.
        vertexData.assign(static_cast<std::size_t>(count) * 4 * kFloatsPerVertex, 0.0f);
        vertexCapacity = count;
        // The vertex object is created only once; later growth reuses it. On failure the capacity
        // goes back to 0, so the next Draw retries.
        if (!vertices && renderer->CreateVertices(kFloatsPerVertex * 4, &vertices) != kRendererSuccess) {
            vertices = nullptr;
            vertexCapacity = 0;
            return;
        }
        // 16-bit indices are enough while the vertex count stays at or under 65536 (16384
        // particles). Beyond that, 32-bit indices are used and kIntIndices is set. Each quad takes
        // 6 indices.
        if (4 * count <= 65536) {
            std::vector<std::uint16_t> indices(static_cast<std::size_t>(count) * 6);
            FillQuadIndices(indices.data(), count);
            flags &= ~kIntIndices;
            renderer->SetIndices(vertices, indices.data(), static_cast<std::uint32_t>(indices.size()));
        } else {
            std::vector<std::uint32_t> indices(static_cast<std::size_t>(count) * 6);
            FillQuadIndices(indices.data(), count);
            flags |= kIntIndices;
            renderer->SetIndicesInt(vertices, indices.data(), static_cast<std::uint32_t>(indices.size()));
        }
    }

    const float h = size * 0.5f;
    const Quat& rotation = camera->GetWorldRotation();
    // The quad edges follow the camera's world right and up axes, so each quad faces the camera.
    const Vec3 right = Vec3::RotatedByQuat(rotation, Vec3(1.0f, 0.0f, 0.0f));
    const Vec3 up = Vec3::RotatedByQuat(rotation, Vec3(0.0f, 1.0f, 0.0f));
    const cCamera::ViewPlanes& planes = camera->GetViewPlanes();
    float uL = 0.0f, vT = 0.0f, uR = 1.0f, vB = 1.0f;
    // An image supplies its UV sub-rectangle; without one the full 0–1 range is used.
    if (image) {
        uL = image->uMin;
        vT = image->vMin;
        uR = image->uMax;
        vB = image->vMax;
    }

    float* out = vertexData.data();
    std::uint32_t written = 0;
    // The corner offsets up - right and up + right, scaled per particle.
    const Vec3 a(up.x - right.x, up.y - right.y, up.z - right.z);
    const Vec3 b(up.x + right.x, up.y + right.y, up.z + right.z);
    auto emitQuad = [&](const Particle3D& p) {
        if (!p.alive) return;
        const float s = h * p.scale;
        // A particle is culled only when its centre lies below this margin for some plane, so
        // quads partly inside the view are kept: s = 2 gives a margin of -3.48.
        const float margin = -1.74f * s;
        for (int i = 0; i < 6; ++i) {
            if (planes.normals[i].Dot(p.position) + planes.distances[i] < margin) return;
        }
        const Vec3& c = p.position;
        auto corner = [&](float x, float y, float z, float u, float v) {
            out[0] = x;
            out[1] = y;
            out[2] = z;
            out[3] = p.red;
            out[4] = p.green;
            out[5] = p.blue;
            out[6] = p.alpha;
            out[7] = u;
            out[8] = v;
            out += kFloatsPerVertex;
        };
        // The corners go top-left, bottom-left, top-right, bottom-right, each with the matching UV
        // corner.
        corner(c.x + a.x * s, c.y + a.y * s, c.z + a.z * s, uL, vT);
        corner(c.x - b.x * s, c.y - b.y * s, c.z - b.z * s, uL, vB);
        corner(c.x + b.x * s, c.y + b.y * s, c.z + b.z * s, uR, vT);
        corner(c.x - a.x * s, c.y - a.y * s, c.z - a.z * s, uR, vB);
        // Culled and dead particles take no space, so the filled quads are packed at the front of
        // the buffer.
        ++written;
    };
    // Newest first, oldest last.
    for (std::uint32_t i = nextSlot; i > 0; --i) emitQuad(particles[i - 1]);
    // With count 12 and nextSlot 4, the order is 3, 2, 1, 0, 11, 10, … down to 4.
    for (std::uint32_t i = count; i > nextSlot; --i) emitQuad(particles[i - 1]);
    // When nothing is visible, no pipeline or constants are bound.
    if (written == 0) return;

    // A refused pipeline or texture leaves nothing fit to draw with.
    if (renderer->BindPipeline(nullptr, shader, &renderState, &layout, &pipeline) != 0) return;
    // The single texture stage is passed only when an image is set.
    TextureSource* stages[1] = {image};
    const TextureStageList stageList{stages, 1};
    if (renderer->BindShaderConstants(nullptr, shader, nullptr, nullptr, image ? &stageList : nullptr,
                                      &binding) != 0) {
        return;
    }
    // Only the written quads are uploaded and drawn. The index buffer covers the full ring, so its
    // prefix is valid for any smaller count.
    renderer->SetVertices(vertices, vertexData.data(), written * 4);
    renderer->DrawVertices(nullptr, vertices, static_cast<int>(written * 6));
}

void UpdateAllParticles3D(float dt) {
    IdTable<cParticleEmitter3D>& table = Particle3DTable();
    for (cParticleEmitter3D* emitter = table.First(); emitter; emitter = table.Next()) emitter->Update(dt);
}

void DrawAllParticles3D() {
    IdTable<cParticleEmitter3D>& table = Particle3DTable();
    for (cParticleEmitter3D* emitter = table.First(); emitter; emitter = table.Next()) emitter->Draw();
}

void DeleteAllParticles3D() {
    Particle3DTable().DestroyWithItems();
}

void InstallParticle3DHooks() {
    // The hook is DropImageEverywhere, which clears that image from every emitter using it.
    GetImageUserHooks().particles3DImageDeleted = DropImageEverywhere;
}

} // namespace QEL
