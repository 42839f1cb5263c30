#pragma once
// Data-parallel loops over independent chunks of one array: the calling thread and a small pool of
// workers take chunks until none is left, and the call returns only when every chunk is done, so
// callers keep their single-threaded contract. Results do not depend on which thread ran a chunk.

#include <cstdint>

namespace QEL {

// Threads that share the chunks of one call (the caller included); 1 when the pool cannot run,
// e.g. in a child made by fork.
std::uint32_t ParallelChunkThreads();

// Runs run(context, chunk) for every chunk in [0, chunks), then returns. A call from inside a
// chunk, or while another call runs, is run on the calling thread alone.
void RunParallelChunks(std::uint32_t chunks, void* context, void (*run)(void*, std::uint32_t));

template <class Body>
void RunParallelChunks(std::uint32_t chunks, Body& body) {
    RunParallelChunks(chunks, &body, [](void* b, std::uint32_t chunk) { (*static_cast<Body*>(b))(chunk); });
}

} // namespace QEL
