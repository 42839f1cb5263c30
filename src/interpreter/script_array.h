#pragma once
// Free helpers of the array runtime: sort keys and comparators. The operations on arrays and type
// instances are members of ScriptProgram, which holds the type table.

#include "interpreter/bytecode_format.h"
#include "interpreter/script_types.h"

#include <cstdint>

namespace QEL {

// Unsigned keys whose order is the numeric order: the sign bit flipped for integers; for floats
// all bits inverted when negative, else the sign bit flipped (so -0.0 sorts before 0.0).
uint32_t IntSortKey(int32_t value);
uint32_t FloatSortKey(float value);

// qsort comparators over pointers to Utf8String pointers (or records that begin with one):
// byte order, and full Unicode case folding. -1, 0 or 1.
int CompareStringsForSort(const void* a, const void* b);
int CompareStringsNoCaseForSort(const void* a, const void* b);

// -1, 0 or 1 by declaration position.
int CompareFieldOrder(const TypeField& a, const TypeField& b);

} // namespace QEL
