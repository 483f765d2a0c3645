/*
 * Runs one state, 29, from the NPC's arrival until a timer or the end of its animation closes it.
 * The flag word read by Load decides each optional part: what EnterState changes on the controller
 * and the NPC, what LeaveState puts back, and which of the two endings Manage watches. Values
 * saved on entry live in members until LeaveState, so the two methods must test the same flags.
 * Finishing only sends messages; the change to another behaviour is left to those who receive
 * them.
 */
#include "game/npc/behaviors/life/npc_spawn_behavior.h"

#include <cmath>

#include "engine/physics/controllers/phys_controller.h"
#include "engine/platform/contract.h"
#include "engine/platform/math/gameplay_math.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/npc/base/npc.h"
#include "game/npc/base/npc_team_link.h"
#include "game/npc/behaviors/npc_behavior_classes.h"
#include "game/npc/behaviors/npc_goto_behavior.h"
#include "game/npc/behaviors/npc_standard_behavior.h"
#include "game/objects/actors/actor_anim_driver.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_host.h"

namespace {

// The entry: no module, its animation 1014.
const NpcStateTable<CNpcSpawnBehavior::kStateCount> kSpawnStates = {
    {{0, 0}, CNpcSpawnBehavior::kEntryAnim},  // 29 entering
};

// The situations an entering NPC keeps raised.
constexpr int32_t kEnteringSituations[] = {71, 70};

// A front axis this close to the vertical leaves the NPC lying: the frame is rebuilt upright.
constexpr float kUprightCosine = 0.999f;

// Called on entering, in each Manage of the state and once more on leaving, so the situations are
// fresh throughout the entry.
void RaiseEntering(CNpc& npc) {
    for (int32_t id : kEnteringSituations)
        npc.RaiseSituation(id);
}

// Gives null for a missing NPC, a missing body or a body of another kind, so callers skip the
// collision settings in those cases.
oxPhysController* CharacterController(CNpc* npc) {
    return npc && npc->body && npc->body->GetType() == kPhysKindCharacter ? npc->body : nullptr;
}

}  // namespace

CBehaviorClassDesc CNpcSpawnBehavior::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("NPSP"),
    .defaultStartState = kEntering,
    .parent = &CNpcBehavior::s_ClassDesc,
    .entityClass = &CNpc::s_ClassDesc,
    .stateCount = kSpawnStates.Count(),
    .size = sizeof(CNpcSpawnBehavior),
    .factory = &ConstructIn<CBehavior, CNpcSpawnBehavior>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = kSpawnStates.records,
};

void CNpcSpawnBehavior::Load(CResourceBank* bankOwner, const oxXMBNode& node) {
    CNpcBehavior::Load(bankOwner, node);
    m_SpawnFlags = 0;
    const oxXMBNode flags = node.GetChildByName("Flags");
    // "Flags" may be an array, of which only item 0 counts, or a plain integer. An absent entry
    // leaves 0, which switches every optional part off, both endings included.
    if (node.FindChild("Flags") >= 0)
        m_SpawnFlags = flags.GetArraySize() > 0 ? static_cast<uint32_t>(flags.GetArrayItem(0).GetUInt64())
                                                : static_cast<uint32_t>(ReadXmbInt(node, "Flags", 0));
    m_WaitBeforeExiting = XmbReadFloat(node, "TimeToWaitBeforeExiting", 5.0f);
    m_SpawnPosition.Release();
    m_HasSpawnPosition = 0;
    if (node.FindChild("OverloadSpawnPosition") >= 0) {
        const oxXMBNode position = node.GetChildByName("OverloadSpawnPosition");
        // A "Position" child marks a single position; without it the node is read as a choice
        // among kinds. Kind 0 after reading means nothing usable was found, and Begin then leaves
        // the NPC where it is.
        if (position.FindChild("Position") >= 0)
            m_SpawnPosition.Read(bankOwner, position);
        else
            m_SpawnPosition.ReadChoice(bankOwner, position);
        m_HasSpawnPosition = m_SpawnPosition.kind != 0 ? 1 : 0;
    }
}

void CNpcSpawnBehavior::ClearRuntime() {
    m_SpawnPosition.Release();
    m_HasSpawnPosition = 0;
    CNpcBehavior::ClearRuntime();
}

void CNpcSpawnBehavior::Init() {
    // The position is resolved here, before any Begin asks it for a matrix; Term undoes this while
    // ClearRuntime drops the position altogether.
    m_SpawnPosition.Resolve(bank);
    CNpcBehavior::Init();
}

void CNpcSpawnBehavior::Term() {
    m_SpawnPosition.Unresolve();
    CNpcBehavior::Term();
}

void CNpcSpawnBehavior::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    ZORVA_ASSERT_MAIN_THREAD();
    CNpcBehavior::Begin(previous, startState, arguments);
    // The same object can begin more than once, so the finish mark and both timers start again
    // here; a mark left at 1 would keep Manage from ever ending the new entry.
    m_Finished = 0;
    m_WaitTimer = 0.0f;
    m_TimeInEntry = 0.0f;
    CNpc* npc = Npc();
    if (npc && m_HasSpawnPosition) {
        Mat44 at;
        m_SpawnPosition.GetMatrix(at);
        npc->SetMatrixWithBody(at);
    }
}

void CNpcSpawnBehavior::End(CBehavior* next) {
    CNpc* npc = Npc();
    if (npc && (m_SpawnFlags & kPushConfig1)) PushConfig(npc->configStack, 1);
    CNpcBehavior::End(next);
}

void CNpcSpawnBehavior::EnterState(int32_t entered, int32_t previous) {
    CNpcBehavior::EnterState(entered, previous);
    CNpc* npc = Npc();
    if (!npc || entered != kEntering) return;
    RaiseEntering(*npc);
    // Remembers whether the NPC's bit 0x2 was clear before the entry. Only a bit set by this entry
    // is removed in LeaveState; an NPC that already had it keeps it.
    m_SpawnFlagWasClear = (npc->stateFlags & kEntitySpawnFlag) ? 0 : 1;
    m_StartMatrix = npc->worldMatrix;
    if (oxPhysController* controller = CharacterController(npc)) {
        // The old layer must be saved before the new one is written, as LeaveState has no other
        // source for it. The physics word below follows the same order.
        if (m_SpawnFlags & kCollisionLayer1) {
            m_SavedLayer = controller->GetCollisionLayer();
            controller->SetCollisionLayer(kEntryLayer);
        }
        if (m_SpawnFlags & kPhysicsWord) {
            m_SavedPhysicsWord = controller->flags;
            controller->flags = kEntryPhysicsWord;
        }
    }
    if ((m_SpawnFlags & kSpawnFlag) && m_SpawnFlagWasClear) npc->stateFlags |= kEntitySpawnFlag;
}

void CNpcSpawnBehavior::LeaveState(int32_t left, int32_t next) {
    CNpc* npc = Npc();
    if (npc && left == kEntering) {
        RaiseEntering(*npc);
        if (oxPhysController* controller = CharacterController(npc)) {
            if (m_SpawnFlags & kCollisionLayer1) controller->SetCollisionLayer(m_SavedLayer);
            if (m_SpawnFlags & kPhysicsWord) controller->flags = m_SavedPhysicsWord;
        }
        if ((m_SpawnFlags & kSpawnFlag) && m_SpawnFlagWasClear) npc->stateFlags &= ~kEntitySpawnFlag;
        m_SpawnFlagWasClear = 1;
        // Both velocities are cleared before the final matrix is set, so the body does not carry
        // the motion of the entry into what follows.
        if ((m_SpawnFlags & kStopAtEnd) && npc->body) {
            npc->body->SetLinearVelocity(kVec4Zero);
            npc->body->SetAngularVelocity(kVec4Zero);
        }
        // An entry that leaves the NPC looking straight up or down ends with him upright.
        Mat44 frame = npc->worldMatrix;
        const Vec4& front = frame.r[2];
        // 0.999 is the cosine of about 2.6 degrees, so only a front axis within that angle of
        // straight up or down counts. The up axis is then nearly horizontal and supplies the new
        // heading: front (0, 1, 0) with up (1, 0, 0) gives a frame facing (1, 0, 0) at the same
        // position. World Z serves when the up axis has no horizontal part either.
        if (std::fabs(front.y) >= kUprightCosine) {
            const Vec4 along = {frame.r[1].x, 0.0f, frame.r[1].z, 0.0f};
            const bool flat = std::fabs(along.x) < 1e-4f && std::fabs(along.z) < 1e-4f;
            frame = BuildFrameFromVector(flat ? Vec4{0, 0, 1, 0} : along, frame.r[3]);
        }
        npc->SetMatrixWithBody(frame);
    }
    CNpcBehavior::LeaveState(left, next);
}

void CNpcSpawnBehavior::Manage() {
    ZORVA_ASSERT_MAIN_THREAD();
    CNpcBehavior::Manage();
    CNpc* npc = Npc();
    // m_Finished makes the ending happen once per Begin, even when the NPC stays in this state for
    // more frames afterwards.
    if (!npc || state != kEntering || m_Finished) return;
    const float dt = GameFrameTime();
    m_TimeInEntry += dt;
    npc->wantedSpeed = 0.0f;
    RaiseEntering(*npc);
    // With both ending flags set, whichever condition is met first ends the entry; with neither,
    // Manage never ends it. The wait must be exceeded, so a timer at exactly 5.0 with the default
    // of 5.0 waits one more frame.
    if (m_SpawnFlags & kEndAfterWait) {
        m_WaitTimer += dt;
        if (m_WaitTimer > m_WaitBeforeExiting) {
            m_Finished = 1;
            m_WaitTimer = 0.0f;
        }
    }
    if (m_SpawnFlags & kEndAtAnimEnd) {
        const CActorAnimDriver* driver = npc->AnimDriver();
        if (driver && driver->IsLayerFinishing(0, 0.0f)) m_Finished = 1;
    }
    if (m_Finished) OnSpawnFinished();
}

void CNpcSpawnBehavior::OnSpawnFinished() {
    CNpc* npc = Npc();
    if (!npc) return;
    if (NpcMoveLogging()) {
        const Vec4& at = npc->worldMatrix.r[3];
        ObjectLog().Message("NPC %s: spawn finished after %.2f s at (%.2f, %.2f, %.2f)\n",
                            npc->name ? npc->name : "?", static_cast<double>(m_TimeInEntry), at.x, at.y,
                            at.z);
    }
    // The NPC's own handlers choose what follows; the team hears of it after them.
    CMsgEntBehaviorFinished().Dispatch(npc, npc);
    // The team link is fetched only now, after the handlers have run, so it is the link the NPC
    // has at this moment. An NPC without a team skips the call.
    if (INpcTeamLink* team = npc->TeamLink()) team->MemberSpawnFinished(*npc);
}

// The base's handler is not called, so none of its reaction to a hit takes place.
int32_t CNpcSpawnBehavior::OnMsgHit(CEntity*, CMsgEntHit&) {
    return 1;
}

void RegisterNpcSpawnBehaviorClass() {
    ZORVA_ASSERT_MAIN_THREAD();
    RegisterBehaviorClass(CNpcSpawnBehavior::s_ClassDesc);
}
