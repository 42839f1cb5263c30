// The generated 3D shaders built by the OpenGL 2 back end, and drawn on both back ends.
#include "renderer/generated_shader_checks.h"
#include "renderer/gl_test_support.h"
#include "renderer/render_test_support.h"

using namespace QELTest;

namespace {

class GLGenerated : public GLTest {};

TEST_F(GLGenerated, MeshShadersAndVariantsBuild) {
    ExpectGeneratedShadersBuild(renderer_);
    EXPECT_TRUE(Errors().empty()) << (Errors().empty() ? "" : Errors()[0]);
}

class GeneratedRender : public RenderTest {};

TEST_F(GeneratedRender, LitQuadIsAmbientPlusSun) {
    ForEachBackend([&] {
        DrawLitQuad(renderer_, renderer_->topLeftOrigin != 0);
        EXPECT_TRUE(Errors().empty()) << (Errors().empty() ? "" : Errors()[0]);
        Screen();
    });
}

} // namespace
