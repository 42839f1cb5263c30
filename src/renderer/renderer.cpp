/*
 * Turns result codes into their texts, holds the pointer to the active back end and passes that
 * back end's clip-space conventions to the maths code. It also formats back-end reports and routes
 * them to the error or warning reporter by level. It keeps the vertex and polygon counts the last
 * 3D pass left.
 */
#include "renderer/renderer.h"

#include "foundation/app_errors.h"
#include "foundation/maths.h"

#include <cstdarg>
#include <cstdio>
#include <memory>

namespace QEL {

namespace {

// Not owned: SetActiveRenderer only stores the pointer and never deletes it.
Renderer* g_activeRenderer = nullptr;
std::uint32_t g_last3DVertices = 0;
std::uint32_t g_last3DPolygons = 0;

// Texts of the codes 3 to 59; codes 1 and 2 are never shown.
const char* const kResultTexts[] = {
    "SUCCESS",
    "Null argument",
    "Reported failure",
    "Vulkan DLL not found",
    "Vulkan vkGetInstanceProcAddr undefined",
    "Vulakn instance undefined",
    "Vulkan function %s not found",
    "Cannot find a compatible Vulkan ICD",
    "Create window failed",
    "vkCreateInstance error: %d",
    "Vulkan device does not support graphics",
    "vkCreateDevice error: %d",
    "vmaCreateAllocator error: %d",
    "vkCreateSurface error: %d",
    "No surface formats found",
    "vkCreateSwapchainKHR error: %d",
    "vkGetPhysicalDeviceSurfaceSupportKHR error: %d",
    "Window surface is not supported by the device",
    "vkGetSwapchainImagesKHR error: %d",
    "vkCreateImageView error: %d",
    "Could not find a suitable depth buffer format",
    "vkCreateImage error: %d",
    "Could not find suitable memory location for requirements %d",
    "vkAllocateMemory error: %d",
    "vkBindImageMemory error: %d",
    "vkCreateRenderPass error: %d",
    "vkCreateFramebuffer error: %d",
    "vkAcquireNextImageKHR error: %d",
    "vkQueuePresentKHR error: %d",
    "Queue present error: %d",
    "vkBeginCommandBuffer error: %d",
    "vkEndCommandBuffer error: %d",
    "vkQueueSubmit error: %d",
    "Image format is not supported",
    "Image format cannot be used as a render target",
    "Failed to load shader \"%s\": %s",
    "Failed to compile shader \"%s\": %s",
    "vkCreateShader error: %d",
    "vkCreatePipelineLayout error: %d",
    "vkCreateGraphicsPipelines error: %d",
    "vkCreateDescriptorPool error: %d",
    "vkAllocateDescriptorSets error: %d",
    "vkAllocateCommandBuffers error: %d",
    "vkCreateBuffer error: %d",
    "vkBindBufferMemory error: %d",
    "vkMapMemory error: %d",
    "Too memory memory allocations",
    "No transfer queue",
    "vkCreateDescriptorSetLayout error: %d",
    "vkCreateSampler error: %d",
    "Image data does not fit in image bounds",
    "Image mipmap level %d does not exist, image has %d mip levels",
    "Image data is null",
    "Vertex data update for offset %d with %d vertices exceeds total number of vertices %d",
    "Index data update for offset %d with %d indices exceeds total number of indices %d",
    "Vertex attribute format %d is not recognised",
    "CreateFrameBuffer error: %d",
    "You must call BindPipeline with a valid shader before DrawVertices",
    "You must call BindPipeline with a valid vertex layout before DrawVertices",
    "Image format %d is not recognised",
};

} // namespace

// For example, code 53 gives the vertex range text with its %d markers. Negative codes and codes
// past the table's end give "".
const char* RendererResultText(RendererResult code) {
    if (code < 0 || code >= static_cast<RendererResult>(sizeof(kResultTexts) / sizeof(kResultTexts[0])))
        return "";
    return kResultTexts[code];
}

// Any earlier offsets are freed and lost. The () zero-fills the new array, and n 0 leaves offsets
// null with count 0.
void VertexLayout::SetCount(std::uint8_t n) {
    delete[] offsets;
    offsets = n ? new std::uint16_t[n]() : nullptr;
    count = n;
}

Renderer* ActiveRenderer() {
    return g_activeRenderer;
}

// Must be called again when the renderer changes, because the conventions are copied when this is
// called, not read from the renderer later.
void SetActiveRenderer(Renderer* renderer) {
    g_activeRenderer = renderer;
    // Projections built from now on follow this renderer's clip space (Vulkan: y down, depth 0
    // to 1, inverted); without one, the OpenGL form.
    ClipConventions conventions;
    if (renderer) {
        conventions.topLeftOrigin = renderer->topLeftOrigin != 0;
        conventions.depthZeroToOne = renderer->clipSpaceZeroToOne != 0;
        conventions.invertedDepth = renderer->invertedDepth != 0;
    }
    SetClipConventions(conventions);
}

// A null format does nothing. The message is measured first with a copy of the argument list,
// because vsnprintf uses up the list it reads.
void RendererReport(const char* level, const char* file, int line, const char* format, ...) {
    if (!format) return;
    (void)file;
    (void)line;
    std::unique_ptr<char[]> formatted;
    const char* message = format;
    va_list args;
    va_start(args, format);
    va_list measure;
    va_copy(measure, args);
    int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length >= 0) {
        // One byte more than the measured length holds the terminating zero.
        formatted.reset(new char[static_cast<size_t>(length) + 1]);
        if (std::vsnprintf(formatted.get(), static_cast<size_t>(length) + 1, format, args) >= 0) {
            message = formatted.get();
        }
    }
    va_end(args);

    // Only the first letter is checked, so for example "Warn" and "Info" also go to ReportWarning,
    // and a null level drops the message.
    char kind = level ? level[0] : '\0';
    if (kind == 'E') {
        ReportError(message);
    } else if (kind == 'W' || kind == 'I') {
        ReportWarning(message);
    }
}

// Overwrites both stored counts; the getters return 0 until this is first called.
void SetLast3DPassCounters(std::uint32_t vertices, std::uint32_t polygons) {
    g_last3DVertices = vertices;
    g_last3DPolygons = polygons;
}

std::uint32_t GetLast3DPassVertexCount() {
    return g_last3DVertices;
}

std::uint32_t GetLast3DPassPolygonCount() {
    return g_last3DPolygons;
}

} // namespace QEL
