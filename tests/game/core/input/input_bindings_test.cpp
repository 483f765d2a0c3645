/*
 * Follows bindings from text to working actions. Lines from the built-in texts or from CONF.INI
 * are read into a CBindingSet with one entry per action, and a later Tick links the active set to
 * device channels and clears kPending once the bindings resolve. Devices that a test adds must
 * therefore be there before StartConfig, and a key set by a test counts only from the next Tick. A
 * set that a test reads for itself is given back with FreeBindingSet.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "game/core/input/binding_texts.h"
#include "game/core/input/input_config_fixture.h"

namespace zorva::test {
namespace {

// The bindings of an entry as "DEVICE[index] CHANNEL ..." for comparisons.
std::string Describe(const CActionEntry& entry) {
    // An entry without bindings gives only "OR" or "AND", which is how a dropped line shows up.
    // The index is written from 0 up: -1, for a text that names none, gives "KEYBOARD Z", while 1
    // gives "JOYSTICK1 BUTTON_0".
    std::string out = entry.combine == kCombineAnd ? "AND" : "OR";
    if (entry.toggle) out += " TOGGLE";
    for (int32_t i = 0; i < entry.count; ++i) {
        const CBinding& b = entry.bindings[i];
        out += std::string(" ") + b.device + (b.index >= 0 ? std::to_string(b.index) : "") + " " + b.channel;
    }
    return out;
}

// Expects the read to succeed even if single lines are unusable, since a bad line costs only its
// own action. The ini object ends on return, while the callers go on reading the set.
void ReadSection(CBindingSet& set, const std::string& text) {
    CIniFile ini;
    ini.LoadFromMemory(text.data(), uint32_t(text.size()));
    EXPECT_TRUE(CInputConfig::ReadBindings(set, ini, "S"));
}

TEST_F(InputConfigTest, BuiltInSetsBindEveryAction) {
    StartConfig();
    struct Case {
        int32_t set;
        int32_t action;
        const char* bindings;
    };
    // The rows cover the shapes an entry can take: a single binding, a toggle, two channels that
    // must be held together, alternatives on one device, and a pad action that a keyboard key also
    // triggers.
    const Case cases[] = {
        {CInputConfig::kKeyboardMouseSet, PL_ACTION_FORWARD, "OR KEYBOARD Z"},
        {CInputConfig::kKeyboardMouseSet, PL_ACTION_CAM_INTERNAL, "OR TOGGLE KEYBOARD TAB"},
        {CInputConfig::kKeyboardMouseSet, PL_ACTION_KICK, "OR MOUSE BUTTON_0"},
        {CInputConfig::kKeyboardMouseSet, PL_ACTION_SWITCH_LEFT, "OR KEYBOARD 1"},
        {CInputConfig::kKeyboardMouseSet, PL_ACTION_RES_BLOW, "OR KEYBOARD SPACE"},
        {CInputConfig::kPadSet, PL_ACTION_INV_CALL_FAVORITE_ALT, "AND X360PAD BUTTON_4 X360PAD BUTTON_5"},
        {CInputConfig::kPadSet, PL_ACTION_FLASH_UP, "OR X360PAD UP KEYBOARD UP"},
        {CInputConfig::kPadSet, PL_ACTION_CAM_INTERNAL, "OR TOGGLE X360PAD BUTTON_3"},
        {CInputConfig::kJoystickSet, PL_ACTION_SKIP_CINE,
         "OR JOYSTICK BUTTON_0 JOYSTICK BUTTON_1 JOYSTICK BUTTON_2 JOYSTICK BUTTON_3"},
        {CInputConfig::kJoystickSet, PL_ACTION_CAM_OFFSET_BACK,
         "AND JOYSTICK POV_0_DOWN JOYSTICK STICK_0_FORWARD"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Describe(CInputConfig::BuiltInBindings(c.set).entries[c.action]), c.bindings) << c.action;
    for (int32_t set = 0; set < CInputConfig::kBuiltInSetCount; ++set) {
        EXPECT_EQ(CInputConfig::BuiltInBindings(set).count, PL_ACTION_COUNT);
        EXPECT_TRUE(CInputConfig::AreAllActionsBound(CInputConfig::BuiltInBindings(set)));
    }
    // Compares addresses: the default is the built-in set itself, not a copy, so a change to one
    // is a change to the other.
    EXPECT_EQ(CInputConfig::DefaultBindings(),
              &CInputConfig::BuiltInBindings(CInputConfig::kKeyboardMouseSet));
    // The text names only the device type. Reading it leaves the index at -1 and fills in the
    // identity of the connected keyboard, which ValidateBindings compares later.
    const CBinding& forward = CInputConfig::BuiltInBindings(0).entries[PL_ACTION_FORWARD].bindings[0];
    EXPECT_EQ(forward.index, -1);
    EXPECT_EQ(forward.deviceGuid, oxDevFindDeviceByType(kDevKeyboard)->GetGuid(true));
}

TEST(BuiltInTexts, AreIniTextsWithOneLinePerAction) {
    uint32_t size = 0;
    std::string keyboard = BuiltInBindingText(kTextKeyboardMouse, size);
    // The string is built up to the first zero byte, so equal lengths show that size leaves out
    // the terminator and that no zero lies inside the text.
    EXPECT_EQ(size, keyboard.size());
    // A search backwards from position 0 can match only there, so this checks how the text begins.
    EXPECT_EQ(keyboard.rfind("[DefaultConfig] \r\nSetAction = \"FORWARD\" \"KEYBOARD\" \"Z\" \r\n", 0), 0u);
    std::string model = BuiltInBindingText(kTextJoystickModel4, size);
    EXPECT_EQ(model.rfind("[DefaultConfig] \r\nSetAction=\"FORWARD\" \"JOYSTICK\" \"STICK_0_UP\" \r\n", 0),
              0u);
    for (int32_t text = 0; text < kBuiltInTextCount; ++text) {
        std::string body = BuiltInBindingText(text, size);
        size_t lines = 0;
        // Searches for the bare key because the texts differ in the blanks around the equals sign.
        for (size_t at = body.find("SetAction"); at != std::string::npos; at = body.find("SetAction", at + 1))
            ++lines;
        EXPECT_EQ(lines, size_t(PL_ACTION_COUNT)) << text;
        EXPECT_EQ(body.substr(body.size() - 2), "\r\n");
    }
    // One past the last text gives null, so the result must be checked before a string is built
    // from it.
    EXPECT_EQ(BuiltInBindingText(kBuiltInTextCount, size), nullptr);
}

TEST_F(InputConfigTest, KnownControllersChooseTheirModelText) {
    StartConfig();
    int32_t row = 0;
    ASSERT_TRUE(CInputConfig::FindGuid(oxDevProductGuid(0x046D, 0xC218), row));
    EXPECT_EQ(row, 7);
    // A miss also writes the row: it becomes -1 and does not keep the 7 of the hit before. The
    // table below reads a text for row -1 too.
    EXPECT_FALSE(CInputConfig::FindGuid(oxDevProductGuid(0x046D, 0xC217), row));
    EXPECT_EQ(row, -1);

    // The telling rows of each model: camera, lock, kick, pause, run, jump and look-back.
    struct Case {
        int32_t row;
        const char* camUp;
        const char* camRight;
        const char* lockTarget;
        const char* kick;
        const char* pause;
        const char* run;
        const char* jump;
        const char* lookBack;
    };
    const Case cases[] = {
        {-1, "STICK_1_UP", "STICK_1_RIGHT", "STICK_0_FORWARD", "STICK_1_FORWARD", "BUTTON_6", "BUTTON_0",
         "BUTTON_2", "BUTTON_9"},
        {2, "STICK_1_BACKWARD", "STICK_0_FORWARD", "SLIDER_1_FORWARD", "SLIDER_0_FORWARD", "BUTTON_8",
         "BUTTON_0", "BUTTON_2", "BUTTON_7"},
        {3, "SLIDER_0_BACKWARD", "STICK_1_FORWARD", "BUTTON_5", "BUTTON_7", "BUTTON_9", "BUTTON_0",
         "BUTTON_1", "BUTTON_11"},
        {6, "STICK_0_BACKWARD", "STICK_1_FORWARD", "BUTTON_4", "BUTTON_5", "BUTTON_9", "BUTTON_2", "BUTTON_3",
         "BUTTON_11"},
        {7, "STICK_1_BACKWARD", "STICK_0_FORWARD", "BUTTON_6", "BUTTON_7", "BUTTON_9", "BUTTON_1", "BUTTON_0",
         "BUTTON_11"},
        {10, "SLIDER_0_BACKWARD", "STICK_1_FORWARD", "BUTTON_9", "BUTTON_10", "ESC", "BUTTON_0", "BUTTON_3",
         "BUTTON_2"},
        {11, "STICK_0_BACKWARD", "STICK_1_FORWARD", "BUTTON_6", "BUTTON_7", "BUTTON_9", "BUTTON_1",
         "BUTTON_0", "BUTTON_11"},
    };
    CBindingSet set;
    // One set takes the texts in turn without being freed in between, so each read has to replace
    // the bindings of the model before.
    for (const Case& c : cases) {
        ASSERT_TRUE(CInputConfig::ReadBuiltInText(c.row, set));
        EXPECT_EQ(set.count, PL_ACTION_COUNT) << c.row;
        // Looks at the first binding only; alternatives after it are not compared here.
        auto channel = [&](int32_t action) { return std::string(set.entries[action].bindings[0].channel); };
        EXPECT_EQ(channel(PL_ACTION_CAM_UP), c.camUp) << c.row;
        EXPECT_EQ(channel(PL_ACTION_CAM_RIGHT), c.camRight) << c.row;
        EXPECT_EQ(channel(PL_ACTION_LOCK_TARGET), c.lockTarget) << c.row;
        EXPECT_EQ(channel(PL_ACTION_KICK), c.kick) << c.row;
        EXPECT_EQ(channel(PL_ACTION_PAUSE_TOGGLE), c.pause) << c.row;
        EXPECT_EQ(channel(PL_ACTION_RUN_ENABLE), c.run) << c.row;
        EXPECT_EQ(channel(PL_ACTION_JUMP), c.jump) << c.row;
        EXPECT_EQ(channel(PL_ACTION_CAM_LOOK_BACK), c.lookBack) << c.row;
    }
    // After the loop the set still holds the text of row 11, whose pause is on the joystick. Row
    // 10 has ESC there, so its device must change to the keyboard along with the channel.
    EXPECT_STREQ(set.entries[PL_ACTION_PAUSE_TOGGLE].bindings[0].device, "JOYSTICK");
    ASSERT_TRUE(CInputConfig::ReadBuiltInText(10, set));
    EXPECT_STREQ(set.entries[PL_ACTION_PAUSE_TOGGLE].bindings[0].device, "KEYBOARD");
    EXPECT_EQ(Describe(set.entries[PL_ACTION_FLASH_UP]), "OR JOYSTICK POV_0_UP KEYBOARD UP");
    CInputConfig::FreeBindingSet(set);
}

TEST_F(InputConfigTest, ActionLinesAreReadTokenByToken) {
    StartConfig();
    CBindingSet set;
    // The same digit is read in two ways. After KEYBOARD it is the name of a key and completes the
    // binding; after JOYSTICK it is an index and still needs a channel behind it. AND and TOGGLE
    // stand before the first device, and names in lower case are accepted. KICK lists seven keys
    // to run past the limit of an entry.
    ReadSection(
        set,
        "[S]\n"
        "SetAction = \"SWITCH_LEFT\" \"KEYBOARD\" \"1\"\n"
        "SetAction = \"SWITCH_RIGHT\" \"JOYSTICK\" \"1\" \"BUTTON_0\"\n"
        "SetAction = \"JUMP\" \"AND\" \"TOGGLE\" \"keyboard\" \"space\" \"MOUSE\" \"0\" \"BUTTON_1\"\n"
        "SetAction = \"KICK\" \"KEYBOARD\" \"A\" \"KEYBOARD\" \"B\" \"KEYBOARD\" \"C\" \"KEYBOARD\" \"D\" "
        "\"KEYBOARD\" \"E\" \"KEYBOARD\" \"F\" \"KEYBOARD\" \"G\"\n"
        "SetAction = \"NO_SUCH_ACTION\" \"KEYBOARD\" \"A\"\n"
        "SetAction = \"UTURN\" \"JOYSTICK\" \"2\"\n"
        "SetAction = \"LEFT\" \"MOUSE\"\n"
        "SetAction = \"RIGHT\" \"KEYBOARD\" \"Q\"\n"
        "SetAction = \"RIGHT\" \"KEYBOARD\" \"D\"\n"
        "SetAction = \"BACKWARD\"\n");
    struct Case {
        int32_t action;
        const char* bindings;
    };
    const Case cases[] = {
        {PL_ACTION_SWITCH_LEFT, "OR KEYBOARD 1"},           // the key "1", on the default keyboard
        {PL_ACTION_SWITCH_RIGHT, "OR JOYSTICK1 BUTTON_0"},  // button 0 of the second joystick
        {PL_ACTION_JUMP, "AND TOGGLE KEYBOARD SPACE MOUSE0 BUTTON_1"},
        {PL_ACTION_KICK, "OR KEYBOARD A KEYBOARD B KEYBOARD C KEYBOARD D KEYBOARD E KEYBOARD F"},  // six kept
        {PL_ACTION_UTURN, "OR"},             // a joystick index without a channel drops the line
        {PL_ACTION_LEFT, "OR"},              // so does a device without one
        {PL_ACTION_RIGHT, "OR KEYBOARD D"},  // the later line wins
        {PL_ACTION_BACKWARD, "OR"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Describe(set.entries[c.action]), c.bindings) << ActionShortName(c.action);
    // The five are SWITCH_LEFT, SWITCH_RIGHT, JUMP, KICK and RIGHT. RIGHT has two lines but counts
    // once, and the unknown action and the incomplete lines add nothing.
    EXPECT_EQ(set.count, 5);  // counted by action, not by line
    CInputConfig::FreeBindingSet(set);
}

// A CONF.INI section that binds some actions, one twice, is copied and applied action by action.
TEST_F(InputConfigTest, UserSectionReplacesTheBuiltInBindingsByAction) {
    // ConfigUsed gives the end of the section name: "Mine" selects [DeviceConfig_Mine].
    StartConfig(
        "[Devices]\r\nConfigUsed = \"Mine\"\r\n"
        "[DeviceConfig_Mine]\r\n"
        "SetAction = \"CAM_RIGHT\" \"MOUSE\" \"RIGHT\"\r\n"
        "SetAction = \"FLASH_9\" \"KEYBOARD\" \"PAD_9\"\r\n"
        "SetAction = \"FLASH_9\" \"KEYBOARD\" \"PAD_8\"\r\n");
    EXPECT_EQ(CInputConfig::UserBindings().count, 2);
    const CBindingSet& active = CInputConfig::ActiveBindings();
    // Nothing is filled up from the built-in sets: actions the section leaves out stay unbound, as
    // FORWARD shows below.
    EXPECT_EQ(active.count, 2);
    EXPECT_EQ(Describe(active.entries[PL_ACTION_FLASH_9]), "OR KEYBOARD PAD_8");
    EXPECT_FALSE(CInputConfig::AreAllActionsBound(active));
    Tick(0.016f);
    EXPECT_FALSE(config.flags & CInputConfig::kPending);
    EXPECT_EQ(g_oxDev.actions[PL_ACTION_CAM_RIGHT].linkCount, 1);
    // 0x48 is the key of PAD_8, so the later of the two FLASH_9 lines is the one applied. The same
    // code is pressed below.
    EXPECT_EQ(g_oxDev.actions[PL_ACTION_FLASH_9].links[0].channel->object, 0x48);
    EXPECT_EQ(g_oxDev.actions[PL_ACTION_FORWARD].capacity, 0);  // unbound

    Keys()[0x48] = 0x80;
    Tick(0.016f);
    EXPECT_TRUE(config.GetAction(PL_ACTION_FLASH_9).IsDown());
}

// Indexes count from 0, so "1" means the joystick added second. Both lines name BUTTON_0, and only
// the device of the linked channel tells them apart.
TEST_F(InputConfigTest, BindingsNameTheirDeviceByIndex) {
    backend.AddJoystick(0x046D, 0xC218, {kAxisX, kAxisY}, 1, 4);
    int32_t second = backend.AddJoystick(0x06A3, 0x040B, {kAxisX, kAxisY}, 1, 4);
    StartConfig(
        "[Devices]\nConfigUsed = \"Two\"\n[DeviceConfig_Two]\n"
        "SetAction = \"SWITCH_LEFT\" \"JOYSTICK\" \"1\" \"BUTTON_0\"\n"
        "SetAction = \"SWITCH_RIGHT\" \"JOYSTICK\" \"BUTTON_0\"\n",
        2);
    Tick(0.016f);
    const oxDevChannel* left = g_oxDev.actions[PL_ACTION_SWITCH_LEFT].links[0].channel;
    const oxDevChannel* right = g_oxDev.actions[PL_ACTION_SWITCH_RIGHT].links[0].channel;
    EXPECT_EQ(left->device->backendId, second);
    EXPECT_NE(right->device, left->device);  // the default index, 0: the first joystick
    EXPECT_STREQ(left->name, "BUTTON_0");
}

TEST_F(InputConfigTest, TwoButtonMouseDropsWithTheDeleteKey) {
    mouse_ = backend.AddMouse(2);
    StartConfig();
    // The replacement is already in the built-in set before the first Tick, so a menu that lists
    // the set shows the key and not a missing button.
    const CActionEntry& drop = CInputConfig::BuiltInBindings(0).entries[PL_ACTION_INV_DROP];
    EXPECT_EQ(Describe(drop), "OR KEYBOARD SUP");
    // The identity has to change with the device name; one left over from the mouse would not
    // match the keyboard when the bindings are validated.
    EXPECT_EQ(drop.bindings[0].deviceGuid, oxDevFindDeviceByType(kDevKeyboard)->GetGuid(true));
    Tick(0.016f);
    EXPECT_FALSE(config.flags & CInputConfig::kPending);
    Keys()[kKeyDelete] = 0x80;
    Tick(0.016f);
    EXPECT_TRUE(config.IsActionPressed(PL_ACTION_INV_DROP));
}

// No joystick is connected, so the one binding cannot resolve. Each of the two ticks tries again
// and draws the message once.
TEST_F(InputConfigTest, UnresolvedBindingsKeepTheConfigurationPendingWithAMessage) {
    MessageScreen screen;
    StartConfig(
        "[Devices]\nConfigUsed = \"Pad\"\n[DeviceConfig_Pad]\nSetAction = \"JUMP\" \"JOYSTICK\" "
        "\"BUTTON_2\"\n");
    for (int frame = 0; frame < 2; ++frame)
        Tick(0.016f);
    EXPECT_TRUE(config.flags & CInputConfig::kPending);
    ASSERT_EQ(screen.texts.size(), 2u);
    const MessageScreen::Text& message = screen.texts[0];
    EXPECT_EQ(message.text, CInputConfig::kIncompleteMessage);
    EXPECT_EQ(message.x, 400 - 18 * 12);
    EXPECT_EQ(message.y, 600 - 40);
    EXPECT_EQ(message.colour, 7);
    // The action has no room for links: bindings reach the device library only when they resolve.
    EXPECT_EQ(g_oxDev.actions[PL_ACTION_JUMP].capacity, 0);  // nothing applied

    // Not complete: every action is neutral and the other message shows.
    config.flags &= ~CInputConfig::kComplete;
    screen.texts.clear();
    Tick(0.016f);
    // A single tick now draws two texts, and the second is the one about the missing connection.
    ASSERT_EQ(screen.texts.size(), 2u);
    EXPECT_EQ(screen.texts[1].text, CInputConfig::kNotConnectedMessage);
    // The neutral action has null links, so a caller must not follow them without a check.
    EXPECT_EQ(config.GetAction(PL_ACTION_JUMP).links, nullptr);
}

TEST_F(InputConfigTest, ProductIdentityOfABindingMustMatchItsDevice) {
    StartConfig();
    Tick(0.016f);
    ASSERT_TRUE(config.ValidateBindings());
    // KICK is bound to the mouse; an identity that is not the mouse's is enough to make the whole
    // set invalid.
    CInputConfig::ActiveBindings().entries[PL_ACTION_KICK].bindings[0].deviceGuid = oxDevProductGuid(1, 2);
    EXPECT_FALSE(config.ValidateBindings());
    // Pads pass whatever their identity.
    UseBuiltInSet(CInputConfig::kPadSet);
    EXPECT_TRUE(config.ValidateBindings());
    config.set = nullptr;
    EXPECT_FALSE(config.ValidateBindings());
}

TEST_F(InputConfigTest, ReappliedBindingsDoNotUseTheDeviceBlockUp) {
    StartConfig();
    Tick(0.016f);
    // Taken after the first application, so the mark already includes the links of every bound
    // action.
    uint32_t used = g_oxDev.blockUsed;
    for (int round = 0; round < 200; ++round) {
        // Clearing alone does not bring the bindings back; kPending makes the next Tick apply them
        // again. If each round took new room from the block, the mark would rise over the 200
        // rounds.
        config.ClearBindings();
        config.flags |= CInputConfig::kPending;
        Tick(0.016f);
    }
    EXPECT_EQ(g_oxDev.blockUsed, used);
    // One link, not one for each round: the old link is gone before the new one is made.
    EXPECT_EQ(g_oxDev.actions[PL_ACTION_FORWARD].linkCount, 1);
}

TEST_F(InputConfigTest, ConflictsAreSoughtAmongConflictingClasses) {
    StartConfig();
    const CBindingSet& keyboard = CInputConfig::BuiltInBindings(0);
    oxDevice* device = oxDevFindDeviceByType(kDevKeyboard);
    const oxDevChannel* space = &device->channels[oxDevFindChannelByName(device, "SPACE")];
    // SPACE is also VCL_HAND_BRAKE and LOCK_TARGET (class 0), and GRIP_UP, QTE_X, FLASH_SPACE, RES_BLOW
    // (no class).
    EXPECT_EQ(CInputConfig::FindConflict(keyboard, PL_ACTION_JUMP, space), PL_ACTION_VCL_HAND_BRAKE);
    // JUMP itself is not counted: the two are VCL_HAND_BRAKE and LOCK_TARGET. The four actions
    // without a class never conflict, although they use the same key.
    EXPECT_EQ(CInputConfig::CountConflicts(keyboard, PL_ACTION_JUMP, space), 2);
    // Asked the other way round, an action without a class finds no conflict either. A null
    // channel gives the same answers: -1 and a count of 0.
    EXPECT_EQ(CInputConfig::FindConflict(keyboard, PL_ACTION_GRIP_UP, space), -1);
    EXPECT_EQ(CInputConfig::FindConflict(keyboard, PL_ACTION_JUMP, nullptr), -1);
    EXPECT_EQ(CInputConfig::CountConflicts(keyboard, PL_ACTION_JUMP, nullptr), 0);
}

TEST_F(InputConfigTest, MenusEditBindingsThroughTheHelpers) {
    StartConfig();
    CBindingSet& active = CInputConfig::ActiveBindings();
    // Keyboard and mouse together do not count as mixed, although the set uses both.
    EXPECT_FALSE(config.MixesDevices(active));
    oxDevice* pad = oxDevFindDeviceByType(kDevController);
    const oxDevChannel* a = &pad->channels[oxDevFindChannelByName(pad, "BUTTON_0")];
    // Writes the device name and the channel name into the first binding, both taken from the
    // channel. Null empties the binding, and the action then counts as unbound.
    CInputConfig::SetBindingChannel(active, PL_ACTION_JUMP, a);
    EXPECT_STREQ(active.entries[PL_ACTION_JUMP].bindings[0].device, "X360PAD");
    EXPECT_STREQ(active.entries[PL_ACTION_JUMP].bindings[0].channel, "BUTTON_0");
    EXPECT_TRUE(config.MixesDevices(active));
    CInputConfig::SetBindingChannel(active, PL_ACTION_JUMP, nullptr);
    EXPECT_STREQ(active.entries[PL_ACTION_JUMP].bindings[0].device, "");
    EXPECT_FALSE(CInputConfig::AreAllActionsBound(active));
    EXPECT_FALSE(config.MixesDevices(active));  // an action without a device ends the test
    // active is a reference taken once at the top, and it shows the pad set after this switch.
    UseBuiltInSet(CInputConfig::kPadSet);
    EXPECT_TRUE(config.MixesDevices(active));  // the pad set reads the flash digits on the keyboard
}

}  // namespace
}  // namespace zorva::test
