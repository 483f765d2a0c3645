/*
 * Takes an NPC through a door by letting it open, pushing it or breaking it. TakeDoor hands over
 * the door, Begin picks the start state from the NPC's block flags, and Manage moves the states on
 * until the done state sets finished. The approach leaves the work to a locomotion sub-behavior,
 * the push repeats timed leaf moves, and the break steps play one clip and hit the leaf when the
 * first step is left. End forgets the door, so it has to be handed over again before another run.
 */
#include "game/npc/modules/npc_door_module.h"

#include <cmath>

#include "engine/physics/queries/phys_query.h"
#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/characters/character/queries/character_queries.h"
#include "game/npc/behaviors/npc_goto_behavior.h"
#include "game/npc/modules/npc_play_anim_module.h"
#include "game/objects/actors/actor_anim_driver.h"
#include "game/objects/doors/door_entity.h"
#include "game/objects/doors/door_sets.h"
#include "game/objects/doors/phys_door.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_host.h"

namespace {

// The approach and the done state let the locomotion module ('NPSD') move the NPC.
const CActorBehaviorStateRecord kDoorStates[CNpcDoorModule::kStateCount] = {
    {{0, 0x400}, -2},  // 0 approach: the character's opening works
    {{0, 0}, -2},      // 1 push
    {{0, 0}, -2},      // 2 break, first step
    {{0, 0}, -2},      // 3 break, second step
    {{0, 0x400}, -2},  // 4 done
};

// The horizontal unit direction from `from` to `to` (zero when they stand on one vertical).
Vec4 FlatDirection(const Vec4& from, const Vec4& to) {
    // Height is left out: from (0, 0, 0) to (3, 5, 4) the length is 5 and the result (0.6, 0,
    // 0.8).
    const float dx = to.x - from.x, dz = to.z - from.z;
    const float length = std::sqrt(dx * dx + dz * dz);
    // Written as a negated comparison so that a NaN length gives the zero vector as well.
    if (!(length > 1e-6f)) return {0, 0, 0, 0};
    return {dx / length, 0, dz / length, 0};
}

}  // namespace

CBehaviorClassDesc CNpcDoorModule::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("NPOD"),
    .defaultStartState = 0,
    .parent = &CNpcBehavior::s_RootDesc,
    .entityClass = &CNpc::s_ClassDesc,
    .stateCount = kStateCount,
    .size = sizeof(CNpcDoorModule),
    .factory = &ConstructIn<CBehavior, CNpcDoorModule>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = kDoorStates,
};

// Null without an owner or when the owner is not an NPC, so each caller has to allow for it. The
// class is checked before the cast because the owner is held as a more general type.
CNpc* CNpcDoorModule::Npc() const {
    return owner && owner->classDesc && owner->classDesc->IsKindOf(CNpc::s_ClassDesc.code)
               ? static_cast<CNpc*>(owner)
               : nullptr;
}

const CPropertiesBlock* CNpcDoorModule::Block() const {
    CNpc* npc = Npc();
    return npc ? CCharacterQueries::FindBehaviorBlock(*npc) : nullptr;
}

// Only leaf 0 of the set is worked, however many the door has.
CPhysDoor* CNpcDoorModule::Leaf() const {
    CPhysDoorSet* set = m_Door ? DoorSetOf(m_Door) : nullptr;
    return set ? set->Leaf(0) : nullptr;
}

CDoor* CNpcDoorModule::DoorEntity() const {
    return m_Door && m_Door->classDesc && m_Door->classDesc->IsKindOf(CDoor::s_ClassDesc.code)
               ? static_cast<CDoor*>(m_Door)
               : nullptr;
}

void CNpcDoorModule::Load(CResourceBank* bankOwner, const oxXMBNode& node) {
    CCharacterBehavior::Load(bankOwner, node);
    // Limits the repeats of a push: with the default of 3, a push that ends at state time 2.5 may
    // be tried again, one that ends at 3 may not.
    m_BreakTimeDuration = XmbReadFloat(node, "BreakTimeDuration", 3.0f);
    // Added to the game time on giving up: with the default of 5, a failure at time 100 stores
    // 105.
    m_UnactivationDurationAfterFailure = XmbReadFloat(node, "UnactivationDurationAfterFailure", 5.0f);
    m_DisabledUntil = -1.0f;
    ClearDoor();
}

void CNpcDoorModule::ClearDoor() {
    m_Door = nullptr;
    m_DoorSecond = nullptr;
}

void CNpcDoorModule::Reset() {
    CCharacterBehavior::Reset();
    ClearDoor();
    m_DoorRequested = 0;
    // End leaves this time alone, so the wait after a failed door outlasts the run; only Reset and
    // Load clear it.
    m_DisabledUntil = -1.0f;
}

void CNpcDoorModule::TakeDoor(uint8_t flag, CEntity* door, CEntity* second, uint32_t word) {
    (void)word;
    // A nonzero flag makes Begin start with the push, unless the NPC's block has the break flag,
    // which takes precedence.
    m_DoorRequested = flag;
    m_Door = door;
    m_DoorSecond = second;
}

// ---- Queries

bool CNpcDoorModule::IsOpenable() const {
    const CPhysDoor* leaf = m_Door ? Leaf() : nullptr;
    if (!leaf) return false;
    const CPropertiesBlock* block = Block();
    // For an NPC that breaks doors, a leaf still on its hinge does not count as open; it has to be
    // both unlatched and off the hinge.
    if (block && (block->m_Flags & kBlockBreaks)) return !leaf->IsLatched() && !leaf->HasHinge();
    // A leaf takes a push when it turns, is not locked and no latch holds it.
    return leaf->HasHinge() && !leaf->isLocked && !leaf->IsLatched();
}

bool CNpcDoorModule::CanBreak() const {
    const CPhysDoor* leaf = m_Door ? Leaf() : nullptr;
    if (!leaf) return false;
    const CPropertiesBlock* block = Block();
    if (!block) return false;
    // The break flag is enough whatever the state of the leaf.
    if (block->m_Flags & kBlockBreaks) return true;
    // Unlike IsOpenable this ignores the latch. A latched but unlocked leaf is therefore not
    // openable yet still worth a push.
    return (block->m_Flags & kBlockPushes) && leaf->HasHinge() && !leaf->isLocked;
}

bool CNpcDoorModule::IsDoorShut() const {
    const CPhysDoor* leaf = m_Door ? Leaf() : nullptr;
    if (!leaf) return false;
    // Without a hinge the angle is not consulted and the door counts as shut.
    if (!leaf->HasHinge()) return true;
    // An unlatched leaf turned by the tolerance or more is open at once; a latched or nearly
    // closed one is left to IsClosed.
    if (!leaf->IsLatched() && std::fabs(leaf->GetAngle() - leaf->closedAngle) >= kShutTolerance) return false;
    return leaf->IsClosed();
}

bool CNpcDoorModule::IsDoorBehind() const {
    CNpc* npc = Npc();
    if (!npc) return true;
    const Vec4 ahead = FlatDirection(npc->worldMatrix.r[3], m_DoorPosition);
    // Compares the direction stored on entering the push with the present one. If the push went
    // along (1, 0, 0) and the NPC is now past the door, the present direction is (-1, 0, 0), the
    // product -1, and the door is behind. A zero direction also counts as behind, which ends the
    // repeats.
    return m_PushDirection.x * ahead.x + m_PushDirection.z * ahead.z <= 0.0f;
}

void CNpcDoorModule::GiveUp() {
    // Without a block the module still ends, but no waiting time is set.
    if (Block()) m_DisabledUntil = GameAbsoluteTime() + m_UnactivationDurationAfterFailure;
    SetState(kDone);
}

// ---- Frame

void CNpcDoorModule::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    ZORVA_ASSERT_MAIN_THREAD();
    // These marks belong to one run and are read by the state handlers, so they are cleared before
    // the base Begin is handed the start state.
    m_ImpactQueried = 0;
    m_HitDone = 0;
    m_HasApproach = 0;
    m_BreakClip = 0;
    m_ClipPlayed = 0;
    m_ClipRunning = 0;
    const CPropertiesBlock* block = Block();
    if (block && (block->m_Flags & kBlockBreaks)) {
        ChooseApproach();
        // A door already out of the way starts at the second step and so skips the hit made on
        // leaving the first. With the break flag set, CanBreak fails only without a leaf, so the
        // push is left for that case.
        startState = IsOpenable() ? kBreakSecond : CanBreak() ? kBreakFirst : kPush;
    } else if (m_DoorRequested) {
        startState = kPush;
    } else if (startState < 0 || startState >= kStateCount) {
        startState = kApproach;
    }
    CNpcBehavior::BeginModule(Npc(), *this, nullptr);
    CCharacterBehavior::Begin(previous, startState, arguments);
    // End leaves this at 1; a reused module would otherwise return early from Manage.
    finished = 0;
}

void CNpcDoorModule::ChooseApproach() {
    CNpc* npc = Npc();
    if (!npc) return;
    m_ApproachMatrix = npc->worldMatrix;
    const CDoor* door = DoorEntity();
    if (!door) return;
    const Vec4 at = npc->worldMatrix.r[3];
    // The side is the NPC's before it moves: the approach point is the end it already stands nearer.
    m_BreakClip = door->aiInfo.GetBreakThroughAnim(npc->m_Category, at);
    Vec4 entry;
    // Without an entry point the clip chosen above is kept and the NPC breaks from where it
    // stands.
    if (!door->aiInfo.GetEntryPoint(npc->m_Category, at, entry)) return;
    // The edge's end at the NPC's height, dropped onto the ground below when there is ground within reach.
    Vec4 point{entry.x, at.y, entry.z, 1.0f};
    CPhysicsRay ray;
    ray.origin = point;
    ray.direction = {0, -1, 0, 0};
    ray.length = kGroundRayLength;
    CQueryResult hit;
    if (ray.Cast(&hit, nullptr)) point = {hit.position.x, hit.position.y, hit.position.z, 1.0f};
    // Only the position is replaced, so the NPC keeps its facing.
    m_ApproachMatrix.r[3] = point;
    m_HasApproach = 1;
}

void CNpcDoorModule::PlayBreakClip() {
    CNpc* npc = Npc();
    // Marked before the tests, so a clip that cannot start in the first step is not tried again in
    // the second.
    m_ClipPlayed = 1;
    if (!npc || !m_BreakClip) return;
    CNpcAnimRequest request;
    request.flags = 1u;
    request.animId = static_cast<int64_t>(m_BreakClip);
    // The sub-behavior is started with a state only, so the request has to be on the NPC
    // beforehand.
    npc->animRequest = request;
    SetSubBehavior(CNpcPlayAnimModule::s_ClassDesc.code, CNpcPlayAnimModule::kRun);
    // Judged by whether a sub-behavior exists. At 0, the break steps wait for the animation layer
    // instead.
    m_ClipRunning = subBehavior ? 1 : 0;
    if (!m_ClipRunning)
        ObjectLog().Message("NPC %s: no play-anim module for the break clip of door %s; breaking in place\n",
                            npc->name ? npc->name : "?", m_Door && m_Door->name ? m_Door->name : "-");
}

void CNpcDoorModule::End(CBehavior* next) {
    ZORVA_ASSERT_MAIN_THREAD();
    finished = 1;
    m_DoorRequested = 0;
    ClearDoor();
    if (subBehavior) SetSubBehavior(kNoClassCode, -1);
    CNpcBehavior::EndModule(Npc(), *this);
    CCharacterBehavior::End(next);
}

void CNpcDoorModule::LogState(int32_t entered) const {
    if (!NpcMoveLogging()) return;
    CNpc* npc = Npc();
    const CPhysDoor* leaf = m_Door ? Leaf() : nullptr;
    // The angles are in radians: a leaf turned by 0.5 is logged as 28.6 degrees.
    const float leafDegrees = leaf ? std::fabs(leaf->GetAngle() - leaf->closedAngle) * 57.29578f : 0.0f;
    ObjectLog().Message("NPC %s: door %s state %d (leaf %.1f)\n", npc && npc->name ? npc->name : "?",
                        m_Door && m_Door->name ? m_Door->name : "-", entered, leafDegrees);
}

void CNpcDoorModule::EnterState(int32_t entered, int32_t previous) {
    CCharacterBehavior::EnterState(entered, previous);
    CNpc* npc = Npc();
    // The NPC stands still on entering each working state; entering the done state leaves its
    // motion alone.
    if (npc && npc->body && entered != kDone) {
        npc->body->SetLinearVelocity(kVec4Zero);
        npc->body->SetAngularVelocity(kVec4Zero);
    }
    LogState(entered);
    switch (entered) {
        case kApproach:
            // The locomotion module takes the NPC through while the character's opening works the leaf.
            if (subBehavior)
                subBehavior->SetState(kLocomotionDoorState);
            else
                SetSubBehavior(MakeClassCode("NPSD"), kLocomotionDoorState);
            break;
        case kPush:
            // Stored once per push state and kept through its repeats, so IsDoorBehind can tell
            // when the NPC has passed the door.
            if (npc && m_Door) {
                m_DoorPosition = m_Door->worldMatrix.r[3];
                m_PushDirection = FlatDirection(npc->worldMatrix.r[3], m_DoorPosition);
            }
            StartPush();
            break;
        case kBreakFirst:
        case kBreakSecond:
            // Applies to both steps, so going on from the first to the second puts the NPC back on
            // the same frame.
            if (npc && m_HasApproach) npc->SetMatrix(m_ApproachMatrix, true);
            // No "break_door" moment is read from the clip: the hit lands when the first step ends.
            m_BreakEventTime = -1.0f;
            // The door's one clip plays in the first break step entered; a door without one breaks in place.
            if (!m_ClipPlayed && m_BreakClip) PlayBreakClip();
            break;
        default:
            break;
    }
}

void CNpcDoorModule::LeaveState(int32_t left, int32_t next) {
    if (left == kPush) {
        m_ImpactQueried = 0;
        m_PushRunning = 0;
    } else if (left == kBreakFirst && !m_HitDone) {
        // Made on leaving, so the hit also lands when the step is cut short; the mark tested above
        // prevents a second one.
        HitDoor();
    }
    // The clip ends with the step that started it. A second step entered after the first finds
    // none running and waits for the animation layer.
    if ((left == kBreakFirst || left == kBreakSecond) && m_ClipRunning) {
        m_ClipRunning = 0;
        SetSubBehavior(kNoClassCode, -1);
    }
    CCharacterBehavior::LeaveState(left, next);
}

void CNpcDoorModule::StartPush() {
    m_PushDone = 0;
    m_PushRunning = 0;
    // With no door or block the push counts as done at once, so Manage goes straight to its
    // verdict.
    if (!HasDoor() || !Block()) {
        m_PushDone = 1;
        return;
    }
    CNpc* npc = Npc();
    CPhysDoor* leaf = Leaf();
    ++m_Pushes;
    // Set even when the leaf will not move; PushDone then finds no active move and ends the
    // attempt.
    m_PushRunning = 1;
    // The push swings the leaf away from the NPC; a latched or locked leaf does not give.
    if (npc && leaf && !leaf->isLocked && !leaf->IsLatched()) {
        const CDoorPoint normal = leaf->Normal();
        // The sign tells the NPC's side of the leaf: with normal (0, 0, 1), a push along (0, 0, 1)
        // gives 1 and turns the leaf by -1, while one from the other side gives -1 and turns it by
        // 1.
        const float along = normal.x * m_PushDirection.x + normal.z * m_PushDirection.z;
        leaf->StartTimedMove(along >= 0.0f ? -1.0f : 1.0f, 0.6f);
    }
}

bool CNpcDoorModule::PushDone() {
    if (!m_PushRunning) return true;
    const CPhysDoor* leaf = Leaf();
    // A leaf that has gone ends the push as well, so the state cannot wait for it forever.
    if (!leaf || !leaf->timedMove.active) {
        m_PushRunning = 0;
        m_PushDone = 1;
    }
    return m_PushDone != 0;
}

void CNpcDoorModule::HitDoor() {
    // Marked before the tests below, so a hit that finds no leaf or NPC is not repeated.
    m_HitDone = 1;
    CPhysDoor* leaf = HasDoor() ? Leaf() : nullptr;
    CNpc* npc = Npc();
    if (!leaf || !npc) return;
    ++m_Hits;
    // Taken from the NPC's present place, since the stored push direction is set only on entering
    // the push state.
    const Vec4 direction = FlatDirection(npc->worldMatrix.r[3], m_Door->worldMatrix.r[3]);
    // The latch gives and the leaf slams open away from the NPC.
    if (leaf->IsLatched()) leaf->ReleaseLatch();
    leaf->isLocked = false;
    const CDoorPoint normal = leaf->Normal();
    const float along = normal.x * direction.x + normal.z * direction.z;
    leaf->StartTimedMove(along >= 0.0f ? -1.0f : 1.0f, 0.3f);
    if (leaf->slamNoise) leaf->PlayOpenNoises();
}

bool CNpcDoorModule::LayerFinished() const {
    const CActorAnimDriver* driver = OwnerDriver();
    // Without an animation driver the layer counts as finished, or the break steps would not end.
    return !driver || driver->IsLayerFinishing(0, 0.0f);
}

bool CNpcDoorModule::BreakStepFinished() const {
    if (m_ClipRunning) return !subBehavior || subBehavior->finished;
    return LayerFinished();
}

void CNpcDoorModule::Manage() {
    ZORVA_ASSERT_MAIN_THREAD();
    CNpc* npc = Npc();
    if (npc) {
        npc->RaiseSituation(73);
        npc->RaiseSituation(71);
    }
    CNpcBehavior::ManageModule(npc);
    CCharacterBehavior::Manage();
    // The base step may have finished the module, in which case no state is handled any more.
    if (finished) return;
    // A door lost midway ends the run from whatever state it is in, before the handlers below use
    // the leaf.
    if (!HasDoor() && state != kDone) SetState(kDone);
    switch (state) {
        case kApproach: {
            // The opening sits two levels down, as the sub-behavior of the locomotion module; the
            // verdict on the door waits until it has finished.
            const CBehavior* opening = subBehavior ? subBehavior->subBehavior : nullptr;
            if (opening && opening->classDesc && opening->classDesc->IsKindOf(MakeClassCode("COPN")) &&
                !opening->finished)
                return;
            if (!IsDoorShut())
                SetState(kDone);
            else if (CanBreak())
                SetState(kPush);
            else
                GiveUp();
            break;
        }
        case kPush:
            if (!PushDone()) return;
            // Success is tested before the time limit, so a leaf that gives on the last push is no
            // failure. A repeat calls StartPush directly instead of entering the state again, so
            // the state time keeps running towards the limit.
            if (IsOpenable())
                SetState(kDone);
            else if (Block() && stateTime < m_BreakTimeDuration && !IsDoorBehind())
                StartPush();
            else
                GiveUp();
            break;
        case kBreakFirst:
            if (!m_HitDone && m_BreakEventTime > 0.0f && stateTime >= m_BreakEventTime) HitDoor();
            if (BreakStepFinished()) SetState(kBreakSecond);
            break;
        case kBreakSecond:
            if (BreakStepFinished()) SetState(kDone);
            break;
        case kDone:
            // Only a flag: the door and the sub-behavior are let go in End.
            finished = 1;
            break;
        default:
            break;
    }
}

void RegisterNpcDoorModuleClass() {
    ZORVA_ASSERT_MAIN_THREAD();
    RegisterBehaviorClass(CNpcDoorModule::s_ClassDesc);
}
