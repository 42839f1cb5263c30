/*
 * Builds ragdolls for skeleton objects through script commands and keeps them in step with the
 * physics. Create3DPhysicsRagDoll makes a RagDoll and sets it current in g_current; the bone,
 * joint, assignment and tuning commands then act on that current ragdoll until
 * Finalize3DPhysicsRagDoll shares out the total weight, applies the damping and sleep settings,
 * and clears it. Each bone is a hidden capsule object whose rigid body sits in the body table
 * under the capsule's ID and is found again by it. UpdateRagDolls3D copies the pose of every awake
 * ragdoll's bodies onto the skeleton bones assigned to them as world overrides.
 */
#include "physics3d/ragdolls3d.h"

#include "commands/command_handlers.h"
#include "foundation/app_errors.h"
#include "physics3d/joints3d.h"
#include "physics3d/rigid_body3d.h"
#include "physics3d/vector3.h"
#include "scene3d/object3d.h"
#include "scene3d/skeleton3d.h"

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

namespace QEL {

namespace {

// The ragdoll the build commands act on: set by the create command, cleared by finalize, by
// DestroyRagDolls3D and by the ragdoll's own destructor.
RagDoll* g_current = nullptr;

RagDoll* FindRagDoll(int objectId) {
    // Handles count from 1; zero and negative IDs are never looked up.
    return objectId > 0 ? RagDollTable().Find(static_cast<std::uint32_t>(objectId)) : nullptr;
}

btRigidBody* BoneBody(const RagDollBone& bone) {
    // The body lives under the capsule object's ID, not the ragdoll's, so it is looked up afresh
    // each time and callers check it for null.
    return FindBody3D(bone.capsuleObject);
}

// The skeleton bone under a script bone index (from 1), found by its name as scripts name bones;
// null after the bone-name report.
Bone3D* ScriptBone(int objectId, int index) {
    cObject3D* object = FindObject3D(objectId);
    const Skeleton3D* skeleton = object ? object->skeleton.get() : nullptr;
    // Script index 1 is skeleton bone 0, so index 3 reads bone 2; an index of 0 or below, or past
    // the bone count, gives the report.
    const Bone3D* named =
        skeleton && index >= 1 ? skeleton->GetBone(static_cast<std::uint32_t>(index - 1)) : nullptr;
    if (!named) {
        ReportErrorF("Failed to get bone name for object %d bone %d - bone index is out of bounds", objectId,
                     index);
        return nullptr;
    }
    // The bone is looked up again by that bone's name; callers still check the result for null.
    return skeleton->FindBone(named->name.c_str());
}

// setEulerZYX of three angles in degrees.
btMatrix3x3 EulerBasis(float x, float y, float z) {
    btMatrix3x3 m;
    // Each degree angle is turned into radians before setEulerZYX takes them as rotations about x,
    // y and z.
    m.setEulerZYX(x * kDegreesToRadians, y * kDegreesToRadians, z * kDegreesToRadians);
    return m;
}

btMatrix3x3 QuatBasis(const Quat& q) {
    // The rotation matrix of a skeleton quaternion, used to remember a driven bone's world
    // rotation.
    return btMatrix3x3(btQuaternion(q.x, q.y, q.z, q.w));
}

RagDoll* CurrentRagDoll(const char* message) {
    // Reports the given message when no ragdoll is being built; callers stop on null.
    if (!g_current) ReportError(message);
    return g_current;
}

RagDollBone* CheckedRagDollBone(RagDoll& ragdoll, int index, const char* name) {
    RagDollBone* bone = ragdoll.GetBone(index);
    // Ragdoll bone indexes count from 0, as AddBone returns them, unlike the script's skeleton
    // bone indexes.
    if (!bone) ReportErrorF("%s: Ragdoll bone index %d is not valid ", name, index);
    return bone;
}

// The world frame of a joint at a skeleton bone: the bone's world place, its world angles turned
// by the joint rotation (x and y exchanged).
bool RagDollJointFrames(RagDoll& ragdoll, int boneA, int boneB, int jointBone, const btVector3& rotation,
                        const char* name, RagDollBone*& a, RagDollBone*& b, JointFrames3D& frames) {
    // The checks run in order and stop at the first failure, so at most one message is reported.
    a = CheckedRagDollBone(ragdoll, boneA, name);
    if (!a) return false;
    b = CheckedRagDollBone(ragdoll, boneB, name);
    if (!b) return false;
    Bone3D* bone = ScriptBone(ragdoll.GetID(), jointBone);
    if (!bone) return false;
    btRigidBody* bodyA = BoneBody(*a);
    btRigidBody* bodyB = BoneBody(*b);
    // A missing capsule body fails here without a report.
    if (!bodyA || !bodyB) return false;
    const Quat& q = bone->GetWorldRotation();
    btTransform frame;
    // The bone's position is in object units; dividing by the world scale gives physics units,
    // e.g. 80 at scale 40 gives 2.
    frame.setOrigin(ToBtVector3(bone->GetWorldPosition()) / WorldScale3D());
    // The joint rotation is applied in the bone's own frame, after its world angles.
    frame.setBasis(EulerBasis(q.GetEulerX(), q.GetEulerY(), q.GetEulerZ()) *
                   EulerBasis(rotation.y(), rotation.x(), rotation.z()));
    frames = ComputeJointFrames(*bodyA, *bodyB, frame);
    return true;
}

} // namespace

IdTable<RagDoll>& RagDollTable() {
    // Entries are keyed by the skeleton object's ID, so each object has at most one ragdoll.
    static IdTable<RagDoll> table(1024);
    return table;
}

bool CheckRagDoll3D(int objectId, const char* message, bool mustExist) {
    // mustExist chooses the case: true passes when the ragdoll exists, false when it does not.
    // Create passes false, so a second ragdoll on the same object is reported.
    if ((FindRagDoll(objectId) != nullptr) == mustExist) return true;
    ReportError(message);
    return false;
}

bool IsRagDollBoneObject3D(int objectId) {
    IdTable<RagDoll>& table = RagDollTable();
    // Non-positive IDs and an empty table answer false before any scan; otherwise every bone of
    // every ragdoll is compared.
    if (objectId <= 0 || table.GetCount() == 0) return false;
    for (RagDoll* ragdoll = table.First(); ragdoll; ragdoll = table.Next())
        if (ragdoll->OwnsCapsule(objectId)) return true;
    return false;
}

void UpdateRagDolls3D() {
    IdTable<RagDoll>& table = RagDollTable();
    // Ragdolls whose bodies all sleep keep their last pose on the skeleton and are skipped.
    for (RagDoll* ragdoll = table.First(); ragdoll; ragdoll = table.Next())
        if (!ragdoll->IsAsleep()) ragdoll->Update();
}

void DestroyRagDolls3D() {
    // Cleared first, so the current pointer cannot outlive the ragdolls the table deletes.
    g_current = nullptr;
    RagDollTable().DestroyWithItems();
}

RagDollBone::~RagDollBone() {
    // Removes the capsule's body from the body table and deletes it.
    delete RigidBodyTable().Erase(static_cast<std::uint32_t>(capsuleObject));
    // A reset deletes the objects first.
    if (FindCapsuleObject3D(capsuleObject)) DELETEOBJECT_0_L(capsuleObject);
}

RagDoll::~RagDoll() {
    // Stops the build commands from acting on a deleted ragdoll.
    if (g_current == this) g_current = nullptr;
    // Joints go before the bones because each joint was made on two bone bodies.
    for (int id : jointIds_) delete JointTable3D().Erase(static_cast<std::uint32_t>(id));
    // Clearing the bones runs each bone's destructor, deleting its body and capsule object.
    bones_.clear();
    // The bones keep their pose as local transforms, and animations move them again.
    if (cObject3D* object = FindObject3D(GetID()))
        if (const Skeleton3D* skeleton = object->skeleton.get())
            for (std::uint32_t i = 0; i < skeleton->GetBoneCount(); ++i)
                skeleton->GetBone(i)->ReleaseWorldOverride();
}

// Returns the new bone's index from 0, or -1 when a bone name, the capsule object or room in the
// world is missing.
int RagDoll::AddBone(int startBone, int endBone, float diameter, int group, int mask) {
    Bone3D* start = ScriptBone(GetID(), startBone);
    if (!start) return -1;
    Bone3D* end = ScriptBone(GetID(), endBone);
    if (!end) return -1;
    const float k = WorldScale3D();
    const btVector3 s = ToBtVector3(start->GetWorldPosition());
    const btVector3 e = ToBtVector3(end->GetWorldPosition());
    // Positions stay in object units here. Example: start (0,10,0) and end (0,4,0) give length 6
    // and direction (0,1,0).
    const float length = (s - e).length();

    auto bone = std::make_unique<RagDollBone>();
    // A start and end at the same place give a zero direction rather than a division by zero.
    bone->direction = length > 0.0f ? (s - e) / length : btVector3(0, 0, 0);
    // Weight grows with diameter squared times length, e.g. diameter 2 and length 6 give 24; only
    // the ratios matter, as Finalize scales them to the total weight.
    bone->weight = diameter * diameter * length;
    bone->diameter = diameter;
    bone->objectId = GetID();
    bone->startBone = startBone;
    bone->endBone = endBone;
    // Group and mask keep their low 16 bits as signed values: 65535 and -1 both become -1, while 1
    // stays 1.
    bone->group = static_cast<std::int16_t>(static_cast<std::uint16_t>(group));
    bone->mask = static_cast<std::int16_t>(static_cast<std::uint16_t>(mask));
    // The capsule object is sized in object units and carries the body; it is hidden below.
    const int capsuleId = CREATEOBJECTCAPSULE_L_F_F_L(diameter, length, 2);
    cObject3D* capsule = FindCapsuleObject3D(capsuleId);
    if (!capsule) return -1;
    bone->capsuleObject = capsuleId;
    // The midpoint of the two bone positions, (0,7,0) in the example above; LookAt then turns the
    // capsule along the bone towards its end.
    const btVector3 middle = s - (s - e) * 0.5f;
    capsule->SetPosition(middle.x(), middle.y(), middle.z());
    capsule->LookAt(e.x(), e.y(), e.z(), 0);

    // A bone shorter than its diameter is a sphere rather than a capsule turned inside out.
    auto* shape = new btCapsuleShapeZ(diameter / k * 0.5f, std::max((length - diameter) / k, 0.0f));
    // Setting both the world and the interpolation transform places the body at the capsule
    // object's place, in physics units, before its first step.
    const btTransform place = GetObjectTransform3D(*capsule, k);
    // Made with mass 1, as BodyMass gives before Finalize. The shape above, for diameter 2 and
    // length 6 at scale 40, has radius 0.025 and a straight part of 0.1; a length of 1 gives 0 and
    // so a sphere.
    btRigidBody* body = CreateRigidBody3D(shape, capsuleId, 1.0f, false);
    body->setWorldTransform(place);
    body->setInterpolationWorldTransform(place);
    // On failure AddBodyToWorld3D has already destroyed the body, so only the capsule object is
    // left to delete.
    if (!AddBodyToWorld3D(body, "Add3DPhysicsRagDollBone", bone->group, bone->mask)) {
        DELETEOBJECT_0_L(capsuleId);
        return -1;
    }
    // The body table takes the body under the capsule's ID, which is how BoneBody finds it again.
    RigidBodyTable().Insert(new RigidBody(capsuleId, body), static_cast<std::uint32_t>(capsuleId));
    // The starting orientation, against which Update measures each body's rotation.
    bone->initialBasis = body->getWorldTransform().getBasis();
    capsule->SetVisible(0);
    bones_.push_back(std::move(bone));
    return static_cast<int>(bones_.size()) - 1;
}

float RagDoll::BodyMass(const RagDollBone& bone) const {
    // Bodies weigh 1 until the total weight is shared out.
    return finalized_ ? bone.weight * weightScale_ : 1.0f;
}

void RagDoll::Finalize() {
    // Example: a total weight of 60 and bone weights 24 and 6 give a sum of 30 and a scale of 2,
    // so masses 48 and 12; with all weights 0 the scale stays 1.
    for (const auto& bone : bones_) weightSum_ += bone->weight;
    if (weightSum_ > 0.0f) weightScale_ = totalWeight_ / weightSum_;
    // Set before the masses are applied, so BodyMass returns the scaled weight.
    finalized_ = true;
    for (const auto& bone : bones_) {
        btRigidBody* body = BoneBody(*bone);
        if (!body) continue;
        SetBodyMass3D(body, BodyMass(*bone));
        body->setFriction(0.5f);
        // The damping, sleep and deactivation values the commands set are read only here, so they
        // must be set before finalizing.
        body->setDamping(linearDamping, angularDamping);
        body->setDeactivationTime(deactivationTime);
        body->setSleepingThresholds(linearSleepingThreshold, angularSleepingThreshold);
    }
}

void RagDoll::SetStatic(bool isStatic) {
    // Mass 0 makes a body static in Bullet; turning it back gives the finalized mass, or 1 before
    // Finalize.
    static_ = isStatic;
    for (const auto& bone : bones_)
        if (btRigidBody* body = BoneBody(*bone)) SetBodyMass3D(body, isStatic ? 0.0f : BodyMass(*bone));
}

void RagDoll::SetDeactivation(bool never) {
    // DISABLE_DEACTIVATION keeps the bodies awake; WANTS_DEACTIVATION lets them fall asleep again.
    for (const auto& bone : bones_)
        if (btRigidBody* body = BoneBody(*bone))
            body->forceActivationState(never ? DISABLE_DEACTIVATION : WANTS_DEACTIVATION);
}

void RagDoll::SetBonesVisible(bool visible) {
    for (const auto& bone : bones_)
        if (cObject3D* capsule = FindCapsuleObject3D(bone->capsuleObject))
            capsule->SetVisible(visible ? 1 : 0);
}

bool RagDoll::IsAsleep() const {
    for (const auto& bone : bones_) {
        const btRigidBody* body = BoneBody(*bone);
        if (!body) continue;
        const int state = body->getActivationState();
        // One awake body is enough for the whole ragdoll to update; a ragdoll without bodies
        // counts as asleep.
        if (state != ISLAND_SLEEPING && state != DISABLE_SIMULATION) return false;
    }
    return true;
}

bool RagDoll::OwnsCapsule(int objectId) const {
    return std::any_of(bones_.begin(), bones_.end(),
                       [objectId](const auto& bone) { return bone->capsuleObject == objectId; });
}

void RagDoll::Update() {
    cObject3D* object = FindObject3D(GetID());
    const Skeleton3D* skeleton = object ? object->skeleton.get() : nullptr;
    // Without the object or its skeleton nothing is moved.
    if (!skeleton) return;
    const float k = WorldScale3D();
    for (const auto& bone : bones_) {
        if (bone->drivenBones.empty()) continue;
        const btRigidBody* body = BoneBody(*bone);
        if (!body) continue;
        const btMatrix3x3& r = body->getWorldTransform().getBasis();
        const btVector3& o = body->getWorldTransform().getOrigin();
        // The body's rotation since it was added: its current basis times the inverse of its
        // starting basis.
        const btMatrix3x3 delta = r * bone->initialBasis.inverse();
        for (std::size_t j = 0; j < bone->drivenBones.size(); ++j) {
            // drivenBones hold script indexes from 1, hence the minus one.
            Bone3D* driven = skeleton->GetBone(static_cast<std::uint32_t>(bone->drivenBones[j] - 1));
            if (!driven) continue;
            // The offset was stored in the body's frame, so turning it by the current basis and
            // adding the origin follows the body; the world scale returns it to object units.
            const btVector3 p = (o + r * bone->drivenOffsets[j]) * k;
            // The bone's world rotation at assignment, turned by the body's rotation since it was
            // added.
            btQuaternion q;
            (delta * bone->drivenRotations[j]).getRotation(q);
            driven->OverrideWorldPosition(p.x(), p.y(), p.z());
            driven->OverrideWorldRotation(q.w(), q.x(), q.y(), q.z());
        }
    }
}

// ---- commands -------------------------------------------------------------------------------

void CREATE3DPHYSICSRAGDOLL_0_L_F(int objectId, float totalWeight) {
    // Only creation takes the object ID; the build commands that follow act on the ragdoll it
    // makes current.
    if (!CheckPhysicsWorld3D()) return;
    if (!CheckObjectID3D(objectId, "Create3DPhysicsRagDoll: Object ID Is Not Valid")) return;
    if (!CheckRagDoll3D(objectId, "Create3DPhysicsRagDoll: Ragdoll already exists ", false)) return;
    // Creating a ragdoll replaces the current one even when that one is not finalized.
    auto* ragdoll = new RagDoll(objectId, totalWeight);
    RagDollTable().Insert(ragdoll, static_cast<std::uint32_t>(objectId));
    g_current = ragdoll;
}

int ADD3DPHYSICSRAGDOLLBONE_L_L_L_F_L_L(int startBone, int endBone, float diameter, int group, int mask) {
    if (!CheckPhysicsWorld3D()) return -1;
    // Without a current ragdoll the report is made and -1 returned, as for a failed bone.
    RagDoll* ragdoll = CurrentRagDoll("You Must Call Create3DPhysicsRagDoll before Add3DPhysicsRagDollBone");
    return ragdoll ? ragdoll->AddBone(startBone, endBone, diameter, group, mask) : -1;
}

namespace {

// What both joint commands need once their handles are checked: the current ragdoll, its two
// bones and the frames at the joint bone.
struct RagDollJointSite {
    RagDoll* ragdoll = nullptr;
    RagDollBone* a = nullptr;
    RagDollBone* b = nullptr;
    JointFrames3D frames;
};

bool FindJointSite(const char* name, int boneA, int boneB, int jointBone, int rotationId,
                   RagDollJointSite& site) {
    // Joints join bones of the current ragdoll only.
    site.ragdoll = g_current;
    if (!site.ragdoll) {
        ReportErrorF("Can not call %s before Create3DPhysicsRagDoll", name);
        return false;
    }
    return RagDollJointFrames(*site.ragdoll, boneA, boneB, jointBone, GetVector3ByID(rotationId), name,
                              site.a, site.b, site.frames);
}

} // namespace

void ADD3DPHYSICSRAGDOLLHINGEJOINT_0_L_L_L_L_F_F(int boneA, int boneB, int jointBone, int rotationId,
                                                 float minimum, float maximum) {
    const char* name = "Add3DPhysicsRagDollHingeJoint";
    if (!CheckPhysicsWorld3D()) return;
    // The rotation handle is checked before the ragdoll, so a bad handle is reported first.
    if (!CheckVector3(rotationId, name, "jointRotationVec3 ID not valid")) return;
    RagDollJointSite site;
    if (!FindJointSite(name, boneA, boneB, jointBone, rotationId, site)) return;
    // The limits count from the angle between the two bones.
    const btVector3& da = site.a->direction;
    const btVector3& db = site.b->direction;
    const float lengths = da.length() * db.length();
    // The cosine is clamped so rounding past ±1 cannot make acos return NaN; zero-length
    // directions count as parallel, an angle of 0.
    const float c = lengths > 0.0f ? std::clamp(da.dot(db) / lengths, -1.0f, 1.0f) : 1.0f;
    // Example: directions (0,1,0) and (1,0,0) give 1.5708, so a minimum of -30 degrees becomes
    // -0.5236 - 1.5708 = -2.0944.
    const float angle = std::fabs(std::acos(c));
    // Both bodies were found by RagDollJointFrames, so neither is null here.
    auto* hinge = static_cast<btHingeConstraint*>(
        CreateHingeConstraint3D(*BoneBody(*site.a), *BoneBody(*site.b), site.frames, true));
    // The last three arguments are the library's softness, bias and relaxation factors.
    hinge->setLimit(minimum * kDegreesToRadians - angle, maximum * kDegreesToRadians - angle, 0.9f, 0.3f,
                    1.0f);
    // Only a nonzero ID is recorded, so the ragdoll's destructor deletes only joints that were
    // added.
    if (const int id = AddJoint3D(hinge, JointKind::kHinge)) site.ragdoll->AddJoint(id);
}

void ADD3DPHYSICSRAGDOLLTWISTJOINT_0_L_L_L_L_L(int boneA, int boneB, int jointBone, int rotationId,
                                               int limitsId) {
    const char* name = "Add3DPhysicsRagDollTwistJoint";
    if (!CheckPhysicsWorld3D()) return;
    if (!CheckVector3(rotationId, name, "jointRotationVec3 ID not valid")) return;
    if (!CheckVector3(limitsId, name, "limitsVec3 ID not valid")) return;
    RagDollJointSite site;
    if (!FindJointSite(name, boneA, boneB, jointBone, rotationId, site)) return;
    // The limits arrive in degrees, e.g. (45,30,20) gives about (0.785,0.524,0.349) radians.
    const btVector3 limits = GetVector3ByID(limitsId) * kDegreesToRadians;
    auto* cone = static_cast<btConeTwistConstraint*>(
        CreateConeTwistConstraint3D(*BoneBody(*site.a), *BoneBody(*site.b), site.frames, true));
    // x becomes the twist span, and z and y the two swing spans.
    cone->setLimit(limits.z(), limits.y(), limits.x(), 1.0f, 0.3f, 1.0f);
    if (const int id = AddJoint3D(cone, JointKind::kConeTwist)) site.ragdoll->AddJoint(id);
}

void ASSIGNTO3DPHYSICSRAGDOLLBONEOBJECTBONE_0_L_L(int ragdollBone, int objectBone) {
    if (!CheckPhysicsWorld3D()) return;
    RagDoll* ragdoll =
        CurrentRagDoll("You Must Call Create3DPhysicsRagDoll before AssignTo3DPhysicsRagollBoneObjectBone");
    if (!ragdoll) return;
    RagDollBone* bone = CheckedRagDollBone(*ragdoll, ragdollBone, "AssignTo3DPhysicsRagollBoneObjectBone");
    if (!bone) return;
    const Bone3D* driven = ScriptBone(ragdoll->GetID(), objectBone);
    const btRigidBody* body = BoneBody(*bone);
    if (!driven || !body) return;
    const btTransform& t = body->getWorldTransform();
    // The driven bone's position in physics units.
    const btVector3 p = ToBtVector3(const_cast<Bone3D*>(driven)->GetWorldPosition()) / WorldScale3D();
    // The three driven lists grow together, so index j names the same skeleton bone in each.
    bone->drivenBones.push_back(objectBone);
    // The offset from the body's origin in the body's own frame; the transpose of a rotation basis
    // is its inverse.
    bone->drivenOffsets.push_back(t.getBasis().transpose() * (p - t.getOrigin()));
    bone->drivenRotations.push_back(QuatBasis(const_cast<Bone3D*>(driven)->GetWorldRotation()));
}

void FINALIZE3DPHYSICSRAGDOLL_0_0() {
    if (!CheckPhysicsWorld3D()) return;
    RagDoll* ragdoll = CurrentRagDoll("Can not call Finalize3DPhysicsRagDoll before Create3DPhysicsRagDoll");
    if (!ragdoll) return;
    ragdoll->Finalize();
    // Clearing the current ragdoll ends the build, so later build and tuning commands report until
    // another is created.
    g_current = nullptr;
}

void SET3DPHYSICSRAGDOLLDAMPING_0_F_F(float linear, float angular) {
    if (!CheckPhysicsWorld3D()) return;
    if (RagDoll* ragdoll = CurrentRagDoll("Set3DPhysicsRagdollDamping: Ragdoll does not exist ")) {
        // These values reach the bodies only when Finalize runs.
        ragdoll->linearDamping = linear;
        ragdoll->angularDamping = angular;
    }
}

void SET3DPHYSICSRAGDOLLSLEEPINGTHRESHOLDS_0_F_F(float linear, float angular) {
    if (!CheckPhysicsWorld3D()) return;
    if (RagDoll* ragdoll = CurrentRagDoll("Set3DPhysicsRagdollSleepingThresholds: Ragdoll does not exist ")) {
        ragdoll->linearSleepingThreshold = linear;
        ragdoll->angularSleepingThreshold = angular;
    }
}

void SET3DPHYSICSRAGDOLLDEACTIVATIONTIME_0_F(float seconds) {
    if (!CheckPhysicsWorld3D()) return;
    if (RagDoll* ragdoll = CurrentRagDoll("Set3DPhysicsRagdollDeactivationTime: Ragdoll does not exist "))
        ragdoll->deactivationTime = seconds;
}

namespace {

// The world, object and ragdoll checks of the commands that name the ragdoll's object.
RagDoll* CheckedRagDoll(int objectId, const char* name) {
    if (!CheckPhysicsWorld3D()) return nullptr;
    // The messages are built from the command name; each temporary string lives until its check
    // returns.
    if (!CheckObjectID3D(objectId, (std::string(name) + ": Object ID Is Not Valid").c_str())) return nullptr;
    if (!CheckRagDoll3D(objectId, (std::string(name) + ": Ragdoll does not exist ").c_str(), true))
        return nullptr;
    // Found again after the check, which answers only yes or no.
    return FindRagDoll(objectId);
}

} // namespace

void SET3DPHYSICSRAGDOLLDEACTIVATION_0_L_L(int objectId, int flag) {
    if (RagDoll* ragdoll = CheckedRagDoll(objectId, "Set3DPhysicsRagdollDeactivation"))
        ragdoll->SetDeactivation(flag != 0);
}

void SET3DPHYSICSRAGDOLLSTATIC_0_L_L(int objectId, int flag) {
    if (RagDoll* ragdoll = CheckedRagDoll(objectId, "Set3DphysicsRagdollStatic"))
        ragdoll->SetStatic(flag != 0);
}

int IS3DPHYSICSRAGDOLLSTATIC_L_L(int objectId) {
    const RagDoll* ragdoll = CheckedRagDoll(objectId, "Is3dPhysicsRagdollStatic");
    // Failed checks answer 0, as a ragdoll that is not static does.
    return ragdoll && ragdoll->IsStatic() ? 1 : 0;
}

void SET3DPHYSICSRAGDOLLBONESVISIBLE_0_L_L(int objectId, int flag) {
    if (RagDoll* ragdoll = CheckedRagDoll(objectId, "Set3DPhysicsRagdollBonesVisible"))
        ragdoll->SetBonesVisible(flag != 0);
}

int GET3DPHYSICSRAGDOLLEXIST_L_L(int objectId) {
    if (!CheckPhysicsWorld3D()) return 0;
    if (!CheckObjectID3D(objectId, "Get3DPhysicsRagdollExist: Object ID Is Not Valid")) return 0;
    // A missing ragdoll is an answer, 0, not a report.
    return FindRagDoll(objectId) ? 1 : 0;
}

int GET3DPHYSICSRAGDOLLFROMBONEOBJECT_L_L(int objectId) {
    if (!CheckPhysicsWorld3D()) return 0;
    if (!CheckObjectID3D(objectId, "Get3DPhysicsRagdollFromBoneObject: Bone Object ID Is Not Valid"))
        return 0;
    IdTable<RagDoll>& table = RagDollTable();
    // The first ragdoll owning the capsule gives the answer; failed checks give 0, but a capsule
    // owned by none gives -1.
    for (RagDoll* ragdoll = table.First(); ragdoll; ragdoll = table.Next())
        if (ragdoll->OwnsCapsule(objectId)) return ragdoll->GetID();
    ReportError("Get3DPhysicsRagdollFromBoneObject: Ragdoll does not exist ");
    return -1;
}

void DELETE3DPHYSICSRAGDOLL_0_L(int objectId) {
    if (!CheckPhysicsWorld3D()) return;
    if (!CheckObjectID3D(objectId, "Delete3DPhysicsRagdoll: Object ID Is Not Valid")) return;
    // The destructor removes the joints, bodies and capsules, releases the skeleton bones and
    // clears the current ragdoll if it was this one.
    delete RagDollTable().Erase(static_cast<std::uint32_t>(objectId));
}

} // namespace QEL
