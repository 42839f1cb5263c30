// Conversion of script arrays and type instances from and to JSON. Reading is lenient about value
// kinds; writing produces the engine's indented layout, kept valid JSON: control characters are
// escaped and numbers that JSON cannot express (NaN, infinities) are written as null.
#include "foundation/app_errors.h"
#include "foundation/json.h"
#include "interpreter/script_array.h"
#include "interpreter/script_program.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace QEL {
namespace {

// Reinterprets the bytes at a byte offset inside the instance's field storage as a T; the offset
// comes from the type table's field record, so T must match that field's kind.
template <class T>
T* FieldAt(const TypeInstance* instance, uint32_t offset) {
    return reinterpret_cast<T*>(instance->fields + offset);
}

// Truncation towards zero; values outside the integer range (and NaN) give INT32_MIN, as the
// processor's own conversion does.
int32_t TruncateToInt(float value) {
    // NaN fails both comparisons and lands here. -2147483904.0f is the next float below -2^31
    // (floats are 256 apart at that size), so every value strictly between the two bounds
    // truncates into the int32_t range.
    if (!(value > -2147483904.0f && value < 2147483648.0f)) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// Lenient reading. Strings are parsed with ToInt, and float numbers are truncated (2.9 gives 2,
// -2.9 gives -2). Booleans give 1 or 0; null, objects, arrays and a missing element give 0.
int32_t JSONToInt(const JSONElement* e) {
    switch (e ? e->GetType() : kJSONUndefined) {
    case kJSONString:
        return static_cast<const JSONString*>(e)->m_sValue.ToInt();
    case kJSONNumber: {
        auto* n = static_cast<const JSONNumber*>(e);
        return n->m_bIsInt ? n->m_iValue : TruncateToInt(n->m_fValue);
    }
    case kJSONBool:
        return static_cast<const JSONBool*>(e)->m_bValue ? 1 : 0;
    default:
        return 0;
    }
}

// Same leniency as JSONToInt, but numbers always read m_fValue, whether or not the JSON number was
// an integer.
float JSONToFloat(const JSONElement* e) {
    switch (e ? e->GetType() : kJSONUndefined) {
    case kJSONString:
        return static_cast<const JSONString*>(e)->m_sValue.ToFloat();
    case kJSONNumber:
        return static_cast<const JSONNumber*>(e)->m_fValue;
    case kJSONBool:
        return static_cast<const JSONBool*>(e)->m_bValue ? 1.0f : 0.0f;
    default:
        return 0.0f;
    }
}

// Assigns the element's text form; other kinds leave the string empty.
void JSONToString(const JSONElement* e, Utf8String& out) {
    switch (e ? e->GetType() : kJSONUndefined) {
    case kJSONString:
        out.AssignString(static_cast<const JSONString*>(e)->m_sValue);
        break;
    case kJSONNumber: {
        auto* n = static_cast<const JSONNumber*>(e);
        // Integers keep their exact digits. Floats use %g, so 2.5 becomes "2.5" and 1e20 becomes
        // "1e+20".
        if (n->m_bIsInt)
            out.Format("%d", n->m_iValue);
        else
            out.Format("%g", static_cast<double>(n->m_fValue));
        break;
    }
    case kJSONBool:
        out.Assign(static_cast<const JSONBool*>(e)->m_bValue ? "true" : "false");
        break;
    default:
        out.Clear();
        break;
    }
}

// Starts a new line indented four spaces per level; depth 2 gives a line feed and eight spaces.
void AppendIndent(Utf8String& out, uint32_t depth) {
    out.AppendByte('\n');
    for (uint32_t i = 0; i < depth; ++i) out.AppendAscii("    ");
}

void AppendInt(Utf8String& out, int32_t value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%d", value);
    out.AppendAscii(buffer);
}

void AppendFloat(Utf8String& out, float value) {
    // NaN and both infinities have no JSON spelling, so null keeps the output parseable.
    if (!std::isfinite(value)) {
        out.AppendAscii("null");
        return;
    }
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(value));
    out.AppendAscii(buffer);
}

// A double-quoted JSON string: backslash, line feed, carriage return, tab and double quote by
// their short escapes, every other control character as \u00XX.
void AppendQuoted(Utf8String& out, const Utf8String& text) {
    const char* s = text.GetText();
    unsigned length = text.GetByteLength();
    std::string quoted;
    quoted.reserve(length + 2);
    quoted += '"';
    for (unsigned i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        switch (c) {
        case '\\':
            quoted += "\\\\";
            break;
        case '\n':
            quoted += "\\n";
            break;
        case '\r':
            quoted += "\\r";
            break;
        case '\t':
            quoted += "\\t";
            break;
        case '"':
            quoted += "\\\"";
            break;
        default:
            if (c < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04X", c);
                quoted += escape;
            } else {
                quoted += static_cast<char>(c);
            }
        }
    }
    quoted += '"';
    out.AppendUnchecked(quoted.c_str());
}

} // namespace

// A null array, or an element that is not a JSON array, leaves the target unchanged; the second
// case also warns. After a successful resize the count is exactly the JSON length, and each slot
// is overwritten by the array's element kind.
void ScriptProgram::ArrayFromJSON(ScriptArray* array, const JSONElement* element) {
    if (!array) return;
    if (!element || element->GetType() != kJSONArray) {
        ReportWarningF("Cannot convert JSON %s to an QEL array",
                       GetJSONTypeName(element ? element->GetType() : 0));
        return;
    }
    auto* json = static_cast<const JSONArray*>(element);
    uint32_t k = json->m_iNumElements;
    // If resizing fails the array keeps its old contents and count.
    if (!ResizeArray(array, k)) return;
    array->count = k;
    for (uint32_t i = 0; i < k; ++i) {
        const JSONElement* e = json->m_pElements[i];
        switch (GetArrayKind(array)) {
        case Bytecode::kKindInteger:
            ArrayInts(array)[i] = JSONToInt(e);
            break;
        case Bytecode::kKindFloat:
            ArrayFloats(array)[i] = JSONToFloat(e);
            break;
        case Bytecode::kKindString:
            JSONToString(e, *ArrayStrings(array)[i]);
            break;
        case Bytecode::kKindType:
            // A non-object element resets the slot rather than leaving the value from before the
            // resize.
            if (e->GetType() == kJSONObject)
                TypeInstanceFromJSON(ArrayTypes(array)[i], e);
            else
                ResetTypeInstance(ArrayTypes(array)[i]);
            break;
        case Bytecode::kKindArray:
            // Recurses into the nested array; a non-array element clears the sub-array instead.
            if (e->GetType() == kJSONArray)
                ArrayFromJSON(ArraySubArrays(array)[i], e);
            else
                ResetArray(ArraySubArrays(array)[i]);
            break;
        default:
            break;
        }
    }
}

// Integers, floats and strings are written on one line, for example [1, 2, 3]. Type instances and
// sub-arrays each start on their own line one level deeper, and the closing bracket then goes on
// its own line at the caller's depth.
void ScriptProgram::ArrayToJSON(const ScriptArray* array, Utf8String& out, uint32_t depth) const {
    out.AppendByte('[');
    if (!array) {
        out.AppendByte(']');
        return;
    }
    uint32_t kind = GetArrayKind(array);
    for (uint32_t i = 0; i < array->count; ++i) {
        // The separator is written before the indent, so in multi-line arrays each line ends with
        // ", ".
        if (i > 0) out.AppendAscii(", ");
        switch (kind) {
        case Bytecode::kKindInteger:
            AppendInt(out, ArrayInts(array)[i]);
            break;
        case Bytecode::kKindFloat:
            AppendFloat(out, ArrayFloats(array)[i]);
            break;
        case Bytecode::kKindString:
            AppendQuoted(out, *ArrayStrings(array)[i]);
            break;
        case Bytecode::kKindType:
            AppendIndent(out, depth + 1);
            TypeInstanceToJSON(ArrayTypes(array)[i], out, depth + 1);
            break;
        case Bytecode::kKindArray:
            AppendIndent(out, depth + 1);
            ArrayToJSON(ArraySubArrays(array)[i], out, depth + 1);
            break;
        default:
            break;
        }
    }
    if (kind == Bytecode::kKindType || kind == Bytecode::kKindArray) AppendIndent(out, depth);
    out.AppendByte(']');
}

// Fields that have no JSON member keep the values set by ResetTypeInstance. The exception is array
// fields, which are freed.
void ScriptProgram::TypeInstanceFromJSON(TypeInstance* instance, const JSONElement* element) {
    if (!instance) return;
    if (!element || element->GetType() != kJSONObject) {
        ReportWarningF("Cannot convert JSON %s to an QEL type",
                       GetJSONTypeName(element ? element->GetType() : 0));
        return;
    }
    // The reset happens before the type index is checked, so an instance with an invalid index is
    // still cleared.
    ResetTypeInstance(instance);
    if (!instance->fields || instance->typeIndex < 0 ||
        static_cast<uint32_t>(instance->typeIndex) >= typeCount)
        return;
    auto* object = static_cast<const JSONObject*>(element);
    const TypeStruct& type = types[instance->typeIndex];
    for (uint32_t i = 0; i < type.fieldCount; ++i) {
        const TypeField& field = type.fields[i];
        const char* name = field.name.GetText();
        const JSONElement* member = object->GetElement(name);
        // A field declared as "_x" is read from "_x", or from "x" when "_x" is absent. This
        // matches TypeInstanceToJSON, which writes it as "x", so output reads back in.
        if (!member && name[0] == '_') member = object->GetElement(name + 1);
        switch (field.kind) {
        case Bytecode::kKindInteger:
            if (member) *FieldAt<int32_t>(instance, field.offset) = JSONToInt(member);
            break;
        case Bytecode::kKindFloat:
            if (member) *FieldAt<float>(instance, field.offset) = JSONToFloat(member);
            break;
        case Bytecode::kKindString:
            if (member) JSONToString(member, *FieldAt<Utf8String>(instance, field.offset));
            break;
        case Bytecode::kKindType:
            if (member) TypeInstanceFromJSON(FieldAt<TypeInstance>(instance, field.offset), member);
            break;
        case Bytecode::kKindArray:
            if (member)
                ArrayFromJSON(FieldAt<ScriptArray>(instance, field.offset), member);
            else
                FreeArray(FieldAt<ScriptArray>(instance, field.offset));
            break;
        default:
            break;
        }
    }
}

// Fields are written in declaration order, each on its own line at depth+1. Nested instances and
// arrays start on the same line as their key. The closing brace always goes on a new line, so an
// empty or invalid instance gives "{", a line break, and "}".
void ScriptProgram::TypeInstanceToJSON(const TypeInstance* instance, Utf8String& out, uint32_t depth) const {
    out.AppendByte('{');
    if (instance && instance->fields && instance->typeIndex >= 0 &&
        static_cast<uint32_t>(instance->typeIndex) < typeCount) {
        const TypeStruct& type = types[instance->typeIndex];
        for (uint32_t n = 0; n < type.fieldCount; ++n) {
            // declarationOrder maps output position to an index in fields, so the output order
            // does not depend on how the fields array is stored.
            const TypeField& field = type.fields[type.declarationOrder[n]];
            if (n > 0) out.AppendAscii(", ");
            AppendIndent(out, depth + 1);
            Utf8String name;
            const char* text = field.name.GetText();
            // Strips one leading underscore, so "_x" is written as "x".
            name.AssignUnchecked(text[0] == '_' ? text + 1 : text);
            AppendQuoted(out, name);
            out.AppendAscii(": ");
            switch (field.kind) {
            case Bytecode::kKindInteger:
                AppendInt(out, *FieldAt<int32_t>(instance, field.offset));
                break;
            case Bytecode::kKindFloat:
                AppendFloat(out, *FieldAt<float>(instance, field.offset));
                break;
            case Bytecode::kKindString:
                AppendQuoted(out, *FieldAt<Utf8String>(instance, field.offset));
                break;
            case Bytecode::kKindType:
                TypeInstanceToJSON(FieldAt<TypeInstance>(instance, field.offset), out, depth + 1);
                break;
            case Bytecode::kKindArray:
                ArrayToJSON(FieldAt<ScriptArray>(instance, field.offset), out, depth + 1);
                break;
            default:
                // Keeps the object valid JSON for a field kind that has no writer.
                out.AppendAscii("null");
                break;
            }
        }
    }
    AppendIndent(out, depth);
    out.AppendByte('}');
}

} // namespace QEL
