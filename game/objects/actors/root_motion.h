// Services that behaviours of the hero, NPCs and creatures share: the velocities that carry an actor's
// physical body to where its animation's root motion puts it at the end of the frame, a named bone's
// matrix read safely, lists of named animation weights, and the release of a hidden bone. Main thread.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"

class CActorEntity;

// The velocities (w 0) that cover this frame's root motion within the frame time. The motion is the
// player's root relative to its previous root, or, with a reference matrix R, the rotation of A x R (A the
// player's root matrix) seen from the actor's world matrix, both without their positions; the linear part
// moves the present transform (the character controller's, else the actor's world matrix). The flat flag
// drops the vertical part. False, with the outputs given cleared, unless the actor's animation component
// is a player with valid root motion and the frame time is not 0.
bool ComputeRootMotionVelocities(const CActorEntity& actor, Vec4* linear, Vec4* angular, bool flat,
                                 const Mat44* reference);

// Gives the actor's body the root-motion velocities: actor flag bit 2 while the linear velocity comes from
// root motion, bit 3 while the angular one does (both cleared first). An excluded velocity is neither
// computed nor applied; a main layer finishing at once gives the zero linear velocity and no angular one;
// without an angular velocity the body's is zeroed unless keepAngular. False (the body untouched) when
// ComputeRootMotionVelocities is.
bool ApplyRootMotionToBody(CActorEntity& actor, bool noLinear, bool noAngular, bool flat,
                           const Mat44* reference, bool keepAngular);

// The matrix of the bone with the id (bone 0 when the skeleton lacks it); identity without a pose; a
// collapsed bone (an axis shorter than 0.001) reads with identity axes at its position.
Mat44 GetNamedBoneMatrix(const CActorEntity& actor, uint32_t boneId);

// Named weights the animation graph reads.
struct CAnimWeightEntry {
    const char* name;
    float weight;
};
struct CAnimWeightList {
    int32_t count = 0;
    CAnimWeightEntry* entries = nullptr;
};

// Each entry's weight, clamped to 0..1, as a float variable of the player's frame list (published to the
// graph at every update); nothing for an actor without a player.
void ApplyAnimWeightList(CActorEntity& actor, const CAnimWeightList& list);
// Every entry's weight to 0.
void ZeroAnimWeightList(CAnimWeightList& list);

// A bone an actor's player hides, given back by Release.
struct CHiddenBoneHandle {
    uint32_t bone = 0;
    uint8_t hidden = 0;
    void* owner = nullptr;

    void Init() { *this = CHiddenBoneHandle(); }
    // With the hidden flag, gives the bone back to the actor's player; the flag is cleared.
    void Release(CActorEntity& actor);
};

// In a table of (key a, key b, name) entries, HashStringUpper64 of the first entry's name whose keys are
// (a, b); 0x00000000FFFFFFFF when none is.
struct CPairNameEntry {
    uint64_t a;
    uint64_t b;
    const char* name;
};
uint64_t FindPairName(const CPairNameEntry* entries, uint32_t count, uint64_t a, uint64_t b);
