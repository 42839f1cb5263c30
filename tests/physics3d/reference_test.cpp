// Scenes stepped by the player and by the reference program, a plain Bullet world set up the same
// way: after every step each object stands where the reference's motion state was told to put
// it, times the world scale, and every body's origin matches.
#include "physics3d/rays3d.h"
#include "physics3d_test_support.h"
#include "scene3d/face.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

using namespace QEL;
using namespace QELTest;

namespace {

std::string Hex(float f) {
    char text[48];
    std::snprintf(text, sizeof text, "%a", static_cast<double>(f));
    return text;
}

// A scene written for the reference as the player is given it.
class Scene : public Physics3DTest {
protected:
    void Line(const std::string& text) { scene_ << text << "\n"; }

    std::string PlaceWords(const cObject3D& object) {
        const Vec3& p = object.GetLocalPosition();
        const Quat& q = object.GetLocalRotation();
        return Hex(p.x) + " " + Hex(p.y) + " " + Hex(p.z) + " " + Hex(q.GetEulerX()) + " " +
               Hex(q.GetEulerY()) + " " + Hex(q.GetEulerZ());
    }

    // The object's collision-face corners in the order the shape builders read them.
    static std::vector<Vec3> Corners(const cObject3D& object) {
        std::vector<Vec3> corners;
        const Vec3& s = object.GetLocalScale();
        for (std::uint32_t m = 0; m < object.GetMeshCount(); ++m) {
            for (Face* f = object.GetMesh(m)->BuildCollisionFaces(); f;) {
                for (const Vec3* p : {&f->p1, &f->p2, &f->p3})
                    corners.emplace_back(p->x * s.x, p->y * s.y, p->z * s.z);
                Face* next = f->next;
                delete f;
                f = next;
            }
        }
        return corners;
    }

    static std::string CornerWords(const std::vector<Vec3>& corners) {
        std::string words;
        for (const Vec3& c : corners) words += " " + Hex(c.x) + " " + Hex(c.y) + " " + Hex(c.z);
        return words;
    }

    void World(float scale) {
        scale_ = scale;
        CREATE3DPHYSICSWORLD_0_F(scale);
        Line("scale " + Hex(scale));
    }

    // A box body as CREATE3DPHYSICSDYNAMICBODY or CREATE3DPHYSICSKINEMATICBODY makes it.
    void BoxBody(int id, bool dynamic) {
        const cObject3D& object = *Lookup(id);
        const Vec3& s = object.GetLocalScale();
        const float w = object.GetSizeMaxX() - object.GetSizeMinX(),
                    h = object.GetSizeMaxY() - object.GetSizeMinY(),
                    d = object.GetSizeMaxZ() - object.GetSizeMinZ();
        Line("body " + std::to_string(id) + (dynamic ? " dynamic " : " kinematic ") + PlaceWords(object) +
             " box " + Hex(w * s.x) + " " + Hex(h * s.y) + " " + Hex(d * s.z));
        if (dynamic) {
            CREATE3DPHYSICSDYNAMICBODY_0_L(id);
        } else {
            CREATE3DPHYSICSKINEMATICBODY_0_L(id);
        }
        ids_.push_back(id);
    }

    void MeshBody(int id) {
        const cObject3D& object = *Lookup(id);
        const std::vector<Vec3> corners = Corners(object);
        Line("body " + std::to_string(id) + " static " + PlaceWords(object) + " mesh " +
             std::to_string(corners.size() / 3) + CornerWords(corners));
        CREATE3DPHYSICSSTATICBODY_0_L(id);
        ids_.push_back(id);
    }

    void Hull(int id) {
        const std::vector<Vec3> corners = Corners(*Lookup(id));
        Line("reshape " + std::to_string(id) + " hull " + std::to_string(corners.size()) +
             CornerWords(corners));
        SETOBJECTSHAPECONVEXHULL_0_L(id);
    }

    // Steps both sides; the kinematic objects given move first.
    void StepBoth(int ms, const std::vector<std::pair<int, Vec3>>& moves = {}) {
        std::string line = "step " + std::to_string(ms) + " " + std::to_string(moves.size());
        for (const auto& [id, p] : moves) {
            Lookup(id)->SetPosition(p.x, p.y, p.z);
            line += " place " + std::to_string(id) + " " + PlaceWords(*Lookup(id));
        }
        Line(line);
        Step(static_cast<std::uint64_t>(ms));
        std::vector<float> row;
        for (int id : ids_) {
            const Vec3& p = Lookup(id)->GetLocalPosition();
            const btVector3& o = Body(id)->getWorldTransform().getOrigin();
            for (float f : {p.x, p.y, p.z, o.x(), o.y(), o.z()}) row.push_back(f);
        }
        places_.push_back(row);
    }

    static bool Same(float ours, float theirs) {
        return ours == theirs ||
               std::fabs(ours - theirs) <= 1e-6f * std::max(std::fabs(ours), std::fabs(theirs));
    }

    // Runs the reference on the scene and compares every step; returns how many values matched.
    int Compare() {
        TempDir dir;
        const std::string path = dir / "scene.txt";
        if (!WriteFile(path, scene_.str())) return -1;
        int status = -1;
        const std::string output = RunTool({QEL_PHYSICS3D_REFERENCE, "scene", path}, status, dir.Path());
        EXPECT_EQ(status, 0) << output;
        std::istringstream in(output);
        int compared = 0;
        for (std::size_t step = 0; step < places_.size(); ++step) {
            for (std::size_t b = 0; b < ids_.size(); ++b) {
                int id = 0, moved = 0;
                std::string words[6];
                in >> id >> moved;
                for (std::string& w : words) in >> w;
                if (!in || id != ids_[b]) {
                    ADD_FAILURE() << "reference output ends early at step " << step << ": "
                                  << output.substr(0, 200);
                    return compared;
                }
                const float* ours = &places_[step][b * 6];
                for (int axis = 0; axis < 3; ++axis) {
                    const float motion = std::strtof(words[axis].c_str(), nullptr);
                    const float body = std::strtof(words[3 + axis].c_str(), nullptr);
                    if (moved) {
                        EXPECT_PRED2(Same, ours[axis], motion * scale_)
                            << "object " << id << " axis " << axis << " after step " << step;
                        ++compared;
                    }
                    EXPECT_PRED2(Same, ours[3 + axis], body)
                        << "body " << id << " axis " << axis << " after step " << step;
                    ++compared;
                }
            }
        }
        return compared;
    }

    // A cast on both sides: ours through the ray commands, theirs printed by the reference.
    struct Hit {
        int id;
        float fraction;
        btVector3 normal;
    };
    std::vector<Hit> Cast(int rayId, const char* kind, const Vec3& from, const Vec3& to, float radius = 0) {
        const int a = CREATEVECTOR3_L_F_F_F(from.x, from.y, from.z);
        const int b = CREATEVECTOR3_L_F_F_F(to.x, to.y, to.z);
        const std::string line = Hex(from.x) + " " + Hex(from.y) + " " + Hex(from.z) + " " + Hex(to.x) + " " +
                                 Hex(to.y) + " " + Hex(to.z);
        if (std::string(kind) == "sweep") {
            Line("sweep " + Hex(radius) + " " + line);
            SPHERECAST3DPHYSICS_0_L_L_L_F(rayId, a, b, radius);
        } else {
            Line(std::string("ray ") + kind + " " + line);
            RAYCAST3DPHYSICS_0_L_L_L_L(rayId, a, b, std::string(kind) == "all" ? 1 : 0);
        }
        const Ray& ray = *RayTable3D().Find(static_cast<std::uint32_t>(rayId));
        std::vector<Hit> hits;
        const int n = GET3DPHYSICSRAYCASTNUMHITS_L_L(rayId);
        for (int i = 0; i < n; ++i) {
            const btVector3 p = ray.GetContactPosition(i);
            const btVector3 f(from.x, from.y, from.z), t(to.x, to.y, to.z);
            // The position is the point at the hit's fraction.
            const float fraction = (p * scale_ - f).length() / (t - f).length();
            hits.push_back({ray.GetObjectHit(i), fraction, i == 0 ? ray.GetNormal() : btVector3(0, 0, 0)});
        }
        casts_.push_back(hits);
        return hits;
    }

    // Runs the reference and compares every cast: objects, fractions, and the first hit's normal;
    // the reference's all-hits come in the callback's order and are sorted here.
    void CompareCasts() {
        TempDir dir;
        const std::string path = dir / "scene.txt";
        ASSERT_TRUE(WriteFile(path, scene_.str()));
        int status = -1;
        const std::string output = RunTool({QEL_PHYSICS3D_REFERENCE, "scene", path}, status, dir.Path());
        ASSERT_EQ(status, 0) << output;
        std::istringstream in(output);
        for (std::size_t c = 0; c < casts_.size(); ++c) {
            std::string word;
            int n = -1;
            in >> word >> n;
            ASSERT_TRUE(in) << "reference output ends at cast " << c;
            std::vector<Hit> theirs;
            for (int i = 0; i < n; ++i) {
                std::string f[4];
                Hit hit{};
                in >> hit.id >> f[0] >> f[1] >> f[2] >> f[3];
                hit.fraction = std::strtof(f[0].c_str(), nullptr);
                hit.normal = btVector3(std::strtof(f[1].c_str(), nullptr), std::strtof(f[2].c_str(), nullptr),
                                       std::strtof(f[3].c_str(), nullptr));
                theirs.push_back(hit);
            }
            std::stable_sort(theirs.begin(), theirs.end(),
                             [](const Hit& a, const Hit& b) { return a.fraction < b.fraction; });
            const std::vector<Hit>& ours = casts_[c];
            ASSERT_EQ(ours.size(), theirs.size()) << "cast " << c;
            for (std::size_t i = 0; i < ours.size(); ++i) {
                EXPECT_EQ(ours[i].id, theirs[i].id) << "cast " << c << " hit " << i;
                EXPECT_NEAR(ours[i].fraction, theirs[i].fraction, 1e-5f) << "cast " << c << " hit " << i;
            }
            if (ours.empty()) continue;
            for (int axis = 0; axis < 3; ++axis) {
                EXPECT_PRED2(Same, ours[0].normal[axis], theirs[0].normal[axis]) << "cast " << c;
            }
        }
    }

    std::vector<std::vector<Hit>> casts_;
    std::ostringstream scene_;
    std::vector<int> ids_;
    std::vector<std::vector<float>> places_;
    float scale_ = 40;
};

// Frame times of a game at about 60 frames a second, with a stall.
int FrameTime(int i) {
    return i == 40 ? 5000 : (i % 3 == 0 ? 17 : 16);
}

TEST_F(Scene, BoxDroppedOnAStaticTriangleMesh) {
    MakeBox(1, 400, 20, 400);
    cObject3D* box = MakeBox(2, 40, 40, 40);
    box->SetPosition(10, 200, -5);
    box->SetRotation(Quat::FromEuler(10, 20, 30));
    World(40);
    MeshBody(1);
    BoxBody(2, true);
    for (int i = 0; i < 150; ++i) StepBoth(FrameTime(i));
    EXPECT_EQ(Compare(), 150 * (3 + 6));
    EXPECT_NEAR(box->GetLocalPosition().y, 30, 1.0f); // resting on the tray
}

TEST_F(Scene, FiveBoxStack) {
    MakeBox(1, 400, 20, 400);
    World(40);
    MeshBody(1);
    for (int i = 0; i < 5; ++i) {
        MakeBox(static_cast<std::uint32_t>(10 + i), 40, 40, 40)
            ->SetPosition(0, 31 + 41 * static_cast<float>(i), 0);
        BoxBody(10 + i, true);
    }
    for (int i = 0; i < 180; ++i) StepBoth(FrameTime(i));
    EXPECT_EQ(Compare(), 180 * (3 + 5 * 6));
    EXPECT_GT(Lookup(14)->GetLocalPosition().y, 150.0f); // the stack stands
}

TEST_F(Scene, KinematicBodyFollowingItsObject) {
    MakeBox(1, 200, 10, 200);
    cObject3D* rider = MakeBox(2, 20, 20, 20);
    rider->SetPosition(0, 20, 0);
    World(40);
    BoxBody(1, false);
    BoxBody(2, true);
    for (int i = 0; i < 120; ++i) {
        const float x = 0.5f * static_cast<float>(i);
        StepBoth(FrameTime(i), {{1, Vec3(x, 2.0f * std::sin(static_cast<float>(i) * 0.1f), 0)}});
    }
    EXPECT_EQ(Compare(), 120 * (3 + 6));
}

TEST_F(Scene, BodyCappedAtMaximumVelocityOne) {
    MakeBox(1, 20, 20, 20)->SetPosition(0, 4000, 0);
    World(40);
    BoxBody(1, true);
    Line("maxvelocity 1 " + Hex(1));
    SETOBJECT3DPHYSICSMAXLINEARVELOCITY_0_L_F(1, 1);
    // Once gravity has brought it there, the body's speed after every sub-step is one physics
    // unit a second: 40 object units. (Each sub-step still moves it by the speed gravity gave it
    // before the cap, as in the reference.)
    StepBoth(200);
    for (int i = 0; i < 60; ++i) {
        StepBoth(i % 3 == 0 ? 17 : 16);
        EXPECT_NEAR(GETOBJECT3DPHYSICSLINEARVELOCITYY_F_L(1), -40.0f, 1e-3f);
    }
    EXPECT_EQ(Compare(), 61 * 6);
}

TEST_F(Scene, CompoundAndHullBodies) {
    MakeBox(1, 400, 20, 400);
    MakeBox(2, 40, 40, 40)->SetPosition(-60, 120, 0);
    cObject3D* ball = MakeObject(3);
    auto* mesh = new cMesh(ball);
    mesh->CreateSphere(40, 8, 12);
    ball->AddMesh(mesh);
    ball->SetPosition(60, 100, 10);
    ball->SetRotation(Quat::FromEuler(0, 45, 0));
    World(40);
    MeshBody(1);
    BoxBody(2, true);
    BoxBody(3, true);
    SETOBJECTSHAPECOMPOUND_0_L(2);
    const int at = CREATEVECTOR3_L_F_F_F(0, 0, 0);
    const int turn = CREATEVECTOR3_L_F_F_F(0, 30, 0);
    const int size = CREATEVECTOR3_L_F_F_F(40, 10, 10);
    const int beside = CREATEVECTOR3_L_F_F_F(20, 10, 0);
    ADDOBJECTSHAPEBOX_0_L_L_L_L(2, at, turn, size);
    ADDOBJECTSHAPESPHERE_0_L_L_F(2, beside, 20);
    Line("reshape 2 compound 2 box " + Hex(0) + " " + Hex(0) + " " + Hex(0) + " " + Hex(0) + " " + Hex(30) +
         " " + Hex(0) + " " + Hex(40) + " " + Hex(10) + " " + Hex(10) + " sphere " + Hex(20) + " " + Hex(10) +
         " " + Hex(0) + " 0 0 0 " + Hex(20) + " 0 0");
    Hull(3);
    for (int i = 0; i < 150; ++i) StepBoth(FrameTime(i));
    EXPECT_EQ(Compare(), 150 * (3 + 2 * 6));
    EXPECT_TRUE(reports.Errors().empty()) << reports.LastError();
}

// Rays and sweeps through boxes, a sphere, a static mesh and a plane, against the reference's
// rayTest and convexSweepTest and against the analytic crossings.
TEST_F(Scene, CastsMatchTheReferenceAndTheGeometry) {
    MakeBox(1, 400, 20, 400);                       // top 10, bottom -10
    MakeBox(2, 40, 40, 40)->SetPosition(0, 100, 0); // 80 to 120
    MakeBox(3, 40, 40, 40)->SetPosition(0, 200, 0); // a sphere: 180 to 220
    MakeBox(4, 40, 40, 40)->SetPosition(100, 60, 0);
    World(40);
    MeshBody(1);
    BoxBody(2, true);
    BoxBody(3, true);
    BoxBody(4, true);
    Line("reshape 3 sphere " + Hex(40));
    SETOBJECTSHAPESPHERE_0_L_F(3, 40);
    Line("plane 0 0x1p+0 0 " + Hex(-80));
    CREATE3DPHYSICSSTATICPLANE_L_F_F_F_F(0, 1, 0, -80);
    const int ray = CREATE3DPHYSICSRAY_L_0();
    // Off the centre, so the ray crosses no triangle's edge.
    const Vec3 top(5, 400, -3), bottom(5, -400, -3);
    const float sphereTop = 200 + std::sqrt(400.0f - 34.0f);

    auto closest = Cast(ray, "closest", top, bottom);
    ASSERT_EQ(closest.size(), 1u);
    EXPECT_EQ(closest[0].id, 3);
    EXPECT_NEAR(closest[0].fraction, (400 - sphereTop) / 800, 1e-4f);
    EXPECT_NEAR(GET3DPHYSICSRAYCASTFRACTION_F_L(ray), (400 - sphereTop) / 800, 1e-4f);

    // Through the sphere, the box, both faces of the mesh and the plane (whose two triangles are
    // laid out around the ray, which crosses their shared edge), nearest first.
    auto all = Cast(ray, "all", top, bottom);
    const std::vector<std::pair<int, float>> expected = {
        {3, 400 - sphereTop}, {2, 280}, {1, 390}, {1, 410}, {-1, 480}, {-1, 480}};
    ASSERT_EQ(all.size(), expected.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].id, expected[i].first) << i;
        // The convex casts stop within the library's tolerance of the surface.
        EXPECT_NEAR(all[i].fraction, expected[i].second / 800, 2e-4f) << i;
    }
    EXPECT_EQ(GET3DPHYSICSRAYCASTFRACTION_F_L(ray), 1.0f);
    EXPECT_EQ(GET3DPHYSICSRAYCASTOBJECTHIT_L_L_F(ray, 1.9f), 2);
    EXPECT_EQ(GET3DPHYSICSRAYCASTOBJECTHIT_L_L_F(ray, -0.5f), 3);
    EXPECT_EQ(GET3DPHYSICSRAYCASTOBJECTHIT_L_L_F(ray, 5.0f), -1);

    // A miss keeps the last fraction and answers nothing.
    Cast(ray, "closest", Vec3(300, 400, 300), Vec3(300, 300, 300));
    EXPECT_EQ(GET3DPHYSICSRAYCASTNUMHITS_L_L(ray), 0);
    EXPECT_EQ(GET3DPHYSICSRAYCASTCLOSESTOBJECTHIT_L_L(ray), -1);
    EXPECT_EQ(GET3DPHYSICSRAYCASTFRACTION_F_L(ray), 1.0f);
    const int where = CREATEVECTOR3_L_F_F_F(0, 0, 0);
    EXPECT_EQ(GET3DPHYSICSRAYCASTCLOSESTCONTACTPOSITION_L_L_L(ray, where), 1);
    const Vec3& missed = *Vector3Table().Find(static_cast<std::uint32_t>(where))->GetValue();
    EXPECT_EQ(missed.x, -40.0f);
    EXPECT_EQ(missed.y, -40.0f);
    EXPECT_EQ(missed.z, -40.0f);

    // The plane's triangles face down as the library lays them out: from above, the closest cast
    // (which skips back faces) passes through, from below it hits.
    EXPECT_TRUE(Cast(ray, "closest", Vec3(300, 0, 300), Vec3(300, -400, 300)).empty());
    auto plane = Cast(ray, "closest", Vec3(300, -400, 300), Vec3(300, 0, 300));
    ASSERT_EQ(plane.size(), 1u);
    EXPECT_EQ(plane[0].id, -1);
    EXPECT_NEAR(plane[0].fraction, 0.8f, 1e-4f);

    // The radius is in physics units: 0.5 is 20 object units, 1 is 40.
    auto sweep = Cast(ray, "sweep", Vec3(0, 400, 0), Vec3(0, -400, 0), 0.5f);
    ASSERT_EQ(sweep.size(), 1u);
    EXPECT_EQ(sweep[0].id, 3);
    EXPECT_NEAR(sweep[0].fraction, 160.0f / 800, 1e-3f);
    sweep = Cast(ray, "sweep", Vec3(0, 400, 0), Vec3(0, -400, 0), 1.0f);
    EXPECT_NEAR(sweep[0].fraction, 140.0f / 800, 1e-3f);
    Cast(ray, "all", Vec3(101, 400, 2), Vec3(99, -400, 1));
    Cast(ray, "closest", Vec3(-300, 60, 0), Vec3(300, 60, 0));
    CompareCasts();

    // Asking about one object: the one behind the nearest counts only among all hits.
    const int a = CREATEVECTOR3_L_F_F_F(5, 400, -3), b = CREATEVECTOR3_L_F_F_F(5, -400, -3);
    EXPECT_EQ(RAYCAST3DPHYSICSOBJECT_L_L_L_L_L_L(2, ray, a, b, 1), 1);
    EXPECT_EQ(RAYCAST3DPHYSICSOBJECT_L_L_L_L_L_L(2, ray, a, b, 0), 0);
    EXPECT_EQ(SPHERECAST3DPHYSICSOBJECT_L_L_L_L_L_F(3, ray, a, b, 0.1f), 1);
    EXPECT_TRUE(reports.Errors().empty()) << reports.LastError();
}

// Joints of every kind with limits, motors, a pick joint dragged along and a joint that breaks,
// against the same constraints built by the reference from the same positions and directions.
TEST_F(Scene, JointsMatchTheReference) {
    MakeBox(1, 800, 20, 800)->SetPosition(0, -100, 0);
    const std::vector<std::pair<int, Vec3>> boxes = {
        {2, {0, 200, 0}},     {3, {60, 200, 0}},    {4, {200, 200, 0}}, {5, {260, 200, 0}},
        {6, {-200, 200, 0}},  {7, {-200, 140, 0}},  {8, {0, 200, 200}}, {9, {60, 200, 200}},
        {10, {0, 100, -200}}, {11, {40, 100, -200}}};
    for (const auto& [id, p] : boxes)
        MakeBox(static_cast<std::uint32_t>(id), 40, 40, 40)->SetPosition(p.x, p.y, p.z);
    World(40);
    MeshBody(1);
    for (const auto& [id, p] : boxes) BoxBody(id, id >= 10 || id % 2 == 1);
    auto vector = [](float x, float y, float z) { return CREATEVECTOR3_L_F_F_F(x, y, z); };
    auto joint = [&](const char* kind, int a, int b, Vec3 p, Vec3 d, int disable) {
        Line(std::string("joint ") + kind + " " + std::to_string(a) + " " + std::to_string(b) + " " +
             Hex(p.x) + " " + Hex(p.y) + " " + Hex(p.z) + " " + Hex(d.x) + " " + Hex(d.y) + " " + Hex(d.z) +
             " " + std::to_string(disable));
        const int at = vector(p.x, p.y, p.z), dir = vector(d.x, d.y, d.z);
        const std::string k = kind;
        if (k == "hinge") return CREATE3DPHYSICSHINGEJOINT_L_L_L_L_L_L(a, b, at, dir, disable);
        if (k == "cone") return CREATE3DPHYSICSCONETWISTJOINT_L_L_L_L_L_L(a, b, at, dir, disable);
        return CREATE3DPHYSICSSLIDERJOINT_L_L_L_L_L(a, b, at, dir);
    };
    // A pendulum about +Z with limits.
    const int pendulum = joint("hinge", 2, 3, {30, 200, 0}, {0, 0, 1}, 1);
    Line("hingelimit 0 " + Hex(-30) + " " + Hex(60));
    SET3DPHYSICSJOINTHINGELIMITS_0_L_F_F(pendulum, -30, 60);
    // A motor about -Y driving to a target.
    const int motor = joint("hinge", 4, 5, {230, 200, 0}, {0, 1, 0}, 1);
    Line("hingemotor 1 " + Hex(20));
    SET3DPHYSICSHINGEJOINTMAXMOTORIMPULSE_0_L_F(motor, 20);
    SET3DPHYSICSHINGEJOINTMOTORISENABLED_0_L_L(motor, 1);
    Now() += 25;
    Line("hingetarget 1 " + Hex(40) + " " + Hex(25));
    SET3DPHYSICSHINGEJOINTMOTORVELOCITY_0_L_F(motor, 40);
    // A cone-twist with limits and a motor target.
    const int cone = joint("cone", 6, 7, {-200, 170, 0}, {0, -1, 0}, 1);
    Line("conelimit 2 " + Hex(30) + " " + Hex(20) + " " + Hex(10));
    SET3DPHYSICSJOINTCONETWISTLIMITS_0_L_F_F_F(cone, 30, 20, 10);
    Line("conemotor 2 " + Hex(8) + " " + Hex(0.2f) + " " + Hex(0.1f) + " " + Hex(0.3f));
    SET3DPHYSICSTWISTJOINTMAXMOTORIMPULSE_0_L_F(cone, 8);
    SET3DPHYSICSTWISTJOINTMOTORISENABLED_0_L_L(cone, 1);
    SET3DPHYSICSTWISTJOINTMOTORROTATIONTARGET_0_L_L(cone, vector(0.2f, 0.1f, 0.3f));
    // A powered slider along X.
    const int slider = joint("slider", 8, 9, {30, 200, 200}, {1, 0, 0}, 1);
    Line("sliderlimit 3 " + Hex(-40) + " " + Hex(40) + " " + Hex(-10) + " " + Hex(10));
    SET3DPHYSICSJOINTSLIDERLINEARLIMITS_0_L_F_F(slider, -40, 40);
    SET3DPHYSICSJOINTSLIDERANGULARLIMITS_0_L_F_F(slider, -10, 10);
    Line("slidermotor 3 " + Hex(200) + " " + Hex(30));
    SET3DPHYSICSSLIDERJOINTMAXLINEARMOTORFORCE_0_L_F(slider, 200);
    SET3DPHYSICSSLIDERJOINTTARGETLINEARMOTORVELOCITY_0_L_F(slider, 30);
    SET3DPHYSICSSLIDERJOINTPOWEREDLINEARMOTORISENABLED_0_L_L(slider, 1);
    // A body held by a pick joint, with a second body hanging on a joint that breaks.
    Line("pick 10 " + Hex(0) + " " + Hex(100) + " " + Hex(-200));
    const int pick = CREATE3DPHYSICSPICKJOINT_L_L_L(10, vector(0, 100, -200));
    const int weak = joint("hinge", 10, 11, {20, 100, -200}, {0, 0, 1}, 1);
    Line("breaking 5 " + Hex(0.02f));
    SET3DPHYSICSJOINTBREAKINGTHRESHOLD_0_L_F(weak, 0.02f);

    int broke = -1;
    for (int i = 0; i < 120; ++i) {
        if (i == 30) {
            Line("pickmove 4 " + Hex(0) + " " + Hex(160) + " " + Hex(-200));
            UPDATE3DPHYSICSPICKJOINT_0_L_L(pick, vector(0, 160, -200));
        }
        StepBoth(FrameTime(i));
        if (broke < 0 && !GET3DPHYSICSJOINTENABLED_L_L(weak)) broke = i;
    }
    EXPECT_EQ(Compare(), 120 * (5 * 3 + 6 * 6)); // the mesh and kinematic bodies have no motion to compare
    EXPECT_GE(broke, 0);
    EXPECT_NEAR(Lookup(10)->GetLocalPosition().y, 160.0f, 10.0f);
    EXPECT_TRUE(reports.Errors().empty()) << reports.LastError();
}

} // namespace
