// Ray casts through the world's broad phase and against sprites' shapes, and the getters of the
// one kept result.
#include "commands/command_handlers.h"
#include "foundation/app_errors.h"
#include "physics2d/physics_world.h"
#include "physics2d/sprite_physics.h"
#include "physics2d_engine/b2_body.h"
#include "physics2d_engine/b2_fixture.h"
#include "physics2d_engine/b2_shapes.h"
#include "physics2d_engine/b2_world.h"
#include "physics2d_engine/b2_world_callbacks.h"
#include "scene2d/sprite.h"
#include "scene2d/sprite_table.h"

#include <string>

namespace QEL {

namespace {

// Keeps the one ray result shared by every cast command and getter. The world casts fill it
// through ReportFixture, and the sprite casts fill it through CastShape.
class MyRayCastCallback final : public b2RayCastCallback {
public:
    MyRayCastCallback() { Reset(); }

    void Reset() {
        fraction = 1.0f;
        fixture = nullptr;
        sprite = nullptr;
        // Category 0xFFFF matches every category bit, and group 0 turns off the group filter.
        category = 0xFFFF;
        group = 0;
    }

    float ReportFixture(b2Fixture* hit, const b2Vec2& hitPoint, const b2Vec2& hitNormal,
                        float hitFraction) override {
        // Only the low 16 bits count. For example, a category of -1 becomes 0xFFFF, and 0 turns
        // the category filter off.
        category &= 0xFFFF;
        // Returning -1 makes the world skip this fixture and keep the ray's current length.
        if (category != 0 && (category & hit->GetFilterData().categoryBits) == 0) return -1.0f;
        if (group != 0 && hit->GetFilterData().groupIndex != group) return -1.0f;
        fixture = hit;
        point = hitPoint;
        normal = hitNormal;
        fraction = hitFraction;
        // Returning the hit's fraction clips the ray there, so later reports can only be nearer.
        // The result left at the end is the nearest fixture that passed the filter.
        return hitFraction;
    }

    b2Fixture* fixture = nullptr;
    b2Vec2 point;
    b2Vec2 normal;
    float fraction = 1.0f;
    std::int32_t category = 0xFFFF;
    std::int32_t group = 0;
    cSprite* sprite = nullptr;
};

// A single static instance, so a new cast replaces the previous result that the getters read.
MyRayCastCallback& RayResult() {
    static MyRayCastCallback callback;
    return callback;
}

int WorldRayCast(int category, int group, float x1, float y1, float x2, float y2) {
    if (!FiniteArguments("PhysicsRayCast", {x1, y1, x2, y2})) return 0;
    MyRayCastCallback& ray = RayResult();
    // The result is cleared before the zero-length and world checks, so those failures leave no
    // old hit behind.
    ray.Reset();
    ray.category = category;
    ray.group = group;
    const b2Vec2 p1 = ToWorld(x1, y1);
    const b2Vec2 p2 = ToWorld(x2, y2);
    if (b2DistanceSquared(p1, p2) <= 0.0f || !PhysicsWorld2D()) return 0;
    PhysicsWorld2D()->RayCast(&ray, p1, p2);
    if (!ray.fixture) return 0;
    // Returns 1 for any fixture hit. If no sprite is found for the fixture, GETRAYCASTSPRITEID
    // gives 0.
    ray.sprite = SpriteOfFixture(ray.fixture);
    return 1;
}

// Ray-casts child 0 of the shape at the sprite's pose; keeps a nearer hit.
bool CastShape(MyRayCastCallback& ray, cSprite* sprite, const b2Shape* shape, b2Fixture* fixture,
               const b2RayCastInput& input) {
    b2RayCastOutput output;
    if (!shape->RayCast(&output, input, SpriteTransform(sprite), 0)) return false;
    // A hit at fraction 0, which is the start point, is ignored. Only a hit nearer than the kept
    // one replaces it, so across many sprites the nearest one wins.
    if (!(output.fraction > 0.0f && output.fraction < ray.fraction)) return false;
    ray.normal = output.normal;
    ray.fraction = output.fraction;
    // The fixture is null when a sprite's main shape is cast without a body.
    ray.fixture = fixture;
    ray.sprite = sprite;
    // The point is rebuilt from the fraction along the segment, in metres.
    ray.point = input.p1 + output.fraction * (input.p2 - input.p1);
    return true;
}

// The segment in metres; false for non-finite or coinciding points, which leave the kept result
// as it was. Otherwise the kept result starts afresh.
bool StartSpriteRay(const char* command, float x1, float y1, float x2, float y2, b2RayCastInput* input) {
    // A non-finite or zero-length segment returns before Reset, so the previous result stays
    // readable.
    if (!FiniteArguments(command, {x1, y1, x2, y2})) return false;
    input->p1 = ToWorld(x1, y1);
    input->p2 = ToWorld(x2, y2);
    input->maxFraction = 1.0f;
    if (b2DistanceSquared(input->p1, input->p2) <= 0.0f) return false;
    RayResult().Reset();
    return true;
}

enum class SpriteFilter { None, Category, Group };

int SpriteRayCast(SpriteFilter filter, int value, float x1, float y1, float x2, float y2) {
    b2RayCastInput input;
    if (!StartSpriteRay("SpriteRayCast", x1, y1, x2, y2, &input)) return 0;
    MyRayCastCallback& ray = RayResult();
    IdTable<cSprite>& table = SpriteTable();
    for (cSprite* sprite = table.First(); sprite; sprite = table.Next()) {
        // Only main shapes are cast here, with the sprite's own transform. A sprite's additional
        // shapes are not tested.
        if (!sprite->mainShape) continue;
        if (filter == SpriteFilter::Category &&
            (sprite->categoryBits & static_cast<std::uint32_t>(value) & 0xFFFF) == 0)
            continue;
        if (filter == SpriteFilter::Group && sprite->group != value) continue;
        CastShape(ray, sprite, sprite->mainShape, nullptr, input);
    }
    return ray.sprite ? 1 : 0;
}

} // namespace

// A deleted sprite is no longer the kept result.
void ForgetRayCastSprite(const cSprite* sprite) {
    MyRayCastCallback& ray = RayResult();
    // A null argument clears the sprite and fixture whatever they are. The point, normal and
    // fraction stay as they were.
    if (!sprite || ray.sprite == sprite) {
        ray.sprite = nullptr;
        ray.fixture = nullptr;
    }
}

int PHYSICSRAYCAST_L_F_F_F_F(float x1, float y1, float x2, float y2) {
    // 0xFFFF and group 0 turn both filters off.
    return WorldRayCast(0xFFFF, 0, x1, y1, x2, y2);
}

int PHYSICSRAYCASTCATEGORY_L_L_F_F_F_F(int category, float x1, float y1, float x2, float y2) {
    return WorldRayCast(category, 0, x1, y1, x2, y2);
}

int PHYSICSRAYCASTGROUP_L_L_F_F_F_F(int group, float x1, float y1, float x2, float y2) {
    return WorldRayCast(0xFFFF, group, x1, y1, x2, y2);
}

int SPRITERAYCAST_L_F_F_F_F(float x1, float y1, float x2, float y2) {
    return SpriteRayCast(SpriteFilter::None, 0, x1, y1, x2, y2);
}

int SPRITERAYCASTCATEGORY_L_L_F_F_F_F(int category, float x1, float y1, float x2, float y2) {
    return SpriteRayCast(SpriteFilter::Category, category, x1, y1, x2, y2);
}

int SPRITERAYCASTGROUP_L_L_F_F_F_F(int group, float x1, float y1, float x2, float y2) {
    return SpriteRayCast(SpriteFilter::Group, group, x1, y1, x2, y2);
}

int SPRITERAYCASTSINGLE_L_L_F_F_F_F(int id, float x1, float y1, float x2, float y2) {
    cSprite* sprite = SpriteFor(id);
    if (!sprite) return 0;
    b2RayCastInput input;
    if (!StartSpriteRay("SpriteRayCastSingle", x1, y1, x2, y2, &input)) return 0;
    MyRayCastCallback& ray = RayResult();
    // A sprite with a body casts every fixture of the body. A sprite without one casts only its
    // main shape.
    if (sprite->body) {
        for (b2Fixture* f = sprite->body->GetFixtureList(); f; f = f->GetNext()) {
            CastShape(ray, sprite, f->GetShape(), f, input);
        }
    } else if (sprite->mainShape) {
        CastShape(ray, sprite, sprite->mainShape, nullptr, input);
    } else {
        ReportError("Attmepted to perform a single sprite ray cast on a sprite that has no shape or "
                    "physics, must have one or the other");
        return 0;
    }
    return ray.sprite ? 1 : 0;
}

float GETRAYCASTX_F_0() {
    // Converts metres back to script units in the same way as FromWorldX.
    return RayResult().point.x / Physics().scale;
}

float GETRAYCASTY_F_0() {
    // Converts in the same way as FromWorldY.
    return RayResult().point.y * PhysicsStretch() / Physics().scale;
}

float GETRAYCASTNORMALX_F_0() {
    return RayResult().normal.x * PhysicsStretch() / Physics().scale;
}

float GETRAYCASTNORMALY_F_0() {
    return RayResult().normal.y / Physics().scale;
}

// The fraction is 1 after a miss.
float GETRAYCASTFRACTION_F_0() {
    return RayResult().fraction;
}

int GETRAYCASTSPRITEID_L_0() {
    const cSprite* sprite = RayResult().sprite;
    return sprite ? static_cast<int>(sprite->id) : 0;
}

void* GETRAYCASTSPRITE_P_0() {
    return RayResult().sprite;
}

} // namespace QEL
