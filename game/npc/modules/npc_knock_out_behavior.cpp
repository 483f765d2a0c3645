/*
 * Plays an NPC's knock-out as a reaction, then a looping animation, then a finished state. The
 * malus passed to TakeKnockOut supplies the phase, the duration and the animation lists, so it
 * must arrive before Begin, which reads it to choose the first state. Manage then drives the
 * reaction or the loop, and EnterState picks the animation for each new state. The phase is cached
 * in `m_Phase` and decides how the loop ends.
 */
#include "game/npc/modules/npc_knock_out_behavior.h"

#include "engine/physics/controllers/phys_controller.h"
#include "engine/platform/contract.h"
#include "game/npc/base/fight/npc_knock_out.h"
#include "game/npc/behaviors/npc_goto_behavior.h"
#include "game/objects/actors/actor_anim_driver.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_host.h"

namespace {

// The module chooses every animation itself: the records keep the playing one.
const CActorBehaviorStateRecord kKnockOutStates[CNpcKnockOutBehavior::kStateCount] = {
    {{0, 0}, kKeepAnim},  // 0 reaction
    {{0, 0}, kKeepAnim},  // 1 knocked out, looping
    {{0, 0}, kKeepAnim},  // 2 finished
};

}  // namespace

// A value within the loop list fixes the pick; a negative or too large one leaves the choice
// random.
int32_t CNpcKnockOutBehavior::s_ForcedLoopPick = -1;

CBehaviorClassDesc CNpcKnockOutBehavior::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("NPKO"),
    .defaultStartState = kReaction,
    .parent = &CNpcBehavior::s_RootDesc,
    .entityClass = &CNpc::s_ClassDesc,
    .stateCount = kStateCount,
    .size = sizeof(CNpcKnockOutBehavior),
    .factory = &ConstructIn<CBehavior, CNpcKnockOutBehavior>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = kKnockOutStates,
};

CNpc* CNpcKnockOutBehavior::Npc() const {
    return owner && owner->classDesc && owner->classDesc->IsKindOf(CNpc::s_ClassDesc.code)
               ? static_cast<CNpc*>(owner)
               : nullptr;
}

void CNpcKnockOutBehavior::TakeKnockOut(const void* malus) {
    // The cast from void* adjusts nothing, so the caller must pass a pointer that was a
    // `CNpcMalus*` when it was converted. The pointer is borrowed, and End drops it.
    m_Source = static_cast<const CNpcMalus*>(malus);
}

// ---- The source

int32_t CNpcKnockOutBehavior::SourcePhase() const {
    return m_Source ? m_Source->GetKind() : 0;
}

bool CNpcKnockOutBehavior::SourceReacts() const {
    return m_Source && m_Source->HasAnimations(1);
}

const CAnimRef* CNpcKnockOutBehavior::SourceReaction(const Vec4& direction) const {
    // A malus of another class has no list of hit animations, so it gives null just as an index
    // outside the list does; UpdateReaction then leaves the playing animation alone.
    const auto* knockOut = dynamic_cast<const CNpcKnockOutMalus*>(m_Source);
    if (!knockOut) return nullptr;
    const int32_t index = knockOut->GetHitAnimation(direction);
    return index >= 0 && static_cast<size_t>(index) < knockOut->m_HitAnimations.size()
               ? &knockOut->m_HitAnimations[static_cast<size_t>(index)]
               : nullptr;
}

float CNpcKnockOutBehavior::SourceDuration() const {
    return m_Source ? m_Source->GetKnockOutDuration() : 0.0f;
}

int32_t CNpcKnockOutBehavior::SourceLoopCount() const {
    const auto* knockOut = dynamic_cast<const CNpcKnockOutMalus*>(m_Source);
    return knockOut ? static_cast<int32_t>(knockOut->m_PostAnimations.size()) : 0;
}

const CAnimRef* CNpcKnockOutBehavior::SourceLoop(int32_t index) const {
    const auto* knockOut = dynamic_cast<const CNpcKnockOutMalus*>(m_Source);
    if (!knockOut || index < 0 || static_cast<size_t>(index) >= knockOut->m_PostAnimations.size())
        return nullptr;
    return &knockOut->m_PostAnimations[static_cast<size_t>(index)];
}

// ---- Frame

void CNpcKnockOutBehavior::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    ZORVA_ASSERT_MAIN_THREAD();
    CNpcBehavior::BeginModule(Npc(), *this, nullptr);
    m_LoopTime = 0.0f;
    // Set before the base Begin because EnterState reads the phase when it enters the loop.
    m_Phase = SourcePhase();
    arguments[0] = static_cast<int32_t>(kKeepAnim);
    arguments[1] = static_cast<int32_t>(kNoAnim);
    // Without a source, or with one that has no reaction, the knock-out starts directly in the
    // loop.
    startState = SourceReacts() ? kReaction : kLoop;
    CCharacterBehavior::Begin(previous, startState, arguments);
    finished = 0;
}

void CNpcKnockOutBehavior::End(CBehavior* next) {
    ZORVA_ASSERT_MAIN_THREAD();
    CNpcBehavior::EndModule(Npc(), *this);
    CCharacterBehavior::End(next);
    // The malus belongs to the NPC's settings: a new knock-out hands the module its own.
    m_Source = nullptr;
}

void CNpcKnockOutBehavior::StopBody() {
    CNpc* npc = Npc();
    if (!npc || !npc->body) return;
    npc->body->SetLinearVelocity(kVec4Zero);
    npc->body->SetAngularVelocity(kVec4Zero);
}

bool CNpcKnockOutBehavior::LayerFinished() const {
    const CActorAnimDriver* driver = OwnerDriver();
    // A missing driver counts as finished, so the reaction and a phase 2 loop can still end.
    return !driver || driver->IsLayerFinishing(0, 0.0f);
}

void CNpcKnockOutBehavior::PlayOnLayer(const CAnimRef* ref) {
    if (ref) PlayAnim(ref, -1);
}

const CAnimRef* CNpcKnockOutBehavior::ChooseStateAnim(int32_t entered) {
    if (entered == kReaction) {
        // The first level animation is preferred for the reaction whatever the NPC's level; the
        // level's own one is the fallback below.
        if (const CAnimRef* ref = FindAnim(kLevelAnims[0])) return ref;
    } else if (entered == kLoop) {
        const int32_t count = SourceLoopCount();
        if (count > 0) {
            // Both ways of picking stay below `count`, so SourceLoop returns an entry and the
            // dereference below is valid.
            const int32_t pick =
                s_ForcedLoopPick >= 0 && s_ForcedLoopPick < count ? s_ForcedLoopPick : NpcRand15() % count;
            const CAnimRef* entry = SourceLoop(pick);
            // The module's layer still holds its last pick: the same entry again must restart it.
            const bool again = pick == m_LoopIndex;
            // Read before the copy, which overwrites it. The entry is copied into the module's own
            // reference so that changing the variant leaves the malus's list untouched. If the
            // same pick keeps coming and the old word is 5, it becomes 1, then 2, then 1 again.
            const int32_t variant = m_LoopRef.ids[0];
            m_LoopRef = *entry;
            m_LoopIndex = pick;
            // The same animation once more starts again: its variant word alternates 1 and 2.
            if (again) m_LoopRef.ids[0] = (variant & 0xFFFF) == 1 ? 2 : 1;
            return &m_LoopRef;
        }
    } else {
        return nullptr;
    }
    CNpc* npc = Npc();
    const int32_t level = npc ? npc->knockOutLevel : 0;
    // Levels count from 1 and the table from 0, so level 2 takes entry 1. A level outside 1 to 3
    // gives null, and PlayOnLayer then keeps what is playing.
    return level >= 1 && level <= 3 ? FindAnim(kLevelAnims[level - 1]) : nullptr;
}

void CNpcKnockOutBehavior::LogState() const {
    if (!NpcMoveLogging()) return;
    CNpc* npc = Npc();
    ObjectLog().Message("NPC %s: knock-out state %d phase %d\n", npc && npc->name ? npc->name : "?", state,
                        m_Phase);
}

void CNpcKnockOutBehavior::EnterState(int32_t entered, int32_t previous) {
    CCharacterBehavior::EnterState(entered, previous);
    PlayOnLayer(ChooseStateAnim(entered));
    switch (entered) {
        case kReaction:
            StopBody();
            break;
        case kLoop:
            // Phases 3 and 4 end by time, so their clock starts anew with each entry into the
            // loop. Phase 2 ends with its animation and needs no clock; other phases leave the
            // body moving.
            if (m_Phase == 3 || m_Phase == 4) m_LoopTime = 0.0f;
            if (m_Phase >= 2 && m_Phase <= 4) StopBody();
            break;
        case kFinished:
            StopBody();
            finished = 1;
            break;
        default:
            break;
    }
    LogState();
}

void CNpcKnockOutBehavior::LeaveState(int32_t left, int32_t next) {
    // The phase is read again when the loop ends, so a source that changes its kind during the
    // loop does not alter how that loop ends.
    if (left == kLoop) m_Phase = SourcePhase();
    CCharacterBehavior::LeaveState(left, next);
}

void CNpcKnockOutBehavior::Manage() {
    ZORVA_ASSERT_MAIN_THREAD();
    CNpcBehavior::ManageModule(Npc());
    CCharacterBehavior::Manage();
    if (state == kReaction)
        UpdateReaction();
    else if (state == kLoop)
        UpdateLoop();
}

void CNpcKnockOutBehavior::UpdateReaction() {
    CNpc* npc = Npc();
    if (!npc) return;
    const Vec4& forward = npc->worldMatrix.r[2];
    const CAnimRef* reaction = SourceReaction({forward.x, forward.y, forward.z, 0.0f});
    // The reaction is looked up from the NPC's current facing on each update. Comparing it with
    // the layer's animation stops it from restarting every time, which would keep LayerFinished
    // from coming true.
    if (reaction && reaction != GetLayerAnim()) PlayOnLayer(reaction);
    if (LayerFinished()) SetState(SourceLoopCount() > 0 ? kLoop : kFinished);
}

void CNpcKnockOutBehavior::UpdateLoop() {
    switch (m_Phase) {
        case 2:
            if (LayerFinished()) SetState(kFinished);
            break;
        case 3:
        case 4:
            // The time is tested before the frame is added, and it must exceed the duration. With
            // a duration of 2.0 and frames of 0.5, the fourth update reaches 2.0, the fifth 2.5,
            // and the sixth ends the loop.
            if (m_LoopTime > SourceDuration()) {
                SetState(kFinished);
                break;
            }
            m_LoopTime += GameFrameTime();
            break;
        // In any other phase, including 0 for no source, the loop does not end itself and lasts
        // until something outside this method changes the state or ends the behaviour.
        default:
            break;
    }
}

void RegisterNpcKnockOutBehaviorClass() {
    ZORVA_ASSERT_MAIN_THREAD();
    RegisterBehaviorClass(CNpcKnockOutBehavior::s_ClassDesc);
}
