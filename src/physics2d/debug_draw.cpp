/*
 * Collects physics debug geometry into two indexed batches, one of triangles for translucent fills
 * and one of lines for outlines, and draws them through the active renderer. Each b2Draw override
 * maps world points to screen coordinates, drops shapes whose screen box misses the screen, then
 * appends vertices and indices; Guard may flush and clear partway through a frame for a renderer
 * limited to 16-bit indices. DrawPhysicsDebugFrame drives a frame: Clear, the sprite manager's
 * debug shapes, the world's debug data, then Flush. Renderer objects are created on the first
 * non-empty flush, kept in each Batch across frames and freed by ReleaseRendererObjects; while no
 * shader is set, nothing is batched or drawn.
 */
#include "physics2d/debug_draw.h"

#include "commands/command_handlers.h"
#include "core/display_mapping.h"
#include "foundation/app_errors.h"
#include "physics2d/physics_world.h"
#include "physics2d_engine/b2_shapes.h"
#include "physics2d_engine/b2_world.h"
#include "renderer/shader.h"
#include "scene2d/sprite.h"
#include "scene2d/sprite_manager.h"

#include <algorithm>
#include <cmath>

namespace QEL {

namespace {

// Alpha blending (source alpha, one minus source alpha), no depth test, no culling.
constexpr std::uint32_t kDebugRenderState = 0x21532;
// Largest index a 16-bit index buffer can hold; Guard keeps each batch's vertex count at or below
// it when the renderer has no 32-bit indices.
constexpr std::uint32_t kMax16BitVertices = 65535;
// Points per circle: the outline loop and the fill fan both use all sixteen.
constexpr int32_t kCircleSegments = 16;
// Angle step in radians between circle points: sixteen steps add up to about 6.2832, one full
// turn, so the last point sits one step before the first and the loop closes on it.
constexpr float kCircleStep = 0.3926991f;
// Outline colour for sprite shapes drawn by DrawSpriteDebugShape; alpha 1 makes it opaque.
constexpr b2Color kSpriteShapeColor(0.4f, 0.77f, 1.0f, 1.0f);

// World point to screen: dividing by the physics scale gives script units, which the display's
// world-to-screen functions then map. With scale 2, world x 10 becomes script x 5 before
// WorldToScreenX; y is also multiplied by PhysicsStretch before the divide.
b2Vec2 ToScreen(const b2Vec2& p) {
    const float scale = Physics().scale;
    return b2Vec2(WorldToScreenX(p.x / scale), WorldToScreenY(p.y * PhysicsStretch() / scale));
}

// Halves every channel, alpha included, so a fill comes out darker and more transparent than the
// outline drawn over it in the same colour; an opaque colour gives alpha 0.5.
b2Color Half(const b2Color& c) {
    return b2Color(c.r * 0.5f, c.g * 0.5f, c.b * 0.5f, c.a * 0.5f);
}

// The 16 points of a circle, in screen coordinates.
void CirclePoints(const b2Vec2& center, float radius, b2Vec2* out) {
    // Points are taken in world space around the centre and each is mapped on its own through
    // ToScreen, so the ring follows any y stretch; out must hold kCircleSegments points.
    float theta = 0.0f;
    for (int32_t i = 0; i < kCircleSegments; ++i) {
        out[i] = ToScreen(center + radius * b2Vec2(std::cos(theta), std::sin(theta)));
        theta += kCircleStep;
    }
}

// Appends the points in the colour; the batch position of the first.
std::uint32_t AppendVertices(DebugDrawArray<DebugDrawVertex>& vertices, const b2Vec2* points,
                             std::uint32_t count, const b2Color& color) {
    // Reserve must come first: it may replace data and copies only the count entries already
    // there, so the writes below depend on it.
    vertices.Reserve(vertices.count + count);
    const std::uint32_t first = vertices.count;
    for (std::uint32_t i = 0; i < count; ++i) {
        // z is always 0; with no depth test, whatever is drawn later lies over what was drawn
        // before.
        vertices.data[vertices.count++] = {points[i].x, points[i].y, 0.0f,   color.r,
                                           color.g,     color.b,     color.a};
    }
    // Index of the first new vertex; callers add their local offsets to it when they write
    // indices.
    return first;
}

} // namespace

// The capacities reserved here are only starting sizes; DebugDrawArray::Reserve grows them as
// shapes arrive.
DebugDraw::DebugDraw() {
    renderState_.flags = kDebugRenderState;
    triangles_.layout.primitive = kPrimitiveTriangles;
    lines_.layout.primitive = kPrimitiveLines;
    // Built before any shader exists: engine start-up gives it the default colour shader.
    triangleVertices_.Reserve(256);
    triangleIndices_.Reserve(1024);
    lineVertices_.Reserve(256);
    lineIndices_.Reserve(512);
}

DebugDraw::~DebugDraw() {
    // At exit the renderer may be gone already: then there is nothing of it to free.
    ReleaseRendererObjects();
}

// Frees each batch's vertex buffer, pipeline and binding through the active renderer. The handles
// are then nulled whether or not a renderer existed, so the next flush creates fresh objects
// through whichever renderer is active then.
void DebugDraw::ReleaseRendererObjects() {
    if (Renderer* renderer = ActiveRenderer()) {
        for (Batch* batch : {&triangles_, &lines_}) {
            if (batch->handle) renderer->DeleteVertices(batch->handle);
            if (batch->pipeline) renderer->ReleasePipeline(batch->pipeline);
            if (batch->binding) renderer->DeleteShaderBindingData(batch->binding);
        }
    }
    for (Batch* batch : {&triangles_, &lines_}) {
        batch->handle = nullptr;
        batch->pipeline = nullptr;
        batch->binding = nullptr;
    }
    // With no shader, Visible rejects every shape and Flush returns early until SetShader is
    // called again.
    shader_ = nullptr;
}

void DebugDraw::SetShader(cShader* shader) {
    // The same shader keeps the layouts. After ReleaseRendererObjects shader_ is null, so passing
    // the old shader again does rebuild them.
    if (shader == shader_) return;
    shader_ = shader;
    BuildColorVertexLayout(&triangles_.layout, shader);
    // The primitive is written after each build, so the build never decides the batch's kind.
    triangles_.layout.primitive = kPrimitiveTriangles;
    BuildColorVertexLayout(&lines_.layout, shader);
    lines_.layout.primitive = kPrimitiveLines;
}

void DebugDraw::Clear() {
    triangleVertices_.count = 0;
    triangleIndices_.count = 0;
    lineVertices_.count = 0;
    lineIndices_.count = 0;
}

// A box is rejected only when it lies wholly beyond one screen edge; touching or overlapping boxes
// pass. Example: maxX 5 against a left bound of 10 is rejected.
bool DebugDraw::Visible(float minX, float minY, float maxX, float maxY) const {
    if (!shader_) return false;
    return !(maxX < GETSCREENBOUNDSLEFT_F_0() || maxY < GETSCREENBOUNDSTOP_F_0() ||
             minX > GETSCREENBOUNDSRIGHT_F_0() || minY > GETSCREENBOUNDSBOTTOM_F_0());
}

// The counts are the vertices about to be added. Example: 65,530 line vertices plus 16 for a
// circle makes 65,546, more than 65,535, so what is batched is drawn now and both batches start
// empty.
void DebugDraw::Guard(std::uint32_t triangleVertices, std::uint32_t lineVertices) {
    Renderer* renderer = ActiveRenderer();
    if (!renderer || renderer->intIndices) return;
    if (lineVertices_.count + lineVertices > kMax16BitVertices ||
        triangleVertices_.count + triangleVertices > kMax16BitVertices) {
        // Both batches are drawn and emptied, even when only one of them would overflow.
        Flush();
        Clear();
    }
}

// Two new vertices joined by one index pair; index space is reserved before AppendVertices so both
// index writes fit.
void DebugDraw::AddLine(const b2Vec2& a, const b2Vec2& b, const b2Color& color) {
    const b2Vec2 points[2] = {a, b};
    lineIndices_.Reserve(lineIndices_.count + 2);
    const std::uint32_t first = AppendVertices(lineVertices_, points, 2, color);
    lineIndices_.data[lineIndices_.count++] = first;
    lineIndices_.data[lineIndices_.count++] = first + 1;
}

// For count 3 starting at vertex f, the indices are f,f+1, f+1,f+2, f+2,f: three segments from
// 2·count indices.
void DebugDraw::AddLineLoop(const b2Vec2* screen, int32_t count, const b2Color& color) {
    const auto n = static_cast<std::uint32_t>(count);
    lineIndices_.Reserve(lineIndices_.count + 2 * n);
    const std::uint32_t first = AppendVertices(lineVertices_, screen, n, color);
    // Each vertex ends one segment and starts the next; the last closes the loop.
    std::uint32_t* out = lineIndices_.data.get() + lineIndices_.count;
    *out++ = first;
    for (std::uint32_t i = 1; i < n; ++i) {
        *out++ = first + i;
        *out++ = first + i;
    }
    *out++ = first;
    lineIndices_.count += 2 * n;
}

// Fan around the first point for outlines of at least 3 points: n points give n−2 triangles, 3n−6
// indices. For n = 4 starting at f: f,f+1,f+2, then f,f+2,f+3.
void DebugDraw::AddFan(const b2Vec2* screen, int32_t count, const b2Color& color) {
    const auto n = static_cast<std::uint32_t>(count);
    triangleIndices_.Reserve(triangleIndices_.count + 3 * n - 6);
    const std::uint32_t first = AppendVertices(triangleVertices_, screen, n, color);
    std::uint32_t* out = triangleIndices_.data.get() + triangleIndices_.count;
    *out++ = first;
    *out++ = first + 1;
    *out++ = first + 2;
    for (std::uint32_t i = 3; i < n; ++i) {
        *out++ = first;
        *out++ = first + i - 1;
        *out++ = first + i;
    }
    triangleIndices_.count += 3 * n - 6;
}

// The box takes min and max of both ends, since after mapping either end may be the left or upper
// one.
void DebugDraw::DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& color) {
    const b2Vec2 a = ToScreen(p1), b = ToScreen(p2);
    if (!Visible(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y))) return;
    Guard(0, 2);
    AddLine(a, b, color);
}

// The point becomes a short line, so it costs two line vertices and no triangle vertices.
void DebugDraw::DrawPoint(const b2Vec2& p, float, const b2Color& color) {
    const b2Vec2 a = ToScreen(p);
    // A zero-size box: the point alone decides visibility.
    if (!Visible(a.x, a.y, a.x, a.y)) return;
    Guard(0, 2);
    // One device pixel long in x and in y.
    AddLine(a, b2Vec2(a.x + VirtualUnitsPerPixelX(), a.y + VirtualUnitsPerPixelY()), color);
}

// Writes every screen point into scratch_ while tracking the box; the start values of ±10,000,000
// are replaced by the first point. scratch_ keeps its capacity between calls, so it stops
// allocating once it is big enough.
bool DebugDraw::ToScreenBox(const b2Vec2* vertices, int32_t vertexCount) {
    scratch_.resize(static_cast<size_t>(vertexCount));
    float minX = 10000000.0f, minY = 10000000.0f, maxX = -10000000.0f, maxY = -10000000.0f;
    for (int32_t i = 0; i < vertexCount; ++i) {
        const b2Vec2 p = ToScreen(vertices[i]);
        scratch_[static_cast<size_t>(i)] = p;
        minX = std::min(minX, p.x);
        minY = std::min(minY, p.y);
        maxX = std::max(maxX, p.x);
        maxY = std::max(maxY, p.y);
    }
    return Visible(minX, minY, maxX, maxY);
}

void DebugDraw::DrawPolygon(const b2Vec2* vertices, int32_t vertexCount, const b2Color& color) {
    // Fewer than 2 points make no outline; the loop reads the screen points that ToScreenBox left
    // in scratch_.
    if (vertexCount < 2 || !ToScreenBox(vertices, vertexCount)) return;
    Guard(0, static_cast<std::uint32_t>(vertexCount));
    AddLineLoop(scratch_.data(), vertexCount, color);
}

void DebugDraw::DrawSolidPolygon(const b2Vec2* vertices, int32_t vertexCount, const b2Color& color) {
    // A fill needs at least 3 points. The fan goes in at half colour and then the loop in full
    // colour, both from the same screen points.
    if (vertexCount < 3 || !ToScreenBox(vertices, vertexCount)) return;
    const auto n = static_cast<std::uint32_t>(vertexCount);
    // n triangle vertices for the fan and n line vertices for the loop.
    Guard(n, n);
    AddFan(scratch_.data(), vertexCount, Half(color));
    AddLineLoop(scratch_.data(), vertexCount, color);
}

// Maps two opposite corners of the world-space square around the circle; min and max put them back
// in order if the mapping flips an axis.
bool DebugDraw::CircleVisible(const b2Vec2& center, float radius) const {
    const b2Vec2 low = ToScreen(center - b2Vec2(radius, radius));
    const b2Vec2 high = ToScreen(center + b2Vec2(radius, radius));
    return Visible(std::min(low.x, high.x), std::min(low.y, high.y), std::max(low.x, high.x),
                   std::max(low.y, high.y));
}

void DebugDraw::DrawCircle(const b2Vec2& center, float radius, const b2Color& color) {
    if (!CircleVisible(center, radius)) return;
    // Sixteen line vertices for the loop, no triangles.
    Guard(0, kCircleSegments);
    b2Vec2 points[kCircleSegments];
    CirclePoints(center, radius, points);
    AddLineLoop(points, kCircleSegments, color);
}

// Fill, outline and a radius line from the centre along axis: 16 triangle vertices and 16 + 2 line
// vertices, which are the counts Guard is given.
void DebugDraw::DrawSolidCircle(const b2Vec2& center, float radius, const b2Vec2& axis,
                                const b2Color& color) {
    if (!CircleVisible(center, radius)) return;
    Guard(kCircleSegments, kCircleSegments + 2);
    b2Vec2 points[kCircleSegments];
    CirclePoints(center, radius, points);
    AddFan(points, kCircleSegments, Half(color));
    AddLineLoop(points, kCircleSegments, color);
    AddLine(ToScreen(center), ToScreen(center + radius * axis), color);
}

// An empty batch draws nothing and creates no renderer objects. The vertex buffer is created on
// the first non-empty flush, kept in the batch and refilled on each later flush.
void DebugDraw::FlushBatch(Renderer* renderer, Batch& batch, const DebugDrawArray<DebugDrawVertex>& vertices,
                           const DebugDrawArray<std::uint32_t>& indices) {
    if (vertices.count == 0) return;
    if (!batch.handle) renderer->CreateVertices(sizeof(DebugDrawVertex), &batch.handle);
    renderer->SetVertices(batch.handle, vertices.data.get(), vertices.count);
    if (renderer->intIndices) {
        renderer->SetIndicesInt(batch.handle, indices.data.get(), indices.count);
    } else {
        // A 16-bit renderer gets each index cut to its low 16 bits; Guard has kept vertex counts
        // at 65,535 or fewer, so the highest index is 65,534 and no index loses bits.
        std::unique_ptr<std::uint16_t[]> shortIndices(new std::uint16_t[indices.count]);
        for (std::uint32_t i = 0; i < indices.count; ++i)
            shortIndices[i] = static_cast<std::uint16_t>(indices.data[i] & 0xFFFF);
        renderer->SetIndices(batch.handle, shortIndices.get(), indices.count);
    }
    // A refused pipeline or binding leaves nothing fit to draw with.
    if (renderer->BindPipeline(nullptr, shader_, &renderState_, &batch.layout, &batch.pipeline) == 0 &&
        renderer->BindShaderConstants(nullptr, shader_, nullptr, nullptr, nullptr, &batch.binding) == 0) {
        // The index count, not the vertex count, sets how much is drawn.
        renderer->DrawVertices(nullptr, batch.handle, static_cast<int>(indices.count));
    }
}

// Triangles go first so each outline is drawn over its fill. Nothing is cleared here:
// DrawPhysicsDebugFrame clears before it batches the next frame.
void DebugDraw::Flush() {
    Renderer* renderer = ActiveRenderer();
    if (!renderer || !shader_) return;
    FlushBatch(renderer, triangles_, triangleVertices_, triangleIndices_);
    FlushBatch(renderer, lines_, lineVertices_, lineIndices_);
}

// Function-local static, built on first call and destroyed at program exit, when the renderer may
// already be gone.
DebugDraw& PhysicsDebugDraw() {
    static DebugDraw drawer;
    return drawer;
}

// Rotates each local shape point by the sprite's angle and adds the sprite's position in world
// units. With angle 0 and position (3, 4), local (1, 0) becomes (4, 4). A sprite with no main
// shape draws nothing; circles and polygons are drawn and any other kind is reported.
void DrawSpriteDebugShape(cSprite* sprite) {
    const b2Shape* shape = sprite->mainShape;
    if (!shape) return;
    const b2Vec2 position = ToWorld(sprite->x, sprite->y);
    const float c = std::cos(sprite->angle), s = std::sin(sprite->angle);
    auto map = [&](const b2Vec2& p) {
        return b2Vec2(p.x * c - p.y * s + position.x, p.x * s + p.y * c + position.y);
    };
    DebugDraw& drawer = PhysicsDebugDraw();
    if (shape->GetType() == b2Shape::e_circle) {
        const auto* circle = static_cast<const b2CircleShape*>(shape);
        // Only the circle's centre is transformed; rotation leaves the radius unchanged.
        drawer.DrawCircle(map(circle->m_p), circle->m_radius, kSpriteShapeColor);
    } else if (shape->GetType() == b2Shape::e_polygon) {
        const auto* polygon = static_cast<const b2PolygonShape*>(shape);
        // A polygon shape holds at most b2_maxPolygonVertices points, so this array fits all of
        // them.
        b2Vec2 points[b2_maxPolygonVertices];
        for (int32_t i = 0; i < polygon->m_count; ++i) points[i] = map(polygon->m_vertices[i]);
        drawer.DrawPolygon(points, polygon->m_count, kSpriteShapeColor);
    } else {
        ReportError("Unsupported Box2D shape");
    }
}

// Clear runs first so the last frame's geometry is gone. Sprite shapes go next, then the world's
// shapes, joints and centres of mass, which the world sends back through the b2Draw overrides;
// Flush then draws it all.
void DrawPhysicsDebugFrame() {
    if (!Physics().debugOn || !PhysicsWorld2D()) return;
    DebugDraw& drawer = PhysicsDebugDraw();
    drawer.Clear();
    SpriteManager().DrawDebugShapes();
    // Set before each world pass, so the world draws only these three kinds.
    drawer.SetFlags(b2Draw::e_shapeBit | b2Draw::e_jointBit | b2Draw::e_centerOfMassBit);
    PhysicsWorld2D()->DrawDebugData();
    drawer.Flush();
}

} // namespace QEL
