#include "debugger/watch_assign.h"

#include "debugger/debug_pairs.h"

#include <cstring>

namespace QEL {
namespace {

// Where a name or a field name ends.
constexpr const char* kNameEnd = "[].,";
constexpr const char* kInvalidExpression = "<Invalid Expression>";

size_t SkipSpaces(const char* text, size_t at) {
    while (text[at] == ' ') ++at;
    return at;
}

// An empty name of no bytes at all, cut short by a delimiter, names only a variable or field that
// the file gives without a name; any other empty name (spaces, or the end of the text) names
// nothing.
bool MatchesName(const Utf8String& stored, const Utf8String& name, bool cutShort) {
    if (name.GetByteLength() == 0) return cutShort && stored.GetByteLength() == 0;
    return stored.CompareCaselessString(name) == 0;
}

// A live array header: every element up to the count exists.
bool UsableArray(const ScriptArray* array) {
    return array && (array->count == 0 || (array->storage && int64_t(array->count) <= array->capacity));
}

int Stored(int& consumed, size_t used) {
    consumed += static_cast<int>(used);
    return 0;
}

// Integer, float and string targets; any other kind is no place for a value.
int StoreScalar(uint32_t kind, void* at, const Utf8String& value) {
    switch (kind) {
    case 1:
        *static_cast<int32_t*>(at) = value.ToInt();
        return 0;
    case 2:
        *static_cast<float*>(at) = value.ToFloat();
        return 0;
    case 3:
        static_cast<Utf8String*>(at)->AssignString(value);
        return 0;
    default:
        return 1;
    }
}

int AssignLocal(ScriptProgram& program, const WatchScope& scope, const VariableInfo& variable,
                const char* rest, const Utf8String& value, int& consumed, size_t span) {
    if (variable.kind == 3 && !variable.isArray) {
        int64_t entry = int64_t(scope.stringFrame) + variable.slot;
        if (scope.stringFrame < 0 || entry < 0 || entry >= program.stringStackPointer) return 1;
        program.stringStack[entry].AssignString(value);
        return Stored(consumed, span);
    }
    int64_t slot = int64_t(scope.frame) + variable.slot;
    bool live = scope.frame >= 0 && slot >= 0 && slot < program.valueStackPointer;
    if (variable.isArray || variable.kind == 4) {
        consumed += static_cast<int>(span);
        if (!live) return 1;
        StackSlot& held = program.valueStack[slot];
        if (variable.isArray)
            return UsableArray(held.array)
                       ? AssignArrayWatch(program, scope, held.array, rest, value, consumed)
                       : 1;
        return UsableInstance(program, held.type)
                   ? AssignTypeWatch(program, scope, held.type, rest, value, consumed)
                   : 1;
    }
    if (!live) return 1;
    StoreScalar(variable.kind, &program.valueStack[slot], value);
    return Stored(consumed, span);
}

// The "%s:%s" pair of an expression and a value text; the IDE splits at the first colon.
void SendVariable(const char* expression, Utf8String& value, Utf8String& pair) {
    value.ReplaceChar(':', 1);
    pair.Format("%s:%s", expression, value.GetText());
    SendDebugInfo(kDebugKindVariable, pair.GetText());
}

} // namespace

void SetVariableFromIde(ScriptProgram& program, const char* expression, const char* value) {
    if (program.debugFlag <= 0) return;
    if (!expression) expression = "";
    const WatchScope scope = ResolveWatchScope(program);
    Utf8String text(value ? value : "");
    Utf8String pair;
    const size_t length = std::strlen(expression);
    int consumed = 0;
    if (AssignWatch(program, scope, expression, text, consumed) == 0 && size_t(consumed) == length) {
        SendVariable(expression, text, pair);
        for (const Watch* w = program.watches; w; w = w->next) {
            if (w->expression.CompareCaselessN(expression, static_cast<int>(w->expression.GetLength())) != 0)
                continue;
            int used = 0;
            if (EvaluateWatch(program, scope, w->expression.GetText(), text, used) == 0 &&
                static_cast<unsigned>(used) != w->expression.GetByteLength())
                text.Assign(kInvalidExpression);
            SendVariable(w->expression.GetText(), text, pair);
        }
        return;
    }
    consumed = 0;
    text.Assign("");
    if (EvaluateWatch(program, scope, expression, text, consumed) == 0 && size_t(consumed) == length)
        SendVariable(expression, text, pair);
}

int AssignWatch(ScriptProgram& program, const WatchScope& scope, const char* expression,
                const Utf8String& value, int& consumed) {
    if (!expression) expression = "";
    const size_t span = std::strcspn(expression, kNameEnd);
    const Utf8String name = TrimmedSpaces(expression, span);
    const char* rest = expression + span;
    const bool cutShort = span == 0 && *rest != '\0';

    if (scope.function && scope.function->variables) {
        const FunctionInfo& function = *scope.function;
        for (int32_t i = 0; i < function.variableCount; ++i) {
            const VariableInfo& variable = function.variables[i];
            if (!MatchesName(variable.name, name, cutShort)) continue;
            // A kind the file may hold but no variable has is passed over.
            if (!variable.isArray && (variable.kind < 1 || variable.kind > 4)) continue;
            return AssignLocal(program, scope, variable, rest, value, consumed, span);
        }
    }

    // Globals, in the order integers, floats, strings, types, arrays.
    auto find = [&](const Utf8String* names, uint32_t count) -> int32_t {
        if (name.GetByteLength() != 0) return FindGlobal(names, count, name);
        for (uint32_t i = 0; names && i < count; ++i)
            if (MatchesName(names[i], name, cutShort)) return static_cast<int32_t>(i);
        return -1;
    };
    int32_t g = find(program.intVariableNames.get(), program.intVariableCount);
    if (g >= 0) {
        program.intVariables[g] = value.ToInt();
        return Stored(consumed, span);
    }
    g = find(program.floatVariableNames.get(), program.floatVariableCount);
    if (g >= 0) {
        program.floatVariables[g] = value.ToFloat();
        return Stored(consumed, span);
    }
    g = find(program.stringVariableNames.get(), program.stringVariableCount);
    if (g >= 0) {
        program.stringVariables[g].AssignString(value);
        return Stored(consumed, span);
    }
    g = find(program.typeVariableNames.get(), program.typeVariableCount);
    if (g >= 0) {
        consumed += static_cast<int>(span);
        TypeInstance* instance = &program.typeVariables[g];
        return UsableInstance(program, instance)
                   ? AssignTypeWatch(program, scope, instance, rest, value, consumed)
                   : 1;
    }
    g = find(program.arrayVariableNames.get(), program.arrayVariableCount);
    if (g >= 0) {
        consumed += static_cast<int>(span);
        ScriptArray* array = &program.arrayVariables[g];
        return UsableArray(array) ? AssignArrayWatch(program, scope, array, rest, value, consumed) : 1;
    }
    return 1;
}

int AssignArrayWatch(ScriptProgram& program, const WatchScope& scope, ScriptArray* array, const char* rest,
                     const Utf8String& value, int& consumed) {
    if (!UsableArray(array)) return 1;
    const size_t at = SkipSpaces(rest, 0);
    if (rest[at] != '[' && rest[at] != ',') return 1;

    // The index is a watch expression of its own, read in the same scope; never computed.
    const char* index = rest + at + 1;
    Utf8String indexValue;
    int indexConsumed = 0;
    if (EvaluateWatch(program, scope, index, indexValue, indexConsumed) != 0) return 1;
    const int32_t element = indexValue.ToInt();
    if (element == 0 && indexValue.ByteAt(0) != '0') return 1;
    size_t position = SkipSpaces(index, static_cast<size_t>(indexConsumed));
    // "]" closes this index; "," stays as the opening of the next dimension's.
    if (index[position] == ']') {
        ++position;
    } else if (index[position] != ',') {
        return 1;
    }
    if (static_cast<uint32_t>(element) >= array->count) return 1;
    const char* after = index + position;
    const size_t used = static_cast<size_t>(after - rest);

    switch (const uint32_t kind = GetArrayKind(array)) {
    case 1:
        ArrayInts(array)[element] = value.ToInt();
        return Stored(consumed, used);
    case 2:
        ArrayFloats(array)[element] = value.ToFloat();
        return Stored(consumed, used);
    case 3: {
        Utf8String* text = ArrayStrings(array)[element];
        if (!text) return 1;
        StoreScalar(kind, text, value);
        return Stored(consumed, used);
    }
    case 4: {
        consumed += static_cast<int>(used);
        TypeInstance* instance = ArrayTypes(array)[element];
        return UsableInstance(program, instance)
                   ? AssignTypeWatch(program, scope, instance, after, value, consumed)
                   : 1;
    }
    case 5: {
        consumed += static_cast<int>(used);
        ScriptArray* sub = ArraySubArrays(array)[element];
        return UsableArray(sub) ? AssignArrayWatch(program, scope, sub, after, value, consumed) : 1;
    }
    default:
        return 1;
    }
}

int AssignTypeWatch(ScriptProgram& program, const WatchScope& scope, TypeInstance* instance, const char* rest,
                    const Utf8String& value, int& consumed) {
    if (!UsableInstance(program, instance)) return 1;
    const size_t at = SkipSpaces(rest, 0);
    if (rest[at] != '.') return 1;
    const char* nameStart = rest + at + 1;
    const size_t span = std::strcspn(nameStart, kNameEnd);
    const bool cutShort = span == 0 && nameStart[span] != '\0';
    const Utf8String name = TrimmedSpaces(nameStart, span);
    const TypeStruct& type = program.types[instance->typeIndex];
    const TypeField* field = nullptr;
    for (uint32_t i = 0; i < type.fieldCount && !field; ++i)
        if (MatchesName(type.fields[i].name, name, cutShort)) field = &type.fields[i];
    if (!field || field->kind < 1 || field->kind > 5) return 1;
    // The field's record must lie inside the instance's block.
    const size_t recordSize = field->kind == 4   ? sizeof(TypeInstance)
                              : field->kind == 5 ? sizeof(ScriptArray)
                              : field->kind == 3 ? sizeof(Utf8String)
                                                 : 4;
    if (uint64_t(field->offset) + recordSize > instance->size) return 1;

    const char* after = nameStart + span;
    const size_t used = static_cast<size_t>(after - rest);
    uint8_t* storage = instance->fields + field->offset;
    switch (field->kind) {
    case 4:
        consumed += static_cast<int>(used);
        return AssignTypeWatch(program, scope, reinterpret_cast<TypeInstance*>(storage), after, value,
                               consumed);
    case 5:
        consumed += static_cast<int>(used);
        return AssignArrayWatch(program, scope, reinterpret_cast<ScriptArray*>(storage), after, value,
                                consumed);
    default:
        StoreScalar(field->kind, storage, value);
        return Stored(consumed, used);
    }
}

} // namespace QEL
