// The game's geometric questions to the physics world: rays (closest hit, or the first hit a filter
// accepts), shape sweeps with the contacts at the start and along the path, what owns a hit (body,
// phantom, controller, named body, surface), and the filters that accept or refuse a hit by its owner.
// Queries run on the calling thread against the physics manager's world and take no lock of their own.
#pragma once

#include <cstdint>
#include <vector>

#include "compat/physics/kit.h"
#include "engine/platform/math/mathlib.h"

class oxPhysController;

// The property key of a kit object under which its controller is kept.
constexpr uint32_t kPhysQueryOwnerProperty = 0x0FFFFFFE;
// The surface value of a hit that has none.
constexpr uint32_t kPhysNoSurface = 0xFFFFFFFF;

// What a hit belongs to.
struct CPhysicsHitOwner {
    void Clear() { *this = CPhysicsHitOwner{}; }

    kit::Body* rigidBody = nullptr;
    kit::Phantom* phantom = nullptr;
    oxPhysController* controller = nullptr;
    uint64_t bodyHash = 0;              // name of the hit body in the controller's physics data
    uint32_t surface = kPhysNoSurface;  // material id in bits 0-7, surface flags in bits 8-31
};

// The surface number of a hit (material id in bits 0-7, surface flags above), 0 when it has none: the
// word the query found for what was hit, or for a hand-made record of an ownerless body that body's own
// shape word.
uint32_t GetHitSurface(const CPhysicsHitOwner& hit);
// Whether two hits belong to the same owner. Hits without an owner do when they name the same body or
// phantom; an ownerless hit and an owned one never do. Owned hits need the same controller, still in the
// physics manager's world (a hit kept from before its owner left the world names nobody). Mode 3 also asks
// for the same part: the owner maps each hit's body name to its part, and a name it cannot map (-1) never
// matches.
bool IsSameHitOwner(const CPhysicsHitOwner& a, const CPhysicsHitOwner& b, uint32_t mode);
constexpr uint32_t kHitOwnerSamePart = 3;

// One hit of any query.
struct CQueryResult {
    CQueryResult() { Reset(); }
    void Reset();

    Vec4 position;  // rays: origin + direction x length x max(value, 0); shape queries: the contact, w 1
    Vec4 normal;    // w 0
    CPhysicsHitOwner owner;
    float value;  // rays: hit fraction (1.0 when nothing was hit); shape queries: contact distance
};

// Accepts or refuses candidate hits.
class CPhysicsHitFilter {
  public:
    virtual ~CPhysicsHitFilter() = default;
    virtual bool Accept(const CPhysicsHitOwner& owner) const {
        (void)owner;
        return true;
    }
    virtual bool IsStaticOnly() const { return false; }
};

// Bits of a flag filter.
enum EPhysFilterFlags : uint32_t {
    kPhysFilterStatic = 1u << 0,
    kPhysFilterDynamic = 1u << 1,
    kPhysFilterCharacter = 1u << 2,
    kPhysFilterLiquid = 1u << 3,
    kPhysFilterNotHandled = 1u << 12,
};

// Accepts hits by owner kind and surface flags (bits in EPhysFilterFlags and the table of
// PhysFilterAcceptsCollidable).
class CPhysicsFlagFilter : public CPhysicsHitFilter {
  public:
    CPhysicsFlagFilter() = default;
    explicit CPhysicsFlagFilter(uint32_t f, uint32_t m = 0, uint8_t swarms = 0)
        : flags(f), mask(m), keepSwarms(swarms) {}
    bool Accept(const CPhysicsHitOwner& owner) const override;
    bool IsStaticOnly() const override { return (flags & 1) && !(flags & 0xE); }

    uint32_t flags = 0;
    uint32_t mask = 0;  // controller group mask; 0 = any
    uint8_t keepSwarms = 0;
};

// A flag filter that also refuses the hits of one entity.
class CPhysicsExceptFilter : public CPhysicsFlagFilter {
  public:
    bool Accept(const CPhysicsHitOwner& owner) const override;
    const void* except = nullptr;  // the excluded entity
};

// A flag filter that also refuses the hits of a list of entities.
class CPhysicsExceptListFilter : public CPhysicsFlagFilter {
  public:
    bool Accept(const CPhysicsHitOwner& owner) const override;
    const void* const* excepts = nullptr;
    int32_t exceptCount = 0;
};

bool PhysFilterAcceptsCollidable(const CPhysicsFlagFilter& filter, const CPhysicsHitOwner& owner);
bool PhysFilterAcceptsExcept(const CPhysicsExceptFilter& filter, const CPhysicsHitOwner& owner);
bool PhysFilterAcceptsExceptList(const CPhysicsExceptListFilter& filter, const CPhysicsHitOwner& owner);

// What the queries ask of the game above the physics library. Null functions answer no / none.
struct CPhysicsQueryHooks {
    // Whether the controller is the main controller of a swarm creature (Ratz, VampireZ).
    bool (*isSwarmCreature)(const oxPhysController* controller) = nullptr;
    // Whether the hero handles the object an owner names (flag bit 12).
    bool (*isHandledByHero)(const CPhysicsHitOwner& owner) = nullptr;
    // The surface of a height-map sector shape at a point (false: not such a shape).
    bool (*groundSurface)(const kit::Shape& shape, const Vec4& position, uint32_t& surface) = nullptr;
    // The entity that owns a controller (compared by the except filters).
    const void* (*entityOf)(const oxPhysController* controller) = nullptr;
    // The controller's query group word (0 without one).
    uint16_t (*groupOf)(const oxPhysController* controller) = nullptr;
};
CPhysicsQueryHooks& PhysQueryHooks();

// Fills the owner block of a hit: the root object, the key of the hit child and the hit position.
void ResolveCollidableOwner(const kit::WorldObject* root, uint32_t shapeKey, const Vec4& position,
                            CPhysicsHitOwner& out);
// Fills an owner block from a controller and the name of one of its bodies.
void ResolvePhysBodyByHash(oxPhysController* controller, uint64_t bodyHash, CPhysicsHitOwner& out,
                           kit::Body* fallback);
// Controller type tests: 0 answers for pure-dynamics, entity and ragdoll controllers.
bool PhysControllerPassesType(const oxPhysController* controller, uint32_t type);

// The five fields every ray and shape query starts with.
struct CPhysicsRayFields {
    void ResetFields();
    // The filter word handed to the kit: filterInfo with its layer bits replaced by the layer.
    uint32_t MergedFilterInfo() const { return (filterInfo & ~31u) | (layer & 31u); }
    Vec4 End() const;

    Vec4 origin{0, 0, 0, 1};
    Vec4 direction{0, 0, 1, 0};
    float length = 1.0f;
    uint32_t layer = 0;
    uint32_t filterInfo = 0;
};

// A ray query: from the origin along direction x length.
struct CPhysicsRay : CPhysicsRayFields {
    CPhysicsRay() = default;
    virtual ~CPhysicsRay() = default;
    CPhysicsRay(const CPhysicsRay&) = default;
    CPhysicsRay& operator=(const CPhysicsRay&) = default;
    void Reset() { ResetFields(); }

    // Without a filter the closest hit; with one the first hit in order it accepts. Through the installed
    // physics world (false when none is installed).
    bool Cast(CQueryResult* result, const CPhysicsHitFilter* filter) const;
    // 15 casts without filter; any other value with a flag filter {flags, mask 0, keepSwarms 0}.
    bool CastWithFilterFlags(CQueryResult* result, uint32_t flags) const;
    // Hands the kit ray to the world (the physics manager's world here).
    virtual void CastThroughWorld(const kit::RayInput& input, kit::RayCollector& collector) const;
};

// The cast itself, as the physics world runs it.
bool PhysRayCast(const CPhysicsRay& ray, CQueryResult* result, const CPhysicsHitFilter* filter);

// Whether a query from `from` to `to` is one the kit answers (finite points within its reach). When not,
// the caller's refusal is counted and logged, one line per caller at most once a second with the count
// since its last line; `caller` names the caller and must live as long as the program (a literal).
bool PhysQueryPointsUsable(const char* caller, const Vec4& from, const Vec4& to);
// How many queries were refused so far, all callers together.
uint64_t PhysRefusedQueryCount();

// Keeps every accepted point of a shape query: 8 in place, more on the heap; or, while the caller lends it
// records of its own, there and nowhere else (full, a nearer point takes the place of the farthest).
class CPhysicsPointCollector : public kit::CdPointCollector {
  public:
    static constexpr int kInPlace = 8;
    CPhysicsPointCollector() = default;
    CPhysicsPointCollector(const CPhysicsPointCollector&) = delete;
    CPhysicsPointCollector& operator=(const CPhysicsPointCollector&) = delete;

    void AddPoint(const kit::CdPoint& point) override;
    void Reset(const CPhysicsHitFilter* newFilter);
    int32_t Count() const { return count_; }
    const CQueryResult& At(int32_t i) const { return Data()[i]; }
    bool OnHeap() const { return !heap_.empty(); }
    void Sort();
    // Lends the collector `capacity` records that it fills instead of its own, kept through Reset; null
    // gives them back. Either way the points it holds are dropped.
    void UseStorage(CQueryResult* storage, int32_t capacity);

    const CPhysicsHitFilter* filter = nullptr;

  private:
    CQueryResult* Data() { return lent_ ? lent_ : heap_.empty() ? inPlace_ : heap_.data(); }
    const CQueryResult* Data() const { return lent_ ? lent_ : heap_.empty() ? inPlace_ : heap_.data(); }
    CQueryResult inPlace_[kInPlace];
    std::vector<CQueryResult> heap_;
    int32_t count_ = 0;
    CQueryResult* lent_ = nullptr;
    int32_t lentCapacity_ = 0;
};

// Keeps the accepted point of smallest distance.
class CPhysicsClosestPointCollector : public kit::CdPointCollector {
  public:
    explicit CPhysicsClosestPointCollector(const CPhysicsHitFilter* f = nullptr) : filter(f) {}
    void AddPoint(const kit::CdPoint& point) override;
    bool HasHit() const { return best < 3.4028235e38f; }

    const CPhysicsHitFilter* filter = nullptr;
    CQueryResult result;
    float best = 3.4028235e38f;
};

// Sorts results by rising value (quicksort, insertion sort for ranges of at most 32).
void PhysSortResults(CQueryResult* results, int32_t count);

// Sweeps a convex kit shape through the world.
class CPhysicsCastQuery : public CPhysicsRayFields {
  public:
    enum : uint32_t { kCastOnly = 1, kSort = 2 };
    CPhysicsCastQuery();
    virtual ~CPhysicsCastQuery();
    CPhysicsCastQuery(const CPhysicsCastQuery&) = delete;
    CPhysicsCastQuery& operator=(const CPhysicsCastQuery&) = delete;

    virtual kit::Shape* GetShape() const { return shape_; }
    virtual void SetShape(kit::Shape* shape);
    // The rotation of the matrix; its translation becomes the origin.
    virtual void SetTransform(const Mat44& matrix);
    virtual void Collect(kit::CdPointCollector& cast, kit::CdPointCollector* start);

    void SetDirectionTo(const Mat44& matrix, const Vec4& target);
    void SetDirection(const Mat44& matrix, const Vec4& newDirection, float newLength);
    // Every hit (flags bit 0: along the path only; bit 1: sorted). False when nothing, or when the sweep
    // leaves the world's broad phase.
    bool Run(const CPhysicsHitFilter* filter, uint32_t flags);
    // Start points first, then the hits along the path; null past both lists.
    const CQueryResult* GetHit(int32_t index) const;
    int32_t HitCount() const { return startCollector.Count() + castCollector.Count(); }
    bool GetClosestHit(const CPhysicsHitFilter* filter, CQueryResult* out, uint32_t flags);
    void GetTransform(Mat44& out) const;
    float GetShapeHeight() const;

    Mat44 transform = kMat44Identity;  // rotation only
    CPhysicsPointCollector startCollector;
    CPhysicsPointCollector castCollector;

  protected:
    // Whether the boxes of the shape at the start and at the end lie inside the broad phase.
    bool SweepInsideWorld() const;
    kit::Shape* shape_ = nullptr;
};

// The link between a query and its kit phantom: the owner property, the world membership and the transform.
class CPhysicsPhantomLink {
  public:
    CPhysicsPhantomLink() = default;
    virtual ~CPhysicsPhantomLink();
    CPhysicsPhantomLink(const CPhysicsPhantomLink&) = delete;
    CPhysicsPhantomLink& operator=(const CPhysicsPhantomLink&) = delete;

    // Writes the controller into the phantom's owner property (nothing without a phantom).
    virtual void SetOwner(oxPhysController* controller);
    virtual void ClearOwner() { SetOwner(nullptr); }
    // Moves the phantom into this world (out of another one first).
    virtual void AddToWorld(kit::World* world);
    virtual void RemoveFromWorld(kit::World* world);
    virtual bool IsInWorld(const kit::World* world) const;
    virtual void SetTransform(const Mat44& matrix) { (void)matrix; }
    // Leaves its world and drops the phantom.
    void Release();

    kit::Phantom* phantom = nullptr;
};

// A cast query that sweeps only against what overlaps its caching shape phantom.
class CPhysicsQuery : public CPhysicsCastQuery {
  public:
    CPhysicsQuery();
    ~CPhysicsQuery() override;

    void SetShape(kit::Shape* shape) override { Rebuild(shape, false, true); }
    void SetTransform(const Mat44& matrix) override;
    void Collect(kit::CdPointCollector& cast, kit::CdPointCollector* start) override;
    // A new phantom for the shape at the transform and origin (the owner kept unless asked otherwise).
    virtual void Rebuild(kit::Shape* shape, bool keepOwner, bool addToWorld);

    // Taking the phantom out of the world through the link also empties both collectors.
    class Link : public CPhysicsPhantomLink {
      public:
        explicit Link(CPhysicsQuery& query) : query_(query) {}
        void RemoveFromWorld(kit::World* world) override;
        void SetTransform(const Mat44& matrix) override { query_.SetTransform(matrix); }

      private:
        CPhysicsQuery& query_;
    };
    Link link{*this};
    uint8_t transformChanged = 0;
};

// A ray that casts only against what overlaps a box phantom around it.
struct CPhysicsPhantomRay : CPhysicsRay {
    CPhysicsPhantomRay() = default;
    CPhysicsPhantomRay(const CPhysicsPhantomRay&) = delete;
    CPhysicsPhantomRay& operator=(const CPhysicsPhantomRay&) = delete;
    void CastThroughWorld(const kit::RayInput& input, kit::RayCollector& collector) const override;
    // Creates the phantom (box and filter info 0) when there is none yet and puts it into the world.
    void AddToWorld(kit::World* world);

    class Link : public CPhysicsPhantomLink {
      public:
        explicit Link(CPhysicsPhantomRay& ray) : ray_(ray) {}
        // Moves the box centre; the box changes only when the translation differs.
        void SetTransform(const Mat44& matrix) override;

      private:
        CPhysicsPhantomRay& ray_;
    };
    mutable Link link{*this};
    Vec4 boxCenter{0, 0, 0, 1};
    Vec4 boxHalfExtents{1, 1, 1, 0};
    mutable uint8_t boxChanged = 1;
};

// b - a brought into [-pi, pi).
float AngleDifference(float a, float b);
// Whether a kit object's property list holds the key.
bool PhysObjectHasProperty(const kit::WorldObject* object, uint32_t key);
void ClearMatrix3x4(float values[12]);
