// The OpenGL 2 back end: vertex and index buffers, pipeline state and draws.
#include "renderer/opengl2/opengl2_renderer.h"

#include "renderer/opengl2/gl_functions.h"
#include "renderer/shader.h"

#include <algorithm>

namespace QEL {

namespace {

// Converts a handle back to this back end's record; the handle must have come from CreateVertices
// here, because the cast is not checked.
GLVertices* AsVertices(VertexHandle handle) {
    return static_cast<GLVertices*>(handle);
}

// Source blend factors indexed by the kBlend numbers of the render state's low four bits; the 16
// entries cover every 4-bit value. Numbers 6, 7 and 11 to 15 give GL_ONE as a source.
const GLenum kSourceFactors[16] = {GL_ZERO,
                                   GL_ONE,
                                   GL_SRC_ALPHA,
                                   GL_ONE_MINUS_SRC_ALPHA,
                                   GL_DST_ALPHA,
                                   GL_ONE_MINUS_DST_ALPHA,
                                   GL_ONE,
                                   GL_ONE,
                                   GL_DST_COLOR,
                                   GL_ONE_MINUS_DST_COLOR,
                                   GL_SRC_ALPHA_SATURATE,
                                   GL_ONE,
                                   GL_ONE,
                                   GL_ONE,
                                   GL_ONE,
                                   GL_ONE};

// Destination blend factors indexed by the kBlend numbers of bits 4 to 7; numbers 8 to 15 give
// GL_ZERO as a destination.
const GLenum kDestinationFactors[16] = {GL_ZERO,      GL_ONE,
                                        GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA,
                                        GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA,
                                        GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR,
                                        GL_ZERO,      GL_ZERO,
                                        GL_ZERO,      GL_ZERO,
                                        GL_ZERO,      GL_ZERO,
                                        GL_ZERO,      GL_ZERO};

// GL depth functions indexed by the kDepth numbers 0 to 7 of the render state's 3-bit depth
// function field.
const GLenum kDepthFunctions[8] = {GL_NEVER,   GL_LESS,     GL_EQUAL,  GL_LEQUAL,
                                   GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};

// Buffer binds that the state cache shows are already in place are skipped; a newly bound array
// buffer needs the attribute pointers set again.
void BindArrayBuffer(GLStateCache& cache, GLuint buffer) {
    // The cache is compared before binding, so repeated draws from one buffer issue no GL call.
    if (cache.arrayBuffer == buffer) return;
    QGL(BindBuffer)(GL_ARRAY_BUFFER, buffer);
    cache.arrayBuffer = buffer;
    cache.attributesSet = 0;
}

// Only the cache is updated here; the attribute pointers read the array buffer, not the element
// buffer, so they stay valid.
void BindElementBuffer(GLStateCache& cache, GLuint buffer) {
    if (cache.elementBuffer == buffer) return;
    QGL(BindBuffer)(GL_ELEMENT_ARRAY_BUFFER, buffer);
    cache.elementBuffer = buffer;
}

} // namespace

// A slot that already holds a record of the same vertex size is kept with its data. Otherwise the
// old record and its buffers are freed and a new empty record is stored. GL buffers are only made
// later, by SetVertices or the index setters.
RendererResult OpenGL2Renderer::CreateVertices(std::uint32_t vertexSize, VertexHandle* slot) {
    if (!slot) return kRendererNullArgument;
    GLVertices* vertices = AsVertices(*slot);
    if (vertices && vertices->vertexSize == vertexSize) return kRendererSuccess;
    // DeleteVertices frees the record, so *slot is overwritten below and must not be read in
    // between.
    if (vertices) DeleteVertices(vertices);
    vertices = new GLVertices();
    vertices->vertexSize = vertexSize;
    *slot = vertices;
    return kRendererSuccess;
}

// Replaces the whole vertex store with count vertices of vertexSize bytes. The buffer name is
// generated on first use. For example, vertexSize 32 and count 100 upload 3200 bytes.
RendererResult OpenGL2Renderer::SetVertices(VertexHandle handle, const void* data, std::uint32_t count) {
    GLVertices* vertices = AsVertices(handle);
    if (!vertices || !data) return kRendererNullArgument;
    if (!vertices->vertexBuffer) {
        GLuint buffer = 0;
        QGL(GenBuffers)(1, &buffer);
        vertices->vertexBuffer = buffer;
    }
    // This total is the bound that UpdateVertices checks ranges against.
    vertices->vertexCount = static_cast<std::int32_t>(count);
    BindArrayBuffer(cache_, vertices->vertexBuffer);
    // The size is widened to GLsizeiptr before multiplying, so the product is computed at that
    // width.
    QGL(BufferData)
    (GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices->vertexSize) * count, data, GL_STATIC_DRAW);
    return kRendererSuccess;
}

// Shared by the 16-bit and 32-bit setters. The whole index store is replaced and bit 0 of flags
// records the width, for UpdateIndices and DrawVertices. For example, 600 wide indices upload 2400
// bytes and 600 narrow ones 1200.
static RendererResult SetIndexData(GLStateCache& cache, GLVertices* vertices, const void* data,
                                   std::uint32_t count, bool wide) {
    if (!vertices || !data) return kRendererNullArgument;
    if (!vertices->indexBuffer) {
        GLuint buffer = 0;
        QGL(GenBuffers)(1, &buffer);
        vertices->indexBuffer = buffer;
    }
    // Only bit 0 is changed; any other flag bits are kept.
    vertices->flags = wide ? (vertices->flags | 1u) : (vertices->flags & ~1u);
    vertices->indexCount = static_cast<std::int32_t>(count);
    BindElementBuffer(cache, vertices->indexBuffer);
    QGL(BufferData)
    (GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(count) * (wide ? 4 : 2), data, GL_STATIC_DRAW);
    return kRendererSuccess;
}

RendererResult OpenGL2Renderer::SetIndices(VertexHandle handle, const std::uint16_t* data,
                                           std::uint32_t count) {
    return SetIndexData(cache_, AsVertices(handle), data, count, false);
}

RendererResult OpenGL2Renderer::SetIndicesInt(VertexHandle handle, const std::uint32_t* data,
                                              std::uint32_t count) {
    return SetIndexData(cache_, AsVertices(handle), data, count, true);
}

// Overwrites vertices first to first + count - 1 inside the store made by SetVertices, without
// resizing it.
RendererResult OpenGL2Renderer::UpdateVertices(VertexHandle handle, const void* data, std::uint32_t first,
                                               std::uint32_t count) {
    GLVertices* vertices = AsVertices(handle);
    if (!vertices || !data) return kRendererNullArgument;
    // The sum is taken in 64 bits so a large first cannot wrap past the check. For example, with
    // 100 vertices, first 90 and count 20 give end 110, which is rejected.
    std::uint64_t end = static_cast<std::uint64_t>(first) + count;
    // A record with no vertex buffer is also rejected; its vertexCount is 0 unless set.
    if (end > static_cast<std::uint32_t>(vertices->vertexCount) || !vertices->vertexBuffer) {
        RendererReport(
            "Error", __FILE__, __LINE__,
            "Vertex data update for offset %d with %d vertices exceeds total number of vertices %d",
            static_cast<int>(first), static_cast<int>(count), vertices->vertexCount);
        return kRendererVertexRangeExceeded;
    }
    BindArrayBuffer(cache_, vertices->vertexBuffer);
    // The byte offset is vertexSize times first, so data must hold count whole vertices in the
    // layout of the store.
    QGL(BufferSubData)
    (GL_ARRAY_BUFFER, static_cast<GLintptr>(vertices->vertexSize) * first,
     static_cast<GLsizeiptr>(vertices->vertexSize) * count, data);
    return kRendererSuccess;
}

// Same range rule as UpdateVertices, counted in indices.
RendererResult OpenGL2Renderer::UpdateIndices(VertexHandle handle, const void* data, std::uint32_t first,
                                              std::uint32_t count) {
    GLVertices* vertices = AsVertices(handle);
    if (!vertices || !data) return kRendererNullArgument;
    std::uint64_t end = static_cast<std::uint64_t>(first) + count;
    if (end > static_cast<std::uint32_t>(vertices->indexCount) || !vertices->indexBuffer) {
        RendererReport("Error", __FILE__, __LINE__,
                       "Index data update for offset %d with %d indices exceeds total number of indices %d",
                       static_cast<int>(first), static_cast<int>(count), vertices->indexCount);
        return kRendererIndexRangeExceeded;
    }
    BindElementBuffer(cache_, vertices->indexBuffer);
    // The element width comes from the last SetIndices or SetIndicesInt, so data must be of that
    // width. For example, 32-bit indices with first 10 and count 5 write 20 bytes at offset 40.
    GLsizeiptr size = (vertices->flags & 1u) ? 4 : 2;
    QGL(BufferSubData)(GL_ELEMENT_ARRAY_BUFFER, size * first, size * count, data);
    return kRendererSuccess;
}

// The record is freed and the handle must not be used again.
RendererResult OpenGL2Renderer::DeleteVertices(VertexHandle handle) {
    GLVertices* vertices = AsVertices(handle);
    if (!vertices) return kRendererNullArgument;
    if (vertices->vertexBuffer) {
        // The cached binding is cleared before deleting because GL may hand the freed name out
        // again, and a cache still holding it would then skip a needed bind.
        if (cache_.arrayBuffer == vertices->vertexBuffer) {
            QGL(BindBuffer)(GL_ARRAY_BUFFER, 0);
            cache_.arrayBuffer = 0;
            cache_.attributesSet = 0;
        }
        GLuint buffer = vertices->vertexBuffer;
        QGL(DeleteBuffers)(1, &buffer);
    }
    if (vertices->indexBuffer) {
        // Same reason for the element buffer binding.
        if (cache_.elementBuffer == vertices->indexBuffer) {
            QGL(BindBuffer)(GL_ELEMENT_ARRAY_BUFFER, 0);
            cache_.elementBuffer = 0;
        }
        GLuint buffer = vertices->indexBuffer;
        QGL(DeleteBuffers)(1, &buffer);
    }
    delete vertices;
    return kRendererSuccess;
}

// Attribute pointers and locations belong to the program's layout, so switching programs forces
// DrawVertices to set them again.
void OpenGL2Renderer::UseProgram(std::uint32_t program) {
    if (cache_.program == program) return;
    QGL(UseProgram)(program);
    cache_.program = program;
    cache_.attributesSet = 0;
}

// The context and pipeline arguments are not used. State is applied straight to GL, each part only
// when it differs from the cache. The shader and layout are kept in the cache for DrawVertices.
RendererResult OpenGL2Renderer::BindPipeline(void*, cShader* shader, const RenderState* state,
                                             const VertexLayout* layout, PipelineRef*) {
    auto* program = shader ? static_cast<GLProgram*>(shader->backEndData) : nullptr;
    // A shader without a program leaves nothing to draw with.
    if (!program || !state) {
        cache_.pipelineShader = nullptr;
        cache_.pipelineLayout = layout;
        // A null shader is an error. A shader with no program, or a null state, succeeds but
        // leaves no pipeline shader, so a following DrawVertices reports
        // kRendererNoPipelineShader.
        return shader ? kRendererSuccess : kRendererNullArgument;
    }
    UseProgram(program->program);
    cache_.pipelineShader = shader;
    cache_.pipelineLayout = layout;

    std::uint32_t flags = state->flags;

    // Scissor: the item's own rectangle or the screen's; all zero means none.
    std::uint16_t rect[4] = {};
    if (flags & kRenderOwnScissor) {
        rect[0] = state->scissorX;
        rect[1] = state->scissorY;
        rect[2] = state->scissorWidth;
        rect[3] = state->scissorHeight;
    } else {
        std::copy(cache_.screenScissor, cache_.screenScissor + 4, rect);
    }
    // An all-zero rectangle turns the scissor test off, whichever source it came from.
    if (rect[0] == 0 && rect[1] == 0 && rect[2] == 0 && rect[3] == 0) {
        if (cache_.scissorOn != 0) EnableCap(GL_SCISSOR_TEST, cache_.scissorOn, false);
    } else {
        if (cache_.scissorOn != 1) EnableCap(GL_SCISSOR_TEST, cache_.scissorOn, true);
        // glScissor is only issued when the rectangle differs from the last one applied.
        if (!std::equal(rect, rect + 4, cache_.appliedScissor)) {
            QGL(Scissor)(rect[0], rect[1], rect[2], rect[3]);
            std::copy(rect, rect + 4, cache_.appliedScissor);
        }
    }

    // Culling: 3 is cached but changes nothing in the GL.
    std::int8_t cull = static_cast<std::int8_t>((flags & kRenderCullMask) >> kRenderCullShift);
    // Cull values: 0 disables culling, 1 culls back faces, 2 culls front faces.
    if (cull != cache_.cull) {
        if (cull == 0) {
            QGL(Disable)(GL_CULL_FACE);
        } else if (cull == 1 || cull == 2) {
            // Culling is enabled only when the cached value is 0 or below; a negative cached value
            // also counts.
            if (cache_.cull <= 0) QGL(Enable)(GL_CULL_FACE);
            QGL(CullFace)(cull == 1 ? GL_BACK : GL_FRONT);
        }
        cache_.cull = cull;
    }

    // Images rendered into are upside down, which turns the winding.
    std::int8_t frontFace = (flags & kRenderFrontCCW) ? 1 : 0;
    // For example, a CCW flag while a frame buffer is bound gives frontFace 0, so GL_CW.
    if (cache_.frameBuffer) frontFace = static_cast<std::int8_t>(1 - frontFace);
    if (frontFace != cache_.frontFace) {
        QGL(FrontFace)(frontFace ? GL_CCW : GL_CW);
        cache_.frontFace = frontFace;
    }

    std::int8_t depthTest = (flags & kRenderDepthTest) ? 1 : 0;
    if (depthTest != cache_.depthTest) EnableCap(GL_DEPTH_TEST, cache_.depthTest, depthTest != 0);

    // Depth write, function, clamp, bias and range are only applied while the depth test is on.
    // With the test off, their GL state and cache stay as they were last set.
    if (depthTest) {
        std::int8_t depthWrite = (flags & kRenderDepthWrite) ? 1 : 0;
        if (depthWrite != cache_.depthWrite) {
            QGL(DepthMask)(depthWrite ? GL_TRUE : GL_FALSE);
            cache_.depthWrite = depthWrite;
        }
        std::int8_t depthFunc =
            static_cast<std::int8_t>((flags & kRenderDepthFuncMask) >> kRenderDepthFuncShift);
        // With inverted depth, less and greater swap (with or without equal); never, equal,
        // not-equal and always stay as they are.
        if (invertedDepth) {
            switch (depthFunc) {
            case kDepthLess:
                depthFunc = kDepthGreater;
                break;
            case kDepthLessEqual:
                depthFunc = kDepthGreaterEqual;
                break;
            case kDepthGreater:
                depthFunc = kDepthLess;
                break;
            case kDepthGreaterEqual:
                depthFunc = kDepthLessEqual;
                break;
            default:
                break;
            }
        }
        if (depthFunc != cache_.depthFunc) {
            QGL(DepthFunc)(kDepthFunctions[depthFunc]);
            cache_.depthFunc = depthFunc;
        }
        std::int8_t depthClampOn = (flags & kRenderDepthClamp) ? 1 : 0;
        if (depthClampOn != cache_.depthClamp)
            EnableCap(GL_DEPTH_CLAMP, cache_.depthClamp, depthClampOn != 0);

        // Only the float value decides the polygon offset; the kRenderDepthBias flag bit is not
        // read. GL_POLYGON_OFFSET_FILL is toggled only on changes to or from 0.
        if (state->depthBias != cache_.depthBias) {
            if (state->depthBias != 0.0f) {
                if (cache_.depthBias == 0.0f) QGL(Enable)(GL_POLYGON_OFFSET_FILL);
                // The offset factor is fixed at 1 and the bias is the units argument.
                QGL(PolygonOffset)(1.0f, state->depthBias);
            } else {
                QGL(Disable)(GL_POLYGON_OFFSET_FILL);
            }
            cache_.depthBias = state->depthBias;
        }

        float depthNear = state->depthNear;
        float depthFar = state->depthFar;
        // The range is mirrored around 0.5 and its ends swap. For example, near 0 and far 0.5
        // become 0.5 to 1, while 0 to 1 stays 0 to 1.
        if (invertedDepth) {
            depthNear = 1.0f - state->depthFar;
            depthFar = 1.0f - state->depthNear;
        }
        if (depthNear != cache_.depthNear || depthFar != cache_.depthFar) {
            QGL(DepthRange)(depthNear, depthFar);
            cache_.depthNear = depthNear;
            cache_.depthFar = depthFar;
        }
    }

    // This path never enables stencil; a stencil test left on elsewhere is switched off for every
    // pipeline.
    if (cache_.stencilOn == 1) EnableCap(GL_STENCIL_TEST, cache_.stencilOn, false);

    std::int8_t blending = (flags & kRenderBlend) ? 1 : 0;
    if (blending != cache_.blending) EnableCap(GL_BLEND, cache_.blending, blending != 0);
    if (blending) {
        // For example, flags ending in 0x32 give source 2 (source alpha) and destination 3 (one
        // minus source alpha).
        std::int8_t src = static_cast<std::int8_t>(flags & kRenderSrcBlendMask);
        std::int8_t dst = static_cast<std::int8_t>((flags & kRenderDstBlendMask) >> kRenderDstBlendShift);
        if (src != cache_.srcFactor || dst != cache_.dstFactor) {
            // The alpha channel always blends with one-minus-destination-alpha and one, whatever
            // the colour factors are.
            QGL(BlendFuncSeparate)
            (kSourceFactors[src], kDestinationFactors[dst], GL_ONE_MINUS_DST_ALPHA, GL_ONE);
            cache_.srcFactor = src;
            cache_.dstFactor = dst;
        }
    }
    return kRendererSuccess;
}

// The context argument is not used. The shader and layout come from the last BindPipeline. count
// below 0 or above the stored count draws everything, and 0 draws nothing.
RendererResult OpenGL2Renderer::DrawVertices(void*, VertexHandle handle, int count) {
    GLVertices* vertices = AsVertices(handle);
    if (!vertices) return kRendererNullArgument;
    cShader* shader = cache_.pipelineShader;
    if (!shader) {
        RendererReport("Error", __FILE__, __LINE__,
                       "You must call BindPipeline with a valid shader before DrawVertices");
        return kRendererNoPipelineShader;
    }
    const VertexLayout* layout = cache_.pipelineLayout;
    if (!layout) {
        RendererReport("Error", __FILE__, __LINE__,
                       "You must call BindPipeline with a valid vertex layout before DrawVertices");
        return kRendererNoPipelineLayout;
    }
    // Nothing was uploaded yet: there is nothing to draw.
    if (!vertices->vertexBuffer) return kRendererSuccess;

    // The attribute pointers below read from whichever array buffer is bound, so this bind must
    // come first.
    BindArrayBuffer(cache_, vertices->vertexBuffer);
    // At most 32 attribute offsets are cached and compared.
    const std::int32_t tracked = std::min<std::int32_t>(shader->attributeCount, 32);
    // Attributes beyond the layout's count read at offset 0.
    auto offsetOf = [layout](std::int32_t i) -> std::uint16_t {
        return i < layout->count ? layout->offsets[i] : 0;
    };
    // Pointers set for an earlier draw are reused only if the stride and every tracked offset
    // match; otherwise they are set again.
    if (cache_.attributesSet) {
        bool same = cache_.attributeStride == layout->stride;
        for (std::int32_t i = 0; same && i < tracked; ++i) same = cache_.attributeOffsets[i] == offsetOf(i);
        if (!same) cache_.attributesSet = 0;
    }
    if (!cache_.attributesSet) {
        cache_.attributeStride = layout->stride;
        for (std::int32_t i = 0; i < tracked; ++i) cache_.attributeOffsets[i] = offsetOf(i);
        std::uint32_t used = 0;
        for (std::int32_t i = 0; i < shader->attributeCount; ++i) {
            const ShaderAttribute& attribute = shader->attributes[i];
            // Locations of 32 and above are skipped, since the enabled set is kept as a 32-bit
            // mask.
            if (attribute.location >= 32) continue;
            // A layout shorter than the shader's attribute list reads the missing ones at offset 0.
            std::uintptr_t offset = offsetOf(i);
            // Every attribute is read as unnormalised floats. The pointer argument is a byte
            // offset into the bound array buffer.
            QGL(VertexAttribPointer)
            (attribute.location, attribute.components, GL_FLOAT, GL_FALSE, layout->stride,
             reinterpret_cast<const void*>(offset));
            // Collects the locations used by this program, so the ones outside it can be disabled
            // afterwards.
            used |= 1u << attribute.location;
            if (!(cache_.enabledAttributes & (1u << attribute.location))) {
                QGL(EnableVertexAttribArray)(attribute.location);
            }
        }
        // Arrays left on by an earlier program would be read past this buffer's end.
        std::uint32_t stale = cache_.enabledAttributes & ~used;
        // Walks the stale mask bit by bit from location 0 until no set bit is left.
        for (GLuint location = 0; stale; ++location, stale >>= 1) {
            if (stale & 1u) QGL(DisableVertexAttribArray)(location);
        }
        cache_.enabledAttributes = used;
        cache_.attributesSet = 1;
    }

    GLenum mode;
    // Layout primitive 0 and any unknown number draw as separate triangles.
    switch (layout->primitive) {
    case kPrimitiveTriangleStrip:
        mode = GL_TRIANGLE_STRIP;
        break;
    case kPrimitiveTriangleFan:
        mode = GL_TRIANGLE_FAN;
        break;
    case kPrimitiveLineLoop:
        mode = GL_LINE_LOOP;
        break;
    case kPrimitiveLines:
        mode = GL_LINES;
        break;
    case kPrimitivePoints:
        mode = GL_POINTS;
        break;
    default:
        mode = GL_TRIANGLES;
        break;
    }

    // A count above what the buffer holds is clamped to it.
    std::int32_t drawn;
    // Once any indices were set, the record always draws indexed, and count limits the number of
    // indices.
    if (vertices->indexCount != 0) {
        drawn = (count < 0 || count > vertices->indexCount) ? vertices->indexCount : count;
        BindElementBuffer(cache_, vertices->indexBuffer);
        QGL(DrawElements)(mode, drawn, (vertices->flags & 1u) ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT, nullptr);
        // The vertex counter adds the whole store's vertex count, not the number of indices drawn.
        verticesDrawn += static_cast<std::uint32_t>(vertices->vertexCount);
    } else {
        // The element buffer is unbound in the cache and in GL for a non-indexed draw.
        BindElementBuffer(cache_, 0);
        drawn = (count < 0 || count > vertices->vertexCount) ? vertices->vertexCount : count;
        QGL(DrawArrays)(mode, 0, drawn);
        verticesDrawn += static_cast<std::uint32_t>(drawn);
    }
    // Triangles and primitive numbers above 5 count one polygon per three elements, for example 36
    // give 12. A strip counts drawn - 2, for example 6 give 4. Fans, lines, loops and points add
    // none.
    if (layout->primitive == kPrimitiveTriangles || layout->primitive > kPrimitivePoints) {
        polygonsDrawn += static_cast<std::uint32_t>(drawn / 3);
    } else if (layout->primitive == kPrimitiveTriangleStrip && drawn >= 2) {
        polygonsDrawn += static_cast<std::uint32_t>(drawn - 2);
    }
    return kRendererSuccess;
}

} // namespace QEL
