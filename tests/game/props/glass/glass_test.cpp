// The glass record's reader and fade, and the pane controller's wear, shattering, push and debris sorting.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "compat/physics/kit.h"
#include "engine/physics/kit/kit_convert.h"
#include "game/objects/entities/entity.h"
#include "game/props/glass/glass_controller.h"
#include "game/props/glass/glass_params.h"
#include "tests/support/json_tree.h"

namespace zorva::test {
namespace {

// Straight-line curves, or curves that answer a fixed value; ready as set.
class TestCurves final : public IGlassCurves {
  public:
    bool Ready() const override { return ready; }
    float FadeCurve(float x) const override { return fixed ? value : x; }
    float PushCurve(float x) const override { return fixed ? value : x; }
    bool ready = true;
    bool fixed = false;
    float value = 0.0f;
};

// The curves are reached through a global pointer into this fixture, so each test installs its own
// and TearDown() clears the pointer before the object goes.
class GlassTest : public ::testing::Test {
  protected:
    void SetUp() override { SetGlassCurves(&curves); }
    void TearDown() override { SetGlassCurves(nullptr); }
    TestCurves curves;
};

// Builds a BreakMode node whose "if" holds the mode number and whose "then" holds the given keys.
// The text goes in as it is, so it must be comma-separated objects with no comma at the end.
std::string BreakMode(int mode, const std::string& then) {
    return R"({"name": "BreakMode", "type": "GlassBreakMode", "children": [)"
           R"({"name": "if", "type": "GlassBreakKind", "children": [{"name": "Type", "type": "SINT32", "value": )" +
           std::to_string(mode) + R"(}]}, {"name": "then", "type": "GlassThen", "children": [)" + then +
           "]}]}";
}

TEST_F(GlassTest, ReadKeepsTheSquaredKeysAndTheBreakModesKeys) {
    struct Case {
        const char* what;
        std::string breakMode;
        bool fadeOut;
        float bigSq, fadeOutTime, killDelay;
        bool removeSmall;
    };
    // The threshold is kept squared: 0.3 becomes 0.09. Without the key it stays 0.0025, which is
    // 0.05 squared.
    const std::string debris = R"({"name": "BigDebrisThreshold", "type": "FLOAT", "value": 0.3},)"
                               R"({"name": "RemoveSmallDebris", "type": "BOOL", "value": false})";
    const std::string fade = R"({"name": "FadeOutTime", "type": "FLOAT", "value": 2.0},)"
                             R"({"name": "KillTimeAfterFadeOut", "type": "FLOAT", "value": 1.0})";
    // A mode's missing keys and the other mode's fields keep the constructor's values. Mode 2 is
    // given real debris keys, so their lack of effect shows that the mode decides, not the
    // presence of keys.
    const Case cases[] = {
        {"no BreakMode: the constructor's debris mode", "", false, 0.0025f, 0.5f, 5.0f, true},
        {"mode 1: debris keys", BreakMode(1, debris), false, 0.09f, 0.5f, 5.0f, false},
        {"mode 1 without keys: their defaults", BreakMode(1, ""), false, 0.0025f, 0.5f, 5.0f, true},
        {"mode 0: fade keys", BreakMode(0, fade), true, 0.0025f, 2.0f, 1.0f, true},
        {"mode 2: nothing read", BreakMode(2, debris), false, 0.0025f, 0.5f, 5.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string children = R"({"name": "MinImpulse", "type": "FLOAT", "value": 10.0})";
        if (!c.breakMode.empty()) children += "," + c.breakMode;
        JsonTree tree(RootJson(children));
        CGlassParams params;
        params.Read(tree.Root(), false);
        EXPECT_FLOAT_EQ(params.minImpulseSq, 100.0f);
        EXPECT_FLOAT_EQ(params.resistance, 0.3f);
        EXPECT_FLOAT_EQ(params.totalLife, 50.0f);
        EXPECT_EQ(params.fadeOut, c.fadeOut);
        EXPECT_NEAR(params.bigDebrisThresholdSq, c.bigSq, 1e-6f);
        EXPECT_FLOAT_EQ(params.fadeOutTime, c.fadeOutTime);
        EXPECT_FLOAT_EQ(params.killDelay, c.killDelay);
        EXPECT_EQ(params.removeSmallDebris, c.removeSmall);
    }
}

// One tree is read twice, and only the second argument of Read() differs. With true, the hit and
// fall ids stay 0 while the break sound is still read.
TEST_F(GlassTest, SkipHitFxLeavesTheHitAndFallEffectsUnread) {
    JsonTree tree(RootJson(R"({"name": "FxVisualHit", "type": "UINT64", "value": "0x1"},)"
                           R"({"name": "FxSoundFall", "type": "UINT64", "value": "0x2"},)"
                           R"({"name": "FxSoundBreak", "type": "UINT64", "value": "0x3"})"));
    CGlassParams window;
    window.Read(tree.Root(), true);
    EXPECT_EQ(window.fxVisualHit, 0u);
    EXPECT_EQ(window.fxSoundFall, 0u);
    EXPECT_EQ(window.fxSoundBreak, 3u);
    CGlassParams pane;
    pane.Read(tree.Root(), false);
    EXPECT_EQ(pane.fxVisualHit, 1u);
    EXPECT_EQ(pane.fxSoundFall, 2u);
}

// Delay 0, 0.5 s and a straight curve: transparent at 0.5 s, not drawn the frame after, out of its default
// lists at 5.5 s.
TEST_F(GlassTest, TheFadeReachesZeroAtHalfASecondAndClearsTheListsFiveSecondsLater) {
    CEntity owner;
    owner.permissionsC = 0x1F;
    CGlassParams params;
    params.fadeOut = true;
    params.owner = &owner;
    params.Init(2);
    const float frame = 1.0f / 60.0f;
    params.StartFade(10.0f);
    // 0.25 s of the 0.5 s fade has run, so the straight curve gives 0.5 and both opacities are 1 -
    // 0.5.
    params.UpdateFade(10.25f, frame);
    EXPECT_NEAR(params.fadeModifiers[0].opacity, 0.5f, 1e-5f);
    EXPECT_NEAR(params.fadeModifiers[1].opacity, 0.5f, 1e-5f);
    params.UpdateFade(10.5f, frame);
    EXPECT_NEAR(params.fadeModifiers[0].opacity, 0.0f, 1e-5f);
    EXPECT_EQ(owner.permissionsC, 0x1Fu) << "still drawn at the fade's end";
    params.UpdateFade(10.5f + 2 * frame, frame);
    EXPECT_EQ(owner.permissionsC, 0x0Fu) << "bit 4 goes the frame after";
    // The fade ends at 10.5 and the kill delay is 5 s, so the lists are due to clear at 15.5; the
    // two calls stand 0.01 s on either side of it.
    params.UpdateFade(15.49f, frame);
    EXPECT_EQ(owner.permissionsC, 0x0Fu);
    params.UpdateFade(15.51f, frame);
    EXPECT_EQ(owner.permissionsC, 0u);
    EXPECT_FALSE(params.fading);
    params.Reset();
    EXPECT_FLOAT_EQ(params.fadeModifiers[0].targetOpacity, 1.0f);
}

TEST_F(GlassTest, TheFadeFractionIsZeroUntilTheDataIsReadyAndClampedToOne) {
    CGlassParams params;
    params.fadeOut = true;
    params.StartFade(0.0f);
    // At 0.4 s the straight curve would give 0.4 / 0.5 = 0.8, so the 0 comes from the data not
    // being ready.
    curves.ready = false;
    EXPECT_FLOAT_EQ(params.FadeFraction(0.4f), 0.0f);
    curves.ready = true;
    curves.fixed = true;
    curves.value = 3.0f;
    EXPECT_FLOAT_EQ(params.FadeFraction(0.4f), 1.0f);
    curves.value = -1.0f;
    EXPECT_FLOAT_EQ(params.FadeFraction(0.4f), 0.0f);
    params.fadeOut = false;
    // The earlier StartFade() set this, so it is cleared by hand; otherwise the last check would
    // see the old value.
    params.fading = false;
    params.StartFade(0.0f);
    EXPECT_FALSE(params.fading) << "debris mode starts no fade";
}

// A pane without pieces: what its impacts cost it.
TEST_F(GlassTest, AnImpulseOfTheMinimumCostsNothingAndAboveItSeventyPercent) {
    CGlassParams params;
    struct Case {
        float impulse;
        float life;
        bool broken;
    };
    // The default resistance of 0.3 leaves 0.7 of an impulse as wear. 10.01 costs 7.007; 80 costs
    // 56, more than the life of 50, so life stops at 0 and the pane breaks. 10 is not above the
    // minimum and costs nothing.
    const Case cases[] = {{10.0f, 50.0f, false}, {10.01f, 50.0f - 0.7f * 10.01f, false}, {80.0f, 0.0f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.impulse);
        CGlassController glass(nullptr, params);
        glass.OnPieceImpact(-1, Vec4{0, -c.impulse, 0, 0}, nullptr, nullptr);
        EXPECT_NEAR(glass.life, c.life, 1e-4f);
        EXPECT_EQ(glass.broken, c.broken);
        EXPECT_EQ(glass.hitPending, c.broken);
    }
    CGlassController glass(nullptr, params);
    EXPECT_FALSE(glass.CrackPieceByHash(0x1234)) << "a hash that is no piece cracks nothing";
    EXPECT_FALSE(glass.crackPending);
    glass.StartShatter(Vec4{1, 2, 3, 1}, Vec4{0, -1, 0, 0}, 0.0f);
    EXPECT_FLOAT_EQ(glass.hit.minPower, 1.0f);
    EXPECT_FLOAT_EQ(glass.hit.maxPower, 10.0f);
    // On a whole pane this would cost 56 and break it. StartShatter() has already broken this one
    // without using up its life, so 50 stays.
    glass.OnPieceImpact(-1, Vec4{0, -80, 0, 0}, nullptr, nullptr);
    EXPECT_FLOAT_EQ(glass.life, 50.0f) << "a broken pane takes no more wear";
    EXPECT_FLOAT_EQ(glass.hit.point.x, 1.0f) << "and its hit stays the first one";
}

// The push's power by the curve at the piece's distance: a curve at 0 gives half the lower bound, at 1 the
// hit's power within the bounds; no push while the data is not ready.
TEST_F(GlassTest, ThePushStaysWithinItsBoundsAndWaitsForTheData) {
    kit::Shape* box = kit::CreateBox({0.5f, 0.01f, 0.5f, 0}, 0);
    struct Case {
        bool ready;
        float curve;
        float power;
        float expected;
    };
    // The lower end is half of minPower, 2 / 2 = 1; the upper end is the power held between 2 and
    // 6, and the curve blends the two. Power 0 is raised to 2, 50 is cut to 6, and power 4 at
    // curve 0.5 gives 1 + (4 - 1) * 0.5 = 2.5.
    const Case cases[] = {{true, 0.0f, 0.0f, 1.0f},
                          {true, 1.0f, 0.0f, 2.0f},
                          {true, 1.0f, 50.0f, 6.0f},
                          {true, 0.5f, 4.0f, 1.0f + 3.0f * 0.5f},
                          {false, 1.0f, 4.0f, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "curve " << c.curve << " power " << c.power);
        curves.ready = c.ready;
        curves.fixed = true;
        curves.value = c.curve;
        kit::BodyInfo info;
        info.shape = box;
        info.mass = 2.0f;
        // The body stands at x = 1 from the hit, so a push away from the hit point would show up
        // in x; the checks below want it along the hit's direction alone.
        info.transform = kit::Transform::Translation(1, 0, 0);
        kit::Body* body = kit::Body::Create(info);
        CGlassHit hit;
        hit.point = {0, 0, 0, 1};
        hit.direction = {0, -1, 0, 0};
        hit.power = c.power;
        hit.minPower = 2.0f;
        hit.maxPower = 6.0f;
        CGlassController::PushPiece(*body, hit);
        const Vec4 v = PhysFromKit(body->GetLinearVelocity(), 0);
        // The velocity is the impulse over the mass of 2, so multiplying by 2 gives the impulse
        // back.
        EXPECT_NEAR(-v.y * 2.0f, c.expected, 1e-4f) << "the impulse along the hit's direction";
        EXPECT_NEAR(v.x, 0.0f, 1e-6f);
        body->RemoveReference();
    }
    // The box is shared by every case, so it is released only after the loop, while each body goes
    // within its own case.
    box->RemoveReference();
}

}  // namespace
}  // namespace zorva::test
