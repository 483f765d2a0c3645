// The ground feel of a falling car over ground in a world: no help without landing ground in reach, a
// weight of height times fade-in, the probe along a fast fall only, and a strong spin completed the long way
// round.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "compat/physics/kit.h"
#include "game/vehicles/controller/vehicle_phys_controller.h"
#include "tests/engine/physics/physics_fixture.h"
#include "tests/support/json_tree.h"

namespace vehicle_feel_ground_test {

using zorva::test::JsonTree;
using zorva::test::RootJson;

constexpr float kPi = 3.14159265f;
constexpr float kDt = 1.0f / 60.0f;

class FeelHost : public CVehicleControllerHost {
  public:
    kit::Vector4 GetWheelHardpoint(int wheel) const override {
        return {wheel % 2 == 0 ? 0.8f : -0.8f, 0.0f, wheel < 2 ? 1.35f : -1.35f, 0};
    }
};

std::string CarData(const std::string& ownKeys) {
    std::string json =
        R"({"name": "Chassis", "type": "OBJECT", "children": [{"name": "fMass", "type": "FLOAT", "value": 1200}]},
        {"name": "Wheels", "type": "OBJECT", "children": [
            {"name": "FrontWheels", "type": "OBJECT", "children": [{"name": "fRadius", "type": "FLOAT", "value": 0.4}]},
            {"name": "BackWheels", "type": "OBJECT", "children": [{"name": "fRadius", "type": "FLOAT", "value": 0.4}]}]})";
    if (!ownKeys.empty()) json += "," + ownKeys;
    return RootJson(json);
}

// A fixed slab whose top face passes through the origin, turned about z by `tilt` radians.
kit::Body* Ground(float tilt) {
    kit::Shape* shape = kit::CreateBox({60, 1, 60, 0}, 0);
    kit::BodyInfo info;
    info.shape = shape;
    info.mass = 0;
    info.motionType = kit::kMotionFixed;
    kit::Transform t;
    const float c = std::cos(tilt), s = std::sin(tilt);
    t.rows[0] = {c, s, 0, 0};
    t.rows[1] = {-s, c, 0, 0};
    t.rows[3] = {s, -c, 0, 1};  // the centre 1 m below the top face, along the face's normal
    info.transform = t;
    kit::Body* body = kit::Body::Create(info);
    shape->RemoveReference();
    return body;
}

// A car falling in a world over its ground; its chassis pitched by `pitch` radians about x.
struct FallingCar {
    FallingCar(float height, float groundTilt, float pitch = 0, const std::string& keys = "")
        : data(CarData(keys)) {
        world = kit::World::Create(kit::WorldInfo{});
        ground = Ground(groundTilt);
        world->AddBody(ground);
        chassis = physics_test::MakeBox(world, 0, height, 0, 1.0f, 1200);
        if (pitch != 0) {
            kit::Transform t = chassis->GetTransform();
            const float c = std::cos(pitch), s = std::sin(pitch);
            t.rows[1] = {0, c, s, 0};
            t.rows[2] = {0, -s, c, 0};
            chassis->SetTransform(t);
        }
        controller.Init(data.Root());
        controller.rootBody = chassis;
        controller.ReadMassAndInertia();
        EXPECT_TRUE(controller.CreateVehicleInstance());
    }
    ~FallingCar() {
        controller.Detach();
        controller.rootBody = nullptr;
        world->RemoveBody(chassis);
        world->RemoveBody(ground);
        chassis->RemoveReference();
        ground->RemoveReference();
        world->RemoveReference();
    }
    void Fall(const kit::Vector4& velocity, const kit::Vector4& spin) {
        chassis->SetLinearVelocity(velocity);
        chassis->SetAngularVelocity(spin);
        kit::StepInfo step;
        step.deltaTime = kDt;
        controller.FeelGround(step);
    }

    JsonTree data;
    FeelHost host;
    CVehiclePhysController controller{&host};
    kit::World* world = nullptr;
    kit::Body* ground = nullptr;
    kit::Body* chassis = nullptr;
};

float Angle(const kit::Vector4& a, const kit::Vector4& b) {
    const float la = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
    const float lb = std::sqrt(b.x * b.x + b.y * b.y + b.z * b.z);
    return std::acos(std::fmax(-1.0f, std::fmin(1.0f, (a.x * b.x + a.y * b.y + a.z * b.z) / (la * lb))));
}

TEST(VehicleFeelGround, OnlyLandingGroundWithinTheProbeGivesHelpWeightedByHeightAndFadeIn) {
    struct Case {
        const char* what;
        float height;      // of the chassis's centre over the ground's face under it
        float groundTilt;  // radians about z
        float help;        // the step's weight; 0: none
    };
    // At 5.3 m: h = 5.3 - 0.3, k_height = 1 - 5 / 20, k_time = one step of the 1 s fade-in.
    const Case cases[] = {
        {"ground 5.3 m below", 5.3f, 0, 0.75f * kDt},
        {"ground 10.3 m below", 10.3f, 0, 0.5f * kDt},
        {"ground 20.3 m below, beyond the probe", 20.3f, 0, 0},
        {"a slope of 69 degrees: its normal still points up enough", 5.3f, 1.2043f, -1},
        {"a slope of 70 degrees: its normal points up 0.34", 5.3f, 1.2217f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FallingCar car(c.height, c.groundTilt);
        const kit::Vector4 spin{0.3f, 0, 0, 0};
        car.Fall({0, -10, 0, 0}, spin);
        if (c.help == 0) {
            EXPECT_EQ(car.controller.landingHelp, 0.0f);
            EXPECT_EQ(car.controller.fallTimer, 0.0f);
            const kit::Vector4 w = car.chassis->GetAngularVelocity();
            EXPECT_FLOAT_EQ(w.x, spin.x);
            EXPECT_FLOAT_EQ(w.y, 0.0f);
            EXPECT_FLOAT_EQ(w.z, 0.0f);
        } else if (c.help > 0) {
            EXPECT_NEAR(car.controller.landingHelp, c.help, 1e-4f);
        } else {
            EXPECT_GT(car.controller.landingHelp, 0.0f);
        }
    }
}

TEST(VehicleFeelGround, TheProbeFollowsAFastFallOnlyAndTurnsByAtMostPiTimesTheStep) {
    // A slow fall: the probe, 30 degrees off straight down (its ray still meets the ground), turns
    // towards straight down by pi x dt.
    {
        FallingCar car(5.3f, 0);
        car.controller.probeDirection = {0.5f, -0.8660254f, 0, 0};
        car.Fall({1, -1, 0, 0}, {});
        EXPECT_NEAR(Angle(car.controller.probeDirection, {0, -1, 0, 0}), kPi / 6 - kPi * kDt, 1e-4f);
        EXPECT_GT(car.controller.landingHelp, 0.0f);
    }
    // A fast fall at 45 degrees: from straight down it turns towards the fall's direction by pi x dt.
    {
        FallingCar car(5.3f, 0);
        car.Fall({20, -20, 0, 0}, {});
        EXPECT_NEAR(Angle(car.controller.probeDirection, {0, -1, 0, 0}), kPi * kDt, 1e-4f);
        EXPECT_NEAR(Angle(car.controller.probeDirection, {1, -1, 0, 0}), kPi / 4 - kPi * kDt, 1e-4f);
    }
}

TEST(VehicleFeelGround, AStrongSpinAgainstTheCorrectionIsCompletedTheLongWayRound) {
    // No fade-in, so that the step's weight is k_height alone (0.75 at 5.3 m).
    const std::string instant = R"({"name": "_SmoothStartDuration", "type": "FLOAT", "value": 0.0001})";
    const float pitch = 0.5236f;  // 30 degrees nose up
    // The correction alone: the spin that levels the car, from no spin.
    kit::Vector4 level;
    {
        FallingCar car(5.3f, 0, pitch, instant);
        car.Fall({0, -10, 0, 0}, {});
        level = car.chassis->GetAngularVelocity();
        ASSERT_GT(std::fabs(level.x), 0.5f);
    }
    const float toward = level.x > 0 ? 1.0f : -1.0f;
    struct Case {
        const char* what;
        float spin;  // about x, against the correction
        bool completed;
    };
    const Case cases[] = {
        {"a spin of 2 rad/s, beyond 1.25", 2.0f, true},
        {"a spin of 1 rad/s: simply reversed", 1.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FallingCar car(5.3f, 0, pitch, instant);
        car.Fall({0, -10, 0, 0}, {-toward * c.spin, 0, 0, 0});
        const float x = car.chassis->GetAngularVelocity().x * toward;
        if (c.completed) {
            // Turned the other way round, by the rest of the full turn in the same time: faster than the
            // spin it had and than the levelling correction.
            EXPECT_LT(x, -c.spin);
        } else {
            // Blended: the levelling correction's share (what it gave from no spin) and 0.25 of the old spin.
            EXPECT_NEAR(x, std::fabs(level.x) - 0.25f * c.spin, 0.05f);
        }
    }
}

}  // namespace vehicle_feel_ground_test
