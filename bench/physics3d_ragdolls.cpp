// 20 ragdolls of 11 bodies each (a zig-zag chain of capsules joined by hinges, every body driving
// one skeleton bone) falling onto a plane, 600 steps of 1/60 s through STEP3DPHYSICSWORLD with
// the bone updates, against the same bodies and constraints copied into a plain Bullet world set
// up as the player's; one run each, the time and the ratio printed. Run by hand from the release
// build:
//   build/release/bench/bench_physics3d_ragdolls

#include "commands/command_handlers.h"
#include "foundation/app_errors.h"
#include "physics3d/physics_world3d.h"
#include "scene3d/object3d.h"
#include "scene3d/object_table.h"
#include "scene3d/skeleton3d.h"

#include <btBulletDynamicsCommon.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

using namespace QEL;

namespace {

// Twenty ragdolls of 11 bodies each make 220 dynamic bodies, plus the static plane.
constexpr int kRagDolls = 20;
constexpr int kBodies = 11;
constexpr int kSteps = 600;

// Objects owned by the benchmark and handed to the physics layer through Lookup. An id set again
// replaces the earlier object.
std::map<std::uint32_t, std::unique_ptr<cObject3D>> g_objects;
std::uint64_t g_now = 0;

// The benchmark's own objects come first. Any other id falls through to GetObjectPtr.
cObject3D* Lookup(std::uint32_t id) {
    auto it = g_objects.find(id);
    return it == g_objects.end() ? GetObjectPtr(id) : it->second.get();
}

// The physics layer's clock. main advances g_now by hand before each step, so the stepped time
// follows a fixed pattern, not wall time.
std::uint64_t Clock() {
    return g_now;
}

// An object whose skeleton is a chain of kBodies + 1 bones zig-zagging down from y 400.
void MakeRagDollObject(std::uint32_t id, float x, float z) {
    auto object = std::make_unique<cObject3D>();
    object->SetPosition(x, 0, z);
    std::vector<Bone3D*> bones;
    for (int i = 0; i <= kBodies; ++i) {
        auto* bone = new Bone3D;
        bone->name = "b" + std::to_string(i);
        if (i == 0) {
            bone->SetPosition(0, 400, 0);
        } else {
            bone->SetPosition(i % 2 ? 20.0f : -20.0f, -30, 0);
            bone->parentBone = bones.back();
            bones.back()->AddChild(bone);
        }
        bones.push_back(bone);
    }
    auto skeleton = std::make_unique<Skeleton3D>();
    skeleton->SetBones(bones);
    object->SetSkeleton(std::move(skeleton));
    g_objects[id] = std::move(object);
}

// The plain world: the player's construction values.
struct RawWorld {
    // Built by a lambda so it is ready before configuration, which is declared after it and takes
    // it. Members initialise in declaration order: info, configuration, dispatcher, broadphase,
    // solver, then world.
    btDefaultCollisionConstructionInfo info = [] {
        btDefaultCollisionConstructionInfo i;
        i.m_defaultMaxPersistentManifoldPoolSize = 4096;
        i.m_defaultMaxCollisionAlgorithmPoolSize = 4096;
        i.m_customCollisionAlgorithmMaxElementSize = 0;
        i.m_useEpaPenetrationAlgorithm = 1;
        return i;
    }();
    btDefaultCollisionConfiguration configuration{info};
    btCollisionDispatcher dispatcher{&configuration};
    // The world box is ±10,000 on each axis with room for 1,048 handles, which is enough for 221
    // bodies. There is no shared pair cache, and the ray-cast accelerator is left enabled.
    bt32BitAxisSweep3 broadphase{btVector3(-10000, -10000, -10000), btVector3(10000, 10000, 10000), 1048,
                                 nullptr, false};
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
    std::vector<std::unique_ptr<btCollisionShape>> shapes;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    std::vector<std::unique_ptr<btTypedConstraint>> constraints;

    RawWorld() {
        world.getSolverInfo().m_splitImpulse = 1;
        world.getDispatchInfo().m_allowedCcdPenetration = 0.00001f;
        world.setGravity(btVector3(0, -10, 0));
    }
    // World is declared before the three vectors, so it is destroyed after them. Removing
    // constraints, then bodies, here keeps the world from holding freed pointers while it tears
    // down.
    ~RawWorld() {
        for (auto& c : constraints) world.removeConstraint(c.get());
        for (auto& b : bodies) world.removeRigidBody(b.get());
    }

    // Copies every body (plane and capsules) and hinge of the player's world.
    void CopyFrom(btDiscreteDynamicsWorld& source) {
        // Maps each source body to its copy, so hinges can be rebuilt between the copies.
        std::map<const btCollisionObject*, btRigidBody*> copies;
        for (int i = 0; i < source.getNumCollisionObjects(); ++i) {
            const btRigidBody* body = btRigidBody::upcast(source.getCollisionObjectArray()[i]);
            btCollisionShape* shape = nullptr;
            // Any shape other than a static plane is treated as a Z-axis capsule.
            if (body->getCollisionShape()->getShapeType() == STATIC_PLANE_PROXYTYPE) {
                const auto* plane = static_cast<const btStaticPlaneShape*>(body->getCollisionShape());
                shape = new btStaticPlaneShape(plane->getPlaneNormal(), plane->getPlaneConstant());
            } else {
                const auto* capsule = static_cast<const btCapsuleShapeZ*>(body->getCollisionShape());
                // btCapsuleShapeZ takes the full height of the cylinder part, and getHalfHeight
                // returns half of it.
                shape = new btCapsuleShapeZ(capsule->getRadius(), capsule->getHalfHeight() * 2);
            }
            shapes.emplace_back(shape);
            // Mass is recovered from the inverse mass, e.g. 0.1 gives 10. An inverse of 0 means a
            // static body of mass 0, which also keeps zero inertia.
            const float mass = body->getInvMass() > 0 ? 1.0f / body->getInvMass() : 0.0f;
            btVector3 inertia(0, 0, 0);
            if (mass > 0) shape->calculateLocalInertia(mass, inertia);
            // With no motion state, the copy starts from and keeps its own world transform.
            btRigidBody::btRigidBodyConstructionInfo construction(mass, nullptr, shape, inertia);
            construction.m_startWorldTransform = body->getWorldTransform();
            auto* copy = new btRigidBody(construction);
            copy->setFriction(body->getFriction());
            copy->setDamping(body->getLinearDamping(), body->getAngularDamping());
            copy->setSleepingThresholds(body->getLinearSleepingThreshold(),
                                        body->getAngularSleepingThreshold());
            copy->setDeactivationTime(body->getDeactivationTime());
            // The same group and mask as the source, so the same pairs collide.
            world.addRigidBody(copy, body->getBroadphaseHandle()->m_collisionFilterGroup,
                               body->getBroadphaseHandle()->m_collisionFilterMask);
            bodies.emplace_back(copy);
            copies[body] = copy;
        }
        for (int i = 0; i < source.getNumConstraints(); ++i) {
            // Each constraint is taken as a hinge, since main adds only hinge joints.
            auto* hinge = static_cast<btHingeConstraint*>(source.getConstraint(i));
            auto* copy =
                new btHingeConstraint(*copies[&hinge->getRigidBodyA()], *copies[&hinge->getRigidBodyB()],
                                      hinge->getAFrame(), hinge->getBFrame(), false);
            // 0.9, 0.3 and 1.0 are Bullet's default softness, bias and relaxation for setLimit.
            // Only the angles come from the source.
            copy->setLimit(hinge->getLowerLimit(), hinge->getUpperLimit(), 0.9f, 0.3f, 1.0f);
            // true turns off collision between the two hinged bodies.
            world.addConstraint(copy, true);
            constraints.emplace_back(copy);
        }
    }
};

} // namespace

int main() {
    SetErrorMode(0);
    // Both hooks are installed before the world or any ragdoll is created.
    SetObjectLookup3D(Lookup);
    SetPhysicsClock3D(Clock);
    CREATE3DPHYSICSWORLD_0_0();
    CREATE3DPHYSICSSTATICPLANE_L_F_F_F_F(0, 1, 0, 0);
    const int straight = CREATEVECTOR3_L_F_F_F(0, 0, 0);
    for (int r = 0; r < kRagDolls; ++r) {
        const auto id = static_cast<std::uint32_t>(1 + r);
        // A 5 by 4 grid 150 apart: x runs from -300 to 300 and z from -225 to 225.
        MakeRagDollObject(id, static_cast<float>(r % 5) * 150 - 300, static_cast<float>(r / 5) * 150 - 225);
        CREATE3DPHYSICSRAGDOLL_0_L_F(static_cast<int>(id), 60);
        for (int b = 0; b < kBodies; ++b) {
            ADD3DPHYSICSRAGDOLLBONE_L_L_L_F_L_L(b + 1, b + 2, 10, 1, -1);
            ASSIGNTO3DPHYSICSRAGDOLLBONEOBJECTBONE_0_L_L(b, b + 1);
            // Every body after the first is hinged to the one before, with limits of -45 to 45.
            // That is 10 hinge calls per ragdoll.
            if (b > 0) ADD3DPHYSICSRAGDOLLHINGEJOINT_0_L_L_L_L_F_F(b - 1, b, b + 1, straight, -45, 45);
        }
        FINALIZE3DPHYSICSRAGDOLL_0_0();
    }
    // Copied only after every ragdoll is finalized, so the plain world starts from the same bodies
    // and poses.
    btDiscreteDynamicsWorld& ours = *CurrentDynamicsWorld3D();
    RawWorld raw;
    raw.CopyFrom(ours);

    double oursSeconds = 0, rawSeconds = 0;
    for (int i = 0; i < kSteps; ++i) {
        // The step lengths repeat 17, 17, 16: 50 ms every 3 steps, a mean of 1/60 s.
        const int ms = i % 3 == 2 ? 16 : 17;
        g_now += static_cast<std::uint64_t>(ms);
        auto start = std::chrono::steady_clock::now();
        // Only this call is timed for our side, and the bone updates happen inside it.
        STEP3DPHYSICSWORLD_0_0();
        oursSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        start = std::chrono::steady_clock::now();
        // Given the same elapsed time, Bullet runs fixed 1/60 s substeps (at most 20) and carries
        // the remainder over to later steps.
        raw.world.stepSimulation(static_cast<float>(ms) / 1000.0f, 20, 1.0f / 60.0f);
        rawSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // Read before the world is deleted on the next line.
    const int bodies = ours.getNumCollisionObjects(), joints = ours.getNumConstraints();
    DELETE3DPHYSICSWORLD_0_0();
    std::printf("%d ragdolls: %d bodies, %d hinges, %d steps\n", kRagDolls, bodies, joints, kSteps);
    std::printf("STEP3DPHYSICSWORLD with bone updates: %.1f ms\n", oursSeconds * 1000);
    std::printf("plain Bullet: %.1f ms\n", rawSeconds * 1000);
    std::printf("ratio: %.3fx (goal <= 1.15x)\n", oursSeconds / rawSeconds);
    return 0;
}
