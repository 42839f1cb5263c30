/*
 * Passes each call straight to the module that holds the data: tween deletion to TweenInstance,
 * lookup to the object table, and blend state to the object's own skeleton.
 */
#include "scene3d/scene_links.h"

#include "anim2d/tween_instance.h"
#include "scene3d/object3d.h"
#include "scene3d/object_table.h"
#include "scene3d/skeleton3d.h"

namespace QEL {

void DeleteTweensOfTarget(const void* target) {
    TweenInstance::DeleteTarget(target);
}

cNode* FindObjectNode(std::uint32_t objectId) {
    return GetObjectPtr(objectId);
}

int GetObjectSkeletonTweening(const cObject3D& object) {
    return object.skeleton ? object.skeleton->IsTweening() : -1;
}

} // namespace QEL
