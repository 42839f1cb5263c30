// GLSL 450 to SPIR-V through glslang (Vulkan 1.0, SPIR-V 1.0), and what the back end reads of
// a module through SPIRV-Cross's C interface: inputs, sets and bindings, block members with the
// offsets and strides the module declares, push constants.
#include "renderer/vulkan/vulkan_glsl.h"

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>
#include <spirv_cross/spirv_cross_c.h>

#include <algorithm>
#include <mutex>

namespace QEL {

// Returns false with the glslang info log in *log when parsing or linking fails, and then leaves
// *words untouched; on success *words is replaced with the module and *log is not written.
bool CompileGLSLToSPIRV(SpirvStage which, const std::string& source, std::vector<std::uint32_t>* words,
                        std::string* log) {
    static std::once_flag initialised;
    // call_once runs glslang's process-wide setup a single time even when several threads compile
    // at once; nothing here ever finalises it.
    std::call_once(initialised, [] { glslang::InitializeProcess(); });
    // Any stage other than Vertex is compiled as a fragment shader.
    EShLanguage stage = which == SpirvStage::Vertex ? EShLangVertex : EShLangFragment;
    glslang::TShader shader(stage);
    const char* text = source.c_str();
    shader.setStrings(&text, 1);
    shader.setEnvInput(glslang::EShSourceGlsl, stage, glslang::EShClientVulkan, 100);
    shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
    shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
    // Engine shaders never include files.
    glslang::TShader::ForbidIncluder includer;
    if (!shader.parse(GetDefaultResources(), 100, ENoProfile, false, false, EShMsgDefault, includer)) {
        *log = shader.getInfoLog();
        return false;
    }
    glslang::TProgram program;
    program.addShader(&shader);
    if (!program.link(EShMsgDefault) || !program.mapIO()) {
        *log = std::string(shader.getInfoLog()) + program.getInfoLog();
        return false;
    }
    std::vector<unsigned int> spirv;
    // GlslangToSpv fills a vector of unsigned int, which is then copied into the caller's uint32_t
    // words.
    glslang::GlslangToSpv(*program.getIntermediate(stage), spirv);
    words->assign(spirv.begin(), spirv.end());
    return true;
}

namespace {

// Destroying the context frees everything SPIRV-Cross allocated from it, including the parsed IR,
// compiler and resource lists, so every early return in ReflectSPIRV is covered.
struct SpvcContext {
    spvc_context context = nullptr;
    ~SpvcContext() {
        if (context) spvc_context_destroy(context);
    }
};

// Encodes scalars and vectors as their component count (1 to 4) and matrices as 3 plus their
// column count, so mat4 gives 7; anything else gives 0. A mat3x2 has 3 columns of 2 rows, so it
// returns 6 with *square false. *floatBased is true only for 32-bit floats, so doubles and
// integers report false.
std::uint8_t ElementTypeOf(spvc_type type, bool* floatBased, bool* square) {
    *floatBased = spvc_type_get_basetype(type) == SPVC_BASETYPE_FP32;
    unsigned columns = spvc_type_get_columns(type);
    unsigned size = spvc_type_get_vector_size(type);
    *square = columns <= 1 || columns == size;
    if (columns > 1) {
        if (columns < 2 || columns > 4) return 0;
        return static_cast<std::uint8_t>(3 + columns); // mat2 5, mat3 6, mat4 7
    }
    if (size < 1 || size > 4) return 0;
    return static_cast<std::uint8_t>(size);
}

// A failed lookup reports zero entries, so callers can loop over the result without checking a
// status.
const spvc_reflected_resource* List(spvc_resources resources, spvc_resource_type type, size_t* count) {
    const spvc_reflected_resource* list = nullptr;
    *count = 0;
    if (spvc_resources_get_resource_list_for_type(resources, type, &list, count) != SPVC_SUCCESS) *count = 0;
    return list;
}

} // namespace

// Returns false with the SPIRV-Cross result code in *error if any setup step fails; *out has
// already been reset, so the caller sees an empty reflection rather than stale data.
bool ReflectSPIRV(const std::uint32_t* words, size_t count, SpirvReflection* out, int* error) {
    *out = SpirvReflection();
    SpvcContext holder;
    spvc_result result = spvc_context_create(&holder.context);
    spvc_parsed_ir ir = nullptr;
    spvc_compiler compiler = nullptr;
    spvc_resources resources = nullptr;
    // Each step runs only if the previous one succeeded, so result holds the first failure.
    if (result == SPVC_SUCCESS) result = spvc_context_parse_spirv(holder.context, words, count, &ir);
    if (result == SPVC_SUCCESS) {
        // Taking ownership hands the parsed IR to the compiler; ir must not be reused afterwards.
        result = spvc_context_create_compiler(holder.context, SPVC_BACKEND_NONE, ir,
                                              SPVC_CAPTURE_MODE_TAKE_OWNERSHIP, &compiler);
    }
    if (result == SPVC_SUCCESS) result = spvc_compiler_create_shader_resources(compiler, &resources);
    if (result != SPVC_SUCCESS) {
        *error = static_cast<int>(result);
        return false;
    }

    size_t n = 0;
    const spvc_reflected_resource* inputs = List(resources, SPVC_RESOURCE_TYPE_STAGE_INPUT, &n);
    for (size_t i = 0; i < n; ++i) {
        SpirvInput input;
        input.name = inputs[i].name ? inputs[i].name : "";
        input.location = spvc_compiler_get_decoration(compiler, inputs[i].id, SpvDecorationLocation);
        spvc_type type = spvc_compiler_get_type_handle(compiler, inputs[i].type_id);
        bool floatBased = false;
        bool square = false;
        std::uint8_t element = ElementTypeOf(type, &floatBased, &square);
        // Only float scalars and vectors that are not arrays are marked supported, so matrix
        // inputs such as a mat4 (element 7) and integer vectors get zero components.
        input.supported =
            floatBased && element >= 1 && element <= 4 && spvc_type_get_num_array_dimensions(type) == 0;
        input.components = input.supported ? element : 0;
        out->inputs.push_back(input);
    }
    // std::sort is not stable, so inputs that share a location come out in unspecified order.
    std::sort(out->inputs.begin(), out->inputs.end(),
              [](const SpirvInput& a, const SpirvInput& b) { return a.location < b.location; });

    const spvc_reflected_resource* blocks = List(resources, SPVC_RESOURCE_TYPE_UNIFORM_BUFFER, &n);
    for (size_t i = 0; i < n; ++i) {
        SpirvBinding binding;
        binding.kind = SpirvBindingKind::UniformBlock;
        binding.name = blocks[i].name ? blocks[i].name : "";
        binding.set = spvc_compiler_get_decoration(compiler, blocks[i].id, SpvDecorationDescriptorSet);
        binding.binding = spvc_compiler_get_decoration(compiler, blocks[i].id, SpvDecorationBinding);
        spvc_type block = spvc_compiler_get_type_handle(compiler, blocks[i].base_type_id);
        size_t size = 0;
        // The return status is ignored, so a failed query leaves the size at 0.
        spvc_compiler_get_declared_struct_size(compiler, block, &size);
        binding.size = static_cast<std::uint32_t>(size);
        unsigned members = spvc_type_get_num_member_types(block);
        for (unsigned m = 0; m < members; ++m) {
            SpirvMember member;
            const char* name = spvc_compiler_get_member_name(compiler, blocks[i].base_type_id, m);
            member.name = name ? name : "";
            spvc_type type = spvc_compiler_get_type_handle(compiler, spvc_type_get_member_type(block, m));
            member.type = ElementTypeOf(type, &member.floatBased, &member.square);
            unsigned value = 0;
            // The declared offset: adding unpadded sizes would misplace anything after a mat3.
            spvc_compiler_type_struct_member_offset(compiler, block, m, &value);
            member.offset = value;
            if (spvc_type_get_num_array_dimensions(type) > 0) {
                // Only the outermost dimension is read, and a dimension of 0 (a runtime-sized
                // array) is raised to 1.
                member.arraySize = std::max<std::uint32_t>(spvc_type_get_array_dimension(type, 0), 1);
                value = 0;
                spvc_compiler_type_struct_member_array_stride(compiler, block, m, &value);
                member.arrayStride = value;
            }
            // Matrix stride is queried only for matrices; other members keep the SpirvMember
            // default.
            if (spvc_type_get_columns(type) > 1) {
                value = 0;
                spvc_compiler_type_struct_member_matrix_stride(compiler, block, m, &value);
                member.matrixStride = value;
            }
            binding.members.push_back(member);
        }
        out->bindings.push_back(std::move(binding));
    }
    struct {
        spvc_resource_type type;
        SpirvBindingKind kind;
    } const kOthers[] = {{SPVC_RESOURCE_TYPE_SAMPLED_IMAGE, SpirvBindingKind::CombinedImageSampler},
                         {SPVC_RESOURCE_TYPE_STORAGE_BUFFER, SpirvBindingKind::Other},
                         {SPVC_RESOURCE_TYPE_STORAGE_IMAGE, SpirvBindingKind::Other},
                         {SPVC_RESOURCE_TYPE_SEPARATE_IMAGE, SpirvBindingKind::Other},
                         {SPVC_RESOURCE_TYPE_SEPARATE_SAMPLERS, SpirvBindingKind::Other},
                         {SPVC_RESOURCE_TYPE_SUBPASS_INPUT, SpirvBindingKind::Other}};
    for (const auto& other : kOthers) {
        const spvc_reflected_resource* list = List(resources, other.type, &n);
        for (size_t i = 0; i < n; ++i) {
            SpirvBinding binding;
            binding.kind = other.kind;
            binding.name = list[i].name ? list[i].name : "";
            binding.set = spvc_compiler_get_decoration(compiler, list[i].id, SpvDecorationDescriptorSet);
            binding.binding = spvc_compiler_get_decoration(compiler, list[i].id, SpvDecorationBinding);
            out->bindings.push_back(std::move(binding));
        }
    }
    // stable_sort orders by set, then binding; entries with equal keys keep insertion order, so
    // uniform blocks stay ahead of the kinds in kOthers, which follow in table order.
    std::stable_sort(out->bindings.begin(), out->bindings.end(),
                     [](const SpirvBinding& a, const SpirvBinding& b) {
                         return a.set != b.set ? a.set < b.set : a.binding < b.binding;
                     });
    // Push constant blocks are only counted; their members are not reflected.
    List(resources, SPVC_RESOURCE_TYPE_PUSH_CONSTANT, &n);
    out->pushConstantBlocks = static_cast<std::uint32_t>(n);
    return true;
}

} // namespace QEL
