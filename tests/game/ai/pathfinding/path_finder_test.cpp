// The path finder's step and search: recording modules of all eleven kinds tell the order of one step,
// the periods of the accident and candidate checks and the clock reads of the sliced search; the module
// lists pick their active instance, fall back on the middleware's defaults and refuse what they do not
// know; the game's service keeps its queue module by its exact name, computes its lengths as a path
// walks and clips at a closed path object, and probes ahead for breakable bodies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <queue>
#include <string>
#include <vector>

#include "engine/ai/ai_log.h"
#include "engine/ai/class_registry.h"
#include "engine/ai/memory.h"
#include "engine/ai/nav/hierarchical_graph.h"
#include "engine/ai/world.h"
#include "engine/ai/world_definition.h"
#include "engine/platform/oxlib.h"
#include "game/ai/actions/ai_actions.h"
#include "game/ai/brains/ai_brains.h"
#include "game/ai/config/ai_world_definition.h"
#include "game/ai/entities/ai_entities.h"
#include "game/ai/link/ai_link.h"
#include "game/ai/obstacles/ai_obstacles.h"
#include "game/ai/pathfinding/hierarchical_path_finder.h"
#include "game/ai/pathfinding/path_graph.h"
#include "game/ai/pathfinding/zorva_pathfinder.h"
#include "game/ai/pathobjects/ai_door_path_object.h"
#include "game/ai/pathobjects/ai_path_objects.h"
#include "game/ai/registry/ai_classes.h"
#include "game/objects/entities/entity.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/class_registry.h"

namespace path_finder_test {
namespace {

using Kaim::CPointWrapper;
using Kaim::EHpfModuleKind;

// Keeps the text of what is logged so that a test can ask how often something was said. Count goes
// by lines, not by occurrences: a line that holds the part twice counts once. The fixture owns one
// sink per test, so the counts start at zero in each test and cover everything logged since Begin
// attached it.
struct Lines : oxLogSink {
    std::vector<std::string> lines;
    uint32_t Output(int, const char*, const char*, int, const char* text) override {
        lines.emplace_back(text);
        return 0;
    }
    int Count(const std::string& part) const {
        return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.find(part) != std::string::npos;
        }));
    }
};

// ---- Recording modules ----------------------------------------------------------------------------------

struct Recorder {
    // What the recording modules saw, and the answers they are told to give. The modules are made
    // by factories that receive just an owner and a name, so a test cannot hand them anything
    // directly; both sides meet in this record through `g_rec`. Assigning a fresh Recorder to the
    // fixture's `rec` clears it in place and keeps `g_rec` valid.
    std::vector<std::string> calls;
    std::vector<double> accidentTimes, candidateTimes;
    bool accident = false;
    bool changedOnlyFirst = false;  // the goal-changed test answers true once, then false
    // Counts the calls made while changedOnlyFirst is set. The module answers true when the count
    // was 0 before the call, so a test that presets it to 1 gets "not changed" from the very first
    // call and can move the goal without causing a new search.
    int changedCalls = 0;
    bool canGo = true;
    float reach = 0.0f;  // the "Reach" parameter as read
};
// Points at the fixture's `rec` from the end of Begin until TearDown. Modules can be called
// without a recorder, so each use below tests it for null and falls back to a plain answer.
Recorder* g_rec = nullptr;

void Note(const char* call) {
    if (g_rec) g_rec->calls.emplace_back(call);
}
float Horizontal(const Vec4& a, const Vec4& b) {
    return std::hypot(a.x - b.x, a.z - b.z);
}

class RecRefine : public Kaim::IRefineGoal {
  public:
    using IRefineGoal::IRefineGoal;
    // Handles its own key first and leaves the rest to the base class, which is what refuses an
    // unknown key. Returning false makes the path finder's Initialize fail. The value is converted
    // by Meters before it is recorded: "2.0" in a world whose OneMeter is 2.5 arrives as 5.0.
    bool ReadParameter(const Kaim::CWorldDefinition& leaf) override {
        if (leaf.Tag() == "Reach") {
            float v = 0;
            if (!ReadFloat(leaf, &v)) return false;
            if (g_rec) g_rec->reach = Meters(v);
            return true;
        }
        return CHpfModifier::ReadParameter(leaf);
    }
    bool RefineGoal(const CPointWrapper& goal, CPointWrapper& refined) override {
        Note("RefineGoal");
        refined = goal;
        return true;
    }
};
class RecReached : public Kaim::IDetectGoalReached {
  public:
    using IDetectGoalReached::IDetectGoalReached;
    bool DetectGoalReached(const CPointWrapper& p, const CPointWrapper& g) override {
        Note("DetectGoalReached");
        return Horizontal(p.position, g.position) < 0.5f;
    }
};
class RecChanged : public Kaim::IDetectGoalChanged {
  public:
    using IDetectGoalChanged::IDetectGoalChanged;
    // Two modes. With changedOnlyFirst the positions are ignored and the call count decides.
    // Otherwise the goal counts as changed from 0.5 on the ground plane upwards; height plays no
    // part, and a shift of 0.4 keeps the present path.
    bool DetectGoalChanged(const CPointWrapper& a, const CPointWrapper& b) override {
        Note("DetectGoalChanged");
        if (g_rec && g_rec->changedOnlyFirst) return g_rec->changedCalls++ == 0;
        return Horizontal(a.position, b.position) >= 0.5f;
    }
};
class RecAccident : public Kaim::IDetectAccident {
  public:
    using IDetectAccident::IDetectAccident;
    // Records the time of the check as well as its place in the step, because the period test
    // needs the gaps between checks. The time is the path finder's own Now(), not a clock read, so
    // it advances by whole steps.
    bool DetectAccident() override {
        Note("DetectAccident");
        if (g_rec) g_rec->accidentTimes.push_back(Owner()->Now());
        return g_rec && g_rec->accident;
    }
    void OnMoveComputed() override { Note("OnMoveComputed"); }
};
class RecSelect : public Kaim::ISelectPathNodeCandidate {
  public:
    using ISelectPathNodeCandidate::ISelectPathNodeCandidate;
    // Offers no node to skip ahead to, so the order and timing of the question can be watched
    // without the answer changing the path. candidateTimes gets one entry per question, which the
    // test of the 0.1-s and 0.2-s periods measures.
    const Kaim::CHpfPathNode* NextCandidate(const Kaim::CHpfPath&, const Kaim::CHpfPathNode*) override {
        Note("NextCandidate");
        if (g_rec) g_rec->candidateTimes.push_back(Owner()->Now());
        return nullptr;
    }
    bool AcceptByCost(const CPointWrapper&, const CPointWrapper&, const CPointWrapper&) override {
        return true;
    }
    bool AcceptByMove(const CPointWrapper&, const CPointWrapper&, const CPointWrapper&) override {
        return true;
    }
};
class RecNodeReached : public Kaim::IDetectPathNodeReached {
  public:
    using IDetectPathNodeReached::IDetectPathNodeReached;
    bool DetectPathNodeReached(const CPointWrapper& e, const CPointWrapper& n) override {
        Note("DetectPathNodeReached");
        return Horizontal(e.position, n.position) < 0.5f;
    }
};
// Straight moves are allowed or refused as a whole through `canGo`, whatever the two points are.
// The traces do not follow that flag: they report the end point as reached even while CanGo
// refuses, so a test that needs a trace to stop must use another module, as the wall test does
// with WallCanGo.
class RecCanGo : public Kaim::ICanGo {
  public:
    using ICanGo::ICanGo;
    bool CanGo(const CPointWrapper&, const CPointWrapper&, const Kaim::CEntity*) override {
        return !g_rec || g_rec->canGo;
    }
    bool CanGo(const CPointWrapper&, const CPointWrapper&, float) override { return !g_rec || g_rec->canGo; }
    void TraceLine(const CPointWrapper&, const CPointWrapper& to, const Kaim::CEntity*,
                   CPointWrapper& out) override {
        out = to;
    }
    void TraceLine(const CPointWrapper&, const CPointWrapper& to, float, CPointWrapper& out) override {
        out = to;
    }
};
class RecSteering : public Kaim::ISteering {
  public:
    using ISteering::ISteering;
    // Fills the move with values a test can recognise: `direction` is simply the target's x and z,
    // not a unit vector and not relative to the entity. What the tests read from it is that a move
    // was computed and at which speed, so it must not be used to advance a walker.
    bool Steer(const Kaim::CEntity*, float, const CPointWrapper& target, float speed, uint32_t,
               Kaim::CHpfMove& move) override {
        Note("Steer");
        move.computed = 1;
        move.speed = speed;
        move.direction = {target.position.x, 0, target.position.z};
        return true;
    }
};
class RecGoto : public Kaim::IGoto {
  public:
    using IGoto::IGoto;
    // Goes through whichever steering module is active instead of filling the move itself, which
    // is why "Steer" follows "Goto" in the recorded order. The speed handed on is fixed at 1.0 and
    // does not come from the path finder's SetSpeed.
    bool Goto(const CPointWrapper& target, Kaim::CHpfMove& move) override {
        Note("Goto");
        return Owner()->ActiveSteering()->Steer(Owner()->Entity(), 5.0f, target, 1.0f, 0, move);
    }
};
class RecTarget : public Kaim::IComputeTargetPoint {
  public:
    using IComputeTargetPoint::IComputeTargetPoint;
    bool ComputeTargetPoint(const CPointWrapper& in, CPointWrapper& out) override {
        Note("ComputeTargetPoint");
        out = in;
        return true;
    }
};
class RecFind : public Kaim::IFindNodesFromPositions {
  public:
    using IFindNodesFromPositions::IFindNodesFromPositions;
    // `start` is both input and output: an id already set by the caller is kept, and a search is
    // made for it only when it holds kNoId. The goal is looked up afresh on each call. Both ids
    // are written even when the result is false, so the caller can tell which end is missing.
    bool FindNodes(const CPointWrapper& s, const CPointWrapper& g, const Kaim::CHpfSearchContext& context,
                   int32_t, uint32_t& start, uint32_t& goal) override {
        Note("FindNodes");
        auto nearest = [&](const Vec4& p) {
            Kaim::CHierarchicalGraph::CNodeRef near[8];
            const int32_t n = context.graph->NodesNear({p.x, p.y, p.z}, 5.0f, near, 8);
            // Takes the first of at most eight nodes within 5 of the point, in the order NodesNear
            // gives them. Nodes whose tile key is 0 are passed over; that is why the graphs of
            // these tests number their usable tiles from 1.
            for (int32_t i = 0; i < n; ++i)
                if (Kaim::PathNodeKey(near[i].node->id) != 0) return near[i].node->id;
            return Kaim::CHpfPathNode::kNoId;
        };
        if (start == Kaim::CHpfPathNode::kNoId) start = nearest(s.position);
        goal = nearest(g.position);
        return start != Kaim::CHpfPathNode::kNoId && goal != Kaim::CHpfPathNode::kNoId;
    }
};

template <class T>
void* Make(const Kaim::CFactoryArgs& a) {
    // The registry's factories return void*, which loses the type. The cast to CHpfModifier* comes
    // first so that the address handed over is that of the base the receiver casts back to;
    // converting T* straight to void* would be wrong wherever the two addresses differ.
    return static_cast<Kaim::CHpfModifier*>(
        new T(static_cast<Kaim::CHierarchicalPathFinder*>(a.owner), a.name));
}
struct RecClass {
    EHpfModuleKind kind;
    const char* name;
    Kaim::ClassFactory factory;
};
// Each row carries its own kind, so registering and listing do not depend on the order of the
// rows. The number of rows does matter: the array has the size of the module-kind count, and a
// missing row would be left with a null name and factory.
const RecClass kRecClasses[Kaim::kHpfModuleKindCount] = {
    {EHpfModuleKind::kRefineGoal, "RecRefine", &Make<RecRefine>},
    {EHpfModuleKind::kDetectGoalReached, "RecReached", &Make<RecReached>},
    {EHpfModuleKind::kDetectGoalChanged, "RecChanged", &Make<RecChanged>},
    {EHpfModuleKind::kDetectAccident, "RecAccident", &Make<RecAccident>},
    {EHpfModuleKind::kSelectPathNodeCandidate, "RecSelect", &Make<RecSelect>},
    {EHpfModuleKind::kDetectPathNodeReached, "RecNodeReached", &Make<RecNodeReached>},
    {EHpfModuleKind::kCanGo, "RecCanGo", &Make<RecCanGo>},
    {EHpfModuleKind::kSteering, "RecSteering", &Make<RecSteering>},
    {EHpfModuleKind::kGoto, "RecGoto", &Make<RecGoto>},
    {EHpfModuleKind::kComputeTargetPoint, "RecTarget", &Make<RecTarget>},
    {EHpfModuleKind::kFindNodesFromPositions, "RecFind", &Make<RecFind>},
};
// Register is given the addresses of these entries, so they live at namespace scope rather than in
// a fixture that ends with its test. RegisterRecorders runs again for every fixture and fills the
// same entries anew.
Kaim::CMetaClass g_recMeta[Kaim::kHpfModuleKindCount];

void RegisterRecorders() {
    for (int32_t i = 0; i < Kaim::kHpfModuleKindCount; ++i) {
        g_recMeta[i] = Kaim::CMetaClass(Kaim::HpfClassKind(kRecClasses[i].kind), kRecClasses[i].name,
                                        kRecClasses[i].factory, nullptr);
        Kaim::ClassRegistry(g_recMeta[i].kind).Register(&g_recMeta[i]);
    }
}

// A list of one instance "<class>_1" of the class, with "default" naming it.
Kaim::CWorldDefinition& List(Kaim::CWorldDefinition& service, EHpfModuleKind kind, const char* className) {
    // Builds Modifiers_<interface> holding one <interface> child, then the "default" key. The
    // module is added before the key on purpose: tests that add a parameter to the module reach it
    // as list.Child(0), which would be the key if the order were turned round.
    Kaim::CWorldDefinition& list = service.AddChild(std::string("Modifiers_") + Kaim::HpfInterfaceName(kind));
    Kaim::CWorldDefinition& m = list.AddChild(Kaim::HpfInterfaceName(kind));
    m.SetName(std::string(className) + "_1");
    m.AddChildWithText("Class", className);
    list.AddChildWithText("default", std::string(className) + "_1");
    return list;
}
void AllRecorders(Kaim::CWorldDefinition& service) {
    for (const RecClass& c : kRecClasses)
        List(service, c.kind, c.name);
}

// A world of its own: the time tasks of the game's, and OneMeter as given.
void MakeRoot(Kaim::CWorldDefinition& root, const char* oneMeter) {
    root.AddChildWithText("OneMeter", oneMeter);
    root.AddChildWithText("MaxEntity", "16");
    root.AddChildWithText("MaxTeam", "4");
    root.AddChildWithText("Tpf", "8");
    Kaim::CWorldDefinition& time = root.AddChild("TimeMgt");
    // The search gets a slice of 1.0 and path following one of 10000.0, so following does not run
    // over its budget by itself in a test. It is over budget when a test says so, through
    // Postpone; the search is made to run over by a fake clock instead.
    const char* tasks[][3] = {{Kaim::CHierarchicalPathFinder::kAStarTask, "1.0", "100"},
                              {Kaim::CHierarchicalPathFinder::kFollowPathTask, "10000.0", "100"}};
    for (auto& t : tasks) {
        Kaim::CWorldDefinition& task = time.AddChild("Aperiodic");
        task.SetName(t[0]);
        task.AddChildWithText("Priority", "1.0");
        task.AddChildWithText("Tpf", t[1]);
        task.AddChildWithText("MaxCall", t[2]);
    }
    root.AddChild("GlobalServices");
}

// A(0,0,0) -10- B(10,0,0); A -10- C(0,0,10); B -10- D(10,0,10); C -30- D; I(50,0,50) alone.
const uint32_t A = Kaim::PathNodeId(1, 0), B = Kaim::PathNodeId(1, 1), C = Kaim::PathNodeId(1, 2),
               D = Kaim::PathNodeId(1, 3), I = Kaim::PathNodeId(1, 4);
std::unique_ptr<path_graph::TileGraph> SquareGraph() {
    std::vector<Kaim::CPathNode> n = {
        {A, 0, 0, 0, 0}, {B, 10, 0, 0, 0}, {C, 0, 0, 10, 0}, {D, 10, 0, 10, 0}, {I, 50, 0, 50, 0}};
    std::vector<Kaim::CPathEdge> e;
    path_graph::Both(e, A, B, 10);
    path_graph::Both(e, A, C, 10);
    path_graph::Both(e, B, D, 10);
    path_graph::Both(e, C, D, 30);
    return std::make_unique<path_graph::TileGraph>(n, e);
}

struct PathFinderTest : ::testing::Test {
    // Members are destroyed in reverse order of declaration, and the order here relies on it: the
    // graph goes before the file it was loaded from, brain and entity before the world they belong
    // to, and the log sink before the channel, which TearDown has by then taken out of use.
    oxLogChannel channel{"path finder test", 1, 0, 0};
    Lines log;
    Recorder rec;
    Kaim::CWorldDefinition root;
    Kaim::CWorld world;
    Kaim::CEntity entity;
    Kaim::CBrain brain;
    Kaim::CWorldDefinition service;
    std::unique_ptr<path_graph::TileGraph> file;
    Kaim::CHierarchicalGraph graph{"TEST", false};

    void SetUp() override { Begin("1.0"); }
    // Separate from SetUp so that a derived fixture can choose OneMeter, and meant to run once per
    // fixture because it adds children to `root`. The steps depend on each other: the registries
    // exist before classes are registered, the classes before the world is created, and the world
    // before the entity points at it. `g_rec` is set last.
    void Begin(const char* oneMeter) {
        channel.SetSink(&log);
        Kaim::SetLogChannel(&channel);
        ASSERT_TRUE(Kaim::InitClassRegistries());
        ASSERT_EQ(RegisterGameAiClasses(), kGameAiClassCount);
        RegisterRecorders();
        MakeRoot(root, oneMeter);
        ASSERT_TRUE(world.Create(root));
        entity.world = &world;
        brain.entity = &entity;
        service.SetTag("Service");
        service.SetName("TestPathfinder");
        file = SquareGraph();
        ASSERT_TRUE(file->Load(graph));
        g_rec = &rec;
    }
    void TearDown() override {
        g_rec = nullptr;
        // Derived fixtures put an entity of their own into the brain and delete it in their
        // TearDown, so the brain must not still point at it when it is destroyed.
        brain.entity = nullptr;
        Kaim::SetLogChannel(nullptr);
    }
    // One AI step of 1/30 s, then the path finder's update toward the goal.
    bool Tick(Kaim::CHierarchicalPathFinder& pf, const Kaim::CVec3& goal, bool followOverBudget = false) {
        // Step comes first because it moves the world's time, which the periods are measured
        // against. Postpone has to fall between the step and Update: it marks path following as
        // over budget for the update that comes right after it, and must be repeated in each step
        // that is to be over budget.
        world.Step(1.0f / 30.0f);
        if (followOverBudget)
            world.TimeManager().Postpone(
                world.TimeManager().FindTask(Kaim::CHierarchicalPathFinder::kFollowPathTask));
        return pf.Update(goal);
    }
};

// Drops repeats that stand next to each other, so that the order can be compared without fixing
// how often a module is asked in a row: X, X, Y becomes X, Y. A call that comes back later stays
// in the list, X, Y, X is left as it is, so a module run out of turn still shows.
std::vector<std::string> Squeeze(const std::vector<std::string>& calls) {
    std::vector<std::string> out;
    for (const std::string& c : calls)
        if (out.empty() || out.back() != c) out.push_back(c);
    return out;
}

// ---- One step -------------------------------------------------------------------------------------------

TEST_F(PathFinderTest, OneStepRunsTheModulesInTheirOrderAndAReachedGoalEndsItAtOnce) {
    AllRecorders(service);
    Kaim::CHierarchicalPathFinder pf(&brain);
    ASSERT_TRUE(pf.Initialize(service));
    pf.SetPathData(&graph);
    EXPECT_TRUE(Tick(pf, {10, 0, 10}));
    EXPECT_EQ(pf.PathState(), Kaim::PATH_FOUND);
    const std::vector<std::string> first = {"RefineGoal",     "DetectGoalReached",
                                            "DetectAccident", "DetectGoalChanged",
                                            "FindNodes",      "DetectPathNodeReached",
                                            "NextCandidate",  "ComputeTargetPoint",
                                            "Goto",           "Steer",
                                            "OnMoveComputed"};
    EXPECT_EQ(Squeeze(rec.calls), first);
    // The path runs A, B, D (20 m, not 40 through C); its first node is reached where the entity stands.
    ASSERT_EQ(pf.Path().size(), 3u);
    EXPECT_EQ(pf.Path()[0].id, A);
    EXPECT_EQ(pf.Path()[1].id, B);
    EXPECT_EQ(pf.Path()[2].id, D);
    // Index 0 is A, where the entity stands; the node-reached module accepts it in this same step,
    // and the walker already heads for B.
    EXPECT_EQ(pf.CurrentNodeIndex(), 1);
    EXPECT_TRUE(pf.NewPathThisStep());

    // Standing on the goal: refinement and the reached test, nothing more, and the step says true.
    rec.calls.clear();
    entity.position = {10, 0, 10};
    EXPECT_TRUE(Tick(pf, {10, 0, 10}));
    // Compared without Squeeze: both modules must have run exactly once, and no search, steering
    // or accident check may follow. The entity is put on D by hand, since nothing here moves it
    // along the computed move.
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"RefineGoal", "DetectGoalReached"}));
    EXPECT_TRUE(pf.GoalReached());
}

TEST_F(PathFinderTest, AccidentsAreCheckedEveryPeriodAndTwiceAsSeldomWhileFollowingIsOverBudget) {
    struct Case {
        bool zorva, overBudget;
        double period;
    };
    // The game's path finder checks every 0.3 s where the base one takes 1 s, and 0.6 is that 0.3
    // doubled. The 75 steps cover 2.5 s, so even the 1-s period gives the two checks that are
    // needed to measure a gap.
    for (const Case& c : {Case{false, false, 1.0}, Case{true, false, 0.3}, Case{true, true, 0.6}}) {
        SCOPED_TRACE(c.period);
        rec = Recorder();
        Kaim::CWorldDefinition s;
        AllRecorders(s);
        std::unique_ptr<Kaim::CHierarchicalPathFinder> pf(
            c.zorva ? new CZorvaPathfinder(&brain) : new Kaim::CHierarchicalPathFinder(&brain));
        ASSERT_TRUE(pf->Initialize(s));
        pf->SetPathData(&graph);
        entity.position = {0, 0, 0};
        // The world runs on from case to case, so the expected time of the first check is taken
        // from its present time: the check falls in the very first step, 1/30 s from now, without
        // waiting for a period to pass.
        const double start = world.Time() + 1.0 / 30.0;
        for (int i = 0; i < 75; ++i)
            Tick(*pf, {10, 0, 10}, c.overBudget);
        ASSERT_GE(rec.accidentTimes.size(), 2u);
        EXPECT_NEAR(rec.accidentTimes[0], start, 1e-6);
        for (size_t i = 1; i < rec.accidentTimes.size(); ++i) {
            const double gap = rec.accidentTimes[i] - rec.accidentTimes[i - 1];
            EXPECT_GE(gap, c.period - 1e-6);
            // Checks happen inside a step, so a period that ends between two steps is noticed at
            // the next one. The gap may therefore exceed the period by up to one step, but must
            // not fall short of it.
            EXPECT_LT(gap, c.period + 1.0 / 30.0 + 1e-6);
        }
    }
}

TEST_F(PathFinderTest, CandidatesAreAskedRightAfterANewPathAndThenAtMostEveryTenthOfASecond) {
    AllRecorders(service);
    Kaim::CHierarchicalPathFinder pf(&brain);
    ASSERT_TRUE(pf.Initialize(service));
    pf.SetPathData(&graph);
    for (int i = 0; i < 30; ++i)
        Tick(pf, {10, 0, 10});
    // The bound allows for rounding: if 0.1 s is just missed after three steps, the next question
    // comes after four. Asked in steps 1, 5, 9 and so on up to 29, that still makes 8 questions in
    // 30 steps.
    ASSERT_GE(rec.candidateTimes.size(), 8u);
    for (size_t i = 1; i < rec.candidateTimes.size(); ++i) {
        EXPECT_GE(rec.candidateTimes[i] - rec.candidateTimes[i - 1], 0.1 - 1e-6);
        EXPECT_LT(rec.candidateTimes[i] - rec.candidateTimes[i - 1], 0.1 + 1.0 / 30.0);
    }
    // While following paths is over its budget: every 0.2 s.
    rec.candidateTimes.clear();
    for (int i = 0; i < 30; ++i)
        Tick(pf, {10, 0, 10}, true);
    ASSERT_GE(rec.candidateTimes.size(), 4u);
    for (size_t i = 1; i < rec.candidateTimes.size(); ++i) {
        EXPECT_GE(rec.candidateTimes[i] - rec.candidateTimes[i - 1], 0.2 - 1e-6);
        EXPECT_LT(rec.candidateTimes[i] - rec.candidateTimes[i - 1], 0.2 + 1.0 / 30.0);
    }
    // A new path (the goal moved) asks at once, even 1/30 s after the last.
    while (rec.candidateTimes.back() != world.Time())
        Tick(pf, {10, 0, 10});
    const double last = rec.candidateTimes.back();
    Tick(pf, {0, 0, 10});
    ASSERT_TRUE(pf.NewPathThisStep());
    EXPECT_GT(rec.candidateTimes.back(), last);
    EXPECT_LT(rec.candidateTimes.back() - last, 0.1);
}

// ---- The sliced search ----------------------------------------------------------------------------------

struct Clock {
    const Kaim::CHierarchicalPathFinder* pf = nullptr;
    double now = 0.0, step = 1e-6;
    int32_t lastSeen = 0, most = 0;
};

// Cells of the breadth-first shortest path on the grid (the test's own answer).
int32_t GridDistance(int32_t w, int32_t h, const std::string& walls, int32_t from, int32_t to) {
    std::vector<int32_t> d(static_cast<size_t>(w * h), -1);
    std::queue<int32_t> q;
    d[static_cast<size_t>(from)] = 0;
    q.push(from);
    while (!q.empty()) {
        const int32_t c = q.front();
        q.pop();
        const int32_t x = c % w, z = c / w;
        const int32_t next[4][2] = {{x + 1, z}, {x - 1, z}, {x, z + 1}, {x, z - 1}};
        for (auto& n : next) {
            if (n[0] < 0 || n[1] < 0 || n[0] >= w || n[1] >= h) continue;
            const int32_t cell = n[1] * w + n[0];
            if (walls[static_cast<size_t>(cell)] == '#' || d[static_cast<size_t>(cell)] >= 0) continue;
            d[static_cast<size_t>(cell)] = d[static_cast<size_t>(c)] + 1;
            q.push(cell);
        }
    }
    return d[static_cast<size_t>(to)];
}

// The shortest way's length over the graph's own edges (the test's own Dijkstra).
float ShortestLength(const std::vector<Kaim::CPathEdge>& edges, uint32_t from, uint32_t to) {
    std::map<uint32_t, std::vector<std::pair<uint32_t, float>>> out;
    for (const Kaim::CPathEdge& e : edges)
        out[e.from].push_back({e.to, e.length});
    std::map<uint32_t, float> best;
    using Item = std::pair<float, uint32_t>;
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> open;
    open.push({0.0f, from});
    best[from] = 0.0f;
    while (!open.empty()) {
        const auto [d, n] = open.top();
        open.pop();
        if (d > best[n]) continue;
        if (n == to) return d;
        for (const auto& [m, l] : out[n])
            if (!best.count(m) || d + l < best[m]) {
                best[m] = d + l;
                open.push({d + l, m});
            }
    }
    return -1.0f;
}

TEST_F(PathFinderTest, TheSearchReadsTheClockAfterAtMostItsMaximumOfExpansionsAndFindsTheShortestWay) {
    constexpr int32_t W = 80, H = 80;
    std::string walls(W * H, '.');
    // The wall stands in column 40 on rows 0 to 74, leaving rows 75 to 79 open. From cell 30 to
    // cell 50, both on row 0, the way is 75 down, 20 across and 75 back up: 170 moves. That detour
    // makes the search large enough to pass its maximum several times.
    for (int32_t z = 0; z < H - 5; ++z)
        walls[static_cast<size_t>(z * W + 40)] = '#';  // a wall with a gap at the far end
    std::vector<Kaim::CPathNode> nodes;
    std::vector<Kaim::CPathEdge> edges;
    path_graph::Grid(W, H, walls, nodes, edges);
    path_graph::TileGraph grid(nodes, edges);
    Kaim::CHierarchicalGraph g("GRID", false);
    ASSERT_TRUE(grid.Load(g));
    const int32_t cells = GridDistance(W, H, walls, 30, 50);
    ASSERT_GT(cells, 100);
    // The same walls with diagonal moves: many ways of unlike length, of which the search finds the shortest.
    std::vector<Kaim::CPathNode> nodes8;
    std::vector<Kaim::CPathEdge> edges8;
    path_graph::Grid(W, H, walls, nodes8, edges8, true);
    path_graph::TileGraph grid8(nodes8, edges8);
    Kaim::CHierarchicalGraph g8("GRID8", false);
    ASSERT_TRUE(grid8.Load(g8));
    uint32_t from8 = 0, to8 = 0;
    for (const Kaim::CPathNode& n : nodes8) {
        // Cells are 1 apart, so a node's coordinates are its cell numbers and can be compared
        // exactly. These are the same two cells, 30 and 50 on row 0, as in the four-neighbour
        // case.
        if (n.x == 30.0f && n.z == 0.0f) from8 = n.id;
        if (n.x == 50.0f && n.z == 0.0f) to8 = n.id;
    }
    const float shortest8 = ShortestLength(edges8, from8, to8);
    ASSERT_GT(shortest8, 100.0f);

    // Both limits are run, 250 for the game's path finder and 500 for the base one. The loop
    // builds a new path finder each time but shares the world, so the recorder is cleared and the
    // clock put back before the next round.
    for (int32_t maximum :
         {CZorvaPathfinder::kMaxExpansions, Kaim::CHierarchicalPathFinder::kDefaultMaxExpansions}) {
        SCOPED_TRACE(maximum);
        rec = Recorder();
        std::unique_ptr<Kaim::CHierarchicalPathFinder> pf;
        if (maximum == CZorvaPathfinder::kMaxExpansions)
            pf = std::make_unique<CZorvaPathfinder>(&brain);
        else
            pf = std::make_unique<Kaim::CHierarchicalPathFinder>(&brain);
        Kaim::CWorldDefinition s;
        AllRecorders(s);
        ASSERT_TRUE(pf->Initialize(s));
        pf->SetPathData(&g);
        Clock clock;
        clock.pf = pf.get();
        world.TimeManager().SetClock(
            [](void* user) {
                auto* c = static_cast<Clock*>(user);
                const int32_t seen = c->pf->SearchExpansions();
                // The count of expansions starts again with a new search, so a smaller number than
                // the last one means a new search and not a negative amount of work; it is taken
                // as the new starting point without touching `most`.
                if (seen >= c->lastSeen) c->most = std::max(c->most, seen - c->lastSeen);
                c->lastSeen = seen;
                c->now += c->step;
                return c->now;
            },
            &clock);
        entity.position = {30, 0, 0};
        Tick(*pf, {50, 0, 0});
        // The callback holds the address of the local `clock`, which ends with this round, so it
        // must be withdrawn first. It also gives the second search below the usual clock.
        world.TimeManager().SetClock(nullptr, nullptr);
        ASSERT_EQ(pf->PathState(), Kaim::PATH_FOUND);
        // Guards the two checks after it: `most` can equal the maximum only if the search is long
        // enough to fill a whole stretch between two reads. A short search would end before its
        // first limit and prove nothing.
        EXPECT_GT(pf->SearchExpansions(), 2 * maximum);
        EXPECT_EQ(clock.most, maximum);
        EXPECT_EQ(pf->MostExpansionsPerCheck(), maximum);
        // Nodes of the path: one per cell walked and the start.
        EXPECT_EQ(static_cast<int32_t>(pf->Path().size()), cells + 1);
        for (size_t i = 1; i < pf->Path().size(); ++i) {
            const Kaim::CVec3 a = pf->Path()[i - 1].position, b = pf->Path()[i].position;
            EXPECT_FLOAT_EQ(std::fabs(a.x - b.x) + std::fabs(a.z - b.z), 1.0f);
        }
        pf->SetPathData(&g8);
        // The same path finder now gets the graph with diagonals. This search runs on the real
        // clock and may be cut off by its budget, so it is given up to 300 steps. The first step
        // must run whatever state Reset left, hence the test for i == 0.
        pf->Reset();
        for (int i = 0; i < 300 && (i == 0 || pf->PathState() == Kaim::PATH_IN_CONSTRUCTION); ++i)
            Tick(*pf, {50, 0, 0});
        ASSERT_EQ(pf->PathState(), Kaim::PATH_FOUND);
        float length = 0.0f;
        for (size_t i = 1; i < pf->Path().size(); ++i) {
            const Kaim::CVec3 a = pf->Path()[i - 1].position, b = pf->Path()[i].position;
            length += std::hypot(a.x - b.x, a.z - b.z);
        }
        EXPECT_NEAR(length, shortest8, 1e-3f);
    }
}

TEST_F(PathFinderTest, ASearchOverItsBudgetResumesInLaterStepsAndEndsOnTheSamePath) {
    std::vector<Kaim::CPathNode> nodes;
    std::vector<Kaim::CPathEdge> edges;
    path_graph::Grid(40, 40, "", nodes, edges);
    path_graph::TileGraph grid(nodes, edges);
    Kaim::CHierarchicalGraph g("GRID", false);
    ASSERT_TRUE(grid.Load(g));
    // Runs the same search with a given cost per clock read and returns the path's ids with the
    // expansions made. Every step but the last must report that the path is still in construction;
    // 500 steps are the limit, so a search that never ends fails on PATH_FOUND instead of hanging.
    auto run = [&](double msPerRead, int* steps) {
        CZorvaPathfinder pf(&brain);
        Kaim::CWorldDefinition s;
        AllRecorders(s);
        EXPECT_TRUE(pf.Initialize(s));
        pf.SetPathData(&g);
        Clock clock;
        clock.pf = &pf;
        clock.step = msPerRead / 1000.0;
        world.TimeManager().SetClock(
            [](void* user) {
                auto* c = static_cast<Clock*>(user);
                return c->now += c->step;
            },
            &clock);
        entity.position = {0, 0, 0};
        *steps = 0;
        std::vector<int32_t> states;
        do {
            Tick(pf, {39, 0, 39});
            states.push_back(pf.PathState());
            ++*steps;
        } while (pf.PathState() == Kaim::PATH_IN_CONSTRUCTION && *steps < 500);
        world.TimeManager().SetClock(nullptr, nullptr);
        std::vector<uint32_t> ids;
        for (const Kaim::CHpfPathNode& n : pf.Path())
            ids.push_back(n.id);
        EXPECT_EQ(pf.PathState(), Kaim::PATH_FOUND);
        for (size_t i = 0; i + 1 < states.size(); ++i)
            EXPECT_EQ(states[i], Kaim::PATH_IN_CONSTRUCTION);
        return std::make_pair(ids, pf.SearchExpansions());
    };
    int fastSteps = 0, slowSteps = 0;
    const auto fast = run(1e-6, &fastSteps);
    // At 0.6 ms a read, the second read stands at 1.2 ms, so the search must stop and go on in the
    // next step.
    const auto slow = run(0.6, &slowSteps);  // two reads of the clock use up the 1-ms slice
    EXPECT_EQ(fastSteps, 1);
    EXPECT_GT(slowSteps, 5);
    EXPECT_EQ(slow.first, fast.first);
    // The same number of expansions in one step as in many shows that a stopped search continues
    // from where it was. Starting over in each step would raise the count or never reach the goal.
    EXPECT_EQ(slow.second, fast.second);
}

TEST_F(PathFinderTest, NoGraphNoStartAndAnIslandGoalEndNotFound) {
    AllRecorders(service);
    {
        // A brain without its entity: no step at all. And whatever the path finder made, it gives back.
        const Kaim::CMemoryCounts before = Kaim::MemoryCounts();
        Kaim::CBrain alone;
        auto* lost = new CZorvaPathfinder(&alone);
        ASSERT_TRUE(lost->Initialize(service));
        EXPECT_FALSE(lost->Update({10, 0, 10}));
        EXPECT_EQ(lost->PathState(), Kaim::PATH_NOT_FOUND);
        delete lost;
        const Kaim::CMemoryCounts after = Kaim::MemoryCounts();
        EXPECT_EQ(after.interfaceBlocks + after.heapBlocks, before.interfaceBlocks + before.heapBlocks);
    }
    Kaim::CHierarchicalPathFinder pf(&brain);
    ASSERT_TRUE(pf.Initialize(service));
    EXPECT_FALSE(Tick(pf, {10, 0, 10}));
    EXPECT_EQ(pf.PathState(), Kaim::PATH_NOT_FOUND);
    EXPECT_EQ(pf.SearchError(), Kaim::ESearchError::kNoGraph);
    pf.SetPathData(&graph);
    EXPECT_FALSE(Tick(pf, {50, 0, 50}));
    EXPECT_EQ(pf.PathState(), Kaim::PATH_NOT_FOUND);
    EXPECT_EQ(pf.SearchError(), Kaim::ESearchError::kNoPath);
    EXPECT_TRUE(pf.Path().empty());
    EXPECT_EQ(pf.GetRemainingPathLength(), -1.0f);
    entity.position = {200, 0, 200};  // no node within reach of the start
    EXPECT_FALSE(Tick(pf, {10, 0, 10}));
    EXPECT_EQ(pf.SearchError(), Kaim::ESearchError::kNoStartNode);
}

// ---- Module lists ---------------------------------------------------------------------------------------

TEST_F(PathFinderTest, TheDefaultKeyPicksItsInstanceWithoutCaseAndOtherwiseTheFirstIsActive) {
    struct Case {
        const char* listName;
        const char* defaultText;  // null: no default key
        int32_t active;
    };
    // Case is ignored in the list's name as well as in the default's text, as the second row
    // shows. A default that names no instance is not an error: the first instance is used, as if
    // the key were absent.
    const Case cases[] = {{"Modifiers_IComputeTargetPoint", "SECOND", 1},
                          {"MODIFIERS_icomputetargetpoint", "second", 1},
                          {"Modifiers_IComputeTargetPoint", nullptr, 0},
                          {"Modifiers_IComputeTargetPoint", "nobody", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.listName) + " " + (c.defaultText ? c.defaultText : "-"));
        Kaim::CWorldDefinition s;
        Kaim::CWorldDefinition& list = s.AddChild(c.listName);
        for (const char* name : {"first", "second"}) {
            Kaim::CWorldDefinition& m = list.AddChild("IComputeTargetPoint");
            m.SetName(name);
            m.AddChildWithText("Class", "RecTarget");
        }
        if (c.defaultText) list.AddChildWithText("default", c.defaultText);
        Kaim::CHierarchicalPathFinder pf(&brain);
        ASSERT_TRUE(pf.Initialize(s));
        ASSERT_EQ(pf.ModuleCount(EHpfModuleKind::kComputeTargetPoint), 2);
        EXPECT_EQ(pf.ActiveModule(EHpfModuleKind::kComputeTargetPoint),
                  pf.Module(EHpfModuleKind::kComputeTargetPoint, c.active));
        // Every kind without a list runs the middleware's default, named "default".
        for (int32_t k = 0; k < Kaim::kHpfModuleKindCount; ++k) {
            const auto kind = static_cast<EHpfModuleKind>(k);
            if (kind == EHpfModuleKind::kComputeTargetPoint) continue;
            ASSERT_EQ(pf.ModuleCount(kind), 1);
            EXPECT_STREQ(pf.ActiveModule(kind)->Name(), "default");
            EXPECT_STREQ(pf.ActiveModule(kind)->GetMetaClass()->name, Kaim::HpfDefaultClassName(kind));
        }
    }
}

TEST_F(PathFinderTest, AClassWithoutFactoryRunsTheDefaultSaidOnceAndUnknownClassesOrKeysFail) {
    // A class the registry knows without a factory (an abstract one): its kind runs the middleware's default.
    static Kaim::CMetaClass abstractRefine(Kaim::EClassKind::kRefineGoal, "CTestAbstractRefine", nullptr,
                                           nullptr);
    Kaim::ClassRegistry(Kaim::EClassKind::kRefineGoal).Register(&abstractRefine);
    for (int i = 0; i < 2; ++i) {
        Kaim::CWorldDefinition s;
        List(s, EHpfModuleKind::kRefineGoal, "CTestAbstractRefine");
        CZorvaPathfinder pf(&brain);
        ASSERT_TRUE(pf.Initialize(s));
        EXPECT_STREQ(pf.ActiveRefineGoal()->GetMetaClass()->name, "CRefineGoal_Trivial");
        // The module is the middleware's default, but it keeps the name the list gave the
        // instance. This differs from a kind without a list, whose module is called "default". Two
        // path finders are made, and the log still holds the message once.
        EXPECT_STREQ(pf.ActiveRefineGoal()->Name(), "CTestAbstractRefine_1");
    }
    EXPECT_EQ(log.Count("no factory makes the IRefineGoal class CTestAbstractRefine"), 1);
    struct Case {
        const char* className;
        const char* key;
        const char* value;
        bool ok;
    };
    // A key that starts with an underscore is passed over as a remark, whatever its text.
    // "Unknown" is refused by the base class, and "Reach" with "x" by RecRefine itself, since
    // ReadFloat cannot read it. The row with 3.5 comes last, so its value is the one left in the
    // recorder.
    const Case cases[] = {{"NoSuchClass", nullptr, nullptr, false},
                          {"RecRefine", "_comment", "anything", true},
                          {"RecRefine", "_", "", true},
                          {"RecRefine", "Unknown", "1", false},
                          {"RecRefine", "Reach", "x", false},
                          {"RecRefine", "Reach", "3.5", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.className) + " " + (c.key ? c.key : "-"));
        Kaim::CWorldDefinition s;
        Kaim::CWorldDefinition& list = List(s, EHpfModuleKind::kRefineGoal, c.className);
        // Child hands out a const pointer, but the module was created non-const by List just
        // above, so writing through the cast is allowed.
        if (c.key) const_cast<Kaim::CWorldDefinition*>(list.Child(0))->AddChildWithText(c.key, c.value);
        CZorvaPathfinder pf(&brain);
        EXPECT_EQ(pf.Initialize(s), c.ok);
    }
    EXPECT_FLOAT_EQ(rec.reach, 3.5f);  // OneMeter 1.0
    // Each refusal says what was refused, and that the service's modules could not be made.
    EXPECT_EQ(log.Count("\"NoSuchClass\""), 1);
    EXPECT_EQ(log.Count("refuses the parameter Unknown"), 1);
    EXPECT_EQ(log.Count("refuses the parameter Reach"), 1);
    // One for each refused row: the unknown class, the unknown key and the unreadable number.
    EXPECT_EQ(log.Count("its modules could not be made"), 3);

    // The service's own search radius: a positive number.
    for (const auto& [text, ok] : std::vector<std::pair<const char*, bool>>{
             {"500.0", true}, {"0.5", true}, {"0", false}, {"-3", false}, {"far", false}, {"", false}}) {
        SCOPED_TRACE(text);
        Kaim::CWorldDefinition s;
        s.AddChildWithText("FlatDataModeSearchRadius", text);
        CZorvaPathfinder pf(&brain);
        EXPECT_EQ(pf.Initialize(s), ok);
    }
}

struct PathFinderScaledTest : PathFinderTest {
    // Replaces the base SetUp instead of calling it: a second Begin would add the world's settings
    // to `root` twice, and the first OneMeter would still be there.
    void SetUp() override { Begin("2.5"); }
};

TEST_F(PathFinderScaledTest, ALengthInMetresIsReadInWorldUnits) {
    Kaim::CWorldDefinition s;
    Kaim::CWorldDefinition& list = List(s, EHpfModuleKind::kRefineGoal, "RecRefine");
    const_cast<Kaim::CWorldDefinition*>(list.Child(0))->AddChildWithText("Reach", "2.0");
    CZorvaPathfinder pf(&brain);
    ASSERT_TRUE(pf.Initialize(s));
    EXPECT_FLOAT_EQ(rec.reach, 5.0f);
}

TEST_F(PathFinderTest, TheServiceKeepsTheQueueModuleByItsExactNameAndTightensTheBudgets) {
    struct Case {
        const char* name;
        bool found;
    };
    // The queue module is matched with its case, unlike the default key of a list: the lower-case
    // name and the one with an extra character both leave queueModule null. The module sits second
    // in its list and is not the active one, so it must be found by name and not taken as the
    // default.
    for (const Case& c :
         {Case{"AiComputeTargetPoint_Queue_Npc", true}, Case{"aicomputetargetpoint_queue_npc", false},
          Case{"AiComputeTargetPoint_Queue_Npc2", false}}) {
        SCOPED_TRACE(c.name);
        Kaim::CWorldDefinition s;
        Kaim::CWorldDefinition& list = s.AddChild("Modifiers_IComputeTargetPoint");
        for (const char* name : {"AiComputeTargetPointSmooth", c.name}) {
            Kaim::CWorldDefinition& m = list.AddChild("IComputeTargetPoint");
            m.SetName(name);
            m.AddChildWithText("Class", "RecTarget");
        }
        list.AddChildWithText("default", "AiComputeTargetPointSmooth");
        CZorvaPathfinder pf(&brain);
        // Values left over from earlier use. Initialize has to clear all three, and the checks
        // below would pass by accident on a new object without this. The state after Initialize is
        // "in construction", whereas Reset leaves "not found", as the lengths test shows.
        pf.exactArrival = 1;
        pf.remainingLength = 3.0f;
        pf.replanPending = 1;
        ASSERT_TRUE(pf.Initialize(s));
        EXPECT_EQ(pf.queueModule, c.found ? pf.Module(EHpfModuleKind::kComputeTargetPoint, 1) : nullptr);
        EXPECT_EQ(pf.MaxExpansions(), 250);
        EXPECT_FLOAT_EQ(pf.AccidentPeriod(), 0.3f);
        EXPECT_EQ(pf.exactArrival, 0);
        EXPECT_EQ(pf.replanPending, 0);
        EXPECT_EQ(pf.remainingLength, -1.0f);
        EXPECT_EQ(pf.PathState(), Kaim::PATH_IN_CONSTRUCTION);
    }
    Kaim::CHierarchicalPathFinder base(&brain);
    ASSERT_TRUE(base.Initialize(service));
    EXPECT_EQ(base.MaxExpansions(), 500);
    EXPECT_FLOAT_EQ(base.AccidentPeriod(), 1.0f);
}

TEST(TargetKindNames, TheSixKindsHaveTheirDisplayNames) {
    const char* names[] = {"None", "Goal", "Smooth", "Queue", "Pathobject", "GapDA"};
    for (int i = 0; i < 6; ++i)
        EXPECT_STREQ(TargetKindName(static_cast<TargetKind>(i)), names[i]);
    EXPECT_STREQ(TargetKindName(static_cast<TargetKind>(6)), "?");
    EXPECT_STREQ(Kaim::PathStateName(0), "PATH_IN_CONSTRUCTION");
    EXPECT_STREQ(Kaim::PathStateName(1), "PATH_FOUND");
    EXPECT_STREQ(Kaim::PathStateName(2), "PATH_NOT_FOUND");
}

// ---- Lengths --------------------------------------------------------------------------------------------

// A door on the edge into D: closed or open, with its entry point.
struct Door : Kaim::CHierarchicalPathObject {
    bool open = false;
    bool LinkQueryA(const Kaim::CEntity*, uint32_t, uint32_t) const override { return open; }
    bool GetEntryPoint(const Kaim::CEntity*, Kaim::CVec3& p, bool& hasRadius, float& radius) const override {
        p = {10, 0, 5};
        hasRadius = true;
        radius = 0.3f;
        return true;
    }
};

TEST_F(PathFinderTest, LengthsFollowThePathStateAndAClosedDoorCutsGoalAndSmoothTargets) {
    // No skipping: every straight move is refused, so the path is walked node by node.
    List(service, EHpfModuleKind::kCanGo, "RecCanGo");
    List(service, EHpfModuleKind::kDetectGoalChanged, "RecChanged");
    // Set before the first step. A permitted straight move would let the path finder skip B and
    // head for D, and the lengths below count on walking by way of B.
    rec.canGo = false;
    CZorvaPathfinder pf(&brain);
    ASSERT_TRUE(pf.Initialize(service));
    pf.SetPathData(&graph);
    pf.SetSpeed(1.0f);
    Door door;
    // The look-up is a plain function pointer, so the lambda captures nothing and gets the door
    // through `user`. The door stands on the way from B to D only; the opposite direction and all
    // other edges have no object.
    pf.SetPathObjectLookup(
        [](uint32_t from, uint32_t to, void* user) -> Kaim::CHierarchicalPathObject* {
            return from == B && to == D ? static_cast<Door*>(user) : nullptr;
        },
        &door);
    door.open = true;
    Tick(pf, {10, 0, 10});
    ASSERT_EQ(pf.PathState(), Kaim::PATH_FOUND);
    ASSERT_EQ(pf.CurrentNodeIndex(), 1);  // B
    // To the current node, then the segments: 10 + 10.
    EXPECT_FLOAT_EQ(pf.remainingLength, 20.0f);
    EXPECT_FLOAT_EQ(pf.GetRemainingPathLength(), 20.0f);
    EXPECT_EQ(pf.targetKind, static_cast<int32_t>(TargetKind::None));
    EXPECT_EQ(pf.GetTargetDistance(), -1.0f);
    entity.position = {4, 0, 0};
    Tick(pf, {10, 0, 10});
    EXPECT_FLOAT_EQ(pf.remainingLength, 16.0f);

    // The target distance by kind, the door open and then closed.
    struct Case {
        TargetKind kind;
        bool open;
        float distance;
    };
    // With the walker at (4, 0, 0), 16 is 6 to B and 10 on to D. A closed door cuts Goal and
    // Smooth to 6: the length is counted up to B, the node where the closed link begins, and not
    // to the door's entry, which would give 11. The other kinds measure straight to B and get 6 by
    // another way.
    const Case cases[] = {{TargetKind::Goal, true, 16.0f},  {TargetKind::Smooth, true, 16.0f},
                          {TargetKind::Goal, false, 6.0f},  {TargetKind::Smooth, false, 6.0f},
                          {TargetKind::Queue, false, 6.0f}, {TargetKind::Pathobject, false, 6.0f},
                          {TargetKind::GapDA, false, 6.0f}, {TargetKind::None, false, -1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(TargetKindName(c.kind));
        door.open = c.open;
        pf.targetKind = static_cast<int32_t>(c.kind);
        // Put back to zero in each round, so that a point left alone reads 0, 0 and one that was
        // cut reads 10, 5. Otherwise the cut of one round would still be there in the next.
        pf.targetPoint = {};
        pf.UpdateTargetDistance();
        EXPECT_FLOAT_EQ(pf.GetTargetDistance(), c.distance);  // Queue...: straight to the move's target (B)
        pf.ClipTargetAtClosedPathObject();
        const bool clipped = !c.open && (c.kind == TargetKind::Goal || c.kind == TargetKind::Smooth);
        EXPECT_FLOAT_EQ(pf.targetPoint.z, clipped ? 5.0f : 0.0f);
        EXPECT_FLOAT_EQ(pf.targetPoint.x, clipped ? 10.0f : 0.0f);
    }
    door.open = true;

    // The target node is the refined goal although nodes remain: the straight distance. (The goal moves
    // onto B, which the goal-changed test lets pass without a new search.)
    rec.changedOnlyFirst = true;
    // With the count at 1 the goal-changed module says "no" from now on. The goal moves onto B
    // while the old path A, B, D stays, and the remaining length becomes the straight 6 instead of
    // 6 + 10.
    rec.changedCalls = 1;
    Tick(pf, {10, 0, 0});
    ASSERT_EQ(pf.Path().size(), 3u);
    EXPECT_FLOAT_EQ(pf.remainingLength, 6.0f);

    // While a new search is being built: the last length; no path at all: -1.
    rec.changedOnlyFirst = false;
    // Done by hand because Tick can only postpone path following. Here the search itself is held
    // back: the moved goal starts a new search, which gets no time and stays in construction, and
    // the length of 6 from the step before has to stand in the meantime.
    world.Step(1.0f / 30.0f);
    world.TimeManager().Postpone(world.TimeManager().FindTask(Kaim::CHierarchicalPathFinder::kAStarTask));
    pf.Update({0, 0, 10});
    ASSERT_EQ(pf.PathState(), Kaim::PATH_IN_CONSTRUCTION);
    EXPECT_FLOAT_EQ(pf.remainingLength, 6.0f);
    pf.targetKind = static_cast<int32_t>(TargetKind::Goal);
    EXPECT_FLOAT_EQ(pf.ComputeLengthToClosedPathObject(), pf.lastTargetDistance);
    Tick(pf, {50, 0, 50});
    ASSERT_EQ(pf.PathState(), Kaim::PATH_NOT_FOUND);
    EXPECT_EQ(pf.remainingLength, -1.0f);
    EXPECT_EQ(pf.GetRemainingPathLength(), -1.0f);
    EXPECT_EQ(pf.ComputeLengthToClosedPathObject(), -1.0f);

    // SetArrivalParameters: the pair and both flags; Reset clears the game's fields.
    pf.SetArrivalParameters(1, 0.05f, 1);
    EXPECT_FLOAT_EQ(pf.ArrivalRadius(), 0.05f);
    EXPECT_FLOAT_EQ(pf.OuterArrivalRadius(), 0.1f);
    EXPECT_EQ(pf.exactArrival, 1);
    EXPECT_EQ(pf.arrivalFlag2, 1);
    // Gives Reset something to clear: a found path and a current node. Without it the empty path
    // and the index -1 checked below would already be there from the failed search.
    Tick(pf, {10, 0, 10});
    ASSERT_EQ(pf.PathState(), Kaim::PATH_FOUND);
    ASSERT_FALSE(pf.Path().empty());
    pf.Reset();
    EXPECT_EQ(pf.exactArrival, 0);
    EXPECT_EQ(pf.arrivalFlag2, 0);
    EXPECT_EQ(pf.lastRemainingLength, -1.0f);
    EXPECT_EQ(pf.lastTargetDistance, -1.0f);
    EXPECT_TRUE(pf.Path().empty());
    EXPECT_EQ(pf.CurrentNodeIndex(), -1);
    EXPECT_EQ(pf.PathState(), Kaim::PATH_NOT_FOUND);
}

// The game's door on the edge B -> D: the path finder stops its targets at the door's side nearer to the
// walker, for every walker, however open the door is for its user.
TEST_F(PathFinderTest, TheGameDoorIsAClosedLinkWhoseEntryIsTheNearSide) {
    List(service, EHpfModuleKind::kCanGo, "RecCanGo");
    List(service, EHpfModuleKind::kDetectGoalChanged, "RecChanged");
    rec.canGo = false;
    CZorvaPathfinder pf(&brain);
    ASSERT_TRUE(pf.Initialize(service));
    pf.SetPathData(&graph);
    pf.SetSpeed(1.0f);
    // The door's two sides lie at z 3.8 and z 6.2 around its centre at z 5. The walker comes from
    // (4, 0, 0), so 3.8 is the nearer one. openForUser is set on purpose, to show that an open
    // door still stops the targets here.
    CAiDoorPathObject door;
    door.SetGeometry({10, 0, 5}, 1.5f, {10, 0, 4}, {10, 0, 6}, {10, 0, 3.8f}, {0, 0, 1}, {10, 0, 6.2f},
                     {0, 0, -1});
    door.SetAttached(true);
    int owner = 0;
    door.SetOwner(&owner, true);
    door.openForUser = 1;
    CAiDoorPathLink link(door);
    pf.SetPathObjectLookup(
        [](uint32_t from, uint32_t to, void* user) -> Kaim::CHierarchicalPathObject* {
            // The cast must name the type whose address was passed, CAiDoorPathLink; the
            // conversion to the base pointer then follows from the return type. Casting the void*
            // straight to the base would skip any adjustment of the address.
            return from == B && to == D ? static_cast<CAiDoorPathLink*>(user) : nullptr;
        },
        &link);
    Tick(pf, {10, 0, 10});
    ASSERT_EQ(pf.PathState(), Kaim::PATH_FOUND);
    ASSERT_EQ(pf.CurrentNodeIndex(), 1);  // B
    entity.position = {4, 0, 0};
    Tick(pf, {10, 0, 10});
    pf.targetKind = static_cast<int32_t>(TargetKind::Goal);
    pf.targetPoint = {};
    pf.ClipTargetAtClosedPathObject();
    EXPECT_FLOAT_EQ(pf.targetPoint.x, 10.0f);
    EXPECT_FLOAT_EQ(pf.targetPoint.z, 3.8f);  // side A, the walker's side

    // Without an owner the door gives no entry, and the target is left alone.
    door.OnGameEntityRemoved(&owner);
    pf.targetPoint = {};
    pf.ClipTargetAtClosedPathObject();
    EXPECT_FLOAT_EQ(pf.targetPoint.z, 0.0f);
}

// The door on B-D as the manager makes it from its record: its sides 1.5 m inside each end.
struct DoorOnTheEdgeTest : PathFinderTest {
    ::CEntity game, otherGame, owner;
    CZorvaAiBaseEntity* walker = nullptr;
    CZorvaAiBaseEntity* other = nullptr;
    CAiDoorPathObjectProxy record;
    CAiPathObjectManager doors;
    CZorvaAiDoorPathObject* door = nullptr;

    void SetUp() override {
        PathFinderTest::SetUp();
        AllRecorders(service);
        walker = new CZorvaAiBaseEntity(&game);
        other = new CZorvaAiBaseEntity(&otherGame);
        for (CZorvaAiBaseEntity* e : {walker, other}) {
            e->world = &world;
            // Lets both creatures use doors. With permission2 at 0 the link is impassable to the
            // walker, as a later test shows, and the paths would go by way of C.
            e->opening->permission2 = 1;
        }
        // From here on the path finder serves `walker`; the fixture's plain `entity` no longer
        // matters, and tests must move walker->position.
        brain.entity = walker;
        record.owner = &owner;
        record.pathObjectClass = GameAiClass(Kaim::EClassKind::kEntity, "CAiDoorPathObject");
        record.position = {10, 0, 5};
        record.radius = 1.0f;
        record.sideA = {10, 0, 1.5f};
        record.sideAFacing = {0, 0, 1};
        record.sideB = {10, 0, 8.5f};
        record.sideBFacing = {0, 0, -1};
        // The seed describes the door's edge by two positions, not by node ids. UpdateAttachment
        // matches them with the nodes of the loaded graph, and only an attached door is found by
        // Lookup. Place comes after the edge has been filled in, and Create after that, since the
        // door is made from the finished record.
        ASSERT_TRUE(record.seeds.Allocate(1, 1, 16, "door"));
        record.seeds.seeds[0].familyMask = 1;
        record.seeds.seeds[0].edges[0] = {{10, 0, 0, 1}, {10, 0, 10, 1}};
        record.seeds.Place();
        door = static_cast<CZorvaAiDoorPathObject*>(doors.Create(record));
        ASSERT_TRUE(door);
        door->UpdateAttachment(graph);
        ASSERT_TRUE(door->Attached());
    }
    void TearDown() override {
        brain.entity = nullptr;
        delete walker;
        delete other;
        PathFinderTest::TearDown();
    }
    void Use(CZorvaPathfinder& pf) {
        ASSERT_TRUE(pf.Initialize(service));
        pf.SetPathData(&graph);
        pf.SetSpeed(1.0f);
        pf.SetPathObjectLookup(&CAiPathObjectManager::Lookup, &doors);
    }
    static std::vector<uint32_t> Nodes(const CZorvaPathfinder& pf) {
        std::vector<uint32_t> ids;
        for (const Kaim::CHpfPathNode& n : pf.Path())
            ids.push_back(n.id);
        return ids;
    }
};

TEST_F(DoorOnTheEdgeTest, TheWalkerIsHandedToTheDoorWaitsWhileItIsClosedAndGoesOnPastIt) {
    CZorvaPathfinder pf(&brain);
    Use(pf);
    // Kept for the end: while the door has the walker it replaces the arrival radius by 0.05, and
    // has to give the walker's own value back when it lets go.
    const float ownArrival = pf.ArrivalRadius();
    walker->position = {0, 0, 0};
    Tick(pf, {10, 0, 10});
    ASSERT_EQ(pf.PathState(), Kaim::PATH_FOUND);
    EXPECT_EQ(Nodes(pf), (std::vector<uint32_t>{A, B, D}));
    // Within the door's reach it takes the walker at once and sends it to its near side.
    EXPECT_EQ(door->door.User(), walker);
    EXPECT_EQ(door->door.State(), CAiDoorPathObject::kApproach);
    EXPECT_EQ(pf.targetKind, static_cast<int32_t>(TargetKind::Pathobject));
    EXPECT_FLOAT_EQ(pf.ArrivalRadius(), 0.05f);
    Tick(pf, {10, 0, 10});
    EXPECT_FLOAT_EQ(pf.MoveTargetPoint().position.z, 1.5f);
    EXPECT_EQ(pf.Move().computed, 1);
    // At the side, facing away (+x): it turns in place toward the door (+z) and goes on only once it
    // faces it.
    walker->position = {10, 0, 1.5f};
    walker->SetAngles(90.0f, 0.0f);
    for (int i = 0; i < 2; ++i) {
        Tick(pf, {10, 0, 10});
        EXPECT_EQ(door->door.State(), CAiDoorPathObject::kApproach);
        EXPECT_EQ(pf.Move().computed, 1);
        EXPECT_FLOAT_EQ(pf.Move().speed, 0.0f);
        EXPECT_NEAR(pf.Move().heading, 0.0f, 0.01f);
    }
    walker->SetAngles(0.0f, 0.0f);
    Tick(pf, {10, 0, 10});
    EXPECT_EQ(door->door.State(), CAiDoorPathObject::kOpen);
    // Closed: it stays where it is, step after step.
    for (int i = 0; i < 3; ++i) {
        Tick(pf, {10, 0, 10});
        EXPECT_EQ(door->door.State(), CAiDoorPathObject::kOpen);
        EXPECT_EQ(pf.Move().computed, 0);
    }
    // The test plays the game's part and opens the door for its user. The state then goes from
    // kOpen to kCross in one step, and the new target, side B at z 8.5, appears in the step after
    // it.
    door->door.openForUser = 1;
    Tick(pf, {10, 0, 10});
    EXPECT_EQ(door->door.State(), CAiDoorPathObject::kCross);
    Tick(pf, {10, 0, 10});
    EXPECT_FLOAT_EQ(pf.MoveTargetPoint().position.z, 8.5f);
    // This is 0.05 short of side B, the door's own arrival radius, so the crossing counts as done
    // without the walker standing exactly on the point. One more step is needed before the door is
    // free.
    walker->position = {10, 0, 8.45f};
    Tick(pf, {10, 0, 10});
    EXPECT_EQ(door->door.State(), CAiDoorPathObject::kDone);
    Tick(pf, {10, 0, 10});
    // Over: the door is free, the walker heads for D on its own settings again.
    EXPECT_EQ(door->door.User(), nullptr);
    EXPECT_NE(pf.targetKind, static_cast<int32_t>(TargetKind::Pathobject));
    EXPECT_FLOAT_EQ(pf.ArrivalRadius(), ownArrival);
    EXPECT_EQ(pf.CurrentNodeIndex(), 2);
    EXPECT_FLOAT_EQ(pf.MoveTargetPoint().position.z, 10.0f);
}

TEST_F(DoorOnTheEdgeTest, ThePlanTakesTheDoorOnlyWhenTheWalkerMayUseItAndItIsNotHeld) {
    struct Case {
        const char* what;
        uint8_t permission2;
        bool heldByOther;
        std::vector<uint32_t> nodes;
    };
    const Case cases[] = {
        {"free, may open doors", 1, false, {A, B, D}},
        {"may not open doors: impassable", 0, false, {A, C, D}},
        // 10 + 10 x 64 against 10 + 30.
        {"held by another: 64 times the cost", 1, true, {A, C, D}},
    };
    for (const Case& c : cases) {
        CZorvaPathfinder pf(&brain);
        Use(pf);
        // The last round may have left the door with a user, and a held door costs more. It is
        // freed so that each case begins with the cost it means to test.
        door->door.ReleaseEntity(door->door.User());
        walker->opening->permission2 = c.permission2;
        if (c.heldByOther) {
            // The other creature is given to the door directly, without a path finder: a view
            // placed at (10, 0, 9), near the door, is enough for Traverse to make it the user. The
            // factor of 64 then makes the way through B cost 650 against 40.
            CAiDoorEntityView view = CZorvaAiDoorPathObject::ViewOf(other, 0.5f);
            view.position = {10, 0, 9};
            CAiDoorStepOut out;
            door->door.Traverse(view, {10, 0, 10}, out);
            ASSERT_EQ(door->door.User(), other);
        }
        walker->position = {0, 0, 0};
        Tick(pf, {10, 0, 10});
        ASSERT_EQ(pf.PathState(), Kaim::PATH_FOUND) << c.what;
        EXPECT_EQ(Nodes(pf), c.nodes) << c.what;
    }
}

TEST_F(DoorOnTheEdgeTest, AWalkerThatLeavesTheDoorsLinkOrReachesItsGoalOnItFreesTheDoor) {
    CZorvaPathfinder pf(&brain);
    Use(pf);
    walker->position = {0, 0, 0};
    Tick(pf, {10, 0, 10});
    ASSERT_EQ(door->door.User(), walker);
    // A new goal away from the door: the new path does not cross it, and the walker gives it up.
    Tick(pf, {0, 0, 10});
    Tick(pf, {0, 0, 10});
    EXPECT_EQ(Nodes(pf), (std::vector<uint32_t>{A, C}));
    EXPECT_EQ(door->door.User(), nullptr);
    // Taken again, then carried off beyond the door's reach: the door lets it go, it plans again, and its
    // own arrival settings come back.
    const float ownArrival = pf.ArrivalRadius();
    walker->position = {0, 0, 0};
    Tick(pf, {10, 0, 10});
    ASSERT_EQ(door->door.User(), walker);
    ASSERT_FLOAT_EQ(pf.ArrivalRadius(), 0.05f);
    walker->position = {10, 0, -20};
    Tick(pf, {10, 0, 10});
    EXPECT_EQ(door->door.User(), nullptr);
    EXPECT_FLOAT_EQ(pf.ArrivalRadius(), ownArrival);
    // Either answer is right: the new plan may still be waiting for the next step or may already
    // have been made in this one.
    EXPECT_TRUE(pf.ReplanForced() || pf.NewPathThisStep());
    // Its goal on the door's link: reached there, the door is freed too.
    walker->position = {0, 0, 0};
    Tick(pf, {10, 0, 10});
    ASSERT_EQ(door->door.User(), walker);
    walker->position = {10, 0, 4.0f};
    Tick(pf, {10, 0, 4.2f});
    EXPECT_TRUE(pf.GoalReached());
    EXPECT_EQ(door->door.User(), nullptr);
}

TEST_F(DoorOnTheEdgeTest, TheManagersPoolIsBoundedAndAGoneDoorMovesNoOne) {
    // 64 doors at most; the 65th is dropped (logged), and a class without a pool makes nothing.
    std::vector<std::unique_ptr<CAiDoorPathObjectProxy>> records;
    // Starts at 1 because SetUp has already made a door from this manager. So 63 of the 70
    // attempts succeed and the pool ends at 64.
    int made = 1;
    for (int i = 0; i < 70; ++i) {
        records.push_back(std::make_unique<CAiDoorPathObjectProxy>());
        records.back()->pathObjectClass = record.pathObjectClass;
        if (doors.Create(*records.back())) ++made;
    }
    EXPECT_EQ(made, 64);
    EXPECT_EQ(doors.LiveCount("CAiDoorPathObject"), 64);
    CAiPathObjectProxy stranger;
    stranger.pathObjectClass = GameAiClass(Kaim::EClassKind::kEntity, "CZorvaAiPathObject");
    EXPECT_EQ(doors.Create(stranger), nullptr);
    // A passage comes from its own pool of 64, whatever the doors' pool holds.
    std::vector<std::unique_ptr<CAiSeedGraphProxy>> passages;
    for (const char* passage : {"CAiScenaricPathObject", "CAiPlayAnimPathObject"}) {
        int32_t madePassages = 0;
        for (int32_t i = 0; i < 65; ++i) {
            passages.push_back(std::make_unique<CAiSeedGraphProxy>());
            passages.back()->pathObjectClass = GameAiClass(Kaim::EClassKind::kEntity, passage);
            ASSERT_NE(passages.back()->pathObjectClass, nullptr) << passage;
            if (doors.Create(*passages.back())) ++madePassages;
        }
        EXPECT_EQ(madePassages, 64) << passage;
        EXPECT_EQ(doors.LiveCount(passage), 64) << passage;
    }
    EXPECT_EQ(doors.LiveCount("CAiDoorPathObject"), 64);
    // Gone: the edge has no object any more, and a path over it is an ordinary one.
    EXPECT_EQ(CAiPathObjectManager::Lookup(B, D, &doors), door);
    EXPECT_EQ(CAiPathObjectManager::Lookup(D, B, &doors), door);
    // Destroy gives the slot back but the object's storage remains with the manager's pool, which
    // is why `door` can still be asked afterwards. It then moves nobody and reports the link as
    // open. Creating from the record again returns the same address, so an old pointer can come to
    // mean a new door.
    doors.Destroy(door);
    EXPECT_EQ(CAiPathObjectManager::Lookup(B, D, &doors), nullptr);
    EXPECT_FALSE(door->MovesEntities());
    EXPECT_TRUE(door->LinkQueryA(walker, B, D));
    EXPECT_EQ(doors.LiveCount("CAiDoorPathObject"), 63);
    // Its slot is taken again.
    EXPECT_EQ(doors.Create(record), door);
}

TEST_F(DoorOnTheEdgeTest, ADoorAttachesOnlyWhereTheGraphHoldsItsEdgeBothWays) {
    // C-D holds the edge both ways; a seed along A-D (no such edge) finds nothing.
    struct Case {
        Vec4 a, b;
        bool attached;
    };
    // The matching distance is 0.3: an end 0.2 from its node is accepted, one 0.4 away is not. The
    // third row also gives the ends in the opposite order, D first, and still attaches, so the
    // direction in which a seed is written does not matter.
    const Case cases[] = {{{0, 0, 10, 1}, {10, 0, 10, 1}, true},
                          {{0, 0, 0, 1}, {10, 0, 10, 1}, false},
                          // Within 0.3 of the nodes, from either end.
                          {{10.2f, 0, 10, 1}, {0, 0, 10.2f, 1}, true},
                          {{10.4f, 0, 10, 1}, {0, 0, 10, 1}, false}};
    for (const Case& c : cases) {
        CAiDoorPathObjectProxy r = record;
        r.seeds.seeds[0].edges[0] = {c.a, c.b};
        r.seeds.seeds[0].position = {0, 0, 0, 1};
        r.seeds.Place();
        CAiPathObjectManager own;
        auto* d = static_cast<CZorvaAiDoorPathObject*>(own.Create(r));
        ASSERT_TRUE(d);
        d->UpdateAttachment(graph);
        EXPECT_EQ(d->Attached(), c.attached) << c.a.x << "," << c.a.z;
        EXPECT_EQ(CAiPathObjectManager::Lookup(C, D, &own) == d, c.attached);
        EXPECT_EQ(CAiPathObjectManager::Lookup(D, C, &own) == d, c.attached);
    }
    // Another family's graph holds no seed of the door.
    CAiDoorPathObjectProxy r = record;
    // The seeds made in SetUp carry mask 1 and match this graph. With mask 2 the same edge, though
    // present in the graph, is not even a candidate.
    r.seeds.seeds[0].familyMask = 2;
    CAiPathObjectManager own;
    auto* d = static_cast<CZorvaAiDoorPathObject*>(own.Create(r));
    d->UpdateAttachment(graph);
    EXPECT_FALSE(d->Attached());
}

TEST_F(DoorOnTheEdgeTest, OnlyTheFirstEightLoadedItemsThatMeetTheDoorAreSearchedForItsEdge) {
    // Nine tiles whose bounds all meet the door's sphere: eight hold a short cross edge by the door, one
    // the door's edge B-D. The door finds its edge only when that tile is among the first eight loaded.
    for (const uint32_t edgeTile : {8u, 9u}) {
        // Ten entries for keys 0 to 9, of which 1 to 9 are loaded. The door stands at (10, 0, 5):
        // the cross edges run from x 9.5 to 10.5 through that point, and the tile with the real
        // edge spans z 0 to 10 around it, so all nine are near enough and only the loading order
        // decides.
        std::vector<hpd_file::Tile> tiles(10);
        tiles[0].nodes = {{Kaim::PathNodeId(0, 0), 0, 0, 0, 1}};
        for (uint32_t key = 1; key <= 9; ++key) {
            hpd_file::Tile& t = tiles[key];
            if (key == edgeTile) {
                t.nodes = {{Kaim::PathNodeId(key, 0), 10, 0, 0, 0}, {Kaim::PathNodeId(key, 1), 10, 0, 10, 0}};
            } else {
                t.nodes = {{Kaim::PathNodeId(key, 0), 9.5f, 0, 5, 0},
                           {Kaim::PathNodeId(key, 1), 10.5f, 0, 5, 0}};
            }
            hpd_file::Both(t.edges, t.nodes[0].id, t.nodes[1].id, 1.0f);
        }
        hpd_file::File nine("nine_tiles", tiles, 0x78);
        Kaim::CHierarchicalGraph g{"NINE", false};
        ASSERT_TRUE(nine.Load(g, {1, 2, 3, 4, 5, 6, 7, 8, 9}));
        CAiPathObjectManager own;
        auto* d = static_cast<CZorvaAiDoorPathObject*>(own.Create(record));
        ASSERT_TRUE(d);
        d->UpdateAttachment(g);
        EXPECT_EQ(d->Attached(), edgeTile <= 8) << "edge in tile " << edgeTile;
        EXPECT_EQ(d->Holds(Kaim::PathNodeId(edgeTile, 0), Kaim::PathNodeId(edgeTile, 1)), edgeTile <= 8);
    }
    // A tile whose bounds miss the door's sphere is not searched, even though it holds the edge.
    std::vector<hpd_file::Tile> tiles(2);
    tiles[0].nodes = {{Kaim::PathNodeId(0, 0), 0, 0, 0, 1}};
    tiles[1].nodes = {{Kaim::PathNodeId(1, 0), 10, 0, 0, 0}, {Kaim::PathNodeId(1, 1), 10, 0, 10, 0}};
    hpd_file::Both(tiles[1].edges, tiles[1].nodes[0].id, tiles[1].nodes[1].id, 10.0f);
    hpd_file::File far("far_tile", tiles, 0x79);
    Kaim::CHierarchicalGraph g{"FAR", false};
    ASSERT_TRUE(far.Load(g, {1}));
    CAiDoorPathObjectProxy r = record;
    // Moves the door's sphere away while its seed still names the edge at x 10. The tile is ruled
    // out by its bounds before its edges are compared, so the matching seed does not help.
    r.position = {40, 0, 40};
    CAiPathObjectManager own;
    auto* d = static_cast<CZorvaAiDoorPathObject*>(own.Create(r));
    d->UpdateAttachment(g);
    EXPECT_FALSE(d->Attached());
    // The edge one way only, either way: half the matches the seed needs, so the door stays off the graph
    // and keeps off it at the next update.
    for (const bool along : {true, false}) {
        std::vector<hpd_file::Tile> oneWay(2);
        oneWay[0].nodes = {{Kaim::PathNodeId(0, 0), 0, 0, 0, 1}};
        oneWay[1].nodes = {{Kaim::PathNodeId(1, 0), 10, 0, 0, 0}, {Kaim::PathNodeId(1, 1), 10, 0, 10, 0}};
        const uint32_t from = oneWay[1].nodes[along ? 0 : 1].id, to = oneWay[1].nodes[along ? 1 : 0].id;
        oneWay[1].edges = {{from, to, 10.0f, 0}};
        hpd_file::File half("one_way_tile", oneWay, 0x7A);
        Kaim::CHierarchicalGraph gh{"HALF", false};
        ASSERT_TRUE(half.Load(gh, {1}));
        CAiPathObjectManager halfOwn;
        auto* h = static_cast<CZorvaAiDoorPathObject*>(halfOwn.Create(record));
        for (int i = 0; i < 2; ++i) {
            h->UpdateAttachment(gh);
            EXPECT_FALSE(h->Attached()) << along;
            EXPECT_FALSE(h->Holds(from, to));
        }
    }
}

// A box of the ground as a seed's validity zone.
struct BoxZone final : CAiSeedZone {
    // Corners in the order low x, low z, high x, high z. The borders belong to the zone and height
    // is ignored. The two zones used below end at z 4 and begin at z 6, so a walker between them
    // is in neither.
    float x0, z0, x1, z1;
    BoxZone(float ax, float az, float bx, float bz) : x0(ax), z0(az), x1(bx), z1(bz) {}
    bool ContainsPoint(const Vec4& p) const override {
        return p.x >= x0 && p.x <= x1 && p.z >= z0 && p.z <= z1;
    }
};

TEST_F(DoorOnTheEdgeTest, TheDoorRefusesACreatureThatDoesNotMoveOrStandsOutsideItsSeedsZone) {
    // Two brains are in play: this one, owned by the walker, carries the move mode that the door
    // asks for; the fixture's `brain` is the one the path finder works for. `own` is a plain
    // pointer to the first and is valid until walker->brain is reset.
    auto brainOf = std::make_unique<CZorvaAiHierarchicalBrain>();
    CZorvaAiHierarchicalBrain* own = brainOf.get();
    walker->brain = std::move(brainOf);
    const BoxZone south(5, -5, 15, 4), north(5, 6, 15, 15);
    struct Case {
        const char* what;
        int32_t moveMode;
        const CAiSeedZone* zone;
        bool attached;
        bool refused;
    };
    const Case cases[] = {
        {"moving, no zone", CZorvaAiHierarchicalBrain::kModePathFinder, nullptr, true, false},
        {"moving inside the zone", CZorvaAiHierarchicalBrain::kModeFollow, &south, true, false},
        // Attached or not, outside the zone it is refused.
        {"moving outside the zone", CZorvaAiHierarchicalBrain::kModePathFinder, &north, true, true},
        {"no move mode", CZorvaAiHierarchicalBrain::kModeNone, nullptr, true, true},
        {"mode -1", -1, nullptr, true, true},
        {"door not attached", CZorvaAiHierarchicalBrain::kModePathFinder, nullptr, false, true},
    };
    for (const Case& c : cases) {
        door->ownSeeds.seeds[0].validityZone = c.zone;
        // Detached for this one question and attached again right after it, so that the rest of
        // the test finds the door on its edge.
        if (!c.attached) door->Detach();
        own->moveMode = c.moveMode;
        walker->position = {10, 0, 1};
        EXPECT_EQ(door->RefusesEntity(walker), c.refused) << c.what;
        if (!c.attached) door->UpdateAttachment(graph);
    }
    door->ownSeeds.seeds[0].validityZone = &north;
    own->moveMode = CZorvaAiHierarchicalBrain::kModePathFinder;
    walker->position = {10, 0, 1};
    EXPECT_TRUE(door->RefusesEntity(walker));
    walker->position = {10, 0, 9};
    EXPECT_FALSE(door->RefusesEntity(walker));

    // On the path finder: outside the zone the door never takes the walker; it waits at the near end of
    // the door's edge and plans again.
    CZorvaPathfinder pf(&brain);
    Use(pf);
    walker->position = {0, 0, 0};
    // The walker stands at (0, 0, 0), outside the north zone, but within the door's reach, where
    // it would otherwise be taken in the first step. Several steps make sure that the refusal
    // holds and is not just a delay.
    for (int i = 0; i < 4; ++i) {
        Tick(pf, {10, 0, 10});
        EXPECT_EQ(door->door.User(), nullptr) << i;
    }
    walker->position = {10, 0, 1};
    Tick(pf, {10, 0, 10});
    EXPECT_EQ(door->door.User(), nullptr);
    EXPECT_TRUE(pf.ReplanForced() || pf.NewPathThisStep());
    Tick(pf, {10, 0, 10});
    EXPECT_FLOAT_EQ(pf.MoveTargetPoint().position.z, 0.0f);
    // Inside it, the door takes it.
    door->ownSeeds.seeds[0].validityZone = &south;
    Tick(pf, {10, 0, 10});
    Tick(pf, {10, 0, 10});
    EXPECT_EQ(door->door.User(), walker);
    walker->brain.reset();
}

TEST_F(DoorOnTheEdgeTest, TheStrongestObjectOnALinkClaimsItAndTheOthersVerdictStillCounts) {
    // A second object on the same edge B-D; the classes decide which claims the link.
    const Kaim::CMetaClass* doorClass = GameAiClass(Kaim::EClassKind::kEntity, "CAiDoorPathObject");
    const Kaim::CMetaClass* scenaric = GameAiClass(Kaim::EClassKind::kEntity, "CAiScenaricPathObject");
    const Kaim::CMetaClass* playAnim = GameAiClass(Kaim::EClassKind::kEntity, "CAiPlayAnimPathObject");
    const Kaim::CMetaClass* plain = GameAiClass(Kaim::EClassKind::kEntity, "CZorvaAiPathObject");
    ASSERT_TRUE(doorClass && scenaric && playAnim && plain);
    CAiDoorPathObjectProxy second = record;
    auto* other2 = static_cast<CZorvaAiDoorPathObject*>(doors.Create(second));
    ASSERT_TRUE(other2);
    other2->UpdateAttachment(graph);
    ASSERT_TRUE(other2->Attached());
    struct Case {
        const Kaim::CMetaClass *first, *second;
        int32_t firstPriority, secondPriority;
        bool secondClaims;
    };
    const Case cases[] = {
        {scenaric, doorClass, 2, 3, true},  {doorClass, scenaric, 3, 2, false},
        {doorClass, playAnim, 3, 3, false},  // equal: the first
        {plain, scenaric, 0, 2, true},      {plain, plain, 0, 0, false},
    };
    for (const Case& c : cases) {
        // The same two door objects are given other classes, since the rank comes from the class
        // alone. In this way their order in the manager stays the same from case to case, and a
        // tie must go to the one made first.
        door->metaClass = c.first;
        other2->metaClass = c.second;
        EXPECT_EQ(door->Priority(), c.firstPriority);
        EXPECT_EQ(other2->Priority(), c.secondPriority);
        EXPECT_EQ(CAiPathObjectManager::Lookup(B, D, &doors), c.secondClaims ? other2 : door)
            << c.first->name;
        // Null means that no other object is preferred to the one asked. On a tie both objects
        // therefore answer null: with ranks 3 and 3, Lookup names the first, while each object,
        // asked by itself, sees nothing stronger. Only a strictly higher rank makes an object give
        // way.
        EXPECT_EQ(door->FindPreferredPathObject(B, D, walker), c.secondClaims ? other2 : nullptr);
        // Asked by itself, an object wins its ties.
        const bool secondWins = c.secondPriority >= c.firstPriority;
        EXPECT_EQ(other2->FindPreferredPathObject(B, D, walker), secondWins ? nullptr : door);
        EXPECT_EQ(door->FindPreferredPathObject(Kaim::CHpfPathNode::kNoId, D, walker), nullptr);
    }
    // The claiming door's cost counts for the weaker one; each asks the other once (no endless asking).
    door->metaClass = scenaric;
    other2->metaClass = doorClass;
    CAiDoorEntityView view = CZorvaAiDoorPathObject::ViewOf(other, 0.5f);
    view.position = {10, 0, 9};
    CAiDoorStepOut out;
    other2->door.Traverse(view, {10, 0, 10}, out);
    ASSERT_EQ(other2->door.User(), other);
    // The cost goes in and comes out through the same variable, so it is set back to 10 before
    // each call. 640 is 10 x 64 once: the factor of the held door is applied a single time,
    // whichever of the two objects is asked.
    float cost = 10.0f;
    EXPECT_TRUE(door->LinkCost(walker, B, D, cost));
    EXPECT_FLOAT_EQ(cost, 640.0f);
    cost = 10.0f;
    EXPECT_TRUE(other2->LinkCost(walker, B, D, cost));
    EXPECT_FLOAT_EQ(cost, 640.0f);
    other2->door.ReleaseEntity(other);
    // One object's refusal closes the link for the plan, whichever claims it.
    other2->door.restrictedTo = &otherGame;
    for (const Kaim::CMetaClass* claim : {scenaric, doorClass}) {
        other2->metaClass = claim;
        cost = 10.0f;
        EXPECT_FALSE(door->LinkCost(walker, B, D, cost));
        EXPECT_FALSE(other2->LinkCost(walker, B, D, cost));
        CZorvaPathfinder pf(&brain);
        Use(pf);
        walker->position = {0, 0, 0};
        Tick(pf, {10, 0, 10});
        ASSERT_EQ(pf.PathState(), Kaim::PATH_FOUND);
        EXPECT_EQ(Nodes(pf), (std::vector<uint32_t>{A, C, D})) << claim->name;
    }
    // The classes were changed just for the cases. They are put back so that the manager meets its
    // objects at the end with the class they were made from.
    door->metaClass = other2->metaClass = doorClass;
}

TEST_F(DoorOnTheEdgeTest, AtADoorActorsClosedDoorTheUserAsksItsActionToOpenTheOwner) {
    CEntityClassDesc doorActor;
    doorActor.code = MakeClassCode("ADOR");
    // Each description is its own parent, so following the parents from it leads nowhere else. The
    // two actors differ in their class code alone, and that decides whether the user asks for the
    // door to be opened.
    doorActor.parent = &doorActor;
    CEntityClassDesc otherActor;
    otherActor.code = MakeClassCode("AIDD");
    otherActor.parent = &otherActor;
    for (const CEntityClassDesc* kind : {&doorActor, &otherActor}) {
        ::CEntity actor;
        actor.classDesc = kind;
        CAiDoorPathObjectProxy r = record;
        r.owner = &actor;
        CAiPathObjectManager own;
        auto* d = static_cast<CZorvaAiDoorPathObject*>(own.Create(r));
        ASSERT_TRUE(d);
        d->UpdateAttachment(graph);
        brain.action = std::make_unique<CNPCHumanAiAction>();
        auto* action = static_cast<CZorvaAiAction*>(brain.action.get());
        CZorvaPathfinder pf(&brain);
        ASSERT_TRUE(pf.Initialize(service));
        pf.SetPathData(&graph);
        pf.SetSpeed(1.0f);
        pf.SetPathObjectLookup(&CAiPathObjectManager::Lookup, &own);
        walker->position = {0, 0, 0};
        Tick(pf, {10, 0, 10});
        ASSERT_EQ(d->door.User(), walker);
        walker->position = {10, 0, 1.5f};
        walker->SetAngles(0.0f, 0.0f);
        // Standing at side A and facing +z, the walker needs a few steps to pass from approaching
        // to waiting at the closed door. The state is checked again after the loop, since the loop
        // also ends when its three steps are used up.
        for (int i = 0; i < 3 && d->door.State() != CAiDoorPathObject::kOpen; ++i)
            Tick(pf, {10, 0, 10});
        ASSERT_EQ(d->door.State(), CAiDoorPathObject::kOpen);
        // Clears what earlier steps may have asked for, so that the request read below was made in
        // the one step that follows. The same is done again after the door opens, to show that the
        // request is not repeated.
        action->Reset();
        Tick(pf, {10, 0, 10});
        const bool asks = kind == &doorActor;
        EXPECT_EQ(action->open->set, asks ? 1 : 0) << kind->code;
        EXPECT_EQ(action->open->target, asks ? &actor : nullptr);
        // What the game reads of the step.
        CAiActionResult result;
        result.Exchange(action);
        EXPECT_EQ(result.openSet, asks ? 1 : 0);
        EXPECT_EQ(result.openTarget, asks ? &actor : nullptr);
        // Open: the request stops and the user crosses.
        d->door.openForUser = 1;
        action->Reset();
        Tick(pf, {10, 0, 10});
        EXPECT_EQ(d->door.State(), CAiDoorPathObject::kCross);
        EXPECT_EQ(action->open->set, 0);
        own.Destroy(d);
        brain.action.reset();
    }
}

TEST_F(DoorOnTheEdgeTest, AUserThatStopsMovingOrWhosePathFinderGoesLeavesTheDoorFree) {
    auto brainOf = std::make_unique<CZorvaAiHierarchicalBrain>();
    CZorvaAiHierarchicalBrain* own = brainOf.get();
    walker->brain = std::move(brainOf);
    own->moveMode = CZorvaAiHierarchicalBrain::kModePathFinder;
    {
        CZorvaPathfinder pf(&brain);
        Use(pf);
        const float ownArrival = pf.ArrivalRadius();
        walker->position = {0, 0, 0};
        Tick(pf, {10, 0, 10});
        ASSERT_EQ(door->door.User(), walker);
        // Still moving: the AI step's check keeps it.
        doors.Update(&graph);
        EXPECT_EQ(door->door.User(), walker);
        // Its brain stops moving it (no step on the door's link comes): the step frees the door, and the
        // walker plans again on its own settings.
        own->moveMode = CZorvaAiHierarchicalBrain::kModeNone;
        doors.Update(&graph);
        EXPECT_EQ(door->door.User(), nullptr);
        EXPECT_TRUE(pf.ReplanForced());
        EXPECT_FLOAT_EQ(pf.ArrivalRadius(), ownArrival);
        // Taken again, then its path finder goes with its brain: the door is not left held.
        own->moveMode = CZorvaAiHierarchicalBrain::kModePathFinder;
        Tick(pf, {10, 0, 10});
        Tick(pf, {10, 0, 10});
        ASSERT_EQ(door->door.User(), walker);
    }
    EXPECT_EQ(door->door.User(), nullptr);
    walker->brain.reset();
}

TEST_F(DoorOnTheEdgeTest, AFireAreaOnTheWayToTheGoalKeepsTheWalkerOffTheDoor) {
    // A small fire area on the straight line from the walker to its goal, (5, 0, 5).
    FireAreas fire;
    ASSERT_TRUE(InitFireAreas(fire));
    ObstacleRecord* r = fire.aiSide.Take();
    const Vec4 at{5, 0, 5, 1};
    // The box is given twice, in its own space and in the world's, together with both transforms,
    // and these must agree. The tree is rebuilt after the record has been put in the list, because
    // it is built from that list and would not know the record otherwise.
    r->localMin = {-0.2f, -0.2f, -0.2f, 1};
    r->localMax = {0.2f, 0.2f, 0.2f, 1};
    r->localToWorld = Mat44SetTranslation(at);
    r->worldToLocal = Mat44InverseRigid(r->localToWorld);
    r->worldMin = {at.x - 0.2f, at.y - 0.2f, at.z - 0.2f, 1};
    r->worldMax = {at.x + 0.2f, at.y + 0.2f, at.z + 0.2f, 1};
    fire.aiSide.PushHead(r);
    RebuildObstacleTree(fire.tree, fire.aiSide);
    CAiQueryContext& queries = AiQueryContext();
    // AiQueryContext() is shared beyond this test, while `fire` is a local. The old pointer is
    // kept so that it can be put back before `fire` is taken down.
    FireAreas* before = queries.fire;
    queries.fire = &fire;
    CZorvaPathfinder pf(&brain);
    Use(pf);
    // The planned way A, B, D stays far from (5, 0, 5). What crosses the fire is the straight line
    // from the walker to its goal, so that line, and not the path, is what keeps the door from
    // taking him.
    walker->position = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        Tick(pf, {10, 0, 10});
        EXPECT_EQ(door->door.User(), nullptr) << i;
    }
    // Without it the door takes the walker.
    queries.fire = before;
    Tick(pf, {10, 0, 10});
    Tick(pf, {10, 0, 10});
    EXPECT_EQ(door->door.User(), walker);
    TermFireAreas(fire);
}

// ---- The break probe ------------------------------------------------------------------------------------

// ---- A passage crossed by an animation on the edge B-D ----------------------------------------------------

// The owner's answer: the walker may cross, over a one-metre entry along the side's first axis.
bool g_playAnimAllowed = true;
// A plain function, as the proxy expects, so the answer it gives is held in a global that SetUp
// sets back to true. The outputs are written even when the crossing is refused; the caller must go
// by the return value.
bool PlayAnimAnswer(const void*, const void*, const Kaim::CVec3&, uint8_t& walkThrough, uint8_t& wideEntry,
                    float& entryWidth) {
    walkThrough = 0;
    wideEntry = 1;
    entryWidth = 1.0f;
    return g_playAnimAllowed;
}

// The passage has a manager of its own. The door of the base fixture is still attached to the same
// edge but lives in `doors`, and the path finders here look up in `passages`, so it does not take
// part. Use hides the base version for this reason.
struct PlayAnimOnTheEdgeTest : DoorOnTheEdgeTest {
    CAiSeedGraphProxy crossing;
    CAiPathObjectManager passages;
    CZorvaAiPlayAnimPathObject* passage = nullptr;

    void SetUp() override {
        DoorOnTheEdgeTest::SetUp();
        g_playAnimAllowed = true;
        crossing.owner = &owner;
        crossing.pathObjectClass = GameAiClass(Kaim::EClassKind::kEntity, "CAiPlayAnimPathObject");
        crossing.allowedFamilies = 1;
        crossing.edgesEnabled = 1;
        crossing.useQuery = &PlayAnimAnswer;
        ASSERT_TRUE(crossing.seeds.Allocate(1, 1, 16, "crossing"));
        CAiPathObjectSeed& seed = crossing.seeds.seeds[0];
        seed.familyMask = 1;
        seed.edges[0] = {{10, 0, 0, 1}, {10, 0, 10, 1}};
        // Side A faces +z (towards D), side B -z.
        seed.sideA.r[3] = {10, 0, 1.5f, 1};
        // Side B is side A turned half round about the vertical: both the first and the third axis
        // change sign, which keeps it a rotation. Changing the third axis alone would mirror it
        // and turn the entry's width the wrong way.
        seed.sideB = kMat44Identity;
        seed.sideB.r[0] = {-1, 0, 0, 0};
        seed.sideB.r[2] = {0, 0, -1, 0};
        seed.sideB.r[3] = {10, 0, 8.5f, 1};
        seed.hasSides = true;
        crossing.seeds.Place();
        passage = static_cast<CZorvaAiPlayAnimPathObject*>(passages.Create(crossing));
        ASSERT_TRUE(passage);
        passage->UpdateAttachment(graph);
        ASSERT_TRUE(passage->Attached());
        // Settings in the proxy reach the passage only through Exchange, which works both ways: it
        // carries the families, the edge switch and the owner's query in, and brings the user and
        // the user's family back. A test that changes or reads the proxy must call it again.
        passage->Exchange(crossing);
    }
    void Use(CZorvaPathfinder& pf) {
        ASSERT_TRUE(pf.Initialize(service));
        pf.SetPathData(&graph);
        pf.SetSpeed(1.0f);
        pf.SetPathObjectLookup(&CAiPathObjectManager::Lookup, &passages);
    }
};

TEST_F(PlayAnimOnTheEdgeTest, TheUserWalksToTheEntryFacesItAndCrossesOnlyAsTheGameAsks) {
    CZorvaPathfinder pf(&brain);
    Use(pf);
    const float ownArrival = pf.ArrivalRadius();
    // The handshake between the two sides: the game writes `request`, the passage answers in
    // `state`. State 1 is the taken user on its way. Request 1 leads to state 2, request 2 to
    // state 3 while the animation plays, request 3 to state 4 on the way out, and request 0 frees
    // the passage and returns to 0.
    CUsingPAPOAttribute& use = *walker->usingPapo;
    walker->position = {0, 0, 0};
    Tick(pf, {10, 0, 10});
    ASSERT_EQ(pf.PathState(), Kaim::PATH_FOUND);
    EXPECT_EQ(Nodes(pf), (std::vector<uint32_t>{A, B, D}));
    // Taken at once within its reach: the walker's game side hears of it, and the owner learns who and
    // which family.
    EXPECT_EQ(passage->passage.User(), walker);
    EXPECT_EQ(use.state, 1u);
    EXPECT_FLOAT_EQ(pf.ArrivalRadius(), 0.2f);
    passage->Exchange(crossing);
    EXPECT_EQ(crossing.user, &game);
    EXPECT_EQ(crossing.userFamily, 0);
    // A second creature: the held link costs it 64 times as much.
    float cost = 10.0f;
    EXPECT_TRUE(passage->LinkCost(other, B, D, cost));
    EXPECT_FLOAT_EQ(cost, 640.0f);
    // The entry slides along side A's first axis to the point nearest the walker (x 10.5 at most).
    walker->position = {12, 0, 1.0f};
    Tick(pf, {10, 0, 10});
    // The entry is 1 wide around x 10, so it reaches 0.5 to either side. The walker's offset of 2
    // is held to 0.5, and the target stays on the side's line at z 1.5.
    EXPECT_FLOAT_EQ(pf.MoveTargetPoint().position.x, 10.5f);
    EXPECT_FLOAT_EQ(pf.MoveTargetPoint().position.z, 1.5f);
    // In place and facing away: it turns towards D; the game not yet ready, it only turns.
    walker->position = {10, 0, 1.5f};
    walker->SetAngles(90.0f, 0.0f);
    Tick(pf, {10, 0, 10});
    EXPECT_EQ(pf.Move().computed, 1);
    EXPECT_NEAR(pf.Move().heading, 0.0f, 0.01f);
    walker->SetAngles(0.0f, 0.0f);
    for (int i = 0; i < 2; ++i)
        Tick(pf, {10, 0, 10});
    EXPECT_EQ(use.state, 1u) << "in place, but the game has not asked";
    use.request = 1;
    Tick(pf, {10, 0, 10});
    EXPECT_EQ(use.state, 2u);
    EXPECT_EQ(passage->passage.State(), CAiPlayAnimPathObject::kApproach);
    // The game plays the crossing: the walker makes no move of its own, and is not let go even far away.
    use.request = 2;
    Tick(pf, {10, 0, 10});
    Tick(pf, {10, 0, 10});
    EXPECT_EQ(passage->passage.State(), CAiPlayAnimPathObject::kAnimate);
    EXPECT_EQ(use.state, 3u);
    walker->position = {40, 0, 40};
    Tick(pf, {10, 0, 10});
    EXPECT_EQ(pf.Move().computed, 0);
    // The check that frees a user who has stopped moving or strayed must leave this one alone:
    // during the animation the walker is moved by the game, and its position and missing moves say
    // nothing about giving up.
    passages.Update(&graph);
    EXPECT_EQ(passage->passage.User(), walker);
    // Played and placed at the far side: it leaves for the link's far end, then goes on past D.
    walker->position = {10, 0, 8.5f};
    use.request = 3;
    Tick(pf, {10, 0, 10});
    Tick(pf, {10, 0, 10});
    EXPECT_EQ(use.state, 4u);
    EXPECT_FLOAT_EQ(pf.MoveTargetPoint().position.z, 10.0f);
    use.request = 0;
    Tick(pf, {10, 0, 10});
    EXPECT_EQ(passage->passage.User(), nullptr);
    EXPECT_EQ(use.state, 0u);
    EXPECT_FLOAT_EQ(pf.ArrivalRadius(), ownArrival);
    passage->Exchange(crossing);
    EXPECT_EQ(crossing.user, nullptr);
    EXPECT_EQ(crossing.userFamily, -1);
}

TEST_F(PlayAnimOnTheEdgeTest, AUserThatStraysBeforeTheAnimationIsLetGoAndPlansAgain) {
    CZorvaPathfinder pf(&brain);
    Use(pf);
    walker->position = {0, 0, 0};
    Tick(pf, {10, 0, 10});
    ASSERT_EQ(passage->passage.User(), walker);
    // Preset to the opposite of what is expected, so that the first call has to write false and
    // the second has to write true.
    bool replan = true;
    // Near the link it is let through to its crossing: no new plan.
    EXPECT_FALSE(passage->LetsThrough(pf, replan));
    EXPECT_FALSE(replan);
    // Beyond (r + 0.1) x 3 of the passage while no animation plays: refused, freed, told to plan again.
    walker->position = {40, 0, 40};
    EXPECT_TRUE(passage->LetsThrough(pf, replan));
    EXPECT_TRUE(replan);
    EXPECT_EQ(passage->passage.User(), nullptr);
    EXPECT_EQ(walker->usingPapo->state, 0u);
}

TEST_F(PlayAnimOnTheEdgeTest, TheLinkIsImpassableWhereTheOwnerRefusesOrTheEdgesAreOff) {
    struct Case {
        const char* what;
        bool allowed;
        uint8_t edgesEnabled;
        uint32_t families;
        bool passable;
    };
    const Case cases[] = {{"allowed", true, 1, 1, true},
                          {"the owner refuses", false, 1, 1, false},
                          {"edges off", true, 0, 1, false},
                          {"family not allowed", true, 1, 2, false}};
    for (const Case& c : cases) {
        g_playAnimAllowed = c.allowed;
        crossing.edgesEnabled = c.edgesEnabled;
        crossing.allowedFamilies = c.families;
        passage->Exchange(crossing);
        float cost = 10.0f;
        EXPECT_EQ(passage->LinkCost(walker, B, D, cost), c.passable) << c.what;
        Kaim::CVec3 entry;
        bool hasRadius = false;
        float radius = 0.0f;
        walker->position = {10, 0, -1};
        // The entry point depends on the owner's answer alone. With the edges off or the family
        // not allowed the link is impassable, yet an entry is still given, so having an entry must
        // not be read as being allowed to cross.
        EXPECT_EQ(passage->GetEntryPoint(walker, entry, hasRadius, radius), c.allowed) << c.what;
    }
}

struct BreakProbeTest : PathFinderTest {
    ::CEntity game;
    DynamicObstacles dynamic;
    CAiQueryContext context;
    CZorvaAiBaseEntity* base = nullptr;
    CBreakAttribute* breaking = nullptr;

    void SetUp() override {
        PathFinderTest::SetUp();
        ASSERT_TRUE(InitDynamicObstacles(dynamic));
        context.dynamic = &dynamic;
        context.world = &world;
        base = new CZorvaAiBaseEntity(&game);
        base->world = &world;
        base->SetPosition({0, 0, 0, 1});
        base->SetFacing({1, 0, 0, 0});  // toward B
        base->SetSizes(0.6f, 1.8f, 0.4f);
        breaking = base->Find<CBreakAttribute>();
        if (!breaking)
            breaking = static_cast<CBreakAttribute*>(base->AddAttribute(std::make_unique<CBreakAttribute>()));
        if (!base->torsoOrientation)
            base->torsoOrientation = static_cast<Kaim::CEntityTorsoOrientation*>(
                base->AddAttribute(std::make_unique<Kaim::CEntityTorsoOrientation>()));
        // Yaw 90 looks along +x and yaw 0 along +z, so the torso starts in line with the body's
        // facing. The two are set separately because the probe uses both: the facing decides where
        // it looks, the torso whether a found body counts.
        base->torsoOrientation->yaw = 90.0f;
        brain.entity = base;
    }
    void TearDown() override {
        brain.entity = nullptr;
        delete base;
        TermDynamicObstacles(dynamic);
        PathFinderTest::TearDown();
    }
    // A cube of side 1 centred on `at`. The bounds in both spaces and both transforms have to
    // agree, and the tree is rebuilt last, from the list that now holds the record. Boxes add up
    // within a test. Each names `game` as its physics object, which is what the probe must hand
    // back as its target.
    void Box(const Vec4& at, float resistance) {
        ObstacleRecord* r = dynamic.aiSide.Take();
        r->localMin = {-0.5f, -0.5f, -0.5f, 1};
        r->localMax = {0.5f, 0.5f, 0.5f, 1};
        r->localToWorld = Mat44SetTranslation(at);
        r->worldToLocal = Mat44InverseRigid(r->localToWorld);
        r->worldMin = {at.x - 0.5f, at.y - 0.5f, at.z - 0.5f, 1};
        r->worldMax = {at.x + 0.5f, at.y + 0.5f, at.z + 0.5f, 1};
        r->resistance = resistance;
        r->physicsObject = &game;
        dynamic.aiSide.PushHead(r);
        RebuildObstacleTree(dynamic.tree, dynamic.aiSide);
    }
};

TEST_F(BreakProbeTest, ABreakableBodyAheadIsReportedUnlessItResistsOrLiesBehindTheTorso) {
    struct Case {
        const char* what;
        uint32_t mask;
        float reach;
        float torsoYaw;
        uint8_t blocked;
    };
    // The body must resist less than the reach: 100 against 150 is reported, 100 against 100 is
    // not. It lies along +x, yaw 90, so torso yaws of 190 and 170 are 100 and 80 degrees off, on
    // either side of a right angle. The last mask lacks the bit 0x800 that the others have.
    const Case cases[] = {{"weaker body ahead", 0x4900, 150.0f, 90.0f, 1},
                          {"resistance equals reach", 0x4900, 100.0f, 90.0f, 0},
                          {"torso turned 100 degrees away", 0x4900, 150.0f, 190.0f, 0},
                          {"torso turned 80 degrees away", 0x4900, 150.0f, 170.0f, 1},
                          {"no dynamic-obstacle bit", 0x4100, 150.0f, 90.0f, 0}};
    Box({2.0f, 0.9f, 0.0f, 1}, 100.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CZorvaPathfinder pf(&brain);
        ASSERT_TRUE(pf.Initialize(service));
        pf.queryContext = &context;
        pf.SetPathData(&graph);
        base->masks[0] = c.mask;
        breaking->reach = c.reach;
        breaking->abilities[0] = 1;
        breaking->abilities[1] = 1;
        breaking->abilities[2] = 0;
        breaking->blocked = 7;  // a stale value: the probe clears it (or leaves it, without the bit)
        base->torsoOrientation->yaw = c.torsoYaw;
        Tick(pf, {10, 0, 0});  // a path, so there is a target node
        // The first step finds the path and may already have probed. The target is cleared in
        // between, so the one checked below was set by the second step.
        breaking->target = nullptr;
        Tick(pf, {10, 0, 0});
        if (!(c.mask & 0x800)) {
            EXPECT_EQ(breaking->blocked, 7);
            continue;
        }
        EXPECT_EQ(breaking->blocked, c.blocked);
        EXPECT_EQ(breaking->abilities[0], 1);  // put back after the traces
        EXPECT_EQ(breaking->abilities[1], 1);
        if (c.blocked) {
            EXPECT_EQ(breaking->target, &game);
            // The block holds the body's transform as sixteen floats, with its position from index
            // 12 on: 2.0 is the box's x, and 15 is the last element, 1. The two vectors are the
            // box's local corners, -0.5 and 0.5.
            EXPECT_FLOAT_EQ(breaking->obstacleBlock[12], 2.0f);
            EXPECT_FLOAT_EQ(breaking->obstacleBlock[15], 1.0f);
            EXPECT_FLOAT_EQ(breaking->obstacleVectors[0][0], -0.5f);
            EXPECT_FLOAT_EQ(breaking->obstacleVectors[1][2], 0.5f);
            EXPECT_GT(breaking->contact.x, 0.0f);
            EXPECT_LT(breaking->contact.x, 2.0f);
        }
    }
}

// The torso test weighs the way to the body's origin in three dimensions, from where the entity stands:
// at (0, 0, 5), the origin 2 m ahead and 1.5 m up. A torso turned 100 degrees aside but pitched 15 degrees
// up still faces it; pitched 5 degrees up it does not.
TEST_F(BreakProbeTest, TheTorsoTestWeighsTheWayToTheBodyInThreeDimensions) {
    struct Case {
        float yaw, pitch;
        uint8_t blocked;
    };
    Box({2.0f, 1.5f, 5.0f, 1}, 100.0f);
    // The way to the body is (2, 1.5, 0), as a unit vector (0.8, 0.6, 0). At yaw 190 the torso's x
    // is -0.174 times the cosine of its pitch. At pitch 15 the product is -0.134 + 0.155, just
    // above zero, and the body counts; at pitch 5 it is -0.138 + 0.052, below zero, and it does
    // not.
    for (const Case& c : {Case{190.0f, 15.0f, 1}, Case{190.0f, 5.0f, 0}, Case{90.0f, 0.0f, 1}}) {
        SCOPED_TRACE(std::to_string(c.yaw) + " " + std::to_string(c.pitch));
        base->position = {0.0f, 0.0f, 5.0f};
        CZorvaPathfinder pf(&brain);
        ASSERT_TRUE(pf.Initialize(service));
        pf.queryContext = &context;
        pf.SetPathData(&graph);
        breaking->reach = 150.0f;
        breaking->abilities[0] = 1;
        base->torsoOrientation->yaw = c.yaw;
        base->torsoOrientation->pitch = c.pitch;
        Tick(pf, {10, 0, 0});
        Tick(pf, {10, 0, 0});
        EXPECT_EQ(breaking->blocked, c.blocked);
    }
}

// Walking away from a body it met before: the traces get through, so nothing is reported, whatever body
// the obstacle queries last stopped at. And a body whose origin is where the entity stands is no way off
// the torso's facing: it stays reported.
TEST_F(BreakProbeTest, ClearTracesReportNothingAndABodyAtTheEntitysOwnPlaceStaysReported) {
    Box({2.0f, 0.9f, 0.0f, 1}, 100.0f);
    CZorvaPathfinder pf(&brain);
    ASSERT_TRUE(pf.Initialize(service));
    pf.queryContext = &context;
    pf.SetPathData(&graph);
    breaking->reach = 150.0f;
    breaking->abilities[0] = 1;
    Tick(pf, {10, 0, 0});
    Tick(pf, {10, 0, 0});
    ASSERT_EQ(breaking->blocked, 1);
    // The obstacle queries still remember the box they stopped at. That makes the next check
    // meaningful: with the traces clear, this remembered body must not be reported again.
    ASSERT_NE(dynamic.lastBlocker, nullptr);
    base->SetFacing({-1, 0, 0, 0});  // the body behind; the torso still turned to it
    Tick(pf, {10, 0, 0});
    EXPECT_EQ(breaking->blocked, 0);

    Box({0.0f, 0.0f, 10.0f, 1}, 100.0f);
    base->position = {0.0f, 0.0f, 10.0f};
    base->SetFacing({1, 0, 0, 0});
    Tick(pf, {10, 0, 10});
    Tick(pf, {10, 0, 10});
    EXPECT_EQ(breaking->blocked, 1);
    // Index 14 is the z of the body's position. The first box at z 0 is still in the tree, so the
    // 10 shows that the second one is reported.
    EXPECT_FLOAT_EQ(breaking->obstacleBlock[14], 10.0f);
}

TEST_F(BreakProbeTest, AReplanRequestForcesOneAndHoldsTheBreakingBytesClearUntilANewPathIsFound) {
    CZorvaPathfinder pf(&brain);
    ASSERT_TRUE(pf.Initialize(service));
    pf.queryContext = &context;
    pf.SetPathData(&graph);
    Tick(pf, {10, 0, 10});
    ASSERT_EQ(pf.PathState(), Kaim::PATH_FOUND);
    const int32_t before = pf.SearchExpansions();
    // The request to plan again. While it is pending the probe's other bytes are held at 0, so the
    // walker does not break what it is about to walk round. The request is withdrawn further down,
    // before the wait can end.
    breaking->abilities[4] = 1;
    breaking->abilities[0] = breaking->abilities[1] = 1;
    Tick(pf, {10, 0, 10});
    EXPECT_EQ(pf.replanPending, 1);
    EXPECT_EQ(breaking->abilities[0], 0);
    EXPECT_EQ(breaking->abilities[1], 0);
    EXPECT_TRUE(pf.NewPathThisStep());  // the forced re-plan searched again, the goal unchanged
    EXPECT_GT(pf.SearchExpansions(), 0);
    // The same start, goal and graph need the same number of expansions, and the count belongs to
    // one search and is not added up. The check against 0 before it makes sure that a search was
    // really made.
    EXPECT_EQ(pf.SearchExpansions(), before);
    breaking->abilities[4] = 0;
    Tick(pf, {10, 0, 10});  // the path found in the last step ends the wait
    EXPECT_EQ(pf.replanPending, 0);
    breaking->abilities[0] = 1;
    Tick(pf, {10, 0, 10});
    EXPECT_EQ(breaking->abilities[0], 1);
}

// ---- A goal nobody can walk to ------------------------------------------------------------------------

// A wall across x = 2 (z from -2 to 2), up while `g_wallUp`: a straight move that crosses it is refused, and
// a trace stops on it.
bool g_wallUp = true;
// A move from x below 2 to x of 2 or more, or back, reaches the wall's line; its ends must lie on
// different sides, so the division cannot be by zero. `t` is the part of the way up to that line:
// from (0, 0, 0) to (3, 0, 0) it is 2/3. It is written even when the line is crossed beyond the
// wall's ends, where the result is false.
bool CrossesWall(const Vec4& a, const Vec4& b, float* t) {
    if (!g_wallUp || (a.x < 2.0f) == (b.x < 2.0f)) return false;
    *t = (2.0f - a.x) / (b.x - a.x);
    const float z = a.z + (b.z - a.z) * *t;
    return z > -2.0f && z < 2.0f;
}
// Unlike RecCanGo, the traces here agree with CanGo: a move that is refused also has a trace that
// stops on the wall, at the height of its start. The overloads with a radius ignore it and pass to
// the others, so the wall is as thin for a wide walker as for a point.
class WallCanGo : public Kaim::ICanGo {
  public:
    using ICanGo::ICanGo;
    bool CanGo(const CPointWrapper& a, const CPointWrapper& b, const Kaim::CEntity*) override {
        float t = 0;
        return !CrossesWall(a.position, b.position, &t);
    }
    bool CanGo(const CPointWrapper& a, const CPointWrapper& b, float) override {
        return CanGo(a, b, nullptr);
    }
    void TraceLine(const CPointWrapper& a, const CPointWrapper& b, const Kaim::CEntity*,
                   CPointWrapper& out) override {
        float t = 0;
        out = b;
        if (CrossesWall(a.position, b.position, &t))
            out.position = {a.position.x + (b.position.x - a.position.x) * t, a.position.y,
                            a.position.z + (b.position.z - a.position.z) * t, 1.0f};
    }
    void TraceLine(const CPointWrapper& a, const CPointWrapper& b, float, CPointWrapper& out) override {
        TraceLine(a, b, nullptr, out);
    }
};
Kaim::CMetaClass g_wallMeta;

TEST_F(PathFinderTest, AGoalBehindAWallEndsThePathAtTheNearestReachablePointAndTheWalkerStaysThere) {
    g_wallMeta =
        Kaim::CMetaClass(Kaim::HpfClassKind(EHpfModuleKind::kCanGo), "WallCanGo", &Make<WallCanGo>, nullptr);
    Kaim::ClassRegistry(g_wallMeta.kind).Register(&g_wallMeta);
    g_wallUp = true;
    // Three kinds do not use their recorder here. The recorders would report no accident and offer
    // no candidate, so a walker could neither notice the wall ahead nor move on to the next node;
    // the middleware's own classes do both, and WallCanGo supplies the wall.
    for (const RecClass& c : kRecClasses)
        List(service, c.kind,
             c.kind == EHpfModuleKind::kCanGo                     ? "WallCanGo"
             : c.kind == EHpfModuleKind::kDetectAccident          ? "CDetectAccident_PredictMove"
             : c.kind == EHpfModuleKind::kSelectPathNodeCandidate ? "CSelectPathNodeCandidate_NextPathNode"
                                                                  : c.name);
    Kaim::CHierarchicalPathFinder pf(&brain);
    ASSERT_TRUE(pf.Initialize(service));
    pf.SetPathData(&graph);
    pf.SetSpeed(1.0f);
    entity.position = {0, 0, 0};
    const Kaim::CVec3 goal = {3, 0, 0};
    // The walker steps toward whatever the path finder aims at, 0.05 per step, for 3 s; the goal behind the
    // wall is never his target and no new path turns him back toward A once he has left it.
    int newPaths = 0;
    float furthest = 0.0f;
    for (int step = 0; step < 90; ++step) {
        SCOPED_TRACE(step);
        // He moves only in steps where Update says true, and stops once his target is within 0.05,
        // so he does not step past it and back. At 0.05 per step, 90 steps could carry him 4.5,
        // well past the wall if it did not hold.
        if (Tick(pf, goal)) {
            const Kaim::CVec3 to = pf.TargetNodePosition();
            EXPECT_LT(to.x, 2.0f);
            const float dx = to.x - entity.position.x, dz = to.z - entity.position.z;
            const float d = std::hypot(dx, dz);
            if (d > 0.05f)
                entity.position = {entity.position.x + dx / d * 0.05f, 0, entity.position.z + dz / d * 0.05f};
        }
        if (pf.NewPathThisStep()) ++newPaths;
        // The first steps are left out of this check, while the search and the first target
        // settle.
        if (step > 10) {
            EXPECT_GE(entity.position.x, furthest - 1e-4f) << "he turns back";
        }
        furthest = std::max(furthest, entity.position.x);
    }
    ASSERT_EQ(pf.PathState(), Kaim::PATH_FOUND);
    ASSERT_FALSE(pf.Path().empty());
    // The trace toward the goal stops on the wall at x 2, and the path ends 0.1 before it. The
    // goal-reached module accepts 0.5, so he may halt anywhere from x 1.4 on.
    EXPECT_NEAR(pf.Path().back().position.x, 1.9f, 1e-3f);
    // He stands where the path's end counts as reached (within 0.5 of it).
    EXPECT_GT(entity.position.x, 1.4f);
    EXPECT_LT(entity.position.x, 1.9f + 1e-3f);
    // One path in 3 s: a goal that stays out of reach must not set off a new search again and
    // again while he stands waiting.
    EXPECT_EQ(newPaths, 1);
    // The wall comes down: he searches again and walks on to the goal.
    g_wallUp = false;
    // From at least x 1.4 he needs to come within 0.5 of x 3, which is at most 1.1 or 22 steps of
    // walking. The 60 steps leave time for him to notice that the way is free and to search again.
    for (int step = 0; step < 60 && !pf.GoalReached(); ++step) {
        const bool moved = Tick(pf, goal);
        if (moved) {
            const Kaim::CVec3 to = pf.TargetNodePosition();
            const float dx = to.x - entity.position.x, dz = to.z - entity.position.z;
            const float d = std::hypot(dx, dz);
            if (d > 0.05f)
                entity.position = {entity.position.x + dx / d * 0.05f, 0, entity.position.z + dz / d * 0.05f};
        }
    }
    EXPECT_TRUE(pf.GoalReached());
    EXPECT_NEAR(pf.Path().back().position.x, 3.0f, 1e-3f);
    // The wall is a global shared with any later use of WallCanGo, so it is put up again.
    g_wallUp = true;
}

}  // namespace
}  // namespace path_finder_test
