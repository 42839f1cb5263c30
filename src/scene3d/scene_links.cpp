#include "scene3d/scene_links.h"

namespace QEL {

// No tweens of 3D objects and cameras exist yet.
void DeleteTweensOfTarget(const void*) {}

// No 3D objects exist yet.
cNode* FindObjectNode(std::uint32_t) {
    return nullptr;
}

} // namespace QEL
