// The decal manager (`g_DecalManager`, manager 48, runs while paused): owns every decal of the world in
// fixed pools made at engine start. Entity decals are placed where a ray hits and kept in the store;
// decal fire blocks carry the fire brushes of burning decals and are retired a frame or two after their
// last user lets go; delayed requests wait for a falling liquid to land; radial raycast jobs scatter
// decals around a point a bounded number of rays per frame. Main thread only; the fire scheduling lock
// is taken only while brushes are unregistered at stop.
#pragma once

#include <cstdint>
#include <memory>

#include "game/effects/decals/decal.h"
#include "game/effects/decals/decal_path.h"
#include "game/effects/decals/decal_pool.h"
#include "game/effects/decals/decal_store.h"
#include "game/effects/decals/decal_world.h"
#include "game/fire/fire_elements.h"
#include "game/objects/registry/manager.h"

class CFireBrushState;
class CResourceBank;

// The request of an entity decal at a ray's hit.
struct DecalHitRequest {
    uint32_t owner = 0;
    Vec4 origin{0, 0, 0, 1};
    Vec4 direction{0, 0, 1, 0};
    float length = 5.0f;
    DecalHit hit;
    float overrides[4] = {-1.0f, -1.0f, -1.0f, -1.0f};  // back width, front width, length, size fraction
    uint32_t layer = 131;                               // 15: no filter
    SplashDecalConfig* config = nullptr;
    uint32_t decalType = 0;
};

// The request of a trail segment at a ray's hit (placed by the decal paths).
struct DecalRayRequest {
    CDecalListener* listener = nullptr;
    DecalHit hit;
    Vec4 origin{0, 0, 0, 1};
    Vec4 direction{0, 0, 1, 0};
    float length = 5.0f;
    int32_t pathId = -1;
    float overrides[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
    float linkDistance = 1.0f;
    uint32_t layer = 131;
    float value = 0.0f;
    float spreadRadius = 0.7f;
    SkidDecalConfig* config = nullptr;
    uint32_t decalType = 0;
    float last = -1.0f;
};

// A trail request waiting for its liquid to land.
struct DelayedDecalRequest {
    Vec4 origin{0, 0, 0, 1};
    Vec4 direction{0, 0, 1, 0};
    uint32_t decalType = 0;
    float length = 5.0f;
    float spreadRadius = 0.7f;
    uint32_t layer = 131;
    int32_t pathId = -1;
    float remaining = 0.0f;
    float fxLead = 0.0f;
    float linkDistance = 1.0f;
    uint8_t fxStarted = 0;
    DelayedDecalRequest* next = nullptr;
    DelayedDecalRequest* previous = nullptr;
    CDecalListener* listener = nullptr;
    DelayedDecalRequest* poolNext = nullptr;
};

// Entity decals cast in rings around an axis.
struct DecalRaycastJob {
    DecalHitRequest request;
    float spread = 6.2831855f;
    int32_t rays = 7;  // rays per ring
    float sizingLimit = 1.5f;
    float sizeFactor = 2.5f;
    float maxSize = 1.5f;
    Vec4 tiltAxis{0, 0, 1, 0};
    Vec4 mainAxis{0, 1, 0, 0};
    Quat ringRotation = kQuatIdentity;
    Quat tiltRotation = kQuatIdentity;
    float tiltStep = 0.0f;
    float angleStep = 0.0f;
    int32_t ring = 0;
    int32_t ray = 0;
    DecalRaycastJob* next = nullptr;
    DecalRaycastJob* previous = nullptr;
    DecalRaycastJob* poolNext = nullptr;
};

// A fire block: the fire brush a burning decal burns with, counted by its users.
struct CDecalFireBlock {
    float params[12] = {};       // the configuration's "FireParams"; word 9 raises the top of the fire's box
    CFireElement cells[8] = {};  // the brush's elements, which the fire step moves
    CFireBrushState* brush = nullptr;
    CDecal* decal = nullptr;
    const BrushPattern* pattern = nullptr;
    Mat44 inverseWorld = kMat44Identity;
    Mat44 world = kMat44Identity;  // placement x the trail's or the carrier's matrix
    Mat44 placement = kMat44Identity;
    uint8_t active = 0;      // a pattern was found and the brush set up
    uint8_t registered = 0;  // the brush is in the fire system's lists
    uint8_t companion = 0;
    int32_t users = 0;  // 0 with one user, one more for each further one, -1 once released
    CDecalFireBlock* next = nullptr;
    CDecalFireBlock* previous = nullptr;
    CDecalFireBlock* poolNext = nullptr;
};

// The entity that follows ignitable trails (the light-fire actor): the manager moves it to the nearest
// segment it can light again and tells it which one.
class CDecalIgnitionTarget {
  public:
    virtual ~CDecalIgnitionTarget() = default;
    virtual float IgnitionRadiusSquared() const = 0;
    virtual void MoveIgnitionTarget(const Vec4& position) = 0;
    virtual void SetIgnitionDecal(CDecal* decal) = 0;
    // Whether the point can be reached, and how far it is.
    virtual bool ReachIgnitionPoint(const Vec4& point, float& distance) = 0;
};

class CDecalManager final : public CManagerInterface {
  public:
    static constexpr uint32_t kManagerId = 48;
    static constexpr int32_t kMaxPool = 1 << 16;  // the largest pool a configuration may ask for

    CDecalManager();
    ~CDecalManager() override;

    // Engine life over the manager table.
    void OnEngineStart() override;
    // At the game's end: what the world holds, then everything goes.
    void OnEngineQuit() override;
    void OnBankUnloading(CResourceBank* bank) override { OnOwnerUnloaded(bank); }
    void OnEngineTerm() override { ReleaseFireBlocks(); }
    void OnEngineTermDone() override { DestroyPools(); }
    void UpdatePass2() override { UpdateIgnitionTarget(); }
    void UpdatePass3() override { Update(); }
    void UpdatePass4() override { Draw(); }

    // The pools at these sizes (each checked: a negative or too large size is logged and taken as 0, or
    // clamped), a brush state per fire block, then the start line.
    void CreatePools(const DecalPoolSizes& sizes);
    void DestroyPools();

    // ---- Entity decals.
    CDecal* TryAddDecal(DecalHitRequest& request);
    bool CastHitRequest(DecalHitRequest& request);
    CDecal* AddDecal(DecalHitRequest& request);
    CDecal* FindDecalAt(const Vec4& point);
    CDecal* FindNearestStimulusDecal(const Vec4& point);
    bool RegisterStimulusDecal(CDecal* decal);
    void FreeDecalToPool(CDecal* decal);

    // ---- Ray requests, delayed requests and radial jobs.
    void PlaceRayRequest(DecalRayRequest& request);
    void AddDecalDelayed(DecalRayRequest& request);
    void LaunchPendingFx(DelayedDecalRequest& entry);
    void AddDecalByRaycast(const DecalRaycastJob& job);
    bool ProcessRaycastJob(DecalRaycastJob& job, int32_t budget);
    void CastJobRay(DecalRaycastJob& job, const Vec4& direction);

    // ---- Fire blocks: taken by the burning decals, released user by user; a block whose users fall
    // to -1 is retired and comes free a frame or two later.
    CDecalFireBlock* TakeFireBlock();
    void ReleaseFireBlockUser(CDecalFireBlock* block);
    void ReleaseFireBlocks();

    // ---- Passes.
    void UpdateIgnitionTarget();
    void Update();
    void Draw();
    void Reset();
    void OnOwnerUnloaded(const CResourceBank* bank);
    // Every path of decal type 17 is destroyed (an options change).
    void RemovePathsOfDecalType17();
    // Clears every reference to the listener.
    void DetachListener(CDecalListener* listener);

    // ---- Decal paths and their trails.
    // A path from the pool its configuration's capacity class names, first in the list: the given id
    // (-1 when it is taken) or, for a negative id, the next one. -1 when the pool is empty.
    int32_t CreatePath(SkidDecalConfig* config, int32_t id, uintptr_t word, float linkRadius);
    int32_t CreatePathOfType(uint32_t decalType, uintptr_t word, float linkRadius);
    CDecalPath* FindPath(int32_t id) const;
    // A trail segment at the request's hit: offered to the request's path (made when missing), or to
    // every path, else to a new one.
    void PlaceAtHit(DecalRayRequest& request);
    void DestroyPath(CDecalPath* path);
    void DestroyAllPaths();
    void UpdatePaths();
    void DrawPaths(CGenericDisplayList& writer);
    bool TrailPoolFull(int32_t type) const;
    CDecalSkid* TakeTrail(int32_t type);
    void FreeTrailToPool(CDecalSkid* trail);
    void FreePathToPool(CDecalPath* path);
    // The oldest trail of that type code (by its last addition) leaves its path and its pool.
    void RecycleOldestTrail(int32_t type);
    CDecalSegment* TakeSegment(int32_t type);
    // Below a third free, the third oldest segments of the paths' trails of that segment type age faster.
    void ReclaimTrailSegments(int32_t type);
    CDecalPath* PathHead() const { return pathHead_; }
    int32_t PathCount() const { return pathCount_; }
    // Trails and segments over every path.
    int32_t TrailTotal() const;
    int32_t SegmentTotal() const;
    const DecalPool<CDecalSkid>& TrailPool() const { return skids_; }

    CDecalStore& Store() { return store_; }
    const DecalPool<CDecalEntity>& EntityPool() const { return entity_; }
    const DecalPool<CDecalEntityFire>& EntityFirePool() const { return entityFire_; }
    const DecalPool<CDecalEntityStimulis>& EntityStimulusPool() const { return entityStimulus_; }
    const DecalPool<CDecalSegment>& SegmentPool() const { return segments_; }
    const DecalPool<CDecalSegmentFire>& SegmentFirePool() const { return segmentsFire_; }
    const DecalPool<CDecalSegmentStimulis>& SegmentStimulusPool() const { return segmentsStimulus_; }
    const DecalPool<CDecalFireBlock>& FireBlockPool() const { return fireBlocks_; }
    const DecalPool<DelayedDecalRequest>& DelayedPool() const { return delayed_; }
    const DecalPool<DecalRaycastJob>& JobPool() const { return jobs_; }
    DelayedDecalRequest* PendingHead() const { return pendingHead_; }
    DecalRaycastJob* JobTail() const { return jobTail_; }
    CDecalFireBlock* RetireHead() const { return retireHead_; }
    uint32_t BrushesMade() const { return brushesMade_; }
    uint32_t BrushesReleased() const { return brushesReleased_; }
    int32_t RayBudget() const { return rayBudget_; }
    // How many trail requests hit a surface that takes trail segments.
    uint32_t TrailHits() const { return trailHits_; }

    CDecalIgnitionTarget* ignitionTarget = nullptr;

  private:
    void RunDelayed(float dt);
    void PlaceDelayedNow(DelayedDecalRequest& entry);
    void UnlinkDelayed(DelayedDecalRequest* entry);

    DecalPool<CDecalFireBlock> fireBlocks_;
    uint32_t brushesMade_ = 0, brushesReleased_ = 0;
    CDecalFireBlock* retireHead_ = nullptr;
    CDecalFireBlock* retireTail_ = nullptr;
    DecalPool<CDecalEntity> entity_;
    DecalPool<CDecalEntityFire> entityFire_;
    DecalPool<CDecalEntityStimulis> entityStimulus_;
    DecalPool<CDecalSegment> segments_;
    DecalPool<CDecalSegmentFire> segmentsFire_;
    DecalPool<CDecalSegmentStimulis> segmentsStimulus_;
    DecalPool<DelayedDecalRequest> delayed_;
    DelayedDecalRequest* pendingHead_ = nullptr;
    DelayedDecalRequest* pendingTail_ = nullptr;
    DecalPool<DecalRaycastJob> jobs_;
    DecalRaycastJob* jobHead_ = nullptr;
    DecalRaycastJob* jobTail_ = nullptr;
    CDecalStore store_;
    DecalPool<CDecalSkid> skids_;
    DecalPool<CDecalSkidFire> skidsFire_;
    DecalPool<CDecalSkidStimulis> skidsStimulus_;
    DecalPool<CDecalPath> paths_;
    DecalPool<CDecalPathFire> pathsFire_;
    DecalPool<CDecalPathStimulis> pathsStimulus_;
    CDecalPath* pathHead_ = nullptr;
    int32_t nextPathId_ = 0;
    std::unique_ptr<CDecalSegment*[]> reclaimBuffer_;
    int32_t reclaimCapacity_ = 0;
    int32_t pathCount_ = 0;
    int32_t rayBudget_ = 8;
    uint32_t trailHits_ = 0;
};

extern CDecalManager g_DecalManager;
