// The shader script commands on the OpenGL 2 back end, with shader files in the read folder.
#include "commands/command_handlers.h"
#include "foundation/folders.h"
#include "renderer/gl_test_support.h"
#include "support/temp_dir.h"

#include <cstdlib>

using namespace QEL;
using namespace QELTest;

namespace {

// Used by plain.vs and by the text loads. Its one attribute, position, is all the vertex stage
// reads.
const char kVertexText[] = "attribute vec3 position;\nvoid main() { gl_Position = vec4(position, 1.0); }\n";
// Both uniforms are read in main. ConstantsByName looks up tint and weights by name and expects
// weights to hold 4 floats.
const char kPixelText[] = "uniform vec4 tint;\nuniform float weights[4];\n"
                          "void main() { gl_FragColor = tint * weights[3]; }\n";
// Only a pixel stage. The full-screen loader pairs it with its own built-in vertex source, which
// the first test checks by name and by the qel_invert text.
const char kFullScreenPixel[] = "uniform sampler2D texture0;\nvarying vec2 uvVarying;\n"
                                "void main() { gl_FragColor = texture2D(texture0, uvVarying); }\n";

// A function-local static, so that RecordDestroyed, a plain function pointer handed to the engine,
// can reach it. SetUp clears it for each test.
std::vector<cShader*>& Destroyed() {
    static std::vector<cShader*> shaders;
    return shaders;
}

// Appends each shader the engine reports destroyed. DeletingTellsTheUsersOnce counts these calls.
void RecordDestroyed(cShader* shader) {
    Destroyed().push_back(shader);
}

class ShaderCommandsGL : public GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        // GLTest::SetUp returns early through GTEST_SKIP when there is no display, leaving
        // renderer_ null, so the folder and file setup stops here too.
        if (!renderer_) return;
        // File names given to the load commands resolve against this temporary folder, where the
        // four shader files are written next.
        SetReadFolder(read_.Path().c_str());
        MakeWritePath();
        SetFolder("");
        ASSERT_TRUE(WriteFile(read_ / "plain.vs", kVertexText));
        ASSERT_TRUE(WriteFile(read_ / "plain.ps", kPixelText));
        ASSERT_TRUE(WriteFile(read_ / "screen.ps", kFullScreenPixel));
        // Not valid GLSL, so a load with it gets past file opening and fails at compile time.
        ASSERT_TRUE(WriteFile(read_ / "broken.ps", "void main() { nope }\n"));
        // Cleared before the listener is added, so the list holds only the shaders this test
        // destroys.
        Destroyed().clear();
        AddShaderDestroyedListener(&RecordDestroyed);
    }
    void TearDown() override {
        // Removed before GLTest::TearDown. Otherwise its DestroyAllShaders would add every
        // leftover shader to the list.
        RemoveShaderDestroyedListener(&RecordDestroyed);
        GLTest::TearDown();
        SetReadFolder(nullptr);
    }

    TempDir read_;
};

} // namespace

TEST_F(ShaderCommandsGL, LoadingFromFilesAndTexts) {
    // Loads under the caller's id 5 from two files. On failure the assertion prints the first
    // captured error.
    LOADSHADER_0_L_S_S(5, "plain.vs", "plain.ps");
    ASSERT_EQ(GETSHADEREXISTS_L_L(5), 1) << (Errors().empty() ? "" : Errors()[0]);
    cShader* shader = FindScriptShader(5);
    EXPECT_STREQ(shader->vertexName.GetText(), "plain.vs");
    EXPECT_STREQ(shader->pixelName.GetText(), "plain.ps");

    // Without an id the loader picks one. In a fresh table the first is 100001. The shader is
    // named "User String" because no file is involved.
    int fromText = LOADSHADERFROMSTRING_L_S_S(kVertexText, kPixelText);
    EXPECT_EQ(fromText, 100001);
    ASSERT_EQ(GETSHADEREXISTS_L_L(fromText), 1);
    EXPECT_STREQ(FindScriptShader(100001)->vertexName.GetText(), "User String");

    // Takes only a pixel file and returns the new id. The vertex name and source come from the
    // built-in default.
    int fullScreen = LOADFULLSCREENSHADER_L_S("screen.ps");
    ASSERT_EQ(GETSHADEREXISTS_L_L(fullScreen), 1);
    cShader* screen = FindScriptShader(static_cast<std::uint32_t>(fullScreen));
    EXPECT_STREQ(screen->vertexName.GetText(), "Default Fullscreen Shader");
    EXPECT_STREQ(screen->pixelName.GetText(), "screen.ps");
    EXPECT_NE(std::string(screen->vertexSource.GetText()).find("qel_invert"), std::string::npos);
    EXPECT_TRUE(Errors().empty());
}

TEST_F(ShaderCommandsGL, RefusalsAndTheirMessages) {
    // Id 0 is refused by both loaders, then id 3 is loaded and asked for twice more. errors[0] to
    // errors[3] follow this call order.
    LOADSHADER_0_L_S_S(0, "plain.vs", "plain.ps");
    LOADFULLSCREENSHADER_0_L_S(0, "screen.ps");
    LOADSHADERFROMSTRING_0_L_S_S(3, kVertexText, kPixelText);
    cShader* first = FindScriptShader(3);
    LOADSHADERFROMSTRING_0_L_S_S(3, kVertexText, kPixelText);
    LOADFULLSCREENSHADER_0_L_S(3, "screen.ps");
    // This fifth failing call adds more than one error, hence the six asserted below.
    LOADSHADER_0_L_S_S(4, "plain.vs", "missing.ps");
    std::vector<std::string> errors = Errors();
    ASSERT_GE(errors.size(), 6u);
    EXPECT_EQ(errors[0], "Failed to load shader 0, ID must be greater than 0");
    EXPECT_EQ(errors[1], "Failed to load full screen shader 0, ID must be greater than 0");
    EXPECT_EQ(errors[2], "Failed to load shader 3 - ID already exists");
    EXPECT_EQ(errors[3], "Failed to load full screen shader 3 - ID already exists");
    // The file layer says what it could not find, then the loader says which file it was.
    EXPECT_EQ(errors.back(), "Failed to open pixel shader file \"missing.ps\" for reading");
    EXPECT_EQ(FindScriptShader(3), first); // the old shader stays
    EXPECT_EQ(GETSHADEREXISTS_L_L(4), 0);
}

TEST_F(ShaderCommandsGL, FailedLoadsStillReturnTheirNewId) {
    int missing = LOADSHADER_L_S_S("nothing.vs", "plain.ps");
    // The id is handed out even though the file is missing. Nothing enters the table, so the next
    // automatic load below gets 100001 again.
    EXPECT_EQ(missing, 100001);
    EXPECT_EQ(Errors().back(), "Failed to open vertex shader file \"nothing.vs\" for reading");
    EXPECT_EQ(GETSHADEREXISTS_L_L(missing), 0);

    // A shader that does not compile never enters the table.
    renderer_->shaderErrorMode = 2;
    // Fails to compile, returns the same 100001 as the failed load above, and stays out of the
    // table.
    int broken = LOADSHADER_L_S_S("plain.vs", "broken.ps");
    EXPECT_EQ(broken, 100001);
    EXPECT_EQ(GETSHADEREXISTS_L_L(broken), 0);
    // The command writes the renderer's shaderErrorMode, which was set directly to 2 above.
    SETSHADERERRORMODE_0_L(1);
    EXPECT_EQ(renderer_->shaderErrorMode, 1);
}

TEST_F(ShaderCommandsGL, ConstantsByName) {
    LOADSHADERFROMSTRING_0_L_S_S(7, kVertexText, kPixelText);
    cShader* shader = FindScriptShader(7);
    ASSERT_NE(shader, nullptr);
    SETSHADERCONSTANTBYNAME_0_L_S_F_F_F_F(7, "tint", 1, 0.5f, 0.25f, 1);
    // A name the shader does not declare is dropped without an error, so only tint is stored.
    SETSHADERCONSTANTBYNAME_0_L_S_F_F_F_F(7, "undeclared", 1, 1, 1, 1);
    EXPECT_EQ(shader->constantsByLocation.GetCount(), 1u);
    // Index 3 grows weights to 4 elements and sets the last one to 2.
    SETSHADERCONSTANTARRAYFLOATBYNAME_0_L_S_L_F(7, "weights", 3, 2.0f);
    SETSHADERCONSTANTARRAYFLOATBYNAME_0_L_S_L_F(7, "weights", -1, 9.0f); // reads as a huge index: ignored
    // The name lookup returns location plus one, with 0 meaning not found. Hence the minus one
    // when searching constantsByLocation.
    std::uint32_t location = shader->uniformLocations.FindByName("weights");
    ASSERT_NE(location, 0u);
    auto* weights = static_cast<QELShaderConstantArray*>(shader->constantsByLocation.Find(location - 1));
    ASSERT_NE(weights, nullptr);
    EXPECT_EQ(weights->GetCount(), 4);
    EXPECT_EQ(weights->GetValues()[3], 2.0f);
    EXPECT_TRUE(Errors().empty());

    // Shader 8 was never loaded. The plain setter and the array setter each report the same
    // message once.
    SETSHADERCONSTANTBYNAME_0_L_S_F_F_F_F(8, "tint", 1, 1, 1, 1);
    SETSHADERCONSTANTARRAYVEC4BYNAME_0_L_S_L_F_F_F_F(8, "tint", 0, 1, 1, 1, 1);
    ASSERT_EQ(Errors().size(), 2u);
    EXPECT_EQ(Errors()[0], "Failed to set constant for shader 8 - shader does not exist");
    EXPECT_EQ(Errors()[1], Errors()[0]);
}

TEST_F(ShaderCommandsGL, DeletingTellsTheUsersOnce) {
    LOADSHADERFROMSTRING_0_L_S_S(9, kVertexText, kPixelText);
    cShader* shader = FindScriptShader(9);
    ASSERT_NE(shader, nullptr);
    // Deleting an id that no longer exists is silent: no error is reported, and the listener has
    // heard of the shader only once.
    DELETESHADER_0_L(9);
    DELETESHADER_0_L(9);
    EXPECT_EQ(GETSHADEREXISTS_L_L(9), 0);
    ASSERT_EQ(Destroyed().size(), 1u);
    EXPECT_EQ(Destroyed()[0], shader);
    EXPECT_TRUE(Errors().empty());
}
