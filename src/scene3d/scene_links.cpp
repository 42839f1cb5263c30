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

} // namespace QEL
