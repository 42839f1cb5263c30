/*
 * Finds what the front of a watch expression names and reads the suffixes after it, for both
 * evaluation and assignment. FindNamedVariable splits off the base name at the first of "[].,",
 * tries the locals of the scope's function and then the global tables, and reports where the value
 * lies and whether it can be used. ReadArrayIndex and ReadFieldSuffix each read one suffix and
 * report where it ends, so callers can walk a chain of them and add up the bytes read.
 */
#include "debugger/watch_lookup.h"

#include <cstring>

namespace QEL {
namespace {

constexpr const char* kInvalidIndex = "<Invalid Array Index>";
constexpr const char* kIndexOutOfBounds = "<Array Index Out Of Bounds>";

// An empty name of no bytes at all, cut short by a delimiter, names only a variable or field that
// the file gives without a name; any other empty name (spaces, or the end of the text) names
// nothing.
bool MatchesName(const Utf8String& stored, const Utf8String& name, bool cutShort) {
    if (name.GetByteLength() == 0) return cutShort && stored.GetByteLength() == 0;
    return stored.CompareCaselessString(name) == 0;
}

// Index of the first matching name, or -1 when none matches or the table is absent.
int32_t FindGlobal(const Utf8String* names, uint32_t count, const Utf8String& name, bool cutShort) {
    for (uint32_t i = 0; names && i < count; ++i)
        if (MatchesName(names[i], name, cutShort)) return static_cast<int32_t>(i);
    return -1;
}

void Found(NamedVariable& out, NamedVariable::Kind kind, const void* at, bool live) {
    out.kind = kind;
    out.live = live;
    out.at = live ? at : nullptr;
}

// A local: the first of the function's variables with the name and a kind a variable may have.
bool FindLocal(const ScriptProgram& program, const WatchScope& scope, bool cutShort, NamedVariable& out) {
    if (!scope.function || !scope.function->variables) return false;
    const FunctionInfo& function = *scope.function;
    for (int32_t i = 0; i < function.variableCount; ++i) {
        const VariableInfo& variable = function.variables[i];
        if (!MatchesName(variable.name, out.name, cutShort)) continue;
        // A non-array local of a kind outside 1 to 4 is skipped, and the search goes on to later
        // locals of the same name.
        if (!variable.isArray && (variable.kind < 1 || variable.kind > 4)) continue;
        if (variable.kind == 3 && !variable.isArray) {
            // Slots are offsets from the frame base, summed in 64 bits so that a negative frame or
            // a large slot still gives a value the bounds test rejects.
            const int64_t entry = int64_t(scope.stringFrame) + variable.slot;
            const bool live = scope.stringFrame >= 0 && entry >= 0 && entry < program.stringStackPointer;
            Found(out, NamedVariable::kString, live ? &program.stringStack[entry] : nullptr, live);
            return true;
        }
        const int64_t slot = int64_t(scope.frame) + variable.slot;
        // A slot is in use only below the stack pointer. Integers and floats are live exactly when
        // it is; arrays and types also need a usable object.
        const bool inUse = scope.frame >= 0 && slot >= 0 && slot < program.valueStackPointer;
        const StackSlot* held = inUse ? &program.valueStack[slot] : nullptr;
        if (variable.isArray) {
            Found(out, NamedVariable::kArray, held ? held->array : nullptr, held && UsableArray(held->array));
        } else if (variable.kind == 4) {
            Found(out, NamedVariable::kType, held ? held->type : nullptr,
                  held && UsableInstance(program, held->type));
        } else if (variable.kind == 1) {
            Found(out, NamedVariable::kInt, held ? &held->i : nullptr, inUse);
        } else {
            Found(out, NamedVariable::kFloat, held ? &held->f : nullptr, inUse);
        }
        return true;
    }
    return false;
}

} // namespace

size_t SkipSpaces(const char* text, size_t at) {
    while (text[at] == ' ') ++at;
    return at;
}

// For "  ab " with length 5, begin becomes 2 and length 4, giving "ab"; an all-space text gives an
// empty copy.
Utf8String TrimmedSpaces(const char* text, size_t length) {
    size_t begin = 0;
    while (begin < length && text[begin] == ' ') ++begin;
    while (length > begin && text[length - 1] == ' ') --length;
    Utf8String out;
    out.AssignN(text + begin, static_cast<unsigned>(length - begin));
    return out;
}

// The block must be at least as large as its type declares, which keeps field reads inside it; a
// negative or too large type index is refused.
bool UsableInstance(const ScriptProgram& program, const TypeInstance* instance) {
    return instance && instance->fields && instance->typeIndex >= 0 &&
           static_cast<uint32_t>(instance->typeIndex) < program.typeCount &&
           instance->size >= program.types[instance->typeIndex].size;
}

bool UsableArray(const ScriptArray* array) {
    // An empty array is usable even without storage; otherwise the count may not exceed the
    // capacity.
    return array && (array->count == 0 || (array->storage && int64_t(array->count) <= array->capacity));
}

NamedVariable FindNamedVariable(const ScriptProgram& program, const WatchScope& scope,
                                const char* expression) {
    if (!expression) expression = "";
    NamedVariable out;
    // For "  foo [2]" the span is 6, the name "foo" and the rest "[2]"; with no delimiter the
    // whole expression is the base.
    out.span = std::strcspn(expression, kWatchNameEnd);
    out.name = TrimmedSpaces(expression, out.span);
    out.rest = expression + out.span;
    // cutShort holds only when the expression begins with a delimiter, as in ".x", so an empty
    // name can match an unnamed variable but the empty expression cannot.
    const bool cutShort = out.span == 0 && *out.rest != '\0';
    if (FindLocal(program, scope, cutShort, out)) return out;

    // Globals, in the order integers, floats, strings, types, arrays.
    int32_t g = FindGlobal(program.intVariableNames.get(), program.intVariableCount, out.name, cutShort);
    // The first table with a match wins, so an integer global hides a float or string global of
    // the same name.
    if (g >= 0) {
        Found(out, NamedVariable::kInt, &program.intVariables[g], true);
        return out;
    }
    g = FindGlobal(program.floatVariableNames.get(), program.floatVariableCount, out.name, cutShort);
    if (g >= 0) {
        Found(out, NamedVariable::kFloat, &program.floatVariables[g], true);
        return out;
    }
    g = FindGlobal(program.stringVariableNames.get(), program.stringVariableCount, out.name, cutShort);
    if (g >= 0) {
        Found(out, NamedVariable::kString, &program.stringVariables[g], true);
        return out;
    }
    g = FindGlobal(program.typeVariableNames.get(), program.typeVariableCount, out.name, cutShort);
    if (g >= 0) {
        const TypeInstance* instance = &program.typeVariables[g];
        // A type or array global counts as found even when not live, so the search ends at the
        // first table that holds the name.
        Found(out, NamedVariable::kType, instance, UsableInstance(program, instance));
        return out;
    }
    g = FindGlobal(program.arrayVariableNames.get(), program.arrayVariableCount, out.name, cutShort);
    if (g >= 0) {
        const ScriptArray* array = &program.arrayVariables[g];
        Found(out, NamedVariable::kArray, array, UsableArray(array));
    }
    // With no match, kind stays kNone and `at` null, but span, name and rest are still set for
    // callers that count or show them.
    return out;
}

int ReadArrayIndex(const ScriptProgram& program, const WatchScope& scope, const ScriptArray* array,
                   const char* rest, uint32_t& element, const char*& after, Utf8String& message) {
    const size_t at = SkipSpaces(rest, 0);
    if (rest[at] != '[' && rest[at] != ',') {
        message.Assign(kWatchInvalidExpression);
        return 1;
    }
    // The index is a watch expression of its own, read in the same scope; never computed.
    const char* index = rest + at + 1;
    int indexConsumed = 0;
    // The message buffer receives the index's display text; for "3]" the name is "3", read as the
    // number 3 with 1 byte consumed.
    if (EvaluateWatch(program, scope, index, message, indexConsumed) != 0) return 1;
    // A float index counts by its whole part; a quoted string is no index.
    const int32_t value = message.ToInt();
    // A result that reads as 0 but does not begin with '0', such as quoted text, is not an index.
    if (value == 0 && message.ByteAt(0) != '0') {
        message.Assign(kInvalidIndex);
        return 1;
    }
    size_t position = SkipSpaces(index, static_cast<size_t>(indexConsumed));
    // "]" closes this index; "," stays as the opening of the next dimension's.
    if (index[position] == ']') {
        ++position;
    } else if (index[position] != ',') {
        message.Assign(kWatchInvalidExpression);
        return 1;
    }
    // The compare is unsigned: a negative index such as -1 becomes a huge value and is reported
    // out of bounds, like any index at or past the count.
    if (static_cast<uint32_t>(value) >= array->count) {
        message.Assign(kIndexOutOfBounds);
        return 1;
    }
    element = static_cast<uint32_t>(value);
    // For "[1, 2]", `after` points at ", 2]", which is left for the next dimension.
    after = index + position;
    return 0;
}

FieldSuffix ReadFieldSuffix(const ScriptProgram& program, const TypeInstance* instance, const char* rest,
                            const TypeField*& field, const char*& after) {
    field = nullptr;
    const size_t at = SkipSpaces(rest, 0);
    if (rest[at] != '.') return FieldSuffix::Malformed;
    const char* nameStart = rest + at + 1;
    const size_t span = std::strcspn(nameStart, kWatchNameEnd);
    const bool cutShort = span == 0 && nameStart[span] != '\0';
    const Utf8String name = TrimmedSpaces(nameStart, span);
    // The caller must pass a usable instance, since its type index is used here without a check.
    const TypeStruct& type = program.types[instance->typeIndex];
    for (uint32_t i = 0; i < type.fieldCount && !field; ++i)
        if (MatchesName(type.fields[i].name, name, cutShort)) field = &type.fields[i];
    if (!field) return FieldSuffix::NotFound;
    after = nameStart + span;
    // Size of the record a field of each kind occupies in the block; integers and floats take 4
    // bytes.
    const size_t recordSize = field->kind == 4   ? sizeof(TypeInstance)
                              : field->kind == 5 ? sizeof(ScriptArray)
                              : field->kind == 3 ? sizeof(Utf8String)
                                                 : 4;
    // The sum is taken in 64 bits so that a large offset cannot wrap past the test; on Unreadable,
    // `field` and `after` are already set.
    if (uint64_t(field->offset) + recordSize > instance->size) return FieldSuffix::Unreadable;
    return FieldSuffix::Found;
}

} // namespace QEL
