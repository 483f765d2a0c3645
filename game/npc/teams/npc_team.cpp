/*
 * Runs a pool of NPC entities as one team and spawns its members over time. The team entity owns
 * the pool and answers its members' questions by passing them to the running team behaviour, as
 * direct calls or as messages; without such a behaviour it gives permissive defaults. The
 * behaviour gathers spawn credit in each Manage, picks an unobstructed position and sends the
 * member a spawn message. Position choices follow a strict pairing: Load reads them and the
 * destructor releases them, Init resolves them and Term undoes that. Enable has to run before any
 * spawning, because it measures the members.
 */
#include "game/npc/teams/npc_team.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "engine/platform/contract.h"
#include "engine/platform/oxlib.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/ai/manager/ai_manager.h"
#include "game/fire/fire_scheduling_lock.h"
#include "game/npc/base/npc.h"
#include "game/objects/behaviors/entity_behavior.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/object_host.h"
#include "game/objects/registry/object_managers.h"
#include "game/objects/team_relations.h"
#include "game/world/zones/zone.h"

namespace {

const uint32_t kNpcClass = MakeClassCode("ANPC");
const uint32_t kTeamBehaviorClass = MakeClassCode("ATBB");

CNpcTeamWorld s_defaultWorld;
// Not null at any time, since SetNpcTeamWorld replaces null with the default.
CNpcTeamWorld* s_world = &s_defaultWorld;

// Only Rand15 changes this, so the default world produces the same sequence in each run.
uint32_t s_randState = 1;

// Accepts null, and returns null for a pool entity that is not an NPC, so loops over the pool can
// skip such entries.
CNpc* AsNpc(CEntity* entity) {
    return entity && entity->IsKindOf(kNpcClass) ? dynamic_cast<CNpc*>(entity) : nullptr;
}

const char* NameOf(const CEntity* entity) {
    return entity && entity->name ? entity->name : "?";
}

// Resetting and spawning members changes what fire propagation and the AI step read: the fire lock first,
// the AI lock second, released in reverse.
class WorldLocks {
  public:
    WorldLocks() : fire_(FireSchedulingLock()), ai_(CAiManager::AiLock()) {}

  private:
    // Members are constructed in the order they are declared and destroyed in reverse. That order
    // is what gives the lock order, so these two lines must not be swapped.
    std::lock_guard<compat::CriticalSection> fire_;
    std::lock_guard<compat::CriticalSection> ai_;
};

// The buffer ends up empty when the key is absent or is not a string. The explicit terminator is
// needed because strncpy writes none when the text fills the space; longer text is cut to size - 1
// characters.
void ReadText(const oxXMBNode& node, const char* key, char* out, size_t size) {
    out[0] = '\0';
    const oxXMBNode text = node.GetChildByName(key);
    if (!text.HasValue() || text.IsArray() || text.GetType() != kXmbString) return;
    if (const char* value = reinterpret_cast<const char*>(text.GetData())) {
        std::strncpy(out, value, size - 1);
        out[size - 1] = '\0';
    }
}

// Old choices are released by hand before the vector drops them, so a second Load does not lose
// what they hold. A missing or empty array leaves the list empty.
void ReadPositions(CResourceBank* owner, const oxXMBNode& node, const char* key,
                   std::vector<CPositionChoice>& out) {
    for (CPositionChoice& choice : out)
        choice.Release();
    out.clear();
    const oxXMBNode array = node.GetChildByName(key);
    const int32_t count = array.GetArraySize();
    if (count <= 0) return;
    // Sized once before reading, so that no element moves after it has been read.
    out.resize(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        out[static_cast<size_t>(i)].Read(owner, array.GetArrayItem(i));
}

}  // namespace

// ---- Messages -------------------------------------------------------------------------------------------

CBehaviorClassDesc CBhvTeam::s_FamilyDesc = {
    .code = MakeClassCode("_TEA"),
    .defaultStartState = -1,
    .parent = &CEntityBehavior::s_ClassDesc,
    .entityClass = &CNpcTeam::s_ClassDesc,
};

// The team entity itself answers 0 to these messages; the work is done by its behaviour, reached
// through the ITeamBehaviorMessages interface. A behaviour that does not implement it also answers
// 0. The downcast of the message relies on each class being dispatched with its own class info.
#define ZORVA_TEAM_MESSAGE_THUNKS(Class, code, Handler)                                 \
    CMsgClassInfo Class::s_ClassInfo = {MakeClassCode(code), &CNpcTeam::s_ClassDesc,    \
                                        &CBhvTeam::s_FamilyDesc, nullptr, nullptr};     \
    int32_t Class::EntityThunk(CEntity&, CEntity*, CMsg&) {                             \
        return 0;                                                                       \
    }                                                                                   \
    int32_t Class::BehaviorThunk(CBehavior& receiver, CEntity* sender, CMsg& message) { \
        auto* behavior = dynamic_cast<ITeamBehaviorMessages*>(&receiver);               \
        return behavior ? behavior->Handler(sender, static_cast<Class&>(message)) : 0;  \
    }
ZORVA_TEAM_MESSAGE_THUNKS(CMsgTeamMemberDied, "TMMD", OnMsgTeamMemberDied)
ZORVA_TEAM_MESSAGE_THUNKS(CMsgTeamTargetLost, "TMTL", OnMsgTeamTargetLost)
ZORVA_TEAM_MESSAGE_THUNKS(CMsgTeamAttackRequest, "TMEF", OnMsgTeamAttackRequest)
ZORVA_TEAM_MESSAGE_THUNKS(CMsgTeamSpawnFailed, "TMSF", OnMsgTeamSpawnFailed)
ZORVA_TEAM_MESSAGE_THUNKS(CMsgTeamLaunchFissureAttack, "TLAF", OnMsgTeamLaunchFissureAttack)
#undef ZORVA_TEAM_MESSAGE_THUNKS

// ---- World ----------------------------------------------------------------------------------------------

bool CNpcTeamWorld::BoxOverlaps(const Mat44&, const Vec4&, float) {
    // In the default world nothing is ever in the way, so ChooseSpawnPosition accepts its first
    // draw.
    return false;
}

float CNpcTeamWorld::FrameTime() {
    return GameFrameTime();
}

int32_t CNpcTeamWorld::Rand15() {
    // Unsigned arithmetic wraps by definition. From the initial state 1 the new state is 2745024,
    // and shifting it right by 16 gives 41 as the first number. Results lie between 0 and 32767.
    s_randState = s_randState * 214013u + 2531011u;
    return static_cast<int32_t>((s_randState >> 16) & 0x7FFF);
}

// Only the pointer is stored, so the world passed in must live until it is replaced.
void SetNpcTeamWorld(CNpcTeamWorld* world) {
    s_world = world ? world : &s_defaultWorld;
}

CNpcTeamWorld& NpcTeamWorld() {
    return *s_world;
}

// ---- The team -------------------------------------------------------------------------------------------

// The pooled entity base: its code is registered (class-chain tests name it); nothing is made of it alone.
static CEntityClassDesc s_poolClassDesc = {.code = MakeClassCode("EPOO"),
                                           .manager = &g_EntityPoolManager,
                                           .kindMask = CNpcTeam::kClassKind,
                                           .parent = &CEntity::s_ClassDesc};

CEntityClassDesc CNpcTeam::s_ClassDesc =
    EntityClassDescOf<CNpcTeam>(MakeClassCode("ATEA"), &g_EntityPoolManager, kClassKind, &s_poolClassDesc);

CNpcTeam::~CNpcTeam() = default;

void CNpcTeam::Load(CResourceBank* owner, const oxXMBNode& node) {
    CPoolEntity::Load(owner, node);
    ReadText(node, "TeamDefinitionName", TeamDefinitionName, sizeof(TeamDefinitionName));
    // A negative value, which is also the default, makes ResetMembers activate the whole pool.
    StartNbActiveMembers = XmbReadInt(node, "StartNbActiveMembers", -1);
    Alignment = XmbReadInt(node, "Alignment", -1);
    // -1 is let through without an error, as it is the value for a team without an alignment.
    if (Alignment < -1 || Alignment >= kTeamAlignments) {
        ObjectLog().Error("Team %s: alignment %d is none of 0 to 3, the team has none\n", TeamName(),
                          Alignment);
        Alignment = -1;
    }
    FreezeAtStartWhenNoCollision = XmbReadInt(node, "FreezeAtStartWhenNoCollision", 0) != 0;
    ManageGroupActivateAsReset = XmbReadInt(node, "ManageGroupActivateAsReset", 0) != 0;
}

// Clears the back pointer only where it still names this team, so an NPC that has since been given
// to another team keeps its new one. This is done before the base class ends the entity.
void CNpcTeam::Term() {
    ZORVA_ASSERT_MAIN_THREAD();
    for (uint32_t i = 0; i < PoolCount(); ++i)
        if (CNpc* npc = AsNpc(PoolEntity(i)); npc && npc->team == this) npc->team = nullptr;
    CEntity::Term();
}

// Members are activated first, then the whole pool is linked and measured, not just the active
// part, because any of them may be spawned later. The size is the largest per axis: members of 1 x
// 2 x 1 and 2 x 1 x 1 give 2 x 2 x 1.
void CNpcTeam::Enable() {
    ZORVA_ASSERT_MAIN_THREAD();
    ResetMembers();
    CEntity::Enable();
    memberSize = {0, 0, 0, 0};
    for (uint32_t i = 0; i < PoolCount(); ++i) {
        CNpc* npc = AsNpc(PoolEntity(i));
        if (!npc) continue;
        npc->team = this;
        npc->groundCheckRequest = FreezeAtStartWhenNoCollision;
        memberSize.x = std::max(memberSize.x, npc->GetEntityWidth());
        memberSize.y = std::max(memberSize.y, npc->GetEntityHeight());
        memberSize.z = std::max(memberSize.z, npc->GetEntityLength());
    }
    ObjectLog().Message("Team %s: %d of %u members active (alignment %d)\n", TeamName(), ActiveMemberCount(),
                        PoolCount(), Alignment);
}

// In a pool of 8, a start count of 3 activates 3 members, while -1 or 20 activates all 8. The loop
// ends early if the pool has no more to give.
void CNpcTeam::ResetMembers() {
    AnnounceToPool();
    int32_t n = static_cast<int32_t>(PoolCount());
    if (StartNbActiveMembers >= 0 && StartNbActiveMembers < n) n = StartNbActiveMembers;
    for (int32_t i = 0; i < n; ++i) {
        CEntity* member = TakeAny();
        if (!member) break;
        if (member->beginBehavior) member->SetBehavior(member->beginBehavior, -1);
        // The body is taken out only when the flag says it is in the world, and the flag is
        // cleared along with it, so that the two agree.
        if (member->stateFlags & kEntityBodyInWorld) {
            member->stateFlags &= ~kEntityBodyInWorld;
            member->RemoveBodyFromWorld();
        }
        member->stateFlags &= ~kEntityMoved;
    }
}

// Does nothing unless the team was loaded with ManageGroupActivateAsReset. Both locks are held for
// the whole sequence, in which the team is disabled and reset before its members and once more
// after them.
void CNpcTeam::OnGroupActivated() {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!ManageGroupActivateAsReset) return;
    WorldLocks locks;
    Disable();
    Reset();
    for (uint32_t i = 0; i < PoolCount(); ++i)
        if (CEntity* member = PoolEntity(i)) {
            member->Disable();
            member->Reset();
        }
    Disable();
    Reset();
}

// Goes to the whole pool, so inactive members hear of the cluster change too.
void CNpcTeam::OnClusterEntered(CResourceBank* cluster) {
    for (uint32_t i = 0; i < PoolCount(); ++i)
        if (CNpc* npc = AsNpc(PoolEntity(i))) npc->OnClusterEntered(cluster);
}

void CNpcTeam::OnClusterLeft(CResourceBank* cluster) {
    for (uint32_t i = 0; i < PoolCount(); ++i)
        if (CNpc* npc = AsNpc(PoolEntity(i))) npc->OnClusterLeft(cluster);
}

// Null when nothing runs, or when the running class does not descend from 'ATBB'. The queries
// below treat null as having no restriction.
CBhvTeam* CNpcTeam::RunningTeamBehavior() const {
    CBehavior* running = runningBehavior;
    if (!running || !running->classDesc || !running->classDesc->IsKindOf(kTeamBehaviorClass)) return nullptr;
    return dynamic_cast<CBhvTeam*>(running);
}

// A team without a behaviour, or whose behaviour has no zone, counts each point as inside.
bool CNpcTeam::IsInTeamZone(const Vec4& point) const {
    const CBhvTeam* behavior = RunningTeamBehavior();
    return !behavior || !behavior->TeamRestrictionZone || behavior->TeamRestrictionZone->ContainsPoint(point);
}

// The index runs over the whole pool, active or not; an index outside it gives null.
CEntity* CNpcTeam::MemberAt(int32_t index) {
    return index >= 0 && static_cast<uint32_t>(index) < PoolCount() ? PoolEntity(static_cast<uint32_t>(index))
                                                                    : nullptr;
}

// Walks the pool's in-use list, so the cost grows with the number of active members. A null entity
// is not treated specially.
bool CNpcTeam::IsActiveMember(const CEntity* entity) const {
    for (PooledListNode* node = inUse.head; node; node = node->next)
        if (node->object == entity) return true;
    return false;
}

bool CNpcTeam::CanTarget(CEntity&, CEntity* target) {
    CBhvTeam* behavior = RunningTeamBehavior();
    return !behavior || behavior->CanTarget(target);
}

int32_t CNpcTeam::TargetCount(const CEntity* target) const {
    CBhvTeam* behavior = RunningTeamBehavior();
    return behavior ? behavior->TargetCount(target) : 0;
}

// Granted at once when no team behaviour runs. Otherwise the request lives on the stack and its
// answer is read straight after Dispatch, so a handler has to set accepted before it returns.
bool CNpcTeam::RequestAttack(CEntity& member) {
    if (!RunningTeamBehavior()) return true;
    CMsgTeamAttackRequest request;
    request.Dispatch(&member, this);
    return request.accepted != 0;
}

bool CNpcTeam::CanInspect(CEntity& member, const CEntity* thing) {
    CBhvTeam* behavior = RunningTeamBehavior();
    return !behavior || behavior->CanInspect(&member, thing);
}

void CNpcTeam::MemberDied(CEntity& member) {
    CMsgTeamMemberDied died;
    died.Dispatch(&member, this);
}

// Sends the same 'TMSF' message that SpawnMember sends for a refused spawn, so one handler,
// OnMsgTeamSpawnFailed, receives both cases.
void CNpcTeam::MemberSpawnFinished(CEntity& member) {
    CMsgTeamSpawnFailed finished;
    finished.Dispatch(&member, this);
}

void CNpcTeam::UpdateTargetGroups(CEntity& member, CEntity* oldTarget, CEntity* newTarget) {
    if (CBhvTeam* behavior = RunningTeamBehavior())
        behavior->UpdateTargetGroups(&member, oldTarget, newTarget);
}

// ---- The base team behaviour ----------------------------------------------------------------------------

CBehaviorClassDesc CBhvTeam::s_ClassDesc = {
    .code = MakeClassCode("ATBB"),
    .defaultStartState = 0,
    .parent = &CBhvTeam::s_FamilyDesc,
    .entityClass = &CNpcTeam::s_ClassDesc,
    .size = sizeof(CBhvTeam),
    .factory = &ConstructIn<CBehavior, CBhvTeam>,
    .destroy = &DestroyIn<CBehavior>,
};

// Releases what Load read. Term only undoes the resolving, so the choices survive a Term and can
// be resolved again by a new Init.
CBhvTeam::~CBhvTeam() {
    for (CPositionChoice& choice : SpawnPositions)
        choice.Release();
    for (CPositionChoice& choice : FallBackPositions)
        choice.Release();
}

void CBhvTeam::Load(CResourceBank* owner, const oxXMBNode& node) {
    CBehavior::Load(owner, node);
    TeamRestrictionZoneId = ReadPropertyU64(node, "TeamRestrictionZone");
    Flags = ReadXmbInt(node, "Flags", 0);
    SpawnFrequency = XmbReadFloat(node, "SpawnFrequency", 0.2f);
    MinimalActiveMembers = XmbReadInt(node, "MinimalActiveMembers", 5);
    ReadPositions(owner, node, "SpawnPositions", SpawnPositions);
    ReadPositions(owner, node, "FallBackPositions", FallBackPositions);
}

void CBhvTeam::Init() {
    ZORVA_ASSERT_MAIN_THREAD();
    CBehavior::Init();
    CResourceBank* home = owner ? owner->bank : nullptr;
    // An id of zero means no zone, which leaves the team unrestricted.
    TeamRestrictionZone = TeamRestrictionZoneId ? FindZone(home, TeamRestrictionZoneId) : nullptr;
    for (CPositionChoice& choice : SpawnPositions)
        choice.Resolve(home);
    for (CPositionChoice& choice : FallBackPositions)
        choice.Resolve(home);
}

void CBhvTeam::Term() {
    ZORVA_ASSERT_MAIN_THREAD();
    TeamRestrictionZone = nullptr;
    // Counts down with the test before the decrement, so an unsigned index works for an empty list
    // too. The choices are undone in the reverse of the order in which Init resolved them.
    for (size_t i = SpawnPositions.size(); i-- > 0;)
        SpawnPositions[i].Unresolve();
    for (size_t i = FallBackPositions.size(); i-- > 0;)
        FallBackPositions[i].Unresolve();
    CBehavior::Term();
}

// Both counters start from zero, so neither credit nor the number of spawns carries over from an
// earlier run.
void CBhvTeam::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    CBehavior::Begin(previous, startState, arguments);
    spawnCredit = 0.0f;
    spawnedCount = 0.0f;
}

void CBhvTeam::End(CBehavior* next) {
    spawnCredit = 0.0f;
    spawnedCount = 0.0f;
    CBehavior::End(next);
}

void CBhvTeam::Manage() {
    ZORVA_ASSERT_MAIN_THREAD();
    CBehavior::Manage();
    SpawnStep();
}

CNpcTeam* CBhvTeam::Team() const {
    return owner && owner->IsKindOf(CNpcTeam::s_ClassDesc.code) ? dynamic_cast<CNpcTeam*>(owner) : nullptr;
}

// Credit grows by SpawnFrequency per second, so at the default 0.2 a spawn comes due after a
// little more than 5 s. It also grows while spawning is off or held back by the limits: 20 s of
// waiting gives a credit of 4, and the loop then spawns 3 members in one step, leaving 1.
void CBhvTeam::SpawnStep() {
    spawnCredit += SpawnFrequency * NpcTeamWorld().FrameTime();
    if (!(Flags & kSpawnOn) || spawnCredit <= 1.0f) return;
    CNpcTeam* team = Team();
    if (!team) return;
    // The pause flag takes precedence: when it is set, the limit is the number of members active
    // now and the stop flag is not looked at. Otherwise the stop flag limits the total spawned
    // since Begin. Either limit is tested once per step, before the loop.
    if (Flags & kPauseAtMinimalActive) {
        if (team->ActiveMemberCount() >= MinimalActiveMembers) return;
    } else if ((Flags & kStopAtMinimalSpawned) && spawnedCount >= static_cast<float>(MinimalActiveMembers)) {
        return;
    }
    while (spawnCredit > 1.0f) {
        Mat44 frame;
        if (!ChooseSpawnPosition(frame)) {
            // Dropping the credit makes the next attempt wait for a full new one, instead of
            // repeating the position search in each frame. An exhausted pool below is handled the
            // same way.
            spawnCredit = 0.0f;
            return;
        }
        CEntity* member = team->TakeAny();
        if (!member) {
            spawnCredit = 0.0f;
            return;
        }
        SpawnMember(member, frame);
        spawnedCount += 1.0f;
        spawnCredit -= 1.0f;
    }
}

// Draws positions at random until one is unobstructed. The frame is written on each draw, so it
// means something to the caller only when the result is true.
bool CBhvTeam::ChooseSpawnPosition(Mat44& frame) {
    const CNpcTeam* team = Team();
    if (SpawnPositions.empty() || !team) return false;
    const Vec4 size = team->memberSize;
    const float smallest = std::min(size.x, std::min(size.y, size.z));
    // A team whose members have no size would test a box of nothing: nothing can spawn sensibly.
    if (smallest <= 0.0f) {
        // The error is logged once per behaviour object, although the search may fail again on
        // each later attempt.
        if (!zeroSizeLogged)
            ObjectLog().Error("Team %s: its members have no size, no member spawns\n", team->TeamName());
        zeroSizeLogged = 1;
        return false;
    }
    // The radius is 0.05, or a quarter of the smallest side when that side is 0.1 or less, so the
    // half extents below stay positive. A side of 1 gives a half extent of 0.45, and a smallest
    // side of 0.08 gives a radius of 0.02 and a half extent of 0.02.
    const float radius = smallest * 0.5f <= 0.05f ? smallest * 0.25f : 0.05f;
    const Vec4 half = {size.x * 0.5f - radius, size.y * 0.5f - radius, size.z * 0.5f - radius, 0.0f};
    const float count = static_cast<float>(SpawnPositions.size());
    for (int32_t draw = 0; draw < kSpawnDraws; ++draw) {
        const float r = static_cast<float>(NpcTeamWorld().Rand15());
        // Scales the draw to just under the count, so the cast gives each index a near equal
        // share. With 4 positions a draw of 16384 gives index 2 and the highest draw, 32767, gives
        // index 3.
        auto index = static_cast<size_t>(r / 32767.0f * (count - 1.0f + 0.9999989867f));
        // With many positions, float rounding can lift the scaled value to the count itself, which
        // would be one past the end.
        index = std::min(index, SpawnPositions.size() - 1);
        SpawnPositions[index].GetMatrix(frame);
        // Draws are independent, so one position may be tried more than once while another is not
        // tried at all.
        if (!NpcTeamWorld().BoxOverlaps(frame, half, radius)) return true;
    }
    return false;
}

// The member is disabled, reset, placed and then told to spawn, in that order, so the message
// finds it already at its new place. Returns whether the member accepted.
bool CBhvTeam::SpawnMember(CEntity* member, const Mat44& frame) {
    ZORVA_ASSERT_MAIN_THREAD();
    CNpcTeam* team = Team();
    if (!member || !team) return false;
    CMsgNPCSpawn spawn;
    {
        // The locks cover only this block: the log line and the failure message below run after
        // they have been released.
        WorldLocks locks;
        member->Disable();
        member->Reset();
        member->SetMatrixWithBody(frame);
        spawn.Dispatch(team, member);
    }
    ObjectLog().Message("Team %s: %s spawned at (%.2f, %.2f, %.2f)\n", team->TeamName(), NameOf(member),
                        member->worldMatrix.r[3].x, member->worldMatrix.r[3].y, member->worldMatrix.r[3].z);
    if (spawn.accepted) return true;
    // A refusal is reported from the member to its team, so the team behaviour can react to it.
    CMsgTeamSpawnFailed failed;
    failed.Dispatch(member, team);
    return false;
}

// Sends the guard message when there is both a team and a member; the result is 0 in either case.
int32_t CBhvTeam::GuardMember(CEntity* member) {
    if (CNpcTeam* team = Team(); team && member) {
        CMsgNPCGuard guard;
        guard.Dispatch(team, member);
    }
    return 0;
}

// Compares squared distances, which order the same way and need no square root. On a tie the
// earlier position stays, and with no positions the output is left untouched.
bool CBhvTeam::NearestFallBack(const Vec4& point, Vec4& out) const {
    bool found = false;
    float best = 0.0f;
    for (const CPositionChoice& choice : FallBackPositions) {
        Mat44 frame;
        choice.GetMatrix(frame);
        const Vec4 d = Vec4Sub(frame.r[3], point);
        const float distance = Vec4Dot(d, d);
        if (!found || distance < best) {
            best = distance;
            out = frame.r[3];
            found = true;
        }
    }
    return found;
}

// ---- Registration ---------------------------------------------------------------------------------------

void RegisterTeamGuardClasses();

// Parents are registered ahead of their children: the pool base before the team, and the '_TEA'
// family before 'ATBB'. A new team message needs its line here besides its macro line above.
void RegisterNpcTeamClasses() {
    ZORVA_ASSERT_MAIN_THREAD();
    RegisterEntityClass(s_poolClassDesc);
    RegisterEntityClass(CNpcTeam::s_ClassDesc);
    RegisterMsgClass(CMsgTeamMemberDied::s_ClassInfo);
    RegisterMsgClass(CMsgTeamTargetLost::s_ClassInfo);
    RegisterMsgClass(CMsgTeamAttackRequest::s_ClassInfo);
    RegisterMsgClass(CMsgTeamSpawnFailed::s_ClassInfo);
    RegisterMsgClass(CMsgTeamLaunchFissureAttack::s_ClassInfo);
    RegisterBehaviorClass(CBhvTeam::s_FamilyDesc);
    RegisterBehaviorClass(CBhvTeam::s_ClassDesc);
    RegisterTeamGuardClasses();
}
