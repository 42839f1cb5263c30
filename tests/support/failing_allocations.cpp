#include "support/failing_allocations.h"

#include <cstdlib>
#include <new>

namespace {

// Per thread: the engine's workers keep allocating while a test arms its own thread.
thread_local long t_left = -1;
thread_local bool t_failed = false;

void* Allocate(std::size_t size) {
    if (t_left == 0) {
        t_left = -1;
        t_failed = true;
        throw std::bad_alloc();
    }
    if (t_left > 0) --t_left;
    void* block = std::malloc(size ? size : 1);
    if (!block) throw std::bad_alloc();
    return block;
}

} // namespace

namespace QELTest {

void FailAllocationAfter(long count) {
    t_left = count < 0 ? -1 : count;
    t_failed = false;
}

bool AllocationFailed() {
    return t_failed;
}

AllocationsSpared::AllocationsSpared() : saved_(t_left) {
    t_left = -1;
}

AllocationsSpared::~AllocationsSpared() {
    t_left = saved_;
}

} // namespace QELTest

// Every form the sanitizers' runtimes also define, so that no block crosses from one allocator to
// the other; the aligned forms are left to the runtime, which pairs them itself.
void* operator new(std::size_t size) {
    return Allocate(size);
}
void* operator new[](std::size_t size) {
    return Allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete[](void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}
