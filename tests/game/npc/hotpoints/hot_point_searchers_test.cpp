// The hot point searchers: sphere and box bounds, the view cone with its line of sight, and the throw's
// box, closest approach and score.
#include "game/npc/hotpoints/hot_point_searchers.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "game/objects/entities/entity.h"
#include "game/objects/objects_fixture.h"
#include "game/objects/registry/manager.h"

namespace zorva::test {
namespace {

// One point with one valid kind-3 attribute, of the radius.
std::string OnePoint(float radius = 1.0f) {
    static int layout = 0;
    const std::string name = "SPA" + std::to_string(++layout);
    return R"({"name": "Points", "type": "HotPoint", "array": true, "values": [{"children": [)"
           R"({"name": "Attributes", "type": "VIRTUAL", "array": true, "values": [{"name": "", "type": ")" +
           name +
           R"(", "children": [{"name": "if", "type": "SINT32", "value": 3}, {"name": "then", "type": ")" +
           name +
           R"(T", "children": [{"name": "IsValidAtStart", "type": "BOOL", "value": true}]}]}]},)"
           R"( {"name": "Radius", "type": "FLOAT", "value": )" +
           std::to_string(radius) + "}]}]}";
}

// What the injected ray reports.
struct RayScript {
    bool hit = false;
    CHotPointRayHit result;
    int casts = 0;
};
RayScript* s_ray = nullptr;

bool ScriptedRay(const Vec4&, const Vec4&, float, uint32_t filterValue, CHotPointRayHit& hit) {
    ++s_ray->casts;
    EXPECT_EQ(filterValue, 3u);
    if (s_ray->hit) hit = s_ray->result;
    return s_ray->hit;
}

// The rays meet whichever listed target lies where the ray ends.
struct AnyTarget {
    static bool Cast(const Vec4& origin, const Vec4& direction, float length, uint32_t,
                     CHotPointRayHit& hit) {
        for (auto* e : targets)
            if (std::fabs(e->worldMatrix.r[3].z - (origin.z + direction.z * length)) < 1e-3f) {
                hit.entity = e;
                return true;
            }
        return false;
    }
    static inline std::vector<const CEntity*> targets;
};

class HotPointSearchTest : public ObjectModelTest {
  protected:
    HotPointSearchTest() {
        InstallHotPoints();
        s_ray = &ray;
    }
    ~HotPointSearchTest() override {
        for (auto& entity : entities) {
            for (uint32_t k = 0; k < kClientLists; ++k)
                entity->LeaveList(k);
            entity->SetManager(nullptr);
        }
        entities.clear();
        g_CompEntHotPointManager.ClearList();
        s_ray = nullptr;
    }

    CEntity& At(const Vec4& p, float radius = 1.0f) {
        entities.push_back(std::make_unique<CEntity>());
        CEntity& entity = *entities.back();
        entity.classDesc = &CEntity::s_ClassDesc;
        entity.name = "Target";
        entity.worldMatrix.r[3] = p;
        entity.SetManager(&manager);
        entity.stateFlags |= kEntityEnabled;
        entity.permissionsC = kAllClientLists;
        images.push_back(ItemTree(OnePoint(radius)));
        entity.hotPoints = new CCompHotPoint();
        entity.hotPoints->Read(nullptr,
                               oxXMBNode::InitFromBuffer(images.back().data(), images.back().size()));
        entity.hotPoints->Init(nullptr, &entity);
        entity.JoinList(3);
        return entity;
    }

    CManager manager{18, "searchers test"};
    std::vector<std::vector<uint8_t>> images;
    std::vector<std::unique_ptr<CEntity>> entities;
    RayScript ray;
};

TEST_F(HotPointSearchTest, AFreshSphereAcceptsNothingAndASetOneOnlyPointsStrictlyInside) {
    At({0, 0, 0, 1});
    At({3, 0, 0, 1});
    CHotPointSphereSearch sphere;
    EXPECT_FALSE(g_CompEntHotPointManager.Query(0, sphere.query)) << "radius squared 0, even at the centre";
    sphere.SetSphere({0, 0, 0, 1}, 3.0f);
    EXPECT_TRUE(g_CompEntHotPointManager.Query(0, sphere.query));
    EXPECT_EQ(sphere.query.results.count, 1) << "a point on the sphere is outside";
    sphere.SetSphere({0, 0, 0, 1}, 3.001f);
    g_CompEntHotPointManager.Query(0, sphere.query);
    EXPECT_EQ(sphere.query.results.count, 2);
}

TEST_F(HotPointSearchTest, ABoxKeepsPointsOnItsFacesAlongItsOwnAxes) {
    // A box turned a quarter about y: its x axis is the world's -z.
    struct Row {
        Vec4 point;
        bool inside;
    };
    CHotPointBoxSearch box;
    box.box.box.r[0] = {0, 0, -1, 0};
    box.box.box.r[1] = {0, 1, 0, 0};
    box.box.box.r[2] = {1, 0, 0, 0};
    box.box.box.r[3] = {10, 0, 10, 1};
    box.box.halfExtents = {2, 1, 0.5f, 0};
    for (const Row& row :
         {Row{{10, 0, 8, 1}, true}, Row{{10, 0, 7.99f, 1}, false}, Row{{10.5f, 1, 12, 1}, true},
          Row{{10.51f, 0, 10, 1}, false}, Row{{10, -1.01f, 10, 1}, false}}) {
        CEntity& e = At(row.point);
        g_CompEntHotPointManager.Query(0, box.query);
        bool found = false;
        for (int32_t i = 0; i < box.query.results.count; ++i)
            found = found || box.query.results.data[i].Entity() == &e;
        EXPECT_EQ(found, row.inside) << row.point.x << " " << row.point.y << " " << row.point.z;
        CCompHotPoint::DisableAll(*e.hotPoints);
    }
}

TEST_F(HotPointSearchTest, TheViewKeepsPointsInItsConeAndChecksTheLineOfSight) {
    CEntity& ahead = At({0, 0, 8, 1}, 1.0f);
    CEntity& wall = At({40, 0, 0, 1});
    CCompHotPoint::DisableAll(*wall.hotPoints);
    At({0, 0, 1, 1});   // nearer than the near distance
    At({5, 0, 8, 1});   // beyond the 15 degree cone
    At({0, 0, 20, 1});  // beyond the far distance
    CHotPointViewSearch view;
    view.Configure(CHotPointViewParams{});
    view.filterContext.cast = &ScriptedRay;
    view.Setup(kMat44Identity, {0, 0, 0, 1}, kMat44Identity);
    ASSERT_TRUE(g_CompEntHotPointManager.Query(kHotPointCollectAll, view.query));
    ASSERT_EQ(view.query.results.count, 1);
    EXPECT_EQ(view.query.results.data[0].Entity(), &ahead);
    EXPECT_EQ(ray.casts, 0) << "no line of sight asked";

    view.filterContext.lineOfSight = true;
    struct Row {
        bool hit;
        const CEntity* on;
        Vec4 where;
        float radius;
        bool accepted;
    };
    for (const Row& row :
         {Row{false, nullptr, {}, 1.0f, true}, Row{true, &wall, {0, 0, 4, 1}, 1.0f, false},
          Row{true, &ahead, {0, 0, 7.5f, 1}, 1.0f, true}, Row{true, &ahead, {0, 0, 2, 1}, 1.0f, false},
          Row{true, &ahead, {0, 0, 2, 1}, 0.0f, true}}) {
        ahead.hotPoints->points[0].Radius = row.radius;
        ray.hit = row.hit;
        ray.result.entity = row.on;
        ray.result.position = row.where;
        g_CompEntHotPointManager.Query(kHotPointCollectAll, view.query);
        EXPECT_EQ(view.query.results.count, row.accepted ? 1 : 0)
            << "hit " << row.hit << " radius " << row.radius << " at z " << row.where.z;
    }
    // A named body must be the one hit.
    ahead.hotPoints->points[0].Radius = 0.0f;
    ahead.hotPoints->points[0].RefBody = 0xB0D1;
    ray.result = {{0, 0, 8, 1}, &ahead, 0xB0D2};
    g_CompEntHotPointManager.Query(kHotPointCollectAll, view.query);
    EXPECT_EQ(view.query.results.count, 0);
    ray.result.bodyHash = 0xB0D1;
    g_CompEntHotPointManager.Query(kHotPointCollectAll, view.query);
    EXPECT_EQ(view.query.results.count, 1);
}

TEST_F(HotPointSearchTest, TheViewScoreIsTheCosineToTheAimAxis) {
    CEntity& e = At({3, 0, 3, 1});
    CHotPointHandle handle(&e, 0);
    CHotPointViewScoreContext context;
    EXPECT_NEAR(HotPointViewScore(&handle, &context), std::sqrt(0.5f), 1e-5f);
    context.reference.r[3] = {3, 0, 0, 1};
    EXPECT_NEAR(HotPointViewScore(&handle, &context), 1.0f, 1e-6f);
    // At the reference itself: straight ahead, not a division by zero.
    context.reference.r[3] = {3, 0, 3, 1};
    EXPECT_EQ(HotPointViewScore(&handle, &context), 1.0f);
    // A handle that resolves to nothing scores nothing and is kept by no filter.
    CHotPointHandle gone(&e, 4);
    EXPECT_EQ(HotPointViewScore(&gone, &context), -FLT_MAX);
    CHotPointViewFilterContext filter;
    EXPECT_FALSE(HotPointViewFilter(&gone, &filter));
    CHotPointThrowContext thrown;
    EXPECT_FALSE(HotPointThrowFilter(&gone, &thrown));
}

TEST_F(HotPointSearchTest, TheThrowBoxSpansTheFlightTheApexAndTheRadius) {
    CHotPointThrowSearch search;
    search.context.gravity = {0, -10, 0, 0};
    search.context.params.Radius = 1.0f;
    search.Setup(kMat44Identity, {0, 0, 10, 0}, 1.0f);
    EXPECT_FLOAT_EQ(search.context.endTime, 1.0f);
    EXPECT_NEAR(search.context.halfExtents.x, 1.0f, 1e-4f);
    EXPECT_NEAR(search.context.halfExtents.y, 3.5f, 1e-4f);
    EXPECT_NEAR(search.context.halfExtents.z, 6.5902f, 1e-4f);
    EXPECT_NEAR(search.context.box.r[3].x, 0.0f, 1e-5f);
    EXPECT_NEAR(search.context.box.r[3].y, -2.5f, 1e-4f);
    EXPECT_NEAR(search.context.box.r[3].z, 6.5902f, 1e-4f);

    // An upward throw: the apex lifts the box; the time limit above MaxTime is cut to it.
    search.Setup(kMat44Identity, {0, 10, 10, 0}, 100.0f);
    EXPECT_FLOAT_EQ(search.context.endTime, 3.0f);
    // p(3) = (0, -15, 30); the apex at t 1 is y 5.
    EXPECT_NEAR(search.context.halfExtents.y, 10.0f + 1.0f, 1e-3f);
    EXPECT_NEAR(search.context.box.r[3].y, -5.0f, 1e-3f);
}

TEST_F(HotPointSearchTest, WithoutVerticalGravityTheBoxSpansTheStraightFlightAndTheMissIsThePerpendicular) {
    CHotPointThrowSearch search;
    search.context.gravity = {0, 0, 0, 0};
    search.Setup(kMat44Identity, {0, 0, 10, 0}, 1.0f);
    EXPECT_TRUE(std::isfinite(search.context.halfExtents.y));
    EXPECT_NEAR(search.context.halfExtents.y, 1.0f, 1e-5f) << "no apex";
    EXPECT_NEAR(search.context.box.r[3].y, 0.0f, 1e-5f);
    float t = -1, d2 = -1;
    ASSERT_TRUE(CHotPointThrowSearch::ClosestApproach(search.context, {0.5f, 0, 5, 1}, t, d2));
    EXPECT_NEAR(t, 0.5f, 1e-5f);
    EXPECT_NEAR(d2, 0.25f, 1e-5f);
}

TEST_F(HotPointSearchTest, TheClosestApproachIsTheRootWithTheSmallestMissNotTheFirst) {
    // A lob straight up and down the launch column: the target 1 m below the launch is met on the way
    // down (t = 2.1), while the first root of the distance's derivative is the apex (t = 1).
    CHotPointThrowContext c;
    c.gravity = {0, -10, 0, 0};
    c.p0 = {0, 0, 0, 1};
    c.v = {0, 10, 0, 0};
    float t = -1, d2 = -1;
    ASSERT_TRUE(CHotPointThrowSearch::ClosestApproach(c, {0, -1, 0, 1}, t, d2));
    EXPECT_NEAR(d2, 0.0f, 1e-3f);
    EXPECT_NEAR(t, 2.0954f, 1e-3f);
    // Behind the launch: every root is before it.
    c.v = {0, 0, 10, 0};
    c.gravity = {0, 0, 0, 0};
    EXPECT_FALSE(CHotPointThrowSearch::ClosestApproach(c, {0, 0, -5, 1}, t, d2));
}

TEST_F(HotPointSearchTest, TheThrowRejectsTargetsBehindAndPrefersTheEarlierOfEqualMisses) {
    CEntity& near = At({0.5f, 0, 4, 1});
    CEntity& far = At({0.5f, 0, 8, 1});
    At({0, 0, -3, 1});  // behind the launch
    CHotPointThrowSearch search;
    search.context.gravity = {0, 0, 0, 0};
    search.Setup(kMat44Identity, {0, 0, 10, 0}, 3.0f);
    // In the box (1 m each side of the flight) but 1.27 m from it, beyond the radius.
    CEntity& wide = At({0.9f, 0.9f, 6, 1});
    AnyTarget::targets = {&near, &far, &wide};
    search.context.cast = &AnyTarget::Cast;
    ASSERT_TRUE(g_CompEntHotPointManager.Query(0, search.query));
    ASSERT_EQ(search.query.results.count, 1);
    EXPECT_EQ(search.query.results.data[0].Entity(), &near)
        << "both miss by 0.5 m; the nearer is reached first";
    // The collected set leaves out the one behind.
    g_CompEntHotPointManager.Query(kHotPointCollectAll, search.query);
    EXPECT_EQ(search.query.results.count, 2);
    // A target at the launch point itself is refused without a ray.
    CEntity& here = At({0, 0, 0, 1});
    AnyTarget::targets.push_back(&here);
    int casts = 0;
    search.context.cast = [](const Vec4&, const Vec4&, float, uint32_t, CHotPointRayHit&) { return false; };
    {
        CHotPointHandle handle(&here, 0);
        ray.casts = 0;
        search.context.cast = &ScriptedRay;
        EXPECT_FALSE(HotPointThrowFilter(&handle, &search.context));
        casts = ray.casts;
    }
    EXPECT_EQ(casts, 0);
    search.context.cast = &AnyTarget::Cast;
    // Without a ray hit on its entity a target is refused.
    AnyTarget::targets.clear();
    EXPECT_FALSE(g_CompEntHotPointManager.Query(0, search.query));
    // The score of a rejected point never wins.
    search.context.closestTime = -1.0f;
    EXPECT_EQ(HotPointThrowScore(nullptr, &search.context), -FLT_MAX);
}

}  // namespace
}  // namespace zorva::test
