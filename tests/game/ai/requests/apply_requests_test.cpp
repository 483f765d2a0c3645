// Applying the requests on a world that records what is asked of it: the fixed order of the tables, the
// later of two opposite requests about one object in a frame winning, objects made and used in one step,
// and the segment queries' answers.
#include <gtest/gtest.h>

#include <deque>
#include <set>
#include <utility>
#include <vector>

#include "game/ai/proxies/ai_proxy.h"
#include "game/ai/requests/ai_object_list.h"
#include "game/ai/requests/apply_requests.h"

namespace {
namespace apply_requests {

// Stands for the AI world: objects are slots of its own, and every operation is written down by the
// number of the table it serves.
struct RecordingWorld : CAiRequestTarget {
    // An expected list of these numbers checks both which operations ran and in what order.
    // InWorld and CanStandAt leave no number, so neither shows up in such a list.
    std::vector<int> ops;
    // A deque keeps the addresses of its elements when more are pushed at the end, so each pointer
    // from Make stays valid and distinct while the world lives; a vector could move them.
    std::deque<int> objects;  // what it made
    std::set<void*> inWorld;
    std::set<std::pair<void*, void*>> members;
    std::set<void*> activeTeams;
    int segmentTests = 0, pointTests = 0;
    int failSegment = -1;  // the segment test (counted from 0) that fails

    void* Make() {
        objects.push_back(0);
        return &objects.back();
    }
    void RetirePathData(const CAiPathDataRetire&) override { ops.push_back(17); }
    void AnnouncePathData(const CAiPathDataAnnounce&) override { ops.push_back(16); }
    void RemoveMember(void* e, void* t) override {
        ops.push_back(19);
        members.erase({e, t});
    }
    void SetTeamActive(void* team, bool active) override {
        ops.push_back(active ? 10 : 12);
        if (active)
            activeTeams.insert(team);
        else
            activeTeams.erase(team);
    }
    void DestroyTeam(void*) override { ops.push_back(15); }
    void* CreateTeam(const CAiTeamProxy&) override {
        ops.push_back(14);
        return Make();
    }
    bool InWorld(void* e) override { return inWorld.count(e) != 0; }
    void AddToWorld(void* e) override {
        ops.push_back(0);
        inWorld.insert(e);
    }
    // The -2 marks a removal of an entity that was not in the world. No expected list holds it, so
    // such a removal would fail a comparison rather than pass as a plain 2.
    void RemoveFromWorld(void* e) override {
        ops.push_back(inWorld.count(e) ? 2 : -2);
        inWorld.erase(e);
    }
    void DestroyEntity(void*) override { ops.push_back(5); }
    void* CreateEntity(CAiEntity&) override {
        ops.push_back(4);
        return Make();
    }
    // The call is always recorded, but the membership is kept only if the entity is already in the
    // world. A joining applied before the activation would therefore leave 18 in ops and nothing
    // in members.
    void AddMember(void* e, void* t) override {
        ops.push_back(18);
        if (inWorld.count(e)) members.insert({e, t});
    }
    void DestroyPathObject(void*) override { ops.push_back(8); }
    void* CreatePathObject(const CAiPathObjectProxy&) override {
        ops.push_back(6);
        return Make();
    }
    void RealiseStimulus(const AiStimulusRecord&) override { ops.push_back(20); }
    void RealiseImpactStimulus(const AiStimulusRecord&) override { ops.push_back(21); }
    uint32_t ObstacleMask(void*) override {
        ops.push_back(22);
        return 0x4900;
    }
    // The count before this call is the segment's index. With failSegment 1 the first call
    // compares 0 and passes, the second compares 1 and fails, and segmentTests ends at 2. The
    // default -1 never matches, so no segment fails.
    bool CanGoSegment(const CAiQuerySegment&, void*, uint32_t) override {
        ops.push_back(23);
        return segmentTests++ != failSegment;
    }
    bool CanStandAt(const float*, float, void*, uint32_t) override {
        ++pointTests;
        return true;
    }
    void UnmarkPosition(const CAiMarkedPosition&) override { ops.push_back(25); }
    void MarkPosition(const CAiMarkedPosition&) override { ops.push_back(24); }
};

// The posting helpers push a request together with its number in the frame, so an entry and its
// sequence number share an index in two tables; pushing to just one of them would pair later
// entries with the wrong numbers.
struct ApplyRequestsTest : ::testing::Test {
    CAiRequestBuffer buffer;
    RecordingWorld world;
    CAiObjectList parked, inactive;
    // One counter serves activations, path objects and teams alike, and it is raised before use,
    // so the first request of a frame gets 1 and a later one a greater number.
    int sequence = 0;
    void SetUp() override {
        ASSERT_TRUE(buffer.Init());
        ASSERT_TRUE(parked.Init(64));
        ASSERT_TRUE(inactive.Init(64));
    }
    // Ends the frame as well: the tables are emptied and the numbering starts again. A test that
    // reads results out of the buffer, such as a query's, has to call ApplyRequests itself.
    void Apply() {
        ApplyRequests(buffer, world, parked, inactive);
        buffer.ClearRequests();
        sequence = 0;
    }
    void Activate(CAiEntity* e) {
        buffer.activations.Push(e);
        buffer.activationSequence.Push(++sequence);
    }
    void Deactivate(CAiEntity* e) {
        buffer.deactivations.Push(e);
        buffer.deactivationSequence.Push(++sequence);
    }
    void AddPath(CAiPathObjectProxy* p) {
        buffer.pathObjectAdds.Push(p);
        buffer.pathObjectAddSequence.Push(++sequence);
    }
    void RemovePath(CAiPathObjectProxy* p) {
        buffer.pathObjectRemoves.Push(p);
        buffer.pathObjectRemoveSequence.Push(++sequence);
    }
    void Disable(CAiTeamProxy* t) {
        buffer.teamDisables.Push(t);
        buffer.teamDisableSequence.Push(++sequence);
    }
    void Enable(CAiTeamProxy* t) {
        buffer.teamEnables.Push(t);
        buffer.teamEnableSequence.Push(++sequence);
    }
};

TEST_F(ApplyRequestsTest, OneEntryPerTableRunsInTheFixedOrder) {
    int aiEntity = 0, aiTeam = 0, gone = 0, goneTeam = 0;
    CAiEntity leaving, made, joining;
    leaving.current = reinterpret_cast<Kaim::CEntity*>(&aiEntity);
    world.inWorld.insert(&aiEntity);
    CAiTeamProxy off, born, on;
    // Two proxies share one AI team. The disabling of off is posted after the enabling of on, yet
    // both 12 and 10 are expected, so opposite requests cancel by proxy and not by the AI object
    // behind it.
    off.current = on.current = &aiTeam;
    CAiPathObjectProxy removed, added;
    int oldPath = 0;
    removed.current = &oldPath;
    // Posted in an order of their own: the application order does not depend on it.
    buffer.marks.Push({1, 2, 3, 0});
    buffer.unmarks.Push({1, 2, 3, 0});
    CAiSegmentQueryHeader header;
    header.user = reinterpret_cast<uintptr_t>(&leaving);
    header.segmentCount = 1;
    buffer.queries.Push(header);
    buffer.segments.Push(CAiQuerySegment{});
    buffer.impactStimuli.Push(AiStimulusRecord{});
    buffer.stimuli.Push(AiStimulusRecord{});
    AddPath(&added);
    RemovePath(&removed);
    // The joining names proxies whose AI objects do not exist yet, which works because creations
    // and the activation run before it. The leaving further down names the AI objects themselves.
    buffer.teamJoins.Push({&made, &born});
    Activate(&made);
    buffer.creations.Push(&made);
    buffer.destructions.Push(&gone);
    Deactivate(&leaving);
    Enable(&on);
    buffer.teamCreations.Push(&born);
    buffer.teamDestructions.Push(&goneTeam);
    Disable(&off);
    buffer.teamLeaves.Push({&aiEntity, &aiTeam});
    buffer.pathDataAnnounces.Push({});
    buffer.pathDataRetires.Push({});
    ApplyRequests(buffer, world, parked, inactive);
    // Old things go before new ones: 12 and 15 before 14 and 10 for teams, 2 and 5 before 4 and 0
    // for entities, 8 before 6 for path objects. Among the new ones, made gets its AI object (4),
    // enters the world (0) and only then joins (18).
    EXPECT_EQ(world.ops,
              (std::vector<int>{17, 16, 19, 12, 15, 14, 10, 2, 5, 4, 0, 18, 8, 6, 20, 21, 22, 23, 25, 24}));
    EXPECT_EQ(buffer.queries.array[0].result, 1);
    EXPECT_EQ(buffer.marks.count, 1) << "the counts stay";
}

TEST_F(ApplyRequestsTest, CreateActivateAndJoinInOneFrameLeaveTheEntityInTheWorldAndAMember) {
    CAiEntity npc, idle;
    CAiTeamProxy team;
    buffer.teamCreations.Push(&team);
    Enable(&team);
    buffer.creations.Push(&npc);
    buffer.creations.Push(&idle);
    Activate(&npc);
    buffer.teamJoins.Push({&npc, &team});
    Apply();
    ASSERT_NE(npc.current, nullptr);
    ASSERT_NE(team.current, nullptr);
    EXPECT_TRUE(world.inWorld.count(npc.current));
    EXPECT_TRUE(world.members.count({npc.current, team.current}));
    EXPECT_FALSE(parked.Holds(npc.current));
    EXPECT_FALSE(inactive.Holds(team.current));
    EXPECT_TRUE(parked.Holds(idle.current)) << "made without an activation: parked out of the world";
    EXPECT_FALSE(world.inWorld.count(idle.current));
}

TEST_F(ApplyRequestsTest, TheLaterOfTwoOppositeRequestsInAFrameWins) {
    CAiEntity npc;
    buffer.creations.Push(&npc);
    Apply();
    // Activate then deactivate: out. Deactivate then activate: in.
    Activate(&npc);
    // The activation has number 1 and the deactivation 2. Removals (2) run before additions (0) in
    // the fixed order, so the activation must be cancelled; if both ran, the entity would end up
    // in the world.
    Deactivate(&npc);
    Apply();
    EXPECT_FALSE(world.inWorld.count(npc.current));
    Deactivate(&npc);
    Activate(&npc);
    Apply();
    EXPECT_TRUE(world.inWorld.count(npc.current));
    Activate(&npc);
    Deactivate(&npc);
    Apply();
    EXPECT_FALSE(world.inWorld.count(npc.current));
    EXPECT_TRUE(parked.Holds(npc.current));

    // A path object added then removed is never made; removed then added, a fresh one replaces the old.
    CAiPathObjectProxy door;
    AddPath(&door);
    RemovePath(&door);
    world.ops.clear();
    Apply();
    EXPECT_EQ(door.current, nullptr);
    EXPECT_TRUE(world.ops.empty());
    int old = 0;
    door.current = &old;
    RemovePath(&door);
    // Both requests run this time: 8 destroys the old object and 6 makes the new one. The address
    // cannot be that of old, because Make hands out only slots of its own.
    AddPath(&door);
    world.ops.clear();
    Apply();
    EXPECT_EQ(world.ops, (std::vector<int>{8, 6}));
    ASSERT_NE(door.current, nullptr);
    EXPECT_NE(door.current, &old);

    // A team disabled two frames running is listed once; one enabling takes it off. An enabling before a
    // disabling in one frame is cleared.
    CAiTeamProxy team;
    int aiTeam = 0;
    team.current = &aiTeam;
    Disable(&team);
    Apply();
    Disable(&team);
    Apply();
    EXPECT_EQ(inactive.Count(), 1);
    Enable(&team);
    // An enabling left in place would run after the disabling (12 before 10) and put the team in
    // activeTeams, so it has to be cancelled by its lower number.
    Disable(&team);
    Apply();
    EXPECT_EQ(inactive.Count(), 1);
    EXPECT_FALSE(world.activeTeams.count(&aiTeam));
    Enable(&team);
    Apply();
    EXPECT_EQ(inactive.Count(), 0);
    EXPECT_TRUE(world.activeTeams.count(&aiTeam));
}

TEST_F(ApplyRequestsTest, RequestsAboutObjectsWithoutTheirAiObjectAreSkipped) {
    CAiEntity none;
    CAiTeamProxy noTeam;
    CAiPathObjectProxy noPath;
    Activate(&none);
    Deactivate(&none);
    Enable(&noTeam);
    Disable(&noTeam);
    buffer.teamJoins.Push({&none, &noTeam});
    buffer.teamLeaves.Push({nullptr, &noTeam});
    RemovePath(&noPath);
    buffer.activations.Push(nullptr);
    buffer.activationSequence.Push(99);
    buffer.destructions.Push(nullptr);
    // Both stimulus tables get the same cancelled record. The absence of 20 shows that an ordinary
    // stimulus is dropped before it reaches the world.
    AiStimulusRecord cancelled;
    cancelled.cancelled = 1;
    buffer.stimuli.Push(cancelled);
    buffer.impactStimuli.Push(cancelled);
    Apply();
    EXPECT_EQ(world.ops, (std::vector<int>{21}))
        << "a cancelled impact is the impact realisation's to refuse";
}

TEST_F(ApplyRequestsTest, SegmentQueriesStopAtTheFirstFailureAndEndOnOnePointTest) {
    CAiEntity querying, unmade;
    int ai = 0;
    querying.current = reinterpret_cast<Kaim::CEntity*>(&ai);
    const struct {
        const char* what;
        CAiEntity* user;
        int32_t segments;
        int failing;
        uint8_t result;
        int segmentTests, pointTests;
    } cases[] = {
        {"three segments pass", &querying, 3, -1, 1, 3, 1},
        {"the second fails", &querying, 3, 1, 0, 2, 0},
        {"no segments", &querying, 0, -1, 1, 0, 0},
        {"no AI entity", &unmade, 2, -1, 0, 0, 0},
        {"no user", nullptr, 2, -1, 0, 0, 0},
    };
    for (const auto& c : cases) {
        world.segmentTests = world.pointTests = 0;
        world.failSegment = c.failing;
        CAiSegmentQueryHeader header;
        header.user = reinterpret_cast<uintptr_t>(c.user);
        header.segmentCount = c.segments;
        // 7 is neither pass nor fail, so each case proves that a result was written, even when no
        // segment was tested.
        header.result = 7;
        buffer.queries.Push(header);
        for (int32_t i = 0; i < c.segments; ++i)
            buffer.segments.Push(CAiQuerySegment{});
        ApplyRequests(buffer, world, parked, inactive);
        EXPECT_EQ(buffer.queries.array[0].result, c.result) << c.what;
        EXPECT_EQ(world.segmentTests, c.segmentTests) << c.what;
        EXPECT_EQ(world.pointTests, c.pointTests) << c.what;
        buffer.ClearRequests();
    }
}

}  // namespace apply_requests
}  // namespace
