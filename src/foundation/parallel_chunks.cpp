#include "foundation/parallel_chunks.h"

#include "foundation/processors.h"

#include <pthread.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace QEL {

namespace {

// Half the processors, at most eight: the loops are memory-bound, and on a busy machine a call
// waits for its slowest thread, so threads beyond that mostly add workers that get a processor
// late (measured: four threads on eight processors were faster under load than eight).
constexpr int kMaxThreads = 8;

// Callers come in bursts (every emitter of a frame, one after another): a worker that has just
// finished watches for the next call this long before it sleeps, as the caller does for the last
// worker, since on a busy machine a woken thread may get a processor only after the work is done.
constexpr auto kSpin = std::chrono::microseconds(200);

std::atomic<bool> forked{false};

inline void Pause() {
#if defined(__SSE2__)
    _mm_pause();
#endif
}

// Spins until ready() or kSpin passed; true when ready.
template <class Ready>
bool SpinUntil(Ready ready) {
    const auto deadline = std::chrono::steady_clock::now() + kSpin;
    for (unsigned n = 1;; ++n) {
        if (ready()) return true;
        Pause();
        if (n % 64 == 0 && std::chrono::steady_clock::now() >= deadline) return false;
    }
}

class ChunkPool {
public:
    ChunkPool() {
        const int threads = std::clamp(GetProcessorCount() / 2, 1, kMaxThreads);
        try {
            for (int i = 1; i < threads; ++i) workers_.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
            // Fewer workers, or none: the callers share what started.
        }
        pthread_atfork(nullptr, nullptr, [] { forked.store(true); });
    }
    ~ChunkPool() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_.store(true);
        }
        start_.notify_all();
        for (std::thread& t : workers_) t.join();
    }
    ChunkPool(const ChunkPool&) = delete;
    ChunkPool& operator=(const ChunkPool&) = delete;

    std::uint32_t Threads() const { return static_cast<std::uint32_t>(workers_.size()) + 1; }

    // False when another call holds the pool: the caller then runs its chunks alone.
    bool Run(std::uint32_t chunks, void* context, void (*run)(void*, std::uint32_t)) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (running_) return false;
        running_ = true;
        context_ = context;
        run_ = run;
        chunks_ = chunks;
        next_.store(0, std::memory_order_relaxed);
        generation_.fetch_add(1, std::memory_order_release);
        const bool wake = sleeping_ > 0;
        lock.unlock();
        if (wake) start_.notify_all();
        TakeChunks(chunks, context, run);
        // Waiting and closing the call happen under the lock that a worker joins under: a worker
        // still taking chunks could otherwise take the next call's chunks with this call's body.
        // One that comes later finds the call closed, or the next call's job.
        SpinUntil([this] { return busy_.load(std::memory_order_acquire) == 0; });
        lock.lock();
        done_.wait(lock, [this] { return busy_.load(std::memory_order_acquire) == 0; });
        running_ = false;
        return true;
    }

private:
    void TakeChunks(std::uint32_t chunks, void* context, void (*run)(void*, std::uint32_t)) {
        for (;;) {
            const std::uint32_t chunk = next_.fetch_add(1, std::memory_order_relaxed);
            if (chunk >= chunks) return;
            run(context, chunk);
        }
    }

    void Work() {
        std::uint64_t seen = 0;
        for (;;) {
            const auto called = [&] {
                return stop_.load(std::memory_order_acquire) ||
                       generation_.load(std::memory_order_acquire) != seen;
            };
            SpinUntil(called);
            std::unique_lock<std::mutex> lock(mutex_);
            ++sleeping_;
            start_.wait(lock, called);
            --sleeping_;
            if (stop_.load()) return;
            seen = generation_.load(std::memory_order_relaxed);
            if (!running_) continue;
            void* context = context_;
            void (*run)(void*, std::uint32_t) = run_;
            const std::uint32_t chunks = chunks_;
            busy_.fetch_add(1, std::memory_order_relaxed);
            lock.unlock();
            TakeChunks(chunks, context, run);
            lock.lock();
            if (busy_.fetch_sub(1, std::memory_order_acq_rel) == 1) done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable start_;
    std::condition_variable done_;
    std::vector<std::thread> workers_;
    std::atomic<std::uint64_t> generation_{0};
    std::atomic<bool> stop_{false};
    bool running_ = false;
    int sleeping_ = 0;
    std::atomic<int> busy_{0};
    void* context_ = nullptr;
    void (*run_)(void*, std::uint32_t) = nullptr;
    std::uint32_t chunks_ = 0;
    std::atomic<std::uint32_t> next_{0};
};

ChunkPool* Pool() {
    if (forked.load() || GetProcessorCount() < 2) return nullptr;
    static ChunkPool pool;
    return pool.Threads() > 1 ? &pool : nullptr;
}

} // namespace

std::uint32_t ParallelChunkThreads() {
    const ChunkPool* pool = Pool();
    return pool ? pool->Threads() : 1;
}

void RunParallelChunks(std::uint32_t chunks, void* context, void (*run)(void*, std::uint32_t)) {
    ChunkPool* pool = chunks > 1 ? Pool() : nullptr;
    if (pool && pool->Run(chunks, context, run)) return;
    for (std::uint32_t chunk = 0; chunk < chunks; ++chunk) run(context, chunk);
}

} // namespace QEL
