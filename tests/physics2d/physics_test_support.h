#pragma once
// The 2D world over the recording renderer: the sprite fixture's 100 x 100 screen (stretch 1),
// the sprite physics hooks installed and a fresh world with its walls; torn down after the
// sprites are gone.

#include "commands/command_handlers.h"
#include "physics2d/physics_world.h"
#include "physics2d/sprite_physics.h"
#include "physics2d_engine/b2_body.h"
#include "physics2d_engine/b2_fixture.h"
#include "physics2d_engine/b2_shapes.h"
#include "physics2d_engine/b2_world.h"
#include "scene2d/sprite_hooks.h"
#include "scene2d/sprite_test_support.h"

namespace QELTest {

inline QEL::cSprite* SpriteOf(int id) {
    return QEL::SpriteTable().Find(static_cast<std::uint32_t>(id));
}

// A new sprite of the size, placed by its top-left corner or by its offset point (its centre).
int MakeSprite(float x, float y, float w, float h, bool byOffset = false);

class PhysicsTest : public SpriteTest {
protected:
    void SetUp() override {
        SpriteTest::SetUp();
        QEL::InstallSpritePhysics();
        QEL::StartPhysics2D();
    }
    void TearDown() override {
        QEL::DeleteAllSprites();
        QEL::ShutdownPhysics2D();
        QEL::GetSpritePhysicsHooks() = QEL::SpritePhysicsHooks();
        SpriteTest::TearDown();
    }
};

inline int MakeSprite(float x, float y, float w, float h, bool byOffset) {
    const int id = QEL::CREATESPRITE_L_L(0);
    QEL::SETSPRITESIZE_0_L_F_F(id, w, h);
    if (byOffset) {
        QEL::SETSPRITEPOSITIONBYOFFSET_0_L_F_F(id, x, y);
    } else {
        QEL::SETSPRITEPOSITION_0_L_F_F(id, x, y);
    }
    return id;
}

} // namespace QELTest
