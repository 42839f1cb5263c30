#pragma once
// The script's tweens (2048 buckets, every kind in one ID space) and tween chains (512 buckets).
// Both tables own their items. Main thread.

#include "foundation/id_table.h"

namespace QEL {

class Tween;
class TweenChain;

IdTable<Tween>& TweenTable();
IdTable<TweenChain>& TweenChainTable();
// The chain under a script ID, silently null when there is none.
TweenChain* FindChain(int id);

// The master reset's order: instances, then tweens, then chains; automatic IDs restart.
void DeleteAllTweensAndChains();
// Fills the sprite hooks' tween entries (sprite and text destructors).
void InstallTweenHooks();

} // namespace QEL
