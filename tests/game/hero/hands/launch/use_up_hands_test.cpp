// The launch hand's variants: the refill's choice among the pockets, the discard's toss, the emergency
// stick's crack, burn, throw and refill, the blood pack's use, discard and refill, the aim release, and
// the classes' state tables.
#include "game/hero/hands/launch/use_up_hands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/hero/hands/launch/container_hand.h"
#include "game/objects/behaviors/actor_behavior.h"
#include "game/objects/registry/object_host.h"
#include "tests/game/hero/hands/launch/launch_hand_hooks.h"

namespace use_up_hands_test {
namespace {

// The filter is walked in order and the pockets are searched from the first one for each entry, so
// an earlier filter entry beats an earlier pocket. The answer is the pocket's index, or -1 when no
// entry matches.
TEST(LaunchHandRefill, ChoosesThePocketByTheFiltersOrderOfPreference) {
    struct Case {
        const char* what;
        std::vector<CRefillEntry> pockets;
        std::vector<CRefillEntry> filter;
        int32_t expected;
    };
    // With pockets {27, 0}, {2, 0}, {27, 1} this filter answers 2: pocket 0 matches too, but only
    // the second entry, which is not reached once {27, 1} has been found.
    const std::vector<CRefillEntry> redFirst = {{27, 1}, {27, 0}};
    const std::vector<CRefillEntry> greenFirst = {{27, 0}, {27, 1}};
    // A filter of one entry has no fallback, so packs of subtypes 1 and 2 are passed over and the
    // search gives -1.
    const std::vector<CRefillEntry> pack = {{28, 0}};
    const Case cases[] = {
        {"a stick of the own subtype in a later pocket wins over another",
         {{27, 0}, {2, 0}, {27, 1}},
         redFirst,
         2},
        {"without one of the own subtype, the other", {{15, 0}, {27, 0}}, redFirst, 1},
        {"subtype 0 the other way round", {{27, 1}, {27, 0}}, greenFirst, 1},
        {"the first match of the first entry ends the search", {{27, 1}, {27, 1}}, redFirst, 0},
        {"a later pocket of the same entry does not replace", {{27, 0}, {27, 0}}, redFirst, 0},
        {"blood packs of subtype 0 only", {{28, 1}, {28, 2}}, pack, -1},
        {"the blood pack of subtype 0", {{28, 1}, {-1, -1}, {28, 0}}, pack, 2},
        {"no pocket holds anything", {{-1, -1}, {-1, -1}}, redFirst, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChooseRefillPocket(c.pockets.data(), int32_t(c.pockets.size()), c.filter.data(),
                                     int32_t(c.filter.size())),
                  c.expected)
            << c.what;
}

TEST(LaunchHandDiscard, TossesAlongTheMeanOfTheHerosSideAndFrontScaledByMass) {
    // The mean of the two directions is (0.5, 0.25, 0.5). Times the mass 2 that is (1, 0.5, 1),
    // and a factor of 100 gives the expected (100, 50, 100). The mean is not normalised, so longer
    // or better aligned directions toss harder.
    const Vec4 impulse = DiscardImpulse(2.0f, {1, 0, 0, 0}, {0, 0.5f, 1, 0});
    EXPECT_FLOAT_EQ(impulse.x, 100.0f);
    EXPECT_FLOAT_EQ(impulse.y, 50.0f);
    EXPECT_FLOAT_EQ(impulse.z, 100.0f);
    EXPECT_FLOAT_EQ(impulse.w, 0.0f);
}

// What a variant does to the world, noted; its state changes go through LeaveState as the real one's do.
template <typename Base>
class Noting : public zorva::test::LaunchHandHooks<Base> {
  public:
    void SetStateWithAnim(int32_t next, int64_t, int64_t overrideId) override {
        // The entry is written before LeaveState runs, so whatever leaving the old state does
        // appears in the log after the name of the new state. The expected logs below depend on
        // this order. The node is added only when the override is not negative.
        this->log.push_back("state " + std::to_string(next) +
                            (overrideId >= 0 ? " node " + std::to_string(overrideId) : ""));
        const int32_t old = this->state;
        // LeaveState runs while the state field still holds the old state; the field changes only
        // afterwards.
        this->LeaveState(old, next);
        this->state = next;
    }
    bool InSubjectiveView() const override { return subjective; }

    bool subjective = false;
};

// The held stick is replaced by plain flags, so a test can light or spend it between two calls of
// Manage.
class TestStick : public Noting<CHeroEmStickHandBehavior> {
  public:
    bool HeldPresent() const override { return held; }
    bool HeldActivated() const override { return activated; }
    bool HeldSpent() const override { return spent; }
    int32_t HeldSubType() const override { return subType; }
    void ActivateHeld() override {
        // Activation has to show in the flag, because the use release the hand later sends itself
        // is swallowed only for a stick that is already lit.
        activated = true;
        log.push_back("activate");
    }
    void RemoveHeldFromPockets() override { log.push_back("remove"); }
    // Only events arriving through the virtual call are logged. The tests call the base version by
    // its qualified name for their own input, so an "event" entry in a log is one the hand sent to
    // itself.
    void OnHandEvent(int32_t event) override {
        log.push_back("event " + std::to_string(event));
        CHeroEmStickHandBehavior::OnHandEvent(event);
    }
    bool held = true, activated = false, spent = false;
    int32_t subType = 1;
};

// Flowing and empty are separate flags: a flow that stops leads back to holding, while emptiness
// leads to the discard.
class TestPack : public Noting<CHeroBloodPackHandBehavior> {
  public:
    bool LiquidPresent() const override { return present; }
    bool LiquidFlowing() const override { return flowing; }
    bool LiquidEmpty() const override { return empty; }
    bool present = true, flowing = false, empty = false;
};

class HandFrame : public ::testing::Test {
  protected:
    // The host is handed the addresses of the fixture's own members, so TearDown must unbind them
    // before the fixture is destroyed.
    void SetUp() override { BindObjectHost(&frameTime, &paused, nullptr); }
    void TearDown() override { BindObjectHost(nullptr, nullptr, nullptr); }
    float frameTime = 1.0f / 30.0f;
    bool paused = false;
};

using Log = std::vector<std::string>;

TEST_F(HandFrame, TheStickCracksOnlyWhenNotBurningAndItsReleaseIsSwallowedOnceLit) {
    struct Case {
        const char* what;
        int32_t event;
        bool held, activated;
        Log expected;
    };
    const Case cases[] = {
        {"use released on a dark stick", 3, true, false, {"state 13"}},
        {"handle pressed on a dark stick", 4, true, false, {"state 13"}},
        {"use released on a burning stick", 3, true, true, {}},
        {"use released with nothing held", 3, false, false, {}},
        {"handle pressed on a burning stick: the launch hand aims", 4, true, true, {"state 10 node 4300"}},
        {"put away: the hand base's own", 6, true, true, {"state 3"}},
    };
    for (const Case& c : cases) {
        TestStick stick;
        // The state is written directly, which logs nothing and runs no LeaveState, so the log
        // starts with the event's own effects.
        stick.state = CHeroLaunchHandBase::kHold;
        stick.held = c.held;
        stick.activated = c.activated;
        stick.CHeroEmStickHandBehavior::OnHandEvent(c.event);
        EXPECT_EQ(stick.log, c.expected) << c.what;
        // The lock is taken only by the two events that start the crack. Swallowed events, aiming
        // and putting away leave it at 0.
        EXPECT_EQ(stick.HandEventLock, c.expected == Log{"state 13"} ? 1 : 0) << c.what;
    }
}

TEST_F(HandFrame, TheStickBurnsUntilSpentThenIsThrownAndTheNextOfItsColourTaken) {
    TestStick stick;
    stick.state = CHeroLaunchHandBase::kHold;
    // The pocket of the other subtype comes first on purpose: taking pocket 1 at the end shows
    // that the held subtype 1 decided, not the pocket order.
    stick.pockets = {{27, 0}, {27, 1}};
    stick.CHeroEmStickHandBehavior::OnHandEvent(3);
    // This stays set for the rest of the test, so from here on no step has to wait for its
    // animation.
    stick.ended = true;
    stick.Manage();  // 13 -> 14: lit and out of the pockets
    EXPECT_EQ(stick.log, (Log{"state 13", "state 14", "activate", "remove"}));
    stick.log.clear();
    stick.Manage();  // 14 -> 15: the lock goes, the use release is sent and swallowed
    EXPECT_EQ(stick.state, CHeroEmStickHandBehavior::kBurning);
    EXPECT_EQ(stick.HandEventLock, 0);
    EXPECT_EQ(stick.log, (Log{"state 15", "event 3"}));
    // An aim released from a lit stick must return to burning, not to the plain hold.
    EXPECT_EQ(stick.GetReleaseState(), CHeroEmStickHandBehavior::kBurning);
    stick.log.clear();
    stick.Manage();
    EXPECT_EQ(stick.log, Log{}) << "a stick still burning is held";
    stick.spent = true;
    stick.Manage();
    stick.Manage();
    stick.Manage();
    // The throw comes before the refill state is entered, and the hand is emptied before pocket 1
    // is taken.
    EXPECT_EQ(stick.log, (Log{"state 16", "discard", "state 17", "empty", "take 1"}));
}

TEST_F(HandFrame, TheStickRefillPrefersItsOwnSubtypeThenTheOther) {
    struct Case {
        int32_t subType;
        std::vector<CRefillEntry> pockets;
        const char* expected;
    };
    const Case cases[] = {
        {1, {{27, 0}, {27, 1}}, "take 1"},
        {1, {{27, 0}, {2, 0}}, "take 0"},
        {0, {{27, 1}, {27, 0}}, "take 1"},
        {0, {{27, 1}, {2, 0}}, "take 0"},
    };
    for (const Case& c : cases) {
        TestStick stick;
        stick.subType = c.subType;
        stick.pockets = c.pockets;
        // Starting in the refill state with the animation ended makes a single Manage do the whole
        // refill.
        stick.state = CHeroEmStickHandBehavior::kRefilling;
        stick.ended = true;
        stick.Manage();
        EXPECT_EQ(stick.log, (Log{"empty", c.expected})) << c.subType;
    }
}

TEST_F(HandFrame, TheBloodPackIsUsedWhileItFlowsThenDiscardedAndOnlyAPlainPackTaken) {
    TestPack pack;
    pack.state = CHeroLaunchHandBase::kHold;
    pack.pockets = {{28, 1}, {28, 0}};
    pack.Manage();
    EXPECT_EQ(pack.log, Log{}) << "a pack that does not flow stays held";
    pack.flowing = true;
    pack.Manage();
    EXPECT_EQ(pack.state, CHeroBloodPackHandBehavior::kUsing);
    pack.flowing = false;
    pack.Manage();
    EXPECT_EQ(pack.state, CHeroLaunchHandBase::kHold) << "the flow stopped before the pack emptied";
    pack.flowing = true;
    pack.Manage();
    pack.log.clear();
    // The pack still counts as flowing here, so emptiness takes precedence over the flow and sends
    // the hand to the discard.
    pack.empty = true;
    pack.Manage();  // empty: discard next
    pack.Manage();  // the animation has not ended
    EXPECT_EQ(pack.log, (Log{"state 14"}));
    pack.ended = true;
    pack.Manage();
    pack.Manage();
    // The discard waits for the animation's end. Pocket 0 holds subtype 1, which the pack's filter
    // does not accept, so pocket 1 is taken.
    EXPECT_EQ(pack.log, (Log{"state 14", "discard", "state 15", "empty", "take 1"}));
}

TEST_F(HandFrame, WithoutAnInventoryTheRefillKeepsTheHandsObject) {
    TestPack pack;
    pack.hasInventory = false;
    pack.state = CHeroBloodPackHandBehavior::kRefilling;
    pack.ended = true;
    pack.Manage();
    // Neither "empty" nor "take" may appear: without an inventory the hand must not be emptied, as
    // nothing could replace the object.
    EXPECT_EQ(pack.log, Log{});
}

// The aim release is taken in the aiming state only: in the subjective view at once, otherwise on its
// second asking; it goes back to the variant's hold state with the release node.
TEST_F(HandFrame, TheAimReleaseIsArmedOnceOutsideTheSubjectiveView) {
    TestPack pack;
    pack.state = CHeroLaunchHandBase::kHold;
    EXPECT_FALSE(pack.SendHandEvent(5, 0)) << "not aiming";
    EXPECT_TRUE(pack.SendHandEvent(4, 3));
    EXPECT_EQ(pack.state, CHeroLaunchHandBase::kAiming);
    // This first asking is refused but remembered, which is why the same event succeeds two lines
    // further on.
    EXPECT_FALSE(pack.SendHandEvent(5, 0));
    // A flowing pack is released into state 13, its using state; the second pack below does not
    // flow and returns to state 2. The release node is 4302 in both cases.
    pack.flowing = true;
    EXPECT_TRUE(pack.SendHandEvent(5, 0));
    EXPECT_EQ(pack.log.back(), "state 13 node 4302");

    TestPack seen;
    seen.subjective = true;
    seen.state = CHeroLaunchHandBase::kAiming;
    EXPECT_TRUE(seen.SendHandEvent(5, 0));
    EXPECT_EQ(seen.log.back(), "state 2 node 4302");
}

TEST(LaunchHandVariants, RegisterUnderTheLaunchHandWithTheirOwnStates) {
    RegisterHeroLaunchHandVariants();
    RegisterHeroUseUpHandBehaviors();
    RegisterHeroContainerHandBehavior();
    struct Case {
        const CBehaviorClassDesc* desc;
        const char* code;
        int32_t states;
        // Pairs of a state and the node its record must hold. Only the listed states are checked,
        // and each must lie below the state count: 16 states for HLBP means the last is 15.
        std::vector<std::pair<int32_t, int64_t>> nodes;
    };
    const Case cases[] = {
        {&g_HeroHandClassHLAB, "HLAB", 13, {{2, 5300}, {10, 4301}, {11, 4303}, {12, 4304}}},
        {&CHeroBloodPackHandBehavior::s_ClassDesc,
         "HLBP",
         16,
         {{2, 5200}, {13, 5201}, {14, 5202}, {15, 5203}}},
        {&CHeroEmStickHandBehavior::s_ClassDesc,
         "HLES",
         18,
         {{2, 5100}, {10, 4301}, {13, 5101}, {14, 5102}, {15, 5103}, {16, 5104}, {17, 5105}}},
        {&CHeroContainerHandBehavior::s_ClassDesc,
         "HLBO",
         21,
         {{2, 4400},
          {12, 4304},
          {13, 4401},
          {14, 5101},
          {15, 5102},
          {16, 4402},
          {17, 4403},
          {18, 4404},
          {19, 4405},
          {20, 4406}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.desc->code, MakeClassCode(c.code));
        // An assertion that ends the test is needed here, since the next line reads through the
        // parent pointer.
        ASSERT_NE(c.desc->parent, nullptr);
        EXPECT_EQ(c.desc->parent->code, MakeClassCode("HLLU")) << c.code;
        EXPECT_EQ(c.desc->stateCount, c.states) << c.code;
        EXPECT_EQ(c.desc->defaultStartState, 0) << c.code;
        for (const auto& [state, node] : c.nodes) {
            const auto* record = static_cast<const CActorBehaviorStateRecord*>(c.desc->GetStateRecord(state));
            ASSERT_NE(record, nullptr) << c.code << " " << state;
            EXPECT_EQ(record->value, node) << c.code << " " << state;
        }
    }
    // The pointer is used without a check of its own because the loop has already asserted that
    // the record of state 15 exists.
    const auto* burning = static_cast<const CActorBehaviorStateRecord*>(
        CHeroEmStickHandBehavior::s_ClassDesc.GetStateRecord(15));
    // The mask limits the comparison to the low 32 bits, so higher flag bits may differ without
    // failing the test.
    EXPECT_EQ(burning->flags & 0xffffffffu, 0x88007u);
}

}  // namespace
}  // namespace use_up_hands_test
