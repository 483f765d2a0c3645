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
#include "game/ai/pathobjects/ai_play_anim_path_object.h"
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
    // What the AI side reports at each exchange.
    int32_t state = 0;
    const void* userGameEntity = nullptr;
    uint8_t attached = 0;
};

// A passage's record as its seed-graph owner posts it: the seed set (placed on the main thread), the
// game's fields written before each exchange and what the AI side reports back. The play-anim passage's
// owner posts the same record with its use query; the user fields tell which creature the AI world sends
// over its link.
struct CAiSeedGraphProxy : CAiPathObjectProxy {
    CAiPathObjectSeedSet seeds;
    // The game's fields.
    uint32_t allowedFamilies = 0x3c3;
    uint8_t edgesEnabled = 0;
    // The play-anim owner's answer, asked on the AI thread: may a creature cross from its side, and how.
    CAiPlayAnimUseQuery useQuery = nullptr;
    // What the AI side reports at each exchange: the graph edges the passage is on (each direction one)
    // and that graph's family (-1 while detached); the creature using the link and its family.
    int32_t attachedEdges = 0;
    int32_t attachedFamily = -1;
    const void* user = nullptr;
    int32_t userFamily = -1;
};

// A game entity other than an NPC that plays a play-anim link's crossing itself: its character category
// and whether its scripted action (the crossing it was asked for) is on. Main thread.
class IAiCrossingUser {
  public:
    virtual int32_t CrossingCategory() const = 0;
    virtual bool CrossingActionOn() const = 0;

  protected:
    ~IAiCrossingUser() = default;
};

class CAiPathObjectManager;

class CZorvaAiPathObject : public Kaim::CHierarchicalPathObject {
  public:
    static constexpr int32_t kMaxAttachedItems = 8;
    static constexpr int32_t kMaxAttachedEdges = 1024;
    static constexpr float kAttachPrecision = 20.0f;
    // At most this many path objects share one link.
    static constexpr int32_t kMaxLinkObjects = 8;

    // Exchanges with the owner unless it is being destroyed.
    void SyncWithGame() override;
    // Attaches to the graph's edges that match the seeds (both ways), dropping the old attachment when
    // the graph changed. Only the loaded path-data items whose bounds meet the object's sphere are looked
    // at, at most `kMaxAttachedItems` of them; an object some direction of whose edges is missing there
    // stays detached and tries again at the next update.
    void UpdateAttachment(const Kaim::CHierarchicalGraph& graph);
    void Detach();
    bool Holds(uint32_t fromId, uint32_t toId) const;
    bool Attached() const { return !attached_.empty(); }
    const Kaim::CHierarchicalGraph* Graph() const { return graph_; }
    // The game entity went away: a user or owner of that entity is forgotten.
    void OnGameEntityRemoved(void* gameEntity) override;
    virtual void OnAttachmentChanged() {}

    // How strongly the object claims a link it shares with others: 3 for doors and play-anim passages, 2
    // for other scenaric passages, 0 for any other object (by its class).
    int32_t Priority() const;
    // The object on the link from -> to that moves the entity there, when it is another one: the highest
    // priority among this object and the others on the link (this one first, then the others in the
    // manager's order; the first of equal priorities wins). Null when this object wins or an id is none.
    CZorvaAiPathObject* FindPreferredPathObject(uint32_t fromId, uint32_t toId,
                                                const Kaim::CEntity* entity) const;
    // The link's verdict of the first other object on it: its refusal makes the link impassable, and when
    // another object is preferred on the link its cost is the one that counts. `plainCost` is the cost
    // the other object starts from. An object already asking is not asked back.
    void EvaluateLink(const Kaim::CEntity* entity, uint32_t fromId, uint32_t toId, float plainCost,
                      float& cost, bool& ok) const;
    // True when the object will not serve the entity now: its brain does not move (mode none), it stands
    // outside the validity zone of the seed of the object's family, or the object is not attached.
    virtual bool RefusesEntity(const Kaim::CEntity* entity) const;

    ::CEntity* owner = nullptr;
    CAiPathObjectProxy* record = nullptr;
    const CAiPathObjectSeedSet* seeds = nullptr;
    // The record's seeds as they were when the object was made: the owner may go while the AI steps.
    CAiPathObjectSeedSet ownSeeds;
    // The sphere the object covers (the record's).
    Kaim::CVec3 sphereCentre;
    float sphereRadius = 0.0f;
    // The link iteration asks it for the other objects on a link.
    const CAiPathObjectManager* manager = nullptr;
    bool live = false;

  protected:
    std::vector<std::pair<uint32_t, uint32_t>> attached_;
    const Kaim::CHierarchicalGraph* graph_ = nullptr;
    uint32_t graphRevision_ = 0;
    // Set while the object asks another one on its link for its verdict.
    mutable bool evaluating_ = false;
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

    // The AI step's check of the user: one the door now refuses (it stopped moving, left the door's zone
    // or reach) is freed and told to plan again, whether or not it still steps on the door's link.
    void UpdateUser();
    // Takes the record's geometry and owner.
    void Setup(const CAiDoorPathObjectProxy& proxy);
    // The hand-shake: the game's fields in, the state and user out.
    void Exchange(CAiDoorPathObjectProxy& proxy);
    // The view of a creature the door reads.
    static CAiDoorEntityView ViewOf(const Kaim::CEntity* entity, float arrivalRadius);
    // The same with this door's own judgement of it (the base path object's refusal) and, given its path
    // finder, whether a fire area lies on its way to its raw goal.
    CAiDoorEntityView View(const Kaim::CEntity* entity, float arrivalRadius,
                           const Kaim::CHierarchicalPathFinder* finder = nullptr) const;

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

// A seed graph's passage: extra links of the graph that creatures of the allowed families walk over on
// their own path while the owner keeps its edges on; otherwise those links cannot be taken.
class CZorvaAiScenaricPathObject final : public CZorvaAiPathObject {
  public:
    bool LinkCost(const Kaim::CEntity* entity, uint32_t fromId, uint32_t toId, float& cost) const override;
    // True when the links may be taken in the attached graph's family.
    bool Open() const;
    void Setup(const CAiSeedGraphProxy& proxy);
    // The hand-shake: the game's fields in, the attachment out.
    void Exchange(CAiSeedGraphProxy& proxy);

    uint32_t allowedFamilies = 0;
    uint8_t edgesEnabled = 0;
};

// A passage crossed by an animation: one creature at a time walks to the entry side, faces it and hands
// over to its game side, which plays the crossing; the others wait at the link's near end. The owner's
// use query says who may cross from which side. Its links are closed to the path finder's own skipping.
class CZorvaAiPlayAnimPathObject final : public CZorvaAiPathObject {
  public:
    bool LinkQueryA(const Kaim::CEntity* entity, uint32_t fromId, uint32_t toId) const override;
    bool GetEntryPoint(const Kaim::CEntity* entity, Kaim::CVec3& position, bool& hasRadius,
                       float& radius) const override;
    bool LinkCost(const Kaim::CEntity* entity, uint32_t fromId, uint32_t toId, float& cost) const override;
    bool MovesEntities() const override { return live && Attached(); }
    // An entity near the link's end is taken over: within the passage's reach where it keeps a user.
    bool Reaches(const Kaim::CEntity* entity) const override;
    bool LetsThrough(Kaim::CHierarchicalPathFinder& finder, bool& replan) override;
    int32_t Traverse(Kaim::CHierarchicalPathFinder& finder, const Kaim::CVec3& nextPoint, Kaim::CVec3& target,
                     Kaim::CHpfMove& turn) override;
    void ReleaseEntity(const Kaim::CEntity* entity) override;
    void OnGameEntityRemoved(void* gameEntity) override;
    void OnAttachmentChanged() override;
    bool RefusesEntity(const Kaim::CEntity* entity) const override;

    // The AI step's check of the user: one the passage now refuses is freed and told to plan again.
    void UpdateUser();
    void Setup(const CAiSeedGraphProxy& proxy);
    // The hand-shake: the game's fields in (open while the edges are on for the family), the user out.
    void Exchange(CAiSeedGraphProxy& proxy);
    static CAiPlayAnimEntityView ViewOf(const Kaim::CEntity* entity, float arrivalRadius);

    CAiPlayAnimPathObject passage;
    uint32_t allowedFamilies = 0;
    uint8_t edgesEnabled = 0;
    int32_t userFamily = -1;
    Kaim::CVec3 orientTarget;
    bool orientAsked = false;
    Kaim::CHierarchicalPathFinder* tunedFinder = nullptr;
    float savedArrival = 0.0f;
    uint8_t savedExact = 0;

  private:
    void Untune();
    bool Open() const;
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
    // The live objects on the link from -> to of the graph, in the manager's order (at most `capacity`).
    int32_t ObjectsOn(uint32_t fromId, uint32_t toId, const Kaim::CHierarchicalGraph* graph,
                      CZorvaAiPathObject** out, int32_t capacity) const;
    void OnGameEntityRemoved(void* gameEntity);
    // Frees every object: a second start begins clean.
    void Clear();
    int32_t LiveCount(const char* className) const;

    // The object that claims the link: the preferred one among those on it.
    static Kaim::CHierarchicalPathObject* Lookup(uint32_t fromId, uint32_t toId, void* self);

  private:
    // Objects of every pool, in creation order, with their pool index.
    std::vector<std::pair<CZorvaAiPathObject*, int32_t>> objects_;
};
