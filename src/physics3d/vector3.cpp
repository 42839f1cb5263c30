/*
 * Script commands for Vector3 handles, which create, read, overwrite and combine Vec3 values held
 * by Vector items in the shared Vector3Table under positive IDs. Every command first validates its
 * handles through CheckVector3, which reports an error and makes the command return early or yield
 * 0.0f. It then reads through the unchecked ValueOf. GetVector3ByID, GetVector3RadiansByID and
 * SetVector3ByID skip validation and rely on their callers having checked. Arithmetic commands
 * write their result into an existing handle rather than creating one.
 */
#include "physics3d/vector3.h"

#include "commands/command_handlers.h"
#include "foundation/app_errors.h"
#include "foundation/id_table.h"

namespace QEL {

namespace {

// Precondition: the ID names a live handle, since the result of Find is dereferenced directly.
Vec3* ValueOf(int vectorId) {
    return Vector3Table().Find(static_cast<std::uint32_t>(vectorId))->GetValue();
}

// The handle's value, or null: the one table walk of every check.
Vec3* FindValue(int vectorId) {
    IdTable<Vector>& table = Vector3Table();
    // IDs of zero or below, or an empty table, give null without any lookup.
    Vector* item =
        vectorId > 0 && table.GetCount() > 0 ? table.Find(static_cast<std::uint32_t>(vectorId)) : nullptr;
    return item ? item->GetValue() : nullptr;
}

} // namespace

bool CheckVector3(int vectorId, const char* message) {
    if (FindValue(vectorId)) return true;
    ReportError(message);
    return false;
}

// The "name: suffix" text is formatted only on failure, inside FindVector3.
bool CheckVector3(int vectorId, const char* name, const char* suffix) {
    return FindVector3(vectorId, name, suffix) != nullptr;
}

const Vec3* FindVector3(int vectorId, const char* name, const char* suffix) {
    if (const Vec3* value = FindValue(vectorId)) return value;
    ReportErrorF("%s: %s", name, suffix);
    return nullptr;
}

btVector3 GetVector3ByID(int vectorId) {
    return ToBtVector3(*ValueOf(vectorId));
}

// Each component is scaled by kDegreesToRadians, so the stored values are treated as degrees.
btVector3 GetVector3RadiansByID(int vectorId) {
    const Vec3& v = *ValueOf(vectorId);
    return btVector3(v.x * kDegreesToRadians, v.y * kDegreesToRadians, v.z * kDegreesToRadians);
}

void SetVector3ByID(int vectorId, const btVector3& value) {
    *Vector3Table().Find(static_cast<std::uint32_t>(vectorId))->GetValue() =
        Vec3(value.x(), value.y(), value.z());
}

int CreateVector3(float x, float y, float z) {
    IdTable<Vector>& table = Vector3Table();
    const std::uint32_t id = table.FindFreeId(IdTableBase::kHighestAutomaticId);
    // FindFreeId answers 0 when no ID up to kHighestAutomaticId is free, and 0 is also this
    // function's failure value.
    if (id == 0) {
        ReportError("CreateVector3: No free Vector ID ");
        return 0;
    }
    table.Insert(new Vector(static_cast<int>(id), Vec3(x, y, z)), id);
    return static_cast<int>(id);
}

int CREATEVECTOR3_L_F_F_F(float x, float y, float z) {
    return CreateVector3(x, y, z);
}

int CREATEVECTOR3_L_0() {
    return CreateVector3(0, 0, 0);
}

void DELETEVECTOR3_0_L(int vectorId) {
    if (!CheckVector3(vectorId, "DeleteVector3: Vector ID not valid")) return;
    // Erase hands back the removed item, which this command owns and frees.
    delete Vector3Table().Erase(static_cast<std::uint32_t>(vectorId));
}

void SETVECTOR3_0_L_F_F_F(int vectorId, float x, float y, float z) {
    if (!CheckVector3(vectorId, "SetVector3: Vector ID not valid")) return;
    *ValueOf(vectorId) = Vec3(x, y, z);
}

float GETVECTOR3X_F_L(int vectorId) {
    return CheckVector3(vectorId, "GetVector3X: Vector ID not valid") ? ValueOf(vectorId)->x : 0.0f;
}

float GETVECTOR3Y_F_L(int vectorId) {
    return CheckVector3(vectorId, "GetVector3Y: Vector ID not valid") ? ValueOf(vectorId)->y : 0.0f;
}

float GETVECTOR3Z_F_L(int vectorId) {
    return CheckVector3(vectorId, "GetVector3Z: Vector ID not valid") ? ValueOf(vectorId)->z : 0.0f;
}

void GETVECTOR3ADD_0_L_L(int resultId, int addId) {
    if (!CheckVector3(resultId, "GetVector3Add: resultVec ID not valid")) return;
    if (!CheckVector3(addId, "GetVector3Add: addVec ID not valid")) return;
    Vec3& result = *ValueOf(resultId);
    // The addend is copied, so adding a handle to itself doubles it.
    const Vec3 add = *ValueOf(addId);
    result = Vec3(result.x + add.x, result.y + add.y, result.z + add.z);
}

void GETVECTOR3CROSS_0_L_L_L(int resultId, int uId, int vId) {
    if (!CheckVector3(uId, "GetVector3Cross: vectorU ID not valid")) return;
    if (!CheckVector3(vId, "GetVector3Cross: vectorV ID not valid")) return;
    if (!CheckVector3(resultId, "GetVector3Cross: resultVec ID not valid")) return;
    // u and v are copied before the write, so the result may be one of them. With u=(1,0,0) and
    // v=(0,1,0) the result is (0,0,-1).
    const Vec3 u = *ValueOf(uId);
    const Vec3 v = *ValueOf(vId);
    // V x U, as scripts written for this command expect.
    *ValueOf(resultId) = Vec3(u.z * v.y - u.y * v.z, u.x * v.z - u.z * v.x, u.y * v.x - u.x * v.y);
}

float GETVECTOR3DISTANCE_F_L_L(int uId, int vId) {
    if (!CheckVector3(uId, "GetVector3Distance: VectorU ID not valid")) return 0.0f;
    if (!CheckVector3(vId, "GetVector3Distance: VectorV ID not valid")) return 0.0f;
    return Vec3::Distance(*ValueOf(uId), *ValueOf(vId));
}

float GETVECTOR3DOT_F_L_L(int uId, int vId) {
    if (!CheckVector3(uId, "GetVector3Dot: VectorU ID not valid")) return 0.0f;
    if (!CheckVector3(vId, "GetVector3Dot: VectorV ID not valid")) return 0.0f;
    const Vec3& u = *ValueOf(uId);
    const Vec3& v = *ValueOf(vId);
    return u.x * v.x + u.y * v.y + u.z * v.z;
}

float GETVECTOR3LENGTH_F_L(int vectorId) {
    return CheckVector3(vectorId, "GetVector3Length: Vector ID is not valid") ? ValueOf(vectorId)->Length()
                                                                              : 0.0f;
}

// Scales the handle in place, and nothing new is created.
void GETVECTOR3MULTIPLY_0_L_F(int vectorId, float factor) {
    if (!CheckVector3(vectorId, "GetVector3Multiply: Vector ID not valid")) return;
    Vec3& v = *ValueOf(vectorId);
    v = Vec3(v.x * factor, v.y * factor, v.z * factor);
}

} // namespace QEL
