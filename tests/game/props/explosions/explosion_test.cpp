// Explosion descriptors, the blast wave's impulses and the explosion's one-shot effects against a world
// that records what the explosion asks of it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "game/objects/entities/entity.h"
#include "game/objects/entities/entity_script_views.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/object_banks.h"
#include "game/props/explosions/explosion.h"
#include "tests/support/json_tree.h"

namespace zorva::test {
namespace {

// Bank memory from the heap, freed with the fixture.
class ArenaBanks final : public CObjectBanks {
  public:
    // Installs itself for its lifetime, so descriptors loaded while it exists take their memory
    // from here.
    ArenaBanks() { SetObjectBanks(this); }
    ~ArenaBanks() override {
        SetObjectBanks(nullptr);
        for (void* block : blocks_)
            std::free(block);
    }
    // Lookups find nothing, so a loaded descriptor gets no objects from a bank.
    void* FindKindObject(const CResourceBank*, uint32_t, uint64_t) override { return nullptr; }
    void* ArenaAlloc(CResourceBank*, size_t bytes) override {
        // Blocks come zeroed and stay valid until the fixture goes, because nothing frees a single
        // one earlier.
        blocks_.push_back(std::calloc(1, bytes));
        return blocks_.back();
    }

  private:
    std::vector<void*> blocks_;
};

class RecordingWorld final : public CExplosionWorld {
  public:
    // Without a physics world the phantom meets no bodies by itself; the tests call its
    // calculations directly.
    kit::World* PhysicsWorld() override { return nullptr; }
    // A balance and not a total: 1 means one phantom is registered at present.
    void RegisterPhantom(oxPhysController&) override { ++registered; }
    void UnregisterPhantom(oxPhysController&) override { --registered; }
    void CollectActors(const Vec4&, float radius, std::vector<CEntity*>& out) override {
        collectRadius = radius;
        // The list is returned unfiltered, and the radius is kept so that a test can check what
        // was asked for.
        out = actors;
    }
    bool PostStimulus(const AiStimulusRecord& record) override {
        stimuli.push_back(record);
        return true;
    }
    bool PostIgnition(const Vec4& lo, const Vec4& hi, const Vec4& centre, float power) override {
        ignitions.push_back({lo, hi, centre, power});
        return true;
    }
    bool CastRay(const CPhysicsRay& ray, Vec4& hit) override {
        ++rays;
        // A wall at x = wallX clips rays that cross it.
        const Vec4 end = ray.End();
        // A ray that ends short of the wall, or just on it, is not clipped.
        if (end.x <= wallX) return false;
        // The share of the ray in front of the wall. From x 0 to 7.5 with the wall at 2 it is 2 /
        // 7.5, about 0.27, and y and z are cut by the same share. It counts on a ray that starts
        // on the near side, below wallX.
        const float f = (wallX - ray.origin.x) / (end.x - ray.origin.x);
        hit = {wallX, ray.origin.y + (end.y - ray.origin.y) * f, ray.origin.z + (end.z - ray.origin.z) * f,
               1};
        return true;
    }
    // No effect ever starts, so an explosion here is kept going by its wave alone.
    bool CreateFx(const CFxResource&, oxFxHandle&) override { return false; }
    float FrameTime() override { return dt; }

    struct Ignition {
        Vec4 lo, hi, centre;
        float power;
    };
    int registered = 0;
    int rays = 0;
    // Far out of reach, so rays run free until a test moves the wall closer.
    float wallX = 1e9f;
    float dt = 1.0f / 60.0f;
    // Negative until actors are collected, which no real radius would be.
    float collectRadius = -1.0f;
    std::vector<CEntity*> actors;
    std::vector<AiStimulusRecord> stimuli;
    std::vector<Ignition> ignitions;
};

class Target final : public CEntity {
  public:
    Target() {
        classDesc = &CEntity::s_ClassDesc;
        // An explosion refuses to go off for an owner without this flag, and the fixture's owner
        // is a Target too.
        stateFlags |= kEntityEnabled;
        permissionsA = permissionsB = permissionsC = ~0u;
        name = "Target";
    }
    int32_t OnMsgHit(CEntity*, CMsgEntHit& hit) override {
        hits.push_back(hit);
        return 1;
    }
    std::vector<CMsgEntHit> hits;
};

// One object is both the entity a light reference points to and the light behind it, so what the
// explosion changes can be read straight from its fields.
class FakeLight final : public CEntity, public IScriptLight {
  public:
    FakeLight() { params.intensity = 3.0f; }
    // Handed out by reference, so a caller that writes the byte changes the field itself.
    uint8_t& LightEnabledByte() override { return on; }
    uint8_t& LightDirtyByte() override { return dirty; }
    uint32_t LightType() const override { return 0; }
    uint32_t LightFlags() const override { return 0; }
    void MarkLightShapeChanged() override {}
    ScriptLightParams* LightParams() override { return &params; }
    void SwitchLightOn() override { on = 1; }
    void SwitchLightOff() override { on = 0; }
    void RefreshLight() override {}
    void RestoreInitialLightParams() override {}
    float LightInfluenceAt(const Vec4&) override { return 0.0f; }
    ScriptLightParams params{};
    uint8_t on = 0, dirty = 0;
};

class ExplosionTest : public ::testing::Test {
  protected:
    // The world is a member and does not install itself, so it is put in place before each test
    // and taken out before it is destroyed.
    void SetUp() override { SetExplosionWorld(&world); }
    void TearDown() override { SetExplosionWorld(nullptr); }

    // A blow: speed 30, MaxDist 10, length 2, ramp kind 0, damage 30, ratio 0.5, no fire.
    static CExplosionDesc Blow() {
        CExplosionDesc d;
        d.waveKind = CExplosionDesc::kWaveBlow;
        d.waveSpeed = 30.0f;
        d.maxDist = 10.0f;
        d.pressionLength = 2.0f;
        d.rampKind = 0;
        d.damageValue = 30.0f;
        // Fire is off here, so ignitions are recorded only where a test turns it on.
        d.fireGeneration = 0;
        return d;
    }
    void Arm(CExplosion& e, CExplosionDesc& d) {
        // The descriptor is kept by address: it must outlive the explosion, and a change made to
        // it after arming takes effect. Several tests use that to alter a ramp or a fade half-way.
        e.defaultDesc = &d;
        e.Attach(&owner, d.maxDist);
    }

    RecordingWorld world;
    Target owner;
};

TEST(ImpulseRamps, BuiltInTablesInterpolateByMassAndCustomRampsSortStably) {
    CExplosionDesc d;
    d.rampKind = 0;
    EXPECT_FLOAT_EQ(d.EvaluateImpulseRamp(0.5f, true), 115.0f);
    // The flag chooses the table: true reads the pressure ramp and false the depression ramp,
    // which gives a far smaller speed for the same mass.
    EXPECT_FLOAT_EQ(d.EvaluateImpulseRamp(0.5f, false), 2.25f);
    // Mass far up the built-in table gets no push at all.
    EXPECT_FLOAT_EQ(d.EvaluateImpulseRamp(20000.0f, true), 0.0f);
    EXPECT_FLOAT_EQ(d.EvaluateImpulseRamp(10.0f, true), 60.0f);
    EXPECT_FLOAT_EQ(d.EvaluateImpulseRamp(-1.0f, true), 120.0f) << "below the first row: its value";
    d.rampKind = 4;
    // Kind 4 pushes nothing, whatever the mass.
    EXPECT_FLOAT_EQ(d.EvaluateImpulseRamp(10.0f, true), 0.0f);

    // Out of order on purpose, with masses 1 and 5 twice each and different velocities, so that a
    // swap of equal rows would show.
    CImpulseRamp::Row rows[] = {{5, 50}, {1, 10}, {5, 51}, {0, 0}, {1, 11}};
    CImpulseRamp ramp;
    // The ramp works on the array in place, which is why the results are read from rows
    // afterwards.
    ramp.rows = rows;
    ramp.count = ramp.capacity = 5;
    ramp.Sort();
    const float masses[] = {0, 1, 1, 5, 5}, velocities[] = {0, 10, 11, 50, 51};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(rows[i].mass, masses[i]) << i;
        EXPECT_EQ(rows[i].velocity, velocities[i]) << i << ": equal masses keep their file order";
    }
    // Mass 3 lies between the last row of mass 1 and the first row of mass 5: 11 + 2 * 39 / 4 =
    // 30.5.
    EXPECT_FLOAT_EQ(ramp.Evaluate(3.0f), 11.0f + 2.0f * (50.0f - 11.0f) / 4.0f);
    // Above the last row its value holds on; a custom ramp does not drop to zero.
    EXPECT_FLOAT_EQ(ramp.Evaluate(9.0f), 51.0f);
    CImpulseRamp empty;
    // A ramp without rows has nothing to read and answers 0.
    EXPECT_FLOAT_EQ(empty.Evaluate(3.0f), 0.0f);
}

TEST(ExplosionDesc, ReadsTypedNodesDefaultsAndCapsTheFade) {
    ArenaBanks banks;
    CResourceBank* bank = nullptr;
    // The first key gives the light a life shorter than the default fade; the second has the right
    // name but holds a single value where an array is expected.
    JsonTree none(RootJson(R"({"name": "LightLifeTime", "type": "FLOAT", "value": 0.4},)"
                           R"({"name": "OptionalExplosionPosition", "type": "FLOAT", "value": 1})"));
    CExplosionDesc d;
    d.Load(bank, none.Root());
    EXPECT_EQ(d.waveKind, CExplosionDesc::kWaveNone);
    EXPECT_FLOAT_EQ(d.maxDist, 0.0f);
    EXPECT_EQ(d.rampKind, CExplosionDesc::kRampNone);
    // No fade time was given, so the default applies and is cut to 0.4; a fade cannot take longer
    // than the light lives.
    EXPECT_FLOAT_EQ(d.lightFadeOutTime, 0.4f) << "capped at the life time";
    EXPECT_EQ(d.position, nullptr) << "not an array";
    EXPECT_TRUE(d.fireGeneration);
    EXPECT_FLOAT_EQ(d.damageValue, 50.0f);
    EXPECT_EQ(d.maxAmmo, 40);

    // Both choices are written as an if part holding the kind and a then part holding its values.
    // The wave gives only a speed, and the ramp lists mass 9 before mass 0, so that defaults and
    // sorting have something to do.
    JsonTree given(RootJson(
        R"({"name": "Flags", "type": "UINT32", "array": true, "values": [3]},)"
        R"({"name": "DynDesc", "type": "DynDesc", "children": [)"
        R"({"name": "if", "type": "If", "children": [{"name": "Kind", "type": "SINT32", "value": 1}]},)"
        R"({"name": "then", "type": "Then", "children": [{"name": "WaveSpeed", "type": "FLOAT", "value": 30}]}]},)"
        R"({"name": "ImpulseRamps", "type": "Ramps", "children": [)"
        R"({"name": "if", "type": "If", "children": [{"name": "Kind", "type": "SINT32", "value": 3}]},)"
        R"({"name": "then", "type": "Then", "children": [{"name": "PressionRamp", "type": "Ramp", "children": [)"
        R"({"name": "Ramp", "type": "Row", "array": true, "values": [{"children": [)"
        R"({"name": "Mass", "type": "FLOAT", "value": 9}]},)"
        R"({"children": [{"name": "Mass", "type": "FLOAT", "value": 0}]}]}]}]}]})"));
    CExplosionDesc g;
    g.Load(bank, given.Root());
    EXPECT_EQ(g.flags, 3u);
    EXPECT_EQ(g.waveKind, 1);
    EXPECT_FLOAT_EQ(g.waveSpeed, 30.0f);
    // This and the next two lengths are not in the tree. They are the defaults of wave kind 1;
    // without a wave the distance above stayed 0.
    EXPECT_FLOAT_EQ(g.maxDist, 10.0f);
    EXPECT_FLOAT_EQ(g.pressionLength, 2.0f);
    EXPECT_FLOAT_EQ(g.depressionLength, 2.0f);
    ASSERT_EQ(g.rampKind, 3);
    ASSERT_NE(given.Root().FindChild("ImpulseRamps"), -1);
    // Loading only reads the rows.
    ASSERT_EQ(g.pressionRamp.count, 2);
    EXPECT_EQ(g.depressionRamp.count, 0);
    // Sorting happens here, so a custom ramp must be resolved before it is evaluated.
    g.Resolve(bank);
    EXPECT_FLOAT_EQ(g.pressionRamp.rows[0].mass, 0.0f) << "sorted by mass";
    EXPECT_FLOAT_EQ(g.pressionRamp.rows[1].mass, 9.0f);
    EXPECT_FLOAT_EQ(g.pressionRamp.rows[1].velocity, 0.0f) << "no Velocity key";
    g.Clear();
    EXPECT_EQ(g.pressionRamp.count, 0);
}

TEST(ExplosionFactor, IsFullInsideTheRatioZeroFromMaxDistAndNeverNaN) {
    // The expected values follow (10 - d) / (10 - 10 * ratio), held between 0 and 1. At 7.5 with
    // ratio 0.5 that is 2.5 / 5 = 0.5. With ratio 1 the divisor is 0, and at d 10 so is the
    // dividend, which must still give 0. With ratio 1.5 the divisor is -5, so 11 gives 0.2 and 5
    // gives -1, held at 0.
    struct Case {
        float d, ratio, t;
    } cases[] = {{5, 0.5f, 1},     {7.5f, 0.5f, 0.5f}, {10, 0.5f, 0},    {12, 0.5f, 0}, {0, 0.5f, 1},
                 {9.99f, 1.0f, 1}, {10, 1.0f, 0},      {11, 1.5f, 0.2f}, {5, 1.5f, 0}};
    for (const Case& c : cases) {
        const float t = CExplosion::EffectFactor(c.d, 10.0f, c.ratio);
        EXPECT_FALSE(std::isnan(t));
        EXPECT_NEAR(t, c.t, 1e-5f) << c.d << " ratio " << c.ratio;
    }
}

TEST_F(ExplosionTest, APressureFrontGivesARestingBodyItsRampSpeedScaledByDistance) {
    CExplosionDesc d = Blow();
    CExplosion e;
    Arm(e, d);
    // The wave's state is written by hand, without starting one, to hold the front still at 5.
    // With a length of 2 the pressure acts from 3 to 5, so the body at 4.5 is inside and the one
    // at 2 is behind.
    e.phantom.halfExtents[0] = 10.0f;
    e.phantom.pressureActive = 1;
    e.phantom.pressureFront = 5.0f;
    e.phantom.pressureLength = 2.0f;
    Vec4 impulse;
    ASSERT_TRUE(e.phantom.ComputeImpulse({4.5f, 0, 0, 1}, {0, 0, 0, 0}, 10.0f, impulse));
    // 60 is the ramp's speed for mass 10, and 0.7975 is 1 - (4.5 / 10) squared, the loss with
    // distance. The first factor is almost 1, which gives about 47.82.
    const float w = (1.0f - std::exp(-7.5f)) * 60.0f * 0.7975f;
    EXPECT_NEAR(w, 47.82f, 0.01f);
    // Mass times the speed to be gained, about 478, because the body was at rest.
    EXPECT_NEAR(impulse.x, 10.0f * w, 0.01f);
    EXPECT_NEAR(impulse.y, 0.0f, 1e-5f);
    // So close to the centre there is no usable direction to push in.
    EXPECT_FALSE(e.phantom.ComputeImpulse({0.00005f, 0, 0, 1}, {0, 0, 0, 0}, 10.0f, impulse))
        << "at the centre";
    EXPECT_FALSE(e.phantom.ComputeImpulse({2.0f, 0, 0, 1}, {0, 0, 0, 0}, 10.0f, impulse))
        << "behind the front";

    // No push: a resting body gets nothing worth sending, a moving one the impulse that stops it.
    d.rampKind = 4;
    // The call still answers true, so a caller has to look at the size of the impulse before
    // sending it.
    ASSERT_TRUE(e.phantom.ComputeImpulse({4.5f, 0, 0, 1}, {0, 0, 0, 0}, 10.0f, impulse));
    EXPECT_LE(Vec4Dot(impulse, impulse), 0.001f);
    ASSERT_TRUE(e.phantom.ComputeImpulse({4.5f, 0, 0, 1}, {1, 2, 0, 0}, 10.0f, impulse));
    // Mass times the change from the present velocity to none: 10 * (0 - 1) in x and 10 * (0 - 2)
    // in y. The sideways motion is cancelled as well.
    EXPECT_FLOAT_EQ(impulse.x, -10.0f);
    EXPECT_FLOAT_EQ(impulse.y, -20.0f);
}

TEST_F(ExplosionTest, TheFrontsDoNotMoveOnTheLastStepAndBadSpeedsAreRefused) {
    CExplosionDesc d = Blow();
    CExplosion e;
    Arm(e, d);
    // The reach of the wave; the duration further down is this divided by the speed, 10 / 40 =
    // 0.25 s.
    e.phantom.halfExtents[0] = 10.0f;
    // A speed of 0 would never cover the distance, and no duration could be worked out from it.
    EXPECT_FALSE(e.phantom.StartBlow(0.0f, 2.0f));
    EXPECT_FALSE(e.phantom.StartPressureWave(30.0f, 2.0f, -1.0f, false));
    // A refused start leaves no wave behind, so the valid one below can still begin.
    EXPECT_LE(e.phantom.remaining, 0.0f);
    ASSERT_TRUE(e.phantom.StartBlow(40.0f, 2.0f));
    EXPECT_FLOAT_EQ(e.phantom.duration, 0.25f);
    EXPECT_FALSE(e.phantom.StartBlow(40.0f, 2.0f)) << "a wave runs";
    // The three steps take 0.25 s down to 0.15, 0.05 and below zero. The first two move the front
    // by 40 * 0.1 = 4 each, and the third only ends the wave.
    e.phantom.Step(0.1f);
    EXPECT_NEAR(e.phantom.pressureFront, 4.0f, 1e-4f);
    EXPECT_NEAR(e.phantom.ShellRadius(), 4.0f, 1e-4f);
    e.phantom.Step(0.1f);
    e.phantom.Step(0.1f);
    EXPECT_NEAR(e.phantom.pressureFront, 8.0f, 1e-4f) << "the step that ends the wave moves no front";
    EXPECT_LE(e.phantom.remaining, 0.0f);
}

TEST_F(ExplosionTest, SendBlastHitGradesTheHitAndRepeatsCarryNoDamage) {
    CExplosionDesc d = Blow();
    CExplosion e;
    Arm(e, d);
    // With MaxDist 10 and ratio 0.5 the factors are 0.5, 0.99, 1 and 0.7, and the damage is 30
    // times that. The hit type rises with the factor, from 3 at 0.5 to 6 at full strength.
    struct Case {
        float d;
        int32_t type;
        float damage;
    } cases[] = {{7.5f, 3, 15.0f}, {5.05f, 5, 30.0f * 0.99f}, {4.0f, 6, 30.0f}, {6.5f, 4, 21.0f}};
    for (const Case& c : cases) {
        Target target;
        target.worldMatrix.r[3] = {c.d, 0, 0, 1};
        e.SendBlastHit({c.d, 0, 0, 1}, {5, 0, 0, 0}, nullptr, &target, 7);
        // The same blow again without any time passing: it still arrives and is marked as a
        // repeat, so the target can react without losing health twice.
        e.SendBlastHit({c.d, 0, 0, 1}, {5, 0, 0, 0}, nullptr, &target, 7);
        ASSERT_EQ(target.hits.size(), 2u);
        const CMsgEntHit& first = target.hits[0];
        EXPECT_EQ(first.damage.damageType, CExplosion::kHitTypeExplosion);
        EXPECT_EQ(first.damage.hitType, c.type) << c.d;
        EXPECT_NEAR(first.damage.damageValue, c.damage, 1e-3f) << c.d;
        EXPECT_TRUE(first.flags & CMsgEntHit::kIgnoreHitPoint);
        EXPECT_FALSE(first.flags & CExplosion::kHitRepeated);
        EXPECT_EQ(first.hitPartId, 7u);
        EXPECT_FLOAT_EQ(first.impulse.x, 5.0f);
        EXPECT_FLOAT_EQ(target.hits[1].damage.damageValue, 0.0f) << "within the cool-down";
        EXPECT_TRUE(target.hits[1].flags & CExplosion::kHitRepeated);
        // The next row's target may be built at the same address, and a cool-down left over from
        // this one would then take away its damage.
        e.cooldowns.Clear();
    }
}

TEST_F(ExplosionTest, OneExplosionPostsOneStimulusOneClippedIgnitionAndIgnoresASecondTrigger) {
    CExplosionDesc d = Blow();
    d.fireGeneration = 1;
    CExplosion e;
    Arm(e, d);
    // Arming alone registers the phantom, before anything explodes.
    EXPECT_EQ(world.registered, 1);
    // Set before the explosion goes off, since the rays that clip the fire are cast at that
    // moment.
    world.wallX = 2.0f;
    e.Explode(nullptr);
    EXPECT_EQ(e.state, CExplosion::kExploded);
    EXPECT_FLOAT_EQ(e.phantom.duration, 10.0f / 30.0f);
    // While the state is exploded a trigger does nothing, so the counts below stay at one.
    e.Explode(nullptr);
    ASSERT_EQ(world.stimuli.size(), 1u);
    const AiStimulusRecord& s = world.stimuli[0];
    EXPECT_EQ(s.sightFlags, 0x1071u);
    EXPECT_EQ(s.hearingFlags, 0x1071u);
    EXPECT_EQ(s.smellFlags, 0u);
    EXPECT_FLOAT_EQ(s.intensity, 100.0f);
    EXPECT_FLOAT_EQ(s.duration, 2.0f);
    EXPECT_FLOAT_EQ(s.radius, 10.0f);
    EXPECT_EQ(s.source, &owner);
    ASSERT_EQ(world.ignitions.size(), 1u);
    EXPECT_EQ(world.rays, 14);
    EXPECT_FLOAT_EQ(world.ignitions[0].power, -1.0f);
    EXPECT_FLOAT_EQ(world.ignitions[0].hi.x, 2.0f) << "clipped by the wall";
    // On the open sides the box reaches 7.5 from the centre; only the side facing the wall is cut
    // short.
    EXPECT_FLOAT_EQ(world.ignitions[0].lo.x, -7.5f);
    EXPECT_FLOAT_EQ(world.ignitions[0].hi.z, 7.5f);

    // Actors without a body of their own inside F are hit directly.
    Target near;
    near.worldMatrix.r[3] = {3, 0, 0, 1};
    // The list outlasts this block of checks, so the actor is met again in each later update.
    world.actors = {&near};
    e.UpdateBlastWave();
    // F is MaxDist times the ratio, 10 * 0.5 = 5, the range of full damage; the actor at 3 is
    // inside it.
    EXPECT_FLOAT_EQ(world.collectRadius, 5.0f);
    ASSERT_EQ(near.hits.size(), 1u);
    EXPECT_FLOAT_EQ(near.hits[0].damage.damageValue, 30.0f);
    EXPECT_EQ(near.hits[0].damage.hitType, 1);
    // Unlike a hit from SendBlastHit, this one carries hit type 1 and asks for no physical
    // reaction.
    EXPECT_TRUE(near.hits[0].flags & CMsgEntHit::kNoPhysicalReaction);
    e.UpdateBlastWave();
    ASSERT_EQ(near.hits.size(), 2u);
    // The cool-down covers direct hits too, so an actor that stays inside is hurt once and not in
    // each frame.
    EXPECT_FLOAT_EQ(near.hits[1].damage.damageValue, 0.0f);

    // The wave ends: the explosion resets and may go off again, posting a stimulus again.
    e.phantom.Step(1.0f);
    e.UpdateBlastWave();
    EXPECT_EQ(e.state, 0u);
    e.Explode(nullptr);
    EXPECT_EQ(e.state, CExplosion::kExploded);
    EXPECT_EQ(world.stimuli.size(), 2u);
}

TEST_F(ExplosionTest, WithoutAWaveOrDescriptorNothingRunsAndTheExplosionResets) {
    CExplosion bare;
    bare.Attach(&owner, 5.0f);
    bare.Explode(nullptr);
    // The state never leaves 0, so there is nothing to reset here.
    EXPECT_EQ(bare.state, 0u) << "no descriptor";

    // A default descriptor has no wave. With fire off as well, the explosion has nothing to run.
    CExplosionDesc d;
    d.fireGeneration = 0;
    CExplosion e;
    Arm(e, d);
    e.Explode(nullptr);
    // It still counts as exploded until an update finds nothing running and resets it.
    EXPECT_EQ(e.state, CExplosion::kExploded);
    EXPECT_LE(e.phantom.remaining, 0.0f);
    e.UpdateBlastWave();
    EXPECT_EQ(e.state, 0u);
    EXPECT_TRUE(world.ignitions.empty());

    owner.stateFlags &= ~kEntityEnabled;
    e.Explode(nullptr);
    // The explosion was reset and could go off again, so the refusal is due to the owner's missing
    // flag alone.
    EXPECT_EQ(e.state, 0u) << "an owner that may not join list 3";
}

TEST_F(ExplosionTest, TheLightFlashesAtItsBaseIntensityAndFadesInItsLastSeconds) {
    FakeLight lamp;
    CLightRef ref;
    ref.entity = &lamp;
    CExplosionDesc d = Blow();
    d.light = &ref;
    d.baseLightIntensity = 3.0f;
    d.lightLifeTime = 1.2f;
    d.lightFadeOutTime = 0.5f;
    d.waveKind = CExplosionDesc::kWaveNone;
    CExplosion e;
    Arm(e, d);
    // Darkened after arming, so the 3 read below can only come from the descriptor's base
    // intensity.
    lamp.params.intensity = 0.0f;
    e.Explode(nullptr);
    EXPECT_EQ(lamp.on, 1);
    EXPECT_FLOAT_EQ(lamp.params.intensity, 3.0f);
    // Without a wave or an effect the explosion resets on its first update; keep it exploding.
    e.phantom.remaining = 100.0f;
    // 1.2 - 0.5 leaves 0.7 s, more than the fade of 0.5 s, so the light keeps its full strength.
    world.dt = 0.5f;
    e.UpdateBlastWave();  // timer 0.7
    EXPECT_FLOAT_EQ(lamp.params.intensity, 3.0f);
    world.dt = 0.45f;
    e.UpdateBlastWave();  // timer 0.25
    // Half of the fade is left, 0.25 of 0.5 s, so the light stands at 1.5.
    EXPECT_NEAR(lamp.params.intensity, 3.0f * 0.25f / 0.5f, 1e-4f);
    world.dt = 0.3f;
    e.UpdateBlastWave();
    // The timer has passed its end by 0.05 s, and the intensity stops at 0 and does not go
    // negative.
    EXPECT_FLOAT_EQ(lamp.params.intensity, 0.0f);
    // The fade only lowers the intensity; the reset is what switches the lamp off.
    e.Reset();
    EXPECT_EQ(lamp.on, 0);

    // A fade of 0.001 s or less leaves the light until the reset.
    d.lightFadeOutTime = 0.001f;
    e.Explode(nullptr);
    e.phantom.remaining = 100.0f;
    // Far past the life of 1.2 s in a single frame, so any fade at all would have brought the
    // light to 0.
    world.dt = 5.0f;
    e.UpdateBlastWave();
    EXPECT_FLOAT_EQ(lamp.params.intensity, 3.0f);
    e.Reset();
    EXPECT_EQ(lamp.on, 0);
}

}  // namespace
}  // namespace zorva::test
