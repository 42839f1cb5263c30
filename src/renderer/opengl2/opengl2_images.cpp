// The OpenGL 2 back end: textures and render targets.
#include "renderer/opengl2/opengl2_renderer.h"

#include "foundation/app_errors.h"
#include "renderer/opengl2/gl_functions.h"

#include <string>

namespace QEL {

namespace {

// Creates, updates, reads back and deletes the OpenGL textures behind image handles, and builds
// and binds the framebuffer objects behind render-target handles. Each handle is a heap-allocated
// GLImage or GLFrameBuffer, and the slot-taking creators fill an empty slot or reuse the record
// already in it. Every texture call first binds its texture on unit 0 through BindTextureToUnit,
// which skips GL calls when the state cache already matches. Because of this, the cache's
// unitTextures, activeUnit and frameBuffer fields must be kept in step with what is really bound
// in GL, which each method here does by hand.
GLImage* AsImage(ImageHandle handle) {
    return static_cast<GLImage*>(handle);
}
GLFrameBuffer* AsFrameBuffer(FrameBufferHandle handle) {
    return static_cast<GLFrameBuffer*>(handle);
}

// The image in the slot; an empty slot gets a new one with a new texture name.
GLImage* SlotImage(ImageHandle* slot) {
    // A filled slot keeps its record and its texture name, so re-creating an image re-specifies
    // the same GL texture; only an empty slot allocates a record and generates a name.
    if (GLImage* image = AsImage(*slot)) return image;
    auto* image = new GLImage();
    *slot = image;
    GLuint texture = 0;
    QGL(GenTextures)(1, &texture);
    image->texture = texture;
    return image;
}

bool IsPowerOfTwo(std::int32_t value) {
    // Clears the lowest set bit and tests for zero: 256 & 255 gives 0, while 300 & 299 gives 296.
    // Zero also passes.
    return (value & (value - 1)) == 0;
}

const char* FrameBufferStatusName(GLenum status) {
    switch (status) {
    case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT_EXT:
        return "GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT";
    case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT_EXT:
        return "GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT";
    case GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER_EXT:
        return "GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER";
    case GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER_EXT:
        return "GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER";
    case GL_FRAMEBUFFER_UNSUPPORTED_EXT:
        return "GL_FRAMEBUFFER_UNSUPPORTED";
    default:
        // Unlisted statuses get null, so the caller builds a numeric message instead.
        return nullptr;
    }
}

} // namespace

RendererResult OpenGL2Renderer::BindTextureToUnit(GLImage* image, int unit) {
    // Units outside 0 to 7 are refused before indexing the cache arrays.
    if (unit < 0 || unit >= kGLTextureUnits) return kRendererNullArgument;
    // A null image binds texture 0, which empties the unit.
    std::uint32_t texture = image ? image->texture : 0;
    // Nothing is issued when the cache says the unit already holds this name, so a cache that is
    // out of step with GL would silently skip a needed bind.
    if (cache_.unitTextures[unit] == texture) return kRendererSuccess;
    // The active unit is switched only when it differs, so repeated binds on unit 0 cost one
    // BindTexture each.
    if (cache_.activeUnit != unit) {
        QGL(ActiveTexture)(GL_TEXTURE0 + static_cast<GLenum>(unit));
        cache_.activeUnit = static_cast<std::int8_t>(unit);
    }
    QGL(BindTexture)(GL_TEXTURE_2D, texture);
    cache_.unitTextures[unit] = texture;
    return kRendererSuccess;
}

void OpenGL2Renderer::UnbindTextureFromUnits(GLImage* image) {
    if (!image) return;
    for (int unit = 0; unit < kGLTextureUnits; ++unit) {
        if (cache_.unitTextures[unit] != image->texture) continue;
        QGL(ActiveTexture)(GL_TEXTURE0 + static_cast<GLenum>(unit));
        QGL(BindTexture)(GL_TEXTURE_2D, 0);
        cache_.unitTextures[unit] = 0;
        // Each unbind leaves the GL active unit at that unit, so the cache records it; otherwise a
        // later BindTextureToUnit could skip a needed ActiveTexture.
        cache_.activeUnit = static_cast<std::int8_t>(unit);
    }
}

bool OpenGL2Renderer::IsImageFormatSupported(ImageFormat format) {
    switch (format) {
    case kImageFormatR8:
    case kImageFormatRGBA8:
    case kImageFormatDepth16:
    case kImageFormatDepth24:
        return true;
    default:
        break;
    }
    // Only values outside the enum's range are reported; known but unsupported formats return
    // false quietly.
    if (static_cast<std::int32_t>(format) > kImageFormatDepth32F || static_cast<std::int32_t>(format) < 0) {
        RendererReport("Error", __FILE__, __LINE__, "Image format %d is not recognised",
                       static_cast<int>(format));
    }
    return false;
}

// Wrap, magnification and minification from the flags word; the minification form follows the
// record's mip-mapped bit. The texture is bound on unit 0.
void OpenGL2Renderer::ApplyTextureSampling(GLImage* image, std::uint32_t flags) {
    GLint wrap = (flags & kImageRepeatU) ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    QGL(TexParameteri)(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    QGL(TexParameteri)(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    QGL(TexParameteri)
    (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, (flags & kImageMagNearest) ? GL_NEAREST : GL_LINEAR);
    GLint min;
    // A mip-mapped texture needs a mipmap minification filter to sample its levels; the choice
    // comes from the record, so the record's flags must be set before this call.
    if (image->flags & kImageMipmapped) {
        min = (flags & kImageMinNearest) ? GL_NEAREST_MIPMAP_NEAREST : GL_LINEAR_MIPMAP_LINEAR;
    } else {
        min = (flags & kImageMinNearest) ? GL_NEAREST : GL_LINEAR;
    }
    QGL(TexParameteri)(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min);
}

RendererResult OpenGL2Renderer::CreateImage2D(ImageFormat format, int width, int height,
                                              const std::uint8_t* data, std::uint32_t flags,
                                              ImageHandle* slot) {
    if (!slot) return kRendererNullArgument;
    // Negative sizes are refused, but a zero size still goes on to allocate a record and texture.
    if (width < 0 || height < 0) return kRendererNullArgument;
    GLImage* image = SlotImage(slot);
    // Asking to generate mipmaps also marks the image mip-mapped; otherwise only the caller's
    // mip-mapped bit is kept.
    image->flags = (flags & kImageGenerateMipmaps) ? (kImageMipmapped | kImageGenerateMipmaps)
                                                   : (flags & kImageMipmapped);
    image->width = width;
    image->height = height;
    // Only R8 is stored as single-channel alpha; every other format is stored as RGBA8 with byte
    // data.
    bool alpha = format == kImageFormatR8;
    image->format = alpha ? GL_ALPHA : GL_RGBA;
    image->type = GL_UNSIGNED_BYTE;

    BindTextureToUnit(image, 0);
    // Without a glGenerateMipmap entry point, automatic generation is requested as a texture
    // parameter; it must be set before TexImage2D so the upload itself builds the levels.
    if (!g_gl.GenerateMipmap) {
        QGL(TexParameteri)
        (GL_TEXTURE_2D, GL_GENERATE_MIPMAP, (flags & kImageGenerateMipmaps) ? GL_TRUE : GL_FALSE);
    }
    QGL(TexImage2D)
    (GL_TEXTURE_2D, 0, alpha ? GL_ALPHA : GL_RGBA8, width, height, 0, image->format, image->type, data);
    // With the entry point, mipmaps are built explicitly after level 0 holds the data.
    if (g_gl.GenerateMipmap && (flags & kImageGenerateMipmaps)) QGL(GenerateMipmap)(GL_TEXTURE_2D);
    // The wrap follows the U bit in both directions here; the wrap setters treat them apart.
    ApplyTextureSampling(image, flags);
    return kRendererSuccess;
}

RendererResult OpenGL2Renderer::CreateDepthImage2D(ImageFormat, int width, int height, std::uint32_t flags,
                                                   ImageHandle* slot) {
    if (!slot) return kRendererNullArgument;
    if (width < 0 || height < 0) return kRendererNullArgument;
    GLImage* image = SlotImage(slot);
    // Depth images never carry mipmap or repeat bits; the other caller flags are kept and the
    // depth marker is added.
    image->flags =
        (flags & ~(kImageMipmapped | kImageGenerateMipmaps | kImageRepeatU | kImageRepeatV)) | kGLImageDepth;
    image->width = width;
    image->height = height;
    image->format = GL_DEPTH_COMPONENT;
    image->type = GL_UNSIGNED_INT;
    BindTextureToUnit(image, 0);
    // The storage is always 24-bit depth read as unsigned ints, whatever format is passed, with no
    // initial data.
    QGL(TexImage2D)
    (GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, width, height, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, nullptr);
    // Comparison is off, so sampling returns the stored depth values rather than a shadow
    // comparison result.
    QGL(TexParameteri)(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_NONE);
    QGL(TexParameteri)(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    QGL(TexParameteri)(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    QGL(TexParameteri)
    (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, (flags & kImageMagNearest) ? GL_NEAREST : GL_LINEAR);
    // The minification filter has no mipmap form, since a depth image is never mip-mapped.
    QGL(TexParameteri)
    (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, (flags & kImageMinNearest) ? GL_NEAREST : GL_LINEAR);
    return kRendererSuccess;
}

RendererResult OpenGL2Renderer::UpdateSubImage2D(ImageHandle handle, int level, int x, int y, int width,
                                                 int height, const std::uint8_t* data) {
    GLImage* image = AsImage(handle);
    if (!image) return kRendererNullArgument;
    BindTextureToUnit(image, 0);
    // On an image without mipmaps, only level 0 may be written.
    if (level != 0 && !(image->flags & kImageMipmapped)) {
        RendererReport("Error", __FILE__, __LINE__,
                       "Image mipmap level %d does not exist, image has %d mip levels", level, 1);
        return kRendererMipLevelMissing;
    }
    // GL would read the rectangle from address 0.
    if (!data) {
        RendererReport("Error", __FILE__, __LINE__, "Image data is null");
        return kRendererImageDataNull;
    }
    if (!g_gl.GenerateMipmap) {
        // The automatic-generation parameter is set before the upload for the same reason as in
        // CreateImage2D: the driver regenerates the levels while the sub-image is written.
        QGL(TexParameteri)
        (GL_TEXTURE_2D, GL_GENERATE_MIPMAP, (image->flags & kImageGenerateMipmaps) ? GL_TRUE : GL_FALSE);
    }
    QGL(TexSubImage2D)(GL_TEXTURE_2D, level, x, y, width, height, image->format, image->type, data);
    if (g_gl.GenerateMipmap && (image->flags & kImageGenerateMipmaps)) QGL(GenerateMipmap)(GL_TEXTURE_2D);
    return kRendererSuccess;
}

RendererResult OpenGL2Renderer::DeleteImage(ImageHandle handle, std::int32_t unbindFirst) {
    GLImage* image = AsImage(handle);
    // A null handle counts as already deleted.
    if (!image) return kRendererSuccess;
    // Unbinding first issues GL calls on each unit that holds the texture, whereas the loop below
    // only clears cache entries.
    if (unbindFirst) UnbindTextureFromUnits(image);
    // Deleting a texture unbinds it from every unit; a cache entry left naming it would make a
    // later texture that reuses the name look bound already.
    for (std::uint32_t& texture : cache_.unitTextures) {
        if (texture == image->texture) texture = 0;
    }
    if (image->texture) {
        GLuint texture = image->texture;
        QGL(DeleteTextures)(1, &texture);
    }
    // Framebuffers that attach this image keep their pointer to the record; the record is freed
    // here regardless.
    delete image;
    return kRendererSuccess;
}

RendererResult OpenGL2Renderer::SetImageSampleSettings(ImageHandle handle, std::uint32_t flags) {
    GLImage* image = AsImage(handle);
    if (!image) return kRendererNullArgument;
    BindTextureToUnit(image, 0);
    // As at creation, generating mipmaps implies mip-mapped.
    if (flags & kImageGenerateMipmaps) flags |= kImageMipmapped;
    // Only the two mipmap bits of the record are replaced. For example, a request with just the
    // generate bit gives the record both bits, and ApplyTextureSampling then picks a mipmap
    // minification filter.
    image->flags = (image->flags & ~(kImageMipmapped | kImageGenerateMipmaps)) |
                   (flags & (kImageMipmapped | kImageGenerateMipmaps));
    // With the entry point, mipmaps are built at once from the current contents; without it,
    // generation is switched on so the next upload builds them.
    if (flags & kImageGenerateMipmaps) {
        if (g_gl.GenerateMipmap) {
            QGL(GenerateMipmap)(GL_TEXTURE_2D);
        } else {
            QGL(TexParameteri)(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
        }
    } else if (!g_gl.GenerateMipmap) {
        QGL(TexParameteri)(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_FALSE);
    }
    ApplyTextureSampling(image, flags);
    return kRendererSuccess;
}

void OpenGL2Renderer::SetImageMagFilter(ImageHandle handle, int linear) {
    GLImage* image = AsImage(handle);
    if (!image) return;
    BindTextureToUnit(image, 0);
    QGL(TexParameteri)(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, linear ? GL_LINEAR : GL_NEAREST);
}

void OpenGL2Renderer::SetImageMinFilter(ImageHandle handle, int linear) {
    GLImage* image = AsImage(handle);
    if (!image) return;
    BindTextureToUnit(image, 0);
    GLint min;
    // The filter follows the mip-mapped bit in the record, just as ApplyTextureSampling does.
    if (image->flags & kImageMipmapped) {
        min = linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST;
    } else {
        min = linear ? GL_LINEAR : GL_NEAREST;
    }
    QGL(TexParameteri)(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min);
}

void OpenGL2Renderer::SetImageWrap(ImageHandle handle, int repeat, bool vertical) {
    GLImage* image = AsImage(handle);
    if (!image) return;
    BindTextureToUnit(image, 0);
    // Only the axis being set is checked. A 300-pixel width with repeat reports an error and
    // leaves the wrap unchanged, while 256 passes.
    if (repeat && !IsPowerOfTwo(vertical ? image->height : image->width)) {
        ReportError(
            "Cannot set image wrap mode to repeat on an image that is not a power of two in size when using "
            "OpenGL2");
        return;
    }
    QGL(TexParameteri)
    (GL_TEXTURE_2D, vertical ? GL_TEXTURE_WRAP_T : GL_TEXTURE_WRAP_S, repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE);
}

void OpenGL2Renderer::SetImageWrapU(ImageHandle handle, int repeat) {
    SetImageWrap(handle, repeat, false);
}

void OpenGL2Renderer::SetImageWrapV(ImageHandle handle, int repeat) {
    SetImageWrap(handle, repeat, true);
}

std::uint32_t OpenGL2Renderer::GetImageData(ImageHandle* slot, std::uint8_t** out) {
    // The output is cleared before any other check, so every failing path returns 0 bytes with a
    // null pointer.
    if (!out) return 0;
    *out = nullptr;
    if (!slot || !*slot) return 0;
    GLImage* image = AsImage(*slot);
    if (!image->texture || image->width <= 0 || image->height <= 0) return 0;
    BindTextureToUnit(image, 0);
    // The size is the pixel count of level 0 only. For example, a 4 by 2 RGBA image gives 8 pixels
    // and a 32-byte array.
    std::uint32_t pixels =
        static_cast<std::uint32_t>(image->width) * static_cast<std::uint32_t>(image->height);
    if (image->format == GL_ALPHA) {
        *out = new std::uint8_t[pixels]();
        QGL(GetTexImage)(GL_TEXTURE_2D, 0, GL_ALPHA, GL_UNSIGNED_BYTE, *out);
        return pixels;
    }
    // Zeroed: a depth texture cannot be read as colour and leaves the array untouched.
    *out = new std::uint8_t[pixels * 4]();
    QGL(GetTexImage)(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, *out);
    return pixels * 4;
}

std::uint32_t OpenGL2Renderer::GetImageTextureID(ImageHandle handle) {
    GLImage* image = AsImage(handle);
    return image ? image->texture : 0;
}

RendererResult OpenGL2Renderer::UnbindAllTextures() {
    // Every unit is cleared with real GL calls whatever the cache holds, so this also recovers a
    // cache that is out of step with GL.
    for (int unit = 0; unit < kGLTextureUnits; ++unit) {
        QGL(ActiveTexture)(GL_TEXTURE0 + static_cast<GLenum>(unit));
        QGL(BindTexture)(GL_TEXTURE_2D, 0);
        cache_.unitTextures[unit] = 0;
    }
    QGL(ActiveTexture)(GL_TEXTURE0);
    // GL is left on unit 0, but the cache says unknown, so the next bind on any unit issues
    // ActiveTexture.
    cache_.activeUnit = -1;
    return kRendererSuccess;
}

RendererResult OpenGL2Renderer::WrapExternalImage2D(int width, int height, ImageFormat format,
                                                    std::uint32_t texture, ImageHandle* slot) {
    if (!slot) return kRendererNullArgument;
    GLImage* image = AsImage(*slot);
    // An existing record keeps its size and format; only the texture name is replaced. DeleteImage
    // later deletes whatever name the record holds.
    if (!image) {
        image = new GLImage();
        image->width = width;
        image->height = height;
        image->format = format == kImageFormatR8    ? GL_ALPHA
                        : format == kImageFormatRG8 ? GL_LUMINANCE_ALPHA
                                                    : GL_RGBA;
        image->type = GL_UNSIGNED_BYTE;
        *slot = image;
    }
    image->texture = texture;
    return kRendererSuccess;
}

RendererResult OpenGL2Renderer::CreateFrameBuffer(ImageHandle colorHandle, ImageHandle depthHandle,
                                                  std::int32_t ownDepth, FrameBufferHandle* slot) {
    if (!slot) return kRendererNullArgument;
    // The slot's old target is deleted first; its images are not.
    if (*slot) {
        DeleteFrameBuffer(*slot);
        *slot = nullptr;
    }
    if (!g_gl.HasFramebuffers()) {
        // Without framebuffer support, the slot is left null.
        RendererReport("Error", __FILE__, __LINE__, "CreateFrameBuffer error: %d", 0);
        return kRendererFrameBufferIncomplete;
    }
    GLImage* color = AsImage(colorHandle);
    GLImage* depth = AsImage(depthHandle);
    auto* target = new GLFrameBuffer();
    target->color = color;
    target->depth = depth;
    target->flags = ownDepth ? kGLFrameBufferOwnDepth : 0;
    *slot = target;

    // The current target is noted so that a successful build can rebind it; the cache is not
    // changed on that path.
    GLuint previous = cache_.frameBuffer ? cache_.frameBuffer->frameBuffer : 0;
    GLuint name = 0;
    QGL(GenFramebuffers)(1, &name);
    target->frameBuffer = name;
    QGL(BindFramebuffer)(GL_FRAMEBUFFER_EXT, name);

    if (color) {
        QGL(FramebufferTexture2D)
        (GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, color->texture, 0);
    } else {
        // With no colour image the target is depth-only, so drawing and reading to a colour buffer
        // are turned off; otherwise such a target can be reported incomplete.
        QGL(DrawBuffer)(GL_NONE);
        QGL(ReadBuffer)(GL_NONE);
    }
    if (depth) {
        QGL(FramebufferTexture2D)
        (GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_TEXTURE_2D, depth->texture, 0);
    } else if (ownDepth && color) {
        // An own depth buffer takes the colour image's size; without a colour image none is made.
        GLuint renderBuffer = 0;
        QGL(GenRenderbuffers)(1, &renderBuffer);
        target->renderBuffer = renderBuffer;
        QGL(BindRenderbuffer)(GL_RENDERBUFFER_EXT, renderBuffer);
        // The renderbuffer matches the colour image's size, because all attachments must agree in
        // size. It is deleted with the target.
        QGL(RenderbufferStorage)(GL_RENDERBUFFER_EXT, GL_DEPTH_COMPONENT24, color->width, color->height);
        QGL(FramebufferRenderbuffer)
        (GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, renderBuffer);
    }

    GLenum status = QGL(CheckFramebufferStatus)(GL_FRAMEBUFFER_EXT);
    if (status == GL_FRAMEBUFFER_COMPLETE_EXT) {
        // Restoring the previous binding keeps GL equal to cache_.frameBuffer, which this path
        // never changed.
        QGL(BindFramebuffer)(GL_FRAMEBUFFER_EXT, previous);
        return kRendererSuccess;
    }
    // The incomplete target stays bound (and cached) until the caller deletes it.
    cache_.frameBuffer = target;
    if (const char* statusName = FrameBufferStatusName(status)) {
        ReportError(statusName);
    } else {
        ReportError(("Framebuffer error: " + std::to_string(status)).c_str());
    }
    RendererReport("Error", __FILE__, __LINE__, "CreateFrameBuffer error: %d", static_cast<int>(status));
    return kRendererFrameBufferIncomplete;
}

RendererResult OpenGL2Renderer::DeleteFrameBuffer(FrameBufferHandle handle) {
    GLFrameBuffer* target = AsFrameBuffer(handle);
    if (!target) return kRendererNullArgument;
    // A target that is still bound is replaced by the default framebuffer, so the cache never
    // points to freed memory.
    if (cache_.frameBuffer == target) {
        QGL(BindFramebuffer)(GL_FRAMEBUFFER_EXT, 0);
        cache_.frameBuffer = nullptr;
    }
    if (target->frameBuffer) {
        GLuint name = target->frameBuffer;
        QGL(DeleteFramebuffers)(1, &name);
    }
    if (target->renderBuffer) {
        GLuint name = target->renderBuffer;
        QGL(DeleteRenderbuffers)(1, &name);
    }
    delete target;
    return kRendererSuccess;
}

RendererResult OpenGL2Renderer::BindFrameBuffer(void*, FrameBufferHandle handle) {
    GLFrameBuffer* target = AsFrameBuffer(handle);
    // Binding the target already in the cache, including null onto null, is a no-op.
    if (target == cache_.frameBuffer) return kRendererSuccess;
    if (!g_gl.BindFramebuffer) return kRendererReported;
    GLFrameBuffer* previous = cache_.frameBuffer;
    // What was rendered into a generate-mipmaps image gets fresh mipmaps.
    if (previous && previous->color && (previous->color->flags & kImageGenerateMipmaps) &&
        g_gl.GenerateMipmap) {
        // This bind goes through the cache, so unit 0's cache entry now names the previous
        // target's colour texture.
        BindTextureToUnit(previous->color, 0);
        QGL(GenerateMipmap)(GL_TEXTURE_2D);
    }
    // A null handle binds framebuffer 0, the window.
    QGL(BindFramebuffer)(GL_FRAMEBUFFER_EXT, target ? target->frameBuffer : 0);
    cache_.frameBuffer = target;
    return kRendererSuccess;
}

} // namespace QEL
