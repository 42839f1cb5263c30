/*
 * Checks that the processor count is the std::thread::hardware_concurrency value, or 1 when that
 * reports 0, until a nonzero override replaces it, and that an override of 0 restores it.
 */
#include "foundation/processors.h"

#include <gtest/gtest.h>

#include <thread>

using namespace QEL;

TEST(Processors, CountIsTheSystemsUnlessOverridden) {
    unsigned system = std::thread::hardware_concurrency();
    EXPECT_EQ(GetProcessorCount(), system > 0 ? static_cast<int>(system) : 1);
    SetProcessorCountOverride(1);
    EXPECT_EQ(GetProcessorCount(), 1);
    SetProcessorCountOverride(6);
    EXPECT_EQ(GetProcessorCount(), 6);
    SetProcessorCountOverride(0);
    EXPECT_EQ(GetProcessorCount(), system > 0 ? static_cast<int>(system) : 1);
}
