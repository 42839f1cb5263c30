#pragma once
// Float-to-integer conversions defined for every input. A plain cast of NaN or of a value outside
// the target's range is undefined behaviour (x86 answers the "integer indefinite" value, so a
// later subtraction overflows); script arguments such as 1e30, infinities and NaN reach pixel,
// lattice and index arithmetic, so every such conversion goes through these.

#include <cmath>
#include <concepts>
#include <limits>

namespace QEL {

// Toward zero; NaN gives 0 and values past either end give that end.
template <std::integral Int>
constexpr Int SaturatingCast(double value) {
    constexpr Int kLowest = std::numeric_limits<Int>::min();
    constexpr Int kHighest = std::numeric_limits<Int>::max();
    // One past the highest value is a power of two, so exact as a double (the highest of a 64-bit
    // type itself rounds up to it).
    constexpr double kAboveHighest = static_cast<double>(kHighest / 2 + 1) * 2.0;
    if (!(value == value)) return 0;
    if (value <= static_cast<double>(kLowest)) return kLowest;
    if (value >= kAboveHighest) return kHighest;
    return static_cast<Int>(value);
}

// The nearest integer, halves to the even neighbour, saturated as above.
template <std::integral Int>
Int SaturatingRound(double value) {
    return SaturatingCast<Int>(std::nearbyint(value));
}

// The largest integer not above the value, saturated as above.
template <std::integral Int>
Int SaturatingFloor(double value) {
    return SaturatingCast<Int>(std::floor(value));
}

// An integer difference or sum computed without overflow and saturated to Int.
template <std::integral Int>
constexpr Int SaturatingDifference(long long a, long long b) {
    const long long d = a - b; // callers pass 32-bit values, so this never overflows
    if (d < static_cast<long long>(std::numeric_limits<Int>::min())) return std::numeric_limits<Int>::min();
    if (d > static_cast<long long>(std::numeric_limits<Int>::max())) return std::numeric_limits<Int>::max();
    return static_cast<Int>(d);
}

} // namespace QEL
