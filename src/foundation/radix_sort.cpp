/*
 * Gives the standard record a non-template entry that forwards to the template sort.
 */
#include "foundation/radix_sort.h"

namespace QEL {

int RadixSortByKey(SortRecord* records, std::uint32_t n) {
    return RadixSortByKey<SortRecord>(records, n);
}

} // namespace QEL
