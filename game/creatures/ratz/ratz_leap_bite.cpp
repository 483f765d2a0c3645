/*
 * Turns the ranged attack's question of whether it may strike into a planned leap, and then flies
 * it. IsReadyToAttack plans a trial curve, hands it over for checking and answers false until the
 * path is reported free. FaceTarget then opens the strike, TakeOff plans the real curve, and
 * LeapStep moves the body along it frame by frame until Land. Contacts arrive through OnMsgEHII,
 * which in flight just marks the jump record, so that the next LeapStep makes the rebound. The
 * jump record, the two leap points and the query id are shared by all these steps; OnStrikeExit
 * gives back the collision, flying mode and animation speed.
 */
#include "game/creatures/ratz/ratz_leap_bite.h"

#include <cmath>

#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/ai/manager/ai_manager.h"
#include "game/characters/body/hitzones/hit_zones.h"
#include "game/characters/character/character.h"
#include "game/creatures/ratz/ratz.h"
#include "game/npc/base/npc.h"
#include "game/npc/combat/melee_combo.h"
#include "game/npc/combat/melee_combo_data.h"
#include "game/objects/actors/actor_anim_driver.h"
#include "game/objects/actors/anim_ref.h"
#include "game/objects/behaviors/actor_behavior.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_host.h"
#include "game/physics/manager/physics_manager.h"

namespace {

bool s_LogLeap = false;

// The AI manager's own queries.
class CAiManagerPathQueries final : public IRatzPathQueries {
  public:
    bool BeginSegmentQuery(int32_t& id, uintptr_t user) override {
        return g_AiManager.BeginSegmentQuery(id, user);
    }
    void AddQuerySegment(const float start[3], const float end[3], float radius, uint32_t flags) override {
        g_AiManager.AddQuerySegment(start, end, radius, flags);
    }
    void MarkQuery() override { g_AiManager.MarkQuery(); }
    bool IsSegmentQueryDone(int32_t id, uint8_t& result) const override {
        return g_AiManager.IsSegmentQueryDone(id, result);
    }
};
CAiManagerPathQueries s_AiManagerQueries;

// The choice is made again at each call, so a replacement should be installed while no query is
// pending: otherwise it would be polled for an id that it did not issue.
IRatzPathQueries& Queries() {
    return CRatzLeapBite::s_Queries ? *CRatzLeapBite::s_Queries : s_AiManagerQueries;
}

// A null entity and a null name both give "?", so the log lines never pass a null string to a %s.
const char* LeapNameOf(const CEntity* entity) {
    return entity && entity->name ? entity->name : "?";
}

bool LeapIsCharacter(const CEntity* entity) {
    return entity && entity->IsKindOf(CCharacter::s_ClassDesc.code);
}

}  // namespace

IRatzPathQueries* CRatzLeapBite::s_Queries = nullptr;

CBehaviorClassDesc CRatzLeapBite::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("RTZB"),
    .defaultStartState = kWait,
    .parent = &CNpcRangedAttack::s_ClassDesc,
    .entityClass = &CRatz::s_ClassDesc,
    .stateCount = kStateCount,
    .size = sizeof(CRatzLeapBite),
    .factory = &ConstructIn<CBehavior, CRatzLeapBite>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = nullptr,  // the ranged attack's table, taken at registration
};

void SetRatzLeapLogging(bool on) {
    s_LogLeap = on;
}

// Null both without an NPC and when the NPC is of another class, so callers test the result before
// using the controller or the combo player.
CRatz* CRatzLeapBite::Ratz() const {
    CNpc* npc = Npc();
    return npc && npc->IsKindOf(CRatz::s_ClassDesc.code) ? static_cast<CRatz*>(npc) : nullptr;
}

// Forgets the pending query without telling the query interface, and asks for a new plan at the
// next IsReadyToAttack. The jump record is left as it is; callers that need it cleared reset it
// themselves.
void CRatzLeapBite::ClearPlanning() {
    m_QueryId = kNoQuery;
    m_QueryPolls = 0;
    m_LeapStart = m_LeapEnd = {0, 0, 0, 0};
    m_Replan = 1;
}

void CRatzLeapBite::Load(CResourceBank* owner, const oxXMBNode& node) {
    CNpcRangedAttack::Load(owner, node);
    m_MinYDiff = XmbReadFloat(node, "MinYDiff", -10.0f);
    m_MaxYDiff = XmbReadFloat(node, "MaxYDiff", 10.0f);
    m_CanAttackOnRope = ReadPropertyBool(node, "CanAttackOnRope", 1) != 0;
    m_CanAttackGripped = ReadPropertyBool(node, "CanAttackGripped", 1) != 0;
    m_JumpMaxDistance = XmbReadFloat(node, "JumpMaxDistance", 10.0f);
    ClearPlanning();
}

void CRatzLeapBite::Init() {
    CNpcRangedAttack::Init();
    m_Jump.Reset();
    ClearPlanning();
    // No blow has the index -1, so the first blow that LeapStep sees counts as a new one, blow 0
    // included.
    m_BlowSeen = -1;
    m_Bitten = 0;
}

void CRatzLeapBite::Reset() {
    ClearPlanning();
    CNpcRangedAttack::Reset();
    ResetTarget();
    m_LastBlowTime = -1.0f;
}

void CRatzLeapBite::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    CNpcRangedAttack::Begin(previous, startState, arguments);
    // A bite a script starts names no target (an attack chosen on sight is handed its target right after
    // this): the Ratz goes for the hero, as an attack order would send it, counting him perceived until it
    // first perceives him itself.
    if (!m_Target && g_Hero && IsValidTarget(g_Hero)) {
        SetTarget(g_Hero, 1, nullptr);
        m_Flags |= kCheatUntilFirstPerception;
    }
}

void CRatzLeapBite::End(CBehavior* next) {
    m_QueryId = kNoQuery;
    // The combo player is the NPC's and not this behavior's, so the leap's combo is reset before
    // the base ends the attack.
    if (CNpc* npc = Npc()) npc->comboPlayer.Reset();
    CNpcRangedAttack::End(next);
}

void CRatzLeapBite::EnterState(int32_t entered, int32_t previous) {
    // A new fight plans a new leap; the base then approaches and chooses as any attack.
    if (entered == kFight) ClearPlanning();
    CNpcRangedAttack::EnterState(entered, previous);
    // Zeroed after the base has entered the state, so a fight starts from 0 whatever the base
    // wrote there.
    if (entered == kFight) m_ShotsFired = 0;
}

void CRatzLeapBite::LeaveState(int32_t left, int32_t next) {
    // A pending query is dropped without waiting for it.
    if (left == kFight) m_QueryId = kNoQuery;
    CNpcRangedAttack::LeaveState(left, next);
}

// Runs the leap's own refusals first and leaves the cost to the base at the end, so `outCost` is
// not written here when one of these checks refuses.
bool CRatzLeapBite::CanAttack(CEntity* entity, float& outCost) const {
    if (!IsValidTarget(entity)) return false;
    const CNpc* npc = Npc();
    if (!npc) return false;
    const float dy = entity->worldMatrix.r[3].y - npc->WorldPosition().y;
    // Both limits are inclusive: with -10 and 10 a target exactly 10 above is accepted and one
    // 10.5 above is refused. The negated form also refuses a height difference that is not a
    // number.
    if (!(m_MinYDiff <= dy && dy <= m_MaxYDiff)) return false;
    // The Ratz itself on the ground: neither on a rope, nor on a wall, nor held.
    if (!npc->IsSituationOff(CRatz::kConditionOnRope, 0.0f) ||
        !npc->IsSituationOff(CRatz::kConditionOnWall, 0.0f) || !npc->IsSituationOff(12, 0.0f))
        return false;
    if (LeapIsCharacter(entity)) {
        // A condition the character does not keep (the hero has no wall condition) counts as off: only one
        // that is on refuses.
        const auto* target = static_cast<const CCharacter*>(entity);
        // These three conditions refuse the target whatever the loaded properties say; the two
        // tests after them refuse only when their property is switched off.
        if (target->IsSituationOn(12, 0.0f) || target->IsSituationOn(64, 0.0f) ||
            target->IsSituationOn(27, 0.0f))
            return false;
        if (!m_CanAttackOnRope && target->IsSituationOn(20, 0.0f)) return false;
        if (!m_CanAttackGripped && target->IsSituationOn(5, 0.0f)) return false;
    }
    return CNpcRangedAttack::CanAttack(entity, outCost);
}

// Zero without a target or without a body, which plans the leap as if against a standing target.
Vec4 CRatzLeapBite::TargetVelocity() const {
    Vec4 v = {0, 0, 0, 0};
    if (m_Target && m_Target->body) m_Target->body->GetLinearVelocity(v);
    v.w = 0.0f;
    return v;
}

// The question is not a pure one in spite of the const: it may start a query, and while one is
// pending each call without an answer uses up some of its patience. Call it once per decision and
// not for display or logging.
bool CRatzLeapBite::CanStrike() const {
    return const_cast<CRatzLeapBite*>(this)->IsReadyToAttack();
}

// Works as a small state machine over m_QueryId and m_Replan. One call plans and submits, the next
// ones poll, and a free path answers true; later calls stay true until m_Replan is set again. A
// blocked path sets m_Replan, so the next call starts over with the target's new position.
bool CRatzLeapBite::IsReadyToAttack() {
    if (!CNpcRangedAttack::CanStrike()) {
        // A refusal by the base makes the approved path stale, so the leap is planned anew once
        // the base agrees. If a query is still pending, its answer is taken first and decides
        // m_Replan.
        m_Replan = 1;
        return false;
    }
    CNpc* npc = Npc();
    if (!npc) return false;
    // The leap ends at the target: its own box is no obstacle to it.
    if (CRatz* ratz = Ratz()) ratz->TrackTarget(m_Target);
    IRatzPathQueries& queries = Queries();
    if (m_QueryId == kNoQuery && m_Replan) {
        Vec4 aim;
        PredictTargetPosition(aim, GetPredictionTime());
        m_Replan = 0;
        m_LeapStart = npc->WorldPosition();
        m_LeapEnd = aim;
        m_Jump.Reset();
        Vec4 velocity;
        // m_LeapEnd is passed both as the target and as the output for the aim, so PlanIntercept
        // must have finished reading the target before it writes the aim. This is a trial plan: it
        // passes false where TakeOff passes true.
        m_Jump.PlanIntercept(m_LeapStart, m_LeapEnd, TargetVelocity(), m_ProjectileSpeed, 0.0f, m_LeapEnd,
                             velocity, false);
        int32_t id = kNoQuery;
        // The query is the Ratz's AI entity's (its info record): the AI thread tests it with that entity's
        // obstacles.
        queries.BeginSegmentQuery(id, reinterpret_cast<uintptr_t>(npc->GetAiInfo(0)));
        m_QueryId = id;
        m_QueryPolls = 0;
        // The Ratz body's AI-world word: the Ratz keeps none, so only the leap's own bits.
        const uint32_t flags = kQueryBits;
        // Half the body's width serves as the radius of the tested segments: a width of 0.6 sweeps
        // a radius of 0.3.
        const float width = npc->width * 0.5f;
        // A tenth of the flight per segment, so the ten segments cover the whole curve: a flight
        // of 1.2 s is sampled every 0.12 s.
        const float step = m_Jump.motion.endTime * 0.1f;
        Vec4 from = m_LeapStart;
        for (int32_t i = 0; i < 10; ++i) {
            // GetPosition leaves its output untouched when the times are not numbers, so `to`
            // starts at `from`; the segment then has no length instead of an undefined end.
            Vec4 to = from;
            // Sampling advances the curve itself, so after the loop the trial plan is used up. It
            // is reset when the query ends, and TakeOff plans again from the two stored points.
            m_Jump.GetPosition(to, step);
            const float a[3] = {from.x, from.y, from.z};
            const float b[3] = {to.x, to.y, to.z};
            queries.AddQuerySegment(a, b, width, flags);
            from = to;
        }
        // Called once all ten segments are in. The answer is not looked for before the next call.
        queries.MarkQuery();
        return false;
    }
    if (m_QueryId != kNoQuery) {
        uint8_t result = 0;
        if (queries.IsSegmentQueryDone(m_QueryId, result)) {
            // A nonzero result means a free path. m_Replan then stays 0, which keeps the later
            // calls answering true without another query.
            m_Replan = result ? 0 : 1;
            m_QueryId = kNoQuery;
            m_Jump.Reset();
            return result != 0;
        }
        // The first 150 unanswered polls wait and the 151st gives the query up, so that a lost
        // answer cannot block the attack for good. At one poll a frame and 60 frames a second that
        // is about 2.5 s.
        if (++m_QueryPolls <= kQueryPatience) return false;
        m_QueryId = kNoQuery;
        m_Jump.Reset();
        m_Replan = 1;
        return false;
    }
    // Reached with no query pending and no new plan wanted, as on the calls that follow a free
    // path.
    return true;
}

ComboDef* CRatzLeapBite::ChooseCombo() const {
    return FindComboByName(m_ComboList, "combo_bite_start");
}

namespace {

CActorAnimDriver* LeapAnimation(const CRatz* ratz) {
    return ratz ? ratz->AnimDriver() : nullptr;
}

}  // namespace

// Needs the speed that FaceTarget saved in the jump record, so it has to run before that record is
// reset.
void CRatzLeapBite::RestoreAnimationSpeed() {
    if (CActorAnimDriver* animation = LeapAnimation(Ratz())) animation->SetPlaybackSpeed(m_Jump.factor);
}

// Playback speed is clip length over phase duration: a clip of 0.6 s over a rise of 0.3 s plays at
// speed 2, and over a fall of 1.2 s at 0.5.
void CRatzLeapBite::MatchAnimationToFlight() {
    CActorAnimDriver* animation = LeapAnimation(Ratz());
    if (!animation) return;
    // The clip on the main layer plays over the rise (or the fall) of the leap, however long it lasts.
    const float duration = m_Jump.active == kRising ? m_Jump.firstPhase : m_Jump.lastPhase;
    const CAnimRef* clip = animation->LayerAnimRef(0);
    // The test also turns away the negative marker of an unplanned duration and a value that is
    // not a number, either of which would give a useless speed.
    if (!clip || !(duration > 0.0f)) return;
    const float speed = clip->length / duration;
    // A clip without length would give speed 0 and freeze the animation, so it is passed over; an
    // unchanged speed is not set again each frame.
    if (speed != 0.0f && speed != animation->PlaybackSpeed()) animation->SetPlaybackSpeed(speed);
}

// Opens the strike. The current playback speed is saved here, before the flight starts to change
// it, and the blow and bite marks of the previous strike are cleared.
void CRatzLeapBite::FaceTarget() {
    CNpcAttackBehavior::FaceTarget();
    CRatz* ratz = Ratz();
    if (!ratz) return;
    ratz->RaiseSituation(71);
    // The two bodies stop colliding with each other for the length of the strike; OnStrikeExit
    // switches the pair on again.
    if (m_Target && m_Target->body && ratz->body)
        g_PhysicsManager.SetPairCollision(*ratz->body, *m_Target->body, false);
    const CActorAnimDriver* animation = LeapAnimation(ratz);
    m_Jump.factor = animation ? animation->PlaybackSpeed() : 1.0f;
    m_BlowSeen = -1;
    m_Bitten = 0;
    ComboDef* combo = ChooseCombo();
    if (combo) ratz->comboPlayer.Begin(combo);
    // A combo that cannot play its take-off (none, no second blow, or a Ratz without an animation player)
    // leaves no marker to wait for: the leap takes off at once.
    const IMeleeFighter* fighter = ratz->comboPlayer.Fighter();
    if (!combo || combo->BlowCount() < 2 || !fighter || !fighter->HasAnimPlayer()) TakeOff();
}

// Plans the real flight from the points that were checked, but with the target's velocity of this
// moment, so the aim can shift a little from the tested curve. The start is the stored one and not
// the Ratz's present position.
void CRatzLeapBite::TakeOff() {
    CRatz* ratz = Ratz();
    if (!ratz) return;
    Vec4 velocity;
    m_Jump.PlanIntercept(m_LeapStart, m_LeapEnd, TargetVelocity(), m_ProjectileSpeed, GameAbsoluteTime(),
                         m_LeapEnd, velocity, true);
    SetSubBehavior(kNoClassCode, -1);
    // Set after the planning, since a plan leaves the record in phase 1, in which LeapStep would
    // merely hold the Ratz.
    m_Jump.active = kRising;
    // Flying mode also makes the contact listener queue impacts. Without it no contact would be
    // reported during the leap and there would be no rebound.
    if (ratz->controller) ratz->controller->SetMode(CRatzPhysController::kModeFlying);
    if (s_LogLeap)
        ObjectLog().Message("Ratz %s: leap to (%.2f, %.2f, %.2f), flight %.3f s\n", LeapNameOf(ratz),
                            double(m_LeapEnd.x), double(m_LeapEnd.y), double(m_LeapEnd.z),
                            double(m_Jump.flightTime));
}

void CRatzLeapBite::UpdateStrike() {
    LeapStep(GameFrameTime());
}

// Runs in a fixed order: first the combo's markers, which may change the phase, then the body for
// that phase, and last the two ways a flight can end.
void CRatzLeapBite::LeapStep(float dt) {
    CRatz* ratz = Ratz();
    if (!ratz) return;
    ratz->RaiseSituation(71);
    CMeleeCombo& player = ratz->comboPlayer;
    // Each blow index is handled once, on the frame it first shows. The test on `planned` keeps
    // the second blow from taking off again when FaceTarget has already done so.
    if (player.State() != 0 && player.BlowIndex() != m_BlowSeen) {
        // The combo's markers: its second blow takes off, its third comes down.
        m_BlowSeen = player.BlowIndex();
        if (m_BlowSeen == 1 && !m_Jump.planned) TakeOff();
        if (m_BlowSeen == 2 && m_Jump.active == kRising) m_Jump.active = kFalling;
    }
    CRatzPhysController* controller = ratz->controller;
    switch (m_Jump.active) {
        case kIdle:
            // The controller's PreStep answers this request by holding the frame and zeroing the
            // velocity, so the Ratz stays in place during the wind-up before the take-off.
            if (controller) controller->mode |= 1u << CRatzPhysController::kModeHoldRequested;
            break;
        case kPlanned:
            ratz->RaiseSituation(3);
            if (controller) controller->SetMode(CRatzPhysController::kModeHoldRequested);
            break;
        case kRising:
        case kFalling:
            ratz->RaiseSituation(3);
            MatchAnimationToFlight();
            if (m_Jump.planned && controller) {
                const Vec4& d = m_Jump.motion.position;
                // The curve gives an offset from the leap's start: a start height of 1 and an
                // offset of 0.5 put the body at 1.5. The body is placed before the curve advances,
                // and the velocity set next carries it over the coming step.
                controller->SetPosition(
                    {m_LeapStart.x + d.x, m_LeapStart.y + d.y, m_LeapStart.z + d.z, 1.0f});
                Vec4 v = {0, 0, 0, 0};
                // This call is the frame's one advance of the curve. Sampling GetPosition here as
                // well would run the flight at twice its speed.
                m_Jump.GetVelocity(v, dt);
                controller->SetLinearVelocity(v);
                // The fall phase begins once the rise has run, with or without a marker.
                if (m_Jump.active == kRising && m_Jump.motion.time >= m_Jump.firstPhase)
                    m_Jump.active = kFalling;
            }
            break;
        default:
            ratz->RaiseSituation(3);
            break;
    }
    // The rebound is looked at before the normal end, so a contact on the very last frame of the
    // flight still counts as one.
    if (m_Jump.second) {
        Land(true);
        return;
    }
    if (m_Jump.planned) {
        ratz->RaiseSituation(3);
        // Land clears `planned`, so the landing happens once per flight.
        if (m_Jump.motion.time >= m_Jump.motion.endTime || m_Jump.motion.state != kMotionRunning) Land(false);
    }
}

void CRatzLeapBite::Land(bool rebound) {
    CRatz* ratz = Ratz();
    if (!ratz) return;
    CRatzPhysController* controller = ratz->controller;
    // Copied before the jump is stopped, so the body leaves the flight with the curve's last
    // velocity or with the rebound's.
    const Vec4 velocity = rebound ? m_Jump.vector : m_Jump.motion.velocityEstimate;
    RestoreAnimationSpeed();
    if (rebound) m_Jump.active = kRebounded;
    m_Jump.Stop();
    m_Jump.planned = 0;
    m_Jump.second = 0;
    if (controller) {
        controller->SetLinearVelocity(velocity);
        controller->ClearMode(CRatzPhysController::kModeFlying);
    }
    Vec4 at = ratz->WorldPosition();
    // The flight moves the controller directly, so its position is preferred; the entity's serves
    // when there is no controller.
    if (controller) controller->GetPosition(at);
    if (s_LogLeap)
        ObjectLog().Message("Ratz %s: landed on its %s at (%.2f, %.2f, %.2f)\n", LeapNameOf(ratz),
                            rebound ? "rebound" : "feet", double(at.x), double(at.y), double(at.z));
    // A Ratz that comes down beside its target bites it (before the landed state, whose module may take the
    // fight's target away).
    if (m_Target && !m_Bitten) {
        const Vec4 t = m_Target->worldMatrix.r[3];
        const float half = LeapIsCharacter(m_Target)
                               ? static_cast<const CCharacter*>(m_Target)->GetEntityWidth() * 0.5f
                               : 0.0f;
        // The distance is measured on the ground plane and ignores height. A body radius of 0.2,
        // the reach of 0.6 and a target 0.8 wide give 0.2 + 0.6 + 0.4 = 1.2.
        const float reach = ratz->bodyRadius + kBiteReach + half;
        if (std::hypot(t.x - at.x, t.z - at.z) <= reach) Bite();
    }
    SetState(kLanded);
    if (rebound) {
        // Begun on a rebound whether or not the bite above reached the target.
        if (ComboDef* success = FindComboByName(m_ComboList, "combo_bite_success")) {
            m_StrikeComboParam = success;
            ratz->comboPlayer.Begin(success);
        }
    }
}

void CRatzLeapBite::Bite() {
    CRatz* ratz = Ratz();
    if (!ratz || !m_Target) return;
    const ComboDef* success = FindComboByName(m_ComboList, "combo_bite_success");
    const BlowDef* blow = success ? success->Blow(0) : nullptr;
    if (!blow) {
        if (s_LogLeap)
            ObjectLog().Message("Ratz %s: lands by %s without a bite (no \"combo_bite_success\" blow)\n",
                                LeapNameOf(ratz), LeapNameOf(m_Target));
        return;
    }
    // Set once a blow is found, which limits a strike to one bite; FaceTarget clears it for the
    // next.
    m_Bitten = 1;
    CMsgEntHit hit(blow->Damage);
    const Vec4 at = ratz->WorldPosition();
    const Vec4 feet = m_Target->worldMatrix.r[3];
    // The direction handed over is flat, from the Ratz to the target, so a difference in height
    // does not tilt it.
    hit.impulse =
        ComputeHitImpulse(blow->Damage, ratz->worldMatrix, {feet.x - at.x, 0.0f, feet.z - at.z, 0.0f});
    hit.hitPoint = {feet.x, feet.y + 0.5f, feet.z, 1.0f};
    if (s_LogLeap)
        ObjectLog().Message("Ratz %s: bite %s on %s, damage %.1f\n", LeapNameOf(ratz),
                            blow->name && *blow->name ? blow->name : "?", LeapNameOf(m_Target),
                            double(blow->Damage.damageValue));
    hit.Send(ratz, m_Target);
}

void CRatzLeapBite::OnStrikeExit() {
    CRatz* ratz = Ratz();
    if (ratz && m_Target && m_Target->body && ratz->body)
        g_PhysicsManager.SetPairCollision(*ratz->body, *m_Target->body, true);
    // The strike can be left in mid-flight, before Land has cleared this mode.
    if (ratz && ratz->controller) ratz->controller->ClearMode(CRatzPhysController::kModeFlying);
    CNpcRangedAttack::OnStrikeExit();
    // Must come before the reset below, which would lose the saved speed.
    RestoreAnimationSpeed();
    m_Jump.Reset();
}

// The rebound is 80% of the Ratz's own speed along the contact normal, plus the struck body's
// velocity scaled by how far it points along that normal. With a speed of 10 and a normal along x,
// a still body gives 8 along x, and one moving at 3 along x gives 8 + 3 = 11.
int32_t CRatzLeapBite::OnMsgEHII(CEntity* sender, CMsgEHII& message) {
    (void)sender;
    CRatz* ratz = Ratz();
    Vec4 v = {0, 0, 0, 0};
    if (message.struckBody) message.struckBody->GetLinearVelocity(v);
    v.w = 0.0f;
    const Vec4 n = {message.contactNormal.x, message.contactNormal.y, message.contactNormal.z, 0.0f};
    Vec4 d = n;
    const float vl = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // The direction is taken from the velocity only when one component is clear of zero, which
    // keeps the division from a zero length. A still body uses the normal itself.
    if (std::fabs(v.x) > 1e-5f || std::fabs(v.y) > 1e-5f || std::fabs(v.z) > 1e-5f)
        d = {v.x / vl, v.y / vl, v.z / vl, 0.0f};
    // A body moving across the normal or against it adds nothing, since the cosine is held at 0 or
    // above.
    const float k = std::fmax(0.0f, n.x * d.x + n.y * d.y + n.z * d.z);
    if (m_Jump.planned) {
        const Vec4& mv = m_Jump.motion.velocityEstimate;
        const float s = 0.8f * std::sqrt(mv.x * mv.x + mv.y * mv.y + mv.z * mv.z);
        // In flight the result is only stored. LeapStep lands the Ratz with it on its next run;
        // with several contacts before that, the last one counts.
        m_Jump.second = 1;
        m_Jump.vector = {n.x * s + v.x * k, n.y * s + v.y * k, n.z * s + v.z * k, 0.0f};
    } else if (ratz && ratz->controller && ratz->controller->HasMode(CRatzPhysController::kModeCling)) {
        Vec4 own;
        ratz->controller->GetLinearVelocity(own);
        const float s = 0.8f * std::sqrt(own.x * own.x + own.y * own.y + own.z * own.z);
        ratz->controller->SetLinearVelocity({n.x * s + v.x * k, n.y * s + v.y * k, n.z * s + v.z * k, 0.0f});
    }
    return 0;
}

void RegisterRatzLeapBiteClass() {
    ZORVA_ASSERT_MAIN_THREAD();
    // The pointer is copied at this moment, so the base class must already have its table; one
    // that it got later would not reach this class.
    CRatzLeapBite::s_ClassDesc.stateTable = CNpcRangedAttack::s_ClassDesc.stateTable;
    RegisterBehaviorClass(CRatzLeapBite::s_ClassDesc);
}
