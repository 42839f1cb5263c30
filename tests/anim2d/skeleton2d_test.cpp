// Skeleton records: key interpolation (curves against scipy's brentq, make_skeleton_tables.py),
// the cached key search, playback and blends, and bone world matrices against numpy products.
#include "anim2d/skeleton2d.h"
#include "support/captured_reports.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

using namespace QEL;
using namespace QELTest;

namespace {

template <class Base, class K = Base>
K& Push(KeyArray<Base>& keys, float time) {
    // The key is built on the heap so its address survives being moved into the array.
    auto key = std::make_unique<K>();
    key->time = time;
    // The reference is taken before the move, because `key` is empty afterwards. It stays valid
    // because the array owns the same heap object.
    K& ref = *key;
    keys.push_back(std::move(key));
    return ref;
}

// Interpolates from angle a towards b at fraction t through the own key's Interpolate. The next
// key is passed by pointer, the way a track's key array would pass it.
float Rotation(float a, float b, float t) {
    Anim2DKeyFrameRotation own, next;
    own.angle = a;
    next.angle = b;
    float out = 0.0f;
    own.Interpolate(&next, t, &out);
    return out;
}

// Each case is checked on the returned angle: 0 to 180 at half gives 90, while 0 to 181 goes the
// other way round, giving −89.5 plus a whole turn, which is 270.5.
TEST(Skeleton2DKeys, RotationTakesTheShortWay) {
    struct Case {
        float a, b, t, want;
    } const cases[] = {
        {350, 10, 0.5f, 360},   {10, 350, 0.5f, 360},  {0, 180, 0.5f, 90},
        {0, 181, 0.5f, 270.5f}, {0, 90, 0.25f, 22.5f}, {720, 0, 1.0f, 720},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(Rotation(c.a, c.b, c.t), c.want) << c.a << "->" << c.b;
    // Far-apart and infinite angles end (whole turns are added at once).
    EXPECT_TRUE(std::isfinite(Rotation(0, 1e30f, 0.5f)));
    // Only has to return. The result for an infinite target is not checked.
    Rotation(0, INFINITY, 0.5f);
}

TEST(Skeleton2DKeys, ColourRoundsHalfToEvenAndSteppedHolds) {
    Anim2DKeyFrameColor own, next;
    own.red = 0, own.green = 0, own.blue = 10, own.alpha = 255;
    next.red = 255, next.green = 1, next.blue = 11, next.alpha = 0;
    std::uint8_t r, g, b, a;
    own.Interpolate(&next, 0.5f, &r, &g, &b, &a);
    EXPECT_EQ(r, 128); // 127.5 to the even neighbour
    EXPECT_EQ(g, 0);   // 0.5 likewise
    EXPECT_EQ(b, 10);  // 10.5
    // Alpha runs from 255 to 0, and 127.5 also goes to the even neighbour.
    EXPECT_EQ(a, 128);

    // Stepped keys hold their own value right up to t = 0.999, whatever the next key holds. This
    // is checked for colour, rotation and position.
    Anim2DKeyFrameColorStepped held;
    held.red = 7;
    held.Interpolate(&next, 0.999f, &r, &g, &b, &a);
    EXPECT_EQ(r, 7);
    Anim2DKeyFrameRotationStepped heldAngle;
    heldAngle.angle = 12.0f;
    Anim2DKeyFrameRotation far;
    far.angle = 90.0f;
    float angle = 0.0f;
    heldAngle.Interpolate(&far, 0.999f, &angle);
    EXPECT_EQ(angle, 12.0f);
    Anim2DKeyFramePositionStepped heldPos;
    heldPos.x = 3.0f;
    Anim2DKeyFramePosition farPos;
    farPos.x = 50.0f;
    float px = 0.0f, py = 0.0f;
    heldPos.Interpolate(&farPos, 0.999f, &px, &py);
    EXPECT_EQ(px, 3.0f);
}

// One row holds the two control points of a cubic easing curve (c1, c2), an input fraction t, and
// the expected eased fraction u.
struct CurveRow {
    float c1x, c1y, c2x, c2y, t, u;
};
// The symmetric curves give exactly 0.5 at t = 0.5. The last curve has control y values below 0
// and above 1, so u overshoots both ways, for example −0.0187 at t = 0.05 and 1.061 at t = 0.77.
const CurveRow kCurves[] = {
    {0.25f, 0.1f, 0.25f, 1.0f, 0.05f, 0.032951541f}, {0.25f, 0.1f, 0.25f, 1.0f, 0.3f, 0.513315161f},
    {0.25f, 0.1f, 0.25f, 1.0f, 0.5f, 0.802403388f},  {0.25f, 0.1f, 0.25f, 1.0f, 0.77f, 0.967038506f},
    {0.25f, 0.1f, 0.25f, 1.0f, 0.95f, 0.998624541f}, {0.42f, 0.0f, 0.58f, 1.0f, 0.05f, 0.004829750f},
    {0.42f, 0.0f, 0.58f, 1.0f, 0.3f, 0.187395907f},  {0.42f, 0.0f, 0.58f, 1.0f, 0.5f, 0.500000000f},
    {0.42f, 0.0f, 0.58f, 1.0f, 0.77f, 0.891155605f}, {0.42f, 0.0f, 0.58f, 1.0f, 0.95f, 0.995170250f},
    {0.1f, 0.9f, 0.9f, 0.1f, 0.05f, 0.223448380f},   {0.1f, 0.9f, 0.9f, 0.1f, 0.3f, 0.465347015f},
    {0.1f, 0.9f, 0.9f, 0.1f, 0.5f, 0.500000000f},    {0.1f, 0.9f, 0.9f, 0.1f, 0.77f, 0.562712646f},
    {0.1f, 0.9f, 0.9f, 0.1f, 0.95f, 0.776551620f},   {0.7f, -0.3f, 0.2f, 1.4f, 0.05f, -0.018722692f},
    {0.7f, -0.3f, 0.2f, 1.4f, 0.3f, 0.031501091f},   {0.7f, -0.3f, 0.2f, 1.4f, 0.5f, 0.718458041f},
    {0.7f, -0.3f, 0.2f, 1.4f, 0.77f, 1.060816207f},  {0.7f, -0.3f, 0.2f, 1.4f, 0.95f, 1.023002937f},
};

// Scale runs from (0, 0) to (1, 2), so x must equal u and y must be 2u. The rotation runs from 0
// to 100, so the angle must be 100u, with a looser tolerance scaled to the range.
TEST(Skeleton2DKeys, CurvedSpansAgreeWithARootFinder) {
    for (const CurveRow& c : kCurves) {
        Anim2DKeyFrameScaleCurved own;
        own.c1x = c.c1x, own.c1y = c.c1y, own.c2x = c.c2x, own.c2y = c.c2y;
        Anim2DKeyFrameScale next;
        next.x = 1.0f, next.y = 2.0f;
        own.x = 0.0f, own.y = 0.0f;
        float x = 0.0f, y = 0.0f;
        own.Interpolate(&next, c.t, &x, &y);
        EXPECT_NEAR(x, c.u, 1e-4) << c.c1x << " " << c.c2x << " t " << c.t;
        EXPECT_NEAR(y, 2.0f * c.u, 2e-4);

        Anim2DKeyFrameRotationCurved turn;
        turn.c1x = c.c1x, turn.c1y = c.c1y, turn.c2x = c.c2x, turn.c2y = c.c2y;
        Anim2DKeyFrameRotation to;
        to.angle = 100.0f;
        float angle = 0.0f;
        turn.Interpolate(&to, c.t, &angle);
        EXPECT_NEAR(angle, 100.0f * c.u, 1e-2);
    }
}

// A one-bone skeleton whose only animation ("walk", 1 s) moves the bone's x from 0 to 100.
struct OneBone {
    Skeleton2D skeleton;
    // The duration defaults to 1 s, but the keys sit at times 0 and 1 regardless. "wave" holds x
    // at 200 and keys its angle at 90, which makes it a blend target.
    OneBone(float duration = 1.0f) {
        skeleton.bones.resize(1);
        skeleton.bones[0].skeleton = &skeleton;
        for (const char* name : {"walk", "wave"}) {
            Animation2D& animation = skeleton.animations.emplace_back();
            animation.name.Assign(name);
            animation.duration = duration;
            Anim2DBone& track = animation.boneTracks.emplace_back();
            track.boneIndex = 0;
            // The third letter separates the two names: 'l' for "walk" and 'v' for "wave".
            const bool walk = name[2] == 'l';
            Push(track.positions, 0.0f).x = walk ? 0.0f : 200.0f;
            Push(track.positions, 1.0f).x = walk ? 100.0f : 200.0f;
            Push(track.rotations, 0.0f).angle = walk ? 0.0f : 90.0f;
        }
    }
    // This is the bone's local x after the last sample, which is the animated value under test.
    float X() const { return skeleton.bones[0].localX; }
};

TEST(Skeleton2DPlayback, LoopCountsAndDirections) {
    {
        OneBone once;
        // A loop count of 0 plays one pass and stops on the last key. Fifteen 0.1 s steps
        // overshoot, yet the time stays at 1.
        once.skeleton.PlayAnimation("walk", 0.0f, 0, 0.0f);
        for (int i = 0; i < 15; ++i) once.skeleton.Update(0.1f);
        EXPECT_FALSE(once.skeleton.IsAnimating());
        EXPECT_FLOAT_EQ(once.skeleton.currentTime, 1.0f);
        EXPECT_FLOAT_EQ(once.X(), 100.0f);
    }
    {
        OneBone three;
        // With 0.25 s steps, a 1 s pass takes four steps, so three passes need 13 steps in all.
        three.skeleton.PlayAnimation("walk", 0.0f, 3, 0.0f);
        int steps = 0;
        while (three.skeleton.IsAnimating() && steps < 100) {
            three.skeleton.Update(0.25f);
            ++steps;
        }
        EXPECT_EQ(steps, 13); // a pass ends on the step past its end
        EXPECT_EQ(three.skeleton.loopsDone, 3);
    }
    {
        OneBone forever;
        // A loop count of 1 keeps playing. After 50 steps of 0.3 s the clock is 15 s, which wraps
        // to about 0.
        forever.skeleton.PlayAnimation("walk", 0.0f, 1, 0.0f);
        for (int i = 0; i < 50; ++i) forever.skeleton.Update(0.3f);
        EXPECT_TRUE(forever.skeleton.IsAnimating());
        EXPECT_NEAR(forever.skeleton.currentTime, std::fmod(15.0f, 1.0f), 1e-4);
    }
    {
        OneBone backwards;
        backwards.skeleton.PlayAnimation("walk", 0.5f, 1, 0.0f);
        backwards.skeleton.SetSpeed(-1.0f);
        // At speed −1 the time goes from 0.5 to −0.25 and wraps to 0.75. The non-looping play
        // below clamps at 0 and stops instead.
        backwards.skeleton.Update(0.75f);
        EXPECT_NEAR(backwards.skeleton.currentTime, 0.75f, 1e-5); // wrapped from -0.25
        backwards.skeleton.PlayAnimation("walk", 0.5f, 0, 0.0f);
        backwards.skeleton.Update(0.75f);
        EXPECT_EQ(backwards.skeleton.currentTime, 0.0f);
        EXPECT_FALSE(backwards.skeleton.IsAnimating());
    }
    {
        // A zero-length animation looping at speed must not hang the frame.
        OneBone empty(0.0f);
        // The duration is 0, so the wrap has no length to divide by. The clock must stay at 0 and
        // Update must return.
        empty.skeleton.PlayAnimation("walk", 0.0f, 1, 0.0f);
        empty.skeleton.Update(0.1f);
        EXPECT_EQ(empty.skeleton.currentTime, 0.0f);
    }
}

TEST(Skeleton2DPlayback, StartTimesAndMissingNames) {
    CapturedReports reports;
    OneBone one;
    // A start past the end clamps to the duration, and the negative start below clamps to 0.
    one.skeleton.PlayAnimation("walk", 5.0f, 0, 0.0f);
    EXPECT_FLOAT_EQ(one.skeleton.currentTime, 1.0f);
    one.skeleton.PlayAnimation("walk", -1.0f, 0, 0.0f);
    EXPECT_FLOAT_EQ(one.skeleton.currentTime, 0.0f);
    one.skeleton.StopAnimation();
    // SetAnimationFrame keeps the time it is given (3) unclamped, but poses with the last keys.
    one.skeleton.SetAnimationFrame("walk", 3.0f, 0.0f);
    EXPECT_FLOAT_EQ(one.skeleton.currentTime, 3.0f);
    EXPECT_FLOAT_EQ(one.X(), 100.0f); // past the end: the last keys
    // Names are matched case by case, so "Walk" fails with the reported error and does not play
    // "walk".
    one.skeleton.PlayAnimation("Walk", 0.0f, 0, 0.0f);
    EXPECT_EQ(reports.LastError(), "Failed to play skeleton 2D animation, animation \"Walk\" does not exist");
    EXPECT_EQ(one.skeleton.GetAnimationDuration("run"), 0.0f);
    EXPECT_EQ(reports.LastError(), "Skeleton does not contain animation \"run\"");
    // One bone means index 1 is out of range and yields null.
    EXPECT_EQ(one.skeleton.GetBone(1), nullptr);
    EXPECT_NE(one.skeleton.GetBone(0), nullptr);
}

// Each case starts a looping play, then injects one non-finite value through a different entry
// point. After four updates the clock, the local x and the world x must all be finite.
TEST(Skeleton2DPlayback, NonFiniteTimesSpeedsAndBlendsLeaveNumbers) {
    const float nan = std::nanf("");
    const float inf = std::numeric_limits<float>::infinity();
    // Each case plays "walk" looping, takes a few steps and must pose the bone at a number.
    struct Case {
        const char* what;
        // Captureless lambdas convert to this plain function pointer, so the case table needs no
        // std::function.
        void (*apply)(Skeleton2D&, float);
        float value;
    } cases[] = {
        {"start", [](Skeleton2D& s, float v) { s.PlayAnimation("walk", v, 1, 0.0f); }, nan},
        {"blend", [](Skeleton2D& s, float v) { s.PlayAnimation("walk", 0.0f, 1, v); }, inf},
        {"frame", [](Skeleton2D& s, float v) { s.SetAnimationFrame("walk", v, 0.0f); }, nan},
        {"frame", [](Skeleton2D& s, float v) { s.SetAnimationFrame("walk", v, 0.0f); }, inf},
        {"speed", [](Skeleton2D& s, float v) { s.SetSpeed(v); }, nan},
        {"speed", [](Skeleton2D& s, float v) { s.SetSpeed(v); }, inf},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.what << " " << c.value);
        OneBone one;
        // The value is applied after a normal play, so each case tests recovery from a state that
        // was already valid.
        one.skeleton.PlayAnimation("walk", 0.0f, 1, 0.0f);
        c.apply(one.skeleton, c.value);
        for (int i = 0; i < 4; ++i) one.skeleton.Update(0.1f);
        EXPECT_TRUE(std::isfinite(one.skeleton.currentTime)) << one.skeleton.currentTime;
        EXPECT_TRUE(std::isfinite(one.X())) << one.X();
        EXPECT_TRUE(std::isfinite(one.skeleton.bones[0].worldX));
    }
    // A NaN start is the start of the animation; a NaN speed keeps the speed it had.
    OneBone one;
    one.skeleton.PlayAnimation("walk", nan, 0, 0.0f);
    EXPECT_EQ(one.skeleton.currentTime, 0.0f);
    // After the NaN speed, speed 2 stays in force: a 0.25 s step moves the clock 2 × 0.25 = 0.5.
    one.skeleton.SetSpeed(2.0f);
    one.skeleton.SetSpeed(nan);
    one.skeleton.Update(0.25f);
    EXPECT_FLOAT_EQ(one.skeleton.currentTime, 0.5f);
    // A step that is not a number changes nothing, during a blend as on the clock.
    for (float step : {nan, inf, -inf}) {
        SCOPED_TRACE(step);
        OneBone blending;
        // Blending starts from walk at 0.5 (x 50) towards wave (x 200) over 0.5 s. After 0.125 s
        // the x is 50 + 0.25 × 150 = 87.5.
        blending.skeleton.PlayAnimation("walk", 0.5f, 1, 0.0f);
        blending.skeleton.PlayAnimation("wave", 0.0f, 1, 0.5f);
        blending.skeleton.Update(0.125f);
        // The non-finite step must leave the pose and the blend untouched, so the next 0.125 s
        // reaches half way: 125.
        blending.skeleton.Update(step);
        EXPECT_FLOAT_EQ(blending.X(), 87.5f); // a quarter of the way from 50 to 200
        EXPECT_TRUE(blending.skeleton.IsTweening());
        blending.skeleton.Update(0.125f);
        EXPECT_FLOAT_EQ(blending.X(), 125.0f);
        EXPECT_TRUE(std::isfinite(blending.skeleton.bones[0].worldX));
        // The blend is finished here. The clock must still read 0 after the bad step, because
        // neither the blend nor the clock advanced.
        blending.skeleton.Update(step);
        EXPECT_FLOAT_EQ(blending.skeleton.currentTime, 0.0f);
    }
}

TEST(Skeleton2DPlayback, BlendHoldsTheClockAndKeepsTheOldParent) {
    OneBone one;
    one.skeleton.PlayAnimation("walk", 0.5f, 1, 0.0f);
    ASSERT_FLOAT_EQ(one.X(), 50.0f);
    // Playing with a blend time first shows the old pose and then mixes towards the new
    // animation's first pose.
    one.skeleton.PlayAnimation("wave", 0.0f, 1, 0.5f);
    EXPECT_FLOAT_EQ(one.X(), 50.0f); // Update(0) shows the old pose
    EXPECT_TRUE(one.skeleton.IsTweening());
    one.skeleton.Update(0.125f);
    one.skeleton.Update(0.125f);
    EXPECT_FLOAT_EQ(one.X(), 125.0f);                         // half way from 50 to 200
    EXPECT_FLOAT_EQ(one.skeleton.bones[0].localAngle, 45.0f); // 0 to 90
    EXPECT_EQ(one.skeleton.currentTime, 0.0f);                // frozen while blending
    // This step ends the blend without moving the clock. Only the step after it advances the new
    // animation's time.
    one.skeleton.Update(0.25f);
    EXPECT_FALSE(one.skeleton.IsTweening());
    EXPECT_EQ(one.skeleton.currentTime, 0.0f);
    one.skeleton.Update(0.25f);
    EXPECT_FLOAT_EQ(one.skeleton.currentTime, 0.25f);
}

// A track gets a sample table only when its arrays agree key by key on time and easing; tables
// replace the key objects in sampling, so any disagreement must keep the objects.
TEST(Skeleton2DSampleTables, BuiltOnlyWhereTheArraysAgree) {
    // Each change breaks exactly one kind of agreement between the rotation, position and scale
    // arrays.
    enum Change { kNone, kLaterTime, kExtraKey, kStepped, kOtherCurve, kNegativeZero };
    struct Case {
        Change change;
        bool built;
    } const cases[] = {{kNone, true},     {kLaterTime, false},  {kExtraKey, false},
                       {kStepped, false}, {kOtherCurve, false}, {kNegativeZero, false}};
    for (const Case& c : cases) {
        Animation2D a;
        Anim2DBone& track = a.boneTracks.emplace_back();
        for (int i = 0; i < 2; ++i) {
            const float time = static_cast<float>(i) * 0.5f;
            Push(track.rotations, time).angle = 10.0f * static_cast<float>(i);
            // Positions and scales get curved keys with c1x 0.25 at times 0 and 0.5. Rotations
            // start linear.
            auto& curved = Push<Anim2DKeyFramePosition, Anim2DKeyFramePositionCurved>(track.positions, time);
            curved.c1x = 0.25f;
            Push<Anim2DKeyFrameScale, Anim2DKeyFrameScaleCurved>(track.scales, time).c1x = 0.25f;
        }
        // Rotations linear, the others curved: only the changed array breaks the agreement.
        track.rotations.clear();
        for (int i = 0; i < 2; ++i) {
            const float time = static_cast<float>(i) * 0.5f;
            auto& k = Push<Anim2DKeyFrameRotation, Anim2DKeyFrameRotationCurved>(track.rotations, time);
            k.c1x = 0.25f;
            if (i == 1 && c.change == kLaterTime) k.time = 0.75f;
            if (i == 1 && c.change == kOtherCurve) k.c2y = 0.5f;
            // A table is not expected here, even though −0.0f == 0.0f compares equal as floats.
            // The times must agree more strictly than float equality.
            if (i == 0 && c.change == kNegativeZero) k.time = -0.0f;
        }
        // An extra scale key at 1 s gives scales three keys against two.
        if (c.change == kExtraKey) Push(track.scales, 1.0f);
        if (c.change == kStepped) {
            // The second position key is swapped for a stepped one at the same time, which changes
            // only its easing kind.
            track.positions.pop_back();
            Push<Anim2DKeyFramePosition, Anim2DKeyFramePositionStepped>(track.positions, 0.5f);
        }
        a.BuildSampleTables();
        EXPECT_EQ(track.view.table.built, c.built) << c.change;
        // When a table is built, its count equals the two keys per array.
        EXPECT_EQ(track.view.table.count, c.built ? 2u : 0u);
    }
}

TEST(Skeleton2DPlayback, CachedSearchEqualsAFreshSearch) {
    OneBone one;
    Anim2DBone& track = one.skeleton.animations[0].boneTracks[0];
    track.positions.clear();
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-100.0f, 100.0f);
    // Twenty keys 0.05 s apart cycle through stepped, curved and linear, so the search crosses
    // every easing kind.
    for (int i = 0; i < 20; ++i) {
        float time = static_cast<float>(i) * 0.05f;
        if (i % 3 == 0)
            Push<Anim2DKeyFramePosition, Anim2DKeyFramePositionStepped>(track.positions, time).x =
                value(random);
        else if (i % 3 == 1) {
            auto& curved = Push<Anim2DKeyFramePosition, Anim2DKeyFramePositionCurved>(track.positions, time);
            curved.x = value(random);
            curved.c1x = 0.3f, curved.c1y = 0.8f, curved.c2x = 0.6f, curved.c2y = 0.1f;
        } else {
            Push(track.positions, time).x = value(random);
        }
    }
    // The last loop key is also at 0.95 (19 × 0.05), so this adds a span of zero length.
    Push(track.positions, 0.95f).x = 1.0f; // a zero-length span
    one.skeleton.PlayAnimation("walk", 0.0f, 0, 0.0f);
    std::uniform_real_distribution<float> when(-0.1f, 1.1f);
    Bone2D& bone = one.skeleton.bones[0];
    for (int i = 0; i < 500; ++i) {
        // Every fifth sample lands exactly on a key time. The rest are random times from −0.1 to
        // 1.1, which reach past both ends of the keys.
        const float t = i % 5 == 0 ? static_cast<float>(i % 20) * 0.05f : when(random);
        bone.SampleAnimation(t);
        const float cached = bone.localX;
        // Resetting the cached index to 0 forces the search to start from the first key, and that
        // result must equal the cached result bit for bit.
        bone.currentKeys[kBoneKeyPosition] = 0;
        bone.SampleAnimation(t);
        ASSERT_EQ(cached, bone.localX) << "t " << t;
        // The cache is seeded with an arbitrary index from 0 to 20. The track has 21 keys, so
        // every valid start index is used.
        bone.currentKeys[kBoneKeyPosition] = static_cast<std::uint32_t>(i % 21);
    }
}

// `want` holds three bones in chain order. Each bone has six values: worldX, worldY, m00, m01,
// m10, m11.
struct ChainRow {
    int inheritRotation, inheritScale, flipH, flipV;
    float want[18];
};
// The flip rows mirror the first row about the skeleton's origin. For example, FlipH sends world x
// 156.38 to 200 − 156.38 = 43.62, and FlipV sends world y 70.52 to 100 − 70.52 = 29.48.
const ChainRow kChains[] = {
    {1,
     1,
     0,
     0,
     {100.000000f, 50.000000f, 1.879385f, -0.342020f, 0.684040f, 0.939693f, 156.381557f, 70.521209f,
      0.845237f, 1.359462f, 1.812616f, -0.633927f, 171.631231f, 85.477727f, 0.996195f, 0.261467f, 0.087156f,
      -2.988584f}},
    {0,
     1,
     0,
     0,
     {100.000000f, 50.000000f, 1.879385f, -0.342020f, 0.684040f, 0.939693f, 156.381557f, 70.521209f,
      1.414214f, 1.060660f, 1.414214f, -1.060660f, 175.826994f, 79.360043f, 0.500000f, -2.598076f, -0.866025f,
      -1.500000f}},
    {1,
     0,
     0,
     0,
     {100.000000f, 50.000000f, 1.879385f, -0.342020f, 0.684040f, 0.939693f, 156.381557f, 70.521209f,
      0.422618f, 1.359462f, 0.906308f, -0.633927f, 167.405048f, 76.414650f, 0.498097f, -0.174311f, 0.043578f,
      1.992389f}},
    {1,
     1,
     1,
     0,
     {100.000000f, 50.000000f, -1.879385f, 0.342020f, 0.684040f, 0.939693f, 43.618443f, 70.521209f,
      -0.845237f, -1.359462f, 1.812616f, -0.633927f, 28.368769f, 85.477727f, -0.996195f, -0.261467f,
      0.087156f, -2.988584f}},
    {1,
     1,
     0,
     1,
     {100.000000f, 50.000000f, 1.879385f, -0.342020f, -0.684040f, -0.939693f, 156.381557f, 29.478791f,
      0.845237f, 1.359462f, -1.812616f, 0.633927f, 171.631231f, 14.522273f, 0.996195f, 0.261467f, -0.087156f,
      2.988584f}},
};

// Root at the skeleton's (100, 50) turned 20 degrees; two children listed before their parents
// so the world pass must reach parents first.
void MakeChain(Skeleton2D& s, std::uint32_t childFlags) {
    s.bones.resize(3);
    // Pose columns are x, y, angle, scale x and scale y for chain bones 0 to 2.
    const float pose[3][5] = {{0, 0, 0, 2, 1}, {30, 0, 45, 1, -1.5f}, {10, 5, -60, 0.5f, 2}};
    const int index[3] = {2, 1, 0}; // bone i of the chain lives at bones[index[i]]
    for (int i = 0; i < 3; ++i) {
        Bone2D& b = s.bones[static_cast<std::size_t>(index[i])];
        b.skeleton = &s;
        b.setupX = pose[i][0], b.setupY = pose[i][1], b.setupAngle = pose[i][2];
        b.setupScaleX = pose[i][3], b.setupScaleY = pose[i][4];
        // Only the root gets kBoneAnimated | kBoneRoot and no parent. The children take the flags
        // passed in and point at the chain bone before them.
        b.flags = i == 0 ? (kBoneAnimated | kBoneRoot) : childFlags;
        b.parent = i == 0 ? nullptr : &s.bones[static_cast<std::size_t>(index[i - 1])];
    }
    s.x = 100.0f, s.y = 50.0f, s.angle = 20.0f;
}

TEST(Skeleton2DPose, ChainWorldMatricesMatchMatrixProducts) {
    for (const ChainRow& row : kChains) {
        Skeleton2D s;
        MakeChain(s, kBoneAnimated | (row.inheritRotation ? kBoneInheritRotation : 0) |
                         (row.inheritScale ? kBoneInheritScale : 0));
        if (row.flipH) s.flags |= kSkeletonFlipH;
        if (row.flipV) s.flags |= kSkeletonFlipV;
        // A zero step with no animations computes world matrices from the setup pose alone.
        s.Update(0.0f);
        for (int i = 0; i < 3; ++i) {
            // Chain bone i lives at bones[2 − i], because the chain was stored in reverse.
            const Bone2D& b = s.bones[static_cast<std::size_t>(2 - i)];
            const float got[6] = {b.worldX, b.worldY, b.m00, b.m01, b.m10, b.m11};
            for (int k = 0; k < 6; ++k)
                EXPECT_NEAR(got[k], row.want[i * 6 + k],
                            2e-4f * std::max(1.0f, std::fabs(row.want[i * 6 + k])))
                    << "row " << row.inheritRotation << row.inheritScale << row.flipH << row.flipV << " bone "
                    << i << " value " << k;
        }
    }
}

TEST(Skeleton2DPose, ModeZeroBoneKeepsItsRestPoseAndChildrenFollow) {
    Skeleton2D s;
    MakeChain(s, kBoneAnimated | kBoneInheritRotation | kBoneInheritScale);
    Animation2D& animation = s.animations.emplace_back();
    animation.name.Assign("turn");
    animation.duration = 1.0f;
    // Tracks target bones[1] (chain bone 1, setup angle 45) and bones[0] (chain bone 2, setup
    // angle −60). Each gets a key of 10.
    for (int bone : {1, 0}) {
        Anim2DBone& track = animation.boneTracks.emplace_back();
        track.boneIndex = bone;
        Push(track.rotations, 0.0f).angle = 10.0f;
    }
    // With kBoneAnimated cleared, bones[1] ignores its track and keeps 45. bones[0] takes −60 + 10
    // = −50, so its world angle is 20 + 45 − 50 = 15.
    s.bones[1].flags &= ~kBoneAnimated;
    s.PlayAnimation("turn", 0.0f, 1, 0.0f);
    EXPECT_FLOAT_EQ(s.bones[1].localAngle, 45.0f);
    EXPECT_FLOAT_EQ(s.bones[0].localAngle, -50.0f);
    EXPECT_FLOAT_EQ(s.bones[0].worldAngle, 20.0f + 45.0f - 50.0f);
    // A root's rest position follows the skeleton at every update.
    s.bones[2].setupX = 999.0f;
    s.Update(0.0f);
    EXPECT_FLOAT_EQ(s.bones[2].worldX, 100.0f);
}

TEST(Skeleton2DPose, SpriterAnglesNegateUnderAMirroredParent) {
    Skeleton2D s;
    // Under spriterMode 1, a parent with scale x −1 negates the child's 30-degree setup angle to
    // −30. Mode 0 leaves it at 30.
    s.spriterMode = 1;
    s.bones.resize(2);
    for (Bone2D& b : s.bones) b.skeleton = &s;
    s.bones[0].setupScaleX = -1.0f;
    s.bones[1].parent = &s.bones[0];
    s.bones[1].setupAngle = 30.0f;
    s.Update(0.0f);
    EXPECT_FLOAT_EQ(s.bones[1].worldAngle, -30.0f);
    s.spriterMode = 0;
    s.Update(0.0f);
    EXPECT_FLOAT_EQ(s.bones[1].worldAngle, 30.0f);
}

TEST(Skeleton2DPose, LongAndCyclicParentChainsEnd) {
    Skeleton2D s;
    s.bones.resize(100000);
    for (std::size_t i = 0; i < s.bones.size(); ++i) {
        s.bones[i].skeleton = &s;
        s.bones[i].setupX = 1.0f;
        // Each bone's parent is the next one, so the first bone walks the whole chain.
        if (i + 1 < s.bones.size()) s.bones[i].parent = &s.bones[i + 1];
    }
    s.Update(0.0f);
    EXPECT_FLOAT_EQ(s.bones[0].worldX, 100000.0f);
    // The last bone now points back at the first. The test only requires the update to return.
    s.bones.back().parent = &s.bones[0]; // a cycle
    s.Update(0.0f);
    SUCCEED();
}

} // namespace
