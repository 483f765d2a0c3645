// The pieces of a Fissure's body and the pool that lends them.
//
// `CFissureTrailPiece` is one straight piece of the crack: a rigid frame (x side, y the surface's up, z the
// way it opens), a length (its scale x its chord) and a fill in [0, 1]: up to 0.5 the piece grows in length
// (at 0.5 it is whole), from 0.5 to 1 it opens wider. A piece opens from its first end or, while its rear
// retracts, keeps its last end and closes from the first. Its bones are spread evenly over the open part; the
// last bone is the body's front point.
//
// `CFissureTrail` ('AFTR') is the level entity that carries one piece: its shape ("MeshType", "MeshAngle"),
// its bones and the piece's run-time state; while lent it stands at the piece's frame.
//
// `CFissureTrailPool` ('AFPU') is the level entity that lends the pieces of one trail material
// ("FissureTrailArray"): `AcquireTrail` picks the idle piece whose shape is nearest the wanted one,
// `ReleaseTrail` takes it back and clears every `CFissureTrailRef` still pointing at it. A Fissure finds its
// pools through its "TrailPoolArray". `fissure_draw.h` draws the lent pieces.
//
// Threads: main thread only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/platform/math/mathlib.h"
#include "game/objects/actors/actor_entity.h"
#include "game/resources/descriptors.h"

class CFissureTrailPool;
class CFissureTrailRef;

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
    // The pool that lent it (null while idle).
    CFissureTrailPool* lender = nullptr;
};

// A piece of the level ('AFTR', an actor): the piece a pool lends, with the keys it was placed with.
class CFissureTrail : public CActorEntity {
  public:
    static CEntityClassDesc s_ClassDesc;  // "AFTR"
    static constexpr int32_t kMaxBones = 7;

    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Init() override;
    void Reset() override;
    // Back to its loaded shape, idle and unlent (the pool's run-time values lost).
    void ResetTrail();
    // While lent, the entity stands where its piece lies.
    void FollowPiece();

    // "Bones": the first seven bone ids, in order.
    uint32_t bones[kMaxBones] = {};
    int32_t boneCount = 0;
    int32_t meshType = 0;           // "MeshType"
    int32_t meshAngle = 3;          // "MeshAngle"
    int32_t materialType = 1;       // "MaterialType"
    uint64_t refModel = 0;          // "RefModel"
    float fireMinimalPower = 0.0f;  // "FireMinimalPower"
    CFissureTrailPiece piece;
};

// A borrower's hold on a lent piece ("handle"): linked in the lending pool's list, so that the pool can clear
// it when the piece goes back.
class CFissureTrailRef {
  public:
    CFissureTrailRef() = default;
    CFissureTrailRef(const CFissureTrailRef&) = delete;
    CFissureTrailRef& operator=(const CFissureTrailRef&) = delete;
    ~CFissureTrailRef() { Clear(); }

    // Holds `handle` (null: lets go): it joins the list of the handle's pool, leaving any other one.
    void Set(CFissureTrailPiece* handle);
    void Clear() { Set(nullptr); }

    CFissureTrailPool* pool = nullptr;
    CFissureTrailPiece* handle = nullptr;
    CFissureTrailRef* prev = nullptr;
    CFissureTrailRef* next = nullptr;
};

class CFissureTrailPool : public CEntity {
  public:
    static CEntityClassDesc s_ClassDesc;  // "AFPU"

    CFissureTrailPool() = default;
    CFissureTrailPool(const CFissureTrailPool&) = delete;
    CFissureTrailPool& operator=(const CFissureTrailPool&) = delete;
    ~CFissureTrailPool() override;

    // "MaterialType", "FissureTrailArray", "EatMouth", "MaterialFx" after the entity's own properties.
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    // Resolves the trail ids to the level's pieces ('AFTR'; anything else is logged and skipped) and the
    // eat mouth in the entity's bank.
    void Init() override;
    void ResolveLevelEntities();
    // Every piece back, every reference cleared, the pieces forgotten.
    void Term() override;

    // A pool of `count` pieces of its own (no level entities): shapes of every kind in turn (types 0, 1 and
    // angles 0-6); a count below 0 gives none.
    void Build(int32_t materialType, int32_t count);
    int32_t CountIdleTrails() const;
    // The idle piece nearest the wanted shape (|angle - wanted| + 7 x |type - wanted|, first wins ties),
    // reset and scaled; null when none is idle.
    CFissureTrailPiece* AcquireTrail(int32_t meshType, int32_t meshAngle, float scale);
    // Gives a piece back (idle again) and clears every reference to it; a piece of another pool is ignored.
    void ReleaseTrail(CFissureTrailPiece* trail);
    bool Owns(const CFissureTrailPiece* trail) const;
    void LinkRef(CFissureTrailRef* ref);
    void UnlinkRef(CFissureTrailRef* ref);
    CFissureTrailRef* FirstRef() const { return refs_; }
    // The level entity that carries a piece of this pool (null for a piece of its own).
    CFissureTrail* TrailOf(const CFissureTrailPiece* trail) const;

    int32_t materialType = 1;  // "MaterialType"
    IdArray trailIds;          // "FissureTrailArray"
    uint64_t eatMouthId = 0;   // "EatMouth"
    CEntity* eatMouth = nullptr;
    uint64_t materialFxId = 0;  // "MaterialFx"
    std::vector<CFissureTrailPiece*> trails;

  private:
    void ClearRefs();
    std::vector<CFissureTrail*> entities_;
    std::vector<std::unique_ptr<CFissureTrailPiece>> own_;
    CFissureTrailRef* refs_ = nullptr;
};

// Registers the entity classes 'AFPU' and 'AFTR'. Main thread only.
void RegisterFissureTrailClasses();
