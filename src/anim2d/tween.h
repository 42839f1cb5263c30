#pragma once
// Tweens: how the properties of one kind of target change over a duration. A tween holds no time
// and no target; whoever plays it (an instance or a chain item) passes both to Update, so one
// tween can drive many targets at once. Main thread.

#include <cstdint>

namespace QEL {

// Interpolation modes; any other value (-1 for "not set") leaves a record unapplied.
enum TweenMode : int {
    kTweenLinear = 0,
    kTweenSmooth1 = 1,
    kTweenSmooth2 = 2,
    kTweenEaseIn1 = 3,
    kTweenEaseIn2 = 4,
    kTweenEaseOut1 = 5,
    kTweenEaseOut2 = 6,
    kTweenBounce = 7,
    kTweenOvershoot = 8,
    kTweenUnset = -1,
};

// f(t) of a mode 0 to 8 for t in 0 to 1, in single precision.
float TweenCurve(int mode, float t);
// begin + (end - begin) * f(t), and the same rounded half to even for the integer records.
float TweenFloat(float begin, float end, int mode, float t);
int TweenInteger(int begin, int end, int mode, float t);
inline bool IsTweenModeSet(int mode) {
    return mode >= kTweenLinear && mode <= kTweenOvershoot;
}

// The kind numbers GetType returns. Object and camera tweens are kinds 4 and 5.
enum TweenKind : int {
    kTweenKindSprite = 1,
    kTweenKindText = 2,
    kTweenKindChar = 3,
    kTweenKindObject = 4,
    kTweenKindCamera = 5,
    kTweenKindCustom = 6,
};

template <class T>
struct TweenProperty {
    T begin = 0;
    T end = 0;
    int mode = kTweenUnset;
};
using TweenFloatProperty = TweenProperty<float>;
using TweenIntProperty = TweenProperty<int>;

template <class T>
struct TweenCustomProperty {
    T current = 0;
    T begin = 0;
    T end = 0;
    int mode = kTweenUnset;
};

class Tween {
public:
    explicit Tween(float d) : duration(d) {}
    virtual ~Tween() = default;
    virtual int GetType() const = 0;
    // Applies the tween at the time (seconds) to the target; sub index: char tweens' character.
    virtual void Update(float time, void* target, int subIndex) = 0;
    virtual void ClearProperties() = 0;

    // t in 0 to 1 for a time: clamped to the duration; a duration of 0 or below (which only the
    // duration command can store) gives the end, never 0 / 0, and a NaN time counts as 0.
    float NormalisedTime(float time) const {
        if (!(duration > 0.0f)) return 1.0f;
        if (!(time > 0.0f)) return 0.0f;
        if (time > duration) time = duration;
        return time / duration;
    }

    float duration;
};

// Records of the sprite, text and char kinds: float properties first, then the colour channels.
enum TweenSpriteRecord {
    kSpriteX,
    kSpriteY,
    kSpriteXByOffset,
    kSpriteYByOffset,
    kSpriteAngle,
    kSpriteSizeX,
    kSpriteSizeY,
    kSpriteFloatCount
};
enum TweenTextRecord {
    kTextX,
    kTextY,
    kTextAngle,
    kTextSize,
    kTextSpacing,
    kTextLineSpacing,
    kTextFloatCount
};
enum TweenCharRecord { kCharX, kCharY, kCharAngle, kCharFloatCount };
enum TweenColorRecord { kColorRed, kColorGreen, kColorBlue, kColorAlpha, kColorCount };

// The kinds with a target: float records, then the four colour records, applied in that order.
template <int Kind, int FloatCount>
class TweenWithColor : public Tween {
public:
    using Tween::Tween;
    int GetType() const override { return Kind; }
    void ClearProperties() override {
        for (auto& p : floats) p = TweenFloatProperty();
        for (auto& p : colors) p = TweenIntProperty();
    }

    TweenFloatProperty floats[FloatCount];
    TweenIntProperty colors[kColorCount];
};

class TweenSprite final : public TweenWithColor<kTweenKindSprite, kSpriteFloatCount> {
public:
    using TweenWithColor::TweenWithColor;
    void Update(float time, void* target, int subIndex) override;
};

class TweenText final : public TweenWithColor<kTweenKindText, kTextFloatCount> {
public:
    using TweenWithColor::TweenWithColor;
    void Update(float time, void* target, int subIndex) override;
};

class TweenChar final : public TweenWithColor<kTweenKindChar, kCharFloatCount> {
public:
    using TweenWithColor::TweenWithColor;
    void Update(float time, void* target, int subIndex) override;
};

// Free values the script reads back: no target.
class TweenCustom final : public Tween {
public:
    using Tween::Tween;
    int GetType() const override { return kTweenKindCustom; }
    void Update(float time, void* target, int subIndex) override;
    void ClearProperties() override {
        for (auto& p : floats) p = TweenCustomProperty<float>();
        for (auto& p : integers) p = TweenCustomProperty<int>();
    }

    TweenCustomProperty<float> floats[4];
    TweenCustomProperty<int> integers[4];
};

} // namespace QEL
