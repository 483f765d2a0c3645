// An NPC human of width 0.6 and height 1.8 at the origin facing +z, its NPC brain and the game's
// "HierarchicalPathfinder" service with the real NPC modules, in a world made from the game's definition.
// The queries see boxes of a test's own through fake physics (every physics bit of a mask meets them), and
// a line graph along +z (nodes every 2 from z 0 to z 20) serves as the entity's path data.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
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
#include "game/ai/brains/ai_brains.h"
#include "game/ai/config/ai_world_definition.h"
#include "game/ai/entities/ai_entities.h"
#include "game/ai/modules/npc_modules.h"
#include "game/ai/pathfinding/path_graph.h"
#include "game/ai/pathfinding/zorva_pathfinder.h"
#include "game/ai/queries/ai_queries.h"
#include "game/ai/registry/ai_classes.h"
#include "game/objects/entities/entity.h"

namespace npc_module_fixture {

// An axis-aligned box given by two opposite corners. Each component of min must not exceed that of
// max, since the sweep takes them as lower and upper bounds; w is not read.
struct Box {
    Vec4 min, max;
};
// One list serves the whole process, because the fake queries are plain functions with no fixture
// to reach. The fixture empties it before and after each test, so no box carries over.
inline std::vector<Box>& Boxes() {
    static std::vector<Box> boxes;
    return boxes;
}

// The first time in [0, 1] at which the point a + t (b - a) enters the box grown by r; false for none.
inline bool SweepBox(const Vec4& a, const Vec4& b, float r, const Box& box, float* t) {
    // The interval [t0, t1] holds the times at which the point lies inside the bounds of the axes
    // handled so far. From z 0 to z 6 against a box spanning z 2.5 to 3 with r 0.3, the z bounds
    // become 2.2 and 3.3, so the interval narrows to about [0.37, 0.55] and the answer is 0.37.
    // Growing the bounds by r per axis keeps the corners square, not rounded.
    float t0 = 0.0f, t1 = 1.0f;
    const float from[3] = {a.x, a.y, a.z}, to[3] = {b.x, b.y, b.z};
    const float lo[3] = {box.min.x - r, box.min.y - r, box.min.z - r};
    const float hi[3] = {box.max.x + r, box.max.y + r, box.max.z + r};
    for (int i = 0; i < 3; ++i) {
        const float d = to[i] - from[i];
        // Without movement along an axis the division below would fail. The point is then within
        // the bounds all the way or never, so a sweep of no length still hits a box it starts in,
        // at time 0.
        if (std::fabs(d) < 1e-9f) {
            if (from[i] < lo[i] || from[i] > hi[i]) return false;
            continue;
        }
        float ta = (lo[i] - from[i]) / d, tb = (hi[i] - from[i]) / d;
        if (ta > tb) std::swap(ta, tb);
        t0 = std::max(t0, ta);
        t1 = std::min(t1, tb);
        // An empty interval means the axes are never all inside at once. Equality passes, so a
        // mere touch counts as a hit.
        if (t0 > t1) return false;
    }
    *t = t0;
    return true;
}
inline bool FirstHit(const Vec4& a, const Vec4& b, float r, float* distance) {
    // Hit times end at 1, so 2 stands for no hit yet.
    float best = 2.0f;
    for (const Box& box : Boxes()) {
        float t = 0.0f;
        if (SweepBox(a, b, r, box, &t)) best = std::min(best, t);
    }
    if (best > 1.0f) return false;
    const float dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
    // The time is a fraction of the segment, so its length turns it into a distance: 0.5 along a
    // segment of 6 gives 3. On a miss the caller's value stays untouched.
    if (distance) *distance = best * std::sqrt(dx * dx + dy * dy + dz * dz);
    return true;
}
inline bool Sphere(const Vec4& from, const Vec4& to, float radius, uint32_t, uint32_t, float* distance,
                   Vec4* normal) {
    if (normal) *normal = {0, 1, 0, 0};
    return FirstHit(from, to, radius, distance);
}
inline bool Ray(const Vec4& from, const Vec4& to, uint32_t, uint32_t, const ::CEntity*, Vec4* point,
                Vec4* normal) {
    float d = 0.0f;
    if (!FirstHit(from, to, 0.0f, &d)) return false;
    if (point) *point = to;
    if (normal) *normal = {0, 1, 0, 0};
    return true;
}

// Looks only at the direct children of "Services", and gives null if that node or the name is
// absent.
inline const Kaim::CWorldDefinition* FindService(const Kaim::CWorldDefinition& root, const char* name) {
    const Kaim::CWorldDefinition* services = root.FindChild("Services");
    for (size_t i = 0; services && i < services->ChildCount(); ++i)
        if (services->Child(i)->Name() == name) return services->Child(i);
    return nullptr;
}

struct NpcModules : ::testing::Test {
    oxLogChannel channel{"npc modules test", 1, 0, 0};
    Kaim::CWorldDefinition root;
    Kaim::CWorld world;
    ::CEntity game;
    std::vector<std::unique_ptr<Kaim::CEntity>> others;
    std::unique_ptr<CNPCHumanAiEntity> self;
    CNPCHumanAiBrain brain;
    std::unique_ptr<CZorvaPathfinder> pf;
    CAiQueryContext queries;
    std::unique_ptr<path_graph::TileGraph> file;
    Kaim::CHierarchicalGraph graph{"TEST", false};
    // Read by MakePathFinder, so another name takes effect only if set before SetUp or followed by
    // a new call.
    const char* serviceName = "HierarchicalPathfinder";

    void SetUp() override {
        Kaim::SetLogChannel(&channel);
        Boxes().clear();
        ASSERT_TRUE(Kaim::InitClassRegistries());
        // SetUp runs for every test in the same process, so the registration must report the full
        // count on repeated calls too.
        ASSERT_EQ(RegisterGameAiClasses(), kGameAiClassCount);
        BuildAiWorldDefinition(root);
        ASSERT_TRUE(world.Create(root));
        self = std::make_unique<CNPCHumanAiEntity>(&game);
        self->world = &world;
        self->SetSizes(0.6f, 1.8f, 0.0f);
        self->SetPosition({0, 0, 0, 1});
        self->SetAngles(0.0f, 0.0f);
        self->masks[0] |= kAiQueryLayer16;  // the physics boxes block it
        world.AddEntity(self.get());
        brain.entity = self.get();
        Kaim::CFactoryArgs args;
        brain.action.reset(static_cast<Kaim::CAction*>(NewNPCHumanAiAction(args)));
        queries.world = &world;
        queries.physics.sphere = &Sphere;
        queries.physics.ray = &Ray;
        std::vector<Kaim::CPathNode> nodes;
        std::vector<Kaim::CPathEdge> edges;
        // Eleven nodes, ten links: i = 3 puts a node at z 6 and joins it to node 2 at z 4. The 2.0
        // given to the link matches that spacing.
        for (uint32_t i = 0; i <= 10; ++i) {
            nodes.push_back({Kaim::PathNodeId(1, i), 0.0f, 0.0f, 2.0f * static_cast<float>(i), 0});
            if (i > 0) path_graph::Both(edges, Kaim::PathNodeId(1, i - 1), Kaim::PathNodeId(1, i), 2.0f);
        }
        file = std::make_unique<path_graph::TileGraph>(nodes, edges);
        ASSERT_TRUE(file->Load(graph));
        self->pathDataFamily = &graph;
        MakePathFinder();
        SetSteeringStepDuration(nullptr);
    }
    // Also called by tests that want a path finder without earlier state. It destroys the previous
    // one, so module pointers fetched through Active before the call dangle.
    void MakePathFinder() {
        pf = std::make_unique<CZorvaPathfinder>(&brain);
        const Kaim::CWorldDefinition* service = FindService(root, serviceName);
        ASSERT_NE(service, nullptr);
        ASSERT_TRUE(pf->Initialize(*service));
        pf->queryContext = &queries;
    }
    void TearDown() override {
        // The world was given raw pointers, so the entities leave it before their owners free
        // them.
        for (auto& e : others)
            world.RemoveEntity(e.get());
        world.RemoveEntity(self.get());
        pf.reset();
        brain.entity = nullptr;
        SetSteeringStepDuration(nullptr);
        CAiRefineGoal_Npc::SetClock(nullptr);
        Boxes().clear();
        Kaim::SetLogChannel(nullptr);
    }
    // Another NPC human (round: no length) of the given width at a point.
    CNPCHumanAiEntity* Other(const Vec4& at, float width, float length = 0.0f) {
        auto e = std::make_unique<CNPCHumanAiEntity>(&game);
        e->world = &world;
        e->SetSizes(width, 1.8f, length);
        e->SetPosition(at);
        // Taken before the move empties e. The fixture keeps ownership, and the pointer holds
        // until others is cleared.
        CNPCHumanAiEntity* raw = e.get();
        world.AddEntity(raw);
        others.push_back(std::move(e));
        return raw;
    }
    void SetRecord(float current, float slow, float deceleration) {
        SetAiMoveRecordFloat(brain.GetMoveRecord(), 4, current);
        SetAiMoveRecordFloat(brain.GetMoveRecord(), 16, slow);
        SetAiMoveRecordFloat(brain.GetMoveRecord(), 19, deceleration);
    }
    template <class T>
    T* Active(Kaim::EHpfModuleKind kind) {
        // A module of another type gives null. EXPECT records the failure but does not stop the
        // test, so a caller needs its own ASSERT before using the result.
        auto* m = dynamic_cast<T*>(pf->ActiveModule(kind));
        EXPECT_NE(m, nullptr);
        return m;
    }
    // The cast is unchecked and relies on the action SetUp installed; a replacement must also
    // derive from CZorvaAiAction.
    CZorvaAiAction& Action() { return *static_cast<CZorvaAiAction*>(brain.action.get()); }
};

inline Vec4 P(float x, float y, float z) {
    return {x, y, z, 1.0f};
}
inline Kaim::CPointWrapper CPointWrapperOf(const Vec4& v) {
    return Kaim::CPointWrapper(v);
}
inline Kaim::CPointWrapper W(float x, float y, float z) {
    return Kaim::CPointWrapper(P(x, y, z));
}

}  // namespace npc_module_fixture
