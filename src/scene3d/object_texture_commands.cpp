// The commands that give a 3D object's meshes their images, light and normal maps, UV
// transforms and shaders, on every mesh or on one by index, and keep the object's own shader
// constants. They only write fields: the next draw chooses the mesh's generated shader again.
#include "commands/command_handlers.h"
#include "foundation/app_errors.h"
#include "renderer/shader.h"
#include "renderer/shader_table.h"
#include "scene2d/image.h"
#include "scene3d/object3d.h"
#include "scene3d/object_commands_support.h"
#include "scene3d/object_table.h"

#include <cstdint>
#include <string>

namespace QEL {

namespace {

// Converts a script int to the table key by plain unsigned conversion, so a negative ID wraps: -1
// becomes 4,294,967,295 and is looked up and reported as that number.
std::uint32_t U(int value) {
    return static_cast<std::uint32_t>(value);
}

// Uses ObjectFor's default suffix, so a miss with the head "Failed to set image for object " and
// ID 7 reports "Failed to set image for object 7 - object does not exist" and yields null.
cObject3D* Find(int id, const char* head) {
    return ObjectFor(U(id), head);
}

// An image ID that is 0 or not found is no image.
cImage* ImageOrNull(int imageId) {
    // ID 0 returns null without a lookup. A nonzero ID missing from the image table also returns
    // null, and neither case reports, so the callers that take this as-is pass null on silently.
    return imageId == 0 ? nullptr : ImageTable().Find(U(imageId));
}

// Looks the object up and reports a miss only once, then applies the callable to each mesh in
// o->meshes in stored order. An object with no meshes changes nothing and reports nothing.
template <class Apply>
void EachMesh(int id, const char* head, Apply apply) {
    if (cObject3D* o = Find(id, head)) {
        for (cMesh* mesh : o->meshes) apply(*mesh);
    }
}

// Builds head + object ID + " - shader " + shader ID + " does not exist", with both IDs unsigned.
// For example, head "Failed to set shader for object ", ID 5 and shader 9 give "Failed to set
// shader for object 5 - shader 9 does not exist". The string outlives the ReportError call that
// reads its c_str().
void ReportMissingShader(const char* head, int id, int shaderId) {
    const std::string message =
        head + std::to_string(U(id)) + " - shader " + std::to_string(U(shaderId)) + " does not exist";
    ReportError(message.c_str());
}

// The kind is the component count chosen by the typed wrappers below (1 to 4). Components beyond
// it are passed as 0, so a float element sends x, 0, 0, 0.
void SetArrayElement(int id, const char* constantName, int index, std::uint32_t kind, float x, float y,
                     float z, float w) {
    if (cObject3D* o = Find(id, "Failed to set shader constant for object "))
        o->SetShaderConstantArray(constantName, U(index), kind, x, y, z, w);
}

// A light or normal map of one mesh: unlike the whole-object forms, a missing image (0 too) is
// reported and changes nothing.
void SetMeshMap(int id, int index, int imageId, const MeshMessages& messages, const char* missingImage,
                void (cMesh::*set)(cImage*)) {
    // A null mesh means MeshFor has already dealt with the missing object or the bad index, so
    // nothing is set here.
    cMesh* mesh = MeshFor(id, index, messages);
    if (!mesh) return;
    cImage* image = ImageOrNull(imageId);
    if (!image) {
        // The format takes the object ID, then the image ID. For example, object 3 with image 0
        // reports "Failed to set mesh lightmap for object 3 - image 0 does not exist".
        ReportErrorF(missingImage, id, imageId);
        return;
    }
    (mesh->*set)(image);
}

// Each message set fills exactly one of its first two slots. The image, lightmap, normal-map and
// shader sets use the printf form with the object ID; the scale and UV sets use the prefix form
// and leave the first slot null. The third slot, for an index out of range, takes the object and
// mesh numbers.
const MeshMessages kMeshImageMessages{
    "Failed to set mesh image for object %d - object does not exist", nullptr,
    "Failed to set mesh image for object %d mesh %d - mesh index is out of range"};
const MeshMessages kMeshLightMapMessages{
    "Failed to set mesh lightmap for object %d - object does not exist", nullptr,
    "Failed to set mesh lightmap for object %d mesh %d - mesh index is out of range"};
const MeshMessages kMeshNormalMapMessages{
    "Failed to set mesh normal map for object %d - object does not exist", nullptr,
    "Failed to set mesh normal map for object %d mesh %d - mesh index is out of range"};
// Prefix form: the first slot is null and the second holds the head text.
const MeshMessages kMeshNormalMapScaleMessages{
    nullptr, "Failed to set normal map scale for object ",
    "Failed to set mesh normal map scale for object %d mesh %d - mesh index is out of range"};
const MeshMessages kMeshUVOffsetMessages{
    nullptr, "Failed to set mesh UV offset for object ",
    "Failed to set mesh UV offset for object %d mesh %d - mesh index is out of range"};
const MeshMessages kMeshUVScaleMessages{
    nullptr, "Failed to set mesh UV scale for object ",
    "Failed to set mesh UV scale for object %d mesh %d - mesh index is out of range"};
const MeshMessages kMeshShaderMessages{
    "Failed to set mesh shader for object %d - object does not exist", nullptr,
    "Failed to set mesh shader for object %d mesh %d - mesh index is out of range"};

} // namespace

// ---- whole object ----

void SETOBJECTIMAGE_0_L_L_L(int id, int imageId, int stage) {
    // An image ID of 0 or one that is not found reaches SetImage as null with no report. The stage
    // goes through U, so a negative stage arrives as a large unsigned value.
    if (cObject3D* o = Find(id, "Failed to set image for object "))
        o->SetImage(ImageOrNull(imageId), U(stage));
}
void SETOBJECTLIGHTMAP_0_L_L(int id, int imageId) {
    // The image is resolved once, before the object lookup, so every mesh gets the same pointer.
    // An unknown image ID hands null to each mesh silently.
    cImage* image = ImageOrNull(imageId);
    EachMesh(id, "Failed to set lightmap for object ", [&](cMesh& mesh) { mesh.SetLightMap(image); });
}
void SETOBJECTNORMALMAP_0_L_L(int id, int imageId) {
    cImage* image = ImageOrNull(imageId);
    EachMesh(id, "Failed to set normal map for object ", [&](cMesh& mesh) { mesh.SetNormalMap(image); });
}
// The same u and v go unchanged to every mesh of the object.
void SETOBJECTNORMALMAPSCALE_0_L_F_F(int id, float u, float v) {
    EachMesh(id, "Failed to set normal map scale for object ",
             [&](cMesh& mesh) { mesh.SetNormalMapScale(u, v); });
}
// The stage is converted once per mesh and the same u, v offset is written to each.
void SETOBJECTUVOFFSET_0_L_L_F_F(int id, int stage, float u, float v) {
    EachMesh(id, "Failed to set UV offset for object ",
             [&](cMesh& mesh) { mesh.SetUVOffset(U(stage), u, v); });
}
void SETOBJECTUVSCALE_0_L_L_F_F(int id, int stage, float u, float v) {
    EachMesh(id, "Failed to set UV scale for object ", [&](cMesh& mesh) { mesh.SetUVScale(U(stage), u, v); });
}
// The object is checked first, so a missing object reports only the object message and the shader
// ID is never examined.
void SETOBJECTSHADER_0_L_L(int id, int shaderId) {
    const char* head = "Failed to set shader for object ";
    cObject3D* o = Find(id, head);
    if (!o) return;
    cShader* shader = nullptr;
    // Shader ID 0 skips the lookup and passes null to SetShader. A nonzero ID that
    // FindScriptShader cannot resolve is reported, and the object's shader is left as it was.
    if (shaderId != 0) {
        shader = FindScriptShader(U(shaderId));
        if (!shader) {
            ReportMissingShader(head, id, shaderId);
            return;
        }
    }
    o->SetShader(shader);
}
void SETOBJECTSHADERCONSTANTBYNAME_0_L_S_F_F_F_F(int id, const char* constantName, float x, float y, float z,
                                                 float w) {
    // Four floats always go to SetShaderConstantByName, whatever the constant's real width is.
    if (cObject3D* o = Find(id, "Failed to set shader constant for object "))
        o->SetShaderConstantByName(constantName, x, y, z, w);
}
void SETOBJECTSHADERCONSTANTARRAYFLOATBYNAME_0_L_S_L_F(int id, const char* constantName, int index, float x) {
    // Kind 1: only x is meaningful.
    SetArrayElement(id, constantName, index, 1, x, 0, 0, 0);
}
void SETOBJECTSHADERCONSTANTARRAYVEC2BYNAME_0_L_S_L_F_F(int id, const char* constantName, int index, float x,
                                                        float y) {
    // Kind 2: x and y, with the rest padded with 0.
    SetArrayElement(id, constantName, index, 2, x, y, 0, 0);
}
void SETOBJECTSHADERCONSTANTARRAYVEC3BYNAME_0_L_S_L_F_F_F(int id, const char* constantName, int index,
                                                          float x, float y, float z) {
    // Kind 3: x, y and z, with w passed as 0.
    SetArrayElement(id, constantName, index, 3, x, y, z, 0);
}
void SETOBJECTSHADERCONSTANTARRAYVEC4BYNAME_0_L_S_L_F_F_F_F(int id, const char* constantName, int index,
                                                            float x, float y, float z, float w) {
    // Kind 4: all four components.
    SetArrayElement(id, constantName, index, 4, x, y, z, w);
}
void SETOBJECTSHADERCONSTANTARRAYBYNAME_0_L_S_L_F_F_F_F(int id, const char* constantName, int index, float x,
                                                        float y, float z, float w) {
    // Behaves exactly like the vec4 form: kind 4 with all four components passed.
    SetArrayElement(id, constantName, index, 4, x, y, z, w);
}
void SETOBJECTSHADERCONSTANTDEFAULT_0_L_S(int id, const char* constantName) {
    // Hands only the constant name to the object; the value it falls back to is the object's own.
    if (cObject3D* o = Find(id, "Failed to set shader constant default for object "))
        o->SetShaderConstantDefault(constantName);
}

// ---- one mesh ----

void SETOBJECTMESHIMAGE_0_L_L_L_L(int id, int index, int imageId, int stage) {
    // Unlike the lightmap and normal-map mesh forms, an image ID of 0 or an unknown one passes
    // null here without a report.
    if (cMesh* mesh = MeshFor(id, index, kMeshImageMessages)) mesh->SetImage(ImageOrNull(imageId), U(stage));
}
void SETOBJECTMESHLIGHTMAP_0_L_L_L(int id, int index, int imageId) {
    SetMeshMap(id, index, imageId, kMeshLightMapMessages,
               "Failed to set mesh lightmap for object %d - image %d does not exist", &cMesh::SetLightMap);
}
void SETOBJECTMESHNORMALMAP_0_L_L_L(int id, int index, int imageId) {
    SetMeshMap(id, index, imageId, kMeshNormalMapMessages,
               "Failed to set mesh normal map for object %d - image %d does not exist", &cMesh::SetNormalMap);
}
void SETOBJECTMESHNORMALMAPSCALE_0_L_L_F_F(int id, int index, float u, float v) {
    // Prefix-form messages: a missing object reports "Failed to set normal map scale for object "
    // followed by the ID.
    if (cMesh* mesh = MeshFor(id, index, kMeshNormalMapScaleMessages)) mesh->SetNormalMapScale(u, v);
}
void SETOBJECTMESHUVOFFSET_0_L_L_L_F_F(int id, int index, int stage, float u, float v) {
    // The stage is converted by U like the whole-object form, but only the indexed mesh is
    // changed.
    if (cMesh* mesh = MeshFor(id, index, kMeshUVOffsetMessages)) mesh->SetUVOffset(U(stage), u, v);
}
void SETOBJECTMESHUVSCALE_0_L_L_L_F_F(int id, int index, int stage, float u, float v) {
    // Writes the scale to the indexed mesh only, at the converted stage.
    if (cMesh* mesh = MeshFor(id, index, kMeshUVScaleMessages)) mesh->SetUVScale(U(stage), u, v);
}
// Follows the same 0-means-null and unknown-reports rules as SETOBJECTSHADER, but only after the
// mesh lookup succeeds.
void SETOBJECTMESHSHADER_0_L_L_L(int id, int index, int shaderId) {
    cMesh* mesh = MeshFor(id, index, kMeshShaderMessages);
    if (!mesh) return;
    cShader* shader = nullptr;
    if (shaderId != 0) {
        shader = FindScriptShader(U(shaderId));
        if (!shader) {
            // The head matches the text of kMeshShaderMessages, so both failure kinds of this
            // command read alike.
            ReportMissingShader("Failed to set mesh shader for object ", id, shaderId);
            return;
        }
    }
    mesh->SetShader(shader);
}

} // namespace QEL
