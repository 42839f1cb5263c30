// The whole-array opcodes (length and dimensioning aside, 45 to 68, 165 and 166): initialiser
// lists, append, insert, remove, swap, reverse, sort, sorted insert and the searches, with the
// growth and shrink rules of the storage. They run on the program's saved stack pointers.
#include "foundation/radix_sort.h"
#include "interpreter/bytecode_format.h"
#include "interpreter/run_ops.h"
#include "interpreter/script_array.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

namespace QEL::RunOps {
namespace {

using Bytecode::kKindArray;
using Bytecode::kKindFloat;
using Bytecode::kKindInteger;
using Bytecode::kKindString;
using Bytecode::kKindType;

// Counts from the top: fromTop 1 is the topmost value and 2 the one beneath it, because the stack
// pointer indexes the next free slot.
StackSlot& Slot(ScriptProgram& p, int32_t fromTop) {
    return p.valueStack[p.valueStackPointer - fromTop];
}
// Returns a reference to the slot just vacated. Its contents stay readable until something is
// pushed, which the opcodes below rely on when they pop the array reference after the value.
StackSlot& Pop(ScriptProgram& p) {
    return p.valueStack[--p.valueStackPointer];
}
// Works like Pop, but on the separate string stack. The string stays in place until the pointer
// rises again.
Utf8String& PopText(ScriptProgram& p) {
    return p.stringStack[--p.stringStackPointer];
}

// Reports through the program's runtime error and returns false, so a caller can fail and return
// in a single statement.
bool Fail(ScriptProgram& p, const char* message) {
    p.RuntimeError(message);
    return false;
}

// Integer and float elements share 32-bit storage, so every path that moves raw element bits
// treats the two kinds alike.
bool Is32Bit(uint32_t kind) {
    return kind == kKindInteger || kind == kKindFloat;
}

// The key field of an array of types: its kind and offset, or kind 0 when the type has none.
struct KeyField {
    uint32_t kind = 0;
    uint32_t offset = 0;
};
// An out-of-range type index and a type with no fields both give kind 0. The sort, sorted insert
// and search opcodes treat kind 0 as having no usable key.
KeyField KeyOfType(const ScriptProgram& p, uint32_t typeIndex) {
    if (typeIndex >= p.typeCount) return {};
    const TypeStruct& type = p.types[typeIndex];
    if (type.fieldCount == 0) return {};
    // The key field is whichever field keyField names. Its offset is a byte offset into each
    // instance's field storage.
    const TypeField& field = type.fields[type.keyField];
    return {field.kind, field.offset};
}

// Append and insert: when the capacity is below count + 1 it becomes count + count / 2, at least 10.
bool Grow(ScriptProgram& p, ScriptArray* r) {
    // The comparison is done in 64 bits so that count + 1 cannot wrap at the 32-bit maximum.
    // Example: count 10 with capacity 10 grows to 15, and an empty array grows to 10.
    if (static_cast<int64_t>(r->capacity) >= static_cast<int64_t>(r->count) + 1) return true;
    uint64_t capacity = static_cast<uint64_t>(r->count) + r->count / 2;
    if (capacity < 10) capacity = 10;
    if (capacity > 0xFFFFFFFFu) capacity = 0xFFFFFFFFu; // ResizeArray refuses it as too large
    return p.ResizeArray(r, static_cast<uint32_t>(capacity));
}

// Remove: when count * 2 is below the capacity it becomes capacity * 2 / 3, at least 10.
bool Shrink(ScriptProgram& p, ScriptArray* r) {
    // Example: capacity 30 and count 14 give 28 < 30, so the capacity becomes 20. Because count is
    // below half, two thirds of the capacity still exceeds it.
    if (static_cast<int64_t>(r->count) * 2 >= r->capacity) return true;
    int64_t capacity = static_cast<int64_t>(r->capacity) * 2 / 3;
    if (capacity < 10) capacity = 10;
    return p.ResizeArray(r, static_cast<uint32_t>(capacity));
}

// Opens a gap at index i (up to count) of a pointer array and puts the spare object at count there.
void PlaceSpare(ScriptArray* r, uint32_t i) {
    // Pointer-kind arrays hold one element object for each capacity slot. The object just past the
    // last element is unused, so it can be moved into place rather than allocated; callers have
    // run Grow, so that slot exists.
    void** refs = static_cast<void**>(r->storage);
    void* spare = refs[r->count];
    // Shifts the count - i pointers at and after i up by one, over the spare's old slot, before
    // the spare lands at i. When i equals count, nothing moves.
    if (i < r->count) std::memmove(refs + i + 1, refs + i, (r->count - i) * sizeof(void*));
    refs[i] = spare;
}

void FreeIfTemporary(ScriptProgram& p, TypeInstance* t, StackSlot& slot) {
    // A value that is not temporary belongs to a variable and is left alone. A temporary is
    // emptied, deleted and cleared from its stack slot, so the slot no longer points at freed
    // memory.
    if (!IsTemporary(t, p.callDepth)) return;
    p.FreeTypeInstance(t);
    delete t;
    slot.type = nullptr;
}
void FreeIfTemporary(ScriptProgram& p, ScriptArray* a, StackSlot& slot) {
    // Follows the same rule as the type overload, for array values.
    if (!IsTemporary(a, p.callDepth)) return;
    p.FreeArray(a);
    delete a;
    slot.array = nullptr;
}

// Copies a type or array value into the spare element object at index count.
template <class T>
void FillSpare(ScriptProgram& p, ScriptArray* r, T* value) {
    // Copies the contents rather than the pointer, so the caller's value stays independent of the
    // array's element. The object at count must already exist, which Grow ensures.
    if constexpr (std::is_same_v<T, TypeInstance>)
        p.CopyTypeInstance(value, ArrayTypes(r)[r->count]);
    else
        p.CopyArray(value, ArraySubArrays(r)[r->count]);
}

// A type value goes into an array of types only when it is of the array's type, so that every
// element keeps the field layout that sorting and searching read.
bool FitsArray(const TypeInstance* t, const ScriptArray* r) {
    // A null value passes this check. Otherwise the instance's type index, compared as unsigned,
    // must equal the array's recorded type index.
    return !t || static_cast<uint32_t>(t->typeIndex) == GetArrayTypeIndex(r);
}

bool IndexFails(ScriptProgram& p, const ScriptArray* r, int32_t i) {
    // Casting to unsigned turns every negative index into a value of at least 2^31, so one
    // comparison rejects both -1 and any index at or past count.
    if (static_cast<uint32_t>(i) < r->count) return false;
    IndexError(p, r, i);
    return true;
}

} // namespace

// Reports the highest valid index, count - 1, under the label Array Length. For example, an array
// of 5 elements indexed at 7 prints Index 7 and Array Length 4. A null array is reported as empty.
void IndexError(ScriptProgram& p, const ScriptArray* r, int32_t index) {
    uint32_t count = r ? r->count : 0;
    if (count > 0)
        p.RuntimeErrorF("Array index out of bounds, Index: %d, Array Length: %d", index,
                        static_cast<int32_t>(count - 1));
    else
        p.RuntimeErrorF("Array index out of bounds, Index: %d, Array Length: <Empty>", index);
}

bool Dim(ScriptProgram& p, int32_t dimensions, int32_t kindAndType) {
    // The array reference sits beneath the dimension sizes, dimensions + 1 slots down.
    ScriptArray* r = Slot(p, dimensions + 1).array;
    if (!r) return Fail(p, kBadReference);
    uint32_t word = static_cast<uint32_t>(kindAndType);
    // The operand packs two values: its low byte and the bits above it are passed separately. The
    // stack is unwound only on success.
    if (!p.DimArrayFromStack(r, static_cast<uint32_t>(dimensions), word & 0xFF, word >> 8)) return false;
    // Drops the sizes and the array slot together.
    p.valueStackPointer -= dimensions + 1;
    return true;
}

bool SetLength(ScriptProgram& p) {
    // The operand on top is the highest index, not the element count. The array reference lies
    // beneath it.
    int32_t n = Pop(p).i;
    ScriptArray* r = Pop(p).array;
    if (!r) return Fail(p, kBadReference);
    // Widened so that n = INT32_MAX gives 2^31 without overflow. For example, n = -1 gives 0 and
    // empties the array, n = 4 gives 5 elements, and anything below -1 is refused.
    int64_t size = static_cast<int64_t>(n) + 1;
    if (size < 0) return Fail(p, "Array size cannot be less than -1");
    if (!p.ResizeArray(r, static_cast<uint32_t>(size))) return false;
    // Every slot of the new capacity becomes an element, so the length set here is exact and later
    // appends grow from it.
    r->count = static_cast<uint32_t>(r->capacity);
    return true;
}

bool InitList(ScriptProgram& p, uint32_t kind, int32_t n, int32_t replace) {
    ScriptArray* r;
    if (kind == kKindString) {
        // For strings, the values are on the string stack and only the array reference is on the
        // value stack, so underflow is checked against the string stack.
        if (n > p.stringStackPointer) return Fail(p, kStackUnderflow);
        r = Pop(p).array;
    } else {
        // Otherwise the n values lie on the value stack above the array reference, so at least n +
        // 1 entries must be present.
        if (n >= p.valueStackPointer) return Fail(p, kStackUnderflow);
        r = Slot(p, n + 1).array;
    }
    if (!r) return Fail(p, kBadReference);
    uint32_t count = static_cast<uint32_t>(n);
    // The array is enlarged only when it cannot hold n elements; a larger array keeps its
    // capacity.
    if (static_cast<int64_t>(r->capacity) < n && !p.ResizeArray(r, count)) return false;
    uint32_t arrayKind = GetArrayKind(r);
    if (count > 0 && (kind == kKindString ? arrayKind != kKindString : !Is32Bit(arrayKind)))
        return Fail(p, kBadReference);
    // With replace at zero the count only rises. For example, an array of 8 elements given 3
    // values keeps count 8 and has its first 3 overwritten; with replace set, its count becomes 3.
    if (replace != 0 || r->count < count) r->count = count;
    if (kind == kKindString) {
        // Values are taken bottom-up, so the first value pushed lands at index 0.
        const Utf8String* values = p.stringStack + p.stringStackPointer - n;
        for (uint32_t k = 0; k < count; ++k) CopyText(*ArrayStrings(r)[k], values[k]);
        p.stringStackPointer -= n;
    } else {
        const StackSlot* values = p.valueStack + p.valueStackPointer - n;
        uint32_t* elements = static_cast<uint32_t*>(r->storage);
        for (uint32_t k = 0; k < count; ++k) elements[k] = values[k].u;
        // Removes the n values and the array reference beneath them in one step; the string branch
        // has already popped its array reference.
        p.valueStackPointer -= n + 1;
    }
    return true;
}

bool Append(ScriptProgram& p, uint32_t kind) {
    if (kind == kKindString) {
        // The array reference comes off the value stack and the appended text off the string
        // stack.
        ScriptArray* r = Pop(p).array;
        Utf8String& s = PopText(p);
        if (!r) return Fail(p, kBadReference);
        if (!Grow(p, r)) return false;
        if (GetArrayKind(r) != kKindString) return Fail(p, kBadReference);
        // Grow has guaranteed a string object at index count for the text to be copied into.
        CopyText(*ArrayStrings(r)[r->count++], s);
        return true;
    }
    // For the other kinds the value is on top and the array reference beneath it. The popped value
    // slot stays readable through the reference.
    StackSlot& value = Pop(p);
    ScriptArray* r = Pop(p).array;
    if (!r) return Fail(p, kBadReference);
    if (!Grow(p, r)) return false;
    uint32_t arrayKind = GetArrayKind(r);
    if (Is32Bit(kind)) {
        if (!Is32Bit(arrayKind)) return Fail(p, kBadReference);
        // The raw 32 bits are stored, so one path serves both integer and float values.
        static_cast<uint32_t*>(r->storage)[r->count++] = value.u;
    } else if (kind == kKindType) {
        if (arrayKind != kKindType || !FitsArray(value.type, r)) return Fail(p, kBadReference);
        // The value is copied into the spare element, then counted, and only afterwards freed if
        // it was a temporary. This order means the copy never reads freed memory.
        FillSpare(p, r, value.type);
        ++r->count;
        FreeIfTemporary(p, value.type, value);
    } else {
        if (arrayKind != kKindArray) return Fail(p, kBadReference);
        FillSpare(p, r, value.array);
        ++r->count;
        FreeIfTemporary(p, value.array, value);
    }
    return true;
}

bool Insert(ScriptProgram& p, uint32_t kind) {
    // Stack order from the top: the index, then the value (on the string stack for strings), then
    // the array reference.
    int32_t i = Pop(p).i;
    StackSlot* value = nullptr;
    Utf8String* text = nullptr;
    if (kind == kKindString)
        text = &PopText(p);
    else
        value = &Pop(p);
    ScriptArray* r = Pop(p).array;
    if (!r) return Fail(p, kBadReference);
    // Only indexes from 0 to count - 1 are accepted, so an empty array refuses every insert.
    if (IndexFails(p, r, i)) return false; // inserting at the count is append's job
    if (!Grow(p, r)) return false;
    uint32_t arrayKind = GetArrayKind(r);
    uint32_t at = static_cast<uint32_t>(i);
    if (Is32Bit(kind)) {
        if (!Is32Bit(arrayKind)) return Fail(p, kBadReference);
        uint32_t* elements = static_cast<uint32_t*>(r->storage);
        // Moves the count - at elements from at upward by one slot, into the room Grow provided.
        // For example, inserting at 1 into 4 elements moves 3 of them.
        std::memmove(elements + at + 1, elements + at, (r->count - at) * sizeof(uint32_t));
        elements[at] = value->u;
    } else if (kind == kKindString) {
        if (arrayKind != kKindString) return Fail(p, kBadReference);
        // The text is written into the spare string object first, and PlaceSpare then rotates that
        // object into position, so no element's text is copied during the shift.
        CopyText(*ArrayStrings(r)[r->count], *text);
        PlaceSpare(r, at);
    } else if (kind == kKindType) {
        if (arrayKind != kKindType || !FitsArray(value->type, r)) return Fail(p, kBadReference);
        FillSpare(p, r, value->type);
        PlaceSpare(r, at);
        FreeIfTemporary(p, value->type, *value);
    } else {
        if (arrayKind != kKindArray) return Fail(p, kBadReference);
        FillSpare(p, r, value->array);
        PlaceSpare(r, at);
        FreeIfTemporary(p, value->array, *value);
    }
    // The count is raised once for every kind, after the element is in place.
    ++r->count;
    return true;
}

bool Remove(ScriptProgram& p, bool atIndex) {
    // Without an index the last element is removed. When an index is present, it lies on top of
    // the array reference.
    int32_t i = atIndex ? Pop(p).i : 0;
    ScriptArray* r = Pop(p).array;
    if (!r) return Fail(p, kBadReference);
    if (!atIndex) {
        if (r->count == 0) return Fail(p, "Cannot remove an element from an empty array");
        // count - 1 cannot wrap here, because an empty array was refused just above.
        i = static_cast<int32_t>(r->count - 1);
    } else if (IndexFails(p, r, i)) {
        return false;
    }
    uint32_t at = static_cast<uint32_t>(i);
    uint32_t last = r->count - 1;
    uint32_t kind = GetArrayKind(r);
    if (Is32Bit(kind)) {
        uint32_t* elements = static_cast<uint32_t*>(r->storage);
        // Example: removing at 1 from 5 elements moves the 3 after it down and zeroes index 4.
        std::memmove(elements + at, elements + at + 1, (last - at) * sizeof(uint32_t));
        elements[last] = 0;
    } else if (kind >= kKindString && kind <= kKindArray) {
        void** refs = static_cast<void**>(r->storage);
        // The removed object is kept rather than deleted, so the array still owns one object for
        // each slot.
        void* removed = refs[at];
        // The removed object is emptied and becomes the spare after the last element.
        if (kind == kKindString)
            static_cast<Utf8String*>(removed)->Clear();
        else if (kind == kKindType)
            p.ResetTypeInstance(static_cast<TypeInstance*>(removed));
        else
            p.ResetArray(static_cast<ScriptArray*>(removed));
        // The pointers after the removed one move down by one, and the emptied object fills the
        // vacated last slot.
        std::memmove(refs + at, refs + at + 1, (last - at) * sizeof(void*));
        refs[last] = removed;
    }
    r->count = last;
    // Remove returns whatever the possible shrink returns.
    return Shrink(p, r);
}

bool Swap(ScriptProgram& p) {
    // The second index is on top, then the first, then the array reference.
    int32_t j = Pop(p).i;
    int32_t i = Pop(p).i;
    ScriptArray* r = Pop(p).array;
    if (!r) return Fail(p, kBadReference);
    if (IndexFails(p, r, i) || IndexFails(p, r, j)) return false;
    // For pointer kinds the element objects are swapped by pointer, so no contents are copied.
    if (Is32Bit(GetArrayKind(r)))
        std::swap(static_cast<uint32_t*>(r->storage)[i], static_cast<uint32_t*>(r->storage)[j]);
    else
        std::swap(static_cast<void**>(r->storage)[i], static_cast<void**>(r->storage)[j]);
    return true;
}

bool Reverse(ScriptProgram& p) {
    ScriptArray* r = Pop(p).array;
    if (!r) return Fail(p, kBadReference);
    int32_t count = static_cast<int32_t>(r->count);
    bool narrow = Is32Bit(GetArrayKind(r));
    // count / 2 swaps mirror the two halves. For an odd count the middle element stays put, and
    // counts 0 and 1 do nothing.
    for (int32_t k = 0; k < count / 2; ++k) {
        if (narrow)
            std::swap(static_cast<uint32_t*>(r->storage)[k],
                      static_cast<uint32_t*>(r->storage)[count - 1 - k]);
        else
            std::swap(static_cast<void**>(r->storage)[k], static_cast<void**>(r->storage)[count - 1 - k]);
    }
    return true;
}

bool Sort(ScriptProgram& p, int32_t caseless) {
    ScriptArray* r = Pop(p).array;
    if (!r) return Fail(p, kBadReference);
    uint32_t count = r->count;
    uint32_t kind = GetArrayKind(r);
    // An empty array is returned unchanged whatever its kind, even a kind that would otherwise be
    // refused.
    if (count == 0) return true;
    // Only string comparisons depend on the caseless operand; numeric keys always sort by value.
    auto compare = caseless ? &CompareStringsNoCaseForSort : &CompareStringsForSort;
    if (kind == kKindInteger || kind == kKindFloat) {
        // Radix sort on order-preserving keys: stable, one buffer of count x 16 bytes.
        std::unique_ptr<SortRecord[]> records(new SortRecord[count]);
        uint32_t* elements = static_cast<uint32_t*>(r->storage);
        for (uint32_t k = 0; k < count; ++k) {
            uint32_t bits = elements[k];
            // Each signed integer or float is mapped to an order-preserving key, while the payload
            // keeps the original bits to write back.
            records[k].key = kind == kKindInteger ? IntSortKey(static_cast<int32_t>(bits))
                                                  : FloatSortKey(ArrayFloats(r)[k]);
            records[k].payload = bits;
        }
        RadixSortByKey(records.get(), count);
        for (uint32_t k = 0; k < count; ++k) elements[k] = static_cast<uint32_t>(records[k].payload);
    } else if (kind == kKindString) {
        // The storage is an array of Utf8String pointers, so qsort moves pointers and the
        // comparator receives pointers to them.
        std::qsort(r->storage, count, sizeof(Utf8String*), compare);
    } else if (kind == kKindType) {
        KeyField key = KeyOfType(p, GetArrayTypeIndex(r));
        TypeInstance** elements = ArrayTypes(r);
        if (key.kind == kKindInteger || key.kind == kKindFloat) {
            std::unique_ptr<SortRecord[]> records(new SortRecord[count]);
            for (uint32_t k = 0; k < count; ++k) {
                // The key is read with memcpy from its byte offset inside each instance, so no
                // alignment of the field is assumed.
                const uint8_t* field = elements[k]->fields + key.offset;
                if (key.kind == kKindInteger) {
                    int32_t v;
                    std::memcpy(&v, field, 4);
                    records[k].key = IntSortKey(v);
                } else {
                    float v;
                    std::memcpy(&v, field, 4);
                    records[k].key = FloatSortKey(v);
                }
                // The payload carries the element pointer, so instances are reordered by key
                // without being copied.
                records[k].payload = reinterpret_cast<uintptr_t>(elements[k]);
            }
            RadixSortByKey(records.get(), count);
            for (uint32_t k = 0; k < count; ++k)
                elements[k] = reinterpret_cast<TypeInstance*>(records[k].payload);
        } else if (key.kind == kKindString) {
            // Records that begin with the key string, as the comparators expect.
            struct ByText {
                const Utf8String* key;
                TypeInstance* element;
            };
            std::unique_ptr<ByText[]> records(new ByText[count]);
            for (uint32_t k = 0; k < count; ++k)
                records[k] = {reinterpret_cast<const Utf8String*>(elements[k]->fields + key.offset),
                              elements[k]};
            // Writing the elements back from the sorted records reorders instance pointers only.
            std::qsort(records.get(), count, sizeof(ByText), compare);
            for (uint32_t k = 0; k < count; ++k) elements[k] = records[k].element;
        } else if (key.kind == kKindArray) {
            return Fail(p, "Cannot sort arrays of arrays");
        } else {
            return Fail(p, "Cannot sort array of types as the type does not have an Integer, Float, or "
                           "String as its first member");
        }
    } else if (kind == kKindArray) {
        return Fail(p, "Cannot sort arrays of arrays");
    }
    // Kinds not handled above fall through, and the array is left unchanged with a true result.
    return true;
}

bool SortedInsert(ScriptProgram& p) {
    // The array is read without being popped. The value on top is popped later and the array slot
    // last, so an early failure leaves both on the stack.
    ScriptArray* r = Slot(p, 2).array; // under the value until the end
    if (!r) return Fail(p, kBadReference);
    uint32_t kind = GetArrayKind(r);
    // String arrays use their own opcode, because their value is on the string stack.
    if (kind == kKindString) return Fail(p, "Invalid instruction for string insert");
    if (kind == kKindArray)
        return Fail(p, "Arrays of arrays cannot be sorted, use more dimensions to insert into a sub array");
    if (kind == kKindType) {
        // The value is popped first; the slot reference stays usable for FreeIfTemporary after the
        // later pop.
        StackSlot& slot = Pop(p);
        TypeInstance* t = slot.type;
        // Refuses a null value, an instance without field storage, or an instance of a different
        // type.
        if (!t || !t->fields || !FitsArray(t, r)) return Fail(p, kBadReference);
        KeyField key = KeyOfType(p, static_cast<uint32_t>(t->typeIndex));
        if (key.kind == kKindType || key.kind == kKindArray) {
            FreeIfTemporary(p, t, slot); // popped already: nothing else would free it
            return Fail(
                p, key.kind == kKindType
                       ? "Cannot insert into array of types as the first variable of the type is another type"
                       : "Cannot insert into array of types as the first variable of the type is an array");
        }
        if (!Grow(p, r)) return false;
        const uint8_t* field = t->fields + key.offset;
        int position = -1;
        if (key.kind == kKindInteger) {
            int32_t v;
            std::memcpy(&v, field, 4);
            position = p.ArrayBinarySearchInt(r, key.offset, v, 1);
        } else if (key.kind == kKindFloat) {
            float v;
            std::memcpy(&v, field, 4);
            position = p.ArrayBinarySearchFloat(r, key.offset, v, 1);
        } else if (key.kind == kKindString) {
            position = p.ArrayBinarySearchString(r, key.offset,
                                                 reinterpret_cast<const Utf8String*>(field)->GetText(), 1);
        }
        // The binary search is called with a final 1, and its result is used as the insert
        // position. A negative result, as for a key of kind 0, inserts nothing, but a temporary
        // value is still freed.
        if (position >= 0) {
            FillSpare(p, r, t);
            // The copied instance is rotated into position by pointer, shifting later elements up
            // by one.
            PlaceSpare(r, static_cast<uint32_t>(position));
            ++r->count;
        }
        FreeIfTemporary(p, t, slot);
        // Removes the array reference that was left under the value.
        Pop(p);
        return true;
    }
    if (!Grow(p, r)) return false; // an unknown kind fails here
    // Taken as a copy after Grow, and read as an integer or a float according to the array kind.
    StackSlot value = Pop(p);
    int position = kind == kKindInteger ? p.ArrayBinarySearchInt(r, 0, value.i, 1)
                                        : p.ArrayBinarySearchFloat(r, 0, value.f, 1);
    uint32_t* elements = static_cast<uint32_t*>(r->storage);
    uint32_t at = static_cast<uint32_t>(position);
    // A negative position, or one at or past the end, appends the value after the last element
    // instead of shifting.
    if (position >= 0 && at < r->count) {
        std::memmove(elements + at + 1, elements + at, (r->count - at) * sizeof(uint32_t));
        elements[at] = value.u;
    } else {
        elements[r->count] = value.u;
    }
    ++r->count;
    // Removes the array reference, leaving the stack two slots lower than on entry.
    Pop(p);
    return true;
}

bool SortedInsertString(ScriptProgram& p) {
    // Both the array reference and the text are popped before any check, so a failure leaves
    // neither on its stack.
    ScriptArray* r = Pop(p).array;
    Utf8String& s = PopText(p);
    if (!r) return Fail(p, kBadReference);
    switch (GetArrayKind(r)) {
    case kKindInteger:
        return Fail(p, "Invalid instruction for inserting into integer array");
    case kKindFloat:
        return Fail(p, "Invalid instruction for inserting into float array");
    case kKindType:
        return Fail(p, "Invalid instruction for inserting into type array");
    case kKindArray:
        return Fail(p, "Arrays of arrays cannot be sorted, use more dimensions to insert into a sub array");
    case kKindString:
        break;
    default:
        return Grow(p, r); // fails: the kind is unknown
    }
    if (!Grow(p, r)) return false;
    // The text is copied into the spare string at count and rotated to the searched position. It
    // stays at count when the position is negative or not below count.
    int position = p.ArrayBinarySearchString(r, 0, s.GetText(), 1);
    CopyText(*ArrayStrings(r)[r->count], s);
    PlaceSpare(r, position >= 0 && static_cast<uint32_t>(position) < r->count
                      ? static_cast<uint32_t>(position)
                      : r->count);
    ++r->count;
    return true;
}

bool Search(ScriptProgram& p, bool binary) {
    // The array stays on the stack under the searched value. Its slot is overwritten with the
    // result, so the opcode leaves one value where there were two.
    ScriptArray* r = Slot(p, 2).array; // under the value
    if (!r) return Fail(p, kBadReference);
    if (r->count == 0) {
        Pop(p);
        // Popping the value makes the array's slot the top, which then receives -1.
        Slot(p, 1).i = -1;
        return true;
    }
    uint32_t kind = GetArrayKind(r);
    // For integer and float arrays the value is compared with the elements themselves at offset 0.
    // For arrays of types, the key field's kind and offset are used instead.
    uint32_t valueKind = kind;
    uint32_t offset = 0;
    switch (kind) {
    case kKindString:
        return Fail(p, "Invalid instruction for searching string array");
    case kKindArray:
        return Fail(p, "Cannot search array of arrays, use more dimensions to search a sub array");
    case kKindType: {
        KeyField key = KeyOfType(p, GetArrayTypeIndex(r));
        if (key.kind == kKindString) return Fail(p, "Invalid instruction for searching type array string");
        if (key.kind == kKindType)
            return Fail(p, "Cannot search array of types as the first variable of the type is another type");
        if (key.kind == kKindArray)
            return Fail(p, "Cannot search array of types as the first variable of the type is an array");
        valueKind = key.kind;
        offset = key.offset;
        break;
    }
    default:
        break;
    }
    StackSlot value = Pop(p);
    // When valueKind is neither integer nor float, as for a type whose key kind is 0, the result
    // stays -1.
    int result = -1;
    if (valueKind == kKindInteger)
        result = binary ? p.ArrayBinarySearchInt(r, offset, value.i, 0) : p.ArrayFindInt(r, offset, value.i);
    else if (valueKind == kKindFloat)
        result =
            binary ? p.ArrayBinarySearchFloat(r, offset, value.f, 0) : p.ArrayFindFloat(r, offset, value.f);
    Slot(p, 1).i = result;
    return true;
}

bool SearchString(ScriptProgram& p, bool binary) {
    // The result is later pushed into the slot the array reference occupied, so the value stack
    // keeps its height.
    ScriptArray* r = Pop(p).array;
    if (!r) return Fail(p, kBadReference);
    if (r->count == 0) {
        PopText(p);
        // Pops the text and pushes -1 where the array reference was.
        p.valueStack[p.valueStackPointer++].i = -1;
        return true;
    }
    uint32_t offset = 0;
    switch (GetArrayKind(r)) {
    case kKindInteger:
        return Fail(p, "Invalid instruction for searching integer array");
    case kKindFloat:
        return Fail(p, "Invalid instruction for searching float array");
    case kKindArray:
        return Fail(p, "Cannot search array of arrays, use more dimensions to search a sub array");
    case kKindType: {
        KeyField key = KeyOfType(p, GetArrayTypeIndex(r));
        if (key.kind == kKindInteger) return Fail(p, "Invalid instruction for searching type array integer");
        if (key.kind == kKindFloat) return Fail(p, "Invalid instruction for searching type array float");
        if (key.kind == kKindType)
            return Fail(p, "Cannot search array of types as the first variable of the type is another type");
        if (key.kind == kKindArray)
            return Fail(p, "Cannot search array of types as the first variable of the type is an array");
        if (key.kind != kKindString) {
            PopText(p);
            p.valueStack[p.valueStackPointer++].i = -1; // a type without fields has nothing to find
            return true;
        }
        offset = key.offset;
        break;
    }
    default:
        break;
    }
    // The pointer is taken after popping. The string stays in place during the search, because
    // nothing pushes to the string stack in between.
    const char* text = PopText(p).GetText();
    int result = binary ? p.ArrayBinarySearchString(r, offset, text, 0) : p.ArrayFindString(r, offset, text);
    p.valueStack[p.valueStackPointer++].i = result;
    return true;
}

} // namespace QEL::RunOps
