// 2D particle emitters: the commands in an assembled program, emission and its bounds, key
// frames and forces over a particle's life, and drawing over the recording renderer.
#include "commands/command_handlers.h"
#include "foundation/processors.h"
#include "foundation/random.h"
#include "interpreter/run_program_support.h"
#include "scene2d/particle_emitter.h"
#include "sprite_test_support.h"

#include <algorithm>
#include <cmath>
#include <limits>

using namespace QEL;
using namespace QELTest;

namespace {

class Particles : public SpriteTest {
protected:
    void SetUp() override {
        SpriteTest::SetUp();
        InstallParticleHooks();
    }
    void TearDown() override {
        DeleteAllParticleEmitters();
        SpriteTest::TearDown();
    }
    static int Alive(const cParticleEmitter& e) {
        const auto& slots = e.GetSlots();
        return static_cast<int>(
            std::count_if(slots.begin(), slots.end(), [](const Particle& p) { return p.alive; }));
    }
};

TEST_F(Particles, CommandsClampAndReport) {
    ScriptRun run;
    ASSERT_TRUE(run.Load(R"(
.int e
.int slots
.float angle
.float angleRad
.float freq
.float lifeLow
.float lifeHigh
.int negative
.float missingX
PUSHFLOAT 5.0
PUSHFLOAT 6.0
CREATEPARTICLES_L_F_F
STOREGINT e
LOADGINT e
PUSHFLOAT 400.0
SETPARTICLESANGLE_0_L_F
LOADGINT e
GETPARTICLESANGLE_F_L
STOREGFLOAT angle
LOADGINT e
PUSHFLOAT 10.0
SETPARTICLESANGLERAD_0_L_F
LOADGINT e
GETPARTICLESANGLERAD_F_L
STOREGFLOAT angleRad
LOADGINT e
PUSHFLOAT 1000.0
SETPARTICLESFREQUENCY_0_L_F
LOADGINT e
GETPARTICLESFREQUENCY_F_L
STOREGFLOAT freq
LOADGINT e
PUSHFLOAT 0.0
SETPARTICLESLIFE_0_L_F
LOADGINT e
GETPARTICLESLIFE_F_L
STOREGFLOAT lifeLow
LOADGINT e
PUSHFLOAT 500.0
SETPARTICLESLIFE_0_L_F
LOADGINT e
GETPARTICLESLIFE_F_L
STOREGFLOAT lifeHigh
PUSHINT 0
PUSHFLOAT 1.0
PUSHFLOAT 1.0
CREATEPARTICLES_0_L_F_F
LOADGINT e
PUSHFLOAT 1.0
PUSHFLOAT 1.0
CREATEPARTICLES_0_L_F_F
PUSHINT -3
PUSHFLOAT 1.0
PUSHFLOAT 1.0
CREATEPARTICLES_0_L_F_F
PUSHINT -3
GETPARTICLESEXISTS_L_L
STOREGINT negative
PUSHINT 42
GETPARTICLESX_F_L
STOREGFLOAT missingX
LOADGINT e
PUSHINT 42
SETPARTICLESIMAGE_0_L_L
PUSHINT 42
DELETEPARTICLES_0_L
END
)"));
    ASSERT_EQ(run.RunToEnd(), 3) << run.LastError();
    EXPECT_EQ(run.Int("e"), 100001);
    EXPECT_FLOAT_EQ(run.Float("angle"), 360.0f);
    EXPECT_FLOAT_EQ(run.Float("angleRad"), 6.2831855f);
    EXPECT_FLOAT_EQ(run.Float("freq"), 500.0f);
    EXPECT_FLOAT_EQ(run.Float("lifeLow"), 0.001f);
    EXPECT_FLOAT_EQ(run.Float("lifeHigh"), 120.0f);
    EXPECT_EQ(run.Int("negative"), 1);
    EXPECT_FLOAT_EQ(run.Float("missingX"), 0.0f);
    EXPECT_EQ(run.Errors(), (std::vector<std::string>{
                                "Failed to create particle emitter 0, ID must be greater than 0",
                                "Failed to create particle emitter 100001, ID already exists",
                                "Failed to get particle emitter 42 X, emitter does not exist",
                                "Failed to set particle emitter 100001 image, image 42 does not exist",
                            }));
    const cParticleEmitter* created = ParticleEmitterTable().Find(100001);
    EXPECT_TRUE(SpriteManager().Contains(created));
    DELETEPARTICLES_0_L(100001);
    EXPECT_FALSE(SpriteManager().Contains(created)); // the emitter left the draw list
    DELETEPARTICLES_0_L(100001);
}

TEST_F(Particles, SettersOrderAndClamp) {
    cParticleEmitter e;
    e.SetVelocityRange(5.0f, -1.0f);
    EXPECT_FLOAT_EQ(e.velocityMin, 0.001f);
    EXPECT_FLOAT_EQ(e.velocityMax, 5.0f);
    e.SetRotationRange(90.0f, -90.0f);
    EXPECT_FLOAT_EQ(e.rotationMin, -1.5707964f);
    EXPECT_FLOAT_EQ(e.rotationMax, 1.5707964f);
    e.SetStartZone(10.0f, 20.0f, -10.0f, -20.0f);
    EXPECT_EQ(std::vector<float>(e.startZone, e.startZone + 4), (std::vector<float>{-10, -20, 10, 20}));
    e.SetAngle(-5.0f);
    EXPECT_EQ(e.spread, 0.0f);

    e.AddColorKeyFrame(1.0f, 255, 0, 0, 255);
    e.AddColorKeyFrame(0.5f, 0, 255, 0, 255);
    e.AddColorKeyFrame(0.0f, 1, 1, 1, 1);
    e.AddColorKeyFrame(-2.0f, 2, 2, 2, 2); // time 0, in front of the existing key at 0
    std::vector<float> times, greens;
    for (const ParticleColorKey& k : e.GetColorKeys()) {
        times.push_back(k.time);
        greens.push_back(k.green * 255.0f);
    }
    EXPECT_EQ(times, (std::vector<float>{0.0f, 0.0f, 0.5f, 1.0f}));
    EXPECT_FLOAT_EQ(greens[0], 2.0f);

    e.AddForce(2.0f, 1.0f, 5.0f, 5.0f);
    EXPECT_TRUE(e.GetForces().empty());
    e.AddForce(-1.0f, 1.0f, 5.0f, 5.0f);
    ASSERT_EQ(e.GetForces().size(), 1u);
    EXPECT_EQ(e.GetForces()[0].from, 0.0f);

    // Slots: 12 until frequency or life is set, then ceil(f x life) + 2, never shrinking.
    EXPECT_EQ(e.GetSlotCount(), 12u);
    e.SetLife(3.0f);
    EXPECT_EQ(e.GetSlotCount(), 32u);
    e.SetFrequency(100.0f);
    EXPECT_EQ(e.GetSlotCount(), 302u);
    e.SetFrequency(10.0f);
    EXPECT_EQ(e.GetSlotCount(), 302u);

    const std::uint32_t word = e.GetRenderState().flags;
    e.SetTransparency(7);
    EXPECT_EQ(e.GetRenderState().flags, word);
    EXPECT_EQ(e.transparency, 7);
    e.SetTransparency(2);
    EXPECT_NE(e.GetRenderState().flags, word);
}

// NaN and the infinities leave every setting as it was: a NaN frequency once became the ring's
// size and ended the program.
TEST_F(Particles, NonFiniteSettingsChangeNothing) {
    ScriptRun run(1);
    ASSERT_TRUE(run.Load(R"(
.float freq
.float life
PUSHINT 1
PUSHFLOAT 10.0
PUSHFLOAT 10.0
CREATEPARTICLES_0_L_F_F
PUSHINT 1
PUSHFLOAT nan
SETPARTICLESFREQUENCY_0_L_F
PUSHINT 1
PUSHFLOAT nan
SETPARTICLESLIFE_0_L_F
PUSHINT 1
PUSHFLOAT inf
UPDATEPARTICLES_0_L_F
PUSHINT 1
GETPARTICLESFREQUENCY_F_L
STOREGFLOAT freq
PUSHINT 1
GETPARTICLESLIFE_F_L
STOREGFLOAT life
END
)"));
    ASSERT_EQ(run.RunToEnd(), 3) << run.LastError();
    EXPECT_EQ(run.Float("freq"), 10.0f);
    EXPECT_EQ(run.Float("life"), 3.0f);

    struct Settings {
        std::vector<float> values;
        std::size_t slots, colorKeys, scaleKeys, forces;
        bool operator==(const Settings&) const = default;
    };
    const auto settings = [](const cParticleEmitter& e) {
        return Settings{{e.x, e.y, e.dirX, e.dirY, e.spread, e.velocityMin, e.velocityMax, e.size, e.life,
                         e.frequency, e.rotationMin, e.rotationMax, e.startZone[0], e.startZone[1],
                         e.startZone[2], e.startZone[3]},
                        e.GetSlotCount(),
                        e.GetColorKeys().size(),
                        e.GetScaleKeys().size(),
                        e.GetForces().size()};
    };
    for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()}) {
        SCOPED_TRACE(bad);
        cParticleEmitter e;
        e.SetPosition(1.0f, 2.0f);
        e.SetFrequency(20.0f);
        e.SetLife(1.0f);
        e.SetSize(5.0f);
        const Settings before = settings(e);
        e.SetPosition(bad, 0.0f);
        e.SetDirection(0.0f, bad);
        e.SetAngle(bad);
        e.SetAngleRad(bad);
        e.SetVelocityRange(bad, 2.0f);
        e.SetRotationRange(1.0f, bad);
        e.SetRotationRangeRad(bad, 1.0f);
        e.SetSize(bad);
        e.SetFrequency(bad);
        e.SetLife(bad);
        e.SetStartZone(0.0f, 0.0f, bad, 1.0f);
        e.AddColorKeyFrame(bad, 1, 2, 3, 4);
        e.AddScaleKeyFrame(bad, 1.0f);
        e.AddScaleKeyFrame(1.0f, bad);
        e.AddForce(0.0f, bad, 1.0f, 1.0f);
        e.AddForce(0.0f, 1.0f, bad, 1.0f);
        EXPECT_EQ(settings(e), before);
        // A bad step is skipped and leaves emission going.
        e.Update(bad);
        e.Offset(bad, 0.0f);
        e.Update(0.5f);
        EXPECT_EQ(Alive(e), 10);
        for (const Particle& p : e.GetSlots()) {
            if (p.alive) {
                EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
            }
        }
    }
}

TEST_F(Particles, EmissionIsBoundedByTheMaximumAndTheSlots) {
    cParticleEmitter e;
    e.SetFrequency(500.0f);
    e.SetMax(5);
    e.Update(1.0f); // as listed this emitted 500; the maximum holds it to 5
    EXPECT_EQ(e.emittedCount, 5);
    EXPECT_EQ(Alive(e), 5);
    EXPECT_FALSE(e.GetMaxReached()); // particles still live
    e.Update(5.0f);
    EXPECT_EQ(e.emittedCount, 5);
    EXPECT_EQ(Alive(e), 0);
    EXPECT_FALSE(e.GetMaxReached()); // they were alive when this update began
    e.Update(0.01f);
    EXPECT_TRUE(e.GetMaxReached());
    e.ResetCount();
    e.Update(0.01f);
    EXPECT_EQ(e.emittedCount, 5);

    // A maximum of 0 emits nothing and is reached at once; a reset does not restart it.
    cParticleEmitter none;
    none.SetMax(0);
    none.Update(1.0f);
    none.ResetCount();
    none.Update(1.0f);
    EXPECT_EQ(none.emittedCount, 0);
    EXPECT_TRUE(none.GetMaxReached());
    none.SetMax(-1);
    none.Update(1.0f);
    EXPECT_EQ(none.emittedCount, 10);

    // A huge step fills the ring once instead of looping over emissions that overwrite it.
    cParticleEmitter burst;
    burst.Update(1.0e30f);
    EXPECT_EQ(burst.emittedCount, 12);
    EXPECT_LT(burst.emitDebt, 1.0f);

    // Steps of 0 or below, or an inactive emitter, change nothing.
    cParticleEmitter idle;
    idle.Update(0.0f);
    idle.Update(-1.0f);
    idle.active = false;
    idle.Update(1.0f);
    EXPECT_EQ(idle.emittedCount, 0);
}

TEST_F(Particles, KeyFramesAndForcesFollowTheParticleAge) {
    cParticleEmitter e;
    e.SetAngle(0.0f);
    e.SetDirection(0.0f, 0.0f);
    e.SetFrequency(1.0f);
    e.AddColorKeyFrame(0.0f, 0, 0, 0, 255);
    e.AddColorKeyFrame(1.0f, 255, 255, 255, 255);
    e.AddScaleKeyFrame(0.0f, 1.0f);
    e.AddScaleKeyFrame(2.0f, 3.0f);
    e.AddForce(0.0f, 0.5f, 10.0f, 0.0f);
    e.Update(1.0f); // emits one, then ages it by the same step
    ASSERT_EQ(Alive(e), 1);
    e.SetFrequency(0.0f);
    const Particle* p = nullptr;
    for (const Particle& slot : e.GetSlots())
        if (slot.alive) p = &slot;
    // After one second: past the colour's last key, halfway through the scale.
    EXPECT_FLOAT_EQ(p->red, 1.0f);
    EXPECT_FLOAT_EQ(p->scale, 2.0f);
    EXPECT_FLOAT_EQ(p->vx, 0.0f); // the force ended at 0.5 s, the step started at 0 and ended at 1
    EXPECT_FLOAT_EQ(p->x, 0.0f);

    cParticleEmitter stepwise;
    stepwise.SetAngle(0.0f);
    stepwise.interpolateColor = false;
    stepwise.AddColorKeyFrame(0.0f, 0, 0, 0, 255);
    stepwise.AddColorKeyFrame(1.0f, 255, 255, 255, 255);
    stepwise.AddForce(0.0f, 0.5f, 10.0f, 0.0f);
    stepwise.Update(0.1f);
    stepwise.SetFrequency(0.0f);
    for (int i = 0; i < 5; ++i) stepwise.Update(0.1f);
    const Particle& first = stepwise.GetSlots()[0];
    EXPECT_FLOAT_EQ(first.red, 0.0f);   // no blending before the key's time
    EXPECT_NEAR(first.vx, 4.0f, 1e-5f); // pushed while its age was below 0.5
    for (int i = 0; i < 5; ++i) stepwise.Update(0.1f);
    EXPECT_FLOAT_EQ(first.red, 1.0f);
}

TEST_F(Particles, EachEmitterDrawsInOneCall) {
    auto* a = new cParticleEmitter();
    auto* b = new cParticleEmitter();
    ParticleEmitterTable().Insert(a, 1);
    ParticleEmitterTable().Insert(b, 2);
    for (cParticleEmitter* e : {a, b}) {
        e->SetManager(&SpriteManager());
        e->SetPosition(50.0f, 50.0f);
        e->SetSize(2.0f);
        e->SetFrequency(100.0f);
    }
    b->visible = false;
    UpdateParticleEmitters(0.5f);
    GetFrameTiming().particleQuadsDrawn = 0;
    renderer_.Reset();
    SpriteManager().DrawAll(0, 0);
    ASSERT_EQ(renderer_.draws.size(), 1u);
    EXPECT_EQ(renderer_.draws[0].count, 50 * 6);
    EXPECT_EQ(GETPARTICLEDRAWNQUADCOUNT_L_0(), 50);
    EXPECT_EQ(renderer_.draws[0].state.flags, 0x23132u);

    b->visible = true;
    b->SetImage(MakeImage(7, 4, 4));
    renderer_.Reset();
    SpriteManager().DrawAll(0, 0);
    EXPECT_EQ(renderer_.draws.size(), 2u);
    // A deleted image is dropped at the next draw.
    DeleteImageById(7);
    b->Draw();
    EXPECT_EQ(b->GetImage(), nullptr);
    EXPECT_EQ(b->imageId, 0u);

    // Particles off the screen write no quad.
    a->Offset(1000.0f, 0.0f);
    renderer_.Reset();
    a->Draw();
    EXPECT_TRUE(renderer_.draws.empty());
}

// Rings large enough to be moved and filled in chunks on several threads give the same particles
// and the same quads, in the same order, as on one thread; and quads written by the update of an
// emitter being drawn are those the draw would write. Here the ring is wrapped, its particles
// turn, fade and are pushed, and part of them are off the screen so that chunks write different
// numbers of quads; drawn after updates, after the particles moved, and after the view or the
// size changed.
TEST_F(Particles, LargeRingsMoveAndFillAlikeOnOneThreadOrMany) {
    struct Outcome {
        std::vector<float> particles;
        std::vector<std::vector<std::uint8_t>> vertices;
        std::vector<int> counts;
    };
    // forget: the particles are moved by nothing before each draw, which leaves the draw to fill.
    auto run = [this](int processors, bool forget) {
        SetProcessorCountOverride(processors);
        LcgState = 1;
        cParticleEmitter e;
        e.SetPosition(50.0f, 50.0f);
        e.SetSize(1.0f);
        e.SetStartZone(-100.0f, -100.0f, 100.0f, 100.0f);
        e.SetFrequency(500.0f);
        e.SetLife(30.0f);
        e.SetVelocityRange(0.5f, 2.0f);
        e.SetRotationRange(-90.0f, 90.0f);
        e.AddColorKeyFrame(0.0f, 255, 0, 0, 255);
        e.AddColorKeyFrame(10.0f, 0, 255, 0, 128);
        e.AddColorKeyFrame(20.0f, 0, 0, 255, 0);
        e.AddScaleKeyFrame(0.0f, 1.0f);
        e.AddScaleKeyFrame(25.0f, 3.0f);
        e.AddForce(1.0f, 5.0f, 0.0f, 2.0f);
        for (int i = 0; i < 80; ++i) e.Update(0.5f);
        Outcome out;
        auto draw = [&] {
            if (forget) e.Offset(0.0f, 0.0f);
            renderer_.Reset();
            e.Draw();
            ASSERT_EQ(renderer_.draws.size(), 1u);
            out.vertices.push_back(renderer_.draws[0].vertices);
            out.counts.push_back(renderer_.draws[0].count);
        };
        draw();
        e.Offset(30.0f, 0.0f);
        draw();
        for (int i = 0; i < 2; ++i) {
            e.Update(0.5f);
            draw();
            draw();
        }
        e.Update(0.5f);
        GetDisplayMapping().viewOffsetY = -40.0f;
        draw();
        GetDisplayMapping().viewOffsetY = 0.0f;
        e.Update(0.5f);
        e.SetSize(2.0f);
        draw();
        for (const Particle& p : e.GetSlots())
            out.particles.insert(out.particles.end(), {p.x, p.y, p.vx, p.vy, p.angle, p.scale, p.age, p.red,
                                                       p.green, p.blue, p.alpha, p.alive ? 1.0f : 0.0f});
        SetProcessorCountOverride(0);
        return out;
    };
    const Outcome one = run(1, true);
    ASSERT_EQ(one.counts.size(), 8u);
    for (int count : one.counts) {
        EXPECT_GT(count, 0);
        EXPECT_LT(count, 15002 * 6); // some off the screen
    }
    EXPECT_NE(one.counts[0], one.counts[1]);
    EXPECT_NE(one.counts[5], one.counts[6]);
    EXPECT_TRUE(one.vertices[2] == one.vertices[3]);
    for (const auto& [processors, forget] : {std::pair{1, false}, {8, true}, {8, false}}) {
        const Outcome other = run(processors, forget);
        EXPECT_EQ(other.counts, one.counts) << processors << forget;
        EXPECT_TRUE(other.particles == one.particles) << processors << forget;
        for (std::size_t i = 0; i < other.vertices.size() && i < one.vertices.size(); ++i)
            EXPECT_TRUE(other.vertices[i] == one.vertices[i]) << processors << forget << " draw " << i;
    }
}

} // namespace
