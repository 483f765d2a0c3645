/*
 * Two variables decide what a frame does here: the behaviour's state, following or finished, and
 * the script state, moving, paused or stopped. From them Update picks free following, travel to a
 * destination time, or holding, and the chosen route places the body and sets the animation
 * weights. Script calls mostly just change the script state, the destination or the motion's
 * speed, so they take effect in the next Update; the teleport places the body at once. Begin has
 * to come before Update, as it restarts the motion and resets what scripts set in an earlier run.
 */
#include "game/characters/actor/actor_follow_path.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/physics/controllers/phys_controller.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/characters/actor/actor_update_pass.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/object_host.h"

namespace {

// Both states play animation 27.
constexpr CActorBehaviorStateRecord kFollowStates[2] = {{{0, 0}, 27}, {{0, 0}, 27}};

// Below this a frame moves nothing measurable: the speed is 0.
constexpr float kSmallestFrame = 1e-6f;

// A total of 0 or less returns the plain value even when a ratio is asked for, which avoids
// dividing by zero. With a total of 20, a value of 5 gives 0.25 normalised and 5 otherwise.
float Normalised(float value, float total, bool normalised) {
    return normalised && total > 0.0f ? value / total : value;
}

void SetBodyVelocities(oxPhysController& body, const Vec4& linear, const Vec4& angular) {
    body.SetLinearVelocity(linear);
    body.SetAngularVelocity(angular);
}

// Carries over the bits, not the number: 1.0f becomes 0x3F800000. Going through memcpy keeps to
// the language's aliasing rules, which a pointer cast would break.
uint32_t FloatWord(float value) {
    uint32_t word;
    std::memcpy(&word, &value, sizeof word);
    return word;
}

}  // namespace

CBehaviorClassDesc CActorFollowPathBehavior::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("AFPA"),
    .defaultStartState = 0,
    .parent = &CActorBehavior::s_ClassDesc,
    .entityClass = &CActorEntity::s_ClassDesc,
    .stateCount = 2,
    .size = sizeof(CActorFollowPathBehavior),
    .factory = &ConstructIn<CBehavior, CActorFollowPathBehavior>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = kFollowStates,
};

void RegisterActorFollowPathBehaviorClass() {
    RegisterBehaviorClass(CActorFollowPathBehavior::s_ClassDesc);
}

bool PathSpeedWeights(float nominal, float speed, uint32_t count, float (&weights)[3]) {
    if (count != 2 && count != 3) return false;
    const float x = nominal > 0.0f ? std::clamp(speed / nominal, 0.0f, 1.0f) : 0.0f;
    if (count == 2) {
        weights[0] = 1.0f - x;
        weights[1] = x;
        return true;
    }
    // Doubling x spreads it over two halves: slowest to middle, then middle to fastest. The three
    // weights add up to 1. For a speed of 1.5 against a nominal 2, x is 0.75 and y is 1.5, which
    // gives 0, 0.5 and 0.5.
    const float y = 2.0f * x;
    weights[0] = std::clamp(1.0f - y, 0.0f, 1.0f);
    weights[1] = 1.0f - std::fabs(1.0f - y);
    weights[2] = std::clamp(y - 1.0f, 0.0f, 1.0f);
    return true;
}

void CActorFollowPathBehavior::Load(CResourceBank* owner, const oxXMBNode& node) {
    CActorBehavior::Load(owner, node);
    options = ReadFirstWord(node, "Options", 0);
    // Without this child the motion stays null. Update tests for that before it calls
    // FollowOneFrame or HoldAndWait, which use the pointer unchecked.
    if (node.FindChild("PathDescription") >= 0)
        motion = ReadPathMotion(owner, node.GetChildByName("PathDescription"));
    draggedBodyId = ReadPropertyU64(node, "DraggedBody");
    preRotation = XmbReadFloat(node, "PreRotation", kDefaultPreRotation);
}

void CActorFollowPathBehavior::Init() {
    CActorBehavior::Init();
    if (motion) motion->Resolve(bank);
    draggedBody = nullptr;
}

void CActorFollowPathBehavior::Term() {
    draggedBody = nullptr;
    // The motion lives in the bank's memory, so it is told to clear its path and is not deleted
    // here.
    if (motion) motion->ClearPath();
    CActorBehavior::Term();
}

void CActorFollowPathBehavior::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    CActorBehavior::Begin(previous, startState, arguments);
    if (!owner) return;
    scriptState = kScriptMoving;
    // A destination or pause left from an earlier run is dropped, so scripts have to set theirs
    // after Begin.
    destinationSet = false;
    pauseDuration = pauseElapsed = 0.0f;
    if (motion) {
        motion->Restart();
        owner->SetBodyMotion(*motion, draggedBodyId);
    }
    // The result is kept because End must pass it back when it closes the update pass.
    listAdded = OpenActorUpdatePass(*owner);
}

void CActorFollowPathBehavior::End(CBehavior* next) {
    if (owner) {
        CloseActorUpdatePass(*owner, listAdded);
        owner->SetBodyVelocity(draggedBodyId);
    }
    CActorBehavior::End(next);
}

void CActorFollowPathBehavior::Update() {
    if (owner && motion) {
        const float dt = GameFrameTime();
        if (state == kFollowing && scriptState == kScriptMoving && !destinationSet) {
            FollowOneFrame(dt);
        } else if (state == kFollowing && scriptState == kScriptMoving) {
            // Arrival stops only the script state. The behaviour remains in its following state
            // and sends no path-finished message, so a script can set it moving again.
            if (motion->MoveTowardsTime(dt, destination)) scriptState = kScriptStopped;
            owner->PlaceBody(*motion, preRotation, draggedBody);
            SetWeights(motion->NominalSpeed(), dt > kSmallestFrame ? motion->StepLength() / dt : 0.0f);
        } else {
            HoldAndWait(dt);
        }
    }
    // The base runs in every case, even without an owner or a motion, and after the weights of
    // this frame have been written.
    CActorBehavior::Update();
}

void CActorFollowPathBehavior::FollowOneFrame(float dt) {
    motion->SyncTime(dt);
    // Speed is the step over the frame time: 0.05 in a frame of 0.02 s is 2.5 per second. A
    // vanishing frame counts as standing still, which keeps the division from blowing up.
    const float speed = dt > kSmallestFrame ? motion->StepLength() / dt : 0.0f;
    owner->PlaceBody(*motion, preRotation, draggedBody);
    // The end is tested after the placement, so the last step is still applied in the frame that
    // finishes the path.
    if (motion->IsFinished()) {
        if (owner->body) {
            const bool rest = (options & kStopAtEnd) != 0;
            SetBodyVelocities(*owner->body, rest ? kVec4Zero : motion->LinearVelocity(),
                              rest ? kVec4Zero : motion->AngularVelocity());
        }
        // Update calls this method only while following, so leaving that state keeps the ending
        // from being repeated. Both states change before the message goes out, and a handler that
        // asks for the script state finds it stopped.
        SetState(kFinished);
        scriptState = kScriptStopped;
        const Vec4& at = owner->worldMatrix.r[3];
        ObjectLog().Message("Path-following %s: path finished at (%.2f, %.2f, %.2f)\n", owner->name,
                            static_cast<double>(at.x), static_cast<double>(at.y), static_cast<double>(at.z));
        CMsgEntPathFinished().Dispatch(owner, owner);
    }
    SetWeights(motion->NominalSpeed(), speed);
}

// Finished, stopped or paused by a script: a path carried by a placement of its own keeps carrying the
// owner, and the weights rest at the slowest animation. A pause ends once it has lasted its duration.
void CActorFollowPathBehavior::HoldAndWait(float dt) {
    if (state != kFollowing && state != kFinished) return;
    // While following, any path data is enough to keep placing the owner. Once finished, only a
    // placement matrix is; otherwise placing it again would override the end velocities the body
    // was given.
    if (state == kFollowing ? motion->HasPathData() : motion->HasPlacementMatrix())
        owner->PlaceBody(*motion, preRotation, draggedBody);
    // A speed of 0 makes the weights (1, 0) or (1, 0, 0).
    SetWeights(1.0f, 0.0f);
    // A move requested after the end is turned back to stopped, as the path is not rewound here.
    if (state != kFollowing && scriptState == kScriptMoving) scriptState = kScriptStopped;
    if (scriptState == kScriptPaused) {
        pauseElapsed += dt;
        // Time is added before the test, so a pause of 0 still costs one held frame. A pause of
        // 0.05 s at 0.02 s a frame ends in the third, when 0.06 has built up.
        if (pauseDuration <= pauseElapsed) {
            scriptState = kScriptMoving;
            pauseDuration = pauseElapsed = 0.0f;
        }
    }
}

void CActorFollowPathBehavior::SetWeights(float nominal, float speed) const {
    if (!OwnerDriver()) return;
    const CAnimRef* ref = GetLayerAnim();
    if (!ref) return;
    float weights[3];
    const uint32_t count = ref->ValueCount();
    // For an animation with any other number of values nothing is written, and it keeps its
    // present weights.
    if (!PathSpeedWeights(nominal, speed, count, weights)) return;
    const uint32_t words[3] = {FloatWord(weights[0]), FloatWord(weights[1]), FloatWord(weights[2])};
    // The reference is the bank's: its values are what the layer's player blends by.
    const_cast<CAnimRef*>(ref)->SetValues(words, count);
}

float CActorFollowPathBehavior::GetPathDistance(bool normalised) const {
    return motion && motion->HasPathData()
               ? Normalised(motion->CurrentDistance(), motion->TotalLength(), normalised)
               : 0.0f;
}

float CActorFollowPathBehavior::GetPathTime(bool normalised) const {
    return motion && motion->HasPathData()
               ? Normalised(motion->CurrentTime(), motion->TotalTime(), normalised)
               : 0.0f;
}

void CActorFollowPathBehavior::FollowPathMoveWithValue(float value) {
    if (motion) motion->SetSpeed(value);
    // This also ends a running pause before its duration is over.
    scriptState = kScriptMoving;
}

void CActorFollowPathBehavior::FollowPathPause(float duration) {
    scriptState = kScriptPaused;
    pauseDuration = duration;
    pauseElapsed = 0.0f;
}

void CActorFollowPathBehavior::SetFollowDestination(bool valid, float time) {
    // Passing false returns a moving actor to free following; the stored time is then ignored.
    destinationSet = valid;
    destination = time;
}

void CActorFollowPathBehavior::TeleportToFollowDestination() {
    if (!destinationSet || !motion) return;
    // The destination stays set and the script state is untouched, so a moving actor goes on in
    // the destination branch of Update.
    motion->JumpToTime(destination);
    if (owner && motion->HasPathData()) owner->PlaceBody(*motion, preRotation, draggedBody);
}
