/*
 * Keeps the list of creatures that fight the hero and picks from it the one he locks on. Register
 * and Unregister change the list; Update drops dead entries, rescores the list, sets the rejected
 * marks and then runs ChooseCurrent and UpdateTargetFx, in that order. The choice is held in
 * Current, in the hero's weak reference and in g_FightLockTarget, and ChooseCurrent brings the
 * three into line. MayAttack and DeferWeakerAttackers walk the same list to share out the right to
 * attack. Entries live in the pool that Init makes, so without it Register adds nothing.
 */
#include "game/hero/base/fight_lock.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/physics/queries/phys_query.h"
#include "engine/platform/contract.h"
#include "engine/platform/memory/memlib.h"
#include "engine/platform/memory/pool.h"
#include "engine/platform/oxlib.h"
#include "game/hero/entity/hero_entity.h"
#include "game/objects/behaviors/behavior.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/object_host.h"
#include "game/resources/global_game_data.h"

CWeakRef g_FightLockTarget;

namespace {

constexpr uint32_t kVisibilityLayer = 15;
constexpr uint32_t kVisibilityFilter = 0x1013;
// A current target that stays in the creatures' module state 21 (being kicked away, stunned) this long
// is let go.
constexpr int32_t kLetGoModuleState = 21;
constexpr float kLetGoHumanZ = 2.5f;
constexpr float kLetGoRatz = 0.5f;
// The attack behaviour's state a deferred attacker is sent to, and the module state that keeps it.
constexpr int32_t kDeferredAttackState = 30;
constexpr int32_t kDeferKeepingModuleState = 71;

float Distance(const Vec4& a, const Vec4& b) {
    const Vec4 d = Vec4SubXYZ(a, b);
    return std::sqrt(Vec4DotXYZ(d, d));
}

// Returns true when the ray hits something between the two points, the hero and the creature
// themselves left out. Points that coincide give no direction to normalise, so they count as
// unobstructed before the division by length.
bool PhysicsWorldRay(const Vec4& from, const Vec4& to, const CEntity* hero, const CEntity* creature) {
    CPhysicsRay ray;
    const Vec4 d = Vec4SubXYZ(to, from);
    const float length = std::sqrt(Vec4DotXYZ(d, d));
    if (length <= 0.0f) return false;
    ray.origin = from;
    ray.origin.w = 1.0f;
    ray.direction = Vec4Scale(d, 1.0f / length);
    ray.length = length;
    ray.layer = kVisibilityLayer;
    ray.filterInfo = kVisibilityFilter;
    const void* excepts[2] = {hero, creature};
    CPhysicsExceptListFilter filter;
    filter.flags = kVisibilityFilter;
    filter.excepts = excepts;
    filter.exceptCount = 2;
    CQueryResult result;
    return ray.Cast(&result, &filter);
}

}  // namespace

// Gives null both for a null entity and for one that does not implement the interface, so callers
// need a single test.
IFightLockCreature* FightCreature(CEntity* entity) {
    return entity ? dynamic_cast<IFightLockCreature*>(entity) : nullptr;
}

CFightLock::~CFightLock() {
    Term();
}

const FightLockTuning& CFightLock::Tuning() const {
    return tuning_ ? *tuning_ : g_GameData.fightLock;
}

float CFightLock::StayDuration() const {
    return Tuning().stayOnPreviousAttackerDuration;
}

// A creature goes on counting as an attacker for a while after its attack. With a stay duration of
// 2 seconds, an attack 1.5 seconds ago still counts and one exactly 2 seconds ago does not.
bool CFightLock::TargetsHeroRecently(IFightLockCreature& creature) const {
    return Hero && creature.FightTarget() == static_cast<const CEntity*>(Hero) &&
           creature.FightTimeSinceAttackedTarget() < StayDuration();
}

// May run again on a lock in use: the old entries go back first, while their pool is still set,
// and that pool is then kept. The attacker and ticket limits are not touched; RestoreLimits
// reloads those.
void CFightLock::Init(VoskarEntity* hero) {
    ZORVA_ASSERT_MAIN_THREAD();
    Active = 1;
    Hero = hero;
    FreeAll();
    First = nullptr;
    Count = 0;
    FxTimer = 0.0f;
    FxWanted = 0;
    FxIntensity[0] = FxIntensity[1] = 0.0f;
    FxTargetSet = 0;
    if (!Pool && g_MemoryLib.IsInitialised()) {
        CAllocatorParams params;
        params.kind = 1;
        params.initialSize = 0;
        Pool = g_MemoryLib.CreatePool(kPoolName, sizeof(CFightLockEntry), params);
        // Term destroys the pool only when this flag says it was made here.
        ownsPool_ = Pool != nullptr;
    }
    if (!Pool)
        ObjectLog().Error("Hero fight lock: the pool \"%s\" cannot be made; no creature registers\n",
                          kPoolName);
    Current = nullptr;
    if (hero) hero->fightLockTarget.Reset();
    g_FightLockTarget.Reset();
    if (hero) g_HeroFightLock = this;
}

// Entries go before the pool, because FreeAll hands each block back to it. g_HeroFightLock is
// cleared only while it still points here, so another lock that has taken the place since keeps
// it.
void CFightLock::Term() {
    ZORVA_ASSERT_MAIN_THREAD();
    FreeAll();
    Current = nullptr;
    if (Pool && ownsPool_ && g_MemoryLib.IsInitialised()) g_MemoryLib.DestroyAllocator(Pool);
    Pool = nullptr;
    ownsPool_ = false;
    if (Hero) Hero->fightLockTarget.Reset();
    g_FightLockTarget.Reset();
    Hero = nullptr;
    if (g_HeroFightLock == this) g_HeroFightLock = nullptr;
}

CEntity* CFightLock::LockHero() const {
    return Hero;
}

FightLockCreatureSettings CFightLock::CreatureSettings() const {
    const FightLockTuning& t = Tuning();
    FightLockCreatureSettings s;
    s.angleRangeInFront = t.npcAngleRangeInFront;
    s.angleGridInFront = t.npcAngleGridInFront;
    s.maxAngleToAttackInLock = t.npcMaxAngleToAttackInLock;
    s.shortRangeDistanceInLock = t.npcShortRangeDistanceInLock;
    s.shortRangeMaxAngleInLock = t.npcShortRangeMaxAngleToAttackInLock;
    return s;
}

// Entries are built by placement new in pool memory, so each destructor is called by hand before
// its block is freed, and next is read before that. The hero's reference and g_FightLockTarget are
// left to the callers, which reset them.
void CFightLock::FreeAll() {
    while (First) {
        CFightLockEntry* entry = First;
        First = entry->next;
        entry->~CFightLockEntry();
        if (Pool) Pool->Free(entry);
    }
    Count = 0;
    Current = nullptr;
}

void CFightLock::SetLimits(int32_t attackers, float costSum) {
    MaxAttackers = attackers;
    MaxTicketCostSum = costSum;
    ObjectLog().Message("Hero fight lock: at most %d attackers, ticket sum %.2f\n", attackers, costSum);
}

void CFightLock::RestoreLimits() {
    MaxAttackers = Tuning().maximumAttackersOnVoskar;
    MaxTicketCostSum = Tuning().maximumFightTicketCostSumOnVoskar;
}

// Null never matches, not even an entry whose own reference has become null.
CFightLockEntry* CFightLock::Find(const CEntity* creature) const {
    for (CFightLockEntry* e = First; e; e = e->next)
        if (creature && e->Entity() == creature) return e;
    return nullptr;
}

int32_t CFightLock::GetIndex(const CEntity* creature) const {
    const CFightLockEntry* entry = Find(creature);
    return entry ? entry->index : -1;
}

// With the list C, B, A and B as the target, C gets 1, B gets 0 and A gets 2. Without a target
// nobody has 0. It must run after each change of the list or of Current.
void CFightLock::Renumber() {
    int32_t next = 1;
    for (CFightLockEntry* e = First; e; e = e->next)
        e->index = e == Current ? 0 : next++;
}

// Registering a creature twice changes nothing, and a failed allocation drops the request. New
// entries go to the head of the list with score 0 and no rejected mark, so an armed lock without a
// target may take one at once, before Update has tested its distance or sight.
void CFightLock::Register(CEntity* creature) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!creature || Find(creature)) return;
    void* room = Pool ? Pool->Alloc() : nullptr;
    if (!room) return;
    auto* entry = new (room) CFightLockEntry();
    entry->entity.Assign(creature);
    entry->index = Count;
    entry->next = First;
    First = entry;
    ++Count;
    Renumber();
    if (!Current) ChooseCurrent();
}

// Walks by the address of the link, so the head needs no special case. Indices and the target
// handles outside are stale afterwards: callers follow with Renumber and, if Current went,
// ChooseCurrent.
void CFightLock::Remove(CFightLockEntry* entry) {
    CFightLockEntry** link = &First;
    while (*link && *link != entry)
        link = &(*link)->next;
    if (!*link) return;
    *link = entry->next;
    if (Current == entry) Current = nullptr;
    entry->~CFightLockEntry();
    Pool->Free(entry);
    --Count;
}

void CFightLock::Unregister(CEntity* creature) {
    if (CFightLockEntry* entry = Find(creature)) Remove(entry);
    Renumber();
    // Removing the target picks a successor right away, from the scores and rejected marks of the
    // last Update.
    if (!Current) ChooseCurrent();
}

void CFightLock::Update(bool armed) {
    ZORVA_ASSERT_MAIN_THREAD();
    Armed = armed ? 1 : 0;
    // Entries whose creature is gone are dropped before anything reads them.
    for (CFightLockEntry* e = First; e;) {
        // Read before Remove, which gives the memory of e back to the pool.
        CFightLockEntry* next = e->next;
        if (!e->Entity() || !FightCreature(e->Entity())) Remove(e);
        e = next;
    }
    Renumber();
    const FightLockTuning& t = Tuning();
    const float dt = GameFrameTime();
    if (Hero) {
        const Vec4 heroPosition = Hero->worldMatrix.r[3];
        const Vec4 forward = Hero->worldMatrix.r[2];
        for (CFightLockEntry* e = First; e; e = e->next) {
            CEntity* entity = e->Entity();
            // A frozen creature keeps its last score and rejected mark, so a current target can
            // stay locked through the freeze.
            if (entity->stateFlags & kEntityCinematicFrozen) continue;
            IFightLockCreature& creature = *FightCreature(entity);
            const Vec4 position = entity->worldMatrix.r[3];
            const float d = Distance(heroPosition, position);
            // Falls in a straight line from full points at the hero to none at costDistanceRange:
            // half the range earns half the points. The clamp keeps farther creatures from scoring
            // below zero.
            const float distanceScore = std::clamp((1.0f - d / t.costDistanceRange) * t.costPointWithDistance,
                                                   0.0f, t.costPointWithDistance);
            // A creature exactly at the hero's position has no direction and counts as straight
            // ahead.
            float cosine = 1.0f;
            if (d > 0.0f)
                cosine = Vec4DotXYZ(forward, Vec4Scale(Vec4SubXYZ(position, heroPosition), 1.0f / d));
            // Rounding can push the cosine slightly past 1, for which acos would return NaN and
            // spoil the comparison of scores.
            const float a = std::fabs(std::acos(std::clamp(cosine, -1.0f, 1.0f)));
            const float angleScore =
                std::clamp((1.0f - a / t.costAngleRange) * t.costPointWithAngle, 0.0f, t.costPointWithAngle);
            float score = distanceScore + angleScore;
            if (creature.IsAttackingHero() || TargetsHeroRecently(creature))
                score += t.costCurrentAttackerBonus;
            // This bonus steadies the lock; without it two creatures with nearly equal scores
            // could swap it from frame to frame.
            if (e == Current) score += t.costCurrentTargetBonus;
            // The factors come after the bonuses and therefore scale them too.
            if (creature.IsLivingDead()) score *= t.costFactorForLivingDead;
            if (creature.IsRatz()) score *= t.costFactorForRatz;
            if (e->invalidation > 0.0f) {
                // With invalidation 1 and a factor of 0.8 the score falls to a fifth. The mark
                // then fades: at a decrease speed of 0.5 it is gone after two seconds.
                score *= 1.0f - e->invalidation * t.invalidateCostFactor;
                e->invalidation = std::max(0.0f, e->invalidation - dt * t.invalidateDecreaseSpeed);
            }
            e->score = score;
            // The rejected mark is still last frame's here, and IsEligible uses it to pick the
            // distance limit, so it must not be cleared before this call.
            if (IsEligible(*e)) {
                e->rejected = 0;
                if (IsVisible(entity)) {
                    e->hiddenTime = 0.0f;
                } else {
                    // A creature seen before may stay hidden for npcNotVisibleDurationToReject
                    // seconds before it is rejected.
                    e->hiddenTime += dt;
                    if (e->hiddenTime > t.npcNotVisibleDurationToReject) e->rejected = 1;
                }
            } else {
                e->rejected = 1;
                // Starting again from 1000 seconds means the creature must be seen once before it
                // is accepted, as a new entry must in its first Update.
                e->hiddenTime = kNewHiddenTime;
            }
        }
    }
    ChooseCurrent();
    UpdateTargetFx();
}

// The current target is judged more mildly: being busy rules out the others, while it is let go
// only after long enough in module state 21. A running cool-down rules out any creature, so those
// deferred by DeferWeakerAttackers also cannot be chosen as target until it ends.
bool CFightLock::IsEligible(const CFightLockEntry& entry) const {
    CEntity* entity = entry.Entity();
    IFightLockCreature* creature = FightCreature(entity);
    if (!creature || (entity->stateFlags & kEntityCinematicFrozen)) return false;
    if (&entry != Current) {
        if (creature->IsFightBusy()) return false;
    } else if ((creature->IsHumanZ() && creature->IsInModuleStateFor(kLetGoModuleState, kLetGoHumanZ)) ||
               (creature->IsRatz() && creature->IsInModuleStateFor(kLetGoModuleState, kLetGoRatz))) {
        return false;
    }
    if (creature->FightAttackCoolDown() > 0.0f) return false;
    if (!entity->IsInList(3)) return false;
    if (entity->IsHeldByCinematic()) return false;
    if (creature->RefusesLock()) return false;
    if (!Hero) return false;
    const FightLockTuning& t = Tuning();
    const Vec4 heroPosition = Hero->worldMatrix.r[3];
    const Vec4 position = entity->worldMatrix.r[3];
    const float d = Distance(heroPosition, position);
    // A hysteresis: once rejected, a creature must come nearer than it had to go away.
    if (entry.rejected ? d > t.distanceToAcceptNpc : d > t.distanceToRejectNpc) return false;
    if (std::fabs(position.y - heroPosition.y) > t.maximumYDeltaToAcceptNpc) return false;
    return true;
}

// The eye point is in the hero's own space and goes through his world matrix, while the creature's
// aim point is used as given. A ray that hits means hidden, hence the negation.
bool CFightLock::IsVisible(CEntity* entity) const {
    IFightLockCreature* creature = FightCreature(entity);
    if (!creature || creature->RefusesLock() || !Hero) return false;
    Vec4 eye;
    Hero->GetEyePoint(eye);
    const Vec4 from = MatrixTransformPoint(eye, Hero->worldMatrix);
    const Vec4 to = creature->FightAimPoint();
    const RayFunction ray = ray_ ? ray_ : &PhysicsWorldRay;
    return !ray(from, to, Hero, entity);
}

void CFightLock::SetCurrentAndTell(CFightLockEntry* entry) {
    Current = entry;
    if (Hero) Hero->fightLockTarget.Assign(entry ? entry->Entity() : nullptr);
}

// The present target enters the comparison first unless it is rejected, so it is replaced only by
// a higher score. Unarmed, or with an empty list, the result is no target.
void CFightLock::ChooseCurrent() {
    CEntity* old = GetCurrentEntity();
    bool lost = false;
    CFightLockEntry* current = Current;
    if (First && Armed) {
        if (current && current->rejected) {
            current = nullptr;
            lost = true;
        }
        // Strictly more: on equal scores the entry met first (the most recently registered) stays.
        for (CFightLockEntry* e = First; e; e = e->next)
            if (!e->rejected && (!current || e->score > current->score)) current = e;
    } else {
        current = nullptr;
    }
    SetCurrentAndTell(current);
    Renumber();
    // Active falls only when a rejected target has no successor; losing the target by disarming or
    // removal leaves it as it was.
    if (!Current && lost) Active = 0;
    if (!Current)
        g_FightLockTarget.Reset();
    else if (Current->Entity() != old)
        g_FightLockTarget.Assign(Current->Entity());
}

// The current target passes before the budget and the head count are looked at, so those limits
// hold back only the other creatures.
bool CFightLock::MayAttack(CEntity* entity) {
    IFightLockCreature* creature = FightCreature(entity);
    if (MaxAttackers == 0 || !creature || creature->FightAttackCoolDown() > 0.0f) return false;
    if (Current && Current->Entity() == entity) return true;
    // Cheaper eligible creatures count even while they wait, so a costly one needs room for them
    // too. With a limit of 4, a creature of cost 2 beside a waiting one of cost 1 and an attacking
    // one of cost 2 reaches 5 and is refused.
    float sum = 0.0f;
    const float cost = creature->FightTicketCost();
    for (CFightLockEntry* e = First; e; e = e->next) {
        IFightLockCreature* other = e->Entity() != entity ? FightCreature(e->Entity()) : nullptr;
        if (!other) continue;
        if ((other->FightTicketCost() < cost || other->IsAttackingHero() || TargetsHeroRecently(*other)) &&
            IsEligible(*e))
            sum += other->FightTicketCost();
    }
    if (cost + sum > MaxTicketCostSum) {
        const float now = GameAbsoluteTime();
        // The start time is written at the first refusal only, so the duration grows over repeated
        // refusals. A refusal by the number of attackers below does not touch either value.
        if (creature->FightRefusedSince() <= 0.0f) creature->FightRefusedSince() = now;
        creature->FightRefusedDuration() = now - creature->FightRefusedSince();
        return false;
    }
    // Unlike the cost sum, this count includes attackers that are not eligible as targets.
    int32_t attackers = 0;
    for (CFightLockEntry* e = First; e; e = e->next) {
        IFightLockCreature* other = e->Entity() != entity ? FightCreature(e->Entity()) : nullptr;
        if (!other || !(other->IsAttackingHero() || TargetsHeroRecently(*other))) continue;
        if (++attackers >= MaxAttackers) return false;
    }
    return true;
}

// Weaker means a strictly lower ticket cost; creatures of equal cost are left alone.
void CFightLock::DeferWeakerAttackers(CEntity* entity, float coolDown) {
    IFightLockCreature* creature = FightCreature(entity);
    if (!creature) return;
    const float cost = creature->FightTicketCost();
    for (CFightLockEntry* e = First; e; e = e->next) {
        CEntity* otherEntity = e->Entity();
        IFightLockCreature* other = otherEntity != entity ? FightCreature(otherEntity) : nullptr;
        if (!other || other->FightTicketCost() >= cost) continue;
        // The cool-down is set whatever the creature is doing, and MayAttack refuses it until the
        // value is back to 0.
        other->FightAttackCoolDown() = coolDown;
        CBehavior* running = otherEntity->runningBehavior;
        // Only a running attack behaviour is redirected, and not when it is already in the
        // deferred state, which would enter that state again.
        if (running && running->classDesc && running->classDesc->IsKindOf(MakeClassCode("NPAB")) &&
            !other->IsInModuleStateFor(kDeferKeepingModuleState, 0.0f) &&
            running->state != kDeferredAttackState)
            running->SetState(kDeferredAttackState);
    }
}

// Marks the target so that the next Update lowers its score. A living-dead HumanZ is marked in any
// case; another target only when an eligible Ratz or HumanZ that is not living dead could take its
// place.
void CFightLock::InvalidateCurrentTarget() {
    if (!Current) return;
    IFightLockCreature* current = FightCreature(Current->Entity());
    if (!current) return;
    if (current->IsHumanZ() && current->IsLivingDead()) {
        Current->invalidation = 1.0f;
        return;
    }
    for (CFightLockEntry* e = First; e; e = e->next) {
        IFightLockCreature* other = e != Current ? FightCreature(e->Entity()) : nullptr;
        if (!other || !IsEligible(*e)) continue;
        if (other->IsRatz() || (other->IsHumanZ() && !other->IsLivingDead())) {
            Current->invalidation = 1.0f;
            return;
        }
    }
}

void CFightLock::UpdateTargetFx() {
    ZORVA_ASSERT_MAIN_THREAD();
    // Update writes exactly 0 into hiddenTime when the target is seen, so the effect waits for a
    // target in sight.
    if (Active && !FxWanted && Current && Current->hiddenTime == 0.0f) StartTargetFx();
    if (FxTimer > 0.0f) {
        FxTimer -= GameFrameTime() * Tuning().targetChangeFxFadeSpeed;
        // A fade that ends exactly on 0 lets go of the target as one that passes it does.
        if (FxTimer > 0.0f) {
            // Squaring makes the fade quick at first and slow at the end: at a timer of 0.5 the
            // intensities are 0.25 and 0.125.
            FxIntensity[0] = FxTimer * FxTimer;
            FxIntensity[1] = 0.5f * FxTimer * FxTimer;
        } else {
            FxTimer = 0.0f;
            FxIntensity[0] = FxIntensity[1] = 0.0f;
            FxTargetSet = 0;
        }
    }
}

// FxWanted stays set after the fade and so keeps UpdateTargetFx from starting the effect again;
// Init clears it. The intensities are computed in UpdateTargetFx from the timer set here.
void CFightLock::StartTargetFx() {
    FxWanted = 1;
    FxTimer = 1.0f;
    FxTargetSet = 1;
}
