// 3D particle emitters through their commands: assembled programs run by the real loop, the
// update checked against an independent numpy model, the draw against a recording renderer.
#include "commands/command_handlers.h"
#include "foundation/random.h"
#include "interpreter/run_program_support.h"
#include "renderer/shader.h"
#include "scene2d/image.h"
#include "scene3d/camera.h"
#include "scene3d/particles3d.h"
#include "support/recording_renderer.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

using namespace QEL;
using QELTest::ScriptRun;

namespace {

// Recording renderer for the draw tests. It keeps the base's recording with keepVertices turned
// off and supplies the two default particle shaders. It also counts uploads of 16-bit and 32-bit
// indices before passing each on to the base.
class ParticleRenderer : public QELTest::RecordingRenderer {
public:
    ParticleRenderer() { keepVertices = false; }
    // The two shaders differ only by the name handed to LoadShader; the other arguments are empty.
    QEL::cShader* CreateDefault3DParticlesColorShader() override {
        return LoadShader(nullptr, "", nullptr, "Default 3D Particles Color Shader");
    }
    QEL::cShader* CreateDefault3DParticlesTexShader() override {
        return LoadShader(nullptr, "", nullptr, "Default 3D Particles Tex Shader");
    }
    // Counting and then forwarding keeps the base's record of the call intact. The index-width
    // loop in the draw test reads these counters.
    QEL::RendererResult SetIndicesInt(QEL::VertexHandle handle, const std::uint32_t* data,
                                      std::uint32_t count) override {
        ++wideIndexSets;
        return RecordingRenderer::SetIndicesInt(handle, data, count);
    }
    QEL::RendererResult SetIndices(QEL::VertexHandle handle, const std::uint16_t* data,
                                   std::uint32_t count) override {
        ++narrowIndexSets;
        return RecordingRenderer::SetIndices(handle, data, count);
    }
    int wideIndexSets = 0;
    int narrowIndexSets = 0;
};

// TearDown deletes every emitter, so each test can create IDs 1, 5 or the first automatic ID
// afresh.
class Particles3D : public testing::Test {
protected:
    void TearDown() override { DeleteAllParticles3D(); }

    // Runs code as a fresh program with END appended and hands back its messages. EXPECT is used
    // rather than ASSERT so a failed load does not stop the helper, and the caller still receives
    // the list.
    std::vector<std::string> Run(const std::string& code) {
        ScriptRun run;
        EXPECT_TRUE(run.Load(code + "\n    END\n"));
        EXPECT_EQ(run.RunToEnd(), 3);
        return run.Errors();
    }
    // Returns the table's emitter by reference. Each test calls it only after creating that ID.
    // The reference is kept across later commands that change the same emitter in place.
    static cParticleEmitter3D& Emitter(int id) {
        return *Particle3DTable().Find(static_cast<std::uint32_t>(id));
    }
};

// The globals start at values the queries must overwrite (size 5, reached 5), so a query that
// wrote nothing would show. The direction range is set to 400 and 200 and reads back as 360 and
// 180.
TEST_F(Particles3D, NewEmitterDefaultsAndClamps) {
    ScriptRun run;
    ASSERT_TRUE(run.Load(R"(
.int id = 0
.int active = 0
.int visible = 0
.int reached = 5
.float dy = 0
.float life = 0
.float freq = 0
.float size = 5
.float range1 = 0
.float range2 = 0
    PUSHFLOAT 1.0
    PUSHFLOAT 2.0
    PUSHFLOAT 3.0
    CREATE3DPARTICLES_L_F_F_F
    STOREGINT id
    LOADGINT id
    GET3DPARTICLESDIRECTIONY_F_L
    STOREGFLOAT dy
    LOADGINT id
    GET3DPARTICLESLIFE_F_L
    STOREGFLOAT life
    LOADGINT id
    GET3DPARTICLESFREQUENCY_F_L
    STOREGFLOAT freq
    LOADGINT id
    GET3DPARTICLESSIZE_F_L
    STOREGFLOAT size
    LOADGINT id
    GET3DPARTICLESACTIVE_L_L
    STOREGINT active
    LOADGINT id
    GET3DPARTICLESVISIBLE_L_L
    STOREGINT visible
    LOADGINT id
    GET3DPARTICLESMAXREACHED_L_L
    STOREGINT reached
    LOADGINT id
    PUSHFLOAT 400.0
    PUSHFLOAT 200.0
    SET3DPARTICLESDIRECTIONRANGE_0_L_F_F
    LOADGINT id
    GET3DPARTICLESDIRECTIONRANGE1_F_L
    STOREGFLOAT range1
    LOADGINT id
    GET3DPARTICLESDIRECTIONRANGE2_F_L
    STOREGFLOAT range2
    END
)"));
    EXPECT_EQ(run.RunToEnd(), 3);
    EXPECT_EQ(run.Int("id"), 100001);
    EXPECT_EQ(run.Float("dy"), 10.0f);
    EXPECT_EQ(run.Float("life"), 3.0f);
    EXPECT_EQ(run.Float("freq"), 10.0f);
    EXPECT_EQ(run.Float("size"), 0.0f);
    EXPECT_EQ(run.Int("active"), 1);
    EXPECT_EQ(run.Int("visible"), 1);
    EXPECT_EQ(run.Int("reached"), 0);
    EXPECT_EQ(run.Float("range1"), 360.0f);
    EXPECT_EQ(run.Float("range2"), 180.0f);

    // 12 is the new emitter's ring size. The render-state word is the same one the draw test
    // expects of a first draw.
    cParticleEmitter3D& e = Emitter(100001);
    EXPECT_EQ(e.GetParticleCount(), 12u);
    EXPECT_EQ(e.renderState.flags, 0x63332u);
    // The member pointer lets one table check a different field per command, each run as its own
    // program on emitter 100001. The cases show the clamps: a negative spread becomes 0, and a
    // reversed velocity range is ordered (5, 2 gives min 2, max 5). A zero range gets max 0.001,
    // and a negative size becomes 0. Life stays within 0.001..120, and frequency is capped at 500.
    struct Case {
        std::string code;
        float cParticleEmitter3D::*field;
        float expected;
    } cases[] = {
        {"PUSHFLOAT -5.0\n    PUSHFLOAT -5.0\n    SET3DPARTICLESDIRECTIONRANGE_0_L_F_F",
         &cParticleEmitter3D::spread2, 0},
        {"PUSHFLOAT 5.0\n    PUSHFLOAT 2.0\n    SET3DPARTICLESVELOCITYRANGE_0_L_F_F",
         &cParticleEmitter3D::velocityMin, 2},
        {"PUSHFLOAT 5.0\n    PUSHFLOAT 2.0\n    SET3DPARTICLESVELOCITYRANGE_0_L_F_F",
         &cParticleEmitter3D::velocityMax, 5},
        {"PUSHFLOAT 0.0\n    PUSHFLOAT 0.0\n    SET3DPARTICLESVELOCITYRANGE_0_L_F_F",
         &cParticleEmitter3D::velocityMax, 0.001f},
        {"PUSHFLOAT -2.0\n    SET3DPARTICLESSIZE_0_L_F", &cParticleEmitter3D::size, 0},
        {"PUSHFLOAT 0.0\n    SET3DPARTICLESLIFE_0_L_F", &cParticleEmitter3D::life, 0.001f},
        {"PUSHFLOAT 500.0\n    SET3DPARTICLESLIFE_0_L_F", &cParticleEmitter3D::life, 120},
        {"PUSHFLOAT 1000.0\n    SET3DPARTICLESFREQUENCY_0_L_F", &cParticleEmitter3D::frequency, 500},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(Run("    PUSHINT 100001\n    " + c.code).empty());
        EXPECT_EQ(e.*c.field, c.expected) << c.code;
    }
    // A negative limit of -3 is stored as given. The start-zone arguments 4, 1, 2 and 0, -1, 3
    // come back ordered per axis: X runs from 0 to 4, and Z starts at 2.
    Run("    PUSHINT 100001\n    PUSHINT -3\n    SET3DPARTICLESMAX_0_L_L\n"
        "    PUSHINT 100001\n    PUSHFLOAT 4.0\n    PUSHFLOAT 1.0\n    PUSHFLOAT 2.0\n    PUSHFLOAT 0.0\n"
        "    PUSHFLOAT -1.0\n    PUSHFLOAT 3.0\n    SET3DPARTICLESSTARTZONE_0_L_F_F_F_F_F_F");
    EXPECT_EQ(e.particleLimit, -3);
    EXPECT_EQ(e.zoneMin.x, 0.0f);
    EXPECT_EQ(e.zoneMax.x, 4.0f);
    EXPECT_EQ(e.zoneMin.z, 2.0f);
}

// Each case is a separate program run against emitter 5, which is created beforehand. The last
// case shows which commands stay silent: deleting or querying the absent 9, and setting image 0 on
// an existing emitter.
TEST_F(Particles3D, MissingEmittersReportTheirMessages) {
    struct Case {
        std::string code;
        std::string message;
    } cases[] = {
        {"PUSHINT 0\n    PUSHFLOAT 0.0\n    PUSHFLOAT 0.0\n    PUSHFLOAT 0.0\n    "
         "CREATE3DPARTICLES_0_L_F_F_F",
         "Failed to create 3D particle emitter 0, ID must be greater than 0"},
        {"PUSHINT 5\n    PUSHFLOAT 0.0\n    PUSHFLOAT 0.0\n    PUSHFLOAT 0.0\n    "
         "CREATE3DPARTICLES_0_L_F_F_F",
         "Failed to create 3D particle emitter 5, ID already exists"},
        {"PUSHINT 9\n    GET3DPARTICLESX_F_L\n    POP",
         "Failed to get 3D particle emitter 9 X, emitter does not exist"},
        {"PUSHINT 9\n    GET3DPARTICLESDIRECTIONRANGE1_F_L\n    POP",
         "Failed to get particle emitter 9 direction range1, emitter does not exist"},
        {"PUSHINT 9\n    GET3DPARTICLESMAXREACHED_L_L\n    POP",
         "Failed to get 3D particle emitter 9 max reached, emitter does not exist"},
        {"PUSHINT 9\n    PUSHFLOAT 1.0\n    UPDATE3DPARTICLES_0_L_F",
         "Failed to update 3D particle emitter 9, emitter does not exist"},
        {"PUSHINT 9\n    CLEAR3DPARTICLESFORCES_0_L",
         "Failed to clear 3D particle emitter 9 forces, emitter does not exist"},
        {"PUSHINT 9\n    PUSHINT 1\n    SET3DPARTICLESIMAGE_0_L_L",
         "Failed to set 3D particle emitter 9 image, emitter does not exist"},
        {"PUSHINT 5\n    PUSHINT 77\n    SET3DPARTICLESIMAGE_0_L_L",
         "Failed to set 3D particle emitter 5 image, image 77 does not exist"},
        {"PUSHINT -2\n    RESET3DPARTICLECOUNT_0_L",
         "Failed to reset 3D particle emitter -2 count, emitter does not exist"},
        // Absent IDs are silent here.
        {"PUSHINT 9\n    DELETE3DPARTICLES_0_L\n    PUSHINT 9\n    GET3DPARTICLESEXISTS_L_L\n    POP\n"
         "    PUSHINT 5\n    PUSHINT 0\n    SET3DPARTICLESIMAGE_0_L_L",
         ""},
    };
    // Command handlers are called straight from C++ with the arguments a program would push.
    CREATE3DPARTICLES_0_L_F_F_F(5, 0, 0, 0);
    for (const Case& c : cases) {
        const auto errors = Run("    " + c.code);
        EXPECT_EQ(errors,
                  c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message})
            << c.code;
    }
    // Neither the refused ID 0 nor the duplicate 5 added an emitter, so only 5 remains.
    EXPECT_EQ(Particle3DTable().GetCount(), 1u);
}

// At the default frequency of 10, each 0.1 s update emits one particle, so five updates fill slots
// 0..4.
TEST_F(Particles3D, RingGrowsWithoutShrinkingAndKeepsTheLiveOrder) {
    CREATE3DPARTICLES_0_L_F_F_F(1, 0, 0, 0);
    cParticleEmitter3D& e = Emitter(1);
    // Five particles, moving up at 10 a second: their heights tell them apart.
    for (int i = 0; i < 5; ++i) e.Update(0.1f);
    ASSERT_EQ(e.nextSlot, 5u);
    std::vector<float> heights;
    for (std::uint32_t i = 0; i < 5; ++i) heights.push_back(e.particles[i].position.y);

    // The expected sizes follow life × frequency + 2: 4 × 10 gives 42 and 4 × 20 gives 82.
    // Dropping life to 1 would give 22, yet the ring stays at 82, so it only grows.
    for (auto [life, frequency, size] :
         {std::tuple{4.0f, 10.0f, 42u}, {4.0f, 20.0f, 82u}, {1.0f, 20.0f, 82u}}) {
        SET3DPARTICLESLIFE_0_L_F(1, life);
        SET3DPARTICLESFREQUENCY_0_L_F(1, frequency);
        EXPECT_EQ(e.GetParticleCount(), size);
    }
    // Growing moves nothing: the five heights sit in the same slots, the next write still goes to
    // slot 5, and slot 5 is still empty.
    for (std::uint32_t i = 0; i < 5; ++i) EXPECT_EQ(e.particles[i].position.y, heights[i]);
    EXPECT_EQ(e.nextSlot, 5u);
    EXPECT_FALSE(e.particles[5].alive);
}

// The Python model runs with seed 12345 for 30 steps of 0.05 s, and the emitter below gets the
// same settings. LcgState is set to that seed just before the updates, so both draw the same
// random sequence. The script prints one line per ring slot (alive flag, then position and
// colour), followed by a word and the emitted count.
TEST_F(Particles3D, UpdateMatchesAnIndependentModel) {
    QELTest::TempDir dir;
    int status = 0;
    const std::string output = QELTest::RunTool(
        {QEL_SYSTEM_PYTHON, QEL_SCENE3D_TEST_DIR "/particles3d_reference.py", "12345", "30", "0.05"}, status,
        dir.Path());
    ASSERT_EQ(status, 0) << output;

    CREATE3DPARTICLES_0_L_F_F_F(1, 1, 2, 3);
    SET3DPARTICLESDIRECTION_0_L_F_F_F_F(1, 0, 0, 10, 0);
    SET3DPARTICLESSTARTZONE_0_L_F_F_F_F_F_F(1, 1, 0, 2, -1, 0, 0);
    SET3DPARTICLESDIRECTIONRANGE_0_L_F_F(1, 40, 20);
    SET3DPARTICLESVELOCITYRANGE_0_L_F_F(1, 1.5f, 0.5f);
    SET3DPARTICLESLIFE_0_L_F(1, 2);
    SET3DPARTICLESFREQUENCY_0_L_F(1, 20);
    ADD3DPARTICLESFORCE_0_L_F_F_F_F_F(1, 0.25f, 0.75f, 0, -9.8f, 0);
    ADD3DPARTICLESCOLORKEYFRAME_0_L_F_L_L_L_L(1, 1, 0, 0, 255, 255);
    ADD3DPARTICLESCOLORKEYFRAME_0_L_F_L_L_L_L(1, 0, 255, 0, 0, 255);
    LcgState = 12345;
    for (int i = 0; i < 30; ++i) UPDATE3DPARTICLES_0_L_F(1, 0.05f);

    const cParticleEmitter3D& e = Emitter(1);
    std::istringstream lines(output);
    // Slots are read in ring order, so dead slots must match as well as live ones, within 1e-4.
    for (const Particle3D& p : e.particles) {
        int alive = 0;
        float x, y, z, r, g, b, a;
        ASSERT_TRUE(lines >> alive >> x >> y >> z >> r >> g >> b >> a);
        EXPECT_EQ(p.alive, alive != 0);
        for (auto [got, want] : {std::pair{p.position.x, x},
                                 {p.position.y, y},
                                 {p.position.z, z},
                                 {p.red, r},
                                 {p.green, g},
                                 {p.blue, b},
                                 {p.alpha, a}})
            EXPECT_NEAR(got, want, 1e-4f);
    }
    std::string word;
    int count = 0;
    ASSERT_TRUE(lines >> word >> count);
    EXPECT_EQ(e.emittedCount, count);
}

// A force whose window starts and ends at 2 is dropped. One starting at -1 is kept, with its start
// raised to 0.
TEST_F(Particles3D, KeysForcesLimitsAndSteps) {
    CREATE3DPARTICLES_0_L_F_F_F(1, 0, 0, 0);
    cParticleEmitter3D& e = Emitter(1);
    SET3DPARTICLESFREQUENCY_0_L_F(1, 1);
    ADD3DPARTICLESCOLORKEYFRAME_0_L_F_L_L_L_L(1, 0, 255, 0, 0, 255);
    ADD3DPARTICLESCOLORKEYFRAME_0_L_F_L_L_L_L(1, 1, 0, 0, 255, 255);
    ADD3DPARTICLESFORCE_0_L_F_F_F_F_F(1, 2, 2, 0, 100, 0);   // dropped
    ADD3DPARTICLESFORCE_0_L_F_F_F_F_F(1, -1, 0.5f, 0, 0, 1); // from 0
    ASSERT_EQ(e.forces.size(), 1u);
    EXPECT_EQ(e.forces[0].start, 0.0f);

    // After this update, the particle's age and colour key are reset by hand and frequency is set
    // to 0. The steps below therefore act on that one particle and emit no more.
    e.Update(1.0f); // emits one, which ages to 1 at once
    e.particles[0].age = 0.0f;
    e.particles[0].colorKey = 0;
    e.SetActive(0);
    e.SetActive(1);
    e.frequency = 0.0f;
    const Particle3D& p = e.particles[0];
    // The force (0, 0, 1) over ages 0..0.5 adds 0.25 to velocity Z in a 0.25 s step. With red
    // keyed at 0 and blue at 1, age 0.5 gives half of each.
    e.Update(0.25f);
    EXPECT_NEAR(p.velocity.z, 0.25f, 1e-6f);
    e.Update(0.25f); // age 0.5: past the force's window, halfway between the keys
    EXPECT_NEAR(p.velocity.z, 0.25f, 1e-6f);
    EXPECT_NEAR(p.red, 0.5f, 1e-6f);
    EXPECT_NEAR(p.blue, 0.5f, 1e-6f);

    // Without interpolation the colour holds until the update that passes the next key.
    e.SetColorInterpolation(0);
    e.particles[0].age = 0.0f;
    e.particles[0].colorKey = 0;
    e.particles[0].red = 1.0f;
    e.particles[0].blue = 0.0f;
    // Age 0.9 is short of the key at 1, so red holds. The next 0.2 s carries age to 1.1, and the
    // colour jumps to blue.
    e.Update(0.9f);
    EXPECT_EQ(p.red, 1.0f);
    e.Update(0.2f);
    EXPECT_EQ(p.blue, 1.0f);

    // Keys of one time stand newest first.
    ADD3DPARTICLESSCALEKEYFRAME_0_L_F_F(1, 0.5f, 2);
    ADD3DPARTICLESSCALEKEYFRAME_0_L_F_F(1, 0.5f, 3);
    EXPECT_EQ(e.scaleKeys[0].scale, 3.0f);
    // A key at time -4 is moved to 0 and so stands first. Red 510 becomes 2.0 (510 / 255), with no
    // clamp to 1.
    ADD3DPARTICLESCOLORKEYFRAME_0_L_F_L_L_L_L(1, -4, 510, 0, 0, 0);
    EXPECT_EQ(e.colorKeys[0].red, 2.0f);
    EXPECT_EQ(e.colorKeys[0].time, 0.0f);
}

// NaN and the infinities leave every setting as it was (a NaN frequency or life would reach the
// ring's size).
TEST_F(Particles3D, NonFiniteSettingsChangeNothing) {
    // Takes a snapshot of every setting, the ring size, and the number of forces and keys. A NaN
    // never compares equal to itself, so a NaN reaching any entry would also fail the equality
    // below.
    const auto settings = [](const cParticleEmitter3D& e) {
        return std::vector<float>{
            e.position.x,
            e.position.y,
            e.position.z,
            e.direction.x,
            e.direction.y,
            e.direction.z,
            e.roll,
            e.spread1,
            e.spread2,
            e.velocityMin,
            e.velocityMax,
            e.size,
            e.life,
            e.frequency,
            e.zoneMin.x,
            e.zoneMax.z,
            static_cast<float>(e.GetParticleCount()),
            static_cast<float>(e.forces.size() + e.colorKeys.size() + e.scaleKeys.size())};
    };
    for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()}) {
        SCOPED_TRACE(bad);
        // Each bad value gets a fresh emitter 1. It is deleted at the end of the pass, so the next
        // create can reuse the ID.
        CREATE3DPARTICLES_0_L_F_F_F(1, 1, 2, 3);
        cParticleEmitter3D& e = Emitter(1);
        SET3DPARTICLESFREQUENCY_0_L_F(1, 20);
        SET3DPARTICLESLIFE_0_L_F(1, 1);
        const std::vector<float> before = settings(e);
        SET3DPARTICLESPOSITION_0_L_F_F_F(1, bad, 0, 0);
        SET3DPARTICLESDIRECTION_0_L_F_F_F_F(1, 0, bad, 0, 0);
        SET3DPARTICLESDIRECTIONRANGE_0_L_F_F(1, bad, 1);
        SET3DPARTICLESVELOCITYRANGE_0_L_F_F(1, 1, bad);
        SET3DPARTICLESSIZE_0_L_F(1, bad);
        SET3DPARTICLESFREQUENCY_0_L_F(1, bad);
        SET3DPARTICLESLIFE_0_L_F(1, bad);
        SET3DPARTICLESSTARTZONE_0_L_F_F_F_F_F_F(1, 0, 0, 0, 0, 0, bad);
        ADD3DPARTICLESFORCE_0_L_F_F_F_F_F(1, 0, bad, 1, 1, 1);
        ADD3DPARTICLESCOLORKEYFRAME_0_L_F_L_L_L_L(1, bad, 1, 1, 1, 1);
        ADD3DPARTICLESSCALEKEYFRAME_0_L_F_F(1, 1, bad);
        EXPECT_EQ(settings(e), before);
        // A bad step and a bad offset emit and move nothing. The following 0.5 s at 20 a second
        // gives exactly 10 live particles, all at finite positions.
        UPDATE3DPARTICLES_0_L_F(1, bad);
        OFFSET3DPARTICLES_0_L_F_F_F(1, bad, 0, 0);
        UPDATE3DPARTICLES_0_L_F(1, 0.5f);
        int alive = 0;
        for (const Particle3D& p : e.particles) {
            if (!p.alive) continue;
            ++alive;
            EXPECT_TRUE(std::isfinite(p.position.x));
        }
        EXPECT_EQ(alive, 10);
        DELETE3DPARTICLES_0_L(1);
    }
}

TEST_F(Particles3D, LimitStopsEmissionUntilTheCountIsReset) {
    CREATE3DPARTICLES_0_L_F_F_F(1, 0, 0, 0);
    cParticleEmitter3D& e = Emitter(1);
    SET3DPARTICLESMAX_0_L_L(1, 5);
    SET3DPARTICLESLIFE_0_L_F(1, 0.3f);
    e.Update(0.35f); // owes three
    e.Update(0.35f); // four more: one step may pass the limit
    EXPECT_EQ(e.emittedCount, 7);
    EXPECT_EQ(GET3DPARTICLESMAXREACHED_L_L(1), 0);
    for (int i = 0; i < 3 && !GET3DPARTICLESMAXREACHED_L_L(1); ++i) e.Update(0.35f);
    EXPECT_EQ(GET3DPARTICLESMAXREACHED_L_L(1), 1);
    EXPECT_EQ(e.emittedCount, 7);
    RESET3DPARTICLECOUNT_0_L(1);
    EXPECT_EQ(GET3DPARTICLESMAXREACHED_L_L(1), 0);
    e.Update(0.35f);
    EXPECT_GT(e.emittedCount, 0);

    // Steps that do nothing, and one owing far more than the ring: counted, one ring emitted.
    SET3DPARTICLESMAX_0_L_L(1, -1);
    // With no limit (-1), zero, negative, NaN and infinite steps leave the count alone. One 1e6 s
    // step at 500 a second counts 500 × 1e6 = 5e8 emissions. That fits a 32-bit count, leaves less
    // than one owed, and keeps the emitter alive.
    const std::int32_t before = e.emittedCount;
    for (float step : {0.0f, -1.0f, NAN, INFINITY}) e.Update(step);
    EXPECT_EQ(e.emittedCount, before);
    SET3DPARTICLESFREQUENCY_0_L_F(1, 500);
    e.Update(1.0e6f);
    EXPECT_EQ(e.emittedCount, before + 500000000);
    EXPECT_LT(e.accumulator, 1.0f);
    EXPECT_NE(e.flags & cParticleEmitter3D::kAlive, 0u);
}

// SetUp sets the clip conventions, makes renderer_ active, builds the default shaders, installs
// the particle hooks and creates camera 1. TearDown removes emitters, cameras and shaders before
// detaching the renderer.
class Particles3DDraw : public Particles3D {
protected:
    void SetUp() override {
        SetClipConventions(ClipConventions());
        SetActiveRenderer(&renderer_);
        InitDefaultShaders();
        InstallParticle3DHooks();
        CreateCameraOne();
    }
    void TearDown() override {
        DeleteAllParticles3D();
        DeleteAllCameras();
        DestroyDefaultShaders();
        SetActiveRenderer(nullptr);
    }
    ParticleRenderer renderer_;
};

TEST_F(Particles3DDraw, TransparencyWordsIndexWidthAndOneDraw) {
    // Camera 1 looks at the origin from (0, 10, -20).
    CREATE3DPARTICLES_0_L_F_F_F(1, 0, 0, 0);
    cParticleEmitter3D& e = Emitter(1);
    SET3DPARTICLESSIZE_0_L_F(1, 1);
    // 0.35 s at 10 a second emits 3 particles, so the single draw covers 3 × 6 indices, uploaded
    // once as 16-bit.
    e.Update(0.35f);
    DRAW3DPARTICLES_0_L(1);
    ASSERT_EQ(renderer_.draws.size(), 1u);
    EXPECT_EQ(renderer_.draws[0].count, 3 * 6);
    EXPECT_EQ(renderer_.draws[0].state.flags, 0x63332u);
    EXPECT_EQ(renderer_.narrowIndexSets, 1);

    // Mode 2 changes the low byte of the state word and turns depth writing off. Mode 0 later
    // turns depth writing back on and blending off.
    SET3DPARTICLESTRANSPARENCY_0_L_L(1, 2);
    EXPECT_EQ(e.renderState.flags & 0xFF, 0x11u);
    EXPECT_EQ(e.renderState.flags & kRenderDepthWrite, 0u);
    SET3DPARTICLESTRANSPARENCY_0_L_L(1, 7); // stored, state unchanged
    EXPECT_EQ(e.renderState.flags & 0xFF, 0x11u);
    SET3DPARTICLESTRANSPARENCY_0_L_L(1, 0);
    EXPECT_NE(e.renderState.flags & kRenderDepthWrite, 0u);
    EXPECT_EQ(e.renderState.flags & kRenderBlend, 0u);

    // 256 a second for 16,382/256 s needs 16,384 slots: the last ring of 16-bit indices.
    for (auto [life, wide] : {std::pair{63.9921875f, 0}, {63.99609375f, 1}}) {
        // 256 × 63.9921875 = 16382 and 256 × 63.99609375 = 16383. With the two extra slots these
        // give rings of 16384 and 16385, and only the second switches to 32-bit indices and sets
        // kIntIndices.
        SET3DPARTICLESFREQUENCY_0_L_F(1, 256);
        SET3DPARTICLESLIFE_0_L_F(1, life);
        renderer_.Reset();
        DRAW3DPARTICLES_0_L(1);
        EXPECT_EQ(renderer_.wideIndexSets, wide) << e.GetParticleCount();
        EXPECT_EQ((e.flags & cParticleEmitter3D::kIntIndices) != 0, wide != 0);
    }
    EXPECT_EQ(e.GetParticleCount(), 16385u);
}

// Image 40 is built from a single 1×1 pixel and handed to the image table, which takes it over
// through release().
TEST_F(Particles3DDraw, DeletedImageFallsBackToTheColourShader) {
    auto image = std::make_unique<cImage>();
    std::uint8_t pixel[4] = {255, 255, 255, 255};
    image->LoadFromData(1, 1, pixel, 0);
    image->id = 40;
    ImageTable().Insert(image.release(), 40);
    CREATE3DPARTICLES_0_L_F_F_F(1, 0, 0, 0);
    // Setting the image selects the textured particle shader. Deleting the image clears the
    // emitter's pointer and returns it to the colour shader.
    SET3DPARTICLESIMAGE_0_L_L(1, 40);
    cParticleEmitter3D& e = Emitter(1);
    EXPECT_EQ(e.shader, GetDefaultShaders().particlesTex);
    EXPECT_EQ(e.imageId, 40u);
    DeleteImageById(40);
    EXPECT_EQ(e.image, nullptr);
    EXPECT_EQ(e.shader, GetDefaultShaders().particlesColor);
}

} // namespace
