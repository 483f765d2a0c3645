// The lighter hand's states and events without a scene: the other hand's object (a wick attached to it, lit
// or not, or a spray can) and the hand's animation set by the test; what the hand does to its lighter and to
// the other hand recorded in order.
#include "game/hero/hands/light/igniter_behavior.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/inventory/objects/inventory_object.h"
#include "tests/game/inventory/tools/tools_test_support.h"

namespace igniter_behavior_test {
namespace {

class TestIgniter : public CHeroIgniterBehavior {
  public:
    bool HandLayerEnded() const override { return ended; }
    bool HeroWants(int32_t) const override { return false; }
    void SetHandLayerSpeed(float) override {}
    bool OtherHandPresent() const override { return otherHand; }
    CEntity* OtherObject() const override { return otherObject ? &other : nullptr; }
    CInventoryObject* OtherWick() const override { return hasWick ? &wick : nullptr; }
    bool WickLit(const CInventoryObject*) const override { return wickLit; }
    void LightWick(CInventoryObject*) override { done.push_back("light wick"); }
    bool OtherIsSpray() const override { return spray; }
    bool OtherSprayHasContents() const override { return sprayFull; }
    void SwitchOwnOn() override { done.push_back("on"); }
    void SwitchOwnOff() override { done.push_back("off"); }
    void PostToOther(int32_t event, int32_t parameter) override {
        done.push_back("other " + std::to_string(event) + " " + std::to_string(parameter));
    }
    void TellOwn(int32_t value) override { done.push_back("tell " + std::to_string(value)); }
    void RemoveOtherFromInventory() override { done.push_back("remove other"); }
    bool InSubjectiveView() const override { return view; }
    bool HeroReady() const override { return ready; }
    bool SlotTwoWaitsForSpray() const override { return false; }

    bool ended = false, otherHand = true, otherObject = true, hasWick = false, wickLit = false, spray = false,
         sprayFull = true, view = false, ready = true;
    mutable CInventoryObject other, wick;
    std::vector<std::string> done;
};

class IgniterTest : public zorva::test::ToolsTest {
  protected:
    IgniterTest() {
        RegisterHeroIgniterBehavior();
        hand.classDesc = &CHeroIgniterBehavior::s_ClassDesc;
        hand.state = CHeroIgniterBehavior::kReady;
    }
    // A press of the use: the event as the hand's inputs send it (a use then pending).
    bool Use() { return hand.SendHandEvent(2, 1); }
    bool Release() { return hand.SendHandEvent(3, 0); }
    std::string Done() {
        std::string text;
        for (const std::string& d : hand.done)
            text += (text.empty() ? "" : ", ") + d;
        hand.done.clear();
        return text;
    }

    TestIgniter hand;
};

// The use's path by what the other hand holds: an unlit wick takes the lighting path whatever else the
// object is, a lit one the plain use; a spray can is worked with; anything else (or nothing) the plain use.
TEST_F(IgniterTest, TheUsePathFollowsTheOtherHandsObject) {
    struct Case {
        const char* what;
        bool wick, lit, spray, otherObject;
        int32_t state;
        const char* done;
        int32_t pending;
    } cases[] = {
        {"unlit wick", true, false, false, true, CHeroIgniterBehavior::kLighting, "other 28 0, on", 1},
        {"unlit wick on a spray can", true, false, true, true, CHeroIgniterBehavior::kLighting,
         "other 28 0, on", 1},
        {"lit wick", true, true, true, true, CHeroIgniterBehavior::kUseFirst, "on", 1},
        {"spray can", false, false, true, true, CHeroIgniterBehavior::kSprayWork, "other 34 0, on", 1},
        {"plain object", false, false, false, true, CHeroIgniterBehavior::kUseFirst, "on", 1},
        {"empty other hand", false, false, false, false, CHeroIgniterBehavior::kUseFirst, "on", 1},
    };
    for (const Case& c : cases) {
        hand.state = CHeroIgniterBehavior::kReady;
        hand.PendingHandRequest = 0;
        hand.hasWick = c.wick;
        hand.wickLit = c.lit;
        hand.spray = c.spray;
        hand.otherObject = c.otherObject;
        uint8_t flag = 0;
        ASSERT_TRUE(hand.AcceptsHandEvent(2, &flag)) << c.what;
        EXPECT_EQ(flag, c.wick && !c.lit ? 1 : 0) << c.what << ": the answer flag marks an unlit wick";
        ASSERT_TRUE(Use()) << c.what;
        EXPECT_EQ(hand.state, c.state) << c.what;
        EXPECT_EQ(Done(), c.done) << c.what;
        EXPECT_EQ(hand.PendingHandRequest, c.pending) << c.what;
    }
}

// The plain use: on as it starts, the lighter told of its use at the sequence's end and switched off and told
// 3 as it leaves it; back to ready once the hero stands ready.
TEST_F(IgniterTest, ThePlainUseRunsItsSequenceOnToOff) {
    ASSERT_TRUE(Use());
    EXPECT_EQ(Done(), "on");
    hand.Manage();
    EXPECT_EQ(hand.state, CHeroIgniterBehavior::kUseFirst) << "its animation runs";
    hand.ended = true;
    hand.Manage();
    EXPECT_EQ(hand.state, CHeroIgniterBehavior::kUseSecond);
    hand.Manage();
    EXPECT_EQ(hand.state, CHeroIgniterBehavior::kUseEnd);
    EXPECT_EQ(Done(), "tell 2");
    hand.ready = false;
    hand.Manage();
    EXPECT_EQ(hand.state, CHeroIgniterBehavior::kUseEnd) << "waits for the hero to stand ready";
    hand.ready = true;
    hand.Manage();
    EXPECT_EQ(hand.state, CHeroIgniterBehavior::kReady);
    EXPECT_EQ(Done(), "off, tell 3, off");
}

// Lighting the wick: leaving the lighting state takes the other object out of the pockets and lights its
// wick; leaving the state after it clears the pending use and posts the stop to itself.
TEST_F(IgniterTest, LightingTheWickTakesTheObjectOutOfThePocketsAndLightsIt) {
    hand.hasWick = true;
    ASSERT_TRUE(Use());
    EXPECT_EQ(Done(), "other 28 0, on");
    hand.ended = true;
    hand.Manage();
    EXPECT_EQ(hand.state, CHeroIgniterBehavior::kAfterLighting);
    EXPECT_EQ(Done(), "remove other, light wick");
    hand.Manage();
    // Leaving 16: the pending use cleared and the stop sent, then off and told 3; the stop in group 2 with
    // the other object neither a full spray can nor in state 17 does nothing, and the hand is ready.
    EXPECT_EQ(hand.state, CHeroIgniterBehavior::kReady);
    EXPECT_EQ(hand.PendingHandRequest, 0);
    EXPECT_EQ(Done(), "off, tell 3, off");
}

// The stop: refused while the lighter is being put away (group 1) and in the ready state; in the use without
// a behaviour in the other hand it puts the lighter away; with a full spray can in the other hand it holds
// the lighter on; during the other work in group 2 it does nothing but in the spray work.
TEST_F(IgniterTest, TheStopIsRefusedWhilePuttingAwayAndEndsTheUseByTheOtherHand) {
    for (int32_t s : {CHeroIgniterBehavior::kPutAwayFirst, CHeroIgniterBehavior::kPutAwayEnd}) {
        hand.state = s;
        EXPECT_FALSE(hand.AcceptsHandEvent(3, nullptr)) << s;
    }
    hand.state = CHeroIgniterBehavior::kUseSecond;
    hand.otherHand = false;
    ASSERT_TRUE(Release());
    EXPECT_EQ(hand.state, CHeroIgniterBehavior::kPutAwayFirst);
    EXPECT_EQ(Done(), "off");

    hand.otherHand = true;
    hand.state = CHeroIgniterBehavior::kUseFirst;
    hand.otherObject = false;
    ASSERT_TRUE(Release());
    EXPECT_EQ(hand.state, CHeroIgniterBehavior::kUseFirst) << "an empty other hand: nothing happens";

    hand.otherObject = true;
    hand.spray = true;
    hand.state = CHeroIgniterBehavior::kSprayWork;
    ASSERT_TRUE(Release());
    EXPECT_EQ(hand.state, CHeroIgniterBehavior::kHeldOn);
    EXPECT_EQ(Done(), "other 35 0, on");

    hand.sprayFull = false;
    hand.state = CHeroIgniterBehavior::kLighting;
    ASSERT_TRUE(Release());
    EXPECT_EQ(hand.state, CHeroIgniterBehavior::kLighting) << "the lighting is not broken off";
    hand.state = CHeroIgniterBehavior::kSprayWork;
    ASSERT_TRUE(Release());
    EXPECT_EQ(hand.state, CHeroIgniterBehavior::kPutAwayFirst);
}

// A use refused in group 2; a use held past the sequence leaves no pending use behind: the refused stop in
// the ready state drops it, so the next press starts the lighter again.
TEST_F(IgniterTest, AHeldUseThatRanItsCourseLeavesTheNextPressFree) {
    hand.state = CHeroIgniterBehavior::kSprayWork;
    EXPECT_FALSE(hand.AcceptsHandEvent(2, nullptr));
    hand.state = CHeroIgniterBehavior::kReady;
    ASSERT_TRUE(Use());
    hand.ended = true;
    for (int i = 0; i < 3; ++i)
        hand.Manage();
    ASSERT_EQ(hand.state, CHeroIgniterBehavior::kReady);
    EXPECT_EQ(hand.PendingHandRequest, 1);
    EXPECT_FALSE(Release());
    EXPECT_EQ(hand.PendingHandRequest, 0);
    Done();
    ASSERT_TRUE(Use());
    EXPECT_EQ(hand.state, CHeroIgniterBehavior::kUseFirst);
}

// Held on in the subjective view: it stays while the view is on with a spray can in the other hand, and
// switches off and goes back to ready when the view ends; without the can it goes back at once.
TEST_F(IgniterTest, HeldOnLastsWhileTheViewIsOnWithTheSprayCan) {
    hand.spray = true;
    hand.view = true;
    hand.state = CHeroIgniterBehavior::kHeldOn;
    hand.Manage();
    EXPECT_EQ(hand.state, CHeroIgniterBehavior::kHeldOn);
    hand.view = false;
    hand.Manage();
    EXPECT_EQ(hand.state, CHeroIgniterBehavior::kReady);
    EXPECT_EQ(Done(), "off, off");
    hand.state = CHeroIgniterBehavior::kHeldOn;
    hand.spray = false;
    hand.view = true;
    hand.Manage();
    EXPECT_EQ(hand.state, CHeroIgniterBehavior::kReady);
}

}  // namespace
}  // namespace igniter_behavior_test
