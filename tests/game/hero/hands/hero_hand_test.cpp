// The hand-layer base on a hero without a scene: its take and put-away states at the ends of their clips
// (a fake player says when a clip ends), the layer speeds, the finish mark, the hand requests the player's
// intentions become, the class of an object's hand behaviour, and the reconciliation with a small fake
// inventory.
#include "game/hero/hands/hero_hand.h"

#include "game/hero/hands/hand_classes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "engine/platform/xmb/xmb_node.h"
#include "game/hero/entity/hero_entity.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/object_banks.h"
#include "tests/game/hero/hands/hand_fakes.h"
#include "tests/game/objects/actors/anim_driver_fake.h"
#include "tests/game/objects/objects_fixture.h"

namespace hero_hand_test {
namespace {

using zorva::test::Calls;
using zorva::test::FakeDriver;
using zorva::test::FakeHandInventory;
using zorva::test::RecordingTips;
using zorva::test::TestHand;

class HandHeapBanks : public CObjectBanks {
  public:
    HandHeapBanks() { SetObjectBanks(this); }
    ~HandHeapBanks() override {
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

class HandTest : public zorva::test::ObjectModelTest {
  protected:
    HandTest() : driver_(calls_) {
        RegisterHeroHandBehaviorClasses();
        hero_.classDesc = &VoskarEntity::s_ClassDesc;
        hero_.Load(nullptr, oxXMBNode::Empty());
        hero_.Init();
        hero_.animation = &driver_;
        for (TestHand* hand : {&right_, &left_, &other_}) {
            hand->classDesc = &CHeroLayerBehavior::s_ClassDesc;
            hand->owner = &hero_;
        }
        frameTime = 0.05f;
        SetHeroHandTips(&tips_);
    }
    ~HandTest() override {
        SetHeroHandTips(nullptr);
        SetHeroHandInventory(nullptr);
        for (CHeroLayerBehavior*& slot : hero_.layerBehaviors)
            slot = nullptr;
        hero_.systemBehaviors = {};
        hero_.animation = nullptr;
        hero_.Term();
    }
    // The hand in the slot in the state (through the hero's slot change).
    void Place(TestHand& hand, int32_t slot, int32_t state) {
        hero_.SetLayerBehavior(slot, &hand, state, nullptr);
        hand.speeds.clear();
        hand.events.clear();
    }
    // One frame whose clip ends (or not).
    void Frame(TestHand& hand, bool clipEnds) {
        driver_.finishing = clipEnds;
        hand.Manage();
        driver_.finishing = false;
    }
    void Owns(std::vector<CBehavior*> behaviors) {
        slots_.resize(behaviors.size());
        for (size_t i = 0; i < behaviors.size(); ++i)
            slots_[i].object = behaviors[i];
        hero_.systemBehaviors.items = slots_.data();
        hero_.systemBehaviors.count = static_cast<uint32_t>(slots_.size());
    }

    Calls calls_;
    FakeDriver driver_;
    HandHeapBanks banks_;
    VoskarEntity hero_;
    TestHand right_, left_, other_;
    RecordingTips tips_;
    std::vector<TIdSlot<CBehavior>> slots_;
};

// Each common state at the end of its clip: the state after, the finish mark and the events sent.
TEST_F(HandTest, TheCommonStatesAdvanceAtTheEndsOfTheirClips) {
    struct Case {
        int32_t state;
        bool variant;  // hand flag bit 0
        int32_t after;
        bool finished;
        std::vector<int32_t> events;
    };
    const Case cases[] = {
        {0, false, 1, false, {}},   {1, false, 2, false, {14}}, {5, false, 1, false, {}},
        {6, false, 2, false, {14}}, {8, false, 6, false, {}},   {3, false, 4, false, {}},
        {3, true, 3, true, {}},     {4, false, 4, true, {10}},  {7, true, 7, true, {}},
        {7, false, 7, false, {}},   {9, false, 9, true, {11}},  {9, true, 7, false, {}},
        {2, false, 2, false, {}},
    };
    for (const Case& c : cases) {
        right_.PendingHandRequest = 5;  // a take in progress sends no event 12 on entering
        Place(right_, 1, c.state);
        if (c.variant) right_.handFlags |= CHeroHandBehavior::kPutAwayVariant;
        Frame(right_, false);
        EXPECT_EQ(right_.state, c.state) << "no clip end, no change: " << c.state;
        Frame(right_, true);
        EXPECT_EQ(right_.state, c.after) << c.state << " variant " << c.variant;
        EXPECT_EQ((right_.handFlags & CHeroHandBehavior::kFinishMark) != 0, c.finished) << c.state;
        EXPECT_EQ(right_.events, c.events) << c.state;
        hero_.SetLayerBehavior(1, nullptr, -1, nullptr);
    }
}

// The hand base under its two further codes: both take and hold as the base does, and in the holding
// state each plays its own row's animation on its layer.
TEST_F(HandTest, ThePlainCodesPlayTheirOwnHoldingAnimation) {
    RegisterHeroPlainHandBehaviorClasses();
    CAnimRef list[2];
    list[0].ids[0] = 0xfa0;
    list[1].ids[0] = 0x157c;
    list[0].ids[1] = list[1].ids[1] = 0;
    right_.anims = {2, list};
    struct Case {
        const CBehaviorClassDesc* desc;
        int64_t holdAnim;
    };
    for (const Case& c : {Case{&g_HeroHandClassHLKY, 0xfa0}, Case{&g_HeroHandClassHLSY, 0x157c}}) {
        right_.classDesc = c.desc;
        right_.PendingHandRequest = 5;
        Place(right_, 1, 1);
        calls_.clear();
        Frame(right_, true);  // the take's clip ends: on to holding
        EXPECT_EQ(right_.state, 2) << c.holdAnim;
        const std::string played = std::to_string(c.holdAnim);
        bool found = false;
        for (const std::string& call : calls_)
            found |= call == "ref " + played + " on 0";
        EXPECT_TRUE(found) << c.holdAnim << ": " << ::testing::PrintToString(calls_);
        hero_.SetLayerBehavior(1, nullptr, -1, nullptr);
    }
    right_.anims = {};
}

// Entering a common state other than 2 sets the layer speed to 1.5, leaving one sets it back to 1.0; a
// take entered with no request pending starts request 5 through event 12.
TEST_F(HandTest, CommonStatesButTheHoldingOneSpeedTheLayerUpWhileTheyRun) {
    for (int32_t s = 0; s < CHeroHandBehavior::kCommonStates; ++s) {
        Place(right_, 1, 2);
        right_.SetState(s);
        const std::vector<float> entered = s == 2 ? std::vector<float>{} : std::vector<float>{1.5f};
        EXPECT_EQ(right_.speeds, entered) << "entering " << s;
        right_.speeds.clear();
        right_.handFlags &= ~CHeroHandBehavior::kFinishMark;
        // Leaving for the holding state, or from it for state 3 (whose entry alone sets 1.5).
        right_.SetState(s == 2 ? 3 : 2);
        const std::vector<float> left = s == 2 ? std::vector<float>{1.5f} : std::vector<float>{1.0f};
        EXPECT_EQ(right_.speeds, left) << "leaving " << s;
        hero_.SetLayerBehavior(1, nullptr, -1, nullptr);
    }
    right_.PendingHandRequest = 0;
    Place(right_, 1, 2);
    right_.SetState(0);
    EXPECT_EQ(right_.events, (std::vector<int32_t>{12}));
    EXPECT_EQ(right_.PendingHandRequest, 5);
}

TEST_F(HandTest, UnderTheFinishMarkOnlyLeavingTheStateIsHeard) {
    Place(right_, 1, 2);
    right_.handFlags |= CHeroHandBehavior::kFinishMark;
    right_.SetState(3);
    EXPECT_EQ(right_.state, 2);
    right_.SetState(-1);
    EXPECT_EQ(right_.state, -1);
}

TEST_F(HandTest, APutAwayMarkDoublesTheLayerSpeedOnceOrTwiceInTheSecondPartAndNeverWhileHolding) {
    const std::pair<int32_t, std::vector<float>> cases[] = {
        {4, {2.0f, 2.0f}}, {3, {2.0f}}, {0, {2.0f}}, {2, {}}, {6, {}},
    };
    for (const auto& [s, speeds] : cases) {
        right_.PendingHandRequest = 5;
        Place(right_, 1, s);
        right_.MarkPutAway();
        EXPECT_EQ(right_.speeds, speeds) << s;
        EXPECT_TRUE(right_.handFlags & CHeroHandBehavior::kPutAwayMark);
        hero_.SetLayerBehavior(1, nullptr, -1, nullptr);
    }
}

// The request rules on the held object's hand entry, the action kind, the other hand and the events the
// class takes; the tips are signalled either way.
TEST_F(HandTest, IntentionsBecomeHandRequestsUnlessTheOtherHandOrTheActionKindVetoes) {
    FakeHandInventory inventory;
    SetHeroHandInventory(&inventory);
    CEntity leftObject, rightObject;
    inventory.entries[&leftObject] = 0;
    inventory.entries[&rightObject] = 1;
    struct Case {
        const char* what;
        CEntity* object;
        bool actionKind;
        int32_t want;
        int32_t otherPending;
        int32_t startPending;
        int32_t pending;
        std::vector<int32_t> events;
        std::vector<int32_t> tips;
    };
    const Case cases[] = {
        {"left use, no action", &leftObject, false, kHandUseStart, 0, 0, 1, {2}, {8}},
        {"left use under an action", &leftObject, true, kHandUseStart, 0, 0, 0, {}, {}},
        {"right use under an action", &rightObject, true, kHandUseStart, 0, 0, 1, {2}, {8}},
        {"handle press refused by the class", &rightObject, false, kHandHandleStart, 0, 0, 0, {}, {11}},
        {"handle release refused by the class", &rightObject, false, kHandHandleStop, 0, 3, 3, {}, {13}},
        {"handle release, the other hand's request", &rightObject, false, kHandHandleStop, 2, 3, 3, {}, {}},
        {"right use refused by the class", &rightObject, false, kHandRightUseStart, 0, 0, 0, {}, {8}},
        {"the other hand's request", &rightObject, false, kHandUseStart, 1, 0, 0, {}, {}},
        {"reload refused by the class", &rightObject, false, kHandReload, 0, 0, 0, {}, {}},
    };
    for (const Case& c : cases) {
        Place(right_, 1, 2);
        Place(other_, 2, 2);
        right_.SetHeldObject(c.object);
        other_.PendingHandRequest = c.otherPending;
        right_.PendingHandRequest = c.startPending;
        right_.actionKind = c.actionKind;
        right_.wants = {c.want};
        tips_.signals.clear();
        Frame(right_, false);
        EXPECT_EQ(right_.events, c.events) << c.what;
        EXPECT_EQ(right_.PendingHandRequest, c.pending) << c.what;
        EXPECT_EQ(tips_.signals, c.tips) << c.what;
        hero_.SetLayerBehavior(1, nullptr, -1, nullptr);
        hero_.SetLayerBehavior(2, nullptr, -1, nullptr);
    }
}

TEST_F(HandTest, ARunStopsAUseAndAStopWantedEndsIt) {
    Place(right_, 1, 2);
    right_.PendingHandRequest = 1;
    right_.wants = {kHandRun};
    Frame(right_, false);
    EXPECT_EQ(right_.PendingHandRequest, 0);
    right_.PendingHandRequest = 1;
    right_.wants = {kHandUseStop};
    Frame(right_, false);
    EXPECT_EQ(right_.events, (std::vector<int32_t>{3}));
    EXPECT_EQ(tips_.signals, (std::vector<int32_t>{10}));
}

// Leaving a common state under the put-away mark: the first parts mark again (the layer at 2.0 once more),
// the end of a take or of the second put-away part tells the running behaviour and slows the layer back.
// The end of a take sends event 14 first, whose acceptance clears the mark: only a locked hand keeps it.
TEST_F(HandTest, LeavingAStateUnderThePutAwayMarkMarksAgainOrSlowsTheLayerBack) {
    const struct {
        int32_t state, next;
        bool locked;
        std::vector<float> speeds;
    } cases[] = {
        {9, 7, false, {2.0f, 1.0f, 1.5f}},
        {3, 4, false, {2.0f, 1.0f, 1.5f}},
        {0, 1, false, {2.0f, 1.0f, 1.5f}},
        {1, 2, true, {1.0f, 1.0f}},
        {1, 2, false, {1.0f}},
        {4, 3, false, {1.0f, 1.0f, 1.5f}},
        {6, 2, true, {1.0f, 1.0f}},
    };
    for (const auto& c : cases) {
        right_.PendingHandRequest = 5;
        Place(right_, 1, c.state);
        right_.HandEventLock = c.locked ? 1 : 0;
        right_.handFlags |= CHeroHandBehavior::kPutAwayMark;
        right_.SetState(c.next);
        EXPECT_EQ(right_.speeds, c.speeds) << c.state << " -> " << c.next;
        hero_.SetLayerBehavior(1, nullptr, -1, nullptr);
    }
}

// An abort holds a held object again, and in a take or the second put-away part ends the hand and the
// inventory's requests.
TEST_F(HandTest, AnAbortHoldsTheObjectAgainAndEndsTakesAndPutAways) {
    FakeHandInventory inventory;
    SetHeroHandInventory(&inventory);
    CEntity object;
    const struct {
        int32_t state;
        bool holding;
        int32_t after;
        bool finished;
        std::string log;
    } cases[] = {
        {4, true, 2, true, "count 0"},   {0, false, 0, true, "count 0"},
        {3, false, 3, false, "count 0"}, {9, true, 2, false, "step 0; count 0"},
        {2, true, 2, false, ""},
    };
    for (const auto& c : cases) {
        right_.PendingHandRequest = 5;
        Place(right_, 1, c.state);
        right_.SetHeldObject(c.holding ? &object : nullptr);
        right_.PendingHandRequest = 1;
        inventory.log.clear();
        right_.Abort();
        EXPECT_EQ(right_.state, c.after) << c.state;
        EXPECT_EQ((right_.handFlags & CHeroHandBehavior::kFinishMark) != 0, c.finished) << c.state;
        EXPECT_EQ(right_.PendingHandRequest, c.holding ? 0 : 1) << c.state;
        EXPECT_EQ(inventory.Log(), c.log) << c.state;
        hero_.SetLayerBehavior(1, nullptr, -1, nullptr);
    }
}

// A shoulder-lamp overload of 0 or more replaces the lamp's near offset while the hand runs; -1 leaves it.
TEST_F(HandTest, TheShoulderLampOverloadHoldsFromBeginToEnd) {
    FakeHandInventory inventory;
    SetHeroHandInventory(&inventory);
    for (float overload : {0.0f, 0.5f, -1.0f}) {
        right_.ShoulderMagliteNearOffsetOverload = overload;
        inventory.log.clear();
        hero_.SetLayerBehavior(1, &right_, 2, nullptr);
        hero_.SetLayerBehavior(1, nullptr, -1, nullptr);
        const std::vector<std::string> expected =
            overload >= 0.0f ? std::vector<std::string>{"lamp " + std::to_string(overload), "lamp -1.000000"}
                             : std::vector<std::string>{};
        EXPECT_EQ(inventory.Lines("lamp"), expected) << overload;
    }
}

TEST_F(HandTest, ObjectTypesChooseTheirHandBehaviourClass) {
    const struct {
        int32_t type, subType;
        const char* code;
    } cases[] = {
        {1, 2, "HLUZ"},  {1, 0, "HLDE"}, {2, 0, "HLBO"},  {8, 0, "HLBO"},  {7, 0, "HLGB"},
        {17, 0, "HLGB"}, {0, 0, "HLLA"}, {33, 0, "HLSY"}, {28, 0, "HLBP"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HandBehaviorClassForType(c.type, c.subType), static_cast<int32_t>(MakeClassCode(c.code)))
            << c.type << "/" << c.subType;
    for (int32_t type : {3, 5, 9, 10, 11, 12, 13, 18, 19, 20, 21, 23, 24, 25, 26, 29, 30, 31, 32, 34, 40, -1})
        EXPECT_EQ(HandBehaviorClassForType(type, 0), -1) << type;
    EXPECT_EQ(GetHandBehaviorClassForObject(nullptr), -1);
}

// The reconciliation of the inventory layer's frame: what the policy bits and the inventory's objects
// queue.
TEST_F(HandTest, ThePolicyBitsAndTheInventorysObjectsDecideTheRequestQueued) {
    FakeHandInventory inventory;
    SetHeroHandInventory(&inventory);
    CEntity held, selected, current;
    struct Case {
        const char* what;
        uint32_t policy;
        bool holding, ready, hasSelected, busy;
        std::string queued;
        int32_t heldEntry = 1;
        int32_t currentEntry = 0;
    };
    const Case cases[] = {
        {"no switch, not forced", 0x0, true, true, true, false, ""},
        {"forced, ready: put away with 0x80 0x10 0x40", 0x1 | 0x8 | 0x10 | 0x20, true, true, false, false,
         "0 held 1 0xd0"},
        {"forced, busy still runs", 0x1, true, true, false, true, "0 held 1 0x0"},
        {"busy, not forced", 0x4, true, true, true, true, ""},
        {"forced, not ready: released", 0x1, true, false, false, false, "release 1"},
        {"right switch, another selected", 0x4 | 0x8 | 0x20, true, true, true, false, "1 selected 1 0x5a0"},
        {"right switch, none selected", 0x4 | 0x8, true, true, false, false, "0 held 1 0x80"},
        {"right switch, never put away", 0x4 | 0x40, true, true, false, false, ""},
        {"left switch, empty hand: the current object", 0x2, false, true, false, false, "1 current 0 0x400"},
        {"left switch, empty hand, the current object on the right", 0x2, false, true, true, false,
         "1 selected 0 0x500", 1, 1},
        {"left switch, another selected for the left object", 0x2, true, true, true, false,
         "1 selected 0 0x500", 0},
    };
    for (const Case& c : cases) {
        Place(right_, 3, 10);
        right_.SetHeldObject(c.holding ? &held : nullptr);
        inventory.entries[&held] = c.heldEntry;
        inventory.entries[&current] = c.currentEntry;
        inventory.handObjects = {{c.heldEntry, &held}};
        inventory.selected = c.hasSelected ? &selected : nullptr;
        inventory.current = &current;
        inventory.ready = c.ready;
        inventory.busy = c.busy;
        inventory.itemList = {&held, &current};
        inventory.log.clear();
        inventory.names = {{&held, "held"}, {&selected, "selected"}, {&current, "current"}};
        right_.RefreshHandLayers(c.policy);
        EXPECT_EQ(inventory.Log(), c.queued) << c.what;
        hero_.SetLayerBehavior(3, nullptr, -1, nullptr);
    }
}

// The inventory gives objects to the hands: the right entry through the other hand starts the left slot in
// state 8 and the right layer takes the object; entry 2 goes to the right slot at its default state and a
// put-away after marks it even when immediate.
TEST_F(HandTest, GivingAnObjectPutsTheClassOfItsTypeIntoItsEntrysSlot) {
    FakeHandInventory inventory;
    SetHeroHandInventory(&inventory);
    CBehaviorClassDesc bottleClass = CHeroLayerBehavior::s_ClassDesc;
    bottleClass.code = MakeClassCode("HLBO");
    bottleClass.defaultStartState = 2;
    TestHand bottleHand;
    bottleHand.classDesc = &bottleClass;
    bottleHand.owner = &hero_;
    Owns({&bottleHand});
    CEntity bottle;
    inventory.types[&bottle] = 2;

    inventory.entries[&bottle] = 1;
    Place(right_, 1, 2);
    hero_.GiveObjectToHand(&bottle, true, false, false, false);
    EXPECT_EQ(hero_.GetLayerBehavior(2), &bottleHand);
    EXPECT_EQ(bottleHand.state, 8);
    EXPECT_EQ(right_.Held(), &bottle) << "the right layer takes it";
    EXPECT_EQ(bottleHand.Held(), nullptr);
    hero_.SetLayerBehavior(2, nullptr, -1, nullptr);
    hero_.SetLayerBehavior(1, nullptr, -1, nullptr);

    inventory.entries[&bottle] = 2;
    hero_.GiveObjectToHand(&bottle, false, true, false, true);
    EXPECT_EQ(hero_.GetLayerBehavior(1), &bottleHand);
    EXPECT_EQ(bottleHand.state, 2);
    EXPECT_EQ(bottleHand.Held(), &bottle);
    EXPECT_TRUE(bottleHand.handFlags & CHeroHandBehavior::kPutAwayMark);
    hero_.SetLayerBehavior(1, nullptr, -1, nullptr);

    inventory.entries[&bottle] = 0;
    inventory.log.clear();
    bottleHand.handFlags = 0;
    hero_.GiveObjectToHand(&bottle, false, true, false, true);
    EXPECT_EQ(bottleHand.state, 2);
    EXPECT_FALSE(bottleHand.handFlags & CHeroHandBehavior::kPutAwayMark) << "immediate: no put-away mark";
    EXPECT_EQ(inventory.Log(), "step 1");
    hero_.SetLayerBehavior(2, nullptr, -1, nullptr);

    hero_.GiveObjectToHand(nullptr, false, false, false, false);
    inventory.entries[&bottle] = 5;
    hero_.GiveObjectToHand(&bottle, false, false, false, false);
    EXPECT_EQ(hero_.GetLayerBehavior(1), nullptr);
    EXPECT_EQ(hero_.GetLayerBehavior(2), nullptr);
}

TEST_F(HandTest, WithTheClassMinusOneAHeldObjectOnlyFinishesTheHand) {
    FakeHandInventory inventory;
    SetHeroHandInventory(&inventory);
    CEntity object;
    inventory.entries[&object] = 1;
    Place(right_, 1, 2);
    right_.SetHeldObject(&object);
    EXPECT_FALSE(right_.RequestHandClass(-1, 3));
    EXPECT_TRUE(right_.handFlags & CHeroHandBehavior::kFinishMark);
    EXPECT_EQ(hero_.GetLayerBehavior(1), &right_);
    EXPECT_FALSE(right_.RequestHandClass(static_cast<int32_t>(MakeClassCode("HLDE")), 2)) << "no such hand";
    inventory.entries[&object] = 2;
    right_.handFlags = 0;
    EXPECT_TRUE(right_.RequestHandClass(-1, 3));
    EXPECT_EQ(hero_.GetLayerBehavior(1), nullptr);
}

}  // namespace
}  // namespace hero_hand_test
