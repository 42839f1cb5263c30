// The object casts as assembled programs: objects made by the primitive commands, the results
// read back into globals through the result commands.
#include "commands/command_handlers.h"
#include "interpreter/run_program_support.h"
#include "scene3d/collision_results.h"
#include "scene3d/object3d.h"
#include "scene3d/object_table.h"
#include "scene3d/skeleton3d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <random>
#include <string>

using namespace QEL;
using QELTest::ScriptRun;

namespace {

std::string Num(float v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", double(v));
    return text;
}

std::string Call(const std::string& key, std::initializer_list<std::string> args) {
    std::string code;
    for (const std::string& a : args)
        code += (a.find('.') != std::string::npos ? "    PUSHFLOAT " : "    PUSHINT ") + a + "\n";
    return code + "    " + key + "\n";
}

std::string Box(int id, float w, float h, float l, float x, float y, float z) {
    return Call("CREATEOBJECTBOX_0_L_F_F_F", {std::to_string(id), Num(w), Num(h), Num(l)}) +
           Call("SETOBJECTPOSITION_0_L_F_F_F", {std::to_string(id), Num(x), Num(y), Num(z)});
}

// A cast into r (its result) and n (the hit count).
std::string Cast(const char* key, int id, float x1, float y1, float z1, float x2, float y2, float z2,
                 float radius = -1.0f) {
    std::string code = "    PUSHINT " + std::to_string(id) + "\n";
    for (float v : {x1, y1, z1, x2, y2, z2}) code += "    PUSHFLOAT " + Num(v) + "\n";
    if (radius >= 0.0f) code += "    PUSHFLOAT " + Num(radius) + "\n";
    return code + "    " + key + "\n    STOREGINT r\n    GETOBJECTRAYCASTNUMHITS_L_0\n    STOREGINT n\n";
}

const char* const kFloatGetters[] = {"X",       "Y",       "Z",       "NORMALX", "NORMALY",
                                     "NORMALZ", "BOUNCEX", "BOUNCEY", "BOUNCEZ", "SLIDEX",
                                     "SLIDEY",  "SLIDEZ",  "DISTANCE"};

// Every result command for one index, into the globals named after them (and h for the ID).
std::string ReadSlot(int index) {
    std::string code;
    for (const char* getter : kFloatGetters)
        code += "    PUSHINT " + std::to_string(index) + "\n    GETOBJECTRAYCAST" + getter +
                "_F_L\n    STOREGFLOAT g" + getter + "\n";
    return code + "    PUSHINT " + std::to_string(index) +
           "\n    GETOBJECTRAYCASTHITID_L_L\n    STOREGINT h\n";
}

struct Slot {
    float x, y, z, nx, ny, nz, bx, by, bz, sx, sy, sz, distance;
    int id;
};

struct ObjectCasts : testing::Test {
    void TearDown() override { DeleteAllObjects(); }
    // Runs setup code and then the cast and reads of one slot.
    void Run(const std::string& code) {
        std::string globals = ".int r = 0\n.int n = 0\n.int h = 0\n";
        for (const char* getter : kFloatGetters) globals += ".float g" + std::string(getter) + " = 0\n";
        run.program = QELTest::NewProgram();
        ASSERT_TRUE(run.Load(globals + code + "\n    END\n"));
        ASSERT_EQ(run.RunToEnd(), 3) << run.LastError();
    }
    Slot Read() const {
        float f[13];
        for (int i = 0; i < 13; ++i) f[i] = run.Float(("g" + std::string(kFloatGetters[i])).c_str());
        return {f[0], f[1], f[2], f[3],  f[4],  f[5],  f[6],
                f[7], f[8], f[9], f[10], f[11], f[12], run.Int("h")};
    }
    // The results left by the last cast, slot by slot, read through a further program.
    Slot ReadAfter(int index) {
        Run(ReadSlot(index));
        return Read();
    }
    ScriptRun run;
};

constexpr float kNear = 1e-3f;

} // namespace

TEST_F(ObjectCasts, RayWithIdZeroFindsTheNearerBoxAndEmptySlotsReadZero) {
    Run(Box(1, 2, 2, 2, 0, 0, 10) + Box(2, 2, 2, 2, 0, 0, 5) +
        Cast("OBJECTRAYCAST_L_L_F_F_F_F_F_F", 0, 0, 0, 0, 0, 0, 20) + ReadSlot(0));
    EXPECT_EQ(run.Int("r"), 2);
    EXPECT_EQ(run.Int("n"), 1);
    const Slot hit = Read();
    EXPECT_EQ(hit.id, 2);
    EXPECT_NEAR(hit.distance, 4.0f, 1e-5f);
    EXPECT_NEAR(hit.z, 4.0f - 1e-4f - 4e-5f, 1e-5f);
    EXPECT_FLOAT_EQ(hit.nz, -1.0f);
    // Head-on: the bounce is the reversed cast vector; the end lies behind, so the slide is on the plane.
    EXPECT_FLOAT_EQ(hit.bz, -20.0f);
    EXPECT_NEAR(hit.sz, hit.z, 1e-5f);
    for (int index : {1, 4, -1}) {
        SCOPED_TRACE(index);
        const Slot other = ReadAfter(index);
        EXPECT_EQ(other.x, 0.0f);
        EXPECT_EQ(other.distance, 0.0f);
        EXPECT_EQ(other.id, 0);
    }

    // With the farther box's ID the ray passes the nearer one.
    Run(Cast("OBJECTRAYCAST_L_L_F_F_F_F_F_F", 1, 0, 0, 0, 0, 0, 20) + ReadSlot(0));
    EXPECT_EQ(run.Int("r"), 1);
    EXPECT_NEAR(Read().distance, 9.0f, 1e-5f);

    // A miss empties the slots: count 0, distance 1e9, nothing else.
    Run(Cast("OBJECTRAYCAST_L_L_F_F_F_F_F_F", 0, 0, 5, 0, 0, 5, 20) + ReadSlot(0));
    EXPECT_EQ(run.Int("r"), 0);
    EXPECT_EQ(run.Int("n"), 0);
    EXPECT_EQ(Read().distance, 1e9f);
    EXPECT_EQ(Read().z, 0.0f);
    EXPECT_EQ(Read().id, 0);
    // A missing object is not reported: the cast finds nothing.
    Run(Cast("OBJECTRAYCAST_L_L_F_F_F_F_F_F", 77, 0, 0, 0, 0, 0, 20));
    EXPECT_EQ(run.Int("r"), 0);
    EXPECT_EQ(run.LastError(), "");
}

TEST_F(ObjectCasts, ScaledAndTurnedObjectsAreHitOnTheirWorldSurface) {
    Run(Box(1, 2, 2, 2, 0, 0, 0) + Call("SETOBJECTSCALE_0_L_F_F_F", {"1", "2.0", "1.0", "1.0"}) +
        Cast("OBJECTRAYCAST_L_L_F_F_F_F_F_F", 1, 10, 0.5f, 0, 0, 0.5f, 0) + ReadSlot(0));
    EXPECT_EQ(run.Int("r"), 1);
    Slot hit = Read();
    EXPECT_NEAR(hit.x, 2.0f, kNear);
    EXPECT_NEAR(hit.distance, 8.0f, 1e-4f);
    EXPECT_NEAR(hit.nx, 1.0f, 1e-6f);

    // A slanted ray onto the scaled box's top: the normal stays a unit world normal.
    Run(Cast("OBJECTRAYCAST_L_L_F_F_F_F_F_F", 1, 1.5f, 5, 0, 1.5f, -5, 0) + ReadSlot(0));
    hit = Read();
    EXPECT_NEAR(hit.y, 1.0f, kNear);
    EXPECT_NEAR(hit.distance, 4.0f, 1e-4f);
    EXPECT_NEAR(std::sqrt(hit.nx * hit.nx + hit.ny * hit.ny + hit.nz * hit.nz), 1.0f, 1e-6f);
    EXPECT_NEAR(hit.ny, 1.0f, 1e-6f);

    // Turned 90 degrees about y, the 2-wide x extent now lies along z.
    Run(Call("SETOBJECTSCALE_0_L_F_F_F", {"1", "2.0", "1.0", "1.0"}) +
        Call("SETOBJECTROTATION_0_L_F_F_F", {"1", "0.0", "90.0", "0.0"}) +
        Cast("OBJECTRAYCAST_L_L_F_F_F_F_F_F", 1, 0, 0, 10, 0, 0, 0) + ReadSlot(0));
    hit = Read();
    EXPECT_NEAR(hit.z, 2.0f, kNear);
    EXPECT_NEAR(hit.nz, 1.0f, 1e-5f);
    EXPECT_NEAR(hit.distance, 8.0f, 1e-3f);
}

TEST_F(ObjectCasts, InstancesAreHitAtTheirOwnPlaceThroughTheSourceTree) {
    Run(Box(1, 2, 2, 2, 0, 0, 0) + Call("INSTANCEOBJECT_0_L_L", {"2", "1"}) +
        Call("SETOBJECTPOSITION_0_L_F_F_F", {"2", "0.0", "0.0", "10.0"}) +
        Cast("OBJECTRAYCAST_L_L_F_F_F_F_F_F", 2, 0, 0, 20, 0, 0, -20) + ReadSlot(0));
    EXPECT_EQ(GetObjectPtr(2)->collisionTree, nullptr);
    EXPECT_EQ(run.Int("r"), 1);
    EXPECT_NEAR(Read().distance, 9.0f, 1e-4f);
    EXPECT_EQ(Read().id, 2);
    Run(Cast("OBJECTSPHERECAST_L_L_F_F_F_F_F_F_F", 0, 0, 0, 20, 0, 0, -20, 1.0f) + ReadSlot(0));
    EXPECT_EQ(run.Int("r"), 2);
    EXPECT_NEAR(Read().z, 12.0f, kNear);
}

TEST_F(ObjectCasts, CollisionOffIsNeverHit) {
    Run(Box(1, 2, 2, 2, 0, 0, 5) + Box(2, 2, 2, 2, 0, 0, 10) +
        Call("SETOBJECTCOLLISIONMODE_0_L_L", {"1", "0"}));
    for (const char* key : {"OBJECTRAYCAST_L_L_F_F_F_F_F_F", "OBJECTSPHERECAST_L_L_F_F_F_F_F_F_F"}) {
        SCOPED_TRACE(key);
        const float radius = std::string(key).find("SPHERE") != std::string::npos ? 0.5f : -1.0f;
        Run(Cast(key, 1, 0, 0, 0, 0, 0, 20, radius));
        EXPECT_EQ(run.Int("r"), 0);
        Run(Cast(key, 0, 0, 0, 0, 0, 0, 20, radius));
        EXPECT_EQ(run.Int("r"), 2);
    }
    // Back on, the kept tree is hit again.
    Run(Call("SETOBJECTCOLLISIONMODE_0_L_L", {"1", "1"}) +
        Cast("OBJECTRAYCAST_L_L_F_F_F_F_F_F", 0, 0, 0, 0, 0, 0, 20));
    EXPECT_EQ(run.Int("r"), 1);
}

TEST_F(ObjectCasts, SphereDroppedOnABoxRestsOneUnitAboveIt) {
    Run(Box(1, 2, 2, 2, 0, 0, 0) + Cast("OBJECTSPHERECAST_L_L_F_F_F_F_F_F_F", 1, 0, 5, 0, 0, -5, 0, 1.0f) +
        ReadSlot(0));
    EXPECT_EQ(run.Int("r"), 1);
    const Slot hit = Read();
    EXPECT_NEAR(hit.y, 2.0f, kNear);
    EXPECT_NEAR(hit.x, 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(hit.ny, 1.0f);
    EXPECT_NEAR(hit.distance, 3.0f, 1e-5f);
}

TEST_F(ObjectCasts, NonFiniteCastsAndDegenerateScalesStoreNothing) {
    Run(Box(1, 2, 2, 2, 0, 0, 0));
    cObject3D* box = GetObjectPtr(1);
    const float inf = std::numeric_limits<float>::infinity();
    using CastCommand = int (*)(int, float, float, float, float, float, float, float);
    const CastCommand sphereCasts[] = {OBJECTSPHERECAST_L_L_F_F_F_F_F_F_F,
                                       OBJECTSPHERESLIDE_L_L_F_F_F_F_F_F_F};
    auto cast = [&](int which, float y1, float y2, float radius) {
        if (which == 2) return OBJECTRAYCAST_L_L_F_F_F_F_F_F(0, 0, y1, 0, 0, y2, 0);
        return sphereCasts[which](0, 0, y1, 0, 0, y2, 0, radius);
    };
    for (int which = 0; which < 3; ++which) {
        SCOPED_TRACE(which);
        ASSERT_NE(cast(which, 5, -5, 1), 0);
        struct Case {
            float y1, y2, radius, scaleY;
        } cases[] = {{std::nanf(""), -5, 1, 1}, {5, inf, 1, 1}, {5, -5, std::nanf(""), 1},
                     {5, -5, inf, 1},           {5, -5, 1, 0},  {5, -5, 1, inf},
                     {5, -5, 1, std::nanf("")}};
        for (const Case& c : cases) {
            if (which == 2 && c.radius != 1) continue;
            box->SetScale(1, c.scaleY, 1);
            EXPECT_EQ(cast(which, c.y1, c.y2, c.radius), 0);
            EXPECT_EQ(GETOBJECTRAYCASTNUMHITS_L_0(), 0);
            for (int index = 0; index < 4; ++index) {
                EXPECT_EQ(GETOBJECTRAYCASTY_F_L(index), 0.0f);
                EXPECT_EQ(GETOBJECTRAYCASTNORMALY_F_L(index), 0.0f);
                EXPECT_EQ(GETOBJECTRAYCASTSLIDEY_F_L(index), 0.0f);
            }
            box->SetScale(1, 1, 1);
        }
    }
}

TEST_F(ObjectCasts, MirroredObjectsAreHitLikeTheirMirrorImage) {
    // A 10-unit box met along z, its near face at z = -5 whatever the signs of the scale.
    Run(Box(1, 10, 10, 10, 0, 0, 0));
    cObject3D* box = GetObjectPtr(1);
    const Vec3 scales[] = {{1, 1, 1},  {2, 1, 1},    {-1, 1, 1}, {1, -1, 1},
                           {1, 1, -1}, {-1, -1, -1}, {-2, 1, -1}};
    for (const Vec3& s : scales) {
        SCOPED_TRACE(testing::Message() << s.x << " " << s.y << " " << s.z);
        box->SetScale(s.x, s.y, s.z);
        ASSERT_EQ(OBJECTSPHERECAST_L_L_F_F_F_F_F_F_F(1, 0, 0, -20, 0, 0, 20, 1), 1);
        EXPECT_NEAR(GETOBJECTRAYCASTZ_F_L(0), -6.0f, kNear);
        EXPECT_NEAR(GETOBJECTRAYCASTNORMALZ_F_L(0), -1.0f, 1e-5f);
        // Off the middle, past an edge of the mirrored box.
        ASSERT_EQ(OBJECTSPHERECAST_L_L_F_F_F_F_F_F_F(1, 0, 5.5f, -20, 0, 5.5f, 20, 1), 1);
        EXPECT_LT(GETOBJECTRAYCASTZ_F_L(0), -5.0f);
        ASSERT_EQ(OBJECTRAYCAST_L_L_F_F_F_F_F_F(1, 0, 0, -20, 0, 0, 20), 1);
        EXPECT_NEAR(GETOBJECTRAYCASTZ_F_L(0), -5.0f, kNear);
    }
}

TEST_F(ObjectCasts, SlideAlongOneSlantedWall) {
    // The wall's face at x = 5 faces -x; the sphere heads for (10, 0, 10).
    Run(Box(1, 2, 20, 100, 6, 0, 0) +
        Cast("OBJECTSPHERESLIDE_L_L_F_F_F_F_F_F_F", 1, 0, 0, 0, 10, 0, 10, 1.0f) + ReadSlot(0));
    EXPECT_EQ(run.Int("r"), 1);
    EXPECT_EQ(run.Int("n"), 1);
    const Slot last = Read();
    EXPECT_NEAR(last.sx, 4.0f, kNear);
    EXPECT_NEAR(last.sz, 10.0f, kNear);
    EXPECT_NEAR(last.sy, 0.0f, 1e-5f);
    const Slot first = ReadAfter(1);
    EXPECT_NEAR(first.x, 4.0f, kNear);
    EXPECT_NEAR(first.z, 4.0f, kNear);
    EXPECT_FLOAT_EQ(first.nx, -1.0f);
    EXPECT_EQ(ReadAfter(2).id, 0);
}

TEST_F(ObjectCasts, SlidesIntoACreaseAndACorner) {
    // Walls facing -x at x = 5 and -z at z = 5, and a ceiling facing -y at y = 5.
    const std::string walls = Box(1, 2, 100, 100, 6, 0, 0) + Box(2, 100, 100, 2, 0, 0, 6);
    Run(walls + Cast("OBJECTSPHERESLIDE_L_L_F_F_F_F_F_F_F", 0, 0, 0, 0, 10, 0, 8, 1.0f) + ReadSlot(0));
    EXPECT_EQ(run.Int("r"), 1);
    EXPECT_EQ(run.Int("n"), 2);
    Slot last = Read();
    // Along the crease there is nowhere to go on this plane: the centre stays in the crease.
    EXPECT_NEAR(last.sx, 4.0f, kNear);
    EXPECT_NEAR(last.sz, 4.0f, kNear);
    EXPECT_NEAR(last.sy, 0.0f, kNear);
    EXPECT_FLOAT_EQ(ReadAfter(1).nx, -1.0f);
    EXPECT_EQ(Read().id, 1);
    EXPECT_FLOAT_EQ(ReadAfter(2).nz, -1.0f);
    EXPECT_EQ(Read().id, 2);
    EXPECT_EQ(ReadAfter(3).id, 0);

    Run(Box(3, 100, 2, 100, 0, 6, 0) +
        Cast("OBJECTSPHERESLIDE_L_L_F_F_F_F_F_F_F", 0, 0, 0, 0, 10, 8, 9, 1.0f) + ReadSlot(0));
    EXPECT_EQ(run.Int("n"), 3);
    last = Read();
    // Wedged: the final centre is the third contact.
    EXPECT_NEAR(last.sx, 4.0f, kNear);
    EXPECT_NEAR(last.sy, 4.0f, kNear);
    EXPECT_NEAR(last.sz, 4.0f, kNear);
    EXPECT_NEAR(last.sy, last.y, 1e-6f);
    const int ids[] = {1, 2, 3};
    const Vec3 normals[] = {{-1, 0, 0}, {0, 0, -1}, {0, -1, 0}};
    for (int slot = 1; slot <= 3; ++slot) {
        SCOPED_TRACE(slot);
        const Slot contact = ReadAfter(slot);
        EXPECT_EQ(contact.id, ids[slot - 1]);
        EXPECT_FLOAT_EQ(contact.nx, normals[slot - 1].x);
        EXPECT_FLOAT_EQ(contact.ny, normals[slot - 1].y);
        EXPECT_FLOAT_EQ(contact.nz, normals[slot - 1].z);
    }
}

TEST_F(ObjectCasts, BonesAreHitOnTheirShrunkBoxUnlessTheRayStartsInside) {
    cObject3D object;
    object.objectId = 5;
    auto skeleton = std::make_unique<Skeleton3D>();
    auto* bone = new Bone3D();
    bone->name = "b";
    bone->bounds.Set(-1, -1, -1, 1, 1, 1);
    skeleton->SetBones({bone});
    object.SetSkeleton(std::move(skeleton));
    object.SetPosition(0, 0, 5);
    bone->SetRotation(Quat::FromEuler(0, 90, 0));
    CollisionResults& results = ObjectCastResults();
    struct Case {
        Vec3 start, end;
        bool hit;
    } cases[] = {{{0, 0, 0}, {0, 0, 10}, true},
                 {{0, 0, 5}, {0, 0, 10}, false},
                 {{0, 0.85f, 0}, {0, 0.85f, 10}, true},
                 {{0, 0.95f, 0}, {0, 0.95f, 10}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start.y << " " << c.start.z);
        results.Reset(1e9f);
        const Vec3 delta(c.end.x - c.start.x, c.end.y - c.start.y, c.end.z - c.start.z);
        Vec3 dir = delta;
        dir.Normalize();
        ASSERT_EQ(object.RayCast(c.start, delta, dir, results), c.hit);
        if (!c.hit) continue;
        const CollisionResults::Entry& e = results.GetEntry(0);
        EXPECT_NEAR(e.distance, 4.1f, 1e-5f);
        EXPECT_NEAR(e.point.z, 4.1f, 1e-5f);
        EXPECT_NEAR(e.normal.z, -1.0f, 1e-5f);
        EXPECT_EQ(e.objectId, 5u);
        EXPECT_EQ(e.faceId, 0);
    }
}

namespace {

// What a cast with ID 0 must leave: every object of the table cast in table order into a fresh
// store, then finished.
CollisionResults::Entry WalkAll(const Vec3& start, const Vec3& end, float radius, bool& hit) {
    CollisionResults results(4);
    results.Reset(1e9f);
    const Vec3 delta(end.x - start.x, end.y - start.y, end.z - start.z);
    Vec3 dir = delta;
    dir.Normalize();
    hit = false;
    IdTable<cObject3D>& table = ObjectTable();
    for (cObject3D* object = table.First(); object; object = table.Next())
        hit |= radius < 0 ? object->RayCast(start, delta, dir, results)
                          : object->SphereCast(start, delta, dir, radius, results);
    if (hit) results.Finish(end, delta, true);
    return results.GetEntry(0);
}

bool Same(const Vec3& a, const Vec3& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

cObject3D* AddBox(std::uint32_t id, float x, float y, float z) {
    auto* object = new cObject3D();
    object->CreateBox(2, 2, 2);
    object->SetPosition(x, y, z);
    InsertObject(object, id);
    return object;
}

} // namespace

// ID 0 over many objects skips the ones a ray cannot reach; the results must stay those of casting
// every object in table order, including ties between coincident objects and after every kind of
// scene change between casts.
TEST_F(ObjectCasts, IdZeroOverManyObjectsEqualsCastingEachInTableOrder) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> place(-20.0f, 20.0f);
    for (std::uint32_t id = 1; id <= 80; ++id) AddBox(id, place(random), place(random), place(random));
    GetObjectPtr(3)->SetScale(3, 0.5f, 2);
    GetObjectPtr(4)->RotateGlobalY(30);
    const Vec3 twin = GetObjectPtr(5)->GetWorldPosition();
    AddBox(90, twin.x, twin.y, twin.z); // ties with 5: the first in table order stays

    auto check = [&](const char* stage) {
        for (int i = 0; i < 150; ++i) {
            Vec3 s(place(random), place(random), place(random)),
                e(place(random), place(random), place(random));
            if (i % 5 == 0) e = Vec3(s.x, s.y, twin.z); // axis-aligned
            if (i % 7 == 0) s = Vec3(twin.x, twin.y, twin.z - 15), e = Vec3(twin.x, twin.y, twin.z + 15);
            for (float radius : {-1.0f, 0.0f, 0.7f}) {
                bool hit = false;
                const CollisionResults::Entry want = WalkAll(s, e, radius, hit);
                for (int repeat = 0; repeat < 2; ++repeat) { // the second cast uses the index
                    const int got =
                        radius < 0
                            ? OBJECTRAYCAST_L_L_F_F_F_F_F_F(0, s.x, s.y, s.z, e.x, e.y, e.z)
                            : OBJECTSPHERECAST_L_L_F_F_F_F_F_F_F(0, s.x, s.y, s.z, e.x, e.y, e.z, radius);
                    const CollisionResults::Entry& entry = ObjectCastResults().GetEntry(0);
                    ASSERT_EQ(got, hit ? int(want.objectId) : 0) << stage << " cast " << i;
                    if (!hit) continue;
                    EXPECT_TRUE(Same(entry.point, want.point) && Same(entry.normal, want.normal) &&
                                Same(entry.slide, want.slide) && entry.distance == want.distance &&
                                entry.faceId == want.faceId)
                        << stage << " cast " << i;
                }
            }
        }
    };
    check("built");
    // Each change lands between a cast that used the index and the next.
    GetObjectPtr(7)->SetPosition(twin.x, twin.y, twin.z - 1);
    check("moved");
    DeleteObject(5);
    check("deleted");
    AddBox(200, twin.x, twin.y, twin.z + 1);
    check("inserted");
    auto* instance = new cObject3D(*GetObjectPtr(200), 1);
    instance->SetPosition(twin.x + 0.5f, twin.y, twin.z);
    InsertObject(instance, 201);
    check("instanced");
    GetObjectPtr(90)->objectFlags &= ~kObjectCollision;
    check("collision off");
    GetObjectPtr(90)->objectFlags |= kObjectCollision;
    GetObjectPtr(8)->SetScale(4, 4, 4);
    check("collision on and scaled");
    DeleteObject(200); // the instance takes its own tree
    check("instance source deleted");
}
