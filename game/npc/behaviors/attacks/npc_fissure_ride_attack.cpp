/*
 * Drives an NPC's melee attack on the hero while the hero's running behaviour is a fissure ride.
 * StartFissureAttack stores a frame and enters the fight state, where UpdateFight keeps sending
 * the NPC to his spot, turns him along the frame and asks the ride behind m_Fissure for leave to
 * strike. UpdateStrike then holds the facing until the combo player stops, sets m_Engaged and
 * moves on to repositioning. Begin clears m_Fissure, so it has to be set after Begin; without it
 * Ride() gives null and the fight never turns into a strike.
 */
#include "game/npc/behaviors/attacks/npc_fissure_ride_attack.h"

#include "engine/platform/contract.h"
#include "game/camera/camera_context.h"
#include "game/characters/character/character.h"
#include "game/npc/base/npc.h"
#include "game/npc/combat/melee_combo.h"
#include "game/npc/combat/melee_combo_data.h"
#include "game/objects/behaviors/actor_behavior.h"
#include "game/objects/registry/object_host.h"

namespace {

constexpr int32_t kRideModeStrike = 4;
// The far point makes the facing nearly independent of small errors in position: standing 1 unit
// to the side turns the direction by about 0.06 degrees.
constexpr float kFaceAhead = 1000.0f;

const char* RideNameOf(const CEntity* entity) {
    return entity && entity->name[0] ? entity->name : "?";
}

// The hero's fissure ride when it is his running behaviour; null otherwise.
CHeroFissureRide* HeroRide() {
    // The class code is tested before the cast, so a behaviour of another class ends here and
    // callers need to handle null only.
    if (!g_Hero || !g_Hero->runningBehavior || !g_Hero->runningBehavior->classDesc) return nullptr;
    if (!g_Hero->runningBehavior->classDesc->IsKindOf(MakeClassCode("HMFI"))) return nullptr;
    return dynamic_cast<CHeroFissureRide*>(g_Hero->runningBehavior);
}

// A point far ahead of `from` along the frame's facing row.
Vec4 AlongFrame(const Vec4& from, const Mat44& frame) {
    // Row 2 of the frame is its facing: from (10, 0, 5) with facing (0, 0, 1) the result is (10,
    // 0, 1005).
    return {from.x + frame.r[2].x * kFaceAhead, from.y + frame.r[2].y * kFaceAhead,
            from.z + frame.r[2].z * kFaceAhead, 1};
}

}  // namespace

IFissureRideLink* (*CNpcFissureRideAttack::s_RideOf)(CEntity* fissure) = nullptr;

CBehaviorClassDesc CNpcFissureRideAttack::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("NPAF"),
    .defaultStartState = kWait,
    .parent = &CNpcMeleeAttack::s_ClassDesc,
    .entityClass = &CNpc::s_ClassDesc,
    .stateCount = kStateCount,
    .size = sizeof(CNpcFissureRideAttack),
    .factory = &ConstructIn<CBehavior, CNpcFissureRideAttack>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = nullptr,  // the attack's table, taken at registration
};

CNpcFissureRideAttack::~CNpcFissureRideAttack() {
    // Only the reference is dropped here; telling the ride is the work of ReleaseRide, which End
    // calls.
    m_Fissure.Reset();
}

void CNpcFissureRideAttack::Init() {
    CNpcMeleeAttack::Init();
    m_Engaged = 0;
}

void CNpcFissureRideAttack::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    CNpcMeleeAttack::Begin(previous, startState, arguments);
    // The combo is cleared after the base's Begin; UpdateApproach chooses a new one before it
    // computes a destination.
    m_CurrentCombo = nullptr;
    m_Engaged = 0;
    m_Fissure.Reset();
    m_EffectId = -1;
}

void CNpcFissureRideAttack::End(CBehavior* next) {
    CNpcMeleeAttack::End(next);
    m_EffectId = -1;
    // ReleaseRide needs m_Fissure to find the ride, so the reference must still be set at this
    // point.
    ReleaseRide();
}

void CNpcFissureRideAttack::Manage() {
    CNpcMeleeAttack::Manage();
    // A ride that no longer accepts the NPC lets him go.
    if (IFissureRideLink* ride = Ride(); ride && Npc() && !ride->Accepts(*Npc())) ReleaseRide();
}

IFissureRideLink* CNpcFissureRideAttack::Ride() const {
    CEntity* fissure = static_cast<CEntity*>(m_Fissure.value);
    // The ride is looked up on each call and not stored, so callers must test for null every time,
    // even within one state.
    return fissure && s_RideOf ? s_RideOf(fissure) : nullptr;
}

// The ride is told before the reference goes, since Ride() reads it. A second call finds no ride
// and sends nothing.
void CNpcFissureRideAttack::ReleaseRide() {
    IFissureRideLink* ride = Ride();
    if (ride && Npc()) ride->Release(*Npc());
    m_Fissure.Reset();
}

// ---- Orders ------------------------------------------------------------------------------------------

bool CNpcFissureRideAttack::SwallowsOrders() const {
    // m_Engaged is raised when the combo has ended, not when it starts, so orders are swallowed
    // during the strike too. Without a target, or with one that is no character, they go through
    // to the base.
    return !m_Engaged && m_Target && m_Target->IsKindOf(CCharacter::s_ClassDesc.code);
}

int32_t CNpcFissureRideAttack::OnMsgNPCAttack(CEntity* sender, CMsgNPCAttack& message) {
    if (SwallowsOrders()) return 1;
    return CNpcMeleeAttack::OnMsgNPCAttack(sender, message);
}

int32_t CNpcFissureRideAttack::OnMsgNPCInspect(CEntity* sender, CMsgNPCInspect& message) {
    if (SwallowsOrders()) return 1;
    return CNpcMeleeAttack::OnMsgNPCInspect(sender, message);
}

int32_t CNpcFissureRideAttack::OnMsgNPCGuard(CEntity* sender, CMsgNPCGuard& message) {
    if (SwallowsOrders()) return 1;
    return CNpcMeleeAttack::OnMsgNPCGuard(sender, message);
}

int32_t CNpcFissureRideAttack::OnMsgNpcDodge(CEntity* sender, CMsgNpcDodge& message) {
    if (SwallowsOrders()) return 1;
    // After the strike the dodge is the behaviour base's: its dodge module takes the move, state 15.
    CNpcMeleeAttack::OnMsgNpcDodge(sender, message);
    // The base's answer is dropped: after the strike this handler returns 0 whatever the base
    // returned.
    return 0;
}

// ---- Target ------------------------------------------------------------------------------------------

bool CNpcFissureRideAttack::IsValidTarget(const CEntity* entity) const {
    if (!entity || entity != g_Hero) return false;
    const CHeroFissureRide* heroRide = HeroRide();
    if (!heroRide || !s_RideOf) return false;
    // The fissure comes from the hero's own ride and not from m_Fissure, so a target can be judged
    // before m_Fissure is set.
    CEntity* fissure = heroRide->Fissure();
    IFissureRideLink* ride = fissure ? s_RideOf(fissure) : nullptr;
    const CNpc* npc = Npc();
    if (!ride || !npc || !ride->Accepts(*npc)) return false;
    return CNpcMeleeAttack::IsValidTarget(entity);
}

bool CNpcFissureRideAttack::StartFissureAttack(const Mat44& frame) {
    if (state == kFight || state == kStrike) return false;
    // Frame and target are stored before the state changes, so the fight state finds them in
    // place. m_Fissure is not touched here; while it is empty the NPC walks to his spot and waits.
    m_AttackFrame = frame;
    SetTarget(g_Hero, 0, nullptr);
    m_PerceivedTarget.entity = g_Hero;
    SetState(kFight);
    return true;
}

bool CNpcFissureRideAttack::IsReadyToStrike() const {
    const CNpc* npc = Npc();
    return (state == kFight || state == kStrike) && npc && !npc->moveOrder.busy && npc->moveOrder.reached &&
           IsFacingSettled();
}

// ---- Fight state -------------------------------------------------------------------------------------

void CNpcFissureRideAttack::GetDesiredPosition(Vec4& out) const {
    // The frame's own position stands when there is no first blow; otherwise the blow replaces it
    // with the point from which it reaches the frame.
    out = m_AttackFrame.r[3];
    out.w = 1.0f;
    if (const BlowDef* blow = FirstBlow()) blow->GetPositioningPoint(m_AttackFrame, out);
}

void CNpcFissureRideAttack::UpdateApproach() {
    // The base raises the busy flags, moves and draws the speeds; this attack walks without strafing.
    CNpcAttackBehavior::UpdateApproach();
    m_Strafing = 0;
    // The combo must be chosen before the destination is computed, because the destination depends
    // on the combo's first blow.
    ChooseNextCombo();
    GetDesiredPosition(m_Destination);
    SendMoveOrder(m_Destination, false);
}

void CNpcFissureRideAttack::UpdateFight() {
    CNpc* npc = Npc();
    if (!npc) return;
    UpdateMoveSpeed();
    GetDesiredPosition(m_Destination);
    SendMoveOrder(m_Destination, false);
    // Until he arrives the NPC is not turned along the frame; UpdateApproach left strafing off for
    // the walk, and it comes on here.
    if (!npc->moveOrder.busy && npc->moveOrder.reached) {
        m_Strafing = 1;
        Face(AlongFrame(m_Destination, m_AttackFrame));
    }
    IFissureRideLink* ride = Ride();
    if (!IsReadyToStrike() || !ride || !ride->AllowsStrike(*npc)) return;
    // The mode is set before CanWait is asked. If the ride cannot wait, the state stays and the
    // next update tries again, setting the same mode once more.
    ride->SetMode(kRideModeStrike);
    const float t = m_CurrentCombo ? m_CurrentCombo->TimeToFirstBlowWindow() : 0.0f;
    if (!ride->CanWait(t)) return;
    // The hero's ride gets the same delay that CanWait has just accepted. The strike begins even
    // if he has no such ride running.
    if (CHeroFissureRide* heroRide = HeroRide()) heroRide->AnnounceBlow(t, m_AttackFrame);
    ObjectLog().Message("NPC %s: fissure-ride blow announced in %.2f s\n", RideNameOf(npc), t);
    SetState(kStrike);
}

// ---- Strike state ------------------------------------------------------------------------------------

void CNpcFissureRideAttack::FaceTarget() {
    CNpcAttackBehavior::FaceTarget();
    // The combo has to be under way before UpdateStrike looks at the combo player: a State() of 0
    // there counts as the end of the strike.
    BeginCombo();
}

void CNpcFissureRideAttack::UpdateStrike() {
    CNpc* npc = Npc();
    if (!npc) return;
    m_AttackTimer = 0.0f;
    Face(AlongFrame(m_AttackFrame.r[3], m_AttackFrame));
    if (npc->comboPlayer.State() == 0) {
        // From here on orders reach the base again, until Init or Begin clears the flag;
        // StartFissureAttack does not.
        m_Engaged = 1;
        SetState(kReposition);
    }
}

void RegisterNpcFissureRideAttackClass() {
    ZORVA_ASSERT_MAIN_THREAD();
    // The table pointer is copied as it stands now, so the attack base's descriptor must already
    // hold its table when this runs.
    CNpcFissureRideAttack::s_ClassDesc.stateTable = CNpcAttackBehavior::s_ClassDesc.stateTable;
    RegisterBehaviorClass(CNpcFissureRideAttack::s_ClassDesc);
}
