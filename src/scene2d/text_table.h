#pragma once
// The script's texts by ID. The table owns them; each made by a creation command is in the draw
// list.

#include "foundation/id_table.h"

#include <cstdint>

namespace QEL {

class cText;

IdTable<cText>& TextTable();

// The text of a script ID, or null after "Text <ID> does not exist" (the ID unsigned).
cText* TextFor(int id);

// Destroys every text of the table and empties it (automatic IDs restart at 100,001).
void DeleteAllTexts();

// cText::Update on every text of the table (the frame's 2D update).
void UpdateTexts(float dt);

// Fills the hooks through which images, the draw list and the tweens reach texts.
void InstallTextHooks();

} // namespace QEL
