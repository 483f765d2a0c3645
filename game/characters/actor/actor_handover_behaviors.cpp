/*
 * Lends the actor to a cinematic or to an animation's root motion, then passes it on to a
 * follow-up behaviour. Both behaviours turn their ids into pointers in Init, drop them in Term and
 * report the end from Manage. The cinematic one waits for the leave message before it switches,
 * while the animated move switches right after its report. The animated move also relies on what
 * Begin saved: the start matrix, used for placing and for the logged distance, and the earlier
 * state of an owner option, which End needs to restore it.
 */
#include "game/characters/actor/actor_handover_behaviors.h"

#include <cmath>

#include "engine/anim/anm_player.h"
#include "engine/physics/controllers/phys_controller.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/characters/actor/actor_update_pass.h"
#include "game/objects/actors/actor_anim_driver.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/entities/entity_world.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/motions/cinematic_props.h"
#include "game/objects/registry/object_host.h"

namespace {

// The cinematic keeps what the layer plays; the move plays animation 0.
constexpr CActorBehaviorStateRecord kCinematicStates[1] = {{{0, 0}, -2}};
constexpr CActorBehaviorStateRecord kMoveStates[1] = {{{0, 0}, 0}};

// The shared transition override's resting values; a duration of -1 lets each play choose its own.
constexpr float kOverrideMode = -5.0f;
constexpr float kOverrideDelay = 0.0f;
constexpr float kOverrideFree = -1.0f;

// These values are shared by every play, so a forced duration must be taken back straight after
// the play it is meant for, or later plays would inherit it.
void SetTransitionOverride(float duration) {
    oxAnmEvalState.values[0] = kOverrideMode;
    oxAnmEvalState.values[1] = kOverrideDelay;
    oxAnmEvalState.values[2] = duration;
}

CCinematicScriptControl* Control(CEntity* cinematic) {
    // The cast gives null both for a missing entity and for one that scripts cannot control, so
    // callers need a single test.
    return dynamic_cast<CCinematicScriptControl*>(cinematic);
}

bool SwitchOwner(CEntity* owner, CBehavior* next) {
    // False means that nothing was switched. OnMsgLeaveCinematic depends on this to go on to its
    // second choice.
    if (!owner || !next) return false;
    owner->SetBehavior(next, next->classDesc ? next->classDesc->defaultStartState : -1);
    return true;
}

}  // namespace

CBehaviorClassDesc CActorCinematicBehavior::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("ASCI"),
    .defaultStartState = 0,
    .parent = &CActorBehavior::s_ClassDesc,
    .entityClass = &CActorEntity::s_ClassDesc,
    .stateCount = 1,
    .size = sizeof(CActorCinematicBehavior),
    .factory = &ConstructIn<CBehavior, CActorCinematicBehavior>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = kCinematicStates,
};

CBehaviorClassDesc CActorMoveWithAnimBehavior::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("AMWA"),
    .defaultStartState = 0,
    .parent = &CActorBehavior::s_ClassDesc,
    .entityClass = &CActorEntity::s_ClassDesc,
    .stateCount = 1,
    .size = sizeof(CActorMoveWithAnimBehavior),
    .factory = &ConstructIn<CBehavior, CActorMoveWithAnimBehavior>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = kMoveStates,
};

void RegisterActorHandoverBehaviorClasses() {
    RegisterBehaviorClass(CActorCinematicBehavior::s_ClassDesc);
    RegisterBehaviorClass(CActorMoveWithAnimBehavior::s_ClassDesc);
}

// ---- Cinematic ---------------------------------------------------------------------------------------

void CActorCinematicBehavior::Load(CResourceBank* owner, const oxXMBNode& node) {
    CActorBehavior::Load(owner, node);
    cinematicId = ReadPropertyU64(node, "Cinematic");
    followUpId = ReadPropertyU64(node, "EndOfCinBehavior");
}

void CActorCinematicBehavior::Init() {
    CActorBehavior::Init();
    cinematic = BehaviorWorld().FindEntity(bank, cinematicId);
    followUp = followUpId ? EntityWorld().FindBehavior(bank, followUpId) : nullptr;
}

void CActorCinematicBehavior::Term() {
    cinematic = nullptr;
    followUp = nullptr;
    CActorBehavior::Term();
}

bool CActorCinematicBehavior::CinematicPlaying() const {
    const CCinematicScriptControl* control = Control(cinematic);
    // The script state is a set of bits, so the playing bit is masked out instead of comparing the
    // whole value.
    return control && (control->ScriptState() & CCinematicScriptControl::kPlaying);
}

void CActorCinematicBehavior::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    CActorBehavior::Begin(previous, startState, arguments);
    // A cinematic already under way is left alone, so an actor that joins it late does not ask for
    // a new start.
    if (CCinematicScriptControl* control = Control(cinematic); control && !CinematicPlaying())
        control->ScriptStart();
}

void CActorCinematicBehavior::End(CBehavior* next) {
    // The stop is requested without checking whether the cinematic is playing.
    if (CCinematicScriptControl* control = Control(cinematic)) control->ScriptStop();
    CActorBehavior::End(next);
}

void CActorCinematicBehavior::Manage() {
    CActorBehavior::Manage();
    // Without a controllable cinematic no report is sent, so a missing one is not taken for one
    // that has ended.
    if (Control(cinematic) && !CinematicPlaying() && owner) CMsgEntBehaviorFinished().Dispatch(owner, owner);
}

int32_t CActorCinematicBehavior::OnMsgEnterCinematic(CEntity* sender, CMsgEntEnterCinematic& message) {
    (void)sender, (void)message;
    return 1;
}

int32_t CActorCinematicBehavior::OnMsgLeaveCinematic(CEntity* sender, CMsgEntLeaveCinematic& message) {
    (void)sender, (void)message;
    // The behaviour's own follow-up has priority over the cinematic's record.
    if (SwitchOwner(owner, followUp)) return 1;
    const auto* view = dynamic_cast<const CCinematicView*>(cinematic);
    const CCinEntityRecord* record = view && owner ? view->FindRecord(*owner) : nullptr;
    // The record is the one found for this owner, so actors of one cinematic can go on to
    // different behaviours. With neither choice available the actor keeps its present behaviour.
    if (record) SwitchOwner(owner, record->behavior);
    return 1;
}

void CActorCinematicBehavior::PlayAnim(const CAnimRef* ref, int32_t layer) {
    if (!ref && (layer == 0 || layer == -1)) return;
    CActorBehavior::PlayAnim(ref, layer);
}

// ---- Move with animation -----------------------------------------------------------------------------

void CActorMoveWithAnimBehavior::Load(CResourceBank* owner, const oxXMBNode& node) {
    CActorBehavior::Load(owner, node);
    props = ReadFirstWord(node, "Props", 0);
    followUpId = ReadPropertyU64(node, "EndOfAnimBehavior");
    forcedTransition = XmbReadFloat(node, "ForcedAnimTransitionDuration", kDefaultTransition);
}

void CActorMoveWithAnimBehavior::Init() {
    CActorBehavior::Init();
    followUp = followUpId ? EntityWorld().FindBehavior(bank, followUpId) : nullptr;
}

void CActorMoveWithAnimBehavior::Term() {
    followUp = nullptr;
    CActorBehavior::Term();
}

void CActorMoveWithAnimBehavior::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    CActorBehavior::Begin(previous, startState, arguments);
    reported = false;
    firstFrame = true;
    if (!owner) return;
    // This has to be read before the bit is set below. End clears the bit only if it was clear
    // here, so an owner that already had the option keeps it.
    optionWasClear = !(owner->options & kPlacedOption);
    startMatrix = owner->worldMatrix;
    if (props & kKinematic) {
        owner->options |= kPlacedOption;
        // Only a rigid body changes its motion type, and End restores it under the same test, so
        // "Props" must not change during a run.
        if (owner->body && owner->body->GetType() == kPhysKindRigid)
            owner->body->SetMotionType(kPhysMotionKeyframed);
    }
    listAdded = OpenActorUpdatePass(*owner);
}

void CActorMoveWithAnimBehavior::End(CBehavior* next) {
    CActorBehavior::End(next);
    if (!owner) return;
    CloseActorUpdatePass(*owner, listAdded);
    if (props & kKinematic) {
        if (owner->body && owner->body->GetType() == kPhysKindRigid) owner->body->RestoreMotionType();
        if (optionWasClear) owner->options &= ~kPlacedOption;
    }
    optionWasClear = true;
    // Update leaves the last frame's velocities on the body; with this bit set they do not outlast
    // the behaviour.
    if ((props & kStopBodyAtEnd) && owner->body) {
        owner->body->SetLinearVelocity(kVec4Zero);
        owner->body->SetAngularVelocity(kVec4Zero);
    }
}

void CActorMoveWithAnimBehavior::Update() {
    CActorBehavior::Update();
    CActorAnimDriver* driver = OwnerDriver();
    if (!owner || !driver || !driver->RootMotionValid()) return;
    oxPhysController* body = owner->body;
    if (!(props & kKinematic) && body) {
        Mat44 step;
        // The frame's step is combined with the owner's present matrix, so it is taken from where
        // the actor now stands and in the direction it faces.
        const Mat44 target = Mat44Mul(GetRootMotionMatrix(*driver, step), owner->worldMatrix);
        const float dt = GameFrameTime();
        // A velocity is a distance divided by the frame time, so a frame of no length is skipped.
        // The negated test also catches a NaN.
        if (!(dt > 0.0f)) return;
        if (body->GetType() == kPhysKindRigid) {
            body->MoveTo(target, dt);
            return;
        }
        Vec4 linear, angular;
        // Other kinds of body get the velocities that would reach the target within the frame:
        // 0.03 m in 0.02 s asks for 1.5 m/s.
        PhysComputeVelocityToTarget(kVec4Zero, target, owner->worldMatrix, dt, &linear, &angular);
        body->SetLinearVelocity(linear);
        body->SetAngularVelocity(angular);
        return;
    }
    // Reached for kinematic placement, or when the owner has no body. Applying the accumulated
    // root to the saved start matrix, instead of adding up steps, keeps rounding errors from
    // growing with each frame.
    const Mat44 placed = Mat44Mul(driver->RootMatrix(), startMatrix);
    owner->SetMatrix(placed, false);
    // The body jumps along with the entity, so the two do not drift apart.
    if (body) body->Teleport(placed);
}

void CActorMoveWithAnimBehavior::Manage() {
    CActorBehavior::Manage();
    if (!owner) return;
    const CActorAnimDriver* driver = OwnerDriver();
    // The play that Begin asked for is taken by the player's next update: until then the layer still
    // shows what it played before, or nothing.
    if (driver && firstFrame) {
        firstFrame = false;
        return;
    }
    // Without a driver there is no layer to wait for, and the move counts as done at the first
    // Manage.
    if (driver && !driver->IsLayerFinishing(0, 0.0f)) return;
    // With no follow-up to switch to, this point is reached again in later frames. The message
    // below is then sent each time, but the log line appears once.
    if (!reported) {
        reported = true;
        // This measures the straight line from the start, not the way walked: an offset of (3, 0,
        // 4) logs 5.00 m, and a walk that returns to its start logs 0.00 m.
        const Vec4 moved = Vec4Sub(owner->worldMatrix.r[3], startMatrix.r[3]);
        const float metres = std::sqrt(moved.x * moved.x + moved.y * moved.y + moved.z * moved.z);
        ObjectLog().Message("Move-with-animation %s: done, %.2f m\n", owner->name,
                            static_cast<double>(metres));
    }
    CMsgEntBehaviorFinished().Dispatch(owner, owner);
    // The switch comes last, after the report has gone out and with nothing of this run used
    // afterwards.
    SwitchOwner(owner, followUp);
}

void CActorMoveWithAnimBehavior::PlayAnim(const CAnimRef* ref, int32_t layer) {
    // At 0 or below the shared override is not touched, and the play goes to the base as it is.
    if (!(forcedTransition > 0.0f)) {
        CActorBehavior::PlayAnim(ref, layer);
        return;
    }
    SetTransitionOverride(forcedTransition);
    CActorBehavior::PlayAnim(ref, layer);
    SetTransitionOverride(kOverrideFree);
}
