// The pieces of a Fissure's body and the pool that lends them.
//
// `CFissureTrailPiece` is one straight piece of the crack: a rigid frame (x side, y the surface's up, z the
// way it opens), a length (its scale x its chord) and a fill in [0, 1]: up to 0.5 the piece grows in length
// (at 0.5 it is whole), from 0.5 to 1 it opens wider. A piece opens from its first end or, while its rear
// retracts, keeps its last end and closes from the first. Its bones are spread evenly over the open part; the
// last bone is the body's front point.
//
// `CFissureTrailPool` lends pieces of one trail material: `AcquireTrail` picks the idle piece whose shape
// (MeshType, MeshAngle) is nearest the wanted one, `ReleaseTrail` takes it back. No level pool entity or
// skinned crack mesh exists yet: each Fissure keeps one pool per material of `kStandInPoolSize` pieces
// (stand-in "Fissure trail pool"); `fissure_draw.h` draws them as flat bands.
//
// Threads: main thread only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/platform/math/mathlib.h"

class CFissureTrailPiece {
  public:
    static constexpr int32_t kBoneCount = 8;
    static constexpr float kChordLength = 1.0f;
    enum EState : int32_t { kIdle = 0, kOpening = 1, kClosingState = 2, kFull = 3, kClosed = 4 };

    // Back to a lent, empty piece: fill 0, no flags, state 1.
    void ResetTrail();
    // Opening in direction 1 keeps the last end (the rear closes towards it), direction 2 the first end.
    void StartOpening(int32_t direction);
    // Lengthens the piece by up to `advance` metres (never past half fill); returns the metres it took.
    float Extend(float advance);
    // Closes it by up to `df` of fill; returns the fill it removed.
    float Retract(float df);
    void SetFill(float f);
    // In states 1 and 2 a full piece becomes state 3 and an empty one state 4.
    void UpdateStateFromFill();

    float Length() const { return scale * kChordLength; }
    // The laid part of its length: 2 x fill x length up to half fill, the whole length beyond.
    float OpenLength() const { return Length() * std::min(2.0f * fill, 1.0f); }
    // Bone i's frame: the piece's frame moved along its open part (bone 0 at its first open end).
    Mat44 GetBoneMatrix(int32_t bone) const;
    Vec4 FirstBonePosition() const { return GetBoneMatrix(0).r[3]; }
    Vec4 LastBonePosition() const { return GetBoneMatrix(kBoneCount - 1).r[3]; }
    // Opening from the start at less than half fill (a piece that is not yet worth a successor).
    bool IsAnim29BeforeHalf() const { return state == kOpening && direction == 2 && fill < 0.5f; }
    // Opening from the start at half fill or less.
    bool IsAnim29Early() const { return state == kOpening && direction == 2 && fill <= 0.5f; }

    Mat44 frame = kMat44Identity;
    float scale = 1.0f;
    float fill = 0.0f;
    int32_t meshType = 0;
    int32_t meshAngle = 3;
    int32_t state = kIdle;
    int32_t direction = 2;
    uint8_t closing = 0;
    uint8_t hidden = 0;
    // It ends at a fold: its neighbours no longer raise its fill.
    uint8_t folded = 0;
};

class CFissureTrailPool {
  public:
    static constexpr int32_t kStandInPoolSize = 28;

    // `count` idle pieces of every shape in turn (types 0, 1 and angles 0-6); a count below 0 gives none.
    void Build(int32_t materialType, int32_t count);
    int32_t CountIdleTrails() const;
    // The idle piece nearest the wanted shape (|angle - wanted| + 7 x |type - wanted|, first wins ties),
    // reset and scaled; null when none is idle.
    CFissureTrailPiece* AcquireTrail(int32_t meshType, int32_t meshAngle, float scale);
    // Gives a piece back (idle again); a piece of another pool is ignored.
    void ReleaseTrail(CFissureTrailPiece* trail);
    bool Owns(const CFissureTrailPiece* trail) const;

    int32_t materialType = 1;
    std::vector<CFissureTrailPiece> trails;
};
