// The animation player's graph and its frame: the graph set, instantiated and changed by layer requests,
// and the update that advances the layers and evaluates the pose into the frame memory.
#include <algorithm>
#include <cmath>

#include "engine/anim/anm_player.h"
#include "engine/anim/clip/anm_animation.h"
#include "engine/anim/graph/anm_macro.h"
#include "game/characters/animation/player/anim_player.h"
#include "game/objects/actors/actor_entity.h"

// ---- Graph -----------------------------------------------------------------------------------------------

int32_t CAnimPlayer::GetCommandLayer(oxAnmCmd* command) const {
    return oxAnmGetCommandKey(command);
}

// Assigned flag and graph pointer are expected to agree. When the flag is set without a pointer,
// the full teardown runs even if next equals graph, because both would be null and the early
// return would otherwise keep the stale state.
void CAnimPlayer::SetAnimGraph(const oxAnmGraphResource* next) {
    const bool inconsistent = (flags & kAnimPlayerGraphAssigned) && !graph;
    if (next == graph && !inconsistent) return;
    frameList.Clear();
    // Swapping one graph for another skips this teardown: the instantiated flag survives, so the
    // next layer request goes through the merge path and can blend from the old commands instead
    // of starting over.
    if ((graph && !next) || inconsistent) {
        root.ReleaseCommands();
        flags &= ~kAnimPlayerGraphInstantiated;
        root.Reset();
        for (int32_t i = 0; i < static_cast<int32_t>(kAnimMaxLayers); ++i) {
            states[i].Reset();
            layers[i].previous = layers[i].current;
            layers[i].current = nullptr;
        }
        flags &= ~kAnimPlayerGraphAssigned;
    }
    if (next) {
        if (next->NodeCount() == 0) return;  // a graph without a root is ignored
        // Transition states are reset just when no graph was set before; on a swap they keep
        // running.
        if (!graph)
            for (oxAnmTransitionPlayer& state : states)
                state.Reset();
        root.Reset();
        root.InitFromNode(*next, nullptr);
        flags |= kAnimPlayerGraphAssigned;
    }
    graph = next;
}

// The requested mark matters later: ApplyLayerRequest skips request records without it when it
// collects the variables for choosing a transition, although PublishVariables publishes them
// regardless. SetId may yield no record, and the caller then gets null.
CAnimVar* CAnimPlayer::QueueLayerRequest(const char* name, uint32_t low, uint32_t high) {
    CAnimVar* record = requestList.SetId(name, low, high);
    if (record) record->flags |= kAnimVarRequested;
    return record;
}

// Turns an animation id into a variable named after the layer and lets the graph react to it.
// Asking for the id that is already current does nothing, so repeated calls do not restart the
// layer. Direct layers are refused, as they do not play through the graph.
void CAnimPlayer::SetLayerAnimId(int32_t l, uint64_t id, CAnimTrackListener* listener) {
    if (!ValidLayer(l) || IsDirect(l)) return;
    CAnimLayer& layer = layers[l];
    if (layer.currentId == id) return;
    layer.previousId = layer.currentId;
    layer.currentId = id;
    // A direct id change overrides whatever was waiting on this layer, so the queued request and
    // the pending reference are dropped.
    layer.nextRequestId = kAnimNoId;
    layer.pending = nullptr;
    if (l == 0) RestartRootMotion();
    // The 64-bit id travels as two words: 0x0000000500000002 gives low 2 and high 5. The record
    // has to be queued before ApplyLayerRequest, which publishes the lists and compiles the graph
    // against them.
    QueueLayerRequest(layer.name, static_cast<uint32_t>(id), static_cast<uint32_t>(id >> 32));
    ApplyLayerRequest(l);
    if (listener) listener->CloseKey(l);
}

// The request list goes first and the frame list second, so a frame variable overrides a request
// variable of the same name. Callers clear the library's variables beforehand, otherwise values
// from an earlier publication would linger.
void CAnimPlayer::PublishVariables() {
    for (const CAnimVarList* list : {&requestList, &frameList}) {
        // Front to back is newest first: the oldest record goes in first so that a later value wins.
        const CAnimVar* records[CAnimationManager::kVarPoolCapacity];
        uint32_t count = 0;
        // The walk starts at the newest record, so if a list ever outgrew the array the oldest
        // records would be the ones left out.
        for (const CAnimVar* r = list->First(); r && count < CAnimationManager::kVarPoolCapacity; r = r->next)
            records[count++] = r;
        while (count)
            oxAnmSetVarFrom(records[--count]->current);
    }
}

// Compiles the current graph into the given command graph, with this player as context. Success
// needs both an untouched error code of 1 and a non-zero compile result; on failure the partial
// commands are released so that the target holds none. The last* fields are written either way and
// describe the latest attempt. The graph must be set and the variables published before the call.
bool CAnimPlayer::InstantiateGraph(oxAnmCmdGraph& into) {
    into.Reset();
    into.InitFromNode(*graph, nullptr);
    int32_t error[2] = {1, 0};
    const char* missing = nullptr;
    lastCompiled = into.Compile(nullptr, this, error, &missing);
    lastCompileError = error[0];
    lastMissingVariable = missing;
    if (error[0] != 1 || lastCompiled == 0) {
        into.ReleaseCommands();
        return false;
    }
    return true;
}

// The first successful call compiles the graph into root and starts it on state 0, whatever layer
// asked. Later calls compile a second copy into next_ and merge it into root for the requesting
// layer, or rebuild root when the merge would not fit. lastChange tells the outcome and stays
// kGraphChangeNone when a compile or the merge fails.
void CAnimPlayer::ApplyLayerRequest(int32_t l) {
    if (!ValidLayer(l) || IsDirect(l) || !graph) return;
    lastChange = kGraphChangeNone;
    if (!(flags & kAnimPlayerGraphInstantiated)) {
        oxAnmClearVariables();
        PublishVariables();
        if (!InstantiateGraph(root)) return;
        oxAnmPlayRequest request;
        request.layerKey = 0;
        request.animationId = -3;
        request.macroType = kAnmMacroCmdGraph;
        request.macroData = reinterpret_cast<const uint8_t*>(graph);
        // The state receives the address of root itself, so later merges into root reach the
        // running play without another request.
        request.callerWords[1] = reinterpret_cast<uintptr_t>(&root);
        states[0].Play(request);
        outputList.CaptureLibraryVariables();
        // Set after a successful compile, so a failed first attempt is simply tried again by the
        // next layer request.
        flags |= kAnimPlayerGraphInstantiated;
        lastChange = kGraphChangeInstantiated;
        return;
    }
    CAnimLayer& layer = layers[l];
    // Command ids cycle inside a block of one hundred per layer. For index 2, 298 becomes 299, and
    // 299 wraps to 200 because 300 exceeds 2 * 100 + 99. Layers therefore never share an id.
    layer.commandId = layer.commandId + 1 > layer.index * 100 + 99 ? layer.index * 100 : layer.commandId + 1;
    oxAnmClearVariables();
    PublishVariables();
    if (!InstantiateGraph(next_)) return;
    int32_t commands = 0, poses = 0;
    oxAnmTransitionDesc desc = oxAnmTransitionDesc::Inline(kAnmRuleDefaultTransition);
    // This first pass uses the default transition and is read for its command and pose counts; the
    // merge that takes effect is the second TransitTo below, with the chosen transition.
    root.TransitTo(next_, desc, this, l, true, &commands, &poses);
    // The limits differ at the boundary: needing exactly as many poses as are free already forces
    // a rebuild, while exactly kAnmGraphMaxCommands commands still merge.
    if (poses >= static_cast<int32_t>(oxAnmCountFreePoses()) ||
        commands > static_cast<int32_t>(kAnmGraphMaxCommands)) {
        // The merge would not fit: the graph is instantiated afresh, the layer state keeps running.
        next_.ReleaseCommands();
        // Both command sets are given up before compiling again, so the new instance does not
        // compete with them for commands.
        root.ReleaseCommands();
        if (InstantiateGraph(root)) outputList.CaptureLibraryVariables();
        lastChange = kGraphChangeRebuilt;
        return;
    }
    // Transition rules are matched against two sets. A variable that changed from A to B puts A
    // into before and B into after; an unchanged one appears in after alone. Records beyond the
    // capacity of a set are left out.
    oxAnmVarSets sets;
    for (const CAnimVarList* list : {&requestList, &frameList}) {
        for (const CAnimVar* r = list->First(); r; r = r->next) {
            if (list == &requestList && !(r->flags & kAnimVarRequested)) continue;
            if ((r->flags & kAnimVarChanged) && sets.beforeCount < oxAnmVarSets::kCapacity)
                sets.before[sets.beforeCount++] = r->previous;
            if (sets.afterCount < oxAnmVarSets::kCapacity) sets.after[sets.afterCount++] = r->current;
        }
    }
    desc = oxAnmFindTransition(graph->Rules(), graph->RulesSize(), sets);
    // The selector is consulted after the graph's own rules, so it sees the transition they
    // picked.
    if (transitionSelector) transitionSelector->Select(l, sets, desc);
    // When the merge is refused, the changed marks stay on the records, and the next request still
    // sees those variables as changed.
    if (!root.TransitTo(next_, desc, this, l, false, &commands, &poses)) {
        next_.ReleaseCommands();
        return;
    }
    lastTransition = desc.Record().duration;
    lastChange = kGraphChangeMerged;
    ClearChangedVariables();
}

// Drops the changed mark alone; the requested mark stays, so the records keep counting in later
// transition lookups.
void CAnimPlayer::ClearChangedVariables() {
    for (CAnimVarList* list : {&requestList, &frameList})
        for (CAnimVar* r = list->First(); r; r = r->next)
            r->flags &= ~kAnimVarChanged;
}

// ---- Frame -----------------------------------------------------------------------------------------------

void CAnimPlayer::EvaluateLayers(float dt) {
    // The evaluation works through this shared library context. Callers must have set its pose
    // buffer and reference before, and must detach them afterwards.
    oxAnmPlayer& context = oxAnmEvalState;
    if (graph) context.blendMode = 1;
    if (layerCount > 0) oxAnmUpdateAll(&states[0], dt);
}

// One frame runs in a fixed order: fades, clock corrections, variables, frame memory, evaluation,
// root motion, world matrices, then track events. The layers still advance when no matrices could
// be taken, so animation time does not stall for lack of memory, but a missing skeleton or pose
// buffer ends the update early.
void CAnimPlayer::UpdatePlayer(const uint8_t* block, float dt, CAnimTrackListener* listener) {
    SetSkeleton(block);
    const uint32_t n = BoneCount();
    // Layer 0 is the base and has no fade. Fades run on the raw dt, while the layers advance by dt
    // times speedFactor.
    for (int32_t i = 1; i < layerCount; ++i)
        UpdateLayerFade(i, dt);
    float clock0 = GetLayerTime(0);
    for (int32_t i = 0; i < layerCount; ++i) {
        // Taken before evaluation: ReportTrackWindows uses this phase as the start of the window
        // and the phase after evaluation as its end.
        phases[i] = GetLayerPhase(i);
        const bool finishing = IsLayerFinishing(i, 0.0f);
        if (!IsDirect(i)) {
            if ((layers[i].flags & kAnimLayerHold) && !IsLayerBusy(i)) SetLayerSpeed(0.0f, i);
            if (i == 0 && finishing && (flags & kAnimPlayerRootMotionValid) &&
                (flags & kAnimPlayerLoopSync)) {
                // Only a looping play wraps the clock, by its once length; a clip played once holds its
                // last frame.
                bool looping = false;
                float onceLength = 0.0f;
                ForLayerCommands(0, [&](oxAnmCmd* command) {
                    oxAnmCmdParam timing;
                    if (!command->GetParam(kAnmParamGetPlayState, timing)) return;
                    looping = looping || timing.w[2] == 0;
                    onceLength = timing.F(0);
                });
                if (looping && onceLength > 0.0f) {
                    // layer0Clock was stored last frame without wrapping, so the overshoot
                    // survives the loop: a clock of 2.3 over a length of 2.0 restarts at 0.3, not
                    // at 0.
                    clock0 = std::fmod(layer0Clock, onceLength);
                    SetLayerTime(0, clock0);
                }
            }
        } else if (finishing && (AnimRefFlags(layers[i].current) & kAnmFlagSynchronised)) {
            const float length = GetLayerLength(i);
            // Guards fmod against a zero length, which would yield NaN and spread into the layer
            // time.
            if (length > 0.0f) {
                clock0 = std::fmod(layer0Clock, length);
                // The layer takes the clock it keeps (not a remainder of it by itself).
                SetLayerTime(i, clock0);
            }
        }
    }
    const float step = dt * speedFactor;
    oxAnmSetCurrentSkeleton(skeleton);
    oxAnmClearVariables();
    // Evaluation sees just the frame variables; the request variables take part when the graph is
    // compiled.
    for (const CAnimVar* r = frameList.First(); r; r = r->next)
        oxAnmSetVarFrom(r->current);
    localTransforms = nullptr;
    matrices = skeleton ? g_AnimationManager.TakeMatrices(n) : nullptr;
    if (!matrices) ++framesWithoutMemory;
    // Published before the early returns, so without matrices the actor reads a null pose and a
    // bone count of 0 rather than last frame's pointer.
    PublishPose();
    if (!skeleton || !n) return;
    oxAnmPlayer& context = oxAnmEvalState;
    oxAnmPose* buffer = oxAnmAllocPose(n, context.bindTable);
    if (!buffer) {
        ++framesWithoutPose;
        return;
    }
    previousRoot = currentRoot;
    // Identity stands in until the evaluation proves that a root channel was written.
    currentRoot = kMat44Identity;
    // Last frame's result feeds this evaluation when the flag asks for it, so it must be picked up
    // before evaluatedTransforms is replaced below.
    context.reference =
        evaluatedTransforms && (flags & kAnimPlayerFeedPrevious) ? evaluatedTransforms : nullptr;
    // Kept unwrapped on purpose for the fmod corrections at the start of the next frame.
    layer0Clock = clock0 + step;
    context.pose = buffer;
    context.matrices = nullptr;
    context.rootMatrix = nullptr;
    EvaluateLayers(step);
    // Without this frame's matrices the player has no pose to give (nothing is skinned or read from it):
    // its transforms would only take the frame memory the players after it need.
    evaluatedTransforms = matrices ? g_AnimationManager.TakeTransforms(n) : nullptr;
    if (evaluatedTransforms) std::copy(buffer->bones, buffer->bones + n, evaluatedTransforms);
    // A second copy: localTransforms may be modified after the evaluation without altering what
    // the next frame receives as its reference.
    localTransforms = matrices ? g_AnimationManager.TakeTransforms(n) : nullptr;
    if (localTransforms) std::copy(buffer->bones, buffer->bones + n, localTransforms);
    context.reference = nullptr;
    // Index -1 is the root motion channel, stored ahead of bone 0. An unset weight means that
    // nothing wrote it this frame, so the root matrix stays identity.
    if (buffer->weights[-1] != kAnmUnset) {
        flags |= kAnimPlayerRootMotionValid;
        currentRoot = oxAnmChannelMatrix(buffer->bones[-1]);
        // Without a graph, a root motion clip on layer 0 is taken relative to rootReference, but
        // yields no movement while the layer is busy.
        if (!graph && (AnimRefFlags(layers[0].current) & kAnmFlagRootMotion))
            currentRoot = IsLayerBusy(0) ? kMat44Identity : Mat44Mul(currentRoot, rootReference);
    } else {
        flags &= ~kAnimPlayerRootMotionValid;
    }
    ComputeWorldPose(*this);
    if (listener) {
        ReportTrackWindows(*listener);
    } else {
        // ReportTrackWindows clears this mark itself; without a listener it is dropped here, so
        // that one attached later does not get a restart from long ago.
        for (int32_t i = 0; i < layerCount; ++i)
            if (IsDirect(i)) layers[i].flags &= ~kAnimLayerChanged;
    }
    // The shared context must let go of the buffer before it returns to the pool.
    context.pose = nullptr;
    oxAnmFreePose(buffer);
    outputList.CaptureLibraryVariables();
}

// Evaluates again into the memory UpdatePlayer took, taking none of its own. Root motion, phases,
// layer0Clock and track events stay as they were, but the layers do advance by dt, so a dt of 0
// recomputes the pose in place.
void CAnimPlayer::ReevaluatePose(const uint8_t* block, float dt) {
    SetSkeleton(block);
    const uint32_t n = BoneCount();
    if (!skeleton || !n) return;
    oxAnmSetCurrentSkeleton(skeleton);
    oxAnmClearVariables();
    for (const CAnimVar* r = frameList.First(); r; r = r->next)
        oxAnmSetVarFrom(r->current);
    oxAnmPlayer& context = oxAnmEvalState;
    oxAnmPose* buffer = oxAnmAllocPose(n, context.bindTable);
    if (!buffer) return;
    context.reference =
        evaluatedTransforms && (flags & kAnimPlayerFeedPrevious) ? evaluatedTransforms : nullptr;
    context.pose = buffer;
    EvaluateLayers(dt * speedFactor);
    if (evaluatedTransforms) std::copy(buffer->bones, buffer->bones + n, evaluatedTransforms);
    if (localTransforms) std::copy(buffer->bones, buffer->bones + n, localTransforms);
    context.reference = nullptr;
    context.pose = nullptr;
    oxAnmFreePose(buffer);
    ComputeWorldPose(*this);
}

namespace {

// The timing of a play command: the window it crossed this frame on its time line.
struct CommandTiming {
    float from = 0.0f;
    float to = 0.0f;
    float length = 0.0f;
    bool looping = false;
};

// A zero in word 2 marks a looping play, whose length is in slot 1 instead of slot 0. On failure
// the timing is left untouched.
bool ReadTiming(oxAnmCmd* command, CommandTiming* timing) {
    oxAnmCmdParam state;
    if (!command->GetParam(kAnmParamGetPlayState, state)) return false;
    timing->looping = state.w[2] == 0;
    timing->length = timing->looping ? state.F(1) : state.F(0);
    timing->from = state.F(5);
    timing->to = state.F(3);
    return true;
}

float SourceLength(const uint8_t* animation, bool looping) {
    if (!animation) return 0.0f;
    const oxAnmAnimation a{animation};
    return looping ? a.LoopLength() : a.OnceLength();
}

}  // namespace

// Direct layers report the track of their reference over the phase change of this frame; graph
// layers report through their play commands.
void CAnimPlayer::ReportTrackWindows(CTrackListener& listener) {
    // Graph mode: each animation source is reported once per call, through the first command that plays
    // it; a command seen for the first time reports its window as restarted.
    const void* reported[16];
    uint32_t reportedCount = 0;
    const oxAnmCmd* seen[kAnmGraphMaxCommands];
    uint32_t seenCount = 0;
    auto report = [&](const uint8_t* source, int32_t layer, const CommandTiming& t, float from, float to,
                      float length, bool restarted) {
        // An empty window, as from a paused play, carries no events. Sources without a track do
        // not use up an entry in the reported list.
        if (from == to || !source) return;
        const CEventRecord* track = listener.GetTrack(source);
        if (!track) return;
        for (uint32_t k = 0; k < reportedCount; ++k)
            if (reported[k] == source) return;
        // Past sixteen sources a window is still delivered, but that source is no longer
        // remembered for the duplicate check.
        if (reportedCount < 16) reported[reportedCount++] = source;
        listener.OnTrackWindow(track, layer, from, to, length, t.looping, restarted);
    };
    for (int32_t i = 0; i < layerCount; ++i) {
        if (IsDirect(i)) {
            CAnimLayer& layer = layers[i];
            // Skipping here leaves the changed mark set, so the restart is reported once the state
            // really plays the new reference.
            if (!StatePlaysCurrent(i)) continue;
            const bool restarted = (layer.flags & kAnimLayerChanged) != 0;
            layer.flags &= ~kAnimLayerChanged;
            const CAnimRef* ref = layer.current;
            if (!ref->track) continue;
            // An animation driven by parameter values plays a blend whose state length is not the
            // reference's: its track runs over the reference's length.
            const float length = ref->ValueCount() > 1 ? ref->length : GetLayerLength(i);
            // Phases scale to time: 0.9 to 0.1 over a length of 2.0 gives a window from 1.8 to
            // 0.2. An end below the start is a loop wrap and is passed on as it is.
            const float from = phases[i] * length;
            const float to = GetLayerPhase(i) * length;
            if (from == to) continue;
            listener.OnTrackWindow(static_cast<const CEventRecord*>(ref->track), i, from, to, length,
                                   !(ref->anmFlags & kAnmFlagOnce), restarted);
            continue;
        }
        bool inTransition = false;
        ForLayerCommands(i, [&](oxAnmCmd* command) {
            inTransition = inTransition || command->GetType() == kAnmCmdMixTransType;
        });
        // A layer in transition reports nothing, and its commands are not remembered either, so
        // they count as restarted when the transition ends.
        if (inTransition) continue;
        ForLayerCommands(i, [&](oxAnmCmd* command) {
            const uint32_t type = command->GetType();
            if (type != 0 && type != 1) return;
            auto* play = static_cast<oxAnmCmdPlayBase*>(command);
            oxAnmCmdParam count;
            if (!play->GetParam(kAnmParamGetAnimationCount, count) || count.w[0] == 0) return;
            CommandTiming t;
            if (!ReadTiming(play, &t)) return;
            bool restarted = true;
            // Commands are recognised by address against the list of the previous call.
            for (uint32_t k = 0; k < reportedCommandCount_; ++k)
                restarted = restarted && reportedCommands_[k] != command;
            if (seenCount < kAnmGraphMaxCommands) seen[seenCount++] = command;
            auto sourceAt = [&](uint32_t k) {
                oxAnmCmdParam at;
                at.w[0] = k;
                return play->GetParam(kAnmParamGetAnimation, at) ? static_cast<const uint8_t*>(at.address)
                                                                 : nullptr;
            };
            if (type == 0) {
                report(sourceAt(0), i, t, t.from, t.to, t.length, restarted);
                return;
            }
            // A weighted play: with several tracked sources only the heaviest reports; a single one
            // reports on its own time line.
            const auto* weighted = static_cast<const oxAnmCmdPlayWeighted*>(play);
            int32_t tracked = 0, heaviest = -1, only = -1;
            for (int32_t k = 0; k < weighted->count; ++k) {
                if (!listener.GetTrack(sourceAt(static_cast<uint32_t>(k)))) continue;
                ++tracked;
                only = k;
                // The strict comparison keeps the first of equals: weights 0.3, 0.5, 0.5 choose
                // index 1. Untracked sources do not compete, however heavy they are.
                if (heaviest < 0 || weighted->weights[k] > weighted->weights[heaviest]) heaviest = k;
            }
            if (tracked == 0) return;
            if (tracked > 1) {
                report(sourceAt(static_cast<uint32_t>(heaviest)), i, t, t.from, t.to, t.length, restarted);
                return;
            }
            const float own = SourceLength(sourceAt(static_cast<uint32_t>(only)), t.looping);
            // Maps the blend's time line to the source's own: a source of 1.0 in a blend of 2.0
            // has scale 0.5, so 0.4 to 0.8 becomes 0.2 to 0.4. A zero blend length gives scale 0,
            // and report drops the empty window.
            const float scale = t.length > 0.0f ? own / t.length : 0.0f;
            report(sourceAt(static_cast<uint32_t>(only)), i, t, t.from * scale, t.to * scale,
                   t.length * scale, restarted);
        });
    }
    // The list is replaced, not extended: a command that was absent from this call counts as
    // restarted when it returns.
    std::copy(seen, seen + seenCount, reportedCommands_);
    reportedCommandCount_ = seenCount;
}
