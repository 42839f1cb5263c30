/*
 * Creates, finds, changes and deletes physics joints, which are library constraints joining two
 * objects' bodies or, for the pick joint, a body and a point in space. Each joint is stored under
 * a free ID in one table. Two-body creators pass through CreateTwoBodyJoint, which checks its
 * inputs, builds one world frame, expresses it in each body's frame, builds the constraint and
 * adds it to the current world before AddJoint3D files it. Later commands reach a joint through
 * FindJoint, and the typed helpers also check its kind. Lengths, impulses and forces are divided
 * by the world scale on the way in and multiplied by it on the way out.
 */
#include "physics3d/joints3d.h"

#include "commands/command_handlers.h"
#include "foundation/app_errors.h"
#include "foundation/id_table.h"
#include "physics3d/rigid_body3d.h"
#include "physics3d/vector3.h"

#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <string>

namespace QEL {

namespace {

// Prefixes a message with the command name: Message("Delete3DPhysicsJoint", "Joint Id is not
// valid") gives "Delete3DPhysicsJoint: Joint Id is not valid".
std::string Message(const char* name, const char* suffix) {
    return std::string(name) + ": " + suffix;
}

// The world, object and body checks of a joint's object, with the joint commands' wording.
btRigidBody* JointBody(int objectId, const char* name, const char* which) {
    // The "which" text goes into both messages, so failures for Object A and Object B read
    // differently; each failure reports once and yields null.
    if (!CheckObjectID3D(objectId, Message(name, (std::string(which) + " ID Is Not Valid").c_str()).c_str()))
        return nullptr;
    // An object can exist without a body, hence the second check.
    btRigidBody* body = FindBody3D(objectId);
    if (!CheckPointer3D(
            body, Message(name, (std::string(which) + " does not have a Physics body").c_str()).c_str()))
        return nullptr;
    return body;
}

// The flag asks the library to skip collisions between the two joined bodies.
void AddConstraint(btTypedConstraint* constraint, bool disableCollisions) {
    CurrentDynamicsWorld3D()->addConstraint(constraint, disableCollisions);
}

// The checks and the world frame of a two-body joint; the frame's basis turns the reference axis
// onto the rotation handle's direction (identity for the fixed joint, which has no handle).
int CreateTwoBodyJoint(int objectA, int objectB, int positionId, int rotationId, const char* name,
                       JointKind kind, bool disableCollisions) {
    // Each check reports its own message and stops; 0 is the failure result of every two-body
    // creator.
    if (!CheckPhysicsWorld3D()) return 0;
    btRigidBody* a = JointBody(objectA, name, "Object A");
    if (!a) return 0;
    btRigidBody* b = JointBody(objectB, name, "Object B");
    if (!b) return 0;
    if (!CheckVector3(positionId, Message(name, "positionVec3 ID not valid").c_str())) return 0;
    // The fixed joint is given 0 as its rotation handle, which is never checked or read.
    if (kind != JointKind::kFixed &&
        !CheckVector3(rotationId, Message(name, "rotationVec3 ID not valid").c_str()))
        return 0;
    btTransform frame = btTransform::getIdentity();
    // Script units become physics units: with scale 40, a position of (80, 0, 0) puts the origin
    // at (2, 0, 0).
    frame.setOrigin(GetVector3ByID(positionId) / WorldScale3D());
    if (kind != JointKind::kFixed) {
        // The hinge turns about its frame's z axis and the other kinds use x, so that axis is the
        // one the rotation handle aims.
        const btVector3 axis = kind == JointKind::kHinge ? btVector3(0, 0, 1) : btVector3(1, 0, 0);
        frame.setRotation(JointRotationFromDirection3D(axis, GetVector3ByID(rotationId)));
    }
    // The same world frame expressed in both bodies' frames, so the constraint starts satisfied at
    // the bodies' current poses.
    const JointFrames3D frames = ComputeJointFrames(*a, *b, frame);
    btTypedConstraint* constraint = nullptr;
    // Hinge and cone twist go through the shared builders and honour disableCollisions; six-DOF,
    // slider and fixed always disable collisions, and six-DOF and slider take body A as the linear
    // reference frame.
    switch (kind) {
    case JointKind::kHinge:
        constraint = CreateHingeConstraint3D(*a, *b, frames, disableCollisions);
        break;
    case JointKind::kConeTwist:
        constraint = CreateConeTwistConstraint3D(*a, *b, frames, disableCollisions);
        break;
    case JointKind::kSixDof:
        constraint = new btGeneric6DofConstraint(*a, *b, frames.inA, frames.inB, true);
        AddConstraint(constraint, true);
        break;
    case JointKind::kSlider:
        constraint = new btSliderConstraint(*a, *b, frames.inA, frames.inB, true);
        AddConstraint(constraint, true);
        break;
    // Reached by the fixed joint's command; the constraint holds the two frames together.
    default:
        constraint = new btFixedConstraint(*a, *b, frames.inA, frames.inB);
        AddConstraint(constraint, true);
        break;
    }
    // The constraint is already in the world; when no ID is free, AddJoint3D removes and deletes
    // it and 0 comes back.
    return AddJoint3D(constraint, kind);
}

// The joint under the ID with a constraint, or null after "<name>: Joint Id is not valid".
Joint* FindJoint(int jointId, const char* name) {
    if (!CheckPhysicsWorld3D()) return nullptr;
    // Also rejects IDs of 0 or below and entries that hold no constraint.
    if (!CheckJointID3D(jointId, Message(name, "Joint Id is not valid").c_str())) return nullptr;
    return JointTable3D().Find(static_cast<std::uint32_t>(jointId));
}

// The joint when it has the kind, else null after the kind message.
template <class Constraint>
Constraint* FindJointOfKind(int jointId, const char* name, JointKind kind, const char* kindMessage) {
    Joint* joint = FindJoint(jointId, name);
    if (!joint) return nullptr;
    // The stored kind, not a dynamic cast, decides the type, so the static cast below matches the
    // constraint the creator built.
    if (joint->GetKind() != kind) {
        // The kind message is reported as given, without the name prefix, which is why callers
        // pass whole messages.
        ReportError(kindMessage);
        return nullptr;
    }
    return static_cast<Constraint*>(joint->GetConstraint());
}

// Each wrapper pins the constraint type to its kind; null means an error was already reported.
btHingeConstraint* Hinge(int jointId, const char* name, const char* kindMessage) {
    return FindJointOfKind<btHingeConstraint>(jointId, name, JointKind::kHinge, kindMessage);
}
btConeTwistConstraint* ConeTwist(int jointId, const char* name, const char* kindMessage) {
    return FindJointOfKind<btConeTwistConstraint>(jointId, name, JointKind::kConeTwist, kindMessage);
}
btSliderConstraint* Slider(int jointId, const char* name, const char* kindMessage) {
    return FindJointOfKind<btSliderConstraint>(jointId, name, JointKind::kSlider, kindMessage);
}

// The world frame a joint's getters read, or false (after the kind's message, if it has one).
bool JointWorldFrame(const Joint& joint, const char* name, btTransform& frame) {
    btTypedConstraint* constraint = joint.GetConstraint();
    // Hinge and cone twist keep their frame relative to body A, so the world frame is A's current
    // transform times that frame; six-DOF and slider supply the transform the library computed for
    // frame A.
    switch (joint.GetKind()) {
    case JointKind::kHinge:
        frame = constraint->getRigidBodyA().getWorldTransform() *
                static_cast<btHingeConstraint*>(constraint)->getAFrame();
        return true;
    case JointKind::kConeTwist:
        frame = constraint->getRigidBodyA().getWorldTransform() *
                static_cast<btConeTwistConstraint*>(constraint)->getAFrame();
        return true;
    case JointKind::kSixDof:
        frame = static_cast<btGeneric6DofConstraint*>(constraint)->getCalculatedTransformA();
        return true;
    case JointKind::kSlider:
        frame = static_cast<btSliderConstraint*>(constraint)->getCalculatedTransformA();
        return true;
    // These kinds have no frame for the getters to report, so the command only reports a message.
    case JointKind::kPointToPoint:
        ReportError(Message(name, "Point 2 Point joint does not change").c_str());
        return false;
    case JointKind::kFixed:
        ReportError(Message(name, "Fixed Joint Position does not change").c_str());
        return false;
    }
    // Reached only for a kind value outside the enum.
    return false;
}

bool StaticOrKinematic(const btRigidBody& body) {
    return body.isStaticOrKinematicObject();
}

} // namespace

// One table for all joints, created on first use with 1024 as its size argument.
IdTable<Joint>& JointTable3D() {
    static IdTable<Joint> table(1024);
    return table;
}

Joint::~Joint() {
    // A joint without a constraint has nothing to release.
    if (!constraint_) return;
    // The world keeps the constraint's pointer, so it is removed before deletion; with no current
    // world it is only deleted.
    if (btDiscreteDynamicsWorld* world = CurrentDynamicsWorld3D()) world->removeConstraint(constraint_);
    delete constraint_;
}

JointFrames3D ComputeJointFrames(const btRigidBody& a, const btRigidBody& b, const btTransform& frame) {
    // Example: body A at (1, 0, 0) without rotation and a frame origin at (3, 0, 0) give inA an
    // origin of (2, 0, 0).
    return {a.getWorldTransform().inverse() * frame, b.getWorldTransform().inverse() * frame};
}

btQuaternion JointRotationFromDirection3D(const btVector3& axis, const btVector3& direction) {
    // The y component is negated before use, so a direction of (0, 1, 0) aims the axis at (0, -1,
    // 0).
    const btVector3 flipped(direction.x(), -direction.y(), direction.z());
    const btScalar length = flipped.length();
    // A zero, NaN or infinite length fails this test and keeps the reference axis.
    if (!(length > 0.0f) || !std::isfinite(length)) return btQuaternion::getIdentity();
    const btVector3 d = flipped / length;
    const btScalar c = axis.dot(d);
    // Opposite vectors have no single rotation axis, so a half turn about y is picked: (0, -1, 0,
    // 0) takes +z to -z for the hinge, and (0, 1, 0, 0) takes +x to -x.
    if (c < -1.0f + SIMD_EPSILON) return axis.z() != 0 ? btQuaternion(0, -1, 0, 0) : btQuaternion(0, 1, 0, 0);
    const btVector3 e = axis.cross(d);
    // Half-angle form: with axis z and d = x, c = 0, e = (0, 1, 0) and s = sqrt(2), giving (0,
    // 0.707, 0, 0.707), a quarter turn about y that takes z onto x.
    const btScalar s = std::sqrt((1.0f + c) * 2.0f);
    return btQuaternion(e.x() / s, e.y() / s, e.z() / s, s * 0.5f);
}

btTypedConstraint* CreateHingeConstraint3D(btRigidBody& a, btRigidBody& b, const JointFrames3D& frames,
                                           bool disableCollisions) {
    // useReferenceFrameA is false here, unlike the six-DOF and slider joints, which pass true.
    auto* constraint = new btHingeConstraint(a, b, frames.inA, frames.inB, false);
    AddConstraint(constraint, disableCollisions);
    return constraint;
}

btTypedConstraint* CreateConeTwistConstraint3D(btRigidBody& a, btRigidBody& b, const JointFrames3D& frames,
                                               bool disableCollisions) {
    auto* constraint = new btConeTwistConstraint(a, b, frames.inA, frames.inB);
    AddConstraint(constraint, disableCollisions);
    return constraint;
}

int AddJoint3D(btTypedConstraint* constraint, JointKind kind) {
    IdTable<Joint>& table = JointTable3D();
    // The search is bounded by kHighestAutomaticId; 0 means no ID is free.
    const std::uint32_t id = table.FindFreeId(IdTableBase::kHighestAutomaticId);
    if (id == 0) {
        // A throwaway Joint carries the constraint, so its destructor removes the constraint from
        // the world and deletes it.
        delete new Joint(0, constraint, kind);
        ReportError("No free joint ID ");
        return 0;
    }
    // The table owns the Joint from here; erasing it hands it back for deletion.
    table.Insert(new Joint(static_cast<int>(id), constraint, kind), id);
    return static_cast<int>(id);
}

bool CheckJointID3D(int jointId, const char* message) {
    // IDs of 0 or below are refused before the unsigned lookup.
    const Joint* joint = jointId > 0 ? JointTable3D().Find(static_cast<std::uint32_t>(jointId)) : nullptr;
    if (joint && joint->GetConstraint()) return true;
    ReportError(message);
    return false;
}

void DeleteJointsOfBody3D(const btRigidBody* body) {
    IdTable<Joint>& table = JointTable3D();
    // Every joint whose constraint holds the body as A or B is erased, and deleting the Joint also
    // removes and deletes its constraint.
    for (Joint* joint = table.First(); joint; joint = table.Next()) {
        const btTypedConstraint* constraint = joint->GetConstraint();
        if (constraint && (&constraint->getRigidBodyA() == body || &constraint->getRigidBodyB() == body))
            delete table.Erase(static_cast<std::uint32_t>(joint->GetID()));
    }
}

// ---- creation -------------------------------------------------------------------------------

int CREATE3DPHYSICS6DOFJOINT_L_L_L_L_F(int objectA, int objectB, int positionId, float rotationId) {
    // The rotation handle arrives as a float and is truncated; a NaN or out-of-range value becomes
    // -1 before the handle check.
    return CreateTwoBodyJoint(objectA, objectB, positionId, TruncatedIndex3D(rotationId),
                              "Create3DPhysics6DOFJoint", JointKind::kSixDof, true);
}

int CREATE3DPHYSICSCONETWISTJOINT_L_L_L_L_L_L(int objectA, int objectB, int positionId, int rotationId,
                                              int disableCollisions) {
    // Any positive flag disables collisions between the two bodies; 0 or a negative value keeps
    // them.
    return CreateTwoBodyJoint(objectA, objectB, positionId, rotationId, "Create3DPhysicsConeTwistJoint",
                              JointKind::kConeTwist, disableCollisions > 0);
}

int CREATE3DPHYSICSHINGEJOINT_L_L_L_L_L_L(int objectA, int objectB, int positionId, int rotationId,
                                          int disableCollisions) {
    return CreateTwoBodyJoint(objectA, objectB, positionId, rotationId, "Create3DPhysicsHingeJoint",
                              JointKind::kHinge, disableCollisions > 0);
}

int CREATE3DPHYSICSSLIDERJOINT_L_L_L_L_L(int objectA, int objectB, int positionId, int rotationId) {
    return CreateTwoBodyJoint(objectA, objectB, positionId, rotationId, "Create3DPhysicsSliderJoint",
                              JointKind::kSlider, true);
}

int CREATE3DPHYSICSFIXEDJOINT_L_L_L_L(int objectA, int objectB, int positionId) {
    return CreateTwoBodyJoint(objectA, objectB, positionId, 0, "Create3DPhysicsFixedJoint", JointKind::kFixed,
                              true);
}

int CREATE3DPHYSICSPICKJOINT_L_L_L(int objectId, int positionId) {
    const char* name = "Create3DPhysicsPickJoint";
    // Unlike the two-body creators, every failure here returns -1.
    if (!CheckPhysicsWorld3D()) return -1;
    btRigidBody* body = JointBody(objectId, name, "Object");
    if (!body) return -1;
    if (!CheckVector3(positionId, Message(name, "positionVec3 ID not valid").c_str())) return -1;
    // Static and kinematic bodies cannot be dragged.
    if (body->getCollisionFlags() &
        (btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_KINEMATIC_OBJECT))
        return -1;
    // The held body must not fall asleep while it is dragged, or it would stop following the
    // anchor; the pick deletion command puts it back to ACTIVE_TAG.
    body->setActivationState(DISABLE_DEACTIVATION);
    const btVector3 point = GetVector3ByID(positionId) / WorldScale3D();
    btTransform frameInB = btTransform::getIdentity();
    // The grab point is expressed in the body's own frame, so the body is held at that point
    // rather than at its centre of mass.
    frameInB.setOrigin(body->getCenterOfMassTransform().inverse() * point);
    // The single-body constructor ties the body, as body B, to the library's fixed body; frame A
    // is then a world frame, which the update command moves.
    auto* constraint = new btGeneric6DofConstraint(*body, frameInB, false);
    AddConstraint(constraint, true);
    // Zero limits on all six axes lock position and rotation to the anchor.
    constraint->setLinearLowerLimit(btVector3(0, 0, 0));
    constraint->setLinearUpperLimit(btVector3(0, 0, 0));
    constraint->setAngularLowerLimit(btVector3(0, 0, 0));
    constraint->setAngularUpperLimit(btVector3(0, 0, 0));
    // A soft lock: the body is pulled towards the anchor over a few steps.
    for (int axis = 0; axis < 6; ++axis) constraint->setParam(BT_CONSTRAINT_STOP_CFM, 0.8f, axis);
    for (int axis = 0; axis < 6; ++axis) constraint->setParam(BT_CONSTRAINT_STOP_ERP, 0.1f, axis);
    // Filed as a six-DOF joint, so the generic getters and setters treat it like one.
    return AddJoint3D(constraint, JointKind::kSixDof);
}

// ---- deletion and state ----------------------------------------------------------------------

void DELETE3DPHYSICSJOINT_0_L(int jointId) {
    if (!FindJoint(jointId, "Delete3DPhysicsJoint")) return;
    // Erase hands back the Joint, and its destructor removes the constraint from the world.
    delete JointTable3D().Erase(static_cast<std::uint32_t>(jointId));
}

void DELETE3DPHYSICSPICKJOINT_0_L(int jointId) {
    Joint* joint = FindJoint(jointId, "Delete3DPhysicsPickJoint");
    if (!joint) return;
    // The held body is B, as set by the single-body constructor in the pick creator.
    const auto* body = btRigidBody::upcast(&joint->GetConstraint()->getRigidBodyB());
    if (btRigidBody* held = FindBody3D(PhysicsWorld3D::GetObjectIDOfBody(body))) {
        // Clears the DISABLE_DEACTIVATION state set at pick time and restarts the sleep timer, so
        // the body can settle and sleep as usual.
        held->forceActivationState(ACTIVE_TAG);
        held->setDeactivationTime(0);
    }
    delete JointTable3D().Erase(static_cast<std::uint32_t>(jointId));
}

void UPDATE3DPHYSICSPICKJOINT_0_L_L(int jointId, int positionId) {
    const char* name = "Update3DPhysicsPickJoint";
    Joint* joint = FindJoint(jointId, name);
    if (!joint) return;
    if (!CheckVector3(positionId, Message(name, "positionVec3 ID not valid").c_str())) return;
    // Only a 6-DOF constraint has the world anchor this moves.
    if (joint->GetKind() != JointKind::kSixDof) {
        ReportError(Message(name, "Joint is not a pick joint").c_str());
        return;
    }
    auto* constraint = static_cast<btGeneric6DofConstraint*>(joint->GetConstraint());
    // Moving frame A's origin moves the world anchor; the soft limits then pull the body towards
    // it over the next steps.
    constraint->getFrameOffsetA().setOrigin(GetVector3ByID(positionId) / WorldScale3D());
}

int GET3DPHYSICSJOINTENABLED_L_L(int jointId) {
    const Joint* joint = FindJoint(jointId, "Get3DPhysicsJointEnabled");
    // 0 both for a disabled joint and for an invalid ID, which also reports an error.
    return joint && joint->GetConstraint()->isEnabled() ? 1 : 0;
}

void SET3DPHYSICSJOINTENABLED_0_L_L(int jointId, int enabled) {
    // A positive value enables the constraint; 0 or a negative value disables it, so the solver
    // skips it.
    if (Joint* joint = FindJoint(jointId, "Set3DPhysicsJointEnabled"))
        joint->GetConstraint()->setEnabled(enabled > 0);
}

int GET3DPHYSICSJOINTPOSITIONVECTOR_L_L(int jointId) {
    const char* name = "Get3DPhysicsJointPositionVector";
    const Joint* joint = FindJoint(jointId, name);
    btTransform frame;
    if (!joint || !JointWorldFrame(*joint, name, frame)) return 0;
    // Converted back to script units; the result is a new vector handle, or 0 on failure.
    const btVector3 p = frame.getOrigin() * WorldScale3D();
    return CreateVector3(p.x(), p.y(), p.z());
}

int GET3DPHYSICSJOINTROTATIONVECTOR_L_L(int jointId) {
    const char* name = "Get3DPhysicsJointRotationVector";
    const Joint* joint = FindJoint(jointId, name);
    btTransform frame;
    if (!joint || !JointWorldFrame(*joint, name, frame)) return 0;
    btQuaternion q;
    frame.getBasis().getRotation(q);
    return CreateVector3(q.x() * kRadiansToDegrees, q.y() * kRadiansToDegrees, q.z() * kRadiansToDegrees);
}

void SET3DPHYSICSJOINTBREAKINGTHRESHOLD_0_L_F(int jointId, float threshold) {
    Joint* joint = FindJoint(jointId, "Set3DPhysicsJointBreakingThreshold");
    if (!joint) return;
    btTypedConstraint* constraint = joint->GetConstraint();
    const btRigidBody& a = constraint->getRigidBodyA();
    const btRigidBody& b = constraint->getRigidBodyB();
    // Static, kinematic and zero-inverse-mass bodies have no finite mass to add, so the threshold
    // is left as it was.
    if (StaticOrKinematic(a) || StaticOrKinematic(b) || a.getInvMass() == 0.0f || b.getInvMass() == 0.0f)
        return;
    // The threshold grows with the total mass of the pair.
    const double total =
        static_cast<double>(1.0f / b.getInvMass()) + static_cast<double>(1.0f / a.getInvMass());
    // Example: masses 2 and 3 (inverse masses 0.5 and 0.333) with a threshold of 10 give a
    // breaking impulse of 50.
    constraint->setBreakingImpulseThreshold(static_cast<float>(total) * threshold);
}

// ---- limits and motors -----------------------------------------------------------------------

void SET3DPHYSICSJOINTHINGELIMITS_0_L_F_F(int jointId, float minimum, float maximum) {
    if (btHingeConstraint* hinge = Hinge(jointId, "Set3DPhysicsJointHingeLimits",
                                         " Set3DPhysicsJointHingeLimits: JointID is not a hinge joint"))
        hinge->setLimit(minimum * kDegreesToRadians, maximum * kDegreesToRadians, 0.9f, 0.3f, 1.0f);
}

void SET3DPHYSICSJOINTCONETWISTLIMITS_0_L_F_F_F(int jointId, float swing1, float swing2, float twist) {
    if (btConeTwistConstraint* cone =
            ConeTwist(jointId, "Set3DPhysicsJointConeTwistLimits",
                      " Set3DPhysicsJointConeTwistLimits: JointID is not a cone twist joint"))
        cone->setLimit(swing1 * kDegreesToRadians, swing2 * kDegreesToRadians, twist * kDegreesToRadians,
                       1.0f, 0.3f, 1.0f);
}

void SET3DPHYSICSJOINTSLIDERANGULARLIMITS_0_L_F_F(int jointId, float lower, float upper) {
    if (btSliderConstraint* slider =
            Slider(jointId, "Set3DPhysicsSliderJointAngularLimits",
                   " Set3DPhysicsSliderJointAngularLimits: JointID is not a slider joint")) {
        slider->setLowerAngLimit(lower * kDegreesToRadians);
        slider->setUpperAngLimit(upper * kDegreesToRadians);
    }
}

void SET3DPHYSICSJOINTSLIDERLINEARLIMITS_0_L_F_F(int jointId, float lower, float upper) {
    if (btSliderConstraint* slider =
            Slider(jointId, "Set3DPhysicsSliderJointLinearLimits",
                   " Set3DPhysicsSliderJointLinearLimits: JointID is not a slider joint")) {
        // Linear limits are lengths and are scaled like positions: with scale 40, -80 and 80
        // become -2 and 2.
        slider->setLowerLinLimit(lower / WorldScale3D());
        slider->setUpperLinLimit(upper / WorldScale3D());
    }
}

void SET3DPHYSICSHINGEJOINTMAXMOTORIMPULSE_0_L_F(int jointId, float impulse) {
    if (btHingeConstraint* hinge = Hinge(jointId, "Set3DPhysicsHingeJointMaxMotorImpulse",
                                         "Set3DPhysicsHingeJointMaxMotorImpulse: Joint is not a hinge joint"))
        hinge->setMaxMotorImpulse(impulse / WorldScale3D());
}

void SET3DPHYSICSHINGEJOINTMOTORISENABLED_0_L_L(int jointId, int enabled) {
    if (btHingeConstraint* hinge = Hinge(jointId, "Set3DPhysicsHingeJointMotorIsEnabled",
                                         "Set3DPhysicsHingeJointMotorIsEnabled: Joint is not a hinge joint"))
        hinge->enableMotor(enabled != 0);
}

void SET3DPHYSICSHINGEJOINTMOTORVELOCITY_0_L_F(int jointId, float value) {
    btHingeConstraint* hinge = Hinge(jointId, "Set3DPhysicsHingeJointMotorVelocity",
                                     "Set3DPhysicsHingeJointMotorVelocity: Joint is not a hinge joint");
    if (!hinge) return;
    // Reading the time restarts the world clock, so the next step measures from here.
    const float ms = CurrentPhysicsWorld3D()->TakeElapsedTime();
    // The library divides by the time: none measured leaves the motor as it was.
    if (ms > 0.0f) hinge->setMotorTarget(value / WorldScale3D(), ms);
}

void SET3DPHYSICSSLIDERJOINTMAXLINEARMOTORFORCE_0_L_F(int jointId, float force) {
    if (btSliderConstraint* slider =
            Slider(jointId, "Set3DPhysicsSliderJointMaxLinearMotorForce",
                   "Set3DPhysicsSliderJointMaxLinearMotorForce: Joint is not a slider joint"))
        slider->setMaxLinMotorForce(force / WorldScale3D());
}

void SET3DPHYSICSSLIDERJOINTPOWEREDLINEARMOTORISENABLED_0_L_L(int jointId, int enabled) {
    if (btSliderConstraint* slider =
            Slider(jointId, "Set3DPhysicsSliderJointPoweredLinearMotorIsEnabled",
                   "Set3DPhysicsSliderJointPoweredLinearMotorIsEnabled: Joint is not a slider joint"))
        slider->setPoweredLinMotor(enabled != 0);
}

void SET3DPHYSICSSLIDERJOINTTARGETLINEARMOTORVELOCITY_0_L_F(int jointId, float velocity) {
    if (btSliderConstraint* slider =
            Slider(jointId, "Set3DPhysicsSliderJointTargetLinearMotorVelocity",
                   "Set3DPhysicsSliderJointTargetLinearMotorVelocity: Joint is not a slider joint"))
        slider->setTargetLinMotorVelocity(velocity / WorldScale3D());
}

void SET3DPHYSICSTWISTJOINTMAXMOTORIMPULSE_0_L_F(int jointId, float impulse) {
    if (btConeTwistConstraint* cone =
            ConeTwist(jointId, "Set3DPhysicsTwistJointMaxMotorImpulse",
                      "Set3DPhysicsTwistJointMaxMotorImpulse: Joint is not a twist joint"))
        cone->setMaxMotorImpulse(impulse / WorldScale3D());
}

void SET3DPHYSICSTWISTJOINTMOTORISENABLED_0_L_L(int jointId, int enabled) {
    if (btConeTwistConstraint* cone =
            ConeTwist(jointId, "Set3DPhysicsTwistJointMotorIsEnabled",
                      "Set3DPhysicsTwistJointMotorIsEnabled: Joint is not a Twist joint"))
        cone->enableMotor(enabled != 0);
}

void SET3DPHYSICSTWISTJOINTMOTORROTATIONTARGET_0_L_L(int jointId, int rotationId) {
    const char* name = "Set3DPhysicsTwistJointMotorRotationTarget";
    Joint* joint = FindJoint(jointId, name);
    if (!joint) return;
    if (!CheckVector3(rotationId, Message(name, "Vector ID not valid").c_str())) return;
    // The order is joint, then vector handle, then kind; each failing check reports its message
    // and stops.
    if (joint->GetKind() != JointKind::kConeTwist) {
        ReportError(Message(name, "Joint is not a twist joint").c_str());
        return;
    }
    // The handle holds radians here, unlike the limits.
    const btVector3 r = GetVector3ByID(rotationId);
    btQuaternion q;
    // setEulerZYX takes yaw about z, pitch about y and roll about x, so the handle's z, y and x
    // fill those roles.
    q.setEulerZYX(r.z(), r.y(), r.x());
    static_cast<btConeTwistConstraint*>(joint->GetConstraint())->setMotorTarget(q);
}

} // namespace QEL
