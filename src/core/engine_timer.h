#pragma once
// The engine clock: a monotonic counter measured from a base that start-up and RESETTIMER set.
// Every timing value of the engine is read through UpdateTimer. Main thread only.

#include <cstdint>

namespace QEL {

// Reads the counter; updates the elapsed seconds and milliseconds since the base and returns
// the milliseconds.
int32_t UpdateTimer();
// The values of the last UpdateTimer.
double GetElapsedSeconds();
int32_t GetElapsedMilliseconds();
// Makes "now" time zero: the base and the last reading become the counter's value.
void ResetTimerBase();
// The counter in seconds without the base (absolute; for streams that keep their own time).
double ReadPerformanceClock();
// The counter's raw value (counts of GetCounterFrequency per second).
int64_t ReadPerformanceCounter();
int64_t GetCounterFrequency();
// Tests: the engine clock runs this many seconds ahead from now on (adds up).
void AdvanceTimerForTest(double seconds);

} // namespace QEL
