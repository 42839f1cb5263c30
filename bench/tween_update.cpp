// UPDATEALLTWEENS over 10,000 custom tweens (4 float and 4 integer records) and 10,000 sprite
// tweens (X, Y, Angle, Alpha), modes mixed, one instance each, against Lua 5.4 running the same
// curves over the same list (bench/lua/tweens.lua); the allocations the updates make; and the
// cost per sprite of deleting tweened sprites one by one and per PLAYING query as the count grows
// (flat when both stay linear overall). Then 10,000 object tweens (position and rotation records)
// against a flat glm loop doing the same Euler-to-quaternion-and-back work for as many records:
// the floor of that work.
#include "allocation_counter.h"
#include "anim2d/tween.h"
#include "anim2d/tween_tables.h"
#include "commands/command_handlers.h"
#include "core/display_mapping.h"
#include "lua_runner.h"
#include "renderer/shader.h"
#include "scene2d/sprite_table.h"
#include "scene3d/object_table.h"
#include "scene3d/object_tweens.h"
#include "support/recording_renderer.h"

#define GLM_ENABLE_EXPERIMENTAL
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtx/euler_angles.hpp>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

using namespace QEL;

namespace {

constexpr int kCount = 10000;
constexpr int kUpdates = 200;

double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void MakeTweens() {
    for (int i = 0; i < kCount; ++i) {
        int id = CREATETWEENCUSTOM_L_F(1000.0f);
        for (int r = 0; r < 4; ++r) {
            float b = static_cast<float>(r + 1);
            int floatMode = (i + r + 1) % 9;
            int intMode = (i + r + 5) % 9;
            if (r == 0) SETTWEENCUSTOMFLOAT1_0_L_F_F_L(id, b, b * 10, floatMode);
            if (r == 1) SETTWEENCUSTOMFLOAT2_0_L_F_F_L(id, b, b * 10, floatMode);
            if (r == 2) SETTWEENCUSTOMFLOAT3_0_L_F_F_L(id, b, b * 10, floatMode);
            if (r == 3) SETTWEENCUSTOMFLOAT4_0_L_F_F_L(id, b, b * 10, floatMode);
            if (r == 0) SETTWEENCUSTOMINTEGER1_0_L_L_L_L(id, 0, 255, intMode);
            if (r == 1) SETTWEENCUSTOMINTEGER2_0_L_L_L_L(id, 0, 255, intMode);
            if (r == 2) SETTWEENCUSTOMINTEGER3_0_L_L_L_L(id, 0, 255, intMode);
            if (r == 3) SETTWEENCUSTOMINTEGER4_0_L_L_L_L(id, 0, 255, intMode);
        }
        PLAYTWEENCUSTOM_0_L_F(id, 0.0f);
    }
    for (int i = 0; i < kCount; ++i) {
        int m = i % 9;
        int sprite = CREATESPRITE_L_L(0);
        int id = CREATETWEENSPRITE_L_F(1000.0f);
        SETTWEENSPRITEX_0_L_F_F_L(id, 0.0f, 100.0f, m);
        SETTWEENSPRITEY_0_L_F_F_L(id, 0.0f, 50.0f, (m + 1) % 9);
        SETTWEENSPRITEANGLE_0_L_F_F_L(id, 0.0f, 360.0f, (m + 2) % 9);
        SETTWEENSPRITEALPHA_0_L_L_L_L(id, 255, 0, (m + 3) % 9);
        PLAYTWEENSPRITE_0_L_L_F(id, sprite, 0.0f);
    }
}

// Seconds per UPDATEALLTWEENS over kUpdates after one warm-up update, and the allocations made.
double TimeUpdates(std::uint64_t* allocations) {
    UPDATEALLTWEENS_0_F(0.001f);
    std::uint64_t before = g_allocations.load();
    double start = CpuSeconds();
    for (int i = 0; i < kUpdates; ++i) UPDATEALLTWEENS_0_F(0.001f);
    double seconds = (CpuSeconds() - start) / kUpdates;
    *allocations = g_allocations.load() - before;
    return seconds;
}

void CompareWithLua() {
    MakeTweens();
    std::uint64_t allocations = 0;
    double ours = TimeUpdates(&allocations);
    DeleteAllTweensAndChains();
    DeleteAllSprites();
    double lua = RunLuaScript(QEL_BENCH_LUA_DIR, "tweens.lua");
    std::printf("UPDATEALLTWEENS, %d custom + %d sprite tweens, %d updates\n", kCount, kCount, kUpdates);
    std::printf("  ours %.3f ms per update, Lua 5.4 %.3f ms per update, Lua/ours %.1fx\n", ours * 1e3,
                lua * 1e3, lua > 0 ? lua / ours : 0.0);
    std::printf("  allocations during the %d updates: %llu\n", kUpdates,
                static_cast<unsigned long long>(allocations));
}

// Per-operation costs at growing counts: flat columns mean linear totals.
void LinearityTable() {
    // The draw list's own removal cost, without tweens, for comparison.
    std::printf("%8s %22s %22s %22s\n", "count", "delete sprite (us/op)", "  untweened (us/op)",
                "PLAYING query (us/op)");
    for (int n : {2500, 5000, 10000, 20000}) {
        int tween = CREATETWEENSPRITE_L_F(10.0f);
        SETTWEENSPRITEX_0_L_F_F_L(tween, 0.0f, 1.0f, 0);
        int first = 0;
        for (int i = 0; i < n; ++i) {
            int sprite = CREATESPRITE_L_L(0);
            if (i == 0) first = sprite;
            PLAYTWEENSPRITE_0_L_L_F(tween, sprite, 0.0f);
        }
        double start = CpuSeconds();
        int playing = 0;
        for (int i = 0; i < n; ++i) playing += GETTWEENSPRITEPLAYING_L_L_L(tween, first + i);
        double query = (CpuSeconds() - start) / n;
        start = CpuSeconds();
        for (int i = 0; i < n; ++i) DELETESPRITE_0_L(first + i);
        double del = (CpuSeconds() - start) / n;
        DeleteAllTweensAndChains();
        DeleteAllSprites();
        first = CREATESPRITE_L_L(0);
        for (int i = 1; i < n; ++i) CREATESPRITE_L_L(0);
        start = CpuSeconds();
        for (int i = 0; i < n; ++i) DELETESPRITE_0_L(first + i);
        double plain = (CpuSeconds() - start) / n;
        std::printf("%8d %22.3f %22.3f %22.3f%s\n", n, del * 1e6, plain * 1e6, query * 1e6,
                    playing == n ? "" : "  (wrong count)");
        DeleteAllSprites();
    }
}

// What an object tween update does per object, written flat over glm: the rotation to Y-X-Z Euler
// angles, six linear records, and back to a quaternion; position and scale rewritten.
struct FlatObject {
    glm::vec3 position{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 scale{1.0f};
};

float FlatUpdate(std::vector<FlatObject>& objects, float t, bool angles) {
    for (FlatObject& o : objects) {
        float ay, ax, az;
        glm::extractEulerAngleYXZ(glm::mat4_cast(o.rotation), ay, ax, az);
        glm::vec3 scale = o.scale;
        glm::vec3 p = glm::vec3(0.0f) + (glm::vec3(10.0f, 20.0f, 30.0f) - glm::vec3(0.0f)) * t;
        if (angles) {
            ax = glm::radians(0.0f + (80.0f - 0.0f) * t);
            ay = glm::radians(0.0f + (270.0f - 0.0f) * t);
            az = glm::radians(-90.0f + (90.0f + 90.0f) * t);
        }
        o.position = p;
        o.rotation = glm::quat_cast(glm::eulerAngleYXZ(ay, ax, az));
        o.scale = scale;
    }
    return objects[0].rotation.w;
}

// With angle records the tween does not read the angles back; without them it reads all three.
void ObjectTweensAgainstGlm(bool angles) {
    int tween = CREATETWEENOBJECT_L_F(1000.0f);
    SETTWEENOBJECTX_0_L_F_F_L(tween, 0.0f, 10.0f, kTweenLinear);
    SETTWEENOBJECTY_0_L_F_F_L(tween, 0.0f, 20.0f, kTweenLinear);
    SETTWEENOBJECTZ_0_L_F_F_L(tween, 0.0f, 30.0f, kTweenLinear);
    if (angles) {
        SETTWEENOBJECTANGLEX_0_L_F_F_L(tween, 0.0f, 80.0f, kTweenLinear);
        SETTWEENOBJECTANGLEY_0_L_F_F_L(tween, 0.0f, 270.0f, kTweenLinear);
        SETTWEENOBJECTANGLEZ_0_L_F_F_L(tween, -90.0f, 90.0f, kTweenLinear);
    }
    for (int i = 0; i < kCount; ++i)
        PLAYTWEENOBJECT_0_L_L_F(tween, CREATEOBJECTBOX_L_F_F_F(1.0f, 1.0f, 1.0f), 0.0f);
    std::uint64_t allocations = 0;
    double ours = TimeUpdates(&allocations);
    DeleteAllTweensAndChains();
    DeleteAllObjects();

    std::vector<FlatObject> flat(kCount);
    volatile float sink = FlatUpdate(flat, 0.0f, angles);
    double start = CpuSeconds();
    for (int i = 0; i < kUpdates; ++i) sink = FlatUpdate(flat, static_cast<float>(i + 2) * 1e-6f, angles);
    double floor = (CpuSeconds() - start) / kUpdates;
    (void)sink;
    std::printf("UPDATEALLTWEENS, %d object tweens (X, Y, Z%s), %d updates\n", kCount,
                angles ? ", AngleX, AngleY, AngleZ" : "; angles read back", kUpdates);
    std::printf("  ours %.3f ms per update, flat glm floor %.3f ms, ours/floor %.2fx (goal 1.5x or less)\n",
                ours * 1e3, floor * 1e3, floor > 0 ? ours / floor : 0.0);
    std::printf("  allocations during the %d updates: %llu\n", kUpdates,
                static_cast<unsigned long long>(allocations));
}

} // namespace

int main() {
    QELTest::RecordingRenderer renderer;
    SetActiveRenderer(&renderer);
    InitDefaultShaders();
    DisplayMapping& d = GetDisplayMapping();
    d.hasRenderer = true;
    d.deviceWidth = 100;
    d.deviceHeight = 100;
    SetVirtualResolution(100, 100);
    InstallTweenHooks();
    InstallObjectTweenKinds();
    CompareWithLua();
    LinearityTable();
    ObjectTweensAgainstGlm(true);
    ObjectTweensAgainstGlm(false);
    DestroyDefaultShaders();
    SetActiveRenderer(nullptr);
    return 0;
}
