// Sprite bodies, shapes, filters and contacts through their command handlers.
#include "commands/command_handlers.h"
#include "physics2d_engine/b2_contact.h"
#include "physics_test_support.h"

#include <cmath>
#include <limits>

using namespace QEL;
using namespace QELTest;

namespace {

using Bodies = PhysicsTest;
using Shapes = PhysicsTest;
using Contacts = PhysicsTest;

// MakeSprite(10, 10, 10, 20) gives a 10 × 20 sprite, and moving its offset to the corner (0, 0)
// lets the centre of mass be measured from that corner.
TEST_F(Bodies, ModesDefaultsAndTheCentreOfMass) {
    const int id = MakeSprite(10, 10, 10, 20);
    SETSPRITEOFFSET_0_L_F_F(id, 0, 0);
    // Mode 4 is refused and leaves the sprite with no body.
    SETSPRITEPHYSICSON_0_L_L(id, 4);
    EXPECT_EQ(reports_.LastError(), "Unrecognised physics mode for sprite " + std::to_string(id));
    EXPECT_EQ(SpriteOf(id)->body, nullptr);
    // The ID -1 appears in the message as the unsigned 4294967295.
    SETSPRITEPHYSICSON_0_L_L(-1, 2);
    EXPECT_EQ(reports_.LastError(), "Sprite 4294967295 does not exist");

    // Modes 1, 3 and 2 make static, kinematic and dynamic bodies with friction 0.3, restitution
    // 0.1 and density 1. Each non-dynamic body is deleted so the next mode starts from nothing,
    // and the dynamic body is kept for the rest of the test.
    for (auto [mode, type] : {std::pair{1, b2_staticBody}, {3, b2_kinematicBody}, {2, b2_dynamicBody}}) {
        SETSPRITEPHYSICSON_0_L_L(id, mode);
        b2Body* body = SpriteOf(id)->body;
        ASSERT_NE(body, nullptr);
        EXPECT_EQ(body->GetType(), type);
        const b2Fixture* f = body->GetFixtureList();
        EXPECT_FLOAT_EQ(f->GetFriction(), 0.3f);
        EXPECT_FLOAT_EQ(f->GetRestitution(), 0.1f);
        EXPECT_FLOAT_EQ(f->GetDensity(), 1.0f);
        if (mode != 2) SETSPRITEPHYSICSDELETE_0_L(id);
    }
    // The centre of mass stays at the offset point until recomputed from the shapes.
    EXPECT_EQ(GETSPRITEPHYSICSCOMX_F_L(id), 0.0f);
    EXPECT_EQ(GETSPRITEPHYSICSCOMY_F_L(id), 0.0f);
    // Recomputing puts the centre at (5, 10), the middle of the 10 × 20 box measured from the
    // offset at its corner.
    CALCULATESPRITEPHYSICSCOM_0_L(id);
    EXPECT_NEAR(GETSPRITEPHYSICSCOMX_F_L(id), 5.0f, 1e-4f);
    EXPECT_NEAR(GETSPRITEPHYSICSCOMY_F_L(id), 10.0f, 1e-4f);

    // Moving the sprite stops its linear motion.
    SETSPRITEPHYSICSVELOCITY_0_L_F_F(id, 3, 4);
    EXPECT_NEAR(GETSPRITEPHYSICSVELOCITYY_F_L(id), 4.0f, 1e-5f);
    // The body follows the sprite in solver units: 30 × 0.2 = 6.
    SETSPRITEPOSITION_0_L_F_F(id, 30, 30);
    EXPECT_EQ(GETSPRITEPHYSICSVELOCITYX_F_L(id), 0.0f);
    EXPECT_NEAR(SpriteOf(id)->body->GetPosition().x, 30 * 0.2f, 1e-5f);
}

TEST_F(Bodies, ReportsAndPerShapeMaterial) {
    const int id = MakeSprite(10, 10, 10, 10);
    // Without a body, the mass getter reports an error and returns 0.
    EXPECT_EQ(GETSPRITEPHYSICSMASS_F_L(id), 0.0f);
    EXPECT_EQ(reports_.LastError(), "Sprite " + std::to_string(id) + " is not setup for physics");
    const std::size_t reported = reports_.Errors().size();
    // The awake and gravity-scale getters return 0 and 1 without a further error, which the
    // unchanged error count confirms.
    EXPECT_EQ(GETSPRITEPHYSICSISAWAKE_L_L(id), 0);
    EXPECT_EQ(GETSPRITEPHYSICSGRAVITYSCALE_F_L(id), 1.0f);
    EXPECT_EQ(reports_.Errors().size(), reported);

    SETSPRITEPHYSICSON_0_L_L(id, 2);
    b2Body* body = SpriteOf(id)->body;
    // An added shape copies the newest fixture's material, not the defaults.
    SETSPRITEPHYSICSFRICTION_0_L_F_L(id, 0.9f, 1);
    ADDSPRITESHAPECIRCLE_0_L_F_F_F(id, 0, 0, 2);
    EXPECT_FLOAT_EQ(body->GetFixtureList()->GetFriction(), 0.9f); // the newest fixture heads the list
    // Shape 2 is the added circle. Shape 3 does not exist, so the density call only reports an
    // error.
    SETSPRITEPHYSICSFRICTION_0_L_F_L(id, 0.5f, 2);
    SETSPRITEPHYSICSDENSITY_0_L_F_L(id, 2.0f, 3);
    EXPECT_EQ(reports_.LastError(), "Failed to set shape density, shape 3 does not exist");
    SETSPRITEPHYSICSISSENSOR_0_L_L_L(id, 1, 2);
    int sensors = 0;
    // Only the circle (shape 2) became a sensor. The main shape keeps friction 0.9 and the circle
    // 0.5, and restitution is untouched on both.
    for (const b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext()) {
        sensors += f->IsSensor() ? 1 : 0;
        EXPECT_FLOAT_EQ(f->GetFriction(), f->GetShape() == SpriteOf(id)->mainShape ? 0.9f : 0.5f);
        EXPECT_FLOAT_EQ(f->GetRestitution(), 0.1f);
    }
    EXPECT_EQ(sensors, 1);
    // A value of -1 leaves the body with fixed rotation.
    SETSPRITEPHYSICSCANROTATE_0_L_L(id, -1);
    EXPECT_TRUE(body->IsFixedRotation());
    // A NaN velocity is refused, so x stays 0.
    SETSPRITEPHYSICSVELOCITY_0_L_F_F(id, std::nanf(""), 0);
    EXPECT_EQ(body->GetLinearVelocity().x, 0.0f);
}

TEST_F(Bodies, ValuesThatAreNotNumbersAreRefusedByName) {
    const int id = MakeSprite(40, 40, 10, 10);
    SETSPRITEPHYSICSON_0_L_L(id, 2);
    const float nan = std::nanf("");
    // Each entry pairs the command name expected in the refusal with a call that puts NaN into one
    // of its arguments.
    const struct {
        const char* name;
        void (*apply)(int, float);
    } cases[] = {
        {"SetSpritePhysicsGravityScale", [](int s, float v) { SETSPRITEPHYSICSGRAVITYSCALE_0_L_F(s, v); }},
        {"SetSpritePhysicsCOM", [](int s, float v) { SETSPRITEPHYSICSCOM_0_L_F_F(s, 0, v); }},
        {"SetSpritePhysicsMass", [](int s, float v) { SETSPRITEPHYSICSMASS_0_L_F(s, v); }},
        {"SetSpritePhysicsDamping", [](int s, float v) { SETSPRITEPHYSICSDAMPING_0_L_F(s, v); }},
        {"SetSpritePhysicsAngularDamping",
         [](int s, float v) { SETSPRITEPHYSICSANGULARDAMPING_0_L_F(s, v); }},
        {"SetSpritePhysicsVelocity", [](int s, float v) { SETSPRITEPHYSICSVELOCITY_0_L_F_F(s, v, 0); }},
        {"SetSpritePhysicsAngularVelocity",
         [](int s, float v) { SETSPRITEPHYSICSANGULARVELOCITY_0_L_F(s, v); }},
        {"SetSpritePhysicsForce", [](int s, float v) { SETSPRITEPHYSICSFORCE_0_L_F_F_F_F(s, 0, 0, 0, v); }},
        {"SetSpritePhysicsImpulse",
         [](int s, float v) { SETSPRITEPHYSICSIMPULSE_0_L_F_F_F_F(s, v, 0, 0, 0); }},
        {"SetSpritePhysicsTorque", [](int s, float v) { SETSPRITEPHYSICSTORQUE_0_L_F(s, v); }},
        {"SetSpritePhysicsAngularImpulse",
         [](int s, float v) { SETSPRITEPHYSICSANGULARIMPULSE_0_L_F(s, v); }},
        {"SetSpritePhysicsDensity", [](int s, float v) { SETSPRITEPHYSICSDENSITY_0_L_F_L(s, v, 0); }},
        {"SetSpritePhysicsFriction", [](int s, float v) { SETSPRITEPHYSICSFRICTION_0_L_F(s, v); }},
        {"SetSpritePhysicsRestitution", [](int s, float v) { SETSPRITEPHYSICSRESTITUTION_0_L_F(s, v); }},
    };
    for (const auto& c : cases) {
        // The errors are cleared so that LastError shows only this call's message.
        reports_.Errors().clear();
        c.apply(id, nan);
        EXPECT_EQ(reports_.LastError(), std::string(c.name) + ": arguments must be finite numbers");
    }
    // None of the refused values reached the body.
    const b2Body* body = SpriteOf(id)->body;
    EXPECT_TRUE(std::isfinite(body->GetMass()) && std::isfinite(body->GetLinearVelocity().x));
}

TEST_F(Bodies, ShapeOneWithoutAMainShapeChangesNoFixture) {
    const int id = MakeSprite(40, 40, 10, 10);
    SETSPRITEPHYSICSON_0_L_L(id, 2);
    SETSPRITESHAPE_0_L_L(id, 0); // the main shape goes
    ADDSPRITESHAPEBOX_0_L_F_F_F_F_F(id, -5, -5, 5, 5, 0);
    const b2Fixture* box = SpriteOf(id)->body->GetFixtureList();
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(box->GetNext(), nullptr);
    // All four setters name shape 1, which with no main shape touches no fixture and reports
    // nothing. The box keeps density 1, friction 0.3, restitution 0.1 and stays a non-sensor.
    SETSPRITEPHYSICSDENSITY_0_L_F_L(id, 5.0f, 1);
    SETSPRITEPHYSICSFRICTION_0_L_F_L(id, 0.9f, 1);
    SETSPRITEPHYSICSRESTITUTION_0_L_F_L(id, 0.8f, 1);
    SETSPRITEPHYSICSISSENSOR_0_L_L_L(id, 1, 1);
    EXPECT_FLOAT_EQ(box->GetDensity(), 1.0f);
    EXPECT_FLOAT_EQ(box->GetFriction(), 0.3f);
    EXPECT_FLOAT_EQ(box->GetRestitution(), 0.1f);
    EXPECT_FALSE(box->IsSensor());
    EXPECT_TRUE(reports_.Errors().empty());
    // Shape 2 is the added box.
    SETSPRITEPHYSICSISSENSOR_0_L_L_L(id, 1, 2);
    EXPECT_TRUE(box->IsSensor());
}

TEST_F(Shapes, BoxCircleAndTheirMessages) {
    const int id = MakeSprite(0, 0, 100, 50); // offset at the centre (50, 25)
    SETSPRITESHAPE_0_L_L(id, 2);
    // Vertices are numbered from 1 and measured from the offset, so the first is the corner (-50,
    // -25). Asking for vertex 0 returns 0 with an error.
    EXPECT_EQ(GETSPRITESHAPENUMVERTICES_L_L_L(id, 1), 4);
    EXPECT_NEAR(GETSPRITESHAPEVERTEXX_F_L_L_L(id, 1, 1), -50.0f, 1e-4f);
    EXPECT_NEAR(GETSPRITESHAPEVERTEXY_F_L_L_L(id, 1, 1), -25.0f, 1e-4f);
    EXPECT_EQ(GETSPRITESHAPEVERTEXX_F_L_L_L(id, 1, 0), 0.0f);
    EXPECT_EQ(reports_.LastError(), "Cannot get shape vertex, vertex 0 does not exist");

    // The circle is kind 2 here and reaches the box corners. The half-size (50, 25) is (10, 5) in
    // solver units, so the radius is √125 ≈ 11.18.
    SETSPRITESHAPE_0_L_L(id, 1);
    ASSERT_EQ(SpriteOf(id)->shapeKind, 2);
    EXPECT_NEAR(SpriteOf(id)->mainShape->m_radius, std::sqrt(10.0f * 10.0f + 5.0f * 5.0f), 1e-5f);
    SETSPRITESHAPE_0_L_L(id, 4);
    EXPECT_EQ(reports_.LastError(), "Unrecognised physics shape for sprite " + std::to_string(id));

    // The added box becomes shape 2, so shape 4 does not exist.
    ADDSPRITESHAPEBOX_0_L_F_F_F_F_F(id, 0, 0, 10, 10, 0);
    EXPECT_EQ(GETSPRITENUMSHAPES_L_L(id), 2);
    SETSPRITESHAPECIRCLE_0_L_F_F_F_L(id, 0, 0, 1, 4);
    EXPECT_EQ(reports_.LastError(), "Cannot set the shape, shapeID 4 does not exist");
    // 13 points exceeds the 12-point maximum, and below that an index of -1 is refused.
    SETSPRITESHAPEPOLYGON_0_L_L_L_F_F(id, 13, 0, 0, 0);
    EXPECT_EQ(reports_.LastError(),
              "Could not add polygon point, polygon shapes have a maximum of 12 points");
    SETSPRITESHAPEPOLYGON_0_L_L_L_F_F(id, 4, -1, 0, 0);
    EXPECT_EQ(reports_.LastError(), "Could not add point to polygon shape, index must be less than the "
                                    "number of points. index starts at 0.");
    // The pending count is still the 4 from the four-point polygon call above, and no chain shape
    // is added.
    ADDSPRITESHAPECHAIN_0_L_L_L_L_F_F(id, -1, 0, 0, 0, 0);
    EXPECT_EQ(SpriteOf(id)->pendingPointCount, 4u); // a negative count sizes nothing
    EXPECT_EQ(GETSPRITENUMSHAPES_L_L(id), 2);
}

TEST_F(Shapes, CircleRadiiFollowTheAbsoluteScale) {
    const int id = MakeSprite(40, 40, 10, 10);
    // The main circle is set before physics starts, and both circles scale with the sprite
    // afterwards.
    SETSPRITESHAPE_0_L_L(id, 1); // circle about the offset point
    ADDSPRITESHAPECIRCLE_0_L_F_F_F(id, 2, 0, 3);
    SETSPRITEPHYSICSON_0_L_L(id, 2);
    const cSprite* sprite = SpriteOf(id);
    const auto* extra = static_cast<const b2CircleShape*>(sprite->extraShapes[0]);
    const float mainStart = sprite->mainShape->m_radius;
    const float extraStart = extra->m_radius;
    // Squash and stretch: every radius is max(sx, sy) times its unscaled one, however the scale
    // got there; the extra circle's centre follows each axis.
    const struct {
        float sx, sy, radius;
    } steps[] = {{2, 1, 2}, {1, 2, 2}, {2, 1, 2}, {1, 1, 1}, {0.5f, 0.25f, 0.5f}, {3, 3, 3}, {1, 1, 1}};
    for (const auto& step : steps) {
        SCOPED_TRACE(testing::Message() << step.sx << " x " << step.sy);
        SETSPRITESCALEBYOFFSET_0_L_F_F(id, step.sx, step.sy);
        EXPECT_NEAR(sprite->mainShape->m_radius, mainStart * step.radius, 1e-5f);
        EXPECT_NEAR(extra->m_radius, extraStart * step.radius, 1e-5f);
        // The extra circle's centre sits 2 units right of the offset, which is 2 × 0.2 = 0.4 in
        // solver units, times sx.
        EXPECT_NEAR(extra->m_p.x, 2 * 0.2f * step.sx, 1e-5f);
    }
    // After the last step at scale 1, the collision radius matches the main circle's unscaled
    // radius.
    EXPECT_NEAR(sprite->collisionRadius, mainStart, 1e-5f);
}

TEST_F(Shapes, ACustomPolygonReadsBackAsGivenButSolvesAsItsHull) {
    const int id = MakeSprite(40, 40, 10, 10);
    // Clockwise (on screen, y down: counter-clockwise in the solver's sense is the other way) with
    // a repeated point.
    const float points[][2] = {{-5, -5}, {-5, 5}, {-5, 5}, {5, 5}, {5, -5}};
    // The polygon has five points, so indexes 0 to 4 each fill one slot.
    for (int i = 0; i < 5; ++i) SETSPRITESHAPEPOLYGON_0_L_L_L_F_F(id, 5, i, points[i][0], points[i][1]);
    ASSERT_EQ(GETSPRITESHAPENUMVERTICES_L_L_L(id, 1), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(GETSPRITESHAPEVERTEXX_F_L_L_L(id, 1, i + 1), points[i][0], 1e-4f);
        EXPECT_NEAR(GETSPRITESHAPEVERTEXY_F_L_L_L(id, 1, i + 1), points[i][1], 1e-4f);
    }
    SETSPRITEPHYSICSON_0_L_L(id, 2);
    EXPECT_NEAR(GETSPRITEPHYSICSMASS_F_L(id), 4.0f, 1e-4f); // 2 m × 2 m, density 1
    // The solver's shape has 4 points because the repeated point is not part of the hull, while
    // the getters above still read back all five.
    EXPECT_EQ(static_cast<const b2PolygonShape*>(SpriteOf(id)->mainShape)->m_count, 4);
}

TEST_F(Shapes, FilterBitsAndGroups) {
    const int id = MakeSprite(40, 40, 10, 10);
    SETSPRITEPHYSICSON_0_L_L(id, 2);
    const b2Fixture* f = SpriteOf(id)->body->GetFixtureList();
    // Bits 0 and 17 fall outside 1 to 16 and change nothing, so the default of 1 remains.
    SETSPRITECATEGORYBIT_0_L_L_L(id, 0, 1);
    SETSPRITECATEGORYBIT_0_L_L_L(id, 17, 1);
    EXPECT_EQ(SpriteOf(id)->categoryBits, 1u);
    SETSPRITECATEGORYBITS_0_L_L(id, 0);
    // Bit 16 is the top of the 16 filter bits, giving 0x8000.
    SETSPRITECATEGORYBIT_0_L_L_L(id, 16, 1);
    EXPECT_EQ(f->GetFilterData().categoryBits, 0x8000);
    // The sprite keeps all of 65537 (0x10001), while the fixture takes only the low 16 bits,
    // giving 1.
    SETSPRITECATEGORYBITS_0_L_L(id, 65537);
    EXPECT_EQ(SpriteOf(id)->categoryBits, 65537u);
    EXPECT_EQ(f->GetFilterData().categoryBits, 1);
    // 40000 is stored and read back, but it does not fit the fixture's signed 16-bit group, which
    // gets 0. -32767 fits and passes through unchanged.
    SETSPRITEGROUP_0_L_L(id, 40000);
    EXPECT_EQ(GETSPRITEGROUP_L_L(id), 40000);
    EXPECT_EQ(f->GetFilterData().groupIndex, 0);
    SETSPRITEGROUP_0_L_L(id, -32767);
    EXPECT_EQ(f->GetFilterData().groupIndex, -32767);
    SETSPRITECOLLIDEBITS_0_L_L_L(id, 3, 2);
    EXPECT_EQ(reports_.LastError(), "Failed to set shape collide bits, shape 2 does not exist");
}

// Shape number -2147483648 is the main shape like any number below 1; it once overflowed when
// turned into an index.
TEST_F(Shapes, TheLowestShapeNumberIsTheMainShape) {
    const int id = MakeSprite(40, 40, 10, 10);
    SETSPRITESHAPE_0_L_L(id, 2);
    SETSPRITEPHYSICSON_0_L_L(id, 2);
    const int lowest = std::numeric_limits<int>::min();
    // Both filter calls reach the main box: category 3, and clearing collide bit 2 from the full
    // mask gives 0xFFFD.
    SETSPRITECATEGORYBITS_0_L_L_L(id, 3, lowest);
    SETSPRITECOLLIDEBIT_0_L_L_L_L(id, 2, 0, lowest);
    EXPECT_EQ(SpriteOf(id)->categoryBits, 3u);
    EXPECT_EQ(SpriteOf(id)->body->GetFixtureList()->GetFilterData().categoryBits, 3);
    EXPECT_EQ(SpriteOf(id)->body->GetFixtureList()->GetFilterData().maskBits, 0xFFFD);
    EXPECT_EQ(GETSPRITESHAPENUMVERTICES_L_L_L(id, lowest), 4);
    EXPECT_NEAR(GETSPRITESHAPEVERTEXX_F_L_L_L(id, lowest, 1), -5.0f, 1e-4f);
    // Setting a box on the lowest number replaces the main shape instead of adding one, so the
    // count stays at 1 and vertex 1 becomes (-1, -1).
    SETSPRITESHAPEBOX_0_L_F_F_F_F_F_L(id, -1, -1, 1, 1, 0, lowest);
    EXPECT_EQ(GETSPRITENUMSHAPES_L_L(id), 1);
    EXPECT_NEAR(GETSPRITESHAPEVERTEXX_F_L_L_L(id, 1, 1), -1.0f, 1e-4f);
    SETSPRITESHAPE_0_L_L_L(id, 1, lowest); // a circle
    EXPECT_EQ(SpriteOf(id)->shapeKind, 2);
    // The highest int names a shape that does not exist, and the message shows the number
    // unchanged.
    SETSPRITECATEGORYBITS_0_L_L_L(id, 3, std::numeric_limits<int>::max());
    EXPECT_EQ(reports_.LastError(), "Failed to set shape category bits, shape 2147483647 does not exist");
}

TEST_F(Contacts, TouchingCirclesWorldAndSpriteIterations) {
    // Zero gravity keeps the bodies still, so only their overlap produces a contact.
    SETPHYSICSGRAVITY_0_F_F(0, 0);
    const int a = MakeSprite(40, 45, 10, 10);
    const int b = MakeSprite(49, 45, 10, 10);
    // Circles of radius 5 about the centres (45, 50) and (54, 50) overlap by one unit, with their
    // surfaces at 50 and 49.
    SETSPRITESHAPECIRCLE_0_L_F_F_F(a, 0, 0, 5);
    SETSPRITESHAPECIRCLE_0_L_F_F_F(b, 0, 0, 5);
    SETSPRITEPHYSICSON_0_L_L(a, 2);
    SETSPRITEPHYSICSON_0_L_L(b, 2);
    EXPECT_EQ(GETFIRSTCONTACT_L_0(), 0);
    // Even a zero time step finds the contact.
    STEPPHYSICS_0_F(0.0f);
    ASSERT_EQ(GETFIRSTCONTACT_L_0(), 1);
    // The order of the two sprites in a world contact is not fixed, so both orders are accepted.
    // The expected world point is the second sprite's circle centre.
    const int idA = GETCONTACTSPRITEID1_L_0();
    const int idB = GETCONTACTSPRITEID2_L_0();
    EXPECT_TRUE((idA == a && idB == b) || (idA == b && idB == a));
    const float centreB = idB == b ? 54.0f : 45.0f;
    EXPECT_NEAR(GETCONTACTWORLDX_F_0(), centreB, 1e-3f);
    EXPECT_NEAR(GETCONTACTWORLDY_F_0(), 50.0f, 1e-3f);
    EXPECT_EQ(GETNEXTCONTACT_L_0(), 0);

    // Iterating from a puts b second, and the point lies halfway between the two surfaces.
    ASSERT_EQ(GETSPRITEFIRSTCONTACT_L_L(a), 1);
    EXPECT_EQ(GETSPRITECONTACTSPRITEID2_L_0(), b);
    EXPECT_NEAR(GETSPRITECONTACTWORLDX_F_0(), 49.5f, 1e-3f); // between the surfaces 49 and 50
    EXPECT_EQ(GETSPRITENEXTCONTACT_L_0(), 0);

    // Deleting the current sprite moves the world iteration on; the getters then read nothing.
    ASSERT_EQ(GETFIRSTCONTACT_L_0(), 1);
    ASSERT_EQ(GETSPRITEFIRSTCONTACT_L_L(b), 1);
    DELETESPRITE_0_L(a);
    EXPECT_EQ(GETCONTACTSPRITEID1_L_0(), 0);
    EXPECT_EQ(GETNEXTCONTACT_L_0(), 0);
    EXPECT_EQ(GETSPRITECONTACTSPRITEID2_L_0(), 0);
    EXPECT_EQ(GETSPRITENEXTCONTACT_L_0(), 0);
    // A sprite without a body has no contacts to iterate and reports an error.
    const int bare = MakeSprite(0, 0, 5, 5);
    EXPECT_EQ(GETSPRITEFIRSTCONTACT_L_L(bare), 0);
    EXPECT_EQ(reports_.LastError(), "Sprite " + std::to_string(bare) + " is not setup for physics");
}

} // namespace

namespace {

// An outline function that ignores its arguments and always returns the same three-point triangle
// in image pixels.
std::vector<ImageOutlinePoint> TriangleOutline(cImage*, float, float, float, float, int) {
    return {{0, 0}, {10, 0}, {0, 10}};
}

TEST_F(Shapes, PolygonsFromTheImageOutlineAndTheirFallbacks) {
    const int bare = CREATESPRITE_L_L(0);
    SETSPRITESHAPE_0_L_L(bare, 3); // no image: a box of kind 1
    EXPECT_EQ(SpriteOf(bare)->shapeKind, 1);

    // The global outline source is saved here and restored at the end, since the test replaces it.
    const AlphaOutlineFunction imageOutline = SpriteAlphaOutlineSource();
    // The image's own outline: only the pixels on and below the diagonal are opaque.
    std::vector<std::uint8_t> pixels(10 * 10 * 4, 0);
    // Alpha is the fourth byte of each pixel, set to 255 wherever x ≤ y.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x <= y; ++x) pixels[(y * 10 + x) * 4 + 3] = 255;
    auto* triangle = new cImage();
    triangle->id = 2;
    // The image goes into the table as ID 2 so that CREATESPRITE_L_L(2) can find it.
    ImageTable().Insert(triangle, 2);
    triangle->LoadFromData(10, 10, pixels.data(), 0);
    const int diagonal = CREATESPRITE_L_L(2);
    SETSPRITESHAPE_0_L_L(diagonal, 3);
    EXPECT_EQ(SpriteOf(diagonal)->shapeKind, 3);
    EXPECT_EQ(GETSPRITESHAPENUMVERTICES_L_L_L(diagonal, 1), 3);

    MakeImage(1, 10, 10);
    const int id = CREATESPRITE_L_L(1); // 10 × 10, offset (5, 5)
    // With no outline source, kind 3 falls back to a box but keeps its kind.
    SpriteAlphaOutlineSource() = nullptr;
    SETSPRITESHAPE_0_L_L(id, 3); // no outline: the box, kind 3 kept
    EXPECT_EQ(SpriteOf(id)->shapeKind, 3);
    EXPECT_EQ(GETSPRITESHAPENUMVERTICES_L_L_L(id, 1), 4);

    SpriteAlphaOutlineSource() = TriangleOutline;
    SETSPRITESHAPE_0_L_L(id, 3);
    EXPECT_EQ(GETSPRITESHAPENUMVERTICES_L_L_L(id, 1), 3);
    // Vertex 2 is the outline point (10, 0) minus the offset (5, 5), so x = 5.
    EXPECT_NEAR(GETSPRITESHAPEVERTEXX_F_L_L_L(id, 1, 2), 5.0f, 1e-4f);
    // Mirrored on one axis, the points come in reverse so the winding stays.
    SETSPRITEFLIP_0_L_L_L(id, 1, 0);
    SETSPRITESHAPE_0_L_L(id, 3);
    EXPECT_NEAR(GETSPRITESHAPEVERTEXX_F_L_L_L(id, 1, 1), 5.0f, 1e-4f);
    // A positive mass after the flip shows that the reversed points still form a usable polygon.
    SETSPRITEPHYSICSON_0_L_L(id, 2);
    EXPECT_GT(GETSPRITEPHYSICSMASS_F_L(id), 0.0f);
    // Puts back the outline source saved at the start, so later tests see the original.
    SpriteAlphaOutlineSource() = imageOutline;
}

TEST_F(Shapes, AnImageRefilledFromAMemblockIsOutlinedAnew) {
    // A 16 x 16 image, opaque on and below its diagonal: a triangle.
    CREATEMEMBLOCK_0_L_L(1, 12 + 16 * 16 * 4);
    SETMEMBLOCKINT_0_L_L_L(1, 0, 16);
    SETMEMBLOCKINT_0_L_L_L(1, 4, 16);
    SETMEMBLOCKINT_0_L_L_L(1, 8, 32);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x <= y; ++x) SETMEMBLOCKINT_0_L_L_L(1, 12 + (y * 16 + x) * 4, -1);
    CREATEIMAGEFROMMEMBLOCK_0_L_L(5, 1);
    const int id = CREATESPRITE_L_L(5);
    SETSPRITESHAPE_0_L_L(id, 3);
    EXPECT_EQ(GETSPRITESHAPENUMVERTICES_L_L_L(id, 1), 3);
    SETSPRITESHAPE_0_L_L(id, 1);
    // The radius is kept to compare against after the image is filled again.
    const float radius = SpriteOf(id)->mainShape->m_radius;
    EXPECT_GT(radius, 0.0f);

    // After the image is rebuilt, its outline must be taken afresh and match the first one: 3
    // vertices and the same circle radius.
    CREATEIMAGEFROMMEMBLOCK_0_L_L(5, 1); // the same pixels into the same image
    SETSPRITESHAPE_0_L_L(id, 3);
    EXPECT_EQ(GETSPRITESHAPENUMVERTICES_L_L_L(id, 1), 3);
    SETSPRITESHAPE_0_L_L(id, 1);
    EXPECT_FLOAT_EQ(SpriteOf(id)->mainShape->m_radius, radius);
    DELETEMEMBLOCK_0_L(1);
}

TEST_F(Bodies, ThreadingAboveTheEngineCapIsCappedWithAWarning) {
    // 1000 workers is above the cap, so one warning is issued and the world runs b2_maxWorkers.
    // Setting 0 leaves it with none.
    SETPHYSICSTHREADING_0_L(1000);
    EXPECT_EQ(reports_.Warnings().size(), 1u);
    EXPECT_EQ(Physics().world->GetWorkerCount(), b2_maxWorkers);
    SETPHYSICSTHREADING_0_L(0);
    EXPECT_EQ(Physics().world->GetWorkerCount(), 0);
}

} // namespace
