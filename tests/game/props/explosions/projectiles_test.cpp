// The Ratz spit projectiles: launches, the per-frame steps, sticking, the pool and owners leaving.
#include <gtest/gtest.h>

#include <vector>

#include "game/objects/entities/entity.h"
#include "game/objects/fx_resource.h"
#include "game/objects/messages/entity_messages.h"
#include "game/props/explosions/projectiles.h"
#include "tests/game/objects/fake_fx.h"

namespace zorva::test {
namespace {

// Launches spit through the global projectile manager into a scripted world and checks flight,
// impact, lifetime and pool use. SpitWorld installs itself as the projectile world and answers
// calls for time, gravity, rays, effects, lights and decals, recording what the tests need. A test
// launches from a Ratz, may step with Frame(), then reads the projectile's fields and what the
// fakes recorded. Because the manager is a global, the fixture makes a fresh pool for each test
// and destroys it while the world is still installed.
class Struck final : public CEntity {
  public:
    Struck() {
        classDesc = &CEntity::s_ClassDesc;
        stateFlags |= kEntityEnabled;
    }
    int32_t OnMsgHit(CEntity*, CMsgEntHit& hit) override {
        // Copies the message, so its damage and impulse can still be read after the frame that
        // sent it.
        hits.push_back(hit);
        return 1;
    }
    std::vector<CMsgEntHit> hits;
};

class Ratz final : public CEntity, public IProjectileLauncher {
  public:
    const CFxResource* SpitFx() const override { return &spit; }
    const CFxResource* SpitDropFx() const override { return &drop; }
    void OnSpitImpact(const Mat44&) override { ++impacts; }
    const CFxResource spit, drop;
    int impacts = 0;
};

// A light whose on byte is the only state the tests read; it has no parameters to offer, so
// LightParams() answers null.
class Lamp final : public CEntity, public IScriptLight {
  public:
    uint8_t& LightEnabledByte() override { return on; }
    uint8_t& LightDirtyByte() override { return dirty; }
    uint32_t LightType() const override { return 0; }
    uint32_t LightFlags() const override { return 0; }
    void MarkLightShapeChanged() override {}
    ScriptLightParams* LightParams() override { return nullptr; }
    void SwitchLightOn() override { on = 1; }
    void SwitchLightOff() override { on = 0; }
    void RefreshLight() override {}
    void RestoreInitialLightParams() override {}
    float LightInfluenceAt(const Vec4&) override { return 0.0f; }
    uint8_t on = 0, dirty = 0;
};

class SpitWorld final : public CProjectileWorld {
  public:
    SpitWorld() { SetProjectileWorld(this); }
    ~SpitWorld() override { SetProjectileWorld(nullptr); }
    float GameClock() override { return clock; }
    float FrameTime() override { return dt; }
    Vec4 Gravity() override { return {0, -10, 0, 0}; }
    bool CastRay(const CPhysicsRay& ray, CQueryResult& hit) override {
        ++rays;
        // A wall at x = wallX; an entity's body at x = bodyX.
        const Vec4 end = ray.End();
        // Only the crossing in x is tested, so the hit keeps the ray origin's y and z, which is
        // exact for a level flight along x. The body is tried before the wall, whichever is
        // nearer, and only its branch names a controller as the owner.
        if (body && end.x >= bodyX && ray.origin.x <= bodyX) {
            hit.position = {bodyX, ray.origin.y, ray.origin.z, 1};
            hit.normal = {-1, 0, 0, 0};
            hit.owner.controller = body;
            return true;
        }
        if (end.x >= wallX && ray.origin.x <= wallX) {
            hit.position = {wallX, ray.origin.y, ray.origin.z, 1};
            hit.normal = {-1, 0, 0, 0};
            return true;
        }
        return false;
    }
    bool CreateFx(const CFxResource& resource, oxFxHandle& handle) override {
        return effects.CreateInstance(resource, handle);
    }
    // Lends the last lamp without taking it off the list, and null when a test has set up none.
    CEntity* BorrowLight() override { return lamps.empty() ? nullptr : lamps.back(); }
    void ReturnLight(CEntity* light) override { returned.push_back(light); }
    void AddDecal(int32_t type, const CQueryResult& impact) override {
        decals.push_back(type);
        decalAt = impact.position;
    }

    FakeFxManager effects;
    // At 1e9 the wall and the body are out of reach until a test moves them in.
    float clock = 0.0f, dt = 0.1f, wallX = 1e9f, bodyX = 1e9f;
    oxPhysController* body = nullptr;
    int rays = 0;
    std::vector<int32_t> decals;
    Vec4 decalAt{};
    std::vector<CEntity*> lamps, returned;
};

struct StubBody final : public oxPhysControllerEffector {
    void OnCharacterInside(oxPhysController*, const Vec4&, const Vec4&, float) override {}
    void OnBodyInside(oxPhysController*, uint64_t, const Vec4&, const Vec4&, float) override {}
};

class ProjectileTest : public ::testing::Test {
  protected:
    ProjectileTest() { manager.CreatePool(4); }
    // Runs before the members are destroyed, so the pool goes while SpitWorld is still the
    // projectile world.
    ~ProjectileTest() override { manager.DestroyPool(); }

    void Frame() {
        // The clock moves first, so the first update after a launch at 0 sees 0.1 s.
        world.clock += world.dt;
        manager.Update();
    }

    SpitWorld world;
    CProjectileManager& manager = g_ProjectileManager;
    Ratz ratz;
    CDamageDesc spitHit{.damageValue = 7.0f, .damageType = 3, .hitType = 2};
};

TEST_F(ProjectileTest, AnAimedSpitFliesItsRangeAtItsSpeedAndHitsTheEntityInItsWayOnce) {
    Struck npc;
    StubBody body;
    body.ownerEntity = &npc;
    world.body = &body;
    world.bodyX = 3.0f;
    // Speed 10 and range 20: the lifetime is 20 / 10 = 2 s, and a frame of 0.1 s moves the spit by
    // 1.
    CProjectile* p =
        manager.LaunchAimed({0, 1, 0, 1}, &ratz, spitHit, {10, 1, 0, 1}, 10.0f, 20.0f, false, 0.0f);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->control, 0x501u);
    EXPECT_EQ(p->behavior, 0x457u);
    EXPECT_FLOAT_EQ(p->lifetime, 2.0f);
    EXPECT_FLOAT_EQ(p->velocity.x, 10.0f);
    EXPECT_TRUE(p->flightFx.IsValid());
    Frame();
    EXPECT_EQ(world.rays, 0) << "no ray before the first move";
    // The body at x = 3 lies three steps out, so five more frames are enough; the loop ends as
    // soon as the pool is empty.
    for (int i = 0; i < 5 && manager.LiveCount(); ++i)
        Frame();
    ASSERT_EQ(npc.hits.size(), 1u);
    EXPECT_EQ(manager.LiveCount(), 0u) << "it ends on the entity it hit";
    const CMsgEntHit& hit = npc.hits[0];
    EXPECT_FLOAT_EQ(hit.damage.damageValue, 7.0f);
    EXPECT_EQ(hit.damage.hitType, 2);
    EXPECT_NEAR(hit.impulse.x, 300.0f, 1e-3f);
    EXPECT_NEAR(hit.impulse.y, 0.0f, 1e-3f);
    EXPECT_EQ(hit.hitBody, &body);
    EXPECT_EQ(ratz.impacts, 1);
}

TEST_F(ProjectileTest, ASpitThatMeetsAWallSticksLeavesOneDecalAndStaysUntilItsLifetimeEnds) {
    // The wall lies between the step ends 2 and 3, so the 2.5 expected below has to come from the
    // ray's hit point.
    world.wallX = 2.5f;
    CProjectile* p =
        manager.LaunchAimed({0, 1, 0, 1}, &ratz, spitHit, {10, 1, 0, 1}, 10.0f, 20.0f, false, 0.0f);
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 6; ++i)
        Frame();
    ASSERT_EQ(manager.LiveCount(), 1u);
    EXPECT_TRUE(p->control & CProjectile::kStuck);
    EXPECT_FLOAT_EQ(p->current.r[3].x, 2.5f);
    EXPECT_EQ(world.decals, std::vector<int32_t>{CProjectile::kDecalType});
    EXPECT_FALSE(p->behavior & CProjectile::kEndOnEntity) << "stuck spit hits nobody";
    EXPECT_TRUE(p->flightFx.IsStopping());
    // Six frames have passed, 0.6 s. Ten more make 1.6 s, still within the 2 s lifetime, and the
    // resting spit must add no second decal.
    for (int i = 0; i < 10; ++i)
        Frame();
    EXPECT_EQ(world.decals.size(), 1u);
    EXPECT_EQ(manager.LiveCount(), 1u);
    // Six more make 2.2 s, past the lifetime as counted from the launch, not from the sticking.
    for (int i = 0; i < 6; ++i)
        Frame();
    EXPECT_EQ(manager.LiveCount(), 0u) << "gone at 2 s";
}

TEST_F(ProjectileTest, ADropFallsAtTenPlusGravityAndLivesThirtySeconds) {
    CProjectile* p = manager.LaunchDrop(&ratz, spitHit, {5, 3, 5, 1}, false);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->kind, CProjectile::kDrop);
    EXPECT_EQ(p->control, 0x401u);
    EXPECT_FLOAT_EQ(p->lifetime, 30.0f);
    EXPECT_TRUE(p->dropFx.IsValid());
    EXPECT_FALSE(p->dropFx.GetFlags() & kFxStatePlaying) << "the drop effect waits for the landing";
    Frame();
    // Gravity is added before the move: -10 - 10 * 0.1 = -11, and the new velocity then carries
    // the drop down by 11 * 0.1 = 1.1.
    EXPECT_FLOAT_EQ(p->velocity.y, -11.0f);
    EXPECT_NEAR(p->current.r[3].y, 3.0f - 1.1f, 1e-5f);
}

TEST_F(ProjectileTest, StraightUpTheFrameTakesZAsItsUpAndBadLaunchesAreRefused) {
    CProjectile* p = manager.LaunchAimed({0, 0, 0, 1}, &ratz, spitHit, {0, 5, 0, 1}, 5.0f, 5.0f, false, 1.0f);
    ASSERT_NE(p, nullptr);
    // Row 2, the forward axis, points along y with the shot. A y up would be parallel to it and
    // give no side axis, so row 1, the up axis, is z.
    EXPECT_NEAR(p->current.r[2].y, 1.0f, 1e-6f);
    EXPECT_NEAR(p->current.r[1].z, 1.0f, 1e-6f);
    // The lifetime is range over speed, which has no value at speed 0 and would be negative for a
    // negative range; both launches answer null.
    EXPECT_EQ(manager.LaunchAimed({0, 0, 0, 1}, &ratz, spitHit, {1, 0, 0, 1}, 0.0f, 5.0f, false, 1.0f),
              nullptr);
    EXPECT_EQ(manager.LaunchAimed({0, 0, 0, 1}, &ratz, spitHit, {1, 0, 0, 1}, 5.0f, -1.0f, false, 1.0f),
              nullptr);
}

TEST_F(ProjectileTest, AFullPoolLaunchesNothingAndRemovingTheOwnerFreesItsSpitAndItsLights) {
    Lamp lamp;
    world.lamps = {&lamp};
    Ratz other;
    // Three drops from one owner and one from the other fill the four slots; only the first asks
    // for a light.
    for (int i = 0; i < 3; ++i)
        ASSERT_NE(manager.LaunchDrop(&ratz, spitHit, {0, 5, 0, 1}, i == 0), nullptr);
    EXPECT_EQ(lamp.on, 1);
    ASSERT_NE(manager.LaunchDrop(&other, spitHit, {0, 5, 0, 1}, false), nullptr);
    EXPECT_EQ(manager.LaunchDrop(&ratz, spitHit, {0, 5, 0, 1}, false), nullptr);
    // Only this owner's slots are freed, which leaves 4 - 3 = 1, and the borrowed lamp is put out
    // and handed back once.
    manager.RemoveOwner(&ratz);
    EXPECT_EQ(manager.LiveCount(), 1u);
    EXPECT_EQ(lamp.on, 0);
    EXPECT_EQ(world.returned, std::vector<CEntity*>{&lamp});
    EXPECT_NE(manager.LaunchDrop(&ratz, spitHit, {0, 5, 0, 1}, false), nullptr) << "the pool has room again";
}

}  // namespace
}  // namespace zorva::test
