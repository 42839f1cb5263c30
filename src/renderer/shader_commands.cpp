// Script commands over the shader table: loading from files or texts, deleting, existence,
// user constants by uniform name and the shader error mode.
#include "commands/command_handlers.h"
#include "foundation/app_errors.h"
#include "foundation/file.h"
#include "foundation/id_table.h"
#include "renderer/renderer.h"
#include "renderer/shader.h"
#include "renderer/shader_table.h"

#include <string>
#include <vector>

namespace QEL {

namespace {

// Reads a whole file as a zero-terminated text; false (after the message) when it cannot be
// opened.
bool ReadShaderFile(const char* name, const char* failureFormat, std::vector<char>& text) {
    // Opening can fail. Reading cannot fail here: a short or failed read still returns true with
    // whatever text was read.
    cFile file;
    if (!file.OpenToRead(name)) {
        ReportErrorF(failureFormat, name ? name : "");
        return false;
    }
    std::uint32_t size = file.GetSize();
    // The buffer is one byte larger than the file and zero-filled, so the text is terminated even
    // if fewer bytes arrive. An empty file skips the read and yields a lone terminator.
    text.assign(static_cast<size_t>(size) + 1, '\0');
    int read = size ? file.ReadData(text.data(), size) : 0;
    // Terminates at the count actually read. A zero or negative result gives an empty text instead
    // of indexing before the buffer.
    text[read > 0 ? static_cast<size_t>(read) : 0] = '\0';
    file.Close();
    return true;
}

// The checks every loader makes before its work: a renderer, a non-zero ID, a free ID.
bool CanLoadInto(std::uint32_t id, const char* zeroFormat, const char* takenPrefix) {
    // The renderer is checked first because every loader then calls ActiveRenderer() without
    // checking it again.
    if (!ActiveRenderer()) {
        ReportError("Cannot load shaders without a renderer");
        return false;
    }
    if (id == 0) {
        ReportErrorF(zeroFormat, static_cast<int>(id));
        return false;
    }
    // Loading never replaces a shader. A script must delete the ID first, or the load is refused
    // with a message.
    if (FindScriptShader(id)) {
        ReportError((takenPrefix + std::to_string(id) + " - ID already exists").c_str());
        return false;
    }
    return true;
}

void InsertLoaded(cShader* shader, std::uint32_t id) {
    // A null result from the back end is not inserted, so the ID stays free and GETSHADEREXISTS
    // reports 0 for it.
    if (shader) ShaderTable().Insert(shader, id);
}

// A free ID, or 0 after the message.
std::uint32_t TakeFreeId(const char* message) {
    // Zero means no free ID up to the automatic limit. CanLoadInto rejects 0 as an ID, so it can
    // safely double as the failure value.
    std::uint32_t id = ShaderTable().FindFreeId(IdTableBase::kHighestAutomaticId);
    if (id == 0) ReportError(message);
    return id;
}

cShader* ShaderForConstant(std::uint32_t id) {
    // Shared by every constant command, so each reports a missing shader with the same message and
    // then does nothing.
    cShader* shader = FindScriptShader(id);
    if (!shader) {
        ReportError(
            ("Failed to set constant for shader " + std::to_string(id) + " - shader does not exist").c_str());
    }
    return shader;
}

void SetArrayConstant(int id, const char* name, int index, std::uint8_t type, float x, float y, float z,
                      float w) {
    cShader* shader = ShaderForConstant(static_cast<std::uint32_t>(id));
    if (!shader) return;
    // A negative index reads as one above the largest element and is ignored.
    shader->SetConstantArrayByName(name, static_cast<std::uint32_t>(index), type, x, y, z, w);
}

} // namespace

IdTable<cShader>& ShaderTable() {
    // Built on first call, so code running during static initialisation still finds a constructed
    // table.
    static IdTable<cShader> table(256);
    return table;
}

cShader* FindScriptShader(std::uint32_t id) {
    return ShaderTable().Find(id);
}

void DeleteAllScriptShaders() {
    // The shaders go with the table, and each runs ~cShader.
    ShaderTable().DestroyWithItems();
}

void LOADSHADER_0_L_S_S(int idValue, const char* vertexFile, const char* pixelFile) {
    std::uint32_t id = static_cast<std::uint32_t>(idValue);
    // The ID checks run before any file is opened, so a taken or zero ID never touches the disk.
    if (!CanLoadInto(id, "Failed to load shader %d, ID must be greater than 0", "Failed to load shader "))
        return;
    std::vector<char> vertex;
    std::vector<char> pixel;
    // The vertex file is read first; when it fails, the pixel file is never opened. The file names
    // travel on as the back end's labels for both stages.
    if (!ReadShaderFile(vertexFile, "Failed to open vertex shader file \"%s\" for reading", vertex)) return;
    if (!ReadShaderFile(pixelFile, "Failed to open pixel shader file \"%s\" for reading", pixel)) return;
    InsertLoaded(ActiveRenderer()->LoadShader(vertex.data(), pixel.data(), vertexFile, pixelFile), id);
}

// The chosen ID is returned even when loading then fails, so a script must test GETSHADEREXISTS to
// know whether it holds a shader.
int LOADSHADER_L_S_S(const char* vertexFile, const char* pixelFile) {
    std::uint32_t id = TakeFreeId("Failed to load shader - No free IDs found");
    if (id == 0) return 0;
    LOADSHADER_0_L_S_S(static_cast<int>(id), vertexFile, pixelFile);
    return static_cast<int>(id);
}

void LOADSHADERFROMSTRING_0_L_S_S(int idValue, const char* vertexText, const char* pixelText) {
    std::uint32_t id = static_cast<std::uint32_t>(idValue);
    if (!CanLoadInto(id, "Failed to load shader %d, ID must be greater than 0", "Failed to load shader "))
        return;
    // Both stages are labelled "User String", since the texts have no file names.
    InsertLoaded(ActiveRenderer()->LoadShader(vertexText, pixelText, "User String", "User String"), id);
}

int LOADSHADERFROMSTRING_L_S_S(const char* vertexText, const char* pixelText) {
    std::uint32_t id = TakeFreeId("Failed to load shader - No free IDs found");
    if (id == 0) return 0;
    LOADSHADERFROMSTRING_0_L_S_S(static_cast<int>(id), vertexText, pixelText);
    return static_cast<int>(id);
}

void LOADFULLSCREENSHADER_0_L_S(int idValue, const char* pixelFile) {
    std::uint32_t id = static_cast<std::uint32_t>(idValue);
    if (!CanLoadInto(id, "Failed to load full screen shader %d, ID must be greater than 0",
                     "Failed to load full screen shader ")) {
        return;
    }
    std::vector<char> pixel;
    if (!ReadShaderFile(pixelFile, "Failed to open pixel shader file \"%s\" for reading", pixel)) return;
    Renderer* renderer = ActiveRenderer();
    // The vertex stage is the renderer's own full-screen quad source; only the pixel stage comes
    // from the file.
    InsertLoaded(renderer->LoadShader(renderer->GetQuadVertexShaderSource(), pixel.data(),
                                      "Default Fullscreen Shader", pixelFile),
                 id);
}

int LOADFULLSCREENSHADER_L_S(const char* pixelFile) {
    std::uint32_t id = TakeFreeId("Failed to load full screen shader - No free IDs found");
    if (id == 0) return 0;
    LOADFULLSCREENSHADER_0_L_S(static_cast<int>(id), pixelFile);
    return static_cast<int>(id);
}

void DELETESHADER_0_L(int id) {
    // Erase detaches the shader from the table and returns it. An unknown ID returns null, and
    // deleting null does nothing.
    delete ShaderTable().Erase(static_cast<std::uint32_t>(id));
}

int GETSHADEREXISTS_L_L(int id) {
    return FindScriptShader(static_cast<std::uint32_t>(id)) ? 1 : 0;
}

void SETSHADERCONSTANTBYNAME_0_L_S_F_F_F_F(int id, const char* name, float x, float y, float z, float w) {
    cShader* shader = ShaderForConstant(static_cast<std::uint32_t>(id));
    if (shader) shader->SetConstantByName(name, x, y, z, w);
}

void SETSHADERCONSTANTARRAYFLOATBYNAME_0_L_S_L_F(int id, const char* name, int index, float x) {
    // The unused components are passed as 0; SetConstantArrayByName applies the element type to
    // the named constant.
    SetArrayConstant(id, name, index, kConstantFloat, x, 0.0f, 0.0f, 0.0f);
}

void SETSHADERCONSTANTARRAYVEC2BYNAME_0_L_S_L_F_F(int id, const char* name, int index, float x, float y) {
    SetArrayConstant(id, name, index, kConstantVec2, x, y, 0.0f, 0.0f);
}

void SETSHADERCONSTANTARRAYVEC3BYNAME_0_L_S_L_F_F_F(int id, const char* name, int index, float x, float y,
                                                    float z) {
    SetArrayConstant(id, name, index, kConstantVec3, x, y, z, 0.0f);
}

void SETSHADERCONSTANTARRAYVEC4BYNAME_0_L_S_L_F_F_F_F(int id, const char* name, int index, float x, float y,
                                                      float z, float w) {
    SetArrayConstant(id, name, index, kConstantVec4, x, y, z, w);
}

void SETSHADERCONSTANTARRAYBYNAME_0_L_S_L_F_F_F_F(int id, const char* name, int index, float x, float y,
                                                  float z, float w) {
    // Identical to the vec4 form.
    SetArrayConstant(id, name, index, kConstantVec4, x, y, z, w);
}

void SETSHADERERRORMODE_0_L(int mode) {
    // Without a renderer the mode is dropped rather than kept for a later one.
    if (Renderer* renderer = ActiveRenderer()) renderer->shaderErrorMode = mode;
}

} // namespace QEL
