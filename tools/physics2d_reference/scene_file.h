#pragma once
// The neutral scene and case files shared by the physics engine's tests and benchmark and the
// outside reference program: plain numbers, no type of either engine.
//
// Scene file, one record per line:
//   gravity gx gy | step dt velocityIterations positionIterations count | sleep 0/1 | continuous 0/1
//   record every n            (write body states every n steps; 0 writes only the last)
//   body type x y angle vx vy w bullet      (type 0 static, 1 kinematic, 2 dynamic)
//   fixture shape density friction restitution   (belongs to the body above)
//   chain loop n x1 y1 ... friction               (a chain fixture; loop 0/1)
//   joint kind a b x y [x2 y2]    (a and b body numbers; kind "revolute" or "weld" (rigid) at
//                                  world point x y,
//                                  "distance" from x y on a to x2 y2 on b, rigid;
//                                  "rope a b x y x2 y2 maxLength" the same anchors, never longer)
//   joint kind a b x y params...  (the other kinds, their parameters in JointParamCount's order:
//     prismatic at x y: axisX axisY enableLimit lower upper enableMotor speed maxForce
//     wheel at x y: axisX axisY hertz dampingRatio enableMotor speed maxTorque
//     pulley, ground A at x y: groundBx groundBy anchorAx anchorAy anchorBx anchorBy ratio
//     gear of joints a and b (earlier joint numbers), ratio x
//     friction at x y: maxForce maxTorque
//     motor with linear offset x y: angularOffset maxForce maxTorque correctionFactor
//     mouse, a the static body, b grabbed at target x y: maxForce hertz dampingRatio and the
//       target's velocity vx vy, moved before every step to (x, y) + time * (vx, vy))
// Shapes: "C r px py" (circle) or "P n x1 y1 ... xn yn" (polygon, counter-clockwise).
//
// States file written for a scene: "step i" lines each followed by one "x y angle vx vy w awake"
// line per body in creation order, then "time medianMs" over all steps.
//
// Case file: one query per line, "op shapeA xfA [shapeB xfB] extra...", answered line by line.

#include <string>
#include <vector>

namespace Physics2DReference {

struct Shape {
    bool circle = false;
    float radius = 0.0f;        // circle
    float px = 0.0f, py = 0.0f; // circle centre
    std::vector<float> points;  // polygon x, y pairs
};

struct Fixture {
    Shape shape;
    bool chain = false;
    bool loop = false;
    float density = 0.0f, friction = 0.2f, restitution = 0.0f;
};

struct Body {
    int type = 2;
    float x = 0.0f, y = 0.0f, angle = 0.0f;
    float vx = 0.0f, vy = 0.0f, w = 0.0f;
    bool bullet = false;
    std::vector<Fixture> fixtures;
};

struct Joint {
    std::string kind;
    int a = 0, b = 0;
    float x = 0.0f, y = 0.0f, x2 = 0.0f, y2 = 0.0f;
    float maxLength = 0.0f; // rope
    std::vector<float> params;
};

// The number of parameters a joint kind takes after x y; -1 for an unknown kind.
int JointParamCount(const std::string& kind);
// The mouse joint's target before the step that ends at time t.
inline void MouseTarget(const Joint& mouse, float t, float& x, float& y) {
    x = mouse.x + t * mouse.params[3];
    y = mouse.y + t * mouse.params[4];
}

struct Scene {
    float gravityX = 0.0f, gravityY = -10.0f;
    float dt = 1.0f / 60.0f;
    int velocityIterations = 8, positionIterations = 3;
    int steps = 60;
    bool sleep = true;
    bool continuous = true;
    int recordEvery = 1;
    std::vector<Body> bodies;
    std::vector<Joint> joints; // created after all bodies
};

struct BodyState {
    float x, y, angle, vx, vy, w;
    bool awake;
};

struct States {
    std::vector<int> steps;                     // recorded step numbers (1-based)
    std::vector<std::vector<BodyState>> bodies; // per recorded step
    double medianStepMs = 0.0;
};

std::string WriteScene(const Scene& scene);
bool ParseScene(const std::string& text, Scene& scene);
std::string WriteStates(const States& states);
bool ParseStates(const std::string& text, States& states);

void WriteShape(std::string& out, const Shape& shape);
// Reads a shape at tokens[i], advancing i; false when malformed.
bool ReadShape(const std::vector<std::string>& tokens, size_t& i, Shape& shape);
std::vector<std::string> Tokens(const std::string& line);

// Scenes the tests and the benchmark share.
Shape Box(float hx, float hy);
Shape Circle(float radius);
// Ground: a static box 40 m wide whose top is at y = 0.
void AddGround(Scene& scene, float halfWidth = 40.0f);
// A pyramid of boxes (size 1 m by default) whose base row has `rows` boxes, centred at x.
void AddPyramid(Scene& scene, int rows, float x, float baseY = 0.0f, float size = 1.0f);
// A chain of 1 m links (density 20) hanging straight down from a static pivot at the origin,
// joined by revolute joints; sleep on, only the last step recorded.
Scene HangingChain(int links, int steps);
// A bridge of 1 m planks (density 20) from (-planks / 2, 5) to (planks / 2, 5), joined end to
// end by revolute joints and pinned to a static body at both ends; as above.
Scene Bridge(int planks, int steps);
// The largest distance between the two anchors of any revolute joint of the scene once its
// bodies have the given states (the anchors are fixed in the bodies as the scene places them).
float MaxRevoluteSeparation(const Scene& scene, const std::vector<BodyState>& bodies);
// Static boxes and circles (0.2 to 1.2 m) scattered over a 200 m square, and random rays across
// it; the same numbers for a seed. WriteRays appends the rays in the reference's "rays" format.
struct Ray {
    float x1, y1, x2, y2;
};
Scene RayScene(int bodies, unsigned seed);
std::vector<Ray> RandomRays(int count, unsigned seed);
std::string WriteRays(const Scene& scene, const std::vector<Ray>& rays, int repeat);

} // namespace Physics2DReference
