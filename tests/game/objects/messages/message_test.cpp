/*
 * Checks the order in which a message is offered to an entity, its running behaviour, that
 * behaviour's sub-behaviour and the bound scripts, and what ends that walk. RoadEntity,
 * RoadBehavior, RoadScripts and the thunks of RoadMsg record each visit through the global g_road,
 * so the fixture sets that pointer before a message is sent. MessageTest links the objects, names
 * their scripts and resets the global settings afterwards. The tests compare the recorded calls,
 * the result of Send or Dispatch and the number of live messages.
 */
#include "game/objects/messages/message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/core/config/game_config.h"
#include "game/objects/behaviors/behavior.h"
#include "game/objects/entities/entity.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/entity_messages.h"
#include "tests/game/objects/objects_fixture.h"

namespace {

using Calls = std::vector<std::string>;

// Everybody who sees a message writes its name here and gives the answer the test set for it.
struct Road {
    Calls calls;
    std::string answering;  // the one who answers non-zero; nobody when empty
    // The name is stored before the answer is chosen, so whoever ends the walk is the last entry
    // in calls. The 7 is merely a non-zero value that a test can recognise when it comes back from
    // Dispatch.
    int32_t Visit(const std::string& who) {
        calls.push_back(who);
        return who == answering ? 7 : 0;
    }
};
Road* g_road = nullptr;

// A script layer whose bound handlers are named by their record's name.
class RoadScripts : public CScriptHandlers {
  public:
    void Read(CScriptHandler&, const oxXMBNode&) override {}
    void Bind(CScriptHandler&, CResourceBank*, CEntity*) override {}
    void Release(CScriptHandler&) override {}
    void CallEvent(CScriptHandler&, EScriptEvent) override {}
    void SaveData(CScriptHandler&, CChunkWriter&, const char*) override {}
    void RestoreData(CScriptHandler&, CChunkWriter&, const char*) override {}
    void* AllocProxy(size_t) override { return nullptr; }
    void FreeProxy(void*) override {}
    // The 7 becomes a plain true here. A script that takes the message therefore makes Dispatch
    // return 1, while the 7 of a C++ handler comes through unchanged.
    bool OfferMessage(CScriptHandler& handler, CEntity*, CMsg&) override {
        return g_road->Visit(handler.name) != 0;
    }
};

struct RoadEntity : CEntity {
    int32_t OnMsgHit(CEntity*, CMsgEntHit&) override { return g_road->Visit("E handler"); }
    int32_t OnMsgEPAD(CEntity*, CMsgEPAD&) override { return g_road->Visit("E handler"); }
};
struct RoadBehavior : CEntityBehavior {
    explicit RoadBehavior(std::string who) : who(std::move(who)) {}
    int32_t OnMsgHit(CEntity*, CMsgEntHit&) override { return g_road->Visit(who + " handler"); }
    int32_t OnMsgEPAD(CEntity*, CMsgEPAD&) override { return g_road->Visit(who + " handler"); }
    std::string who;
};

// DERV and _ACT both have CEntity as parent, which makes them siblings: a DERV entity is no _ACT.
// _OTH names no parent, so the behaviours of the fixture, whose class descends from
// CEntityBehavior, lie outside its family.
CBehaviorClassDesc g_otherBehaviors{.code = MakeClassCode("_OTH")};
CEntityClassDesc g_derivedEntity{.code = MakeClassCode("DERV"), .parent = &CEntity::s_ClassDesc};
CEntityClassDesc g_actorEntity{.code = MakeClassCode("_ACT"), .parent = &CEntity::s_ClassDesc};
CMsgScriptName g_onMsgOther{.name = "OnMsgOther", .scriptId = 70};

// Messages of other families, with handlers that only say who was reached.
template <class Derived>
struct RoadMsg : TMsg<Derived> {
    static int32_t EntityThunk(CEntity&, CEntity*, CMsg&) { return g_road->Visit("E handler"); }
    // The downcast is unchecked. It holds because the fixture's behaviours are RoadBehavior
    // objects; any other receiver type would be undefined behaviour.
    static int32_t BehaviorThunk(CBehavior& receiver, CEntity*, CMsg&) {
        return g_road->Visit(static_cast<RoadBehavior&>(receiver).who + " handler");
    }
};
struct ActorMsg : RoadMsg<ActorMsg> {
    static inline CMsgClassInfo s_ClassInfo{MakeClassCode("AMSG"), &g_actorEntity,
                                            &CEntityBehavior::s_ClassDesc, &g_onMsgOther};
};
struct OtherFamilyMsg : RoadMsg<OtherFamilyMsg> {
    static inline CMsgClassInfo s_ClassInfo{MakeClassCode("EOTH"), &CEntity::s_ClassDesc, &g_otherBehaviors,
                                            &g_onMsgOther};
};

void BindScripts(CScriptHandler& primary, const char* primaryName, CScriptHandler& secondary,
                 const char* secondaryName) {
    // Only the address counts: a non-null instance marks a handler as bound. Both handlers can
    // share it because RoadScripts tells them apart by name.
    static int instance;
    primary.name = primaryName;
    secondary.name = secondaryName;
    primary.instance = &instance;
    secondary.instance = &instance;
}

// An entity of a derived class running B, which runs S; the entity and B with both scripts bound.
class MessageTest : public zorva::test::ObjectModelTest {
  protected:
    // S is linked below B in both directions but gets no scripts, which is why kFullRoad has only
    // a handler entry for it.
    MessageTest() {
        g_road = &road;
        SetScriptHandlers(&scripts);
        derived.classDesc = &g_derivedEntity;
        b.classDesc = &g_behaviorClass;
        s.classDesc = &g_behaviorClass;
        derived.runningBehavior = &b;
        b.subBehavior = &s;
        s.parent = &b;
        BindScripts(derived.primaryScript, "E primary", derived.secondaryScript, "E secondary");
        BindScripts(b.primaryScript, "B primary", b.secondaryScript, "B secondary");
    }
    // These globals outlive the fixture. Left alone, the two pointers would dangle and the ragdoll
    // switch would silence entity scripts in later tests.
    ~MessageTest() override {
        SetScriptHandlers(nullptr);
        g_GameConfig.Physics.EnableDebugAutoTuneRagdolls = false;
        g_road = nullptr;
    }

    CBehaviorClassDesc g_behaviorClass{.code = MakeClassCode("RUNB"),
                                       .parent = &CEntityBehavior::s_ClassDesc};
    Road road;
    RoadScripts scripts;
    RoadEntity derived;
    RoadBehavior b{"B"};
    RoadBehavior s{"S"};
};

// The innermost behaviour comes first and the entity last; within a level the scripts come before
// the C++ handler.
const Calls kFullRoad = {"S handler", "B primary",   "B secondary", "B handler",
                         "E primary", "E secondary", "E handler"};

TEST_F(MessageTest, HitWalksSubBehaviourBehaviourScriptsThenTheEntity) {
    CMsgEntHit hit;
    EXPECT_EQ(hit.Send(nullptr, &derived), 0);
    EXPECT_EQ(road.calls, kFullRoad);
}

TEST_F(MessageTest, TheFirstNonZeroAnswerEndsTheWalk) {
    for (size_t stop = 0; stop < kFullRoad.size(); ++stop) {
        SCOPED_TRACE(kFullRoad[stop]);
        // Assigning in place keeps g_road valid and drops the calls of the previous round. For
        // stop = 1, "B primary" answers: two calls are recorded and Dispatch gives 1. For stop =
        // 3, "B handler" answers: four calls and a result of 7.
        road = Road{{}, kFullRoad[stop]};
        CMsgEntHit hit;
        const bool isScript = kFullRoad[stop].find("handler") == std::string::npos;
        EXPECT_EQ(hit.Dispatch(&derived, &derived), isScript ? 1 : 7);
        EXPECT_EQ(road.calls, Calls(kFullRoad.begin(), kFullRoad.begin() + stop + 1));
    }
}

TEST_F(MessageTest, MessagesOutsideTheReceiversFamiliesReachOnlyWhoMayTakeThem) {
    ActorMsg actor;  // meant for actors: a plain entity takes nothing
    CEntity plain;
    plain.classDesc = &CEntity::s_ClassDesc;
    EXPECT_EQ(actor.Send(nullptr, &plain), 0);
    EXPECT_EQ(actor.Send(nullptr, &derived), 0);
    // Even B and S stay unvisited: when the entity's class does not fit the message, the walk does
    // not start at all.
    EXPECT_TRUE(road.calls.empty());

    OtherFamilyMsg other;  // for another behaviour family: the behaviour level is skipped, scripts too
    EXPECT_EQ(other.Send(nullptr, &derived), 0);
    EXPECT_EQ(road.calls, (Calls{"E primary", "E secondary", "E handler"}));

    road.calls.clear();
    CMsgEPAD plainMsg;  // no handler name: never offered to scripts
    EXPECT_EQ(plainMsg.Send(nullptr, &derived), 0);
    EXPECT_EQ(road.calls, (Calls{"S handler", "B handler", "E handler"}));
}

TEST_F(MessageTest, RagdollTuningSilencesOnlyTheEntitysScripts) {
    g_GameConfig.Physics.EnableDebugAutoTuneRagdolls = true;
    CMsgEntHit hit;
    hit.Send(nullptr, &derived);
    EXPECT_EQ(road.calls, (Calls{"S handler", "B primary", "B secondary", "B handler", "E handler"}));
}

// The two scripts of an entity are checked separately, so clearing the primary's instance removes
// just that call. Without a running behaviour neither B nor S is reached, though they remain
// linked to each other.
TEST_F(MessageTest, UnboundScriptsAndAnIdleEntityLeaveOnlyItsHandler) {
    derived.runningBehavior = nullptr;
    derived.primaryScript.instance = nullptr;
    CMsgEntHit hit;
    hit.Send(nullptr, &derived);
    EXPECT_EQ(road.calls, (Calls{"E secondary", "E handler"}));
}

TEST_F(MessageTest, NullReceiverTakesNothing) {
    CMsgEntHit hit;
    EXPECT_EQ(hit.Dispatch(&derived, nullptr), 0);
    EXPECT_EQ(hit.Send(nullptr, nullptr), 0);
    EXPECT_TRUE(road.calls.empty());
}

// A handler that sends a second message of its own class while the first is being delivered.
struct NestingEntity : RoadEntity {
    int32_t OnMsgHit(CEntity* sender, CMsgEntHit& message) override {
        // Only the first delivery sends another message. The inner one arrives with depth at 1 and
        // skips this block; without the guard the handler would call itself without end.
        if (depth++ == 0) {
            CMsgEntHit inner;
            liveDuringInner = CMsgEntHit::LiveCount();
            inner.Send(sender, this);
        }
        return RoadEntity::OnMsgHit(sender, message);
    }
    int depth = 0;
    uint32_t liveDuringInner = 0;
};

TEST_F(MessageTest, LiveCountFollowsEveryInstance) {
    const uint32_t before = CMsgEntHit::LiveCount();
    {
        CMsgEntHit hit;
        // Copying must count as well: the copy's destructor lowers the count, so an uncounted copy
        // would leave it one too low.
        CMsgEntHit copy = hit;
        EXPECT_EQ(CMsgEntHit::LiveCount(), before + 2);
        EXPECT_EQ(CMsgEPAD::LiveCount(), 0u);
    }
    EXPECT_EQ(CMsgEntHit::LiveCount(), before);

    NestingEntity nesting;
    nesting.classDesc = &CEntity::s_ClassDesc;
    CMsgEntHit outer;
    outer.Send(nullptr, &nesting);
    // Outer and inner were both alive inside the handler. After Send only outer remains, hence
    // before + 1 below.
    EXPECT_EQ(nesting.liveDuringInner, before + 2);
    EXPECT_EQ(CMsgEntHit::LiveCount(), before + 1);
}

}  // namespace
