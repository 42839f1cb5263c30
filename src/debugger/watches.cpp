/*
 * Keeps the program's list of watch expressions and turns each into the text the IDE shows.
 * EvaluateWatch resolves the base name through FindNamedVariable, then EvaluateArrayWatch and
 * EvaluateTypeWatch follow the index and field suffixes by recursion. They add the bytes they read
 * to `consumed` and return 0 with a value or 1 with a bracketed message. SendWatchValues runs this
 * for one watch or all of them in the scope of the selected call frame and sends each result as an
 * "expression:value" pair, replacing any result that did not read the whole expression with the
 * invalid-expression message.
 */
#include "debugger/watches.h"

#include "debugger/debug_pairs.h"
#include "debugger/watch_lookup.h"
#include "interpreter/call_frames.h"

#include <cstring>

namespace QEL {
namespace {

constexpr const char* kNotFound = "<Not Found>";
constexpr const char* kOutOfScope = "<Out Of Scope>";
constexpr const char* kUnrecognisedArray = "<Unrecognised Array Type>";
constexpr const char* kArrayOfTypes = "<Cannot show array of types>";
constexpr const char* kMultidimensional = "<Cannot display a multidimensional array>";
constexpr const char* kFieldNotFound = "<Type Field Not Found>";
constexpr const char* kUnrecognisedField = "<Unrecognised Type Data Format>";
constexpr const char* kSeparateWatch = "<Add a separate watch for this variable>";
constexpr const char* kVersionWatch = "@Version";

// Sets a failure message and returns 1, so a step can report and fail in one return.
int Message(Utf8String& value, const char* message) {
    value.Assign(message);
    return 1;
}

// A missing string shows as two quotes with nothing between them.
void AppendQuoted(Utf8String& value, const Utf8String* text) {
    value.AppendChar('"');
    if (text) value.AppendString(*text);
    value.AppendChar('"');
}

void SetQuoted(Utf8String& value, const Utf8String* text) {
    value.Clear();
    AppendQuoted(value, text);
}

// Lists elements as "{ [0]=1, [1]=2 }"; an empty array gives "{  }". Only kinds 1 to 3 arrive
// here, and any kind other than 1 or 2 is read as strings.
void ListArray(const ScriptArray* array, uint32_t kind, Utf8String& value) {
    value.Assign("{ ");
    for (uint32_t i = 0; i < array->count; ++i) {
        if (i > 0) value.Append(", ");
        value.AppendChar('[');
        value.AppendUInt(i);
        value.Append("]=");
        if (kind == 1) {
            Utf8String number;
            value.AppendString(number.Format("%d", ArrayInts(array)[i]));
        } else if (kind == 2) {
            Utf8String number;
            value.AppendString(number.Format("%f", static_cast<double>(ArrayFloats(array)[i])));
        } else {
            AppendQuoted(value, ArrayStrings(array)[i]);
        }
    }
    value.Append(" }");
}

void ListInstance(const ScriptProgram& program, const TypeInstance* instance, Utf8String& value) {
    // Fields are listed in declaration order through declarationOrder, which maps each position to
    // a field index.
    const TypeStruct& type = program.types[instance->typeIndex];
    value.Assign("{ ");
    for (uint32_t n = 0; n < type.fieldCount; ++n) {
        const TypeField& field = type.fields[type.declarationOrder[n]];
        if (n > 0) value.Append(", ");
        value.AppendChar('[');
        value.AppendString(field.name);
        value.Append("]=");
        const uint8_t* at = instance->fields + field.offset;
        Utf8String number;
        switch (field.kind) {
        case 1:
            value.AppendString(number.Format("%d", *reinterpret_cast<const int32_t*>(at)));
            break;
        case 2:
            // Floats in a listing use %g, unlike the %f of a single value, so 1.5 shows as 1.5
            // rather than 1.500000.
            value.AppendString(number.Format("%g", static_cast<double>(*reinterpret_cast<const float*>(at))));
            break;
        case 3:
            AppendQuoted(value, reinterpret_cast<const Utf8String*>(at));
            break;
        // Nested records are not expanded; the listing points to a watch of their own.
        case 4:
        case 5:
            value.Append(kSeparateWatch);
            break;
        // An unknown field kind shows nothing after its "]=".
        default:
            break;
        }
    }
    value.Append(" }");
}

} // namespace

Watch* AddWatch(ScriptProgram& program, const char* expression) {
    const char* text = expression ? expression : "";
    // Expressions are kept trimmed and compared without case, so " A " and "a" name one watch, and
    // adding it again returns the existing entry.
    Utf8String trimmed = TrimmedSpaces(text, std::strlen(text));
    for (Watch* w = program.watches; w; w = w->next)
        if (w->expression.CompareCaselessString(trimmed) == 0) return w;
    // New watches go at the head of the list and belong to the program until RemoveWatch deletes
    // them.
    program.watches = new Watch{std::move(trimmed), program.watches};
    return program.watches;
}

void RemoveWatch(ScriptProgram& program, const char* expression) {
    const char* text = expression ? expression : "";
    Utf8String trimmed = TrimmedSpaces(text, std::strlen(text));
    // Walks by a pointer to the current link, so unlinking needs no previous node; every matching
    // entry is removed and freed.
    Watch** link = &program.watches;
    while (Watch* w = *link) {
        if (w->expression.CompareCaselessString(trimmed) == 0) {
            *link = w->next;
            delete w;
        } else {
            link = &w->next;
        }
    }
}

WatchScope ResolveWatchScope(const ScriptProgram& program) {
    CallFrameWalker walker(program);
    CallFrame frame;
    // A selectedFrame of 0 or less picks the walker's first frame; one beyond the last frame gives
    // an empty scope in which only globals are found.
    for (int32_t n = 0;; ++n) {
        if (!walker.Next(frame)) return WatchScope{};
        if (n >= program.selectedFrame) return WatchScope{frame.function, frame.frame, frame.stringFrame};
    }
}

void SendWatchValues(const ScriptProgram& program, const Watch* watch) {
    if (program.debugFlag <= 0) return;
    WatchScope scope = ResolveWatchScope(program);
    Utf8String value;
    Utf8String pair;
    // With a watch given, only that one is sent; otherwise the whole list is sent from its head.
    for (const Watch* w = watch ? watch : program.watches; w; w = watch ? nullptr : w->next) {
        const char* text = w->expression.GetText();
        if (std::strcmp(text, kVersionWatch) == 0) {
            // The version watch is answered with a fixed number and is never evaluated.
            pair.Format("%s:%d", kVersionWatch, 1);
        } else {
            value.Clear();
            int consumed = 0;
            if (EvaluateWatch(program, scope, text, value, consumed) == 0 &&
                static_cast<unsigned>(consumed) != w->expression.GetByteLength())
                value.Assign(kWatchInvalidExpression);
            // The IDE splits the pair at its first colon: none may stand in the value.
            value.ReplaceChar(':', 1);
            pair.Format("%s:%s", text, value.GetText());
        }
        SendDebugInfo(kDebugKindVariable, pair.GetText());
    }
}

int EvaluateWatch(const ScriptProgram& program, const WatchScope& scope, const char* expression,
                  Utf8String& value, int& consumed) {
    const NamedVariable variable = FindNamedVariable(program, scope, expression);
    // A number stands for itself when its decimal text is the name ("007" is not a number).
    Utf8String number;
    // For the name "42" the decimal text is "42", so the literal is its own value, counted with
    // the base span and without any lookup.
    number.Format("%d", variable.name.ToInt());
    if (number.CompareCaselessString(variable.name) == 0) {
        consumed += static_cast<int>(variable.span);
        value.AssignString(number);
        return 0;
    }
    // An unknown name adds nothing to consumed; an out-of-scope name adds its span before failing.
    if (variable.kind == NamedVariable::kNone) return Message(value, kNotFound);
    consumed += static_cast<int>(variable.span);
    if (!variable.live) return Message(value, kOutOfScope);
    switch (variable.kind) {
    case NamedVariable::kInt:
        value.Format("%d", *static_cast<const int32_t*>(variable.at));
        return 0;
    case NamedVariable::kFloat:
        value.Format("%f", static_cast<double>(*static_cast<const float*>(variable.at)));
        return 0;
    case NamedVariable::kString:
        SetQuoted(value, static_cast<const Utf8String*>(variable.at));
        return 0;
    // A type or array goes on to its suffix, which may be empty to show the whole object.
    case NamedVariable::kType:
        return EvaluateTypeWatch(program, scope, static_cast<const TypeInstance*>(variable.at), variable.rest,
                                 value, consumed);
    default:
        return EvaluateArrayWatch(program, scope, static_cast<const ScriptArray*>(variable.at), variable.rest,
                                  value, consumed);
    }
}

int EvaluateArrayWatch(const ScriptProgram& program, const WatchScope& scope, const ScriptArray* array,
                       const char* rest, Utf8String& value, int& consumed) {
    // A header whose elements do not all exist is no live array.
    if (!UsableArray(array)) return Message(value, kOutOfScope);
    const uint32_t kind = GetArrayKind(array);
    size_t at = SkipSpaces(rest, 0);
    // Without a suffix, arrays of integers, floats and strings are listed in full; arrays of types
    // or of arrays cannot be shown as one value.
    if (rest[at] == '\0') {
        switch (kind) {
        case 1:
        case 2:
        case 3:
            ListArray(array, kind, value);
            return 0;
        case 4:
            return Message(value, kArrayOfTypes);
        case 5:
            return Message(value, kMultidimensional);
        default:
            return Message(value, kUnrecognisedArray);
        }
    }
    if (rest[at] != '[' && rest[at] != ',') {
        // Any other suffix must be exactly ".length" after trimming, and it counts the whole rest
        // as read.
        if (TrimmedSpaces(rest, std::strlen(rest)).Compare(".length") != 0)
            return Message(value, kWatchInvalidExpression);
        // The value shown is the count less one: an array of 11 elements shows 10.
        value.Format("%d", static_cast<int32_t>(array->count - 1));
        consumed += static_cast<int>(std::strlen(rest));
        return 0;
    }

    uint32_t element = 0;
    const char* after = rest;
    // On failure the reason is already in `value`.
    if (ReadArrayIndex(program, scope, array, rest, element, after, value) != 0) return 1;
    const int used = static_cast<int>(after - rest);
    switch (kind) {
    case 1:
        consumed += used;
        value.Format("%d", ArrayInts(array)[element]);
        return 0;
    case 2:
        consumed += used;
        value.Format("%f", static_cast<double>(ArrayFloats(array)[element]));
        return 0;
    case 3:
        consumed += used;
        SetQuoted(value, ArrayStrings(array)[element]);
        return 0;
    case 4: {
        consumed += used;
        const TypeInstance* instance = ArrayTypes(array)[element];
        if (!UsableInstance(program, instance)) return Message(value, kOutOfScope);
        return EvaluateTypeWatch(program, scope, instance, after, value, consumed);
    }
    case 5: {
        consumed += used;
        const ScriptArray* sub = ArraySubArrays(array)[element];
        // A sub-array is only checked for presence here; the recursive call tests whether it is
        // usable.
        if (!sub) return Message(value, kOutOfScope);
        return EvaluateArrayWatch(program, scope, sub, after, value, consumed);
    }
    default:
        return Message(value, kUnrecognisedArray);
    }
}

int EvaluateTypeWatch(const ScriptProgram& program, const WatchScope& scope, const TypeInstance* instance,
                      const char* rest, Utf8String& value, int& consumed) {
    size_t at = SkipSpaces(rest, 0);
    if (rest[at] == '\0') {
        ListInstance(program, instance, value);
        return 0;
    }
    const TypeField* field = nullptr;
    const char* after = rest;
    switch (ReadFieldSuffix(program, instance, rest, field, after)) {
    case FieldSuffix::Found:
        break;
    case FieldSuffix::Malformed:
        return Message(value, kWatchInvalidExpression);
    case FieldSuffix::NotFound:
        return Message(value, kFieldNotFound);
    case FieldSuffix::Unreadable:
        return Message(value, kUnrecognisedField);
    }
    // The suffix bytes count only once the field has been found, so a failed suffix adds nothing.
    consumed += static_cast<int>(after - rest);
    const uint8_t* storage = instance->fields + field->offset;
    switch (field->kind) {
    case 1:
        value.Format("%d", *reinterpret_cast<const int32_t*>(storage));
        return 0;
    case 2:
        value.Format("%f", static_cast<double>(*reinterpret_cast<const float*>(storage)));
        return 0;
    case 3:
        SetQuoted(value, reinterpret_cast<const Utf8String*>(storage));
        return 0;
    // Nested types and arrays lie inline in the block and take the rest of the expression after
    // the field name.
    case 4: {
        const TypeInstance* nested = reinterpret_cast<const TypeInstance*>(storage);
        if (!UsableInstance(program, nested)) return Message(value, kOutOfScope);
        return EvaluateTypeWatch(program, scope, nested, after, value, consumed);
    }
    case 5:
        return EvaluateArrayWatch(program, scope, reinterpret_cast<const ScriptArray*>(storage), after, value,
                                  consumed);
    default:
        return Message(value, kUnrecognisedField);
    }
}

} // namespace QEL
