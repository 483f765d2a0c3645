// The vehicle's model nodes: the steering wheel's rate-limited follow of the steering, and the matrices its
// wheel and steering wheel nodes are given.
#include <gtest/gtest.h>

#include <cmath>

#include "game/vehicles/entity/vehicle_entity.h"

namespace {

Vec4 Place(const Mat44& m, const Vec4& p) {
    return {p.x * m.r[0].x + p.y * m.r[1].x + p.z * m.r[2].x + m.r[3].x,
            p.x * m.r[0].y + p.y * m.r[1].y + p.z * m.r[2].y + m.r[3].y,
            p.x * m.r[0].z + p.y * m.r[1].z + p.z * m.r[2].z + m.r[3].z, 1};
}

void ExpectNear(const Vec4& a, const Vec4& b, const char* what) {
    EXPECT_NEAR(a.x, b.x, 1e-4f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-4f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-4f) << what;
}

TEST(VehicleSteeringWheel, FollowsTheSteeringByAtMostTwoPerSecondBetweenItsEndAngles) {
    CSteeringWheelIK wheel;
    wheel.minAngle = -0.1f;
    wheel.maxAngle = 0.1f;
    // Held at full right from straight, at 50 frames a second: 0.04 a frame, the end angle after 25 frames.
    int frames = 0;
    while (wheel.smoothedSteering < 1.0f && frames < 100) {
        wheel.Advance(1.0f, 0.02f);
        ++frames;
        if (frames == 12) {
            EXPECT_NEAR(wheel.angle, 0.048f, 1e-4f);
        }
    }
    EXPECT_EQ(frames, 25);
    EXPECT_FLOAT_EQ(wheel.angle, 0.1f);
    const struct {
        const char* name;
        float from, command, dt, smoothed, angle;
    } cases[] = {
        {"straight", 0, 0, 0.02f, 0, 0},
        {"half right, held", 0.5f, 0.5f, 0.02f, 0.5f, 0.05f},
        {"closer than a step: the command", 0.49f, 0.5f, 0.02f, 0.5f, 0.05f},
        {"full left", -1, -1, 0.02f, -1, -0.1f},
        {"from right towards left by one step", 1, -1, 0.1f, 0.8f, 0.08f},
        {"a command that is no number counts as straight", 0.02f, std::nanf(""), 0.02f, 0, 0},
        {"no time: it holds", 0.3f, 1, 0, 0.3f, 0.03f},
        {"negative time: it holds", 0.3f, 1, -1, 0.3f, 0.03f},
    };
    for (const auto& c : cases) {
        CSteeringWheelIK w;
        w.minAngle = -0.1f;
        w.maxAngle = 0.1f;
        w.smoothedSteering = c.from;
        w.Advance(c.command, c.dt);
        EXPECT_NEAR(w.smoothedSteering, c.smoothed, 1e-5f) << c.name;
        EXPECT_NEAR(w.angle, c.angle, 1e-5f) << c.name;
    }
}

TEST(VehicleSteeringWheel, ItsNodeSpinsInPlaceAboutItsOwnAxis) {
    // A node 0.4 m right, 0.25 m up and 0.45 m forward, its mesh scaled flat.
    Mat44 bind = Mat44SetScale({0.35f, 0.35f, 0.04f, 1});
    bind.r[3] = {0.4f, 0.25f, 0.45f, 1};
    const Mat44 turned = SteeringWheelNodeMatrix(bind, 1.5707963f);
    // Its centre stays; its rim point on x comes round to y, at the mesh's scale.
    ExpectNear(Place(turned, {0, 0, 0, 1}), {0.4f, 0.25f, 0.45f, 1}, "centre");
    ExpectNear(Place(turned, {1, 0, 0, 1}), {0.4f, 0.25f + 0.35f, 0.45f, 1}, "rim");
    ExpectNear(Place(turned, {0, 0, 1, 1}), {0.4f, 0.25f, 0.45f + 0.04f, 1}, "axis");
    ExpectNear(Place(SteeringWheelNodeMatrix(bind, 0), {1, 0, 0, 1}), Place(bind, {1, 0, 0, 1}), "straight");
}

TEST(VehicleModelNodes, AWheelNodeTakesItsWheelsPlaceAndTurnKeepingTheNodesSize) {
    // A tyre box 0.3 wide and 0.8 high at the front left hub.
    Mat44 bind = Mat44SetScale({0.3f, 0.8f, 0.8f, 1});
    bind.r[3] = {0.8f, -0.55f, 1.35f, 1};
    const struct {
        const char* name;
        Mat44 wheel;
    } cases[] = {
        {"at the hub, straight", Mat44SetTranslation({0.8f, -0.55f, 1.35f, 1})},
        {"steered a quarter turn, 10 cm up",
         Mat44Mul(Mat44RotationY(1.5707963f), Mat44SetTranslation({0.8f, -0.45f, 1.35f, 1}))},
        {"rolled a quarter turn",
         Mat44Mul(Mat44RotationX(1.5707963f), Mat44SetTranslation({0.8f, -0.55f, 1.35f, 1}))},
    };
    for (const auto& c : cases) {
        float state[16];
        for (int r = 0; r < 4; ++r) {
            state[r * 4 + 0] = c.wheel.r[r].x;
            state[r * 4 + 1] = c.wheel.r[r].y;
            state[r * 4 + 2] = c.wheel.r[r].z;
            state[r * 4 + 3] = c.wheel.r[r].w;
        }
        const Mat44 node = WheelNodeMatrix(bind, state);
        // The box's centre is the wheel's centre; its faces are the wheel's axes at the box's size.
        ExpectNear(Place(node, {0, 0, 0, 1}), c.wheel.r[3], c.name);
        ExpectNear(Place(node, {1, 0, 0, 1}), Place(c.wheel, {0.3f, 0, 0, 1}), c.name);
        ExpectNear(Place(node, {0, 1, 0, 1}), Place(c.wheel, {0, 0.8f, 0, 1}), c.name);
        ExpectNear(Place(node, {0, 0, 1, 1}), Place(c.wheel, {0, 0, 0.8f, 1}), c.name);
    }
}

TEST(VehicleModelNodes, TheHubsAreTheWheelNodesPlacesAndEachAxleRaisesItsOwnSuspensionTops) {
    Mat44 binds[4];
    const Vec4 places[4] = {{0.8f, -0.55f, 1.35f, 1},
                            {-0.8f, -0.55f, 1.35f, 1},
                            {0.8f, -0.5f, -1.3f, 1},
                            {-0.8f, -0.5f, -1.3f, 1}};
    for (int i = 0; i < 4; ++i) {
        // Scaled as the demo model's tyre boxes are: the place is the row that counts.
        binds[i] = Mat44SetScale({0.3f, 0.8f, 0.8f, 1});
        binds[i].r[3] = places[i];
    }
    kit::Vector4 hubs[4], tops[4];
    WheelHubsAndSuspensionTops(binds, 0.3f, 0.5f, hubs, tops);
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(hubs[i].x, places[i].x) << i;
        EXPECT_FLOAT_EQ(hubs[i].y, places[i].y) << i;
        EXPECT_FLOAT_EQ(hubs[i].z, places[i].z) << i;
        EXPECT_EQ(hubs[i].w, 0) << i;
        EXPECT_FLOAT_EQ(tops[i].x, places[i].x) << i;
        EXPECT_FLOAT_EQ(tops[i].y, places[i].y + (i < 2 ? 0.3f : 0.5f)) << i;
        EXPECT_FLOAT_EQ(tops[i].z, places[i].z) << i;
    }
}

}  // namespace
