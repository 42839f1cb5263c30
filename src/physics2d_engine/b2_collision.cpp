/*
 * Builds contact manifolds for circle, polygon and edge shape pairs, turns a manifold into
 * world-space points, and answers a plain overlap test through the distance routine. Every collide
 * function first sets pointCount to 0, then stores a manifold type, a local normal and plane
 * point, and each contact's point in the other shape's frame with a feature id.
 * b2WorldManifold::Initialize turns that data into a world normal, points and separations. The
 * polygon and edge-polygon paths pick a reference face by the largest separation, find the most
 * opposed incident edge, clip it to the face's side planes with b2ClipSegmentToLine, and keep clip
 * points within the summed radius. EPCollider holds per-call state that Collide fills before its
 * two separation helpers read it.
 */
#include "physics2d_engine/b2_collision.h"

#include "physics2d_engine/b2_distance.h"
#include "physics2d_engine/b2_shapes.h"

namespace QEL {

void b2WorldManifold::Initialize(const b2Manifold* manifold, const b2Transform& xfA, float radiusA,
                                 const b2Transform& xfB, float radiusB) {
    // An empty manifold leaves normal, points and separations as they were.
    if (manifold->pointCount == 0) return;
    switch (manifold->type) {
    case b2Manifold::e_circles: {
        // Fallback normal for coincident centres, so a zero vector is never normalized: with both
        // centres at the origin the squared distance is 0 and the normal stays (1,0).
        normal.Set(1.0f, 0.0f);
        b2Vec2 pointA = b2Mul(xfA, manifold->localPoint);
        b2Vec2 pointB = b2Mul(xfB, manifold->points[0].localPoint);
        if (b2DistanceSquared(pointA, pointB) > FLT_EPSILON * FLT_EPSILON) {
            normal = pointB - pointA;
            normal.Normalize();
        }
        // cA and cB are the two circles' surface points along the normal; the contact is their
        // midpoint and the separation their gap, negative when overlapping. Example: centres (0,0)
        // and (3,0), radii 1 and 1 give normal (1,0), cA (1,0), cB (2,0), point (1.5,0) and
        // separation 1.
        b2Vec2 cA = pointA + radiusA * normal;
        b2Vec2 cB = pointB - radiusB * normal;
        points[0] = 0.5f * (cA + cB);
        separations[0] = b2Dot(cB - cA, normal);
        break;
    }
    case b2Manifold::e_faceA: {
        // planePoint lies on A's reference face; each of B's clip points is projected onto that
        // plane and pushed out by radiusA to get cA.
        normal = b2Mul(xfA.q, manifold->localNormal);
        b2Vec2 planePoint = b2Mul(xfA, manifold->localPoint);
        for (int32_t i = 0; i < manifold->pointCount; ++i) {
            b2Vec2 clipPoint = b2Mul(xfB, manifold->points[i].localPoint);
            b2Vec2 cA = clipPoint + (radiusA - b2Dot(clipPoint - planePoint, normal)) * normal;
            b2Vec2 cB = clipPoint - radiusB * normal;
            points[i] = 0.5f * (cA + cB);
            separations[i] = b2Dot(cB - cA, normal);
        }
        break;
    }
    case b2Manifold::e_faceB: {
        // Same as faceA with the roles swapped; separation uses cA - cB against B's face normal,
        // and the final negation makes the world normal point from A toward B as in the other two
        // cases.
        normal = b2Mul(xfB.q, manifold->localNormal);
        b2Vec2 planePoint = b2Mul(xfB, manifold->localPoint);
        for (int32_t i = 0; i < manifold->pointCount; ++i) {
            b2Vec2 clipPoint = b2Mul(xfA, manifold->points[i].localPoint);
            b2Vec2 cB = clipPoint + (radiusB - b2Dot(clipPoint - planePoint, normal)) * normal;
            b2Vec2 cA = clipPoint - radiusA * normal;
            points[i] = 0.5f * (cA + cB);
            separations[i] = b2Dot(cA - cB, normal);
        }
        normal = -normal;
        break;
    }
    default:
        break;
    }
}

// Keeps the part of segment vIn on the non-positive side of the line dot(normal, x) = offset and
// returns how many vertices were written: 0 when both ends are outside, 2 otherwise, or 1 when one
// end lies exactly on the line and the other is outside, since the product is then 0 and no
// intersection is added.
int32_t b2ClipSegmentToLine(b2ClipVertex vOut[2], const b2ClipVertex vIn[2], const b2Vec2& normal,
                            float offset, int32_t vertexIndexA) {
    int32_t count = 0;
    float distance0 = b2Dot(normal, vIn[0].v) - offset;
    float distance1 = b2Dot(normal, vIn[1].v) - offset;
    if (distance0 <= 0.0f) vOut[count++] = vIn[0];
    if (distance1 <= 0.0f) vOut[count++] = vIn[1];
    if (distance0 * distance1 < 0.0f) {
        // The denominator is never 0 here because the distances have opposite signs. Example:
        // distance0 = -1, distance1 = 3 gives interp 0.25, a quarter of the way from vIn[0] to
        // vIn[1].
        float interp = distance0 / (distance0 - distance1);
        vOut[count].v = vIn[0].v + interp * (vIn[1].v - vIn[0].v);
        // The new point's A feature is the clipping vertex and its B feature comes from vIn[0].
        vOut[count].id.cf.indexA = static_cast<uint8_t>(vertexIndexA);
        vOut[count].id.cf.indexB = vIn[0].id.cf.indexB;
        vOut[count].id.cf.typeA = b2_featureVertex;
        vOut[count].id.cf.typeB = b2_featureFace;
        ++count;
    }
    return count;
}

void b2CollideCircles(b2Manifold* manifold, const b2CircleShape* circleA, const b2Transform& xfA,
                      const b2CircleShape* circleB, const b2Transform& xfB) {
    manifold->pointCount = 0;
    b2Vec2 pA = b2Mul(xfA, circleA->m_p);
    b2Vec2 pB = b2Mul(xfB, circleB->m_p);
    b2Vec2 d = pB - pA;
    float radius = circleA->m_radius + circleB->m_radius;
    // Squared lengths avoid a square root, and touching exactly counts: radii 1 and 2 with d =
    // (3,0) give 9 > 9 false, so a contact is made.
    if (b2Dot(d, d) > radius * radius) return;
    manifold->type = b2Manifold::e_circles;
    // Only local centres are stored; Initialize derives the normal and contact point from them.
    manifold->localPoint = circleA->m_p;
    manifold->localNormal.SetZero();
    manifold->pointCount = 1;
    manifold->points[0].localPoint = circleB->m_p;
    manifold->points[0].id.key = 0;
}

void b2CollidePolygonAndCircle(b2Manifold* manifold, const b2PolygonShape* polygonA, const b2Transform& xfA,
                               const b2CircleShape* circleB, const b2Transform& xfB) {
    manifold->pointCount = 0;
    // c is the circle's centre in the polygon's frame, so A's stored vertices and normals can be
    // used unchanged.
    b2Vec2 c = b2MulT(xfA, b2Mul(xfB, circleB->m_p));
    float radius = polygonA->m_radius + circleB->m_radius;
    int32_t vertexCount = polygonA->m_count;
    const b2Vec2* vertices = polygonA->m_vertices;
    const b2Vec2* normals = polygonA->m_normals;

    int32_t normalIndex = 0;
    float separation = -FLT_MAX;
    // Finds the face that separates most from the centre; any face separating by more than the
    // radius is a separating axis and ends the test with no contact.
    for (int32_t i = 0; i < vertexCount; ++i) {
        float s = b2Dot(normals[i], c - vertices[i]);
        if (s > radius) return;
        if (s > separation) {
            separation = s;
            normalIndex = i;
        }
    }
    int32_t vertIndex1 = normalIndex;
    // The last vertex's edge wraps round to vertex 0.
    int32_t vertIndex2 = vertIndex1 + 1 < vertexCount ? vertIndex1 + 1 : 0;
    b2Vec2 v1 = vertices[vertIndex1];
    b2Vec2 v2 = vertices[vertIndex2];

    manifold->type = b2Manifold::e_faceA;
    manifold->points[0].localPoint = circleB->m_p;
    manifold->points[0].id.key = 0;
    // The centre is inside the polygon, so the deepest face's normal and its midpoint give the
    // contact directly.
    if (separation < FLT_EPSILON) {
        manifold->pointCount = 1;
        manifold->localNormal = normals[normalIndex];
        manifold->localPoint = 0.5f * (v1 + v2);
        return;
    }
    // u1 <= 0 means the centre projects before v1 along the edge and u2 <= 0 that it projects past
    // v2; otherwise it lies over the face.
    float u1 = b2Dot(c - v1, v2 - v1);
    float u2 = b2Dot(c - v2, v1 - v2);
    if (u1 <= 0.0f) {
        // In a corner region the face test alone is not enough. Example: unit square corner (1,1),
        // centre (1.5,1.5), radius 0.6: face separation 0.5 passes, but squared distance 0.5 >
        // 0.36, so there is no contact.
        if (b2DistanceSquared(c, v1) > radius * radius) return;
        manifold->pointCount = 1;
        manifold->localNormal = c - v1;
        manifold->localNormal.Normalize();
        manifold->localPoint = v1;
    } else if (u2 <= 0.0f) {
        if (b2DistanceSquared(c, v2) > radius * radius) return;
        manifold->pointCount = 1;
        manifold->localNormal = c - v2;
        manifold->localNormal.Normalize();
        manifold->localPoint = v2;
    } else {
        b2Vec2 faceCenter = 0.5f * (v1 + v2);
        // Face region: separation is measured again from the face midpoint along that face's
        // normal.
        float s = b2Dot(c - faceCenter, normals[vertIndex1]);
        if (s > radius) return;
        manifold->pointCount = 1;
        manifold->localNormal = normals[vertIndex1];
        manifold->localPoint = faceCenter;
    }
}

namespace {

// The edge of poly1 whose normal separates the two polygons most, and that separation.
float FindMaxSeparation(int32_t* edgeIndex, const b2PolygonShape* poly1, const b2Transform& xf1,
                        const b2PolygonShape* poly2, const b2Transform& xf2) {
    // Works in poly2's frame, with xf mapping poly1's points into it. For each edge of poly1, si
    // is the deepest of poly2's vertices along that edge's normal; the edge with the largest si
    // wins, and a positive result means a separating axis.
    int32_t count1 = poly1->m_count;
    int32_t count2 = poly2->m_count;
    b2Transform xf = b2MulT(xf2, xf1);
    int32_t bestIndex = 0;
    float maxSeparation = -FLT_MAX;
    for (int32_t i = 0; i < count1; ++i) {
        b2Vec2 n = b2Mul(xf.q, poly1->m_normals[i]);
        b2Vec2 v1 = b2Mul(xf, poly1->m_vertices[i]);
        float si = FLT_MAX;
        for (int32_t j = 0; j < count2; ++j) {
            float sij = b2Dot(n, poly2->m_vertices[j] - v1);
            if (sij < si) si = sij;
        }
        if (si > maxSeparation) {
            maxSeparation = si;
            bestIndex = i;
        }
    }
    *edgeIndex = bestIndex;
    return maxSeparation;
}

void FindIncidentEdge(b2ClipVertex c[2], const b2PolygonShape* poly1, const b2Transform& xf1, int32_t edge1,
                      const b2PolygonShape* poly2, const b2Transform& xf2) {
    int32_t count2 = poly2->m_count;
    // The reference normal is moved into poly2's frame so it can be compared with poly2's stored
    // normals.
    b2Vec2 normal1 = b2MulT(xf2.q, b2Mul(xf1.q, poly1->m_normals[edge1]));
    int32_t index = 0;
    float minDot = FLT_MAX;
    // The incident edge is poly2's edge whose normal is most opposed to the reference normal, the
    // one with the smallest dot product.
    for (int32_t i = 0; i < count2; ++i) {
        float dot = b2Dot(normal1, poly2->m_normals[i]);
        if (dot < minDot) {
            minDot = dot;
            index = i;
        }
    }
    int32_t i1 = index;
    int32_t i2 = i1 + 1 < count2 ? i1 + 1 : 0;
    // Incident vertices are in world space; ids pair the reference face on one side with poly2's
    // vertex on the other.
    c[0].v = b2Mul(xf2, poly2->m_vertices[i1]);
    c[0].id.cf.indexA = static_cast<uint8_t>(edge1);
    c[0].id.cf.indexB = static_cast<uint8_t>(i1);
    c[0].id.cf.typeA = b2_featureFace;
    c[0].id.cf.typeB = b2_featureVertex;
    c[1].v = b2Mul(xf2, poly2->m_vertices[i2]);
    c[1].id.cf.indexA = static_cast<uint8_t>(edge1);
    c[1].id.cf.indexB = static_cast<uint8_t>(i2);
    c[1].id.cf.typeA = b2_featureFace;
    c[1].id.cf.typeB = b2_featureVertex;
}

} // namespace

void b2CollidePolygons(b2Manifold* manifold, const b2PolygonShape* polyA, const b2Transform& xfA,
                       const b2PolygonShape* polyB, const b2Transform& xfB) {
    manifold->pointCount = 0;
    float totalRadius = polyA->m_radius + polyB->m_radius;

    int32_t edgeA = 0;
    float separationA = FindMaxSeparation(&edgeA, polyA, xfA, polyB, xfB);
    // Either polygon's best face separating by more than both radii ends the test with no contact;
    // pointCount is already 0.
    if (separationA > totalRadius) return;
    int32_t edgeB = 0;
    float separationB = FindMaxSeparation(&edgeB, polyB, xfB, polyA, xfA);
    if (separationB > totalRadius) return;

    const b2PolygonShape* poly1;
    const b2PolygonShape* poly2;
    b2Transform xf1, xf2;
    int32_t edge1;
    bool flip;
    const float k_tol = 0.1f * b2_linearSlop;
    // A stays the reference unless B's separation beats it by more than a tenth of b2_linearSlop,
    // so near-equal separations resolve toward A.
    if (separationB > separationA + k_tol) {
        poly1 = polyB, poly2 = polyA, xf1 = xfB, xf2 = xfA, edge1 = edgeB;
        manifold->type = b2Manifold::e_faceB;
        flip = true;
    } else {
        poly1 = polyA, poly2 = polyB, xf1 = xfA, xf2 = xfB, edge1 = edgeA;
        manifold->type = b2Manifold::e_faceA;
        flip = false;
    }

    b2ClipVertex incidentEdge[2];
    FindIncidentEdge(incidentEdge, poly1, xf1, edge1, poly2, xf2);

    int32_t count1 = poly1->m_count;
    int32_t iv1 = edge1;
    // The reference edge's second vertex wraps round to 0 after the last.
    int32_t iv2 = edge1 + 1 < count1 ? edge1 + 1 : 0;
    b2Vec2 v11 = poly1->m_vertices[iv1];
    b2Vec2 v12 = poly1->m_vertices[iv2];

    b2Vec2 localTangent = v12 - v11;
    localTangent.Normalize();
    b2Vec2 localNormal = b2Cross(localTangent, 1.0f);
    b2Vec2 planePoint = 0.5f * (v11 + v12);

    b2Vec2 tangent = b2Mul(xf1.q, localTangent);
    b2Vec2 normal = b2Cross(tangent, 1.0f);
    v11 = b2Mul(xf1, v11);
    v12 = b2Mul(xf1, v12);

    // frontOffset places the reference face's line; the side offsets add totalRadius so points
    // near rounded corners survive the side clips.
    float frontOffset = b2Dot(normal, v11);
    float sideOffset1 = -b2Dot(tangent, v11) + totalRadius;
    float sideOffset2 = b2Dot(tangent, v12) + totalRadius;

    b2ClipVertex clipPoints1[2];
    b2ClipVertex clipPoints2[2];
    // The incident edge is clipped against both side planes in turn; fewer than two points left
    // ends the test with pointCount still 0.
    if (b2ClipSegmentToLine(clipPoints1, incidentEdge, -tangent, sideOffset1, iv1) < 2) return;
    if (b2ClipSegmentToLine(clipPoints2, clipPoints1, tangent, sideOffset2, iv2) < 2) return;

    manifold->localNormal = localNormal;
    manifold->localPoint = planePoint;
    int32_t pointCount = 0;
    // Only clip points within totalRadius of the reference face are kept, stored in poly2's frame.
    for (int32_t i = 0; i < b2_maxManifoldPoints; ++i) {
        float separation = b2Dot(normal, clipPoints2[i].v) - frontOffset;
        if (separation <= totalRadius) {
            b2ManifoldPoint* cp = manifold->points + pointCount;
            cp->localPoint = b2MulT(xf2, clipPoints2[i].v);
            cp->id = clipPoints2[i].id;
            // When B was the reference face, A and B fields of the id are swapped so each feature
            // stays with its own shape.
            if (flip) {
                b2ContactID cf = cp->id;
                cp->id.cf.indexA = cf.cf.indexB;
                cp->id.cf.indexB = cf.cf.indexA;
                cp->id.cf.typeA = cf.cf.typeB;
                cp->id.cf.typeB = cf.cf.typeA;
            }
            ++pointCount;
        }
    }
    manifold->pointCount = pointCount;
}

void b2CollideEdgeAndCircle(b2Manifold* manifold, const b2EdgeShape* edgeA, const b2Transform& xfA,
                            const b2CircleShape* circleB, const b2Transform& xfB) {
    manifold->pointCount = 0;
    // Q is the circle centre in the edge's frame. v = dot(e, Q - A) <= 0 puts Q before A and u =
    // dot(e, B - Q) <= 0 puts it past B.
    b2Vec2 Q = b2MulT(xfA, b2Mul(xfB, circleB->m_p));
    b2Vec2 A = edgeA->m_vertex1, B = edgeA->m_vertex2;
    b2Vec2 e = B - A;
    float u = b2Dot(e, B - Q);
    float v = b2Dot(e, Q - A);
    float radius = edgeA->m_radius + circleB->m_radius;

    // One point at an end vertex, unless the neighbouring segment there faces the circle.
    auto vertexContact = [&](const b2Vec2& P, uint8_t index) {
        b2ContactID cf;
        cf.cf.indexA = index;
        cf.cf.indexB = 0;
        cf.cf.typeA = b2_featureVertex;
        cf.cf.typeB = b2_featureVertex;
        manifold->pointCount = 1;
        manifold->type = b2Manifold::e_circles;
        manifold->localNormal.SetZero();
        manifold->localPoint = P;
        manifold->points[0].id = cf;
        manifold->points[0].localPoint = circleB->m_p;
    };
    if (v <= 0.0f) { // region A
        if (b2DistanceSquared(Q, A) > radius * radius) return;
        // No vertex point when the centre projects back inside the previous segment (vertex0 to
        // A), so the joint does not add a second contact there.
        if (edgeA->m_hasVertex0 && b2Dot(A - edgeA->m_vertex0, A - Q) > 0.0f) return;
        vertexContact(A, 0);
        return;
    }
    if (u <= 0.0f) { // region B
        if (b2DistanceSquared(Q, B) > radius * radius) return;
        // Same rule at B against the next segment (B to vertex3).
        if (edgeA->m_hasVertex3 && b2Dot(edgeA->m_vertex3 - B, Q - B) > 0.0f) return;
        vertexContact(B, 1);
        return;
    }
    float den = b2Dot(e, e);
    // Closest point on the segment from the weights u and v over |e|^2. Example: A (0,0), B (4,0),
    // Q (1,2): u = 12, v = 4, den = 16, P = (1,0).
    b2Vec2 P = (1.0f / den) * (u * A + v * B);
    if (b2DistanceSquared(Q, P) > radius * radius) return;
    b2Vec2 n(-e.y, e.x);
    // The edge's perpendicular is flipped toward the centre, so the edge collides from either
    // side.
    if (b2Dot(n, Q - A) < 0.0f) n = -n;
    n.Normalize();
    b2ContactID cf;
    cf.cf.indexA = 0;
    cf.cf.indexB = 0;
    cf.cf.typeA = b2_featureFace;
    cf.cf.typeB = b2_featureVertex;
    manifold->pointCount = 1;
    manifold->type = b2Manifold::e_faceA;
    manifold->localNormal = n;
    // A is the plane point for faceA, which Initialize uses with the normal to build the world
    // contact.
    manifold->localPoint = A;
    manifold->points[0].id = cf;
    manifold->points[0].localPoint = circleB->m_p;
}

namespace {

// A candidate axis: which shape's face, its index and its separation; e_unknown with -FLT_MAX
// means none was found.
struct EPAxis {
    enum Type { e_unknown, e_edgeA, e_edgeB };
    Type type = e_unknown;
    int32_t index = -1;
    float separation = -FLT_MAX;
};

// Polygon B with vertices and normals expressed in the edge's frame.
struct TempPolygon {
    b2Vec2 vertices[b2_maxPolygonVertices];
    b2Vec2 normals[b2_maxPolygonVertices];
    int32_t count = 0;
};

// The face that clip points are measured from, with side planes at its two ends.
struct ReferenceFace {
    int32_t i1 = 0, i2 = 0;
    b2Vec2 v1, v2;
    b2Vec2 normal;
    b2Vec2 sideNormal1;
    float sideOffset1 = 0.0f;
    b2Vec2 sideNormal2;
    float sideOffset2 = 0.0f;
};

// One edge-polygon collision. The ghost vertices decide which side of the edge and which range of
// normals count, so a body sliding across the joint of two segments never catches on it.
class EPCollider {
public:
    // Sets the side and normal limits first, then compares the edge and polygon axes, clips the
    // incident face against the reference face, and writes the kept points.
    void Collide(b2Manifold* manifold, const b2EdgeShape* edgeA, const b2Transform& xfA,
                 const b2PolygonShape* polygonB, const b2Transform& xfB);

private:
    EPAxis ComputeEdgeSeparation() const;
    EPAxis ComputePolygonSeparation() const;

    // Polygon B transformed into the edge's frame by m_xf.
    TempPolygon m_polygonB;
    b2Transform m_xf;
    b2Vec2 m_centroidB;
    // Edge vertices m_v1, m_v2 and the ghost vertices m_v0, m_v3 of the neighbouring segments.
    b2Vec2 m_v0, m_v1, m_v2, m_v3;
    b2Vec2 m_normal0, m_normal1, m_normal2;
    // Collision normal, either m_normal1 or its negation according to m_front.
    b2Vec2 m_normal;
    // Range of polygon normals that may serve as the reference face.
    b2Vec2 m_lowerLimit, m_upperLimit;
    float m_radius = 0.0f;
    bool m_front = false;
};

void EPCollider::Collide(b2Manifold* manifold, const b2EdgeShape* edgeA, const b2Transform& xfA,
                         const b2PolygonShape* polygonB, const b2Transform& xfB) {
    // Everything after this point is in the edge's frame.
    m_xf = b2MulT(xfA, xfB);
    m_centroidB = b2Mul(m_xf, polygonB->m_centroid);
    m_v0 = edgeA->m_vertex0;
    m_v1 = edgeA->m_vertex1;
    m_v2 = edgeA->m_vertex2;
    m_v3 = edgeA->m_vertex3;
    bool hasVertex0 = edgeA->m_hasVertex0;
    bool hasVertex3 = edgeA->m_hasVertex3;

    b2Vec2 edge1 = m_v2 - m_v1;
    edge1.Normalize();
    m_normal1.Set(edge1.y, -edge1.x);
    // offset1 is the signed distance of B's centroid from the edge along m_normal1; offset0 and
    // offset2 do the same for the neighbouring edges.
    float offset1 = b2Dot(m_normal1, m_centroidB - m_v1);
    float offset0 = 0.0f, offset2 = 0.0f;
    bool convex1 = false, convex2 = false;

    if (hasVertex0) {
        b2Vec2 edge0 = m_v1 - m_v0;
        edge0.Normalize();
        m_normal0.Set(edge0.y, -edge0.x);
        // The turn at m_v1 counts as convex when the cross product is zero or more, while the turn
        // at m_v2 needs a strictly positive one.
        convex1 = b2Cross(edge0, edge1) >= 0.0f;
        offset0 = b2Dot(m_normal0, m_centroidB - m_v0);
    }
    if (hasVertex3) {
        b2Vec2 edge2 = m_v3 - m_v2;
        edge2.Normalize();
        m_normal2.Set(edge2.y, -edge2.x);
        convex2 = b2Cross(edge1, edge2) > 0.0f;
        offset2 = b2Dot(m_normal2, m_centroidB - m_v2);
    }

    // In front or behind, with the collision normal and the range of polygon normals accepted.
    auto set = [this](bool front, b2Vec2 frontLower, b2Vec2 frontUpper, b2Vec2 backLower, b2Vec2 backUpper) {
        m_front = front;
        if (front) {
            m_normal = m_normal1;
            m_lowerLimit = frontLower;
            m_upperLimit = frontUpper;
        } else {
            m_normal = -m_normal1;
            m_lowerLimit = backLower;
            m_upperLimit = backUpper;
        }
    };
    const b2Vec2 n0 = m_normal0, n1 = m_normal1, n2 = m_normal2;
    // Each mix of ghost vertices and convexity picks front or back from the centroid offsets. With
    // no neighbours, for example, the front is chosen when offset1 >= 0, giving normal m_normal1
    // and both limits -n1.
    if (hasVertex0 && hasVertex3) {
        if (convex1 && convex2) {
            set(offset0 >= 0.0f || offset1 >= 0.0f || offset2 >= 0.0f, n0, n2, -n1, -n1);
        } else if (convex1) {
            set(offset0 >= 0.0f || (offset1 >= 0.0f && offset2 >= 0.0f), n0, n1, -n2, -n1);
        } else if (convex2) {
            set(offset2 >= 0.0f || (offset0 >= 0.0f && offset1 >= 0.0f), n1, n2, -n1, -n0);
        } else {
            set(offset0 >= 0.0f && offset1 >= 0.0f && offset2 >= 0.0f, n1, n1, -n2, -n0);
        }
    } else if (hasVertex0) {
        if (convex1) {
            set(offset0 >= 0.0f || offset1 >= 0.0f, n0, -n1, n1, -n1);
        } else {
            set(offset0 >= 0.0f && offset1 >= 0.0f, n1, -n1, n1, -n0);
        }
    } else if (hasVertex3) {
        if (convex2) {
            set(offset1 >= 0.0f || offset2 >= 0.0f, -n1, n2, -n1, n1);
        } else {
            set(offset1 >= 0.0f && offset2 >= 0.0f, -n1, n1, -n2, n1);
        }
    } else {
        set(offset1 >= 0.0f, -n1, -n1, n1, n1);
    }

    // B's vertices and normals are moved into the edge's frame once so both axis tests can share
    // them.
    m_polygonB.count = polygonB->m_count;
    for (int32_t i = 0; i < polygonB->m_count; ++i) {
        m_polygonB.vertices[i] = b2Mul(m_xf, polygonB->m_vertices[i]);
        m_polygonB.normals[i] = b2Mul(m_xf.q, polygonB->m_normals[i]);
    }
    m_radius = polygonB->m_radius + edgeA->m_radius;
    manifold->pointCount = 0;

    // The edge axis is tested first; the polygon axis is e_unknown when no normal passes the
    // limits and none separates.
    EPAxis edgeAxis = ComputeEdgeSeparation();
    if (edgeAxis.separation > m_radius) return;
    EPAxis polygonAxis = ComputePolygonSeparation();
    if (polygonAxis.type != EPAxis::e_unknown && polygonAxis.separation > m_radius) return;

    // The polygon axis wins only when clearly better. Example: edge separation -0.1 gives a
    // threshold of -0.097, so polygon -0.09 wins and -0.1 does not.
    const float k_relativeTol = 0.98f;
    const float k_absoluteTol = 0.001f;
    EPAxis primaryAxis;
    if (polygonAxis.type == EPAxis::e_unknown) {
        primaryAxis = edgeAxis;
    } else if (polygonAxis.separation > k_relativeTol * edgeAxis.separation + k_absoluteTol) {
        primaryAxis = polygonAxis;
    } else {
        primaryAxis = edgeAxis;
    }

    b2ClipVertex ie[2];
    ReferenceFace rf;
    // With the edge as reference, the incident face is B's face most opposed to m_normal.
    if (primaryAxis.type == EPAxis::e_edgeA) {
        manifold->type = b2Manifold::e_faceA;
        int32_t bestIndex = 0;
        float bestValue = b2Dot(m_normal, m_polygonB.normals[0]);
        for (int32_t i = 1; i < m_polygonB.count; ++i) {
            float value = b2Dot(m_normal, m_polygonB.normals[i]);
            if (value < bestValue) {
                bestValue = value;
                bestIndex = i;
            }
        }
        int32_t i1 = bestIndex;
        int32_t i2 = i1 + 1 < m_polygonB.count ? i1 + 1 : 0;
        ie[0].v = m_polygonB.vertices[i1];
        ie[0].id.cf.indexA = 0;
        ie[0].id.cf.indexB = static_cast<uint8_t>(i1);
        ie[0].id.cf.typeA = b2_featureFace;
        ie[0].id.cf.typeB = b2_featureVertex;
        ie[1].v = m_polygonB.vertices[i2];
        ie[1].id.cf.indexA = 0;
        ie[1].id.cf.indexB = static_cast<uint8_t>(i2);
        ie[1].id.cf.typeA = b2_featureFace;
        ie[1].id.cf.typeB = b2_featureVertex;
        // On the back side the face runs from m_v2 to m_v1 with the negated normal, so its side
        // planes face outward.
        if (m_front) {
            rf.i1 = 0;
            rf.i2 = 1;
            rf.v1 = m_v1;
            rf.v2 = m_v2;
            rf.normal = m_normal1;
        } else {
            rf.i1 = 1;
            rf.i2 = 0;
            rf.v1 = m_v2;
            rf.v2 = m_v1;
            rf.normal = -m_normal1;
        }
    } else {
        // With B's face as reference, the edge itself is the incident segment.
        manifold->type = b2Manifold::e_faceB;
        ie[0].v = m_v1;
        ie[0].id.cf.indexA = 0;
        ie[0].id.cf.indexB = static_cast<uint8_t>(primaryAxis.index);
        ie[0].id.cf.typeA = b2_featureVertex;
        ie[0].id.cf.typeB = b2_featureFace;
        ie[1].v = m_v2;
        ie[1].id.cf.indexA = 0;
        ie[1].id.cf.indexB = static_cast<uint8_t>(primaryAxis.index);
        ie[1].id.cf.typeA = b2_featureVertex;
        ie[1].id.cf.typeB = b2_featureFace;
        rf.i1 = primaryAxis.index;
        rf.i2 = rf.i1 + 1 < m_polygonB.count ? rf.i1 + 1 : 0;
        rf.v1 = m_polygonB.vertices[rf.i1];
        rf.v2 = m_polygonB.vertices[rf.i2];
        rf.normal = m_polygonB.normals[rf.i1];
    }

    rf.sideNormal1.Set(rf.normal.y, -rf.normal.x);
    rf.sideNormal2 = -rf.sideNormal1;
    rf.sideOffset1 = b2Dot(rf.sideNormal1, rf.v1);
    rf.sideOffset2 = b2Dot(rf.sideNormal2, rf.v2);

    b2ClipVertex clipPoints1[2];
    b2ClipVertex clipPoints2[2];
    // Both clips must leave two points, or the test ends with pointCount still 0.
    if (b2ClipSegmentToLine(clipPoints1, ie, rf.sideNormal1, rf.sideOffset1, rf.i1) < b2_maxManifoldPoints)
        return;
    if (b2ClipSegmentToLine(clipPoints2, clipPoints1, rf.sideNormal2, rf.sideOffset2, rf.i2) <
        b2_maxManifoldPoints) {
        return;
    }

    // The faceA data stays in the edge's frame; the faceB data is taken from polygonB's own
    // arrays, so it is in B's frame.
    if (primaryAxis.type == EPAxis::e_edgeA) {
        manifold->localNormal = rf.normal;
        manifold->localPoint = rf.v1;
    } else {
        manifold->localNormal = polygonB->m_normals[rf.i1];
        manifold->localPoint = polygonB->m_vertices[rf.i1];
    }

    int32_t pointCount = 0;
    for (int32_t i = 0; i < b2_maxManifoldPoints; ++i) {
        // Separation of each clip point is measured from rf.v1 along the reference normal.
        float separation = b2Dot(rf.normal, clipPoints2[i].v - rf.v1);
        if (separation <= m_radius) {
            b2ManifoldPoint* cp = manifold->points + pointCount;
            if (primaryAxis.type == EPAxis::e_edgeA) {
                // Edge reference: clip points are moved back into B's frame. Polygon reference:
                // clip points are the edge's own vertices, already in A's frame, and the id's A
                // and B fields are swapped.
                cp->localPoint = b2MulT(m_xf, clipPoints2[i].v);
                cp->id = clipPoints2[i].id;
            } else {
                cp->localPoint = clipPoints2[i].v;
                cp->id.cf.typeA = clipPoints2[i].id.cf.typeB;
                cp->id.cf.typeB = clipPoints2[i].id.cf.typeA;
                cp->id.cf.indexA = clipPoints2[i].id.cf.indexB;
                cp->id.cf.indexB = clipPoints2[i].id.cf.indexA;
            }
            ++pointCount;
        }
    }
    manifold->pointCount = pointCount;
}

// Deepest projection of B's vertices onto m_normal from m_v1; index 0 marks the front side, 1 the
// back.
EPAxis EPCollider::ComputeEdgeSeparation() const {
    EPAxis axis;
    axis.type = EPAxis::e_edgeA;
    axis.index = m_front ? 0 : 1;
    axis.separation = FLT_MAX;
    for (int32_t i = 0; i < m_polygonB.count; ++i) {
        float s = b2Dot(m_normal, m_polygonB.vertices[i] - m_v1);
        if (s < axis.separation) axis.separation = s;
    }
    return axis;
}

// For each negated B normal, s is the deeper of the two edge endpoints past that face; the first
// face beyond m_radius is returned at once as separating.
EPAxis EPCollider::ComputePolygonSeparation() const {
    EPAxis axis;
    b2Vec2 perp(-m_normal.y, m_normal.x);
    for (int32_t i = 0; i < m_polygonB.count; ++i) {
        b2Vec2 n = -m_polygonB.normals[i];
        float s1 = b2Dot(n, m_polygonB.vertices[i] - m_v1);
        float s2 = b2Dot(n, m_polygonB.vertices[i] - m_v2);
        float s = b2MinT(s1, s2);
        if (s > m_radius) {
            axis.type = EPAxis::e_edgeB;
            axis.index = i;
            axis.separation = s;
            return axis;
        }
        // Only normals inside the accepted range can be the reference face.
        if (b2Dot(n, perp) >= 0.0f) {
            if (b2Dot(n - m_upperLimit, m_normal) < -b2_angularSlop) continue;
        } else {
            if (b2Dot(n - m_lowerLimit, m_normal) < -b2_angularSlop) continue;
        }
        // Among the normals inside the range, the largest separation is kept.
        if (s > axis.separation) {
            axis.type = EPAxis::e_edgeB;
            axis.index = i;
            axis.separation = s;
        }
    }
    return axis;
}

} // namespace

void b2CollideEdgeAndPolygon(b2Manifold* manifold, const b2EdgeShape* edgeA, const b2Transform& xfA,
                             const b2PolygonShape* polygonB, const b2Transform& xfB) {
    // A fresh collider each call, so no state carries from one pair to the next.
    EPCollider collider;
    collider.Collide(manifold, edgeA, xfA, polygonB, xfB);
}

// Runs the distance routine with radii included and counts the shapes as overlapping when the
// distance is below ten times FLT_EPSILON.
bool b2TestOverlap(const b2Shape* shapeA, int32_t indexA, const b2Shape* shapeB, int32_t indexB,
                   const b2Transform& xfA, const b2Transform& xfB) {
    b2DistanceInput input;
    input.proxyA.Set(shapeA, indexA);
    input.proxyB.Set(shapeB, indexB);
    input.transformA = xfA;
    input.transformB = xfB;
    input.useRadii = true;
    b2SimplexCache cache;
    b2DistanceOutput output;
    b2Distance(&output, &cache, &input);
    return output.distance < 10.0f * FLT_EPSILON;
}

} // namespace QEL
