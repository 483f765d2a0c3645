#include "game/hero/base/fight_lock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/platform/memory/memlib.h"
#include "game/hero/entity/hero_entity.h"
#include "game/objects/hashes.h"
#include "game/objects/pooled_list.h"
#include "game/objects/registry/object_host.h"
#include "game/objects/registry/object_managers.h"
#include "game/resources/global_game_data.h"

namespace fight_lock_test {
namespace {

// A creature that answers what the test sets and notes the state it is sent to.
class FakeCreature : public CEntity, public IFightLockCreature {
  public:
    Vec4 FightAimPoint() const override {
        Vec4 p = worldMatrix.r[3];
        p.y += 1.0f;
        return p;
    }
    float FightTicketCost() const override { return cost; }
    float& FightAttackCoolDown() override { return coolDown; }
    float& FightRefusedSince() override { return refusedSince; }
    float& FightRefusedDuration() override { return refusedDuration; }
    CEntity* FightTarget() const override { return target; }
    float FightTimeSinceAttackedTarget() const override { return sinceAttack; }
    bool IsAttackingHero() const override { return attacking; }
    bool IsHumanZ() const override { return humanZ; }
    bool IsRatz() const override { return ratz; }
    bool IsLivingDead() const override { return livingDead; }
    bool IsFightBusy() const override { return busy; }
    bool RefusesLock() const override { return noLock; }
    bool IsInModuleStateFor(int32_t state, float seconds) const override {
        return state == moduleState && moduleTime >= seconds;
    }

    void Place(float x, float y, float z) { worldMatrix.r[3] = {x, y, z, 1.0f}; }

    float cost = 1.0f;
    float coolDown = 0.0f;
    float refusedSince = 0.0f;
    float refusedDuration = 0.0f;
    CEntity* target = nullptr;
    float sinceAttack = 100.0f;
    bool attacking = false;
    bool humanZ = true;
    bool ratz = false;
    bool livingDead = false;
    bool busy = false;
    bool noLock = false;
    int32_t moduleState = -1;
    float moduleTime = 0.0f;
};

int g_rays = 0;
bool g_blocked = false;
bool CountingRay(const Vec4&, const Vec4&, const CEntity*, const CEntity*) {
    ++g_rays;
    return g_blocked;
}

// A behaviour of the creatures' attack class, whose state the lock may change.
CActorBehaviorStateRecord g_attackStates[31] = {};
CBehaviorClassDesc g_attackClass = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("NPAB"),
    .defaultStartState = 0,
    .stateCount = 31,
    .stateTable = g_attackStates,
};

class FightLockTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(g_MemoryLib.Init());
        PointerNodePool().Create(64, sizeof(PooledListNode));
        BindObjectHost(&frameTime_, &paused_, nullptr);
        BindGameAbsoluteTime(&now_);
        g_rays = 0;
        g_blocked = false;
        lock_.SetRay(&CountingRay);
        lock_.Init(&hero_);
        lock_.RestoreLimits();
    }
    void TearDown() override {
        lock_.Term();
        creatures_.clear();
        BindGameAbsoluteTime(nullptr);
        BindObjectHost(nullptr, nullptr, nullptr);
        PointerNodePool().Destroy();
        EXPECT_TRUE(g_MemoryLib.Term());
    }
    FakeCreature& Creature(float x, float y, float z) {
        creatures_.push_back(std::make_unique<FakeCreature>());
        FakeCreature& c = *creatures_.back();
        c.Place(x, y, z);
        c.stateFlags |= kEntityEnabled;
        c.permissionsC = kAllClientLists;
        c.SetManager(&g_ActorManager);
        EXPECT_TRUE(c.JoinList(3));
        return c;
    }
    float Score(const CEntity& c) const { return lock_.Find(&c)->score; }

    float frameTime_ = 0.5f;
    bool paused_ = false;
    float now_ = 10.0f;
    VoskarEntity hero_;
    CFightLock lock_;
    std::vector<std::unique_ptr<FakeCreature>> creatures_;
};

TEST_F(FightLockTest, InitStartsEmptyWithThePoolAndTheGlobalMaximums) {
    EXPECT_EQ(lock_.Count, 0);
    EXPECT_EQ(lock_.Active, 1);
    EXPECT_EQ(lock_.Hero, &hero_);
    ASSERT_NE(lock_.Pool, nullptr);
    EXPECT_EQ(lock_.MaxAttackers, 1);
    EXPECT_FLOAT_EQ(lock_.MaxTicketCostSum, 4.0f);
    FakeCreature& a = Creature(0, 0, 5);
    lock_.Register(&a);
    lock_.Register(&a);
    EXPECT_EQ(lock_.Count, 1);
    lock_.Init(&hero_);
    EXPECT_EQ(lock_.Count, 0);
    EXPECT_FALSE(lock_.Contains(&a));
    EXPECT_EQ(lock_.GetIndex(&a), -1);
}

// Scores at 5 m straight ahead with the default tuning: 10 x (1 - 5/15) + 8 = 14.667, and the factors.
TEST_F(FightLockTest, ScoresAddDistanceAndAngleThenBonusesThenFactors) {
    struct Case {
        const char* what;
        bool ratz, livingDead, attacking, current;
        float invalidation, score, invalidationAfter;
    } cases[] = {
        {"plain", false, false, false, false, 0.0f, 14.6667f, 0.0f},
        {"current target", false, false, false, true, 0.0f, 17.6667f, 0.0f},
        {"attacking", false, false, true, false, 0.0f, 16.6667f, 0.0f},
        {"ratz", true, false, false, false, 0.0f, 0.146667f, 0.0f},
        {"living dead", false, true, false, false, 0.0f, 0.733333f, 0.0f},
        {"invalidated", false, false, false, false, 1.0f, 1.46667f, 0.75f},
    };
    for (const Case& c : cases) {
        lock_.Init(&hero_);
        lock_.Armed = 0;  // Init keeps the last frame's
        FakeCreature& creature = Creature(0, 0, 5);
        creature.ratz = c.ratz;
        creature.humanZ = !c.ratz;
        creature.livingDead = c.livingDead;
        creature.attacking = c.attacking;
        lock_.Register(&creature);
        if (c.current) lock_.Update(true);  // becomes the current target
        lock_.Find(&creature)->invalidation = c.invalidation;
        lock_.Update(c.current);
        EXPECT_NEAR(Score(creature), c.score, 1e-4) << c.what;
        // 0.5 per second over a frame of 0.5 s.
        EXPECT_FLOAT_EQ(lock_.Find(&creature)->invalidation, c.invalidationAfter) << c.what;
    }
}

TEST_F(FightLockTest, InvalidationDecaysToHalfAfterOneSecond) {
    FakeCreature& creature = Creature(0, 0, 5);
    lock_.Register(&creature);
    lock_.Find(&creature)->invalidation = 1.0f;
    lock_.Update(false);
    lock_.Update(false);
    EXPECT_FLOAT_EQ(lock_.Find(&creature)->invalidation, 0.5f);
}

TEST_F(FightLockTest, AngleAndDistanceScoresAreClamped) {
    FakeCreature& behind = Creature(0, 0, -20);  // beyond the distance range, 180 degrees away
    FakeCreature& side = Creature(7.5f, 0, 0);   // half the range, 90 degrees away
    lock_.Register(&behind);
    lock_.Register(&side);
    lock_.Update(false);
    EXPECT_FLOAT_EQ(Score(behind), 0.0f);
    EXPECT_NEAR(Score(side), 5.0f, 1e-4);
    // One standing on the hero has no direction: full points for both, counted as straight ahead.
    FakeCreature& on = Creature(0, 0, 0);
    lock_.Register(&on);
    lock_.Update(false);
    EXPECT_FLOAT_EQ(Score(on), 18.0f);
}

// Rejection has a hysteresis (accepted within 18 m, rejected beyond 22 m) and a height limit of 8 m.
TEST_F(FightLockTest, EligibilityKeepsRejectedAndAcceptedApartBetween18And22Metres) {
    FakeCreature& c = Creature(0, 0, 20);
    lock_.Register(&c);
    CFightLockEntry& entry = *lock_.Find(&c);
    entry.rejected = 1;
    EXPECT_FALSE(lock_.IsEligible(entry));
    lock_.Update(true);
    EXPECT_EQ(entry.rejected, 1);
    EXPECT_FLOAT_EQ(entry.hiddenTime, 1000.0f);
    entry.rejected = 0;
    EXPECT_TRUE(lock_.IsEligible(entry));
    lock_.Update(true);
    EXPECT_EQ(entry.rejected, 0);
    c.Place(0, 0, 16);
    entry.rejected = 1;
    EXPECT_TRUE(lock_.IsEligible(entry));
    c.Place(0, 0, 23);
    entry.rejected = 0;
    EXPECT_FALSE(lock_.IsEligible(entry));
    c.Place(0, 8.5f, 3);
    EXPECT_FALSE(lock_.IsEligible(entry));
    c.Place(0, 7.5f, 3);
    EXPECT_TRUE(lock_.IsEligible(entry));
}

TEST_F(FightLockTest, IneligibleCreatures) {
    struct Case {
        const char* what;
        void (*set)(FakeCreature&);
        bool whenCurrent;
    } cases[] = {
        {"busy", [](FakeCreature& c) { c.busy = true; }, false},
        {"cooling down", [](FakeCreature& c) { c.coolDown = 0.5f; }, false},
        {"no lock", [](FakeCreature& c) { c.noLock = true; }, false},
        {"frozen", [](FakeCreature& c) { c.stateFlags |= kEntityCinematicFrozen; }, false},
        {"out of list 3", [](FakeCreature& c) { c.LeaveList(3); }, false},
        {"humanZ let go", [](FakeCreature& c) { c.moduleState = 21, c.moduleTime = 2.5f; }, true},
        {"ratz let go",
         [](FakeCreature& c) { c.ratz = true, c.humanZ = false, c.moduleState = 21, c.moduleTime = 0.5f; },
         true},
    };
    for (const Case& k : cases) {
        lock_.Init(&hero_);
        FakeCreature& c = Creature(0, 0, 5);
        lock_.Register(&c);
        lock_.Update(true);
        ASSERT_EQ(lock_.GetCurrentEntity(), &c);
        if (!k.whenCurrent) lock_.Current = nullptr;
        EXPECT_TRUE(lock_.IsEligible(*lock_.Find(&c))) << k.what;
        k.set(c);
        EXPECT_FALSE(lock_.IsEligible(*lock_.Find(&c))) << k.what;
    }
    // Busy is asked only of the others; a short let-go is none.
    lock_.Init(&hero_);
    FakeCreature& current = Creature(0, 0, 5);
    lock_.Register(&current);
    lock_.Update(true);
    current.busy = true;
    current.moduleState = 21;
    current.moduleTime = 2.4f;
    EXPECT_TRUE(lock_.IsEligible(*lock_.Find(&current)));
}

TEST_F(FightLockTest, AHiddenCreatureIsRejectedAfterTwoSecondsAndTheLockLetsGo) {
    FakeCreature& c = Creature(0, 0, 5);
    lock_.Register(&c);
    lock_.Update(true);
    EXPECT_EQ(lock_.GetCurrentEntity(), &c);
    EXPECT_TRUE(lock_.IsLocking());
    EXPECT_EQ(hero_.fightLockTarget.value, &c);
    EXPECT_EQ(g_FightLockTarget.value, &c);
    EXPECT_FLOAT_EQ(lock_.Find(&c)->hiddenTime, 0.0f);
    g_blocked = true;
    for (int i = 0; i < 4; ++i)
        lock_.Update(true);
    EXPECT_FLOAT_EQ(lock_.Find(&c)->hiddenTime, 2.0f);
    EXPECT_EQ(lock_.Find(&c)->rejected, 0);  // not beyond 2 s yet
    lock_.Update(true);
    EXPECT_EQ(lock_.Find(&c)->rejected, 1);
    EXPECT_EQ(lock_.GetCurrentEntity(), nullptr);
    EXPECT_EQ(lock_.Active, 0);
    EXPECT_FALSE(lock_.IsLocking());
    EXPECT_EQ(hero_.fightLockTarget.value, nullptr);
    EXPECT_EQ(g_FightLockTarget.value, nullptr);
}

TEST_F(FightLockTest, ANoLockCreatureIsNeverSeenAndNoRayIsCast) {
    FakeCreature& c = Creature(0, 0, 5);
    c.noLock = true;
    EXPECT_FALSE(lock_.IsVisible(&c));
    EXPECT_EQ(g_rays, 0);
    c.noLock = false;
    EXPECT_TRUE(lock_.IsVisible(&c));
    EXPECT_EQ(g_rays, 1);
}

TEST_F(FightLockTest, TheBestScoreLeadsAndEqualScoresKeepTheLaterRegistered) {
    FakeCreature& first = Creature(3, 0, 4);
    FakeCreature& second = Creature(-3, 0, 4);  // the mirror image: the same score
    lock_.Register(&first);
    lock_.Register(&second);
    EXPECT_EQ(lock_.GetCurrentEntity(), nullptr);  // not armed
    lock_.Update(true);
    EXPECT_FLOAT_EQ(Score(first), Score(second));
    EXPECT_EQ(lock_.GetCurrentEntity(), &second);
    EXPECT_EQ(lock_.GetIndex(&second), 0);
    EXPECT_EQ(lock_.GetIndex(&first), 1);
    // One straight ahead (12.67 against 11.39) wins over the current one only beyond its bonus of 3.
    FakeCreature& near = Creature(0, 0, 8);
    lock_.Register(&near);
    lock_.Update(true);
    EXPECT_EQ(lock_.GetCurrentEntity(), &second);
    near.attacking = true;
    lock_.Update(true);
    EXPECT_EQ(lock_.GetCurrentEntity(), &near);
    EXPECT_EQ(lock_.GetIndex(&near), 0);
    EXPECT_EQ(lock_.GetIndex(&second), 1);
    EXPECT_EQ(lock_.GetIndex(&first), 2);
    // Disarmed, there is no target.
    lock_.Update(false);
    EXPECT_EQ(lock_.GetCurrentEntity(), nullptr);
    EXPECT_FALSE(lock_.IsLocking());
}

TEST_F(FightLockTest, UnregisteringTheCurrentTargetChoosesAnother) {
    FakeCreature& a = Creature(0, 0, 5);
    FakeCreature& b = Creature(0, 0, 10);
    lock_.Register(&a);
    lock_.Register(&b);
    lock_.Update(true);
    ASSERT_EQ(lock_.GetCurrentEntity(), &a);
    lock_.Unregister(&a);
    EXPECT_EQ(lock_.Count, 1);
    EXPECT_EQ(lock_.GetCurrentEntity(), &b);
    EXPECT_EQ(g_FightLockTarget.value, &b);
    EXPECT_EQ(lock_.GetIndex(&b), 0);
    lock_.Unregister(&a);  // not registered: only the choice again
    EXPECT_EQ(lock_.Count, 1);
}

TEST_F(FightLockTest, AnEntryWhoseCreatureIsGoneIsDroppedAtTheNextUpdate) {
    FakeCreature& a = Creature(0, 0, 5);
    FakeCreature& b = Creature(0, 0, 10);
    lock_.Register(&a);
    lock_.Register(&b);
    lock_.Update(true);
    ASSERT_EQ(lock_.GetCurrentEntity(), &a);
    lock_.Find(&a)->entity.Reset();  // what the bank does when the creature goes
    lock_.Update(true);
    EXPECT_EQ(lock_.Count, 1);
    EXPECT_EQ(lock_.GetCurrentEntity(), &b);
}

// Without the memory library the pool cannot be made: nothing registers, and the error says so.
TEST(FightLock, WithoutAPoolNothingRegisters) {
    VoskarEntity hero;
    FakeCreature creature;
    CFightLock lock;
    lock.Init(&hero);
    EXPECT_EQ(lock.Pool, nullptr);
    lock.Register(&creature);
    EXPECT_EQ(lock.Count, 0);
    EXPECT_FALSE(lock.Contains(&creature));
    lock.Update(true);
    EXPECT_EQ(lock.GetCurrentEntity(), nullptr);
}

TEST_F(FightLockTest, MayAttackByMaximumBudgetAndAttackers) {
    FakeCreature& asking = Creature(0, 0, 5);
    FakeCreature& cheaper = Creature(0, 0, 8);
    lock_.Register(&asking);
    lock_.Register(&cheaper);
    asking.cost = 3.0f;
    cheaper.cost = 2.0f;
    // No attacker at all allowed.
    lock_.MaxAttackers = 0;
    EXPECT_FALSE(lock_.MayAttack(&asking));
    lock_.MaxAttackers = 2;
    // 3 + 2 > 4: refused, and the refusal starts its clock.
    EXPECT_FALSE(lock_.MayAttack(&asking));
    EXPECT_FLOAT_EQ(asking.refusedSince, 10.0f);
    EXPECT_FLOAT_EQ(asking.refusedDuration, 0.0f);
    now_ = 11.5f;
    EXPECT_FALSE(lock_.MayAttack(&asking));
    EXPECT_FLOAT_EQ(asking.refusedSince, 10.0f);
    EXPECT_FLOAT_EQ(asking.refusedDuration, 1.5f);
    // An ineligible cheaper one costs nothing.
    cheaper.busy = true;
    EXPECT_TRUE(lock_.MayAttack(&asking));
    cheaper.busy = false;
    // The current target may always attack.
    lock_.Update(true);
    ASSERT_EQ(lock_.GetCurrentEntity(), &asking);
    EXPECT_TRUE(lock_.MayAttack(&asking));
    // A cooling-down creature never.
    asking.coolDown = 0.1f;
    EXPECT_FALSE(lock_.MayAttack(&asking));
}

// Only cheaper creatures count against the budget: one of the same cost does not.
TEST_F(FightLockTest, ACreatureOfTheSameCostIsNotCountedInTheBudget) {
    FakeCreature& asking = Creature(0, 0, 5);
    FakeCreature& other = Creature(0, 0, 8);
    lock_.Register(&asking);
    lock_.Register(&other);
    lock_.MaxAttackers = 2;
    asking.cost = other.cost = 3.0f;
    EXPECT_TRUE(lock_.MayAttack(&asking));  // 3 alone within 4
    other.cost = 2.5f;
    EXPECT_FALSE(lock_.MayAttack(&asking));  // 3 + 2.5 > 4
}

TEST_F(FightLockTest, OneAttackerAtATimeEvenWithinTheBudget) {
    FakeCreature& asking = Creature(0, 0, 5);
    FakeCreature& attacker = Creature(0, 0, 8);
    FakeCreature& current = Creature(0, 0, 2);
    lock_.Register(&asking);
    lock_.Register(&attacker);
    lock_.Register(&current);
    lock_.Update(true);
    ASSERT_EQ(lock_.GetCurrentEntity(), &current);
    lock_.MaxAttackers = 1;
    EXPECT_TRUE(lock_.MayAttack(&asking));
    attacker.attacking = true;
    EXPECT_FALSE(lock_.MayAttack(&asking));  // 1 + 1 within 4, but one attacks already
    EXPECT_FLOAT_EQ(asking.refusedSince, 0.0f);
    attacker.attacking = false;
    // Having attacked the hero less than a second ago counts as attacking.
    attacker.target = &hero_;
    attacker.sinceAttack = 0.5f;
    EXPECT_FALSE(lock_.MayAttack(&asking));
    attacker.sinceAttack = 1.0f;
    EXPECT_TRUE(lock_.MayAttack(&asking));
    lock_.MaxAttackers = 2;
    attacker.attacking = true;
    EXPECT_TRUE(lock_.MayAttack(&asking));
}

TEST_F(FightLockTest, DeferringSendsTheWeakerAttackersBack) {
    FakeCreature& strong = Creature(0, 0, 5);
    FakeCreature& weak = Creature(0, 0, 6);
    FakeCreature& kept = Creature(0, 0, 7);
    FakeCreature& equal = Creature(0, 0, 8);
    strong.cost = 3.0f;
    weak.cost = kept.cost = 1.0f;
    equal.cost = 3.0f;
    for (FakeCreature* c : {&strong, &weak, &kept, &equal})
        lock_.Register(c);
    CCharacterBehavior weakAttack, keptAttack;
    weakAttack.classDesc = keptAttack.classDesc = &g_attackClass;
    weakAttack.state = keptAttack.state = 5;
    weak.runningBehavior = &weakAttack;
    kept.runningBehavior = &keptAttack;
    kept.moduleState = 71;
    lock_.DeferWeakerAttackers(&strong, 2.0f);
    EXPECT_FLOAT_EQ(weak.coolDown, 2.0f);
    EXPECT_FLOAT_EQ(kept.coolDown, 2.0f);
    EXPECT_FLOAT_EQ(equal.coolDown, 0.0f);
    EXPECT_FLOAT_EQ(strong.coolDown, 0.0f);
    EXPECT_EQ(weakAttack.state, 30);
    EXPECT_EQ(keptAttack.state, 5);
    weak.runningBehavior = kept.runningBehavior = nullptr;
}

TEST_F(FightLockTest, InvalidatingTheCurrentTarget) {
    FakeCreature& current = Creature(0, 0, 2);
    FakeCreature& other = Creature(0, 0, 8);
    lock_.Register(&current);
    lock_.Register(&other);
    lock_.Update(true);
    ASSERT_EQ(lock_.GetCurrentEntity(), &current);
    other.livingDead = true;  // a living-dead other does not move the lock
    lock_.InvalidateCurrentTarget();
    EXPECT_FLOAT_EQ(lock_.Find(&current)->invalidation, 0.0f);
    other.livingDead = false;
    lock_.InvalidateCurrentTarget();
    EXPECT_FLOAT_EQ(lock_.Find(&current)->invalidation, 1.0f);
    lock_.Find(&current)->invalidation = 0.0f;
    lock_.Unregister(&other);
    current.livingDead = true;  // alone, but living dead
    lock_.InvalidateCurrentTarget();
    EXPECT_FLOAT_EQ(lock_.Find(&current)->invalidation, 1.0f);
}

TEST_F(FightLockTest, TheTargetFxStartsOnceWhenTheTargetIsSeenAndFades) {
    FakeCreature& c = Creature(0, 0, 5);
    lock_.Register(&c);
    lock_.Update(true);
    EXPECT_EQ(lock_.FxWanted, 1);
    EXPECT_EQ(lock_.FxTargetSet, 1);
    // Started at 1.0 and faded by 0.8 x 0.5 in the same frame.
    EXPECT_FLOAT_EQ(lock_.FxTimer, 0.6f);
    EXPECT_FLOAT_EQ(lock_.FxIntensity[0], 0.36f);
    EXPECT_FLOAT_EQ(lock_.FxIntensity[1], 0.18f);
    lock_.Update(true);
    EXPECT_NEAR(lock_.FxTimer, 0.2f, 1e-6);
    lock_.Update(true);
    EXPECT_FLOAT_EQ(lock_.FxTimer, 0.0f);
    EXPECT_EQ(lock_.FxTargetSet, 0);
}

TEST_F(FightLockTest, AFadeEndingExactlyOnZeroLetsGoOfTheTarget) {
    frameTime_ = 1.25f;  // 1.0 - 1.25 x 0.8 = 0 exactly
    FakeCreature& c = Creature(0, 0, 5);
    lock_.Register(&c);
    lock_.Update(true);
    EXPECT_EQ(lock_.FxWanted, 1);
    EXPECT_FLOAT_EQ(lock_.FxTimer, 0.0f);
    EXPECT_FLOAT_EQ(lock_.FxIntensity[0], 0.0f);
    EXPECT_EQ(lock_.FxTargetSet, 0);
}

// An entity registered that is no fight creature is dropped at the next Update, not read.
TEST_F(FightLockTest, AnEntityThatIsNoCreatureIsDroppedAtTheNextUpdate) {
    CEntity plain;
    FakeCreature& c = Creature(0, 0, 5);
    lock_.Register(&plain);
    lock_.Register(&c);
    EXPECT_EQ(lock_.Count, 2);
    lock_.Update(true);
    EXPECT_EQ(lock_.Count, 1);
    EXPECT_FALSE(lock_.Contains(&plain));
    EXPECT_EQ(lock_.GetCurrentEntity(), &c);
}

// An entry's reference anchored at its creature's bank leaves the bank's list when the entry goes.
TEST_F(FightLockTest, AnEntryLeavesItsBanksReferenceListWhenItGoes) {
    CWeakRefAnchor bank;
    FakeCreature& a = Creature(0, 0, 5);
    FakeCreature& b = Creature(0, 0, 6);
    lock_.Register(&a);
    lock_.Register(&b);
    lock_.Find(&a)->entity.Set(&bank, &a);
    lock_.Find(&b)->entity.Set(&bank, &b);
    ASSERT_NE(bank.plain.newest, nullptr);
    lock_.Unregister(&a);
    ASSERT_NE(bank.plain.newest, nullptr);
    EXPECT_EQ(bank.plain.newest, bank.plain.oldest) << "one reference left";
    lock_.Init(&hero_);  // the others go back to the pool too
    EXPECT_EQ(bank.plain.newest, nullptr);
    EXPECT_EQ(bank.plain.oldest, nullptr);
}

int PoolsNamedForTheLock() {
    int pools = 0;
    for (CAllocator* a = g_MemoryLib.FirstAllocator(); a; a = a->NextAllocator())
        pools += a->GetName() && std::string(a->GetName()) == CFightLock::kPoolName ? 1 : 0;
    return pools;
}

TEST_F(FightLockTest, ALockGoingAwayReturnsItsEntriesAndItsPool) {
    EXPECT_EQ(PoolsNamedForTheLock(), 1);
    {
        CFightLock other;
        other.Init(&hero_);
        other.Register(&Creature(0, 0, 5));
        EXPECT_EQ(PoolsNamedForTheLock(), 2);
    }
    EXPECT_EQ(PoolsNamedForTheLock(), 1);
}

TEST_F(FightLockTest, ScenarioLimitsAreLoggedAndRestored) {
    lock_.SetLimits(2, 6.0f);
    EXPECT_EQ(lock_.MaxAttackers, 2);
    EXPECT_FLOAT_EQ(lock_.MaxTicketCostSum, 6.0f);
    FightLockTuning tuning;
    tuning.maximumAttackersOnVoskar = 3;
    tuning.maximumFightTicketCostSumOnVoskar = 5.0f;
    lock_.SetTuning(&tuning);
    lock_.RestoreLimits();
    EXPECT_EQ(lock_.MaxAttackers, 3);
    EXPECT_FLOAT_EQ(lock_.MaxTicketCostSum, 5.0f);
    lock_.SetTuning(nullptr);
}

// The places before the hero, through the lock's own entries: a creature claims one by registering, frees
// it by leaving, and the places close up; armed, the lock's current target takes place 0; a creature that
// is gone gives its place up at the next update.
TEST_F(FightLockTest, CreaturesClaimAndFreeThePlacesBeforeTheHero) {
    FakeCreature& a = Creature(0, 0, 5);   // straight ahead: the best score
    FakeCreature& b = Creature(4, 0, 4);   // 45 degrees off
    FakeCreature& c = Creature(-4, 0, 4);  // 45 degrees off the other way
    EXPECT_EQ(FightLockPlace(lock_, &a), -1);
    // Unarmed the lock has no current target: the places go by arrival, and a later creature does not
    // take the one before the hero from the earlier.
    lock_.Register(&a);
    EXPECT_EQ(FightLockPlace(lock_, &a), 0);
    lock_.Register(&b);
    EXPECT_EQ(FightLockPlace(lock_, &a), 0);
    EXPECT_EQ(FightLockPlace(lock_, &b), 1);
    lock_.Register(&c);
    EXPECT_EQ(FightLockPlace(lock_, &c), 2);
    lock_.Unregister(&c);
    // A second registration claims nothing more.
    lock_.Register(&b);
    EXPECT_EQ(lock_.CreatureCount(), 2);
    // Armed, the best scored creature becomes the current target and takes place 0.
    lock_.Update(true);
    ASSERT_TRUE(lock_.HasCurrentTarget());
    ASSERT_EQ(lock_.GetCurrentEntity(), &a);
    EXPECT_EQ(FightLockPlace(lock_, &a), 0);
    EXPECT_EQ(FightLockPlace(lock_, &b), 1);
    lock_.Register(&c);
    EXPECT_EQ(FightLockPlace(lock_, &c), 1);
    EXPECT_EQ(FightLockPlace(lock_, &b), 2);
    // Freed, the places close up.
    lock_.Unregister(&c);
    EXPECT_EQ(FightLockPlace(lock_, &c), -1);
    EXPECT_EQ(FightLockPlace(lock_, &b), 1);
    // Its creature gone, the current target's entry goes at the next update and the other takes place 0.
    lock_.Find(&a)->entity.Reset();
    lock_.Update(true);
    EXPECT_EQ(lock_.CreatureCount(), 1);
    EXPECT_EQ(FightLockPlace(lock_, &b), 0);
}

// The lock is the creatures' lock of the hero from his Init to his Term; another lock's Term leaves it.
TEST_F(FightLockTest, TheCreaturesReachTheHerosLockFromHisInitToHisTerm) {
    EXPECT_EQ(g_HeroFightLock, &lock_);
    EXPECT_EQ(g_HeroFightLock->LockHero(), &hero_);
    {
        CFightLock other;
        other.Init(nullptr);  // no hero: not the creatures' lock
        EXPECT_EQ(g_HeroFightLock, &lock_);
    }
    EXPECT_EQ(g_HeroFightLock, &lock_);
    lock_.Term();
    EXPECT_EQ(g_HeroFightLock, nullptr);
    lock_.Init(&hero_);
    EXPECT_EQ(g_HeroFightLock, &lock_);
    const FightLockCreatureSettings settings = lock_.CreatureSettings();
    EXPECT_FLOAT_EQ(settings.angleRangeInFront, g_GameData.fightLock.npcAngleRangeInFront);
    EXPECT_FLOAT_EQ(settings.shortRangeMaxAngleInLock,
                    g_GameData.fightLock.npcShortRangeMaxAngleToAttackInLock);
}

TEST(FightLockPlaces, ThePlaceAnglesSpreadAroundTheHerosSnappedHeading) {
    constexpr float kPi = 3.14159265f;
    struct Case {
        float forwardDegrees;
        int32_t place, count;
        float degrees;
        float grid = FightLockCreatureSettings{}.angleGridInFront;  // a quarter turn shared, a 30 degree grid
    };
    const Case cases[] = {
        {0, 0, 1, 0},             // ahead along +x
        {50, 0, 1, 30},           // snapped down to the grid
        {-50, 0, 1, -30},         // toward zero below it, and place 0 is not wrapped
        {0, 1, 2, 45},            // place 1: one step of 90 / 2 to the left
        {0, 2, 3, 330},           // place 2: one step of 90 / 3 the other way, wrapped
        {0, 3, 4, 45},            // place 3: two steps of 90 / 4
        {0, 4, 4, 315},           // place 4: two steps the other way
        {100, 1, 1, 180},         // 90 snapped, plus the whole quarter turn
        {50, 0, 1, 50, 0},        // no grid: the heading as it is, never a division by zero
        {50, 1, 2, 95, 0},        // and the steps from it
        {-50, 0, 1, -50, -0.5f},  // a negative grid snaps nothing either
        {0, 1, 0, 90},            // a count of none shares the range as one creature would
        {0, 2, -1, 270},          // and so does a negative count
    };
    for (const Case& c : cases) {
        FightLockCreatureSettings settings;
        settings.angleGridInFront = c.grid;
        const float a = c.forwardDegrees * kPi / 180.0f;
        const Vec4 forward = {std::cos(a), 0, std::sin(a), 0};
        const float degrees = FightLockPlaceAngle(forward, c.place, c.count, settings) * 180.0f / kPi;
        EXPECT_NEAR(degrees, c.degrees, 0.02f)
            << c.forwardDegrees << " place " << c.place << " of " << c.count << " grid " << c.grid;
    }
}

}  // namespace
}  // namespace fight_lock_test
