#pragma once
// A chain of tweens played one after another on one clock, each item with its own target and
// delay. The items belong to the chain and are never in the global instance list. Main thread.

#include <cstdint>

namespace QEL {

class Tween;
struct TweenInstance;

inline constexpr std::uint32_t kTweenChainPlaying = 1;
inline constexpr std::uint32_t kTweenChainPaused = 2;

class TweenChain {
public:
    TweenChain() = default;
    ~TweenChain() { Clear(); }
    TweenChain(const TweenChain&) = delete;
    TweenChain& operator=(const TweenChain&) = delete;

    // Appends an item starting at the current end time (sub index -1 except for char tweens).
    void AddItem(Tween* tween, void* target, int subIndex, float delay);
    void OnTweenDurationChanged(const Tween* tween);
    void RemoveTween(const Tween* tween);
    // The destroyed target leaves every item naming it; the items stay as gaps.
    void TargetDeleted(const void* target);
    void Clear();
    void Play();
    void Pause() {
        if (flags & kTweenChainPlaying) flags |= kTweenChainPaused;
    }
    void Stop();
    void SetTime(float newTime);
    void Update(float step);
    bool IsCurrentItem(const Tween* tween, const void* target, int subIndex) const;

    bool IsPlaying() const { return (flags & kTweenChainPlaying) != 0; }
    float GetTime() const { return time; }
    float GetEndTime() const { return endTime; }
    TweenInstance* GetFirstItem() const { return first; }

private:
    void RecomputeStarts();
    static float ItemEnd(const TweenInstance* item);
    static float ItemBegin(const TweenInstance* item);

    TweenInstance* first = nullptr;
    TweenInstance* last = nullptr;
    TweenInstance* current = nullptr;
    float time = 0.0f;
    float endTime = 0.0f;
    std::uint32_t flags = 0;
};

} // namespace QEL
