/*
 * Drives a life system built from small zone records through damage, treatment, passing time and
 * saving, and checks the resulting numbers. Damage becomes an injury kind through a table, a zone
 * is chosen for it by position, and the zone then accepts or refuses the wound; tests enter at
 * each of these stages. Health is 1 minus the sum of ratio times amount over the unhealed wounds,
 * kept within 0 to 1. Treatment acts on the selected zone, so tests set it first. Time passes in
 * frames of 0.05 s through Run, and death is decided there, not when a wound lands.
 */
#include "game/hero/life/hero_life_system.h"

#include <gtest/gtest.h>

#include <cstring>

#include "game/core/progress/cheats.h"
#include "game/core/progress/chunk_stream.h"
#include "life_fixture.h"

namespace life_test {
namespace {

// The origin, where zone 0 stands in the tests that aim at it.
const Vec4 kAt0 = {0, 0, 0, 1};

using LifeSystem = LifeFixture;

TEST_F(LifeSystem, AbsentKeysKeepTheirDefaultsAndZonesReadTheirOwn) {
    // A zone is given as id, x position, maximum kind and neighbours. Zone 1 leaves the last two
    // out and so shows the defaults.
    CHeroLifeSystem& life = Make({{0, 0.0f, 2, {1, 2}}, {1, 1.0f}});
    EXPECT_FLOAT_EQ(life.minorMaximum, 25.0f);
    EXPECT_FLOAT_EQ(life.minorDecaySpeed, 5.0f);
    EXPECT_FLOAT_EQ(life.fleshRatio, 0.1f);
    EXPECT_FLOAT_EQ(life.seriousRatio, 0.3f);
    EXPECT_FLOAT_EQ(life.openRatio, 0.5f);
    EXPECT_FLOAT_EQ(life.deathTime, 60.0f);
    EXPECT_FLOAT_EQ(life.countdownDelay, 2.0f);
    EXPECT_FLOAT_EQ(life.bandageHealTime, 20.0f);
    EXPECT_FLOAT_EQ(life.aggravationDelay, 5.0f);
    EXPECT_FLOAT_EQ(life.aggravationSpeed, 0.05f);
    EXPECT_FLOAT_EQ(life.health, 1.0f);
    // The default selection is zone 3 although this body has only zones 0 and 1, so a selected
    // zone need not exist.
    EXPECT_EQ(life.selectedZone, 3);
    EXPECT_EQ(life.selectionFlag, 1);
    ASSERT_EQ(life.zones.size(), 2u);
    EXPECT_EQ(life.zones[0].maxKind, 2);
    EXPECT_EQ(life.zones[1].maxKind, 4);
    EXPECT_EQ(life.zones[0].localization.neighbours, (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(life.zones[1].linkedZones[2], kNoBodyZone);
    // Zones point back to the system that holds them, so the system has to stay at one address.
    EXPECT_EQ(life.zones[0].lifeSystem, &life);
    // The health floor takes the first hook slot by itself; hooks a test adds come after it.
    EXPECT_EQ(life.acceptanceHooks.slots[0], &LifeHealthFloorHook);
    EXPECT_EQ(life.acceptanceHooks.slots[1], nullptr);
    // The nines mark the output as untouched, so a failed lookup that wrote anything would be
    // seen.
    Vec4 at = {9, 9, 9, 9};
    ASSERT_TRUE(life.GetZonePosition(1, at));
    EXPECT_FLOAT_EQ(at.x, 1.0f);
    at = {9, 9, 9, 9};
    EXPECT_FALSE(life.GetZonePosition(5, at));
    EXPECT_FLOAT_EQ(at.x, 9.0f) << "no such zone leaves the output as it was";
}

TEST_F(LifeSystem, KeysOfTheNodeAreRead) {
    CHeroLifeSystem& life =
        Make({{0, 0.0f}}, Float("MinorWoundsMaxAmmount", 40) + ", " + Float("OpenWoundDeathTime", 3) + ", " +
                              Float("WoundAggravationSpeed", 0.5f) + ", " +
                              Ints("TorsoInjuries", "UINT32", {3, 4}) + ", " +
                              R"({"name": "SeriousWoundsPainFxSound", "type": "UINT64", "value": 77})");
    EXPECT_FLOAT_EQ(life.minorMaximum, 40.0f);
    EXPECT_FLOAT_EQ(life.deathTime, 3.0f);
    EXPECT_FLOAT_EQ(life.aggravationSpeed, 0.5f);
    EXPECT_EQ(life.injuryLists[1], (std::vector<uint32_t>{3, 4}));
    EXPECT_TRUE(life.injuryLists[0].empty());
    // Ids are stored in the order the keys are read. Pain is slot 4 here, though it is played as
    // index 3.
    EXPECT_EQ(life.effectIds[4], 77u);
    EXPECT_EQ(life.effectIds[3], 0u);
}

// Minor damage pools: 12 + 12 is absorbed, one more reaches the maximum of 25 and becomes a flesh wound on
// the nearest zone; between hits the pool decays by 5 a second.
TEST_F(LifeSystem, MinorDamagePoolsUntilItsMaximumThenWoundsTheNearestZone) {
    CHeroLifeSystem& life = Make({{0, 0.0f}, {1, 1.0f}, {2, 2.0f}});
    CLifeHit hit;
    // Zone 1 is 0.2 away, zone 2 is 0.8 and zone 0 is 1.2, so zone 1 is the nearest.
    hit.position = {1.2f, 0, 0, 1};
    // A value below 20 is minor in the default table, so these hits go to the pool and not
    // straight to a zone.
    hit.damageValue = 12.0f;
    EXPECT_TRUE(life.ApplyDamage(hit));
    EXPECT_TRUE(life.ApplyDamage(hit));
    EXPECT_FLOAT_EQ(life.minorAmount, 24.0f);
    EXPECT_EQ(life.CountUntreatedWounds(), 0);
    hit.damageValue = 1.0f;
    EXPECT_TRUE(life.ApplyDamage(hit));
    EXPECT_FLOAT_EQ(life.minorAmount, 0.0f);
    EXPECT_EQ(life.zones[1].kind, kWoundFlesh);
    EXPECT_FLOAT_EQ(life.zones[1].amount, 1.0f);
    // One flesh wound at full amount costs its ratio: 1.0 - 0.1 * 1.0.
    EXPECT_FLOAT_EQ(life.health, 0.9f);
    hit.damageValue = 10.0f;
    life.ApplyDamage(hit);
    // One second takes 5 from the 10 in the pool. The next two seconds would take 10 from the
    // remaining 5, which shows the floor.
    Run(1.0f);
    EXPECT_NEAR(life.minorAmount, 5.0f, 1e-4f);
    Run(2.0f);
    EXPECT_FLOAT_EQ(life.minorAmount, 0.0f) << "the pool stops at 0";
}

// Which kind the table gives: the type's overriding entry, its ranges in order, its default kind; kinds
// outside 1-4 apply nothing.
TEST_F(LifeSystem, TheDamageTableTurnsTypeAndValueIntoTheInjuryKind) {
    CHeroLifeSystem& life = Make({{0, 0.0f}});
    const struct {
        // The lower end of a range belongs to it: 19.9 is still minor and 20.0 is serious. A value
        // past the last range, such as 100, falls back to the default kind 1. Type 7 gives kind 2
        // for any value tried, so its entry overrides the ranges.
        int32_t type;
        float value;
        int32_t kind;
    } cases[] = {{0, 0.0f, 1},   {0, 19.9f, 1}, {0, 20.0f, 3}, {0, 59.0f, 3}, {0, 60.0f, 4},
                 {0, 100.0f, 1}, {3, 40.0f, 3}, {7, 40.0f, 2}, {7, 5.0f, 2}};
    for (const auto& c : cases)
        EXPECT_EQ(life.damageTable.EntryFor(c.type).KindFor(c.value), c.kind) << c.type << " " << c.value;
    // Kind 5 is no wound kind. The damage of 150 lies past the ranges, so the default kind is the
    // one used and the hit must be refused.
    life.damageTable.defaultEntry.defaultInjuryType = 5;
    CLifeHit hit;
    hit.damageValue = 150.0f;
    hit.damageType = 2;
    EXPECT_FALSE(life.ApplyDamage(hit));
    // The type is recorded even though the hit applied nothing.
    EXPECT_EQ(life.lastDamageType, 2);
    EXPECT_EQ(life.zones[0].kind, kWoundNone);
}

TEST_F(LifeSystem, WithoutAPlacedZoneNoWoundIsAppliedButMinorDamageIsStillAbsorbed) {
    // The last field leaves the zone without a place, so no search by position can find it.
    CHeroLifeSystem& life = Make({{0, 0.0f, 4, {}, false}});
    // The pool needs no zone while it stays under its maximum, and 10 is below 25.
    EXPECT_TRUE(life.ApplyInjury(kWoundMinor, kAt0, 10.0f));
    EXPECT_FALSE(life.ApplyInjury(kWoundSerious, kAt0, 40.0f));
    // Both start at 0, a valid zone id, so the check for kNoBodyZone proves that the failed search
    // wrote its result.
    int32_t zone = 0, kind = 0;
    EXPECT_FALSE(life.ChooseZone(kAt0, kWoundSerious, zone, kind));
    EXPECT_EQ(zone, kNoBodyZone);
    EXPECT_EQ(life.zones[0].kind, kWoundNone);
    // Kinds a zone can carry run from flesh to open: minor is too low and 5 too high. These
    // refusals leave the zone free for the flesh wound at the end.
    EXPECT_FALSE(life.ApplyWoundToZone(0, kWoundMinor));
    EXPECT_FALSE(life.ApplyWoundToZone(0, 5));
    EXPECT_FALSE(life.ApplyWoundToZone(7, kWoundFlesh));
    EXPECT_TRUE(life.ApplyWoundToZone(0, kWoundFlesh)) << "a zone id still takes a wound directly";
}

TEST_F(LifeSystem, TheThirdSeriousWoundOpensUnlessAnOpenWoundExists) {
    CHeroLifeSystem& life = Make({{0, 0.0f}, {1, 1.0f}, {2, 2.0f}, {3, 3.0f}, {4, 4.0f}});
    EXPECT_TRUE(life.ApplyWoundToZone(0, kWoundSerious));
    EXPECT_TRUE(life.ApplyWoundToZone(1, kWoundSerious));
    // Two serious wounds leave health at 0.4, and the opened third one would take 0.5, so health
    // is already at 0. Wounds are still accepted, because no update has run to declare the hero
    // dead.
    EXPECT_TRUE(life.ApplyWoundToZone(2, kWoundSerious));
    EXPECT_EQ(life.zones[2].kind, kWoundOpen);
    EXPECT_TRUE(life.ApplyWoundToZone(3, kWoundSerious));
    EXPECT_EQ(life.zones[3].kind, kWoundSerious) << "an open wound exists";
}

TEST_F(LifeSystem, TheNoHandicapCheatAppliesAnOpenWoundAsSerious) {
    CHeroLifeSystem& life = Make({{0, 0.0f}});
    CCheat* cheat = nullptr;
    // The cheat is looked up by id, so its place in the manager's list does not matter.
    for (int32_t i = 0; i < g_CheatManager.Count(); ++i)
        if (g_CheatManager.Cheat(i).id == CheatManager::kNoHandicap) cheat = &g_CheatManager.Cheat(i);
    ASSERT_NE(cheat, nullptr);
    cheat->state = true;
    EXPECT_TRUE(life.ApplyWoundToZone(0, kWoundOpen));
    // The manager is global, so the cheat is switched off right after the one call that needs it;
    // left on, it would change later tests.
    cheat->state = false;
    EXPECT_EQ(life.zones[0].kind, kWoundSerious);
}

TEST_F(LifeSystem, TheChapterForbidsOpenWoundsAndKeepsAMinimumHealth) {
    CHeroLifeSystem& life = Make({{0, 0.0f}, {1, 1.0f}});
    // The chapter is a local, while the fixture keeps a pointer to it until that is cleared at the
    // end of the test.
    CChapter chapter;
    chapters.chapter = &chapter;
    chapter.forbidsOpenWounds = true;
    EXPECT_TRUE(life.ApplyWoundToZone(0, kWoundOpen));
    EXPECT_EQ(life.zones[0].kind, kWoundSerious);
    // The serious wound has cost 0.3. Without this reset the floor would be tested from 0.7
    // instead of 1.0.
    life.Reset();
    chapter.forbidsOpenWounds = false;
    chapter.minHealthRequired = 0.6f;
    EXPECT_FALSE(life.ApplyWoundToZone(0, kWoundOpen)) << "1.0 - 0.5 is below 0.6";
    EXPECT_EQ(life.zones[0].kind, kWoundNone);
    EXPECT_TRUE(life.ApplyWoundToZone(0, kWoundSerious)) << "1.0 - 0.3 is not";
    EXPECT_FLOAT_EQ(life.health, 0.7f);
    EXPECT_FALSE(life.ApplyWoundToZone(1, kWoundSerious)) << "0.7 - 0.3 is";
    EXPECT_EQ(life.zones[1].kind, kWoundNone);
    // Exactly the minimum is enough; a minimum of 0 refuses nothing.
    life.Reset();
    // 0.5 is exact in binary floating point, so this compares the boundary itself and not a
    // rounding error.
    chapter.minHealthRequired = 0.5f;
    EXPECT_TRUE(life.ApplyWoundToZone(0, kWoundOpen)) << "1.0 - 0.5 is not below 0.5";
    chapter.minHealthRequired = 0.0f;
    EXPECT_TRUE(life.ApplyWoundToZone(1, kWoundOpen)) << "health 0.5 - 0.5";
    EXPECT_FLOAT_EQ(life.health, 0.0f);
    chapters.chapter = nullptr;
}

// A zone that carries at most a flesh wound sends a serious one to a neighbour: one that takes it directly
// before a nearer one it would worsen, and any neighbour before a nearer zone that is none.
TEST_F(LifeSystem, ASeriousWoundAimedAtAFleshOnlyZoneGoesToANeighbour) {
    // Zone 0 takes at most a flesh wound. Zone 3 is the nearest other zone, at 0.5, but is not in
    // its neighbour list; zone 1 is a near neighbour and zone 2 a far one.
    CHeroLifeSystem& life = Make({{0, 0.0f, 2, {1, 2}}, {1, 1.0f}, {2, 5.0f}, {3, 0.5f}});
    // Zone 1 now has a serious wound, so another serious one could only worsen it. Zone 2, though
    // at 5.0, still takes one as it is.
    ASSERT_TRUE(life.ApplyWoundToZone(1, kWoundSerious));
    int32_t zone = 0, kind = 0;
    ASSERT_TRUE(life.ChooseZone(kAt0, kWoundSerious, zone, kind));
    EXPECT_EQ(zone, 2);
    EXPECT_EQ(kind, kWoundSerious);
    // Without the direct neighbour the nearer one is worsened by one kind.
    life.zones[2].maxKind = 2;
    ASSERT_TRUE(life.ChooseZone(kAt0, kWoundSerious, zone, kind));
    EXPECT_EQ(zone, 1);
    EXPECT_EQ(kind, kWoundOpen);
    // A flesh wound stays on the zone aimed at.
    ASSERT_TRUE(life.ChooseZone(kAt0, kWoundFlesh, zone, kind));
    EXPECT_EQ(zone, 0);
    EXPECT_EQ(kind, kWoundFlesh);
    // The same choice again, this time carried out: ChooseZone alone reports a zone and kind but
    // changes no zone.
    EXPECT_TRUE(life.ApplyInjury(kWoundSerious, kAt0, 40.0f));
    EXPECT_EQ(life.zones[0].kind, kWoundNone) << "never more than its maximum";
    EXPECT_EQ(life.zones[1].kind, kWoundOpen);
}

TEST_F(LifeSystem, ARefusedWoundChangesNothingAndNotifiesNobody) {
    CHeroLifeSystem& life = Make({{0, 0.0f}});
    // The listeners capture nothing, so the counter they share has to be static. It keeps its
    // value between runs and is therefore cleared by hand.
    static int heard;
    heard = 0;
    // The wound listener adds 1 and the health listener 10, so 11 means that each was told exactly
    // once.
    life.woundListeners.Add([](CHeroLifeSystem&, CBodyZone*, bool) { ++heard; });
    life.healthListeners.Add([](CHeroLifeSystem&, CBodyZone*, bool) { heard += 10; });
    ASSERT_TRUE(life.ApplyWoundToZone(0, kWoundSerious));
    EXPECT_EQ(heard, 11);
    EXPECT_FALSE(life.ApplyWoundToZone(0, kWoundFlesh)) << "not worse than the wound it has";
    EXPECT_FALSE(life.ApplyWoundToZone(0, kWoundSerious));
    EXPECT_EQ(heard, 11);
    // An open wound is worse than the serious one and would be accepted, so the refusal comes from
    // this hook.
    EXPECT_TRUE(life.acceptanceHooks.Add([](CHeroLifeSystem&, CBodyZone&, int32_t&) { return false; }));
    EXPECT_FALSE(life.ApplyWoundToZone(0, kWoundOpen));
    EXPECT_EQ(life.zones[0].kind, kWoundSerious);
    EXPECT_EQ(heard, 11);
    // Eight slots: the ninth registration is dropped.
    for (int32_t i = 2; i < 8; ++i)
        EXPECT_TRUE(life.treatmentListeners.Add([](CHeroLifeSystem&, CBodyZone*, bool) {}));
    EXPECT_TRUE(life.treatmentListeners.Add([](CHeroLifeSystem&, CBodyZone*, bool) {}));
    EXPECT_TRUE(life.treatmentListeners.Add([](CHeroLifeSystem&, CBodyZone*, bool) {}));
    EXPECT_FALSE(life.treatmentListeners.Add([](CHeroLifeSystem&, CBodyZone*, bool) {}));
}

TEST_F(LifeSystem, SprayingASeriousWoundBelowZeroHealsItOnceAndExactlyZeroDoesNot) {
    CHeroLifeSystem& life = Make({{0, 0.0f}, {1, 1.0f}});
    static bool lastRestored;
    life.treatmentListeners.Add([](CHeroLifeSystem&, CBodyZone*, bool restored) { lastRestored = restored; });
    life.ApplyWoundToZone(0, kWoundSerious);
    life.selectedZone = 0;
    // Mode 0 is the spray, and its strength is taken off the amount: 1.0 - 0.6 leaves 0.4, so the
    // wound now costs 0.3 * 0.4 = 0.12 health.
    EXPECT_TRUE(life.TreatSelectedWound(0, 0.6f));
    EXPECT_TRUE(lastRestored);
    EXPECT_FLOAT_EQ(life.zones[0].amount, 0.4f);
    EXPECT_NEAR(life.health, 1.0f - 0.3f * 0.4f, 1e-5f);
    EXPECT_EQ(life.zones[0].healed, 0);
    // 0.4 - 0.6 falls below 0, which heals the wound. The stored amount is held at 0, and the two
    // relief effects play.
    EXPECT_TRUE(life.TreatSelectedWound(0, 0.6f));
    EXPECT_EQ(life.zones[0].healed, 1);
    EXPECT_FLOAT_EQ(life.zones[0].amount, 0.0f);
    EXPECT_EQ(life.effectPlays[0], 1u);
    EXPECT_EQ(life.effectPlays[1], 1u);
    EXPECT_FALSE(life.TreatSelectedWound(0, 0.6f)) << "amount 0";
    // The listener hears of the refused treatment as well, with false.
    EXPECT_FALSE(lastRestored);
    EXPECT_EQ(life.effectPlays[0], 1u);
    EXPECT_FLOAT_EQ(life.health, 1.0f);
    // To exactly 0: no longer in need of care, but not healed.
    life.ApplyWoundToZone(1, kWoundFlesh);
    life.selectedZone = 1;
    // 1.0 - 1.0 is exactly 0 and not below it, so the wound stops needing care without counting as
    // healed.
    EXPECT_TRUE(life.TreatSelectedWound(0, 1.0f));
    EXPECT_FLOAT_EQ(life.zones[1].amount, 0.0f);
    EXPECT_EQ(life.zones[1].healed, 0);
    EXPECT_EQ(life.effectPlays[0], 1u);
    EXPECT_FALSE(life.NeedsCare(1));
    EXPECT_FALSE(life.TreatSelectedWound(0, 0.0f));
    EXPECT_FALSE(life.TreatSelectedWound(2, 1.0f)) << "an unknown mode";
    life.selectedZone = 5;
    EXPECT_FALSE(life.TreatSelectedWound(0, 1.0f)) << "no such zone";
}

// A sprayed open wound stands still for the aggravation delay, then grows by the aggravation speed; each
// spraying plays the pain effect and the first growth after one the growing effect.
TEST_F(LifeSystem, SprayingAnOpenWoundHoldsItForTheDelayThenItGrows) {
    // A speed of 0.1 instead of the default 0.05 makes the growth easy to tell from the tolerance.
    CHeroLifeSystem& life = Make({{0, 0.0f}}, Float("WoundAggravationSpeed", 0.1f));
    life.ApplyWoundToZone(0, kWoundOpen);
    life.selectedZone = 0;
    // Strengths add up over sprayings: 1.0 - 0.5 - 0.25 leaves 0.25.
    EXPECT_TRUE(life.TreatSelectedWound(0, 0.5f));
    EXPECT_TRUE(life.TreatSelectedWound(0, 0.25f));
    EXPECT_EQ(life.effectPlays[3], 2u);
    EXPECT_FLOAT_EQ(life.zones[0].amount, 0.25f);
    EXPECT_FALSE(life.HasPendingOpenWound()) << "its timer runs";
    // Exactly the default delay of 5 s. The amount has not moved yet and the growing effect has
    // not played.
    Run(5.0f);
    EXPECT_FLOAT_EQ(life.zones[0].amount, 0.25f);
    EXPECT_EQ(life.effectPlays[6], 0u);
    Run(2.0f);
    // Two seconds at 0.1 add 0.2. One frame adds 0.005, so the tolerance allows for about two
    // frames around the end of the delay.
    EXPECT_NEAR(life.zones[0].amount, 0.25f + 0.2f, 0.011f);
    EXPECT_EQ(life.effectPlays[6], 1u);
    EXPECT_TRUE(life.HasPendingOpenWound());
    EXPECT_NEAR(life.health, 1.0f - 0.5f * life.zones[0].amount, 1e-5f);
    // Ten more seconds would add 1.0 to about 0.45, so the cap is reached.
    Run(10.0f);
    EXPECT_FLOAT_EQ(life.zones[0].amount, 1.0f) << "at most 1";
    EXPECT_EQ(life.zones[0].healed, 0) << "an open wound sprayed heals only by a bandage";
}

TEST_F(LifeSystem, BandagingAnOpenWoundTwiceSucceedsOnceAndPlaysItsEffectsEachTime) {
    CHeroLifeSystem& life = Make({{0, 0.0f}, {1, 1.0f}});
    life.ApplyWoundToZone(1, kWoundSerious);
    life.selectedZone = 1;
    EXPECT_FALSE(life.TreatSelectedWound(1, 1.0f)) << "only an open wound takes a bandage";
    // A bandage refused for the wrong kind plays nothing, unlike one refused because the wound is
    // already bandaged.
    EXPECT_EQ(life.effectPlays[4], 0u);
    life.ApplyWoundToZone(0, kWoundOpen);
    life.selectedZone = 0;
    EXPECT_TRUE(life.TreatSelectedWound(1, 1.0f));
    EXPECT_EQ(life.zones[0].bandaged, 1);
    EXPECT_EQ(life.zones[0].healed, 1);
    // The call fails because the bandage is on already, yet its effects play again. A return of
    // false therefore does not mean that nothing happened.
    EXPECT_FALSE(life.TreatSelectedWound(1, 1.0f));
    EXPECT_EQ(life.effectPlays[4], 2u);
    EXPECT_EQ(life.effectPlays[5], 2u);
    EXPECT_FALSE(life.TreatSelectedWound(0, 0.5f)) << "a bandaged wound takes no spray";
    // The bandaged wound costs no health any more; what is missing is the serious wound of zone 1.
    EXPECT_FLOAT_EQ(life.health, 1.0f - 0.3f);
    // A new wound takes the bandage off.
    EXPECT_TRUE(life.ApplyWoundToZone(0, kWoundFlesh));
    EXPECT_EQ(life.zones[0].bandaged, 0);
}

// An open wound runs the countdown of the death time and the delay; spraying pauses it, bandaging ends it
// and the next open wound takes over with a fresh countdown; at 0 the hero bleeds to death.
TEST_F(LifeSystem, AnUntreatedOpenWoundCountsDownToDeath) {
    CHeroLifeSystem& life =
        Make({{0, 0.0f}, {1, 1.0f}}, Float("OpenWoundDeathTime", 2) + ", " + Float("CountdownDelay", 0.5f) +
                                         ", " + Float("OpenWoundRatio", 0.2f));
    life.ApplyWoundToZone(0, kWoundOpen);
    EXPECT_EQ(life.pendingOpenWound, &life.zones[0]);
    // Death time plus delay: 2 + 0.5.
    EXPECT_FLOAT_EQ(life.countdown, 2.5f);
    life.ApplyWoundToZone(1, kWoundOpen);
    EXPECT_EQ(life.pendingOpenWound, &life.zones[0]) << "the first keeps the countdown";
    Run(1.0f);
    EXPECT_NEAR(life.countdown, 1.5f, 1e-4f);
    life.selectedZone = 0;
    EXPECT_TRUE(life.TreatSelectedWound(1, 1.0f));
    // The zone whose bandage ended the countdown hands it on at once, and the time restarts at 2.5
    // instead of going on from 1.5.
    EXPECT_EQ(life.pendingOpenWound, &life.zones[1]);
    EXPECT_FLOAT_EQ(life.countdown, 2.5f);
    life.selectedZone = 1;
    // Even a light spray starts the aggravation timer, and its 5 s outlast the second that runs
    // next.
    EXPECT_TRUE(life.TreatSelectedWound(0, 0.1f));
    Run(1.0f);
    EXPECT_FLOAT_EQ(life.countdown, 2.5f) << "paused while its timer runs";
    // The timer is cleared by hand to skip its remaining seconds, so the countdown runs again from
    // the full 2.5.
    life.zones[1].aggravationTimer = 0.0f;
    // This leaves 0.15 s, so the hero is still alive; the next 0.2 s go past the end.
    Run(2.35f);
    EXPECT_EQ(life.dead, 0);
    Run(0.2f);
    EXPECT_EQ(life.dead, 1);
    EXPECT_FLOAT_EQ(life.countdown, 0.0f);
    EXPECT_EQ(life.pendingOpenWound, nullptr);
    life.Reset();
    EXPECT_EQ(life.dead, 0);
    EXPECT_FLOAT_EQ(life.health, 1.0f);
    EXPECT_EQ(life.zones[1].kind, kWoundNone);
    EXPECT_EQ(life.effectStops[0], 2u) << "the first reset and this one";
}

// The gauge's side of the countdown, as the inventory menu answers it.
struct GaugeRecord {
    // The test sets opening and shown to play the gauge's answers, while requests, closes and
    // times record what the life system asked of it.
    bool opening = false;
    bool shown = false;
    int requests = 0;
    int closes = 0;
    std::vector<float> times;
};
// The gauge functions capture nothing, so they reach the current test's record through this
// pointer.
GaugeRecord* s_gauge = nullptr;

// Crossing the shown range asks for the gauge once; the countdown waits while the gauge opens, then sets its
// time every frame; bandaged, the bleeding ends and the shown gauge closes, once.
TEST_F(LifeSystem, TheCountdownWaitsForTheGaugeSetsItsTimeAndClosesItWhenTheBleedingEnds) {
    GaugeRecord gauge;
    s_gauge = &gauge;
    // The gauge functions are static and shared by all life systems, so the old set is kept and
    // put back at the end.
    CHeroLifeSystem::HemoGauge saved = CHeroLifeSystem::s_hemo;
    CHeroLifeSystem::s_hemo.opening = [] { return s_gauge->opening; };
    CHeroLifeSystem::s_hemo.request = [] { ++s_gauge->requests; };
    CHeroLifeSystem::s_hemo.setTime = [](float t) { s_gauge->times.push_back(t); };
    CHeroLifeSystem::s_hemo.shown = [] { return s_gauge->shown; };
    CHeroLifeSystem::s_hemo.close = [] { ++s_gauge->closes; };
    CHeroLifeSystem& life =
        Make({{0, 0.0f}}, Float("OpenWoundDeathTime", 2) + ", " + Float("CountdownDelay", 0.525f));
    life.ApplyWoundToZone(0, kWoundOpen);
    Run(0.5f);
    EXPECT_EQ(gauge.requests, 0);
    EXPECT_TRUE(gauge.times.empty()) << "above the shown range";
    Run(0.05f);
    EXPECT_EQ(gauge.requests, 1) << "the frame that crosses 2 s asks";
    EXPECT_TRUE(gauge.times.empty());
    gauge.opening = gauge.shown = true;
    // Twenty frames pass, but the countdown stays where the crossing frame left it.
    Run(1.0f);
    EXPECT_NEAR(life.countdown, 1.975f, 1e-4f) << "the opening gauge holds the countdown";
    EXPECT_TRUE(gauge.times.empty());
    gauge.opening = false;
    // Ten frames of counting, each sending the time after its step: from 1.975 - 0.05 = 1.925 down
    // to 1.475.
    Run(0.5f);
    ASSERT_EQ(gauge.times.size(), 10u) << "one time a frame";
    EXPECT_NEAR(gauge.times.front(), 1.925f, 1e-4f);
    EXPECT_NEAR(gauge.times.back(), 1.475f, 1e-4f);
    EXPECT_EQ(gauge.requests, 1);
    EXPECT_EQ(gauge.closes, 0);
    life.selectedZone = 0;
    EXPECT_TRUE(life.TreatSelectedWound(1, 1.0f));
    // Four frames follow the bandage, and shown keeps answering true, so a close sent per frame
    // would count four.
    Run(0.2f);
    EXPECT_EQ(gauge.closes, 1);
    EXPECT_EQ(gauge.times.size(), 10u);
    EXPECT_EQ(life.dead, 0);
    // Run out: the last time is 0, then the gauge goes.
    gauge = GaugeRecord{};
    // The assignment above replaced the record's contents and not its address, so s_gauge still
    // points to it.
    gauge.shown = true;
    life.ApplyWoundToZone(0, kWoundOpen);
    // Longer than the 2.525 s of the fresh countdown that the new wound has started.
    Run(3.0f);
    EXPECT_EQ(life.dead, 1);
    ASSERT_FALSE(gauge.times.empty());
    EXPECT_FLOAT_EQ(gauge.times.back(), 0.0f);
    EXPECT_EQ(gauge.closes, 1);
    // A countdown that lands on 0 exactly ends in that frame.
    gauge = GaugeRecord{};
    // The run before ended in death, so the system is reset before another wound starts a
    // countdown.
    life.Reset();
    life.ApplyWoundToZone(0, kWoundOpen);
    // One frame's length, so the single step gives 0.05 - 0.05 = 0 and that 0 is the only time
    // sent.
    life.countdown = 0.05f;
    Run(0.05f);
    EXPECT_EQ(life.dead, 1);
    EXPECT_EQ(gauge.times, std::vector<float>{0.0f});
    CHeroLifeSystem::s_hemo = saved;
    s_gauge = nullptr;
}

TEST_F(LifeSystem, HealthAtZeroKillsTheHero) {
    // Two open wounds at 0.6 would cost 1.2, more than the whole health.
    CHeroLifeSystem& life = Make({{0, 0.0f}, {1, 1.0f}}, Float("OpenWoundRatio", 0.6f));
    life.ApplyWoundToZone(0, kWoundOpen);
    life.ApplyWoundToZone(1, kWoundOpen);
    EXPECT_FLOAT_EQ(life.health, 0.0f) << "kept within 0..1";
    EXPECT_EQ(life.dead, 0);
    // The countdown has hardly begun, so this single frame kills through health alone.
    life.Update();
    EXPECT_EQ(life.dead, 1);
}

// While the camera (or a cinematic) stops the wounds nothing grows, decays or counts down.
TEST_F(LifeSystem, AStoppingCameraFreezesGrowthDecayAndCountdown) {
    CHeroLifeSystem& life = Make({{0, 0.0f}});
    static bool stops;
    // Static for the same reason as other state read by a function without captures, and set here
    // because it outlives the test.
    stops = true;
    life.cameraStopsWounds = [] { return stops; };
    life.ApplyWoundToZone(0, kWoundOpen);
    // Half an amount leaves room to grow; a fresh wound at 1 is at its cap and would look frozen
    // anyway.
    life.zones[0].amount = 0.5f;
    life.minorAmount = 10.0f;
    Run(2.0f);
    EXPECT_FLOAT_EQ(life.zones[0].amount, 0.5f);
    EXPECT_FLOAT_EQ(life.minorAmount, 10.0f);
    // The default death time of 60 plus the delay of 2, untouched after two seconds.
    EXPECT_FLOAT_EQ(life.countdown, 62.0f);
    stops = false;
    Run(1.0f);
    // One second at the default speeds: 0.5 + 0.05 for the wound, 10 - 5 for the pool and 62 - 1
    // for the countdown.
    EXPECT_NEAR(life.zones[0].amount, 0.55f, 1e-4f);
    EXPECT_NEAR(life.minorAmount, 5.0f, 1e-4f);
    EXPECT_NEAR(life.countdown, 61.0f, 1e-3f);
}

// The chunk: header, length 1 + 3 per zone, the zone count, then per zone kind, amount and the bandage
// byte with three zero fillers; an open wound is saved as serious, a healed one as none with its amount.
TEST_F(LifeSystem, TheSaveChunkHoldsEachZonesStateAndRestoresIt) {
    CHeroLifeSystem& life = Make({{0, 0.0f}, {1, 1.0f}, {2, 2.0f}});
    life.ApplyWoundToZone(0, kWoundOpen);
    life.selectedZone = 0;
    // Leaves zone 0 open with 0.75, so its saved kind and amount both differ from a fresh wound's.
    life.TreatSelectedWound(0, 0.25f);
    life.ApplyWoundToZone(1, kWoundOpen);
    life.selectedZone = 1;
    life.TreatSelectedWound(1, 1.0f);
    // Set directly, because treatment does not put a bandage on a flesh wound. This way an
    // unhealed zone carries the bandage byte into the chunk.
    life.zones[2].kind = kWoundFlesh;
    life.zones[2].amount = 0.5f;
    life.zones[2].bandaged = 1;
    CChunkWriter stream;
    ASSERT_TRUE(stream.Create(4096));
    life.SaveContext(stream);
    const uint32_t* chunk = stream.FindChunk(nullptr, CHeroLifeSystem::kSaveTag, stream.Root());
    ASSERT_NE(chunk, nullptr);
    EXPECT_EQ(chunk[0], 0x01484C53u);
    // One word for the count plus three words for each of the three zones.
    EXPECT_EQ(ChunkLengthOf(chunk), 10u);
    EXPECT_TRUE(IsDataChunk(chunk));
    const float amounts[3] = {0.75f, 1.0f, 0.5f};
    // The amounts are compared as raw bits, so they must be stored exactly and not just nearly.
    uint32_t bits[3];
    std::memcpy(bits, amounts, sizeof bits);
    // After the count come three words a zone: 3, 0.75, 0 for the open wound saved as serious; 0,
    // 1.0, 0 for the healed one, whose bandage is not kept; 2, 0.5, 1 for the bandaged flesh
    // wound.
    const uint32_t expected[10] = {3, 3, bits[0], 0, 0, bits[1], 0, 2, bits[2], 1};
    // The data starts after two header words, the tag and the length.
    for (int32_t i = 0; i < 10; ++i)
        EXPECT_EQ(chunk[2 + i], expected[i]) << "word " << i;

    // The wounds are wiped and the dead flag is set, so what is checked below has to come from the
    // restore.
    life.Reset();
    life.dead = 1;
    life.RestoreContext(stream);
    EXPECT_EQ(life.dead, 0);
    EXPECT_EQ(life.zones[0].kind, kWoundSerious);
    EXPECT_FLOAT_EQ(life.zones[0].amount, 0.75f);
    EXPECT_EQ(life.zones[0].bandaged, 0);
    EXPECT_EQ(life.zones[0].healed, 0);
    EXPECT_EQ(life.zones[1].kind, kWoundNone);
    // The healed zone gets its amount back but no kind, so it costs nothing; the health below
    // counts only zones 0 and 2.
    EXPECT_FLOAT_EQ(life.zones[1].amount, 1.0f);
    EXPECT_EQ(life.zones[2].bandaged, 1);
    EXPECT_NEAR(life.health, 1.0f - 0.3f * 0.75f - 0.1f * 0.5f, 1e-5f);
    // The open wound came back as serious, so no countdown starts after loading.
    EXPECT_EQ(life.pendingOpenWound, nullptr);

    // Another zone count restores nothing, and the restore still clears the dead flag and the health.
    CHeroLifeSystem other;
    // Two zones against the three in the chunk.
    other.zones.resize(2);
    other.health = 0.2f;
    other.dead = 1;
    other.RestoreContext(stream);
    EXPECT_EQ(other.zones[0].kind, kWoundNone);
    EXPECT_FLOAT_EQ(other.health, 1.0f);
    EXPECT_EQ(other.dead, 0);
}

}  // namespace
}  // namespace life_test
