/*
 * Plays a start, a main and an end animation on layer 0 in turn, taken from a request stored on
 * the NPC. Begin copies the request and picks the first phase, EnterState starts the first
 * animation, and Manage then steps the sequence through Advance until it reports the end. State
 * and phase are separate: the state tells whether the run goes on, the phase (m_Phase) which
 * animation is due. Animation starts take their settings from the global g_AnimPlayParams, which
 * is reset after each start made here.
 */
#include "game/npc/modules/npc_play_anim_module.h"

#include "engine/platform/contract.h"
#include "game/objects/actors/actor_anim_driver.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/registry/class_registry.h"

CAnimPlayParams g_AnimPlayParams;

void ResetAnimPlayParams() {
    g_AnimPlayParams = CAnimPlayParams{};
}

namespace {

// Indexed by EState, so the rows have to keep the enum's order.
const CActorBehaviorStateRecord kPlayAnimStates[CNpcPlayAnimModule::kStateCount] = {
    {{0, 0x400}, -2},  // 0 the sequence runs, the NPC may move
    {{0, 0x400}, -1},  // 1 the sequence runs
    {{0, 0}, -2},      // 2 finished
};

// A record whose animation does not play once loops until it is stopped.
bool PlaysOnce(const CAnimRef* ref) {
    return ref && (ref->anmFlags & 1u);
}

}  // namespace

CBehaviorClassDesc CNpcPlayAnimModule::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("NPGA"),
    .defaultStartState = kRun,
    .parent = &CNpcBehavior::s_RootDesc,
    .entityClass = &CNpc::s_ClassDesc,
    .stateCount = kStateCount,
    .size = sizeof(CNpcPlayAnimModule),
    .factory = &ConstructIn<CBehavior, CNpcPlayAnimModule>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = kPlayAnimStates,
};

CNpc* CNpcPlayAnimModule::Npc() const {
    return owner && owner->classDesc && owner->classDesc->IsKindOf(CNpc::s_ClassDesc.code)
               ? static_cast<CNpc*>(owner)
               : nullptr;
}

// Leaves its values in g_AnimPlayParams, so every caller in this module calls ResetAnimPlayParams
// right after it; otherwise the next start elsewhere would inherit this blend time. A null ref is
// passed on as it is.
void CNpcPlayAnimModule::Play(const CAnimRef* ref, float blend) {
    g_AnimPlayParams.first = -5.0f;
    g_AnimPlayParams.second = 0.0f;
    g_AnimPlayParams.blendTime = blend;
    ++m_Plays;
    PlayAnim(ref, 0);
}

// Without a driver the answer is true, so a sequence waiting for an animation moves on instead of
// waiting forever.
bool CNpcPlayAnimModule::Ending() const {
    const CActorAnimDriver* driver = OwnerDriver();
    return !driver || driver->IsLayerFinishing(0, kEndMargin);
}

void CNpcPlayAnimModule::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    ZORVA_ASSERT_MAIN_THREAD();
    CNpc* npc = Npc();
    if (startState < 0 || startState >= kStateCount) startState = kRun;
    CNpcBehavior::BeginModule(npc, *this, nullptr);
    CCharacterBehavior::Begin(previous, startState, arguments);
    m_Start = m_Main = m_End = nullptr;
    m_Completion = nullptr;
    m_MainBlendTime = 0.0f;
    if (npc) {
        const CNpcAnimRequest& request = npc->animRequest;
        m_Completion = request.completion;
        m_MainBlendTime = request.mainBlendTime;
        // Without bit 0 the three animations stay null; Advance in kMain then returns true at once
        // and kRun goes on to kFinished. A request without a main animation uses animId alone: its
        // start and end are not read.
        if (request.flags & 1u) {
            if (!request.main) {
                m_Main = FindAnim(request.animId);
            } else {
                m_Start = request.start;
                m_Main = request.main;
                m_End = request.end;
            }
        }
    }
    m_Phase = m_Start ? kStart : kMain;
    // The first state's entry stops the layer (its animation is none): the sequence starts there.
    m_FirstPlayPending = 1;
    finished = 0;
    m_Stop = 0;
    if (npc && npc->body) {
        npc->body->SetLinearVelocity(kVec4Zero);
        npc->body->SetAngularVelocity(kVec4Zero);
    }
}

bool CNpcPlayAnimModule::Advance() {
    const CAnimRef* playing = GetLayerAnim();
    switch (m_Phase) {
        case kStart:
            if (playing != m_Start) {
                Play(m_Start, kEdgeBlend);
                ResetAnimPlayParams();
            } else if (Ending()) {
                Play(m_Main, m_MainBlendTime);
                ResetAnimPlayParams();
                m_Phase = kMain;
            }
            // In kRun, a stop asked before the main phase finishes the module here, without the
            // end animation.
            return m_Stop != 0;
        case kMain:
            if (m_Main && playing != m_Main) {
                Play(m_Main, m_MainBlendTime);
                ResetAnimPlayParams();
            }
            // A request that found no main animation has nothing to wait for.
            if (!m_Stop && m_Main) {
                // A looping main gets past this line only through m_Stop; one that plays once also
                // gets past it when kEndMargin (0.05) or less is left.
                if (!PlaysOnce(m_Main) || !Ending()) return false;
            }
            if (!m_End) return true;
            Play(m_End, kEdgeBlend);
            ResetAnimPlayParams();
            m_Phase = kEnd;
            return false;
        case kEnd:
            if (playing != m_End) {
                Play(m_End, kEdgeBlend);
                ResetAnimPlayParams();
                return false;
            }
            return Ending();
        default:
            return true;
    }
}

void CNpcPlayAnimModule::EnterState(int32_t entered, int32_t previous) {
    if (CNpc* npc = Npc()) npc->RaiseSituation(kSituation);
    CCharacterBehavior::EnterState(entered, previous);
    // The base entry above stops the layer, so playing before it would lose the animation.
    // Clearing the flag keeps the later switch from kRunMoving to kRun from restarting the
    // sequence.
    if (m_FirstPlayPending) {
        m_FirstPlayPending = 0;
        if (m_Phase == kStart)
            Play(m_Start, kEdgeBlend);
        else
            Play(m_Main, m_MainBlendTime);
        ResetAnimPlayParams();
    }
    if (entered == kFinished) finished = 1;
}

void CNpcPlayAnimModule::Manage() {
    ZORVA_ASSERT_MAIN_THREAD();
    CNpc* npc = Npc();
    if (npc) npc->RaiseSituation(kSituation);
    CNpcBehavior::ManageModule(npc);
    CCharacterBehavior::Manage();
    if (state == kRunMoving) {
        // The result is dropped: while the hold bit is set the sequence advances but cannot finish
        // the module. Once the bit clears, kRun carries on in the same phase from the next Manage.
        Advance();
        if (!npc || !(npc->animRequest.holdFlags & kHoldMoving)) SetState(kRun);
    } else if (state == kRun) {
        if (Advance()) SetState(kFinished);
    }
}

void CNpcPlayAnimModule::End(CBehavior* next) {
    ZORVA_ASSERT_MAIN_THREAD();
    CNpcBehavior::EndModule(Npc(), *this);
    CCharacterBehavior::End(next);
    finished = 1;
    m_Completion = nullptr;
    m_Start = m_Main = m_End = nullptr;
    // With kNone, Advance takes its default branch and reports the sequence as done.
    m_Phase = kNone;
    m_Stop = 0;
    m_FirstPlayPending = 0;
}

void RegisterNpcPlayAnimModuleClass() {
    ZORVA_ASSERT_MAIN_THREAD();
    RegisterBehaviorClass(CNpcPlayAnimModule::s_ClassDesc);
}
