#pragma once
// What the collision tree's checks against Bullet share with the cast benchmark: an object's
// collision triangles, and the same triangles as Bullet's BVH mesh, each wound (p1, p3, p2) so
// that Bullet's normal is the face's, with a ray callback keeping the closest front-face hit.

#include "scene3d/face.h"
#include "scene3d/object3d.h"

#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <btBulletCollisionCommon.h>

#include <array>
#include <memory>
#include <vector>

namespace QELTest {

using Triangle = std::array<QEL::Vec3, 3>;

inline std::vector<Triangle> FacesOf(const QEL::cObject3D& object) {
    std::vector<Triangle> out;
    for (const QEL::cMesh* mesh : object.meshes) {
        for (QEL::Face* face = mesh->BuildCollisionFaces(); face;) {
            QEL::Face* next = face->next;
            out.push_back({face->p1, face->p2, face->p3});
            delete face;
            face = next;
        }
    }
    return out;
}

struct BulletTriangles {
    std::vector<btScalar> vertices;
    std::vector<int> indices;
    std::unique_ptr<btTriangleIndexVertexArray> array;
    std::unique_ptr<btBvhTriangleMeshShape> shape;

    explicit BulletTriangles(const std::vector<Triangle>& triangles) {
        for (const Triangle& t : triangles) {
            for (const QEL::Vec3* p : {&t[0], &t[2], &t[1]}) {
                indices.push_back(int(vertices.size() / 3));
                vertices.insert(vertices.end(), {p->x, p->y, p->z});
            }
        }
        array = std::make_unique<btTriangleIndexVertexArray>(int(triangles.size()), indices.data(),
                                                             3 * int(sizeof(int)), int(vertices.size() / 3),
                                                             vertices.data(), 3 * int(sizeof(btScalar)));
        shape = std::make_unique<btBvhTriangleMeshShape>(array.get(), true);
    }
};

struct ClosestTriangle : btTriangleRaycastCallback {
    ClosestTriangle(const btVector3& from, const btVector3& to)
        : btTriangleRaycastCallback(from, to, kF_FilterBackfaces) {}
    btScalar reportHit(const btVector3&, btScalar fraction, int, int triangle) override {
        if (fraction < best) {
            best = fraction;
            index = triangle;
        }
        return fraction;
    }
    btScalar best = 1.0f;
    int index = -1;
};

} // namespace QELTest
