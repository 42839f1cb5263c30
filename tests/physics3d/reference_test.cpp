// Scenes stepped by the player and by the reference program, a plain Bullet world set up the same
// way: after every step each object stands where the reference's motion state was told to put
// it, times the world scale, and every body's origin matches.
#include "physics3d_test_support.h"
#include "scene3d/face.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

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

} // namespace
