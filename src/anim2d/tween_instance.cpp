// The global list of playing tween instances and its index by target.
#include "anim2d/tween_instance.h"

#include "anim2d/tween.h"
#include "anim2d/tween_chain.h"
#include "anim2d/tween_tables.h"

#include <unordered_map>

namespace QEL {

struct TweenTargetEntry {
    TweenInstance* head = nullptr; // the target's instances, newest first
    std::uint32_t chainItems = 0;  // chain items naming the target
};

namespace {

// Both lists are intrusive. count is the number of instances linked from head. byTarget maps each
// target address to the head of that target's own list and to its chain item count.
struct InstanceList {
    TweenInstance* head = nullptr;
    std::uint32_t count = 0;
    std::unordered_map<const void*, TweenTargetEntry> byTarget;
};

// The list is built on first use and kept for the program's life, so every function here sees one
// shared list.
InstanceList& List() {
    static InstanceList list;
    return list;
}

// A NaN is the only value not equal to itself, so a NaN step becomes 0 and every other value
// passes through, infinities included.
float NumberOrZero(float value) {
    return value == value ? value : 0.0f;
}

// An entry stays while it heads instances or while any chain item names its target. The erase
// destroys the entry, so callers must not use the pointer afterwards.
void DropEntryIfUnused(TweenTargetEntry* entry, const void* target) {
    if (!entry->head && entry->chainItems == 0) List().byTarget.erase(target);
}

// Unlinks from both lists and frees; the target's entry goes when nothing else uses it.
void Remove(TweenInstance* instance) {
    InstanceList& list = List();
    if (instance->prev)
        instance->prev->next = instance->next;
    else
        list.head = instance->next;
    if (instance->next) instance->next->prev = instance->prev;
    // Read before the delete below, because the instance holds the only link to its entry and its
    // target.
    TweenTargetEntry* entry = instance->entry;
    if (instance->targetPrev)
        instance->targetPrev->targetNext = instance->targetNext;
    else
        entry->head = instance->targetNext;
    if (instance->targetNext) instance->targetNext->targetPrev = instance->targetPrev;
    --list.count;
    const void* target = instance->target;
    delete instance;
    DropEntryIfUnused(entry, target);
}

// Unlike byTarget[target], a miss inserts nothing and gives null.
TweenTargetEntry* EntryOf(const void* target) {
    auto& byTarget = List().byTarget;
    auto found = byTarget.find(target);
    return found == byTarget.end() ? nullptr : &found->second;
}

} // namespace

void TweenInstance::Update(float step) {
    if (flags & kTweenInstancePaused) return;
    step = NumberOrZero(step);
    // Example: delay 0.5 and step 0.8 leave the delay at -0.3, so 0.3 of the step reaches the
    // clock. A negative step only lengthens a remaining delay.
    if (delay > 0.0f) {
        delay -= step;
        if (delay > 0.0f) return;
        // The part of the step the delay did not use.
        step = -delay;
        delay = 0.0f;
    }
    time += step;
    // Time stays between 0 and the duration. A negative step rewinds at most to the start, and
    // UpdateAll sees time equal to the duration once the end is reached.
    if (time < 0.0f) time = 0.0f;
    if (time > tween->duration) time = tween->duration;
    tween->Update(time, target, subIndex);
}

void TweenInstance::ApplyAt(float localTime) {
    if (targetGone) return;
    // Example with delay 1 and duration 2: localTime 0.5 gives d -0.5 and nothing is applied; 1.5
    // applies at 0.5; 4 is clamped and applies at 2.
    float d = localTime - delay;
    if (d < 0.0f) return;
    if (d > tween->duration) d = tween->duration;
    tween->Update(d, target, subIndex);
}

TweenInstance* TweenInstance::Play(Tween* tween, void* target, int subIndex, float delay) {
    InstanceList& list = List();
    auto* instance = new TweenInstance();
    instance->tween = tween;
    instance->target = target;
    instance->subIndex = subIndex;
    instance->delay = delay > 0.0f ? delay : 0.0f;
    instance->next = list.head;
    if (list.head) list.head->prev = instance;
    list.head = instance;
    // operator[] makes an empty entry for a new target. The pointer kept in the instance stays
    // valid while the map grows, because unordered_map rehashing moves no elements.
    TweenTargetEntry& entry = list.byTarget[target];
    instance->entry = &entry;
    instance->targetNext = entry.head;
    if (entry.head) entry.head->targetPrev = instance;
    entry.head = instance;
    ++list.count;
    return instance;
}

TweenInstance* TweenInstance::Find(const Tween* tween, const void* target, int subIndex) {
    TweenTargetEntry* entry = EntryOf(target);
    if (!entry) return nullptr;
    // The target list is newest first, so among several matches the most recently played one is
    // returned.
    for (TweenInstance* i = entry->head; i; i = i->targetNext) {
        if (i->Matches(tween, target, subIndex)) return i;
    }
    return nullptr;
}

void TweenInstance::Stop(const Tween* tween, const void* target, int subIndex) {
    TweenTargetEntry* entry = EntryOf(target);
    if (!entry) return;
    // Keep the entry alive while walking: a chain item count of it may be 0.
    ++entry->chainItems;
    // following is read before Remove frees i.
    for (TweenInstance* i = entry->head; i;) {
        TweenInstance* following = i->targetNext;
        if (i->Matches(tween, target, subIndex)) Remove(i);
        i = following;
    }
    // The decrement can bring the count back to 0 with no instances left, so the entry is dropped
    // here when unused.
    --entry->chainItems;
    DropEntryIfUnused(entry, target);
}

void TweenInstance::DeleteTween(const Tween* tween) {
    // Walks the whole global list, because tweens have no index of their own.
    for (TweenInstance* i = List().head; i;) {
        TweenInstance* following = i->next;
        if (i->tween == tween) Remove(i);
        i = following;
    }
}

void TweenInstance::DeleteTarget(const void* target) {
    if (!target) return;
    TweenTargetEntry* entry = EntryOf(target);
    if (!entry) return;
    // Read before the increment, which guards the entry during the removals but would also make
    // the count non-zero.
    bool inChains = entry->chainItems != 0;
    ++entry->chainItems;
    while (entry->head) Remove(entry->head);
    --entry->chainItems;
    if (inChains) {
        IdTable<TweenChain>& chains = TweenChainTable();
        for (TweenChain* chain = chains.First(); chain; chain = chains.Next()) chain->TargetDeleted(target);
    }
    // The entry is erased whatever its chain count, so a later AddChainTarget for the same address
    // starts again from 1.
    List().byTarget.erase(target);
}

void TweenInstance::DeleteAll() {
    InstanceList& list = List();
    // Instances are freed directly without Remove. Every target entry's head keeps pointing at
    // freed instances until the loop below clears it.
    for (TweenInstance* i = list.head; i;) {
        TweenInstance* following = i->next;
        delete i;
        i = following;
    }
    list.head = nullptr;
    list.count = 0;
    // Chain items keep their counts; only instances' entries go.
    for (auto it = list.byTarget.begin(); it != list.byTarget.end();) {
        it->second.head = nullptr;
        if (it->second.chainItems == 0)
            it = list.byTarget.erase(it);
        else
            ++it;
    }
}

void TweenInstance::UpdateAll(float step) {
    for (TweenInstance* i = List().head; i;) {
        TweenInstance* following = i->next;
        i->Update(step);
        // Checked after Update, and also for a paused instance, whose time Update left unchanged.
        if (i->time >= i->tween->duration) Remove(i);
        i = following;
    }
    IdTable<TweenChain>& chains = TweenChainTable();
    // Chains advance after the playing instances, by the same step.
    for (TweenChain* chain = chains.First(); chain; chain = chains.Next()) chain->Update(step);
}

TweenInstance* TweenInstance::First() {
    return List().head;
}

std::uint32_t TweenInstance::Count() {
    return List().count;
}

void TweenInstance::AddChainTarget(const void* target) {
    // A null target is not counted. A new target gets an entry with no instances.
    if (target) ++List().byTarget[target].chainItems;
}

void TweenInstance::RemoveChainTarget(const void* target) {
    if (!target) return;
    TweenTargetEntry* entry = EntryOf(target);
    if (!entry) return;
    // The count stops at 0, so an extra remove does not wrap it around.
    if (entry->chainItems > 0) --entry->chainItems;
    DropEntryIfUnused(entry, target);
}

} // namespace QEL
