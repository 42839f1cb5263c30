/*
 * Defines axis-aligned boxes with merge, containment and overlap tests, the records passed into
 * and out of ray casts and mass queries, and the manifold types. The collide functions fill a
 * b2Manifold in body-local terms, and b2WorldManifold::Initialize turns it into a world normal,
 * world points and separations for given transforms and radii. Contact ids pack two feature
 * indices and two feature kinds into one 32-bit key, so points can be matched from one step to the
 * next by a single comparison.
 */
#pragma once
// Collision records (boxes, ray casts, contact ids, manifolds) and the narrow-phase routines that
// turn two shape children into a manifold of at most two points.

#include "physics2d_engine/b2_math.h"

namespace QEL {

class b2Shape;
class b2CircleShape;
class b2EdgeShape;
class b2PolygonShape;

// The getters assume lowerBound is componentwise no greater than upperBound; for lower (0,0) and
// upper (4,2) the center is (2,1), the extents (2,1) and the perimeter 12.
struct b2AABB {
    b2Vec2 lowerBound;
    b2Vec2 upperBound;

    b2Vec2 GetCenter() const { return 0.5f * (lowerBound + upperBound); }
    b2Vec2 GetExtents() const { return 0.5f * (upperBound - lowerBound); }
    float GetPerimeter() const {
        return 2.0f * ((upperBound.x - lowerBound.x) + (upperBound.y - lowerBound.y));
    }
    // Both results are computed from a and b before anything else is read, so this box may itself
    // be one of the arguments.
    void Combine(const b2AABB& a, const b2AABB& b) {
        lowerBound = b2Min(a.lowerBound, b.lowerBound);
        upperBound = b2Max(a.upperBound, b.upperBound);
    }
    // Inclusive on every side, so a box contains itself.
    bool Contains(const b2AABB& aabb) const {
        return lowerBound.x <= aabb.lowerBound.x && lowerBound.y <= aabb.lowerBound.y &&
               aabb.upperBound.x <= upperBound.x && aabb.upperBound.y <= upperBound.y;
    }
};

// Touching boxes overlap.
inline bool b2TestOverlap(const b2AABB& a, const b2AABB& b) {
    // The gap must be strictly positive to reject: a.upperBound.x = 1 and b.lowerBound.x = 1 give
    // 0, which does not reject, so edge-to-edge boxes count as overlapping.
    if (b.lowerBound.x - a.upperBound.x > 0.0f || b.lowerBound.y - a.upperBound.y > 0.0f) return false;
    // The mirrored test is needed because either box may lie left of or below the other.
    if (a.lowerBound.x - b.upperBound.x > 0.0f || a.lowerBound.y - b.upperBound.y > 0.0f) return false;
    return true;
}

struct b2MassData {
    float mass = 0.0f;
    b2Vec2 center;
    float I = 0.0f; // about the shape origin
};

struct b2RayCastInput {
    b2Vec2 p1, p2;
    float maxFraction = 1.0f;
};

struct b2RayCastOutput {
    b2Vec2 normal;
    float fraction = 0.0f;
};

// The features of the two shapes that made a contact point; matched across steps by key.
union b2ContactID {
    // The four bytes exactly fill key, so two ids have equal keys only when all four fields match.
    struct {
        uint8_t indexA, indexB, typeA, typeB;
    } cf;
    uint32_t key;
};
// Values stored in cf.typeA and cf.typeB.
constexpr uint8_t b2_featureVertex = 0;
constexpr uint8_t b2_featureFace = 1;

struct b2ManifoldPoint {
    b2Vec2 localPoint;
    // Accumulated solver impulses, carried to the next step's point with the same id key.
    float normalImpulse = 0.0f;
    float tangentImpulse = 0.0f;
    b2ContactID id{};
};

struct b2Manifold {
    // With e_circles, localPoint is in A's frame and each point in B's; with e_faceA the normal
    // and plane point are in A's frame and the points in B's; with e_faceB the roles swap.
    enum Type { e_circles = 0, e_faceA = 1, e_faceB = 2 };
    b2ManifoldPoint points[b2_maxManifoldPoints];
    b2Vec2 localNormal;
    b2Vec2 localPoint;
    int32_t type = e_circles;
    int32_t pointCount = 0;
};

struct b2WorldManifold {
    b2Vec2 normal; // from A to B
    b2Vec2 points[b2_maxManifoldPoints];
    float separations[b2_maxManifoldPoints] = {0.0f, 0.0f};

    void Initialize(const b2Manifold* manifold, const b2Transform& xfA, float radiusA, const b2Transform& xfB,
                    float radiusB);
};

struct b2ClipVertex {
    b2Vec2 v;
    b2ContactID id;
};

int32_t b2ClipSegmentToLine(b2ClipVertex vOut[2], const b2ClipVertex vIn[2], const b2Vec2& normal,
                            float offset, int32_t vertexIndexA);

void b2CollideCircles(b2Manifold* manifold, const b2CircleShape* circleA, const b2Transform& xfA,
                      const b2CircleShape* circleB, const b2Transform& xfB);
void b2CollidePolygonAndCircle(b2Manifold* manifold, const b2PolygonShape* polygonA, const b2Transform& xfA,
                               const b2CircleShape* circleB, const b2Transform& xfB);
void b2CollidePolygons(b2Manifold* manifold, const b2PolygonShape* polygonA, const b2Transform& xfA,
                       const b2PolygonShape* polygonB, const b2Transform& xfB);
void b2CollideEdgeAndCircle(b2Manifold* manifold, const b2EdgeShape* edgeA, const b2Transform& xfA,
                            const b2CircleShape* circleB, const b2Transform& xfB);
void b2CollideEdgeAndPolygon(b2Manifold* manifold, const b2EdgeShape* edgeA, const b2Transform& xfA,
                             const b2PolygonShape* polygonB, const b2Transform& xfB);

// Exact overlap of two shape children (distance below 10 float epsilons), for sensors.
bool b2TestOverlap(const b2Shape* shapeA, int32_t indexA, const b2Shape* shapeB, int32_t indexB,
                   const b2Transform& xfA, const b2Transform& xfB);

} // namespace QEL
