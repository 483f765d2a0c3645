/*
 * Switches a group's members by editing permission masks and not by updating the members itself.
 * The group's own active state opens or closes lists 1 to 4 in its mask C; when the base class
 * then joins or leaves a list, JoinList and LeaveList copy that change into mask A of the ordinary
 * members and of the one active sub-group. Zone tests, scripts and sleep and wake change the
 * active state, and a change made through ActivateGroup, DeactivateGroup or Deactivate is reported
 * to the parent, whose OfferSubGroup and WithdrawSubGroup decide which sub-group follows it.
 */
#include "game/lighting/groups/group_entity.h"

#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/object_managers.h"
#include "game/resources/banks/resource_bank.h"

CEntityClassDesc CGroupEntity::s_ClassDesc = EntityClassDescOf<CGroupEntity>(
    MakeClassCode("_GRP"), &g_GroupManager, kEntityKindGroup, &CEntity::s_ClassDesc);

namespace {

CGroupWorld s_defaultGroupWorld;
// Starts at the default and is never set to null, so GroupWorld can return a reference without a
// test. An installed world is not owned here and must stay alive until it is replaced.
CGroupWorld* s_groupWorld = &s_defaultGroupWorld;

const uint32_t kTeamClass = MakeClassCode("ATEA");

// Whether the entity's class is a group class (registry flags bit 1).
bool IsGroupClass(const CEntity& entity) {
    return (entity.KindMask() & kEntityKindGroup) != 0;
}

// An entity that is not a CGroupEntity counts as inactive, even if its class carries the group
// kind bit.
bool IsActiveGroup(const CEntity& entity) {
    const auto* group = dynamic_cast<const CGroupEntity*>(&entity);
    return group && group->active;
}

}  // namespace

void SetGroupWorld(CGroupWorld* world) {
    ZORVA_ASSERT_MAIN_THREAD();
    s_groupWorld = world ? world : &s_defaultGroupWorld;
}
CGroupWorld& GroupWorld() {
    return *s_groupWorld;
}

CGroupEntity* AsGroupEntity(CEntity* entity) {
    return dynamic_cast<CGroupEntity*>(entity);
}

void RegisterGroupClasses() {
    ZORVA_ASSERT_MAIN_THREAD();
    static bool registered = false;
    if (registered) return;
    registered = true;
    RegisterEntityClass(CGroupEntity::s_ClassDesc);
}

CGroupEntity::~CGroupEntity() {
    ClearMembers();
    activeSubGroup.Reset();
}

// Forgets the members without touching their masks; RemoveMember is what opens a member's lists
// again.
void CGroupEntity::ClearMembers() {
    members.Clear();
    subGroups.Clear();
    activeSubGroup.Reset();
}

// ---- Reading and lifecycle ------------------------------------------------------------------------------

void CGroupEntity::Load(CResourceBank* owner, const oxXMBNode& node) {
    CEntity::Load(owner, node);
    // Options and zone are only read here. The zone stays an id until Init, which looks it up
    // through the bank.
    groupOptions = uint32_t(XmbReadInt(node, "GroupOptions", 0));
    activeZoneId = ReadPropertyU64(node, "ActiveZone");
}

void CGroupEntity::ClearRuntime() {
    ClearMembers();
    CEntity::ClearRuntime();
}

void CGroupEntity::Init() {
    ZORVA_ASSERT_MAIN_THREAD();
    CEntity::Init();
    activeZone = activeZoneId ? GroupWorld().ResolveZone(bank, activeZoneId) : nullptr;
    // Sets this group's own mask only and tells no parent. A group that is already active is
    // offered when its parent adds it.
    ApplyActiveState();
}

void CGroupEntity::Term() {
    ZORVA_ASSERT_MAIN_THREAD();
    activeZone = nullptr;
    CEntity::Term();
}

void CGroupEntity::Disable() {
    DeactivateGroup();
    CEntity::Disable();
}

void CGroupEntity::Reset() {
    ZORVA_ASSERT_MAIN_THREAD();
    CEntity::Reset();
    ApplyActiveState();
}

void CGroupEntity::Activate() {
    ZORVA_ASSERT_MAIN_THREAD();
    CEntity::Activate();
    // The counterpart of Deactivate: a group put to sleep while active becomes active again here
    // and is offered to its parent anew.
    if (wasActive) {
        ActivateGroup();
        wasActive = 0;
    }
}

void CGroupEntity::Deactivate() {
    ZORVA_ASSERT_MAIN_THREAD();
    if (active) {
        // Remembered before active is cleared, as DeactivateGroup keeps no such note. The parent
        // can hand the place to another sub-group while this one sleeps.
        wasActive = 1;
        permissionsC &= ~kUpdateLists;
        active = 0;
        if (CGroupEntity* parent = ParentGroup()) parent->WithdrawSubGroup(*this);
    }
    CEntity::Deactivate();
}

void CGroupEntity::PreUpdate() {
    bool inside = false;
    // Without a zone or a hero the active state stays as it was, so a script's choice holds.
    // Repeated calls cost little, since both methods return at once when nothing changes.
    if (activeZone && GroupWorld().HeroInZone(activeZone, inside)) {
        if (inside)
            ActivateGroup();
        else
            DeactivateGroup();
    }
    CEntity::PreUpdate();
}

// ---- Lists and messages ---------------------------------------------------------------------------------

bool CGroupEntity::JoinList(uint32_t k) {
    const bool joined = CEntity::JoinList(k);
    // List 0 is left out because members keep bit 0 whatever the group does. For list 2 the bit is
    // 4, so a member mask of 1 becomes 5.
    if (k == 0 || !joined) return joined;
    const uint32_t bit = 1u << k;
    for (PooledListNode* node = members.head; node; node = node->next) {
        auto* member = static_cast<CEntity*>(node->object);
        member->permissionsA |= bit;
        // Called after the bit is set, so the team re-applies its state with the new mask.
        if (member->IsKindOf(kTeamClass)) GroupWorld().RefreshTeam(*member);
    }
    if (CEntity* sub = ActiveSubGroup()) sub->permissionsA |= bit;
    return joined;
}

bool CGroupEntity::LeaveList(uint32_t k) {
    const bool left = CEntity::LeaveList(k);
    if (k == 0 || !left) return left;
    const uint32_t bit = 1u << k;
    for (PooledListNode* node = members.head; node; node = node->next)
        static_cast<CEntity*>(node->object)->permissionsA &= ~bit;
    if (CEntity* sub = ActiveSubGroup()) sub->permissionsA &= ~bit;
    return left;
}

int32_t CGroupEntity::HandleMessage(CEntity* sender, CMsg& message, EntityMsgThunk entityHandler,
                                    BehaviorMsgThunk behaviorHandler) {
    // The group's own answer is the one returned; those of members and sub-groups are dropped. A
    // member that is itself a group passes the message on to its own members in the same way.
    const int32_t answer = CEntity::HandleMessage(sender, message, entityHandler, behaviorHandler);
    // A member may leave the group while it handles the message: the next node is taken first.
    for (PooledList* list : {&members, &subGroups})
        for (PooledListNode* node = list->head; node;) {
            PooledListNode* next = node->next;
            static_cast<CEntity*>(node->object)
                ->HandleMessage(sender, message, entityHandler, behaviorHandler);
            node = next;
        }
    return answer;
}

// ---- Membership -----------------------------------------------------------------------------------------

bool CGroupEntity::HoldsMember(const CEntity& member) const {
    for (const PooledList* list : {&members, &subGroups})
        for (PooledListNode* node = list->head; node; node = node->next)
            if (node->object == &member) return true;
    return false;
}

void CGroupEntity::AddMember(CEntity& member) {
    if (Exclusive() && IsGroupClass(member)) {
        if (!subGroups.Add(&member)) return;
        // The narrow mask must be set before the offer, because an accepted offer widens it again.
        member.SetPermissionsA(1);
        if (IsActiveGroup(member)) OfferSubGroup(member);
        return;
    }
    if (!members.Add(&member)) return;
    // The new member starts with the lists the group has joined so far: if that is list 2 alone,
    // the mask is 4 | 1 = 5.
    member.SetPermissionsA(ActiveLists() | 1u);
}

void CGroupEntity::RemoveMember(CEntity& member) {
    if (Exclusive() && IsGroupClass(member)) {
        // Withdrawn first, so that another sub-group can take over. This sets the member's mask to
        // 1, which is why all lists are opened last. The exclusive option must be the same as when
        // the member was added, or the wrong list is searched.
        WithdrawSubGroup(member);
        subGroups.Remove(&member);
    } else {
        members.Remove(&member);
    }
    member.SetPermissionsA(kAllLists);
}

CGroupEntity* CGroupEntity::ParentGroup() const {
    return (stateFlags & kEntityGrouped) ? AsGroupEntity(parentGroup) : nullptr;
}

void CGroupEntity::ActivateGroup() {
    if (active) return;
    // Starts at 1, as list 0 does not depend on the active state.
    for (uint32_t k = 1; k < kClientLists; ++k)
        AllowListC(k);
    active = 1;
    if (CGroupEntity* parent = ParentGroup()) parent->OfferSubGroup(*this);
}

void CGroupEntity::DeactivateGroup() {
    if (!active) return;
    // Clears bits 1 to 4 and keeps the rest: 0x1F becomes 0x01.
    permissionsC &= ~kUpdateLists;
    active = 0;
    if (CGroupEntity* parent = ParentGroup()) parent->WithdrawSubGroup(*this);
}

void CGroupEntity::ApplyActiveState() {
    wasActive = active;
    if (!active) {
        permissionsC &= ~kUpdateLists;
        return;
    }
    for (uint32_t k = 1; k < kClientLists; ++k)
        AllowListC(k);
}

void CGroupEntity::OfferSubGroup(CEntity& candidate) {
    if (!Exclusive()) return;
    CEntity* current = ActiveSubGroup();
    // On equal priority the newcomer wins: against a current 5, a candidate of 5 takes over and
    // one of 4 is refused.
    if (current && candidate.priority < current->priority) return;
    if (current) current->SetPermissionsA(1);
    activeSubGroup.Assign(&candidate);
    candidate.SetPermissionsA(ActiveLists() | 1u);
}

void CGroupEntity::WithdrawSubGroup(CEntity& subGroup) {
    if (!Exclusive() || ActiveSubGroup() != &subGroup) return;
    subGroup.SetPermissionsA(1);
    CEntity* chosen = nullptr;
    for (PooledListNode* node = subGroups.head; node; node = node->next) {
        auto* candidate = static_cast<CEntity*>(node->object);
        // The one withdrawn may still be active (a removal): it never takes its own place again.
        if (candidate == &subGroup || !IsActiveGroup(*candidate)) continue;
        // The strict comparison keeps the first of equals: among active sub-groups of priority 3,
        // 7 and 7, the first 7 is chosen.
        if (!chosen || candidate->priority > chosen->priority) chosen = candidate;
    }
    // With no other active sub-group, chosen is null and the group is left without one until the
    // next offer.
    activeSubGroup.Assign(chosen);
    if (chosen) chosen->SetPermissionsA(ActiveLists() | 1u);
}

void CGroupEntity::RefreshGroupMembers() {
    CEntity* current = ActiveSubGroup();
    // Scripts can write the active byte directly through GroupEnabledByte, which skips
    // DeactivateGroup, so the parent checks its choice here.
    if (current && !IsActiveGroup(*current)) WithdrawSubGroup(*current);
}
