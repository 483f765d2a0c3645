// The fall-back state (1) and the investigation states (2 to 8) of the NPC behaviour: the NPC walks back
// to a safe place and resumes, or turns to what it perceived, walks to it, searches about it, or follows it
// to an object, and always ends in state 6, which resumes the state that ran before.
#include <cmath>

#include "engine/platform/contract.h"
#include "game/ai/link/ai_link.h"
#include "game/effects/decals/decal_manager.h"
#include "game/npc/base/npc.h"
#include "game/npc/behaviors/npc_behavior.h"
#include "game/objects/registry/object_host.h"

namespace {

constexpr int32_t kSituationInvestigating = 60;

// Marks the state records that belong to an investigation. IsInvestigationState reads it to tell a
// state worth returning to from a step of the investigation itself.
constexpr uint32_t kInvestigationStateFlag = 0x400000;
constexpr uint32_t kSourceGone = kEntityBankDisabled;  // the source left the world
// A stimulus flag. Together with step bit 0x8 of the inspection settings it sends state 2 to state
// 7.
constexpr uint32_t kFollowable = 0x400;

// A path longer than this, or one the AI cannot make for longer than the limit, ends the walk.
constexpr float kPathMeasureLimit = 8.0f;
constexpr float kUnreachableLimit = 10.0f;
constexpr float kFallBackUnreachableLimit = 5.0f;
constexpr int32_t kPathUnreachable = 3;

// Within this the NPC has reached its move order; within about 14 degrees it faces its point.
constexpr float kArrival = 0.2f;
constexpr float kFacingCosine = 0.97f;

constexpr int32_t kLookPriority = 2;
constexpr float kLookParameter = 0.2f;

// Each path returns a string and none returns null, so the result can go straight into a %s.
const char* InvestigatedName(const CEntity* entity) {
    if (!entity) return "nothing";
    if (const auto* actor = dynamic_cast<const CActorEntity*>(entity); actor && actor->actorName)
        return actor->actorName;
    return entity->name ? entity->name : "?";
}

// A stimulus without an entity is only a place and does not count as gone.
bool SourceGone(const CAiGoal& stimulus) {
    return stimulus.entity && (stimulus.entity->stateFlags & kSourceGone);
}

// A missing class description or record counts as an ordinary state.
bool IsInvestigationState(const CBehaviorClassDesc* desc, int32_t index) {
    const CBehaviorStateRecord* record = desc ? desc->GetStateRecord(index) : nullptr;
    return record && (record->flags & kInvestigationStateFlag);
}

// A facing request: taken unless something of priority 3 or more holds the facing.
void RequestFacing(CNpc& npc, const Vec4& point) {
    if (npc.facingRecord.priority >= 3) return;
    npc.facingRecord.priority = 2;
    npc.facingRecord.point = {point.x, point.y, point.z, 1.0f};
    npc.facingRecord.pending = 1;
}

// Changes the goal without explicitly touching busy or reached, so states 1 and 7 can call it
// every tick. StartWalk is the variant that also forgets the previous arrival.
void SendMoveOrder(CNpc& npc, const Vec4& point) {
    npc.moveOrder.Set({point.x, point.y, point.z, 1.0f}, nullptr);
    npc.moveOrder.pending = 1;
}

// A new walk: what the last one reached says nothing of this one.
void StartWalk(CNpc& npc, const Vec4& point) {
    SendMoveOrder(npc, point);
    npc.moveOrder.busy = 1;
    npc.moveOrder.reached = 0;
}

// Gives 0 when the NPC has no AI entity, which leaves a walk that relies on it with no speed.
float AiSpeed(const CNpc& npc) {
    const CAiEntity* info = npc.GetAiInfo(0);
    return info ? info->speed : 0.0f;
}

void SetMode(CAiAgent* actions, int32_t mode) {
    if (!actions) return;
    actions->requestedMode = mode;
    actions->modeChangeRequested = 1;
}

}  // namespace

// The settings follow the kind of the stimulus now stored in m_Stimulus, so the answer can change
// after an Assign. It can be null, and callers have to allow for that.
const CNpcStimuliInspectionModule* CNpcBehavior::StimulusInspection() const {
    const CNpc* npc = Npc();
    return npc ? npc->GetActiveInspection(m_Stimulus.kind) : nullptr;
}

int32_t CNpcBehavior::OnMsgNPCInspect(CEntity*, CMsgNPCInspect& message) {
    OnStimulus(message.stimulus);
    return 0;
}

// Decides whether a new stimulus starts or restarts an investigation. It must pass each gate in
// turn: the NPC can react, the current inspection has run its minimum time, settings are active
// for the new kind, and, in the earlier steps, it is stronger than the current one. Whatever
// passes is copied and restarts at state 2.
void CNpcBehavior::OnStimulus(const CAiGoal* goal) {
    ZORVA_ASSERT_MAIN_THREAD();
    CNpc* npc = Npc();
    if (!goal || !npc) return;
    if (!CanReact()) return;
    const bool investigating = IsInvestigating();
    // Holds the current investigation for its minimum time unless state 6 has already marked the
    // stimulus. With a minimum of 3 s, a new stimulus is dropped at 2 s and at exactly 3 s, and is
    // considered at 3.1 s.
    if (investigating && !(m_Stimulus.flags & CAiGoal::kMarked))
        if (const CNpcStimuliInspectionModule* current = StimulusInspection();
            current && current->m_MinimumDuration >= m_StateTimer)
            return;
    if (!npc->GetActiveInspection(goal->kind)) return;
    // States 5, 7 and 8 accept any stimulus that got this far. In the other investigation states
    // an intensity equal to the current one is refused: against 0.5, another 0.5 is dropped and
    // 0.6 gets through.
    if (investigating && state != 5 && state != 7 && state != 8) {
        // The same entity seen again as kind 2 would otherwise send the NPC back to state 2
        // whenever its intensity rose.
        if (goal->kind == 2 && m_Stimulus.kind == 2 && goal->entity == m_Stimulus.entity) return;
        if (m_Stimulus.intensity >= goal->intensity) return;
    }
    // Without a team zone every place is allowed.
    m_Stimulus.Assign(*goal);
    // Comes after the Assign because entering state 2 and its tick read m_Stimulus for the
    // settings, the position and the flags.
    SetState(2);
}

// Prepares the NPC for the state it enters. The AI gets a mode request, while m_StateMoveMode and
// m_StateSpeed are what DriveInvestigation reads: 2 walks toward the move order, 1 stands and
// turns.
void CNpcBehavior::EnterInvestigation(int32_t entered, int32_t previous) {
    CNpc* npc = Npc();
    if (!npc) return;
    CAiAgent* actions = npc->GetAiActions(0);
    const CNpcStimuliInspectionModule* block = StimulusInspection();
    if (entered >= 2) npc->RaiseSituation(kSituationInvestigating);
    switch (entered) {
        case 1:
            npc->moveOrder.busy = 1;
            npc->moveOrder.reached = 0;
            SetMode(actions, 2);
            m_StateMoveMode = 2;
            // A negative fall-back speed means that none is configured, and the AI's own speed is
            // used. The tick repeats this choice, so a change of either speed takes effect during
            // the walk.
            m_StateSpeed = m_MoveData.m_FallBackSpeed >= 0.0f ? m_MoveData.m_FallBackSpeed : AiSpeed(*npc);
            m_StateTimer = 0.0f;
            if (actions) {
                // The two arrival flags are saved before they are overwritten with the close,
                // exact arrival this walk wants. LeaveInvestigation puts them back.
                m_SavedAccurate = actions->exactArrivalOut;
                m_SavedAccurateAssert = actions->arrivalFlag2Out;
                actions->arrivalRadiusOut = 0.05f;
                actions->exactArrivalOut = 1;
                actions->arrivalFlag2Out = 0;
            }
            npc->ReleaseLook(6);
            break;
        case 2:
            // States 4, 5 and 7 add to this timer, and their entry cases do not clear it.
            m_StateTimer = 0.0f;
            // Only a state outside the investigation is kept as the one to return to. Going 29, 2,
            // 4 and then 2 again on a stronger stimulus still leaves 29 here; storing 4 would make
            // state 6 resume a step of the investigation.
            if (!IsInvestigationState(classDesc, previous)) m_InvestigationReturnState = previous;
            break;
        case 3:
        case 5:
            // Marks the turn as not yet finished, so the first tick of state 3 cannot take a done
            // flag left from an earlier turn.
            npc->facingRecord.busy = 1;
            SetMode(actions, 1);
            m_StateMoveMode = 1;
            // State 3 has one fixed point to face. State 5 gets its point from GetLookAroundPoint
            // on each tick instead.
            if (entered == 3)
                RequestFacing(*npc, m_Stimulus.position);
            else
                m_SearchTimer = 0.0f;
            break;
        case 4:
        case 7:
            npc->moveOrder.busy = 1;
            if (entered == 7) npc->facingRecord.busy = 1;
            SetMode(actions, 2);
            m_StateMoveMode = 2;
            m_StateSpeed = block ? block->m_SpeedToReach : 0.0f;
            // State 4 walks to the position as it is now, whereas state 7 sends the order again on
            // each tick.
            StartWalk(*npc, m_Stimulus.position);
            if (entered == 7) npc->OnFollowStimulusEnter();
            break;
        case 8:
            SetMode(actions, 1);
            m_StateMoveMode = 1;
            npc->wantedSpeed = npc->aiWalkSpeed = 0.0f;
            // Clearing the wanted speed does not touch the physics body, so its own velocities are
            // zeroed as well to stop the NPC at the spot.
            if (oxPhysController* body = npc->body) {
                body->SetLinearVelocity({0, 0, 0, 0});
                body->SetAngularVelocity({0, 0, 0, 0});
            }
            npc->OnReachStimulusEnter();
            break;
        default:
            break;
    }
    if (entered >= 2 && entered != 6)
        ObjectLog().Message("NPC %s: investigates %s at (%.2f, %.2f, %.2f) (state %d)\n",
                            npc->actorName ? npc->actorName : "?", InvestigatedName(m_Stimulus.entity),
                            m_Stimulus.position.x, m_Stimulus.position.y, m_Stimulus.position.z, entered);
}

// Takes back what EnterInvestigation set up, so that the next state starts from a standing NPC.
void CNpcBehavior::LeaveInvestigation(int32_t left) {
    CNpc* npc = Npc();
    if (!npc) return;
    CAiAgent* actions = npc->GetAiActions(0);
    if (left >= 2) npc->RaiseSituation(kSituationInvestigating);
    // States 2 and 6 only choose the next state and set no mode or speed on entry, so there is
    // nothing to take back.
    if (left != 2 && left != 6) {
        SetMode(actions, 1);
        m_StateMoveMode = 1;
        npc->wantedSpeed = npc->aiWalkSpeed = 0.0f;
    }
    switch (left) {
        case 1:
            npc->ReleaseLook(6);
            if (actions) {
                // The radius itself was not saved, so it is derived from the saved flag: 0.05 if
                // exact arrival was on before, 0.2 if it was off.
                actions->arrivalRadiusOut = m_SavedAccurate ? 0.05f : 0.2f;
                actions->exactArrivalOut = m_SavedAccurate;
                actions->arrivalFlag2Out = m_SavedAccurateAssert;
            }
            break;
        case 4: {
            const Vec4 at = npc->WorldPosition();
            const CAiAgent* agent = npc->GetAiActions(0);
            ObjectLog().Message(
                "NPC %s: stops investigating at (%.2f, %.2f, %.2f) after %.2f s (path %.2f, status %d)\n",
                npc->actorName ? npc->actorName : "?", at.x, at.y, at.z, m_StateTimer,
                agent ? agent->pathParameter : 0.0f, agent ? agent->pathState : 0);
            break;
        }
        case 5:
            npc->ReleaseLook(2);
            break;
        case 7:
            npc->OnFollowStimulusExit();
            break;
        case 8:
            npc->OnReachStimulusExit();
            break;
        default:
            break;
    }
}

// Runs one frame of the current state. A branch that changes state returns at once, so
// DriveInvestigation moves the NPC only for a state that goes on.
void CNpcBehavior::TickInvestigation(int32_t current) {
    CNpc* npc = Npc();
    if (!npc) return;
    const float dt = GameFrameTime();
    const CAiAgent* actions = npc->GetAiActions(0);
    const float pathMeasure = actions ? actions->pathParameter : 0.0f;
    const bool unreachable = actions && actions->pathState == kPathUnreachable;
    const CNpcStimuliInspectionModule* block = StimulusInspection();
    // The settings choose the steps by bit: 0x1 turns to the stimulus (3), 0x2 walks to it (4),
    // 0x4 searches there (5) and 0x8 follows it (7). With 0x6 the path is 2, 4, 5, 6. Without
    // settings no bit is set, and state 2 goes directly to 6.
    const uint32_t steps = block ? block->m_Flags : 0;
    // Reads what DriveInvestigation left on the previous tick, so an arrival is acted on one tick
    // after it happens. A walk just begun has busy set and cannot count as arrived.
    const bool arrived = !npc->moveOrder.busy && npc->moveOrder.reached;
    if (current >= 2) npc->RaiseSituation(kSituationInvestigating);
    // State 6 is left out because it is where this sends the NPC. Without that exception a
    // vanished source would enter 6 again and again and never resume the earlier state.
    if (current >= 2 && current != 6 && SourceGone(m_Stimulus)) return SetState(6);
    switch (current) {
        case 1: {
            m_StateSpeed = m_MoveData.m_FallBackSpeed >= 0.0f ? m_MoveData.m_FallBackSpeed : AiSpeed(*npc);
            m_StateTimer += dt;
            if (arrived || pathMeasure > kPathMeasureLimit ||
                (unreachable && m_StateTimer > kFallBackUnreachableLimit)) {
                // With -1 there is no saved state to go back to, and state 1 simply stays in
                // force.
                if (m_ReturnState != -1) ReturnToSavedState();
                return;
            }
            // Without a team zone every place is inside it: where the NPC first stood in its zone, else
            // its anchor.
            if (npc->wasInsideZone && npc->firstZonePositionSet)
                SendMoveOrder(*npc, npc->firstZonePosition);
            else if (npc->wasInsideZone)
                SendMoveOrder(*npc, npc->lastZonePosition);
            else if (m_AnchorValid)
                SendMoveOrder(*npc, m_Anchor);
            break;
        }
        case 2:
            // Following takes both the stimulus flag and the step bit. It is tested before the
            // memory entry below, so a followed stimulus is not recorded here.
            if ((m_Stimulus.flags & kFollowable) && (steps & 0x8)) return SetState(7);
            {
                // Flag 0x10 is enough alone, while 0x4 and 0x2 count only together. Flags 0x6 give
                // 2.0 below, and 0x4 alone gives 10.0.
                const bool shortLived =
                    (m_Stimulus.flags & 0x10) || ((m_Stimulus.flags & 0x4) && (m_Stimulus.flags & 0x2));
                npc->stimulusMemory[0].Add(m_Stimulus, shortLived ? 2.0f : 10.0f);
            }
            if (steps & 0x1) return SetState(3);
            if (steps & 0x2) return SetState(4);
            if (steps & 0x4) return SetState(5);
            return SetState(6);
        case 3:
            RequestFacing(*npc, m_Stimulus.position);
            npc->SetTargetPoint(kLookPriority, kLookParameter, m_Stimulus.position);
            // DriveInvestigation clears busy and sets done once the body points at the stimulus,
            // so this waits for at least one drive after entry.
            if (npc->facingRecord.busy || !npc->facingRecord.done) break;
            if (steps & 0x2) return SetState(4);
            if (steps & 0x4) return SetState(5);
            return SetState(6);
        case 4:
            npc->SetTargetPoint(kLookPriority, kLookParameter, m_Stimulus.position);
            m_StateTimer += dt;
            // Running out of time ends the investigation outright, while arriving or giving up on
            // the path below still allows a search on the spot.
            if (block && m_StateTimer >= block->m_MaximumDuration) return SetState(6);
            // The walk goes on while the NPC has not arrived, the path measure is at most 8 and
            // the target is reachable. An unreachable path is tolerated for a while: at 9 s the
            // NPC keeps trying, at 10.5 s it stops.
            if (!arrived && pathMeasure <= kPathMeasureLimit &&
                (!unreachable || m_StateTimer <= kUnreachableLimit))
                break;
            if (steps & 0x4) return SetState(5);
            return SetState(6);
        case 5:
            m_StateTimer += dt;
            if (block && m_StateTimer >= block->m_MaximumDuration) return SetState(6);
            // The NPC stands and keeps turning to new points. Nothing in this case finishes the
            // search by itself; the duration limit above does.
            RequestFacing(*npc, npc->GetLookAroundPoint());
            npc->SetTargetPoint(kLookPriority, kLookParameter, npc->GetHeadLookPoint());
            break;
        case 6: {
            // The class has the last word on where to resume: the guard behaviour, for one,
            // answers 29 whatever it is asked.
            const int32_t back = GetEntryState(m_InvestigationReturnState);
            // Cleared before SetState so that the resumed state does not start with a stale return
            // state.
            m_InvestigationReturnState = -1;
            m_Stimulus.flags |= CAiGoal::kMarked;
            return SetState(back);
        }
        case 7:
            npc->SetTargetPoint(kLookPriority, kLookParameter, m_Stimulus.position);
            // Sent again on each tick so that the walk and the turn use the current
            // m_Stimulus.position.
            SendMoveOrder(*npc, m_Stimulus.position);
            RequestFacing(*npc, m_Stimulus.position);
            m_StateTimer += dt;
            // Unlike state 4, this needs settings to continue, and without them it falls through
            // to state 6.
            if (block && m_StateTimer < block->m_MaximumDuration && pathMeasure <= kPathMeasureLimit &&
                (!unreachable || m_StateTimer <= kUnreachableLimit)) {
                if (arrived) {
                    npc->OnFollowStimulusUpdate(m_Stimulus.position);
                    return SetState(8);
                }
                npc->OnFollowStimulusUpdate(m_Stimulus.position);
                break;
            }
            return SetState(6);
        case 8: {
            CDecal* decal = g_DecalManager.FindNearestStimulusDecal(m_Stimulus.position);
            // A non-null position implies a non-null decal, so the single test below covers both
            // before Erode is called.
            const Vec4* at = decal ? decal->GetPosition(true) : nullptr;
            if (!at) return SetState(6);
            const Vec4 me = npc->WorldPosition();
            const float dx = at->x - me.x, dy = at->y - me.y, dz = at->z - me.z, dw = at->w - me.w;
            // The NPC must stay within one unit of the decal. Once it is further away, or no decal
            // is found, the visit is over.
            if (std::sqrt(dx * dx + dy * dy + dz * dz + dw * dw) > 1.0f) return SetState(6);
            // Scaled by the frame time, so the rate is per second and does not depend on the frame
            // rate.
            decal->Erode(dt * npc->GetDecalConsumeRate());
            npc->OnReachStimulusUpdate(*at);
            break;
        }
        default:
            break;
    }
    DriveInvestigation(current);
}

// These states walk the NPC straight to the move order at the state's speed, turn it toward the facing
// point when standing, and mark the order reached and the facing done. They do not walk by the AI's path
// yet: the spot an NPC investigates is often where the hero stands, and the path follower stops short of
// whatever stands on it (the Sentry stood 2.3 m from the heard spot), where the straight walk reaches it.
void CNpcBehavior::DriveInvestigation(int32_t current) {
    CNpc* npc = Npc();
    // The hooks called during the tick may have changed the state, and orders for the old one must
    // not be written over the new one.
    if (!npc || state != current) return;
    const Vec4 at = npc->WorldPosition();
    // Only the horizontal offset counts, so a goal above or below the NPC counts as reached once
    // it stands under or over it.
    const Vec4 to = {npc->moveOrder.destination.x - at.x, 0, npc->moveOrder.destination.z - at.z, 0};
    const float left = std::sqrt(to.x * to.x + to.z * to.z);
    const bool moving = m_StateMoveMode == 2 && left > kArrival;
    npc->aiWalkSpeed = 0.0f;
    if (moving) {
        npc->wantedMoveDirection = {to.x / left, 0, to.z / left, 0};
        // While walking the NPC faces where it goes, and the facing point is used only once it
        // stands.
        npc->wantedFaceDirection = npc->wantedMoveDirection;
        npc->wantedSpeed = m_StateSpeed;
        npc->moveOrder.reached = 0;
    } else {
        npc->wantedSpeed = 0.0f;
        // Reported only in walking mode. In a standing state the flag keeps its value, since no
        // walk was asked for.
        if (m_StateMoveMode == 2) npc->moveOrder.reached = 1;
    }
    npc->moveOrder.busy = 0;
    if (moving) return;
    Vec4 face = {npc->facingRecord.point.x - at.x, 0, npc->facingRecord.point.z - at.z, 0};
    const float length = std::sqrt(face.x * face.x + face.z * face.z);
    // Directly on the point there is no direction to turn to, and dividing by the length would
    // blow up. The else branch then counts the turn as done.
    if (length > 1e-3f) {
        face = {face.x / length, 0, face.z / length, 0};
        npc->wantedFaceDirection = face;
        const Vec4 forward = npc->worldMatrix.r[2];
        // The dot product is the cosine of the angle still to turn for a level heading: 10 degrees
        // off gives about 0.985 and is done, 20 degrees gives about 0.94 and is not.
        npc->facingRecord.done = forward.x * face.x + forward.z * face.z > kFacingCosine ? 1 : 0;
    } else {
        npc->facingRecord.done = 1;
    }
    npc->facingRecord.busy = 0;
}
