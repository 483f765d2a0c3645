// Position inertia: the ramp of the linear, angular and combined kinds, the holder's fallbacks, and a
// camera whose view lags behind the one it computes.
#include "game/camera/position_inertia.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/platform/xmb/xmb_node.h"
#include "tests/game/camera/camera_fixture.h"

namespace zorva::test {
namespace {

class InertiaTest : public CameraTest {
  protected:
    // A holder read from a "PositionInertiaGeneric" block of `type` with the record's fields, prepared.
    CPositionInertiaGeneric Holder(int32_t type, const std::string& fields = "") {
        images.push_back(ItemTree(R"({"name": "GlobalInertia", "type": "I", "children": [
            {"name": "PositionInertiaGeneric", "type": "G", "children": [
                {"name": "if", "type": "K", "children": [{"name": "Type", "type": "SINT32", "value": )" +
                                  std::to_string(type) + R"(}]},
                {"name": "then", "type": "T", "children": [)" +
                                  fields + "]}]}]}"));
        const oxXMBNode node = oxXMBNode::InitFromBuffer(images.back().data(), images.back().size());
        CPositionInertiaGeneric holder;
        holder.Read(nullptr, node.GetChildByName("GlobalInertia"));
        holder.Resolve(nullptr);
        return holder;
    }
    std::vector<std::vector<uint8_t>> images;
};

// The angle of a turn about Y, from where it carries the x axis.
float AngleOf(const Mat44& m) {
    return std::atan2(std::fabs(m.r[0].z), m.r[0].x);
}

Mat44 TurnedY(float angle, const Vec4& position) {
    Mat44 m = Mat44RotationY(angle);
    m.r[3] = position;
    return m;
}

// The linear defaults (gap 1, duration 0.5, no friction): speed 2; inside the gap the speed falls with
// the difference, beyond it the excess is caught up in the frame.
TEST_F(InertiaTest, TheLinearRampSlowsInsideTheGapAndCatchesUpBeyondIt) {
    CPositionInertiaGeneric holder = Holder(kInertiaLinear);
    ASSERT_NE(holder.inertia, nullptr);
    EXPECT_FLOAT_EQ(holder.inertia->speed, 2.0f);
    struct Case {
        float difference, dt, velocity;
    } cases[] = {{0.5f, 0.1f, 1.0f}, {3.0f, 0.1f, 22.0f}, {1.0f, 0.1f, 2.0f}, {3.0f, 0.0005f, 2.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.difference);
        frameTime = c.dt;
        EXPECT_NEAR(holder.inertia->Ramp(c.difference, c.dt), c.velocity, 1e-4f);
        Vec4 out;
        EXPECT_TRUE(holder.ApplyToPoint(out, {0, 0, 0, 1}, {0, 0, c.difference, 1}));
        EXPECT_NEAR(out.z, std::fmin(c.velocity * c.dt, c.difference), 1e-5f);
        EXPECT_EQ(out.x, 0.0f);
        EXPECT_EQ(out.w, 1.0f);
    }
    // 3 away at 0.1 s: a step of 2.2 leaves 0.8, inside the gap.
    frameTime = 0.1f;
    Vec4 out;
    holder.ApplyToPoint(out, {1, 0, 0, 1}, {1, 0, 3, 1});
    EXPECT_NEAR(3.0f - out.z, 0.8f, 1e-5f);
    // Reached: the target itself, and no smoothing.
    const Vec4 target = {1, 2, 3.0009f, 1};
    EXPECT_FALSE(holder.ApplyToPoint(out, {1, 2, 3, 1}, target));
    EXPECT_EQ(out.z, target.z);
}

// Friction slows the catching up; the minimum velocity holds near the target; without speed or minimum
// the target passes through.
TEST_F(InertiaTest, FrictionAndTheMinimumShapeTheRamp) {
    frameTime = 0.1f;
    CPositionInertiaGeneric damped =
        Holder(kInertiaLinear, R"({"name": "DistanceFrictionCoeff", "type": "FLOAT", "value": 0.5},
        {"name": "MinimumLinearVelocity", "type": "FLOAT", "value": 4.0})");
    EXPECT_NEAR(damped.inertia->Ramp(3.0f, 0.1f), 2.0f + 0.5f * 2.0f * 10.0f, 1e-4f);
    EXPECT_NEAR(damped.inertia->Ramp(0.5f, 0.1f), 4.0f, 1e-6f) << "the minimum, above 1";
    CPositionInertiaGeneric still =
        Holder(kInertiaLinear, R"({"name": "DurationToFillGapDistance", "type": "FLOAT", "value": 0})");
    EXPECT_EQ(still.inertia->speed, 0.0f);
    Vec4 out;
    EXPECT_FALSE(still.ApplyToPoint(out, {0, 0, 0, 1}, {0, 0, 0.5f, 1}));
    EXPECT_EQ(out.z, 0.5f);
}

// The angular defaults: a gap of 3 degrees in radians, converted once however often prepared; disabling
// zeroes gap, duration and minimum but keeps the speed.
TEST_F(InertiaTest, TheAngularGapIsConvertedOnceAndDisablingKeepsTheSpeed) {
    CPositionInertiaGeneric holder = Holder(kInertiaAngular);
    ASSERT_NE(holder.inertia, nullptr);
    EXPECT_NEAR(holder.inertia->gap, 0.0523599f, 1e-6f);
    EXPECT_NEAR(holder.inertia->speed, 0.10472f, 1e-5f);
    EXPECT_FLOAT_EQ(holder.inertia->friction, 0.9f);
    holder.Prepare(nullptr, false, 0);
    EXPECT_NEAR(holder.inertia->gap, 0.0523599f, 1e-6f) << "a second preparation converts nothing";
    holder.Prepare(nullptr, true, 0);
    EXPECT_EQ(holder.inertia->gap, 0.0f);
    EXPECT_EQ(holder.inertia->duration, 0.0f);
    EXPECT_EQ(holder.inertia->minimum, 0.0f);
    EXPECT_NEAR(holder.inertia->speed, 0.10472f, 1e-5f);
}

// The orientation turns by the ramp's share of the quaternion difference; the result's position row is
// (0, 0, 0, 1) unless the target is reached, when it is the target whole.
TEST_F(InertiaTest, TheAngularKindTurnsByTheRampsShareOfTheDifference) {
    frameTime = 0.05f;
    CPositionInertiaGeneric holder =
        Holder(kInertiaAngular, R"({"name": "AngleFrictionCoeff", "type": "FLOAT", "value": 0.5})");
    const Mat44 current = TurnedY(0.0f, {5, 5, 5, 1});
    struct Case {
        float angle, expected;
    } cases[] = {
        {0.01f, 0.001f},     // quaternion distance 0.005, inside the gap: a tenth (dt / duration)
        {0.5f, 0.2080028f},  // distance 0.2493 beyond the gap of 0.05236, half the excess caught up
        {0.001f, 0.001f},    // distance 0.0005: reached
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        const Mat44 target = TurnedY(c.angle, {1, 2, 3, 1});
        Mat44 out;
        EXPECT_TRUE(holder.ApplyToMatrix(out, current, target));
        EXPECT_NEAR(AngleOf(out), c.expected, 2e-5f);
        const bool reached = c.angle == 0.001f;
        EXPECT_EQ(out.r[3].x, reached ? 1.0f : 0.0f);
        EXPECT_EQ(out.r[3].w, 1.0f);
        if (reached) {
            EXPECT_EQ(Mat44NearlyEqual(out, target), 0);
        }
        EXPECT_NEAR(Vec4LengthXYZW(out.r[0]), 1.0f, 1e-5f);
    }
    // A point carries no orientation: the target, true.
    Vec4 point;
    EXPECT_TRUE(holder.ApplyToPoint(point, {0, 0, 0, 1}, {4, 0, 0, 1}));
    EXPECT_EQ(point.x, 4.0f);
    // A minimum far above the gap's pace never turns past the target.
    CPositionInertiaGeneric fast =
        Holder(kInertiaAngular, R"({"name": "MinimumAngularVelocity", "type": "FLOAT", "value": 100})");
    Mat44 out;
    fast.ApplyToMatrix(out, current, TurnedY(0.01f, {0, 0, 0, 1}));
    EXPECT_NEAR(AngleOf(out), 0.01f, 2e-5f);
}

// The combined kind: the position row by the linear rule, the orientation by the angular one; always true.
// The linear kind on a transform writes only the position row.
TEST_F(InertiaTest, TheCombinedKindMovesThePositionAndTurnsTheOrientation) {
    frameTime = 0.05f;
    CPositionInertiaGeneric both = Holder(kInertiaLinearAngular);
    const Mat44 current = TurnedY(0.0f, {0, 0, 0, 1});
    Mat44 out;
    EXPECT_TRUE(both.ApplyToMatrix(out, current, TurnedY(0.01f, {0, 0, 0.5f, 1})));
    EXPECT_NEAR(out.r[3].z, 0.05f, 1e-6f) << "v = 2 x 0.5 / 1 for 0.05 s";
    EXPECT_NEAR(AngleOf(out), 0.001f, 2e-5f);
    EXPECT_EQ(out.r[3].w, 1.0f);
    EXPECT_TRUE(both.ApplyToMatrix(out, current, current)) << "true even at the target";
    EXPECT_EQ(Mat44NearlyEqual(out, current), 0);

    CPositionInertiaGeneric linear = Holder(kInertiaLinear);
    Mat44 written;
    written.r[0] = written.r[1] = written.r[2] = {7, 7, 7, 7};
    EXPECT_TRUE(linear.ApplyToMatrix(written, current, TurnedY(1.0f, {0, 0, 0.5f, 1})));
    EXPECT_EQ(written.r[0].x, 7.0f);
    EXPECT_EQ(written.r[2].w, 7.0f);
    EXPECT_NEAR(written.r[3].z, 0.05f, 1e-6f);
}

// A holder without an inertia (no "if", type 0, a code without a class) passes the target through.
TEST_F(InertiaTest, AHolderWithoutAnInertiaPassesTheTargetThrough) {
    for (const int32_t type : {0, 4, -2}) {
        SCOPED_TRACE(type);
        CPositionInertiaGeneric holder = Holder(type);
        EXPECT_EQ(holder.inertia, nullptr);
        Mat44 out;
        EXPECT_FALSE(holder.ApplyToMatrix(out, kMat44Identity, TurnedY(1.0f, {1, 2, 3, 1})));
        EXPECT_EQ(out.r[3].y, 2.0f);
        Vec4 point;
        EXPECT_FALSE(holder.ApplyToPoint(point, {0, 0, 0, 1}, {1, 2, 3, 1}));
        EXPECT_EQ(point.z, 3.0f);
    }
}

// A camera with "GlobalInertia" lags behind the view it computes; a matrix set on it meanwhile waits as
// the next evaluation's target. Without an inertia the view is taken at once.
TEST_F(InertiaTest, ACamerasViewLagsBehindByItsGlobalInertia) {
    images.push_back(ItemTree(R"({"name": "GlobalInertia", "type": "I", "children": [
            {"name": "PositionInertiaGeneric", "type": "G", "children": [
                {"name": "if", "type": "K", "children": [{"name": "Type", "type": "SINT32", "value": 1}]},
                {"name": "then", "type": "T", "children": [
                    {"name": "GapDistanceAllowed", "type": "FLOAT", "value": 0.5},
                    {"name": "DurationToFillGapDistance", "type": "FLOAT", "value": 0.5}]}]}]})"));
    const oxXMBNode node = oxXMBNode::InitFromBuffer(images.back().data(), images.back().size());
    TestCamera lagging("Lagging"), plain("Plain");
    ReadCameraProperties(lagging, nullptr, node);
    ReadCameraProperties(plain, nullptr, node.GetChildByName("Nothing"));
    ASSERT_NE(lagging.GetInertia(), nullptr);
    EXPECT_EQ(plain.GetInertia(), nullptr);
    lagging.Init();
    plain.Init();
    frameTime = 0.05f;
    for (TestCamera* camera : {&lagging, &plain}) {
        camera->PlaceAt({0, 0, 0, 1});
        camera->SetView(TurnedY(0.0f, {0, 0, 0.25f, 1}));
        camera->Evaluate();
    }
    // Inside the gap: v = 1 x 0.25 / 0.5, for 0.05 s.
    EXPECT_NEAR(lagging.worldMatrix.r[3].z, 0.025f, 1e-6f);
    EXPECT_EQ(plain.worldMatrix.r[3].z, 0.25f);
    // Set while the inertia owns the matrix: pending, then the target of the next evaluation.
    lagging.SetMatrix(TurnedY(0.0f, {0, 0, 0.225f, 1}), false);
    EXPECT_NEAR(lagging.worldMatrix.r[3].z, 0.025f, 1e-6f);
    lagging.Evaluate();
    EXPECT_NEAR(lagging.worldMatrix.r[3].z, 0.025f + 0.02f, 1e-6f);
    lagging.ClearRuntime();
    EXPECT_EQ(lagging.GetInertia(), nullptr);
}

}  // namespace
}  // namespace zorva::test
