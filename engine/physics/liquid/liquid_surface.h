// The controller behind a body of liquid (type 7): a set of clusters, each a wave grid seen by the kit as
// a height field in a shape phantom, with a box phantom around it that tells whether movable bodies are
// near. Every phase-2 step it finds the bodies dipping into the liquid (the immersion collector keeps a
// record per body with a few immersion points), tells its subclass which bodies entered, stay or left,
// applies drag, rotational damping and buoyancy to them, dents the surface where they move and runs the
// waves that spread the dents.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/physics/controllers/phys_controller.h"
#include "engine/physics/liquid/liquid_grid.h"
#include "engine/physics/liquid/liquid_volume.h"
#include "engine/physics/queries/phys_phantom_points.h"

class oxPhysControllerLiquidSurface;

// One body in the liquid.
struct ImmersedBody {
    kit::Body* body = nullptr;
    ImmersionPoint* pointsHead = nullptr;
    ImmersionPoint* pointsTail = nullptr;
    float volume = 0;
    Vec4 centre{0, 0, 0, 1};  // of buoyancy, in the body's frame
    uint32_t flags = 0;       // bit 0: not refreshed this step; bit 1: entered this step
    ImmersedBody* prev = nullptr;
    ImmersedBody* next = nullptr;
    int PointCount() const;
};

// Notification kinds.
enum ELiquidImmersionKind : uint32_t {
    kLiquidBodyEntered = 4,
    kLiquidBodyLeft = 8,
    kLiquidBodyInside = 16,
};

// Receives the closest points between the cluster surfaces and the bodies and keeps the immersion
// records in two fixed pools: no step allocates.
class oxPhysLiquidSurfaceImmersionCollector final : public kit::CdPointCollector {
  public:
    oxPhysLiquidSurfaceImmersionCollector() { earlyOutDistance = 3.4028235e38f; }
    void AddPoint(const kit::CdPoint& point) override { OnClosestPoint(point); }
    void OnClosestPoint(const kit::CdPoint& point);

    void BuildPools(int32_t bodies, int32_t points);
    void FreePools();
    void RecordImmersionPoint(kit::Body* body, const Vec4& contact, const Vec4& surface, const Vec4& normal,
                              uint32_t key);
    void RefreshImmersion(float dt);
    void ReleaseAllImmersion();

    ImmersedBody* First() const { return head_; }
    ImmersedBody* Find(const kit::Body* body) const;
    int32_t FreeBodies() const;
    int32_t FreePoints() const;

  private:
    ImmersedBody* TakeBody();
    void GiveBody(ImmersedBody* body);
    ImmersionPoint* TakePoint();
    void GivePoint(ImmersionPoint* point);
    void Unlink(ImmersedBody* body);
    void ReleasePoints(ImmersedBody& body, bool onlyStale);

    ImmersedBody* head_ = nullptr;
    ImmersedBody* tail_ = nullptr;
    std::vector<ImmersedBody> bodyPool_;
    ImmersedBody* freeBodiesHead_ = nullptr;
    ImmersedBody* freeBodiesTail_ = nullptr;
    std::vector<ImmersionPoint> pointPool_;
    ImmersionPoint* freePointsHead_ = nullptr;
    ImmersionPoint* freePointsTail_ = nullptr;
};

// What Init reads; the defaults are the game's.
struct LiquidSurfaceParams {
    LiquidSurfaceData* data = nullptr;
    int32_t bodyPoolSize = 256;
    int32_t pointPoolSize = 1024;
    float density = 1000.0f;
    float friction = 0.1f;
    float surfaceTensionTime = 0.1f;
    float penetrationRatio = 0.7f;
    float propagationSpeed = 3.0f;
    float damping = 0.01f;
    float viscosity = 0.1f;
};

// Counts the movable bodies near a cluster: fixed bodies are refused. One instance serves every liquid.
class oxPhysLiquidSurfaceTriggerOverlapListener final : public kit::PhantomOverlapListener {
  public:
    void CollidableAdded(kit::Phantom&, kit::WorldObject&) override {}
    void CollidableRemoved(kit::Phantom&, kit::WorldObject&) override {}
    static bool Accepts(const kit::WorldObject& object);
};
oxPhysLiquidSurfaceTriggerOverlapListener& LiquidTriggerOverlapListener();

class oxPhysControllerLiquidSurface : public oxPhysController {
  public:
    oxPhysControllerLiquidSurface() = default;
    ~oxPhysControllerLiquidSurface() override;

    bool Activate() override { return true; }
    void Deactivate() override;
    void Detach() override {}
    void Reset(const Mat44& transform) override;
    void Update(uint32_t phase, const oxPhysStepInfo& step, uint32_t extra) override;
    void AddToWorld(kit::World* world) override;
    void RemoveFromWorld(kit::World* world) override;
    bool IsInWorld(const kit::World* world) const override { return world_ && world == world_; }
    void SetLinearVelocity(const Vec4&) override {}
    void GetLinearVelocity(Vec4& out) const override { out = kVec4Zero; }
    void SetAngularVelocity(const Vec4&) override {}
    void GetAngularVelocity(Vec4& out) const override { out = kVec4Zero; }
    void SetPosition(const Vec4&) override {}
    void GetPosition(Vec4& out) const override { out = {0, 0, 0, 1}; }
    void SetTransform(const Mat44&) override {}
    void GetTransform(Mat44& out) const override { out = kMat44Identity; }
    uint32_t GetType() const override { return kPhysKindLiquid; }
    void SetCollisionLayer(uint32_t layer) override;
    uint32_t GetCollisionLayer() const override { return layer_; }
    void SetMotionType(uint32_t) override {}
    uint32_t GetMotionType() const override { return 0; }
    void UpdateCollisionFilter() override {}
    void WakeUp() override {}
    void Sleep() override {}
    bool DispatchEvent(uint32_t, void*) override { return false; }

    // Kind 4 (entered), 8 (left) or 16 (still in, every update): the immersion points as contact records
    // to the listeners (kind 2 as accepted points, 16 as contacts).
    virtual void NotifyImmersion(uint32_t kind, ImmersedBody& record);

    bool Init(const LiquidSurfaceParams& params);
    void BindControllerProperty();
    // Dents the cluster holding the point; mode 0 one sample, mode 2 a patch of the radius.
    void DisturbSurface(const Vec4& point, float strength, float radius, uint32_t mode);

    // The clusters' kit objects, made when the liquid data loads (false when a link pairs samples outside
    // its neighbour) and released before it is freed.
    static bool BuildClusters(LiquidSurfaceData& data);
    static void ReleaseClusterObjects(LiquidSurfaceData& data);

    void UpdateImmersion(float dt);
    void ApplyLiquidForces(float dt);

    kit::World* GetWorld() const { return world_; }
    kit::Body* GetAuxiliaryBody() const { return auxBody_; }
    LiquidSurfaceData* GetData() const { return data_; }
    oxPhysLiquidSurfaceImmersionCollector& Collector() { return collector_; }
    float GetStepAccumulator() const { return accumulator_; }
    float GetPreviousStep() const { return previousStep_; }

    float density = 1000.0f;
    float friction = 0.1f;
    float surfaceTensionTime = 0.1f;
    float penetrationRatio = 0.7f;

  private:
    void AdvanceState(LiquidClusterEntry& entry);

    kit::World* world_ = nullptr;
    uint32_t layer_ = 0;
    kit::Body* auxBody_ = nullptr;
    oxPhysSilentShapeQueries* auxQueries_ = nullptr;
    kit::Shape* auxShape_ = nullptr;
    LiquidSurfaceData* data_ = nullptr;
    oxPhysLiquidSurfaceImmersionCollector collector_;
    float accumulator_ = 0;
    float previousStep_ = 0;
    oxPhysPhantomPointScratch scratch_;
};

// A push on a liquid at a point from something moving through it (a car's wheel): the surface there is
// dented with the strength, over one sample (mode 0) or a patch of the size's radius (mode 2). A null
// liquid, a strength that is no number or a point outside every cluster changes nothing.
void PhysLiquidApplyBuoyancy(oxPhysControllerLiquidSurface* liquid, const Vec4& position, float strength,
                             float size, uint32_t mode);

// The box of a cluster's trigger phantom in the world.
void LiquidClusterBox(const LiquidClusterGrid& grid, kit::Vector4& min, kit::Vector4& max);
