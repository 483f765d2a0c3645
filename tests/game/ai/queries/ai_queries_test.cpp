// The AI world queries composed from their tests: the order they run in and where they stop, the physics
// layer and filter the flags select, "ForceRaycast", the creature boxes, the ground sweep and the
// visibility query, with a recording physics layer.
#include "game/ai/queries/ai_queries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ai/class_registry.h"
#include "engine/ai/world.h"
#include "engine/ai/world_definition.h"
#include "game/ai/config/ai_world_definition.h"
#include "game/ai/entities/ai_entities.h"
#include "game/ai/registry/ai_classes.h"
#include "game/objects/entities/entity.h"

namespace {
namespace ai_queries {

struct Cast {
    std::string kind;  // "ray", "sphere", "contact"
    Vec4 from, to;
    float radius;
    uint32_t layer, filter;
};

struct Recorder {
    std::vector<Cast> casts;
    bool rayHits = false, sphereHits = false;
    int groundUntil = 1000;  // contacts answered before the gap
    float sphereDistance = 0.0f;
};
Recorder* g_rec = nullptr;

bool Ray(const Vec4& from, const Vec4& to, uint32_t layer, uint32_t filter, const ::CEntity*, Vec4* point,
         Vec4* normal) {
    g_rec->casts.push_back({"ray", from, to, 0.0f, layer, filter});
    if (g_rec->rayHits) {
        if (point) *point = {(from.x + to.x) / 2, (from.y + to.y) / 2, (from.z + to.z) / 2, 1};
        if (normal) *normal = {-1, 0, 0, 0};
    }
    return g_rec->rayHits;
}
bool Sphere(const Vec4& from, const Vec4& to, float radius, uint32_t layer, uint32_t filter, float* distance,
            Vec4* normal) {
    g_rec->casts.push_back({"sphere", from, to, radius, layer, filter});
    if (distance) *distance = g_rec->sphereDistance;
    if (normal) *normal = {-1, 0, 0, 0};
    return g_rec->sphereHits;
}
bool Contact(const Vec4& at, float radius, Vec4* normal) {
    g_rec->casts.push_back({"contact", at, at, radius, 0, 0});
    if (normal) *normal = {0, 1, 0, 0};
    return g_rec->groundUntil-- > 0;
}

struct AiQueriesTest : ::testing::Test {
    Kaim::CWorldDefinition root;
    Kaim::CWorld world;
    CEntity gameA, gameB, gameC;
    DynamicObstacles dynamic;
    FireAreas fire;
    CAiQueryContext c;
    Recorder rec;

    void SetUp() override {
        ASSERT_TRUE(Kaim::InitClassRegistries());
        ASSERT_EQ(RegisterGameAiClasses(), kGameAiClassCount);
        BuildAiWorldDefinition(root);
        ASSERT_TRUE(world.Create(root));
        ASSERT_TRUE(InitDynamicObstacles(dynamic));
        ASSERT_TRUE(InitFireAreas(fire));
        c.dynamic = &dynamic;
        c.fire = &fire;
        c.world = &world;
        c.physics = {&Ray, &Sphere, &Contact};
        g_rec = &rec;
    }
    void TearDown() override {
        TermDynamicObstacles(dynamic);
        TermFireAreas(fire);
        g_rec = nullptr;
    }
    CZorvaAiBaseEntity* Creature(CEntity& game, const char* name, const Vec4& at) {
        auto* e = static_cast<CZorvaAiBaseEntity*>(world.CreateEntity("VoskarEntity", name, &game));
        if (!e) return nullptr;
        e->SetPosition(at);
        e->SetFacing({1, 0, 0, 0});
        // The torso's orientation is the box's axis when there is one: along +x too.
        if (e->torsoOrientation) e->torsoOrientation->yaw = 90.0f;
        e->SetSizes(0.6f, 1.8f, 0.4f);
        return e;
    }
    // A box of the dynamic tree (or the fire tree) centred at the point, half extents 0.5.
    void Box(bool inFire, const Vec4& at) {
        ObstacleList& list = inFire ? fire.aiSide : dynamic.aiSide;
        ObstacleRecord* r = list.Take();
        r->localMin = {-0.5f, -0.5f, -0.5f, 1};
        r->localMax = {0.5f, 0.5f, 0.5f, 1};
        r->localToWorld = Mat44SetTranslation(at);
        r->worldToLocal = Mat44InverseRigid(r->localToWorld);
        r->worldMin = {at.x - 0.5f, at.y - 0.5f, at.z - 0.5f, 1};
        r->worldMax = {at.x + 0.5f, at.y + 0.5f, at.z + 0.5f, 1};
        r->resistance = 100.0f;
        list.PushHead(r);
        RebuildObstacleTree(inFire ? fire.tree : dynamic.tree, list);
    }
    std::vector<std::string> Kinds() const {
        std::vector<std::string> k;
        for (const Cast& cast : rec.casts)
            k.push_back(cast.kind);
        return k;
    }
};

const Vec4 kA = {0, 1, 0, 1}, kB = {10, 1, 0, 1};
// Every test: the trees, the creature boxes, the physics family (0x10000) and the ground.
constexpr uint32_t kAll = 0x800 | 0x4000 | 0x200000 | 0x10000 | 0x400;

TEST_F(AiQueriesTest, CanGoSegmentRunsTheTestsInOrderAndStopsAtTheFirstFailure) {
    // All clear: the physics cast, then the ground sweep; both trees queried once.
    EXPECT_TRUE(CanGoSegment(c, kA, kB, 0.3f, nullptr, kAll));
    ASSERT_GE(rec.casts.size(), 2u);
    EXPECT_EQ(rec.casts[0].kind, "sphere");
    EXPECT_EQ(rec.casts[1].kind, "contact");
    EXPECT_EQ(dynamic.tree.queryCounter, 0u);  // the empty trees still count the query
    EXPECT_EQ(fire.tree.queryCounter, 0u);

    struct Case {
        const char* blocker;
        std::vector<std::string> casts;
        bool fireQueried;
    } cases[] = {
        {"dynamic", {}, false},
        {"fire", {}, true},
        {"creature", {}, true},
        {"physics", {"sphere"}, true},
    };
    for (const Case& k : cases) {
        rec = Recorder{};
        const std::string what = k.blocker;
        CZorvaAiBaseEntity* creature = nullptr;
        if (what == "dynamic") Box(false, {5, 1, 0, 1});
        if (what == "fire") Box(true, {5, 1, 0, 1});
        if (what == "creature") {
            creature = Creature(gameA, "1 (A)", {5, 1, 0, 1});
            ASSERT_NE(creature, nullptr);
        }
        if (what == "physics") rec.sphereHits = true;
        const uint32_t fireBefore = fire.tree.queryCounter;
        EXPECT_FALSE(CanGoSegment(c, kA, kB, 0.3f, nullptr, kAll)) << what;
        EXPECT_EQ(Kinds(), k.casts) << what;
        EXPECT_EQ(fire.tree.queryCounter != fireBefore, k.fireQueried) << what;
        // Back to nothing in the way.
        for (ObstacleList* list : {&dynamic.aiSide, &fire.aiSide})
            ClearObstacleList(*list);
        dynamic.tree.Release();
        fire.tree.Release();
        if (creature) world.DestroyEntity(creature);
    }
    rec = Recorder{};
    // A gap in the ground: the sweep stops at the last supported probe.
    rec.groundUntil = 2;
    EXPECT_FALSE(CanGoSegment(c, kA, kB, 0.3f, nullptr, kAll));
    Vec4 reach, normal;
    rec.groundUntil = 2;
    EXPECT_FALSE(TraceSegment(c, kA, kB, 0.3f, nullptr, kAll, reach, normal));
    EXPECT_FLOAT_EQ(reach.x, 2 * 0.2f * 1.3f);  // the second probe, one step beyond the first
    EXPECT_FLOAT_EQ(normal.y, 1.0f);
}

TEST_F(AiQueriesTest, TheFlagsSelectThePhysicsFilterAndLayer) {
    struct Case {
        uint32_t flags;
        uint32_t filter;
        uint32_t layer;
    } cases[] = {
        {0x400000, 0x2000, 14}, {0x10000, 0x100, 14}, {0x20000, 0x200, 14},         {0x40000, 0x400, 14},
        {0x80000, 0x800, 14},   {0x200, 0, 16},       {0x200 | 0x80000, 0x800, 16},
    };
    for (const Case& k : cases) {
        rec.casts.clear();
        EXPECT_EQ(QueryFlagsToPhysicsFilter(k.flags), k.filter);
        EXPECT_TRUE(CanGoSegment(c, kA, kB, 0.3f, nullptr, k.flags));
        ASSERT_EQ(rec.casts.size(), 1u) << std::hex << k.flags;
        EXPECT_EQ(rec.casts[0].filter, k.filter);
        EXPECT_EQ(rec.casts[0].layer, k.layer);
        EXPECT_NEAR(rec.casts[0].radius, 0.3f - 0.001f, 1e-6f);
    }
    // No bit of the family: no cast.
    rec.casts.clear();
    EXPECT_TRUE(CanGoSegment(c, kA, kB, 0.3f, nullptr, 0x800 | 0x4000));
    EXPECT_TRUE(rec.casts.empty());
}

TEST_F(AiQueriesTest, ForceRaycastCastsRaysButTheTreesKeepTheRadius) {
    CZorvaAiBaseEntity* walker = Creature(gameA, "1 (A)", {50, 0, 50, 1});
    ASSERT_NE(walker, nullptr);
    walker->forceRaycast = 1;
    EXPECT_TRUE(CanGoSegment(c, kA, kB, 0.5f, walker, 0x10000));
    ASSERT_EQ(Kinds(), std::vector<std::string>{"ray"});
    // A box whose face is 0.6 from the segment: the radius 0.5 (inflated to 0.71) still meets it.
    Box(false, {5, 1, 1.1f, 1});
    EXPECT_FALSE(CanGoSegment(c, kA, kB, 0.5f, walker, 0x800));
    EXPECT_TRUE(CanGoSegment(c, kA, kB, 0.05f, walker, 0x800));
    // Its trace casts a ray too, and stops at the ray's hit.
    rec.casts.clear();
    rec.rayHits = true;
    Vec4 reach, normal;
    EXPECT_FALSE(TraceSegment(c, kA, kB, 0.5f, walker, 0x10000, reach, normal));
    ASSERT_EQ(Kinds(), std::vector<std::string>{"ray"});
    EXPECT_FLOAT_EQ(reach.x, 5.0f);
    EXPECT_FLOAT_EQ(normal.x, -1.0f);
}

TEST_F(AiQueriesTest, CanStandAtCastsNothingForRadiusZeroAndAZeroSegmentIsAPoint) {
    EXPECT_TRUE(CanStandAt(c, kA, 0.0f, nullptr, 0x10000));
    EXPECT_TRUE(rec.casts.empty());
    EXPECT_TRUE(CanStandAt(c, kA, 0.3f, nullptr, 0x10000));
    ASSERT_EQ(Kinds(), std::vector<std::string>{"sphere"});
    EXPECT_FLOAT_EQ(rec.casts[0].to.x, rec.casts[0].from.x);
    // A zero-length segment casts no ray, passes the creature boxes and is a point for the trees.
    rec.casts.clear();
    rec.rayHits = true;
    ASSERT_NE(Creature(gameA, "1 (A)", {0, 1, 0, 1}), nullptr);
    EXPECT_TRUE(CanGoSegment(c, kA, kA, 0.0f, nullptr, 0x10000 | 0x200000));
    EXPECT_TRUE(rec.casts.empty());
    Box(false, {0, 1, 0, 1});
    EXPECT_FALSE(CanGoSegment(c, kA, kA, 0.1f, nullptr, 0x800));
}

TEST_F(AiQueriesTest, CreatureBoxesOnlyWithTheirFlagAndNeverTheQuerierOrItsTracked) {
    CZorvaAiBaseEntity* querier = Creature(gameA, "1 (A)", {5, 1, 0, 1});
    CZorvaAiBaseEntity* other = Creature(gameB, "2 (B)", {5, 1, 0, 1});
    ASSERT_NE(querier, nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE(CanGoSegment(c, kA, kB, 0.3f, querier, 0x800));
    EXPECT_FALSE(CanGoSegment(c, kA, kB, 0.3f, querier, 0x200000));
    EXPECT_FALSE(CanStandAt(c, {5.2f, 1, 0, 1}, 0.1f, querier, 0x200000));
    ASSERT_TRUE(querier->Track(other));
    EXPECT_TRUE(CanGoSegment(c, kA, kB, 0.3f, querier, 0x200000));
    // Beside the box grown by the radius: clear; the box's half width 0.3 + 0.3 along z.
    querier->trackedCount = 0;
    EXPECT_TRUE(CanGoSegment(c, {0, 1, 0.65f, 1}, {10, 1, 0.65f, 1}, 0.3f, querier, 0x200000));
    EXPECT_FALSE(CanGoSegment(c, {0, 1, 0.55f, 1}, {10, 1, 0.55f, 1}, 0.3f, querier, 0x200000));
    // The trace stops 0.01 before the box grown by the radius (length 0.4 along x: 5 - 0.2 - 0.3).
    Vec4 reach, normal;
    EXPECT_FALSE(TraceSegment(c, kA, kB, 0.3f, querier, 0x200000, reach, normal));
    EXPECT_NEAR(reach.x, 4.5f - 0.01f, 1e-4f);
}

TEST_F(AiQueriesTest, AShortGroundSegmentProbesNothing) {
    CZorvaAiBaseEntity* walker = Creature(gameA, "1 (A)", {50, 0, 50, 1});
    ASSERT_NE(walker, nullptr);
    // Width 0.6: r 0.3, step 0.39; a segment of 0.78 + 0.001 or less probes nothing.
    Vec4 last, normal;
    EXPECT_FALSE(CheckGroundContinuity(c, kA, {0.78f, 1, 0, 1}, walker, last, normal));
    EXPECT_TRUE(rec.casts.empty());
    EXPECT_FALSE(CheckGroundContinuity(c, kA, {0.8f, 1, 0, 1}, walker, last, normal));
    ASSERT_EQ(rec.casts.size(), 1u);
    EXPECT_NEAR(rec.casts[0].radius, 0.39f, 1e-6f);
    EXPECT_NEAR(rec.casts[0].from.x, 0.39f, 1e-6f);
    // Along -z the probes go the segment's way.
    rec.casts.clear();
    EXPECT_FALSE(CheckGroundContinuity(c, kA, {0, 1, -2, 1}, walker, last, normal));
    ASSERT_GE(rec.casts.size(), 2u);
    EXPECT_NEAR(rec.casts[0].from.z, -0.39f, 1e-6f);
    EXPECT_NEAR(rec.casts[1].from.z, -0.78f, 1e-6f);
    EXPECT_NEAR(last.z, rec.casts.back().from.z, 1e-6f);
    // Without a width: 0.2 of the world's metre.
    Kaim::CEntityWidth* width = walker->width;
    walker->width = nullptr;
    rec.casts.clear();
    EXPECT_FALSE(CheckGroundContinuity(c, kA, {2, 1, 0, 1}, walker, last, normal));
    walker->width = width;
    ASSERT_FALSE(rec.casts.empty());
    EXPECT_NEAR(rec.casts[0].radius, 0.2f * world.OneMeter() * 1.3f, 1e-6f);
}

TEST_F(AiQueriesTest, CanSeeSegmentNeedsATestAndCastsTheVisibilityRay) {
    EXPECT_FALSE(CanSeeSegment(c, kA, kB, 0.0f, nullptr, 0));
    EXPECT_TRUE(CanSeeSegment(c, kA, kB, 0.0f, nullptr, 0x200));
    ASSERT_EQ(rec.casts.size(), 1u);
    EXPECT_EQ(rec.casts[0].layer, 15u);
    EXPECT_EQ(rec.casts[0].filter, 0x1011u);
    rec.rayHits = true;
    EXPECT_FALSE(CanSeeSegment(c, kA, kB, 0.0f, nullptr, 0x200));
    Box(true, {5, 1, 0, 1});
    rec.rayHits = false;
    EXPECT_FALSE(CanSeeSegment(c, kA, kB, 0.0f, nullptr, 0x4000));
    EXPECT_TRUE(CanSeeSegment(c, kA, kB, 0.0f, nullptr, 0x800));
}

TEST_F(AiQueriesTest, AQueryWithoutTheLockIsRefusedInDebugBuilds) {
    compat::CriticalSection lock;
    c.lock = &lock;
    {
        std::lock_guard<compat::CriticalSection> hold(lock);
        EXPECT_TRUE(CanStandAt(c, kA, 0.3f, nullptr, 0x800));
    }
    EXPECT_DEBUG_DEATH(CanStandAt(c, kA, 0.3f, nullptr, 0x800), "HeldByCaller");
    EXPECT_DEBUG_DEATH(CanSeeSegment(c, kA, kB, 0.3f, nullptr, 0x800), "HeldByCaller");
}

TEST(AiQueryVectors, NormalisingZeroGivesUnitZ) {
    const Vec4 z = AiNormalize({0, 0, 0, 0});
    EXPECT_EQ(z.x, 0.0f);
    EXPECT_EQ(z.y, 0.0f);
    EXPECT_EQ(z.z, 1.0f);
    EXPECT_FLOAT_EQ(AiNormalize({3, 0, 4, 0}).z, 0.8f);
}

}  // namespace ai_queries
}  // namespace
