#pragma once
// Couples the coordinates of two revolute or prismatic joints: coordinate 1 + ratio *
// coordinate 2 stays constant. Body C and A are joint 1's bodies, D and B joint 2's; the world
// links the gear to A and B and destroys it before either of its joints.

#include "physics2d_engine/b2_joint.h"

namespace QEL {

struct b2GearJointDef : b2JointDef {
    b2GearJointDef() { type = e_gearJoint; }
    b2Joint* joint1 = nullptr;
    b2Joint* joint2 = nullptr;
    float ratio = 1.0f;
};

// The local centres, inverse masses and inertias of one side's first (C or D) and second (A or
// B) body.
struct b2GearSideBodies {
    b2Vec2 lcFirst, lcSecond;
    float mFirst, mSecond, iFirst, iSecond;
};

class b2GearJoint : public b2Joint {
public:
    explicit b2GearJoint(const b2GearJointDef* def);

    b2Vec2 GetAnchorA() const override;
    b2Vec2 GetAnchorB() const override;
    b2Vec2 GetReactionForce(float inv_dt) const override { return (inv_dt * m_impulse) * m_JvAC; }
    float GetReactionTorque(float inv_dt) const override { return inv_dt * m_impulse * m_JwA; }
    void Dump() override;

    b2Joint* GetJoint1() { return m_joint1; }
    b2Joint* GetJoint2() { return m_joint2; }
    float GetRatio() const { return m_ratio; }

    void InitVelocityConstraints(const b2SolverContext& data) override;
    void SolveVelocityConstraints(const b2SolverContext& data) override;
    bool SolvePositionConstraints(const b2SolverContext& data) override;
    int32_t GetAllocationSize() const override { return sizeof(b2GearJoint); }

private:
    b2GearSideBodies Side1Bodies() const;
    b2GearSideBodies Side2Bodies() const;

    b2Joint* m_joint1;
    b2Joint* m_joint2;
    int32_t m_typeA, m_typeB;
    b2Body* m_bodyC;
    b2Body* m_bodyD;
    b2Vec2 m_localAnchorA, m_localAnchorB, m_localAnchorC, m_localAnchorD;
    b2Vec2 m_localAxisC, m_localAxisD;
    float m_referenceAngleA = 0.0f, m_referenceAngleB = 0.0f;
    float m_constant;
    float m_ratio;
    float m_impulse = 0.0f;

    b2JointSolverBodies m_ab; // A and B
    b2JointSolverBodies m_cd; // C and D
    b2Vec2 m_JvAC, m_JvBD;
    float m_JwA = 0.0f, m_JwB = 0.0f, m_JwC = 0.0f, m_JwD = 0.0f;
    float m_mass = 0.0f;
};

} // namespace QEL
