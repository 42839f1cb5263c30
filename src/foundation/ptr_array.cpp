/*
 * Manages storage for the untyped pointer containers: a dense array that reallocates by copying
 * its used pointers, and a slot array that is zero-filled when it grows and tracks its highest
 * non-null slot.
 */
#include "foundation/ptr_array.h"

#include <cstring>

namespace QEL {

PtrArrayBase::PtrArrayBase(PtrArrayBase&& other) noexcept
    : items_(other.items_), count_(other.count_), capacity_(other.capacity_) {
    // The source is left with no storage, so its destructor frees nothing twice.
    other.items_ = nullptr;
    other.count_ = 0;
    other.capacity_ = 0;
}

PtrArrayBase& PtrArrayBase::operator=(PtrArrayBase&& other) noexcept {
    if (this != &other) {
        // Self-move is skipped, since freeing first would destroy the storage being taken.
        FreeStorage();
        items_ = other.items_;
        count_ = other.count_;
        capacity_ = other.capacity_;
        other.items_ = nullptr;
        other.count_ = 0;
        other.capacity_ = 0;
    }
    return *this;
}

void PtrArrayBase::Reallocate(std::uint32_t capacity) {
    void** items = new void*[capacity];
    // Only the count_ used pointers are copied into the new block.
    if (count_) std::memcpy(items, items_, count_ * sizeof(void*));
    delete[] items_;
    items_ = items;
    capacity_ = capacity;
}

void PtrArrayBase::Grow() {
    // Capacity 0 or 1 goes to 2, then grows by half: 2, 3, 4, 6, 9, 13.
    Reallocate(capacity_ <= 1 ? 2 : capacity_ + capacity_ / 2);
}

void PtrArrayBase::Reserve(std::uint32_t n) {
    std::uint32_t capacity = n > count_ ? n : count_;
    if (capacity < 2) capacity = 2;
    if (capacity != capacity_) Reallocate(capacity);
}

void PtrArrayBase::RemoveAt(std::uint32_t index) {
    if (index >= count_) return;
    --count_;
    // Removing the last pointer needs no move; e.g. count 5, index 1: the count becomes 4 and
    // three pointers shift down.
    if (index < count_) std::memmove(items_ + index, items_ + index + 1, (count_ - index) * sizeof(void*));
}

void PtrArrayBase::FreeStorage() {
    delete[] items_;
    items_ = nullptr;
    count_ = 0;
    capacity_ = 0;
}

// Starting with one null slot means slots_ is never null.
SparsePtrArrayBase::SparsePtrArrayBase() : slots_(new void*[1]()), capacity_(1) {}

void SparsePtrArrayBase::Reserve(std::uint32_t n) {
    if (capacity_ >= n) return;
    void** slots = new void*[n]();
    if (capacity_) std::memcpy(slots, slots_, capacity_ * sizeof(void*));
    delete[] slots_;
    slots_ = slots;
    capacity_ = n;
}

void SparsePtrArrayBase::SetSlot(std::uint32_t index, void* item) {
    if (item) {
        // The highest used slot is a signed 32-bit index: no slot beyond it can be tracked.
        if (index >= 0x7FFFFFFFu) return;
        if (index >= capacity_) Reserve(index + 1);
        slots_[index] = item;
        if (static_cast<int>(index) > highestUsed_) highestUsed_ = static_cast<int>(index);
        return;
    }
    if (index >= capacity_) return;
    slots_[index] = nullptr;
    // Scans down to the next non-null slot; -1 when every slot is empty.
    if (static_cast<int>(index) == highestUsed_) {
        int slot = highestUsed_ - 1;
        while (slot >= 0 && !slots_[slot]) --slot;
        highestUsed_ = slot;
    }
}

} // namespace QEL
