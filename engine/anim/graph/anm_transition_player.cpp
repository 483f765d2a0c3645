/*
 * Cross-fades between macro instances and writes the result into the pose of oxAnmEvalState, which
 * the players here share. From idle, Play starts a request at once; while playing it records the
 * request with its A, B and C; during a fade, a request for another animation cuts the fade.
 * Update then drives the states: playing leads to a fade once A allows it, and a finished fade
 * leads back to playing with the target as current. Intermediate poses come from the fixed pool
 * and return to it within the same update.
 */
#include "engine/anim/graph/anm_transition_player.h"

#include "engine/anim/anm_player.h"
#include "engine/anim/oxanimbase.h"

namespace {

bool s_PlayerPoolReported = false;

// The flag is never cleared, so a pool that stays empty logs one line, not one per frame.
void ReportPoolOnce() {
    if (!s_PlayerPoolReported)
        g_oxAnimBase.Error("Animation: the pose pool is exhausted, a transition player step is skipped\n");
    s_PlayerPoolReported = true;
}

// A pool pose holding a copy of the current pose (or the bind pose without one); null when none is free.
oxAnmPose* PoseFromCurrent() {
    // Starting from a copy lets bones that a macro leaves alone keep the value of the pose
    // underneath. The loop starts at -1 to take the root entry along.
    oxAnmPlayer& player = oxAnmEvalState;
    const uint32_t n = player.BoneCount();
    oxAnmPose* pose = oxAnmAllocPose(n, player.bindTable);
    if (!pose) return nullptr;
    if (player.pose) {
        for (int32_t i = -1; i < static_cast<int32_t>(n); ++i) {
            pose->bones[i] = player.pose->bones[i];
            pose->weights[i] = player.pose->weights[i];
        }
    }
    return pose;
}

// Combining: the result pose into the saved current pose, then the result goes back to the pool.
void Combine(uint32_t mode, float weight, oxAnmPose* saved, oxAnmPose* result) {
    oxAnmPlayer& player = oxAnmEvalState;
    // The pose functions below write into player.pose, so the saved pose has to be current before
    // the mode is applied.
    player.pose = saved;
    if (saved && result) {
        switch (mode) {
            case 1:
                oxAnmPoseCopy(player, *result);
                break;
            case 2:
                oxAnmPoseBlendIn(player, *result, 0.5f);
                break;
            case 3:
                oxAnmPoseBlendIn(player, *result, weight);
                break;
            case 4:
                oxAnmPoseAddDifference(player, *result, weight);
                break;
            default:
                break;
        }
    }
    oxAnmFreePose(result);
}

// With a combine mode other than 0, a pose of its own becomes current; the saved one is returned.
struct CombineScope {
    CombineScope(uint32_t mode, float weight) : mode_(mode), weight_(weight) {
        saved_ = oxAnmEvalState.pose;
        if (mode_ == 0) return;
        result_ = PoseFromCurrent();
        if (!result_) {
            ReportPoolOnce();  // written straight into the current pose instead
            return;
        }
        oxAnmEvalState.pose = result_;
    }
    // Runs on early returns too, so the saved pose becomes current again and the pool slot is
    // given back on each path.
    ~CombineScope() {
        if (result_) Combine(mode_, weight_, saved_, result_);
        oxAnmEvalState.pose = saved_;
    }
    CombineScope(const CombineScope&) = delete;
    CombineScope& operator=(const CombineScope&) = delete;

  private:
    uint32_t mode_;
    float weight_;
    oxAnmPose* saved_ = nullptr;
    oxAnmPose* result_ = nullptr;
};

void PrepareTiming(oxAnmMacroInstance& instance) {
    if (!(instance.flags & kAnmMacroTimingFixed)) instance.Update(true, false);
}

}  // namespace

// The key, the list link and A, B, C stay, so the player keeps its place in the host's list. Id -1
// stands for no animation.
void oxAnmTransitionPlayer::Reset() {
    combineMode = 0;
    combineWeight = 1.0f;
    level = 0;
    state = kIdle;
    current.animationId = -1;
    pending.animationId = -1;
    events = 0;
    speed = 1.0f;
}

void oxAnmTransitionPlayer::StartRequest(const oxAnmPlayRequest& request, float startTime) {
    currentTime = 0;
    current = request;
    currentInstance.Init(request.macroType, request.macroData, request.callerWords[0], request.callerWords[1],
                         startTime, false, request.macroFlags);
    pending.animationId = -1;
    state = kPlaying;
}

// Requests are told apart by animationId alone: asking for the playing id again with other data or
// flags does not restart it.
void oxAnmTransitionPlayer::Play(const oxAnmPlayRequest& request) {
    switch (state) {
        case kIdle:
            StartRequest(request, 0.0f);
            break;
        case kPlaying:
            // A repeated request of what plays cancels a change that has not started.
            if (request.animationId == current.animationId)
                pending.animationId = -1;
            else
                RequestTransition(request);
            break;
        case kInTransition:
            RequestTransition(request);
            break;
        default:
            break;
    }
}

void oxAnmTransitionPlayer::RequestTransition(const oxAnmPlayRequest& request) {
    bool cut = false;
    if (state == kInTransition) {
        if (request.animationId == pending.animationId) return;
        // The fade in progress is cut: its target becomes current where it stands.
        const oxAnmPlayRequest target = pending;
        // StartRequest makes the fade's target current at the time it had reached, so the table
        // searched below is the target's, not that of the animation being faded out.
        StartRequest(target, nextInstance.time);
        cut = true;
    }
    const oxAnmTransitionEntry* chosen = nullptr;
    const oxAnmTransitionEntry* any = nullptr;
    // The first entry naming the requested id wins; among -2 entries the last is the fallback.
    // With targets -2, 7, -2, a request for 7 takes the second entry and one for 9 the third.
    for (uint32_t i = 0; current.transitions && i < current.transitionCount; ++i) {
        const oxAnmTransitionEntry& entry = current.transitions[i];
        if (entry.target == request.animationId) {
            chosen = &entry;
            break;
        }
        if (entry.target == -2) any = &entry;
    }
    if (!chosen) chosen = any;
    if (chosen) {
        a = chosen->a;
        b = chosen->b;
        c = chosen->c;
    } else {
        a = oxAnmEvalState.values[0];
        b = oxAnmEvalState.values[1];
        c = oxAnmEvalState.values[2];
    }
    pending = request;
    nextInstance.callerWords[0] = request.callerWords[0];
    nextInstance.callerWords[1] = request.callerWords[1];
    nextTime = 0;
    if (cut) {
        // Only A is replaced; B and C still come from the choice above. The new fade blends from
        // the reference pose, not from the instance just restarted.
        a = kAnmTransFromSnapshot;
        StartTransition();
    }
}

// A positive A sets the current animation to that ratio, and the wait code to its duration;
// UpdateTransition then holds it there by advancing it by 0. Other values leave the instance where
// it is. A positive B is the target's start ratio, so 0.25 starts it a quarter in; otherwise it
// starts at 0.
void oxAnmTransitionPlayer::StartTransition() {
    if (a > 0.0f)
        currentInstance.Init(current.macroType, current.macroData, current.callerWords[0],
                             current.callerWords[1], a, true, current.macroFlags);
    else if (a == kAnmTransWaitForEnd)
        currentInstance.Init(current.macroType, current.macroData, current.callerWords[0],
                             current.callerWords[1], currentInstance.duration, false, current.macroFlags);
    nextInstance.Init(pending.macroType, pending.macroData, pending.callerWords[0], pending.callerWords[1],
                      b > 0.0f ? b : 0.0f, true, pending.macroFlags);
    elapsed = 0;
    state = kInTransition;
}

void oxAnmTransitionPlayer::EndTransition() {
    // Copied first, because StartRequest clears the id in pending. The target goes on from the
    // time it reached during the fade: at 0.3 s it continues from 0.3, not from 0.
    const oxAnmPlayRequest target = pending;
    StartRequest(target, nextInstance.time);
}

void oxAnmTransitionPlayer::ApplyLevel() const {
    // The clamp keeps the cast within 0 to 65535: level 0.5 gives 32767, level 3 gives 65535.
    float l = level < 0.0f ? 0.0f : (level > 1.0f ? 1.0f : level);
    oxAnmEvalState.startLevel = static_cast<uint32_t>(l * 65535.0f);
}

void oxAnmTransitionPlayer::Update(float seconds) {
    events = 0;
    const float step = seconds * speed;
    // A state change within the frame runs the next state's update too; the chain is short (a fade that
    // ends at once leads to playing, which does not lead back without a new request).
    for (int round = 0; round < 4; ++round) {
        bool done = true;
        if (state == kPlaying)
            done = UpdatePlaying(step);
        else if (state == kInTransition)
            done = UpdateTransition(step);
        if (done) break;
    }
}

bool oxAnmTransitionPlayer::UpdatePlaying(float step) {
    currentTime += step;
    ApplyLevel();
    // Tested before the current macro advances: returning false makes Update run the fade with the
    // same step, so the frame's time is not spent twice on the animation.
    if (pending.animationId != -1 && a != kAnmTransWaitForEnd) {
        StartTransition();
        return false;
    }
    PrepareTiming(currentInstance);
    CombineScope scope(combineMode, combineWeight);
    currentInstance.Advance(step);
    if (currentInstance.state & kAnmMacroEnded) {
        events |= kEventEnded;
        // A fade that waited for the end is set up here but takes its first step in the next
        // update.
        if (pending.animationId != -1 && a == kAnmTransWaitForEnd) StartTransition();
    }
    if (currentInstance.state & kAnmMacroInWrapSpan) events |= kEventInWrapSpan;
    if (currentInstance.state & kAnmMacroEnteredWrapSpan) events |= kEventEnteredWrapSpan;
    return true;
}

bool oxAnmTransitionPlayer::UpdateTransition(float step) {
    oxAnmPlayer& player = oxAnmEvalState;
    // The snapshot is read from the reference pose; without one there is nothing to fade from, so
    // the target takes over at once.
    if (a == kAnmTransFromSnapshot && !player.reference) {
        EndTransition();
        return false;
    }
    PrepareTiming(currentInstance);
    PrepareTiming(nextInstance);
    // Needs the durations PrepareTiming has just refreshed. A C that is neither positive nor the
    // keep-running code gives T = 0, which ends the fade at the test below: a hard cut.
    const float T = c > 0.0f ? c : (c == kAnmTransKeepRunning ? nextInstance.duration : 0.0f);
    transitionDuration = T;
    elapsed += step;
    // Tested before the target advances, so the UpdatePlaying that follows adds this frame's step
    // to it just once.
    if (elapsed >= T) {
        EndTransition();
        return false;
    }
    ApplyLevel();
    float rho = T > 0.0f ? elapsed / T : 0.0f;
    CombineScope scope(combineMode, combineWeight);
    // With a combine mode the scope may already hold a pool pose, so a fade can need three at
    // once. If one is lacking, elapsed still counts but neither animation moves; a null p1 matches
    // no slot when freed.
    oxAnmPose* p1 = PoseFromCurrent();
    oxAnmPose* p2 = p1 ? PoseFromCurrent() : nullptr;
    if (!p1 || !p2) {
        ReportPoolOnce();
        oxAnmFreePose(p1);
        return true;
    }
    oxAnmPose* shown = player.pose;

    player.pose = p1;
    if (a == kAnmTransFollowBlend) {
        // The step is scaled so that a full run of the current animation would take w seconds.
        // With durations 1 and 2 at rho 0.5, w is 1.5 and a step of 0.03 becomes 0.02.
        const float w = (1.0f - rho) * currentInstance.duration + rho * nextInstance.duration;
        currentInstance.Advance(w > 0.0f ? currentInstance.duration * step / w : 0.0f);
    } else if (a == kAnmTransKeepRunning) {
        currentInstance.Advance(step);
    } else if (a == kAnmTransFromSnapshot) {
        oxAnmPoseInitFromReference(player, 1.0f);
    } else if (a == kAnmTransFromShown && player.reference) {
        oxAnmPoseInitFromReference(player, kAnmUnset);
        // Blended incrementally: each frame covers only what is left of the fade.
        const float before = elapsed - step > 0.0f ? elapsed - step : 0.0f;
        // The shown pose already contains the earlier steps, so rho is rescaled to what remains.
        // With T = 1 and steps of 0.25, the second frame has rho 0.5 and rho0 0.25, giving 0.25 /
        // 0.75 = 1/3: a third of the remaining three quarters brings the fade to one half.
        const float rho0 = T > 0.0f ? before / T : 0.0f;
        if (rho > 0.0f && rho0 < 1.0f) rho = (rho - rho0) / (1.0f - rho0);
    } else {
        currentInstance.Advance(0.0f);
    }

    player.pose = p2;
    // Must follow the current instance's advance, since the target copies the ratio it has just
    // reached.
    if (b == kAnmTransFollowRatio || b == kAnmTransFollowBlend)
        nextInstance.SetRatio(currentInstance.ratio);
    else if (b == kAnmTransKeepRunning)
        nextInstance.Advance(step);
    else
        nextInstance.Advance(0.0f);
    nextTime = nextInstance.time;

    player.pose = shown;
    if (shown) {
        oxAnmPoseMix(player, *p1, *p2, rho);
        // Replaces the root entry left by oxAnmPoseMix: only the target's root counts, faded in
        // from identity by rho. If the target's is unset, the result is marked unset too, so
        // oxAnmPoseToMatrices reports no root.
        if (p2->weights[-1] == kAnmUnset) {
            shown->weights[-1] = kAnmUnset;
        } else {
            oxAnmTransformInterpolate(shown->bones[-1], kAnmTransformIdentity, p2->bones[-1], rho);
            shown->weights[-1] = 1.0f;
        }
    }
    oxAnmFreePose(p1);
    oxAnmFreePose(p2);
    return true;
}

void oxAnmResetAll(oxAnmTransitionPlayer* first) {
    for (oxAnmTransitionPlayer* p = first; p; p = p->nextPlayer)
        p->Reset();
}

void oxAnmPlayOnLayer(oxAnmTransitionPlayer* first, const oxAnmPlayRequest& request) {
    for (oxAnmTransitionPlayer* p = first; p; p = p->nextPlayer)
        if (p->key == request.layerKey) {
            // Stops at the first match, so a later player with the same key gets nothing.
            p->Play(request);
            return;
        }
}

void oxAnmUpdateAll(oxAnmTransitionPlayer* first, float seconds) {
    // List order matters: a combining player works on the pose the players before it left.
    for (oxAnmTransitionPlayer* p = first; p; p = p->nextPlayer)
        p->Update(seconds);
}
