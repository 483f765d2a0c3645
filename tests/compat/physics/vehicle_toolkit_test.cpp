// The kit's actions and its vehicle toolkit with its default roles.
#include "compat/physics/vehicle/vehicle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "compat/physics/kit.h"

namespace kit {
namespace vehicle_tests {
namespace {

constexpr float kStep = 1.0f / 60.0f;

class RecordingAction : public Action {
  public:
    explicit RecordingAction(Body* body, std::vector<StepInfo>* calls) : Action(body), calls_(calls) {}
    void ApplyAction(const StepInfo& step) override {
        calls_->push_back(step);
        // The solver has not run yet: what the action sets is what the step integrates.
        if (GetEntity()) GetEntity()->SetLinearVelocity({0, 0, 1, 0});
        if (removeSelf) GetWorld()->RemoveAction(this);
    }
    bool removeSelf = false;

  private:
    std::vector<StepInfo>* calls_;
};

Body* Box(const Vector4& half, float mass, const Transform& at, uint32_t motion) {
    Shape* shape = CreateBox(half, 0);
    BodyInfo info;
    info.shape = shape;
    info.mass = mass;
    info.motionType = motion;
    info.transform = at;
    if (motion != kMotionFixed) {
        const MassProperties m = ComputeBoxMassProperties(half, mass);
        info.inertia = {m.inertia[0].x, m.inertia[1].y, m.inertia[2].z, 0};
    }
    Body* body = Body::Create(info);
    shape->RemoveReference();
    return body;
}

TEST(KitAction, RunsOncePerStepBeforeTheSolverAndIsHeldByTheWorld) {
    WorldInfo info;
    info.gravity = {0, 0, 0, 0};
    World* world = World::Create(info);
    Body* body = Box({0.5f, 0.5f, 0.5f, 0}, 1, Transform(), kMotionDynamic);
    world->AddBody(body);
    std::vector<StepInfo> calls;
    auto* action = new RecordingAction(body, &calls);
    ASSERT_TRUE(world->AddAction(action));
    EXPECT_FALSE(world->AddAction(action));  // listed once
    EXPECT_EQ(action->GetReferenceCount(), 2);
    world->Step(kStep);
    world->Step(kStep);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_FLOAT_EQ(calls[1].startTime, kStep);
    EXPECT_FLOAT_EQ(calls[1].endTime, 2 * kStep);
    EXPECT_FLOAT_EQ(calls[1].deltaTime, kStep);
    EXPECT_FLOAT_EQ(calls[1].invDeltaTime, 1 / kStep);
    // The velocity the action set moved the body within the same step.
    EXPECT_NEAR(body->GetPosition().z, 2 * kStep, 1e-5f);
    world->RemoveAction(action);
    world->Step(kStep);
    EXPECT_EQ(calls.size(), 2u);
    EXPECT_EQ(action->GetWorld(), nullptr);
    EXPECT_EQ(action->GetReferenceCount(), 1);

    // One that takes itself out while the world runs it, and one the world still holds when it goes.
    action->removeSelf = true;
    ASSERT_TRUE(world->AddAction(action));
    world->Step(kStep);
    world->Step(kStep);
    EXPECT_EQ(calls.size(), 3u);
    ASSERT_TRUE(world->AddAction(action));
    world->RemoveReference();
    EXPECT_EQ(action->GetReferenceCount(), 1);
    action->RemoveReference();
    body->RemoveReference();
}

// A car of default roles on a flat ground.
struct DefaultCar {
    DefaultCar() {
        world = World::Create(WorldInfo{});
        ground = Box({200, 1, 200, 0}, 0, Transform::Translation(0, -1, 0), kMotionFixed);
        world->AddBody(ground);
        chassis = Box({0.9f, 0.5f, 2.2f, 0}, 1200, Transform::Translation(0, 1.0f, 0), kMotionDynamic);
        world->AddBody(chassis);
        car = new VehicleInstance(chassis);
        car->data = &data;
        car->driverInput = &input;
        car->steering = &steering;
        car->engine = &engine;
        car->transmission = &transmission;
        car->brake = &brake;
        car->suspension = &suspension;
        car->aerodynamics = &aero;
        car->wheelCollide = &collide;
        car->tyreMarks = &marks;
        car->velocityDamper = &damper;
        car->deviceStatus = &status;
        for (int i = 0; i < 4; ++i) {
            suspension.wheelParams[i].hardpointCs = {i % 2 ? -0.8f : 0.8f, -0.15f, i < 2 ? 1.35f : -1.35f, 0};
            transmission.wheelsTorqueRatio[i] = i < 2 ? 0.0f : 0.5f;
        }
        brake.isConnectedToHandbrake[2] = brake.isConnectedToHandbrake[3] = 1;
        EXPECT_TRUE(transmission.SetGearCount(1));
        EXPECT_TRUE(car->Init());
        EXPECT_TRUE(world->AddAction(car));
    }
    ~DefaultCar() {
        world->RemoveReference();
        car->RemoveReference();
        chassis->RemoveReference();
        ground->RemoveReference();
    }
    void Step(int n) {
        for (int i = 0; i < n; ++i)
            world->Step(kStep);
    }

    World* world = nullptr;
    Body* ground = nullptr;
    Body* chassis = nullptr;
    VehicleInstance* car = nullptr;
    VehicleData data;
    VehicleDriverInput input;
    VehicleSteering steering;
    VehicleEngine engine;
    VehicleTransmission transmission;
    VehicleBrake brake;
    VehicleSuspension suspension;
    VehicleAerodynamics aero;
    VehicleWheelCollide collide;
    VehicleTyreMarks marks;
    VehicleVelocityDamper damper;
    VehicleInputStatus status;
};

TEST(KitVehicle, StandsOnItsSpringsWithoutTakingMemoryPerStep) {
    DefaultCar car;
    car.Step(600);
    for (const WheelInfo& w : car.car->wheelsInfo)
        EXPECT_TRUE(w.inContact);
    // The springs carry a quarter of the weight each: strength 20 per unit mass, 9.8 / (4 x 20) m of
    // compression.
    const float compression =
        car.suspension.wheelParams[0].length - car.car->wheelsInfo[0].currentSuspensionLength;
    EXPECT_NEAR(compression, 9.8f / 80, 0.01f);
    EXPECT_LT(car.car->GetSpeed(), 0.05f);
    EXPECT_GT(car.chassis->GetPosition().y, 0.6f);
    const size_t blocks = BlocksInUse();
    car.status.positionY = 1;
    car.Step(60);
    EXPECT_EQ(BlocksInUse(), blocks);
}

TEST(KitVehicle, DrivesSteersAndHoldsOnItsHandbrake) {
    DefaultCar car;
    car.Step(60);
    car.status.positionY = 1;
    car.Step(120);
    const Vector4 straight = car.chassis->GetPosition();
    EXPECT_GT(straight.z, 2.0f);
    EXPECT_NEAR(straight.x, 0, 0.1f);
    // Steering towards the chassis's right (-x here) turns it that way.
    car.status.positionX = 1;
    car.Step(120);
    EXPECT_LT(car.chassis->GetPosition().x, straight.x - 1.0f);
    EXPECT_GT(car.car->wheelsInfo[0].steeringAngle, 0.0f);
    EXPECT_FLOAT_EQ(car.car->wheelsInfo[2].steeringAngle, 0.0f);
    // The handbrake blocks the rear wheels and the car comes to a stop.
    car.status.positionX = 0;
    car.status.positionY = 0;
    car.status.handbrakeButtonPressed = 1;
    car.Step(300);
    EXPECT_FLOAT_EQ(car.car->wheelsInfo[2].spinVelocity, 0.0f);
    EXPECT_LT(car.car->GetSpeed(), 0.05f);
}

// The default steering: input x max angle x min(1, (full-angle speed / speed)^2), both speeds in m/s, on
// the steering wheels alone. The tuning's full-angle speed of 26.75 is in m/s: read as km/h, a car at
// 40 km/h would get (26.75 / 40)^2 of its angle where the tuning gives it all.
TEST(KitVehicle, SteeringAngleFallsWithTheSquareOfTheSpeedAboveTheFullAngleSpeed) {
    DefaultCar car;
    car.steering.maxSteeringAngle = 1.04f;
    car.steering.maxSpeedFullSteeringAngle = 26.75f;
    struct Case {
        float speed, input, angle;  // m/s, -1..1, radians
    };
    const Case cases[] = {
        {0, 1, 1.04f},
        {40 / 3.6f, 1, 1.04f},
        {26.75f, -0.5f, -0.52f},
        {40, 1, 1.04f * (26.75f / 40) * (26.75f / 40)},
        {53.5f, 0.5f, 0.52f * 0.25f},
    };
    for (const Case& c : cases) {
        car.chassis->SetLinearVelocity({0, 0, c.speed, 0});
        FilteredDriverInput input;
        input.steeringWheel = c.input;
        SteeringOutput out;
        car.steering.CalcSteering(kStep, *car.car, input, out);
        EXPECT_NEAR(out.mainSteeringAngle, c.angle, 1e-5f) << c.speed << " m/s";
        EXPECT_FLOAT_EQ(out.wheelsSteeringAngle[0], out.mainSteeringAngle);
        EXPECT_FLOAT_EQ(out.wheelsSteeringAngle[1], out.mainSteeringAngle);
        EXPECT_FLOAT_EQ(out.wheelsSteeringAngle[2], 0.0f);
        EXPECT_FLOAT_EQ(out.wheelsSteeringAngle[3], 0.0f);
    }
}

// A wheel's placement: its centre down the suspension from the hardpoint, its axle turned by the steering
// about the chassis's up, its spin about the axle, all carried by the chassis's own rotation.
TEST(KitVehicle, WheelTransformCarriesSteeringSpinAndTheChassis) {
    DefaultCar car;
    const float roll = 0.4f, spin = 0.7f, steer = 0.3f;
    Transform rolled;
    rolled.rows[0] = {std::cos(roll), std::sin(roll), 0, 0};
    rolled.rows[1] = {-std::sin(roll), std::cos(roll), 0, 0};
    rolled.rows[3] = {5, 2, -3, 1};
    car.chassis->SetTransform(rolled);
    WheelInfo& w = car.car->wheelsInfo[0];
    w.inContact = true;
    w.currentSuspensionLength = 0.25f;
    w.spinAngle = spin;
    w.steeringAngle = 0;
    Transform t;
    car.car->CalcWheelTransform(0, t);
    auto near = [](const Vector4& a, const Vector4& b) {
        EXPECT_NEAR(a.x, b.x, 1e-4f);
        EXPECT_NEAR(a.y, b.y, 1e-4f);
        EXPECT_NEAR(a.z, b.z, 1e-4f);
    };
    // The axle stays the chassis's x axis; spin turns the wheel's up towards the chassis's forward.
    near(t.rows[0], rolled.rows[0]);
    near(t.rows[1],
         {std::cos(spin) * rolled.rows[1].x, std::cos(spin) * rolled.rows[1].y, std::sin(spin), 0});
    near(t.rows[2],
         {-std::sin(spin) * rolled.rows[1].x, -std::sin(spin) * rolled.rows[1].y, std::cos(spin), 0});
    // Hardpoint (0.8, -0.15, 1.35) in the rolled chassis, then 0.25 m down its up axis.
    const Vector4& hp = car.suspension.wheelParams[0].hardpointCs;
    const float down = hp.y - 0.25f;
    near(t.rows[3], {5 + hp.x * rolled.rows[0].x + down * rolled.rows[1].x,
                     2 + hp.x * rolled.rows[0].y + down * rolled.rows[1].y, -3 + hp.z, 0});

    // Steering alone, on an upright chassis: the wheel's forward turns towards the chassis's right (-x).
    car.chassis->SetTransform(Transform::Translation(0, 1, 0));
    w.spinAngle = 0;
    w.steeringAngle = steer;
    car.car->CalcWheelTransform(0, t);
    near(t.rows[0], {std::cos(steer), 0, std::sin(steer), 0});
    near(t.rows[1], {0, 1, 0, 0});
    near(t.rows[2], {-std::sin(steer), 0, std::cos(steer), 0});
}

}  // namespace
}  // namespace vehicle_tests
}  // namespace kit
