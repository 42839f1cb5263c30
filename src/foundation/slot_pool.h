#pragma once
// Fixed-size slots carved from large blocks, for the many small objects a frame walks in order:
// objects made one after another sit next to each other, away from the bulkier data made with
// them, so a pass over them touches few pages and the hardware can read ahead. Freed slots are
// reused; blocks are kept for the life of the process. One owner thread.
//
// Under AddressSanitizer every slot is an allocation of its own, so that a use after free or an
// overrun of a pooled object is still reported.

#include <cstddef>
#include <new>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define QEL_SLOT_POOL_DIRECT 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QEL_SLOT_POOL_DIRECT 1
#endif
#endif

namespace QEL {

template <std::size_t SlotSize, std::size_t SlotsPerBlock = 256>
class SlotPool {
public:
    SlotPool() = default;
    SlotPool(const SlotPool&) = delete;
    SlotPool& operator=(const SlotPool&) = delete;

    void* Allocate() {
#if defined(QEL_SLOT_POOL_DIRECT)
        return ::operator new(SlotSize);
#else
        if (!free_) Grow();
        Slot* slot = free_;
        free_ = slot->next;
        return slot;
#endif
    }

    void Free(void* pointer) {
#if defined(QEL_SLOT_POOL_DIRECT)
        ::operator delete(pointer);
#else
        auto* slot = static_cast<Slot*>(pointer);
        slot->next = free_;
        free_ = slot;
#endif
    }

private:
    struct Slot {
        Slot* next;
    };
    static constexpr std::size_t kAlign = alignof(std::max_align_t);
    static constexpr std::size_t kSlotSize = (SlotSize + kAlign - 1) / kAlign * kAlign;

    void Grow() {
        auto* block = static_cast<char*>(::operator new(kSlotSize* SlotsPerBlock));
        blocks_.push_back(block);
        // Linked so that the block's first slot is handed out first: the order of making is the
        // order in memory.
        for (std::size_t i = SlotsPerBlock; i-- > 0;) {
            auto* slot = reinterpret_cast<Slot*>(block + i * kSlotSize);
            slot->next = free_;
            free_ = slot;
        }
    }

    Slot* free_ = nullptr;
    std::vector<char*> blocks_;
};

// The class-specific operator new and delete of a pooled class T: objects of exactly T's size
// come from T's pool, anything else (a derived class) from the heap. The pool is never destroyed,
// so objects held by other statics may still be deleted at exit.
template <class T>
struct PooledAllocation {
    static void* Allocate(std::size_t size) {
        return size == sizeof(T) ? Pool().Allocate() : ::operator new(size);
    }
    static void Free(void* pointer, std::size_t size) {
        if (!pointer) return;
        if (size == sizeof(T))
            Pool().Free(pointer);
        else
            ::operator delete(pointer);
    }

private:
    static SlotPool<sizeof(T)>& Pool() {
        static auto* pool = new SlotPool<sizeof(T)>();
        return *pool;
    }
};

} // namespace QEL
