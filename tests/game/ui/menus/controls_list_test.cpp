// The controls page's list on the demo's MainMenu movie, over devices made by hand: the key capture's
// calibration, prompt and waits, the conflicts between lines, the keys it never takes, and the pad layout's
// lines.
#include "game/ui/menus/controls_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/flash/oxcflash.h"
#include "engine/flash/player/player.h"
#include "game/core/input/binding_texts.h"
#include "game/ui/flash/flash_manager.h"
#include "game/ui/flash/general/general_ui.h"
#include "game/ui/markup/command_markup.h"
#include "game/ui/menus/options_menu.h"
#include "game/ui/menus/options_texts.h"
#include "game/ui/menus/pause_manager.h"
#include "support/test_paths.h"
#include "support/test_support.h"
#include "tools/content/json.h"
#include "tools/content/movie/vmf_compiler.h"

namespace {

using zorva::test::ReadFile;

// The channels pointer leads into table, and tests keep references to single channels, so the
// vector gets its full size in the constructor and is not resized afterwards.
class FakeDevice final : public oxDevice {
  public:
    FakeDevice(int32_t deviceType, const char* deviceName,
               const std::vector<std::pair<const char*, int32_t>>& list)
        : table(list.size()) {
        type = deviceType;
        std::snprintf(name, sizeof name, "%s", deviceName);
        for (size_t i = 0; i < list.size(); ++i) {
            std::snprintf(table[i].name, sizeof table[i].name, "%s", list[i].first);
            table[i].kind = list[i].second;
            table[i].device = this;
        }
        channels = table.data();
        channelCount = int32_t(table.size());
        flags = kDeviceAttached;
    }
    void Suspend() override {}
    void Resume() override {}
    bool Read() override { return true; }
    bool UpdateOutputs() override { return true; }
    bool GetName(char* buffer, uint32_t size) const override {
        if (type == kDevController) return false;
        std::snprintf(buffer, size, "%s", name);
        return true;
    }

    oxDevChannel& Channel(const char* channel) { return channels[oxDevFindChannelByName(this, channel)]; }
    std::vector<oxDevChannel> table;
};

// The text hook is a plain function, so the test chooses between the short and the long message
// through this flag.
bool g_longFormat = false;

void Press(oxDevChannel& channel) {
    channel.state = kChannelDown | kChannelPressed;
}
// Releasing goes through state2, which Frame clears after the update, so a released channel is
// reported once.
void Release(oxDevChannel& channel) {
    channel.state = 0;
    channel.state2 = kChannelReleased;
}

class ControlsListTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string dir = zorva::test::SourceDir() + "/content/ui";
        JsonValue source;
        std::string error;
        ASSERT_TRUE(ParseJson(ReadFile(dir + "/mainmenu.vmf.json"), &source, &error)) << error;
        ASSERT_TRUE(zorva::tools::CompileVmf(source, dir, &compiled_, &error)) << error;
        savedConfig_ = g_oxCFlash.config;
        g_oxCFlash.config.variableRecords = 512;
        CFlashMovieSource movieSource;
        movieSource.data = compiled_.movie.data();
        movieSource.size = uint32_t(compiled_.movie.size());
        movie_ = g_FlashManager.CreateMovie("MainMenu", nullptr, movieSource, true);
        ASSERT_NE(movie_, nullptr);
        flash::Player::GotoClipLabel(movie_->player, "/", "options", true);
        flash::Player::Update(movie_->player, 0, 0.05f, 0.05f);
        savedDevices_ = g_oxDev.devices;
        savedCount_ = g_oxDev.deviceCount;
        devices_ = {&keyboard_, &mouse_, &pad_};
        g_oxDev.devices = devices_.data();
        g_oxDev.deviceCount = int32_t(devices_.size());
        SetActiveInputConfig(&config_);
        list_.Bind(movie_, CControlsList::kPath);
        // Open starts the capture's calibration, so a test that captures a key has to call
        // Calibrate first.
        list_.Open();
        ASSERT_TRUE(CInputConfig::AllocBindingSet(list_.working, kActionNames));
        // The starting bindings set up the conflicts: K is shared by KICK and OBJECT_HIT, O and
        // SPACE have one holder each, and P is left free.
        Bind(PL_ACTION_ACTION_ENTER, "KEYBOARD", "O");
        Bind(PL_ACTION_JUMP, "KEYBOARD", "SPACE");
        Bind(PL_ACTION_KICK, "KEYBOARD", "K");
        Bind(PL_ACTION_OBJECT_HIT, "KEYBOARD", "K");
        Bind(PL_ACTION_CAM_UP, "KEYBOARD", "C");
    }
    // The list is closed while its movie and configuration still exist. Since config_ and devices_
    // are members, both globals must stop pointing at them before the fixture ends.
    void TearDown() override {
        list_.Close();
        SetActiveInputConfig(nullptr);
        g_oxDev.devices = savedDevices_;
        g_oxDev.deviceCount = savedCount_;
        g_FlashManager.DestroyMovie(movie_);
        g_oxCFlash.config = savedConfig_;
    }
    void Bind(int32_t action, const char* device, const char* channel) {
        CBinding& binding = list_.working.entries[action].bindings[0];
        std::snprintf(binding.device, sizeof binding.device, "%s", device);
        std::snprintf(binding.channel, sizeof binding.channel, "%s", channel);
        binding.index = -1;
        list_.working.entries[action].count = 1;
    }
    // Two kinds of unbound differ here: an entry with count 0 gives "", while one still counted
    // but with blank device and channel gives a single space.
    std::string Bound(int32_t action) {
        const CActionEntry& entry = list_.working.entries[action];
        return entry.count == 0 ? ""
                                : std::string(entry.bindings[0].device) + " " + entry.bindings[0].channel;
    }
    std::string Text(const char* path) {
        char text[64] = {};
        flash::Player::GetVariableText(movie_->player, path, text, sizeof text);
        return text;
    }
    void Frame(float seconds = 0.1f) {
        // The pressed and released marks are cleared after the update, so each is seen for one
        // frame; kChannelDown and the analog values stay, so a key or stick is held until the test
        // changes it.
        list_.Update(seconds);
        for (FakeDevice* device : {&keyboard_, &mouse_, &pad_})
            for (oxDevChannel& channel : device->table) {
                channel.state &= uint8_t(~kChannelPressed);
                channel.state2 = 0;
            }
    }
    // The calibration ends after two seconds of stillness.
    void Calibrate() {
        // 25 frames of 0.1 s make 2.5 s, which leaves a margin over the two seconds needed.
        for (int i = 0; i < 25; ++i)
            Frame();
        ASSERT_EQ(list_.capture.state, CKeyCapture::kIdle);
    }
    // "getk" on the list line (from 1) of the current tab, then the frame that sees nothing pressed.
    void AskForKey(int32_t line) {
        // The command carries no line number: the list takes it from cur_line, which the movie
        // counts from 1.
        flash::Player::SetVariableInt(movie_->player, "/options/configuration/array:cur_line", line);
        list_.HandleCommand("getk");
        Frame();
    }

    zorva::tools::VmfCompiled compiled_;
    CFlashMovie* movie_ = nullptr;
    flash::PlayerConfig savedConfig_;
    oxDevice** savedDevices_ = nullptr;
    int32_t savedCount_ = 0;
    FakeDevice keyboard_{kDevKeyboard,
                         "KEYBOARD",
                         {{"ESC", kChannelDigital},
                          {"O", kChannelDigital},
                          {"P", kChannelDigital},
                          {"K", kChannelDigital},
                          {"C", kChannelDigital},
                          {"SPACE", kChannelDigital},
                          {"LEFT", kChannelDigital},
                          {"APPLICATION", kChannelDigital},
                          {"#", kChannelDigital}}};
    FakeDevice mouse_{
        kDevMouse,
        "MOUSE",
        {{"BUTTON_0", kChannelDigital}, {"WHEEL_UP", kChannelAnalog}, {"LOS", kChannelDigital}}};
    FakeDevice pad_{
        kDevController, "X360PAD", {{"BUTTON_0", kChannelDigital}, {"STICK_0_UP", kChannelAnalog}}};
    std::vector<oxDevice*> devices_;
    CInputConfig config_;
    CControlsList list_;
};

TEST_F(ControlsListTest, AKeyAskedForBeforeTheCalibrationEndsOpensNoPrompt) {
    ASSERT_EQ(list_.capture.state, CKeyCapture::kCalibrating);
    AskForKey(10);  // JUMP
    EXPECT_EQ(list_.capture.state, CKeyCapture::kCalibrating);
    // P stays down through the whole calibration, as Frame clears only its pressed mark. Neither
    // the early request nor this key may be remembered once the capture is idle.
    Press(keyboard_.Channel("P"));
    Frame();
    Calibrate();
    Frame();
    EXPECT_FALSE(list_.capturing);
    EXPECT_EQ(Bound(PL_ACTION_JUMP), "KEYBOARD SPACE");
}

struct CaptureCase {
    const char* name;
    int32_t line;  // of the first tab, from 1
    const char* key;
    const char* popup;  // "/:whatpopup" after the capture
    int32_t action;
    const char* bound;  // the line's first action's binding after it
};

TEST_F(ControlsListTest, ACapturedKeyIsTakenOrAsksAboutTheLinesHoldingIt) {
    // The rows go through the outcomes: one competing line asks for confirmation, two competing
    // actions are refused, and the line's own key, a free key or one held by an action that does
    // not compete needs no question.
    const CaptureCase cases[] = {
        // O is ACTION_ENTER's (line 8), which competes with JUMP: the conflict popup, nothing bound yet.
        {"held by one other line", 10, "O", "conflict", PL_ACTION_JUMP, "KEYBOARD SPACE"},
        // K is held by KICK and OBJECT_HIT, both competing with JUMP.
        {"held by two actions", 10, "K", "forbidden", PL_ACTION_JUMP, "KEYBOARD SPACE"},
        // SPACE is JUMP's own key.
        {"the line's own key", 10, "SPACE", "config", PL_ACTION_JUMP, "KEYBOARD SPACE"},
        // C is held only by CAM_UP, an action of no group.
        {"held by a group-less action", 10, "C", "config", PL_ACTION_JUMP, "KEYBOARD C"},
        {"a free key", 14, "P", "config", PL_ACTION_PAUSE_TOGGLE, "KEYBOARD P"},
    };
    Calibrate();
    for (const CaptureCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A row may leave C on JUMP and the modified flag set, so both are put back before the
        // next capture.
        Bind(PL_ACTION_JUMP, "KEYBOARD", "SPACE");
        list_.modified = false;
        AskForKey(c.line);
        ASSERT_EQ(list_.capture.state, CKeyCapture::kWaitPress);
        Press(keyboard_.Channel(c.key));
        Frame();
        EXPECT_EQ(Text("/:whatpopup"), c.popup);
        EXPECT_EQ(Bound(c.action), c.bound);
        // Only a binding that really changes counts as a modification: the two rows that end on C
        // and P. Taking SPACE again, or stopping at a popup, leaves the flag false.
        EXPECT_EQ(list_.modified, std::strcmp(c.bound, "KEYBOARD SPACE") != 0);
        Release(keyboard_.Channel(c.key));
        Frame();
    }
}

const char* ConflictTexts(uint64_t id) {
    static const std::string kLong = "%s" + std::string(200, 'x');
    if (id == options_text::kConflictFormat) return g_longFormat ? kLong.c_str() : "%d holds %s %x";
    if (id == options_text::Caption(7)) return "Action";
    return nullptr;
}

TEST_F(ControlsListTest, ConfirmingAConflictMovesTheKeyAndLeavesTheOtherLineUnbound) {
    const auto kept = g_GeneralUi.hooks.text;
    g_GeneralUi.hooks.text = ConflictTexts;
    g_longFormat = false;
    Calibrate();
    AskForKey(10);
    Press(keyboard_.Channel("O"));
    Frame();
    ASSERT_EQ(Text("/:whatpopup"), "conflict");
    EXPECT_EQ(list_.conflictingEntry, 7);
    EXPECT_EQ(Text("/:key_in_conflict"), "O");
    // Only the caption's "%s" is filled in.
    EXPECT_EQ(Text("/:txt_warning"), "%d holds Action %x");
    // This command confirms the popup. The key moves rather than being shared: JUMP gets O, and
    // ACTION_ENTER keeps its counted entry with blank names, which Bound shows as one space.
    list_.HandleCommand("cobi");
    EXPECT_EQ(Bound(PL_ACTION_JUMP), "KEYBOARD O");
    EXPECT_EQ(Bound(PL_ACTION_ACTION_ENTER), " ");
    // Line 8 (ACTION_ENTER) is red now, line 10 (JUMP) is not.
    EXPECT_EQ(flash::Player::GetVariableInt(movie_->player, "/options/configuration/array/line8:red"), 1);
    EXPECT_EQ(flash::Player::GetVariableInt(movie_->player, "/options/configuration/array/line10:red"), 0);
    EXPECT_EQ(Text("/options/configuration/array/line8/:controller"), "--");
    // A longer message is cut at 128 characters.
    g_longFormat = true;
    // The first conflict is used up, since ACTION_ENTER is unbound and JUMP holds O. Giving
    // ACTION_ENTER P makes a new one for the long message.
    Bind(PL_ACTION_ACTION_ENTER, "KEYBOARD", "P");
    Release(keyboard_.Channel("O"));
    Frame();
    AskForKey(10);
    Press(keyboard_.Channel("P"));
    Frame();
    EXPECT_EQ(Text("/:whatpopup"), "conflict");
    // The 6 letters of "Action" and 122 x make 128; the format's other 78 x are dropped.
    EXPECT_EQ(std::string(list_.ConflictText()), "Action" + std::string(122, 'x'));
    g_GeneralUi.hooks.text = kept;
}

TEST_F(ControlsListTest, AnAxisIsCapturedOnlyWhenHeldPastHalfASecondAndThenWaitsForItsReturn) {
    Calibrate();
    AskForKey(10);
    oxDevChannel& stick = pad_.Channel("STICK_0_UP");
    // Four frames at 0.8 make 0.4 s, under the half second, and letting go leaves nothing
    // captured. The second push lasts 0.6 s and is taken.
    stick.value = 0.8f;
    for (int i = 0; i < 4; ++i)
        Frame(0.1f);
    stick.value = 0.0f;
    Frame(0.1f);
    EXPECT_EQ(list_.capture.state, CKeyCapture::kWaitPress);
    EXPECT_EQ(list_.capture.captured, nullptr);
    stick.value = 0.8f;
    for (int i = 0; i < 6; ++i)
        Frame(0.1f);
    // Past the half second the channel is already recorded, but the capture goes on to wait for
    // the stick's return and shows the release prompt meanwhile.
    EXPECT_EQ(list_.capture.state, CKeyCapture::kWaitReturn);
    EXPECT_EQ(list_.capture.captured, &stick);
    EXPECT_EQ(list_.capture.shown, CKeyCapture::kShowRelease);
    stick.value = 0.0f;
    Frame(0.1f);
    // The pad's channel offers the pad layout.
    EXPECT_EQ(Text("/:whatpopup"), "warningchoice_x360");
    EXPECT_EQ(Text("/:key"), "x360");
}

TEST_F(ControlsListTest, TheWheelIsCapturedAtOnceLikeAButton) {
    Calibrate();
    AskForKey(10);
    // The wheel is an analog channel like the stick, yet one frame of 0.01 s is enough and there
    // is no wait for its return: a notch cannot be held.
    mouse_.Channel("WHEEL_UP").value = 1.0f;
    Frame(0.01f);
    EXPECT_EQ(list_.capture.state, CKeyCapture::kIdle);
    EXPECT_EQ(Bound(PL_ACTION_JUMP), "MOUSE WHEEL_UP");
}

// The channels in pressed go down together in one frame; shown is the prompt expected while the
// capture goes on waiting.
struct IgnoredCase {
    const char* name;
    std::vector<std::pair<FakeDevice*, const char*>> pressed;
    int32_t shown;
};

TEST_F(ControlsListTest, TooManyInputsAndTheChannelsItNeverWatchesCaptureNothing) {
    Calibrate();
    // Two prompts tell the causes apart. More than one input at once, on one device or two, gives
    // kShowTooMany; a lone channel the capture does not watch leaves the prompt as if nothing was
    // pressed.
    const IgnoredCase cases[] = {
        {"three keys", {{&keyboard_, "O"}, {&keyboard_, "P"}, {&keyboard_, "C"}}, CKeyCapture::kShowTooMany},
        {"two devices", {{&keyboard_, "P"}, {&mouse_, "BUTTON_0"}}, CKeyCapture::kShowTooMany},
        {"two keys of one device", {{&keyboard_, "P"}, {&keyboard_, "O"}}, CKeyCapture::kShowTooMany},
        {"an arrow key", {{&keyboard_, "LEFT"}}, CKeyCapture::kShowIdle},
        {"APPLICATION", {{&keyboard_, "APPLICATION"}}, CKeyCapture::kShowIdle},
        {"LOS", {{&mouse_, "LOS"}}, CKeyCapture::kShowIdle},
    };
    for (const IgnoredCase& c : cases) {
        SCOPED_TRACE(c.name);
        AskForKey(10);
        for (const auto& [device, channel] : c.pressed)
            Press(device->Channel(channel));
        Frame();
        EXPECT_EQ(list_.capture.state, CKeyCapture::kWaitPress);
        EXPECT_EQ(list_.capture.shown, c.shown);
        EXPECT_EQ(Bound(PL_ACTION_JUMP), "KEYBOARD SPACE");
        for (const auto& [device, channel] : c.pressed)
            Release(device->Channel(channel));
        // Letting go of the keys must not capture one of them either: the wait goes on until
        // Escape.
        Frame();
        // Escape ends the wait with nothing captured.
        Press(keyboard_.Channel("ESC"));
        Frame();
        EXPECT_EQ(list_.capture.state, CKeyCapture::kIdle);
        Release(keyboard_.Channel("ESC"));
        Frame();
        EXPECT_FALSE(list_.capturing);
        EXPECT_EQ(Bound(PL_ACTION_JUMP), "KEYBOARD SPACE");
    }
}

TEST_F(ControlsListTest, WithThePadLayoutTheGuardedLineShowsNoBindingAndNoLineAnIcon) {
    // BUTTON_0 on the pad is a real binding, so the "--" below comes from the layout and not from
    // an empty entry; with the layout off the same line shows the button's "a".
    Bind(PL_ACTION_OBJECT_HIT, "X360PAD", "BUTTON_0");
    list_.x360 = true;
    // The movie's cur_hinge counts tabs from 1: 2 opens the second tab, whose entries follow the
    // first tab's 21, so its item 14 is entry 21 + 14 = 35.
    flash::Player::SetVariableInt(movie_->player, "/options/configuration:cur_hinge", 2);
    list_.HandleCommand("ongl");
    // Line 35 is the fifteenth of the second tab.
    list_.RefreshLine(14, 0);
    EXPECT_EQ(Text("/options/configuration/array/line1/:controller"), "--");
    EXPECT_EQ(Text("/options/configuration/array/line1:key_x360"), "empty");
    list_.x360 = false;
    list_.RefreshLine(14, 0);
    EXPECT_EQ(Text("/options/configuration/array/line1:key_x360"), "a");
    list_.x360 = true;
    for (int32_t item = 0; item < 8; ++item) {
        list_.RefreshLine(8 + item, item);  // the favourites' lines have icons of their own
        char path[96];
        std::snprintf(path, sizeof path, "/options/configuration/array/line%d:bt_action", item + 1);
        EXPECT_EQ(Text(path), "no_bt") << item;
    }
}

TEST_F(ControlsListTest, AKnownJoysticksButtonOffersItsLayoutAndAnUnknownOneIsIgnored) {
    FakeDevice known{kDevController, "JOYSTICK", {{"BUTTON_0", kChannelDigital}}};
    known.backendId = 0;
    // A controller is recognised by its product GUID. Taking the vendor and product from entry 3
    // of the known table makes 3 the value expected in knownPad; the second joystick is given no
    // GUID and matches none.
    known.productGuid = oxDevProductGuid(kKnownControllers[3].vendor, kKnownControllers[3].product);
    FakeDevice unknown{kDevController, "JOYSTICK", {{"BUTTON_1", kChannelDigital}}};
    devices_.push_back(&known);
    devices_.push_back(&unknown);
    // Appending may have moved the vector's storage, so the pointer is set again along with the
    // count.
    g_oxDev.devices = devices_.data();
    g_oxDev.deviceCount = int32_t(devices_.size());
    Calibrate();
    AskForKey(10);
    Press(unknown.Channel("BUTTON_1"));
    Frame();
    EXPECT_EQ(list_.capture.state, CKeyCapture::kWaitPress);
    Release(unknown.Channel("BUTTON_1"));
    Frame();
    Press(known.Channel("BUTTON_0"));
    Frame();
    EXPECT_EQ(Text("/:key"), "pad_gen");
    EXPECT_EQ(Text("/:whatpopup"), "warningchoice");
    EXPECT_EQ(list_.knownPad, 3);
    // The button is not bound to the line: the popup offers a whole layout instead, and JUMP keeps
    // its key while it is up.
    EXPECT_EQ(Bound(PL_ACTION_JUMP), "KEYBOARD SPACE");
    // The popup opens: its first frame tells the movie so.
    flash::Player::Update(movie_->player, 0, 0.05f, 1.0f);
    EXPECT_EQ(flash::Player::GetVariableInt(movie_->player, "/:popup_on"), 1);
}

TEST_F(ControlsListTest, ThePadSwitchAndTheSpecialTabSetTheirMovieVariables) {
    // Tab 4 sets specialTab and lock_vibration; after going back to tab 1 and turning the pad on,
    // the lock reads 0 again.
    flash::Player::SetVariableInt(movie_->player, "/options/configuration:cur_hinge", 4);
    list_.HandleCommand("ongl");
    EXPECT_TRUE(list_.specialTab);
    EXPECT_EQ(flash::Player::GetVariableInt(movie_->player, "/:lock_vibration"), 1);
    flash::Player::SetVariableInt(movie_->player, "/options/configuration:cur_hinge", 1);
    list_.HandleCommand("ongl");
    EXPECT_FALSE(list_.specialTab);
    list_.HandleCommand("x360");
    EXPECT_TRUE(list_.x360);
    EXPECT_TRUE(list_.modified);
    EXPECT_EQ(flash::Player::GetVariableInt(movie_->player, "/:use_x360"), 2);
    EXPECT_EQ(flash::Player::GetVariableInt(movie_->player, "/:mouse_look"), 2);
    EXPECT_EQ(flash::Player::GetVariableInt(movie_->player, "/:lock_vibration"), 0);
    // The line asked for has its key fields emptied while the prompt is up.
    list_.SetLineVariable(4, "key", "Q");
    Calibrate();
    AskForKey(5);
    EXPECT_EQ(Text("/options/configuration/array/line5/:key"), "");
}

// The options page tells the movie whether the pad is there and in use.
TEST_F(ControlsListTest, TheControlsPageTellsWhetherThePadIsUsed) {
    const uint32_t flags = g_Options.flags;
    for (bool used : {false, true}) {
        // The camera flag is set in both passes, so mouse_look changes from 1 to 2 because of the
        // pad flag alone.
        g_Options.flags = kOptionFlagCameraOnMouse | (used ? kOptionFlagPad : 0u);
        COptionsMenu menu;
        EXPECT_TRUE(menu.HandleCommand(movie_, PackString8ToU64("configin"), "configin"));
        EXPECT_EQ(flash::Player::GetVariableInt(movie_->player, "/:use_x360"), used ? 2 : 1);
        EXPECT_EQ(flash::Player::GetVariableInt(movie_->player, "/:mouse_look"), used ? 2 : 1);
        EXPECT_TRUE(menu.HandleCommand(movie_, PackString8ToU64("opcancel"), "opcancel"));
    }
    g_Options.flags = flags;
}

TEST(ControlsTable, TheTabsHoldTwentyOneTwentyAndTwelveLines) {
    CControlsList list;
    EXPECT_EQ(list.tabCounts[0], 21);
    EXPECT_EQ(list.tabCounts[1], 20);
    EXPECT_EQ(list.tabCounts[2], 12);
    // The guarded line's number is tied to the table here: it has to be OBJECT_HIT's line and item
    // 14 of the second tab, so inserting a line before it breaks one of these checks.
    EXPECT_EQ(kControlEntries[kGuardedControlLine].actions[0], PL_ACTION_OBJECT_HIT);
    list.curTab = 1;
    EXPECT_EQ(list.EntryIndex(14), kGuardedControlLine);
    // CAM_UP does not compete with JUMP, which is why the capture test above can give C to JUMP
    // without a question.
    EXPECT_FALSE(ActionsCompete(PL_ACTION_JUMP, PL_ACTION_CAM_UP));
    EXPECT_TRUE(ActionsCompete(PL_ACTION_JUMP, PL_ACTION_ACTION_ENTER));
    EXPECT_FALSE(ActionsCompete(PL_ACTION_PAUSE_TOGGLE, PL_ACTION_JUMP));
}

TEST(ControlsKeyNames, TheMovieSeesDoubledHashesTheDegreeSignAndUtf8) {
    // A lone 0xBA is shown as the degree sign, C2 B0; in a longer name it keeps its own UTF-8
    // form, C2 BA. A # is doubled because a single one opens markup in a text.
    const struct {
        const char* latin1;
        const char* shown;
    } cases[] = {{"\xBA", "\xC2\xB0"},
                 {"#", "##"},
                 {"\xE9", "\xC3\xA9"},
                 {"A#B", "A##B"},
                 {"\xBA\xBA", "\xC2\xBA\xC2\xBA"}};
    for (const auto& c : cases) {
        char out[32];
        KeyDisplayName(c.latin1, out, sizeof out);
        EXPECT_STREQ(out, c.shown) << c.latin1;
    }
    // A character that does not fit whole is left out.
    char small[5];
    // 5 bytes take two characters of two bytes each and the NUL; all three would need 7.
    KeyDisplayName("\xE9\xE9\xE9", small, sizeof small);
    EXPECT_STREQ(small, "\xC3\xA9\xC3\xA9");
}

}  // namespace
