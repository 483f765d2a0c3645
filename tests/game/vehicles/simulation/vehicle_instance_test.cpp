// The game's vehicle instance: its tuning, engine curve, gearbox, driver input, wheel friction and wheel
// casts, and whole runs of a car on the kit's world.
#include "game/vehicles/simulation/vehicle_instance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "compat/physics/kit.h"
#include "engine/physics/liquid/liquid_grid.h"
#include "tests/support/json_tree.h"

namespace zorva::test {
namespace {

constexpr float kStep = 1.0f / 60.0f;

// A data node from the JSON text of its children.
struct Tree : JsonTree {
    explicit Tree(const std::string& children) : JsonTree(RootJson(children)) {}
};

std::string F(const char* key, float v) {
    return std::string(R"({"name": ")") + key + R"(", "type": "FLOAT", "value": )" + std::to_string(v) + "}";
}
std::string I(const char* key, int v) {
    return std::string(R"({"name": ")") + key + R"(", "type": "SINT32", "value": )" + std::to_string(v) + "}";
}
std::string Node(const char* name, const std::string& children) {
    return std::string(R"({"name": ")") + name + R"(", "type": "OBJECT", "children": [)" + children + "]}";
}

// The demo car's tuning: rear drive through the back wheels, a top speed of `top`.
std::string RearDrive(float top, const std::string& extraTunning = "", const std::string& backExtra = "") {
    return Node("Tunning", F("fTopSpeed", top) + extraTunning) + "," +
           Node("Wheels",
                Node("FrontWheels", F("fRadius", 0.4f)) + "," +
                    Node("BackWheels", F("fRadius", 0.4f) + "," + F("fTransmissionRatio", 0.5f) + backExtra));
}

// An owner with the demo car's wheel points and what a test wants of the rest.
class TestOwner : public CVehicleInstanceOwner {
  public:
    kit::Vector4 GetWheelHardpoint(int wheel) const override {
        const float x = wheel % 2 == 0 ? 0.8f : -0.8f;
        const float z = wheel < 2 ? 1.35f : -1.35f;
        return {x, -0.55f + 0.4f, z, 0};
    }
    int32_t GetGripToSceneForced() const override { return forced; }
    bool CanEngineDrive() const override {
        calls.push_back('e');
        return canDrive;
    }
    void FilterDriverInput(float) override { calls.push_back('f'); }
    void FeelGround(const kit::StepInfo&) override { calls.push_back('g'); }
    bool IsCleanedBody(const kit::WorldObject& object) const override { return &object == cleaned; }
    bool IsHandledByHero(const kit::WorldObject& object) const override { return &object == handled; }
    bool GetLiquidOf(const kit::WorldObject& object, void*& liquid, float& strength) const override {
        if (&object != liquidObject) return false;
        liquid = const_cast<kit::WorldObject*>(liquidObject);
        strength = liquidStrength;
        return true;
    }
    void ApplyLiquidBuoyancy(void* liquid, const kit::Vector4& position, float factor, float size,
                             int32_t mode) override {
        (void)liquid;
        pushes.push_back(factor);
        pushedAt.push_back(position);
        pushSize = size;
        pushMode = mode;
    }

    int32_t forced = 0;
    bool canDrive = true;
    mutable std::string calls;
    const kit::WorldObject* cleaned = nullptr;
    const kit::WorldObject* handled = nullptr;
    const kit::WorldObject* liquidObject = nullptr;
    float liquidStrength = 0;
    std::vector<float> pushes;
    std::vector<kit::Vector4> pushedAt;
    float pushSize = 0;
    int32_t pushMode = 0;
};

kit::Body* MakeBox(const kit::Vector4& half, float mass, const kit::Transform& at, uint32_t motion,
                   const kit::Vector4& centerOfMass = {}) {
    kit::Shape* shape = kit::CreateBox(half, 0);
    kit::BodyInfo info;
    info.shape = shape;
    info.mass = mass;
    info.motionType = motion;
    info.transform = at;
    info.centerOfMass = centerOfMass;
    if (motion != kit::kMotionFixed) {
        const kit::MassProperties m = kit::ComputeBoxMassProperties(half, mass);
        info.inertia = {m.inertia[0].x, m.inertia[1].y, m.inertia[2].z, 0};
    }
    kit::Body* body = kit::Body::Create(info);
    shape->RemoveReference();
    return body;
}

// A car on a world: a ground box (tilted about x by `slope` radians) and the demo car's chassis.
struct Drive {
    explicit Drive(const std::string& tuning, float slope = 0) : tree(tuning) {
        world = kit::World::Create(kit::WorldInfo{});
        kit::Transform groundAt;
        const float c = std::cos(slope), s = std::sin(slope);
        groundAt.rows[1] = {0, c, s, 0};
        groundAt.rows[2] = {0, -s, c, 0};
        groundAt.rows[3] = {0, -c, -s, 1};
        ground = MakeBox({700, 1, 700, 0}, 0, groundAt, kit::kMotionFixed);
        world->AddBody(ground);
        // The chassis rests with its centre 0.9 m over the ground (a little higher at the start).
        const float height = 0.9f + 0.1f;
        chassis = MakeBox({0.9f, 0.5f, 2.2f, 0}, 1200, kit::Transform::Translation(0, height, 0),
                          kit::kMotionDynamic, {0, -0.3f, 0, 0});
        world->AddBody(chassis);
        if (slope != 0) {
            // Onto the slope's plane, facing up it.
            kit::Transform t = groundAt;
            t.rows[3] = {0, height * c, height * s, 1};
            chassis->SetTransform(t);
        }
        car = new CVehicleInstance(chassis, &owner, tree.Root());
        EXPECT_TRUE(car->ReadTuning());
        EXPECT_TRUE(car->Init());
        EXPECT_TRUE(world->AddAction(car));
    }
    ~Drive() {
        world->RemoveAction(car);
        car->RemoveReference();
        chassis->RemoveReference();
        ground->RemoveReference();
        world->RemoveReference();
    }
    void Step(int steps = 1) {
        for (int i = 0; i < steps; ++i)
            world->Step(kStep);
    }
    float Speed() const { return car->GetSpeed(); }

    Tree tree;
    TestOwner owner;
    kit::World* world = nullptr;
    kit::Body* ground = nullptr;
    kit::Body* chassis = nullptr;
    CVehicleInstance* car = nullptr;
};

// ---- Tuning --------------------------------------------------------------------------------------------

TEST(VehicleTuning, DefaultGearboxHasSixGearsDownToOne) {
    Drive d(RearDrive(110));
    const CVehicleTransmission& t = d.car->vehicleTransmission;
    ASSERT_EQ(t.GetGearCount(), 6);
    const float expected[6] = {2, 1.741101f, 1.515717f, 1.319508f, 1.148698f, 1};
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(t.gearsRatio[i], expected[i], 1e-5f) << i;
    EXPECT_NEAR(t.downshiftRpm, 3375.42f, 0.05f);
    EXPECT_FLOAT_EQ(t.upshiftRpm, 7000);
    EXPECT_FLOAT_EQ(t.reverseGearRatio, 2);
}

TEST(VehicleTuning, GearCounts) {
    struct Case {
        int gears;
        float first;
        int count;
        float lastRatio;
        float downshift;
    };
    // One gear keeps the first ratio and shifts down at the shift-up RPM; a count below one reads as one;
    // a steep box is held at a third of the shift-up RPM.
    const Case cases[] = {{1, 3.0f, 1, 3.0f, 5000},
                          {0, 2.5f, 1, 2.5f, 5000},
                          {-4, 2.5f, 1, 2.5f, 5000},
                          {2, 4.0f, 2, 1.0f, 0.33f * 5000},
                          // More gears than the gear index counts are held at 127.
                          {200, 2.0f, 127, 1.0f, 5000 * (1 - 4 * (1 - std::pow(2.0f, -1.0f / 126)))}};
    for (const Case& c : cases) {
        Drive d(RearDrive(110) + "," +
                Node("Gearbox", I("nNumberOfGears", c.gears) + "," + F("fFirstGearRatio", c.first) + "," +
                                    F("fShiftUpRPM", 5000)));
        const CVehicleTransmission& t = d.car->vehicleTransmission;
        ASSERT_EQ(t.GetGearCount(), c.count) << c.gears;
        EXPECT_FLOAT_EQ(t.gearsRatio[0], c.first) << c.gears;
        EXPECT_NEAR(t.gearsRatio[c.count - 1], c.lastRatio, 1e-5f) << c.gears;
        EXPECT_NEAR(t.downshiftRpm, c.downshift, 0.05f) << c.gears;
    }
}

TEST(VehicleTuning, PrimaryRatioPutsMaxRpmAtTopSpeed) {
    EXPECT_NEAR(WheelRpmAtTopSpeed(110, 0.4f), 729.461f, 0.01f);
    struct Case {
        std::string tuning;
        float radius;
        float primary;
        float topSpeed;
    };
    const std::string noRadius = Node("Wheels", Node("BackWheels", F("fTransmissionRatio", 0.5f)));
    const std::string zeroRadius =
        Node("Wheels", Node("BackWheels", F("fTransmissionRatio", 0.5f) + "," + F("fRadius", 0)));
    const std::string frontDrive =
        Node("Wheels", Node("FrontWheels", F("fTransmissionRatio", 0.5f) + "," + F("fRadius", 0.3f)) + "," +
                           Node("BackWheels", F("fRadius", 0.5f)));
    const Case cases[] = {
        // Rear drive, back radius 0.4, the first read of the top speed defaults to 110, the kept one to 100.
        {Node("Wheels", Node("BackWheels", F("fRadius", 0.4f) + "," + F("fTransmissionRatio", 0.5f))), 0.4f,
         10.2816f, 100},
        {RearDrive(110), 0.4f, 10.2816f, 110},
        // No radius, or a zero one: the wheel's own default stands in, the ratio stays finite.
        {noRadius, 0.4f, 10.2816f, 100},
        {zeroRadius, 0.4f, 10.2816f, 100},
        // Front drive takes the front radius.
        {frontDrive, 0.3f, 7500 / WheelRpmAtTopSpeed(110, 0.3f), 100},
    };
    for (const Case& c : cases) {
        Drive d(c.tuning);
        EXPECT_FLOAT_EQ(d.car->driveWheelRadius, c.radius) << c.tuning;
        EXPECT_NEAR(d.car->primaryTransmissionRatio, c.primary, 1e-3f) << c.tuning;
        EXPECT_TRUE(std::isfinite(d.car->primaryTransmissionRatio));
        EXPECT_FLOAT_EQ(d.car->topSpeed, c.topSpeed) << c.tuning;
    }
}

TEST(VehicleTuning, DefaultsAndFlagsTrueOnlyWhenOne) {
    Drive none(RearDrive(110));
    const CVehicleEngine& e = none.car->vehicleEngine;
    EXPECT_FLOAT_EQ(e.maxTorque, 450);
    EXPECT_FLOAT_EQ(e.minRpm, 950);
    EXPECT_FLOAT_EQ(e.optRpm, 5500);
    EXPECT_FLOAT_EQ(e.maxRpm, 7500);
    EXPECT_FLOAT_EQ(e.clutchSlipRpm, 2000);
    EXPECT_EQ(none.car->defaultSteering.doesWheelSteer[0], 1);
    EXPECT_EQ(none.car->vehicleDriverInput.autoReverse, 1);
    EXPECT_FLOAT_EQ(none.car->wheelStates[2].viscosityFriction, 0.03f);
    EXPECT_FLOAT_EQ(none.car->wheelStates[2].baseFriction, 3.0f);
    EXPECT_FLOAT_EQ(none.car->vehicleData.wheelParams[2].viscosityFriction, 0);
    EXPECT_FLOAT_EQ(none.car->vehicleSuspension.wheelParams[1].hardpointCs.y, -0.15f);

    for (int value : {0, 2, 1}) {
        Drive d(
            RearDrive(110) + "," + Node("Controls", I("bAutoReverse", value)) + "," +
            Node("Wheels", Node("FrontWheels", I("DoesStear", value) + "," + F("fRadius", 0.4f)) + "," +
                               Node("BackWheels", F("fRadius", 0.4f) + "," + F("fTransmissionRatio", 0.5f) +
                                                      "," + I("IsConnectedToHandBrake", value))));
        const uint8_t on = value == 1 ? 1 : 0;
        EXPECT_EQ(d.car->vehicleDriverInput.autoReverse, on) << value;
        EXPECT_EQ(d.car->defaultSteering.doesWheelSteer[0], on) << value;
        EXPECT_EQ(d.car->defaultBrake.isConnectedToHandbrake[3], on) << value;
    }
}

// ---- Engine --------------------------------------------------------------------------------------------

TEST(VehicleEngine, TorqueCurve) {
    Drive d(RearDrive(110));
    struct Case {
        float rpm, accelerator;
        bool canDrive;
        float torque;
    };
    const Case cases[] = {
        {0, 1, true, 421.73f},
        {950, 1, true, 337.5f},
        {5500, 1, true, 405.0f},
        {7500, 1, true, -135.0f},
        {3000, 0, true, -32.64f},
        {9000, 1, true, -135.0f},
        // A spent tank or a destroyed engine leaves the resistance alone.
        {5500, 1, false, -45.0f},
        {3000, 1, false, -32.64f},
    };
    for (const Case& c : cases) {
        kit::EngineOutput out;
        d.car->vehicleEngine.Evaluate(c.rpm, c.accelerator, c.canDrive, out);
        EXPECT_NEAR(out.torque, c.torque, 0.01f) << c.rpm << " " << c.accelerator << " " << c.canDrive;
        EXPECT_LE(out.rpm, 7500.0f);
    }
}

// ---- Step ----------------------------------------------------------------------------------------------

TEST(VehicleStep, TwoHalvesThenFilterThenGroundFeel) {
    Drive d(RearDrive(110));
    d.Step(3);
    EXPECT_EQ(d.owner.calls, "eefgeefgeefg");
    d.car->simulationEnabled = 0;
    d.owner.calls.clear();
    d.Step(2);
    EXPECT_EQ(d.owner.calls, "");
}

TEST(VehicleStep, ShiftsOneGearPerUpdateAndTheNextHalfTransmitsNothing) {
    Drive d(RearDrive(110));
    d.chassis->SetLinearVelocity({0, 0, 100 / 3.6f, 0});  // above every upshift speed of the box
    kit::TransmissionOutput& out = d.car->transmissionOutput;
    d.car->engineOutput.torque = 300;
    CVehicleTransmission& t = d.car->vehicleTransmission;
    t.CalcTransmission(0.01f, *d.car, out);
    EXPECT_EQ(out.currentGear, 1);
    EXPECT_EQ(out.delayed, 1);
    EXPECT_NE(out.mainTransmittedTorque, 0.0f);  // computed before the change
    t.CalcTransmission(0.01f, *d.car, out);
    EXPECT_FLOAT_EQ(out.mainTransmittedTorque, 0.0f);
    EXPECT_EQ(out.currentGear, 2);
    // In the last gear above its upshift speed nothing changes; in first below its downshift speed neither.
    out.currentGear = 5;
    out.delayed = 0;
    d.chassis->SetLinearVelocity({0, 0, 300 / 3.6f, 0});
    t.CalcTransmission(0.01f, *d.car, out);
    EXPECT_EQ(out.currentGear, 5);
    out.currentGear = 0;
    d.chassis->SetLinearVelocity({0, 0, 0, 0});
    t.CalcTransmission(0.01f, *d.car, out);
    EXPECT_EQ(out.currentGear, 0);
    EXPECT_EQ(out.delayed, 0);
}

TEST(VehicleStep, SteeringLatency) {
    Drive d(RearDrive(110) + "," +
            Node("Controls", F("fControlsDirectLatency", 0.5f) + "," + F("fControlsBackwardLatency", 0.25f)));
    CVehicleDriverInput& in = d.car->vehicleDriverInput;
    d.car->inputStatus.SetInput(1, 0, 0, 0);
    kit::FilteredDriverInput out;
    const float towards[] = {0.5f, 0.75f, 0.875f};
    for (float v : towards) {
        in.CalcDriverInput(0.01f, *d.car, d.car->inputStatus, out);
        EXPECT_FLOAT_EQ(out.steeringWheel, v);
    }
    // Changing side takes the backward latency.
    d.car->inputStatus.SetInput(-1, 0, 0, 0);
    in.CalcDriverInput(0.01f, *d.car, d.car->inputStatus, out);
    EXPECT_FLOAT_EQ(out.steeringWheel, 0.875f + (-1 - 0.875f) * 0.75f);

    Drive none(RearDrive(110));
    none.car->inputStatus.SetInput(-0.3f, 0, 0, 0);
    none.car->vehicleDriverInput.CalcDriverInput(0.01f, *none.car, none.car->inputStatus, out);
    EXPECT_FLOAT_EQ(out.steeringWheel, -0.3f);
}

TEST(VehicleStep, ReverseEngagesOnABrakeEdgeAtRestOrAfterHolding) {
    Drive d(RearDrive(110));
    CVehicleDriverInput& in = d.car->vehicleDriverInput;
    kit::FilteredDriverInput out;
    // An edge of the brake at rest.
    d.car->inputStatus.SetInput(0, 0, 0, 0);
    EXPECT_FALSE(in.CalcTryingToReverse(0.01f, *d.car, d.car->inputStatus));
    d.car->inputStatus.SetInput(0, 0, 1, 0);
    EXPECT_TRUE(in.CalcTryingToReverse(0.01f, *d.car, d.car->inputStatus));

    // Held from a moving start: only once the car has stood for 0.2 s.
    Drive h(RearDrive(110));
    CVehicleDriverInput& held = h.car->vehicleDriverInput;
    h.car->inputStatus.SetInput(0, 0, 1, 0);
    h.chassis->SetLinearVelocity({0, 0, 3, 0});
    EXPECT_FALSE(held.CalcTryingToReverse(0.05f, *h.car, h.car->inputStatus));
    h.chassis->SetLinearVelocity({0, 0, 0, 0});
    float t = 0;
    bool engaged = false;
    while (t < 1 && !engaged) {
        engaged = held.CalcTryingToReverse(0.05f, *h.car, h.car->inputStatus);
        t += 0.05f;
    }
    EXPECT_TRUE(engaged);
    EXPECT_GT(t, 0.2f);
    EXPECT_LT(t, 0.3f);

    // While reversing, the pedals swap; the accelerator above the moving speed ends the reverse.
    h.car->isReversing = true;
    h.car->inputStatus.SetInput(0, 0.7f, 0.2f, 0);
    held.CalcDriverInput(0.01f, *h.car, h.car->inputStatus, out);
    EXPECT_FLOAT_EQ(out.acceleratorPedal, 0.2f);
    EXPECT_FLOAT_EQ(out.brakePedal, 0.7f);
    h.chassis->SetLinearVelocity({0, 0, -3, 0});
    h.car->inputStatus.SetInput(0, 0, 0, 0);
    EXPECT_TRUE(held.CalcTryingToReverse(0.01f, *h.car, h.car->inputStatus));
    h.car->inputStatus.SetInput(0, 1, 0, 0);
    EXPECT_FALSE(held.CalcTryingToReverse(0.01f, *h.car, h.car->inputStatus));

    // With auto-reverse off, only the reverse button.
    Drive off(RearDrive(110) + "," + Node("Controls", I("bAutoReverse", 0)));
    off.car->inputStatus.SetInput(0, 0, 1, 0);
    EXPECT_FALSE(off.car->vehicleDriverInput.CalcTryingToReverse(0.01f, *off.car, off.car->inputStatus));
    off.car->inputStatus.reverseButtonPressed = 1;
    EXPECT_TRUE(off.car->vehicleDriverInput.CalcTryingToReverse(0.01f, *off.car, off.car->inputStatus));
}

// ---- Friction and casts --------------------------------------------------------------------------------

TEST(VehicleWheels, FrictionFallsWithSlipAtSpeed) {
    Drive d(RearDrive(110));
    d.owner.forced = 1;
    struct Case {
        float slip, kmh, friction;
    };
    const Case cases[] = {{10, 110, 0.63f}, {10, 0, 0.77f}, {100, 110, 0.21f}, {0, 50, 0.7f}};
    kit::WheelCastOutput contact;
    contact.hit = true;
    contact.contactObject = d.ground;
    for (const Case& c : cases) {
        d.chassis->SetLinearVelocity({0, 0, c.kmh / 3.6f, 0});
        d.car->wheelsInfo[2].forwardSlipVelocity = c.slip;
        EXPECT_NEAR(d.car->collide.GetWheelFriction(*d.car, 2, contact), c.friction, 1e-4f)
            << c.slip << " " << c.kmh;
    }
    // Without forced grip the surface's friction (1.0 for an unknown surface) scales the same curve.
    d.owner.forced = 0;
    d.chassis->SetLinearVelocity({0, 0, 0, 0});
    d.car->wheelsInfo[2].forwardSlipVelocity = 0;
    EXPECT_NEAR(d.car->collide.GetWheelFriction(*d.car, 2, contact), 1.0f, 1e-5f);
}

TEST(VehicleWheels, CastCollectorDropsAndSorts) {
    Drive d(RearDrive(110));
    kit::Body* other = MakeBox({1, 1, 1, 0}, 1, kit::Transform(), kit::kMotionDynamic);
    kit::Body* cleaned = MakeBox({1, 1, 1, 0}, 1, kit::Transform(), kit::kMotionDynamic);
    kit::Body* handled = MakeBox({1, 1, 1, 0}, 1, kit::Transform(), kit::kMotionDynamic);
    kit::Shape* sphere = kit::CreateSphere(1);
    kit::Phantom* phantom = kit::Phantom::CreateShape(sphere, kit::Transform(), 0);
    kit::Phantom* liquid = kit::Phantom::CreateShape(sphere, kit::Transform(), 0);
    d.owner.cleaned = cleaned;
    d.owner.handled = handled;
    d.owner.liquidObject = liquid;
    CWheelCastCollector collector(&d.owner);
    auto add = [&](kit::WorldObject* o, float distance) {
        kit::CdPoint p;
        p.object = o;
        p.distance = distance;
        collector.AddPoint(p);
    };
    add(phantom, 0.1f);
    add(cleaned, 0.1f);
    add(handled, 0.1f);
    add(liquid, 0.5f);
    for (int i = 0; i < 10; ++i)
        add(other, 0.9f - 0.05f * static_cast<float>(i));
    ASSERT_EQ(collector.Count(), 8);
    EXPECT_EQ(collector.Hit(0).object, other);
    EXPECT_FLOAT_EQ(collector.Hit(0).distance, 0.45f);
    for (int i = 1; i < 8; ++i)
        EXPECT_LE(collector.Hit(i - 1).distance, collector.Hit(i).distance);
    bool liquidKept = false;
    for (int i = 0; i < 8; ++i)
        liquidKept |= collector.Hit(i).object == liquid;
    EXPECT_TRUE(liquidKept);
    phantom->RemoveReference();
    liquid->RemoveReference();
    sphere->RemoveReference();
    other->RemoveReference();
    cleaned->RemoveReference();
    handled->RemoveReference();
}

TEST(VehicleWheels, LiquidPushesAndTheScanGoesOnToTheGround) {
    Drive d(RearDrive(110));
    d.Step(30);
    // A thin liquid layer lies over the ground under the first wheel.
    kit::Body* water =
        MakeBox({5, 0.02f, 5, 0}, 0, kit::Transform::Translation(0, 0.2f, 1.35f), kit::kMotionFixed);
    d.world->AddBody(water);
    d.owner.liquidObject = water;
    d.owner.liquidStrength = 4;
    d.chassis->SetLinearVelocity({0, 0, 3, 0});
    kit::WheelInfo& wheel = d.car->wheelsInfo[0];
    kit::WheelCastOutput out;
    d.car->collide.ApplyLiquidBuoyancy(wheel, *d.car, out);
    ASSERT_TRUE(out.hit);
    EXPECT_EQ(out.contactObject, d.ground);
    ASSERT_EQ(d.owner.pushes.size(), 1u);
    EXPECT_NEAR(d.owner.pushes[0], 4 * (1 - 1 / (3.0f + 1)), 1e-4f);
    EXPECT_FLOAT_EQ(d.owner.pushSize, 0.4f);
    EXPECT_EQ(d.owner.pushMode, 2);

    // Over nothing: no contact, the full length.
    d.world->RemoveBody(d.ground);
    d.world->RemoveBody(water);
    d.car->collide.ApplyLiquidBuoyancy(wheel, *d.car, out);
    EXPECT_FALSE(out.hit);
    EXPECT_EQ(out.contactObject, nullptr);
    EXPECT_FLOAT_EQ(out.hitFraction, 1.0f);
    water->RemoveReference();
    d.world->AddBody(d.ground);
}

// A liquid's surface is a phantom over its height field: the wheel's cast meets it on its way down, pushes
// it where the wheel touches the water (0.2 m up), and goes on to the ground under it. Out of the world the
// water is met by nothing and the ground is the only hit.
TEST(VehicleWheels, AWheelMeetsALiquidsSurfacePhantomThenTheGroundUnderIt) {
    Drive d(RearDrive(110));
    d.Step(30);
    LiquidClusterGrid grid;
    grid.nx = grid.nz = 17;
    grid.spacing = 0.25f;
    grid.hmin = -1;
    grid.hmax = 1;
    std::vector<float> heights(17 * 17, 0.0f);
    grid.current = heights.data();
    oxPhysLiquidSurfaceClusterShape surface(&grid);
    // 4 x 4 m of still water round the first wheel, its rest level 0.2 m over the ground.
    kit::Phantom* water = kit::Phantom::CreateShape(
        surface.GetShape(), kit::Transform::Translation(0.8f - 2, 0.2f, 1.35f - 2), 0);
    ASSERT_NE(water, nullptr);
    d.owner.liquidObject = water;
    d.owner.liquidStrength = 0.7f;
    d.chassis->SetLinearVelocity({0, 0, 3, 0});
    kit::WheelInfo& wheel = d.car->wheelsInfo[0];
    for (const bool inWorld : {true, false}) {
        SCOPED_TRACE(inWorld ? "in the world" : "out of it");
        if (inWorld) d.world->AddPhantom(water);
        d.owner.pushes.clear();
        d.owner.pushedAt.clear();
        kit::WheelCastOutput out;
        d.car->collide.ApplyLiquidBuoyancy(wheel, *d.car, out);
        ASSERT_TRUE(out.hit);
        EXPECT_EQ(out.contactObject, d.ground);
        EXPECT_NEAR(out.contactPoint.y, 0, 0.01f);
        ASSERT_EQ(d.owner.pushes.size(), inWorld ? 1u : 0u);
        if (inWorld) {
            EXPECT_NEAR(d.owner.pushes[0], 0.7f * (1 - 1 / (3.0f + 1)), 1e-3f);
            EXPECT_NEAR(d.owner.pushedAt[0].y, 0.2f, 0.01f);
            EXPECT_NEAR(d.owner.pushedAt[0].x, wheel.hardPointWs.x, 0.05f);
            EXPECT_NEAR(d.owner.pushedAt[0].z, wheel.hardPointWs.z, 0.05f);
            d.world->RemovePhantom(water);
        }
    }
    water->RemoveReference();
}

// ---- Whole runs ----------------------------------------------------------------------------------------

TEST(VehicleRun, FullThrottleClimbsTheGearsAndKeepsUnderTopSpeed) {
    Drive d(RearDrive(110));
    d.Step(30);
    ASSERT_TRUE(d.car->wheelsInfo[2].inContact);
    EXPECT_NEAR(d.car->GetMaxSpin(), 38.19f, 0.01f);
    d.car->inputStatus.SetInput(0, 1, 0, 0);
    int gear = 0;
    std::vector<int> gears = {0};
    float topSeen = 0;
    for (int i = 0; i < 20 * 60; ++i) {
        d.Step();
        const int now = d.car->transmissionOutput.currentGear;
        ASSERT_LE(std::abs(now - gear), 1) << "step " << i;
        if (now != gear) gears.push_back(now);
        gear = now;
        const float maxSpin = d.car->GetMaxSpin();
        for (int w = 0; w < 4; ++w)
            ASSERT_LE(std::fabs(d.car->wheelsInfo[w].spinVelocity), maxSpin + 1e-4f) << "step " << i;
        topSeen = std::max(topSeen, d.car->GetSpeedKmh());
        if (std::getenv("VH_TRACE") && i % 30 == 0) {
            const kit::Vector4 q = d.chassis->GetPosition();
            std::printf(
                "t %.2f pos %.2f %.2f %.2f kmh %.1f gear %d rpm %.0f spin %.1f %.1f contact %d%d%d%d up %.3f "
                "susp %.0f\n",
                i * kStep, q.x, q.y, q.z, d.car->GetSpeedKmh(), now, d.car->rpm,
                d.car->wheelsInfo[2].spinVelocity, d.car->wheelsInfo[0].spinVelocity,
                d.car->wheelsInfo[0].inContact, d.car->wheelsInfo[1].inContact,
                d.car->wheelsInfo[2].inContact, d.car->wheelsInfo[3].inContact,
                d.chassis->GetTransform().rows[1].y, d.car->wheelsInfo[2].suspensionForce);
        }
    }
    EXPECT_EQ(gears, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_LT(topSeen, 110 * 1.05f);
    EXPECT_GT(topSeen, 60.0f);
    // It went straight ahead, on its wheels.
    const kit::Vector4 p = d.chassis->GetPosition();
    EXPECT_GT(p.z, 100.0f);
    EXPECT_LT(std::fabs(p.x), 0.02f * p.z);
    EXPECT_GT(d.chassis->GetTransform().rows[1].y, 0.95f);
}

TEST(VehicleRun, HandbrakeHoldsOnASlope) {
    const float slope = 5 * 3.14159265f / 180;
    Drive d(RearDrive(110, "", "," + I("IsConnectedToHandBrake", 1)), slope);
    d.car->inputStatus.SetInput(0, 0, 0, 1);
    d.Step(180);  // settled on its springs
    const kit::Vector4 start = d.chassis->GetPosition();
    for (int s = 0; s < 5; ++s) {
        d.Step(60);
        if (std::getenv("VH_TRACE")) {
            const kit::Vector4 q = d.chassis->GetPosition();
            std::printf("hold %d: %.4f %.4f %.4f spin %.3f %.3f\n", s, q.x - start.x, q.y - start.y,
                        q.z - start.z, d.car->wheelsInfo[0].spinVelocity, d.car->wheelsInfo[2].spinVelocity);
        }
    }
    const kit::Vector4 end = d.chassis->GetPosition();
    const float moved =
        std::sqrt((end.x - start.x) * (end.x - start.x) + (end.y - start.y) * (end.y - start.y) +
                  (end.z - start.z) * (end.z - start.z));
    EXPECT_LT(moved, 0.01f);

    // Without it, the same car rolls down.
    Drive free(RearDrive(110), slope);
    free.Step(60);
    const kit::Vector4 a = free.chassis->GetPosition();
    free.Step(5 * 60);
    const kit::Vector4 b = free.chassis->GetPosition();
    EXPECT_GT(std::fabs(b.z - a.z), 0.5f);
}

// An owner whose engine cannot drive (a spent tank, a destroyed engine) leaves only the engine's
// resistance on the drive wheels: under full throttle the car stays where it stands, while the same car
// with an owner that lets it drive gets away. The owner is asked on every half step.
TEST(VehicleRun, AnEngineThatCannotDriveOnlyResistsUnderFullThrottle) {
    struct Silent : CVehicleInstanceOwner {
        kit::Vector4 GetWheelHardpoint(int) const override { return {}; }
    };
    EXPECT_TRUE(Silent{}.CanEngineDrive()) << "an owner that says nothing lets it drive";
    for (const bool canDrive : {true, false}) {
        Drive d(RearDrive(110));
        d.owner.canDrive = canDrive;
        d.Step(30);
        const kit::Vector4 start = d.chassis->GetPosition();
        d.car->inputStatus.SetInput(0, 1, 0, 0);
        d.owner.calls.clear();
        d.Step(120);
        EXPECT_EQ(std::count(d.owner.calls.begin(), d.owner.calls.end(), 'e'), 240) << canDrive;
        const float moved = d.chassis->GetPosition().z - start.z;
        if (canDrive) {
            EXPECT_GT(d.car->engineOutput.torque, 0.0f);
            EXPECT_GT(moved, 3.0f);
        } else {
            // Standing, the resistance is all but nothing, and no drive is added to it.
            EXPECT_LT(d.car->engineOutput.torque, 0.01f);
            EXPECT_LT(std::fabs(moved), 0.05f);
            EXPECT_LT(d.Speed(), 0.1f);
        }
    }
}

TEST(VehicleRun, BrakeAtRestReversesBackwards) {
    Drive d(RearDrive(110));
    d.Step(30);
    d.car->inputStatus.SetInput(0, 0, 1, 0);
    d.Step(120);
    EXPECT_TRUE(d.car->isReversing);
    EXPECT_LT(d.chassis->GetPosition().z, -0.5f);
}

}  // namespace
}  // namespace zorva::test

namespace zorva::test {
namespace {

// Heading of the chassis's forward axis about +y (0 along +z, growing towards +x).
float Heading(const kit::Body* chassis) {
    const kit::Vector4 f = chassis->GetTransform().rows[2];
    return std::atan2(f.x, f.z);
}

// Steered at 40 km/h for 2 s: a car whose back wheels do not steer ("DoesStear" 2) yaws with its path, on
// a circle of some 15 m at a quarter of the steering; with every wheel steering alike (the tuning's default
// for the back wheels too) it slides sideways along its front wheels' line and hardly turns its nose.
TEST(VehicleRun, OnlyFrontWheelSteeringTurnsTheCarAllFourSteeringAlikeCrabs) {
    struct Case {
        const char* back;
        float minTurn, maxTurn;  // the heading's change, degrees
        bool yawsWithPath;
    };
    const Case cases[] = {{"DoesStear\", 2", 70, 110, true}, {nullptr, 0, 5, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.back ? "front steering" : "all four steering");
        Drive d(RearDrive(120, "", c.back ? "," + I("DoesStear", 2) : std::string()));
        d.Step(30);
        auto drive = [&](float steer, int steps) {
            for (int i = 0; i < steps; ++i) {
                d.car->inputStatus.SetInput(steer, d.car->GetSpeedKmh() < 40 ? 1.0f : 0.0f, 0, 0);
                d.Step();
            }
        };
        drive(0, 4 * 60);
        const kit::Vector4 a = d.chassis->GetPosition();
        const float h0 = Heading(d.chassis);
        drive(0.25f, 2 * 60);
        const kit::Vector4 b = d.chassis->GetPosition();
        const kit::Vector4 v = d.chassis->GetLinearVelocity();
        // Right turns: the heading falls (towards -x from +z).
        const float turned = -(Heading(d.chassis) - h0) * 57.29578f;
        const float pathTurned = -std::atan2(v.x, v.z) * 57.29578f;
        EXPECT_GT(turned, c.minTurn);
        EXPECT_LT(turned, c.maxTurn);
        EXPECT_GT(pathTurned, 10.0f) << "the path bends either way";
        if (c.yawsWithPath)
            EXPECT_NEAR(turned, pathTurned, 10.0f);
        else
            EXPECT_GT(pathTurned - turned, 10.0f);  // along the wheels' 15 degrees
        EXPECT_GT(std::hypot(b.x - a.x, b.z - a.z), 15.0f);
        EXPECT_GT(d.chassis->GetTransform().rows[1].y, 0.95f);
    }
}

}  // namespace
}  // namespace zorva::test
