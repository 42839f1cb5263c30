// Geometric questions about sprites: overlap of main shapes, distance and closest points, touching
// bodies, the sprite under a point, and overlap with a box or a circle.
#include "commands/command_handlers.h"
#include "core/display_mapping.h"
#include "foundation/app_errors.h"
#include "physics2d/physics_world.h"
#include "physics2d/sprite_physics.h"
#include "physics2d_engine/b2_body.h"
#include "physics2d_engine/b2_collision.h"
#include "physics2d_engine/b2_contact.h"
#include "physics2d_engine/b2_distance.h"
#include "physics2d_engine/b2_fixture.h"
#include "physics2d_engine/b2_shapes.h"
#include "scene2d/sprite.h"
#include "scene2d/sprite_table.h"

#include <algorithm>
#include <cfloat>
#include <string>
#include <utility>
#include <vector>

namespace QEL {

namespace {

// Whose distance points the GETSPRITEDISTANCEPOINT commands read. It is cleared by
// ForgetQuerySprite.
cSprite* g_lastDistanceSprite = nullptr;
// Whose lastContact the GETPHYSICSCOLLISION point commands read. It is set even when no touching
// contact was found.
cSprite* g_lastCollisionSprite = nullptr;

// The sprite of the ID, or null after "does not exist" with the ID signed (the hit test uses
// SpriteFor, which writes it unsigned).
cSprite* QuerySprite(int id) {
    cSprite* sprite = SpriteTable().Find(static_cast<std::uint32_t>(id));
    if (!sprite) ReportError(("Sprite " + std::to_string(id) + " does not exist").c_str());
    return sprite;
}

void EnsureMainShape(cSprite* sprite) {
    // Every query below dereferences mainShape, so a sprite without one gets one from
    // SpriteSetShape first.
    if (!sprite->mainShape) SpriteSetShape(sprite, 1, -1);
}

// The polygon (under xf) against a circle centre c (world metres) with total radius t.
bool PolygonTouchesCircle(const b2PolygonShape& polygon, const b2Transform& xf, const b2Vec2& c, float t) {
    // Works in the polygon's local frame. Each edge's separation is the circle centre's distance
    // along that edge's outward normal, and any separation above t rules out contact.
    const b2Vec2 cl = b2MulT(xf, c);
    float best = -FLT_MAX;
    int32_t bestIndex = 0;
    for (int32_t i = 0; i < polygon.m_count; ++i) {
        const float s = b2Dot(polygon.m_normals[i], cl - polygon.m_vertices[i]);
        if (s > t) return false;
        if (s > best) best = s, bestIndex = i;
    }
    const b2Vec2 a = polygon.m_vertices[bestIndex];
    const b2Vec2 b = polygon.m_vertices[bestIndex + 1 < polygon.m_count ? bestIndex + 1 : 0];
    // Best below epsilon means the centre lies inside the polygon, so it touches whatever the
    // radius.
    if (best < FLT_EPSILON) return true;
    const float u1 = b2Dot(cl - a, b - a);
    const float u2 = b2Dot(cl - b, a - b);
    // Past a vertex of the nearest face, the vertex distance decides. For the square (±1,±1) with
    // local centre (2,2) and t=1, edge x=1 is best at 1, and u2=-2 selects corner (1,1). The
    // squared distance is 2 > 1, so the result is false.
    if (u1 <= 0.0f) return b2DistanceSquared(cl, a) <= t * t;
    if (u2 <= 0.0f) return b2DistanceSquared(cl, b) <= t * t;
    return b2Dot(cl - 0.5f * (a + b), polygon.m_normals[bestIndex]) <= t;
}

bool ManifoldHasPoint(const b2PolygonShape& a, const b2Transform& xfA, const b2PolygonShape& b,
                      const b2Transform& xfB) {
    b2Manifold manifold;
    // Overlap counts as b2CollidePolygons producing at least one contact point.
    b2CollidePolygons(&manifold, &a, xfA, &b, xfB);
    return manifold.pointCount > 0;
}

// A main shape as the overlap query sees it: placed, and undone from the view for a sprite fixed
// to the screen.
struct QueryShape {
    bool circle = false;
    b2CircleShape circleShape;
    b2PolygonShape polygonShape;
    b2Transform xf;
    float radius = 0.0f; // collision radius, metres
    float x = 0.0f, y = 0.0f;
};

bool MakeQueryShape(const cSprite* sprite, QueryShape* out) {
    const b2Shape* shape = sprite->mainShape;
    if (shape->GetType() == b2Shape::e_circle) {
        out->circle = true;
        // The shape is copied so the zoom scaling below never changes the sprite's own shape.
        out->circleShape = *static_cast<const b2CircleShape*>(shape);
    } else if (shape->GetType() == b2Shape::e_polygon) {
        out->polygonShape = *static_cast<const b2PolygonShape*>(shape);
    } else {
        ReportError("Unsupported Box2D shape");
        return false;
    }
    out->x = sprite->x;
    out->y = sprite->y;
    out->radius = sprite->collisionRadius;
    if (!(sprite->flags & kSpriteFollowsView)) {
        const float zoom = GetDisplayMapping().viewZoom;
        out->x = ScreenToWorldX(sprite->x);
        out->y = ScreenToWorldY(sprite->y);
        // For a sprite not following the view, the position goes from screen to world and sizes
        // are divided by zoom. At zoom 2, radius 10 becomes 5 and vertex (4,2) becomes (2,1).
        out->radius /= zoom;
        if (out->circle) {
            out->circleShape.m_radius /= zoom;
        } else {
            b2PolygonShape& p = out->polygonShape;
            std::vector<b2Vec2> points(p.m_vertices, p.m_vertices + p.m_count);
            for (b2Vec2& v : points) v = (1.0f / zoom) * v;
            // Set rebuilds normals and centroid from the scaled vertices.
            p.Set(points.data(), p.m_count);
        }
    }
    out->xf.p = ToWorld(out->x, out->y);
    out->xf.q.Set(sprite->angle);
    return true;
}

bool GetCollision(cSprite* a, cSprite* b) {
    EnsureMainShape(a);
    EnsureMainShape(b);
    QueryShape qa, qb;
    // Both shapes are built before the test, so an unsupported shape on each sprite reports twice.
    const bool okA = MakeQueryShape(a, &qa);
    const bool okB = MakeQueryShape(b, &qb);
    if (!okA || !okB) return false;
    const b2Vec2 d = ToWorld(qa.x - qb.x, qa.y - qb.y);
    // A cheap bounding-circle reject: radii 1 and 2 with centres 4 apart give 16 > 9, so false
    // before any shape test.
    if (b2Dot(d, d) > (qa.radius + qb.radius) * (qa.radius + qb.radius)) return false;
    if (!qa.circle && !qb.circle) return ManifoldHasPoint(qa.polygonShape, qa.xf, qb.polygonShape, qb.xf);
    if (qa.circle && qb.circle) {
        const b2Vec2 wa = b2Mul(qa.xf, qa.circleShape.m_p);
        const b2Vec2 wb = b2Mul(qb.xf, qb.circleShape.m_p);
        const float r = qa.circleShape.m_radius + qb.circleShape.m_radius;
        // The test is strict, so circles whose rims just meet give false.
        return b2DistanceSquared(wa, wb) < r * r;
    }
    const QueryShape& polygon = qa.circle ? qb : qa;
    const QueryShape& circle = qa.circle ? qa : qb;
    // The total radius adds the polygon's skin to the circle's radius.
    return PolygonTouchesCircle(polygon.polygonShape, polygon.xf, b2Mul(circle.xf, circle.circleShape.m_p),
                                circle.circleShape.m_radius + polygon.polygonShape.m_radius);
}

// The sprite's last collision contact while the world still has it among the body's contacts.
b2Contact* LiveLastContact(cSprite* sprite) {
    if (!sprite || !sprite->lastContact || !sprite->body) return nullptr;
    // lastContact is only compared by pointer, never dereferenced, until it is found among the
    // body's current contacts.
    for (b2ContactEdge* edge = sprite->body->GetContactList(); edge; edge = edge->next) {
        if (edge->contact == sprite->lastContact) return edge->contact;
    }
    // A contact the world has dropped is forgotten, so later calls stop searching for it.
    sprite->lastContact = nullptr;
    return nullptr;
}

bool CollisionPoint(b2Vec2* out) {
    b2Contact* contact = LiveLastContact(g_lastCollisionSprite);
    if (!contact || contact->GetManifold()->pointCount == 0) return false;
    b2Fixture* a = contact->GetFixtureA();
    b2Fixture* b = contact->GetFixtureB();
    b2WorldManifold world;
    // Only the first manifold point is used. It is placed with both bodies' transforms and shape
    // radii.
    world.Initialize(contact->GetManifold(), a->GetBody()->GetTransform(), a->GetShape()->m_radius,
                     b->GetBody()->GetTransform(), b->GetShape()->m_radius);
    *out = world.points[0];
    return true;
}

enum class HitFilter { None, Category, Group };

int SpriteHit(HitFilter filter, int value, float x, float y) {
    IdTable<cSprite>& table = SpriteTable();
    // A lower depthValue wins. Sprites deeper than 100000 are never hit, and a later sprite with
    // equal depth replaces an earlier one. With hits at depths 10 and 5, the depth-5 sprite's ID
    // is returned.
    float bestDepth = 100000.0f;
    int answer = 0;
    for (cSprite* sprite = table.First(); sprite; sprite = table.Next()) {
        // The category is a bit mask, so a value of 0 matches no sprite and the answer is 0.
        if (filter == HitFilter::Category && (sprite->categoryBits & static_cast<std::uint32_t>(value)) == 0)
            continue;
        if (filter == HitFilter::Group && sprite->group != value) continue;
        if (sprite->depthValue > bestDepth) continue;
        if (sprite->GetHitTest(x, y)) {
            answer = static_cast<int>(sprite->id);
            bestDepth = sprite->depthValue;
        }
    }
    return answer;
}

} // namespace

// Query results kept about the sprite (null: about any sprite) are dropped.
void ForgetQuerySprite(const cSprite* sprite) {
    if (!sprite || g_lastDistanceSprite == sprite) g_lastDistanceSprite = nullptr;
    if (!sprite || g_lastCollisionSprite == sprite) g_lastCollisionSprite = nullptr;
}

int GETSPRITECOLLISION_L_L_L(int id1, int id2) {
    cSprite* a = QuerySprite(id1);
    if (!a) return 0;
    // The second lookup happens only after the first succeeds, so a bad first ID reports one
    // error.
    cSprite* b = QuerySprite(id2);
    if (!b) return 0;
    return GetCollision(a, b) ? 1 : 0;
}

float GETSPRITEDISTANCE_F_L_L(int id1, int id2) {
    cSprite* a = QuerySprite(id1);
    if (!a) return 0.0f;
    cSprite* b = QuerySprite(id2);
    if (!b) return 0.0f;
    // The results are stored on a and read back by the point commands until the next distance
    // query or ForgetQuerySprite.
    g_lastDistanceSprite = a;
    EnsureMainShape(a);
    EnsureMainShape(b);
    b2DistanceInput input;
    input.proxyA.Set(a->mainShape, 0);
    input.proxyB.Set(b->mainShape, 0);
    input.transformA = SpriteTransform(a);
    input.transformB = SpriteTransform(b);
    // With radii, the distance is between the surfaces. Two circles of radius 1 with centres 5
    // apart give 3 in world units, and the return is 3 divided by Physics().scale.
    input.useRadii = true;
    b2SimplexCache cache;
    b2DistanceOutput output;
    b2Distance(&output, &cache, &input);
    a->distance.point1[0] = output.pointA.x;
    a->distance.point1[1] = output.pointA.y;
    a->distance.point2[0] = output.pointB.x;
    a->distance.point2[1] = output.pointB.y;
    a->distance.distance = output.distance;
    a->distance.iterations = output.iterations;
    return output.distance / Physics().scale;
}

float GETSPRITEDISTANCEPOINT1X_F_0() {
    // 0 when no distance query has been made, or its sprite was forgotten.
    return g_lastDistanceSprite ? FromWorldX(g_lastDistanceSprite->distance.point1[0]) : 0.0f;
}

float GETSPRITEDISTANCEPOINT1Y_F_0() {
    return g_lastDistanceSprite ? FromWorldY(g_lastDistanceSprite->distance.point1[1]) : 0.0f;
}

float GETSPRITEDISTANCEPOINT2X_F_0() {
    return g_lastDistanceSprite ? FromWorldX(g_lastDistanceSprite->distance.point2[0]) : 0.0f;
}

float GETSPRITEDISTANCEPOINT2Y_F_0() {
    return g_lastDistanceSprite ? FromWorldY(g_lastDistanceSprite->distance.point2[1]) : 0.0f;
}

int GETPHYSICSCOLLISION_L_L_L(int id1, int id2) {
    cSprite* a = QuerySprite(id1);
    if (!a) return 0;
    cSprite* b = QuerySprite(id2);
    if (!b) return 0;
    // The first sprite without a body is the one reported.
    for (const auto& [sprite, id] : {std::pair{a, id1}, std::pair{b, id2}}) {
        if (!sprite->body) {
            ReportError(("Sprite " + std::to_string(id) + " not setup for physics").c_str());
            return 0;
        }
    }
    g_lastCollisionSprite = a;
    // Cleared before the search, so a miss leaves the point commands returning 0.
    a->lastContact = nullptr;
    for (b2ContactEdge* edge = a->body->GetContactList(); edge; edge = edge->next) {
        // Only a touching contact whose other body is b counts. A contact that merely exists does
        // not.
        if (edge->contact->IsTouching() && edge->other == b->body) {
            a->lastContact = edge->contact;
            return 1;
        }
    }
    return 0;
}

float GETPHYSICSCOLLISIONWORLDX_F_0() {
    b2Vec2 p;
    return CollisionPoint(&p) ? FromWorldX(p.x) : 0.0f;
}

float GETPHYSICSCOLLISIONWORLDY_F_0() {
    b2Vec2 p;
    return CollisionPoint(&p) ? FromWorldY(p.y) : 0.0f;
}

float GETPHYSICSCOLLISIONX_F_0() {
    b2Vec2 p;
    if (!CollisionPoint(&p)) return 0.0f;
    // The world point, taken back to display coordinates, is handed to the sprite's GetXFromWorld.
    return g_lastCollisionSprite->GetXFromWorld(FromWorldX(p.x), FromWorldY(p.y));
}

float GETPHYSICSCOLLISIONY_F_0() {
    b2Vec2 p;
    if (!CollisionPoint(&p)) return 0.0f;
    return g_lastCollisionSprite->GetYFromWorld(FromWorldX(p.x), FromWorldY(p.y));
}

int GETSPRITEHIT_L_F_F(float x, float y) {
    return SpriteHit(HitFilter::None, 0, x, y);
}

int GETSPRITEHITCATEGORY_L_L_F_F(int category, float x, float y) {
    return SpriteHit(HitFilter::Category, category, x, y);
}

int GETSPRITEHITGROUP_L_L_F_F(int group, float x, float y) {
    return SpriteHit(HitFilter::Group, group, x, y);
}

int GETSPRITEHITTEST_L_L_F_F(int id, float x, float y) {
    // Tests only this sprite, with no depth comparison.
    cSprite* sprite = SpriteFor(id);
    return sprite && sprite->GetHitTest(x, y) ? 1 : 0;
}

int GETSPRITEINBOX_L_L_F_F_F_F(int id, float x1, float y1, float x2, float y2) {
    cSprite* sprite = QuerySprite(id);
    if (!sprite || !FiniteArguments("GetSpriteInBox", {x1, y1, x2, y2})) return 0;
    EnsureMainShape(sprite);
    if (x1 > x2) std::swap(x1, x2);
    // Swapping lets any two opposite corners define the box.
    if (y1 > y2) std::swap(y1, y2);
    const float s = Physics().scale;
    const float k = PhysicsStretch();
    const float r = sprite->collisionRadius;
    // The reject test works in display units: the radius is divided by scale, and vertically it is
    // stretched by PhysicsStretch.
    if (x1 > sprite->x + r / s || x2 < sprite->x - r / s || y1 > sprite->y + r * k / s ||
        y2 < sprite->y - r * k / s)
        return 0;
    b2PolygonShape box;
    // Half-extents go back to world units, the inverse of the stretch above. The box (0,0)-(10,4)
    // with scale 1 and stretch 1 gives half-extents 5 and 2 around ToWorld(5,2).
    box.SetAsBox((x2 - x1) / 2 * s, (y2 - y1) / 2 / k * s, ToWorld((x1 + x2) / 2, (y1 + y2) / 2), 0.0f);
    b2Transform identity;
    // The box is already placed in world space, so it takes the identity transform.
    identity.SetIdentity();
    const b2Transform xf = SpriteTransform(sprite);
    const b2Shape* shape = sprite->mainShape;
    if (shape->GetType() == b2Shape::e_polygon) {
        return ManifoldHasPoint(*static_cast<const b2PolygonShape*>(shape), xf, box, identity) ? 1 : 0;
    }
    if (shape->GetType() == b2Shape::e_circle) {
        const auto* circle = static_cast<const b2CircleShape*>(shape);
        // A 0.01 margin is added to the circle's radius, so a circle just short of the box still
        // counts.
        return PolygonTouchesCircle(box, identity, b2Mul(xf, circle->m_p), circle->m_radius + 0.01f) ? 1 : 0;
    }
    return 0;
}

int GETSPRITEINCIRCLE_L_L_F_F_F(int id, float x, float y, float radius) {
    cSprite* sprite = QuerySprite(id);
    if (!sprite || !FiniteArguments("GetSpriteInCircle", {x, y, radius})) return 0;
    EnsureMainShape(sprite);
    // The query radius goes from display units to world units.
    const float bigR = radius * Physics().scale;
    const b2Vec2 d = ToWorld(sprite->x - x, sprite->y - y);
    const float r = sprite->collisionRadius;
    if (b2Dot(d, d) > (r + bigR) * (r + bigR)) return 0;
    const b2Vec2 c = ToWorld(x, y);
    const b2Transform xf = SpriteTransform(sprite);
    const b2Shape* shape = sprite->mainShape;
    if (shape->GetType() == b2Shape::e_circle) {
        const auto* circle = static_cast<const b2CircleShape*>(shape);
        const float sum = bigR + circle->m_radius;
        // Strict, as in GetCollision's circle pair.
        return b2DistanceSquared(c, b2Mul(xf, circle->m_p)) < sum * sum ? 1 : 0;
    }
    if (shape->GetType() == b2Shape::e_polygon) {
        const auto* polygon = static_cast<const b2PolygonShape*>(shape);
        return PolygonTouchesCircle(*polygon, xf, c, bigR + polygon->m_radius) ? 1 : 0;
    }
    return 0;
}

} // namespace QEL
