// The wired keypad: the band of the two pushes as the contact, what a pair held in it sends, the hold that
// opens the keypad or ends early with "WiresReleased", the use's start and the keypad's error light.
#include "game/props/puzzles/digicode_wires.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "game/objects/messages/actor_messages.h"
#include "game/objects/messages/entity_messages.h"
#include "game/props/puzzles/digicode.h"
#include "tests/game/objects/objects_fixture.h"
#include "tests/support/json_tree.h"

namespace zorva::test {
namespace {

std::string CustomName(const CMsgEntCustom& message) {
    if (message.IsId("WiresUserRightCombination")) return "right";
    if (message.IsId("WiresUserRightCombinationEnd")) return "end";
    if (message.IsId("WiresReleased")) return "released";
    return "other";
}

class ListeningHero final : public CActorEntity {
  public:
    int32_t OnMsgCustom(CEntity*, CMsgEntCustom& message) override {
        heard.push_back(CustomName(message));
        return 1;
    }
    std::vector<std::string> heard;
};

class ListeningWires final : public CDigicodeWires {
  public:
    int32_t OnMsgCustom(CEntity* sender, CMsgEntCustom& message) override {
        heard.push_back(CustomName(message));
        senders.push_back(sender);
        return 1;
    }
    std::vector<std::string> heard;
    std::vector<CEntity*> senders;
};

constexpr uint64_t kWiresId = 0x4541000000000011ull;

class DigicodeWiresTest : public ObjectModelTest {
  protected:
    DigicodeWiresTest() {
        SetBehaviorWorld(&world);
        wires.classDesc = &CDigicodeWires::s_ClassDesc;
        wires.name = const_cast<char*>("TestKeypadWires");
        behavior.classDesc = &CDigicodeWiresBehavior::s_ClassDesc;
        behavior.owner = &wires;
        wires.runningBehavior = &behavior;
        hero.classDesc = &CActorEntity::s_ClassDesc;
        keypad.classDesc = &CDigicode::s_ClassDesc;
        keypad.name = const_cast<char*>("TestKeypad");
        world.entities[kWiresId] = &wires;
        g_Hero = &hero;
        frameTime = 0.05f;
        // One cable a side, the pair (0, 0) the right one.
        tree = std::make_unique<JsonTree>(
            R"({"name": "Item", "type": "EntityItem", "children": [)"
            R"({"name": "Combos", "type": "Combo", "array": true, "values": [{"children": [)"
            R"({"name": "CableLeft", "type": "SINT32", "value": 0},)"
            R"({"name": "CableRight", "type": "SINT32", "value": 0},)"
            R"({"name": "SendActionTo", "type": "UINT64", "value": "0x4541000000000011"}]}]},)"
            R"({"name": "WiresUserFlags", "type": "UINT32", "array": true, "values": [3]}]})");
        wires.Load(nullptr, tree->Root());
        wires.Init();
        wires.keypad = &keypad;
        keypad.errorLight.enabled = 1;
    }
    ~DigicodeWiresTest() override {
        g_Hero = nullptr;
        wires.runningBehavior = nullptr;
        wires.name = nullptr;
        keypad.name = nullptr;
        SetBehaviorWorld(nullptr);
    }
    // Both hands taken up with the pushes, then a few side steps.
    void Push(float left, float right, int steps = 3) {
        wires.push[0] = left;
        wires.push[1] = right;
        for (int i = 0; i < steps; ++i) {
            wires.UpdateSideZone(0, 0.05f);
            wires.UpdateSideZone(1, 0.05f);
        }
    }
    void TakeUp() {
        wires.SetSideState(0, CWiresUser::kIdle);
        wires.SetSideState(1, CWiresUser::kIdle);
    }
    CWiresInput PadInput(float left, float right) const {
        CWiresInput input;
        input.hasRecord = input.padMode = true;
        input.direction[0] = left > 0.0f ? 4 : 0;
        input.direction[1] = right > 0.0f ? 3 : 0;
        input.padValue[0] = left;
        input.padValue[1] = right;
        input.dt = 0.5f;
        return input;
    }

    MapBehaviorWorld world;
    std::unique_ptr<JsonTree> tree;
    ListeningWires wires;
    CDigicodeWiresBehavior behavior;
    ListeningHero hero;
    CDigicode keypad;
};

TEST_F(DigicodeWiresTest, OnlyASumStrictlyInsideTheBandPutsBothSidesInTheZoneAndMakesTheContact) {
    EXPECT_FLOAT_EQ(wires.zoneMin, 0.5f);
    EXPECT_FLOAT_EQ(wires.zoneMax, 0.75f);
    struct Case {
        float left, right;
        int32_t side;  // both sides' state after the steps
        bool contact;
    };
    const Case cases[] = {
        {0.3f, 0.3f, CDigicodeWires::kZone, true}, {0.25f, 0.25f, CWiresUser::kMoving, false},
        {0.5f, 0.25f, CWiresUser::kMoving, false}, {1.0f, 1.0f, CWiresUser::kContact, false},
        {0.0f, 0.0f, CWiresUser::kIdle, false},
    };
    for (const Case& c : cases) {
        wires.ResetUseState();
        TakeUp();
        hero.heard.clear();
        Push(c.left, c.right);
        EXPECT_EQ(wires.sideState[0], c.side) << c.left << " + " << c.right;
        EXPECT_EQ(wires.sideState[1], c.side) << c.left << " + " << c.right;
        EXPECT_EQ(wires.electricityOn, c.contact ? 1 : 0) << c.left << " + " << c.right;
        EXPECT_EQ(hero.heard, c.contact ? std::vector<std::string>{"right"} : std::vector<std::string>{})
            << c.left << " + " << c.right;
    }
    // Leaving the band breaks the contact once, as the first side leaves.
    wires.ResetUseState();
    TakeUp();
    Push(0.3f, 0.3f);
    hero.heard.clear();
    Push(0.6f, 0.3f, 1);
    EXPECT_EQ(wires.sideState[0], CWiresUser::kMoving);
    EXPECT_EQ(hero.heard, std::vector<std::string>{"end"});
    EXPECT_EQ(wires.electricityOn, 0);
    // A hand let go outside the band goes back to rest; the other keeps moving.
    Push(0.0f, 0.3f, 1);
    EXPECT_EQ(wires.sideState[0], CWiresUser::kIdle);
    EXPECT_EQ(wires.sideState[1], CWiresUser::kMoving);
}

TEST_F(DigicodeWiresTest, AUsedPairThatIsNotReusableMakesNoContactInTheZone) {
    wires.used = 1;
    wires.reusable = 0;
    TakeUp();
    Push(0.3f, 0.3f);
    EXPECT_EQ(wires.sideState[0], CDigicodeWires::kZone);
    EXPECT_FALSE(wires.IsZoneContactOpen());
    EXPECT_TRUE(hero.heard.empty());
    EXPECT_EQ(wires.electricityOn, 0);
}

TEST_F(DigicodeWiresTest, OnlyTheWaitingWiresStartAUseOnTheHerosAction) {
    for (const int32_t from : {0, 1, 2, 5}) {
        behavior.state = from;
        CMsgAHPA start(0);
        EXPECT_EQ(behavior.OnMsgAHPA(&hero, start), 1);
        EXPECT_EQ(behavior.state, from == CDigicodeWiresBehavior::kWaiting ? CWiresUserBehavior::kTake : from)
            << from;
    }
    // The keypad's move to 1 plays the intro, which ends in the waiting state.
    behavior.state = CDigicodeWiresBehavior::kIntro;
    behavior.Step(CWiresInput{});
    EXPECT_EQ(behavior.state, CDigicodeWiresBehavior::kWaiting);
}

TEST_F(DigicodeWiresTest, TheRightPairHeldInTheZoneLongEnoughOpensTheKeypadAndAnEarlyReleaseIsAnnounced) {
    for (const bool early : {false, true}) {
        wires.ResetUseState();
        wires.heard.clear();
        behavior.state = CDigicodeWiresBehavior::kWaiting;
        CMsgAHPA start(0);
        behavior.OnMsgAHPA(&hero, start);
        behavior.Step(PadInput(0.0f, 0.0f));  // take, ready, use
        ASSERT_EQ(behavior.state, CWiresUserBehavior::kUse) << early;
        // A push of 0.4 on the pad reads 0.33 a side: 0.67 in the band.
        const CWiresInput held = PadInput(0.4f, 0.4f);
        for (int i = 0; i < 4 && behavior.state == CWiresUserBehavior::kUse; ++i) {
            behavior.Step(held);
            wires.UpdateSideZone(0, 0.5f);
            wires.UpdateSideZone(1, 0.5f);
        }
        ASSERT_EQ(behavior.state, CDigicodeWiresBehavior::kHold) << early;
        EXPECT_EQ(wires.sideState[0], CDigicodeWires::kZone);
        wires.heard.clear();
        wires.senders.clear();
        if (early) {
            behavior.Step(PadInput(0.0f, 0.0f));
            EXPECT_EQ(behavior.state, CWiresUserBehavior::kUse);
            const auto released = std::find(wires.heard.begin(), wires.heard.end(), "released");
            ASSERT_NE(released, wires.heard.end());
            EXPECT_EQ(std::count(wires.heard.begin(), wires.heard.end(), "released"), 1);
            EXPECT_EQ(wires.senders[released - wires.heard.begin()], &wires);
            EXPECT_EQ(wires.used, 0);
            continue;
        }
        // 0.5 s a step, counted from the step that entered the hold: 5.0 s on the tenth, not before.
        for (int i = 0; i < 8; ++i) {
            behavior.Step(held);
            wires.UpdateSideZone(0, 0.5f);
            wires.UpdateSideZone(1, 0.5f);
        }
        EXPECT_EQ(behavior.state, CDigicodeWiresBehavior::kHold);
        EXPECT_EQ(wires.used, 0);
        behavior.Step(held);
        EXPECT_EQ(wires.used, 1);
        EXPECT_EQ(behavior.state, CWiresUserBehavior::kSolved);
        // Solved, put back and (without a skeleton) left in one step; then waiting again.
        behavior.Step(held);
        EXPECT_EQ(behavior.state, CWiresUserBehavior::kLeave);
        behavior.Step(held);
        EXPECT_EQ(behavior.state, CDigicodeWiresBehavior::kWaiting);
        EXPECT_EQ(std::count(wires.heard.begin(), wires.heard.end(), "released"), 0);
        // Used and not reusable: the zone makes no contact any more.
        wires.reusable = 0;
        EXPECT_FALSE(wires.IsZoneContactOpen());
    }
}

TEST_F(DigicodeWiresTest, BothHandsTouchingAWrongPairLightTheKeypadsErrorLightAndLettingGoPutsItOut) {
    wires.combination[0] = 1;  // a pair no combo names
    behavior.state = CWiresUserBehavior::kUse;
    TakeUp();
    const CWiresInput touching = PadInput(1.0f, 1.0f);
    Push(1.0f, 1.0f);
    ASSERT_EQ(wires.sideState[0], CWiresUser::kContact);
    behavior.Step(touching);
    EXPECT_GT(keypad.errorLight.value, 0.0f);
    EXPECT_EQ(behavior.state, CWiresUserBehavior::kUse);
    Push(0.0f, 0.0f);
    behavior.Step(PadInput(0.0f, 0.0f));
    EXPECT_EQ(keypad.errorLight.value, 0.0f);
    // The hero's hands off the wires: the cables go back (put back and left at once without a skeleton).
    behavior.Step(CWiresInput{});
    EXPECT_EQ(behavior.state, CWiresUserBehavior::kLeave);
}

}  // namespace
}  // namespace zorva::test
