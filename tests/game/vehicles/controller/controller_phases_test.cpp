// The vehicle controller's work before each physics step: the falling speed clamped with the horizontal
// speed kept, the braking-forward flag, the steering scale on the way to the instance; and what an impulse
// on the vehicle marks.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "compat/physics/kit.h"
#include "game/vehicles/controller/vehicle_phys_controller.h"
#include "tests/engine/physics/physics_fixture.h"
#include "tests/support/json_tree.h"

namespace vehicle_phases_test {

using zorva::test::JsonTree;
using zorva::test::RootJson;

// Derives the four wheel positions from the index: even wheels are on the +x side, and 0 and 1 are
// the front pair at z = 1.35. Wheel 3, for instance, gets {-0.8, 0.75, -1.35}.
class PhasesHost : public CVehicleControllerHost {
  public:
    kit::Vector4 GetWheelHardpoint(int wheel) const override {
        return {wheel % 2 == 0 ? 0.8f : -0.8f, 0.75f, wheel < 2 ? 1.35f : -1.35f, 0};
    }
    const char* GetVehicleName() const override { return "PhaseCar"; }
};

// A car's data with the given keys of its own node and of its "Tunning" (JSON members).
std::string CarData(const std::string& ownKeys, const std::string& tunningKeys) {
    std::string json =
        R"({"name": "Chassis", "type": "OBJECT", "children": [{"name": "fMass", "type": "FLOAT", "value": 1200}]},
        {"name": "Tunning", "type": "OBJECT", "children": [)" +
        tunningKeys + R"(]},
        {"name": "Wheels", "type": "OBJECT", "children": [
            {"name": "FrontWheels", "type": "OBJECT", "children": [{"name": "fRadius", "type": "FLOAT", "value": 0.4}]},
            {"name": "BackWheels", "type": "OBJECT", "children": [{"name": "fRadius", "type": "FLOAT", "value": 0.4}]}]})";
    // The car's own keys follow the "Wheels" node as further members, so their comma is added just
    // when there are some. The tuning keys fill an array of their own and need none. Several keys
    // in one string must be separated by the caller.
    if (!ownKeys.empty()) json += "," + ownKeys;
    return RootJson(json);
}

std::string Float(const char* name, float value) {
    // std::to_string writes six decimals: 0.5 becomes 0.500000, and a value below half a millionth
    // would turn into 0.
    return std::string(R"({"name": ")") + name + R"(", "type": "FLOAT", "value": )" + std::to_string(value) +
           "}";
}

struct PhaseCar {
    explicit PhaseCar(const std::string& ownKeys = "", const std::string& tunningKeys = "")
        : data(CarData(ownKeys, tunningKeys)) {
        chassis = physics_test::MakeBox(nullptr, 0, 1, 0, 1.0f, 1200);
        controller.Init(data.Root());
        controller.rootBody = chassis;
        controller.ReadMassAndInertia();
        // An ASSERT returns from its function and so cannot stand in a constructor. A failed
        // creation is reported here, but the test body still runs.
        EXPECT_TRUE(controller.CreateVehicleInstance());
    }
    ~PhaseCar() {
        controller.Detach();
        // The controller member is destroyed after this body has run, so its pointer to the
        // chassis is cleared before the chassis's reference is given up.
        controller.rootBody = nullptr;
        chassis->RemoveReference();
    }
    void Phase(uint32_t phase) { controller.Update(phase, oxPhysStepInfo{{0, 0}, 1.0f / 60.0f}, 0); }

    // Members are destroyed in reverse order, so the controller goes first, while the host it
    // points to and the data it was initialised from still exist. Keep both declared above it.
    JsonTree data;
    PhasesHost host;
    CVehiclePhysController controller{&host};
    kit::Body* chassis = nullptr;
};

TEST(VehicleControllerPhases, AFallFasterThanTheClampIsCutToItWithItsHorizontalSpeedKept) {
    struct Case {
        const char* what;
        float clamp;  // "fVerticalSpeedClamping"; 0: the key absent (300)
        kit::Vector4 velocity;
        kit::Vector4 expected;
    };
    // Just the downward speed is limited: -400 becomes -300 while +400 passes. The x and z values
    // show that the vector is not scaled as a whole: scaling -60 to -50 would also turn the 7 into
    // about 5.83.
    const Case cases[] = {
        {"the default clamp at 400 m/s", 0, {3, -400, -2, 0}, {3, -300, -2, 0}},
        {"just under the default clamp", 0, {1, -299.5f, 0, 0}, {1, -299.5f, 0, 0}},
        {"rising fast", 0, {0, 400, 5, 0}, {0, 400, 5, 0}},
        {"a clamp of 50 at 60 m/s", 50, {-4, -60, 7, 0}, {-4, -50, 7, 0}},
        {"a clamp of 50 at 40 m/s", 50, {-4, -40, 7, 0}, {-4, -40, 7, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PhaseCar car(c.clamp > 0 ? Float("fVerticalSpeedClamping", c.clamp) : "");
        car.chassis->SetLinearVelocity(c.velocity);
        car.Phase(0);
        const kit::Vector4 v = car.chassis->GetLinearVelocity();
        EXPECT_FLOAT_EQ(v.x, c.expected.x);
        EXPECT_FLOAT_EQ(v.y, c.expected.y);
        EXPECT_FLOAT_EQ(v.z, c.expected.z);
    }
}

TEST(VehicleControllerPhases, BrakingForwardIsABrakeWhileNotReversing) {
    struct Case {
        float brake;
        bool reversing;
        uint8_t expected;
    };
    // A light brake of 0.2 sets the flag just as a full one does. Reversing gives 0 even with the
    // brake at 1.
    const Case cases[] = {{1, false, 1}, {0.2f, false, 1}, {1, true, 0}, {0, false, 0}, {0, true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "brake " << c.brake << " reversing " << c.reversing);
        PhaseCar car;
        car.controller.GetInstance()->isReversing = c.reversing;
        // The flag starts at the opposite of the expected value, so a phase that left it alone
        // would fail. The first case starts at 0 and must end at 1.
        car.controller.brakingForward = 1 - c.expected;
        car.controller.brake = c.brake;
        car.Phase(0);
        EXPECT_EQ(car.controller.brakingForward, c.expected);
        // The brake reaches the instance as the driver gave it.
        EXPECT_FLOAT_EQ(car.controller.GetInstance()->inputStatus.brake, c.brake);
    }
}

TEST(VehicleControllerPhases, TheSteeringScaleReachesTheInstanceWithTheOtherCommandsUnscaled) {
    struct Case {
        const char* what;
        std::string tunning;
        float steering;
        float expected;
    };
    // The sign is kept, so -1.0 x 0.5 gives -0.5. A scale of 0 is applied as given and not taken
    // for a missing key, which would leave the steering at 1.0.
    const Case cases[] = {
        {"no scale key", "", 0.8f, 0.8f},
        {"a scale of 0.5", Float("fControlsStearScale", 0.5f), 0.8f, 0.4f},
        {"a scale of 0.5 to the left", Float("fControlsStearScale", 0.5f), -1.0f, -0.5f},
        {"a scale of 0", Float("fControlsStearScale", 0.0f), 1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PhaseCar car("", c.tunning);
        car.controller.steering = c.steering;
        // These commands are non-zero so that a scale applied to them by mistake would show: at
        // 0.5 the accelerator would arrive as 0.375.
        car.controller.accelerator = 0.75f;
        car.controller.brake = 0.25f;
        car.controller.handbrake = 1;
        car.Phase(0);
        const CVehicleInputStatus& input = car.controller.GetInstance()->inputStatus;
        EXPECT_FLOAT_EQ(input.steering, c.expected);
        EXPECT_FLOAT_EQ(input.accelerator, 0.75f);
        EXPECT_FLOAT_EQ(input.brake, 0.25f);
        EXPECT_EQ(input.handbrake, 1);
    }
}

TEST(VehicleControllerPhases, AnImpulseMovesTheChassisAndMarksTheControllerAndABadOneDoesNeither) {
    PhaseCar car;
    car.controller.ApplyImpulse(Vec4{0, 0, 1200, 0}, nullptr, 0, 0);
    // An impulse of 1200 on a chassis of 1200 kg changes its speed by 1200 / 1200 = 1 m/s.
    EXPECT_NEAR(car.chassis->GetLinearVelocity().z, 1.0f, 1e-4f);
    EXPECT_NE(car.controller.flags & kVehicleImpulseApplied, 0u);

    // A new car is needed because the first one already carries the flag and a speed.
    PhaseCar other;
    // One NaN component is enough for the impulse to be refused. If it reached the body, the
    // velocity check below would fail, since NaN equals nothing.
    other.controller.ApplyImpulse(Vec4{0, std::numeric_limits<float>::quiet_NaN(), 0, 0}, nullptr, 0, 0);
    EXPECT_FLOAT_EQ(other.chassis->GetLinearVelocity().y, 0.0f);
    EXPECT_EQ(other.controller.flags & kVehicleImpulseApplied, 0u);
}

}  // namespace vehicle_phases_test
