// Script commands that join sprite bodies with joints, find joints by ID and delete them.
#include "physics2d/joint_commands.h"

#include "commands/command_handlers.h"
#include "foundation/app_errors.h"
#include "physics2d/physics_world.h"
#include "physics2d_engine/b2_distance_joint.h"
#include "physics2d_engine/b2_revolute_joint.h"
#include "physics2d_engine/b2_world.h"
#include "scene2d/sprite.h"
#include "scene2d/sprite_table.h"

#include <cstdint>
#include <string>

namespace QEL {

namespace {

constexpr std::uint32_t kHighestJointId = 2147483647u;

class MyDestructionListener final : public b2DestructionListener {
public:
    void SayGoodbye(b2Joint* joint) override {
        JointTable().Erase(
            static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(joint->GetUserData())));
    }
    void SayGoodbye(b2Fixture*) override {}
};

// The sprite of the ID, or null after "does not exist".
cSprite* JointSprite(int id) {
    cSprite* sprite = SpriteTable().Find(static_cast<std::uint32_t>(id));
    if (!sprite)
        ReportError(("Sprite " + std::to_string(static_cast<std::uint32_t>(id)) + " does not exist").c_str());
    return sprite;
}

// What every sprite-joining command fills: both bodies and the collide flag.
struct JointRequest {
    int spriteA = 0, spriteB = 0;
    int collide = 0;
    const char* noBodyMessage = "";
};

// Stage 1, both sprites present; null otherwise.
bool FindSprites(const JointRequest& request, cSprite** a, cSprite** b) {
    *a = JointSprite(request.spriteA);
    if (!*a) return false;
    *b = JointSprite(request.spriteB);
    return *b != nullptr;
}

// Stage 2, a chosen ID that is neither 0 nor in use.
bool ChosenIdFree(int id) {
    if (id == 0) {
        ReportError("Invalid joint ID, must be greater than 0");
        return false;
    }
    if (JointTable().Find(static_cast<std::uint32_t>(id))) {
        ReportError(("Joint " + std::to_string(id) + " already exists").c_str());
        return false;
    }
    return true;
}

// Stage 3, both sprites carry bodies.
bool BodiesPresent(const JointRequest& request, const cSprite* a, const cSprite* b) {
    if (!a->body || !b->body) {
        ReportError(request.noBodyMessage);
        return false;
    }
    return true;
}

std::uint32_t Register(b2Joint* joint, std::uint32_t id) {
    if (!joint) return 0;
    if (id == 0) id = JointTable().FindFreeId(kHighestJointId);
    if (id == 0) {
        // Every ID is taken: the joint cannot be named, so it does not stay.
        PhysicsWorld2D()->DestroyJoint(joint);
        return 0;
    }
    JointTable().Insert(joint, id);
    joint->SetUserData(reinterpret_cast<void*>(static_cast<std::uintptr_t>(id)));
    return id;
}

// The whole creation: sprites, then (for a chosen ID) the ID, then bodies; fill builds the
// definition from the two bodies and creates the joint. Returns the joint's ID or 0.
template <class Fill>
std::uint32_t CreateSpriteJoint(const JointRequest& request, std::uint32_t chosenId, bool chosen, Fill fill) {
    cSprite *a = nullptr, *b = nullptr;
    if (!FindSprites(request, &a, &b)) return 0;
    if (chosen && !ChosenIdFree(static_cast<int>(chosenId))) return 0;
    if (!BodiesPresent(request, a, b)) return 0;
    return Register(fill(a->body, b->body, request.collide > 0), chosenId);
}

bool FiniteJointArguments(std::initializer_list<float> values) {
    return FiniteArguments("Joint command", values);
}

std::uint32_t Distance(std::uint32_t id, bool chosen, int a, int b, float x1, float y1, float x2, float y2,
                       int collide) {
    if (!FiniteJointArguments({x1, y1, x2, y2})) return 0;
    JointRequest request{a, b, collide,
                         "Failed to create distance joint on sprite - sprite not set up for physics"};
    return CreateSpriteJoint(request, id, chosen, [&](b2Body* bodyA, b2Body* bodyB, bool collideConnected) {
        b2DistanceJointDef jd;
        jd.Initialize(bodyA, bodyB, ToWorld(x1, y1), ToWorld(x2, y2));
        jd.collideConnected = collideConnected;
        return PhysicsWorld2D()->CreateJoint(&jd);
    });
}

std::uint32_t Revolute(std::uint32_t id, bool chosen, int a, int b, float x, float y, int collide) {
    if (!FiniteJointArguments({x, y})) return 0;
    JointRequest request{a, b, collide,
                         "Failed to create revolute joint on sprite - sprite not set up for physics"};
    return CreateSpriteJoint(request, id, chosen, [&](b2Body* bodyA, b2Body* bodyB, bool collideConnected) {
        b2RevoluteJointDef jd;
        jd.Initialize(bodyA, bodyB, ToWorld(x, y));
        jd.collideConnected = collideConnected;
        return PhysicsWorld2D()->CreateJoint(&jd);
    });
}

int AsResult(std::uint32_t id) {
    return static_cast<int>(id);
}

} // namespace

IdTable<b2Joint>& JointTable() {
    static IdTable<b2Joint> table(1024);
    return table;
}

b2DestructionListener* JointDestructionListener() {
    static MyDestructionListener listener;
    return &listener;
}

int CREATEDISTANCEJOINT_L_L_L_F_F_F_F_L(int a, int b, float x1, float y1, float x2, float y2, int collide) {
    return AsResult(Distance(0, false, a, b, x1, y1, x2, y2, collide));
}

void CREATEDISTANCEJOINT_0_L_L_L_F_F_F_F_L(int id, int a, int b, float x1, float y1, float x2, float y2,
                                           int collide) {
    Distance(static_cast<std::uint32_t>(id), true, a, b, x1, y1, x2, y2, collide);
}

int CREATEREVOLUTEJOINT_L_L_L_F_F_L(int a, int b, float x, float y, int collide) {
    return AsResult(Revolute(0, false, a, b, x, y, collide));
}

void CREATEREVOLUTEJOINT_0_L_L_L_F_F_L(int id, int a, int b, float x, float y, int collide) {
    Revolute(static_cast<std::uint32_t>(id), true, a, b, x, y, collide);
}

void DELETEJOINT_0_L(int id) {
    b2Joint* joint = JointTable().Erase(static_cast<std::uint32_t>(id));
    if (joint) PhysicsWorld2D()->DestroyJoint(joint);
}

int GETJOINTEXISTS_L_L(int id) {
    return JointTable().Find(static_cast<std::uint32_t>(id)) ? 1 : 0;
}

} // namespace QEL
