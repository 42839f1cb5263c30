// Script commands that make, delete and read sprites and set their placement, look, image and
// shader. Thin: each finds its sprite (SpriteFor) and calls cSprite.
#include "commands/command_handlers.h"
#include "foundation/app_errors.h"
#include "foundation/file.h"
#include "foundation/id_table.h"
#include "renderer/renderer.h"
#include "renderer/shader.h"
#include "renderer/shader_table.h"
#include "scene2d/image.h"
#include "scene2d/sprite.h"
#include "scene2d/sprite_manager.h"
#include "scene2d/sprite_table.h"

#include <cmath>
#include <string>
#include <vector>

namespace QEL {

namespace {

// Reports before + ID + after. The ID is printed unsigned, so a script's -1 appears as 4294967295.
void ReportWithId(const char* before, std::uint32_t id, const char* after) {
    ReportError((before + std::to_string(id) + after).c_str());
}

// The image of a non-zero ID, or null after "Image <ID> does not exist"; ID 0 is no image.
bool ImageArgument(int imageId, cImage** out) {
    *out = nullptr;
    // ID 0 means "no image": the function returns true with out left null, and callers pass that
    // null on.
    if (imageId == 0) return true;
    *out = ImageTable().Find(static_cast<std::uint32_t>(imageId));
    if (!*out) ReportWithId("Image ", static_cast<std::uint32_t>(imageId), " does not exist");
    // Returns false only for a non-zero ID that is missing from ImageTable, after reporting it.
    return *out != nullptr;
}

// Checks the chosen ID of a creation command: not 0 and not taken.
bool FreeChosenId(int id) {
    // Only 0 is refused here; the ID is cast to unsigned before the table lookup, so a negative ID
    // is checked as a large one.
    if (id == 0) {
        ReportErrorF("Failed to create sprite %d, ID must be greater than 0", id);
        return false;
    }
    // A taken ID is refused rather than replacing the sprite that holds it.
    if (SpriteTable().Find(static_cast<std::uint32_t>(id))) {
        ReportErrorF("Failed to create sprite %d, ID already exists", id);
        return false;
    }
    return true;
}

std::uint32_t FreeSpriteId(const char* message) {
    // 0 means no free ID was found up to IdTableBase::kHighestAutomaticId. Every caller then
    // returns 0 to the script.
    std::uint32_t id = SpriteTable().FindFreeId(IdTableBase::kHighestAutomaticId);
    if (id == 0) ReportError(message);
    return id;
}

// The sprite goes into the table first, then into SpriteManager only when listed, and last learns
// its own ID. Dummy sprites pass false, so they are kept in the table but never added to the
// manager.
void Insert(cSprite* sprite, std::uint32_t id, bool listed) {
    SpriteTable().Insert(sprite, id);
    if (listed) SpriteManager().AddSprite(sprite);
    sprite->id = id;
}

int ColorByte(float value) {
    // Maps a 0-to-1 channel to 0-to-255 using the current rounding mode. Under the default
    // round-to-nearest-even mode, 0.5 gives 127.5, which rounds to 128.
    return static_cast<int>(std::nearbyint(value * 255.0f));
}

int FlagOf(const cSprite& sprite, std::uint32_t flag) {
    // Returns 1 when any bit of flag is set, and 0 otherwise.
    return (sprite.flags & flag) ? 1 : 0;
}

// A value read from the sprite of a script ID, or the result type's zero after the message.
template <class Result, class Get>
Result Read(int id, Get get) {
    // An unknown ID has already been reported by SpriteFor; the script then gets Result(), which
    // is 0 here.
    const cSprite* sprite = SpriteFor(id);
    return sprite ? static_cast<Result>(get(*sprite)) : Result();
}

void SetFlag(cSprite* sprite, std::uint32_t flag, bool on) {
    // Sets or clears only the bits of flag and leaves every other bit as it was.
    sprite->flags = on ? sprite->flags | flag : sprite->flags & ~flag;
}

} // namespace

// ---- the table ----------------------------------------------------------------------------------------

IdTable<cSprite>& SpriteTable() {
    // A function-local static, built on the first call and shared by every sprite command.
    static IdTable<cSprite> table(32768);
    return table;
}

cSprite* SpriteFor(int id) {
    // Every setter and getter goes through this lookup, so each one called with an unknown ID
    // reports that ID once.
    cSprite* sprite = SpriteTable().Find(static_cast<std::uint32_t>(id));
    if (!sprite) ReportWithId("Sprite ", static_cast<std::uint32_t>(id), " does not exist");
    return sprite;
}

void DeleteSpriteById(std::uint32_t id) {
    // Erase hands back the removed sprite, or null; an unknown ID is ignored silently, unlike
    // SpriteFor.
    cSprite* sprite = SpriteTable().Erase(id);
    if (!sprite) return;
    // The physics hook runs while the sprite is still alive, before it leaves the manager and is
    // deleted.
    if (const SpritePhysicsHooks& hooks = GetSpritePhysicsHooks(); hooks.spriteDeleted)
        hooks.spriteDeleted(sprite);
    SpriteManager().RemoveSprite(sprite);
    delete sprite;
}

void DeleteAllSprites() {
    IdTable<cSprite>& table = SpriteTable();
    // Out of the draw list first, so that no item ever points at a destroyed sprite.
    SpriteManager().RemoveAllSprites();
    // The table still holds pointers to the deleted sprites until Clear on the next line, so
    // nothing may look a sprite up in between.
    for (cSprite* sprite = table.First(); sprite; sprite = table.Next()) delete sprite;
    table.Clear();
    // Only this single hook runs for a delete-all; spriteDeleted is not called for each sprite
    // here.
    if (const SpritePhysicsHooks& hooks = GetSpritePhysicsHooks(); hooks.allSpritesDeleted)
        hooks.allSpritesDeleted();
}

// ---- creation and lifetime ------------------------------------------------------------------------------

void CREATESPRITE_0_L_L(int id, int imageId) {
    cImage* image = nullptr;
    // The image is checked before the ID, so a bad image is reported even when the ID is also
    // taken. Image ID 0 creates a sprite with no image.
    if (imageId != 0 && !(image = ImageTable().Find(static_cast<std::uint32_t>(imageId)))) {
        ReportErrorF("Failed to create sprite %d, Image %d does not exist", id, imageId);
        return;
    }
    if (!FreeChosenId(id)) return;
    Insert(new cSprite(image), static_cast<std::uint32_t>(id), true);
}

int CREATESPRITE_L_L(int imageId) {
    // The free ID is found before the image is checked. If the image is missing, 0 is returned and
    // the ID stays unused, because nothing was inserted.
    std::uint32_t id = FreeSpriteId("Failed to create sprite - no free sprite IDs found");
    if (id == 0) return 0;
    cImage* image = nullptr;
    if (imageId != 0 && !(image = ImageTable().Find(static_cast<std::uint32_t>(imageId)))) {
        ReportErrorF("Failed to create sprite, Image %d does not exist", imageId);
        return 0;
    }
    Insert(new cSprite(image), id, true);
    return static_cast<int>(id);
}

void LOADSPRITE_0_L_S(int id, const char* fileName) {
    if (!FreeChosenId(id)) return;
    // A null file name becomes an empty string. Whatever the constructor does with the file, the
    // sprite is inserted and the ID taken.
    Insert(new cSprite(Utf8String(fileName ? fileName : "")), static_cast<std::uint32_t>(id), true);
}

int LOADSPRITE_L_S(const char* fileName) {
    std::uint32_t id = FreeSpriteId("Failed to create sprite - no free sprite IDs found");
    if (id == 0) return 0;
    Insert(new cSprite(Utf8String(fileName ? fileName : "")), id, true);
    return static_cast<int>(id);
}

void CREATEDUMMYSPRITE_0_L(int id) {
    if (!FreeChosenId(id)) return;
    // Dummy sprites are inserted with listed false and stay out of SpriteManager.
    Insert(new cSprite(), static_cast<std::uint32_t>(id), false);
}

int CREATEDUMMYSPRITE_L_0() {
    std::uint32_t id = FreeSpriteId("Failed to create dummy sprite - no free sprite IDs found");
    if (id == 0) return 0;
    Insert(new cSprite(), id, false);
    return static_cast<int>(id);
}

void CLONESPRITE_0_L_L(int id, int sourceId) {
    // The source is checked first, then that the new ID is not in the table; the new sprite is
    // built with cSprite's copy constructor.
    cSprite* source = SpriteTable().Find(static_cast<std::uint32_t>(sourceId));
    if (!source) {
        ReportErrorF("Failed to clone sprite, Sprite %d does not exist", sourceId);
        return;
    }
    if (SpriteTable().Find(static_cast<std::uint32_t>(id))) {
        ReportErrorF("Failed to clone sprite, Sprite %d already exists", id);
        return;
    }
    Insert(new cSprite(*source), static_cast<std::uint32_t>(id), true);
}

int CLONESPRITE_L_L(int sourceId) {
    // The source is checked before a free ID is sought, so a missing source reports only its own
    // message.
    cSprite* source = SpriteTable().Find(static_cast<std::uint32_t>(sourceId));
    if (!source) {
        ReportErrorF("Failed to clone sprite, Sprite %d does not exist", sourceId);
        return 0;
    }
    std::uint32_t id = FreeSpriteId("Failed to create sprite - no free sprite IDs found");
    if (id == 0) return 0;
    Insert(new cSprite(*source), id, true);
    return static_cast<int>(id);
}

void DELETESPRITE_0_L(int id) {
    // An unknown ID is ignored without any message.
    DeleteSpriteById(static_cast<std::uint32_t>(id));
}

void DELETEALLSPRITES_0_0() {
    DeleteAllSprites();
}

void DRAWSPRITE_0_L(int id) {
    if (cSprite* sprite = SpriteFor(id)) sprite->Draw();
}

void FIXSPRITETOSCREEN_0_L_L(int id, int mode) {
    // Mode 0 sets kSpriteFollowsView, and any other mode clears it.
    if (cSprite* sprite = SpriteFor(id)) SetFlag(sprite, kSpriteFollowsView, mode == 0);
}

int GETSPRITEEXISTS_L_L(int id) {
    // Uses Find directly, so a missing sprite reports nothing.
    return SpriteTable().Find(static_cast<std::uint32_t>(id)) ? 1 : 0;
}

void* GETSPRITEPTR_P_L(int id) {
    // Returns the sprite pointer, or null for an unknown ID, without any message.
    return SpriteTable().Find(static_cast<std::uint32_t>(id));
}

void LOADSPRITESHADER_0_L_S(int idValue, const char* pixelFile) {
    const auto id = static_cast<std::uint32_t>(idValue);
    Renderer* renderer = ActiveRenderer();
    // Checks run in order: a renderer is present, the ID is not 0, the ID is free, and the file
    // opens. The first failure reports and stops.
    if (!renderer) {
        ReportError("Cannot load shaders without a renderer");
        return;
    }
    if (id == 0) {
        ReportErrorF("Failed to load sprite shader %d, ID must be greater than 0", idValue);
        return;
    }
    if (FindScriptShader(id)) {
        ReportWithId("Failed to load sprite shader ", id, " - ID already exists");
        return;
    }
    cFile file;
    if (!file.OpenToRead(pixelFile)) {
        ReportErrorF("Failed to open pixel shader file \"%s\" for reading", pixelFile ? pixelFile : "");
        return;
    }
    // The buffer is one byte longer than the file so the text can always end in a NUL.
    std::vector<char> text(static_cast<std::size_t>(file.GetSize()) + 1, '\0');
    const int read =
        text.size() > 1 ? file.ReadData(text.data(), static_cast<std::uint32_t>(text.size() - 1)) : 0;
    // The terminator goes after the bytes actually read, or at index 0 if none were read. For a
    // 10-byte file fully read, the 11-byte buffer gets text[10] = 0.
    text[read > 0 ? static_cast<std::size_t>(read) : 0] = '\0';
    file.Close();
    // The pixel source is paired with the renderer's sprite vertex source.
    cShader* shader = renderer->LoadShader(renderer->GetSpriteVertexShaderSource(), text.data(),
                                           "Default Sprite Shader", pixelFile ? pixelFile : "");
    // The table gets an entry only when LoadShader returns a shader; a failed load adds no entry
    // and gives no message here.
    if (shader) ShaderTable().Insert(shader, id);
}

int LOADSPRITESHADER_L_S(const char* pixelFile) {
    // The ID is taken from the shader table, not the sprite table.
    std::uint32_t id = ShaderTable().FindFreeId(IdTableBase::kHighestAutomaticId);
    if (id == 0) {
        ReportError("Failed to load sprite shader - No free IDs found");
        return 0;
    }
    LOADSPRITESHADER_0_L_S(static_cast<int>(id), pixelFile);
    // The ID is returned even if the load above failed, because LOADSPRITESHADER_0_L_S gives no
    // result.
    return static_cast<int>(id);
}

int GETMANAGEDSPRITECOUNT_L_0() {
    // The manager's counts are cast to int for the script.
    return static_cast<int>(SpriteManager().GetManagedCount());
}

int GETMANAGEDSPRITEDRAWNCOUNT_L_0() {
    return static_cast<int>(SpriteManager().GetDrawnCount());
}

int GETMANAGEDSPRITEDRAWCALLS_L_0() {
    return static_cast<int>(SpriteManager().GetDrawCalls());
}

int GETMANAGEDSPRITESORTEDCOUNT_L_0() {
    return static_cast<int>(SpriteManager().GetSortedCount());
}

// ---- setters ------------------------------------------------------------------------------------------

void SETSPRITEX_0_L_F(int id, float x) {
    // Each setter reports an unknown ID through SpriteFor and then does nothing.
    if (cSprite* sprite = SpriteFor(id)) sprite->SetX(x);
}

void SETSPRITEY_0_L_F(int id, float y) {
    if (cSprite* sprite = SpriteFor(id)) sprite->SetY(y);
}

void SETSPRITEPOSITION_0_L_F_F(int id, float x, float y) {
    if (cSprite* sprite = SpriteFor(id)) sprite->SetPosition(x, y);
}

void SETSPRITEPOSITIONBYOFFSET_0_L_F_F(int id, float x, float y) {
    if (cSprite* sprite = SpriteFor(id)) sprite->SetPositionByOffset(x, y);
}

void SETSPRITEOFFSET_0_L_F_F(int id, float x, float y) {
    if (cSprite* sprite = SpriteFor(id)) sprite->SetOffset(x, y);
}

void SETSPRITEANGLE_0_L_F(int id, float degrees) {
    if (cSprite* sprite = SpriteFor(id)) sprite->SetAngle(degrees);
}

void SETSPRITEANGLERAD_0_L_F(int id, float radians) {
    if (cSprite* sprite = SpriteFor(id)) sprite->SetAngleRad(radians);
}

void SETSPRITESIZE_0_L_F_F(int id, float width, float height) {
    // Passes true as the third argument of SetSize, as SetAnimation also does.
    if (cSprite* sprite = SpriteFor(id)) sprite->SetSize(width, height, true);
}

void SETSPRITESCALE_0_L_F_F(int id, float sx, float sy) {
    if (cSprite* sprite = SpriteFor(id)) sprite->SetScale(sx, sy);
}

void SETSPRITESCALEBYOFFSET_0_L_F_F(int id, float sx, float sy) {
    if (cSprite* sprite = SpriteFor(id)) sprite->SetScaleByOffset(sx, sy);
}

void SETSPRITEDEPTH_0_L_L(int id, int depth) {
    if (cSprite* sprite = SpriteFor(id)) sprite->SetDepth(depth);
}

void SETSPRITECOLOR_0_L_L_L_L_L(int id, int red, int green, int blue, int alpha) {
    if (cSprite* sprite = SpriteFor(id)) {
        // The channels are cast to unsigned with no clamping here, so a negative value reaches
        // SetColor as a large number.
        sprite->SetColor(static_cast<std::uint32_t>(red), static_cast<std::uint32_t>(green),
                         static_cast<std::uint32_t>(blue), static_cast<std::uint32_t>(alpha));
    }
}

void SETSPRITECOLORRED_0_L_L(int id, int value) {
    if (cSprite* sprite = SpriteFor(id)) sprite->SetRed(static_cast<std::uint32_t>(value));
}

void SETSPRITECOLORGREEN_0_L_L(int id, int value) {
    if (cSprite* sprite = SpriteFor(id)) sprite->SetGreen(static_cast<std::uint32_t>(value));
}

void SETSPRITECOLORBLUE_0_L_L(int id, int value) {
    if (cSprite* sprite = SpriteFor(id)) sprite->SetBlue(static_cast<std::uint32_t>(value));
}

void SETSPRITECOLORALPHA_0_L_L(int id, int value) {
    if (cSprite* sprite = SpriteFor(id)) sprite->SetAlpha(static_cast<std::uint32_t>(value));
}

void SETSPRITEVISIBLE_0_L_L(int id, int value) {
    // Any positive value sets the flag; 0 or a negative value clears it.
    if (cSprite* sprite = SpriteFor(id)) SetFlag(sprite, kSpriteVisible, value > 0);
}

void SETSPRITEACTIVE_0_L_L(int id, int value) {
    if (cSprite* sprite = SpriteFor(id)) SetFlag(sprite, kSpriteActive, value > 0);
}

void SETSPRITESNAP_0_L_L(int id, int value) {
    if (cSprite* sprite = SpriteFor(id)) SetFlag(sprite, kSpriteSnap, value > 0);
}

void SETSPRITEFLIP_0_L_L_L(int id, int horizontal, int vertical) {
    // Any non-zero value turns a flip on.
    if (cSprite* sprite = SpriteFor(id)) sprite->SetFlip(horizontal != 0, vertical != 0);
}

void SETSPRITETRANSPARENCY_0_L_L(int id, int mode) {
    if (cSprite* sprite = SpriteFor(id)) sprite->SetTransparency(mode);
}

void SETSPRITEBLENDMODES_0_L_L_L(int id, int source, int destination) {
    if (cSprite* sprite = SpriteFor(id)) sprite->SetBlendModes(source, destination);
}

void SETSPRITESCISSOR_0_L_F_F_F_F(int id, float x1, float y1, float x2, float y2) {
    if (cSprite* sprite = SpriteFor(id)) sprite->SetScissor(x1, y1, x2, y2);
}

void SETSPRITESHADER_0_L_L(int id, int shaderId) {
    // Finds the sprite directly so it can give its own message instead of SpriteFor's.
    cSprite* sprite = SpriteTable().Find(static_cast<std::uint32_t>(id));
    if (!sprite) {
        ReportWithId("Failed to set shader for sprite ", static_cast<std::uint32_t>(id),
                     " - sprite does not exist");
        return;
    }
    // Shader ID 0 passes null to SetShader; any other ID is looked up with FindScriptShader.
    sprite->SetShader(shaderId == 0 ? nullptr : FindScriptShader(static_cast<std::uint32_t>(shaderId)));
}

void SETSPRITEIMAGE_0_L_L_L(int id, int imageId, int shape) {
    cImage* image = nullptr;
    // The image is checked first, so for a bad image ID the sprite is never looked up. Any
    // positive shape passes true.
    if (!ImageArgument(imageId, &image)) return;
    if (cSprite* sprite = SpriteFor(id)) sprite->SetImage(image, shape > 0);
}

void SETSPRITEIMAGE_0_L_L(int id, int imageId) {
    // Calls the three-argument form with shape 0, which passes false to SetImage.
    SETSPRITEIMAGE_0_L_L_L(id, imageId, 0);
}

void SETSPRITEADDITIONALIMAGE_0_L_L_L(int id, int imageId, int stage) {
    // The stage is checked before the image or the sprite, so only stages 1 to 7 reach
    // SetAdditionalImage.
    if (stage < 1 || stage > 7) {
        ReportError("SetSpriteAdditionalImage using invalid stage index, must be in the range 1 to 7");
        return;
    }
    cImage* image = nullptr;
    if (!ImageArgument(imageId, &image)) return;
    if (cSprite* sprite = SpriteFor(id)) sprite->SetAdditionalImage(image, stage);
}

// ---- getters: an absent sprite gives its message and 0 ----------------------------------------------

float GETSPRITEX_F_L(int id) {
    return Read<float>(id, [](const cSprite& s) { return s.GetX(); });
}

float GETSPRITEY_F_L(int id) {
    return Read<float>(id, [](const cSprite& s) { return s.GetY(); });
}

float GETSPRITEXBYOFFSET_F_L(int id) {
    // The x and y fields are returned as stored, while GETSPRITEX and GETSPRITEY go through GetX
    // and GetY.
    return Read<float>(id, [](const cSprite& s) { return s.x; });
}

float GETSPRITEYBYOFFSET_F_L(int id) {
    return Read<float>(id, [](const cSprite& s) { return s.y; });
}

float GETSPRITEOFFSETX_F_L(int id) {
    return Read<float>(id, [](const cSprite& s) { return s.offsetX; });
}

float GETSPRITEOFFSETY_F_L(int id) {
    return Read<float>(id, [](const cSprite& s) { return s.offsetY; });
}

float GETSPRITEANGLE_F_L(int id) {
    // angle is held in radians; multiplying by 180/π gives degrees.
    return Read<float>(id, [](const cSprite& s) { return s.angle * 57.2957763671875f; });
}

float GETSPRITEANGLERAD_F_L(int id) {
    return Read<float>(id, [](const cSprite& s) { return s.angle; });
}

float GETSPRITEWIDTH_F_L(int id) {
    return Read<float>(id, [](const cSprite& s) { return s.width; });
}

float GETSPRITEHEIGHT_F_L(int id) {
    return Read<float>(id, [](const cSprite& s) { return s.height; });
}

float GETSPRITESCALEX_F_L(int id) {
    return Read<float>(id, [](const cSprite& s) { return s.GetScaleX(); });
}

float GETSPRITESCALEY_F_L(int id) {
    return Read<float>(id, [](const cSprite& s) { return s.GetScaleY(); });
}

int GETSPRITEDEPTH_L_L(int id) {
    return Read<int>(id, [](const cSprite& s) { return s.depth; });
}

int GETSPRITECOLORRED_L_L(int id) {
    // Each colour channel is stored from 0 to 1 and returned as a 0-to-255 byte through ColorByte.
    return Read<int>(id, [](const cSprite& s) { return ColorByte(s.red); });
}

int GETSPRITECOLORGREEN_L_L(int id) {
    return Read<int>(id, [](const cSprite& s) { return ColorByte(s.green); });
}

int GETSPRITECOLORBLUE_L_L(int id) {
    return Read<int>(id, [](const cSprite& s) { return ColorByte(s.blue); });
}

int GETSPRITECOLORALPHA_L_L(int id) {
    return Read<int>(id, [](const cSprite& s) { return ColorByte(s.alpha); });
}

int GETSPRITEVISIBLE_L_L(int id) {
    return Read<int>(id, [](const cSprite& s) { return FlagOf(s, kSpriteVisible); });
}

int GETSPRITEACTIVE_L_L(int id) {
    return Read<int>(id, [](const cSprite& s) { return FlagOf(s, kSpriteActive); });
}

int GETSPRITEFLIPPEDH_L_L(int id) {
    return Read<int>(id, [](const cSprite& s) { return FlagOf(s, kSpriteFlipH); });
}

int GETSPRITEFLIPPEDV_L_L(int id) {
    return Read<int>(id, [](const cSprite& s) { return FlagOf(s, kSpriteFlipV); });
}

int GETSPRITETRANSPARENCY_L_L(int id) {
    // The transparency mode is returned as stored.
    return Read<int>(id, [](const cSprite& s) { return s.transparencyMode; });
}

int GETSPRITEIMAGEID_L_L(int id) {
    // The imageId field is cast to int for the script.
    return Read<int>(id, [](const cSprite& s) { return static_cast<int>(s.imageId); });
}

} // namespace QEL
