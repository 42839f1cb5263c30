/*
 * Turns a Bullet collision shape into one line of text: its shape-type number, then dimensions
 * chosen by kind, with floats printed as %a so two descriptions match only when the values are
 * bit-identical. Boxes give half extents, hulls their points, triangle meshes a triangle count and
 * local bounds, and compounds each child's origin followed by that child's own description, built
 * by recursion, in brackets.
 */
#pragma once
// Shape descriptions shared by the reference program and the tests that compare with it (Bullet only).

#include <btBulletCollisionCommon.h>

#include <cstdio>
#include <string>

// A shape's kind and dimensions in one line of words, floats exact (C99 hex): how the
// reference program and the player's tests compare shapes.
inline std::string DescribeShape(const btCollisionShape* shape) {
    char text[160];
    std::string out = "type " + std::to_string(shape->getShapeType());
    switch (shape->getShapeType()) {
    case BOX_SHAPE_PROXYTYPE: {
        // The half extents include the collision margin, so the size written is the size Bullet
        // collides with.
        const btVector3 h = static_cast<const btBoxShape*>(shape)->getHalfExtentsWithMargin();
        std::snprintf(text, sizeof text, " half %a %a %a", double(h.x()), double(h.y()), double(h.z()));
        return out + text;
    }
    case CONVEX_HULL_SHAPE_PROXYTYPE: {
        const auto* hull = static_cast<const btConvexHullShape*>(shape);
        out += " points " + std::to_string(hull->getNumPoints());
        for (int i = 0; i < hull->getNumPoints(); ++i) {
            // Unscaled points leave out any local scaling set on the hull.
            const btVector3& p = hull->getUnscaledPoints()[i];
            std::snprintf(text, sizeof text, " %a %a %a", double(p.x()), double(p.y()), double(p.z()));
            out += text;
        }
        return out;
    }
    case TRIANGLE_MESH_SHAPE_PROXYTYPE: {
        const auto* mesh = static_cast<const btBvhTriangleMeshShape*>(shape);
        btVector3 lo, hi;
        // The identity transform gives the bounds in the mesh's own frame.
        mesh->getAabb(btTransform::getIdentity(), lo, hi);
        const unsigned char* vertices = nullptr;
        const unsigned char* indices = nullptr;
        int numVertices = 0, vertexStride = 0, indexStride = 0, triangles = 0;
        PHY_ScalarType vertexType, indexType;
        // Only subpart 0 is locked, so the triangle count covers that subpart alone; it is
        // unlocked right away because only the count is kept.
        mesh->getMeshInterface()->getLockedReadOnlyVertexIndexBase(
            &vertices, numVertices, vertexType, vertexStride, &indices, indexStride, triangles, indexType, 0);
        mesh->getMeshInterface()->unLockReadOnlyVertexBase(0);
        std::snprintf(text, sizeof text, " triangles %d bounds %a %a %a %a %a %a", triangles, double(lo.x()),
                      double(lo.y()), double(lo.z()), double(hi.x()), double(hi.y()), double(hi.z()));
        return out + text;
    }
    case COMPOUND_SHAPE_PROXYTYPE: {
        const auto* compound = static_cast<const btCompoundShape*>(shape);
        out += " children " + std::to_string(compound->getNumChildShapes());
        for (int i = 0; i < compound->getNumChildShapes(); ++i) {
            // Only the child's origin is written, not its rotation.
            const btVector3& o = compound->getChildTransform(i).getOrigin();
            std::snprintf(text, sizeof text, " [at %a %a %a ", double(o.x()), double(o.y()), double(o.z()));
            out += text + DescribeShape(compound->getChildShape(i)) + "]";
        }
        return out;
    }
    // Any other kind yields just the type number, so two such shapes of one type describe alike.
    default:
        return out;
    }
}
