#pragma once
// Entry points through which cameras reach families built beside them. Each has a plain body in
// scene_links.cpp until its family fills it in.

#include <cstdint>

namespace QEL {

class cNode;

// Frees every playing tween whose target is the object or camera being destroyed.
void DeleteTweensOfTarget(const void* target);
// The node of the 3D object with the ID, or null when there is none.
cNode* FindObjectNode(std::uint32_t objectId);

} // namespace QEL
