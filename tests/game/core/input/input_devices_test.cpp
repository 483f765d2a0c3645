// The devices the set in force binds: whether they are all there, which they are, and whether one that was
// recorded is still attached (the check behind the "device disconnected" messages).
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "game/core/input/input_config_fixture.h"

namespace zorva::test {
namespace {

class InputDevicesTest : public InputConfigTest {
  protected:
    // The built-in set applied, the library read once more.
    void Use(int32_t builtIn) {
        UseBuiltInSet(builtIn);
        Tick(0.05f);
        ASSERT_FALSE(config.flags & CInputConfig::kPending);
    }
    // The names of the devices the bindings give, with their types ("KEYBOARD 0").
    std::set<std::string> BoundNames() {
        // Room for every binding of every action.
        constexpr size_t kRoom = size_t(PL_ACTION_COUNT) * CActionEntry::kCapacity;
        const oxDevice* devices[kRoom] = {};
        int32_t types[kRoom] = {};
        const size_t count = config.BoundDevices(devices, types, kRoom);
        EXPECT_LT(count, kRoom);
        std::set<std::string> names;
        for (size_t i = 0; i < count; ++i) {
            EXPECT_EQ(types[i], devices[i]->type) << i;
            names.insert(std::string(devices[i]->name) + " " + std::to_string(types[i]));
        }
        return names;
    }
};

TEST_F(InputDevicesTest, TheKeyboardSetBindsOnlyTheKeyboardAndTheMouse) {
    StartConfig();
    Use(CInputConfig::kKeyboardMouseSet);
    EXPECT_TRUE(config.AreInputDevicesPresent());
    EXPECT_EQ(BoundNames(), (std::set<std::string>{"KEYBOARD 0", "MOUSE 1"}));
    // Every binding gives one entry, in binding order: the first action's first binding comes first.
    const oxDevice* devices[64] = {};
    int32_t types[64] = {};
    EXPECT_EQ(config.BoundDevices(devices, types, 64), 64u) << "the set has more bindings than room";
    EXPECT_EQ(config.BoundDevices(devices, types, 3), 3u);
    EXPECT_STREQ(devices[0]->name, "KEYBOARD");  // FORWARD: Z
    EXPECT_EQ(config.BoundDevices(devices, types, 0), 0u);
}

TEST_F(InputDevicesTest, ThePadSetNeedsThePadPluggedIn) {
    StartConfig();
    Use(CInputConfig::kPadSet);
    oxDevice* pad = Device("X360PAD");
    ASSERT_NE(pad, nullptr);
    // Its slot is there, but nothing answers in it.
    EXPECT_FALSE(pad->IsAttached());
    EXPECT_FALSE(config.AreInputDevicesPresent());
    EXPECT_FALSE(CInputConfig::IsDeviceConnected(pad));
    // The pad's bindings are listed all the same, with the keyboard's that the set keeps.
    EXPECT_EQ(BoundNames(), (std::set<std::string>{"KEYBOARD 0", "X360PAD 2"}));

    backend.pad(0).connected = true;
    Tick(0.05f);
    EXPECT_TRUE(config.AreInputDevicesPresent());
    EXPECT_TRUE(CInputConfig::IsDeviceConnected(pad));

    backend.pad(0).connected = false;  // unplugged in play
    Tick(0.05f);
    EXPECT_FALSE(config.AreInputDevicesPresent());
    EXPECT_FALSE(CInputConfig::IsDeviceConnected(pad));
}

TEST_F(InputDevicesTest, ABindingToAMissingDeviceOrChannelIsNotPresentAndNamesNoDevice) {
    StartConfig();
    Use(CInputConfig::kKeyboardMouseSet);
    CBinding& forward = CInputConfig::ActiveBindings().entries[PL_ACTION_FORWARD].bindings[0];
    const CBinding kept = forward;
    struct Case {
        const char* device;
        const char* channel;
        bool present;
    };
    const Case cases[] = {
        {"KEYBOARD", "Z", true},
        {"KEYBOARD", "NO_SUCH_KEY", false},
        {"WHEEL", "BUTTON_0", false},
    };
    for (const Case& c : cases) {
        std::strncpy(forward.device, c.device, sizeof(forward.device) - 1);
        std::strncpy(forward.channel, c.channel, sizeof(forward.channel) - 1);
        EXPECT_EQ(config.AreInputDevicesPresent(), c.present) << c.device << " " << c.channel;
        const oxDevice* devices[1] = {};
        int32_t types[1] = {-1};
        ASSERT_EQ(config.BoundDevices(devices, types, 1), 1u);
        // A missing device is left out: the next binding's device comes first.
        EXPECT_STREQ(devices[0]->name, "KEYBOARD") << c.device;
    }
    forward = kept;
}

// Only the bindings an entry counts are looked at, and no more devices are written than there is room for,
// even within one action's bindings.
TEST_F(InputDevicesTest, TheCountedBindingsAreListedUpToTheRoomGiven) {
    StartConfig();
    Use(CInputConfig::kKeyboardMouseSet);
    CActionEntry& forward = CInputConfig::ActiveBindings().entries[PL_ACTION_FORWARD];
    const CActionEntry kept = forward;
    ASSERT_EQ(forward.count, 1);
    // A binding left past the count, naming the mouse, then one naming a missing device.
    std::strncpy(forward.bindings[1].device, "MOUSE", sizeof(forward.bindings[1].device) - 1);
    std::strncpy(forward.bindings[1].channel, "BUTTON_0", sizeof(forward.bindings[1].channel) - 1);
    const oxDevice* devices[4] = {};
    int32_t types[4] = {-1, -1, -1, -1};
    ASSERT_EQ(config.BoundDevices(devices, types, 2), 2u);
    EXPECT_EQ(types[1], int32_t(kDevKeyboard)) << "the uncounted mouse binding is no binding";
    std::strncpy(forward.bindings[1].device, "WHEEL", sizeof(forward.bindings[1].device) - 1);
    EXPECT_TRUE(config.AreInputDevicesPresent());
    // Counted, the mouse binding comes second; with room for one, only the first is written.
    std::strncpy(forward.bindings[1].device, "MOUSE", sizeof(forward.bindings[1].device) - 1);
    forward.count = 2;
    ASSERT_EQ(config.BoundDevices(devices, types, 2), 2u);
    EXPECT_EQ(types[1], int32_t(kDevMouse));
    const oxDevice* one[2] = {};
    int32_t oneType[2] = {-1, -1};
    EXPECT_EQ(config.BoundDevices(one, oneType, 1), 1u);
    EXPECT_EQ(one[1], nullptr);
    EXPECT_EQ(oneType[1], -1);
    forward = kept;
}

TEST_F(InputDevicesTest, OnlyAnAttachedDeviceOfTheLibraryIsConnected) {
    StartConfig();
    oxDevice* keyboard = Device("KEYBOARD");
    ASSERT_NE(keyboard, nullptr);
    EXPECT_TRUE(CInputConfig::IsDeviceConnected(keyboard));
    const int notADevice = 0;
    EXPECT_FALSE(CInputConfig::IsDeviceConnected(&notADevice));
    EXPECT_FALSE(CInputConfig::IsDeviceConnected(nullptr));
    // Without a set in force nothing is bound and nothing is missing.
    CInputConfig unbound;
    unbound.Init(0, PL_ACTION_COUNT);
    EXPECT_TRUE(unbound.AreInputDevicesPresent());
    const oxDevice* devices[4] = {};
    int32_t types[4] = {};
    EXPECT_EQ(unbound.BoundDevices(devices, types, 4), 0u);
    // Once the library stops, a device recorded before is no device of it.
    g_oxDev.Term();
    EXPECT_FALSE(CInputConfig::IsDeviceConnected(keyboard));
}

}  // namespace
}  // namespace zorva::test
