// The group entity (class "_GRP", owned by g_GroupManager): switches a set of member entities on and off
// together. Every entity names its group with "ParentGroup"; a member may join only the update lists the
// group itself has joined (its permission mask A is the group's joined lists with list 0). A group is
// active while the hero stands in its "ActiveZone", or when a script enables it. With the exclusive
// option, member groups are sub-groups of which only the active one of highest "Priority" follows its
// parent. Messages sent to a group reach its members too. Main thread only.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "game/objects/entities/entity.h"
#include "game/objects/entities/entity_script_views.h"
#include "game/objects/pooled_list.h"
#include "game/objects/weak_ref.h"

class CResourceBank;

// What groups need of the game around them. The default has no zones, no hero and no NPC teams.
class CGroupWorld {
  public:
    virtual ~CGroupWorld() = default;
    // The zone of the id through the bank and its parents; null for 0 or when none has it.
    virtual const void* ResolveZone(CResourceBank* bank, uint64_t id) {
        (void)bank, (void)id;
        return nullptr;
    }
    // False when there is no hero; otherwise true, with whether he stands inside the zone.
    virtual bool HeroInZone(const void* zone, bool& inside) {
        (void)zone, (void)inside;
        return false;
    }
    // An NPC team member re-applies its list state to its NPCs.
    virtual void RefreshTeam(CEntity& team) { (void)team; }
};
void SetGroupWorld(CGroupWorld* world);  // null installs the default again
CGroupWorld& GroupWorld();

class CGroupEntity final : public CEntity, public IScriptGroupMember {
  public:
    static constexpr uint32_t kOptionExclusiveSubGroups = 0x1;  // "GroupOptions" bit 0
    static constexpr uint32_t kUpdateLists = 0x1E;              // lists 1 to 4
    static constexpr uint32_t kAllLists = 0x1F;
    static CEntityClassDesc s_ClassDesc;  // "_GRP"

    CGroupEntity() = default;
    ~CGroupEntity() override;

    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void ClearRuntime() override;
    void Init() override;
    void Term() override;
    void Disable() override;
    void Reset() override;
    // The wake and sleep operations keep the active state across a sleep.
    void Activate() override;
    void Deactivate() override;
    // With a zone and a hero: active while he is inside; then the base joins and leaves its lists.
    void PreUpdate() override;
    // The members' masks follow the lists the group joins and leaves.
    bool JoinList(uint32_t k) override;
    bool LeaveList(uint32_t k) override;
    // The group's own answer; the members, then the sub-groups, hear the message too.
    int32_t HandleMessage(CEntity* sender, CMsg& message, EntityMsgThunk entityHandler,
                          BehaviorMsgThunk behaviorHandler) override;

    // ---- Membership
    // A group member of an exclusive group is a sub-group (mask A list 0 only, offered when active);
    // any other member follows the group's joined lists. Nothing when the node pool is exhausted.
    void AddMember(CEntity& member);
    // Out of its list; its mask A allows all five lists again.
    void RemoveMember(CEntity& member);
    // Lists 1 to 4 allowed (mask C), and the parent group offered this group.
    void ActivateGroup();
    // Lists 1 to 4 withdrawn, and the parent group withdraws this group.
    void DeactivateGroup();
    // wasActive = active; lists 1 to 4 allowed when active, withdrawn when not.
    void ApplyActiveState();
    // An exclusive group takes the candidate as its active sub-group unless the current one has a higher
    // Priority.
    void OfferSubGroup(CEntity& candidate);
    // When the sub-group is the active one: it is held back and the active sub-group of highest Priority
    // (the first on equal Priority, never the one withdrawn) takes its place.
    void WithdrawSubGroup(CEntity& subGroup);
    CEntity* ActiveSubGroup() const { return static_cast<CEntity*>(activeSubGroup.value); }
    bool HoldsMember(const CEntity& member) const;

    // ---- IScriptGroupMember
    uint8_t& GroupEnabledByte() override { return active; }
    void EnableGroup() override { ActivateGroup(); }
    // A script disabled a sub-group: when it was the active one, the next takes over.
    void RefreshGroupMembers() override;

    uint32_t groupOptions = 0;         // "GroupOptions"
    uint64_t activeZoneId = 0;         // "ActiveZone"
    const void* activeZone = nullptr;  // resolved at Init
    PooledList members;                // ordinary members
    PooledList subGroups;              // group members of an exclusive group
    CWeakRef activeSubGroup;           // the sub-group that follows this group
    uint8_t active = 0;
    uint8_t wasActive = 0;  // the active state kept across a sleep

  private:
    bool Exclusive() const { return (groupOptions & kOptionExclusiveSubGroups) != 0; }
    // The group of the entity's chain that holds it, when the entity is filed in one.
    CGroupEntity* ParentGroup() const;
    void ClearMembers();
};

// The group entity of the entity, or null.
CGroupEntity* AsGroupEntity(CEntity* entity);
// Registers "_GRP" with the entity class registry (once).
void RegisterGroupClasses();
