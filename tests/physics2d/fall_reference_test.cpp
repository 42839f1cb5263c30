// A box sprite falling onto the bottom wall follows the reference program's path for the same
// bodies in metres.
#include "commands/command_handlers.h"
#include "physics2d_engine/reference.h"
#include "physics_test_support.h"

using namespace QEL;
using namespace QELTest;
using namespace Physics2DReference;

namespace {

using FallReference = PhysicsTest;

// Copies an engine wall into a reference static body at the same position. The third vertex of a
// box polygon built around its centre is (half-width, half-height), which Box takes back. This
// assumes the wall's first fixture is a polygon.
Body StaticBox(const b2Body* wall) {
    Body body;
    body.type = 0;
    body.x = wall->GetPosition().x;
    body.y = wall->GetPosition().y;
    const auto* box = static_cast<const b2PolygonShape*>(wall->GetFixtureList()->GetShape());
    Fixture fixture;
    fixture.shape = Box(box->m_vertices[2].x, box->m_vertices[2].y);
    body.fixtures.push_back(fixture);
    return body;
}

TEST_F(FallReference, ABoxSpriteFallsAndSleepsAlongTheReferencePath) {
    // A 10×10 sprite at (45, 0) with physics mode 2 falls under gravity onto the bottom wall.
    const int id = CREATESPRITE_L_L(0);
    SETSPRITESIZE_0_L_F_F(id, 10, 10);
    SETSPRITEPOSITION_0_L_F_F(id, 45, 0);
    SETSPRITEPHYSICSON_0_L_L(id, 2);
    const cSprite* sprite = SpriteTable().Find(static_cast<std::uint32_t>(id));

    // The same world: the ground body, the four walls in creation order, then the box.
    Scene scene;
    // These settings must match the engine's own world, or the two paths drift apart from the
    // first step.
    scene.gravityY = 10.0f;
    scene.velocityIterations = 10;
    scene.positionIterations = 10;
    scene.steps = 240;
    Body ground;
    ground.type = 0;
    // The ground body has no fixtures. It comes first and the walls follow in the engine's
    // creation order, so the reference solves the bodies in the same sequence.
    scene.bodies.push_back(ground);
    const PhysicsGlobals& p = Physics();
    for (const b2Body* wall : {p.wallBottom, p.wallRight, p.wallLeft, p.wallTop})
        scene.bodies.push_back(StaticBox(wall));
    Body box;
    // The position is read from the engine body, so it is already in metres. A 10-unit sprite at
    // scale 0.2 is 2 m wide, which gives half-extents of 1 for the box below.
    box.x = sprite->body->GetPosition().x;
    box.y = sprite->body->GetPosition().y;
    Fixture fixture;
    fixture.shape = Box(1.0f, 1.0f);
    fixture.density = 1.0f;
    fixture.friction = 0.3f;
    fixture.restitution = 0.1f;
    box.fixtures.push_back(fixture);
    scene.bodies.push_back(box);
    // reference.bodies holds one entry per step, each a list of every body's state; back() is the
    // falling box because it was pushed last.
    const States reference = Physics2DTest::ReferenceStates(scene);
    ASSERT_EQ(reference.bodies.size(), 240u);

    bool touched = false;
    for (int step = 0; step < 240; ++step) {
        STEPPHYSICS_0_F(scene.dt);
        SpriteManager().Update(scene.dt);
        const BodyState& ref = reference.bodies[static_cast<std::size_t>(step)].back();
        // Once set, touched stays true. It is set when the reference box moves upward (vy < 0 in
        // this y-down frame) or when the engine body has a contact; from then on the tolerance
        // loosens from 1e-4 to 0.01.
        touched = touched || ref.vy < 0.0f || sprite->body->GetContactList() != nullptr;
        // Dividing metres by the 0.2 scale gives sprite units: for example, 9 m becomes 45.
        EXPECT_NEAR(sprite->y, ref.y / 0.2f, touched ? 0.01f : 1e-4f) << "step " << step + 1;
        EXPECT_NEAR(sprite->x, ref.x / 0.2f, touched ? 0.01f : 1e-4f) << "step " << step + 1;
    }
    // After 240 steps both the reference box and the engine's body must be asleep.
    EXPECT_FALSE(reference.bodies.back().back().awake);
    EXPECT_EQ(GETSPRITEPHYSICSISAWAKE_L_L(id), 0);
}

} // namespace
