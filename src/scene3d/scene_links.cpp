#include "scene3d/scene_links.h"

#include "scene3d/object3d.h"
#include "scene3d/object_table.h"

namespace QEL {

// No tweens of 3D objects and cameras exist yet.
void DeleteTweensOfTarget(const void*) {}

cNode* FindObjectNode(std::uint32_t objectId) {
    return GetObjectPtr(objectId);
}

// Skeletons come with model import; until then no object has one.
int GetObjectSkeletonTweening(const cObject3D&) {
    return -1;
}

} // namespace QEL
