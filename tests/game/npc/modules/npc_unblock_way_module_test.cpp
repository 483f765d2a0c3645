// The way-unblocking module run by a real NPC behaviour in its unblocking state: how its filters weigh a
// spot, where it gives way to, the search it asks for, and the moves between giving way, walking to the
// spot and staying there.
#include <gtest/gtest.h>

#include <map>

#include "game/ai/link/ai_link.h"
#include "game/npc/base/npc.h"
#include "game/npc/behaviors/npc_behavior.h"
#include "game/npc/modules/npc_unblock_way_module.h"
#include "game/objects/registry/object_host.h"
#include "tests/game/objects/objects_fixture.h"

namespace npc_unblock_way_module_test {
namespace {

using ModuleWorld = zorva::test::OwnerBehaviorWorld;

// Hands out its own agent whatever argument is passed, so a test can set the push and blocked
// times and read back the requested mode directly. The const_cast is needed because the overridden
// method is const while its result is written through.
class PushedNpc : public CNpc {
  public:
    CAiAgent* GetAiActions(int32_t) const override { return const_cast<CAiAgent*>(&agent); }
    CAiAgent agent;
};

// Bodies and standing the search's services report.
std::vector<Vec4> g_Bodies;
// The search services are plain function pointers and cannot capture a fixture, so what they
// report lives at namespace scope and the fixture resets it for each test.
bool g_CanStand = true;

// Ignores both entities and writes at most capacity bodies. The result is the number written, not
// the number that exist, so a caller with a small buffer never reads past what was filled.
int32_t Bodies(const CAiEntity*, const CAiEntity*, Vec4* out, int32_t capacity) {
    int32_t n = 0;
    for (const Vec4& body : g_Bodies)
        if (n < capacity) out[n++] = body;
    return n;
}
bool CanStand(const Vec4&, float) {
    return g_CanStand;
}

class NpcUnblock : public zorva::test::ObjectModelTest {
  protected:
    // Wires one NPC, its behaviour and the module by hand. The module is registered in the world
    // under the NPC and its class code, which is where the behaviour finds it when state 26 asks
    // for it.
    NpcUnblock() {
        SetBehaviorWorld(&world);
        BindGameAbsoluteTime(&now);
        npc.classDesc = &CNpc::s_ClassDesc;
        npc.name = "Walker";
        behavior.classDesc = &CNpcBehavior::s_ClassDesc;
        behavior.owner = &npc;
        npc.runningBehavior = &behavior;
        module.classDesc = &CNpcUnblockWayModule::s_ClassDesc;
        module.owner = &npc;
        world.modules[{&npc, MakeClassCode("NPUW")}] = &module;
        frameTime = 0.1f;
        npc.worldMatrix.r[3] = {10.0f, 0.0f, 5.0f, 1.0f};
        // The global table is copied before it is emptied, so the destructor can give later tests
        // back what they had. Services other than the two set below stay null.
        saved = g_PositionCostServices;
        g_PositionCostServices = {};
        g_PositionCostServices.characterBodies = &Bodies;
        g_PositionCostServices.canStand = &CanStand;
        g_Bodies.clear();
        g_CanStand = true;
    }
    // Members die in reverse order, the module before the behaviour, so the module is detached
    // first while both still exist. The clock is unbound because it points at the member now.
    ~NpcUnblock() override {
        behavior.SetSubBehavior(kNoClassCode, -1);
        g_PositionCostServices = saved;
        BindGameAbsoluteTime(nullptr);
        SetBehaviorWorld(nullptr);
    }
    void Push(float seconds, const Vec4& direction) {
        npc.agent.crowdPushTime = seconds;
        npc.agent.crowdPushDirection = direction;
    }
    // Passing through state 9 makes 26 a real change of state even when an earlier round left the
    // behaviour in it. The ASSERT leaves just this helper on failure, not the calling test.
    void Start() {
        behavior.SetState(9);
        behavior.SetState(26);
        ASSERT_EQ(behavior.subBehavior, &module);
    }
    // Stops early once the module has finished, so a large frame count may run fewer frames. The
    // clock moves before the tick, so the module sees the new time: 19 frames are 1.9 s.
    void Tick(int32_t frames = 1) {
        for (int32_t i = 0; i < frames && !module.finished; ++i) {
            now += frameTime;
            behavior.TickModules();
        }
    }
    // The position search answers with a spot (or with none).
    void Answer(bool found, const Vec4& spot = {0, 0, 0, 1}) {
        // A search that found nothing is still a completed one: started and finished are set
        // either way, and succeeded alone tells the two apart.
        npc.positionSearch.started = 1;
        npc.positionSearch.finished = 1;
        npc.positionSearch.succeeded = found ? 1 : 0;
        npc.positionSearch.result = spot;
    }
    // The first tick lets the module place its request, the answer is then written over it, and
    // the second tick picks it up. A caller sets the push beforehand. The spot lies 3 m east of
    // the NPC.
    void WalkToSpot() {
        Start();
        Tick();
        Answer(true, {13.0f, 0.0f, 5.0f, 1.0f});
        Tick();
        ASSERT_EQ(module.state, CNpcUnblockWayModule::kWalkToSpot);
    }
    // Evaluating the head runs the whole linked chain. The cost starts at 1 so that the result is
    // the bare product of the factors, and -1 marks a rejected spot, which no product of positive
    // factors can equal.
    float Cost(const Vec4& candidate) {
        float cost = 1.0f;
        if (!module.m_HalfSpace.Evaluate(cost, candidate, nullptr, nullptr, nullptr)) return -1.0f;
        return cost;
    }

    ModuleWorld world;
    PushedNpc npc;
    CNpcBehavior behavior;
    CNpcUnblockWayModule module;
    CPositionCostServices saved;
    float now = 10.0f;
};

// The push points along +x from (10, 0, 5), so a larger x is ahead. The filters are set up
// directly, without a tick or a search.
TEST_F(NpcUnblock, TheFiltersFavourSpotsAheadAlongThePush) {
    Push(0.5f, {1.0f, 0.0f, 0.0f, 0.0f});
    Start();
    module.SetUpFilters(npc.WorldPosition());
    struct Case {
        const char* what;
        Vec4 candidate;
        float cost;
    };
    // Half-space x distance band x proximity (no bodies: nothing) x line of sight (clear: 0.5).
    const Case cases[] = {
        {"2 m ahead", {12.0f, 0.0f, 5.0f, 1.0f}, 0.1f * 1.0f * 0.5f},
        {"2 m behind", {8.0f, 0.0f, 5.0f, 1.0f}, 1.5f * 1.0f * 0.5f},
        {"2 m aside, on the plane", {10.0f, 0.0f, 7.0f, 1.0f}, 1.5f * 1.0f * 0.5f},
        {"7 m ahead, at the far edge", {17.0f, 0.0f, 5.0f, 1.0f}, 0.1f * 0.5f * 0.5f},
        {"5.25 m ahead, half way through the band", {15.25f, 0.0f, 5.0f, 1.0f}, 0.1f * 0.75f * 0.5f},
    };
    // The distance factor falls evenly from 1 at 3.5 m to 0.5 at 7 m: 5.25 m is the middle and
    // gives 0.75. With the 0.1 for ahead and 0.5 for a clear line, that spot costs 0.0375.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(Cost(c.candidate), c.cost, 1e-5f);
    }
    // Another character on the spot: near factor 1.5 where the far one was 0.5.
    g_Bodies = {{12.0f, 0.0f, 5.2f, 0.7f}, {30.0f, 0.0f, 30.0f, 0.7f}};
    // Each body multiplies in its own factor, so the one 0.2 m away gives 1.5 and the distant one
    // 0.5. The distance band is 1 at 2 m and is left out of the product.
    EXPECT_NEAR(Cost({12.0f, 0.0f, 5.0f, 1.0f}), 0.1f * 1.5f * 0.5f * 0.5f, 1e-5f);
    // With the bodies gone, the rejection below can come from the standing test alone.
    g_Bodies.clear();
    g_CanStand = false;
    EXPECT_LT(Cost({12.0f, 0.0f, 5.0f, 1.0f}), 0.0f) << "a spot the NPC cannot stand on is rejected";
}

TEST_F(NpcUnblock, ItGivesWayAlongThePushOrKeepsItsPlace) {
    struct Case {
        float pushTime;
        Vec4 direction;
        Vec4 destination;
    };
    const Case cases[] = {
        {0.0f, {1.0f, 0.0f, 0.0f, 0.0f}, {10.0f, 0.0f, 5.0f, 1.0f}},   // not pushed: stays put
        {-1.0f, {0.0f, 0.0f, 1.0f, 0.0f}, {10.0f, 0.0f, 5.0f, 1.0f}},  // no push reported
        {0.4f, {0.0f, 0.0f, 1.0f, 0.0f}, {10.0f, 0.0f, 8.0f, 1.0f}},   // 3 m along the push
        {0.4f, {-0.6f, 0.0f, 0.8f, 0.0f}, {8.2f, 0.0f, 7.4f, 1.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "push " << c.pushTime << " along " << c.direction.x << "," << c.direction.z);
        // The previous round leaves the module attached; detaching it makes Start enter it afresh
        // with the new push.
        behavior.SetSubBehavior(kNoClassCode, -1);
        Push(c.pushTime, c.direction);
        Start();
        // Read before any tick: entering the state already issues the move order, and the tick
        // further down must issue it again.
        const Vec4& d = npc.moveOrder.destination;
        EXPECT_NEAR(d.x, c.destination.x, 1e-5f);
        EXPECT_NEAR(d.z, c.destination.z, 1e-5f);
        EXPECT_EQ(npc.moveOrder.pending, 1);
        EXPECT_EQ(npc.agent.requestedMode, 2);
        Tick();
        EXPECT_NEAR(npc.moveOrder.destination.x, c.destination.x, 1e-5f) << "renewed each frame";
    }
    // The push turns: the destination follows it frame by frame.
    Push(0.4f, {1.0f, 0.0f, 0.0f, 0.0f});
    // There is no new Start here, so the module is still giving way from the last case. The goal
    // is measured from where the NPC stands now, 11 + 3 = 14, not from where he stood when pushed.
    npc.worldMatrix.r[3] = {11.0f, 0.0f, 5.0f, 1.0f};
    Tick();
    EXPECT_NEAR(npc.moveOrder.destination.x, 14.0f, 1e-5f);
    EXPECT_NEAR(npc.moveOrder.destination.z, 5.0f, 1e-5f);
}

TEST_F(NpcUnblock, ItAsksForASpotAndSearchesAgainUntilOneIsFound) {
    Push(0.5f, {0.0f, 0.0f, 1.0f, 0.0f});
    Start();
    Tick();
    // A reference, so the checks see the live request. The radius of 7 m equals the far edge of
    // the distance band.
    const CNpcPositionSearchRequest& search = npc.positionSearch;
    EXPECT_EQ(search.request, 1);
    EXPECT_EQ(search.budget, 100);
    EXPECT_FLOAT_EQ(search.radius, 7.0f);
    EXPECT_FLOAT_EQ(search.thirdValue, -1.0f);
    // The request points at a filter inside the module, which therefore has to outlive the search.
    // The other filters are reached through the next links, and the last link must be null to end
    // the walk.
    EXPECT_EQ(search.filters, &module.m_HalfSpace);
    EXPECT_FLOAT_EQ(search.origin.z, 5.0f);
    // The chain: half-space, standable, distance band, character proximity, line of sight.
    EXPECT_EQ(module.m_HalfSpace.next, &module.m_Standable);
    EXPECT_EQ(module.m_Standable.next, &module.m_DistanceBand);
    EXPECT_EQ(module.m_DistanceBand.next, &module.m_Proximity);
    EXPECT_EQ(module.m_Proximity.next, &module.m_LineOfSight);
    EXPECT_EQ(module.m_LineOfSight.next, nullptr);

    npc.positionSearch.request = 0;  // taken by the hand-shake
    Answer(false);
    // A failed search takes two frames to renew: this one raises restart and keeps giving way, the
    // next places the request. Clearing request by hand above is what makes the later 1 prove a
    // new one.
    Tick();
    EXPECT_EQ(module.state, CNpcUnblockWayModule::kGiveWay) << "nothing found";
    EXPECT_EQ(npc.positionSearch.restart, 1);
    Tick();
    EXPECT_EQ(npc.positionSearch.request, 1) << "searched again the next frame";
    Answer(true, {10.5f, 0.0f, 9.0f, 1.0f});
    Tick();
    ASSERT_EQ(module.state, CNpcUnblockWayModule::kWalkToSpot);
    // Giving way would aim at z = 8, 3 m along the push, so z = 9 shows that the found spot has
    // replaced that goal.
    EXPECT_FLOAT_EQ(npc.moveOrder.destination.x, 10.5f);
    EXPECT_FLOAT_EQ(npc.moveOrder.destination.z, 9.0f);
    EXPECT_EQ(npc.agent.requestedMode, 2);
}

TEST_F(NpcUnblock, AWalkToTheSpotGoesBackOrStaysByTheRules) {
    struct Case {
        const char* what;
        float blocked, pushTime, seconds;
        bool reached;
        int32_t state;
    };
    // The blocked limit is strict: 8 s exactly keeps walking. A push counts after 3 s of walking
    // and only if it is long enough, as 2 s turns him back and 0.8 s does not.
    const Case cases[] = {
        {"blocked past 8 s", 8.5f, 0.0f, 0.5f, false, CNpcUnblockWayModule::kGiveWay},
        {"blocked 8 s exactly", 8.0f, 0.0f, 0.5f, false, CNpcUnblockWayModule::kWalkToSpot},
        {"pushed in the first 3 s", 0.0f, 2.0f, 2.9f, false, CNpcUnblockWayModule::kWalkToSpot},
        {"pushed after 3 s", 0.0f, 2.0f, 3.3f, false, CNpcUnblockWayModule::kGiveWay},
        {"a short push after 3 s", 0.0f, 0.8f, 3.3f, false, CNpcUnblockWayModule::kWalkToSpot},
        {"arrived", 0.0f, 0.0f, 0.5f, true, CNpcUnblockWayModule::kStay},
        {"walking for 5 s", 0.0f, 0.0f, 5.3f, false, CNpcUnblockWayModule::kStay},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        behavior.SetSubBehavior(kNoClassCode, -1);
        // The blocked time of the previous case is still on the agent and would otherwise carry
        // into this walk.
        npc.agent.offTrackTime = 0.0f;
        Push(0.5f, {1.0f, 0.0f, 0.0f, 0.0f});
        WalkToSpot();
        // Set after the walk has begun, replacing the 0.5 s push that was used to get there.
        npc.agent.crowdPushTime = c.pushTime;
        npc.agent.offTrackTime = c.blocked;
        npc.moveOrder.busy = 1;
        npc.moveOrder.reached = 0;
        // The added half rounds to the nearest frame. Without it a quotient such as 2.9 / 0.1 that
        // comes out just under 29 would be cut to 28.
        const int32_t frames = static_cast<int32_t>(c.seconds / frameTime + 0.5f);
        // The loop ends at the first change of state, so a later move out of the new state cannot
        // hide the one under test.
        for (int32_t i = 0; i < frames && module.state == CNpcUnblockWayModule::kWalkToSpot; ++i) {
            // Arrival is reported on the last frame only, so the frames before it must keep
            // walking.
            if (c.reached && i == frames - 1) {
                npc.moveOrder.busy = 0;
                npc.moveOrder.reached = 1;
            }
            Tick();
        }
        EXPECT_EQ(module.state, c.state);
        EXPECT_FALSE(module.finished);
    }
}

TEST_F(NpcUnblock, ItFinishesAfterItsStayOrFiveQuietSecondsOfGivingWay) {
    Push(0.5f, {1.0f, 0.0f, 0.0f, 0.0f});
    WalkToSpot();
    npc.agent.crowdPushTime = 0.0f;
    npc.moveOrder.busy = 0;
    npc.moveOrder.reached = 1;
    Tick();
    ASSERT_EQ(module.state, CNpcUnblockWayModule::kStay);
    EXPECT_EQ(npc.agent.requestedMode, 1);
    // 19 frames are 1.9 s and the two after them reach 2.1 s. The checks straddle the 2 s limit
    // and do not depend on rounding at the exact frame.
    Tick(19);
    EXPECT_FALSE(module.finished) << "within the 2 s stay";
    Tick(2);
    EXPECT_TRUE(module.finished);

    // Pushed hard while staying: back to giving way.
    behavior.SetSubBehavior(kNoClassCode, -1);
    Push(0.5f, {1.0f, 0.0f, 0.0f, 0.0f});
    // The module finished in the part above, and Tick runs nothing while finished is set, so this
    // works only because entering the module again clears it.
    WalkToSpot();
    npc.moveOrder.busy = 0;
    npc.moveOrder.reached = 1;
    Tick();
    ASSERT_EQ(module.state, CNpcUnblockWayModule::kStay);
    // The 0.5 s push was still present on arrival and did not stop him from staying; 1.5 s does.
    npc.agent.crowdPushTime = 1.5f;
    Tick();
    EXPECT_EQ(module.state, CNpcUnblockWayModule::kGiveWay);

    // Giving way with nothing found: unpushed it ends after 5 s, pushed it goes on.
    for (const float push : {0.0f, 0.5f}) {
        SCOPED_TRACE(testing::Message() << "push " << push);
        behavior.SetSubBehavior(kNoClassCode, -1);
        Push(push, {1.0f, 0.0f, 0.0f, 0.0f});
        Start();
        // No answer is ever given, so the module can leave only by time: 4.9 s here, 5.2 s after
        // the next three frames.
        Tick(49);
        EXPECT_FALSE(module.finished) << "before 5 s";
        Tick(3);
        EXPECT_EQ(module.finished != 0, push == 0.0f);
        if (push > 0.0f) {
            EXPECT_EQ(module.state, CNpcUnblockWayModule::kGiveWay);
        }
    }
}

// Calls the NPC's own update instead of ticking the behaviour. The push switch depends on the
// permission and the module being there, while changing state also needs a push and none of the
// listed situations.
TEST_F(NpcUnblock, ThePushedNpcAsksItselfToStepAsideWhenItsBehaviourLetsIt) {
    struct Case {
        const char* what;
        bool allowed, hasModule;
        float pushTime;
        int32_t busySituation;
        uint8_t pushSwitch;
        bool unblocks;
    };
    const Case cases[] = {
        {"pushed", true, true, 0.3f, -1, 1, true},
        {"not pushed", true, true, 0.0f, -1, 1, false},
        {"the behaviour does not let it", false, true, 0.3f, -1, 0, false},
        {"no unblocking module", true, false, 0.3f, -1, 0, false},
        {"already unblocking", true, true, 0.3f, 83, 1, false},
        {"opening a door", true, true, 0.3f, 71, 1, false},
        {"thrown", true, true, 0.3f, 18, 1, false},
        {"situation 12", true, true, 0.3f, 12, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The first case ends with the module attached and in state 26. Detaching it and returning
        // to state 9 gives every case the same start, so the last two checks show what this call
        // did.
        behavior.SetSubBehavior(kNoClassCode, -1);
        behavior.SetState(9);
        // Situations stay raised on the NPC between cases, so an earlier one would block the next.
        // A busySituation of -1 raises none.
        npc.ClearSituations();
        if (c.busySituation >= 0) npc.RaiseSituation(c.busySituation);
        behavior.m_MoveData.m_CanUnblockWay = c.allowed ? 1 : 0;
        if (c.hasModule)
            world.modules[{&npc, MakeClassCode("NPUW")}] = &module;
        else
            world.modules.erase({&npc, MakeClassCode("NPUW")});
        // Cleared first, so that a 1 found afterwards was written by this update and not by an
        // earlier case.
        npc.agent.crowdPushEnabledOut = 0;
        Push(c.pushTime, {1.0f, 0.0f, 0.0f, 0.0f});
        npc.UpdateUnblockWay();
        EXPECT_EQ(npc.agent.crowdPushEnabledOut, c.pushSwitch);
        EXPECT_EQ(behavior.state, c.unblocks ? 26 : 9);
        EXPECT_EQ(behavior.subBehavior == &module, c.unblocks);
    }
}

}  // namespace
}  // namespace npc_unblock_way_module_test
