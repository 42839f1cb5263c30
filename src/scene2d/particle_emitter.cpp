#include "scene2d/particle_emitter.h"

#include "core/display_mapping.h"
#include "core/frame_timing.h"
#include "foundation/parallel_chunks.h"
#include "renderer/shader.h"
#include "scene2d/image.h"
#include "scene2d/particle_ring.h"
#include "scene2d/sprite_manager.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <thread>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace QEL {

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kDegreesToRadians = 3.1415927f / 180.0f;
constexpr std::uint32_t kInitialSlots = 12;
// The default word with blending, depth test and culling cleared, then alpha blending on.
constexpr std::uint32_t kEmitterRenderState = 0x23132;

// Keys stay sorted by time; a key goes in front of those with an equal time.
template <class Key>
void InsertByTime(std::vector<Key>& keys, const Key& key) {
    const auto at = std::find_if(keys.begin(), keys.end(), [&](const Key& k) { return k.time >= key.time; }) -
                    keys.begin();
    if (keys.size() == keys.capacity()) keys.reserve(std::max<std::size_t>(2, keys.capacity() * 3 / 2));
    keys.insert(keys.begin() + at, key);
}

} // namespace

cParticleEmitter::cParticleEmitter() : slots(kInitialSlots) {
    renderState.flags = kEmitterRenderState;
    layoutShader = CurrentShader();
    SetupSpriteVertexLayout(&vertexLayout, layoutShader);
    vertexLayout.primitive = kPrimitiveTriangles;
}

cParticleEmitter::~cParticleEmitter() {
    SetManager(nullptr);
    if (Renderer* renderer = ActiveRenderer()) {
        if (vertexHandle) renderer->DeleteVertices(vertexHandle);
        if (pipeline) renderer->ReleasePipeline(pipeline);
        if (bindingData) renderer->DeleteShaderBindingData(bindingData);
    }
}

void cParticleEmitter::SetManager(cSpriteMgrEx* newManager) {
    if (newManager == manager) return;
    if (manager) manager->RemoveParticles(this);
    manager = newManager;
    if (manager) manager->AddParticles(this);
}

void cParticleEmitter::SetPosition(float newX, float newY) {
    if (!AllFinite(newX, newY)) return;
    x = newX;
    y = newY;
}

void cParticleEmitter::SetDirection(float dx, float dy) {
    if (!AllFinite(dx, dy)) return;
    dirX = dx;
    dirY = dy;
}

void cParticleEmitter::SetSize(float newSize) {
    if (!AllFinite(newSize)) return;
    size = newSize < 0.0f ? 0.0f : newSize;
}

void cParticleEmitter::Offset(float dx, float dy) {
    if (!AllFinite(dx, dy)) return;
    batchState = BatchState::unknown;
    for (Particle& p : slots) {
        if (!p.alive) continue;
        p.x += dx;
        p.y += dy;
    }
}

void cParticleEmitter::SetAngle(float degrees) {
    if (!AllFinite(degrees)) return;
    spread = std::clamp(degrees, 0.0f, 360.0f) * kDegreesToRadians;
}

void cParticleEmitter::SetAngleRad(float radians) {
    if (!AllFinite(radians)) return;
    spread = std::clamp(radians, 0.0f, kTwoPi);
}

void cParticleEmitter::SetVelocityRange(float a, float b) {
    if (!AllFinite(a, b)) return;
    a = std::max(a, 0.001f);
    b = std::max(b, 0.001f);
    velocityMin = std::min(a, b);
    velocityMax = std::max(a, b);
}

void cParticleEmitter::SetRotationRange(float aDegrees, float bDegrees) {
    SetRotationRangeRad(aDegrees * kDegreesToRadians, bDegrees * kDegreesToRadians);
}

void cParticleEmitter::SetRotationRangeRad(float a, float b) {
    if (!AllFinite(a, b)) return;
    rotationMin = std::min(a, b);
    rotationMax = std::max(a, b);
}

void cParticleEmitter::SetDepth(int newDepth) {
    const float value = static_cast<float>(newDepth) / 10000.0f;
    if (value == depthValue) return;
    depthValue = value;
    depth = newDepth;
}

void cParticleEmitter::SetFrequency(float perSecond) {
    if (!AllFinite(perSecond)) return;
    frequency = std::clamp(perSecond, 0.0f, 500.0f);
    ResizeSlots();
}

void cParticleEmitter::SetLife(float seconds) {
    if (!AllFinite(seconds)) return;
    life = std::clamp(seconds, 0.001f, 120.0f);
    ResizeSlots();
}

void cParticleEmitter::ResizeSlots() {
    batchState = BatchState::unknown;
    GrowParticleRing(slots, nextSlot, frequency, life);
}

void cParticleEmitter::SetStartZone(float x1, float y1, float x2, float y2) {
    if (!AllFinite(x1, y1, x2, y2)) return;
    startZone[0] = std::min(x1, x2);
    startZone[1] = std::min(y1, y2);
    startZone[2] = std::max(x1, x2);
    startZone[3] = std::max(y1, y2);
}

cShader* cParticleEmitter::CurrentShader() const {
    const DefaultShaders& shaders = GetDefaultShaders();
    return image ? shaders.texColor : shaders.color;
}

void cParticleEmitter::SetImage(cImage* newImage) {
    if (newImage == image) return;
    image = newImage;
    imageId = image ? image->id : 0;
    layoutShader = CurrentShader();
    SetupSpriteVertexLayout(&vertexLayout, layoutShader);
    vertexLayout.primitive = kPrimitiveTriangles;
}

void cParticleEmitter::SetTransparency(int mode) {
    if (mode == transparency) return;
    transparency = mode;
    // Modes other than 0 to 2 are kept but change nothing.
    if (mode >= 0 && mode <= 2) ApplyTransparencyToWord(renderState.flags, mode, 0);
}

void cParticleEmitter::AddColorKeyFrame(float time, std::uint32_t r, std::uint32_t g, std::uint32_t b,
                                        std::uint32_t a) {
    if (!AllFinite(time)) return;
    InsertByTime(colorKeys, ParticleColorKey{std::max(0.0f, time), static_cast<float>(r) / 255.0f,
                                             static_cast<float>(g) / 255.0f, static_cast<float>(b) / 255.0f,
                                             static_cast<float>(a) / 255.0f});
    RefreshSpans();
}

void cParticleEmitter::AddScaleKeyFrame(float time, float scale) {
    if (!AllFinite(time, scale)) return;
    InsertByTime(scaleKeys, ParticleScaleKey{std::max(0.0f, time), std::max(0.0f, scale)});
    RefreshSpans();
}

// 1 / (time of key k + 1 - time of key k) for each key but the last, so a particle's blend
// multiplies instead of dividing; unused where the times are equal.
void cParticleEmitter::RefreshSpans() {
    colorSpanInverse.assign(colorKeys.size(), 0.0f);
    for (std::size_t k = 0; k + 1 < colorKeys.size(); ++k)
        if (colorKeys[k + 1].time != colorKeys[k].time)
            colorSpanInverse[k] = 1.0f / (colorKeys[k + 1].time - colorKeys[k].time);
    scaleSpanInverse.assign(scaleKeys.size(), 0.0f);
    for (std::size_t k = 0; k + 1 < scaleKeys.size(); ++k)
        if (scaleKeys[k + 1].time != scaleKeys[k].time)
            scaleSpanInverse[k] = 1.0f / (scaleKeys[k + 1].time - scaleKeys[k].time);
}

void cParticleEmitter::AddForce(float from, float to, float fx, float fy) {
    if (!AllFinite(from, to, fx, fy)) return;
    from = std::max(0.0f, from);
    if (to <= from) return;
    if (forces.size() == forces.capacity())
        forces.reserve(std::max<std::size_t>(2, forces.capacity() * 3 / 2));
    forces.push_back(ParticleForce{from, to, fx, fy});
}

void cParticleEmitter::Emit() {
    Particle& p = slots[nextSlot];
    float ox = startZone[0];
    float oy = startZone[1];
    if (startZone[2] > startZone[0]) ox += (startZone[2] - startZone[0]) * ParticleRandom01();
    if (startZone[3] > startZone[1]) oy += (startZone[3] - startZone[1]) * ParticleRandom01();
    p.x = x + ox;
    p.y = y + oy;
    p.vx = dirX;
    p.vy = dirY;
    if (spread > 0.0f) {
        const float o = (ParticleRandom01() - 0.5f) * spread;
        const float stretch = SpriteDisplayStretch();
        const float c = std::cos(o);
        const float s = std::sin(o);
        p.vx = dirX * c - dirY * s / stretch;
        p.vy = dirX * s * stretch + dirY * c;
    }
    if (velocityMin != 1.0f || velocityMax != 1.0f) {
        const float factor = velocityMin + (velocityMax - velocityMin) * ParticleRandom01();
        p.vx *= factor;
        p.vy *= factor;
    }
    p.angle = 0.0f;
    p.angularVelocity = 0.0f;
    if (rotationMin != 0.0f || rotationMax != 0.0f)
        p.angularVelocity = rotationMin + (rotationMax - rotationMin) * ParticleRandom01();
    p.age = 0.0f;
    p.colorKey = 0;
    p.scaleKey = 0;
    if (!colorKeys.empty()) {
        const ParticleColorKey& k = colorKeys.front();
        p.red = k.red;
        p.green = k.green;
        p.blue = k.blue;
        p.alpha = k.alpha;
    } else {
        p.red = p.green = p.blue = p.alpha = 1.0f;
    }
    p.scale = scaleKeys.empty() ? 1.0f : scaleKeys.front().scale;
    p.alive = true;
    if (++nextSlot >= slots.size()) nextSlot = 0;
    ++emittedCount;
}

namespace {

// What moving a particle reads of its emitter, copied once per update so that the loop over
// the particles keeps it in registers (the particle writes could otherwise alias it).
struct MoveContext {
    float dt;
    float life;
    bool faceDirection;
    bool interpolateColor;
    const ParticleForce* forces;
    std::size_t forceCount;
    const ParticleColorKey* colorKeys;
    const float* colorSpanInverse;
    std::size_t colorCount;
    const ParticleScaleKey* scaleKeys;
    const float* scaleSpanInverse;
    std::size_t scaleCount;
};

inline void MoveParticle(Particle& p, const MoveContext& c) {
    const float dt = c.dt;
    p.age += dt;
    const float age = p.age;
    for (std::size_t i = 0; i < c.forceCount; ++i) {
        const ParticleForce& f = c.forces[i];
        if (f.from <= age && age < f.to) {
            p.vx += dt * f.x;
            p.vy += dt * f.y;
        }
    }
    if (c.faceDirection)
        p.angle = std::atan2(p.vy, p.vx) + 1.5707964f;
    else if (p.angularVelocity != 0.0f)
        p.angle += dt * p.angularVelocity;

    if (c.colorCount > 1 && p.colorKey < c.colorCount - 1) {
        const std::size_t last = c.colorCount - 1;
        std::size_t k = p.colorKey;
        if (age > c.colorKeys[k].time && age >= c.colorKeys[k + 1].time) {
            p.colorKey = static_cast<std::uint16_t>(++k);
            if (!c.interpolateColor || k == last) {
                p.red = c.colorKeys[k].red;
                p.green = c.colorKeys[k].green;
                p.blue = c.colorKeys[k].blue;
                p.alpha = c.colorKeys[k].alpha;
            }
        }
        if (c.interpolateColor && k < last && c.colorKeys[k].time != c.colorKeys[k + 1].time) {
            const ParticleColorKey& a = c.colorKeys[k];
            const ParticleColorKey& b = c.colorKeys[k + 1];
            const float t = (age - a.time) * c.colorSpanInverse[k];
            p.red = a.red + (b.red - a.red) * t;
            p.green = a.green + (b.green - a.green) * t;
            p.blue = a.blue + (b.blue - a.blue) * t;
            p.alpha = a.alpha + (b.alpha - a.alpha) * t;
        }
    }
    if (c.scaleCount > 1 && p.scaleKey < c.scaleCount - 1) {
        const std::size_t last = c.scaleCount - 1;
        std::size_t k = p.scaleKey;
        if (age > c.scaleKeys[k].time && age >= c.scaleKeys[k + 1].time) {
            p.scaleKey = static_cast<std::uint16_t>(++k);
            if (k == last) p.scale = c.scaleKeys[k].scale;
        }
        if (k < last && c.scaleKeys[k].time != c.scaleKeys[k + 1].time) {
            const ParticleScaleKey& a = c.scaleKeys[k];
            const ParticleScaleKey& b = c.scaleKeys[k + 1];
            p.scale = a.scale + (b.scale - a.scale) * (age - a.time) * c.scaleSpanInverse[k];
        }
    }
    p.x += dt * p.vx;
    p.y += dt * p.vy;
    if (age > c.life) p.alive = false;
}

// Calls f on the drawing positions [from, to) of a ring, newest particle first: from the slot
// before the next one backwards, then round the ring from the last slot down to the next one.
template <class Slot, class F>
inline void VisitDrawingOrder(Slot* ring, std::uint32_t count, std::uint32_t next, std::uint32_t from,
                              std::uint32_t to, F&& f) {
    const std::uint32_t firstRunEnd = std::min(to, next);
    for (std::uint32_t j = from; j < firstRunEnd; ++j) f(ring[next - 1 - j]);
    for (std::uint32_t j = std::max(from, next); j < to; ++j) f(ring[count - 1 - (j - next)]);
}

// Writes one quad's four vertices (144 bytes, nine 16-byte blocks) to the batch, corner offsets
// (ax, ay) and (bx, by) from the centre, the other two their negation. Where the batch is 16-byte
// aligned the blocks are assembled in registers and stored past the cache: the batch is far
// larger than the cache and not read again before the upload, so fetching its lines first would
// only add traffic.
inline void StoreQuad(SpriteVertex* to, bool stream, float px, float py, float ax, float ay, float bx,
                      float by, float z, const Particle& p, float left, float top, float right,
                      float bottom) {
    const float r = p.red, g = p.green, b = p.blue, a = p.alpha;
#if defined(__SSE2__)
    if (stream) {
        auto* d = reinterpret_cast<float*>(to);
        _mm_stream_ps(d + 0, _mm_setr_ps(px + ax, py + ay, z, r));
        _mm_stream_ps(d + 4, _mm_setr_ps(g, b, a, left));
        _mm_stream_ps(d + 8, _mm_setr_ps(top, px + bx, py + by, z));
        _mm_stream_ps(d + 12, _mm_setr_ps(r, g, b, a));
        _mm_stream_ps(d + 16, _mm_setr_ps(left, bottom, px - bx, py - by));
        _mm_stream_ps(d + 20, _mm_setr_ps(z, r, g, b));
        _mm_stream_ps(d + 24, _mm_setr_ps(a, right, top, px - ax));
        _mm_stream_ps(d + 28, _mm_setr_ps(py - ay, z, r, g));
        _mm_stream_ps(d + 32, _mm_setr_ps(b, a, right, bottom));
        return;
    }
#else
    (void)stream;
#endif
    to[0] = {px + ax, py + ay, z, r, g, b, a, left, top};
    to[1] = {px + bx, py + by, z, r, g, b, a, left, bottom};
    to[2] = {px - bx, py - by, z, r, g, b, a, right, top};
    to[3] = {px - ax, py - ay, z, r, g, b, a, right, bottom};
}

// What filling quads reads of the emitter and the view. Each fill works on its own copy, which
// the loop keeps in registers: the vertex stores are floats too, so values read through a
// pointer would be reloaded after every store.
struct QuadFill {
    SpriteDrawContext context;
    float half;
    float left, top, right, bottom;
    float z;
    bool fixed;
    bool stream;

    // Where the particle's quad goes on the screen, or false when it is dead or off the screen.
    bool Place(const Particle& p, float& px, float& py, float& hs) const {
        if (!p.alive) return false;
        const float stretch = context.stretch;
        hs = half * p.scale;
        px = fixed ? p.x : context.ScreenX(p.x);
        py = fixed ? p.y : context.ScreenY(p.y);
        const float m = hs * 1.42f;
        return !(px + m < context.left || px - m > context.right || py + m * stretch < context.top ||
                 py - m * stretch > context.bottom);
    }

    // Writes the quad of every particle on screen among the drawing positions [from, to), from
    // out on; without a target it only counts them. Returns the quads.
    std::uint32_t Fill(const Particle* ring, std::uint32_t count, std::uint32_t next, std::uint32_t from,
                       std::uint32_t to, SpriteVertex* out) const {
        const QuadFill f = *this;
        std::uint32_t quads = 0;
        VisitDrawingOrder(ring, count, next, from, to, [&](const Particle& p) {
            float px, py, hs;
            if (!f.Place(p, px, py, hs)) return;
            if (out) f.Write(out + std::size_t(quads) * 4, p, px, py, hs);
            ++quads;
        });
#if defined(__SSE2__)
        if (stream && out) _mm_sfence(); // this thread's streamed stores are seen before the upload
#endif
        return quads;
    }

    void Write(SpriteVertex* to, const Particle& p, float px, float py, float hs) const {
        const float stretch = context.stretch;
        // Corners (-hs, -hs), (-hs, hs), (hs, -hs), (hs, hs), turned by the angle.
        float ax = -hs, ay = -hs * stretch, bx = -hs, by = hs * stretch;
        if (p.angle != 0.0f) {
            const float c = std::cos(p.angle);
            const float s = std::sin(p.angle);
            ax = -hs * c + hs * s;
            ay = (-hs * s - hs * c) * stretch;
            bx = -hs * c - hs * s;
            by = (-hs * s + hs * c) * stretch;
        }
        // The opposite corners are the negated pair.
        StoreQuad(to, stream, px, py, ax, ay, bx, by, z, p, left, top, right, bottom);
    }
};

// Where a chunk's quads end, until its chunk publishes it.
constexpr std::uint32_t kEndUnknown = 0xFFFFFFFFu;

std::uint32_t WaitForEnd(const std::atomic<std::uint32_t>& end) {
    for (unsigned n = 0;; ++n) {
        const std::uint32_t value = end.load(std::memory_order_acquire);
        if (value != kEndUnknown) return value;
        if (n < 4096) {
#if defined(__SSE2__)
            _mm_pause();
#endif
        } else {
            std::this_thread::yield(); // the chunk's thread may be waiting for a processor
        }
    }
}

// Large rings are moved and filled in chunks shared with the worker pool; small ones on the
// calling thread, where waking the workers would cost more than it saves. Eight chunks a thread
// even out threads that a busy machine serves late.
constexpr std::uint32_t kMinParticleChunk = 2048;
constexpr std::uint32_t kMaxParticleChunks = 64;

std::uint32_t ParticleChunks(std::uint32_t slotCount) {
    if (slotCount < 2 * kMinParticleChunk) return 1;
    const std::uint32_t threads = ParallelChunkThreads();
    if (threads < 2) return 1;
    return std::min({slotCount / kMinParticleChunk, threads * 8, kMaxParticleChunks});
}

QuadFill MakeQuadFill(const SpriteDrawContext& context, float size, bool fixed, const cImage* image, float z,
                      const SpriteVertex* batch) {
    QuadFill f{};
    f.context = context;
    f.half = size * 0.5f * (fixed ? 1.0f : context.zoom);
    f.left = 0.0f;
    f.top = 0.0f;
    f.right = 1.0f;
    f.bottom = 1.0f;
    if (image) {
        f.left = image->uMin;
        f.top = image->vMin;
        f.right = image->uMax;
        f.bottom = image->vMax;
    }
    f.z = z;
    f.fixed = fixed;
    f.stream = (reinterpret_cast<std::uintptr_t>(batch) & 15u) == 0;
    return f;
}

// The bits of everything but the particles that a fill's quads depend on, with the ring's shape
// and chunks: equal keys give equal batches (bits, so that even -0 and 0 are told apart).
std::array<std::uint32_t, 20> MakeFillKey(const QuadFill& f, std::uint32_t count, std::uint32_t next,
                                          std::uint32_t chunks) {
    const SpriteDrawContext& c = f.context;
    auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
    return {bits(c.stretch), bits(c.zoom), bits(c.shiftX), bits(c.shiftY), bits(c.centreX),
            bits(c.centreY), bits(c.left), bits(c.right),  bits(c.top),    bits(c.bottom),
            bits(f.half),    bits(f.left), bits(f.top),    bits(f.right),  bits(f.bottom),
            bits(f.z),       count,        next,           chunks,         f.fixed ? 1u : 0u};
}

// Chunk c of the drawing order holds positions [c * per, (c + 1) * per) of count.
struct ChunkRange {
    std::uint32_t count, per;
    std::uint32_t From(std::uint32_t chunk) const { return std::min(count, chunk * per); }
    std::uint32_t To(std::uint32_t chunk) const { return std::min(count, (chunk + 1) * per); }
};

// Writes each chunk's quads from quad at[chunk] on, where at[chunk + 1] - at[chunk] is its count:
// the chunks' quads then lie where the one-thread fill puts them.
void FillChunks(const QuadFill& fill, const Particle* ring, std::uint32_t next, ChunkRange range,
                std::uint32_t chunks, const std::uint32_t* at, SpriteVertex* out) {
    auto write = [&](std::uint32_t chunk) {
        fill.Fill(ring, range.count, next, range.From(chunk), range.To(chunk),
                  out + std::size_t(at[chunk]) * 4);
    };
    RunParallelChunks(chunks, write);
}

} // namespace

void cParticleEmitter::Update(float dt) {
    if (!active || !(dt > 0.0f) || !AllFinite(dt)) return;
    if (maxParticles < 0 || emittedCount < maxParticles) emitDebt += dt * frequency;
    if (emitDebt >= 1.0f) {
        // One update refills the ring at most once and never passes the maximum: a long pause
        // would otherwise loop over emissions that overwrite each other.
        double owed = std::floor(static_cast<double>(emitDebt));
        owed = std::min(owed, static_cast<double>(slots.size()));
        if (maxParticles >= 0)
            owed = std::min(owed, static_cast<double>(std::max(0, maxParticles - emittedCount)));
        for (auto n = static_cast<std::uint32_t>(owed); n > 0; --n) Emit();
        emitDebt -= std::floor(emitDebt);
    }
    const MoveContext context{dt,
                              life,
                              faceDirection,
                              interpolateColor,
                              forces.data(),
                              forces.size(),
                              colorKeys.data(),
                              colorSpanInverse.data(),
                              colorKeys.size(),
                              scaleKeys.data(),
                              scaleSpanInverse.data(),
                              scaleKeys.size()};
    const bool fillBatch = visible && drawnSinceUpdate;
    drawnSinceUpdate = false;
    batchState = BatchState::unknown;
    const std::uint32_t count = GetSlotCount();
    const std::uint32_t next = nextSlot;
    const std::uint32_t chunks = ParticleChunks(count);
    Particle* ring = slots.data();
    // An emitter being drawn has its quads written here, under the present view, while its
    // particles are at hand; a draw under the same view and settings only uploads them.
    QuadFill fill{};
    if (visible) {
        if (fillBatch) GrowBatchArray();
        fill = MakeQuadFill(SpriteDrawContext::Current(), size, fixedToScreen, image, depthValue,
                            vertices.data());
        fillKey = MakeFillKey(fill, count, next, chunks);
    }
    if (chunks == 1) {
        bool any = false;
        std::uint32_t quads = 0;
        SpriteVertex* out = vertices.data();
        VisitDrawingOrder(ring, count, next, 0, count, [&](Particle& p) {
            if (!p.alive) return;
            any = true;
            MoveParticle(p, context);
            float px, py, hs;
            if (fillBatch && fill.Place(p, px, py, hs))
                fill.Write(out + std::size_t(quads++) * 4, p, px, py, hs);
        });
#if defined(__SSE2__)
        if (fillBatch && fill.stream) _mm_sfence(); // the streamed stores are seen before the upload
#endif
        someAlive = any;
        if (fillBatch) {
            filledQuads = quads;
            batchState = BatchState::filled;
        }
        return;
    }
    // Particles move alone, so chunks of the ring can move on other threads with the same
    // results; each chunk also counts its quads on screen, which places the chunks' quads. When
    // the batch is filled too, a chunk publishes where its quads end as soon as the chunk before
    // it has (chunks are taken in order, so that one is under way), then writes its quads while
    // its particles are still in the cache.
    const ChunkRange range{count, (count + chunks - 1) / chunks};
    bool any[kMaxParticleChunks] = {};
    std::uint32_t counts[kMaxParticleChunks] = {};
    std::atomic<std::uint32_t> ends[kMaxParticleChunks];
    for (std::uint32_t c = 0; c < chunks; ++c) ends[c].store(kEndUnknown, std::memory_order_relaxed);
    const bool counting = visible;
    SpriteVertex* out = vertices.data();
    auto move = [&](std::uint32_t chunk) {
        const MoveContext c = context;
        const QuadFill f = fill;
        bool alive = false;
        std::uint32_t quads = 0;
        VisitDrawingOrder(ring, count, next, range.From(chunk), range.To(chunk), [&](Particle& p) {
            if (!p.alive) return;
            alive = true;
            MoveParticle(p, c);
            float px, py, hs;
            if (counting && f.Place(p, px, py, hs)) ++quads;
        });
        any[chunk] = alive;
        counts[chunk] = quads;
        if (!fillBatch) return;
        const std::uint32_t start = chunk == 0 ? 0 : WaitForEnd(ends[chunk - 1]);
        ends[chunk].store(start + quads, std::memory_order_release);
        f.Fill(ring, count, next, range.From(chunk), range.To(chunk), out + std::size_t(start) * 4);
    };
    RunParallelChunks(chunks, move);
    someAlive = std::any_of(any, any + chunks, [](bool a) { return a; });
    if (!counting) return;
    chunkQuads.assign(counts, counts + chunks);
    batchState = BatchState::counted;
    if (!fillBatch) return;
    filledQuads = ends[chunks - 1].load(std::memory_order_relaxed);
    batchState = BatchState::filled;
}

void cParticleEmitter::GrowBatchArray() {
    const std::size_t needed = std::size_t(GetSlotCount()) * 4;
    if (vertices.size() >= needed) return;
    vertices.assign(needed, SpriteVertex{});
    batchState = BatchState::unknown;
}

void cParticleEmitter::GrowBatch(Renderer* renderer) {
    GrowBatchArray();
    const std::uint32_t count = GetSlotCount();
    if (vertexCapacity >= count && vertexHandle) return;
    if (!vertexHandle) renderer->CreateVertices(sizeof(SpriteVertex), &vertexHandle);
    if (!vertexHandle) return;
    if (count * 4 < kParticle16BitVertexLimit) {
        std::vector<std::uint16_t> indices(std::size_t(count) * 6);
        FillQuadIndices(indices.data(), count);
        renderer->SetIndices(vertexHandle, indices.data(), static_cast<std::uint32_t>(indices.size()));
    } else {
        std::vector<std::uint32_t> indices(std::size_t(count) * 6);
        FillQuadIndices(indices.data(), count);
        renderer->SetIndicesInt(vertexHandle, indices.data(), static_cast<std::uint32_t>(indices.size()));
    }
    vertexCapacity = count;
}

void cParticleEmitter::Draw() {
    if (!visible || !someAlive) return;
    Renderer* renderer = ActiveRenderer();
    if (!renderer) return;
    if (imageId != 0 && ImageTable().Find(imageId) != image) SetImage(nullptr);
    if (layoutShader != CurrentShader()) {
        layoutShader = CurrentShader();
        SetupSpriteVertexLayout(&vertexLayout, layoutShader);
        vertexLayout.primitive = kPrimitiveTriangles;
    }
    if (!layoutShader) return;
    GrowBatch(renderer);
    if (!vertexHandle) return;

    const std::uint32_t count = GetSlotCount();
    const std::uint32_t next = nextSlot;
    const std::uint32_t chunks = ParticleChunks(count);
    const QuadFill fill =
        MakeQuadFill(SpriteDrawContext::Current(), size, fixedToScreen, image, depthValue, vertices.data());
    const std::array<std::uint32_t, 20> key = MakeFillKey(fill, count, next, chunks);
    const bool known = batchState != BatchState::unknown && key == fillKey;
    const Particle* ring = slots.data();
    SpriteVertex* out = vertices.data();
    std::uint32_t quads = 0;
    if (known && batchState == BatchState::filled) {
        quads = filledQuads;
    } else if (chunks == 1) {
        quads = fill.Fill(ring, count, next, 0, count, out);
    } else {
        // The chunks' counts of quads on screen place their quads; the update counted them
        // unless the view, the settings or the ring changed since.
        const ChunkRange range{count, (count + chunks - 1) / chunks};
        std::uint32_t at[kMaxParticleChunks + 1] = {};
        if (known) {
            std::copy(chunkQuads.begin(), chunkQuads.end(), at + 1);
        } else {
            auto countQuads = [&](std::uint32_t chunk) {
                at[chunk + 1] = fill.Fill(ring, count, next, range.From(chunk), range.To(chunk), nullptr);
            };
            RunParallelChunks(chunks, countQuads);
            chunkQuads.assign(at + 1, at + 1 + chunks);
        }
        for (std::uint32_t c = 0; c < chunks; ++c) at[c + 1] += at[c];
        FillChunks(fill, ring, next, range, chunks, at, out);
        quads = at[chunks];
    }
    // A second draw before the next update uploads the same quads.
    filledQuads = quads;
    fillKey = key;
    batchState = BatchState::filled;
    drawnSinceUpdate = true;
    if (quads == 0) return;

    GetFrameTiming().particleQuadsDrawn += static_cast<std::int32_t>(quads);
    // A refused pipeline or texture leaves nothing fit to draw with.
    if (renderer->BindPipeline(nullptr, layoutShader, &renderState, &vertexLayout, &pipeline) != 0) return;
    TextureSource* stage[1] = {image ? image->GetRoot() : nullptr};
    const TextureStageList stages{stage, image ? 1u : 0u};
    if (renderer->BindShaderConstants(nullptr, layoutShader, nullptr, nullptr, &stages, &bindingData) != 0)
        return;
    renderer->SetVertices(vertexHandle, vertices.data(), quads * 4);
    renderer->DrawVertices(nullptr, vertexHandle, static_cast<int>(quads * 6));
}

} // namespace QEL
