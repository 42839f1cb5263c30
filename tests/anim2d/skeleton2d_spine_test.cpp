// Spine-style skeleton files written from the format's tables, with an ImageMagick atlas and its
// sub-image list: what a load builds, its silent cases, every failure ending (each followed by a
// play, update, draw and delete), the warnings, and the load commands' own checks.
#include "anim2d/skeleton2d.h"
#include "anim2d/skeleton2d_commands.h"
#include "commands/command_handlers.h"
#include "scene2d/image.h"
#include "scene2d/image_load.h"
#include "scene2d/sprite.h"
#include "skeleton2d_support.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

using namespace QEL;
using namespace QELTest;

namespace {

// Adds an atlas helper to the skeleton-file fixture. Each test loads skeletons by ID through the
// command handlers, then reads what the load reported from reports_ and what it built from
// Skeleton2DTable().
class SpineFiles : public SkeletonFileTest {
protected:
    // Makes a 64 x 32 red PNG and a sub-image list beside it, then loads the PNG and returns its
    // image ID. Each list line gives a region name, then x, y, width and height; the tests later
    // see the "sleeve" region 32 pixels wide and "hand" 16. The EXPECTs let a failed tool run go
    // on and show up as a bad ID at the caller.
    int LoadAtlas() {
        EXPECT_TRUE(RunTool({"convert", "-size", "64x32", "xc:red", dir_ / "atlas.png"}));
        EXPECT_TRUE(
            WriteFile(dir_ / "atlas subimages.txt", "hand:0:0:16:16\nsleeve:16:0:32:16\nboot:0:16:8:8\n"));
        return LOADIMAGE_L_S(("raw:" + (dir_ / "atlas.png")).c_str());
    }
};

// The older layout: "skins" an object holding "default", "inheritRotation", "time"/"angle".
const char* kFull = R"({
  "skeleton": {"hash": "x"},
  "bones": [
    {"name": "root"},
    {"name": "arm", "parent": "root", "length": 50, "x": 4, "y": 10, "rotation": 30, "scaleX": 1.5,
     "inheritRotation": false},
    {"name": "early", "parent": "late"},
    {"name": "late", "parent": "root", "INHERITSCALE": false, "x": "7"}
  ],
  "slots": [
    {"name": "arm", "bone": "arm", "color": "ff000080", "attachment": "sleeve"},
    {"name": "foot", "bone": "late", "attachment": "nothing"},
    {"name": "head", "bone": "root", "color": 7}
  ],
  "skins": {"default": {
    "arm": {"sleeve": {"x": 1, "y": 2, "rotation": 90, "width": 20, "height": 8},
            "plain": {"name": "hand", "scaleX": -1},
            "capital": {"type": "Region"},
            "mesh": {"type": "mesh"}},
    "foot": {"boot": {"type": "region", "scaleY": -2, "width": 4, "height": 4}},
    "ghost": {"x": {}}
  }},
  "animations": {
    "walk": {
      "bones": {
        "arm": {
          "rotate": [{"time": 0, "angle": 10, "curve": "stepped"},
                     {"time": 0.5, "angle": 20, "curve": [0.25, 0, 0.75, 1]},
                     {"time": 1.0, "angle": 30, "curve": "linear"}],
          "translate": [{"time": 0.25, "x": 1, "y": 2}],
          "scale": [{"time": 1.5, "x": 2, "y": 3}]
        },
        "missing": {"rotate": []},
        "root": {}
      },
      "slots": {
        "arm": {"color": [{"time": 0, "color": "00ff00ff"}, {"time": 0.75, "color": "0000ffff", "curve": "stepped"}],
                "attachment": [{"time": 0.2, "name": "plain"}, {"time": 0.4, "name": null}]},
        "nobody": {}
      }
    },
    "empty": {}
  }
})";

TEST_F(SpineFiles, WhatALoadBuilds) {
    const int atlas = LoadAtlas();
    ASSERT_GT(atlas, 0);
    // Counts the atlas's sub-image entries by walking the singly linked list before any skeleton
    // loads. The end of the test checks that a load, a reload and two deletes bring the count back
    // to this number.
    const std::uint32_t atlasChildren = [&] {
        std::uint32_t n = 0;
        for (const SubImageEntry* e = ImageTable().Find(static_cast<std::uint32_t>(atlas))->subImages; e;
             e = e->next)
            ++n;
        return n;
    }();
    const std::string file = Write("full.json", kFull);
    // Loads as ID 3 with scale 2 and the atlas. The last argument 1 also reads "animations"; the
    // test below passes 0 and gets none.
    LOADSKELETON2DFROMSPINEFILE_0_L_S_F_L_L(3, file.c_str(), 2.0f, atlas, 1);
    Skeleton2D* s = Skeleton2DTable().Find(3);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(reports_.Errors().empty()) << reports_.Errors().front();
    // Exactly two warnings are expected: one for the "missing" bone track and one for the "nobody"
    // slot track. The existing bone "root" with an empty body warns nothing, and neither does the
    // skin entry for the unknown slot "ghost".
    EXPECT_EQ(reports_.Warnings(),
              (std::vector<std::string>{
                  "Warning when load Spine skeleton, animation found for bone that doesn't exist",
                  "Warning when load Spine skeleton, animation found for slot that doesn't exist",
              }));

    // Four bones in file order. The root, which has no "parent", is first, and "early" names a
    // parent that only appears after it.
    ASSERT_EQ(s->bones.size(), 4u);
    const Bone2D& arm = s->bones[1];
    // The numbers trace the scale and the flipped axes: x 4 × 2 = 8, y 10 × 2 = 20 negated to -20,
    // and rotation 30 negated to -30. The length 50 and scaleX 1.5 come through unscaled.
    EXPECT_FLOAT_EQ(arm.setupX, 8.0f);
    EXPECT_FLOAT_EQ(arm.setupY, -20.0f);
    EXPECT_FLOAT_EQ(arm.setupAngle, -30.0f);
    EXPECT_FLOAT_EQ(arm.length, 50.0f);
    EXPECT_FLOAT_EQ(arm.setupScaleX, 1.5f);
    EXPECT_EQ(arm.parent, &s->bones[0]);
    // "inheritRotation": false clears that flag, and inherit-scale stays set because nothing turns
    // it off. Only bone 0 has the root flag.
    EXPECT_EQ(arm.flags & (kBoneInheritRotation | kBoneInheritScale | kBoneRoot), kBoneInheritScale);
    EXPECT_EQ(s->bones[0].flags & kBoneRoot, kBoneRoot);
    EXPECT_EQ(s->bones[2].parent, nullptr); // a later-named parent: none, and not a root
    EXPECT_EQ(s->bones[2].flags & kBoneRoot, 0u);
    EXPECT_EQ(s->bones[3].flags & kBoneInheritScale, 0u); // member names without regard to case
    EXPECT_FLOAT_EQ(s->bones[3].setupX, 0.0f);            // a text where a number belongs: absent

    ASSERT_EQ(s->slots.size(), 3u);
    // The colour text is read as RRGGBBAA, so "ff000080" becomes 0xFF000080. A slot with no
    // colour, or with a number where the text belongs (the head's 7), gets opaque white.
    EXPECT_EQ(s->slots[0]->setupColor, 0xFF000080u);
    EXPECT_EQ(s->slots[1]->setupColor, 0xFFFFFFFFu);
    EXPECT_EQ(s->slots[2]->setupColor, 0xFFFFFFFFu);
    // Each slot's draw order is its position in the file's slot array.
    EXPECT_EQ(s->slots[2]->drawOrder, 2);

    std::vector<std::string> names;
    for (cSprite* a : s->attachments) names.push_back(a->name.GetText());
    // Attachments are named "slot:attachment" and kept in file order. "capital", typed "Region",
    // and "mesh" are not taken as regions, so the type text is compared with case. The entry for
    // the unknown slot "ghost" is skipped.
    EXPECT_EQ(names, (std::vector<std::string>{"arm:sleeve", "arm:plain", "foot:boot"}));
    cSprite* sleeve = s->attachments[0];
    cSprite* plain = s->attachments[1];
    cSprite* boot = s->attachments[2];
    EXPECT_EQ(s->slots[0]->setupAttachment, sleeve);
    // The foot's setup attachment "nothing" matches none of its attachments, so the slot starts
    // empty.
    EXPECT_EQ(s->slots[1]->setupAttachment, nullptr);
    EXPECT_EQ(sleeve->bone, &s->bones[1]);
    // Size and offset follow the load scale: width 20 × 2 = 40, height 8 × 2 = 16, x 1 × 2 = 2,
    // and y 2 × 2 = 4 negated to -4.
    EXPECT_FLOAT_EQ(sleeve->width, 40.0f);
    EXPECT_FLOAT_EQ(sleeve->height, 16.0f);
    EXPECT_FLOAT_EQ(sleeve->GetXByOffset(), 2.0f);
    EXPECT_FLOAT_EQ(sleeve->GetYByOffset(), -4.0f);
    ASSERT_NE(sleeve->GetImage(), nullptr);
    // The picture comes from the atlas region named like the attachment. Its width of 32 is the
    // "sleeve" line's width, not the skin's 20.
    EXPECT_EQ(sleeve->GetImage()->width, 32u);
    EXPECT_FLOAT_EQ(plain->width, 10.0f); // the default size, unscaled
    EXPECT_FLOAT_EQ(plain->height, 10.0f);
    // A negative scaleX on "plain" sets the horizontal flip, and the boot's negative scaleY (-2)
    // sets the vertical flip.
    EXPECT_TRUE(plain->flags & kSpriteFlipH);
    ASSERT_NE(plain->GetImage(), nullptr);
    EXPECT_EQ(plain->GetImage()->width, 16u); // its region is "hand"
    EXPECT_TRUE(boot->flags & kSpriteFlipV);

    ASSERT_EQ(s->animations.size(), 2u);
    const Animation2D& walk = s->animations[0];
    EXPECT_STREQ(walk.name.GetText(), "walk");
    EXPECT_FLOAT_EQ(walk.duration, 1.5f); // the largest key time
    // "empty" has no keys, so its duration is 0.
    EXPECT_FLOAT_EQ(s->animations[1].duration, 0.0f);
    ASSERT_EQ(walk.boneTracks.size(), 3u);
    EXPECT_EQ(walk.boneTracks[1].boneIndex, -1); // the missing bone keeps an empty track
    const Anim2DBone& armTrack = walk.boneTracks[0];
    ASSERT_EQ(armTrack.rotations.size(), 3u);
    // A "stepped" curve gives the stepped kind, and a four-number array gives the curved kind,
    // whose c2x is the third value (0.75). "linear" gives the plain kind, and KindOf checks the
    // exact type.
    EXPECT_NE(dynamic_cast<Anim2DKeyFrameRotationStepped*>(armTrack.rotations[0].get()), nullptr);
    auto* curved = dynamic_cast<Anim2DKeyFrameRotationCurved*>(armTrack.rotations[1].get());
    ASSERT_NE(curved, nullptr);
    EXPECT_FLOAT_EQ(curved->c2x, 0.75f);
    EXPECT_EQ(KindOf(*armTrack.rotations[2]), typeid(Anim2DKeyFrameRotation));
    // Key angles are negated like setup angles (30 to -30) and are not scaled.
    EXPECT_FLOAT_EQ(armTrack.rotations[2]->angle, -30.0f);
    // Translate y 2 × 2 = 4, negated to -4; the scale key's y 3 is left unscaled.
    EXPECT_FLOAT_EQ(armTrack.positions[0]->y, -4.0f);
    EXPECT_FLOAT_EQ(armTrack.scales[0]->y, 3.0f);
    ASSERT_EQ(walk.slotTracks.size(), 2u);
    const Anim2DSlot& armSlot = walk.slotTracks[0];
    // The second colour key, "0000ffff", gives blue 255.
    EXPECT_EQ(armSlot.colors[1]->blue, 255);
    ASSERT_EQ(armSlot.attachments.size(), 2u);
    // A key naming "plain" points at that attachment's sprite. The null name becomes an empty name
    // with no sprite.
    EXPECT_EQ(armSlot.attachments[0].sprite, plain);
    EXPECT_STREQ(armSlot.attachments[1].name.GetText(), "");
    EXPECT_EQ(armSlot.attachments[1].sprite, nullptr);

    // Played: the attachment key shows "plain" and hides the setup attachment.
    PLAYSKELETON2DANIMATION_0_L_S_F_L_F(3, "walk", 0.3f, 1, 0.0f);
    EXPECT_EQ(s->slots[0]->attachment, plain);
    EXPECT_TRUE(plain->flags & kSpriteVisible);
    EXPECT_FALSE(sleeve->flags & kSpriteVisible);
    // Draws once with the swapped visibility to exercise the draw path on the played pose.
    s->Draw();

    // A reload and a delete leave the atlas's sub-image list as it was, and its images are freed.
    DELETESKELETON2D_0_L(3);
    // The same ID loads again after the delete, which shows that a delete frees the table entry.
    LOADSKELETON2DFROMSPINEFILE_0_L_S_F_L_L(3, file.c_str(), 2.0f, atlas, 1);
    DELETESKELETON2D_0_L(3);
    std::uint32_t after = 0;
    for (const SubImageEntry* e = ImageTable().Find(static_cast<std::uint32_t>(atlas))->subImages; e;
         e = e->next)
        ++after;
    EXPECT_EQ(after, atlasChildren);
}

TEST_F(SpineFiles, ADeletedAtlasLeavesAttachmentsWithoutPicture) {
    const int atlas = LoadAtlas();
    // The last argument 0 skips "animations", so the skeleton has bones, slots and attachments but
    // no animations.
    LOADSKELETON2DFROMSPINEFILE_0_L_S_F_L_L(4, Write("a.json", kFull).c_str(), 1.0f, atlas, 0);
    Skeleton2D* s = Skeleton2DTable().Find(4);
    ASSERT_TRUE(s && !s->attachments.empty());
    EXPECT_TRUE(s->animations.empty());
    // Deleting the atlas image leaves every attachment without a picture rather than pointing at
    // the freed image.
    DELETEIMAGE_0_L(atlas);
    for (cSprite* a : s->attachments) EXPECT_EQ(a->GetImage(), nullptr);
    // Update and Draw must still run with picture-less attachments.
    s->Update(0.1f);
    s->Draw();
    DELETESKELETON2D_0_L(4);
}

// Each case loads with no error and no warning, and the attachment count shows how "skins" was
// read. An array of skins gives none, and "Default" is found because member names are matched
// without case. A type "Region" is not a region, since type text keeps its case. A file with no
// "skins" gives none.
TEST_F(SpineFiles, SilentCases) {
    struct Case {
        const char* json;
        std::size_t attachments;
    } const cases[] = {
        {R"({"bones":[{"name":"b"}],"slots":[{"name":"s","bone":"b"}],"skins":[{"default":{"s":{"a":{}}}}]})",
         0},
        {R"({"bones":[{"name":"b"}],"slots":[{"name":"s","bone":"b"}],"skins":{"Default":{"s":{"a":{}}}}})",
         1},
        {R"({"bones":[{"name":"b"}],"slots":[{"name":"s","bone":"b"}],"skins":{"default":{"s":{"a":{"type":"Region"}}}}})",
         0},
        {R"({"bones":[{"name":"b"}],"slots":[{"name":"s","bone":"b"}]})", 0},
    };
    // Each case gets its own ID, because every loaded skeleton stays registered until the fixture
    // ends.
    int id = 10;
    for (const Case& c : cases) {
        // Every case overwrites "s.json"; the load reads it right away, so no earlier case's text
        // is seen. Animations are not read (last argument 0), so the absence of "animations" is
        // silent here.
        LOADSKELETON2DFROMSPINEFILE_0_L_S_F_L_L(id, Write("s.json", c.json).c_str(), 1.0f, 0, 0);
        ASSERT_NE(Skeleton2DTable().Find(static_cast<std::uint32_t>(id)), nullptr);
        EXPECT_EQ(Skeleton2DTable().Find(static_cast<std::uint32_t>(id))->attachments.size(), c.attachments)
            << c.json;
        ++id;
    }
    EXPECT_TRUE(reports_.Errors().empty());
    EXPECT_TRUE(reports_.Warnings().empty());
}

TEST_F(SpineFiles, EveryFailureEndingKeepsAUsableSkeleton) {
    // A valid bones-and-slots prefix, with a trailing comma, so the cases from "animations" on
    // fail only in the part they change. The helpers wrap a body in the animation "a", a bone "b"
    // timeline or a slot "s" timeline.
    const std::string bones = R"("bones":[{"name":"b"}],"slots":[{"name":"s","bone":"b"}],)";
    auto anim = [&](const std::string& body) { return "{" + bones + R"("animations":{"a":)" + body + "}}"; };
    auto bone = [&](const std::string& timeline) { return anim(R"({"bones":{"b":{)" + timeline + "}}})"); };
    auto slot = [&](const std::string& timeline) { return anim(R"({"slots":{"s":{)" + timeline + "}}})"); };
    // Each case fixes every section checked before its own, so the expected ending is the first
    // failure the loader meets. Two orders show here. A keyframe's curve is checked before its
    // time, so {"curve":[]} fails on the curve. In the rotation case with two keys, the first key
    // is accepted and the second fails for lacking an angle.
    struct Case {
        std::string json, ending;
    } const cases[] = {
        {"[1]", "JSON root is not an object"},
        {"{}", "JSON bones is missing or not an array"},
        {R"({"bones":[]})", "no bones found"},
        {R"({"bones":[{"name":"a"},3]})", "bone is not an object"},
        {R"({"bones":[{}]})", "bone has no elements"},
        {R"({"bones":[{"x":1}]})", "bone has no name"},
        {R"({"bones":[{"name":1}]})", "bone name is not a string"},
        {R"({"bones":[{"name":"b"}]})", "JSON slots is missing or not an array"},
        {R"({"bones":[{"name":"b"}],"slots":[]})", "no slots found"},
        {R"({"bones":[{"name":"b"}],"slots":[1]})", "slot is not an object"},
        {R"({"bones":[{"name":"b"}],"slots":[{}]})", "slot has no elements"},
        {R"({"bones":[{"name":"b"}],"slots":[{"bone":"b"}]})", "slot has no name"},
        {R"({"bones":[{"name":"b"}],"slots":[{"name":2}]})", "slot name is not a string"},
        {R"({"bones":[{"name":"b"}],"slots":[{"name":"s"}]})", "slot has no bone"},
        {R"({"bones":[{"name":"b"}],"slots":[{"name":"s","bone":1}]})", "slot bone is not a string"},
        {R"({"bones":[{"name":"b"}],"slots":[{"name":"s","bone":"c"}]})", "slot bone does not exist"},
        {"{" + bones + R"("x":1})", "JSON animations is missing or not an object"},
        {"{" + bones + R"("animations":{}})", "no animations found"},
        {anim("3"), "JSON animation is missing or not an object"},
        {anim(R"({"bones":[]})"), "JSON bone animation is not an object"},
        {anim(R"({"bones":{"b":[]}})"), "JSON animation bone is not an object"},
        {bone(R"("rotate":{})"), "JSON animation bone rotation is not an array"},
        {bone(R"("rotate":[1])"), "JSON rotation keyframe is not an object"},
        {bone(R"("rotate":[{"time":0,"angle":1,"curve":[1,2]}])"),
         "JSON rotation keyframe curve must have 4 values"},
        {bone(R"("rotate":[{"time":0,"angle":1,"curve":[1,2,"3",4]}])"),
         "JSON rotation keyframe curve values must be numbers"},
        {bone(R"("rotate":[{"angle":1}])"), "JSON rotation keyframe must have a time value"},
        {bone(R"("rotate":[{"time":0,"angle":1},{"time":1}])"),
         "JSON rotation keyframe must have an angle value"},
        {bone(R"("translate":1)"), "JSON animation bone translation is not an array"},
        {bone(R"("translate":[[]])"), "JSON translation keyframe is not an object"},
        {bone(R"("translate":[{"curve":[]}])"), "JSON translation keyframe curve must have 4 values"},
        {bone(R"("translate":[{"curve":[1,1,1,null]}])"),
         "JSON translation keyframe curve values must be numbers"},
        {bone(R"("translate":[{"x":1}])"), "JSON translation keyframe must have a time value"},
        {bone(R"("translate":[{"time":0,"y":1}])"), "JSON translation keyframe must have an X value"},
        {bone(R"("translate":[{"time":0,"x":1}])"), "JSON translation keyframe must have a Y value"},
        {bone(R"("scale":"x")"), "JSON animation bone scale is not an array"},
        {bone(R"("scale":[true])"), "JSON scale keyframe is not an object"},
        {bone(R"("scale":[{"curve":[1,2,3]}])"), "JSON scale keyframe curve must have 4 values"},
        {bone(R"("scale":[{"curve":[1,2,3,{}]}])"), "JSON scale keyframe curve values must be numbers"},
        {bone(R"("scale":[{}])"), "JSON scale keyframe must have a time value"},
        {bone(R"("scale":[{"time":1}])"), "JSON scale keyframe must have an X value"},
        {bone(R"("scale":[{"time":1,"x":2}])"), "JSON scale keyframe must have a Y value"},
        {anim(R"({"slots":1})"), "JSON slot animation is not an object"},
        {anim(R"({"slots":{"s":1}})"), "JSON animation slot is not an object"},
        {slot(R"("color":{})"), "JSON animation slot color is not an array"},
        {slot(R"("color":[0])"), "JSON color keyframe is not an object"},
        {slot(R"("color":[{"curve":[0]}])"), "JSON color keyframe curve must have 4 values"},
        {slot(R"("color":[{"curve":[0,0,0,"0"]}])"), "JSON color keyframe curve values must be numbers"},
        {slot(R"("color":[{"color":"ffffffff"}])"), "JSON color keyframe must have a time value"},
        {slot(R"("color":[{"time":0,"color":1}])"), "JSON color keyframe must have an color value"},
        {slot(R"("attachment":{})"), "JSON animation slot attachment is not an array"},
        {slot(R"("attachment":[1])"), "JSON attachment keyframe is not an object"},
        {slot(R"("attachment":[{"name":"x"}])"), "JSON attachment keyframe must have a time value"},
    };
    int id = 100;
    for (const Case& c : cases) {
        // Clears the earlier cases' errors, so LastError belongs to this load.
        reports_.TakeErrors();
        // Passes 1 so animations are read; most endings lie inside them.
        LOADSKELETON2DFROMSPINEFILE_0_L_S_F_L_L(id, Write("f.json", c.json).c_str(), 1.0f, 0, 1);
        EXPECT_EQ(reports_.LastError(), "Failed to load Spine skeleton, " + c.ending) << c.json;
        Skeleton2D* s = Skeleton2DTable().Find(static_cast<std::uint32_t>(id));
        ASSERT_NE(s, nullptr) << c.json; // registered whatever the load reported
        // Whatever the loader built before stopping must be playable: each animation it kept is
        // played, then the skeleton is updated, drawn and deleted.
        for (const Animation2D& a : s->animations) s->PlayAnimation(a.name.GetText(), 0.0f, 1, 0.0f);
        s->Update(0.7f);
        s->Draw();
        DELETESKELETON2D_0_L(id);
        ++id;
    }
}

TEST_F(SpineFiles, CommandChecks) {
    const std::string file =
        Write("ok.json", R"({"bones":[{"name":"b"}],"slots":[{"name":"s","bone":"b"}]})");
    // ID 0 is refused before anything is read.
    LOADSKELETON2DFROMSPINEFILE_0_L_S_F_L_L(0, file.c_str(), 1.0f, 0, 0);
    // ID 5 is taken by an empty skeleton, so the next load into it is refused.
    CREATESKELETON2D_0_L(5);
    LOADSKELETON2DFROMSPINEFILE_0_L_S_F_L_L(5, file.c_str(), 1.0f, 0, 0);
    // An atlas ID that names no image is refused. Unlike a parse failure, this leaves nothing
    // registered, as the check for ID 6 shows.
    LOADSKELETON2DFROMSPINEFILE_0_L_S_F_L_L(6, file.c_str(), 1.0f, 4242, 0);
    // The form without an ID returns 0 when refused, yet its message names 100001. The automatic
    // ID is chosen before the atlas check, and since nothing was registered the next automatic
    // load gets 100001 again.
    EXPECT_EQ(LOADSKELETON2DFROMSPINEFILE_L_S_F_L_L(file.c_str(), 1.0f, 4242, 0), 0);
    EXPECT_EQ(reports_.Errors(), (std::vector<std::string>{
                                     "Failed to load 2D skeleton 0, ID must be greater than 0",
                                     "Failed to load 2D skeleton 5 - ID already exists",
                                     "Failed to load 2D skeleton 6 - Atlas image 4242 does not exist",
                                     "Failed to load 2D skeleton 100001 - Atlas image 4242 does not exist",
                                 }));
    EXPECT_EQ(GETSKELETON2DEXISTS_L_L(6), 0);
    const int id = LOADSKELETON2DFROMSPINEFILE_L_S_F_L_L(file.c_str(), 1.0f, 0, 0);
    EXPECT_EQ(id, 100001);
    // The one-bone file loads through the automatic form with the same content as one loaded by
    // ID.
    EXPECT_EQ(Skeleton2DTable().Find(static_cast<std::uint32_t>(id))->bones.size(), 1u);
}

TEST_F(SpineFiles, AReportThatEndsTheRunStillLeavesTheSkeletonRegistered) {
    const std::string noBones = Write("none.json", R"({"bones":[]})");
    const std::string noFolders = Write("none.scon", "{}");
    // Error mode 2 makes a report throw out of the command; mode 1 is restored before the checks.
    SetErrorMode(2);
    EXPECT_ANY_THROW(LOADSKELETON2DFROMSPINEFILE_0_L_S_F_L_L(7, noBones.c_str(), 1.0f, 0, 1));
    // The Spriter loader is given a ".scon" file holding "{}" and stops at the missing folder
    // array.
    EXPECT_ANY_THROW(LOADSKELETON2DFROMSPRITERFILE_0_L_S_F_L(8, noFolders.c_str(), 1.0f, 0));
    SetErrorMode(1);
    EXPECT_EQ(reports_.Errors(),
              (std::vector<std::string>{
                  "Failed to load Spine skeleton, no bones found",
                  "Failed to load Spriter skeleton, folder element is missing or is not an array",
              }));
    // Both skeletons are registered even though the reports threw, so a caller catching the throw
    // still has IDs to delete.
    EXPECT_EQ(GETSKELETON2DEXISTS_L_L(7), 1);
    EXPECT_EQ(GETSKELETON2DEXISTS_L_L(8), 1);
}

} // namespace

namespace {

TEST_F(SpineFiles, AHundredThousandBoneChainLoadsAndPoses) {
    // Builds a chain in which each bone names the previous one as parent and sits 1 to its right.
    // The single slot sits on the last bone, because an empty slot array would fail the load.
    std::string json = R"({"bones":[{"name":"b0"})";
    constexpr int kBones = 100000;
    for (int i = 1; i < kBones; ++i)
        json +=
            R"(,{"name":"b)" + std::to_string(i) + R"(","parent":"b)" + std::to_string(i - 1) + R"(","x":1})";
    json += R"(],"slots":[{"name":"s","bone":"b99999"}]})";
    LOADSKELETON2DFROMSPINEFILE_0_L_S_F_L_L(1, Write("chain.json", json).c_str(), 1.0f, 0, 0);
    Skeleton2D* s = Skeleton2DTable().Find(1);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->bones.size(), static_cast<std::size_t>(kBones));
    SETSKELETON2DPOSITION_0_L_F_F(1, 5.0f, 0.0f);
    // Moving the skeleton to x 5 poses the whole chain: bone 99999 ends at 5 + 99999 × 1, and its
    // parent is bone 99998.
    EXPECT_FLOAT_EQ(GETSKELETON2DBONECURRX_F_L_L(1, kBones - 1), 5.0f + (kBones - 1));
    EXPECT_EQ(GETSKELETON2DBONEPARENT_L_L_L(1, kBones - 1), kBones - 2);
    EXPECT_TRUE(reports_.Errors().empty());
}

} // namespace
