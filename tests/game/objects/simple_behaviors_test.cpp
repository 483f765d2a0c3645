/*
 * Drives the ask-attack behaviour by hand against stub entities that record what they receive. The
 * fixture enters the asking state directly; the first Manage sends the request to the npc, if
 * there is one, and settles on accepted or refused. A further Manage hands the owner the matching
 * exit, if one is set. The last test reads only the static class descriptors.
 */
#include "game/objects/simple_behaviors.h"

#include <gtest/gtest.h>

#include "game/objects/entity.h"
#include "game/objects/entity_messages.h"
#include "game/objects/hashes.h"
#include "objects_fixture.h"

namespace {

struct Owner : CEntity {
    Owner() { classDesc = &CEntity::s_ClassDesc; }
    // Records the switch without carrying it out, so a test can compare the exit and start state
    // with what it set up.
    bool SetBehavior(CBehavior* next, int32_t startState) override {
        switchedTo = next;
        switchState = startState;
        return true;
    }
    CBehavior* switchedTo = nullptr;
    int32_t switchState = 0;
};

struct Npc : CEntity {
    Npc() { classDesc = &CEntity::s_ClassDesc; }
    int32_t OnMsgNPCAttack(CEntity* sender, CMsgNPCAttack& request) override {
        ++requests;
        lastSender = sender;
        target = request.GetTargetEntity();
        required = request.requiredBehavior;
        locked = request.lockedByScript;
        // The answer travels back inside the request; the return value is 1 for acceptance and
        // refusal alike.
        request.accepted = accept;
        return 1;
    }
    int requests = 0;
    CEntity* lastSender = nullptr;
    CEntity* target = nullptr;
    CBehavior* required = nullptr;
    uint8_t locked = 0;
    // Zero by default, which the refusal test relies on: it never sets this field.
    uint8_t accept = 0;
};

class AskNPCAttackTest : public zorva::test::ObjectModelTest {
  protected:
    AskNPCAttackTest() {
        ask.classDesc = &CBhvAskNPCAttack::s_ClassDesc;
        ask.owner = &owner;
        ask.SetState(CBhvAskNPCAttack::kAsking);
    }

    Owner owner;
    Npc npc;
    CEntity target;
    CBhvETST attack, accepted, refused;
    CBhvAskNPCAttack ask;
};

TEST_F(AskNPCAttackTest, WithoutNpcTheFirstManageRefuses) {
    ask.Manage();
    EXPECT_EQ(ask.state, CBhvAskNPCAttack::kRefused);
    ask.Manage();  // no exit behaviour: it keeps running
    EXPECT_EQ(ask.state, CBhvAskNPCAttack::kRefused);
    // Null is also the initial value, so this shows that no exit was handed over.
    EXPECT_EQ(owner.switchedTo, nullptr);
}

TEST_F(AskNPCAttackTest, AcceptedRequestSwitchesToTheAcceptedExit) {
    ask.npc = &npc;
    ask.target = &target;
    ask.attackBehavior = &attack;
    ask.lockedByScript = 1;
    ask.acceptedExit = &accepted;
    ask.refusedExit = &refused;
    npc.accept = 1;
    ask.Manage();
    EXPECT_EQ(npc.requests, 1);
    EXPECT_EQ(npc.lastSender, &owner);
    EXPECT_EQ(npc.target, &target);
    EXPECT_EQ(npc.required, &attack);
    EXPECT_EQ(npc.locked, 1);
    EXPECT_EQ(ask.state, CBhvAskNPCAttack::kAccepted);
    ask.Manage();
    EXPECT_EQ(npc.requests, 1);  // asked once
    EXPECT_EQ(owner.switchedTo, &accepted);
    // The stub starts at 0, so -1 can only have come from the SetBehavior call.
    EXPECT_EQ(owner.switchState, -1);
}

TEST_F(AskNPCAttackTest, RefusalSwitchesToTheRefusedExit) {
    ask.npc = &npc;
    ask.refusedExit = &refused;
    ask.Manage();
    ask.Manage();
    // Still refused after the second Manage, because the owner stub only notes the switch.
    EXPECT_EQ(ask.state, CBhvAskNPCAttack::kRefused);
    EXPECT_EQ(owner.switchedTo, &refused);
}

TEST(SimpleBehaviorClasses, StateCountsAndStartState) {
    EXPECT_EQ(CBhvETST::s_ClassDesc.stateCount, 1u);
    EXPECT_EQ(CBhvAskNPCAttack::s_ClassDesc.stateCount, 3u);
    EXPECT_EQ(CBhvAskNPCAttack::s_ClassDesc.defaultStartState, 0);
    EXPECT_TRUE(CBhvAskNPCAttack::s_ClassDesc.IsKindOf(MakeClassCode("_ENT")));
    EXPECT_EQ(CBhvETST::s_ClassDesc.GetStateRecord(0)->flags, 0u);
}

}  // namespace
