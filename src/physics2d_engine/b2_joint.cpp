/*
 * Helpers the joint kinds share: finding a body's slot in the island arrays, loading each body's
 * mass data into a joint's solver state, and dumping a joint as C++ statements that rebuild it.
 * The statements name bodies and joints by their indexes.
 */
#include "physics2d_engine/b2_joint.h"

#include "physics2d_engine/b2_body.h"
#include "physics2d_engine/b2_island.h"

#include <cstdio>

namespace QEL {

// Non-static bodies use their own index. Static ones are looked up in the island's map, giving -1
// if absent. With no map, as in time-of-impact islands, the body's own index is used.
int32_t b2Joint::IslandIndex(const b2SolverContext& data, const b2Body* body) {
    if (body->GetType() != b2_staticBody) return body->m_islandIndex;
    return data.staticBodies ? data.staticBodies->Find(body) : body->m_islandIndex;
}

// The values are read from the bodies at each call, so mass or centre changes since the last solve
// are picked up.
void b2Joint::LoadSolverBodies(const b2SolverContext& data, b2JointSolverBodies& bodies) const {
    bodies.indexA = IslandIndex(data, m_bodyA);
    bodies.indexB = IslandIndex(data, m_bodyB);
    bodies.localCenterA = m_bodyA->GetLocalCenter();
    bodies.localCenterB = m_bodyB->GetLocalCenter();
    bodies.invMassA = m_bodyA->GetInvMass();
    bodies.invMassB = m_bodyB->GetInvMass();
    bodies.invIA = m_bodyA->GetInvInertia();
    bodies.invIB = m_bodyB->GetInvInertia();
}

// The dump names a body by its m_islandIndex.
int32_t b2Joint::DumpIndex(const b2Body* body) {
    return body->m_islandIndex;
}

void b2Joint::WakeBody(b2Body* body) {
    body->Wake();
}

void b2Joint::Dump() {
    std::printf("// Dump is not supported for this joint type.\n");
}

void b2Joint::DumpHead(const char* defName) {
    std::printf("  %s jd;\n", defName);
    std::printf("  jd.bodyA = bodies[%d];\n", DumpIndex(m_bodyA));
    std::printf("  jd.bodyB = bodies[%d];\n", DumpIndex(m_bodyB));
    std::printf("  jd.collideConnected = bool(%d);\n", m_collideConnected ? 1 : 0);
}

void b2Joint::DumpTail() {
    std::printf("  joints[%d] = m_world->CreateJoint(&jd);\n", m_index);
}

void b2Joint::DumpVector(const char* name, const b2Vec2& v) {
    // %.15le prints a double in exponent form, and the trailing f makes each printed value a float
    // literal.
    std::printf("  jd.%s.Set(%.15lef, %.15lef);\n", name, static_cast<double>(v.x), static_cast<double>(v.y));
}

void b2Joint::DumpFloat(const char* name, float value) {
    std::printf("  jd.%s = %.15lef;\n", name, static_cast<double>(value));
}

void b2Joint::DumpBool(const char* name, bool value) {
    std::printf("  jd.%s = bool(%d);\n", name, value ? 1 : 0);
}

void b2Joint::DumpJoint(const char* name, const b2Joint* joint) {
    // Another joint is referred to by its m_index in the dumped joints array.
    std::printf("  jd.%s = joints[%d];\n", name, joint->m_index);
}

} // namespace QEL
