/*
 * Checks how control markup in a text is turned into what the player sees, and how command words
 * are packed into 64-bit numbers. Expand passes a text to ExpandCommandMarkup with a source, which
 * supplies the layout flags, a binding's name and the text of a descriptive name; FakeSource
 * answers from maps, while the last test uses the base class over a binding set. Text found under
 * a descriptive name is expanded again, to a limited depth. The installed source and the active
 * input configuration are global, so the tests that set them put them back before their local
 * objects end.
 */
#include "game/ui/markup/command_markup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "game/core/input/input_actions.h"
#include "game/core/input/input_config.h"

namespace {

// Bindings and texts given by the test, by action short name.
class FakeSource final : public CCommandMarkupSource {
  public:
    uint32_t flags = 0;
    std::map<std::string, std::string> keys;  // display names (keyboard layout)
    std::map<std::string, std::string> pads;  // control names (pad layout)
    std::map<std::string, std::string> rows;  // texts of the descriptive names
    // Mutable because GetRowText is const. It also counts calls that find nothing, and so shows
    // how deep an expansion went.
    mutable int rowAsks = 0;

    uint32_t LayoutFlags() const override { return flags; }
    bool GetBindingName(int32_t action, bool pad, char* out, uint32_t size) const override {
        const auto& table = pad ? pads : keys;
        auto it = table.find(ActionShortName(action));
        if (it == table.end()) return false;
        std::snprintf(out, size, "%s", it->second.c_str());
        return true;
    }
    const char* GetRowText(const char* name, bool pad) const override {
        ++rowAsks;
        auto it = rows.find(std::string(pad ? "pad:" : "pc:") + name);
        return it == rows.end() ? nullptr : it->second.c_str();
    }
};

constexpr uint32_t kPad = 1u << 4;
constexpr uint32_t kJoystick = 1u << 5;

std::string Expand(const FakeSource& source, const char* text, uint32_t size = 512) {
    char out[512];
    // The fill makes a missing NUL show up as a length that differs from the returned count. That
    // count must stay below size, so size 0 cannot go through here and is tested by a direct call.
    std::memset(out, 'x', sizeof out);
    uint32_t n = ExpandCommandMarkup(out, size, text, source);
    EXPECT_EQ(n, std::strlen(out));
    EXPECT_LT(n, size);
    return out;
}

}  // namespace

// Short strings sit at the low end: "exit" is 0x65 0x78 0x69 0x74 in the lowest four bytes, with
// no padding after it. Past eight characters the rest is ignored, so words that share their first
// eight pack alike; null and the empty string both give 0.
TEST(PackString8ToU64, FirstEightCharactersFirstMostSignificant) {
    EXPECT_EQ(PackString8ToU64("exit"), 0x65786974ull);
    EXPECT_EQ(PackString8ToU64("skipmenuXYZ"), PackString8ToU64("skipmenu"));
    EXPECT_EQ(PackString8ToU64("skipmenu"), 0x736B69706D656E75ull);
    EXPECT_NE(PackString8ToU64("skipmenu"), PackString8ToU64("skipmen"));
    EXPECT_EQ(PackString8ToU64("sndp:"), 0x736E64703Aull);
    EXPECT_EQ(PackString8ToU64(""), 0u);
    EXPECT_EQ(PackString8ToU64(nullptr), 0u);
    // A byte of 128 or more counts as its own byte, its sign not spreading into the others.
    EXPECT_EQ(PackString8ToU64("\xE9z"), 0xE97Aull);
}

TEST(ExpandCommandMarkup, Table) {
    FakeSource keyboard;
    keyboard.keys = {{"FORWARD", "Z"}, {"BACKWARD", "S"}, {"JUMP", "#"},
                     {"LEFT", "\xBA"}, {"RIGHT", "\xE9"}, {"OBJECT_HIT", "E"}};
    keyboard.rows = {{"pc:DIGITAL_FRONTEND", "use #command:FORWARD#"}};
    // The pad copies the keyboard's keys as well, so the empty result for BACKWARD shows that a
    // key is not used when no pad control is bound.
    FakeSource pad = keyboard;
    pad.flags = kPad;
    pad.pads = {{"FORWARD", "STICK_0_UP"}};
    pad.rows = {{"pad:DIGITAL_FRONTEND", "pad text"}};
    FakeSource joystick = keyboard;
    joystick.flags = kJoystick;

    struct Case {
        const FakeSource* source;
        const char* text;
        const char* expected;
    };
    // With pccommand several names are taken, a space follows each one, and the pad gets nothing.
    // A name without a binding vanishes and leaves the text around it. A literal # in a key's name
    // is doubled so that it does not read as markup. ANALOG_STRIKE_UP shows OBJECT_HIT's key E on
    // the keyboard and a bitmap of stick 1 on the joystick.
    const Case cases[] = {
        {&keyboard, "#command:FORWARD#", "#color:A6440DFF#[Z]#nocolor#"},
        {&keyboard, "go #command:FORWARD# now", "go #color:A6440DFF#[Z]#nocolor# now"},
        {&keyboard, "#command:FORWARD", "#color:A6440DFF#[Z]#nocolor#"},  // the end closes it
        {&keyboard, "#command:JUMP#", "#color:A6440DFF#[##]#nocolor#"},
        {&keyboard, "#command:LEFT#", "#color:A6440DFF#[\xC2\xB0]#nocolor#"},
        {&keyboard, "#command:RIGHT#", "#color:A6440DFF#[\xC3\xA9]#nocolor#"},
        {&keyboard, "#pccommand:FORWARD,BACKWARD#.",
         "#color:A6440DFF#[Z]#nocolor# #color:A6440DFF#[S]#nocolor# ."},
        {&pad, "#pccommand:FORWARD,BACKWARD#.", "."},
        {&pad, "#command:FORWARD#", "#bitmap:STICK_0_UP#"},
        {&pad, "#command:BACKWARD#", ""},                                         // no pad control bound
        {&keyboard, "a#command:RUN_ENABLE#b", "ab"},                              // unbound
        {&keyboard, "a#command:NO_SUCH_ACTION#b", "ab"},                          // unknown
        {&keyboard, "#color:FF0000FF#12# and ##", "#color:FF0000FF#12# and ##"},  // other markup copied
        {&keyboard, "#command:DIGITAL_FRONTEND#", "use #color:A6440DFF#[Z]#nocolor#"},
        {&pad, "#command:DIGITAL_FRONTEND#", "pad text"},
        {&keyboard, "#command:ANALOG_STRIKE_UP#", "#color:A6440DFF#[E]#nocolor#"},
        {&keyboard, "[#command:ANALOG_STRIKE_DOWN#]", "[]"},
        {&joystick, "#command:ANALOG_STRIKE_UP#", "#bitmap:STICK_1_UP#"},
        {&joystick, "#command:ANALOG_STRIKE_LEFT#", "#bitmap:STICK_1_LEFT#"},
        {&keyboard, "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Expand(*c.source, c.text), c.expected) << c.text;
}

TEST(ExpandCommandMarkup, OutputIsCutToSizeWithItsNul) {
    FakeSource keyboard;
    keyboard.keys = {{"FORWARD", "Z"}};
    // Size counts the NUL: 8 leaves room for 7 characters, and the cut may fall inside a piece of
    // markup.
    EXPECT_EQ(Expand(keyboard, "#command:FORWARD#", 8), "#color:");
    EXPECT_EQ(Expand(keyboard, "abcdef", 4), "abc");
    EXPECT_EQ(Expand(keyboard, "abc", 1), "");
    EXPECT_EQ(Expand(keyboard, "abc", 4), "abc");
    char out[4] = {'q', 'q', 'q', 'q'};
    EXPECT_EQ(ExpandCommandMarkup(out, 0, "abc", keyboard), 0u);
    EXPECT_EQ(out[0], 'q');
}

TEST(ExpandCommandMarkup, TextHoldingItsOwnMarkupStopsAfterFourLevels) {
    FakeSource keyboard;
    // The text names itself. Each of the first four readings adds one x and asks again; the fifth
    // text is fetched but not expanded, hence four x and five asks.
    keyboard.rows = {{"pc:DIGITAL_FRONTEND", "x#command:DIGITAL_FRONTEND#"}};
    EXPECT_EQ(Expand(keyboard, "#command:DIGITAL_FRONTEND#"), "xxxx");
    EXPECT_EQ(keyboard.rowAsks, 5);
}

TEST(ExpandCommandMarkup, InstalledSourceIsUsedByTheShortForm) {
    FakeSource keyboard;
    keyboard.keys = {{"PAUSE_TOGGLE", "P"}};
    char out[64];
    SetCommandMarkupSource(&keyboard);
    ExpandCommandMarkup(out, sizeof out, "#command:PAUSE_TOGGLE#");
    SetCommandMarkupSource(nullptr);
    EXPECT_STREQ(out, "#color:A6440DFF#[P]#nocolor#");
    ExpandCommandMarkup(out, sizeof out, "#command:PAUSE_TOGGLE#");
    EXPECT_STREQ(out, "");
}

// The base source reads the first binding of the action from the active configuration's set: on the pad
// layout the control's name, cut to its field and to the output.
TEST(CommandMarkupSource, PadControlNameComesFromTheActiveSet) {
    constexpr int32_t kCapacity = 3;
    // One entry more than the capacity, with a name in it: a read past the set would find
    // PAST_THE_SET and return true, yet stay inside the array.
    CActionEntry entries[kCapacity + 1] = {};
    auto bind = [](CActionEntry& entry, const char* channel) {
        entry.count = 1;
        std::strncpy(entry.bindings[0].channel, channel, sizeof(entry.bindings[0].channel));
    };
    bind(entries[0], "STICK_0_UP");
    bind(entries[1], "BUTTON_3");
    entries[1].count = 0;  // named but not in use
    std::memset(entries[2].bindings[0].channel, 'A', sizeof(entries[2].bindings[0].channel));  // no NUL
    entries[2].count = 1;
    bind(entries[kCapacity], "PAST_THE_SET");
    CBindingSet set;
    set.capacity = kCapacity;
    set.entries = entries;
    CInputConfig config;
    config.set = &set;
    CInputConfig* before = GetActiveInputConfig();
    SetActiveInputConfig(&config);

    const CCommandMarkupSource source;
    char out[64];
    EXPECT_TRUE(source.GetBindingName(0, true, out, sizeof out));
    EXPECT_STREQ(out, "STICK_0_UP");
    EXPECT_FALSE(source.GetBindingName(1, true, out, sizeof out));
    EXPECT_TRUE(source.GetBindingName(2, true, out, sizeof out));
    EXPECT_EQ(std::string(out), std::string(32, 'A'));
    // The field holds 32 characters with no NUL, so the read above has to stop at the field's end;
    // here the output's 8 bytes stop it after 7.
    EXPECT_TRUE(source.GetBindingName(2, true, out, 8));
    EXPECT_STREQ(out, "AAAAAAA");
    EXPECT_FALSE(source.GetBindingName(kCapacity, true, out, sizeof out));
    EXPECT_FALSE(source.GetBindingName(-1, true, out, sizeof out));
    out[0] = 'q';
    EXPECT_FALSE(source.GetBindingName(0, true, out, 0));
    EXPECT_EQ(out[0], 'q');
    // The expansion writes it as the control's bitmap.
    struct PadThroughBase final : CCommandMarkupSource {
        // Only the layout is overridden, so the name comes from the base class's lookup: FORWARD
        // is action 0, whose entry holds STICK_0_UP.
        uint32_t LayoutFlags() const override { return kPad; }
    } base;
    char text[64];
    ExpandCommandMarkup(text, sizeof text, "#command:FORWARD#", base);
    EXPECT_STREQ(text, "#bitmap:STICK_0_UP#");
    SetActiveInputConfig(before);
}
