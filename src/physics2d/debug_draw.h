#pragma once
// The physics debug drawer: the world's and the sprites' shapes, the joints and the centres of
// mass as two batches in screen coordinates, translucent fills and outlines, each sent to the
// renderer in one draw at the end of the frame. Main thread only.

#include "physics2d_engine/b2_world_callbacks.h"
#include "renderer/renderer.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace QEL {

class cShader;
class cSprite;

struct DebugDrawVertex {
    float x, y, z;
    float r, g, b, a;
};

// A growable array whose capacity only grows, by half the requested count beyond it.
template <class T>
struct DebugDrawArray {
    std::unique_ptr<T[]> data;
    std::uint32_t count = 0;
    std::uint32_t capacity = 0;

    void Reserve(std::uint32_t wanted) {
        if (capacity >= wanted) return;
        std::uint32_t grown = wanted + wanted / 2;
        std::unique_ptr<T[]> bigger(new T[grown]);
        for (std::uint32_t i = 0; i < count; ++i) bigger[i] = data[i];
        data = std::move(bigger);
        capacity = grown;
    }
};

class DebugDraw final : public b2Draw {
public:
    DebugDraw();
    ~DebugDraw() override;
    DebugDraw(const DebugDraw&) = delete;
    DebugDraw& operator=(const DebugDraw&) = delete;

    // Rebuilds the layouts for a new shader; null draws nothing.
    void SetShader(cShader* shader);
    cShader* GetShader() const { return shader_; }
    // Empties both batches; arrays and renderer objects stay.
    void Clear();
    // Draws the triangles, then the lines; the batches keep their contents.
    void Flush();
    // Frees the renderer objects through the active renderer and forgets the shader: the
    // renderer or its default shaders are about to go.
    void ReleaseRendererObjects();

    void DrawPolygon(const b2Vec2* vertices, int32_t vertexCount, const b2Color& color) override;
    void DrawSolidPolygon(const b2Vec2* vertices, int32_t vertexCount, const b2Color& color) override;
    void DrawCircle(const b2Vec2& center, float radius, const b2Color& color) override;
    void DrawSolidCircle(const b2Vec2& center, float radius, const b2Vec2& axis,
                         const b2Color& color) override;
    void DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& color) override;
    void DrawPoint(const b2Vec2& p, float size, const b2Color& color) override;

    const RenderState& GetRenderState() const { return renderState_; }
    std::uint32_t TriangleVertexCount() const { return triangleVertices_.count; }
    std::uint32_t TriangleIndexCount() const { return triangleIndices_.count; }
    std::uint32_t LineVertexCount() const { return lineVertices_.count; }
    std::uint32_t LineIndexCount() const { return lineIndices_.count; }
    std::uint32_t LineVertexCapacity() const { return lineVertices_.capacity; }
    const DebugDrawVertex* LineVertices() const { return lineVertices_.data.get(); }
    const DebugDrawVertex* TriangleVertices() const { return triangleVertices_.data.get(); }

private:
    struct Batch {
        VertexHandle handle = nullptr;
        PipelineRef pipeline = nullptr;
        ShaderBindingData binding = nullptr;
        VertexLayout layout;
    };

    // Screen box of the shape's points; false (nothing drawn) when no shader or wholly outside.
    bool Visible(float minX, float minY, float maxX, float maxY) const;
    // Visible() of the circle's bounding box.
    bool CircleVisible(const b2Vec2& center, float radius) const;
    // The vertices in screen coordinates into scratch_; false when nothing is to be drawn.
    bool ToScreenBox(const b2Vec2* vertices, int32_t vertexCount);
    // Flushes and clears first when a renderer without 32-bit indices would pass 65,535 vertices.
    void Guard(std::uint32_t triangleVertices, std::uint32_t lineVertices);
    void AddLineLoop(const b2Vec2* screen, int32_t count, const b2Color& color);
    void AddFan(const b2Vec2* screen, int32_t count, const b2Color& color);
    void AddLine(const b2Vec2& a, const b2Vec2& b, const b2Color& color);
    void FlushBatch(Renderer* renderer, Batch& batch, const DebugDrawArray<DebugDrawVertex>& vertices,
                    const DebugDrawArray<std::uint32_t>& indices);

    cShader* shader_ = nullptr;
    Batch triangles_;
    Batch lines_;
    RenderState renderState_;
    DebugDrawArray<DebugDrawVertex> triangleVertices_;
    DebugDrawArray<std::uint32_t> triangleIndices_;
    DebugDrawArray<DebugDrawVertex> lineVertices_;
    DebugDrawArray<std::uint32_t> lineIndices_;
    std::vector<b2Vec2> scratch_; // polygon points in screen coordinates, kept between calls
};

// The engine's one drawer, installed into every world.
DebugDraw& PhysicsDebugDraw();
// The front pass's physics debug drawing, when the script turned it on.
void DrawPhysicsDebugFrame();
// The sprite hook: the outline of a body-less sprite's main shape.
void DrawSpriteDebugShape(cSprite* sprite);

} // namespace QEL
