#pragma once
// The builders of every collision shape a body gets: primitives sized from the extents of the
// object's collision faces, convex hulls and static triangle meshes made of those faces. Sizes
// handed to the library are in physics units.

#include "foundation/maths.h"

#include <LinearMath/btVector3.h>

#include <vector>

class btCollisionShape;
class btConvexHullShape;
class btBvhTriangleMeshShape;

namespace QEL {

class cObject3D;

// Per axis, the spread of the object's scaled collision-face corners; (1, 1, 1) without faces.
Vec3 GetObjectExtents3D(const cObject3D& object);
float GetObjectDiameter3D(const cObject3D& object);

// The axis argument: 0 X, 1 Y, anything else Z.
btCollisionShape* CreateBoxShape3D(const btVector3& size);
btCollisionShape* CreateCapsuleShape3D(const btVector3& size, int axis);
btCollisionShape* CreateConeShape3D(const btVector3& size, int axis);
btCollisionShape* CreateCylinderShape3D(const btVector3& size, int axis);
btCollisionShape* CreateSphereShape3D(float diameter);

struct CollisionTriangles3D {
    std::vector<btVector3> corners; // three per face, in the face list's order
    std::vector<int> indices;
};
CollisionTriangles3D BuildCollisionTriangles3D(const cObject3D& object, float scale);
// Null when there are no triangles.
btConvexHullShape* CreateHullFromTriangles3D(const CollisionTriangles3D& triangles, bool reduce);
btConvexHullShape* CreateObjectConvexHull3D(const cObject3D& object, bool reduce);
// Null when the object has no collision faces.
btBvhTriangleMeshShape* CreateTriangleMeshShape3D(const cObject3D& object);
// Deletes the shape with what it owns: a mesh's triangle data, edge info and tree, a compound's
// children. Null is ignored.
void DeleteCollisionShape3D(btCollisionShape* shape);

} // namespace QEL
