// Cheapest-first walks of a small graph through both handle strategies, their limits, a graph that changes
// under a walk, and the pools of instances made from a traversal configuration.
#include "engine/ai/nav/graph_traversal.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/ai/ai_log.h"
#include "engine/ai/class_registry.h"
#include "engine/ai/nav/graph_fixture.h"
#include "engine/ai/time_manager.h"
#include "engine/ai/world_definition.h"
#include "engine/platform/oxlib.h"

namespace {

using namespace graph_fixture;
using Kaim::CMeshVec;
using Kaim::CWorldDefinition;

// Keeps only the text of each message, so that a test can search afterwards for what was told; the
// other arguments are dropped.
struct Lines : oxLogSink {
    std::vector<std::string> lines;
    uint32_t Output(int, const char*, const char*, int, const char* text) override {
        lines.emplace_back(text);
        return 0;
    }
};

// Records each visit; stops at one node when told.
struct Recording final : Kaim::CHierarchicalGraphTraversal {
    const Kaim::CMetaClass* GetMetaClass() const override { return nullptr; }
    std::vector<std::pair<uint32_t, float>> visits;
    // No node of the fixture has this id, so unless a test sets it VisitNode returns true at each
    // node and the walk runs to its end.
    uint32_t stopAt = 0xFFFFFFFFu;
    // The visit is recorded before the check, so the node that stops the walk is itself in the
    // list: with stopAt = B the visits are A, B.
    bool VisitNode() override {
        visits.push_back({CurrentNodeId(), CurrentCost()});
        return CurrentNodeId() != stopAt;
    }
};
// The cast to the base must come before the change to void*: a void* may only be cast back to the
// pointer type it was made from, and users of the factory know the base, not Recording.
void* NewRecording(const Kaim::CFactoryArgs&) {
    return static_cast<Kaim::CHierarchicalGraphTraversal*>(new Recording());
}

// Values are passed as text so that a test can also give ones that do not parse, such as "far" or
// "2.5". Tests pass *Configuration(...) as a temporary that dies at the end of the statement, so a
// walk or pool must take what it needs during the call and keep no reference to the definition.
std::unique_ptr<CWorldDefinition> Configuration(const char* strategy, const char* maxDistance = "500",
                                                const char* count = "3") {
    auto made = std::make_unique<CWorldDefinition>();
    CWorldDefinition& c = *made;
    c.SetTag("Traversal");
    c.SetName("Walk");
    c.AddChildWithText("Class", "CRecording");
    c.AddChildWithText("InstanceCount", count);
    c.AddChildWithText("AperiodicTask", "TaskWalk");
    c.AddChildWithText("MaxDistance", maxDistance);
    // The strategy is optional: with a null one the child is left out, and a walk initialized that
    // way still runs.
    if (strategy) c.AddChild("HandleStrategy").AddChildWithText("Class", strategy);
    return made;
}

struct GraphWalk : ::testing::Test {
    // Ties the Class text written by Configuration to the factory, so a pool can make Recording
    // instances from the name alone.
    Kaim::CMetaClass recording{Kaim::EClassKind::kHierarchicalTraversal, "CRecording", &NewRecording,
                               nullptr};
    oxLogChannel channel{"walk test", 1, 0, 0};
    Lines log;
    GraphFile file;
    Kaim::CHierarchicalGraph graph{"TEST", false};

    void SetUp() override {
        ASSERT_TRUE(Kaim::InitClassRegistries());
        ASSERT_GE(Kaim::ClassRegistry(recording.kind).Register(&recording), 0);
        // The sink is in place before the graph is loaded, so a refusal during the load is caught
        // in the log too.
        channel.SetSink(&log);
        Kaim::SetLogChannel(&channel);
        ASSERT_TRUE(file.Load(graph));
    }
    // The channel and its sink are members and die with the fixture, so the global pointer to them
    // has to be cleared first.
    void TearDown() override { Kaim::SetLogChannel(nullptr); }
    // Counts the lines that hold the text anywhere, each line once at most. Tests compare with
    // exactly 1, which catches a message told twice as well as a missing one.
    int Told(const std::string& text) const {
        int n = 0;
        for (const std::string& line : log.lines)
            n += line.find(text) != std::string::npos;
        return n;
    }
};

const char* const kStrategies[] = {"CHierarchicalFlatHandleStrategy", "CHierarchicalSimpleHandleStrategy"};

TEST_F(GraphWalk, EveryReachableNodeComesOnceCheapestFirstAcrossTilesWithEitherStrategy) {
    for (const char* strategy : kStrategies) {
        SCOPED_TRACE(strategy);
        Recording walk;
        ASSERT_TRUE(walk.Initialize(*Configuration(strategy)));
        EXPECT_STREQ(walk.HandleStrategy()->GetMetaClass()->name, strategy);
        // The start point is about 0.7 m from A at the origin, close enough for A to be taken as
        // the start node with cost 0.
        ASSERT_TRUE(walk.Start(graph, CMeshVec{0.5f, 0.0f, 0.5f}, nullptr));
        EXPECT_TRUE(walk.Running());
        EXPECT_FALSE(walk.Finished());
        // Slices of two nodes cut the five visits into at least three calls, so the order and the
        // costs must survive from one Advance to the next.
        while (walk.Advance(2)) {
        }
        EXPECT_FALSE(walk.Running());
        EXPECT_TRUE(walk.Finished());
        // D is nearer through B (20) than through C (40); E lies across the tile border; the island never
        // comes. Equal costs go by node id.
        const std::vector<std::pair<uint32_t, float>> expected = {
            {A, 0.0f}, {B, 10.0f}, {C, 10.0f}, {D, 20.0f}, {E, 30.0f}};
        EXPECT_EQ(walk.visits, expected);
        CMeshVec path[8];
        const CMeshVec e{20.0f, 0.0f, 10.0f};
        // The four points are the nodes A, B, D and E. The way begins at the start node's own
        // place (0, 0), not at the point (0.5, 0.5) given to Start.
        ASSERT_EQ(walk.PathTo(&e, path, 8), 4);
        const float xs[4] = {0, 10, 10, 20}, zs[4] = {0, 0, 10, 10};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(path[i].x, xs[i]) << i;
            EXPECT_EQ(path[i].z, zs[i]) << i;
        }
        // A short buffer keeps the start's end of the way.
        ASSERT_EQ(walk.PathTo(&e, path, 2), 2);
        // With room for two points the way holds A and B, so the last one is B at (10, 0) and not
        // the goal.
        EXPECT_EQ(path[1].x, 10.0f);
        EXPECT_EQ(path[1].z, 0.0f);
    }
}

// The flat strategy holds a record for each node of the loaded tiles and none beyond them: an id one past a
// tile's last node, or of a tile that is not loaded, has no handle (it must not alias the next tile's node).
TEST_F(GraphWalk, TheFlatStrategyHasAHandleForEachLoadedNodeAndNoneBeyond) {
    Kaim::CHierarchicalFlatHandleStrategy flat;
    ASSERT_TRUE(flat.Begin(graph));
    // Five nodes in tile 1 and one in tile 2. The island counts as well: records follow what is
    // loaded, not what a walk can reach.
    EXPECT_EQ(flat.RecordCount(), 6u);
    // Tile 1 ends at index 4 and tile 2 at index 0, so (1, 5) and (2, 1) are one past the end. Key
    // 3 does not exist here, and key 0 is the skeleton, which is not loaded as a tile.
    const struct {
        uint32_t node;
        bool has;
    } cases[] = {{A, true},
                 {I, true},
                 {E, true},
                 {Kaim::PathNodeId(1, 5), false},
                 {Kaim::PathNodeId(2, 1), false},
                 {Kaim::PathNodeId(3, 0), false},
                 {Kaim::PathNodeId(0, 0), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.node);
        const uint32_t handle = flat.Handle(c.node, true);
        if (!c.has) {
            EXPECT_EQ(handle, Kaim::CHierarchicalHandleStrategy::kNone);
            continue;
        }
        // Stops the test here on a missing handle, since Record below needs a real one.
        ASSERT_NE(handle, Kaim::CHierarchicalHandleStrategy::kNone);
        // Reading the node back shows that the handle leads to this node's own record and not
        // merely to some record.
        EXPECT_EQ(flat.Record(handle).node, c.node);
    }
    flat.End();
    // A had a handle a moment ago; handles are only given between Begin and End.
    EXPECT_EQ(flat.Handle(A, true), Kaim::CHierarchicalHandleStrategy::kNone);
}

// A way is only given to a node the walk has settled; any other point gives none, with either strategy.
TEST_F(GraphWalk, APathToAPointTheWalkDidNotSettleIsEmpty) {
    for (const char* strategy : kStrategies) {
        SCOPED_TRACE(strategy);
        Recording walk;
        ASSERT_TRUE(walk.Initialize(*Configuration(strategy)));
        ASSERT_TRUE(walk.Start(graph, CMeshVec{0.5f, 0.0f, 0.5f}, nullptr));
        // The walk runs to its end first, so an empty way below means the point was not reached,
        // not that the walk had yet to get there.
        while (walk.Advance(2)) {
        }
        CMeshVec path[8];
        // The island's node is loaded but no edge leads to it from A; the other point is more than
        // 4 m from D and is the place of no node.
        const CMeshVec island{50.0f, 0.0f, 50.0f}, nowhere{7.0f, 0.0f, 7.0f};
        EXPECT_EQ(walk.PathTo(&island, path, 8), 0);
        EXPECT_EQ(walk.PathTo(&nowhere, path, 8), 0);
        // A buffer of no points must give 0 as well, without being written to.
        EXPECT_EQ(walk.PathTo(&island, path, 0), 0);
    }
}

TEST_F(GraphWalk, TheDistanceLimitTheStopAndAnUnloadedTileEndTheWalkEarly) {
    struct Case {
        const char* name;
        const char* maxDistance;
        uint32_t stopAt;
        bool withoutTileTwo;
        std::vector<uint32_t> visited;
    };
    // The limit is inclusive: A at cost 0 passes a limit of 0, and with 25 D at cost 20 is visited
    // while E at 30 is not. The stop at B also keeps out C, which has the same cost but a higher
    // id. Without tile 2 the edge from D to E leads nowhere and is passed over.
    const Case cases[] = {
        {"limit 25 m", "25", 0xFFFFFFFFu, false, {A, B, C, D}},
        {"limit 0 m", "0", 0xFFFFFFFFu, false, {A}},
        {"stop at B", "500", B, false, {A, B}},
        {"tile 2 not loaded", "500", 0xFFFFFFFFu, true, {A, B, C, D}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own graph, so the one without tile 2 does not change the fixture's
        // graph or the other cases.
        Kaim::CHierarchicalGraph g{"TEST", false};
        ASSERT_TRUE(c.withoutTileTwo ? file.Load(g, {1}) : file.Load(g));
        Recording walk;
        ASSERT_TRUE(walk.Initialize(*Configuration("CHierarchicalSimpleHandleStrategy", c.maxDistance)));
        walk.stopAt = c.stopAt;
        ASSERT_TRUE(walk.Start(g, CMeshVec{0.0f, 0.0f, 0.0f}, nullptr));
        // A slice of 100 is far more than the five nodes, so it is the limit, the stop or the
        // missing tile that ends the walk.
        while (walk.Advance(100)) {
        }
        std::vector<uint32_t> visited;
        for (const auto& v : walk.visits)
            visited.push_back(v.first);
        EXPECT_EQ(visited, c.visited);
        // Finished holds whatever ended the walk; it does not mean that all reachable nodes were
        // visited.
        EXPECT_TRUE(walk.Finished());
    }
}

TEST_F(GraphWalk, APointNoNodeReachesStartsNoWalkAndTheIslandIsAWalkOfItsOwn) {
    Recording walk;
    ASSERT_TRUE(walk.Initialize(*Configuration(nullptr)));
    // Without a mesh the start node must lie within 2 m across.
    EXPECT_FALSE(walk.Start(graph, CMeshVec{5.0f, 0.0f, 5.0f}, nullptr));
    EXPECT_FALSE(walk.Running());
    EXPECT_TRUE(walk.Finished());
    // A failed Start leaves the walk finished, so a loop on Advance ends at once and visits
    // nothing.
    EXPECT_FALSE(walk.Advance(10));
    EXPECT_TRUE(walk.visits.empty());
    // A failed Start does not spoil the object: the same walk starts here from a point beside the
    // island, whose node has no way out.
    ASSERT_TRUE(walk.Start(graph, CMeshVec{50.0f, 0.0f, 51.0f}, nullptr));
    while (walk.Advance(10)) {
    }
    ASSERT_EQ(walk.visits.size(), 1u);
    EXPECT_EQ(walk.visits[0].first, I);
    // An unloaded graph has no node at all.
    Kaim::CHierarchicalGraph empty{"EMPTY", false};
    EXPECT_FALSE(walk.Start(empty, CMeshVec{0.0f, 0.0f, 0.0f}, nullptr));
}

TEST_F(GraphWalk, ATileWithdrawnDuringAWalkEndsItAndASecondStartBeginsClean) {
    Recording walk;
    ASSERT_TRUE(walk.Initialize(*Configuration("CHierarchicalFlatHandleStrategy")));
    ASSERT_TRUE(walk.Start(graph, CMeshVec{0.0f, 0.0f, 0.0f}, nullptr));
    // A and B are visited and C is still waiting, so there is more to do and the result is true.
    ASSERT_TRUE(walk.Advance(2));
    EXPECT_FALSE(walk.NodeSearchBusy());
    // Tile 2 holds only E, which the walk has not reached. Its release still ends the walk,
    // although C and D stay loaded.
    graph.ReleaseRawData(2);
    EXPECT_TRUE(walk.NodeSearchBusy());
    EXPECT_FALSE(walk.Advance(10));
    EXPECT_EQ(walk.visits.size(), 2u);
    EXPECT_TRUE(walk.Finished());

    // Queueing alone loads nothing; UpdateStreaming does the load and returns the number of keys
    // brought in.
    ASSERT_TRUE(graph.QueueRawDataLoad(2));
    ASSERT_EQ(graph.UpdateStreaming(), 1);
    // The list belongs to Recording and Start does not empty it, so the two visits of the broken
    // walk are removed by hand.
    walk.visits.clear();
    ASSERT_TRUE(walk.Start(graph, CMeshVec{0.0f, 0.0f, 0.0f}, nullptr));
    while (walk.Advance(10)) {
    }
    EXPECT_EQ(walk.visits.size(), 5u);
    // E at 30 again shows that costs began at zero and that the tile loaded anew is joined to its
    // neighbour.
    EXPECT_EQ(walk.visits.back(), (std::pair<uint32_t, float>{E, 30.0f}));
}

TEST_F(GraphWalk, AStepAdvancesUnderItsTaskWhileItsGrantsLast) {
    Kaim::CWorldDefinition time;
    time.SetTag("TimeMgt");
    Kaim::CWorldDefinition& task = time.AddChild("Aperiodic");
    // The name must match the AperiodicTask text in Configuration, by which Step finds its task.
    // MaxCall 1 gives one grant a step, and the wide Tpf keeps time from being the limit.
    task.SetName("TaskWalk");
    task.AddChildWithText("Priority", "1.0");
    task.AddChildWithText("Tpf", "1000");
    task.AddChildWithText("MaxCall", "1");
    Kaim::CTimeManager manager;
    std::string error;
    ASSERT_TRUE(manager.Create(time, error)) << error;
    Recording walk;
    ASSERT_TRUE(walk.Initialize(*Configuration(nullptr)));
    ASSERT_TRUE(walk.Start(graph, CMeshVec{0.0f, 0.0f, 0.0f}, nullptr));
    manager.BeginStep(0.0);
    // One grant visits the whole small graph and finds the frontier empty.
    EXPECT_FALSE(walk.Step(manager));
    EXPECT_EQ(walk.visits.size(), 5u);
    // No grant is left this step for another walk.
    ASSERT_TRUE(walk.Start(graph, CMeshVec{0.0f, 0.0f, 0.0f}, nullptr));
    walk.visits.clear();
    // True means that the walk still has work, even when no grant was given and no node visited;
    // the caller tries again in a later step.
    EXPECT_TRUE(walk.Step(manager));
    EXPECT_TRUE(walk.visits.empty());
    // A new step renews the grant, and the waiting walk goes through in one call.
    manager.BeginStep(100.0);
    EXPECT_FALSE(walk.Step(manager));
    EXPECT_EQ(walk.visits.size(), 5u);
}

TEST_F(GraphWalk, APoolLendsItsInstancesAndSaysSoWhenNoneIsLeft) {
    Kaim::CHierarchicalTraversalPool pool;
    ASSERT_TRUE(pool.Create(*Configuration(nullptr, "500", "2")));
    EXPECT_EQ(pool.Name(), "Walk");
    ASSERT_EQ(pool.Capacity(), 2);
    Kaim::CHierarchicalGraphTraversal* first = pool.Acquire();
    Kaim::CHierarchicalGraphTraversal* second = pool.Acquire();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(first->configurationName, "Walk");
    EXPECT_EQ(first->TaskName(), "TaskWalk");
    EXPECT_EQ(pool.InUse(), 2);
    // The pool does not grow: a third request gets null and one line in the log.
    EXPECT_EQ(pool.Acquire(), nullptr);
    EXPECT_EQ(Told("AI traversal Walk: all 2 instances are in use"), 1);
    // A returned instance ends its walk and is lent again.
    ASSERT_TRUE(first->Start(graph, CMeshVec{0.0f, 0.0f, 0.0f}, nullptr));
    EXPECT_TRUE(pool.Release(first));
    EXPECT_FALSE(first->Running());
    // The instance is already back, so a second return is refused; otherwise it could be lent to
    // two users at once.
    EXPECT_FALSE(pool.Release(first));
    Recording foreign;
    EXPECT_FALSE(pool.Release(&foreign));
    // The second instance is still out, so the one returned is the only one to lend.
    EXPECT_EQ(pool.Acquire(), first);
}

TEST_F(GraphWalk, ABadConfigurationMakesNoPoolAndSaysWhy) {
    struct Case {
        const char* name;
        std::unique_ptr<CWorldDefinition> configuration;
        const char* told;
    };
    std::unique_ptr<CWorldDefinition> unknownClass = Configuration(nullptr);
    // FindChild gives a const pointer, but the definition was made non-const, so casting that away
    // and writing to it is allowed.
    const_cast<CWorldDefinition*>(unknownClass->FindChild("Class"))->SetText("CNoSuchTraversal");
    Case cases[] = {
        {"no instance", Configuration(nullptr, "500", "0"),
         "InstanceCount \"0\" is not a count from 1 to 4096"},
        {"too many", Configuration(nullptr, "500", "5000"), "InstanceCount \"5000\""},
        {"not a count", Configuration(nullptr, "500", "2.5"), "InstanceCount \"2.5\""},
        {"not a distance", Configuration(nullptr, "far"), "MaxDistance \"far\""},
        {"negative distance", Configuration(nullptr, "-1"), "MaxDistance \"-1\""},
        {"unknown strategy", Configuration("CNoSuchStrategy"),
         "no handle strategy of class \"CNoSuchStrategy\""},
        {"unknown class", std::move(unknownClass), "no traversal class \"CNoSuchTraversal\""},
    };
    // The log is emptied for each case. Several cases ask for three instances, yet the reason must
    // come once, not once for each instance.
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.lines.clear();
        Kaim::CHierarchicalTraversalPool pool;
        EXPECT_FALSE(pool.Create(*c.configuration));
        EXPECT_EQ(Told(c.told), 1) << (log.lines.empty() ? "" : log.lines.front());
    }
}

}  // namespace

namespace {

TEST_F(GraphWalk, QueuedLoadsWaitForTheStreamingAndAReleaseCompletesAQueuedLoadFirst) {
    Kaim::CHierarchicalGraph g{"QUEUE", false};
    // This reads the file's table of entries only; no tile is loaded until the streaming runs.
    ASSERT_TRUE(g.LoadHpd(file.path.c_str()));
    uint32_t added = 0, removed = 0;
    struct Counts {
        uint32_t* added;
        uint32_t* removed;
    } counts{&added, &removed};
    // The lambda captures nothing and reaches the counters through the user pointer. Any change
    // other than kKeyAdded counts as a removal.
    g.SetChangeCallback(
        [](const Kaim::CHierarchicalGraph&, int32_t change, uint32_t, void* user) {
            auto* c = static_cast<Counts*>(user);
            ++*(change == Kaim::CHierarchicalGraph::kKeyAdded ? c->added : c->removed);
        },
        &counts);
    EXPECT_TRUE(g.QueueRawDataLoad(1));
    EXPECT_TRUE(g.QueueRawDataLoad(1));  // once
    EXPECT_TRUE(g.QueueRawDataLoad(2));
    EXPECT_FALSE(g.QueueRawDataLoad(9));  // no such key
    EXPECT_FALSE(g.QueueRawDataLoad(0));  // the skeleton comes with the file
    EXPECT_EQ(g.QueuedLoadCount(), 2);
    EXPECT_EQ(g.LoadedKeyCount(), 0);
    EXPECT_EQ(g.FindNode(A), nullptr);
    // A queued key's block is still wanted.
    EXPECT_TRUE(g.ReferencesKey(2));
    // Withdrawn while queued: loaded, then released.
    g.ReleaseRawData(2);
    EXPECT_EQ(added, 1u);
    EXPECT_EQ(removed, 1u);
    EXPECT_FALSE(g.ReferencesKey(2));
    // Key 2 left the queue with its release, so only key 1 is loaded here.
    EXPECT_EQ(g.UpdateStreaming(), 1);
    EXPECT_EQ(g.QueuedLoadCount(), 0);
    EXPECT_NE(g.FindNode(A), nullptr);
    EXPECT_EQ(g.UpdateStreaming(), 0);
    // Raw data the host cannot give is refused at the streaming, with its reason.
    Items().erase(2);
    // Queueing only checks the key against the file's entries; the host is not asked for the data
    // until UpdateStreaming.
    EXPECT_TRUE(g.QueueRawDataLoad(2));
    EXPECT_EQ(g.UpdateStreaming(), 0);
    EXPECT_EQ(Told("AI path data QUEUE key 2: refused (its raw data does not match its entry)"), 1);
    EXPECT_EQ(g.LoadedKeyCount(), 1);
    // An unloaded graph forgets its queue.
    EXPECT_TRUE(g.QueueRawDataLoad(2));
    g.Unload();
    EXPECT_EQ(g.QueuedLoadCount(), 0);
    EXPECT_FALSE(g.QueueRawDataLoad(1));
}

}  // namespace
