// Decal paths: the skid trails that belong together, named by a path id. A caller (a vehicle, a character, a
// liquid) sends ray requests whose hits become segments: the path joins each new segment to an end of its
// current trail when it is close and lies ahead on the same surface, fills long gaps with segments cast on
// rays between the two, lets a segment that lands on the trail spread it, or starts a new trail.
//
// Paths and trails live in the decal manager's fixed pools. Main thread only.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "game/effects/decals/skid_trail.h"

struct DecalRayRequest;

class CDecalPath {
  public:
    CDecalPath() = default;
    virtual ~CDecalPath() = default;
    CDecalPath(const CDecalPath&) = delete;
    CDecalPath& operator=(const CDecalPath&) = delete;

    virtual int32_t GetType() const { return 11; }
    // The trail type it allocates (8, 9 or 10).
    virtual int32_t TrailType() const { return 8; }
    // A trail from its class's pool; a full pool gives up the oldest trail of the class first.
    CDecalSkid* AllocateTrail();
    // Splits trails where their carrier's parts move apart, removes empty trails and expired segments,
    // then updates every trail.
    virtual void Update();
    void Draw(CGenericDisplayList& writer);
    virtual bool OfferStimulusDecal(CDecal* decal) {
        (void)decal;
        return true;
    }
    // A segment next to a burning one was added or spread (the burning paths spread their fire).
    virtual void OnSegmentBurning(CDecalSegment* segment) { (void)segment; }

    // ---- Placement.
    bool Offer(CDecalSegment& templ, DecalRayRequest* request, bool offerOnly);
    bool Bridge(CDecalSegment& templ, bool atFirstEnd, DecalRayRequest* request, bool offerOnly);
    bool AddSegment(CDecalSegment& templ, bool offerOnly, DecalRayRequest* request);
    bool TryLink(CDecalSegment& templ, float linkDistance, const Vec4& origin, const Vec4& direction);
    void StartTrail(CDecalSkid& trail, CDecalSegment& templ);
    // A new trail holding the segments from the given one on; null when no trail or segment.
    CDecalSkid* SplitTrail(CDecalSkid* source, CDecalSegment* segment);
    // A segment leaves its trail (split first when it has both neighbours).
    void DropSegment(CDecalSegment* segment);

    // ---- Trails of the list.
    void LinkTrail(CDecalSkid& trail, CDecalSkid* after);
    void UnlinkTrail(CDecalSkid& trail);
    // Unlinked, emptied and back to its pool; the trail count drops.
    void DestroyTrail(CDecalSkid& trail);
    void Clear();
    void RemoveOwnedBy(const CResourceBank* bank);
    int32_t SegmentTotal() const;
    // The decal type of the configuration of its first trail's first segment, or the path's own.
    int32_t FirstDecalType() const;

    CDecalSkid* trailHead = nullptr;
    CDecalSkid* currentTrail = nullptr;
    uint8_t started = 0;
    uint32_t debugColour = 0;
    uint32_t decalType = 0;
    int32_t trailCount = 0;
    int32_t pendingCount = 0;
    CDecalPath* next = nullptr;
    CDecalPath* previous = nullptr;
    int32_t id = -1;
    uintptr_t callerWord = 0;                          // the creator's word: it may hold a pointer
    Vec4 endOrigin[2] = {{0, 0, 0, 0}, {0, 0, 0, 0}};  // end 0: the last segment's, end 1: the first's
    Vec4 endDirection[2] = {{0, 0, 0, 0}, {0, 0, 0, 0}};
    float linkRadius = 3.0f;  // also the trails' reveal factor
    CDecalPath* poolNext = nullptr;
};

class CDecalPathFire final : public CDecalPath {
  public:
    int32_t GetType() const override { return 12; }
    int32_t TrailType() const override { return 9; }
    // The base update, then the fire's spread between its trails.
    void Update() override;
    // A heating end segment lights the neighbouring trail's end when it lies less than 1 m away.
    void SpreadFire();
};

class CDecalPathStimulis final : public CDecalPath {
  public:
    int32_t GetType() const override { return 13; }
    int32_t TrailType() const override { return 10; }
    // False as soon as one of its trails refuses the candidate (no side effect).
    bool OfferStimulusDecal(CDecal* decal) override;
};

// The alpha of a segment placed with the request's value: AlphaMin x 255 to AlphaMax x 255 over 0 to
// "CorrespondingValueForAlphaMax".
float SkidAlphaForValue(float alphaMin, float alphaMax, float valueForMax, float value);
