#pragma once
// The number of logical processors, read once from the system and cached. Everything that sizes a
// thread pool asks here (the frame command, the physics world), so a test can pretend to run on
// a machine of any size.

namespace QEL {

// At least 1.
int GetProcessorCount();
// Replaces the system's answer until reset with 0 (tests: 1 gives a one-processor machine).
void SetProcessorCountOverride(int count);

} // namespace QEL
