// The tween and tween-chain tables and the commands that create, play, advance, query, clear and
// delete tweens and chains.
#include "anim2d/tween_commands.h"

#include "anim2d/tween.h"
#include "anim2d/tween_chain.h"
#include "anim2d/tween_instance.h"
#include "anim2d/tween_tables.h"
#include "commands/command_handlers.h"
#include "foundation/app_errors.h"
#include "foundation/id_table.h"
#include "scene2d/sprite_hooks.h"
#include "scene2d/sprite_table.h"
#include "scene2d/text_tween_access.h"

#include <string>

namespace QEL {

namespace {

// Stored in the kind table's make slot.
template <class T>
Tween* Make(float duration) {
    return new T(duration);
}

// Negative script IDs wrap to large unsigned IDs.
void* FindSprite(int id) {
    return SpriteTable().Find(static_cast<std::uint32_t>(id));
}

// Null when the text access table has no lookup installed.
void* FindText(int id) {
    auto find = GetTextTweenAccess().findText;
    return find ? find(static_cast<std::uint32_t>(id)) : nullptr;
}

// Indexed by kind number; row 0 is empty so kinds 1 to 6 index directly. The object and camera
// rows have no make and no lookup. The custom row has no target word and no target-missing
// message, which is never used because the custom kind skips the target lookup.
TweenKindInfo g_kinds[7] = {
    {},
    {"sprite", "sprite", "sprite", "a", "sprite", "Failed to play sprite tween %d, tween ID does not exist",
     "Failed to play sprite tween %d, tween ID is not a sprite tween",
     "Failed to play sprite tween %d on sprite %d, sprite ID does not exist", &Make<TweenSprite>,
     &FindSprite},
    {"text", "text", "text", "a", "text", "Failed to play text tween %d, tween ID does not exist",
     "Failed to play text tween %d, tween ID is not a text tween",
     "Failed to play text tween %d on text %d, text ID does not exist", &Make<TweenText>, &FindText},
    {"char", "text char", "char", "a", "text", "Failed to play char tween %d, tween ID does not exist",
     "Failed to play char tween %d, tween ID is not a char tween",
     "Failed to play text char tween %d on text %d, text ID does not exist", &Make<TweenChar>, &FindText},
    {"object", "object", "object", "an", "object", "Failed to play object tween %d, tween ID does not exist",
     "Failed to play object tween %d, tween ID is not an object tween",
     "Failed to play object tween %d on text %d, object ID does not exist", nullptr, nullptr},
    {"camera", "camera", "camera", "a", "camera", "Failed to play camera tween %d, tween ID does not exist",
     "Failed to play camera tween %d, tween ID is not an camera tween",
     "Failed to play camera tween %d on camera %d, camera ID does not exist", nullptr, nullptr},
    {"custom", "custom", "custom", "a", nullptr, "Failed to play custom tween %d, tween ID does not exist",
     "Failed to play custom tween %d, tween ID is not a custom tween", nullptr, &Make<TweenCustom>, nullptr},
};

Tween* FindTween(int id) {
    return TweenTable().Find(static_cast<std::uint32_t>(id));
}

// Null both for a missing ID and for a tween of another kind.
Tween* FindTweenOfKind(int kind, int id) {
    Tween* tween = FindTween(id);
    return tween && tween->GetType() == kind ? tween : nullptr;
}

// The silent lookups of stop, pause, resume, update-one and the queries: false when the tween is
// missing, of another kind, or its target is missing.
bool FindPlayPair(int kind, int tweenId, int targetId, Tween** tween, void** target) {
    *tween = FindTweenOfKind(kind, tweenId);
    if (!*tween) return false;
    *target = nullptr;
    const TweenKindInfo& info = g_kinds[kind];
    // Kinds without a target word succeed with a null target. A kind without a lookup fails.
    if (!info.targetWord) return true;
    *target = info.findTarget ? info.findTarget(targetId) : nullptr;
    return *target != nullptr;
}

// The ID is printed as unsigned, so a negative ID shows wrapped.
void ReportAlreadyExists(const char* before, int id) {
    ReportError((before + std::to_string(static_cast<std::uint32_t>(id)) + " - ID already exists").c_str());
}

// Hands the object to TweenInstance::DeleteTarget.
void DeleteTargetHook(void* object) {
    TweenInstance::DeleteTarget(object);
}

void TextDestroyedHook(cText* text) {
    TweenInstance::DeleteTarget(text);
}

} // namespace

// Built on the first call and kept for the program's run.
IdTable<Tween>& TweenTable() {
    static IdTable<Tween> table(2048);
    return table;
}

IdTable<TweenChain>& TweenChainTable() {
    static IdTable<TweenChain> table(512);
    return table;
}

TweenChain* FindChain(int id) {
    return TweenChainTable().Find(static_cast<std::uint32_t>(id));
}

// Instances go first, because they point at tweens that the table destroys next.
void DeleteAllTweensAndChains() {
    TweenInstance::DeleteAll();
    TweenTable().DestroyWithItems();
    TweenChainTable().DestroyWithItems();
}

// Fills both hooks with functions that hand the object to TweenInstance::DeleteTarget.
void InstallTweenHooks() {
    SpriteAnimHooks& hooks = GetSpriteAnimHooks();
    hooks.deleteTweenTarget = &DeleteTargetHook;
    hooks.textDestroyed = &TextDestroyedHook;
}

// The kind indexes the seven-row table directly, so it must be 0 to 6.
TweenKindInfo& GetTweenKindInfo(int kind) {
    return g_kinds[kind];
}

// Checks run in order: ID 0, ID taken, then duration. A kind without make passes them all and then
// creates nothing, without an error.
void CreateTweenWithId(int kind, int id, float duration) {
    const TweenKindInfo& info = g_kinds[kind];
    if (id == 0) {
        ReportErrorF("Failed to create %s tween %d, ID must be greater than 0", info.createWord, id);
        return;
    }
    if (FindTween(id)) {
        ReportAlreadyExists(("Failed to create " + std::string(info.createWord) + " tween ").c_str(), id);
        return;
    }
    // Written negated so that a NaN duration is refused too.
    if (!(duration > 0.0f)) {
        ReportErrorF("Failed to create %s tween %d, duration must be greater than 0", info.createWord, id);
        return;
    }
    if (!info.make) return;
    TweenTable().Insert(info.make(duration), static_cast<std::uint32_t>(id));
}

// FindFreeId answers 0 when no ID is free.
int CreateTweenWithFreeId(int kind, float duration) {
    std::uint32_t id = TweenTable().FindFreeId(IdTableBase::kHighestAutomaticId);
    if (id == 0) {
        ReportErrorF("Failed to create %s tween - No free IDs found", g_kinds[kind].createWord);
        return 0;
    }
    // Can still refuse the ID, for a non-positive duration or a kind without make.
    CreateTweenWithId(kind, static_cast<int>(id), duration);
    // Nothing was made (a refused duration): 0, as the other free-ID creation commands answer.
    return FindTween(static_cast<int>(id)) ? static_cast<int>(id) : 0;
}

// The tween keeps its duration; only its records return to unset.
void ClearTweenOfKind(int kind, int id) {
    const TweenKindInfo& info = g_kinds[kind];
    Tween* tween = FindTween(id);
    if (!tween) {
        ReportErrorF("Failed to clear tween %s ID %d, ID does not exist", info.clearWord, id);
        return;
    }
    if (tween->GetType() != kind) {
        ReportErrorF("Failed to clear %s tween for ID %d, tween ID is not %s %s tween", info.clearWord, id,
                     info.article, info.clearWord);
        return;
    }
    tween->ClearProperties();
}

// Errors come from the kind's row in the order missing, wrong kind, then missing target. Custom
// tweens skip the lookup and play with a null target.
void PlayTweenOfKind(int kind, int tweenId, int targetId, int subIndex, float delay) {
    const TweenKindInfo& info = g_kinds[kind];
    Tween* tween = FindTween(tweenId);
    if (!tween) {
        ReportErrorF(info.playMissing, tweenId);
        return;
    }
    if (tween->GetType() != kind) {
        ReportErrorF(info.playWrongKind, tweenId);
        return;
    }
    void* target = nullptr;
    if (info.targetWord) {
        target = info.findTarget ? info.findTarget(targetId) : nullptr;
        if (!target) {
            ReportErrorF(info.playNoTarget, tweenId, targetId);
            return;
        }
    }
    TweenInstance::Play(tween, target, subIndex, delay);
}

// Silent when the lookup fails or nothing is playing.
void StopTweenOfKind(int kind, int tweenId, int targetId, int subIndex) {
    Tween* tween;
    void* target;
    if (FindPlayPair(kind, tweenId, targetId, &tween, &target)) TweenInstance::Stop(tween, target, subIndex);
}

// Changes only an existing instance's paused flag, without any error.
void PauseTweenOfKind(int kind, int tweenId, int targetId, int subIndex, bool pause) {
    Tween* tween;
    void* target;
    if (!FindPlayPair(kind, tweenId, targetId, &tween, &target)) return;
    if (TweenInstance* instance = TweenInstance::Find(tween, target, subIndex)) {
        if (pause)
            instance->flags |= kTweenInstancePaused;
        else
            instance->flags &= ~kTweenInstancePaused;
    }
}

// Advances one instance by the step and stops it once its time reaches the duration.
void UpdateTweenOfKind(int kind, int tweenId, int targetId, int subIndex, float step) {
    Tween* tween;
    void* target;
    if (!FindPlayPair(kind, tweenId, targetId, &tween, &target)) return;
    TweenInstance* instance = TweenInstance::Find(tween, target, subIndex);
    if (!instance) return;
    instance->Update(step);
    if (instance->time >= tween->duration) TweenInstance::Stop(tween, target, subIndex);
}

int TweenOfKindExists(int kind, int id) {
    return FindTweenOfKind(kind, id) ? 1 : 0;
}

// Counts as playing when it is a free instance or the current item of any chain, since chain items
// are not in the instance list.
int TweenOfKindPlaying(int kind, int tweenId, int targetId, int subIndex) {
    Tween* tween;
    void* target;
    if (!FindPlayPair(kind, tweenId, targetId, &tween, &target)) return 0;
    if (TweenInstance::Find(tween, target, subIndex)) return 1;
    IdTable<TweenChain>& chains = TweenChainTable();
    for (TweenChain* chain = chains.First(); chain; chain = chains.Next()) {
        if (chain->IsCurrentItem(tween, target, subIndex)) return 1;
    }
    return 0;
}

// Answers 0 both when not playing and at the start.
float TweenOfKindTime(int kind, int tweenId, int targetId, int subIndex) {
    Tween* tween;
    void* target;
    if (!FindPlayPair(kind, tweenId, targetId, &tween, &target)) return 0.0f;
    TweenInstance* instance = TweenInstance::Find(tween, target, subIndex);
    return instance ? instance->time : 0.0f;
}

// The duration only while a free instance plays it, otherwise 0.
float TweenOfKindEndTime(int kind, int tweenId, int targetId, int subIndex) {
    Tween* tween;
    void* target;
    if (!FindPlayPair(kind, tweenId, targetId, &tween, &target)) return 0.0f;
    return TweenInstance::Find(tween, target, subIndex) ? tween->duration : 0.0f;
}

// Checks the chain first, then the tween, its kind and the target, each with its own message.
void AddTweenOfKindToChain(int kind, int chainId, int tweenId, int targetId, int subIndex, float delay) {
    const TweenKindInfo& info = g_kinds[kind];
    TweenChain* chain = FindChain(chainId);
    if (!chain) {
        ReportErrorF("Failed to add %s tween %d to chain %d, chain ID does not exist", info.word, tweenId,
                     chainId);
        return;
    }
    Tween* tween = FindTween(tweenId);
    if (!tween) {
        ReportErrorF("Failed to add %s tween %d to chain, tween ID does not exist", info.word, tweenId);
        return;
    }
    if (tween->GetType() != kind) {
        ReportErrorF("Failed to add %s tween %d to chain, tween ID is not %s %s tween", info.word, tweenId,
                     info.article, info.word);
        return;
    }
    void* target = nullptr;
    if (info.targetWord) {
        target = info.findTarget ? info.findTarget(targetId) : nullptr;
        if (!target) {
            ReportErrorF("Failed to add %s tween %d to chain with %s %d, %s ID does not exist", info.word,
                         tweenId, info.targetWord, targetId, info.targetWord);
            return;
        }
    }
    chain->AddItem(tween, target, subIndex, delay);
}

} // namespace QEL
