/*
 * Weighs the hostile NPCs around an NPC and walks it away from them while they are too close.
 * CollectEnemies fills the enemy lists, EvaluateThreatOf turns them into m_Threat (radii, flags
 * and a direction), and KeepAway acts on that result. Manage takes the module from idle to hold,
 * which evaluates the threat anew each frame and finishes once no enemy is within the far radius.
 * WantsToHideOrFlee runs the same evaluation from outside, before the module has started.
 */
#include "game/npc/modules/npc_skirmish_module.h"

#include <cmath>

#include "engine/physics/queries/phys_query.h"
#include "engine/platform/contract.h"
#include "game/ai/link/ai_link.h"
#include "game/npc/base/npc_module_blocks.h"
#include "game/npc/behaviors/movement/npc_walk.h"
#include "game/npc/behaviors/npc_goto_behavior.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_host.h"
#include "game/objects/registry/object_managers.h"

namespace {

// The locomotion module ('NPSD') moves the NPC while it idles, holds, runs and once it has finished.
const CActorBehaviorStateRecord kSkirmishStates[CNpcSkirmishModule::kStateCount] = {
    {{0, 0x400}, -2},  // 0 idle
    {{0, 0x400}, -2},  // 1 hold
    {{0, 0x400}, -2},  // 2 run to the spot
    {{0, 0}, -2},      // 3 defensive act 1029
    {{0, 0}, -2},      // 4 defensive act 1030
    {{0, 0}, -2},      // 5 defensive act 1031
    {{0, 0x400}, -2},  // 6 finished
    {{0, 0}, -2},      // 7 taunt
    {{0, 0}, -2},      // 8 melee
};

constexpr float kCloseInFront = 3.0f;
// A quarter turn in radians, measured to either side of the front, so "in front" covers half a
// circle.
constexpr float kHalfTurn = 1.5707964f;
constexpr float kEyeHeight = 1.5f;
constexpr float kLookPriority = 3;
constexpr float kLookParameter = 0.2f;
constexpr int32_t kOrientPriority = 3;

const char* SkirmishNpcName(const CNpc* npc) {
    return npc && npc->name ? npc->name : "?";
}

// Height counts as well: the length is taken over x, y and z, so an enemy 3 away and 4 higher is
// at distance 5.
float FlatLength(const Vec4& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// The NPC's hostile NPCs around a centre: each one that is an NPC, takes the asking NPC for an enemy
// (attitude 1 or 2), is neither out of action (21) nor 77, does not stand at the centre and can be seen
// from it (no static body on the line between their eyes).
class CEnemyCollector : public CActorVisitor {
  public:
    CEnemyCollector(CNpc& asking, const Vec4& centre, std::vector<CNpcThreatEnemy>& out,
                    std::vector<CEntity*>& entities)
        : asking_(asking), centre_(centre), out_(out), entities_(entities) {}

    void Visit(CActorEntity& actor) override {
        if (&actor == &asking_ || !actor.IsKindOf(CNpc::s_ClassDesc.code)) return;
        auto& other = static_cast<CNpc&>(actor);
        // The attitude asked for is the other NPC's towards the asking one, not the reverse.
        const int32_t attitude = other.GetAttitude(&asking_);
        if (attitude != 1 && attitude != 2) return;
        if (other.IsSituationOn(77, 0.0f) || other.IsSituationOn(21, 0.0f)) return;
        const Vec4 at = other.WorldPosition();
        const Vec4 to = {at.x - centre_.x, at.y - centre_.y, at.z - centre_.z, 0.0f};
        const float d = FlatLength(to);
        // Keeps the division by d below valid; the negated test also turns away a NaN distance.
        if (!(d > 0.0f)) return;
        CPhysicsRay ray;
        // The ray starts at eye height and runs parallel to the line between the two positions, so
        // it ends at the same height above the other NPC.
        ray.origin = {centre_.x, centre_.y + kEyeHeight, centre_.z, 1.0f};
        ray.direction = {to.x / d, to.y / d, to.z / d, 0.0f};
        ray.length = d;
        CQueryResult hit;
        if (ray.CastWithFilterFlags(&hit, kPhysFilterStatic)) return;
        // Both lists grow together, so an index means the same enemy in each of them.
        out_.push_back({at, other.m_Category});
        entities_.push_back(&other);
    }

  private:
    CNpc& asking_;
    Vec4 centre_;
    std::vector<CNpcThreatEnemy>& out_;
    std::vector<CEntity*>& entities_;
};

}  // namespace

// A category not listed gives threat 0 and group -1: such an enemy adds nothing to the sum or the
// group counts, yet its distance can still set the far, mid and near flags. The group pointer may
// be null.
float ThreatOfCategory(int32_t category, int32_t* group) {
    int32_t g = -1;
    float threat = 0.0f;
    switch (category) {
        case 2:
            threat = 0.15f, g = 2;
            break;
        case 3:
            threat = 0.025f, g = 0;
            break;
        case 4:
            threat = 0.075f, g = 1;
            break;
        case 9:
            threat = 0.3f, g = 2;
            break;
        case 10:
            threat = 0.4f, g = 2;
            break;
        case 11:
            threat = 0.6f, g = 2;
            break;
        default:
            break;
    }
    if (group) *group = g;
    return threat;
}

void EvaluateThreatOf(CNpcThreat& threat, const std::vector<CNpcThreatEnemy>& enemies, const Vec4& at,
                      const Vec4& front, float threshold) {
    threat.far = threat.near = threat.mid = 0;
    threat.sum = 0.0f;
    threat.groupA = threat.groupB = threat.groupC = 0;
    // 3 stands for a mix of groups or none at all; it is replaced below only when a single group
    // is present.
    threat.groupType = 3;
    for (const CNpcThreatEnemy& enemy : enemies) {
        int32_t group = -1;
        threat.sum += ThreatOfCategory(enemy.category, &group);
        if (group == 0) ++threat.groupA;
        if (group == 1) ++threat.groupB;
        if (group == 2) ++threat.groupC;
    }
    const bool a = threat.groupA > 0, b = threat.groupB > 0, c = threat.groupC > 0;
    if (c && !a && !b)
        threat.groupType = 0;
    else if (b && !a && !c)
        threat.groupType = 2;
    else if (a && !b && !c)
        threat.groupType = 1;
    // Below the threshold the three distance flags stay 0, but the radii, closeInFront and
    // direction keep the values of an earlier evaluation. Check the far flag before using them.
    if (threat.sum < threshold) return;
    // The radii grow with the summed threat. Categories 2 and 9 together give 0.45, so k is 4 and
    // the radii are 5, 8 and 12; a sum of 1.2 is capped at k = 9, giving 10, 13 and 17.
    int32_t k = static_cast<int32_t>(std::floor(threat.sum * 10.0f));
    if (k > 9) k = 9;
    threat.nearRadius = static_cast<float>(k + 1);
    threat.midRadius = static_cast<float>(k + 4);
    threat.farRadius = static_cast<float>(k + 8);
    threat.closeInFront = 0;
    // Starts from the NPC's own front, so the result leans towards where it faces as well as
    // towards the enemies.
    Vec4 direction = {front.x, front.y, front.z, 0.0f};
    const float frontLength = FlatLength(front);
    for (const CNpcThreatEnemy& enemy : enemies) {
        const Vec4 to = {enemy.position.x - at.x, enemy.position.y - at.y, enemy.position.z - at.z, 0.0f};
        const float d = FlatLength(to);
        if (d < threat.farRadius) {
            threat.far = 1;
            if (d > 0.0f) {
                const float weight = ThreatOfCategory(enemy.category, nullptr);
                // Dividing by d cancels the length of the offset, so the pull depends on the
                // category and not on the distance. With a far radius of 12 and a weight of 0.3,
                // an enemy at 6 gets scale 0.6 and pulls by 3.6, as does one at 3 with scale 1.2.
                const float scale = threat.farRadius / d * weight;
                direction = {direction.x + to.x * scale, direction.y + to.y * scale,
                             direction.z + to.z * scale, 0.0f};
            }
        }
        if (d < threat.nearRadius) threat.near = 1;
        if (d < threat.midRadius) threat.mid = 1;
        if (d < kCloseInFront && d > 0.0f && frontLength > 0.0f) {
            const float cosine = (to.x * front.x + to.y * front.y + to.z * front.z) / (d * frontLength);
            // Rounding can push the cosine slightly past 1 or -1, where acos returns NaN; the
            // clamp prevents that.
            if (std::acos(std::fmax(-1.0f, std::fmin(1.0f, cosine))) < kHalfTurn) threat.closeInFront = 1;
        }
    }
    // When the pulls cancel out, the direction is zero, and KeepAway's target is then the NPC's
    // own position.
    const float length = FlatLength(direction);
    threat.direction = length > 0.0f
                           ? Vec4{direction.x / length, direction.y / length, direction.z / length, 0.0f}
                           : Vec4{0, 0, 0, 0};
}

CBehaviorClassDesc CNpcSkirmishModule::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("NPHF"),
    .defaultStartState = kIdle,
    .parent = &CNpcBehavior::s_RootDesc,
    .entityClass = &CNpc::s_ClassDesc,
    .stateCount = kStateCount,
    .size = sizeof(CNpcSkirmishModule),
    .factory = &ConstructIn<CBehavior, CNpcSkirmishModule>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = kSkirmishStates,
};

CNpc* CNpcSkirmishModule::Npc() const {
    // Set only for the length of WantsToHideOrFlee; at other times the owner is the NPC.
    if (m_Asking) return m_Asking;
    return owner && owner->classDesc && owner->classDesc->IsKindOf(CNpc::s_ClassDesc.code)
               ? static_cast<CNpc*>(owner)
               : nullptr;
}

CAiAgent* CNpcSkirmishModule::Agent() const {
    CNpc* npc = Npc();
    return npc ? npc->GetAiActions(0) : nullptr;
}

void CNpcSkirmishModule::SetAgentMode(int32_t mode) {
    if (CAiAgent* agent = Agent()) {
        agent->requestedMode = mode;
        agent->modeChangeRequested = 1;
    }
}

// ---- The threat

void CNpcSkirmishModule::CollectEnemies() {
    // Cleared before the null check, so without an NPC both lists are left empty rather than
    // stale.
    m_Enemies.clear();
    m_EnemyEntities.clear();
    CNpc* npc = Npc();
    if (!npc) return;
    float radius = kDefaultPerceptionRadius;
    // The default radius holds unless the active sight module gives a far distance above 0.
    if (const auto* sight = dynamic_cast<const CNpcVisualStimuliPerceptionModule*>(
            ActiveModuleBlock(npc->modules, npc->runningBehavior, CNpcModules::kVisualStimuliPerception));
        sight && sight->m_FarDistance > 0.0f)
        radius = sight->m_FarDistance;
    const Vec4 centre = npc->WorldPosition();
    CEnemyCollector collector(*npc, centre, m_Enemies, m_EnemyEntities);
    g_ActorManager.ForEachActorAtDistance(centre, radius, collector);
}

void CNpcSkirmishModule::EvaluateThreat() {
    CNpc* npc = Npc();
    const CNpcHideAndFleeModule* params = NpcHideAndFleeBlock(npc);
    // Without the hide and flee block there is no fear threshold to compare with, so the threat
    // goes back to its defaults and no search is made.
    if (!npc || !params) {
        m_Threat = CNpcThreat();
        return;
    }
    CollectEnemies();
    EvaluateThreatOf(m_Threat, m_Enemies, npc->WorldPosition(), npc->worldMatrix.r[2],
                     params->m_FearThreshold);
}

bool CNpcSkirmishModule::WantsToHideOrFlee(CNpc& npc) {
    // Asked before the module runs, it may have no owner yet: the asking NPC is the one it weighs.
    m_Asking = &npc;
    EvaluateThreat();
    // Cleared again so that Npc() goes back to the owner. The evaluation stays in m_Threat and the
    // enemy lists.
    m_Asking = nullptr;
    return m_Threat.far != 0;
}

// ---- Frame

void CNpcSkirmishModule::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    ZORVA_ASSERT_MAIN_THREAD();
    CNpc* npc = Npc();
    CNpcBehavior::BeginModule(npc, *this, nullptr);
    if (npc) npc->RaiseSituation(kCondition);
    m_LookTimer = 0.0f;
    if (startState < 0 || startState >= kStateCount) startState = kIdle;
    CCharacterBehavior::Begin(previous, startState, arguments);
    finished = 0;
}

void CNpcSkirmishModule::End(CBehavior* next) {
    ZORVA_ASSERT_MAIN_THREAD();
    // Also covers a hold that is cut short, so the agent is not left in the mode 2 that the hold
    // asked for.
    SetAgentMode(1);
    finished = 1;
    CNpcBehavior::EndModule(Npc(), *this);
    CCharacterBehavior::End(next);
}

void CNpcSkirmishModule::EnterState(int32_t entered, int32_t previous) {
    CCharacterBehavior::EnterState(entered, previous);
    CNpc* npc = Npc();
    if (NpcMoveLogging())
        ObjectLog().Message("NPC %s: hide and flee state %d\n", SkirmishNpcName(npc), entered);
    if (!npc) return;
    // The states that move the NPC run its locomotion module beneath this one.
    const CBehaviorStateRecord* record = classDesc ? classDesc->GetStateRecord(entered) : nullptr;
    const uint32_t locomotion = npc->TranslateBehaviorCode(MakeClassCode("NPSD"), s_ClassDesc.code);
    // A locomotion module that already runs is kept, so going from idle to hold does not restart
    // it. States without the flag drop whatever runs beneath.
    if (record && (record->flags & 0x400)) {
        if (!(subBehavior && subBehavior->classDesc && subBehavior->classDesc->IsKindOf(locomotion)))
            SetSubBehavior(locomotion, -1);
    } else if (subBehavior) {
        SetSubBehavior(kNoClassCode, -1);
    }
    if (entered == kHold) {
        const CNpcHideAndFleeModule* params = NpcHideAndFleeBlock(npc);
        SetAgentMode(2);
        npc->wantedSpeed = params ? params->m_StepBackSpeed : 2.0f;
        // The order's destination becomes the NPC's own position, replacing an older one until
        // KeepAway sets the first real target.
        CNpcMoveOrder& order = npc->moveOrder;
        order.busy = 1;
        order.destination = npc->WorldPosition();
        order.secondVector = {0, 0, 0, 0};
        order.pending = 1;
    } else if (entered == kFinished) {
        finished = 1;
    }
}

void CNpcSkirmishModule::LeaveState(int32_t left, int32_t next) {
    // Undoes what the hold asked of the agent: the mode from EnterState and the orientation from
    // KeepAway.
    if (left == kHold) {
        SetAgentMode(1);
        if (CAiAgent* agent = Agent()) agent->SetOrientRequested(0);
    }
    CCharacterBehavior::LeaveState(left, next);
}

void CNpcSkirmishModule::KeepAway() {
    CNpc* npc = Npc();
    if (!npc) return;
    const Vec4 at = npc->WorldPosition();
    const Vec4& d = m_Threat.direction;
    // The threat direction points towards the enemies, so the target lies on the opposite side:
    // with direction (0, 0, 1) only z changes, and it gets smaller by kKeepAwayDistance.
    const Vec4 away = {at.x - kKeepAwayDistance * d.x, at.y - kKeepAwayDistance * d.y,
                       at.z - kKeepAwayDistance * d.z, 1.0f};
    // A facing request of a priority above 3 is left alone.
    if (npc->facingRecord.priority <= kOrientPriority) {
        npc->facingRecord.SetPoint(away, kOrientPriority);
        npc->facingRecord.pending = 1;
    }
    if (CAiAgent* agent = Agent(); agent && !agent->orientRequestedOut) agent->SetOrientRequested(1);
    const CNpcHideAndFleeModule* params = NpcHideAndFleeBlock(npc);
    // The gap between the mid and far radius keeps the NPC from switching between walking and
    // finishing at a single distance. With radii 8 and 12, it walks while an enemy is at 7, stands
    // but stays in hold at 10, and finishes once none is within 12.
    if (m_Threat.mid) {
        npc->moveOrder.Set(away, nullptr);
        WalkNpcToMoveOrder(*npc, params ? params->m_StepBackSpeed : 2.0f);
    } else {
        StopNpcWalk(*npc);
    }
    // Begin sets the timer to 0, so the first call already picks an enemy to look at, and later
    // picks wait for the configured time.
    m_LookTimer -= GameFrameTime();
    if (m_LookTimer <= 0.0f) {
        m_LookTimer = params ? params->m_TimeBetweenEachLookAtChange : 2.0f;
        // Guards the modulo against a size of 0. The pointers are from the current frame, since
        // UpdateHold refills the list just before this runs.
        if (!m_EnemyEntities.empty()) {
            const size_t pick = static_cast<size_t>(NpcRand15()) % m_EnemyEntities.size();
            npc->SetTargetEntity(m_EnemyEntities[pick], kLookPriority, kLookParameter);
        }
    }
}

void CNpcSkirmishModule::UpdateHold() {
    EvaluateThreat();
    if (!m_Threat.far) {
        SetState(kFinished);
        return;
    }
    KeepAway();
}

void CNpcSkirmishModule::Manage() {
    ZORVA_ASSERT_MAIN_THREAD();
    CNpc* npc = Npc();
    CNpcBehavior::ManageModule(npc);
    CCharacterBehavior::Manage();
    if (finished) return;
    // Tested every frame, so losing the block during a hold ends the module as well.
    if (!NpcHideAndFleeBlock(npc)) {
        SetState(kFinished);
        return;
    }
    if (npc) npc->RaiseSituation(kCondition);
    switch (state) {
        case kIdle:
            // The first evaluation of the threat waits for the next Manage, as this call ends
            // after the switch to hold.
            SetState(kHold);
            break;
        case kHold:
            UpdateHold();
            break;
        case kFinished:
            break;
        default:
            // No spot is searched yet, so the run, defensive, taunt and melee states are never entered.
            SetState(kHold);
            break;
    }
}

void RegisterNpcSkirmishModuleClass() {
    ZORVA_ASSERT_MAIN_THREAD();
    RegisterBehaviorClass(CNpcSkirmishModule::s_ClassDesc);
}
