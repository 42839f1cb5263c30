// The joint creation commands in assembled programs run by the real interpreter: IDs, the order
// of the checks and their messages, and joints leaving with their bodies.
#include "commands/command_handlers.h"
#include "interpreter/run_program_support.h"
#include "physics2d/joint_table.h"
#include "physics2d_engine/b2_distance_joint.h"
#include "physics2d_engine/b2_gear_joint.h"
#include "physics2d_engine/b2_mouse_joint.h"
#include "physics2d_engine/b2_prismatic_joint.h"
#include "physics2d_engine/b2_pulley_joint.h"
#include "physics2d_engine/b2_revolute_joint.h"
#include "physics2d_engine/b2_rope_joint.h"
#include "physics2d_engine/b2_weld_joint.h"
#include "physics2d_engine/b2_wheel_joint.h"
#include "physics_test_support.h"

#include <string>

using namespace QEL;
using namespace QELTest;

namespace {

// A fixture for the joint tests, whose Body helper makes a 10×10 sprite and turns on physics mode
// 2 so it can carry joints.
class Joints : public PhysicsTest {
protected:
    // A sprite with a dynamic body.
    int Body(float x, float y) {
        const int id = MakeSprite(x, y, 10, 10);
        SETSPRITEPHYSICSON_0_L_L(id, 2);
        return id;
    }
};

// Pushes the two sprite or joint IDs, a first and then b, as the next arguments of a command.
std::string Ids(int a, int b) {
    return "PUSHINT " + std::to_string(a) + "\nPUSHINT " + std::to_string(b) + "\n";
}

TEST_F(Joints, AutomaticAndChosenIds) {
    const int a = Body(10, 10), b = Body(40, 10);
    ScriptRun run;
    // In order, the program makes: revolute joint 500 by chosen ID, an automatic revolute,
    // distance joint 200000 by chosen ID with collideConnected 1, an automatic distance joint,
    // revolute -1 by chosen ID, a second revolute -1 that must fail, and finally a query of
    // whether -1 exists.
    ASSERT_TRUE(run.Load(".int first\n.int afterChosen\n.int exists\n"
                         "PUSHINT 500\n" +
                         Ids(a, b) +
                         "PUSHFLOAT 15.0\nPUSHFLOAT 15.0\nPUSHINT 0\n"
                         "CREATEREVOLUTEJOINT_0_L_L_L_F_F_L\n" +
                         Ids(a, b) +
                         "PUSHFLOAT 15.0\nPUSHFLOAT 15.0\nPUSHINT 0\n"
                         "CREATEREVOLUTEJOINT_L_L_L_F_F_L\nSTOREGINT first\n"
                         "PUSHINT 200000\n" +
                         Ids(a, b) +
                         "PUSHFLOAT 15.0\nPUSHFLOAT 15.0\nPUSHFLOAT 45.0\n"
                         "PUSHFLOAT 15.0\nPUSHINT 1\nCREATEDISTANCEJOINT_0_L_L_L_F_F_F_F_L\n" +
                         Ids(a, b) +
                         "PUSHFLOAT 15.0\nPUSHFLOAT 15.0\nPUSHFLOAT 45.0\nPUSHFLOAT 15.0\nPUSHINT 0\n"
                         "CREATEDISTANCEJOINT_L_L_L_F_F_F_F_L\nSTOREGINT afterChosen\n"
                         "PUSHINT -1\n" +
                         Ids(a, b) +
                         "PUSHFLOAT 15.0\nPUSHFLOAT 15.0\nPUSHINT 0\n"
                         "CREATEREVOLUTEJOINT_0_L_L_L_F_F_L\n"
                         "PUSHINT -1\n" +
                         Ids(a, b) +
                         "PUSHFLOAT 15.0\nPUSHFLOAT 15.0\nPUSHINT 0\n"
                         "CREATEREVOLUTEJOINT_0_L_L_L_F_F_L\n"
                         "PUSHINT -1\nGETJOINTEXISTS_L_L\nSTOREGINT exists\nEND\n"));
    ASSERT_EQ(run.RunToEnd(), 3) << run.LastError();
    // The first automatic ID is 100001 even though 500 already exists.
    EXPECT_EQ(run.Int("first"), 100001);
    // After the chosen 200000 the next automatic ID is 200001, so automatic numbering moved past
    // the chosen ID.
    EXPECT_EQ(run.Int("afterChosen"), 200001);
    EXPECT_EQ(run.Int("exists"), 1);
    ASSERT_EQ(run.Errors().size(), 1u);
    // The error prints the ID as signed -1, while the table stores it as the unsigned 4294967295
    // looked up below.
    EXPECT_EQ(run.LastError(), "Joint -1 already exists");

    b2Joint* top = JointTable().Find(4294967295u);
    ASSERT_NE(top, nullptr);
    // The joint's user data holds its ID.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(top->GetUserData()), 4294967295u);
    auto* rod = static_cast<b2DistanceJoint*>(JointTable().Find(200000));
    ASSERT_NE(rod, nullptr);
    EXPECT_TRUE(rod->GetCollideConnected());
    // The anchors (15,15) and (45,15) are 30 units apart; 30 × 0.2 = 6 m. A frequency of 0 leaves
    // the distance joint rigid.
    EXPECT_NEAR(rod->GetLength(), 30 * 0.2f, 1e-5f);
    EXPECT_EQ(rod->m_frequencyHz, 0.0f);
    // The five joints are 500, 100001, 200000, 200001 and -1; the duplicate -1 added nothing.
    EXPECT_EQ(Physics().world->GetJointCount(), 5);

    // The reset empties the table: automatic IDs start again.
    DeleteAllSprites();
    EXPECT_EQ(JointTable().GetCount(), 0u);
    ResetPhysicsWorld2D();
    const int c = Body(10, 10), d = Body(40, 10);
    EXPECT_EQ(CREATEREVOLUTEJOINT_L_L_L_F_F_L(c, d, 15, 15, 0), 100001);
    EXPECT_EQ(Physics().world->GetJointCount(), 1);
}

// Errors are checked in this order: sprite A exists, sprite B exists, the ID is greater than 0,
// and both sprites have physics bodies. Only the first failing check is reported.
TEST_F(Joints, SpritesThenIdThenBodiesAreChecked) {
    const int a = Body(10, 10), bare = MakeSprite(40, 10, 10, 10);
    struct Case {
        int id, spriteA, spriteB;
        std::string message;
    };
    const Case cases[] = {
        {0, 999, a, "Sprite 999 does not exist"},
        {0, a, -1, "Sprite 4294967295 does not exist"},
        {0, a, bare, "Invalid joint ID, must be greater than 0"},
        {7, a, bare, "Failed to create distance joint on sprite - sprite not set up for physics"},
        {7, bare, a, "Failed to create distance joint on sprite - sprite not set up for physics"},
    };
    for (const Case& c : cases) {
        reports_.Errors().clear();
        CREATEDISTANCEJOINT_0_L_L_L_F_F_F_F_L(c.id, c.spriteA, c.spriteB, 0, 0, 1, 1, 0);
        ASSERT_EQ(reports_.Errors().size(), 1u) << c.message;
        EXPECT_EQ(reports_.LastError(), c.message);
    }
    reports_.Errors().clear();
    EXPECT_EQ(CREATEWELDJOINT_L_L_L_F_F_L(bare, a, 0, 0, 0), 0);
    // The weld message has no kind word, unlike the distance and revolute messages.
    EXPECT_EQ(reports_.LastError(), "Failed to create joint on sprite - sprite not set up for physics");
    EXPECT_EQ(CREATEREVOLUTEJOINT_L_L_L_F_F_L(a, bare, 0, 0, 0), 0);
    EXPECT_EQ(reports_.LastError(),
              "Failed to create revolute joint on sprite - sprite not set up for physics");
    // The ID is tested before the bodies.
    CREATEREVOLUTEJOINT_0_L_L_L_F_F_L(7, a, a, 0, 0, 0);
    // The first call makes joint 7 on a with itself. The second call names a bodiless sprite but
    // reports the existing ID, since that check runs first.
    CREATEREVOLUTEJOINT_0_L_L_L_F_F_L(7, a, bare, 0, 0, 0);
    EXPECT_EQ(reports_.LastError(), "Joint 7 already exists");
    // Non-finite points are refused before anything is made.
    EXPECT_EQ(CREATEREVOLUTEJOINT_L_L_L_F_F_L(a, a, std::nanf(""), 0, 0), 0);
    EXPECT_EQ(reports_.LastError(), "CreateRevoluteJoint: arguments must be finite numbers");
    // Only joint 7 is left; no failed call created anything in the world or the table.
    EXPECT_EQ(Physics().world->GetJointCount(), 1);
    EXPECT_EQ(JointTable().GetCount(), 1u);
}

// Chain a–b, b–c, a self-joint on c, and c–a, then some steps so the joints are live in the world
// when their bodies go.
TEST_F(Joints, JointsLeaveWithTheirBodiesAndDeleteQuietly) {
    const int a = Body(10, 10), b = Body(40, 10), c = Body(70, 10);
    const int ab = CREATEREVOLUTEJOINT_L_L_L_F_F_L(a, b, 25, 15, 0);
    const int bc = CREATEDISTANCEJOINT_L_L_L_F_F_F_F_L(b, c, 45, 15, 75, 15, 0);
    const int self = CREATEREVOLUTEJOINT_L_L_L_F_F_L(c, c, 75, 15, 0);
    const int ca = CREATEREVOLUTEJOINT_L_L_L_F_F_L(c, a, 50, 15, 0);
    ASSERT_NE(self, 0);
    for (int i = 0; i < 10; ++i) Physics().world->Step(1.0f / 60.0f, 8, 3);

    // Removing only b's physics body takes both joints attached to b, but the self-joint on c
    // stays.
    SETSPRITEPHYSICSDELETE_0_L(b);
    EXPECT_EQ(GETJOINTEXISTS_L_L(ab), 0);
    EXPECT_EQ(GETJOINTEXISTS_L_L(bc), 0);
    EXPECT_EQ(GETJOINTEXISTS_L_L(self), 1);
    // Deleting sprite c takes its self-joint and the c–a joint, which leaves the world and the
    // table empty.
    DELETESPRITE_0_L(c);
    EXPECT_EQ(GETJOINTEXISTS_L_L(self), 0);
    EXPECT_EQ(GETJOINTEXISTS_L_L(ca), 0);
    EXPECT_EQ(Physics().world->GetJointCount(), 0);
    EXPECT_EQ(JointTable().GetCount(), 0u);

    const int again = CREATEREVOLUTEJOINT_L_L_L_F_F_L(a, a, 15, 15, 0);
    reports_.Errors().clear();
    // Deleting an ID that is already gone, or one that never existed, reports no error.
    DELETEJOINT_0_L(again);
    DELETEJOINT_0_L(again);
    DELETEJOINT_0_L(123456);
    EXPECT_TRUE(reports_.Errors().empty());
    EXPECT_EQ(Physics().world->GetJointCount(), 0);
}

TEST_F(Joints, ControlCommandsCheckKindsAndConvertTheReaction) {
    // The anchor uses physics mode 1 and the bob mode 2. The hinge is 100001 and the rod 100002,
    // which are the numbers in the error messages below.
    const int anchor = MakeSprite(40, 10, 10, 10);
    SETSPRITEPHYSICSON_0_L_L(anchor, 1);
    const int bob = Body(40, 40);
    const int hinge = CREATEREVOLUTEJOINT_L_L_L_F_F_L(anchor, bob, 45, 15, 0);
    const int rod = CREATEDISTANCEJOINT_L_L_L_F_F_F_F_L(anchor, bob, 45, 15, 45, 45, 0);
    ASSERT_EQ(hinge, 100001);
    auto* revolute = static_cast<b2RevoluteJoint*>(JointTable().Find(hinge));
    auto* distance = static_cast<b2DistanceJoint*>(JointTable().Find(rod));

    ScriptRun run;
    ASSERT_TRUE(run.Load("PUSHINT " + std::to_string(rod) +
                         "\nPUSHFLOAT 3.0\nPUSHFLOAT 100.0\nSETJOINTMOTORON_0_L_F_F\n"
                         "PUSHINT " +
                         std::to_string(rod) +
                         "\nPUSHFLOAT 0.5\nPUSHFLOAT 4.0\nSETJOINTDAMPING_0_L_F_F\n"
                         "PUSHINT " +
                         std::to_string(hinge) +
                         "\nPUSHFLOAT 0.5\nPUSHFLOAT 4.0\nSETJOINTDAMPING_0_L_F_F\n"
                         "PUSHINT " +
                         std::to_string(hinge) +
                         "\nPUSHFLOAT -0.5\nPUSHFLOAT 0.5\nSETJOINTLIMITON_0_L_F_F\n"
                         "PUSHINT " +
                         std::to_string(hinge) +
                         "\nPUSHFLOAT 3.0\nPUSHFLOAT -100.0\nSETJOINTMOTORON_0_L_F_F\n"
                         "PUSHINT " +
                         std::to_string(rod) +
                         "\nSETJOINTLIMITOFF_0_L\n"
                         "PUSHINT " +
                         std::to_string(rod) + "\nSETJOINTMOTOROFF_0_L\nEND\n"));
    ASSERT_EQ(run.RunToEnd(), 3) << run.LastError();
    // The distance joint refuses motors and limit or motor removal, and the revolute refuses
    // damping. Each of these only reports an error; the joint's other settings stay as they were
    // set.
    EXPECT_EQ(
        run.Errors(),
        (std::vector<std::string>{
            "Attempted to set joint motor on a joint that doesn't support motors, ID:100002",
            "Attempted to set joint damping ratio on a joint that doesn't support it, JointIndex:100001",
            "Attempted to remove joint limit on a joint that doesn't support limits ID:100002",
            "Attempted to remove joint motor on a joint that doesn't support motors ID:100002"}));
    const int weld = CREATEWELDJOINT_L_L_L_F_F_L(anchor, bob, 45, 15, 0);
    // A weld joint accepts damping: the ratio 0.25 and the frequency 3.
    SETJOINTDAMPING_0_L_F_F(weld, 0.25f, 3.0f);
    auto* welded = static_cast<b2WeldJoint*>(JointTable().Find(weld));
    EXPECT_EQ(welded->m_dampingRatio, 0.25f);
    EXPECT_EQ(welded->m_frequencyHz, 3.0f);
    // The ratio comes first, then the frequency.
    EXPECT_EQ(distance->m_dampingRatio, 0.5f);
    EXPECT_EQ(distance->m_frequencyHz, 4.0f);
    EXPECT_TRUE(revolute->IsLimitEnabled());
    EXPECT_EQ(revolute->GetLowerLimit(), -0.5f);
    EXPECT_EQ(revolute->GetUpperLimit(), 0.5f);
    EXPECT_TRUE(revolute->IsMotorEnabled());
    EXPECT_EQ(revolute->GetMotorSpeed(), 3.0f);
    EXPECT_EQ(revolute->GetMaxMotorTorque(), 0.0f); // a negative maximum acts as none

    // A prismatic joint takes limits and motors; its axis comes out unit length.
    const int slide = CREATEPRISMATICJOINT_L_L_L_F_F_F_F_L(anchor, bob, 45, 15, 1, 0, 0);
    auto* prismatic = static_cast<b2PrismaticJoint*>(JointTable().Find(slide));
    ASSERT_NE(prismatic, nullptr);
    EXPECT_FLOAT_EQ(prismatic->GetLocalAxisA().Length(), 1.0f);
    SETJOINTLIMITON_0_L_F_F(slide, -2.0f, 3.0f);
    SETJOINTMOTORON_0_L_F_F(slide, 1.5f, 40.0f);
    EXPECT_TRUE(prismatic->IsLimitEnabled());
    EXPECT_EQ(prismatic->GetUpperLimit(), 3.0f);
    EXPECT_EQ(prismatic->GetMaxMotorForce(), 40.0f);
    EXPECT_EQ(prismatic->GetMotorSpeed(), 1.5f);
    SETJOINTLIMITOFF_0_L(slide);
    SETJOINTMOTOROFF_0_L(slide);
    EXPECT_FALSE(prismatic->IsLimitEnabled());
    EXPECT_FALSE(prismatic->IsMotorEnabled());

    // A line joint keeps the axis length (0.2 at scale 0.2), springs at 2 Hz and 0.7, and takes a
    // motor's torque from the third argument.
    const int line = CREATELINEJOINT_L_L_L_F_F_F_F_L(anchor, bob, 45, 15, 1, 0, 0);
    auto* wheel = static_cast<b2WheelJoint*>(JointTable().Find(line));
    ASSERT_NE(wheel, nullptr);
    EXPECT_FLOAT_EQ(wheel->GetLocalAxisA().Length(), 0.2f);
    EXPECT_EQ(wheel->m_frequencyHz, 2.0f);
    EXPECT_EQ(wheel->m_dampingRatio, 0.7f);
    // On a wheel joint the motor's third argument becomes the maximum torque.
    SETJOINTMOTORON_0_L_F_F(line, 3.0f, 25.0f);
    EXPECT_EQ(wheel->GetMotorSpeed(), 3.0f);
    EXPECT_EQ(wheel->GetMaxMotorTorque(), 25.0f);
    // A frequency of 0 is accepted and stored as is.
    SETJOINTDAMPING_0_L_F_F(line, 0.1f, 0.0f);
    EXPECT_EQ(wheel->m_frequencyHz, 0.0f);
    SETJOINTMOTOROFF_0_L(line);
    EXPECT_FALSE(wheel->IsMotorEnabled());
    // A wheel joint takes motors and damping but not limits.
    SETJOINTLIMITON_0_L_F_F(line, 0.0f, 1.0f);
    EXPECT_EQ(reports_.LastError(),
              "Attempted to set joint limit on a joint that doesn't support limits ID:" +
                  std::to_string(line));

    reports_.Errors().clear();
    // A non-finite limit is refused, and the earlier lower limit of -0.5 stays.
    SETJOINTLIMITON_0_L_F_F(hinge, std::nanf(""), 1.0f);
    EXPECT_EQ(reports_.LastError(), "SetJointLimitOn: arguments must be finite numbers");
    EXPECT_EQ(revolute->GetLowerLimit(), -0.5f);
    // Asking for a missing joint's reaction returns 0 and reports that the joint does not exist.
    EXPECT_EQ(GETJOINTREACTIONFORCEX_F_L(5), 0.0f);
    EXPECT_EQ(reports_.LastError(), "Joint 5 does not exist");
}

// The world is stepped directly at 1/30 s for 300 steps, so the reaction must be worked out from
// the world's last step and not from the frame time.
TEST_F(Joints, ReactionForceUsesTheWorldsOwnStep) {
    const int anchor = MakeSprite(40, 10, 10, 10);
    SETSPRITEPHYSICSON_0_L_L(anchor, 1);
    const int bob = Body(40, 40);
    const int hinge = CREATEREVOLUTEJOINT_L_L_L_F_F_L(anchor, bob, 45, 15, 0);
    // Settle, stepping at a dt unrelated to the frame time.
    for (int i = 0; i < 300; ++i) Physics().world->Step(1.0f / 30.0f, 10, 10);
    const float mass = SpriteOf(bob)->body->GetMass();
    // The world's gravity y is positive downward, so weight here is a positive force in engine
    // units.
    const float weight = mass * Physics().world->GetGravity().y;
    // The joint holds the bob up (y grows downwards): the force on it is minus its weight.
    EXPECT_NEAR(GETJOINTREACTIONFORCEY_F_L(hinge), -weight * PhysicsStretch() / Physics().scale,
                0.01f * weight / Physics().scale);
    EXPECT_NEAR(GETJOINTREACTIONFORCEX_F_L(hinge), 0.0f, 0.01f * weight / Physics().scale);
    // The hinge has no motor or limit, so its reaction torque stays at zero.
    EXPECT_NEAR(GETJOINTREACTIONTORQUE_F_L(hinge), 0.0f, 1e-6f);
}

TEST_F(Joints, RopeAndMouseJoints) {
    const int a = Body(10, 10), b = Body(40, 10);
    // The scale is set to 0.2 explicitly, so the rope's 10-unit maximum becomes 10 × 0.2 = 2 m.
    SETPHYSICSSCALE_0_F(0.2f);
    const int rope = CREATEROPEJOINT_L_L_L_F_F_F_F_F_L(a, b, 15, 15, 45, 15, 10, 0);
    ASSERT_NE(rope, 0);
    EXPECT_FLOAT_EQ(static_cast<b2RopeJoint*>(JointTable().Find(rope))->GetMaxLength(), 2.0f);

    ScriptRun run;
    // The program makes a mouse joint on b aiming at (50, 20) with max force -5, then tries chosen
    // ID 42 on missing sprite 999, then applies the mouse-only commands to the rope.
    ASSERT_TRUE(run.Load(".int mouse\nPUSHINT " + std::to_string(b) +
                         "\nPUSHFLOAT 50.0\nPUSHFLOAT 20.0\nPUSHFLOAT -5.0\nCREATEMOUSEJOINT_L_L_F_F_F\n"
                         "STOREGINT mouse\nPUSHINT 42\nPUSHINT 999\nPUSHFLOAT 0.0\nPUSHFLOAT 0.0\n"
                         "PUSHFLOAT 1.0\nCREATEMOUSEJOINT_0_L_L_F_F_F\n"
                         "PUSHINT " +
                         std::to_string(rope) +
                         "\nPUSHFLOAT 10.0\nSETJOINTMOUSEMAXFORCE_0_L_F\n"
                         "PUSHINT " +
                         std::to_string(rope) +
                         "\nPUSHFLOAT 1.0\nPUSHFLOAT 1.0\nSETJOINTMOUSETARGET_0_L_F_F\n"
                         "END\n"));
    ASSERT_EQ(run.RunToEnd(), 3) << run.LastError();
    EXPECT_EQ(run.Errors(),
              (std::vector<std::string>{
                  "Sprite 999 does not exist",
                  "Attempted to set mouse max force on a non-mouse joint ID:" + std::to_string(rope),
                  "Attempted to set mouse target on a non-mouse joint ID:" + std::to_string(rope)}));
    auto* mouse = static_cast<b2MouseJoint*>(JointTable().Find(static_cast<std::uint32_t>(run.Int("mouse"))));
    ASSERT_NE(mouse, nullptr);
    // A mouse joint's first body is the world's ground body, not a sprite.
    EXPECT_EQ(mouse->GetBodyA(), Physics().groundBody);
    EXPECT_EQ(mouse->GetFrequency(), 5.0f);
    EXPECT_EQ(mouse->GetDampingRatio(), 0.7f);
    EXPECT_EQ(mouse->GetMaxForce(), 0.0f); // a negative force acts as none
    // The target is converted to metres: 50 × 0.2 = 10 and 20 × 0.2 = 4.
    EXPECT_NEAR(mouse->GetTarget().x, 10.0f, 1e-5f);
    EXPECT_NEAR(mouse->GetTarget().y, 4.0f, 1e-5f);

    SETJOINTDAMPING_0_L_F_F(run.Int("mouse"), 0.3f, 2.0f);
    EXPECT_EQ(mouse->GetDampingRatio(), 0.3f);
    EXPECT_EQ(mouse->GetFrequency(), 2.0f);
    SETJOINTMOUSEMAXFORCE_0_L_F(run.Int("mouse"), 50.0f);
    EXPECT_EQ(mouse->GetMaxForce(), 50.0f);
    SpriteOf(b)->body->SetAwake(false);
    // Setting the same target again leaves the sleeping body asleep. A changed target, 60 × 0.2 =
    // 12 m, wakes it.
    SETJOINTMOUSETARGET_0_L_F_F(run.Int("mouse"), 50.0f, 20.0f);
    EXPECT_FALSE(SpriteOf(b)->body->IsAwake());
    SETJOINTMOUSETARGET_0_L_F_F(run.Int("mouse"), 60.0f, 20.0f);
    EXPECT_TRUE(SpriteOf(b)->body->IsAwake());
    EXPECT_NEAR(mouse->GetTarget().x, 12.0f, 1e-5f);

    // The sprite takes its rope and mouse joints with it.
    DELETESPRITE_0_L(b);
    EXPECT_EQ(GETJOINTEXISTS_L_L(rope), 0);
    EXPECT_EQ(GETJOINTEXISTS_L_L(run.Int("mouse")), 0);
    EXPECT_EQ(Physics().world->GetJointCount(), 0);

    // After a reset the mouse joint hangs from the new world's ground body.
    DeleteAllSprites();
    ResetPhysicsWorld2D();
    const int c = Body(10, 10);
    // After a reset the mouse joint attaches to the new ground body, and automatic numbering
    // starts again at 100001.
    const int again = CREATEMOUSEJOINT_L_L_F_F_F(c, 15, 15, 100);
    EXPECT_EQ(again, 100001);
    EXPECT_EQ(JointTable().Find(100001)->GetBodyA(), Physics().groundBody);
}

TEST_F(Joints, TwoStagePulleyKeepsOrClearsItsPendingValues) {
    const int a = Body(10, 10), bare = MakeSprite(40, 10, 10, 10);
    // Ground points 15 and 5 units (3 m and 1 m) above the two rope ends.
    const std::string finish = "PUSHFLOAT 15.0\nPUSHFLOAT 0.0\nPUSHFLOAT 45.0\nPUSHFLOAT 10.0\n"
                               "PUSHFLOAT 15.0\nPUSHFLOAT 15.0\nPUSHFLOAT 45.0\nPUSHFLOAT 15.0\n"
                               "FINISHPULLEYJOINT_L_F_F_F_F_F_F_F_F\n";
    ScriptRun run;
    // The program runs the finish call four times. The first has nothing pending. The second
    // follows a pending call naming sprites 0 and 0. The third follows a pending call for a and
    // sprite 777, which does not exist yet. The fourth comes after sprite 777 is created with a
    // body.
    ASSERT_TRUE(run.Load(".int none\n.int zeros\n.int missing\n.int kept\n" + finish +
                         "STOREGINT none\nPUSHINT 0\nPUSHINT 0\nPUSHFLOAT 0.0\nPUSHINT 0\n"
                         "CREATEPULLEYJOINT2_0_L_L_F_L\n" +
                         finish + "STOREGINT zeros\n" + Ids(a, 777) + "PUSHFLOAT 2.0\nPUSHINT 1\n" +
                         "CREATEPULLEYJOINT2_0_L_L_F_L\n" + finish +
                         "STOREGINT missing\nPUSHINT 777\nPUSHINT 0\nCREATESPRITE_0_L_L\n"
                         "PUSHINT 777\nPUSHINT 2\nSETSPRITEPHYSICSON_0_L_L\n"
                         "PUSHINT 777\nPUSHFLOAT 40.0\nPUSHFLOAT 10.0\nSETSPRITEPOSITION_0_L_F_F\n"
                         "PUSHINT 777\nPUSHFLOAT 10.0\nPUSHFLOAT 10.0\nSETSPRITESIZE_0_L_F_F\n" +
                         finish + "STOREGINT kept\nEND\n"));
    ASSERT_EQ(run.RunToEnd(), 3) << run.LastError();
    const std::string mustCall = "You must call CreatePulleyJoint2 before calling FinishPulleyJoint";
    // The missing sprite 777 is reported instead of the must-call error, so that failure kept the
    // pending values, and the fourth finish succeeded with them.
    EXPECT_EQ(run.Errors(), (std::vector<std::string>{mustCall, mustCall, "Sprite 777 does not exist"}));
    EXPECT_EQ(run.Int("none"), 0);
    EXPECT_EQ(run.Int("zeros"), 0);
    EXPECT_EQ(run.Int("missing"), 0);
    ASSERT_EQ(run.Int("kept"), 100001);
    auto* pulley = static_cast<b2PulleyJoint*>(JointTable().Find(100001));
    ASSERT_NE(pulley, nullptr);
    EXPECT_TRUE(pulley->GetCollideConnected());
    // The ratio 2 and collideConnected 1 come from the pending call, not from the finish call.
    EXPECT_FLOAT_EQ(pulley->GetRatio(), 2.0f);
    EXPECT_NEAR(pulley->GetLengthA(), 3.0f, 1e-5f);
    EXPECT_NEAR(pulley->GetLengthB(), 1.0f, 1e-5f);

    // Finishing used the pending values up; a body failure clears them too; a reset keeps them.
    reports_.Errors().clear();
    // A successful finish consumed the pending values, so finishing again reports the must-call
    // error.
    EXPECT_EQ(FINISHPULLEYJOINT_L_F_F_F_F_F_F_F_F(15, 0, 45, 10, 15, 15, 45, 15), 0);
    EXPECT_EQ(reports_.LastError(), mustCall);
    CREATEPULLEYJOINT2_0_L_L_F_L(a, bare, 1.0f, 0);
    EXPECT_EQ(FINISHPULLEYJOINT_L_F_F_F_F_F_F_F_F(15, 0, 45, 10, 15, 15, 45, 15), 0);
    EXPECT_EQ(reports_.LastError(),
              "Failed to create pulley joint on sprite - sprite not set up for physics");
    // A failed body check also cleared the pending values.
    EXPECT_EQ(FINISHPULLEYJOINT_L_F_F_F_F_F_F_F_F(15, 0, 45, 10, 15, 15, 45, 15), 0);
    EXPECT_EQ(reports_.LastError(), mustCall);
    CREATEPULLEYJOINT2_0_L_L_F_L(a, a, 1.0f, 0);
    DeleteAllSprites();
    ResetPhysicsWorld2D();
    const int c = Body(10, 10);
    ASSERT_EQ(c, a); // sprite IDs start again, so the pending pulley names the new sprite
    // The pending values survive the reset. The anchors here are new, and collideConnected is
    // false because the pending call passed 0.
    EXPECT_EQ(FINISHPULLEYJOINT_L_F_F_F_F_F_F_F_F(15, 0, 15, 0, 12, 15, 18, 15), 100001);
    EXPECT_FALSE(JointTable().Find(100001)->GetCollideConnected());
}

// Checks run in this order: sprites, then the ID, then bodies. An ID of 0 with a bodiless sprite
// reports the ID error.
TEST_F(Joints, OneCallPulleyChecksSpritesThenIdThenBodies) {
    const int a = Body(10, 10), b = Body(40, 10), bare = MakeSprite(70, 10, 10, 10);
    struct Case {
        int id, spriteA, spriteB;
        std::string message;
    };
    const Case cases[] = {
        {0, a, 999, "Sprite 999 does not exist"},
        {0, a, bare, "Invalid joint ID, must be greater than 0"},
        {5, bare, b, "Failed to create pulley joint on sprite - sprite not set up for physics"},
    };
    for (const Case& c : cases) {
        reports_.Errors().clear();
        CREATEPULLEYJOINT_0_L_L_L_F_F_F_F_F_F_F_F_F_L(c.id, c.spriteA, c.spriteB, 15, 0, 45, 10, 15, 15, 45,
                                                      15, 1, 0);
        ASSERT_EQ(reports_.Errors().size(), 1u) << c.message;
        EXPECT_EQ(reports_.LastError(), c.message);
    }
    CREATEPULLEYJOINT_0_L_L_L_F_F_F_F_F_F_F_F_F_L(5, a, b, 15, 0, 45, 10, 15, 15, 45, 15, 2, 0);
    auto* pulley = static_cast<b2PulleyJoint*>(JointTable().Find(5));
    ASSERT_NE(pulley, nullptr);
    EXPECT_FALSE(pulley->GetCollideConnected());
    // The ground point B is at 10 units × 0.2 = 2 m.
    EXPECT_NEAR(pulley->GetGroundAnchorB().y, 2.0f, 1e-5f);
    for (int i = 0; i < 20; ++i) Physics().world->Step(1.0f / 60.0f, 8, 3);
    float lengthA = (pulley->GetAnchorA() - pulley->GetGroundAnchorA()).Length();
    float lengthB = (pulley->GetAnchorB() - pulley->GetGroundAnchorB()).Length();
    // At the start, lengthA + ratio × lengthB = 3 + 2 × 1 = 5 m; the pulley keeps that sum within
    // 0.01 after 20 steps.
    EXPECT_NEAR(lengthA + 2.0f * lengthB, 5.0f, 0.01f);
}

TEST_F(Joints, GearsJoinRevoluteOrPrismaticJointsAndLeaveFirst) {
    // Ground uses physics mode 1. The IDs are hingeA 100001, slideB 100002 and rod 100003, so the
    // successful gear gets 100004.
    const int ground = MakeSprite(40, 40, 10, 10);
    SETSPRITEPHYSICSON_0_L_L(ground, 1);
    const int a = Body(10, 10), b = Body(70, 10);
    const int hingeA = CREATEREVOLUTEJOINT_L_L_L_F_F_L(ground, a, 15, 15, 0);
    const int slideB = CREATEPRISMATICJOINT_L_L_L_F_F_F_F_L(ground, b, 75, 15, 0, 1, 0);
    const int rod = CREATEDISTANCEJOINT_L_L_L_F_F_F_F_L(a, b, 15, 15, 75, 15, 0);

    ScriptRun run;
    // The program tries a gear naming missing joint 999, then a gear over the distance joint, then
    // chosen ID 0 naming two missing joints, which reports the ID error first, then a valid gear
    // with ratio 2.
    ASSERT_TRUE(run.Load(".int gear\nPUSHINT 999\nPUSHINT " + std::to_string(slideB) +
                         "\nPUSHFLOAT 1.0\nCREATEGEARJOINT_L_L_L_F\nPUSHINT " + std::to_string(hingeA) +
                         "\nPUSHINT " + std::to_string(rod) + "\nPUSHFLOAT 1.0\nCREATEGEARJOINT_L_L_L_F\n" +
                         "PUSHINT 0\nPUSHINT 999\nPUSHINT 998\nPUSHFLOAT 1.0\nCREATEGEARJOINT_0_L_L_L_F\n" +
                         "PUSHINT " + std::to_string(hingeA) + "\nPUSHINT " + std::to_string(slideB) +
                         "\nPUSHFLOAT 2.0\nCREATEGEARJOINT_L_L_L_F\nSTOREGINT gear\nEND\n"));
    ASSERT_EQ(run.RunToEnd(), 3) << run.LastError();
    EXPECT_EQ(run.Errors(),
              (std::vector<std::string>{"Joint 999 does not exist",
                                        "Failed to create gear joint, joint " + std::to_string(rod) +
                                            " is not a revolute or prismatic joint",
                                        "Invalid joint ID, must be greater than 0"}));
    const int gear = run.Int("gear");
    ASSERT_EQ(gear, 100004);
    auto* joint = static_cast<b2GearJoint*>(JointTable().Find(static_cast<std::uint32_t>(gear)));
    // The gear's two bodies are the second bodies of its joints, a and b.
    EXPECT_EQ(joint->GetBodyA(), SpriteOf(a)->body);
    EXPECT_EQ(joint->GetBodyB(), SpriteOf(b)->body);
    EXPECT_FALSE(joint->GetCollideConnected());
    for (int i = 0; i < 10; ++i) Physics().world->Step(1.0f / 60.0f, 8, 3);

    // Deleting one of its joints takes the gear and its ID first.
    DELETEJOINT_0_L(slideB);
    EXPECT_EQ(GETJOINTEXISTS_L_L(gear), 0);
    EXPECT_EQ(Physics().world->GetJointCount(), 2);

    // So does deleting the sprite under either of its joints' first bodies.
    const int slideAgain = CREATEPRISMATICJOINT_L_L_L_F_F_F_F_L(ground, b, 75, 15, 0, 1, 0);
    // Gears 7 and 8 join the same two joints in both orders.
    CREATEGEARJOINT_0_L_L_L_F(7, hingeA, slideAgain, 1.0f);
    CREATEGEARJOINT_0_L_L_L_F(8, slideAgain, hingeA, 1.0f);
    EXPECT_EQ(GETJOINTEXISTS_L_L(7) + GETJOINTEXISTS_L_L(8), 2);
    for (int i = 0; i < 10; ++i) Physics().world->Step(1.0f / 60.0f, 8, 3);
    // Deleting ground removes hingeA and slideAgain, whose first body is ground, and both gears
    // over them. Only the rod is left.
    DELETESPRITE_0_L(ground);
    EXPECT_EQ(GETJOINTEXISTS_L_L(7) + GETJOINTEXISTS_L_L(8), 0);
    EXPECT_EQ(Physics().world->GetJointCount(), 1);
    EXPECT_EQ(JointTable().GetCount(), 1u);

    // A body carrying a hinge, a gear over it and a mouse joint: deleting its sprite leaves
    // nothing behind.
    const int hub = Body(40, 40);
    const int hinge1 = CREATEREVOLUTEJOINT_L_L_L_F_F_L(hub, a, 15, 15, 0);
    const int hinge2 = CREATEREVOLUTEJOINT_L_L_L_F_F_L(hub, b, 75, 15, 0);
    const int gearAgain = CREATEGEARJOINT_L_L_L_F(hinge1, hinge2, 1.0f);
    const int mouse = CREATEMOUSEJOINT_L_L_F_F_F(hub, 45, 45, 100.0f);
    ASSERT_NE(gearAgain, 0);
    ASSERT_NE(mouse, 0);
    for (int i = 0; i < 10; ++i) Physics().world->Step(1.0f / 60.0f, 8, 3);
    // Deleting hub removes both hinges, the gear over them and the mouse joint, again leaving only
    // the rod.
    DELETESPRITE_0_L(hub);
    for (int id : {hinge1, hinge2, gearAgain, mouse}) EXPECT_EQ(GETJOINTEXISTS_L_L(id), 0) << id;
    EXPECT_EQ(Physics().world->GetJointCount(), 1);
    EXPECT_EQ(JointTable().GetCount(), 1u);
}

} // namespace
