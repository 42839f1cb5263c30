// The SETTWEEN commands: each stores begin, end and mode in one record of one kind, unchecked.
#include "anim2d/tween.h"
#include "anim2d/tween_commands.h"
#include "anim2d/tween_tables.h"
#include "commands/command_handlers.h"
#include "foundation/app_errors.h"

namespace QEL {

// The char Blue command names its property differently in its two messages.
Tween* TweenOfKindForSet(int kind, const char* label, int id, const char* wrongKindLabel) {
    // Supplies the kind's word and article, which both error messages use.
    const TweenKindInfo& info = GetTweenKindInfo(kind);
    // The int ID is reinterpreted as unsigned. -1 looks up ID 4294967295 but still prints as -1 in
    // the message.
    Tween* tween = TweenTable().Find(static_cast<std::uint32_t>(id));
    if (!tween) {
        ReportErrorF("Failed to set %s tween %s for ID %d, ID does not exist", info.word, label, id);
        return nullptr;
    }
    // All kinds share one ID space, so an existing ID can belong to another kind. Such a tween is
    // refused rather than cast.
    if (tween->GetType() != kind) {
        // With no wrongKindLabel, both messages use label.
        ReportErrorF("Failed to set %s tween %s for ID %d, tween ID is not %s %s tween", info.word,
                     wrongKindLabel ? wrongKindLabel : label, id, info.article, info.word);
        return nullptr;
    }
    return tween;
}

namespace {

// The static_cast rests on the GetType check in TweenOfKindForSet. K must be the class whose
// tweens report kind; a mismatch between K and kind here is not caught.
template <class K>
K* TweenForSet(int kind, const char* label, int id) {
    return static_cast<K*>(TweenOfKindForSet(kind, label, id));
}

// record selects which property of the K tween receives begin, end and mode. The lookup and its
// error messages happen in SetTweenFloatRecord.
template <class K>
void SetFloat(int kind, int record, const char* label, int id, float begin, float end, int mode) {
    SetTweenFloatRecord<K>(kind, record, label, id, begin, end, mode);
}

// Colour channels arrive as ints. Only the char Blue command passes a wrongKindLabel; every other
// caller leaves it null.
template <class K>
void SetColor(int kind, int record, const char* label, int id, int begin, int end, int mode,
              const char* wrongKindLabel = nullptr) {
    SetTweenColorRecord<K>(kind, record, label, id, begin, end, mode, wrongKindLabel);
}

// The custom records keep their current value until the next update.
void SetCustomFloat(int index, const char* label, int id, float begin, float end, int mode) {
    // index comes from the commands below as 0 to 3 and is not range-checked here. A missing ID or
    // a non-custom ID reports through TweenOfKindForSet and changes nothing.
    if (auto* tween = TweenForSet<TweenCustom>(kTweenKindCustom, label, id)) {
        auto& p = tween->floats[index];
        p.begin = begin;
        p.end = end;
        p.mode = mode;
    }
}

// Works like SetCustomFloat, but on the integer records.
void SetCustomInteger(int index, const char* label, int id, int begin, int end, int mode) {
    if (auto* tween = TweenForSet<TweenCustom>(kTweenKindCustom, label, id)) {
        auto& p = tween->integers[index];
        p.begin = begin;
        p.end = end;
        p.mode = mode;
    }
}

// Short names keep each command line below on one line.
constexpr int kSprite = kTweenKindSprite;
constexpr int kText = kTweenKindText;
constexpr int kChar = kTweenKindChar;

} // namespace

// clang-format off
void SETTWEENSPRITEX_0_L_F_F_L(int id, float b, float e, int m) { SetFloat<TweenSprite>(kSprite, kSpriteX, "X", id, b, e, m); }
// Each command passes its own label, which appears in the error messages. b, e and m are begin,
// end and mode, forwarded unchanged.
void SETTWEENSPRITEY_0_L_F_F_L(int id, float b, float e, int m) { SetFloat<TweenSprite>(kSprite, kSpriteY, "Y", id, b, e, m); }
// The by-offset records are separate from plain X and Y, and each has its own label.
void SETTWEENSPRITEXBYOFFSET_0_L_F_F_L(int id, float b, float e, int m) { SetFloat<TweenSprite>(kSprite, kSpriteXByOffset, "X by offset", id, b, e, m); }
void SETTWEENSPRITEYBYOFFSET_0_L_F_F_L(int id, float b, float e, int m) { SetFloat<TweenSprite>(kSprite, kSpriteYByOffset, "Y by offset", id, b, e, m); }
void SETTWEENSPRITEANGLE_0_L_F_F_L(int id, float b, float e, int m) { SetFloat<TweenSprite>(kSprite, kSpriteAngle, "Angle", id, b, e, m); }
void SETTWEENSPRITESIZEX_0_L_F_F_L(int id, float b, float e, int m) { SetFloat<TweenSprite>(kSprite, kSpriteSizeX, "SizeX", id, b, e, m); }
void SETTWEENSPRITESIZEY_0_L_F_F_L(int id, float b, float e, int m) { SetFloat<TweenSprite>(kSprite, kSpriteSizeY, "SizeY", id, b, e, m); }
// Colour commands take int begin and end values, unlike the float position commands above.
void SETTWEENSPRITERED_0_L_L_L_L(int id, int b, int e, int m) { SetColor<TweenSprite>(kSprite, kColorRed, "Red", id, b, e, m); }
void SETTWEENSPRITEGREEN_0_L_L_L_L(int id, int b, int e, int m) { SetColor<TweenSprite>(kSprite, kColorGreen, "Green", id, b, e, m); }
void SETTWEENSPRITEBLUE_0_L_L_L_L(int id, int b, int e, int m) { SetColor<TweenSprite>(kSprite, kColorBlue, "Blue", id, b, e, m); }
void SETTWEENSPRITEALPHA_0_L_L_L_L(int id, int b, int e, int m) { SetColor<TweenSprite>(kSprite, kColorAlpha, "Alpha", id, b, e, m); }

// Text tweens have Size, Spacing and Line Spacing records but no SizeX or SizeY.
void SETTWEENTEXTX_0_L_F_F_L(int id, float b, float e, int m) { SetFloat<TweenText>(kText, kTextX, "X", id, b, e, m); }
void SETTWEENTEXTY_0_L_F_F_L(int id, float b, float e, int m) { SetFloat<TweenText>(kText, kTextY, "Y", id, b, e, m); }
void SETTWEENTEXTANGLE_0_L_F_F_L(int id, float b, float e, int m) { SetFloat<TweenText>(kText, kTextAngle, "Angle", id, b, e, m); }
void SETTWEENTEXTSIZE_0_L_F_F_L(int id, float b, float e, int m) { SetFloat<TweenText>(kText, kTextSize, "Size", id, b, e, m); }
void SETTWEENTEXTSPACING_0_L_F_F_L(int id, float b, float e, int m) { SetFloat<TweenText>(kText, kTextSpacing, "Spacing", id, b, e, m); }
void SETTWEENTEXTLINESPACING_0_L_F_F_L(int id, float b, float e, int m) { SetFloat<TweenText>(kText, kTextLineSpacing, "Line Spacing", id, b, e, m); }
void SETTWEENTEXTRED_0_L_L_L_L(int id, int b, int e, int m) { SetColor<TweenText>(kText, kColorRed, "Red", id, b, e, m); }
void SETTWEENTEXTGREEN_0_L_L_L_L(int id, int b, int e, int m) { SetColor<TweenText>(kText, kColorGreen, "Green", id, b, e, m); }
void SETTWEENTEXTBLUE_0_L_L_L_L(int id, int b, int e, int m) { SetColor<TweenText>(kText, kColorBlue, "Blue", id, b, e, m); }
void SETTWEENTEXTALPHA_0_L_L_L_L(int id, int b, int e, int m) { SetColor<TweenText>(kText, kColorAlpha, "Alpha", id, b, e, m); }

// Char tweens have only position, angle and colour records.
void SETTWEENCHARX_0_L_F_F_L(int id, float b, float e, int m) { SetFloat<TweenChar>(kChar, kCharX, "X", id, b, e, m); }
void SETTWEENCHARY_0_L_F_F_L(int id, float b, float e, int m) { SetFloat<TweenChar>(kChar, kCharY, "Y", id, b, e, m); }
void SETTWEENCHARANGLE_0_L_F_F_L(int id, float b, float e, int m) { SetFloat<TweenChar>(kChar, kCharAngle, "Angle", id, b, e, m); }
void SETTWEENCHARRED_0_L_L_L_L(int id, int b, int e, int m) { SetColor<TweenChar>(kChar, kColorRed, "Red", id, b, e, m); }
void SETTWEENCHARGREEN_0_L_L_L_L(int id, int b, int e, int m) { SetColor<TweenChar>(kChar, kColorGreen, "Green", id, b, e, m); }
// This is the only command giving a second label, and that label is used only in the wrong-kind
// message.
void SETTWEENCHARBLUE_0_L_L_L_L(int id, int b, int e, int m) { SetColor<TweenChar>(kChar, kColorBlue, "Blue", id, b, e, m, "BLue"); }
void SETTWEENCHARALPHA_0_L_L_L_L(int id, int b, int e, int m) { SetColor<TweenChar>(kChar, kColorAlpha, "Alpha", id, b, e, m); }

// The command names count from 1 while the record index counts from 0: float1 is floats[0] and
// float4 is floats[3].
void SETTWEENCUSTOMFLOAT1_0_L_F_F_L(int id, float b, float e, int m) { SetCustomFloat(0, "float1", id, b, e, m); }
void SETTWEENCUSTOMFLOAT2_0_L_F_F_L(int id, float b, float e, int m) { SetCustomFloat(1, "float2", id, b, e, m); }
void SETTWEENCUSTOMFLOAT3_0_L_F_F_L(int id, float b, float e, int m) { SetCustomFloat(2, "float3", id, b, e, m); }
void SETTWEENCUSTOMFLOAT4_0_L_F_F_L(int id, float b, float e, int m) { SetCustomFloat(3, "float4", id, b, e, m); }
// Likewise, integer1 to integer4 map to integers[0] to integers[3].
void SETTWEENCUSTOMINTEGER1_0_L_L_L_L(int id, int b, int e, int m) { SetCustomInteger(0, "integer1", id, b, e, m); }
void SETTWEENCUSTOMINTEGER2_0_L_L_L_L(int id, int b, int e, int m) { SetCustomInteger(1, "integer2", id, b, e, m); }
void SETTWEENCUSTOMINTEGER3_0_L_L_L_L(int id, int b, int e, int m) { SetCustomInteger(2, "integer3", id, b, e, m); }
void SETTWEENCUSTOMINTEGER4_0_L_L_L_L(int id, int b, int e, int m) { SetCustomInteger(3, "integer4", id, b, e, m); }
// clang-format on

} // namespace QEL
