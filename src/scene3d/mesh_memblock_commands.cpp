// The commands that copy an object's mesh into a new memory block and build meshes of objects
// from one. Each free-ID form returns the new ID, or 0 when nothing was made.
#include "commands/command_handlers.h"
#include "foundation/app_errors.h"
#include "foundation/id_table.h"
#include "foundation/memblock.h"
#include "scene3d/object3d.h"
#include "scene3d/object_table.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace QEL {

namespace {

// A negative argument wraps to a large unsigned ID, so -1 is looked up as 4294967295 rather than
// being refused here.
std::uint32_t U(int value) {
    return static_cast<std::uint32_t>(value);
}

// A new mesh of the object filled from the block; a refused block leaves it empty. The caller owns
// it until it is placed: a refusal that ends the run leaves no mesh behind.
std::unique_ptr<cMesh> MeshFromBlock(cObject3D& object, const cMemblock& block) {
    std::unique_ptr<cMesh> mesh(new cMesh(&object));
    // The result is not checked. Apart from a null data pointer, SetFromMemblock has already
    // reported why it refused, and the mesh is returned either way.
    mesh->SetFromMemblock(block.size, block.data);
    return mesh;
}

bool MemblockFromObjectMesh(int memblockId, int objectId, int index) {
    if (memblockId == 0) {
        ReportError("Failed to create memblock, ID must be greater than 0");
        return false;
    }
    if (FindMemblock(U(memblockId))) {
        ReportErrorF("Failed to create memblock %d from object %d, memblock already exists", memblockId,
                     objectId);
        return false;
    }
    cObject3D* object = GetObjectPtr(U(objectId));
    if (!object) {
        ReportErrorF("Failed to create mesh memblock from object %d, object does not exist", objectId);
        return false;
    }
    // The script index is 1-based, and the unsigned subtraction sends index 0 and every negative
    // index to values near 2^32 that fail the range test. On a two-mesh object, index 3 gives i =
    // 2, which fails too.
    const std::uint32_t i = U(index) - 1u;
    if (i >= object->GetMeshCount()) {
        ReportErrorF("Failed to create memblock from object %d mesh %d - mesh index is out of range",
                     objectId, index);
        return false;
    }
    const cMesh* mesh = object->GetMesh(i);
    // A null mesh slot fails without any message of its own.
    if (!mesh) return false;
    std::uint32_t size = 0;
    std::uint8_t* bytes = nullptr;
    // CreateMemblock refuses when the block would pass 2^32 - 1 bytes or the mesh has more than
    // 255 attributes. Both cases report this message.
    if (!mesh->CreateMemblock(size, bytes)) {
        ReportErrorF(
            "Failed to create memblock from object %d mesh %d - the mesh is too large for a memblock",
            objectId, index);
        return false;
    }
    // The block is made with size 0, and its own buffer is freed so that it can own the new[]
    // buffer CreateMemblock allocated.
    auto* block = new cMemblock(U(memblockId), 0);
    delete[] block->data;
    block->data = bytes;
    block->size = size;
    // The table gets the block only once data and size are set.
    GetMemblockTable().Insert(block, U(memblockId));
    return true;
}

bool ObjectFromMeshMemblock(int objectId, int memblockId) {
    // Object ID 0 names nothing a script could reach again.
    if (objectId == 0) {
        ReportErrorF("Failed to create object %d, ID must be greater than 0", 0);
        return false;
    }
    if (GetObjectPtr(U(objectId))) {
        const std::string message = "Failed to create object " + std::to_string(U(objectId)) +
                                    " from mesh memblock - object ID already exists";
        ReportError(message.c_str());
        return false;
    }
    const cMemblock* block = FindMemblock(U(memblockId));
    if (!block) {
        ReportErrorF("Failed to create object %d from memblock %d, memblock does not exist", objectId,
                     memblockId);
        return false;
    }
    // Nothing is made when the refusal ends the run: the object is registered once filled.
    auto object = std::make_unique<cObject3D>();
    // The ID is set before the mesh is built, so the mesh sees a complete owner.
    object->objectId = U(objectId);
    std::unique_ptr<cMesh> mesh = MeshFromBlock(*object, *block);
    // The list holds the pointer before the unique_ptr lets go. If building the vector throws, the
    // mesh is still freed.
    std::vector<cMesh*> list{mesh.get()};
    mesh.release();
    object->SetMeshes(std::move(list));
    // Both the manager and the ID table get the pointer before release. The ID table call is the
    // one that takes ownership.
    ObjectManager().AddObject(object.get());
    InsertObject(object.release(), U(objectId));
    return true;
}

} // namespace

// This form has no result, so its failure shows only through the reported error.
void CREATEMEMBLOCKFROMOBJECTMESH_0_L_L_L(int memblockId, int objectId, int index) {
    MemblockFromObjectMesh(memblockId, objectId, index);
}

int CREATEMEMBLOCKFROMOBJECTMESH_L_L_L(int objectId, int index) {
    // A result of 0 means the memblock table has no free ID up to the automatic limit.
    const std::uint32_t id = GetMemblockTable().FindFreeId(IdTableBase::kHighestAutomaticId);
    if (id == 0) {
        ReportError("Failed to create memblock from object mesh - No free IDs found");
        return 0;
    }
    return MemblockFromObjectMesh(static_cast<int>(id), objectId, index) ? static_cast<int>(id) : 0;
}

void CREATEOBJECTFROMMESHMEMBLOCK_0_L_L(int objectId, int memblockId) {
    ObjectFromMeshMemblock(objectId, memblockId);
}

int CREATEOBJECTFROMMESHMEMBLOCK_L_L(int memblockId) {
    // A result of 0 means no free object ID.
    const std::uint32_t id = FindFreeObjectId();
    if (id == 0) {
        ReportError("Failed to create object mesh from memblock - No free IDs found");
        return 0;
    }
    return ObjectFromMeshMemblock(static_cast<int>(id), memblockId) ? static_cast<int>(id) : 0;
}

// A refused block still adds a mesh, which is empty.
void ADDOBJECTMESHFROMMEMBLOCK_0_L_L(int objectId, int memblockId) {
    cObject3D* object = GetObjectPtr(U(objectId));
    if (!object) {
        ReportErrorF("Failed to add object mesh from memblock - object %d does not exist", objectId);
        return;
    }
    const cMemblock* block = FindMemblock(U(memblockId));
    if (!block) {
        ReportErrorF("Failed to add object mesh from memblock %d, memblock does not exist", memblockId);
        return;
    }
    std::unique_ptr<cMesh> mesh = MeshFromBlock(*object, *block);
    // The room for one more mesh is made while the unique_ptr still owns the new one.
    object->meshes.reserve(object->meshes.size() + 1);
    object->AddMesh(mesh.release());
    // The collision tree is rebuilt so it covers the added mesh.
    object->RebuildCollisionTree();
}

} // namespace QEL
