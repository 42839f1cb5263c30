// Custom sprite shapes (boxes, circles, polygons and chains from script coordinates), points
// given one at a time, the shape commands and the collision filter commands.
#include "commands/command_handlers.h"
#include "foundation/app_errors.h"
#include "physics2d/physics_world.h"
#include "physics2d/sprite_physics.h"
#include "physics2d_engine/b2_body.h"
#include "physics2d_engine/b2_fixture.h"
#include "physics2d_engine/b2_shapes.h"
#include "scene2d/sprite.h"
#include "scene2d/sprite_table.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace QEL {

namespace {

// Both the point collector and the polygon maker refuse counts above this, each with its own
// report.
constexpr std::uint32_t kMaxPolygonPoints = 12;
// Chains larger than this are refused: a count sizes the pending array.
constexpr std::uint32_t kMaxChainPoints = 1u << 20;

// The slot a script shape number names: 1 the main shape, 2 and up the added shapes, and every
// number below 1 (without overflowing at the lowest) the main shape after clearing the others.
int ShapeIndex(int shapeNumber) {
    // Comparing before subtracting keeps the lowest int from overflowing; for example 1 gives 0
    // (main), 3 gives 2 (the second added shape), and 0 or -5 give -1.
    return shapeNumber > 0 ? shapeNumber - 1 : -1;
}

// The z of (a-o)×(b-o): positive when o, a, b turn counter-clockwise, zero when collinear; for
// example o (0,0), a (1,0), b (0,1) gives 1.
float Cross(const b2Vec2& o, const b2Vec2& a, const b2Vec2& b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// The convex hull with positive winding and no repeated or collinear points: what the solver
// needs (a clockwise or concave polygon gives a negative mass and a wrong solve).
std::vector<b2Vec2> ConvexHull(std::vector<b2Vec2> points) {
    // The monotone-chain walk below needs the points ordered by x, then by y.
    std::sort(points.begin(), points.end(),
              [](const b2Vec2& a, const b2Vec2& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    // Points closer than half the linear slop (compared squared) are welded into the first one
    // kept, so the solver never gets near-duplicate vertices.
    const float weld = 0.5f * b2_linearSlop * 0.5f * b2_linearSlop;
    std::vector<b2Vec2> unique;
    for (const b2Vec2& p : points) {
        bool near = false;
        // A quadratic scan against every kept point; polygon callers pass at most twelve points.
        for (const b2Vec2& q : unique) near = near || b2DistanceSquared(p, q) < weld;
        if (!near) unique.push_back(p);
    }
    // Two or fewer distinct points come back unchanged, with no hull built.
    if (unique.size() < 3) return unique;
    // Room for the lower and upper chains together.
    std::vector<b2Vec2> hull(2 * unique.size());
    std::size_t k = 0;
    for (const b2Vec2& p : unique) {
        while (k >= 2 && Cross(hull[k - 2], hull[k - 1], p) <= 0.0f) --k;
        hull[k++] = p;
    }
    // The upper chain walks back from the second-to-last point; lower = k + 1 keeps the pops from
    // eating into the finished lower chain.
    for (std::size_t i = unique.size() - 1, lower = k + 1; i-- > 0;) {
        while (k >= lower && Cross(hull[k - 2], hull[k - 1], unique[i]) <= 0.0f) --k;
        hull[k++] = unique[i];
    }
    // The walk ends on the first point again, so the last slot is dropped; for example the unit
    // square comes out (0,0), (1,0), (1,1), (0,1), counter-clockwise.
    hull.resize(k - 1);
    return hull;
}

b2Shape* MakeCustomBox(float x1, float y1, float x2, float y2, float angle) {
    // Ordered corners keep both half-extents positive whichever corners the script gives.
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    const float s = Physics().scale;
    const float k = PhysicsStretch();
    auto* shape = new b2PolygonShape();
    // Only the half-height is divided by PhysicsStretch; the centre goes through ToWorld and the
    // angle is passed unconverted. For example x1 10 and x2 30 give a half-width of 10 × scale.
    shape->SetAsBox((x2 - x1) / 2 * s, (y2 - y1) / 2 / k * s, ToWorld((x1 + x2) / 2, (y1 + y2) / 2), angle);
    return shape;
}

b2Shape* MakeCustomCircle(float x, float y, float radius) {
    auto* shape = new b2CircleShape();
    // The centre goes through ToWorld, but the radius is only scaled, never stretched.
    shape->m_p = ToWorld(x, y);
    shape->m_radius = radius * Physics().scale;
    return shape;
}

// Null for fewer than two points, after the report for more than twelve.
b2Shape* MakeCustomPolygon(int count, const float* xy) {
    // Fewer than two points is refused silently, with no report.
    if (count < 2) return nullptr;
    if (count > static_cast<int>(kMaxPolygonPoints)) {
        ReportError("Too many points for a physics polygon");
        return nullptr;
    }
    std::vector<b2Vec2> given;
    for (int i = 0; i < count; ++i) given.push_back(ToWorld(xy[2 * i], xy[2 * i + 1]));
    auto* shape = new b2PolygonShape();
    // ConvexHull takes its argument by value, so the hull must be built here, before given is
    // moved away below.
    const std::vector<b2Vec2> hull = ConvexHull(given);
    shape->Set(hull.data(), static_cast<int32_t>(hull.size()));
    // Kept so that vertex queries return the script's points rather than the hull; a concave
    // four-point polygon reads back four points even if its hull has three.
    SetShapeScriptPoints(shape, std::move(given));
    return shape;
}

b2Shape* MakeCustomChain(int count, const float* xy, int loop) {
    // A loop needs three points and an open chain two; any loop value other than 1 builds an open
    // chain.
    if (count < 2 || (loop == 1 && count < 3)) return nullptr;
    std::vector<b2Vec2> points;
    for (int i = 0; i < count; ++i) points.push_back(ToWorld(xy[2 * i], xy[2 * i + 1]));
    auto* shape = new b2ChainShape();
    if (loop == 1) {
        shape->CreateLoop(points.data(), count);
    } else {
        shape->CreateChain(points.data(), count);
    }
    return shape;
}

void AddShape(cSprite* sprite, b2Shape* shape) {
    // A refused shape (null from a maker) leaves the sprite unchanged.
    if (!shape) return;
    // The array grows by exactly one slot per add, copying the old pointers across.
    auto** grown = new b2Shape*[static_cast<std::size_t>(sprite->extraShapeCount) + 1];
    std::copy(sprite->extraShapes, sprite->extraShapes + sprite->extraShapeCount, grown);
    grown[sprite->extraShapeCount] = shape;
    delete[] sprite->extraShapes;
    sprite->extraShapes = grown;
    ++sprite->extraShapeCount;
    // A null old shape means nothing is replaced; the radius is recomputed once the new shape is
    // in place.
    SpriteReplacePhysicsShape(sprite, nullptr, shape);
    SpriteUpdateCollisionRadius(sprite);
}

bool CheckSetIndex(const cSprite* sprite, int index) {
    // An index equal to the count names the last added shape. With two added shapes, shape numbers
    // 1 to 3 pass and 4 reports shapeID 4; negative indexes always pass.
    if (index > sprite->extraShapeCount) {
        ReportErrorF("Cannot set the shape, shapeID %d does not exist", index + 1);
        return false;
    }
    return true;
}

// Puts a custom shape into the slot (index below 0: the main shape after clearing the others).
void SetShape(cSprite* sprite, int index, b2Shape* shape) {
    if (index < 0) {
        // A negative index clears the added shapes first, then writes the main slot.
        SpriteClearShapes(sprite);
        index = 0;
    }
    // A reference, so the assignment below writes into the sprite's own field or array; added
    // shapes start at index 1, hence index - 1.
    b2Shape*& slot = index == 0 ? sprite->mainShape : sprite->extraShapes[index - 1];
    b2Shape* old = slot;
    slot = shape;
    // Custom shapes set kind 4, outside the 0 to 3 that the SETSPRITESHAPE code table maps to.
    sprite->shapeKind = 4;
    SpriteReplacePhysicsShape(sprite, old, shape);
    SpriteUpdateCollisionRadius(sprite);
}

enum class PointShape { Polygon, Chain };

// Collects one point; true with the points complete when the index is the last one.
bool CollectPoint(cSprite* sprite, PointShape kind, int countArg, int indexArg, float x, float y) {
    // As unsigned, a negative polygon count becomes huge and fails the limit test; chains test the
    // sign separately.
    const auto count = static_cast<std::uint32_t>(countArg);
    if (kind == PointShape::Polygon && count > kMaxPolygonPoints) {
        ReportErrorF("Could not add polygon point, polygon shapes have a maximum of %d points", 12);
        return false;
    }
    if (kind == PointShape::Chain && (countArg < 0 || count > kMaxChainPoints)) {
        ReportError("Could not add point to chain shape, index must be less than the number of points. "
                    "index starts at 0.");
        return false;
    }
    // pendingPointCount is the buffer's size, not how many points are filled. A larger count
    // replaces the buffer with a zeroed one and loses the points already given; an equal or
    // smaller count keeps them.
    if (sprite->pendingPointCount < count) {
        delete[] sprite->pendingPoints;
        sprite->pendingPoints = new float[2 * static_cast<std::size_t>(count)]();
        sprite->pendingPointCount = count;
    }
    // The unsigned cast also rejects negative indexes; the buffer may already have been resized by
    // then.
    if (static_cast<std::uint32_t>(indexArg) >= count) {
        ReportError(kind == PointShape::Chain
                        ? "Could not add point to chain shape, index must be less than the number of "
                          "points. index starts at 0."
                        : "Could not add point to polygon shape, index must be less than the number "
                          "of points. index starts at 0.");
        return false;
    }
    sprite->pendingPoints[2 * indexArg] = x;
    sprite->pendingPoints[2 * indexArg + 1] = y;
    // Only writing the last index completes the shape. Slots never written hold zeros from a fresh
    // buffer or values left by earlier calls on the same buffer.
    return static_cast<std::uint32_t>(indexArg) == count - 1;
}

void DropPending(cSprite* sprite) {
    // Emptied after each attempt, whether it built a shape or not, so the next shape starts with a
    // fresh buffer.
    delete[] sprite->pendingPoints;
    sprite->pendingPoints = nullptr;
    sprite->pendingPointCount = 0;
}

// ---- filters -------------------------------------------------------------------------------------

enum class FilterMember { Category, Mask, Group };

// Changes the sprite's field for shape numbers 0 and 1, then the fixtures of the chosen shapes.
template <typename FieldChange, typename FixtureChange>
void SetFilter(int id, int shapeNumber, const char* message, FieldChange field, FixtureChange fixture) {
    cSprite* sprite = SpriteFor(id);
    if (!sprite) return;
    const int index = ShapeIndex(shapeNumber);
    // The sprite's own field changes for shape numbers 1 and below, even when it has no body.
    if (index <= 0) field(sprite);
    b2Body* body = sprite->body;
    if (!body) return;
    // The bad-shape report comes only for sprites with a body; without one, the command stops
    // silently above.
    if (index > sprite->extraShapeCount) {
        ReportErrorF(message, index + 1);
        return;
    }
    const b2Shape* target = index <= 0 ? sprite->mainShape : sprite->extraShapes[index - 1];
    for (b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext()) {
        // Index -1 (shape number 0 or below) changes every fixture. Shape number 1 changes only
        // the main shape's fixture; 3 changes only the second added shape's fixture and leaves the
        // sprite field alone.
        if (index >= 0 && f->GetShape() != target) continue;
        b2Filter filter = f->GetFilterData();
        fixture(filter);
        f->SetFilterData(filter);
    }
}

std::uint32_t BitValue(int bit) {
    // Bit 1 gives 0x0001, and bit 16 gives 0x8000.
    return 1u << (bit - 1);
}

void SetBit(int id, int bit, int on, int shapeNumber, bool category) {
    // Bits outside 1 to 16 are ignored without a report.
    if (bit < 1 || bit > 16) return;
    const std::uint32_t value = BitValue(bit);
    auto apply = [&](auto& bits) {
        using T = std::remove_reference_t<decltype(bits)>;
        // The lambda serves both the sprite's fields and the b2Filter's; the cast keeps each
        // result in its own field's type.
        bits = on != 0 ? static_cast<T>(bits | value) : static_cast<T>(bits & ~value);
    };
    SetFilter(
        id, shapeNumber,
        category ? "Failed to set shape category bit, shape %d does not exist"
                 : "Failed to set shape collide bit, shape %d does not exist",
        [&](cSprite* s) { apply(category ? s->categoryBits : s->collisionMask); },
        [&](b2Filter& f) { apply(category ? f.categoryBits : f.maskBits); });
}

void SetBits(int id, int bits, int shapeNumber, bool category) {
    // The sprite stores the full value, but fixtures get only the low 16 bits; for example 0x10001
    // gives fixtures 0x0001.
    SetFilter(
        id, shapeNumber,
        category ? "Failed to set shape category bits, shape %d does not exist"
                 : "Failed to set shape collide bits, shape %d does not exist",
        [&](cSprite* s) {
            (category ? s->categoryBits : s->collisionMask) = static_cast<std::uint32_t>(bits);
        },
        [&](b2Filter& f) { (category ? f.categoryBits : f.maskBits) = static_cast<uint16_t>(bits); });
}

// The shape of a vertex command, or null after its report (index below 0 is the main shape).
bool VertexShape(int id, int shapeNumber, const b2Shape** shape) {
    *shape = nullptr;
    cSprite* sprite = SpriteFor(id);
    if (!sprite) return false;
    const int index = ShapeIndex(shapeNumber);
    // Index -1 reads the main shape here, without clearing anything.
    if (index > sprite->extraShapeCount) {
        ReportErrorF("Cannot get shape vertex, shapeID %d does not exist", index + 1);
        return false;
    }
    *shape = index <= 0 ? sprite->mainShape : sprite->extraShapes[index - 1];
    // False also for an empty slot, for example a sprite with no main shape.
    return *shape != nullptr;
}

// The vertices as the script reads them: a custom polygon's points as given.
std::vector<b2Vec2> ReadableVertices(const b2Shape* shape) {
    // Script points come first, so a custom polygon never exposes its hull.
    if (const std::vector<b2Vec2>* given = ShapeScriptPoints(shape)) return *given;
    if (shape->GetType() == b2Shape::e_polygon) {
        const auto* polygon = static_cast<const b2PolygonShape*>(shape);
        return {polygon->m_vertices, polygon->m_vertices + polygon->m_count};
    }
    if (shape->GetType() == b2Shape::e_chain) {
        const auto* chain = static_cast<const b2ChainShape*>(shape);
        return {chain->m_vertices, chain->m_vertices + chain->m_count};
    }
    // Circles and any other kinds have no vertices, so they count 0.
    return {};
}

bool ReadVertex(int id, int shapeNumber, int vertex, b2Vec2* out) {
    const b2Shape* shape = nullptr;
    if (!VertexShape(id, shapeNumber, &shape)) return false;
    // Other kinds fail silently; vertex numbers start at 1.
    if (shape->GetType() != b2Shape::e_polygon && shape->GetType() != b2Shape::e_chain) return false;
    const std::vector<b2Vec2> vertices = ReadableVertices(shape);
    const int index = vertex - 1;
    if (index < 0 || index >= static_cast<int>(vertices.size())) {
        ReportErrorF("Cannot get shape vertex, vertex %d does not exist", vertex);
        return false;
    }
    *out = vertices[static_cast<std::size_t>(index)];
    return true;
}

} // namespace

// ---- shape commands --------------------------------------------------------------------------------

void SETSPRITESHAPE_0_L_L_L(int id, int code, int shapeNumber) {
    cSprite* sprite = SpriteFor(id);
    if (!sprite) return;
    // Script codes 0 to 3 map to SpriteSetShape kinds; 1 and 2 swap places.
    static constexpr int kKindOfCode[] = {0, 2, 1, 3};
    if (code < 0 || code > 3) {
        ReportError(
            ("Unrecognised physics shape for sprite " + std::to_string(static_cast<std::uint32_t>(id)))
                .c_str());
        return;
    }
    SpriteSetShape(sprite, kKindOfCode[code], ShapeIndex(shapeNumber));
}

void SETSPRITESHAPE_0_L_L(int id, int code) {
    // Shape number 0 maps to index -1, so the added shapes are cleared.
    SETSPRITESHAPE_0_L_L_L(id, code, 0);
}

void SETSPRITESHAPEBOX_0_L_F_F_F_F_F_L(int id, float x1, float y1, float x2, float y2, float angle,
                                       int shapeNumber) {
    cSprite* sprite = SpriteFor(id);
    if (!sprite || !FiniteArguments("SetSpriteShapeBox", {x1, y1, x2, y2, angle})) return;
    // Checked before making the shape, so a bad index allocates nothing.
    if (!CheckSetIndex(sprite, ShapeIndex(shapeNumber))) return;
    SetShape(sprite, ShapeIndex(shapeNumber), MakeCustomBox(x1, y1, x2, y2, angle));
}

void SETSPRITESHAPEBOX_0_L_F_F_F_F_F(int id, float x1, float y1, float x2, float y2, float angle) {
    SETSPRITESHAPEBOX_0_L_F_F_F_F_F_L(id, x1, y1, x2, y2, angle, 0);
}

void SETSPRITESHAPECIRCLE_0_L_F_F_F_L(int id, float x, float y, float radius, int shapeNumber) {
    cSprite* sprite = SpriteFor(id);
    if (!sprite || !FiniteArguments("SetSpriteShapeCircle", {x, y, radius})) return;
    if (!CheckSetIndex(sprite, ShapeIndex(shapeNumber))) return;
    SetShape(sprite, ShapeIndex(shapeNumber), MakeCustomCircle(x, y, radius));
}

void SETSPRITESHAPECIRCLE_0_L_F_F_F(int id, float x, float y, float radius) {
    SETSPRITESHAPECIRCLE_0_L_F_F_F_L(id, x, y, radius, 0);
}

void SETSPRITESHAPEPOLYGON_0_L_L_L_F_F_L(int id, int count, int index, float x, float y, int shapeNumber) {
    cSprite* sprite = SpriteFor(id);
    if (!sprite || !FiniteArguments("SetSpriteShapePolygon", {x, y})) return;
    if (!CollectPoint(sprite, PointShape::Polygon, count, index, x, y)) return;
    // Count 1 completes on index 0 but builds nothing. Pending points are dropped even when the
    // index check or the maker refuses, so a retry needs every point again.
    if (count >= 2 && CheckSetIndex(sprite, ShapeIndex(shapeNumber))) {
        if (b2Shape* shape = MakeCustomPolygon(count, sprite->pendingPoints))
            SetShape(sprite, ShapeIndex(shapeNumber), shape);
    }
    DropPending(sprite);
}

void SETSPRITESHAPEPOLYGON_0_L_L_L_F_F(int id, int count, int index, float x, float y) {
    SETSPRITESHAPEPOLYGON_0_L_L_L_F_F_L(id, count, index, x, y, 0);
}

void SETSPRITESHAPECHAIN_0_L_L_L_L_F_F_L(int id, int count, int index, int loop, float x, float y,
                                         int shapeNumber) {
    cSprite* sprite = SpriteFor(id);
    if (!sprite || !FiniteArguments("SetSpriteShapeChain", {x, y})) return;
    if (!CollectPoint(sprite, PointShape::Chain, count, index, x, y)) return;
    if (count >= 2 && CheckSetIndex(sprite, ShapeIndex(shapeNumber))) {
        // A loop of two points comes back null, so nothing is set.
        if (b2Shape* shape = MakeCustomChain(count, sprite->pendingPoints, loop)) {
            SetShape(sprite, ShapeIndex(shapeNumber), shape);
        }
    }
    DropPending(sprite);
}

void ADDSPRITESHAPEBOX_0_L_F_F_F_F_F(int id, float x1, float y1, float x2, float y2, float angle) {
    cSprite* sprite = SpriteFor(id);
    if (sprite && FiniteArguments("AddSpriteShapeBox", {x1, y1, x2, y2, angle})) {
        AddShape(sprite, MakeCustomBox(x1, y1, x2, y2, angle));
    }
}

void ADDSPRITESHAPECIRCLE_0_L_F_F_F(int id, float x, float y, float radius) {
    cSprite* sprite = SpriteFor(id);
    if (sprite && FiniteArguments("AddSpriteShapeCircle", {x, y, radius})) {
        AddShape(sprite, MakeCustomCircle(x, y, radius));
    }
}

void ADDSPRITESHAPEPOLYGON_0_L_L_L_F_F(int id, int count, int index, float x, float y) {
    cSprite* sprite = SpriteFor(id);
    if (!sprite || !FiniteArguments("AddSpriteShapePolygon", {x, y})) return;
    if (!CollectPoint(sprite, PointShape::Polygon, count, index, x, y)) return;
    // There is no index check on the add path; a null from the maker (fewer than two points) is
    // ignored by AddShape.
    AddShape(sprite, MakeCustomPolygon(count, sprite->pendingPoints));
    DropPending(sprite);
}

void ADDSPRITESHAPECHAIN_0_L_L_L_L_F_F(int id, int count, int index, int loop, float x, float y) {
    cSprite* sprite = SpriteFor(id);
    if (!sprite || !FiniteArguments("AddSpriteShapeChain", {x, y})) return;
    if (!CollectPoint(sprite, PointShape::Chain, count, index, x, y)) return;
    AddShape(sprite, MakeCustomChain(count, sprite->pendingPoints, loop));
    DropPending(sprite);
}

void CLEARSPRITESHAPES_0_L(int id) {
    if (cSprite* sprite = SpriteFor(id)) SpriteClearShapes(sprite);
}

int GETSPRITENUMSHAPES_L_L(int id) {
    cSprite* sprite = SpriteFor(id);
    // Zero whenever the main shape is missing, even if added shapes exist.
    return sprite && sprite->mainShape ? sprite->extraShapeCount + 1 : 0;
}

int GETSPRITESHAPENUMVERTICES_L_L_L(int id, int shapeNumber) {
    const b2Shape* shape = nullptr;
    if (!VertexShape(id, shapeNumber, &shape)) return 0;
    // Circles give 0, and custom polygons give the number of points the script gave.
    return static_cast<int>(ReadableVertices(shape).size());
}

float GETSPRITESHAPEVERTEXX_F_L_L_L(int id, int shapeNumber, int vertex) {
    b2Vec2 v;
    // Converted back through FromWorldX; any failure gives 0, which looks the same as a real
    // coordinate of 0.
    return ReadVertex(id, shapeNumber, vertex, &v) ? FromWorldX(v.x) : 0.0f;
}

float GETSPRITESHAPEVERTEXY_F_L_L_L(int id, int shapeNumber, int vertex) {
    b2Vec2 v;
    return ReadVertex(id, shapeNumber, vertex, &v) ? FromWorldY(v.y) : 0.0f;
}

// ---- filter commands --------------------------------------------------------------------------------

void SETSPRITECATEGORYBIT_0_L_L_L_L(int id, int bit, int on, int shapeNumber) {
    SetBit(id, bit, on, shapeNumber, true);
}

void SETSPRITECATEGORYBIT_0_L_L_L(int id, int bit, int on) {
    // Shape number 0 changes the sprite field and every fixture.
    SetBit(id, bit, on, 0, true);
}

void SETSPRITECATEGORYBITS_0_L_L_L(int id, int bits, int shapeNumber) {
    SetBits(id, bits, shapeNumber, true);
}

void SETSPRITECATEGORYBITS_0_L_L(int id, int bits) {
    SetBits(id, bits, 0, true);
}

void SETSPRITECOLLIDEBIT_0_L_L_L_L(int id, int bit, int on, int shapeNumber) {
    SetBit(id, bit, on, shapeNumber, false);
}

void SETSPRITECOLLIDEBIT_0_L_L_L(int id, int bit, int on) {
    SetBit(id, bit, on, 0, false);
}

void SETSPRITECOLLIDEBITS_0_L_L_L(int id, int bits, int shapeNumber) {
    SetBits(id, bits, shapeNumber, false);
}

void SETSPRITECOLLIDEBITS_0_L_L(int id, int bits) {
    SetBits(id, bits, 0, false);
}

void SETSPRITEGROUP_0_L_L_L(int id, int group, int shapeNumber) {
    SetFilter(
        id, shapeNumber, "Failed to set shape group, shape %d does not exist",
        [&](cSprite* s) { s->group = group; },
        [&](b2Filter& f) {
            // The sprite keeps the full int, but fixtures get 0 for anything outside -32767 to
            // 32767, including -32768.
            f.groupIndex = static_cast<int16_t>(group >= -32767 && group <= 32767 ? group : 0);
        });
}

void SETSPRITEGROUP_0_L_L(int id, int group) {
    SETSPRITEGROUP_0_L_L_L(id, group, 0);
}

int GETSPRITEGROUP_L_L(int id) {
    cSprite* sprite = SpriteFor(id);
    // Returns the sprite's stored value, not a fixture's.
    return sprite ? sprite->group : 0;
}

} // namespace QEL
