// Fire lights: a fire heart ("FIHS") makes the burning objects inside its zone light the scene while the
// camera is inside it. Each burning object that names an omni light pool ("FILP") becomes one cluster of
// the active heart; once a fire step its burning boxes are reduced by a "FireCluster" job to at most
// eight hearts of fire, and the next frame the main thread lights them with the pool's lights: matched to
// the hearts, smoothed and flickering, grown with the fire, trimmed to a budget and faded out.
//
// Threads: ClearWriteSide, GetCluster and RunClusterJobs run on the fire thread inside the fire step; the
// rest runs on the main thread, the exchange hooks under the fire lock (game/fire/fire_scheduling_lock.h).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/platform/math/mathlib.h"
#include "game/fire/fire_heart_link.h"
#include "game/objects/entities/pool_entity.h"
#include "game/objects/registry/manager.h"

class CLightEntity;
class CZone;
class oxTaskModule;
struct oxBuiltInTask;
class oxXMBNode;

// ---- Light parameters of a burnable object ----

struct CFireLightParams {
    uint64_t OmniLightPool = 0;
    uint64_t SpotLightPool = 0;
    float Quality = 0.0f;
};
// The child "LightParams" of the node (every value its default when absent).
CFireLightParams ReadFireLightParams(const oxXMBNode& node);

// ---- The omni light pool ----

class CFireOmniLightPool final : public CPoolEntity {
  public:
    static CEntityClassDesc s_ClassDesc;  // "FILP"

    // The pooled entity's keys, then the light keys (an absent coefficient reads -1 and is warned of).
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    // The pool bound, then the master light.
    void Init() override;
    void Term() override;
    // Every instance free but the master, which is never handed out.
    void Enable() override;
    void Respawn() override { Reset(); }
    void Reset() override;
    // Every pooled light on the free list, marked with display flag 0x100.
    void BuildFreeList();
    // Gives the light back, switched off.
    void GiveBack(CLightEntity* light);

    uint64_t masterId = 0;
    CLightEntity* master = nullptr;
    float quality = 0.0f;
    float flicker = 0.5f;
    float intensityMin = 1.0f;
    float intensityMax = 1.0f;
    float intensitySpeed = 1.0f;
    float flickerSpeed = 1.0f;
    float cutoffCoef = 2.75f;
    float dropoffCoef = 1.25f;
    float radiusSpeed = 0.25f;
    float up = 0.1f;
    float speed = 1.0f;
    float minDropOff = 0.1f;
    float maxDropOff = 3.0f;
};

// ---- The spot light pool ----

class CFireSpotLightPool final : public CPoolEntity {
  public:
    static CEntityClassDesc s_ClassDesc;  // "FSLP"

    // The pooled entity's keys, then "SpotFollowHero", "SpotSpeed", "SpotOffset" and "SpotHeight".
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Enable() override;
    void Respawn() override { Reset(); }
    void Reset() override;
    // Every instance taken once, switched off and given back.
    void ReleaseAll();

    int32_t followHero = 0;
    float speed = 3.0f;
    float offset = 0.5f;
    float height = 0.5f;
};

// One spot pool's spots in a heart: they orbit the strongest lit fire lights of its source pools and
// point at the hero (or the camera).
class CFireSpotGroup {
  public:
    virtual ~CFireSpotGroup() = default;

    void SetCapacity(uint32_t n);
    void Init(int32_t sideOffset, CFireSpotLightPool* pool, CFireOmniLightPool* source, float minHeight,
              uint32_t limit);
    void AddSource(int32_t sideOffset, CFireOmniLightPool* source);
    void Swap();
    void Clear();
    void Update(const CFireNodeList& brushes);
    void ReleaseSpots();
    void GatherSpots();
    uint32_t CountLitLights() const;
    void FadeSpots();
    void AimSpot(const CFireNodeList& brushes, uint32_t k, const CLightEntity& light, uint32_t share);
    Vec4 OrbitPosition(uint32_t k, const Vec4& around) const;
    // Orders lit lights strongest first by the whole part of their fire power; equal ones keep their order.
    static void SortByPower(std::vector<const CLightEntity*>& lights);
    int32_t ReadSide() const { return (side - 1) & 1; }

    uint8_t aimAtCamera = 1;
    float speed = 3.0f, offset = 0.5f, height = 0.5f;
    CFireSpotLightPool* current = nullptr;
    CFireSpotLightPool* wanted = nullptr;
    std::vector<CLightEntity*> spots[2];
    uint32_t spotLimit = 0;
    std::vector<CFireOmniLightPool*> sources[2];
    std::vector<float> phases;
    uint32_t sourceCapacity = 0;
    int32_t side = 0;

  private:
    std::vector<const CLightEntity*> lit_;
};

// ---- A cluster's result: the hearts of fire one "FireCluster" job found (496 bytes) ----

struct CFireClusterResult {
    Vec4 boxes[8][2];
    Vec4 positions[8];
    float power[8];
    float radius[8];
    uint32_t counts[8];
    uint32_t heartCount;
    uint32_t secondCount;
    uint32_t reserved[2];
};
static_assert(sizeof(CFireClusterResult) == 496, "a cluster result is 496 bytes");

// The "FireCluster" job of kind 6: buffers (input points, result); words (count, camera x, y, z, quality,
// budget, 6). Groups the points into at most eight hearts.
oxBuiltInTask& FireClusterBuiltInTask();
void FireClusterPoints(const CFireFlamePoint* points, uint32_t count, uint32_t budget,
                       CFireClusterResult& result);

// What the lights read of the running game; every hook unset reads as none (lighting on, no log).
struct CFireLightHooks {
    bool (*camera)(Vec4& out) = nullptr;       // the current camera position
    bool (*secondPoint)(Vec4& out) = nullptr;  // the camera manager's second reference point
    // The render camera's world matrix and field of view (radians).
    bool (*renderCamera)(Mat44& world, float& fov) = nullptr;
    bool (*lightingEnabled)() = nullptr;        // [FireSystem] EnableLighting
    bool (*logLights)() = nullptr;              // [Debug] LogFireLights
    bool (*heroPosition)(Vec4& out) = nullptr;  // the hero's position; false without a hero
};

// ---- A cluster: one burning object's lights ----

class CFireHeartCluster {
  public:
    static constexpr int32_t kSlots = 8;

    CLightEntity* lights[kSlots] = {};
    Vec4 slotPositions[kSlots] = {};
    int32_t slotHearts[kSlots] = {-1, -1, -1, -1, -1, -1, -1, -1};
    float phases[kSlots] = {};
    Vec4 diffuse[kSlots] = {};
    Vec4 specular[kSlots] = {};
    float intensities[kSlots] = {};
    float scores[kSlots] = {};
    CFireOmniLightPool* pool = nullptr;
    uint32_t targetCount = 0;
    uint32_t lightCount = 0;
    float quality = 0.0f;
    oxTaskModule* taskSlot = nullptr;
    uint8_t jobPosted = 0;
    int32_t side = 0;
    Vec4 camera = {0, 0, 0, 0};
    int32_t inputCapacity = 0;
    CFireClusterInput inputs[2];
    CFireClusterResult results[2] = {};

    // The read side's hearts become the pool's lights (main thread).
    void Update(CFireOmniLightPool* pool, const CFireNodeList& brushes, uint32_t budget);
    void BindPool(CFireOmniLightPool* pool);
    void ReleaseAll();
    void MatchHearts();
    int32_t FindNearestHeart(int32_t slot, const bool taken[8]) const;
    int32_t FindNearestLight(int32_t heart, int32_t newSlot) const;
    int32_t AddLight();
    bool TakeLight(int32_t slot);
    void PlaceLight(int32_t slot, const Vec4& position, float size);
    void UpdateLights(const CFireNodeList& brushes);
    void UpdateLight(int32_t slot, const CFireBrushState& brush, float distanceSq, const Vec4& camera);
    void MoveLight(int32_t slot, const CFireBrushState& brush, float distanceSq, const Vec4& camera);
    void SetLightPosition(CLightEntity& light, const Vec4& target, float reach) const;
    void TrimToBudget(uint32_t budget);
    void FadeOutLights();
    void FadeLight(int32_t slot);
    void GiveBack(int32_t slot);
    // Posts the write side's job (fire thread); false when none was posted.
    bool PostJob(uint32_t budget);

    const CFireClusterResult& ReadResult() const { return results[(side + 1) & 1]; }
};

// Cut-off and drop-off targets of a heart radius: the rate-limited step from the current values.
void FireLightRadius(const CFireOmniLightPool& pool, float heartRadius, float step, float& cutOff,
                     float& dropOff);
// The flicker's dip below the smoothed intensity s.
float FireLightFlicker(const CFireOmniLightPool& pool, float s, float clock, float phase);

// ---- The fire heart ----

class CFireHeart final : public CEntity {
  public:
    static CEntityClassDesc s_ClassDesc;  // "FIHS"
    static constexpr uint32_t kClusters = 8;

    ~CFireHeart() override;
    // The entity's keys, then "HeartZone", "NbOmniMax" and "NbSpotMax".
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Init() override;
    void Term() override;
    void Enable() override;
    void Respawn() override;

    void ClearClusters();
    CFireClusterInput* GetCluster(int32_t sideOffset, CFireOmniLightPool* lightPool,
                                  CFireSpotLightPool* spotPool = nullptr, float minSpotHeight = 0.0f);
    CFireHeartCluster* CreateCluster(CFireOmniLightPool* lightPool, int32_t sideOffset);
    CFireSpotGroup* FindSpotGroup(const CFireSpotLightPool* spotPool);
    void AddSpotSource(int32_t sideOffset, CFireSpotLightPool* spotPool, CFireOmniLightPool* lightPool,
                       float minHeight);
    void CreateSpotGroup(int32_t sideOffset, CFireSpotLightPool* spotPool, CFireOmniLightPool* lightPool,
                         float minHeight);
    void SwapSides();
    void ClearWriteSide();
    void ComputeBudgets(int32_t sideOffset, bool limit);
    void RunClusterJobs();
    void UpdateLights(const CFireNodeList& brushes);
    bool Contains(const Vec4& point) const;

    uint32_t budgets[kClusters] = {};
    CFireHeartCluster* clusters = nullptr;
    std::vector<CFireOmniLightPool*> keys[2];
    CFireSpotGroup* spotGroups = nullptr;
    std::vector<CFireSpotLightPool*> spotKeys[2];
    uint64_t heartZoneId = 0;
    CZone* heartZone = nullptr;
    uint32_t NbOmniMax = 8;
    uint32_t NbSpotMax = 8;
    uint32_t clusterCapacity = kClusters;
    int32_t side = 0;
    bool enabled = false;
    bool noJobLogged = false;
    float logTimer = 0.0f;
};

// ---- The manager ----

class CFireHeartManager final : public CManager, public IFireHeartLink {
  public:
    static constexpr uint32_t kManagerId = 23;

    CFireHeartManager();
    ~CFireHeartManager() override;
    // The cells the burners reserved for the pool (the shared fire-light table's demand); 0 when none.
    static int32_t PoolCells(const CFireOmniLightPool* pool);
    // A burning grid lights with the pool: one user more and its cells more (its clusters take that many
    // flame points). RemovePoolGrid takes the user back, its cells stay reserved until the pool's entry goes.
    static void AddPoolCells(const CEntity* pool, int32_t cells);
    static void RemovePoolGrid(const CEntity* pool);

    CFireHeart* FindActiveHeart() const;
    void AddHeart(CFireHeart* heart);
    void RemoveHeart(CFireHeart* heart);
    const std::vector<CFireHeart*>& Hearts() const { return hearts_; }

    // IFireHeartLink
    // The active heart, logged ([Debug] LogFireLights) as it becomes active.
    void* ActiveHeart() override;
    void SwapSides(void* heart) override;
    void UpdateLights(void* heart, const CFireNodeList& registered) override;
    void ClearWriteSide(void* heart) override;
    CFireClusterInput* GetCluster(void* heart, int32_t sideOffset, void* lightPool, void* spotPool,
                                  float minSpotHeight) override;
    void RunClusterJobs(void* heart) override;
    void ClearClusters() override;

    CFireLightHooks hooks;

  private:
    std::vector<CFireHeart*> hearts_;
    CFireHeart* lastActive_ = nullptr;
};

extern CFireHeartManager g_FireHeartManager;

// Registers "FIHS", "FILP" and "FSLP" with the entity class registry and the "FireCluster" task (once).
void RegisterFireLightClasses();
