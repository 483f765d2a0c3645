/*
 * Holds an NPC in place while it guards. Begin and EnterState stop it and ask its AI for mode 1,
 * and with an enabled LookAround block EnterState also takes over the body's facing. Manage then
 * runs each frame: it clears the wanted speed, renews the facing and look requests at the guard's
 * priority, and asks the AttackActing block for an idle act. LeaveState hands the look and the
 * orient request back before the base class finishes the change.
 */
#include "game/npc/behaviors/npc_guard_behavior.h"

#include <cmath>

#include "engine/platform/contract.h"
#include "game/ai/link/ai_link.h"
#include "game/npc/base/npc.h"
#include "game/npc/behaviors/npc_behavior_classes.h"
#include "game/npc/behaviors/npc_goto_behavior.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_host.h"

namespace {

const NpcStateTable<CNpcGuardBehavior::kStateCount> kGuardStates = {
    kNpcLocomotionStateRecord,  // 29 guard
};

// Null stands both for no module in force at the block and for one whose m_State is not kDefined,
// so callers test one pointer.
CNpcModule* EnabledCapacity(const CNpc& npc, int32_t block) {
    CNpcModule* module = npc.GetActiveModule(block);
    return module && module->m_State == CNpcModule::kDefined ? module : nullptr;
}

// A mode request takes both fields, the mode and the flag that announces it. Without an AI agent
// nothing is asked.
void SetStandMode(CNpc& npc) {
    if (CAiAgent* agent = npc.GetAiActions(0)) {
        agent->requestedMode = 1;
        agent->modeChangeRequested = 1;
    }
}

}  // namespace

CBehaviorClassDesc CNpcGuardBehavior::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("NPGD"),
    .defaultStartState = kGuard,
    .parent = &CNpcBehavior::s_ClassDesc,
    .entityClass = &CNpc::s_ClassDesc,
    .stateCount = kGuardStates.Count(),
    .size = sizeof(CNpcGuardBehavior),
    .factory = &ConstructIn<CBehavior, CNpcGuardBehavior>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = kGuardStates.records,
};

CNpcModule* CNpcGuardBehavior::FindLookAroundCapacity(const CNpc& npc) {
    return EnabledCapacity(npc, CNpcModules::kLookAround);
}

CNpcAttackActingModule* CNpcGuardBehavior::FindAttackActingCapacity(const CNpc& npc) {
    // The block in force at kAttackActing is always the NPC's acting module.
    return static_cast<CNpcAttackActingModule*>(EnabledCapacity(npc, CNpcModules::kAttackActing));
}

// The stop and the stand mode are asked for here for any NPC. EnterState asks for the mode again
// only when LookAround is enabled.
void CNpcGuardBehavior::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    CNpcBehavior::Begin(previous, startState, arguments);
    if (CNpc* npc = Npc()) {
        npc->wantedSpeed = 0.0f;
        SetStandMode(*npc);
    }
}

void CNpcGuardBehavior::EnterState(int32_t entered, int32_t previous) {
    CNpcBehavior::EnterState(entered, previous);
    CNpc* npc = Npc();
    if (!npc || entered != kGuard) return;
    const bool lookAround = FindLookAroundCapacity(*npc) != nullptr;
    if (lookAround) {
        npc->facingRecord.Reset();
        // Set after Reset so that nothing in the reset can undo the mark.
        npc->facingRecord.busy = 1;
        if (CAiAgent* agent = npc->GetAiActions(0)) agent->SetOrientRequested(1);
        SetStandMode(*npc);
    }
    if (NpcMoveLogging()) {
        const Vec4 at = npc->WorldPosition();
        ObjectLog().Message("NPC %s: guard at (%.2f, %.2f, %.2f) look-around %d\n",
                            npc->name ? npc->name : "?", at.x, at.y, at.z, lookAround ? 1 : 0);
    }
}

// Undoes EnterState while the guard state is still the one being left. The base call comes last
// and runs even when there is no NPC.
void CNpcGuardBehavior::LeaveState(int32_t left, int32_t next) {
    CNpc* npc = Npc();
    if (npc && left == kGuard && FindLookAroundCapacity(*npc)) {
        npc->ReleaseLook(kGuardPriority);
        if (CAiAgent* agent = npc->GetAiActions(0)) agent->SetOrientRequested(0);
        SetStandMode(*npc);
    }
    CNpcBehavior::LeaveState(left, next);
}

void CNpcGuardBehavior::Manage() {
    ZORVA_ASSERT_MAIN_THREAD();
    CNpcBehavior::Manage();
    CNpc* npc = Npc();
    // Tested after the base call, so a state change made in there is respected and guard orders
    // are not written over another state's.
    if (!npc || state != kGuard) return;
    npc->wantedSpeed = 0.0f;
    if (FindLookAroundCapacity(*npc)) {
        // The body heading as the look yaw reads it (one turn in 65536 steps).
        const Vec4& forward = npc->worldMatrix.r[2];
        npc->lookYaw = WrapAngle16(std::atan2(forward.x, forward.z));
        const Vec4 ahead = npc->GetPointAhead();
        // The test admits an equal priority so that the guard can refresh its own request every
        // frame. A holder at 3 keeps the facing, while one at 1 or 2 is replaced.
        if (npc->facingRecord.priority <= kGuardPriority) {
            npc->facingRecord.priority = kGuardPriority;
            npc->facingRecord.point = ahead;
            npc->facingRecord.pending = 1;
        }
        npc->SetTargetPoint(kGuardPriority, kLookParameter, npc->GetLookPointAhead());
    }
    // The capacity's own delays space the acts out; asking every frame only finds when the next is due.
    if (CNpcAttackActingModule* acting = FindAttackActingCapacity(*npc)) acting->TryAct(kIdleActing);
}

void RegisterNpcGuardBehaviorClass() {
    ZORVA_ASSERT_MAIN_THREAD();
    RegisterBehaviorClass(CNpcGuardBehavior::s_ClassDesc);
}
