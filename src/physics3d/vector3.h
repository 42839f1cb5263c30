#pragma once
// Vector3 handles: three script-visible floats under an ID, through which the physics commands
// take and return positions, directions and rotations. They belong to no world.

#include "foundation/maths.h"
#include "physics3d/physics_world3d.h"

#include <LinearMath/btVector3.h>

namespace QEL {

class Vector : public BaseItem {
public:
    Vector(int id, const Vec3& value) : BaseItem(id), value_(value) {}
    Vec3* GetValue() { return &value_; }
    const Vec3* GetValue() const { return &value_; }

private:
    // Held in place: a cast reads two handles, each one lookup away.
    Vec3 value_;
};

bool CheckVector3(int vectorId, const char* message);
// The same reporting "<name>: <suffix>", the text made only when it is reported.
bool CheckVector3(int vectorId, const char* name, const char* suffix);
// The handle's value after that check, or null.
const Vec3* FindVector3(int vectorId, const char* name, const char* suffix);
// No check: callers run CheckVector3 first.
btVector3 GetVector3ByID(int vectorId);
btVector3 GetVector3RadiansByID(int vectorId);
// No check either: writes the value into the handle.
void SetVector3ByID(int vectorId, const btVector3& value);
// The same three numbers as the library's type, in the same units.
inline btVector3 ToBtVector3(const Vec3& v) {
    return btVector3(v.x, v.y, v.z);
}
// A new handle under a free ID, as CREATEVECTOR3 makes it; 0 when every ID is taken.
int CreateVector3(float x, float y, float z);

} // namespace QEL
