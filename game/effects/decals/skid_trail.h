// Skid trails: a chain of trail segments laid down progressively as the thing that makes it moves. It grows
// at either end, bends through a curve of short pieces where the direction turns, shows its newly added
// segments gradually from the part already shown towards each end, and is drawn as one strip with a cap at
// each end of the shown part. A trail may follow a carrier and may belong to a decal path, whose link
// radius then sets how fast new segments are shown.
//
// The trails and their segments live in the decal manager's fixed pools. Main thread only.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "game/effects/decals/decal.h"

class CGenericDisplayList;
class CResourceBank;
class CDecalPath;
struct DecalRayRequest;

// The cubic Hermite curve a bend is replaced by: H(0) = p0, H(1) = p1, H'(0) = m0, H'(1) = m1.
struct SkidCurve {
    Vec4 p0, p1, m0, m1;
    Vec4 At(float t) const;
    Vec4 TangentAt(float t) const;
};

class CDecalSkid {
  public:
    static constexpr float kDefaultRevealFactor = 3.0f;

    CDecalSkid() = default;
    virtual ~CDecalSkid() = default;
    CDecalSkid(const CDecalSkid&) = delete;
    CDecalSkid& operator=(const CDecalSkid&) = delete;

    // ---- The operations of every trail, in their slot order.
    const void* GetSurfaceObject() const { return surfaceObject; }
    // The surface it lies on came from that bank.
    bool IsOwnedBy(const CResourceBank* bank) const;
    virtual int32_t GetType() const { return 8; }
    // The segment type its pool holds (2 plain, 3 burning, 4 stimulus).
    virtual int32_t SegmentType() const { return 2; }
    // A segment from the trail class's pool; with reclaim the oldest segments of the paths' trails age
    // faster first when the pool runs below a third free. Null when the pool is full.
    CDecalSegment* AllocateSegment(bool reclaim);
    // Links a segment of another trail (or none) after the last one, re-expressed in this trail's frame.
    void AppendSegment(CDecalSegment* segment, CDecalSkid* from);
    // A new segment from the template at the front or the back: placed from the frame when one is given,
    // else oriented along the direction (or its own); a bend from the chain's end is first replaced by a
    // curve of pieces when asked. Null when the pool is empty even after the reclaim.
    virtual CDecalSegment* AddSegment(CDecalSegment& templ, bool atFront, const Mat44* frame, bool subdivide,
                                      const Vec4* direction, bool randomTile);
    // The carrier's matrix, the reveal, then every segment's life step.
    virtual void Update();
    // One strip: the front cap, the shown middle segments, the back cap (or a lone segment's own tile).
    void Draw(CGenericDisplayList& writer);
    virtual bool CanPlaceStimulus(CDecal* candidate) {
        (void)candidate;
        return true;
    }

    // ---- Chain operations.
    // Removes segments from first on up to and including last (null: to the end); with a destination
    // they move there, else they go back to their pool.
    void RemoveSegments(CDecalSegment* first, CDecalSegment* last, CDecalSkid* destination);
    // Every segment removed; both progresses 0 and both weights 1.
    void Clear();
    void RebuildBounds();
    void GrowBounds(CDecalSegment& segment);
    // A path's trail only: the first dead segment, or one that outlived its contact row's duration.
    CDecalSegment* FindExpiredSegment(float now) const;
    CDecalSegment* FindSegmentAt(const Vec4& point) const;
    // Where consecutive segments lie on parts of their carrier that move apart; null when nowhere.
    CDecalSegment* FindBoneBreak(bool& atFront) const;
    // Segments within the request's spread radius of the reference spread towards it (hit); one closer
    // than two thirds of its length means the reference is not kept.
    void SpreadNear(CDecalSegment& reference, bool& hit, bool& keep, const DecalRayRequest* source);

    // ---- Bends.
    // Replaces the bend between the chain's end and the template by pieces on a Hermite curve; the number
    // of pieces added (0 when the bend is small or there is nothing to bend from).
    int32_t Subdivide(CDecalSegment* end, CDecalSegment& templ, int32_t depthMax, bool atFront, float dotMax);
    int32_t SubdivideRange(CDecalSegment& templ, const SkidCurve& curve, const Vec4& pa, const Vec4& pb,
                           const Vec4& ta, const Vec4& tb, float t0, float t1, int32_t depth, bool atFront,
                           float dotMax);

    // The reveal of both ends over one step: cursors move outwards while progress passes whole segments;
    // the cursor's template is the revealed part of the cursor segment.
    void Reveal(float dt);
    // Links the segment in the chain's order? True when the segment is one of this trail's.
    bool HoldsSegment(const CDecalSegment* segment) const;

    // ---- Fields.
    Vec4 sphereCentre{0, 0, 0, 0};  // in the trail's frame
    float sphereRadius = 0.0f;
    CDecalSegment* firstSegment = nullptr;
    CDecalSegment* lastSegment = nullptr;
    CDecalSkid* next = nullptr;  // the owning path's list
    CDecalSkid* previous = nullptr;
    Mat44 matrix = kMat44Identity;
    const void* surfaceObject = nullptr;
    void* carrier = nullptr;
    uint32_t bone[2] = {0, 0};
    int32_t contactType = 0;
    uint8_t flat = 0;  // the surface flags' flat bit
    int32_t segmentCount = 0;
    CDecalPath* path = nullptr;
    CDecalSegment* backCursor = nullptr;
    CDecalSegment* frontCursor = nullptr;
    CDecalSegment backTemplate;
    CDecalSegment frontTemplate;
    float lastAddTime = 0.0f;
    float frontRate = 1.0f, backRate = 1.0f;
    float backProgress = 0.0f, frontProgress = 0.0f;
    float backWeight = 1.0f, frontWeight = 2.0f;
    uint32_t colour = 0xFFFFFFFFu;  // the path's debug colour
    CDecalSkid* poolNext = nullptr;

  protected:
    // The segment as a new member: this trail's frame and owner.
    void Adopt(CDecalSegment& segment);
    // The lone segment's shape once a second segment joins it at the given end.
    void ReshapeLoneSegment(CDecalSegment& lone, int32_t end, CDecalSegment& endTemplate);
    // Unlinks the segment from the chain, keeping its own state.
    void Unlink(CDecalSegment& segment);
};

class CDecalSkidFire final : public CDecalSkid {
  public:
    int32_t GetType() const override { return 9; }
    int32_t SegmentType() const override { return 3; }
    // The new segment shares a burning template's fire, or lights a fire of its own from its
    // configuration's "FireParams" in the trail's frame.
    CDecalSegment* AddSegment(CDecalSegment& templ, bool atFront, const Mat44* frame, bool subdivide,
                              const Vec4* direction, bool randomTile) override;
    // The common update, then every segment's fire follows the trail's frame.
    void Update() override;
};

class CDecalSkidStimulis final : public CDecalSkid {
  public:
    int32_t GetType() const override { return 10; }
    int32_t SegmentType() const override { return 4; }
    // False when a segment of the trail still counts down a stimulus posted within 2.0 of the candidate.
    bool CanPlaceStimulus(CDecal* candidate) override;
    static bool StimulusPairTest(CDecal& candidate, CDecalSegment& segment);
};

// The tile's texture coordinates {u0..u3, v0..v3}: c0 (uA, vA), c1 (uA, vB), c2 (uB, vA), c3 (uB, vB).
void SkidTileUV(int32_t tile, float uv[8]);
// 2 or 3 at random.
int32_t RandomSkidTile();
// A random integer in [lo, hi] from the game's 15-bit generator.
int32_t RandomSkidInt(int32_t lo, int32_t hi);
