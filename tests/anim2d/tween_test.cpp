// Tween records: the curves against a numpy float32 table (make_curve_table.py), the integer
// rounding, what each kind writes into its target, and the text and char kinds over a stand-in
// for the texts' setters.
#include "anim2d/tween.h"
#include "anim2d/tween_commands.h"
#include "anim2d/tween_instance.h"
#include "anim2d/tween_tables.h"
#include "commands/command_handlers.h"
#include "scene2d/sprite_hooks.h"
#include "scene2d/sprite_test_support.h"
#include "scene2d/text_tween_access.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace QEL;
using namespace QELTest;

namespace {

std::int32_t Ulps(float a, float b) {
    std::int32_t ia, ib;
    std::memcpy(&ia, &a, 4);
    std::memcpy(&ib, &b, 4);
    return ia > ib ? ia - ib : ib - ia;
}

// One sample time t and the expected TweenCurve result for each mode 0 to 8, in mode order.
struct CurveRow {
    float t;
    float f[9];
};

// Each row's values are compared to TweenCurve(mode, t) within 4 ULPs by the test below.
const CurveRow kCurveTable[] = {
    {0.1f,
     {0.100000001f, 0.0280000009f, 0.000800000038f, 0.0100000007f, 0.000680117751f, 0.190000057f,
      0.483085752f, 0.483085752f, 0.625935793f}},
    {0.25f, {0.25f, 0.15625f, 0.03125f, 0.0625f, 0.00390625f, 0.4375f, 0.8125f, 0.829341292f, 1.22297633f}},
    {0.5f, {0.5f, 0.5f, 0.5f, 0.25f, 0.03125f, 0.75f, 0.96875f, 0.875f, 1.0f}},
    {0.75f, {0.75f, 0.84375f, 0.96875f, 0.5625f, 0.1875f, 0.9375f, 0.99609375f, 0.951444566f, 0.986860991f}},
    {0.9f,
     {0.899999976f, 0.972000003f, 0.999199986f, 0.809999943f, 0.516914189f, 0.99000001f, 0.999319911f,
      0.989118099f, 1.00259769f}},
};

// Beyond the table, every mode must give exactly 0 at t = 0 and exactly 1 at t = 1, with no
// tolerance.
TEST(TweenCurves, MatchTheFloat32TableAndEndExactly) {
    for (const CurveRow& row : kCurveTable) {
        for (int mode = 0; mode < 9; ++mode) {
            float got = TweenCurve(mode, row.t);
            EXPECT_LE(Ulps(got, row.f[mode]), 4) << "mode " << mode << " t " << row.t << " got " << got;
        }
    }
    for (int mode = 0; mode < 9; ++mode) {
        EXPECT_EQ(TweenCurve(mode, 0.0f), 0.0f) << mode;
        EXPECT_EQ(TweenCurve(mode, 1.0f), 1.0f) << mode;
    }
}

TEST(TweenCurves, NamedPoints) {
    EXPECT_EQ(TweenCurve(kTweenSmooth2, 0.25f), 0.03125f);
    EXPECT_EQ(TweenCurve(kTweenSmooth2, 0.5f), 0.5f); // the second branch
    EXPECT_EQ(TweenCurve(kTweenEaseIn2, 0.5f), 0.03125f);
    EXPECT_EQ(TweenCurve(kTweenEaseOut2, 0.5f), 0.96875f);
    EXPECT_EQ(TweenCurve(kTweenBounce, 0.5f), 0.875f);
    // Bounce touches 1 at t = 0.2 and t = 0.6 between its dips, such as 0.875 at 0.5.
    EXPECT_NEAR(TweenCurve(kTweenBounce, 0.2f), 1.0f, 1e-6f);
    EXPECT_NEAR(TweenCurve(kTweenBounce, 0.6f), 1.0f, 1e-6f);
    EXPECT_NEAR(TweenCurve(kTweenOvershoot, 0.25f), 1.222976f, 2e-6f);
    EXPECT_NEAR(TweenCurve(kTweenOvershoot, 0.75f), 0.986861f, 2e-6f);
    // The loop scans 10001 evenly spaced samples for the overshoot curve's maximum. It peaks near
    // 1.23919 around t = 0.2828, which is the overshoot the integer tests use at 0.283.
    float peak = 0.0f, peakT = 0.0f;
    for (int i = 0; i <= 10000; ++i) {
        float t = static_cast<float>(i) / 10000.0f;
        float v = TweenCurve(kTweenOvershoot, t);
        if (v > peak) peak = v, peakT = t;
    }
    EXPECT_NEAR(peak, 1.23919f, 1e-5f);
    EXPECT_NEAR(peakT, 0.2828f, 1e-3f);
    // Bounce never leaves the range 0 to 1 at any of 101 samples, unlike overshoot.
    for (int i = 0; i <= 100; ++i) {
        float v = TweenCurve(kTweenBounce, static_cast<float>(i) / 100.0f);
        EXPECT_TRUE(v >= 0.0f && v <= 1.0f) << i;
    }
}

TEST(TweenRecords, IntegersRoundHalfToEvenAndOvershootUnclamped) {
    EXPECT_EQ(TweenInteger(0, 255, kTweenLinear, 0.5f), 128);
    EXPECT_EQ(TweenInteger(0, 255, kTweenLinear, 0.25f), 64);
    EXPECT_EQ(TweenInteger(0, 5, kTweenLinear, 0.5f), 2);
    EXPECT_EQ(TweenInteger(0, 253, kTweenLinear, 0.5f), 126);
    EXPECT_EQ(TweenInteger(0, 255, kTweenOvershoot, 0.283f), 316);
    EXPECT_EQ(TweenInteger(255, 0, kTweenOvershoot, 0.283f), -61);
}

// A custom record is {current, start, end, mode}. For every mode, a time of 0 or below, or NaN,
// leaves current at start. A time at or past the 2 s duration, or infinity, sets current to end.
TEST(TweenRecords, TimesOutsideTheDurationGiveTheEndsForEveryMode) {
    TweenCustom tween(2.0f);
    for (int mode = 0; mode < 9; ++mode) {
        tween.floats[0] = {0.0f, 2.5f, 7.5f, mode};
        tween.integers[0] = {0, -40, 300, mode};
        for (float time : {-1.0f, 0.0f, std::numeric_limits<float>::quiet_NaN()}) {
            tween.Update(time, nullptr, -1);
            EXPECT_EQ(tween.floats[0].current, 2.5f) << mode << " " << time;
            EXPECT_EQ(tween.integers[0].current, -40) << mode;
        }
        for (float time : {2.0f, 3.0f, std::numeric_limits<float>::infinity()}) {
            tween.Update(time, nullptr, -1);
            EXPECT_EQ(tween.floats[0].current, 7.5f) << mode << " " << time;
            EXPECT_EQ(tween.integers[0].current, 300) << mode;
        }
    }
    // A duration of 0 or below (only the duration command stores one) gives the end values.
    for (float duration : {0.0f, -1.0f}) {
        // The duration is changed directly on the record. Even at time 0, a duration of 0 or below
        // gives the end value.
        tween.duration = duration;
        tween.Update(0.0f, nullptr, -1);
        EXPECT_EQ(tween.floats[0].current, 7.5f);
    }
}

// The three records here are treated differently. Records left unset keep whatever current holds.
// A linear record at 0.5 of 1 s moves from 0 to 10, giving 5. A mode of 9 is ignored, so that
// record's preset 5 stays. ClearProperties zeroes current and marks every record unset, but leaves
// the duration as it was.
TEST(TweenRecords, UnsetCustomRecordsKeepTheirValues) {
    TweenCustom tween(1.0f);
    tween.floats[0].current = 9.0f;
    tween.integers[3].current = 4;
    tween.floats[1] = {0.0f, 0.0f, 10.0f, kTweenLinear};
    tween.floats[2] = {5.0f, 0.0f, 10.0f, 9}; // outside 0 to 8: never applied
    tween.Update(0.5f, nullptr, -1);
    EXPECT_EQ(tween.floats[0].current, 9.0f);
    EXPECT_EQ(tween.floats[1].current, 5.0f);
    EXPECT_EQ(tween.floats[2].current, 5.0f);
    EXPECT_EQ(tween.integers[3].current, 4);
    tween.ClearProperties();
    EXPECT_EQ(tween.floats[1].current, 0.0f);
    EXPECT_EQ(tween.floats[1].mode, kTweenUnset);
    EXPECT_EQ(tween.duration, 1.0f);
}

class TweenSpriteRecords : public SpriteTest {};

// Sprite records are {start, end, mode}. With both X and X-by-offset set, the offset move is the
// one that lands: 40 at t = 1, not 100. Size X changes only the width, so the height stays at 20.
// At 0.5, red rounds 127.5 to 128 and the sprite holds it as a fraction, so red * 255 comes back
// to about 128.
TEST_F(TweenSpriteRecords, OffsetMoveWinsAndOneSizeKeepsTheOther) {
    cSprite sprite;
    sprite.SetSize(10.0f, 20.0f);
    sprite.SetOffset(5.0f, 10.0f);
    TweenSprite tween(1.0f);
    tween.floats[kSpriteX] = {0.0f, 100.0f, kTweenLinear};
    tween.floats[kSpriteXByOffset] = {0.0f, 40.0f, kTweenLinear};
    tween.floats[kSpriteSizeX] = {30.0f, 40.0f, kTweenLinear};
    tween.colors[kColorRed] = {0, 255, kTweenLinear};
    tween.Update(1.0f, &sprite, -1);
    EXPECT_EQ(sprite.GetXByOffset(), 40.0f);
    EXPECT_EQ(sprite.width, 40.0f);
    EXPECT_EQ(sprite.height, 20.0f);
    tween.Update(0.5f, &sprite, -1);
    EXPECT_EQ(sprite.GetXByOffset(), 20.0f);
    EXPECT_EQ(sprite.width, 35.0f);
    EXPECT_NEAR(sprite.red * 255.0f, 128.0f, 1e-3f);
    // A null target is left alone.
    tween.Update(0.5f, nullptr, -1);
}

// ---- texts through a stand-in for their setters ----

struct FakeText {
    // chars is the fake text's length, which Record uses to drop out-of-range indices, and calls
    // is the log of setter calls in order.
    int chars = 3;
    std::vector<std::string> calls;
};

// The cast is only sound because Text() hands out fake_'s address and every setter that reads it
// is one of the recorders installed by the fixture.
FakeText* AsFake(cText* text) {
    return reinterpret_cast<FakeText*>(text);
}

// Each call is logged as "Name=value", or "Name[index]=value" for an index of 0 or more, with the
// value printed by %g. For example, CharY at index 2 with 2.0 logs "CharY[2]=2", while an index
// equal to chars logs nothing.
void Record(cText* text, const char* name, double value, int index = -1) {
    FakeText* fake = AsFake(text);
    if (index >= fake->chars) return; // the texts' rule: an index past the text changes nothing
    std::string call = name;
    if (index >= 0) call += "[" + std::to_string(index) + "]";
    char number[32];
    std::snprintf(number, sizeof number, "%g", value);
    fake->calls.push_back(call + "=" + number);
}

// The fixture swaps every setter in the shared text-access table for a recorder and keeps the old
// table in saved_.
class TweenTextRecords : public testing::Test {
protected:
    void SetUp() override {
        TextTweenAccess& a = GetTextTweenAccess();
        saved_ = a;
        a.setX = [](cText* t, float v) { Record(t, "X", v); };
        a.setY = [](cText* t, float v) { Record(t, "Y", v); };
        a.setAngle = [](cText* t, float v) { Record(t, "Angle", v); };
        a.setSize = [](cText* t, float v) { Record(t, "Size", v); };
        a.setSpacing = [](cText* t, float v) { Record(t, "Spacing", v); };
        a.setLineSpacing = [](cText* t, float v) { Record(t, "LineSpacing", v); };
        a.setRed = [](cText* t, int v) { Record(t, "Red", v); };
        a.setGreen = [](cText* t, int v) { Record(t, "Green", v); };
        a.setBlue = [](cText* t, int v) { Record(t, "Blue", v); };
        a.setAlpha = [](cText* t, int v) { Record(t, "Alpha", v); };
        a.setCharX = [](cText* t, int i, float v) { Record(t, "CharX", v, i); };
        a.setCharY = [](cText* t, int i, float v) { Record(t, "CharY", v, i); };
        a.setCharAngle = [](cText* t, int i, float v) { Record(t, "CharAngle", v, i); };
        a.setCharRed = [](cText* t, int i, int v) { Record(t, "CharRed", v, i); };
        a.setCharGreen = [](cText* t, int i, int v) { Record(t, "CharGreen", v, i); };
        a.setCharBlue = [](cText* t, int i, int v) { Record(t, "CharBlue", v, i); };
        a.setCharAlpha = [](cText* t, int i, int v) { Record(t, "CharAlpha", v, i); };
    }
    void TearDown() override {
        DeleteAllTweensAndChains();
        // The table is global and assigned by reference. Without this restore, later tests would
        // keep calling Record on real texts.
        GetTextTweenAccess() = saved_;
    }

    cText* Text() { return reinterpret_cast<cText*>(&fake_); }

    FakeText fake_;
    TextTweenAccess saved_;
};

// At 1 s of 2 s each float is halfway, going from i to i + 5, so LineSpacing at index 5 goes from
// 5 to 10. The unset Spacing is the one float missing from the log. Red rounds 127.5 to 128.
// Overshoot is exactly 1 at 0.5, so alpha reaches 0. With a null target, nothing is logged at all.
TEST_F(TweenTextRecords, EverySetRecordInRecordOrder) {
    TweenText tween(2.0f);
    for (int i = 0; i < kTextFloatCount; ++i) tween.floats[i] = {float(i), float(i + 10), kTweenLinear};
    tween.colors[kColorRed] = {0, 255, kTweenLinear};
    tween.colors[kColorAlpha] = {255, 0, kTweenOvershoot};
    tween.floats[kTextSpacing].mode = kTweenUnset;
    tween.Update(1.0f, Text(), -1);
    EXPECT_EQ(fake_.calls, (std::vector<std::string>{"X=5", "Y=6", "Angle=7", "Size=8", "LineSpacing=10",
                                                     "Red=128", "Alpha=0"}));
    fake_.calls.clear();
    tween.Update(1.0f, nullptr, -1);
    EXPECT_TRUE(fake_.calls.empty());
    // An overshooting colour goes to the setter unclamped.
    TweenText overshoot(1.0f);
    overshoot.colors[kColorRed] = {0, 255, kTweenOvershoot};
    overshoot.colors[kColorGreen] = {255, 0, kTweenOvershoot};
    overshoot.Update(0.283f, Text(), -1);
    // 316 and -61 are the same unclamped overshoot results TweenInteger gives at 0.283.
    EXPECT_EQ(fake_.calls, (std::vector<std::string>{"Red=316", "Green=-61"}));
}

// At 0.5, CharY goes halfway from 0 to 4, giving 2. CharBlue goes halfway from 0 to 5, giving 2.5,
// which rounds to 2. Index 3 equals the fake's three chars, so both setters drop the call.
TEST_F(TweenTextRecords, CharRecordsGoToTheirIndexAndAnIndexPastTheTextChangesNothing) {
    TweenChar tween(1.0f);
    tween.floats[kCharY] = {0.0f, 4.0f, kTweenLinear};
    tween.colors[kColorBlue] = {0, 5, kTweenLinear};
    tween.Update(0.5f, Text(), 2);
    EXPECT_EQ(fake_.calls, (std::vector<std::string>{"CharY[2]=2", "CharBlue[2]=2"}));
    fake_.calls.clear();
    tween.Update(0.5f, Text(), 3);
    EXPECT_TRUE(fake_.calls.empty());
}

// The text and char command layer: the texts' lookup finds the stand-in under ID 9.
TEST_F(TweenTextRecords, CharTweensPlayChainAndLeaveWithTheirText) {
    CapturedReports reports;
    // The pointer is static so the capture-free lambda can reach this test's fake. Only ID 9 finds
    // a text.
    static FakeText* fake;
    fake = &fake_;
    GetTextTweenAccess().findText = [](std::uint32_t id) {
        return id == 9 ? reinterpret_cast<cText*>(fake) : nullptr;
    };
    // The hooks are installed by hand because this fixture is not a TweenTest.
    InstallTweenHooks();
    CREATETWEENCHAR_0_L_F(3, 1.0f);
    SETTWEENCHARX_0_L_F_F_L(3, 0.0f, 10.0f, kTweenLinear);
    CREATETWEENTEXT_0_L_F(4, 1.0f);
    SETTWEENTEXTSIZE_0_L_F_F_L(4, 0.0f, 10.0f, kTweenLinear);
    // These calls take kind, tween, text, character and delay. The first two fail on the missing
    // text 8 and on tween 3 being a char tween; the next two play.
    PlayTweenOfKind(kTweenKindChar, 3, 8, 1, 0.0f);
    PlayTweenOfKind(kTweenKindText, 3, 9, -1, 0.0f);
    PlayTweenOfKind(kTweenKindChar, 3, 9, 1, 0.0f);
    PlayTweenOfKind(kTweenKindText, 4, 9, -1, 0.0f);
    // Chain 1 does not exist yet, so the add fails. After CREATETWEENCHAIN_0_L, the adds fail on
    // text 8 and on tween 4 being a text tween. Only the add on character 2 succeeds.
    AddTweenOfKindToChain(kTweenKindChar, 1, 3, 9, 0, 0.0f);
    CREATETWEENCHAIN_0_L(1);
    AddTweenOfKindToChain(kTweenKindChar, 1, 3, 8, 0, 0.0f);
    AddTweenOfKindToChain(kTweenKindChar, 1, 4, 9, 0, 0.0f);
    AddTweenOfKindToChain(kTweenKindChar, 1, 3, 9, 2, 0.0f);
    EXPECT_EQ(reports.TakeErrors(),
              (std::vector<std::string>{
                  "Failed to play text char tween 3 on text 8, text ID does not exist",
                  "Failed to play text tween 3, tween ID is not a text tween",
                  "Failed to add char tween 3 to chain 1, chain ID does not exist",
                  "Failed to add char tween 3 to chain with text 8, text ID does not exist",
                  "Failed to add char tween 4 to chain, tween ID is not a char tween",
              }));
    // A character of -1 matches the instance playing on any character of the text, here character
    // 1.
    EXPECT_EQ(TweenOfKindPlaying(kTweenKindChar, 3, 9, -1), 1); // any character
    EXPECT_EQ(TweenOfKindPlaying(kTweenKindChar, 3, 9, 2), 0);
    UPDATEALLTWEENS_0_F(0.5f);
    // Both instances are halfway at 0.5: Size goes from 0 to 10 and gives 5, and CharX on
    // character 1 gives 5.
    EXPECT_EQ(fake_.calls, (std::vector<std::string>{"Size=5", "CharX[1]=5"}));
    EXPECT_EQ(TweenOfKindTime(kTweenKindChar, 3, 9, 1), 0.5f);
    PLAYTWEENCHAIN_0_L(1);
    UPDATETWEENCHAIN_0_L_F(1, 0.0f);
    // Character 2 counts as playing only through the chain's current item, since no instance was
    // played on it directly.
    EXPECT_EQ(TweenOfKindPlaying(kTweenKindChar, 3, 9, 2), 1); // current chain item
    // The destroy hook removes every instance on the text. Afterwards none is counted, none plays,
    // and the chain writes nothing into the fake.
    GetSpriteAnimHooks().textDestroyed(Text());
    EXPECT_EQ(TweenInstance::Count(), 0u);
    EXPECT_EQ(TweenOfKindPlaying(kTweenKindChar, 3, 9, -1), 0);
    fake_.calls.clear();
    UPDATETWEENCHAIN_0_L_F(1, 0.5f);
    EXPECT_TRUE(fake_.calls.empty());
    // The chain still reports an end time of 1: its one item, with 0 delay and 1 s of duration.
    EXPECT_EQ(GETTWEENCHAINENDTIME_F_L(1), 1.0f);
}

} // namespace
