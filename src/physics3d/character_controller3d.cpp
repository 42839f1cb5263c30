/*
 * Drives scripted 3D characters with the physics library's kinematic character controller: a
 * capsule ghost is swept through the world and the script's object is then placed where the ghost
 * ends up. The create command sizes a standing capsule and a crouching capsule from the object's
 * extents, builds the ghost and the controller, registers them with the world and files the
 * controller in a table keyed by object ID. The library calls updateAction on each physics step,
 * and UpdateCharacterControllers3D separately re-arms the walk velocity and moves the objects. The
 * other commands each run Checked first and then change one setting on the controller.
 */
#include "physics3d/character_controller3d.h"

#include "commands/command_handlers.h"
#include "foundation/app_errors.h"
#include "physics3d/rigid_body3d.h"
#include "physics3d/shape_builders3d.h"
#include "physics3d/vector3.h"
#include "scene3d/object3d.h"

#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace QEL {

namespace {

// The library's character, kinematic and static filter bits.
constexpr int kGhostGroup = 0x26;

void SetCapsuleVisible(int id, bool visible) {
    if (cObject3D* object = FindCapsuleObject3D(id)) object->SetVisible(visible ? 1 : 0);
}

// A sweep that skips the ghost itself and every surface facing up: only a ceiling blocks.
struct HeadRoomCallback : btCollisionWorld::ClosestConvexResultCallback {
    // Both sweep ends start as the origin because HasHeadRoom passes its own transforms to the
    // sweep; only the hit fraction is read afterwards.
    explicit HeadRoomCallback(const btCollisionObject* me)
        : ClosestConvexResultCallback(btVector3(0, 0, 0), btVector3(0, 0, 0)), me_(me) {}
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& result, bool normalInWorldSpace) override {
        // Returning 1 leaves the closest fraction unchanged, so the ghost and any object without
        // contact response never block.
        if (result.m_hitCollisionObject == me_ || !result.m_hitCollisionObject->hasContactResponse())
            return 1;
        const btVector3 normal =
            normalInWorldSpace
                ? result.m_hitNormalLocal
                : result.m_hitCollisionObject->getWorldTransform().getBasis() * result.m_hitNormalLocal;
        // A hit counts only when its normal has no upward Y part: floors and slopes are skipped,
        // while walls and ceilings block.
        if (btVector3(0, -1, 0).dot(normal) < 0) return 1;
        return ClosestConvexResultCallback::addSingleResult(result, normalInWorldSpace);
    }
    const btCollisionObject* me_;
};

// Height is the cylinder part only, so a negative value (crouch height below the diameter) is
// clamped to 0 and gives a sphere of the same radius.
btCapsuleShape* MakeCapsule(int axis, float radius, float height) {
    // A body shorter than its width gets a sphere rather than a capsule turned inside out.
    height = std::max(height, 0.0f);
    if (axis == 0) return new btCapsuleShapeX(radius, height);
    if (axis == 1) return new btCapsuleShape(radius, height);
    return new btCapsuleShapeZ(radius, height);
}

CharacterController* Controller(int objectId) {
    // IDs of zero or below return null without a table lookup.
    return objectId > 0 ? CharacterControllerTable().Find(static_cast<std::uint32_t>(objectId)) : nullptr;
}

// The world, object and controller checks of a command; the controller or null.
CharacterController* Checked(int objectId, const char* name,
                             const char* missing = ": object does not have a controller. ") {
    // Each check reports its own error, so the caller only has to test for null.
    if (!CheckPhysicsWorld3D()) return nullptr;
    if (!CheckObjectID3D(objectId, (std::string(name) + ": Object ID Is Not Valid").c_str())) return nullptr;
    if (!CheckCharacterController3D(objectId, (std::string(name) + missing).c_str())) return nullptr;
    return Controller(objectId);
}

// The checks of a setter whose value reaches the library's state, where a value that is not a
// number would spread to the ghost's place and the object's.
CharacterController* CheckedValue(int objectId, const char* name, float value) {
    CharacterController* c = Checked(objectId, name);
    // The finite check runs only once the controller exists, so a bad ID reports one error rather
    // than two.
    return c && CheckFinite3D(name, "The value", {value}) ? c : nullptr;
}

constexpr const char* kMove = "Move3DPhysicsCharacterController";

CharacterController* CheckedForMove(int objectId) {
    // Differs from the default message only in its capital letter.
    return Checked(objectId, kMove, ": Object does not have a controller. ");
}

void DeleteController(int objectId) {
    delete CharacterControllerTable().Erase(static_cast<std::uint32_t>(objectId));
}

} // namespace

IdTable<CharacterController>& CharacterControllerTable() {
    // One table per process, created on first use and shared by every command in this file.
    static IdTable<CharacterController> table(1024);
    return table;
}

bool CheckCharacterController3D(int objectId, const char* message) {
    if (Controller(objectId)) return true;
    ReportError(message);
    return false;
}

void UpdateCharacterControllers3D(float elapsedMs) {
    IdTable<CharacterController>& table = CharacterControllerTable();
    // Walks the table with its First/Next cursor, so UpdateObject must not add or remove
    // controllers while this loop runs.
    for (CharacterController* controller = table.First(); controller; controller = table.Next())
        controller->UpdateObject(elapsedMs);
}

// The step height is 2 object units turned into physics units, and up is +Y. The default speed
// factor makes one unit of walk direction one object unit per second.
CharacterController::CharacterController(const Setup& setup)
    : btKinematicCharacterController(setup.ghost, setup.standingShape, 2.0f / WorldScale3D(),
                                     btVector3(0, 1, 0)),
      BaseItem(setup.objectId), standingObject_(setup.standingObject),
      crouchingObject_(setup.crouchingObject), orientation_(setup.orientation),
      crouchScale_(setup.crouchScale), standingShape_(setup.standingShape),
      crouchingShape_(setup.crouchingShape), objectOffset_(setup.objectOffset),
      walkSpeedFactor_(1.0f / WorldScale3D()) {
    // Stored in physics units; ShiftGhost uses it to keep the capsule's base in place.
    m_halfHeight = setup.height * 0.5f;
    setMaxJumpHeight(setup.height);
}

CharacterController::~CharacterController() {
    // A reset deletes the objects before the physics.
    if (FindCapsuleObject3D(standingObject_)) DELETEOBJECT_0_L(standingObject_);
    if (FindCapsuleObject3D(crouchingObject_)) DELETEOBJECT_0_L(crouchingObject_);
    // The ghost and the action are removed before the ghost and shapes are freed, because the
    // world still points at them until then.
    if (btDiscreteDynamicsWorld* world = CurrentDynamicsWorld3D()) {
        reset(world);
        world->removeCollisionObject(m_ghostObject);
        world->removeAction(this);
    }
    delete m_ghostObject;
    delete standingShape_;
    delete crouchingShape_;
}

void CharacterController::updateAction(btCollisionWorld* world, btScalar deltaTime) {
    preStep(world);
    playerStep(world, deltaTime);
    // standUpClear_ is false only after a Stand found no head room, so the controller keeps trying
    // to stand up on every step until it can.
    if (!standUpClear_) Stand();
}

void CharacterController::setWalkDirection(const btVector3& walkDirection) {
    // Example: with direction (0,0,1) and a factor of 0.5, the library receives (0,0,0.5), turned
    // back through the inverse of the current yaw.
    btKinematicCharacterController::setWalkDirection(turn_.inverse() * (walkDirection * walkSpeedFactor_));
}

void CharacterController::SetTurn(const btMatrix3x3& turn) {
    turn_ = turn;
    // The yaw is kept for setWalkDirection and is also written straight into the ghost's basis.
    m_ghostObject->getWorldTransform().setBasis(turn);
}

void CharacterController::SetScriptGravity(float gravity) {
    scriptGravity_ = gravity;
    // Gravity also sets "up" in the library: a negative value must not turn the controller over.
    setGravity(btVector3(0, -std::fabs(gravity), 0));
}

bool CharacterController::HasHeadRoom() {
    btDiscreteDynamicsWorld* world = CurrentDynamicsWorld3D();
    const btVector3 position = m_ghostObject->getWorldTransform().getOrigin();
    // getHalfHeight gives half of the cylinder part, so rise is the difference between the two
    // cylinder heights. Example: cylinders of 1.5 and 0.5 give 2*(0.75-0.25) = 1.0.
    const float rise = 2.0f * (standingShape_->getHalfHeight() - crouchingShape_->getHalfHeight());
    btTransform from = btTransform::getIdentity();
    btTransform to = btTransform::getIdentity();
    from.setOrigin(position);
    to.setOrigin(position + btVector3(0, rise, 0));
    HeadRoomCallback callback(m_ghostObject);
    // Copies the ghost's own filter so the sweep hits only what the ghost collides with.
    callback.m_collisionFilterGroup = m_ghostObject->getBroadphaseHandle()->m_collisionFilterGroup;
    callback.m_collisionFilterMask = m_ghostObject->getBroadphaseHandle()->m_collisionFilterMask;
    if (m_useGhostObjectSweepTest) {
        m_ghostObject->convexSweepTest(m_convexShape, from, to, callback,
                                       world->getDispatchInfo().m_allowedCcdPenetration);
    } else {
        world->convexSweepTest(m_convexShape, from, to, callback, 0.0f);
    }
    // A sweep with no hit leaves the fraction at 1, which counts as clear; the result also
    // controls the retry in updateAction.
    standUpClear_ = !(callback.m_closestHitFraction < 1.0f);
    return standUpClear_;
}

void CharacterController::ShowCapsules(bool standing) {
    // Capsules are shown only in debug mode. SetDebug alone does not change what is visible; that
    // happens on the next Crouch or Stand.
    SetCapsuleVisible(standingObject_, debug_ && standing);
    SetCapsuleVisible(crouchingObject_, debug_ && !standing);
}

void CharacterController::ShiftGhost(float sign) {
    btTransform t = btTransform::getIdentity();
    // Example: half height 1.0 and crouch scale 0.5 move the ghost by 0.5 down or up. The new
    // transform keeps only the origin and has an identity basis.
    t.setOrigin(m_ghostObject->getWorldTransform().getOrigin() +
                btVector3(0, sign * m_halfHeight * (1.0f - crouchScale_), 0));
    m_ghostObject->setWorldTransform(t);
}

void CharacterController::Crouch() {
    m_convexShape = crouchingShape_;
    m_ghostObject->setCollisionShape(crouchingShape_);
    ShowCapsules(false);
    // Shifts only when the controller was standing, so a second Crouch does not lower the ghost
    // again; in the air the capsule shrinks about its centre.
    if (onGround() && standing_) ShiftGhost(-1.0f);
    crouching_ = true;
    standing_ = false;
}

void CharacterController::Stand() {
    // With no head room nothing changes, and standUpClear_ (now false) makes updateAction retry.
    // The sweep uses the crouching shape that is still in m_convexShape.
    if (!HasHeadRoom()) return;
    ShowCapsules(true);
    m_convexShape = standingShape_;
    m_ghostObject->setCollisionShape(standingShape_);
    if (onGround() && crouching_) ShiftGhost(1.0f);
    crouching_ = false;
    standing_ = true;
}

void CharacterController::UpdateObject(float elapsedMs) {
    // The world can be gone during teardown. A zero interval would set a velocity over no time.
    if (!CurrentDynamicsWorld3D() || elapsedMs == 0.0f) return;
    // The walk direction acts as a velocity per second for the time that passed. This library's
    // player step skips a zero velocity whole, gravity included, so a character at rest walks by
    // nothing instead and keeps falling.
    if (m_walkDirection.fuzzyZero()) {
        btKinematicCharacterController::setWalkDirection(btVector3(0, 0, 0));
    } else {
        // Example: 16 ms passes 0.016 s to the library.
        setVelocityForTimeInterval(m_walkDirection, elapsedMs / 1000.0f);
    }
    const btTransform& ghost = m_ghostObject->getWorldTransform();
    if (cObject3D* capsule = FindCapsuleObject3D(crouchingObject_))
        PlaceObjectFromTransform3D(*capsule, ghost, nullptr);
    if (cObject3D* capsule = FindCapsuleObject3D(standingObject_))
        PlaceObjectFromTransform3D(*capsule, ghost, nullptr);
    cObject3D* object = FindObject3D(GetID());
    if (!object) return;
    btVector3 offset(0, 0, 0);
    if (crouching_) {
        // Object units scaled by crouch scale. Example: offset (0,50,0) at scale 0.5 gives
        // (0,25,0); with WorldScale3D 10 the ghost origin is lowered by 2.5 physics units.
        offset = objectOffset_ * crouchScale_;
    } else if (standing_) {
        offset = objectOffset_;
    }
    btTransform placed = ghost;
    placed.setOrigin(ghost.getOrigin() - offset / WorldScale3D());
    PlaceObjectFromTransform3D(*object, placed, &orientation_);
}

// ---- commands -------------------------------------------------------------------------------

void CREATE3DPHYSICSCHARACTERCONTROLLER_0_L_L_L_L_F(int objectId, int axis, int offsetId, int facingId,
                                                    float crouchScale) {
    const char* name = "Create3DPhysicsCharacterController";
    if (!CheckPhysicsWorld3D()) return;
    if (!CheckObjectID3D(objectId, (std::string(name) + ": Object ID Is Not Valid").c_str())) return;
    const std::string vectorMessage = std::string(name) + ": Vector ID not valid";
    if (!CheckVector3(offsetId, vectorMessage.c_str()) || !CheckVector3(facingId, vectorMessage.c_str()))
        return;
    const btVector3 offset = GetVector3ByID(offsetId);
    if (!CheckFinite3D(name, "The value", {crouchScale, offset.x(), offset.y(), offset.z()})) return;
    // Axes outside 0-2 act as Z, as in the shape builders.
    if (axis < 0 || axis > 2) axis = 2;
    // The ghost is a collision object of its own, refused before anything is made; a controller
    // that replaces the object's first one takes that one's place.
    if (!Controller(objectId) && !RoomForCollisionObject3D(name)) return;
    // A second controller replaces the first rather than leaving it moving the object unreachable.
    DeleteController(objectId);

    cObject3D* object = FindObject3D(objectId);
    const Vec3 size = GetObjectExtents3D(*object);
    // The wider of X and Z is the capsule's diameter and Y is its full height, both in object
    // units.
    const float diameter = std::max(size.x, size.z);
    const float height = size.y;
    const float k = WorldScale3D();
    const Vec3 position = object->GetLocalPosition();
    const int standingObject = CREATEOBJECTCAPSULE_L_F_F_L(diameter, height, axis);
    const int crouchingObject = CREATEOBJECTCAPSULE_L_F_F_L(diameter, crouchScale * height, axis);
    // Both capsules start hidden at the object's local position; ShowCapsules later shows them
    // only in debug mode.
    for (int capsule : {standingObject, crouchingObject}) {
        if (cObject3D* o = FindCapsuleObject3D(capsule)) {
            o->SetVisible(0);
            o->SetPosition(position.x, position.y, position.z);
        }
    }
    const btVector3 facing = GetVector3ByID(facingId);
    // Exact comparisons: only unit vectors along -Z, -X or +X turn the object. Because X is tested
    // last, an X value of ±1 overrides a Z value of -1.
    if (facing.z() == -1.0f) object->SetRotation(Quat::FromEuler(0, 180, 0));
    if (facing.x() == -1.0f) object->SetRotation(Quat::FromEuler(0, 90, 0));
    if (facing.x() == 1.0f) object->SetRotation(Quat::FromEuler(0, -90, 0));

    // The ghost starts where the standing capsule is: the object's position, unturned.
    btTransform start = btTransform::getIdentity();
    start.setOrigin(btVector3(position.x, position.y, position.z) / k);
    // When the standing capsule exists, its full transform replaces the position-only start.
    if (const cObject3D* capsule = FindCapsuleObject3D(standingObject))
        start = GetObjectTransform3D(*capsule, k);

    const float radius = diameter / k * 0.5f;
    // The library's capsule height excludes the two end caps, so the diameter is taken off.
    // Example: height 180, diameter 60, WorldScale3D 10 gives radius 3 and cylinder 12, 18 units
    // in all; a crouch scale of 0.5 gives a cylinder of 3.
    auto* standingShape = MakeCapsule(axis, radius, (height - diameter) / k);
    auto* crouchingShape = MakeCapsule(axis, radius, (crouchScale * height - diameter) / k);
    auto* ghost = new btPairCachingGhostObject();
    ghost->setWorldTransform(start);
    ghost->setCollisionShape(standingShape);
    ghost->setCollisionFlags(btCollisionObject::CF_CHARACTER_OBJECT);
    ghost->setFriction(0);
    ghost->setRestitution(0);

    const Quat& rotation = object->GetWorldRotation();
    auto* controller = new CharacterController(
        {objectId, standingObject, crouchingObject, ghost, standingShape, crouchingShape, height / k,
         crouchScale, offset, btQuaternion(rotation.x, rotation.y, rotation.z, rotation.w)});
    // The library turns the ghost when its up vector changes from its default, Z, to Y.
    ghost->setWorldTransform(start);
    btDiscreteDynamicsWorld* world = CurrentDynamicsWorld3D();
    // A mask of -1 lets the ghost meet every group.
    world->addCollisionObject(ghost, kGhostGroup, -1);
    world->addAction(controller);
    // The controller is filed only after it is in the world, so the table never holds one that is
    // not yet stepping.
    CharacterControllerTable().Insert(controller, static_cast<std::uint32_t>(objectId));
}

void DELETE3DPHYSICSCHARACTERCONTROLLER_0_L(int objectId) {
    if (!CheckPhysicsWorld3D()) return;
    if (!CheckObjectID3D(objectId, "Delete3DPhysicsCharacterController: Object ID Is Not Valid")) return;
    // A missing controller is not an error here.
    DeleteController(objectId);
}

int GET3DPHYSICSCHARACTERCONTROLLEREXISTS_L_L(int objectId) {
    if (!CheckPhysicsWorld3D()) return 0;
    if (!CheckObjectID3D(objectId, "Get3DPhysicsCharacterControllerExists: Object ID Is Not Valid")) return 0;
    // 0 also covers failed checks, so a script cannot tell "no controller" from an invalid ID by
    // the result alone.
    return Controller(objectId) ? 1 : 0;
}

void CROUCH3DPHYSICSCHARACTERCONTROLLER_0_L(int objectId) {
    if (CharacterController* c = Checked(objectId, "Crouch3DPhysicsCharacterController")) c->Crouch();
}

void STAND3DPHYSICSCHARACTERCONTROLLER_0_L(int objectId) {
    if (CharacterController* c = Checked(objectId, "Stand3DPhysicsCharacterController")) c->Stand();
}

void DEBUG3DPHYSICSCHARACTERCONTROLLER_0_L_L(int objectId, int flag) {
    if (CharacterController* c = Checked(objectId, "Debug3DPhysicsCharacterController"))
        c->SetDebug(flag != 0);
}

void JUMP3DPHYSICSCHARACTERCONTROLLER_0_L(int objectId) {
    CharacterController* c = Checked(objectId, "Jump3DPhysicsCharacterController");
    // canJump is asked of the library first, so a jump while airborne does nothing.
    if (c && c->canJump()) c->jump();
}

void MOVE3DPHYSICSCHARACTERCONTROLLER_0_L_L_F(int objectId, int direction, float speed) {
    // Index 0 stops the character; 1 and 2 move along +Z and -Z, 3 and 4 along -X and +X.
    static const btVector3 kDirections[] = {{0, 0, 0}, {0, 0, 1}, {0, 0, -1}, {-1, 0, 0}, {1, 0, 0}};
    CharacterController* c = CheckedForMove(objectId);
    // A direction outside 0-4 returns without an error.
    if (!c || !CheckFinite3D(kMove, "The velocity", {speed}) || direction < 0 || direction > 4) return;
    // The speed becomes the scale factor for the direction set next, so the order of these two
    // calls matters.
    c->SetWalkSpeedFactor(speed / WorldScale3D());
    c->setWalkDirection(kDirections[direction]);
}

void MOVE3DPHYSICSCHARACTERCONTROLLER_0_L_F_F_F(int objectId, float x, float z, float speed) {
    CharacterController* c = CheckedForMove(objectId);
    if (!c || !CheckFinite3D(kMove, "The velocity", {x, z, speed})) return;
    btVector3 direction(x, 0, z);
    // Normalizing keeps diagonal moves at the same speed; a zero vector is left as it is.
    if (direction.length() > 0.0f) direction.normalize();
    c->SetWalkSpeedFactor(speed / WorldScale3D());
    c->setWalkDirection(direction);
}

void ROTATE3DPHYSICSCHARACTERCONTROLLER_0_L_F(int objectId, float angle) {
    CharacterController* c = CheckedValue(objectId, "Rotate3DPhysicsCharacterController", angle);
    if (!c) return;
    btMatrix3x3 turn;
    // Yaw about Y only, given in degrees.
    turn.setEulerZYX(0, angle * kDegreesToRadians, 0);
    c->SetTurn(turn);
}

void SET3DPHYSICSCHARACTERCONTROLLERPOSITION_0_L_F_F_F(int objectId, float x, float y, float z) {
    const char* name = "Set3DPhysicsCharacterControllerPosition";
    CharacterController* c = Checked(objectId, name);
    if (c && CheckFinite3D(name, "Position", {x, y, z}))
        c->getGhostObject()->getWorldTransform().setOrigin(btVector3(x, y, z) / WorldScale3D());
}

void SET3DPHYSICSCHARACTERCONTROLLERSTEPHEIGHT_0_L_F(int objectId, float height) {
    if (CharacterController* c = CheckedValue(objectId, "Set3DPhysicsCharacterControllerStepHeight", height))
        c->setStepHeight(height / WorldScale3D());
}

void SET3DPHYSICSCHARACTERCONTROLLERMAXSLOPE_0_L_F(int objectId, float degrees) {
    if (CharacterController* c = CheckedValue(objectId, "Set3DPhysicsCharacterControllerMaxSlope", degrees))
        c->setMaxSlope(degrees * kDegreesToRadians);
}

float GET3DPHYSICSCHARACTERCONTROLLERMAXSLOPE_F_L(int objectId) {
    const CharacterController* c = Checked(objectId, "Get3DPhysicsCharacterControllerMaxSlope");
    // -1 when the checks fail.
    return c ? c->getMaxSlope() * kRadiansToDegrees : -1.0f;
}

void SET3DPHYSICSCHARACTERCONTROLLERGRAVITY_0_L_F(int objectId, float gravity) {
    if (CharacterController* c = CheckedValue(objectId, "Set3DPhysicsCharacterControllerGravity", gravity))
        c->SetScriptGravity(gravity);
}

float GET3DPHYSICSCHARACTERCONTROLLERGRAVITY_F_L(int objectId) {
    const CharacterController* c = Checked(objectId, "Get3DPhysicsCharacterControllerGravity");
    // Returns the value as the script set it, sign included, or -1 when the checks fail.
    return c ? c->GetScriptGravity() : -1.0f;
}

void SET3DPHYSICSCHARACTERCONTROLLERFALLSPEED_0_L_F(int objectId, float speed) {
    if (CharacterController* c = CheckedValue(objectId, "Set3DPhysicsCharacterControllerFallSpeed", speed))
        c->setFallSpeed(speed);
}

void SET3DPHYSICSCHARACTERCONTROLLERJUMPSPEED_0_L_F(int objectId, float speed) {
    if (CharacterController* c = CheckedValue(objectId, "Set3DPhysicsCharacterControllerJumpSpeed", speed))
        c->setJumpSpeed(speed);
}

} // namespace QEL
