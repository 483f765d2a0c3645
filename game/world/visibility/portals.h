// Portals and cells: the static world divided for visibility into portal systems (buildings, caves), each
// made of convex cells joined by portals, plus occluders (convex hulls that hide what lies behind them).
// Every drawable static thing is a scenery instance registered in the cells that hold it. Once a frame the
// portal manager locates the camera, walks from its cell through the portals with a view volume that
// shrinks at every portal, and sets a per-view visible bit on every cell, system and instance that can be
// seen; drawing then submits only the instances whose bit is set.
//
// The world's records come from the banks' "Occluder", "PortalCell", "Portal" and "PortalSystem" tables.
// Everything runs on the main thread; a cull must not overlap a registration or a bank pass. A cull
// allocates nothing: planes come from the world's bump arena and are given back in reverse order, and the
// walk's bookkeeping lives on the stack within fixed limits (64 active occluders, 64 systems per outside
// walk, 16 nested levels, 128 polygon points, 32 places per collection). Past a limit the walk stops there
// and says so once in the log.
#pragma once

#include <cstdint>

#include "engine/platform/math/geometry.h"
#include "game/objects/pooled_list.h"
#include "game/objects/resource.h"
#include "game/resources/bounds.h"
#include "game/world/scenery.h"

class CPortalCell;
class CPortalSystem;
class CPortalWorld;
class oxXMBNode;

inline constexpr uint32_t kPortalViews = 3;
inline constexpr uint32_t kMaxActiveOccluders = 64;
inline constexpr uint32_t kMaxWalkSystems = 64;
inline constexpr uint32_t kMaxWalkDepth = 16;
inline constexpr uint32_t kMaxPortalPoints = 128;
inline constexpr uint32_t kMaxCollectedPlaces = 32;
inline constexpr uint32_t kMaxOccluderPoints = 64;
inline constexpr float kPortalBehindTolerance = -0.02f;
inline constexpr float kPortalOnPlane = 0.001f;

// A node of the visibility-container tree, outdoors: the instances registered in it per view, counted with
// those of its descendants, so that a cull skips whole empty subtrees.
struct CVisibilityContainer {
    CVisibilityContainer* prevSibling = nullptr;
    CVisibilityContainer* nextSibling = nullptr;
    CVisibilityContainer* firstChild = nullptr;
    CVisibilityContainer* lastChild = nullptr;
    uint32_t childCount = 0;
    CVisibilityContainer* parent = nullptr;
    PooledList lists[kPortalViews];
    uint32_t counts[kPortalViews] = {};  // this node's instances and its descendants'
    uint8_t visible = 0;                 // bit per view
    BoundingSphere sphere = {{0, 0, 0, 1}, 0, 0};
    Aabb box = {{0, 0, 0, 1}, {0, 0, 0, 1}};
    CVisibilityContainer* nextFree = nullptr;  // the pool's free list

    // The object's sphere and box lie inside the node's sphere and box.
    bool Holds(const Sphere& objectSphere, const Aabb& objectBox) const;
};

// Where a point is: the cell that holds it, or none (outside every system); outside, the container that
// holds the object located, when it was located with its bounds.
struct CPortalLocation {
    CPortalCell* cell = nullptr;
    CVisibilityContainer* container = nullptr;
};

// One place an instance is registered in, with the per-view list nodes through which it sits there.
struct CPortalRegistration {
    CPortalLocation location;
    CSceneryInstance* instance = nullptr;
    PooledListNode* nodes[kPortalViews] = {};
    CPortalRegistration* next = nullptr;
};

// Intrusive doubly linked lists of the world's systems and occluders: an object is on one list at a time
// (the world's, or one of a cull's own lists while that cull runs).
template <class T>
struct CWorldList {
    T* head = nullptr;
    uint32_t count = 0;

    void PushFront(T* item) {
        item->listPrev = nullptr;
        item->listNext = head;
        if (head) head->listPrev = item;
        head = item;
        ++count;
    }
    void Remove(T* item) {
        if (item->listPrev)
            item->listPrev->listNext = item->listNext;
        else if (head == item)
            head = item->listNext;
        else
            return;  // not on this list
        if (item->listNext) item->listNext->listPrev = item->listPrev;
        item->listPrev = item->listNext = nullptr;
        --count;
    }
    bool Holds(const T* item) const {
        for (const T* at = head; at; at = at->listNext)
            if (at == item) return true;
        return false;
    }
    // Moves every item of other to the front of this list, keeping their order.
    void TakeAll(CWorldList& other) {
        T* last = other.head;
        if (!last) return;
        while (last->listNext)
            last = last->listNext;
        last->listNext = head;
        if (head) head->listPrev = last;
        head = other.head;
        count += other.count;
        other.head = nullptr;
        other.count = 0;
    }
};

// A convex polygon kept as aligned vertices and indices (the clip reads them so).
struct CPortalPolygon {
    Vec4* vertices = nullptr;
    uint32_t* indices = nullptr;
    uint32_t vertexCount = 0;
    uint32_t indexCount = 0;
};

class COccluder : public CResource {
  public:
    // "BoundingSphere", "ContainedSystem", "ConvexHull", "ActivationDistance" (50 by default).
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Clear() override;
    void Bind() override;  // the contained system, through the bank and its parents
    void Unbind() override { containedSystem = nullptr; }
    void Activate() override;
    void Deactivate() override;

    BoundingSphere sphere = {{0, 0, 0, 0}, 0, 0};
    uint64_t containedSystemId = 0;
    CPortalSystem* containedSystem = nullptr;
    Vec4* hullVertices = nullptr;
    uint32_t hullVertexCount = 0;
    MeshFace* hullFaces = nullptr;
    uint32_t hullFaceCount = 0;
    float activationDistance = 50.0f;
    ConvexVolume shadow;  // 0 planes and no far plane while unused
    COccluder* listPrev = nullptr;
    COccluder* listNext = nullptr;
    bool registered = false;
};

class CPortal;

class CPortalCell : public CResource {
  public:
    // "BSphere" and "ConvexMeshes".
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Clear() override;
    // Every instance registered here loses this place and waits, unplaced, for its owner to re-file it.
    void Deactivate() override;

    // In the sphere and inside at least one of the convex meshes.
    bool ContainsPoint(const Vec4& point) const;

    BoundingSphere sphere = {{0, 0, 0, 0}, 0, 0};
    ConvexShape* meshes = nullptr;
    int32_t meshCount = 0;
    CPortalSystem* system = nullptr;
    uint8_t visible = 0;  // bit per view
    uint8_t visiting = 0;
    PooledList lists[kPortalViews];  // the instances registered here, per view
    uint32_t portalCount = 0;
    CPortal** portals = nullptr;
};

class CPortal : public CResource {
  public:
    static constexpr uint32_t kLinking = 1;

    // "BoundingSphere", "PortalProps", "Cell1", "Cell2", "NGone".
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Clear() override;
    // Both cells (0 is the outside) and the plane from the polygon's first three points; an empty polygon
    // leaves the portal invalid.
    void Bind() override;
    void Unbind() override;

    bool IsLinking() const { return (props & kLinking) != 0; }

    BoundingSphere sphere = {{0, 0, 0, 0}, 0, 0};
    uint32_t props = 0;
    uint64_t cell1Id = 0, cell2Id = 0;
    CPortalCell* cell1 = nullptr;
    CPortalCell* cell2 = nullptr;
    CPortalPolygon polygon;
    Plane plane = {0, 0, 0, 0};
    uint8_t valid = 0;
};

class CPortalSystem : public CResource {
  public:
    // "BoundingSphere", "AABBox", "Portals", "Cells".
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Clear() override;
    // Portals and cells by id; each cell's portal array and the system's outer portals.
    void Bind() override;
    void Unbind() override;
    void Activate() override;
    void Deactivate() override;

    // In the sphere and the box, then the first of its cells that holds the point.
    bool ContainsPoint(const Vec4& point) const;
    CPortalCell* FindCell(const Vec4& point) const;
    bool HasInstances() const { return instanceCount[0] + instanceCount[1] + instanceCount[2] != 0; }

    BoundingSphere sphere = {{0, 0, 0, 0}, 0, 0};
    Aabb box = {{0, 0, 0, 1}, {0, 0, 0, 1}};
    uint32_t portalCount = 0;
    uint64_t* portalIds = nullptr;
    CPortal** portals = nullptr;
    uint32_t cellCount = 0;
    uint64_t* cellIds = nullptr;
    CPortalCell** cells = nullptr;
    uint32_t instanceCount[kPortalViews] = {};
    uint32_t outerPortalCount = 0;
    CPortal** outerPortals = nullptr;
    uint8_t visible = 0;
    CPortalSystem* listPrev = nullptr;
    CPortalSystem* listNext = nullptr;
    bool registered = false;
};

// A collection of places (a cell, or a container, or neither), each at most once, at most 32.
struct CPlaceList {
    CPortalCell* cells[kMaxCollectedPlaces];
    CVisibilityContainer* containers[kMaxCollectedPlaces];
    uint32_t count = 0;
    bool Add(CPortalCell* cell, bool unique = true) { return Add(cell, nullptr, unique); }
    bool Add(CPortalCell* cell, CVisibilityContainer* container, bool unique);
};

// The world: the plane arena, the registered systems and occluders, the per-view records, and the pools
// of instances and registrations.
class CPortalWorld {
  public:
    struct View {
        CPortalLocation location;
        PooledList unplaced;  // instances in no cell
        PooledList always;    // global instances, tested each cull
    };
    struct Limits {
        uint32_t planes = 512;
        uint32_t instances = 4096;
        uint32_t registrations = 8072;
        uint32_t containers = 256;
    };

    // Takes the arena and the pools; false when memory is short (everything then stays empty).
    bool Create(const Limits& limits);
    void Destroy();
    bool Created() const { return arena_.base != nullptr; }

    // ---- Locating
    // Updates the location for the point: the previous cell first, then its system, then the candidate
    // systems (the registered ones when null), skipping the one already tried.
    // Outside every cell, with the object's sphere and box given, the location's container becomes the
    // deepest node that holds the object.
    void Locate(const Vec4& point, CPortalLocation& location, CWorldList<CPortalSystem>* candidates = nullptr,
                const Sphere* objectSphere = nullptr, const Aabb* objectBox = nullptr);

    // ---- Visibility containers. Nothing in the game makes one: the tree is there for the walks.
    // A node from the pool with its sphere and box, not yet in the tree; null when the pool is empty.
    CVisibilityContainer* TakeContainer(const BoundingSphere& sphere, const Aabb& box);
    // Files the node under the deepest node that holds it (roots in list order), its counts added to its
    // ancestors, or at the end of the roots.
    void AddContainer(CVisibilityContainer& node);
    // Takes the node out: its children go under the deepest node that holds them (or become roots), its
    // instances are filed again where their bounds now put them, and the node returns to the pool.
    void ReleaseContainer(CVisibilityContainer& node);
    // The deepest node holding the object: roots in order, then the first holding child, depth first.
    CVisibilityContainer* FindContainer(const Sphere& objectSphere, const Aabb& objectBox) const;
    CVisibilityContainer* FirstRoot() const { return firstRoot_; }
    uint32_t RootCount() const { return rootCount_; }
    uint32_t ContainersInUse() const { return containersUsed_; }

    // ---- Culling
    // One view's walk from the location with the view volume (its planes are the caller's). In
    // frustum-only mode the flat cull runs instead.
    void CullView(uint32_t view, const ConvexVolume& volume, CPortalLocation& location, bool frustumOnly);
    // The places an object of these bounds must be registered in.
    // With the object's box, a place outside every cell is the deepest container that holds the object.
    void CollectCellsForBounds(CPlaceList& out, const BoundingSphere& sphere, CPortalLocation& location,
                               const Vec4* reference = nullptr, const Aabb* box = nullptr);
    // The same, filled by a portal walk from the location with the volume (lights).
    void CollectCellsByWalk(CPortalLocation& location, const ConvexVolume& volume, CPlaceList& out);

    // ---- Instances
    // An instance from the pool, set up; null (nothing else done) when the pool is full.
    CSceneryInstance* Allocate(void* owner, uint32_t displayFlags, int32_t cullMode, void* display);
    // Stores the bounds and registers the instance: in the constraint cell when given, else where its
    // centre lies. A movable instance re-registers when its constraint cell changed.
    void Place(CSceneryInstance& instance, const Sphere& sphere, const Aabb& box, CPortalCell* constraint);
    // Stores the bounds; a movable instance, or one not yet registered, goes into every place the bounds
    // touch (surplus records released, changed ones moved, missing ones added).
    // The reference point, when given, is what decides the home cell instead of the sphere's centre.
    void SetBounds(CSceneryInstance& instance, const Sphere& sphere, const Aabb& box, oxGfxNode* node,
                   const Vec4* reference = nullptr);
    // Stores the bounds; one record, located at the centre; a movable one moves when its cell changed.
    void RelocateSingle(CSceneryInstance& instance, const Sphere& sphere, const Aabb& box);
    // Stores the bounds; registered in every place a walk with the volume from the centre reaches.
    void RegisterByWalk(CSceneryInstance& instance, const Sphere& sphere, const Aabb& box,
                        const ConvexVolume& volume);
    // Unregisters everything and clears the instance; the caller gives it back with Free.
    void Release(CSceneryInstance& instance);
    void Free(CSceneryInstance* instance);
    // Adds one pooled node per value of the source to the destination while the pointer-node pool lasts.
    static void CopyList(const PooledList& source, PooledList& destination);

    // ---- Registration of the world's records (the bank's passes)
    void AddSystem(CPortalSystem& system);
    void RemoveSystem(CPortalSystem& system);
    void AddOccluder(COccluder& occluder);
    void RemoveOccluder(COccluder& occluder);
    // Every instance registered in the cell leaves it for the view's unplaced list.
    void EvictCell(CPortalCell& cell);

    // ---- State
    CWorldList<CPortalSystem>& Systems() { return systems_; }
    CWorldList<COccluder>& Occluders() { return occluders_; }
    View& ViewRecord(uint32_t view) { return views_[view]; }
    BumpBuffer& Arena() { return arena_; }
    size_t ArenaHighWater() const { return arenaHighWater_; }
    uint32_t InstancesInUse() const { return instancesUsed_; }
    uint32_t RegistrationsInUse() const { return registrationsUsed_; }
    // Logs a limit once per run of the world.
    void ReportLimit(const char* what);
    void NoteArenaUse() {
        if (arena_.used > arenaHighWater_) arenaHighWater_ = arena_.used;
    }

  private:
    void RegisterPlace(CSceneryInstance& instance, CPortalRegistration& record, CPortalCell* cell,
                       CVisibilityContainer* container = nullptr);
    // The node under the parent (the roots for null), at the end; the counts of its ancestors grow by its
    // own.
    void LinkContainer(CVisibilityContainer& node, CVisibilityContainer* parent);
    void UnlinkContainer(CVisibilityContainer& node);
    void AddContainerCounts(CVisibilityContainer* from, uint32_t view, int32_t delta);
    void UnregisterPlace(CSceneryInstance& instance, CPortalRegistration& record);
    CPortalRegistration* TakeRecord();
    void FreeRecord(CPortalRegistration* record);
    void MatchRegistrations(CSceneryInstance& instance, const CPlaceList& places);
    void ClearSystemView(CPortalSystem& system, uint32_t view);

    BumpBuffer arena_;
    size_t arenaHighWater_ = 0;
    CWorldList<CPortalSystem> systems_;
    CWorldList<COccluder> occluders_;
    View views_[kPortalViews];
    CSceneryInstance* instances_ = nullptr;
    CSceneryInstance* freeInstances_ = nullptr;
    uint32_t instanceCapacity_ = 0, instancesUsed_ = 0;
    CPortalRegistration* records_ = nullptr;
    CPortalRegistration* freeRecords_ = nullptr;
    uint32_t recordCapacity_ = 0, registrationsUsed_ = 0;
    CVisibilityContainer* containers_ = nullptr;
    CVisibilityContainer* freeContainers_ = nullptr;
    uint32_t containerCapacity_ = 0, containersUsed_ = 0;
    CVisibilityContainer* firstRoot_ = nullptr;
    CVisibilityContainer* lastRoot_ = nullptr;
    uint32_t rootCount_ = 0;
    uint32_t reportedLimits_ = 0;
};

// The one world of the game.
CPortalWorld& PortalWorld();

// Release of a volume's planes back to its arena (the last ones taken): 0 planes, no far plane after.
void ReleaseVolumePlanes(ConvexVolume& volume);

// Installs and removes the four bank tables.
void InstallPortalBankTypes();
void RemovePortalBankTypes();
