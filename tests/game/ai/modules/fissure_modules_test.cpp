// The Fissure's path-finder modules on a floor-wall corner: a floor (y = 0) and a wall (x = 5, facing -x)
// that only the surface layer's casts meet (a fake physics layer that records them). A Fissure of width
// 0.4 (w = 0.2) stands on the floor, its normal up, with the game's "FissureHierarchicalPathfinder"
// service and its real modules; a line graph along +x, 0.1 above the floor, serves as its path data.
#include "game/ai/modules/fissure_modules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/ai/class_registry.h"
#include "engine/ai/nav/hierarchical_graph.h"
#include "engine/ai/world.h"
#include "engine/ai/world_definition.h"
#include "engine/platform/oxlib.h"
#include "game/ai/actions/ai_actions.h"
#include "game/ai/attributes/ai_attributes.h"
#include "game/ai/config/ai_world_definition.h"
#include "game/ai/kinds/ai_kinds.h"
#include "game/ai/obstacles/ai_obstacles.h"
#include "game/ai/pathfinding/zorva_pathfinder.h"
#include "game/ai/queries/ai_queries.h"
#include "game/ai/registry/ai_classes.h"
#include "game/objects/entities/entity.h"
#include "tests/game/ai/pathfinding/path_graph.h"

namespace fissure_modules_test {
namespace {

using Kaim::CPointWrapper;
using Kaim::EHpfModuleKind;

constexpr float kWallX = 5.0f;

// One physics query as it was asked, hit or miss. A "closest" query has no segment, layer or
// filter, so its two points are the same and the last two fields are 0.
struct Cast {
    std::string kind;
    Vec4 from, to;
    float radius;
    uint32_t layer, filter;
};
struct Corner {
    std::vector<Cast> casts;
    bool floor = true, wall = true;
    bool surfaceOnly = true;  // only layer 7 meets the corner
};
// The fake physics calls are free functions and reach the running test's corner through this
// pointer. It is set in SetUp and null after TearDown, so a cast outside a test would dereference
// null.
Corner* g_corner = nullptr;

bool Meets(uint32_t layer) {
    return !g_corner->surfaceOnly || layer == kFissureSurfaceLayer;
}

// The first t in [0, 1] at which a + t (b - a) comes within r of a surface, with its normal.
bool FirstContact(const Vec4& a, const Vec4& b, float r, float* t, Vec4* n) {
    // Contacts lie in [0, 1], so 2 stands for none, here and for a surface that the segment does
    // not approach.
    float best = 2.0f;
    Vec4 normal = {0, 0, 0, 0};
    if (g_corner->floor) {
        const float dy = b.y - a.y;
        // A start within r of the floor, or below it, touches at 0 whichever way it moves.
        // Otherwise only a falling segment can touch: from y = 1 to y = -1 with r = 0.2, t = (0.2
        // - 1) / -2 = 0.4.
        float tf = a.y <= r ? 0.0f : (dy < 0.0f ? (r - a.y) / dy : 2.0f);
        if (tf <= 1.0f && tf < best) {
            best = tf;
            normal = {0, 1, 0, 0};
        }
    }
    if (g_corner->wall) {
        const float dx = b.x - a.x;
        // The same for the wall, met from smaller x: from x = 0 to x = 10 with r = 0.26, t = (5 -
        // 0.26) / 10 = 0.474.
        float tw = a.x >= kWallX - r ? 0.0f : (dx > 0.0f ? (kWallX - r - a.x) / dx : 2.0f);
        // The comparison is strict, so when both surfaces are touched at the same t the floor,
        // tried first, keeps the contact and gives the normal.
        if (tw <= 1.0f && tw < best) {
            best = tw;
            normal = {-1, 0, 0, 0};
        }
    }
    // On a miss the outputs are left as they were, so callers must look at the result before
    // reading them.
    if (best > 1.0f) return false;
    *t = best;
    *n = normal;
    return true;
}

// The cast is recorded before the layer is looked at, so one on a layer that meets nothing is
// still seen by the tests. The distance is t times the segment's length; either output may be
// null.
bool Sphere(const Vec4& from, const Vec4& to, float radius, uint32_t layer, uint32_t filter, float* distance,
            Vec4* normal) {
    g_corner->casts.push_back({"sphere", from, to, radius, layer, filter});
    if (!Meets(layer)) return false;
    float t = 0.0f;
    Vec4 n;
    if (!FirstContact(from, to, radius, &t, &n)) return false;
    const float dx = to.x - from.x, dy = to.y - from.y, dz = to.z - from.z;
    if (distance) *distance = t * std::sqrt(dx * dx + dy * dy + dz * dz);
    if (normal) *normal = n;
    return true;
}

// Goes through Sphere and so is recorded as "sphere" too. From (1, 1, 0) to (1, -1, 0) with radius
// 0.2 the distance is 0.8, the centre stops at y = 0.2 and the point given is (1, 0, 0).
bool SphereContact(const Vec4& from, const Vec4& to, float radius, uint32_t layer, uint32_t filter,
                   Vec4* point, Vec4* normal) {
    float distance = 0.0f;
    Vec4 n = {0, 0, 0, 0};
    if (!Sphere(from, to, radius, layer, filter, &distance, &n)) return false;
    // The touching centre, then its foot on the surface met.
    const float dx = to.x - from.x, dy = to.y - from.y, dz = to.z - from.z;
    const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
    Vec4 c = from;
    // A cast of no length keeps its start as the centre; dividing by the length would give NaN.
    if (length > 0.0f)
        c = {from.x + dx / length * distance, from.y + dy / length * distance,
             from.z + dz / length * distance, 1};
    // The normals are exactly along an axis, so 0.5 merely tells the two surfaces apart; the
    // centre is then moved onto the one met.
    if (n.y > 0.5f) c.y = 0.0f;
    if (n.x < -0.5f) c.x = kWallX;
    if (point) *point = {c.x, c.y, c.z, 1};
    if (normal) *normal = n;
    return true;
}

// A sphere of radius 0 in effect, recorded as "ray". The entity argument is ignored: the corner
// holds no bodies that could be left out of the cast.
bool Ray(const Vec4& from, const Vec4& to, uint32_t layer, uint32_t filter, const ::CEntity*, Vec4* point,
         Vec4* normal) {
    g_corner->casts.push_back({"ray", from, to, 0.0f, layer, filter});
    if (!Meets(layer)) return false;
    float t = 0.0f;
    Vec4 n;
    if (!FirstContact(from, to, 0.0f, &t, &n)) return false;
    if (point)
        *point = {from.x + t * (to.x - from.x), from.y + t * (to.y - from.y), from.z + t * (to.z - from.z),
                  1};
    if (normal) *normal = n;
    return true;
}

// Gives the foot on each surface within the radius, floor before wall, and stops at the capacity.
// At (4.9, 0.1, 0) with radius 0.26 there are two: (4.9, 0, 0) and (5, 0.1, 0). No layer is
// passed, so surfaceOnly has no say here.
int32_t Closest(const Vec4& at, float radius, Vec4* points, Vec4* normals, int32_t capacity) {
    g_corner->casts.push_back({"closest", at, at, radius, 0, 0});
    int32_t n = 0;
    if (g_corner->floor && at.y <= radius && n < capacity) {
        points[n] = {at.x, 0, at.z, 1};
        normals[n++] = {0, 1, 0, 0};
    }
    if (g_corner->wall && at.x >= kWallX - radius && n < capacity) {
        points[n] = {kWallX, at.y, at.z, 1};
        normals[n++] = {-1, 0, 0, 0};
    }
    return n;
}

// Null both when the root has no "Services" and when none bears the name; SetUp asserts on the
// result before using it.
inline const Kaim::CWorldDefinition* FindService(const Kaim::CWorldDefinition& root, const char* name) {
    const Kaim::CWorldDefinition* services = root.FindChild("Services");
    for (size_t i = 0; services && i < services->ChildCount(); ++i)
        if (services->Child(i)->Name() == name) return services->Child(i);
    return nullptr;
}

// A point, with w = 1; the normals in this test carry w = 0.
Vec4 P(float x, float y, float z) {
    return {x, y, z, 1.0f};
}

// The step that the modules read through StepDuration. The speeds and expected travels below are
// worked out for 0.1, which SetUp puts back before each test.
float g_step = 0.1f;
float StepDuration() {
    return g_step;
}

// Builds one Fissure with its brain, action, path graph and pathfinder around the fake physics.
// The parts hold raw pointers to one another, so the order in SetUp and TearDown matters.
struct FissureModules : ::testing::Test {
    oxLogChannel channel{"fissure modules test", 1, 0, 0};
    Kaim::CWorldDefinition root;
    Kaim::CWorld world;
    ::CEntity game;
    std::unique_ptr<CFissureAiEntity> self;
    CFissureAiBrain brain;
    std::unique_ptr<CZorvaPathfinder> pf;
    CAiQueryContext queries;
    std::unique_ptr<path_graph::TileGraph> file;
    Kaim::CHierarchicalGraph graph{"TEST", false};
    Corner corner;

    void SetUp() override {
        Kaim::SetLogChannel(&channel);
        g_corner = &corner;
        // The registries come first, then the game's classes in them, then the definition and the
        // world created from it.
        ASSERT_TRUE(Kaim::InitClassRegistries());
        ASSERT_EQ(RegisterGameAiClasses(), kGameAiClassCount);
        BuildAiWorldDefinition(root);
        ASSERT_TRUE(world.Create(root));
        self = std::make_unique<CFissureAiEntity>(&game);
        self->world = &world;
        self->SetSizes(0.4f, 0.3f, 0.0f);
        self->SetPosition(P(0, 0.1f, 0));
        // The surface the Fissure stands on is told by this normal alone; the modules measure in
        // the plane across it, and a zero normal makes the candidate test refuse.
        self->normal->normal = {0, 1, 0};
        world.AddEntity(self.get());
        brain.entity = self.get();
        Kaim::CFactoryArgs args;
        // The brain owns the action. Action() casts it back without a check, so it has to be the
        // Fissure's own kind.
        brain.action.reset(static_cast<Kaim::CAction*>(NewFissureAiAction(args)));
        // Each of the four queries goes to a fake, so the modules' casts end up in corner.casts.
        queries.world = &world;
        queries.physics.sphere = &Sphere;
        queries.physics.sphereContact = &SphereContact;
        queries.physics.ray = &Ray;
        queries.physics.closest = &Closest;
        std::vector<Kaim::CPathNode> nodes;
        std::vector<Kaim::CPathEdge> edges;
        for (uint32_t i = 0; i <= 4; ++i) {
            nodes.push_back({Kaim::PathNodeId(1, i), 1.0f * static_cast<float>(i), 0.1f, 0.0f, 0});
            // Nodes stand at x = 0 to 4, a metre apart, with each pair of neighbours joined both
            // ways. Node 0 has none before it, and i - 1 would wrap round there, as i is unsigned.
            if (i > 0) path_graph::Both(edges, Kaim::PathNodeId(1, i - 1), Kaim::PathNodeId(1, i), 1.0f);
        }
        file = std::make_unique<path_graph::TileGraph>(nodes, edges);
        ASSERT_TRUE(file->Load(graph));
        self->pathDataFamily = &graph;
        pf = std::make_unique<CZorvaPathfinder>(&brain);
        const Kaim::CWorldDefinition* service = FindService(root, "FissureHierarchicalPathfinder");
        ASSERT_NE(service, nullptr);
        ASSERT_TRUE(pf->Initialize(*service));
        pf->queryContext = &queries;
        g_step = 0.1f;
        SetFissureStepDuration(&StepDuration);
    }
    // The entity leaves the world and the pathfinder goes while the brain still names its entity.
    // The step hook, the corner and the log channel are global and point into this fixture or
    // serve it, so they are cleared before it dies.
    void TearDown() override {
        world.RemoveEntity(self.get());
        pf.reset();
        brain.entity = nullptr;
        SetFissureStepDuration(nullptr);
        g_corner = nullptr;
        Kaim::SetLogChannel(nullptr);
    }
    template <class T>
    T* Active(EHpfModuleKind kind) {
        // Null when the service runs another class for this kind. EXPECT_NE reports that but lets
        // the test go on, so callers assert on the pointer before they use it.
        auto* m = dynamic_cast<T*>(pf->ActiveModule(kind));
        EXPECT_NE(m, nullptr);
        return m;
    }
    CFissureAiAction& Action() { return *static_cast<CFissureAiAction*>(brain.action.get()); }
    int Count(const char* kind) const {
        int n = 0;
        for (const Cast& c : corner.casts)
            n += c.kind == kind;
        return n;
    }
};

TEST_F(FissureModules, TheServiceRunsTheNineFissureModules) {
    EXPECT_NE(Active<CAiFissureRefineGoalModifier>(EHpfModuleKind::kRefineGoal), nullptr);
    EXPECT_NE(Active<CAiFissureDetectAccidentModififer>(EHpfModuleKind::kDetectAccident), nullptr);
    EXPECT_NE(Active<CAiFissureDetectPathNodeReachedModifier>(EHpfModuleKind::kDetectPathNodeReached),
              nullptr);
    EXPECT_NE(Active<CAiFissureDectectGoalReachedModifier>(EHpfModuleKind::kDetectGoalReached), nullptr);
    EXPECT_NE(Active<CAiFissureComputeTargetPointModifier>(EHpfModuleKind::kComputeTargetPoint), nullptr);
    EXPECT_NE(Active<CAiFissureGotoModifier>(EHpfModuleKind::kGoto), nullptr);
    EXPECT_NE(Active<CAiFissureCanGoModifier>(EHpfModuleKind::kCanGo), nullptr);
    EXPECT_NE(
        Active<CAiFissureFindNodesFromPositions_NearestReachable>(EHpfModuleKind::kFindNodesFromPositions),
        nullptr);
    auto* select =
        Active<CAiFissureSelectPathNodeCandidateModifier>(EHpfModuleKind::kSelectPathNodeCandidate);
    ASSERT_NE(select, nullptr);
    EXPECT_EQ(select->maxCandidatePerFrame, 1u) << "the service's \"MaxCandidatePerFrame\"";
    EXPECT_FLOAT_EQ(select->maxDistPathNode, 50.0f);
    auto* accident = Active<CAiFissureDetectAccidentModififer>(EHpfModuleKind::kDetectAccident);
    // The accident test below works with this ratio: it allows travel between 0.3 and 1 / 0.3
    // times what was expected.
    EXPECT_FLOAT_EQ(accident->ratio, 0.3f);
    // The largest float: before any node is watched, the place held is one that no node of the
    // graph has.
    EXPECT_FLOAT_EQ(accident->watched.x, 3.4028235e38f);
}

TEST_F(FissureModules, ATargetOnTheFloorIsAimedAtAndOneOnTheWallThroughTheEdge) {
    auto* target = Active<CAiFissureComputeTargetPointModifier>(EHpfModuleKind::kComputeTargetPoint);
    ASSERT_NE(target, nullptr);
    struct Row {
        const char* what;
        float fissureX;
        Vec4 in;
        Vec4 expected;
    };
    // The edge point L: 0.7 w (0.14) off the wall, at the Fissure's height; the aim turns to the target
    // within 0.5 (w + 0.001) = 0.1005 of it.
    const Row rows[] = {
        {"floor ahead", 0.0f, P(3, 0.1f, 0), P(3, 0.1f, 0)},
        {"wall ahead, far from the edge", 0.0f, P(4.9f, 2, 0), P(4.86f, 0.1f, 0)},
        {"wall ahead, 0.11 from the edge", 4.75f, P(4.9f, 2, 0), P(4.86f, 0.1f, 0)},
        {"wall ahead, 0.09 from the edge", 4.77f, P(4.9f, 2, 0), P(4.9f, 2, 0)},
    };
    for (const Row& row : rows) {
        // Only x changes between the last two rows: at 4.75 the edge point 4.86 is 0.11 away and
        // still the aim, at 4.77 it is 0.09 away, inside 0.1005, and the aim goes up the wall.
        self->position = {row.fissureX, 0.1f, 0};
        CPointWrapper out;
        ASSERT_TRUE(target->ComputeTargetPoint(CPointWrapper(row.in), out)) << row.what;
        EXPECT_NEAR(out.position.x, row.expected.x, 1e-4f) << row.what;
        EXPECT_NEAR(out.position.y, row.expected.y, 1e-4f) << row.what;
        EXPECT_NEAR(out.position.z, row.expected.z, 1e-4f) << row.what;
        EXPECT_EQ(pf->targetKind, static_cast<int32_t>(TargetKind::Smooth)) << row.what;
    }
    // The refined goal itself: a Goal target.
    self->position = {0, 0.1f, 0};
    // The point aimed at is the same as in the first row; only its being the refined goal changes
    // the kind from Smooth to Goal.
    pf->MutableRefinedGoal().position = P(3, 0.1f, 0);
    CPointWrapper out;
    target->ComputeTargetPoint(CPointWrapper(P(3, 0.1f, 0)), out);
    EXPECT_EQ(pf->targetKind, static_cast<int32_t>(TargetKind::Goal));
    // The contact query and its ray ran on the surface layer with its filter.
    for (const Cast& c : corner.casts)
        if (c.kind == "ray") {
            EXPECT_EQ(c.layer, 7u);
            EXPECT_EQ(c.filter, 0x2001u);
            // Each ray runs along one axis, so the sum of the two differences is its length: 1.5 x
            // 1.3 x 0.2 = 0.39.
            EXPECT_NEAR(std::fabs(c.to.y - c.from.y) + std::fabs(c.to.x - c.from.x), 1.5f * 1.3f * 0.2f,
                        1e-4f);
        }
}

TEST_F(FissureModules, AGoalReachedInTheSurfacePlaneExactlyWhenAsked) {
    auto* reached = Active<CAiFissureDectectGoalReachedModifier>(EHpfModuleKind::kDetectGoalReached);
    ASSERT_NE(reached, nullptr);
    struct Row {
        const char* what;
        uint8_t exact;
        Vec4 goal;
        bool expected;
    };
    // The Fissure is at (0, 0.1, 0) and the radius is 0.5. The third goal is only 0.1 off in the
    // plane but 0.5 above it, more than the width of 0.4. Asked for exactly, the radius no longer
    // counts, and even 0.002 is too far.
    const Row rows[] = {
        {"within the radius", 0, P(0.3f, 0.1f, 0), true},
        {"outside the radius", 0, P(0.6f, 0.1f, 0), false},
        {"above the surface by more than the width", 0, P(0.1f, 0.6f, 0), false},
        {"exact: 0.002 off", 1, P(0.002f, 0.1f, 0), false},
        {"exact: 0.0005 off", 1, P(0.0005f, 0.1f, 0), true},
    };
    for (const Row& row : rows) {
        pf->SetArrivalParameters(row.exact, 0.5f, 0);
        // A goal once reached widens the radius, so without the reset a row that passes would
        // change the answer of the next.
        reached->Reset();
        EXPECT_EQ(reached->DetectGoalReached(CPointWrapper(P(0, 0.1f, 0)), CPointWrapper(row.goal)),
                  row.expected)
            << row.what;
    }
    // Once reached, the outer radius (1.0) holds.
    pf->SetArrivalParameters(0, 0.5f, 0);
    reached->Reset();
    ASSERT_TRUE(reached->DetectGoalReached(CPointWrapper(P(0, 0.1f, 0)), CPointWrapper(P(0.4f, 0.1f, 0))));
    // 0.8 is beyond 0.5 and would be refused at first, but the goal was reached just before at
    // 0.4, so it holds until 1.0; 1.1 then lets it go.
    EXPECT_TRUE(reached->DetectGoalReached(CPointWrapper(P(0, 0.1f, 0)), CPointWrapper(P(0.8f, 0.1f, 0))));
    EXPECT_FALSE(reached->DetectGoalReached(CPointWrapper(P(0, 0.1f, 0)), CPointWrapper(P(1.1f, 0.1f, 0))));
}

TEST_F(FissureModules, ANodeIsReachedByItsFootOnTheSurfacePlane) {
    auto* node = Active<CAiFissureDetectPathNodeReachedModifier>(EHpfModuleKind::kDetectPathNodeReached);
    ASSERT_NE(node, nullptr);
    struct Row {
        const char* what;
        Vec4 at;
        bool expected;
    };
    // Height counts for nothing when the foot is nearly underneath: 2.9 above still passes. With
    // the foot 0.1 away, a node 0.2 above passes and one 0.9 above does not, the width being 0.4.
    // The last foot, 0.25 away, is beyond 0.2 whatever the height.
    const Row rows[] = {
        {"foot within 0.005, node far above", P(0.004f, 3.0f, 0), true},
        {"foot 0.1 away, node within the width", P(0.1f, 0.3f, 0), true},
        {"foot 0.1 away, node beyond the width", P(0.1f, 1.0f, 0), false},
        {"foot beyond half the width", P(0.25f, 0.1f, 0), false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(node->DetectPathNodeReached(CPointWrapper(P(0, 0.1f, 0)), CPointWrapper(row.at)),
                  row.expected)
            << row.what;
}

TEST_F(FissureModules, AnAccidentWhenTheTravelDoesNotMatchTheSpeed) {
    // A step and an update first, so that the pathfinder has a node it is heading for when the
    // module is asked.
    world.Step(1.0f / 30.0f);
    pf->Update({4.0f, 0.1f, 0.0f});
    ASSERT_TRUE(pf->HasTargetNode());
    auto* accident = Active<CAiFissureDetectAccidentModififer>(EHpfModuleKind::kDetectAccident);
    ASSERT_NE(accident, nullptr);
    struct Row {
        float travelled;
        bool expected;
    };
    // With 1.0 expected and the ratio 0.3, travel is in order from 0.3 to 1 / 0.3 = 3.33: 0.25 is
    // too little, 3.4 too much. The target distance of 100 keeps the other test, on the total, out
    // of these rows.
    for (const Row& row : {Row{0.25f, true}, Row{0.35f, false}, Row{3.4f, true}}) {
        accident->latch = 0;
        accident->expected = 1.0f;
        accident->totalExpected = 1.0f;
        accident->targetDistance = 100.0f;
        accident->travelled = row.travelled;
        EXPECT_EQ(accident->DetectAccident(), row.expected) << row.travelled;
        // Both sums start again from zero after a check, whether or not it found an accident.
        EXPECT_FLOAT_EQ(accident->expected, 0.0f);
        EXPECT_FLOAT_EQ(accident->travelled, 0.0f);
    }
    // Too much expected travel toward the node for its distance.
    accident->latch = 0;
    // Travel matches expectation here, so only the total can raise the accident: 3.4 is more than
    // the distance 1.0 / 0.3 = 3.33.
    accident->expected = accident->travelled = 1.0f;
    accident->targetDistance = 1.0f;
    accident->totalExpected = 3.4f;
    EXPECT_TRUE(accident->DetectAccident());
    // An unset speed action builds up no expected travel.
    accident->Reset();
    Action().speed->set = 0;
    // A speed left over in the action: it must not count while the set flag is 0.
    Action().speed->speed = 5.0f;
    accident->OnMoveComputed();
    accident->OnMoveComputed();
    EXPECT_FLOAT_EQ(accident->expected, 0.0f);
    // Nothing expected and nothing travelled is no accident, so a Fissure told to stand still
    // raises none.
    EXPECT_FALSE(accident->DetectAccident());
    Action().speed->Set(2.0f);
    accident->OnMoveComputed();
    EXPECT_FLOAT_EQ(accident->expected, 0.2f) << "speed x step duration";
}

TEST_F(FissureModules, TheGotoSlowsToHalfTheDistancePerStep) {
    auto* go = Active<CAiFissureGotoModifier>(EHpfModuleKind::kGoto);
    ASSERT_NE(go, nullptr);
    pf->SetSpeed(3.0f);
    struct Row {
        Vec4 target;
        float speed;
    };
    // Distances measured in the floor's plane: the height of the target counts for nothing.
    for (const Row& row :
         {Row{P(0.4f, 0.1f, 0), 2.0f}, Row{P(1.0f, 0.1f, 0), 3.0f}, Row{P(0, 2.0f, 0.2f), 1.0f}}) {
        Kaim::CHpfMove move;
        // Cleared in each row, so the flags checked below can only have been set by this Goto.
        Action().speed->set = 0;
        Action().orientation->set = 0;
        ASSERT_TRUE(go->Goto(CPointWrapper(row.target), move));
        EXPECT_NEAR(Action().speed->speed, row.speed, 1e-5f) << row.target.x;
        EXPECT_EQ(Action().speed->set, 1);
        EXPECT_EQ(Action().orientation->set, 1);
        EXPECT_FLOAT_EQ(Action().orientation->point.x, row.target.x);
    }
    Kaim::CHpfMove move;
    // At distance zero there is no direction to go in, and the module says so by returning false.
    EXPECT_FALSE(go->Goto(CPointWrapper(P(0, 0.1f, 0)), move)) << "the target is where it stands";
}

TEST_F(FissureModules, TheRefinementCastsSixWaysThenReusesItsAnswer) {
    auto* refine = Active<CAiFissureRefineGoalModifier>(EHpfModuleKind::kRefineGoal);
    ASSERT_NE(refine, nullptr);
    world.TimeManager().BeginStep(0.0);
    // A cast that meets something ends the search, so both surfaces are taken away to see all six.
    corner.floor = corner.wall = false;
    CPointWrapper out;
    const Vec4 in = P(20, 10, 20);
    ASSERT_TRUE(refine->RefineGoal(CPointWrapper(in), out));
    std::vector<Vec4> aims;
    for (const Cast& c : corner.casts)
        if (c.kind == "sphere") {
            aims.push_back(c.to);
            EXPECT_EQ(c.layer, 7u);
            EXPECT_EQ(c.filter, 0x2001u);
            EXPECT_NEAR(c.radius, 1.3f * 0.2f, 1e-6f);
        }
    // The first cast ends at the goal itself, the others 3 away from it along -y, -x, +x, -z and
    // +z. There is none along +y.
    const float expected[6][3] = {{20, 10, 20}, {20, 7, 20},  {17, 10, 20},
                                  {23, 10, 20}, {20, 10, 17}, {20, 10, 23}};
    ASSERT_EQ(aims.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        EXPECT_FLOAT_EQ(aims[i].x, expected[i][0]) << i;
        EXPECT_FLOAT_EQ(aims[i].y, expected[i][1]) << i;
        EXPECT_FLOAT_EQ(aims[i].z, expected[i][2]) << i;
    }
    EXPECT_FLOAT_EQ(out.position.x, 20.0f) << "no surface: the goal itself";
    // A goal moved by less than the arrival radius: the same answer, no query.
    corner.casts.clear();
    CPointWrapper again;
    refine->RefineGoal(CPointWrapper(P(20.1f, 10, 20)), again);
    EXPECT_TRUE(corner.casts.empty());
    // The answer is the earlier 20, not the new goal's 20.1, which shows that it was kept and not
    // worked out again.
    EXPECT_FLOAT_EQ(again.position.x, 20.0f);
}

TEST_F(FissureModules, AGoalBesideAWallIsMovedOntoItAWidthOff) {
    auto* refine = Active<CAiFissureRefineGoalModifier>(EHpfModuleKind::kRefineGoal);
    ASSERT_NE(refine, nullptr);
    world.TimeManager().BeginStep(0.0);
    corner.floor = false;
    // 2.5 from the wall, 10 above where a floor would be, far from the graph.
    CPointWrapper out;
    ASSERT_TRUE(refine->RefineGoal(CPointWrapper(P(kWallX - 2.5f, 10, 30)), out));
    // From x = 2.5 the +x cast ends at 5.5, and its sphere of 0.26 touches the wall at 4.74. The
    // search stops there, so -z and +z are not cast.
    EXPECT_EQ(Count("sphere"), 4) << "in, -y, -x, then +x meets the wall";
    // The refined goal lies w = 0.2 off the wall, at 4.8, not where the larger cast sphere
    // stopped.
    EXPECT_NEAR(out.position.x, kWallX - 0.2f, 1e-4f);
    EXPECT_NEAR(out.position.y, 10.0f, 1e-4f);
}

TEST_F(FissureModules, TheCandidateMoveTestCrossesOntoTheWall) {
    auto* select =
        Active<CAiFissureSelectPathNodeCandidateModifier>(EHpfModuleKind::kSelectPathNodeCandidate);
    ASSERT_NE(select, nullptr);
    self->position = {4.0f, 0.1f, 0};
    // Same surface: both points near the floor.
    EXPECT_TRUE(select->AcceptByMove(CPointWrapper(P(4, 0.1f, 0)), CPointWrapper(P(4.2f, 0.1f, 0)),
                                     CPointWrapper(P(4.5f, 0.1f, 0))));
    // Onto the wall: its normal is not the floor's, and the way over the foot on the floor is free.
    EXPECT_TRUE(select->AcceptByMove(CPointWrapper(P(4, 0.1f, 0)), CPointWrapper(P(4.5f, 0.1f, 0)),
                                     CPointWrapper(P(4.9f, 1.0f, 0))));
    // Nothing under the candidate: refused.
    EXPECT_FALSE(select->AcceptByMove(CPointWrapper(P(4, 0.1f, 0)), CPointWrapper(P(4.5f, 0.1f, 0)),
                                      CPointWrapper(P(3.0f, 3.0f, 0))));
    // Without a normal: refused.
    self->normal->normal = {0, 0, 0};
    // The same three points as in the first call, which accepted them, so the missing normal is
    // what refuses them.
    EXPECT_FALSE(select->AcceptByMove(CPointWrapper(P(4, 0.1f, 0)), CPointWrapper(P(4.2f, 0.1f, 0)),
                                      CPointWrapper(P(4.5f, 0.1f, 0))));
}

TEST_F(FissureModules, OntoTheWallBothLegsOverTheFootMustBeFree) {
    auto* select =
        Active<CAiFissureSelectPathNodeCandidateModifier>(EHpfModuleKind::kSelectPathNodeCandidate);
    ASSERT_NE(select, nullptr);
    self->position = {4.0f, 0.1f, 0};
    const CPointWrapper a(P(4, 0.1f, 0)), b(P(4.5f, 0.1f, 0)), c(P(4.9f, 5.0f, 0));
    // Accepted without fire first, so the refusal below can only come from the fire area.
    ASSERT_TRUE(select->AcceptByMove(a, b, c));
    // A fire area on the wall between the foot (4.9, 0.1) and the candidate: the second leg is blocked,
    // the first (along the floor) and the pulled-back test line stay clear of it.
    FireAreas fire;
    ASSERT_TRUE(InitFireAreas(fire));
    ObstacleRecord* r = fire.aiSide.Take();
    const Vec4 at = P(4.9f, 4.8f, 0);
    // The box is given three times over: its local bounds, its two transforms and its world
    // bounds. The transform only moves it, so the world bounds are the local ones shifted by its
    // place.
    r->localMin = {-0.02f, -0.02f, -0.02f, 1};
    r->localMax = {0.02f, 0.02f, 0.02f, 1};
    r->localToWorld = Mat44SetTranslation(at);
    r->worldToLocal = Mat44InverseRigid(r->localToWorld);
    r->worldMin = {at.x - 0.02f, at.y - 0.02f, at.z - 0.02f, 1};
    r->worldMax = {at.x + 0.02f, at.y + 0.02f, at.z + 0.02f, 1};
    fire.aiSide.PushHead(r);
    // The tree is built from the list, so this comes after the record is pushed; before that the
    // tree would not hold it.
    RebuildObstacleTree(fire.tree, fire.aiSide);
    queries.fire = &fire;
    EXPECT_FALSE(select->AcceptByMove(a, b, c));
    self->noFireTest = 1;
    EXPECT_TRUE(select->AcceptByMove(a, b, c)) << "without the fire test";
    // The areas are a local of this test while the query context belongs to the fixture, so the
    // pointer is dropped before they are torn down.
    queries.fire = nullptr;
    TermFireAreas(fire);
}

TEST_F(FissureModules, TheCandidateSearchWidensOnceAndTakesTheFirstNearest) {
    auto* refine = Active<CAiFissureRefineGoalModifier>(EHpfModuleKind::kRefineGoal);
    ASSERT_NE(refine, nullptr);
    corner.wall = false;
    struct Row {
        const char* what;
        Vec4 goal;
        int searches;
        float x;
    };
    // Nodes every metre along x at z = 0; the boxes are 0.3 and 0.6 of the service's 5 m edge.
    const Row rows[] = {
        {"a node in the first box", P(2, 0.1f, 1.0f), 1, 2.0f},
        {"a node only in the wider box", P(2, 0.1f, 2.0f), 2, 2.0f},
        {"two nodes as near: the first", P(2.5f, 0.1f, 1.0f), 1, 2.0f},
        {"no node in either box", P(2, 0.1f, 4.0f), 2, 2.0f},
    };
    for (const Row& row : rows) {
        world.TimeManager().BeginStep(0.0);
        // Drops the answer kept from the row before, which could otherwise be given again without
        // a search.
        refine->Reset();
        CPointWrapper out;
        ASSERT_TRUE(refine->RefineGoal(CPointWrapper(row.goal), out)) << row.what;
        EXPECT_EQ(refine->lastSearches, row.searches) << row.what;
        EXPECT_NEAR(out.position.x, row.searches == 2 && row.goal.z > 3.0f ? row.goal.x : row.x, 1e-4f)
            << row.what;
        // Two searches are made both when the wider box finds a node and when it finds none; z
        // tells them apart. A goal put on a node comes out at z = 0, one without a node keeps its
        // own z of 4.
        const bool onNode = row.goal.z < 3.0f;
        EXPECT_NEAR(out.position.z, onNode ? 0.0f : row.goal.z, 1e-4f) << row.what;
    }
}

TEST_F(FissureModules, TheFissureFollowsItsPathAlongTheFloor) {
    pf->SetArrivalParameters(0, 0.2f, 0);
    pf->SetSpeed(1.0f);
    // The selection tries one candidate a frame, so the path is given several rounds to come up.
    // The world is stepped before each update.
    for (int step = 0; step < 5; ++step) {
        world.Step(1.0f / 30.0f);
        pf->Update({3.0f, 0.1f, 0.0f});
    }
    EXPECT_EQ(pf->PathState(), Kaim::PATH_FOUND);
    EXPECT_EQ(Action().speed->set, 1);
    // For a unit direction, more than 0.9 along x means within about 26 degrees of the way to the
    // goal.
    EXPECT_GT(Action().orientation->direction.x, 0.9f) << "toward the goal along +x";
}

TEST(FissureSurface, ClosestPointOnTwoPlanesLine) {
    Vec4 out = {9, 9, 9, 1};
    // The planes y = 0.1 and x = 4.86 meet in a line along z. The point nearest to (4.86, 2, 3) on
    // it keeps its z of 3 and drops to y = 0.1.
    ASSERT_TRUE(ClosestPointOnPlaneIntersection({0, 1, 0, 0}, P(0, 0.1f, 0), out, P(4.86f, 2, 3),
                                                P(4.86f, 2, 0), {-1, 0, 0, 0}));
    EXPECT_NEAR(out.x, 4.86f, 1e-5f);
    EXPECT_NEAR(out.y, 0.1f, 1e-5f);
    EXPECT_NEAR(out.z, 3.0f, 1e-5f);
    Vec4 untouched = {9, 9, 9, 1};
    // The planes y = 0 and y = 2 are parallel, though their normals are opposed, so they share no
    // line: the call returns false and leaves the output as it was.
    EXPECT_FALSE(ClosestPointOnPlaneIntersection({0, 1, 0, 0}, P(0, 0, 0), untouched, P(1, 1, 1), P(0, 2, 0),
                                                 {0, -1, 0, 0}));
    EXPECT_FLOAT_EQ(untouched.x, 9.0f);
}

}  // namespace
}  // namespace fissure_modules_test
