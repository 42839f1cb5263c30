// Skeletal animation: imported models played forward, backward and by jumps against the numpy
// reference of animation_reference.py, the playback state machine on a hand-made track, and the
// records' sharing, copying, releasing and scale-key warning.
#include "scene3d/animation3d.h"

#include "scene3d/object3d.h"
#include "scene3d/object_import.h"
#include "scene3d/skeleton3d.h"
#include "support/captured_reports.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace QEL;

namespace {

// The imported-model test needs the assimp sample models at this path.
const std::string kModels = "/usr/share/assimp/models/";

// Sum of absolute component differences, taken as the smaller of the direct and sign-flipped
// forms. For example, (1,0,0,0) against (-1,0,0,0) gives same 2 and flipped 0, so a distance of 0.
float Distance(const Quat& a, const Quat& b) {
    // q and -q are one rotation; the rest poses come from matrices, whose sign is free.
    const float same =
        std::fabs(a.w - b.w) + std::fabs(a.x - b.x) + std::fabs(a.y - b.y) + std::fabs(a.z - b.z);
    const float flipped =
        std::fabs(a.w + b.w) + std::fabs(a.x + b.x) + std::fabs(a.y + b.y) + std::fabs(a.z + b.z);
    return std::min(same, flipped);
}

// Within tolerance, relative once the values pass 1.
void ExpectNear(const Vec3& got, const float* want, float tolerance, const std::string& what) {
    const float g[3] = {got.x, got.y, got.z};
    for (int i = 0; i < 3; ++i) {
        // Bound scaled by the wanted value's size: want 250 with tolerance 1e-5 allows 2.5e-3.
        EXPECT_NEAR(g[i], want[i], tolerance * std::max(1.0f, std::fabs(want[i]))) << what << " axis " << i;
    }
}

// One per bone per recorded frame. It is compared with 14 reference numbers: local position, local
// rotation (w x y z), world position and world rotation, in that order.
struct Pose {
    Vec3 localPosition;
    Quat localRotation;
    Vec3 worldPosition;
    Quat worldRotation;
};

// Passed to LoadModel as its callback; it returns 0 for any object.
std::uint32_t Refuse(cObject3D*) {
    return 0;
}

// Links the child both ways, by its parentBone and by the parent's child list.
Bone3D* NewBone(const char* name, Bone3D* parent = nullptr) {
    auto* bone = new Bone3D;
    bone->name = name;
    if (parent) {
        bone->parentBone = parent;
        parent->AddChild(bone);
    }
    return bone;
}

} // namespace

TEST(Animation3DReference, ImportedKeysMatchNumpyForwardBackwardAndByJumps) {
    QELTest::CapturedReports reports;
    struct Model {
        const char* file;
        std::uint32_t bones;
        std::size_t tracks;
    } models[] = {
        {"glTF2/simple_skin/simple_skin.gltf", 3, 1},
        {"X/anim_test.x", 5, 4},
        {"X/BCN_Epileptic.X", 58, 57},
        {"FBX/animation_with_skeleton.fbx", 20, 15},
    };
    for (const Model& model : models) {
        SCOPED_TRACE(model.file);
        cObject3D object;
        object.LoadModel(("raw:" + kModels + model.file).c_str(), 1, 0.0f, &Refuse);
        ASSERT_TRUE(object.skeleton);
        ASSERT_FALSE(object.animations.empty());
        Skeleton3D& skeleton = *object.skeleton;
        // The bone count is also the stride of poses, used when the check below maps a row back to
        // a frame and bone.
        ASSERT_EQ(skeleton.GetBoneCount(), model.bones);
        Animation3D* animation = object.animations[0];
        EXPECT_EQ(animation->tracks.size(), model.tracks);
        const float duration = animation->duration;
        ASSERT_GT(duration, 0.0f);

        std::vector<float> times;
        std::vector<std::pair<Vec3, Quat>> places;
        std::vector<Pose> poses;
        auto record = [&](int frame) {
            times.push_back(skeleton.GetAnimationTime());
            places.push_back({object.GetLocalPosition(), object.GetLocalRotation()});
            for (std::uint32_t b = 0; b < skeleton.GetBoneCount(); ++b) {
                Bone3D* bone = skeleton.GetBone(b);
                poses.push_back({bone->GetLocalPosition(), bone->GetLocalRotation(), bone->GetWorldPosition(),
                                 bone->GetWorldRotation()});
            }
            (void)frame;
        };
        // The object moves and turns every frame: world poses follow it, local ones do not.
        auto place = [&](int frame) {
            object.SetPosition(0.5f * frame, -0.25f * frame, 2.0f);
            Quat turn = Quat::FromEuler(7.0f * frame, 3.0f * frame, 5.0f * frame);
            object.SetRotation(turn);
        };
        // Loop flag 1 repeats (see the playback table), so 50 steps of a 23rd of the duration run
        // through about 2.17 passes, wrapping twice.
        const float step = duration / 23.0f;
        skeleton.PlayAnimation(animation, 0.0f, -1.0f, 1, 0.0f);
        int frame = 0;
        for (int i = 0; i < 50; ++i, ++frame) {
            place(frame);
            object.Update(step);
            record(frame);
        }
        // Plays backward with steps of 1.37 × step, so the sampled times do not fall on the
        // forward ones.
        skeleton.SetAnimationSpeed(-1.0f);
        for (int i = 0; i < 50; ++i, ++frame) {
            place(frame);
            object.Update(step * 1.37f);
            record(frame);
        }
        // Jumps to random times from -0.2 to 1.2 of the duration, outside the range too, with a
        // fixed seed. SetAnimationFrame must not start playback.
        skeleton.StopAnimation();
        skeleton.SetAnimationSpeed(1.0f);
        std::mt19937 random(29);
        std::uniform_real_distribution<float> when(-0.2f * duration, 1.2f * duration);
        for (int i = 0; i < 50; ++i, ++frame) {
            place(frame);
            skeleton.SetAnimationFrame(animation, when(random), 0.0f);
            EXPECT_EQ(skeleton.IsAnimating(), 0);
            record(frame);
        }

        QELTest::TempDir dir;
        {
            // One line per frame: animation time, the object's local position, and its rotation as
            // w x y z, at 9 significant digits. The script needs these to rebuild each world pose.
            std::ofstream frames(dir / "frames.txt");
            frames.precision(9);
            for (std::size_t f = 0; f < times.size(); ++f) {
                const Vec3& p = places[f].first;
                const Quat& q = places[f].second;
                frames << times[f] << ' ' << p.x << ' ' << p.y << ' ' << p.z << ' ' << q.w << ' ' << q.x
                       << ' ' << q.y << ' ' << q.z << '\n';
            }
        }
        int status = 0;
        // The script gets the model, the same import-step flags the engine used, the frames file,
        // and where to write one line of 14 numbers per bone per frame.
        const std::string output = QELTest::RunTool(
            {QEL_SYSTEM_PYTHON, QEL_SCENE3D_TEST_DIR "/animation_reference.py", kModels + model.file,
             std::to_string(ModelImportSteps(true)), dir / "frames.txt", dir / "reference.txt"},
            status, dir.Path());
        ASSERT_EQ(status, 0) << output;
        std::ifstream reference(dir / "reference.txt");
        // Stops at the first failure so a mismatch does not repeat for every later row.
        for (std::size_t i = 0; i < poses.size() && !::testing::Test::HasFailure(); ++i) {
            float v[14];
            for (float& value : v) ASSERT_TRUE(reference >> value) << "line " << i;
            const Pose& pose = poses[i];
            // Row i belongs to frame i / bones and bone i % bones.
            const std::string what = "frame " + std::to_string(i / model.bones) + " (time " +
                                     std::to_string(times[i / model.bones]) + ") bone " +
                                     std::to_string(i % model.bones);
            ExpectNear(pose.localPosition, v, 1e-5f, what + " local position");
            EXPECT_LT(Distance(pose.localRotation, Quat(v[3], v[4], v[5], v[6])), 1e-5f) << what;
            ExpectNear(pose.worldPosition, v + 7, 1e-4f, what + " world position");
            EXPECT_LT(Distance(pose.worldRotation, Quat(v[10], v[11], v[12], v[13])), 1e-4f) << what;
        }
        float extra = 0.0f;
        // Every reference value must have been consumed; leftovers mean the script saw more nodes
        // than the skeleton holds.
        EXPECT_FALSE(reference >> extra) << "the reference has more nodes than the skeleton has bones";
    }
}

namespace {

// One bone "b" at rest at x = 100 and one untracked bone "c"; the track moves b along x = 10 t
// with keys at 0, 1 and 2 (the duration), and turns it by keys at 1 and 2 only.
struct Rig {
    // The track replaces b's rest x of 100 with 10 t, so X() reads 5 at t 0.5 and 20 at the end.
    // Rotation keys are time, w, x, y, z; before t 1 there is no rotation key.
    Rig() {
        Bone3D* b = NewBone("b");
        b->restPosition = Vec3(100, 0, 0);
        b->SetPosition(100, 0, 0);
        Bone3D* c = NewBone("c");
        c->SetPosition(7, 0, 0);
        skeleton.SetBones({b, c});
        animation->name.Assign("Walk");
        animation->duration = 2.0f;
        AnimationTrack3D track;
        track.boneName = "b";
        track.positionKeys = {{0, 0, 0, 0}, {1, 10, 0, 0}, {2, 20, 0, 0}};
        const Quat half = Quat::FromEuler(0, 90, 0);
        track.rotationKeys = {{1, 1, 0, 0, 0}, {2, half.w, half.x, half.y, half.z}};
        animation->tracks.push_back(track);
        // Run once the track list is complete; the cursor test runs it again after replacing a
        // whole track.
        animation->IndexTracks();
    }
    // Animation3D is reference counted, so the rig releases its one reference instead of deleting.
    ~Rig() { animation->Release(); }
    Bone3D& B() { return *skeleton.GetBone(0); }
    float X() { return B().GetLocalPosition().x; }
    Skeleton3D skeleton;
    Animation3D* animation = new Animation3D;
};

} // namespace

// Worked traces. Loop 1: 0.75 + 1.5 = 2.25 wraps to 0.25, then + 3.5 = 3.75 wraps to 1.75. Range
// 0.5 to 1.5 stepped by 7.3: 0.5 + (7.3 mod 1) = 0.8. A 3e9 step lands on 1.5. In the blend case x
// goes from rest 100 toward the pose at 0.5 (x 5): halfway after 0.25 s is 52.5, with time held at
// 0.5 until the blend ends.
TEST(Animation3DPlayback, StateMachineTable) {
    struct Step {
        float dt;
        float time;
        int playing;
        float x;
    };
    struct Case {
        const char* name;
        float start, end;
        int loop;
        float tween, speed;
        std::vector<Step> steps;
    } cases[] = {
        {"loop 0 plays one pass and holds the end pose",
         0,
         -1,
         0,
         0,
         1,
         {{0.5f, 0.5f, 1, 5}, {1, 1.5f, 1, 15}, {1, 2, 0, 20}, {1, 2, 0, 20}}},
        {"loop 1 repeats",
         0,
         -1,
         1,
         0,
         1,
         {{0.75f, 0.75f, 1, 7.5f}, {1.5f, 0.25f, 1, 2.5f}, {3.5f, 1.75f, 1, 17.5f}}},
        {"loop 3 plays three passes and stops at the end",
         0,
         2,
         3,
         0,
         1,
         {{0.75f, 0.75f, 1, 7.5f},
          {0.75f, 1.5f, 1, 15},
          {0.75f, 0.25f, 1, 2.5f},
          {0.75f, 1, 1, 10},
          {0.75f, 1.75f, 1, 17.5f},
          {0.75f, 0.5f, 1, 5},
          {0.75f, 1.25f, 1, 12.5f},
          {0.75f, 2, 1, 20},
          {0.75f, 2, 0, 20}}},
        {"end -1 plays to the duration", 1.5f, -1, 0, 0, 1, {{0.4f, 1.9f, 1, 19}, {0.4f, 2, 0, 20}}},
        {"an end past the duration is the duration", 0, 9, 0, 0, 1, {{2.5f, 2, 0, 20}}},
        {"speed -1 with loop 0 stops at the start", 0.5f, -1, 0, 0, -1, {{0.25f, 0.5f, 0, 5}}},
        {"speed -1 looping wraps to the end", 0, -1, 1, 0, -1, {{0.5f, 1.5f, 1, 15}}},
        {"a step over several passes lands inside the range", 0.5f, 1.5f, 1, 0, 1, {{7.3f, 0.8f, 1, 8}}},
        {"a huge step still lands inside the range", 0.5f, 1.5f, 1, 0, 1, {{3e9f, 1.5f, 1, 15}}},
        {"a 0.5 s blend after 0.25 s is halfway, the time frozen",
         0.5f,
         -1,
         0,
         0.5f,
         1,
         {{0.25f, 0.5f, 1, 52.5f}, {0.25f, 0.5f, 1, 5}, {0.5f, 1, 1, 10}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh rig per case, so no cursor, blend or flag carries over.
        Rig rig;
        rig.skeleton.SetAnimationSpeed(c.speed);
        rig.skeleton.PlayAnimation(rig.animation, c.start, c.end, c.loop, c.tween);
        EXPECT_EQ(rig.skeleton.IsAnimating(), 1);
        for (const Step& s : c.steps) {
            rig.skeleton.UpdateAnimation(s.dt);
            EXPECT_NEAR(rig.skeleton.GetAnimationTime(), s.time, 1e-5f);
            EXPECT_EQ(rig.skeleton.IsAnimating(), s.playing);
            EXPECT_NEAR(rig.X(), s.x, 1e-4f);
        }
        // Once stopped the skeleton lets the animation go; the untracked bone never moved.
        EXPECT_EQ(rig.skeleton.currentAnimation == nullptr, !rig.skeleton.IsAnimating());
        EXPECT_EQ(rig.skeleton.GetBone(1)->GetLocalPosition().x, 7.0f);
    }
}

TEST(Animation3DPlayback, ShortRangesFramesStopResetAndNonFiniteInput) {
    Rig rig;
    Skeleton3D& s = rig.skeleton;
    // A start at or past the duration poses the end once and leaves the flags as they were.
    s.PlayAnimation(rig.animation, 5, -1, 0, 0);
    EXPECT_EQ(s.IsAnimating(), 0);
    EXPECT_EQ(rig.X(), 20.0f);
    EXPECT_EQ(s.currentAnimation, nullptr);
    // The second call, with a zero-length range 1 to 1, leaves the looping play running with its
    // kLoopForever flag kept.
    s.PlayAnimation(rig.animation, 0, -1, 1, 0);
    s.PlayAnimation(rig.animation, 1, 1, 0, 0);
    EXPECT_EQ(s.IsAnimating(), 1);
    EXPECT_EQ(s.playFlags & Skeleton3D::kLoopForever, Skeleton3D::kLoopForever);
    s.StopAnimation();

    // Frames: not clamped to the duration, the pose at once without a blend.
    s.SetAnimationFrame(rig.animation, 3.5f, 0);
    EXPECT_EQ(s.GetAnimationTime(), 3.5f);
    EXPECT_EQ(rig.X(), 20.0f);
    EXPECT_EQ(s.IsAnimating(), 0);
    // Channels: before the first key as it was, at a key that key, past the last the last.
    rig.B().SetRotation(Quat::FromEuler(10, 0, 0));
    s.SetAnimationFrame(rig.animation, 0.5f, 0);
    EXPECT_NEAR(rig.B().GetLocalRotation().GetEulerX(), 10.0f, 1e-3f);
    EXPECT_EQ(rig.X(), 5.0f);
    s.SetAnimationFrame(rig.animation, 1.0f, 0);
    EXPECT_EQ(rig.B().GetLocalRotation().w, 1.0f);
    s.SetAnimationFrame(rig.animation, 9.0f, 0);
    EXPECT_NEAR(rig.B().GetLocalRotation().GetEulerY(), 90.0f, 1e-3f);
    // A frame with a blend starts from the current pose and moves over the blend time.
    s.SetAnimationFrame(rig.animation, 1.0f, 1.0f);
    EXPECT_EQ(s.IsTweening(), 1);
    EXPECT_EQ(rig.X(), 20.0f);
    s.UpdateAnimation(0.5f);
    EXPECT_NEAR(rig.X(), 15.0f, 1e-4f);
    EXPECT_FLOAT_EQ(s.GetTweenRemaining(), 0.5f);

    // Stop keeps the pose, reset goes back to rest.
    s.PlayAnimation(rig.animation, 0, -1, 1, 0);
    s.UpdateAnimation(0.5f);
    s.StopAnimation();
    EXPECT_EQ(s.GetAnimationTime(), 0.0f);
    EXPECT_EQ(s.IsAnimating(), 0);
    EXPECT_EQ(rig.X(), 5.0f);
    s.UpdateAnimation(1.0f);
    EXPECT_EQ(rig.X(), 5.0f);
    s.ResetAnimation();
    EXPECT_EQ(rig.X(), 100.0f);
    EXPECT_EQ(rig.B().track, nullptr);

    // Non-finite steps, speeds and frame times change nothing; with CanAnimate clear a bone
    // keeps what it was given.
    s.PlayAnimation(rig.animation, 0, -1, 1, 0);
    s.UpdateAnimation(0.5f);
    s.UpdateAnimation(NAN);
    s.UpdateAnimation(INFINITY);
    s.SetAnimationSpeed(-INFINITY);
    s.SetAnimationFrame(rig.animation, NAN, 0);
    EXPECT_EQ(s.GetAnimationTime(), 0.5f);
    EXPECT_EQ(s.speed, 1.0f);
    // 3e38 × 10 overflows, so this step is dropped just as an infinite one is.
    s.SetAnimationSpeed(3e38f);
    s.UpdateAnimation(10.0f);
    EXPECT_EQ(s.GetAnimationTime(), 0.5f);
    s.SetAnimationSpeed(1.0f);
    // With CanAnimate cleared, time still advances from 0.5 to 1.0 while b keeps x -3.
    rig.B().SetCanAnimate(0);
    rig.B().SetPosition(-3, 0, 0);
    s.UpdateAnimation(0.5f);
    EXPECT_EQ(rig.X(), -3.0f);
    EXPECT_EQ(s.GetAnimationTime(), 1.0f);
}

TEST(Animation3DPlayback, CursorsGiveWhatAFreshSearchGivesInAnyOrder) {
    // 60 keys with uneven gaps, so both the stepping and the halving paths run.
    Rig rig;
    AnimationTrack3D& track = rig.animation->tracks[0];
    track.positionKeys.clear();
    float at = 0.0f;
    for (int k = 0; k < 60; ++k) {
        track.positionKeys.push_back({at, float(k), 0, 0});
        // After every seventh key the gap is 0.5, otherwise 0.01. This gives 61 keys in all with
        // the one pushed after the loop.
        at += (k % 7 == 0) ? 0.5f : 0.01f;
    }
    track.positionKeys.push_back({at, 60, 0, 0});
    rig.animation->duration = at;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> when(-0.1f, at + 0.1f);
    Rig fresh;
    fresh.animation->tracks[0] = track;
    fresh.animation->IndexTracks();
    for (int i = 0; i < 2000; ++i) {
        // Every fifth query lands exactly on a key time, cycling through all 61 keys; the rest are
        // random, slightly outside the range too.
        const float t = (i % 5 == 0) ? track.positionKeys[std::size_t(i) % 61].time : when(random);
        rig.skeleton.SetAnimationFrame(rig.animation, t, 0);
        // Zeroing the cursor before each query makes fresh search from the start, while rig keeps
        // its cursor from the previous, unordered query. The results must be bit-equal.
        fresh.B().positionCursor = 0;
        fresh.skeleton.SetAnimationFrame(fresh.animation, t, 0);
        ASSERT_EQ(rig.X(), fresh.X()) << "t " << t;
    }
}

TEST(Animation3DRecords, InstancesShareClonesCopyAndReleaseReports) {
    QELTest::CapturedReports reports;
    cObject3D source;
    source.CreateBox(1, 1, 1);
    source.SetSkeleton(std::make_unique<Skeleton3D>());
    auto* walk = new Animation3D;
    walk->name.Assign("walk");
    walk->duration = 3;
    // Fields in order: bone name, rotation keys, position keys, and a third empty list. The one
    // position key is (1, 2, 3) at time 0.
    walk->tracks.push_back({"hip", {}, {{0, 1, 2, 3}}, {}});
    walk->IndexTracks();
    source.animations.push_back(walk);
    {
        // Constructor flag 1 shares the source's animation (count 2); flag 0 copies it (count 1).
        // FindTrack matches names case-sensitively, and scaling the copy changes only the copy's
        // keys (z 3 to 6).
        cObject3D instance(source, 1);
        cObject3D clone(source, 0);
        EXPECT_EQ(instance.animations[0], walk);
        EXPECT_EQ(walk->referenceCount, 2);
        ASSERT_NE(clone.animations[0], walk);
        EXPECT_EQ(clone.animations[0]->referenceCount, 1);
        EXPECT_STREQ(clone.animations[0]->name.GetText(), "walk");
        ASSERT_NE(clone.animations[0]->FindTrack("hip"), nullptr);
        EXPECT_EQ(clone.animations[0]->FindTrack("hip")->positionKeys[0].z, 3.0f);
        EXPECT_EQ(clone.animations[0]->FindTrack("Hip"), nullptr);
        clone.SetScalePermanent(2, 2, 2);
        EXPECT_EQ(clone.animations[0]->FindTrack("hip")->positionKeys[0].z, 6.0f);
        EXPECT_EQ(walk->tracks[0].positionKeys[0].z, 3.0f);
    }
    EXPECT_EQ(walk->referenceCount, 1);
    // Key edits on a source leave its instances' shared keys alone, even mid-play.
    {
        cObject3D instance(source, 1);
        source.skeleton->PlayAnimation(walk, 0, -1, 1, 0);
        // Editing keys while an instance shares them gives the source its own copy: its z becomes
        // 3 × 3 = 9, and its playing skeleton is pointed at the copy. The shared record drops to
        // the instance's single reference with z 3.
        source.SetScalePermanent(3, 3, 3);
        source.FixPivot();
        EXPECT_EQ(instance.animations[0], walk);
        EXPECT_EQ(walk->referenceCount, 1);
        EXPECT_EQ(walk->tracks[0].positionKeys[0].z, 3.0f);
        ASSERT_NE(source.animations[0], walk);
        EXPECT_EQ(source.skeleton->currentAnimation, source.animations[0]);
        EXPECT_EQ(source.animations[0]->tracks[0].positionKeys[0].z, 9.0f);
    }
    EXPECT_TRUE(reports.Errors().empty());

    Animation3D unowned;
    unowned.referenceCount = 0;
    // Releasing at a count of 0 reports an internal error.
    unowned.Release();
    EXPECT_EQ(reports.LastError(), "Internal Error - Animation has been released too many times");
}

TEST(Animation3DRecords, FixPivotMovesTheRootTracksKeys) {
    cObject3D object;
    Bone3D* root = NewBone("root");
    Bone3D* child = NewBone("child", root);
    auto skeleton = std::make_unique<Skeleton3D>();
    skeleton->SetBones({root, child});
    object.SetSkeleton(std::move(skeleton));
    auto* animation = new Animation3D;
    animation->tracks.push_back({"root", {{0, 1, 0, 0, 0}}, {{0, 1, 0, 0}}, {}});
    animation->tracks.push_back({"child", {{0, 1, 0, 0, 0}}, {{0, 1, 0, 0}}, {}});
    animation->IndexTracks();
    object.animations.push_back(animation);
    object.SetPosition(0, 10, 0);
    object.SetRotation(Quat::FromEuler(0, 90, 0));
    // The root key (1, 0, 0) is turned 90° about Y to (0, 0, -1) and moved by the object's (0, 10,
    // 0). Its identity rotation becomes the 90° turn, whose y is √0.5. Child keys stay as they
    // were.
    object.FixPivot();
    const PositionKey3D& moved = animation->FindTrack("root")->positionKeys[0];
    EXPECT_NEAR(moved.x, 0.0f, 1e-5f);
    EXPECT_NEAR(moved.y, 10.0f, 1e-5f);
    EXPECT_NEAR(moved.z, -1.0f, 1e-5f);
    EXPECT_NEAR(animation->FindTrack("root")->rotationKeys[0].y, std::sqrt(0.5f), 1e-5f);
    EXPECT_EQ(animation->FindTrack("child")->positionKeys[0].x, 1.0f);
    EXPECT_EQ(animation->FindTrack("child")->rotationKeys[0].w, 1.0f);
}

TEST(Animation3DRecords, ScaleKeysWarnOncePerRunAndPlayUnscaled) {
    QELTest::TempDir dir;
    int status = 0;
    const std::string output = QELTest::RunTool(
        {QEL_SYSTEM_PYTHON, QEL_SCENE3D_TEST_DIR "/animation_fixtures.py", dir.Path()}, status, dir.Path());
    ASSERT_EQ(status, 0) << output;
    QELTest::CapturedReports reports;
    // Resets the once-per-run flag so the two loads below show the warning exactly once between
    // them.
    Animation3D::ResetScaleWarning();
    const std::string warning =
        "Object animation contains scale values, scaling of bones is not supported and will be ignored";
    for (int load = 0; load < 2; ++load) {
        cObject3D object;
        object.LoadModel(("raw:" + (dir / "scaled.gltf")).c_str(), 1, 0.0f, &Refuse);
        ASSERT_TRUE(object.skeleton);
        ASSERT_EQ(object.animations.size(), 1u);
        EXPECT_STREQ(object.animations[0]->name.GetText(), "grow");
        Bone3D* bone = object.skeleton->FindBone("bone");
        ASSERT_NE(bone, nullptr);
        // The glTF reader counts in milliseconds: the keys stay at 0 and 1000.
        EXPECT_EQ(object.animations[0]->duration, 1000.0f);
        // Halfway through the 0 to 1000 keys, x is 0.5, while the scale keys leave the bone's
        // scale at 1.
        object.skeleton->SetAnimationFrame(object.animations[0], 500.0f, 0);
        EXPECT_NEAR(bone->GetLocalPosition().x, 0.5f, 1e-6f);
        EXPECT_EQ(bone->GetLocalScale().x, 1.0f);
        EXPECT_EQ(bone->GetLocalScale().z, 1.0f);
    }
    EXPECT_EQ(std::count(reports.Warnings().begin(), reports.Warnings().end(), warning), 1);
}
