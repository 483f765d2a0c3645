// Ready-made hot point searches: a box, a sphere, a view cone that prefers points near the aim axis and
// checks the line of sight, and a ballistic throw. Each searcher is its query, 64 result handles and the
// contexts its filter and score read. Callers set the mask and the geometry (or Setup), then run
// g_CompEntHotPointManager.Query and read the results.
//
// Threads: main thread, like the manager.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "game/npc/hotpoints/hot_points.h"

class oxXMBNode;

// What a line-of-sight ray met: the hit point, the entity owning the hit body and the body's name.
struct CHotPointRayHit {
    Vec4 position{0, 0, 0, 1};
    const CEntity* entity = nullptr;
    uint64_t bodyHash = 0;
};
// Casts a ray for the closest hit with the filter value; false when nothing was hit.
using HotPointRayCast = bool (*)(const Vec4& origin, const Vec4& direction, float length,
                                 uint32_t filterValue, CHotPointRayHit& hit);
// Through the physics world.
bool CastHotPointRay(const Vec4& origin, const Vec4& direction, float length, uint32_t filterValue,
                     CHotPointRayHit& hit);

inline constexpr int32_t kHotPointSearchCapacity = 64;

struct CHotPointBoxContext {
    CHotPointSearchContext header;
    Mat44 box = kMat44Identity;  // rows 0-2 the axes, row 3 the centre
    Vec4 halfExtents{0, 0, 0, 0};
};
bool HotPointBoxFilter(const CHotPointHandle* handle, void* context);

class CHotPointBoxSearch {
  public:
    CHotPointBoxSearch();
    virtual ~CHotPointBoxSearch() { CHotPointManager::UnlinkAll(query.results); }
    CHotPointBoxSearch(const CHotPointBoxSearch&) = delete;
    CHotPointBoxSearch& operator=(const CHotPointBoxSearch&) = delete;

    CHotPointQuery query;
    CHotPointHandle handles[kHotPointSearchCapacity];
    CHotPointBoxContext box;
};

struct CHotPointSphereContext {
    CHotPointSearchContext header;
    Vec4 centre{0, 0, 0, 0};
    float radius = 0.0f;
    float radiusSquared = 0.0f;  // the filter reads only this one
};
bool HotPointSphereFilter(const CHotPointHandle* handle, void* context);

struct CHotPointSphereSearch {
    CHotPointSphereSearch();
    ~CHotPointSphereSearch() { CHotPointManager::UnlinkAll(query.results); }
    CHotPointSphereSearch(const CHotPointSphereSearch&) = delete;
    CHotPointSphereSearch& operator=(const CHotPointSphereSearch&) = delete;
    // Centre and radius (both radius fields).
    void SetSphere(const Vec4& centre, float radius);

    CHotPointQuery query;
    CHotPointHandle handles[kHotPointSearchCapacity];
    CHotPointSphereContext sphere;
};

// A view's geometry as the aim data gives it; the field of view is stored in radians.
struct CHotPointViewParams {
    void Read(const oxXMBNode& node);
    float OriginDistance = 2.0f;
    float NearDistance = 3.0f;
    float FarDistance = 12.0f;
    float VerticalFov = 15.0f * 0.017453292f;
    float HorizontalFov = 15.0f * 0.017453292f;
};

// The cone the view search keeps points in: its angles and its near and far distances.
struct CHotPointFrustum {
    float verticalFov = 0.0f;
    float horizontalFov = 0.0f;
    float nearDistance = 0.0f;
    float farDistance = 1.0e10f;
    // Built by Setup: the planes (normal, offset) of the near, far, left, right, bottom and top sides.
    Vec4 planes[6] = {};
    bool built = false;
    // Inside every plane (points on a plane count as inside).
    bool Contains(const Vec4& p) const;
    void Build(const Mat44& view, float frustumDistance);
};

struct CHotPointViewScoreContext {
    CHotPointSearchContext header;
    Mat44 reference = kMat44Identity;
};

struct CHotPointViewFilterContext {
    CHotPointSearchContext header;
    const CHotPointFrustum* frustum = nullptr;
    const Mat44* view = nullptr;
    bool lineOfSight = false;
    HotPointRayCast cast = &CastHotPointRay;
    Vec4 eye{0, 0, 0, 0};
    bool second = false;
};
bool HotPointViewFilter(const CHotPointHandle* handle, void* context);
float HotPointViewScore(const CHotPointHandle* handle, void* context);

class CHotPointViewSearch {
  public:
    CHotPointViewSearch();
    virtual ~CHotPointViewSearch();
    CHotPointViewSearch(const CHotPointViewSearch&) = delete;
    CHotPointViewSearch& operator=(const CHotPointViewSearch&) = delete;
    // The owner's view record: origin distance, frustum angles and distances.
    void Configure(const CHotPointViewParams& params);
    void Setup(const Mat44& viewMatrix, const Vec4& eye, const Mat44& reference);

    CHotPointQuery query;
    CHotPointHandle handles[kHotPointSearchCapacity];
    Mat44 extra = kMat44Identity;
    Mat44 view = kMat44Identity;
    CHotPointFrustum frustum;
    float originDistance = 0.0f;
    float frustumDistance = 0.0f;
    CHotPointViewScoreContext scoreContext;
    CHotPointViewFilterContext filterContext;
};

struct CHotPointThrowParams {
    void Read(const oxXMBNode& node);
    float Radius = 1.0f;
    float MaxTime = 3.0f;
};

struct CHotPointThrowContext {
    CHotPointSearchContext header;
    Mat44 box = kMat44Identity;
    Vec4 halfExtents{0, 0, 0, 0};
    Vec4 p0{0, 0, 0, 0};
    Vec4 v{0, 0, 0, 0};
    CHotPointThrowParams params;
    float endTime = 0.0f;
    // Written by the filter for the point it examined last, read by the score.
    float closestTime = 0.0f;
    float missSquared = 0.0f;
    // The physics world's gravity.
    Vec4 gravity{0, -9.81f, 0, 0};
    HotPointRayCast cast = &CastHotPointRay;
    bool flag = false;
};
bool HotPointThrowFilter(const CHotPointHandle* handle, void* context);
float HotPointThrowScore(const CHotPointHandle* handle, void* context);

class CHotPointThrowSearch {
  public:
    CHotPointThrowSearch();
    virtual ~CHotPointThrowSearch() { CHotPointManager::UnlinkAll(query.results); }
    CHotPointThrowSearch(const CHotPointThrowSearch&) = delete;
    CHotPointThrowSearch& operator=(const CHotPointThrowSearch&) = delete;
    void Setup(const Mat44& launch, const Vec4& velocity, float timeLimit);
    // The closest approach of the flight to q: the real root t >= 0 of the distance's derivative with the
    // smallest miss; false when no root is at or after the launch.
    static bool ClosestApproach(const CHotPointThrowContext& context, const Vec4& q, float& t, float& d2);
    // The point of the flight at t.
    static Vec4 At(const CHotPointThrowContext& context, float t);

    CHotPointQuery query;
    CHotPointHandle handles[kHotPointSearchCapacity];
    CHotPointThrowContext context;
};
