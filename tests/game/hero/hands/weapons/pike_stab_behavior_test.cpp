// The pike hand's use paths, its strike window and its lock search without a scene: the other hand, its
// object, the tool's sub-kind and the characters around set by the test; what the hand does recorded in
// order.
#include "game/hero/hands/weapons/pike_stab_behavior.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/platform/xmb/xmb_node.h"
#include "game/objects/messages/entity_messages.h"
#include "tests/game/inventory/tools/tools_test_support.h"
#include "tools/content/data/xmb_tree.h"
#include "tools/content/json.h"

namespace pike_stab_behavior_test {
namespace {

class TestPike : public CHeroPikeStabBehavior {
  public:
    bool HandLayerEnded() const override { return ended; }
    bool HeroWants(int32_t) const override { return false; }
    void SetHandLayerSpeed(float) override {}
    bool OtherHandPresent() const override { return otherHand; }
    CEntity* OtherObject() const override { return otherObject ? &other : nullptr; }
    int32_t OwnSubKind() const override { return subKind; }
    bool OtherIsSpecialContainer() const override { return container; }
    int32_t OtherPierceEntry() const override { return entry; }
    void OpenOtherEntry() override {
        done.push_back("open");
        entry = 2;
    }
    void PostToOther(int32_t event, int32_t parameter) override {
        done.push_back("other " + std::to_string(event) + " " + std::to_string(parameter));
    }
    bool ArmBones(bool on) override {
        armed = on;
        done.push_back(on ? "arm" : "disarm");
        return true;
    }
    void StopHero() override { done.push_back("stop"); }
    void FaceTowards(const Vec4& d) override {
        faced = d;
        done.push_back("face");
    }
    bool HeroFrame(Vec4& position, Vec4& forward) const override {
        position = heroAt;
        forward = heroAhead;
        return true;
    }
    void Characters(std::vector<CPikeLockCandidate>& out) const override { out = characters; }
    bool TouchedInside(const Vec4&, float) const override { return touching; }
    bool PlaysStrikeTake() const override { return state == kStrike; }
    float FrameTime() const override { return 0.01f; }
    void AddStrikeHit(uint32_t, float time) override { hitTimes.push_back(time); }
    void RaiseStrikeCharge() override { done.push_back("charge"); }

    bool ended = false, otherHand = false, otherObject = false, container = false, touching = false,
         armed = false;
    int32_t subKind = 1, entry = 0;
    Vec4 heroAt = {0, 0, 0, 1}, heroAhead = {0, 0, 1, 0}, faced = {0, 0, 0, 0};
    std::vector<CPikeLockCandidate> characters;
    std::vector<float> hitTimes;
    mutable CInventoryObject other;
    std::vector<std::string> done;
};

class PikeTest : public zorva::test::ToolsTest {
  protected:
    PikeTest() {
        RegisterHeroPikeStabBehavior();
        hand.classDesc = &CHeroPikeStabBehavior::s_ClassDescStrike;
        hand.state = CHeroPikeStabBehavior::kReady;
        hand.params.lockAngle = 0.7853982f;  // 45 degrees
        hand.params.lockDistance = 2.0f;
    }
    bool Use() { return hand.SendHandEvent(2, 1); }
    void Message(const char* text) {
        CMsgEntCustom message(text, -1.0f, 0.0f);
        EXPECT_EQ(hand.OnMsgCustom(nullptr, message), 1) << text;
    }
    std::string Done() {
        std::string text;
        for (const std::string& d : hand.done)
            text += (text.empty() ? "" : ", ") + d;
        hand.done.clear();
        return text;
    }
    CEntity npcA, npcB, hero;
    TestPike hand;
};

// The use's path by what the other hand holds and by the tool: a closed entry is pierced, an opened one or
// plain object gives the strike, a special container is worked on; with nothing in the other hand nothing
// happens; the strike needs a sub-kind above 0.
TEST_F(PikeTest, TheUsePathFollowsTheOtherHandAndTheTool) {
    struct Case {
        const char* what;
        bool otherHand, otherObject, container;
        int32_t entry, subKind, state;
        const char* done;
        int32_t pending;
    } cases[] = {
        {"no other hand", false, false, false, 0, 1, CHeroPikeStabBehavior::kStrike, "stop", 1},
        {"no other hand, tool of sub-kind 0", false, false, false, 0, 0, CHeroPikeStabBehavior::kReady, "",
         1},
        {"other hand empty", true, false, false, 1, 1, CHeroPikeStabBehavior::kReady, "", 1},
        {"special container", true, true, true, 1, 1, CHeroPikeStabBehavior::kContainerWork, "", 1},
        {"closed entry", true, true, false, 1, 1, CHeroPikeStabBehavior::kPiercing, "other 29 0", 1},
        {"opened entry", true, true, false, 2, 1, CHeroPikeStabBehavior::kStrike, "stop", 1},
        {"opened entry, sub-kind 0", true, true, false, 2, 0, CHeroPikeStabBehavior::kReady, "", 1},
        {"plain object", true, true, false, 0, 1, CHeroPikeStabBehavior::kStrike, "stop", 1},
    };
    for (const Case& c : cases) {
        hand.state = CHeroPikeStabBehavior::kReady;
        hand.PendingHandRequest = 0;
        hand.otherHand = c.otherHand;
        hand.otherObject = c.otherObject;
        hand.container = c.container;
        hand.entry = c.entry;
        hand.subKind = c.subKind;
        Use();
        EXPECT_EQ(hand.state, c.state) << c.what;
        EXPECT_EQ(Done(), c.done) << c.what;
        if (c.state != CHeroPikeStabBehavior::kReady) {
            EXPECT_EQ(hand.PendingHandRequest, c.pending) << c.what;
        }
    }
}

// "HLPI"'s table has no strike state: its strike request does nothing.
TEST_F(PikeTest, TheCodeWithoutTheStrikeStateDoesNotStrike) {
    hand.classDesc = &CHeroPikeStabBehavior::s_ClassDesc;
    Use();
    EXPECT_EQ(hand.state, CHeroPikeStabBehavior::kReady);
    EXPECT_EQ(Done(), "");
}

// Piercing: at the animation's end the entry is opened and the hand goes on to 11, then back to ready,
// which clears the pending use.
TEST_F(PikeTest, PiercingOpensTheEntryThenReturnsToReady) {
    hand.otherHand = hand.otherObject = true;
    hand.entry = 1;
    Use();
    ASSERT_EQ(hand.state, CHeroPikeStabBehavior::kPiercing);
    hand.Manage();
    EXPECT_EQ(hand.state, CHeroPikeStabBehavior::kPiercing) << "waits for its animation";
    hand.ended = true;
    hand.Manage();
    EXPECT_EQ(hand.state, CHeroPikeStabBehavior::kAfterPiercing);
    EXPECT_EQ(hand.entry, 2);
    hand.Manage();
    EXPECT_EQ(hand.state, CHeroPikeStabBehavior::kReady);
    EXPECT_EQ(hand.PendingHandRequest, 0);
    // The same use with the entry now opened strikes.
    Done();
    Use();
    EXPECT_EQ(hand.state, CHeroPikeStabBehavior::kStrike);
}

// The strike window: the bones are armed from "StrikeBegin" to "StrikeEnd" only, the hit gauge gets
// 0.04 - strike time each frame of the window, and the strike time is 0 again outside it; leaving the
// strike disarms even when "StrikeEnd" never came.
TEST_F(PikeTest, TheStrikeWindowArmsTheBonesAndRecordsHits) {
    Use();
    ASSERT_EQ(hand.state, CHeroPikeStabBehavior::kStrike);
    Done();
    hand.Update();
    EXPECT_TRUE(hand.hitTimes.empty()) << "no hit before the window opens";
    Message("StrikeBegin");
    EXPECT_TRUE(hand.armed);
    EXPECT_TRUE(hand.striking);
    EXPECT_EQ(Done(), "charge, arm");
    hand.Update();
    hand.Update();
    ASSERT_EQ(hand.hitTimes.size(), 2u);
    EXPECT_NEAR(hand.hitTimes[0], 0.03f, 1e-5f);
    EXPECT_NEAR(hand.hitTimes[1], 0.02f, 1e-5f);
    Message("StrikeEnd");
    EXPECT_FALSE(hand.armed);
    EXPECT_FALSE(hand.striking);
    hand.Update();
    EXPECT_EQ(hand.hitTimes.size(), 2u);
    EXPECT_EQ(hand.strikeTime, 0.0f);

    Message("StrikeBegin");
    ASSERT_TRUE(hand.armed);
    hand.ended = true;
    hand.Manage();
    EXPECT_EQ(hand.state, CHeroPikeStabBehavior::kReady);
    EXPECT_FALSE(hand.armed) << "leaving the strike disarms";
    EXPECT_EQ(hand.PendingHandRequest, 0);
}

// The stab's data as the bank gives it: its damage (what the armed bones carry, in use from Init), the
// lock's angle read in degrees and its distance; without the node the lock is off and its distance is 3 m.
TEST_F(PikeTest, LoadReadsTheStabsDamageAndLock) {
    const char* kPike = R"({"name": "Item", "type": "HeroPikeItem", "children": [
        {"name": "PikeStabParams", "type": "PikeStabParams", "children": [
          {"name": "PikeStabHashcode", "type": "UINT64", "value": "0x50494B4500000001"},
          {"name": "PikeStabHit", "type": "HitInfo", "children": [
            {"name": "DamageValue", "type": "FLOAT", "value": 20.0},
            {"name": "DamageType", "type": "SINT32", "value": 3},
            {"name": "HitType", "type": "SINT32", "value": 2}]},
          {"name": "LockAngle", "type": "FLOAT", "value": 45.0},
          {"name": "LockDistance", "type": "FLOAT", "value": 2.5}]}]})";
    const char* kBare = R"({"name": "Item", "type": "HeroPikeItem", "children": [
        {"name": "LayerId", "type": "SINT32", "value": 1}]})";
    std::vector<uint8_t> image;
    const auto node = [&image](const char* text) {
        JsonValue json;
        XmbTree tree;
        std::string error;
        EXPECT_TRUE(ParseJson(text, &json, &error)) << error;
        EXPECT_TRUE(XmbTreeFromJson(json, &tree, &error)) << error;
        EXPECT_TRUE(WriteXmbImage(tree, false, &image, &error)) << error;
        return oxXMBNode::InitFromBuffer(image.data(), image.size());
    };
    TestPike pike;
    pike.Load(nullptr, node(kPike));
    pike.Init();
    EXPECT_EQ(pike.params.stabId, 0x50494B4500000001ull);
    EXPECT_FLOAT_EQ(pike.params.hit.damageValue, 20.0f);
    EXPECT_EQ(pike.params.hit.damageType, 3);
    EXPECT_EQ(pike.params.hit.hitType, 2);
    EXPECT_NEAR(pike.params.lockAngle, 0.7853982f, 1e-6f);
    EXPECT_FLOAT_EQ(pike.params.lockDistance, 2.5f);
    // A fresh hand is not striking: its strike take before the window opens records no hit.
    EXPECT_FALSE(pike.striking);
    pike.state = CHeroPikeStabBehavior::kStrike;
    pike.Update();
    EXPECT_TRUE(pike.hitTimes.empty());

    TestPike bare;
    bare.Load(nullptr, node(kBare));
    bare.Init();
    EXPECT_FLOAT_EQ(bare.params.hit.damageValue, 0.0f);
    EXPECT_FLOAT_EQ(bare.params.lockAngle, 0.0f);
    EXPECT_FLOAT_EQ(bare.params.lockDistance, 3.0f);
}

// Other custom texts are not the pike's.
TEST_F(PikeTest, OtherMessagesAreLeftToTheHandBase) {
    CMsgEntCustom message("KickBegin", -1.0f, 0.0f);
    EXPECT_EQ(hand.OnMsgCustom(nullptr, message), 0);
    EXPECT_FALSE(hand.striking);
    EXPECT_EQ(Done(), "");
}

// A strike on the spot with no target, the body already touching something within reach, leaves both
// bones disarmed; with a target it stays armed.
TEST_F(PikeTest, AStrikeWithoutTargetAgainstATouchedBodyStaysDisarmed) {
    Use();
    hand.touching = true;
    Message("StrikeBegin");
    EXPECT_FALSE(hand.armed);
    EXPECT_TRUE(hand.striking);
    Message("StrikeEnd");
    hand.characters = {{&npcA, {0, 0, 1.5f, 1}, false, true, false}};
    Message("StrikeBegin");
    EXPECT_TRUE(hand.armed);
    EXPECT_EQ(hand.params.lockTarget, &npcA);
}

// The lock search: the nearest passing character within reach and inside the angle; the hero, non-NPCs and
// excluded ones never pass; none found clears the target; a zero angle or distance searches nothing and
// keeps the old target.
TEST_F(PikeTest, TheLockSearchTakesTheNearestPassingCharacter) {
    const Vec4 at = {0, 0, 0, 1}, ahead = {0, 0, 1, 0};
    struct Case {
        const char* what;
        std::vector<CPikeLockCandidate> characters;
        CEntity* target;
    } cases[] = {
        {"nearest of two ahead",
         {{&npcA, {0, 0, 1.8f, 1}, false, true, false}, {&npcB, {0.2f, 0, 1.0f, 1}, false, true, false}},
         &npcB},
        {"out of reach", {{&npcA, {0, 0, 2.5f, 1}, false, true, false}}, nullptr},
        {"outside the angle (60 degrees off)", {{&npcA, {1.3f, 0, 0.75f, 1}, false, true, false}}, nullptr},
        {"just inside the angle (40 degrees off)",
         {{&npcA, {0.64f, 0, 0.77f, 1}, false, true, false}},
         &npcA},
        {"behind", {{&npcA, {0, 0, -1.0f, 1}, false, true, false}}, nullptr},
        {"the hero himself", {{&hero, {0, 0, 0.5f, 1}, true, true, false}}, nullptr},
        {"not an NPC", {{&npcA, {0, 0, 1.0f, 1}, false, false, false}}, nullptr},
        {"lock-excluded", {{&npcA, {0, 0, 1.0f, 1}, false, true, true}}, nullptr},
    };
    for (const Case& c : cases) {
        hand.params.lockTarget = &hero;
        hand.characters = c.characters;
        hand.SearchLockTarget(at, ahead);
        EXPECT_EQ(hand.params.lockTarget, c.target) << c.what;
        if (c.target) {
            EXPECT_EQ(hand.params.attackDirection.z, 1.0f) << c.what;
        }
    }
    // A negative angle: no angle test, only the reach.
    hand.params.lockAngle = -1.0f;
    hand.characters = {{&npcA, {0, 0, -1.0f, 1}, false, true, false}};
    hand.SearchLockTarget(at, ahead);
    EXPECT_EQ(hand.params.lockTarget, &npcA);
    for (float* zeroed : {&hand.params.lockAngle, &hand.params.lockDistance}) {
        hand.params.lockAngle = 0.7853982f;
        hand.params.lockDistance = 2.0f;
        *zeroed = 0.0f;
        hand.params.lockTarget = &npcB;
        hand.SearchLockTarget(at, ahead);
        EXPECT_EQ(hand.params.lockTarget, &npcB) << "no search keeps the target";
    }
}

// Before the window opens he turns towards the locked target; once striking he no longer turns.
TEST_F(PikeTest, TheStrikeTurnsHimToTheTargetUntilTheWindowOpens) {
    Use();
    npcA.worldMatrix.r[3] = {3.0f, 5.0f, 4.0f, 1.0f};
    hand.params.lockTarget = &npcA;
    Done();
    hand.Manage();
    EXPECT_EQ(Done(), "face");
    EXPECT_NEAR(hand.faced.x, 0.6f, 1e-5f);
    EXPECT_EQ(hand.faced.y, 0.0f);
    EXPECT_NEAR(hand.faced.z, 0.8f, 1e-5f);
    hand.striking = true;
    hand.Manage();
    EXPECT_EQ(Done(), "");
}

// The gauge's flags: hard (0x280) once the charge reaches a threshold of 0 or more, else 0x80.
// A restarted hand is no longer striking: its own state goes with the hand base's.
TEST_F(PikeTest, ARestartedHandIsNoLongerStriking) {
    hand.state = CHeroPikeStabBehavior::kStrike;
    hand.OnStrikeBegin();
    ASSERT_TRUE(hand.striking);
    hand.Restart();
    EXPECT_FALSE(hand.striking);
}

TEST_F(PikeTest, TheStrikeFlagsFollowTheCharge) {
    EXPECT_EQ(CHeroPikeStabBehavior::StrikeFlags(1.0f, 0.5f), 0x280u);
    EXPECT_EQ(CHeroPikeStabBehavior::StrikeFlags(0.5f, 0.5f), 0x280u);
    EXPECT_EQ(CHeroPikeStabBehavior::StrikeFlags(0.4f, 0.5f), 0x80u);
    EXPECT_EQ(CHeroPikeStabBehavior::StrikeFlags(0.0f, 0.0f), 0x280u);
    EXPECT_EQ(CHeroPikeStabBehavior::StrikeFlags(5.0f, -1.0f), 0x80u);
}

}  // namespace
}  // namespace pike_stab_behavior_test
