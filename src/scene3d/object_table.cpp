#include "scene3d/object_table.h"

#include "commands/command_handlers.h"
#include "foundation/app_errors.h"
#include "scene3d/object3d.h"

#include <string>

namespace QEL {

namespace {

constexpr std::uint32_t kHighestObjectId = 2147483647u;

} // namespace

IdTable<cObject3D>& ObjectTable() {
    static IdTable<cObject3D> table(16384);
    return table;
}

cObject3D* GetObjectPtr(std::uint32_t id) {
    return ObjectTable().Find(id);
}

std::uint32_t FindFreeObjectId() {
    return ObjectTable().FindFreeId(kHighestObjectId);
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
    object->objectId = id;
    ObjectTable().Insert(object, id);
}

int GETOBJECTEXISTS_L_L(int id) {
    return GetObjectPtr(static_cast<std::uint32_t>(id)) ? 1 : 0;
}

} // namespace QEL
