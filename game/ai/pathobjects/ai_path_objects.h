// The AI world's path objects: the game's `CZorvaAiPathObject` (its owner, its seeds, the graph edges it
// is attached to), the door as an object the path finder hands a creature to on its edge, and the
// manager's pools that make and find them.
//
// A path object is made by the AI step from the owner's record (`CAiPathObjectProxy`), attached to a
// family's graph where the graph holds every seed edge both ways, and asked by each path finder about
// the links it is attached to. At each hand-shake its owner exchanges the game's fields with it.
//
// Threads: made, stepped and destroyed by the AI thread inside its step; SyncWithGame runs inside the
// hand-shake (the AI thread idle).
#pragma once

#include <cstdint>
#include <vector>

#include "game/ai/pathfinding/hierarchical_path_finder.h"
#include "game/ai/pathobjects/ai_door_path_object.h"
#include "game/ai/pathobjects/ai_path_object_seed.h"
#include "game/ai/requests/apply_requests.h"

class CEntity;

namespace Kaim {
class CHierarchicalGraph;
}

// The door's record as its owner posts it: the seed set (placed on the main thread), the door's
// geometry, the game's fields written before each exchange and what the AI side reports back.
struct CAiDoorPathObjectProxy : CAiPathObjectProxy {
    CAiPathObjectSeedSet seeds;
    Kaim::CVec3 position;
    float radius = 0.0f;
    Kaim::CVec3 sideA, sideAFacing, sideB, sideBFacing;
    // The game's fields.
    uint8_t openForUser = 0;
    uint8_t userAllowed = 0;
    uint8_t forceThrough = 0;
    const void* restrictedTo = nullptr;
    uint8_t ownerIsDoorActor = 0;
    // What the AI side reports at each exchange.
    int32_t state = 0;
    const void* userGameEntity = nullptr;
    uint8_t attached = 0;
};

class CZorvaAiPathObject : public Kaim::CHierarchicalPathObject {
  public:
    static constexpr int32_t kMaxAttachedItems = 8;
    static constexpr int32_t kMaxAttachedEdges = 1024;
    static constexpr float kAttachPrecision = 20.0f;

    // Exchanges with the owner unless it is being destroyed.
    void SyncWithGame() override;
    // Attaches to the graph's edges that match the seeds (both ways), dropping the old attachment when
    // the graph changed; an object some direction of whose edges is missing stays detached and tries again
    // at the next update.
    void UpdateAttachment(const Kaim::CHierarchicalGraph& graph);
    void Detach();
    bool Holds(uint32_t fromId, uint32_t toId) const;
    bool Attached() const { return !attached_.empty(); }
    // The game entity went away: a user or owner of that entity is forgotten.
    void OnGameEntityRemoved(void* gameEntity) override;
    virtual void OnAttachmentChanged() {}

    ::CEntity* owner = nullptr;
    CAiPathObjectProxy* record = nullptr;
    const CAiPathObjectSeedSet* seeds = nullptr;
    // The record's seeds as they were when the object was made: the owner may go while the AI steps.
    CAiPathObjectSeedSet ownSeeds;
    bool live = false;

  protected:
    std::vector<std::pair<uint32_t, uint32_t>> attached_;
    const Kaim::CHierarchicalGraph* graph_ = nullptr;
    uint32_t graphRevision_ = 0;
};

// The door on its edge: the path finder hands its user the steps on the edge; every other creature
// waits at the edge's near end. The link is closed to the path finder's own skipping.
class CZorvaAiDoorPathObject final : public CZorvaAiPathObject {
  public:
    bool LinkQueryA(const Kaim::CEntity* entity, uint32_t fromId, uint32_t toId) const override;
    bool GetEntryPoint(const Kaim::CEntity* entity, Kaim::CVec3& position, bool& hasRadius,
                       float& radius) const override;
    bool LinkCost(const Kaim::CEntity* entity, uint32_t fromId, uint32_t toId, float& cost) const override;
    bool MovesEntities() const override { return live && Attached(); }
    // Within the door's reach, (r + 0.1) x 3 of its middle, where it keeps a user.
    bool Reaches(const Kaim::CEntity* entity) const override;
    bool LetsThrough(Kaim::CHierarchicalPathFinder& finder, bool& replan) override;
    int32_t Traverse(Kaim::CHierarchicalPathFinder& finder, const Kaim::CVec3& nextPoint, Kaim::CVec3& target,
                     Kaim::CHpfMove& turn) override;
    void ReleaseEntity(const Kaim::CEntity* entity) override;
    void OnGameEntityRemoved(void* gameEntity) override;
    void OnAttachmentChanged() override { door.SetAttached(Attached()); }

    // Takes the record's geometry and owner.
    void Setup(const CAiDoorPathObjectProxy& proxy);
    // The hand-shake: the game's fields in, the state and user out.
    void Exchange(CAiDoorPathObjectProxy& proxy);
    // The view of a creature the door reads.
    static CAiDoorEntityView ViewOf(const Kaim::CEntity* entity, float arrivalRadius);

    CAiDoorPathObject door;
    // The orientation the door last asked of its user.
    Kaim::CVec3 orientTarget;
    float orientTolerance = 0.0f;
    bool orientAsked = false;
    // The user's own arrival settings, given back when it leaves the door.
    Kaim::CHierarchicalPathFinder* tunedFinder = nullptr;
    float savedArrival = 0.0f;
    uint8_t savedExact = 0;

  private:
    void Untune();
};

// The pools of path objects by class, and the lookup the path finders ask for an edge's object.
class CAiPathObjectManager {
  public:
    struct CPool {
        const char* className;
        int32_t capacity;
        int32_t id;
        int32_t edgeCapacity;
    };
    static constexpr CPool kPools[3] = {{"CAiDoorPathObject", 64, 1, 16},
                                        {"CAiScenaricPathObject", 64, 2, 512},
                                        {"CAiPlayAnimPathObject", 64, 3, 16}};

    CAiPathObjectManager() = default;
    ~CAiPathObjectManager();
    CAiPathObjectManager(const CAiPathObjectManager&) = delete;
    CAiPathObjectManager& operator=(const CAiPathObjectManager&) = delete;

    // The record's object from its class's pool; null (logged) for a class without a pool or a full pool.
    Kaim::CHierarchicalPathObject* Create(CAiPathObjectProxy& record);
    // The object goes back to its pool; every path finder's link to it stays harmless (it no longer
    // moves anyone and lets everyone through).
    void Destroy(void* object);
    // Every live object exchanges with its owner.
    void SyncWithGame();
    // Every live object attaches to the graph (the AI step, before the brains).
    void Update(const Kaim::CHierarchicalGraph* graph);
    void OnGameEntityRemoved(void* gameEntity);
    // Frees every object: a second start begins clean.
    void Clear();
    int32_t LiveCount(const char* className) const;

    static Kaim::CHierarchicalPathObject* Lookup(uint32_t fromId, uint32_t toId, void* self);

  private:
    std::vector<CZorvaAiDoorPathObject*> doors_;
};
