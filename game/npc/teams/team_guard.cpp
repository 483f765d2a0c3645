/*
 * Limits how many members of an NPC team may target, strike and inspect at once, and spreads the
 * attackers of a target around it. Members are kept in one group per target: target changes update
 * the groups, and the targeting, strike and sector code reads them. Strikes on the hero can also
 * need a grant from the fight lock. Manage drops groups whose target is gone, then shares out the
 * sectors, then lets members choose targets. The groups of all guard behaviours count against one
 * shared capacity, so they must be destroyed whenever a behaviour begins, ends, terminates or is
 * deleted. A derived behaviour adds the fissure attack, and spawning on request takes two steps,
 * accept then spawn.
 */
#include "game/npc/teams/team_guard.h"

#include "engine/platform/contract.h"
#include "engine/platform/oxlib.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/characters/character/fight_lock_creature.h"
#include "game/npc/base/npc.h"
#include "game/npc/behaviors/attacks/npc_fissure_ride_attack.h"
#include "game/npc/behaviors/npc_attack_behavior.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/object_host.h"
#include "game/objects/shared_records.h"

namespace {

const uint32_t kHeroClass = MakeClassCode("AHRO");
const uint32_t kGuardNpcClass = MakeClassCode("ANPC");
const uint32_t kAttackClass = MakeClassCode("NPAB");
const uint32_t kFissureClass = MakeClassCode("AFIS");
constexpr float kTwoPi = 6.28318530718f;

// Shared by every guard behaviour, not per team: groups made by one team leave fewer for the
// others.
int32_t s_groupCapacity = 1024;
int32_t s_groupsInUse = 0;

const char* GuardNameOf(const CEntity* entity) {
    return entity && entity->name ? entity->name : "?";
}

// The member's running behaviour when it is an attack behaviour.
CNpcAttackBehavior* RunningAttack(CEntity* member) {
    // The class codes are tested before the cast, so a null member, one that is not an NPC, or one
    // running another kind of behaviour gives null, and callers need only test the result.
    if (!member || !member->IsKindOf(kGuardNpcClass)) return nullptr;
    CBehavior* running = member->runningBehavior;
    if (!running || !running->classDesc || !running->classDesc->IsKindOf(kAttackClass)) return nullptr;
    return dynamic_cast<CNpcAttackBehavior*>(running);
}

bool HoldsMember(const PooledList& list, const CEntity* member) {
    for (PooledListNode* node = list.head; node; node = node->next)
        if (node->object == member) return true;
    return false;
}

}  // namespace

void SetTeamTargetGroupCapacity(int32_t capacity) {
    // A negative capacity becomes 0. Lowering it below the number in use destroys nothing; it only
    // stops new groups until enough old ones are gone.
    s_groupCapacity = capacity > 0 ? capacity : 0;
}

int32_t TeamTargetGroupsInUse() {
    return s_groupsInUse;
}

// The parent link puts 'ATBB' in the class chain, which is what makes the team accept this
// behaviour as its running team behaviour.
CBehaviorClassDesc CBhvTeamGuard::s_ClassDesc = {
    .code = MakeClassCode("ATBG"),
    .defaultStartState = 0,
    .parent = &CBhvTeam::s_ClassDesc,
    .entityClass = &CNpcTeam::s_ClassDesc,
    .size = sizeof(CBhvTeamGuard),
    .factory = &ConstructIn<CBehavior, CBhvTeamGuard>,
    .destroy = &DestroyIn<CBehavior>,
};

CBehaviorClassDesc CBhvTeamGuardFissure::s_ClassDesc = {
    .code = MakeClassCode("ATBF"),
    .defaultStartState = 0,
    .parent = &CBhvTeamGuard::s_ClassDesc,
    .entityClass = &CNpcTeam::s_ClassDesc,
    .size = sizeof(CBhvTeamGuardFissure),
    .factory = &ConstructIn<CBehavior, CBhvTeamGuardFissure>,
    .destroy = &DestroyIn<CBehavior>,
};

void RegisterTeamGuardClasses() {
    RegisterBehaviorClass(CBhvTeamGuard::s_ClassDesc);
    RegisterBehaviorClass(CBhvTeamGuardFissure::s_ClassDesc);
}

CBhvTeamGuard::~CBhvTeamGuard() {
    // Groups still held here count in the shared total, so leaving them would reduce the capacity
    // of other teams for good.
    DestroyAllGroups();
}

void CBhvTeamGuard::Load(CResourceBank* owner, const oxXMBNode& node) {
    CBhvTeam::Load(owner, node);
    // Each limit is 1 when its key is absent. A limit of 0 refuses every request of its kind.
    MaximumMemberTargetingSomebody = XmbReadInt(node, "MaximumMemberTargetingSomebody", 1);
    MaximumMemberAttackingSomebody = XmbReadInt(node, "MaximumMemberAttackingSomebody", 1);
    MaximumMemberTargetingVoskar = XmbReadInt(node, "MaximumMemberTargetingVoskar", 1);
    MaximumMemberAttackingVoskar = XmbReadInt(node, "MaximumMemberAttackingVoskar", 1);
    MaximumMemberInspecting = XmbReadInt(node, "MaximumMemberInspecting", 1);
    MaximumMemberInspectingSameThing = XmbReadInt(node, "MaximumMemberInspectingSameThing", 1);
}

void CBhvTeamGuard::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    CBhvTeam::Begin(previous, startState, arguments);
    DestroyAllGroups();
    CNpcTeam* team = Team();
    if (!team) return;
    // The groups start empty, so every active member is sent to guard, in list order.
    for (PooledListNode* node = team->inUse.head; node; node = node->next) {
        CMsgNPCGuard guard;
        guard.Dispatch(team, static_cast<CEntity*>(node->object));
    }
}

void CBhvTeamGuard::End(CBehavior* next) {
    DestroyAllGroups();
    CBhvTeam::End(next);
}

void CBhvTeamGuard::Term() {
    DestroyAllGroups();
    CBhvTeam::Term();
}

void CBhvTeamGuard::Manage() {
    ZORVA_ASSERT_MAIN_THREAD();
    CBhvTeam::Manage();
    // Groups, sectors and target choice are kept up only in state 0; the base step above runs in
    // any state.
    if (state != 0) return;
    for (CTeamTargetGroup* group = groupsHead; group;) {
        // The next group is read first because DestroyGroup deletes the current one.
        CTeamTargetGroup* next = group->next;
        if (!group->Target()) DestroyGroup(group);
        group = next;
    }
    // Sectors come after the purge and before target choice, so a member that picks a new target
    // below gets its sector on the next Manage.
    AssignSectors();
    // The members that choose their targets choose them with the team's answers.
    if (CNpcTeam* team = Team())
        for (PooledListNode* node = team->inUse.head; node;) {
            PooledListNode* next = node->next;
            auto* npc = dynamic_cast<CNpc*>(static_cast<CEntity*>(node->object));
            if (npc && npc->GetActiveModule(CNpcModules::kTargetSelection)) npc->SelectTarget(nullptr, team);
            node = next;
        }
}

int32_t CBhvTeamGuard::OnMsgTeamTargetLost(CEntity* sender, CMsgTeamTargetLost&) {
    GuardMember(sender);
    return 0;
}

int32_t CBhvTeamGuard::OnMsgTeamAttackRequest(CEntity* sender, CMsgTeamAttackRequest& request) {
    CNpcAttackBehavior* attack = RunningAttack(sender);
    // Without a running attack that has a target, the reply is left as the sender set it.
    if (!attack || !attack->m_Target) return 0;
    if (CanAttack(sender, attack->m_Target)) request.accepted = 1;
    return 0;
}

bool CBhvTeamGuard::CanTarget(CEntity* target) {
    if (!target) return false;
    // The hero and NPCs have their own limits; any other target gets 0 and is refused whether or
    // not it has a group.
    const int32_t limit = target->IsKindOf(kHeroClass)       ? MaximumMemberTargetingVoskar
                          : target->IsKindOf(kGuardNpcClass) ? MaximumMemberTargetingSomebody
                                                             : 0;
    // The count covers the whole group: with a limit of 2, a group of one still admits a member
    // and a group of two does not.
    if (const CTeamTargetGroup* group = FindGroup(target))
        return static_cast<int32_t>(group->members.count) < limit;
    return limit > 0;
}

int32_t CBhvTeamGuard::TargetCount(const CEntity* target) {
    const CTeamTargetGroup* group = target ? FindGroup(const_cast<CEntity*>(target)) : nullptr;
    return group ? static_cast<int32_t>(group->members.count) : 0;
}

bool CBhvTeamGuard::IsStriking(CEntity* member) {
    const CNpcAttackBehavior* attack = RunningAttack(member);
    return attack && attack->IsStriking();
}

bool CBhvTeamGuard::CanAttack(CEntity* member, CEntity* target) {
    if (!member || !target || !member->IsInList(3)) return false;
    CNpcTeam* team = Team();
    const bool hero = target->IsKindOf(kHeroClass);
    const int32_t limit = hero                               ? MaximumMemberAttackingVoskar
                          : target->IsKindOf(kGuardNpcClass) ? MaximumMemberAttackingSomebody
                                                             : 0;
    bool counted = true;
    // The limit must be above 0 for closeness to matter, so a limit of 0 refuses a strike on the
    // hero at any distance.
    if (limit > 0 && hero) {
        const Vec4 d = Vec4Sub(target->worldMatrix.r[3], member->worldMatrix.r[3]);
        // Beside the hero the fight lock alone decides.
        if (Vec4Dot(d, d) < kCloseToHero * kCloseToHero) counted = false;
    }
    if (counted) {
        if (const CTeamTargetGroup* group = FindGroup(target)) {
            int32_t striking = 0;
            // The asker is left out of the count. With a limit of 2 and a group of the asker and
            // two others, one other striking gives 1 and passes; both striking gives 2 and is
            // refused.
            for (PooledListNode* node = group->members.head; node; node = node->next)
                if (node->object != member && IsStriking(static_cast<CEntity*>(node->object))) ++striking;
            if (striking >= limit) {
                ObjectLog().Message("Team %s: attack %s on %s refused (lock 0, tickets %.2f)\n",
                                    team ? team->TeamName() : "?", GuardNameOf(member), GuardNameOf(target),
                                    0.0f);
                return false;
            }
        } else if (limit == 0) {
            return false;
        }
    }
    IHeroFightLock* lock = g_HeroFightLock;
    // The lock has a say only for a hero target, while it is active and when it contains the
    // member; in every other case passing the count is enough.
    if (!hero || !lock || !lock->IsLockActive() || !lock->Contains(member)) return true;
    const bool granted = lock->MayAttack(member);
    // The tickets the strikers of the hero hold with this one.
    float tickets = 0.0f;
    // This sum only feeds the log line; the answer was already given by the lock. Members that are
    // not fight lock creatures add nothing.
    if (team)
        for (PooledListNode* node = team->inUse.head; node; node = node->next) {
            auto* other = static_cast<CEntity*>(node->object);
            auto* creature = dynamic_cast<IFightLockCreature*>(other);
            if (creature && (other == member || IsStriking(other))) tickets += creature->FightTicketCost();
        }
    ObjectLog().Message("Team %s: attack %s on %s %s (lock 1, tickets %.2f)\n", team ? team->TeamName() : "?",
                        GuardNameOf(member), GuardNameOf(target), granted ? "granted" : "refused", tickets);
    return granted;
}

bool CBhvTeamGuard::CanInspect(CEntity* asker, const CEntity* thing) {
    CNpcTeam* team = Team();
    if (!team) return true;
    int32_t inspecting = 0;
    int32_t same = 0;
    for (PooledListNode* node = team->inUse.head; node; node = node->next) {
        auto* member = static_cast<CEntity*>(node->object);
        // The asker is skipped, so its own current inspection never counts against it.
        const CNpc* npc =
            member != asker && member->IsKindOf(kGuardNpcClass) ? dynamic_cast<CNpc*>(member) : nullptr;
        if (!npc || !npc->inspecting) continue;
        ++inspecting;
        if (npc->inspectedThing == thing) ++same;
    }
    // Both limits must hold. With limits of 3 and 1, two others inspecting different things leave
    // room for a third thing, but not for either of theirs.
    return inspecting < MaximumMemberInspecting && same < MaximumMemberInspectingSameThing;
}

CTeamTargetGroup* CBhvTeamGuard::FindGroup(const CEntity* target) const {
    // A null target would match a group whose target is gone, so callers rule out null first.
    for (CTeamTargetGroup* group = groupsHead; group; group = group->next)
        if (group->Target() == target) return group;
    return nullptr;
}

void CBhvTeamGuard::RemoveFromGroups(CEntity* member) {
    for (CTeamTargetGroup* group = groupsHead; group;) {
        CTeamTargetGroup* next = group->next;
        group->members.Remove(member);
        if (group->members.count == 0) DestroyGroup(group);
        group = next;
    }
}

void CBhvTeamGuard::UpdateTargetGroups(CEntity* member, CEntity* oldTarget, CEntity* newTarget) {
    if (!member) return;
    // The member leaves every group, not just the old target's. Doing this first frees the slot of
    // an emptied group: at a capacity of 1, a lone member can still switch targets.
    if (oldTarget) RemoveFromGroups(member);
    if (!newTarget) return;
    CTeamTargetGroup* group = FindGroup(newTarget);
    if (!group) {
        // At capacity the member simply goes ungrouped: it is not counted for the target and gets
        // no sector.
        if (s_groupsInUse >= s_groupCapacity) return;
        group = new CTeamTargetGroup;
        ++s_groupsInUse;
        AssignWeakRefMember(group->target, newTarget);
        // Appended at the tail; in an empty list the new group becomes the head as well.
        group->prev = groupsTail;
        (groupsTail ? groupsTail->next : groupsHead) = group;
        groupsTail = group;
        ++groupCount;
    }
    // A member is held once per group, since a duplicate would inflate the counts and narrow the
    // sectors.
    if (!HoldsMember(group->members, member)) group->members.Add(member);
}

void CBhvTeamGuard::DestroyGroup(CTeamTargetGroup* group) {
    (group->prev ? group->prev->next : groupsHead) = group->next;
    (group->next ? group->next->prev : groupsTail) = group->prev;
    // The member list and the weak reference are emptied before the group is deleted, and both
    // counters drop together.
    group->members.Clear();
    AssignWeakRefMember(group->target, nullptr);
    delete group;
    --s_groupsInUse;
    --groupCount;
}

void CBhvTeamGuard::DestroyAllGroups() {
    while (groupsHead)
        DestroyGroup(groupsHead);
}

void CBhvTeamGuard::AssignSectors() {
    const CNpcTeam* team = Team();
    for (CTeamTargetGroup* group = groupsHead; group; group = group->next) {
        if (!group->members.count) continue;
        // The full circle is split by all members of the group, but only those running an attack
        // take a slice. With four members the width is about 1.571; if the second is not
        // attacking, the third starts at 1.571 and the last slice stays empty.
        const float width = kTwoPi / static_cast<float>(group->members.count);
        float base = 0.0f;
        for (PooledListNode* node = group->members.head; node; node = node->next) {
            CNpcAttackBehavior* attack = RunningAttack(static_cast<CEntity*>(node->object));
            if (!attack) continue;
            // Unchanged groups compute the same floats again, so the exact comparison logs only
            // real changes.
            if (attack->m_ApproachAngleBase != base || attack->m_ApproachAngleSpread != width)
                ObjectLog().Message("Team %s: sector %s %.3f width %.3f\n", team ? team->TeamName() : "?",
                                    GuardNameOf(static_cast<CEntity*>(node->object)), base, width);
            attack->m_ApproachAngleBase = base;
            attack->m_ApproachAngleSpread = width;
            base += width;
        }
    }
}

// First of two steps: the member is taken from the pool here and kept in scriptSpawn until SpawnAt
// places it. A given NPC must be the one taken; null accepts any available member.
bool CBhvTeamGuard::SquadAcceptsSpawn(CEntity* npc) {
    CNpcTeam* team = Team();
    scriptSpawn = nullptr;
    if (!team) return false;
    if (npc)
        scriptSpawn = team->TakeSpecific(npc) ? npc : nullptr;
    else
        scriptSpawn = team->TakeAny();
    return scriptSpawn != nullptr;
}

void CBhvTeamGuard::SpawnAt(const Mat44& transform) {
    CEntity* member = scriptSpawn;
    // Cleared before spawning, so one acceptance spawns at most one member and a call without one
    // does nothing.
    scriptSpawn = nullptr;
    if (member) SpawnMember(member, transform);
}

void CBhvTeamGuard::SquadUnspawn(CEntity* npc) {
    if (CNpcTeam* team = Team(); team && npc) team->ReleaseEntity(npc);
}

void CBhvTeamGuardFissure::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    CBhvTeamGuard::Begin(previous, startState, arguments);
    fissure = nullptr;
}

int32_t CBhvTeamGuardFissure::OnMsgTeamLaunchFissureAttack(CEntity* sender,
                                                           CMsgTeamLaunchFissureAttack& request) {
    request.accepted = 0;
    if (sender && sender->IsKindOf(kFissureClass)) fissure = sender;
    CNpcTeam* team = Team();
    // A member already fighting or striking at the ride answers for the team: ready or not.
    CNpcFissureRideAttack* rider = nullptr;
    if (team)
        for (PooledListNode* node = team->inUse.head; node; node = node->next) {
            auto* member = static_cast<CEntity*>(node->object);
            CBehavior* running = member ? member->runningBehavior : nullptr;
            // The descriptor is compared exactly, not through its class chain, which is what
            // allows the static cast. If several members run this attack, the last in the list
            // answers.
            if (running && running->classDesc == &CNpcFissureRideAttack::s_ClassDesc)
                rider = static_cast<CNpcFissureRideAttack*>(running);
        }
    if (rider &&
        (rider->state == CNpcAttackBehavior::kFight || rider->state == CNpcAttackBehavior::kStrike)) {
        request.accepted = rider->IsReadyToStrike() ? 1 : 0;
        return 0;
    }
    // No member takes the fissure's attack from its path yet: a fresh member is spawned for it instead.
    Mat44 frame;
    // The position is chosen before a member is taken, so a failed draw leaves the pool untouched.
    // The reply stays 0 even when a member is spawned.
    if (!team || !ChooseSpawnPosition(frame)) return 0;
    if (CEntity* member = team->TakeAny()) SpawnMember(member, frame);
    return 0;
}
