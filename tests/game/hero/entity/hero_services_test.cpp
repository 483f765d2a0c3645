/*
 * Exercises the hero entity's services by calling its message handlers and frame helpers directly,
 * then reading the fields, rumble motors and behaviour requests they leave behind.
 * HeroServicesTest binds the global clocks, input game and actor world that those services read,
 * and unbinds them again; the AI and hand fixtures build on it and load the hero from JSON turned
 * into a binary XMB image. Behaviours are mostly locals of a test handed over as raw pointers, so
 * tests clear runningBehavior and the layers before those locals go away. Several checks depend on
 * state left by the step before, so the order of calls within a test matters.
 */
#include "game/hero/entity/hero_services.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/anim/graph/anm_variables.h"
#include "engine/platform/input/oxdev.h"
#include "engine/platform/xmb/xmb_node.h"
#include "game/ai/proxies/ai_proxy.h"
#include "game/core/config/game_config.h"
#include "game/core/input/input_actions.h"
#include "game/core/input/input_config.h"
#include "game/core/input/input_game.h"
#include "game/hero/entity/hero_entity.h"
#include "game/hero/entity/hero_startup.h"
#include "game/objects/actors/actor_world.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/actor_messages.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/motions/curve.h"
#include "game/objects/registry/object_banks.h"
#include "game/objects/registry/object_host.h"
#include "game/resources/banks/resource_bank.h"
#include "tools/content/data/xmb_tree.h"
#include "tools/content/json.h"

namespace {

// Installs itself as the global object banks for as long as it lives and owns the memory it hands
// out. In the fixture it is declared before the hero, so it is destroyed after him and his arena
// blocks outlive him.
class ServiceBanks : public CObjectBanks {
  public:
    ServiceBanks() { SetObjectBanks(this); }
    ~ServiceBanks() override {
        SetObjectBanks(nullptr);
        for (void* b : blocks)
            std::free(b);
    }
    void* FindKindObject(const CResourceBank*, uint32_t, uint64_t) override { return nullptr; }
    void* ArenaAlloc(CResourceBank*, size_t bytes) override {
        // calloc gives zeroed memory, and a request for 0 bytes is raised to 1 because calloc may
        // return null for an empty block.
        blocks.push_back(std::calloc(1, bytes ? bytes : 1));
        return blocks.back();
    }
    std::vector<void*> blocks;
};

// Wraps the given child nodes in a root node of type HeroItem and takes them from JSON through a
// tree to image bytes. An empty string gives a root without children. The checks do not stop the
// function, so a parse error shows as a test failure with its text and the later steps still run.
std::vector<uint8_t> Image(const std::string& children) {
    JsonValue value;
    XmbTree tree;
    std::vector<uint8_t> image;
    std::string error;
    EXPECT_TRUE(
        ParseJson(R"({"name": "Hero", "type": "HeroItem", "children": [)" + children + "]}", &value, &error))
        << error;
    EXPECT_TRUE(XmbTreeFromJson(value, &tree, &error)) << error;
    EXPECT_TRUE(WriteXmbImage(tree, false, &image, &error)) << error;
    return image;
}

// A behaviour of a class code that notes the request codes it is started with; as the locomotion it also
// answers the switch queries.
class RequestedBehavior : public CBehavior, public IHeroSwitchQueries, public IHeroPartnerBehavior {
  public:
    // The class description is a member and classDesc points at it, so a copied object would point
    // at the description of the one it was copied from. The tests therefore pass these behaviours
    // by pointer.
    explicit RequestedBehavior(const char* code) {
        desc.code = MakeClassCode(code);
        desc.defaultStartState = 0;
        classDesc = &desc;
    }
    // Notes the first argument, which is the request code, or -2 when started without arguments, a
    // value that none of the expected codes has. An empty list thus means that no start was
    // requested at all.
    int32_t GetStartState(const int32_t* arguments) override {
        requests.push_back(arguments ? arguments[0] : -2);
        return 1;
    }
    bool ReportsSwitch() const override { return reports; }
    bool LeftSwitchCancels() const override { return leftCancels; }
    bool RightSwitchCancels() const override { return rightCancels; }
    void SetPartner(CEntity* entity) override { partner = entity; }

    CBehaviorClassDesc desc;
    std::vector<int32_t> requests;
    bool reports = true;
    bool leftCancels = false;
    bool rightCancels = false;
    CEntity* partner = nullptr;
};

// The tests change only the option flags; vibration is on unless a test clears it.
class TestInputGame : public IInputGame {
  public:
    uint32_t OptionFlags() const override { return flags; }
    float Sensitivity1() const override { return 0.5f; }
    float Sensitivity2() const override { return 0.5f; }
    bool IsPaused() const override { return false; }
    IInputHero* Hero() const override { return nullptr; }
    uint32_t flags = kOptionVibration;
};

class RealTimeWorld : public CActorWorld {
  public:
    float RealFrameTime() override { return realDt; }
    float realDt = 0.1f;
};

class HeroServicesTest : public ::testing::Test {
  protected:
    // The hero is already constructed here, but these globals must be bound before a test calls
    // his services. The clock stands at 10 seconds, a value the AI tests measure his age from.
    void SetUp() override {
        BindObjectHost(&frameTime_, &paused_, nullptr);
        BindGameAbsoluteTime(&gameTime_);
        SetInputGame(&inputGame_);
        SetActorWorld(&world_);
        config_.motors[0].channel = &channels_[0];
        config_.motors[1].channel = &channels_[1];
        hero_.inputConfig = &config_;
        g_GameConfig.Cheat.HeroInvincible = false;
    }
    void TearDown() override {
        // The behaviour list points into slots_, which is declared after the hero and so destroyed
        // before him. Detaching it here keeps his destructor away from freed slots and from
        // behaviours that were locals of the test.
        hero_.instanciatedBehaviors.items = nullptr;
        hero_.instanciatedBehaviors.count = 0;
        hero_.runningBehavior = nullptr;
        hero_.inputConfig = nullptr;
        // Tests point this table at local vectors, so it must be emptied before the next test
        // reads it.
        g_GlobalSettingsTable = CGlobalSettingsTable();
        g_GameConfig.Cheat.HeroInvincible = false;
        g_oxDev.actions = nullptr;
        g_oxDev.params.actionCount = 0;
        SetActorWorld(nullptr);
        SetInputGame(nullptr);
        BindGameAbsoluteTime(nullptr);
        BindObjectHost(nullptr, nullptr, nullptr);
    }
    // Replaces the hero's whole behaviour list. resize may move the slots, so the pointer is set
    // again after they are filled. Neither the fixture nor the slots own the behaviours: they must
    // live until the list is replaced or TearDown detaches it. An empty list leaves a count of 0.
    void Give(std::vector<CBehavior*> behaviors) {
        slots_.resize(behaviors.size());
        for (size_t i = 0; i < behaviors.size(); ++i)
            slots_[i].object = behaviors[i];
        hero_.instanciatedBehaviors.items = slots_.data();
        hero_.instanciatedBehaviors.count = static_cast<uint32_t>(slots_.size());
    }
    void Load(const std::string& children) {
        // The image stays in images_ until the fixture ends, so node pointers into its bytes
        // remain valid during the test. A second load may move the inner vectors, but their bytes
        // stay at the same address.
        images_.push_back(Image(children));
        hero_.Load(nullptr, oxXMBNode::InitFromBuffer(images_.back().data(), images_.back().size()));
    }
    // A timer of 0.5 makes a state active; the tests write -1 to make it inactive. States add up,
    // as activating one does not end another.
    void Activate(int32_t state) { hero_.stateTimers[state] = 0.5f; }
    // The input library's action records, with the pressed ones marked.
    void Press(std::initializer_list<int32_t> pressed) {
        // Earlier presses are wiped first, so a call names the full set of pressed actions and
        // Press({}) releases everything.
        for (oxDevAction& a : actions_)
            a.state = 0;
        for (int32_t a : pressed)
            actions_[a].state = kActionPressed;
        g_oxDev.actions = actions_;
        g_oxDev.params.actionCount = kActionCount;
        config_.flags |= CInputConfig::kComplete;
        // The configuration covers the whole record array, from 0 up to but not including 115. An
        // action id outside that range would write past actions_.
        config_.firstAction = 0;
        config_.endAction = kActionCount;
    }

    static constexpr int32_t kActionCount = 115;
    float frameTime_ = 0.1f;
    float gameTime_ = 10.0f;
    bool paused_ = false;
    ServiceBanks banks_;
    TestInputGame inputGame_;
    RealTimeWorld world_;
    oxDevChannel channels_[2] = {};
    oxDevAction actions_[kActionCount] = {};
    CInputConfig config_;
    VoskarEntity hero_;
    // Declared after the hero and therefore destroyed before him, which is why TearDown detaches
    // the list by hand.
    std::vector<TIdSlot<CBehavior>> slots_;
    std::vector<std::vector<uint8_t>> images_;
};

// ---- Rumble -------------------------------------------------------------------------------------------

TEST_F(HeroServicesTest, EachHitKindRumblesItsMotorAtItsStrengthWithTheHitEnvelope) {
    struct Case {
        int32_t kind;
        int32_t motor;  // -1: none
        float strength;
    };
    // Kinds 1 to 3 drive the second motor at rising strength, 4 to 6 the first one, and the
    // neighbours 0 and 7 start neither. Kind 2, for example, must leave motor 0 idle and run motor
    // 1 at 0.65.
    const Case cases[] = {{0, -1, 0},   {1, 1, 0.3f},  {2, 1, 0.65f}, {3, 1, 1.0f},
                          {4, 0, 0.5f}, {5, 0, 0.75f}, {6, 0, 1.0f},  {7, -1, 0}};
    for (const Case& c : cases) {
        // Without this the motor started by the previous kind would still count as active.
        config_.motors[0].active = config_.motors[1].active = 0;
        hero_.Rumble(c.kind);
        for (int32_t m = 0; m < 2; ++m) {
            const CRumbleMotor& motor = config_.motors[m];
            EXPECT_EQ(motor.active, m == c.motor ? 1 : 0) << "kind " << c.kind << " motor " << m;
            if (m != c.motor) continue;
            EXPECT_FLOAT_EQ(motor.intensity, c.strength) << c.kind;
            EXPECT_FLOAT_EQ(motor.rampIn, 0.3f);
            EXPECT_FLOAT_EQ(motor.rampOut, 0.05f);
            EXPECT_FLOAT_EQ(motor.activeTime, 0.1f);
            EXPECT_FLOAT_EQ(motor.time, 0.0f);
        }
    }
}

TEST_F(HeroServicesTest, NoRumbleWithVibrationOffOrWithoutAnInputConfiguration) {
    // Kind 3 would run motor 1 at full strength, so a motor that stays idle shows that the option
    // flag stopped it.
    inputGame_.flags = 0;
    hero_.Rumble(3);
    EXPECT_EQ(config_.motors[1].active, 0);
    inputGame_.flags = kOptionVibration;
    // The motors are still looked at through config_, which the hero no longer knows. The call
    // must also cope with the null pointer.
    hero_.inputConfig = nullptr;
    hero_.Rumble(3);
    EXPECT_EQ(config_.motors[1].active, 0);
}

// ---- Hits ---------------------------------------------------------------------------------------------

TEST_F(HeroServicesTest, AHitOpensTheWindowInWhichTheNextHitChangesNothing) {
    CMsgEntHit first;
    // Hit type 2 is also rumble kind 2, hence the strength of 0.65 on the second motor.
    first.damage.hitType = 2;
    hero_.setup.effort = 3.0f;
    EXPECT_EQ(hero_.OnMsgHit(nullptr, first), 1);
    EXPECT_EQ(hero_.invincibleAfterHit, 1);
    EXPECT_FLOAT_EQ(hero_.setup.effort, 0.0f);
    EXPECT_EQ(config_.motors[1].active, 1);
    EXPECT_FLOAT_EQ(config_.motors[1].intensity, 0.65f);
    // Inside the window: not handled, no effort reset, no rumble.
    config_.motors[1].active = 0;
    hero_.setup.effort = 3.0f;
    CMsgEntHit second;
    second.damage.hitType = 2;
    EXPECT_EQ(hero_.OnMsgHit(nullptr, second), 0);
    EXPECT_FLOAT_EQ(hero_.setup.effort, 3.0f);
    EXPECT_EQ(config_.motors[1].active, 0);
}

// The two flags act on different steps. 0x80 lets the hit be handled but opens no window; 0x200
// opens the window but skips the handling, which shows as a return of 0. The second hit gets
// through only because the first one left the window shut.
TEST_F(HeroServicesTest, HitFlagsKeepTheWindowShutOrTheCharacterOut) {
    CMsgEntHit noWindow;
    noWindow.flags = 0x80;
    EXPECT_EQ(hero_.OnMsgHit(nullptr, noWindow), 1);
    EXPECT_EQ(hero_.invincibleAfterHit, 0);
    CMsgEntHit noEffect;
    noEffect.flags = 0x200;
    EXPECT_EQ(hero_.OnMsgHit(nullptr, noEffect), 0) << "no character hit handling";
    EXPECT_EQ(hero_.invincibleAfterHit, 1) << "the window opens all the same";
}

TEST_F(HeroServicesTest, AHitRaisesTheHitPeaksToTheSettingsOfEntry20) {
    CMsgEntHit hit;
    hero_.OnMsgHit(nullptr, hit);
    EXPECT_FLOAT_EQ(hero_.hitPeakA, -1.0f) << "an empty table gives -1";
    EXPECT_FLOAT_EQ(hero_.hitPeakB, -1.0f);
    // With 21 entries, index 20 is the last valid one. Its first value goes to peak A and its
    // second to peak B.
    std::vector<CGlobalSettingsEntry> entries(21);
    entries[20] = {0.5f, 0.7f};
    g_GlobalSettingsTable = {21, entries.data()};
    // Each hit opens the window, so it is shut by hand before the next one; otherwise that hit
    // would be ignored and the peaks would not move.
    hero_.invincibleAfterHit = 0;
    hero_.hitPeakB = 2.0f;
    hero_.OnMsgHit(nullptr, hit);
    EXPECT_FLOAT_EQ(hero_.hitPeakA, 0.5f);
    EXPECT_FLOAT_EQ(hero_.hitPeakB, 2.0f) << "raised to at least the entry's value, never lowered";
    hero_.invincibleAfterHit = 0;
    // The larger value wins: max(2.0, 0.7) kept 2.0 above, and max(0.1, 0.7) gives 0.7 here.
    hero_.hitPeakB = 0.1f;
    hero_.OnMsgHit(nullptr, hit);
    EXPECT_FLOAT_EQ(hero_.hitPeakB, 0.7f);
}

// ---- Deaths -------------------------------------------------------------------------------------------

TEST_F(HeroServicesTest, EachDeathKindAsksTheLocomotionForItsRequestCode) {
    struct Case {
        int32_t kind, code;
    };
    // Six kinds have a request code of their own. Kinds 5 and 0 stand for the rest and fall back
    // to 37.
    const Case cases[] = {{1, 42}, {2, 40}, {3, 38}, {7, 39}, {10, 41}, {11, 44}, {5, 37}, {0, 37}};
    for (const Case& c : cases) {
        RequestedBehavior locomotion("HMOV");
        Give({&locomotion});
        // The previous pass's locomotion no longer exists, and the death must start this one from
        // a state where nothing runs.
        hero_.runningBehavior = nullptr;
        CMsgEntDie death(c.kind);
        EXPECT_EQ(hero_.OnMsgEntDie(nullptr, death), 1);
        EXPECT_EQ(hero_.lastDeathKind, c.kind);
        EXPECT_EQ(locomotion.requests, std::vector<int32_t>{c.code}) << "kind " << c.kind;
        EXPECT_EQ(hero_.runningBehavior, &locomotion);
        hero_.runningBehavior = nullptr;
    }
}

TEST_F(HeroServicesTest, AnInvincibleHeroOrOneInAVehicleTakesNoDeath) {
    RequestedBehavior locomotion("HMOV");
    Give({&locomotion});
    // A marker: a death that is refused must leave the 4 untouched. The handler still returns 1,
    // so the message counts as handled although nothing happens to the hero.
    hero_.lastDeathKind = 4;
    g_GameConfig.Cheat.HeroInvincible = true;
    CMsgEntDie death(2);
    EXPECT_EQ(hero_.OnMsgEntDie(nullptr, death), 1);
    EXPECT_EQ(hero_.lastDeathKind, 4);
    g_GameConfig.Cheat.HeroInvincible = false;
    // Invincibility is off again by now, so the active state 12 alone must stop the same death.
    Activate(12);
    EXPECT_EQ(hero_.OnMsgEntDie(nullptr, death), 1);
    EXPECT_EQ(hero_.lastDeathKind, 4);
    EXPECT_TRUE(locomotion.requests.empty());
}

// ---- Custom messages ----------------------------------------------------------------------------------

TEST_F(HeroServicesTest, ALadderMessageStartsTheLadderBehaviourByTheSideTheHeroGripsFrom) {
    struct Case {
        const char* running;
        float heroX;
        std::vector<int32_t> codes;
    };
    // While HGRP runs, the side decides: a hero at x 4 is on the negative side of the ladder at x
    // 5 and gets 19, one at x 6 gets 20. From HMOV the code is 18 whatever the side, and a ladder
    // behaviour that already runs is not started again.
    const Case cases[] = {
        {"HGRP", -1.0f, {19}}, {"HGRP", 1.0f, {20}}, {"HMOV", -1.0f, {18}}, {"HMBL", 1.0f, {}}};
    for (const Case& c : cases) {
        RequestedBehavior ladder("HMBL"), running(c.running);
        Give({&ladder});
        // For the HMBL row the running behaviour must be the very object in the hero's list, not a
        // second one with the same code.
        hero_.runningBehavior = std::string(c.running) == "HMBL" ? &ladder : &running;
        hero_.worldMatrix = kMat44Identity;
        hero_.worldMatrix.r[3] = {5.0f + c.heroX, 0, 2, 1};
        VoskarEntity ladderEntity;  // any entity: its matrix faces +z from (5, 0, 3)
        ladderEntity.worldMatrix.r[3] = {5, 0, 3, 1};
        CMsgEntCustom message("LADD", 0, 0);
        EXPECT_EQ(hero_.OnMsgCustom(&ladderEntity, message), 1);
        EXPECT_EQ(ladder.requests, c.codes) << c.running << " at x " << c.heroX;
        // The partner is checked for the rows that start the ladder behaviour; the last row makes
        // no claim about it.
        if (!c.codes.empty()) {
            EXPECT_EQ(ladder.partner, &ladderEntity);
        }
        hero_.runningBehavior = nullptr;
    }
}

// ---- Frame helpers ------------------------------------------------------------------------------------

TEST_F(HeroServicesTest, HitBytesFollowTheStatesAndTheSettingsTable) {
    // Entries 21, 22 and 24 alone have a value above 0. The first value of an entry feeds the
    // first hit byte and the second value the second byte, so state 9 can set just the first byte
    // and states 37 and 39 just the second.
    std::vector<CGlobalSettingsEntry> entries(26);
    entries[21] = {1.0f, 0.0f};
    entries[22] = {0.0f, 0.5f};
    entries[24] = {0.0f, 2.0f};
    g_GlobalSettingsTable = {26, entries.data()};
    struct Case {
        std::vector<int32_t> states;
        uint8_t first, second;
    };
    // State 38 is active in its row and still sets neither byte, while 9 and 37 together set both.
    // State 52 sets both at once.
    const Case cases[] = {{{}, 0, 0},   {{9}, 1, 0},  {{37}, 0, 1}, {{9, 37}, 1, 1},
                          {{39}, 0, 1}, {{38}, 0, 0}, {{52}, 1, 1}};
    for (const Case& c : cases) {
        // Timers left from the previous row would otherwise add their states to this one.
        for (float& t : hero_.stateTimers)
            t = -1.0f;
        for (int32_t s : c.states)
            Activate(s);
        hero_.UpdateHitPeaks();
        EXPECT_EQ(hero_.hitBytes[0], c.first) << c.states.size();
        EXPECT_EQ(hero_.hitBytes[1], c.second) << c.states.size();
    }
    // State 52 is tried again with an empty table, so its two bytes cannot come from an entry.
    g_GlobalSettingsTable = CGlobalSettingsTable();
    Activate(52);
    hero_.UpdateHitPeaks();
    EXPECT_EQ(hero_.hitBytes[0], 1) << "state 52 whatever the table says";
    EXPECT_EQ(hero_.hitBytes[1], 1);
}

TEST_F(HeroServicesTest, HitPeaksCountDownWhileAbove0) {
    // One frame is 0.1 seconds, so 0.15 falls to 0.05. Peak B is already below 0 and keeps its -1
    // instead of sinking further.
    hero_.hitPeakA = 0.15f;
    hero_.hitPeakB = -1.0f;
    hero_.UpdateHitPeaks();
    EXPECT_FLOAT_EQ(hero_.hitPeakA, 0.05f);
    EXPECT_FLOAT_EQ(hero_.hitPeakB, -1.0f);
    RequestedBehavior locomotion("HMOV");
    // No state timer is set here, so the second hit byte can come only from the state number of
    // the locomotion itself.
    locomotion.state = 32;
    Give({&locomotion});
    hero_.UpdateHitPeaks();
    EXPECT_EQ(hero_.hitBytes[1], 1) << "the locomotion's state 32";
}

// One sequence on one hero, so each step starts from the hold left by the one before it: press,
// hold, cancel by the locomotion, both presses together, and at last a locomotion that reports no
// switch.
TEST_F(HeroServicesTest, ASwitchPressIsHeldWhileTheLocomotionReportsASwitchAndBothPressesCancelEachOther) {
    RequestedBehavior locomotion("HMOV");
    Give({&locomotion});
    Press({PL_ACTION_SWITCH_LEFT});
    hero_.UpdateSwitchHold();
    EXPECT_EQ(hero_.switchLeftHeld, 1);
    EXPECT_EQ(hero_.switchRightHeld, 0);
    // The button is up again, but the hold goes on while the locomotion reports a switch.
    Press({});
    hero_.UpdateSwitchHold();
    // The left timer starts counting in the frame after the press, while the hold timer counts the
    // press frame too: after two frames of 0.1 they stand at 0.1 and 0.2.
    EXPECT_FLOAT_EQ(hero_.switchLeftTime, 0.1f) << "the real frame time";
    EXPECT_FLOAT_EQ(hero_.switchHoldTime, 0.2f);
    locomotion.leftCancels = true;
    hero_.UpdateSwitchHold();
    EXPECT_EQ(hero_.switchLeftHeld, 0);
    EXPECT_FLOAT_EQ(hero_.switchLeftTime, 0.0f);
    // The cancel is withdrawn first, so that the next result is due to the two presses alone.
    locomotion.leftCancels = false;
    Press({PL_ACTION_SWITCH_LEFT, PL_ACTION_SWITCH_RIGHT});
    hero_.UpdateSwitchHold();
    EXPECT_EQ(hero_.switchLeftHeld, 0);
    EXPECT_EQ(hero_.switchRightHeld, 0);
    // Without a reported switch a press is not taken up, and the hold timer goes back to 0 as
    // well.
    locomotion.reports = false;
    Press({PL_ACTION_SWITCH_RIGHT});
    hero_.UpdateSwitchHold();
    EXPECT_EQ(hero_.switchRightHeld, 0) << "no switch reported";
    EXPECT_FLOAT_EQ(hero_.switchHoldTime, 0.0f);
}

TEST_F(HeroServicesTest, StatusBytesFollowTheStatesAndTheAttackLevel) {
    struct Case {
        std::vector<int32_t> states;
        std::vector<uint8_t> bytes;
    };
    // Each row lists the active states and the seven bytes expected. Rows with a single state tie
    // it to its byte: 29 to byte 2, 44 to byte 4, 30 and 31 to byte 1, 19 and 20 to byte 5. Adding
    // 43 to 44 also sets byte 1, and states 18 and 12 set none. Byte 3 stays 0 throughout, as no
    // state drives it here.
    const Case cases[] = {
        {{29}, {0, 0, 1, 0, 0, 0, 0}},     {{41, 35}, {0, 1, 0, 0, 1, 0, 0}},
        {{44}, {0, 0, 0, 0, 1, 0, 0}},     {{44, 43}, {0, 1, 0, 0, 1, 0, 0}},
        {{30}, {0, 1, 0, 0, 0, 0, 0}},     {{32, 5}, {0, 0, 0, 0, 0, 1, 1}},
        {{18, 12}, {0, 0, 0, 0, 0, 0, 0}}, {{19}, {0, 0, 0, 0, 0, 1, 0}},
        {{20}, {0, 0, 0, 0, 0, 1, 0}},     {{31}, {0, 1, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        for (float& t : hero_.stateTimers)
            t = -1.0f;
        for (int32_t s : c.states)
            Activate(s);
        hero_.UpdateStatusBytes();
        EXPECT_EQ(std::vector<uint8_t>(hero_.statusBytes, hero_.statusBytes + 7), c.bytes) << c.states[0];
    }
    // With all states inactive, byte 3 is left to the attack level alone.
    for (float& t : hero_.stateTimers)
        t = -1.0f;
    hero_.attackLevelConsideredHard = 2.0f;
    // Reaching the limit is enough: 2.0 against 2.0 gives 1, and 1.9 gives 0.
    hero_.attackLevel = 2.0f;
    hero_.UpdateStatusBytes();
    EXPECT_EQ(hero_.statusBytes[3], 1);
    hero_.attackLevel = 1.9f;
    hero_.UpdateStatusBytes();
    EXPECT_EQ(hero_.statusBytes[3], 0);
}

TEST_F(HeroServicesTest, TheFactoryMakesTheHerosControllerClassesForKinds205) {
    struct Case {
        uint32_t kind;
        int32_t type;  // -1: none
    };
    // Kinds 0, 2 and 5 give a controller; the values between them give null and must not fall
    // through to a neighbouring class.
    const Case cases[] = {
        {2, kPhysKindCharacter}, {0, kPhysKindRigid}, {5, kPhysKindRagdoll}, {1, -1}, {3, -1}, {4, -1}};
    for (const Case& c : cases) {
        // The caller owns what the factory returns, so the unique_ptr deletes it at the end of
        // each pass.
        std::unique_ptr<oxPhysController> made(hero_.CreatePhysicsController(c.kind));
        if (c.type < 0) {
            EXPECT_EQ(made, nullptr) << c.kind;
            continue;
        }
        ASSERT_NE(made, nullptr) << c.kind;
        EXPECT_EQ(static_cast<int32_t>(made->GetType()), c.type) << c.kind;
        // The type number alone would not tell a plain character controller from the hero's own
        // class, which carries his collision rule.
        if (c.kind == 2) {
            EXPECT_NE(dynamic_cast<CHeroCharacterPhysController*>(made.get()), nullptr);
        }
    }
}

TEST_F(HeroServicesTest, TheAttackNameIsKickOrStrikeByState) {
    hero_.actorNameHash = 77;
    EXPECT_EQ(hero_.GetActorNameId(true), 77u);
    // The steps build on each other: state 34 gives the strike, then state 23 is added while 34 is
    // still active, and the kick wins.
    Activate(34);
    EXPECT_EQ(hero_.GetActorNameId(true), HashStringUpper64("STRIKE", 6));
    Activate(23);
    EXPECT_EQ(hero_.GetActorNameId(true), HashStringUpper64("KICK", 4));
    // With false the states are not looked at, and the actor's own name comes back although both
    // attack states are active.
    EXPECT_EQ(hero_.GetActorNameId(false), 77u);
}

TEST(HeroAnimVars, EqualWhenKindNameAndValueAreEqual) {
    oxAnmVariable a, b;
    std::snprintf(a.name, sizeof a.name, "$Main");
    std::snprintf(b.name, sizeof b.name, "$Main");
    a.type = b.type = kAnmVarInt1;
    a.words[0] = b.words[0] = 3;
    // The second words now differ. An integer of kind kAnmVarInt1 is compared by its first word,
    // so the two variables are still equal.
    a.words[1] = 1;  // not part of an integer
    EXPECT_TRUE(AnimVarEquals(a, b));
    b.words[0] = 4;
    EXPECT_FALSE(AnimVarEquals(a, b));
    // The first words are made equal again, so the inequality comes from the second word, which
    // counts for a 64-bit kind.
    a.type = b.type = kAnmVar64;
    b.words[0] = 3;
    EXPECT_FALSE(AnimVarEquals(a, b)) << "both words of an id";
    a.type = kAnmVarInt2;
    EXPECT_FALSE(AnimVarEquals(a, b)) << "kinds differ";
    a.type = b.type = kAnmVarText;
    std::snprintf(a.text, sizeof a.text, "walk");
    std::snprintf(b.text, sizeof b.text, "walk");
    EXPECT_TRUE(AnimVarEquals(a, b));
    std::snprintf(b.name, sizeof b.name, "$Left");
    EXPECT_FALSE(AnimVarEquals(a, b)) << "names differ";
    a.type = b.type = kAnmVarFloat;
    const float half = 0.5f, other = 0.25f;
    // The words hold the raw bits of a float, so the value is copied in byte by byte; a plain
    // assignment would convert 0.5 to the integer 0.
    std::memcpy(&a.words[0], &half, sizeof half);
    std::memcpy(&b.words[0], &half, sizeof half);
    // The text step above left b with another name. Both names are set back, or the names would
    // decide the result instead of the values.
    std::snprintf(b.name, sizeof b.name, "$Main");
    std::snprintf(a.name, sizeof a.name, "$Main");
    EXPECT_TRUE(AnimVarEquals(a, b));
    std::memcpy(&b.words[0], &other, sizeof other);
    EXPECT_FALSE(AnimVarEquals(a, b));
    a.type = b.type = 9;
    // The variable is compared with itself, so name, kind and bits agree and the unknown kind
    // alone makes the result false.
    EXPECT_FALSE(AnimVarEquals(a, a)) << "an unknown kind is never equal";
}

// ---- Sub-system objects -------------------------------------------------------------------------------

TEST_F(HeroServicesTest, TheAudioActionTableIsReadWithItsDefaults) {
    // Neither entry states an intensity, so the 100 found below is the default. The visual node is
    // present and the odour node is missing, which is what their enabled values are checked
    // against.
    Load(R"({"name": "AudioStimuliGeneration", "type": "AudioGen", "children": [
              {"name": "AudioActionsConfig", "type": "AudioAction", "array": true, "values": [
                {"children": [{"name": "IDStimulisAction", "type": "SINT32", "value": 4},
                              {"name": "AudioStimulisRadius", "type": "FLOAT", "value": 6.0}]},
                {"children": [{"name": "IDStimulisAction", "type": "SINT32", "value": 25},
                              {"name": "AudioStimulisRadius", "type": "FLOAT", "value": 2.0}]}]}]},
            {"name": "VisualStimuliGeneration", "type": "Visual", "children": [
              {"name": "Radius", "type": "FLOAT", "value": 5.0}]})");
    ASSERT_EQ(hero_.audioActions.count, 2);
    EXPECT_EQ(hero_.audioActions.capacity, 2);
    EXPECT_EQ(hero_.audioActions.entries[0].idStimulisAction, 4);
    EXPECT_FLOAT_EQ(hero_.audioActions.entries[0].audioStimulisRadius, 6.0f);
    EXPECT_FLOAT_EQ(hero_.audioActions.entries[0].audioStimulisIntensity, 100.0f);
    // Find looks an entry up by its action id, not by its index, and returns a pointer into the
    // table itself. An id that is not listed gives null.
    EXPECT_EQ(hero_.audioActions.Find(25), &hero_.audioActions.entries[1]);
    EXPECT_EQ(hero_.audioActions.Find(3), nullptr);
    EXPECT_EQ(hero_.visualStimuli.enabled, 1);
    EXPECT_FLOAT_EQ(hero_.visualStimuli.radius, 5.0f);
    EXPECT_EQ(hero_.odorStimuli.enabled, 0);
}

TEST_F(HeroServicesTest, AnEmptyAudioActionNodeGivesAnEmptyTable) {
    // The array describes its fields but has no values. The field description must not be mistaken
    // for an entry, and no block is kept for a table of 0 entries.
    Load(R"({"name": "AudioStimuliGeneration", "type": "AudioGen", "children": [
              {"name": "AudioActionsConfig", "type": "AudioAction", "array": true, "values": [],
               "fields": [{"name": "IDStimulisAction", "type": "SINT32", "value": 0}]}]})");
    EXPECT_EQ(hero_.audioActions.count, 0);
    EXPECT_EQ(hero_.audioActions.entries, nullptr);
}

TEST_F(HeroServicesTest, TheDynamicControllerIsMadeWithItsValuesAndReleased) {
    // The node gives just the controller id, so the other numbers checked below are defaults. The
    // id needs its full 64 bits, which is why it is written as a hexadecimal string.
    Load(R"({"name": "HeroDynamicCtrl", "type": "DynCtrl", "children": [
              {"name": "PhysicController", "type": "UINT64", "value": "0x5048590000000007"}]})");
    ASSERT_NE(hero_.heroDynamicCtrl, nullptr);
    EXPECT_EQ(hero_.heroDynamicCtrl->physicControllerId, 0x5048590000000007ull);
    EXPECT_FLOAT_EQ(hero_.heroDynamicCtrl->descriptorValues[0], 0.05f);
    EXPECT_FLOAT_EQ(hero_.heroDynamicCtrl->controller.values[0], 0.025f);
    EXPECT_FLOAT_EQ(hero_.heroDynamicCtrl->controller.values[3], 0.1f);
    // The listener keeps a pointer to the controller inside the same object, so that object must
    // not be moved or copied after it is made.
    EXPECT_EQ(hero_.heroDynamicCtrl->controller.listener.owner, &hero_.heroDynamicCtrl->controller);
    ASSERT_NE(hero_.aiEntity, nullptr);
    // The load also made an AI entity, and the same call gives both back and clears both pointers.
    hero_.ReleaseServices();
    EXPECT_EQ(hero_.heroDynamicCtrl, nullptr);
    EXPECT_EQ(hero_.aiEntity, nullptr);
}

// The run-time clear gives back what the load made: his dynamic controller and his AI entity.
TEST_F(HeroServicesTest, ClearingTheRuntimeReleasesTheDynamicControllerAndTheAiEntity) {
    Load(R"({"name": "HeroDynamicCtrl", "type": "DynCtrl", "children": [
              {"name": "PhysicController", "type": "UINT64", "value": "0x5048590000000007"}]})");
    ASSERT_NE(hero_.heroDynamicCtrl, nullptr);
    ASSERT_NE(hero_.aiEntity, nullptr);
    // Goes through the general run-time clear instead of calling ReleaseServices, and must end
    // with the same two null pointers.
    hero_.ClearRuntime();
    EXPECT_EQ(hero_.heroDynamicCtrl, nullptr);
    EXPECT_EQ(hero_.aiEntity, nullptr);
}

TEST(HeroCurveSampler, SamplesThirtyTwoPointsAcrossTheKeysOrTheLastPointForOneAbscissa) {
    CurveSampler sampler;
    // The curve pointer is still null: the call must return without sampling and leave the flag at
    // 0.
    sampler.Sample();
    EXPECT_EQ(sampler.sampled, 0) << "no curve";
    CCurve curve;
    const CurvePoint keys[2] = {{1.0f, 0.0f}, {3.0f, 2.0f}};
    const CurvePoint flat[2] = {{0.0f, 0.0f}, {0.0f, 0.0f}};
    curve.curve.keys = {2, 2, keys};
    curve.curve.tangentsIn = {2, 2, flat};
    curve.curve.tangentsOut = {2, 2, flat};
    sampler.curve = &curve;
    sampler.Sample();
    EXPECT_EQ(sampler.sampled, 1);
    EXPECT_FLOAT_EQ(sampler.points[0].x, 1.0f);
    EXPECT_FLOAT_EQ(sampler.points[31].x, 3.0f);
    // 32 points have 31 gaps between them. The keys run from 1 to 3, so one step is 2 / 31, about
    // 0.0645, and the second point lies at about 1.0645. Dividing by 32 would miss the last key.
    EXPECT_NEAR(sampler.points[1].x, 1.0f + 2.0f / 31.0f, 1e-6f);
    EXPECT_FLOAT_EQ(sampler.points[0].y, curve.EvaluateAt(1.0f));
    EXPECT_FLOAT_EQ(sampler.points[31].y, curve.EvaluateAt(3.0f));
    // Both keys now lie at x 2, so the range is 0 wide and there is nothing to step across. All 32
    // points must take x 2 and the curve's value there.
    const CurvePoint same[2] = {{2.0f, 1.0f}, {2.0f, 5.0f}};
    curve.curve.keys = {2, 2, same};
    sampler.Sample();
    for (const CurvePoint& p : sampler.points) {
        EXPECT_FLOAT_EQ(p.x, 2.0f);
        EXPECT_FLOAT_EQ(p.y, curve.EvaluateAt(2.0f));
    }
}

// ---- AI presence --------------------------------------------------------------------------------------

class HeroAiTest : public HeroServicesTest {
  protected:
    void SetUp() override {
        HeroServicesTest::SetUp();
        // Four audio actions for the tests: 4 and 5 are short ids with radii 6 and 2, 25 is a long
        // one with radius 3, and 26 has a negative radius and a tiny negative intensity to try the
        // limits.
        Load(R"({"name": "AudioStimuliGeneration", "type": "AudioGen", "children": [
                  {"name": "AudioActionsConfig", "type": "AudioAction", "array": true, "values": [
                    {"children": [{"name": "IDStimulisAction", "type": "SINT32", "value": 4},
                                  {"name": "AudioStimulisRadius", "type": "FLOAT", "value": 6.0},
                                  {"name": "AudioStimulisIntensity", "type": "FLOAT", "value": 100.0}]},
                    {"children": [{"name": "IDStimulisAction", "type": "SINT32", "value": 5},
                                  {"name": "AudioStimulisRadius", "type": "FLOAT", "value": 2.0},
                                  {"name": "AudioStimulisIntensity", "type": "FLOAT", "value": 100.0}]},
                    {"children": [{"name": "IDStimulisAction", "type": "SINT32", "value": 25},
                                  {"name": "AudioStimulisRadius", "type": "FLOAT", "value": 3.0},
                                  {"name": "AudioStimulisIntensity", "type": "FLOAT", "value": 100.0}]},
                    {"children": [{"name": "IDStimulisAction", "type": "SINT32", "value": 26},
                                  {"name": "AudioStimulisRadius", "type": "FLOAT", "value": -0.5},
                                  {"name": "AudioStimulisIntensity", "type": "FLOAT", "value": -0.00001}]}]}]})");
        ASSERT_NE(hero_.aiEntity, nullptr);
        // The base fixture made the hero at 10 seconds. At 20 he is past the first three seconds,
        // in which audio actions are dropped.
        gameTime_ = 20.0f;  // the hero has existed for ten seconds
    }
    // Reads through the AI entity, so it may be used only while that entity exists.
    CAiGoal& Audio() { return *hero_.aiEntity->goals[CAiEntity::kAudio]; }
    // Sets the pending action and runs one publication. An id of 0 means no action, and a
    // publication uses the id up, whether or not the action is accepted, so a sound is not
    // published twice.
    void Publish(int32_t id) {
        hero_.audioActionId = id;
        EXPECT_TRUE(hero_.PublishToAi(nullptr));
        EXPECT_EQ(hero_.audioActionId, 0);
    }
};

TEST_F(HeroAiTest, TheAiEntityIsTheHerosTypeWithOneGoalPerSense) {
    const CAiEntity& ai = *hero_.aiEntity;
    EXPECT_STREQ(ai.typeName, "VoskarEntity");
    EXPECT_EQ(ai.owner, &hero_);
    EXPECT_EQ(ai.agent, nullptr);
    // The proxy is the AI entity itself, with no wrapper or copy around it.
    EXPECT_EQ(hero_.GetAiProxy(7), hero_.aiEntity);
    for (int32_t sense = 0; sense < 3; ++sense) {
        const CAiGoal* goal = ai.goals[sense];
        ASSERT_NE(goal, nullptr);
        EXPECT_EQ(goal->kind, sense);
        EXPECT_EQ(goal->entity, &hero_);
        EXPECT_EQ(goal->flags, 0u);
    }
    // Without the AI entity a publication does nothing and reports false; it does not create a new
    // entity.
    hero_.DestroyAiEntity();
    EXPECT_EQ(hero_.aiEntity, nullptr);
    EXPECT_FALSE(hero_.PublishToAi(nullptr));
}

TEST_F(HeroAiTest, AStillHeroPublishesHisPlaceSizesAndNoSpeed) {
    hero_.worldMatrix.r[3] = {1, 2, 3, 1};
    // Stale values, so that the zeros checked below show that the publication clears these two
    // bytes.
    hero_.aiEntity->status[1] = hero_.aiEntity->status[2] = 1;
    Publish(0);
    const CAiEntity& ai = *hero_.aiEntity;
    EXPECT_FLOAT_EQ(ai.speed, 0.0f);
    EXPECT_FLOAT_EQ(ai.facing.x, 0.0f);
    EXPECT_FLOAT_EQ(ai.facing.z, 0.0f);
    EXPECT_FLOAT_EQ(ai.position.x, 1.0f);
    EXPECT_FLOAT_EQ(ai.position.z, 3.0f);
    EXPECT_FLOAT_EQ(ai.sizes[0], 0.8f);
    EXPECT_FLOAT_EQ(ai.sizes[1], 1.8f);
    EXPECT_FLOAT_EQ(ai.sizes[2], 0.8f);
    EXPECT_FLOAT_EQ(ai.constant, 10.0f);
    EXPECT_EQ(ai.status[0], 1);
    EXPECT_EQ(ai.status[1], 0);
    EXPECT_EQ(ai.status[2], 0);
    EXPECT_EQ(ai.status[3], 0);
    EXPECT_EQ(ai.updates, 1u);
    // The body is 1.8 high, and both points lie half of that from the given one: 1 + 0.9 = 1.9
    // above and 1 - 0.9 = 0.1 below.
    const Vec4 top = hero_.GetTopPoint({0, 1, 0, 1});
    const Vec4 bottom = hero_.GetBottomPoint({0, 1, 0, 1});
    EXPECT_FLOAT_EQ(top.y, 1.9f);
    EXPECT_FLOAT_EQ(bottom.y, 0.1f);
}

TEST_F(HeroAiTest, AnAudioActionInTheFirstThreeSecondsIsDropped) {
    // The hero's age is the clock minus his start at 10: 2.5 seconds here, then exactly 3.0, then
    // 3.5. The comparison is strict, so 3.0 is still too early.
    gameTime_ = 12.5f;
    Publish(4);
    EXPECT_FALSE(Audio().IsActive());
    gameTime_ = 13.0f;
    Publish(4);
    EXPECT_FALSE(Audio().IsActive()) << "three seconds are not more than three";
    gameTime_ = 13.5f;
    Publish(4);
    EXPECT_TRUE(Audio().IsActive());
    EXPECT_FLOAT_EQ(Audio().radius, 6.0f);
    EXPECT_FLOAT_EQ(Audio().intensity, 100.0f);
}

TEST_F(HeroAiTest, ShortIdsLastOnePublicationLongOnesASecondAndOnlyALargerRadiusReplacesAHeldOne) {
    // A quarter of a second is exact in binary, so the one-second hold runs out after exactly four
    // frames and the timer can be compared with 0.
    frameTime_ = 0.25f;
    Publish(4);
    EXPECT_TRUE(Audio().IsActive());
    Publish(0);
    EXPECT_FALSE(Audio().IsActive()) << "ids up to 20 count for one publication";
    // Id 25 is above 20 and is held for a second. The publication that starts it sets the timer to
    // 1.0 and does not count it down yet.
    Publish(25);
    EXPECT_TRUE(Audio().IsActive());
    EXPECT_FLOAT_EQ(hero_.audioStimulusTimer, 1.0f);
    Publish(5);  // radius 2 while 3 is held: ignored
    EXPECT_FLOAT_EQ(Audio().radius, 3.0f);
    EXPECT_FLOAT_EQ(hero_.audioStimulusTimer, 0.75f);
    // The larger radius breaks the hold. Id 4 is a short id, so the timer drops to 0 and the next
    // publication is free to replace it.
    Publish(4);  // radius 6 replaces it
    EXPECT_FLOAT_EQ(Audio().radius, 6.0f);
    EXPECT_FLOAT_EQ(hero_.audioStimulusTimer, 0.0f);
    // Radius 3 is accepted after radius 6, because the short action before it was not held.
    Publish(25);
    // The four frames take the timer from 1.0 over 0.75, 0.5 and 0.25 to 0. The stimulus survives
    // the frame that reaches 0, and the publication after that ends it.
    for (int i = 0; i < 4; ++i)
        Publish(0);
    EXPECT_TRUE(Audio().IsActive()) << "held while the timer runs";
    EXPECT_FLOAT_EQ(hero_.audioStimulusTimer, 0.0f);
    Publish(0);
    EXPECT_FALSE(Audio().IsActive());
}

TEST_F(HeroAiTest, ANegativeRadiusAndATinyIntensityArePublishedAs0) {
    // The radius of -0.5 is raised to 0 and the intensity of -0.00001 is rounded to 0, yet the
    // goal still becomes active. Size matters for an intensity, not sign: -0.5 passes unchanged.
    Publish(26);
    EXPECT_TRUE(Audio().IsActive());
    EXPECT_FLOAT_EQ(Audio().radius, 0.0f);
    EXPECT_FLOAT_EQ(Audio().intensity, 0.0f);
    EXPECT_FLOAT_EQ(AiGoalIntensity(-0.5f), -0.5f) << "a negative intensity is kept";
    EXPECT_FLOAT_EQ(AiGoalRadius(0.00005f), 0.0f);
}

}  // namespace

namespace {

// ---- Start-up in a chapter ----------------------------------------------------------------------------

CObjectRequirement Requirement(int16_t type, int32_t quantity) {
    // Sets the type and the quantity; the other parts of the condition keep the values they are
    // constructed with.
    CObjectRequirement r;
    r.condition.type = type;
    r.quantity = quantity;
    return r;
}

TEST(HeroStartUp, TheFirstChapterGivesItsOwnItemsAndALaterOneSubtractsWhatItRemoves) {
    CChapter older, newer;
    // The parent link makes the older chapter the first one. The start-up of the newer chapter is
    // built from the whole chain, beginning at the oldest.
    newer.parent = &older;
    // The older chapter gives 3 of type 1 and 1 of type 2. The newer one removes 1 of each and
    // adds 2 of type 3, which leaves 2 of type 1, none of type 2 and 2 of type 3.
    CObjectRequirement olderItems[2] = {Requirement(1, 3), Requirement(2, 1)};
    CObjectRequirement newerItems[1] = {Requirement(3, 2)};
    CObjectRequirement newerRemovals[2] = {Requirement(1, 1), Requirement(2, 1)};
    older.requiredGeneric = {olderItems, 2};
    newer.requiredGeneric = {newerItems, 1};
    newer.unrequiredGeneric = {newerRemovals, 2};
    older.initialWounds = {CChapterWound{3, 1}};
    newer.initialWounds = {CChapterWound{4, 2}};
    // Both entities are declared after the chapters and so are destroyed before them. The two
    // lists that name them are emptied at the end of the test for that reason.
    VoskarEntity kept, taken;
    older.requiredSpecific = {&kept, &taken};
    newer.unrequiredSpecific = {&taken};

    // This chapter has no parent, so its own lists are the whole result.
    const CHeroStartUp first = BuildHeroStartUp(older);
    ASSERT_EQ(first.items.size(), 2u);
    EXPECT_EQ(first.items[0].count, 3);
    EXPECT_EQ(first.items[1].count, 1);
    EXPECT_EQ(first.objects.size(), 2u);
    EXPECT_EQ(first.wounds.size(), 1u);

    const CHeroStartUp later = BuildHeroStartUp(newer);
    // A count that falls to 0 drops the item from the list instead of leaving an entry with 0.
    ASSERT_EQ(later.items.size(), 2u) << "type 2 is all taken away";
    EXPECT_EQ(later.items[0].kind.type, 1);
    EXPECT_EQ(later.items[0].count, 2);
    EXPECT_EQ(later.items[1].kind.type, 3);
    EXPECT_EQ(later.items[1].count, 2) << "a chapter's own removals do not touch its own items";
    EXPECT_EQ(later.objects, std::vector<CEntity*>{&kept});
    ASSERT_EQ(later.wounds.size(), 2u);
    EXPECT_EQ(later.wounds[0].zone, 3) << "oldest first";
    EXPECT_EQ(later.wounds[1].zone, 4);
    newer.unrequiredSpecific.clear();
    older.requiredSpecific.clear();
}

}  // namespace

namespace {

// ---- Hands: the handled object and the left hand's own layer -------------------------------------------

class HandLayer : public CHeroLayerBehavior {
  public:
    explicit HandLayer(const char* code) {
        desc.code = MakeClassCode(code);
        // The parent link makes the behaviour recognisable as a hand layer when class descriptions
        // are followed upwards; the code alone would not show that.
        desc.parent = &CHeroLayerBehavior::s_ClassDesc;
        classDesc = &desc;
    }
    CBehaviorClassDesc desc;
};

// A pure dynamic body whose bounds are given.
class BoxBody : public oxPhysControllerPureDyn {
  public:
    // Gives the same box for any body or shape number, with an identity transform, so the given
    // corners are already world coordinates.
    void GetBodyBounds(uint64_t, uint32_t, Vec4& min, Vec4& max, Mat44& transform) const override {
        min = lo;
        max = hi;
        transform = kMat44Identity;
    }
    Vec4 lo = {1, 2, 3, 1};
    Vec4 hi = {3, 6, 5, 1};
};

// The hook is a plain function pointer and can carry no state, so the vibration data and the
// switch that hides it are globals.
CHandledVibration g_vibration;
bool g_vibrates = true;
const CHandledVibration* VibrationOf(CEntity&) {
    return g_vibrates ? &g_vibration : nullptr;
}

class HeroHandsTest : public HeroServicesTest {
  protected:
    void SetUp() override {
        HeroServicesTest::SetUp();
        // The hero is loaded from an image without child nodes, which is enough for him to get his
        // held objects.
        Load("");
        ASSERT_NE(hero_.heldObjects, nullptr);
        SetActiveInputConfig(&config_);
        CHandledVibrationHooks hooks;
        hooks.vibrationOf = &VibrationOf;
        SetHandledVibrationHooks(hooks);
        // Tests change these globals, so they start from known values each time. The numbers are
        // enabled, motor, ramp in, ramp out, active time and intensity; motor -1 means both
        // motors.
        g_vibration = CHandledVibration{1, -1, 0.2f, 0.4f, 0.6f, 0.8f};
        g_vibrates = true;
    }
    void TearDown() override {
        SetHandledVibrationHooks({});
        SetActiveInputConfig(nullptr);
        // The layers, the object and the locals of a test go away before the hero does. His
        // pointers to them are cleared first, and the base TearDown runs last, so that the globals
        // are still bound meanwhile.
        hero_.layerBehaviors[0] = hero_.layerBehaviors[1] = hero_.layerBehaviors[2] = nullptr;
        object_.body = nullptr;
        hero_.heldObjects->Unlink();
        HeroServicesTest::TearDown();
    }
    // The right hand's handled-object layer holds the object.
    void Handle() {
        // Two things must agree for an object to count as handled: layer 1 runs an HHDL behaviour
        // and entry 1 holds the object.
        hero_.layerBehaviors[1] = &handled_;
        hero_.heldObjects->entries[1].Assign(static_cast<CEntity*>(&object_));
    }
    // Packs both motors into one number: 1 for the first, 2 for the second, 3 for both.
    int32_t ActiveMotors() const { return config_.motors[0].active + 2 * config_.motors[1].active; }
    HandLayer handled_{"HHDL"};
    HandLayer other_{"HLWP"};
    VoskarEntity object_;
};

TEST_F(HeroHandsTest, TheHandledObjectsVibrationStartsTheMotorsItNamesOnlyWhenAllConditionsHold) {
    struct Case {
        const char* what;
        bool handled, vibrates, enabled, idle, option;
        int32_t motor;
        int32_t active;  // bit 0 first motor, bit 1 second
    };
    // The first three rows fulfil all conditions and differ in the motor named. The other rows
    // break one condition apiece.
    const Case cases[] = {
        {"both motors", true, true, true, true, true, -1, 3},
        {"the second motor", true, true, true, true, true, 1, 2},
        {"the first motor", true, true, true, true, true, 0, 1},
        {"no handled object", false, true, true, true, true, -1, 0},
        {"no vibration data", true, false, true, true, true, -1, 0},
        {"its data disabled", true, true, false, true, true, -1, 0},
        {"a motor already running", true, true, true, false, true, 1, 1},
        {"vibration off", true, true, true, true, false, -1, 0},
    };
    for (const Case& c : cases) {
        config_.motors[0].active = config_.motors[1].active = 0;
        hero_.layerBehaviors[1] = nullptr;
        hero_.heldObjects->entries[1].Reset();
        if (c.handled) Handle();
        g_vibrates = c.vibrates;
        g_vibration.enabled = c.enabled;
        g_vibration.motor = c.motor;
        // The first motor is already running and the data names the second one. The result must
        // stay 1, since any running motor blocks a new start.
        if (!c.idle) config_.motors[0].active = 1;
        inputGame_.flags = c.option ? uint32_t{kOptionVibration} : 0u;
        hero_.UpdateHandledVibration();
        EXPECT_EQ(ActiveMotors(), c.active) << c.what;
        // The row that starts the second motor alone is the one in which the envelope can be read
        // without doubt. The four values all differ, so swapped fields would show.
        if (c.active == 2) {
            EXPECT_FLOAT_EQ(config_.motors[1].rampIn, 0.2f);
            EXPECT_FLOAT_EQ(config_.motors[1].rampOut, 0.4f);
            EXPECT_FLOAT_EQ(config_.motors[1].activeTime, 0.6f);
            EXPECT_FLOAT_EQ(config_.motors[1].intensity, 0.8f);
        }
    }
    config_.motors[0].active = config_.motors[1].active = 0;
    g_vibration = CHandledVibration{1, -1, 0.2f, 0.4f, 0.6f, 0.8f};
    inputGame_.flags = kOptionVibration;
    CInputConfig other;
    // The data and the option are restored to a case that rumbles, so another active configuration
    // is the one thing left to prevent it.
    SetActiveInputConfig(&other);
    hero_.UpdateHandledVibration();
    EXPECT_EQ(ActiveMotors(), 0) << "only the first input configuration vibrates";
}

TEST_F(HeroHandsTest, TheHandledObjectsBoxIsItsBodysWorldBoundsOnlyForAPureDynamicBody) {
    Obb box;
    EXPECT_FALSE(hero_.ProbeHandledObject(box)) << "nothing handled";
    // The layer and the entry are right now, but the object still has no body, so the probe fails
    // one step later than before.
    Handle();
    EXPECT_FALSE(hero_.ProbeHandledObject(box)) << "no body";
    BoxBody body;
    object_.body = &body;
    ASSERT_TRUE(hero_.ProbeHandledObject(box));
    // The box comes from the corners (1, 2, 3) and (3, 6, 5): the centre is their mean, (2, 4, 4),
    // and the half extents are half their difference, (1, 2, 1).
    EXPECT_FLOAT_EQ(box.frame.r[3].x, 2.0f);
    EXPECT_FLOAT_EQ(box.frame.r[3].y, 4.0f);
    EXPECT_FLOAT_EQ(box.frame.r[3].z, 4.0f);
    EXPECT_FLOAT_EQ(box.halfExtents.x, 1.0f);
    EXPECT_FLOAT_EQ(box.halfExtents.y, 2.0f);
    EXPECT_FLOAT_EQ(box.halfExtents.z, 1.0f);
    // Entry 1 still holds the object and its body is still there. The right hand's layer is no
    // longer HHDL, and that alone ends the handling.
    hero_.layerBehaviors[1] = &other_;
    EXPECT_FALSE(hero_.ProbeHandledObject(box)) << "the right hand does not handle it";
    hero_.handledObjectBox = box;
    hero_.ResetHandledObjectBox();
    EXPECT_FLOAT_EQ(hero_.handledObjectBox.halfExtents.y, 0.0f);
    EXPECT_FLOAT_EQ(hero_.handledObjectBox.frame.r[3].x, 0.0f);
}

TEST_F(HeroHandsTest, AHitFromAHeldObjectEmptiesTheHandThatHoldsIt) {
    struct Case {
        int32_t entry;  // the sender's hand entry; -1 another entity
        bool rightEmptied, leftEmptied;
    };
    // Entries and layers are numbered differently: entry 0, the left hand, empties layer 2, while
    // entry 1 empties layer 1. An object in both hands, entry 2, counts for the right hand's
    // layer. A sender that no hand holds changes nothing.
    const Case cases[] = {{0, false, true}, {1, true, false}, {2, true, false}, {-1, false, false}};
    for (const Case& c : cases) {
        VoskarEntity objects[3], stranger;
        for (int32_t i = 0; i < 3; ++i)
            hero_.heldObjects->entries[i].Assign(static_cast<CEntity*>(&objects[i]));
        hero_.layerBehaviors[1] = &handled_;
        hero_.layerBehaviors[2] = &other_;
        // The hit of the previous pass opened the window, which would keep this one from being
        // handled.
        hero_.invincibleAfterHit = 0;
        CMsgEntHit hit;
        hero_.OnMsgHit(c.entry < 0 ? &stranger : &objects[c.entry], hit);
        EXPECT_EQ(hero_.layerBehaviors[1] == nullptr, c.rightEmptied) << c.entry;
        EXPECT_EQ(hero_.layerBehaviors[2] == nullptr, c.leftEmptied) << c.entry;
        // The objects are locals of this pass, so the entries must let go of them before it ends.
        hero_.heldObjects->Unlink();
    }
}

TEST_F(HeroHandsTest, TheHerosBodyPassesThroughWhatTheLeftHandsHlboHoldsInState13) {
    CHeroCharacterPhysController controller;
    controller.ownerEntity = static_cast<CEntity*>(&hero_);
    CHeroCharacterPhysController other;
    HandLayer push("HLBO");
    struct Case {
        HandLayer* left;
        int32_t state;
        bool collides;
    };
    // Both parts are needed to switch the collision off: the left hand's layer is HLBO and its
    // state is 13. State 12, another layer code or an empty hand keeps it on.
    const Case cases[] = {{&push, 13, false}, {&push, 12, true}, {&other_, 13, true}, {nullptr, 13, true}};
    for (const Case& c : cases) {
        hero_.layerBehaviors[2] = c.left;
        if (c.left) c.left->state = c.state;
        EXPECT_EQ(controller.ShouldCollideWith(&other), c.collides) << c.state;
    }
    // A null controller is tested while the left hand is empty, so the false does not come from
    // the HLBO rule.
    EXPECT_FALSE(controller.ShouldCollideWith(nullptr));
    other.ownerEntity = static_cast<CEntity*>(&object_);
    hero_.layerBehaviors[2] = &push;
    push.state = 13;
    // The hero still holds HLBO in state 13, but the question is put to the object's controller.
    // The rule looks at its own owner, so the answer depends on which side is asked.
    EXPECT_TRUE(other.ShouldCollideWith(&controller)) << "only the hero's own controller";
    hero_.layerBehaviors[2] = nullptr;
}

TEST_F(HeroHandsTest, ProjectionAndSwarmCatchesSwitchToTheirBehavioursInTheirDefaultState) {
    for (const char* code : {"HPRJ", "CCVC"}) {
        RequestedBehavior behavior(code);
        // State 4 differs from the usual 0, so finding 4 shows that the default of the class
        // description was used.
        behavior.desc.defaultStartState = 4;
        Give({&behavior});
        CMsgActProjected projected;
        CMsgActVampireZCatch caught;
        const int32_t result = std::string(code) == "HPRJ" ? hero_.OnMsgActProjected(nullptr, projected)
                                                           : hero_.OnMsgActVampireZCatch(nullptr, caught);
        EXPECT_EQ(result, 0) << "left to the others";
        EXPECT_EQ(hero_.runningBehavior, &behavior) << code;
        EXPECT_EQ(behavior.state, 4) << code;
        hero_.runningBehavior = nullptr;
    }
}

}  // namespace

namespace {

TEST_F(HeroAiTest, AHeroWhoseBodyStandsStillFacesWhereHisControllerIsAskedToGo) {
    CHeroCharacterPhysController controller;
    // The length of (0, 3, 4) is 5. That is the expected speed, and dividing by it gives the
    // facing (0, 0.6, 0.8); the vertical part is kept.
    controller.requestedVelocity = {0.0f, 3.0f, 4.0f, 0.0f};
    hero_.body = &controller;
    Publish(0);
    // The controller is a local of the test, so the hero must let go of it before the test ends,
    // including when it is skipped below.
    hero_.body = nullptr;
    const CAiEntity& ai = *hero_.aiEntity;
    Vec4 v;
    controller.GetLinearVelocity(v);
    // The requested velocity is a fallback for a body at rest. If the controller itself reports
    // horizontal motion, the fallback is not used and the expected numbers do not apply.
    if (v.x * v.x + v.z * v.z > 1e-6f) GTEST_SKIP() << "an unattached controller reports its velocity";
    EXPECT_FLOAT_EQ(ai.speed, 5.0f);
    EXPECT_FLOAT_EQ(ai.facing.x, 0.0f);
    EXPECT_FLOAT_EQ(ai.facing.y, 0.6f);
    EXPECT_FLOAT_EQ(ai.facing.z, 0.8f);
}

// ---- Inventory changes, catches -----------------------------------------------------------------------

TEST_F(HeroHandsTest, PuttingAwayRemembersTheHandsAndTheRunningBehaviourAndTakingBackForgetsThem) {
    VoskarEntity inventory, carried;
    CMsgAINV putAway;
    EXPECT_EQ(hero_.OnMsgAINV(nullptr, putAway), 0) << "no inventory entity";
    hero_.setup.actorInventory = &inventory;
    // With an inventory entity the message is handled, but entry 2 is empty, so there is nothing
    // to remember.
    EXPECT_EQ(hero_.OnMsgAINV(nullptr, putAway), 1);
    EXPECT_EQ(hero_.heldObjects->rememberedCodes[0], -1) << "nothing in both hands: nothing remembered";
    RequestedBehavior locomotion("HMOV"), climbing("HCLB");
    Give({&locomotion});
    climbing.state = 6;
    hero_.runningBehavior = &climbing;
    hero_.layerBehaviors[1] = &handled_;
    handled_.state = 2;
    hero_.heldObjects->entries[2].Assign(static_cast<CEntity*>(&carried));
    EXPECT_EQ(hero_.OnMsgAINV(nullptr, putAway), 1);
    // The first three remembered codes are the right hand's layer, the running behaviour and that
    // behaviour's state, here 6. They are taken before the switch to the locomotion, or HMOV and 0
    // would be stored.
    EXPECT_EQ(hero_.heldObjects->rememberedCodes[0], static_cast<int32_t>(MakeClassCode("HHDL")));
    EXPECT_EQ(hero_.heldObjects->rememberedCodes[1], static_cast<int32_t>(MakeClassCode("HCLB")));
    EXPECT_EQ(hero_.heldObjects->rememberedCodes[2], 6);
    EXPECT_EQ(hero_.heldObjects->rememberedObject.value, &carried);
    EXPECT_EQ(hero_.runningBehavior, &locomotion);
    EXPECT_EQ(locomotion.state, 0) << "its default state";
    EXPECT_EQ(hero_.layerBehaviors[1], nullptr);
    CMsgAINV takeBack;
    // Kind 3 is the message that takes back. The default kind used above is the one that puts
    // away.
    takeBack.kind = 3;
    // Set by hand, so that the 0 found afterwards shows that the byte is reset together with the
    // codes and the object.
    hero_.heldObjects->rememberedByte = 1;
    EXPECT_EQ(hero_.OnMsgAINV(nullptr, takeBack), 1);
    EXPECT_EQ(hero_.heldObjects->rememberedCodes[0], -1);
    EXPECT_EQ(hero_.heldObjects->rememberedObject.value, nullptr);
    EXPECT_EQ(hero_.heldObjects->rememberedByte, 0);
    hero_.setup.actorInventory = nullptr;
    hero_.runningBehavior = nullptr;
}

TEST_F(HeroHandsTest, ADeathOfKind7PutsAwayWhatBothHandsHold) {
    // Kind 8 is the control: the same hero with the same load keeps his layer. No inventory entity
    // is set here, so putting away on a death does not depend on one.
    for (const int32_t kind : {7, 8}) {
        RequestedBehavior locomotion("HMOV");
        Give({&locomotion});
        VoskarEntity carried;
        hero_.heldObjects->entries[2].Assign(static_cast<CEntity*>(&carried));
        hero_.layerBehaviors[1] = &handled_;
        CMsgEntDie death(kind);
        hero_.OnMsgEntDie(nullptr, death);
        EXPECT_EQ(hero_.layerBehaviors[1] == nullptr, kind == 7) << kind;
        hero_.runningBehavior = nullptr;
        hero_.heldObjects->Unlink();
    }
}

TEST_F(HeroHandsTest, AFissuresCatchSwitchesToTheRideOrTheCatchByItsByte) {
    CEntityClassDesc fissureClass;
    // The handler goes by the class code of the sender, which is why the stranger is refused
    // although the message is the same.
    fissureClass.code = MakeClassCode("AFIS");
    VoskarEntity fissure, stranger;
    fissure.classDesc = &fissureClass;
    for (const uint8_t rides : {1, 0}) {
        RequestedBehavior ride("HMFI"), caught("HFCA");
        // Both behaviours are offered in both passes, so the choice can come only from the byte: 1
        // takes HMFI, 0 takes HFCA. The fissure becomes the partner of the chosen one.
        Give({&ride, &caught});
        CMsgEntFissureCatch message;
        message.senderRidesFissure = rides;
        EXPECT_EQ(hero_.OnMsgFissureCatch(&stranger, message), 0) << "not a fissure";
        EXPECT_EQ(hero_.OnMsgFissureCatch(&fissure, message), 1);
        CBehavior* expected = rides ? static_cast<CBehavior*>(&ride) : &caught;
        EXPECT_EQ(hero_.runningBehavior, expected);
        EXPECT_EQ(rides ? ride.partner : caught.partner, &fissure);
        hero_.runningBehavior = nullptr;
    }
    // An empty list also removes the pointers to the behaviours of the last pass, which are gone
    // by now.
    Give({});
    CMsgEntFissureCatch message;
    EXPECT_EQ(hero_.OnMsgFissureCatch(&fissure, message), 0) << "no catch behaviour";
}

}  // namespace

namespace {

// ---- Cinematics ---------------------------------------------------------------------------------------

TEST_F(HeroServicesTest, ACinematicLeavesTheSubjectiveViewAndItsEndEntersItAgain) {
    RequestedBehavior walking("HMOV");
    Give({&walking});
    // A behaviour must be running first, or the null pointer checked during the cinematic would
    // prove nothing.
    ASSERT_TRUE(hero_.SwitchBehavior(MakeClassCode("HMOV"), -1));
    hero_.heroFlags = kHeroViewOn;
    CMsgEntEnterCinematic enter;
    EXPECT_EQ(hero_.OnMsgEnterCinematic(nullptr, enter), 1);
    // The view is switched off at the start, so this flag is the sole memory that it was on.
    // Leaving the cinematic uses the flag up.
    EXPECT_TRUE(hero_.heroFlags & kHeroRestoreSubjectiveView);
    EXPECT_FALSE(hero_.heroFlags & kHeroViewOn) << "the view is left";
    EXPECT_EQ(hero_.runningBehavior, nullptr) << "no behaviour runs during the cinematic";
    CMsgEntLeaveCinematic leave;
    EXPECT_EQ(hero_.OnMsgLeaveCinematic(nullptr, leave), 1);
    EXPECT_FALSE(hero_.heroFlags & kHeroRestoreSubjectiveView);
    EXPECT_TRUE(hero_.heroFlags & kHeroViewByCamera) << "the view is entered again";
    // Without the view on, nothing is remembered and nothing entered at the end.
    hero_.heroFlags = kHeroRestoreSubjectiveView;
    hero_.OnMsgEnterCinematic(nullptr, enter);
    EXPECT_FALSE(hero_.heroFlags & kHeroRestoreSubjectiveView);
    hero_.OnMsgLeaveCinematic(nullptr, leave);
    EXPECT_FALSE(hero_.heroFlags & kHeroViewByCamera);
}

TEST_F(HeroServicesTest, ShaderZonesSetAndClearBothFlags) {
    CMsgEntTouchShaderZ touch;
    CMsgEntUnTouchShaderZ untouch;
    CMsgEntExitShaderZZone exit;
    EXPECT_EQ(hero_.OnMsgTouchShaderZ(nullptr, touch), 1);
    // The sum is 2 only if both flags are 1, and 0 once both are cleared.
    EXPECT_EQ(hero_.shaderZoneFlags[0] + hero_.shaderZoneFlags[1], 2);
    EXPECT_EQ(hero_.OnMsgUnTouchShaderZ(nullptr, untouch), 1);
    EXPECT_EQ(hero_.shaderZoneFlags[0] + hero_.shaderZoneFlags[1], 0);
    // Touched again, so that the exit message has flags to clear.
    hero_.OnMsgTouchShaderZ(nullptr, touch);
    EXPECT_EQ(hero_.OnMsgExitShaderZZone(nullptr, exit), 1);
    EXPECT_EQ(hero_.shaderZoneFlags[0] + hero_.shaderZoneFlags[1], 0);
}

}  // namespace

namespace {

TEST_F(HeroServicesTest, WakeUpMessagesReachTheWakeUpBehaviourAsItsPartner) {
    RequestedBehavior wake("HWAK");
    Give({&wake});
    VoskarEntity partner;
    CMsgEntCustom wakeUp("WAKE", 0, 0);
    // WAKE sets the sender as partner although the behaviour was not running before. PUSH does so
    // only while the behaviour is the running one, and is handled with 1 either way.
    EXPECT_EQ(hero_.OnMsgCustom(&partner, wakeUp), 1);
    EXPECT_EQ(wake.partner, &partner);
    VoskarEntity other;
    CMsgEntCustom push("PUSH", 0, 0);
    EXPECT_EQ(hero_.OnMsgCustom(&other, push), 1);
    EXPECT_EQ(wake.partner, &partner) << "not running: kept";
    // The same message is sent again with the behaviour now running, which is the one thing that
    // differs.
    hero_.runningBehavior = &wake;
    EXPECT_EQ(hero_.OnMsgCustom(&other, push), 1);
    EXPECT_EQ(wake.partner, &other);
    hero_.runningBehavior = nullptr;
    CMsgEntCustom unknown("Nothing", 0, 0);
    EXPECT_EQ(hero_.OnMsgCustom(&other, unknown), 0) << "left to the actor";
}

TEST_F(HeroHandsTest, PuttingAwayWithoutARunningBehaviourRemembersNone) {
    VoskarEntity inventory, carried;
    hero_.setup.actorInventory = &inventory;
    // Both hands hold something, so the earlier rule for empty hands does not apply. With no
    // right-hand layer and no running behaviour, the four codes still stay at -1.
    hero_.heldObjects->entries[2].Assign(static_cast<CEntity*>(&carried));
    CMsgAINV putAway;
    EXPECT_EQ(hero_.OnMsgAINV(nullptr, putAway), 1);
    EXPECT_EQ(hero_.heldObjects->rememberedCodes[0], -1);
    EXPECT_EQ(hero_.heldObjects->rememberedCodes[1], -1);
    EXPECT_EQ(hero_.heldObjects->rememberedCodes[2], -1);
    EXPECT_EQ(hero_.heldObjects->rememberedCodes[3], -1);
    hero_.setup.actorInventory = nullptr;
}

}  // namespace

namespace {

TEST_F(HeroServicesTest, ADeathOfKind1FromADeathTriggerIsRememberedUnlessTheHeroFlies) {
    CEntityClassDesc triggerClass;
    triggerClass.code = MakeClassCode("TGDH");
    VoskarEntity trigger, other;
    trigger.classDesc = &triggerClass;
    struct Case {
        CEntity* sender;
        bool flying;
        bool remembered;
    };
    // The flag needs both a sender of class TGDH and a hero who is not flying, meaning that HCHE
    // is not the running behaviour. The request code 42 is the same in the three rows.
    const Case cases[] = {{&trigger, false, true}, {&other, false, false}, {&trigger, true, false}};
    for (const Case& c : cases) {
        RequestedBehavior locomotion("HMOV"), fly("HCHE");
        Give({&locomotion});
        hero_.runningBehavior = c.flying ? &fly : nullptr;
        // The flag would otherwise carry over from the first row into the rows that expect it to
        // be absent.
        hero_.heroFlags = 0;
        CMsgEntDie death(1);
        EXPECT_EQ(hero_.OnMsgEntDie(c.sender, death), 1);
        EXPECT_EQ((hero_.heroFlags & kHeroDeathFromTrigger) != 0, c.remembered);
        EXPECT_EQ(locomotion.requests, std::vector<int32_t>{42});
        hero_.runningBehavior = nullptr;
    }
}

}  // namespace

namespace {

// The camera hook is a plain function pointer, so its answer has to sit in a global.
bool g_cameraFlag = false;
bool CameraFlag() {
    return g_cameraFlag;
}

TEST_F(HeroServicesTest, NoHitReachesTheHeroUnderACameraOfFlag100) {
    CHeroCameraHooks hooks;
    hooks.topCameraForbidsHitMark = &CameraFlag;
    SetHeroCameraHooks(hooks);
    g_cameraFlag = true;
    CMsgEntHit hit;
    EXPECT_EQ(hero_.OnMsgHit(nullptr, hit), 0);
    // The hit is turned away before the window opens, unlike a hit with flag 0x200, which opens
    // it.
    EXPECT_EQ(hero_.invincibleAfterHit, 0);
    CMsgEntDie death(2);
    // A refused death still returns 1, while a refused hit returns 0. The kind stays at 0 because
    // nothing was recorded.
    EXPECT_EQ(hero_.OnMsgEntDie(nullptr, death), 1);
    EXPECT_EQ(hero_.lastDeathKind, 0) << "nor any death";
    g_cameraFlag = false;
    // The hook is still installed and now answers false, so it is the answer that decides and not
    // the presence of a hook.
    EXPECT_EQ(hero_.OnMsgHit(nullptr, hit), 1);
    SetHeroCameraHooks({});
}

TEST_F(HeroServicesTest, TheLadderSideIsMeasuredAlongItsTurnedAxes) {
    RequestedBehavior ladder("HMBL"), gripping("HGRP");
    Give({&ladder});
    hero_.runningBehavior = &gripping;
    hero_.worldMatrix = kMat44Identity;
    // The hero stands at (3, 1) and the ladder at (5, 3) in x and z, an offset of (-2, -2). The
    // ladder's turned side axis, row 0, decides the sign.
    hero_.worldMatrix.r[3] = {3, 0, 1, 1};
    VoskarEntity ladderEntity;
    ladderEntity.worldMatrix.r[0] = {0.8f, 0, -0.6f, 0};
    ladderEntity.worldMatrix.r[2] = {0.6f, 0, 0.8f, 0};
    ladderEntity.worldMatrix.r[3] = {5, 0, 3, 1};
    CMsgEntCustom message("LADD", 0, 0);
    hero_.OnMsgCustom(&ladderEntity, message);
    // 0.8 x (3 - 5) - 0.6 x (1 - 3) = -0.4: the negative side.
    EXPECT_EQ(ladder.requests, std::vector<int32_t>{19});
    hero_.runningBehavior = nullptr;
}

}  // namespace
