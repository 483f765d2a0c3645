// The surface walker of a Fissure's head (`CFissureSurfaceWalker`): the point that crawls over floors, walls
// and ceilings, across convex and concave edges, with the normal of the surface under it and the heading it
// moves in. Each frame its owner hands it a target point, a wanted direction and a speed limit; the walker
// probes the geometry around the head, picks the surface to stay on, slides the target onto that surface
// (and onto the edge line where a second surface meets it) and returns the heading and a speed that never
// overshoots the constrained target.
//
// The walker reaches the world only through its host (IFissureWalkerHost): the host's physics body gives
// the contact points, the rays and the box probe; tests hand it a scripted host.
//
// Threads: main thread only.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "game/objects/actors/contact_pool.h"

// The surfaces found around the head: a contact pool (fifty records, the newest first, a filter plane)
// filled by the box probe's twelve edge rays. A record's source is the contact's base point, its hit the
// point on the surface and the surface's unit normal.
class CSurfaceContactCollector : public CContactPool {
  public:
    // The box probe around a frame (its third row the probe axis, its first two the other two), of edge
    // 2 x radius, its rays cast by `ray` on `filterFlags`.
    void Collect(const Mat44& frame, float radius, uint32_t filterFlags, CPhysicsRay* ray);
    // Drops the later of two contacts whose normals lie within a dot product of 0.999.
    void RemoveDuplicates();
    int32_t Count() const;
};

// What the walker needs of its owner and of the world.
class IFissureWalkerHost {
  public:
    static constexpr int32_t kMaxContactPoints = 8;

    virtual ~IFissureWalkerHost() = default;
    virtual float WalkerOwnerSize() const = 0;
    virtual Mat44 WalkerOwnerMatrix() const = 0;
    virtual Vec4 WalkerBodyPosition() const = 0;
    virtual Vec4 WalkerBodyPointFromSurface(const Vec4& point, const Vec4& normal) const = 0;
    virtual Vec4 WalkerSurfacePointFromBody(const Vec4& point, const Vec4& normal) const = 0;
    // The contact points of the owner's body (position, normal); how many (at most kMaxContactPoints).
    virtual int32_t WalkerContactPoints(Vec4* positions, Vec4* normals) const = 0;
    // A ray on the walker's layer and filter: true on a hit, with its point and normal.
    virtual bool WalkerRay(const Vec4& origin, const Vec4& direction, float length, Vec4& point,
                           Vec4& normal) const = 0;
    // The box probe of half extents `half` at `frame` into the collector (radius as
    // CSurfaceContactCollector).
    virtual void WalkerCollect(const Mat44& frame, const Vec4& half, float radius,
                               CSurfaceContactCollector& collector) = 0;
    virtual float WalkerInverseFrameTime() const = 0;
};

class CFissureSurfaceWalker {
  public:
    enum EMode : int32_t { kAttached = 0, kDetached = 1 };
    // What SteerOnSurface answers: 0 moving, 2 at the target already, 3 no contact point at all.
    enum EStatus : int32_t { kMoving = 0, kAtTarget = 2, kNoContact = 3 };
    static constexpr uint32_t kProbeLayer = 7;
    static constexpr uint32_t kProbeFilter = 0x2001;
    static constexpr float kAttachRadius = 0.2f;

    // Stores the host, resets, sizes the probe box to the owner's size.
    void Init(IFissureWalkerHost* host);
    void Reset();
    void StepAttached(const Vec4& target, const Vec4& wantedDir, float& speed);
    void StepDetached(const Vec4& target, const Vec4& wantedDir, float& speed);

    // True for a contact that cannot be a surface to move onto; otherwise kind 1 (same plane or beyond a
    // convex edge) or 2 (rising in a concave corner).
    bool ClassifyContact(const CContactRecord& contact, int32_t& kind) const;
    // Prunes the collector (discarded contacts, then duplicates) and answers the best-scoring one (null:
    // none left).
    CContactRecord* SelectBestSurface(CSurfaceContactCollector& collector, const Vec4& direction) const;
    Vec4 GetGroundPoint() const;
    int32_t SteerOnSurface(const Vec4& target, float& speed);
    Vec4 SearchSurface(const Vec4& wantedDir, float& speed);
    CContactRecord* AttachToSurface(const Vec4& wantedDir);
    void ProbeSurfaces(const Vec4& point, const Vec4& axis, const Vec4& up, float radius,
                       CSurfaceContactCollector& collector);

    bool HasPosition() const { return position.w > 0.0f; }

    Vec4 wantedDirection = {0, 0, 1, 0};
    Vec4 previousHeading = {0, 0, 1, 0};
    Vec4 position = {0, 0, 0, 0};  // w: 1 placed, 0 no position yet, between: search the ground by ray
    Vec4 normal = {0, 1, 0, 0};
    int32_t mode = kAttached;
    int32_t previousMode = -1;
    float timeInMode = 0.0f;
    Vec4 heading = {0, 0, 1, 0};
    IFissureWalkerHost* host = nullptr;
    CSurfaceContactCollector collector;
    Vec4 phantomHalfExtents = {0, 0, 0, 1};
    uint8_t phantomChanged = 0;

  private:
    struct Plane {
        Vec4 n;
        float d;  // n.p + d = 0
    };
    static Plane PlaneThrough(const Vec4& normal, const Vec4& point);
    // The count of constraints taken so far grows by this plane (at most two); result is the target slid
    // onto them.
    static void AddPlaneConstraint(int32_t& count, const Vec4& point, const Vec4& planeNormal, Plane& first,
                                   Vec4& lineDir, Vec4& result, const Vec4& target, const Vec4& reference);
    float InverseFrameTime() const;
};
