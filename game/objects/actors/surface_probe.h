// Which surfaces surround a creature that moves along them: rays cast both ways along the twelve edges of
// a cube around it, up to fifty kept hits with their points and normals, and the plane that enough of
// the hits lie on when it faces the cube's first axis.
#pragma once

#include <cstdint>

#include "engine/physics/controllers/phys_controller.h"
#include "engine/platform/math/mathlib.h"

struct CProbeHit {
    CProbeHit* next = nullptr;      // towards older hits
    CProbeHit* previous = nullptr;  // towards newer hits
    uint8_t inUse = 0;
    Vec4 origin = {};  // the probe's origin when the hit was made
    CQueryResult result;
};

struct CSurfaceProbeParams {
    static constexpr uint32_t kNoFilter = 15;

    Vec4 origin;
    Vec4 axisA, axisB, axisC;
    float size;                  // the cube's edge and the length of every ray
    uint32_t layer = kNoFilter;  // the ray's filter flags (15: no filter)
    CPhysicsRay* ray = nullptr;  // null: a local ray with reset settings
};

class CSurfaceProbe {
  public:
    static constexpr uint32_t kMaxHits = 50;

    CSurfaceProbe() { Reset(); }

    // Empties the hit list and clears plane found; the plane values stay.
    void Reset();
    // Casts the four A edges, looks for a plane facing -A, then casts the other eight edges.
    void Detect(const CSurfaceProbeParams& params);
    // Casts from start along direction for the length, then back from the far end; every hit is added.
    void CastPair(const CSurfaceProbeParams& params, CPhysicsRay* ray, const Vec4& start, float length,
                  uint32_t layer, const Vec4& direction);
    // Keeps one hit in the first free slot as the newest; dropped behind a found plane or when full.
    void AddHit(const CSurfaceProbeParams& params, const CQueryResult& result, const Vec4& normal);
    void RemoveHit(CProbeHit& hit);
    // Drops every hit whose normal is within a dot product of 0.999 of another's; the oldest stays.
    void RemoveNearDuplicates();

    Vec4 plane = {};  // n.x, n.y, n.z, d: n.P + d = 0 on the plane
    uint8_t planeFound = 0;
    CProbeHit hits[kMaxHits];
    CProbeHit* newest = nullptr;
    CProbeHit* oldest = nullptr;

  private:
    void FindPlaneFacing(const Vec4& facing);
};
