// Shader constants: change counters, typed storage and arrays.
#include "renderer/shader_constant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

using namespace QEL;

// Setters compare with ==. Setting 2 again leaves the counter unchanged. -0 after 2 raises it by
// one. 0 after -0 compares equal, so it stays. Each NaN differs from everything, itself included,
// so two NaN sets bring the total to +3.
TEST(ShaderConstant, EqualValuesLeaveTheCounterNaNAlwaysRaisesIt) {
    QELShaderConstantValue value;
    value.SetFloat(2.0f);
    std::uint32_t counter = value.GetChangeCounter();
    value.SetFloat(2.0f);
    EXPECT_EQ(value.GetChangeCounter(), counter);
    value.SetFloat(-0.0f); // 0 and -0 compare equal, 2 and -0 do not
    EXPECT_EQ(value.GetChangeCounter(), counter + 1);
    value.SetFloat(0.0f);
    EXPECT_EQ(value.GetChangeCounter(), counter + 1);
    float nan = std::numeric_limits<float>::quiet_NaN();
    value.SetFloat(nan);
    value.SetFloat(nan);
    EXPECT_EQ(value.GetChangeCounter(), counter + 3);
    EXPECT_EQ(value.GetType(), kConstantFloat);
    EXPECT_EQ(value.GetFloatCount(), 1);
}

// A difference in any one of the four components raises the counter by exactly one.
TEST(ShaderConstant, VectorChangesInAnyComponentCount) {
    QELShaderConstantValue value;
    value.SetVector4(1, 2, 3, 4);
    std::uint32_t counter = value.GetChangeCounter();
    value.SetVector4(1, 2, 3, 4);
    EXPECT_EQ(value.GetChangeCounter(), counter);
    value.SetVector4(1, 2, 3, 5);
    EXPECT_EQ(value.GetChangeCounter(), counter + 1);
    EXPECT_EQ(value.GetValues()[3], 5.0f);
}

// Matrices are not compared, so setting the same 16 values again still adds one.
TEST(ShaderConstant, MatricesAlwaysCountAsChanges) {
    const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
    QELShaderConstantValue value;
    value.SetMatrix4(m);
    std::uint32_t counter = value.GetChangeCounter();
    value.SetMatrix4(m);
    EXPECT_EQ(value.GetChangeCounter(), counter + 1);
    EXPECT_EQ(value.GetType(), kConstantMat4);
    EXPECT_EQ(value.GetValues()[12], 5.0f);
}

TEST(ShaderConstant, NewConstantsStartAboveEveryDestroyedCounter) {
    // NextCounterStart is a shared static. With it at 0, 41 differing sets raise the counter from
    // 0 to 41. Destroying that constant lifts the start to 42 for the next one made.
    QELShaderConstantValue::NextCounterStart = 0;
    auto* old = new QELShaderConstantValue();
    for (int i = 0; i < 41; ++i) old->SetFloat(static_cast<float>(i + 1));
    ASSERT_EQ(old->GetChangeCounter(), 41u);
    delete old;
    QELShaderConstantValue fresh;
    EXPECT_EQ(fresh.GetChangeCounter(), 42u);
}

TEST(ShaderConstant, CloneAndResizeKeepTheCounter) {
    QELShaderConstantValue value;
    value.SetName("tint");
    value.SetVector3(1, 2, 3);
    // Clone copies the counter and the name. The name goes into storage of its own, as the
    // differing pointers show.
    std::unique_ptr<QELShaderConstantValue> copy(value.Clone());
    EXPECT_EQ(copy->GetChangeCounter(), value.GetChangeCounter());
    EXPECT_STREQ(copy->GetName(), "tint");
    EXPECT_NE(copy->GetName(), value.GetName());
    EXPECT_EQ(copy->GetValues()[2], 3.0f);

    QELShaderConstantArray array;
    // vec2 element 2 fills values[4] and values[5]. Resizing to 5 elements keeps those values and
    // the counter, since growing alone is no change.
    array.SetVector2(2, 7, 8);
    std::uint32_t counter = array.GetChangeCounter();
    array.Resize(5, true);
    EXPECT_EQ(array.GetChangeCounter(), counter);
    EXPECT_EQ(array.GetCount(), 5);
    EXPECT_EQ(array.GetValues()[5], 8.0f);
    std::unique_ptr<QELShaderConstantValue> arrayCopy(array.Clone());
    EXPECT_TRUE(arrayCopy->IsArray());
    EXPECT_EQ(static_cast<QELShaderConstantArray*>(arrayCopy.get())->GetCount(), 5);
    EXPECT_EQ(arrayCopy->GetValues()[4], 7.0f);
}

TEST(ShaderConstant, ArrayIndexLimits) {
    QELShaderConstantArray ignored;
    // Index 65535 would need 65536 elements, one over the limit. The call is ignored and the array
    // keeps no type.
    ignored.SetFloat(65535, 1.0f);
    EXPECT_EQ(ignored.GetType(), kConstantUnset);
    EXPECT_EQ(ignored.GetCount(), 0);

    QELShaderConstantArray largest;
    // The largest accepted index, 65534, gives both count and capacity 65535.
    largest.SetFloat(65534, 0.0f);
    EXPECT_EQ(largest.GetCount(), 65535);
    EXPECT_EQ(largest.GetCapacity(), 65535);
}

TEST(ShaderConstant, ArrayTakesItsTypeFromTheFirstSetter) {
    QELShaderConstantArray array;
    std::uint32_t counter = array.GetChangeCounter();
    // The first setter fixes the type as vec3. Index 9 makes 10 elements: element 9 starts at
    // values[27], and all earlier values stay 0.
    array.SetVector3(9, 1, 2, 3);
    EXPECT_EQ(array.GetType(), kConstantVec3);
    EXPECT_TRUE(array.IsArray());
    EXPECT_EQ(array.GetCount(), 10);
    EXPECT_EQ(array.GetValues()[27], 1.0f);
    EXPECT_EQ(array.GetValues()[0], 0.0f);
    EXPECT_EQ(array.GetChangeCounter(), counter + 1);
    // Growing to hold a zero element is no change by itself.
    array.SetVector3(12, 0, 0, 0);
    EXPECT_EQ(array.GetCount(), 13);
    EXPECT_EQ(array.GetChangeCounter(), counter + 1);
}

// A setter wider than the constant's type writes only what fits (ASan watches the rest).
TEST(ShaderConstant, WrongTypeSettersStayInsideTheirStorage) {
    QELShaderConstantValue value;
    value.SetFloat(1.0f);
    // A vec4 written into a float constant stores only values[0], and the storage stays one float.
    // The matrix below likewise stores only its first value.
    value.SetVector4(2, 3, 4, 5);
    EXPECT_EQ(value.GetValues()[0], 2.0f);
    EXPECT_EQ(value.GetAllocatedFloats(), 1u);
    const float m[16] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
    value.SetMatrix4(m);
    EXPECT_EQ(value.GetValues()[0], 9.0f);

    QELShaderConstantArray array;
    array.SetFloat(3, 1.0f);
    // The float array has 4 elements and holds 4 floats. The vec4 write at index 3 stores only its
    // first component there.
    array.SetVector4(3, 6, 7, 8, 9);
    EXPECT_EQ(array.GetValues()[3], 6.0f);
    EXPECT_EQ(array.GetAllocatedFloats(), 4u);
}

TEST(ShaderConstant, FindOrAddReturnsOneConstantPerName) {
    // FindOrAdd creates an unset, name-keyed constant on first use and returns that same one
    // afterwards. A null name adds nothing. DestroyWithItems frees the table's constants.
    ShaderConstantTable table(16);
    QELShaderConstantValue* first = FindOrAddShaderConstant(table, "glow");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetType(), kConstantUnset);
    EXPECT_EQ(first->GetKeyKind(), kConstantKeyName);
    EXPECT_EQ(FindOrAddShaderConstant(table, "glow"), first);
    EXPECT_EQ(FindOrAddShaderConstant(table, nullptr), nullptr);
    table.DestroyWithItems();
}

TEST(ShaderConstant, KeysReplaceEachOther) {
    QELShaderConstantValue value;
    // An empty name stores no text, so GetName gives null, yet the key kind stays a name. Setting
    // a location afterwards replaces the name key.
    value.SetName("");
    EXPECT_EQ(value.GetKeyKind(), kConstantKeyName);
    EXPECT_EQ(value.GetName(), nullptr);
    value.SetName("a");
    value.SetLocation(7);
    EXPECT_EQ(value.GetKeyKind(), kConstantKeyLocation);
    EXPECT_EQ(value.GetLocation(), 7);
    value.SetSlot(11);
    EXPECT_EQ(value.GetSlot(), 11u);
}

TEST(ShaderConstant, BulkSetAlwaysCountsAndGrows) {
    QELShaderConstantArray bones;
    float quats[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // SetElements copies without comparing, so the same two quaternions count as a change again. A
    // shorter set lowers the count to 1 but keeps capacity 2.
    bones.SetElements(kConstantVec4, 2, quats);
    std::uint32_t counter = bones.GetChangeCounter();
    bones.SetElements(kConstantVec4, 2, quats);
    EXPECT_EQ(bones.GetChangeCounter(), counter + 1);
    EXPECT_EQ(bones.GetCount(), 2);
    bones.SetElements(kConstantVec4, 1, quats);
    EXPECT_EQ(bones.GetCount(), 1);
    EXPECT_EQ(bones.GetCapacity(), 2);
}
