/*
 * Drives the input library over the injected backend: a test sets raw key, axis, button or pad
 * state, runs frames, and compares the channels and outputs that result. Devices are added to the
 * backend before Start(), which takes the device table from what is present. The read brings
 * backend state into the channels, the update derives values, down bits and edges from it, and
 * output bits carry force the other way. The InputActions cases skip the devices and work on local
 * channels, links and actions.
 */
#include "engine/platform/input/oxdev.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "engine/platform/input/input_fixture.h"
#include "engine/platform/input/oxdev_devices.h"
#include "support/thread_roles.h"

namespace zorva::test {
namespace {

constexpr float kPi = 3.14159265f;

// ---- Channels and actions ----

TEST_F(InputLibraryTest, DigitalChannelRampsAtItsRatesWhileTheEdgesFollowAtOnce) {
    backend.AddKeyboard();
    ASSERT_EQ(Start(), 0u);
    oxDevice* keyboard = Device("KEYBOARD");
    ASSERT_NE(keyboard, nullptr);
    // The key names follow a French layout, so Z is the key with scan code 0x11.
    oxDevChannel& key = Channel(keyboard, "Z");
    EXPECT_FLOAT_EQ(key.rise, 10.0f);

    backend.device(keyboard->backendId).keys[0x11] = 0x80;
    Frame(0.05f);
    EXPECT_TRUE(key.IsDown());
    EXPECT_TRUE(key.state & kChannelPressed);
    // A digital channel moves by rise * dt, here 10 * 0.05 = 0.5 per frame, so it takes two frames
    // to reach 1 while the down bit is set in the first.
    EXPECT_FLOAT_EQ(key.value, 0.5f);
    Frame(0.05f);
    EXPECT_FLOAT_EQ(key.value, 1.0f);
    EXPECT_FALSE(key.state & kChannelPressed);
    // The frame of the press counts as zero, so after the second frame one step of 0.05 has been
    // held.
    EXPECT_FLOAT_EQ(key.heldTime, 0.05f);
    Frame(0.05f);
    EXPECT_FLOAT_EQ(key.value, 1.0f);  // capped

    backend.device(keyboard->backendId).keys[0x11] = 0;
    Frame(0.05f);
    EXPECT_FALSE(key.IsDown());
    // The release edge is kept in state2, whereas the press edge is in state; like the press it
    // lasts one update.
    EXPECT_TRUE(key.state2 & kChannelReleased);
    EXPECT_FLOAT_EQ(key.value, 0.5f);
    Frame(0.05f);
    EXPECT_FLOAT_EQ(key.value, 0.0f);
    EXPECT_FALSE(key.state2 & kChannelReleased);
}

TEST_F(InputLibraryTest, AnalogChannelSwitchesWithHysteresisAtItsThresholds) {
    backend.AddMouse(3);
    ASSERT_EQ(Start(), 0u);
    oxDevice* mouse = Device("MOUSE");
    oxDevChannel& left = Channel(mouse, "LEFT");
    // On an analog channel rise and fall are thresholds and not rates: above rise it goes down,
    // below fall it goes up.
    EXPECT_FLOAT_EQ(left.rise, 0.15f);
    EXPECT_FLOAT_EQ(left.fall, 0.15f);
    struct Step {
        float value;
        bool down;
    };
    // Exactly at the threshold the state stays as it was, up or down.
    const Step steps[] = {{0.15f, false}, {0.16f, true}, {0.15f, true}, {0.149f, false}, {0.15f, false}};
    for (const Step& step : steps) {
        left.value = step.value;
        // Updates the channels directly, since a whole frame would read the mouse and overwrite
        // the value just set.
        oxDevUpdateChannels(mouse, 0.016f);
        EXPECT_EQ(left.IsDown(), step.down) << step.value;
    }
}

// Follows one OR and one AND action through the same sequence. Edges come from comparing the new
// down bit with the one left by the update before, so the order of the updates is part of the
// test.
TEST(InputActions, CombineDownStatesAndKeepTheirEdges) {
    oxDevAction orAction;
    oxDevAction andAction;
    andAction.combine = kCombineAnd;
    oxDevActionUpdate(orAction, 0.1f);
    oxDevActionUpdate(andAction, 0.1f);
    EXPECT_FALSE(orAction.IsDown());  // no links: OR is up
    EXPECT_TRUE(andAction.IsDown());  // and AND is down
    EXPECT_TRUE(andAction.state & kActionPressed);

    oxDevChannel a, b;
    oxDevLink links[2] = {{&a}, {&b}};
    // Both actions look at the same two channels, so they differ by their combine mode alone.
    andAction.links = orAction.links = links;
    andAction.linkCount = orAction.linkCount = 2;
    // With one of the two channels down, OR is pressed, while AND loses the down state it had
    // without links and its held time returns to zero.
    a.state = kChannelDown;
    oxDevActionUpdate(orAction, 0.1f);
    oxDevActionUpdate(andAction, 0.1f);
    EXPECT_TRUE(orAction.IsDown());
    EXPECT_TRUE(orAction.state & kActionPressed);
    EXPECT_FALSE(andAction.IsDown());
    EXPECT_TRUE(andAction.state & kActionReleased);
    EXPECT_FLOAT_EQ(andAction.heldTime, 0.0f);
    b.state = kChannelDown;
    oxDevActionUpdate(orAction, 0.1f);
    oxDevActionUpdate(andAction, 0.1f);
    EXPECT_TRUE(andAction.IsDown());
    EXPECT_FALSE(orAction.state & kActionPressed);
    // The first update with the action down was the press and counted nothing; this second one
    // adds its 0.1.
    EXPECT_FLOAT_EQ(orAction.heldTime, 0.1f);

    oxDevAction other;
    other.combine = 7;  // leaves the down bit as it is
    other.state = kActionDown;
    oxDevActionUpdate(other, 0.1f);
    EXPECT_TRUE(other.IsDown());
}

TEST(InputActions, SampleCombinesTheLinkedValuesByMode) {
    oxDevChannel a, b;
    a.value = 1.0f;
    b.value = 0.25f;
    oxDevLink links[2] = {{&a}, {&b, 1}};  // b inverted: 0.75
    oxDevAction action;
    action.links = links;
    action.linkCount = 2;
    action.capacity = 4;
    struct Case {
        int32_t mode;
        float sample;
    };
    // The values are 1.0 and 1 - 0.25 = 0.75. The average divides by the capacity and not by the
    // number of links: 1.75 / 4 = 0.4375. An unknown mode gives 0.
    const Case cases[] = {{kValueSum, 1.75f},
                          {kValueAverage, 1.75f / 4},
                          {kValueMinimum, 0.75f},
                          {kValueMaximum, 1.0f},
                          {9, 0.0f}};
    for (const Case& c : cases) {
        action.valueMode = c.mode;
        EXPECT_FLOAT_EQ(oxDevice::GetSample(action), c.sample) << c.mode;
    }
    action.valueMode = kValueAverage;  // one link of 1.0 with capacity 2 gives 0.5
    action.linkCount = 1;
    action.capacity = 2;
    EXPECT_FLOAT_EQ(oxDevice::GetSample(action), 0.5f);
    // A link without a channel is allowed and adds nothing to the sample.
    links[0].channel = nullptr;
    EXPECT_FLOAT_EQ(oxDevice::GetSample(action), 0.0f);
}

// The magnitude drops to 0 inside the inner radius and is capped at the outer one, without
// rescaling in between: 0.5 stays 0.5. The angle survives the inner cut: (0.2, 0.2) has length
// 0.283, below 0.35, and still gives a quarter of pi.
TEST(InputActions, StickToPolar) {
    struct Case {
        float x, y, magnitude, angle;
    };
    const Case cases[] = {
        {0.0f, -1.0f, 0.9f, 3 * kPi / 2},  // pushed forward: clamped to the outer radius
        {0.5f, 0.0f, 0.5f, 0.0f},         {0.2f, 0.2f, 0.0f, kPi / 4},  // inside the inner radius
        {-0.6f, 0.0f, 0.6f, kPi},         {0.0f, 0.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        oxDevPolar polar = StickToPolar(c.x, c.y, 0.35f, 0.9f);
        EXPECT_NEAR(polar.magnitude, c.magnitude, 1e-6f) << c.x << "," << c.y;
        EXPECT_NEAR(polar.angle, c.angle, 1e-6f) << c.x << "," << c.y;
    }
    // The angle stays below a full turn. Adding 2 pi to the tiny negative angle of this point
    // rounds to 2 pi itself in a float, so that case needs its own handling.
    EXPECT_LT(StickToPolar(1.0f, -1e-9f, 0.0f, 1.0f).angle, 2 * kPi);
}

TEST_F(InputLibraryTest, AutomaticRepeatPressesHeldChannelsAgain) {
    backend.AddKeyboard();
    ASSERT_EQ(Start(), 0u);
    oxDevice* keyboard = Device("KEYBOARD");
    // These times and the frame length are exact in binary, so the frame of a repeat does not
    // depend on rounding.
    keyboard->repeatDelay = 0.25f;
    keyboard->repeatInterval = 0.25f;
    oxDevChannel& key = Channel(keyboard, "E");
    backend.device(keyboard->backendId).keys[0x12] = 0x80;
    std::string presses;
    for (int frame = 0; frame < 10; ++frame) {
        Frame(0.125f);
        presses += (key.state & kChannelPressed) ? 'P' : '.';
    }
    // The press, the delay, then one press per interval while the key stays down.
    EXPECT_EQ(presses, "P...P.P.P.");
    // A repeat restarts the held time, so frame 9 shows the one step since the press in frame 8.
    EXPECT_FLOAT_EQ(key.heldTime, 0.125f);
}

// ---- Devices ----

TEST_F(InputLibraryTest, DeviceTableHoldsMiceKeyboardsJoysticksAndPadsInOrder) {
    // Added in mixed order on purpose: the table is grouped by type, while joysticks keep the
    // order in which the backend lists them.
    backend.AddKeyboard();
    backend.AddPadController(0x045E, 0x028E);  // served by the pad slots, never a joystick
    backend.AddJoystick(0x046D, 0xC218, {kAxisX, kAxisY}, 1, 12);
    backend.AddMouse(3);
    backend.AddJoystick(0x06A3, 0x040B, {kAxisX, kAxisY}, 0, 4);
    backend.AddJoystick(0x0925, 0x1688, {kAxisX}, 0, 2);
    ASSERT_EQ(Start(2, 1, 4, 1), 0u);
    // The estimate lowered the maxima to what is present.
    EXPECT_EQ(g_oxDev.params.mice, 1);
    // Four were asked for and three are present; the pad controller does not count as a joystick.
    EXPECT_EQ(g_oxDev.params.joysticks, 3);
    ASSERT_EQ(g_oxDev.deviceCount, 6);
    const char* names[] = {"MOUSE", "KEYBOARD", "JOYSTICK", "JOYSTICK", "JOYSTICK", "X360PAD"};
    for (int i = 0; i < 6; ++i) {
        ASSERT_NE(g_oxDev.devices[i], nullptr) << i;
        EXPECT_STREQ(g_oxDev.devices[i]->name, names[i]) << i;
    }
    // The lookup ignores case, and its number counts from 0 among devices of that name: the
    // joysticks are at 2, 3 and 4, so number 1 is at 3.
    EXPECT_EQ(oxDevFindDeviceIndexByName("joystick", 1), 3);
    EXPECT_EQ(g_oxDev.devices[3]->GetGuid(true), oxDevProductGuid(0x06A3, 0x040B));
    EXPECT_EQ(oxDevFindDeviceIndexByName("JOYSTICK", 3), -1);
    EXPECT_EQ(oxDevFindDeviceByType(kDevMouse), g_oxDev.devices[0]);
    EXPECT_EQ(g_oxDev.devices[5]->GetGuid(true), kGuidUnknown);
    // The library opens what it reads itself; a controller served by the pad slots stays closed.
    for (int i = 0; i < backend.DeviceCount(); ++i)
        EXPECT_EQ(backend.device(i).open, !backend.device(i).info.servedByPads) << i;
}

TEST_F(InputLibraryTest, ProductIdentityCarriesVendorAndProduct) {
    oxGuid guid = oxDevProductGuid(0x046D, 0xC218);
    // The product is the high half and the vendor the low half: 0xC218 and 0x046D give 0xC218046D.
    EXPECT_EQ(guid.data1, 0xC218046Du);
    EXPECT_EQ(guid.data2, 0);
    EXPECT_EQ(guid.data3, 0);
    // Compared as 8 raw bytes, because the two leading zeros would end a string comparison at
    // once.
    EXPECT_EQ(std::memcmp(guid.data4, "\0\0PIDVID", 8), 0);
}

TEST_F(InputLibraryTest, PadChannelsFollowThePadState) {
    ASSERT_EQ(Start(0, 0, 0, 1), 0u);
    oxDevice* pad = Device("X360PAD");
    ASSERT_NE(pad, nullptr);
    EXPECT_EQ(pad->channelCount, 26);
    EXPECT_FALSE(pad->IsAttached());  // the slot exists without a pad
    oxDevInjectedBackend::Pad& state = backend.pad(0);
    state.connected = true;

    // An axis feeds two channels, one for each direction, and the opposite one reads 0. Sticks are
    // divided by 32767, so 16384 gives 0.50002 and -32768 has to be capped; triggers are divided
    // by 255, so 128 gives 0.50196, while 20 gives 0.07843, too little to count as down.
    struct Case {
        void (*set)(oxDevPadState&);
        const char* channel;
        float value;
        bool down;
    };
    const Case cases[] = {
        {[](oxDevPadState& s) { s.leftY = 32767; }, "STICK_0_UP", 1.0f, true},
        {[](oxDevPadState& s) { s.leftY = 32767; }, "STICK_0_DOWN", 0.0f, false},
        {[](oxDevPadState& s) { s.leftY = -32768; }, "STICK_0_DOWN", 1.0f, true},  // capped
        {[](oxDevPadState& s) { s.rightX = -16384; }, "STICK_1_LEFT", 0.50002f, true},
        {[](oxDevPadState& s) { s.leftTrigger = 128; }, "BUTTON_6", 0.50196f, true},
        {[](oxDevPadState& s) { s.rightTrigger = 20; }, "BUTTON_7", 0.07843f, false},
        {[](oxDevPadState& s) { s.buttons = kPadA; }, "BUTTON_0", 0.5f, true},  // digital: half after 0.05 s
        {[](oxDevPadState& s) { s.buttons = kPadStart; }, "BUTTON_8", 0.5f, true},
    };
    for (const Case& c : cases) {
        // Clearing the pad state and the channels keeps one case out of the next; a digital ramp
        // left over would spoil the expected 0.5.
        state.state = {};
        c.set(state.state);
        oxDevClearChannels(pad);
        Frame(0.05f);
        const oxDevChannel& channel = Channel(pad, c.channel);
        EXPECT_NEAR(channel.value, c.value, 1e-4f) << c.channel;
        EXPECT_EQ(channel.IsDown(), c.down) << c.channel;
    }
    EXPECT_TRUE(pad->IsAttached());

    // Unplugged in play: the slot is no longer attached and the channels keep their last values.
    state.connected = false;
    Frame(0.05f);
    EXPECT_FALSE(pad->IsAttached());
    // The last case left the button down at 0.5. With no new reading it remains down, so the
    // update finishes the ramp: 0.5 + 10 * 0.05 = 1.
    EXPECT_NEAR(Channel(pad, "BUTTON_8").value, 1.0f, 1e-6f);
}

TEST_F(InputLibraryTest, PadMotorsVibrateFromTheirForceChannels) {
    ASSERT_EQ(Start(0, 0, 0, 1), 0u);
    oxDevice* pad = Device("X360PAD");
    oxDevChannel& left = pad->channels[oxDevFindForceChannel(pad, 0)];
    oxDevChannel& right = pad->channels[oxDevFindForceChannel(pad, 1)];
    EXPECT_STREQ(left.name, "LEFT_MOTOR");
    EXPECT_STREQ(right.name, "RIGHT_MOTOR");
    left.value = 0.5f;
    // A force value counts only together with its output bit in state2.
    left.state2 |= kChannelOutput;
    right.value = 1.0f;  // no output bit: silent
    oxDevOutputAll();
    // Half of 65535 is 32767.5, cut to 32767. Both motors go out in a single call, the silent one
    // as 0.
    EXPECT_EQ(backend.pad(0).left, 32767);
    EXPECT_EQ(backend.pad(0).right, 0);
    EXPECT_EQ(backend.pad(0).vibrationCalls, 1);
}

TEST_F(InputLibraryTest, JoystickChannelsAreNamedSortedAndRead) {
    int32_t id = backend.AddJoystick(0x044F, 0xB311,
                                     {kAxisX, kAxisY, kAxisZ, kAxisRz, kAxisSlider, kAxisSlider}, 1, 12, 2);
    ASSERT_EQ(Start(0, 0, 1, 0), 0u);
    oxDevice* joystick = Device("JOYSTICK");
    ASSERT_NE(joystick, nullptr);
    // A hat gives four digital channels, one per direction, followed in the count by the 12
    // buttons.
    EXPECT_EQ(joystick->digitalCount, 4 + 12);
    // Two directions for each of the six axes.
    EXPECT_EQ(joystick->analogCount, 12);
    EXPECT_EQ(joystick->forceCount, 2);
    for (int32_t i = 0; i < joystick->channelCount; ++i) {
        const oxDevChannel& channel = joystick->channels[i];
        EXPECT_EQ(channel.index, i);
        // Channels are sorted by kind: digital 0 to 15, analog 16 to 27, force 28 and 29.
        int32_t kind = i < 16 ? kChannelDigital : i < 28 ? kChannelAnalog : kChannelForce;
        EXPECT_EQ(channel.kind, kind) << channel.name;
    }
    struct Name {
        const char* name;
        int32_t object;
    };
    // The object is the byte offset of the input in the joystick state: axes take 4 bytes each
    // from 0, sliders start at 24, hats at 32 and buttons at 48, one byte each, so button 11 is at
    // 48 + 11 = 59.
    const Name names[] = {{"STICK_0_LEFT", 0},      {"STICK_0_DOWN", 4},      {"STICK_0_FORWARD", 8},
                          {"STICK_1_BACKWARD", 20}, {"SLIDER_0_FORWARD", 24}, {"SLIDER_1_BACKWARD", 28},
                          {"POV_0_LEFT", 32},       {"BUTTON_0", 48},         {"BUTTON_11", 59}};
    for (const Name& n : names)
        EXPECT_EQ(Channel(joystick, n.name).object, n.object) << n.name;
    // The force actuators point at their axes' first channels after the sort.
    const oxDevChannel* force = joystick->ForceChannels();
    EXPECT_STREQ(force[0].name, "X AxisFF");
    // Here object is an index into the channel table instead, so it has to be set again whenever
    // the sort moves the axis channels.
    EXPECT_STREQ(joystick->channels[force[0].object].name, "STICK_0_LEFT");
    EXPECT_STREQ(joystick->channels[force[1].object].name, "STICK_0_UP");
    char text[8];
    EXPECT_TRUE(joystick->GetChannelName(Channel(joystick, "BUTTON_3"), text, sizeof(text)));
    EXPECT_STREQ(text, "Button ");  // cut to the buffer

    oxDevJoyState& state = backend.device(id).joystick;
    // Axes run from -1000 to 1000, so -500 is half way left and the slider's 1000 is its full
    // forward value.
    state.x = -500;
    state.sliders[1] = 1000;
    state.hats[0] = 4500;
    state.buttons[11] = 0x80;
    Frame(0.02f);
    EXPECT_FLOAT_EQ(Channel(joystick, "STICK_0_LEFT").value, 0.5f);
    EXPECT_TRUE(Channel(joystick, "STICK_0_LEFT").IsDown());
    EXPECT_FLOAT_EQ(Channel(joystick, "STICK_0_RIGHT").value, 0.0f);
    EXPECT_FLOAT_EQ(Channel(joystick, "SLIDER_1_FORWARD").value, 1.0f);
    EXPECT_TRUE(Channel(joystick, "BUTTON_11").IsDown());
}

TEST_F(InputLibraryTest, HatDirectionsCoverHalfCircles) {
    int32_t id = backend.AddJoystick(1, 2, {kAxisX, kAxisY}, 1, 0);
    ASSERT_EQ(Start(0, 0, 1, 0), 0u);
    oxDevice* joystick = Device("JOYSTICK");
    struct Case {
        // Hundredths of a degree, clockwise from up. A direction is down while the hat is less
        // than 90 degrees away: 4500 sets up and right, but 9000 lies on the limit of up and down
        // and sets right alone. A low word of 0xFFFF means centred, whatever the high word holds.
        uint32_t hat;
        bool up, right, down, left;
    };
    const Case cases[] = {
        {4500, true, true, false, false},
        {0xFFFFFFFFu, false, false, false, false},
        {0, true, false, false, false},
        {9000, false, true, false, false},
        {18000, false, false, true, false},
        {31500, true, false, false, true},
        {0x0000FFFFu, false, false, false, false},
    };
    for (const Case& c : cases) {
        backend.device(id).joystick.hats[0] = c.hat;
        Frame(0.02f);
        EXPECT_EQ(Channel(joystick, "POV_0_UP").IsDown(), c.up) << c.hat;
        EXPECT_EQ(Channel(joystick, "POV_0_RIGHT").IsDown(), c.right) << c.hat;
        EXPECT_EQ(Channel(joystick, "POV_0_DOWN").IsDown(), c.down) << c.hat;
        EXPECT_EQ(Channel(joystick, "POV_0_LEFT").IsDown(), c.left) << c.hat;
    }
}

TEST_F(InputLibraryTest, JoystickForceFollowsTheOutputBits) {
    int32_t two = backend.AddJoystick(1, 1, {kAxisX, kAxisY}, 0, 2, 2);
    int32_t one = backend.AddJoystick(1, 2, {kAxisX}, 0, 2, 1);
    int32_t none = backend.AddJoystick(1, 3, {kAxisX}, 0, 2, 0);
    ASSERT_EQ(Start(0, 0, 3, 0), 0u);
    // Force is started on a joystick that has actuators and left alone on one without.
    EXPECT_TRUE(backend.device(two).forceStarted);
    EXPECT_FALSE(backend.device(none).forceStarted);

    oxDevice* twoAxes = Device("JOYSTICK", 0);
    oxDevChannel* force = twoAxes->ForceChannels();
    // Two axes combine into one force: the length of (0.3, 0.4) is 0.5, sent as 5000 of 10000,
    // with the parts 3000 and 4000 as its direction.
    force[0].value = 0.3f;
    force[1].value = 0.4f;
    force[0].state2 |= kChannelOutput;
    force[1].state2 |= kChannelOutput;
    oxDevice* oneAxis = Device("JOYSTICK", 1);
    oneAxis->ForceChannels()[0].value = 0.25f;
    oneAxis->ForceChannels()[0].state2 |= kChannelOutput;
    oxDevOutputAll();
    EXPECT_EQ(backend.device(two).forceMagnitude, 5000);
    EXPECT_EQ(backend.device(two).forceDirections[0], 3000);
    EXPECT_EQ(backend.device(two).forceDirections[1], 4000);
    // Sending takes the bit, so a game has to set it again for the next change.
    EXPECT_FALSE(force[0].state2 & kChannelOutput);
    EXPECT_EQ(backend.device(one).forceMagnitude, 2500);
    EXPECT_FALSE(oneAxis->ForceChannels()[0].state2 & kChannelOutput);
    // -1 is the backend's value while no force has been sent.
    EXPECT_EQ(backend.device(none).forceMagnitude, -1);

    // Set back by hand so that a second send would be noticed.
    backend.device(one).forceMagnitude = -1;
    oxDevOutputAll();  // the bit was taken: nothing more is sent
    EXPECT_EQ(backend.device(one).forceMagnitude, -1);
}

TEST_F(InputLibraryTest, MouseMovementAndWheelAreRelative) {
    backend.AddMouse(2);
    ASSERT_EQ(Start(1, 0, 0, 0), 0u);
    oxDevice* mouse = Device("MOUSE");
    oxDevMouseState& state = backend.device(mouse->backendId).mouse;
    // Movement and wheel share a scale of 120: 60 counts give 0.5 and one notch gives 1. The sign
    // picks the channel, and the opposite one stays at 0.
    state.x = -60;
    state.z = -120;  // one notch towards the user
    state.buttons[1] = 0x80;
    Frame(0.016f);
    EXPECT_FLOAT_EQ(Channel(mouse, "LEFT").value, 0.5f);
    EXPECT_TRUE(Channel(mouse, "LEFT").IsDown());
    EXPECT_FLOAT_EQ(Channel(mouse, "RIGHT").value, 0.0f);
    EXPECT_FLOAT_EQ(Channel(mouse, "WHEEL_DOWN").value, 1.0f);
    EXPECT_FLOAT_EQ(Channel(mouse, "WHEEL_UP").value, 0.0f);
    EXPECT_TRUE(Channel(mouse, "BUTTON_1").IsDown());
    EXPECT_EQ(oxDevFindChannelByName(mouse, "BUTTON_2"), -1);
    // The test does not reset x and z: the first read used the movement up, so this one finds
    // none.
    Frame(0.016f);
    EXPECT_FLOAT_EQ(Channel(mouse, "WHEEL_DOWN").value, 0.0f);  // for one frame only
    EXPECT_FLOAT_EQ(Channel(mouse, "LEFT").value, 0.0f);

    state.buttons[0] = 0x80;
    Frame(0.016f);
    // Clears at once, without a frame, although the button is still held in the backend.
    oxDevClearChannels(mouse);
    EXPECT_FALSE(Channel(mouse, "BUTTON_0").IsDown());
    EXPECT_FLOAT_EQ(Channel(mouse, "BUTTON_0").value, 0.0f);
}

TEST_F(InputLibraryTest, KeysAreNamedByScanCodeEvenOnLargerKeyboards) {
    std::vector<uint8_t> keys;
    for (const oxDevKeyName& key : kKeyNames)
        keys.push_back(key.scanCode);
    for (uint8_t extra : {0x54, 0x70, 0x7B, 0xF0})  // keys the name table does not know
        keys.push_back(extra);
    backend.AddKeyboard(keys);
    ASSERT_EQ(Start(0, 1, 0, 0), 0u);
    oxDevice* keyboard = Device("KEYBOARD");
    // The 126 keys of the name table plus the 4 extra ones; the two special channels for key code
    // and character follow them and make 132.
    ASSERT_EQ(keyboard->digitalCount, 130);
    EXPECT_EQ(keyboard->channelCount, 132);
    const struct {
        const char* name;
        int32_t scanCode;
    } named[] = {{"ESC", 0x01}, {"A", 0x10}, {"Q", 0x1E}, {"SUP", 0xD3}, {"LOWER", 0x56}, {"MEDIA", 0xED}};
    for (const auto& key : named)
        EXPECT_EQ(Channel(keyboard, key.name).object, key.scanCode) << key.name;
    // Keys without a name still get a channel, behind the named ones, and share this placeholder
    // with the library's own spelling.
    for (int32_t i = 126; i < 130; ++i)
        EXPECT_STREQ(keyboard->channels[i].name, "Unamed") << i;
    EXPECT_EQ(keyboard->channels[130].kind, kChannelKeyCode);
    EXPECT_EQ(keyboard->specialChannel, &keyboard->channels[130]);
    EXPECT_EQ(keyboard->channels[131].kind, kChannelCharacter);
}

// Fills the backend's character tables, which are indexed by scan code with one table per
// modifier, and checks both directions: from held keys to a character, and from a character back
// to its key.
TEST_F(InputLibraryTest, KeyboardReportsTheFirstKeyAndItsCharacter) {
    backend.plain[0x10] = 'a';
    backend.shift[0x10] = 'A';
    backend.altGr[0x03] = '~';
    backend.plain[0xD3] = 0;
    backend.plain[0x35] = '!';
    int32_t id = backend.AddKeyboard();
    ASSERT_EQ(Start(0, 1, 0, 0), 0u);
    oxDevice* keyboard = Device("KEYBOARD");
    uint8_t* keys = backend.device(id).keys;
    const oxDevChannel& character = keyboard->channels[keyboard->channelCount - 1];

    keys[kScanLeftShift] = 0x80;  // Shift alone types nothing
    Frame(0.016f);
    // -1 stands for no key and 0 for no character; a modifier held alone counts as neither.
    EXPECT_EQ(keyboard->specialChannel->code, -1);
    EXPECT_EQ(character.code, 0);
    keys[0x10] = 0x80;
    Frame(0.016f);
    EXPECT_EQ(keyboard->specialChannel->code, 0x10);
    // Shift is still held, so the character comes from the shift table; once it is released, the
    // same key gives 'a'.
    EXPECT_EQ(character.code, 'A');
    keys[kScanLeftShift] = 0;
    Frame(0.016f);
    EXPECT_EQ(character.code, 'a');
    EXPECT_FALSE(keyboard->specialChannel->IsDown());  // never down, whatever the code

    EXPECT_EQ(keyboard->FindKeyForChar('a'), oxDevFindChannelByName(keyboard, "A"));
    EXPECT_EQ(keyboard->FindKeyForChar('!'), oxDevFindChannelByName(keyboard, "EXCLAMATION"));
    // This character is in the AltGr table alone, so the search has to cover that table as well.
    // The result is the channel index of the key, not its scan code.
    EXPECT_EQ(keyboard->FindKeyForChar('~'), oxDevFindChannelByName(keyboard, "2"));
    EXPECT_EQ(keyboard->FindKeyForChar('%'), -1);
    // 0 marks a key without a character, so searching for it must not return such a key.
    EXPECT_EQ(keyboard->FindKeyForChar(0), -1);
}

TEST_F(InputLibraryTest, SuspendedDevicesStayStillAndLostOnesKeepTheirValues) {
    int32_t id = backend.AddKeyboard();
    ASSERT_EQ(Start(0, 1, 0, 0), 0u);
    oxDevice* keyboard = Device("KEYBOARD");
    EXPECT_FALSE(keyboard->IsSuspended());
    EXPECT_TRUE(backend.device(id).acquired);
    oxDevChannel& space = Channel(keyboard, "SPACE");
    backend.device(id).keys[0x39] = 0x80;
    Frame(0.05f);
    EXPECT_FLOAT_EQ(space.value, 0.5f);

    oxDevSuspendAll();
    EXPECT_TRUE(keyboard->IsSuspended());
    Frame(0.05f);  // the read fails while the device is given up; the channels do not move
    // The key is held all along: an update in this frame would have added 10 * 0.05 and reached 1,
    // which happens after the resume.
    EXPECT_FLOAT_EQ(space.value, 0.5f);
    EXPECT_FALSE(keyboard->IsAttached());
    oxDevResumeAll();
    Frame(0.05f);
    EXPECT_FLOAT_EQ(space.value, 1.0f);
    EXPECT_TRUE(keyboard->IsAttached());

    backend.device(id).lost = true;
    // Released while the device is lost: the library can't see it, so the key stays down below.
    backend.device(id).keys[0x39] = 0;
    Frame(0.05f);
    EXPECT_FALSE(keyboard->IsAttached());
    EXPECT_TRUE(space.IsDown());
}

// ---- The device-memory block ----

TEST_F(InputLibraryTest, BlockAllocationsStayInsideTheBlock) {
    ASSERT_EQ(Start(), 0u);
    uint32_t used = g_oxDev.blockUsed;
    uint8_t* cursor = g_oxDev.blockCursor;
    // Links released in reverse order give their space back; re-applied bindings do not use the block up.
    for (int round = 0; round < 100; ++round) {
        // Taken and given back in pairs, b before a, because space returns to the block from its
        // end.
        oxDevLink* a = oxDevAllocLinks(6);
        oxDevLink* b = oxDevAllocLinks(3);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->channel, nullptr);
        oxDevReleaseLinks(b, 3);
        oxDevReleaseLinks(a, 6);
    }
    EXPECT_EQ(g_oxDev.blockUsed, used);
    EXPECT_EQ(g_oxDev.blockCursor, cursor);
    // Measured from the cursor, so it is exactly what the next allocation may take: one byte more
    // fails and leaves the cursor alone, while the full rest succeeds and leaves no room for a
    // single link.
    uint32_t left = g_oxDev.blockSize - uint32_t(g_oxDev.blockCursor - g_oxDev.blockBase);
    EXPECT_EQ(g_oxDev.Alloc(left + 1), nullptr);
    EXPECT_EQ(g_oxDev.blockCursor, cursor);
    EXPECT_NE(g_oxDev.Alloc(left), nullptr);
    EXPECT_EQ(oxDevAllocLinks(1), nullptr);
}

TEST_F(InputLibraryTest, TooSmallABlockLeavesDevicesUnopened) {
    backend.AddKeyboard();
    backend.AddMouse(3);
    // Room for the device table and the actions, not for the devices.
    uint32_t size = 16 + 115 * sizeof(oxDevAction) + 64;
    // A size passed here replaces the one Start() works out. Running out of memory for devices is
    // not an error of Init(): it returns 0 and their table entries stay null.
    ASSERT_EQ(Start(1, 1, 0, 1, size), 0u);
    ASSERT_NE(g_oxDev.actions, nullptr);
    for (int32_t i = 0; i < g_oxDev.deviceCount; ++i)
        EXPECT_EQ(g_oxDev.devices[i], nullptr);
    EXPECT_LE(g_oxDev.blockUsed, size);
    // Read, update and output have to pass over the null entries.
    Frame(0.016f);
}

TEST_F(InputLibraryTest, NoBackendNoLibrary) {
    backend.failStart = true;
    // Init() reports the failed backend with 1 and leaves initialised false, so the fixture's
    // destructor does not call Term().
    EXPECT_EQ(Start(), 1u);
    EXPECT_FALSE(g_oxDev.initialised);
    EXPECT_EQ(g_oxDev.devices, nullptr);
    EXPECT_EQ(oxDevEstimateMemory(g_oxDev.params), 0u);
}

TEST_F(InputLibraryTest, TermReleasesEverything) {
    backend.AddKeyboard();
    backend.AddJoystick(1, 2, {kAxisX}, 1, 4, 1);
    ASSERT_EQ(Start(), 0u);
    EXPECT_EQ(backend.RunningCount(), 1);
    g_oxDev.Term();
    EXPECT_EQ(backend.RunningCount(), 0);
    // Device 1 is the joystick, the second one added.
    EXPECT_FALSE(backend.device(1).open);
    EXPECT_EQ(g_oxDev.devices, nullptr);
    EXPECT_EQ(g_oxDev.deviceCount, 0);
    EXPECT_FALSE(g_oxDev.initialised);
    Frame(0.016f);  // passes over an empty library do nothing
}

#if ZORVA_ASSERTS
// The threadsafe style runs the statement in a freshly started process. The main role is given
// away inside the statement, so the test process itself keeps it and later tests are not affected.
TEST(InputThreadRule, OpeningTheDevicesFromAnotherThreadThanTheMainThreadAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            GiveRoleToAnotherThread(ThreadRole::kMain);
            oxDev devices;
            static_cast<void>(devices.Init());
        },
        "oxdev\\.cpp:[0-9]+: contract broken: wrong thread: the main thread only");
}
#endif

}  // namespace
}  // namespace zorva::test
