// The bottle hand: the hold it chooses, the use release and the handle press with a wick, a stick inside
// or the other hand's lighter or pike, the emptying's flow messages, the stop and the refill's bottles.
#include "game/hero/hands/launch/container_hand.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/objects/registry/object_host.h"
#include "tests/game/hero/hands/launch/launch_hand_hooks.h"

namespace container_hand_test {
namespace {

using Log = std::vector<std::string>;

// The bottle hand with the liquid, the wick, the stick inside and the other hand answered from
// fields. What it sends out goes into the shared log beside its state changes, so one list shows
// the order of everything it did.
class TestBottle : public zorva::test::LaunchHandHooks<CHeroContainerHandBehavior> {
  public:
    void SetStateWithAnim(int32_t next, int64_t, int64_t overrideId) override {
        // Logged before the hooks run, so whatever LeaveState or EnterState sends appears after
        // its state line, as in "state 2", "flow 0".
        log.push_back("state " + std::to_string(next) +
                      (overrideId >= 0 ? " node " + std::to_string(overrideId) : ""));
        const int32_t old = state;
        // The leave hook runs while state still holds the old value and the enter hook once it
        // holds the new one. The stop of the flow and the clearing of the discard wish appear
        // through this method, so dropping either call would hide them.
        LeaveState(old, next);
        state = next;
        stateTime = 0.0f;
        EnterState(next, old);
    }
    bool LiquidPresent() const override { return liquid; }
    bool LiquidFlagged() const override { return flagged; }
    bool LiquidEmpty() const override { return empty; }
    int32_t LiquidSubType() const override { return liquidSubType; }
    CInventoryObject* WickObject() const override {
        // The double's own address serves as a mark that is not null. It is not an inventory
        // object and must not be read as one; the questions about the wick are answered by the
        // overrides below. InsideObject does the same with stickToken.
        return wick ? reinterpret_cast<CInventoryObject*>(const_cast<TestBottle*>(this)) : nullptr;
    }
    bool WickBurns() const override { return burns; }
    int32_t WickType() const override { return wickType; }
    bool DiscardWanted() const override { return discard; }
    void ClearDiscardWanted() override { discard = false; }
    int32_t OtherHandHeldType() const override { return otherType; }
    void SendToOtherHand(int32_t event) override { log.push_back("other " + std::to_string(event)); }
    void SendFlow(uint8_t on) override { log.push_back("flow " + std::to_string(on)); }
    CInventoryObject* InsideObject() const override {
        return stick ? reinterpret_cast<CInventoryObject*>(const_cast<int*>(&stickToken)) : nullptr;
    }
    bool InsideIsStick() const override { return stick; }
    bool InsideActivated() const override { return stickLit; }
    void ActivateStick(CInventoryObject*) override {
        // Also changes what InsideActivated answers, so the stick counts as lit from here on.
        stickLit = true;
        log.push_back("activate");
    }
    void RemoveFromPockets(CInventoryObject*) override { log.push_back("remove"); }
    bool OtherHandLayerEnded() const override { return true; }
    bool InSubjectiveView() const override { return false; }
    // The launch hand's aiming reads the hero; none here.
    bool LaunchPressed() const override { return false; }
    bool AimHeld() const override { return true; }

    bool liquid = true, flagged = false, empty = false, wick = false, burns = false, discard = false,
         stick = false, stickLit = false;
    // By default the liquid is of subtype 1, which a discard wish does not throw away while the
    // bottle still has some; an attachment, once switched on, is a wick; and -1 leaves the other
    // hand without a type the tests use.
    int32_t liquidSubType = 1, wickType = CHeroContainerHandBehavior::kWickType, otherType = -1;
    int stickToken = 0;
};

// Lends the object host this fixture's frame time and pause flag. The host keeps pointers to them,
// so TearDown unbinds it before the fixture's members are destroyed.
class BottleFrame : public ::testing::Test {
  protected:
    void SetUp() override { BindObjectHost(&frameTime, &paused, nullptr); }
    void TearDown() override { BindObjectHost(nullptr, nullptr, nullptr); }
    float frameTime = 1.0f / 30.0f;
    bool paused = false;
};

// GetReleaseState is asked on a fresh bottle for each row, with no state run, so the answer
// depends on the row's fields alone.
TEST_F(BottleFrame, TheHoldIsLitForFlaggedContentsOrABurningWickAndTheDiscardForAnUsedUpWish) {
    struct Case {
        const char* what;
        bool liquid, flagged, empty, wick, burns, discard;
        int32_t subType, wickType, expected;
    };
    const int32_t kWick = CHeroContainerHandBehavior::kWickType;
    // The results are 2 for the plain hold, 16 for the lit one and 19 for the discard. A wish
    // leads to 19 if there is a liquid and the bottle is empty or the subtype is not 1: subtype 0
    // gives 19, a full bottle of subtype 1 gives 2, and no liquid gives 2 despite the wish.
    const Case cases[] = {
        {"a plain bottle", true, false, false, false, false, false, 1, kWick, 2},
        {"flagged contents", true, true, false, false, false, true, 1, kWick, 16},
        {"a burning wick", true, false, false, true, true, false, 1, kWick, 16},
        {"an unlit wick", true, false, false, true, false, false, 1, kWick, 2},
        {"a burning attachment that is no wick", true, false, false, true, true, false, 1, 27, 2},
        {"the discard wish on an empty bottle", true, false, true, false, false, true, 1, kWick, 19},
        {"the discard wish on another liquid", true, false, false, false, false, true, 0, kWick, 19},
        {"the discard wish on a full bottle of liquid 1", true, false, false, false, false, true, 1, kWick,
         2},
        {"the discard wish without a liquid", false, false, false, false, false, true, 0, kWick, 2},
    };
    for (const Case& c : cases) {
        TestBottle bottle;
        bottle.liquid = c.liquid;
        bottle.flagged = c.flagged;
        bottle.empty = c.empty;
        bottle.wick = c.wick;
        bottle.burns = c.burns;
        bottle.discard = c.discard;
        bottle.liquidSubType = c.subType;
        bottle.wickType = c.wickType;
        EXPECT_EQ(bottle.GetReleaseState(), c.expected) << c.what;
    }
}

// One event is sent to a bottle in its hold, and the log tells where it went: on to the other
// hand, into the stick's states, into the emptying, into the aim, or nowhere.
TEST_F(BottleFrame, TheUseReleaseAndTheHandlePressGoToTheOtherHandTheStickInsideOrTheEmptying) {
    struct Case {
        const char* what;
        int32_t event;
        bool wick, burns, stick, stickLit;
        int32_t otherType;
        Log expected;
        int32_t lock;
    };
    // Type 4 in the other hand is a lighter and 6 a pike, and both are sent event 2. A wick
    // decides first: with no lighter the use release does nothing. A lighter takes the handle
    // press just while the wick is unlit; once it burns, the same press starts the aim.
    const Case cases[] = {
        {"use released, no wick: emptying", 3, false, false, false, false, -1, {"state 13"}, 0},
        {"use released, a wick and no lighter: nothing", 3, true, false, false, false, -1, {}, 0},
        {"use released, a wick and a lighter: the lighter", 3, true, false, false, false, 4, {"other 2"}, 0},
        {"use released, a pike in the other hand dips", 3, false, false, false, false, 6, {"other 2"}, 0},
        {"use released, a dark stick inside",
         3,
         false,
         false,
         true,
         false,
         -1,
         {"remove", "remove", "state 14"},
         1},
        {"use released, a lit stick inside: emptying", 3, false, false, true, true, -1, {"state 13"}, 0},
        {"handle, an unlit wick and a lighter: no aim", 4, true, false, false, false, 4, {"other 2"}, 0},
        {"handle, a burning wick and a lighter: the aim",
         4,
         true,
         true,
         false,
         false,
         4,
         {"state 10 node 4300"},
         0},
        {"handle, no wick: the aim", 4, false, false, false, false, 4, {"state 10 node 4300"}, 0},
        {"use pressed while holding: nothing", 2, false, false, false, false, -1, {}, 0},
    };
    for (const Case& c : cases) {
        TestBottle bottle;
        bottle.state = CHeroLaunchHandBase::kHold;
        bottle.wick = c.wick;
        bottle.burns = c.burns;
        bottle.stick = c.stick;
        bottle.stickLit = c.stickLit;
        bottle.otherType = c.otherType;
        bottle.PendingHandRequest = 7;
        bottle.OnHandEvent(c.event);
        EXPECT_EQ(bottle.log, c.expected) << c.what;
        EXPECT_EQ(bottle.HandEventLock, c.lock) << c.what;
        // The stick is remembered exactly when the event lock is taken, so the two have to be set
        // together.
        EXPECT_EQ(bottle.StickObject != nullptr, c.lock == 1) << c.what;
    }
}

// Walks the emptying through its time limit, its end on an empty bottle, an early stop and a
// second start.
TEST_F(BottleFrame, TheEmptyingTellsTheFlowOnceAfterAFifthOfASecondAndItsStopOnEveryExit) {
    TestBottle bottle;
    bottle.state = CHeroLaunchHandBase::kHold;
    bottle.OnHandEvent(3);
    ASSERT_EQ(bottle.state, CHeroContainerHandBehavior::kEmptying);
    bottle.log.clear();
    // stateTime is written before each Manage so the limit is met from both sides: 0.19 sends
    // nothing, and 0.2 in the next loop sends the flow.
    for (float t : {0.0f, 0.1f, 0.19f}) {
        bottle.stateTime = t;
        bottle.Manage();
    }
    EXPECT_EQ(bottle.log, Log{}) << "no flow before 0.2 s";
    for (float t : {0.2f, 0.3f, 0.4f}) {
        bottle.stateTime = t;
        bottle.Manage();
    }
    EXPECT_EQ(bottle.log, Log{"flow 1"}) << "the flow is told once";
    bottle.empty = true;
    bottle.Manage();
    EXPECT_EQ(bottle.log, (Log{"flow 1", "state 2", "flow 0"})) << "empty: back to the hold";

    // Stopped by the use press before 0.2 s: only the stop is told, and the request is forgotten.
    TestBottle early;
    early.state = CHeroLaunchHandBase::kHold;
    early.OnHandEvent(3);
    early.stateTime = 0.1f;
    early.Manage();
    early.PendingHandRequest = 5;
    early.OnHandEvent(2);
    // The stop goes out although "flow 1" was not sent in this run, so a receiver has to accept a
    // stop without a start.
    EXPECT_EQ(early.log, (Log{"state 13", "state 2", "flow 0"}));
    EXPECT_EQ(early.PendingHandRequest, 0);
    // A second emptying tells the flow again.
    early.log.clear();
    // The mark that the flow has been told must not survive the first emptying. If it did, this
    // second run would log the state change and no flow.
    early.OnHandEvent(3);
    early.stateTime = 0.25f;
    early.Manage();
    EXPECT_EQ(early.log, (Log{"state 13", "flow 1"}));
}

// Follows the dark stick from the use release through both parts back to the hold.
TEST_F(BottleFrame, TheStickInsideIsSwitchedOnWhenTheFirstPartEndsAndTheLockGoesAfterTheSecond) {
    TestBottle bottle;
    bottle.state = CHeroLaunchHandBase::kHold;
    bottle.stick = true;
    bottle.OnHandEvent(3);
    bottle.Manage();
    EXPECT_EQ(bottle.state, CHeroContainerHandBehavior::kStickFirst) << "waits for the animation";
    // ended stays true, so each Manage closes one part: the first moves from 14 to 15 and lights
    // the stick, the second returns to the hold and lets go of the lock.
    bottle.ended = true;
    bottle.Manage();
    bottle.Manage();
    EXPECT_EQ(bottle.log, (Log{"remove", "remove", "state 14", "state 15", "activate", "state 2"}));
    EXPECT_EQ(bottle.HandEventLock, 0);
}

// Three frames take the bottle from its hold through the discard to the refill, which looks
// through the pockets for a replacement.
TEST_F(BottleFrame, AnUsedUpBottleIsDiscardedItsWishClearedAndOnlyABottleTakenPlainOnesFirst) {
    struct Case {
        std::vector<CRefillEntry> pockets;
        Log tail;
    };
    // The number after "take" is the position in pockets. In the first row positions 1 and 2 both
    // start with 2, and the one whose second value is 1 is preferred, so pocket 2 is asked for.
    // With just {2, 0} left it is pocket 1. An entry starting with 27 is not taken even with a 1
    // behind it.
    const Case cases[] = {
        {{{8, 0}, {2, 0}, {2, 1}}, {"empty", "take 2"}},
        {{{8, 0}, {2, 0}}, {"empty", "take 1"}},
        {{{8, 0}, {27, 1}}, {"empty"}},
    };
    for (const Case& c : cases) {
        TestBottle bottle;
        bottle.state = CHeroLaunchHandBase::kHold;
        bottle.discard = true;
        // The wish alone would not do here: the default liquid is of subtype 1, so the bottle also
        // has to be empty.
        bottle.empty = true;
        bottle.pockets = c.pockets;
        bottle.ended = true;
        bottle.Manage();
        EXPECT_FALSE(bottle.discard) << "the wish is cleared on entering the discard";
        bottle.Manage();
        bottle.Manage();
        // The beginning is the same in every case: frame one enters 19, frame two discards and
        // enters 20. The third empties the hand and, where a pocket fits, asks for it.
        Log expected = {"state 19", "discard", "state 20"};
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(bottle.log, expected);
    }
}

}  // namespace
}  // namespace container_hand_test
