// The NPC in the hero's fight lock (its entry, what the lock reads of it), the attack orders it takes and
// the shared behaviour update.
#include "engine/platform/contract.h"
#include "game/npc/base/npc.h"
#include "game/objects/behaviors/actor_behavior.h"
#include "game/objects/registry/object_host.h"

namespace {

const char* LockNameOf(const CEntity& entity) {
    return entity.name ? entity.name : "?";
}

// The attack behaviour's fight and strike states.
constexpr int32_t kAttackFightState = 31;
constexpr int32_t kAttackStrikeState = 32;

}  // namespace

// Optional hook, null until something sets it. It is called only once the attack behaviour runs
// and accepted is set.
void (*CNpc::s_TakeAttackOrder)(CNpc& npc, CMsgNPCAttack& order) = nullptr;

// Answers 1 only for a target held by a cinematic. A refused order and a taken one both answer 0,
// so the sender must read accepted to tell them apart.
int32_t CNpc::OnMsgNPCAttack(CEntity* sender, CMsgNPCAttack& order) {
    ZORVA_ASSERT_MAIN_THREAD();
    (void)sender;
    CEntity* target = order.GetTargetEntity();
    CBehavior* attack = order.requiredBehavior;
    if (!target || !attack) return 0;
    if (target->IsHeldByCinematic()) return 1;
    // Must come before the switch, which replaces the running behaviour. A repeated order finds
    // the attack itself running and leaves the earlier resumeBehavior in place.
    if (CBehavior* running = GetRunningNpcBehavior(); running && running != attack) resumeBehavior = running;
    if (runningBehavior != attack && !SetBehavior(attack, -1)) return 0;
    if (runningBehavior != attack) return 0;
    // The asker goes on by whether the order was taken.
    order.accepted = 1;
    ObjectLog().Message("NPC %s: ordered to attack %s\n", LockNameOf(*this), LockNameOf(*target));
    if (s_TakeAttackOrder) s_TakeAttackOrder(*this, order);
    return 0;
}

void CNpc::JoinHeroFightLock() {
    ZORVA_ASSERT_MAIN_THREAD();
    IHeroFightLock* lock = g_HeroFightLock;
    if (!lock || lock->Contains(this)) return;
    lock->Register(this);
    // Register reports nothing here, so a second look decides whether the join is logged.
    if (!lock->Contains(this)) return;
    ObjectLog().Message("NPC %s: joins the hero's fight lock, place %d of %d\n", LockNameOf(*this),
                        FightLockPlace(*lock, this), lock->CreatureCount());
}

// Does nothing for an NPC outside the lock, so OnMsgEntDie can call it without asking first.
void CNpc::LeaveHeroFightLock() {
    ZORVA_ASSERT_MAIN_THREAD();
    IHeroFightLock* lock = g_HeroFightLock;
    if (!lock || !lock->Contains(this)) return;
    lock->Unregister(this);
    ObjectLog().Message("NPC %s: leaves the hero's fight lock, %d left\n", LockNameOf(*this),
                        lock->CreatureCount());
}

// Aims at the bounding sphere's centre or, without a radius, 1 above the origin: an NPC at (4, 2,
// 7) gives (4, 3, 7).
Vec4 CNpc::FightAimPoint() const {
    if (worldSphere.radius > 0.0f)
        return {worldSphere.centre.x, worldSphere.centre.y, worldSphere.centre.z, 1};
    Vec4 at = worldMatrix.r[3];
    at.y += 1.0f;
    at.w = 1.0f;
    return at;
}

CEntity* CNpc::FightTarget() const {
    return m_Fight.Target();
}

float CNpc::FightTimeSinceAttackedTarget() const {
    return m_Fight.m_BlowTimer;
}

bool CNpc::IsAttackingHero() const {
    const CBehavior* running = runningBehavior;
    // State numbers are read as the attack behaviour's own, so the class is tested before 31 and
    // 32 are compared.
    if (!g_Hero || !running || !running->classDesc || !running->classDesc->IsKindOf(MakeClassCode("NPAB")))
        return false;
    if (running->state != kAttackFightState && running->state != kAttackStrikeState) return false;
    return m_Fight.Target() == static_cast<const CEntity*>(g_Hero);
}

bool CNpc::IsHumanZ() const {
    return IsKindOf(MakeClassCode("ANHZ"));
}

bool CNpc::IsRatz() const {
    return IsKindOf(MakeClassCode("ARTZ"));
}

// Advances the sub-behaviour by one Update and leaves the behaviour's own state alone; without
// one, nothing happens.
void CNpc::PlayReactionEvent(CBehavior& behavior) {
    if (behavior.subBehavior) behavior.subBehavior->Update();
}
