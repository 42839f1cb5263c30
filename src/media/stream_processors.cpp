/*
 * Returns the forced count when it is positive, else the hardware thread count, or 1 when the
 * hardware reports 0; any override of 0 or below is stored as 0.
 */
#include "media/stream_processors.h"

#include <atomic>
#include <thread>

namespace QEL {

namespace {
std::atomic<int> g_override{0};
}

int GetStreamProcessorCount() {
    const int forced = g_override.load();
    if (forced > 0) return forced;
    const unsigned count = std::thread::hardware_concurrency();
    return count > 0 ? static_cast<int>(count) : 1;
}

void SetStreamProcessorCountOverride(int count) {
    g_override.store(count > 0 ? count : 0);
}

} // namespace QEL
