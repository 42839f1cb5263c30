#pragma once
// Typed reads of parsed JSON shared by the skeleton file loaders: a member of the wrong type
// reads as absent.

#include "foundation/json.h"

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
inline const JSONElement* Member(const JSONObject* o, const char* name) {
    return o->GetElement(name);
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
