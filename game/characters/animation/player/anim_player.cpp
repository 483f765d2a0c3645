// The animation player's life cycle, direct plays, layer control and queries.
#include "game/characters/animation/player/anim_player.h"

#include <cmath>
#include <cstring>

#include "engine/anim/anm_player.h"
#include "engine/anim/clip/anm_animation.h"
#include "engine/anim/graph/anm_macro.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/behaviors/actor_behavior.h"
#include "game/objects/registry/object_host.h"

// Plays, seeks, fades and inspects animation layers by one of two routes that IsDirect picks: a
// direct layer works on its own entry in states, a graph layer through the commands under root
// that belong to it. For a direct layer, layers[l].current is the reference asked for and
// states[l] is what really plays; StatePlaysCurrent compares the two, and seeks and time queries
// take effect only when they agree. Init has to come before any layer call, because ValidLayer
// rejects every index while layerCount is 0. Layer 0 also carries the root motion matrices and
// clock, so plays and seeks on it set those anew.
uint64_t AnimRefId(const CAnimRef* ref) {
    if (!ref) return kAnimNoId;
    // Each word passes through uint32_t before it is widened, so a negative low word cannot fill
    // the high half with ones. Words 5 and 1 give 0x0000000100000005; two words of -1 give the
    // same value as kAnimNoId.
    return static_cast<uint64_t>(static_cast<uint32_t>(ref->ids[0])) |
           static_cast<uint64_t>(static_cast<uint32_t>(ref->ids[1])) << 32;
}

uint32_t AnimRefFlags(const CAnimRef* ref) {
    return ref ? ref->anmFlags : 0;
}

namespace {

const uint8_t* AnimationOf(const CAnimRef* ref) {
    return ref ? static_cast<const uint8_t*>(ref->animation) : nullptr;
}

// The animation a library layer state plays: the target of a transition, else the current one.
const uint8_t* StateAnimation(const oxAnmTransitionPlayer& state) {
    // Idle is tested first so that a request left over in the state is not taken for a playing
    // animation.
    if (state.state == oxAnmTransitionPlayer::kIdle) return nullptr;
    return state.state == oxAnmTransitionPlayer::kInTransition ? state.pending.macroData
                                                               : state.current.macroData;
}

// The instance that shows the played animation's time.
const oxAnmMacroInstance& ShownInstance(const oxAnmTransitionPlayer& state) {
    return state.state == oxAnmTransitionPlayer::kInTransition ? state.nextInstance : state.currentInstance;
}

// Time and normalised time of a playing instance from a time (or a normalised time), its length and its
// loop flag.
void PlaceInstance(oxAnmMacroInstance& instance, float value, bool normalised) {
    // With a duration of 2, a time of 5 becomes 1 (ratio 0.5) on a looping instance and 2 (ratio
    // 1) on one that does not loop. A looping instance placed exactly at its length wraps to 0.
    // Negative values are raised to 0 before the wrap, since fmod would keep their sign.
    const float length = instance.duration;
    float time = normalised ? value * length : value;
    if (time < 0.0f) time = 0.0f;
    if (length > 0.0f) {
        if (instance.flags & kAnmMacroLoop)
            time = std::fmod(time, length);
        else if (time > length)
            time = length;
    }
    // Both times are set alike, so the jump itself does not look like a stretch of played time.
    instance.time = time;
    instance.previousTime = time;
    // An instance without a length keeps the time it was given but has ratio 0, which avoids a
    // division by zero.
    instance.ratio = length > 0.0f ? time / length : 0.0f;
    // An instance that had run out counts as unfinished again after a seek; IsLayerFinishing reads
    // this bit when it has no look-ahead.
    instance.state &= ~kAnmMacroEnded;
}

}  // namespace

// ---- Life cycle ------------------------------------------------------------------------------------------

CAnimPlayer::CAnimPlayer() : CAnimPose(kAnimPlayer) {
    // The indices must be in place before Reset below, because StopLayer derives each layer's
    // commandId from its index.
    for (int32_t i = 0; i < static_cast<int32_t>(kAnimMaxLayers); ++i) {
        layers[i].index = i;
        layers[i].fade.rate = 1.0f;
        layers[i].fade.onValue = 1.0f;
        states[i].key = i;
    }
    root.Reset();
    // Inside a constructor this virtual call runs CAnimPlayer's own Reset, not an override in a
    // derived class. layerCount is still 0 here.
    Reset();
}

CAnimPlayer::~CAnimPlayer() {
    // As in the constructor, the virtual call resolves to this class's version, so a derived class
    // must release its own resources itself.
    Clear();
}

void CAnimPlayer::Init(const void* block, oxGfxDisplayInstance* display, uint32_t count, oxAnimLayerRecord*) {
    // The count is forced into 1 to kAnimMaxLayers: 0 becomes 1 and 40 becomes 16, so the fixed
    // arrays are never indexed past their end.
    if (count < 1) count = 1;
    if (count > kAnimMaxLayers) count = kAnimMaxLayers;
    layerCount = static_cast<int32_t>(count);
    // The loop covers all the slots, not just those in use, so that links from an earlier Init
    // with more layers are cut. With 3 layers the chain is 0, 1, 2, then null.
    for (int32_t i = 0; i < static_cast<int32_t>(kAnimMaxLayers); ++i) {
        states[i].key = i;
        states[i].nextPlayer = i + 1 < layerCount ? &states[i + 1] : nullptr;
        layers[i].name[0] = '\0';
        layers[i].index = i;
    }
    modelInstance = display;
    SetSkeleton(static_cast<const uint8_t*>(block));
    Reset();
}

void CAnimPlayer::Clear() {
    requestList.Clear();
    frameList.Clear();
    outputList.Clear();
    root.ReleaseCommands();
    hiddenBones.RemoveAll();
    microSkeletons.RemoveAll();
    modelInstance = nullptr;
    localTransforms = nullptr;
    matrices = nullptr;
    evaluatedTransforms = nullptr;
    // From here on ValidLayer fails for every index, so layer calls do nothing and queries return
    // their defaults until the next Init.
    layerCount = 0;
    PublishPose();
}

// Returns the player to rest but keeps its layer count, skeleton and model instance, so it can
// play again without another Init.
void CAnimPlayer::Reset() {
    for (int32_t i = 0; i < static_cast<int32_t>(kAnimMaxLayers); ++i)
        StopLayer(i);
    SetAnimGraph(nullptr);
    rootReference = previousRoot = currentRoot = kMat44Identity;
    layer0Clock = 0.0f;
    // A plain assignment, so every other player flag is dropped, including the one that marks the
    // root matrices as valid.
    flags = kAnimPlayerFeedPrevious;
    evaluatedTransforms = nullptr;
    speedFactor = 1.0f;
    graph = nullptr;
    root.Reset();
    transitionSelector = nullptr;
    for (float& p : phases)
        p = 0.0f;
}

void CAnimPlayer::SetSkeleton(const uint8_t* block) {
    // A skeleton with exactly kMaxBones bones still passes. A larger one is treated as null, so
    // the player ends up with no skeleton instead of keeping the previous one.
    if (block && oxAnmSkeleton{block}.BoneCount() > oxAnmPose::kMaxBones) {
        ObjectLog().Error("Animation player: a skeleton of %u bones is refused: at most %u\n",
                          oxAnmSkeleton{block}.BoneCount(), oxAnmPose::kMaxBones);
        block = nullptr;
    }
    // The same block again costs nothing. A changed block needs the hidden bones reindexed, since
    // their places depend on the skeleton.
    if (block == skeleton) return;
    skeleton = block;
    hiddenBones.Reindex(block);
}

void CAnimPlayer::FinishPose() {
    // The hidden bones go into the matrices first, so that the base class finishes a pose that
    // already has them applied.
    ApplyHiddenBones(hiddenBones, skeleton, matrices);
    CAnimPose::FinishPose();
}

void CAnimPlayer::DropFrameMemory() {
    // The evaluated pose lies in frame memory, so the pointer must be forgotten along with that
    // memory or it would dangle.
    evaluatedTransforms = nullptr;
    CAnimPose::DropFrameMemory();
}

// ---- Direct play -----------------------------------------------------------------------------------------

void CAnimPlayer::RestartRootMotion() {
    // All three matrices return to identity together and the valid flag is cleared, so no movement
    // is measured between the old animation's root and the new one's.
    rootReference = previousRoot = currentRoot = kMat44Identity;
    flags &= ~kAnimPlayerRootMotionValid;
    layer0Clock = 0.0f;
}

bool CAnimPlayer::StatePlaysCurrent(int32_t layer) const {
    if (!ValidLayer(layer)) return false;
    // The comparison is by animation data, not by reference, so two references to the same data
    // count as equal. A state that plays nothing gives false even when the layer's current
    // reference is null too.
    const uint8_t* playing = StateAnimation(states[layer]);
    return playing && playing == AnimationOf(layers[layer].current);
}

// Makes a reference the current one of a direct layer, sets up the fade for layers above 0, then
// hands the animation to the layer's library state. A null reference stops layer 0 at once, while
// a higher layer fades out first. Asking for the reference that is already current does nothing:
// it neither restarts the animation nor calls the listener.
void CAnimPlayer::PlayLayerAnim(const CAnimRef* ref, int32_t l, CAnimTrackListener* listener) {
    if (!ValidLayer(l) || !IsDirect(l)) return;
    CAnimLayer& layer = layers[l];
    if (ref == layer.current) return;
    layer.previous = layer.current;
    layer.previousId = layer.currentId;
    // The play settles any outstanding request, so GetRequestedId reports kAnimNoId until a new
    // one is made.
    layer.pending = nullptr;
    layer.nextRequestId = kAnimNoId;
    layer.current = ref;
    layer.currentId = AnimRefId(ref);
    layer.flags |= kAnimLayerChanged;
    if (l == 0) RestartRootMotion();
    const uint8_t* animation = AnimationOf(ref);
    if (animation && l != 0) {
        // The layer's blend mode is 4 for an additive animation and 1 for any other; 0 means that
        // the layer has not been blended in yet.
        const int32_t wanted = (AnimRefFlags(ref) & kAnmFlagAdditive) ? 4 : 1;
        if (layer.blendMode == 0) {
            layer.blendMode = wanted;
            layer.fade.StartIn(layer.blendInTime);
        } else if (layer.blendMode != wanted) {
            // The mode cannot switch while the layer has weight without a visible jump. The new
            // mode waits in pendingBlendMode while the layer fades out, and UpdateLayerFade takes
            // it over at the bottom and fades back in.
            layer.pendingBlendMode = wanted;
            layer.fade.StartOut(layer.blendOutTime);
        } else if (layer.pendingBlendMode != 0) {
            // The layer was fading out towards another mode and the new animation wants the
            // present one after all, so the switch is cancelled and the layer fades in again.
            layer.pendingBlendMode = 0;
            layer.fade.StartIn(layer.blendInTime);
        }
        // A step of zero time passes the new fade's weight and mode to the library state now,
        // before the next frame's update.
        UpdateLayerFade(l, 0.0f);
    }
    if (animation) {
        oxAnmPlayRequest request;
        request.layerKey = l;
        request.animationId = ref->ids[0];
        request.macroType = kAnmMacroPlay2;
        request.macroData = animation;
        // Loops unless the reference plays once (bit 0) or non-looping over its loop length (bit 1).
        request.macroFlags = (ref->BuildPlayDescriptor(l).flags & kAnimPlayLoop) ? kAnmMacroLoop : 0u;
        states[l].Play(request);
    } else if (l == 0) {
        StopLayer(0);
    } else {
        layer.fade.StartOut(layer.blendOutTime);
        // With no mode pending, the end of this fade-out makes UpdateLayerFade stop the layer. A
        // mode left here would bring it back in.
        layer.pendingBlendMode = 0;
        UpdateLayerFade(l, 0.0f);
    }
    if (listener) listener->CloseKey(l);
}

// Advances a layer's fade by dt and copies the result into the library state as combine weight and
// mode. Layer 0 is left out because it is the base and does not fade. When the fade is at rest and
// reports no event, the state keeps its last values.
void CAnimPlayer::UpdateLayerFade(int32_t l, float dt) {
    if (l < 1 || !ValidLayer(l)) return;
    CAnimLayer& layer = layers[l];
    oxAnmTransitionPlayer& state = states[l];
    // The rate is read before Update because the turn-round below needs the rate of the fade that
    // is just ending.
    const float rateBefore = layer.fade.rate;
    const int32_t event = layer.fade.Update(dt, nullptr);
    if (event == CFadeState::kReachedOn) {
        state.combineMode = static_cast<uint32_t>(layer.blendMode);
        state.combineWeight = 1.0f;
    } else if (event == CFadeState::kReachedOff) {
        if (layer.pendingBlendMode == 0) {
            StopLayer(l);
        } else {
            // The inverse of the rate is a time, so the way in lasts as long as the way out at
            // that rate: a rate of 4 gives 0.25 seconds. A rate of 0 gives a time of 0 instead of
            // a division by zero.
            layer.fade.StartIn(rateBefore > 0.0f ? 1.0f / rateBefore : 0.0f);
            layer.blendMode = layer.pendingBlendMode;
            layer.pendingBlendMode = 0;
            state.combineWeight = layer.fade.GetLevel();
            // Blend mode 1 is combined as 3 while its weight is partial and becomes 1 once the
            // fade reaches full weight; mode 4 is passed on unchanged.
            state.combineMode = layer.blendMode == 1 ? 3u : static_cast<uint32_t>(layer.blendMode);
        }
    } else if (layer.fade.state == CFadeState::kFadingIn || layer.fade.state == CFadeState::kFadingOut) {
        state.combineWeight = layer.fade.GetLevel();
        state.combineMode = layer.blendMode == 1 ? 3u : static_cast<uint32_t>(layer.blendMode);
    }
}

void CAnimPlayer::StopLayer(int32_t l) {
    // The check is against the array size, not ValidLayer, because Reset stops every slot, even
    // from the constructor when layerCount is 0.
    if (l < 0 || l >= static_cast<int32_t>(kAnimMaxLayers)) return;
    oxAnmTransitionPlayer& state = states[l];
    state.Reset();
    state.current = oxAnmPlayRequest{};
    // The fresh request has lost the layer's key, so it is written back.
    state.current.layerKey = l;
    state.pending = oxAnmPlayRequest{};
    CAnimLayer& layer = layers[l];
    layer.previousId = layer.currentId = layer.nextRequestId = kAnimNoId;
    // Clearing all the flags drops the hold and direct marks too: on a player with a graph, the
    // layer then counts as a graph layer.
    layer.flags = 0;
    layer.current = layer.previous = layer.pending = nullptr;
    layer.fade = CFadeState();
    layer.fade.rate = 1.0f;
    layer.fade.onValue = 1.0f;
    layer.blendMode = layer.pendingBlendMode = 0;
    layer.blendInTime = layer.blendOutTime = 0.0f;
    // Each layer starts in its own range of a hundred command ids; layer 3 starts at 300.
    layer.commandId = layer.index * 100;
}

void CAnimPlayer::SetNextRequest(int32_t l, uint64_t id) {
    if (!ValidLayer(l)) return;
    layers[l].nextRequestId = id;
    // GetRequestedId prefers a pending reference to the id, so an old one left here would hide the
    // new request.
    layers[l].pending = nullptr;
}

void CAnimPlayer::SetLayerSpeed(float speed, int32_t l) {
    if (!ValidLayer(l)) return;
    if (!IsDirect(l)) {
        // A graph layer has no single clock to set, so the speed goes to each command that belongs
        // to the layer.
        ForLayerCommands(l, [&](oxAnmCmd* command) {
            oxAnmCmdParam record;
            record.SetF(0, speed);
            command->GetParam(kAnmParamSetSpeed, record);
        });
        return;
    }
    states[l].speed = speed;
}

void CAnimPlayer::HoldLayer(int32_t l) {
    if (!ValidLayer(l) || (layers[l].flags & kAnimLayerHold)) return;
    layers[l].flags |= kAnimLayerHold;
    // Only a direct layer is stopped here; for a graph layer the call just leaves the flag.
    if (IsDirect(l)) SetLayerSpeed(0.0f, l);
}

void CAnimPlayer::ReleaseLayer(int32_t l) {
    if (!ValidLayer(l) || !(layers[l].flags & kAnimLayerHold)) return;
    layers[l].flags &= ~kAnimLayerHold;
    // Both kinds of layer return to speed 1. A different speed set before the hold is not
    // remembered, so the owner must set it again.
    SetLayerSpeed(1.0f, l);
}

// Seeks without touching the root motion state; SetLayerTime does that as well. A graph layer
// passes the seek to its commands, with a normalised time limited to 0 to 1. A direct layer moves
// only if its state plays the current animation.
void CAnimPlayer::SetLayerTimeRaw(float time, bool normalised, int32_t l) {
    if (!ValidLayer(l)) return;
    if (!IsDirect(l)) {
        if (normalised) time = time < 0.0f ? 0.0f : (time > 1.0f ? 1.0f : time);
        ForLayerCommands(l, [&](oxAnmCmd* command) {
            oxAnmCmdParam record;
            record.w[0] = normalised ? 1 : 0;
            record.SetF(1, time);
            record.w[2] = static_cast<uint32_t>(l);
            command->GetParam(kAnmParamSeek, record);
        });
        return;
    }
    if (!StatePlaysCurrent(l)) return;
    oxAnmTransitionPlayer& state = states[l];
    if (state.state == oxAnmTransitionPlayer::kInTransition) {
        // During a transition, a time in seconds is ignored. A negative normalised value stands
        // for transition progress less 1: -0.25 gives elapsed 0.75 of a duration of 1. Zero or any
        // positive value puts the incoming animation back at its start, whatever its size.
        if (!normalised) return;
        if (time < 0.0f) {
            state.elapsed = time + 1.0f;
            state.transitionDuration = 1.0f;
        } else {
            PlaceInstance(state.nextInstance, 0.0f, false);
        }
        return;
    }
    PlaceInstance(state.currentInstance, time, normalised);
}

void CAnimPlayer::SetLayerTime(int32_t l, float time) {
    if (!ValidLayer(l)) return;
    if (!IsDirect(l)) {
        SetLayerTimeRaw(time, false, l);
        if (l == 0) {
            // The root is not sampled on the graph route, so the matrices go back to identity and
            // are marked invalid, while the clock still follows the seek.
            previousRoot = currentRoot = kMat44Identity;
            flags &= ~kAnimPlayerRootMotionValid;
            layer0Clock = time;
        }
        return;
    }
    if (!StatePlaysCurrent(l)) return;
    // Only a settled state is moved. During a transition the instance stays where it is, but layer
    // 0's root and clock below are still set to the given time.
    if (states[l].state == oxAnmTransitionPlayer::kPlaying)
        PlaceInstance(states[l].currentInstance, time < 0.0f ? 0.0f : time, false);
    if (l == 0) {
        // The root starts from the animation's root transform at that time, so that the next frame's root
        // motion is the move from there.
        const CAnimRef* current = layers[0].current;
        if (current && current->SampleRootMatrix(time, &previousRoot)) {
            flags |= kAnimPlayerRootMotionValid;
            if (current->anmFlags & kAnmFlagRootMotion) previousRoot = Mat44Mul(previousRoot, rootReference);
        } else {
            previousRoot = kMat44Identity;
            flags &= ~kAnimPlayerRootMotionValid;
        }
        // Previous and current start equal, so the seek itself adds no root movement.
        currentRoot = previousRoot;
        layer0Clock = time;
    }
}

// One number carries two meanings: 0 to 1 is a place in the animation, and -1 up to 0 is
// transition progress less 1, so -0.25 means three quarters through the transition.
void CAnimPlayer::SetLayerPhase(int32_t l, float phase) {
    if (!ValidLayer(l)) return;
    if (!IsDirect(l)) {
        if (phase < 0.0f)
            SetTransitionProgress(l, phase + 1.0f);
        else
            SetLayerTimeRaw(phase, true, l);
        return;
    }
    // A settled layer has no transition to place, so a negative phase means the start of the
    // animation. In a transition it passes through to SetLayerTimeRaw, which decodes it.
    if (states[l].state == oxAnmTransitionPlayer::kPlaying && phase < 0.0f) phase = 0.0f;
    SetLayerTimeRaw(phase, true, l);
}

void CAnimPlayer::SetTransitionProgress(int32_t l, float progress) {
    if (!ValidLayer(l) || IsDirect(l)) return;
    ForLayerCommands(l, [&](oxAnmCmd* command) {
        if (command->GetType() != kAnmCmdMixTransType) return;
        auto* fade = static_cast<oxAnmCmdMixTrans*>(command);
        // The offset is the distance from the present elapsed time to the wanted one. With
        // duration 0.4, elapsed 0.1 and progress 0.5 it is 0.1.
        fade->pendingOffset = fade->duration * progress - fade->elapsed;
    });
}

// ---- Queries ---------------------------------------------------------------------------------------------

float CAnimPlayer::GetLayerPhase(int32_t l) const {
    if (!ValidLayer(l)) return 0.0f;
    if (!IsDirect(l)) {
        float phase = 0.0f;
        ForLayerCommands(l, [&](oxAnmCmd* command) {
            oxAnmCmdParam record;
            // When several commands answer, the last one visited decides the phase.
            if (command->GetParam(kAnmParamGetRatio, record)) phase = record.F(0);
        });
        return phase;
    }
    return StatePlaysCurrent(l) ? ShownInstance(states[l]).ratio : 0.0f;
}

float CAnimPlayer::GetLayerLength(int32_t l) const {
    if (!ValidLayer(l)) return 0.0f;
    if (!IsDirect(l)) {
        float length = 0.0f;
        ForLayerCommands(l, [&](oxAnmCmd* command) {
            oxAnmCmdParam record;
            // The longest of the layer's commands gives the length, unlike the phase, where the
            // last answer counts.
            if (command->GetParam(kAnmParamGetLength, record) && record.F(0) > length) length = record.F(0);
        });
        return length;
    }
    return StatePlaysCurrent(l) ? ShownInstance(states[l]).duration : 0.0f;
}

float CAnimPlayer::GetLayerTime(int32_t l) const {
    if (!ValidLayer(l)) return 0.0f;
    // No command is asked for its time; phase 0.5 of a length of 3 gives 1.5 seconds.
    if (!IsDirect(l)) return GetLayerPhase(l) * GetLayerLength(l);
    return StatePlaysCurrent(l) ? ShownInstance(states[l]).time : 0.0f;
}

namespace {

// A clip's root distance forward (+z) over its once length, and that length; false without a root channel.
bool ClipRootRun(const uint8_t* block, float* distance, float* length) {
    const oxAnmAnimation animation{block};
    *length = animation.OnceLength();
    // Written as a negated comparison so that a NaN length is turned away along with zero and
    // negative ones.
    if (!(*length > 0.0f)) return false;
    const uint8_t* data = animation.FirstChannel();
    for (uint32_t i = 0, n = animation.ChannelCount(); i < n; ++i) {
        const oxAnmChannel channel{data};
        if (channel.Type() == kAnmChannelRoot) {
            oxAnmTransform start, end;
            oxAnmEvaluateChannel(channel.data, start, 0.0f);
            oxAnmEvaluateChannel(channel.data, end, *length);
            *distance = end.translation.z - start.translation.z;
            return true;
        }
        data = channel.Next();
    }
    return false;
}

}  // namespace

float CAnimPlayer::GetLayerRootSpeed(int32_t l) const {
    if (!ValidLayer(l)) return 0.0f;
    // A weighted play blends its clips at one ratio: its root covers the weighted mean of their distances
    // in the weighted mean of their lengths.
    float distance = 0.0f, length = 0.0f;
    bool found = false, seen = false;
    auto add = [&](const uint8_t* block, float weight) {
        float d = 0.0f, t = 0.0f;
        if (!block || !ClipRootRun(block, &d, &t)) return;
        // Two clips of weight 0.5 with distances 1 and 3 and lengths 1 and 1.5 sum to 2 over 1.25,
        // a speed of 1.6. The weights need not add up to 1, as their scale cancels in the
        // division. A clip without a root channel adds to neither sum, so it does not slow the
        // result.
        distance += weight * d;
        length += weight * t;
        found = true;
    };
    if (!IsDirect(l)) {
        ForLayerCommands(l, [&](oxAnmCmd* command) {
            const uint32_t type = command->GetType();
            // Only the first command of type 0 or 1 counts. It is marked as seen before its clips
            // are read, so if it has no root channel the result is 0 and later commands are not
            // tried.
            if (seen || (type != 0 && type != 1)) return;
            seen = true;
            oxAnmCmdParam count;
            if (type == 1 && command->GetParam(kAnmParamGetAnimationCount, count)) {
                const auto* weighted = static_cast<const oxAnmCmdPlayWeighted*>(command);
                // The index is held below both the reported count and the command's own count,
                // since it is used for the query and for the weights array.
                for (uint32_t i = 0; i < count.w[0] && i < static_cast<uint32_t>(weighted->count); ++i) {
                    oxAnmCmdParam at;
                    at.w[0] = i;
                    if (weighted->weights[i] > 0.0f && command->GetParam(kAnmParamGetAnimation, at))
                        add(static_cast<const uint8_t*>(at.address), weighted->weights[i]);
                }
                return;
            }
            oxAnmCmdParam at;
            at.w[0] = 0;
            if (command->GetParam(kAnmParamGetAnimation, at))
                add(static_cast<const uint8_t*>(at.address), 1.0f);
        });
    } else if (layers[l].current) {
        add(static_cast<const uint8_t*>(layers[l].current->animation), 1.0f);
    }
    return found && length > 0.0f ? distance / length : 0.0f;
}

bool CAnimPlayer::IsLayerFinishing(int32_t l, float lookAhead) const {
    if (!ValidLayer(l)) return true;
    if (!IsDirect(l)) {
        // Starts true and one command that has not ended turns it false, so a layer whose commands
        // give no answer counts as finishing.
        bool finishing = true;
        ForLayerCommands(l, [&](oxAnmCmd* command) {
            oxAnmCmdParam record;
            record.SetF(1, lookAhead);
            if (command->GetParam(kAnmParamHasEndedOnce, record) && record.w[0] == 0) finishing = false;
        });
        return finishing;
    }
    const oxAnmTransitionPlayer& state = states[l];
    if (state.state == oxAnmTransitionPlayer::kIdle) return true;
    // While the state still plays something other than the current animation, its end says nothing
    // about the current one.
    if (!StatePlaysCurrent(l)) return false;
    const oxAnmMacroInstance& shown = ShownInstance(state);
    // At time 1.8 of 2.0, a look-ahead of 0.3 gives true. The loop flag is not consulted, so a
    // looping animation also gives true near the end of each round.
    if (lookAhead > 0.0f) return shown.time + lookAhead >= shown.duration;
    return (shown.state & kAnmMacroEnded) != 0;
}

bool CAnimPlayer::IsLayerBusy(int32_t l) const {
    // Layer -2 asks about all the layers together. With a graph, direct layers are passed over, so
    // only graph layers can make the answer true.
    if (l == -2) {
        for (int32_t i = 0; i < layerCount; ++i) {
            if (graph && (layers[i].flags & kAnimLayerDirect)) continue;
            if (IsLayerBusy(i)) return true;
        }
        return false;
    }
    if (!ValidLayer(l)) return false;
    if (!IsDirect(l)) {
        bool busy = false;
        // A graph layer is busy as long as a transition command belongs to it.
        ForLayerCommands(
            l, [&](oxAnmCmd* command) { busy = busy || command->GetType() == kAnmCmdMixTransType; });
        return busy;
    }
    // An idle layer without an animation is not busy either.
    return StateAnimation(states[l]) != AnimationOf(layers[l].current);
}

bool CAnimPlayer::IsSynchronised() const {
    if (layerCount < 1) return false;
    if (!IsDirect(0)) {
        // One command that reports it has not ended is enough for false; if none answers, the
        // result is true.
        bool synchronised = true;
        ForLayerCommands(0, [&](oxAnmCmd* command) {
            oxAnmCmdParam record;
            if (command->GetParam(kAnmParamIsEnded, record) && record.w[0] == 0) synchronised = false;
        });
        return synchronised;
    }
    if (!StatePlaysCurrent(0)) return false;
    return (ShownInstance(states[0]).state & kAnmMacroInWrapSpan) != 0;
}

float CAnimPlayer::GetTransitionDuration(int32_t l) const {
    if (!ValidLayer(l)) return 0.0f;
    if (!IsDirect(l)) {
        float duration = 0.0f;
        bool found = false;
        ForLayerCommands(l, [&](oxAnmCmd* command) {
            // The first transition command found gives the duration; later ones are ignored.
            if (found || command->GetType() != kAnmCmdMixTransType) return;
            duration = static_cast<oxAnmCmdMixTrans*>(command)->duration;
            found = true;
        });
        return duration;
    }
    const oxAnmTransitionPlayer& state = states[l];
    if (state.state != oxAnmTransitionPlayer::kInTransition) return 0.0f;
    return state.transitionDuration != -1.0f ? state.transitionDuration : state.c;
}

float CAnimPlayer::GetTransitionProgress() const {
    if (layerCount < 1) return 0.0f;
    if (!IsDirect(0)) {
        float progress = 0.0f;
        bool found = false;
        ForLayerCommands(0, [&](oxAnmCmd* command) {
            if (found || command->GetType() != kAnmCmdMixTransType) return;
            const auto* fade = static_cast<oxAnmCmdMixTrans*>(command);
            progress = fade->duration > 0.0f ? fade->elapsed / fade->duration : 0.0f;
            found = true;
        });
        return progress;
    }
    const oxAnmTransitionPlayer& state = states[0];
    // The duration test also keeps -1, which GetTransitionDuration treats as unset, out of the
    // division. After SetLayerPhase(0, -0.25) in a transition this returns 0.75.
    if (state.state != oxAnmTransitionPlayer::kInTransition || state.transitionDuration <= 0.0f) return 0.0f;
    return state.elapsed / state.transitionDuration;
}

uint64_t CAnimPlayer::GetRequestedId(int32_t l) const {
    if (!ValidLayer(l)) return kAnimNoId;
    // A pending reference outranks the stored id, in the same order as in RequestedRef.
    return layers[l].pending ? AnimRefId(layers[l].pending) : layers[l].nextRequestId;
}

bool CAnimPlayer::IsLayerLooping(int32_t l) const {
    if (!ValidLayer(l)) return true;
    if (!IsDirect(l)) {
        bool looping = false, answered = false;
        ForLayerCommands(l, [&](oxAnmCmd* command) {
            oxAnmCmdParam record;
            if (!command->GetParam(kAnmParamGetPlayMode, record)) return;
            answered = true;
            // One looping command makes the whole layer looping, and a play mode of 0 is the one
            // that loops.
            looping = looping || record.w[0] == 0;
        });
        return looping || !answered;
    }
    if (!StatePlaysCurrent(l)) return true;
    return (ShownInstance(states[l]).flags & kAnmMacroLoop) != 0;
}

namespace {

// The last behaviour down the running behaviour's sub-behaviour links, when it is an actor behaviour.
const CActorBehavior* InnermostActorBehavior(const CActorEntity* actor) {
    const CBehavior* behavior = actor ? actor->runningBehavior : nullptr;
    while (behavior && behavior->subBehavior)
        behavior = behavior->subBehavior;
    // The type is checked before the cast, because the innermost behaviour can be of another kind.
    return IsActorBehavior(behavior) ? static_cast<const CActorBehavior*>(behavior) : nullptr;
}

}  // namespace

const CAnimRef* CAnimPlayer::RequestedRef(int32_t l, const CActorEntity* actor) const {
    if (!ValidLayer(l)) return nullptr;
    if (layers[l].pending) return layers[l].pending;
    const CActorBehavior* behavior = InnermostActorBehavior(actor);
    // With nothing requested the id is kAnimNoId, which reaches the lookup as -1.
    return behavior ? behavior->FindAnim(static_cast<int64_t>(GetRequestedId(l))) : nullptr;
}

bool CAnimPlayer::IsLayerAnimDone(int32_t l, const CActorEntity* actor) const {
    if (!ValidLayer(l) || layers[l].currentId == kAnimNoId || GetRequestedId(l) == kAnimNoId) return false;
    const CAnimRef* current = layers[l].current;
    if (IsDirect(l) && current && current->MarkerCount() != 0 && InnermostActorBehavior(actor)) {
        const CAnimMarker* marker = current->FindMarker(RequestedRef(l, actor));
        // With a marker at 0.6, phase 0.59 is too early and 0.6 is enough. This returns either
        // way, so a layer with a usable marker does not fall back on the end of its animation.
        if (marker && marker->time >= 0.0f) return GetLayerPhase(l) >= marker->time;
    }
    return IsLayerFinishing(l, 0.0f);
}
