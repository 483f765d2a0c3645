// The spray can's hand: which presses it takes and where they lead, its per-state rules (spraying on and
// off, the empty can thrown aside, the wound that ends the healing spray), the next can taken from the
// pockets, and its state table.
#include "game/hero/hands/launch/spray_hand.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/hero/entity/hero_entity.h"
#include "game/hero/life/hero_life_system.h"
#include "game/objects/behaviors/actor_behavior.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/object_host.h"
#include "tests/game/hero/hands/launch/launch_hand_hooks.h"

namespace spray_hand_test {
namespace {

using Log = std::vector<std::string>;

// Drives the real spray logic with the world replaced by plain fields. The overridden queries
// answer from those fields, and the overridden actions append a word to the log, so a test can
// compare both what the hand did and in which order.
class TestSpray : public zorva::test::LaunchHandHooks<CHeroSprayBehavior> {
  public:
    void SetStateWithAnim(int32_t next, int64_t, int64_t) override {
        // The state is logged before LeaveState runs, so whatever leaving a state does appears
        // after the new state's entry. Going from 16 to 2 therefore reads "state 2", "spray off",
        // and the expected logs below depend on that order.
        log.push_back("state " + std::to_string(next));
        const int32_t old = state;
        // LeaveState runs while the state field still holds the old value; the new one is stored
        // afterwards. EnterState is not called here, which is why the request that it sets for the
        // throw is repeated by hand below.
        LeaveState(old, next);
        state = next;
        // The hand base's own entry work needs a hero; only this hand's part is run.
        if (next == kThrowingFromHold) PendingHandRequest = 1;
    }
    bool InSubjectiveView() const override { return subjective; }
    bool HoldsObject() const override { return holds; }
    bool Healing() const override { return healing; }
    bool CanPresent() const override { return holds; }
    bool CanEmpty() const override { return empty; }
    void SetCanSpraying(bool on) override { log.push_back(on ? "spray on" : "spray off"); }
    bool SprayOutwardHit() override { return hit; }
    bool SprayHitTimerRunning() const override { return timer; }
    // Besides logging, this turns the view on, so later InSubjectiveView calls in the same test
    // see the hand as already in first person.
    void EnterSubjectiveView() override {
        log.push_back("view");
        subjective = true;
    }
    bool OtherHandHoldsKindOneObject() const override { return firearm; }
    int32_t SelectedWoundState() const override { return wound; }

    // The defaults describe a can in the hand that still has contents, outside healing and outside
    // the first-person view, with nothing hit. A test sets just what differs from that.
    bool subjective = false, holds = true, healing = false, empty = false, hit = false, timer = false,
         firearm = false;
    // Uses the codes of SelectedWoundState: 0 is an open wound, 1 a finished one and -1 no wound.
    // With the default 0, a healing spray goes on.
    int32_t wound = 0;
};

class SprayFrame : public ::testing::Test {
  protected:
    // The host is given the addresses of this fixture's own members, so TearDown must unbind them
    // before the fixture is destroyed. Manage then sees a running game with a frame of 0.05.
    void SetUp() override { BindObjectHost(&frameTime, &paused, nullptr); }
    void TearDown() override { BindObjectHost(nullptr, nullptr, nullptr); }
    float frameTime = 0.05f;
    bool paused = false;
};

TEST_F(SprayFrame, PressesLeadToTheirStatesOnlyWhereTheyApply) {
    // The accepted flag and the log are separate results. Event 2 outside healing returns true and
    // yet does nothing, while event 32 beside a firearm returns false, which tells the caller that
    // the hand did not take it.
    struct Case {
        const char* what;
        int32_t event;
        bool healing, firearm;
        bool accepted;
        Log expected;
    };
    const Case cases[] = {
        {"use press while healing sprays the wound", 2, true, false, true, {"state 14"}},
        {"use press outside the healing does nothing", 2, false, false, true, {}},
        {"use release while healing holds", 3, true, false, true, {"state 2"}},
        {"use release outside the healing: no refill object", 3, false, false, true, {}},
        {"right-use press: the first-person view, then spraying",
         32,
         false,
         false,
         true,
         {"view", "state 14"}},
        {"right-use press refused beside a firearm", 32, false, true, false, {}},
        {"right-use release holds", 33, false, false, true, {"state 2"}},
        {"right-use release refused beside a firearm", 33, false, true, false, {}},
        {"outward spray press", 34, false, false, true, {"view", "state 16"}},
        {"outward spray press ignored while healing", 34, true, false, true, {}},
        {"the empty can's event holds", 35, false, false, true, {"state 2"}},
    };
    for (const Case& c : cases) {
        // A new hand for each row, because the log and the view flag keep their values: after a
        // "view" entry, a reused hand would start the next row already in first person.
        TestSpray spray;
        spray.state = CHeroLaunchHandBase::kHold;
        spray.healing = c.healing;
        spray.firearm = c.firearm;
        EXPECT_EQ(spray.SendHandEvent(c.event, 0), c.accepted) << c.what;
        EXPECT_EQ(spray.log, c.expected) << c.what;
    }
}

TEST_F(SprayFrame, EachStateSpraysOrThrowsTheCanAsideByItsRules) {
    // The first fields set up the hand and the last four say what one Manage call must leave
    // behind. An action of -1 means that the hand reports none; 26 goes with spraying and 25 with
    // a hit that holds the spray back.
    struct Case {
        const char* what;
        int32_t state;
        bool healing, empty, subjective, hit, timer;
        int32_t wound;
        Log expected;
        int32_t endState, pending, action;
    };
    // An empty can passes through two state changes in a single call: event 35 puts the hand in
    // state 2, logged even if it was there already, and the throw then moves it to 19. The row
    // ending in 17 finishes with request 2, which the test class does not set, so that value comes
    // from the hand's own code.
    const Case cases[] = {
        {"held, not empty: the jet stays off",
         2,
         false,
         false,
         false,
         false,
         false,
         0,
         {"spray off"},
         2,
         0,
         -1},
        {"held in the first-person view: raised",
         2,
         false,
         false,
         true,
         false,
         false,
         0,
         {"spray off", "state 13"},
         13,
         0,
         -1},
        {"held and empty: event 35, then thrown from the hold",
         2,
         false,
         true,
         false,
         false,
         false,
         0,
         {"state 2", "state 19"},
         19,
         1,
         -1},
        {"held and empty while healing: kept", 2, true, true, false, false, false, 0, {}, 2, 0, -1},
        {"raised and empty", 13, false, true, true, false, false, 0, {"state 2", "state 19"}, 19, 1, -1},
        {"raised, the view left",
         13,
         false,
         false,
         false,
         false,
         false,
         0,
         {"spray off", "state 2"},
         2,
         0,
         -1},
        {"spraying outwards", 16, false, false, true, false, false, 0, {"spray on"}, 16, 0, 26},
        {"spraying outwards, empty",
         16,
         false,
         true,
         true,
         false,
         false,
         0,
         {"state 2", "spray off", "state 19"},
         19,
         1,
         -1},
        {"right-use spraying outside the healing",
         14,
         false,
         false,
         true,
         false,
         false,
         0,
         {"spray on"},
         14,
         0,
         26},
        {"a hit with timer 31 idle holds the spray back",
         14,
         false,
         false,
         true,
         true,
         false,
         0,
         {},
         14,
         0,
         25},
        {"a hit while timer 31 runs sprays on",
         14,
         false,
         false,
         true,
         true,
         true,
         0,
         {"spray on"},
         14,
         0,
         26},
        {"healing, the wound finished",
         14,
         true,
         false,
         true,
         false,
         false,
         1,
         {"state 2", "spray off"},
         2,
         0,
         -1},
        {"healing, the wound open and the can empty",
         14,
         true,
         true,
         true,
         false,
         false,
         0,
         {"state 17", "spray off"},
         17,
         2,
         -1},
        {"healing, the wound open", 14, true, false, true, false, false, 0, {}, 14, 0, -1},
        {"sprayed and empty", 15, false, true, false, false, false, 0, {"state 2", "state 19"}, 19, 1, -1},
    };
    for (const Case& c : cases) {
        TestSpray spray;
        // The state is written directly rather than through SetStateWithAnim, so no leaving work
        // runs and the log starts empty.
        spray.state = c.state;
        spray.healing = c.healing;
        spray.empty = c.empty;
        spray.subjective = c.subjective;
        spray.hit = c.hit;
        spray.timer = c.timer;
        spray.wound = c.wound;
        spray.Manage();
        EXPECT_EQ(spray.log, c.expected) << c.what;
        EXPECT_EQ(spray.state, c.endState) << c.what;
        EXPECT_EQ(spray.PendingHandRequest, c.pending) << c.what;
        EXPECT_EQ(spray.HeroHandAction, c.action) << c.what;
    }
}

TEST_F(SprayFrame, AnEmptyCanIsThrownAsideAndTheNextSprayCanTaken) {
    TestSpray spray;
    spray.state = CHeroLaunchHandBase::kHold;
    spray.empty = true;
    // The pairs are a type and a subtype, and the number after "take" is the position counted from
    // zero. Here {14, 0} at position 3 is expected, although {14, 2} at position 2 would also be
    // accepted when no other spray is carried, as the next test shows.
    spray.pockets = {{2, 0}, {27, 0}, {14, 2}, {14, 0}};
    spray.Manage();
    EXPECT_EQ(spray.state, CHeroSprayBehavior::kThrowingFromHold);
    spray.Manage();
    EXPECT_EQ(spray.state, CHeroSprayBehavior::kThrowingFromHold) << "the throw waits for its animation";
    // Drops the entries from the hold to the throw, so that the final comparison covers just what
    // follows the end of the animation.
    spray.log.clear();
    spray.ended = true;
    // Two calls are needed because the end of the throw leads to a state of its own: the can is
    // discarded on the way to state 20, and the hand is emptied and the next can taken from there.
    // The ended flag stays set for both.
    spray.Manage();
    spray.Manage();
    EXPECT_EQ(spray.log, (Log{"discard", "state 20", "empty", "take 3"}));
}

TEST_F(SprayFrame, TheNextCanMayBeOfAnySprayKind) {
    // Subtype 0 is covered by the test above. The neighbours {2, 0} and {15, 0} have another type
    // and must be passed over, so the answer is position 1 for both subtypes.
    for (const int32_t subType : {1, 2}) {
        TestSpray spray;
        spray.pockets = {{2, 0}, {14, subType}, {15, 0}};
        spray.state = CHeroSprayBehavior::kAfterThrowFromHold;
        spray.ended = true;
        spray.Manage();
        EXPECT_EQ(spray.log, (Log{"empty", "take 1"})) << subType;
    }
}

TEST_F(SprayFrame, WhileHealingTheEmptiedHandTakesNothingAndWithoutACanNothingHappens) {
    TestSpray healing;
    healing.healing = true;
    // A matching can is in the pockets on purpose: the missing "take" entry then comes from the
    // healing and not from a lack of cans.
    healing.pockets = {{14, 0}};
    healing.state = CHeroSprayBehavior::kAfterThrow;
    healing.ended = true;
    healing.Manage();
    EXPECT_EQ(healing.log, Log{"empty"});

    TestSpray none;
    none.holds = false;
    // The can is marked empty as well, which would start a throw from this state if something were
    // held. Without a held object, the state and the log must stay as they are.
    none.empty = true;
    none.state = CHeroSprayBehavior::kSprayingOut;
    none.Manage();
    EXPECT_EQ(none.log, Log{});
    EXPECT_EQ(none.state, CHeroSprayBehavior::kSprayingOut);
    // The clock still advances by one frame, the 0.05 bound in SetUp, so a hand without a can is
    // not frozen altogether.
    EXPECT_FLOAT_EQ(none.StateClock, 0.05f);
}

TEST_F(SprayFrame, TheHerosDeathStopsTheSprayAndARestartForgetsTheArmedRelease) {
    TestSpray spray;
    spray.state = CHeroSprayBehavior::kSprayingOut;
    CMsgEntDie death;
    EXPECT_EQ(spray.OnMsgEntDie(nullptr, death), 0) << "left to the others";
    EXPECT_EQ(spray.state, CHeroSprayBehavior::kHold);
    EXPECT_EQ(spray.log, (Log{"state 2", "spray off"}));

    // These three fields are given values other than their reset ones first, so the checks after
    // ResetHandState prove that it wrote them.
    spray.ReleaseArmed = 1;
    spray.HeroHandAction = CHeroSprayBehavior::kActionSpraying;
    spray.SprayHitting = true;
    spray.ResetHandState();
    EXPECT_EQ(spray.ReleaseArmed, 0);
    EXPECT_EQ(spray.HeroHandAction, -1);
    EXPECT_FALSE(spray.SprayHitting) << "a restarted hand logs its next hit afresh";
}

// The parent class is registered before the spray hand. The count of 23 fits states numbered from
// 0, as 22 is the highest one in the rows.
TEST(SprayHandClass, RegistersUnderTheLaunchHandWithItsStates) {
    RegisterHeroLaunchHandVariants();
    RegisterHeroSprayBehavior();
    const CBehaviorClassDesc& desc = CHeroSprayBehavior::s_ClassDesc;
    EXPECT_EQ(desc.code, MakeClassCode("HLSP"));
    ASSERT_NE(desc.parent, nullptr);
    EXPECT_EQ(desc.parent->code, MakeClassCode("HLLU"));
    EXPECT_EQ(desc.stateCount, 23);
    struct Row {
        int32_t state;
        int64_t node;
        uint64_t flags;
    };
    const Row rows[] = {
        {2, 0x1324, 0x8000000000288007ull},  {10, 4301, 0x80000000001200c8ull},
        {13, 0x1327, 0x8000000000288007ull}, {14, 0x1326, 0x8000000000000010ull},
        {16, 0x1329, 0x8000000000000010ull}, {18, 0x132b, 0x8000000000000010ull},
        {19, 0x132c, 0x8000000000000010ull}, {20, 0x132d, 0x8000000000000010ull},
        {21, 0x13ed, 0x8000000000000048ull}, {22, 0x13ee, 0x8000000000000048ull},
    };
    for (const Row& r : rows) {
        // GetStateRecord's result is cast down to the actor record to reach the node value and
        // flags. The cast is unchecked, so it relies on this class's table being built from
        // records of that type.
        const auto* record = static_cast<const CActorBehaviorStateRecord*>(desc.GetStateRecord(r.state));
        ASSERT_NE(record, nullptr) << r.state;
        EXPECT_EQ(record->value, r.node) << r.state;
        EXPECT_EQ(record->flags, r.flags) << r.state;
    }
}

// The hand's action reaches the hero as his audio action, what the AI hears of him in the frame: the gas
// meeting something outside healing, the can spraying; healing and the held can leave his own code alone.
TEST_F(SprayFrame, TheSprayTellsTheHeroItsHitAndItsSprayingAsHisAudioAction) {
    struct Case {
        const char* what;
        int32_t state;
        bool healing;
        bool hit;
        bool timer;
        int32_t audio;
    };
    const Case cases[] = {
        {"the gas hits outside healing", CHeroSprayBehavior::kSprayingWounds, false, true, false, 25},
        {"a hit while timer 31 runs sprays on", CHeroSprayBehavior::kSprayingWounds, false, true, true, 26},
        {"spraying outwards", CHeroSprayBehavior::kSprayingOut, false, false, false, 26},
        {"healing", CHeroSprayBehavior::kSprayingWounds, true, true, false, 7},
        {"held, not spraying", CHeroLaunchHandBase::kHold, false, true, false, 7},
    };
    for (const Case& c : cases) {
        VoskarEntity hero;
        hero.classDesc = &VoskarEntity::s_ClassDesc;
        // 7 is just a starting value that differs from 25 and 26. A row that expects 7 proves that
        // the hand wrote nothing, even where a hit is set, as in the healing and held rows.
        hero.audioActionId = 7;
        TestSpray spray;
        spray.owner = &hero;
        spray.state = c.state;
        spray.healing = c.healing;
        spray.hit = c.hit;
        spray.timer = c.timer;
        spray.Manage();
        EXPECT_EQ(hero.audioActionId, c.audio) << c.what;
        // Locals are destroyed in reverse order, so the spray goes before the hero. Clearing the
        // owner first lets its destructor run without one.
        spray.owner = nullptr;
    }
}

// A notice from the can's holder: 1 puts the can back in its hold (keeping the hand's pending request), 2
// aborts the hand (a held can back in its hold, the request dropped; a hand still taking it is finished);
// the others are left to the caller.
TEST_F(SprayFrame, AnObjectNoticeHoldsTheCanOrAbortsTheHandAndOthersAreNotHandled) {
    struct Case {
        const char* what;
        int32_t notice;
        int32_t from;
        bool held;
        int32_t handled;
        int32_t state;
        int32_t pending;
        bool finished;
    };
    // The row in state 0 leaves HeldObject empty, though HoldsObject still answers true there. It
    // ends with the finish mark set, its state unchanged and request 3 kept, whereas the same
    // notice with a held can returns to the hold and clears the request to 0.
    const Case cases[] = {
        {"1 while spraying", 1, CHeroSprayBehavior::kSprayingOut, true, 1, CHeroLaunchHandBase::kHold, 3,
         false},
        {"2 while spraying", 2, CHeroSprayBehavior::kSprayingOut, true, 1, CHeroLaunchHandBase::kHold, 0,
         false},
        {"2 while taking it", 2, 0, false, 1, 0, 3, true},
        {"0, the release", 0, CHeroSprayBehavior::kSprayingOut, true, 0, CHeroSprayBehavior::kSprayingOut, 3,
         false},
        {"3", 3, CHeroSprayBehavior::kRaised, true, 0, CHeroSprayBehavior::kRaised, 3, false},
    };
    for (const Case& c : cases) {
        CEntity can;
        TestSpray spray;
        spray.state = c.from;
        // 3 differs from the 0 of a dropped request and from the 1 and 2 seen in the throwing
        // tests, so a kept request cannot be mistaken for one that was set anew.
        spray.PendingHandRequest = 3;
        if (c.held) spray.HeldObject.value = &can;
        EXPECT_EQ(spray.OnObjectNotice(nullptr, c.notice), c.handled) << c.what;
        EXPECT_EQ(spray.state, c.state) << c.what;
        EXPECT_EQ(spray.PendingHandRequest, c.pending) << c.what;
        EXPECT_EQ((spray.handFlags & CHeroHandBehavior::kFinishMark) != 0, c.finished) << c.what;
        // The can is a local object, so the pointer to it is taken out before the spray is
        // destroyed.
        spray.HeldObject.value = nullptr;
    }
}

// The healing spray's wound, as the hero's life system gives it: gone, finished (healed, bandaged, or nothing
// left of it) or still open.
TEST(SprayWound, TheSelectedWoundIsGoneFinishedOrOpen) {
    struct Case {
        const char* what;
        bool present;
        bool healed, bandaged;
        float amount;
        int32_t state;
    };
    const Case cases[] = {
        {"no wound in the selected zone", false, false, false, 10.0f, -1},
        {"open", true, false, false, 10.0f, 0},
        {"healed", true, true, false, 10.0f, 1},
        {"bandaged", true, false, true, 10.0f, 1},
        {"nothing left of it", true, false, false, 0.0f, 1},
    };
    for (const Case& c : cases) {
        CHeroLifeSystem life;
        life.selectedZone = 3;
        CBodyZone& zone = life.zones.emplace_back();
        // A zone exists in every row. The "no wound" row gives it id 4 while zone 3 is selected,
        // so -1 comes from the failed match and not from an empty list.
        zone.zoneId = c.present ? 3 : 4;
        zone.healed = c.healed;
        zone.bandaged = c.bandaged;
        zone.amount = c.amount;
        VoskarEntity hero;
        hero.classDesc = &VoskarEntity::s_ClassDesc;
        hero.lifeSystem = &life;
        // The plain class is used because TestSpray overrides SelectedWoundState with a fixed
        // field, which would bypass the lookup being tested.
        CHeroSprayBehavior spray;
        spray.owner = &hero;
        EXPECT_EQ(spray.SelectedWoundState(), c.state) << c.what;
        spray.owner = nullptr;
        // The life system is a local too and outlives the hero here, but the hero's destructor
        // must not find a pointer to an object that it does not own.
        hero.lifeSystem = nullptr;
    }
}

// Entering the throw from the hold keeps the hand busy (request 1) until the can has gone; the other
// throw-away states leave the request as it was.
TEST_F(SprayFrame, TheThrowFromTheHoldKeepsTheHandBusy) {
    struct Case {
        int32_t next;
        int32_t pending;
    };
    const Case cases[] = {{CHeroSprayBehavior::kThrowingFromHold, 1},
                          {CHeroSprayBehavior::kThrowingEmpty, 2},
                          {CHeroSprayBehavior::kSprayingOut, 2}};
    for (const Case& c : cases) {
        VoskarEntity hero;
        hero.classDesc = &VoskarEntity::s_ClassDesc;
        CHeroSprayBehavior spray;
        spray.owner = &hero;
        // Starting from 2 makes both results visible: the throw from the hold must overwrite it
        // with 1, and the other states must leave 2 in place.
        spray.PendingHandRequest = 2;
        // Calls the real EnterState, which TestSpray's SetStateWithAnim skips. If the request set
        // here changes, the line in TestSpray that imitates it has to change too, or the Manage
        // tests will go on expecting the old value.
        spray.EnterState(c.next, CHeroLaunchHandBase::kHold);
        EXPECT_EQ(spray.PendingHandRequest, c.pending) << c.next;
        spray.owner = nullptr;
    }
}

}  // namespace
}  // namespace spray_hand_test
