// Shader objects without a GPU: the shader list, references, user constants, lighting keys, the
// sprite vertex layout, the message reporter and the renderer queries without a renderer.
#include "commands/command_handlers.h"
#include "renderer/gl_test_support.h"
#include "renderer/renderer.h"
#include "renderer/shader.h"

#include <gtest/gtest.h>

#include <memory>

using namespace QEL;
using QELTest::CaptureReports;
using QELTest::Errors;
using QELTest::Warnings;

namespace {

// The anonymous namespace keeps these apart from the same-named helpers in the commands test.
std::vector<cShader*>& DestroyedShaders() {
    static std::vector<cShader*> shaders;
    return shaders;
}

void RecordDestroyed(cShader* shader) {
    DestroyedShaders().push_back(shader);
}

} // namespace

// Runs with no renderer. Construction puts each shader at the list head, so the order is c, b, a.
// AddRef moves a to the head, giving a, c, b, and destroying b then leaves c last. Ids grow in
// creation order.
TEST(ShaderObject, NewShadersGoToTheHeadAndAddRefMovesThere) {
    ASSERT_EQ(ActiveRenderer(), nullptr);
    auto a = std::make_unique<cShader>();
    auto b = std::make_unique<cShader>();
    auto c = std::make_unique<cShader>();
    EXPECT_EQ(GetShaderListHead(), c.get());
    EXPECT_EQ(GetShaderListTail(), a.get());
    EXPECT_LT(a->id, b->id);
    a->AddRef();
    EXPECT_EQ(GetShaderListHead(), a.get());
    EXPECT_EQ(a->next, c.get());
    EXPECT_EQ(GetShaderListTail(), b.get());
    a->AddRef(); // already the head: only counts
    EXPECT_EQ(a->refCount, 2);
    b.reset();
    EXPECT_EQ(GetShaderListTail(), c.get());
}

TEST(ShaderObject, ReleasingTooOftenReports) {
    CaptureReports capture;
    cShader shader;
    // One AddRef and two Release calls take the count from 1 to 0 to -1. Only the step below zero
    // reports. The shader lives on the stack and is destroyed at scope end either way.
    shader.AddRef();
    shader.Release();
    EXPECT_TRUE(Errors().empty());
    shader.Release();
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0], "Shader released too many times");
    EXPECT_EQ(shader.refCount, -1);
}

TEST(ShaderObject, ConstantsByLocationStaySortedAndUnique) {
    ShaderConstantsByLocation list;
    // Insert keeps the list sorted by location and returns a position, so 5, 1, 9, 3 end up as 1,
    // 3, 5, 9.
    for (int location : {5, 1, 9, 3}) {
        auto* constant = new QELShaderConstantValue();
        constant->SetLocation(location);
        EXPECT_GE(list.Insert(constant), 0);
    }
    // A second location 9 is refused with -1. It stays a stack object, while the four heap
    // constants are left to DestroyAll.
    QELShaderConstantValue duplicate;
    duplicate.SetLocation(9);
    EXPECT_EQ(list.Insert(&duplicate), -1);
    ASSERT_EQ(list.GetCount(), 4u);
    EXPECT_EQ(list[0]->GetLocation(), 1);
    EXPECT_EQ(list[3]->GetLocation(), 9);
    EXPECT_EQ(list.Find(3)->GetLocation(), 3);
    // Find searches by location, and 4 was never inserted.
    EXPECT_EQ(list.Find(4), nullptr);
    list.DestroyAll();
}

TEST(ShaderObject, UserConstantsReachOnlyDeclaredUniforms) {
    cShader shader;
    // Names are stored with location plus one, so 3 here is location 2, and 5 below is location 4.
    shader.uniformLocations.InsertByName(3, "tint"); // location 2
    shader.SetConstantByName("missing", 1, 2, 3, 4);
    EXPECT_EQ(shader.constantsByLocation.GetCount(), 0u);
    shader.SetConstantByName("tint", 1, 2, 3, 4);
    ASSERT_EQ(shader.constantsByLocation.GetCount(), 1u);
    QELShaderConstantValue* tint = shader.constantsByLocation.Find(2);
    ASSERT_NE(tint, nullptr);
    EXPECT_EQ(tint->GetValues()[3], 4.0f);
    // An array call on a name that holds a plain constant is ignored.
    shader.SetConstantArrayByName("tint", 0, kConstantVec4, 9, 9, 9, 9);
    EXPECT_EQ(tint->GetValues()[0], 1.0f);

    shader.uniformLocations.InsertByName(5, "weights");
    // Index 3 of a float array at location 4 gives an array of 4 elements.
    shader.SetConstantArrayByName("weights", 3, kConstantFloat, 0.5f, 0, 0, 0);
    QELShaderConstantValue* weights = shader.constantsByLocation.Find(4);
    ASSERT_NE(weights, nullptr);
    ASSERT_TRUE(weights->IsArray());
    EXPECT_EQ(static_cast<QELShaderConstantArray*>(weights)->GetCount(), 4);
}

TEST(ShaderObject, TemplateConstantsAndVariantLifetimes) {
    auto* base = new cShader();
    base->flags |= kShaderPSLighting;
    // This template has no uniform table, yet it keeps its constant by name in namedConstants.
    base->SetConstantByName("rim", 1, 0, 0, 1);
    ASSERT_NE(base->namedConstants.FindByName("rim"), nullptr);

    auto* first = new cShader();
    auto* second = new cShader();
    // Variants are linked by hand here: each points at the template and sits in its variants list.
    first->templateShader = second->templateShader = base;
    base->variants.PushBack(first);
    base->variants.PushBack(second);
    delete first; // leaves the template's list; the last variant moves into its place
    ASSERT_EQ(base->variants.GetCount(), 1u);
    EXPECT_EQ(base->variants[0], second);

    DestroyedShaders().clear();
    AddShaderDestroyedListener(&RecordDestroyed);
    // The listener sees base and its one remaining variant, 2 shaders in all.
    delete base; // destroys the remaining variant with it
    RemoveShaderDestroyedListener(&RecordDestroyed);
    EXPECT_EQ(DestroyedShaders().size(), 2u);
    EXPECT_EQ(GetShaderListHead(), nullptr);
}

TEST(ShaderObject, LightingKeys) {
    ShaderLightingSettings& settings = GetShaderLightingSettings();
    // The settings are global, so they are saved, reset to defaults here, and restored at the end.
    ShaderLightingSettings saved = settings;
    settings = ShaderLightingSettings{};
    settings.fogSunSameAsFogColor = 0;
    EXPECT_EQ(GetLightingShaderKey(1, 0, 0, 1), 0x1u); // no shadow mapping: shadows ignored
    EXPECT_EQ(GetLightingShaderKey(1, 8, 4, 0), 0x409u);
    settings.fogMode = 1;
    settings.fogSunSameAsFogColor = 1;
    settings.shadowMappingMode = 3;
    settings.shadowSmoothing = 2;
    EXPECT_EQ(GetLightingShaderKey(1, 2, 1, 1), 0x3 | 0x100 | 0x10000 | 0x20000 | 0xC0000 | 0x200000u);
    // Only the first argument changed from the line above, and the key lost exactly 0xC0000 and
    // 0x200000.
    EXPECT_EQ(GetLightingShaderKey(0, 2, 1, 1), 0x3 | 0x100 | 0x10000 | 0x20000u);
    settings = saved;
}

TEST(ShaderObject, SpriteVertexLayout) {
    cShader shader;
    // Offsets follow the attribute kind, not its index. Position takes bytes 0 to 11, colour 12 to
    // 27 and UV 28 to 35, so the stride is 36.
    shader.AllocateAttributes(3);
    shader.attributes[0].kind = kAttributeUV;
    shader.attributes[1].kind = kAttributePosition;
    shader.attributes[2].kind = kAttributeColor;
    VertexLayout layout;
    EXPECT_EQ(SetupSpriteVertexLayout(&layout, &shader), 0);
    ASSERT_EQ(layout.count, 3);
    EXPECT_EQ(layout.stride, 36);
    EXPECT_EQ(layout.offsets[0], 28);
    EXPECT_EQ(layout.offsets[1], 0);
    EXPECT_EQ(layout.offsets[2], 12);

    shader.AllocateAttributes(4);
    shader.attributes[0].kind = kAttributePosition;
    shader.attributes[1].kind = kAttributeColor;
    shader.attributes[2].kind = kAttributeUV;
    shader.attributes[3].kind = kAttributeNormal;
    // A normal attribute makes the call return 1, with offset 0 for it. A null layout or a null
    // shader also returns 1.
    EXPECT_EQ(SetupSpriteVertexLayout(&layout, &shader), 1);
    ASSERT_EQ(layout.count, 4);
    EXPECT_EQ(layout.offsets[3], 0);
    EXPECT_EQ(SetupSpriteVertexLayout(nullptr, &shader), 1);
    EXPECT_EQ(SetupSpriteVertexLayout(&layout, nullptr), 1);
}

TEST(ShaderObject, BuiltinNames) {
    // Attribute names match case-sensitively. An unknown name is kAttributeOther.
    EXPECT_EQ(ShaderAttributeKindOf("position"), kAttributePosition);
    EXPECT_EQ(ShaderAttributeKindOf("uv1"), kAttributeUV1);
    EXPECT_EQ(ShaderAttributeKindOf("Position"), kAttributeOther);
    EXPECT_EQ(BuiltinUniformSlotOf("qel_World"), kSlotWorld);
    // Numbered slots add their digits to a base: uvBounds7 is base plus 7 and textureBounds15 is
    // slot 45. textureBounds16 is past the range, and a leading zero is refused.
    EXPECT_EQ(BuiltinUniformSlotOf("uvBounds7"), kSlotUVBounds0 + 7);
    EXPECT_EQ(BuiltinUniformSlotOf("textureBounds15"), 45u);
    EXPECT_EQ(BuiltinUniformSlotOf("textureBounds16"), kSlotNone);
    EXPECT_EQ(BuiltinUniformSlotOf("uvBounds07"), kSlotNone);
    // qel_Ortho is found in ShaderGlobals. qel_World has a built-in slot instead and is not a
    // global constant.
    EXPECT_EQ(FindGlobalShaderConstant("qel_Ortho"), &ShaderGlobals().ortho);
    EXPECT_EQ(FindGlobalShaderConstant("qel_World"), nullptr);
}

TEST(RendererReport, RoutesByLevel) {
    CaptureReports capture;
    // Info and Warning both land among the warnings, Error among the errors, and Debug is dropped.
    // Each text is formatted printf-style, without file or line.
    RendererReport("Info", __FILE__, __LINE__, "Using %s", "OpenGL2");
    RendererReport("Warning", __FILE__, __LINE__, "low %d", 3);
    RendererReport("Error", __FILE__, __LINE__, "code %d", 57);
    RendererReport("Debug", __FILE__, __LINE__, "dropped");
    ASSERT_EQ(Warnings().size(), 2u);
    EXPECT_EQ(Warnings()[0], "Using OpenGL2");
    EXPECT_EQ(Warnings()[1], "low 3");
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0], "code 57");
}

TEST(RendererReport, UnformattableMessageIsReportedAsItsFormat) {
    CaptureReports capture;
    // An invalid wide character cannot be converted: the format text stands in for it.
    const wchar_t bad[] = {static_cast<wchar_t>(0xD800), 0};
    RendererReport("Error", __FILE__, __LINE__, "bad %ls", bad);
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0], "bad %ls");
}

TEST(RendererCommands, WithoutRendererQueriesAnswerZero) {
    ASSERT_EQ(ActiveRenderer(), nullptr);
    // With no renderer the name is "None", returned in a new[] buffer that the caller frees. The
    // other queries return 0.
    char* name = GETRENDERERNAME_S_0();
    EXPECT_STREQ(name, "None");
    delete[] name;
    EXPECT_EQ(GETSUPPORTEDSHADERVARYINGS_L_0(), 0);
    EXPECT_EQ(GETVERTICESPROCESSED_L_0(), 0);
    EXPECT_EQ(ISINVERTEDDEPTH_L_0(), 0);
    EXPECT_EQ(ISSUPPORTEDDEPTHTEXTURE_L_0(), 0);
    EXPECT_EQ(ISTOPLEFTORIGIN_L_0(), 0);
    // These setters have no renderer to act on. The test checks only that they return.
    SETANTIALIASMODE_0_L(1);
    SETPRESENTMODE_0_L(1);
    SETSHADERERRORMODE_0_L(2);
}

TEST(ShaderCommands, WithoutRendererEveryLoaderRefuses) {
    CaptureReports capture;
    ASSERT_EQ(ActiveRenderer(), nullptr);
    // Each loader refuses once with the same message, whatever its arguments, and no shader enters
    // the table.
    LOADSHADERFROMSTRING_0_L_S_S(1, "a", "b");
    LOADSHADER_0_L_S_S(2, "a.vs", "b.ps");
    LOADFULLSCREENSHADER_0_L_S(3, "b.ps");
    ASSERT_EQ(Errors().size(), 3u);
    for (const std::string& message : Errors()) EXPECT_EQ(message, "Cannot load shaders without a renderer");
    EXPECT_EQ(GETSHADEREXISTS_L_L(1), 0);
}
