/*
 * Turns a scene object's collision meshes into library collision shapes and frees those shapes
 * again. ForEachCollisionCorner walks the faces of every mesh flagged for collision, scaled by the
 * object's local scale. The extents, triangle lists and hulls are all built from that walk. The
 * primitive builders take full sizes and pass halves to the library, and DeleteCollisionShape3D
 * frees the triangle data, edge info and compound children that the builders and body creation
 * attach to shapes.
 */
#include "physics3d/shape_builders3d.h"

#include "physics3d/physics_world3d.h"
#include "scene3d/face.h"
#include "scene3d/object3d.h"

#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>
#include <BulletCollision/CollisionShapes/btShapeHull.h>
#include <btBulletCollisionCommon.h>

#include <algorithm>

namespace QEL {

namespace {

// Calls fn with every scaled corner of the object's collision faces; false when there are none.
template <class Fn>
bool ForEachCollisionCorner(const cObject3D& object, Fn&& fn) {
    // Only the object's local scale is applied.
    const Vec3& s = object.GetLocalScale();
    bool any = false;
    for (std::uint32_t m = 0; m < object.GetMeshCount(); ++m) {
        const cMesh* mesh = object.GetMesh(m);
        if (!mesh || !(mesh->flags & kMeshCollision)) continue;
        Face* faces = mesh->BuildCollisionFaces();
        while (faces) {
            // The next face is read before this one is deleted; every face in the list is freed
            // after its callback.
            Face* next = faces->next;
            fn(Vec3(faces->p1.x * s.x, faces->p1.y * s.y, faces->p1.z * s.z),
               Vec3(faces->p2.x * s.x, faces->p2.y * s.y, faces->p2.z * s.z),
               Vec3(faces->p3.x * s.x, faces->p3.y * s.y, faces->p3.z * s.z));
            any = true;
            delete faces;
            faces = next;
        }
    }
    return any;
}

} // namespace

// Gives the size of the axis-aligned box around all collision corners, e.g. corners (-1, 0, 2) and
// (3, 1, 2) give (4, 1, 0). An object with no collision faces gives (1, 1, 1).
Vec3 GetObjectExtents3D(const cObject3D& object) {
    Vec3 lo, hi;
    bool first = true;
    auto widen = [&](const Vec3& p) {
        if (first) {
            lo = hi = p;
            first = false;
            return;
        }
        lo = Vec3(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
        hi = Vec3(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
    };
    const bool any = ForEachCollisionCorner(object, [&](const Vec3& a, const Vec3& b, const Vec3& c) {
        widen(a);
        widen(b);
        widen(c);
    });
    if (!any) return Vec3(1, 1, 1);
    return Vec3(hi.x - lo.x, hi.y - lo.y, hi.z - lo.z);
}

float GetObjectDiameter3D(const cObject3D& object) {
    const Vec3 e = GetObjectExtents3D(object);
    return std::max(e.x, std::max(e.y, e.z));
}

btCollisionShape* CreateBoxShape3D(const btVector3& size) {
    return new btBoxShape(size * 0.5f);
}

// For axis 1 the radius is half the X extent and the height is Y minus X; e.g. extents (1, 4, 1)
// give radius 0.5 and height 3, so the total length is 3 + 2 × 0.5 = 4.
btCollisionShape* CreateCapsuleShape3D(const btVector3& e, int axis) {
    // The library's height is the distance between the cap centres; a radius extent larger than
    // the length gives a sphere rather than a negative height.
    auto height = [](btScalar h) { return std::max(h, btScalar(0)); };
    if (axis == 0) return new btCapsuleShapeX(e.y() * 0.5f, height(e.x() - e.y()));
    if (axis == 1) return new btCapsuleShape(e.x() * 0.5f, height(e.y() - e.x()));
    return new btCapsuleShapeZ(e.y() * 0.5f, height(e.z() - e.y()));
}

btCollisionShape* CreateConeShape3D(const btVector3& e, int axis) {
    // The radius is half of one cross extent and the height is the full extent along the axis.
    if (axis == 0) return new btConeShapeX(e.y() * 0.5f, e.x());
    if (axis == 1) return new btConeShape(e.x() * 0.5f, e.y());
    return new btConeShapeZ(e.y() * 0.5f, e.z());
}

btCollisionShape* CreateCylinderShape3D(const btVector3& e, int axis) {
    if (axis == 0) return new btCylinderShapeX(e * 0.5f);
    if (axis == 1) return new btCylinderShape(e * 0.5f);
    return new btCylinderShapeZ(e * 0.5f);
}

btCollisionShape* CreateSphereShape3D(float diameter) {
    return new btSphereShape(diameter * 0.5f);
}

// Each corner gets its own index, so no corners are shared, and all of them are divided by the
// scale into physics units.
CollisionTriangles3D BuildCollisionTriangles3D(const cObject3D& object, float scale) {
    CollisionTriangles3D out;
    const float inverse = 1.0f / scale;
    ForEachCollisionCorner(object, [&](const Vec3& a, const Vec3& b, const Vec3& c) {
        for (const Vec3* p : {&a, &b, &c}) {
            out.indices.push_back(static_cast<int>(out.corners.size()));
            out.corners.emplace_back(p->x * inverse, p->y * inverse, p->z * inverse);
        }
    });
    return out;
}

btConvexHullShape* CreateHullFromTriangles3D(const CollisionTriangles3D& triangles, bool reduce) {
    if (triangles.corners.empty()) return nullptr;
    // Reads the corners as one contiguous array with a stride of one btVector3.
    auto* hull = new btConvexHullShape(&triangles.corners[0][0], static_cast<int>(triangles.corners.size()),
                                       sizeof(btVector3));
    // A margin of 0 keeps the hull on the mesh's surface.
    hull->setMargin(0);
    if (!reduce) return hull;
    btShapeHull reduced(hull);
    // A flat or degenerate point set reduces to nothing: keep the full hull then.
    if (!reduced.buildHull(hull->getMargin()) || reduced.numVertices() == 0) return hull;
    auto* result =
        new btConvexHullShape(&reduced.getVertexPointer()[0][0], reduced.numVertices(), sizeof(btVector3));
    delete hull;
    result->setMargin(0);
    return result;
}

btConvexHullShape* CreateObjectConvexHull3D(const cObject3D& object, bool reduce) {
    return CreateHullFromTriangles3D(BuildCollisionTriangles3D(object, WorldScale3D()), reduce);
}

btBvhTriangleMeshShape* CreateTriangleMeshShape3D(const cObject3D& object) {
    const CollisionTriangles3D triangles = BuildCollisionTriangles3D(object, WorldScale3D());
    if (triangles.indices.empty()) return nullptr;
    // Uses 32-bit indices and four-component vertices.
    auto* mesh = new btTriangleMesh(true, true);
    for (std::size_t i = 0; i + 2 < triangles.indices.size(); i += 3) {
        // With false, vertices are added without searching for duplicates.
        mesh->addTriangle(triangles.corners[triangles.indices[i]],
                          triangles.corners[triangles.indices[i + 1]],
                          triangles.corners[triangles.indices[i + 2]], false);
    }
    return new btBvhTriangleMeshShape(mesh, true, true);
}

void DeleteCollisionShape3D(btCollisionShape* shape) {
    if (!shape) return;
    // The mesh interface and info map are taken from the shape before it is deleted, since the
    // shape does not free them.
    if (shape->getShapeType() == TRIANGLE_MESH_SHAPE_PROXYTYPE) {
        auto* mesh = static_cast<btBvhTriangleMeshShape*>(shape);
        btStridingMeshInterface* data = mesh->getMeshInterface();
        delete mesh->getTriangleInfoMap();
        delete mesh; // frees the tree it built
        delete data;
        return;
    }
    if (shape->getShapeType() == COMPOUND_SHAPE_PROXYTYPE) {
        auto* compound = static_cast<btCompoundShape*>(shape);
        // Children are removed from the back so the remaining indices stay valid, and each child
        // is freed recursively.
        for (int i = compound->getNumChildShapes() - 1; i >= 0; --i) {
            btCollisionShape* child = compound->getChildShape(i);
            compound->removeChildShapeByIndex(i);
            DeleteCollisionShape3D(child);
        }
    }
    delete shape;
}

} // namespace QEL
