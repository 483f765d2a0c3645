/*
 * Runs an NPC's pursuit of one target and prices its attacks so that the cheapest can be chosen.
 * Each frame Manage checks the target, updates a smoothed estimate of it from the AI's sight and
 * hearing records, and lets the current state set destination, facing and speed. DriveNpc then
 * turns these into locomotion wishes and reports arrival and facing, which the states read on the
 * next frame. A lost target leads from tracking through searching and looking around to release.
 * The target must be set after the behaviour has started, because Begin clears it.
 */
#include "game/npc/behaviors/npc_attack_behavior.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/ai/link/ai_link.h"
#include "game/characters/body/life/actor_life.h"
#include "game/characters/character/character.h"
#include "game/npc/base/npc.h"
#include "game/npc/behaviors/npc_standard_behavior.h"
#include "game/objects/behaviors/actor_behavior.h"
#include "game/objects/registry/object_host.h"

namespace {

// Bit 63 of the 64-bit flags word: the 32-bit value is shifted into the upper half.
constexpr uint64_t kAttackHigh = 0x80000000ull << 32;
constexpr uint64_t kAttackStrafeBit = 0x800000;
// Covers bits 1 to 31; bit 0 and the whole upper half stay clear.
constexpr uint64_t kAttackAllButBit0 = 0xFFFFFFFEull;
constexpr int64_t kAttackKeep = kKeepAnim;
// Lies below the 5 that the state exits compare with, so a look taken at this priority is released
// when its state ends.
constexpr int32_t kAttackFacePriority = 4;
constexpr float kAttackLookParameter = 0.2f;

// The base behaviour's records come first under their own numbers, then the eight attack states
// are written from 29 on. The table is a function static, so the pointer kept in the class
// descriptor stays valid after the call.
const CActorBehaviorStateRecord* BuildStateTable() {
    static CActorBehaviorStateRecord table[CNpcAttackBehavior::kStateCount];
    for (int32_t i = 0; i < kNpcBehaviorStateCount; ++i)
        table[i] = kNpcBehaviorStates[i];
    // Marks states 30, 31, 33 and 34. Manage tests this bit to decide whether the running state
    // may switch strafing on and off by distance.
    const bool strafe[8] = {false, true, true, false, true, true, false, false};
    for (int32_t i = 0; i < 8; ++i) {
        CActorBehaviorStateRecord& record = table[29 + i];
        // The eighth state, 36, has its own mask with bits 2 and 10 set; the other seven share the
        // common one.
        record.mask = i == 7 ? (1ull << 2 | 1ull << 10) : kAttackAllButBit0;
        record.flags = kAttackHigh | 0x400 | (strafe[i] ? kAttackStrafeBit : 0);
        record.value = kAttackKeep;
    }
    return table;
}

const char* AttackNameOf(const CEntity* entity) {
    return entity && entity->name ? entity->name : "?";
}

// Height is ignored, so a target 3 m along x, 4 m along z and 10 m up counts as 5 m away.
float FlatDistance(const Vec4& a, const Vec4& b) {
    const float x = a.x - b.x, z = a.z - b.z;
    return std::sqrt(x * x + z * z);
}

float Distance3(const Vec4& a, const Vec4& b) {
    const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return std::sqrt(x * x + y * y + z * z);
}

float AttackRandom01() {
    return float(NpcRand15()) / 32767.0f;
}

// Both bounds belong to the window. A window left at 0 to 0 matches just the value 0, and one
// whose minimum exceeds its maximum matches nothing.
bool InCostWindow(float value, float minimum, float maximum) {
    return minimum <= value && value <= maximum;
}

void ReadAttackRange(CRandomRange& range, const oxXMBNode& node, const char* key) {
    ReadKnowledgeDelay(range, node.GetChildByName(key));
}

// The NPC's record of the target among its sight copy (and, for perceiving, its hearing copy).
const CAiGoal* FindAttackGoalOf(const CNpc& npc, const CEntity* target, bool sightOnly) {
    const CAiAgent* agent = npc.GetAiActions(0);
    if (!agent || !target) return nullptr;
    // The sight list is searched before the hearing list, so a target present in both is described
    // by its sight record.
    for (const CAiGoalNode* node = agent->sightCopy.head; node; node = node->next)
        if (node->goal.entity == target) return &node->goal;
    if (sightOnly) return nullptr;
    for (const CAiGoalNode* node = agent->hearingCopy.head; node; node = node->next)
        if (node->goal.entity == target) return &node->goal;
    return nullptr;
}

// What an NPC sent at `target` knows of it before perceiving it: where it is and how it moves.
CAiGoal KnownGoalOf(CEntity& target) {
    CAiGoal known;
    known.kind = 0;
    known.flags = CAiGoal::kActive;
    known.entity = &target;
    // A character halfway up its height, as the AI world places the characters an NPC perceives.
    known.position = target.worldMatrix.r[3];
    if (target.IsKindOf(CCharacter::s_ClassDesc.code))
        known.position.y += 0.5f * static_cast<const CCharacter&>(target).GetEntityHeight();
    known.position.w = 1.0f;
    Vec4 velocity = {0, 0, 0, 0};
    // A target without a body keeps the zero velocity and is taken as standing.
    if (target.body) target.body->GetLinearVelocity(velocity);
    velocity.y = velocity.w = 0.0f;
    // Speed and direction are stored apart, and the vertical part has been dropped. Below 0.0001
    // the target's facing serves as direction, which avoids dividing by a speed near zero. A
    // velocity of (3, 1, 4) gives speed 5 and direction (0.6, 0, 0.8).
    const float speed = std::sqrt(velocity.x * velocity.x + velocity.z * velocity.z);
    known.speed = speed;
    known.direction =
        speed > 1e-4f ? Vec4{velocity.x / speed, 0.0f, velocity.z / speed, 0.0f} : target.worldMatrix.r[2];
    known.direction.w = 0.0f;
    return known;
}

}  // namespace

// ---- Laws ----------------------------------------------------------------------------------------------

float AttackMoveSpeed(float nearSpeed, float farSpeed, float nearDistance, float farDistance, float d) {
    // Blends linearly between the two distances, and this strict test keeps their difference, the
    // divisor, above zero. With speeds 2 near and 6 far and distances 3 and 11, a target at 5
    // gives 2 + 2 * 4 / 8 = 3.
    if (farDistance > nearDistance) {
        if (d <= nearDistance) return nearSpeed;
        if (d >= farDistance) return farSpeed;
        return nearSpeed + (d - nearDistance) * (farSpeed - nearSpeed) / (farDistance - nearDistance);
    }
    return d >= nearDistance ? nearSpeed : farSpeed;
}

// Closes the share dt / 0.08 of the gap. From 10 towards 14 a frame of 0.02 s moves a quarter of
// the way, to 11; a frame of 0.08 s or longer lands on the perceived value without overshooting
// it.
float SmoothTowards(float tracked, float perceived, float dt) {
    if (dt <= 0.0f) return tracked;
    if (dt >= 0.08f) return perceived;
    return tracked + (perceived - tracked) * dt / 0.08f;
}

// The fallbacks are neutral: a missing ratio is 1 and leaves the product unchanged, and the
// elapsed-time limits default to 0 or 3600, the values Begin treats as switched off. The key table
// holds addresses of this object's own fields, so it is built anew on each call.
void CAttackCostFormula::Read(const oxXMBNode& node) {
    Automatic_Choice_Enabled = ReadPropertyBool(node, "Automatic_Choice_Enabled", 1);
    const struct {
        const char* key;
        float* field;
        float fallback;
    } keys[] = {
        {"Base_Cost", &Base_Cost, 1.0f},
        {"Low_Cost_If_Time_Elapsed_Is_Smaller_Than", &Low_Cost_If_Time_Elapsed_Is_Smaller_Than, 0.0f},
        {"Hi_Cost_If_Time_Elapsed_Is_Greater_Than", &Hi_Cost_If_Time_Elapsed_Is_Greater_Than, 3600.0f},
        {"Hi_Cost_After_Use_If_Time_Elapsed_Is_Smaller_Than",
         &Hi_Cost_After_Use_If_Time_Elapsed_Is_Smaller_Than, 0.0f},
        {"Minimum_Target_Distance", &Minimum_Target_Distance, 0.0f},
        {"Maximum_Target_Distance", &Maximum_Target_Distance, 0.0f},
        {"Target_Distance_Ratio", &Target_Distance_Ratio, 1.0f},
        {"Minimum_Target_Life_Percent", &Minimum_Target_Life_Percent, 0.0f},
        {"Maximum_Target_Life_Percent", &Maximum_Target_Life_Percent, 0.0f},
        {"Target_Life_Ratio", &Target_Life_Ratio, 1.0f},
        {"Minimum_Life_Percent", &Minimum_Life_Percent, 0.0f},
        {"Maximum_Life_Percent", &Maximum_Life_Percent, 0.0f},
        {"Life_Ratio", &Life_Ratio, 1.0f},
        {"Handling_Ratio", &Handling_Ratio, 1.0f},
        {"Maximum_Burning_Object_Distance", &Maximum_Burning_Object_Distance, 0.0f},
        {"Burning_Object_Ratio", &Burning_Object_Ratio, 1.0f},
        {"Gun_Ratio", &Gun_Ratio, 1.0f},
        {"Hard_Player_Attack_Level_Ratio", &Hard_Player_Attack_Level_Ratio, 1.0f},
        {"Imminent_Danger_Ratio", &Imminent_Danger_Ratio, 1.0f},
        {"Bad_Case_Ratio", &Bad_Case_Ratio, 1.0f},
        {"Near_Fire_Ratio", &Near_Fire_Ratio, 1.0f},
        {"Y_Delta_Ratio", &Y_Delta_Ratio, 1.0f},
        {"Minimum_Random", &Minimum_Random, 1.0f},
        {"Maximum_Random", &Maximum_Random, 1.0f},
    };
    for (const auto& k : keys)
        *k.field = XmbReadFloat(node, k.key, k.fallback);
}

// ---- Class ---------------------------------------------------------------------------------------------

CBehaviorClassDesc CNpcAttackBehavior::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("NPAB"),
    .defaultStartState = kReposition,
    .parent = &CNpcBehavior::s_ClassDesc,
    .entityClass = &CNpc::s_ClassDesc,
    .stateCount = kStateCount,
    .size = sizeof(CNpcAttackBehavior),
    .factory = &ConstructIn<CBehavior, CNpcAttackBehavior>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = BuildStateTable(),
};

void CNpcAttackBehavior::Load(CResourceBank* bankOwner, const oxXMBNode& node) {
    // Set before the scope below is constructed, since the scope takes this member; the draws made
    // while loading then fall inside it.
    m_OwnRandom = 1;
    const CNpcOwnRandomScope own(m_OwnRandom);
    CNpcBehavior::Load(bankOwner, node);
    ReadAttackRange(m_MoveSpeed, node, "Move_Speed");
    m_FarDistance = XmbReadFloat(node, "Far_Distance", 0.0f);
    m_NearDistance = XmbReadFloat(node, "Near_Distance", 0.0f);
    // Keeps the far distance at or above the near one, as the speed law expects: near 8 with far 5
    // becomes 8 and 8.
    if (m_FarDistance < m_NearDistance) m_FarDistance = m_NearDistance;
    ReadAttackRange(m_NearMoveSpeed, node, "Near_Move_Speed");
    ReadAttackRange(m_AttackNearMoveSpeed, node, "Attack_Near_Move_Speed");
    ReadAttackRange(m_InVoskarsBackSpeed, node, "In_Voskars_Back_Speed");
    ReadAttackRange(m_TrackingSpeed, node, "Tracking_Speed");
    ReadAttackRange(m_AttackRequestDuration, node, "Attack_Request_Duration");
    ReadAttackRange(m_AttackDuration, node, "Attack_Duration");
    ReadAttackRange(m_WaitBetweenBlow, node, "Wait_Duration_Between_Blow");
    ReadAttackRange(m_WaitBeforeFirstBlow, node, "Wait_Duration_Before_First_Blow");
    m_LostToTrack = XmbReadFloat(node, "Target_Lost_Duration_In_Fight_To_Begin_Tracking", 0.0f);
    m_LostLookExtrapolate = XmbReadFloat(node, "Target_Lost_Lookat_Extrapolate_Duration", 0.0f);
    m_LostLookAround = XmbReadFloat(node, "Target_Lost_Lookat_Around_Duration", 0.0f);
    m_WaitingDistance = XmbReadFloat(node, "Waiting_Distance_To_Target", 0.0f);
    m_RepositionDistance = XmbReadFloat(node, "Distance_To_Target_To_Reposition", 0.0f);
    m_MaxStrafeDistance = XmbReadFloat(node, "Max_Distance_To_Target_To_Strafe", 0.0f);
    ReadAttackRange(m_TauntDelay, node, "Fight_Ticket_Canceled_By_Cost_Duration_To_Launch_Taunt");
    m_TauntForbidDuration = XmbReadFloat(node, "Taunt_Forbid_Other_NPC_To_Attack_Voskar_Duration", 0.0f);
    m_ForbiddenWaitingDistance = XmbReadFloat(node, "Waiting_Distance_To_Voskar_When_Forbidden", 0.0f);
    ReadAttackRange(m_BadChoiceDelay, node, "Duration_Between_Bad_Choice");
    m_BadChoiceFactor = XmbReadFloat(node, "Bad_Choice_Factor", 0.0f);
    m_MinTargetSpeed = XmbReadFloat(node, "Minimum_Target_Speed", 0.0f);
    // Starts from a default formula before reading. The redraw that follows needs the random
    // bounds just read.
    m_Cost = CAttackCostFormula();
    m_Cost.Read(node.GetChildByName("AttackCostFormula"));
    RedrawCostFactor();
}

// The factor is kept until the next redraw, so an attack's cost does not jitter from frame to
// frame while attacks are compared. Bounds 0.8 and 1.2 with a draw of one half give 1.0. It opens
// its own random scope because ResetAttackDelays also calls it from outside the behaviour's
// methods.
void CNpcAttackBehavior::RedrawCostFactor() {
    const CNpcOwnRandomScope own(m_OwnRandom);
    float lo = m_Cost.Minimum_Random, hi = m_Cost.Maximum_Random;
    if (lo > hi) std::swap(lo, hi);
    m_RandomCostFactor = lo + AttackRandom01() * (hi - lo);
}

void CNpcAttackBehavior::Init() {
    CNpcBehavior::Init();
    // A negative time means that no run has ended yet; CanAttack applies the after-use cost for
    // times above 0.
    m_LastEndTime = -1.0f;
}

void CNpcAttackBehavior::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    const CNpcOwnRandomScope own(m_OwnRandom);
    CNpc* npc = Npc();
    // The pursuit starts from nothing before the base enters the first state.
    m_Target = nullptr;
    m_TargetLostTime = 0.0f;
    m_PerceivedTarget = CAiGoal();
    // With no target known, the estimate lies on the NPC itself, so distances to it start at zero,
    // and the direction set next is its own facing.
    if (npc) m_Destination = m_TrackedPosition = npc->WorldPosition();
    m_TrackedVelocity = npc ? npc->worldMatrix.r[2] : Vec4{0, 0, 1, 0};
    m_TrackedVelocity.w = 0.0f;
    m_TrackedSpeed = m_TrackedTurnRate = m_ApproachAngleBase = m_ApproachAngleSpread = m_ApproachPhase = 0.0f;
    m_AttackRequestTimer = m_AttackTimer = 0.0f;
    // Makes UpdateMoveSpeed use the full move speed until a first record reaches Smooth or
    // SetTarget clears the mark.
    m_FreshTarget = 1;
    DrawKnowledgeDelay(m_BadChoiceDelay);
    m_FightTime = 0.0f;
    DrawKnowledgeDelay(m_TauntDelay);
    m_LowCostTime = m_Cost.Low_Cost_If_Time_Elapsed_Is_Smaller_Than;
    m_HiCostTime = m_Cost.Hi_Cost_If_Time_Elapsed_Is_Greater_Than;
    m_HiCostAfterUseTime = m_Cost.Hi_Cost_After_Use_If_Time_Elapsed_Is_Smaller_Than;
    // Up to two seconds are added to each limit that is in use, so NPCs sharing the same data do
    // not change their minds together. A limit of 5 becomes 5 to 7; limits at 0 or 3600 stay as
    // they are, because they mean off.
    if (m_LowCostTime > 0.0f) m_LowCostTime += AttackRandom01() * 2.0f;
    if (m_HiCostTime < 3600.0f) m_HiCostTime += AttackRandom01() * 2.0f;
    if (m_HiCostAfterUseTime > 0.0f) m_HiCostAfterUseTime += AttackRandom01() * 2.0f;
    m_MoveMode = 1;
    m_DesiredSpeed = 0.0f;
    m_Strafing = 0;
    CNpcBehavior::Begin(previous, startState, arguments);
    // Forgets the previous end, so the after-use window does not outlive a new start.
    m_LastEndTime = -1.0f;
    if (npc) {
        npc->RedrawKnowledgeDelays();
        if (CAiAgent* actions = npc->GetAiActions(0)) {
            actions->requestedMode = 1;
            actions->modeChangeRequested = 1;
        }
    }
}

// Clearing the target through SetTarget also tells the team, leaves the hero's fight lock and
// empties the fight target. The end time recorded next starts the window in which CanAttack
// multiplies the cost by 1000.
void CNpcAttackBehavior::End(CBehavior* next) {
    SetTarget(nullptr, 1, nullptr);
    m_LastEndTime = GameAbsoluteTime();
    if (CNpc* npc = Npc()) npc->wantedSpeed = 0.0f;
    CNpcBehavior::End(next);
}

// A requested state is honoured when a valid target exists and it is wait, reposition or fight. A
// strike is entered as fight instead, so that arrival and facing are established again before the
// blow. Other requests, and -1, begin with repositioning.
int32_t CNpcAttackBehavior::GetEntryState(int32_t requested) const {
    if (requested == -1) return kReposition;
    if (IsValidTarget(m_Target)) {
        if (requested == kWait || requested == kReposition || requested == kFight) return requested;
        if (requested == kStrike) return kFight;
    }
    return kReposition;
}

void CNpcAttackBehavior::EnterState(int32_t entered, int32_t previous) {
    const CNpcOwnRandomScope own(m_OwnRandom);
    CNpcBehavior::EnterState(entered, previous);
    // States outside the attack's own range belong to the base, which has already handled them.
    if (entered < kWait || entered > kTaunt) return;
    if (CNpc* npc = Npc())
        ObjectLog().Message("NPC %s: attack state %d -> %d at %.2f m\n", AttackNameOf(npc), previous, entered,
                            FlatDistance(npc->WorldPosition(), m_TrackedPosition));
    // Entry work runs once per state change, while Manage runs the matching update each frame. Two
    // helpers have names that do not say so: UpdateApproach and FaceTarget are the entry steps of
    // fight and strike.
    switch (entered) {
        case kWait:
            OnWaitEnter();
            break;
        case kReposition:
            OnRepositionEnter();
            break;
        case kFight:
            UpdateApproach();
            break;
        case kStrike:
            FaceTarget();
            break;
        case kTrack:
            OnTrackEnter();
            break;
        case kSearch:
            OnSearchEnter();
            break;
        case kLookAround:
            OnLookAroundEnter();
            break;
        case kTaunt:
            OnTauntEnter();
            break;
        default:
            break;
    }
}

void CNpcAttackBehavior::LeaveState(int32_t left, int32_t next) {
    const CNpcOwnRandomScope own(m_OwnRandom);
    CNpcBehavior::LeaveState(left, next);
    // Exits take the states in groups: wait and reposition share one clean-up, and track, search
    // and look-around share another that also drops the look.
    switch (left) {
        case kWait:
        case kReposition:
            OnRepositionExit();
            break;
        case kFight:
            OnMoveExit();
            break;
        case kStrike:
            OnStrikeExit();
            break;
        case kTrack:
        case kSearch:
        case kLookAround:
            OnLookExit();
            break;
        case kTaunt:
            OnTauntExit();
            break;
        default:
            break;
    }
}

// ---- Target --------------------------------------------------------------------------------------------

void CNpcAttackBehavior::SetTarget(CEntity* entity, uint8_t fresh, const CAiGoal* goal) {
    // Kept so that the team can move the NPC from the old target's group to the new one, and is
    // told nothing when the target stays the same.
    CEntity* previous = m_Target;
    m_Target = entity;
    if (CNpc* npc = Npc()) {
        // The team keeps who attacks whom.
        if (INpcTeamLink* team = npc->TeamLink(); team && previous != entity)
            team->UpdateTargetGroups(*npc, previous, entity);
        // An NPC that fights the hero holds an entry in his fight lock, and only while it does.
        if (entity && entity == g_Hero)
            npc->JoinHeroFightLock();
        else
            npc->LeaveHeroFightLock();
        if (!entity)
            npc->m_Fight.SetFightTarget(nullptr);
        else if (entity->IsKindOf(CCharacter::s_ClassDesc.code))
            npc->m_Fight.SetFightTarget(static_cast<CCharacter*>(entity));
    }
    m_FreshTarget = fresh;
    // A record replaces the estimate outright instead of being smoothed in, since values tracked
    // for another target would otherwise blend into this one. Despite its name, m_TrackedVelocity
    // holds a direction; the speed is kept beside it. Without a record the old estimate stands
    // until the next perception.
    if (goal) {
        m_PerceivedTarget = *goal;
        m_TrackedSpeed = goal->speed;
        m_TrackedPosition = goal->position;
        m_TrackedPosition.w = 1.0f;
        m_TrackedVelocity = goal->direction;
        m_TrackedTurnRate = 0.0f;
    }
}

// Characters are judged by their state flag, other actors by a life record with health above 0.
// Entities that are neither count as valid as soon as they exist. Null is not valid, so a released
// target fails here.
bool CNpcAttackBehavior::IsValidTarget(const CEntity* entity) const {
    if (!entity) return false;
    if (entity->IsKindOf(CCharacter::s_ClassDesc.code))
        return !static_cast<const CCharacter*>(entity)->IsStateFlag4();
    if (entity->IsKindOf(CActorEntity::s_ClassDesc.code)) {
        const auto* actor = static_cast<const CActorEntity*>(entity);
        return actor->life && actor->life->health > 0.0f;
    }
    return true;
}

// Stricter than IsValidTarget: a character in situation 25, 26 or 27 may stay the target but may
// not be attacked now. The forbidden time applies to the hero alone, so an NPC kept off him can
// still fight others.
bool CNpcAttackBehavior::CanAttackTarget() const {
    if (!m_Target) return false;
    if (m_Target->IsKindOf(CCharacter::s_ClassDesc.code)) {
        const auto* character = static_cast<const CCharacter*>(m_Target);
        if (character->IsSituationOn(25, 0) || character->IsSituationOn(26, 0) ||
            character->IsSituationOn(27, 0))
            return false;
    }
    if (m_Target != g_Hero) return true;
    const CNpc* npc = Npc();
    return !npc || npc->forbiddenToAttackTime <= 0.0f;
}

// Multiplies the base cost by the ratio of each condition that holds; lower is better. Base 2 with
// a distance ratio of 0.5 and a random factor of 1.2 gives 1.2. For an invalid target it returns
// false and leaves outCost untouched, so callers must test the result before reading the cost.
bool CNpcAttackBehavior::CanAttack(CEntity* entity, float& outCost) const {
    if (!IsValidTarget(entity)) return false;
    const CNpc* npc = Npc();
    float cost = m_Cost.Base_Cost;
    const Vec4 self = npc ? npc->WorldPosition() : Vec4{0, 0, 0, 1};
    const Vec4 at = entity->worldMatrix.r[3];
    if (InCostWindow(Distance3(self, at), m_Cost.Minimum_Target_Distance, m_Cost.Maximum_Target_Distance))
        cost *= m_Cost.Target_Distance_Ratio;
    if (entity->IsKindOf(CActorEntity::s_ClassDesc.code) &&
        InCostWindow(static_cast<const CActorEntity*>(entity)->GetLifePercent(),
                     m_Cost.Minimum_Target_Life_Percent, m_Cost.Maximum_Target_Life_Percent))
        cost *= m_Cost.Target_Life_Ratio;
    if (npc && InCostWindow(npc->GetLifePercent(), m_Cost.Minimum_Life_Percent, m_Cost.Maximum_Life_Percent))
        cost *= m_Cost.Life_Ratio;
    if (npc && entity == g_Hero) {
        const float d = Distance3(self, at);
        const float flat = FlatDistance(self, at);
        if (npc->known[2]) cost *= m_Cost.Gun_Ratio;
        if (npc->known[3]) cost *= m_Cost.Hard_Player_Attack_Level_Ratio;
        // At most one ratio of this chain applies: entry 1 comes before entry 4, and entry 4
        // before entry 0. Entry 1 itself chooses between two ratios by the distance limit.
        if (npc->known[1])
            cost *= d <= m_Cost.Maximum_Burning_Object_Distance ? m_Cost.Burning_Object_Ratio
                                                                : m_Cost.Imminent_Danger_Ratio;
        else if (npc->known[4])
            cost *= m_Cost.Imminent_Danger_Ratio;
        else if (npc->known[0])
            cost *= m_Cost.Handling_Ratio;
        const auto* hero = static_cast<const CCharacter*>(entity);
        // Needs more than 1 m of height between the two as well as both situation tests. At 2 m of
        // flat distance it brings in the bad-case ratio and the height ratio together; at 10 m the
        // height ratio alone.
        const bool heightCase = entity->IsKindOf(CCharacter::s_ClassDesc.code) &&
                                hero->IsSituationOff(12, 0.0f) && hero->IsSituationOff(3, 2.0f) &&
                                std::fabs(self.y - at.y) > 1.0f;
        if (npc->known[5] || (heightCase && flat < 3.0f)) cost *= m_Cost.Bad_Case_Ratio;
        if (npc->known[6]) cost *= m_Cost.Near_Fire_Ratio;
        if (heightCase && flat < 30.0f) cost *= m_Cost.Y_Delta_Ratio;
    }
    cost *= m_RandomCostFactor;
    outCost = cost;
    // The running attack is repriced by its age. An attack locked by a script costs 0. Otherwise a
    // cost of 2 counts as 0.002 before the low limit, which makes a switch unlikely, as 2 between
    // the limits, and as 2000 past the high limit, which lets nearly any other attack win.
    if (npc && npc->runningBehavior == this) {
        if (m_Flags & 0x4) {
            outCost = 0.0f;
        } else {
            const float t = npc->behaviorTime;
            if (t < m_LowCostTime)
                outCost = cost * 0.001f;
            else if (t > m_HiCostTime)
                outCost = cost * 1000.0f;
        }
    } else if (m_LastEndTime > 0.0f && GameAbsoluteTime() - m_LastEndTime < m_HiCostAfterUseTime) {
        // An attack that ended recently stays available but is a last resort: it is chosen when
        // the other candidates cost even more or there are none.
        outCost = cost * 1000.0f;
    }
    return true;
}

// Also true during the listed base states when the state to return to is fight or strike, so an
// interruption does not count as leaving the fight. Manage holds the request timer while this is
// true, and UpdateMoveSpeed picks the near speed by it.
bool CNpcAttackBehavior::IsStriking() const {
    if (state == kFight || state == kStrike) return true;
    switch (state) {
        case 11:
        case 12:
        case 15:
        case 16:
        case 17:
        case 21:
        case 22:
        case 23:
        case 24:
        case 27:
            return m_ReturnState == kFight || m_ReturnState == kStrike;
        default:
            return false;
    }
}

bool CNpcAttackBehavior::CheckAttackRequest() {
    // The timer grows in Manage while the NPC is not striking.
    if (m_AttackRequestTimer < m_AttackRequestDuration.value) return false;
    // Reset before the answer is known, so a refusal costs a full new interval. With an interval
    // of 3 s, a refused NPC asks again after the next drawn time, not on the next frame.
    m_AttackRequestTimer = 0.0f;
    DrawKnowledgeDelay(m_AttackRequestDuration);
    // The team decides when the NPC has one; without a team the request is granted at once.
    CNpc* npc = Npc();
    INpcTeamLink* team = npc ? npc->TeamLink() : nullptr;
    const bool granted = !team || team->RequestAttack(*npc);
    // Permission alone is not enough; the target must be attackable at this moment too. True is
    // returned just when the state has changed to fight.
    if (granted && CanAttackTarget()) {
        SetState(kFight);
        return true;
    }
    return false;
}

void CNpcAttackBehavior::ReleaseTarget() {
    SetTarget(nullptr, 1, nullptr);
}

// ---- Per frame -----------------------------------------------------------------------------------------

bool CNpcAttackBehavior::IsFacingSettled() const {
    // Entering a state marks the facing busy, which voids the previous answer until DriveNpc has
    // measured the new one.
    const CNpc* npc = Npc();
    return npc && !npc->facingRecord.busy && npc->facingRecord.done;
}

// Stores the raw record and moves the estimate towards it, so points built on the estimate do not
// jump with each perception. Clearing the fresh mark switches the speed from the flat value to the
// law by distance. A frame without time stores the record but leaves the estimate alone.
void CNpcAttackBehavior::Smooth(const CAiGoal& perceived, float dt) {
    m_PerceivedTarget = perceived;
    m_FreshTarget = 0;
    if (dt <= 0.0f) return;
    // Past the smoothing time the values are copied, the same result SmoothTowards would give
    // component by component.
    if (dt >= 0.08f) {
        m_TrackedPosition = perceived.position;
        m_TrackedPosition.w = 1.0f;
        m_TrackedVelocity = perceived.direction;
        m_TrackedSpeed = perceived.speed;
        m_TrackedTurnRate = 0.0f;
        return;
    }
    m_TrackedPosition.x = SmoothTowards(m_TrackedPosition.x, perceived.position.x, dt);
    m_TrackedPosition.y = SmoothTowards(m_TrackedPosition.y, perceived.position.y, dt);
    m_TrackedPosition.z = SmoothTowards(m_TrackedPosition.z, perceived.position.z, dt);
    m_TrackedVelocity.x = SmoothTowards(m_TrackedVelocity.x, perceived.direction.x, dt);
    m_TrackedVelocity.y = SmoothTowards(m_TrackedVelocity.y, perceived.direction.y, dt);
    m_TrackedVelocity.z = SmoothTowards(m_TrackedVelocity.z, perceived.direction.z, dt);
    m_TrackedSpeed = SmoothTowards(m_TrackedSpeed, perceived.speed, dt);
    m_TrackedTurnRate = SmoothTowards(m_TrackedTurnRate, 0.0f, dt);
}

bool CNpcAttackBehavior::PerceiveTarget(float dt) {
    const CNpc* npc = Npc();
    // Both senses count here, so a target that is heard but out of sight is not lost.
    const CAiGoal* goal = npc && IsValidTarget(m_Target) ? FindAttackGoalOf(*npc, m_Target, false) : nullptr;
    if (goal) {
        // Once it perceives the target itself, an NPC sent at it no longer knows where it is unseen.
        m_Flags &= ~kCheatUntilFirstPerception;
        Smooth(*goal, dt);
        m_TargetLostTime = 0.0f;
        return true;
    }
    if ((m_Flags & kCheatUntilFirstPerception) && npc && IsValidTarget(m_Target)) {
        // An NPC sent at a target it has not perceived yet goes where the target is.
        Smooth(KnownGoalOf(*m_Target), dt);
        m_TargetLostTime = 0.0f;
        return true;
    }
    // The states read this time as their signal: exactly 0 means perceived this frame, above 0
    // means lost.
    m_TargetLostTime += dt;
    return false;
}

// Accepts sight alone. Searching and looking around use the result to return to tracking as soon
// as the target is seen, while one that is merely heard sends them to repositioning.
bool CNpcAttackBehavior::TargetSeen() {
    const CNpc* npc = Npc();
    const CAiGoal* goal = npc && m_Target ? FindAttackGoalOf(*npc, m_Target, true) : nullptr;
    if (goal) Smooth(*goal, GameFrameTime());
    return goal != nullptr;
}

// Walks the estimate forward in steps of 1/30 s, turning the direction a little after each step,
// so a turning target is followed along a curve. The turn per step is constant, which is why its
// sine and cosine are computed once before the loop.
void CNpcAttackBehavior::PredictPosition(Vec4& out, const Vec4& from, float t) const {
    out = from;
    if (t <= 0.0f) return;
    if (t > 2.0f) t = 2.0f;  // a longer look ahead only drifts the spiral further from any real path
    constexpr float kStep = 1.0f / 30.0f;
    Vec4 dir = m_TrackedVelocity;
    const float a = m_TrackedTurnRate * kStep;
    const float c = std::cos(a), s = std::sin(a);
    float elapsed = 0.0f;
    while (elapsed < t) {
        out.x += dir.x * m_TrackedSpeed * kStep;
        out.y += dir.y * m_TrackedSpeed * kStep;
        out.z += dir.z * m_TrackedSpeed * kStep;
        // A positive turn rate swings the direction from z towards x: (0, 0, 1) becomes (sin a, 0,
        // cos a).
        const float x = dir.x * c + dir.z * s, z = dir.z * c - dir.x * s;
        dir.x = x;
        dir.z = z;
        elapsed += kStep;
    }
    // Whole steps overshoot the requested time, and the excess is walked back. For t = 0.05 the
    // loop makes two steps, about 0.067 s, so about 0.017 s is taken off; at speed 3 on a straight
    // path that leaves 0.15 m.
    const float back = elapsed - t;
    out.x -= dir.x * m_TrackedSpeed * back;
    out.y -= dir.y * m_TrackedSpeed * back;
    out.z -= dir.z * m_TrackedSpeed * back;
}

// Chooses in order: the flat move speed for a fresh target, the special speed behind the hero,
// then the law by distance. It reads drawn values, so the state entries draw their ranges before
// calling it.
void CNpcAttackBehavior::UpdateMoveSpeed() {
    const CNpc* npc = Npc();
    if (m_FreshTarget) {
        m_DesiredSpeed = m_MoveSpeed.value;
        return;
    }
    if (npc && m_Target && m_Target == g_Hero && state != kWait && state != kReposition) {
        Vec4 to = Vec4Sub(m_TrackedPosition, npc->WorldPosition());
        const float length = std::sqrt(to.x * to.x + to.y * to.y + to.z * to.z);
        // The dot product of the way to the hero with his facing is positive when the NPC is
        // behind him. If he faces +z and the NPC stands 2 m on his -z side, the way is (0, 0, 2)
        // and the test holds. The length check keeps the division from zero.
        if (length > 1e-6f && (to.x * g_Hero->worldMatrix.r[2].x + to.y * g_Hero->worldMatrix.r[2].y +
                               to.z * g_Hero->worldMatrix.r[2].z) /
                                      length >
                                  0.0f) {
            m_DesiredSpeed = m_InVoskarsBackSpeed.value;
            return;
        }
    }
    const float nearSpeed = IsStriking() ? m_AttackNearMoveSpeed.value : m_NearMoveSpeed.value;
    const float d = npc ? FlatDistance(npc->WorldPosition(), m_TrackedPosition) : 0.0f;
    m_DesiredSpeed = AttackMoveSpeed(nearSpeed, m_MoveSpeed.value, m_NearDistance, m_FarDistance, d);
}

// The order matters: perception comes before the state update, which decides on the lost time, and
// DriveNpc comes last because it consumes what the state asked for in this frame.
void CNpcAttackBehavior::Manage() {
    ZORVA_ASSERT_MAIN_THREAD();
    const CNpcOwnRandomScope own(m_OwnRandom);
    CNpcBehavior::TickModules();
    CNpc* npc = Npc();
    if (!npc) return;
    float cost = 0.0f;
    // Called for its validity answer; the cost is not used here.
    if (!CanAttack(m_Target, cost)) {
        if (DropsInvalidTarget()) {
            ReleaseTarget();
            m_DesiredSpeed = 0.0f;
            DriveNpc();
            return;
        }
        // A behaviour that keeps an invalid target loses the perceived entity instead, so looking
        // at it and following it stop, and PerceiveTarget begins to count it as lost.
        m_PerceivedTarget.entity = nullptr;
    }
    const float dt = GameFrameTime();
    if (!IsStriking()) m_AttackRequestTimer += dt;
    m_FightTime += dt;
    const bool perceived = PerceiveTarget(dt);
    // Strafing is on while the perceived target is within the strafe distance or the move order is
    // reached. With a limit of 5 m, a target at 4 m is faced during the walk; at 6 m the NPC faces
    // where it walks. On switching off, the facing is marked busy so that an old settled answer
    // does not count.
    if (CurrentStateHasFlags(kAttackStrafeBit)) {
        const bool nearTarget =
            (perceived && m_TargetLostTime == 0.0f &&
             FlatDistance(npc->WorldPosition(), m_TrackedPosition) < m_MaxStrafeDistance) ||
            (!npc->moveOrder.busy && npc->moveOrder.reached);
        if (nearTarget && !m_Strafing) m_Strafing = 1;
        if (!nearTarget && m_Strafing) {
            npc->facingRecord.busy = 1;
            m_Strafing = 0;
        }
    }
    // Filled before the switch, because the search and look-around updates read it.
    m_TargetSeen = TargetSeen();
    switch (state) {
        case kWait:
            UpdateWait();
            break;
        case kReposition:
            UpdateReposition();
            break;
        case kFight:
            UpdateFight();
            break;
        case kStrike:
            UpdateStrike();
            break;
        case kTrack:
            UpdateTrack();
            break;
        case kSearch:
            UpdateSearch();
            break;
        case kLookAround:
            UpdateLookAround();
            break;
        case kTaunt:
            UpdateTaunt();
            break;
        default:
            break;
    }
    DriveNpc();
}

// Until the attack walks its approach point along the AI path, it hands the NPC's locomotion the move
// itself: straight toward the move order's destination at the desired speed while moving, facing the
// facing record's point while strafing (else, on the move, where it walks), and marks the order reached
// (0.2 m) and the facing done (about 14 degrees) — CNpcAttackBehavior::GetApproachPoint.
void CNpcAttackBehavior::DriveNpc() {
    CNpc* npc = Npc();
    if (!npc) return;
    // It walks him itself: the AI's steering is not asked for.
    npc->aiWalkSpeed = 0.0f;
    const Vec4 at = npc->WorldPosition();
    Vec4 to = {npc->moveOrder.destination.x - at.x, 0, npc->moveOrder.destination.z - at.z, 0};
    const float left = std::sqrt(to.x * to.x + to.z * to.z);
    const float arrival = 0.2f;
    // Needs both the walking mode and a distance above the arrival radius, so the division below
    // has a length of more than 0.2.
    const bool moving = m_MoveMode == 2 && left > arrival;
    if (moving) {
        npc->wantedMoveDirection = {to.x / left, 0, to.z / left, 0};
        npc->wantedSpeed = m_DesiredSpeed;
        npc->moveOrder.reached = 0;
    } else {
        npc->wantedSpeed = 0.0f;
        // A standing NPC leaves the reached flag as it was; just a walk that has come close enough
        // sets it.
        if (m_MoveMode == 2) npc->moveOrder.reached = 1;
    }
    // Clearing busy publishes the reached flag as the answer to the current order. CanStrike and
    // the state changes ignore the flag while busy is set.
    npc->moveOrder.busy = 0;
    Vec4 face = {npc->facingRecord.point.x - at.x, 0, npc->facingRecord.point.z - at.z, 0};
    const float faceLength = std::sqrt(face.x * face.x + face.z * face.z);
    // Closer than a millimetre the point gives no usable direction; the facing then counts as
    // done, so a state waiting for it is not held up.
    if (faceLength > 1e-3f) {
        face = {face.x / faceLength, 0, face.z / faceLength, 0};
        // Strafing he keeps his eyes on the point while he walks; a locomotion without side steps turns
        // him to where he walks whatever is asked.
        npc->wantedFaceDirection = moving && !m_Strafing ? npc->wantedMoveDirection : face;
        const Vec4 forward = npc->worldMatrix.r[2];
        const float cosine = forward.x * face.x + forward.z * face.z;
        npc->facingRecord.done = cosine > 0.97f ? 1 : 0;  // within about 14 degrees
    } else {
        npc->facingRecord.done = 1;
    }
    npc->facingRecord.busy = 0;
}

// ---- Movement helpers ----------------------------------------------------------------------------------

void CNpcAttackBehavior::Stand() {
    // DriveNpc asks for speed 0 in this mode even when the move order still has a distant
    // destination.
    m_MoveMode = 1;
    if (CNpc* npc = Npc())
        if (CAiAgent* actions = npc->GetAiActions(0))
            actions->requestedMode = 1, actions->modeChangeRequested = 1;
}

// Allows DriveNpc to walk to the move order's destination and asks the AI agent for the matching
// mode. The destination and speed come from the calling state.
void CNpcAttackBehavior::Move() {
    m_MoveMode = 2;
    if (CNpc* npc = Npc())
        if (CAiAgent* actions = npc->GetAiActions(0))
            actions->requestedMode = 2, actions->modeChangeRequested = 1;
}

// Records the wish; the turn itself and the test whether it is finished happen in DriveNpc at the
// end of the frame.
void CNpcAttackBehavior::Face(const Vec4& point) {
    if (CNpc* npc = Npc()) npc->facingRecord.SetPoint(point, kAttackFacePriority);
}

void CNpcAttackBehavior::LookAtTarget() {
    if (CNpc* npc = Npc(); npc && m_PerceivedTarget.entity)
        npc->SetTargetEntity(m_PerceivedTarget.entity, kAttackFacePriority, kAttackLookParameter);
}

// With follow, the order also carries the perceived target's AI entity. Tracking passes false,
// because its destination is an estimate and the target is out of perception.
void CNpcAttackBehavior::SendMoveOrder(const Vec4& to, bool follow) {
    CNpc* npc = Npc();
    if (!npc) return;
    void* followAi = follow && m_PerceivedTarget.entity ? m_PerceivedTarget.entity->GetAiEntity(0) : nullptr;
    npc->moveOrder.Set(to, followAi);
}

// The blow needs both answers: position reached and facing settled. They stem from the last
// DriveNpc, as the states are updated before it runs.
bool CNpcAttackBehavior::CanStrike() const {
    const CNpc* npc = Npc();
    return npc && !npc->moveOrder.busy && npc->moveOrder.reached && IsFacingSettled();
}

// ---- States --------------------------------------------------------------------------------------------

void CNpcAttackBehavior::OnWaitEnter() {
    // The request interval is redrawn but its timer is not reset, so time already spent counts on
    // when the NPC changes between waiting and repositioning.
    DrawKnowledgeDelay(m_AttackDuration);
    m_AttackTimer = 0.0f;
    DrawKnowledgeDelay(m_AttackRequestDuration);
    if (CNpc* npc = Npc()) npc->facingRecord.busy = 1;
    Stand();
    m_Strafing = 1;
}

void CNpcAttackBehavior::UpdateWait() {
    LookAtTarget();
    // The taunt is tested first, so a due taunt goes ahead of both the tracking and the
    // repositioning below.
    if (IsTauntDue()) return SetState(kTaunt);
    // A lost target is given up after the NPC has finished turning to its last known place, which
    // gives it a chance to be perceived again.
    if (IsFacingSettled() && m_TargetLostTime > 0.0f) return SetState(kTrack);
    Vec4 wait;
    GetWaitPoint(wait);
    // m_Destination is where the NPC last walked to. With a reposition distance of 2 m, a wait
    // point that has shifted by 2.5 m starts a new walk, while 1.5 m is tolerated; a distance of 0
    // switches this off.
    if (Distance3(wait, m_Destination) >= m_RepositionDistance && m_RepositionDistance > 0.0f)
        return SetState(kReposition);
    Face(m_TrackedPosition);
    // Comes last because a granted request changes the state.
    CheckAttackRequest();
}

void CNpcAttackBehavior::OnRepositionEnter() {
    DrawKnowledgeDelay(m_AttackDuration);
    m_AttackTimer = 0.0f;
    DrawKnowledgeDelay(m_AttackRequestDuration);
    // Marks both answers as outdated, so the arrival at the previous place does not end the new
    // walk.
    if (CNpc* npc = Npc()) npc->moveOrder.busy = npc->facingRecord.busy = 1;
    Move();
    // New speeds are drawn for each walk, and before UpdateMoveSpeed, which reads them.
    DrawKnowledgeDelay(m_MoveSpeed);
    DrawKnowledgeDelay(m_NearMoveSpeed);
    DrawKnowledgeDelay(m_AttackNearMoveSpeed);
    DrawKnowledgeDelay(m_InVoskarsBackSpeed);
    UpdateMoveSpeed();
    m_Strafing = 1;
    // Picks where in the approach spread the NPC goes. The value stays fixed during the state, so
    // its place around the target holds steady.
    m_ApproachPhase = AttackRandom01();
}

void CNpcAttackBehavior::UpdateReposition() {
    UpdateMoveSpeed();
    LookAtTarget();
    if (IsTauntDue()) return SetState(kTaunt);
    const CNpc* npc = Npc();
    if (IsFacingSettled()) {
        if (m_TargetLostTime > 0.0f) return SetState(kTrack);
        // Arrival and settled facing together end the walk in waiting.
        if (npc && !npc->moveOrder.busy && npc->moveOrder.reached) return SetState(kWait);
    }
    Vec4 wait;
    GetWaitPoint(wait);
    // The destination follows the wait point once that has moved by the reposition distance, so
    // small movements of the target do not redirect the walk each frame.
    if (Distance3(wait, m_Destination) >= m_RepositionDistance) m_Destination = wait;
    SendMoveOrder(m_Destination, true);
    Face(m_TrackedPosition);
    CheckAttackRequest();
}

// Exit step of the fight state: it stops the walk and ends strafing, leaving the next state's
// entry to choose its own mode.
void CNpcAttackBehavior::OnMoveExit() {
    Stand();
    m_Strafing = 0;
}

// Runs once, on entering the fight. It draws new speeds and a new place in the spread, but unlike
// repositioning it leaves the attack timer and the request interval alone.
void CNpcAttackBehavior::UpdateApproach() {
    if (CNpc* npc = Npc()) npc->moveOrder.busy = npc->facingRecord.busy = 1;
    Move();
    DrawKnowledgeDelay(m_MoveSpeed);
    DrawKnowledgeDelay(m_NearMoveSpeed);
    DrawKnowledgeDelay(m_AttackNearMoveSpeed);
    DrawKnowledgeDelay(m_InVoskarsBackSpeed);
    UpdateMoveSpeed();
    m_Strafing = 1;
    Face(m_TrackedPosition);
    m_ApproachPhase = AttackRandom01();
}

void CNpcAttackBehavior::UpdateFight() {
    UpdateMoveSpeed();
    // Unlike waiting, the fight goes to tracking at once, without first settling the facing.
    if (m_TargetLostTime > 0.0f) return SetState(kTrack);
    LookAtTarget();
    if (CanStrike()) return StartStrike();
    // The goal is computed anew each frame with no tolerance, so the NPC closes in on the moving
    // estimate directly.
    GetDesiredPosition(m_Destination);
    SendMoveOrder(m_Destination, true);
    Face(m_TrackedPosition);
}

// Entry step of the strike. The NPC stands and its locomotion goes to state 8, which OnStrikeExit
// puts back to 1; the two must stay paired. A look of priority below 5 is let go, which includes
// the one LookAtTarget took.
void CNpcAttackBehavior::FaceTarget() {
    CNpc* npc = Npc();
    if (npc) npc->facingRecord.busy = 1;
    Stand();
    m_Strafing = 1;
    if (npc) {
        if (CNpcStandardBehavior* locomotion = NpcLocomotion(*npc)) locomotion->SetState(8);
        if (npc->lookActive && npc->lookPriority < 5) npc->ReleaseLook(npc->lookPriority);
    }
}

void CNpcAttackBehavior::OnStrikeExit() {
    Stand();
    m_Strafing = 0;
    if (CNpc* npc = Npc()) {
        if (CNpcStandardBehavior* locomotion = NpcLocomotion(*npc)) locomotion->SetState(1);
        npc->LowerSituation(71);
        // New random factors for the automatically chosen attacks, so the next comparison may
        // favour a different one after each strike.
        ResetAttackDelays(*npc);
    }
}

void CNpcAttackBehavior::OnTrackEnter() {
    CNpc* npc = Npc();
    if (npc) npc->moveOrder.busy = npc->facingRecord.busy = 1;
    Move();
    DrawKnowledgeDelay(m_TrackingSpeed);
    // The speed is set once: UpdateTrack does not call UpdateMoveSpeed, so it holds for the whole
    // state.
    m_DesiredSpeed = m_TrackingSpeed.value;
    m_Strafing = 1;
    GetTrackPoint(m_Destination);
    SendMoveOrder(m_Destination, false);
    Face(m_Destination);
}

void CNpcAttackBehavior::UpdateTrack() {
    LookAtTarget();
    // Perceiving the target again by either sense ends the tracking.
    if (m_TargetLostTime == 0.0f) return SetState(kReposition);
    const CNpc* npc = Npc();
    const bool under = npc && (npc->moveOrder.busy || !npc->moveOrder.reached);
    // The walk goes on until the order is reached, but for at most 10 s, so an unreachable point
    // cannot keep the NPC tracking. After that it searches from where it stands.
    if (under && stateTime <= 10.0f) {
        GetTrackPoint(m_Destination);
        SendMoveOrder(m_Destination, false);
        Face(m_Destination);
        return;
    }
    SetState(kSearch);
}

void CNpcAttackBehavior::OnSearchEnter() {
    if (CNpc* npc = Npc()) npc->facingRecord.busy = 1;
    Stand();
    m_Strafing = 1;
    // Moves the estimate two seconds ahead along the last known direction, giving the search a
    // point to face. At 1.5 m/s along +x that is 3 m. This changes the estimate itself, so it
    // belongs in the entry, which runs once, and not in the update.
    m_TrackedPosition.x += m_TrackedVelocity.x * m_TrackedSpeed * 2.0f;
    m_TrackedPosition.y += m_TrackedVelocity.y * m_TrackedSpeed * 2.0f;
    m_TrackedPosition.z += m_TrackedVelocity.z * m_TrackedSpeed * 2.0f;
}

void CNpcAttackBehavior::UpdateSearch() {
    LookAtTarget();
    if (m_TargetSeen) return SetState(kTrack);
    if (m_TargetLostTime == 0.0f) return SetState(kReposition);
    // Turns to the extrapolated point until it is faced or the time limit has passed, whichever
    // comes first, and then looks around.
    if (!IsFacingSettled() && stateTime <= m_LostLookExtrapolate) return Face(m_TrackedPosition);
    SetState(kLookAround);
}

void CNpcAttackBehavior::OnLookAroundEnter() {
    if (CNpc* npc = Npc()) npc->facingRecord.busy = 1;
    Stand();
    m_Strafing = 1;
}

void CNpcAttackBehavior::UpdateLookAround() {
    if (m_TargetSeen) return SetState(kTrack);
    if (m_TargetLostTime == 0.0f) return SetState(kReposition);
    CNpc* npc = Npc();
    // Time ran out, so the pursuit ends: the target is released, and the next Manage finds none to
    // attack.
    if (stateTime > m_LostLookAround) return ReleaseTarget();
    if (!npc) return;
    // Body and head get separate points from the NPC, so they can turn to different places.
    Face(npc->GetLookAroundPoint());
    npc->SetTargetPoint(kAttackFacePriority, kAttackLookParameter, npc->GetHeadLookPoint());
}

// Shared by track, search and look-around. It frees a look of priority below 5, the attack's own
// included, so the next behaviour or state does not inherit it.
void CNpcAttackBehavior::OnLookExit() {
    Stand();
    m_Strafing = 0;
    if (CNpc* npc = Npc(); npc && npc->lookActive && npc->lookPriority < 5)
        npc->ReleaseLook(npc->lookPriority);
}

void CNpcAttackBehavior::OnTauntEnter() {
    CNpc* npc = Npc();
    if (npc) {
        npc->RaiseSituation(70);
        npc->RaiseSituation(71);
        npc->RaiseSituation(74);
        npc->facingRecord.busy = 1;
    }
    Stand();
    m_Strafing = 1;
    if (npc) {
        if (CNpcStandardBehavior* locomotion = NpcLocomotion(*npc)) locomotion->SetState(8);
        Face(m_TrackedPosition);
        if (npc->lookActive && npc->lookPriority < 5) npc->ReleaseLook(npc->lookPriority);
        // Restarts the refusal time that IsTauntDue compares with, so the same wait does not cause
        // a second taunt right after this one.
        npc->fightTicketRefusalTime = 0.0f;
        npc->refusalReference = -1.0f;
    }
}

void CNpcAttackBehavior::UpdateTaunt() {
    if (CNpc* npc = Npc()) {
        npc->RaiseSituation(70);
        npc->RaiseSituation(71);
        npc->RaiseSituation(74);
    }
    // Without a taunt animation on the player the taunt ends at once.
    SetState(kWait);
}

void CNpcAttackBehavior::OnTauntExit() {
    Stand();
    m_Strafing = 0;
    CNpc* npc = Npc();
    if (!npc) return;
    // Returns the locomotion to state 1 after the 8 set on entry.
    if (CNpcStandardBehavior* locomotion = NpcLocomotion(*npc)) locomotion->SetState(1);
    // Having taunted the hero, the NPC keeps the weaker ones of his lock from attacking him for a while.
    if (IHeroFightLock* lock = g_HeroFightLock;
        lock && lock->IsLockActive() && m_Target && m_Target == g_Hero)
        lock->DeferWeakerAttackers(npc, m_TauntForbidDuration);
}

// ---- Points --------------------------------------------------------------------------------------------

float CNpcAttackBehavior::GetWaitAngle() const {
    // The phase runs from 0 to 1 and spreads the NPC evenly to both sides of the base angle. With
    // base 0, spread 2 and phase 0.75 the angle is 0.5 radians.
    const float own = WrapAngle16(m_ApproachAngleBase + (m_ApproachPhase - 0.5f) * m_ApproachAngleSpread);
    // Against the hero, an NPC his lock holds takes its place in front of him.
    const IHeroFightLock* lock = g_HeroFightLock;
    const CNpc* npc = Npc();
    if (!lock || !npc || !lock->IsLockActive() || !m_Target || m_Target != g_Hero) return own;
    const int32_t place = FightLockPlace(*lock, npc);
    // A negative place means that the lock does not hold this NPC, so it keeps its own angle.
    if (place < 0) return own;
    return FightLockPlaceAngle(g_Hero->worldMatrix.r[2], place, lock->CreatureCount(),
                               lock->CreatureSettings());
}

// An NPC currently forbidden to attack waits at its own distance, so its wait point shifts when
// the ban starts or ends, and the reposition test may react to that.
float CNpcAttackBehavior::GetWaitingRadius() const {
    const CNpc* npc = Npc();
    return npc && npc->forbiddenToAttackTime > 0.0f ? m_ForbiddenWaitingDistance : m_WaitingDistance;
}

// The angle is measured from +x towards +z, and the height is the target's. Around (10, 0, 5),
// angle 0 and radius 4 give (14, 0, 5).
void CNpcAttackBehavior::GetWaitPoint(Vec4& out) const {
    const float theta = GetWaitAngle(), r = GetWaitingRadius();
    out = {m_TrackedPosition.x + std::cos(theta) * r, m_TrackedPosition.y,
           m_TrackedPosition.z + std::sin(theta) * r, 1};
}

// The same circle with a radius of 1 m, close enough to strike. The NPC's own angle is used here
// even when the fight lock gives it a waiting place.
void CNpcAttackBehavior::GetDesiredPosition(Vec4& out) const {
    const float theta = WrapAngle16(m_ApproachAngleBase + (m_ApproachPhase - 0.5f) * m_ApproachAngleSpread);
    out = {m_TrackedPosition.x + std::cos(theta), m_TrackedPosition.y, m_TrackedPosition.z + std::sin(theta),
           1};
}

// A true answer also draws the next delay, so the caller must act on it; asking twice would
// compare with a different value. A delay of 0 or less means no taunts.
bool CNpcAttackBehavior::IsTauntDue() {
    const CNpc* npc = Npc();
    if (npc && m_TauntDelay.value > 0.0f && m_TauntDelay.value <= npc->fightTicketRefusalTime) {
        DrawKnowledgeDelay(m_TauntDelay);
        return true;
    }
    return false;
}

// ---- The NPC's attacks ---------------------------------------------------------------------------------

namespace {

// Visits the attacks in both behaviour lists of the NPC. The class test comes before the cast,
// because the lists hold other behaviours as well.
template <class Visit>
void ForEachAttack(CNpc& npc, Visit visit) {
    for (const TIdArray<CBehavior>* list : {&npc.instanciatedBehaviors, &npc.systemBehaviors})
        for (uint32_t i = 0; i < list->count; ++i)
            if (CBehavior* behavior = list->items[i].object;
                behavior && behavior->classDesc &&
                behavior->classDesc->IsKindOf(CNpcAttackBehavior::s_ClassDesc.code))
                visit(*static_cast<CNpcAttackBehavior*>(behavior));
}

}  // namespace

// Returns the cheapest attack that may be chosen automatically and accepts the target. The strict
// comparison keeps the first of two equal costs. With no candidate the cost is reported as 0, so
// test the pointer: 0 is also the cost of an attack locked by a script.
CNpcAttackBehavior* FindAttackBehavior(CNpc& npc, CEntity* target, float* outCost) {
    CNpcAttackBehavior* best = nullptr;
    float bestCost = FLT_MAX;
    ForEachAttack(npc, [&](CNpcAttackBehavior& attack) {
        float cost = 0.0f;
        if (!attack.m_Cost.Automatic_Choice_Enabled || !attack.CanAttack(target, cost)) return;
        if (cost < bestCost) {
            bestCost = cost;
            best = &attack;
        }
    });
    if (outCost) *outCost = best ? bestCost : 0.0f;
    return best;
}

// Attacks excluded from automatic choice keep their factor, as FindAttackBehavior does not compare
// them.
void ResetAttackDelays(CNpc& npc) {
    ForEachAttack(npc, [](CNpcAttackBehavior& attack) {
        if (attack.m_Cost.Automatic_Choice_Enabled) attack.RedrawCostFactor();
    });
}

void OfferSeenHeroToAttacks(CNpc& npc) {
    if (!g_Hero) return;
    // An NPC already attacking is left alone; this path just starts a first attack.
    const CBehavior* running = npc.runningBehavior;
    if (running && running->classDesc && running->classDesc->IsKindOf(CNpcAttackBehavior::s_ClassDesc.code))
        return;
    const CAiGoal* goal = npc.ChooseStimulusToInspect();
    if (!goal || goal->entity != g_Hero) return;
    const CAiAgent* agent = npc.GetAiActions(0);
    bool sight = false;
    // Compares addresses, not entities: the chosen record must itself lie in the sight list, so a
    // hero who was merely heard does not start an attack.
    for (const CAiGoalNode* node = agent ? agent->sightCopy.head : nullptr; node && !sight; node = node->next)
        sight = &node->goal == goal;
    if (!sight) return;
    float cost = 0.0f;
    // A team may hold the number of members that take the hero for a target.
    if (INpcTeamLink* team = npc.TeamLink(); team && !team->CanTarget(npc, g_Hero)) return;
    CNpcAttackBehavior* attack = FindAttackBehavior(npc, g_Hero, &cost);
    if (!attack) return;
    // Copied before the behaviour changes, so the record passed on does not depend on the agent's
    // list staying as it is.
    const CAiGoal seen = *goal;
    char code[5];
    ObjectLog().Message("NPC %s: attack %s (cost %.3f) on %s\n", AttackNameOf(&npc),
                        ModuleCodeText(attack->classDesc->code, code), cost, AttackNameOf(g_Hero));
    // When the switch is refused, the target must not be set: SetTarget would enter the hero's
    // fight lock for an attack that does not run.
    if (!npc.SetBehavior(attack, -1)) return;
    attack->SetTarget(g_Hero, 0, &seen);
}

namespace {

bool IsAttack(const CBehavior* behavior) {
    return behavior && behavior->classDesc &&
           behavior->classDesc->IsKindOf(CNpcAttackBehavior::s_ClassDesc.code);
}

CBehavior* FindAttackFor(CNpc& npc, CEntity* target, float* cost) {
    return FindAttackBehavior(npc, target, cost);
}

// Null when the running behaviour is not an attack, so callers can use the result both as a test
// and as the argument of the hooks below.
CBehavior* RunningAttack(const CNpc& npc) {
    return IsAttack(npc.runningBehavior) ? npc.runningBehavior : nullptr;
}

// The cast is unchecked, here and in the next hooks; they must be given an attack, such as one
// returned by the find or running hook.
CEntity* AttackTargetOf(const CBehavior& attack) {
    return static_cast<const CNpcAttackBehavior&>(attack).m_Target;
}

// Locked on its target by a script's order.
bool AttackLocked(const CBehavior& attack) {
    return (static_cast<const CNpcAttackBehavior&>(attack).m_Flags & 0x4u) != 0;
}

bool AttackCanAttackTarget(const CBehavior& attack) {
    return static_cast<const CNpcAttackBehavior&>(attack).CanAttackTarget();
}

// The chosen attack runs on the target: the NPC's running attack changes target in place, another one is
// started and takes the target with what the NPC saw of it.
void StartAttack(CNpc& npc, CBehavior& behavior, CEntity* target, const CAiGoal* seen, uint32_t forcedFlags,
                 float cost) {
    auto& attack = static_cast<CNpcAttackBehavior&>(behavior);
    if (npc.runningBehavior != &behavior) {
        char code[5];
        ObjectLog().Message("NPC %s: attack %s (cost %.3f) on %s\n", AttackNameOf(&npc),
                            ModuleCodeText(attack.classDesc->code, code), cost, AttackNameOf(target));
        // Checks the result and also what is running afterwards, since the target belongs to this
        // attack only if it is the one that runs.
        if (!npc.SetBehavior(&attack, -1) || npc.runningBehavior != &behavior) return;
        attack.SetTarget(target, 0, seen);
    } else {
        // No restart here: the state and timers continue, and just the target and its estimate are
        // exchanged.
        attack.SetTarget(target, 0, seen);
    }
    // The mask passes the two perception flags and drops 0x4, so a script lock cannot be set on
    // this path.
    attack.m_Flags |= forcedFlags & 0x3u;
}

// Each frame in action: an NPC with a target selection block chooses its target; one without is given the
// hero he sees.
void OfferTarget(CNpc& npc) {
    // A member of a team chooses when its team's guard asks it to.
    if (npc.GetActiveModule(CNpcModules::kTargetSelection)) {
        if (!npc.team) npc.SelectTarget(nullptr, nullptr);
        // Returns even if the selection found nothing, so an NPC with a selection module does not
        // fall back on the seen hero.
        return;
    }
    OfferSeenHeroToAttacks(npc);
}

// The NPC strikes while its running attack is in its fight or strike state.
bool StrikingTarget(const CNpc& npc, CEntity*& target) {
    const CBehavior* running = npc.runningBehavior;
    if (!running || !running->classDesc ||
        !running->classDesc->IsKindOf(CNpcAttackBehavior::s_ClassDesc.code))
        return false;
    const auto* attack = static_cast<const CNpcAttackBehavior*>(running);
    if (!attack->IsStriking()) return false;
    // Written just before returning true; on false the caller's value is unchanged.
    target = attack->m_Target;
    return true;
}

}  // namespace

namespace {

// An attack order: its three options become the running NPC behaviour's order flags 0x1, 0x2 and 0x4, and
// an attack takes the order's target (fresh: the order carries no record of it).
void TakeAttackOrder(CNpc& npc, CMsgNPCAttack& order) {
    CBehavior* running = npc.GetRunningNpcBehavior();
    if (!running) return;
    auto* behavior = static_cast<CNpcBehavior*>(running);
    // The options are added to the flags and not cleared by an order that lacks them. Perceiving
    // the target removes the second flag later.
    if (order.ignoreAiPerception) behavior->m_Flags |= CNpcBehavior::kIgnoreAiPerception;
    if (order.cheatUntilFirstPerception) behavior->m_Flags |= CNpcBehavior::kCheatUntilFirstPerception;
    if (order.lockedByScript) behavior->m_Flags |= CNpcBehavior::kLockedByScript;
    // Other NPC behaviours take the flags but no target. With no record given, the estimate stays
    // as it was, and the fresh mark makes the NPC move at full speed until it perceives the target
    // or, under the second option, is told where it is.
    if (running->classDesc->IsKindOf(CNpcAttackBehavior::s_ClassDesc.code))
        static_cast<CNpcAttackBehavior*>(running)->SetTarget(order.GetTargetEntity(), 1, nullptr);
}

}  // namespace

// Besides the class itself, this fills CNpc's static hooks, through which CNpc's code can find,
// start and query attacks as plain CBehavior pointers. It has to run before an NPC uses those
// hooks.
void RegisterNpcAttackBehaviorClass() {
    ZORVA_ASSERT_MAIN_THREAD();
    RegisterBehaviorClass(CNpcAttackBehavior::s_ClassDesc);
    CNpc::s_StrikingTarget = &StrikingTarget;
    CNpc::s_OfferAttackTarget = &OfferTarget;
    CNpc::s_Attacks.find = &FindAttackFor;
    CNpc::s_Attacks.running = &RunningAttack;
    CNpc::s_Attacks.targetOf = &AttackTargetOf;
    CNpc::s_Attacks.locked = &AttackLocked;
    CNpc::s_Attacks.canAttackTarget = &AttackCanAttackTarget;
    CNpc::s_Attacks.start = &StartAttack;
    CNpc::s_TakeAttackOrder = &TakeAttackOrder;
}
