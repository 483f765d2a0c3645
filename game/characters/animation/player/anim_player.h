// The animation player of an animated actor: up to 16 layers, each playing animations directly (one
// animation at a time on the library's layer state of that layer, layers above 0 fading in and out) or
// through the actor's animation graph, instantiated under the player's root command and steered by named
// variables (the variable named like the layer carries the animation id the layer should play). Each
// frame's update advances the layers, evaluates the pose into the animation manager's frame memory and
// computes the world matrices.
#pragma once

#include <cstdint>

#include "engine/anim/graph/anm_cmd.h"
#include "engine/anim/graph/anm_transition_player.h"
#include "game/characters/animation/anim_var_list.h"
#include "game/characters/animation/pose/anim_pose.h"
#include "game/characters/animation/pose/micro_skeleton.h"
#include "game/characters/animation/tracks/anim_track.h"
#include "game/objects/motions/fades.h"

class CActorEntity;
struct CAnimRef;
class oxAnmGraphResource;

inline constexpr uint32_t kAnimMaxLayers = 16;
inline constexpr uint64_t kAnimNoId = ~uint64_t{0};

// AnmFlags bits the player reads.
enum : uint32_t {
    kAnmFlagOnce = 1u << 0,          // plays once over the once length
    kAnmFlagSynchronised = 1u << 1,  // layer 0 keeps the clock of the layers it replaces
    kAnmFlagAdditive = 1u << 2,      // blends as a difference (blend mode 4)
    kAnmFlagRootMotion = 1u << 4,    // the root matrix is relative to the animation's start
};

// Player flags.
enum : uint32_t {
    kAnimPlayerRootMotionValid = 1u << 0,
    kAnimPlayerFeedPrevious = 1u << 1,
    kAnimPlayerGraphInstantiated = 1u << 2,
    kAnimPlayerGraphAssigned = 1u << 3,
    kAnimPlayerLoopSync = 1u << 4,
};

// Layer flags.
enum : uint32_t {
    kAnimLayerHold = 1u << 0,
    kAnimLayerChanged = 1u << 1,
    kAnimLayerDirect = 1u << 2,
};

struct CAnimLayer {
    char name[16] = {};
    uint32_t flags = 0;
    const CAnimRef* current = nullptr;
    const CAnimRef* previous = nullptr;
    const CAnimRef* pending = nullptr;
    uint64_t previousId = kAnimNoId;
    uint64_t currentId = kAnimNoId;
    uint64_t nextRequestId = kAnimNoId;
    CFadeState fade;
    int32_t blendMode = 0;
    int32_t pendingBlendMode = 0;
    float blendInTime = 0.0f;
    float blendOutTime = 0.0f;
    int32_t index = 0;
    int32_t commandId = 0;
};

// The listener of a player's plays and updates: it hears of layer changes and of the track time each
// layer crossed (the actor's event handler).
using CAnimTrackListener = CTrackListener;

// An owner's object that may replace the transition chosen for a layer change.
class CAnimTransitionSelector {
  public:
    virtual ~CAnimTransitionSelector() = default;
    virtual void Select(int32_t layer, const oxAnmVarSets& values, oxAnmTransitionDesc& chosen) = 0;
};

// The 64-bit id of a reference: its two words, -1 for none.
uint64_t AnimRefId(const CAnimRef* ref);
uint32_t AnimRefFlags(const CAnimRef* ref);

class CAnimPlayer : public CAnimPose {
  public:
    CAnimPlayer();
    ~CAnimPlayer() override;

    // Lifecycle: chains the layer states, names the layers empty, stores the model instance, the
    // skeleton, then resets.
    void Init(const void* skeleton, oxGfxDisplayInstance* display, uint32_t layerCount,
              oxAnimLayerRecord* layers) override;
    void Clear() override;
    void Reset() override;
    void Term() override { Clear(); }
    void SetSkeleton(const uint8_t* block) override;
    void FinishPose() override;
    void DropFrameMemory() override;
    uint32_t LayerCount() const override { return static_cast<uint32_t>(layerCount); }
    // The script's view of a layer.
    float LayerLength(uint32_t layer) const override { return GetLayerLength(static_cast<int32_t>(layer)); }
    float LayerTime(uint32_t layer) const override { return GetLayerTime(static_cast<int32_t>(layer)); }
    bool LayerFinishing(uint32_t layer, float lookAhead) const override {
        return IsLayerFinishing(static_cast<int32_t>(layer), lookAhead);
    }
    bool LayerLooping(uint32_t layer) const override { return IsLayerLooping(static_cast<int32_t>(layer)); }

    // Graph.
    void SetAnimGraph(const oxAnmGraphResource* graph);
    void SetLayerAnimId(int32_t layer, uint64_t id, CAnimTrackListener* listener);
    CAnimVar* QueueLayerRequest(const char* name, uint32_t low, uint32_t high);
    void ApplyLayerRequest(int32_t layer);
    int32_t GetCommandLayer(oxAnmCmd* command) const;

    // Direct play and layer control.
    void PlayLayerAnim(const CAnimRef* ref, int32_t layer, CAnimTrackListener* listener);
    void StopLayer(int32_t layer);
    void UpdateLayerFade(int32_t layer, float dt);
    void SetLayerSpeed(float speed, int32_t layer);
    void SetLayerTime(int32_t layer, float time);
    void SetLayerPhase(int32_t layer, float phase);
    void SetLayerTimeRaw(float time, bool normalised, int32_t layer);
    void SetTransitionProgress(int32_t layer, float progress);
    void SetNextRequest(int32_t layer, uint64_t id);
    // A held layer stands still while its owner sets its phase: unless already held, the hold flag is set
    // and a direct layer (or any layer without a graph) stops its clock; a graph layer is stopped by the
    // frame once it is no longer busy. Releasing clears the flag and gives the layer its speed 1 back;
    // both do nothing to a layer in the state they ask.
    void HoldLayer(int32_t layer);
    void ReleaseLayer(int32_t layer);

    // Queries.
    float GetLayerPhase(int32_t layer) const;
    float GetLayerLength(int32_t layer) const;
    float GetLayerTime(int32_t layer) const;
    // How fast the root of the clip the layer plays (a play's first source; a weighted play's clips by their
    // weights) goes forward at playback rate 1, in metres a second: its root channel's travel along z over
    // the clip's length (0 without one).
    float GetLayerRootSpeed(int32_t layer) const;
    bool IsLayerFinishing(int32_t layer, float lookAhead) const;
    bool IsLayerBusy(int32_t layer) const;
    bool IsSynchronised() const;
    float GetTransitionDuration(int32_t layer) const;
    float GetTransitionProgress() const;
    uint64_t GetRequestedId(int32_t layer) const;
    // True when what the layer plays loops (also when it plays nothing).
    bool IsLayerLooping(int32_t layer) const;
    // True when the layer may leave its animation for the one requested after it (none requested:
    // false). A direct layer whose animation has markers, on an actor whose innermost running behaviour
    // is an actor behaviour, may leave it from the phase of the marker that names the requested animation
    // (the pending reference, else the behaviour's animation of the requested id); otherwise, and for a
    // marker with a negative time, once the layer finishes.
    bool IsLayerAnimDone(int32_t layer, const CActorEntity* actor) const;
    // The reference a layer's request names: its pending reference, else the animation of the requested
    // id that the actor's innermost running actor behaviour finds; null when there is none.
    const CAnimRef* RequestedRef(int32_t layer, const CActorEntity* actor) const;

    // Frame.
    void UpdatePlayer(const uint8_t* skeletonBlock, float dt, CAnimTrackListener* listener);
    void ReevaluatePose(const uint8_t* skeletonBlock, float dt);
    void ClearChangedVariables();
    // Tells the listener which stretch of each layer's track time the frame crossed (called by the
    // update): a direct layer that plays its current animation reports the window from the phase it had
    // before the frame to its phase now, restarted while its changed mark is set, and the mark is
    // cleared. A graph layer reports its commands' animation sources.
    void ReportTrackWindows(CTrackListener& listener);

    // Micro-skeletons of the player's skeleton: the chain from the bone up to "Root"; null when the pool is
    // exhausted, the bone id is 0 or the skeleton has no such chain.
    CMicroSkeleton* AddMicroSkeleton(uint32_t boneId) { return microSkeletons.Add(skeleton, boneId); }
    void RemoveMicroSkeleton(uint32_t boneId) { microSkeletons.Remove(boneId); }

    bool HasGraph() const { return graph != nullptr; }
    bool IsDirect(int32_t layer) const { return !graph || (layers[layer].flags & kAnimLayerDirect); }
    bool ValidLayer(int32_t layer) const { return layer >= 0 && layer < layerCount; }
    // True when the layer's library state plays the layer's current animation.
    bool StatePlaysCurrent(int32_t layer) const;

    oxAnmTransform* evaluatedTransforms = nullptr;
    CHiddenBoneList hiddenBones;
    CMicroSkeletonList microSkeletons;
    uint32_t flags = 0;
    float speedFactor = 1.0f;
    Mat44 rootReference = kMat44Identity;
    Mat44 previousRoot = kMat44Identity;
    Mat44 currentRoot = kMat44Identity;
    float layer0Clock = 0.0f;
    CAnimLayer layers[kAnimMaxLayers];
    oxAnmTransitionPlayer states[kAnimMaxLayers];
    int32_t layerCount = 0;
    oxAnmCmdGraph root;
    const oxAnmGraphResource* graph = nullptr;
    CAnimVarList requestList;
    CAnimVarList frameList;
    CAnimVarList outputList;
    CAnimTransitionSelector* transitionSelector = nullptr;
    float phases[kAnimMaxLayers] = {};
    // Frames whose memory ran out, and frames without a free pose buffer (the owner reports the first).
    uint32_t framesWithoutMemory = 0;
    uint32_t framesWithoutPose = 0;
    // What the last layer request did, for the owner's report: the commands and pose need of the last
    // compilation (0 when it failed, with the compiler's error word and the missing variable's name), and
    // the duration of a merge's transition.
    enum EGraphChange : int32_t {
        kGraphChangeNone = 0,
        kGraphChangeInstantiated = 1,
        kGraphChangeRebuilt = 2,
        kGraphChangeMerged = 3
    };
    EGraphChange lastChange = kGraphChangeNone;
    int32_t lastCompiled = 0;
    int32_t lastCompileError = 1;
    const char* lastMissingVariable = nullptr;
    float lastTransition = 0.0f;

  private:
    // The graph-mode walk over the commands of a layer: each command whose layer is that layer.
    template <typename Visit>
    void ForLayerCommands(int32_t layer, Visit&& visit) const;
    void PublishVariables();
    bool InstantiateGraph(oxAnmCmdGraph& into);
    void RestartRootMotion();
    void EvaluateLayers(float dt);

    // The temporary root a layer change instantiates the graph under before merging it.
    oxAnmCmdGraph next_;
    // The play commands whose windows the last report covered: a command not among them starts over.
    const oxAnmCmd* reportedCommands_[kAnmGraphMaxCommands] = {};
    uint32_t reportedCommandCount_ = 0;
};

template <typename Visit>
void CAnimPlayer::ForLayerCommands(int32_t layer, Visit&& visit) const {
    for (int32_t i = 0; i < root.count; ++i)
        if (root.commands[i] && GetCommandLayer(root.commands[i]) == layer) visit(root.commands[i]);
}
