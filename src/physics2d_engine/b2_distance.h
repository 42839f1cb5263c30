#pragma once
// Closest points of two convex shape children (GJK warm-started from a cache), the time of impact
// of two swept children (conservative advancement), and the millisecond timer of the step.

#include "physics2d_engine/b2_math.h"

#include <cstdint>

namespace QEL {

class b2Shape;

// A shape child seen as a vertex set with a radius.
struct b2DistanceProxy {
    void Set(const b2Shape* shape, int32_t index);
    int32_t GetSupport(const b2Vec2& d) const {
        int32_t best = 0;
        float bestValue = b2Dot(m_vertices[0], d);
        for (int32_t i = 1; i < m_count; ++i) {
            float value = b2Dot(m_vertices[i], d);
            if (value > bestValue) best = i, bestValue = value;
        }
        return best;
    }
    const b2Vec2& GetVertex(int32_t index) const { return m_vertices[index]; }

    b2Vec2 m_buffer[2];
    const b2Vec2* m_vertices = nullptr;
    int32_t m_count = 0;
    float m_radius = 0.0f;
};

struct b2SimplexCache {
    float metric = 0.0f;
    uint16_t count = 0;
    uint8_t indexA[3] = {0, 0, 0};
    uint8_t indexB[3] = {0, 0, 0};
};

struct b2DistanceInput {
    b2DistanceProxy proxyA, proxyB;
    b2Transform transformA, transformB;
    bool useRadii = false;
};

struct b2DistanceOutput {
    b2Vec2 pointA, pointB;
    float distance = 0.0f;
    int32_t iterations = 0;
};

void b2Distance(b2DistanceOutput* output, b2SimplexCache* cache, const b2DistanceInput* input);

struct b2TOIInput {
    b2DistanceProxy proxyA, proxyB;
    b2Sweep sweepA, sweepB;
    float tMax = 1.0f;
};

struct b2TOIOutput {
    enum State { e_unknown = 0, e_failed = 1, e_overlapped = 2, e_touching = 3, e_separated = 4 };
    State state = e_unknown;
    float t = 0.0f;
};

void b2TimeOfImpact(b2TOIOutput* output, const b2TOIInput* input);

// Milliseconds since creation or Reset, on the monotonic clock.
class b2Timer {
public:
    b2Timer() { Reset(); }
    void Reset();
    float GetMilliseconds() const;

private:
    double start_ = 0.0;
};

} // namespace QEL
