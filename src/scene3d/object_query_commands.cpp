// The queries about a 3D object's meshes, textures, children, names, shader sources, bounds,
// height map, screen visibility and skeleton blending, and the command that refills a mesh from
// a memory block. Bounds are in the object's own space: its transform is never applied.
#include "commands/command_handlers.h"
#include "commands/command_text.h"
#include "foundation/app_errors.h"
#include "foundation/memblock.h"
#include "renderer/shader.h"
#include "scene3d/object3d.h"
#include "scene3d/object_commands_support.h"
#include "scene3d/object_table.h"
#include "scene3d/scene_links.h"

#include <cstdint>
#include <string>

namespace QEL {

namespace {

// Looks the object up and reports through a printf-style format that takes the ID as its only
// argument. It returns null when the ID holds nothing, so each caller falls back to its own
// default of 0 or empty text.
cObject3D* FindF(int id, const char* format) {
    cObject3D* o = GetObjectPtr(static_cast<std::uint32_t>(id));
    if (!o) ReportErrorF(format, id);
    return o;
}

// Passes the length explicitly, so the whole string becomes the command's returned text.
char* Text(const std::string& text) {
    return NewCommandText(text.c_str(), text.size());
}

char* EmptyText() {
    return NewCommandText("", 0);
}

// The pointer to member picks one face of the mesh's bounds box, so the six mesh-bound queries
// share this body. It gives 0 whenever MeshFor yields no mesh.
float MeshBound(int id, int index, const MeshMessages& messages, float AABox::*field) {
    cMesh* mesh = MeshFor(id, index, messages);
    return mesh ? mesh->bounds.*field : 0.0f;
}

// Builds each size query's messages by literal concatenation: "max Y" gives the prefix "Failed to
// get mesh size max Y for object " and a two-%d format for the out-of-range report. The first
// field is left null.
#define QEL_MESH_SIZE_MESSAGES(AXIS)                                                                         \
    MeshMessages {                                                                                           \
        nullptr, "Failed to get mesh size " AXIS " for object ",                                             \
            "Failed to get mesh size " AXIS " for object %d mesh %d - mesh index is out of range"            \
    }
const MeshMessages kMaxX = QEL_MESH_SIZE_MESSAGES("max X");
const MeshMessages kMaxY = QEL_MESH_SIZE_MESSAGES("max Y");
const MeshMessages kMaxZ = QEL_MESH_SIZE_MESSAGES("max Z");
const MeshMessages kMinX = QEL_MESH_SIZE_MESSAGES("min X");
const MeshMessages kMinY = QEL_MESH_SIZE_MESSAGES("min Y");
const MeshMessages kMinZ = QEL_MESH_SIZE_MESSAGES("min Z");
#undef QEL_MESH_SIZE_MESSAGES

// Works like MeshBound, but over the whole object: the member-function pointer selects one of the
// object's size getters. On a missing ID, ObjectFor reports head, then the ID, then " does not
// exist".
float ObjectSize(int id, const char* head, float (cObject3D::*size)() const) {
    cObject3D* o = ObjectFor(static_cast<std::uint32_t>(id), head, " does not exist");
    return o ? (o->*size)() : 0.0f;
}

// Shared by the vertex and pixel source queries, so both report with the same wording.
const MeshMessages kShaderSource{
    nullptr, "Failed to get mesh shader source for object ",
    "Failed to get mesh shader source for object %d mesh %d - mesh index is out of range"};

// The source text of the mesh's own shader slot; a mesh not drawn yet settles its generated
// shader first, so the answer does not depend on whether a frame has passed.
char* ShaderSource(int id, int index, bool vertex) {
    cMesh* mesh = MeshFor(id, index, kShaderSource);
    if (!mesh) return EmptyText();
    // A shader is prepared only while a renderer is active. Without one, a mesh that has no shader
    // yet gets empty text rather than a source.
    if (!mesh->baseShader && ActiveRenderer()) mesh->PrepareShader();
    if (!mesh->baseShader) return EmptyText();
    // Both sources come from the same base shader slot; only the chosen field differs.
    const Utf8String& source = vertex ? mesh->baseShader->vertexSource : mesh->baseShader->pixelSource;
    return NewCommandText(source.GetText());
}

} // namespace

// ---- counts, IDs and names ----

int GETOBJECTNUMMESHES_L_L(int id) {
    cObject3D* o = FindF(id, "Failed to get num meshes for object %d - object does not exist");
    return o ? static_cast<int>(o->GetMeshCount()) : 0;
}
int GETOBJECTNUMCHILDREN_L_L(int id) {
    cObject3D* o = FindF(id, "Failed to get num children for object %d - object does not exist");
    return o ? static_cast<int>(o->childObjectIds.size()) : 0;
}
int GETOBJECTCHILDID_L_L_L(int id, int index) {
    cObject3D* o = FindF(id, "Failed to get child for object %d - object does not exist");
    if (!o) return 0;
    // Child indices are 1-based. With three children, 1 to 3 are valid and index 3 reads element
    // 2; 0, negatives and 4 are reported.
    if (index < 1 || std::size_t(index) > o->childObjectIds.size()) {
        ReportErrorF("Failed to get child for object %d - child index %d is out of range", id, index);
        return 0;
    }
    return static_cast<int>(o->childObjectIds[std::size_t(index) - 1]);
}
int GETOBJECTNUMTEXTURES_L_L(int id) {
    cObject3D* o = FindF(id, "Failed to get num textures for object %d - object does not exist");
    return o ? static_cast<int>(o->textureNames.size()) : 0;
}
char* GETOBJECTTEXTURENAME_S_L_L(int id, int index) {
    cObject3D* o = FindF(id, "Failed to get texture name for object %d - object does not exist");
    if (!o) return EmptyText();
    // Subtracting after the unsigned cast makes index 0 wrap to the largest value and negatives
    // become huge. This single comparison then rejects them along with indices past the end.
    const auto i = static_cast<std::uint32_t>(index) - 1u;
    if (i >= o->textureNames.size()) {
        ReportErrorF("Failed to get mesh texture for object %d texture %d - texture index is out of range",
                     id, index);
        return EmptyText();
    }
    return Text(o->textureNames[i]);
}
char* GETOBJECTNAME_S_L(int id) {
    cObject3D* o = ObjectFor(static_cast<std::uint32_t>(id), "Failed to get object name for object ");
    return o ? Text(o->name) : EmptyText();
}
char* GETOBJECTMESHNAME_S_L_L(int id, int index) {
    // Unlike the size messages, this table fills the first field and leaves the second null. The
    // out-of-range format still takes the object ID and the mesh index.
    static const MeshMessages messages{
        "Failed to get mesh name for object %d - object does not exist", nullptr,
        "Failed to get mesh name for object %d mesh %d - mesh index is out of range"};
    cMesh* mesh = MeshFor(id, index, messages);
    return mesh ? Text(mesh->name) : EmptyText();
}

// ---- shader sources ----

char* GETOBJECTMESHVSSOURCE_S_L_L(int id, int index) {
    return ShaderSource(id, index, true);
}
char* GETOBJECTMESHPSSOURCE_S_L_L(int id, int index) {
    return ShaderSource(id, index, false);
}

// ---- bounds ----

float GETOBJECTMESHSIZEMAXX_F_L_L(int id, int index) {
    return MeshBound(id, index, kMaxX, &AABox::maxX);
}
float GETOBJECTMESHSIZEMAXY_F_L_L(int id, int index) {
    return MeshBound(id, index, kMaxY, &AABox::maxY);
}
float GETOBJECTMESHSIZEMAXZ_F_L_L(int id, int index) {
    return MeshBound(id, index, kMaxZ, &AABox::maxZ);
}
float GETOBJECTMESHSIZEMINX_F_L_L(int id, int index) {
    return MeshBound(id, index, kMinX, &AABox::minX);
}
float GETOBJECTMESHSIZEMINY_F_L_L(int id, int index) {
    return MeshBound(id, index, kMinY, &AABox::minY);
}
float GETOBJECTMESHSIZEMINZ_F_L_L(int id, int index) {
    return MeshBound(id, index, kMinZ, &AABox::minZ);
}
float GETOBJECTSIZEMAXX_F_L(int id) {
    return ObjectSize(id, "Failed to get object size max X - object ", &cObject3D::GetSizeMaxX);
}
float GETOBJECTSIZEMAXY_F_L(int id) {
    return ObjectSize(id, "Failed to get object size max Y - object ", &cObject3D::GetSizeMaxY);
}
float GETOBJECTSIZEMAXZ_F_L(int id) {
    return ObjectSize(id, "Failed to get object size max Z - object ", &cObject3D::GetSizeMaxZ);
}
float GETOBJECTSIZEMINX_F_L(int id) {
    return ObjectSize(id, "Failed to get object size min X - object ", &cObject3D::GetSizeMinX);
}
float GETOBJECTSIZEMINY_F_L(int id) {
    return ObjectSize(id, "Failed to get object size min Y - object ", &cObject3D::GetSizeMinY);
}
float GETOBJECTSIZEMINZ_F_L(int id) {
    return ObjectSize(id, "Failed to get object size min Z - object ", &cObject3D::GetSizeMinZ);
}

// ---- placement and state ----

float GETOBJECTHEIGHTMAPHEIGHT_F_L_F_F(int id, float x, float z) {
    cObject3D* o = ObjectFor(static_cast<std::uint32_t>(id), "Failed to get height map height for object ");
    return o ? o->GetHeightMapHeight(x, z) : 0.0f;
}
int GETOBJECTINSCREEN_L_L(int id) {
    cObject3D* o = ObjectFor(static_cast<std::uint32_t>(id), "Failed to GetObjectInScreen for object ");
    // A missing object reports and gives 0, the same answer as an object that is off screen.
    return o && o->GetInScreen() ? 1 : 0;
}
int GETOBJECTISTWEENING_L_L(int id) {
    cObject3D* o = FindF(id, "Failed to get IsTweening for object %d - object does not exist");
    if (!o) return 0;
    // A negative result means the object has no animation setup, which is reported with a hint to
    // load it with children. Any other value is passed through as it is.
    const int tweening = GetObjectSkeletonTweening(*o);
    if (tweening < 0) {
        ReportErrorF("Failed to get IsTweening for object %d - object is not set up for animation, use "
                     "LoadObjectWithChildren for animated objects",
                     id);
        return 0;
    }
    return tweening;
}

// ---- mesh from memory block ----

void SETOBJECTMESHFROMMEMBLOCK_0_L_L_L(int id, int index, int memblockId) {
    static const MeshMessages messages{
        "Failed to set object mesh from memblock - object %d does not exist", nullptr,
        "Failed to set object %d mesh from memblock - mesh index %d is out of range"};
    cObject3D* object = nullptr;
    // Besides the mesh, MeshFor fills the owning object through the out pointer. The collision
    // rebuild below uses that object, so it is valid only when a mesh came back.
    cMesh* mesh = MeshFor(id, index, messages, &object);
    if (!mesh) return;
    cMemblock* block = FindMemblock(static_cast<std::uint32_t>(memblockId));
    if (!block) {
        // The object and mesh checks come first, so a missing object or bad mesh index is reported
        // before the memory block is looked up.
        ReportErrorF("Failed to set object mesh from memblock %d, memblock does not exist", memblockId);
        return;
    }
    // An instance's mesh takes the new data as its own rather than changing its source's.
    mesh->SetFromMemblock(block->size, block->data);
    // This must follow the mesh update, so that the object's collision tree is built from the new
    // vertex data and not the old.
    object->RebuildCollisionTree();
}

} // namespace QEL
