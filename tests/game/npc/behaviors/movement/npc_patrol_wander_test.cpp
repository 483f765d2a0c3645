// The patrol 'NPGW', the wander 'NPGZ' and the follow 'NPCF' on plain objects: the order in which a path's
// points are visited back and forth and round, the one advance on the arrival frame, the drawn ranges, the
// paths that cannot be patrolled; the wander's search request inside, outside and without its zone, its two
// filters, and its stand, search and walk cycle with the ends of a walk; the follow point of each mode, the
// lead along the velocity, the follower count, the search request, the speed and the unseen teleport; the
// lead's wait and fetch distances, its fetch delay, its one arrival at a path's last point and the runs with
// nothing to lead.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/platform/math/gameplay_math.h"
#include "game/ai/link/ai_link.h"
#include "game/npc/base/npc.h"
#include "game/npc/base/npc_messages.h"
#include "game/npc/behaviors/movement/npc_follow_behavior.h"
#include "game/npc/behaviors/movement/npc_follow_me_behavior.h"
#include "game/npc/behaviors/movement/npc_guard_path_behavior.h"
#include "game/npc/behaviors/movement/npc_guard_zone_behavior.h"
#include "game/npc/behaviors/movement/npc_walk.h"
#include "game/npc/behaviors/npc_behavior_classes.h"
#include "game/npc/behaviors/npc_goto_behavior.h"
#include "game/objects/behaviors/actor_behavior.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/class_registry.h"
#include "game/world/scene/anim_path.h"
#include "game/world/zones/zone.h"
#include "tests/game/objects/objects_fixture.h"

namespace npc_patrol_wander_test {
namespace {

using zorva::test::ItemTree;

// The image is const to its owners while InitFromBuffer takes a writable pointer, so the const is
// cast away here. The bytes must outlive the use of the node; a temporary image passed in lives
// until the end of the full expression, which is how the parameter tests below use it.
oxXMBNode Root(const std::vector<uint8_t>& image) {
    return oxXMBNode::InitFromBuffer(const_cast<uint8_t*>(image.data()), image.size());
}

// Five value-initialised records, as many as the stateCount given in IdleModule's descriptor; the
// two numbers have to change together.
const CBehaviorStateRecord kModuleStates[5] = {};

// The locomotion module the states ask for, doing nothing.
struct IdleModule {
    // The module is given the address of this object's own desc, so a copied IdleModule would
    // still point at the descriptor of the one it was copied from. The fixture keeps it as a plain
    // member and does not copy it.
    IdleModule() { module.classDesc = &desc; }
    CBehaviorClassDesc desc{
        .code = MakeClassCode("NPSD"), .defaultStartState = 0, .stateCount = 5, .stateTable = kModuleStates};
    CBehavior module;
};

// An NPC with an agent that counts the arrivals it is told of.
class AgentNpc : public CNpc {
  public:
    // The index is ignored: whichever agent the code asks for, it gets this one, so a test can
    // read requestedMode and set offTrackTime or pathState directly.
    CAiAgent* GetAiActions(int32_t) const override { return const_cast<CAiAgent*>(&agent); }
    // Counts before handing on, then returns the base class's answer unchanged, so counting does
    // not alter how the message is treated.
    int32_t HandleMessage(CEntity* sender, CMsg& message, EntityMsgThunk entityHandler,
                          BehaviorMsgThunk behaviorHandler) override {
        // The class is told by the address of its class info, so a message of a class derived from
        // this one would not be counted.
        if (&message.GetClassInfo() == &CMsgEntBehaviorFinished::s_ClassInfo) ++finishedMessages;
        return CNpc::HandleMessage(sender, message, entityHandler, behaviorHandler);
    }
    CAiAgent agent;
    int finishedMessages = 0;
};

// A path of points at height 0, with times and distances so that every point counts.
struct TestPath {
    // Times are simply the indices: a path of three points gets 0, 1, 2, and the same buffer
    // serves as the distances. The data pointers are taken after the loop, because a push_back
    // that reallocates would leave earlier ones dangling. An empty list gives three arrays with a
    // count of 0.
    TestPath(std::initializer_list<Vec4> points, int32_t kind) {
        for (const Vec4& p : points) {
            xyzw.insert(xyzw.end(), {p.x, p.y, p.z, 1.0f});
            times.push_back(static_cast<float>(times.size()));
        }
        const auto count = static_cast<int32_t>(times.size());
        path.positions = {count, count, reinterpret_cast<uint8_t*>(xyzw.data())};
        path.positionTimes = {count, count, reinterpret_cast<uint8_t*>(times.data())};
        path.positionDistances = {count, count, reinterpret_cast<uint8_t*>(times.data())};
        path.wrapMode = kind;
    }
    // The path's arrays borrow the vectors' memory, so they are emptied before the path's own
    // destructor runs and it finds no buffer that it does not own.
    ~TestPath() { path.positions = path.positionTimes = path.positionDistances = {}; }
    // Declared before the path, so the buffers exist for as long as it does: members are destroyed
    // in reverse order.
    std::vector<float> xyzw, times;
    CAnimPath path;
};

// Fixture for one behaviour class: it wires an NPC, the behaviour under test and the idle
// locomotion module together by hand, without loading anything. A test sets the parameters, calls
// Place and Start, and then drives the behaviour a frame at a time through Manage.
template <class Behavior>
class BehaviorTest : public zorva::test::ObjectModelTest {
  public:
    BehaviorTest() {
        // The behaviour world is a global setting, so the destructor has to take it back before
        // this fixture's world is destroyed.
        SetBehaviorWorld(&world);
        npc.classDesc = &CNpc::s_ClassDesc;
        npc.name = "Walker";
        behavior.owner = &npc;
        behavior.m_Modules = &modules;
        behavior.classDesc = &Behavior::s_ClassDesc;
        npc.runningBehavior = &behavior;
        locomotion.module.owner = &npc;
        // Modules are looked up by owner and class code; under this key a state that asks for
        // 'NPSD' on this NPC finds the idle module.
        world.modules[{&npc, MakeClassCode("NPSD")}] = &locomotion.module;
        // The stateTime values in the tests are chosen around this step: a state time set to 0.46
        // counts as 0.51 once the frame has run.
        frameTime = 0.05f;
    }
    ~BehaviorTest() override {
        // The order matters: the sub-behaviour is dropped while the world, the modules and the
        // locomotion module still exist. Both modules and locomotion are declared after the
        // behaviour and so are destroyed before it, hence the m_Modules pointer is cleared as
        // well.
        behavior.SetSubBehavior(kNoClassCode, -1);
        behavior.m_Modules = nullptr;
        SetBehaviorWorld(nullptr);
        SetNpcMoveLogging(false);
    }
    // Starts from the identity, so any earlier rotation is lost, and writes w as 1 whatever the
    // argument's w is.
    void Place(const Vec4& at) {
        npc.worldMatrix = kMat44Identity;
        npc.worldMatrix.r[3] = {at.x, at.y, at.z, 1};
    }
    // Begin and then SetState, as a run of the behaviour starts. A start state still at -1 after
    // Begin means the class's default start state. There is no End first, so a second Start on the
    // same fixture is a restart without a stop.
    void Start() {
        int32_t start = -1;
        int32_t arguments[2] = {-1, -1};
        behavior.Begin(nullptr, start, arguments);
        behavior.SetState(start == -1 ? behavior.classDesc->defaultStartState : start);
    }
    // Counts the lines that contain the text, not its occurrences, so a prefix such as "patrol
    // waypoint " counts the lines for all the points together.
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
    // Each visit takes four frames: leave the stand, choose and send out the point, report the
    // goal, act on the arrival. The behaviour must be in its stand on entry and is left there,
    // which is what lets the next visit start. A drawn stand time shorter than one frame would
    // break that count.
    std::vector<int32_t> visited;
    CNpcGuardPathBehavior& b = t.behavior;
    for (size_t i = 0; i < count; ++i) {
        b.stateTime = b.m_StandDuration.value;  // the frame adds its 0.05 s
        b.Manage();
        EXPECT_EQ(b.state, CNpcGuardPathBehavior::kWalkToWaypoint);
        b.Manage();  // the point chosen and sent out
        // Read before the NPC is put on the point, because acting on the arrival may already move
        // the index on.
        visited.push_back(b.m_WaypointIndex);
        EXPECT_FLOAT_EQ(t.npc.moveOrder.destination.x, b.m_TargetPoint.x);
        EXPECT_FLOAT_EQ(t.npc.moveOrder.destination.z, b.m_TargetPoint.z);
        // Nothing moves the NPC in these tests; the walk is replaced by putting it straight on the
        // target.
        t.Place(b.m_TargetPoint);
        b.Manage();  // the order reports its goal reached
        b.Manage();  // the arrival is acted on
        EXPECT_EQ(b.state, CNpcGuardPathBehavior::kStand) << "visit " << i;
    }
    return visited;
}

// The first visit is to the point nearest the start, then the order depends on the kind. From
// (4.1, 5.8) the nearest is point 2 at (4, 6), about 0.22 m away, so going round gives 2, 3, 0, 1.
// From (4.1, 11.8) it is the last point, so back and forth runs down 3, 2, 1, 0 and turns to 1.
// Kinds 0 and 1 both go round.
TEST_F(PatrolTest, PointsAreVisitedBackAndForthOrRoundFromTheNearestPoint) {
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
        // Equal bounds make the drawn stand exactly 0.5 s, well over one frame, as Visits needs.
        behavior.m_StandDuration = {0.5f, 0.5f, 0.5f};
        Place(c.start);
        Start();
        EXPECT_EQ(Visits(*this, c.visits.size()), c.visits) << "kind " << c.kind;
        // The path belongs to this pass of the loop, so the behaviour has to let go of it before
        // it is destroyed.
        behavior.m_Path = nullptr;
    }
}

// One visit to point 0 already leaves the index at 1. The rest of the test shows that neither
// standing, nor starting the walk, nor walking on without arriving moves it again.
TEST_F(PatrolTest, TheArrivalFrameAdvancesOnceAndTheNpcStandsOutItsTimeBeforeWalkingOn) {
    TestPath path({{0, 0, 0, 1}, {0, 0, 6, 1}, {4, 0, 6, 1}}, 1);
    behavior.m_Path = &path.path;
    behavior.m_StandDuration = {0.5f, 0.5f, 0.5f};
    behavior.m_WaypointSpeed = {1.4f, 1.4f, 1.4f};
    SetNpcMoveLogging(true);
    Place({0, 0, 0, 1});
    Start();
    // The agent is asked for mode 1 while the NPC stands and for mode 2 once it walks, as checked
    // again after the stand.
    EXPECT_EQ(npc.agent.requestedMode, 1);
    (void)Visits(*this, 1);
    EXPECT_EQ(behavior.m_WaypointIndex, 1);
    EXPECT_EQ(Logged("NPC Walker: patrol waypoint 0"), 1u);
    // The line for point 1 is written on the arrival at point 0, when the index advances, and not
    // when the walk to it begins.
    EXPECT_EQ(Logged("NPC Walker: patrol waypoint 1"), 1u);
    // Standing: the arrival reported for point 1 is not seen again, and the stand lasts its drawn time (each
    // frame adds 0.05 s).
    behavior.stateTime = 0.2f;
    for (int i = 0; i < 5; ++i)
        behavior.Manage();
    EXPECT_EQ(behavior.state, CNpcGuardPathBehavior::kStand);
    EXPECT_EQ(behavior.m_WaypointIndex, 1);
    EXPECT_FLOAT_EQ(npc.wantedSpeed, 0.0f);
    // One frame brings this to 0.51 s, just past the stand.
    behavior.stateTime = 0.46f;
    behavior.Manage();
    ASSERT_EQ(behavior.state, CNpcGuardPathBehavior::kWalkToWaypoint);
    EXPECT_EQ(npc.agent.requestedMode, 2);
    // The frame that leaves the stand only changes state; the destination and the speed are sent
    // out in this next one.
    behavior.Manage();
    EXPECT_EQ(behavior.m_WaypointIndex, 1);
    EXPECT_FLOAT_EQ(npc.moveOrder.destination.z, 6.0f);
    EXPECT_FLOAT_EQ(npc.wantedSpeed, 1.4f);
    EXPECT_FLOAT_EQ(npc.aiWalkSpeed, 1.4f);
    // An NPC that never gets there keeps walking to the same point.
    for (int i = 0; i < 50; ++i)
        behavior.Manage();
    EXPECT_EQ(behavior.state, CNpcGuardPathBehavior::kWalkToWaypoint);
    EXPECT_EQ(behavior.m_WaypointIndex, 1);
    // Still the two lines for points 0 and 1: the 50 frames without an arrival neither advanced
    // the index nor wrote the line again.
    EXPECT_EQ(Logged("NPC Walker: patrol waypoint "), 2u);
    behavior.m_Path = nullptr;
}

// The speed bounds are given the wrong way round, 3 and then 2, and the draws must still fall
// between 2 and 3. The draws are random, so twenty are taken; the stand with equal bounds is
// compared exactly, since no rounding may creep in.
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
    for (int i = 0; i < 20; ++i) {
        DrawNpcRange(loaded.m_StandDuration);
        DrawNpcRange(loaded.m_WaypointSpeed);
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

// Back and forth over a single point has no second point to turn to, so it is treated like no path
// or an empty one: index -1, speed 0 and one log line for each start. Going round a single point
// is allowed and returns to index 0 each time.
TEST_F(PatrolTest, WithoutAPathOrWithAOnePointBackAndForthPathTheNpcStandsGuardToldOnce) {
    TestPath single({{3, 0, 3, 1}}, CNpcGuardPathBehavior::kBackAndForth);
    TestPath empty({}, 1);
    const CAnimPath* paths[] = {nullptr, &single.path, &empty.path};
    for (const CAnimPath* path : paths) {
        // Cleared for each path, because "told once" is counted for each run and not over the
        // whole test.
        sink.texts.clear();
        behavior.m_Path = path;
        Place({0, 0, 0, 1});
        Start();
        for (int i = 0; i < 40; ++i) {
            // Far past the longest stand the default range of 0 to 1 s can give, so a stand that
            // goes on is due to the path and not to time left over.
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
    // A stand longer than a frame, as the visits count on: the default range draws stands from 0 to 1 s by
    // the NPCs' shared generator, and one under a frame's 0.05 s ends in the arrival's next frame.
    behavior.m_StandDuration = {0.5f, 0.5f, 0.5f};
    Start();
    EXPECT_EQ(Visits(*this, 3), (std::vector<int32_t>{0, 0, 0}));
    behavior.m_Path = nullptr;
}

// ---- Wander

// An active box zone 4 m on a side about the origin.
struct TestZone {
    // The sides of 4 m reach 2 m from the centre, so (1, 0, 1) is inside and (3, 0, 1) is outside.
    // The sphere and the outer bounds are made far larger, so that the box alone decides.
    TestZone() {
        box.width = box.height = box.length = 4.0f;
        zone.inclusive = &box;
        zone.inclusiveCount = 1;
        zone.sphereRadius = 100.0f;
        zone.boxMin = {-100, -100, -100, 1};
        zone.boxMax = {100, 100, 100, 1};
        zone.props = kZoneActiveAtStart | kZoneActive;
    }
    // The zone points at the member box, which it does not own, so the pointer and the count are
    // cleared before the zone is destroyed.
    ~TestZone() {
        zone.inclusive = nullptr;
        zone.inclusiveCount = 0;
    }
    ZoneVolume box;
    CZone zone;
};

// A positive factor multiplies the cost, 2.0 x 0.25 = 0.5, while a negative one rejects the
// candidate. Without a zone the candidate passes and its cost stays as it was.
TEST(WanderFilters, TheZoneFilterScalesOrRejectsAndTheDistanceFilterTakesTheMeanOfItsPoints) {
    TestZone zone;
    CZoneCostFilter zoneFilter;
    zoneFilter.zone = &zone.zone;
    zoneFilter.insideFactor = 0.25f;
    zoneFilter.outsideFactor = -1.0f;
    float cost = 2.0f;
    EXPECT_TRUE(zoneFilter.Evaluate(cost, {1, 0, 1, 1}, nullptr, nullptr, nullptr));
    EXPECT_FLOAT_EQ(cost, 0.5f);
    cost = 2.0f;
    EXPECT_FALSE(zoneFilter.Evaluate(cost, {3, 0, 1, 1}, nullptr, nullptr, nullptr));
    zoneFilter.zone = nullptr;
    cost = 2.0f;
    EXPECT_TRUE(zoneFilter.Evaluate(cost, {3, 0, 1, 1}, nullptr, nullptr, nullptr));
    EXPECT_FLOAT_EQ(cost, 2.0f);

    CDistanceCostFilter distance;
    // Each point holds its position, a radius, the factor within the radius and the factor beyond
    // it. The candidate (1, 0, 1) is 1.41 m from the first point and about 9.06 m from the second,
    // so its cost is (1 + 0.25) / 2 = 0.625.
    distance.points[0] = {{0, 0, 0, 1}, 2.0f, 1.0f, 0.25f};
    distance.points[1] = {{10, 0, 0, 1}, 2.0f, 1.0f, 0.25f};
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
        // Evaluate changes the cost in place, so it has to be set again for each candidate.
        cost = 1.0f;
        EXPECT_TRUE(distance.Evaluate(cost, c.candidate, nullptr, nullptr, nullptr));
        EXPECT_FLOAT_EQ(cost, c.cost) << c.candidate.x << " " << c.candidate.y << " " << c.candidate.z;
    }
}

using WanderTest = BehaviorTest<CNpcGuardZoneBehavior>;

// With the distance fixed at 2.5 m the search radius is 5 m inside the zone or without one, and
// 200 m when the NPC has to find its way back. In that last case both distance factors are 1, so
// distance does not affect the choice; otherwise points beyond 2.5 m from the NPC and from the
// reference position cost a quarter as much.
TEST_F(WanderTest, TheSearchReachesFarOutsideTheZoneAndTwiceTheDistanceInsideOrWithoutOne) {
    TestZone zone;
    struct Case {
        const char* what;
        bool withZone;
        Vec4 at;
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
        // Set after Start, so that a value given to it while starting cannot replace the 7 that
        // the second distance point is checked against.
        behavior.m_ReferencePosition = {7, 0, 7, 1};
        // A fresh request, so the fields checked below come from this StartSearch and not from the
        // case before.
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
            // Evaluating the first filter runs the linked ones too: (10, 0, 0) is turned down by
            // the zone filter, third in the chain. This holds with the NPC inside the zone as well
            // as outside.
            EXPECT_FALSE(s.filters->Evaluate(cost, {10, 0, 0, 1}, nullptr, nullptr, nullptr)) << c.what;
            cost = 1.0f;
            EXPECT_TRUE(s.filters->Evaluate(cost, {1.5f, 0, 1.5f, 1}, nullptr, nullptr, nullptr)) << c.what;
        }
    }
    // The zone is a local of the test and is destroyed before the fixture is.
    behavior.m_Zone = nullptr;
}

// The test plays the part of the search itself, writing request, finished, succeeded and result by
// hand. Finished without succeeded means a failed search and makes the behaviour ask again; both
// together give it a point to walk to.
TEST_F(WanderTest, ItStandsSearchesWalksToTheFoundPointAndStandsAgainAndRetriesAFailedSearch) {
    behavior.m_StandDuration = {1.0f, 1.0f, 1.0f};
    behavior.m_WanderDistance = {2.0f, 2.0f, 2.0f};
    behavior.m_WanderSpeed = {1.4f, 1.4f, 1.4f};
    SetNpcMoveLogging(true);
    Place({0, 0, 0, 1});
    Start();
    ASSERT_EQ(behavior.state, CNpcGuardZoneBehavior::kStand);
    // One frame gives 0.95 s, short of the 1 s stand; the 0.97 s set below gives 1.02 s and ends
    // it.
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
    // Taking the result resets the request for the next search: restart is set and both answer
    // flags are cleared, so the same answer cannot be taken twice.
    EXPECT_EQ(s.restart, 1);
    EXPECT_EQ(s.finished + s.succeeded, 0);
    EXPECT_EQ(npc.agent.requestedMode, 2);
    EXPECT_FLOAT_EQ(npc.moveOrder.destination.x, 1.5f);
    // The radius in the line is the search radius, twice the drawn distance of 2 m.
    EXPECT_EQ(Logged("NPC Walker: wander to (1.50, 0.00, 1.00) radius 4.0"), 1u);
    behavior.Manage();
    EXPECT_FLOAT_EQ(npc.wantedSpeed, 1.4f);
    Place({1.5f, 0, 1.0f, 1});
    // Two frames: the order reports its goal in the first and the behaviour acts on it in the
    // second.
    behavior.Manage();
    behavior.Manage();
    EXPECT_EQ(behavior.state, CNpcGuardZoneBehavior::kStand);
    EXPECT_EQ(npc.agent.requestedMode, 1);
    EXPECT_FLOAT_EQ(npc.wantedSpeed, 0.0f);
    // The next walk measures from where this one began.
    EXPECT_FLOAT_EQ(behavior.m_ReferencePosition.x, 0.0f);
}

// Two ways out of a walk that does not arrive: blocked for more than 8 s, or path state 3 with
// more than 10 s in the state. Exactly 8 s is not enough, and path state 2 does not end the walk
// even after 30 s.
TEST_F(WanderTest, AWalkThatDoesNotArriveEndsWhenBlockedOrStalled) {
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
        // The agent lives through all the cases, so what the case before left in it is cleared
        // first.
        npc.agent.offTrackTime = 0.0f;
        npc.agent.pathState = 0;
        // The target is 20 m away and the NPC does not move, so an arrival cannot be what ends the
        // walk.
        npc.positionSearch.result = {20, 0, 0, 1};
        behavior.SetState(CNpcGuardZoneBehavior::kWalk);
        // A first frame with a clean agent lets the walk begin, so the values put in next are met
        // by a walk already under way.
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

// The zone class has one state more than the path class, in line with its separate search state
// between stand and walk. Both start at index 29, so a change in the number of states inherited
// from the guard would show here.
TEST(NpcPatrolWanderRows, TheClassesRegisterOnTheGuardWithTheirStates) {
    EXPECT_EQ(CNpcGuardPathBehavior::s_ClassDesc.parent, &CNpcGuardBehavior::s_ClassDesc);
    EXPECT_EQ(CNpcGuardPathBehavior::s_ClassDesc.stateCount, 31u);
    EXPECT_EQ(CNpcGuardPathBehavior::s_ClassDesc.defaultStartState, 29);
    EXPECT_EQ(CNpcGuardZoneBehavior::s_ClassDesc.parent, &CNpcGuardBehavior::s_ClassDesc);
    EXPECT_EQ(CNpcGuardZoneBehavior::s_ClassDesc.stateCount, 32u);
    EXPECT_EQ(CNpcGuardZoneBehavior::s_ClassDesc.defaultStartState, 29);
}

// ---- Follow

using Geometry = CNpcFollowBehavior::FollowGeometry;

// The base case for the direction tests: the followed entity stands at the origin looking along
// +z, and the NPC looks along +x so that the two fronts can be told apart. The wanted angle is in
// degrees while the range is in radians, hence the factor on the range alone.
Geometry Facing(int32_t mode, const Vec4& npc) {
    Geometry g;
    g.mode = mode;
    g.followed = {0, 0, 0, 1};
    g.followedFront = {0, 0, 1, 0};
    g.npc = npc;
    g.npcFront = {1, 0, 0, 0};
    g.distance = 2.5f;
    g.angleFromEntity = 180.0f;
    g.angleRange = 30.0f * 0.0174532924f;
    return g;
}

// Expects unit vectors. The dot product is clamped because rounding can push it slightly past 1,
// where acos gives NaN.
float Angle(const Vec4& a, const Vec4& b) {
    return std::acos(std::fmax(-1.0f, std::fmin(1.0f, a.x * b.x + a.y * b.y + a.z * b.z)));
}

// With up along +y and the front along +z, up x F is +x. Mode 1 takes the side nearer the NPC and
// settles a tie in favour of up x F. Mode 2 normalises the offset, (3, 0, 4) / 5 = (0.6, 0, 0.8).
// Mode 3 keeps a bearing 0.3 rad off the rear, since that is less than the 0.52 rad range.
TEST(FollowGeometry, EachModesDirectionFromTheFollowedEntity) {
    const Vec4 upCrossF = {1, 0, 0, 0}, fCrossUp = {-1, 0, 0, 0};
    struct Case {
        const char* what;
        Geometry g;
        Vec4 u;
    } cases[] = {
        {"mode 1 straight behind: both sides equally near, up x F", Facing(1, {0, 0, -3, 1}), upCrossF},
        {"mode 1 on the right", Facing(1, {-2, 0, 1, 1}), fCrossUp},
        {"mode 1 on the left", Facing(1, {2, 0, 1, 1}), upCrossF},
        {"mode 2 keeps the bearing", Facing(2, {3, 0, 4, 1}), {0.6f, 0, 0.8f, 0}},
        {"mode 2 on the followed entity: its own front", Facing(2, {0, 0, 0, 1}), {1, 0, 0, 0}},
        {"mode 3 inside the sector keeps the bearing",
         Facing(3, {std::sin(0.3f), 0, -std::cos(0.3f), 1}),
         {std::sin(0.3f), 0, -std::cos(0.3f), 0}},
    };
    for (const Case& c : cases) {
        const Vec4 u = CNpcFollowBehavior::FollowDirection(c.g);
        EXPECT_NEAR(u.x, c.u.x, 1e-4f) << c.what;
        EXPECT_NEAR(u.y, c.u.y, 1e-4f) << c.what;
        EXPECT_NEAR(u.z, c.u.z, 1e-4f) << c.what;
    }
}

// The range reaches 30 degrees to each side of the wanted bearing. For 0.9 rad the result lies
// 0.5236 rad from the rear and 0.9 - 0.5236 = 0.3764 rad from the NPC; the wrong edge would give
// the sum, 1.4236, so the second check settles the side.
TEST(FollowGeometry, ModeThreeClampsABearingOutsideTheSectorToItsNearerEdge) {
    const Vec4 wanted = {0, 0, -1, 0};  // behind the followed entity (180 degrees)
    for (float bearing : {0.9f, -0.9f, 1.6f, -2.5f}) {
        const Vec4 c = {std::sin(bearing), 0, -std::cos(bearing), 0};
        const Vec4 u = CNpcFollowBehavior::FollowDirection(Facing(3, {2.0f * c.x, 0, 2.0f * c.z, 1}));
        // On the sector's edge, 30 degrees from the wanted bearing, on the NPC's side of it.
        EXPECT_NEAR(Angle(u, wanted), 0.5235988f, 1e-4f) << bearing;
        EXPECT_NEAR(Angle(u, c), std::fabs(bearing) - 0.5235988f, 1e-4f) << bearing;
    }
}

// The danger point is first brought to the followed entity's height: (3, 5, 4) becomes (3, 1, 4),
// and the way from it to (0, 1, 0) is (-3, 0, -4) / 5. Without the levelling the direction would
// point downwards. Danger takes the place of the mode, which would have chosen the side here.
TEST(FollowGeometry, InDangerTheDirectionLeadsAwayFromTheDangerPointAtTheFollowedEntitysHeight) {
    Geometry g = Facing(1, {-2, 0, 1, 1});
    g.followed = {0, 1.0f, 0, 1};
    g.danger = true;
    g.dangerPoint = {3, 5, 4, 1};
    Vec4 u = CNpcFollowBehavior::FollowDirection(g);
    EXPECT_NEAR(u.x, -0.6f, 1e-4f);
    EXPECT_NEAR(u.y, 0.0f, 1e-4f);
    EXPECT_NEAR(u.z, -0.8f, 1e-4f);
    // A danger point on the followed entity (within 0.001 once levelled): behind him.
    g.dangerPoint = {0.0005f, 7, 0, 1};
    u = CNpcFollowBehavior::FollowDirection(g);
    EXPECT_NEAR(u.z, -1.0f, 1e-4f);
    EXPECT_NEAR(u.x, 0.0f, 1e-4f);
}

// The lead depends on the direction of the velocity and not on the speed: (3, 0, 4) has the unit
// direction (0.6, 0, 0.8), and half a metre of it adds 0.3 and 0.4. A zero velocity has no
// direction and leaves the point unchanged.
TEST(FollowGeometry, TheFollowPointLeadsHalfAMetreAlongTheVelocity) {
    const Vec4 q = {1, 0, 1, 1};
    Vec4 led = CNpcFollowBehavior::LeadAlongVelocity(q, {0, 0, 4, 0});
    EXPECT_FLOAT_EQ(led.z, 1.5f);
    EXPECT_FLOAT_EQ(led.x, 1.0f);
    led = CNpcFollowBehavior::LeadAlongVelocity(q, {3, 0, 4, 0});
    EXPECT_FLOAT_EQ(led.x, 1.3f);
    EXPECT_FLOAT_EQ(led.z, 1.4f);
    led = CNpcFollowBehavior::LeadAlongVelocity(q, {0, 0, 0, 0});
    EXPECT_FLOAT_EQ(led.x, 1.0f);
    EXPECT_FLOAT_EQ(led.z, 1.0f);
}

// AngleRange is written in degrees and kept in radians, 30 becoming 0.5236 and 90 becoming 1.5708,
// while AngleFromEntity stays in degrees. The explicit false shows that a key in the tree
// overrides a default of true.
TEST(FollowParams, TheKeysTheirDefaultsAndTheAngleRangeInRadians) {
    CNpcFollowParams defaults;
    defaults.Read(Root(ItemTree(R"({"name": "Flags", "type": "UINT32", "value": 0})")));
    EXPECT_FLOAT_EQ(defaults.distanceToEntity, 4.0f);
    EXPECT_FLOAT_EQ(defaults.angleFromEntity, 180.0f);
    EXPECT_FLOAT_EQ(defaults.distFromTargetToTeleport, 50.0f);
    EXPECT_FLOAT_EQ(defaults.angleRange, 0.5235988f);
    EXPECT_TRUE(defaults.useEntityVelocity);
    EXPECT_TRUE(defaults.useDangerPositionning);
    EXPECT_EQ(defaults.followPosition, 0);
    CNpcFollowParams read;
    read.Read(Root(ItemTree(
        R"({"name": "EntityToFollow", "type": "UINT64", "value": "0x454E540000000100"},
           {"name": "FollowPosition", "type": "SINT32", "value": 1},
           {"name": "DistanceToEntity", "type": "FLOAT", "value": 2.5},
           {"name": "AngleRange", "type": "FLOAT", "value": 90.0},
           {"name": "UseDangerPositionning", "type": "BOOL", "value": false},
           {"name": "TeleportFlags", "type": "SINT32", "value": 6})")));
    EXPECT_EQ(read.entityToFollow, 0x454E540000000100ull);
    EXPECT_EQ(read.followPosition, 1);
    EXPECT_FLOAT_EQ(read.distanceToEntity, 2.5f);
    EXPECT_NEAR(read.angleRange, 1.5707964f, 1e-6f);
    EXPECT_FALSE(read.useDangerPositionning);
    EXPECT_EQ(read.teleportFlags, 6);
}

// The hero, the follower count and the teleport and visibility hooks are global, so they are saved
// here and restored in the destructor; otherwise one test's hero or hook would leak into the next.
class FollowTest : public BehaviorTest<CNpcFollowBehavior> {
  public:
    FollowTest() {
        savedHero = g_Hero;
        savedTeleport = CNpcFollowBehavior::s_TryTeleportNear;
        savedDrawn = CNpcGotoBehavior::s_IsDrawn;
        savedView = CNpcGotoBehavior::s_SphereInView;
        savedCount = g_NbFollowingNpc;
        // The counts checked in the tests are absolute, so they have to start from zero.
        g_NbFollowingNpc = 0;
        hero.classDesc = &CNpc::s_ClassDesc;
        g_Hero = &hero;
        behavior.m_Followed = &hero;
        behavior.m_TravelSpeed = 2.0f;
        CNpcGotoBehavior::s_IsDrawn = nullptr;
        // Without a view hook the NPC counts as unseen, which the teleport cases below rely on.
        CNpcGotoBehavior::s_SphereInView = nullptr;
    }
    ~FollowTest() override {
        g_Hero = savedHero;
        g_NbFollowingNpc = savedCount;
        CNpcFollowBehavior::s_TryTeleportNear = savedTeleport;
        CNpcGotoBehavior::s_IsDrawn = savedDrawn;
        CNpcGotoBehavior::s_SphereInView = savedView;
    }
    void PlaceHero(const Vec4& at) {
        hero.worldMatrix = kMat44Identity;
        hero.worldMatrix.r[3] = at;
    }
    AgentNpc hero;
    CActorEntity* savedHero = nullptr;
    bool (*savedTeleport)(CNpc&, const CEntity&, float) = nullptr;
    bool (*savedDrawn)(const CNpc&) = nullptr;
    bool (*savedView)(const Vec4&, float) = nullptr;
    int32_t savedCount = 0;
};

// The count changes in Begin and End, and each behaviour is counted at most once: a second Begin
// does not add, a second End does not subtract. Following anyone but the hero leaves the count
// alone.
TEST_F(FollowTest, EachRunningFollowerOfTheHeroCountsOnceAndStoppingOneTakesItOff) {
    CNpcFollowBehavior second;
    AgentNpc other;
    other.classDesc = &CNpc::s_ClassDesc;
    second.owner = &other;
    second.classDesc = &CNpcFollowBehavior::s_ClassDesc;
    second.m_Followed = &hero;
    Start();
    EXPECT_EQ(g_NbFollowingNpc, 1);
    Start();  // started again without a stop: still one
    EXPECT_EQ(g_NbFollowingNpc, 1);
    int32_t start = -1, arguments[2] = {-1, -1};
    // Begin is called directly, without entering a state, because the counting does not need one.
    second.Begin(nullptr, start, arguments);
    EXPECT_EQ(g_NbFollowingNpc, 2);
    second.End(nullptr);
    EXPECT_EQ(g_NbFollowingNpc, 1);
    second.End(nullptr);
    EXPECT_EQ(g_NbFollowingNpc, 1);
    // One following someone else does not count.
    CNpcFollowBehavior third;
    third.owner = &other;
    third.classDesc = &CNpcFollowBehavior::s_ClassDesc;
    third.m_Followed = &other;
    third.Begin(nullptr, start, arguments);
    EXPECT_EQ(g_NbFollowingNpc, 1);
    third.End(nullptr);
    behavior.End(nullptr);
    EXPECT_EQ(g_NbFollowingNpc, 0);
}

// The side follow point is the hero's x less the distance, 10 - 2.5 = 7.5, at his own z. The
// search is centred on the NPC, not on that point, and the speed then comes from the distance to
// the spot found.
TEST_F(FollowTest, TheSearchAsksNearTheFollowPointAndTheWalkSpeedGrowsWithTheDistanceLeft) {
    behavior.m_Params.followPosition = 1;
    behavior.m_Params.distanceToEntity = 2.5f;
    // With the velocity used, the point could be led forward and would no longer be exactly beside
    // him.
    behavior.m_Params.useEntityVelocity = false;
    PlaceHero({10, 0, 10, 1});
    Place({7, 0, 9, 1});
    Start();
    ASSERT_EQ(behavior.state, CNpcFollowBehavior::kFollow);
    behavior.Manage();
    // The follow point at his side nearer the NPC (up x F: -x), the search around the NPC.
    EXPECT_FLOAT_EQ(behavior.m_FollowPoint.x, 7.5f);
    EXPECT_FLOAT_EQ(behavior.m_FollowPoint.z, 10.0f);
    const CNpcPositionSearchRequest& s = npc.positionSearch;
    EXPECT_EQ(s.request, 1);
    EXPECT_FLOAT_EQ(s.radius, 20.0f);
    EXPECT_EQ(s.budget, 500);
    EXPECT_FLOAT_EQ(s.origin.x, 7.0f);
    ASSERT_EQ(s.selector, &behavior.m_Candidates);
    // Two places to start the search from: the follow point at a cost of 0.1, and the NPC's own
    // position at 100, so the first is strongly preferred and the second remains as a fallback.
    ASSERT_EQ(behavior.m_Candidates.count, 2);
    EXPECT_FLOAT_EQ(behavior.m_Candidates.points[0].x, 7.5f);
    EXPECT_FLOAT_EQ(behavior.m_Candidates.startCosts[0], 0.1f);
    EXPECT_FLOAT_EQ(behavior.m_Candidates.points[1].x, 7.0f);
    EXPECT_FLOAT_EQ(behavior.m_Candidates.startCosts[1], 100.0f);
    ASSERT_EQ(s.filters, &behavior.m_DistanceTargetFilter);
    EXPECT_EQ(behavior.m_DistanceTargetFilter.next, &behavior.m_ProximityFilter);
    EXPECT_EQ(behavior.m_ProximityFilter.next, &behavior.m_SightFilter);
    EXPECT_FLOAT_EQ(behavior.m_ProximityFilter.nearFactor, 5.0f);
    EXPECT_FLOAT_EQ(behavior.m_ProximityFilter.margin, 0.5f);
    EXPECT_FLOAT_EQ(behavior.m_SightFilter.points[0].failFactor, 1000.0f);
    // The distance-target filter: the follow point itself costs 1 + 2 x |2 - 2.5| / 3 + ... at each point.
    float cost = 1.0f;
    ASSERT_TRUE(behavior.m_DistanceTargetFilter.Evaluate(cost, {7.5f, 0, 10, 1}, nullptr, nullptr, nullptr));
    // From the candidate (7.5, 10) to the NPC at (7, 9), about 1.118 m.
    const float toNpc = std::hypot(0.5f, 1.0f);
    EXPECT_NEAR(cost, 1.0f + (1.0f + 10.0f * 0.5f / 3.0f) + (1.0f + toNpc / 3.0f), 1e-5f);
    // No result yet: the NPC stands.
    EXPECT_FLOAT_EQ(npc.wantedSpeed, 0.0f);
    // The search answers a spot 0.5 m away while the hero stands: over 1 m that is half the speed range.
    npc.positionSearch.finished = npc.positionSearch.succeeded = 1;
    npc.positionSearch.result = {7.5f, 0, 9, 1};
    behavior.Manage();
    EXPECT_FLOAT_EQ(behavior.m_SearchResult.x, 7.5f);
    // 0.5 m out of 1 m, times the travel speed of 2, gives 1.
    EXPECT_NEAR(npc.wantedSpeed, 1.0f, 1e-4f);
    EXPECT_FLOAT_EQ(npc.moveOrder.destination.x, 7.5f);
    EXPECT_EQ(npc.positionSearch.request, 1);  // the next search asked at once
}

// Three conditions have to hold together: teleport flags that allow it, an NPC out of view, and a
// followed entity far enough away, with the limit somewhere between 40 and 60 m. Each of the other
// cases takes one condition away. The state stays kFollow after a teleport too.
TEST_F(FollowTest, FarBehindAndUnseenWithTeleportsAllowedTheNpcIsPutNearTheFollowedEntity) {
    // Static, because the hook is a plain function pointer and a lambda turned into one cannot
    // capture a local.
    static int teleports = 0;
    teleports = 0;
    CNpcFollowBehavior::s_TryTeleportNear = [](CNpc&, const CEntity&, float) {
        ++teleports;
        return true;
    };
    behavior.m_Params.followPosition = 1;
    PlaceHero({0, 0, 60, 1});
    Place({0, 0, 0, 1});
    struct Case {
        const char* what;
        int32_t flags;
        bool seen;
        float behind;
        int expected;
    } cases[] = {
        {"60 m, unseen, flags 1", 1, false, 60.0f, 1},
        {"60 m, seen", 1, true, 60.0f, 0},
        {"60 m, unseen, flags 0", 0, false, 60.0f, 0},
        {"40 m, unseen", 1, false, 40.0f, 0},
    };
    for (const Case& c : cases) {
        teleports = 0;
        behavior.m_Params.teleportFlags = c.flags;
        PlaceHero({0, 0, c.behind, 1});
        // Named as a function pointer first, because a lambda and nullptr have no common type in
        // the conditional below.
        bool (*inView)(const Vec4&, float) = [](const Vec4&, float) { return true; };
        CNpcGotoBehavior::s_SphereInView = c.seen ? inView : nullptr;
        Start();
        behavior.Manage();
        EXPECT_EQ(teleports, c.expected) << c.what;
        EXPECT_EQ(behavior.state, CNpcFollowBehavior::kFollow) << c.what;
    }
}

// The argument of AverageRememberedNpcs is the time that has passed, added to the ages. Equal ages
// give equal weights, so the first mean lies midway at 5. Seeing a again puts its age back to 0
// while b stays at 2 s, so the weights are 4 and 3 and the mean is (0 x 4 + 10 x 3) / 7, about
// 4.29.
TEST_F(FollowTest, RememberedNpcsWeighTheDangerPointByAgeAndAreForgottenAfterEightSeconds) {
    AgentNpc a, b, c, d, e;
    a.worldMatrix.r[3] = {0, 0, 0, 1};
    b.worldMatrix.r[3] = {10, 0, 0, 1};
    behavior.RememberNpc(&a);
    behavior.RememberNpc(&b);
    // Both new: weight 4 each, the middle.
    Vec4 p = behavior.AverageRememberedNpcs(2.0f);
    EXPECT_NEAR(p.x, 5.0f, 1e-5f);
    // a seen again (age 0, weight 4), b 2 s old (weight 3): 30 / 7.
    behavior.RememberNpc(&a);
    p = behavior.AverageRememberedNpcs(0.0f);
    EXPECT_NEAR(p.x, 30.0f / 7.0f, 1e-4f);
    // Four slots: the fifth takes the oldest's (b's).
    for (AgentNpc* n : {&c, &d})
        behavior.RememberNpc(n);
    // Slot 0 holds a, the first one remembered. At 1 s it is older than c and d but younger than b
    // at 2 s, so b is the one that gives way to e.
    behavior.m_Remembered[0].age = 1.0f;  // a
    behavior.RememberNpc(&e);
    int holdsB = 0, holdsE = 0;
    for (const auto& r : behavior.m_Remembered) {
        holdsB += r.entity.value == &b;
        holdsE += r.entity.value == &e;
    }
    EXPECT_EQ(holdsB, 0);
    EXPECT_EQ(holdsE, 1);
    // Older than 8 s: forgotten; none left: the zero point.
    for (auto& r : behavior.m_Remembered)
        r.age = 8.5f;
    p = behavior.AverageRememberedNpcs(0.05f);
    EXPECT_FLOAT_EQ(p.x, 0.0f);
    // The w of 0 sets this point apart from the positions put in, which carry a w of 1.
    EXPECT_FLOAT_EQ(p.w, 0.0f);
    for (const auto& r : behavior.m_Remembered)
        EXPECT_EQ(r.entity.value, nullptr);
}

// No 'NPHF' module is in the world here, so the request switches the danger mode off, even where
// it was on. With danger positioning allowed the NPC goes on following; with it disallowed the
// same message sends him to state 10. A vehicle exit changes the state only when he is inside the
// vehicle.
TEST_F(FollowTest, HideAndFleeWithoutAHideAndFleeModuleKeepsDangerOffAndAVehicleExitLeavesTheVehicle) {
    behavior.m_Params.followPosition = 1;
    PlaceHero({0, 0, 10, 1});
    Start();
    behavior.m_DangerMode = 1;
    CMsgNpcHideAndFlee hide;
    EXPECT_EQ(behavior.OnMsgNpcHideAndFlee(nullptr, hide), 1);
    EXPECT_EQ(behavior.m_DangerMode, 0);
    EXPECT_EQ(behavior.state, CNpcFollowBehavior::kFollow) << "danger positioning answers it";
    behavior.m_Params.useDangerPositionning = false;
    behavior.OnMsgNpcHideAndFlee(nullptr, hide);
    EXPECT_EQ(behavior.state, 10) << "without danger positioning the NPC hides";
    CMsgVehicleExit exit;
    behavior.SetState(CNpcFollowBehavior::kFollow);
    EXPECT_EQ(behavior.OnMsgVehicleExit(nullptr, exit), 0);
    EXPECT_EQ(behavior.state, CNpcFollowBehavior::kFollow) << "only from inside the vehicle";
    // Assigned directly instead of through SetState, so that none of the work of entering the
    // state is needed to test the exit.
    behavior.state = CNpcFollowBehavior::kInVehicle;
    behavior.OnMsgVehicleExit(nullptr, exit);
    EXPECT_EQ(behavior.state, CNpcFollowBehavior::kLeaveVehicle);
}

// With the NPC's hide-and-flee module among its behaviours, the request turns danger positioning on (the
// voice line of its sub-state comes first); without danger positioning the same request makes him hide.
TEST_F(FollowTest, HideAndFleeWithAHideAndFleeModuleTurnsDangerOn) {
    // Any behaviour under the hide-and-flee tag stands for the module here.
    CCharacterBehavior hide;
    hide.owner = &npc;
    // The entry points at a local of this test while the world belongs to the fixture and lives
    // longer, so it must be erased before the test ends.
    world.modules[{&npc, MakeClassCode("NPHF")}] = &hide;
    behavior.m_Params.followPosition = 1;
    PlaceHero({0, 0, 10, 1});
    Start();
    CMsgNpcHideAndFlee request;
    EXPECT_EQ(behavior.OnMsgNpcHideAndFlee(nullptr, request), 1);
    EXPECT_EQ(behavior.m_DangerMode, 1);
    EXPECT_EQ(behavior.m_DangerSubState, 1);
    EXPECT_EQ(behavior.state, CNpcFollowBehavior::kFollow)
        << "he keeps following, on the far side of the danger";
    world.modules.erase({&npc, MakeClassCode("NPHF")});
    // The same message again, with only the module missing, so the change in the danger mode can
    // be put down to that alone.
    behavior.OnMsgNpcHideAndFlee(nullptr, request);
    EXPECT_EQ(behavior.m_DangerMode, 0) << "the module gone, danger positioning goes off";
    EXPECT_EQ(behavior.m_DangerSubState, 0);
    // Done here because the local module is destroyed when the test body ends, before the
    // fixture's destructor drops the sub-behaviour.
    behavior.SetSubBehavior(kNoClassCode, -1);
}

// ---- Lead

class LeadTest : public BehaviorTest<CNpcFollowMeBehavior> {
  public:
    // Four points 5 m apart along +z. The led entity and the path are passed to the behaviour by
    // address, which is possible before a test places them.
    LeadTest() : path({{0, 0, 0, 1}, {0, 0, 5, 1}, {0, 0, 10, 1}, {0, 0, 15, 1}}, 0) {
        led.classDesc = &CNpc::s_ClassDesc;
        behavior.m_LeadTarget = &led;
        behavior.m_Path = &path.path;
        behavior.m_TravelSpeed = 1.4f;
        // The NPC stands on his way between the first two points.
        Place({0, 0, 2, 1});
    }
    // The path is a member of this class and is gone by the time the base fixture's destructor
    // uses the behaviour, so the pointer is cleared first.
    ~LeadTest() override { behavior.m_Path = nullptr; }
    void PlaceLed(float z) {
        led.worldMatrix = kMat44Identity;
        led.worldMatrix.r[3] = {0, 0, z, 1};
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i)
            behavior.Manage();
    }
    AgentNpc led;
    TestPath path;
};

// The two limits keep him from switching back and forth: between 3 and 6 m he goes on with
// whatever he was doing. So 5 m after leading still leads, while 3.0 m after waiting still waits.
TEST_F(LeadTest, HeWaitsBeyondSixMetresAndLeadsOnOnlyWithinThree) {
    PlaceLed(1.0f);
    Start();
    ASSERT_EQ(behavior.state, CNpcGotoBehavior::kMoveToDestination);
    struct Step {
        float ledZ;
        int32_t state;
    } steps[] = {
        {-3.9f, CNpcGotoBehavior::kMoveToDestination},  // 5.9 m behind
        {-4.1f, CNpcFollowMeBehavior::kWait},           // 6.1 m
        {-1.0f, CNpcFollowMeBehavior::kWait},           // 3.0 m: not nearer than 3
        {-0.9f, CNpcGotoBehavior::kMoveToDestination},  // 2.9 m
        {-3.0f, CNpcGotoBehavior::kMoveToDestination},  // 5 m: leads on
        {-4.5f, CNpcFollowMeBehavior::kWait},
    };
    // The steps build on one another: the state left by one is where the next begins, so their
    // order is part of the test. He stays at z = 2 throughout, and the distance changes through
    // the led entity alone.
    for (const Step& s : steps) {
        PlaceLed(s.ledZ);
        Frames(1);
        EXPECT_EQ(behavior.state, s.state) << "led at " << s.ledZ;
    }
    // Waiting he stands and turns to the led entity.
    EXPECT_FLOAT_EQ(npc.wantedSpeed, 0.0f);
    EXPECT_LT(npc.wantedFaceDirection.z, -0.99f);
}

TEST_F(LeadTest, WithFetchingHeGoesBackAfterFiveSecondsOfWaitingAndWithoutItWaitsOn) {
    // The run without fetching comes first because it leaves him at z = 2. The run with it ends at
    // z = -5.2, only 2.8 m from the led entity, where he would have no cause to wait.
    for (int32_t flags : {0, 1}) {
        behavior.m_FollowMeFlags = flags;
        // 10 m behind him, past the 6 m limit, so the first frame already makes him wait.
        PlaceLed(-8.0f);
        Start();
        Frames(1);
        ASSERT_EQ(behavior.state, CNpcFollowMeBehavior::kWait) << flags;
        Frames(99);  // 5.0 s waited (each frame 0.05 s)
        EXPECT_EQ(behavior.state, CNpcFollowMeBehavior::kWait) << flags;
        EXPECT_EQ(behavior.m_FindMode, 0) << flags;
        // Carries the wait past 5 s, with a little room for the rounding of many added 0.05 s
        // steps.
        Frames(3);
        if (flags == 0) {
            // Another 20 s, four times the delay, to show that without the flag he does not go
            // back at all.
            Frames(400);
            EXPECT_EQ(behavior.state, CNpcFollowMeBehavior::kWait);
            continue;
        }
        ASSERT_EQ(behavior.state, CNpcGotoBehavior::kMoveToDestination);
        EXPECT_EQ(behavior.m_FindMode, 1);
        Frames(1);
        // Fetching: he walks to the led entity.
        EXPECT_FLOAT_EQ(npc.moveOrder.destination.z, -8.0f);
        EXPECT_GT(npc.wantedSpeed, 0.0f);
        EXPECT_LT(npc.wantedMoveDirection.z, -0.99f);
        // 3.1 m from the led entity, so he keeps fetching; at 3.0 m, set next, fetching ends.
        Place({0, 0, -4.9f, 1});
        Frames(1);
        EXPECT_EQ(behavior.state, CNpcGotoBehavior::kMoveToDestination);
        Place({0, 0, -5.0f, 1});
        Frames(1);
        ASSERT_EQ(behavior.state, CNpcFollowMeBehavior::kWait);
        EXPECT_EQ(behavior.m_FindMode, 0);
        // At 3.0 m he only waits, since leading on needs less than 3 m; 2.8 m lets him start
        // again.
        Place({0, 0, -5.2f, 1});
        Frames(1);
        EXPECT_EQ(behavior.state, CNpcGotoBehavior::kMoveToDestination);
    }
}

// Each pass first sees the point chosen, then puts him on it with the led entity 1 m behind, close
// enough not to make him wait. The finished count is still 0 when the fourth point is chosen, so
// the message can only come from arriving there.
TEST_F(LeadTest, AlongFourPointsTheArrivalIsToldOnceAtTheFourth) {
    SetNpcMoveLogging(true);
    Place({0, 0, 0.1f, 1});
    PlaceLed(-0.5f);
    Start();
    for (int32_t point = 0; point < 4; ++point) {
        Frames(1);
        EXPECT_EQ(behavior.m_WaypointIndex, point);
        EXPECT_EQ(npc.finishedMessages, 0) << point;
        const Vec4 at = behavior.m_WaypointPosition;
        Place(at);
        PlaceLed(at.z - 1.0f);
        // One frame reports the goal, the next acts on it.
        Frames(2);
    }
    // Further frames on the last point, to show that the arrival is not told again.
    Frames(5);
    EXPECT_EQ(npc.finishedMessages, 1);
    EXPECT_EQ(behavior.m_WaypointIndex, 3);
    // The 1.00 m is the gap to the led entity set in the last pass.
    EXPECT_EQ(Logged("NPC Walker: lead finished at 1.00 m (waypoint 3)"), 1u);
}

// Each case removes one thing and keeps the other, so the log line names the true cause. The ten
// frames show that finishing at once is not repeated in the frames after it.
TEST_F(LeadTest, WithNothingToLeadOrAnEmptyPathItFinishesAtOnceToldOnce) {
    TestPath empty({}, 0);
    struct Case {
        const char* what;
        CEntity* ledEntity;
        const CAnimPath* along;
        const char* told;
    } cases[] = {
        {"no led entity", nullptr, &path.path, "NPC Walker: lead has no entity to lead; finished"},
        {"an empty path", &led, &empty.path, "NPC Walker: lead has an empty path; finished"},
    };
    for (const Case& c : cases) {
        sink.texts.clear();
        // The NPC and the log are shared by both cases, so both counts start again here.
        npc.finishedMessages = 0;
        behavior.m_LeadTarget = c.ledEntity;
        behavior.m_Path = c.along;
        Start();
        Frames(10);
        EXPECT_EQ(npc.finishedMessages, 1) << c.what;
        EXPECT_EQ(Logged(c.told), 1u) << c.what;
        EXPECT_FLOAT_EQ(npc.wantedSpeed, 0.0f) << c.what;
    }
    // The empty path is a local and is destroyed before the fixture's destructor clears this
    // pointer.
    behavior.m_Path = nullptr;
}

}  // namespace
}  // namespace npc_patrol_wander_test
