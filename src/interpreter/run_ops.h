#pragma once
// Small inline helpers of the opcode bodies (opcode_bodies.inc) and the out-of-line operations
// that are too large to inline: whole-array operations and JSON conversion. The out-of-line ones
// work on the program's saved stack pointers, report failures through RuntimeError and return
// false, which ends the slice with result 1.

#include "foundation/utf8_string.h"
#include "interpreter/script_program.h"

#include <cmath>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace QEL::RunOps {

// Messages of the checks the fast loop adds to keep a malformed program inside its memory.
inline constexpr const char* kStackOverflow =
    "Stack overflow error, this can be caused by too much recursion";
inline constexpr const char* kStackUnderflow = "Stack underflow error, the bytecode is invalid";
inline constexpr const char* kBadProgramCounter = "Program counter is out of range";
inline constexpr const char* kBadReference = "Bytecode error, invalid reference to an array or type";

inline int32_t AddWrap(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t SubWrap(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t MulWrap(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
// -2147483648 / -1 does not fit: it gives -2147483648 (and remainder 0) instead of a trap.
inline int32_t Quotient(int32_t l, int32_t r) {
    return r == -1 ? SubWrap(0, l) : l / r;
}
inline int32_t Remainder(int32_t l, int32_t r) {
    return r == -1 ? 0 : l % r;
}

// Division by a divisor known when the program is prepared, through a precomputed 64-bit
// reciprocal (exact for every 32-bit dividend): a multiply instead of the much slower divide.
// 0 for the divisors that take the plain path (0, 1 and -1).
inline uint32_t Magnitude(int32_t v) {
    return v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
}
inline uint64_t Reciprocal(int32_t divisor) {
    uint32_t d = Magnitude(divisor);
    return d >= 2 ? UINT64_MAX / d + 1 : 0;
}
inline int32_t QuotientBy(int32_t l, int32_t r, uint64_t reciprocal) {
    if (reciprocal == 0) return Quotient(l, r);
    __extension__ using Wide = unsigned __int128;
    uint32_t q = static_cast<uint32_t>((static_cast<Wide>(reciprocal) * Magnitude(l)) >> 64);
    return (l < 0) != (r < 0) ? static_cast<int32_t>(0u - q) : static_cast<int32_t>(q);
}
inline int32_t RemainderBy(int32_t l, int32_t r, uint64_t reciprocal) {
    if (reciprocal == 0) return Remainder(l, r);
    __extension__ using Wide = unsigned __int128;
    uint64_t low = reciprocal * Magnitude(l);
    uint32_t m = static_cast<uint32_t>((static_cast<Wide>(low) * Magnitude(r)) >> 64);
    return l < 0 ? static_cast<int32_t>(0u - m) : static_cast<int32_t>(m);
}

// Nearest integer, halves to the even neighbour; NaN and values outside the 32-bit range give
// -2147483648 (what the processor's conversion answers for them).
inline int32_t RoundToInt(float f) {
#if defined(__x86_64__) || defined(__i386__)
    return _mm_cvtss_si32(_mm_set_ss(f));
#else
    float r = std::nearbyint(f);
    if (!(r >= -2147483648.0f && r < 2147483648.0f)) return INT32_MIN;
    return static_cast<int32_t>(r);
#endif
}

// String copies keep the target's buffer (an empty source empties rather than frees).
inline void CopyText(Utf8String& to, const Utf8String& from) {
    if (from.IsEmpty())
        to.Clear();
    else
        to.AssignString(from);
}

// A temporary made in this call (marker = call depth + 1); variables, elements and fields have 0.
template <class T>
inline bool IsTemporary(const T* object, int32_t callDepth) {
    return object && object->tempMarker >= 1 && object->tempMarker == callDepth + 1;
}

// A whole type value may be copied over an instance of its own type only (or into an instance not
// built yet), so that instances inside arrays keep the array's field layout.
inline bool CanCopyType(const TypeInstance* source, const TypeInstance* destination) {
    return !source || !destination || !destination->fields || source->typeIndex == destination->typeIndex;
}

// Reports the index message of the element opcodes for array r (null counts as empty).
void IndexError(ScriptProgram& p, const ScriptArray* r, int32_t index);

// 45-68, 165, 166: the array operations.
bool Dim(ScriptProgram& p, int32_t dimensions, int32_t kindAndType);
bool SetLength(ScriptProgram& p);
bool InitList(ScriptProgram& p, uint32_t kind, int32_t n, int32_t replace);
bool Append(ScriptProgram& p, uint32_t kind);
bool Insert(ScriptProgram& p, uint32_t kind);
bool Remove(ScriptProgram& p, bool atIndex);
bool Swap(ScriptProgram& p);
bool Reverse(ScriptProgram& p);
bool Sort(ScriptProgram& p, int32_t caseless);
bool SortedInsert(ScriptProgram& p);
bool SortedInsertString(ScriptProgram& p);
bool Search(ScriptProgram& p, bool binary);
bool SearchString(ScriptProgram& p, bool binary);

// 156-161: JSON conversion.
bool ArrayFromJSONOp(ScriptProgram& p, bool fromFile);
bool ArrayToJSONFile(ScriptProgram& p);
bool ToJSONText(ScriptProgram& p, bool typeInstance);
bool TypeFromJSONText(ScriptProgram& p);

} // namespace QEL::RunOps
