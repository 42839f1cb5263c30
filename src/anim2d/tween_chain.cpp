// Tween chains: items end to end on one clock.
#include "anim2d/tween_chain.h"

#include "anim2d/tween.h"
#include "anim2d/tween_instance.h"

namespace QEL {

namespace {

// A deleted target was already nulled by TargetDeleted, so it is not released again.
void FreeItem(TweenInstance* item) {
    if (!item->targetGone) TweenInstance::RemoveChainTarget(item->target);
    delete item;
}

} // namespace

// Item times are on the chain clock: start is where the item's slot begins, and the delay runs
// before the tween.
float TweenChain::ItemBegin(const TweenInstance* item) {
    return item->start + item->delay;
}

float TweenChain::ItemEnd(const TweenInstance* item) {
    return item->start + item->delay + item->tween->duration;
}

// Example: with endTime 2, a delay of 0.5 and a duration of 1, the item starts at 2, plays from
// 2.5 to 3.5, and endTime becomes 3.5.
void TweenChain::AddItem(Tween* tween, void* target, int subIndex, float delay) {
    auto* item = new TweenInstance();
    item->tween = tween;
    item->target = target;
    item->subIndex = subIndex;
    // A NaN delay would make every later start and the end time NaN.
    item->delay = delay == delay ? delay : 0.0f;
    item->start = endTime;
    if (last)
        last->next = item;
    else
        first = item;
    last = item;
    endTime += item->delay + tween->duration;
    // Registers the target; FreeItem releases it unless the target has been deleted first.
    TweenInstance::AddChainTarget(target);
}

// Rebuilds every start and endTime from the delays and durations in list order.
void TweenChain::RecomputeStarts() {
    float sum = 0.0f;
    for (TweenInstance* item = first; item; item = item->next) {
        item->start = sum;
        sum += item->delay + item->tween->duration;
    }
    endTime = sum;
}

// Restarts are recomputed only when some item uses the tween.
void TweenChain::OnTweenDurationChanged(const Tween* tween) {
    for (TweenInstance* item = first; item; item = item->next) {
        if (item->tween == tween) {
            RecomputeStarts();
            return;
        }
    }
}

// current is cleared first so it never points at a freed item. The walk unlinks through the
// pointer to each link, and last ends as the final kept item, or null when none remain.
void TweenChain::RemoveTween(const Tween* tween) {
    if (current && current->tween == tween) current = nullptr;
    TweenInstance** link = &first;
    last = nullptr;
    while (TweenInstance* item = *link) {
        if (item->tween == tween) {
            *link = item->next;
            FreeItem(item);
        } else {
            last = item;
            link = &item->next;
        }
    }
    RecomputeStarts();
}

// Items are not removed, so the start times of the items after them do not change.
void TweenChain::TargetDeleted(const void* target) {
    for (TweenInstance* item = first; item; item = item->next) {
        if (item->target == target && !item->targetGone) {
            item->target = nullptr;
            item->targetGone = true;
        }
    }
}

void TweenChain::Clear() {
    for (TweenInstance* item = first; item;) {
        TweenInstance* following = item->next;
        FreeItem(item);
        item = following;
    }
    first = last = current = nullptr;
    endTime = 0.0f;
}

// A stopped chain restarts from 0. A playing one keeps its time and only leaves pause.
void TweenChain::Play() {
    if (!(flags & kTweenChainPlaying)) {
        time = 0.0f;
        flags |= kTweenChainPlaying;
    } else {
        flags &= ~kTweenChainPaused;
    }
}

// Clears both the playing and the paused flag.
void TweenChain::Stop() {
    if (!(flags & kTweenChainPlaying)) return;
    flags = 0;
    current = nullptr;
    time = 0.0f;
}

// Clamps to 0 through endTime, with NaN becoming 0. Update(0) returns at once while the chain is
// stopped or paused, so then only the clock moves.
void TweenChain::SetTime(float newTime) {
    float end = endTime > 0.0f ? endTime : 0.0f;
    if (!(newTime > 0.0f)) newTime = 0.0f;
    time = newTime > end ? end : newTime;
    Update(0.0f);
}

bool TweenChain::IsCurrentItem(const Tween* tween, const void* target, int subIndex) const {
    return current && current->Matches(tween, target, subIndex);
}

void TweenChain::Update(float step) {
    // A NaN step would turn the clock into NaN for good.
    if (!(flags & kTweenChainPlaying) || (flags & kTweenChainPaused) || !first) return;
    if (step != step) step = 0.0f;
    // A negative end time (negative durations) keeps the clock at 0.
    float end = endTime > 0.0f ? endTime : 0.0f;
    time += step;
    // The clock can only go below 0 on a backward step. The current item is rewound to its first
    // frame and the chain stops.
    if (time < 0.0f) {
        time = 0.0f;
        if (step < 0.0f) {
            if (current) current->ApplyAt(current->delay);
            flags &= ~kTweenChainPlaying;
            current = nullptr;
            return;
        }
    }
    // A forward step past the end finishes the current item and stops. A zero step, as from
    // SetTime, only clamps the clock and applies below.
    if (time > end) {
        time = end;
        if (step > 0.0f) {
            if (current) current->ApplyAt(current->delay + current->tween->duration);
            flags &= ~kTweenChainPlaying;
            current = nullptr;
            return;
        }
    } else if (step > 0.0f && current && ItemEnd(current) < time) {
        // Finishes the item the step has just left.
        current->ApplyAt(current->delay + current->tween->duration);
    }
    // Rewinds the item a backward step has just left.
    if (step < 0.0f && current && ItemBegin(current) > time) current->ApplyAt(current->delay);
    // The search restarts from the first item when there is no current item or the clock moved
    // before its start. It then walks forward to the last item whose start is below the time.
    if (!current || current->start > time) current = first;
    while (current->next && current->next->start < time) current = current->next;
    // Example: with starts 0 and 2, time 2 keeps the first item, because ties go to the earlier
    // one, and applies it at local time 2.
    current->ApplyAt(time - current->start);
}

} // namespace QEL
