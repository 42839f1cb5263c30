#pragma once
// The script's 2D skeletons (128 buckets, owned) and the family's frame and reset entries.
// Main thread.

#include "foundation/id_table.h"

namespace QEL {

class Skeleton2D;

IdTable<Skeleton2D>& Skeleton2DTable();

// Fills the sprite hooks' skeleton entries and the draw list's skeleton item.
void InstallSkeletonHooks();
// The 2D update pass: every skeleton in table order, after the sprites.
void UpdateAllSkeletons(float step);
// The master reset: takes every skeleton out of the draw list, destroys it, empties the table.
void DeleteAllSkeletons();
// Lists a new skeleton in the table and the draw list.
void RegisterSkeleton(Skeleton2D* skeleton, std::uint32_t id);

} // namespace QEL
