// Sprite bodies and collision shapes: making, switching and destroying a sprite's body, swapping
// fixtures when shapes change, following the body each frame and re-placing it after setters.
#include "physics2d/sprite_physics.h"

#include "scene2d/alpha_outline.h"

#include "foundation/app_errors.h"
#include "physics2d/debug_draw.h"
#include "physics2d/physics_world.h"
#include "physics2d_engine/b2_body.h"
#include "physics2d_engine/b2_contact.h"
#include "physics2d_engine/b2_fixture.h"
#include "physics2d_engine/b2_shapes.h"
#include "physics2d_engine/b2_world.h"
#include "scene2d/sprite.h"
#include "scene2d/sprite_hooks.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>

namespace QEL {

namespace {

// The image's own convex alpha outline at the physics' polygon point limit.
std::vector<ImageOutlinePoint> ImageAlphaOutline(cImage* image, float left, float top, float right,
                                                 float bottom, int maxPoints) {
    // Default outline source; forwards the frame's UV bounds and point limit to the image.
    return image->GetAlphaOutline(left, top, right, bottom, maxPoints);
}

// Replaceable through SpriteAlphaOutlineSource; while null, OutlineOf yields no points.
AlphaOutlineFunction g_outlineSource = ImageAlphaOutline;
// Points given by script, keyed by shape pointer. DeleteSpriteShape erases the entry, so a later
// shape at a reused address never inherits old points. Scaling and flipping change them along with
// the shape.
std::unordered_map<const b2Shape*, std::vector<b2Vec2>> g_scriptPoints;

// The narrowing casts keep the low 16 bits: category and mask unsigned, group signed.
b2Filter SpriteFilter(const cSprite* sprite) {
    b2Filter filter;
    filter.categoryBits = static_cast<uint16_t>(sprite->categoryBits);
    filter.maskBits = static_cast<uint16_t>(sprite->collisionMask);
    filter.groupIndex = static_cast<int16_t>(sprite->group);
    return filter;
}

// The fixture uses the sprite's own shape rather than a copy, so the sprite still frees it through
// DeleteSpriteShape.
b2FixtureDef DefaultFixture(const cSprite* sprite, const b2Shape* shape) {
    b2FixtureDef def;
    def.shape = shape;
    def.cloneShape = false;
    def.friction = 0.3f;
    def.restitution = 0.1f;
    def.density = 1.0f;
    def.filter = SpriteFilter(sprite);
    return def;
}

// Moves the centre of mass to the body origin, keeping the inertia about the origin.
void CentreMassOnOrigin(b2Body* body) {
    b2MassData data;
    data.mass = body->GetMass();
    data.center = b2Vec2(0.0f, 0.0f);
    data.I = body->GetInertia();
    body->SetMassData(&data);
}

// Used to unscale the main circle radius into baseCircleRadius.
float MaxScale(const cSprite* sprite) {
    return std::max(sprite->GetScaleX(), sprite->GetScaleY());
}

// Slot 0 is the main shape and slot n is extraShapes[n-1]. The reference lets callers overwrite
// the slot.
b2Shape*& SlotAt(cSprite* sprite, int index) {
    return index == 0 ? sprite->mainShape : sprite->extraShapes[index - 1];
}

// Box of the sprite's size about its offset point.
b2Shape* MakeBox(const cSprite* sprite) {
    // s turns pixels into metres, and vertical pixels are first divided by the stretch k. Example:
    // width 64, offsetX 32, s 0.01 gives centre x (32-32)*0.01 = 0 and half-width 0.32.
    const float s = Physics().scale;
    const float k = PhysicsStretch();
    auto* shape = new b2PolygonShape();
    const b2Vec2 centre((sprite->width / 2 - sprite->offsetX) * s,
                        (sprite->height / 2 - sprite->offsetY) / k * s);
    shape->SetAsBox(sprite->width / 2 * s, sprite->height / 2 / k * s, centre, 0.0f);
    return shape;
}

// The image outline mapped into the sprite's frame, in metres.
std::vector<b2Vec2> OutlineOf(const cSprite* sprite) {
    std::vector<b2Vec2> points;
    if (!g_outlineSource || !sprite->image) return points;
    // Without frames the whole image's size and these bounds are used; an animated sprite uses its
    // current frame's UV bounds and size.
    float left = -1, top = -1, right = 1, bottom = 1;
    float frameWidth = static_cast<float>(sprite->image->width);
    float frameHeight = static_cast<float>(sprite->image->height);
    if (sprite->frameCount > 0 && sprite->frames) {
        const SpriteFrame& frame = sprite->frames[sprite->currentFrame];
        left = frame.uL, top = frame.vT, right = frame.uR, bottom = frame.vB;
        frameWidth = static_cast<float>(frame.width);
        frameHeight = static_cast<float>(frame.height);
    }
    // The negated tests also reject NaN sizes, which would poison the scaling below.
    if (!(frameWidth > 0) || !(frameHeight > 0)) return points;
    const std::vector<ImageOutlinePoint> outline =
        g_outlineSource(sprite->image, left, top, right, bottom, Physics().maxPolygonPoints);
    for (const ImageOutlinePoint& p : outline) {
        // Outline points are in frame pixels, scaled to the sprite's size and shifted by its
        // offset. Example: frame width 32, sprite width 64, p.x 10, offsetX 32 gives x = 10*2-32 =
        // -12.
        const float x = p.x * sprite->width / frameWidth - sprite->offsetX;
        const float y = p.y * sprite->height / frameHeight - sprite->offsetY;
        points.push_back(ToWorld(x, y));
    }
    return points;
}

b2Shape* MakeCircle(const cSprite* sprite) {
    auto* shape = new b2CircleShape();
    // Without an image each axis takes the farther side from the offset point. Example: width 100,
    // offsetX 20: 50 > 20, so dx = 80.
    if (!sprite->image) {
        const float dx =
            sprite->width / 2 > sprite->offsetX ? sprite->width - sprite->offsetX : sprite->offsetX;
        const float dy =
            sprite->height / 2 > sprite->offsetY ? sprite->height - sprite->offsetY : sprite->offsetY;
        const b2Vec2 far = ToWorld(dx, dy);
        shape->m_radius = far.Length();
        return shape;
    }
    float radius = 0.0f;
    // The radius reaches the farthest outline point from the offset; an empty outline leaves it 0.
    for (const b2Vec2& p : OutlineOf(sprite)) radius = std::max(radius, p.Length());
    shape->m_radius = radius;
    return shape;
}

b2Shape* MakePolygon(const cSprite* sprite) {
    std::vector<b2Vec2> points = OutlineOf(sprite);
    // Fewer than three points cannot form a polygon, so a box is used.
    if (points.size() < 3) return MakeBox(sprite);
    const bool flipX = (sprite->flags & kSpriteFlipH) != 0;
    const bool flipY = (sprite->flags & kSpriteFlipV) != 0;
    for (b2Vec2& p : points) {
        if (flipX) p.x = -p.x;
        if (flipY) p.y = -p.y;
    }
    // Mirroring one axis reverses the winding, while mirroring both is a half turn that keeps it.
    if (flipX != flipY) std::reverse(points.begin(), points.end());
    auto* shape = new b2PolygonShape();
    shape->Set(points.data(), static_cast<int32_t>(points.size()));
    return shape;
}

// Distance from the body origin to the shape's farthest point; SpriteUpdateCollisionRadius takes
// the largest over all shapes.
float ShapeReach(const b2Shape* shape) {
    float reach = 0.0f;
    switch (shape->GetType()) {
    case b2Shape::e_circle: {
        const auto* circle = static_cast<const b2CircleShape*>(shape);
        return circle->m_p.Length() + circle->m_radius;
    }
    case b2Shape::e_polygon: {
        const auto* polygon = static_cast<const b2PolygonShape*>(shape);
        for (int32_t i = 0; i < polygon->m_count; ++i)
            reach = std::max(reach, polygon->m_vertices[i].Length());
        return reach;
    }
    case b2Shape::e_chain: {
        const auto* chain = static_cast<const b2ChainShape*>(shape);
        for (int32_t i = 0; i < chain->m_count; ++i) reach = std::max(reach, chain->m_vertices[i].Length());
        return reach;
    }
    case b2Shape::e_edge: {
        const auto* edge = static_cast<const b2EdgeShape*>(shape);
        return std::max(edge->m_vertex1.Length(), edge->m_vertex2.Length());
    }
    default:
        ReportError("Unsupported Box2D shape");
        return 0.0f;
    }
}

// Every kept pointer to the sprite (null: to any sprite) is dropped.
void ForgetSprite(const cSprite* sprite) {
    ForgetRayCastSprite(sprite);
    ForgetContactSprite(sprite);
    ForgetQuerySprite(sprite);
}

// The world iteration ends at every step, and so does the sprite iteration, whose edges the step
// may destroy.
void BeforeStep() {
    EndContactIterations();
    // Null drops every kept query sprite pointer.
    ForgetQuerySprite(nullptr);
}

void WorldReset() {
    DeleteAllPhysicsForces();
    // ForgetSprite(nullptr) clears only the sprite walk; EndContactIterations also ends the world
    // walk.
    ForgetSprite(nullptr);
    EndContactIterations();
}

// ---- hooks -------------------------------------------------------------------------------------

void PlaceBody(cSprite* sprite, bool position, bool angleChanged) {
    b2Body* body = sprite->body;
    if (!body) return;
    // Detaching comes first because deactivating the body destroys its contacts, which a walk may
    // point at.
    SpriteDetachContactIterators(sprite);
    const bool wasActive = body->IsActive();
    // Moving the body while it is inactive means its proxies are rebuilt at the new place on
    // reactivation. Velocities are zeroed only for the parts that were set.
    body->SetActive(false);
    body->SetTransform(ToWorld(sprite->x, sprite->y), sprite->angle);
    if (position) body->SetLinearVelocity(b2Vec2(0.0f, 0.0f));
    if (angleChanged) body->SetAngularVelocity(0.0f);
    // An inactive body stays inactive; an active one is also woken so it answers the new placement
    // next step.
    if (wasActive) {
        body->SetActive(true);
        body->SetAwake(true);
    }
}

// The sprite must have a body; positions go from metres back to screen units.
void SyncFromBody(cSprite* sprite) {
    const b2Body* body = sprite->body;
    sprite->x = FromWorldX(body->GetPosition().x);
    sprite->y = FromWorldY(body->GetPosition().y);
    sprite->angle = body->GetAngle();
}

bool ShapesContainPoint(const cSprite* sprite, float px, float py) {
    // The test uses the sprite's transform rather than the body's, so it works without a body; px
    // and py must be in ToWorld's units.
    const b2Transform xf = SpriteTransform(sprite);
    const b2Vec2 point(px, py);
    if (sprite->mainShape && sprite->mainShape->TestPoint(xf, point)) return true;
    for (int32_t i = 0; i < sprite->extraShapeCount; ++i) {
        if (sprite->extraShapes[i]->TestPoint(xf, point)) return true;
    }
    return false;
}

void CloneShapes(cSprite* copy, const cSprite* source) {
    // Each copy gets its own shapes and point lists, so deleting either sprite leaves the other's
    // shapes alone. The copy gets no body here.
    auto clone = [](const b2Shape* shape) {
        b2Shape* made = shape->Clone();
        if (const std::vector<b2Vec2>* given = ShapeScriptPoints(shape)) SetShapeScriptPoints(made, *given);
        return made;
    };
    copy->mainShape = source->mainShape ? clone(source->mainShape) : nullptr;
    copy->extraShapeCount = source->extraShapeCount;
    copy->extraShapes = nullptr;
    if (source->extraShapeCount > 0) {
        copy->extraShapes = new b2Shape*[static_cast<std::size_t>(source->extraShapeCount)];
        for (int32_t i = 0; i < source->extraShapeCount; ++i) {
            copy->extraShapes[i] = clone(source->extraShapes[i]);
        }
    }
}

// The body goes first: its fixtures use the shapes without owning them.
void DestroyPhysics(cSprite* sprite) {
    // Pointers are dropped first, then the body and its fixtures, and only then the shapes they
    // used.
    ForgetSprite(sprite);
    SpriteSetPhysicsDelete(sprite);
    DeleteSpriteShape(sprite->mainShape);
    sprite->mainShape = nullptr;
    for (int32_t i = 0; i < sprite->extraShapeCount; ++i) DeleteSpriteShape(sprite->extraShapes[i]);
    delete[] sprite->extraShapes;
    sprite->extraShapes = nullptr;
    sprite->extraShapeCount = 0;
}

// Scales a shape about the offset point by the change (fx, fy); a circle's radius becomes the
// one given.
void ScaleShape(b2Shape* shape, float fx, float fy, float circleRadius) {
    // Script points are scaled with the shape so later reads match its current size.
    if (auto it = g_scriptPoints.find(shape); it != g_scriptPoints.end()) {
        for (b2Vec2& p : it->second) p.x *= fx, p.y *= fy;
    }
    switch (shape->GetType()) {
    case b2Shape::e_circle: {
        auto* circle = static_cast<b2CircleShape*>(shape);
        circle->m_p.x *= fx;
        circle->m_p.y *= fy;
        circle->m_radius = circleRadius;
        break;
    }
    case b2Shape::e_polygon: {
        auto* polygon = static_cast<b2PolygonShape*>(shape);
        // Set rebuilds the polygon from a point array, so the vertices are copied out first.
        std::vector<b2Vec2> points(polygon->m_vertices, polygon->m_vertices + polygon->m_count);
        for (b2Vec2& p : points) p.x *= fx, p.y *= fy;
        polygon->Set(points.data(), polygon->m_count);
        break;
    }
    case b2Shape::e_chain: {
        auto* chain = static_cast<b2ChainShape*>(shape);
        // Chain vertices are scaled in place.
        for (int32_t i = 0; i < chain->m_count; ++i)
            chain->m_vertices[i].x *= fx, chain->m_vertices[i].y *= fy;
        break;
    }
    default:
        break;
    }
}

// Fixtures keep their shape pointers, so the body's proxies and mass are refreshed by
// re-activating it.
void RefreshBody(cSprite* sprite) {
    b2Body* body = sprite->body;
    if (!body) return;
    // An inactive body skips the toggle, since its proxies are built from the current shapes when
    // it is next activated.
    if (body->IsActive()) {
        SpriteDetachContactIterators(sprite);
        body->SetActive(false);
        body->SetActive(true);
    }
    // Woken in either case, so the change takes effect on the next step.
    body->SetAwake(true);
}

// The main circle's radius comes from the absolute scale and its unscaled radius, so repeated
// relative changes never drift; extra circles keep their ratio to it.
void ScaleShapes(cSprite* sprite, float fx, float fy, float sx, float sy) {
    // Non-finite, zero or negative factors change nothing, so shapes never collapse or invert
    // here.
    if (!(std::isfinite(fx) && std::isfinite(fy)) || fx <= 0.0f || fy <= 0.0f) return;
    b2Shape* main = sprite->mainShape;
    float ratio = 1.0f;
    if (main) {
        float radius = main->m_radius;
        if (main->GetType() == b2Shape::e_circle) {
            // Example: baseCircleRadius 0.5 with sx 2, sy 3 gives radius 1.5. If the main radius
            // was 0.75 the ratio is 2, so an extra circle of 0.2 becomes 0.4.
            radius = std::max(sx, sy) * sprite->baseCircleRadius;
            if (main->m_radius > 0.0f) ratio = radius / main->m_radius;
        }
        ScaleShape(main, fx, fy, radius);
    }
    for (int32_t i = 0; i < sprite->extraShapeCount; ++i) {
        b2Shape* shape = sprite->extraShapes[i];
        // Polygons and chains ignore the radius argument, so only extra circles use the ratio.
        ScaleShape(shape, fx, fy, shape->m_radius * ratio);
    }
    RefreshBody(sprite);
    SpriteUpdateCollisionRadius(sprite);
}

void FlipShapes(cSprite* sprite, bool changedX, bool changedY) {
    // A changed axis is multiplied by -1 and an unchanged one by 1.
    const float fx = changedX ? -1.0f : 1.0f;
    const float fy = changedY ? -1.0f : 1.0f;
    auto flip = [&](b2Shape* shape) {
        if (auto it = g_scriptPoints.find(shape); it != g_scriptPoints.end()) {
            for (b2Vec2& p : it->second) p.x *= fx, p.y *= fy;
        }
        if (shape->GetType() == b2Shape::e_polygon) {
            auto* polygon = static_cast<b2PolygonShape*>(shape);
            std::vector<b2Vec2> points(polygon->m_vertices, polygon->m_vertices + polygon->m_count);
            for (b2Vec2& p : points) p.x *= fx, p.y *= fy;
            // A mirror on one axis turns the winding round; the solver needs it positive.
            if (changedX != changedY) std::reverse(points.begin(), points.end());
            polygon->Set(points.data(), polygon->m_count);
        } else if (shape->GetType() == b2Shape::e_circle) {
            auto* circle = static_cast<b2CircleShape*>(shape);
            circle->m_p.x *= fx;
            circle->m_p.y *= fy;
        } else if (shape->GetType() == b2Shape::e_chain) {
            auto* chain = static_cast<b2ChainShape*>(shape);
            for (int32_t i = 0; i < chain->m_count; ++i)
                chain->m_vertices[i].x *= fx, chain->m_vertices[i].y *= fy;
        }
    };
    if (sprite->mainShape) flip(sprite->mainShape);
    for (int32_t i = 0; i < sprite->extraShapeCount; ++i) flip(sprite->extraShapes[i]);
    RefreshBody(sprite);
}

} // namespace

// Replaces any earlier list for the shape.
void SetShapeScriptPoints(const b2Shape* shape, std::vector<b2Vec2> points) {
    g_scriptPoints[shape] = std::move(points);
}

const std::vector<b2Vec2>* ShapeScriptPoints(const b2Shape* shape) {
    auto it = g_scriptPoints.find(shape);
    return it == g_scriptPoints.end() ? nullptr : &it->second;
}

// Null is ignored; the point list goes with the shape.
void DeleteSpriteShape(b2Shape* shape) {
    if (!shape) return;
    g_scriptPoints.erase(shape);
    delete shape;
}

// Returned by reference so callers can replace or clear the source. With none, image polygons fall
// back to boxes and image circles get radius 0.
AlphaOutlineFunction& SpriteAlphaOutlineSource() {
    return g_outlineSource;
}

b2Transform SpriteTransform(const cSprite* sprite) {
    b2Transform xf;
    xf.p = ToWorld(sprite->x, sprite->y);
    xf.q.Set(sprite->angle);
    return xf;
}

cSprite* SpriteOfFixture(b2Fixture* fixture) {
    // The body's user data is the sprite, set in SpriteSetPhysicsOn.
    return fixture ? static_cast<cSprite*>(fixture->GetBody()->GetUserData()) : nullptr;
}

b2Shape* SpriteShapeAt(const cSprite* sprite, int index) {
    // Indexes count from 1: 0 and 1 give the main shape and 2 the first extra. With two extras, 3
    // gives extraShapes[1] and 4 gives null.
    if (index <= 1) return sprite->mainShape;
    if (index - 2 >= sprite->extraShapeCount) return nullptr;
    return sprite->extraShapes[index - 2];
}

void SpriteSetPhysicsOn(cSprite* sprite, int mode) {
    // An existing body is only reactivated, and mode is not applied to it.
    if (sprite->body) {
        sprite->body->SetActive(true);
        return;
    }
    if (!sprite->mainShape) {
        // Kinds 0 and 4 become a box so the new body gets a shape.
        const int kind = (sprite->shapeKind == 0 || sprite->shapeKind == 4) ? 1 : sprite->shapeKind;
        SpriteSetShape(sprite, kind, -1);
    }
    b2BodyDef def;
    switch (mode) {
    case 0:
        def.type = b2_staticBody;
        break;
    case 1:
        def.type = b2_dynamicBody;
        break;
    case 2:
        def.type = b2_kinematicBody;
        break;
    default:
        ReportError("Unrecognised physics mode for sprite in SetPhysicsOn()");
        return;
    }
    b2World* world = PhysicsWorld2D();
    // Without a world no body is made, but shapes built above stay on the sprite.
    if (!world) return;
    def.position = ToWorld(sprite->x, sprite->y);
    def.angle = sprite->angle;
    def.allowSleep = sprite->allowSleep;
    def.awake = sprite->initiallyAwake;
    def.userData = sprite;
    def.gravityScale = sprite->gravityScale;
    sprite->body = world->CreateBody(&def);
    if (sprite->mainShape) {
        b2FixtureDef fixture = DefaultFixture(sprite, sprite->mainShape);
        sprite->body->CreateFixture(&fixture);
    }
    for (int32_t i = 0; i < sprite->extraShapeCount; ++i) {
        b2FixtureDef fixture = DefaultFixture(sprite, sprite->extraShapes[i]);
        sprite->body->CreateFixture(&fixture);
    }
    // Done after every fixture is added, since each one changes the mass data.
    CentreMassOnOrigin(sprite->body);
}

void SpriteSetPhysicsOff(cSprite* sprite) {
    if (!sprite->body) return;
    SpriteDetachContactIterators(sprite);
    sprite->body->SetActive(false);
}

void SpriteSetPhysicsDelete(cSprite* sprite) {
    if (!sprite->body) return;
    SpriteDetachContactIterators(sprite);
    // The body pointer is cleared even without a world.
    if (b2World* world = PhysicsWorld2D()) world->DestroyBody(sprite->body);
    sprite->body = nullptr;
}

void SpriteReplacePhysicsShape(cSprite* sprite, b2Shape* oldShape, b2Shape* newShape) {
    if (!oldShape && !newShape) return;
    // Stores the main shape's unscaled radius for ScaleShapes; radius 1.2 at scale 2 gives base
    // 0.6. A non-positive scale stores the radius as it is.
    if (newShape && newShape == sprite->mainShape) {
        const float scale = MaxScale(sprite);
        sprite->baseCircleRadius = scale > 0.0f ? newShape->m_radius / scale : newShape->m_radius;
    }
    b2Body* body = sprite->body;
    // Without a body there are no fixtures, so the old shape is only freed.
    if (!body) {
        DeleteSpriteShape(oldShape);
        return;
    }
    SpriteDetachContactIterators(sprite);
    b2FixtureDef def;
    def.shape = newShape;
    def.cloneShape = false;
    if (oldShape) {
        b2Fixture* fixture = body->GetFixtureList();
        while (fixture) {
            // The next fixture is read before the current one may be destroyed.
            b2Fixture* next = fixture->GetNext();
            if (fixture->GetShape() == oldShape) {
                // The replacement keeps the old fixture's density, friction, restitution, sensor
                // flag, filter and user data, so per-fixture settings survive a shape change.
                if (newShape) {
                    def.density = fixture->GetDensity();
                    def.friction = fixture->GetFriction();
                    def.restitution = fixture->GetRestitution();
                    def.isSensor = fixture->IsSensor();
                    def.filter = fixture->GetFilterData();
                    def.userData = fixture->GetUserData();
                    body->DestroyFixture(fixture);
                    body->CreateFixture(&def);
                } else {
                    body->DestroyFixture(fixture);
                }
            }
            fixture = next;
        }
        // Freed only after every fixture using it is gone.
        DeleteSpriteShape(oldShape);
        return;
    }
    // A fresh shape copies its settings from the head of the fixture list, or takes the defaults
    // on a body with no fixtures.
    if (const b2Fixture* newest = body->GetFixtureList()) {
        def.density = newest->GetDensity();
        def.friction = newest->GetFriction();
        def.restitution = newest->GetRestitution();
        def.isSensor = newest->IsSensor();
        def.filter = newest->GetFilterData();
    } else {
        def = DefaultFixture(sprite, newShape);
    }
    body->CreateFixture(&def);
}

void SpriteClearShapes(cSprite* sprite) {
    if (b2Body* body = sprite->body) {
        SpriteDetachContactIterators(sprite);
        b2Fixture* fixture = body->GetFixtureList();
        while (fixture) {
            b2Fixture* next = fixture->GetNext();
            // Only the main shape's fixture stays; the extras' fixtures go before their shapes are
            // freed, so no fixture keeps a freed shape.
            if (fixture->GetShape() != sprite->mainShape) body->DestroyFixture(fixture);
            fixture = next;
        }
    }
    for (int32_t i = 0; i < sprite->extraShapeCount; ++i) DeleteSpriteShape(sprite->extraShapes[i]);
    delete[] sprite->extraShapes;
    sprite->extraShapes = nullptr;
    sprite->extraShapeCount = 0;
    SpriteUpdateCollisionRadius(sprite);
}

void SpriteSetShape(cSprite* sprite, int kind, int index) {
    // Kind 4 leaves the shapes as they are; index -1 clears the extras and then targets the main
    // shape.
    if (kind == 4) return;
    if (index > sprite->extraShapeCount) {
        ReportErrorF("Cannot set the shape, shapeID %d does not exist", index + 1);
        return;
    }
    if (index < 0) {
        SpriteClearShapes(sprite);
        index = 0;
    }
    b2Shape*& slot = SlotAt(sprite, index);
    b2Shape* old = slot;
    // Emptied first, so kind 0 or an unknown kind leaves the slot null while its old shape is
    // freed.
    slot = nullptr;
    if (kind == 0) {
        SpriteReplacePhysicsShape(sprite, old, nullptr);
        return;
    }
    // An outline needs a textured image; otherwise a box is built.
    if (kind == 3 && (!sprite->image || !sprite->image->GetTexture())) kind = 1;
    b2Shape* made = nullptr;
    switch (kind) {
    case 1:
        made = MakeBox(sprite);
        break;
    case 2:
        made = MakeCircle(sprite);
        break;
    case 3:
        made = MakePolygon(sprite);
        break;
    default:
        ReportError("Unrecognised physics shape for sprite in SetSpriteShape()");
        SpriteReplacePhysicsShape(sprite, old, nullptr);
        return;
    }
    slot = made;
    // Records the kind actually built, after the fallback from kind 3 to a box.
    sprite->shapeKind = kind;
    SpriteReplacePhysicsShape(sprite, old, made);
    SpriteUpdateCollisionRadius(sprite);
}

void SpriteUpdateCollisionRadius(cSprite* sprite) {
    // Without a main shape the sprite works out its own radius; otherwise the largest reach over
    // all shapes is used, in metres.
    if (!sprite->mainShape) {
        sprite->UpdateCollisionRadius();
        return;
    }
    float radius = ShapeReach(sprite->mainShape);
    for (int32_t i = 0; i < sprite->extraShapeCount; ++i) {
        radius = std::max(radius, ShapeReach(sprite->extraShapes[i]));
    }
    sprite->collisionRadius = radius;
}

void InstallSpritePhysics() {
    // Running it again just reassigns the same hook and listener entries.
    SpritePhysicsHooks& hooks = GetSpritePhysicsHooks();
    hooks.getPhysicsScale = [] { return Physics().scale; };
    hooks.placeBody = PlaceBody;
    hooks.syncFromBody = SyncFromBody;
    hooks.setSpriteShape = SpriteSetShape;
    hooks.updateCollisionRadius = SpriteUpdateCollisionRadius;
    hooks.scaleShapes = ScaleShapes;
    hooks.flipShapes = FlipShapes;
    hooks.shapesContainPoint = ShapesContainPoint;
    hooks.cloneShapes = CloneShapes;
    hooks.destroyPhysics = DestroyPhysics;
    hooks.spriteDeleted = [](cSprite* sprite) { ForgetSprite(sprite); };
    hooks.allSpritesDeleted = [] { ForgetSprite(nullptr); };
    hooks.drawDebugShape = DrawSpriteDebugShape;
    PhysicsStepListeners& listeners = GetPhysicsStepListeners();
    listeners.beforeStep = BeforeStep;
    listeners.applyForces = ApplyPhysicsForces;
    listeners.worldReset = WorldReset;
}

namespace {

// Sprites may get shapes in a run without a renderer too (no engine start-up), and their
// destructors must then free them: the hooks are in place from program start.
[[maybe_unused]] const bool g_hooksInstalled = (InstallSpritePhysics(), true);

} // namespace

} // namespace QEL
