// Script commands over TrueType fonts: loading under a chosen or a free ID, deleting, existence
// tests and the new-default-fonts setting.
#include "commands/command_handlers.h"
#include "foundation/app_errors.h"
#include "foundation/id_table.h"
#include "scene2d/font.h"
#include "scene2d/font_table.h"
#include "scene2d/text.h"

#include <algorithm>
#include <string>
#include <vector>

namespace QEL {

namespace {

std::vector<FontDeletedListener> g_listeners;
cText* g_printText = nullptr;

void DestroyFont(cFont* font) {
    // Users move to the built-in font first, so no sized font or glyph is freed while in use.
    cText::OnFontDeleted(font);
    for (FontDeletedListener listener : g_listeners) listener(font);
    delete font;
}

// Step 1 of LOADFONT: true when a font with data went into the table.
bool LoadFontUnder(std::uint32_t id, const char* fileName) {
    if (FontTable().Find(id)) {
        ReportError(("Failed to load font " + std::to_string(id) + " - ID already exists").c_str());
        return false;
    }
    auto* font = new cFont(fileName ? fileName : "");
    if (!font->HasData()) {
        delete font;
        return false;
    }
    FontTable().Insert(font, id);
    return true;
}

// The print text draws the letters it starts with (the default pictures) again.
void PrintTextToLetters() {
    if (!g_printText) return;
    g_printText->SetFontImage(nullptr);
    g_printText->SetExtendedFontImage(nullptr);
}

} // namespace

IdTable<cFont>& FontTable() {
    static IdTable<cFont> table(16);
    return table;
}

cFont* FindFont(int id) {
    return FontTable().Find(static_cast<std::uint32_t>(id));
}

void DeleteFontById(std::uint32_t id) {
    if (cFont* font = FontTable().Erase(id)) DestroyFont(font);
}

void DeleteAllFonts() {
    IdTable<cFont>& table = FontTable();
    for (cFont* font = table.First(); font; font = table.Next()) DestroyFont(font);
    table.Clear();
}

void ResetNewDefaultFonts() {
    if (cText::GetUseNewDefaultFonts()) PrintTextToLetters();
    cText::SetUseNewDefaultFonts(false);
}

void AddFontDeletedListener(FontDeletedListener listener) {
    RemoveFontDeletedListener(listener);
    g_listeners.push_back(listener);
}

void RemoveFontDeletedListener(FontDeletedListener listener) {
    g_listeners.erase(std::remove(g_listeners.begin(), g_listeners.end(), listener), g_listeners.end());
}

void SetNewDefaultFontsPrintText(cText* text) {
    g_printText = text;
}

// ---- commands ------------------------------------------------------------------------------------

void LOADFONT_0_L_S(int id, const char* fileName) {
    LoadFontUnder(static_cast<std::uint32_t>(id), fileName);
}

int LOADFONT_L_S(const char* fileName) {
    const std::uint32_t id = FontTable().FindFreeId(IdTableBase::kHighestAutomaticId);
    if (id == 0) {
        ReportError((std::string("Failed to load font ") + (fileName ? fileName : "") + " - no free ID found")
                        .c_str());
        return 0;
    }
    // 0 when nothing loaded, so the script never holds an ID that names no font.
    return LoadFontUnder(id, fileName) ? static_cast<int>(id) : 0;
}

void DELETEFONT_0_L(int id) {
    DeleteFontById(static_cast<std::uint32_t>(id));
}

int GETFONTEXISTS_L_L(int id) {
    return FindFont(id) ? 1 : 0;
}

int GETSYSTEMFONTEXISTS_L_S(const char* name) {
    return cFont::GetSystemFontExists(name) ? 1 : 0;
}

void USENEWDEFAULTFONTS_0_L(int mode) {
    const bool on = cText::GetUseNewDefaultFonts();
    if (g_printText) {
        if (!on && mode == 1) g_printText->SetFont(nullptr);
        if (on && mode == 0) PrintTextToLetters();
    }
    cText::SetUseNewDefaultFonts(mode != 0);
}

} // namespace QEL
