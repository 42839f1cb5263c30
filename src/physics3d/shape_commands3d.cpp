// Shape-replacing commands, compound children and static planes.
#include "commands/command_handlers.h"
#include "foundation/app_errors.h"
#include "foundation/id_table.h"
#include "physics3d/rigid_body3d.h"
#include "physics3d/shape_builders3d.h"
#include "physics3d/vector3.h"
#include "scene3d/object3d.h"

#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>
#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <string>

namespace QEL {

namespace {

// Joins the command name and a text that starts with ": ", so a message reads as "Name: text".
std::string Message(const char* name, const char* text) {
    return std::string(name) + text;
}

// Sizes reach the library only when finite and not negative.
bool CheckSize(const char* name, std::initializer_list<float> values) {
    // Only the first bad value is reported, and checking stops there. An empty list passes, and
    // zero is accepted.
    for (float v : values) {
        if (!std::isfinite(v)) {
            ReportErrorF("%s: Size is not a finite number ", name);
            return false;
        }
        // Negative zero compares equal to zero, so it passes this test.
        if (v < 0.0f) {
            ReportErrorF("%s: Size must not be negative ", name);
            return false;
        }
    }
    return true;
}

// The object's extents in physics units.
btVector3 ExtentsOf(int objectId) {
    // The found object is dereferenced directly, so the object must exist before this is called.
    const Vec3 e = GetObjectExtents3D(*FindObject3D(objectId));
    // Converts world units to physics units per axis: extents (200, 50, 10) at a world scale of
    // 100 become (2, 0.5, 0.1).
    return btVector3(e.x, e.y, e.z) / WorldScale3D();
}

// Every Set command in this file hands its new shape to the body through here.
void SetShape(btRigidBody* body, btCollisionShape* shape) {
    ReplaceBodyShape3D(body, shape);
}

// Replaces the body's shape with a box, capsule, cone or cylinder of the given size (physics units).
using ShapeMaker = btCollisionShape* (*)(const btVector3&, int);

// The body is checked first, so an invalid object stops before any size is looked at. A given size
// is checked and converted to physics units; without one, the object's own extents are used. How
// the size is read per axis is left to the maker.
void SetSizedShape(int objectId, const char* name, ShapeMaker make, int axis, const btVector3* size) {
    btRigidBody* body = CheckedBody3D(objectId, name);
    if (!body) return;
    btVector3 e;
    if (size) {
        if (!CheckSize(name, {size->x(), size->y(), size->z()})) return;
        // For example, a size of (4, 2, 4) at a world scale of 2 gives (2, 1, 2).
        e = *size / WorldScale3D();
    } else {
        e = ExtentsOf(objectId);
    }
    // The shape is replaced only after every check has passed; on any failure the body keeps its
    // old shape.
    SetShape(body, make(e, axis));
}

// Fits CreateBoxShape3D to the ShapeMaker signature; the axis is dropped because a box has no up
// axis.
btCollisionShape* MakeBox(const btVector3& e, int) {
    return CreateBoxShape3D(e);
}

// The compound shape of the object's body after the object, body and vector checks, or null.
btCompoundShape* CheckedCompound(int objectId, const char* name, int positionId, int rotationId, int sizeId) {
    // Checks run in this order: the body, the vector IDs, the shape kind, then the vectors'
    // values. A rotation or size ID of 0 means that vector is absent, so its checks are skipped.
    btRigidBody* body = CheckedBody3D(objectId, name);
    if (!body) return nullptr;
    if (!CheckVector3(positionId, Message(name, ": positionVec3 ID not valid").c_str())) return nullptr;
    if (rotationId && !CheckVector3(rotationId, Message(name, ": rotationVec3 ID not valid").c_str()))
        return nullptr;
    if (sizeId && !CheckVector3(sizeId, Message(name, ": sizeVec3 ID not valid").c_str())) return nullptr;
    btCollisionShape* shape = body->getCollisionShape();
    // Children can only be added to a shape that is already a compound, which
    // SetObjectShapeCompound provides.
    if (shape->getShapeType() != COMPOUND_SHAPE_PROXYTYPE) {
        ReportError(
            Message(name, ": Object needs to be set to compound shape to be able to add shape").c_str());
        return nullptr;
    }
    const btVector3 p = GetVector3ByID(positionId);
    if (!CheckFinite3D(name, "Position", {p.x(), p.y(), p.z()})) return nullptr;
    if (rotationId) {
        const btVector3 r = GetVector3ByID(rotationId);
        if (!CheckFinite3D(name, "Rotation", {r.x(), r.y(), r.z()})) return nullptr;
    }
    if (sizeId) {
        const btVector3 s = GetVector3ByID(sizeId);
        if (!CheckSize(name, {s.x(), s.y(), s.z()})) return nullptr;
    }
    // The shape type was checked above, so the cast matches the real type.
    return static_cast<btCompoundShape*>(shape);
}

void AddChild(int objectId, int positionId, int rotationId, btCollisionShape* child) {
    // Looks the body up without checks, so it must only run after CheckedCompound has accepted the
    // same object.
    btRigidBody* body = FindBody3D(objectId);
    auto* compound = static_cast<btCompoundShape*>(body->getCollisionShape());
    btTransform t;
    t.setIdentity();
    // The position is in world units and is divided into physics units, like sizes.
    t.setOrigin(GetVector3ByID(positionId) / WorldScale3D());
    if (rotationId) {
        // The X, Y and Z angles in radians go to setEulerZYX in that order; without a rotation ID
        // the child keeps the identity basis.
        const btVector3 r = GetVector3RadiansByID(rotationId);
        t.getBasis().setEulerZYX(r.x(), r.y(), r.z());
    }
    // The compound receives the child with its local transform.
    compound->addChildShape(t, child);
    // The compound's bounds grew: the broadphase must see them.
    if (btDiscreteDynamicsWorld* world = CurrentDynamicsWorld3D())
        if (body->getBroadphaseHandle()) world->updateSingleAabb(body);
}

// Box, capsule and cylinder children are sized by half the scale, the cone by the whole scale.
void AddSizedChild(int objectId, int positionId, int rotationId, int sizeId, int axis, const char* name,
                   ShapeMaker make, float divisor) {
    // Everything is validated before any shape is made. For example, at a world scale of 10 with a
    // divisor of 0.5, a size of (10, 20, 10) is divided by 5 and gives (2, 4, 2).
    if (!CheckedCompound(objectId, name, positionId, rotationId, sizeId)) return;
    AddChild(objectId, positionId, rotationId,
             make(GetVector3ByID(sizeId) / (WorldScale3D() * divisor), axis));
}

btRigidBody* CreateStaticPlaneBody3D(btCollisionShape* shape) {
    // A mass of 0, no motion state and zero inertia make the body static.
    btRigidBody::btRigidBodyConstructionInfo info(0, nullptr, shape, btVector3(0, 0, 0));
    return new btRigidBody(info);
}

btRigidBody* PlaneBody(int planeId) {
    // Only called after CheckStaticPlaneID has accepted the ID, so Find returns a plane.
    return StaticPlaneTable().Find(static_cast<std::uint32_t>(planeId))->GetBody();
}

} // namespace

// Without a size, the box fits the object's extents.
void SETOBJECTSHAPEBOX_0_L(int objectId) {
    SetSizedShape(objectId, "SetObjectShapeBox", MakeBox, 0, nullptr);
}

void SETOBJECTSHAPEBOX_0_L_F_F_F(int objectId, float x, float y, float z) {
    const btVector3 size(x, y, z);
    SetSizedShape(objectId, "SetObjectShapeBox", MakeBox, 0, &size);
}

// Unpacks the vector and forwards it to the float overload, which does the body and size checks.
void SETOBJECTSHAPEBOX_0_L_L(int objectId, int vectorId) {
    if (!CheckPhysicsWorld3D()) return;
    if (!CheckVector3(vectorId, "SetObjectShapeBox: vector ID is not valid")) return;
    const btVector3 v = GetVector3ByID(vectorId);
    SETOBJECTSHAPEBOX_0_L_F_F_F(objectId, v.x(), v.y(), v.z());
}

// The axis picks the capsule's up axis as described for the builders; the size comes from the
// object's extents.
void SETOBJECTSHAPECAPSULE_0_L_L(int objectId, int axis) {
    SetSizedShape(objectId, "SetObjectShapeCapsule", CreateCapsuleShape3D, axis, nullptr);
}

void SETOBJECTSHAPECAPSULE_0_L_L_F_F_F(int objectId, int axis, float x, float y, float z) {
    const btVector3 size(x, y, z);
    SetSizedShape(objectId, "SetObjectShapeCapsule", CreateCapsuleShape3D, axis, &size);
}

void SETOBJECTSHAPECAPSULE_0_L_L_L(int objectId, int axis, int vectorId) {
    if (!CheckPhysicsWorld3D()) return;
    if (!CheckVector3(vectorId, "SetObjectShapeCapsule: vector ID is not valid")) return;
    const btVector3 v = GetVector3ByID(vectorId);
    SETOBJECTSHAPECAPSULE_0_L_L_F_F_F(objectId, axis, v.x(), v.y(), v.z());
}

void SETOBJECTSHAPECONE_0_L_L(int objectId, int axis) {
    SetSizedShape(objectId, "SetObjectShapeCone", CreateConeShape3D, axis, nullptr);
}

// a goes on Y and b on both X and Z: a = 3 and b = 1 give a size of (1, 3, 1) before scaling.
void SETOBJECTSHAPECONE_0_L_L_F_F(int objectId, int axis, float a, float b) {
    const btVector3 size(b, a, b);
    SetSizedShape(objectId, "SetObjectShapeCone", CreateConeShape3D, axis, &size);
}

void SETOBJECTSHAPECYLINDER_0_L_L(int objectId, int axis) {
    SetSizedShape(objectId, "SetObjectShapeCylinder", CreateCylinderShape3D, axis, nullptr);
}

void SETOBJECTSHAPECYLINDER_0_L_L_F_F(int objectId, int axis, float a, float b) {
    // Same layout as the cone: a = 4 and b = 2 give (2, 4, 2).
    const btVector3 size(b, a, b);
    SetSizedShape(objectId, "SetObjectShapeCylinder", CreateCylinderShape3D, axis, &size);
}

void SETOBJECTSHAPESPHERE_0_L(int objectId) {
    btRigidBody* body = CheckedBody3D(objectId, "SetObjectShapeSphere");
    if (!body) return;
    // The object's diameter becomes physics units: a diameter of 50 at a world scale of 100 gives
    // 0.5.
    SetShape(body, CreateSphereShape3D(GetObjectDiameter3D(*FindObject3D(objectId)) / WorldScale3D()));
}

void SETOBJECTSHAPESPHERE_0_L_F(int objectId, float diameter) {
    btRigidBody* body = CheckedBody3D(objectId, "SetObjectShapeSphere");
    // The body check runs before the size check, so an invalid object reports only that error.
    if (!body || !CheckSize("SetObjectShapeSphere", {diameter})) return;
    SetShape(body, CreateSphereShape3D(diameter / WorldScale3D()));
}

void SETOBJECTSHAPECONVEXHULL_0_L(int objectId) {
    btRigidBody* body = CheckedBody3D(objectId, "SetObjectShapeConvexHull");
    if (!body) return;
    // The hull is built from the object's collision faces with reduction on.
    btCollisionShape* hull = CreateObjectConvexHull3D(*FindObject3D(objectId), true);
    if (!hull) {
        ReportError("SetObjectShapeConvexHull: Object has no collision faces ");
        return;
    }
    SetShape(body, hull);
}

void SETOBJECTSHAPECOMPOUND_0_L(int objectId) {
    if (btRigidBody* body = CheckedBody3D(objectId, "SetObjectShapeCompound"))
        SetShape(body, new btCompoundShape(true));
}

void SETOBJECTSHAPESTATICPOLYGON_0_L(int objectId) {
    // The order matters: the mesh is built, the body is made massless and static, then edge
    // information is attached and the body is flagged.
    btRigidBody* body = CheckedBody3D(objectId, "SetObjectShapeStaticPolygon");
    if (!body) return;
    btBvhTriangleMeshShape* mesh = CreateTriangleMeshShape3D(*FindObject3D(objectId));
    if (!mesh) {
        ReportError("SetObjectShapeStaticPolygon: Object has no collision faces ");
        return;
    }
    SetShape(body, mesh);
    // Mass 0 is set before the static flag, so the body stops moving before it is marked static.
    SetBodyMass3D(body, 0);
    body->setCollisionFlags(body->getCollisionFlags() | btCollisionObject::CF_STATIC_OBJECT);
    // The map is built from the mesh and stored on it. DeleteCollisionShape3D later deletes it
    // together with the mesh.
    btGenerateInternalEdgeInfo(mesh, new btTriangleInfoMap());
    // LoadObjectShape tests this flag to decide whether a loaded mesh gets fresh edge information.
    body->setCollisionFlags(body->getCollisionFlags() | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
}

void ADDOBJECTSHAPEBOX_0_L_L_L_L(int objectId, int positionId, int rotationId, int sizeId) {
    // A box child is sized with a divisor of 0.5 and no up axis.
    AddSizedChild(objectId, positionId, rotationId, sizeId, 0, "AddObjectShapeBox", MakeBox, 0.5f);
}

void ADDOBJECTSHAPECAPSULE_0_L_L_L_L_L(int objectId, int positionId, int rotationId, int sizeId, int axis) {
    AddSizedChild(objectId, positionId, rotationId, sizeId, axis, "AddObjectShapeCapsule",
                  CreateCapsuleShape3D, 0.5f);
}

void ADDOBJECTSHAPECONE_0_L_L_L_L_L(int objectId, int positionId, int rotationId, int sizeId, int axis) {
    // The cone is the only child sized by the whole world scale.
    AddSizedChild(objectId, positionId, rotationId, sizeId, axis, "AddObjectShapeCone", CreateConeShape3D,
                  1.0f);
}

void ADDOBJECTSHAPECYLINDER_0_L_L_L_L_L(int objectId, int positionId, int rotationId, int sizeId, int axis) {
    AddSizedChild(objectId, positionId, rotationId, sizeId, axis, "AddObjectShapeCylinder",
                  CreateCylinderShape3D, 0.5f);
}

void ADDOBJECTSHAPESPHERE_0_L_L_F(int objectId, int positionId, float diameter) {
    // Passing 0 for rotation and size skips those checks, so only the body, the position and the
    // compound kind are tested. The diameter is checked next.
    if (!CheckedCompound(objectId, "AddObjectShapeSphere", positionId, 0, 0)) return;
    if (!CheckSize("AddObjectShapeSphere", {diameter})) return;
    // With a rotation ID of 0, the sphere keeps the identity rotation.
    AddChild(objectId, positionId, 0, CreateSphereShape3D(diameter / WorldScale3D()));
}

int CREATE3DPHYSICSSTATICPLANE_L_F_F_F_F(float x, float y, float z, float offset) {
    // Returns the new plane's ID, or 0 on any failure.
    if (!CheckPhysicsWorld3D()) return 0;
    // A zero normal gives the plane no direction, so it is refused along with non-finite input.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z) || !std::isfinite(offset) ||
        (x == 0.0f && y == 0.0f && z == 0.0f)) {
        ReportError("Create3DPhysicsStaticPlane: The normal must be a finite vector that is not zero ");
        return 0;
    }
    // FindFreeId returns 0 when no ID is free, so 0 is never a valid plane ID.
    const std::uint32_t id = StaticPlaneTable().FindFreeId(IdTableBase::kHighestAutomaticId);
    if (id == 0) return 0;
    // The normal is passed unchanged and only the offset is scaled: an offset of 10 at a world
    // scale of 5 gives 2.
    auto* shape = new btStaticPlaneShape(btVector3(x, y, z), offset / WorldScale3D());
    btRigidBody* body = CreateStaticPlaneBody3D(shape);
    // The plane enters the ID table only after the world has accepted its body.
    if (!AddBodyToWorld3D(body, "Create3DPhysicsStaticPlane")) return 0;
    StaticPlaneTable().Insert(new StaticPlane(static_cast<int>(id), body), id);
    return static_cast<int>(id);
}

void SET3DPHYSICSSTATICPLANEPOSITION_0_L_F_F_F(int planeId, float x, float y, float z) {
    if (!CheckPhysicsWorld3D()) return;
    if (!CheckStaticPlaneID(planeId, "Set3DPhysicsStaticPlanePosition: Plane ID is not valid")) return;
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) {
        ReportError("Set3DPhysicsStaticPlanePosition: Position is not a finite number ");
        return;
    }
    // Only the plane body's origin moves, converted from world units; its rotation is kept.
    PlaneBody(planeId)->getWorldTransform().setOrigin(btVector3(x, y, z) / WorldScale3D());
}

void SET3DPHYSICSSTATICPLANEROTATION_0_L_F_F_F(int planeId, float x, float y, float z) {
    if (!CheckPhysicsWorld3D()) return;
    if (!CheckStaticPlaneID(planeId, "Set3DPhysicsStaticPlaneRotation: Plane ID is not valid")) return;
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) {
        ReportError("Set3DPhysicsStaticPlaneRotation: Rotation is not a finite number ");
        return;
    }
    // Degrees become radians: 90 gives about 1.5708. The origin is kept.
    PlaneBody(planeId)->getWorldTransform().getBasis().setEulerZYX(
        x * kDegreesToRadians, y * kDegreesToRadians, z * kDegreesToRadians);
}

void DELETE3DPHYSICSSTATICPLANE_0_L(int planeId) {
    if (!CheckPhysicsWorld3D()) return;
    if (!CheckStaticPlaneID(planeId, "Delete3DPhysicsStaticPlane: Plane ID is not valid")) return;
    // Erase hands back the table's plane object, which is then deleted.
    delete StaticPlaneTable().Erase(static_cast<std::uint32_t>(planeId));
}

} // namespace QEL
