#include "scene3d/object_table.h"

#include "commands/command_handlers.h"
#include "foundation/app_errors.h"
#include "foundation/id_table.h"
#include "scene3d/object3d.h"
#include "scene3d/object_commands_support.h"

#include <string>
#include <vector>

namespace QEL {

IdTable<cObject3D>& ObjectTable() {
    static IdTable<cObject3D> table(16384);
    return table;
}

cObject3D* GetObjectPtr(std::uint32_t id) {
    return ObjectTable().Find(id);
}

std::uint32_t FindFreeObjectId() {
    return ObjectTable().FindFreeId(IdTableBase::kHighestAutomaticId);
}

cObject3D* ObjectFor(std::uint32_t id, const char* prefix, const char* suffix) {
    cObject3D* object = GetObjectPtr(id);
    if (!object) {
        const std::string message = prefix + std::to_string(id) + suffix;
        ReportError(message.c_str());
    }
    return object;
}

void InsertObject(cObject3D* object, std::uint32_t id) {
    InstallObjectResourceHooks();
    object->objectId = id;
    ObjectTable().Insert(object, id);
    NoteSceneChange();
}

namespace {

// Erases the ID and unlinks the object from the manager and from the lists of loaded children
// it is in or heads; null when the ID holds nothing.
cObject3D* TakeObject(std::uint32_t id) {
    cObject3D* object = ObjectTable().Erase(id);
    if (!object) return nullptr;
    NoteSceneChange();
    if (object->loadedParentId) {
        // Leaving the parent's list keeps a later tree deletion off a reused ID.
        if (cObject3D* parent = GetObjectPtr(object->loadedParentId)) std::erase(parent->childObjectIds, id);
    }
    for (std::uint32_t childId : object->childObjectIds) {
        cObject3D* child = GetObjectPtr(childId);
        if (child && child->loadedParentId == id) child->loadedParentId = 0;
    }
    ObjectManager().RemoveObject(object);
    return object;
}

} // namespace

void DeleteObject(std::uint32_t id) {
    delete TakeObject(id);
}

// The ID is erased first, so a list that leads back to the object cannot reach it again.
void DeleteObjectWithChildren(std::uint32_t id) {
    cObject3D* object = TakeObject(id);
    if (!object) return;
    object->DeleteChildObjects();
    delete object;
}

void DeleteObjectTree(std::uint32_t id) {
    cObject3D* object = TakeObject(id);
    if (!object) return;
    object->DeleteObjectTree();
    delete object;
}

void DeleteAllObjects() {
    ObjectManager().ClearAll();
    std::vector<cObject3D*> all;
    all.reserve(ObjectTable().GetCount());
    for (cObject3D* object = ObjectTable().First(); object; object = ObjectTable().Next()) {
        // Every object goes, so none need its shared data copied.
        object->ForgetSharers();
        all.push_back(object);
    }
    ObjectTable().Clear();
    NoteSceneChange();
    for (cObject3D* object : all) delete object;
}

void cObject3D::AddChildObject(cObject3D* child) {
    if (!child || child == this) return;
    childObjectIds.push_back(child->objectId);
    child->loadedParentId = objectId;
}

void cObject3D::DeleteChildObjects() {
    const std::vector<std::uint32_t> ids = std::move(childObjectIds);
    childObjectIds.clear();
    for (std::uint32_t id : ids) {
        if (id) DeleteObject(id);
    }
}

void cObject3D::DeleteObjectTree() {
    const std::vector<std::uint32_t> ids = std::move(childObjectIds);
    childObjectIds.clear();
    for (std::uint32_t id : ids) {
        if (id) QEL::DeleteObjectTree(id);
    }
    // Detached scene children keep their local transforms and live on as roots, also those
    // hung on bones.
    ReleaseBoneChildren();
    while (GetChildCount() > 0) RemoveChild(GetChild(GetChildCount() - 1));
}

int GETOBJECTEXISTS_L_L(int id) {
    return GetObjectPtr(static_cast<std::uint32_t>(id)) ? 1 : 0;
}

} // namespace QEL
