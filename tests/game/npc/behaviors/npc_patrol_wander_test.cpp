// The patrol 'NPGW' and the wander 'NPGZ' on plain objects: the order in which a path's points are visited
// back and forth and round, the one advance on the arrival frame, the drawn ranges, the paths that cannot
// be patrolled; the wander's search request inside, outside and without its zone, its two filters, and its
// stand, search and walk cycle with the ends of a walk.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "game/ai/link/ai_link.h"
#include "game/npc/base/npc.h"
#include "game/npc/behaviors/npc_behavior_classes.h"
#include "game/npc/behaviors/npc_goto_behavior.h"
#include "game/npc/behaviors/npc_guard_path_behavior.h"
#include "game/npc/behaviors/npc_guard_zone_behavior.h"
#include "game/objects/registry/class_registry.h"
#include "game/world/scene/anim_path.h"
#include "game/world/zones/zone.h"
#include "tests/game/objects/objects_fixture.h"

namespace npc_patrol_wander_test {
namespace {

using zorva::test::ItemTree;

// The const_cast is needed because InitFromBuffer takes a writable pointer. Each caller keeps the
// image in a named local, so the bytes stay alive while Load reads the node.
oxXMBNode Root(const std::vector<uint8_t>& image) {
    return oxXMBNode::InitFromBuffer(const_cast<uint8_t*>(image.data()), image.size());
}

// Five zeroed records, as many as the stateCount in IdleModule's descriptor. The two numbers must
// change together, or the descriptor would promise states beyond the array.
const CBehaviorStateRecord kModuleStates[5] = {};

// The locomotion module the states ask for, doing nothing.
struct IdleModule {
    // The module points at the desc inside the same object, so an IdleModule must stay where it
    // was built: a copy's module would still point at the first one's desc.
    IdleModule() { module.classDesc = &desc; }
    CBehaviorClassDesc desc{
        .code = MakeClassCode("NPSD"), .defaultStartState = 0, .stateCount = 5, .stateTable = kModuleStates};
    CBehavior module;
};

class AgentNpc : public CNpc {
  public:
    // Any index gives the same agent, so the mode a behaviour requests can be read from npc.agent,
    // and the path state and off-track time a test writes there are what the behaviour sees.
    CAiAgent* GetAiActions(int32_t) const override { return const_cast<CAiAgent*>(&agent); }
    CAiAgent agent;
};

// A path of points at height 0, with times and distances so that every point counts.
struct TestPath {
    // Times are the indices: the argument is worked out before the push, so three points get 0, 1,
    // 2. The same array serves as the distances, which therefore rise by 1 per point whatever the
    // real spacing is.
    TestPath(std::initializer_list<Vec4> points, int32_t kind) {
        for (const Vec4& p : points) {
            xyzw.insert(xyzw.end(), {p.x, p.y, p.z, 1.0f});
            times.push_back(static_cast<float>(times.size()));
        }
        const auto count = static_cast<int32_t>(times.size());
        // The pointers are taken only after the loop, since a growing vector may move its data.
        // Nothing may be added to xyzw or times from here on.
        path.positions = {count, count, reinterpret_cast<uint8_t*>(xyzw.data())};
        path.positionTimes = {count, count, reinterpret_cast<uint8_t*>(times.data())};
        path.positionDistances = {count, count, reinterpret_cast<uint8_t*>(times.data())};
        path.wrapMode = kind;
    }
    // The vectors own the memory, so the path's arrays are emptied before the path's own
    // destructor runs.
    ~TestPath() { path.positions = path.positionTimes = path.positionDistances = {}; }
    std::vector<float> xyzw, times;
    CAnimPath path;
};

// Shared fixture for both behaviours: one NPC that runs the behaviour under test, wired by hand in
// place of the game's own set-up. A test drives it by calling Start once, then Manage once per
// frame.
template <class Behavior>
class BehaviorTest : public zorva::test::ObjectModelTest {
  public:
    BehaviorTest() {
        // The behaviour world is a global setting, so the destructor has to take it back before
        // this fixture's world goes away.
        SetBehaviorWorld(&world);
        npc.classDesc = &CNpc::s_ClassDesc;
        npc.name = "Walker";
        behavior.owner = &npc;
        behavior.m_Modules = &modules;
        behavior.classDesc = &Behavior::s_ClassDesc;
        npc.runningBehavior = &behavior;
        locomotion.module.owner = &npc;
        // The module is looked up by owner and class code together. The code must equal the one in
        // IdleModule's descriptor, or a state asking for its locomotion would not find it.
        world.modules[{&npc, MakeClassCode("NPSD")}] = &locomotion.module;
        // The tests' stateTime values are chosen around this step: 0.46 s becomes 0.51 s within
        // one frame. Changing it shifts every limit they check.
        frameTime = 0.05f;
    }
    ~BehaviorTest() override {
        // The sub-behaviour is dropped first, while the module list and the world are still set.
        // Logging is a global switch that some tests turn on, so it is turned off here for the
        // next test.
        behavior.SetSubBehavior(kNoClassCode, -1);
        behavior.m_Modules = nullptr;
        SetBehaviorWorld(nullptr);
        SetNpcMoveLogging(false);
    }
    void Place(const Vec4& at) {
        // The whole matrix is reset, not just the position, so each placement also gives the NPC
        // the same unrotated facing.
        npc.worldMatrix = kMat44Identity;
        npc.worldMatrix.r[3] = {at.x, at.y, at.z, 1};
    }
    void Start() {
        int32_t start = -1;
        int32_t arguments[2] = {-1, -1};
        behavior.Begin(nullptr, start, arguments);
        // If start is still -1 after Begin, the class's default start state is entered, which is
        // 29 for the patrol and for the wander.
        behavior.SetState(start == -1 ? behavior.classDesc->defaultStartState : start);
    }
    // Counts lines, not occurrences: a line holding the text twice counts once. A shorter text
    // matches more lines, which the patrol test uses to count the messages for all waypoints
    // together.
    size_t Logged(const std::string& text) const {
        size_t n = 0;
        for (const std::string& line : sink.texts)
            if (line.find(text) != std::string::npos) ++n;
        return n;
    }

    zorva::test::OwnerBehaviorWorld world;
    AgentNpc npc;
    Behavior behavior;
    CNpcModules modules;
    IdleModule locomotion;
};

// ---- Patrol

using PatrolTest = BehaviorTest<CNpcGuardPathBehavior>;

// Stands out the drawn time, walks to the chosen point, arrives there; the index of each point reached.
std::vector<int32_t> Visits(PatrolTest& t, size_t count) {
    std::vector<int32_t> visited;
    CNpcGuardPathBehavior& b = t.behavior;
    for (size_t i = 0; i < count; ++i) {
        // Starting the frame at exactly the drawn time puts it 0.05 s past the end, so a single
        // Manage leaves the stand whatever was drawn.
        b.stateTime = b.m_StandDuration.value;  // the frame adds its 0.05 s
        b.Manage();
        EXPECT_EQ(b.state, CNpcGuardPathBehavior::kWalkToWaypoint);
        b.Manage();  // the point chosen and sent out
        // The index has to be read before the arrival, because the arrival already moves it on:
        // after one visit to point 0 it stands at 1.
        visited.push_back(b.m_WaypointIndex);
        EXPECT_FLOAT_EQ(t.npc.moveOrder.destination.x, b.m_TargetPoint.x);
        EXPECT_FLOAT_EQ(t.npc.moveOrder.destination.z, b.m_TargetPoint.z);
        // The NPC is put on the point instead of being walked there. It then takes two frames, one
        // for the move order to notice and one for the behaviour to respond.
        t.Place(b.m_TargetPoint);
        b.Manage();  // the order reports its goal reached
        b.Manage();  // the arrival is acted on
        EXPECT_EQ(b.state, CNpcGuardPathBehavior::kStand) << "visit " << i;
    }
    return visited;
}

TEST_F(PatrolTest, PointsAreVisitedBackAndForthOrRoundFromTheNearestPoint) {
    // Worked case: from (4.1, 5.8) point 2 at (4, 6) is nearest, about 0.22 m away, so a round
    // path gives 2, 3, 0, 1. Kinds 0 and 1 both go round. Back and forth, an end point is visited
    // once before turning: 2, 3, 2.
    struct Case {
        int32_t kind;
        Vec4 start;
        std::vector<int32_t> visits;
    } cases[] = {
        {CNpcGuardPathBehavior::kBackAndForth, {0.2f, 0, 0.1f, 1}, {0, 1, 2, 3, 2, 1, 0, 1}},
        {1, {0.2f, 0, 0.1f, 1}, {0, 1, 2, 3, 0, 1}},
        {0, {4.1f, 0, 5.8f, 1}, {2, 3, 0, 1}},
        {CNpcGuardPathBehavior::kBackAndForth, {4.1f, 0, 11.8f, 1}, {3, 2, 1, 0, 1}},
    };
    for (const Case& c : cases) {
        TestPath path({{0, 0, 0, 1}, {0, 0, 6, 1}, {4, 0, 6, 1}, {4, 0, 12, 1}}, c.kind);
        behavior.m_Path = &path.path;
        behavior.m_StandDuration = {0.5f, 0.5f, 0.5f};
        Place(c.start);
        // One behaviour object serves all the cases, so Start must also forget the earlier run:
        // the first case would go on to point 2, yet the second has to begin at 0.
        Start();
        EXPECT_EQ(Visits(*this, c.visits.size()), c.visits) << "kind " << c.kind;
        // The path dies at the end of this pass while the behaviour lives on, so the pointer is
        // cleared.
        behavior.m_Path = nullptr;
    }
}

TEST_F(PatrolTest, TheArrivalFrameAdvancesOnceAndTheNpcStandsOutItsTimeBeforeWalkingOn) {
    TestPath path({{0, 0, 0, 1}, {0, 0, 6, 1}, {4, 0, 6, 1}}, 1);
    behavior.m_Path = &path.path;
    behavior.m_StandDuration = {0.5f, 0.5f, 0.5f};
    behavior.m_WaypointSpeed = {1.4f, 1.4f, 1.4f};
    SetNpcMoveLogging(true);
    Place({0, 0, 0, 1});
    Start();
    // Mode 1 goes with standing and mode 2 with walking, in the patrol and in the wander alike.
    EXPECT_EQ(npc.agent.requestedMode, 1);
    (void)Visits(*this, 1);
    EXPECT_EQ(behavior.m_WaypointIndex, 1);
    EXPECT_EQ(Logged("NPC Walker: patrol waypoint 0"), 1u);
    // The line for point 1 appears on arrival at point 0, when the index advances, not when the
    // NPC sets off. That is why the count is still two after the long walk below.
    EXPECT_EQ(Logged("NPC Walker: patrol waypoint 1"), 1u);
    // Standing: the arrival reported for point 1 is not seen again, and the stand lasts its drawn time (each
    // frame adds 0.05 s).
    behavior.stateTime = 0.2f;
    // Five frames bring 0.2 s to 0.45 s, still short of the drawn 0.5 s. A second advance in this
    // time would show as index 2.
    for (int i = 0; i < 5; ++i)
        behavior.Manage();
    EXPECT_EQ(behavior.state, CNpcGuardPathBehavior::kStand);
    EXPECT_EQ(behavior.m_WaypointIndex, 1);
    EXPECT_FLOAT_EQ(npc.wantedSpeed, 0.0f);
    behavior.stateTime = 0.46f;
    behavior.Manage();
    ASSERT_EQ(behavior.state, CNpcGuardPathBehavior::kWalkToWaypoint);
    EXPECT_EQ(npc.agent.requestedMode, 2);
    behavior.Manage();
    // Setting off uses the index the arrival left behind and does not advance it again, otherwise
    // point 1 would be skipped.
    EXPECT_EQ(behavior.m_WaypointIndex, 1);
    EXPECT_FLOAT_EQ(npc.moveOrder.destination.z, 6.0f);
    EXPECT_FLOAT_EQ(npc.wantedSpeed, 1.4f);
    EXPECT_FLOAT_EQ(npc.aiWalkSpeed, 1.4f);
    // An NPC that never gets there keeps walking to the same point.
    for (int i = 0; i < 50; ++i)
        behavior.Manage();
    EXPECT_EQ(behavior.state, CNpcGuardPathBehavior::kWalkToWaypoint);
    EXPECT_EQ(behavior.m_WaypointIndex, 1);
    EXPECT_EQ(Logged("NPC Walker: patrol waypoint "), 2u);
    behavior.m_Path = nullptr;
}

TEST_F(PatrolTest, TheRangesAreReadEqualBoundsGiveTheirValueAndReversedBoundsAreSwapped) {
    const std::vector<uint8_t> image = ItemTree(
        R"({"name": "GuardPath", "type": "UINT64", "value": "0x5041544800000653"},
           {"name": "StandDurationConfig", "type": "RandomRange", "children": [
             {"name": "MinValue", "type": "FLOAT", "value": 0.5}, {"name": "MaxValue", "type": "FLOAT", "value": 0.5}]},
           {"name": "WayPointSpeedConfig", "type": "RandomRange", "children": [
             {"name": "MinValue", "type": "FLOAT", "value": 3.0}, {"name": "MaxValue", "type": "FLOAT", "value": 2.0}]})");
    CNpcGuardPathBehavior loaded;
    loaded.Load(nullptr, Root(image));
    EXPECT_EQ(loaded.m_PathId, 0x5041544800000653ull);
    // Repeated because one draw could land in range by luck. The speed bounds are given as 3 and
    // 2, and every draw must still fall between 2 and 3.
    for (int i = 0; i < 20; ++i) {
        loaded.m_StandDuration.Draw();
        loaded.m_WaypointSpeed.Draw();
        EXPECT_EQ(loaded.m_StandDuration.value, 0.5f);
        EXPECT_GE(loaded.m_WaypointSpeed.value, 2.0f);
        EXPECT_LE(loaded.m_WaypointSpeed.value, 3.0f);
    }
    // Without the keys: 0 to 1.
    const std::vector<uint8_t> bare = ItemTree(R"({"name": "Flags", "type": "UINT32", "value": 0})");
    CNpcGuardPathBehavior plain;
    plain.Load(nullptr, Root(bare));
    EXPECT_EQ(plain.m_PathId, 0u);
    EXPECT_EQ(plain.m_StandDuration.minimum, 0.0f);
    EXPECT_EQ(plain.m_StandDuration.maximum, 1.0f);
}

TEST_F(PatrolTest, WithoutAPathOrWithAOnePointBackAndForthPathTheNpcStandsGuardToldOnce) {
    TestPath single({{3, 0, 3, 1}}, CNpcGuardPathBehavior::kBackAndForth);
    TestPath empty({}, 1);
    const CAnimPath* paths[] = {nullptr, &single.path, &empty.path};
    for (const CAnimPath* path : paths) {
        // Cleared for each path, so that every one of the three has to produce its own single
        // message.
        sink.texts.clear();
        behavior.m_Path = path;
        Place({0, 0, 0, 1});
        Start();
        for (int i = 0; i < 40; ++i) {
            // Every frame is made to look 5 s into the stand, so it is the lack of points that
            // holds the NPC back and not the time. The message must still come only once in 40
            // frames.
            behavior.stateTime = 5.0f;
            behavior.Manage();
            EXPECT_EQ(behavior.state, CNpcGuardPathBehavior::kStand);
        }
        EXPECT_EQ(Logged("has no points to patrol"), 1u);
        EXPECT_FLOAT_EQ(npc.wantedSpeed, 0.0f);
        EXPECT_EQ(behavior.m_WaypointIndex, -1);
    }
    // A one-point loop is patrolled: the NPC walks to it and stands there.
    TestPath loop({{3, 0, 3, 1}}, 1);
    behavior.m_Path = &loop.path;
    Start();
    // With one point the next index wraps to itself. From the second visit on the NPC already
    // stands on the point, and the walk must still begin and report its arrival.
    EXPECT_EQ(Visits(*this, 3), (std::vector<int32_t>{0, 0, 0}));
    behavior.m_Path = nullptr;
}

// ---- Wander

// An active box zone 4 m on a side about the origin.
struct TestZone {
    TestZone() {
        // Centred on the origin, the box reaches 2 m to each side: x 1 and 1.5 are inside, 3 and
        // 10 outside. The sphere and the bounds below are far larger, so the box alone decides.
        box.width = box.height = box.length = 4.0f;
        zone.inclusive = &box;
        zone.inclusiveCount = 1;
        zone.sphereRadius = 100.0f;
        zone.boxMin = {-100, -100, -100, 1};
        zone.boxMax = {100, 100, 100, 1};
        zone.props = kZoneActiveAtStart | kZoneActive;
    }
    ~TestZone() {
        // The volume is a member of this struct, so the zone lets go of it before either is
        // destroyed.
        zone.inclusive = nullptr;
        zone.inclusiveCount = 0;
    }
    ZoneVolume box;
    CZone zone;
};

TEST(WanderFilters, TheZoneFilterScalesOrRejectsAndTheDistanceFilterTakesTheMeanOfItsPoints) {
    TestZone zone;
    CZoneCostFilter zoneFilter;
    zoneFilter.zone = &zone.zone;
    zoneFilter.insideFactor = 0.25f;
    zoneFilter.outsideFactor = -1.0f;
    float cost = 2.0f;
    // Inside, the cost is multiplied: 2 times 0.25 is 0.5. A negative factor rejects the candidate
    // instead of scaling it, and without a zone the cost passes unchanged.
    EXPECT_TRUE(zoneFilter.Evaluate(cost, {1, 0, 1, 1}, nullptr, nullptr, nullptr));
    EXPECT_FLOAT_EQ(cost, 0.5f);
    cost = 2.0f;
    EXPECT_FALSE(zoneFilter.Evaluate(cost, {3, 0, 1, 1}, nullptr, nullptr, nullptr));
    zoneFilter.zone = nullptr;
    cost = 2.0f;
    EXPECT_TRUE(zoneFilter.Evaluate(cost, {3, 0, 1, 1}, nullptr, nullptr, nullptr));
    EXPECT_FLOAT_EQ(cost, 2.0f);

    CDistanceCostFilter distance;
    distance.points[0] = {{0, 0, 0, 1}, 2.0f, 1.0f, 0.25f};
    distance.points[1] = {{10, 0, 0, 1}, 2.0f, 1.0f, 0.25f};
    // Each point gives 1 within its 2 m and 0.25 beyond, and the mean is taken. For (1, 0, 1) the
    // distances are about 1.41 m and 9.06 m, so the result is (1 + 0.25) / 2 = 0.625.
    struct Case {
        Vec4 candidate;
        float cost;
    } cases[] = {
        {{1, 0, 1, 1}, (1.0f + 0.25f) / 2},
        {{0, 2, 0, 1}, (1.0f + 0.25f) / 2},  // on the radius, counted in height as well
        {{0, 2.01f, 0, 1}, 0.25f},
        {{5, 0, 0, 1}, 0.25f},
        {{9, 0, 0.5f, 1}, (0.25f + 1.0f) / 2},
    };
    for (const Case& c : cases) {
        // Evaluate changes the cost in place, so it is set again for each candidate. Starting from
        // 1 makes the result the mean itself.
        cost = 1.0f;
        EXPECT_TRUE(distance.Evaluate(cost, c.candidate, nullptr, nullptr, nullptr));
        EXPECT_FLOAT_EQ(cost, c.cost) << c.candidate.x << " " << c.candidate.y << " " << c.candidate.z;
    }
}

using WanderTest = BehaviorTest<CNpcGuardZoneBehavior>;

TEST_F(WanderTest, TheSearchReachesFarOutsideTheZoneAndTwiceTheDistanceInsideOrWithoutOne) {
    TestZone zone;
    struct Case {
        const char* what;
        bool withZone;
        Vec4 at;
        // With a drawn distance of 2.5 m the search reaches 5 m inside the zone or without one,
        // and 200 m from outside. There the distance factor is 1 on both sides of the radius, so
        // only the zone steers the NPC back.
        float radius, inside, outside, distanceOutside;
    } cases[] = {
        {"inside", true, {1, 0, 1, 1}, 5.0f, 0.25f, -1.0f, 0.25f},
        {"outside", true, {30, 0, 1, 1}, 200.0f, 0.25f, -1.0f, 1.0f},
        {"no zone", false, {30, 0, 1, 1}, 5.0f, 1.0f, 1.0f, 0.25f},
    };
    for (const Case& c : cases) {
        behavior.m_Zone = c.withZone ? &zone.zone : nullptr;
        behavior.m_WanderDistance = {2.5f, 2.5f, 2.5f};
        Place(c.at);
        Start();
        // Set after Start so that nothing done there can overwrite it. It differs from the NPC's
        // position in every case, which lets the checks tell the filter's two points apart.
        behavior.m_ReferencePosition = {7, 0, 7, 1};
        // A fresh request, so that values left from the case before cannot satisfy the checks.
        npc.positionSearch = CNpcPositionSearchRequest();
        behavior.StartSearch();
        const CNpcPositionSearchRequest& s = npc.positionSearch;
        EXPECT_EQ(s.request, 1) << c.what;
        EXPECT_EQ(s.restart, 1) << c.what;
        EXPECT_EQ(s.started + s.finished + s.succeeded, 0) << c.what;
        EXPECT_FLOAT_EQ(s.radius, c.radius) << c.what;
        EXPECT_EQ(s.budget, 500) << c.what;
        EXPECT_FLOAT_EQ(s.thirdValue, -1.0f) << c.what;
        EXPECT_FLOAT_EQ(s.origin.x, c.at.x) << c.what;
        EXPECT_EQ(s.selector, nullptr) << c.what;
        // The chain: standable, character proximity, zone, distance.
        ASSERT_EQ(s.filters, &behavior.m_StandableFilter) << c.what;
        EXPECT_EQ(behavior.m_StandableFilter.next, &behavior.m_ProximityFilter);
        EXPECT_EQ(behavior.m_ProximityFilter.next, &behavior.m_ZoneFilter);
        EXPECT_EQ(behavior.m_ZoneFilter.next, &behavior.m_DistanceFilter);
        EXPECT_EQ(behavior.m_DistanceFilter.next, nullptr);
        EXPECT_EQ(behavior.m_ZoneFilter.zone, behavior.m_Zone) << c.what;
        EXPECT_FLOAT_EQ(behavior.m_ZoneFilter.insideFactor, c.inside) << c.what;
        EXPECT_FLOAT_EQ(behavior.m_ZoneFilter.outsideFactor, c.outside) << c.what;
        const CDistanceCostFilter::Point& p0 = behavior.m_DistanceFilter.points[0];
        const CDistanceCostFilter::Point& p1 = behavior.m_DistanceFilter.points[1];
        EXPECT_FLOAT_EQ(p0.point.x, c.at.x) << c.what;
        EXPECT_FLOAT_EQ(p1.point.x, 7.0f) << c.what;
        EXPECT_FLOAT_EQ(p0.radius, 2.5f) << c.what;
        EXPECT_FLOAT_EQ(p1.radius, 2.5f) << c.what;
        EXPECT_FLOAT_EQ(p0.insideFactor, 1.0f) << c.what;
        EXPECT_FLOAT_EQ(p1.outsideFactor, c.distanceOutside) << c.what;
        // Outside the zone the chain takes only points inside it.
        if (c.withZone) {
            float cost = 1.0f;
            // Evaluating the first filter runs the whole chain, so this refusal comes from the
            // zone filter further along.
            EXPECT_FALSE(s.filters->Evaluate(cost, {10, 0, 0, 1}, nullptr, nullptr, nullptr)) << c.what;
            cost = 1.0f;
            EXPECT_TRUE(s.filters->Evaluate(cost, {1.5f, 0, 1.5f, 1}, nullptr, nullptr, nullptr)) << c.what;
        }
    }
    // The zone is a local of this test and the behaviour outlives it.
    behavior.m_Zone = nullptr;
}

TEST_F(WanderTest, ItStandsSearchesWalksToTheFoundPointAndStandsAgainAndRetriesAFailedSearch) {
    behavior.m_StandDuration = {1.0f, 1.0f, 1.0f};
    behavior.m_WanderDistance = {2.0f, 2.0f, 2.0f};
    behavior.m_WanderSpeed = {1.4f, 1.4f, 1.4f};
    SetNpcMoveLogging(true);
    Place({0, 0, 0, 1});
    Start();
    ASSERT_EQ(behavior.state, CNpcGuardZoneBehavior::kStand);
    behavior.stateTime = 0.9f;  // each frame adds 0.05 s
    behavior.Manage();
    EXPECT_EQ(behavior.state, CNpcGuardZoneBehavior::kStand);
    behavior.stateTime = 0.97f;
    behavior.Manage();
    ASSERT_EQ(behavior.state, CNpcGuardZoneBehavior::kSearch);
    CNpcPositionSearchRequest& s = npc.positionSearch;
    EXPECT_EQ(s.request, 1);
    // Waits for the search; a failed one is posted again at once.
    s.request = 0;
    for (int i = 0; i < 5; ++i)
        behavior.Manage();
    EXPECT_EQ(behavior.state, CNpcGuardZoneBehavior::kSearch);
    EXPECT_EQ(s.request, 0);
    // Finished without succeeded means failure. The behaviour stays in the search state and posts
    // a new request within the same frame.
    s.finished = 1;
    behavior.Manage();
    EXPECT_EQ(behavior.state, CNpcGuardZoneBehavior::kSearch);
    EXPECT_EQ(s.request, 1);
    EXPECT_FLOAT_EQ(npc.wantedSpeed, 0.0f);
    // Found: the NPC walks there at the drawn speed.
    s.finished = s.succeeded = 1;
    s.result = {1.5f, 0, 1.0f, 1};
    behavior.Manage();
    ASSERT_EQ(behavior.state, CNpcGuardZoneBehavior::kWalk);
    EXPECT_EQ(s.restart, 1);
    // Taking the result clears both flags, so the next search cannot mistake this old answer for
    // its own.
    EXPECT_EQ(s.finished + s.succeeded, 0);
    EXPECT_EQ(npc.agent.requestedMode, 2);
    EXPECT_FLOAT_EQ(npc.moveOrder.destination.x, 1.5f);
    // The logged radius is the search's reach, twice the drawn 2 m, since no zone is set.
    EXPECT_EQ(Logged("NPC Walker: wander to (1.50, 0.00, 1.00) radius 4.0"), 1u);
    behavior.Manage();
    EXPECT_FLOAT_EQ(npc.wantedSpeed, 1.4f);
    Place({1.5f, 0, 1.0f, 1});
    behavior.Manage();
    behavior.Manage();
    EXPECT_EQ(behavior.state, CNpcGuardZoneBehavior::kStand);
    EXPECT_EQ(npc.agent.requestedMode, 1);
    EXPECT_FLOAT_EQ(npc.wantedSpeed, 0.0f);
    // The next walk measures from where this one began.
    EXPECT_FLOAT_EQ(behavior.m_ReferencePosition.x, 0.0f);
}

TEST_F(WanderTest, AWalkThatDoesNotArriveEndsWhenBlockedOrStalled) {
    // Both limits are exclusive: 8.0 s blocked goes on and 8.1 s ends the walk. Status 3 ends it
    // after more than 10 s in the state, while status 2 does not even at 30 s.
    struct Case {
        const char* what;
        float blocked;
        int32_t status;
        float inState;
        bool ends;
    } cases[] = {
        {"blocked for 8 s", 8.0f, 0, 1.0f, false},     {"blocked past 8 s", 8.1f, 0, 1.0f, true},
        {"status 3 for 9.9 s", 0.0f, 3, 9.9f, false},  {"status 3 past 10 s", 0.0f, 3, 10.1f, true},
        {"status 2 past 10 s", 0.0f, 2, 30.0f, false},
    };
    for (const Case& c : cases) {
        Place({0, 0, 0, 1});
        Start();
        // The agent is shared by all cases, so the last one's values are cleared before the new
        // walk begins.
        npc.agent.offTrackTime = 0.0f;
        npc.agent.pathState = 0;
        // The goal lies 20 m away and the NPC is never moved, so an arrival cannot be what ends
        // the walk. The state is then entered directly, without a stand or a search.
        npc.positionSearch.result = {20, 0, 0, 1};
        behavior.SetState(CNpcGuardZoneBehavior::kWalk);
        behavior.Manage();
        ASSERT_EQ(behavior.state, CNpcGuardZoneBehavior::kWalk) << c.what;
        npc.agent.offTrackTime = c.blocked;
        npc.agent.pathState = c.status;
        behavior.stateTime = c.inState - 0.05f;  // the frame adds its 0.05 s
        behavior.Manage();
        EXPECT_EQ(behavior.state, c.ends ? CNpcGuardZoneBehavior::kStand : CNpcGuardZoneBehavior::kWalk)
            << c.what;
    }
}

// Start state 29 leaves one higher index in the patrol's table, 0 to 30, and two in the wander's,
// 0 to 31. Adding a state to the guard they build on would shift these numbers.
TEST(NpcPatrolWanderRows, TheClassesRegisterOnTheGuardWithTheirStates) {
    EXPECT_EQ(CNpcGuardPathBehavior::s_ClassDesc.parent, &CNpcGuardBehavior::s_ClassDesc);
    EXPECT_EQ(CNpcGuardPathBehavior::s_ClassDesc.stateCount, 31u);
    EXPECT_EQ(CNpcGuardPathBehavior::s_ClassDesc.defaultStartState, 29);
    EXPECT_EQ(CNpcGuardZoneBehavior::s_ClassDesc.parent, &CNpcGuardBehavior::s_ClassDesc);
    EXPECT_EQ(CNpcGuardZoneBehavior::s_ClassDesc.stateCount, 32u);
    EXPECT_EQ(CNpcGuardZoneBehavior::s_ClassDesc.defaultStartState, 29);
}

}  // namespace
}  // namespace npc_patrol_wander_test
