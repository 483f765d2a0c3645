/*
 * Runs the behaviour of a weapon in hand frame by frame and checks when bullets leave, when the
 * world is swept and which state each hero action leads to. Act hands an action to the behaviour,
 * which changes the state and marks a burst as pending; Frame then calls the weapon's Manage,
 * where the cooldown and the burst move on. Hold ties the weapon and the shared behaviour together
 * and has to come first in a test that uses them. Two further tests read the state table and the
 * loaded effect data without a held weapon.
 */
#include "game/inventory/tools/weapons/weapon_take_behavior.h"

#include <gtest/gtest.h>

#include <string>

#include "game/inventory/tools/weapons/shots.h"
#include "game/inventory/tools/weapons/weapon_object.h"
#include "game/objects/messages/actor_messages.h"
#include "tests/game/inventory/tools/tools_test_support.h"

namespace {

using zorva::test::Container;

class WeaponTakeTest : public zorva::test::ToolsTest {
  protected:
    void SetUp() override {
        InitShots(16);
        frameTime = 1.0f / 30.0f;
    }
    void TearDown() override {
        // The behaviour is a member of this fixture and is destroyed before the base class's
        // objects, so the weapons must let go of it first.
        for (auto& object : objects)
            object->runningBehavior = nullptr;
        TermShots();
    }
    // A pistol of `units` bullets, a burst of `burst` and a delay of `delay` s between casts, held with its
    // taken behaviour running, ready; the shot always meets the target 20 m ahead.
    CWeaponObject& Hold(int units, int burst, float delay) {
        CWeaponObject& weapon = Make<CWeaponObject>(
            0x5770 + uint64_t(objects.size()),
            Container(1, zorva::test::Units(units), 12) +
                R"(, {"name": "OneTimeNbBulletsToShoot", "type": "SINT32", "value": )" +
                std::to_string(burst) + R"(}, {"name": "DelayBetween2Shots", "type": "FLOAT", "value": )" +
                std::to_string(delay) + "}");
        weapon.Init();
        weapon.bulletProxy.standard.core.present = true;
        // The behaviour is not loaded from data here, so its class description, owner and link to
        // the weapon are set by hand, and before SetState, which runs on an owned behaviour.
        held.classDesc = &CWeaponTakeBehavior::s_ClassDesc;
        held.owner = &weapon;
        weapon.runningBehavior = &held;
        // The starting state has to agree with the clip, because a reload looks at the state it
        // comes from to choose between its normal and empty forms.
        held.SetState(weapon.IsClipEmpty() ? CWeaponTakeBehavior::kReadyEmpty : CWeaponTakeBehavior::kReady);
        weaponWorld.hits = {{{0, kPhysKindRigid, &target}, {0, 0, 20, 1}, {0, 0, -1, 0}}};
        return weapon;
    }
    void Act(int32_t action) {
        CMsgAHPA message(action);
        held.OnMsgAHPA(nullptr, message);
    }
    // One frame of the held weapon: its cooldown, then its running behaviour's frame.
    void Frame(CWeaponObject& weapon) { weapon.Manage(); }

    CWeaponTakeBehavior held;
    CEntity target;
};

TEST_F(WeaponTakeTest, ABurstOfThreeFiresOnThreeConsecutiveFramesCastingOnlyOnceWhileTheCooldownRuns) {
    // The delay of 1 s far outlasts the five frames of 1/30 s, about 0.17 s in all, so the
    // cooldown set by the first bullet is still running at the end.
    CWeaponObject& weapon = Hold(6, 3, 1.0f);
    Act(2);
    EXPECT_EQ(held.state, CWeaponTakeBehavior::kFiring);
    // Three bullets leave on the first three frames, 6 to 3, then the count stands still. The
    // state remains firing all the same: the end of a burst does not change it, a further action
    // does.
    const int expectedBullets[] = {5, 4, 3, 3, 3};
    for (int frame = 0; frame < 5; ++frame) {
        Frame(weapon);
        EXPECT_EQ(weapon.Ammo()->GetUnitCount(), expectedBullets[frame]) << "frame " << frame;
        EXPECT_EQ(held.state, CWeaponTakeBehavior::kFiring) << "frame " << frame;
    }
    EXPECT_EQ(ShotCount(), 3);
    EXPECT_EQ(weaponWorld.hitTargets.size(), 3u) << "the later bullets reuse the first frame's hits";
    EXPECT_EQ(weaponWorld.sweeps, 1) << "only the first frame casts while the cooldown runs";
    EXPECT_FALSE(held.triggerPending);
    // The count is back at 0 and the trigger no longer pending, so the next pull begins a whole
    // burst.
    EXPECT_EQ(weapon.burstCount, 0);
    // Every shot is heard: at the cast's origin, of the data's radius, intensity and duration.
    ASSERT_EQ(weaponWorld.heard.size(), 3u);
    EXPECT_EQ(weaponWorld.heard[0].hearingFlags, CWeaponTakeBehavior::kShotHeardKind);
    EXPECT_FLOAT_EQ(weaponWorld.heard[0].radius, 100.0f);
    EXPECT_FLOAT_EQ(weaponWorld.heard[0].intensity, 150.0f);
    EXPECT_FLOAT_EQ(weaponWorld.heard[0].duration, 0.2f);
    EXPECT_EQ(weaponWorld.heard[0].source, &weapon);
    EXPECT_EQ(weaponWorld.heard[0].side, -1) << "no holder";
}

TEST_F(WeaponTakeTest, ShotsWaitForTheFiringStateAndAnyOtherActionCancelsThePendingBurst) {
    CWeaponObject& weapon = Hold(6, 3, 0.0f);
    Frame(weapon);
    EXPECT_EQ(ShotCount(), 0) << "ready: the cast runs, nothing is fired";
    // With a delay of 0 no cooldown holds the cast back, so it runs in the ready state too.
    EXPECT_EQ(weaponWorld.sweeps, 1);
    Act(2);
    Frame(weapon);
    EXPECT_EQ(ShotCount(), 1);
    // The action arrives after one bullet of three. The other two are dropped and not saved up, so
    // the clip stays at 5.
    Act(25);
    EXPECT_EQ(held.state, CWeaponTakeBehavior::kReady);
    EXPECT_FALSE(held.triggerPending);
    Frame(weapon);
    Frame(weapon);
    EXPECT_EQ(ShotCount(), 1) << "the burst was cancelled";
    EXPECT_EQ(weapon.Ammo()->GetUnitCount(), 5);
    // The trigger again starts a whole burst afresh.
    Act(2);
    // Four frames fire three bullets and the last adds none: 1 + 3 = 4 shots in total, and 5 - 3 =
    // 2 bullets left.
    for (int frame = 0; frame < 4; ++frame)
        Frame(weapon);
    EXPECT_EQ(ShotCount(), 4);
    EXPECT_EQ(weapon.Ammo()->GetUnitCount(), 2);
}

TEST_F(WeaponTakeTest, TheTriggerOnAnEmptyClipDryFiresWithoutAShotACastOrAStimulus) {
    CWeaponObject& weapon = Hold(0, 1, 0.3f);
    EXPECT_EQ(held.state, CWeaponTakeBehavior::kReadyEmpty);
    Act(2);
    EXPECT_EQ(held.state, CWeaponTakeBehavior::kDryFire);
    Frame(weapon);
    EXPECT_EQ(ShotCount(), 0);
    EXPECT_TRUE(weaponWorld.hitTargets.empty());
    EXPECT_TRUE(weaponWorld.heard.empty());
    // A dry fire sets no delay, just as it casts nothing and makes no sound.
    EXPECT_FLOAT_EQ(weapon.cooldown, 0.0f);
}

TEST_F(WeaponTakeTest, HeroActionsChooseTheStateFromTheClipAndTheStateBefore) {
    const struct {
        int units;
        int32_t before;
        int32_t action;
        int32_t after;
    } kCases[] = {
        {6, CWeaponTakeBehavior::kReady, 2, CWeaponTakeBehavior::kFiring},
        {0, CWeaponTakeBehavior::kReadyEmpty, 2, CWeaponTakeBehavior::kDryFire},
        {6, CWeaponTakeBehavior::kFiring, 3, CWeaponTakeBehavior::kReady},
        {0, CWeaponTakeBehavior::kDryFire, 3, CWeaponTakeBehavior::kReadyEmpty},
        {6, CWeaponTakeBehavior::kReady, 24, CWeaponTakeBehavior::kReload},
        {0, CWeaponTakeBehavior::kReadyEmpty, 24, CWeaponTakeBehavior::kReloadEmpty},
        // Only the empty-ready state reloads as empty: a dry fire's state does not.
        {0, CWeaponTakeBehavior::kDryFire, 24, CWeaponTakeBehavior::kReload},
        {6, CWeaponTakeBehavior::kReady, 26, CWeaponTakeBehavior::kReloadView},
        {0, CWeaponTakeBehavior::kReadyEmpty, 26, CWeaponTakeBehavior::kReloadViewEmpty},
        {6, CWeaponTakeBehavior::kReload, 25, CWeaponTakeBehavior::kReady},
        {0, CWeaponTakeBehavior::kReloadEmpty, 25, CWeaponTakeBehavior::kReadyEmpty},
        {6, CWeaponTakeBehavior::kReloadView, 27, CWeaponTakeBehavior::kReady},
        {0, CWeaponTakeBehavior::kReloadViewEmpty, 27, CWeaponTakeBehavior::kReadyEmpty},
        // Any other action is the taken state's: the state stays.
        {6, CWeaponTakeBehavior::kFiring, 40, CWeaponTakeBehavior::kFiring},
    };
    for (const auto& c : kCases) {
        // Each row passes the one shared behaviour to a new weapon, so its owner is always the
        // weapon of the current row.
        Hold(c.units, 1, 0.3f);
        // Replaces the state Hold picked from the clip, so a row can start in the middle of firing
        // or reloading.
        held.SetState(c.before);
        // Set beforehand to show that an action other than 2 clears it. Action 40 does so too,
        // even though it leaves the state as it was.
        held.triggerPending = true;
        Act(c.action);
        EXPECT_EQ(held.state, c.after) << "action " << c.action << " from " << c.before;
        EXPECT_EQ(held.triggerPending, c.action == 2) << "action " << c.action;
    }
}

TEST(WeaponTakeStates, EachStatePlaysItsOwnTransitionOnTheWeapon) {
    // Indexed by state number, so reordering the states without their records shows up here.
    const int64_t transitions[8] = {30, 36, 31, 37, 32, 40, 41, 42};
    const CBehaviorClassDesc& desc = CWeaponTakeBehavior::s_ClassDesc;
    ASSERT_EQ(desc.stateCount, 8u);
    for (int32_t s = 0; s < 8; ++s) {
        const auto* record = static_cast<const CActorBehaviorStateRecord*>(desc.GetStateRecord(s));
        ASSERT_NE(record, nullptr) << "state " << s;
        EXPECT_EQ(record->value, transitions[s]) << "state " << s;
    }
}

TEST_F(WeaponTakeTest, LoadReadsTheEffectsTheLightAndTheHeardShotWithTheirDefaults) {
    images.push_back(zorva::test::ItemTree(R"(
        {"name": "ShootFireFx", "type": "CarriedFx", "children": [{"name": "Fx", "type": "UINT64", "value": "0x4658495800000002"}]},
        {"name": "ShootFx", "type": "CarriedFx", "children": [{"name": "Fx", "type": "UINT64", "value": "0x4658495800000001"}]},
        {"name": "ShootAiAudioStimulusRadius", "type": "FLOAT", "value": 30.0})"));
    CWeaponTakeBehavior behavior;
    behavior.Load(nullptr, zorva::test::Root(images.back()));
    EXPECT_EQ(behavior.shootFx.shootFireFx.fxId, 0x4658495800000002ull) << "the first key is read too";
    EXPECT_EQ(behavior.shootFx.shootFx.fxId, 0x4658495800000001ull);
    EXPECT_EQ(behavior.shootFx.noAmmoFx.fxId, 0u);
    // The key's 30 replaces the default of 100 that the burst test hears. Intensity, duration and
    // light life span have no key and keep their defaults, and the absent noAmmoFx stays at id 0.
    EXPECT_FLOAT_EQ(behavior.shootFx.stimulusRadius, 30.0f);
    EXPECT_FLOAT_EQ(behavior.shootFx.stimulusIntensity, 150.0f);
    EXPECT_FLOAT_EQ(behavior.shootFx.stimulusDuration, 0.2f);
    EXPECT_FLOAT_EQ(behavior.shootFx.shootLightLifeSpan, 1.0f);
}

}  // namespace
