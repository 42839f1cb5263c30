#pragma once
// Rigid bodies of 3D objects: the table item, the motion state that binds a body to its object
// (by ID: the object keeps no link to its body), body creation and destruction, and the static
// planes, which are bodies of their own.

#include "physics3d/physics_world3d.h"

#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <LinearMath/btMotionState.h>
#include <LinearMath/btTransform.h>

class btCollisionShape;

namespace QEL {

class QELMotionState : public btMotionState {
public:
    BT_DECLARE_ALIGNED_ALLOCATOR();
    explicit QELMotionState(int objectId) : objectId_(objectId) {}

    // Called at body construction and, for kinematic bodies, every sub-step. Never reports: a
    // body whose object is gone keeps the last transform it had.
    void getWorldTransform(btTransform& out) const override;
    // Called for moving dynamic bodies during the step; nothing happens when the object is gone.
    void setWorldTransform(const btTransform& transform) override;

    float GetMaxLinearVelocity() const { return maxLinearVelocity_; }
    void SetMaxLinearVelocity(float speed) { maxLinearVelocity_ = speed; }
    int GetObjectID() const { return objectId_; }

private:
    float maxLinearVelocity_ = 30.0f;
    int objectId_;
    mutable btTransform last_ = btTransform::getIdentity();
};

class RigidBody : public BaseItem {
public:
    RigidBody(int id, btRigidBody* body) : BaseItem(id), body_(body) {}
    ~RigidBody() override;
    btRigidBody* GetBody() const { return body_; }
    int GetGroup() const { return group_; }
    void SetGroup(int group) { group_ = group; }
    int GetMask() const { return mask_; }
    void SetMask(int mask) { mask_ = mask; }

private:
    btRigidBody* body_;
    // The library's defaults for a dynamic body until the script sets its own.
    int group_ = 1;
    int mask_ = -1;
};

class StaticPlane : public BaseItem {
public:
    StaticPlane(int id, btRigidBody* body) : BaseItem(id), body_(body) {}
    ~StaticPlane() override;
    btRigidBody* GetBody() const { return body_; }

private:
    btRigidBody* body_;
};

// The object's place in physics units: position / scale and its Euler angles as an XYZ basis.
btTransform GetObjectTransform3D(const cObject3D& object, float scale);
btRigidBody* CreateRigidBody3D(btCollisionShape* shape, int objectId, float mass, bool ccd);
void SetupBodyCcd3D(btRigidBody* body);
// Deletes the motion state and the shape, takes the body out of the world and deletes it.
void DestroyRigidBody3D(btRigidBody* body);
void SetBodyMass3D(btRigidBody* body, float mass);
// Gives the body a new shape: the old shape's pairs leave the pair cache first (their
// algorithms point at it), the old shape is deleted and the bounds are refreshed.
void ReplaceBodyShape3D(btRigidBody* body, btCollisionShape* shape);

// Places the object at the transform (origin × scale), its rotation the basis's turned on the
// right by the extra rotation when one is given.
void PlaceObjectFromTransform3D(cObject3D& object, const btTransform& transform, const btQuaternion* extra);

// The body of the object's item, or null.
btRigidBody* FindBody3D(int objectId);
// World, object and body checks with the name's messages; the body or null.
btRigidBody* CheckedBody3D(int objectId, const char* name);

} // namespace QEL
