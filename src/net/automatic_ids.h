#pragma once
// The highest ID a creation command of the network family hands out by itself.

#include <cstdint>

namespace QEL {

inline constexpr std::uint32_t kHighestAutomaticId = 2147483647;

} // namespace QEL
