// Script commands that join sprite bodies with joints, find joints by ID and delete them.
#include "foundation/id_table.h"
#include "physics2d/joint_table.h"

#include "commands/command_handlers.h"
#include "foundation/app_errors.h"
#include "physics2d/physics_world.h"
#include "physics2d_engine/b2_distance_joint.h"
#include "physics2d_engine/b2_gear_joint.h"
#include "physics2d_engine/b2_mouse_joint.h"
#include "physics2d_engine/b2_prismatic_joint.h"
#include "physics2d_engine/b2_pulley_joint.h"
#include "physics2d_engine/b2_revolute_joint.h"
#include "physics2d_engine/b2_rope_joint.h"
#include "physics2d_engine/b2_weld_joint.h"
#include "physics2d_engine/b2_wheel_joint.h"
#include "physics2d_engine/b2_world.h"
#include "scene2d/sprite.h"
#include "scene2d/sprite_table.h"

#include <cstdint>
#include <string>

namespace QEL {

namespace {

// What every sprite-joining command fills: both bodies and the collide flag.
struct JointRequest {
    // Script sprite IDs looked up with SpriteFor; PulleyFromSprites leaves them 0 because it
    // already holds the sprites.
    int spriteA = 0, spriteB = 0;
    // Only a value above 0 lets the joined bodies collide: 1 does, 0 and -1 do not.
    int collide = 0;
    // Reported when either sprite lacks a body; each command supplies its own text.
    const char* noBodyMessage = "";
};

// Stage 1, both sprites present; null otherwise.
bool FindSprites(const JointRequest& request, cSprite** a, cSprite** b) {
    *a = SpriteFor(request.spriteA);
    // A missing sprite A ends the search before sprite B is looked up.
    if (!*a) return false;
    *b = SpriteFor(request.spriteB);
    return *b != nullptr;
}

// Stage 2, a chosen ID that is neither 0 nor in use.
bool ChosenIdFree(int id) {
    // 0 is refused because Register reads 0 as a request for an automatic ID, and 0 is also the
    // failure result of every creation function.
    if (id == 0) {
        ReportError("Invalid joint ID, must be greater than 0");
        return false;
    }
    // A taken ID is refused, so the joint that has it keeps it.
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

// Names a created joint. A null joint, meaning creation failed, gives 0. ID 0 takes the table's
// free ID up to kHighestAutomaticId. Any other ID is used as given, after the callers'
// ChosenIdFree check.
std::uint32_t Register(b2Joint* joint, std::uint32_t id) {
    if (!joint) return 0;
    if (id == 0) id = JointTable().FindFreeId(IdTableBase::kHighestAutomaticId);
    if (id == 0) {
        // Every ID is taken: the joint cannot be named, so it does not stay.
        PhysicsWorld2D()->DestroyJoint(joint);
        return 0;
    }
    // The table maps the ID to the joint, and the joint's user data holds the ID as an integer
    // cast to a pointer: ID 7 is stored as pointer value 7, so code that holds only the joint can
    // read its ID back.
    JointTable().Insert(joint, id);
    joint->SetUserData(reinterpret_cast<void*>(static_cast<std::uintptr_t>(id)));
    return id;
}

// The whole creation: sprites, then (for a chosen ID) the ID, then bodies; fill builds the
// definition from the two bodies and creates the joint. Returns the joint's ID or 0.
template <class Fill>
std::uint32_t CreateSpriteJoint(const JointRequest& request, std::uint32_t chosenId, bool chosen, Fill fill) {
    // The order of checks decides which error the script sees: a missing sprite returns before any
    // ID or body message, and an ID in use returns before the body test.
    cSprite *a = nullptr, *b = nullptr;
    if (!FindSprites(request, &a, &b)) return 0;
    if (chosen && !ChosenIdFree(static_cast<int>(chosenId))) return 0;
    if (!BodiesPresent(request, a, b)) return 0;
    // The lambda runs during this call, so the caller's arguments it captured by reference are
    // still alive; collide becomes a bool here.
    return Register(fill(a->body, b->body, request.collide > 0), chosenId);
}

// Non-finite arguments are rejected before any sprite lookup; the anchors are script points that
// ToWorld converts.
std::uint32_t Distance(std::uint32_t id, bool chosen, int a, int b, float x1, float y1, float x2, float y2,
                       int collide) {
    if (!FiniteArguments("CreateDistanceJoint", {x1, y1, x2, y2})) return 0;
    JointRequest request{a, b, collide,
                         "Failed to create distance joint on sprite - sprite not set up for physics"};
    return CreateSpriteJoint(request, id, chosen, [&](b2Body* bodyA, b2Body* bodyB, bool collideConnected) {
        b2DistanceJointDef jd;
        // Initialize takes one world anchor on each body, and the joint keeps them at the distance
        // between those two anchors.
        jd.Initialize(bodyA, bodyB, ToWorld(x1, y1), ToWorld(x2, y2));
        jd.collideConnected = collideConnected;
        return PhysicsWorld2D()->CreateJoint(&jd);
    });
}

// Both bodies turn about this one world anchor.
std::uint32_t Revolute(std::uint32_t id, bool chosen, int a, int b, float x, float y, int collide) {
    if (!FiniteArguments("CreateRevoluteJoint", {x, y})) return 0;
    JointRequest request{a, b, collide,
                         "Failed to create revolute joint on sprite - sprite not set up for physics"};
    return CreateSpriteJoint(request, id, chosen, [&](b2Body* bodyA, b2Body* bodyB, bool collideConnected) {
        b2RevoluteJointDef jd;
        jd.Initialize(bodyA, bodyB, ToWorld(x, y));
        jd.collideConnected = collideConnected;
        return PhysicsWorld2D()->CreateJoint(&jd);
    });
}

// Same order of checks as Distance; the definition is filled from one anchor and one axis, each
// passed through ToWorld.
std::uint32_t Prismatic(std::uint32_t id, bool chosen, int a, int b, float x, float y, float axisX,
                        float axisY, int collide) {
    if (!FiniteArguments("CreatePrismaticJoint", {x, y, axisX, axisY})) return 0;
    JointRequest request{a, b, collide,
                         "Failed to create prismatic joint on sprite - sprite not set up for physics"};
    return CreateSpriteJoint(request, id, chosen, [&](b2Body* bodyA, b2Body* bodyB, bool collideConnected) {
        b2PrismaticJointDef jd;
        jd.Initialize(bodyA, bodyB, ToWorld(x, y), ToWorld(axisX, axisY));
        jd.collideConnected = collideConnected;
        return PhysicsWorld2D()->CreateJoint(&jd);
    });
}

// The Line command builds a wheel joint from the same anchor and axis arguments that Prismatic
// takes.
std::uint32_t Line(std::uint32_t id, bool chosen, int a, int b, float x, float y, float axisX, float axisY,
                   int collide) {
    if (!FiniteArguments("CreateLineJoint", {x, y, axisX, axisY})) return 0;
    JointRequest request{a, b, collide, "Failed to create joint on sprite - sprite not set up for physics"};
    return CreateSpriteJoint(request, id, chosen, [&](b2Body* bodyA, b2Body* bodyB, bool collideConnected) {
        b2WheelJointDef jd;
        jd.Initialize(bodyA, bodyB, ToWorld(x, y), ToWorld(axisX, axisY));
        jd.collideConnected = collideConnected;
        return PhysicsWorld2D()->CreateJoint(&jd);
    });
}

// Both bodies are fixed together at one world anchor.
std::uint32_t Weld(std::uint32_t id, bool chosen, int a, int b, float x, float y, int collide) {
    if (!FiniteArguments("CreateWeldJoint", {x, y})) return 0;
    JointRequest request{a, b, collide, "Failed to create joint on sprite - sprite not set up for physics"};
    return CreateSpriteJoint(request, id, chosen, [&](b2Body* bodyA, b2Body* bodyB, bool collideConnected) {
        b2WeldJointDef jd;
        jd.Initialize(bodyA, bodyB, ToWorld(x, y));
        jd.collideConnected = collideConnected;
        return PhysicsWorld2D()->CreateJoint(&jd);
    });
}

// The definition is filled field by field: each end is a world point turned into its own body's
// local frame, so the anchors move with the bodies.
std::uint32_t Rope(std::uint32_t id, bool chosen, int a, int b, float x1, float y1, float x2, float y2,
                   float maxLength, int collide) {
    if (!FiniteArguments("CreateRopeJoint", {x1, y1, x2, y2, maxLength})) return 0;
    JointRequest request{a, b, collide,
                         "Failed to create rope joint on sprite - sprite not set up for physics"};
    return CreateSpriteJoint(request, id, chosen, [&](b2Body* bodyA, b2Body* bodyB, bool collideConnected) {
        b2RopeJointDef jd;
        jd.bodyA = bodyA;
        jd.bodyB = bodyB;
        jd.localAnchorA = bodyA->GetLocalPoint(ToWorld(x1, y1));
        jd.localAnchorB = bodyB->GetLocalPoint(ToWorld(x2, y2));
        // maxLength is in script units and is multiplied by the physics scale, the inverse of the
        // divide in screen mapping: with scale 2, a length of 50 becomes 100.
        jd.maxLength = maxLength * Physics().scale;
        jd.collideConnected = collideConnected;
        return PhysicsWorld2D()->CreateJoint(&jd);
    });
}

// Negative maxima would drive or push the wrong way at full strength: they act as 0.
float NonNegative(float value) {
    // Example: -5 gives 0 and 3 stays 3.
    return value < 0.0f ? 0.0f : value;
}

// The mouse joint has one sprite, pulled by the world's ground body.
std::uint32_t Mouse(std::uint32_t id, bool chosen, int spriteId, float x, float y, float maxForce) {
    // Checks run in the same order as CreateSpriteJoint: arguments, sprite, chosen ID, then body,
    // and the world's ground body must exist too.
    if (!FiniteArguments("CreateMouseJoint", {x, y, maxForce})) return 0;
    cSprite* sprite = SpriteFor(spriteId);
    if (!sprite) return 0;
    if (chosen && !ChosenIdFree(static_cast<int>(id))) return 0;
    if (!sprite->body || !Physics().groundBody) {
        ReportError("Failed to create mouse joint on sprite - sprite not set up for physics");
        return 0;
    }
    b2MouseJointDef jd;
    // The ground body is the fixed side; the sprite's body is pulled toward target.
    jd.bodyA = Physics().groundBody;
    jd.bodyB = sprite->body;
    jd.target = ToWorld(x, y);
    jd.maxForce = NonNegative(maxForce);
    // The spring starts at a fixed 5 Hz with a damping ratio of 0.7; SETJOINTDAMPING can change
    // both later.
    jd.frequencyHz = 5.0f;
    jd.dampingRatio = 0.7f;
    return Register(PhysicsWorld2D()->CreateJoint(&jd), id);
}

// The rope ends and ground points of a pulley, in script units.
struct PulleyPoints {
    float groundX1, groundY1, groundX2, groundY2, x1, y1, x2, y2;
};

// Sprites already found: the body test, then the joint.
std::uint32_t PulleyFromSprites(std::uint32_t id, cSprite* a, cSprite* b, const PulleyPoints& p, float ratio,
                                int collide) {
    // The sprite IDs stay 0 because only this request's collide flag and message are read.
    JointRequest request{0, 0, collide,
                         "Failed to create pulley joint on sprite - sprite not set up for physics"};
    if (!BodiesPresent(request, a, b)) return 0;
    b2PulleyJointDef jd;
    // Ground points and anchors are converted to world units; the ratio is passed through
    // unchanged.
    jd.Initialize(a->body, b->body, ToWorld(p.groundX1, p.groundY1), ToWorld(p.groundX2, p.groundY2),
                  ToWorld(p.x1, p.y1), ToWorld(p.x2, p.y2), ratio);
    jd.collideConnected = collide > 0;
    // FINISHPULLEYJOINT passes id 0, so that path always takes an automatic ID.
    return Register(PhysicsWorld2D()->CreateJoint(&jd), id);
}

// Checks the eight coordinates and the ratio in one call, naming the command in any message.
bool FinitePulley(const char* command, const PulleyPoints& p, float ratio) {
    return FiniteArguments(command,
                           {p.groundX1, p.groundY1, p.groundX2, p.groundY2, p.x1, p.y1, p.x2, p.y2, ratio});
}

// What CREATEPULLEYJOINT2 keeps for FINISHPULLEYJOINT; all zero when nothing is pending. A
// reset leaves it.
struct PendingPulley {
    // Script sprite IDs are kept unsigned here; FINISHPULLEYJOINT casts them back to int for
    // SpriteFor.
    std::uint32_t spriteA = 0, spriteB = 0;
    float ratio = 0.0f;
    int collide = 0;
    // All four at zero counts as nothing pending, so CREATEPULLEYJOINT2 called with 0, 0, 0 and 0
    // leaves FINISHPULLEYJOINT reporting its error.
    bool Empty() const { return spriteA == 0 && spriteB == 0 && ratio == 0.0f && collide == 0; }
};

// One record shared by CREATEPULLEYJOINT2 and FINISHPULLEYJOINT; a second CREATEPULLEYJOINT2
// before the finish overwrites the first.
PendingPulley& Pending() {
    static PendingPulley pending;
    return pending;
}

// The joint of a gear side, or null after its message.
b2Joint* GearSide(int id) {
    // Checks run in this order: the ID exists, the joint has a body B, then its kind. The first
    // failure gives the only message.
    b2Joint* joint = JointTable().Find(static_cast<std::uint32_t>(id));
    if (!joint) {
        ReportError(("Joint " + std::to_string(id) + " does not exist").c_str());
        return nullptr;
    }
    if (!joint->GetBodyB()) {
        ReportError(
            ("Failed to create gear joint, could not get body for joint " + std::to_string(id)).c_str());
        return nullptr;
    }
    // A gear reads its joints' anchors and axes, which only these two kinds have.
    if (joint->GetType() != e_revoluteJoint && joint->GetType() != e_prismaticJoint) {
        ReportError(("Failed to create gear joint, joint " + std::to_string(id) +
                     " is not a revolute or prismatic joint")
                        .c_str());
        return nullptr;
    }
    return joint;
}

// The ratio is checked first, then joint1 and then joint2, and a failure at any step creates
// nothing.
std::uint32_t Gear(std::uint32_t id, int joint1, int joint2, float ratio) {
    if (!FiniteArguments("CreateGearJoint", {ratio})) return 0;
    b2Joint* first = GearSide(joint1);
    if (!first) return 0;
    b2Joint* second = GearSide(joint2);
    if (!second) return 0;
    b2GearJointDef jd;
    jd.joint1 = first;
    jd.joint2 = second;
    // The gear's two bodies are body B of each side's joint.
    jd.bodyA = first->GetBodyB();
    jd.bodyB = second->GetBodyB();
    jd.ratio = ratio;
    // id 0 here means an automatic ID.
    return Register(PhysicsWorld2D()->CreateJoint(&jd), id);
}

// IDs go back to scripts as int, and 0 means failure.
int AsResult(std::uint32_t id) {
    return static_cast<int>(id);
}

} // namespace

// Forms with no ID argument pick an automatic ID and return it, or 0 on failure; the forms that
// take an ID return nothing and only report errors.
int CREATEDISTANCEJOINT_L_L_L_F_F_F_F_L(int a, int b, float x1, float y1, float x2, float y2, int collide) {
    return AsResult(Distance(0, false, a, b, x1, y1, x2, y2, collide));
}

void CREATEDISTANCEJOINT_0_L_L_L_F_F_F_F_L(int id, int a, int b, float x1, float y1, float x2, float y2,
                                           int collide) {
    // true marks the ID as chosen, so ChosenIdFree runs on it.
    Distance(static_cast<std::uint32_t>(id), true, a, b, x1, y1, x2, y2, collide);
}

int CREATEREVOLUTEJOINT_L_L_L_F_F_L(int a, int b, float x, float y, int collide) {
    return AsResult(Revolute(0, false, a, b, x, y, collide));
}

void CREATEREVOLUTEJOINT_0_L_L_L_F_F_L(int id, int a, int b, float x, float y, int collide) {
    Revolute(static_cast<std::uint32_t>(id), true, a, b, x, y, collide);
}

int CREATEPRISMATICJOINT_L_L_L_F_F_F_F_L(int a, int b, float x, float y, float axisX, float axisY,
                                         int collide) {
    return AsResult(Prismatic(0, false, a, b, x, y, axisX, axisY, collide));
}

void CREATEPRISMATICJOINT_0_L_L_L_F_F_F_F_L(int id, int a, int b, float x, float y, float axisX, float axisY,
                                            int collide) {
    Prismatic(static_cast<std::uint32_t>(id), true, a, b, x, y, axisX, axisY, collide);
}

int CREATELINEJOINT_L_L_L_F_F_F_F_L(int a, int b, float x, float y, float axisX, float axisY, int collide) {
    return AsResult(Line(0, false, a, b, x, y, axisX, axisY, collide));
}

void CREATELINEJOINT_0_L_L_L_F_F_F_F_L(int id, int a, int b, float x, float y, float axisX, float axisY,
                                       int collide) {
    Line(static_cast<std::uint32_t>(id), true, a, b, x, y, axisX, axisY, collide);
}

int CREATEWELDJOINT_L_L_L_F_F_L(int a, int b, float x, float y, int collide) {
    return AsResult(Weld(0, false, a, b, x, y, collide));
}

void CREATEWELDJOINT_0_L_L_L_F_F_L(int id, int a, int b, float x, float y, int collide) {
    Weld(static_cast<std::uint32_t>(id), true, a, b, x, y, collide);
}

int CREATEROPEJOINT_L_L_L_F_F_F_F_F_L(int a, int b, float x1, float y1, float x2, float y2, float maxLength,
                                      int collide) {
    return AsResult(Rope(0, false, a, b, x1, y1, x2, y2, maxLength, collide));
}

void CREATEROPEJOINT_0_L_L_L_F_F_F_F_F_L(int id, int a, int b, float x1, float y1, float x2, float y2,
                                         float maxLength, int collide) {
    Rope(static_cast<std::uint32_t>(id), true, a, b, x1, y1, x2, y2, maxLength, collide);
}

int CREATEMOUSEJOINT_L_L_F_F_F(int sprite, float x, float y, float maxForce) {
    return AsResult(Mouse(0, false, sprite, x, y, maxForce));
}

void CREATEMOUSEJOINT_0_L_L_F_F_F(int id, int sprite, float x, float y, float maxForce) {
    Mouse(static_cast<std::uint32_t>(id), true, sprite, x, y, maxForce);
}

// Only the chosen-ID form exists for a pulley made in one call. Checks run on the arguments,
// sprite A, sprite B and the ID, then on the bodies inside PulleyFromSprites.
void CREATEPULLEYJOINT_0_L_L_L_F_F_F_F_F_F_F_F_F_L(int id, int a, int b, float groundX1, float groundY1,
                                                   float groundX2, float groundY2, float x1, float y1,
                                                   float x2, float y2, float ratio, int collide) {
    PulleyPoints points{groundX1, groundY1, groundX2, groundY2, x1, y1, x2, y2};
    if (!FinitePulley("CreatePulleyJoint", points, ratio)) return;
    cSprite* spriteA = SpriteFor(a);
    if (!spriteA) return;
    cSprite* spriteB = SpriteFor(b);
    // A missing sprite B returns before ChosenIdFree runs, because || stops at the first true
    // test.
    if (!spriteB || !ChosenIdFree(id)) return;
    PulleyFromSprites(static_cast<std::uint32_t>(id), spriteA, spriteB, points, ratio, collide);
}

// Stores the values without any check; sprites, ratio and bodies are checked only by
// FINISHPULLEYJOINT.
void CREATEPULLEYJOINT2_0_L_L_F_L(int a, int b, float ratio, int collide) {
    Pending() = {static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b), ratio, collide};
}

int FINISHPULLEYJOINT_L_F_F_F_F_F_F_F_F(float groundX1, float groundY1, float groundX2, float groundY2,
                                        float x1, float y1, float x2, float y2) {
    PendingPulley& pending = Pending();
    // Nothing is pending after a finish that got past the sprite lookups, or after a
    // CREATEPULLEYJOINT2 call with all four values zero.
    if (pending.Empty()) {
        ReportError("You must call CreatePulleyJoint2 before calling FinishPulleyJoint");
        return 0;
    }
    PulleyPoints points{groundX1, groundY1, groundX2, groundY2, x1, y1, x2, y2};
    // A non-finite point also keeps the pending values, since this return comes before the reset.
    if (!FinitePulley("FinishPulleyJoint", points, pending.ratio)) return 0;
    // A missing sprite keeps the pending values, so the script may create it and finish again.
    cSprite* spriteA = SpriteFor(static_cast<int>(pending.spriteA));
    if (!spriteA) return 0;
    cSprite* spriteB = SpriteFor(static_cast<int>(pending.spriteB));
    if (!spriteB) return 0;
    // Copied before the reset, and the reset comes before the joint is made, so a missing body or
    // a failed creation still empties the pending record.
    PendingPulley used = pending;
    pending = {};
    return AsResult(PulleyFromSprites(0, spriteA, spriteB, points, used.ratio, used.collide));
}

int CREATEGEARJOINT_L_L_L_F(int joint1, int joint2, float ratio) {
    return AsResult(Gear(0, joint1, joint2, ratio));
}

// The ID is checked before either joint is looked up; the sprite joints look up sprites first.
void CREATEGEARJOINT_0_L_L_L_F(int id, int joint1, int joint2, float ratio) {
    if (!ChosenIdFree(id)) return;
    Gear(static_cast<std::uint32_t>(id), joint1, joint2, ratio);
}

// Erase takes the joint out of the table. An unknown ID erases nothing and stays silent, and the
// world destroys only a joint that was listed.
void DELETEJOINT_0_L(int id) {
    b2Joint* joint = JointTable().Erase(static_cast<std::uint32_t>(id));
    if (joint) PhysicsWorld2D()->DestroyJoint(joint);
}

// 1 when the ID is in the table, otherwise 0, with no error.
int GETJOINTEXISTS_L_L(int id) {
    return JointTable().Find(static_cast<std::uint32_t>(id)) ? 1 : 0;
}

namespace {

// The joint of the ID, or null after "does not exist".
b2Joint* JointFor(int id) {
    // Shared lookup for the commands that read or change a joint; it reports the message itself,
    // so callers only test for null.
    b2Joint* joint = JointTable().Find(static_cast<std::uint32_t>(id));
    if (!joint) ReportError(("Joint " + std::to_string(id) + " does not exist").c_str());
    return joint;
}

// Appends the ID straight after the message: a message ending in "ID:" with id 4 ends in "ID:4".
void ReportKind(const char* message, int id) {
    ReportError((message + std::to_string(id)).c_str());
}

// The reaction over the world's own last step, so a script stepping with its own dt reads what
// the joint really exerted.
float InverseStep() {
    // With no world this gives 0, so the reaction reads as zero.
    return PhysicsWorld2D() ? PhysicsWorld2D()->GetLastInverseStep() : 0.0f;
}

} // namespace

float GETJOINTREACTIONFORCEX_F_L(int id) {
    b2Joint* joint = JointFor(id);
    // X is divided by the physics scale, the same conversion positions get when mapped to the
    // screen.
    return joint ? joint->GetReactionForce(InverseStep()).x / Physics().scale : 0.0f;
}

float GETJOINTREACTIONFORCEY_F_L(int id) {
    b2Joint* joint = JointFor(id);
    // Y also takes PhysicsStretch, matching the y mapping of positions.
    return joint ? joint->GetReactionForce(InverseStep()).y * PhysicsStretch() / Physics().scale : 0.0f;
}

float GETJOINTREACTIONTORQUE_F_L(int id) {
    b2Joint* joint = JointFor(id);
    // Torque is returned with no unit conversion.
    return joint ? joint->GetReactionTorque(InverseStep()) : 0.0f;
}

void SETJOINTDAMPING_0_L_F_F(int id, float ratio, float frequency) {
    b2Joint* joint = JointFor(id);
    // A missing joint is reported first; the arguments are checked only for a joint that exists.
    if (!joint || !FiniteArguments("SetJointDamping", {ratio, frequency})) return;
    // Distance, wheel and weld joints have their fields written directly; the mouse joint is
    // changed through its setters.
    if (joint->GetType() == e_distanceJoint) {
        auto* distance = static_cast<b2DistanceJoint*>(joint);
        distance->m_dampingRatio = ratio;
        distance->m_frequencyHz = frequency;
        return;
    }
    if (joint->GetType() == e_wheelJoint) {
        auto* wheel = static_cast<b2WheelJoint*>(joint);
        wheel->m_dampingRatio = ratio;
        wheel->m_frequencyHz = frequency;
        return;
    }
    if (joint->GetType() == e_weldJoint) {
        auto* weld = static_cast<b2WeldJoint*>(joint);
        weld->m_dampingRatio = ratio;
        weld->m_frequencyHz = frequency;
        return;
    }
    if (joint->GetType() == e_mouseJoint) {
        auto* mouse = static_cast<b2MouseJoint*>(joint);
        mouse->SetDampingRatio(ratio);
        mouse->SetFrequency(frequency);
        return;
    }
    // Any other kind is reported with its ID and left unchanged.
    ReportKind("Attempted to set joint damping ratio on a joint that doesn't support it, JointIndex:", id);
}

// The limit is switched on before it is set, and lower and upper are passed as given.
void SETJOINTLIMITON_0_L_F_F(int id, float lower, float upper) {
    b2Joint* joint = JointFor(id);
    if (!joint || !FiniteArguments("SetJointLimitOn", {lower, upper})) return;
    if (joint->GetType() == e_revoluteJoint) {
        auto* revolute = static_cast<b2RevoluteJoint*>(joint);
        revolute->EnableLimit(true);
        revolute->SetLimits(lower, upper);
        return;
    }
    if (joint->GetType() == e_prismaticJoint) {
        auto* prismatic = static_cast<b2PrismaticJoint*>(joint);
        prismatic->EnableLimit(true);
        prismatic->SetLimits(lower, upper);
        return;
    }
    ReportKind("Attempted to set joint limit on a joint that doesn't support limits ID:", id);
}

void SETJOINTLIMITOFF_0_L(int id) {
    b2Joint* joint = JointFor(id);
    if (!joint) return;
    if (joint->GetType() == e_revoluteJoint) {
        static_cast<b2RevoluteJoint*>(joint)->EnableLimit(false);
        return;
    }
    if (joint->GetType() == e_prismaticJoint) {
        static_cast<b2PrismaticJoint*>(joint)->EnableLimit(false);
        return;
    }
    ReportKind("Attempted to remove joint limit on a joint that doesn't support limits ID:", id);
}

void SETJOINTMOTORON_0_L_F_F(int id, float speed, float maximum) {
    b2Joint* joint = JointFor(id);
    if (!joint || !FiniteArguments("SetJointMotorOn", {speed, maximum})) return;
    if (joint->GetType() == e_revoluteJoint) {
        auto* revolute = static_cast<b2RevoluteJoint*>(joint);
        revolute->EnableMotor(true);
        // The maximum goes through NonNegative: revolute and wheel joints take it as torque and
        // prismatic joints as force, while the speed is passed as given.
        revolute->SetMaxMotorTorque(NonNegative(maximum));
        revolute->SetMotorSpeed(speed);
        return;
    }
    if (joint->GetType() == e_wheelJoint) {
        auto* wheel = static_cast<b2WheelJoint*>(joint);
        wheel->EnableMotor(true);
        wheel->SetMaxMotorTorque(NonNegative(maximum));
        wheel->SetMotorSpeed(speed);
        return;
    }
    if (joint->GetType() == e_prismaticJoint) {
        auto* prismatic = static_cast<b2PrismaticJoint*>(joint);
        prismatic->EnableMotor(true);
        prismatic->SetMaxMotorForce(NonNegative(maximum));
        prismatic->SetMotorSpeed(speed);
        return;
    }
    ReportKind("Attempted to set joint motor on a joint that doesn't support motors, ID:", id);
}

// Revolute, prismatic and wheel joints are the kinds with motors here; any other kind is reported.
void SETJOINTMOTOROFF_0_L(int id) {
    b2Joint* joint = JointFor(id);
    if (!joint) return;
    if (joint->GetType() == e_revoluteJoint) {
        static_cast<b2RevoluteJoint*>(joint)->EnableMotor(false);
        return;
    }
    if (joint->GetType() == e_prismaticJoint) {
        static_cast<b2PrismaticJoint*>(joint)->EnableMotor(false);
        return;
    }
    if (joint->GetType() == e_wheelJoint) {
        static_cast<b2WheelJoint*>(joint)->EnableMotor(false);
        return;
    }
    ReportKind("Attempted to remove joint motor on a joint that doesn't support motors ID:", id);
}

} // namespace QEL

namespace QEL {

// Joint lookup, then the finite check, then the kind; a negative force becomes 0.
void SETJOINTMOUSEMAXFORCE_0_L_F(int id, float maxForce) {
    b2Joint* joint = JointFor(id);
    if (!joint || !FiniteArguments("SetJointMouseMaxForce", {maxForce})) return;
    if (joint->GetType() != e_mouseJoint) {
        ReportKind("Attempted to set mouse max force on a non-mouse joint ID:", id);
        return;
    }
    static_cast<b2MouseJoint*>(joint)->SetMaxForce(NonNegative(maxForce));
}

// The target is a script point that ToWorld converts before the mouse joint gets it.
void SETJOINTMOUSETARGET_0_L_F_F(int id, float x, float y) {
    b2Joint* joint = JointFor(id);
    if (!joint || !FiniteArguments("SetJointMouseTarget", {x, y})) return;
    if (joint->GetType() != e_mouseJoint) {
        ReportKind("Attempted to set mouse target on a non-mouse joint ID:", id);
        return;
    }
    static_cast<b2MouseJoint*>(joint)->SetTarget(ToWorld(x, y));
}

} // namespace QEL
