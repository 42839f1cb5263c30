/*
 * Finds the closest points of two convex proxies with a simplex search that resumes from a cache.
 * On top of that, it finds when two swept proxies first come within a target separation, and it
 * reads the monotonic clock for a timer. b2DistanceProxy::Set turns a shape child into a vertex
 * list plus a radius. b2Distance grows and reduces a Simplex of Minkowski-difference vertices,
 * then writes the surviving index pairs back to the cache. b2TimeOfImpact calls b2Distance at the
 * current time t1 and builds a SeparationFunction from the resulting cache. It then pushes t1
 * forward by root finding along that axis, and the same cache is read and overwritten on every
 * pass.
 */
#include "physics2d_engine/b2_distance.h"

#include "physics2d_engine/b2_shapes.h"

#include <time.h>

namespace QEL {

// Circles and polygons point m_vertices into the shape's own storage, so the proxy is only valid
// while the shape lives. Chains and edges copy their two endpoints into m_buffer. Any other type
// leaves the proxy unchanged.
void b2DistanceProxy::Set(const b2Shape* shape, int32_t index) {
    switch (shape->GetType()) {
    case b2Shape::e_circle: {
        auto* circle = static_cast<const b2CircleShape*>(shape);
        // A circle is one vertex at its centre; its roundness lives entirely in m_radius.
        m_vertices = &circle->m_p;
        m_count = 1;
        m_radius = circle->m_radius;
        break;
    }
    case b2Shape::e_polygon: {
        auto* polygon = static_cast<const b2PolygonShape*>(shape);
        m_vertices = polygon->m_vertices;
        m_count = polygon->m_count;
        m_radius = polygon->m_radius;
        break;
    }
    case b2Shape::e_chain: {
        auto* chain = static_cast<const b2ChainShape*>(shape);
        m_buffer[0] = chain->m_vertices[index];
        // The last chain index wraps to vertex 0. For example, with 4 vertices, index 3 gives the
        // segment from vertex 3 to vertex 0.
        m_buffer[1] = index + 1 < chain->m_count ? chain->m_vertices[index + 1] : chain->m_vertices[0];
        m_vertices = m_buffer;
        m_count = 2;
        m_radius = chain->m_radius;
        break;
    }
    case b2Shape::e_edge: {
        auto* edge = static_cast<const b2EdgeShape*>(shape);
        m_buffer[0] = edge->m_vertex1;
        m_buffer[1] = edge->m_vertex2;
        m_vertices = m_buffer;
        m_count = 2;
        m_radius = edge->m_radius;
        break;
    }
    default:
        break;
    }
}

namespace {

// One Minkowski-difference vertex: w is wB minus wA, and a is its barycentric weight in the
// closest point.
struct SimplexVertex {
    b2Vec2 wA, wB, w;
    float a = 0.0f;
    int32_t indexA = 0, indexB = 0;
};

struct Simplex {
    SimplexVertex v[3];
    int32_t count = 0;

    void ReadCache(const b2SimplexCache* cache, const b2DistanceProxy* proxyA, const b2Transform& xfA,
                   const b2DistanceProxy* proxyB, const b2Transform& xfB) {
        count = cache->count;
        for (int32_t i = 0; i < count; ++i) {
            SimplexVertex& vertex = v[i];
            vertex.indexA = cache->indexA[i];
            vertex.indexB = cache->indexB[i];
            vertex.wA = b2Mul(xfA, proxyA->GetVertex(vertex.indexA));
            vertex.wB = b2Mul(xfB, proxyB->GetVertex(vertex.indexB));
            vertex.w = vertex.wB - vertex.wA;
            vertex.a = 0.0f;
        }
        // A cached simplex is thrown away if its size metric changed by more than a factor of two
        // or became tiny. For example, a cached length of 1.0 with a new length of 0.4 fails the
        // 0.5 test, and the search restarts.
        if (count > 1) {
            float metric1 = cache->metric;
            float metric2 = GetMetric();
            if (metric2 < 0.5f * metric1 || 2.0f * metric1 < metric2 || metric2 < FLT_EPSILON) count = 0;
        }
        // The search restarts from vertex 0 of each proxy with weight 1.
        if (count == 0) {
            SimplexVertex& vertex = v[0];
            vertex.indexA = 0;
            vertex.indexB = 0;
            vertex.wA = b2Mul(xfA, proxyA->GetVertex(0));
            vertex.wB = b2Mul(xfB, proxyB->GetVertex(0));
            vertex.w = vertex.wB - vertex.wA;
            vertex.a = 1.0f;
            count = 1;
        }
    }

    // Indices are stored as uint8_t, so only vertex indices up to 255 survive the round trip
    // through the cache.
    void WriteCache(b2SimplexCache* cache) const {
        cache->metric = GetMetric();
        cache->count = static_cast<uint16_t>(count);
        for (int32_t i = 0; i < count; ++i) {
            cache->indexA[i] = static_cast<uint8_t>(v[i].indexA);
            cache->indexB[i] = static_cast<uint8_t>(v[i].indexB);
        }
    }

    // For one vertex, this is the direction toward the origin. For a segment, it is the
    // perpendicular of e12 on the side holding the origin, chosen by the sign of the cross product
    // with minus w1.
    b2Vec2 GetSearchDirection() const {
        if (count == 1) return -v[0].w;
        b2Vec2 e12 = v[1].w - v[0].w;
        float sign = b2Cross(e12, -v[0].w);
        return sign > 0.0f ? b2Cross(1.0f, e12) : b2Cross(e12, 1.0f);
    }

    // The witness points are weighted sums of the kept vertices. Three vertices are only kept when
    // the origin is enclosed, so both witnesses coincide.
    void GetWitnessPoints(b2Vec2* pA, b2Vec2* pB) const {
        switch (count) {
        case 1:
            *pA = v[0].wA;
            *pB = v[0].wB;
            break;
        case 2:
            *pA = v[0].a * v[0].wA + v[1].a * v[1].wA;
            *pB = v[0].a * v[0].wB + v[1].a * v[1].wB;
            break;
        case 3:
            *pA = v[0].a * v[0].wA + v[1].a * v[1].wA + v[2].a * v[2].wA;
            *pB = *pA;
            break;
        default:
            break;
        }
    }

    // Segment length, or twice the signed triangle area. The cache stores this so that ReadCache
    // can tell whether a reused simplex is still plausible.
    float GetMetric() const {
        switch (count) {
        case 2:
            return b2Distance(v[0].w, v[1].w);
        case 3:
            return b2Cross(v[1].w - v[0].w, v[2].w - v[0].w);
        default:
            return 0.0f;
        }
    }

    // Reduces a segment by barycentric weights. If the origin projects before w1 (d12_2 ≤ 0), only
    // w1 stays; if it projects past w2, only w2 stays. Otherwise the weights are proportional. For
    // example, w1=(−1,1) and w2=(3,1) give e12=(4,0), d12_2=4 and d12_1=12. The weights are then
    // 0.75 and 0.25, and the closest point is (0,1).
    void Solve2() {
        b2Vec2 w1 = v[0].w, w2 = v[1].w;
        b2Vec2 e12 = w2 - w1;
        float d12_2 = -b2Dot(w1, e12);
        if (d12_2 <= 0.0f) {
            v[0].a = 1.0f;
            count = 1;
            return;
        }
        float d12_1 = b2Dot(w2, e12);
        if (d12_1 <= 0.0f) {
            v[1].a = 1.0f;
            count = 1;
            v[0] = v[1];
            return;
        }
        float inv = 1.0f / (d12_1 + d12_2);
        v[0].a = d12_1 * inv;
        v[1].a = d12_2 * inv;
        count = 2;
    }

    // Tests the regions of the triangle's vertices, edges and interior in turn, keeping the
    // smallest sub-simplex that holds the closest point. n123 carries the winding sign into the
    // edge tests, so either orientation works.
    void Solve3() {
        b2Vec2 w1 = v[0].w, w2 = v[1].w, w3 = v[2].w;
        b2Vec2 e12 = w2 - w1;
        float d12_1 = b2Dot(w2, e12), d12_2 = -b2Dot(w1, e12);
        b2Vec2 e13 = w3 - w1;
        float d13_1 = b2Dot(w3, e13), d13_2 = -b2Dot(w1, e13);
        b2Vec2 e23 = w3 - w2;
        float d23_1 = b2Dot(w3, e23), d23_2 = -b2Dot(w2, e23);
        float n123 = b2Cross(e12, e13);
        float d123_1 = n123 * b2Cross(w2, w3);
        float d123_2 = n123 * b2Cross(w3, w1);
        float d123_3 = n123 * b2Cross(w1, w2);

        if (d12_2 <= 0.0f && d13_2 <= 0.0f) {
            v[0].a = 1.0f;
            count = 1;
            return;
        }
        if (d12_1 > 0.0f && d12_2 > 0.0f && d123_3 <= 0.0f) {
            float inv = 1.0f / (d12_1 + d12_2);
            v[0].a = d12_1 * inv;
            v[1].a = d12_2 * inv;
            count = 2;
            return;
        }
        if (d13_1 > 0.0f && d13_2 > 0.0f && d123_2 <= 0.0f) {
            float inv = 1.0f / (d13_1 + d13_2);
            v[0].a = d13_1 * inv;
            v[2].a = d13_2 * inv;
            count = 2;
            // Survivors are moved to the front of v, so the first count entries are always the
            // live ones.
            v[1] = v[2];
            return;
        }
        if (d12_1 <= 0.0f && d23_2 <= 0.0f) {
            v[1].a = 1.0f;
            count = 1;
            v[0] = v[1];
            return;
        }
        if (d13_1 <= 0.0f && d23_1 <= 0.0f) {
            v[2].a = 1.0f;
            count = 1;
            v[0] = v[2];
            return;
        }
        if (d23_1 > 0.0f && d23_2 > 0.0f && d123_1 <= 0.0f) {
            float inv = 1.0f / (d23_1 + d23_2);
            v[1].a = d23_1 * inv;
            v[2].a = d23_2 * inv;
            count = 2;
            v[0] = v[2];
            return;
        }
        // The origin is inside the triangle, so all three weights are the normalized signed
        // sub-areas.
        float inv = 1.0f / (d123_1 + d123_2 + d123_3);
        v[0].a = d123_1 * inv;
        v[1].a = d123_2 * inv;
        v[2].a = d123_3 * inv;
        count = 3;
    }
};

} // namespace

// Each iteration reduces the simplex, then stops if the simplex encloses the origin or the search
// direction vanishes. Otherwise it adds the support pair along that direction. It also stops when
// the new pair repeats one held before this iteration's reduction, because the search can make no
// further progress.
void b2Distance(b2DistanceOutput* output, b2SimplexCache* cache, const b2DistanceInput* input) {
    const b2DistanceProxy* proxyA = &input->proxyA;
    const b2DistanceProxy* proxyB = &input->proxyB;
    b2Transform xfA = input->transformA;
    b2Transform xfB = input->transformB;

    Simplex simplex;
    simplex.ReadCache(cache, proxyA, xfA, proxyB, xfB);

    const int32_t maxIterations = 20;
    // The pre-reduction index pairs are saved because Solve2 and Solve3 may drop and reorder
    // vertices. The duplicate test must compare against the set that existed before reduction.
    int32_t saveA[3], saveB[3];
    int32_t iteration = 0;
    while (iteration < maxIterations) {
        int32_t saveCount = simplex.count;
        for (int32_t i = 0; i < saveCount; ++i) {
            saveA[i] = simplex.v[i].indexA;
            saveB[i] = simplex.v[i].indexB;
        }
        if (simplex.count == 2) {
            simplex.Solve2();
        } else if (simplex.count == 3) {
            simplex.Solve3();
        }
        if (simplex.count == 3) break;

        b2Vec2 d = simplex.GetSearchDirection();
        // A near-zero direction means the origin lies on the current point or segment, so the
        // cores touch or overlap.
        if (d.LengthSquared() < FLT_EPSILON * FLT_EPSILON) break;

        SimplexVertex* vertex = simplex.v + simplex.count;
        // A is supported along minus d and B along d, each in its own local frame by rotating d
        // back. This makes w the support of the difference B minus A along d.
        vertex->indexA = proxyA->GetSupport(b2MulT(xfA.q, -d));
        vertex->wA = b2Mul(xfA, proxyA->GetVertex(vertex->indexA));
        vertex->indexB = proxyB->GetSupport(b2MulT(xfB.q, d));
        vertex->wB = b2Mul(xfB, proxyB->GetVertex(vertex->indexB));
        vertex->w = vertex->wB - vertex->wA;
        ++iteration;

        bool duplicate = false;
        for (int32_t i = 0; i < saveCount; ++i) {
            if (vertex->indexA == saveA[i] && vertex->indexB == saveB[i]) {
                duplicate = true;
                break;
            }
        }
        if (duplicate) break;
        ++simplex.count;
    }

    simplex.GetWitnessPoints(&output->pointA, &output->pointB);
    output->distance = b2Distance(output->pointA, output->pointB);
    output->iterations = iteration;
    simplex.WriteCache(cache);

    // Radii are applied only after the search. If the cores are farther apart than rA + rB, both
    // witnesses move inward along the connecting normal and the distance shrinks by rA + rB.
    // Otherwise both points collapse to the midpoint with distance 0. For example, a core distance
    // of 5 with radii 1 and 2 reports a distance of 2.
    if (input->useRadii) {
        float rA = proxyA->m_radius, rB = proxyB->m_radius;
        if (output->distance > rA + rB && output->distance > FLT_EPSILON) {
            output->distance -= rA + rB;
            b2Vec2 normal = output->pointB - output->pointA;
            normal.Normalize();
            output->pointA += rA * normal;
            output->pointB -= rB * normal;
        } else {
            b2Vec2 p = 0.5f * (output->pointA + output->pointB);
            output->pointA = p;
            output->pointB = p;
            output->distance = 0.0f;
        }
    }
}

namespace {

// Measures the separation of two swept proxies along an axis fixed at t1. The axis is either a
// world-space direction between two points, or a face normal kept in the face owner's local frame
// together with the face midpoint.
struct SeparationFunction {
    enum Type { e_points, e_faceA, e_faceB };

    float Initialize(const b2SimplexCache* cache, const b2DistanceProxy* proxyA, const b2Sweep& sweepA,
                     const b2DistanceProxy* proxyB, const b2Sweep& sweepB, float t1) {
        m_proxyA = proxyA;
        m_proxyB = proxyB;
        m_sweepA = sweepA;
        m_sweepB = sweepB;
        b2Transform xfA, xfB;
        m_sweepA.GetTransform(&xfA, t1);
        m_sweepB.GetTransform(&xfB, t1);

        // A single cached pair gives the direction between the two points, and the returned value
        // is their distance.
        if (cache->count == 1) {
            m_type = e_points;
            b2Vec2 pointA = b2Mul(xfA, proxyA->GetVertex(cache->indexA[0]));
            b2Vec2 pointB = b2Mul(xfB, proxyB->GetVertex(cache->indexB[0]));
            m_axis = pointB - pointA;
            return m_axis.Normalize();
        }
        // Two vertices of one proxy make a face; the axis is its normal, turned towards the other.
        bool faceB = cache->indexA[0] == cache->indexA[1];
        // If both cache entries share A's vertex, the two distinct vertices, and therefore the
        // face, belong to B.
        m_type = faceB ? e_faceB : e_faceA;
        const b2DistanceProxy* faceProxy = faceB ? proxyB : proxyA;
        const uint8_t* faceIndices = faceB ? cache->indexB : cache->indexA;
        b2Vec2 local1 = faceProxy->GetVertex(faceIndices[0]);
        b2Vec2 local2 = faceProxy->GetVertex(faceIndices[1]);
        m_axis = b2Cross(local2 - local1, 1.0f);
        m_axis.Normalize();
        m_localPoint = 0.5f * (local1 + local2);
        // If the other proxy's vertex lies on the negative side, the normal is flipped so the
        // starting separation is positive.
        float s = Separation(xfA, xfB, cache->indexA[0], cache->indexB[0]);
        if (s < 0.0f) {
            m_axis = -m_axis;
            s = -s;
        }
        return s;
    }

    // The deepest pair of witness vertices along the axis at t, and their separation.
    float FindMinSeparation(int32_t* indexA, int32_t* indexB, float t) const {
        b2Transform xfA, xfB;
        m_sweepA.GetTransform(&xfA, t);
        m_sweepB.GetTransform(&xfB, t);
        *indexA = -1;
        *indexB = -1;
        switch (m_type) {
        case e_points:
            *indexA = m_proxyA->GetSupport(b2MulT(xfA.q, m_axis));
            *indexB = m_proxyB->GetSupport(b2MulT(xfB.q, -m_axis));
            break;
        case e_faceA:
            *indexB = m_proxyB->GetSupport(b2MulT(xfB.q, -b2Mul(xfA.q, m_axis)));
            break;
        case e_faceB:
            *indexA = m_proxyA->GetSupport(b2MulT(xfA.q, -b2Mul(xfB.q, m_axis)));
            break;
        default:
            return 0.0f;
        }
        return Separation(xfA, xfB, *indexA, *indexB);
    }

    // Evaluates a fixed vertex pair at time t, so root finding works on one continuous function
    // while t moves.
    float Evaluate(int32_t indexA, int32_t indexB, float t) const {
        b2Transform xfA, xfB;
        m_sweepA.GetTransform(&xfA, t);
        m_sweepB.GetTransform(&xfB, t);
        return Separation(xfA, xfB, indexA, indexB);
    }

    // The separation of the witness vertices along the axis (a face's index is unused).
    float Separation(const b2Transform& xfA, const b2Transform& xfB, int32_t indexA, int32_t indexB) const {
        switch (m_type) {
        case e_points:
            return b2Dot(b2Mul(xfB, m_proxyB->GetVertex(indexB)) - b2Mul(xfA, m_proxyA->GetVertex(indexA)),
                         m_axis);
        case e_faceA:
            return b2Dot(b2Mul(xfB, m_proxyB->GetVertex(indexB)) - b2Mul(xfA, m_localPoint),
                         b2Mul(xfA.q, m_axis));
        case e_faceB:
            return b2Dot(b2Mul(xfA, m_proxyA->GetVertex(indexA)) - b2Mul(xfB, m_localPoint),
                         b2Mul(xfB.q, m_axis));
        }
        return 0.0f;
    }

    const b2DistanceProxy* m_proxyA = nullptr;
    const b2DistanceProxy* m_proxyB = nullptr;
    b2Sweep m_sweepA, m_sweepB;
    Type m_type = e_points;
    b2Vec2 m_localPoint;
    b2Vec2 m_axis;
};

} // namespace

// The target is the total radius minus three slops, but never below one slop, and the tolerance is
// a quarter slop. For example, two polygons with zero radius give a target of exactly
// b2_linearSlop. output starts as unknown at tMax.
void b2TimeOfImpact(b2TOIOutput* output, const b2TOIInput* input) {
    output->state = b2TOIOutput::e_unknown;
    output->t = input->tMax;

    const b2DistanceProxy* proxyA = &input->proxyA;
    const b2DistanceProxy* proxyB = &input->proxyB;
    b2Sweep sweepA = input->sweepA;
    b2Sweep sweepB = input->sweepB;
    sweepA.Normalize();
    sweepB.Normalize();
    float tMax = input->tMax;

    float totalRadius = proxyA->m_radius + proxyB->m_radius;
    float target = b2MaxT(b2_linearSlop, totalRadius - 3.0f * b2_linearSlop);
    float tolerance = 0.25f * b2_linearSlop;

    float t1 = 0.0f;
    const int32_t maxIterations = 20;
    int32_t iteration = 0;
    b2SimplexCache cache;
    b2DistanceInput distanceInput;
    distanceInput.proxyA = input->proxyA;
    distanceInput.proxyB = input->proxyB;
    // Radii are left out here because target already allows for them.
    distanceInput.useRadii = false;

    for (;;) {
        b2Transform xfA, xfB;
        sweepA.GetTransform(&xfA, t1);
        sweepB.GetTransform(&xfB, t1);
        distanceInput.transformA = xfA;
        distanceInput.transformB = xfB;
        b2DistanceOutput distanceOutput;
        // The cache carries the simplex from one t1 to the next, so each call starts near the
        // previous answer.
        b2Distance(&distanceOutput, &cache, &distanceInput);

        // Overlapping cores are reported at t = 0.
        if (distanceOutput.distance <= 0.0f) {
            output->state = b2TOIOutput::e_overlapped;
            output->t = 0.0f;
            break;
        }
        if (distanceOutput.distance < target + tolerance) {
            output->state = b2TOIOutput::e_touching;
            output->t = t1;
            break;
        }

        SeparationFunction fcn;
        fcn.Initialize(&cache, proxyA, sweepA, proxyB, sweepB, t1);

        bool done = false;
        float t2 = tMax;
        // Each pass either settles t2 within tolerance, which advances t1, or picks a new deepest
        // pair at the new t2. The number of passes is capped at b2_maxPolygonVertices.
        for (int32_t pushBackIteration = 0; pushBackIteration < b2_maxPolygonVertices; ++pushBackIteration) {
            int32_t indexA, indexB;
            float s2 = fcn.FindMinSeparation(&indexA, &indexB, t2);
            // If the proxies are still beyond the target along this axis at tMax, no impact
            // happens within the interval.
            if (s2 > target + tolerance) {
                output->state = b2TOIOutput::e_separated;
                output->t = tMax;
                done = true;
                break;
            }
            // t2 is within tolerance of the target, so t1 moves there and the outer loop rebuilds
            // the axis.
            if (s2 > target - tolerance) {
                t1 = t2;
                break;
            }
            float s1 = fcn.Evaluate(indexA, indexB, t1);
            // At t1 the chosen pair is already deeper than the target, which b2Distance did not
            // report, so the result is marked failed.
            if (s1 < target - tolerance) {
                output->state = b2TOIOutput::e_failed;
                output->t = t1;
                done = true;
                break;
            }
            if (s1 <= target + tolerance) {
                output->state = b2TOIOutput::e_touching;
                output->t = t1;
                done = true;
                break;
            }
            // Mixed bisection and secant root finding.
            float a1 = t1, a2 = t2;
            for (int32_t rootIteration = 0; rootIteration < 50; ++rootIteration) {
                float t = (rootIteration & 1) ? a1 + (target - s1) * (a2 - a1) / (s2 - s1) : 0.5f * (a1 + a2);
                float s = fcn.Evaluate(indexA, indexB, t);
                if (std::fabs(s - target) < tolerance) {
                    // The root becomes the new t2, and the next pass looks for the deepest pair at
                    // that time.
                    t2 = t;
                    break;
                }
                if (s > target) {
                    a1 = t;
                    s1 = s;
                } else {
                    a2 = t;
                    s2 = s;
                }
            }
        }

        ++iteration;
        if (done) break;
        // After 20 outer passes, the search gives up and reports failed at the last t1.
        if (iteration == maxIterations) {
            output->state = b2TOIOutput::e_failed;
            output->t = t1;
            break;
        }
    }
}

void b2Timer::Reset() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The time is held as a double in milliseconds so sub-millisecond precision survives. Only the
    // elapsed difference is narrowed to float.
    start_ = static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1.0e6;
}

float b2Timer::GetMilliseconds() const {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    double ms = static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1.0e6;
    return static_cast<float>(ms - start_);
}

} // namespace QEL
