#pragma once
// Character controllers: a capsule ghost swept through the world by the library's kinematic
// character controller; after every step the object is placed at the ghost, less its offset. The
// controller can crouch into a shorter capsule and stands up again once there is head room.

#include "physics3d/physics_world3d.h"

#include <BulletDynamics/Character/btKinematicCharacterController.h>

class btCapsuleShape;

namespace QEL {

class CharacterController : public btKinematicCharacterController, public BaseItem {
public:
    BT_DECLARE_ALIGNED_ALLOCATOR();
    struct Setup {
        int objectId;
        int standingObject;
        int crouchingObject;
        btPairCachingGhostObject* ghost;
        btCapsuleShape* standingShape;
        btCapsuleShape* crouchingShape;
        float height; // physics units
        float crouchScale;
        btVector3 objectOffset; // object units
        btQuaternion orientation;
    };
    explicit CharacterController(const Setup& setup);
    // Deletes the capsule objects that still exist, takes the ghost and the action out of the
    // world and frees the ghost and both shapes.
    ~CharacterController() override;

    // Pre-step and the library's player step, then the stand-up retry while it is pending.
    void updateAction(btCollisionWorld* world, btScalar deltaTime) override;
    // The walk direction is scaled by the speed factor and turned by the inverse turn.
    void setWalkDirection(const btVector3& walkDirection) override;

    void Crouch();
    void Stand();
    bool HasHeadRoom();
    // Re-arms the walk velocity for the elapsed time and places the object and its capsules.
    void UpdateObject(float elapsedMs);

    void SetDebug(bool debug) { debug_ = debug; }
    void SetWalkSpeedFactor(float factor) { walkSpeedFactor_ = factor; }
    void SetTurn(const btMatrix3x3& turn);
    void SetScriptGravity(float gravity);
    float GetScriptGravity() const { return scriptGravity_; }
    const btVector3& GetWalkDirection() const { return m_walkDirection; }
    bool IsCrouching() const { return crouching_; }

private:
    void ShowCapsules(bool standing);
    // Moves the ghost along Y by the difference of the two heights, keeping the capsule's base.
    void ShiftGhost(float sign);

    int standingObject_;
    int crouchingObject_;
    btQuaternion orientation_;
    btMatrix3x3 turn_ = btMatrix3x3::getIdentity();
    float crouchScale_;
    bool crouching_ = false;
    bool standing_ = true;
    bool debug_ = false;
    btCapsuleShape* standingShape_;
    btCapsuleShape* crouchingShape_;
    bool standUpClear_ = true;
    btVector3 objectOffset_;
    float walkSpeedFactor_;
    // The library keeps gravity as a length along "down"; the script's value, sign and all.
    float scriptGravity_ = 29.4f;
};

IdTable<CharacterController>& CharacterControllerTable();
bool CheckCharacterController3D(int objectId, const char* message);
void UpdateCharacterControllers3D(float elapsedMs);

} // namespace QEL
