/*
 * Clears references held by meshes when images or shaders go away, and finds an object, or one of
 * its meshes by a 1-based index, for the object commands. Both hooks walk every object in the
 * object table and each of its meshes, and match the removed resource by address only. The mesh
 * lookup goes through the object lookup, so both report in the command's own wording before
 * returning null.
 */
#include "scene3d/object_commands_support.h"

#include "foundation/app_errors.h"
#include "renderer/shader.h"
#include "scene2d/image.h"
#include "scene3d/object3d.h"
#include "scene3d/object_table.h"

#include <iterator>

namespace QEL {

namespace {

// The visitor is a plain function pointer, so the lambdas passed here must capture nothing; the
// removed resource reaches them only through gone.
void ForEachTableMesh(void (*visit)(cMesh& mesh, const void* gone), const void* gone) {
    IdTable<cObject3D>& table = ObjectTable();
    for (cObject3D* object = table.First(); object; object = table.Next()) {
        for (cMesh* mesh : object->meshes) visit(*mesh, gone);
    }
}

// A deleted image leaves every stage that held it, so no mesh draws a freed texture.
void OnImageDeleted(cImage* image) {
    ForEachTableMesh(
        [](cMesh& mesh, const void* gone) {
            for (cImage*& stage : mesh.textures) {
                if (stage == gone) stage = nullptr;
            }
        },
        image);
}

// A destroyed shader leaves the meshes drawing with it (or with one of its lighting variants);
// they choose a generated shader at their next draw.
void OnShaderDestroyed(cShader* shader) {
    ForEachTableMesh(
        [](cMesh& mesh, const void* gone) {
            bool dropped = false;
            if (mesh.baseShader == gone) {
                // The mesh's reference is released before the pointer is cleared, so the mesh no
                // longer holds a count on the dying shader.
                mesh.baseShader->Release();
                mesh.baseShader = nullptr;
                dropped = true;
            }
            // A match on templateShader also catches a variant built from the destroyed shader,
            // even though the variant itself is a different object.
            if (mesh.activeShader &&
                (mesh.activeShader == gone || mesh.activeShader->templateShader == gone)) {
                mesh.activeShader->Release();
                mesh.activeShader = nullptr;
                dropped = true;
            }
            // Pipeline and binding are rebuilt only when a shader was dropped; without an active
            // renderer they are just cleared rather than released.
            if (!dropped) return;
            if (Renderer* renderer = ActiveRenderer()) {
                if (mesh.pipeline) renderer->ReleasePipeline(mesh.pipeline);
                if (mesh.binding) renderer->DeleteShaderBindingData(mesh.binding);
            }
            mesh.pipeline = nullptr;
            mesh.binding = nullptr;
        },
        shader);
}

} // namespace

void InstallObjectResourceHooks() {
    // The static flag turns repeat calls into no-ops, so the shader listener is never added twice.
    static bool installed = false;
    if (installed) return;
    installed = true;
    GetImageUserHooks().meshImageDeleted = &OnImageDeleted;
    AddShaderDestroyedListener(&OnShaderDestroyed);
}

cObject3D* ObjectForMesh(int id, const MeshMessages& messages) {
    const auto key = static_cast<std::uint32_t>(id);
    if (!messages.missingFormat) return ObjectFor(key, messages.missingHead);
    cObject3D* object = GetObjectPtr(key);
    if (!object) ReportErrorF(messages.missingFormat, id);
    return object;
}

cMesh* MeshFor(int id, int index, const MeshMessages& messages, cObject3D** objectOut) {
    cObject3D* object = ObjectForMesh(id, messages);
    if (!object) return nullptr;
    // The subtraction is unsigned, so index 0 becomes the largest value and fails the bound, just
    // as negative indices do.
    const auto i = static_cast<std::uint32_t>(index) - 1u;
    if (i >= object->GetMeshCount()) {
        ReportErrorF(messages.outOfRange, id, index);
        return nullptr;
    }
    if (objectOut) *objectOut = object;
    return object->GetMesh(i);
}

} // namespace QEL
