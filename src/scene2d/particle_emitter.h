#pragma once
// cParticleEmitter: a 2D emitter of square, coloured, optionally textured particles. It emits
// from a point at a steady rate into a ring of slots, moves the particles under their velocity
// and timed forces, fades colour and scale through key frames and draws them all in one call.
// Emitters are draw-list items of kind 2; the frame's 2D update steps every emitter of the
// table. Main thread only.

#include "foundation/id_table.h"
#include "renderer/renderer.h"
#include "scene2d/sprite.h"

#include <array>
#include <cstdint>
#include <vector>

namespace QEL {

class cImage;
class cShader;
class cSpriteMgrEx;

struct Particle {
    float x = 0.0f, y = 0.0f;
    float vx = 0.0f, vy = 0.0f;
    float angle = 0.0f;
    float angularVelocity = 0.0f;
    float scale = 1.0f;
    float age = 0.0f;
    float red = 1.0f, green = 1.0f, blue = 1.0f, alpha = 1.0f;
    bool alive = false;
    std::uint16_t colorKey = 0;
    std::uint16_t scaleKey = 0;
};

struct ParticleColorKey {
    float time, red, green, blue, alpha;
};
struct ParticleScaleKey {
    float time, scale;
};
struct ParticleForce {
    float from, to, x, y;
};

// The 16-bit index limit: slot counts whose vertices reach it use 32-bit indices.
inline constexpr std::uint32_t kParticle16BitVertexLimit = 65540;

class cParticleEmitter {
public:
    cParticleEmitter();
    cParticleEmitter(const cParticleEmitter&) = delete;
    cParticleEmitter& operator=(const cParticleEmitter&) = delete;
    ~cParticleEmitter();

    void SetManager(cSpriteMgrEx* newManager);
    // Every setting below ignores NaN and infinite values.
    void SetPosition(float newX, float newY);
    void Offset(float dx, float dy);
    void SetDirection(float dx, float dy);
    void SetAngle(float degrees);
    void SetAngleRad(float radians);
    void SetVelocityRange(float a, float b);
    void SetRotationRange(float aDegrees, float bDegrees);
    void SetRotationRangeRad(float a, float b);
    void SetSize(float newSize);
    void SetDepth(int newDepth);
    void SetFrequency(float perSecond);
    void SetLife(float seconds);
    void SetMax(int count) { maxParticles = count; }
    void ResetCount() { emittedCount = 0; }
    bool GetMaxReached() const { return maxParticles >= 0 && !someAlive && emittedCount >= maxParticles; }
    void SetStartZone(float x1, float y1, float x2, float y2);
    void SetImage(cImage* newImage);
    void SetTransparency(int mode);
    void AddColorKeyFrame(float time, std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a);
    void AddScaleKeyFrame(float time, float scale);
    void AddForce(float from, float to, float fx, float fy);
    void ClearColorKeyFrames() {
        ClearKeys(colorKeys);
        RefreshSpans();
    }
    void ClearScaleKeyFrames() {
        ClearKeys(scaleKeys);
        RefreshSpans();
    }
    void ClearForces() { ClearKeys(forces); }

    // Emits what the step owes (at most one ring of slots and never past the maximum), then
    // moves every live particle. A step that is not a positive finite number does nothing.
    void Update(float dt);
    // One draw call for every live particle on screen, newest first.
    void Draw();

    std::uint32_t GetSlotCount() const { return static_cast<std::uint32_t>(slots.size()); }
    const std::vector<Particle>& GetSlots() const { return slots; }
    const std::vector<ParticleColorKey>& GetColorKeys() const { return colorKeys; }
    const std::vector<ParticleScaleKey>& GetScaleKeys() const { return scaleKeys; }
    const std::vector<ParticleForce>& GetForces() const { return forces; }
    cImage* GetImage() const { return image; }
    const RenderState& GetRenderState() const { return renderState; }

    std::uint32_t id = 0;
    float x = 0.0f, y = 0.0f;
    float dirX = 0.0f, dirY = 10.0f;
    float spread = 10.0f;
    float velocityMin = 1.0f, velocityMax = 1.0f;
    float size = 0.0f;
    float depthValue = 0.001f;
    std::int32_t depth = 10;
    float life = 3.0f;
    float frequency = 10.0f;
    float emitDebt = 0.0f;
    std::uint32_t nextSlot = 0;
    float rotationMin = 0.0f, rotationMax = 0.0f;
    std::int32_t transparency = 1;
    bool interpolateColor = true;
    bool faceDirection = false;
    bool visible = true;
    bool active = true;
    bool someAlive = false;
    bool fixedToScreen = false;
    std::int32_t maxParticles = -1;
    std::int32_t emittedCount = 0;
    float startZone[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    std::uint32_t imageId = 0;

private:
    template <class Key>
    static void ClearKeys(std::vector<Key>& keys) {
        std::vector<Key>().swap(keys);
    }
    void ResizeSlots();
    void RefreshSpans();
    void Emit();
    void GrowBatchArray();
    void GrowBatch(Renderer* renderer);
    cShader* CurrentShader() const;

    cImage* image = nullptr;
    std::vector<Particle> slots;
    std::vector<ParticleForce> forces;
    std::vector<ParticleColorKey> colorKeys;
    std::vector<ParticleScaleKey> scaleKeys;
    std::vector<float> colorSpanInverse;
    std::vector<float> scaleSpanInverse;
    VertexHandle vertexHandle = nullptr;
    PipelineRef pipeline = nullptr;
    ShaderBindingData bindingData = nullptr;
    RenderState renderState;
    VertexLayout vertexLayout;
    cShader* layoutShader = nullptr;
    std::uint32_t vertexCapacity = 0;
    std::vector<SpriteVertex> vertices;
    // What the last update or draw left in the batch, under fillKey (everything the vertices
    // depend on besides the particles): nothing known, each chunk's count of quads on screen, or
    // the quads themselves (filledQuads). Whatever moves particles or reshapes the ring outside
    // an update forgets it.
    enum class BatchState : std::uint8_t { unknown, counted, filled };
    BatchState batchState = BatchState::unknown;
    std::array<std::uint32_t, 20> fillKey{};
    std::vector<std::uint32_t> chunkQuads;
    std::uint32_t filledQuads = 0;
    // Set by a draw, cleared by an update: an update fills the batch only for an emitter that is
    // being drawn, and only once between two draws.
    bool drawnSinceUpdate = false;
    cSpriteMgrEx* manager = nullptr;
};

// ---- the script's emitters (particle_commands.cpp) ----

IdTable<cParticleEmitter>& ParticleEmitterTable();
// Every emitter stepped by the frame time (the frame's 2D update).
void UpdateParticleEmitters(float dt);
// Master reset and clean-up: every emitter destroyed; automatic IDs restart.
void DeleteAllParticleEmitters();
// Draw-list kind 2.
void InstallParticleHooks();

} // namespace QEL
