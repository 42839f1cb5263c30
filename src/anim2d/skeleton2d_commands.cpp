// The 2D skeleton table, its hooks into sprites and the draw list, and the script commands that
// create, query, pose and play skeletons and fix sprites to their bones.
#include "anim2d/skeleton2d_commands.h"

#include "anim2d/skeleton2d.h"
#include "commands/command_handlers.h"
#include "foundation/app_errors.h"
#include "foundation/id_table.h"
#include "scene2d/image.h"
#include "scene2d/sprite.h"
#include "scene2d/sprite_hooks.h"
#include "scene2d/sprite_manager.h"
#include "scene2d/sprite_table.h"

#include <string>

namespace QEL {

namespace {

// Keeps every script-created 2D skeleton in one ID table, wires skeleton callbacks into the sprite
// and draw-list hook tables, and implements the script commands over that table. Most commands
// look the skeleton up by ID. When it is missing they report a formatted error and return a
// neutral value (0, 0.0 or -1); otherwise they forward to a Skeleton2D or Bone2D member. Creation
// and loading share one rule: an ID of 0, or one already in use, is refused. A new skeleton goes
// through RegisterSkeleton, so the table and the sprite manager list it together. Deletion undoes
// both before freeing it.
constexpr int kDrawListSkeletonKind = 5;

// Looks up without reporting; the int is reinterpreted as unsigned, so -1 searches for key
// 4294967295.
Skeleton2D* Find(int id) {
    return Skeleton2DTable().Find(static_cast<std::uint32_t>(id));
}

// The skeleton of a script ID, or null after the handler's message (with the ID for %d).
Skeleton2D* SkeletonFor(int id, const char* message) {
    Skeleton2D* skeleton = Find(id);
    if (!skeleton) ReportErrorF(message, id);
    return skeleton;
}

constexpr const char* kBoneMessage = "Failed to get bone for skeleton %d - ID does not exist";

// A bone getter: 0.0 for an index past the bones, without a report.
template <class Get>
float BoneValue(int id, int index, Get get) {
    Skeleton2D* skeleton = SkeletonFor(id, kBoneMessage);
    if (!skeleton) return 0.0f;
    const Bone2D* bone = skeleton->GetBone(static_cast<std::uint32_t>(index));
    return bone ? get(*bone) : 0.0f;
}

template <class Set>
void SetBone(int id, int index, const char* message, Set set) {
    Skeleton2D* skeleton = SkeletonFor(id, message);
    if (!skeleton) return;
    // A missing skeleton is reported, but a bone index with no bone is ignored silently.
    if (Bone2D* bone = skeleton->GetBone(static_cast<std::uint32_t>(index))) set(*bone);
}

void DetachHook(Skeleton2D* skeleton, cSprite* sprite) {
    skeleton->DetachSprite(sprite);
}

void AttachHook(Skeleton2D* skeleton, cSprite* sprite, int zOrder) {
    skeleton->AttachSprite(sprite, zOrder);
}

// Copies the bone's world pose for the sprite code and always answers true; scale compensation is
// marked only for bones carrying kBoneSpriter.
bool BoneTransformHook(const Bone2D* bone, BoneWorldTransform* out) {
    out->x = bone->worldX;
    out->y = bone->worldY;
    out->scaleX = bone->worldScaleX;
    out->scaleY = bone->worldScaleY;
    out->m00 = bone->m00, out->m01 = bone->m01, out->m10 = bone->m10, out->m11 = bone->m11;
    out->scaleCompensation = (bone->flags & kBoneSpriter) != 0;
    return true;
}

// The draw list passes its item as void*, and both of these hooks read it as a Skeleton2D, so only
// skeletons may be listed under kDrawListSkeletonKind.
int DepthHook(void* item) {
    return static_cast<Skeleton2D*>(item)->depth;
}

void DrawHook(void* item) {
    static_cast<Skeleton2D*>(item)->Draw();
}

} // namespace

IdTable<Skeleton2D>& Skeleton2DTable() {
    // A function-local static, built on the first call, so any command may run first; skeletons in
    // it are freed by the delete commands.
    static IdTable<Skeleton2D> table(128);
    return table;
}

// The sprite and draw-list code reach skeletons through these pointers, so this has to run before
// any sprite is attached or any skeleton is drawn.
void InstallSkeletonHooks() {
    SpriteAnimHooks& hooks = GetSpriteAnimHooks();
    hooks.detachFromSkeleton = &DetachHook;
    hooks.attachToSkeleton = &AttachHook;
    hooks.getBoneTransform = &BoneTransformHook;
    DrawListKindHooks& item = GetDrawListKindHooks(kDrawListSkeletonKind);
    item.getDepth = &DepthHook;
    item.draw = &DrawHook;
}

void UpdateAllSkeletons(float step) {
    IdTable<Skeleton2D>& table = Skeleton2DTable();
    // Every skeleton advances by the same step; an empty table does nothing.
    for (Skeleton2D* skeleton = table.First(); skeleton; skeleton = table.Next()) skeleton->Update(step);
}

void DeleteAllSkeletons() {
    IdTable<Skeleton2D>& table = Skeleton2DTable();
    for (Skeleton2D* skeleton = table.First(); skeleton; skeleton = table.Next()) {
        // Each skeleton leaves the sprite manager before it is freed, so nothing there keeps its
        // pointer; Clear then empties the table's entries.
        SpriteManager().RemoveSkeleton2D(skeleton);
        delete skeleton;
    }
    table.Clear();
}

void RegisterSkeleton(Skeleton2D* skeleton, std::uint32_t id) {
    // The id is stored on the skeleton before it is listed, and the sprite manager learns of it
    // before the table takes ownership.
    skeleton->id = id;
    SpriteManager().AddSkeleton2D(skeleton);
    Skeleton2DTable().Insert(skeleton, id);
}

// ---- creation and deletion ----

void CREATESKELETON2D_0_L(int id) {
    // Only 0 is refused here; a negative ID passes and becomes a large unsigned key.
    if (id == 0) {
        ReportErrorF("Failed to create 2D skeleton %d, ID must be greater than 0", id);
        return;
    }
    if (Find(id)) {
        // std::to_string of the unsigned value shows the key actually used, so -1 appears as
        // 4294967295 rather than -1.
        ReportError(("Failed to create 2D skeleton " + std::to_string(static_cast<std::uint32_t>(id)) +
                     " - ID already exists")
                        .c_str());
        return;
    }
    RegisterSkeleton(new Skeleton2D(), static_cast<std::uint32_t>(id));
}

int CREATESKELETON2D_L_0() {
    // Searches for an unused ID up to kHighestAutomaticId, with 0 meaning none is free; the found
    // ID then passes both checks in the create call below.
    const std::uint32_t id = Skeleton2DTable().FindFreeId(IdTableBase::kHighestAutomaticId);
    if (id == 0) {
        ReportError("Failed to create 2D skeleton - No free IDs found");
        return 0;
    }
    CREATESKELETON2D_0_L(static_cast<int>(id));
    return static_cast<int>(id);
}

int GETSKELETON2DEXISTS_L_L(int id) {
    return Find(id) ? 1 : 0;
}

void DELETESKELETON2D_0_L(int id) {
    // Erase both unlists the skeleton and returns it; an unknown ID is ignored without a report.
    Skeleton2D* skeleton = Skeleton2DTable().Erase(static_cast<std::uint32_t>(id));
    if (!skeleton) return;
    // Removed from the sprite manager before delete, so the draw list holds no freed pointer.
    SpriteManager().RemoveSkeleton2D(skeleton);
    delete skeleton;
}

// ---- skeleton settings and queries ----

void SETSKELETON2DPOSITION_0_L_F_F(int id, float x, float y) {
    if (Skeleton2D* s = SkeletonFor(id, "Failed to set position for skeleton %d - ID does not exist"))
        s->SetPosition(x, y);
}

void SETSKELETON2DROTATION_0_L_F(int id, float angle) {
    if (Skeleton2D* s = SkeletonFor(id, "Failed to set rotation for skeleton %d - ID does not exist"))
        s->SetAngle(angle);
}

void SETSKELETON2DFLIP_0_L_L_L(int id, int horizontal, int vertical) {
    if (Skeleton2D* s = SkeletonFor(id, "Failed to set flip mode for skeleton %d - ID does not exist")) {
        s->SetFlipH(horizontal);
        s->SetFlipV(vertical);
    }
}

void SETSKELETON2DDEPTH_0_L_L(int id, int depth) {
    if (Skeleton2D* s = SkeletonFor(id, "Failed to set depth for skeleton %d - ID does not exist")) {
        // Taken as unsigned, so a negative depth is far behind too.
        const auto value = static_cast<std::uint32_t>(depth);
        // Worked values: 300 stays 300, 12000 becomes 10000, and -5 (4294967291 unsigned) also
        // becomes 10000.
        s->SetDepth(value > 10000 ? 10000 : static_cast<int>(value));
    }
}

void FIXSKELETON2DTOSCREEN_0_L_L(int id, int mode) {
    if (Skeleton2D* s = SkeletonFor(id, "Failed to fix skeleton %d to screen - ID does not exist"))
        s->FixToScreen(mode);
}

void SETSKELETON2DVISIBLE_0_L_L(int id, int visible) {
    if (Skeleton2D* s = SkeletonFor(id, "Failed to set skeleton %d visibility - ID does not exist"))
        s->SetVisible(visible);
}

float GETSKELETON2DX_F_L(int id) {
    const Skeleton2D* s = SkeletonFor(id, "Failed to get X position for skeleton %d - ID does not exist");
    return s ? s->x : 0.0f;
}

float GETSKELETON2DY_F_L(int id) {
    const Skeleton2D* s = SkeletonFor(id, "Failed to get Y position for skeleton %d - ID does not exist");
    return s ? s->y : 0.0f;
}

float GETSKELETON2DANGLE_F_L(int id) {
    const Skeleton2D* s = SkeletonFor(id, "Failed to get angle for skeleton %d - ID does not exist");
    return s ? s->angle : 0.0f;
}

int GETSKELETON2DDEPTH_L_L(int id) {
    const Skeleton2D* s = SkeletonFor(id, "Failed to get depth for skeleton %d - ID does not exist");
    return s ? s->depth : 0;
}

// ---- bones ----

int GETSKELETON2DBONE_L_L_S(int id, const char* name) {
    const Skeleton2D* s = SkeletonFor(id, kBoneMessage);
    // -1 when the skeleton is missing; otherwise whatever FindBoneIndex answers for the name.
    return s ? s->FindBoneIndex(name) : -1;
}

int GETSKELETON2DBONEPARENT_L_L_L(int id, int index) {
    Skeleton2D* s = SkeletonFor(id, kBoneMessage);
    if (!s) return -1;
    const Bone2D* bone = s->GetBone(static_cast<std::uint32_t>(index));
    // -1 covers a missing skeleton, an index with no bone and a root bone alike.
    if (!bone || !bone->parent) return -1;
    // The parent's own index: a name search would answer the first of two equal names.
    return static_cast<int>(bone->parent - s->bones.data());
}

float GETSKELETON2DBONEX_F_L_L(int id, int index) {
    // The plain getters read the setup fields that the SET bone commands write; the CURR getters
    // read the world fields, which BoneTransformHook also hands to fixed sprites.
    return BoneValue(id, index, [](const Bone2D& b) { return b.setupX; });
}

float GETSKELETON2DBONEY_F_L_L(int id, int index) {
    return BoneValue(id, index, [](const Bone2D& b) { return b.setupY; });
}

float GETSKELETON2DBONEANGLE_F_L_L(int id, int index) {
    return BoneValue(id, index, [](const Bone2D& b) { return b.setupAngle; });
}

float GETSKELETON2DBONECURRX_F_L_L(int id, int index) {
    return BoneValue(id, index, [](const Bone2D& b) { return b.worldX; });
}

float GETSKELETON2DBONECURRY_F_L_L(int id, int index) {
    return BoneValue(id, index, [](const Bone2D& b) { return b.worldY; });
}

float GETSKELETON2DBONECURRANGLE_F_L_L(int id, int index) {
    return BoneValue(id, index, [](const Bone2D& b) { return b.worldAngle; });
}

void SETSKELETON2DBONEPOSITION_0_L_L_F_F(int id, int index, float x, float y) {
    // Writes only the setup fields; a missing skeleton is reported, and a bad index does nothing.
    SetBone(id, index, "Failed to set bone position for skeleton %d - ID does not exist", [=](Bone2D& b) {
        b.setupX = x;
        b.setupY = y;
    });
}

void SETSKELETON2DBONEANGLE_0_L_L_F(int id, int index, float angle) {
    SetBone(id, index, "Failed to set bone angle for skeleton %d - ID does not exist",
            [=](Bone2D& b) { b.setupAngle = angle; });
}

void SETSKELETON2DBONESCALE_0_L_L_F_F(int id, int index, float sx, float sy) {
    SetBone(id, index, "Failed to set bone scale for skeleton %d - ID does not exist", [=](Bone2D& b) {
        b.setupScaleX = sx;
        b.setupScaleY = sy;
    });
}

void SETSKELETON2DBONEMODE_0_L_L_L(int id, int index, int mode) {
    SetBone(id, index, kBoneMessage, [=](Bone2D& b) {
        // Any nonzero mode sets kBoneAnimated and 0 clears it; other flag bits, such as
        // kBoneSpriter, are kept.
        if (mode)
            b.flags |= kBoneAnimated;
        else
            b.flags &= ~kBoneAnimated;
    });
}

// ---- playback ----

void PLAYSKELETON2DANIMATION_0_L_S_F_L_F(int id, const char* name, float start, int loop, float blend) {
    if (Skeleton2D* s = SkeletonFor(id, "Failed to play animation for skeleton %d - ID does not exist"))
        s->PlayAnimation(name, start, loop, blend);
}

void SETSKELETON2DANIMATIONFRAME_0_L_S_F_F(int id, const char* name, float time, float blend) {
    if (Skeleton2D* s = SkeletonFor(id, "Failed to set animation frame for skeleton %d - ID does not exist"))
        s->SetAnimationFrame(name, time, blend);
}

void SETSKELETON2DANIMATIONSPEED_0_L_F(int id, float speed) {
    if (Skeleton2D* s = SkeletonFor(id, "Failed to set animation speed for skeleton %d - ID does not exist"))
        s->SetSpeed(speed);
}

void STOPSKELETON2DANIMATION_0_L(int id) {
    if (Skeleton2D* s = SkeletonFor(id, "Failed to stop animation for skeleton %d - ID does not exist"))
        s->StopAnimation();
}

float GETSKELETON2DCURRENTTIME_F_L(int id) {
    const Skeleton2D* s = SkeletonFor(id, "Failed to get current time for skeleton %d - ID does not exist");
    return s ? s->currentTime : 0.0f;
}

int GETSKELETON2DISANIMATING_L_L(int id) {
    const Skeleton2D* s = SkeletonFor(id, "Failed to get is animating for skeleton %d - ID does not exist");
    // A missing skeleton answers 0, the same as one that is not animating; only
    // GETSKELETON2DEXISTS tells the two apart.
    return s && s->IsAnimating() ? 1 : 0;
}

int GETSKELETON2DISTWEENING_L_L(int id) {
    const Skeleton2D* s = SkeletonFor(id, "Failed to get is tweening for skeleton %d - ID does not exist");
    return s && s->IsTweening() ? 1 : 0;
}

float GETSKELETON2DANIMATIONTIME_F_L_S(int id, const char* name) {
    const Skeleton2D* s = SkeletonFor(id, "Failed to get animation time for skeleton %d - ID does not exist");
    return s ? s->GetAnimationDuration(name) : 0.0f;
}

// ---- loading ----

namespace {

// The checks before a load; true when the skeleton was made and registered. The skeleton is
// registered before the load, whatever the load then reports: a report may end the run.
template <class LoadInto>
bool LoadChecked(int id, int atlasId, LoadInto load) {
    // Uses the same ID checks as CREATESKELETON2D, with the messages worded for a load.
    if (id == 0) {
        ReportErrorF("Failed to load 2D skeleton %d, ID must be greater than 0", id);
        return false;
    }
    if (Find(id)) {
        ReportError(("Failed to load 2D skeleton " + std::to_string(static_cast<std::uint32_t>(id)) +
                     " - ID already exists")
                        .c_str());
        return false;
    }
    cImage* atlas = nullptr;
    // Atlas ID 0 means no atlas: nothing is looked up, and null reaches the loader.
    if (atlasId != 0) {
        atlas = ImageTable().Find(static_cast<std::uint32_t>(atlasId));
        if (!atlas) {
            ReportErrorF("Failed to load 2D skeleton %d - Atlas image %d does not exist", id, atlasId);
            return false;
        }
    }
    auto* skeleton = new Skeleton2D();
    RegisterSkeleton(skeleton, static_cast<std::uint32_t>(id));
    load(*skeleton, atlas);
    return true;
}

// The free-ID form: 0 when no ID is free or nothing was made (the atlas check refused), as the
// other free-ID load forms answer.
template <class LoadInto>
int LoadWithFreeId(int atlasId, LoadInto load) {
    const std::uint32_t id = Skeleton2DTable().FindFreeId(IdTableBase::kHighestAutomaticId);
    if (id == 0) {
        ReportError("Failed to create 2D skeleton - No free IDs found");
        return 0;
    }
    // The ID is free and nonzero, so a false result here can only come from the atlas check.
    return LoadChecked(static_cast<int>(id), atlasId, load) ? static_cast<int>(id) : 0;
}

auto SpineLoad(const char* file, float scale, int animations) {
    // Any nonzero animations value becomes true; the lambda keeps the file pointer, which is used
    // at once inside LoadChecked.
    return [=](Skeleton2D& s, cImage* atlas) { s.LoadFromSpineFile(file, scale, atlas, animations != 0); };
}

// The atlas only has to exist: the pictures come from the image files the skeleton file names.
auto SpriterLoad(const char* file, float scale) {
    return [=](Skeleton2D& s, cImage*) { s.LoadFromSpriterFile(file, scale); };
}

} // namespace

void LOADSKELETON2DFROMSPINEFILE_0_L_S_F_L_L(int id, const char* file, float scale, int atlasId,
                                             int animations) {
    // The fixed-ID form reports failures but returns nothing to the script.
    LoadChecked(id, atlasId, SpineLoad(file, scale, animations));
}

int LOADSKELETON2DFROMSPINEFILE_L_S_F_L_L(const char* file, float scale, int atlasId, int animations) {
    return LoadWithFreeId(atlasId, SpineLoad(file, scale, animations));
}

void LOADSKELETON2DFROMSPRITERFILE_0_L_S_F_L(int id, const char* file, float scale, int atlasId) {
    LoadChecked(id, atlasId, SpriterLoad(file, scale));
}

int LOADSKELETON2DFROMSPRITERFILE_L_S_F_L(const char* file, float scale, int atlasId) {
    return LoadWithFreeId(atlasId, SpriterLoad(file, scale));
}

// ---- external sprites ----

void FIXSPRITETOSKELETON2D_0_L_L_L_L(int spriteId, int skeletonId, int boneIndex, int zOrder) {
    cSprite* sprite = SpriteTable().Find(static_cast<std::uint32_t>(spriteId));
    if (!sprite) {
        ReportErrorF("Failed to attach sprite to skeleton - Sprite ID %d does not exist", spriteId);
        return;
    }
    if (skeletonId == 0) {
        // Skeleton ID 0 detaches: the sprite rejoins the sprite manager's list if it is missing,
        // then its skeleton and bone are cleared, with zOrder still passed through.
        if (!SpriteManager().Contains(sprite)) SpriteManager().AddSprite(sprite);
        sprite->FixToSkeleton2D(nullptr, nullptr, zOrder);
        return;
    }
    Skeleton2D* skeleton = Find(skeletonId);
    if (!skeleton) {
        ReportErrorF("Failed to attach sprite to skeleton %d - Skeleton ID does not exist", skeletonId);
        return;
    }
    Bone2D* bone = skeleton->GetBone(static_cast<std::uint32_t>(boneIndex));
    if (!bone) {
        ReportErrorF("Failed to attach sprite to skeleton %d - Bone %d does not exist", skeletonId,
                     boneIndex);
        return;
    }
    // An attached sprite leaves the sprite manager's list, so it sits there only while free of a
    // skeleton; if any check above fails, the sprite is left unchanged.
    SpriteManager().RemoveSprite(sprite);
    sprite->FixToSkeleton2D(skeleton, bone, zOrder);
}

} // namespace QEL
