#include "game/npc/base/npc_human.h"

#include <algorithm>
#include <cmath>

#include "engine/ai/objects.h"
#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/ai/brains/ai_brains.h"
#include "game/ai/entities/ai_entities.h"
#include "game/ai/manager/ai_manager.h"
#include "game/ai/pathfinding/zorva_pathfinder.h"
#include "game/inventory/objects/inventory_object.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/carry/carry_links.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/actor_messages.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_host.h"
#include "game/objects/registry/object_managers.h"

CEntityClassDesc CNPCHuman::s_ClassDesc = EntityClassDescOf<CNPCHuman>(MakeClassCode("ANPH"), &g_ActorManager,
                                                                       kEntityKindActor, &CNpc::s_ClassDesc);

CNPCHuman::CNPCHuman() {
    m_AiInfo.Reset();
    m_AiActions.Reset();
    CNPCHumanAiBrain::InitializeMoveRecord(m_MoveRecord);
    CNPCHumanAiBrain::InitializeMoveRecord(m_SecondMoveRecord);
}

CNPCHuman::~CNPCHuman() {
    if (m_InAiWorld) {
        DetachAi();
        UnregisterAiInfo();
        m_InAiWorld = false;
    }
}

uint32_t CNPCHuman::WeaponBoneId() {
    // Bones are named by the low word of the name's 64-bit hash.
    return static_cast<uint32_t>(HashName64("LINK_hand_R"));
}

float CNPCHuman::SteeringSpeed(float speed, float minimum, float maximum) {
    if (!(speed >= 0.01f)) return 0.0f;
    if (speed < minimum) speed = minimum;
    if (maximum > 0.0f && speed > maximum) speed = maximum;
    return speed;
}

Vec4 CNPCHuman::SteeringDirection(const Vec4& direction, const Vec4& previous) {
    const float length = std::sqrt(direction.x * direction.x + direction.z * direction.z);
    if (!(length > 0.0f)) return previous;
    return {direction.x / length, 0.0f, direction.z / length, 0.0f};
}

bool (*CNPCHuman::s_LocomotionLimits)(const CNpc& npc, float& minimum, float& maximum,
                                      float& deceleration) = nullptr;

void CNPCHuman::ApplySteering(const CAiSteeringRecord& record, float minimum, float maximum, CNpc& npc) {
    if (record.targetSet) npc.moveTarget = record.target;
    npc.wantedSpeed = record.speedSet ? SteeringSpeed(record.speed, minimum, maximum) : 0.0f;
    // Without a direction the NPC heads for the target; with neither it keeps its way.
    Vec4 way = npc.wantedMoveDirection;
    if (record.directionSet) {
        way = record.direction;
    } else if (record.targetSet) {
        const Vec4 at = npc.WorldPosition();
        way = {record.target.x - at.x, 0.0f, record.target.z - at.z, 0.0f};
    }
    npc.wantedMoveDirection = SteeringDirection(way, npc.wantedMoveDirection);
}

void CNPCHuman::Load(CResourceBank* owner, const oxXMBNode& node) {
    CNpc::Load(owner, node);
    const oxXMBNode modifier = node.GetChildByName("MaterialModifier");
    uvOffsetSelectors[0] = XmbReadInt(modifier, "HeadUVOffsetModifier", 0);
    uvOffsetSelectors[1] = XmbReadInt(modifier, "BodyUVOffsetModifier", 0);
    uvOffsetSelectors[2] = XmbReadInt(modifier, "LegsUVOffsetModifier", 0);
    weaponId = ReadPropertyU64(node, "Weapon");
    m_Weapon = nullptr;
}

void CNPCHuman::Init() {
    CNpc::Init();
    cadaverHandled = false;
    ReleaseWeapon();
    m_Weapon = weaponId ? BehaviorWorld().FindEntity(bank, weaponId) : nullptr;
    if (weaponId && !m_Weapon)
        ObjectLog().Error("NPC %s: weapon 0x%016llX is not in the bank\n", name ? name : definitionName,
                          static_cast<unsigned long long>(weaponId));
    if (m_Weapon) {
        if (auto* carrier = static_cast<CEntity*>(m_Weapon->carrier.value)) carrier->UncarryEntity(*m_Weapon);
        if (!CreateLink(*m_Weapon, kCarryDefault, &kMat44Identity, WeaponBoneId(), 0, kCarryNoAnchorValue, 0,
                        true)) {
            ObjectLog().Error("NPC %s: cannot carry its weapon\n", name ? name : definitionName);
            m_Weapon = nullptr;
        } else {
            if (auto* object = dynamic_cast<CInventoryObject*>(m_Weapon)) object->SetLinkedObject(this, true);
            ObjectLog().Message("NPC %s: carries %s in its right hand\n", name ? name : definitionName,
                                m_Weapon->name ? m_Weapon->name : "?");
        }
    }
    m_AiActions.Reset();
    m_AiActions.moveRecordSource = m_MoveRecord;
    m_AiActions.secondMoveRecordSource = m_SecondMoveRecord;
    m_Traversal.Reset();
    m_AiMovement.Reset();
    m_AiGoto.Reset();
    m_AiSteering.Reset();
    m_SteeredByBrain = false;
    InitNpc();
}

void CNPCHuman::InitNpc() {
    const Vec4 forward = {worldMatrix.r[2].x, worldMatrix.r[2].y, worldMatrix.r[2].z, 0.0f};
    if (!body || !body->IsType(kPhysKindCharacter)) {
        m_AiInfo.facing = forward;
        m_AiInfo.torsoOrientation = forward;
        m_AiInfo.speed = 0.0f;
        m_AiInfo.maxSpeed = 0.0f;
        return;
    }
    Vec4 velocity = kVec4Zero;
    body->GetLinearVelocity(velocity);
    const float length = std::sqrt(velocity.x * velocity.x + velocity.z * velocity.z);
    m_AiInfo.facing =
        length > 0.001f ? Vec4{velocity.x / length, 0.0f, velocity.z / length, 0.0f} : kVec4Zero;
    Mat44 matrix = kMat44Identity;
    body->GetTransform(matrix);
    m_AiInfo.torsoOrientation = {matrix.r[2].x, matrix.r[2].y, matrix.r[2].z, 0.0f};
    m_AiInfo.speed = length;
    float minimum = 0.0f, maximum = 0.0f, deceleration = 0.0f;
    if (s_LocomotionLimits && s_LocomotionLimits(*this, minimum, maximum, deceleration))
        m_AiInfo.maxSpeed = maximum;
    // The agent's two sources are the move records the NPC fills from its locomotion at each hand-over.
    m_AiActions.moveRecordSource = m_MoveRecord;
    m_AiActions.secondMoveRecordSource = m_SecondMoveRecord;
}

void CNPCHuman::ReleaseWeapon() {
    if (m_Weapon && m_Weapon->carrier.value == this) UncarryEntity(*m_Weapon);
    m_Weapon = nullptr;
}

void CNPCHuman::Disable() {
    ZORVA_ASSERT_MAIN_THREAD();
    ReleaseWeapon();
    CNpc::Disable();
}

void CNPCHuman::ForgetEntity(CEntity* entity) {
    if (entity && entity == m_Weapon) m_Weapon = nullptr;
    CNpc::ForgetEntity(entity);
}

int32_t CNPCHuman::OnMsgAHPA(CEntity*, CMsgAHPA& message) {
    if (message.actionId == 4) cadaverHandled = true;
    if (message.actionId == 5) cadaverHandled = false;
    return 0;
}

void CNPCHuman::Reset() {
    cadaverHandled = false;
    CNpc::Reset();
    m_AiGoto.Reset();
    m_AiSteering.Reset();
    m_SteeredByBrain = false;
    m_AiActions.moveRecordSource = m_MoveRecord;
    m_AiActions.secondMoveRecordSource = m_SecondMoveRecord;
    // The NPC's reset cleared the AI entity: it starts again from the body.
    InitNpc();
}

void CNPCHuman::Term() {
    ZORVA_ASSERT_MAIN_THREAD();
    if (m_InAiWorld) {
        DetachAi();
        UnregisterAiInfo();
        m_InAiWorld = false;
    }
    ReleaseWeapon();
    CNpc::Term();
}

void CNPCHuman::Manage() {
    ZORVA_ASSERT_MAIN_THREAD();
    // The AI world takes creatures once its manager runs.
    if (!m_InAiWorld && g_AiManager.GameSide() && definitionName[0]) {
        RegisterAiInfo();
        AttachAi();
        m_InAiWorld = true;
    }
    if (const CAiSteeringRecord* record = GetAiSteering()) {
        float minimum = 0.0f, maximum = 0.0f, deceleration = 0.0f;
        if (!(s_LocomotionLimits && s_LocomotionLimits(*this, minimum, maximum, deceleration)))
            minimum = maximum = 0.0f;
        ApplySteering(*record, minimum, maximum, *this);
    }
    UpdateMoveData();
    CNpc::Manage();
}

void CNPCHuman::UpdateMoveData() {
    // In the AI world a human always has a move target: the point the AI steers him to or, where it steers
    // him nowhere, a point the way he wants to face. His locomotion turns him to it, standing too. A walk
    // to a goal ends on it: the locomotion brakes him onto its end (stop flag). Following someone does not.
    CAiAgent::MoveData& move = m_AiActions.moveData;
    move.hasTarget = m_InAiWorld ? 1 : 0;
    move.stop = 0;
    move.stopRadius = m_AiActions.arrivalRadius;
    const CAiSteeringRecord* steering = GetAiSteering();
    if (steering && steering->targetSet) {
        move.point = steering->target;
        move.distance = GroundDistanceToGo();
        move.stop = m_InAiWorld && m_AiActions.requestedMode == CZorvaAiHierarchicalBrain::kModeGoto ? 1 : 0;
        // On its goal the AI ends the path (no length) a frame before the behaviour stands him: the point he
        // was steered to still tells how far he has to go, so the braking walk does not speed up again.
        // Without a path yet nothing is known.
        if (move.stop && move.distance < 0.0f && steering->arrived) {
            const Vec4 at = WorldPosition();
            move.distance = std::hypot(move.point.x - at.x, move.point.z - at.z);
        }
    } else {
        const Vec4 at = WorldPosition();
        move.point = {at.x + wantedFaceDirection.x, at.y, at.z + wantedFaceDirection.z, 1.0f};
        move.distance = -1.0f;
    }
}

float CNPCHuman::GroundDistanceToGo() const {
    // The AI measures its path's first leg from where he stands to its next node in three dimensions, and
    // its nodes lie on the nav mesh, above the ground he walks on: that height never shrinks, so an arrival
    // on the ground would never come. The leg counts along the ground here, the rest of the path as is.
    const float length = m_AiActions.remainingPathLength;
    if (length < 0.0f) return length;
    const Vec4 at = WorldPosition();
    const Vec4& node = m_AiActions.targetNodePosition;
    const float dx = node.x - at.x, dy = node.y - at.y, dz = node.z - at.z;
    const float ground = std::sqrt(dx * dx + dz * dz);
    const float leg = std::sqrt(dx * dx + dy * dy + dz * dz);
    return std::max(0.0f, length - leg + ground);
}

bool CNPCHuman::SyncAiInfo(void* aiObject) {
    auto* object = static_cast<Kaim::CEntity*>(aiObject);
    auto* base = object && Kaim::IsAiClassOf(object, CZorvaAiBaseEntity::MetaClass())
                     ? static_cast<CZorvaAiBaseEntity*>(object)
                     : nullptr;
    Kaim::CBrain* raw = base ? base->brain.get() : nullptr;
    auto* brain = raw && Kaim::IsAiClassOf(raw, CZorvaAiHierarchicalBrain::MetaClass())
                      ? static_cast<CZorvaAiHierarchicalBrain*>(raw)
                      : nullptr;
    const bool walking =
        aiWalkSpeed > 0.0f && m_AiActions.requestedMode == CZorvaAiHierarchicalBrain::kModeGoto;
    // The AI steers at the behaviour's speed; its stop and brake distances count from the speed the NPC
    // has now and the locomotion's slowest speed and braking.
    if (walking) m_AiInfo.maxSpeed = aiWalkSpeed;
    const float current = s_LocomotionSpeed ? s_LocomotionSpeed(*this) : -1.0f;
    float minimum = 0.0f, maximum = 0.0f, deceleration = 0.0f;
    if (!(s_LocomotionLimits && s_LocomotionLimits(*this, minimum, maximum, deceleration)))
        minimum = deceleration = 0.0f;
    SetAiMoveRecordFloat(m_MoveRecord, kMoveRecordSpeedWord, current > 0.0f ? current : 0.0f);
    SetAiMoveRecordFloat(m_MoveRecord, kMoveRecordSlowSpeedWord, minimum);
    SetAiMoveRecordFloat(m_MoveRecord, kMoveRecordDecelerationWord, deceleration);
    const bool answer = CNpc::SyncAiInfo(aiObject);

    m_SteeredByBrain = false;
    if (!brain || !walking || !brain->gotoAgent) {
        m_AiSteering.Reset();
        return answer;
    }
    // The agent's exchange has just switched the brain to its goto agent (which forgets its goal), or the
    // destination moved: the goal goes out again.
    const Vec4& destination = moveOrder.destination;
    const float dx = destination.x - m_AiGoto.goalOut.x, dy = destination.y - m_AiGoto.goalOut.y,
                dz = destination.z - m_AiGoto.goalOut.z;
    if (m_AiActions.moveMode != CZorvaAiHierarchicalBrain::kModeGoto || m_AiGoto.waiting ||
        dx * dx + dy * dy + dz * dz > 0.0025f) {
        m_AiGoto.goalOut = {destination.x, destination.y, destination.z, 1.0f};
        m_AiGoto.goalEntityOut = nullptr;
        m_AiGoto.newGoal = 1;
    }
    const bool newGoal = m_AiGoto.newGoal != 0;
    m_AiGoto.Exchange(brain->gotoAgent);
    if (CZorvaPathfinder* finder = brain->ownPlanner.PathFinder()) finder->SetSpeed(aiWalkSpeed);
    // What the brain's last action and path give (read by the agent's and the action's exchanges).
    m_AiSteering.speedSet = m_AiMovement.speedSet;
    m_AiSteering.speed = m_AiMovement.speed;
    m_AiSteering.directionSet = m_AiMovement.headingSet;
    m_AiSteering.direction = m_AiMovement.headingDirection;
    // Before the path finder has a target its point is nothing to head for.
    m_AiSteering.targetSet = m_AiActions.resultsValid && m_AiActions.targetKind != 0 ? 1 : 0;
    m_AiSteering.target = {m_AiActions.moveTargetPoint.x, m_AiActions.moveTargetPoint.y,
                           m_AiActions.moveTargetPoint.z, 1.0f};
    // An arrival read before a new goal went out is the old goal's.
    m_AiSteering.arrived = newGoal ? 0 : m_AiGoto.arrived;
    m_SteeredByBrain = true;
    return answer;
}

namespace {

// The knowledge side of the actor manager's NPC services: a game's reset forgets what every NPC knew.
class CNpcKnowledgeServices final : public CNpcServices {
  public:
    void ResetKnowledge() override {
        for (PooledListNode* node = g_NpcList.head; node; node = node->next)
            if (auto* npc = static_cast<CNpc*>(node->object))
                for (int32_t i = 0; i < CNpc::kKnowledgeCount; ++i) {
                    npc->knowledgeTimer[i] = 0.0f;
                    npc->known[i] = 0;
                }
    }
};

CNpcKnowledgeServices s_npcServices;

}  // namespace

int32_t NpcKindOf(const CNpc& npc) {
    return npc.IsKindOf(CNPCHuman::s_ClassDesc.code) ? 1 : 0;
}

void RegisterNpcClasses(int32_t memoryNodes) {
    ZORVA_ASSERT_MAIN_THREAD();
    RegisterEntityClass(CNpc::s_ClassDesc);
    RegisterEntityClass(CNPCHuman::s_ClassDesc);
    RegisterNpcMessages();
    SetNpcServices(&s_npcServices);
    // Each start draws the same knowledge delays.
    SeedKnowledgeDelays(1);
    // A second start in one process makes the pool again; entries still remembered keep the old one.
    if (g_NpcStimulusMemoryPool.Used() == 0)
        g_NpcStimulusMemoryPool.Create(memoryNodes);
    else
        ObjectLog().Error("NPC stimulus memory: %d entries still in use, the pool keeps its %d\n",
                          g_NpcStimulusMemoryPool.Used(), g_NpcStimulusMemoryPool.Capacity());
}
