// The resuscitation game on a mouse of the injected input backend and a screen that records what the
// game asks of it: the two buttons' 0.05 s window, the pulse's zones, the series and the passes, the
// blow released early or held to its end, and the two outcomes.
#include "game/hero/behaviors/hero_resuscitation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/platform/input/oxdev.h"
#include "engine/platform/input/oxdev_injected.h"
#include "game/core/input/input_config.h"
#include "game/core/input/input_game.h"
#include "game/hero/actions/hero_actions.h"
#include "game/hero/entity/hero_entity.h"
#include "game/objects/actors/actor_facial.h"
#include "game/objects/messages/entity_messages.h"
#include "game/resources/banks/resource_bank.h"
#include "game/ui/markup/command_markup.h"
#include "tests/game/objects/objects_fixture.h"

namespace zorva::test::hero_resuscitation {
namespace {

// A face that keeps the tracks it is asked to play.
class RecordingFace : public CActorFacialComponent {
  public:
    void Init(CActorEntity&) override {}
    void Update(CActorEntity&, bool, bool) override {}
    void Reset() override {}
    void Term() override {}
    const void* FindTrack(const char*) const override { return nullptr; }
    // Accepts the name and makes it current, so a later CurrentTrackName reports it. The order of
    // tracks is what the tests compare: a name played twice in a row would appear twice.
    bool PlayTrack(const char* name) override {
        tracks.emplace_back(name);
        current = name;
        return true;
    }
    // Leaves current as it is, so a stopped track is still reported as the current one.
    void StopTrack() override {}
    // Null until the first track is played, not an empty string.
    const char* CurrentTrackName() const override { return current.empty() ? nullptr : current.c_str(); }
    bool PlayFacialAnimByPath(const char*, float, float) override { return false; }
    void SetMood(int32_t) override {}
    bool SetMoodByName(const char*) override { return false; }
    int32_t Mood() const override { return 0; }
    bool MoodStarted() const override { return false; }
    bool IsPlaying() const override { return false; }
    void SelectEyeBones(bool) override {}
    std::vector<std::string> tracks;
    std::string current;
};

// The companion: the codes of the custom messages it gets.
class Companion : public CActorEntity {
  public:
    Companion() { classDesc = &CActorEntity::s_ClassDesc; }
    // Returns 1, as a receiver that has handled the message does, after keeping the code as text
    // so that whole sequences can be compared.
    int32_t OnMsgCustom(CEntity*, CMsgEntCustom& message) override {
        codes.emplace_back(message.params.Name());
        return 1;
    }
    std::vector<std::string> codes;
};

// Every call the game makes, as "call argument...".
class RecordingScreen : public IResuscitationScreen {
  public:
    // Keeps the pointer as well as the call, so that a test can check which listener is registered
    // and not just that one was.
    bool AddListener(CFlashScreen* l) override {
        listener = l;
        calls.push_back("add");
        return true;
    }
    void RemoveListener(CFlashScreen*) override {
        listener = nullptr;
        calls.push_back("remove");
    }
    void ShowRoot() override { calls.push_back("show"); }
    void Hide() override { calls.push_back("hide"); }
    void RestartMovie(const char* label) override { calls.push_back(std::string("restart ") + label); }
    // Not recorded: the exact comparisons of the call list would otherwise depend on how often the
    // input is refreshed.
    void UpdateInput() override {}
    // The flag becomes the last word, so a clip sent to a label and left running ("goto /breath
    // inspiration_pc play") differs from one that is halted there ("goto /breath breath_out_pc
    // stop").
    bool GotoLabel(const char* clip, const char* label, bool playing) override {
        calls.push_back(std::string("goto ") + clip + " " + label + (playing ? " play" : " stop"));
        return true;
    }
    bool RewindAndStop(const char* clip) override {
        calls.push_back(std::string("rewind ") + clip);
        return true;
    }
    bool Stop(const char* clip) override {
        calls.push_back(std::string("stop ") + clip);
        return true;
    }
    void SetVariableInt(const char* name, int32_t value) override {
        calls.push_back(std::string("set ") + name + " " + std::to_string(value));
    }
    // Answers a fixed label for the movie's pulse frame and an empty text for other names. The
    // label comes back in the call list: a good press is expected to send the action clip to
    // "pulse3". Reading a variable is not recorded.
    std::string GetVariable(const char* name) override {
        return std::string(name) == "/:pulse_frame" ? "pulse3" : "";
    }
    // Compares whole strings, arguments included; "goto /breath" alone would not match a longer
    // call.
    bool Has(const std::string& call) const {
        for (const std::string& c : calls)
            if (c == call) return true;
        return false;
    }

    std::vector<std::string> calls;
    CFlashScreen* listener = nullptr;
};

// Replaces the points where the behavior reaches out of itself: the screen it may take, the end of
// the current animation, the companion's layer and the way back to the locomotion. The rest of the
// state machine runs as it is, so a test steers it with buttons, movie events and the ended flag.
class TestResuscitation : public CHeroResuscitationBehavior {
  public:
    IResuscitationScreen* QteScreen() override { return screen; }
    bool AnimationEnded() const override { return ended; }
    void SetCompanionLayerValue(float value) override { layerValues.push_back(value); }
    // Counts the request without carrying it out, so the behavior keeps its state and a test can
    // see where the frame stopped.
    void SwitchToMove() override { ++switches; }

    // The screen that QteScreen offers. The behavior's own Screen, with a capital, is the one it
    // has taken; the two are set separately in the fixture.
    IResuscitationScreen* screen = nullptr;
    // Stays set until a test clears it, so each state that waits for its animation ends on its
    // next frame while this is true.
    bool ended = false;
    std::vector<float> layerValues;
    int switches = 0;
};

// The pad in use, as the options say.
class PadGame : public IInputGame {
  public:
    // Both flags are needed by the rumble test: one selects the pad's prompts and action, the
    // other allows the motors.
    uint32_t OptionFlags() const override { return kOptionPadInUse | kOptionVibration; }
    float Sensitivity1() const override { return 0.5f; }
    float Sensitivity2() const override { return 0.5f; }
    bool IsPaused() const override { return false; }
    IInputHero* Hero() const override { return nullptr; }
};

// Wires a bare hero, the behavior and a fake mouse by hand. The behavior starts without a taken
// screen and without a companion; Massaging supplies both, and the tests of Begin and of MIRL go
// through the real way in.
class ResuscitationTest : public ObjectModelTest {
  protected:
    ResuscitationTest() {
        // Chosen against the 0.05 s window of the two buttons: two frames apart is 0.04 s and
        // inside it, three frames apart is 0.06 s and outside.
        frameTime = 0.02f;
        hero.Load(nullptr, oxXMBNode::Empty());
        hero.classDesc = &VoskarEntity::s_ClassDesc;
        game.classDesc = &CHeroResuscitationBehavior::s_ClassDesc;
        game.owner = &hero;
        game.screen = &screen;
        StartMouse();
    }
    ~ResuscitationTest() override {
        // Some tests store addresses of their own locals in these pointers and in the input game.
        // Those locals are gone by the time this runs, so the pointers are overwritten here before
        // the members themselves are destroyed.
        hero.facialFx = nullptr;
        companion.facialFx = nullptr;
        hero.inputConfig = nullptr;
        SetInputGame(nullptr);
        // The companion is declared after the game and is therefore destroyed before it; the
        // reference has to go first.
        game.companion.Reset();
        game.Screen = nullptr;
        game.owner = nullptr;
        // The input library works in the memory held by block, so it is shut down while that
        // memory still exists. The check covers a StartMouse that failed before the library was
        // up.
        if (g_oxDev.initialised) g_oxDev.Term();
        // The backend is a member of this fixture and the library's pointer to it is global, so it
        // must not outlast the test.
        oxDevSetBackend(nullptr);
    }
    void StartMouse() {
        mouse = backend.AddMouse(3);
        oxDevSetBackend(&backend);
        // A reference to the global parameters: the reset below clears what an earlier test left
        // in them.
        oxDevInitParams& params = g_oxDev.params;
        params = {};
        params.mice = 1;
        params.actionCount = 115;
        params.linkCount = 690;
        // The estimate gets extra room for the actions and links, and the sum is taken twenty
        // times over. The two counts must match those put into params above.
        const uint32_t size =
            (oxDevEstimateMemory(params) + 115 * sizeof(oxDevAction) + 690 * sizeof(oxDevLink)) * 20;
        // aligned_alloc wants a size that is a multiple of the alignment, so it is rounded up: 100
        // would become 115 / 16 * 16 = 112. The library is told the unrounded size, which is never
        // more than the block holds.
        block.reset(static_cast<uint8_t*>(std::aligned_alloc(16, (size + 15) / 16 * 16)));
        params.memory = block.get();
        params.memorySize = size;
        // A failed ASSERT leaves just this function, which is why it is not written in the
        // constructor itself; GoogleTest then skips the test body.
        ASSERT_EQ(g_oxDev.Init(), 0u);
    }
    // One frame: the buttons as given (down or up), the input library's update, the game's frame.
    void Frame(bool button0, bool button1) {
        // The raw state goes in before oxDevReadAll, so a change of a button is seen by the game
        // in the same frame. A press is a change from up to down: a button held over two frames is
        // pressed once.
        backend.device(mouse).mouse.buttons[0] = button0 ? 0x80 : 0;
        backend.device(mouse).mouse.buttons[1] = button1 ? 0x80 : 0;
        oxDevReadAll();
        oxDevUpdate(frameTime);
        oxDevOutputAll();
        game.Manage();
    }
    void Event(const char* name) {
        // The listener gets the name both packed and as text. It must report the command as
        // handled, so a misspelt event stops here and does not pass as an event without effect.
        ASSERT_TRUE(game.FlashListener.OnCommand(nullptr, PackString8ToU64(name), name));
    }
    // In the massage with the companion known and the screen taken.
    void Massaging() {
        game.companion.Assign(&companion);
        // Given directly, without AddListener, so the recorded calls hold no "add" unless Begin
        // was run.
        game.Screen = &screen;
        game.SetState(CHeroResuscitationBehavior::kMassage);
        // Entering the massage may already send codes and calls. They are dropped, so a test sees
        // just what follows.
        companion.codes.clear();
        screen.calls.clear();
    }
    // One good press in the ok zone, both buttons in the same frame, and its animation to its end.
    void GoodPress() {
        Frame(false, false);  // the buttons up first, so that the press is new
        // The zone has to be open before the press, since without one the buttons are not looked
        // at.
        Event("boutonok");
        Frame(true, true);
        ASSERT_EQ(game.state, CHeroResuscitationBehavior::kMassageGood);
        // Lets the buttons up while the good press is still playing; the animation is ended
        // afterwards.
        Frame(false, false);
        game.ended = true;
        Frame(false, false);
        // Cleared again, or the next good press would end on its first frame and not at the point
        // this helper chooses.
        game.ended = false;
        ASSERT_EQ(game.state, CHeroResuscitationBehavior::kMassage);
    }

    oxDevInjectedBackend backend;
    int32_t mouse = 0;
    struct FreeBlock {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<uint8_t, FreeBlock> block;
    VoskarEntity hero;
    TestResuscitation game;
    Companion companion;
    RecordingScreen screen;
};

using Codes = std::vector<std::string>;

// The window runs from the first button to the second, and the first may be up again by then:
// button 0 goes down for one frame, and button 1 follows two or three frames later.
TEST_F(ResuscitationTest, TheTwoButtonsMakeOnePressWithinFiveHundredthsOfASecondAndNoneLater) {
    struct Case {
        int framesApart;  // 0.02 s each
        int32_t state;
    };
    for (const Case c :
         {Case{2, CHeroResuscitationBehavior::kMassageGood}, Case{3, CHeroResuscitationBehavior::kMassage}}) {
        SCOPED_TRACE(c.framesApart);
        Massaging();
        // The first case ends in a good press and raises the count; the check for 1 further down
        // relies on starting from 0.
        game.MassageCount = 0;
        Event("boutonok");
        Frame(true, false);
        for (int i = 1; i < c.framesApart; ++i)
            Frame(false, false);
        Frame(false, true);
        EXPECT_EQ(game.state, c.state);
        // Takes both buttons up, so the next round's presses are new ones.
        Frame(false, false);
    }
    // The good press: its track of the movie, the mouse's clip and the next pulse's number.
    Massaging();
    Event("boutonok");
    Frame(true, false);
    Frame(false, false);
    Frame(false, true);
    EXPECT_EQ(game.MassageCount, 1);
    // A pair of buttons is one press and sends one code, not one for each button.
    EXPECT_EQ(companion.codes, Codes{"RUB1"});
    // The pulse number is one more than the presses done: after the first good press the movie is
    // told 2.
    EXPECT_EQ(screen.calls, (Codes{"goto /stick_mirel/action pulse3 play", "goto /stick_mirel/mouse on play",
                                   "set /:num_pulse 2"}));
}

TEST_F(ResuscitationTest, WithoutAZonePressesAreNotLookedAtAndALateZoneWithoutAGoodPressChangesNothing) {
    Massaging();
    // Both buttons in one frame would be a good press if a zone were open.
    Frame(true, true);
    EXPECT_EQ(game.state, CHeroResuscitationBehavior::kMassage);
    // The pulse has passed, but no good press has been made in this series, so there is nothing to
    // lose and the state stays.
    Event("btnafter");
    Frame(false, false);
    EXPECT_EQ(game.state, CHeroResuscitationBehavior::kMassage);
    EXPECT_FALSE(game.ZoneLate) << "the late zone is cleared";
    EXPECT_TRUE(companion.codes.empty());
}

TEST_F(ResuscitationTest, AnEarlyPressFailsTheSeriesAndALateZoneAfterAGoodPressMissesIt) {
    Massaging();
    GoodPress();
    Event("btnbefor");
    Frame(true, true);
    EXPECT_EQ(game.state, CHeroResuscitationBehavior::kMassageBad);
    // The good press had raised the count to 1, so the series really starts again.
    EXPECT_EQ(game.MassageCount, 0);
    // GoodPress leaves STD1 as the last code, so this RUB1 comes from the failed press itself.
    EXPECT_EQ(companion.codes.back(), "RUB1");
    // The failure shows for a second, then the massage again.
    screen.calls.clear();
    // Quarter seconds add up exactly in binary: after four frames the time is 1.0 s and the
    // failure still shows, and the fifth frame leaves it.
    frameTime = 0.25f;
    for (int i = 0; i < 4; ++i)
        Frame(false, false);
    EXPECT_EQ(game.state, CHeroResuscitationBehavior::kMassageBad);
    // The calls were cleared after the frame of the bad press, so the failed clip starts on a
    // later frame, and once over the four.
    EXPECT_EQ(screen.calls, (Codes{"goto /stick_mirel/action failed play", "set /:num_pulse 1"}));
    Frame(false, false);
    EXPECT_EQ(game.state, CHeroResuscitationBehavior::kMassage);
    EXPECT_FALSE(screen.Has("restart massage_on")) << "only after a breath";
    // Back to the short frame that the good press below is timed with.
    frameTime = 0.02f;
    // After a blow the bad press says "RUB2".
    game.BreathCyclesDone = 1;
    game.CyclesToSucceed = 3;
    Event("btnbefor");
    Frame(true, true);
    EXPECT_EQ(companion.codes.back(), "RUB2");
    // Skips the second that the failure would show for.
    game.SetState(CHeroResuscitationBehavior::kMassage);
    GoodPress();
    // After a good press the late zone is enough on its own: no button is pressed, and the series
    // is lost all the same.
    Event("btnafter");
    Frame(false, false);
    EXPECT_EQ(game.state, CHeroResuscitationBehavior::kMassageMissed);
    EXPECT_EQ(game.MassageCount, 0);
}

TEST_F(ResuscitationTest, TheFirstSeriesSaysRtobAndTheLaterPassesStd2AndRub2) {
    Massaging();
    for (int i = 0; i < game.MassagesPerSeries; ++i)
        GoodPress();
    // Each press sends its code when it is made and STD1 when its animation is over. Five pairs
    // also pin MassagesPerSeries at 5.
    EXPECT_EQ(companion.codes,
              (Codes{"RUB1", "STD1", "RUB1", "STD1", "RUB1", "STD1", "RUB1", "STD1", "RUB1", "STD1"}));
    companion.codes.clear();
    // The full series is noticed by the next frame of the massage, not by the last good press,
    // which has already gone back to the massage.
    Frame(false, false);
    EXPECT_EQ(game.state, CHeroResuscitationBehavior::kFirstMassageToBreath);
    EXPECT_EQ(companion.codes, Codes{"RTOB"});
    EXPECT_TRUE(screen.Has("restart massage_exit"));
    // Left set through the states below, so each one that waits for its animation takes a single
    // frame.
    game.ended = true;
    Frame(false, false);
    EXPECT_EQ(game.state, CHeroResuscitationBehavior::kBreathPrepare);
    EXPECT_TRUE(game.SecondPass);
    // The breath not taken in time: back to the massage of the second pass.
    game.BreathDuration = 0;
    screen.calls.clear();
    Frame(false, false);
    EXPECT_EQ(game.state, CHeroResuscitationBehavior::kBreathWait);
    EXPECT_EQ(screen.calls, (Codes{"show", "restart breath_in", "goto /breath inspiration_pc play"}));
    Frame(false, false);
    EXPECT_TRUE(game.BreathFailed) << "no duration times the wait out at once";
    // Bounded, so a state that does not return to the massage fails the assertion below and does
    // not hang the run. Sixty frames are 1.2 s.
    for (int i = 0; i < 60 && game.state != CHeroResuscitationBehavior::kMassage; ++i)
        Frame(false, false);
    ASSERT_EQ(game.state, CHeroResuscitationBehavior::kMassage);
    // The good presses below end their animations themselves, starting from a flag that is down.
    game.ended = false;
    companion.codes.clear();
    for (int i = 0; i < game.MassagesPerSeries; ++i)
        GoodPress();
    EXPECT_EQ(companion.codes.front(), "RUB2");
    EXPECT_EQ(companion.codes[1], "STD2");
    companion.codes.clear();
    // The second pass takes another state on the way to the breath, and that one sends no code.
    Frame(false, false);
    EXPECT_EQ(game.state, CHeroResuscitationBehavior::kMassageToBreath);
    EXPECT_TRUE(companion.codes.empty()) << "no second RTOB";
}

// From the wait for the breath, button 0 held: inhale, hold, blow.
class BlowTest : public ResuscitationTest {
  protected:
    void Blowing() {
        Massaging();
        game.SetState(CHeroResuscitationBehavior::kBreathWait);
        // Stays true for the whole blow, which shows that the blow is ended by its time or the
        // button, not by the animation. The states after the blow then last one frame each.
        game.ended = true;
        Frame(true, false);
        ASSERT_EQ(game.state, CHeroResuscitationBehavior::kBreathInhale);
        Frame(true, false);
        ASSERT_EQ(game.state, CHeroResuscitationBehavior::kBreathHold);
        Frame(true, false);
        ASSERT_EQ(game.state, CHeroResuscitationBehavior::kBlow);
        companion.codes.clear();
        // Emptied so that front() is the first value of the blow and back() the latest.
        game.layerValues.clear();
    }
};

TEST_F(BlowTest, ABlowReleasedAtHalfSetsTheLayerBackToZeroSaysStd2AndResumesTheBreath) {
    Blowing();
    frameTime = 0.25f;
    for (int i = 0; i < 6; ++i)
        Frame(true, false);  // 1.5 s of the 3
    ASSERT_EQ(game.state, CHeroResuscitationBehavior::kBlow);
    // The layer is set before the frame's time is added: the sixth frame writes 1.25 / 3, about
    // 0.417, although 1.5 s have run when it ends.
    EXPECT_FLOAT_EQ(game.layerValues.back(), 1.25f / 3.0f);
    // Letting button 0 go breaks the blow off in the same frame.
    Frame(false, false);
    EXPECT_EQ(game.state, CHeroResuscitationBehavior::kBlowInterrupted);
    EXPECT_FLOAT_EQ(game.layerValues.back(), 0.0f);
    EXPECT_EQ(companion.codes, Codes{"STD2"});
    EXPECT_TRUE(screen.Has("rewind /breath/engine"));
    Frame(false, false);
    EXPECT_EQ(game.state, CHeroResuscitationBehavior::kBreathResume);
    Frame(false, false);
    EXPECT_EQ(game.state, CHeroResuscitationBehavior::kBreathWait);
    // The interrupted blow does not count, and the player is back at the wait with the same number
    // still to do.
    EXPECT_EQ(game.BreathCyclesDone, 0);
}

TEST_F(BlowTest, AFullBlowSaysBtrrAndCountsOneCycle) {
    Blowing();
    frameTime = 0.25f;
    // Eleven quarter seconds make 2.75 s, still short of 3; the twelfth reaches 3.0 exactly and
    // completes the blow, so reaching the duration is enough.
    for (int i = 0; i < 11; ++i)
        Frame(true, false);
    ASSERT_EQ(game.state, CHeroResuscitationBehavior::kBlow);
    Frame(true, false);
    EXPECT_EQ(game.state, CHeroResuscitationBehavior::kBlowComplete);
    EXPECT_EQ(companion.codes, Codes{"BTRR"});
    EXPECT_EQ(game.BreathCyclesDone, 1);
    // Reset on completion, so the next blow starts from nothing.
    EXPECT_FLOAT_EQ(game.BlowTime, 0.0f);
    EXPECT_TRUE(screen.Has("goto /breath breath_out_pc stop"));
    // The animation counts as ended, so the completed blow gives way to the massage, this time
    // with massage_on restarted.
    Frame(false, false);
    EXPECT_EQ(game.state, CHeroResuscitationBehavior::kMassage);
    EXPECT_TRUE(screen.Has("restart massage_on"));
}

// A blow of no duration would divide by zero: its layer value is full, and it completes at once.
TEST_F(BlowTest, ABlowOfNoDurationIsFullAtOnce) {
    Blowing();
    game.BreathDuration = 0;
    Frame(true, false);
    // The first value after the clearing in Blowing, so it belongs to the one frame run here.
    EXPECT_FLOAT_EQ(game.layerValues.front(), 1.0f);
    EXPECT_EQ(game.state, CHeroResuscitationBehavior::kBlowComplete);
}

// With two blows needed, 2 of 2 gives success, and a total of 60.0 s is already the time limit,
// while 59.5 s goes on to the wait. Both checks are made in one frame, time first, so two blows at
// 60 s send DEAD and then SUCC.
TEST_F(ResuscitationTest, TheBlowsToSucceedSaySuccTheTimeLimitDeadAndBothGoBackToTheLocomotion) {
    struct Case {
        int32_t cycles;
        float total;
        Codes codes;
    };
    for (const Case& c : {Case{2, 0.0f, {"SUCC"}}, Case{1, 60.0f, {"DEAD"}}, Case{2, 60.0f, {"DEAD", "SUCC"}},
                          Case{1, 59.5f, {}}}) {
        SCOPED_TRACE(c.total);
        game.companion.Assign(&companion);
        companion.codes.clear();
        game.switches = 0;
        // Written directly and not through SetState, so no entry step disturbs the values set
        // below.
        game.state = CHeroResuscitationBehavior::kBreathResume;
        game.ended = true;
        game.CyclesToSucceed = 2;
        game.BreathCyclesDone = c.cycles;
        game.TotalTime = c.total;
        Frame(false, false);
        EXPECT_EQ(companion.codes, c.codes);
        // Each outcome asks for the locomotion itself, so the case with both codes asks twice.
        EXPECT_EQ(game.switches, int(c.codes.size()));
        EXPECT_EQ(game.state, c.codes.empty() ? CHeroResuscitationBehavior::kBreathWait
                                              : CHeroResuscitationBehavior::kBreathResume)
            << "an outcome ends the frame";
    }
}

TEST_F(ResuscitationTest, MirlNamesTheCompanionWhoseMassageStartsWithStd1) {
    CMsgEntCustom mirl("MIRL", 0.0f, 0.0f);
    // The sender is kept as the companion, yet the result is 0, the value of a message not
    // handled.
    EXPECT_EQ(game.OnMsgCustom(&companion, mirl), 0);
    EXPECT_EQ(game.Companion(), &companion);
    // This state waits for the companion to be known, which the message has just settled; one
    // frame is enough.
    game.state = CHeroResuscitationBehavior::kWaitCompanion;
    Frame(false, false);
    EXPECT_EQ(game.state, CHeroResuscitationBehavior::kMassage);
    EXPECT_EQ(companion.codes, Codes{"STD1"});
}

TEST_F(ResuscitationTest, BeginStartsTheScreenOnMassageOnWithTheMousesOrThePadsPromptAndEndLetsItGo) {
    for (const bool pad : {false, true}) {
        SCOPED_TRACE(pad);
        // Lives for one round, so the global pointer to it is taken back at the end of the loop
        // body.
        PadGame padGame;
        if (pad) SetInputGame(&padGame);
        screen.calls.clear();
        // The second round has to start as hidden for "show" to be called again.
        game.ScreenShown = false;
        int32_t start = -1, arguments[2] = {-1, -1};
        game.Begin(nullptr, start, arguments);
        // The order counts: the listener is added before the movie is shown and restarted, and the
        // prompt is chosen last, "on_pc" for the mouse and "on" for the pad.
        EXPECT_EQ(screen.calls,
                  (Codes{"add", "show", "restart massage_on",
                         std::string("goto /stick_mirel ") + (pad ? "on" : "on_pc") + " play"}));
        EXPECT_TRUE(game.ScreenShown);
        EXPECT_EQ(screen.listener, &game.FlashListener);
        game.End(nullptr);
        // The listener is gone and yet "hide" is the last call, so the removal comes before the
        // hiding.
        EXPECT_EQ(screen.calls.back(), "hide");
        EXPECT_EQ(screen.listener, nullptr);
        EXPECT_EQ(game.Screen, nullptr);
        SetInputGame(nullptr);
    }
}

// The services the hand layers are refreshed through: the slots and modes asked.
class RefreshServices : public CHeroActionServices {
  public:
    void RefreshHandLayers(VoskarEntity&, int32_t slot, uint32_t mode) override {
        asked.push_back(std::to_string(slot) + " " + std::to_string(mode));
    }
    std::vector<std::string> asked;
};

TEST_F(ResuscitationTest, BeginRefreshesTheLeftThenTheRightHandLayer) {
    RefreshServices services;
    SetHeroActionServices(&services);
    CHeroLayerBehavior left, right;
    // Slot 2 is the left hand and slot 1 the right. The refresh goes 2 then 1, the reverse of the
    // index order, and the recorded list checks that order.
    hero.layerBehaviors[2] = &left;
    hero.layerBehaviors[1] = &right;
    int32_t start = -1, arguments[2] = {-1, -1};
    game.Begin(nullptr, start, arguments);
    EXPECT_EQ(services.asked, (Codes{"2 33", "1 33"}));
    // The slots hold addresses of this test's locals, so they are emptied before the scene is
    // ended and the hero torn down.
    hero.layerBehaviors[1] = hero.layerBehaviors[2] = nullptr;
    game.End(nullptr);
    SetHeroActionServices(nullptr);
}

// Four children give three entries: the two with a text each give it, and the two in the middle,
// one without the attribute and one with a number in it, leave a single empty entry between them.
// The earlier "old" is gone, so the list is replaced and not extended.
TEST_F(ResuscitationTest, TheFacialListTakesEachChildsFacialFxText) {
    const std::vector<uint8_t> image = XmbImageFromJson(R"({"name": "L", "type": "L", "children": [
        {"name": "E", "type": "E", "children": [{"name": "FacialFX", "type": "STRING", "value": "Pant"}]},
        {"name": "E", "type": "E", "children": []},
        {"name": "E", "type": "E", "children": [{"name": "FacialFX", "type": "SINT32", "value": 5}]},
        {"name": "E", "type": "E", "children": [{"name": "FacialFX", "type": "STRING", "value": "Sigh"}]}]})");
    std::vector<uint8_t> copy = image;
    const oxXMBNode root = oxXMBNode::InitFromBuffer(copy.data(), copy.size());
    std::vector<std::string> list = {"old"};
    CHeroResuscitationBehavior::ReadFacialTrackList(list, root);
    EXPECT_EQ(list, (Codes{"Pant", "", "Sigh"}));
}

TEST_F(ResuscitationTest, TheHerosTracksFollowThePressesAndTheCompanionsThePass) {
    RecordingFace face, companionFace;
    hero.facialFx = &face;
    companion.facialFx = &companionFace;
    // Indexed by the press within the series: the first good press plays Press0, the second
    // Press1.
    game.MassageFacials = {"Press0", "Press1"};
    game.FailFacials = {"Fail"};
    game.PhaseFacials = {"Massage", "Prepare", "Blow"};
    // The first entry goes with the first pass and the second with the later passes, as SecondPass
    // decides.
    game.CompanionFacials = {"First", "Later", "Unused", "Blown"};
    Massaging();
    GoodPress();
    EXPECT_EQ(face.tracks, (Codes{"Massage", "Press0"})) << "two frames of the massage, one track";
    EXPECT_EQ(companionFace.tracks, Codes{"First"});
    GoodPress();
    // The full order is Massage, Press0, Massage, Press1: the massage's track returns between two
    // presses, which puts the second press at index 3.
    EXPECT_EQ(face.tracks.at(3), "Press1");
    Event("btnbefor");
    // The buttons up for one frame in the early zone, which alone does not fail the series.
    Frame(false, false);
    Frame(true, true);
    EXPECT_EQ(face.tracks.back(), "Fail");
    game.SecondPass = true;
    Frame(false, false);
    EXPECT_EQ(companionFace.tracks.back(), "Later");
}

TEST_F(ResuscitationTest, WithThePadTheRubActionPressesAndAFailureRumblesOnce) {
    PadGame padGame;
    SetInputGame(&padGame);
    CInputConfig config;
    config.flags = CInputConfig::kComplete;
    // The configuration covers the whole range of the player's actions, the rub among them.
    config.firstAction = 0;
    config.endAction = PL_ACTION_COUNT;
    oxDevChannel motor;
    config.motors[0].channel = &motor;
    hero.inputConfig = &config;
    Massaging();
    Event("boutonok");
    // The state is written into the library directly and the game is run without Frame, so no
    // library update comes between the write and the game's reading of it. One action is a whole
    // press; the pair of buttons belongs to the mouse.
    g_oxDev.actions[PL_ACTION_RES_RUB].state = kActionPressed | kActionDown;
    game.Manage();
    EXPECT_EQ(game.state, CHeroResuscitationBehavior::kMassageGood);
    // The pad lights the clips of its two sticks where the mouse has one clip.
    EXPECT_EQ(screen.calls, (Codes{"goto /stick_mirel/action pulse3 play", "goto /stick_mirel/ls on play",
                                   "goto /stick_mirel/rs on play", "set /:num_pulse 2"}));
    game.SetState(CHeroResuscitationBehavior::kMassageMissed);
    game.Manage();
    EXPECT_EQ(config.motors[0].active, 1);
    EXPECT_FLOAT_EQ(config.motors[0].activeTime, 0.05f);
    EXPECT_FLOAT_EQ(config.motors[0].intensity, 1.0f);
    // A marker value: a restart would set it back to 0.05.
    config.motors[0].activeTime = 7.0f;
    game.Manage();
    EXPECT_FLOAT_EQ(config.motors[0].activeTime, 7.0f) << "a running motor is not restarted";
    // The device is global, so the pressed action must not reach the next test.
    g_oxDev.actions[PL_ACTION_RES_RUB].state = 0;
}

TEST_F(ResuscitationTest, TheResetLetsTheScreenGoAndTheUnloadEmptiesTheLists) {
    Massaging();
    Event("boutonok");
    game.TotalTime = 9.0f;
    game.ResetRuntime();
    // The pulse number still reaches the screen after the listener is removed, so the screen is
    // let go of last. No "hide" is sent here, unlike at the end of the behavior.
    EXPECT_EQ(screen.calls, (Codes{"remove", "set /:num_pulse 1"}));
    EXPECT_EQ(game.Screen, nullptr);
    EXPECT_FALSE(game.ZoneOk);
    EXPECT_EQ(game.Companion(), nullptr);
    EXPECT_FLOAT_EQ(game.TotalTime, 0.0f);
    // Filled after the reset, so it is ClearRuntime that empties them.
    game.FailFacials = {"Fail"};
    game.MassageFacials = game.PhaseFacials = game.CompanionFacials = {"x"};
    game.ClearRuntime();
    EXPECT_TRUE(game.FailFacials.empty() && game.MassageFacials.empty() && game.PhaseFacials.empty() &&
                game.CompanionFacials.empty());
    // The states run from 0 to 15; a number past the last has no name and gives null.
    EXPECT_STREQ(game.HeroStateName(15), "BlowComplete");
    EXPECT_EQ(game.HeroStateName(16), nullptr);
}

}  // namespace
}  // namespace zorva::test::hero_resuscitation
