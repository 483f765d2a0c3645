// The contact pools a creature that moves along surfaces keeps its ray hits in: fifty records, the ones
// in use linked newest first, and a filter plane that, once set, keeps out the hits behind it. The box
// probe casts rays both ways along the twelve edges of a cube around the creature into a pool and sets
// the plane that enough of the hits lie on when it faces the cube's first axis.
#pragma once

#include <cstdint>

#include "engine/physics/controllers/phys_controller.h"
#include "engine/platform/math/mathlib.h"

// One hit of a pool: built with next and previous null, not in use, source (0, 0, 0, 0) and the hit
// reset as a query result is (CQueryResult::Reset); the pool brings a record back to this state when it
// is reset and when it takes the record for a new hit.
struct CContactRecord {
    CContactRecord* next = nullptr;      // towards older hits
    CContactRecord* previous = nullptr;  // towards newer hits
    uint8_t inUse = 0;
    Vec4 source = {0, 0, 0, 0};  // the centre of the probe that made the hit
    CQueryResult hit;            // the hit point and the hit normal
};

// The probe description: its centre first, then the cube's three axes, its size, the ray's layer and the
// ray object.
struct CSurfaceProbeParams {
    static constexpr uint32_t kNoFilter = 15;

    Vec4 origin;
    Vec4 axisA, axisB, axisC;
    float size;                  // the cube's edge and the length of every ray
    uint32_t layer = kNoFilter;  // the ray's filter flags (15: no filter)
    CPhysicsRay* ray = nullptr;  // null: a local ray with reset settings
};

class CContactPool {
  public:
    static constexpr uint32_t kCapacity = 50;

    CContactPool() { Reset(); }

    // Unlinks every record, returns all fifty to their built state and clears the filter flag; the plane's
    // values stay.
    void Reset();
    // The box probe: casts the four A edges, looks for a plane facing -A, then casts the other eight.
    void Detect(const CSurfaceProbeParams& params);
    // A ray from the origin along the direction over the length, then one from the far end back; each hit
    // is added with the probe's centre as its source. A null ray casts nothing.
    void CastRay(const CSurfaceProbeParams& params, CPhysicsRay* ray, const Vec4& origin, float length,
                 uint32_t layer, const Vec4& direction);
    // The first free record in array order takes the hit as the newest; nothing is stored behind the filter
    // plane while its flag is set (four-component dot product below 0), or with all fifty in use.
    void Add(const Vec4& source, const Vec4& point, const Vec4& normal);
    void Remove(CContactRecord& record);
    // Drops every hit whose normal is within a dot product of 0.999 of another's; the oldest stays.
    void RemoveNearDuplicates();

    Vec4 filterPlane = {};  // n.x, n.y, n.z, d: n.P + d = 0 on the plane
    uint8_t filterFlag = 0;
    CContactRecord records[kCapacity];
    CContactRecord* head = nullptr;  // the newest
    CContactRecord* tail = nullptr;  // the oldest

  private:
    void FindPlaneFacing(const Vec4& facing);
};
