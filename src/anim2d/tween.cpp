// The easing curves and what each kind writes into its target.
#include "anim2d/tween.h"

#include "scene2d/sprite.h"
#include "scene2d/text_tween_access.h"

#include <cmath>

namespace QEL {

namespace {

// Single-precision pi and pi/2, as the curves are defined with.
constexpr float kPi = 3.14159274f;
constexpr float kHalfPi = 1.57079637f;

} // namespace

// Each curve gives 0 at t = 0 and 1 at t = 1, including the default. Only bounce and overshoot
// leave the 0 to 1 range between those ends.
float TweenCurve(int mode, float t) {
    switch (mode) {
    case kTweenLinear:
        return t;
    case kTweenSmooth1:
        // Cubic with zero slope at both ends: t = 0.5 gives (3 - 1) * 0.25 = 0.5.
        return (3.0f - 2.0f * t) * t * t;
    case kTweenSmooth2: {
        // Two quartic halves that meet at t = 0.5, where each gives 8 * 0.0625 = 0.5.
        if (t < 0.5f) return 8.0f * t * t * t * t;
        float u = 1.0f - t;
        return 1.0f - 8.0f * u * u * u * u;
    }
    case kTweenEaseIn1:
        return t * t;
    case kTweenEaseIn2:
        // Exponential ease-in: t = 0.5 gives 0.5 * 256^-0.5 = 0.5 / 16 = 0.03125.
        return t * std::pow(256.0f, t - 1.0f);
    case kTweenEaseOut1: {
        float u = 1.0f - t;
        return 1.0f - u * u;
    }
    case kTweenEaseOut2:
        // Mirror of the exponential ease-in: t = 0.5 gives 1 - 0.5 / 16 = 0.96875.
        return 1.0f - (1.0f - t) * std::pow(256.0f, -t);
    case kTweenBounce:
        // (t - 1) is never positive, so the value never passes 1. It touches 1 where the sine is
        // 0, at t = 0.2, 0.6 and 1.0, and each dip is shallower under 2^(-3t).
        return 1.0f + std::fabs(std::sin(2.5f * kPi * t - kHalfPi)) * std::pow(2.0f, -3.0f * t) * (t - 1.0f);
    case kTweenOvershoot:
        // Passes 1 while the sine is positive, between t = 1/6 and 1/2. At t = 1/3 it gives about
        // 1 + 1 * 0.315 * 0.667 = 1.21, so the value goes beyond end.
        return 1.0f + std::sin(3.0f * kPi * t - kHalfPi) * std::pow(2.0f, -5.0f * t) * (1.0f - t);
    // Unknown modes, -1 included, behave as linear here; the Update methods never apply them
    // because they check IsTweenModeSet first.
    default:
        return t;
    }
}

// t comes from NormalisedTime. Bounce and overshoot can put the result outside begin to end.
float TweenFloat(float begin, float end, int mode, float t) {
    return begin + (end - begin) * TweenCurve(mode, t);
}

int TweenInteger(int begin, int end, int mode, float t) {
    float b = static_cast<float>(begin);
    // lrint rounds in the default mode: to nearest, ties to even.
    return static_cast<int>(std::lrint(b + (static_cast<float>(end) - b) * TweenCurve(mode, t)));
}

// Applies every set record in record order and skips unset ones; the sub index is unused. A null
// target does nothing.
void TweenSprite::Update(float time, void* target, int) {
    if (!target) return;
    auto* sprite = static_cast<cSprite*>(target);
    float t = NormalisedTime(time);
    const TweenFloatProperty* f = floats;
    if (IsTweenModeSet(f[kSpriteX].mode))
        sprite->SetX(TweenFloat(f[kSpriteX].begin, f[kSpriteX].end, f[kSpriteX].mode, t));
    if (IsTweenModeSet(f[kSpriteY].mode))
        sprite->SetY(TweenFloat(f[kSpriteY].begin, f[kSpriteY].end, f[kSpriteY].mode, t));
    // The by-offset setter takes both coordinates, so the other one is read back from the sprite.
    // A record applied earlier in this call is kept.
    if (IsTweenModeSet(f[kSpriteXByOffset].mode)) {
        const auto& p = f[kSpriteXByOffset];
        sprite->SetPositionByOffset(TweenFloat(p.begin, p.end, p.mode, t), sprite->GetYByOffset());
    }
    if (IsTweenModeSet(f[kSpriteYByOffset].mode)) {
        const auto& p = f[kSpriteYByOffset];
        sprite->SetPositionByOffset(sprite->GetXByOffset(), TweenFloat(p.begin, p.end, p.mode, t));
    }
    if (IsTweenModeSet(f[kSpriteAngle].mode)) {
        const auto& p = f[kSpriteAngle];
        sprite->SetAngle(TweenFloat(p.begin, p.end, p.mode, t));
    }
    if (IsTweenModeSet(f[kSpriteSizeX].mode)) {
        const auto& p = f[kSpriteSizeX];
        // Passes the current height; when SizeY is also set it runs next and reads the width just
        // written.
        sprite->SetSize(TweenFloat(p.begin, p.end, p.mode, t), sprite->height, true);
    }
    if (IsTweenModeSet(f[kSpriteSizeY].mode)) {
        const auto& p = f[kSpriteSizeY];
        sprite->SetSize(sprite->width, TweenFloat(p.begin, p.end, p.mode, t), true);
    }
    // The sprite's setters take the channel as unsigned; an overshoot below 0 wraps there as any
    // negative script value does.
    auto channel = [&](int record, std::uint32_t* out) {
        // Returns false for an unset record, so that channel's setter is not called.
        const TweenIntProperty& p = colors[record];
        if (!IsTweenModeSet(p.mode)) return false;
        *out = static_cast<std::uint32_t>(TweenInteger(p.begin, p.end, p.mode, t));
        return true;
    };
    std::uint32_t value;
    if (channel(kColorRed, &value)) sprite->SetRed(value);
    if (channel(kColorGreen, &value)) sprite->SetGreen(value);
    if (channel(kColorBlue, &value)) sprite->SetBlue(value);
    if (channel(kColorAlpha, &value)) sprite->SetAlpha(value);
}

// Setters come from the text access table; a null setter skips its record. The arrays must list
// setters in TweenTextRecord and TweenColorRecord order, since records are matched by index.
void TweenText::Update(float time, void* target, int) {
    if (!target) return;
    auto* text = static_cast<cText*>(target);
    const TextTweenAccess& access = GetTextTweenAccess();
    float t = NormalisedTime(time);
    void (*const floatSetters[kTextFloatCount])(cText*, float) = {
        access.setX, access.setY, access.setAngle, access.setSize, access.setSpacing, access.setLineSpacing};
    for (int i = 0; i < kTextFloatCount; ++i) {
        const auto& p = floats[i];
        if (IsTweenModeSet(p.mode) && floatSetters[i])
            floatSetters[i](text, TweenFloat(p.begin, p.end, p.mode, t));
    }
    void (*const colorSetters[kColorCount])(cText*, int) = {access.setRed, access.setGreen, access.setBlue,
                                                            access.setAlpha};
    for (int i = 0; i < kColorCount; ++i) {
        const auto& p = colors[i];
        if (IsTweenModeSet(p.mode) && colorSetters[i])
            colorSetters[i](text, TweenInteger(p.begin, p.end, p.mode, t));
    }
}

// As the text kind, but every setter also gets the sub index as the character index.
void TweenChar::Update(float time, void* target, int subIndex) {
    if (!target) return;
    auto* text = static_cast<cText*>(target);
    const TextTweenAccess& access = GetTextTweenAccess();
    float t = NormalisedTime(time);
    void (*const floatSetters[kCharFloatCount])(cText*, int, float) = {access.setCharX, access.setCharY,
                                                                       access.setCharAngle};
    for (int i = 0; i < kCharFloatCount; ++i) {
        const auto& p = floats[i];
        if (IsTweenModeSet(p.mode) && floatSetters[i])
            floatSetters[i](text, subIndex, TweenFloat(p.begin, p.end, p.mode, t));
    }
    void (*const colorSetters[kColorCount])(cText*, int, int) = {access.setCharRed, access.setCharGreen,
                                                                 access.setCharBlue, access.setCharAlpha};
    for (int i = 0; i < kColorCount; ++i) {
        const auto& p = colors[i];
        if (IsTweenModeSet(p.mode) && colorSetters[i])
            colorSetters[i](text, subIndex, TweenInteger(p.begin, p.end, p.mode, t));
    }
}

// No target: each set record stores its value in current for the script to read back. Unset
// records keep their last current value.
void TweenCustom::Update(float time, void*, int) {
    float t = NormalisedTime(time);
    for (auto& p : floats) {
        if (IsTweenModeSet(p.mode)) p.current = TweenFloat(p.begin, p.end, p.mode, t);
    }
    for (auto& p : integers) {
        if (IsTweenModeSet(p.mode)) p.current = TweenInteger(p.begin, p.end, p.mode, t);
    }
}

} // namespace QEL
