#include "game/objects/actors/blood_fire/actor_blood.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "game/characters/body/life/actor_life.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/entities/entity_world.h"
#include "game/objects/fx_resource.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/entity_messages.h"
#include "tests/game/objects/actors/actor_fakes.h"
#include "tests/game/objects/fake_fx.h"
#include "tests/game/objects/objects_fixture.h"

namespace {

using zorva::test::FakeActorWorld;
using zorva::test::FakeBanks;
using zorva::test::ItemTree;
using zorva::test::Root;

// Records what the blood asks of the decal world; every decal type has a configuration of `perDecal`.
class RecordingDecals final : public CBloodDecals {
  public:
    float QuantityPerDecal(int32_t decalType) override { return decalType == 1 ? perDecal : -1.0f; }
    void AddHitDecal(const CBloodHitDecal& request) override { hits.push_back(request); }
    int32_t RenewBleedingDecal(int32_t decalId, int32_t) override {
        renewed.push_back(decalId);
        return 7;
    }
    void DropBleedingDecal(const Vec4& point, int32_t, int32_t decalId) override {
        drops.push_back(point);
        dropIds.push_back(decalId);
    }
    float perDecal = 1.0f;
    std::vector<CBloodHitDecal> hits;
    std::vector<int32_t> renewed;
    std::vector<Vec4> drops;
    std::vector<int32_t> dropIds;
};

class DyingActor final : public CActorEntity {
  public:
    int32_t OnMsgEntDie(CEntity*, CMsgEntDie&) override {
        ++deaths;
        return 1;
    }
    int deaths = 0;
};

class BloodTest : public zorva::test::ObjectModelTest {
  protected:
    BloodTest() {
        SetBloodDecals(&decals);
        actor.classDesc = &CActorEntity::s_ClassDesc;
        actor.name = "Bleeder";
        actor.worldMatrix.r[3] = {1, 2, 3, 1};
    }
    ~BloodTest() override { SetBloodDecals(nullptr); }

    void Read(const std::string& fields) {
        image = ItemTree(fields);
        blood.Read(Root(image));
        blood.Init(actor);
    }
    // Frames of dt until `seconds` have passed.
    void Run(float seconds, float dt = 0.05f) {
        for (int i = 0, n = int(std::lround(seconds / dt)); i < n; ++i)
            blood.Update(actor, dt);
    }
    static CMsgEntHit Hit(float damage, const char* volume = nullptr) {
        CDamageDesc desc;
        desc.damageValue = damage;
        CMsgEntHit hit(desc);
        hit.hitPoint = {4, 5, 6, 1};
        hit.impulse = {0, 0, -2, 1};
        if (volume) hit.hitPartId = HashStringUpper64(volume, int32_t(std::string(volume).size()));
        return hit;
    }

    FakeBanks banks;
    FakeActorWorld world;
    RecordingDecals decals;
    DyingActor actor;
    CBloodDesc blood;
    std::vector<uint8_t> image;
};

TEST_F(BloodTest, KeysAndTheirDefaults) {
    Read("");
    EXPECT_FLOAT_EQ(blood.damageLeft, 100.0f);
    EXPECT_FLOAT_EQ(blood.timeLeftAfterDeath, 5.0f);
    EXPECT_EQ(blood.bleedingDecalType, 0);
    EXPECT_EQ(blood.endlessQuantity, 0);
    Read(R"({"name": "Quantity", "type": "FLOAT", "value": -1.0},
            {"name": "BleedingDurationAfterDeath", "type": "FLOAT", "value": -1.0},
            {"name": "BloodFlags", "type": "Flags", "children": [{"name": "v", "type": "UINT32", "value": 3}]},
            {"name": "HitDecalType", "type": "SINT32", "value": 2},
            {"name": "DefaultHitVolume", "type": "UINT64", "value": 99})");
    EXPECT_EQ(blood.endlessQuantity, 1);
    EXPECT_EQ(blood.endlessAfterDeath, 1);
    EXPECT_EQ(blood.flags, 3u);
    EXPECT_EQ(blood.hitDecalType, 2);
    EXPECT_EQ(blood.bleedingVolume, 99u);
}

// Quantity 10, flow 2, bit 0, a life that cannot regenerate: half the health at 2.5 s, the death at 5 s.
TEST_F(BloodTest, DrainedHealthFollowsTheBloodToDeath) {
    CActorLife life;
    life.maxHealth = 80.0f;
    life.Refill();
    actor.life = &life;
    Read(
        R"({"name": "Quantity", "type": "FLOAT", "value": 10.0}, {"name": "Flow", "type": "FLOAT", "value": 2.0},
            {"name": "BleedingDecalType", "type": "SINT32", "value": 1},
            {"name": "DamageMintoLaunchBleeding", "type": "FLOAT", "value": 5.0},
            {"name": "BloodFlags", "type": "Flags", "children": [{"name": "v", "type": "UINT32", "value": 1}]})");
    blood.OnHit(Hit(10.0f));
    ASSERT_EQ(blood.bleeding, 1);
    Run(2.5f);
    EXPECT_NEAR(blood.bloodLeft, 5.0f, 1e-4f);
    EXPECT_NEAR(life.health, 40.0f, 1e-3f);
    EXPECT_EQ(actor.deaths, 0);
    Run(2.45f);
    EXPECT_EQ(actor.deaths, 0);
    Run(0.1f);
    EXPECT_EQ(actor.deaths, 1);
    EXPECT_FLOAT_EQ(life.health, 0.0f);
    Run(1.0f);
    EXPECT_EQ(actor.deaths, 1) << "an empty record sends no further death";
    bool logged = false;
    for (const std::string& t : sink.texts)
        logged = logged || t.find("Blood Bleeder: empty after 5.0 s") != std::string::npos;
    EXPECT_TRUE(logged);
}

// Health is drained only with bit 0 and a life that cannot regenerate; endless blood never runs out.
TEST_F(BloodTest, HealthStaysWithoutTheFlagWithRegenerationOrWithEndlessBlood) {
    struct Case {
        const char* what;
        const char* fields;
        float regeneration;
        float healthAfter;
    } cases[] = {
        {"no bit 0", R"({"name": "Quantity", "type": "FLOAT", "value": 10.0})", 0.0f, 80.0f},
        {"regenerates",
         R"({"name": "Quantity", "type": "FLOAT", "value": 10.0}, {"name": "BloodFlags", "type": "Flags", "children": [{"name": "v", "type": "UINT32", "value": 1}]})",
         5.0f, 80.0f},
        {"endless",
         R"({"name": "Quantity", "type": "FLOAT", "value": -1.0}, {"name": "BloodFlags", "type": "Flags", "children": [{"name": "v", "type": "UINT32", "value": 1}]})",
         0.0f, 80.0f},
        {"drained",
         R"({"name": "Quantity", "type": "FLOAT", "value": 10.0}, {"name": "BloodFlags", "type": "Flags", "children": [{"name": "v", "type": "UINT32", "value": 1}]})",
         0.0f, 40.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CActorLife life;
        life.maxHealth = 80.0f;
        life.regenerationTime = c.regeneration;
        life.Refill();
        actor.life = &life;
        Read(std::string(c.fields) + R"(, {"name": "Flow", "type": "FLOAT", "value": 2.0},
                {"name": "BleedingDecalType", "type": "SINT32", "value": 1})");
        blood.StartAt({0, 0, 0, 1});
        Run(2.5f);
        EXPECT_NEAR(life.health, c.healthAfter, 1e-3f);
        actor.life = nullptr;
    }
}

TEST_F(BloodTest, HitsOnTheCapVolumesLeaveNoDecalAndDoNotCount) {
    Read(R"({"name": "HitDecalType", "type": "SINT32", "value": 2},
            {"name": "BleedingDecalType", "type": "SINT32", "value": 1},
            {"name": "DamageMintoLaunchBleeding", "type": "FLOAT", "value": 5.0})");
    for (const char* cap : {"CAP", "CAP_01", "cap_02"})
        blood.OnHit(Hit(10.0f, cap));
    EXPECT_TRUE(decals.hits.empty());
    EXPECT_FLOAT_EQ(blood.damageLeft, 5.0f);
    EXPECT_EQ(blood.bleeding, 0);
    blood.OnHit(Hit(3.0f, "ARM"));
    ASSERT_EQ(decals.hits.size(), 1u);
    const CBloodHitDecal& decal = decals.hits[0];
    EXPECT_EQ(decal.decalType, 2);
    EXPECT_FLOAT_EQ(decal.size, 1.0f);
    EXPECT_FLOAT_EQ(decal.coneAngle, 0.7853982f);
    EXPECT_EQ(decal.raySubdivision, 2);
    EXPECT_FLOAT_EQ(decal.position.x, 4.0f);
    EXPECT_FLOAT_EQ(decal.direction.z, -1.0f) << "the hit's direction, normalised";
    EXPECT_FLOAT_EQ(blood.damageLeft, 2.0f);
    EXPECT_EQ(blood.bleeding, 0);
    blood.OnHit(Hit(3.0f));
    EXPECT_EQ(blood.bleeding, 1) << "the threshold is used up";
}

TEST_F(BloodTest, HitsThatDoNotBleedLeaveDecalsOnly) {
    Read(R"({"name": "HitDecalType", "type": "SINT32", "value": 2},
            {"name": "BleedingDecalType", "type": "SINT32", "value": 1},
            {"name": "DamageMintoLaunchBleeding", "type": "FLOAT", "value": 5.0})");
    blood.hitsDoNotBleed = 1;
    blood.OnHit(Hit(50.0f));
    blood.OnHit(Hit(50.0f));
    EXPECT_EQ(decals.hits.size(), 2u);
    EXPECT_FLOAT_EQ(blood.damageLeft, 5.0f);
    EXPECT_EQ(blood.bleeding, 0);
    blood.StartAt({9, 9, 9, 1});
    EXPECT_EQ(blood.bleeding, 1) << "a wound still bleeds";
}

// A flow of 0 never lets a decal fall (an infinite period); one unit a decal at 2 a second: every 0.5 s.
TEST_F(BloodTest, BleedingDecalsFallAtTheFlowsPeriod) {
    Read(R"({"name": "Quantity", "type": "FLOAT", "value": 100.0},
            {"name": "BleedingDecalType", "type": "SINT32", "value": 1})");
    blood.StartAt({1, 1, 1, 1});
    EXPECT_TRUE(std::isinf(blood.bleedingPeriod));
    Run(3.0f);
    EXPECT_TRUE(decals.drops.empty());
    EXPECT_FLOAT_EQ(blood.bloodLeft, 100.0f);

    Read(
        R"({"name": "Quantity", "type": "FLOAT", "value": 100.0}, {"name": "Flow", "type": "FLOAT", "value": 2.0},
            {"name": "BleedingDecalType", "type": "SINT32", "value": 1})");
    decals.perDecal = 1.0f;
    blood.OnHit(Hit(200.0f));
    EXPECT_FLOAT_EQ(blood.bleedingPeriod, 0.5f);
    Run(2.05f, 0.1f);  // drops once more than 0.5 s has passed: at 0.6, 1.2, 1.8
    ASSERT_EQ(decals.drops.size(), 3u);
    EXPECT_FLOAT_EQ(decals.drops[0].y, 2.0f) << "from the actor's own place: it has no body";
    EXPECT_EQ(decals.renewed, (std::vector<int32_t>{-1, 7, 7}));
    EXPECT_EQ(decals.dropIds, (std::vector<int32_t>{7, 7, 7}));
}

// A configuration whose decal stands for no blood gives a period of 0: a drop every frame.
TEST_F(BloodTest, APeriodOfZeroDropsEveryFrame) {
    decals.perDecal = 0.0f;
    Read(
        R"({"name": "Quantity", "type": "FLOAT", "value": 10.0}, {"name": "Flow", "type": "FLOAT", "value": 1.0},
            {"name": "BleedingDecalType", "type": "SINT32", "value": 1})");
    blood.StartAt({1, 1, 1, 1});
    EXPECT_FLOAT_EQ(blood.bleedingPeriod, 0.0f);
    Run(0.5f, 0.1f);
    EXPECT_EQ(decals.drops.size(), 5u);
}

// A decal type without a configuration has no period: it bleeds without decals.
TEST_F(BloodTest, ATypeWithoutConfigurationBleedsWithoutDecals) {
    Read(
        R"({"name": "Quantity", "type": "FLOAT", "value": 10.0}, {"name": "Flow", "type": "FLOAT", "value": 2.0},
            {"name": "BleedingDecalType", "type": "SINT32", "value": 3})");
    blood.StartAt({1, 1, 1, 1});
    EXPECT_FLOAT_EQ(blood.bleedingPeriod, -1.0f);
    Run(2.0f);
    EXPECT_TRUE(decals.drops.empty());
    EXPECT_NEAR(blood.bloodLeft, 6.0f, 1e-4f);
}

// After death the drops go on for the time after death (5 s by default), with -1 for ever.
TEST_F(BloodTest, DropsStopTheTimeAfterDeathLaterUnlessEndless) {
    for (const bool endless : {false, true}) {
        SCOPED_TRACE(endless);
        decals.drops.clear();
        Read(
            std::string(
                R"({"name": "Quantity", "type": "FLOAT", "value": -1.0}, {"name": "Flow", "type": "FLOAT", "value": 10.0},
                {"name": "BleedingDecalType", "type": "SINT32", "value": 1})") +
            (endless ? R"(, {"name": "BleedingDurationAfterDeath", "type": "FLOAT", "value": -1.0})" : ""));
        blood.StartAt({1, 1, 1, 1});  // no life: the actor counts as dead
        Run(4.0f, 0.5f);
        const size_t before = decals.drops.size();
        EXPECT_GT(before, 0u);
        Run(5.0f, 0.5f);
        if (endless)
            EXPECT_GT(decals.drops.size(), before + 5);
        else
            EXPECT_EQ(decals.drops.size(), before + 1);
    }
}

// A hit that names a body makes it the bleeding source with the hit's volume; one without keeps the
// source; a start without a hit is allowed. Before Init there is no bleeding point.
TEST_F(BloodTest, AHitsBodyBecomesTheBleedingSource) {
    CBloodDesc fresh;
    Vec4 point;
    EXPECT_FALSE(fresh.BleedingPoint(point));
    Read(R"({"name": "BleedingDecalType", "type": "SINT32", "value": 1},
            {"name": "DamageMintoLaunchBleeding", "type": "FLOAT", "value": 0.0})");
    blood.StartFromHit(nullptr);
    EXPECT_EQ(blood.bleeding, 1);
    EXPECT_EQ(blood.source, nullptr);
    ASSERT_TRUE(blood.BleedingPoint(point));
    EXPECT_FLOAT_EQ(point.z, 3.0f) << "the actor's own place";
    Read(R"({"name": "BleedingDecalType", "type": "SINT32", "value": 1},
            {"name": "DamageMintoLaunchBleeding", "type": "FLOAT", "value": 0.0})");
    zorva::test::FakeController body;
    CMsgEntHit hit = Hit(1.0f, "ARM");
    hit.hitBody = &body;
    blood.OnHit(hit);
    EXPECT_EQ(blood.source, &body);
    EXPECT_EQ(blood.bleedingVolume, HashStringUpper64("ARM", 3));
}

// An actor whose health is already gone is sent no death by its bleeding.
TEST_F(BloodTest, ABleedingThatFindsNoHealthLeftSendsNoDeath) {
    CActorLife life;
    life.maxHealth = 80.0f;
    life.Refill();
    life.health = 0.0f;
    actor.life = &life;
    Read(
        R"({"name": "Quantity", "type": "FLOAT", "value": 10.0}, {"name": "Flow", "type": "FLOAT", "value": 2.0},
            {"name": "BleedingDecalType", "type": "SINT32", "value": 1},
            {"name": "BloodFlags", "type": "Flags", "children": [{"name": "v", "type": "UINT32", "value": 1}]})");
    blood.StartAt({0, 0, 0, 1});
    Run(1.0f);
    EXPECT_EQ(actor.deaths, 0);
    actor.life = nullptr;
}

// The actor reads its first "Blood" element, hands it its hits and steps it in its pass 3.
TEST_F(BloodTest, TheActorReadsItsBloodAndHandsItItsHits) {
    image = ItemTree(R"({"name": "Blood", "type": "BloodDesc", "array": true, "values": [
        {"children": [{"name": "BleedingDecalType", "type": "SINT32", "value": 1},
                      {"name": "Quantity", "type": "FLOAT", "value": 2.0}, {"name": "Flow", "type": "FLOAT", "value": 1.0},
                      {"name": "DamageMintoLaunchBleeding", "type": "FLOAT", "value": 5.0}]},
        {"children": [{"name": "BleedingDecalType", "type": "SINT32", "value": 1},
                      {"name": "Quantity", "type": "FLOAT", "value": 9.0}, {"name": "Flow", "type": "FLOAT", "value": 1.0},
                      {"name": "DamageMintoLaunchBleeding", "type": "FLOAT", "value": 5.0}]}]})");
    CActorEntity bleeder;
    bleeder.classDesc = &CActorEntity::s_ClassDesc;
    bleeder.name = "Watcher";
    bleeder.Load(nullptr, Root(image));
    ASSERT_NE(bleeder.blood, nullptr);
    EXPECT_FLOAT_EQ(bleeder.blood->bloodQuantity, 2.0f);
    bleeder.Init();
    CMsgEntHit hit;  // the script's default: damage 10
    hit.Send(&bleeder, &bleeder);
    EXPECT_EQ(bleeder.blood->bleeding, 1);
    frameTime = 0.5f;
    bleeder.Manage();
    EXPECT_FLOAT_EQ(bleeder.blood->bloodLeft, 1.5f);
    bleeder.Respawn();
    EXPECT_EQ(bleeder.blood->bleeding, 0);
    EXPECT_FLOAT_EQ(bleeder.blood->bloodLeft, 2.0f);
    bleeder.Term();
    bleeder.ClearRuntime();
    EXPECT_EQ(bleeder.blood, nullptr);
}

// ---- The blood's effect

// The effect of id 61 is the one effect the bank holds.
class BloodFxWorld final : public CEntityWorld {
  public:
    BloodFxWorld() { SetEntityWorld(this); }
    ~BloodFxWorld() override { SetEntityWorld(nullptr); }
    const CFxResource* FindFxResource(CResourceBank*, uint64_t id) override {
        return id == 61 ? &effect : nullptr;
    }
    CFxResource effect;
};

const char kBleedingWithFx[] =
    R"({"name": "Quantity", "type": "FLOAT", "value": 2.0}, {"name": "Flow", "type": "FLOAT", "value": 1.0},
       {"name": "BleedingDecalType", "type": "SINT32", "value": 1},
       {"name": "DamageMintoLaunchBleeding", "type": "FLOAT", "value": 5.0},
       {"name": "Fx", "type": "UINT64", "value": 61})";

// The effect is made at Init (kept by its owner), fades out while the actor does not bleed, plays at the
// bleeding point while it bleeds, fades out again when the blood is gone, and is destroyed at Term.
TEST_F(BloodTest, TheEffectPlaysAtTheBleedingPointWhileTheActorBleeds) {
    BloodFxWorld world;
    zorva::test::FakeFxManager fx;
    Read(kBleedingWithFx);
    ASSERT_EQ(fx.effects.size(), 1u);
    zorva::test::FakeFx& node = fx.Last();
    EXPECT_EQ(blood.effect, &world.effect);
    EXPECT_TRUE(node.flags & kFxOwned) << "kept by the blood when it has faded out";
    Run(0.1f);
    EXPECT_EQ(node.fadeStops, 1) << "not bleeding: the effect fades out, once";
    EXPECT_EQ(node.restarts, 0);
    blood.OnHit(Hit(10.0f));
    ASSERT_EQ(blood.bleeding, 1);
    Run(0.5f);
    EXPECT_EQ(node.restarts, 1) << "started again once, at the first bleeding frame";
    EXPECT_FALSE(node.flags & kFxStopping);
    EXPECT_FLOAT_EQ(node.world[12], 1.0f) << "at the bleeding point: the actor's place, it has no body";
    EXPECT_FLOAT_EQ(node.world[13], 2.0f);
    EXPECT_FLOAT_EQ(node.world[14], 3.0f);
    for (int i = 0; i < 12; ++i)
        EXPECT_FLOAT_EQ(node.world[i], i % 5 == 0 ? 1.0f : 0.0f) << "identity axes, element " << i;
    EXPECT_FLOAT_EQ(node.world[15], 1.0f);
    blood.StartAt({7, 8, 9, 1});
    Run(0.1f);
    EXPECT_FLOAT_EQ(node.world[12], 7.0f) << "the explicit position wins";
    Run(2.0f);
    EXPECT_LE(blood.bloodLeft, 0.0f);
    EXPECT_EQ(node.fadeStops, 2) << "the blood is gone: it fades out again";
    Run(0.5f);
    EXPECT_EQ(node.fadeStops, 2) << "a stopping effect is not stopped again";
    blood.Term();
    EXPECT_FALSE(blood.effectHandle.IsValid());
    EXPECT_EQ(blood.effect, nullptr);
    EXPECT_EQ(node.serial, 0u) << "destroyed through the effects manager";
}

// An effect that ended while the actor was quiet is stopped again, so that the next bleeding starts it.
TEST_F(BloodTest, AnEffectThatEndedStartsAgainAtTheNextBleeding) {
    BloodFxWorld world;
    zorva::test::FakeFxManager fx;
    Read(kBleedingWithFx);
    zorva::test::FakeFx& node = fx.Last();
    Run(0.1f);
    node.oxFxFx::Finish();  // its fade is over
    Run(0.1f);
    blood.OnHit(Hit(10.0f));
    Run(0.1f);
    EXPECT_EQ(node.restarts, 1);
    EXPECT_FALSE(node.flags & kFxEnded);
}

// Blood that runs out exactly (2 units at 1 a second in frames of 0.5 s) stops the bleeding at once: one
// "empty" line, and the effect fades out in the next frame.
TEST_F(BloodTest, BloodThatRunsOutExactlyStopsTheBleeding) {
    BloodFxWorld world;
    zorva::test::FakeFxManager fx;
    Read(kBleedingWithFx);
    blood.OnHit(Hit(10.0f));
    Run(2.0f, 0.5f);
    EXPECT_FLOAT_EQ(blood.bloodLeft, 0.0f);
    const int fadesBefore = fx.Last().fadeStops;
    Run(1.0f, 0.5f);
    EXPECT_FLOAT_EQ(blood.bloodLeft, 0.0f) << "no more flows";
    EXPECT_EQ(fx.Last().fadeStops, fadesBefore + 1);
    int empty = 0;
    for (const std::string& t : sink.texts)
        empty += t.find("Blood Bleeder: empty after") != std::string::npos ? 1 : 0;
    EXPECT_EQ(empty, 1);
}

// No "Fx", an id that names no effect (logged), a manager that makes nothing, and a second Init: no
// instance, or still only one.
TEST_F(BloodTest, WithoutAnEffectThereIsNoInstanceAndASecondInitKeepsOne) {
    BloodFxWorld world;
    zorva::test::FakeFxManager fx;
    Read(R"({"name": "BleedingDecalType", "type": "SINT32", "value": 1})");
    EXPECT_TRUE(fx.effects.empty());
    Read(R"({"name": "Fx", "type": "UINT64", "value": 62})");
    EXPECT_TRUE(fx.effects.empty());
    EXPECT_EQ(blood.effect, nullptr);
    bool logged = false;
    for (const std::string& t : sink.texts)
        logged = logged || t.find("Blood Bleeder: no effect 000000000000003e") != std::string::npos;
    EXPECT_TRUE(logged);
    fx.refuse = true;
    Read(kBleedingWithFx);
    EXPECT_FALSE(blood.effectHandle.IsValid());
    Run(0.1f);  // nothing to stop
    fx.refuse = false;
    Read(kBleedingWithFx);
    ASSERT_EQ(fx.effects.size(), 1u);
    blood.Init(actor);
    ASSERT_EQ(fx.effects.size(), 2u);
    EXPECT_EQ(fx.effects[0]->serial, 0u) << "the first instance is destroyed";
    EXPECT_TRUE(blood.effectHandle.IsValid());
}
// ---- end of the blood's effect

}  // namespace
