#pragma once
// What the world tells its users: destruction of joints and fixtures with their body, contact
// filtering, contact events, ray-cast hits, and debug drawing.

#include "physics2d_engine/b2_collision.h"

namespace QEL {

class b2Fixture;
class b2Joint;
class b2Contact;

class b2DestructionListener {
public:
    virtual ~b2DestructionListener() = default;
    virtual void SayGoodbye(b2Joint* joint) = 0;
    virtual void SayGoodbye(b2Fixture* fixture) = 0;
};

class b2ContactFilter {
public:
    virtual ~b2ContactFilter() = default;
    // Same non-zero group: collide when positive; otherwise category and mask bits decide.
    virtual bool ShouldCollide(b2Fixture* fixtureA, b2Fixture* fixtureB);
};

struct b2ContactImpulse {
    float normalImpulses[b2_maxManifoldPoints];
    float tangentImpulses[b2_maxManifoldPoints];
    int32_t count;
};

// PostSolve runs on the thread that solves the contact's island.
class b2ContactListener {
public:
    virtual ~b2ContactListener() = default;
    virtual void BeginContact(b2Contact*) {}
    virtual void EndContact(b2Contact*) {}
    virtual void PreSolve(b2Contact*, const b2Manifold*) {}
    virtual void PostSolve(b2Contact*, const b2ContactImpulse*) {}
};

class b2RayCastCallback {
public:
    virtual ~b2RayCastCallback() = default;
    // -1 ignores the fixture, 0 ends the cast, a fraction clips the ray to it.
    virtual float ReportFixture(b2Fixture* fixture, const b2Vec2& point, const b2Vec2& normal,
                                float fraction) = 0;
};

b2ContactFilter* b2GetDefaultContactFilter();
b2ContactListener* b2GetDefaultContactListener();

struct b2Color {
    float r = 0.5f, g = 0.5f, b = 0.5f, a = 1.0f;
    b2Color() = default;
    constexpr b2Color(float rIn, float gIn, float bIn, float aIn = 1.0f) : r(rIn), g(gIn), b(bIn), a(aIn) {}
};

// The debug-draw target of b2World::DrawDebugData; coordinates in world metres.
class b2Draw {
public:
    enum {
        e_shapeBit = 0x0001,
        e_jointBit = 0x0002,
        e_aabbBit = 0x0004,
        e_centerOfMassBit = 0x0010,
    };
    virtual ~b2Draw() = default;
    void SetFlags(uint32_t flags) { m_drawFlags = flags; }
    uint32_t GetFlags() const { return m_drawFlags; }

    virtual void DrawPolygon(const b2Vec2* vertices, int32_t vertexCount, const b2Color& color) = 0;
    virtual void DrawSolidPolygon(const b2Vec2* vertices, int32_t vertexCount, const b2Color& color) = 0;
    virtual void DrawCircle(const b2Vec2& center, float radius, const b2Color& color) = 0;
    virtual void DrawSolidCircle(const b2Vec2& center, float radius, const b2Vec2& axis,
                                 const b2Color& color) = 0;
    virtual void DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& color) = 0;
    virtual void DrawTransform(const b2Transform&) {}
    virtual void DrawPoint(const b2Vec2& p, float size, const b2Color& color) = 0;

protected:
    uint32_t m_drawFlags = 0;
};

} // namespace QEL
