// Script commands over 2D particle emitters: the table, creation and deletion, the settings, key
// frames and forces, and the frame's update of every emitter. Each finds its emitter and calls
// cParticleEmitter; the limits are the emitter's.
#include "commands/command_handlers.h"
#include "core/frame_timing.h"
#include "foundation/app_errors.h"
#include "foundation/id_table.h"
#include "scene2d/image.h"
#include "scene2d/particle_emitter.h"
#include "scene2d/sprite_hooks.h"
#include "scene2d/sprite_manager.h"

namespace QEL {

namespace {

// Spread is held in radians, so the degree getter converts it back with this factor.
constexpr float kRadiansToDegrees = 180.0f / 3.1415927f;

// The emitter of a script ID, or null after the command's message formatted with the ID.
cParticleEmitter* EmitterFor(int id, const char* message) {
    // Each message takes exactly one %d, which receives the script ID.
    cParticleEmitter* emitter = ParticleEmitterTable().Find(static_cast<std::uint32_t>(id));
    if (!emitter) ReportErrorF(message, id);
    return emitter;
}

// For a missing emitter this reports the message and answers a value-initialised Result, 0 or
// 0.0f. The answer alone cannot tell that case from a real zero.
template <class Result, class Get>
Result Read(int id, const char* message, Get get) {
    const cParticleEmitter* emitter = EmitterFor(id, message);
    return emitter ? static_cast<Result>(get(*emitter)) : Result();
}

template <class Fn>
void Change(int id, const char* message, Fn change) {
    // The change runs only when the emitter is found; otherwise the only effect is the message.
    if (cParticleEmitter* emitter = EmitterFor(id, message)) change(*emitter);
}

// The emitter enters the table before its ID is set. SetManager adds it to the sprite manager,
// which draws it through the particle draw list. SetPosition ignores non-finite coordinates, so
// NaN input leaves the emitter at its initial position.
void Create(std::uint32_t id, float x, float y) {
    auto* emitter = new cParticleEmitter();
    ParticleEmitterTable().Insert(emitter, id);
    emitter->id = id;
    emitter->SetPosition(x, y);
    emitter->SetManager(&SpriteManager());
}

} // namespace

IdTable<cParticleEmitter>& ParticleEmitterTable() {
    // The function-local static is built on the first call, so whichever command first touches the
    // table creates it.
    static IdTable<cParticleEmitter> table(256);
    return table;
}

// Walks the table with its own First/Next cursor. Update returns at once for inactive emitters and
// for a dt that is not positive or not finite.
void UpdateParticleEmitters(float dt) {
    IdTable<cParticleEmitter>& table = ParticleEmitterTable();
    for (cParticleEmitter* emitter = table.First(); emitter; emitter = table.Next()) emitter->Update(dt);
}

void DeleteAllParticleEmitters() {
    ParticleEmitterTable().DestroyWithItems();
}

void InstallParticleHooks() {
    // Items in the particle draw list are cast straight back to cParticleEmitter. Depth sorting
    // reads the integer depth, not the scaled z value.
    DrawListKindHooks& list = GetDrawListKindHooks(kDrawListParticles);
    list.getDepth = [](void* item) { return static_cast<cParticleEmitter*>(item)->depth; };
    list.draw = [](void* item) { static_cast<cParticleEmitter*>(item)->Draw(); };
}

// ---- creation and lifetime ----

int CREATEPARTICLES_L_F_F(float x, float y) {
    // When no automatic ID is free, the message is reported and 0 is answered without creating an
    // emitter.
    const std::uint32_t id = ParticleEmitterTable().FindFreeId(IdTableBase::kHighestAutomaticId);
    if (id == 0) {
        ReportError("Failed to create particle emitter, no free ID found");
        return 0;
    }
    Create(id, x, y);
    return static_cast<int>(id);
}

void CREATEPARTICLES_0_L_F_F(int id, float x, float y) {
    // Only 0 is rejected here. A negative ID is cast to an unsigned value, so -1 becomes
    // 4294967295.
    if (id == 0) {
        ReportErrorF("Failed to create particle emitter %d, ID must be greater than 0", id);
        return;
    }
    if (ParticleEmitterTable().Find(static_cast<std::uint32_t>(id))) {
        ReportErrorF("Failed to create particle emitter %d, ID already exists", id);
        return;
    }
    Create(static_cast<std::uint32_t>(id), x, y);
}

void DELETEPARTICLES_0_L(int id) {
    // Erase hands back the removed emitter, or null for an unknown ID. Deleting null does nothing,
    // so an unknown ID is ignored without a message.
    delete ParticleEmitterTable().Erase(static_cast<std::uint32_t>(id));
}

int GETPARTICLESEXISTS_L_L(int id) {
    return ParticleEmitterTable().Find(static_cast<std::uint32_t>(id)) ? 1 : 0;
}

// ---- running ----

void UPDATEPARTICLES_0_L_F(int id, float seconds) {
    // Advances the emitter by the given seconds on top of the frame's own update of every emitter.
    Change(id, "Failed to update particle emitter %d, emitter does not exist",
           [&](cParticleEmitter& e) { e.Update(seconds); });
}

void DRAWPARTICLES_0_L(int id) {
    // Draw does nothing for an invisible emitter or one with no live particles. A second draw
    // before the next update reuses the quads already filled.
    Change(id, "Failed to draw particle emitter %d, emitter does not exist",
           [](cParticleEmitter& e) { e.Draw(); });
}

void OFFSETPARTICLES_0_L_F_F(int id, float dx, float dy) {
    // Moves only the live particles and leaves the emitter's position alone. Non-finite offsets
    // are ignored.
    Change(id, "Failed to offset particle emitter %d, emitter does not exist",
           [&](cParticleEmitter& e) { e.Offset(dx, dy); });
}

void RESETPARTICLECOUNT_0_L(int id) {
    Change(id, "Failed to reset particle emitter %d count, emitter does not exist",
           [](cParticleEmitter& e) { e.ResetCount(); });
}

void SETPARTICLESMAX_0_L_L(int id, int count) {
    // Update stops adding to the emission debt once the emitted count reaches the maximum; a
    // negative maximum means no limit.
    Change(id, "Failed to set particle emitter %d max, emitter does not exist",
           [&](cParticleEmitter& e) { e.SetMax(count); });
}

int GETPARTICLESMAXREACHED_L_L(int id) {
    return Read<int>(id, "Failed to get particle emitter %d max reached, emitter does not exist",
                     [](const cParticleEmitter& e) { return e.GetMaxReached() ? 1 : 0; });
}

void SETPARTICLESACTIVE_0_L_L(int id, int on) {
    // An inactive emitter is skipped by Update entirely, so nothing is emitted and its live
    // particles freeze where they are.
    Change(id, "Failed to set particle emitter %d active, emitter does not exist",
           [&](cParticleEmitter& e) { e.active = on != 0; });
}

int GETPARTICLESACTIVE_L_L(int id) {
    return Read<int>(id, "Failed to get particle emitter %d active, emitter does not exist",
                     [](const cParticleEmitter& e) { return e.active ? 1 : 0; });
}

void SETPARTICLESVISIBLE_0_L_L(int id, int on) {
    // While hidden, Update fills no vertex batch and Draw returns at once.
    Change(id, "Failed to set particle emitter %d visibility, emitter does not exist",
           [&](cParticleEmitter& e) { e.visible = on != 0; });
}

int GETPARTICLESVISIBLE_L_L(int id) {
    return Read<int>(id, "Failed to get particle emitter %d visibility, emitter does not exist",
                     [](const cParticleEmitter& e) { return e.visible ? 1 : 0; });
}

void FIXPARTICLESTOSCREEN_0_L_L(int id, int on) {
    // Fixed particles use their positions as screen coordinates, and their size is not multiplied
    // by the zoom.
    Change(id, "Failed to fix particle emitter %d to screen, emitter does not exist",
           [&](cParticleEmitter& e) { e.fixedToScreen = on != 0; });
}

int GETPARTICLEDRAWNQUADCOUNT_L_0() {
    return GetFrameTiming().particleQuadsDrawn;
}

// ---- emission settings ----

void SETPARTICLESPOSITION_0_L_F_F(int id, float x, float y) {
    // Only particles emitted later start from the new position; those already alive keep their
    // paths.
    Change(id, "Failed to set particle emitter %d position, emitter does not exist",
           [&](cParticleEmitter& e) { e.SetPosition(x, y); });
}

float GETPARTICLESX_F_L(int id) {
    return Read<float>(id, "Failed to get particle emitter %d X, emitter does not exist",
                       [](const cParticleEmitter& e) { return e.x; });
}

float GETPARTICLESY_F_L(int id) {
    return Read<float>(id, "Failed to get particle emitter %d Y, emitter does not exist",
                       [](const cParticleEmitter& e) { return e.y; });
}

void SETPARTICLESDIRECTION_0_L_F_F(int id, float x, float y) {
    // The direction is the velocity in units per second before spread and speed factor. Its length
    // sets the base speed, which the spread then rotates.
    Change(id, "Failed to set particle emitter %d direction, emitter does not exist",
           [&](cParticleEmitter& e) { e.SetDirection(x, y); });
}

float GETPARTICLESDIRECTIONX_F_L(int id) {
    return Read<float>(id, "Failed to get particle emitter %d direction X, emitter does not exist",
                       [](const cParticleEmitter& e) { return e.dirX; });
}

float GETPARTICLESDIRECTIONY_F_L(int id) {
    return Read<float>(id, "Failed to get particle emitter %d direction Y, emitter does not exist",
                       [](const cParticleEmitter& e) { return e.dirY; });
}

void SETPARTICLESANGLE_0_L_F(int id, float degrees) {
    // The value is clamped to 0..360 and stored as radians, so an angle of 400 reads back as 360.
    Change(id, "Failed to set particle emitter %d angle, emitter does not exist",
           [&](cParticleEmitter& e) { e.SetAngle(degrees); });
}

void SETPARTICLESANGLERAD_0_L_F(int id, float radians) {
    // The value is clamped to 0..2π radians.
    Change(id, "Failed to set particle emitter %d angle, emitter does not exist",
           [&](cParticleEmitter& e) { e.SetAngleRad(radians); });
}

float GETPARTICLESANGLE_F_L(int id) {
    return Read<float>(id, "Failed to get particle emitter %d angle, emitter does not exist",
                       [](const cParticleEmitter& e) { return e.spread * kRadiansToDegrees; });
}

float GETPARTICLESANGLERAD_F_L(int id) {
    return Read<float>(id, "Failed to get particle emitter %d angle (in radians), emitter does not exist",
                       [](const cParticleEmitter& e) { return e.spread; });
}

void SETPARTICLESVELOCITYRANGE_0_L_F_F(int id, float a, float b) {
    // Both values are raised to at least 0.001 and then ordered, so (5, 2) becomes the range 2..5.
    // Each new particle multiplies its direction by a random factor in that range, and a range of
    // exactly 1..1 skips the draw.
    Change(id, "Failed to set particle emitter %d velocity range, emitter does not exist",
           [&](cParticleEmitter& e) { e.SetVelocityRange(a, b); });
}

void SETPARTICLESROTATIONRANGE_0_L_F_F(int id, float a, float b) {
    // The rotation range is converted to radians per second and ordered. When both ends are 0,
    // particles do not spin.
    Change(id, "Failed to set particle emitter %d rotation range, emitter does not exist",
           [&](cParticleEmitter& e) { e.SetRotationRange(a, b); });
}

void SETPARTICLESROTATIONRANGERAD_0_L_F_F(int id, float a, float b) {
    Change(id, "Failed to set particle emitter %d rotation range, emitter does not exist",
           [&](cParticleEmitter& e) { e.SetRotationRangeRad(a, b); });
}

void SETPARTICLESSTARTZONE_0_L_F_F_F_F(int id, float x1, float y1, float x2, float y2) {
    // The corners are ordered and offset from the emitter's position. For example, (10, 0, -10, 5)
    // starts particles at an x offset in -10..10 and a y offset in 0..5.
    Change(id, "Failed to set particle emitter %d start zone, emitter does not exist",
           [&](cParticleEmitter& e) { e.SetStartZone(x1, y1, x2, y2); });
}

void SETPARTICLESFREQUENCY_0_L_F(int id, float perSecond) {
    // The frequency is clamped to 0..500 per second, and the particle ring is then regrown from
    // the new frequency and life. A frequency of 0 stops emission.
    Change(id, "Failed to set particle emitter %d frequency, emitter does not exist",
           [&](cParticleEmitter& e) { e.SetFrequency(perSecond); });
}

float GETPARTICLESFREQUENCY_F_L(int id) {
    return Read<float>(id, "Failed to get particle emitter %d frequency, emitter does not exist",
                       [](const cParticleEmitter& e) { return e.frequency; });
}

void SETPARTICLESLIFE_0_L_F(int id, float seconds) {
    // Life is clamped to 0.001..120 seconds and also regrows the ring. A particle dies on the
    // first update after its age exceeds this.
    Change(id, "Failed to set particle emitter %d life, emitter does not exist",
           [&](cParticleEmitter& e) { e.SetLife(seconds); });
}

float GETPARTICLESLIFE_F_L(int id) {
    return Read<float>(id, "Failed to get particle emitter %d life, emitter does not exist",
                       [](const cParticleEmitter& e) { return e.life; });
}

void SETPARTICLESSIZE_0_L_F(int id, float size) {
    // A negative size becomes 0. The size is multiplied by the zoom unless the emitter is fixed to
    // the screen.
    Change(id, "Failed to set particle emitter %d size, emitter does not exist",
           [&](cParticleEmitter& e) { e.SetSize(size); });
}

float GETPARTICLESSIZE_F_L(int id) {
    return Read<float>(id, "Failed to get particle emitter %d size, emitter does not exist",
                       [](const cParticleEmitter& e) { return e.size; });
}

void SETPARTICLESDEPTH_0_L_L(int id, int depth) {
    // The vertices' z is depth / 10000, so depth 5 gives 0.0005.
    Change(id, "Failed to set particle emitter %d depth, emitter does not exist",
           [&](cParticleEmitter& e) { e.SetDepth(depth); });
}

int GETPARTICLESDEPTH_L_L(int id) {
    return Read<int>(id, "Failed to get particle emitter %d depth, emitter does not exist",
                     [](const cParticleEmitter& e) { return e.depth; });
}

void SETPARTICLESIMAGE_0_L_L(int id, int imageId) {
    // Image 0 clears the image, and the particles are then drawn with the colour-only shader. A
    // missing image leaves the current image unchanged.
    cParticleEmitter* emitter =
        EmitterFor(id, "Failed to set particle emitter %d image, emitter does not exist");
    if (!emitter) return;
    cImage* image = nullptr;
    if (imageId != 0) {
        image = ImageTable().Find(static_cast<std::uint32_t>(imageId));
        if (!image) {
            ReportErrorF("Failed to set particle emitter %d image, image %d does not exist", id, imageId);
            return;
        }
    }
    emitter->SetImage(image);
}

void SETPARTICLESTRANSPARENCY_0_L_L(int id, int mode) {
    // Modes outside 0..2 are stored but leave the render state unchanged.
    Change(id, "Failed to set particle emitter %d transparency, emitter does not exist",
           [&](cParticleEmitter& e) { e.SetTransparency(mode); });
}

void SETPARTICLESFACEDIRECTION_0_L_L(int id, int on) {
    // Facing the direction overrides the rotation range: each particle's angle becomes its
    // velocity's angle plus a quarter turn.
    Change(id, "Failed to set particle emitter %d face direction, emitter does not exist",
           [&](cParticleEmitter& e) { e.faceDirection = on != 0; });
}

void SETPARTICLESCOLORINTERPOLATION_0_L_L(int id, int on) {
    // With interpolation off, a particle's colour jumps at each key time. Scale keys are always
    // blended.
    Change(id, "Failed to set particle emitter %d color interpolation, emitter does not exist",
           [&](cParticleEmitter& e) { e.interpolateColor = on != 0; });
}

// ---- key frames and forces ----

void ADDPARTICLESCOLORKEYFRAME_0_L_F_L_L_L_L(int id, float time, int red, int green, int blue, int alpha) {
    // Time is clamped to 0 or more and each component is divided by 255, so 128 gives about 0.502.
    // A negative component is cast to a very large unsigned value. The first key by time gives new
    // particles their colour.
    Change(id, "Failed to add particle emitter %d color, emitter does not exist", [&](cParticleEmitter& e) {
        e.AddColorKeyFrame(time, static_cast<std::uint32_t>(red), static_cast<std::uint32_t>(green),
                           static_cast<std::uint32_t>(blue), static_cast<std::uint32_t>(alpha));
    });
}

void ADDPARTICLESSCALEKEYFRAME_0_L_F_F(int id, float time, float scale) {
    // Time and scale are each clamped to 0 or more. Keys stay sorted by time, and the first one
    // gives new particles their scale.
    Change(id, "Failed to add particle emitter %d scale, emitter does not exist",
           [&](cParticleEmitter& e) { e.AddScaleKeyFrame(time, scale); });
}

void ADDPARTICLESFORCE_0_L_F_F_F_F(int id, float from, float to, float x, float y) {
    // The force accelerates particles while their age is in [from, to), with from raised to 0. A
    // span where to does not exceed from is dropped silently. For example, (1, 3, 0, -50) lowers
    // vy by 50 a second between ages 1 and 3.
    Change(id, "Failed to add particle emitter %d force, emitter does not exist",
           [&](cParticleEmitter& e) { e.AddForce(from, to, x, y); });
}

void CLEARPARTICLESCOLORS_0_L(int id) {
    // The move step blends colours only with two or more keys, so live particles keep their
    // present colour afterwards.
    Change(id, "Failed to clear particle emitter %d colors, emitter does not exist",
           [](cParticleEmitter& e) { e.ClearColorKeyFrames(); });
}

void CLEARPARTICLESSCALES_0_L(int id) {
    // Live particles keep their present scale, since scale keys are blended only when there are
    // two or more.
    Change(id, "Failed to clear particle emitter %d scales, emitter does not exist",
           [](cParticleEmitter& e) { e.ClearScaleKeyFrames(); });
}

void CLEARPARTICLESFORCES_0_L(int id) {
    Change(id, "Failed to clear particle emitter %d forces, emitter does not exist",
           [](cParticleEmitter& e) { e.ClearForces(); });
}

} // namespace QEL
