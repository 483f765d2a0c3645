/*
 * Checks how actor messages are delivered: which receivers they reach, who hears them first and
 * what the sender gets back. The recording actor and behaviour append to one shared call list, so
 * the order of handler calls across both objects can be read from a single vector. The last test
 * sends nothing and walks the record table instead, comparing codes, target classes and script
 * names.
 */
#include "game/objects/messages/actor_messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/game/objects/objects_fixture.h"

namespace {

// Outlives the single test, so the fixture's constructor empties it.
std::vector<std::string> g_calls;

class MessageRecordingActor : public CActorEntity {
  public:
    int32_t OnMsgActProjected(CEntity*, CMsgActProjected&) override {
        g_calls.push_back("actor APRJ");
        return 1;
    }
    int32_t OnMsgAHPA(CEntity* sender, CMsgAHPA& message) override {
        g_calls.push_back("actor AHPA " + std::to_string(message.actionId));
        lastSender = sender;
        return 1;
    }
    CEntity* lastSender = nullptr;
};

class RecordingActorBehavior : public CActorBehavior {
  public:
    int32_t OnMsgActProjected(CEntity*, CMsgActProjected&) override {
        g_calls.push_back("behaviour APRJ");
        return answer;
    }
    // With 0 the message goes on to the actor; a value such as 7 ends the delivery and becomes the
    // result of Send.
    int32_t answer = 0;
};

class ActorMessagesTest : public zorva::test::ObjectModelTest {
  protected:
    ActorMessagesTest() {
        g_calls.clear();
        actor.classDesc = &CActorEntity::s_ClassDesc;
        behavior.classDesc = &CActorBehavior::s_ClassDesc;
    }
    // Detaches the behaviour first: it is declared after the actor and so destroyed before it,
    // which would leave the actor's destructor with a dangling pointer.
    ~ActorMessagesTest() override { actor.runningBehavior = nullptr; }

    MessageRecordingActor actor;
    RecordingActorBehavior behavior;
};

TEST_F(ActorMessagesTest, ReachOnlyActors) {
    CEntity plain;
    plain.classDesc = &CEntity::s_ClassDesc;
    CMsgActProjected projected;
    EXPECT_EQ(projected.Send(&actor, &plain), 0);
    EXPECT_TRUE(g_calls.empty());

    EXPECT_EQ(projected.Send(nullptr, &actor), 1);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"actor APRJ"}));
}

TEST_F(ActorMessagesTest, AnActorBehaviourHearsThemFirst) {
    actor.runningBehavior = &behavior;
    CMsgActProjected projected;
    EXPECT_EQ(projected.Send(nullptr, &actor), 1);  // the behaviour passes it on
    behavior.answer = 7;
    EXPECT_EQ(projected.Send(nullptr, &actor), 7);  // the behaviour keeps it
    // Two sends make three calls: the first passes through both objects, the second stops at the
    // behaviour.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"behaviour APRJ", "actor APRJ", "behaviour APRJ"}));

    CBehavior otherFamily;  // a plain entity behaviour never hears the actor family
    otherFamily.classDesc = &CEntityBehavior::s_ClassDesc;
    actor.runningBehavior = &otherFamily;
    g_calls.clear();
    EXPECT_EQ(projected.Send(nullptr, &actor), 1);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"actor APRJ"}));
}

TEST_F(ActorMessagesTest, PlainClassesAreDispatchedWithTheirFields) {
    CEntity hero;
    hero.classDesc = &CEntity::s_ClassDesc;
    CMsgAHPA action(25);
    EXPECT_EQ(action.Dispatch(&hero, &actor), 1);
    EXPECT_EQ(actor.lastSender, &hero);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"actor AHPA 25"}));
    // Handlers nobody overrides answer 0.
    EXPECT_EQ(CMsgAFLO(1).Dispatch(&hero, &actor), 0);
    EXPECT_EQ(CMsgActInfoHeroAction().actionId, 0);
}

TEST(ActorMessageRecords, TargetTheActorFamilyInRegistrationOrder) {
    const char* codes[] = {"APRJ", "AVCH", "AHPA", "AHIA", "AHAC", "AINV",
                           "AFLO", "ACTA", "AOWC", "ASPO", "AOWO", "ARSO"};
    std::vector<std::string> scriptNames;
    // One index runs over both arrays, so a class added to the table needs its code at the same
    // position in codes, or the loop reads past the twelve entries.
    for (uint32_t i = 0; i < kActorMsgClassCount; ++i) {
        const CMsgClassInfo& info = *g_ActorMsgRecords[i].info;
        EXPECT_EQ(info.code, MakeClassCode(codes[i])) << codes[i];
        EXPECT_EQ(info.targetEntityClass, &CActorEntity::s_ClassDesc);
        EXPECT_EQ(info.targetBehaviorClass, &CActorBehavior::s_ClassDesc);
        EXPECT_EQ(info.scriptName, g_ActorMsgRecords[i].scriptName);
        // A null script name is allowed and skipped; the others are collected in table order.
        if (info.scriptName) scriptNames.emplace_back(info.scriptName->name);
    }
    EXPECT_EQ(scriptNames, (std::vector<std::string>{"OnMsgActProjected", "OnMsgActVampireZCatch",
                                                     "OnMsgInfoHeroAction"}));
    EXPECT_EQ(CActorBehavior::s_ClassDesc.stateRecordSize, 24u);
    EXPECT_EQ(CActorBehavior::s_ClassDesc.defaultStartState, -1);
    EXPECT_EQ(CActorBehavior::s_ClassDesc.factory, nullptr);
}

}  // namespace
