/*
 * Holds the engine-side value behind a shader uniform: either one typed value or an array of
 * elements, keyed by a name, location or slot. The first setter allocates zeroed storage for its
 * type. Later setters compare against the stored floats and raise the change counter only on a
 * difference, while the matrix and bulk setters always raise it. Every write is bounded by
 * allocated_, so a wider setter writes only what fits. Destructors push the class-wide
 * NextCounterStart past their own counter, so later constants begin higher.
 */
#include "renderer/shader_constant.h"

#include <algorithm>
#include <cstring>

namespace QEL {

std::uint32_t QELShaderConstantValue::NextCounterStart = 0;

std::uint16_t ShaderConstantFloatCount(std::uint8_t type) {
    // Indexed by type code, for example kConstantMat3 (6) gives 9. Codes of 8 and above give 0.
    static const std::uint16_t kFloats[] = {0, 1, 2, 3, 4, 4, 9, 16};
    return type < 8 ? kFloats[type] : 0;
}

QELShaderConstantValue::QELShaderConstantValue() : changeCounter_(NextCounterStart) {}

QELShaderConstantValue::~QELShaderConstantValue() {
    delete[] values_;
    FreeKey();
    // Only ever raises the start. Destroying a constant at counter 7 while the start is 3 makes it
    // 8; one at counter 2 leaves it at 3.
    if (changeCounter_ >= NextCounterStart) NextCounterStart = changeCounter_ + 1;
}

void QELShaderConstantValue::FreeKey() {
    // Only the name kind owns memory. For the other kinds the union holds a number, not a pointer.
    if (keyKind_ == kConstantKeyName) {
        delete[] key_.name;
        key_.name = nullptr;
    }
}

void QELShaderConstantValue::SetName(const char* name) {
    FreeKey();
    keyKind_ = kConstantKeyName;
    key_.name = nullptr;
    if (name && *name) {
        size_t length = std::strlen(name);
        key_.name = new char[length + 1];
        std::memcpy(key_.name, name, length + 1);
    }
}

void QELShaderConstantValue::SetLocation(std::int32_t location) {
    FreeKey();
    keyKind_ = kConstantKeyLocation;
    key_.location = location;
}

void QELShaderConstantValue::SetSlot(std::uint32_t slot) {
    FreeKey();
    keyKind_ = kConstantKeySlot;
    key_.slot = slot;
}

std::uint32_t QELShaderConstantValue::GetElementCount() const {
    if (IsArray()) return static_cast<const QELShaderConstantArray*>(this)->GetCount();
    return GetType() ? 1 : 0;
}

void QELShaderConstantValue::Allocate(std::uint8_t type, std::uint32_t elements) {
    delete[] values_;
    // Keeps the array bit across a retype, so an array constant stays an array.
    type_ = static_cast<std::uint8_t>((type_ & kArrayBit) | (type & kTypeMask));
    floatCount_ = ShaderConstantFloatCount(type);
    // For example, vec3 with 5 elements allocates 15 floats; the () zero-fills them.
    allocated_ = elements * floatCount_;
    values_ = allocated_ ? new float[allocated_]() : nullptr;
}

void QELShaderConstantValue::CompareAndStore(std::uint32_t at, const float* given, std::uint32_t n) {
    // Only the components that fit the element are compared and stored.
    n = std::min<std::uint32_t>(n, floatCount_);
    // For example, with 8 floats allocated, a vec4 at index 4 fits, but one at index 8 returns
    // silently with no counter change.
    if (at + n > allocated_) return;
    float* stored = values_ + at;
    bool same = true;
    for (std::uint32_t i = 0; i < n; ++i) {
        // Written as a negated equality so that NaN, which never equals itself, always counts as a
        // change.
        if (!(stored[i] == given[i])) {
            same = false;
            break;
        }
    }
    if (same) return;
    // All components are rewritten even if only one differs, and the counter rises once.
    for (std::uint32_t i = 0; i < n; ++i) stored[i] = given[i];
    ++changeCounter_;
}

void QELShaderConstantValue::SetFloat(float x) {
    if (GetType() == kConstantUnset) Allocate(kConstantFloat, 1);
    CompareAndStore(0, &x, 1);
}

void QELShaderConstantValue::SetVector2(float x, float y) {
    if (GetType() == kConstantUnset) Allocate(kConstantVec2, 1);
    const float v[2] = {x, y};
    CompareAndStore(0, v, 2);
}

void QELShaderConstantValue::SetVector3(float x, float y, float z) {
    if (GetType() == kConstantUnset) Allocate(kConstantVec3, 1);
    const float v[3] = {x, y, z};
    CompareAndStore(0, v, 3);
}

void QELShaderConstantValue::SetVector4(float x, float y, float z, float w) {
    if (GetType() == kConstantUnset) Allocate(kConstantVec4, 1);
    const float v[4] = {x, y, z, w};
    CompareAndStore(0, v, 4);
}

void QELShaderConstantValue::SetMatrix(std::uint8_t type, const float* m, std::uint32_t n) {
    if (GetType() == kConstantUnset) Allocate(type, 1);
    // A constant already typed mat3 receiving SetMatrix4 copies only its 9 floats. The counter
    // rises even for a null matrix.
    n = std::min(n, allocated_);
    if (m && n) std::memcpy(values_, m, n * sizeof(float));
    ++changeCounter_;
}

void QELShaderConstantValue::SetMatrix3(const float* m9) {
    SetMatrix(kConstantMat3, m9, 9);
}

void QELShaderConstantValue::SetMatrix4(const float* m16) {
    SetMatrix(kConstantMat4, m16, 16);
}

void QELShaderConstantValue::CopyBaseTo(QELShaderConstantValue& out, std::uint32_t floats) const {
    // The counter is copied, so the clone carries the same version as its source.
    out.changeCounter_ = changeCounter_;
    out.floatCount_ = floatCount_;
    out.type_ = type_;
    out.keyKind_ = keyKind_;
    if (keyKind_ == kConstantKeyName) {
        out.key_.name = nullptr;
        // The name is duplicated so each object frees only its own copy.
        if (key_.name) {
            size_t length = std::strlen(key_.name);
            out.key_.name = new char[length + 1];
            std::memcpy(out.key_.name, key_.name, length + 1);
        }
    } else {
        out.key_ = key_;
    }
    floats = std::min(floats, allocated_);
    // Records only the floats actually copied, which may be fewer than the source's allocation.
    out.allocated_ = floats;
    if (values_ && floats) {
        out.values_ = new float[floats];
        std::memcpy(out.values_, values_, floats * sizeof(float));
    }
}

QELShaderConstantValue* QELShaderConstantValue::Clone() const {
    auto* copy = new QELShaderConstantValue();
    CopyBaseTo(*copy, allocated_);
    return copy;
}

QELShaderConstantArray::QELShaderConstantArray() {
    type_ = kArrayBit;
}

void QELShaderConstantArray::SetType(std::uint8_t type, std::uint32_t n) {
    // Zero becomes one element and the count is capped at 65,535, so count_ and capacity_ fit in
    // 16 bits.
    if (n == 0) n = 1;
    n = std::min<std::uint32_t>(n, kMaxIndex + 1);
    Allocate(type, n);
    count_ = capacity_ = static_cast<std::uint16_t>(n);
}

void QELShaderConstantArray::Resize(std::uint32_t n, bool keep) {
    n = std::min<std::uint32_t>(n, kMaxIndex + 1);
    std::uint32_t floats = n * floatCount_;
    float* fresh = floats ? new float[floats]() : nullptr;
    if (keep && values_ && fresh) {
        // For example, 3 vec2 elements (6 floats) resized to 5 keep all 6 floats with 4 zeros
        // added; resized to 2 they keep 4.
        std::uint32_t kept = std::min<std::uint32_t>(count_, n) * floatCount_;
        kept = std::min(kept, allocated_);
        std::memcpy(fresh, values_, kept * sizeof(float));
    }
    delete[] values_;
    values_ = fresh;
    allocated_ = floats;
    count_ = capacity_ = static_cast<std::uint16_t>(n);
}

void QELShaderConstantArray::SetElement(std::uint32_t i, std::uint8_t type, const float* given,
                                        std::uint32_t n) {
    if (i > kMaxIndex) return;
    if (GetType() == kConstantUnset) {
        // For example, SetVector3(4, …) on an unset array makes 5 vec3 elements, 15 zeroed floats.
        SetType(type, i + 1);
    } else if (i >= capacity_) {
        // Once typed, the setter's type is ignored, and CompareAndStore clamps its components to
        // the existing element size.
        Resize(i + 1, true);
    }
    CompareAndStore(i * floatCount_, given, n);
}

void QELShaderConstantArray::SetFloat(std::uint32_t i, float x) {
    SetElement(i, kConstantFloat, &x, 1);
}

void QELShaderConstantArray::SetVector2(std::uint32_t i, float x, float y) {
    const float v[2] = {x, y};
    SetElement(i, kConstantVec2, v, 2);
}

void QELShaderConstantArray::SetVector3(std::uint32_t i, float x, float y, float z) {
    const float v[3] = {x, y, z};
    SetElement(i, kConstantVec3, v, 3);
}

void QELShaderConstantArray::SetVector4(std::uint32_t i, float x, float y, float z, float w) {
    const float v[4] = {x, y, z, w};
    SetElement(i, kConstantVec4, v, 4);
}

void QELShaderConstantArray::SetElements(std::uint8_t type, std::uint32_t n, const float* floats) {
    n = std::min<std::uint32_t>(n, kMaxIndex + 1);
    // A retype or growth through SetType discards the old values. With the same type and enough
    // capacity, the storage is reused and only the count changes.
    if (GetType() != (type & kTypeMask) || n > capacity_) SetType(type, n);
    std::uint32_t total = std::min(n * floatCount_, allocated_);
    if (floats && total) std::memcpy(values_, floats, total * sizeof(float));
    count_ = static_cast<std::uint16_t>(n);
    ++changeCounter_;
}

QELShaderConstantValue* QELShaderConstantArray::Clone() const {
    auto* copy = new QELShaderConstantArray();
    // Copies only the floats of the live elements, not the spare capacity.
    CopyBaseTo(*copy, static_cast<std::uint32_t>(count_) * floatCount_);
    copy->count_ = count_;
    copy->capacity_ = capacity_;
    // The copy holds count elements; a capacity above them would address floats it lacks.
    if (copy->allocated_ < static_cast<std::uint32_t>(capacity_) * floatCount_) {
        copy->Resize(capacity_, true);
        // Resize sets the count to the capacity, so the source's count is restored afterwards.
        copy->count_ = count_;
    }
    return copy;
}

QELShaderConstantValue* FindOrAddShaderConstant(ShaderConstantTable& table, const char* name) {
    if (!name) return nullptr;
    QELShaderConstantValue* constant = table.FindByName(name);
    if (constant) return constant;
    constant = new QELShaderConstantValue();
    constant->SetName(name);
    // The new constant has no type yet; its first setter decides it.
    table.InsertByName(constant, name);
    return constant;
}

} // namespace QEL
