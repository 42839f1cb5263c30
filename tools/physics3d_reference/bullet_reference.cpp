// Reference program for the 3D physics: a plain Bullet world set up as the player's (pools of
// 4096, EPA, a 32-bit sweep-and-prune of +-10000 with 1048 handles, split impulse, CCD
// penetration 0.00001, gravity (0, -10, 0), sub-steps of 1/60 s, at most 20), scenes read from a
// text file and stepped the given milliseconds.
//
//   physics3d_reference scene <file>      prints, after every step, "<id> <moved> ox oy oz bx by bz"
//                                          per body: the last place handed to its motion state
//                                          and the body's own origin, in C99 hex floats
//   physics3d_reference time <file>       the same without the places; prints "step_ms=" and the
//                                          time spent in the steps
//   physics3d_reference import <file>     loads a shape file and prints its first shape's kind and
//                                          dimensions
//   physics3d_reference save <in> <out>   writes the shape of "scale S SHAPE" (or "scale S compound
//                                          N child*N") as a shape file
//
// Scene file (whitespace separated, floats in any strtof form):
//   scale S
//   body ID dynamic|kinematic|static PX PY PZ AX AY AZ SHAPE     (object units, degrees)
//     SHAPE = box EX EY EZ | mesh N (9 floats)*N | hull N (3 floats)*N
//   (reshape only) | compound N (box|sphere PX PY PZ RX RY RZ SX SY SZ)*N
//   reshape ID SHAPE                                              (mass and inertia stay)
//     (reshape only) also sphere D
//   plane NX NY NZ OFFSET                                         (a static plane, object -1)
//   ray closest|all FX FY FZ TX TY TZ     prints "ray N", then "id fraction nx ny nz" per hit in
//                                          the callback's order (flags 1 for closest, 6 for all)
//   sweep R FX FY FZ TX TY TZ             a sphere of radius R (not scaled): "sweep 0|1", then
//                                          the hit as a ray's
//   raybench FRAMES N                     FRAMES x N closest rays along ray_lines.h's lines,
//                                          timed: prints "ray_ms=" and the hits counted
//   joint hinge|cone|slider|6dof|fixed A B PX PY PZ DX DY DZ DISABLE
//                                          joints numbered from 0 in order; the frame at P turns
//                                          the kind's axis (Z for the hinge, else X) onto
//                                          (DX, -DY, DZ) by the shortest arc
//   pick ID PX PY PZ | pickmove J PX PY PZ
//   hingelimit J LO HI | hingemotor J IMPULSE | hingetarget J ANGLE MS     (degrees; object units)
//   conelimit J S1 S2 T | conemotor J IMPULSE X Y Z
//   sliderlimit J LO HI ALO AHI | slidermotor J FORCE VELOCITY
//   breaking J VALUE                       threshold = VALUE x the pair's total mass
//   maxvelocity ID V
//   step MS K (place ID PX PY PZ AX AY AZ)*K                     (kinematic object moves first)

#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>
#include <BulletCollision/CollisionShapes/btShapeHull.h>
#include <BulletFileLoader/btBulletFile.h>
#include <BulletWorldImporter/btBulletWorldImporter.h>
#include <btBulletDynamicsCommon.h>

#include "ray_lines.h"
#include "shape_description.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Degrees to radians, applied to angles read from the scene.
constexpr float kRadians = 0.017453292f;

// A body's position in object units and its angles in degrees, as the scene file gives them;
// ToTransform converts both to world form.
struct Place {
    float p[3] = {0, 0, 0};
    float a[3] = {0, 0, 0};
};

// Object units per world unit. The "scale" record sets it, and later reads of positions and sizes
// divide by it, so it must come before the records it should affect.
float g_scale = 40.0f;

// For example, with scale 40 a place p = (80, 0, 0) becomes origin (2, 0, 0).
btTransform ToTransform(const Place& place) {
    btTransform t;
    t.setOrigin(btVector3(place.p[0] / g_scale, place.p[1] / g_scale, place.p[2] / g_scale));
    t.getBasis().setEulerZYX(place.a[0] * kRadians, place.a[1] * kRadians, place.a[2] * kRadians);
    return t;
}

// Bullet reads the starting and kinematic placement through getWorldTransform and reports
// simulated placements through setWorldTransform. object is written by step records; last and
// moved keep the latest report for printing. The aligned allocator gives new the alignment
// btTransform members may need.
struct MotionState : btMotionState {
    BT_DECLARE_ALIGNED_ALLOCATOR();
    Place object;
    float maxVelocity = 30.0f;
    // Once set, it stays true, since nothing here clears it.
    bool moved = false;
    btTransform last;
    void getWorldTransform(btTransform& out) const override { out = ToTransform(object); }
    void setWorldTransform(const btTransform& t) override {
        last = t;
        moved = true;
    }
};

// Installed to run after each internal sub-step. It caps each awake body's linear speed at its
// motion state's maxVelocity while keeping the direction: for example, (40, 0, 30) has speed 50,
// and with a limit of 30 it becomes (24, 0, 18). Planes have no motion state and are skipped.
void OnTick(btDynamicsWorld* world, btScalar) {
    btCollisionObjectArray& objects = world->getCollisionObjectArray();
    for (int i = 0; i < objects.size(); ++i) {
        btRigidBody* body = btRigidBody::upcast(objects[i]);
        if (!body) continue;
        const int state = body->getActivationState();
        if (state == ISLAND_SLEEPING || state == DISABLE_SIMULATION) continue;
        auto* motion = static_cast<MotionState*>(body->getMotionState());
        if (!motion) continue;
        const btVector3 v = body->getLinearVelocity();
        const btScalar speed = v.length();
        if (speed > motion->maxVelocity) body->setLinearVelocity(v * (motion->maxVelocity / speed));
    }
}

// Bullet calls this for contacts on objects with the custom material flag, which RunScene sets
// only on static meshes. The contact normal is adjusted against the mesh's internal edge info
// under three flag sets in turn, treating w1 as the mesh and passing its part and triangle index.
bool OnContactAdded(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int,
                    const btCollisionObjectWrapper* w1, int part1, int index1) {
    btAdjustInternalEdgeContacts(cp, w1, w0, part1, index1, 0);
    btAdjustInternalEdgeContacts(cp, w1, w0, part1, index1, BT_TRIANGLE_CONVEX_BACKFACE_MODE);
    btAdjustInternalEdgeContacts(cp, w1, w0, part1, index1,
                                 BT_TRIANGLE_CONCAVE_DOUBLE_SIDED | BT_TRIANGLE_CONVEX_DOUBLE_SIDED);
    return false;
}

// At end of input Word returns an empty string, which ends RunScene's loop. Float and Int then
// give 0, because strtof and atoi return 0 for text with no number.
struct Reader {
    std::ifstream in;
    std::string Word() {
        std::string w;
        in >> w;
        return w;
    }
    float Float() { return std::strtof(Word().c_str(), nullptr); }
    int Int() { return std::atoi(Word().c_str()); }
};

// Reads three object-unit floats and converts them to world units with one multiply by 1 / g_scale
// each.
btVector3 Corner(Reader& r) {
    const float inverse = 1.0f / g_scale;
    const float x = r.Float(), y = r.Float(), z = r.Float();
    return btVector3(x * inverse, y * inverse, z * inverse);
}

// A compound child: box (size / (S x 0.5), halved) or sphere (diameter / S, halved; no rotation).
btCollisionShape* ReadChild(Reader& r, btTransform& t) {
    // Nine floats are always read, so a sphere child also uses up the rotation and the last two
    // sizes. With S = 40, a box size of 20 gives half-extent 20 / 20 * 0.5 = 0.5, and a sphere
    // diameter of 20 gives radius 0.25.
    const std::string child = r.Word();
    float v[9];
    for (float& f : v) f = r.Float();
    // The transform is reset first, so a sphere child keeps the identity rotation.
    t.setIdentity();
    t.setOrigin(btVector3(v[0], v[1], v[2]) / g_scale);
    if (child == "box") {
        t.getBasis().setEulerZYX(v[3] * kRadians, v[4] * kRadians, v[5] * kRadians);
        return new btBoxShape(btVector3(v[6], v[7], v[8]) / (g_scale * 0.5f) * 0.5f);
    }
    return new btSphereShape(v[6] / g_scale * 0.5f);
}

// Object sizes become half-extents (box) or a radius (sphere) by dividing by g_scale and halving.
// An unknown kind prints a message and ends the program with status 2. isMesh tells the caller
// that a triangle mesh was built.
btCollisionShape* ReadShape(Reader& r, bool& isMesh) {
    const std::string kind = r.Word();
    isMesh = false;
    if (kind == "box") {
        const float x = r.Float(), y = r.Float(), z = r.Float();
        return new btBoxShape(btVector3(x, y, z) / g_scale * 0.5f);
    }
    if (kind == "sphere") return new btSphereShape(r.Float() / g_scale * 0.5f);
    if (kind == "mesh") {
        const int n = r.Int();
        // The mesh uses 32-bit indices and four-component vertices, and the false passed to
        // addTriangle turns off merging of duplicate vertices.
        auto* mesh = new btTriangleMesh(true, true);
        for (int i = 0; i < n; ++i) {
            const btVector3 a = Corner(r), b = Corner(r), c = Corner(r);
            mesh->addTriangle(a, b, c, false);
        }
        isMesh = true;
        // The BVH shape uses quantized bounds and builds its tree now. The triangle mesh is freed
        // separately through getMeshInterface by RunScene and Save.
        return new btBvhTriangleMeshShape(mesh, true, true);
    }
    if (kind == "hull") {
        const int n = r.Int();
        std::vector<btVector3> points;
        for (int i = 0; i < n; ++i) points.push_back(Corner(r));
        // A temporary hull of the raw points is reduced by btShapeHull, and the result copies the
        // reduced vertices, so the temporary can be deleted. Both margins are zero so the surface
        // lies on the points.
        auto* hull = new btConvexHullShape(&points[0][0], n, sizeof(btVector3));
        hull->setMargin(0);
        btShapeHull reduced(hull);
        reduced.buildHull(0);
        auto* result = new btConvexHullShape(&reduced.getVertexPointer()[0][0], reduced.numVertices(),
                                             sizeof(btVector3));
        delete hull;
        result->setMargin(0);
        return result;
    }
    std::fprintf(stderr, "unknown shape %s\n", kind.c_str());
    std::exit(2);
}

// Links a scene id to its body and motion state. RunScene keeps these in creation order for
// printing and cleanup.
struct Body {
    int id;
    btRigidBody* body;
    MotionState* motion;
};

// %a prints the exact binary value as a C99 hex float, so outputs can be compared bit for bit.
void PrintFloat(float f) {
    std::printf(" %a", static_cast<double>(f));
}

// The user index is the scene id for bodies. Planes never have one set, and the file header lists
// them as object -1.
void PrintHit(const btCollisionObject* object, float fraction, const btVector3& normal) {
    std::printf("%d", object->getUserIndex());
    PrintFloat(fraction);
    for (int i = 0; i < 3; ++i) PrintFloat(normal[i]);
    std::printf("\n");
}

// Both ends are converted from object units. The all-hits callback lists hits in the order rayTest
// met them, not sorted by fraction; the closest callback keeps only the nearest hit.
void Cast(Reader& r, btDiscreteDynamicsWorld& world) {
    const bool all = r.Word() == "all";
    const btVector3 from = Corner(r), to = Corner(r);
    if (all) {
        btCollisionWorld::AllHitsRayResultCallback callback(from, to);
        callback.m_flags = 6;
        world.rayTest(from, to, callback);
        std::printf("ray %d\n", callback.m_hitFractions.size());
        for (int i = 0; i < callback.m_hitFractions.size(); ++i)
            PrintHit(callback.m_collisionObjects[i], callback.m_hitFractions[i],
                     callback.m_hitNormalWorld[i]);
        return;
    }
    btCollisionWorld::ClosestRayResultCallback callback(from, to);
    callback.m_flags = 1;
    world.rayTest(from, to, callback);
    std::printf("ray %d\n", callback.hasHit() ? 1 : 0);
    if (callback.hasHit())
        PrintHit(callback.m_collisionObject, callback.m_closestHitFraction, callback.m_hitNormalWorld);
}

// The radius is used as given while the ends are scaled. The callback's fraction starts at 1, so
// any value below 1 is a hit. The final 0.0f is the allowed penetration passed to convexSweepTest.
void Sweep(Reader& r, btDiscreteDynamicsWorld& world) {
    btSphereShape sphere(r.Float());
    const btVector3 from = Corner(r), to = Corner(r);
    btCollisionWorld::ClosestConvexResultCallback callback(from, to);
    btTransform start = btTransform::getIdentity(), end = btTransform::getIdentity();
    start.setOrigin(from);
    end.setOrigin(to);
    world.convexSweepTest(&sphere, start, end, callback, 0.0f);
    const bool hit = callback.m_closestHitFraction < 1.0f;
    std::printf("sweep %d\n", hit ? 1 : 0);
    if (hit)
        PrintHit(callback.m_hitCollisionObject, callback.m_closestHitFraction, callback.m_hitNormalWorld);
}

constexpr float kDegrees = 0.017453292f;

// One world frame is built at P, and each body's frame is that world frame expressed in the body's
// current transform, so the two frames coincide when the joint is made. byId.at throws for an
// unknown id. disable is passed to addConstraint to turn off collisions between the two bodies.
btTypedConstraint* MakeJoint(Reader& r, const std::map<int, btRigidBody*>& byId,
                             btDiscreteDynamicsWorld& world) {
    const std::string kind = r.Word();
    btRigidBody* a = byId.at(r.Int());
    btRigidBody* b = byId.at(r.Int());
    const btVector3 p = Corner(r);
    const float dx = r.Float(), dy = r.Float(), dz = r.Float();
    const bool disable = r.Int() > 0;
    btTransform frame = btTransform::getIdentity();
    frame.setOrigin(p);
    if (kind != "fixed") {
        const btVector3 axis = kind == "hinge" ? btVector3(0, 0, 1) : btVector3(1, 0, 0);
        btVector3 d(dx, -dy, dz);
        frame.setRotation(shortestArcQuat(axis, d.normalized()));
    }
    // Multiplying by the inverse of the body's world transform puts the shared frame in the body's
    // own space. For example, an unrotated body at (1, 0, 0) with P at (2, 0, 0) gets local origin
    // (1, 0, 0).
    const btTransform inA = a->getWorldTransform().inverse() * frame;
    const btTransform inB = b->getWorldTransform().inverse() * frame;
    btTypedConstraint* c = nullptr;
    if (kind == "hinge") {
        // The final flag picks the reference frame: false for the hinge, and true (frame A) for
        // the slider and the 6dof.
        c = new btHingeConstraint(*a, *b, inA, inB, false);
    } else if (kind == "cone") {
        c = new btConeTwistConstraint(*a, *b, inA, inB);
    } else if (kind == "slider") {
        c = new btSliderConstraint(*a, *b, inA, inB, true);
    } else if (kind == "6dof") {
        c = new btGeneric6DofConstraint(*a, *b, inA, inB, true);
    } else {
        c = new btFixedConstraint(*a, *b, inA, inB);
    }
    world.addConstraint(c, disable);
    return c;
}

btTypedConstraint* MakePick(Reader& r, const std::map<int, btRigidBody*>& byId,
                            btDiscreteDynamicsWorld& world) {
    // The body is kept from deactivating so it stays simulated while held.
    btRigidBody* body = byId.at(r.Int());
    body->setActivationState(DISABLE_DEACTIVATION);
    btTransform inB = btTransform::getIdentity();
    // The pick point is converted into the body's centre-of-mass space. The single-body 6dof then
    // fixes frame A at that point's current world place.
    inB.setOrigin(body->getCenterOfMassTransform().inverse() * Corner(r));
    auto* c = new btGeneric6DofConstraint(*body, inB, false);
    world.addConstraint(c, true);
    // Zero limits lock all six axes, and the stop CFM and ERP on each axis soften how strongly
    // those stops are held.
    c->setLinearLowerLimit(btVector3(0, 0, 0));
    c->setLinearUpperLimit(btVector3(0, 0, 0));
    c->setAngularLowerLimit(btVector3(0, 0, 0));
    c->setAngularUpperLimit(btVector3(0, 0, 0));
    for (int axis = 0; axis < 6; ++axis) c->setParam(BT_CONSTRAINT_STOP_CFM, 0.8f, axis);
    for (int axis = 0; axis < 6; ++axis) c->setParam(BT_CONSTRAINT_STOP_ERP, 0.1f, axis);
    return c;
}

// The joint commands after creation; false for a word that is none of them.
bool TuneJoint(const std::string& word, Reader& r, std::vector<btTypedConstraint*>& joints) {
    // The cast is static, so J must name a joint of the kind the word expects. joints.at throws
    // for an index past the list.
    if (word == "pickmove") {
        auto* c = static_cast<btGeneric6DofConstraint*>(joints.at(r.Int()));
        // Frame A of the single-body 6dof is the fixed world frame, so moving its origin moves the
        // point the body is pulled toward.
        c->getFrameOffsetA().setOrigin(Corner(r));
    } else if (word == "hingelimit") {
        auto* c = static_cast<btHingeConstraint*>(joints.at(r.Int()));
        const float lo = r.Float(), hi = r.Float();
        // Degrees become radians. 0.9, 0.3 and 1.0 are passed as softness, bias factor and
        // relaxation factor.
        c->setLimit(lo * kDegrees, hi * kDegrees, 0.9f, 0.3f, 1.0f);
    } else if (word == "hingemotor") {
        auto* c = static_cast<btHingeConstraint*>(joints.at(r.Int()));
        // Impulses given in object units are divided by g_scale.
        c->setMaxMotorImpulse(r.Float() / g_scale);
        c->enableMotor(true);
    } else if (word == "hingetarget") {
        auto* c = static_cast<btHingeConstraint*>(joints.at(r.Int()));
        const float angle = r.Float();
        // The angle is divided by g_scale rather than converted from degrees, and the second float
        // is passed as the motor's time argument.
        c->setMotorTarget(angle / g_scale, r.Float());
    } else if (word == "conelimit") {
        auto* c = static_cast<btConeTwistConstraint*>(joints.at(r.Int()));
        const float s1 = r.Float(), s2 = r.Float(), t = r.Float();
        // Both swing spans and the twist span go from degrees to radians; softness 1.0, bias 0.3
        // and relaxation 1.0 follow.
        c->setLimit(s1 * kDegrees, s2 * kDegrees, t * kDegrees, 1.0f, 0.3f, 1.0f);
    } else if (word == "conemotor") {
        auto* c = static_cast<btConeTwistConstraint*>(joints.at(r.Int()));
        c->setMaxMotorImpulse(r.Float() / g_scale);
        c->enableMotor(true);
        const float x = r.Float(), y = r.Float(), z = r.Float();
        btQuaternion q;
        // The three values are used as given, without degree conversion: z as yaw, y as pitch and
        // x as roll.
        q.setEulerZYX(z, y, x);
        c->setMotorTarget(q);
    } else if (word == "sliderlimit") {
        auto* c = static_cast<btSliderConstraint*>(joints.at(r.Int()));
        const float lo = r.Float(), hi = r.Float(), alo = r.Float(), ahi = r.Float();
        // Linear limits are divided by g_scale, and angular limits go from degrees to radians.
        c->setLowerLinLimit(lo / g_scale);
        c->setUpperLinLimit(hi / g_scale);
        c->setLowerAngLimit(alo * kDegrees);
        c->setUpperAngLimit(ahi * kDegrees);
    } else if (word == "slidermotor") {
        auto* c = static_cast<btSliderConstraint*>(joints.at(r.Int()));
        const float force = r.Float(), velocity = r.Float();
        // Force and velocity are both divided by g_scale before the powered linear motor is
        // switched on.
        c->setMaxLinMotorForce(force / g_scale);
        c->setTargetLinMotorVelocity(velocity / g_scale);
        c->setPoweredLinMotor(true);
    } else if (word == "breaking") {
        // Each mass is taken as 1 / inverse mass and the two are summed in double. For example,
        // two dynamic bodies of mass 5 with VALUE 2 give a threshold of 20.
        btTypedConstraint* c = joints.at(r.Int());
        const double total = static_cast<double>(1.0f / c->getRigidBodyB().getInvMass()) +
                             static_cast<double>(1.0f / c->getRigidBodyA().getInvMass());
        c->setBreakingImpulseThreshold(static_cast<float>(total) * r.Float());
    } else {
        return false;
    }
    return true;
}

// Builds a world with the fixed configuration and runs the scene file one record at a time. Each
// record acts immediately, so rays, sweeps and joints see the world as the records before them
// left it. Returns 2 if the file cannot be opened; otherwise it removes and deletes every
// constraint, plane and body it made and returns 0.
int RunScene(const char* path, bool timeOnly) {
    double stepSeconds = 0;
    btDefaultCollisionConstructionInfo info;
    // These settings must be in info before the configuration is constructed, because the pools
    // are sized at that point.
    info.m_defaultMaxPersistentManifoldPoolSize = 4096;
    info.m_defaultMaxCollisionAlgorithmPoolSize = 4096;
    info.m_customCollisionAlgorithmMaxElementSize = 0;
    info.m_useEpaPenetrationAlgorithm = 1;
    btDefaultCollisionConfiguration configuration(info);
    btCollisionDispatcher dispatcher(&configuration);
    // The final false leaves the broadphase's raycast accelerator switched on, so ray tests can
    // use it.
    bt32BitAxisSweep3 broadphase(btVector3(-10000, -10000, -10000), btVector3(10000, 10000, 10000), 1048,
                                 nullptr, false);
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &configuration);
    world.getSolverInfo().m_splitImpulse = 1;
    world.getDispatchInfo().m_allowedCcdPenetration = 0.00001f;
    world.setGravity(btVector3(0, -10, 0));
    // gContactAddedCallback is a process-wide global. It fires only for objects flagged with the
    // custom material callback.
    gContactAddedCallback = OnContactAdded;
    // false registers OnTick to run after each internal sub-step rather than before.
    world.setInternalTickCallback(OnTick, nullptr, false);

    Reader r;
    r.in.open(path);
    if (!r.in) return 2;
    std::vector<Body> bodies;
    std::map<int, MotionState*> motions;
    std::vector<btRigidBody*> planes;
    std::map<int, btRigidBody*> byId;
    std::vector<btTypedConstraint*> joints;
    // The loop ends when Word returns empty at end of file. An unknown word matches no branch, and
    // its arguments are then read as the next words.
    for (std::string word = r.Word(); !word.empty(); word = r.Word()) {
        if (word == "scale") {
            // A new scale affects only records after it; existing bodies keep their sizes.
            g_scale = r.Float();
        } else if (word == "body") {
            const int id = r.Int();
            const std::string kind = r.Word();
            auto* motion = new MotionState();
            for (float& f : motion->object.p) f = r.Float();
            for (float& f : motion->object.a) f = r.Float();
            bool isMesh = false;
            btCollisionShape* shape = ReadShape(r, isMesh);
            // Only dynamic bodies get mass 5 and inertia; kinematic and static bodies get mass 0.
            const float mass = kind == "dynamic" ? 5.0f : 0.0f;
            btVector3 inertia(0, 0, 0);
            if (mass != 0.0f) shape->calculateLocalInertia(mass, inertia);
            auto* body =
                new btRigidBody(btRigidBody::btRigidBodyConstructionInfo(mass, motion, shape, inertia));
            // The CCD sphere radius starts from the x dimension and takes any smaller positive y
            // or z. For example, dimensions (0.5, 0.2, 0.3) give radius 0.2 and a motion threshold
            // of 0.1.
            if (kind == "dynamic" && shape->isConvex()) {
                const btVector3 d = static_cast<btConvexInternalShape*>(shape)->getImplicitShapeDimensions();
                btScalar radius = d.x();
                if (d.y() > 0 && d.y() < radius) radius = d.y();
                if (d.z() > 0 && d.z() < radius) radius = d.z();
                body->setCcdSweptSphereRadius(radius);
                body->setCcdMotionThreshold(radius * 0.5f);
            }
            // Kinematic bodies are kept from deactivating, so each step reads their new place from
            // the motion state.
            if (kind == "kinematic") {
                body->setCollisionFlags(body->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
                body->setActivationState(DISABLE_DEACTIVATION);
            }
            world.addRigidBody(body);
            // Static meshes get internal edge info and the custom material flag, so OnContactAdded
            // adjusts contacts on them. The edge map is freed with the mesh at the end.
            if (kind == "static" && isMesh) {
                body->setCollisionFlags(body->getCollisionFlags() | btCollisionObject::CF_STATIC_OBJECT);
                btGenerateInternalEdgeInfo(static_cast<btBvhTriangleMeshShape*>(shape),
                                           new btTriangleInfoMap());
                body->setCollisionFlags(body->getCollisionFlags() |
                                        btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
            }
            // The id is stored as the user index so hit lines can print it. A repeated id replaces
            // the earlier body in byId and motions, but both bodies stay in bodies.
            body->setUserIndex(id);
            byId[id] = body;
            bodies.push_back({id, body, motion});
            motions[id] = motion;
        } else if (word == "plane") {
            const float x = r.Float(), y = r.Float(), z = r.Float(), offset = r.Float();
            // The normal is used as given and only the offset is scaled. Planes have no motion
            // state and are not in byId, so they cannot be joined and are not printed after steps.
            auto* shape = new btStaticPlaneShape(btVector3(x, y, z), offset / g_scale);
            auto* body = new btRigidBody(btRigidBody::btRigidBodyConstructionInfo(0, nullptr, shape));
            world.addRigidBody(body);
            planes.push_back(body);
        } else if (word == "ray") {
            Cast(r, world);
        } else if (word == "sweep") {
            Sweep(r, world);
        } else if (word == "joint") {
            joints.push_back(MakeJoint(r, byId, world));
        } else if (word == "pick") {
            joints.push_back(MakePick(r, byId, world));
        } else if (TuneJoint(word, r, joints)) {
        } else if (word == "raybench") {
            // RayLine's points are in object units and are scaled like every other position. Only
            // the ray tests are timed, and each ray that hits counts once.
            const int frames = r.Int(), n = r.Int();
            int hits = 0;
            const auto start = std::chrono::steady_clock::now();
            for (int f = 0; f < frames; ++f) {
                for (int i = 0; i < n; ++i) {
                    float a[3], b[3];
                    RayLine(f, i, a, b);
                    const btVector3 from = btVector3(a[0], a[1], a[2]) / g_scale;
                    const btVector3 to = btVector3(b[0], b[1], b[2]) / g_scale;
                    btCollisionWorld::ClosestRayResultCallback callback(from, to);
                    callback.m_flags = 1;
                    world.rayTest(from, to, callback);
                    if (callback.hasHit()) ++hits;
                }
            }
            const double ms =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() * 1000;
            std::printf("ray_ms=%.3f hits=%d\n", ms, hits);
        } else if (word == "reshape") {
            const int id = r.Int();
            btRigidBody* body = nullptr;
            // If several bodies share this id, the last one is used.
            for (const Body& b : bodies)
                if (b.id == id) body = b.body;
            // As the player does: the old shape's pairs go first, bounds follow every change.
            auto replace = [&](btCollisionShape* shape) {
                // The old shape's pairs are cleaned while it is still attached, so no cached pair
                // outlives it. Then the shape is swapped, the old one deleted, and the bounds
                // refreshed.
                btCollisionShape* old = body->getCollisionShape();
                broadphase.getOverlappingPairCache()->cleanProxyFromPairs(body->getBroadphaseHandle(),
                                                                          &dispatcher);
                body->setCollisionShape(shape);
                delete old;
                world.updateSingleAabb(body);
            };
            // Saves the stream position so that a word other than "compound" can be read again by
            // ReadShape.
            const std::streampos at = r.in.tellg();
            if (r.Word() == "compound") {
                // Children join one by one, the bounds refreshed after each.
                auto* compound = new btCompoundShape(true);
                // The empty compound replaces the old shape first; then each child is added,
                // followed by a bounds refresh.
                replace(compound);
                const int n = r.Int();
                for (int i = 0; i < n; ++i) {
                    btTransform t;
                    btCollisionShape* child = ReadChild(r, t);
                    compound->addChildShape(t, child);
                    world.updateSingleAabb(body);
                }
            } else {
                r.in.seekg(at);
                bool isMesh = false;
                replace(ReadShape(r, isMesh));
            }
        } else if (word == "maxvelocity") {
            const int id = r.Int();
            motions[id]->maxVelocity = r.Float();
        } else if (word == "step") {
            const float ms = r.Float();
            const int moves = r.Int();
            // Places are written into motion states before stepping, so kinematic bodies pick them
            // up during this step.
            for (int i = 0; i < moves; ++i) {
                r.Word(); // "place"
                MotionState* motion = motions[r.Int()];
                for (float& f : motion->object.p) f = r.Float();
                for (float& f : motion->object.a) f = r.Float();
            }
            const auto start = std::chrono::steady_clock::now();
            // Milliseconds become seconds, split into fixed 1/60 s sub-steps, at most 20. For
            // example, 40 ms runs two sub-steps and about 6.7 ms carries over to the next call.
            world.stepSimulation(ms / 1000.0f, 20, 1.0f / 60.0f);
            // Only stepSimulation is timed; reading places and printing are not included.
            stepSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (timeOnly) continue;
            // Prints each body in creation order: whether its motion state was ever given a place,
            // the last such place, and the body's own origin, all in world units.
            for (const Body& b : bodies) {
                std::printf("%d %d", b.id, b.motion->moved ? 1 : 0);
                for (int i = 0; i < 3; ++i) PrintFloat(b.motion->last.getOrigin()[i]);
                for (int i = 0; i < 3; ++i) PrintFloat(b.body->getWorldTransform().getOrigin()[i]);
                std::printf("\n");
            }
        }
    }
    if (timeOnly) std::printf("step_ms=%.3f\n", stepSeconds * 1000.0);
    // Constraints are removed first, so none refers to a body already removed. Then planes and
    // bodies go, each with the shape and sub-objects it owns.
    for (btTypedConstraint* joint : joints) {
        world.removeConstraint(joint);
        delete joint;
    }
    for (btRigidBody* plane : planes) {
        world.removeRigidBody(plane);
        delete plane->getCollisionShape();
        delete plane;
    }
    for (const Body& b : bodies) {
        world.removeRigidBody(b.body);
        delete b.body->getMotionState();
        btCollisionShape* shape = b.body->getCollisionShape();
        // A mesh also owns its triangle mesh and its edge map, which is null for meshes never
        // given one; a compound owns its children.
        if (shape->getShapeType() == TRIANGLE_MESH_SHAPE_PROXYTYPE) {
            auto* mesh = static_cast<btBvhTriangleMeshShape*>(shape);
            delete mesh->getTriangleInfoMap();
            delete mesh->getMeshInterface();
        } else if (shape->getShapeType() == COMPOUND_SHAPE_PROXYTYPE) {
            auto* compound = static_cast<btCompoundShape*>(shape);
            for (int i = 0; i < compound->getNumChildShapes(); ++i) delete compound->getChildShape(i);
        }
        delete shape;
        delete b.body;
    }
    return 0;
}

// Takes the shape of the file's first shape chunk: compound children are converted first.
struct RootImporter : btBulletWorldImporter {
    // No world is given, so loading builds shapes without adding them to any world.
    RootImporter() : btBulletWorldImporter(nullptr) {}
    // After the base conversion, the shape made from the file's first collision-shape chunk is
    // looked up in the importer's map. root stays null if there was none or it was not converted.
    bool convertAllObjects(bParse::btBulletFile* file) override {
        const bool converted = btBulletWorldImporter::convertAllObjects(file);
        if (file->m_collisionShapes.size() > 0)
            if (btCollisionShape** shape = m_shapeMap.find(file->m_collisionShapes[0])) root = *shape;
        return converted;
    }
    btCollisionShape* root = nullptr;
};

// Returns 1 if loading fails or no root shape was found. deleteAllData frees what the importer
// created, including root.
int Import(const char* path) {
    RootImporter importer;
    importer.setVerboseMode(0);
    if (!importer.loadFile(path) || !importer.root) return 1;
    std::printf("%s\n", DescribeShape(importer.root).c_str());
    importer.deleteAllData();
    return 0;
}

// Expects "scale S" first, then one shape record; the shape is serialized on its own and written
// in binary. Returns 2 for a missing file or a wrong first word, and 1 if the output cannot be
// opened or fully written.
int Save(const char* in, const char* out) {
    Reader r;
    r.in.open(in);
    if (!r.in || r.Word() != "scale") return 2;
    g_scale = r.Float();
    const std::streampos at = r.in.tellg();
    btCollisionShape* shape = nullptr;
    if (r.Word() == "compound") {
        auto* compound = new btCompoundShape(true);
        const int n = r.Int();
        for (int i = 0; i < n; ++i) {
            btTransform t;
            btCollisionShape* child = ReadChild(r, t);
            compound->addChildShape(t, child);
        }
        shape = compound;
    } else {
        r.in.seekg(at);
        bool isMesh = false;
        shape = ReadShape(r, isMesh);
    }
    btDefaultSerializer serializer(0);
    serializer.startSerialization();
    shape->serializeSingleShape(&serializer);
    serializer.finishSerialization();
    std::FILE* file = std::fopen(out, "wb");
    if (!file) return 1;
    const bool written =
        std::fwrite(serializer.getBufferPointer(), 1, size_t(serializer.getCurrentBufferSize()), file) ==
        size_t(serializer.getCurrentBufferSize());
    std::fclose(file);
    // The compound's children, or the mesh's triangle data, are freed before the shape itself,
    // matching what ReadChild and ReadShape allocated.
    if (shape->getShapeType() == COMPOUND_SHAPE_PROXYTYPE) {
        auto* compound = static_cast<btCompoundShape*>(shape);
        for (int i = 0; i < compound->getNumChildShapes(); ++i) delete compound->getChildShape(i);
    } else if (shape->getShapeType() == TRIANGLE_MESH_SHAPE_PROXYTYPE) {
        delete static_cast<btBvhTriangleMeshShape*>(shape)->getMeshInterface();
    }
    delete shape;
    return written ? 0 : 1;
}

} // namespace

// Dispatches on the argument count and first word; any other combination prints usage and returns
// 2.
int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "save") == 0) return Save(argv[2], argv[3]);
    if (argc == 3 && std::strcmp(argv[1], "scene") == 0) return RunScene(argv[2], false);
    if (argc == 3 && std::strcmp(argv[1], "time") == 0) return RunScene(argv[2], true);
    if (argc == 3 && std::strcmp(argv[1], "import") == 0) return Import(argv[2]);
    std::fprintf(stderr, "usage: physics3d_reference scene|time|import <file> | save <in> <out>\n");
    return 2;
}
