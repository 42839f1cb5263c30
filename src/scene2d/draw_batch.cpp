/*
 * Queues coloured line segments for immediate 2D drawing in one file-wide, growable vertex array
 * and draws them all with a single renderer call. Each shape converts its virtual-unit coordinates
 * to pixels of the current target through CurrentScales and snaps them to pixel centres. It then
 * breaks itself into segments for DrawBatchAppend, which grows the array and writes two 7-float
 * vertices per segment. DrawBatchStartUp must run first, because every entry point returns while
 * the batch is not made. DrawBatchFlush uploads, binds and draws, and both it and DrawBatchDiscard
 * empty the queue. The DRAW* functions adapt integer command arguments to these shapes.
 */
#include "scene2d/draw_batch.h"

#include "commands/command_handlers.h"
#include "core/display_mapping.h"
#include "foundation/app_errors.h"
#include "renderer/renderer.h"
#include "renderer/shader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace QEL {

namespace {

// The queue holds capacity vertices, of which count are used, always in pairs with one pair per
// segment. handle, pipeline and binding are renderer objects released in DrawBatchCleanUp.
// warnedFull limits the overflow warning to one until the next start-up.
struct DrawBatch {
    std::unique_ptr<float[]> vertices;
    std::uint32_t count = 0;
    std::uint32_t capacity = 0;
    VertexHandle handle = nullptr;
    PipelineRef pipeline = nullptr;
    ShaderBindingData binding = nullptr;
    VertexLayout layout;
    RenderState state;
    bool made = false;
    bool warnedFull = false;
};

DrawBatch g_batch;

// Three position floats followed by four colour floats, which matches the 28-byte stride and the
// 12-byte colour offset set in SetupLayout.
constexpr std::uint32_t kFloatsPerVertex = 7;

// Target pixels per virtual unit and the virtual size of one window pixel.
struct Scales {
    float sx = 1.0f, sy = 1.0f;      // target pixels per unit
    float ux = 1.0f, uy = 1.0f;      // one target pixel in units
    float px = 1.0f, py = 1.0f;      // one window pixel in units
    float top = 0.0f, bottom = 0.0f; // the visible rows in units
};

Scales CurrentScales() {
    const DisplayMapping& d = GetDisplayMapping();
    Scales s;
    const float vw = static_cast<float>(std::max(1, d.virtualWidth));
    const float vh = static_cast<float>(std::max(1, d.virtualHeight));
    const float dw = std::max(1.0f, std::nearbyint(d.displayWidth));
    const float dh = std::max(1.0f, std::nearbyint(d.displayHeight));
    if (d.renderImageSet && d.renderImageWidth > 0 && d.renderImageHeight > 0) {
        // With a render image, its pixels span the virtual area plus the offset margin on both
        // sides; e.g. a 1000-pixel image over 960 units with offset 20 gives 1000 / 1000 = 1 pixel
        // per unit.
        s.sx = static_cast<float>(d.renderImageWidth) / (vw + 2.0f * d.virtualOffsetX);
        s.sy = static_cast<float>(d.renderImageHeight) / (vh + 2.0f * d.virtualOffsetY);
    } else {
        s.sx = dw / vw;
        s.sy = dh / vh;
    }
    s.ux = 1.0f / s.sx;
    s.uy = 1.0f / s.sy;
    s.px = vw / dw;
    s.py = vh / dh;
    // top and bottom reach one target pixel beyond the offset margins, and filled boxes stop
    // queueing rows outside this span.
    s.top = -d.virtualOffsetY - s.uy;
    s.bottom = vh + d.virtualOffsetY + s.uy;
    return s;
}

// A full batch ends a shape's loop: a huge ellipse must not spin on refused segments.
bool Full() {
    // count counts vertices, two per segment, so halving it gives the number of segments queued.
    return g_batch.count / 2 >= kDrawBatchMaxSegments;
}

float Round(float v) {
    return std::nearbyint(v);
}

// One channel of a colour word blended toward another by t, rounded down.
std::uint32_t Blend(std::uint32_t from, std::uint32_t to, float t) {
    // Each of the four bytes is blended on its own and written back at the same shift; e.g. 0x00
    // toward 0xFF at t = 0.5 gives floor(127.5) = 127.
    std::uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const float a = static_cast<float>((from >> shift) & 0xFF);
        const float b = static_cast<float>((to >> shift) & 0xFF);
        const auto c = static_cast<std::uint32_t>(std::clamp(std::floor(a + (b - a) * t), 0.0f, 255.0f));
        out |= c << shift;
    }
    return out;
}

void WriteVertex(float* v, float x, float y, std::uint32_t colour) {
    v[0] = x;
    v[1] = y;
    v[2] = 0.0f;
    // Colour bytes are normalised to 0..1 low byte first, so red, green, blue and alpha land in
    // v[3] to v[6]; z is always 0.
    v[3] = static_cast<float>(colour & 0xFF) / 255.0f;
    v[4] = static_cast<float>((colour >> 8) & 0xFF) / 255.0f;
    v[5] = static_cast<float>((colour >> 16) & 0xFF) / 255.0f;
    v[6] = static_cast<float>(colour >> 24) / 255.0f;
}

void SetupLayout(cShader* shader) {
    VertexLayout& layout = g_batch.layout;
    const auto count = static_cast<std::uint8_t>(shader->attributeCount);
    layout.SetCount(count);
    for (std::uint8_t i = 0; i < count; ++i) {
        // Colour attributes start after the three position floats (12 bytes), and every other
        // attribute reads from the start of the vertex.
        layout.offsets[i] = shader->attributes[i].kind == kAttributeColor ? 12 : 0;
    }
    layout.stride = 28;
    layout.primitive = kPrimitiveLines;
}

} // namespace

void DrawBatchStartUp() {
    Renderer* renderer = ActiveRenderer();
    cShader* shader = GetDefaultShaders().color;
    // Returns early when the batch is already made, so a second start-up keeps the existing batch.
    if (g_batch.made || !renderer || !shader) return;
    // Room for 128 vertices (64 segments) to begin with; DrawBatchAppend grows it as needed.
    g_batch.capacity = 128;
    g_batch.vertices.reset(new float[std::size_t(g_batch.capacity) * kFloatsPerVertex]);
    g_batch.count = 0;
    renderer->CreateVertices(28, &g_batch.handle);
    SetupLayout(shader);
    // Alpha blending, no depth test, depth write on, depth less, no culling, the global scissor.
    std::uint32_t flags = kDefaultRenderStateFlags;
    flags &=
        ~((1u << 0) | (1u << 2) | (1u << 3) | (1u << 6) | (1u << 7) | (1u << 9) | (1u << 18) | (1u << 19));
    flags |= (1u << 1) | (1u << 4) | (1u << 5) | (1u << 8);
    g_batch.state = RenderState();
    g_batch.state.flags = flags;
    g_batch.made = true;
    g_batch.warnedFull = false;
}

void DrawBatchCleanUp() {
    Renderer* renderer = ActiveRenderer();
    if (renderer) {
        if (g_batch.handle) renderer->DeleteVertices(g_batch.handle);
        if (g_batch.pipeline) renderer->ReleasePipeline(g_batch.pipeline);
        if (g_batch.binding) renderer->DeleteShaderBindingData(g_batch.binding);
    }
    // The pointers are cleared even without a renderer, so a later start-up makes fresh objects;
    // warnedFull is reset by start-up, not here.
    g_batch.handle = nullptr;
    g_batch.pipeline = nullptr;
    g_batch.binding = nullptr;
    g_batch.vertices.reset();
    g_batch.count = g_batch.capacity = 0;
    g_batch.made = false;
}

void DrawBatchFlush() {
    Renderer* renderer = ActiveRenderer();
    cShader* shader = GetDefaultShaders().color;
    if (!g_batch.made || !renderer || !shader || g_batch.count == 0) return;
    renderer->SetVertices(g_batch.handle, g_batch.vertices.get(), g_batch.count);
    // A refused pipeline or binding leaves nothing fit to draw with; the lines are dropped.
    if (renderer->BindPipeline(nullptr, shader, &g_batch.state, &g_batch.layout, &g_batch.pipeline) == 0 &&
        renderer->BindShaderConstants(nullptr, shader, nullptr, nullptr, nullptr, &g_batch.binding) == 0) {
        renderer->DrawVertices(nullptr, g_batch.handle, static_cast<int>(g_batch.count));
    }
    // The count is reset even when nothing was drawn, so refused lines are not carried into the
    // next flush.
    g_batch.count = 0;
}

void DrawBatchDiscard() {
    g_batch.count = 0;
}

const float* DrawBatchVertices() {
    return g_batch.vertices.get();
}

std::uint32_t DrawBatchVertexCount() {
    return g_batch.count;
}

void DrawBatchAppend(float x1, float y1, float x2, float y2, std::uint32_t colour1, std::uint32_t colour2) {
    if (!g_batch.made) return;
    if (Full()) {
        if (!g_batch.warnedFull) {
            ReportWarning("Too many lines drawn in one frame, the rest will not be shown");
            g_batch.warnedFull = true;
        }
        return;
    }
    // Grows by half each time, so 128 vertices become 192, then 288; the queued vertices are
    // copied across before the old array is freed.
    if (g_batch.count + 2 > g_batch.capacity) {
        const std::uint32_t capacity = g_batch.capacity + g_batch.capacity / 2;
        std::unique_ptr<float[]> grown(new float[std::size_t(capacity) * kFloatsPerVertex]);
        std::memcpy(grown.get(), g_batch.vertices.get(),
                    std::size_t(g_batch.count) * kFloatsPerVertex * sizeof(float));
        g_batch.vertices = std::move(grown);
        g_batch.capacity = capacity;
    }
    const DisplayMapping& d = GetDisplayMapping();
    const float dw = std::max(1.0f, std::nearbyint(d.displayWidth));
    const float dh = std::max(1.0f, std::nearbyint(d.displayHeight));
    const float px = static_cast<float>(d.virtualWidth) / dw;
    const float py = static_cast<float>(d.virtualHeight) / dh;
    // Squared lengths avoid a square root. With 1.5 units per window pixel on both axes, any
    // segment shorter than about 2.12 units is replaced by one running one window pixel toward
    // larger x from (x1, y1), so dots still cover a pixel.
    if (px * px + py * py > (x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1)) {
        x2 = x1 + px;
        y2 = y1;
    }
    float* v = g_batch.vertices.get() + std::size_t(g_batch.count) * kFloatsPerVertex;
    WriteVertex(v, x1, y1, colour1);
    WriteVertex(v + kFloatsPerVertex, x2, y2, colour2);
    g_batch.count += 2;
}

void DrawBatchLine(float x1, float y1, float x2, float y2, std::uint32_t colour1, std::uint32_t colour2) {
    if (!g_batch.made) return;
    const Scales s = CurrentScales();
    // Ends are scaled to target pixels, rounded and moved to the pixel centre; e.g. scale 2 and x1
    // = 3.2 give Round(6.4) + 0.5 = 6.5.
    float X1 = Round(s.sx * x1) + 0.5f, Y1 = Round(s.sy * y1) + 0.5f;
    float X2 = Round(s.sx * x2) + 0.5f, Y2 = Round(s.sy * y2) + 0.5f;
    // A line that falls within one pixel becomes a one-pixel horizontal span across that pixel.
    if (X1 == X2 && Y1 == Y2) {
        X1 -= 0.5f;
        X2 += 0.5f;
    } else {
        // Otherwise each end is pushed half a pixel outward along the line so the end pixels are
        // fully covered; e.g. 0.5 to 3.5 on one row becomes 0 to 4.
        const float length = std::sqrt((X2 - X1) * (X2 - X1) + (Y2 - Y1) * (Y2 - Y1));
        const float ex = 0.5f * (X2 - X1) / length;
        const float ey = 0.5f * (Y2 - Y1) / length;
        X1 -= ex;
        Y1 -= ey;
        X2 += ex;
        Y2 += ey;
    }
    DrawBatchAppend(X1 / s.sx, Y1 / s.sy, X2 / s.sx, Y2 / s.sy, colour1, colour2);
}

void DrawBatchBox(float x1, float y1, float x2, float y2, std::uint32_t topLeft, std::uint32_t topRight,
                  std::uint32_t bottomLeft, std::uint32_t bottomRight, bool filled) {
    // A box with zero width or height draws nothing, filled or not.
    if (!g_batch.made || x1 == x2 || y1 == y2) return;
    const Scales s = CurrentScales();
    // Corners snap to target pixel centres, whatever order the corners come in.
    const float L = (Round(s.sx * std::min(x1, x2)) + 0.5f) / s.sx;
    const float R = (Round(s.sx * std::max(x1, x2)) + 0.5f) / s.sx;
    const float T = (Round(s.sy * std::min(y1, y2)) + 0.5f) / s.sy;
    const float B = (Round(s.sy * std::max(y1, y2)) + 0.5f) / s.sy;
    // Just under half a window pixel: the horizontal edges overhang the vertical ones by this much
    // so the corner pixels are covered.
    const float hx = s.px / 2.01f;
    const float hy = s.py / 2.01f;
    if (!filled) {
        DrawBatchAppend(L - hx, T, R + hx, T, topLeft, topRight);
        DrawBatchAppend(R, T - hy, R, B + hy, topRight, bottomRight);
        DrawBatchAppend(R + hx, B, L - hx, B, bottomRight, bottomLeft);
        DrawBatchAppend(L, B + hy, L, T - hy, bottomLeft, topLeft);
        return;
    }
    // Only the rows inside the target are queued, so a huge box costs no more than the screen.
    const double firstK = std::max(0.0, std::ceil((double(s.top) - T) / s.uy));
    const double lastK = std::floor((double(std::min(B, s.bottom)) - T) / s.uy);
    for (double k = firstK; k <= lastK && !Full(); k += 1.0) {
        const float y = T + static_cast<float>(k) * s.uy;
        if (y > B) break;
        // A box one row high takes its top colours.
        const float t = B > T ? (y - T) / (B - T) : 0.0f;
        // t runs from 0 on the top row to 1 on the bottom row (0, 1/3, 2/3, 1 in the example
        // above), so each side blends its two colours down the box.
        DrawBatchAppend(L - hx, y, R + hx, y, Blend(topLeft, bottomLeft, t), Blend(topRight, bottomRight, t));
    }
}

void DrawBatchEllipse(float x, float y, float radiusX, float radiusY, std::uint32_t top, std::uint32_t bottom,
                      bool filled) {
    if (!g_batch.made || radiusX <= 0.0f || radiusY <= 0.0f) return;
    const Scales s = CurrentScales();
    // The radii become target pixels, and the centre snaps to a target pixel centre.
    const double A = radiusX / s.ux;
    const double Bv = radiusY / s.uy;
    const float cx = (Round(x / s.ux) + 0.5f) * s.ux;
    const float cy = (Round(y / s.uy) + 0.5f) * s.uy;
    auto rowColours = [&](double rows, std::uint32_t* upper, std::uint32_t* lower) {
        // rows is the row offset from the centre in pixels. The mirrored row above gets t = 0.5 -
        // 0.5 * rows / Bv, so at rows = Bv the top row takes the top colour and the bottom row the
        // bottom one.
        if (top == bottom) {
            *upper = *lower = top;
            return;
        }
        *upper = Blend(top, bottom, static_cast<float>(0.5 - 0.5 * rows / Bv));
        *lower = Blend(top, bottom, static_cast<float>(0.5 + 0.5 * rows / Bv));
    };
    // Each point found in one quadrant is mirrored to all four. Outlines queue zero-length
    // segments that DrawBatchAppend turns into one-pixel dots. A filled region 1 spans a row from
    // -dx to dx plus one pixel, and region 2 spans a column from -dy to dy plus one pixel,
    // coloured upper to lower.
    auto emit = [&](double X, double Y, int region) {
        std::uint32_t upper, lower;
        rowColours(Y, &upper, &lower);
        const float dx = static_cast<float>(X) * s.ux;
        const float dy = static_cast<float>(Y) * s.uy;
        if (!filled) {
            DrawBatchAppend(cx + dx, cy + dy, cx + dx, cy + dy, lower, lower);
            DrawBatchAppend(cx - dx, cy + dy, cx - dx, cy + dy, lower, lower);
            DrawBatchAppend(cx + dx, cy - dy, cx + dx, cy - dy, upper, upper);
            DrawBatchAppend(cx - dx, cy - dy, cx - dx, cy - dy, upper, upper);
        } else if (region == 1) {
            DrawBatchAppend(cx - dx, cy + dy, cx + dx + s.ux, cy + dy, lower, lower);
            DrawBatchAppend(cx - dx, cy - dy, cx + dx + s.ux, cy - dy, upper, upper);
        } else {
            DrawBatchAppend(cx + dx, cy - dy, cx + dx, cy + dy + s.uy, upper, lower);
            DrawBatchAppend(cx - dx, cy - dy, cx - dx, cy + dy + s.uy, upper, lower);
        }
    };
    // This is midpoint ellipse stepping. Region 1 walks down from (floor(A), 0) one row at a time
    // while roughly 2B²X ≥ 2A²Y. Region 2 walks right from (0, floor(Bv)) one column at a time. E
    // is the running error, and when 2E plus the pending increment turns positive, the other
    // coordinate steps inward.
    const double TA = 2.0 * A * A, TB = 2.0 * Bv * Bv;
    {
        double X = std::floor(A), Y = 0.0, XC = Bv * Bv * (1.0 - 2.0 * A), YC = A * A, E = 0.0;
        double SX1 = TB * A, SY1 = 0.0;
        while (SX1 >= SY1 && !Full()) {
            emit(X, Y, 1);
            Y += 1.0;
            SY1 += TA;
            E += YC;
            YC += TA;
            if (2.0 * E + XC > 0.0) {
                X -= 1.0;
                SX1 -= TB;
                E += XC;
                XC += TB;
            }
        }
    }
    {
        double X = 0.0, Y = std::floor(Bv), XC = Bv * Bv, YC = A * A * (1.0 - 2.0 * Bv), E = 0.0;
        double SX2 = 0.0, SY2 = TA * Bv;
        while (SY2 >= SX2 && !Full()) {
            emit(X, Y, 2);
            X += 1.0;
            SX2 += TB;
            E += XC;
            XC += TB;
            if (2.0 * E + YC > 0.0) {
                Y -= 1.0;
                SY2 -= TA;
                E += YC;
                YC += TA;
            }
        }
    }
}

// The command's integer colours are passed on as their bit pattern.
void DRAWLINE_0_F_F_F_F_L_L(float x1, float y1, float x2, float y2, int colour1, int colour2) {
    DrawBatchLine(x1, y1, x2, y2, static_cast<std::uint32_t>(colour1), static_cast<std::uint32_t>(colour2));
}

void DRAWLINE_0_F_F_F_F_L_L_L(float x1, float y1, float x2, float y2, int red, int green, int blue) {
    // The components are ORed in unmasked: a red above 255 spills into green.
    const std::uint32_t colour = (255u << 24) | (static_cast<std::uint32_t>(blue) << 16) |
                                 (static_cast<std::uint32_t>(green) << 8) | static_cast<std::uint32_t>(red);
    DrawBatchLine(x1, y1, x2, y2, colour, colour);
}

void DRAWBOX_0_F_F_F_F_L_L_L_L_L(float x1, float y1, float x2, float y2, int topLeft, int topRight,
                                 int bottomLeft, int bottomRight, int filled) {
    // Only a filled argument of exactly 1 fills the box, while DRAWELLIPSE fills on any non-zero
    // value.
    DrawBatchBox(x1, y1, x2, y2, static_cast<std::uint32_t>(topLeft), static_cast<std::uint32_t>(topRight),
                 static_cast<std::uint32_t>(bottomLeft), static_cast<std::uint32_t>(bottomRight),
                 filled == 1);
}

void DRAWELLIPSE_0_F_F_F_F_L_L_L(float x, float y, float radiusX, float radiusY, int top, int bottom,
                                 int filled) {
    DrawBatchEllipse(x, y, radiusX, radiusY, static_cast<std::uint32_t>(top),
                     static_cast<std::uint32_t>(bottom), filled != 0);
}

} // namespace QEL
