#include "scene3d/scene_links.h"

#include "anim2d/tween_instance.h"
#include "scene3d/object3d.h"
#include "scene3d/object_table.h"

namespace QEL {

void DeleteTweensOfTarget(const void* target) {
    TweenInstance::DeleteTarget(target);
}

cNode* FindObjectNode(std::uint32_t objectId) {
    return GetObjectPtr(objectId);
}

// Skeletons come with model import; until then no object has one.
int GetObjectSkeletonTweening(const cObject3D&) {
    return -1;
}

} // namespace QEL
