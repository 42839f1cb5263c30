#pragma once
// Typed reads of parsed JSON shared by the skeleton file loaders: a member of the wrong type
// reads as absent.

#include "foundation/json.h"

#include <cstdint>

namespace QEL::SkeletonJSON {

inline const JSONObject* AsObject(const JSONElement* e) {
    return e && e->GetType() == kJSONObject ? static_cast<const JSONObject*>(e) : nullptr;
}
inline const JSONArray* AsArray(const JSONElement* e) {
    return e && e->GetType() == kJSONArray ? static_cast<const JSONArray*>(e) : nullptr;
}
inline const char* AsString(const JSONElement* e) {
    return e && e->GetType() == kJSONString ? static_cast<const JSONString*>(e)->m_sValue.GetText() : nullptr;
}
// The first member named `name` (ASCII) ignoring case, as JSONObject::GetElement finds
// it: ASCII member names, nearly all of them, are compared byte by byte, others with full case
// folding.
inline const JSONElement* Member(const JSONObject* o, const char* name) {
    if (*name == 0) return o->GetElement(name); // the text class's own rule for empty texts
    for (std::uint32_t i = 0; i < o->m_iNumPairs; ++i) {
        const char* key = o->m_pPairs[i]->m_sName.GetText();
        const char* n = name;
        bool ascii = true;
        for (; *key; ++key) {
            const auto c = static_cast<unsigned char>(*key);
            if (c >= 0x80) {
                ascii = false;
                break;
            }
            const auto m = static_cast<unsigned char>(*n);
            if (m == 0 ||
                (c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c) != (m >= 'A' && m <= 'Z' ? m + ('a' - 'A') : m))
                break;
            ++n;
        }
        // A non-ASCII byte before any mismatch may still fold to the name.
        if (!ascii) {
            if (o->m_pPairs[i]->m_sName.CompareCaseless(name) == 0) return o->m_pPairs[i]->m_pElement;
            continue;
        }
        if (*key == 0 && *n == 0) return o->m_pPairs[i]->m_pElement;
    }
    return nullptr;
}
inline bool AsNumber(const JSONElement* e, float* out) {
    if (!e || e->GetType() != kJSONNumber) return false;
    *out = static_cast<const JSONNumber*>(e)->m_fValue;
    return true;
}
inline float NumberOr(const JSONObject* o, const char* name, float fallback) {
    float v = fallback;
    AsNumber(Member(o, name), &v);
    return v;
}
inline bool NonEmpty(const JSONObject* o) {
    return o && o->m_iNumPairs > 0;
}

} // namespace QEL::SkeletonJSON
