// The world the game's definition makes: its values, its eight global services by class in the order the
// definition lists them, the time manager's fourteen tasks with their grants and the periodic task falling
// due after its period of world steps, every class the tree names known to the registry of its kind, and
// the entities whose classes are not built yet made of nothing.
#include <gtest/gtest.h>

#include <strings.h>
#include <set>
#include <string>
#include <vector>

#include "engine/ai/ai_log.h"
#include "engine/ai/class_registry.h"
#include "engine/ai/world.h"
#include "engine/ai/world_definition.h"
#include "engine/platform/oxlib.h"
#include "game/ai/config/ai_world_definition.h"
#include "game/ai/registry/ai_classes.h"

namespace {
namespace ai_world_made {

using Kaim::CWorldDefinition;
using Kaim::EClassKind;

struct Lines : oxLogSink {
    std::vector<std::string> lines;
    uint32_t Output(int, const char*, const char*, int, const char* text) override {
        lines.emplace_back(text);
        return 0;
    }
};

struct GameWorld : ::testing::Test {
    oxLogChannel channel{"ai test", 1, 0, 0};
    Lines log;
    CWorldDefinition root;
    Kaim::CWorld world;

    void SetUp() override {
        ASSERT_TRUE(Kaim::InitClassRegistries());
        ASSERT_EQ(RegisterGameAiClasses(), kGameAiClassCount);
        channel.SetSink(&log);
        Kaim::SetLogChannel(&channel);
        BuildAiWorldDefinition(root);
        ASSERT_TRUE(world.Create(root));
    }
    void TearDown() override { Kaim::SetLogChannel(nullptr); }
    int Told(const std::string& text) const {
        int told = 0;
        for (const std::string& line : log.lines)
            told += line.find(text) != std::string::npos;
        return told;
    }
};

TEST_F(GameWorld, TheGlobalServicesAreMadeByTheirClassesInTheDefinitionsOrder) {
    EXPECT_EQ(world.OneMeter(), 1.0f);
    EXPECT_EQ(world.MaxEntity(), 768);
    EXPECT_EQ(world.MaxTeam(), 64);
    EXPECT_EQ(world.Tpf(), 8);
    const char* const services[][2] = {{"EntityInfoManager", "CEntityInfoManager"},
                                       {"PathObjectManager", "CHierarchicalPathObjectManager"},
                                       {"GraphManager", "CGraphManager"},
                                       {"HierarchicalGraphManager", "CHierarchicalGraphManager"},
                                       {"GapManager", "CGapManager"},
                                       {"PointLockManager", "CPointLockManager"},
                                       {"PointMapper", "CPointMapper"},
                                       {"TeamService", "CAiTeamWorldService"}};
    ASSERT_EQ(world.ServiceCount(), 8);
    for (int32_t i = 0; i < 8; ++i) {
        const Kaim::CWorldService* service = world.Service(i);
        EXPECT_EQ(service->name, services[i][0]);
        ASSERT_NE(service->GetMetaClass(), nullptr);
        EXPECT_STREQ(service->GetMetaClass()->name, services[i][1]);
        EXPECT_EQ(world.FindService(services[i][1]), service);
    }
    EXPECT_TRUE(log.lines.empty()) << log.lines.front();
}

TEST_F(GameWorld, TheTimeManagerGrantsEachTaskItsCallsAndThePeriodicTaskFallsDueEveryThreeSeconds) {
    Kaim::CTimeManager& time = world.TimeManager();
    ASSERT_EQ(time.TaskCount(), 14);
    int aperiodic = 0;
    for (int32_t i = 0; i < time.TaskCount(); ++i)
        aperiodic += time.Task(i)->periodic ? 0 : 1;
    EXPECT_EQ(aperiodic, 13);
    EXPECT_NEAR(time.Estimation("CZorvaAiHearEntityInfo"), 0.04, 1e-9);
    EXPECT_EQ(time.Estimation("UpdateCollisionDiagram"), 1.0);

    // Grants per step: as many as MaxCall, then none until the next step; the entity-info service takes
    // its own one in the step.
    struct Row {
        const char* name;
        float tpf;
        int32_t maxCall;
        int32_t takenInStep;
    };
    const Row rows[] = {{"CHierarchicalPathFinder::FollowPath", 10000.0f, 100, 0},
                        {"CHierarchicalGraphManager::MainUpdate", 0.5f, 16, 0},
                        {"TaskBrainFireCheck", 0.2f, 100, 0},
                        {"CEntityInfoManager::Update", 4.0f, 1, 1}};
    for (int step = 0; step < 2; ++step) {
        world.Step(0.05f);
        for (const Row& row : rows) {
            Kaim::CTimeManager::CTask* task = time.FindTask(row.name);
            ASSERT_NE(task, nullptr) << row.name;
            EXPECT_FALSE(task->periodic) << row.name;
            EXPECT_FLOAT_EQ(task->tpf, row.tpf) << row.name;
            int32_t granted = 0;
            while (time.CanRun(task, nullptr) && granted <= row.maxCall)
                ++granted;
            EXPECT_EQ(granted, row.maxCall - row.takenInStep) << row.name << ", step " << step;
        }
    }

    // The periodic task: due at once, then again once 3000 ms of world time have passed in steps of 50 ms.
    Kaim::CTimeManager::CTask* refresh = time.FindTask("TaskRefineGoalRefresh");
    ASSERT_NE(refresh, nullptr);
    EXPECT_TRUE(refresh->periodic);
    EXPECT_EQ(refresh->periodMs, 3000.0);
    EXPECT_TRUE(time.CanRun(refresh, nullptr));
    const double ranAt = time.WorldTimeMs();
    EXPECT_FALSE(time.CanRun(refresh, nullptr));
    int steps = 0;
    do {
        world.Step(0.05f);
        ++steps;
    } while (!time.CanRun(refresh, nullptr) && steps < 100);
    EXPECT_EQ(steps, 60);
    EXPECT_GE(time.WorldTimeMs() - ranAt, 3000.0);
}

// The registry a class is looked up in, by where the tree names it.
struct Place {
    const char* element;
    EClassKind kind;
};
const Place kPlaces[] = {
    {"Entity", EClassKind::kEntity},
    {"Brain", EClassKind::kBrain},
    {"Agent", EClassKind::kAgent},
    {"Team", EClassKind::kTeam},
    {"EntityInfo", EClassKind::kEntityInfo},
    {"Traversal", EClassKind::kHierarchicalTraversal},
    {"HandleStrategy", EClassKind::kHierarchicalTraversal},
    {"IRefineGoal", EClassKind::kRefineGoal},
    {"IDetectGoalReached", EClassKind::kDetectGoalReached},
    {"IDetectAccident", EClassKind::kDetectAccident},
    {"IDetectGoalChanged", EClassKind::kDetectGoalChanged},
    {"IDetectPathNodeReached", EClassKind::kDetectPathNodeReached},
    {"ISelectPathNodeCandidate", EClassKind::kSelectPathNodeCandidate},
    {"IComputeTargetPoint", EClassKind::kComputeTargetPoint},
    {"IGoto", EClassKind::kGoto},
    {"ISteering", EClassKind::kSteering},
    {"ICanGo", EClassKind::kCanGo},
    {"IFindNodesFromPositions", EClassKind::kFindNodesFromPositions},
};

struct ClassCheck {
    std::set<std::string> globalServices;
    std::set<std::string> names;

    void Visit(const CWorldDefinition& element) {
        for (size_t i = 0; i < element.ChildCount(); ++i) {
            const CWorldDefinition& child = *element.Child(i);
            if (child.Tag() == "Class" || child.Tag() == "ActionClass") Check(element, child);
            Visit(child);
        }
    }
    void Check(const CWorldDefinition& holder, const CWorldDefinition& leaf) {
        bool known = false;
        EClassKind kind = EClassKind::kEntity;
        if (leaf.Tag() == "ActionClass") {
            known = holder.Tag() == "Entity";
            kind = EClassKind::kAction;
        } else if (holder.Tag() == "Service") {
            // A service of GlobalServices is the world's; the others are the brains' path finders.
            known = true;
            kind =
                globalServices.count(holder.Name()) ? EClassKind::kWorldService : EClassKind::kBrainService;
        } else {
            for (const Place& place : kPlaces)
                if (strcasecmp(place.element, holder.Tag().c_str()) == 0) {
                    known = true;
                    kind = place.kind;
                }
        }
        ASSERT_TRUE(known) << holder.Tag() << " " << holder.Name() << " names a class";
        EXPECT_NE(Kaim::ClassRegistry(kind).Find(leaf.Text().c_str()), nullptr)
            << leaf.Text() << " of " << holder.Tag() << " " << holder.Name();
        names.insert(leaf.Text());
    }
};

TEST_F(GameWorld, EveryClassTheTreeNamesIsInTheRegistryOfItsKind) {
    ClassCheck check;
    const CWorldDefinition* global = root.FindChild("GlobalServices");
    ASSERT_NE(global, nullptr);
    for (size_t i = 0; i < global->ChildCount(); ++i)
        check.globalServices.insert(global->Child(i)->Text());
    check.Visit(root);
    // The game's classes the tree names and the middleware's own among them: its seven services, both
    // handle strategies, the gap-avoiding move and the simple biped steering.
    EXPECT_EQ(check.names.size(), 65u);
    for (const char* own : {"CGapManager", "CHierarchicalFlatHandleStrategy", "CGoto_GapDynamicAvoidance_v2",
                            "CSteering_SimpleBiped", "CZorvaAiBaseAction"})
        EXPECT_EQ(check.names.count(own), 1u) << own;
}

// The team definition makes the game's team, which the world steps without a fault.
TEST_F(GameWorld, TheTeamDefinitionMakesTheGamesTeam) {
    Kaim::CTeam* team = world.CreateTeam("ZorvaAiTeam", "team", 8);
    ASSERT_NE(team, nullptr);
    EXPECT_STREQ(team->GetMetaClass()->name, "CZorvaAiTeam");
    EXPECT_EQ(Told("has no factory"), 0);
    EXPECT_EQ(world.Teams().size(), 1u);
    world.Step(0.05f);
    EXPECT_NEAR(world.Time(), 0.05, 1e-6);
}

TEST_F(GameWorld, EveryCreatureKindsDefinitionMakesItsEntityAndBrain) {
    const char* const definitions[] = {"NPCHumanEntity",   "NPCHumanEntityLow",    "BigHumanzEntity",
                                       "HugeHumanzEntity", "FissureAIEntity",      "RatZAIEntity",
                                       "VampireZAIEntity", "SpeedVampireZAIEntity"};
    int n = 0;
    for (const char* definition : definitions) {
        Kaim::CEntity* e = world.CreateEntity(definition, ("kind" + std::to_string(n++)).c_str(), nullptr);
        ASSERT_NE(e, nullptr) << definition;
        EXPECT_NE(e->Brain(), nullptr) << definition;
    }
    EXPECT_EQ(Told("has no factory"), 0);
}

}  // namespace ai_world_made
}  // namespace
