// Moving curves: the holder read from its owner's block with both kinds' keys, the velocity-led profile's
// coefficients and end, the curve-led kind's velocities and end, and the fallbacks without a moving curve.
#include "game/postfx/moving_curve.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/platform/xmb/xmb_node.h"
#include "game/objects/motions/curve.h"
#include "tests/game/camera/camera_fixture.h"

namespace zorva::test {
namespace {

class MovingCurveTest : public CameraTest {
  protected:
    // A holder read from a "MovingCurveGeneric" block of `kind` (none: no "if") with the record's fields.
    CMovingCurveGeneric Holder(int32_t kind, const std::string& fields = "", bool withKind = true) {
        const std::string kindBlock =
            withKind
                ? R"({"name": "if", "type": "K", "children": [{"name": "Type", "type": "SINT32", "value": )" +
                      std::to_string(kind) + "}]},"
                : "";
        images.push_back(ItemTree(R"({"name": "Move", "type": "M", "children": [
            {"name": "MovingCurveGeneric", "type": "G", "children": [)" +
                                  kindBlock + R"(
                {"name": "then", "type": "T", "children": [)" +
                                  fields + "]}]}]}"));
        const oxXMBNode node = oxXMBNode::InitFromBuffer(images.back().data(), images.back().size());
        CMovingCurveGeneric holder;
        holder.Read(nullptr, node.GetChildByName("Move"));
        return holder;
    }
    std::vector<std::vector<uint8_t>> images;
};

// The straight curve y = x from 0 to 1.
struct LinearCurve {
    LinearCurve() {
        curve.curve.keys = {2, 2, keys};
        curve.curve.tangentsIn = {2, 2, slope};
        curve.curve.tangentsOut = {2, 2, slope};
        curve.maxScale[0] = 1.0f;
    }
    CurvePoint keys[2] = {{0, 0}, {1, 1}};
    CurvePoint slope[2] = {{1, 1}, {1, 1}};
    CCurve curve;
};

TEST_F(MovingCurveTest, TheHolderReadsBothKindsKeysWithTheirDefaults) {
    CMovingCurveGeneric velocityLed =
        Holder(1, R"({"name": "TotalDistanceOfTheMoving", "type": "FLOAT", "value": 10},
        {"name": "VelocityAtEnd", "type": "FLOAT", "value": 2})");
    ASSERT_NE(velocityLed.moving, nullptr);
    const auto* v = static_cast<const CVelocityLedMoving*>(velocityLed.moving);
    EXPECT_EQ(v->totalDistance, 10.0f);
    EXPECT_EQ(v->totalDuration, 1.0f);
    EXPECT_EQ(v->velocityAtStart, 5.0f);
    EXPECT_EQ(v->velocityAtEnd, 2.0f);
    EXPECT_EQ(velocityLed.GetDistance(), 10.0f);

    CMovingCurveGeneric curveLed =
        Holder(0, R"({"name": "LedCurveFlags", "type": "UINT32", "array": true, "values": [1]},
        {"name": "TotalDurationOfTheMoving", "type": "FLOAT", "value": 3},
        {"name": "CurveMovingUnit", "type": "UINT64", "value": "0x4355525600000007"},
        {"name": "VelocityAtEnd", "type": "FLOAT", "value": 0.5})");
    ASSERT_NE(curveLed.moving, nullptr);
    const auto* c = static_cast<const CCurveLedMoving*>(curveLed.moving);
    EXPECT_EQ(c->curveFlags, 1u);
    EXPECT_EQ(c->totalDistance, 1.0f);
    EXPECT_EQ(c->totalDuration, 3.0f);
    EXPECT_EQ(c->curveId, 0x4355525600000007u);
    EXPECT_EQ(c->velocityAtEnd, 0.5f);
    EXPECT_EQ(curveLed.GetDistance(), 0.0f) << "the curve-led kind keeps no distance";
    curveLed.Resolve(nullptr);  // not in any bank: no curve
    EXPECT_EQ(c->curve, nullptr);
    curveLed.Clear();
    EXPECT_EQ(c->curveId, 0u);
    curveLed.Release();
    EXPECT_EQ(curveLed.moving, nullptr);
}

// No moving curve (no "if", another kind): every query's fallback.
TEST_F(MovingCurveTest, AHolderWithoutAMovingCurveGivesTheFallbacks) {
    for (const bool withKind : {false, true}) {
        SCOPED_TRACE(withKind);
        CMovingCurveGeneric none = Holder(4, "", withKind);
        EXPECT_EQ(none.kind, withKind ? 4 : -1);
        EXPECT_EQ(none.moving, nullptr);
        none.Start();
        EXPECT_FALSE(none.IsRunning());
        EXPECT_TRUE(none.IsFinished());
        float velocity = 7.0f;
        EXPECT_TRUE(none.Advance(0.1f, velocity));
        EXPECT_EQ(velocity, 0.0f);
        EXPECT_EQ(none.GetDuration(), 0.0f);
        EXPECT_EQ(none.GetDistance(), 0.0f);
        EXPECT_EQ(none.GetElapsedTime(), 0.0f);
        none.Release();
    }
}

// The constant-jerk profile: D 1, T 1 from rest to rest has jerk -12 and starts accelerating at 6; half
// way it has covered half the distance at a mean velocity of 1. D 10, T 2 at 5 throughout stays at 5 and
// ends after 2 s. The step that reaches the end reports its mean velocity, the next the velocity at end.
TEST_F(MovingCurveTest, TheVelocityLedProfileCoversItsDistanceInItsDuration) {
    CMovingCurveGeneric holder = Holder(1, R"({"name": "VelocityAtStart", "type": "FLOAT", "value": 0})");
    auto* profile = static_cast<CVelocityLedMoving*>(holder.moving);
    ASSERT_NE(profile, nullptr);
    holder.Start();
    EXPECT_TRUE(holder.IsRunning());
    EXPECT_FLOAT_EQ(profile->jerk, -12.0f);
    EXPECT_FLOAT_EQ(profile->initialAcceleration, 6.0f);
    float velocity = 0;
    EXPECT_FALSE(holder.Advance(0.5f, velocity));
    EXPECT_FLOAT_EQ(profile->covered, 0.5f);
    EXPECT_FLOAT_EQ(velocity, 1.0f);
    // 0.6 s asked, 0.5 s left: the last step's distance (0.5) over the step asked.
    EXPECT_TRUE(holder.Advance(0.6f, velocity));
    EXPECT_NEAR(velocity, 0.5f / 0.6f, 1e-5f);
    EXPECT_FALSE(holder.IsFinished());
    EXPECT_TRUE(holder.Advance(0.1f, velocity));
    EXPECT_EQ(velocity, 0.0f);
    EXPECT_TRUE(holder.IsFinished());
    EXPECT_FLOAT_EQ(holder.GetElapsedTime(), 1.2f);
    holder.Stop();
    EXPECT_FALSE(holder.IsRunning());

    profile->SetProfile(10, 2, 5, 5);
    holder.Start();
    int steps = 0;
    bool over = false;
    while (!over && steps < 100) {
        over = holder.Advance(0.25f, velocity);
        ++steps;
        EXPECT_NEAR(velocity, 5.0f, 1e-4f);
    }
    EXPECT_EQ(steps, 8);

    profile->SetProfile(0, 0, 3, 7);
    holder.Start();
    EXPECT_TRUE(holder.IsFinished());
    EXPECT_TRUE(holder.Advance(0.1f, velocity));
    EXPECT_EQ(velocity, 7.0f);

    // No duration: a constant acceleration over the distance, (15^2 - 0) / 10 = 22.5, ending at 2/3 s.
    profile->SetProfile(5, 0, 0, 15);
    holder.Start();
    EXPECT_FALSE(holder.IsFinished());
    EXPECT_FLOAT_EQ(profile->initialAcceleration, 22.5f);
    EXPECT_NEAR(profile->endTime, 2.0f / 3.0f, 1e-6f);
    EXPECT_FALSE(holder.Advance(0.5f, velocity));
    EXPECT_NEAR(velocity, 22.5f * 0.25f, 1e-4f);
    // No distance: a linear ramp from 4 to 0 over 2 s; the first second's mean velocity is 3.
    profile->SetProfile(0, 2, 4, 0);
    holder.Start();
    EXPECT_FALSE(holder.IsFinished());
    EXPECT_FALSE(holder.Advance(1.0f, velocity));
    EXPECT_NEAR(velocity, 3.0f, 1e-5f);
    EXPECT_TRUE(holder.Advance(1.0f, velocity));
    EXPECT_NEAR(velocity, 1.0f, 1e-5f);
}

// The curve-led kind: the velocity is the covered distance's change times the frame's inverse time step
// (not divided by the step asked); at the end, the velocity at end, or the last velocity with flag bit 0.
TEST_F(MovingCurveTest, TheCurveLedKindFollowsItsCurveAndEndsAtTheDuration) {
    LinearCurve linear;
    for (const uint32_t keepLast : {0u, 1u}) {
        SCOPED_TRACE(keepLast);
        CMovingCurveGeneric holder =
            Holder(0, R"({"name": "LedCurveFlags", "type": "UINT32", "array": true, "values": [)" +
                          std::to_string(keepLast) + R"(]},
            {"name": "TotalDistanceOfTheMoving", "type": "FLOAT", "value": 4},
            {"name": "TotalDurationOfTheMoving", "type": "FLOAT", "value": 2},
            {"name": "VelocityAtEnd", "type": "FLOAT", "value": 0.5})");
        auto* moving = static_cast<CCurveLedMoving*>(holder.moving);
        ASSERT_NE(moving, nullptr);
        moving->curve = &linear.curve;
        holder.Start();
        frameTime = 0.1f;
        float velocity = 0;
        EXPECT_FALSE(holder.Advance(0.1f, velocity));
        EXPECT_NEAR(velocity, 2.0f, 1e-4f);  // 0.2 of distance in a frame of 0.1 s
        EXPECT_FALSE(holder.Advance(0.2f, velocity));
        EXPECT_NEAR(velocity, 4.0f, 1e-4f) << "0.4 covered, over the frame's 0.1 s";
        EXPECT_FALSE(holder.IsFinished());
        EXPECT_TRUE(holder.Advance(1.7f, velocity));
        EXPECT_NEAR(velocity, keepLast ? 4.0f : 0.5f, 1e-4f);
        EXPECT_TRUE(holder.IsFinished());
    }
    // A curve stretched to twice the length: the duration says 6, the motion still ends at 3.
    LinearCurve stretched;
    stretched.curve.maxScale[0] = 2.0f;
    CMovingCurveGeneric holder =
        Holder(0, R"({"name": "TotalDurationOfTheMoving", "type": "FLOAT", "value": 3})");
    auto* moving = static_cast<CCurveLedMoving*>(holder.moving);
    EXPECT_EQ(holder.GetDuration(), 3.0f) << "without a curve, the total duration";
    moving->curve = &stretched.curve;
    EXPECT_EQ(holder.GetDuration(), 6.0f);
    holder.Start();
    float velocity = 0;
    EXPECT_FALSE(holder.Advance(2.9f, velocity));
    EXPECT_TRUE(holder.Advance(0.1f, velocity));
    EXPECT_EQ(holder.GetDistance(), 0.0f);
    // Without a curve: velocity 0 and over at once.
    moving->curve = nullptr;
    holder.Start();
    velocity = 3.0f;
    EXPECT_TRUE(holder.Advance(0.1f, velocity));
    EXPECT_EQ(velocity, 0.0f);
}

}  // namespace
}  // namespace zorva::test
