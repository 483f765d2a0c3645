/*
 * Drives a weapon through casting, firing, aiming and cooling down, and checks what each step
 * leaves in a recording test world. Casting and firing are separate: CastShot stores its hits in
 * the weapon's shotQuery and Fire works from that stored query, so a test sets weaponWorld.hits,
 * casts, then fires. WeaponTest builds its weapons from key text and runs Init once the keys are
 * loaded. The weapon world, frameTime and the shot list are shared by the weapons of a test, so
 * counts of decals, boxes and shots add up from one Fire to the next.
 */
#include "game/inventory/tools/weapons/weapon_object.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/physics/controllers/phys_controller.h"
#include "tests/game/inventory/tools/tools_test_support.h"

namespace {

using zorva::test::Container;
using zorva::test::FakeLight;

TEST(ShotHits, TheWalkPassesThroughWhatTheMaterialLetsByAndStopsAtTheFirstBlockingHit) {
    // No CEntity exists at these addresses. They only tell two entities apart from each other and
    // from null, so the walk must decide by the pointer alone and not read through it.
    CEntity* a = reinterpret_cast<CEntity*>(0x1000);
    CEntity* b = reinterpret_cast<CEntity*>(0x2000);
    struct Case {
        const char* what;
        std::vector<CShotCandidate> hits;
        // Both are indexes into hits, with -1 for none. A pass-through material at 0 and a wall at
        // 1 give passThrough 0 and primary 1.
        int primary, passThrough;
    };
    // Each candidate is its flags, its physics kind (-1 for static geometry here) and its entity.
    // Order matters: in the row with three 0x2 hits, index 0 has no entity and is skipped, index 1
    // is kept, and index 2 does not replace it. As nothing there blocks, primary stays -1.
    const Case cases[] = {
        {"nothing", {}, -1, -1},
        {"static geometry stops it", {{0, -1, nullptr}}, 0, -1},
        {"flags 0x10000, 0x40000, 0x80000 let it by",
         {{0x10000, 0, a}, {0x40000, -1, nullptr}, {0x80000, 0, b}, {0, -1, nullptr}},
         3,
         -1},
        {"a pass-through material is hit and the wall behind it too", {{0x2, 0, a}, {0, -1, nullptr}}, 1, 0},
        {"a liquid body is passed through", {{0, kPhysKindLiquid, a}, {0, kPhysKindRigid, b}}, 1, 0},
        {"the first pass-through with an entity counts",
         {{0x2, 0, nullptr}, {0x2, 0, b}, {0x2, 0, a}},
         -1,
         1},
        {"a rigid body without an entity is passed over",
         {{0, kPhysKindRigid, nullptr}, {0, kPhysKindRigid, a}},
         1,
         -1},
        {"a character is passed over", {{0, kPhysKindCharacter, a}, {0, -1, nullptr}}, 1, -1},
        {"the walk stops at the primary hit", {{0, -1, nullptr}, {0x2, 0, a}}, 0, -1},
    };
    for (const Case& c : cases) {
        // For the empty row data() may be null, so the count of 0 alone has to end the walk.
        const CShotHits hits = WalkShotHits(c.hits.data(), int32_t(c.hits.size()));
        EXPECT_EQ(hits.primary, c.primary) << c.what;
        EXPECT_EQ(hits.passThrough, c.passThrough) << c.what;
    }
}

TEST(WeaponDecals, TheSubTypeChoosesTheBulletHole) {
    const int kinds[] = {1, 1, 2, 1, 0, 0};
    for (int subType = 0; subType < 5; ++subType)
        EXPECT_EQ(CWeaponObject::DecalKindOf(subType), kinds[subType]) << "sub-type " << subType;
    // A sub-type below the range gives kind 0, the same answer as sub-type 4.
    EXPECT_EQ(CWeaponObject::DecalKindOf(-1), 0);
}

class WeaponTest : public zorva::test::ToolsTest {
  protected:
    // Gives the inner keys as text, not a whole object, so a caller can append more after a comma,
    // as the muzzle test does with its bones. The shot delay, cast radius and force power have no
    // key here and keep their defaults.
    static std::string Fields(int units, int subType = 0) {
        return Container(1, zorva::test::Units(units), 12) + R"(,
            {"name": "ObjectType", "type": "ObjectTypeVariant", "children": [
                {"name": "if", "type": "ObjectTypeIf", "children": [{"name": "Type", "type": "SINT32", "value": 1}]},
                {"name": "then", "type": "ObjectSubType", "children": [{"name": "SubTypeIs", "type": "SINT32", "value": )" +
               std::to_string(subType) + R"(}]}]},
            {"name": "MaximumDistanceReachable", "type": "FLOAT", "value": 50.0},
            {"name": "Damages", "type": "FLOAT", "value": 40.0},
            {"name": "FireBulletDamage", "type": "FLOAT", "value": 70.0},
            {"name": "LaserPointerData", "type": "LaserBeamData", "children": [
                {"name": "DotRadiusNear", "type": "FLOAT", "value": 2.0},
                {"name": "DotRadiusFar", "type": "FLOAT", "value": 1.0}]},
            {"name": "BulletProxyData", "type": "BulletProxyData", "children": [
                {"name": "Standard", "type": "ProjectileLook", "children": [
                    {"name": "Speed", "type": "FLOAT", "value": 100.0},
                    {"name": "CoreMaterial", "type": "SpriteAnim", "children": [
                        {"name": "Material", "type": "ResourceRef", "array": true, "values": []}]},
                    {"name": "Ribbon", "type": "RibbonDesc", "array": true, "values": []}]}]})";
    }
    CWeaponObject& MakeWeapon(int units, int subType = 0) {
        // The id is derived from the number of objects made so far, so several weapons in one test
        // get different ids.
        CWeaponObject& weapon =
            Make<CWeaponObject>(0x5750 + uint64_t(objects.size()), Fields(units, subType));
        // Init has to follow loading because it works on the loaded values: a dot radius of 2.0 in
        // the keys becomes 0.002.
        weapon.Init();
        return weapon;
    }
    // The shots are reached through free functions and not through the weapon, so each test sets
    // them up before its first Fire and drops them at its end. That way ShotCount starts from 0.
    void SetUp() override { InitShots(8); }
    void TearDown() override { TermShots(); }
    CEntity target;
};

TEST_F(WeaponTest, LoadReadsTheKeysAndInitScalesTheDotRadiiToThousandths) {
    CWeaponObject& weapon = MakeWeapon(6);
    EXPECT_FLOAT_EQ(weapon.maxDistance, 50.0f);
    // No key sets this value or the two after it, so these are the defaults. Later tests rely on
    // the 0.3 as the cooldown after a shot.
    EXPECT_FLOAT_EQ(weapon.shotDelay, 0.3f);
    EXPECT_FLOAT_EQ(weapon.castRadius, 0.01f);
    EXPECT_FLOAT_EQ(weapon.impact.forcePower, 1024.0f);
    EXPECT_FLOAT_EQ(weapon.laser.dotRadiusNear, 0.002f);
    EXPECT_FLOAT_EQ(weapon.laser.dotRadiusFar, 0.001f);
    // At a distance of 20 the radius is midway between near and far: (0.002 + 0.001) / 2 = 0.0015.
    EXPECT_FLOAT_EQ(weapon.laser.DotRadiusAt(20.0f), 0.0015f);
    EXPECT_FLOAT_EQ(weapon.bulletProxy.standard.speed, 100.0f);
    EXPECT_FALSE(weapon.bulletProxy.standard.hasRibbon) << "an empty ribbon array gives no ribbon";
    EXPECT_EQ(weapon.GetCapacity(), 12);
    EXPECT_FALSE(weapon.IsClipEmpty());
    // This weapon does have a container, only with no bullets in it, unlike the next test, where
    // the container itself is absent.
    EXPECT_TRUE(MakeWeapon(0).IsClipEmpty());
}

TEST_F(WeaponTest, WithoutAmmunitionFireDoesNothingAtAll) {
    CWeaponObject& weapon =
        Make<CWeaponObject>(0x5760, R"({"name": "Damages", "type": "FLOAT", "value": 40.0})");
    weapon.Init();
    EXPECT_TRUE(weapon.IsClipEmpty());
    EXPECT_EQ(weapon.GetCapacity(), 0);
    // The query is filled by hand with a hit that would otherwise take damage, so the missing
    // ammunition is the one thing that can hold the shot back.
    weapon.shotQuery.hasPrimary = true;
    weapon.shotQuery.primaryEntity = &target;
    weapon.Fire();
    EXPECT_TRUE(weaponWorld.hitTargets.empty());
    EXPECT_TRUE(weaponWorld.decals.empty());
    EXPECT_EQ(weaponWorld.sweeps, 0) << "Fire never casts";
    EXPECT_EQ(ShotCount(), 0);
    // A trigger pull without a bullet must not start the delay between shots.
    EXPECT_FLOAT_EQ(weapon.cooldown, 0.0f);
}

TEST_F(WeaponTest, AShotHitsThePassThroughAndThePrimaryHitLeavesADecalAndDrawsAShotToTheHit) {
    CWeaponObject& weapon = MakeWeapon(6);
    CEntity glass;
    // Each hit is a candidate, then a position, then a normal. The glass lies at 5 and lets the
    // shot by through flag 0x2; the rigid target at 20 stops it.
    weaponWorld.hits = {{{0x2, 0, &glass}, {0, 0, 5, 1}, {0, 0, -1, 0}},
                        {{0, kPhysKindRigid, &target}, {0, 0, 20, 1}, {0, 0, -1, 0}}};
    weapon.CastShot(weapon.shotQuery, {0, 0, 0, 1}, {0, 0, 1, 0});
    ASSERT_TRUE(weapon.shotQuery.hasPrimary);
    ASSERT_TRUE(weapon.shotQuery.hasPassThrough);
    weapon.bulletProxy.standard.core.present = true;  // a core material makes the shot visible
    weapon.Fire();
    ASSERT_EQ(weaponWorld.hitTargets.size(), 2u);
    // The pass-through entity is hit before the primary one, so index 0 is the glass and index 1
    // the target, in the damages and decals as well.
    EXPECT_EQ(weaponWorld.hitTargets[0], &glass);
    EXPECT_EQ(weaponWorld.hitTargets[1], &target);
    // The bullets are plain, so the damage is the 40 of Damages and not the 70 of
    // FireBulletDamage.
    EXPECT_FLOAT_EQ(weaponWorld.hitDamages[1], 40.0f);
    ASSERT_EQ(weaponWorld.decals.size(), 2u);
    EXPECT_EQ(weaponWorld.decals[1].kind, 1);
    EXPECT_TRUE(weaponWorld.boxes.empty()) << "plain bullets set nothing alight";
    EXPECT_FLOAT_EQ(weapon.cooldown, 0.3f);
    ASSERT_EQ(ShotCount(), 1);
    // The drawn shot runs from the cast origin at z 0 to the primary hit at z 20; the glass at 5
    // does not shorten it.
    EXPECT_FLOAT_EQ(FirstShot()->length, 20.0f);

    // Without a primary hit the shot runs the maximum distance ahead of the cast origin.
    weaponWorld.hits.clear();
    // The new cast is needed because Fire reads the stored query. Clearing the world's hits alone
    // would leave the old primary hit in place.
    weapon.CastShot(weapon.shotQuery, {0, 0, 0, 1}, {0, 0, 1, 0});
    // The cooldown still stands at 0.3 here, yet the shot goes out. Fire does not look at the
    // cooldown, so keeping the rate of fire is up to its caller.
    weapon.Fire();
    ASSERT_EQ(ShotCount(), 2);
    // FirstShot now gives the shot just fired, so the newest comes first. Its length is the 50 of
    // MaximumDistanceReachable.
    EXPECT_FLOAT_EQ(FirstShot()->length, 50.0f);
    // A degenerate direction casts nothing.
    const int32_t sweeps = weaponWorld.sweeps;
    // A length of 0.01 is not zero but is still too short to count as a direction, so the sweep
    // counter must not move.
    weapon.CastShot(weapon.shotQuery, {0, 0, 0, 1}, {0, 0, 0.01f, 0});
    EXPECT_EQ(weaponWorld.sweeps, sweeps);
    EXPECT_FALSE(weapon.shotQuery.hasPrimary);
}

TEST_F(WeaponTest, AFireBulletAsksForABoxOfFireUnlessTheSpectralWorldHoldsItOffOrTheFrameHasNoTime) {
    CWeaponObject& weapon = MakeWeapon(6);
    // State 1 turns the loaded bullets into fire bullets. With the state left as loaded, the
    // earlier test saw no box.
    weapon.Ammo()->SetAllBulletStates(1);
    weaponWorld.hits = {{{0, -1, nullptr}, {1, 2, 3, 1}, {0, 1, 0, 0}}};
    frameTime = 0.02f;
    weapon.CastShot(weapon.shotQuery, {1, 2, 0, 1}, {0, 0, 1, 0});
    weapon.Fire();
    ASSERT_EQ(weaponWorld.boxes.size(), 1u);
    // The box reaches 0.2 to each side of the hit at (1, 2, 3): 1 - 0.2 = 0.8 for the low x and 3
    // + 0.2 = 3.2 for the high z.
    EXPECT_FLOAT_EQ(weaponWorld.boxes[0].low.x, 0.8f);
    EXPECT_FLOAT_EQ(weaponWorld.boxes[0].high.z, 3.2f);
    // A fixed 500 is spread over the frame, here 500 / 0.02 = 25000, so power times frame time
    // stays the same at any frame rate. A frame of no time would mean a division by zero, hence no
    // box in that case.
    EXPECT_FLOAT_EQ(weaponWorld.boxes[0].power, 500.0f / 0.02f);
    weaponWorld.spectral = true;
    // Firing again without a cast reuses the same stored hit, so only the spectral flag differs
    // from the first shot.
    weapon.Fire();
    EXPECT_EQ(weaponWorld.boxes.size(), 1u) << "none near a spectral root";
    weaponWorld.spectral = false;
    frameTime = 0.0f;
    weapon.Fire();
    EXPECT_EQ(weaponWorld.boxes.size(), 1u) << "no power over a frame without time";
    // All three shots left their decal: the two conditions hold back the fire and not the shot
    // itself.
    EXPECT_EQ(weaponWorld.decals.size(), 3u);
}

TEST_F(WeaponTest, TheUziLeavesTheSecondBulletHole) {
    // Here the sub-type comes in through the loaded keys, so the test covers the way from the data
    // to the decal and not just DecalKindOf.
    CWeaponObject& weapon = MakeWeapon(6, 2);
    weaponWorld.hits = {{{0, -1, nullptr}, {0, 0, 4, 1}, {0, 0, -1, 0}}};
    weapon.CastShot(weapon.shotQuery, {0, 0, 0, 1}, {0, 0, 1, 0});
    weapon.Fire();
    ASSERT_EQ(weaponWorld.decals.size(), 1u);
    EXPECT_EQ(weaponWorld.decals[0].kind, 2);
}

// The muzzle bones given as references to two marker entities: the forced ray leaves the end marker away
// from the start one; a missing, unknown or coincident pair falls back to the weapon's own frame.
TEST_F(WeaponTest, TheForcedShotRayLeavesTheMuzzleEndAwayFromItsStart) {
    // Builds the two reference keys. An id of 0 serves as the missing reference, and with bone -1
    // the marker's own world matrix gives the point.
    auto bones = [](uint64_t start, uint64_t end) {
        auto ref = [](const char* name, uint64_t id) {
            return std::string(R"({"name": ")") + name + R"(", "type": "RelativeBoneRef", "children": [
                {"name": "RelativeTo", "type": "UINT64", "value": )" +
                   std::to_string(id) + R"(}, {"name": "RelativeToBone", "type": "SINT32", "value": -1}]})";
        };
        return ref("BoneShootStart", start) + "," + ref("BoneShootEnd", end);
    };
    CEntity back, front;
    // The markers differ only by 0.2 along z, so from back to front the direction is (0, 0, 0.2),
    // which becomes (0, 0, 1) at unit length.
    back.worldMatrix.r[3] = {1, 1.5f, 2, 1};
    front.worldMatrix.r[3] = {1, 1.5f, 2.2f, 1};
    // Only 0xB1 and 0xB2 are registered, which makes 0xB9 an unknown id. They must be in the table
    // before a weapon that refers to them is made.
    behaviors.entities[0xB1] = &back;
    behaviors.entities[0xB2] = &front;
    struct Case {
        const char* what;
        uint64_t start, end;
        Vec4 origin, direction;
    } cases[] = {
        {"both markers", 0xB1, 0xB2, {1, 1.5f, 2.2f, 1}, {0, 0, 1, 0}},
        {"swapped: it points back", 0xB2, 0xB1, {1, 1.5f, 2, 1}, {0, 0, -1, 0}},
        {"an unknown end", 0xB1, 0xB9, {5, 0, 0, 1}, {1, 0, 0, 0}},
        {"no start", 0, 0xB2, {5, 0, 0, 1}, {1, 0, 0, 0}},
        {"one marker for both", 0xB2, 0xB2, {5, 0, 0, 1}, {1, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        CWeaponObject& weapon =
            Make<CWeaponObject>(0x5790 + uint64_t(objects.size()), Fields(6) + "," + bones(c.start, c.end));
        weapon.Init();
        // The weapon's own frame: at (5, 0, 0), its forward axis turned to +x.
        weapon.worldMatrix = kMat44Identity;
        // Row 0 follows from the turned forward axis: row 1 cross row 2 is (0, 1, 0) x (1, 0, 0) =
        // (0, 0, -1), which keeps the matrix a pure rotation.
        weapon.worldMatrix.r[0] = {0, 0, -1, 0};
        weapon.worldMatrix.r[2] = {1, 0, 0, 0};
        weapon.worldMatrix.r[3] = {5, 0, 0, 1};
        Vec4 origin, direction;
        weapon.GetShotRay(true, origin, direction);
        EXPECT_FLOAT_EQ(origin.x, c.origin.x) << c.what;
        EXPECT_FLOAT_EQ(origin.y, c.origin.y) << c.what;
        EXPECT_FLOAT_EQ(origin.z, c.origin.z) << c.what;
        EXPECT_FLOAT_EQ(origin.w, 1.0f) << c.what;
        EXPECT_NEAR(direction.x, c.direction.x, 1e-6f) << c.what;
        EXPECT_NEAR(direction.y, c.direction.y, 1e-6f) << c.what;
        EXPECT_NEAR(direction.z, c.direction.z, 1e-6f) << c.what;
        // The markers are locals of this test while the weapons belong to the fixture and outlive
        // them, so each weapon has to drop its references here.
        weapon.Term();
        EXPECT_FALSE(weapon.boneShootEnd.IsResolved()) << c.what << ": Term lets the markers go";
    }
}

// The aim: the hero's lock turns it to the locked target; else an aim override gives the ray; after a change
// of target it turns from the last aim by the blend's fraction, which grows 10 a second.
TEST_F(WeaponTest, TheAimTurnsToTheHerosLockElseTakesTheOverrideAndBlendsFromTheLastAim) {
    CWeaponObject& weapon = MakeWeapon(6);
    weapon.worldMatrix = kMat44Identity;
    weapon.worldMatrix.r[3] = {1, 1, 1, 1};
    Vec4 origin, direction;
    weapon.ComputeAimRay(false, origin, direction);
    EXPECT_FLOAT_EQ(direction.z, 1.0f) << "no lock, no override: the shot ray";
    EXPECT_FLOAT_EQ(weapon.lastAimDirection.z, 1.0f);

    weaponWorld.heroLocked = true;
    weaponWorld.heroLock = {4, 1, -3, 1};  // behind the weapon and to its side: 3 along x, 4 back along z
    weapon.ComputeAimRay(false, origin, direction);
    // From the weapon at (1, 1, 1) to the lock at (4, 1, -3) is (3, 0, -4), of length 5, which
    // gives (0.6, 0, -0.8).
    EXPECT_FLOAT_EQ(direction.x, 0.6f) << "the hero's lock turns the aim to its target";
    EXPECT_FLOAT_EQ(direction.z, -0.8f) << "the hero's lock turns the aim to its target";
    weapon.ComputeAimRay(true, origin, direction);
    EXPECT_FLOAT_EQ(direction.z, 1.0f) << "forced to the muzzle, the lock is not asked";
    weaponWorld.heroLocked = false;

    // The lock has to be off by now, because the hero's lock is asked before the override.
    weapon.aimOverride = true;
    weapon.aimOrigin = {0, 2, 0, 1};
    weapon.aimDirection = {1, 0, 0, 0};
    weapon.ComputeAimRay(false, origin, direction);
    EXPECT_FLOAT_EQ(origin.y, 2.0f);
    EXPECT_FLOAT_EQ(direction.x, 1.0f) << "the override, its target no actor";

    // Half way through a blend from +z to the override's +x: 45 degrees between them.
    weapon.referenceDirection = {0, 0, 1, 0};
    // Half of the 90 degrees between +z and +x is 45, so both parts are the square root of 0.5,
    // about 0.707.
    weapon.aimBlend = 0.5f;
    weapon.ComputeAimRay(false, origin, direction);
    EXPECT_NEAR(direction.x, std::sqrt(0.5f), 1e-5f);
    EXPECT_NEAR(direction.z, std::sqrt(0.5f), 1e-5f);
    EXPECT_NEAR(weapon.lastAimDirection.x, std::sqrt(0.5f), 1e-5f) << "the blended aim is remembered";

    // Targets that are no live actor bone never restart the blend; it grows 10 a second up to 1.
    CEntity first, second;
    // Setting a target moves the current one from slot 0 to slot 1. After the null call slot 1
    // holds first with bone 3, and slot 0 holds no entity but still bone 3, because the 7 is
    // dropped.
    weapon.SetAimTarget(&first, 3);
    weapon.SetAimTarget(nullptr, 7);
    EXPECT_EQ(weapon.aimTargets[1].Entity(), &first);
    EXPECT_EQ(weapon.aimTargets[1].bone, 3);
    EXPECT_EQ(weapon.aimTargets[0].Entity(), nullptr);
    EXPECT_EQ(weapon.aimTargets[0].bone, 3) << "without an entity the bone is kept";
    weapon.SetAimTarget(&second, 1);
    // Set by hand, since a plain entity such as second does not restart the blend.
    weapon.aimBlend = 0.0f;
    // 0.03 s at 10 a second gives 0.3. The next step would add 5 and stops at 1, and the negative
    // one would reach -9 and stops at 0.
    weapon.UpdateAimBlend(0.03f);
    EXPECT_NEAR(weapon.aimBlend, 0.3f, 1e-6f);
    weapon.UpdateAimBlend(0.5f);
    EXPECT_FLOAT_EQ(weapon.aimBlend, 1.0f);
    weapon.UpdateAimBlend(-1.0f);
    EXPECT_FLOAT_EQ(weapon.aimBlend, 0.0f) << "clamped below as well";
    // Clearing the targets also sets the blend to 1, which means finished, so no turn from an old
    // aim is left running.
    weapon.ResetAimTargets();
    EXPECT_EQ(weapon.aimTargets[0].Entity(), nullptr);
    EXPECT_EQ(weapon.aimTargets[1].Entity(), nullptr);
    EXPECT_FLOAT_EQ(weapon.aimBlend, 1.0f);
}

TEST_F(WeaponTest, TheCooldownRunsDownWithTheFrames) {
    CWeaponObject& weapon = MakeWeapon(6);
    weapon.cooldown = 0.3f;
    frameTime = 0.1f;
    // Manage takes the frame's time off the cooldown: 0.3 - 0.1 = 0.2. No behaviour is running on
    // this weapon, so nothing fires.
    weapon.Manage();
    EXPECT_NEAR(weapon.cooldown, 0.2f, 1e-6f);
}

}  // namespace
