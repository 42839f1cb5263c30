#pragma once
// The Vulkan back end's shader front: the engine's GLSL dialect (attribute, varying, plain
// uniforms, texture2D, gl_FragColor, precision words) rewritten line by line into GLSL 450 with
// explicit locations and bindings, glslang's compilation to SPIR-V 1.0 for Vulkan 1.0, and the
// reflection facts the back end reads from a module (through SPIRV-Cross). None of this needs a
// device, so tools and tests use it directly.

#include <cstdint>
#include <string>
#include <vector>

namespace QEL {

// Rewrites a vertex and pixel source pair; false after reporting a varying error. The names label
// the messages ("Unknown" when null).
bool AddLayoutDefinitions(const char* vertexSource, const char* pixelSource, std::string* vertexOut,
                          std::string* pixelOut, const char* vertexName, const char* pixelName);

enum class SpirvStage { Vertex, Pixel };

// GLSL 450 to SPIR-V words; on failure false with the compiler's log. Includes are refused.
bool CompileGLSLToSPIRV(SpirvStage stage, const std::string& source, std::vector<std::uint32_t>* words,
                        std::string* log);

// Element types of a reflected member (the shader-constant type codes; 0 for none).
struct SpirvMember {
    std::string name;
    std::uint32_t offset = 0;
    std::uint32_t arrayStride = 0;
    std::uint32_t arraySize = 1;
    std::uint32_t matrixStride = 0;
    std::uint8_t type = 0;
    bool floatBased = true;
    bool square = true;
};

enum class SpirvBindingKind : std::uint8_t { UniformBlock, CombinedImageSampler, Other };

struct SpirvBinding {
    std::string name; // the block's instance or type name, or the sampler's name
    std::uint32_t set = 0;
    std::uint32_t binding = 0;
    SpirvBindingKind kind = SpirvBindingKind::Other;
    std::uint32_t size = 0; // declared block size
    std::vector<SpirvMember> members;
};

struct SpirvInput {
    std::string name;
    std::uint32_t location = 0;
    std::uint8_t components = 0; // 1 to 4 for float scalars and vectors
    bool supported = true;       // a float scalar or vector, not a matrix or array
};

struct SpirvReflection {
    std::vector<SpirvInput> inputs; // by location
    std::vector<SpirvBinding> bindings;
    std::uint32_t pushConstantBlocks = 0;
};

// Reflects a module; false with a code when the module cannot be parsed.
bool ReflectSPIRV(const std::uint32_t* words, size_t count, SpirvReflection* out, int* error);

} // namespace QEL
