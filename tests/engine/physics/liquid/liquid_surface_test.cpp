#include <gtest/gtest.h>

#include <cmath>

#include "../physics_fixture.h"
#include "engine/physics/liquid/liquid_surface.h"

using namespace physics_test;

namespace {

// One cluster of n x n samples, `spacing` apart, rest level y0 at origin (ox, y0, oz), its ring blocked.
struct Pool {
    explicit Pool(int32_t n = 17, float spacing = 0.25f, Vec4 origin = {-2, 1, -2, 1}) {
        data.gridStore.resize(1);
        LiquidClusterGrid& g = data.gridStore[0];
        g.key = 1;
        g.origin = origin;
        g.nx = g.nz = n;
        g.hmin = -1;
        g.hmax = 1;
        g.spacing = spacing;
        g.propagationSpeed = 3;
        g.viscosity = 0.1f;
        g.damping = 0.01f;
        const size_t samples = size_t(n) * size_t(n), words = (samples + 31) / 32;
        g.heightStore.assign(3 * samples, 0);
        g.current = g.heightStore.data();
        g.previous = g.current + samples;
        g.next = g.previous + samples;
        g.maskStore.assign(2 * words, 0);
        g.blockedMask = g.maskStore.data();
        g.forcedMask = g.blockedMask + words;
        for (int32_t z = 0; z < n; ++z)
            for (int32_t x = 0; x < n; ++x)
                if (x == 0 || z == 0 || x == n - 1 || z == n - 1) {
                    const uint32_t i = uint32_t(z * n + x);
                    g.blockedMask[i / 32] |= 1u << (i % 32);
                }
        data.entryStore.push_back({0, nullptr, nullptr, nullptr, 1, &g});
        data.entries = data.entryStore.data();
        data.entryCount = 1;
        EXPECT_TRUE(oxPhysControllerLiquidSurface::BuildClusters(data));
    }
    ~Pool() { oxPhysControllerLiquidSurface::ReleaseClusterObjects(data); }
    LiquidClusterGrid& Grid() { return data.gridStore[0]; }
    LiquidSurfaceData data;
};

class Liquid : public oxPhysControllerLiquidSurface {
  public:
    void NotifyImmersion(uint32_t kind, ImmersedBody& record) override {
        kinds.push_back(kind);
        lastVolume = record.volume;
        lastPoints = record.PointCount();
        oxPhysControllerLiquidSurface::NotifyImmersion(kind, record);
    }
    std::vector<uint32_t> kinds;
    float lastVolume = 0;
    int lastPoints = 0;
};

oxPhysStepInfo Step(float dt = kStep) {
    oxPhysStepInfo s;
    s.stepTime = dt;
    return s;
}

struct LiquidWorld {
    LiquidWorld() {
        world = kit::World::Create({});
        LiquidSurfaceParams params;
        params.data = &pool.data;
        liquid.Init(params);
        liquid.BindControllerProperty();
        liquid.SetCollisionLayer(13);
        liquid.AddToWorld(world);
    }
    ~LiquidWorld() {
        for (auto& c : owners) {
            c->RemoveFromWorld(world);
            c->Deactivate();
        }
        liquid.RemoveFromWorld(world);
        liquid.Deactivate();
        owners.clear();
        for (kit::Body* body : bodies)
            body->RemoveReference();
        world->RemoveReference();
    }
    // A dynamic box with its own pure-dynamics controller and buoyancy factor.
    kit::Body* AddBox(float x, float y, float z, float half, float mass, float buoyancy) {
        kit::Body* body = MakeBox(nullptr, x, y, z, half, mass);
        owners.push_back(std::make_unique<oxPhysControllerPureDyn>());
        oxPhysAttachParams params;
        params.buoyancy = buoyancy;
        EXPECT_TRUE(owners.back()->AttachToBody(body, params));
        bodies.push_back(body);  // a controller holds no reference: the bodies go after their controllers
        owners.back()->AddToWorld(world);
        return body;
    }
    void Run(int steps, float dt = kStep) {
        for (int i = 0; i < steps; ++i) {
            world->Step(dt);
            liquid.Update(2, Step(dt), 0);
        }
    }
    Pool pool;
    kit::World* world = nullptr;
    Liquid liquid;
    std::vector<std::unique_ptr<oxPhysControllerPureDyn>> owners;
    std::vector<kit::Body*> bodies;
};

// At rest the lift (immersed volume x density x g) carries the weight: 40 kg displace 40 litres, which the
// half-metre box's 0.25 m^2 base holds 0.16 m deep, its centre 0.09 m above the rest level (1.0).
TEST(LiquidSurfaceTest, ABoxOfFortyKilogramsFloatsOnFortyLitres) {
    PhysicsLibrary library(0);
    LiquidWorld w;
    kit::Body* box = w.AddBox(0, 3, 0, 0.25f, 40, 1.0f);
    w.Run(1200);
    ASSERT_FALSE(w.liquid.kinds.empty());
    EXPECT_EQ(w.liquid.kinds[0], kLiquidBodyEntered);
    EXPECT_EQ(std::count(w.liquid.kinds.begin(), w.liquid.kinds.end(), kLiquidBodyEntered), 1);
    EXPECT_EQ(std::count(w.liquid.kinds.begin(), w.liquid.kinds.end(), kLiquidBodyLeft), 0);
    EXPECT_EQ(w.liquid.kinds.back(), kLiquidBodyInside);
    EXPECT_NEAR(w.liquid.lastVolume, 0.040f, 0.0005f);
    EXPECT_EQ(w.liquid.lastPoints, 4);  // resting flat: one point per lower corner
    EXPECT_NEAR(box->GetPosition().y, 1.09f, 0.003f);
}

TEST(LiquidSurfaceTest, ABodyWithoutBuoyancyFactorSinksButIsDragged) {
    PhysicsLibrary library(0);
    LiquidWorld w;
    kit::Body* box = w.AddBox(0, 1.5f, 0, 0.25f, 40, 0.0f);
    w.Run(30);
    EXPECT_LT(box->GetPosition().y, 1.0f);
    const float vy = box->GetLinearVelocity().y;
    EXPECT_LT(vy, 0);
    EXPECT_GT(vy, -5.0f);  // slower than a free fall of half a second
}

TEST(LiquidSurfaceTest, ALeavingBodyGetsKindEightInItsFirstStepWithoutReportsAndItsRecordsReturn) {
    PhysicsLibrary library(0);
    LiquidWorld w;
    kit::Body* box = w.AddBox(0, 1.0f, 0, 0.25f, 40, 1.0f);
    w.Run(3);
    ASSERT_EQ(w.liquid.kinds.front(), kLiquidBodyEntered);
    const int32_t freeBodies = w.liquid.Collector().FreeBodies();
    EXPECT_EQ(freeBodies, 255);
    w.liquid.kinds.clear();
    box->SetPosition({0, 5, 0, 1});
    box->SetLinearVelocity({0, 0, 0, 0});
    w.Run(1);
    EXPECT_EQ(w.liquid.kinds, std::vector<uint32_t>{kLiquidBodyLeft});
    EXPECT_EQ(w.liquid.Collector().FreeBodies(), 256);
    EXPECT_EQ(w.liquid.Collector().FreePoints(), 1024);
}

TEST(LiquidSurfaceTest, PhantomsAndTouchingPointsMakeNoRecordAndTheLastBodyPastThePoolIsIgnored) {
    PhysicsLibrary library(0);
    LiquidWorld w;
    oxPhysLiquidSurfaceImmersionCollector& c = w.liquid.Collector();
    kit::Shape* ball = kit::CreateSphere(0.2f);
    kit::Phantom* phantom = kit::Phantom::CreateShape(ball, kit::Transform::Translation(0, 1, 0), 0);
    kit::CdPoint point;
    point.object = phantom;
    point.distance = -0.1f;
    c.OnClosestPoint(point);
    EXPECT_EQ(c.First(), nullptr);
    std::vector<kit::Body*> bodies;
    for (int i = 0; i < 257; ++i) {
        kit::BodyInfo info;
        info.shape = ball;
        bodies.push_back(kit::Body::Create(info));
    }
    point.object = bodies[0];
    point.distance = 0;
    c.OnClosestPoint(point);
    EXPECT_EQ(c.First(), nullptr);
    point.distance = -0.05f;
    for (kit::Body* b : bodies) {
        point.object = b;
        c.OnClosestPoint(point);
    }
    EXPECT_EQ(c.FreeBodies(), 0);
    EXPECT_EQ(c.Find(bodies[256]), nullptr);
    EXPECT_NE(c.Find(bodies[255]), nullptr);
    c.ReleaseAllImmersion();
    for (kit::Body* b : bodies)
        b->RemoveReference();
    phantom->RemoveReference();
    ball->RemoveReference();
}

TEST(LiquidSurfaceTest, ABodyOfAUserShapeSuchAsATriggerVolumesMakesNoRecord) {
    PhysicsLibrary library(0);
    LiquidWorld w;
    // Its bounds reach a metre under the surface; it stands for a volume, not a solid (the kit pairs no
    // two user shapes, so the surface never sees it).
    oxPhysSilentShapeQueries queries({-0.5f, -1, -0.5f, 1}, {0.5f, 1, 0.5f, 1});
    kit::Shape* shape = kit::CreateUserShape(&queries);
    kit::BodyInfo info;
    info.shape = shape;
    info.transform = kit::Transform::Translation(0, 1, 0);
    info.motionType = kit::kMotionKeyframed;
    info.quality = kit::kQualityKeyframed;
    kit::Body* volume = kit::Body::Create(info);
    shape->RemoveReference();
    volume->SetProperty(kPhysPropertyController, 0);
    w.world->AddBody(volume);
    w.Run(3);
    EXPECT_TRUE(w.liquid.kinds.empty());
    EXPECT_EQ(w.liquid.Collector().First(), nullptr);
    // A solid box beside it is still found.
    w.AddBox(1, 1, 1, 0.25f, 40, 1);
    w.Run(2);
    ASSERT_FALSE(w.liquid.kinds.empty());
    EXPECT_EQ(w.liquid.kinds.front(), kLiquidBodyEntered);
    w.world->RemoveBody(volume);
    volume->RemoveReference();
}

TEST(LiquidSurfaceTest, UpdateWaitsForPhaseTwoAndAWorldAndClampsALongFrame) {
    PhysicsLibrary library(0);
    LiquidWorld w;
    w.liquid.Update(1, Step(), 0);
    EXPECT_EQ(w.liquid.GetStepAccumulator(), 0);
    w.liquid.RemoveFromWorld(w.world);
    w.liquid.Update(2, Step(), 0);
    EXPECT_EQ(w.liquid.GetStepAccumulator(), 0);
    w.liquid.AddToWorld(w.world);
    w.liquid.AddToWorld(w.world);  // idempotent
    // With extra set, time gathers and no wave step runs.
    w.liquid.Update(2, Step(), 1);
    w.liquid.Update(2, Step(), 1);
    EXPECT_FLOAT_EQ(w.liquid.GetStepAccumulator(), 2 * kStep);
    // A long frame is stepped as 1/30 s.
    w.liquid.Update(2, Step(0.5f), 0);
    EXPECT_FLOAT_EQ(w.liquid.GetPreviousStep(), 1.0f / 30.0f);
    EXPECT_EQ(w.liquid.GetStepAccumulator(), 0);
}

TEST(LiquidSurfaceTest, ExtraStillAppliesTheForces) {
    PhysicsLibrary library(0);
    LiquidWorld w;
    kit::Body* box = w.AddBox(0, 1.0f, 0, 0.25f, 40, 1.0f);
    w.Run(5);
    const int before = int(w.liquid.kinds.size());
    for (int i = 0; i < 60; ++i) {
        w.world->Step(kStep);
        w.liquid.Update(2, Step(), 1);
    }
    EXPECT_EQ(int(w.liquid.kinds.size()), before);  // no immersion update
    EXPECT_GT(box->GetPosition().y, 0.5f);          // but still held up
}

TEST(LiquidSurfaceTest, TheStateTableFollowsBodiesAndWavesAndClearsDeadWaves) {
    PhysicsLibrary library(0);
    LiquidWorld w;
    LiquidClusterEntry& e = w.pool.data.entries[0];
    LiquidClusterGrid& g = w.pool.Grid();
    w.Run(1);
    EXPECT_EQ(e.state, 0u);
    // Waves only.
    DisturbSample(g, 8, 8, -0.5f);
    w.Run(1);
    EXPECT_EQ(e.state, 1u);
    // A fixed body does not count.
    kit::Body* floor = MakeBox(w.world, 0, 1, 0, 0.25f, 1, kit::kMotionFixed);
    DisturbSample(g, 8, 8, -0.6f);
    w.Run(1);
    EXPECT_EQ(e.state, 1u);
    // Bodies and waves, then the waves die out with the body still near: 3 -> 2, grid cleared.
    kit::Body* box = w.AddBox(1, 1.9f, 1, 0.2f, 1, 0);
    box->SetMotionType(kit::kMotionKeyframed);
    DisturbSample(g, 8, 8, -0.5f);
    w.Run(1);
    EXPECT_EQ(e.state, 3u);
    g.current[8 * 17 + 8] = 0.9f;
    g.active = 0;
    w.Run(1);
    EXPECT_EQ(e.state, 2u);
    EXPECT_EQ(g.current[8 * 17 + 8], 0);
    // Nothing near, quiet: 0.
    box->SetPosition({1, 5, 1, 1});
    w.Run(1);
    EXPECT_EQ(e.state, 0u);
    w.world->RemoveBody(floor);
    floor->RemoveReference();
}

TEST(LiquidSurfaceTest, TheLayerGoesIntoBothPhantomsLowBits) {
    PhysicsLibrary library(0);
    LiquidWorld w;
    w.liquid.SetCollisionLayer(45);
    EXPECT_EQ(w.liquid.GetCollisionLayer(), 45u);
    const LiquidClusterEntry& e = w.pool.data.entries[0];
    EXPECT_EQ(e.triggerPhantom->GetFilterInfo(), 0x80000u | 13u);
    EXPECT_EQ(e.surfacePhantom->GetFilterInfo(), 0x80000u | 13u);
    EXPECT_EQ(GetPhysControllerOfObject(e.surfacePhantom), &w.liquid);
    EXPECT_EQ(GetPhysControllerOfObject(w.liquid.GetAuxiliaryBody()), &w.liquid);
}

TEST(LiquidSurfaceTest, DisturbSurfaceIgnoresWeakOrDeepDentsAndModeTwoWithoutRadiusTouchesTheCentre) {
    PhysicsLibrary library(0);
    LiquidWorld w;
    LiquidClusterGrid& g = w.pool.Grid();
    const int centre = 8 * 17 + 8;
    w.liquid.DisturbSurface({0, 0.8f, 0, 1}, 0.03f, 0.5f, 2);
    w.liquid.DisturbSurface({0, 0.0f, 0, 1}, 0.5f, 0.5f, 2);  // 1.0 below the rest level
    EXPECT_EQ(g.active, 0);
    w.liquid.DisturbSurface({0, 0.8f, 0, 1}, 0.5f, 0, 2);
    EXPECT_FLOAT_EQ(g.current[centre], -0.1f);
    int moved = 0;
    for (int i = 0; i < 17 * 17; ++i)
        moved += g.current[i] != 0;
    EXPECT_EQ(moved, 1);
    // A radius far wider than the grid stays within it (and off the row and column through the centre).
    ResetClusterGrid(g);
    w.liquid.DisturbSurface({0, 0.8f, 0, 1}, 0.5f, 1e9f, 2);
    EXPECT_FLOAT_EQ(g.current[centre], -0.1f);
    EXPECT_EQ(g.current[8 * 17 + 9], 0);
    EXPECT_EQ(g.current[9 * 17 + 8], 0);
    EXPECT_LT(g.current[9 * 17 + 9], 0);
}

// A wheel's push through the liquid dents it as a body's own would; bad input changes nothing.
TEST(LiquidSurfaceTest, TheBuoyancyServiceDentsTheSurfaceAndIgnoresWhatIsNoPush) {
    PhysicsLibrary library(0);
    LiquidWorld w;
    LiquidClusterGrid& g = w.pool.Grid();
    const int centre = 8 * 17 + 8;
    const float nan = std::nanf("");
    PhysLiquidApplyBuoyancy(nullptr, {0, 0.8f, 0, 1}, 0.5f, 0, 2);
    PhysLiquidApplyBuoyancy(&w.liquid, {0, 0.8f, 0, 1}, nan, 0, 2);
    PhysLiquidApplyBuoyancy(&w.liquid, {nan, 0.8f, 0, 1}, 0.5f, 0, 2);
    PhysLiquidApplyBuoyancy(&w.liquid, {0, 0.8f, 0, 1}, 0.5f, nan, 2);
    PhysLiquidApplyBuoyancy(&w.liquid, {30, 0.8f, 0, 1}, 0.5f, 0, 2);  // outside the cluster
    EXPECT_EQ(g.active, 0);
    for (int i = 0; i < 17 * 17; ++i)
        ASSERT_EQ(g.current[i], 0) << i;
    // 0.2 below the rest level with 0.5: the centre goes down by 0.1.
    PhysLiquidApplyBuoyancy(&w.liquid, {0, 0.8f, 0, 1}, 0.5f, 0.4f, 2);
    EXPECT_FLOAT_EQ(g.current[centre], -0.1f);
}

TEST(LiquidSurfaceTest, DoublingTheStepHalvesTheDrag) {
    // The drag factor is friction x -0.5 / dt x m: a body moving at 1 m/s through the water loses half
    // as much speed per second with twice the step.
    auto loss = [](float dt) {
        PhysicsLibrary library(0);
        LiquidWorld w;
        w.world->SetGravity({0, 0, 0, 0});
        kit::Body* box = w.AddBox(0, 1.0f, 0, 0.25f, 40, 0);
        w.Run(2, dt);  // immersion records
        box->SetLinearVelocity({1, 0, 0, 0});
        box->SetAngularVelocity({0, 0, 0, 0});
        w.liquid.ApplyLiquidForces(dt);
        w.world->Step(dt);
        return 1 - box->GetLinearVelocity().x;
    };
    const float a = loss(1.0f / 60), b = loss(1.0f / 30);
    EXPECT_NEAR(a, b, 0.1f * a);  // per step the same impulse: f x dt is fixed
}

}  // namespace
