// Skeleton files with image folders and mainlines, written from the format's tables with images
// made by ImageMagick: what a load builds (counts cross-checked with Python's json), the sprite
// pools, the mainline's parents and draw order, every failure ending (each followed by a play,
// update, draw and delete), the image-name and index checks, and the load commands' own checks.
#include "anim2d/skeleton2d.h"
#include "anim2d/skeleton2d_commands.h"
#include "anim2d/skeleton2d_json.h"
#include "commands/command_handlers.h"
#include "interpreter/run_program_support.h"
#include "scene2d/image.h"
#include "scene2d/image_load.h"
#include "scene2d/sprite.h"
#include "skeleton2d_support.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <typeinfo>

using namespace QEL;
using namespace QELTest;

namespace {

// Spriter loads share the temp folder: image names in a file are looked up there, so MakePng
// writes beside the JSON that Load writes.
class SpriterFiles : public SkeletonFileTest {
protected:
    void MakePng(const std::string& name, const char* size, const char* colour) {
        EXPECT_TRUE(QELTest::RunTool({"convert", "-size", size, std::string("xc:") + colour, dir_ / name}));
    }
    // Every call overwrites "s.json" and loads it with no atlas. It returns whatever the table
    // holds for the ID, which is also the case after a reported failure, so callers check reports_
    // separately.
    Skeleton2D* Load(int id, const std::string& json, float scale = 1.0f) {
        LOADSKELETON2DFROMSPRITERFILE_0_L_S_F_L(id, Write("s.json", json).c_str(), scale, 0);
        return Skeleton2DTable().Find(static_cast<std::uint32_t>(id));
    }
};

// Folder 0 holds red.png (pivot 0.25, 0.5) and blue.png (width only); folder 1 has no file list;
// folder 2 a file without a name. Two entities; three "obj_info" elements, one not a bone.
// "walk" (1000 ms, default curve instant): bones upper and lower (lower's parent upper), objects
// "hand" (on lower) and "shield" (on the root) both showing red.png, swapping draw order at 500.
// "idle" (520 ms): its first mainline key has no bone_ref, so its tracks are named from key 1 on.
const char* kWalk = R"({
 "folder": [
  {"file": [{"name": "red.png", "width": 16, "height": 8, "pivot_x": 0.25, "pivot_y": 0.5},
            {"name": "blue.png", "width": 8}]},
  {"id": 1},
  {"FILE": [{"width": "4"}]}
 ],
 "entity": [{
  "obj_info": [{"name": "upper", "type": "bone", "w": 100}, {"name": "lower", "Type": "BONE"},
               {"name": "box", "type": "box"}],
  "animation": [
   {"name": "walk", "length": 1000,
    "mainline": {"key": [
     {"time": 0, "curve_type": "instant",
      "bone_ref": [{"timeline": 0}, {"timeline": 1, "parent": 0}],
      "object_ref": [{"timeline": "2", "parent": 1}, {"timeline": "3"}]},
     {"time": 500,
      "bone_ref": [{"timeline": 0}, {"timeline": 1, "parent": 0}],
      "object_ref": [{"timeline": "3"}, {"timeline": "2", "parent": 1}, {"timeline": "9"}]}]},
    "timeline": [
     {"name": "upper", "obj": 0, "key": [
      {"time": 0, "bone": {"x": 5, "y": 10, "angle": 30, "scale_x": 2}},
      {"time": 500, "curve_type": "Linear", "bone": {"angle": 90}}]},
     {"name": "lower", "obj": 1, "key": [
      {"curve_type": "bezier", "c1": 0.1, "c2": 0.2, "c3": 0.3, "c4": 0.4, "bone": {"x": 100}}]},
     {"name": "hand", "key": [
      {"time": 0, "object": {"folder": 0, "file": 0, "a": 0.5}},
      {"time": 500, "object": {"folder": 0.2, "file": 0, "pivot_y": 0.25, "a": 1.2, "y": 10, "x": "3"}}]},
     {"name": "shield", "key": [{"object": {"folder": 0, "file": 0, "pivot_x": 0.75}}]}
    ]},
   {"name": "idle", "length": 520,
    "mainline": {"key": [
     {"time": 0, "object_ref": [{"timeline": "1"}, {"timeline": "2"}, {"timeline": "2"}]},
     {"time": 200, "bone_ref": [], "object_ref": [{"timeline": "2"}, {"timeline": "1"}]}]},
    "timeline": [
     {"name": "unused", "obj": 0, "key": []},
     {"name": "a", "key": [{"time": 0, "object": {"folder": 0, "file": 1}},
                           {"time": 500, "object": {"folder": -1, "file": 1}}]},
     {"name": "b", "key": [{"object": {"folder": 0, "file": 0}}]}
    ]}
  ]},
  {"obj_info": []}
 ]
})";

TEST_F(SpriterFiles, WhatALoadBuilds) {
    MakePng("red.png", "6x4", "red");
    MakePng("blue.png", "6x6", "blue");
    // Scale 2 doubles positions, sizes and offsets below; angles, scales and pivots are not
    // scaled.
    Skeleton2D* s = Load(3, kWalk, 2.0f);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(reports_.Errors().empty()) << reports_.LastError();
    // The second entity, with empty "obj_info", is never read; the warning names the first-entity
    // rule.
    EXPECT_EQ(reports_.Warnings(),
              (std::vector<std::string>{
                  "Spriter skeleton contains more than one entity, QEL will only load the first entity"}));
    EXPECT_EQ(s->spriterMode, 1);

    // Counts against Python's own reading of the file: bones, animations, slots.
    int status = -1;
    // Python counts independently: bones = obj_info entries + 1 for the added root (3 + 1 = 4),
    // animations = 2, and slots = the largest object_ref count in any animation's first mainline
    // key ("idle" has 3, "walk" 2).
    const std::string counts =
        RunTool({"python3", "-c",
                 "import json,sys; e=json.load(open(sys.argv[1]))['entity'][0]; a=e['animation'];"
                 "print('bones=%d animations=%d slots=%d' % (len(e['obj_info'])+1, len(a),"
                 " max(len(x['mainline']['key'][0].get('object_ref',[])) for x in a)))",
                 dir_ / "s.json"},
                status, dir_.Path());
    ASSERT_EQ(status, 0) << counts;
    EXPECT_EQ(s->bones.size(), static_cast<std::size_t>(ValueAfter(counts, "bones")));
    EXPECT_EQ(s->animations.size(), static_cast<std::size_t>(ValueAfter(counts, "animations")));
    EXPECT_EQ(s->slots.size(), static_cast<std::size_t>(ValueAfter(counts, "slots")));

    // Bones: named ones flags 23 and length 200, the unnamed one 7, the root last with 31.
    ASSERT_EQ(s->bones.size(), 4u);
    // Every "obj_info" entry becomes a bone, including the unnamed "box", and the added root
    // "QELRoot" comes last. The mask leaves out the world-done flag, which posing after the load
    // sets.
    const std::uint32_t flags[4] = {23, 23, 7, 31};
    const char* names[4] = {"upper", "lower", "", "QELRoot"};
    const float lengths[4] = {200, 200, 0, 200};
    for (std::size_t i = 0; i < 4; ++i) {
        const Bone2D& b = s->bones[i];
        EXPECT_EQ(b.flags & ~kBoneWorldDone, flags[i]) << i;
        EXPECT_STREQ(b.name.GetText(), names[i]);
        EXPECT_FLOAT_EQ(b.length, lengths[i]);
        EXPECT_EQ(b.skeleton, s);
        EXPECT_FLOAT_EQ(b.setupX + b.setupY + b.setupAngle, 0.0f); // no rest pose from the file
    }
    EXPECT_EQ(s->bones[2].parent, nullptr); // no parent from the file, and no track moves it
    // Slots get no name and no setup bone from the file; their bones come only from mainline
    // object_ref parents.
    for (const auto& slot : s->slots) {
        EXPECT_STREQ(slot->name.GetText(), "");
        EXPECT_EQ(slot->setupBone, nullptr);
    }

    // Folders, files and their sprites: the first instance of each file, in order.
    ASSERT_EQ(s->folders.size(), 3u);
    ASSERT_EQ(s->folders[0]->files.size(), 2u);
    EXPECT_TRUE(s->folders[1]->files.empty());
    ASSERT_EQ(s->folders[2]->files.size(), 1u);
    const Anim2DFile& redFile = *s->folders[0]->files[0];
    cSprite* red = redFile.instances[0].sprite;
    cSprite* blue = s->folders[0]->files[1]->instances[0].sprite;
    cSprite* plain = s->folders[2]->files[0]->instances[0].sprite;
    EXPECT_FLOAT_EQ(redFile.pivotX, 0.25f);
    EXPECT_FLOAT_EQ(redFile.pivotY, 0.5f);
    EXPECT_EQ(s->folders[0]->files[1]->pivotY, 0.0f); // absent: engine pivot 0
    // The sprite takes the file's size times the scale: 16 × 2 = 32 and 8 × 2 = 16. Its offsets
    // are pivot times size: 0.25 × 32 = 8 and 0.5 × 16 = 8.
    EXPECT_FLOAT_EQ(red->width, 32.0f);
    EXPECT_FLOAT_EQ(red->height, 16.0f);
    EXPECT_FLOAT_EQ(red->offsetX, 8.0f);
    EXPECT_FLOAT_EQ(red->offsetY, 8.0f);
    ASSERT_NE(red->GetImage(), nullptr);
    // The picture is the 6-pixel-wide PNG itself; the file's width only sizes the sprite.
    EXPECT_EQ(red->GetImage()->width, 6u);
    EXPECT_NE(blue->width, 16.0f); // only a width: the size is left alone
    // A file with no name loads no image, but its sprite still exists.
    EXPECT_EQ(plain->GetImage(), nullptr);
    EXPECT_EQ(redFile.image, red->GetImage());

    // Two timelines showing red.png in "walk": the second claims a copy sharing the image,
    // appended to the attachments; "idle" claims afresh, so its "b" takes the first sprite.
    ASSERT_EQ(s->attachments.size(), 4u);
    EXPECT_EQ((std::vector<cSprite*>(s->attachments.begin(), s->attachments.begin() + 3)),
              (std::vector<cSprite*>{red, blue, plain}));
    cSprite* copy = s->attachments[3];
    EXPECT_EQ(copy->GetImage(), red->GetImage());
    ASSERT_EQ(redFile.instances.size(), 2u);
    EXPECT_EQ(redFile.instances[1].sprite, copy);

    // "walk": durations in seconds, three entries per array where the closing key applies.
    ASSERT_EQ(s->animations.size(), 2u);
    const Animation2D& walk = s->animations[0];
    EXPECT_FLOAT_EQ(walk.duration, 1.0f);
    ASSERT_EQ(walk.boneTracks.size(), 2u);
    const Anim2DBone& upper = walk.boneTracks[0];
    EXPECT_EQ(upper.boneIndex, 0);
    EXPECT_EQ(upper.timeline, 0);
    EXPECT_STREQ(upper.boneName.GetText(), "upper");
    ASSERT_EQ(upper.rotations.size(), 3u);
    ASSERT_EQ(upper.positions.size(), 3u);
    ASSERT_EQ(upper.scales.size(), 3u);
    // Key 0 takes the default kind (instant: Stepped), key 1 its own ("Linear": plain); the
    // closing key copies key 0 at the duration.
    EXPECT_EQ(KindOf(*upper.rotations[0]), typeid(Anim2DKeyFrameRotationStepped));
    EXPECT_EQ(KindOf(*upper.positions[1]), typeid(Anim2DKeyFramePosition));
    EXPECT_EQ(KindOf(*upper.scales[2]), typeid(Anim2DKeyFrameScaleStepped));
    // Bone keys are scaled and flipped like Spine setup values: x 5 × 2 = 10, y 10 × 2 = 20
    // negated, and angle 30 negated. A scale key without scale_y gives 1.
    EXPECT_FLOAT_EQ(upper.positions[0]->x, 10.0f);
    EXPECT_FLOAT_EQ(upper.positions[0]->y, -20.0f);
    EXPECT_FLOAT_EQ(upper.rotations[0]->angle, -30.0f);
    EXPECT_FLOAT_EQ(upper.scales[0]->x, 2.0f);
    EXPECT_FLOAT_EQ(upper.scales[0]->y, 1.0f);
    EXPECT_FLOAT_EQ(upper.rotations[1]->time, 0.5f);
    EXPECT_FLOAT_EQ(upper.rotations[1]->angle, -90.0f);
    EXPECT_FLOAT_EQ(upper.rotations[2]->time, 1.0f);
    EXPECT_FLOAT_EQ(upper.rotations[2]->angle, -30.0f);
    EXPECT_FLOAT_EQ(upper.positions[2]->y, -20.0f);
    const Anim2DBone& lower = walk.boneTracks[1];
    // "lower" has one key, and the closing key at the duration makes two. The closing copy keeps
    // the bezier kind and the scaled x of 100 × 2 = 200.
    ASSERT_EQ(lower.rotations.size(), 2u);
    for (const auto& key : {lower.positions[0].get(), lower.positions[1].get()}) {
        const auto* c = dynamic_cast<const Anim2DKeyFramePositionCurved*>(key);
        ASSERT_NE(c, nullptr);
        EXPECT_FLOAT_EQ(c->x, 200.0f);
        // The four Spriter values map in order to c1x, c1y, c2x and c2y.
        EXPECT_FLOAT_EQ(c->c1x, 0.1f);
        EXPECT_FLOAT_EQ(c->c1y, 0.2f);
        EXPECT_FLOAT_EQ(c->c2x, 0.3f);
        EXPECT_FLOAT_EQ(c->c2y, 0.4f);
    }
    EXPECT_FLOAT_EQ(lower.positions[1]->time, 1.0f);

    // Parent keys: upper on the root, lower on upper, three each (the mainline closes too).
    auto bonesOf = [&](const PlainKeyArray<Anim2DKeyFrameBone>& keys) {
        std::vector<std::pair<float, const Bone2D*>> out;
        for (const auto& k : keys) out.emplace_back(k.time, k.bone);
        return out;
    };
    const Bone2D* root = &s->bones[3];
    using Parents = std::vector<std::pair<float, const Bone2D*>>;
    // A bone_ref without "parent" gets the added root. "lower" has parent index 0, which is
    // "upper".
    EXPECT_EQ(bonesOf(upper.parents), (Parents{{0.0f, root}, {0.5f, root}, {1.0f, root}}));
    EXPECT_EQ(bonesOf(lower.parents),
              (Parents{{0.0f, &s->bones[0]}, {0.5f, &s->bones[0]}, {1.0f, &s->bones[0]}}));

    // Slot tracks follow the first mainline key's object_ref order: timeline 2 becomes slot 0 and
    // timeline 3 slot 1.
    ASSERT_EQ(walk.slotTracks.size(), 2u);
    const Anim2DSlot& hand = walk.slotTracks[0];
    const Anim2DSlot& shield = walk.slotTracks[1];
    EXPECT_EQ(hand.timeline, 2);
    EXPECT_EQ(hand.slotIndex, 0);
    EXPECT_STREQ(hand.slotName.GetText(), "hand");
    EXPECT_EQ(shield.timeline, 3);
    EXPECT_EQ(shield.slotIndex, 1);
    for (auto* keys : {&hand.colors, &hand.colors}) ASSERT_EQ(keys->size(), 3u);
    ASSERT_EQ(hand.attachments.size(), 3u);
    ASSERT_EQ(hand.offsets.size(), 3u);
    EXPECT_EQ(hand.colors[0]->alpha, 128); // 0.5 x 255 rounded
    EXPECT_EQ(hand.colors[0]->red & hand.colors[0]->green & hand.colors[0]->blue, 255);
    EXPECT_EQ(hand.colors[1]->alpha, 255); // 1.2 clamped
    EXPECT_EQ(hand.colors[2]->alpha, 128);
    // The closing colour key copies key 0 in the stepped kind, as the closing scale key did for
    // "upper".
    EXPECT_EQ(KindOf(*hand.colors[2]), typeid(Anim2DKeyFrameColorStepped));
    EXPECT_FLOAT_EQ(hand.offsets[0]->x, 0.25f); // the file's pivot by default
    EXPECT_FLOAT_EQ(hand.offsets[0]->y, 0.5f);
    // The file's pivot_y is flipped: 0.25 is stored as 1 − 0.25 = 0.75, while the default 0.5
    // stays 0.5.
    EXPECT_FLOAT_EQ(hand.offsets[1]->y, 0.75f); // "pivot_y" 0.25
    // The second key's y 10 × 2 = 20, negated to -20.
    EXPECT_FLOAT_EQ(hand.positions[1]->y, -20.0f);
    EXPECT_FLOAT_EQ(hand.positions[1]->x, 0.0f); // a text where a number belongs: absent
    EXPECT_EQ(hand.attachments[0].sprite, red);
    EXPECT_EQ(hand.attachments[1].sprite, red); // folder 0.2 rounds to 0
    EXPECT_EQ(hand.attachments[2].sprite, red);
    EXPECT_FLOAT_EQ(hand.attachments[2].time, 1.0f);
    EXPECT_STREQ(hand.attachments[0].name.GetText(), "");
    ASSERT_EQ(shield.attachments.size(), 2u);
    // red.png's first sprite is already held by the hand's track, so each shield key gets the
    // copy.
    EXPECT_EQ(shield.attachments[0].sprite, copy);
    EXPECT_EQ(shield.attachments[1].sprite, copy);
    // The shield key's own pivot_x 0.75 replaces the file's 0.25.
    EXPECT_FLOAT_EQ(shield.offsets[1]->x, 0.75f);

    // Bone and draw-order keys: the hand on lower, the shield on the root; the order swaps.
    EXPECT_EQ(bonesOf(hand.bones),
              (Parents{{0.0f, &s->bones[1]}, {0.5f, &s->bones[1]}, {1.0f, &s->bones[1]}}));
    EXPECT_EQ(bonesOf(shield.bones), (Parents{{0.0f, root}, {0.5f, root}, {1.0f, root}}));
    auto orders = [](const Anim2DSlot& t) {
        std::vector<int> out;
        for (const auto& k : t.drawOrders) out.push_back(k.drawIndex);
        return out;
    };
    // A draw index is the object's place in each mainline key's object_ref list. The hand is first
    // at 0, second at 500, and first again in the closing copy; the shield is the reverse.
    EXPECT_EQ(orders(hand), (std::vector<int>{0, 1, 0}));
    EXPECT_EQ(orders(shield), (std::vector<int>{1, 0, 1}));

    // "idle": 520 ms gives no closing key to a key at 500; tracks named from mainline key 1 on
    // hold only that key (nulls removed), and its key 0 was skipped so nothing closes.
    const Animation2D& idle = s->animations[1];
    // 520 ms gives 0.52 s.
    EXPECT_FLOAT_EQ(idle.duration, 0.52f);
    // No bone tracks, because "idle"'s first mainline key has no bone_ref and its second has an
    // empty one.
    EXPECT_TRUE(idle.boneTracks.empty());
    ASSERT_EQ(idle.slotTracks.size(), 3u);
    const Anim2DSlot& a = idle.slotTracks[0];
    const Anim2DSlot& b = idle.slotTracks[1];
    ASSERT_EQ(a.attachments.size(), 2u);
    // The key naming file 1 of folder 0 shows the blue sprite; the key with folder -1 has no
    // sprite and keeps pivot 0.
    EXPECT_EQ(a.attachments[0].sprite, blue);
    EXPECT_EQ(a.attachments[1].sprite, nullptr); // a negative folder: no sprite, pivot 0
    EXPECT_FLOAT_EQ(a.offsets[1]->y, 0.0f);
    ASSERT_EQ(b.attachments.size(), 2u);
    EXPECT_EQ(b.attachments[0].sprite, red); // claimed afresh
    EXPECT_EQ(b.attachments[1].sprite, red);
    // Only the mainline key at 200 ms reaches these tracks. Its object_ref has no parents, so each
    // slot sits on the root.
    EXPECT_EQ(bonesOf(a.bones), (Parents{{0.2f, root}}));
    // In the 200 ms key, timeline "2" is listed first and "1" second, so "b" draws at index 0 and
    // "a" at index 1.
    EXPECT_EQ(orders(a), (std::vector<int>{1}));
    EXPECT_EQ(orders(b), (std::vector<int>{0}));
    // The third track reads the same timeline as the second: the mainline reaches only the first.
    EXPECT_TRUE(idle.slotTracks[2].bones.empty());

    // After the load "walk" shows at time 0: the hand on lower in front (order 0), the slot
    // without a track in "walk" hidden.
    EXPECT_EQ(s->currentAnimation, 0);
    EXPECT_FALSE(s->IsAnimating());
    EXPECT_EQ(s->slots[0]->attachment, red);
    EXPECT_EQ(s->slots[0]->bone, &s->bones[1]);
    EXPECT_EQ(s->bones[1].parent, &s->bones[0]);
    EXPECT_EQ(s->bones[0].parent, root);
    EXPECT_TRUE(red->flags & kSpriteVisible);
    EXPECT_TRUE(copy->flags & kSpriteVisible);
    // blue.png shows in no "walk" track, so its sprite stays hidden.
    EXPECT_FALSE(blue->flags & kSpriteVisible);
    // In "idle" the third track claims the copy: "b" holds the first sprite.
    PLAYSKELETON2DANIMATION_0_L_S_F_L_F(3, "idle", 0.3f, 1, 0.0f);
    EXPECT_EQ(s->slots[0]->attachment, blue);
    EXPECT_EQ(s->slots[1]->attachment, red);
    EXPECT_EQ(s->slots[2]->attachment, copy);
    EXPECT_TRUE(blue->flags & kSpriteVisible);
    // One update and draw on the played "idle" before the delete.
    s->Update(0.1f);
    s->Draw();
    DELETESKELETON2D_0_L(3);
}

// A minimal file around one animation body; `objects` and `timelines` fill the first animation.
std::string Minimal(const std::string& animation, const std::string& folder = R"({"file":[{}]})",
                    const std::string& extra = "") {
    // Builds a file with one bone "b" and a second "obj_info" entry with no type, which still
    // becomes a bone. CommandChecks sees three bones: these two plus the root. The default folder
    // holds one file without a name, which gives one attachment with no image.
    return R"({"folder":[)" + folder + R"(],"entity":[{"obj_info":[{"type":"bone","name":"b"},{"x":1}],)" +
           R"("animation":[)" + animation + "]}]" + extra + "}";
}
// Mainline keys without "object_ref" are skipped: an empty one is added where none is given.
std::string Animation(std::string refs, const std::string& timelines, const std::string& head = "") {
    // Appends an empty object_ref when the refs lack one, so the mainline key is not skipped.
    if (refs.find("object_ref") == std::string::npos) refs += R"(,"object_ref":[])";
    return R"({"name":"a","length":1000,)" + head + R"("mainline":{"key":[{)" + refs + R"(}]},"timeline":[)" +
           timelines + "]}";
}
// A bone_ref to timeline 0, which kBoneTimeline fills with obj 0 and one empty bone key; together
// they make the smallest valid animation.
const std::string kBoneRef = R"("bone_ref":[{"timeline":0}])";
const std::string kBoneTimeline = R"({"obj":0,"key":[{"bone":{}}]})";

TEST_F(SpriterFiles, EveryFailureEndingKeepsAUsableSkeleton) {
    const std::string ok = Animation(kBoneRef, kBoneTimeline);
    // Puts a valid animation first, so the cases built on it reach the checks of a later
    // animation, whose messages differ from the first's.
    auto second = [&](const std::string& body) { return Minimal(ok + "," + body); };
    auto bones = [&](const std::string& timeline) { return Minimal(Animation(kBoneRef, timeline)); };
    // Adds object_ref entries after the bone_ref, and the given timeline after kBoneTimeline, so
    // object timeline "1" refers to it.
    auto objects = [&](const std::string& refs, const std::string& timeline) {
        return Minimal(Animation(kBoneRef + R"(,"object_ref":)" + refs, kBoneTimeline + "," + timeline));
    };
    // The cases also show the types the loader wants. A bone_ref timeline must be a number ("0"
    // fails), while an object_ref timeline must be text (1 fails, "1" passes). A bezier key with
    // only three of c1 to c4, or with a text c4, fails. The folder index 1e30 is out of range like
    // 1.
    struct Case {
        std::string json, ending;
    } const cases[] = {
        {"[1]", "JSON root is not an object"},
        {"{}", "folder element is missing or is not an array"},
        {R"({"folder":[]})", "no sprite folders found"},
        {R"({"folder":[{"file":[{},3]}]})", "files is not a JSON object"},
        {R"({"folder":[{"file":[{"name":"missing/../x.png"}]}]})", "image missing/../x.png failed to load"},
        {R"({"folder":[{}]})", "JSON entity is missing or not an array"},
        {R"({"folder":[{}],"entity":[]})", "no entities found"},
        {R"({"folder":[{}],"entity":[[]]})", "entity 0 is not an object"},
        {R"({"folder":[{}],"entity":[{"obj_info":{}}]})", "JSON entity obj_info is missing or not an array"},
        {R"({"folder":[{}],"entity":[{"obj_info":[]}]})", "no bones found"},
        {R"({"folder":[{}],"entity":[{"obj_info":[{"x":1},2]}]})", "bone is not an object"},
        {R"({"folder":[{}],"entity":[{"obj_info":[{}]}]})", "bone has no elements"},
        {R"({"folder":[{}],"entity":[{"obj_info":[{"type":"Bone"}]}]})", "bone has no name"},
        {R"({"folder":[{}],"entity":[{"obj_info":[{"type":"bone","name":7}]}]})",
         "bone name is not a string"},
        {R"({"folder":[{}],"entity":[{"obj_info":[{"x":1}]}]})",
         "JSON entity has no animation data. Spriter stores its bone heirarchy in the animation data"},
        {Minimal(""), "no animations found"},
        {Minimal("1"), "animation is not a JSON object"},
        {Minimal("{}"), "animation has no elements"},
        {Minimal(R"({"name":1})"), "animation 0 has no name"},
        {Minimal(R"({"name":"a","mainline":[]})"), "animation 0 has no mainline object"},
        {Minimal(R"({"name":"a","mainline":{}})"), "animation mainline has no elements"},
        {Minimal(R"({"name":"a","mainline":{"x":1},"timeline":{}})"), "animation 0 has no timeline array"},
        {Minimal(R"({"name":"a","mainline":{"x":1},"timeline":[]})"), "animation timeline has no elements"},
        {Minimal(R"({"name":"a","mainline":{"key":{}},"timeline":[1]})"),
         "animation mainline has no key array"},
        {Minimal(R"({"name":"a","mainline":{"key":[]},"timeline":[1]})"),
         "animation mainline key array has no elements"},
        {Minimal(R"({"name":"a","mainline":{"key":[1]},"timeline":[1]})"), "mainline key is not an object"},
        {Minimal(R"({"name":"a","mainline":{"key":[{}]},"timeline":[1]})"),
         "mainline key bone_ref is not an array"},
        {Minimal(R"({"name":"a","mainline":{"key":[{"bone_ref":[]}]},"timeline":[1]})"),
         "bone_ref keys has no elements"},
        {Minimal(Animation(R"("bone_ref":[1,2,3,4])", "1")),
         "animation contains more bone references than there are bones"},
        {second("2"), "animation entry is not an object"},
        {second(R"({"name":"x"})"), "animation entry does not have a length"},
        {second(R"({"length":1,"mainline":[]})"),
         "animation entry does not have a mainline or the mainline is not an object"},
        {second(R"({"length":1,"mainline":{"key":{}}})"),
         "animation mainline does not contain any keys or the keys are not an array"},
        {second(R"({"length":1,"mainline":{"key":[{}]}})"),
         "animation entry does not have a timeline or the timeline is not an array"},
        {Minimal(Animation(R"("curve_type":"cubic",)" + kBoneRef, kBoneTimeline)),
         "unsupported curve type, only instant, linear, and bezier curves are supported"},
        {second(R"({"length":1,"mainline":{"key":[{"bone_ref":[1,2,3,4]}]},"timeline":[]})"),
         "animation mainline contains more bone references than there are bones. Make sure your heirarchy "
         "contains the same structure across all animations, use the alpha setting to hide items rather than "
         "removing them from the heirarchy"},
        {Minimal(Animation(R"("bone_ref":[{"timeline":"0"}])", kBoneTimeline)),
         "bone_ref does not have a timeline ID"},
        {bones(R"({"obj":"0"})"), "bone_ref timeline does not have a bone object"},
        {objects(R"([{"timeline":1}])", "{}"), "object_ref does not have a timeline ID"},
        {bones(R"({"obj":0,"key":[{"time":0,"bone":{}},{"time":1}]})"),
         "bone timeline does not have a bone key"},
        {bones(R"({"obj":0,"key":[{"curve_type":"step","bone":{}}]})"),
         "unsupported curve type, only instant, linear, and bezier curves are supported"},
        {bones(R"({"obj":0,"key":[{"curve_type":"bezier","c1":0,"c2":0,"c3":1,"bone":{}}]})"),
         "bezier curve is missing some values"},
        {objects(R"([{"timeline":"1"}])", R"({"key":[{"object":{}},{"bone":{}}]})"),
         "slot timeline does not have an object key"},
        {objects(R"([{"timeline":"1"}])",
                 R"({"key":[{"curve_type":1,"object":{}},{"curve_type":"","object":{}}]})"),
         "unsupported curve type, only instant, linear, and bezier curves are supported"},
        {objects(R"([{"timeline":"1"}])",
                 R"({"key":[{"curve_type":"BEZIER","c1":0,"c2":0,"c3":1,"c4":"1","object":{}}]})"),
         "bezier curve is missing some values"},
        // Indices from the file, checked before use (our endings).
        {Minimal(Animation(R"("bone_ref":[{"timeline":1}])", kBoneTimeline)),
         "bone_ref timeline index is out of range"},
        {bones(R"({"obj":3})"), "bone_ref timeline obj index is out of range"},
        {bones(R"({"obj":-1})"), "bone_ref timeline obj index is out of range"},
        {objects(R"([{"timeline":"2"}])", "{}"), "object_ref timeline index is out of range"},
        {objects(R"([{"timeline":"-1"}])", "{}"), "object_ref timeline index is out of range"},
        {objects(R"([{"timeline":"1"}])", R"({"key":[{"object":{"folder":1,"file":0}}]})"),
         "object folder index is out of range"},
        {objects(R"([{"timeline":"1"}])", R"({"key":[{"object":{"folder":1e30,"file":0}}]})"),
         "object folder index is out of range"},
        {objects(R"([{"timeline":"1"}])", R"({"key":[{"object":{"folder":0,"file":1}}]})"),
         "object file index is out of range"},
        {Minimal(Animation(R"("bone_ref":[{"timeline":0,"parent":1}])", kBoneTimeline)),
         "bone_ref parent index is out of range"},
    };
    int id = 100;
    for (const Case& c : cases) {
        // Clears earlier errors so LastError is this case's.
        reports_.TakeErrors();
        LOADSKELETON2DFROMSPRITERFILE_0_L_S_F_L(id, Write("f.json", c.json).c_str(), 1.0f, 0);
        EXPECT_EQ(reports_.LastError(), "Failed to load Spriter skeleton, " + c.ending) << c.json;
        Skeleton2D* s = Skeleton2DTable().Find(static_cast<std::uint32_t>(id));
        ASSERT_NE(s, nullptr) << c.json; // registered whatever the load reported
        // The Spriter flag is set even when parsing stops at the root.
        EXPECT_EQ(s->spriterMode, 1);
        for (const Animation2D& a : s->animations) {
            // After any stopped load, each slot track holds as many bone keys as draw-order keys,
            // and no parent key is left without a bone. Each animation kept is then played,
            // updated and drawn.
            for (const Anim2DSlot& t : a.slotTracks) EXPECT_EQ(t.bones.size(), t.drawOrders.size());
            for (const Anim2DBone& t : a.boneTracks)
                for (const auto& k : t.parents) EXPECT_NE(k.bone, nullptr) << c.json;
            s->PlayAnimation(a.name.GetText(), 0.0f, 1, 0.0f);
            s->Update(0.7f);
            s->Draw();
        }
        DELETESKELETON2D_0_L(id);
        ++id;
    }
}

// Keys of every easing, two at one time (a zero-length span), angles across the turn, colour and
// pivot changes, a mainline that swaps parents and draw order; "two" defaults to a bezier curve.
const char* kEasings = R"({
 "folder": [{"file": [{"name": "p.png", "width": 8, "height": 4, "pivot_x": 0.5}]}],
 "entity": [{
  "obj_info": [{"name": "a", "type": "bone"}, {"name": "b", "type": "bone"}],
  "animation": [
   {"name": "one", "length": 1000,
    "mainline": {"key": [
     {"time": 0, "bone_ref": [{"timeline": 0}, {"timeline": 1, "parent": 0}],
      "object_ref": [{"timeline": "2", "parent": 1}, {"timeline": "3"}]},
     {"time": 400, "bone_ref": [{"timeline": 1}, {"timeline": 0, "parent": 0}],
      "object_ref": [{"timeline": "3", "parent": 1}, {"timeline": "2"}]}]},
    "timeline": [
     {"obj": 0, "key": [
      {"time": 0, "curve_type": "instant", "bone": {"x": 3, "angle": 170, "scale_x": 2}},
      {"time": 250, "bone": {"x": -7, "y": 4, "angle": 190, "scale_y": -1}},
      {"time": 600, "curve_type": "bezier", "c1": 0.2, "c2": 0.9, "c3": 0.7, "c4": -0.3,
       "bone": {"y": 30, "angle": 10, "scale_x": 0.5}}]},
     {"obj": 1, "key": [
      {"time": 0, "bone": {"x": 1, "angle": 350}},
      {"time": 500, "bone": {"x": 9, "angle": 20}},
      {"time": 500, "curve_type": "bezier", "c1": 0.5, "c2": 0, "c3": 0.5, "c4": 1, "bone": {"x": -9}}]},
     {"key": [
      {"time": 0, "object": {"folder": 0, "file": 0, "a": 0.25, "angle": 45, "scale_x": -1.5}},
      {"time": 300, "curve_type": "bezier", "c1": 0.1, "c2": 0.4, "c3": 0.8, "c4": 1.2,
       "object": {"folder": 0, "file": 0, "a": 1, "x": 12, "pivot_y": 0.25}},
      {"time": 700, "curve_type": "instant", "object": {"folder": 0, "file": 0, "a": 0.6, "y": 5}}]},
     {"key": [{"time": 200, "object": {"folder": 0, "file": 0, "angle": 300, "scale_y": 3}}]}
    ]},
   {"name": "two", "length": 800,
    "mainline": {"key": [{"time": 0, "curve_type": "bezier", "c1": 0.3, "c2": 0.1, "c3": 0.6, "c4": 0.9,
      "bone_ref": [{"timeline": 0}], "object_ref": [{"timeline": "1", "parent": 0}]}]},
    "timeline": [
     {"obj": 1, "key": [{"time": 0, "c1": 0.3, "c2": 0.1, "c3": 0.6, "c4": 0.9, "bone": {"angle": -100}},
                       {"time": 400, "curve_type": "linear", "bone": {"angle": 100, "x": 6}}]},
     {"key": [{"time": 0, "c1": 0, "c2": 1, "c3": 1, "c4": 0, "object": {"folder": 0, "file": 0, "a": 0.1}},
              {"time": 600, "curve_type": "instant", "object": {"folder": 0, "file": 0, "a": 0.9, "x": -4}}]}
    ]}
  ]}]
})";

// The tracks' sample tables are a copy of their keys laid out for speed: a skeleton sampling its
// key objects must pose bit for bit the same through plays, blends, frames on keys and reverse play.
TEST_F(SpriterFiles, SampleTablesPoseAsTheKeysDo) {
    // The image lets every object key resolve to a sprite with a picture.
    MakePng("p.png", "8x4", "red");
    Skeleton2D* tabled = Load(1, kEasings);
    Skeleton2D* keyed = Load(2, kEasings);
    ASSERT_TRUE(tabled && keyed);
    ASSERT_TRUE(reports_.Errors().empty()) << reports_.LastError();
    // Emptying the views of the second load makes it pose from the key objects. The first keeps
    // the built sample tables the loader made, which the next loop confirms.
    for (Animation2D& a : keyed->animations) {
        for (Anim2DBone& t : a.boneTracks) t.view = {};
        for (Anim2DSlot& t : a.slotTracks) t.view = {};
    }
    for (const Animation2D& a : tabled->animations) {
        for (const Anim2DBone& t : a.boneTracks) EXPECT_TRUE(t.view.table.built);
        for (const Anim2DSlot& t : a.slotTracks)
            EXPECT_TRUE(t.view.table.built && t.view.table.attachments && t.view.joined);
    }
    // Collects the pose as raw bits, so the comparison is exact rather than approximate. A missing
    // parent or bone is written as 99. A slot's attachment is written as its place in the
    // attachments, so an empty slot gives the attachment count.
    auto pose = [](const Skeleton2D* s) {
        std::vector<std::uint32_t> out;
        auto put = [&out](std::initializer_list<float> values) {
            for (float v : values) out.push_back(std::bit_cast<std::uint32_t>(v));
        };
        for (const Bone2D& b : s->bones) {
            put({b.localX, b.localY, b.localAngle, b.localScaleX, b.localScaleY, b.worldX, b.worldY,
                 b.worldAngle, b.m00, b.m01, b.m10, b.m11});
            out.push_back(b.parent ? static_cast<std::uint32_t>(b.parent - s->bones.data()) : 99u);
        }
        for (const auto& slot : s->slots) {
            put({slot->x, slot->y, slot->angle, slot->scaleX, slot->scaleY, slot->offsetX, slot->offsetY});
            out.push_back(slot->color);
            out.push_back(static_cast<std::uint32_t>(slot->drawOrder));
            out.push_back(slot->bone ? static_cast<std::uint32_t>(slot->bone - s->bones.data()) : 99u);
            const auto at = std::find(s->attachments.begin(), s->attachments.end(), slot->attachment);
            out.push_back(static_cast<std::uint32_t>(at - s->attachments.begin()));
        }
        return out;
    };
    int checked = 0;
    // Applies the same step to both skeletons and compares their poses after every step; the
    // counter numbers the step in a failure message.
    auto both = [&](auto&& act) {
        act(*tabled);
        act(*keyed);
        ASSERT_EQ(pose(tabled), pose(keyed)) << "check " << checked;
        ++checked;
    };
    both([](Skeleton2D& s) { s.PlayAnimation("one", 0.0f, 1, 0.0f); });
    // 60 steps of 0.037 s cover 2.22 s, more than twice the 1 s length of "one".
    for (int i = 0; i < 60; ++i) both([](Skeleton2D& s) { s.Update(0.037f); });
    // The times include key times (0.25, 0.6, 1.0, 0.0), the two keys that share 0.5, and times
    // between keys, in no sorted order.
    for (float t : {0.25f, 0.5f, 0.6f, 0.0f, 0.3f, 1.0f, 0.7f, 0.2f})
        both([t](Skeleton2D& s) { s.SetAnimationFrame("one", t, 0.0f); });
    // Starts "two" while blending from "one" (last argument 0.4), then runs 30 steps of 0.029 s
    // through the blend.
    both([](Skeleton2D& s) { s.PlayAnimation("two", 0.1f, 1, 0.4f); }); // blend from "one"
    for (int i = 0; i < 30; ++i) both([](Skeleton2D& s) { s.Update(0.029f); });
    both([](Skeleton2D& s) {
        // Restarts "one" near its end with a blend, then plays it backwards with speed -1.
        s.PlayAnimation("one", 0.9f, 1, 0.2f);
        s.SetSpeed(-1.0f);
    });
    for (int i = 0; i < 60; ++i) both([](Skeleton2D& s) { s.Update(0.041f); });
}

// Alpha is multiplied by 255, rounded, then clamped. 0.5 gives 127.5, rounded to 128; 0.001 gives
// 0.255, rounded to 0; 1.2 gives 306, clamped to 255; -3 and -1e30 give 0. Text where the number
// belongs counts as absent and gives 255.
TEST_F(SpriterFiles, AlphaIsRoundedThenClamped) {
    const struct {
        const char* a;
        int alpha;
    } cases[] = {{"0.5", 128},  {"0.001", 0}, {"1.2", 255},  {"-3", 0},
                 {"1e30", 255}, {"-1e30", 0}, {"\"x\"", 255}};
    int id = 1;
    for (const auto& c : cases) {
        const std::string json =
            Minimal(Animation(kBoneRef + R"(,"object_ref":[{"timeline":"1"}])",
                              kBoneTimeline + R"(,{"key":[{"object":{"a":)" + c.a + "}}]}"));
        // Each case gets a new ID, because none is deleted.
        Skeleton2D* s = Load(id++, json);
        ASSERT_NE(s, nullptr);
        ASSERT_FALSE(s->animations.empty());
        ASSERT_FALSE(s->animations[0].slotTracks[0].colors.empty()) << c.a;
        EXPECT_EQ(s->animations[0].slotTracks[0].colors[0]->alpha, c.alpha) << c.a;
    }
    EXPECT_TRUE(reports_.Errors().empty()) << reports_.LastError();
}

TEST_F(SpriterFiles, ImageNamesStayInTheSkeletonsFolder) {
    MakePng("in.png", "2x2", "red");
    // Writing a file in "sub" creates the folder that ImageMagick then writes into.
    ASSERT_TRUE(WriteFile(dir_ / "sub/keep.txt", ""));
    MakePng("sub/deep.png", "2x2", "red");
    const std::string outside = dir_ / "in.png";
    struct Case {
        std::string name;
        bool refused;
    } const cases[] = {
        {"in.png", false},        {"sub/deep.png", false},  {"sub\\deep.png", false},
        {"..x.png", false}, // not a ".." component (no such file: the missing picture)
        {"RAW:" + outside, true}, {"raw:" + outside, true}, {outside, true},
        {"\\in.png", true},       {"sub/../in.png", true},  {"..\\in.png", true},
        {"sub/..", true},
    };
    for (const Case& c : cases) {
        reports_.TakeErrors();
        std::string escaped;
        // Doubles backslashes so the name survives as JSON text.
        for (char ch : c.name) escaped += ch == '\\' ? std::string("\\\\") : std::string(1, ch);
        // The file has only a folder, so each load also fails at the missing entity. The test
        // looks only for the image message among the errors.
        Skeleton2D* s = Load(1, R"({"folder":[{"file":[{"name":")" + escaped + R"("}]}]})");
        ASSERT_NE(s, nullptr);
        const std::vector<std::string> errors = reports_.TakeErrors();
        const bool refused =
            std::find(errors.begin(), errors.end(),
                      "Failed to load Spriter skeleton, image " + c.name + " failed to load") != errors.end();
        EXPECT_EQ(refused, c.refused) << c.name;
        ASSERT_FALSE(s->folders.empty());
        // A refused name still leaves the file's sprite, without an image. An accepted name loads
        // the 2 × 2 picture, with "\" working as a folder separator.
        if (c.refused) {
            ASSERT_EQ(s->attachments.size(), 1u); // the sprite stays, without image
            EXPECT_EQ(s->attachments[0]->GetImage(), nullptr);
            EXPECT_EQ(s->folders[0]->files[0]->image, nullptr);
        } else if (c.name != "..x.png") {
            ASSERT_NE(s->folders[0]->files[0]->image, nullptr) << c.name;
            EXPECT_EQ(s->folders[0]->files[0]->image->width, 2u) << c.name;
        }
        DELETESKELETON2D_0_L(1);
    }
}

TEST_F(SpriterFiles, AMissingImageThatEndsTheRunLeavesNoImageBehind) {
    // Counts every image in the global list, so an image created and not freed during the load
    // would show up.
    auto countImages = [] {
        int count = 0;
        for (cImage* image = GetImageListHead(); image; image = image->listNext) ++count;
        return count;
    };
    const int before = countImages();
    SetErrorMode(2);
    // Error mode 2 makes the missing-image report throw. The image count must be unchanged both
    // right after the throw and after the registered skeleton is deleted.
    EXPECT_ANY_THROW(Load(1, R"({"folder":[{"file":[{"name":"gone.png"}]}]})"));
    SetErrorMode(1);
    EXPECT_EQ(countImages(), before);
    DELETESKELETON2D_0_L(1);
    EXPECT_EQ(countImages(), before);
}

TEST_F(SpriterFiles, ParentKeysThatFormACycleEndAtTheWorldFlag) {
    // Two bones each the parent of the other, and a third its own parent.
    const std::string json =
        Minimal(Animation(R"("bone_ref":[{"timeline":0,"parent":1},{"timeline":1,"parent":0}])",
                          R"({"obj":0,"key":[{"bone":{"x":1}}]},{"obj":1,"key":[{"bone":{"x":2}}]})"),
                R"({"file":[]})", "");
    // The folder has no files, and two bone_refs name each other as parent. The load reports
    // nothing and sets the cycle as the bones' parents, then an update must still return.
    Skeleton2D* s = Load(1, json);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(reports_.Errors().empty()) << reports_.LastError();
    EXPECT_EQ(s->bones[0].parent, &s->bones[1]);
    EXPECT_EQ(s->bones[1].parent, &s->bones[0]);
    s->Update(0.1f);
    const std::string self = Minimal(Animation(R"("bone_ref":[{"timeline":0,"parent":0}])", kBoneTimeline));
    // A single bone that names itself as parent must also update and draw.
    Skeleton2D* t = Load(2, self);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->bones[0].parent, &t->bones[0]);
    t->Update(0.1f);
    t->Draw();
}

TEST_F(SpriterFiles, CommandChecks) {
    const std::string file = Write("ok.json", Minimal(Animation(kBoneRef, kBoneTimeline)));
    // A 1 × 1 image that exists, used below as the atlas.
    const int atlas = CREATEIMAGECOLOR_L_L_L_L_L(1, 2, 3, 255);
    LOADSKELETON2DFROMSPRITERFILE_0_L_S_F_L(0, file.c_str(), 1.0f, 0);
    CREATESKELETON2D_0_L(5);
    LOADSKELETON2DFROMSPRITERFILE_0_L_S_F_L(5, file.c_str(), 1.0f, 0);
    LOADSKELETON2DFROMSPRITERFILE_0_L_S_F_L(6, file.c_str(), 1.0f, 4242);
    EXPECT_EQ(LOADSKELETON2DFROMSPRITERFILE_L_S_F_L(file.c_str(), 1.0f, 4242), 0);
    EXPECT_EQ(reports_.Errors(), (std::vector<std::string>{
                                     "Failed to load 2D skeleton 0, ID must be greater than 0",
                                     "Failed to load 2D skeleton 5 - ID already exists",
                                     "Failed to load 2D skeleton 6 - Atlas image 4242 does not exist",
                                     "Failed to load 2D skeleton 100001 - Atlas image 4242 does not exist",
                                 }));
    EXPECT_EQ(GETSKELETON2DEXISTS_L_L(6), 0);
    // An atlas that exists changes nothing.
    const int id = LOADSKELETON2DFROMSPRITERFILE_L_S_F_L(file.c_str(), 1.0f, atlas);
    EXPECT_EQ(id, 100001);
    Skeleton2D* s = Skeleton2DTable().Find(static_cast<std::uint32_t>(id));
    ASSERT_NE(s, nullptr);
    // Three bones from Minimal's two entries plus the root, and one attachment without an image:
    // Spriter loads do not take pictures from the atlas.
    EXPECT_EQ(s->bones.size(), 3u);
    EXPECT_EQ(s->attachments.size(), 1u);
    EXPECT_EQ(s->attachments[0]->GetImage(), nullptr);
    // A failed load still registers the skeleton.
    EXPECT_EQ(LOADSKELETON2DFROMSPRITERFILE_L_S_F_L(Write("bad.json", "{}").c_str(), 1.0f, 0), 100002);
    EXPECT_EQ(reports_.LastError(),
              "Failed to load Spriter skeleton, folder element is missing or is not an array");
}

TEST_F(SpriterFiles, LoadCommandsInAProgram) {
    const std::string file = Write("ok.json", Minimal(Animation(kBoneRef, kBoneTimeline)));
    // The program stores the automatic load's ID, loads ID 7 twice (the second is refused), and
    // tries an automatic load with the missing atlas 99. It then reads the root bone's index, the
    // length of "a" and whether 7 exists into globals.
    ScriptRun run;
    ASSERT_TRUE(run.Load(R"(
.int automatic
.int refused
.int root
.int exists
.float length
PUSHSTR ")" + file + R"("
PUSHFLOAT 2.0
PUSHINT 0
LOADSKELETON2DFROMSPRITERFILE_L_S_F_L
STOREGINT automatic
PUSHINT 7
PUSHSTR ")" + file + R"("
PUSHFLOAT 1.0
PUSHINT 0
LOADSKELETON2DFROMSPRITERFILE_0_L_S_F_L
PUSHINT 7
PUSHSTR ")" + file + R"("
PUSHFLOAT 1.0
PUSHINT 0
LOADSKELETON2DFROMSPRITERFILE_0_L_S_F_L
PUSHSTR ")" + file + R"("
PUSHFLOAT 1.0
PUSHINT 99
LOADSKELETON2DFROMSPRITERFILE_L_S_F_L
STOREGINT refused
PUSHINT 7
PUSHSTR "QELRoot"
GETSKELETON2DBONE_L_L_S
STOREGINT root
PUSHINT 7
PUSHSTR "a"
GETSKELETON2DANIMATIONTIME_F_L_S
STOREGFLOAT length
PUSHINT 7
GETSKELETON2DEXISTS_L_L
STOREGINT exists
END
)"));
    ASSERT_EQ(run.RunToEnd(), 3) << run.LastError();
    EXPECT_EQ(run.Int("automatic"), 100001);
    EXPECT_EQ(run.Int("refused"), 0);
    // The root "QELRoot" is last of three bones, index 2.
    EXPECT_EQ(run.Int("root"), 2);
    EXPECT_EQ(run.Int("exists"), 1);
    EXPECT_FLOAT_EQ(run.Float("length"), 1.0f);
    // The refused automatic load names 100002 because 100001 was taken by the first load.
    EXPECT_EQ(run.Errors(), (std::vector<std::string>{
                                "Failed to load 2D skeleton 7 - ID already exists",
                                "Failed to load 2D skeleton 100002 - Atlas image 99 does not exist",
                            }));
}

// The loaders' member lookup, byte by byte for ASCII names, finds the first member that full
// caseless comparison finds.
TEST(SkeletonJSONMember, AgreesWithTheObjectsLookup) {
    // The object holds names that differ only in case ("Time" before "time"), names starting with
    // non-ASCII letters, an accented name and an empty name.
    std::unique_ptr<JSONElement> tree(
        ParseJSON("{\"Time\":1,\"time\":2,\"X\":3,\"\\u017fcale_x\":4,\"BONEx\":5,\"bone\":6,"
                  "\"\\u212aey\":7,\"\u00e9t\u00e9\":8,\"\":9}"));
    ASSERT_NE(tree, nullptr);
    const auto* o = static_cast<const JSONObject*>(tree.get());
    // Returns the first pair in stored order that CompareCaseless matches, or nullptr, as the
    // reference for the loaders' lookup.
    auto caseless = [o](const char* name) -> const JSONElement* {
        for (std::uint32_t i = 0; i < o->m_iNumPairs; ++i)
            if (o->m_pPairs[i]->m_sName.CompareCaseless(name) == 0) return o->m_pPairs[i]->m_pElement;
        return nullptr;
    };
    // The names include ones that match several members, only non-ASCII names, an empty name, and
    // none at all; in every case the loaders' lookup must return the same element, including
    // nullptr.
    for (const char* name : {"time", "TIME", "x", "scale_x", "Scale_X", "bonex", "bone", "key", "b", "",
                             "missing", "\u00e9t\u00e9"})
        EXPECT_EQ(SkeletonJSON::Member(o, name), caseless(name)) << name;
}

} // namespace
