/*
 * Returns a positive override when one is set; otherwise it asks the system once and caches the
 * answer, counting an unknown answer (0) as 1.
 */
#include "foundation/processors.h"

#include <atomic>
#include <thread>

namespace QEL {

namespace {
std::atomic<int> cachedCount{0};
std::atomic<int> overrideCount{0};
} // namespace

int GetProcessorCount() {
    int forced = overrideCount.load(std::memory_order_relaxed);
    if (forced > 0) return forced;
    int count = cachedCount.load(std::memory_order_relaxed);
    if (count == 0) {
        unsigned system = std::thread::hardware_concurrency();
        count = system > 0 ? static_cast<int>(system) : 1;
        cachedCount.store(count, std::memory_order_relaxed);
    }
    return count;
}

void SetProcessorCountOverride(int count) {
    // Any count of 0 or less clears the override.
    overrideCount.store(count > 0 ? count : 0, std::memory_order_relaxed);
}

} // namespace QEL
