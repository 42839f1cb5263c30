#pragma once
// 3D particle emitters: particles emitted from a point or box along a direction with a random
// spread and speed, coloured and scaled over their age by key frames, pushed by forces in age
// windows, and drawn as camera-facing quads in one draw per emitter.

#include "foundation/id_table.h"
#include "foundation/maths.h"
#include "renderer/renderer.h"

#include <cstdint>
#include <vector>

namespace QEL {

class cImage;
class cShader;

struct Particle3D {
    Vec3 position;
    Vec3 velocity;
    float red = 1.0f, green = 1.0f, blue = 1.0f, alpha = 1.0f;
    float scale = 1.0f;
    float age = 0.0f;
    bool alive = false;
    std::uint16_t colorKey = 0;
    std::uint16_t scaleKey = 0;
};

struct ParticleForce3D {
    float start, end, x, y, z;
};
struct ParticleColorKey3D {
    float time, red, green, blue, alpha;
};
struct ParticleScaleKey3D {
    float time, scale;
};

class cParticleEmitter3D {
public:
    static constexpr std::uint32_t kVisible = 0x1;
    static constexpr std::uint32_t kActive = 0x2;
    static constexpr std::uint32_t kColorInterpolation = 0x8;
    static constexpr std::uint32_t kAlive = 0x10;
    static constexpr std::uint32_t kIntIndices = 0x80;
    static constexpr std::uint32_t kFloatsPerVertex = 9;

    cParticleEmitter3D();
    cParticleEmitter3D(const cParticleEmitter3D&) = delete;
    cParticleEmitter3D& operator=(const cParticleEmitter3D&) = delete;
    ~cParticleEmitter3D();

    // Every setting below ignores NaN and infinite values.
    void SetPosition(float x, float y, float z);
    void SetDirection(float x, float y, float z, float newRoll);
    void SetDirectionRange(float range1, float range2);
    void SetVelocityRange(float a, float b);
    void SetSize(float newSize);
    void SetLife(float seconds);
    void SetFrequency(float perSecond);
    void SetStartZone(float x1, float y1, float z1, float x2, float y2, float z2);
    void SetMaxParticles(std::int32_t limit) { particleLimit = limit; }
    void ResetCount() { emittedCount = 0; }
    bool IsMaxReached() const;
    void SetVisible(int flag) { SetFlag(kVisible, flag != 0); }
    void SetActive(int flag) { SetFlag(kActive, flag != 0); }
    void SetColorInterpolation(int flag) { SetFlag(kColorInterpolation, flag != 0); }
    void SetTransparency(std::int32_t mode);
    void SetImage(cImage* newImage);
    void Offset(float x, float y, float z);
    void AddForce(float start, float end, float x, float y, float z);
    void ClearForces() { forces.clear(); }
    void AddColorKeyFrame(float time, int red, int green, int blue, int alpha);
    void InsertColorKeyFrame(float time, float red, float green, float blue, float alpha);
    void ClearColorKeyFrames() { colorKeys.clear(); }
    void AddScaleKeyFrame(float time, float newScale);
    void ClearScaleKeyFrames() { scaleKeys.clear(); }

    void Update(float dt);
    void Draw();

    std::uint32_t GetParticleCount() const { return static_cast<std::uint32_t>(particles.size()); }

    std::uint32_t id = 0;
    Vec3 position;
    Vec3 direction = Vec3(0.0f, 10.0f, 0.0f);
    float roll = 0.0f;
    float spread1 = 0.0f, spread2 = 0.0f;
    float velocityMin = 1.0f, velocityMax = 1.0f;
    float size = 0.0f;
    float life = 3.0f;
    float frequency = 10.0f;
    float accumulator = 0.0f;
    std::uint32_t nextSlot = 0;
    std::uint32_t flags = kVisible | kActive | kColorInterpolation;
    std::int32_t transparency = 1;
    std::int32_t particleLimit = -1;
    std::int32_t emittedCount = 0;
    Vec3 zoneMin, zoneMax;
    std::uint32_t imageId = 0;
    cImage* image = nullptr;
    // The ring, in slot order.
    std::vector<Particle3D> particles;
    std::vector<ParticleForce3D> forces;
    std::vector<ParticleColorKey3D> colorKeys;
    std::vector<ParticleScaleKey3D> scaleKeys;
    VertexHandle vertices = nullptr;
    PipelineRef pipeline = nullptr;
    ShaderBindingData binding = nullptr;
    RenderState renderState;
    VertexLayout layout;
    cShader* shader = nullptr;
    std::uint32_t vertexCapacity = 0;
    std::vector<float> vertexData;

private:
    void SetFlag(std::uint32_t bit, bool on) {
        if (on)
            flags |= bit;
        else
            flags &= ~bit;
    }
    void ResizeParticles();
    void Emit(Particle3D& particle);
    void UseShader(cShader* newShader);
};

// The emitters by ID (256 buckets); the table owns them.
IdTable<cParticleEmitter3D>& Particle3DTable();
// Every emitter advanced, or drawn, in table order.
void UpdateAllParticles3D(float dt);
void DrawAllParticles3D();
// Master reset and shutdown: every emitter deleted.
void DeleteAllParticles3D();
// Start-up: emitters hear that an image they draw was deleted.
void InstallParticle3DHooks();

} // namespace QEL
