/*
 * Plays an actor's animation and copies the resulting pose onto the nodes of its model. Init
 * starts either the actor's graph or its first clip, and Reset starts the same choice again. In a
 * frame, ProcessRequests first switches layers that may leave their animation, then Update
 * advances the layers, ages the effects and drives the nodes, and FinishPose closes the pose.
 * Behaviours steer the same layers through the driver methods, so both routes share one event
 * listener and one set of layer records. The pose-only component adds just registration to its
 * base, and the factory at the end builds either kind in the bank's arena.
 */
#include "game/characters/animation/player/actor_player.h"

#include <cmath>
#include <cstring>
#include <new>

#include "engine/anim/graph/anm_graph_resource.h"
#include "engine/render/scene/display/display.h"
#include "engine/render/scene/display/display_model.h"
#include "engine/render/scene/hierarchy.h"
#include "engine/render/scene/instance.h"
#include "game/characters/animation/events/anim_event_handler.h"
#include "game/characters/animation/player/anim_player.h"
#include "game/objects/actors/actor_anim_driver.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/entities/subobjects.h"
#include "game/objects/registry/object_banks.h"
#include "game/objects/registry/object_host.h"
#include "game/resources/banks/kind_list.h"

namespace {

const char* NameOf(const CActorEntity& actor) {
    return actor.actorName ? actor.actorName : "?";
}

const char kMainLayer[] = "$Main";

// The node named `name` in the tree below `node`.
oxGfxNode* FindNode(oxGfxNode* node, uint64_t name) {
    // The null test ends the recursion and also covers a display without a root. The search goes
    // parent first, then each child's whole subtree, so the node nearest the root on a branch wins
    // over a descendant of the same name.
    if (!node) return nullptr;
    if (node->name == name) return node;
    for (auto* it = node->children.Begin(); it != oxGfxNodeSet::End(); it = oxGfxNodeSet::Next(it))
        if (oxGfxNode* found = FindNode(it->key, name)) return found;
    return nullptr;
}

// The display's tree is searched before the nodes of its sub-instances, so a name present in both
// resolves to the tree's node. Null comes back for a null display as well as for an unknown name.
oxGfxNode* FindModelNode(oxGfxDisplayInstance* display, uint64_t name) {
    if (!display) return nullptr;
    if (oxGfxNode* node = FindNode(display->root, name)) return node;
    for (uint32_t i = 0; i < display->subInstanceCount; ++i) {
        oxGfxInstance* sub = display->subInstances[i];
        if (sub && sub->node && sub->node->name == name) return sub->node;
    }
    return nullptr;
}

// An instance counts when it holds a skinning attachment that is really of the skinning kind,
// since the code casts nothing on the slot alone. A null display gives 0 through the loop
// condition.
uint32_t SkinnedInstances(oxGfxDisplayInstance* display) {
    uint32_t count = 0;
    for (uint32_t i = 0; display && i < display->subInstanceCount; ++i) {
        oxGfxInstance* sub = display->subInstances[i];
        oxGfxAttachment* attachment = sub ? sub->FindAttachment(kAttachmentSkinning) : nullptr;
        if (attachment && attachment->IsA(oxGfxSkinningAttachment::kKind)) ++count;
    }
    return count;
}

class CActorPlayer final : public CAnimPlayer, public CActorAnimDriver {
  public:
    // The actor is held by reference and its address goes to the listener, so it has to outlive
    // this component.
    explicit CActorPlayer(CActorEntity& actor) : actor_(actor), events_(&actor) {}

    void Init(const void* block, oxGfxDisplayInstance* display, uint32_t count,
              oxAnimLayerRecord* records) override {
        CAnimPlayer::Init(block, display, count, records);
        // The copy includes the terminator: sizeof is 6 for the five characters of the name. Layer
        // 0 is written without looking at the count, so at least one layer record must be passed
        // in.
        std::memcpy(layers[0].name, kMainLayer, sizeof kMainLayer);
        RegisterPlayer();
        // From here on nothing plays without a skeleton, but the player is registered already,
        // which Term undoes.
        if (!skeleton) return;
        // The graph takes precedence. When StartGraph fails it has detached the graph again, and
        // control falls through to the clip.
        if (actor_.animGraph && StartGraph()) return;
        if (actor_.animTrackCount && actor_.animTracks[0].animation) {
            // The 64-bit id is split low half first: 0x0000000500000007 gives ids[0] = 7 and
            // ids[1] = 5.
            clip_.ids[0] = static_cast<int32_t>(actor_.animTracks[0].animationId);
            clip_.ids[1] = static_cast<int32_t>(actor_.animTracks[0].animationId >> 32);
            clip_.animation = actor_.animTracks[0].animation;
            clip_.track = actor_.animTracks[0].track;
            ObjectLog().Message("Animation: %s loops clip %016llX on %u bones\n", NameOf(actor_),
                                static_cast<unsigned long long>(actor_.animTracks[0].animationId),
                                BoneCount());
            PlayLayerAnim(&clip_, 0, &events_);
        }
    }

    void Reset() override {
        // The effects of the old tracks are dropped before the base class stops the layers, so
        // that none carries over into the restarted animation.
        events_.ClearAll();
        speed_ = 1.0f;
        CAnimPlayer::Reset();
        // Reset stops every layer and lets go of the graph: what the actor plays starts again.
        if (graphBound_ && skeleton) {
            // These are StartGraph's steps without the binding and the compile report, because
            // graphBound_ is set only after both succeeded once.
            SetAnimGraph(&graphResource_);
            QueueStartRequests();
            ApplyLayerRequest(0);
        } else if (clip_.animation) {
            // clip_ has an animation only when Init chose the clip, so an actor with neither graph
            // nor clip stays idle after a reset.
            PlayLayerAnim(&clip_, 0, &events_);
        }
    }

    void Term() override {
        events_.ClearAll();
        CAnimPlayer::Term();
        UnregisterPlayer();
    }

    // The listener passed in is ignored; track keys go to events_. At speed 0.5 a dt of 0.04 s
    // moves the layers by 0.02 s, while running effects age by the full 0.04 s.
    void Update(float dt, oxAnimListener&) override {
        // The layers run at the playback speed; the effects their events started last in real time.
        UpdatePlayer(skeleton, dt * speed_, &events_);
        events_.Update(dt);
        // Without matrices there is no pose to read or copy, so the frame ends here. The effects
        // were updated above and keep their timing regardless.
        if (!matrices) {
            if (skeleton && !frameReported_)
                ObjectLog().Error(
                    "Animation: %s gets no frame memory for its %u bones: no pose, no skinning\n",
                    NameOf(actor_), BoneCount());
            // The flag latches only when there is a skeleton. Otherwise nothing was logged, and a
            // later failure with a skeleton can still be reported.
            frameReported_ = frameReported_ || skeleton;
            return;
        }
        if (framesWithoutPose && !poolReported_) {
            ObjectLog().Error("Animation: %s skips a frame: no pose is free\n", NameOf(actor_));
            poolReported_ = true;
        }
        // DriveNodes reads this array without a test of its own.
        if (!localTransforms) return;
        const uint32_t n = BoneCount();
        // The bone count is tested because n - 1 on an unsigned zero would wrap to a huge index.
        // Row 3 of a matrix holds its translation.
        if (!sampledOnce_ && n) {
            const Vec4& last = matrices[n - 1].r[3];
            if (graph)
                ObjectLog().Message("Animation graph of %s evaluated: last bone at (%.2f, %.2f, %.2f)\n",
                                    NameOf(actor_), last.x, last.y, last.z);
            else
                ObjectLog().Message(
                    "Animation: %s samples its clip at %.3f s: last bone at (%.2f, %.2f, %.2f)\n",
                    NameOf(actor_), GetLayerTime(0), last.x, last.y, last.z);
            sampledOnce_ = true;
        }
        DriveNodes();
    }

    void FinishPose() override {
        // Taken before the base call, so that the answer concerns this frame's pose whatever that
        // call does to the pointer.
        const bool posed = matrices != nullptr;
        CAnimPlayer::FinishPose();
        const uint32_t instances = posed ? SkinnedInstances(modelInstance) : 0;
        if (instances && !skinningLogged_)
            ObjectLog().Message("Animation: %s hands %u skinning matrices to %u instances\n", NameOf(actor_),
                                BoneCount(), instances);
        skinningLogged_ = skinningLogged_ || instances;
    }

    // The actor's requests, each frame before the update: a direct layer that may leave its animation for
    // the one requested after it plays that one (its pending reference, else the requested id through the
    // actor's innermost running actor behaviour). True when layer 0 changed.
    bool ProcessRequests(void*) override {
        bool changed = false;
        for (int32_t l = 0; l < layerCount; ++l) {
            if (!IsLayerAnimDone(l, &actor_) || !IsDirect(l)) continue;
            // The reference, the ids and the phase are collected before the new play starts,
            // because that play replaces the layer state they describe.
            const CAnimRef* next = RequestedRef(l, &actor_);
            const uint64_t leaving = layers[l].currentId;
            const uint64_t requested = GetRequestedId(l);
            const float phase = GetLayerPhase(l);
            if (!next) {
                ObjectLog().Error("Animation: %s layer %d finds no animation %lld to follow %lld\n",
                                  NameOf(actor_), l, static_cast<long long>(requested),
                                  static_cast<long long>(leaving));
                // Clearing the request keeps a missing animation from being looked up and logged
                // again every frame; the layer stays on what it has.
                SetNextRequest(l, kAnimNoId);
                continue;
            }
            ObjectLog().Message("Animation: %s layer %d leaves animation %lld at phase %.4f for %lld\n",
                                NameOf(actor_), l, static_cast<long long>(leaving), phase,
                                static_cast<long long>(requested));
            PlayLayerAnim(next, l, &events_);
            // Changes on higher layers are carried out but not reported to the caller.
            changed = changed || l == 0;
        }
        return changed;
    }

    bool FirstLayerPlaysDirectly() const override { return layerCount > 0 && IsDirect(0); }
    const void* LayerAnimation(uint32_t layer) const override {
        return layer < static_cast<uint32_t>(layerCount) && layers[layer].current
                   ? layers[layer].current->animation
                   : nullptr;
    }
    void DropLayerCommand(uint32_t layer) override { StopLayer(static_cast<int32_t>(layer)); }

    // ---- What the actor's behaviours drive ----
    bool HasGraph() const override { return CAnimPlayer::HasGraph(); }
    void SetGraphRecord(const void* record) override {
        // Null detaches whatever graph is running. It is handled first, so the comparison below
        // can't match an actor that has no graph of its own.
        if (!record) {
            SetAnimGraph(nullptr);
            return;
        }
        if (record == actor_.animGraph) {
            // The actor's own graph, refused at Init when it did not bind or compile: no graph.
            SetAnimGraph(graphBound_ ? &graphResource_ : nullptr);
            return;
        }
        // Another behaviour's own graph: bound once into a resource of its own.
        if (record != handedRecord_) {
            // The player may be running the very resource that is about to be cleared, so it lets
            // go of it first.
            if (graph == &handedResource_) SetAnimGraph(nullptr);
            handedResource_.Clear();
            // The record is forgotten until Bind succeeds. After a refusal the same record is
            // therefore bound afresh on the next call instead of being taken for a bound one.
            handedRecord_ = nullptr;
            const auto* set = static_cast<const CAnimSetRecord*>(record);
            if (const char* why = handedResource_.Bind(set->entry, set->entrySize, &FindClip, &actor_)) {
                ObjectLog().Error("Animation graph handed to %s refused: %s\n", NameOf(actor_), why);
                SetAnimGraph(nullptr);
                return;
            }
            handedRecord_ = record;
        }
        // Reached with a new record just bound or with the one bound before; the second case skips
        // the binding but still hands the graph to the player.
        SetAnimGraph(&handedResource_);
    }
    // The running resource's address tells which record to name: the actor's own, or the one last
    // handed in.
    const void* GraphRecord() const override {
        if (!graph) return nullptr;
        return graph == &graphResource_ ? actor_.animGraph : handedRecord_;
    }
    void PlayLayerRef(const CAnimRef* ref, int32_t layer) override {
        PlayLayerAnim(ref, layer, TrackListener());
    }
    void PlayLayerId(int32_t layer, uint64_t id) override { SetLayerAnimId(layer, id, TrackListener()); }
    // Queues by layer name, with the id as low and high halves, and plays nothing itself. An
    // invalid layer is ignored.
    void QueueLayerId(int32_t layer, uint64_t id) override {
        if (ValidLayer(layer))
            QueueLayerRequest(layers[layer].name, static_cast<uint32_t>(id), static_cast<uint32_t>(id >> 32));
    }
    bool IsLayerDirect(int32_t layer) const override { return ValidLayer(layer) && IsDirect(layer); }
    uint64_t LayerAnimId(int32_t layer) const override {
        return ValidLayer(layer) ? layers[layer].currentId : kAnimNoId;
    }
    const CAnimRef* LayerAnimRef(int32_t layer) const override {
        return ValidLayer(layer) && IsDirect(layer) ? layers[layer].current : nullptr;
    }
    const CAnimRef* LayerPendingRef(int32_t layer) const override {
        return ValidLayer(layer) && IsDirect(layer) ? layers[layer].pending : nullptr;
    }
    // Only the bookkeeping changes: the layer reports the new id and loses its pending reference,
    // but no play is started.
    void SetLayerStateAnim(int32_t layer, uint64_t id) override {
        if (!ValidLayer(layer)) return;
        layers[layer].currentId = id;
        layers[layer].pending = nullptr;
    }
    bool RootMotionValid() const override { return (flags & kAnimPlayerRootMotionValid) != 0; }
    Mat44 PreviousRootMatrix() const override { return previousRoot; }
    Mat44 CurrentRootMatrix() const override { return currentRoot; }
    Mat44 RootMatrix() const override { return currentRoot; }
    bool IsLayerFinishing(int32_t layer, float lookAhead) const override {
        return CAnimPlayer::IsLayerFinishing(layer, lookAhead);
    }
    bool SetFrameFloat(const char* name, float value) override { return frameList.SetFloat(name, value); }
    bool GetFrameFloat(const char* name, float* value) const override {
        if (!name) return false;
        // Looked up as the setter keeps it: a longer name is cut like every record's.
        char kept[kAnimVarNameMax + 1] = {};
        // The buffer is zeroed and one byte longer than the copy, so a name cut at the limit is
        // still terminated.
        std::strncpy(kept, name, kAnimVarNameMax);
        const CAnimVar* record = frameList.Find(kept);
        // A missing name or a variable of another type returns false and leaves the caller's value
        // untouched.
        if (!record || record->current.type != kAnmVarFloat) return false;
        // The word holds the float's bits, so they are copied rather than converted: 0x3F800000
        // reads as 1.0.
        std::memcpy(value, &record->current.words[0], sizeof *value);
        return true;
    }
    void RemoveHiddenBone(uint32_t bone) override { hiddenBones.Remove(bone); }
    // An unknown bone, or a missing skeleton, gives index 0, the same value as for the first bone.
    uint32_t BoneIndexOf(uint32_t boneId) const override {
        const int32_t index = skeleton ? oxAnmSkeleton{skeleton}.FindBoneIndex(boneId) : -1;
        return index < 0 ? 0u : static_cast<uint32_t>(index);
    }
    float PlaybackSpeed() const override { return speed_; }
    // NaN, infinite and negative speeds are ignored and the previous speed stays. Zero is accepted
    // and holds the layers still.
    void SetPlaybackSpeed(float speed) override {
        if (std::isfinite(speed) && speed >= 0.0f) speed_ = speed;
    }

  private:
    // The actor's track listener, which hears the plays' closed keys.
    CAnimTrackListener* TrackListener() { return &events_; }

    // The context is the actor address given to Bind; both Bind calls must pass exactly that type,
    // as the cast can't check it.
    static const uint8_t* FindClip(void* context, uint64_t id) {
        auto* actor = static_cast<CActorEntity*>(context);
        return static_cast<const uint8_t*>(ObjectBanks().FindKindObject(actor->bank, kKindAnimation, id));
    }

    // No animation asked of the main layer nor of the actor's further layers.
    void QueueStartRequests() {
        QueueLayerRequest(kMainLayer, ~0u, ~0u);
        // The name list ends with a null entry, and a null list means there are no further layers.
        if (const char* const* names = actor_.GraphLayerVariables())
            for (; *names; ++names)
                QueueLayerRequest(*names, ~0u, ~0u);
    }

    // The actor's graph bound to its bank's clips and handed to the player; false (logged) when it
    // cannot run, and the actor then loops its first clip.
    bool StartGraph() {
        const auto* record = static_cast<const CAnimSetRecord*>(actor_.animGraph);
        const unsigned long long id = actor_.animGraphId;
        if (const char* why = graphResource_.Bind(record->entry, record->entrySize, &FindClip, &actor_)) {
            ObjectLog().Error("Animation graph %016llX of %s refused: %s\n", id, NameOf(actor_), why);
            return false;
        }
        // The graph must be in place before the requests are applied, since applying layer 0 is
        // what instantiates it; lastChange then tells whether that worked.
        SetAnimGraph(&graphResource_);
        QueueStartRequests();
        ApplyLayerRequest(0);
        if (lastChange != kGraphChangeInstantiated) {
            if (lastCompileError == -1)
                ObjectLog().Error("Animation graph of %s does not compile: no variable %.32s\n",
                                  NameOf(actor_), lastMissingVariable ? lastMissingVariable : "?");
            else if (lastCompileError == -2)
                ObjectLog().Error("Animation graph of %s does not compile: more than 64 commands\n",
                                  NameOf(actor_));
            else
                ObjectLog().Error("Animation graph of %s does not compile: no command\n", NameOf(actor_));
            // Both the graph and the queued requests are undone, so the clip fallback in Init
            // starts from a player without a graph.
            SetAnimGraph(nullptr);
            requestList.Clear();
            return false;
        }
        ObjectLog().Message("Animation graph of %s: %d commands, %d poses\n", NameOf(actor_), root.count,
                            root.GetPoseNeed());
        // Set only now, so that Reset and SetGraphRecord never revive a graph that failed to bind
        // or compile.
        graphBound_ = true;
        return true;
    }

    // Each bone's node in the model takes the bone's local matrix, but the display's root: it carries the
    // model's placement in the world (a skeleton made of every node of its model has its root among its
    // bones, whose pose the skinning matrices hold already).
    void DriveNodes() {
        const oxAnmSkeleton s{skeleton};
        const uint32_t* pairs = s.GetPairTable();
        const uint32_t n = s.BoneCount();
        for (uint32_t k = 0; k < n; ++k) {
            uint64_t name;
            // Each pair is two 32-bit words whose eight bytes form the node name; entry 3 starts
            // at word 6. The copy avoids reading a 64-bit value from memory aligned for 32 bits.
            std::memcpy(&name, pairs + 2 * k, 8);
            oxGfxNode* node = FindModelNode(modelInstance, name);
            if (modelInstance && node == modelInstance->root) continue;
            // A bone without a node in the model is skipped. This also covers a missing model, for
            // which the lookup gives null.
            Mat44* target = node ? GetBoneMatrixMarkDirty(*node) : nullptr;
            // The pair table and the transforms are ordered differently: SortedIndices turns table
            // position k into the bone's index in the pose.
            if (target) *target = oxAnmBoneToMatrix(localTransforms[s.SortedIndices()[k]]);
        }
    }

    CActorEntity& actor_;
    CAnimRef clip_;
    // The listener of this actor's tracks: the keys its layers cross start its effects and send it messages.
    CAnimEventHandler events_;
    oxAnmGraphResource graphResource_;
    // Separate from the actor's own resource, so that a behaviour's graph can come and go while
    // the actor's stays bound.
    oxAnmGraphResource handedResource_;
    const void* handedRecord_ = nullptr;
    bool graphBound_ = false;
    float speed_ = 1.0f;
    // This flag and the three below hold each log line to one per player; Reset leaves them set.
    bool frameReported_ = false;
    bool poolReported_ = false;
    bool sampledOnce_ = false;
    bool skinningLogged_ = false;
};

class CActorPose final : public CAnimPose {
  public:
    CActorPose() : CAnimPose(kSkeletonPose) {}
    void Init(const void* block, oxGfxDisplayInstance* display, uint32_t count,
              oxAnimLayerRecord* records) override {
        CAnimPose::Init(block, display, count, records);
        RegisterPlayer();
    }
    void Term() override {
        CAnimPose::Term();
        UnregisterPlayer();
    }
};

}  // namespace

// The objects are built in place in arena memory with the type's own alignment, so they must not
// be deleted.
oxAnimComponent* CreateActorAnimComponent(CActorEntity& actor, uint32_t kind) {
    if (kind == kSkeletonPose) {
        void* memory = ArenaAllocAligned(actor.bank, sizeof(CActorPose), alignof(CActorPose));
        return memory ? new (memory) CActorPose() : nullptr;
    }
    if (kind != kAnimPlayer) return nullptr;
    void* memory = ArenaAllocAligned(actor.bank, sizeof(CActorPlayer), alignof(CActorPlayer));
    return memory ? new (memory) CActorPlayer(actor) : nullptr;
}
