// The cook-off of an exploding ammunition object and the bomb timer's countdown.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "engine/platform/math/gameplay_math.h"
#include "game/core/config/game_config.h"
#include "game/objects/entities/entity.h"
#include "game/objects/entities/entity_links.h"
#include "game/objects/fx_resource.h"
#include "game/objects/messages/entity_messages.h"
#include "game/props/explosions/bomb_timer.h"
#include "game/props/explosions/explosion.h"
#include "tests/game/objects/fake_fx.h"
#include "tests/game/objects/objects_fixture.h"

namespace zorva::test {
namespace {

// Runs an ammunition burst and a bomb timer frame by frame without a physics world. BurstWorld
// installs itself as the explosion world for its lifetime, answers the burst's questions from
// plain fields and records the rays, fires and effects it is asked for, while Npc keeps the hits
// it receives. A burst is set up from an owner and a descriptor, then updated once per frame. The
// timer cases arm a timer on an entity, tick it by hand and watch which of its two effects is
// linked.
class Npc final : public CEntity {
  public:
    explicit Npc(const Vec4& at) {
        classDesc = &CEntity::s_ClassDesc;
        stateFlags |= kEntityEnabled;
        worldMatrix.r[3] = at;
    }
    int32_t OnMsgHit(CEntity*, CMsgEntHit& hit) override {
        // The message is copied, so it can be examined after the sender's own is gone.
        hits.push_back(hit);
        return 1;
    }
    std::vector<CMsgEntHit> hits;
};

class BurstWorld final : public CExplosionWorld {
  public:
    BurstWorld() { SetExplosionWorld(this); }
    ~BurstWorld() override { SetExplosionWorld(nullptr); }
    kit::World* PhysicsWorld() override { return nullptr; }
    int32_t BulletsOf(CEntity&) override { return bullets; }
    // The radius is ignored and the list handed over as it is, so leaving out distant targets is
    // up to the burst.
    void CollectBurstTargets(const Vec4&, float, std::vector<CEntity*>& out) override { out = npcs; }
    bool AimPointOf(CEntity& target, Vec4& out) override {
        // Counts the shots that were tried, since a shot that is not tried never asks for an aim
        // point.
        ++aims;
        out = target.worldMatrix.r[3];
        return true;
    }
    // Adds to the ray's length: a target 4 m away is shot at with a ray of 4 + 0.5 = 4.5 m.
    float HalfDiagonalOf(CEntity&) override { return 0.5f; }
    bool CastBulletRay(const CPhysicsRay& ray, const CEntity*, CQueryResult& hit) override {
        rays.push_back(ray);
        if (!struck) return false;
        // A struck ray ends on the body at its far end; with struck false it is recorded and
        // misses.
        hit.position = ray.End();
        hit.owner.controller = &body;
        return true;
    }
    bool PostIgnition(const Vec4& lo, const Vec4& hi, const Vec4&, float power) override {
        // The third vector carries the power in its x, not a position.
        ignitions.push_back({lo, hi, {power, 0, 0, 0}});
        return true;
    }
    bool CreateFx(const CFxResource&, oxFxHandle&) override {
        ++effects;
        // The request is counted but no effect comes to life, so the handle stays as it was.
        return false;
    }
    float FrameTime() override { return dt; }

    struct StubBody final : public oxPhysControllerEffector {
        void OnCharacterInside(oxPhysController*, const Vec4&, const Vec4&, float) override {}
        void OnBodyInside(oxPhysController*, uint64_t, const Vec4&, const Vec4&, float) override {}
    } body;
    int32_t bullets = 0;
    int aims = 0, effects = 0;
    bool struck = false;
    float dt = 0.05f;
    std::vector<CEntity*> npcs;
    std::vector<CPhysicsRay> rays;
    std::vector<std::array<Vec4, 3>> ignitions;
};

CExplosionDesc Cartridges() {
    CExplosionDesc d;
    d.bulletRadius = 10.0f;
    // The bullet count is weighed against this number: 40 of 40 makes the first shot certain.
    d.maxAmmo = 40;
    d.minimumLuck = 0.25f;
    d.fireBulletDamage = 100.0f;
    d.impactForcePower = 1024.0f;
    d.bulletHitType = 2;
    return d;
}

TEST(AmmoBurst, TargetsGoNearestFirstWithoutTiesTheCentreOrWhatLiesBeyondTheLimit) {
    // The distances are 3, 1, 1, 0, 14.5 and 5. The entity b comes before tie in the list below,
    // which is why b is the one kept.
    Npc a({3, 0, 0, 1}), b({1, 0, 0, 1}), tie({0, 1, 0, 1}), centre({0, 0, 0, 1}), far({14.5f, 0, 0, 1}),
        c({0, 0, 5, 1});
    CAmmoBurst burst;
    burst.centre = {0, 0, 0, 1};
    burst.bulletRadius = 10.0f;
    burst.CollectTargets({&a, &b, &tie, &centre, &far, &c});
    ASSERT_EQ(burst.targets.size(), 3u);
    EXPECT_EQ(burst.targets[0], &b) << "of two at one distance only the first";
    EXPECT_EQ(burst.targets[1], &a);
    EXPECT_EQ(burst.targets[2], &c);
}

TEST(AmmoBurst, FortyBulletsAlwaysTryTheFirstShotAndTenTryAboutHalf) {
    BurstWorld world;
    Npc owner({0, 0, 0, 1}), npc({4, 0, 0, 1});
    world.npcs = {&npc};
    const CExplosionDesc d = Cartridges();
    int tries40 = 0, tries10 = 0;
    for (uint32_t seed = 1; seed <= 200; ++seed) {
        // A fixed seed per round makes the counts the same on each run. The two bullet counts draw
        // from it one after the other.
        SeedRand15(seed);
        for (int32_t bullets : {40, 10}) {
            world.bullets = bullets;
            world.aims = 0;
            CAmmoBurst burst;
            burst.Setup(&owner, &d);
            ASSERT_EQ(burst.count, bullets);
            burst.Update(&owner);
            // A frame uses up a bullet whether or not the shot was tried.
            EXPECT_EQ(burst.count, bullets - 1);
            (bullets == 40 ? tries40 : tries10) += world.aims;
        }
    }
    EXPECT_EQ(tries40, 200);
    // Chance decides here, so the bounds are wide: 35 to 65 percent of the 200 rounds.
    EXPECT_GT(tries10, 70);
    EXPECT_LT(tries10, 130);
}

TEST(AmmoBurst, AShotThatReachesItsTargetHitsItAsABulletAndAskForFireUnlessTimeStands) {
    BurstWorld world;
    world.struck = true;
    world.bullets = 3;
    Npc owner({0, 0, 0, 1}), npc({4, 0, 0, 1});
    // The ray reports this body as struck, and its ownerEntity ties it to the npc.
    world.body.ownerEntity = &npc;
    world.npcs = {&npc};
    CExplosionDesc d = Cartridges();
    d.maxAmmo = 3;  // three bullets of three: the shot is always tried
    const CFxResource popped;
    d.fxBulletExplosion = &popped;
    CAmmoBurst burst;
    burst.Setup(&owner, &d);
    burst.Update(&owner);
    ASSERT_EQ(npc.hits.size(), 1u);
    const CMsgEntHit& hit = npc.hits[0];
    EXPECT_EQ(hit.damage.damageType, CAmmoBurst::kHitTypeBullet);
    EXPECT_EQ(hit.damage.hitType, 2);
    EXPECT_FLOAT_EQ(hit.damage.damageValue, 100.0f);
    EXPECT_TRUE(hit.flags & CMsgEntHit::kFire);
    // The npc lies along +x from the owner, so the whole force of 1024 shows up in x.
    EXPECT_FLOAT_EQ(hit.impulse.x, 1024.0f);
    EXPECT_EQ(hit.hitBody, &world.body);
    ASSERT_EQ(world.rays.size(), 1u);
    EXPECT_FLOAT_EQ(world.rays[0].length, 4.5f);
    ASSERT_EQ(world.ignitions.size(), 1u);
    // The fire is asked for in a small box, 0.4 wide along x.
    EXPECT_NEAR(world.ignitions[0][1].x - world.ignitions[0][0].x, 0.4f, 1e-5f);
    // The power is divided by the frame time, 500 / 0.05 = 10000, so a frame without time has to
    // be left out, as checked further down.
    EXPECT_FLOAT_EQ(world.ignitions[0][2].x, 500.0f / 0.05f);
    EXPECT_EQ(world.effects, 1) << "one bullet effect a frame";

    // Each target gets one chance; the further frames only pop the effect.
    burst.Update(&owner);
    EXPECT_EQ(npc.hits.size(), 1u);
    EXPECT_EQ(world.effects, 2);
    // Three bullets less two frames.
    EXPECT_EQ(burst.count, 1);

    world.dt = 0.0f;
    // Called directly, because the burst has already used its one chance at this npc.
    burst.FireAt(CQueryResult(), {1, 0, 0, 0}, &owner, npc);
    EXPECT_EQ(world.ignitions.size(), 1u) << "a frame of no time asks for no fire";

    world.bullets = 0;
    // Setting up a used burst again replaces its state; without bullets it has neither a count nor
    // targets.
    burst.Setup(&owner, &d);
    EXPECT_EQ(burst.count, 0);
    EXPECT_TRUE(burst.targets.empty());
}

class BombTimerTest : public ObjectModelTest {
  protected:
    BombTimerTest() {
        // The pool size has to be set before the pools are created from it.
        g_GameConfig.System.MaxCarriedFxes = 16;
        CreateAttachmentPools();
        timer.timerOn.effect = &ticking;
        timer.noMoreTime.effect = &hurry;
    }
    ~BombTimerTest() override {
        // The timer gives back its effects while the pools they came from still exist.
        timer.Unbind(&owner);
        DestroyAttachmentPools();
        g_GameConfig.System = {};
    }

    // Declared ahead of the timer, so it is built before it and destroyed after it.
    FakeFxManager effects;
    const CFxResource ticking, hurry;
    CEntity owner;
    CBombTimer timer;
};

TEST_F(BombTimerTest, TheDefaultsLinkTheLastSecondsEffectAtOnceAndExpiryRepeatsUntilDisarmed) {
    EXPECT_FALSE(timer.Tick(owner, 0.1f)) << "never armed";
    timer.Arm(owner);
    EXPECT_FLOAT_EQ(timer.timer, 0.5f);
    EXPECT_TRUE(timer.timerOn.handle.IsValid());
    EXPECT_FALSE(timer.noMoreTime.handle.IsValid());
    EXPECT_FALSE(timer.Tick(owner, 0.1f));
    EXPECT_TRUE(timer.noMoreTime.handle.IsValid()) << "1 s of warning is more than the 0.5 s delay";
    // 0.5 less 0.1 and 0.4 leaves nothing, so this tick reports the expiry and releases both
    // effects.
    EXPECT_TRUE(timer.Tick(owner, 0.4f));
    EXPECT_FALSE(timer.timerOn.handle.IsValid());
    EXPECT_FALSE(timer.noMoreTime.handle.IsValid());
    EXPECT_FLOAT_EQ(timer.timer, 0.0f);
    EXPECT_TRUE(timer.Tick(owner, 0.1f)) << "an expired timer expires again";
    timer.Disarm(owner);
    EXPECT_FALSE(timer.Tick(owner, 0.1f));
}

TEST_F(BombTimerTest, DisarmingInTheLastSecondsReleasesBothEffects) {
    timer.delayBeforeExplosion = 3.0f;
    timer.Arm(owner);
    EXPECT_FALSE(timer.Tick(owner, 1.0f));
    EXPECT_FALSE(timer.noMoreTime.handle.IsValid()) << "2 s left";
    // 3 less 1 and 1.5 leaves 0.5 s, which is inside the last second, so the second effect is
    // linked now.
    EXPECT_FALSE(timer.Tick(owner, 1.5f));
    ASSERT_TRUE(timer.noMoreTime.handle.IsValid());
    timer.Disarm(owner);
    EXPECT_FALSE(timer.timerOn.handle.IsValid());
    EXPECT_FALSE(timer.noMoreTime.handle.IsValid());
    // The value -1 marks a timer that is not armed, which keeps it apart from an expired one
    // standing at 0.
    EXPECT_FLOAT_EQ(timer.timer, -1.0f);
}

}  // namespace
}  // namespace zorva::test
