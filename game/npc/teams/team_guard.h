// The guard team behaviour ('ATBG', `CBhvTeamGuard`): spawning as the base team behaviour, and limits on
// how many members may target, strike or inspect at once. Every entity that members attack has a target
// group (its attackers, from a shared pool of [System] "MaxZorvaTeamAttackInfoNodes" groups); each frame
// in state 0 the attackers of a group are spread in equal sectors around their target. The fissure guard
// ('ATBF', `CBhvTeamGuardFissure`) also answers the fissure's attack launch.
//
// Threads: main thread only.
#pragma once

#include <cstdint>

#include "game/npc/teams/npc_team.h"
#include "game/objects/pooled_list.h"
#include "game/objects/weak_ref.h"
#include "game/script/world/behavior_proxy.h"

// The attackers of one entity.
struct CTeamTargetGroup {
    CWeakRef target;
    PooledList members;
    CTeamTargetGroup* next = nullptr;
    CTeamTargetGroup* prev = nullptr;

    CEntity* Target() const { return static_cast<CEntity*>(target.value); }
};

// The shared group pool's capacity; the start-up sets it from the configuration. Groups in use beyond it
// are not made.
void SetTeamTargetGroupCapacity(int32_t capacity);
int32_t TeamTargetGroupsInUse();

class CBhvTeamGuard : public CBhvTeam, public IScriptTeamGuard {
  public:
    static CBehaviorClassDesc s_ClassDesc;  // "ATBG"
    // Within this distance of the hero a member may strike him without counting the others.
    static constexpr float kCloseToHero = 2.0f;

    ~CBhvTeamGuard() override;
    // The base keys, then the six limits (each 1 by default): "MaximumMemberTargetingSomebody",
    // "MaximumMemberAttackingSomebody", "MaximumMemberTargetingVoskar", "MaximumMemberAttackingVoskar",
    // "MaximumMemberInspecting", "MaximumMemberInspectingSameThing".
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    // Spawn counts back to 0, every group gone, every active member ordered to guard.
    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    void End(CBehavior* next) override;
    void Term() override;
    // The base frame; in state 0 also the groups of vanished targets go and the sectors are handed out.
    void Manage() override;

    int32_t OnMsgTeamTargetLost(CEntity* sender, CMsgTeamTargetLost&) override;
    int32_t OnMsgTeamAttackRequest(CEntity* sender, CMsgTeamAttackRequest& request) override;

    bool CanTarget(CEntity* target) override;
    int32_t TargetCount(const CEntity* target) override;
    bool CanAttack(CEntity* member, CEntity* target) override;
    bool CanInspect(CEntity* asker, const CEntity* thing) override;
    void UpdateTargetGroups(CEntity* member, CEntity* oldTarget, CEntity* newTarget) override;

    // The scripts' spawn: the given member (taken from the available ones) or any member (recycling one
    // that offers itself) is held for SpawnAt, which spawns it at the frame.
    bool SquadAcceptsSpawn(CEntity* npc) override;
    void SpawnAt(const Mat44& transform) override;
    // The member goes back to the available ones.
    void SquadUnspawn(CEntity* npc) override;

    // Hands each group's attacking members their approach sectors: 2π / the group's size each, in list order.
    void AssignSectors();
    CTeamTargetGroup* FindGroup(const CEntity* target) const;
    void DestroyAllGroups();
    // The member's running attack behaviour strikes.
    static bool IsStriking(CEntity* member);

    int32_t MaximumMemberTargetingSomebody = 1;
    int32_t MaximumMemberAttackingSomebody = 1;
    int32_t MaximumMemberTargetingVoskar = 1;
    int32_t MaximumMemberAttackingVoskar = 1;
    int32_t MaximumMemberInspecting = 1;
    int32_t MaximumMemberInspectingSameThing = 1;
    CTeamTargetGroup* groupsHead = nullptr;
    CTeamTargetGroup* groupsTail = nullptr;
    int32_t groupCount = 0;
    CEntity* scriptSpawn = nullptr;  // taken by SquadAcceptsSpawn, spawned by SpawnAt

  private:
    void DestroyGroup(CTeamTargetGroup* group);
    void RemoveFromGroups(CEntity* member);
};

class CBhvTeamGuardFissure final : public CBhvTeamGuard {
  public:
    static CBehaviorClassDesc s_ClassDesc;  // "ATBF"
    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    // The sender is remembered; a member fighting or striking in its fissure-ride attack answers whether it
    // is ready to strike; otherwise the reply stays false and a fresh member is spawned.
    int32_t OnMsgTeamLaunchFissureAttack(CEntity* sender, CMsgTeamLaunchFissureAttack& request) override;

    CEntity* fissure = nullptr;
};
