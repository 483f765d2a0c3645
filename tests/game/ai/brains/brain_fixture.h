// The game's AI world with NPC humans whose brains are made the way the world makes them, on a path
// finder that the test drives: the service of class "CZorvaPathfinder" is the test's, and its planner
// records what the brain and its agents ask and answers what the test sets. The three entity infos of
// the active profile are the test's too, answering a value per perceived entity from a table.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/ai/ai_log.h"
#include "engine/ai/class_registry.h"
#include "engine/ai/nav/graph_fixture.h"
#include "engine/ai/world.h"
#include "engine/ai/world_definition.h"
#include "engine/platform/oxlib.h"
#include "game/ai/actions/ai_actions.h"
#include "game/ai/agents/ai_agents.h"
#include "game/ai/brains/ai_brains.h"
#include "game/ai/config/ai_world_definition.h"
#include "game/ai/entities/ai_entities.h"
#include "game/ai/perception/ai_perception.h"
#include "game/ai/queries/ai_queries.h"
#include "game/ai/registry/ai_classes.h"
#include "game/ai/stimuli/ai_goal.h"

namespace brain_fixture {

// Update and UpdateCurrentGoal only count their calls and hand back what a test has put in the
// fields. No path is computed, so the brain sees a change only when a test writes one.
struct FakePlanner : CAiPathPlanner {
    int resets = 0, replans = 0, updates = 0, currentGoalUpdates = 0;
    Kaim::CVec3 position, lastGoal, target;
    float singleValue = -1.0f;
    // One flag answers both Update and UpdateCurrentGoal, so a test cannot make one of them move
    // and the other stand still.
    bool moves = false;
    int32_t pathState = kPathInConstruction, searchState = 0, error = 0;
    // Borrowed: NewFakeService fills it from ServiceGraph(), and the graph itself belongs to the
    // BrainWorld fixture.
    const Kaim::CHierarchicalGraph* graph = nullptr;
    float searchRadius = 10.0f;
    CMetaConstraint* constraint = nullptr;
    // When false, GapAvoidance() answers null, which lets a test take the path without a gap
    // modifier; the gap member itself stays as it was.
    bool hasGap = true;
    CAiGapAvoidance gap{9, 9.0f, 9.0f, nullptr};
    CNPCHumanAiAction move;

    // Action() hands out a pointer to move, so its speed is given a value here and reads 2.5
    // before a test touches it.
    FakePlanner() { move.speed->Set(2.5f); }
    void Reset() override { ++resets; }
    void Replan() override { ++replans; }
    void SetPosition(const Kaim::CVec3& p) override { position = p; }
    void SetSingleValue(float v) override { singleValue = v; }
    bool Update(const Kaim::CVec3& goal) override {
        ++updates;
        lastGoal = goal;
        return moves;
    }
    // Unlike Update, this leaves lastGoal alone, so lastGoal is still the goal of the last full
    // Update.
    bool UpdateCurrentGoal() override {
        ++currentGoalUpdates;
        return moves;
    }
    const Kaim::CAction* Action() const override { return &move; }
    int32_t PathState() const override { return pathState; }
    int32_t SearchState() const override { return searchState; }
    int32_t Error() const override { return error; }
    Kaim::CVec3 TargetPoint() const override { return target; }
    const Kaim::CHierarchicalGraph* Graph() const override { return graph; }
    float SearchRadius() const override { return searchRadius; }
    void SetConstraint(CMetaConstraint* given) override { constraint = given; }
    CAiGapAvoidance* GapAvoidance() override { return hasGap ? &gap : nullptr; }
};

struct FakeService : Kaim::CBrainService {
    // The path finder's own parameters are its code's: the test's service takes them all.
    bool ReadParameter(const Kaim::CWorldDefinition&) override { return true; }
    FakePlanner planner;
};

// The factory is a plain function pointer and can capture no fixture, so the graph reaches it
// through this static. It is returned by reference so that SetUp can assign it and TearDown can
// null it.
inline const Kaim::CHierarchicalGraph*& ServiceGraph() {
    static const Kaim::CHierarchicalGraph* graph = nullptr;
    return graph;
}

inline void* NewFakeService(const Kaim::CFactoryArgs&) {
    auto* made = new FakeService();
    // The graph is copied at the moment of making; a later change of ServiceGraph() does not reach
    // services already made.
    made->planner.graph = ServiceGraph();
    // A void* keeps no type, so the pointer is first turned into the address of the CBrainService
    // part, which is how the service is held afterwards.
    return static_cast<Kaim::CBrainService*>(made);
}

// The cast is unchecked and holds only for services made by NewFakeService, so this resolver and
// that factory are installed together. The planner is a member of the service and lives as long as
// it does.
inline CAiPathPlanner* ResolveFake(Kaim::CBrainService* service) {
    return &static_cast<FakeService*>(service)->planner;
}

// The value each perceived entity gets, by sense; an entity not in the table computes nothing.
inline std::map<const Kaim::CEntity*, float>& Values(int sense) {
    // The index is 0 for sight, 1 for hearing and 2 for smell, as SetUp registers them; there is
    // no range check. The maps outlive a test, which is why SetUp clears them.
    static std::map<const Kaim::CEntity*, float> values[3];
    return values[sense];
}

// Each Sense gives a separate class with its own Meta(), so the three can be registered under
// three names while sharing this code.
template <int Sense>
struct TableInfo : Kaim::CTwoEntityInfo<float> {
    static Kaim::CMetaClass& Meta() {
        static Kaim::CMetaClass meta;
        return meta;
    }
    const Kaim::CMetaClass* GetMetaClass() const override { return &Meta(); }
    // Only the second entity is looked up, so every perceiver gets the same answer. With
    // Values(0)[stim] = 0.5f, the sight info gives 0.5 for stim and marks it valid; for an entity
    // without an entry it returns false and leaves value and valid untouched.
    bool ComputeValue(const Kaim::CEntity&, const Kaim::CEntity& second, float& value, bool& valid) override {
        auto it = Values(Sense).find(&second);
        if (it == Values(Sense).end()) return false;
        value = it->second;
        valid = true;
        return true;
    }
    static void* Make(const Kaim::CFactoryArgs&) { return static_cast<Kaim::CEntityInfo*>(new TableInfo()); }
};

struct Lines : oxLogSink {
    std::vector<std::string> lines;
    // Only the text is kept, one entry per call; Told() searches these entries.
    uint32_t Output(int, const char*, const char*, int, const char* text) override {
        lines.emplace_back(text);
        return 0;
    }
};

inline double StillClock(void*) {
    return 0.0;
}

struct BrainWorld : ::testing::Test {
    oxLogChannel channel{"ai test", 1, 0, 0};
    Lines log;
    graph_fixture::GraphFile file;
    Kaim::CHierarchicalGraph graph{"TEST", false};
    Kaim::CWorldDefinition root;
    Kaim::CWorld world;
    // True only if this fixture created the goal pool, so that TearDown does not destroy a pool
    // somebody else set up.
    bool ownPool = false;
    Kaim::ClassFactory pathFinderFactory = nullptr;  // the registry's own, put back afterwards

    void SetUp() override {
        ASSERT_TRUE(Kaim::InitClassRegistries());
        ASSERT_EQ(RegisterGameAiClasses(), kGameAiClassCount);
        channel.SetSink(&log);
        Kaim::SetLogChannel(&channel);
        Kaim::CMetaClass* pathFinderClass =
            Kaim::ClassRegistry(Kaim::EClassKind::kBrainService).Find("CZorvaPathfinder");
        ASSERT_NE(pathFinderClass, nullptr);
        // Saved before the next line overwrites it. The registry outlives the test, so the factory
        // has to be put back.
        pathFinderFactory = pathFinderClass->factory;
        pathFinderClass->factory = &NewFakeService;
        SetAiPathPlannerResolver(&ResolveFake);
        ASSERT_TRUE(file.Load(graph));
        ServiceGraph() = &graph;
        RegisterInfo<0>("CTestSightInfo", CZorvaAiSightEntityInfo::MetaClass());
        RegisterInfo<1>("CTestHearInfo", CZorvaAiHearEntityInfo::MetaClass());
        RegisterInfo<2>("CTestSmellInfo", CZorvaAiSmellEntityInfo::MetaClass());
        BuildAiWorldDefinition(root);
        // This must come after the tree is built and before the world is created from it, and the
        // three names it writes must already be registered.
        ReplaceInfoClasses(root);
        ASSERT_TRUE(world.Create(root));
        world.TimeManager().SetClock(&StillClock, nullptr);
        if (AiGoalPool(0).Capacity() == 0) {
            ASSERT_TRUE(AiGoalPool(0).Create(512));
            ownPool = true;
        }
        // The keys are entity addresses from earlier tests, and a new entity could be given the
        // same address and inherit a stale value.
        for (int s = 0; s < 3; ++s)
            Values(s).clear();
    }
    void TearDown() override {
        // The world goes first, while the goal pool, the graph and the log channel it may still
        // use are all there.
        world.Reset();
        if (ownPool) AiGoalPool(0).Destroy();
        if (Kaim::CMetaClass* pathFinderClass =
                Kaim::ClassRegistry(Kaim::EClassKind::kBrainService).Find("CZorvaPathfinder"))
            pathFinderClass->factory = pathFinderFactory;
        SetAiPathPlannerResolver(nullptr);
        // The graph and the channel are members of the fixture, so the globals that point to them
        // are cleared before they die.
        ServiceGraph() = nullptr;
        Kaim::SetLogChannel(nullptr);
    }
    template <int Sense>
    static void RegisterInfo(const char* name, const Kaim::CMetaClass* parent) {
        TableInfo<Sense>::Meta() =
            Kaim::CMetaClass(Kaim::EClassKind::kEntityInfo, name, &TableInfo<Sense>::Make, parent);
        Kaim::ClassRegistry(Kaim::EClassKind::kEntityInfo).Register(&TableInfo<Sense>::Meta());
    }
    // The infos of the active profile compute with the test's classes.
    static void ReplaceInfoClasses(const Kaim::CWorldDefinition& node) {
        // Walks the whole tree depth first, since the infos sit at some depth below the root.
        for (size_t i = 0; i < node.ChildCount(); ++i) {
            const Kaim::CWorldDefinition& child = *node.Child(i);
            if (child.Tag() == "EntityInfo" && !child.Name().empty()) {
                // Child() gives only const access; writing is allowed because the tree is the
                // fixture's own non-const root.
                auto* leaf = const_cast<Kaim::CWorldDefinition*>(child.FindChild("Class"));
                if (leaf && leaf->Text() == "CZorvaAiSightEntityInfo") leaf->SetText("CTestSightInfo");
                if (leaf && leaf->Text() == "CZorvaAiHearEntityInfo") leaf->SetText("CTestHearInfo");
                if (leaf && leaf->Text() == "CZorvaAiSmellEntityInfo") leaf->SetText("CTestSmellInfo");
            }
            ReplaceInfoClasses(child);
        }
    }

    CNPCHumanAiEntity* MakeNpc(const char* name, Kaim::CVec3 at = {}) {
        auto* npc = static_cast<CNPCHumanAiEntity*>(world.CreateEntity("NPCHumanEntity", name, nullptr));
        if (!npc) return nullptr;
        npc->position = at;
        npc->SetSizes(0.6f, 1.8f, 0.6f);
        return npc;
    }
    // A perceivable entity whose record of each sense is active and loud.
    CZorvaAiStimEntity* MakeStimulus(const char* name, Kaim::CVec3 at, ::CEntity* source) {
        // The cast is unchecked: it relies on the definition of this name making a
        // CZorvaAiStimEntity.
        auto* stim =
            static_cast<CZorvaAiStimEntity*>(world.CreateEntity("PassiveDynamicEntity", name, nullptr));
        if (!stim) return nullptr;
        stim->position = at;
        // The records have to exist before the loop writes through their pointers.
        stim->stimuli.CreateAll();
        for (CAiGoal* r : stim->stimuli.records) {
            r->flags = CAiGoal::kActive | CAiGoal::kIdentity;
            r->radius = 1.0f;
            r->intensity = 1.0f;
            r->entity = source;
        }
        return stim;
    }
    static CNPCHumanAiBrain* BrainOf(Kaim::CEntity* e) { return static_cast<CNPCHumanAiBrain*>(e->Brain()); }
    // The entity must have a brain whose service came from NewFakeService; a passive one will not
    // do.
    static FakePlanner& PlannerOf(Kaim::CEntity* e) {
        return static_cast<FakeService*>(e->Brain()->service.get())->planner;
    }
    // Counts lines, not occurrences: a line that holds the text twice adds 1.
    int Told(const std::string& text) const {
        int told = 0;
        for (const std::string& line : log.lines)
            told += line.find(text) != std::string::npos;
        return told;
    }
};

}  // namespace brain_fixture
