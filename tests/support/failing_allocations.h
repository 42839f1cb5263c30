#pragma once
// Allocations that fail on purpose: a test program that uses this replaces the global operator new
// and delete (on malloc and free, so the sanitizers still watch every block), and can make one
// allocation of the calling thread throw std::bad_alloc, as a full heap would.

#include <cstddef>

namespace QELTest {

// The next allocations of this thread succeed until `count` more have been made; the one after
// them throws. A negative count turns the failure off.
void FailAllocationAfter(long count);
// Whether the armed failure has been thrown since it was armed (it is then off again).
bool AllocationFailed();

// Within its scope the allocations of this thread neither fail nor count: for what an attempt
// makes before the step under test.
class AllocationsSpared {
public:
    AllocationsSpared();
    ~AllocationsSpared();
    AllocationsSpared(const AllocationsSpared&) = delete;
    AllocationsSpared& operator=(const AllocationsSpared&) = delete;

private:
    long saved_;
};

// Runs make() with the first, second, third... allocation failing in turn, checking after each
// failed attempt, until an attempt needs no more allocations than it was allowed and succeeds;
// returns the number of failed attempts. make() must undo a success itself before it returns.
template <class Make, class Check>
long FailEachAllocation(Make make, Check check, long limit = 100000) {
    for (long n = 0; n < limit; ++n) {
        FailAllocationAfter(n);
        bool threw = false;
        try {
            make();
        } catch (...) {
            threw = true;
        }
        const bool failed = AllocationFailed();
        FailAllocationAfter(-1);
        if (!failed && !threw) return n;
        check();
    }
    return limit;
}

} // namespace QELTest
