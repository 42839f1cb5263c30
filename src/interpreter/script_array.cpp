// Arrays and type instances at run time: construction, dimensioning, resizing, resetting, deep
// copies, freeing, and the searches. Every field is found at the offset the loader recorded.
#include "interpreter/script_array.h"
#include "interpreter/script_program.h"

#include <cmath>
#include <cstring>
#include <new>

namespace QEL {
namespace {

// Largest capacity an array header can hold.
constexpr uint32_t kMaxArrayCapacity = 0x7FFFFFFF;

// Views the bytes at a recorded field offset inside an instance's buffer as a T; the field's kind
// in the type table decides which T the caller uses.
template <class T>
T* FieldAt(const TypeInstance* instance, uint32_t offset) {
    return reinterpret_cast<T*>(instance->fields + offset);
}

// Derives the word of one level down: bits 3 to 5 give the dimensions and bits 6 to 8 the leaf
// kind, and bits 9 up carry the type index across unchanged. Dimensions 3 become 2 with kind 5,
// the kind DimFieldArray and DimArrayLevel give levels with two or more dimensions. Dimensions 2
// become 1 with the leaf kind. Zero dimensions stay zero.
uint32_t SubArrayTypeWord(uint32_t typeWord) {
    uint32_t dimensions = (typeWord >> 3) & 7u;
    uint32_t leaf = (typeWord >> 6) & 7u;
    uint32_t sub = dimensions > 0 ? dimensions - 1 : 0;
    return MakeArrayTypeWord(sub >= 2 ? 5u : leaf, sub, leaf, typeWord >> 9);
}

// An array field as its type declares it: an empty header of the field's kind, then dimensioned
// to the declared bounds.
void DimFieldArray(ScriptProgram& program, ScriptArray* array, const TypeField& field) {
    // This top-level word equals what DimArrayLevel computes for the same field. So when
    // dimensionCount is at least 1 the header is not freed again, and with zero dimensions
    // DimArray returns at once, leaving an empty header of the leaf kind.
    uint32_t kind = field.dimensionCount >= 2 ? 5u : field.leafKind;
    array->typeWord =
        MakeArrayTypeWord(kind, field.dimensionCount, field.leafKind, static_cast<uint32_t>(field.typeIndex));
    // The header is emptied before dimensioning so FreeArray and ResizeArray see no storage and
    // start from nothing.
    array->count = 0;
    array->capacity = 0;
    array->storage = nullptr;
    program.DimArray(array, field.dimensionCount, field.bounds.get(), field.leafKind,
                     static_cast<uint32_t>(field.typeIndex));
}

} // namespace

// ---- type instances ------------------------------------------------------------------------------

void ScriptProgram::ConstructTypeInstance(TypeInstance* instance, int32_t typeIndex) {
    // Defaults come first: with an out-of-range index the instance is left with null fields and
    // size 0, which FreeTypeInstance treats as nothing to free.
    instance->typeIndex = typeIndex;
    instance->fields = nullptr;
    instance->size = 0;
    // Type indices are verified when the program loads; this only keeps a stray one harmless.
    if (typeIndex < 0 || static_cast<uint32_t>(typeIndex) >= typeCount) return;
    const TypeStruct& type = types[typeIndex];
    instance->size = type.size;
    // The buffer is zero-filled and at least one byte, so a type of size 0 still gets a non-null
    // buffer. Non-null fields are what ResetTypeInstance and CopyTypeInstance take as "already
    // built". Only type and array fields get further construction below.
    instance->fields = new uint8_t[type.size ? type.size : 1]();
    for (uint32_t i = 0; i < type.fieldCount; ++i) {
        const TypeField& field = type.fields[i];
        if (field.kind == Bytecode::kKindType) {
            // A nested type field owns its own separately allocated buffer, built recursively.
            ConstructTypeInstance(FieldAt<TypeInstance>(instance, field.offset), field.typeIndex);
        } else if (field.kind == Bytecode::kKindArray) {
            DimFieldArray(*this, FieldAt<ScriptArray>(instance, field.offset), field);
        }
    }
}

// Frees what each string, type and array field owns, then the buffer itself. A null buffer returns
// at once, so freeing twice does nothing. An out-of-range type index skips the field walk but
// still deletes the buffer.
void ScriptProgram::FreeTypeInstance(TypeInstance* instance) {
    if (!instance || !instance->fields) return;
    if (instance->typeIndex >= 0 && static_cast<uint32_t>(instance->typeIndex) < typeCount) {
        const TypeStruct& type = types[instance->typeIndex];
        for (uint32_t i = 0; i < type.fieldCount; ++i) {
            const TypeField& field = type.fields[i];
            if (field.kind == Bytecode::kKindString)
                FieldAt<Utf8String>(instance, field.offset)->Free();
            else if (field.kind == Bytecode::kKindType)
                FreeTypeInstance(FieldAt<TypeInstance>(instance, field.offset));
            else if (field.kind == Bytecode::kKindArray)
                FreeArray(FieldAt<ScriptArray>(instance, field.offset));
        }
    }
    delete[] instance->fields;
    // The type index is kept while the buffer goes, so ResetTypeInstance can rebuild an instance
    // of the same type later.
    instance->fields = nullptr;
}

// Returns a built instance to its freshly constructed state in place. Numbers become zero, strings
// are freed, and nested types and arrays are rebuilt to their declared shape.
void ScriptProgram::ResetTypeInstance(TypeInstance* instance) {
    if (!instance) return;
    if (!instance->fields) {
        // A freed instance has no fields to reset: build it afresh.
        ConstructTypeInstance(instance, instance->typeIndex);
        return;
    }
    if (instance->typeIndex < 0 || static_cast<uint32_t>(instance->typeIndex) >= typeCount) return;
    const TypeStruct& type = types[instance->typeIndex];
    for (uint32_t i = 0; i < type.fieldCount; ++i) {
        const TypeField& field = type.fields[i];
        switch (field.kind) {
        case Bytecode::kKindInteger:
        case Bytecode::kKindFloat:
            // Integer and float fields are 4-byte words, so zeroing those bytes gives 0 and 0.0.
            std::memset(instance->fields + field.offset, 0, 4);
            break;
        case Bytecode::kKindString:
            FieldAt<Utf8String>(instance, field.offset)->Free();
            break;
        case Bytecode::kKindType: {
            TypeInstance* nested = FieldAt<TypeInstance>(instance, field.offset);
            // Must free before constructing, because ConstructTypeInstance overwrites the fields
            // pointer without releasing the old buffer.
            FreeTypeInstance(nested);
            ConstructTypeInstance(nested, field.typeIndex);
            break;
        }
        case Bytecode::kKindArray: {
            ScriptArray* array = FieldAt<ScriptArray>(instance, field.offset);
            // Same order for arrays: release the old elements, then DimFieldArray rebuilds an
            // empty header to the declared bounds.
            FreeArray(array);
            DimFieldArray(*this, array, field);
            break;
        }
        default:
            break;
        }
    }
}

// Deep copy. A destination of another type is freed and rebuilt as the source's type. One of the
// same type keeps its buffer and takes the fields one by one. A source with no buffer copies
// nothing, leaving the destination built and holding its previous values when it already had that
// type.
void ScriptProgram::CopyTypeInstance(TypeInstance* source, TypeInstance* destination) {
    if (!source || !destination || source == destination) return;
    if (source->typeIndex != destination->typeIndex && destination->fields) FreeTypeInstance(destination);
    destination->typeIndex = source->typeIndex;
    if (!destination->fields) ConstructTypeInstance(destination, source->typeIndex);
    if (!source->fields || !destination->fields) return;
    // Reaching here means the destination has a buffer, which ConstructTypeInstance gives only for
    // an index in range, so the type table lookup stays inside it.
    const TypeStruct& type = types[source->typeIndex];
    for (uint32_t i = 0; i < type.fieldCount; ++i) {
        const TypeField& field = type.fields[i];
        switch (field.kind) {
        case Bytecode::kKindInteger:
        case Bytecode::kKindFloat:
            std::memcpy(destination->fields + field.offset, source->fields + field.offset, 4);
            break;
        case Bytecode::kKindString:
            // Each string field takes the source text through AssignString into the destination's
            // existing string.
            FieldAt<Utf8String>(destination, field.offset)
                ->AssignString(*FieldAt<Utf8String>(source, field.offset));
            break;
        case Bytecode::kKindType:
            CopyTypeInstance(FieldAt<TypeInstance>(source, field.offset),
                             FieldAt<TypeInstance>(destination, field.offset));
            break;
        case Bytecode::kKindArray:
            CopyArray(FieldAt<ScriptArray>(source, field.offset),
                      FieldAt<ScriptArray>(destination, field.offset));
            break;
        default:
            break;
        }
    }
}

// ---- arrays --------------------------------------------------------------------------------------

void ScriptProgram::DestroyElements(ScriptArray* array, uint32_t from, uint32_t to) {
    // Deletes the heap objects owned by slots from up to to (to excluded) for string, type and
    // array kinds; integer and float slots are plain words and need nothing. The slot pointers are
    // not cleared, so callers either discard the slot array or had already moved the kept slots
    // out.
    switch (GetArrayKind(array)) {
    case Bytecode::kKindString:
        for (uint32_t i = from; i < to; ++i) delete ArrayStrings(array)[i];
        break;
    case Bytecode::kKindType:
        for (uint32_t i = from; i < to; ++i) {
            // A type element is freed first (its field buffer), then the TypeInstance object
            // itself; sub-arrays likewise.
            FreeTypeInstance(ArrayTypes(array)[i]);
            delete ArrayTypes(array)[i];
        }
        break;
    case Bytecode::kKindArray:
        for (uint32_t i = from; i < to; ++i) {
            FreeArray(ArraySubArrays(array)[i]);
            delete ArraySubArrays(array)[i];
        }
        break;
    default:
        break;
    }
}

// Capacity 0 or below means no storage to free. Every slot up to capacity is destroyed, not just
// up to count, because ResizeArrayStorage gives every slot its own object. The type word survives,
// so the array keeps its kind for a later resize.
void ScriptProgram::FreeArray(ScriptArray* array) {
    if (!array || array->capacity <= 0) return;
    uint32_t kind = GetArrayKind(array);
    DestroyElements(array, 0, static_cast<uint32_t>(array->capacity));
    // The storage is deleted as the element type it was allocated with: words for numbers,
    // pointers otherwise.
    if (kind == Bytecode::kKindInteger || kind == Bytecode::kKindFloat)
        delete[] static_cast<uint32_t*>(array->storage);
    else
        delete[] static_cast<void**>(array->storage);
    array->storage = nullptr;
    array->count = 0;
    array->capacity = 0;
}

// A capacity of 0 frees the array. An unchanged capacity returns at once with nothing touched.
// Failures report a runtime error and leave the array as it was.
bool ScriptProgram::ResizeArray(ScriptArray* array, uint32_t capacity) {
    if (!array) return false;
    if (capacity == 0) {
        FreeArray(array);
        return true;
    }
    if (static_cast<int64_t>(capacity) == array->capacity) return true;
    uint32_t kind = GetArrayKind(array);
    if (kind < Bytecode::kKindInteger || kind > Bytecode::kKindArray) {
        RuntimeError("Failed to resize array as it is an unknown type, must be a bug in the compiler");
        return false;
    }
    // The header stores capacity as a signed 32-bit value, so anything above 0x7FFFFFFF is
    // refused.
    if (capacity > kMaxArrayCapacity) {
        RuntimeError("Failed to resize array as it is too large");
        return false;
    }
    return ResizeArrayStorage(array, capacity);
}

// Builds a new buffer, carries over the kept prefix and releases the old buffer. For words only
// live elements are kept: count 3, old capacity 10, new capacity 5 keeps 3 and zeroes slots 3 and
// 4. For pointer kinds every existing slot up to the smaller capacity moves, live or not, since
// each owns an object.
bool ScriptProgram::ResizeArrayStorage(ScriptArray* array, uint32_t capacity) {
    uint32_t kind = GetArrayKind(array);
    uint32_t old = array->capacity > 0 ? static_cast<uint32_t>(array->capacity) : 0;
    if (kind == Bytecode::kKindInteger || kind == Bytecode::kKindFloat) {
        // The nothrow allocation lets a failure report a runtime error with the array unchanged.
        uint32_t* values = new (std::nothrow) uint32_t[capacity];
        if (!values) {
            RuntimeError("Failed to resize array as there is not enough memory");
            return false;
        }
        uint32_t keep = array->count < capacity ? array->count : capacity;
        if (keep > old) keep = old;
        if (keep) std::memcpy(values, array->storage, keep * sizeof(uint32_t));
        std::memset(values + keep, 0, (capacity - keep) * sizeof(uint32_t));
        delete[] static_cast<uint32_t*>(array->storage);
        array->storage = values;
    } else {
        void** pointers = new (std::nothrow) void*[capacity];
        if (!pointers) {
            RuntimeError("Failed to resize array as there is not enough memory");
            return false;
        }
        void** previous = static_cast<void**>(array->storage);
        uint32_t keep = old < capacity ? old : capacity;
        if (keep) std::memcpy(pointers, previous, keep * sizeof(void*));
        // When shrinking, the objects past the new capacity were not moved across, so they are
        // deleted here.
        if (old > capacity) DestroyElements(array, capacity, old);
        // New sub-arrays take the word of the first one, else the word this array implies.
        uint32_t subWord = (kind == Bytecode::kKindArray && old > 0)
                               ? static_cast<ScriptArray*>(previous[0])->typeWord
                               : SubArrayTypeWord(array->typeWord);
        for (uint32_t i = keep; i < capacity; ++i) {
            if (kind == Bytecode::kKindString) {
                pointers[i] = new Utf8String();
            } else if (kind == Bytecode::kKindType) {
                auto* instance = new TypeInstance{};
                ConstructTypeInstance(instance, static_cast<int32_t>(GetArrayTypeIndex(array)));
                pointers[i] = instance;
            } else {
                // A new sub-array is an empty header with the row word and null storage;
                // DimArrayLevel or a later copy fills it.
                pointers[i] = new ScriptArray{0, subWord, 0, 0, nullptr};
            }
        }
        // Only the old pointer array is deleted; the objects it pointed to now belong to the new
        // one or were destroyed above.
        delete[] previous;
        array->storage = pointers;
    }
    array->capacity = static_cast<int32_t>(capacity);
    // Keep the count inside the storage, whatever the caller does next.
    if (array->count > capacity) array->count = capacity;
    return true;
}

// Keeps the storage and count and clears the values in place. Number words are zeroed up to the
// smaller of count and capacity. Strings, types and sub-arrays are reset in every slot up to
// capacity, recursing into rows.
void ScriptProgram::ResetArray(ScriptArray* array) {
    if (!array || array->capacity <= 0) return;
    uint32_t capacity = static_cast<uint32_t>(array->capacity);
    switch (GetArrayKind(array)) {
    case Bytecode::kKindInteger:
    case Bytecode::kKindFloat:
        std::memset(array->storage, 0,
                    (array->count < capacity ? array->count : capacity) * sizeof(uint32_t));
        break;
    case Bytecode::kKindString:
        for (uint32_t i = 0; i < capacity; ++i) ArrayStrings(array)[i]->Clear();
        break;
    case Bytecode::kKindType:
        for (uint32_t i = 0; i < capacity; ++i) ResetTypeInstance(ArrayTypes(array)[i]);
        break;
    case Bytecode::kKindArray:
        for (uint32_t i = 0; i < capacity; ++i) ResetArray(ArraySubArrays(array)[i]);
        break;
    default:
        break;
    }
}

// bounds holds one highest index per dimension, outermost first; a bound of -1 means zero
// elements. Zero dimensions or a null array succeed with no change.
bool ScriptProgram::DimArray(ScriptArray* array, uint32_t dimensions, const int32_t* bounds,
                             uint32_t leafKind, uint32_t typeIndex) {
    if (dimensions == 0 || !array) return true;
    if (bounds[0] < -1) {
        RuntimeError("Array size cannot be less than -1");
        return false;
    }
    return DimArrayLevel(array, dimensions, bounds, leafKind, typeIndex);
}

bool ScriptProgram::DimArrayLevel(ScriptArray* array, uint32_t dimensions, const int32_t* bounds,
                                  uint32_t leafKind, uint32_t typeIndex) {
    if (bounds[0] < -1) {
        RuntimeError("Array size cannot be less than -1");
        return false;
    }
    // Widening to 64 bits keeps the +1 from overflowing. Bound 9 gives 10 elements. Bound
    // 2147483647 gives 2147483648, which ResizeArray refuses as too large.
    uint32_t n = static_cast<uint32_t>(static_cast<int64_t>(bounds[0]) + 1);
    uint32_t wanted = MakeArrayTypeWord(dimensions == 1 ? leafKind : 5u, dimensions, leafKind, typeIndex);
    // A level of a different shape loses its content. FreeArray must run while the old word is
    // still in place, because it deletes by the old kind.
    if (array->typeWord != wanted) {
        FreeArray(array);
        array->typeWord = wanted;
    }
    if (!ResizeArray(array, n)) return false;
    // After dimensioning every element up to the bound is live, so count equals the element count.
    array->count = n;
    if (dimensions >= 2) {
        // Each row, created empty by ResizeArrayStorage or kept from before, is dimensioned with
        // the remaining bounds; the first failure stops the walk and is returned.
        for (uint32_t i = 0; i < n; ++i)
            if (!DimArrayLevel(ArraySubArrays(array)[i], dimensions - 1, bounds + 1, leafKind, typeIndex))
                return false;
    }
    return true;
}

bool ScriptProgram::DimArrayFromStack(ScriptArray* array, uint32_t dimensions, uint32_t leafKind,
                                      uint32_t typeIndex) {
    // Reads the bounds from the dimensions slots just below valueStackPointer, deepest first,
    // without popping them. Two dimensions with the pointer at 10 read slots 8 and 9, the outer
    // bound from 8. More than 8 dimensions are clamped to the local buffer.
    if (dimensions == 0) return true;
    int32_t bounds[8];
    if (dimensions > 8) dimensions = 8;
    for (uint32_t i = 0; i < dimensions; ++i)
        bounds[i] =
            valueStack[valueStackPointer - static_cast<int32_t>(dimensions) + static_cast<int32_t>(i)].i;
    return DimArray(array, dimensions, bounds, leafKind, typeIndex);
}

// Deep copy that reuses the destination's storage only when its word matches, it holds at least
// count slots, and it holds no more than one and a half times count. For count 10 the limit is 15:
// capacity 12 is reused, while 8 or 20 are freed and reallocated to exactly 10. Reused slots past
// count keep their old contents.
void ScriptProgram::CopyArray(ScriptArray* source, ScriptArray* destination) {
    if (!source || !destination || source == destination) return;
    uint32_t count = source->count;
    uint64_t limit = static_cast<uint64_t>(count) + count / 2;
    if (destination->typeWord != source->typeWord || destination->capacity < static_cast<int64_t>(count) ||
        static_cast<uint64_t>(destination->capacity > 0 ? destination->capacity : 0) > limit)
        FreeArray(destination);
    destination->typeWord = source->typeWord;
    uint32_t kind = GetArrayKind(source);
    // A freshly allocated destination gets exactly count slots. Pointer kinds get empty objects:
    // types with no buffer, which CopyTypeInstance then builds, and sub-arrays as empty headers
    // that the recursive CopyArray fills.
    if (destination->capacity == 0 && count > 0) {
        if (kind == Bytecode::kKindInteger || kind == Bytecode::kKindFloat) {
            destination->storage = new uint32_t[count];
        } else if (kind >= Bytecode::kKindString && kind <= Bytecode::kKindArray) {
            void** pointers = new void*[count];
            for (uint32_t i = 0; i < count; ++i) {
                if (kind == Bytecode::kKindString)
                    pointers[i] = new Utf8String();
                else if (kind == Bytecode::kKindType)
                    pointers[i] = new TypeInstance{};
                else
                    pointers[i] = new ScriptArray{};
            }
            destination->storage = pointers;
        } else {
            // An unrecognised kind copies nothing and leaves the destination empty.
            destination->count = 0;
            return;
        }
        destination->capacity = static_cast<int32_t>(count);
    }
    destination->count = count;
    switch (kind) {
    case Bytecode::kKindInteger:
    case Bytecode::kKindFloat:
        if (count) std::memcpy(destination->storage, source->storage, count * sizeof(uint32_t));
        break;
    case Bytecode::kKindString:
        for (uint32_t i = 0; i < count; ++i)
            ArrayStrings(destination)[i]->AssignString(*ArrayStrings(source)[i]);
        break;
    case Bytecode::kKindType:
        for (uint32_t i = 0; i < count; ++i)
            CopyTypeInstance(ArrayTypes(source)[i], ArrayTypes(destination)[i]);
        break;
    case Bytecode::kKindArray:
        for (uint32_t i = 0; i < count; ++i)
            CopyArray(ArraySubArrays(source)[i], ArraySubArrays(destination)[i]);
        break;
    default:
        break;
    }
}

// ---- searches ------------------------------------------------------------------------------------

namespace {

// The value compared for element i: the element itself, or its key field for arrays of types.
int32_t IntAt(const ScriptArray* a, uint32_t i, uint32_t keyOffset) {
    // For arrays of types the compared value is the field at keyOffset of each element; for other
    // kinds keyOffset is ignored.
    if (GetArrayKind(a) == Bytecode::kKindType) return *FieldAt<int32_t>(ArrayTypes(a)[i], keyOffset);
    return ArrayInts(a)[i];
}
float FloatAt(const ScriptArray* a, uint32_t i, uint32_t keyOffset) {
    if (GetArrayKind(a) == Bytecode::kKindType) return *FieldAt<float>(ArrayTypes(a)[i], keyOffset);
    return ArrayFloats(a)[i];
}
const Utf8String& StringAt(const ScriptArray* a, uint32_t i, uint32_t keyOffset) {
    if (GetArrayKind(a) == Bytecode::kKindType) return *FieldAt<Utf8String>(ArrayTypes(a)[i], keyOffset);
    return *ArrayStrings(a)[i];
}

// Compares elements with the value: negative when the element is smaller, positive when greater.
template <class Compare>
int BinarySearch(const ScriptArray* array, uint32_t ownKind, int insertMode, Compare compare) {
    // Expects the array sorted ascending by compare. An empty array gives 0 in insert mode (insert
    // at the start) and -1 otherwise. A kind that is neither its own nor type gives -1 even in
    // insert mode. With duplicates, whichever equal element is probed first is returned.
    if (array->count == 0) return insertMode ? 0 : -1;
    uint32_t kind = GetArrayKind(array);
    if (kind != ownKind && kind != Bytecode::kKindType) return -1;
    int lo = 0;
    int hi = static_cast<int>(array->count) - 1;
    int mid = 0;
    int last = 0;
    while (lo <= hi) {
        mid = (lo + hi) / 2;
        last = compare(static_cast<uint32_t>(mid));
        if (last > 0)
            hi = mid - 1;
        else if (last < 0)
            lo = mid + 1;
        else
            return mid;
    }
    // Insert mode gives where the value belongs, from the last probe. Searching [2,4,6] for 5
    // probes index 1 (4 is smaller, lo=2), then index 2 (6 is greater, hi=1); the last result was
    // greater, so the answer is 2. Searching for 7 ends after a smaller element at 2, giving 3.
    if (!insertMode) return -1;
    return last < 0 ? mid + 1 : mid;
}

} // namespace

int ScriptProgram::ArrayBinarySearchInt(const ScriptArray* array, uint32_t keyOffset, int32_t value,
                                        int insertMode) const {
    return BinarySearch(array, Bytecode::kKindInteger, insertMode, [&](uint32_t i) {
        int32_t e = IntAt(array, i, keyOffset);
        return e < value ? -1 : (e > value ? 1 : 0);
    });
}

int ScriptProgram::ArrayBinarySearchFloat(const ScriptArray* array, uint32_t keyOffset, float value,
                                          int insertMode) const {
    return BinarySearch(array, Bytecode::kKindFloat, insertMode, [&](uint32_t i) {
        float d = FloatAt(array, i, keyOffset) - value;
        // A difference that is NaN counts as equal.
        return d < 0 ? -1 : (d > 0 ? 1 : 0);
    });
}

int ScriptProgram::ArrayBinarySearchString(const ScriptArray* array, uint32_t keyOffset, const char* value,
                                           int insertMode) const {
    return BinarySearch(array, Bytecode::kKindString, insertMode, [&](uint32_t i) {
        // A null value is searched for as the empty string; the element's Compare gives the sign
        // the search needs.
        return StringAt(array, i, keyOffset).Compare(value ? value : "");
    });
}

// Linear search for the first element (or key field) equal to value; -1 when none matches, the
// array is empty, or the kind does not fit.
int ScriptProgram::ArrayFindInt(const ScriptArray* array, uint32_t keyOffset, int32_t value) const {
    uint32_t kind = GetArrayKind(array);
    if (array->count == 0 || (kind != Bytecode::kKindInteger && kind != Bytecode::kKindType)) return -1;
    for (uint32_t i = 0; i < array->count; ++i)
        if (IntAt(array, i, keyOffset) == value) return static_cast<int>(i);
    return -1;
}

int ScriptProgram::ArrayFindFloat(const ScriptArray* array, uint32_t keyOffset, float value) const {
    uint32_t kind = GetArrayKind(array);
    if (array->count == 0 || (kind != Bytecode::kKindFloat && kind != Bytecode::kKindType)) return -1;
    for (uint32_t i = 0; i < array->count; ++i)
        if (FloatAt(array, i, keyOffset) == value) return static_cast<int>(i);
    return -1;
}

int ScriptProgram::ArrayFindString(const ScriptArray* array, uint32_t keyOffset, const char* value) const {
    uint32_t kind = GetArrayKind(array);
    if (array->count == 0 || (kind != Bytecode::kKindString && kind != Bytecode::kKindType)) return -1;
    for (uint32_t i = 0; i < array->count; ++i)
        if (StringAt(array, i, keyOffset).Compare(value ? value : "") == 0) return static_cast<int>(i);
    return -1;
}

// ---- sorting helpers -----------------------------------------------------------------------------

uint32_t IntSortKey(int32_t value) {
    // Flipping the sign bit makes unsigned order match signed order: INT32_MIN becomes 0, -1
    // becomes 0x7FFFFFFF, and 0 becomes 0x80000000.
    return static_cast<uint32_t>(value) ^ 0x80000000u;
}

uint32_t FloatSortKey(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    // Negative floats invert all bits and positive ones flip only the sign bit, so unsigned keys
    // follow numeric order. -1.0f (0xBF800000) becomes 0x407FFFFF, and +1.0f (0x3F800000) becomes
    // 0xBF800000. -0.0 gets 0x7FFFFFFF, sorting just before +0.0 at 0x80000000.
    return (bits & 0x80000000u) ? ~bits : (bits ^ 0x80000000u);
}

int CompareStringsForSort(const void* a, const void* b) {
    // Each argument points at a slot holding a string pointer, the shape of the C library's qsort
    // comparators.
    const Utf8String* x = *static_cast<const Utf8String* const*>(a);
    const Utf8String* y = *static_cast<const Utf8String* const*>(b);
    return x->CompareString(*y);
}

int CompareStringsNoCaseForSort(const void* a, const void* b) {
    const Utf8String* x = *static_cast<const Utf8String* const*>(a);
    const Utf8String* y = *static_cast<const Utf8String* const*>(b);
    return x->CompareCaselessString(*y);
}

// Orders fields by declaration position; equal positions compare as 0.
int CompareFieldOrder(const TypeField& a, const TypeField& b) {
    if (a.declarationPosition < b.declarationPosition) return -1;
    return a.declarationPosition > b.declarationPosition ? 1 : 0;
}

} // namespace QEL
