/*
 * Enters cheat sequences as simulated key presses and checks the flags, hero items, cloth and
 * look-at values and messages that result. A test changes Keys(), and Frame() then runs the input
 * pass followed by g_CheatManager.Update(), with FakeCheatWorld in the place of the game and
 * MessageScreen gathering the texts. The configuration and the manager are globals, so the fixture
 * resets both before and after a test. Timing follows world.frameTime. The last test works on bare
 * CCheat records without the fixture.
 */
#include "game/core/progress/cheats.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "game/core/config/game_config.h"
#include "game/core/input/input_config_fixture.h"

namespace {

using zorva::test::MessageScreen;

// Registers itself as the cheat world for its own lifetime. Destroying an instance clears the
// registration, so two of them must not overlap. The fields are open for a test to set the scene
// and read back what a cheat did.
class FakeCheatWorld : public ICheatWorld {
  public:
    FakeCheatWorld() { SetCheatWorld(this); }
    ~FakeCheatWorld() override { SetCheatWorld(nullptr); }

    float FrameTime() const override { return frameTime; }
    bool HeroExists() const override { return hero; }
    bool HeroLookAtUsable() const override { return lookAtUsable; }
    int32_t HeroLookAtRequestedMode() const override { return lookAtMode; }
    void SetHeroLookAtRequestedMode(int32_t mode) override { lookAtMode = mode; }
    int32_t HeroLookAtState() const override { return lookAtState; }
    void UpdateHeroLookAt() override { ++lookAtUpdates; }
    // The item is recorded before the answer is given, so a refused item is in the list too. With
    // roomForItems at 3, the third call brings the size to 3, 3 < 3 is false, and the list ends
    // with three entries.
    bool AddHeroItem(int16_t kind, int16_t subKind) override {
        items.push_back(std::to_string(kind) + "," + std::to_string(subKind));
        return int32_t(items.size()) < roomForItems;
    }
    // The handle is the address of air, so a value set through SetClothAirValue shows up in the
    // field. The cast is needed because the method is const.
    void* FindEnabledCloth(const char* model) const override {
        return cloth && std::string(model) == "Mirel" ? const_cast<float*>(&air) : nullptr;
    }
    float ClothAirValue(const void* found) const override { return *static_cast<const float*>(found); }
    void SetClothAirValue(void* found, float value) override { *static_cast<float*>(found) = value; }

    float frameTime = 0.1f;
    bool hero = true;
    bool lookAtUsable = true;
    int32_t lookAtMode = 0;
    int32_t lookAtState = 1;
    int32_t lookAtUpdates = 0;
    std::vector<std::string> items;
    int32_t roomForItems = 1000;
    bool cloth = false;
    float air = 1.0f;
};

// Cheats over the input library with an injected keyboard bound by the built-in set; every frame runs
// the input configuration, the library's passes and the cheat manager.
class CheatTest : public zorva::test::InputConfigTest {
  protected:
    // The world member is registered before this body runs, so Frame() already has a world to work
    // on. The manager is reset after that frame, which exists for the bindings, to drop whatever
    // it left behind.
    CheatTest() {
        g_GameConfig = CGameConfig{};
        StartConfig();
        SetActiveInputConfig(&config);
        Frame();  // applies the bindings
        g_CheatManager.Reset();
    }
    // This body runs before the members are destroyed, so the manager is reset while the fake
    // world is still registered.
    ~CheatTest() override {
        SetActiveInputConfig(nullptr);
        g_GameConfig = CGameConfig{};
        g_CheatManager.Reset();
    }

    // The input pass comes first so that the manager sees the keys of this frame. Tick and
    // FrameTime() use the same value, which keeps the input and the cheats on one clock.
    void Frame() {
        Tick(world.frameTime);
        g_CheatManager.Update();
    }

    // A press of the key bound to the action: one frame down, one frame up.
    void Press(int32_t action) {
        uint8_t key = KeyOf(action);
        Keys()[key] = 0x80;
        Frame();
        // The release frame separates two presses of the same key, as in a sequence with "3 3". It
        // also makes a press cost two frames, which counts against the step time.
        Keys()[key] = 0;
        Frame();
    }

    // Long enough for every sequence to time out.
    void Idle() {
        // The comparison includes equality, so the frames add up to more than kStepTime instead of
        // just reaching it.
        for (float waited = 0.0f; waited <= CheatManager::kStepTime; waited += world.frameTime)
            Frame();
    }

    // The range is half open: 0 to 8 presses the first eight actions, and a later call from 8
    // presses the rest. A negative end stands for the whole sequence.
    void Enter(int32_t cheat, int32_t from = 0, int32_t to = -1) {
        const CCheat& record = g_CheatManager.Cheat(cheat);
        if (to < 0) to = record.sequenceLength;
        for (int32_t i = from; i < to; ++i)
            Press(record.sequence[i]);
    }

    // Texts pile up over the frames until a test clears them, so the front is the first one drawn
    // and the back the latest.
    std::vector<std::string> Messages() const {
        std::vector<std::string> texts;
        for (const MessageScreen::Text& text : screen.texts)
            texts.push_back(text.text + " @" + std::to_string(text.x) + "," + std::to_string(text.y) + " c" +
                            std::to_string(text.colour));
        return texts;
    }

    // Keyboard scan codes of the keys the built-in set binds the sequences' actions to.
    static uint8_t KeyOf(int32_t action) {
        static const uint8_t kDigits[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};
        switch (action) {
            case PL_ACTION_FLASH_UP:
                return 0xC8;
            case PL_ACTION_FLASH_DOWN:
                return 0xD0;
            case PL_ACTION_FLASH_LEFT:
                return 0xCB;
            case PL_ACTION_FLASH_RIGHT:
                return 0xCD;
            default:
                EXPECT_GE(action, PL_ACTION_FLASH_0);
                EXPECT_LE(action, PL_ACTION_FLASH_9);
                // The index relies on the digit actions being numbered consecutively:
                // PL_ACTION_FLASH_3 gives index 3 and the code 0x51.
                return kDigits[action - PL_ACTION_FLASH_0];
        }
    }

    FakeCheatWorld world;
    MessageScreen screen;
};

// Differs from the codes KeyOf returns, so pressing it cannot continue a sequence.
constexpr uint8_t kKeyA = 0x10;

TEST_F(CheatTest, TheListHoldsNineCheatsInTheManagersLastSlot) {
    EXPECT_EQ(g_ManagerTable[57], &g_CheatManager);
    EXPECT_STREQ(g_CheatManager.Name(), "g_CheatManager");
    EXPECT_FALSE(g_CheatManager.RunsWhilePaused());
    ASSERT_EQ(g_CheatManager.Count(), 9);
    struct Row {
        const char* name;
        int32_t length;
    };
    const Row rows[] = {{"God Mode", 12},    {"Infinite Ammo", 16}, {"Infinite batteries", 16},
                        {"No handicap", 16}, {"Explosive", 16},     {"Windy weather", 12},
                        {"Fly eyes", 16},    {"Drunk ?", 14},       {"Gimme a Knife", 16}};
    for (int32_t i = 0; i < 9; ++i) {
        const CCheat& cheat = g_CheatManager.Cheat(i);
        EXPECT_EQ(cheat.id, i);
        EXPECT_STREQ(cheat.name, rows[i].name);
        EXPECT_EQ(cheat.sequenceLength, rows[i].length) << rows[i].name;
    }
}

TEST_F(CheatTest, ASequenceTogglesItsFlagAndShowsTheChange) {
    world.frameTime = 0.125f;
    Enter(CheatManager::kGodMode);
    EXPECT_TRUE(g_GameConfig.Cheat.HeroInvincible);
    // "God Mode Enabled !" has 18 characters: 800 / 2 - 6 x 9.
    ASSERT_FALSE(screen.texts.empty());
    EXPECT_EQ(Messages().front(), "God Mode Enabled ! @346,50 c7");
    // Shown for two seconds of frames.
    screen.texts.clear();
    // These frames cover 3.75 s, so the count also proves that the message stops.
    for (int i = 0; i < 30; ++i)
        Frame();
    // 16 frames of 0.125 s: two ran during the last press, the last one reaches 0.
    EXPECT_EQ(screen.texts.size(), 13u);

    screen.texts.clear();
    Enter(CheatManager::kGodMode);
    EXPECT_FALSE(g_GameConfig.Cheat.HeroInvincible);
    ASSERT_FALSE(screen.texts.empty());
    EXPECT_EQ(screen.texts.front().text, "God Mode Disabled !");
}

TEST_F(CheatTest, MoreThanHalfASecondBetweenActionsStartsTheSequenceAgain) {
    struct Case {
        float frameTime;  // a press lasts two frames
        bool switched;
    };
    // At 0.3 s a frame, successive key-downs are 0.6 s apart and the progress is lost; at 0.2 s
    // they are 0.4 s apart and the sequence completes.
    for (const Case& c : {Case{0.3f, false}, Case{0.2f, true}}) {
        g_GameConfig.Cheat.InfiniteAmmo = false;
        g_CheatManager.Reset();
        world.frameTime = c.frameTime;
        Enter(CheatManager::kInfiniteAmmo);
        EXPECT_EQ(g_GameConfig.Cheat.InfiniteAmmo, c.switched) << c.frameTime;
    }
    // A pause in the middle: the rest of the sequence alone does nothing.
    world.frameTime = 0.1f;
    g_GameConfig.Cheat.InfiniteAmmo = false;
    Enter(CheatManager::kInfiniteAmmo, 0, 8);
    Idle();
    EXPECT_EQ(g_CheatManager.Cheat(CheatManager::kInfiniteAmmo).progress, 0);
    Enter(CheatManager::kInfiniteAmmo, 8);
    EXPECT_FALSE(g_GameConfig.Cheat.InfiniteAmmo);
}

TEST_F(CheatTest, AnotherKeyStartsTheSequenceAgain) {
    Enter(CheatManager::kInfiniteBatteries, 0, 5);
    const CCheat& cheat = g_CheatManager.Cheat(CheatManager::kInfiniteBatteries);
    EXPECT_EQ(cheat.progress, 5);
    Keys()[kKeyA] = 0x80;
    Frame();
    // No frame runs after this release, so the checks below see what the key-down frame left. The
    // input notices the release in the first frame of the next Enter.
    Keys()[kKeyA] = 0;
    EXPECT_EQ(cheat.progress, 0);
    EXPECT_EQ(cheat.stepTimer, 0.0f);
    // Its own repeated action is never a wrong key: "3 3" advances twice.
    Enter(CheatManager::kInfiniteBatteries, 0, 2);
    EXPECT_EQ(cheat.progress, 2);
}

TEST_F(CheatTest, OneShotCheatsRunEveryTime) {
    Enter(CheatManager::kGimmeAKnife);
    Enter(CheatManager::kGimmeAKnife);
    EXPECT_EQ(world.items, (std::vector<std::string>{"6,4", "6,4"}));
    int enabled = 0;
    for (const MessageScreen::Text& text : screen.texts)
        enabled += text.text == "Gimme a Knife Enabled !";
    EXPECT_GT(enabled, 0);
    // The second run leaves the state set: a one-shot cheat does not toggle back, so no "Disabled"
    // text may appear.
    EXPECT_TRUE(g_CheatManager.Cheat(CheatManager::kGimmeAKnife).state);
    for (const MessageScreen::Text& text : screen.texts)
        EXPECT_EQ(text.text.find("Disabled"), std::string::npos);

    world.items.clear();
    world.roomForItems = 3;
    Enter(CheatManager::kExplosive);
    EXPECT_EQ(world.items, (std::vector<std::string>{"2,3", "2,3", "2,3"}));  // until one is refused
}

TEST_F(CheatTest, FlagsSetInConfIniStartSwitchedOn) {
    g_GameConfig.Cheat.HeroInvincible = true;
    // Takes the flag over into the record's state, so the first sequence switches the cheat off.
    // The check on the front text also shows that the start itself announced nothing.
    g_CheatManager.OnEngineStart();
    EXPECT_TRUE(g_CheatManager.Cheat(CheatManager::kGodMode).state);
    Enter(CheatManager::kGodMode);
    EXPECT_FALSE(g_GameConfig.Cheat.HeroInvincible);
    EXPECT_EQ(screen.texts.front().text, "God Mode Disabled !");

    // A flag changed elsewhere is seen by the next update.
    g_GameConfig.Cheat.FlyEyes = true;
    Frame();
    EXPECT_TRUE(g_CheatManager.Cheat(CheatManager::kFlyEyes).state);
}

TEST_F(CheatTest, WithoutCommandCheatsNothingIsFollowedOrShown) {
    g_GameConfig.Cheat.UseCommandCheats = false;
    // The flag starts out set, so a sequence that was followed by mistake would show as the flag
    // turning false.
    g_GameConfig.Cheat.InfiniteAmmo = true;
    g_CheatManager.Reset();
    Enter(CheatManager::kInfiniteAmmo);
    EXPECT_TRUE(g_GameConfig.Cheat.InfiniteAmmo);
    EXPECT_EQ(g_CheatManager.Cheat(CheatManager::kInfiniteAmmo).progress, 0);
    EXPECT_TRUE(screen.texts.empty());

    // Nor without a hero; and the display switch hides only the message.
    g_GameConfig.Cheat.UseCommandCheats = true;
    world.hero = false;
    Enter(CheatManager::kInfiniteAmmo);
    EXPECT_TRUE(g_GameConfig.Cheat.InfiniteAmmo);
    world.hero = true;
    g_GameConfig.Cheat.DisplayCommandCheats = false;
    Enter(CheatManager::kInfiniteAmmo);
    EXPECT_FALSE(g_GameConfig.Cheat.InfiniteAmmo);
    EXPECT_TRUE(screen.texts.empty());
}

TEST_F(CheatTest, WindyWeatherNeedsTheCloth) {
    Enter(CheatManager::kWindyWeather);
    EXPECT_FALSE(g_CheatManager.Cheat(CheatManager::kWindyWeather).state);
    EXPECT_TRUE(screen.texts.empty());
    // The sequence waits on its last action until it times out.
    EXPECT_EQ(g_CheatManager.Cheat(CheatManager::kWindyWeather).progress, 11);
    // Without this pause the eleven accepted actions would still be pending when the next attempt
    // begins.
    Idle();
    world.cloth = true;
    Enter(CheatManager::kWindyWeather);
    EXPECT_FLOAT_EQ(world.air, 1.15f);
    Enter(CheatManager::kWindyWeather);
    EXPECT_FLOAT_EQ(world.air, 1.0f);
    EXPECT_FALSE(g_CheatManager.Cheat(CheatManager::kWindyWeather).state);
}

TEST_F(CheatTest, DrunkChangesTheHerosLookAt) {
    world.lookAtUsable = false;
    Enter(CheatManager::kDrunk);
    EXPECT_FALSE(g_CheatManager.Cheat(CheatManager::kDrunk).state);
    Idle();
    world.lookAtUsable = true;
    Enter(CheatManager::kDrunk);
    // Switching on asks for mode 4 and switching off for mode 6; the update count tells whether
    // the new mode was also applied at once.
    EXPECT_EQ(world.lookAtMode, 4);
    EXPECT_EQ(world.lookAtUpdates, 1);
    world.lookAtState = 0;  // not applied at once
    Enter(CheatManager::kDrunk);
    EXPECT_EQ(world.lookAtMode, 6);
    EXPECT_EQ(world.lookAtUpdates, 1);
    // Already in the mode asked: nothing to apply.
    world.lookAtState = 1;
    // The cheat was just switched off, so this sequence switches it on and asks for mode 4, which
    // the hero already has.
    world.lookAtMode = 4;
    Enter(CheatManager::kDrunk);
    EXPECT_EQ(world.lookAtUpdates, 1);
}

TEST_F(CheatTest, MessagesOfOneFrameStackDownwards) {
    // Short frames keep the first message alive: the sixteen presses of the second cheat take 32
    // frames or 1.6 s, less than the two seconds a message lasts. At 0.1 s a frame they would take
    // 3.2 s.
    world.frameTime = 0.05f;
    Enter(CheatManager::kNoHandicap);
    EXPECT_TRUE(g_CheatManager.IsNoHandicapOn());
    screen.texts.clear();
    Enter(CheatManager::kFlyEyes);
    // The last frame shows both, in list order.
    std::vector<std::string> messages = Messages();
    ASSERT_GE(messages.size(), 2u);
    // This text has 21 characters, and half of that is rounded down to 10: 400 - 6 x 10 = 340. The
    // next message lies 20 lower.
    EXPECT_EQ(messages[messages.size() - 2], "No handicap Enabled ! @340,50 c7");
    EXPECT_EQ(messages.back(), "Fly eyes Enabled ! @346,70 c7");
}

TEST(CheatEntries, AssignCopiesTheSequenceOnlyWhenItFits) {
    CCheat source;
    source.id = 7;
    std::snprintf(source.name, sizeof source.name, "%s", "God mode");
    source.sequenceLength = 3;
    source.sequence[0] = 11;
    source.sequence[1] = 12;
    source.sequence[2] = 13;
    source.oneShot = true;
    source.stepTimer = 0.25f;

    CCheat roomy;
    CCheat::Assign(roomy, source);
    EXPECT_EQ(roomy.id, 7);
    EXPECT_STREQ(roomy.name, "God mode");
    EXPECT_EQ(roomy.sequenceLength, 3);
    EXPECT_EQ(roomy.sequence[2], 13);
    EXPECT_TRUE(roomy.oneShot);
    EXPECT_EQ(roomy.stepTimer, 0.25f);

    // A capacity of 2 cannot take the source's three actions, so length and actions both stay.
    // Copying the length alone would describe actions the record does not hold.
    CCheat cramped;
    cramped.sequenceCapacity = 2;
    cramped.sequenceLength = 1;
    cramped.sequence[0] = 99;
    CCheat::Assign(cramped, source);
    EXPECT_EQ(cramped.id, 7);  // every other field is copied
    EXPECT_STREQ(cramped.name, "God mode");
    EXPECT_EQ(cramped.sequenceCapacity, 2);
    EXPECT_EQ(cramped.sequenceLength, 1);  // the sequence stays its own
    EXPECT_EQ(cramped.sequence[0], 99);
    EXPECT_EQ(cramped.sequence[1], 0);
}

}  // namespace
