#include "debugger/watches.h"

#include "debugger/call_frames.h"
#include "debugger/debug_pairs.h"

#include <cstdlib>
#include <cstring>

namespace QEL {
namespace {

constexpr const char* kNotFound = "<Not Found>";
constexpr const char* kOutOfScope = "<Out Of Scope>";
constexpr const char* kInvalidExpression = "<Invalid Expression>";
constexpr const char* kInvalidIndex = "<Invalid Array Index>";
constexpr const char* kIndexOutOfBounds = "<Array Index Out Of Bounds>";
constexpr const char* kUnrecognisedArray = "<Unrecognised Array Type>";
constexpr const char* kArrayOfTypes = "<Cannot show array of types>";
constexpr const char* kMultidimensional = "<Cannot display a multidimensional array>";
constexpr const char* kFieldNotFound = "<Type Field Not Found>";
constexpr const char* kUnrecognisedField = "<Unrecognised Type Data Format>";
constexpr const char* kSeparateWatch = "<Add a separate watch for this variable>";
constexpr const char* kVersionWatch = "@Version";

// Where a name or a field name ends.
constexpr const char* kNameEnd = "[].,";

int Message(Utf8String& value, const char* message) {
    value.Assign(message);
    return 1;
}

size_t SkipSpaces(const char* text, size_t at) {
    while (text[at] == ' ') ++at;
    return at;
}

void AppendQuoted(Utf8String& value, const Utf8String* text) {
    value.AppendChar('"');
    if (text) value.AppendString(*text);
    value.AppendChar('"');
}

void SetQuoted(Utf8String& value, const Utf8String* text) {
    value.Clear();
    AppendQuoted(value, text);
}

bool SameName(const Utf8String& stored, const Utf8String& name) {
    return stored.CompareCaselessString(name) == 0;
}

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
            value.AppendString(number.Format("%g", static_cast<double>(*reinterpret_cast<const float*>(at))));
            break;
        case 3:
            AppendQuoted(value, reinterpret_cast<const Utf8String*>(at));
            break;
        case 4:
        case 5:
            value.Append(kSeparateWatch);
            break;
        default:
            break;
        }
    }
    value.Append(" }");
}

int LocalValue(const ScriptProgram& program, const WatchScope& scope, const VariableInfo& variable,
               const char* rest, Utf8String& value, int& consumed) {
    if (variable.kind == 3) {
        int64_t slot = int64_t(scope.stringFrame) + variable.slot;
        if (slot < 0 || slot >= program.stringStackPointer) return Message(value, kOutOfScope);
        SetQuoted(value, &program.stringStack[slot]);
        return 0;
    }
    int64_t slot = int64_t(scope.frame) + variable.slot;
    if (slot < 0 || slot >= program.valueStackPointer) return Message(value, kOutOfScope);
    const StackSlot& held = program.valueStack[slot];
    if (variable.isArray) {
        if (!held.array) return Message(value, kOutOfScope);
        return EvaluateArrayWatch(program, scope, held.array, rest, value, consumed);
    }
    if (variable.kind == 4) {
        if (!UsableInstance(program, held.type)) return Message(value, kOutOfScope);
        return EvaluateTypeWatch(program, scope, held.type, rest, value, consumed);
    }
    if (variable.kind == 1) {
        value.Format("%d", held.i);
    } else {
        value.Format("%f", static_cast<double>(held.f));
    }
    return 0;
}

} // namespace

Utf8String TrimmedSpaces(const char* text, size_t length) {
    size_t begin = 0;
    while (begin < length && text[begin] == ' ') ++begin;
    while (length > begin && text[length - 1] == ' ') --length;
    Utf8String out;
    out.AssignN(text + begin, static_cast<unsigned>(length - begin));
    return out;
}

bool UsableInstance(const ScriptProgram& program, const TypeInstance* instance) {
    return instance && instance->fields && instance->typeIndex >= 0 &&
           static_cast<uint32_t>(instance->typeIndex) < program.typeCount &&
           instance->size >= program.types[instance->typeIndex].size;
}

int32_t FindGlobal(const Utf8String* names, uint32_t count, const Utf8String& name) {
    for (uint32_t i = 0; names && i < count; ++i)
        if (SameName(names[i], name)) return static_cast<int32_t>(i);
    return -1;
}

Watch* AddWatch(ScriptProgram& program, const char* expression) {
    const char* text = expression ? expression : "";
    Utf8String trimmed = TrimmedSpaces(text, std::strlen(text));
    for (Watch* w = program.watches; w; w = w->next)
        if (w->expression.CompareCaselessString(trimmed) == 0) return w;
    program.watches = new Watch{std::move(trimmed), program.watches};
    return program.watches;
}

void RemoveWatch(ScriptProgram& program, const char* expression) {
    const char* text = expression ? expression : "";
    Utf8String trimmed = TrimmedSpaces(text, std::strlen(text));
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
    for (const Watch* w = watch ? watch : program.watches; w; w = watch ? nullptr : w->next) {
        const char* text = w->expression.GetText();
        if (std::strcmp(text, kVersionWatch) == 0) {
            pair.Format("%s:%d", kVersionWatch, 1);
        } else {
            value.Clear();
            int consumed = 0;
            if (EvaluateWatch(program, scope, text, value, consumed) == 0 &&
                static_cast<unsigned>(consumed) != w->expression.GetByteLength())
                value.Assign(kInvalidExpression);
            // The IDE splits the pair at its first colon: none may stand in the value.
            value.ReplaceChar(':', 1);
            pair.Format("%s:%s", text, value.GetText());
        }
        SendDebugInfo(kDebugKindVariable, pair.GetText());
    }
}

int EvaluateWatch(const ScriptProgram& program, const WatchScope& scope, const char* expression,
                  Utf8String& value, int& consumed) {
    if (!expression) expression = "";
    size_t span = std::strcspn(expression, kNameEnd);
    Utf8String name = TrimmedSpaces(expression, span);
    const char* rest = expression + span;

    // A number stands for itself when its decimal text is the name ("007" is not a number).
    Utf8String number;
    number.Format("%d", name.ToInt());
    if (number.CompareCaselessString(name) == 0) {
        consumed += static_cast<int>(span);
        value.AssignString(number);
        return 0;
    }

    if (scope.function) {
        const FunctionInfo& function = *scope.function;
        for (int32_t i = 0; function.variables && i < function.variableCount; ++i) {
            const VariableInfo& variable = function.variables[i];
            if (variable.kind < 1 || variable.kind > 4 || !SameName(variable.name, name)) continue;
            consumed += static_cast<int>(span);
            return LocalValue(program, scope, variable, rest, value, consumed);
        }
    }

    int32_t g = FindGlobal(program.intVariableNames.get(), program.intVariableCount, name);
    if (g >= 0) {
        consumed += static_cast<int>(span);
        value.Format("%d", program.intVariables[g]);
        return 0;
    }
    g = FindGlobal(program.floatVariableNames.get(), program.floatVariableCount, name);
    if (g >= 0) {
        consumed += static_cast<int>(span);
        value.Format("%f", static_cast<double>(program.floatVariables[g]));
        return 0;
    }
    g = FindGlobal(program.stringVariableNames.get(), program.stringVariableCount, name);
    if (g >= 0) {
        consumed += static_cast<int>(span);
        SetQuoted(value, &program.stringVariables[g]);
        return 0;
    }
    g = FindGlobal(program.typeVariableNames.get(), program.typeVariableCount, name);
    if (g >= 0) {
        consumed += static_cast<int>(span);
        if (!UsableInstance(program, &program.typeVariables[g])) return Message(value, kOutOfScope);
        return EvaluateTypeWatch(program, scope, &program.typeVariables[g], rest, value, consumed);
    }
    g = FindGlobal(program.arrayVariableNames.get(), program.arrayVariableCount, name);
    if (g >= 0) {
        consumed += static_cast<int>(span);
        return EvaluateArrayWatch(program, scope, &program.arrayVariables[g], rest, value, consumed);
    }
    return Message(value, kNotFound);
}

int EvaluateArrayWatch(const ScriptProgram& program, const WatchScope& scope, const ScriptArray* array,
                       const char* rest, Utf8String& value, int& consumed) {
    // Every element up to the capacity exists; a header that says otherwise is no live array.
    if (array->count > 0 && (!array->storage || int64_t(array->count) > array->capacity))
        return Message(value, kOutOfScope);
    const uint32_t kind = GetArrayKind(array);
    size_t at = SkipSpaces(rest, 0);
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
        if (TrimmedSpaces(rest, std::strlen(rest)).Compare(".length") != 0)
            return Message(value, kInvalidExpression);
        value.Format("%d", static_cast<int32_t>(array->count - 1));
        consumed += static_cast<int>(std::strlen(rest));
        return 0;
    }

    // The index is an expression of its own, in the same scope.
    const char* index = rest + at + 1;
    Utf8String indexValue;
    int indexConsumed = 0;
    if (EvaluateWatch(program, scope, index, indexValue, indexConsumed) == 1) {
        value.AssignString(indexValue);
        return 1;
    }
    // A float index counts by its whole part; a quoted string is no index.
    int32_t element = indexValue.ToInt();
    if (element == 0 && indexValue.ByteAt(0) != '0') return Message(value, kInvalidIndex);
    size_t position = SkipSpaces(index, static_cast<size_t>(indexConsumed));
    // "]" closes this index; "," stays as the opening of the next dimension's.
    if (index[position] == ']') {
        ++position;
    } else if (index[position] != ',') {
        return Message(value, kInvalidExpression);
    }
    if (static_cast<uint32_t>(element) >= array->count) return Message(value, kIndexOutOfBounds);
    const char* after = index + position;
    int used = static_cast<int>(after - rest);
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
    if (rest[at] != '.') return Message(value, kInvalidExpression);
    const char* nameStart = rest + at + 1;
    size_t nameLength = std::strcspn(nameStart, kNameEnd);
    Utf8String name = TrimmedSpaces(nameStart, nameLength);
    const TypeStruct& type = program.types[instance->typeIndex];
    const TypeField* field = nullptr;
    for (uint32_t i = 0; i < type.fieldCount && !field; ++i)
        if (SameName(type.fields[i].name, name)) field = &type.fields[i];
    if (!field) return Message(value, kFieldNotFound);

    const char* after = nameStart + nameLength;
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
