#pragma once
// Collision shapes in body-local metres: circle, segment (edge), convex polygon of up to 12
// vertices and chain of segments. A chain is the only shape with several children (its segments).

#include "physics2d_engine/b2_collision.h"

namespace QEL {

class b2BlockAllocator;

class b2Shape {
public:
    enum Type { e_circle = 0, e_edge = 1, e_polygon = 2, e_chain = 3, e_typeCount = 4 };

    virtual ~b2Shape() = default;
    // A copy in the block allocator (freed by kind through b2DestroyShape) or on the heap.
    virtual b2Shape* Clone(b2BlockAllocator* allocator) const = 0;
    virtual b2Shape* Clone() const = 0;
    virtual int32_t GetChildCount() const = 0;
    virtual bool TestPoint(const b2Transform& xf, const b2Vec2& p) const = 0;
    virtual bool RayCast(b2RayCastOutput* output, const b2RayCastInput& input, const b2Transform& xf,
                         int32_t childIndex) const = 0;
    virtual void ComputeAABB(b2AABB* aabb, const b2Transform& xf, int32_t childIndex) const = 0;
    virtual void ComputeMass(b2MassData* massData, float density) const = 0;

    Type GetType() const { return m_type; }

    Type m_type = e_circle;
    float m_radius = 0.0f;
};

// Destroys a shape made by Clone(allocator) and returns its block by the size of its kind.
void b2DestroyShape(b2Shape* shape, b2BlockAllocator* allocator);

class b2CircleShape final : public b2Shape {
public:
    b2CircleShape() { m_type = e_circle, m_radius = 0.0f; }
    b2Shape* Clone(b2BlockAllocator* allocator) const override;
    b2Shape* Clone() const override { return new b2CircleShape(*this); }
    int32_t GetChildCount() const override { return 1; }
    bool TestPoint(const b2Transform& xf, const b2Vec2& p) const override;
    bool RayCast(b2RayCastOutput* output, const b2RayCastInput& input, const b2Transform& xf,
                 int32_t childIndex) const override;
    void ComputeAABB(b2AABB* aabb, const b2Transform& xf, int32_t childIndex) const override;
    void ComputeMass(b2MassData* massData, float density) const override;

    b2Vec2 m_p;
};

class b2EdgeShape final : public b2Shape {
public:
    b2EdgeShape() { m_type = e_edge, m_radius = b2_polygonRadius; }
    void Set(const b2Vec2& v1, const b2Vec2& v2) {
        m_vertex1 = v1;
        m_vertex2 = v2;
        m_hasVertex0 = m_hasVertex3 = false;
    }
    b2Shape* Clone(b2BlockAllocator* allocator) const override;
    b2Shape* Clone() const override { return new b2EdgeShape(*this); }
    int32_t GetChildCount() const override { return 1; }
    bool TestPoint(const b2Transform&, const b2Vec2&) const override { return false; }
    bool RayCast(b2RayCastOutput* output, const b2RayCastInput& input, const b2Transform& xf,
                 int32_t childIndex) const override;
    void ComputeAABB(b2AABB* aabb, const b2Transform& xf, int32_t childIndex) const override;
    void ComputeMass(b2MassData* massData, float density) const override;

    b2Vec2 m_vertex1, m_vertex2;
    b2Vec2 m_vertex0, m_vertex3; // ghost vertices of the neighbouring segments
    bool m_hasVertex0 = false, m_hasVertex3 = false;
};

class b2PolygonShape final : public b2Shape {
public:
    b2PolygonShape() { m_type = e_polygon, m_radius = b2_polygonRadius; }
    b2Shape* Clone(b2BlockAllocator* allocator) const override;
    b2Shape* Clone() const override { return new b2PolygonShape(*this); }
    int32_t GetChildCount() const override { return 1; }
    bool TestPoint(const b2Transform& xf, const b2Vec2& p) const override;
    bool RayCast(b2RayCastOutput* output, const b2RayCastInput& input, const b2Transform& xf,
                 int32_t childIndex) const override;
    void ComputeAABB(b2AABB* aabb, const b2Transform& xf, int32_t childIndex) const override;
    void ComputeMass(b2MassData* massData, float density) const override;

    // Takes the points as given (no hull, no welding); fewer than 3 or more than 12 give the 2 x 2
    // box about the origin.
    void Set(const b2Vec2* points, int32_t count);
    void SetAsBox(float hx, float hy);
    void SetAsBox(float hx, float hy, const b2Vec2& center, float angle);

    b2Vec2 m_centroid;
    b2Vec2 m_vertices[b2_maxPolygonVertices];
    b2Vec2 m_normals[b2_maxPolygonVertices];
    int32_t m_count = 0;
};

class b2ChainShape final : public b2Shape {
public:
    b2ChainShape() { m_type = e_chain, m_radius = b2_polygonRadius; }
    ~b2ChainShape() override;
    b2ChainShape(const b2ChainShape&) = delete;
    b2ChainShape& operator=(const b2ChainShape&) = delete;

    // On a fresh chain: an open chain of count points, or a closed loop (3 points at least).
    void CreateChain(const b2Vec2* points, int32_t count);
    void CreateLoop(const b2Vec2* points, int32_t count);
    void GetChildEdge(b2EdgeShape* edge, int32_t index) const;

    b2Shape* Clone(b2BlockAllocator* allocator) const override;
    b2Shape* Clone() const override;
    int32_t GetChildCount() const override { return m_count - 1; }
    bool TestPoint(const b2Transform&, const b2Vec2&) const override { return false; }
    bool RayCast(b2RayCastOutput* output, const b2RayCastInput& input, const b2Transform& xf,
                 int32_t childIndex) const override;
    void ComputeAABB(b2AABB* aabb, const b2Transform& xf, int32_t childIndex) const override;
    void ComputeMass(b2MassData* massData, float density) const override;

    b2Vec2* m_vertices = nullptr;
    int32_t m_count = 0;
    b2Vec2 m_prevVertex, m_nextVertex;
    bool m_hasPrevVertex = false, m_hasNextVertex = false;

private:
    void CopyInto(b2ChainShape* copy) const;
};

} // namespace QEL
