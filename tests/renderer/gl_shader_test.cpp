// Shaders under the OpenGL 2 back end: the built-in shaders, loading engine GLSL, reflection and
// the per-draw constant binding (what it draws also on Vulkan).
#include "renderer/gl_test_support.h"
#include "renderer/render_test_support.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>

using namespace QEL;
using namespace QELTest;

namespace {

// Minimal vertex shader with only a position attribute and no version line.
const char kVertex[] = R"(attribute vec3 position;
void main() { gl_Position = vec4(position, 1.0); }
)";

// Pixel shader that writes opaque red, used wherever the pixel stage does not matter to the test.
const char kRedPixel[] = R"(void main() { gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0); }
)";

// The back end keeps its GLProgram in backEndData. For templates this stays null.
GLProgram* Program(cShader* shader) {
    return static_cast<GLProgram*>(shader->backEndData);
}

// Collects kinds into a set, so the comparison ignores attribute order and duplicates.
std::set<int> AttributeKinds(cShader* shader) {
    std::set<int> kinds;
    for (int i = 0; i < shader->attributeCount; ++i) kinds.insert(shader->attributes[i].kind);
    return kinds;
}

// Builtin slots that reflection found: every slot whose index into the uniform table is not
// kNoSlot.
std::set<int> Slots(cShader* shader) {
    std::set<int> slots;
    for (int slot = 0; slot < static_cast<int>(kBuiltinSlotCount); ++slot) {
        if (Program(shader)->slotIndices[slot] != kNoSlot) slots.insert(slot);
    }
    return slots;
}

// Texture stages that have a sampler location, checked over all kGLTextureUnits units.
std::set<int> Stages(cShader* shader) {
    std::set<int> stages;
    for (int stage = 0; stage < kGLTextureUnits; ++stage) {
        if (Program(shader)->samplerLocations[stage] != kNoSampler) stages.insert(stage);
    }
    return stages;
}

class GLShaders : public GLTest {
protected:
    // Both names are "User String", which is the text the compile and link errors quote below. The
    // unique_ptr frees the shader at the end of the scope.
    std::unique_ptr<cShader> Load(const char* vertex, const char* pixel) {
        return std::unique_ptr<cShader>(renderer_->LoadShader(vertex, pixel, "User String", "User String"));
    }
};

} // namespace

TEST_F(GLShaders, EveryBuiltInShaderBuildsAndReflects) {
    // One-letter aliases keep the case table below short.
    const int P = kAttributePosition, C = kAttributeColor, U = kAttributeUV;
    const int W = kAttributeBoneWeights, I = kAttributeBoneIndices;
    struct Case {
        std::function<cShader*()> create;
        const char* name;
        std::set<int> attributes;
        std::set<int> slots;
        std::set<int> stages;
        std::set<std::string> userUniforms;
    };
    // Each case gives a builtin creator, its name, and the exact sets its program must reflect:
    // attribute kinds, builtin slots, sampler stages and named user uniforms. Slots are compared
    // as raw numbers.
    const Case cases[] = {
        {[&] { return renderer_->CreateDefaultColorShader(); }, "Default Color Shader", {P, C}, {}, {}, {}},
        {[&] { return renderer_->CreateDefaultTexColorShader(); },
         "Default TexColor Shader",
         {P, C, U},
         {},
         {0},
         {}},
        {[&] { return renderer_->CreateDefaultFontShader(); }, "Default Font Shader", {P, C, U}, {}, {0}, {}},
        {[&] { return renderer_->CreateShadowShader(); }, "Shadow Shader", {P}, {17}, {}, {}},
        {[&] { return renderer_->CreateShadowAlphaMaskShader(); },
         "Shadow Alpha Mask Shader",
         {P, U},
         {17, 22, 30},
         {0},
         {}},
        {[&] { return renderer_->CreateShadowBoneShader(24); },
         "Shadow Bone Shader",
         {P, W, I},
         {1, 2},
         {},
         {}},
        {[&] { return renderer_->CreateShadowBoneAlphaMaskShader(24); },
         "Shadow Bone Alpha Mask Shader",
         {P, W, I, U},
         {1, 2, 22, 30},
         {0},
         {}},
        {[&] { return renderer_->CreateDefault3DParticlesTexShader(); },
         "Default 3D Particles Tex Shader",
         {P, C, U},
         {15},
         {0},
         {}},
        {[&] { return renderer_->CreateDefault3DParticlesColorShader(); },
         "Default 3D Particles Color Shader",
         {P, C},
         {15},
         {},
         {}},
        {[&] { return renderer_->CreateDefaultQuadShader(); }, "Default Quad Shader", {P}, {}, {0}, {}},
        {[&] { return renderer_->CreateSkyBoxSunShader(); },
         "Default SkyBox Sun Shader",
         {P},
         {11, 15},
         {0},
         {"sunSize", "horizonHeight", "objectScale", "horizonSize", "skyColor", "horizonColor", "sunColor"}},
        {[&] { return renderer_->CreateSkyBoxShader(); },
         "Default SkyBox Shader",
         {P},
         {11, 15},
         {},
         {"horizonHeight", "objectScale", "horizonSize", "skyColor", "horizonColor"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The creators return pointers that the test then owns and deletes.
        std::unique_ptr<cShader> shader(c.create());
        ASSERT_NE(shader, nullptr);
        // On failure, prints the vertex, pixel and link logs.
        EXPECT_TRUE(shader->IsValid())
            << shader->vertexLog.GetText() << shader->pixelLog.GetText() << shader->linkLog.GetText();
        EXPECT_STREQ(shader->vertexName.GetText(), c.name);
        EXPECT_STREQ(shader->pixelName.GetText(), c.name);
        EXPECT_TRUE(shader->flags & kShaderBuiltIn);
        // Names starting with "Shadow" must carry kShaderFromScript, and every other builtin must
        // not.
        bool shadow = std::string(c.name).rfind("Shadow", 0) == 0;
        EXPECT_EQ((shader->flags & kShaderFromScript) != 0, shadow);
        ASSERT_NE(Program(shader.get()), nullptr);
        EXPECT_EQ(AttributeKinds(shader.get()), c.attributes);
        for (int i = 0; i < shader->attributeCount; ++i) {
            // Attribute locations must stay below 16.
            EXPECT_LT(shader->attributes[i].location, 16);
            // Expected component counts: 3 for position, 2 for UV, and 4 for any other kind
            // (colour, bone weights, bone indices).
            int expected = shader->attributes[i].kind == P ? 3 : shader->attributes[i].kind == U ? 2 : 4;
            EXPECT_EQ(shader->attributes[i].components, expected);
        }
        EXPECT_EQ(Slots(shader.get()), c.slots);
        EXPECT_EQ(Stages(shader.get()), c.stages);
        for (const std::string& name : c.userUniforms) {
            // FindByName returns 0 for a missing name, so any nonzero result means the uniform was
            // reflected.
            EXPECT_NE(shader->uniformLocations.FindByName(name.c_str()), 0u) << name;
        }
    }
    // Neither the error list nor Boxes grows while all twelve shaders are built.
    EXPECT_TRUE(Errors().empty());
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(GLShaders, BoneShadowShadersSizeTheirArraysByTheBoneCount) {
    // Checks one bone and 24 bones.
    for (std::uint32_t bones : {1u, 24u}) {
        std::unique_ptr<cShader> shader(renderer_->CreateShadowBoneShader(bones));
        ASSERT_TRUE(shader->IsValid());
        // The generated vertex source declares the array with exactly the requested size.
        EXPECT_NE(
            std::string(shader->vertexSource.GetText()).find("qel_bonequats2[" + std::to_string(bones) + "]"),
            std::string::npos);
        GLProgram* program = Program(shader.get());
        // Reflection reports that same size for both bone arrays.
        EXPECT_EQ(program->uniforms[program->slotIndices[kSlotBoneQuats1]].arraySize,
                  static_cast<int>(bones));
        EXPECT_EQ(program->uniforms[program->slotIndices[kSlotBoneQuats2]].arraySize,
                  static_cast<int>(bones));
    }
}

TEST_F(GLShaders, ShadowShaderCacheGrowsWithTheBoneCount) {
    cShader* thirty = GetShadowShader(30, false);
    ASSERT_NE(thirty, nullptr);
    // Asking for fewer bones returns the shader already made for 30, so a cached shader serves any
    // count up to its own.
    EXPECT_EQ(GetShadowShader(20, false), thirty);
    // A larger count makes a new shader, which then serves repeats of that count.
    cShader* forty = GetShadowShader(40, false);
    ASSERT_NE(forty, nullptr);
    EXPECT_EQ(GetShadowShader(40, false), forty);
    // With zero bones, the flag chooses between two distinct cached shaders, and each is returned
    // again on a repeat call.
    EXPECT_EQ(GetShadowShader(0, true), GetShadowShader(0, true));
    EXPECT_NE(GetShadowShader(0, true), GetShadowShader(0, false));
}

TEST_F(GLShaders, DefaultShadersBeyondColourAreMadeOnFirstRequest) {
    // Destroying before Init starts the test from the state Init alone leaves, whatever earlier
    // tests requested.
    DestroyDefaultShaders();
    InitDefaultShaders();
    const DefaultShaders& defaults = GetDefaultShaders();
    // After Init, only color and texColor are guaranteed present.
    ASSERT_NE(defaults.color, nullptr);
    ASSERT_NE(defaults.texColor, nullptr);
    const struct {
        std::function<cShader*()> get;
        // Holds a reference into defaults, so each check sees the slot's current value, not a
        // copy.
        cShader* const& slot;
        const char* name;
    } cases[] = {
        {GetDefaultFontShader, defaults.font, "Default Font Shader"},
        {GetDefaultQuadShader, defaults.quad, "Default Quad Shader"},
        {[] { return GetDefault3DParticlesShader(true); }, defaults.particlesTex,
         "Default 3D Particles Tex Shader"},
        {[] { return GetDefault3DParticlesShader(false); }, defaults.particlesColor,
         "Default 3D Particles Color Shader"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Before the first request, the slot is empty.
        EXPECT_EQ(c.slot, nullptr);
        cShader* shader = c.get();
        ASSERT_NE(shader, nullptr);
        EXPECT_TRUE(shader->IsValid());
        EXPECT_STREQ(shader->vertexName.GetText(), c.name);
        // The getter fills the slot, and a second call returns the same shader rather than a new
        // one.
        EXPECT_EQ(c.slot, shader);
        EXPECT_EQ(c.get(), shader);
    }
    DestroyDefaultShaders();
    // DestroyDefaultShaders empties every lazily made slot.
    for (const auto& c : cases) EXPECT_EQ(c.slot, nullptr) << c.name;
}

TEST_F(GLShaders, EngineGLSLIsAdaptedToVersion110) {
    // Engine-style GLSL with precision statements and qualifiers, and no version line.
    std::unique_ptr<cShader> shader =
        Load("precision highp float;\nattribute highp vec3 position;\nvoid main() { gl_Position = "
             "vec4(position, 1.0); }\n",
             "precision mediump float;\nuniform lowp vec4 tint;\nvoid main() { gl_FragColor = tint; }\n");
    ASSERT_NE(shader, nullptr);
    // A source without a version line gets "#version 110" prepended, and its precision statements
    // are removed.
    EXPECT_EQ(std::string(shader->pixelSource.GetText()).rfind("#version 110\n", 0), 0u);
    EXPECT_EQ(std::string(shader->pixelSource.GetText()).find("precision"), std::string::npos);
    // Loaded from source, so kShaderFromScript is set.
    EXPECT_TRUE(shader->flags & kShaderFromScript);
    EXPECT_NE(shader->uniformLocations.FindByName("tint"), 0u);

    // A source that has its own version line keeps it.
    std::unique_ptr<cShader> own = Load("#version 120\nattribute vec3 position;\nvoid main() { gl_Position = "
                                        "vec4(position, 1.0); }\n",
                                        kRedPixel);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(std::string(own->vertexSource.GetText()).rfind("#version 120\n", 0), 0u);
}

TEST_F(GLShaders, TemplatesAreNotCompiled) {
    // Declaring GetVSLighting makes the shader a template. Templates are not compiled, so text
    // that is not GLSL still loads as valid.
    std::unique_ptr<cShader> shader =
        Load("vec3 GetVSLighting( vec3 normal, vec3 pos );\nthis would not compile", "also not GLSL");
    ASSERT_NE(shader, nullptr);
    EXPECT_TRUE(shader->IsValid());
    EXPECT_TRUE(shader->IsTemplate());
    EXPECT_TRUE(shader->flags & kShaderVSLighting);
    // No GL program is built for a template.
    EXPECT_EQ(shader->backEndData, nullptr);
    // Declaring ApplyFog sets kShaderApplyFog.
    std::unique_ptr<cShader> fog = Load(kVertex, "vec3 ApplyFog( vec3 color, vec3 pointPos );\n");
    ASSERT_NE(fog, nullptr);
    EXPECT_TRUE(fog->flags & kShaderApplyFog);
    // No generator yet: a variant cannot be made.
    EXPECT_EQ(fog->GetLightingVariant(1, 1, 0, 0, 0), nullptr);
}

TEST_F(GLShaders, SpirvTextIsRefused) {
    // A NUL-terminated string that LoadShader refuses with the SPIRV message below.
    const char spirv[] = {0x03, 0x02, 0x23, 0x07, 'x', 0};
    EXPECT_EQ(Load(spirv, kRedPixel), nullptr);
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0], "LoadShader() does not support SPIRV shaders, use LoadShaderSPIRV() instead");
    // LoadShaderSPIRV is refused on this back end and logs why.
    EXPECT_EQ(renderer_->LoadShaderSPIRV(nullptr, 0, nullptr, 0), nullptr);
    EXPECT_EQ(Errors().back(), "Failed to load shader, SPIRV is not supported in OpenGL2");
    // In error mode 1 the refusal is silent, so the count stays at 2.
    renderer_->shaderErrorMode = 1;
    EXPECT_EQ(renderer_->LoadShaderSPIRV(nullptr, 0, nullptr, 0), nullptr);
    EXPECT_EQ(Errors().size(), 2u);
}

TEST_F(GLShaders, CompileFailuresByErrorMode) {
    const char broken[] = "void main() { gl_Position = ; }\n";
    // Modes 0 and 1 each log the failure once and show the same text once in Boxes. Mode 2 reports
    // nothing.
    for (int mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        renderer_->shaderErrorMode = mode;
        // Both lists are cleared each iteration so the counts apply per mode.
        Errors().clear();
        Boxes().clear();
        EXPECT_EQ(Load(broken, kRedPixel), nullptr);
        if (mode == 2) {
            EXPECT_TRUE(Errors().empty());
            EXPECT_TRUE(Boxes().empty());
            continue;
        }
        ASSERT_EQ(Errors().size(), 1u);
        const std::string prefix =
            "Vertex shader \"User String\" (based on \"User String\") failed to compile: ";
        EXPECT_EQ(Errors()[0].rfind(prefix, 0), 0u) << Errors()[0];
        // The compiler's log must follow the prefix.
        EXPECT_GT(Errors()[0].size(), prefix.size()); // the compiler's log follows
        ASSERT_EQ(Boxes().size(), 1u);
        EXPECT_EQ(Boxes()[0], Errors()[0]);
    }
    // Back to mode 0 for the pixel and link cases.
    renderer_->shaderErrorMode = 0;
    Errors().clear();
    // The missing semicolon makes the pixel stage fail, and its message uses the same naming under
    // "Pixel shader".
    EXPECT_EQ(Load(kVertex, "void main() { gl_FragColor = vec4(1.0) }\n"), nullptr);
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(
        Errors()[0].rfind("Pixel shader \"User String\" (based on \"User String\") failed to compile: ", 0),
        0u);

    Errors().clear();
    // helper is declared but never defined, so compiling succeeds and linking fails.
    EXPECT_EQ(Load("varying vec4 v;\nvoid helper();\nvoid main() { helper(); gl_Position = vec4(0.0); }\n",
                   kRedPixel),
              nullptr);
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_NE(Errors()[0].find("failed to link: "), std::string::npos) << Errors()[0];
}

TEST_F(GLShaders, UnsupportedAttributeTypeInvalidatesTheShader) {
    // A mat4 attribute compiles and links, but reflection accepts only float through vec4, so the
    // load returns null.
    const char matrixAttribute[] = "attribute mat4 frame;\nvoid main() { gl_Position = frame[0]; }\n";
    // In mode 1 the shader is still refused, but nothing is logged.
    renderer_->shaderErrorMode = 1;
    EXPECT_EQ(Load(matrixAttribute, kRedPixel), nullptr);
    EXPECT_TRUE(Errors().empty());
    renderer_->shaderErrorMode = 0;
    EXPECT_EQ(Load(matrixAttribute, kRedPixel), nullptr);
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(
        Errors()[0],
        "Shader attribute \"frame\" type is not supported. Only float, vec2, vec3, and vec4 are allowed");
}

TEST_F(GLShaders, ReflectionOfUniformsAndSamplers) {
    std::unique_ptr<cShader> shader = Load(R"(attribute vec3 position;
attribute vec2 extra;
uniform vec4 lights[3];
uniform vec2 qel_spritepos;
varying vec2 e;
void main() { e = extra + qel_spritepos; gl_Position = vec4(position, 1.0) + lights[0] + lights[2]; }
)",
                                           R"(uniform sampler2D texture0;
uniform sampler2D texture3;
uniform vec4 textureBounds3;
varying vec2 e;
void main() { gl_FragColor = texture2D(texture0, e) + texture2D(texture3, e) * textureBounds3; }
)");
    ASSERT_NE(shader, nullptr);
    GLProgram* program = Program(shader.get());
    // The sampler names texture0 and texture3 map to stages 0 and 3.
    EXPECT_EQ(Stages(shader.get()), (std::set<int>{0, 3}));
    // Samplers take no entries: lights, qel_spritepos, textureBounds3.
    EXPECT_EQ(program->uniformCount, 3);
    // FindByName returns a 1-based index into uniforms: 0 means missing, and entry lights - 1 is
    // the array.
    std::uint32_t lights = shader->uniformLocations.FindByName("lights");
    ASSERT_NE(lights, 0u);
    // The array size is taken from the declaration.
    EXPECT_EQ(program->uniforms[lights - 1].arraySize, 3);
    // Samplers get no lookup entry.
    EXPECT_EQ(shader->uniformLocations.FindByName("texture0"), 0u);
    // qel_spritepos and textureBounds3 map to builtin slots, the second to kSlotTextureBounds0 + 3
    // from its suffix.
    EXPECT_EQ(Slots(shader.get()), (std::set<int>{kSlotSpritePos, kSlotTextureBounds0 + 3}));
    // Reading the sprite position sets kShaderReadsSpriteRect.
    EXPECT_TRUE(shader->flags & kShaderReadsSpriteRect);
    // The bounds slot defaults to the shared global bounds constant.
    EXPECT_EQ(program->uniforms[program->slotIndices[kSlotTextureBounds0 + 3]].defaultConstant,
              &ShaderGlobals().bounds);

    // extra matches no builtin name, so it gets kAttributeOther.
    bool extraFound = false;
    for (int i = 0; i < shader->attributeCount; ++i) {
        if (shader->attributes[i].kind == kAttributeOther) {
            EXPECT_STREQ(shader->attributes[i].name, "extra");
            extraFound = true;
        }
    }
    EXPECT_TRUE(extraFound);

    // A location equal to the uniform count is outside the table.
    QELShaderConstantValue constant;
    // Location 3 here is ignored, and no entry gets this constant.
    renderer_->AttachShaderConstant(shader.get(), program->uniformCount, &constant);
    for (int i = 0; i < program->uniformCount; ++i)
        EXPECT_NE(program->uniforms[i].defaultConstant, &constant);
}

TEST_F(GLShaders, ShadowMapsTakeOverTheirStages) {
    std::unique_ptr<cShader> shader = Load(kVertex, R"(uniform sampler2D texture7;
uniform sampler2D shadowMap;
void main() { gl_FragColor = texture2D(texture7, vec2(0.5)) + texture2D(shadowMap, vec2(0.5)); }
)");
    ASSERT_NE(shader, nullptr);
    // The shader still loads, with one error logged.
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0], "Cannot use texture stage 7, it is overriden by shadow mapping");
    // Stage 7's sampler location is now shadowMap's, not texture7's.
    GLint shadowLocation = g_gl.GetUniformLocation(Program(shader.get())->program, "shadowMap");
    EXPECT_EQ(Program(shader.get())->samplerLocations[7], shadowLocation);
}

// Fixture that draws a quad on the GL back end with a default RenderState, reusing one vertex
// buffer.
class GLConstantDraws : public GLShaders {
protected:
    void SetUp() override {
        GLShaders::SetUp();
        // Without a renderer there is nothing to create; the base setup has already run.
        if (!renderer_) return;
        layout_.primitive = kPrimitiveTriangleStrip;
        ASSERT_EQ(renderer_->CreateVertices(sizeof(SpriteVertex), &quad_), 0);
    }
    void TearDown() override {
        if (renderer_) renderer_->DeleteVertices(quad_);
        GLShaders::TearDown();
    }

    // A quad over the left half of clip space.
    void Draw(cShader* shader, ShaderConstantTable* item) {
        // Four corners spanning x -1 to 0 and y -1 to 1, in strip order: top-left, bottom-left,
        // top-right, bottom-right.
        const SpriteVertex vertices[4] = {{-1, 1, 0, 1, 1, 1, 1, 0, 0},
                                          {-1, -1, 0, 1, 1, 1, 1, 0, 1},
                                          {0, 1, 0, 1, 1, 1, 1, 1, 0},
                                          {0, -1, 0, 1, 1, 1, 1, 1, 1}};
        // The layout follows the given shader's attributes, so it is rebuilt for every draw.
        SetupSpriteVertexLayout(&layout_, shader);
        layout_.primitive = kPrimitiveTriangleStrip;
        ASSERT_EQ(renderer_->SetVertices(quad_, vertices, 4), 0);
        // Every draw runs the full sequence: pipeline, then constants (item may be null), then the
        // draw itself.
        ASSERT_EQ(renderer_->BindPipeline(nullptr, shader, &state_, &layout_, nullptr), 0);
        ASSERT_EQ(renderer_->BindShaderConstants(nullptr, shader, item, nullptr, nullptr, nullptr), 0);
        ASSERT_EQ(renderer_->DrawVertices(nullptr, quad_, -1), 0);
    }

    VertexLayout layout_;
    RenderState state_;
    VertexHandle quad_ = nullptr;
};

TEST_F(GLConstantDraws, ItemConstantsOfEqualValueStillRebind) {
    std::unique_ptr<cShader> shader =
        Load(kVertex, "uniform vec4 tint;\nvoid main() { gl_FragColor = tint; }\n");
    ASSERT_NE(shader, nullptr);
    // Two separate tables holding equal values.
    ShaderConstantTable first(4);
    ShaderConstantTable second(4);
    FindOrAddShaderConstant(first, "tint")->SetVector4(0, 1, 0, 1);
    FindOrAddShaderConstant(second, "tint")->SetVector4(0, 1, 0, 1);

    Draw(shader.get(), &first);
    // Baseline upload count after the first table is bound.
    std::uint64_t uploads = renderer_->GetStats().uniformUploads;
    Draw(shader.get(), &second);
    // Switching to another table with an equal value still uploads once, so the comparison is by
    // table, not by value.
    EXPECT_EQ(renderer_->GetStats().uniformUploads, uploads + 1);
    Draw(shader.get(), &second);
    // Binding the same table again uploads nothing.
    EXPECT_EQ(renderer_->GetStats().uniformUploads, uploads + 1);
    // The tint (0, 1, 0, 1) reads back as green at (10, 10), inside the left half.
    EXPECT_EQ(PixelAt(Screen(), kWidth, 10, 10), 0x00FF00FFu);

    // Without item constants the uniform goes back to its default (the shader's own constant).
    shader->SetConstantByName("tint", 0, 0, 1, 1);
    // Clears first so the blue read below can only come from this draw.
    renderer_->ClearRenderTarget(0, 0, 0, 1);
    Draw(shader.get(), nullptr);
    EXPECT_EQ(PixelAt(Screen(), kWidth, 10, 10), 0x0000FFFFu);
    // The tables own their constants, and DestroyWithItems frees them.
    first.DestroyWithItems();
    second.DestroyWithItems();
}

TEST_F(GLConstantDraws, ConstantsOfAnotherShapeAreReadOnlyAsFarAsTheyGo) {
    std::unique_ptr<cShader> shader = Load("uniform mat4 frame;\nattribute vec3 position;\nvoid main() { "
                                           "gl_Position = frame * vec4(position, 1.0); }\n",
                                           kRedPixel);
    ASSERT_NE(shader, nullptr);
    // A 4-float value is set for a mat4 uniform. The draw reads only what is there and logs
    // nothing.
    shader->SetConstantByName("frame", 1, 0, 0, 0); // a vec4 for a mat4
    Draw(shader.get(), nullptr);
    EXPECT_TRUE(Errors().empty());
}

TEST_F(GLConstantDraws, DestroyedShaderIsNoLongerThePipeline) {
    std::unique_ptr<cShader> shader = Load(kVertex, kRedPixel);
    ASSERT_NE(shader, nullptr);
    Draw(shader.get(), nullptr);
    std::unique_ptr<cShader> other = Load(kVertex, kRedPixel); // its reflection switches the program
    shader.reset();
    // Destroying the bound shader clears pipelineShader in the cache.
    EXPECT_EQ(renderer_->GetStateCache().pipelineShader, nullptr);
    // A draw with no pipeline shader is refused with its own status.
    EXPECT_EQ(renderer_->DrawVertices(nullptr, quad_, -1), kRendererNoPipelineShader);
}

TEST_F(GLConstantDraws, RecompiledShadersUploadEverythingAgain) {
    std::unique_ptr<cShader> shader =
        Load(kVertex, "uniform vec4 tint;\nvoid main() { gl_FragColor = tint; }\n");
    ASSERT_NE(shader, nullptr);
    shader->SetConstantByName("tint", 1, 1, 0, 1);
    Draw(shader.get(), nullptr);
    // Recompiling keeps the shader valid and sets kShaderRebindAll.
    renderer_->RecompileShader(shader.get());
    EXPECT_TRUE(shader->IsValid());
    EXPECT_TRUE(shader->flags & kShaderRebindAll);
    // Reflection made fresh uniform entries: the constant is attached again by the next setter.
    shader->SetConstantByName("tint", 1, 1, 0, 1);
    renderer_->ClearRenderTarget(0, 0, 0, 1);
    Draw(shader.get(), nullptr);
    // The next draw uploads everything and clears the flag.
    EXPECT_FALSE(shader->flags & kShaderRebindAll);
    // The tint (1, 1, 0, 1) reads back as yellow.
    EXPECT_EQ(PixelAt(Screen(), kWidth, 10, 10), 0xFFFF00FFu);
}

namespace {

// Script shaders drawing over the left half of clip space on both back ends; their positions keep
// y up, so culling and the depth test are off.
class ShaderDrawPixels : public RenderTest {
protected:
    // Vertex buffer for the quad, deleted and set back to null in TearDownScene.
    void SetUpScene() override { ASSERT_EQ(renderer_->CreateVertices(sizeof(SpriteVertex), &quad_), 0); }
    void TearDownScene() override {
        renderer_->DeleteVertices(quad_);
        quad_ = nullptr;
    }

    // Same quad as GLConstantDraws::Draw, but builds a fresh layout and state for every draw.
    void Draw(cShader* shader, ShaderConstantTable* item) {
        const SpriteVertex vertices[4] = {{-1, 1, 0, 1, 1, 1, 1, 0, 0},
                                          {-1, -1, 0, 1, 1, 1, 1, 0, 1},
                                          {0, 1, 0, 1, 1, 1, 1, 1, 0},
                                          {0, -1, 0, 1, 1, 1, 1, 1, 1}};
        VertexLayout layout;
        SetupSpriteVertexLayout(&layout, shader);
        layout.primitive = kPrimitiveTriangleStrip;
        RenderState state;
        // Starts from the default RenderState flags and clears only culling and both depth bits.
        state.flags &= ~(kRenderCullMask | kRenderDepthTest | kRenderDepthWrite);
        ASSERT_EQ(renderer_->SetVertices(quad_, vertices, 4), 0);
        ASSERT_EQ(renderer_->BindPipeline(nullptr, shader, &state, &layout, nullptr), 0);
        ASSERT_EQ(renderer_->BindShaderConstants(nullptr, shader, item, nullptr, nullptr, nullptr), 0);
        ASSERT_EQ(renderer_->DrawVertices(nullptr, quad_, -1), 0);
    }

    VertexHandle quad_ = nullptr;
};

} // namespace

TEST_F(ShaderDrawPixels, WorldViewProjectionIsComputedOnlyWithAWorldMatrix) {
    ForEachBackend([&] {
        std::unique_ptr<cShader> shader(
            renderer_->LoadShader("uniform mat4 qel_WorldViewProj;\nattribute vec3 position;\n"
                                  "void main() { gl_Position = qel_WorldViewProj * vec4(position, 1.0); }\n",
                                  kRedPixel, "User String", "User String"));
        ASSERT_NE(shader, nullptr);
        QELShaderConstantValue viewProj;
        // viewProj is the identity, so the result depends only on the world matrix.
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        viewProj.SetMatrix4(identity);
        CameraShaderConstants camera;
        camera.viewProj = &viewProj;
        SetActiveCameraShaderConstants(camera);

        // The world matrix moves the left-half quad to the right half.
        ShaderConstantTable item(4);
        // Allocated with new, because DestroyWithItems deletes it along with the table.
        auto* world = new QELShaderConstantValue();
        world->SetSlot(kSlotWorld);
        // Column-major translation of +1 in x, stored in the last column, which moves clip x from
        // -1..0 to 0..1.
        const float moveRight[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1};
        world->SetMatrix4(moveRight);
        // Inserted under kSlotWorld so the renderer finds it by slot.
        item.Insert(world, kSlotWorld);
        renderer_->ClearRenderTarget(0, 0, 0, 1);
        Draw(shader.get(), &item);
        std::vector<std::uint8_t> screen = Screen();
        // The pixel at x 48 is red, and the one at x 16 stays black: the quad moved across.
        EXPECT_EQ(PixelAt(screen, kWidth, 48, 32), 0xFF0000FFu);
        EXPECT_EQ(PixelAt(screen, kWidth, 16, 32), 0x000000FFu);

        // Without a world matrix nothing is computed: the last value stays.
        renderer_->ClearRenderTarget(0, 0, 0, 1);
        // With no world matrix, the last computed value stays, so the quad is still drawn on the
        // right.
        Draw(shader.get(), nullptr);
        EXPECT_EQ(PixelAt(Screen(), kWidth, 48, 32), 0xFF0000FFu);
        // Resets the camera constants, since they point at viewProj, a local that goes out of
        // scope after this lambda.
        SetActiveCameraShaderConstants(CameraShaderConstants{});
        item.DestroyWithItems();
    });
}
