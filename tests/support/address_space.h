#pragma once
// Caps this process's address space at what it maps now plus some room, so that a test (in a
// child, such as a death test's) sees an allocation too large for the room fail as it would on a
// full machine.

#include <sys/resource.h>

#include <cstddef>
#include <cstdio>

namespace QELTest {

inline void LimitAddressSpace(std::size_t roomBytes) {
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
        std::fclose(statm);
    }
    limit.rlim_cur = static_cast<rlim_t>(pages) * 4096 + roomBytes;
    setrlimit(RLIMIT_AS, &limit);
}

} // namespace QELTest
