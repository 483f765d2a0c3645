// The ground feel's probe turn and up-axis alignment, on a controller with no vehicle.
#include <gtest/gtest.h>

#include <cmath>

#include "compat/physics/kit.h"
#include "game/vehicles/controller/vehicle_phys_controller.h"

namespace {

constexpr float kPi = 3.14159265f;

float AngleBetween(const kit::Vector4& a, const kit::Vector4& b) {
    const float d = a.x * b.x + a.y * b.y + a.z * b.z;
    return std::acos(std::fmax(-1.0f, std::fmin(1.0f, d)));
}

TEST(VehicleGroundFeel, TheProbeTurnsTowardsItsTargetByAtMostPiTimesTheStep) {
    struct Case {
        const char* name;
        kit::Vector4 target;
        float dt;
        float angleLeft;  // to the target afterwards
    };
    const float c = std::cos(0.5f), s = std::sin(0.5f);
    const Case cases[] = {
        {"a right angle in 0.1 s: 18 degrees of it", {1, 0, 0, 0}, 0.1f, kPi / 2 - kPi * 0.1f},
        {"a right angle in a second: all of it", {1, 0, 0, 0}, 1.0f, 0},
        {"half a radian in a fifth of a second: all of it", {s, -c, 0, 0}, 0.2f, 0},
        {"straight down already", {0, -1, 0, 0}, 0.1f, 0},
        {"straight up: parallel, no turn", {0, 1, 0, 0}, 0.1f, kPi},
    };
    for (const Case& k : cases) {
        CVehiclePhysController controller(nullptr);
        controller.TurnProbeDirection(k.dt, k.target);
        const kit::Vector4& p = controller.probeDirection;
        EXPECT_NEAR(std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z), 1.0f, 1e-5f) << k.name;
        EXPECT_NEAR(AngleBetween(p, k.target), k.angleLeft, 1e-3f) << k.name;
    }
}

TEST(VehicleGroundFeel, AligningTheUpAxisTurnsTheRotationAndKeepsThePlace) {
    kit::Transform t;
    t.rows[3] = {3, 4, 5, 1};
    const float a = 20 * kPi / 180;
    const kit::Vector4 tilted{std::sin(a), std::cos(a), 0, 0};
    CVehiclePhysController::AlignUpAxis(t, tilted);
    EXPECT_NEAR(AngleBetween(t.rows[1], tilted), 0, 1e-4f);
    // The smallest rotation: about z, so the forward axis stays put and the right axis turns with the up.
    EXPECT_NEAR(AngleBetween(t.rows[2], {0, 0, 1, 0}), 0, 1e-4f);
    EXPECT_NEAR(AngleBetween(t.rows[0], {std::cos(a), -std::sin(a), 0, 0}), 0, 1e-4f);
    EXPECT_FLOAT_EQ(t.rows[3].x, 3);
    EXPECT_FLOAT_EQ(t.rows[3].y, 4);
    EXPECT_FLOAT_EQ(t.rows[3].z, 5);
    // Already aligned: nothing moves.
    kit::Transform same;
    CVehiclePhysController::AlignUpAxis(same, {0, 2, 0, 0});
    EXPECT_FLOAT_EQ(same.rows[0].x, 1);
    EXPECT_FLOAT_EQ(same.rows[1].y, 1);
}

TEST(VehicleGroundFeel, AligningATiltedTransformTurnsItsOtherAxesAboutTheRightAxis) {
    // Up onto +x first (about z), then onto +z: the second turn is about -y, along the right axis, which
    // stays where it is while the forward axis turns.
    kit::Transform t;
    CVehiclePhysController::AlignUpAxis(t, {1, 0, 0, 0});
    CVehiclePhysController::AlignUpAxis(t, {0, 0, 1, 0});
    EXPECT_NEAR(AngleBetween(t.rows[1], {0, 0, 1, 0}), 0, 1e-4f);
    EXPECT_NEAR(t.rows[0].x, 0, 1e-5f);
    EXPECT_NEAR(t.rows[0].y, -1, 1e-5f);
    EXPECT_NEAR(t.rows[0].z, 0, 1e-5f);
    EXPECT_NEAR(AngleBetween(t.rows[2], {-1, 0, 0, 0}), 0, 1e-3f);
}

kit::Transform TurnedAbout(int axis, float degrees) {
    const float a = degrees * kPi / 180, c = std::cos(a), s = std::sin(a);
    kit::Transform t;
    const int i = (axis + 1) % 3, j = (axis + 2) % 3;
    // Row-vector rows: the axes i and j turned by a about `axis` (right-handed).
    float* ri = &t.rows[i].x;
    float* rj = &t.rows[j].x;
    for (int k = 0; k < 3; ++k)
        ri[k] = rj[k] = 0;
    ri[i] = c, ri[j] = s;
    rj[i] = -s, rj[j] = c;
    return t;
}

TEST(VehicleGroundFeel, TheVelocityToATargetTurnsOntoItInTheTimeGiven) {
    struct Case {
        const char* name;
        int axis;
        float degrees, t;
    };
    const Case cases[] = {
        {"a quarter turn about y in half a second", 1, 90, 0.5f},
        {"30 degrees about x in a second", 0, 30, 1.0f},
        {"-45 degrees about z in a fifth of a second", 2, -45, 0.2f},
        {"half a turn about y (no axis in the cross terms)", 1, 180, 0.5f},
        {"half a turn about z", 2, 180, 1.0f},
    };
    for (const Case& c : cases) {
        const kit::Vector4 w = AngularVelocityToTarget(kit::Transform(), TurnedAbout(c.axis, c.degrees), c.t);
        const float* v = &w.x;
        const float expected = c.degrees * kPi / 180 / c.t;
        for (int k = 0; k < 3; ++k) {
            if (k == c.axis && std::fabs(c.degrees) == 180)
                EXPECT_NEAR(std::fabs(v[k]), std::fabs(expected), 1e-3f) << c.name;
            else
                EXPECT_NEAR(v[k], k == c.axis ? expected : 0, 1e-3f) << c.name << " " << k;
        }
    }
    EXPECT_FLOAT_EQ(AngularVelocityToTarget(kit::Transform(), kit::Transform(), 0.1f).x, 0);
    EXPECT_FLOAT_EQ(AngularVelocityToTarget(kit::Transform(), TurnedAbout(1, 90), 0).y, 0);
}

TEST(VehicleGroundFeel, WithoutAVehicleOrWithSafeLandingOffTheFeelIsInactive) {
    CVehiclePhysController controller(nullptr);
    EXPECT_FALSE(controller.IsFeelGroundActive());
    controller.fallTimer = 0.5f;
    kit::StepInfo step;
    step.deltaTime = 1.0f / 60;
    controller.FeelGround(step);
    EXPECT_EQ(controller.fallTimer, 0.0f);
    EXPECT_EQ(controller.landingHelp, 0.0f);
}

}  // namespace

namespace {

// A fixed box of the given half extents at a place, turned about z by `tilt` radians.
kit::Body* FixedBox(const kit::Vector4& half, const kit::Vector4& at, float tilt = 0) {
    kit::Shape* shape = kit::CreateBox(half, 0);
    kit::BodyInfo info;
    info.shape = shape;
    info.mass = 0;
    info.motionType = kit::kMotionFixed;
    kit::Transform t;
    const float c = std::cos(tilt), s = std::sin(tilt);
    t.rows[0] = {c, s, 0, 0};
    t.rows[1] = {-s, c, 0, 0};
    t.rows[3] = {at.x, at.y, at.z, 1};
    info.transform = t;
    kit::Body* body = kit::Body::Create(info);
    shape->RemoveReference();
    return body;
}

kit::Vector4 PlaneNormal(const kit::Vector4& a, const kit::Vector4& b, const kit::Vector4& c) {
    const kit::Vector4 u{b.x - a.x, b.y - a.y, b.z - a.z, 0}, v{c.x - a.x, c.y - a.y, c.z - a.z, 0};
    kit::Vector4 n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x, 0};
    const float l = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    n = {n.x / l, n.y / l, n.z / l, 0};
    return n.y < 0 ? kit::Vector4{-n.x, -n.y, -n.z, 0} : n;
}

}  // namespace

// The wheels' probes find the ground under each wheel of the landing orientation: its plane when three or
// more find landing ground, the three nearest to their wheels when all four do.
TEST(VehicleGroundFeel, TheWheelProbesGiveThePlaneOfTheGroundUnderTheWheels) {
    // The demo car's wheels' lowest points, in a landing orientation 0.6 m over the plane y = 0.
    const kit::Vector4 wheels[4] = {
        {0.8f, 0, 1.35f, 1}, {-0.8f, 0, 1.35f, 1}, {0.8f, 0, -1.35f, 1}, {-0.8f, 0, -1.35f, 1}};
    kit::Transform L = kit::Transform::Translation(0, 0.6f, 0);
    const kit::Vector4 up{0, 1, 0, 0};
    const float tilt = 0.17453f;  // 10 degrees
    // A step under one wheel: a block whose top is 0.5 m up, 0.1 m under that wheel's point.
    auto raised = [&](const kit::Vector4& w) { return kit::Vector4{w.x, 0.5f, w.z, 1}; };
    auto onGround = [&](const kit::Vector4& w) { return kit::Vector4{w.x, 0, w.z, 1}; };
    const struct Case {
        const char* name;
        kit::Vector4 groundHalf, groundAt;
        float groundTilt;
        int stepUnder;  // the wheel with a block under it, or -1
        bool found;
        kit::Vector4 normal;
        bool laidOnTheGround = false;
    } cases[] = {
        {"flat ground", {20, 1, 20, 0}, {0, -1, 0, 0}, 0, -1, true, up},
        {"ground tilted 10 degrees",
         {20, 1, 20, 0},
         {0, -1, 0, 0},
         tilt,
         -1,
         true,
         {-std::sin(tilt), std::cos(tilt), 0, 0}},
        {"ground under two wheels only", {2, 1, 0.5f, 0}, {0, -1, 1.35f, 0}, 0, -1, false, {}},
        {"ground beyond the probes' reach", {20, 1, 20, 0}, {0, -3, 0, 0}, 0, -1, false, {}},
        // Probed square to it from an orientation laid on it, so that every probe meets it.
        {"a slope too steep to land on", {20, 1, 20, 0}, {0, -1, 0, 0}, 1.25f, -1, false, {}, true},
        {"a step under the first wheel: kept, the fourth wheel's farther hit is not",
         {20, 1, 20, 0},
         {0, -1, 0, 0},
         0,
         0,
         true,
         PlaneNormal(raised(wheels[0]), onGround(wheels[1]), onGround(wheels[2]))},
        {"a step under the fourth wheel: it takes the first slot",
         {20, 1, 20, 0},
         {0, -1, 0, 0},
         0,
         3,
         true,
         PlaneNormal(raised(wheels[3]), onGround(wheels[1]), onGround(wheels[2]))},
    };
    for (const Case& c : cases) {
        kit::World* world = kit::World::Create(kit::WorldInfo{});
        kit::Body* ground = FixedBox(c.groundHalf, c.groundAt, c.groundTilt);
        world->AddBody(ground);
        kit::Body* block = nullptr;
        if (c.stepUnder >= 0) {
            const kit::Vector4& w = wheels[c.stepUnder];
            block = FixedBox({0.3f, 0.25f, 0.3f, 0}, {w.x, 0.25f, w.z, 0});
            world->AddBody(block);
        }
        kit::Transform from = L;
        kit::Vector4 probe = up;
        if (c.laidOnTheGround) {
            const float cs = std::cos(c.groundTilt), sn = std::sin(c.groundTilt);
            probe = {-sn, cs, 0, 0};
            from.rows[0] = {cs, sn, 0, 0};
            from.rows[1] = probe;
            // Its top face, 1 m along the normal from its centre, and 0.6 m more.
            from.rows[3] = {c.groundAt.x + probe.x * 1.6f, c.groundAt.y + probe.y * 1.6f, c.groundAt.z, 1};
        }
        kit::Vector4 normal{};
        const bool found =
            CVehiclePhysController::ProbeWheelGround(*world, nullptr, from, wheels, 4, probe, 3.0f, normal);
        EXPECT_EQ(found, c.found) << c.name;
        if (found && c.found) {
            EXPECT_NEAR(normal.x, c.normal.x, 1e-3f) << c.name;
            EXPECT_NEAR(normal.y, c.normal.y, 1e-3f) << c.name;
            EXPECT_NEAR(normal.z, c.normal.z, 1e-3f) << c.name;
        }
        if (block) {
            world->RemoveBody(block);
            block->RemoveReference();
        }
        world->RemoveBody(ground);
        ground->RemoveReference();
        world->RemoveReference();
    }
    // No probe length, or no wheels: nothing found.
    kit::World* world = kit::World::Create(kit::WorldInfo{});
    kit::Vector4 normal{};
    EXPECT_FALSE(CVehiclePhysController::ProbeWheelGround(*world, nullptr, L, wheels, 4, up, 0, normal));
    EXPECT_FALSE(CVehiclePhysController::ProbeWheelGround(*world, nullptr, L, nullptr, 4, up, 3, normal));
    world->RemoveReference();
}
