#pragma once
// One tween playing on one target with its own clock; also the item of a tween chain.
//
// The playing instances form one global list, newest first. Each instance is also linked into
// the list of its target (newest first as well), found through a hash of target pointers, so that
// the lookups by target and the deletion of a target cost the instances of that target only.
// Main thread.

#include <cstdint>

namespace QEL {

class Tween;
struct TweenTargetEntry;

inline constexpr std::uint32_t kTweenInstancePaused = 1;

struct TweenInstance {
    Tween* tween = nullptr;
    TweenInstance* next = nullptr; // global list, or the chain's next item
    float time = 0.0f;
    float start = 0.0f; // chain items: where the item's delay begins on the chain's clock
    float delay = 0.0f;
    void* target = nullptr; // null for custom tweens and for a chain item whose target is gone
    int subIndex = -1;
    std::uint32_t flags = 0;
    // Chain items whose target was destroyed stay as a gap of delay + duration.
    bool targetGone = false;

    // Global list and target list links (unused by chain items).
    TweenInstance* prev = nullptr;
    TweenInstance* targetNext = nullptr;
    TweenInstance* targetPrev = nullptr;
    TweenTargetEntry* entry = nullptr;

    // Advances by the step (delay first) and applies the tween at the new time.
    void Update(float step);
    // Chain items: applies at a time measured from the item's start (its delay first).
    void ApplyAt(float localTime);
    bool Matches(const Tween* t, const void* object, int sub) const {
        return tween == t && target == object && !targetGone && (sub < 0 || subIndex == sub);
    }

    // ---- the global list ----
    // A new instance pushed at the front (a negative or NaN delay acts as 0).
    static TweenInstance* Play(Tween* tween, void* target, int subIndex, float delay);
    static TweenInstance* Find(const Tween* tween, const void* target, int subIndex);
    static void Stop(const Tween* tween, const void* target, int subIndex);
    static void DeleteTween(const Tween* tween);
    // Frees the target's instances and takes it from every chain item naming it.
    static void DeleteTarget(const void* target);
    static void DeleteAll();
    // Every instance advanced; those at or past their duration freed after their update.
    static void UpdateAll(float step);
    static TweenInstance* First();
    static std::uint32_t Count();

    // Chain items are counted per target so that a deleted target visits the chains only when
    // an item names it.
    static void AddChainTarget(const void* target);
    static void RemoveChainTarget(const void* target);
};

} // namespace QEL
