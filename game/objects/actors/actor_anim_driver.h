// What actor behaviours and the body helpers ask of an actor's animation player (kind 1): play on a
// layer directly or through the graph, hand the graph over, read what a layer plays, the frame's root
// motion, the frame's named weights and the hidden bones. The player that the character code makes for an
// actor implements it beside its animation component; CActorEntity::AnimDriver finds it.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"

struct CAnimRef;

class CActorAnimDriver {
  public:
    virtual ~CActorAnimDriver() = default;

    // True while the player holds a graph.
    virtual bool HasGraph() const = 0;
    // The graph record (a bank's kind-1674 object) the player runs; null lets go of the graph. A record
    // that cannot be bound is refused (logged) and the player holds no graph.
    virtual void SetGraphRecord(const void* record) = 0;
    virtual const void* GraphRecord() const = 0;
    // Direct play of a reference on a layer (null stops layer 0 or fades another out), with the actor's
    // track listener; nothing on a layer the graph drives.
    virtual void PlayLayerRef(const CAnimRef* ref, int32_t layer) = 0;
    // The graph plays the id on the layer (its variable set and the request applied), with the actor's
    // track listener; nothing on a direct layer.
    virtual void PlayLayerId(int32_t layer, uint64_t id) = 0;
    // Sets the variable named after the layer to the id and marks it requested, without applying it.
    virtual void QueueLayerId(int32_t layer, uint64_t id) = 0;
    // True when the layer plays directly: no graph, or the layer flagged direct.
    virtual bool IsLayerDirect(int32_t layer) const = 0;
    // The animation id last requested on the layer (-1 for none), in either mode.
    virtual uint64_t LayerAnimId(int32_t layer) const = 0;
    // The reference the layer plays directly, and the one queued after it; null on a graph layer.
    virtual const CAnimRef* LayerAnimRef(int32_t layer) const = 0;
    virtual const CAnimRef* LayerPendingRef(int32_t layer) const = 0;
    // The state animation an override stands for: the layer's current id, its queued reference cleared.
    virtual void SetLayerStateAnim(int32_t layer, uint64_t id) = 0;

    // Root motion: valid once the main layer has played a frame since its animation started; the root
    // matrices of the previous and the current frame.
    virtual bool RootMotionValid() const = 0;
    virtual Mat44 PreviousRootMatrix() const = 0;
    virtual Mat44 CurrentRootMatrix() const = 0;
    // The root matrix of the animation component (relative to the reference of its start).
    virtual Mat44 RootMatrix() const = 0;
    // True when the layer finishes within the look-ahead.
    virtual bool IsLayerFinishing(int32_t layer, float lookAhead) const = 0;
    // A float variable of the frame list (published to the graph at every update); false when the
    // variable pool has no room.
    virtual bool SetFrameFloat(const char* name, float value) = 0;
    // The value of a float variable of the frame list; false, the output untouched, when the list holds
    // no float of that name.
    virtual bool GetFrameFloat(const char* name, float* value) const = 0;
    // Gives a hidden bone back.
    virtual void RemoveHiddenBone(uint32_t bone) = 0;
    // The index of the bone with the id in the skeleton; 0 when it has none.
    virtual uint32_t BoneIndexOf(uint32_t boneId) const = 0;
    // The player's playback speed: every layer advances by the frame's time times the speed (1: as
    // authored). A speed that is not a finite number of 0 or more is refused and the speed kept. A player
    // without a speed of its own always answers 1.
    virtual float PlaybackSpeed() const { return 1.0f; }
    virtual void SetPlaybackSpeed(float speed) { (void)speed; }
};
