/*
 * Implements four behaviours: a plain one that can stop its owner's body, one that moves the owner
 * along a path, one that sets off an explosion and one that asks an NPC to attack. Path motions
 * and explosions come from installed reader functions; without a reader the pointer stays null and
 * the behaviour runs without it. Overrides of Init and Begin call their base first, since it
 * resolves the owner or starts the scripts, while Term and End call it last, so that the owner is
 * still there.
 */
#include "game/objects/behaviors/simple_behaviors.h"

#include "engine/physics/controllers/phys_controller.h"
#include "engine/platform/math/mathlib.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/objects/entities/entity.h"
#include "game/objects/entities/entity_world.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/object_host.h"
#include "game/resources/banks/resource_bank.h"

namespace {

// The state records of the simple behaviours: no flags.
constexpr CBehaviorStateRecord kNoFlags[3] = {};

// The shared state table has three records, so stateCount may not exceed 3, the count EANA uses.
// The default start state of 0 means that SetSubBehavior turns a start of -1 into state 0.
template <class T>
constexpr CBehaviorClassDesc SimpleBehaviorClass(const char* code, uint32_t stateCount) {
    return {
        .code = MakeClassCode(code),
        .defaultStartState = 0,
        .parent = &CEntityBehavior::s_ClassDesc,
        .entityClass = &CEntity::s_ClassDesc,
        .stateCount = stateCount,
        .size = sizeof(T),
        .factory = &ConstructIn<CBehavior, T>,
        .destroy = &DestroyIn<CBehavior>,
        .stateTable = kNoFlags,
    };
}

PathMotionReader s_pathMotionReader = nullptr;
ExplosionReader s_explosionReader = nullptr;

constexpr uint32_t kUpdateList = 2;

void SetBodyVelocities(oxPhysController& body, const Vec4& linear, const Vec4& angular) {
    body.SetLinearVelocity(linear);
    body.SetAngularVelocity(angular);
}

// A total of 0 or less returns the raw value, so an empty path causes no division by zero. A value
// of 5 out of 20 gives 0.25 when normalised and 5 otherwise.
float Normalised(float value, float total, bool normalised) {
    return normalised && total > 0.0f ? value / total : value;
}

}  // namespace

void SetPathMotionReader(PathMotionReader reader) {
    s_pathMotionReader = reader;
}

IFollowedPathMotion* ReadPathMotion(CResourceBank* bank, const oxXMBNode& node) {
    return s_pathMotionReader ? s_pathMotionReader(bank, node) : nullptr;
}

void SetExplosionReader(ExplosionReader reader) {
    s_explosionReader = reader;
}

CBehaviorClassDesc CBhvETST::s_ClassDesc = SimpleBehaviorClass<CBhvETST>("ETST", 1);
CBehaviorClassDesc CBhvFollowPath::s_ClassDesc = SimpleBehaviorClass<CBhvFollowPath>("ETFP", 2);
CBehaviorClassDesc CBhvExplosion::s_ClassDesc = SimpleBehaviorClass<CBhvExplosion>("LPXE", 1);
CBehaviorClassDesc CBhvAskNPCAttack::s_ClassDesc = SimpleBehaviorClass<CBhvAskNPCAttack>("EANA", 3);

uint32_t ReadBaseFlags(const oxXMBNode& node) {
    return static_cast<uint32_t>(XmbReadInt(node, "BaseFlags", 0));
}

void CBhvETST::Load(CResourceBank* owner, const oxXMBNode& node) {
    CEntityBehavior::Load(owner, node);
    baseFlags = ReadBaseFlags(node);
}

void CBhvETST::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    CEntityBehavior::Begin(previous, startState, arguments);
    if ((baseFlags & kStopBodyOnBegin) && owner && owner->body &&
        owner->body->IsInWorld(oxPhysController::ManagerWorld()))
        SetBodyVelocities(*owner->body, kVec4Zero, kVec4Zero);
}

void CBhvFollowPath::Load(CResourceBank* owner, const oxXMBNode& node) {
    CBhvETST::Load(owner, node);
    options = static_cast<uint32_t>(XmbReadInt(node, "Options", 0));
    if (s_pathMotionReader && node.FindChild("PathDescription") >= 0)
        motion = s_pathMotionReader(owner, node.GetChildByName("PathDescription"));
    draggedBodyId = ReadPropertyU64(node, "DraggedBody");
}

void CBhvFollowPath::Init() {
    CBhvETST::Init();
    if (motion) motion->Resolve(bank);
}

void CBhvFollowPath::Term() {
    draggedBody = nullptr;
    if (motion) motion->ClearPath();
    CBhvETST::Term();
}

void CBhvFollowPath::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    CBhvETST::Begin(previous, startState, arguments);
    if (!owner) return;
    // Clears what scripts may have left from an earlier run: an old destination or pause would
    // otherwise steer the new one.
    scriptState = kScriptMoving;
    destinationSet = 0;
    pauseDuration = pauseElapsed = 0.0f;
    if (motion) {
        motion->Restart();
        owner->SetBodyMotion(*motion, draggedBodyId);
    }
    // The qualified call asks CEntity's own rule, even where the entity's class overrides it. When
    // that rule already allows the list, forcedUpdate is not set and End leaves the permission bit
    // alone.
    if (owner->CEntity::CanJoinList(kUpdateList)) return;
    // An entity kept out of its lists outside its cinematics is let into the pass only while a layer
    // cinematic plays.
    if (owner->IsViewActive(1) || !(owner->options & kEntityOptionCinematicLists))
        owner->AllowListC(kUpdateList);
    forcedUpdate = 1;
}

void CBhvFollowPath::End(CBehavior* next) {
    if (owner) {
        if (forcedUpdate) {
            forcedUpdate = 0;
            // Clears bit 2, value 4: permissions of 0x7 become 0x3. This happens only after a
            // Begin that set forcedUpdate.
            owner->permissionsC &= ~(1u << kUpdateList);
        }
        owner->SetBodyVelocity(draggedBodyId);
    }
    CBhvETST::End(next);
}

// Takes one of three ways: towards a set destination, along the path in state kFollowing, or
// holding the place while paused, stopped or already arrived. The destination comes first and
// ignores the state, so a script can move the follower again after kArrived. The base runs last,
// so a sub-behaviour updates after the owner has been placed.
void CBhvFollowPath::Update() {
    if (owner && motion) {
        const float dt = GameFrameTime();
        if (scriptState == kScriptMoving && destinationSet) {
            // Reaching a destination stops the script state only: no path-finished message goes
            // out and the destination stays set, so a later FollowPathMove heads for it again.
            if (motion->MoveTowardsTime(dt, destination)) scriptState = kScriptStopped;
            owner->PlaceBody(*motion, 0.0f, draggedBody);
        } else if (scriptState == kScriptMoving && state == kFollowing) {
            motion->SyncTime(dt);
            owner->PlaceBody(*motion, 0.0f, draggedBody);
            if (motion->IsFinished()) {
                if (owner->body) {
                    const bool rest = (options & kStopAtEnd) != 0;
                    SetBodyVelocities(*owner->body, rest ? kVec4Zero : motion->LinearVelocity(),
                                      rest ? kVec4Zero : motion->AngularVelocity());
                }
                SetState(kArrived);
                scriptState = kScriptStopped;
                // Dispatched after both states are final, so a receiver's call to FollowPathMove
                // or FollowPathPause is not overwritten here.
                CMsgEntPathFinished().Dispatch(owner, owner);
            }
        } else {
            Hold();
            // Nothing is left to follow past the end without a destination.
            if (scriptState == kScriptMoving) scriptState = kScriptStopped;
            if (scriptState == kScriptPaused) {
                pauseElapsed += dt;
                // With a pause of 1 second and frames of 0.25, the fourth update reaches 1.0 and
                // ends the pause; movement starts in the fifth. A duration of 0 or less ends on
                // the first update.
                if (pauseDuration <= pauseElapsed) {
                    scriptState = kScriptMoving;
                    pauseDuration = pauseElapsed = 0.0f;
                }
            }
        }
    }
    CBhvETST::Update();
}

// Places the owner at the motion's current point without advancing its time. Both owner and motion
// must be non-null; Update and TeleportToFollowDestination check them before calling.
void CBhvFollowPath::Hold() {
    if (motion->HasPathData()) owner->PlaceBody(*motion, 0.0f, draggedBody);
}

void CBhvFollowPath::FollowPathMove() {
    scriptState = kScriptMoving;
}

void CBhvFollowPath::FollowPathMoveWithValue(float value) {
    if (motion) motion->SetSpeed(value);
    scriptState = kScriptMoving;
}

// A new pause replaces a running one and counts from zero. The time is counted in Update, so it
// does not advance during UpdatePaused.
void CBhvFollowPath::FollowPathPause(float duration) {
    scriptState = kScriptPaused;
    pauseDuration = duration;
    pauseElapsed = 0.0f;
}

const CAnimPath* CBhvFollowPath::FollowedPath() const {
    return motion ? motion->FollowedPath() : nullptr;
}

int32_t CBhvFollowPath::FollowedWaypoint() const {
    return motion ? motion->WaypointIndex() : 0;
}

void CBhvFollowPath::SetFollowDestination(bool valid, float time) {
    destinationSet = valid ? 1 : 0;
    destination = time;
}

void CBhvFollowPath::TeleportToFollowDestination() {
    if (!destinationSet || !motion) return;
    motion->JumpToTime(destination);
    if (owner) Hold();
}

void CBhvFollowPath::UpdatePaused() {
    if (owner) {
        if (motion) {
            owner->FollowPathOrStop(*motion, draggedBody);
        } else {
            // Only a rigid body has its velocities zeroed here; the attachment flag is raised with
            // or without a body.
            if (owner->body && owner->body->IsType(kPhysKindRigid))
                SetBodyVelocities(*owner->body, kVec4Zero, kVec4Zero);
            owner->stateFlags |= kEntityAttachmentsDue;
        }
    }
    CBhvETST::UpdatePaused();
}

float CBhvFollowPath::GetDistance(bool normalised) const {
    return motion ? Normalised(motion->CurrentDistance(), motion->TotalLength(), normalised) : 0.0f;
}

float CBhvFollowPath::GetTime(bool normalised) const {
    return motion ? Normalised(motion->CurrentTime(), motion->TotalTime(), normalised) : 0.0f;
}

void CBhvExplosion::Load(CResourceBank* owner, const oxXMBNode& node) {
    CBhvETST::Load(owner, node);
    if (s_explosionReader && node.FindChild("ExplosionDesc") >= 0)
        explosion = s_explosionReader(owner, node.GetChildByName("ExplosionDesc"));
}

// Destroy ends the explosion in place, so the pointer is nulled at once: a second ClearRuntime
// then finds nothing to destroy.
void CBhvExplosion::ClearRuntime() {
    if (explosion) explosion->Destroy();
    explosion = nullptr;
    CBhvETST::ClearRuntime();
}

void CBhvExplosion::Init() {
    CBhvETST::Init();
    if (explosion) explosion->Init(bank, owner);
}

void CBhvExplosion::Term() {
    if (explosion) explosion->Term();
    CBhvETST::Term();
}

void CBhvExplosion::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    CBhvETST::Begin(previous, startState, arguments);
    if (explosion) explosion->Explode(0);
}

void CBhvExplosion::End(CBehavior* next) {
    if (explosion &&
        (explosion->State() & (CBehaviorExplosion::kBlasting | CBehaviorExplosion::kHoldingSlots)))
        explosion->ResetSlots();
    CBhvETST::End(next);
}

void CBhvExplosion::Manage() {
    CBhvETST::Manage();
    if (explosion) explosion->UpdateBlastWave();
}

void CBhvAskNPCAttack::Load(CResourceBank* owner, const oxXMBNode& node) {
    CEntityBehavior::Load(owner, node);
    baseFlags = ReadBaseFlags(node);
    ignoreAiPerception = ReadPropertyBool(node, "MustIgnoreAiPerception", 0);
    cheatUntilFirstPerception = ReadPropertyBool(node, "MustCheatUntilFirstPerception", 0);
    lockedByScript = ReadPropertyBool(node, "MustBeLockedByScript", 0);
    npcId = ReadPropertyU64(node, "NPCToAsk");
    attackBehaviorId = ReadPropertyU64(node, "NPCAttackBehavior");
    targetId = ReadPropertyU64(node, "TargetToAttack");
    acceptedExitId = ReadPropertyU64(node, "ExitBehaviorIfMsgAccepted");
    refusedExitId = ReadPropertyU64(node, "ExitBehaviorIfMsgUnaccepted");
}

void CBhvAskNPCAttack::ClearRuntime() {
    ignoreAiPerception = cheatUntilFirstPerception = lockedByScript = 0;
    CEntityBehavior::ClearRuntime();
}

void CBhvAskNPCAttack::Init() {
    CEntityBehavior::Init();
    npc = BehaviorWorld().FindEntity(bank, npcId);
    target = BehaviorWorld().FindEntity(bank, targetId);
    attackBehavior = EntityWorld().FindBehavior(bank, attackBehaviorId);
    acceptedExit = EntityWorld().FindBehavior(bank, acceptedExitId);
    refusedExit = EntityWorld().FindBehavior(bank, refusedExitId);
}

void CBhvAskNPCAttack::Term() {
    npc = target = nullptr;
    attackBehavior = acceptedExit = refusedExit = nullptr;
    CEntityBehavior::Term();
}

// Asks in one call and exits in a later one. SetState leaves kAsking at once, so the request is
// not repeated each frame; the next Manage switches the owner to the exit behaviour, and without
// one the state simply stays. The answer is read from the local request right after Dispatch, so a
// receiver must fill in accepted during that call.
void CBhvAskNPCAttack::Manage() {
    CEntityBehavior::Manage();
    switch (state) {
        case kAsking: {
            CMsgNPCAttack request;
            request.ignoreAiPerception = ignoreAiPerception;
            request.cheatUntilFirstPerception = cheatUntilFirstPerception;
            request.lockedByScript = lockedByScript;
            request.requiredBehavior = attackBehavior;
            request.target.Assign(target);
            // Without an npc nothing is sent, and accepted keeps the value the message was built
            // with, which then picks the next state.
            if (npc) request.Dispatch(owner, npc);
            SetState(request.accepted ? kAccepted : kRefused);
            break;
        }
        case kAccepted:
            if (acceptedExit && owner) owner->SetBehavior(acceptedExit, -1);
            break;
        case kRefused:
            if (refusedExit && owner) owner->SetBehavior(refusedExit, -1);
            break;
        default:
            break;
    }
}
