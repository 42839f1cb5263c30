#pragma once
// Shader constants: the engine-side value of one uniform (a float, vector, matrix or an array of
// them), keyed by a uniform name, a uniform location or a built-in slot number. Every change of
// the values raises the change counter, and the back ends copy a constant to the GPU only when
// the constant they see for a uniform is another object or its counter moved.
//
// A fresh constant's counter starts above the last counter of every destroyed constant, so a new
// constant that reuses a destroyed one's memory never looks unchanged to a back end.

#include "renderer/renderer.h"

#include <cstdint>

namespace QEL {

// Element types (also the uniform type codes of shader reflection).
enum ShaderConstantType : std::uint8_t {
    kConstantUnset = 0,
    kConstantFloat = 1,
    kConstantVec2 = 2,
    kConstantVec3 = 3,
    kConstantVec4 = 4,
    kConstantMat2 = 5,
    kConstantMat3 = 6,
    kConstantMat4 = 7,
};

// How the key is read.
enum ShaderConstantKeyKind : std::uint8_t {
    kConstantKeySlot = 0,     // a built-in uniform slot number (0 binds nothing)
    kConstantKeyName = 1,     // a uniform name
    kConstantKeyLocation = 2, // a uniform location of the back end
};

// Floats per element of a type; 0 for an unknown type.
std::uint16_t ShaderConstantFloatCount(std::uint8_t type);

class QELShaderConstantValue {
public:
    static constexpr std::uint8_t kArrayBit = 0x80;
    static constexpr std::uint8_t kTypeMask = 0x7F;

    QELShaderConstantValue();
    QELShaderConstantValue(const QELShaderConstantValue&) = delete;
    QELShaderConstantValue& operator=(const QELShaderConstantValue&) = delete;
    virtual ~QELShaderConstantValue();

    // Keys. A null or empty name leaves key kind 1 without a name.
    void SetName(const char* name);
    void SetLocation(std::int32_t location);
    void SetSlot(std::uint32_t slot);

    // Scalar and vector setters: the first one gives an unset constant its type; a value that
    // compares equal in every component is no change. A setter with more components than the
    // constant's type holds writes only the components that fit.
    void SetFloat(float x);
    void SetVector2(float x, float y);
    void SetVector3(float x, float y, float z);
    void SetVector4(float x, float y, float z, float w);
    // Matrices in column order; always a change.
    void SetMatrix3(const float* m9);
    void SetMatrix4(const float* m16);

    // A copy with the same counter, type, key and values.
    virtual QELShaderConstantValue* Clone() const;

    std::uint8_t GetKeyKind() const { return keyKind_; }
    const char* GetName() const { return keyKind_ == kConstantKeyName ? key_.name : nullptr; }
    std::int32_t GetLocation() const { return keyKind_ == kConstantKeyLocation ? key_.location : -1; }
    std::uint32_t GetSlot() const { return keyKind_ == kConstantKeySlot ? key_.slot : 0; }

    std::uint8_t GetType() const { return type_ & kTypeMask; }
    bool IsArray() const { return (type_ & kArrayBit) != 0; }
    std::uint16_t GetFloatCount() const { return floatCount_; }
    // Elements held: the array count, else 1 once a type is set.
    std::uint32_t GetElementCount() const;
    const float* GetValues() const { return values_; }
    // Floats allocated for the values (what an upload may read).
    std::uint32_t GetAllocatedFloats() const { return allocated_; }
    std::uint32_t GetChangeCounter() const { return changeCounter_; }
    // Marks the values changed (for writers that fill GetWritableValues themselves).
    void RaiseChangeCounter() { ++changeCounter_; }
    float* GetWritableValues() { return values_; }

    // Class-wide start of new counters.
    static std::uint32_t NextCounterStart;

protected:
    void FreeKey();
    // Sets type and float count and allocates n zeroed elements (the previous values are freed).
    void Allocate(std::uint8_t type, std::uint32_t elements);
    // Compares and stores n components at a float index; raises the counter on a change.
    void CompareAndStore(std::uint32_t at, const float* given, std::uint32_t n);
    void SetMatrix(std::uint8_t type, const float* m, std::uint32_t n);
    void CopyBaseTo(QELShaderConstantValue& out, std::uint32_t floats) const;

    union Key {
        char* name;
        std::int32_t location;
        std::uint32_t slot;
    } key_{};
    float* values_ = nullptr;
    std::uint32_t changeCounter_ = 0;
    std::uint16_t floatCount_ = 0;
    std::uint8_t keyKind_ = kConstantKeySlot;
    std::uint8_t type_ = 0;
    // Floats allocated in values_ (bounds every write).
    std::uint32_t allocated_ = 0;
};

class QELShaderConstantArray : public QELShaderConstantValue {
public:
    static constexpr std::uint32_t kMaxIndex = 65534;

    QELShaderConstantArray();

    // Frees the values and allocates n zeroed elements of the type (1 when n is 0); types 1-7.
    void SetType(std::uint8_t type, std::uint32_t n);
    // n elements; with keep the first min(count, n) survive, the rest are 0. The counter is
    // not touched.
    void Resize(std::uint32_t n, bool keep);

    // Element setters: an index above 65,534 is ignored; an unset array takes the setter's type
    // with i + 1 elements; a larger index grows it (no change by itself).
    void SetFloat(std::uint32_t i, float x);
    void SetVector2(std::uint32_t i, float x, float y);
    void SetVector3(std::uint32_t i, float x, float y, float z);
    void SetVector4(std::uint32_t i, float x, float y, float z, float w);

    // Bulk upload (bone arrays): n elements of the type from the floats; grows when the capacity
    // is too small, sets the count to n and always raises the counter.
    void SetElements(std::uint8_t type, std::uint32_t n, const float* floats);

    QELShaderConstantValue* Clone() const override;

    std::uint16_t GetCount() const { return count_; }
    std::uint16_t GetCapacity() const { return capacity_; }

private:
    void SetElement(std::uint32_t i, std::uint8_t type, const float* given, std::uint32_t n);

    std::uint16_t count_ = 0;
    std::uint16_t capacity_ = 0;
};

// The constant of that name in a name-keyed table, made (plain, type unset) and inserted when
// absent; null for a null name.
QELShaderConstantValue* FindOrAddShaderConstant(ShaderConstantTable& table, const char* name);

} // namespace QEL
