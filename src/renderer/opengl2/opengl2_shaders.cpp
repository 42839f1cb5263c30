// The OpenGL 2 back end: shader programs, their reflection and the per-draw constant binding.
#include "renderer/opengl2/opengl2_renderer.h"

#include "foundation/app_errors.h"
#include "renderer/builtin_shader_sources.h"
#include "renderer/generated_shaders.h"
#include "renderer/opengl2/gl_functions.h"
#include "renderer/shader.h"
#include "renderer/shader_constant_binding.h"
#include "renderer/shader_loading.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace QEL {

namespace {

// Returns the back end's program record kept in the shader's backEndData. Gives null for a null
// shader or for one that has not been compiled yet.
GLProgram* ProgramOf(cShader* shader) {
    return shader ? static_cast<GLProgram*>(shader->backEndData) : nullptr;
}

// The engine's GLSL made into GLSL 1.10: a version line and no precision words.
std::string AdaptSource(const char* source) {
    // A null source becomes empty text, which still receives the version line below.
    std::string text = source ? source : "";
    // The 1.10 version line is prepended only when no "#version " directive is present; a source
    // that already names a version keeps its own.
    if (text.find("#version ") == std::string::npos) text.insert(0, "#version 110\n");
    RemovePrecisionWords(text);
    return text;
}

// Maps a GL uniform type to the engine's constant code. Any other type, samplers included, yields
// kConstantUnset.
std::uint8_t UniformTypeCode(GLenum type) {
    switch (type) {
    case GL_FLOAT:
        return kConstantFloat;
    case GL_FLOAT_VEC2:
        return kConstantVec2;
    case GL_FLOAT_VEC3:
        return kConstantVec3;
    case GL_FLOAT_VEC4:
        return kConstantVec4;
    case GL_FLOAT_MAT2:
        return kConstantMat2;
    case GL_FLOAT_MAT3:
        return kConstantMat3;
    case GL_FLOAT_MAT4:
        return kConstantMat4;
    default:
        return kConstantUnset;
    }
}

// Only 2D and cube samplers count here. Any other sampler type is neither a sampler nor a constant
// type, so ReflectGLProgram reports it as unsupported.
bool IsSamplerType(GLenum type) {
    return type == GL_SAMPLER_2D || type == GL_SAMPLER_CUBE;
}

// The stage a sampler name reads: "texture0".."texture7", "cubeMap0".."cubeMap7", the shadow
// maps; -1 for other names. shadow is set for the shadow-map names.
int SamplerStageOf(const char* name, bool& shadow) {
    // shadow starts false so that the texture and cube names below leave it cleared.
    shadow = false;
    // Shadow maps fill the top stages downward: "shadowMap" is stage 7 and "shadowMap4" is stage
    // 4.
    if (std::strcmp(name, "shadowMap") == 0) return (shadow = true, 7);
    if (std::strcmp(name, "shadowMap2") == 0) return (shadow = true, 6);
    if (std::strcmp(name, "shadowMap3") == 0) return (shadow = true, 5);
    if (std::strcmp(name, "shadowMap4") == 0) return (shadow = true, 4);
    // digits points just past a recognised prefix, and exactly one digit from 0 to 7 must follow.
    // So "texture3" gives 3, while "texture10", "texture" and "texture8" give -1.
    const char* digits = nullptr;
    if (std::strncmp(name, "texture", 7) == 0) digits = name + 7;
    if (std::strncmp(name, "cubeMap", 7) == 0) digits = name + 7;
    if (!digits || digits[0] < '0' || digits[0] > '7' || digits[1] != '\0') return -1;
    return digits[0] - '0';
}

const char* BasedOnVertexName(cShader* shader) {
    // Uses the name of the template this shader was generated from, or the shader's own name when
    // it has none; compile and link messages print it as "based on".
    return (shader->templateShader ? shader->templateShader : shader)->vertexName.GetText();
}

const char* BasedOnPixelName(cShader* shader) {
    return (shader->templateShader ? shader->templateShader : shader)->pixelName.GetText();
}

void ReportAndShow(const std::string& message) {
    // Errors go both to the error report and to a message box.
    ReportError(message.c_str());
    ShowMessageBox(message.c_str());
}

std::string ShaderInfoLog(GLuint object) {
    GLint length = 0;
    QGL(GetShaderiv)(object, GL_INFO_LOG_LENGTH, &length);
    // The reported length counts the terminating zero, so 1 or less means an empty log. The buffer
    // has one extra zero so the returned string always ends.
    if (length <= 1) return std::string();
    std::vector<char> log(static_cast<size_t>(length) + 1, '\0');
    QGL(GetShaderInfoLog)(object, length, nullptr, log.data());
    return std::string(log.data());
}

std::string ProgramInfoLog(GLuint program) {
    GLint length = 0;
    QGL(GetProgramiv)(program, GL_INFO_LOG_LENGTH, &length);
    // Unlike the shader log, any positive length is read here; the extra zero again keeps the
    // string terminated.
    if (length <= 0) return std::string();
    std::vector<char> log(static_cast<size_t>(length) + 1, '\0');
    QGL(GetProgramInfoLog)(program, length, nullptr, log.data());
    return std::string(log.data());
}

} // namespace

// Frees the per-uniform table. Only defaults flagged kUniformOwnsDefault were allocated by this
// back end, namely the product matrices made in BindShaderConstants. Other defaults point at
// global or attached constants and are left alone.
void GLProgram::DestroyUniforms() {
    for (std::uint16_t i = 0; i < uniformCount; ++i) {
        if (uniforms[i].flags & kUniformOwnsDefault) delete uniforms[i].defaultConstant;
    }
    delete[] uniforms;
    uniforms = nullptr;
    // A zero count makes later reflection or binding see an empty table.
    uniformCount = 0;
}

// ---- loading and building ---------------------------------------------------------------------

cShader* OpenGL2Renderer::LoadShader(const char* vertexText, const char* pixelText, const char* vertexName,
                                     const char* pixelName) {
    // SPIR-V binaries are refused here, detected by their magic number at the start of either
    // text.
    if (StartsWithSpirvMagic(vertexText) || StartsWithSpirvMagic(pixelText)) {
        RendererReport("Error", __FILE__, __LINE__,
                       "LoadShader() does not support SPIRV shaders, use LoadShaderSPIRV() instead");
        return nullptr;
    }
    // A report that throws must not leave the half-made shader behind.
    std::unique_ptr<cShader> shader(new cShader());
    shader->vertexName.Assign(vertexName);
    shader->pixelName.Assign(pixelName);
    // Both sources are adapted to GLSL 1.10 before being stored, so the stored text is exactly
    // what gets compiled and later recompiled.
    std::string vertex = AdaptSource(vertexText);
    std::string pixel = AdaptSource(pixelText);
    shader->vertexSource.Assign(vertex.c_str());
    shader->pixelSource.Assign(pixel.c_str());

    // The hooks are searched for in the adapted text; each hook found sets a flag that marks that
    // stage as taking lighting or fog code.
    shader->flags |= kShaderFromScript;
    if (vertex.find(kVSLightingHook) != std::string::npos) shader->flags |= kShaderVSLighting;
    if (pixel.find(kPSLightingHook) != std::string::npos) shader->flags |= kShaderPSLighting;
    if (pixel.find(kApplyFogHook) != std::string::npos) shader->flags |= kShaderApplyFog;
    if (shader->IsTemplate()) {
        // Templates are never drawn; their lighting variants are compiled when asked for.
        shader->flags |= kShaderValid;
        return shader.release();
    }
    CompileGLProgram(shader.get());
    if (shader->IsValid()) ReflectGLProgram(shader.get());
    // When compiling or reflecting fails, the unique_ptr destroys the shader on return, so callers
    // get null rather than a half-valid shader.
    if (!shader->IsValid()) return nullptr;
    return shader.release();
}

cShader* OpenGL2Renderer::LoadShaderSPIRV(const std::uint32_t*, std::uint32_t, const std::uint32_t*,
                                          std::uint32_t) {
    // This always fails; the error is reported only when shaderErrorMode is 0.
    if (shaderErrorMode == 0) ReportError("Failed to load shader, SPIRV is not supported in OpenGL2");
    return nullptr;
}

// Compiles the vertex text, then the pixel text, and links them into a new GL program kept in the
// shader's GLProgram, which is created on first use. kShaderValid is set first and cleared by any
// failing step, so callers test IsValid() before reflecting. Info logs are saved on the shader in
// every mode; messages are shown only when shaderErrorMode is below 2.
void OpenGL2Renderer::CompileGLProgram(cShader* shader) {
    if (!shader) return;
    GLProgram* program = ProgramOf(shader);
    if (!program) {
        program = new GLProgram();
        shader->backEndData = program;
    }
    shader->flags |= kShaderValid;
    // A fresh program object is created on every call; RecompileShader deletes the old program and
    // its record before calling here.
    program->program = QGL(CreateProgram)();

    const char* vertexText = shader->vertexSource.GetText();
    GLuint vertex = QGL(CreateShader)(GL_VERTEX_SHADER);
    QGL(ShaderSource)(vertex, 1, &vertexText, nullptr);
    QGL(CompileShader)(vertex);
    GLint status = 0;
    QGL(GetShaderiv)(vertex, GL_COMPILE_STATUS, &status);
    if (!status) {
        std::string log = ShaderInfoLog(vertex);
        // A log of one character or less is not stored, so the shader keeps any earlier log text.
        if (log.size() > 1) shader->vertexLog.Assign(log.c_str());
        QGL(DeleteShader)(vertex);
        shader->flags &= ~kShaderValid;
        if (shaderErrorMode < 2) {
            ReportAndShow(std::string("Vertex shader \"") + shader->vertexName.GetText() + "\" (based on \"" +
                          BasedOnVertexName(shader) +
                          "\") failed to compile: " + shader->vertexLog.GetText());
        }
        return;
    }

    const char* pixelText = shader->pixelSource.GetText();
    GLuint pixel = QGL(CreateShader)(GL_FRAGMENT_SHADER);
    QGL(ShaderSource)(pixel, 1, &pixelText, nullptr);
    QGL(CompileShader)(pixel);
    status = 0;
    QGL(GetShaderiv)(pixel, GL_COMPILE_STATUS, &status);
    if (!status) {
        std::string log = ShaderInfoLog(pixel);
        if (log.size() > 1) shader->pixelLog.Assign(log.c_str());
        // The vertex object, already compiled, is freed here too so a failing pixel stage does not
        // leak it.
        QGL(DeleteShader)(vertex);
        QGL(DeleteShader)(pixel);
        shader->flags &= ~kShaderValid;
        if (shaderErrorMode < 2) {
            ReportAndShow(std::string("Pixel shader \"") + shader->pixelName.GetText() + "\" (based on \"" +
                          BasedOnPixelName(shader) + "\") failed to compile: " + shader->pixelLog.GetText());
        }
        return;
    }

    QGL(AttachShader)(program->program, vertex);
    QGL(AttachShader)(program->program, pixel);
    QGL(LinkProgram)(program->program);
    status = 0;
    QGL(GetProgramiv)(program->program, GL_LINK_STATUS, &status);
    // Deleting the shader objects after linking only flags them while they are attached; they are
    // released together with the program.
    QGL(DeleteShader)(vertex);
    QGL(DeleteShader)(pixel);
    // On link failure the program object stays in the GLProgram until DeleteShader or
    // RecompileShader deletes it.
    if (!status) {
        std::string log = ProgramInfoLog(program->program);
        if (!log.empty()) shader->linkLog.Assign(log.c_str());
        shader->flags &= ~kShaderValid;
        if (shaderErrorMode < 2) {
            ReportAndShow(std::string("Vertex shader \"") + shader->vertexName.GetText() + "\" (based on \"" +
                          BasedOnVertexName(shader) + "\") and pixel shader \"" +
                          shader->pixelName.GetText() + "\" (based on \"" + BasedOnPixelName(shader) +
                          "\") failed to link: " + shader->linkLog.GetText());
        }
    }
}

// Reads the linked program's active attributes and uniforms into the shader and its GLProgram:
// attribute locations and widths, a compact uniform table, slot indices for built-in constants and
// the sampler location per texture stage. The program is made current first because sampler units
// are set with glUniform1i, which acts on the current program. Any failure clears kShaderValid.
void OpenGL2Renderer::ReflectGLProgram(cShader* shader) {
    GLProgram* program = ProgramOf(shader);
    if (!program) return;
    UseProgram(program->program);

    // Attributes.
    shader->FreeAttributes();
    GLint attributeCount = 0;
    QGL(GetProgramiv)(program->program, GL_ACTIVE_ATTRIBUTES, &attributeCount);
    GLint nameLength = 0;
    QGL(GetProgramiv)(program->program, GL_ACTIVE_ATTRIBUTE_MAX_LENGTH, &nameLength);
    // The name buffer holds at least two characters even if GL reports a zero maximum length.
    std::vector<char> name(static_cast<size_t>(std::max(nameLength, 1)) + 1, '\0');
    // A negative attribute count from GL is treated as zero.
    shader->AllocateAttributes(static_cast<std::uint32_t>(std::max(attributeCount, 0)));
    for (GLint i = 0; i < attributeCount; ++i) {
        GLint size = 0;
        GLenum type = 0;
        GLsizei written = 0;
        name[0] = '\0';
        QGL(GetActiveAttrib)
        (program->program, static_cast<GLuint>(i), static_cast<GLsizei>(name.size()), &written, &size, &type,
         name.data());
        ShaderAttribute& attribute = shader->attributes[i];
        attribute.location = static_cast<std::uint8_t>(QGL(GetAttribLocation)(program->program, name.data()));
        // Only float vectors of 1 to 4 components are accepted. Any other type, such as a mat4 or
        // int attribute, invalidates the shader and stops reflection, leaving the later attributes
        // and all uniforms unfilled.
        switch (type) {
        case GL_FLOAT:
            attribute.components = 1;
            break;
        case GL_FLOAT_VEC2:
            attribute.components = 2;
            break;
        case GL_FLOAT_VEC3:
            attribute.components = 3;
            break;
        case GL_FLOAT_VEC4:
            attribute.components = 4;
            break;
        default:
            shader->flags &= ~kShaderValid;
            if (shaderErrorMode == 0) {
                ReportAndShow(std::string("Shader attribute \"") + name.data() +
                              "\" type is not supported. Only float, vec2, vec3, and vec4 are allowed");
            }
            return;
        }
        // Known attribute names get a kind; only unrecognised names keep a copy of their text,
        // allocated with new[].
        attribute.kind = ShaderAttributeKindOf(name.data());
        if (attribute.kind == kAttributeOther) {
            size_t length = std::strlen(name.data());
            attribute.name = new char[length + 1];
            std::memcpy(attribute.name, name.data(), length + 1);
        }
    }

    // Uniforms.
    shader->uniformLocations.Clear();
    shader->constantsByLocation.DestroyAll();
    program->DestroyUniforms();
    std::fill(std::begin(program->slotIndices), std::end(program->slotIndices), kNoSlot);
    std::fill(std::begin(program->samplerLocations), std::end(program->samplerLocations), kNoSampler);

    GLint uniformTotal = 0;
    QGL(GetProgramiv)(program->program, GL_ACTIVE_UNIFORMS, &uniformTotal);
    // Table indices are 16-bit and kNoSlot marks an absent slot, so more than 65000 active
    // uniforms invalidates the shader.
    if (uniformTotal > 65000) {
        shader->flags &= ~kShaderValid;
        if (shaderErrorMode < 2) ReportError("Shader has too many uniform values");
        return;
    }
    // With no uniforms the table stays null and uniformCount stays 0.
    if (uniformTotal < 1) return;
    // The name table is sized half again above the uniform count; for example, 10 uniforms give
    // 15.
    shader->uniformLocations.Resize(static_cast<std::uint32_t>(uniformTotal + uniformTotal / 2));
    // One entry is allocated per active uniform, but samplers take none, so e ends at or below
    // uniformTotal.
    program->uniforms = new GLUniform[static_cast<size_t>(uniformTotal)]();
    QGL(GetProgramiv)(program->program, GL_ACTIVE_UNIFORM_MAX_LENGTH, &nameLength);
    name.assign(static_cast<size_t>(std::max(nameLength, 1)) + 1, '\0');

    // Texture/cube and shadow sampler locations are gathered apart per stage so that clashes on
    // one stage can be settled after the loop.
    std::int32_t textureSampler[kGLTextureUnits];
    std::int32_t shadowSampler[kGLTextureUnits];
    std::fill(std::begin(textureSampler), std::end(textureSampler), kNoSampler);
    std::fill(std::begin(shadowSampler), std::end(shadowSampler), kNoSampler);
    GlobalShaderConstants& globals = ShaderGlobals();

    // e indexes the next compact table entry and is kept apart from GL's uniform index i.
    std::uint16_t e = 0;
    for (GLint i = 0; i < uniformTotal; ++i) {
        GLint size = 0;
        GLenum type = 0;
        GLsizei written = 0;
        name[0] = '\0';
        QGL(GetActiveUniform)
        (program->program, static_cast<GLuint>(i), static_cast<GLsizei>(name.size()), &written, &size, &type,
         name.data());
        GLint location = QGL(GetUniformLocation)(program->program, name.data());
        std::uint8_t code = UniformTypeCode(type);
        bool sampler = IsSamplerType(type);
        // An unsupported type is only reported; the uniform still receives a table entry below.
        if (!code && !sampler && shaderErrorMode < 2) {
            ReportError(
                "Unsupported shader variable type, only float, vec2, vec3, vec4, mat2, mat3, mat4, and "
                "sampler2D are supported");
        }
        // GL reports arrays as "name[0]"; cutting at the bracket lets "lights[0]" match as
        // "lights", while its length stays in size.
        if (char* bracket = std::strchr(name.data(), '[')) *bracket = '\0';

        bool shadow = false;
        int stage = sampler ? SamplerStageOf(name.data(), shadow) : -1;
        // Only samplers whose name maps to a stage are handled here. A texture and a cube name for
        // the same stage share textureSampler, so the later one overwrites the earlier.
        if (stage >= 0) {
            // Samplers take no entry: they read the unit of their stage.
            (shadow ? shadowSampler : textureSampler)[stage] = location;
            // Points the sampler at the texture unit matching its stage number.
            QGL(Uniform1i)(location, stage);
            continue;
        }

        GLUniform& entry = program->uniforms[e];
        entry.location = location;
        entry.type = code;
        // Non-array uniforms report size 1, and the max keeps arraySize at least 1.
        entry.arraySize = std::max(size, 1);
        // A uniform named after a global constant reads it as its default. The two fog colours
        // also record their entry index in a slot.
        if (QELShaderConstantValue* global = FindGlobalShaderConstant(name.data())) {
            entry.defaultConstant = global;
            if (std::strcmp(name.data(), "fogColor1") == 0) program->slotIndices[kSlotFogColor1] = e;
            if (std::strcmp(name.data(), "fogColor2") == 0) program->slotIndices[kSlotFogColor2] = e;
        } else {
            // Otherwise the name may be a built-in slot, for example the texture bounds of one
            // stage.
            std::uint32_t slot = BuiltinUniformSlotOf(name.data());
            // This back end has 8 stages: "textureBounds8" and up are plain user uniforms.
            if (slot >= kSlotTextureBounds0 + kGLTextureUnits) slot = kSlotNone;
            if (slot != kSlotNone) {
                program->slotIndices[slot] = e;
                // Slots from kSlotUVBounds0 onward default to the shared bounds constant; other
                // slots start with no default.
                if (slot >= kSlotUVBounds0) entry.defaultConstant = &globals.bounds;
            } else {
                // Plain user uniforms are registered by name as e+1, so the stored value is never
                // 0; entry 0 is stored as 1.
                shader->uniformLocations.InsertByName(static_cast<std::uint32_t>(e) + 1, name.data());
            }
        }
        ++e;
    }

    // Stages 4 to 7 are taken by shadow maps. A texture sampler on such a stage is reported only
    // when a shadow sampler claims the same stage.
    static const char* const kStageMessages[kGLTextureUnits] = {
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        "Cannot use texture stage 4, it is overriden by cascade shadow mapping",
        "Cannot use texture stage 5, it is overriden by cascade shadow mapping",
        "Cannot use texture stage 6, it is overriden by cascade shadow mapping",
        "Cannot use texture stage 7, it is overriden by shadow mapping"};
    // On each stage a shadow sampler wins over a texture sampler.
    for (int stage = 0; stage < kGLTextureUnits; ++stage) {
        if (shadowSampler[stage] != kNoSampler) {
            if (textureSampler[stage] != kNoSampler && kStageMessages[stage] && shaderErrorMode < 2) {
                ReportError(kStageMessages[stage]);
            }
            program->samplerLocations[stage] = shadowSampler[stage];
        } else {
            program->samplerLocations[stage] = textureSampler[stage];
        }
    }

    // uniformCount counts only filled entries, so the unused tail of the array is never walked.
    program->uniformCount = e;
    // The flag records that the program reads the sprite position or size uniform.
    if (program->slotIndices[kSlotSpritePos] != kNoSlot || program->slotIndices[kSlotSpriteSize] != kNoSlot) {
        shader->flags |= kShaderReadsSpriteRect;
    }
}

// Destroys the GL program and its record and builds both again from the stored sources; templates
// are skipped. The cached current program and pipeline are cleared first so the cache never names
// a deleted object. kShaderRebindAll then makes the next BindShaderConstants upload every uniform
// and set the sampler units again.
void OpenGL2Renderer::RecompileShader(cShader* shader) {
    if (!shader || shader->IsTemplate()) return;
    GLProgram* program = ProgramOf(shader);
    if (!program) return;
    if (cache_.program == program->program) {
        QGL(UseProgram)(0);
        cache_.program = 0;
        cache_.attributesSet = 0;
    }
    if (cache_.pipelineShader == shader) cache_.pipelineShader = nullptr;
    if (program->program) QGL(DeleteProgram)(program->program);
    delete program;
    // Cleared so that CompileGLProgram allocates a fresh GLProgram.
    shader->backEndData = nullptr;
    CompileGLProgram(shader);
    if (shader->IsValid()) ReflectGLProgram(shader);
    shader->flags |= kShaderRebindAll;
}

void OpenGL2Renderer::DeleteShader(cShader* shader) {
    // The next draw must not find the destroyed shader as its pipeline.
    if (shader && cache_.pipelineShader == shader) cache_.pipelineShader = nullptr;
    GLProgram* program = ProgramOf(shader);
    if (!program) return;
    // If this program is current, it is unbound and the cache reset before deletion. The next
    // UseProgram then binds again instead of trusting a stale id.
    if (cache_.program == program->program) {
        QGL(UseProgram)(0);
        cache_.program = 0;
        cache_.attributesSet = 0;
    }
    if (program->program) QGL(DeleteProgram)(program->program);
    delete program;
    shader->backEndData = nullptr;
}

// location is an index into the compact uniform table; out-of-range indices are ignored. If the
// entry owned an allocated default, that default is freed, and a binding pointing at it is cleared
// so the freed constant is never uploaded. The given constant becomes the default but is not
// owned.
void OpenGL2Renderer::AttachShaderConstant(cShader* shader, int location, QELShaderConstantValue* constant) {
    GLProgram* program = ProgramOf(shader);
    if (!program || location < 0 || location >= program->uniformCount) return;
    GLUniform& entry = program->uniforms[location];
    if (entry.flags & kUniformOwnsDefault) {
        if (entry.boundConstant == entry.defaultConstant) entry.boundConstant = nullptr;
        delete entry.defaultConstant;
        entry.flags &= static_cast<std::uint8_t>(~kUniformOwnsDefault);
    }
    entry.defaultConstant = constant;
}

RendererResult OpenGL2Renderer::BindShaderConstantUpdates() {
    // This always reports an error and returns a failure result.
    ReportError("BindShaderConstantUpdates currently not used");
    return kRendererNullArgument;
}

// ---- per-draw binding ---------------------------------------------------------------------------

void OpenGL2Renderer::UploadUniform(GLUniform& uniform, QELShaderConstantValue* constant) {
    // Sends count elements. The count is the constant's element count capped at the uniform's
    // array size; for example, a 6-element array constant on a vec4[4] uniform sends 4 vec4
    // values. A non-array constant counts as one element.
    std::uint32_t elementFloats = ShaderConstantFloatCount(uniform.type);
    // A type with no float count uploads nothing.
    if (!elementFloats) return;
    std::uint32_t count =
        constant->IsArray() ? static_cast<QELShaderConstantArray*>(constant)->GetCount() : 1;
    count = std::min<std::uint32_t>(count, static_cast<std::uint32_t>(uniform.arraySize));
    if (count == 0) return;
    // A constant of another shape than the uniform is read only as far as it goes.
    std::uint32_t needed = elementFloats * count;
    const float* values = constant->GetValues();
    std::vector<float> padded;
    // A constant holding fewer floats than needed is copied into a zero-filled buffer; a vec2
    // value given to a vec4 uniform is sent as x, y, 0, 0.
    if (!values || constant->GetAllocatedFloats() < needed) {
        padded.assign(needed, 0.0f);
        if (values) std::copy(values, values + constant->GetAllocatedFloats(), padded.begin());
        values = padded.data();
    }
    GLsizei n = static_cast<GLsizei>(count);
    switch (uniform.type) {
    case kConstantFloat:
        QGL(Uniform1fv)(uniform.location, n, values);
        break;
    case kConstantVec2:
        QGL(Uniform2fv)(uniform.location, n, values);
        break;
    case kConstantVec3:
        QGL(Uniform3fv)(uniform.location, n, values);
        break;
    case kConstantVec4:
        QGL(Uniform4fv)(uniform.location, n, values);
        break;
    case kConstantMat2:
        // Matrices are passed without transposing, so values are read in GL's column-major order.
        QGL(UniformMatrix2fv)(uniform.location, n, GL_FALSE, values);
        break;
    case kConstantMat3:
        QGL(UniformMatrix3fv)(uniform.location, n, GL_FALSE, values);
        break;
    case kConstantMat4:
        QGL(UniformMatrix4fv)(uniform.location, n, GL_FALSE, values);
        break;
    default:
        return;
    }
    // Only an actual GL upload is counted.
    ++stats_.uniformUploads;
}

// Binds the shader's program and resolves every uniform for one draw. Sources are tried in order:
// texture-stage bounds, item constants, the second list, camera constants, computed products and
// finally defaults. An earlier source claims an entry and later ones skip it. A value is uploaded
// only when forced, when the bound constant changes, or when the constant's change counter moves.
// A shader without a program returns kRendererReported.
RendererResult OpenGL2Renderer::BindShaderConstants(void*, cShader* shader,
                                                    ShaderConstantTable* itemConstants,
                                                    ShaderConstantTable* secondConstants,
                                                    const TextureStageList* stages, ShaderBindingData*) {
    GLProgram* program = ProgramOf(shader);
    if (!program) return kRendererReported;
    UseProgram(program->program);

    bool rebindAll = (shader->flags & kShaderRebindAll) != 0;
    for (std::uint16_t i = 0; i < program->uniformCount; ++i) {
        GLUniform& entry = program->uniforms[i];
        // kUniformSet lasts one draw; it is cleared here so each entry is claimed at most once
        // below.
        entry.flags &= static_cast<std::uint8_t>(~kUniformSet);
        if (rebindAll) entry.flags |= kUniformForceUpload;
    }

    // bindEntry claims the entry and forces an upload only if the constant differs from the one
    // last bound. The same constant is sent again only when its change counter moves.
    auto bindEntry = [](GLUniform& entry, QELShaderConstantValue* constant) {
        entry.flags |= kUniformSet;
        if (entry.boundConstant != constant) {
            entry.boundConstant = constant;
            entry.flags |= kUniformForceUpload;
        }
    };

    // Texture stages.
    int highest = -1;
    if (stages && stages->items) {
        // Stages beyond the 8 units are ignored; a count of 10 gives highest 7.
        highest = std::min<int>(static_cast<int>(stages->count) - 1, kGLTextureUnits - 1);
        for (int stage = 0; stage <= highest; ++stage) {
            TextureSource* source = stages->items[stage];
            // Null sources and stages the program does not sample are skipped, leaving that unit's
            // binding untouched.
            if (!source || program->samplerLocations[stage] == kNoSampler) continue;
            BindTextureToUnit(static_cast<GLImage*>(source->GetTexture()), stage);
            // A stage's texture bounds are bound before the constant lists, so they win over a
            // listed bounds constant.
            std::uint16_t slot = program->slotIndices[kSlotTextureBounds0 + stage];
            if (slot != kNoSlot) {
                QELShaderConstantValue* bounds = source->GetTextureBoundsConstant();
                if (bounds) bindEntry(program->uniforms[slot], bounds);
            }
        }
    }
    // Sampled stages past the list are unbound so a texture from an earlier draw is not read.
    for (int stage = highest + 1; stage < kGLTextureUnits; ++stage) {
        if (program->samplerLocations[stage] != kNoSampler) BindTextureToUnit(nullptr, stage);
    }

    // Item constants, then the second list: the first constant for a uniform wins.
    QELShaderConstantValue* world = BindListedShaderConstants(
        shader, itemConstants, secondConstants,
        [&](std::uint32_t slot) {
            return program->slotIndices[slot] != kNoSlot
                       ? static_cast<std::int32_t>(program->slotIndices[slot])
                       : -1;
        },
        [&](std::int32_t index, QELShaderConstantValue* constant) {
            if (index < 0 || index >= program->uniformCount) return;
            GLUniform& entry = program->uniforms[index];
            if (!(entry.flags & kUniformSet)) bindEntry(entry, constant);
        });

    // Camera constants.
    const CameraShaderConstants& camera = GetActiveCameraShaderConstants();
    CameraSlotConstant cameraSlots[kCameraSlotCount];
    GetCameraSlotConstants(cameraSlots);
    for (const auto& cameraSlot : cameraSlots) {
        // Camera constants fill only slots the program uses and entries no earlier source claimed.
        std::uint16_t index = program->slotIndices[cameraSlot.slot];
        if (index == kNoSlot || !cameraSlot.constant) continue;
        GLUniform& entry = program->uniforms[index];
        if (!(entry.flags & kUniformSet)) bindEntry(entry, cameraSlot.constant);
    }

    // World-view-projection and shadow-world-projection, computed every draw.
    const struct {
        std::uint32_t slot;
        QELShaderConstantValue* projection;
    } products[] = {{kSlotWorldViewProj, camera.viewProj},
                    {kSlotShadowWorldProj, &ShaderGlobals().shadowProj}};
    for (const auto& product : products) {
        std::uint16_t index = program->slotIndices[product.slot];
        if (index == kNoSlot || !IsMat4Constant(world) || !IsMat4Constant(product.projection)) continue;
        GLUniform& entry = program->uniforms[index];
        if (entry.flags & kUniformSet) continue;
        if (!entry.defaultConstant) {
            entry.defaultConstant = new QELShaderConstantValue();
            entry.flags |= kUniformOwnsDefault;
        }
        float result[16];
        MultiplyMat4(product.projection->GetValues(), world->GetValues(), result);
        // The entry stays unclaimed, so the defaults loop below binds this computed value.
        entry.defaultConstant->SetMatrix4(result);
    }

    // Defaults for the rest, then the uploads.
    for (std::uint16_t i = 0; i < program->uniformCount; ++i) {
        // Unclaimed entries fall back to their default, forcing an upload when that changes what
        // is bound. An entry with no default ends unbound and is not uploaded.
        GLUniform& entry = program->uniforms[i];
        if (!(entry.flags & kUniformSet) && entry.boundConstant != entry.defaultConstant) {
            entry.boundConstant = entry.defaultConstant;
            entry.flags |= kUniformForceUpload;
        }
        QELShaderConstantValue* constant = entry.boundConstant;
        if (!constant) continue;
        // An unchanged constant with an unchanged counter costs no GL call.
        if ((entry.flags & kUniformForceUpload) || constant->GetChangeCounter() != entry.uploadedCounter) {
            entry.uploadedCounter = constant->GetChangeCounter();
            entry.flags &= static_cast<std::uint8_t>(~kUniformForceUpload);
            UploadUniform(entry, constant);
        }
    }

    // After a rebuild the sampler units are set again and the flag is cleared, so only the first
    // draw after a rebuild forces everything.
    if (rebindAll) {
        for (int stage = 0; stage < kGLTextureUnits; ++stage) {
            if (program->samplerLocations[stage] != kNoSampler)
                QGL(Uniform1i)(program->samplerLocations[stage], stage);
        }
        shader->flags &= ~kShaderRebindAll;
    }
    return kRendererSuccess;
}

// ---- built-in shaders ---------------------------------------------------------------------------

cShader* OpenGL2Renderer::NewBuiltInShader(const char* name, const char* vertex, const char* pixel,
                                           std::uint32_t extraFlags) {
    // Built-in shaders are returned even when compiling fails; the caller checks IsValid().
    cShader* shader = NewShaderRecord(name, vertex, pixel);
    shader->flags |= kShaderBuiltIn | extraFlags;
    CompileGLProgram(shader);
    if (shader->IsValid()) ReflectGLProgram(shader);
    return shader;
}

ShaderDialect OpenGL2Renderer::BuiltInShaderDialect() const {
    // Built-in and generated sources for this back end use the OpenGL2 dialect.
    return ShaderDialect::OpenGL2;
}

cShader* OpenGL2Renderer::Generate3DShader(const MeshShaderFeatures* mesh) {
    if (!mesh) return nullptr;
    std::unique_ptr<cShader> shader(NewGeneratedShader(
        GenerateMeshShaderTexts(*mesh, GetShaderLightingSettings(), ShaderDialect::OpenGL2), nullptr));
    // Generated templates are returned uncompiled, as script templates are in LoadShader.
    if (shader->IsTemplate()) return shader.release();
    CompileGLProgram(shader.get());
    if (shader->IsValid()) ReflectGLProgram(shader.get());
    // On failure the unique_ptr destroys the generated shader and null is returned.
    if (shader->IsValid()) return shader.release();
    return nullptr;
}

// Builds a lighting variant of base from base's sources and flags, using the given light, shadow
// and normal-map settings; base is passed to NewGeneratedShader.
cShader* OpenGL2Renderer::GenerateInternal3DShader(cShader* base, int, int vertexLights, int pixelLights,
                                                   int shadows, int normalMap) {
    if (!base) return nullptr;
    std::unique_ptr<cShader> shader(NewGeneratedShader(
        GenerateLightingVariantTexts(base->vertexSource.GetText(), base->pixelSource.GetText(), base->flags,
                                     vertexLights, pixelLights, shadows, normalMap,
                                     GetShaderLightingSettings(), ShaderDialect::OpenGL2),
        base));
    CompileGLProgram(shader.get());
    if (shader->IsValid()) ReflectGLProgram(shader.get());
    if (shader->IsValid()) return shader.release();
    // Not yet a variant of the template: its destruction must not touch the template's list.
    shader->templateShader = nullptr;
    return nullptr;
}

} // namespace QEL
