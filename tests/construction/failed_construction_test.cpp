// Objects that join a global list while they are made (sprites, texts, edit boxes, copies of 3D
// objects),
// made again and again with each of their allocations failing in turn, as a full heap would: a
// throw part-way must leave no list pointing at the freed object (the address checker sees the
// walk of such a list) and nothing that no list holds (the leak checker, at exit).
#include "scene2d/edit_box.h"
#include "scene2d/font.h"
#include "scene2d/sprite_test_support.h"
#include "scene2d/text.h"
#include "scene2d/text_table.h"
#include "scene3d/object3d.h"
#include "scene3d/skeleton3d.h"
#include "support/failing_allocations.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <memory>

using namespace QEL;
using namespace QELTest;

namespace {

class FailedConstruction : public SpriteTest {
protected:
    void TearDown() override {
        DeleteAllTexts();
        ReleaseEditBoxDefaults();
        ReleaseDefaultFont();
        cText::ReleaseBuiltinImages();
        cText::SetUseNewDefaultFonts(false);
        SpriteTest::TearDown();
    }
};

int ImagesInTheList() {
    int count = 0;
    for (const cImage* image = GetImageListHead(); image; image = image->listNext) ++count;
    return count;
}

TEST_F(FailedConstruction, SpritesLeaveNoListedRemainsAndNoImage) {
    TempDir dir;
    ASSERT_TRUE(RunTool({"convert", "-size", "32x32", "xc:red", "xc:blue", "+append", dir / "sheet.png"}));
    const Utf8String file(("raw:" + (dir / "sheet.png")).c_str());
    // A sheet sprite that has shown another image for a while: its clone reloads the sheet.
    std::unique_ptr<cSprite> source;
    {
        AllocationsSpared spared;
        source = std::make_unique<cSprite>(file);
        source->SetAnimation(32, 32, 2);
        source->AddAnimationFrame(MakeImage(1, 4, 4));
        source->SetFrame(3);
    }
    const int images = ImagesInTheList();
    // A sprite made after a failed one links to the list's first sprite; nothing of the failed
    // one, its own image included, is left.
    const auto check = [images] {
        delete new cSprite();
        EXPECT_EQ(ImagesInTheList(), images);
    };
    EXPECT_GT(FailEachAllocation([&] { delete new cSprite(file); }, check), 3);
    EXPECT_GT(FailEachAllocation([&] { delete new cSprite(*source); }, check), 3);
    source.reset();
}

TEST_F(FailedConstruction, TextsAndEditBoxesLeaveNoListedRemains) {
    InstallTextHooks();
    for (bool trueType : {false, true}) {
        SCOPED_TRACE(trueType ? "TrueType default font" : "bitmap letters");
        cText::SetUseNewDefaultFonts(trueType);
        // Every live text is refreshed: one freed but still listed is read.
        const auto refresh = [] { cText::RefreshAll(); };
        EXPECT_GT(FailEachAllocation([] { delete new cText(30); }, refresh), 30);
        EXPECT_GT(FailEachAllocation([] { delete new cEditBox(); }, refresh), 30);
    }
}

TEST_F(FailedConstruction, ObjectCopiesLeaveNoSharerBehind) {
    // An instance and a clone of an instance join their data source's sharers before the
    // skeleton is copied; the source's destruction, as the attempt unwinds, walks that list.
    // (Without collision: the collision tree's own build is not what is tried here.)
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        const long attempts = FailEachAllocation(
            [mode] {
                std::unique_ptr<cObject3D> source, instance;
                {
                    AllocationsSpared spared;
                    source = std::make_unique<cObject3D>();
                    source->SetCollisionMode(0);
                    source->CreateBox(1, 2, 3);
                    source->skeleton = std::make_unique<Skeleton3D>();
                    instance = std::make_unique<cObject3D>(*source, 1);
                }
                auto copy = std::make_unique<cObject3D>(mode == 1 ? *source : *instance, mode);
            },
            [] {});
        EXPECT_GT(attempts, 5);
    }
}

} // namespace
