#pragma once
// The processor count that decides whether the media streams run a thread of their own: the
// operating system's count, or a count set for tests (one processor forces the per-frame path).

namespace QEL {

int GetStreamProcessorCount();
// 0 restores the operating system's count.
void SetStreamProcessorCountOverride(int count);

} // namespace QEL
