#pragma once
// Three services the cameras and objects reach through this small header rather than through the
// tween, object-table and skeleton headers: freeing the tweens of a destroyed target, an object's
// node by ID, and a skeleton's blend state.

#include <cstdint>

namespace QEL {

class cNode;
class cObject3D;

// Frees every playing tween whose target is the object or camera being destroyed.
void DeleteTweensOfTarget(const void* target);
// The node of the 3D object with the ID, or null when there is none.
cNode* FindObjectNode(std::uint32_t objectId);
// Whether the object's skeleton is still blending into a newly set animation pose (its tween
// time left is above 0): 1 or 0, or -1 when the object has no skeleton.
int GetObjectSkeletonTweening(const cObject3D& object);

} // namespace QEL
