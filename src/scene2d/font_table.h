#pragma once
// The script's TrueType fonts by ID and the new-default-fonts setting. Texts and edit boxes take
// their fonts from here; the built-in font (cFont::GetDefault) is in no table.

#include "foundation/id_table.h"

#include <cstdint>

namespace QEL {

class cFont;
class cText;

IdTable<cFont>& FontTable();

// The font of a script ID (taken by its bit pattern), or null; never reports.
cFont* FindFont(int id);

// Takes the font out of the table and destroys it; a missing ID does nothing. Every text using it
// moves to the built-in font first, and the font-deleted listeners hear of it.
void DeleteFontById(std::uint32_t id);
// For the master reset: every font deleted as above; the print text back to the bitmap
// letters when the new default fonts were on; the setting off.
void DeleteAllFonts();
void ResetNewDefaultFonts();

// Objects beside texts that keep a font (edit boxes) let go of it here; called before the font is
// destroyed and after its texts have moved to the built-in font.
using FontDeletedListener = void (*)(cFont* font);
void AddFontDeletedListener(FontDeletedListener listener);
void RemoveFontDeletedListener(FontDeletedListener listener);

// The text USENEWDEFAULTFONTS switches at once (the print text), or none.
void SetNewDefaultFontsPrintText(cText* text);

} // namespace QEL
