// The generated 3D shaders built and drawn by the OpenGL 2 back end.
#include "renderer/generated_shader_checks.h"
#include "renderer/gl_test_support.h"

using namespace QELTest;

namespace {

class GLGenerated : public GLTest {};

TEST_F(GLGenerated, MeshShadersAndVariantsBuild) {
    ExpectGeneratedShadersBuild(renderer_);
    EXPECT_TRUE(Errors().empty()) << (Errors().empty() ? "" : Errors()[0]);
}

TEST_F(GLGenerated, LitQuadIsAmbientPlusSun) {
    DrawLitQuad(renderer_, false);
    EXPECT_TRUE(Errors().empty()) << (Errors().empty() ? "" : Errors()[0]);
}

} // namespace
