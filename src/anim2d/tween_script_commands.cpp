// The script commands of tweens and tween chains, each one call into the kind-generic layer.
// The text and char commands that need a text target come with the texts.
#include "anim2d/tween.h"
#include "anim2d/tween_chain.h"
#include "anim2d/tween_commands.h"
#include "anim2d/tween_instance.h"
#include "anim2d/tween_tables.h"
#include "commands/command_handlers.h"
#include "foundation/app_errors.h"
#include "foundation/id_table.h"

#include <string>

namespace QEL {

namespace {

// The lookup is silent. A missing ID and an ID of another kind both give null, and no error is
// reported.
TweenCustom* FindCustom(int id) {
    Tween* tween = TweenTable().Find(static_cast<std::uint32_t>(id));
    return tween && tween->GetType() == kTweenKindCustom ? static_cast<TweenCustom*>(tween) : nullptr;
}

// current is the value left by the custom tween's last update. A missing tween reads as 0, which
// looks the same as a real 0.
float CustomFloat(int id, int index) {
    TweenCustom* tween = FindCustom(id);
    return tween ? tween->floats[index].current : 0.0f;
}

// Works like CustomFloat: a missing or non-custom tween gives 0.
int CustomInteger(int id, int index) {
    TweenCustom* tween = FindCustom(id);
    return tween ? tween->integers[index].current : 0;
}

} // namespace

// ---- interpolation modes ------------------------------------------------------------------------------

int TWEENLINEAR_L_0() {
    // These mode values are what the SETTWEEN commands expect as their mode argument.
    return kTweenLinear;
}
int TWEENSMOOTH1_L_0() {
    return kTweenSmooth1;
}
int TWEENSMOOTH2_L_0() {
    return kTweenSmooth2;
}
int TWEENEASEIN1_L_0() {
    return kTweenEaseIn1;
}
int TWEENEASEIN2_L_0() {
    return kTweenEaseIn2;
}
int TWEENEASEOUT1_L_0() {
    return kTweenEaseOut1;
}
int TWEENEASEOUT2_L_0() {
    return kTweenEaseOut2;
}
int TWEENBOUNCE_L_0() {
    return kTweenBounce;
}
int TWEENOVERSHOOT_L_0() {
    return kTweenOvershoot;
}

// ---- creation, deletion, clearing, duration --------------------------------------------------------

void CREATETWEENSPRITE_0_L_F(int id, float duration) {
    // The _0_ forms take the ID from the script. The forms below return an ID chosen by
    // CreateTweenWithFreeId.
    CreateTweenWithId(kTweenKindSprite, id, duration);
}
void CREATETWEENTEXT_0_L_F(int id, float duration) {
    CreateTweenWithId(kTweenKindText, id, duration);
}
void CREATETWEENCHAR_0_L_F(int id, float duration) {
    CreateTweenWithId(kTweenKindChar, id, duration);
}
void CREATETWEENCUSTOM_0_L_F(int id, float duration) {
    CreateTweenWithId(kTweenKindCustom, id, duration);
}
int CREATETWEENSPRITE_L_F(float duration) {
    return CreateTweenWithFreeId(kTweenKindSprite, duration);
}
int CREATETWEENTEXT_L_F(float duration) {
    return CreateTweenWithFreeId(kTweenKindText, duration);
}
int CREATETWEENCHAR_L_F(float duration) {
    return CreateTweenWithFreeId(kTweenKindChar, duration);
}
int CREATETWEENCUSTOM_L_F(float duration) {
    return CreateTweenWithFreeId(kTweenKindCustom, duration);
}

// Clearing goes through the kind-checked helper, so the kind in each command name must match the
// tween.
void CLEARTWEENSPRITE_0_L(int id) {
    ClearTweenOfKind(kTweenKindSprite, id);
}
void CLEARTWEENTEXT_0_L(int id) {
    ClearTweenOfKind(kTweenKindText, id);
}
void CLEARTWEENCHAR_0_L(int id) {
    ClearTweenOfKind(kTweenKindChar, id);
}
void CLEARTWEENCUSTOM_0_L(int id) {
    ClearTweenOfKind(kTweenKindCustom, id);
}

void DELETETWEEN_0_L(int id) {
    // The tween is taken out of the table first, so no lookup by ID can reach it while it is torn
    // down. An unknown ID does nothing and reports nothing.
    Tween* tween = TweenTable().Erase(static_cast<std::uint32_t>(id));
    if (!tween) return;
    IdTable<TweenChain>& chains = TweenChainTable();
    for (TweenChain* chain = chains.First(); chain; chain = chains.Next()) chain->RemoveTween(tween);
    TweenInstance::DeleteTween(tween);
    // The tween is freed last, after the chains and the instance list have been handed the
    // pointer.
    delete tween;
}

void SETTWEENDURATION_0_L_F(int id, float duration) {
    // Unlike the SETTWEEN commands this needs no kind, because all kinds share the ID space.
    Tween* tween = TweenTable().Find(static_cast<std::uint32_t>(id));
    if (!tween) {
        ReportErrorF("Failed to change tween duration, tween %d does not exist", id);
        return;
    }
    // Any value is kept, but a NaN one as 0, so that clocks and chain ends stay numbers.
    tween->duration = duration == duration ? duration : 0.0f;
    // Every chain is visited, whether or not it holds this tween.
    IdTable<TweenChain>& chains = TweenChainTable();
    for (TweenChain* chain = chains.First(); chain; chain = chains.Next())
        chain->OnTweenDurationChanged(tween);
}

// ---- queries -----------------------------------------------------------------------------------------

int GETTWEENEXISTS_L_L(int id) {
    // Any kind counts here, unlike the per-kind queries below.
    return TweenTable().Find(static_cast<std::uint32_t>(id)) ? 1 : 0;
}
int GETTWEENSPRITEEXISTS_L_L(int id) {
    return TweenOfKindExists(kTweenKindSprite, id);
}
int GETTWEENTEXTEXISTS_L_L(int id) {
    return TweenOfKindExists(kTweenKindText, id);
}
int GETTWEENCHAREXISTS_L_L(int id) {
    return TweenOfKindExists(kTweenKindChar, id);
}
int GETTWEENCUSTOMEXISTS_L_L(int id) {
    return TweenOfKindExists(kTweenKindCustom, id);
}

int GETTWEENSPRITEPLAYING_L_L_L(int id, int sprite) {
    // The sprite ID is the target, and -1 is passed as the sub index.
    return TweenOfKindPlaying(kTweenKindSprite, id, sprite, -1);
}
int GETTWEENCUSTOMPLAYING_L_L(int id) {
    // Custom tweens have no target, so 0 is passed in the target's place.
    return TweenOfKindPlaying(kTweenKindCustom, id, 0, -1);
}
float GETTWEENSPRITETIME_F_L_L(int id, int sprite) {
    return TweenOfKindTime(kTweenKindSprite, id, sprite, -1);
}
float GETTWEENCUSTOMTIME_F_L(int id) {
    return TweenOfKindTime(kTweenKindCustom, id, 0, -1);
}
float GETTWEENSPRITEENDTIME_F_L_L(int id, int sprite) {
    return TweenOfKindEndTime(kTweenKindSprite, id, sprite, -1);
}
float GETTWEENCUSTOMENDTIME_F_L(int id) {
    return TweenOfKindEndTime(kTweenKindCustom, id, 0, -1);
}

float GETTWEENCUSTOMFLOAT1_F_L(int id) {
    return CustomFloat(id, 0);
}
float GETTWEENCUSTOMFLOAT2_F_L(int id) {
    return CustomFloat(id, 1);
}
float GETTWEENCUSTOMFLOAT3_F_L(int id) {
    return CustomFloat(id, 2);
}
float GETTWEENCUSTOMFLOAT4_F_L(int id) {
    return CustomFloat(id, 3);
}
int GETTWEENCUSTOMINTEGER1_L_L(int id) {
    return CustomInteger(id, 0);
}
int GETTWEENCUSTOMINTEGER2_L_L(int id) {
    return CustomInteger(id, 1);
}
int GETTWEENCUSTOMINTEGER3_L_L(int id) {
    return CustomInteger(id, 2);
}
int GETTWEENCUSTOMINTEGER4_L_L(int id) {
    return CustomInteger(id, 3);
}

// ---- playing -----------------------------------------------------------------------------------------

void PLAYTWEENSPRITE_0_L_L_F(int id, int sprite, float delay) {
    // The sprite ID becomes the target. The same ID and sprite pair picks the instance in the
    // stop, pause, resume and update commands below.
    PlayTweenOfKind(kTweenKindSprite, id, sprite, -1, delay);
}
void STOPTWEENSPRITE_0_L_L(int id, int sprite) {
    StopTweenOfKind(kTweenKindSprite, id, sprite, -1);
}
void PAUSETWEENSPRITE_0_L_L(int id, int sprite) {
    PauseTweenOfKind(kTweenKindSprite, id, sprite, -1, true);
}
void RESUMETWEENSPRITE_0_L_L(int id, int sprite) {
    PauseTweenOfKind(kTweenKindSprite, id, sprite, -1, false);
}
void UPDATETWEENSPRITE_0_L_L_F(int id, int sprite, float step) {
    UpdateTweenOfKind(kTweenKindSprite, id, sprite, -1, step);
}

void PLAYTWEENCUSTOM_0_L_F(int id, float delay) {
    PlayTweenOfKind(kTweenKindCustom, id, 0, -1, delay);
}
void STOPTWEENCUSTOM_0_L(int id) {
    StopTweenOfKind(kTweenKindCustom, id, 0, -1);
}
void PAUSETWEENCUSTOM_0_L(int id) {
    // Pause and resume share one helper, and the last argument picks which one happens.
    PauseTweenOfKind(kTweenKindCustom, id, 0, -1, true);
}
void RESUMETWEENCUSTOM_0_L(int id) {
    PauseTweenOfKind(kTweenKindCustom, id, 0, -1, false);
}
void UPDATETWEENCUSTOM_0_L_F(int id, float step) {
    UpdateTweenOfKind(kTweenKindCustom, id, 0, -1, step);
}

void UPDATEALLTWEENS_0_F(float step) {
    // Advances every playing instance, frees those that reached their duration, then steps every
    // chain.
    TweenInstance::UpdateAll(step);
}

// ---- chains ------------------------------------------------------------------------------------------

void CREATETWEENCHAIN_0_L(int id) {
    // 0 is refused. CREATETWEENCHAIN_L_0 also returns 0 to mean no chain was made.
    if (id == 0) {
        ReportErrorF("Failed to create tween chain %d, ID must be greater than 0", id);
        return;
    }
    if (FindChain(id)) {
        // The ID is printed unsigned, so -5 shows as 4294967291, the ID the table would use.
        ReportError(("Failed to create tween chain " + std::to_string(static_cast<std::uint32_t>(id)) +
                     " - ID already exists")
                        .c_str());
        return;
    }
    TweenChainTable().Insert(new TweenChain(), static_cast<std::uint32_t>(id));
}

int CREATETWEENCHAIN_L_0() {
    // Searches up to kHighestAutomaticId, and 0 means no ID is free.
    std::uint32_t id = TweenChainTable().FindFreeId(IdTableBase::kHighestAutomaticId);
    if (id == 0) {
        ReportError("Failed to create tween chain - No free IDs found");
        return 0;
    }
    TweenChainTable().Insert(new TweenChain(), id);
    return static_cast<int>(id);
}

void DELETETWEENCHAIN_0_L(int id) {
    // Erase gives null for an unknown ID, and deleting null does nothing, so an unknown ID is
    // silent.
    delete TweenChainTable().Erase(static_cast<std::uint32_t>(id));
}

void ADDTWEENCHAINSPRITE_0_L_L_L_F(int chain, int id, int sprite, float delay) {
    // The sprite ID becomes the target of the chain item.
    AddTweenOfKindToChain(kTweenKindSprite, chain, id, sprite, -1, delay);
}
void ADDTWEENCHAINCUSTOM_0_L_L_F(int chain, int id, float delay) {
    // The custom item passes 0 for its absent target, as the playing commands do.
    AddTweenOfKindToChain(kTweenKindCustom, chain, id, 0, -1, delay);
}

void CLEARTWEENCHAIN_0_L(int id) {
    // This command, like pause, stop, set time and update below, ignores an unknown chain. Only
    // playing a chain reports a missing ID.
    if (TweenChain* chain = FindChain(id)) chain->Clear();
}

void PLAYTWEENCHAIN_0_L(int id) {
    TweenChain* chain = FindChain(id);
    if (!chain) {
        ReportErrorF("Failed to play tween chain %d, chain ID does not exist", id);
        return;
    }
    chain->Play();
}

void PAUSETWEENCHAIN_0_L(int id) {
    if (TweenChain* chain = FindChain(id)) chain->Pause();
}

void STOPTWEENCHAIN_0_L(int id) {
    if (TweenChain* chain = FindChain(id)) chain->Stop();
}

void SETTWEENCHAINTIME_0_L_F(int id, float time) {
    if (TweenChain* chain = FindChain(id)) chain->SetTime(time);
}

void UPDATETWEENCHAIN_0_L_F(int id, float step) {
    if (TweenChain* chain = FindChain(id)) chain->Update(step);
}

int GETTWEENCHAINPLAYING_L_L(int id) {
    TweenChain* chain = FindChain(id);
    // Gives 0 for a missing chain, the same as for a chain that is not playing.
    return chain && chain->IsPlaying() ? 1 : 0;
}

float GETTWEENCHAINENDTIME_F_L(int id) {
    TweenChain* chain = FindChain(id);
    // Gives 0 both for a missing chain and for a chain whose end time is 0.
    return chain ? chain->GetEndTime() : 0.0f;
}

} // namespace QEL
