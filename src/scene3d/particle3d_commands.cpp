// Script commands over 3D particle emitters. Every command but the create, delete and exists
// ones reports its printf message with the ID when the emitter is missing and returns 0.
#include "commands/command_handlers.h"
#include "foundation/app_errors.h"
#include "foundation/id_table.h"
#include "scene2d/image.h"
#include "scene3d/particles3d.h"

#include <cstdio>
#include <memory>

namespace QEL {
namespace {

// The emitter with the ID, or null after reporting the message (one %d for the ID).
cParticleEmitter3D* EmitterFor(int id, const char* format) {
    // The cast sends a negative ID to the table as its unsigned wrap.
    cParticleEmitter3D* emitter = Particle3DTable().Find(static_cast<std::uint32_t>(id));
    if (!emitter) {
        // Messages longer than 159 characters are cut short by snprintf. The format is expected to
        // hold one %d, filled with the signed ID.
        char message[160];
        std::snprintf(message, sizeof message, format, id);
        ReportError(message);
    }
    return emitter;
}

// The unique_ptr holds the emitter while its ID and position are set. release() hands the raw
// pointer to the table, where DELETE3DPARTICLES later destroys it.
void Create(std::uint32_t id, float x, float y, float z) {
    auto emitter = std::make_unique<cParticleEmitter3D>();
    emitter->id = id;
    emitter->SetPosition(x, y, z);
    Particle3DTable().Insert(emitter.release(), id);
}

} // namespace

int CREATE3DPARTICLES_L_F_F_F(float x, float y, float z) {
    // Asks for a free ID within the automatic range; 0 means none is left.
    const std::uint32_t id = Particle3DTable().FindFreeId(IdTableBase::kHighestAutomaticId);
    if (id == 0) {
        ReportError("Failed to create 3D particle emitter, no free ID found");
        return 0;
    }
    Create(id, x, y, z);
    return static_cast<int>(id);
}

void CREATE3DPARTICLES_0_L_F_F_F(int id, float x, float y, float z) {
    char message[128];
    // Only ID 0 is refused here. Any other value goes on to the duplicate check.
    if (id == 0) {
        std::snprintf(message, sizeof message,
                      "Failed to create 3D particle emitter %d, ID must be greater than 0", id);
        ReportError(message);
        return;
    }
    // An existing emitter with this ID is left untouched, and the command reports instead of
    // replacing it.
    if (Particle3DTable().Find(static_cast<std::uint32_t>(id))) {
        std::snprintf(message, sizeof message, "Failed to create 3D particle emitter %d, ID already exists",
                      id);
        ReportError(message);
        return;
    }
    Create(static_cast<std::uint32_t>(id), x, y, z);
}

void DELETE3DPARTICLES_0_L(int id) {
    // The table gives up its pointer and this command destroys the emitter. No report is made for
    // any ID.
    delete Particle3DTable().Erase(static_cast<std::uint32_t>(id));
}

int GET3DPARTICLESEXISTS_L_L(int id) {
    // A pure lookup: never reports, and returns 1 or 0.
    return Particle3DTable().Find(static_cast<std::uint32_t>(id)) ? 1 : 0;
}

// ---- settings ----

void SET3DPARTICLESPOSITION_0_L_F_F_F(int id, float x, float y, float z) {
    if (auto* e = EmitterFor(id, "Failed to set 3D particle emitter %d position, emitter does not exist"))
        e->SetPosition(x, y, z);
}

void SET3DPARTICLESDIRECTION_0_L_F_F_F_F(int id, float x, float y, float z, float roll) {
    // The direction and its roll go to the emitter together in one call.
    if (auto* e = EmitterFor(id, "Failed to set 3D particle emitter %d direction, emitter does not exist"))
        e->SetDirection(x, y, z, roll);
}

void SET3DPARTICLESDIRECTIONRANGE_0_L_F_F(int id, float range1, float range2) {
    // The report wording says "angle" for this range setter.
    if (auto* e = EmitterFor(id, "Failed to set 3D particle emitter %d angle, emitter does not exist"))
        e->SetDirectionRange(range1, range2);
}

void SET3DPARTICLESVELOCITYRANGE_0_L_F_F(int id, float a, float b) {
    // Both velocity bounds are passed as given, in argument order.
    if (auto* e =
            EmitterFor(id, "Failed to set 3D particle emitter %d velocity range, emitter does not exist"))
        e->SetVelocityRange(a, b);
}

void SET3DPARTICLESSIZE_0_L_F(int id, float size) {
    if (auto* e = EmitterFor(id, "Failed to set 3D particle emitter %d size, emitter does not exist"))
        e->SetSize(size);
}

void SET3DPARTICLESLIFE_0_L_F(int id, float seconds) {
    if (auto* e = EmitterFor(id, "Failed to set 3D particle emitter %d life, emitter does not exist"))
        e->SetLife(seconds);
}

void SET3DPARTICLESFREQUENCY_0_L_F(int id, float perSecond) {
    if (auto* e = EmitterFor(id, "Failed to set 3D particle emitter %d frequency, emitter does not exist"))
        e->SetFrequency(perSecond);
}

void SET3DPARTICLESMAX_0_L_L(int id, int count) {
    // The count goes to SetMaxParticles as a plain int.
    if (auto* e = EmitterFor(id, "Failed to set 3D particle emitter %d max, emitter does not exist"))
        e->SetMaxParticles(count);
}

void SET3DPARTICLESSTARTZONE_0_L_F_F_F_F_F_F(int id, float x1, float y1, float z1, float x2, float y2,
                                             float z2) {
    // The two corner triples are passed in order: first x1, y1, z1, then x2, y2, z2.
    if (auto* e = EmitterFor(id, "Failed to set 3D particle emitter %d start zone, emitter does not exist"))
        e->SetStartZone(x1, y1, z1, x2, y2, z2);
}

void SET3DPARTICLESACTIVE_0_L_L(int id, int flag) {
    // The int flag is passed unchanged, so any nonzero value reaches SetActive.
    if (auto* e = EmitterFor(id, "Failed to set 3D particle emitter %d active, emitter does not exist"))
        e->SetActive(flag);
}

void SET3DPARTICLESVISIBLE_0_L_L(int id, int flag) {
    if (auto* e = EmitterFor(id, "Failed to set 3D particle emitter %d visibility, emitter does not exist"))
        e->SetVisible(flag);
}

void SET3DPARTICLESCOLORINTERPOLATION_0_L_L(int id, int flag) {
    if (auto* e = EmitterFor(
            id, "Failed to set 3D particle emitter %d color interpolation, emitter does not exist"))
        e->SetColorInterpolation(flag);
}

void SET3DPARTICLESTRANSPARENCY_0_L_L(int id, int mode) {
    // The transparency mode number goes to the emitter as given.
    if (auto* e = EmitterFor(id, "Failed to set 3D particle emitter %d transparency, emitter does not exist"))
        e->SetTransparency(mode);
}

void SET3DPARTICLESIMAGE_0_L_L(int id, int imageId) {
    cParticleEmitter3D* e =
        EmitterFor(id, "Failed to set 3D particle emitter %d image, emitter does not exist");
    if (!e) return;
    cImage* image = nullptr;
    // Image 0 passes null with no lookup. A nonzero ID that is not found reports both IDs and
    // returns before SetImage, so the emitter's image stays as it was.
    if (imageId != 0) {
        image = ImageTable().Find(static_cast<std::uint32_t>(imageId));
        if (!image) {
            char message[128];
            std::snprintf(message, sizeof message,
                          "Failed to set 3D particle emitter %d image, image %d does not exist", id, imageId);
            ReportError(message);
            return;
        }
    }
    e->SetImage(image);
}

// ---- key frames and forces ----

void ADD3DPARTICLESCOLORKEYFRAME_0_L_F_L_L_L_L(int id, float time, int red, int green, int blue, int alpha) {
    // Colour key frames take integer channels, alongside the key time.
    if (auto* e = EmitterFor(id, "Failed to add 3D particle emitter %d color, emitter does not exist"))
        e->AddColorKeyFrame(time, red, green, blue, alpha);
}

void ADD3DPARTICLESSCALEKEYFRAME_0_L_F_F(int id, float time, float scale) {
    if (auto* e = EmitterFor(id, "Failed to add 3D particle emitter %d scale, emitter does not exist"))
        e->AddScaleKeyFrame(time, scale);
}

void ADD3DPARTICLESFORCE_0_L_F_F_F_F_F(int id, float start, float end, float x, float y, float z) {
    // Passes the start and end values and the force vector to AddForce in that order.
    if (auto* e = EmitterFor(id, "Failed to add 3D particle emitter %d force, emitter does not exist"))
        e->AddForce(start, end, x, y, z);
}

void CLEAR3DPARTICLESCOLORS_0_L(int id) {
    // Each clear command empties one list: colours here, then scales and forces below.
    if (auto* e = EmitterFor(id, "Failed to clear 3D particle emitter %d colors, emitter does not exist"))
        e->ClearColorKeyFrames();
}

void CLEAR3DPARTICLESSCALES_0_L(int id) {
    if (auto* e = EmitterFor(id, "Failed to clear 3D particle emitter %d scales, emitter does not exist"))
        e->ClearScaleKeyFrames();
}

void CLEAR3DPARTICLESFORCES_0_L(int id) {
    if (auto* e = EmitterFor(id, "Failed to clear 3D particle emitter %d forces, emitter does not exist"))
        e->ClearForces();
}

// ---- actions ----

void UPDATE3DPARTICLES_0_L_F(int id, float seconds) {
    // Advances the emitter by the given seconds.
    if (auto* e = EmitterFor(id, "Failed to update 3D particle emitter %d, emitter does not exist"))
        e->Update(seconds);
}

void DRAW3DPARTICLES_0_L(int id) {
    // Draws only this one emitter.
    if (auto* e = EmitterFor(id, "Failed to draw 3D particle emitter %d, emitter does not exist")) e->Draw();
}

void OFFSET3DPARTICLES_0_L_F_F_F(int id, float x, float y, float z) {
    // Passes the x, y, z offset straight to Offset.
    if (auto* e = EmitterFor(id, "Failed to offset 3D particle emitter %d, emitter does not exist"))
        e->Offset(x, y, z);
}

void RESET3DPARTICLECOUNT_0_L(int id) {
    // Calls ResetCount once the emitter is found.
    if (auto* e = EmitterFor(id, "Failed to reset 3D particle emitter %d count, emitter does not exist"))
        e->ResetCount();
}

// ---- queries ----

#define QEL_EMITTER_FLOAT(NAME, MESSAGE, EXPR)                                                               \
    float NAME(int id) {                                                                                     \
        const cParticleEmitter3D* e = EmitterFor(id, MESSAGE);                                               \
        return e ? (EXPR) : 0.0f;                                                                            \
    }

// Each getter made by the macro reads a field of the emitter directly. A missing emitter is
// reported and gives 0.0.
QEL_EMITTER_FLOAT(GET3DPARTICLESX_F_L, "Failed to get 3D particle emitter %d X, emitter does not exist",
                  e->position.x)
QEL_EMITTER_FLOAT(GET3DPARTICLESY_F_L, "Failed to get 3D particle emitter %d Y, emitter does not exist",
                  e->position.y)
QEL_EMITTER_FLOAT(GET3DPARTICLESZ_F_L, "Failed to get 3D particle emitter %d Z, emitter does not exist",
                  e->position.z)
QEL_EMITTER_FLOAT(GET3DPARTICLESDIRECTIONX_F_L,
                  "Failed to get 3D particle emitter %d direction X, emitter does not exist", e->direction.x)
QEL_EMITTER_FLOAT(GET3DPARTICLESDIRECTIONY_F_L,
                  "Failed to get 3D particle emitter %d direction Y, emitter does not exist", e->direction.y)
QEL_EMITTER_FLOAT(GET3DPARTICLESDIRECTIONZ_F_L,
                  "Failed to get 3D particle emitter %d direction Z, emitter does not exist", e->direction.z)
QEL_EMITTER_FLOAT(GET3DPARTICLESDIRECTIONRANGE1_F_L,
                  "Failed to get particle emitter %d direction range1, emitter does not exist", e->spread1)
QEL_EMITTER_FLOAT(GET3DPARTICLESDIRECTIONRANGE2_F_L,
                  "Failed to get particle emitter %d direction range2, emitter does not exist", e->spread2)
QEL_EMITTER_FLOAT(GET3DPARTICLESSIZE_F_L, "Failed to get 3D particle emitter %d size, emitter does not exist",
                  e->size)
QEL_EMITTER_FLOAT(GET3DPARTICLESLIFE_F_L, "Failed to get 3D particle emitter %d life, emitter does not exist",
                  e->life)
QEL_EMITTER_FLOAT(GET3DPARTICLESFREQUENCY_F_L,
                  "Failed to get 3D particle emitter %d frequency, emitter does not exist", e->frequency)

#undef QEL_EMITTER_FLOAT

int GET3DPARTICLESACTIVE_L_L(int id) {
    const cParticleEmitter3D* e =
        EmitterFor(id, "Failed to get 3D particle emitter %d active, emitter does not exist");
    // Tests the kActive bit of flags; a missing emitter reports and gives 0.
    return (e && (e->flags & cParticleEmitter3D::kActive)) ? 1 : 0;
}

int GET3DPARTICLESVISIBLE_L_L(int id) {
    const cParticleEmitter3D* e =
        EmitterFor(id, "Failed to get 3D particle emitter %d visibility, emitter does not exist");
    // Same pattern with the kVisible bit.
    return (e && (e->flags & cParticleEmitter3D::kVisible)) ? 1 : 0;
}

int GET3DPARTICLESMAXREACHED_L_L(int id) {
    const cParticleEmitter3D* e =
        EmitterFor(id, "Failed to get 3D particle emitter %d max reached, emitter does not exist");
    // Asks IsMaxReached; a missing emitter reports and gives 0.
    return (e && e->IsMaxReached()) ? 1 : 0;
}

} // namespace QEL
