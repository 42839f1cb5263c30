/*
 * Carries out the IDE's set-variable command. FindNamedVariable resolves the base name, then
 * AssignArrayWatch and AssignTypeWatch follow the index and field suffixes by recursion, each
 * adding the bytes it read to a shared `consumed`, and StoreScalar converts the text into the
 * scalar place finally reached. SetVariableFromIde accepts the result only when `consumed` equals
 * the expression's byte length. It then echoes the value and refreshes matching watches; otherwise
 * it sends the expression's current value as EvaluateWatch reads it.
 */
#include "debugger/watch_assign.h"

#include "debugger/debug_pairs.h"
#include "debugger/watch_lookup.h"

#include <cstring>

namespace QEL {
namespace {

// The lookup hands out read-only places, since evaluation only reads; the assignment was given its
// program to change.
template <class T>
T* Writable(const void* at) {
    return const_cast<T*>(static_cast<const T*>(at));
}

// Adds the bytes of a finished suffix to the running count and returns the success code, so each
// write ends in a single return.
int Stored(int& consumed, size_t used) {
    consumed += static_cast<int>(used);
    return 0;
}

// Integer, float and string targets; any other kind is no place for a value.
int StoreScalar(uint32_t kind, void* at, const Utf8String& value) {
    // Kind numbers follow NamedVariable::Kind and the field kinds: 1 integer, 2 float, 3 string.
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
    // Success needs both a written value and the whole expression read. For an integer x and the
    // expression "x[1]", x is written but consumed is 1 against a length of 4, so the failure
    // branch runs.
    if (AssignWatch(program, scope, expression, text, consumed) == 0 && size_t(consumed) == length) {
        SendVariable(expression, text, pair);
        // Each watch whose text is a caseless prefix of the assigned expression is evaluated again
        // and re-sent; for example, a watch "a" is refreshed after assigning "a[2]".
        for (const Watch* w = program.watches; w; w = w->next) {
            if (w->expression.CompareCaselessN(expression, static_cast<int>(w->expression.GetLength())) != 0)
                continue;
            int used = 0;
            if (EvaluateWatch(program, scope, w->expression.GetText(), text, used) == 0 &&
                static_cast<unsigned>(used) != w->expression.GetByteLength())
                text.Assign(kWatchInvalidExpression);
            SendVariable(w->expression.GetText(), text, pair);
        }
        return;
    }
    // The failure branch starts over with a zero count and empty text. It sends the current value
    // only if the expression reads in full; otherwise nothing is sent.
    consumed = 0;
    text.Assign("");
    if (EvaluateWatch(program, scope, expression, text, consumed) == 0 && size_t(consumed) == length)
        SendVariable(expression, text, pair);
}

int AssignWatch(ScriptProgram& program, const WatchScope& scope, const char* expression,
                const Utf8String& value, int& consumed) {
    const NamedVariable variable = FindNamedVariable(program, scope, expression);
    // A type or array name adds its span before descending, so the suffix steps add only their own
    // bytes; a variable that is not live is counted but not written.
    switch (variable.kind) {
    case NamedVariable::kNone:
        return 1;
    case NamedVariable::kType:
        consumed += static_cast<int>(variable.span);
        return variable.live ? AssignTypeWatch(program, scope, Writable<TypeInstance>(variable.at),
                                               variable.rest, value, consumed)
                             : 1;
    case NamedVariable::kArray:
        consumed += static_cast<int>(variable.span);
        return variable.live ? AssignArrayWatch(program, scope, Writable<ScriptArray>(variable.at),
                                                variable.rest, value, consumed)
                             : 1;
    default:
        if (!variable.live) return 1;
        StoreScalar(variable.kind, Writable<void>(variable.at), value);
        return Stored(consumed, variable.span);
    }
}

int AssignArrayWatch(ScriptProgram& program, const WatchScope& scope, ScriptArray* array, const char* rest,
                     const Utf8String& value, int& consumed) {
    if (!UsableArray(array)) return 1;
    uint32_t element = 0;
    const char* after = rest;
    Utf8String message;
    if (ReadArrayIndex(program, scope, array, rest, element, after, message) != 0) return 1;
    const size_t used = static_cast<size_t>(after - rest);

    // Element kinds 1 to 3 are written in place; 4 and 5 hold pointers to instances and sub-arrays
    // and recurse with the text after the index.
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
    // For "[1, 2]" the first index stops before the comma (used 2) and the sub-array reads ", 2]"
    // (used 4), adding 6 in all.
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
    const TypeField* field = nullptr;
    const char* after = rest;
    if (ReadFieldSuffix(program, instance, rest, field, after) != FieldSuffix::Found || field->kind < 1 ||
        field->kind > 5)
        return 1;
    const size_t used = static_cast<size_t>(after - rest);
    uint8_t* storage = instance->fields + field->offset;
    switch (field->kind) {
    // A nested type or array field is the record itself, stored inline, not a pointer; the
    // recursive call checks whether it is usable.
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
