/*
 * Runs a fall as a state machine that Manage steps. Init notes the character controller and which
 * landing animations exist, Begin records the start height and picks a falling state, and
 * UpdateFalling chooses the ending from the height measured at contact, whichever falling state
 * Begin picked. EnterState and LeaveState bracket the altered controller settings, so a new state
 * or transition must keep the save and the restore paired. Every ending raises `finished`, after
 * which Manage does no more fall work.
 */
#include "game/npc/modules/npc_fall_module.h"

#include <cmath>

#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/characters/body/life/actor_life.h"
#include "game/npc/behaviors/npc_goto_behavior.h"
#include "game/objects/actors/actor_anim_driver.h"
#include "game/objects/messages/actor_messages.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_host.h"
#include "game/physics/character/character_controller.h"

namespace {

// The rows follow the order of EState. Init looks up the same animation ids, so an id changed here
// must change there too.
const CActorBehaviorStateRecord kFallStates[CNpcFallModule::kStateCount] = {
    {{0, 0}, 1021},  // 0 falling towards a small landing
    {{0, 0}, 1022},  // 1 small landing
    {{0, 0}, 1023},  // 2 falling towards a heavy landing
    {{0, 0}, 1024},  // 3 heavy landing, still above the ground
    {{0, 0}, 1024},  // 4 heavy landing on the ground
};

// A character controller that stands on something rests a skin's width above it, which the cast reads as a
// few centimetres of free height: standing counts as the ground at the feet.
float ProbeWithTheNpcCast(CNpc& npc, float maxDistance) {
    if (npc.body && npc.body->GetType() == kPhysKindCharacter)
        if (const auto* controller = dynamic_cast<const CCharacterPhysController*>(npc.body);
            controller && controller->OnGround())
            return 0.0f;
    return npc.GroundDistance(maxDistance, false, true, false);
}

// State 3 is left out although the NPC is still in the air: it runs on the settings already
// applied, and counting it here would save those altered values over the original ones.
bool IsFalling(int32_t state) {
    return state == CNpcFallModule::kFallToSmall || state == CNpcFallModule::kFallToHeavy;
}

bool IsLanded(int32_t state) {
    return state == CNpcFallModule::kSmallLanding || state == CNpcFallModule::kHeavyLandingOnGround;
}

// Without a life record, with no life left or marked dead, an NPC counts as dead.
bool IsAlive(const CNpc& npc) {
    return npc.life && npc.life->health > 0.0f && !npc.life->dead;
}

}  // namespace

float (*CNpcFallModule::s_ProbeGround)(CNpc& npc, float maxDistance) = &ProbeWithTheNpcCast;

CBehaviorClassDesc CNpcFallModule::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("NPFA"),
    .defaultStartState = -1,
    .parent = &CNpcBehavior::s_RootDesc,
    .entityClass = &CNpc::s_ClassDesc,
    .stateCount = kStateCount,
    .size = sizeof(CNpcFallModule),
    .factory = &ConstructIn<CBehavior, CNpcFallModule>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = kFallStates,
};

CNpc* CNpcFallModule::Npc() const {
    // The class check is what makes the static_cast valid; an owner of another class gives null,
    // which the callers handle.
    return owner && owner->classDesc && owner->classDesc->IsKindOf(CNpc::s_ClassDesc.code)
               ? static_cast<CNpc*>(owner)
               : nullptr;
}

void CNpcFallModule::Load(CResourceBank* bankOwner, const oxXMBNode& node) {
    CCharacterBehavior::Load(bankOwner, node);
    m_MinimumHeight = XmbReadFloat(node, "MinimumHeight", 0.4f);
    m_HeightMaxSmallLanding = XmbReadFloat(node, "HeightMaxSmallLanding", 1.0f);
    m_HeightMaxHeavyLanding = XmbReadFloat(node, "HeightMaxHeavyLanding", 2.5f);
}

void CNpcFallModule::Init() {
    CCharacterBehavior::Init();
    CNpc* npc = Npc();
    m_Body = nullptr;
    m_Controller = nullptr;
    if (npc && npc->body) {
        // At most one of the two pointers is set. Without `m_Controller`, saving, altering and
        // restoring the settings are all skipped.
        if (npc->body->GetType() == kPhysKindCharacter)
            m_Controller = dynamic_cast<CCharacterPhysController*>(npc->body);
        else
            m_Body = npc->body;
    }
    // A set counts when both its falling and its landing animation are found: 1021 without 1022
    // leaves the small landing off, and such a fall then ends heavy or projected.
    m_HasSmallLanding = FindAnim(1021) && FindAnim(1022) ? 1 : 0;
    m_HasHeavyLanding = FindAnim(1023) && FindAnim(1024) ? 1 : 0;
    // The landing animations carry no lead-time track yet: contact is the short probe alone.
    m_LandingLeadTime = 0.0f;
}

bool CNpcFallModule::CanFall() const {
    CNpc* npc = Npc();
    if (!npc) return false;
    for (const int32_t situation : {3, 4, 25, 65, 70, 12, 18, 27})
        if (npc->IsSituationOn(situation, 0.0f)) return false;
    return true;
}

float CNpcFallModule::FallHeight() const {
    // Just the vertical distance counts, in either direction: a start at y 12.0 and a current y of
    // 10.2 give 1.8.
    CNpc* npc = Npc();
    return npc ? std::fabs(npc->worldMatrix.r[3].y - m_StartHeight) : 0.0f;
}

void CNpcFallModule::StopBody(bool angularToo) {
    CNpc* npc = Npc();
    if (!npc || !npc->body) return;
    npc->body->SetLinearVelocity(kVec4Zero);
    if (angularToo) npc->body->SetAngularVelocity(kVec4Zero);
}

void CNpcFallModule::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    ZORVA_ASSERT_MAIN_THREAD();
    CNpc* npc = Npc();
    CNpcBehavior::BeginModule(npc, *this, nullptr);
    if (npc && npc->body) npc->body->SetAngularVelocity(kVec4Zero);
    // Taken before the base Begin, so that a fall height read from there on measures from this
    // fall and not from the last one.
    m_StartHeight = npc ? npc->worldMatrix.r[3].y : 0.0f;
    if (m_HasSmallLanding && !m_HasHeavyLanding) {
        startState = kFallToSmall;
    } else if (m_HasHeavyLanding && !m_HasSmallLanding) {
        startState = kFallToHeavy;
    } else {
        // Reached with both landing sets or with neither. With the default limit of 1.0 the probe
        // looks 1.1 down: ground at 0.7 starts the small fall, while ground at 1.05, no ground or
        // no NPC starts the heavy one. The margin lets the probe see slightly past the limit it is
        // compared with.
        const float ground =
            npc && s_ProbeGround ? s_ProbeGround(*npc, m_HeightMaxSmallLanding + kBeginProbeMargin) : 1e9f;
        startState = m_HeightMaxSmallLanding > ground ? kFallToSmall : kFallToHeavy;
    }
    CCharacterBehavior::Begin(previous, startState, arguments);
    finished = 0;
}

void CNpcFallModule::End(CBehavior* next) {
    ZORVA_ASSERT_MAIN_THREAD();
    finished = 1;
    CNpcBehavior::EndModule(Npc(), *this);
    CCharacterBehavior::End(next);
}

void CNpcFallModule::SaveController() {
    if (!m_Controller) return;
    m_SavedControllerFlags = m_Controller->movementFlags;
    m_SavedControllerParameter = m_Controller->airDamping;
    m_ControllerSaved = 1;
}

void CNpcFallModule::RestoreController() {
    // The saved mark makes a restore without a save, or a second restore, do nothing instead of
    // writing stale values into the controller.
    if (!m_Controller || !m_ControllerSaved) return;
    m_Controller->movementFlags = m_SavedControllerFlags;
    m_Controller->airDamping = m_SavedControllerParameter;
    m_ControllerSaved = 0;
}

void CNpcFallModule::EnterState(int32_t entered, int32_t previous) {
    CCharacterBehavior::EnterState(entered, previous);
    if (IsFalling(entered))
        SaveController();
    else if (IsLanded(entered))
        StopBody(false);
    if (NpcMoveLogging()) {
        CNpc* npc = Npc();
        ObjectLog().Message("NPC %s: fall %.2f m -> state %d\n", npc && npc->name ? npc->name : "?",
                            FallHeight(), entered);
    }
}

void CNpcFallModule::LeaveState(int32_t left, int32_t next) {
    // Going from state 2 to 3 keeps the falling settings, because the NPC has yet to touch down;
    // leaving 3 restores them. A fall that goes straight to the small landing restores them here
    // at once.
    if ((IsFalling(left) && next != kHeavyLandingInAir) || left == kHeavyLandingInAir) RestoreController();
    if (IsLanded(left)) finished = 1;
    CCharacterBehavior::LeaveState(left, next);
}

bool CNpcFallModule::LayerFinished() const {
    const CActorAnimDriver* driver = OwnerDriver();
    // Without an animation driver the layer counts as finished, so a landing cannot wait forever
    // for an animation that nothing plays.
    return !driver || driver->IsLayerFinishing(0, 0.0f);
}

void CNpcFallModule::Manage() {
    ZORVA_ASSERT_MAIN_THREAD();
    CNpcBehavior::ManageModule(Npc());
    CCharacterBehavior::Manage();
    // Death and projection set `finished` while the state is still a falling one. Without this
    // check the next call would send the message again.
    if (finished) return;
    if (IsFalling(state))
        UpdateFalling();
    else if (state == kHeavyLandingInAir)
        UpdateHeavyLandingInAir();
    else if (IsLanded(state))
        UpdateLanded();
}

void CNpcFallModule::UpdateFalling() {
    CNpc* npc = Npc();
    if (!npc) return;
    if (m_Controller) {
        // Applied on each update while falling. The OR keeps the controller's other flags, and
        // repeating it changes nothing further.
        m_Controller->movementFlags |= kFallingControllerBits;
        m_Controller->airDamping = kFallingAirDamping;
    }
    bool contact = s_ProbeGround(*npc, kContactProbe) < kContactProbe;
    if (!contact && m_LandingLeadTime > 0.0f && npc->body) {
        Vec4 v = kVec4Zero;
        npc->body->GetLinearVelocity(v);
        const float ahead = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z) * m_LandingLeadTime;
        contact = ahead > 0.0f && ahead > s_ProbeGround(*npc, ahead);
    }
    const float height = FallHeight();
    // Tested before contact, so a dead NPC dies in mid-air once past the limit, with no ground
    // needed. A living one keeps falling until it touches something.
    if (height > kDeathFallHeight && !IsAlive(*npc)) {
        CMsgEntDie death;
        death.Send(npc, npc);
        finished = 1;
        return;
    }
    if (!contact) return;
    // The limits form bands, tried from the lowest. With both sets and the defaults, 0.8 lands
    // small, 1.8 lands heavy and 3.0 is projected. A missing set passes its band on: without the
    // small set 0.8 lands heavy, and without the heavy set 1.8 is projected.
    if (m_HasSmallLanding && height <= m_HeightMaxSmallLanding) {
        SetState(kSmallLanding);
    } else if (m_HasHeavyLanding && height <= m_HeightMaxHeavyLanding) {
        SetState(kHeavyLandingInAir);
    } else {
        if (NpcMoveLogging())
            ObjectLog().Message("NPC %s: fall %.2f m -> projected\n", npc->name ? npc->name : "?", height);
        CMsgActProjected projected;
        projected.Dispatch(npc, npc);
        finished = 1;
    }
}

void CNpcFallModule::UpdateHeavyLandingInAir() {
    CNpc* npc = Npc();
    // The ground is probed again here, and the body is stopped on entering state 4, not on
    // entering state 3.
    if (npc && s_ProbeGround(*npc, kContactProbe) < kContactProbe) SetState(kHeavyLandingOnGround);
}

void CNpcFallModule::UpdateLanded() {
    // Back to the falling state ends the landing: leaving it marks the module finished.
    if (LayerFinished()) SetState(kFallToSmall);
}

void RegisterNpcFallModuleClass() {
    ZORVA_ASSERT_MAIN_THREAD();
    RegisterBehaviorClass(CNpcFallModule::s_ClassDesc);
}
