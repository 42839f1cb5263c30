#pragma once
// CPU time of this process and of the reference tools a benchmark runs beside it, and medians.

#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace QELBench {

// The middle of the values (the upper one of an even count); 0 for none.
inline double Median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

inline double CpuSeconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

inline double ChildCpuSeconds() {
    rusage usage;
    getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// Runs a command line quietly; the CPU seconds the child took, or -1 when it failed.
inline double RunChild(const std::string& command) {
    const double before = ChildCpuSeconds();
    const int status = std::system((command + " >/dev/null 2>&1").c_str());
    if (status != 0) return -1;
    return ChildCpuSeconds() - before;
}

} // namespace QELBench
