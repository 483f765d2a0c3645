// The animation component of an actor, as the actor drives it: a player (kind 1) that runs animation
// layers and graphs, or a skeleton pose (kind 2) that takes its bones from a ragdoll body or the rest
// state. Both expose the frame's pose: row-major bone matrices (translation in row 3), null when no pose
// was produced this frame. The animation library implements them.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"

class oxPhysController;
struct oxGfxDisplayInstance;

enum EAnimComponentKind : uint32_t {
    kAnimPlayer = 1,
    kSkeletonPose = 2,
};

// A layer's record: what the player keeps per animation layer; allocated by the owner, zeroed.
struct oxAnimLayerRecord {
    uint64_t words[16];
};

// The callbacks of a player's update and the operations its owner calls around them.
class oxAnimListener {
  public:
    virtual ~oxAnimListener() = default;
    virtual void Reset() {}
    // A cinematic plays an animation from start to end at the speed; restart from its beginning.
    virtual void CinematicAnimation(const void* animation, float start, float end, float speed,
                                    bool restart) {
        (void)animation, (void)start, (void)end, (void)speed, (void)restart;
    }
    virtual void FrameEnd() {}
    virtual void RemoveSet(uint32_t setId) { (void)setId; }
};

class oxAnimComponent {
  public:
    explicit oxAnimComponent(uint32_t kind) : kind(kind) {}
    virtual ~oxAnimComponent() = default;

    virtual void Init(const void* skeleton, oxGfxDisplayInstance* display, uint32_t layerCount,
                      oxAnimLayerRecord* layers) = 0;
    virtual void Term() {}
    virtual void Resume() {}
    virtual void Pause() {}
    virtual void Reset() {}
    // Kind 1: processes pending requests, true when the current state changed.
    virtual bool ProcessRequests(void* owner) {
        (void)owner;
        return false;
    }
    // Kind 1: the current node record of the first layer (null without one), the current state id.
    virtual const void* CurrentNodeRecord() const { return nullptr; }
    virtual uint64_t CurrentStateId() const { return 0; }
    // Kind 1: true when the first layer is active and plays animations directly (no graph, no override).
    virtual bool FirstLayerPlaysDirectly() const { return false; }
    // Kind 1: the layers, the animation each plays (or the next one of a pending blend), and the release of
    // a layer's command, which also resets the layer's record.
    virtual uint32_t LayerCount() const { return 0; }
    virtual const void* LayerAnimation(uint32_t layer) const {
        (void)layer;
        return nullptr;
    }
    virtual const void* LayerNextAnimation(uint32_t layer) const {
        (void)layer;
        return nullptr;
    }
    virtual void DropLayerCommand(uint32_t layer) { (void)layer; }
    // Kind 1: a layer's length and time in seconds (0 when it plays nothing), whether it finishes within
    // the look-ahead (true when it plays nothing), and whether it loops.
    virtual float LayerLength(uint32_t layer) const {
        (void)layer;
        return 0.0f;
    }
    virtual float LayerTime(uint32_t layer) const {
        (void)layer;
        return 0.0f;
    }
    virtual bool LayerFinishing(uint32_t layer, float lookAhead) const {
        (void)layer, (void)lookAhead;
        return true;
    }
    virtual bool LayerLooping(uint32_t layer) const {
        (void)layer;
        return true;
    }
    // Kind 1: true when the player, or the graph of its active first layer, runs on real time.
    virtual bool UsesRealTime() const { return false; }
    virtual void Update(float dt, oxAnimListener& listener) { (void)dt, (void)listener; }
    // Kind 2: the pose from a ragdoll body, or from the rest state for null.
    virtual void UpdatePose(oxPhysController* ragdoll) { (void)ragdoll; }
    // After the last user of the frame's world matrices: the skinned instances take their matrices.
    virtual void FinishPose() {}

    const uint32_t kind;
    const char* mainLayerName = nullptr;  // kind 1
    const Mat44* pose = nullptr;
    uint32_t boneCount = 0;
};
