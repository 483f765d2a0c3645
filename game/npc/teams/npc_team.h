// NPC teams ('ATEA', `CNpcTeam`): a pool whose members are NPCs. A member is inactive while it waits on the
// pool's available list and active once taken (spawned in the world). The team binds its members to itself,
// gives them its alignment (see team_relations.h for who is hostile to whom) and runs a team behaviour of
// the '_TEA' family: the base 'ATBB' (`CBhvTeam`) spawns members at a rate on spawn positions and keeps
// them inside a restriction zone; the guard 'ATBG' (`CBhvTeamGuard`) also limits how many members target,
// strike and inspect at once and spreads the attackers of a target around it. The team messages ('TMMD',
// 'TMTL', 'TMEF', 'TMSF', 'TLAF', 'TREV') reach the team's running team behaviour.
//
// Threads: main thread only. Spawning takes the fire-propagation lock, then the AI lock.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/platform/math/mathlib.h"
#include "game/npc/base/npc_team_link.h"
#include "game/objects/behaviors/behavior.h"
#include "game/objects/entities/entity_script_views.h"
#include "game/objects/entities/pool_entity.h"
#include "game/objects/messages/message.h"
#include "game/objects/registry/class_registry.h"
#include "game/world/scene/position.h"

class CBhvTeam;
class CNpc;
class CZone;

// ---- Team messages ------------------------------------------------------------------------------------

class CMsgTeamMemberDied;
class CMsgTeamTargetLost;
class CMsgTeamAttackRequest;
class CMsgTeamSpawnFailed;
class CMsgTeamLaunchFissureAttack;

// What a team behaviour answers to the team messages (0: not handled).
class ITeamBehaviorMessages {
  public:
    virtual ~ITeamBehaviorMessages() = default;
    virtual int32_t OnMsgTeamMemberDied(CEntity*, CMsgTeamMemberDied&) { return 0; }
    virtual int32_t OnMsgTeamTargetLost(CEntity*, CMsgTeamTargetLost&) { return 0; }
    virtual int32_t OnMsgTeamAttackRequest(CEntity*, CMsgTeamAttackRequest&) { return 0; }
    virtual int32_t OnMsgTeamSpawnFailed(CEntity*, CMsgTeamSpawnFailed&) { return 0; }
    virtual int32_t OnMsgTeamLaunchFissureAttack(CEntity*, CMsgTeamLaunchFissureAttack&) { return 0; }
};

#define ZORVA_TEAM_MESSAGE_DECL                                                    \
  public:                                                                          \
    static CMsgClassInfo s_ClassInfo;                                              \
    static int32_t EntityThunk(CEntity& receiver, CEntity* sender, CMsg& message); \
    static int32_t BehaviorThunk(CBehavior& receiver, CEntity* sender, CMsg& message);

// "TMMD": a dying member to its team.
class CMsgTeamMemberDied final : public TMsg<CMsgTeamMemberDied> {
    ZORVA_TEAM_MESSAGE_DECL
};
// "TMTL": an attacking member dropped its target.
class CMsgTeamTargetLost final : public TMsg<CMsgTeamTargetLost> {
    ZORVA_TEAM_MESSAGE_DECL
};
// "TMEF": a member asks to strike; the team sets the reply when it may.
class CMsgTeamAttackRequest final : public TMsg<CMsgTeamAttackRequest> {
    ZORVA_TEAM_MESSAGE_DECL
    uint8_t accepted = 0;
};
// "TMSF": a member refused to be spawned (it stays active; the team orders it to guard).
class CMsgTeamSpawnFailed final : public TMsg<CMsgTeamSpawnFailed> {
    ZORVA_TEAM_MESSAGE_DECL
    uint8_t accepted = 0;
};
// "TLAF": launch the fissure attack along a path.
class CMsgTeamLaunchFissureAttack final : public TMsg<CMsgTeamLaunchFissureAttack> {
    ZORVA_TEAM_MESSAGE_DECL
    const void* path = nullptr;
    uint8_t accepted = 0;
};
#undef ZORVA_TEAM_MESSAGE_DECL

// ---- What the teams ask of the world --------------------------------------------------------------------

// The physics and clock the spawning uses. The default stands for an empty world (nothing overlaps) on the
// game's frame time; the game installs its physics, tests install fakes.
class CNpcTeamWorld {
  public:
    virtual ~CNpcTeamWorld() = default;
    // Whether a rounded box (half extents, convex radius) at the frame meets anything of collision group 6.
    virtual bool BoxOverlaps(const Mat44& frame, const Vec4& halfExtents, float radius);
    virtual float FrameTime();
    // A draw from 0 to 32767.
    virtual int32_t Rand15();
};
void SetNpcTeamWorld(CNpcTeamWorld* world);  // null installs the default again
CNpcTeamWorld& NpcTeamWorld();

// ---- The team -------------------------------------------------------------------------------------------

class CNpcTeam : public CPoolEntity, public IScriptTeam, public INpcTeamLink {
  public:
    static CEntityClassDesc s_ClassDesc;  // "ATEA"
    static constexpr uint32_t kClassKind = 0x400;

    CNpcTeam() = default;
    ~CNpcTeam() override;

    // The pool's keys, then "TeamDefinitionName", "StartNbActiveMembers" (-1: all), "Alignment" (-1: none;
    // outside 0 to 3 logged and none), "FreezeAtStartWhenNoCollision" and "ManageGroupActivateAsReset".
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Term() override;
    // Resets the members, enables the team, then binds every NPC member: its team, its ground check at
    // start and the member size (the largest width, height and length). Logs the active count.
    void Enable() override;
    int32_t GetAlignment() const override { return Alignment; }
    // Every member available again (told so), then StartNbActiveMembers of them taken, each starting its
    // begin behaviour with its body out of the world.
    virtual void ResetMembers();
    // A group that holds the team let its children join a list: with ManageGroupActivateAsReset, under
    // the fire lock then the AI lock, the team, each member and the team again are disabled and reset.
    void OnGroupActivated();

    // The cluster news to every NPC member, in member order.
    void OnClusterEntered(CResourceBank* cluster) override;
    void OnClusterLeft(CResourceBank* cluster) override;

    // The running behaviour when it is a team behaviour ('ATBB' in its class chain), else null.
    CBhvTeam* RunningTeamBehavior() const;
    // False only when the running team behaviour has a restriction zone that does not hold the point.
    bool IsInTeamZone(const Vec4& point) const;

    // IScriptTeam.
    int32_t ActiveMemberCount() const override { return static_cast<int32_t>(inUse.count); }
    int32_t InactiveMemberCount() const override { return static_cast<int32_t>(available.count); }
    int32_t MemberListCount() const override { return static_cast<int32_t>(PoolCount()); }
    CEntity* MemberAt(int32_t index) override;

    // INpcTeamLink: answered by the running team behaviour; without one every question is granted.
    bool CanTarget(CEntity& member, CEntity* target) override;
    int32_t TargetCount(const CEntity* target) const override;
    bool RequestAttack(CEntity& member) override;
    bool CanInspect(CEntity& member, const CEntity* thing) override;
    void UpdateTargetGroups(CEntity& member, CEntity* oldTarget, CEntity* newTarget) override;
    // 'TMMD' from the member to the team.
    void MemberDied(CEntity& member) override;
    // 'TMSF' from the member to the team, which orders it to guard.
    void MemberSpawnFinished(CEntity& member) override;

    // Whether a member is one of this team's active members.
    bool IsActiveMember(const CEntity* entity) const;
    const char* TeamName() const { return name ? name : "?"; }

    char TeamDefinitionName[64] = {};
    int32_t StartNbActiveMembers = -1;
    int32_t Alignment = -1;
    uint8_t FreezeAtStartWhenNoCollision = 0;
    uint8_t ManageGroupActivateAsReset = 0;
    Vec4 memberSize = {0, 0, 0, 0};
};

// ---- Team behaviours ------------------------------------------------------------------------------------

class CBhvTeam : public CBehavior, public ITeamBehaviorMessages {
  public:
    static CBehaviorClassDesc s_FamilyDesc;  // "_TEA"
    static CBehaviorClassDesc s_ClassDesc;   // "ATBB"
    static constexpr uint32_t kSpawnOn = 0x1;
    static constexpr uint32_t kPauseAtMinimalActive = 0x2;
    static constexpr uint32_t kStopAtMinimalSpawned = 0x4;
    static constexpr int32_t kSpawnDraws = 8;

    ~CBhvTeam() override;
    // The behaviour's keys, then "TeamRestrictionZone", "Flags", "SpawnFrequency" (0.2),
    // "MinimalActiveMembers" (5), "SpawnPositions" and "FallBackPositions" (arrays of PositionRef items).
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Init() override;
    void Term() override;
    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    void End(CBehavior* next) override;
    void Manage() override;

    // 'TMTL' and 'TMSF': the member is ordered to guard.
    int32_t OnMsgTeamTargetLost(CEntity* sender, CMsgTeamTargetLost&) override { return GuardMember(sender); }
    int32_t OnMsgTeamSpawnFailed(CEntity* sender, CMsgTeamSpawnFailed&) override {
        return GuardMember(sender);
    }

    // The credit grows by SpawnFrequency × frame time; with spawning on and over 1, members spawn while it
    // lasts (bit 1: not while MinimalActiveMembers are active; bit 2: not once as many were spawned).
    virtual void SpawnStep();
    // A spawn frame whose member-sized box overlaps nothing, in up to 8 draws; false without one.
    virtual bool ChooseSpawnPosition(Mat44& frame);
    // Spawns the member at the frame (under the fire lock, then the AI lock); false when it refused.
    bool SpawnMember(CEntity* member, const Mat44& frame);
    // Sends the member "EGRD" from the team; not handled.
    int32_t GuardMember(CEntity* member);
    // The fall-back position nearest to the point; false without any.
    bool NearestFallBack(const Vec4& point, Vec4& out) const;

    // The limits a guard team applies; the base grants everything.
    virtual bool CanTarget(CEntity* target) {
        (void)target;
        return true;
    }
    // How many members take the target for theirs.
    virtual int32_t TargetCount(const CEntity* target) {
        (void)target;
        return 0;
    }
    virtual bool CanAttack(CEntity* member, CEntity* target) {
        (void)member;
        (void)target;
        return true;
    }
    virtual bool CanInspect(CEntity* asker, const CEntity* thing) {
        (void)asker;
        (void)thing;
        return true;
    }
    virtual void UpdateTargetGroups(CEntity* member, CEntity* oldTarget, CEntity* newTarget) {
        (void)member;
        (void)oldTarget;
        (void)newTarget;
    }

    CNpcTeam* Team() const;

    uint64_t TeamRestrictionZoneId = 0;
    CZone* TeamRestrictionZone = nullptr;
    uint32_t Flags = 0;
    float SpawnFrequency = 0.2f;
    int32_t MinimalActiveMembers = 5;
    // PositionRef items, read at Load, resolved from Init to Term.
    std::vector<CPositionChoice> SpawnPositions;
    std::vector<CPositionChoice> FallBackPositions;
    float spawnCredit = 0.0f;
    float spawnedCount = 0.0f;
    uint8_t zeroSizeLogged = 0;
};

// Registers 'ATEA', the team messages and the team behaviours.
void RegisterNpcTeamClasses();
