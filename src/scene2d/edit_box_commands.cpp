// Script commands over edit boxes: the table, creation and deletion, focus and the properties,
// plus the input update's steps and the press hit tests (InstallEditBoxHooks).
#include "commands/command_handlers.h"
#include "commands/command_text.h"
#include "core/input.h"
#include "foundation/app_errors.h"
#include "foundation/id_table.h"
#include "scene2d/edit_box.h"
#include "scene2d/font_table.h"
#include "scene2d/image.h"
#include "scene2d/sprite_hooks.h"
#include "scene2d/sprite_manager.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace QEL {

namespace {

// The boxes in creation order: the per-frame steps and the focus search walk this list rather
// than the table, whose one shared iterator a script's own walk may be using.
std::vector<cEditBox*>& Boxes() {
    static std::vector<cEditBox*> boxes;
    return boxes;
}

// Finds the box of the ID, and when there is none reports the error and returns null. Every
// command built on Read or Change reports an unknown ID this way.
cEditBox* BoxFor(int id) {
    cEditBox* box = EditBoxTable().Find(static_cast<std::uint32_t>(id));
    if (!box) ReportError(("Edit box " + std::to_string(id) + " does not exist").c_str());
    return box;
}

// Reads one value of the box of the ID. When no box has the ID it returns a value-initialised
// Result after the report, so a getter gives 0 or 0.0 for an unknown box.
template <class Result, class Get>
Result Read(int id, Get get) {
    const cEditBox* box = BoxFor(id);
    return box ? static_cast<Result>(get(*box)) : Result();
}

// Runs the change only on a box that exists. For an unknown ID the box list is untouched and only
// the report is left.
template <class Fn>
void Change(int id, Fn change) {
    if (cEditBox* box = BoxFor(id)) change(*box);
}

// Makes a box and lists it in three places: the ID table, the creation-order list and the sprite
// manager, which then draws it. After this the box is deleted only through Destroy.
void Create(std::uint32_t id) {
    auto box = std::make_unique<cEditBox>();
    box->id = id;
    // Room first, so that the box is in both lists or in neither.
    Boxes().reserve(Boxes().size() + 1);
    EditBoxTable().Insert(box.get(), id);
    Boxes().push_back(box.get());
    SpriteManager().AddEditBox(box.release());
}

// Unlists the box from the sprite manager and the creation-order list, then deletes it. It leaves
// the ID table alone, so a caller erases the ID itself (DELETEEDITBOX_0_L erases first,
// DeleteAllEditBoxes clears the table after).
void Destroy(cEditBox* box) {
    SpriteManager().RemoveEditBox(box);
    std::vector<cEditBox*>& boxes = Boxes();
    boxes.erase(std::remove(boxes.begin(), boxes.end(), box), boxes.end());
    delete box;
}

// Reinterprets a script integer as a table ID; negative values wrap, so -1 becomes 4294967295.
std::uint32_t Unsigned(int value) {
    return static_cast<std::uint32_t>(value);
}

// A press can only land on a box that is both active and visible.
bool Takes(const cEditBox* box, float x, float y) {
    return box->active && box->visible && box->GetHitTest(x, y);
}

// A left press: the first box hit takes the focus and the caret, every other loses the focus.
bool MouseHitTest(float x, float y) {
    // Boxes are tried in creation order. A box later in the list that is also under the point
    // still loses the focus, because only the first hit is kept.
    cEditBox* hit = nullptr;
    for (cEditBox* box : Boxes()) {
        if (!hit && Takes(box, x, y)) {
            hit = box;
            continue;
        }
        box->SetFocus(false);
    }
    if (!hit) return false;
    hit->SetFocus(true);
    hit->SetCursorFromPoint(x, y);
    return true;
}

// A new touch: the first box hit takes the focus; a touch elsewhere takes it from the current box.
bool TouchHitTest(float x, float y) {
    // Unlike the mouse test, a hit here unfocuses no other box. It returns at the first box under
    // the point.
    for (cEditBox* box : Boxes()) {
        if (!Takes(box, x, y)) continue;
        box->SetFocus(true);
        box->SetCursorFromPoint(x, y);
        return true;
    }
    // With no box hit, only the first focused box found in creation order is unfocused.
    if (const int current = FindFocusedEditBox(); current != 0) UnfocusEditBox(current);
    return false;
}

} // namespace

IdTable<cEditBox>& EditBoxTable() {
    // Built on first use and lives for the whole run.
    static IdTable<cEditBox> table(256);
    return table;
}

int FindFocusedEditBox() {
    // Walks the creation-order list, so with several focused boxes the oldest one's ID comes back.
    for (const cEditBox* box : Boxes())
        if (box->focused) return static_cast<int>(box->id);
    return 0;
}

void UnfocusEditBox(int id) {
    // An unknown ID is ignored without any report.
    if (cEditBox* box = EditBoxTable().Find(static_cast<std::uint32_t>(id))) box->SetFocus(false);
}

void DeleteAllEditBoxes() {
    // Walks a copy, because Destroy erases from the very list being walked. The table is cleared
    // afterwards, since Destroy does not touch it.
    for (cEditBox* box : std::vector<cEditBox*>(Boxes())) Destroy(box);
    EditBoxTable().Clear();
}

void InstallEditBoxHooks() {
    DrawListKindHooks& list = GetDrawListKindHooks(kDrawListEditBox);
    // Draw-list items of kind 4 are edit boxes, so the void pointer is cast straight back to one.
    list.getDepth = [](void* item) { return static_cast<cEditBox*>(item)->depth; };
    list.draw = [](void* item) { static_cast<cEditBox*>(item)->Draw(); };
    InputHooks& hooks = GetInputHooks();
    hooks.clearEditBoxChangedFlags = [] {
        // Clears every box's changed flag, so a box's changed flag can be reset here by the input
        // step.
        for (cEditBox* box : Boxes()) box->changed = false;
    };
    hooks.updateEditBoxes = [] {
        // Walks a snapshot of the list, so changes to the list during one box's Update do not
        // disturb the loop.
        for (cEditBox* box : std::vector<cEditBox*>(Boxes())) box->Update();
    };
    hooks.editBoxMouseHitTest = MouseHitTest;
    hooks.editBoxTouchHitTest = TouchHitTest;
}

// ---- creation, deletion and focus ----

void CREATEEDITBOX_0_L(int id) {
    // A duplicate ID is reported and no box is made. The message shows the ID as unsigned, so -1
    // shows as 4294967295.
    if (EditBoxTable().Find(Unsigned(id))) {
        ReportError(
            ("Failed to add edit box " + std::to_string(Unsigned(id)) + " - ID already exists").c_str());
        return;
    }
    Create(Unsigned(id));
}

int CREATEEDITBOX_L_0() {
    // An ID of 0 from the search means every ID up to the automatic limit is taken.
    const std::uint32_t id = EditBoxTable().FindFreeId(IdTableBase::kHighestAutomaticId);
    if (id == 0) {
        ReportError("Failed to add edit box  - no free ID found");
        return 0;
    }
    Create(id);
    return static_cast<int>(id);
}

void DELETEEDITBOX_0_L(int id) {
    // Erase hands back the box it took out of the table. An unknown ID does nothing and reports
    // nothing.
    if (cEditBox* box = EditBoxTable().Erase(Unsigned(id))) Destroy(box);
}

int GETEDITBOXEXISTS_L_L(int id) {
    // Only a query: a missing box gives 0 with no error report.
    return EditBoxTable().Find(Unsigned(id)) ? 1 : 0;
}

int GETCURRENTEDITBOX_L_0() {
    return FindFocusedEditBox();
}

cEditBox* CurrentEditBox() {
    // Gives the first focused box in creation order, the same box whose ID FindFocusedEditBox
    // returns.
    for (cEditBox* box : Boxes())
        if (box->focused) return box;
    return nullptr;
}

void SETEDITBOXFOCUS_0_L_L(int id, int focus) {
    // Only a positive value gives the focus; 0 and negative values take it away.
    Change(id, [&](cEditBox& b) { b.SetFocus(focus > 0); });
}

int GETEDITBOXHASFOCUS_L_L(int id) {
    return Read<int>(id, [](const cEditBox& b) { return b.focused ? 1 : 0; });
}

int GETEDITBOXCHANGED_L_L(int id) {
    return Read<int>(id, [](const cEditBox& b) { return b.changed ? 1 : 0; });
}

void SETEDITBOXACTIVE_0_L_L(int id, int on) {
    // An inactive box is skipped by both press hit tests.
    Change(id, [&](cEditBox& b) { b.active = on > 0; });
}

int GETEDITBOXACTIVE_L_L(int id) {
    return Read<int>(id, [](const cEditBox& b) { return b.active ? 1 : 0; });
}

void SETEDITBOXVISIBLE_0_L_L(int id, int on) {
    // A hidden box is skipped by both press hit tests as well as left undrawn.
    Change(id, [&](cEditBox& b) { b.visible = on > 0; });
}

int GETEDITBOXVISIBLE_L_L(int id) {
    return Read<int>(id, [](const cEditBox& b) { return b.visible ? 1 : 0; });
}

// ---- geometry ----

void SETEDITBOXPOSITION_0_L_F_F(int id, float x, float y) {
    Change(id, [&](cEditBox& b) { b.SetPosition(x, y); });
}

void SETEDITBOXSIZE_0_L_F_F(int id, float width, float height) {
    Change(id, [&](cEditBox& b) { b.SetSize(width, height); });
}

void SETEDITBOXDEPTH_0_L_L(int id, int depth) {
    Change(id, [&](cEditBox& b) { b.SetDepth(depth); });
}

void SETEDITBOXBORDERSIZE_0_L_F(int id, float size) {
    Change(id, [&](cEditBox& b) { b.SetBorderSize(size); });
}

void SETEDITBOXSCISSOR_0_L_F_F_F_F(int id, float x1, float y1, float x2, float y2) {
    Change(id, [&](cEditBox& b) { b.SetScissor(x1, y1, x2, y2); });
}

void FIXEDITBOXTOSCREEN_0_L_L(int id, int on) {
    Change(id, [&](cEditBox& b) { b.FixToScreen(on > 0); });
}

float GETEDITBOXX_F_L(int id) {
    return Read<float>(id, [](const cEditBox& b) { return b.x; });
}

float GETEDITBOXY_F_L(int id) {
    return Read<float>(id, [](const cEditBox& b) { return b.y; });
}

float GETEDITBOXWIDTH_F_L(int id) {
    return Read<float>(id, [](const cEditBox& b) { return b.width; });
}

float GETEDITBOXHEIGHT_F_L(int id) {
    return Read<float>(id, [](const cEditBox& b) { return b.height; });
}

int GETEDITBOXDEPTH_L_L(int id) {
    return Read<int>(id, [](const cEditBox& b) { return b.depth; });
}

// ---- text ----

void SETEDITBOXTEXT_0_L_S(int id, const char* text) {
    Change(id, [&](cEditBox& b) { b.SetText(text); });
}

char* GETEDITBOXTEXT_S_L(int id) {
    const cEditBox* box = BoxFor(id);
    // After the missing-box report the script still gets an empty text to own.
    if (!box) return NewCommandText("");
    // Copies by byte length, so the whole stored UTF-8 text is passed.
    return NewCommandText(box->GetText().GetText(), box->GetText().GetByteLength());
}

int GETEDITBOXLINES_L_L(int id) {
    return Read<int>(id, [](const cEditBox& b) { return b.GetLines(); });
}

void SETEDITBOXTEXTSIZE_0_L_F(int id, float size) {
    Change(id, [&](cEditBox& b) { b.SetTextSize(size); });
}

void SETEDITBOXTEXTCOLOR_0_L_L_L_L(int id, int red, int green, int blue) {
    Change(id, [&](cEditBox& b) { b.SetTextColor(Unsigned(red), Unsigned(green), Unsigned(blue)); });
}

void SETEDITBOXFONT_0_L_L(int id, int fontId) {
    cEditBox* box = BoxFor(id);
    if (!box) return;
    cFont* font = nullptr;
    // Font ID 0 selects no font, which means the built-in TrueType font. Any other ID must name an
    // existing font, or the box keeps its current font.
    if (fontId != 0) {
        font = FindFont(fontId);
        if (!font) {
            ReportError(
                ("Failed to set edit box font - Font " + std::to_string(fontId) + " does not exist").c_str());
            return;
        }
    }
    box->SetFont(font);
}

void SETEDITBOXFONTIMAGE_0_L_L(int id, int imageId) {
    cEditBox* box = BoxFor(id);
    if (!box) return;
    cImage* image = nullptr;
    // Image ID 0 clears the image. An unknown non-zero ID is reported and leaves the box as it
    // was.
    if (imageId != 0 && !(image = ImageTable().Find(Unsigned(imageId)))) {
        ReportError(
            ("Failed to set edit box font - Image " + std::to_string(imageId) + " does not exist").c_str());
        return;
    }
    box->SetFontImage(image);
}

void SETEDITBOXEXTENDEDFONTIMAGE_0_L_L(int id, int imageId) {
    cEditBox* box = BoxFor(id);
    if (!box) return;
    cImage* image = nullptr;
    // Same rule as the font image: 0 clears the image, and an unknown ID leaves the box unchanged.
    if (imageId != 0 && !(image = ImageTable().Find(Unsigned(imageId)))) {
        ReportError(
            ("Failed to set edit box extended font - Image " + std::to_string(imageId) + " does not exist")
                .c_str());
        return;
    }
    box->SetExtendedFontImage(image);
}

void SETEDITBOXMULTILINE_0_L_L(int id, int on) {
    Change(id, [&](cEditBox& b) { b.SetMultiLine(on > 0); });
}

void SETEDITBOXWRAPMODE_0_L_L(int id, int mode) {
    Change(id, [&](cEditBox& b) { b.SetWrapMode(mode); });
}

void SETEDITBOXMAXCHARS_0_L_L(int id, int count) {
    // Stored as given, with no range check on the count.
    Change(id, [&](cEditBox& b) { b.maxChars = count; });
}

void SETEDITBOXMAXLINES_0_L_L(int id, int count) {
    Change(id, [&](cEditBox& b) { b.maxLines = count; });
}

void SETEDITBOXPASSWORDMODE_0_L_L(int id, int mode) {
    // Only mode 1 turns password mode on; any other value turns it off.
    Change(id, [&](cEditBox& b) { b.password = mode == 1; });
}

void SETEDITBOXINPUTTYPE_0_L_L(int id, int type) {
    Change(id, [&](cEditBox& b) { b.inputType = type; });
}

void SETEDITBOXUSEALTERNATEINPUT_0_L_L(int id, int mode) {
    // Only mode 1 turns alternate input on; any other value turns it off.
    Change(id, [&](cEditBox& b) { b.alternateInput = mode == 1; });
}

// ---- caret and appearance ----

void SETEDITBOXCURSORPOSITION_0_L_L(int id, int position) {
    Change(id, [&](cEditBox& b) { b.SetCursorPosition(position); });
}

int GETEDITBOXCURSORPOSITION_L_L(int id) {
    return Read<int>(id, [](const cEditBox& b) { return b.cursorPos; });
}

void SETEDITBOXCURSORBLINKTIME_0_L_F(int id, float seconds) {
    // A negative blink time is stored as 0.
    Change(id, [&](cEditBox& b) { b.blinkTime = std::max(seconds, 0.0f); });
}

void SETEDITBOXCURSORWIDTH_0_L_F(int id, float width) {
    Change(id, [&](cEditBox& b) { b.SetCursorWidth(width); });
}

void SETEDITBOXCURSORCOLOR_0_L_L_L_L(int id, int red, int green, int blue) {
    Change(id, [&](cEditBox& b) { b.SetCursorColor(Unsigned(red), Unsigned(green), Unsigned(blue)); });
}

void SETEDITBOXBACKGROUNDCOLOR_0_L_L_L_L_L(int id, int red, int green, int blue, int alpha) {
    Change(id, [&](cEditBox& b) {
        b.SetBackgroundColor(Unsigned(red), Unsigned(green), Unsigned(blue), Unsigned(alpha));
    });
}

void SETEDITBOXBORDERCOLOR_0_L_L_L_L_L(int id, int red, int green, int blue, int alpha) {
    Change(id, [&](cEditBox& b) {
        b.SetBorderColor(Unsigned(red), Unsigned(green), Unsigned(blue), Unsigned(alpha));
    });
}

void SETEDITBOXBACKGROUNDIMAGE_0_L_L(int id, int imageId) {
    // Any ID not in the image table, 0 included, passes null with no error report. The font image
    // commands report that case instead.
    Change(id, [&](cEditBox& b) { b.SetBackgroundImage(ImageTable().Find(Unsigned(imageId))); });
}

void SETEDITBOXBORDERIMAGE_0_L_L(int id, int imageId) {
    // As with the background image, an unknown ID passes null silently.
    Change(id, [&](cEditBox& b) { b.SetBorderImage(ImageTable().Find(Unsigned(imageId))); });
}

} // namespace QEL
