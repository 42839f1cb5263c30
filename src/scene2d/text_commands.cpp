// Script commands over texts and their characters. Thin: each finds its text (TextFor) and calls
// cText.
#include "commands/command_handlers.h"
#include "commands/command_text.h"
#include "foundation/app_errors.h"
#include "foundation/id_table.h"
#include "renderer/shader.h"
#include "renderer/shader_table.h"
#include "scene2d/font.h"
#include "scene2d/font_table.h"
#include "scene2d/image.h"
#include "scene2d/sprite_hooks.h"
#include "scene2d/sprite_manager.h"
#include "scene2d/text.h"
#include "scene2d/text_table.h"
#include "scene2d/text_tween_access.h"

#include <cmath>
#include <memory>
#include <string>

namespace QEL {

namespace {

// Reinterprets the script's signed int bit for bit, so IDs and colour values reach cText as 32-bit
// unsigned. For example, -1 becomes 4294967295, and 300 stays 300, which cText receives unclamped.
std::uint32_t Unsigned(int value) {
    return static_cast<std::uint32_t>(value);
}

// Turns a colour channel stored as 0..1 into a 0..255 script value by rounding to nearest under
// the current rounding mode. For example, 1.0 gives 255, and 0.5 gives 127.5, which rounds to 128
// in the default mode.
int ColorByte(float value) {
    return static_cast<int>(std::nearbyint(value * 255.0f));
}

// A value read from the text of a script ID, or the result type's zero after the message.
template <class Result, class Get>
Result Read(int id, Get get) {
    // TextFor has already reported a missing text, so the getter falls back to Result(), which is
    // 0 for the int and float getters here.
    cText* text = TextFor(id);
    return text ? static_cast<Result>(get(*text)) : Result();
}

void MakeText(std::uint32_t id, const char* string) {
    // Owned here until the table takes it: a text whose filling throws is not left behind.
    auto text = std::make_unique<cText>(0);
    // A null or empty string skips SetString, so the new text keeps the string it was constructed
    // with.
    if (string && *string) text->SetString(string);
    // The ID and manager are set before the text enters the table, so anything that finds it there
    // sees a text that is already complete.
    text->id = id;
    text->SetManager(&SpriteManager());
    // Ownership passes to the table only once Insert has returned; if anything before this throws,
    // the unique_ptr deletes the half-made text.
    TextTable().Insert(text.get(), id);
    text.release();
}

// The text of a script ID, or null after the command's own message: prefix + "Text <ID> does not
// exist" or, with a suffix, prefix + "<ID>" + suffix.
cText* TextOrReport(int id, const char* prefix, const char* suffix = nullptr) {
    // Both the lookup and the message use the unsigned form of the ID, so a script ID of -1 is
    // searched and shown as 4294967295.
    cText* text = TextTable().Find(Unsigned(id));
    if (text) return text;
    const std::string shown = std::to_string(Unsigned(id));
    // For example, ID 5 with the suffix gives "Failed to set shader for text 5 - text does not
    // exist". Without a suffix and with prefix "Failed to set text font - ", it gives "Failed to
    // set text font - Text 5 does not exist".
    ReportError((suffix ? prefix + shown + suffix : prefix + ("Text " + shown + " does not exist")).c_str());
    return nullptr;
}

// The image of a non-zero ID for a font image command; false after the command's message,
// prefix + "Image <ID> does not exist".
bool FontImageArgument(int imageId, const char* prefix, cImage** out) {
    *out = nullptr;
    // Image ID 0 is not an error: it returns true with a null image, which the setters receive as
    // "no image".
    if (imageId == 0) return true;
    *out = ImageTable().Find(Unsigned(imageId));
    // Unlike text IDs, the image ID is printed signed here, so -3 appears as "Image -3 does not
    // exist".
    if (!*out) ReportError((prefix + ("Image " + std::to_string(imageId) + " does not exist")).c_str());
    return *out != nullptr;
}

} // namespace

// ---- the table ----------------------------------------------------------------------------------

IdTable<cText>& TextTable() {
    // Created on first call and shared by every command and hook below; it lives until the program
    // ends.
    static IdTable<cText> table(1024);
    return table;
}

cText* TextFor(int id) {
    cText* text = TextTable().Find(Unsigned(id));
    // This is the plain message used by most commands, with no prefix, e.g. "Text 7 does not
    // exist".
    if (!text) ReportError(("Text " + std::to_string(Unsigned(id)) + " does not exist").c_str());
    return text;
}

void DeleteAllTexts() {
    IdTable<cText>& table = TextTable();
    // Each text is deleted during the walk, and the table's entries are dropped only afterwards,
    // in one Clear.
    for (cText* text = table.First(); text; text = table.Next()) delete text;
    table.Clear();
}

void UpdateTexts(float dt) {
    IdTable<cText>& table = TextTable();
    // Advances every live text by the same frame time, in the table's walk order.
    for (cText* text = table.First(); text; text = table.Next()) text->Update(dt);
}

void InstallTextHooks() {
    // Removing before adding keeps a repeated install from registering the listener twice.
    RemoveShaderDestroyedListener(cText::OnShaderDestroyed);
    AddShaderDestroyedListener(cText::OnShaderDestroyed);
    ImageUserHooks& images = GetImageUserHooks();
    // The image code reports deletions through these hooks: a text's own font image, a default
    // font image, and the test of whether an image is one that texts rely on.
    images.textImageDeleted = [](cText* text, cImage* image) { text->OnImageDeleted(image); };
    images.fontImageDeleted = cText::OnDefaultImageDeleted;
    images.isDefaultFontImage = [](const cImage* image) {
        // Glyph pages of TrueType fonts count as default font images too, alongside the texts'
        // shared bitmap defaults.
        return cText::IsDefaultFontImage(image) || IsGlyphPage(image);
    };

    // Lets the shared draw list sort texts by their depth field and draw them with the same Draw
    // used by DRAWTEXT.
    DrawListKindHooks& list = GetDrawListKindHooks(kDrawListText);
    list.getDepth = [](void* item) { return static_cast<cText*>(item)->depth; };
    list.draw = [](void* item) { static_cast<cText*>(item)->Draw(); };

    // Tweens reach texts only through these functions: findText returns null for an unknown ID
    // with no message, and colour values arrive as int and go through Unsigned like the script
    // commands.
    TextTweenAccess& tweens = GetTextTweenAccess();
    tweens.findText = [](std::uint32_t id) { return TextTable().Find(id); };
    tweens.setX = [](cText* text, float value) { text->SetX(value); };
    tweens.setY = [](cText* text, float value) { text->SetY(value); };
    tweens.setAngle = [](cText* text, float degrees) { text->SetAngle(degrees); };
    tweens.setSize = [](cText* text, float value) { text->SetSize(value); };
    tweens.setSpacing = [](cText* text, float value) { text->SetSpacing(value); };
    tweens.setLineSpacing = [](cText* text, float value) { text->SetLineSpacing(value); };
    tweens.setRed = [](cText* text, int value) { text->SetRed(Unsigned(value)); };
    tweens.setGreen = [](cText* text, int value) { text->SetGreen(Unsigned(value)); };
    tweens.setBlue = [](cText* text, int value) { text->SetBlue(Unsigned(value)); };
    tweens.setAlpha = [](cText* text, int value) { text->SetAlpha(Unsigned(value)); };
    tweens.setCharX = [](cText* text, int index, float value) { text->SetCharX(index, value); };
    tweens.setCharY = [](cText* text, int index, float value) { text->SetCharY(index, value); };
    tweens.setCharAngle = [](cText* text, int index, float degrees) { text->SetCharAngle(index, degrees); };
    tweens.setCharRed = [](cText* text, int index, int value) { text->SetCharRed(index, Unsigned(value)); };
    tweens.setCharGreen = [](cText* text, int index, int value) {
        text->SetCharGreen(index, Unsigned(value));
    };
    tweens.setCharBlue = [](cText* text, int index, int value) { text->SetCharBlue(index, Unsigned(value)); };
    tweens.setCharAlpha = [](cText* text, int index, int value) {
        text->SetCharAlpha(index, Unsigned(value));
    };
}

// ---- creation and lifetime ----------------------------------------------------------------------

void CREATETEXT_0_L_S(int id, const char* string) {
    // A taken ID is reported and the existing text is left untouched, never replaced.
    if (TextTable().Find(Unsigned(id))) {
        ReportError(("Failed to add text " + std::to_string(Unsigned(id)) + " - ID already exists").c_str());
        return;
    }
    MakeText(Unsigned(id), string);
}

int CREATETEXT_L_S(const char* string) {
    // FindFreeId returns 0 when no ID is free, so 0 is never handed out as a text ID.
    const std::uint32_t id = TextTable().FindFreeId(IdTableBase::kHighestAutomaticId);
    if (id == 0) {
        ReportError(
            (std::string("Failed to add text ") + (string ? string : "") + " - no free ID found").c_str());
        return 0;
    }
    MakeText(id, string);
    // The script receives the chosen ID, and 0 means failure.
    return static_cast<int>(id);
}

void DELETETEXT_0_L(int id) {
    // Erase gives back the removed text, or null for an unknown ID; deleting null does nothing, so
    // deleting a missing text is silent and raises no error.
    delete TextTable().Erase(Unsigned(id));
}

void DELETEALLTEXT_0_0() {
    DeleteAllTexts();
}

int GETTEXTEXISTS_L_L(int id) {
    // This is the only text lookup here that never reports: a missing ID simply gives 0.
    return TextTable().Find(Unsigned(id)) ? 1 : 0;
}

void DRAWTEXT_0_L(int id) {
    if (cText* text = TextFor(id)) text->Draw();
}

void FIXTEXTTOSCREEN_0_L_L(int id, int mode) {
    if (cText* text = TextFor(id)) text->FixToScreen(mode != 0);
}

// ---- reading ------------------------------------------------------------------------------------

float GETTEXTX_F_L(int id) {
    // Each getter below reads one public field of the text as it currently stands, without running
    // a layout first.
    return Read<float>(id, [](const cText& t) { return t.x; });
}
float GETTEXTY_F_L(int id) {
    return Read<float>(id, [](const cText& t) { return t.y; });
}
float GETTEXTSIZE_F_L(int id) {
    // Reports effectiveSize rather than the size that was last set.
    return Read<float>(id, [](const cText& t) { return t.effectiveSize; });
}
float GETTEXTSPACING_F_L(int id) {
    return Read<float>(id, [](const cText& t) { return t.spacing; });
}
float GETTEXTLINESPACING_F_L(int id) {
    return Read<float>(id, [](const cText& t) { return t.lineSpacing; });
}
float GETTEXTTOTALWIDTH_F_L(int id) {
    return Read<float>(id, [](const cText& t) { return t.totalWidth; });
}
float GETTEXTTOTALHEIGHT_F_L(int id) {
    return Read<float>(id, [](const cText& t) { return t.totalHeight; });
}
int GETTEXTALIGNMENT_L_L(int id) {
    return Read<int>(id, [](const cText& t) { return t.alignment; });
}
int GETTEXTDEPTH_L_L(int id) {
    return Read<int>(id, [](const cText& t) { return t.depth; });
}
int GETTEXTVISIBLE_L_L(int id) {
    return Read<int>(id, [](const cText& t) { return t.visible ? 1 : 0; });
}
int GETTEXTLENGTH_L_L(int id) {
    return Read<int>(id, [](const cText& t) { return t.GetLength(); });
}
int GETTEXTCOLORRED_L_L(int id) {
    // Colour getters round the stored channel, so a channel stored as 0.2 reads back as 51.
    return Read<int>(id, [](const cText& t) { return ColorByte(t.red); });
}
int GETTEXTCOLORGREEN_L_L(int id) {
    return Read<int>(id, [](const cText& t) { return ColorByte(t.green); });
}
int GETTEXTCOLORBLUE_L_L(int id) {
    return Read<int>(id, [](const cText& t) { return ColorByte(t.blue); });
}
int GETTEXTCOLORALPHA_L_L(int id) {
    return Read<int>(id, [](const cText& t) { return ColorByte(t.alpha); });
}

char* GETTEXTSTRING_S_L(int id) {
    const cText* text = TextFor(id);
    // Returns an empty command string for a missing text, never null.
    if (!text) return NewCommandText("");
    // The byte length is passed along with the text, so the whole UTF-8 string is copied, even
    // where characters span several bytes.
    return NewCommandText(text->GetString().GetText(), text->GetString().GetByteLength());
}

// ---- setting ------------------------------------------------------------------------------------

void SETTEXTSTRING_0_L_S(int id, const char* string) {
    if (cText* text = TextFor(id)) text->SetString(string);
}
void SETTEXTX_0_L_F(int id, float value) {
    if (cText* text = TextFor(id)) text->SetX(value);
}
void SETTEXTY_0_L_F(int id, float value) {
    if (cText* text = TextFor(id)) text->SetY(value);
}
void SETTEXTPOSITION_0_L_F_F(int id, float x, float y) {
    if (cText* text = TextFor(id)) text->SetPosition(x, y);
}
void SETTEXTSIZE_0_L_F(int id, float value) {
    if (cText* text = TextFor(id)) text->SetSize(value);
}
void SETTEXTSPACING_0_L_F(int id, float value) {
    if (cText* text = TextFor(id)) text->SetSpacing(value);
}
void SETTEXTLINESPACING_0_L_F(int id, float value) {
    if (cText* text = TextFor(id)) text->SetLineSpacing(value);
}
void SETTEXTMAXWIDTH_0_L_F(int id, float value) {
    if (cText* text = TextFor(id)) text->SetMaxWidth(value);
}
void SETTEXTALIGNMENT_0_L_L(int id, int mode) {
    if (cText* text = TextFor(id)) text->SetAlignment(mode);
}
void SETTEXTANGLE_0_L_F(int id, float degrees) {
    if (cText* text = TextFor(id)) text->SetAngle(degrees);
}
void SETTEXTANGLERAD_0_L_F(int id, float radians) {
    if (cText* text = TextFor(id)) text->SetAngleRad(radians);
}
void SETTEXTCOLOR_0_L_L_L_L_L(int id, int r, int g, int b, int a) {
    if (cText* text = TextFor(id)) text->SetColor(Unsigned(r), Unsigned(g), Unsigned(b), Unsigned(a));
}
void SETTEXTCOLORRED_0_L_L(int id, int value) {
    if (cText* text = TextFor(id)) text->SetRed(Unsigned(value));
}
void SETTEXTCOLORGREEN_0_L_L(int id, int value) {
    if (cText* text = TextFor(id)) text->SetGreen(Unsigned(value));
}
void SETTEXTCOLORBLUE_0_L_L(int id, int value) {
    if (cText* text = TextFor(id)) text->SetBlue(Unsigned(value));
}
void SETTEXTCOLORALPHA_0_L_L(int id, int value) {
    if (cText* text = TextFor(id)) text->SetAlpha(Unsigned(value));
}
void SETTEXTDEPTH_0_L_L(int id, int depth) {
    if (cText* text = TextFor(id)) text->SetDepth(depth);
}
void SETTEXTVISIBLE_0_L_L(int id, int flag) {
    // Only positive flags show the text, so -1 hides it, whereas bold, fixing to screen and char
    // bold treat any non-zero flag as on.
    if (cText* text = TextFor(id)) text->SetVisible(flag > 0);
}
void SETTEXTTRANSPARENCY_0_L_L(int id, int mode) {
    if (cText* text = TextFor(id)) text->SetTransparency(mode);
}
void SETTEXTSCISSOR_0_L_F_F_F_F(int id, float x1, float y1, float x2, float y2) {
    if (cText* text = TextFor(id)) text->SetScissor(x1, y1, x2, y2);
}
void SETTEXTBOLD_0_L_L(int id, int flag) {
    if (cText* text = TextFor(id)) text->SetBold(flag != 0);
}

void SETTEXTSHADER_0_L_L(int id, int shaderId) {
    // Shader 0 clears the text's own shader. Any other ID goes through FindScriptShader, and its
    // result is passed on as is.
    if (cText* text = TextOrReport(id, "Failed to set shader for text ", " - text does not exist"))
        text->SetShader(shaderId == 0 ? nullptr : FindScriptShader(Unsigned(shaderId)));
}

void SETTEXTSHADERCONSTANTBYNAME_0_L_S_F_F_F_F(int id, const char* name, float x, float y, float z, float w) {
    if (cText* text = TextOrReport(id, "Failed to set shader constant for object ", " - text does not exist"))
        text->SetShaderConstantByName(name, x, y, z, w);
}
void SETTEXTSHADERCONSTANTARRAYBYNAME_0_L_S_L_F_F_F_F(int id, const char* name, int index, float x, float y,
                                                      float z, float w) {
    if (cText* text = TextOrReport(id, "Failed to set shader constant for object ", " - text does not exist"))
        text->SetShaderConstantArrayByName(name, index, 4, x, y, z, w);
}
void SETTEXTSHADERCONSTANTDEFAULT_0_L_S(int id, const char* name) {
    if (cText* text =
            TextOrReport(id, "Failed to set shader constant default for object ", " - text does not exist"))
        text->SetShaderConstantDefault(name);
}

// ---- fonts and font images --------------------------------------------------------------------------------

void SETTEXTFONT_0_L_L(int id, int fontId) {
    // With no suffix, a missing text reports "Failed to set text font - Text <ID> does not exist".
    cText* text = TextOrReport(id, "Failed to set text font - ");
    if (!text) return;
    // Font 0 switches the text to the built-in font.
    if (fontId == 0) {
        text->SetFont(nullptr);
        return;
    }
    cFont* font = FindFont(fontId);
    if (!font) {
        ReportError(("Failed to set text font - Font " + std::to_string(fontId) + " does not exist").c_str());
        return;
    }
    text->SetFont(font);
}

void SETTEXTFONTIMAGE_0_L_L(int id, int imageId) {
    constexpr char kPrefix[] = "Failed to set text font image - ";
    cText* text = TextOrReport(id, kPrefix);
    cImage* image = nullptr;
    // The image is checked only once the text exists, so a command with two bad IDs reports only
    // the missing text.
    if (text && FontImageArgument(imageId, kPrefix, &image)) text->SetFontImage(image);
}
void SETTEXTEXTENDEDFONTIMAGE_0_L_L(int id, int imageId) {
    constexpr char kPrefix[] = "Failed to set text extended font image - ";
    cText* text = TextOrReport(id, kPrefix);
    cImage* image = nullptr;
    if (text && FontImageArgument(imageId, kPrefix, &image)) text->SetExtendedFontImage(image);
}
void SETTEXTDEFAULTFONTIMAGE_0_L(int imageId) {
    cImage* image = nullptr;
    // The shared defaults need no text; a zero ID passes null, which restores the built-in
    // picture.
    if (FontImageArgument(imageId, "Failed to set text default font image - ", &image))
        cText::SetDefaultFontImage(image);
}
void SETTEXTDEFAULTEXTENDEDFONTIMAGE_0_L(int imageId) {
    cImage* image = nullptr;
    if (FontImageArgument(imageId, "Failed to set text default extended font image - ", &image))
        cText::SetDefaultExtendedFontImage(image);
}
void SETTEXTDEFAULTMAGFILTER_0_L(int mode) {
    // These filter modes are forwarded unchecked to the shared defaults.
    cText::SetDefaultMagFilter(mode);
}
void SETTEXTDEFAULTMINFILTER_0_L(int mode) {
    cText::SetDefaultMinFilter(mode);
}

// ---- characters ---------------------------------------------------------------------------------

void SETTEXTCHARX_0_L_L_F(int id, int index, float value) {
    // Character commands pass the index straight to cText, which ignores indices at or past its
    // slot count; getters then return 0.
    if (cText* text = TextFor(id)) text->SetCharX(index, value);
}
void SETTEXTCHARY_0_L_L_F(int id, int index, float value) {
    if (cText* text = TextFor(id)) text->SetCharY(index, value);
}
void SETTEXTCHARPOSITION_0_L_L_F_F(int id, int index, float x, float y) {
    if (cText* text = TextFor(id)) text->SetCharPosition(index, x, y);
}
float GETTEXTCHARX_F_L_L(int id, int index) {
    return Read<float>(id, [index](const cText& t) { return t.GetCharX(index); });
}
float GETTEXTCHARY_F_L_L(int id, int index) {
    return Read<float>(id, [index](const cText& t) { return t.GetCharY(index); });
}
void SETTEXTCHARANGLE_0_L_L_F(int id, int index, float degrees) {
    if (cText* text = TextFor(id)) text->SetCharAngle(index, degrees);
}
void SETTEXTCHARANGLERAD_0_L_L_F(int id, int index, float radians) {
    if (cText* text = TextFor(id)) text->SetCharAngleRad(index, radians);
}
float GETTEXTCHARANGLE_F_L_L(int id, int index) {
    // The stored angle is in radians; multiplying by this float form of 180/π gives degrees,
    // matching SetCharAngle.
    return Read<float>(id, [index](const cText& t) { return t.GetCharAngleRad(index) * 57.2957763671875f; });
}
float GETTEXTCHARANGLERAD_F_L_L(int id, int index) {
    return Read<float>(id, [index](const cText& t) { return t.GetCharAngleRad(index); });
}
void SETTEXTCHARCOLOR_0_L_L_L_L_L_L(int id, int index, int r, int g, int b, int a) {
    if (cText* text = TextFor(id))
        text->SetCharColor(index, Unsigned(r), Unsigned(g), Unsigned(b), Unsigned(a));
}
void SETTEXTCHARCOLORRED_0_L_L_L(int id, int index, int value) {
    if (cText* text = TextFor(id)) text->SetCharRed(index, Unsigned(value));
}
void SETTEXTCHARCOLORGREEN_0_L_L_L(int id, int index, int value) {
    if (cText* text = TextFor(id)) text->SetCharGreen(index, Unsigned(value));
}
void SETTEXTCHARCOLORBLUE_0_L_L_L(int id, int index, int value) {
    if (cText* text = TextFor(id)) text->SetCharBlue(index, Unsigned(value));
}
void SETTEXTCHARCOLORALPHA_0_L_L_L(int id, int index, int value) {
    if (cText* text = TextFor(id)) text->SetCharAlpha(index, Unsigned(value));
}
int GETTEXTCHARCOLORRED_L_L_L(int id, int index) {
    return Read<int>(id, [index](const cText& t) { return t.GetCharRed(index); });
}
int GETTEXTCHARCOLORGREEN_L_L_L(int id, int index) {
    return Read<int>(id, [index](const cText& t) { return t.GetCharGreen(index); });
}
int GETTEXTCHARCOLORBLUE_L_L_L(int id, int index) {
    return Read<int>(id, [index](const cText& t) { return t.GetCharBlue(index); });
}
int GETTEXTCHARCOLORALPHA_L_L_L(int id, int index) {
    return Read<int>(id, [index](const cText& t) { return t.GetCharAlpha(index); });
}
void SETTEXTCHARBOLD_0_L_L_L(int id, int index, int flag) {
    // Any non-zero flag makes the character bold.
    if (cText* text = TextFor(id)) text->SetCharBold(index, flag != 0);
}
int GETTEXTHITTEST_L_L_F_F(int id, float x, float y) {
    // The hit test takes the point in the same units as the text's position, and a missing text
    // counts as a miss.
    return Read<int>(id, [x, y](const cText& t) { return t.GetHitTest(x, y) ? 1 : 0; });
}

} // namespace QEL
