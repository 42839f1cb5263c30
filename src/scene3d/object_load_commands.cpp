// The commands that load 3D objects from files and save them. Each load has an ID form and a
// free-ID form; a load that fails in the reader still leaves an empty object under the ID.
#include "commands/command_handlers.h"
#include "foundation/app_errors.h"
#include "scene3d/object3d.h"
#include "scene3d/object_table.h"

#include <string>

namespace QEL {

namespace {

// Objects made for a model's nodes: each takes a free ID at once and is registered.
std::uint32_t AddLoadedChild(cObject3D* child) {
    const std::uint32_t id = FindFreeObjectId();
    if (id == 0) {
        ReportError("Failed to load object - No free IDs found");
        return 0;
    }
    InsertObject(child, id);
    ObjectManager().AddObject(child);
    return id;
}

void Load(std::uint32_t id, const char* file, int withChildren, float height) {
    if (id == 0) {
        ReportErrorF("Failed to load object %u, ID must be greater than 0", id);
        return;
    }
    if (GetObjectPtr(id)) {
        const std::string message = "Failed to load object " + std::to_string(id) + " - ID already exists";
        ReportError(message.c_str());
        return;
    }
    auto* object = new cObject3D();
    object->objectId = id;
    // The table owns the object before the load, whose report may end the run; the ID is then
    // also taken before any child of the model can take it.
    InsertObject(object, id);
    try {
        object->LoadModel(file ? file : "", withChildren, height, AddLoadedChild);
    } catch (...) {
        ObjectManager().AddObject(object);
        throw;
    }
    // After the load, so that the children made by it draw before their parent.
    ObjectManager().AddObject(object);
}

int LoadWithFreeId(const char* file, int withChildren, float height) {
    const std::uint32_t id = FindFreeObjectId();
    if (id == 0) {
        ReportError("Failed to load object - No free IDs found");
        return 0;
    }
    Load(id, file, withChildren, height);
    return static_cast<int>(id);
}

} // namespace

int LOADOBJECT_L_S(const char* file) {
    return LoadWithFreeId(file, 0, 0.0f);
}
int LOADOBJECT_L_S_F(const char* file, float height) {
    return LoadWithFreeId(file, 0, height);
}
void LOADOBJECT_0_L_S(int id, const char* file) {
    Load(static_cast<std::uint32_t>(id), file, 0, 0.0f);
}
void LOADOBJECT_0_L_S_F(int id, const char* file, float height) {
    Load(static_cast<std::uint32_t>(id), file, 0, height);
}
int LOADOBJECTWITHCHILDREN_L_S(const char* file) {
    return LoadWithFreeId(file, 1, 0.0f);
}
void LOADOBJECTWITHCHILDREN_0_L_S(int id, const char* file) {
    Load(static_cast<std::uint32_t>(id), file, 1, 0.0f);
}

void SAVEOBJECT_0_L_S(int id, const char* file) {
    cObject3D* object = ObjectFor(static_cast<std::uint32_t>(id), "Failed to save object ");
    if (object && file) object->Save(file);
}

} // namespace QEL
