// The ShaderZ flock and its boid areas: power from crowding and repulsion, the light markers' push, the
// two lists, splitting, and the sides that hold creatures on their patch.
#include "game/effects/boids/shaderz_flock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/platform/math/gameplay_math.h"
#include "engine/platform/memory/memlib.h"

namespace {

// An owner that hands out one fixed area and records what it was told to forget.
class TestOwner final : public IShaderZFlockOwner {
  public:
    CBoidArea* FindAreaNear(const Vec4&) override {
        ++asked;
        return nearest;
    }
    void ForgetBoid(CBoid* boid) override { forgotten.push_back(boid); }
    CBoidArea* nearest = nullptr;
    int asked = 0;
    std::vector<CBoid*> forgotten;
};

class ShaderZFlockTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(g_MemoryLib.Init());
        SeedRand15(1);
        flock = std::make_unique<CShaderZFlock>();
        flock->Init(&owner);
    }
    void TearDown() override {
        flock.reset();
        areas.clear();
        EXPECT_TRUE(g_MemoryLib.Term());
    }
    CShaderZBoid* Add(const Vec4& p, int32_t kind, float power = 1.0f, float lifetime = -1.0f) {
        return static_cast<CShaderZBoid*>(flock->Spawn(p, kVec4Zero, kind, &config, lifetime, power));
    }
    // An area over the box, seen through the identity (world = local).
    CBoidArea* Area(const Aabb& box) {
        boxes.push_back(std::make_unique<Aabb>(box));
        areas.push_back(std::make_unique<CBoidArea>());
        EXPECT_TRUE(
            areas.back()->Init({0.5f, 0, 0.5f, 0}, kMat44Identity, boxes.back().get(), boxes.back().get()));
        return areas.back().get();
    }
    CBoidConfig config;
    TestOwner owner;
    std::unique_ptr<CShaderZFlock> flock;
    std::vector<std::unique_ptr<Aabb>> boxes;
    std::vector<std::unique_ptr<CBoidArea>> areas;
};

TEST_F(ShaderZFlockTest, PowerFollowsCrowdingAndRepulsion) {
    struct Case {
        float crowding, repulsion, factor, startPower;
        float power, ratio;
    } cases[] = {
        {0.0f, 0.0f, 1.0f, 0.5f, 0.5f, 1.0f},          // nothing around: kept
        {1.0f, 0.0f, 1.0f, 0.5f, 0.55f, 1.0f},         // 0.5 a second
        {0.0f, 2.0f, 1.0f, 0.5f, 0.45f, 0.0f},         // -0.5 a second
        {1.0f, 0.0f, 1.0f, 0.98f, 1.0f, 1.0f},         // capped at maxIntensity
        {3.0f, 1.0f, 1.0f, 0.5f, 0.525f, 0.5f},        // (3 - 1) / 4
        {2.0f, 0.0f, 0.5f, 0.5f, 0.525f, 1.0f},        // factor 0.5: (0.5 x 2) / 2
        {0.0f, 0.0005f, 1.0f, 0.5f, 0.499975f, 1.0f},  // too little to divide: raw -0.0005
    };
    for (const Case& c : cases) {
        CShaderZBoid boid;
        CBoidConfig cfg;
        cfg.factorNumberPoints = c.factor;
        boid.Init(kBoidCreature, nullptr, &cfg, -1.0f);
        boid.power = c.startPower;
        boid.crowding = c.crowding;
        boid.repulsion = c.repulsion;
        boid.UpdatePower(0.1f);
        EXPECT_NEAR(boid.power, c.power, 1e-6f) << c.crowding << " " << c.repulsion;
        EXPECT_NEAR(boid.crowdRatio, c.ratio, 1e-6f) << c.crowding << " " << c.repulsion;
    }
}

TEST_F(ShaderZFlockTest, CrowdingAndRepulsionAreGatheredByTheForcePass) {
    CShaderZBoid* a = Add({0, 0, 0, 1}, kBoidCreature);
    Add({0.375f, 0, 0, 1}, kBoidCreature);
    Add({0, 0, 0.5f, 1}, kBoidRepeller, 0.5f);
    Add({5, 0, 0, 1}, kBoidCreature);  // out of reach
    flock->Update(0.0f);               // all live; a frame time of 0 moves nothing
    Vec4 out = kVec4Zero;
    a->AccumulateForces(nullptr, out);
    EXPECT_NEAR(a->crowding, 0.375f, 1e-6f);
    EXPECT_NEAR(a->repulsion, 0.5f, 1e-6f);
    EXPECT_NEAR(out.x, -5.0f, 1e-4f);
    // The marker's push scales with its power and falls off linearly: -50 x 0.5 x (1 - 0.5).
    EXPECT_NEAR(out.z, -12.5f, 1e-4f);
    // The step turns them into power and clears them for the next frame.
    a->crowding = 1.0f;
    a->repulsion = 0.0f;
    a->power = 0.5f;
    a->force = kVec4Zero;
    a->Step(0.1f);
    EXPECT_FLOAT_EQ(a->power, 0.55f);
    EXPECT_EQ(a->crowding, 0.0f);
    EXPECT_EQ(a->repulsion, 0.0f);
}

TEST_F(ShaderZFlockTest, RepellerApproachTermAddsToThePush) {
    CShaderZBoid self, marker;
    self.Init(kBoidCreature, nullptr, &config, -1.0f);
    marker.Init(kBoidRepeller, nullptr, &config, -1.0f);
    self.position = {0, 0, 0, 1};
    marker.position = {0.5f, 0, 0, 1};
    marker.power = 0.0f;  // no repulsion of its own beyond the approach term
    Vec4 out = kVec4Zero;
    self.RepellerForce(out, marker);
    EXPECT_EQ(out.x, 0.0f);
    EXPECT_NEAR(self.repulsion, 0.5f, 1e-6f);
    self.measuredVelocity = {2, 0, 0, 0};  // heading straight at it: c = 1
    out = kVec4Zero;
    self.RepellerForce(out, marker);
    EXPECT_NEAR(out.x, -(4.0f * 10.0f * 0.5f), 1e-4f);
    self.measuredVelocity = {-2, 0, 0, 0};  // heading away: c = 0
    out = kVec4Zero;
    self.RepellerForce(out, marker);
    EXPECT_EQ(out.x, 0.0f);
}

TEST_F(ShaderZFlockTest, CreaturesAndMarkersKeepSeparateLists) {
    CShaderZBoid* c1 = Add({0, 0, 0, 1}, kBoidCreature);
    CShaderZBoid* m = Add({1, 0, 0, 1}, kBoidTarget);
    CShaderZBoid* c2 = Add({2, 0, 0, 1}, kBoidCreature);
    EXPECT_EQ(flock->head, m);
    EXPECT_EQ(flock->tail, m);
    EXPECT_EQ(flock->creatureHead, c2);
    EXPECT_EQ(c2->listNext, c1);
    EXPECT_EQ(flock->creatureTail, c1);
    EXPECT_EQ(flock->creatureCount, 2);
    EXPECT_EQ(flock->targetCount, 1);
    flock->Update(0.1f);
    flock->Update(0.1f);
    EXPECT_EQ(c1->target, m);
    flock->Remove(m);
    EXPECT_EQ(c1->target, nullptr);
    EXPECT_EQ(c2->target, nullptr);
    ASSERT_EQ(owner.forgotten.size(), 1u);
    EXPECT_EQ(owner.forgotten[0], m);
    flock->Remove(c2);  // creatures are not reported to the owner
    EXPECT_EQ(owner.forgotten.size(), 1u);
    EXPECT_EQ(flock->creatureHead, c1);
    EXPECT_EQ(flock->creatureCount, 1);
    flock->RemoveAll();
    EXPECT_EQ(flock->creatureHead, nullptr);
    EXPECT_EQ(flock->pool->GetCount(2), 0u);
}

// A seeded swarm of 400 creatures with light markers and two targets over a patch: the same frames
// with the neighbour grid and with the whole walk, bit for bit (positions, velocities, power, crowding).
TEST_F(ShaderZFlockTest, TheNeighbourGridGivesTheWholeWalksSwarmBitForBit) {
    auto run = [&](bool grid) {
        CShaderZFlock swarm;
        swarm.Init(&owner);
        swarm.neighbourGrid = grid;
        CBoidConfig wide = config;
        wide.predatorForceDist = 1.2f;
        SeedRand15(3);
        for (int i = 0; i < 400; ++i) {
            const int32_t kind = i % 40 == 0 ? kBoidRepeller : (i % 199 == 0 ? kBoidTarget : kBoidCreature);
            swarm.Spawn({BoidRandom(0, 12), 0, BoidRandom(0, 12), 1},
                        {BoidRandom(-1, 1), 0, BoidRandom(-1, 1), 0}, kind,
                        kind == kBoidTarget && i > 200 ? &wide : &config, -1.0f, BoidRandom(0.2f, 1));
        }
        std::vector<float> out;
        for (int frame = 0; frame < 30; ++frame)
            swarm.Update(0.02f);
        for (CShaderZBoid* b = swarm.creatureHead; b; b = b->listNext)
            out.insert(out.end(), {b->position.x, b->position.z, b->velocity.x, b->velocity.z, b->power,
                                   b->crowdRatio, b->force.x, b->force.z});
        return out;
    };
    const std::vector<float> gridded = run(true), walked = run(false);
    ASSERT_EQ(gridded.size(), walked.size());
    ASSERT_GT(gridded.size(), 0u);
    EXPECT_EQ(std::memcmp(gridded.data(), walked.data(), gridded.size() * sizeof(float)), 0);
}

TEST_F(ShaderZFlockTest, PowerlessCreatureDiesAndGoes) {
    CShaderZBoid* boid = Add({0, 0, 0, 1}, kBoidCreature, 0.0005f);
    ASSERT_NE(boid, nullptr);
    flock->Update(0.016f);
    EXPECT_EQ(boid->state, kBoidDead);
    flock->Update(0.016f);
    EXPECT_EQ(flock->creatureHead, nullptr);
    EXPECT_EQ(flock->creatureCount, 0);
}

TEST_F(ShaderZFlockTest, SpawnPowerIsClamped) {
    EXPECT_EQ(Add({0, 0, 0, 1}, kBoidCreature, 7.0f)->power, 1.0f);
    EXPECT_EQ(Add({0, 0, 0, 1}, kBoidRepeller, -1.0f)->power, 0.0f);
}

TEST_F(ShaderZFlockTest, SplitMakesAChildNearTheParent) {
    CBoidArea* area = Area({{0, 0, 0, 1}, {4, 0, 4, 1}});
    CShaderZBoid* parent = Add({1, 0, 1, 1}, kBoidCreature, 0.8f);
    parent->area = area;
    parent->measuredVelocity = {1, 0, -2, 0};
    ASSERT_TRUE(flock->SplitCreature(parent));
    CShaderZBoid* child = flock->creatureHead;
    ASSERT_NE(child, parent);
    EXPECT_NEAR(parent->power, 0.4f, 1e-6f);
    EXPECT_NEAR(child->power, 0.32f, 1e-6f);
    EXPECT_EQ(child->area, area);
    EXPECT_EQ(child->velocity.x, -1.0f);
    EXPECT_EQ(child->velocity.z, 2.0f);
    // z takes the first draw, y the second, x the third.
    SeedRand15(1);
    const float dz = float(Rand15()) / 32767.0f * 0.1f;
    const float dy = float(Rand15()) / 32767.0f * 0.1f;
    const float dx = float(Rand15()) / 32767.0f * 0.1f;
    SeedRand15(1);
    CShaderZBoid* again = Add({1, 0, 1, 1}, kBoidCreature, 0.8f);
    SeedRand15(1);
    ASSERT_TRUE(flock->SplitCreature(again));
    child = flock->creatureHead;
    EXPECT_FLOAT_EQ(child->position.z, 1.0f + dz);
    EXPECT_FLOAT_EQ(child->position.y, dy);
    EXPECT_FLOAT_EQ(child->position.x, 1.0f + dx);
    EXPECT_FALSE(flock->SplitCreature(nullptr));
}

TEST_F(ShaderZFlockTest, FlatBoxGetsFourInwardSidesOfItsExtentStrength) {
    CBoidArea* area = Area({{0, 0, 0, 1}, {50, 0, 10, 1}});
    ASSERT_EQ(area->SideCount(), 4u);
    EXPECT_EQ(area->sideTail, &area->sideBlock[0]);  // the first record is taken first
    // List order: face x = x0, z = z1, x = x1, z = z0; strengths 0.5, 0.1, 0.5, 0.1.
    const float strengths[4] = {0.5f, 0.1f, 0.5f, 0.1f};
    const Vec4 normals[4] = {{1, 0, 0, 0}, {0, 0, -1, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}};
    int i = 0;
    for (CBoidAreaSide* side = area->sideHead; side; side = side->older, ++i) {
        ASSERT_LT(i, 4);
        EXPECT_NEAR(side->strength, strengths[i], 1e-6f) << i;
        EXPECT_NEAR(side->plane.nx, normals[i].x, 1e-6f) << i;
        EXPECT_NEAR(side->plane.ny, 0.0f, 1e-6f) << i;
        EXPECT_NEAR(side->plane.nz, normals[i].z, 1e-6f) << i;
        EXPECT_GT(PlaneDistance(side->plane, {25, 0, 5, 1}), 0.0f) << i;
    }
    // The flat y extent was widened downwards by 10.
    EXPECT_EQ(area->sideHead->points[0].y, -10.0f);
    CBoidAreaSide* newest = area->sideHead;
    area->ReleaseSides();
    EXPECT_EQ(area->SideCount(), 0u);
    EXPECT_EQ(area->sideHead, nullptr);
    int free = 0;
    for (CBoidAreaSide* side = area->freeSides; side; side = side->older)
        ++free;
    EXPECT_EQ(free, 16);
    // Released from the tail, so the head's record went back last and is taken first.
    area->BuildSides(area->toLocal, *area->localBox);
    EXPECT_EQ(area->sideTail, newest);
    EXPECT_EQ(area->SideCount(), 4u);
}

TEST_F(ShaderZFlockTest, AreaSidesFollowTheMatrix) {
    // The world-to-local matrix moves the world by -10 in x: the box lies at x 10..12 in the world.
    Aabb box = {{0, 0, 0, 1}, {2, 1, 2, 1}};
    Aabb world = {{10, 0, 0, 1}, {12, 1, 2, 1}};
    CBoidArea area;
    ASSERT_TRUE(area.Init({0.5f, 0, 0.5f, 0}, Mat44SetTranslation({-10, 0, 0, 1}), &box, &world));
    EXPECT_NEAR(PlaneDistance(area.sideHead->plane, {10.5f, 0.5f, 1, 1}), 0.5f, 1e-5f);
    EXPECT_EQ(area.toWorld.r[3].x, 10.0f);
}

TEST_F(ShaderZFlockTest, DegenerateSideIsRefusedAndPoolLimitHolds) {
    CBoidArea* area = Area({{0, 0, 0, 1}, {1, 1, 1, 1}});
    EXPECT_EQ(area->AddSide({0, 0, 0, 1}, {1, 0, 0, 1}, {2, 0, 0, 1}, 1.0f), nullptr);  // collinear
    EXPECT_EQ(area->AddSide({0, 0, 0, 1}, {0, 0, 0, 1}, {0, 1, 0, 1}, 1.0f), nullptr);  // repeated point
    for (int i = 0; i < 12; ++i)
        EXPECT_NE(area->AddSide({0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, 1.0f), nullptr);
    EXPECT_EQ(area->AddSide({0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, 1.0f), nullptr);  // the 17th
    EXPECT_EQ(area->SideCount(), 16u);
}

TEST_F(ShaderZFlockTest, CreatureIsHeldInsideItsAreaAtMidHeight) {
    CBoidArea* area = Area({{0, 0, 0, 1}, {4, 2, 4, 1}});
    CShaderZBoid* boid = Add({3.9f, 0.3f, 2, 1}, kBoidCreature);
    boid->area = area;
    owner.nearest = nullptr;
    flock->Update(0.1f);  // live, then a step
    boid->velocity = {3, 1, 0, 0};
    boid->force = kVec4Zero;
    boid->Step(0.1f);  // friction leaves 2.1, so x would be 4.11: held back on x = 4
    EXPECT_NEAR(boid->position.x, 4.0f, 1e-5f);
    EXPECT_NEAR(boid->velocity.x, 2.1f - 0.11f, 1e-5f);
    EXPECT_EQ(boid->velocity.y, 0.0f);
    EXPECT_EQ(boid->position.y, 1.0f);
    EXPECT_EQ(owner.asked, 1);    // it had left the box before it was held
    EXPECT_EQ(boid->area, area);  // no nearer element: the area stays
}

TEST_F(ShaderZFlockTest, CreatureLeavingTheBoxTakesTheNearestArea) {
    CBoidArea* first = Area({{0, 0, 0, 1}, {4, 0, 4, 1}});
    CBoidArea* second = Area({{4, 0, 0, 1}, {8, 0, 4, 1}});
    CShaderZBoid* boid = Add({4.5f, 0, 2, 1}, kBoidCreature);
    boid->area = first;
    owner.nearest = second;
    boid->UpdateArea();
    EXPECT_EQ(boid->area, second);
    EXPECT_NEAR(boid->position.x, 4.5f, 1e-6f);  // inside the second: not moved
}

TEST_F(ShaderZFlockTest, WallForceTurnsAwayFromANearSide) {
    CBoidArea* area = Area({{0, 0, 0, 1}, {10, 0, 10, 1}});
    CShaderZBoid boid;
    boid.Init(kBoidCreature, nullptr, &config, -1.0f);
    boid.area = area;
    boid.wallDistance = 0.5f;
    boid.position = {0.25f, 0, 5, 1};  // 0.25 inside face x = 0
    Vec4 f = {-4, 0, 0, 0};            // pushing at the side
    boid.AddWallForces(0.1f, f, f);
    // 1.2 x 4 x (1 - 0.25 / 0.5) = 2.4 along +x; the other sides are out of reach.
    EXPECT_NEAR(f.x, -4.0f + 2.4f, 1e-5f);
    Vec4 away = {4, 0, 0, 0};  // moving away from it: no turn
    boid.AddWallForces(0.1f, away, away);
    EXPECT_EQ(away.x, 4.0f);
    boid.position = {0.6f, 0, 5, 1};  // beyond the wall distance
    Vec4 g = {-4, 0, 0, 0};
    boid.AddWallForces(0.1f, g, g);
    EXPECT_EQ(g.x, -4.0f);
}

TEST_F(ShaderZFlockTest, DrawFactorScalesPower) {
    CShaderZBoid* boid = Add({0, 0, 0, 1}, kBoidCreature, 0.5f);
    EXPECT_FLOAT_EQ(boid->DrawFactor(), 0.075f);
}

}  // namespace
