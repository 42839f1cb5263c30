#pragma once
// Small pointer containers shared by the renderers, shaders, meshes, texts, sprites and the
// interpreter. Neither owns the pointed-to objects.
//
// PtrArray: a growable array that grows by half its capacity (to 2 from 0 or 1), so appends are
// amortised. SparsePtrArray: numbered slots that may be empty, with the highest used slot kept
// so that readers walk only 0..GetHighestUsed() and skip null slots.

#include <cstdint>

namespace QEL {

// Untyped storage of PtrArray<T>.
class PtrArrayBase {
public:
    PtrArrayBase() = default;
    PtrArrayBase(const PtrArrayBase&) = delete;
    PtrArrayBase& operator=(const PtrArrayBase&) = delete;
    PtrArrayBase(PtrArrayBase&& other) noexcept;
    PtrArrayBase& operator=(PtrArrayBase&& other) noexcept;
    ~PtrArrayBase() { FreeStorage(); }

    std::uint32_t GetCount() const { return count_; }
    std::uint32_t GetCapacity() const { return capacity_; }
    bool IsEmpty() const { return count_ == 0; }

    // Capacity becomes the larger of the count and n, at least 2 (it may shrink to the count).
    void Reserve(std::uint32_t n);
    // Removes the pointer at the index; later pointers move down one place. An index at or past
    // the count is ignored.
    void RemoveAt(std::uint32_t index);
    // Forgets every pointer but keeps the storage.
    void ClearItems() { count_ = 0; }
    // Frees the storage (not the pointed-to objects); the array is then empty with capacity 0.
    void FreeStorage();

protected:
    void PushBackItem(void* item) {
        if (count_ + 1 > capacity_) Grow();
        items_[count_++] = item;
    }
    void* ItemAt(std::uint32_t index) const { return items_[index]; }
    void SetItemAt(std::uint32_t index, void* item) { items_[index] = item; }
    void** Items() const { return items_; }

private:
    void Grow();
    void Reallocate(std::uint32_t capacity);

    void** items_ = nullptr;
    std::uint32_t count_ = 0;
    std::uint32_t capacity_ = 0;
};

template <class T>
class PtrArray : public PtrArrayBase {
public:
    PtrArray() = default;

    void PushBack(T* item) { PushBackItem(item); }
    // The pointer at an index below the count.
    T* operator[](std::uint32_t index) const { return static_cast<T*>(ItemAt(index)); }
    void Set(std::uint32_t index, T* item) { SetItemAt(index, item); }
    T* Back() const { return static_cast<T*>(ItemAt(GetCount() - 1)); }

    // Range-for over the stored pointers.
    class Iterator {
    public:
        explicit Iterator(void* const* at) : at_(at) {}
        T* operator*() const { return static_cast<T*>(*at_); }
        Iterator& operator++() {
            ++at_;
            return *this;
        }
        bool operator!=(const Iterator& other) const { return at_ != other.at_; }

    private:
        void* const* at_;
    };
    Iterator begin() const { return Iterator(Items()); }
    Iterator end() const { return Iterator(Items() + GetCount()); }
};

// Frees an array's storage (not the pointed-to objects).
inline void FreeArrayStorage(PtrArrayBase& array) {
    array.FreeStorage();
}

// Untyped storage of SparsePtrArray<T>.
class SparsePtrArrayBase {
public:
    // One null slot, no slot used.
    SparsePtrArrayBase();
    SparsePtrArrayBase(const SparsePtrArrayBase&) = delete;
    SparsePtrArrayBase& operator=(const SparsePtrArrayBase&) = delete;
    ~SparsePtrArrayBase() { delete[] slots_; }

    std::uint32_t GetCapacity() const { return capacity_; }
    // Index of the highest non-null slot, -1 when none.
    int GetHighestUsed() const { return highestUsed_; }

    // Grows to at least n slots; new slots are null. Never shrinks.
    void Reserve(std::uint32_t n);

protected:
    void SetSlot(std::uint32_t index, void* item);
    void* SlotAt(std::uint32_t index) const { return index < capacity_ ? slots_[index] : nullptr; }

private:
    void** slots_ = nullptr;
    int highestUsed_ = -1;
    std::uint32_t capacity_ = 0;
};

template <class T>
class SparsePtrArray : public SparsePtrArrayBase {
public:
    // A non-null pointer grows the array to reach the index (an index from 2^31 - 1 up is ignored);
    // null clears the slot (nothing when the index lies beyond the array) and moves the highest
    // used slot down when needed.
    void Set(std::uint32_t index, T* item) { SetSlot(index, item); }
    // The pointer in a slot; null for an empty slot or an index beyond the array.
    T* Get(std::uint32_t index) const { return static_cast<T*>(SlotAt(index)); }
};

} // namespace QEL
