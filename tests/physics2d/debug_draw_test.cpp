// The physics debug drawer: its batches and their indices over the recording renderer, the
// frame's world and sprite shapes in their colours, and the pixels on the real Mesa driver
// against ImageMagick's drawing of the same shapes.
#include "physics2d/debug_draw.h"

#include "engine/engine_startup.h"
#include "physics_test_support.h"
#include "renderer/gl_test_support.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

using namespace QEL;
using namespace QELTest;

namespace {

// Keeps every index list the drawer sends, as 32-bit values.
class IndexRecorder : public RecordingRenderer {
public:
    std::vector<std::vector<std::uint32_t>> indexLists;
    std::uint32_t createdVertexObjects = 0;
    VertexHandle lastCreated = nullptr;

    RendererResult SetIndices(VertexHandle handle, const std::uint16_t* data, std::uint32_t count) override {
        indexLists.emplace_back(data, data + count);
        return RecordingRenderer::SetIndices(handle, data, count);
    }
    RendererResult SetIndicesInt(VertexHandle handle, const std::uint32_t* data,
                                 std::uint32_t count) override {
        indexLists.emplace_back(data, data + count);
        return RecordingRenderer::SetIndicesInt(handle, data, count);
    }
    RendererResult CreateVertices(std::uint32_t vertexSize, VertexHandle* slot) override {
        ++createdVertexObjects;
        RendererResult result = RecordingRenderer::CreateVertices(vertexSize, slot);
        lastCreated = *slot;
        return result;
    }
};

// The sprite fixture's 100 x 100 screen (metres x 5 at scale 0.2) with a drawer of its own on a
// renderer that keeps the indices.
class DebugDrawing : public PhysicsTest {
protected:
    void SetUp() override {
        PhysicsTest::SetUp();
        SetActiveRenderer(&recorder_);
        drawer_.SetShader(Shaders().color);
    }
    void TearDown() override {
        drawer_.ReleaseRendererObjects();
        PhysicsDebugDraw().ReleaseRendererObjects();
        EXPECT_EQ(recorder_.verticesAlive, 0u);
        SetActiveRenderer(&renderer_);
        PhysicsTest::TearDown();
    }
    // A square of the half size in metres about (x, y).
    static std::vector<b2Vec2> Square(float x, float y, float half) {
        return {b2Vec2(x - half, y - half), b2Vec2(x + half, y - half), b2Vec2(x + half, y + half),
                b2Vec2(x - half, y + half)};
    }
    struct Counts {
        std::uint32_t triangleVertices, triangleIndices, lineVertices, lineIndices;
        bool operator==(const Counts&) const = default;
    };
    Counts CountsOf(const DebugDraw& drawer) const {
        return {drawer.TriangleVertexCount(), drawer.TriangleIndexCount(), drawer.LineVertexCount(),
                drawer.LineIndexCount()};
    }

    IndexRecorder recorder_;
    DebugDraw drawer_;
};

const b2Color kOrange(1.0f, 0.5f, 0.0f, 0.8f);

TEST_F(DebugDrawing, EachOperationAddsItsVerticesAndIndices) {
    const std::vector<b2Vec2> square = Square(10.0f, 10.0f, 1.0f);
    struct Case {
        const char* name;
        std::function<void(DebugDraw&)> draw;
        Counts counts;
    };
    const Case cases[] = {
        {"segment", [](DebugDraw& d) { d.DrawSegment(b2Vec2(1, 1), b2Vec2(2, 3), kOrange); }, {0, 0, 2, 2}},
        {"point", [](DebugDraw& d) { d.DrawPoint(b2Vec2(1, 1), 4.0f, kOrange); }, {0, 0, 2, 2}},
        {"polygon", [&](DebugDraw& d) { d.DrawPolygon(square.data(), 4, kOrange); }, {0, 0, 4, 8}},
        {"solid polygon", [&](DebugDraw& d) { d.DrawSolidPolygon(square.data(), 4, kOrange); }, {4, 6, 4, 8}},
        {"circle", [](DebugDraw& d) { d.DrawCircle(b2Vec2(5, 5), 100.0f, kOrange); }, {0, 0, 16, 32}},
        {"solid circle",
         [](DebugDraw& d) { d.DrawSolidCircle(b2Vec2(5, 5), 0.01f, b2Vec2(1, 0), kOrange); },
         {16, 42, 18, 34}},
        {"transform", [](DebugDraw& d) { d.DrawTransform(b2Transform()); }, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        drawer_.Clear();
        c.draw(drawer_);
        EXPECT_TRUE(CountsOf(drawer_) == c.counts)
            << CountsOf(drawer_).triangleVertices << " " << CountsOf(drawer_).triangleIndices << " "
            << CountsOf(drawer_).lineVertices << " " << CountsOf(drawer_).lineIndices;
        // Without a shader nothing at all.
        DebugDraw bare;
        c.draw(bare);
        EXPECT_TRUE(CountsOf(bare) == (Counts{0, 0, 0, 0}));
        recorder_.Reset();
        bare.Flush();
        EXPECT_TRUE(recorder_.draws.empty());
    }
}

TEST_F(DebugDrawing, SolidShapesFillAtHalfColourUnderAFullColourOutline) {
    const std::vector<b2Vec2> square = Square(10.0f, 10.0f, 1.0f);
    drawer_.DrawSolidPolygon(square.data(), 4, kOrange);
    drawer_.DrawSolidPolygon(square.data(), 4, kOrange); // a second fan continues the numbering
    drawer_.Flush();
    ASSERT_EQ(recorder_.indexLists.size(), 2u);
    EXPECT_EQ(recorder_.indexLists[0], (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}));
    EXPECT_EQ(recorder_.indexLists[1],
              (std::vector<std::uint32_t>{0, 1, 1, 2, 2, 3, 3, 0, 4, 5, 5, 6, 6, 7, 7, 4}));
    const DebugDrawVertex& fill = drawer_.TriangleVertices()[0];
    const DebugDrawVertex& line = drawer_.LineVertices()[0];
    EXPECT_FLOAT_EQ(fill.r, 0.5f);
    EXPECT_FLOAT_EQ(fill.g, 0.25f);
    EXPECT_FLOAT_EQ(fill.a, 0.4f);
    EXPECT_FLOAT_EQ(line.r, 1.0f);
    EXPECT_FLOAT_EQ(line.a, 0.8f);
    // Metres to screen units: x 5 at scale 0.2.
    EXPECT_FLOAT_EQ(fill.x, 45.0f);
    EXPECT_FLOAT_EQ(fill.y, 45.0f);
    EXPECT_EQ(fill.z, 0.0f);

    // The circle's 16 points start at angle 0 and go round by pi / 8; its axis line follows.
    drawer_.Clear();
    drawer_.DrawSolidCircle(b2Vec2(10, 10), 2.0f, b2Vec2(0, 1), kOrange);
    const DebugDrawVertex* points = drawer_.LineVertices();
    EXPECT_NEAR(points[0].x, 60.0f, 1e-3f);
    EXPECT_NEAR(points[0].y, 50.0f, 1e-3f);
    EXPECT_NEAR(points[4].x, 50.0f, 1e-3f);
    EXPECT_NEAR(points[4].y, 60.0f, 1e-3f);
    EXPECT_NEAR(points[16].x, 50.0f, 1e-3f);
    EXPECT_NEAR(points[17].y, 60.0f, 1e-3f);

    // A point is a segment one device pixel long in x and y, whatever its size: here the 100
    // device pixels show 200 units.
    SetVirtualResolution(200, 200);
    drawer_.Clear();
    drawer_.DrawPoint(b2Vec2(2, 2), 50.0f, kOrange);
    ASSERT_EQ(drawer_.LineVertexCount(), 2u);
    EXPECT_FLOAT_EQ(drawer_.LineVertices()[1].x - drawer_.LineVertices()[0].x, 2.0f);
    EXPECT_FLOAT_EQ(drawer_.LineVertices()[1].y - drawer_.LineVertices()[0].y, 2.0f);
}

TEST_F(DebugDrawing, ShapesWhollyOffScreenAreSkipped) {
    struct Case {
        const char* name;
        float x, y;
        bool drawn;
    };
    // A 2 m square (10 units) about the point, on the 100 x 100 screen (20 m).
    const Case cases[] = {
        {"inside", 10.0f, 10.0f, true},
        {"above", 10.0f, -1.1f, false},
        {"below", 10.0f, 21.1f, false},
        {"left", -1.1f, 10.0f, false},
        {"right", 21.1f, 10.0f, false},
        {"over the top edge", 10.0f, -0.9f, true},
        {"over the right edge", 20.9f, 10.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<b2Vec2> square = Square(c.x, c.y, 1.0f);
        drawer_.Clear();
        drawer_.DrawSolidPolygon(square.data(), 4, kOrange);
        drawer_.DrawPolygon(square.data(), 4, kOrange);
        drawer_.DrawCircle(b2Vec2(c.x, c.y), 1.0f, kOrange);
        drawer_.DrawSolidCircle(b2Vec2(c.x, c.y), 1.0f, b2Vec2(1, 0), kOrange);
        drawer_.DrawSegment(square[0], square[2], kOrange);
        EXPECT_EQ(drawer_.LineVertexCount(), c.drawn ? 4u + 4u + 16u + 18u + 2u : 0u);
        drawer_.Clear();
        drawer_.DrawPoint(b2Vec2(c.x, c.y), 1.0f, kOrange);
        EXPECT_EQ(drawer_.LineVertexCount(), c.x >= 0 && c.x <= 20 && c.y >= 0 && c.y <= 20 ? 2u : 0u);
    }
}

TEST_F(DebugDrawing, FlushDrawsTrianglesThenLinesInTheBlendedState) {
    const std::vector<b2Vec2> square = Square(10.0f, 10.0f, 1.0f);
    drawer_.DrawSolidPolygon(square.data(), 4, kOrange);
    drawer_.DrawCircle(b2Vec2(5, 5), 1.0f, kOrange);
    drawer_.Flush();
    ASSERT_EQ(recorder_.draws.size(), 2u);
    EXPECT_EQ(recorder_.draws[0].primitive, kPrimitiveTriangles);
    EXPECT_EQ(recorder_.draws[0].count, 6);
    EXPECT_EQ(recorder_.draws[1].primitive, kPrimitiveLines);
    EXPECT_EQ(recorder_.draws[1].count, 8 + 32);
    EXPECT_EQ(recorder_.draws[1].vertexCount, 4u + 16u);
    for (const auto& draw : recorder_.draws) {
        EXPECT_EQ(draw.state.flags, 0x21532u);
        EXPECT_EQ(draw.shader, Shaders().color);
        EXPECT_EQ(draw.stageCount, 0u);
    }
    // The batches stay until cleared; the vertex objects are made once.
    drawer_.Flush();
    EXPECT_EQ(recorder_.draws.size(), 4u);
    drawer_.Clear();
    drawer_.DrawSegment(b2Vec2(1, 1), b2Vec2(2, 2), kOrange);
    drawer_.Flush();
    ASSERT_EQ(recorder_.draws.size(), 5u);
    EXPECT_EQ(recorder_.draws[4].primitive, kPrimitiveLines);
    EXPECT_EQ(recorder_.createdVertexObjects, 2u);
}

TEST_F(DebugDrawing, SixteenBitIndicesFlushBeforeTheBatchOutgrowsThem) {
    recorder_.intIndices = 0;
    // 5,000 circles need 80,000 line vertices.
    for (int i = 0; i < 5000; ++i) drawer_.DrawCircle(b2Vec2(10, 10), 1.0f + 0.001f * i, kOrange);
    drawer_.Flush();
    ASSERT_GE(recorder_.draws.size(), 2u);
    std::uint32_t total = 0;
    for (size_t k = 0; k < recorder_.draws.size(); ++k) {
        const auto& draw = recorder_.draws[k];
        EXPECT_EQ(draw.primitive, kPrimitiveLines);
        EXPECT_LE(draw.vertexCount, 65535u);
        total += draw.vertexCount;
        for (std::uint32_t index : recorder_.indexLists[k]) ASSERT_LT(index, draw.vertexCount);
    }
    EXPECT_EQ(total, 80000u);

    // With 32-bit indices it all goes at once.
    recorder_.intIndices = 1;
    recorder_.Reset();
    drawer_.Clear();
    for (int i = 0; i < 5000; ++i) drawer_.DrawCircle(b2Vec2(10, 10), 1.0f, kOrange);
    drawer_.Flush();
    ASSERT_EQ(recorder_.draws.size(), 1u);
    EXPECT_EQ(recorder_.draws[0].vertexCount, 80000u);
}

TEST_F(DebugDrawing, ArraysGrowByHalfTheRequestAndSurviveClear) {
    EXPECT_EQ(drawer_.LineVertexCapacity(), 384u);
    for (int i = 0; i < 25; ++i) drawer_.DrawCircle(b2Vec2(10, 10), 1.0f, kOrange); // 400 vertices
    EXPECT_EQ(drawer_.LineVertexCapacity(), 600u);
    drawer_.Clear();
    EXPECT_EQ(drawer_.LineVertexCount(), 0u);
    EXPECT_EQ(drawer_.LineVertexCapacity(), 600u);
}

TEST_F(DebugDrawing, ColourLayoutsReportOtherAttributes) {
    VertexLayout layout;
    EXPECT_EQ(BuildColorVertexLayout(&layout, nullptr), 1);
    EXPECT_EQ(BuildColorVertexLayout(nullptr, Shaders().color), 1);
    ASSERT_EQ(BuildColorVertexLayout(&layout, Shaders().color), 0);
    ASSERT_EQ(layout.count, 2);
    EXPECT_EQ(layout.stride, 28);
    EXPECT_EQ(layout.offsets[0], 0);
    EXPECT_EQ(layout.offsets[1], 12);
    // A texture coordinate gets offset 0 and the answer 1; the layout is still built.
    EXPECT_EQ(BuildColorVertexLayout(&layout, Shaders().texColor), 1);
    EXPECT_EQ(layout.count, 3);
}

// The colours of the line vertices the frame drew.
std::vector<std::array<float, 3>> LineColours(const RecordingRenderer::Draw& draw) {
    std::vector<std::array<float, 3>> colours;
    const auto* vertices = reinterpret_cast<const DebugDrawVertex*>(draw.vertices.data());
    for (std::uint32_t i = 0; i < draw.vertexCount; ++i)
        colours.push_back({vertices[i].r, vertices[i].g, vertices[i].b});
    return colours;
}

bool HasColour(const std::vector<std::array<float, 3>>& colours, std::array<float, 3> wanted) {
    for (const auto& c : colours) {
        if (std::fabs(c[0] - wanted[0]) < 1e-6f && std::fabs(c[1] - wanted[1]) < 1e-6f &&
            std::fabs(c[2] - wanted[2]) < 1e-6f)
            return true;
    }
    return false;
}

TEST_F(DebugDrawing, FrameDrawsBodiesJointsAndBodylessSpriteShapes) {
    PhysicsDebugDraw().SetShader(Shaders().color);
    const int awake = MakeSprite(20, 20, 10, 10);
    SETSPRITEPHYSICSON_0_L_L(awake, 2);
    const int fixed = MakeSprite(60, 20, 10, 10);
    SETSPRITEPHYSICSON_0_L_L(fixed, 1);
    CREATEREVOLUTEJOINT_L_L_L_F_F_L(awake, fixed, 45, 25, 0);
    const int outline = MakeSprite(40, 60, 10, 10);
    SETSPRITESHAPE_0_L_L(outline, 2);
    const int moved = MakeSprite(80, 20, 10, 10);
    SETSPRITEPHYSICSON_0_L_L(moved, 3);
    const int asleep = MakeSprite(20, 80, 10, 10);
    SETSPRITEPHYSICSON_0_L_L(asleep, 2);
    SpriteOf(asleep)->body->SetAwake(false);
    const int inactive = MakeSprite(60, 80, 10, 10);
    SETSPRITEPHYSICSON_0_L_L(inactive, 2);
    SpriteOf(inactive)->body->SetActive(false);
    const int hidden = MakeSprite(70, 70, 10, 10);
    SETSPRITESHAPE_0_L_L(hidden, 1);
    SETSPRITEVISIBLE_0_L_L(hidden, 0);

    // Off: nothing.
    DrawPhysicsDebugFrame();
    EXPECT_TRUE(recorder_.draws.empty());

    SETPHYSICSDEBUGON_0_0();
    DrawPhysicsDebugFrame();
    ASSERT_EQ(recorder_.draws.size(), 2u);
    EXPECT_EQ(recorder_.draws[0].primitive, kPrimitiveTriangles);
    const auto colours = LineColours(recorder_.draws[1]);
    EXPECT_TRUE(HasColour(colours, {0.9f, 0.7f, 0.7f})); // the awake dynamic body
    EXPECT_TRUE(HasColour(colours, {0.5f, 0.9f, 0.5f})); // the static one (and the walls)
    EXPECT_TRUE(HasColour(colours, {0.5f, 0.5f, 0.9f})); // kinematic
    EXPECT_TRUE(HasColour(colours, {0.6f, 0.6f, 0.6f})); // asleep
    EXPECT_TRUE(HasColour(colours, {0.5f, 0.5f, 0.3f})); // inactive
    EXPECT_TRUE(HasColour(colours, {0.5f, 0.8f, 0.8f})); // the joint
    // The body-less sprite's box outline; the hidden one's circle would add 16 vertices.
    EXPECT_TRUE(HasColour(colours, {0.4f, 0.77f, 1.0f}));
    int spriteShapeVertices = 0;
    for (const auto& c : colours) spriteShapeVertices += c[1] == 0.77f ? 1 : 0;
    EXPECT_EQ(spriteShapeVertices, 4);
    const auto* fill = reinterpret_cast<const DebugDrawVertex*>(recorder_.draws[0].vertices.data());
    EXPECT_EQ(fill[0].a, 0.5f);

    // A reset installs the same drawer into the new world.
    recorder_.Reset();
    DeleteAllSprites();
    ResetPhysicsWorld2D();
    SETPHYSICSDEBUGON_0_0();
    const int again = MakeSprite(20, 20, 10, 10);
    SETSPRITEPHYSICSON_0_L_L(again, 2);
    DrawPhysicsDebugFrame();
    ASSERT_EQ(recorder_.draws.size(), 2u);
    EXPECT_TRUE(HasColour(LineColours(recorder_.draws[1]), {0.9f, 0.7f, 0.7f}));
}

TEST_F(DebugDrawing, WithoutARendererTheDrawerLeavesItsObjectsAlone) {
    VertexHandle orphan = nullptr;
    {
        DebugDraw drawer;
        drawer.SetShader(Shaders().color);
        drawer.DrawCircle(b2Vec2(5, 5), 1.0f, kOrange);
        drawer.Flush();
        orphan = recorder_.lastCreated;
        EXPECT_EQ(recorder_.verticesAlive, 1u);
        // The renderer is gone (program exit after clean-up): the destructor touches nothing.
        SetActiveRenderer(nullptr);
    }
    SetActiveRenderer(&recorder_);
    EXPECT_EQ(recorder_.verticesAlive, 1u);
    recorder_.DeleteVertices(orphan); // as the renderer's own clean-up would
    // Released while the renderer lives, the objects go and a later flush makes new ones.
    drawer_.DrawCircle(b2Vec2(5, 5), 1.0f, kOrange);
    drawer_.Flush();
    EXPECT_EQ(recorder_.verticesAlive, 1u);
    drawer_.ReleaseRendererObjects();
    EXPECT_EQ(recorder_.verticesAlive, 0u);
    EXPECT_EQ(drawer_.GetShader(), nullptr);
    recorder_.Reset();
    drawer_.Flush();
    EXPECT_TRUE(recorder_.draws.empty());
}

// The drawer on the real Mesa OpenGL driver (llvmpipe under Xvfb).
class DebugDrawRender : public GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        if (!renderer_) return;
        InstallEngineHooks();
        InitDefaultShaders();
        MapDisplayToWindow();
    }
    void TearDown() override {
        GetDisplayMapping() = DisplayMapping();
        GLTest::TearDown();
    }
};

TEST_F(DebugDrawRender, SolidBoxMatchesImageMagicksDrawing) {
    TempDir dir;
    // Fill at half colour and half alpha over black: a quarter of the colour; outline in full.
    ASSERT_TRUE(RunTool({"convert", "-size", "64x64", "xc:black", "+antialias", "-fill", "rgb(64,32,0)",
                         "-stroke", "rgb(255,128,0)", "-strokewidth", "1", "-draw", "rectangle 8,8 40,40",
                         "-depth", "8", "rgba:" + (dir / "expected.rgba")}));
    const std::string expected = ReadFile(dir / "expected.rgba");
    ASSERT_EQ(expected.size(), std::size_t(kWidth) * kHeight * 4);

    DebugDraw drawer;
    drawer.SetShader(GetDefaultShaders().color);
    // Metres at scale 0.2: the box's edges run through the centres of pixels 8 and 40.
    const b2Vec2 box[4] = {b2Vec2(1.7f, 1.7f), b2Vec2(8.1f, 1.7f), b2Vec2(8.1f, 8.1f), b2Vec2(1.7f, 8.1f)};
    drawer.DrawSolidPolygon(box, 4, b2Color(1.0f, 128.0f / 255.0f, 0.0f, 1.0f));
    renderer_->ClearRenderTarget(0, 0, 0, 1);
    renderer_->verticesDrawn = 0;
    renderer_->polygonsDrawn = 0;
    drawer.Flush();
    // Two draws: the fan's two triangles, then the four outline vertices.
    EXPECT_EQ(renderer_->verticesDrawn, 4u + 4u);
    EXPECT_EQ(renderer_->polygonsDrawn, 2u);

    std::vector<std::uint8_t> frame = Screen();
    ASSERT_EQ(frame.size(), expected.size());
    const int different = CountDifferentPixels(frame, expected, 3);
    // Line ends and corners may fall a pixel apart between the two rasterisers.
    EXPECT_LE(different, 8) << "pixels differing";
    EXPECT_TRUE(Errors().empty());
    EXPECT_EQ(PixelAt(frame, kWidth, 24, 24) >> 8, 0x402000u);
    EXPECT_EQ(PixelAt(frame, kWidth, 24, 8) >> 8, 0xFF8000u);
}

} // namespace
