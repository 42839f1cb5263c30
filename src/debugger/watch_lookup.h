#pragma once
// Reading a watch expression, shared by evaluation (watches.cpp) and assignment from the IDE
// (watch_assign.cpp), so that both take the same variable from the same place: which variable
// of the scope or the globals the front of an expression names, an array suffix with its index
// and a field suffix.

#include "debugger/watches.h"
#include "foundation/utf8_string.h"
#include "interpreter/script_program.h"

#include <cstddef>
#include <cstdint>

namespace QEL {

// Where a name or a field name ends.
inline constexpr const char* kWatchNameEnd = "[].,";
// What a watch shows for an expression it cannot read.
inline constexpr const char* kWatchInvalidExpression = "<Invalid Expression>";

// The first byte at or after `at` that is not a space (tabs are no spaces here).
size_t SkipSpaces(const char* text, size_t at);
// A copy of [text, text + length) without the spaces at both ends.
Utf8String TrimmedSpaces(const char* text, size_t length);
// An instance of a known type with its whole field block.
bool UsableInstance(const ScriptProgram& program, const TypeInstance* instance);
// A live array header: every element up to the count exists.
bool UsableArray(const ScriptArray* array);

// The variable that the base name at the front of an expression names. A local of the scope's
// function hides a global; a local with the array flag is an array whatever its kind and lives in
// the value stack like integers, floats and types; only a local string that is no array lives in
// the string stack; a local of any other kind is passed over.
struct NamedVariable {
    enum Kind : uint8_t { kNone = 0, kInt = 1, kFloat = 2, kString = 3, kType = 4, kArray = 5 };
    Kind kind = kNone; // kNone: no local or global bears the name
    // False for a local whose slot is not in use, and for an array or type variable without a
    // usable object; `at` is then null.
    bool live = false;
    // The int32_t, float, Utf8String, TypeInstance or ScriptArray. Const, since evaluation only
    // reads; the assignment, which holds its program non-const, writes through it.
    const void* at = nullptr;
    Utf8String name;  // the base name: the text before the first of "[].,", trimmed of spaces
    size_t span = 0;  // bytes of the base part, spaces included
    const char* rest; // the expression after the base part
};
NamedVariable FindNamedVariable(const ScriptProgram& program, const WatchScope& scope,
                                const char* expression);

// The array suffix at the front of `rest`: spaces, "[" or ",", an index expression evaluated in
// the scope, spaces, then "]" (passed over) or "," (left to open the next dimension's suffix).
// 0 with the element and the end of the suffix in `after`; 1 with the reason in `message`.
int ReadArrayIndex(const ScriptProgram& program, const WatchScope& scope, const ScriptArray* array,
                   const char* rest, uint32_t& element, const char*& after, Utf8String& message);

// The field suffix at the front of `rest`: spaces, "." and a field name up to the next of "[].,",
// trimmed of spaces; `after` is where the name ends.
enum class FieldSuffix : uint8_t {
    Found,      // the field, whose value lies inside the instance's block
    Malformed,  // the rest does not begin with "."
    NotFound,   // no field of the type has the name
    Unreadable, // the field's value would lie outside the instance's block
};
FieldSuffix ReadFieldSuffix(const ScriptProgram& program, const TypeInstance* instance, const char* rest,
                            const TypeField*& field, const char*& after);

} // namespace QEL
