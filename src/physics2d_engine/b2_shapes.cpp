/*
 * Implements point tests, ray casts, bounding boxes and mass for circle, edge, polygon and chain
 * shapes. Allocator clones are built with placement new and must be destroyed through
 * b2DestroyShape, which frees a block sized by m_type. Edges and chain segments share
 * RayCastSegment and SegmentAABB. A chain owns its vertex array through b2Alloc and b2Free, and a
 * loop stores its first vertex again at the end.
 */
#include "physics2d_engine/b2_shapes.h"

#include "physics2d_engine/b2_allocators.h"

#include <cstring>
#include <new>

namespace QEL {

namespace {

template <class T>
T* CloneInto(b2BlockAllocator* allocator, const T& shape) {
    // The block size must equal the one b2DestroyShape frees for this kind.
    void* memory = allocator->Allocate(static_cast<int32_t>(sizeof(T)));
    return new (memory) T(shape);
}

// Area centroid fanned from the origin; a polygon of (near) zero area has no defined one, so it
// gets the vertex mean instead of a division by zero.
b2Vec2 ComputeCentroid(const b2Vec2* vs, int32_t count) {
    b2Vec2 c;
    float area = 0.0f;
    const float inv3 = 1.0f / 3.0f;
    for (int32_t i = 0; i < count; ++i) {
        b2Vec2 p2 = vs[i];
        b2Vec2 p3 = i + 1 < count ? vs[i + 1] : vs[0];
        float triangleArea = 0.5f * b2Cross(p2, p3);
        area += triangleArea;
        // Each triangle (origin, p2, p3) adds its area times its centroid. E.g. the unit square
        // from (0,0) to (1,1) gives area 1 and centroid (0.5,0.5).
        c += triangleArea * inv3 * (p2 + p3);
    }
    if (std::fabs(area) <= FLT_EPSILON) {
        b2Vec2 mean;
        for (int32_t i = 0; i < count; ++i) mean += vs[i];
        return (1.0f / static_cast<float>(count)) * mean;
    }
    return (1.0f / area) * c;
}

bool RayCastSegment(b2RayCastOutput* output, const b2RayCastInput& input, const b2Transform& xf,
                    const b2Vec2& v1, const b2Vec2& v2) {
    // The ray is moved into the shape's local frame, so the vertices need no transform.
    b2Vec2 p1 = b2MulT(xf.q, input.p1 - xf.p);
    b2Vec2 p2 = b2MulT(xf.q, input.p2 - xf.p);
    b2Vec2 d = p2 - p1;
    b2Vec2 e = v2 - v1;
    b2Vec2 normal(e.y, -e.x);
    normal.Normalize();
    float numerator = b2Dot(normal, v1 - p1);
    float denominator = b2Dot(normal, d);
    // A ray parallel to the segment's line never hits.
    if (denominator == 0.0f) return false;
    float t = numerator / denominator;
    if (t < 0.0f || input.maxFraction < t) return false;
    b2Vec2 q = p1 + t * d;
    float rr = b2Dot(e, e);
    if (rr == 0.0f) return false;
    // Projection of the hit point onto the segment; only values from 0 to 1 lie on it.
    float s = b2Dot(q - v1, e) / rr;
    if (s < 0.0f || 1.0f < s) return false;
    output->fraction = t;
    // The normal is flipped to face the ray's start point.
    output->normal = numerator > 0.0f ? -b2Mul(xf.q, normal) : b2Mul(xf.q, normal);
    return true;
}

void SegmentAABB(b2AABB* aabb, const b2Transform& xf, const b2Vec2& a, const b2Vec2& b, float radius) {
    b2Vec2 v1 = b2Mul(xf, a);
    b2Vec2 v2 = b2Mul(xf, b);
    b2Vec2 r(radius, radius);
    aabb->lowerBound = b2Min(v1, v2) - r;
    aabb->upperBound = b2Max(v1, v2) + r;
}

} // namespace

void b2DestroyShape(b2Shape* shape, b2BlockAllocator* allocator) {
    if (!shape) return;
    int32_t size = 0;
    // An unknown kind returns without destroying or freeing anything.
    switch (shape->m_type) {
    case b2Shape::e_circle:
        size = sizeof(b2CircleShape);
        break;
    case b2Shape::e_edge:
        size = sizeof(b2EdgeShape);
        break;
    case b2Shape::e_polygon:
        size = sizeof(b2PolygonShape);
        break;
    case b2Shape::e_chain:
        size = sizeof(b2ChainShape);
        break;
    default:
        return;
    }
    // Explicit destructor call, because the object was made with placement new.
    shape->~b2Shape();
    allocator->Free(shape, size);
}

// Circle

b2Shape* b2CircleShape::Clone(b2BlockAllocator* allocator) const {
    return CloneInto(allocator, *this);
}

bool b2CircleShape::TestPoint(const b2Transform& xf, const b2Vec2& p) const {
    b2Vec2 d = p - b2Mul(xf, m_p);
    // A point on the boundary counts as inside.
    return b2Dot(d, d) <= m_radius * m_radius;
}

bool b2CircleShape::RayCast(b2RayCastOutput* output, const b2RayCastInput& input, const b2Transform& xf,
                            int32_t) const {
    b2Vec2 s = input.p1 - b2Mul(xf, m_p);
    float b = b2Dot(s, s) - m_radius * m_radius;
    b2Vec2 r = input.p2 - input.p1;
    float c = b2Dot(s, r);
    float rr = b2Dot(r, r);
    // Discriminant of |s + a r|² = radius² with a scaled by rr. A zero-length ray is rejected.
    float sigma = c * c - rr * b;
    if (sigma < 0.0f || rr < FLT_EPSILON) return false;
    // The smaller root is the entry point. A ray starting inside gives a < 0 and no hit. E.g.
    // radius 1 at the origin and a ray from (-2,0) to (2,0) give a = 4, so the fraction is 4/16 =
    // 0.25.
    float a = -(c + std::sqrt(sigma));
    if (0.0f <= a && a <= input.maxFraction * rr) {
        a /= rr;
        output->fraction = a;
        output->normal = s + a * r;
        output->normal.Normalize();
        return true;
    }
    return false;
}

void b2CircleShape::ComputeAABB(b2AABB* aabb, const b2Transform& xf, int32_t) const {
    b2Vec2 p = b2Mul(xf, m_p);
    aabb->lowerBound = {p.x - m_radius, p.y - m_radius};
    aabb->upperBound = {p.x + m_radius, p.y + m_radius};
}

void b2CircleShape::ComputeMass(b2MassData* massData, float density) const {
    // Inertia is taken about the body origin by the parallel-axis term |m_p|².
    massData->mass = density * b2_pi * m_radius * m_radius;
    massData->center = m_p;
    massData->I = massData->mass * (0.5f * m_radius * m_radius + b2Dot(m_p, m_p));
}

// Edge

b2Shape* b2EdgeShape::Clone(b2BlockAllocator* allocator) const {
    return CloneInto(allocator, *this);
}

bool b2EdgeShape::RayCast(b2RayCastOutput* output, const b2RayCastInput& input, const b2Transform& xf,
                          int32_t) const {
    return RayCastSegment(output, input, xf, m_vertex1, m_vertex2);
}

void b2EdgeShape::ComputeAABB(b2AABB* aabb, const b2Transform& xf, int32_t) const {
    SegmentAABB(aabb, xf, m_vertex1, m_vertex2, m_radius);
}

void b2EdgeShape::ComputeMass(b2MassData* massData, float) const {
    // Edges are massless; the centre is only their midpoint.
    massData->mass = 0.0f;
    massData->center = 0.5f * (m_vertex1 + m_vertex2);
    massData->I = 0.0f;
}

// Polygon

b2Shape* b2PolygonShape::Clone(b2BlockAllocator* allocator) const {
    return CloneInto(allocator, *this);
}

void b2PolygonShape::SetAsBox(float hx, float hy) {
    m_count = 4;
    m_vertices[0] = {-hx, -hy};
    m_vertices[1] = {hx, -hy};
    m_vertices[2] = {hx, hy};
    m_vertices[3] = {-hx, hy};
    m_normals[0] = {0.0f, -1.0f};
    m_normals[1] = {1.0f, 0.0f};
    m_normals[2] = {0.0f, 1.0f};
    m_normals[3] = {-1.0f, 0.0f};
    m_centroid.SetZero();
}

// The vertices are rotated by angle and then moved by center; the normals are only rotated.
void b2PolygonShape::SetAsBox(float hx, float hy, const b2Vec2& center, float angle) {
    SetAsBox(hx, hy);
    m_centroid = center;
    b2Transform xf;
    xf.p = center;
    xf.q.Set(angle);
    for (int32_t i = 0; i < m_count; ++i) {
        m_vertices[i] = b2Mul(xf, m_vertices[i]);
        m_normals[i] = b2Mul(xf.q, m_normals[i]);
    }
}

void b2PolygonShape::Set(const b2Vec2* points, int32_t count) {
    if (count < 3 || count > b2_maxPolygonVertices) {
        SetAsBox(1.0f, 1.0f);
        return;
    }
    m_count = count;
    for (int32_t i = 0; i < count; ++i) m_vertices[i] = points[i];
    for (int32_t i = 0; i < count; ++i) {
        int32_t j = i + 1 < count ? i + 1 : 0;
        b2Vec2 edge = m_vertices[j] - m_vertices[i];
        // Right perpendicular of each edge, which faces outward when the points run
        // counter-clockwise.
        m_normals[i] = {edge.y, -edge.x};
        m_normals[i].Normalize();
    }
    m_centroid = ComputeCentroid(m_vertices, count);
}

bool b2PolygonShape::TestPoint(const b2Transform& xf, const b2Vec2& p) const {
    b2Vec2 local = b2MulT(xf.q, p - xf.p);
    for (int32_t i = 0; i < m_count; ++i) {
        // A point lies outside if it is ahead of any edge; a point on an edge counts as inside.
        if (b2Dot(m_normals[i], local - m_vertices[i]) > 0.0f) return false;
    }
    return true;
}

bool b2PolygonShape::RayCast(b2RayCastOutput* output, const b2RayCastInput& input, const b2Transform& xf,
                             int32_t) const {
    b2Vec2 p1 = b2MulT(xf.q, input.p1 - xf.p);
    b2Vec2 p2 = b2MulT(xf.q, input.p2 - xf.p);
    b2Vec2 d = p2 - p1;
    // Clips the ray's fraction range against each edge's half-plane. Entering edges (denominator <
    // 0) raise lower and record index; leaving edges lower upper.
    float lower = 0.0f, upper = input.maxFraction;
    int32_t index = -1;
    for (int32_t i = 0; i < m_count; ++i) {
        float numerator = b2Dot(m_normals[i], m_vertices[i] - p1);
        float denominator = b2Dot(m_normals[i], d);
        if (denominator == 0.0f) {
            // Parallel to an edge and outside it, the ray can never be inside.
            if (numerator < 0.0f) return false;
        } else if (denominator < 0.0f && numerator < lower * denominator) {
            lower = numerator / denominator;
            index = i;
        } else if (denominator > 0.0f && numerator < upper * denominator) {
            upper = numerator / denominator;
        }
        if (upper < lower) return false;
    }
    // An index of -1 means no edge was entered, e.g. the start lies inside, so no hit is reported.
    if (index >= 0) {
        output->fraction = lower;
        output->normal = b2Mul(xf.q, m_normals[index]);
        return true;
    }
    return false;
}

void b2PolygonShape::ComputeAABB(b2AABB* aabb, const b2Transform& xf, int32_t) const {
    b2Vec2 lower = b2Mul(xf, m_vertices[0]);
    b2Vec2 upper = lower;
    for (int32_t i = 1; i < m_count; ++i) {
        b2Vec2 v = b2Mul(xf, m_vertices[i]);
        lower = b2Min(lower, v);
        upper = b2Max(upper, v);
    }
    b2Vec2 r(m_radius, m_radius);
    aabb->lowerBound = lower - r;
    aabb->upperBound = upper + r;
}

void b2PolygonShape::ComputeMass(b2MassData* massData, float density) const {
    // Sums are taken relative to the vertex mean s to keep values near zero.
    b2Vec2 s;
    for (int32_t i = 0; i < m_count; ++i) s += m_vertices[i];
    s *= 1.0f / static_cast<float>(m_count);

    b2Vec2 center;
    float area = 0.0f, I = 0.0f;
    const float inv3 = 1.0f / 3.0f;
    for (int32_t i = 0; i < m_count; ++i) {
        b2Vec2 e1 = m_vertices[i] - s;
        b2Vec2 e2 = i + 1 < m_count ? m_vertices[i + 1] - s : m_vertices[0] - s;
        float D = b2Cross(e1, e2);
        float triangleArea = 0.5f * D;
        area += triangleArea;
        center += triangleArea * inv3 * (e1 + e2);
        float intx2 = e1.x * e1.x + e2.x * e1.x + e2.x * e2.x;
        float inty2 = e1.y * e1.y + e2.y * e1.y + e2.y * e2.y;
        I += (0.25f * inv3 * D) * (intx2 + inty2);
    }
    massData->mass = density * area;
    if (area > FLT_EPSILON) center *= 1.0f / area;
    massData->center = center + s;
    massData->I =
        density * I + massData->mass * (b2Dot(massData->center, massData->center) - b2Dot(center, center));
}

// Chain

b2ChainShape::~b2ChainShape() {
    b2Free(m_vertices);
    m_vertices = nullptr;
    m_count = 0;
}

void b2ChainShape::CreateChain(const b2Vec2* points, int32_t count) {
    // A negative count is treated as an empty chain.
    if (count < 0) count = 0;
    b2Vec2* vertices =
        count > 0 ? static_cast<b2Vec2*>(b2Alloc(count * static_cast<int32_t>(sizeof(b2Vec2)))) : nullptr;
    // The new array is filled before the old one is freed, so points may lie inside this chain's
    // own current array.
    if (count > 0) std::memcpy(vertices, points, static_cast<size_t>(count) * sizeof(b2Vec2));
    b2Free(m_vertices);
    m_vertices = vertices;
    m_count = count;
    m_prevVertex.SetZero();
    m_nextVertex.SetZero();
    m_hasPrevVertex = m_hasNextVertex = false;
}

void b2ChainShape::CreateLoop(const b2Vec2* points, int32_t count) {
    // Fewer than 3 points leave the chain unchanged.
    if (count < 3) return;
    auto* vertices = static_cast<b2Vec2*>(b2Alloc((count + 1) * static_cast<int32_t>(sizeof(b2Vec2))));
    std::memcpy(vertices, points, static_cast<size_t>(count) * sizeof(b2Vec2));
    // The closing copy of the first vertex means 4 points are stored as 5 vertices, giving 4 child
    // edges.
    vertices[count] = vertices[0];
    b2Free(m_vertices);
    m_vertices = vertices;
    m_count = count + 1;
    // The ghost vertices wrap around the loop, so both ends have neighbours.
    m_prevVertex = vertices[count - 1];
    m_nextVertex = vertices[1];
    m_hasPrevVertex = m_hasNextVertex = true;
}

void b2ChainShape::GetChildEdge(b2EdgeShape* edge, int32_t index) const {
    edge->m_type = e_edge;
    edge->m_radius = m_radius;
    edge->m_vertex1 = m_vertices[index];
    edge->m_vertex2 = m_vertices[index + 1];
    // Inner neighbours come from the array; at the ends the chain's own ghost vertices and flags
    // are used.
    if (index > 0) {
        edge->m_vertex0 = m_vertices[index - 1];
        edge->m_hasVertex0 = true;
    } else {
        edge->m_vertex0 = m_prevVertex;
        edge->m_hasVertex0 = m_hasPrevVertex;
    }
    if (index < m_count - 2) {
        edge->m_vertex3 = m_vertices[index + 2];
        edge->m_hasVertex3 = true;
    } else {
        edge->m_vertex3 = m_nextVertex;
        edge->m_hasVertex3 = m_hasNextVertex;
    }
}

void b2ChainShape::CopyInto(b2ChainShape* copy) const {
    // CreateChain copies every stored vertex and resets the ghosts, so they are restored
    // afterward.
    copy->CreateChain(m_vertices, m_count);
    copy->m_prevVertex = m_prevVertex;
    copy->m_nextVertex = m_nextVertex;
    copy->m_hasPrevVertex = m_hasPrevVertex;
    copy->m_hasNextVertex = m_hasNextVertex;
}

b2Shape* b2ChainShape::Clone(b2BlockAllocator* allocator) const {
    void* memory = allocator->Allocate(static_cast<int32_t>(sizeof(b2ChainShape)));
    auto* copy = new (memory) b2ChainShape;
    try {
        // If copying throws, the half-built copy is destroyed and its block returned before
        // rethrowing.
        CopyInto(copy);
    } catch (...) {
        b2DestroyShape(copy, allocator);
        throw;
    }
    return copy;
}

b2Shape* b2ChainShape::Clone() const {
    auto* copy = new b2ChainShape;
    try {
        CopyInto(copy);
    } catch (...) {
        delete copy;
        throw;
    }
    return copy;
}

bool b2ChainShape::RayCast(b2RayCastOutput* output, const b2RayCastInput& input, const b2Transform& xf,
                           int32_t childIndex) const {
    // i2 is the next vertex, wrapping to 0 after the last one.
    int32_t i2 = childIndex + 1 == m_count ? 0 : childIndex + 1;
    return RayCastSegment(output, input, xf, m_vertices[childIndex], m_vertices[i2]);
}

void b2ChainShape::ComputeAABB(b2AABB* aabb, const b2Transform& xf, int32_t childIndex) const {
    int32_t i2 = childIndex + 1 == m_count ? 0 : childIndex + 1;
    SegmentAABB(aabb, xf, m_vertices[childIndex], m_vertices[i2], 0.0f);
}

void b2ChainShape::ComputeMass(b2MassData* massData, float) const {
    // Chains are massless.
    massData->mass = 0.0f;
    massData->center.SetZero();
    massData->I = 0.0f;
}

} // namespace QEL
