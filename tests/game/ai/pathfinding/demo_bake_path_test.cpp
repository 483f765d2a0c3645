// The path finder on the demo's own path data, the staged graph and walkable mesh that the AI runs load:
// configured as the game's NPC path-finder service, it leads a walker from north of the AI yard's west
// wall to a goal 10 m south of it through the 1.2-m doorway, the walker moved along each step's move at
// 1/30 s, and it arrives within 0.2 of the goal in the same steps, with the same search, every run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/ai/ai_log.h"
#include "engine/ai/class_registry.h"
#include "engine/ai/nav/hierarchical_graph.h"
#include "engine/ai/nav/path_data_format.h"
#include "engine/ai/world.h"
#include "engine/ai/world_definition.h"
#include "game/ai/brains/ai_brains.h"
#include "game/ai/config/ai_world_definition.h"
#include "game/ai/entities/ai_entities.h"
#include "game/ai/pathfinding/path_graph.h"
#include "game/ai/pathfinding/zorva_pathfinder.h"
#include "game/ai/queries/ai_queries.h"
#include "game/ai/registry/ai_classes.h"
#include "game/objects/entities/entity.h"
#include "support/test_paths.h"

namespace demo_bake_path_test {
namespace {

constexpr float kDoorMinX = 87.4f, kDoorMaxX = 88.6f, kWallZ = 14.0f;
const Kaim::CVec3 kStart{85.0f, 0.1f, 19.0f}, kGoal{85.0f, 0.1f, 9.0f};
constexpr float kStep = 1.0f / 30.0f;
constexpr float kSpeed = 2.5f;
constexpr float kBrake = 8.0f;

const Kaim::CWorldDefinition* FindService(const Kaim::CWorldDefinition& root, const char* name) {
    const Kaim::CWorldDefinition* services = root.FindChild("Services");
    if (!services) return nullptr;
    for (size_t i = 0; i < services->ChildCount(); ++i)
        if (services->Child(i)->Name() == name) return services->Child(i);
    return nullptr;
}

struct Walk {
    int32_t firstState = -1;
    bool arrived = false;
    int steps = 0;
    int32_t expansions = 0;
    size_t pathNodes = 0;
    float pathLength = 0.0f;
    std::vector<Kaim::CVec3> track;
    std::vector<Kaim::CVec3> path;
    float endSpeed = -1.0f;
    Kaim::CVec3 refined;
};

struct DemoBakePath : ::testing::Test {
    std::filesystem::path hpd = zorva::test::BinaryDir() + "/game-root/zorvaEPDFHUMAN.HPD";
    std::filesystem::path dms = zorva::test::BinaryDir() + "/game-root/zorvaEPDFHUMAN.DMS";
    oxLogChannel channel{"demo bake test", 1, 0, 0};
    Kaim::CWorldDefinition root;
    std::vector<uint32_t> keys;

    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(hpd) && std::filesystem::exists(dms))
            << "the staged path data is made by the build's game_root target";
        ASSERT_TRUE(Kaim::InitClassRegistries());
        ASSERT_EQ(RegisterGameAiClasses(), kGameAiClassCount);
        BuildAiWorldDefinition(root);
        const std::vector<uint8_t> file = path_graph::ReadBytes(hpd);
        Kaim::CHpdHeader header;
        std::vector<Kaim::CHpdEntry> entries;
        std::string why;
        ASSERT_TRUE(Kaim::ReadHpdHeader(file.data(), file.size(), file.size(), &header, &entries, &why))
            << why;
        const size_t base = Kaim::kHpdHeaderSize + Kaim::kHpdEntrySize * entries.size();
        for (const Kaim::CHpdEntry& e : entries) {
            ASSERT_LE(base + e.offset + e.size, file.size());
            path_graph::Items()[e.key].assign(file.begin() + static_cast<long>(base + e.offset),
                                              file.begin() + static_cast<long>(base + e.offset + e.size));
            if (e.key != 0) keys.push_back(e.key);
        }
        ASSERT_FALSE(keys.empty());
    }

    Walk Run() {
        Walk walk;
        path_graph::Interface interface;
        Kaim::CWorld world;
        EXPECT_TRUE(world.Create(root));
        Kaim::CHierarchicalGraph graph("EPDFHUMAN", true);
        EXPECT_TRUE(graph.LoadHpd(hpd.c_str()));
        for (uint32_t key : keys)
            EXPECT_TRUE(graph.QueueRawDataLoad(key));
        EXPECT_EQ(graph.UpdateStreaming(), static_cast<int32_t>(keys.size()));
        EXPECT_TRUE(graph.LoadDms(dms.c_str()));
        EXPECT_TRUE(graph.MeshData() && graph.MeshData()->Loaded());

        // An NPC human of the demo's sizes on the family's graph, its brain's move record as the NPC
        // movement code fills it: it walks at 2.5, slows to 1 in turns and brakes at 8.
        ::CEntity game;
        CNPCHumanAiEntity npc(&game);
        npc.world = &world;
        npc.SetSizes(0.6f, 1.8f, 0.0f);
        npc.pathDataFamily = &graph;
        npc.SetPosition({kStart.x, kStart.y, kStart.z, 1.0f});
        npc.SetAngles(180.0f, 0.0f);  // facing south, toward the wall
        CNPCHumanAiBrain brain;
        brain.entity = &npc;
        SetAiMoveRecordFloat(brain.GetMoveRecord(), 16, 1.0f);
        SetAiMoveRecordFloat(brain.GetMoveRecord(), 19, kBrake);
        const Kaim::CWorldDefinition* service = FindService(root, "HierarchicalPathfinder");
        EXPECT_NE(service, nullptr);
        if (!service) return walk;
        CZorvaPathfinder pf(&brain);
        EXPECT_TRUE(pf.Initialize(*service));
        pf.SetArrivalParameters(0, 0.2f, 0);
        pf.SetSpeed(kSpeed);
        // The queries of this world alone: the mesh of the family, no obstacle tree, no physics.
        CAiQueryContext queries;
        queries.world = &world;
        pf.queryContext = &queries;
        walk.track.push_back(npc.position);
        float speed = 0.0f;
        for (walk.steps = 1; walk.steps <= 900; ++walk.steps) {
            world.Step(kStep);
            SetAiMoveRecordFloat(brain.GetMoveRecord(), 4, speed);
            const bool done = pf.Update(kGoal);
            if (walk.steps == 1) {
                walk.firstState = pf.PathState();
                walk.expansions = pf.SearchExpansions();
                walk.pathNodes = pf.Path().size();
                for (const Kaim::CHpfPathNode& n : pf.Path())
                    walk.path.push_back(n.position);
                walk.pathLength = pf.remainingLength;
            }
            if (done && pf.GoalReached()) {
                walk.arrived = true;
                break;
            }
            const Kaim::CHpfMove& move = pf.Move();
            if (!move.computed) continue;
            // The body turns at once; it speeds up at once and, once told to stop, brakes at its rate.
            speed = brain.stopFlag ? std::max(0.0f, speed - kBrake * kStep) : move.speed;
            walk.endSpeed = speed;
            npc.SetAngles(move.heading, 0.0f);
            npc.SetPosition({npc.position.x + move.direction.x * speed * kStep, npc.position.y,
                             npc.position.z + move.direction.z * speed * kStep, 1.0f});
            walk.track.push_back(npc.position);
        }
        walk.refined = Kaim::CVec3{pf.RefinedGoal().position.x, pf.RefinedGoal().position.y,
                                   pf.RefinedGoal().position.z};
        walk.track.push_back(npc.position);
        brain.entity = nullptr;
        return walk;
    }
};

// Where a polyline crosses the wall's line, the x of each crossing.
std::vector<float> CrossingsOfTheWall(const std::vector<Kaim::CVec3>& line) {
    std::vector<float> xs;
    for (size_t i = 1; i < line.size(); ++i) {
        const Kaim::CVec3 a = line[i - 1], b = line[i];
        if ((a.z - kWallZ) * (b.z - kWallZ) > 0.0f || a.z == b.z) continue;
        const float t = (kWallZ - a.z) / (b.z - a.z);
        xs.push_back(a.x + t * (b.x - a.x));
    }
    return xs;
}

TEST_F(DemoBakePath, AGoalBeyondTheWallIsReachedThroughTheDoorwayInTheSameStepsEveryRun) {
    const Walk first = Run();
    EXPECT_EQ(first.firstState, Kaim::PATH_FOUND);
    EXPECT_GE(first.pathNodes, 3u);
    // The nodes' way (polygon centres and portal midpoints) is longer than the straight 10 m, which the wall
    // blocks; the walker cuts its corners where the mesh lets it.
    EXPECT_GT(first.pathLength, 10.5f);
    float walked = 0.0f;
    for (size_t i = 1; i < first.track.size(); ++i)
        walked +=
            std::hypot(first.track[i].x - first.track[i - 1].x, first.track[i].z - first.track[i - 1].z);
    EXPECT_GT(walked, 10.5f);
    EXPECT_LT(walked, 13.0f);
    EXPECT_LE(walked, first.pathLength + 0.01f);
    for (const std::vector<Kaim::CVec3>* line : {&first.path, &first.track}) {
        const std::vector<float> xs = CrossingsOfTheWall(*line);
        ASSERT_EQ(xs.size(), 1u);
        EXPECT_GT(xs[0], kDoorMinX);
        EXPECT_LT(xs[0], kDoorMaxX);
    }
    ASSERT_TRUE(first.arrived);
    const Kaim::CVec3 end = first.track.back();
    EXPECT_LT(std::hypot(end.x - kGoal.x, end.z - kGoal.z), 0.2f);
    // At 2.5 m/s, slowed to 1 in the doorway's turns and braking at the end: a little longer than the
    // length at full speed, never shorter.
    EXPECT_GE(first.steps, walked / kSpeed / kStep - 3.0);
    EXPECT_LT(first.steps, 1.5 * walked / kSpeed / kStep);
    // The human steering brought the walker down to its slow speed for the last half metre.
    EXPECT_NEAR(first.endSpeed, 1.0f, 0.05f);
    // The goal needs no refining: it is on the mesh, on a node's reach, and kept as asked.
    EXPECT_LT(std::hypot(first.refined.x - kGoal.x, first.refined.z - kGoal.z), 0.2f);

    const Walk second = Run();
    EXPECT_EQ(second.steps, first.steps);
    EXPECT_EQ(second.expansions, first.expansions);
    ASSERT_EQ(second.track.size(), first.track.size());
    EXPECT_FLOAT_EQ(second.track.back().x, first.track.back().x);
    EXPECT_FLOAT_EQ(second.track.back().z, first.track.back().z);
}

}  // namespace
}  // namespace demo_bake_path_test
