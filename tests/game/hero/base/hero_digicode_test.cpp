// The keypad behaviour: the key the stick moves the hand to on each layout, one key per push of the
// stick, the pressing hand's IK on the selected key, and a wrong code's single failure message after the
// feedback time, back on key 1 with the entry cleared; a right code's success. The walk to the puzzle's
// point, its lamp and controller, and the wire panel whose states the hero's states and hands mirror.
#include "game/hero/base/hero_digicode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "game/characters/animation/animation_manager.h"
#include "game/characters/animation/player/anim_player.h"
#include "game/characters/body/ik/limb_rig.h"
#include "game/core/input/input_config.h"
#include "game/hero/entity/hero_entity.h"
#include "game/hero/entity/hero_services.h"
#include "game/objects/entities/entity_links.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_banks.h"
#include "game/physics/character/character_controller.h"
#include "tests/game/objects/actors/anim_driver_fake.h"
#include "tests/game/objects/objects_fixture.h"

namespace zorva::test::hero_digicode {
namespace {

class DigicodeBanks : public CObjectBanks {
  public:
    DigicodeBanks() { SetObjectBanks(this); }
    ~DigicodeBanks() override {
        SetObjectBanks(nullptr);
        for (void* b : blocks)
            std::free(b);
    }
    void* FindKindObject(const CResourceBank*, uint32_t, uint64_t) override { return nullptr; }
    void* ArenaAlloc(CResourceBank*, size_t bytes) override {
        blocks.push_back(std::calloc(1, bytes));
        return blocks.back();
    }
    std::vector<void*> blocks;
};

CEntityClassDesc MakeEntityClass(const char* code) {
    CEntityClassDesc desc;
    desc.code = MakeClassCode(code);
    desc.parent = &CEntity::s_ClassDesc;
    return desc;
}
CEntityClassDesc g_KeypadClass = MakeEntityClass("ADIG");
CEntityClassDesc g_WirePanelClass = MakeEntityClass("WUSR");

// A lamp that notes its switches.
class FakeLight : public IPuzzleLight {
  public:
    bool IsOn() const override { return on; }
    void SwitchOn() override {
        on = true;
        calls.push_back("on");
    }
    void SwitchOff() override {
        on = false;
        calls.push_back("off");
    }
    bool on = false;
    std::vector<std::string> calls;
};

// A keypad with keys on a row at x = key, each turned by a tenth of a radian per key about y, counting the
// results it is told.
class FakeKeypad : public CEntity, public IDigicodePuzzle {
  public:
    FakeKeypad() { classDesc = &CEntity::s_ClassDesc; }
    bool KeyMatrix(int32_t key, Mat44& out) const override {
        out = Mat44RotationY(0.1f * static_cast<float>(key));
        out.r[3] = {static_cast<float>(key), 1.0f, 0.0f, 1.0f};
        return true;
    }
    IPuzzleLight* Light() const override { return light; }
    FakeLight* light = nullptr;
    int32_t LinkRecordCount() const override { return linkCount; }
    void LinkRecord(int32_t index) override { links.push_back(index); }
    void ApplyRightGlow(float weight) override { glow.push_back(weight); }
    void RemoveRightGlow() override { ++glowRemoved; }
    void RunWrongFeedback() override { ++feedbackFrames; }
    void StopWrongFeedback() override { ++feedbackStops; }
    int32_t linkCount = 0;
    std::vector<int32_t> links;
    std::vector<float> glow;
    int32_t glowRemoved = 0;
    int32_t feedbackFrames = 0;
    int32_t feedbackStops = 0;
    int32_t CodeLength() const override { return static_cast<int32_t>(code.size()); }
    int32_t CodeDigit(int32_t i) const override { return code[static_cast<size_t>(i)]; }
    float ResultDuration() const override { return 1.0f; }
    bool SingleKeyMode() const override { return singleKey; }
    int32_t Layout() const override { return layout; }
    void SetLastKey(int32_t key) override { lastKey = key; }
    int32_t OnMsgDigicodeFailure(CEntity*, CMsgDigicodeFailure&) override { return ++failures; }
    int32_t OnMsgDigicodeSuccess(CEntity*, CMsgDigicodeSuccess&) override { return ++successes; }

    std::vector<int32_t> code = {1, 2, 3, 4};
    bool singleKey = false;
    int32_t layout = 0;
    int32_t lastKey = -1;
    int32_t failures = 0;
    int32_t successes = 0;
};

// A wire panel whose states the test sets, noting what the hero asks of it.
class FakePanel : public CEntity, public IWirePanel {
  public:
    FakePanel() { classDesc = &g_WirePanelClass; }
    int32_t PanelState() const override { return panelState; }
    int32_t HandState(int32_t hand) const override { return hands[hand]; }
    void SetHandState(int32_t hand, int32_t s) override {
        hands[hand] = s;
        calls.push_back("hand " + std::to_string(hand) + " = " + std::to_string(s));
    }
    void BreakHand(int32_t hand) override { calls.push_back("break " + std::to_string(hand)); }
    void NotifyHands() override { calls.push_back("notify"); }
    void ReleaseLinks() override { calls.push_back("release links"); }
    CEntity* Tool() const override { return tool; }
    void UpdateAnimVars() override { ++varUpdates; }
    void SetRunningState(int32_t s) override { calls.push_back("running " + std::to_string(s)); }
    IPuzzleLight* Light() const override { return light; }
    int32_t OnMsgDigicodeWiresSuccess(CEntity*, CMsgDigicodeWiresSuccess&) override { return ++successes; }

    int32_t panelState = 0;
    int32_t hands[2] = {0, 0};
    CEntity* tool = nullptr;
    FakeLight* light = nullptr;
    int32_t varUpdates = 0;
    int32_t successes = 0;
    std::vector<std::string> calls;
};

// The hero's step move: the target it was given, and whether he is there yet.
class FakeWalk : public CBehavior, public IHeroWalkTarget {
  public:
    void SetWalkTarget(const Mat44& m, float a, float b, float c) override {
        target = m;
        speeds[0] = a;
        speeds[1] = b;
        speeds[2] = c;
        ++setups;
    }
    bool HasArrived() const override { return arrived; }
    Mat44 target = kMat44Identity;
    float speeds[3] = {};
    int32_t setups = 0;
    bool arrived = false;
};

// The hero's system behaviours: his step move only.
class WalkWorld : public zorva::test::MapBehaviorWorld {
  public:
    CBehavior* FindSystemBehavior(CEntity*, uint32_t code) override {
        return code == MakeClassCode("CHSM") ? walk : nullptr;
    }
    CBehavior* walk = nullptr;
};

// A player whose layers each keep the id last asked of them.
class LayeredDriver : public zorva::test::FakeDriver {
  public:
    using FakeDriver::FakeDriver;
    void PlayLayerId(int32_t layer, uint64_t id) override {
        FakeDriver::PlayLayerId(layer, id);
        ids[layer] = id;
    }
    void PlayLayerRef(const CAnimRef* ref, int32_t layer) override {
        FakeDriver::PlayLayerRef(ref, layer);
        ids[layer] = layerId;
    }
    uint64_t LayerAnimId(int32_t layer) const override {
        auto it = ids.find(layer);
        return it == ids.end() ? ~0ull : it->second;
    }
    std::map<int32_t, uint64_t> ids;
};

CDigicodeCrossings Cross(const char* which) {
    CDigicodeCrossings c;
    for (const char* p = which; *p; p += 2) {
        if (p[0] == 'x') (p[1] == '-' ? c.xBelow : c.xAbove) = true;
        if (p[0] == 'y') (p[1] == '-' ? c.yBelow : c.yAbove) = true;
    }
    return c;
}

TEST(HeroDigicode, TheStickMovesTheHandByTheLayoutsRules) {
    const struct {
        int32_t from;
        int32_t layout;
        bool single;
        const char* crossings;  // x- x+ y- y+
        int32_t to;
    } cases[] = {
        {7, 0, false, "y-", 0}, {8, 0, false, "y-", 0}, {0, 0, false, "y+", 8}, {2, 0, false, "y+", 2},
        {3, 0, false, "x+", 3}, {5, 0, false, "x-", 4}, {5, 0, false, "x+", 6}, {1, 0, false, "x-", 1},
        {0, 0, false, "x-", 0}, {0, 0, false, "y-", 0}, {5, 0, false, "y+", 2}, {5, 0, false, "x+y-", 8},
        {4, 0, false, "y+", 1}, {9, 0, false, "x+", 9}, {3, 0, false, "y+", 3}, {6, 0, false, "x+", 6},
        {0, 1, false, "x+", 1}, {1, 1, false, "x+", 1}, {0, 1, false, "y-", 2}, {2, 1, false, "y-", 2},
        {3, 1, false, "y+", 1}, {2, 1, false, "x-", 2}, {1, 1, false, "x-", 0}, {0, 1, false, "y+", 0},
        {0, 0, true, "y-", 1},  {1, 0, true, "y+", 0},  {0, 0, true, "y+", 0},  {1, 0, true, "x-", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DigicodeNextKey(c.from, c.layout, c.single, Cross(c.crossings)), c.to)
            << "from " << c.from << " layout " << c.layout << (c.single ? " single " : " ") << c.crossings;
}

class HeroDigicodeTest : public ObjectModelTest {
  protected:
    HeroDigicodeTest() {
        frameTime = 0.25f;
        hero.Load(nullptr, oxXMBNode::Empty());
        hero.classDesc = &VoskarEntity::s_ClassDesc;
        digicode.classDesc = &CHeroDigicodeBehavior::s_ClassDesc;
        digicode.owner = &hero;
    }
    ~HeroDigicodeTest() override { digicode.owner = nullptr; }
    // One frame of state 1 or 2 with the stick, the action and the press's end.
    void Frame(float x, float y, bool enter = false, bool done = false) {
        CDigicodeInput input;
        input.stickX = x;
        input.stickY = y;
        input.enterPressed = enter;
        input.pressDone = done;
        digicode.Step(input, 0.25f);
    }
    // Moves from the current key to the key by single pushes and presses it.
    void Press(int32_t key) {
        for (int steps = 0; digicode.currentKey != key; ++steps) {
            ASSERT_LT(steps, 8) << "the stick does not bring the hand to key " << key;
            const int32_t from = digicode.currentKey;
            if (key == 0 || (key - 1) / 3 > (from - 1) / 3)
                Frame(0.0f, -1.0f);
            else if ((key - 1) / 3 < (from - 1) / 3)
                Frame(0.0f, 1.0f);
            else
                Frame(key > from ? 1.0f : -1.0f, 0.0f);
            Frame(0.0f, 0.0f);  // back inside the thresholds
        }
        Frame(0.0f, 0.0f, true);
        ASSERT_EQ(digicode.state, 2);
        Frame(0.0f, 0.0f, false, true);
    }

    DigicodeBanks banks;
    VoskarEntity hero;
    FakeKeypad keypad;
    CHeroDigicodeBehavior digicode;
};

TEST_F(HeroDigicodeTest, AHeldStickMovesOneKeyAndTheHandSnapsOntoIt) {
    digicode.StartOnKeypad(&keypad);
    digicode.SetState(1);
    EXPECT_EQ(digicode.currentKey, 1);
    for (int i = 0; i < 5; ++i)
        Frame(0.9f, 0.0f);
    EXPECT_EQ(digicode.currentKey, 2) << "held past the threshold: one key";
    EXPECT_EQ(digicode.handPoint.x, 2.0f);
    Frame(0.3f, 0.0f);
    Frame(0.9f, 0.0f);
    EXPECT_EQ(digicode.currentKey, 3) << "back inside the thresholds, then another push";
}

// The pressing hand (arm limb 0) goes on once layer 0 is idle and follows the selected key at once: its
// target is the key's point with the key's rotation, at full weight; the done state lets it go.
TEST_F(HeroDigicodeTest, ThePressingHandsIkTargetIsTheSelectedKeyEachFrame) {
    CLimbRig rig;
    const uint32_t bones[4] = {1, 2, 3, 4};
    CIKLimb* other = rig.AddLimb(bones, 0);
    other->limbId = 1;
    CIKLimb* hand = rig.AddLimb(bones, 0);
    hand->limbId = 0;
    digicode.rig = &rig;
    zorva::test::Calls calls;
    LayeredDriver driver(calls);
    hero.animation = &driver;
    digicode.StartOnKeypad(&keypad);
    digicode.SetState(1);
    driver.ids[0] = 7;  // a press still playing
    digicode.Manage();
    EXPECT_EQ(hand->GetState(), kLimbNone) << "layer 0 still plays";
    driver.ids[0] = ~0ull;
    digicode.Manage();
    EXPECT_EQ(hand->GetState(), kLimbFollowCallback) << "layer 0 idle";
    hero.animation = nullptr;

    Frame(0.0f, 0.0f);
    EXPECT_EQ(hand->GetState(), kLimbFollowCallback);
    EXPECT_EQ(hand->callback, nullptr);
    EXPECT_EQ(other->GetState(), kLimbNone);
    EXPECT_EQ(hand->targetPosition.x, 1.0f);
    EXPECT_EQ(hand->targetPosition.y, 1.0f);
    EXPECT_EQ(hand->positionWeight, 1.0f);
    EXPECT_EQ(hand->rotationWeight, 1.0f);

    Frame(0.0f, -0.9f);  // down a row: 1 + 3
    EXPECT_EQ(digicode.currentKey, 4);
    EXPECT_EQ(hand->targetPosition.x, 4.0f) << "on the new key in the same frame";
    const Quat expected = QuatFromMat44(Mat44RotationY(0.4f));
    const Quat& got = hand->targetRotation;
    EXPECT_NEAR(std::fabs(got.x * expected.x + got.y * expected.y + got.z * expected.z + got.w * expected.w),
                1.0f, 1e-5f);

    digicode.SetState(6);
    EXPECT_EQ(hand->GetState(), kLimbNone);
    EXPECT_EQ(hand->positionWeight, 0.0f);
    EXPECT_EQ(hand->rotationWeight, 0.0f);
    digicode.rig = nullptr;
}

// The leave input in the key choice or the press, and the done state, hand the hero back to his
// locomotion; without one he is left without a running behaviour. Reset forgets the keypad.
TEST_F(HeroDigicodeTest, LeavingOrFinishingEndsTheBehaviourAndResetForgetsTheKeypad) {
    for (const int32_t from : {1, 2, 6}) {
        digicode.StartOnKeypad(&keypad);
        digicode.SetState(from);
        hero.runningBehavior = &digicode;
        CDigicodeInput leave;
        leave.leaveHeld = true;
        digicode.Step(leave, 0.25f);
        EXPECT_EQ(hero.runningBehavior, nullptr) << "from state " << from;
        hero.runningBehavior = nullptr;
    }
    digicode.StartOnKeypad(&keypad);
    ASSERT_NE(digicode.puzzle.value, nullptr);
    digicode.Reset();
    EXPECT_EQ(digicode.puzzle.value, nullptr);
}

// The player plays a layer's request only when its id differs from the one the layer holds: each press
// state first asks for its own animation (2202), so the same key pressed twice in a row (5, 5) is asked
// for anew and plays again.
TEST_F(HeroDigicodeTest, TheSameKeyTwiceInARowIsPlayedTwice) {
    zorva::test::Calls calls;
    LayeredDriver driver(calls);
    static const int graph = 1;
    driver.graph = &graph;
    hero.animation = &driver;
    digicode.StartOnKeypad(&keypad);
    digicode.SetState(1);
    Press(5);
    const size_t first = calls.size();
    Press(5);
    std::vector<std::string> second(calls.begin() + long(first), calls.end());
    std::vector<std::string> layer0;
    for (const std::string& call : second)
        if (call.size() > 5 && call.compare(call.size() - 5, 5, " on 0") == 0) layer0.push_back(call);
    ASSERT_GE(layer0.size(), 2u) << ::testing::PrintToString(second);
    EXPECT_EQ(layer0[0], "id 2202 on 0") << ::testing::PrintToString(layer0);
    EXPECT_EQ(layer0[1], "id 5 on 0") << ::testing::PrintToString(layer0);
    EXPECT_EQ(digicode.enteredCount, 2);
    hero.animation = nullptr;
}

// 1, 2, 3, 5 against 1, 2, 3, 4: one failure message once the feedback time (1 s) has run, then key 1
// again with the entry cleared.
TEST_F(HeroDigicodeTest, AWrongCodeGivesOneFailureAfterTheFeedbackTimeThenKeyOneWithTheEntryCleared) {
    digicode.StartOnKeypad(&keypad);
    digicode.SetState(0);
    Frame(0.0f, 0.0f);
    ASSERT_EQ(digicode.state, 1);
    for (int32_t key : {1, 2, 3})
        Press(key);
    EXPECT_EQ(digicode.enteredCount, 3);
    Press(5);
    EXPECT_EQ(digicode.state, 4) << "wrong code feedback";
    EXPECT_EQ(digicode.enteredCount, 0);
    EXPECT_EQ(digicode.currentKey, 1);
    for (int i = 0; i < 3; ++i)
        Frame(0.0f, 0.0f);
    EXPECT_EQ(keypad.failures, 0) << "0.75 s of feedback";
    Frame(0.0f, 0.0f);
    EXPECT_EQ(keypad.failures, 1);
    EXPECT_EQ(digicode.state, 1);
    EXPECT_EQ(keypad.feedbackFrames, 4) << "the feedback ran each frame of the state";
    EXPECT_EQ(keypad.feedbackStops, 1);
    for (int i = 0; i < 8; ++i)
        Frame(0.0f, 0.0f);
    EXPECT_EQ(keypad.failures, 1) << "once";
    EXPECT_EQ(keypad.successes, 0);
}

TEST_F(HeroDigicodeTest, TheRightCodeTellsTheKeypadOfItsSuccessAndASingleKeyPadAcceptsAnyKey) {
    digicode.StartOnKeypad(&keypad);
    digicode.SetState(1);
    for (int32_t key : {1, 2, 3, 4})
        Press(key);
    EXPECT_EQ(digicode.state, 5);
    for (int i = 0; i < 4; ++i)
        Frame(0.0f, 0.0f);
    EXPECT_EQ(digicode.state, 6);
    EXPECT_EQ(keypad.glow, (std::vector<float>{1.0f, 1.0f, 1.0f, 1.0f})) << "the glow at full weight";
    EXPECT_EQ(keypad.glowRemoved, 1);
    EXPECT_EQ(keypad.failures, 0);
    digicode.SetState(-1);
    EXPECT_EQ(keypad.successes, 1) << "told when he leaves the done state";

    FakeKeypad single;
    single.singleKey = true;
    CHeroDigicodeBehavior other;
    other.classDesc = &CHeroDigicodeBehavior::s_ClassDesc;
    other.owner = &hero;
    other.StartOnKeypad(&single);
    EXPECT_EQ(other.currentKey, 0);
    other.SetState(1);
    CDigicodeInput down;
    down.stickY = -1.0f;
    other.Step(down, 0.25f);
    EXPECT_EQ(other.currentKey, 1);
    CDigicodeInput press;
    press.stickY = -1.0f;
    press.enterPressed = true;
    other.Step(press, 0.25f);
    CDigicodeInput done;
    done.pressDone = true;
    other.Step(done, 0.25f);
    EXPECT_EQ(single.lastKey, 1);
    EXPECT_EQ(other.state, 5) << "any key is right";
    other.Step(done, 0.25f);
    EXPECT_TRUE(single.glow.empty()) << "a single-key pad does not glow";
    other.owner = nullptr;
}

// Begin on an "ADIG" target of action 34: the keypad's lamp lit, the controller on layer 1 with the puzzle
// flags 0xa8, the hand on key 1; the end puts the lamp out and gives the walking layer and flags back.
TEST_F(HeroDigicodeTest, BeginLightsTheKeypadsLampAndSetsTheControllerForThePuzzleUntilTheEnd) {
    FakeLight light;
    keypad.light = &light;
    keypad.classDesc = &g_KeypadClass;
    CCharacterPhysController controller;
    hero.body = &controller;
    zorva::test::Calls calls;
    LayeredDriver driver(calls);
    static const int graph = 1;
    driver.graph = &graph;
    hero.animation = &driver;
    hero.activeAction.kind = CHeroDigicodeBehavior::kKeypadAction;
    hero.activeAction.SetTarget(&keypad);
    ASSERT_TRUE(hero.SetBehavior(&digicode, -1));
    EXPECT_EQ(digicode.puzzle.value, &keypad);
    EXPECT_EQ(digicode.codeLength, 4);
    EXPECT_EQ(digicode.currentKey, 1);
    EXPECT_TRUE(light.on);
    EXPECT_EQ(controller.movementFlags, 0xa8u);
    EXPECT_TRUE(hero.heroFlags & (1u << 4));

    driver.ids[1] = 2207;
    driver.ids[2] = 2206;
    hero.SetBehavior(nullptr, -1);
    EXPECT_EQ(driver.LayerAnimId(1), ~0ull) << "the hands' layers stopped";
    EXPECT_EQ(driver.LayerAnimId(2), ~0ull);
    EXPECT_FALSE(light.on);
    EXPECT_EQ(light.calls, (std::vector<std::string>{"on", "off"}));
    EXPECT_EQ(controller.movementFlags, 0x2b1u);
    EXPECT_FALSE(hero.heroFlags & (1u << 4));
    hero.activeAction.Reset();
    hero.body = nullptr;
    hero.animation = nullptr;
}

// Entering the wrong (4), right (5), wires-right (7) and broken (13) states links the keypad's records
// 1, 0, 4 and 3, each only when the keypad has that many.
TEST_F(HeroDigicodeTest, TheResultStatesLinkTheKeypadsRecordsItHas) {
    const struct {
        int32_t state, count;
        std::vector<int32_t> links;
    } cases[] = {
        {4, 1, {}}, {4, 2, {1}}, {5, 0, {}}, {5, 1, {0}}, {7, 4, {}}, {7, 5, {4}}, {13, 3, {}}, {13, 4, {3}},
    };
    for (const auto& c : cases) {
        FakeKeypad pad;
        pad.linkCount = c.count;
        pad.code = {};
        digicode.StartOnKeypad(&pad);
        digicode.SetState(c.state);
        EXPECT_EQ(pad.links, c.links) << "state " << c.state << " with " << c.count << " records";
        digicode.SetState(-1);
        digicode.puzzle.Reset();
    }
}

// A keypad without a code: the first press goes to the check, which finds it right.
TEST_F(HeroDigicodeTest, AKeypadWithoutACodeTakesTheFirstPressAsRight) {
    keypad.code.clear();
    digicode.StartOnKeypad(&keypad);
    EXPECT_EQ(digicode.entered, nullptr);
    digicode.SetState(1);
    Frame(0.0f, 0.0f, true);
    Frame(0.0f, 0.0f, false, true);
    EXPECT_EQ(digicode.enteredCount, 0);
    EXPECT_EQ(digicode.state, 5);
}

// With an action descriptor, state 0 hands the hero to his step move toward the action's point (speeds
// 1.0, 0.3, 1.5) and waits for it; once there the move stops and the keypad's key choice begins.
TEST_F(HeroDigicodeTest, TheWalkToThePuzzlesPointWaitsForTheStepMoveToArrive) {
    WalkWorld world;
    FakeWalk walk;
    walk.owner = &hero;
    world.walk = &walk;
    SetBehaviorWorld(&world);
    CHeroActionDescInfo descriptor;
    hero.activeAction.SetDescriptor(&keypad, &descriptor);
    hero.activeAction.playerPosition = {3.0f, 0.0f, -2.0f, 1.0f};
    hero.activeAction.playerOrientation = {0.0f, std::sin(0.5f), 0.0f, std::cos(0.5f)};  // 1 rad about y
    digicode.StartOnKeypad(&keypad);
    digicode.SetState(0);
    EXPECT_EQ(walk.setups, 1);
    EXPECT_EQ(digicode.subBehavior, &walk);
    EXPECT_EQ(walk.target.r[3].x, 3.0f);
    EXPECT_EQ(walk.target.r[3].z, -2.0f);
    EXPECT_NEAR(walk.target.r[0].x, std::cos(1.0f), 1e-5f);
    EXPECT_EQ(walk.speeds[0], 1.0f);
    EXPECT_EQ(walk.speeds[1], 0.3f);
    EXPECT_EQ(walk.speeds[2], 1.5f);
    for (int i = 0; i < 3; ++i)
        Frame(0.0f, 0.0f);
    EXPECT_EQ(digicode.state, 0) << "still walking";
    walk.arrived = true;
    Frame(0.0f, 0.0f);
    EXPECT_EQ(digicode.state, 1);
    EXPECT_EQ(digicode.subBehavior, nullptr);
    SetBehaviorWorld(nullptr);
    hero.activeAction.Reset();
}

class WirePanelTest : public HeroDigicodeTest {
  protected:
    WirePanelTest() : driver(calls) {
        CreateAttachmentPools();
        static const int graph = 1;
        driver.graph = &graph;
        hero.animation = &driver;
    }
    ~WirePanelTest() override {
        hero.animation = nullptr;
        hero.runningBehavior = nullptr;
        if (tool.carrier.value) hero.UncarryEntity(tool);
        DestroyAttachmentPools();
    }
    void PanelFrame(bool layerDone = false) {
        CDigicodeInput input;
        input.pressDone = layerDone;
        digicode.Step(input, 0.25f);
    }
    zorva::test::Calls calls;
    LayeredDriver driver;
    FakePanel panel;
    CEntity tool;
};

// Begin on a "WUSR" target of action 36: state 9, the panel's tool carried by the hero, its lamp lit.
TEST_F(WirePanelTest, BeginOnAWirePanelCarriesItsToolFromStateNine) {
    FakeLight light;
    panel.light = &light;
    panel.tool = &tool;
    hero.activeAction.kind = CHeroDigicodeBehavior::kWirePanelAction;
    hero.activeAction.SetTarget(&panel);
    ASSERT_TRUE(hero.SetBehavior(&digicode, -1));
    EXPECT_EQ(digicode.state, 9);
    EXPECT_EQ(digicode.puzzle.value, &panel);
    EXPECT_EQ(digicode.carriedTool, &tool);
    EXPECT_EQ(tool.carrier.value, &hero);
    EXPECT_TRUE(light.on);
    hero.SetBehavior(nullptr, -1);
    EXPECT_FALSE(light.on);
    hero.activeAction.Reset();
}

// "$_IsCarried" in the frame list of the hero's player: "YES" while the hands hold the panel's tool, "NO"
// from the start on a keypad and once a panel out of order drops the tool.
TEST_F(WirePanelTest, TheHerosPlayerIsToldWhetherTheToolIsCarried) {
    g_AnimationManager.Init(16);
    {
        CAnimPlayer player;
        hero.animation = &player;
        const auto carried = [&player]() -> std::string {
            const CAnimVar* var = player.frameList.Find("$_IsCarried");
            return var ? var->current.text : "(none)";
        };
        panel.tool = &tool;
        hero.activeAction.kind = CHeroDigicodeBehavior::kWirePanelAction;
        hero.activeAction.SetTarget(&panel);
        ASSERT_TRUE(hero.SetBehavior(&digicode, -1));
        EXPECT_EQ(carried(), "YES");
        panel.panelState = 7;
        PanelFrame();
        EXPECT_EQ(digicode.carriedTool, nullptr);
        EXPECT_EQ(carried(), "NO");
        hero.SetBehavior(nullptr, -1);
        player.frameList.SetString("$_IsCarried", "YES");
        hero.activeAction.kind = CHeroDigicodeBehavior::kKeypadAction;
        ASSERT_TRUE(hero.SetBehavior(&digicode, -1));
        EXPECT_EQ(carried(), "NO");
        hero.SetBehavior(nullptr, -1);
        hero.activeAction.Reset();
        player.frameList.Clear();
        hero.animation = &driver;
    }
    g_AnimationManager.Term();
}

// The panel's states 0 to 6 send the behaviour to 10, 11, 12, 13, 7, 14, 15; each hand plays by its own
// state: the first hand on layer 1 (2207, 2212, 2213), the second on layer 2 (2206, 2210, 2211), the
// pulls and pushes at speed 1.5, states 0 and 1 stopping the layer.
TEST_F(WirePanelTest, TheHerosStatesAndHandsMirrorThePanel) {
    digicode.StartOnWirePanel(&panel);
    ASSERT_EQ(digicode.puzzle.value, &panel);
    const int32_t mirrored[7] = {10, 11, 12, 13, 7, 14, 15};
    for (int32_t panelState = 0; panelState < 7; ++panelState) {
        if (panelState == 3 || panelState == 4)
            continue;  // the break and the solved state have their own work
        digicode.SetState(9);
        panel.panelState = panelState;
        PanelFrame();
        EXPECT_EQ(digicode.state, mirrored[panelState]) << "panel state " << panelState;
    }
    digicode.SetState(9);
    panel.panelState = 4;
    PanelFrame();
    EXPECT_EQ(digicode.state, 7);

    const struct {
        int32_t first, second;
        uint64_t layer1, layer2;
    } hands[] = {
        {2, 3, 2207, 2206}, {4, 5, 2212, 2211}, {5, 4, 2213, 2210}, {6, 0, 2207, ~0ull}, {1, 6, ~0ull, 2206},
    };
    panel.panelState = 0;
    for (const auto& h : hands) {
        digicode.SetState(10);
        panel.hands[0] = h.first;
        panel.hands[1] = h.second;
        PanelFrame();
        EXPECT_EQ(driver.LayerAnimId(1), h.layer1) << "first hand in " << h.first;
        EXPECT_EQ(driver.LayerAnimId(2), h.layer2) << "second hand in " << h.second;
    }
    const size_t before = calls.size();
    PanelFrame();
    EXPECT_EQ(calls.size(), before) << "a layer that plays its animation is not asked again";
    EXPECT_GT(panel.varUpdates, 0);
}

// A panel out of order (state 7) or a target that is no wire panel: the tool is dropped and the hero
// leaves for his locomotion.
TEST_F(WirePanelTest, APanelOutOfOrderDropsTheToolAndEndsTheBehaviour) {
    panel.tool = &tool;
    digicode.StartOnWirePanel(&panel);
    EXPECT_EQ(digicode.carriedTool, &tool);
    EXPECT_NE(tool.carrier.value, nullptr);
    digicode.SetState(9);
    hero.runningBehavior = &digicode;
    panel.panelState = 7;
    PanelFrame();
    EXPECT_EQ(digicode.carriedTool, nullptr);
    EXPECT_EQ(tool.carrier.value, nullptr);
    EXPECT_EQ(hero.runningBehavior, nullptr);

    FakePanel notAPanel;
    notAPanel.classDesc = &CEntity::s_ClassDesc;
    digicode.StartOnWirePanel(&notAPanel);
    EXPECT_EQ(digicode.puzzle.value, nullptr);
}

// The break (panel state 3): the hero's hit peaks rise to entry 17 of the settings table and his own input
// comes back; each hand not in state 1 is broken and set to 1, the panel notified before
// and after while both hands still hold on in state 3; its links are let go.
TEST_F(WirePanelTest, TheBreakLetsGoOfBothHandsAndThePanelsLinks) {
    digicode.StartOnWirePanel(&panel);
    panel.panelState = 3;
    panel.hands[0] = panel.hands[1] = 3;
    std::vector<CGlobalSettingsEntry> entries(18);
    entries[17] = {0.4f, 0.9f};
    g_GlobalSettingsTable = {18, entries.data()};
    hero.hitPeakB = 2.0f;
    CInputConfig own, other;
    hero.defaultInputConfig = &own;
    hero.inputConfig = &other;
    driver.ids[1] = 2207;
    driver.ids[2] = 2206;
    digicode.SetState(13);
    g_GlobalSettingsTable = CGlobalSettingsTable();
    EXPECT_FLOAT_EQ(hero.hitPeakA, 0.4f) << "raised to the table's eighteenth pair";
    EXPECT_FLOAT_EQ(hero.hitPeakB, 2.0f) << "never lowered";
    EXPECT_EQ(hero.inputConfig, &own);
    hero.inputConfig = hero.defaultInputConfig = nullptr;
    EXPECT_EQ(driver.LayerAnimId(1), ~0ull) << "the hands' layers stop on the break";
    EXPECT_EQ(driver.LayerAnimId(2), ~0ull);
    panel.calls.clear();
    PanelFrame();
    EXPECT_EQ(panel.calls, (std::vector<std::string>{"break 0", "notify", "hand 0 = 1", "notify", "break 1",
                                                     "hand 1 = 1", "release links"}));
}

// The right wires: state 7 tells the panel and the hero once, from the panel; layer 0's end closes (8),
// whose end is the done state (6). The hero's success message in state 12 sends the panel's behaviour to
// its state 9 and, with layer 0 done, the hero to 8.
TEST_F(WirePanelTest, TheRightWiresAreToldOnceAndTheClosingFollowsTheLayersEnd) {
    digicode.StartOnWirePanel(&panel);
    hero.runningBehavior = &digicode;
    digicode.SetState(7);
    PanelFrame();
    PanelFrame();
    EXPECT_EQ(panel.successes, 1);
    EXPECT_EQ(digicode.state, 7);
    PanelFrame(true);
    EXPECT_EQ(digicode.state, 8);
    PanelFrame(true);
    EXPECT_EQ(digicode.state, 6);
    driver.ids[1] = 2207;
    driver.ids[2] = 2206;
    digicode.SetState(12);
    EXPECT_EQ(driver.LayerAnimId(1), ~0ull) << "leaving the done state stops the hands' layers";
    EXPECT_EQ(driver.LayerAnimId(2), ~0ull);

    digicode.SetState(12);
    CMsgDigicodeWiresSuccess success;
    driver.finishing = false;
    EXPECT_EQ(digicode.OnMsgDigicodeWiresSuccess(&panel, success), 1);
    EXPECT_EQ(panel.calls.back(), "running 9");
    EXPECT_EQ(digicode.state, 12);
    driver.finishing = true;
    digicode.OnMsgDigicodeWiresSuccess(&panel, success);
    EXPECT_EQ(digicode.state, 8);
    digicode.SetState(9);
    digicode.OnMsgDigicodeWiresSuccess(&panel, success);
    EXPECT_EQ(digicode.state, 9) << "only in state 12";
}

}  // namespace
}  // namespace zorva::test::hero_digicode
