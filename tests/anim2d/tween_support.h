#pragma once
// Sprites over the recording renderer with the tween hooks installed; every tween, chain and
// instance deleted again.

#include "anim2d/tween_tables.h"
#include "scene2d/sprite_test_support.h"
#include "scene2d/text.h"
#include "scene2d/text_table.h"

namespace QELTest {

class TweenTest : public SpriteTest {
protected:
    void SetUp() override {
        SpriteTest::SetUp();
        QEL::InstallTweenHooks();
    }
    void TearDown() override {
        QEL::DeleteAllTweensAndChains();
        SpriteTest::TearDown();
    }
};

} // namespace QELTest
