#pragma once
// Entry points through which cameras reach families built beside them. Each has a plain body in
// scene_links.cpp until its family fills it in.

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
