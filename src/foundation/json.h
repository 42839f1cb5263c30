#pragma once
// The JSON reader: text or a file into a small tree of elements. Lenient where the engine has
// always been (whatever stands between a value and the next separator is skipped), strict at the
// start (the text must open with an object or an array). Errors go through ReportError with a
// fixed message and give no tree. There is no writer: the script converters write text themselves.

#include "foundation/utf8_string.h"

#include <cstdint>

namespace QEL {

enum JSONType : int {
    kJSONUndefined = 0,
    kJSONObject = 1,
    kJSONArray = 2,
    kJSONString = 3,
    kJSONNumber = 4,
    kJSONBool = 5,
};

// Containers deeper than this fail to parse instead of exhausting the stack.
inline constexpr int kMaxJSONDepth = 512;

class JSONElement {
public:
    JSONElement() = default;
    JSONElement(const JSONElement&) = delete;
    JSONElement& operator=(const JSONElement&) = delete;
    virtual ~JSONElement() = default;
    virtual int GetType() const { return kJSONUndefined; }
};

// null shares the base's operations (type 0).
class JSONNull : public JSONElement {};

class JSONKeyPair {
public:
    JSONKeyPair() = default;
    JSONKeyPair(const JSONKeyPair&) = delete;
    JSONKeyPair& operator=(const JSONKeyPair&) = delete;
    ~JSONKeyPair() { delete m_pElement; }

    Utf8String m_sName;                // escapes resolved
    JSONElement* m_pElement = nullptr; // owned
};

class JSONObject : public JSONElement {
public:
    ~JSONObject() override;
    int GetType() const override { return kJSONObject; }
    // The value of the first member whose name equals the given one ignoring case, or null.
    JSONElement* GetElement(const char* name) const;

    uint32_t m_iNumPairs = 0;
    JSONKeyPair** m_pPairs = nullptr; // owned
};

class JSONArray : public JSONElement {
public:
    ~JSONArray() override;
    int GetType() const override { return kJSONArray; }
    // Null when the index is negative or not below the count.
    JSONElement* GetElement(int index) const;

    uint32_t m_iNumElements = 0;
    JSONElement** m_pElements = nullptr; // owned
};

class JSONString : public JSONElement {
public:
    int GetType() const override { return kJSONString; }
    Utf8String m_sValue; // escapes resolved
};

class JSONNumber : public JSONElement {
public:
    int GetType() const override { return kJSONNumber; }
    float m_fValue = 0; // always set
    int m_iValue = 0;   // set when the text held none of '.', 'e', 'E'
    int m_bIsInt = 0;   // 1 when m_iValue is set
};

class JSONBool : public JSONElement {
public:
    int GetType() const override { return kJSONBool; }
    bool m_bValue = false;
};

// A new tree (its root a JSONObject or a JSONArray) owned by the caller, or null after an error.
JSONElement* ParseJSON(const char* text);
// ParseJSON of a whole file found by the read rules, or null (the file class reports a missing file).
JSONElement* LoadJSONFile(const char* name);
// "Undefined", "Object", "Array", "String", "Number", "Bool", or "Unknown".
const char* GetJSONTypeName(int type);

} // namespace QEL
