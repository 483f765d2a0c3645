// A vehicle's split: the break of the constraint its tuning names turns it into its front part (rear
// suspensions moved, new rear wheels, front-wheel drive, half the mass, a new inertia), which reaches the
// chassis in phase 2 only once the split asks for it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compat/physics/kit.h"
#include "engine/physics/kit/phys_events.h"
#include "game/objects/hashes.h"
#include "game/vehicles/controller/vehicle_phys_controller.h"
#include "tests/engine/physics/physics_fixture.h"
#include "tools/content/data/xmb_tree.h"
#include "tools/content/json.h"

namespace vehicle_split_test {

// Tuning data built in memory: the JSON text is parsed, turned into a tree, written as a binary
// image and opened as a node. The image is a member because the root is made from its bytes, so
// the two stay together for as long as the tree is used.
struct Tree {
    // Takes the child objects as comma-separated JSON without the enclosing brackets, which are
    // added here. The steps use EXPECT because gtest's ASSERT macros can't be used in a
    // constructor, so a failed step is reported but the following ones still run.
    explicit Tree(const std::string& children) {
        JsonValue value;
        std::string error;
        XmbTree tree;
        EXPECT_TRUE(
            ParseJson(R"({"name": "Root", "type": "Root", "children": [)" + children + "]}", &value, &error))
            << error;
        EXPECT_TRUE(XmbTreeFromJson(value, &tree, &error)) << error;
        EXPECT_TRUE(WriteXmbImage(tree, false, &image, &error)) << error;
        root = oxXMBNode::InitFromBuffer(image.data(), image.size());
    }
    std::vector<uint8_t> image;
    oxXMBNode root;
};

class SplitHost : public CVehicleControllerHost {
  public:
    // Even wheels sit at x = 0.8 and odd ones at -0.8; wheels 0 and 1 are the front pair, 2 and 3
    // the rear. Wheel 3, for example, gives (-0.8, 0.75, -1.35). The stretch test compares the
    // moved rear wheels with these values.
    kit::Vector4 GetWheelHardpoint(int wheel) const override {
        const float x = wheel % 2 == 0 ? 0.8f : -0.8f;
        return {x, 0.75f, wheel < 2 ? 1.35f : -1.35f, 0};
    }
    void OnSplit() override { ++splits; }
    const char* GetVehicleName() const override { return "SplitCar"; }
    int splits = 0;
};

// The demo car's rear-drive tuning, with the split keys given (JSON members of "Tunning").
std::string CarData(const std::string& splitKeys) {
    // The keys are pasted between the brackets of the "Tunning" list, so an empty string leaves a
    // valid empty list and several keys need commas between them. Only the back wheels have a
    // transmission ratio, which makes the torque ratios 0, 0, 0.5, 0.5 before a split.
    return R"({"name": "Chassis", "type": "OBJECT", "children": [{"name": "fMass", "type": "FLOAT", "value": 1200}]},
        {"name": "Tunning", "type": "OBJECT", "children": [)" +
           splitKeys + R"(]},
        {"name": "Wheels", "type": "OBJECT", "children": [
            {"name": "FrontWheels", "type": "OBJECT", "children": [{"name": "fRadius", "type": "FLOAT", "value": 0.4}]},
            {"name": "BackWheels", "type": "OBJECT", "children": [{"name": "fRadius", "type": "FLOAT", "value": 0.4},
                {"name": "fTransmissionRatio", "type": "FLOAT", "value": 0.5}]}]})";
}

// One JSON member as text. The value goes in as it stands: a number is passed bare, while a string
// has to bring its own quotes, as R"("RearLink")" does.
std::string Key(const char* name, const char* type, const std::string& value) {
    return std::string(R"({"name": ")") + name + R"(", "type": ")" + type + R"(", "value": )" + value + "}";
}

// A car whose chassis and rear piece are joined by one constraint of the name given, and another by a
// second one.
struct SplitCar {
    // The order matters: the bodies exist before the constraints that join them, and the
    // controller has its tuning, root body and system before it reads the mass and creates the
    // vehicle instance.
    SplitCar(const std::string& splitKeys, const char* linkName) : data(CarData(splitKeys)) {
        chassis = physics_test::MakeBox(nullptr, 0, 1, 0, 1.0f, 1200);
        rear = physics_test::MakeBox(nullptr, 0, 1, -3, 0.5f, 100);
        other = physics_test::MakeBox(nullptr, 0, 3, 0, 0.2f, 5);
        link = kit::Constraint::CreateBallAndSocket(chassis, rear, {0, 1, -2, 1});
        otherLink = kit::Constraint::CreateBallAndSocket(chassis, other, {0, 2, 0, 1});
        system.AddBody(chassis, HashString("BODY"));
        system.AddBody(rear, HashString("REAR"));
        system.AddBody(other, HashString("OTHER"));
        // The link is registered under the hash of the name the test gives, and that entry is what
        // ties a broken constraint to a name. The second link has a fixed name, so that its break
        // can be told from the first one's.
        system.AddConstraint(link, HashString(linkName), 10, 0);
        system.AddConstraint(otherLink, HashString("Antenna"), 10, 0);
        controller.Init(data.root);
        controller.rootBody = chassis;
        controller.system = &system;
        controller.ReadMassAndInertia();
        EXPECT_TRUE(controller.CreateVehicleInstance());
    }
    // Members are destroyed in reverse order of declaration, so the system goes before the
    // controller does. Detaching and clearing both pointers here keeps the controller from holding
    // the address of a destroyed system when its own destructor runs.
    ~SplitCar() {
        controller.Detach();
        controller.rootBody = nullptr;
        controller.system = nullptr;
    }
    // Hands the break event straight to the split listener, with no world and no simulation step.
    // The constraint itself stays intact; the test chooses both which constraint is reported and
    // which controller the event names.
    void Break(kit::Constraint* c, oxPhysController* receiver) {
        oxPhysConstraintBreakInfo info;
        info.controller = receiver;
        info.constraint = c;
        controller.splitListener.OnConstraintBroken(info);
    }

    Tree data;
    SplitHost host;
    // Declared after the host whose address it takes, so the host is built first and outlives it.
    CVehiclePhysController controller{&host};
    physics_test::TableSystem system;
    kit::Body* chassis = nullptr;
    kit::Body* rear = nullptr;
    kit::Body* other = nullptr;
    kit::Constraint* link = nullptr;
    kit::Constraint* otherLink = nullptr;
};

// A split needs two matches: the event must name this controller, and the constraint's registered
// name must be the one in the tuning. Each failing case spoils just one of them.
TEST(VehicleSplit, TheNamedConstraintsBreakSplitsTheCarAndNothingElseDoes) {
    struct Case {
        const char* what;
        std::string keys;
        const char* linkName;
        bool breakOther;     // the break is the other constraint's
        bool otherReceiver;  // the event is another controller's
        bool splits;
    };
    // Without the key the name falls back to "Default". A key replaces that fallback rather than
    // adding to it, so in the third case a link called "Default" no longer splits the car. Upper
    // and lower case make no difference: "RearLink" finds "REARLINK".
    const Case cases[] = {
        {"no key: a link named default in any case", "", "deFAULT", false, false, true},
        {"the key names the link", Key("VehicleSplitConstraint", "STRING", R"("RearLink")"), "REARLINK",
         false, false, true},
        {"the key names another link", Key("VehicleSplitConstraint", "STRING", R"("RearLink")"), "Default",
         false, false, false},
        {"another constraint breaks", "", "Default", true, false, false},
        {"another controller's event", "", "Default", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SplitCar car(c.keys, c.linkName);
        CVehicleInstance* instance = car.controller.GetInstance();
        ASSERT_NE(instance, nullptr);
        // Shows that the rear wheels drive before the break; without it, the zero expected at
        // wheel 3 after a split would prove nothing.
        ASSERT_FLOAT_EQ(instance->transmission->wheelsTorqueRatio[2], 0.5f);
        // Serves only as another address for the event to name, so it needs no host and no data.
        CVehiclePhysController stranger(nullptr);
        car.Break(c.breakOther ? car.otherLink : car.link,
                  c.otherReceiver ? static_cast<oxPhysController*>(&stranger) : &car.controller);
        EXPECT_EQ(car.host.splits, c.splits ? 1 : 0);
        // All the effects have to agree: either the host is told, the flag is set, the mass is
        // halved from 1200 to 600 and the drive moves to the front, or none of it happens.
        EXPECT_EQ((car.controller.flags & kVehicleApplyMassProperties) != 0, c.splits);
        EXPECT_FLOAT_EQ(car.controller.chassisMass, c.splits ? 600.0f : 1200.0f);
        EXPECT_FLOAT_EQ(instance->transmission->wheelsTorqueRatio[0], c.splits ? 0.5f : 0.0f);
        EXPECT_FLOAT_EQ(instance->transmission->wheelsTorqueRatio[3], c.splits ? 0.0f : 0.5f);
    }
}

TEST(VehicleSplit, AConstraintOfNoneOfItsDataIsIgnored) {
    SplitCar car("", "Default");
    kit::Body* stranger = physics_test::MakeBox(nullptr, 5, 1, 0, 0.5f, 10);
    // Never added to the car's system, so no name can be found for it. The event still names the
    // right controller, which leaves the unknown constraint as the sole reason for not splitting.
    kit::Constraint* loose = kit::Constraint::CreateBallAndSocket(stranger, nullptr, {5, 1, 0, 1});
    car.Break(loose, &car.controller);
    EXPECT_EQ(car.host.splits, 0);
    EXPECT_EQ(car.controller.flags & kVehicleApplyMassProperties, 0u);
    // The system never received these two, so the test gives up its own references to them.
    loose->RemoveReference();
    stranger->RemoveReference();
}

TEST(VehicleSplit, TheFrontPartDrivesOnItsFrontWheelsWithTheNewRear) {
    SplitCar car(
        Key("fCarSplitStrechFactor", "FLOAT", "0.5") + "," + Key("fCarSplitRearWheelRadius", "FLOAT", "0.3"),
        "Default");
    CVehicleInstance* instance = car.controller.GetInstance();
    ASSERT_NE(instance, nullptr);
    // A copy, not a reference: the split edits the wheel parameters in place, and a reference
    // would compare the new value with itself.
    const kit::Vector4 frontBefore = instance->suspension->wheelParams[0].hardpointCs;
    car.Break(car.link, &car.controller);
    ASSERT_EQ(car.host.splits, 1);
    const float ratios[4] = {0.5f, 0.5f, 0, 0};
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(instance->transmission->wheelsTorqueRatio[i], ratios[i]) << i;
    for (int i = 2; i < 4; ++i) {
        // The stretch factor scales only the distance along z: -1.35 * 0.5 = -0.675. The x and y
        // stay as the host gives them.
        const kit::Vector4 top = instance->suspension->wheelParams[i].hardpointCs;
        EXPECT_FLOAT_EQ(top.x, car.host.GetWheelHardpoint(i).x) << i;
        EXPECT_FLOAT_EQ(top.y, 0.75f) << i;
        EXPECT_FLOAT_EQ(top.z, -1.35f * 0.5f) << i;
        EXPECT_FLOAT_EQ(top.w, 0.0f) << i;
        // The radius is held in the instance's data and again in the sphere used for the cast, so
        // both are checked; changing one alone would leave the wheel's size inconsistent.
        EXPECT_FLOAT_EQ(instance->data->wheelParams[i].radius, 0.3f) << i;
        // The wheel is cast with a sphere of its new size.
        kit::Shape* sphere = instance->GetWheelShape(i);
        ASSERT_NE(sphere, nullptr);
        EXPECT_NEAR(sphere->GetConvexRadius(), 0.3f, 1e-6f) << i;
    }
    // The front is untouched.
    EXPECT_FLOAT_EQ(instance->suspension->wheelParams[0].hardpointCs.z, frontBefore.z);
    EXPECT_FLOAT_EQ(instance->data->wheelParams[0].radius, 0.4f);
    EXPECT_FLOAT_EQ(car.controller.inertia.x, 350.0f);
    EXPECT_FLOAT_EQ(car.controller.inertia.y, 350.0f);
    EXPECT_FLOAT_EQ(car.controller.inertia.z, 350.0f);
    EXPECT_FLOAT_EQ(car.controller.centerOfMass.y, 0.0f);
    EXPECT_FLOAT_EQ(car.controller.chassisMass, 600.0f);
}

TEST(VehicleSplit, PhaseTwoAppliesTheStoredMassOnlyOnceTheSplitAsksForIt) {
    SplitCar car("", "Default");
    const oxPhysStepInfo step{{0, 0}, 1.0f / 60.0f};
    // A stored mass that differs from the body's 1200, so that phase 2 would visibly change the
    // body if it applied the value without the flag.
    car.controller.chassisMass = 900;
    car.controller.Update(2, step, 0);
    EXPECT_FLOAT_EQ(car.chassis->GetMass(), 1200.0f);
    EXPECT_FLOAT_EQ(car.chassis->GetCenterOfMassLocal().y, -0.5f);
    // Put back before the break, because the split halves whatever is stored: 900 would end as 450
    // instead of 600.
    car.controller.chassisMass = 1200;
    car.Break(car.link, &car.controller);
    // The break changed only the controller's stored values and set the flag; this update is what
    // carries them to the body.
    car.controller.Update(2, step, 0);
    EXPECT_FLOAT_EQ(car.chassis->GetMass(), 600.0f);
    const kit::Vector4 inertia = car.chassis->GetInertiaLocal();
    EXPECT_FLOAT_EQ(inertia.x, 350.0f);
    EXPECT_FLOAT_EQ(inertia.z, 350.0f);
    const kit::Vector4 com = car.chassis->GetCenterOfMassLocal();
    EXPECT_FLOAT_EQ(com.x, 0.0f);
    EXPECT_FLOAT_EQ(com.y, 0.0f);
    EXPECT_FLOAT_EQ(com.z, 0.0f);
    // The chassis keeps its place: only its centre of mass moved.
    EXPECT_FLOAT_EQ(car.chassis->GetTransform().rows[3].y, 1.0f);
}

// A radius of 0 skips the wheel change alone: the rear wheels keep the 0.4 of their tuning, in the
// data and in the sphere, while the host is still told and the rear drive still drops to 0.
TEST(VehicleSplit, ARearRadiusOfNoSizeKeepsTheRearWheelsAndTheRestStillChanges) {
    SplitCar car(Key("fCarSplitRearWheelRadius", "FLOAT", "0"), "Default");
    CVehicleInstance* instance = car.controller.GetInstance();
    ASSERT_NE(instance, nullptr);
    car.Break(car.link, &car.controller);
    EXPECT_EQ(car.host.splits, 1);
    EXPECT_FLOAT_EQ(instance->data->wheelParams[2].radius, 0.4f);
    EXPECT_NEAR(instance->GetWheelShape(2)->GetConvexRadius(), 0.4f, 1e-6f);
    EXPECT_FLOAT_EQ(instance->transmission->wheelsTorqueRatio[2], 0.0f);
}

// Init can run again on the same controller, so joining must not add a second entry: a listener
// registered twice would hear each break twice. No body, system or instance is needed for this.
TEST(VehicleSplit, TheListenerJoinsOnceAndLeavesOnDetach) {
    SplitHost host;
    const Tree data(CarData(""));
    CVehiclePhysController controller(&host);
    controller.Init(data.root);
    controller.Init(data.root);
    EXPECT_TRUE(controller.HasListener(&controller.splitListener));
    EXPECT_EQ(controller.listenerCount, 1);
    EXPECT_EQ(controller.splitListener.GetKind(), 34u);
    controller.Detach();
    EXPECT_FALSE(controller.HasListener(&controller.splitListener));
}

}  // namespace vehicle_split_test
