/*
 * Checks the hero's movement and hand queries, together with the table that says what each object
 * type permits in his hands. The fixture swaps a private array of action records into the global
 * input device, and tests set buttons, stick, hero flags and blocked bytes directly. Behaviours
 * with chosen state flags are placed in the hero's slots to veto or allow an action.
 * UpdateMoveInput has to run before the primary and secondary getters show a new stick position,
 * and each run also pushes a sector into the history that the U-turn test reads. Switch latches
 * are cleared by the query that accepts them, so repeated calls can answer differently.
 */
#include "game/hero/base/hero_queries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>

#include "engine/platform/input/oxdev.h"
#include "engine/platform/math/gameplay_math.h"
#include "game/core/input/input_config.h"
#include "game/hero/entity/hero_entity.h"
#include "game/objects/entities/entity_script_views.h"
#include "game/objects/hashes.h"

namespace hero_queries_test {
namespace {

// Indices into the action array where the run and jump queries find their buttons.
constexpr int32_t kRun = 4;
constexpr int32_t kJump = 6;

// A layer behaviour in state 0 of a class whose state 0 has the flags given.
struct FlagLayer {
    // The descriptor refers to this array inside the same object, and the behaviour refers to the
    // descriptor, so an instance must not be copied or moved.
    CActorBehaviorStateRecord states[1] = {};
    CBehaviorClassDesc desc;
    CHeroLayerBehavior behavior;
    explicit FlagLayer(uint64_t flags) {
        states[0].flags = flags;
        desc.stateRecordSize = sizeof(CActorBehaviorStateRecord);
        desc.code = MakeClassCode("HLTQ");
        desc.parent = &CHeroLayerBehavior::s_ClassDesc;
        desc.stateCount = 1;
        desc.stateTable = states;
        behavior.classDesc = &desc;
        behavior.state = 0;
    }
};

// A main behaviour in state 0 of a class whose class flags and state 0 flags are given.
struct FlagMain {
    CActorBehaviorStateRecord states[1] = {};
    CBehaviorClassDesc desc;
    CHeroMainBehavior behavior;
    // The two flag words land in different places, the class mask and the state record, which lets
    // a test show that both are needed.
    FlagMain(uint32_t classFlags, uint64_t flags) {
        states[0].flags = flags;
        desc.stateRecordSize = sizeof(CActorBehaviorStateRecord);
        desc.code = MakeClassCode("HMTQ");
        desc.categoryMask = classFlags;
        desc.parent = &CHeroMainBehavior::s_ClassDesc;
        desc.stateCount = 1;
        desc.stateTable = states;
        behavior.classDesc = &desc;
        behavior.state = 0;
    }
};

// An inventory object of a type.
class TypedObject : public CEntity, public IScriptInventoryObject {
  public:
    explicit TypedObject(uint16_t t) : type(t) {}
    uint16_t ObjectType() const override { return type; }
    // The remaining answers are constant, so a result can depend only on the type.
    uint16_t ObjectSubType() const override { return 0; }
    uint32_t TypeTakeCount() const override { return 0; }
    uint32_t TypeHandleCount() const override { return 0; }
    uint16_t type;
};

class HeroQueriesTest : public ::testing::Test {
  protected:
    // The global table and its count are saved first, since other tests in the same program share
    // the device. The configured range equals the array length, so an action number is also an
    // index.
    void SetUp() override {
        savedActions_ = g_oxDev.actions;
        savedCount_ = g_oxDev.params.actionCount;
        g_oxDev.actions = actions_;
        g_oxDev.params.actionCount = kActions;
        config_.flags = CInputConfig::kComplete;
        config_.firstAction = 0;
        config_.endAction = kActions;
        hero_.inputConfig = &config_;
        hero_.heldObjects = &held_;
    }
    // Layer slots may point at locals of a finished test and are cleared here. The running main
    // behaviour is not, so a test that sets one has to null it itself.
    void TearDown() override {
        g_oxDev.actions = savedActions_;
        g_oxDev.params.actionCount = savedCount_;
        held_.Unlink();
        hero_.heldObjects = nullptr;
        for (CHeroLayerBehavior*& slot : hero_.layerBehaviors)
            slot = nullptr;
    }
    // Sets the held bit without the just-pressed bit, for queries that judge by how long the
    // button has been down.
    void Hold(int32_t action, float seconds) {
        actions_[action].state = kActionDown;
        actions_[action].heldTime = seconds;
    }
    // Leaves the held time alone and stays in force until the record is changed, as nothing here
    // advances a frame.
    void Press(int32_t action) { actions_[action].state = kActionDown | kActionPressed; }
    // Entry 2 stands for an object carried in both hands. A second call replaces the first object.
    void HoldInBothHands(CEntity* object) { held_.entries[2].Set(nullptr, object); }

    static constexpr int32_t kActions = 120;
    oxDevAction actions_[kActions];
    oxDevAction* savedActions_ = nullptr;
    int32_t savedCount_ = 0;
    CInputConfig config_;
    CHeroHeldObjects held_;
    // As the last member it is destroyed first, before the configuration and held objects it
    // points to.
    VoskarEntity hero_;
};

TEST(HeroObjectHandRecords, TheTableAndTheDefault) {
    const CHeroObjectHandRecord& none = HeroObjectHandRecord(-1);
    EXPECT_EQ(none.words[0], 0u);
    EXPECT_EQ(none.words[1], 1u);
    EXPECT_EQ(none.words[2], 1u);
    EXPECT_EQ(none.words[3], 0u);
    // Compared by address, because a table row with equal words would pass a comparison of values.
    // Type 14, for instance, has the same four words as the default.
    EXPECT_EQ(&HeroObjectHandRecord(37), &none);
    // Every type against the lists of the bits: use in 0x1000 states, use kept in 0x2 states, handle in
    // 0x1000 states, no jump with both hands; no type forbids running.
    const auto in = [](int32_t type, std::initializer_list<int32_t> types) {
        return std::find(types.begin(), types.end(), type) != types.end();
    };
    for (int32_t t = 0; t < kHeroObjectTypes; ++t) {
        const CHeroObjectHandRecord& record = HeroObjectHandRecord(t);
        const bool use = in(t, {0, 1, 2, 4, 6, 7, 14, 15, 17, 27, 28, 33}), kept = in(t, {4, 7, 17});
        const bool handle = in(t, {1, 2, 6, 8, 14, 15, 21, 22, 23, 27, 28});
        const bool jumpless = in(t, {5, 7, 9, 10, 11, 12, 13, 17, 18, 19, 29, 30, 36});
        EXPECT_EQ(record.words[0], 0u) << t;
        // Type 4 is in both lists and gives 0x1 | 0x4 = 0x5, type 1 is only in the first and gives
        // 0x1, and type 3 is in neither and gives 0.
        EXPECT_EQ(record.words[1], (use ? 0x1u : 0u) | (kept ? 0x4u : 0u)) << t;
        EXPECT_EQ(record.words[2], handle ? 0x1u : 0u) << t;
        EXPECT_EQ(record.words[3], jumpless ? kHandRecordNoJump : 0u) << t;  // and never the run bit
    }
}

// The run button must be held 0.18 s with the stick past 0.1; shorter, the out byte tells it is held.
TEST_F(HeroQueriesTest, WantsRunNeedsTheButtonHeldLongEnoughAndNoVeto) {
    FlagLayer slow(0x40);
    const struct {
        const char* what;
        float stick, held;
        bool blocked, layer;
        uint32_t status;
        bool wants;
        // Expected to be 1 when the button is down and nothing forbids running, but the time or
        // the stick falls short. It is 0 when a veto applies and also when the run is granted.
        uint8_t heldOnly;
    } cases[] = {
        {"held 0.17 s", 0.2f, 0.17f, false, false, 0, false, 1},
        {"held 0.18 s", 0.2f, 0.18f, false, false, 0, true, 0},
        {"stick at 0.1", 0.1f, 0.5f, false, false, 0, false, 1},
        {"EBA_RUN", 0.2f, 0.5f, true, false, 0, false, 0},
        {"a layer forbids", 0.2f, 0.5f, false, true, 0, false, 0},
        {"status 0x80", 0.2f, 0.5f, false, false, 0x80, false, 0},
        {"status 0x100", 0.2f, 0.5f, false, false, 0x100, false, 0},
    };
    for (const auto& c : cases) {
        config_.moveStick.magnitude = c.stick;
        Hold(kRun, c.held);
        hero_.blockedActions[kBlockRun] = c.blocked;
        hero_.layerBehaviors[1] = c.layer ? &slow.behavior : nullptr;
        hero_.heroFlags = c.status;
        // Starts at a value that is never expected, so a query that forgets to write the byte
        // fails the comparison.
        uint8_t heldOnly = 7;
        EXPECT_EQ(hero_.WantsRun(&heldOnly), c.wants) << c.what;
        EXPECT_EQ(heldOnly, c.heldOnly) << c.what;
        // Walking takes over wherever running is refused but the stick is past the threshold. Held
        // for 0.17 s at 0.2 he walks; at exactly 0.1 he does neither, since the comparison is
        // strict.
        EXPECT_EQ(hero_.WantsWalk(), !c.wants && c.stick > 0.1f) << c.what;  // 0x40 forbids no walk
    }
    // The run button's own test: held, not blocked, with a configuration.
    Hold(kRun, 0.0f);
    hero_.blockedActions[kBlockRun] = 0;
    // The last table row left 0x100 in the hero flags, so they are reset before going on.
    hero_.heroFlags = 0;
    hero_.layerBehaviors[1] = nullptr;
    EXPECT_TRUE(hero_.IsRunInputActive());
    hero_.blockedActions[kBlockRun] = 1;
    EXPECT_FALSE(hero_.IsRunInputActive());
    hero_.blockedActions[kBlockRun] = 0;
    hero_.inputConfig = nullptr;
    EXPECT_FALSE(hero_.IsRunInputActive());
    hero_.inputConfig = &config_;
    actions_[kRun] = oxDevAction();
    EXPECT_FALSE(hero_.IsRunInputActive());
    // With the button up the query must still write the byte, turning the 7 into 0.
    uint8_t heldOnly = 7;
    hero_.blockedActions[kBlockRun] = 0;
    hero_.heroFlags = 0;
    EXPECT_FALSE(hero_.WantsRun(&heldOnly));
    EXPECT_EQ(heldOnly, 0);
}

TEST_F(HeroQueriesTest, WantsJumpIsVetoedByALayerTheBlockedByteAndABothHandsObject) {
    Press(kJump);
    EXPECT_TRUE(hero_.WantsJump());
    // Flag 0x40, which stops a run, leaves jumping alone. Only 0x80 vetoes it, and it does so from
    // another slot while the harmless layer is still in place.
    FlagLayer noJump(0x80), other(0x40);
    hero_.layerBehaviors[3] = &other.behavior;
    EXPECT_TRUE(hero_.WantsJump());
    hero_.layerBehaviors[0] = &noJump.behavior;
    EXPECT_FALSE(hero_.WantsJump());
    hero_.layerBehaviors[0] = nullptr;
    hero_.blockedActions[kBlockJump] = 1;  // what gHeroBlockAction(0, 1) writes
    EXPECT_FALSE(hero_.WantsJump());
    hero_.blockedActions[kBlockJump] = 0;
    // Type 9 has the no-jump bit in the record table checked above and type 8 does not, so the
    // pair shows that the type decides, not the mere fact of full hands.
    TypedObject ladder(9), lamp(8);
    HoldInBothHands(&ladder);
    EXPECT_FALSE(hero_.WantsJump());
    HoldInBothHands(&lamp);
    EXPECT_TRUE(hero_.WantsJump());
    actions_[kJump].state = kActionDown;  // held, not just pressed
    EXPECT_FALSE(hero_.WantsJump());
    // Pressed afresh so that the next refusal can come only from the missing configuration.
    Press(kJump);
    hero_.inputConfig = nullptr;
    EXPECT_FALSE(hero_.WantsJump());
}

// The active action's input: a kind without one is active at once; another follows its input's press
// (mode 0) or release (mode 2); no kind, or another mode, never.
TEST_F(HeroQueriesTest, TheActiveActionsInputIsItsKindsPressOrRelease) {
    // Both kinds are looked up in the table instead of being hard-coded, so the test keeps working
    // if rows are reordered.
    int32_t pressless = -1, pressed = -1;
    for (int32_t kind = 0; kind < kHeroActionKinds; ++kind) {
        const int32_t input = HeroActionKindRow(kind).input;
        if (input == -1 && pressless < 0) pressless = kind;
        // The input must also fit the action array, because the test later writes to the record at
        // that index.
        if (input >= 0 && input < kActions && pressed < 0) pressed = kind;
    }
    // ASSERT ends the test at once if no such kind exists, before -1 could be used as a row or
    // array index.
    ASSERT_GE(pressless, 0);
    ASSERT_GE(pressed, 0);
    EXPECT_FALSE(hero_.IsHeroActionInputActive(0)) << "no action kind";
    hero_.activeAction.kind = pressless;
    EXPECT_TRUE(hero_.IsHeroActionInputActive(0));
    // Mode 1 is true here only because the kind has no input to wait for. The same mode is false
    // below for a kind that has one.
    EXPECT_TRUE(hero_.IsHeroActionInputActive(1));
    hero_.activeAction.kind = pressed;
    const int32_t input = HeroActionKindRow(pressed).input;
    EXPECT_FALSE(hero_.IsHeroActionInputActive(0));
    Press(input);
    EXPECT_TRUE(hero_.IsHeroActionInputActive(0));
    EXPECT_FALSE(hero_.IsHeroActionInputActive(2));
    EXPECT_FALSE(hero_.IsHeroActionInputActive(1));
    // Overwrites the held and pressed bits, so the press mode stops answering in the same step as
    // the release mode starts.
    actions_[input].state = kActionReleased;
    EXPECT_FALSE(hero_.IsHeroActionInputActive(0));
    EXPECT_TRUE(hero_.IsHeroActionInputActive(2));
    hero_.inputConfig = nullptr;
    EXPECT_FALSE(hero_.IsHeroActionInputActive(2));
}

// A latch is consumed by the first query that answers true for it.
TEST_F(HeroQueriesTest, ASwitchLatchAnswersTrueOnceAndAHeldSwitchAfterOneTenth) {
    // The first query accepts the latch and clears it, so the identical second call is false.
    hero_.heroFlags = kHeroLeftSwitchLatch;
    uint8_t shortHold = 7;
    EXPECT_TRUE(hero_.WantsLeftSwitch(&shortHold));
    EXPECT_EQ(shortHold, 0);
    EXPECT_FALSE(hero_.WantsLeftSwitch(&shortHold));
    EXPECT_EQ(hero_.heroFlags & kHeroLeftSwitchLatch, 0u);
    // A layer that does not allow the switch keeps the latch for later.
    FlagLayer busy(0x1), ready(0x4);
    hero_.layerBehaviors[1] = &busy.behavior;
    hero_.heroFlags = kHeroRightSwitchLatch;
    EXPECT_FALSE(hero_.WantsRightSwitch(&shortHold));
    EXPECT_NE(hero_.heroFlags & kHeroRightSwitchLatch, 0u);
    // The latch is not set again: the bit that survived the refusal is what this query now
    // accepts.
    hero_.layerBehaviors[1] = &ready.behavior;
    EXPECT_TRUE(hero_.WantsRightSwitch(&shortHold));
    // The switch button held: true after 0.1 s, before that the out byte.
    hero_.switchLeftHeld = 1;
    hero_.switchLeftTime = 0.05f;
    EXPECT_FALSE(hero_.WantsLeftSwitch(&shortHold));
    EXPECT_EQ(shortHold, 1);
    hero_.switchLeftTime = 0.1f;
    EXPECT_TRUE(hero_.WantsLeftSwitch(&shortHold));
    // Something in both hands, or EBA_QUICK_INVENTORY: no switch.
    TypedObject crate(5);
    // The button is still held long enough, so the object alone causes the refusal. It is then
    // unlinked to leave the blocked byte as the only cause of the last one.
    HoldInBothHands(&crate);
    EXPECT_FALSE(hero_.WantsLeftSwitch(&shortHold));
    held_.Unlink();
    hero_.blockedActions[kBlockQuickInventory] = 1;
    EXPECT_FALSE(hero_.WantsLeftSwitch(&shortHold));
}

// A running main behaviour lets a switch through only with class flag 0x20 and state flag 0x40000.
TEST_F(HeroQueriesTest, AMainBehaviourAllowsASwitchOnlyWithBothItsClassAndItsStateFlag) {
    const struct {
        uint32_t classFlags;
        uint64_t flags;
        bool wants;
    } cases[] = {{0x20, 0x40000, true}, {0x20, 0, false}, {0, 0x40000, false}};
    uint8_t shortHold = 7;
    for (const auto& c : cases) {
        FlagMain main(c.classFlags, c.flags);
        hero_.runningBehavior = &main.behavior;
        // Set on every pass because an accepted switch clears it. Without this, a later row could
        // be refused for lack of a latch instead of for its flags.
        hero_.heroFlags = kHeroLeftSwitchLatch;
        EXPECT_EQ(hero_.WantsLeftSwitch(&shortHold), c.wants) << c.classFlags << " " << c.flags;
        // The behaviour dies at the end of the pass and the teardown does not clear this pointer,
        // so it is nulled here.
        hero_.runningBehavior = nullptr;
    }
}

TEST_F(HeroQueriesTest, AUTurnGestureIsFrontThenBehindWithNoSideBetween) {
    // Oldest to newest; the history holds the newest first.
    const struct {
        // Sector 1 is front and 2 is behind. In {0, 1, 3, 2} the side 3 falls between them and
        // breaks the gesture, while in {1, 4, 1, 2} the side comes before the last front and does
        // no harm. A 0 in between, as in {0, 1, 0, 2}, is ignored.
        int32_t oldestToNewest[4];
        bool gesture;
    } cases[] = {
        {{0, 1, 3, 2}, false}, {{0, 1, 0, 2}, true}, {{1, 2, 0, 0}, true},
        {{2, 1, 0, 0}, false}, {{1, 4, 1, 2}, true}, {{1, 1, 1, 1}, false},
    };
    for (const auto& c : cases) {
        // Reverses the order for storage: {1, 2, 0, 0} becomes a history of {0, 0, 2, 1}, with the
        // newest at index 0.
        for (int i = 0; i < 4; ++i)
            hero_.moveSectorHistory[3 - i] = c.oldestToNewest[i];
        EXPECT_EQ(hero_.HasUTurnGesture(), c.gesture)
            << c.oldestToNewest[0] << c.oldestToNewest[1] << c.oldestToNewest[2] << c.oldestToNewest[3];
    }
    hero_.inputConfig = nullptr;
    EXPECT_FALSE(hero_.HasUTurnGesture());
}

TEST_F(HeroQueriesTest, TheMoveInputFillsTheBlocksAndTheSectorHistory) {
    config_.moveStick.magnitude = 0.5f;
    // The hero keeps his default orientation, so +z in the world is straight ahead of him and -z
    // is behind.
    config_.moveStick.worldDir.direction = {0, 0, 1, 0};
    hero_.UpdateMoveInput();
    EXPECT_EQ(hero_.GetMoveSector(), kSectorFront);
    EXPECT_FLOAT_EQ(hero_.GetPrimaryMoveMagnitude(), 0.5f);
    EXPECT_FLOAT_EQ(hero_.GetPrimaryMoveDirection().z, 1.0f);
    EXPECT_FLOAT_EQ(hero_.GetSecondaryMoveDirection().z, 1.0f);
    // A unit vector with a vertical part. Getting 0.6 back on y shows that the direction was not
    // flattened on its way into the block.
    config_.moveStick.worldDir.direction = {0, 0.6f, -0.8f, 0};  // behind: the raw direction
    hero_.UpdateMoveInput();
    EXPECT_EQ(hero_.GetMoveSector(), kSectorBack);
    EXPECT_FLOAT_EQ(hero_.GetPrimaryMoveDirection().y, 0.6f);
    // The two updates so far recorded front and then back, which is itself a U-turn.
    EXPECT_TRUE(hero_.HasUTurnGesture());
    // A layer with 0x20 makes the blocks read neutral; EBA_MOVE clears them and the next sector is none.
    FlagLayer neutral(0x20);
    // The neutral layer affects only what the getters return; no update runs while it is in place.
    hero_.layerBehaviors[2] = &neutral.behavior;
    EXPECT_EQ(hero_.GetMoveSector(), 0);
    EXPECT_FLOAT_EQ(hero_.GetPrimaryMoveDirection().y, 0.0f);
    hero_.layerBehaviors[2] = nullptr;
    hero_.blockedActions[kBlockMove] = 1;
    // A blocked update still shifts the history, so the newest sector becomes 0 and back and front
    // each move one place older.
    hero_.UpdateMoveInput();
    EXPECT_FLOAT_EQ(hero_.moveBlocks[0].magnitude, 0.0f);
    EXPECT_FLOAT_EQ(hero_.GetMoveMagnitude(), 0.0f);
    EXPECT_EQ(hero_.moveSectorHistory[0], 0);
    EXPECT_EQ(hero_.moveSectorHistory[1], kSectorBack);
    EXPECT_EQ(hero_.moveSectorHistory[2], kSectorFront);
    hero_.blockedActions[kBlockMove] = 0;
    // Flag 0x100 silences the overall magnitude while the layer is present. Afterwards it reads
    // 0.5 with no new update, although the first block was zeroed above, so the value does not
    // come from that block.
    FlagLayer still(0x100);
    hero_.layerBehaviors[0] = &still.behavior;
    EXPECT_FLOAT_EQ(hero_.GetMoveMagnitude(), 0.0f);
    hero_.layerBehaviors[0] = nullptr;
    EXPECT_FLOAT_EQ(hero_.GetMoveMagnitude(), 0.5f);
}

TEST_F(HeroQueriesTest, TheHeroIsArmedWhileAHandLayerHoldsAWeapon) {
    // The state flags stay 0, because being armed is read from the behaviour's own layer flags.
    // The same layer counts in slot 2 but not in slot 0.
    FlagLayer hand(0);
    hero_.layerBehaviors[0] = &hand.behavior;
    hand.behavior.layerFlags = CHeroLayerBehavior::kLayerArmed;
    EXPECT_FALSE(hero_.IsArmed()) << "the aim layer is no hand";
    hero_.layerBehaviors[0] = nullptr;
    hero_.layerBehaviors[2] = &hand.behavior;
    EXPECT_TRUE(hero_.IsArmed());
    // A non-zero flag word is not enough; the armed bit itself has to be set.
    hand.behavior.layerFlags = 0x1;
    EXPECT_FALSE(hero_.IsArmed());
}

}  // namespace
}  // namespace hero_queries_test
