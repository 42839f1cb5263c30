#pragma once
// The script's sprites by ID (32,768 buckets). The table owns them; the draw list lists those
// made by the image, file and clone commands (not dummy sprites).

#include "foundation/id_table.h"

#include <cstdint>

namespace QEL {

class cSprite;

IdTable<cSprite>& SpriteTable();

// The sprite of a script ID, or null after "Sprite <ID> does not exist" (the ID unsigned).
cSprite* SpriteFor(int id);

// Takes the sprite out of the table and the draw list and destroys it; a missing ID does nothing.
void DeleteSpriteById(std::uint32_t id);
// Destroys every sprite of the table, empties it (automatic IDs restart at 100,001) and drops
// every sprite item of the draw list.
void DeleteAllSprites();

} // namespace QEL
