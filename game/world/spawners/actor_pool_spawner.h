// Spawners: entities that own a fixed pool of pre-placed actors and a list of spawn points, and keep a
// number of those actors in play around the hero. Every tenth frame of play a spawner takes a free actor
// (or recycles a far one), picks the nearest usable spawn point inside its distance ring, checks that the
// spot is out of view and not blocked, and moves the actor there. Small pushable bodies on the spot are
// cleared by a push phantom first; a spot that does not clear in 3 seconds is blocked until the next reset.
// Actors that need ground are hidden while the cluster bank under them is streamed out.
//
// Two classes are registered: "EHSM" keeps NbHandlerNearHero actors near the hero, "EESM" keeps its
// initially placed count of usable actors, each fixed by an external constraint. What the spawners read
// of the running world (the hero, game time, the view, the physics queries, the phantom) goes through a
// CSpawnerWorld installed by the game.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/platform/math/geometry.h"
#include "engine/platform/math/mathlib.h"
#include "game/objects/entities/pool_entity.h"
#include "game/physics/manager/physics_manager.h"

class CPosition;
class CResourceBank;

// One body found on a spawn spot.
struct CSpawnSpotHit {
    bool dynamic = false;          // a dynamic body (may be pushed away)
    bool pushable = true;          // the physics layer lets it be pushed
    float diagonalSquared = 0.0f;  // its bounding box diagonal, squared
};

// The push phantom of a spawner: a physics zone that pushes bodies out of a box.
class CSpawnPhantom {
  public:
    virtual ~CSpawnPhantom() = default;
    // Sets the zone up and adds it to the world (enable) or removes it (disable).
    virtual void Enable(uint32_t layer, const Vec4& halfExtents, const Mat44& placement, float force) = 0;
    virtual void Disable() = 0;
    // The number of bodies it overlaps now.
    virtual int32_t OverlapCount() const = 0;
};

// What the spawners read of the running world; the defaults answer as an empty world without hero.
class CSpawnerWorld {
  public:
    virtual ~CSpawnerWorld() = default;
    // The hero's position; false while there is none (no hero, no spawn).
    virtual bool HeroPosition(Vec4& out) {
        (void)out;
        return false;
    }
    // The object the hero holds in his hands, null for none.
    virtual CEntity* HeldByHero() { return nullptr; }
    virtual float GameTime() { return 0.0f; }
    virtual float FrameTime() { return 0.0f; }
    // The box lies in the current camera's view.
    virtual bool IsBoxInView(const Aabb& box) {
        (void)box;
        return false;
    }
    // The bodies other than the actor's own that a sphere of the layer meets (filter 0x80000010); a body
    // of the static kind is reported through staticHit.
    virtual void QuerySpot(CEntity& actor, const Vec4& centre, float radius, uint32_t layer,
                           std::vector<CSpawnSpotHit>& hits, bool& staticHit) {
        (void)actor, (void)centre, (void)radius, (void)layer, (void)hits;
        staticHit = false;
    }
    // A sphere cast from the centre down by the depth hits something other than the actor (bodies of the
    // ignored bank left out).
    virtual bool HitsGroundBelow(CEntity& actor, const Vec4& centre, float radius, float depth,
                                 const CResourceBank* ignored) {
        (void)actor, (void)centre, (void)radius, (void)depth, (void)ignored;
        return true;
    }
    // The actor's local box; false without one (the box is then the actor's position).
    virtual bool ActorLocalBox(CEntity& actor, Aabb& out);
    // Any of the actor's display instances was visible last frame.
    virtual bool AnyInstanceVisible(CEntity& actor);
    // The flags of the actor's state record (0 for classes without one).
    virtual uint32_t ActorStateFlags(CEntity& actor) {
        (void)actor;
        return 0;
    }
    // The actor's collision layer: 3 without a physics body.
    virtual uint32_t ActorLayer(CEntity& actor);
    // The box of the cluster record that owns the bank; false for a bank no cluster owns.
    virtual bool ClusterBankBox(const CResourceBank* bank, Aabb& out) {
        (void)bank, (void)out;
        return false;
    }
    // A push phantom owned by a spawner (null: the spawner never pushes).
    virtual CSpawnPhantom* CreatePhantom(CEntity& owner) {
        (void)owner;
        return nullptr;
    }
    virtual void DestroyPhantom(CSpawnPhantom* phantom) { (void)phantom; }
    // Held while actors are moved: the fire propagation reads their bodies.
    virtual void LockActors() {}
    virtual void UnlockActors() {}
};

void SetSpawnerWorld(CSpawnerWorld* world);
CSpawnerWorld& SpawnerWorld();

// The spawner config bits.
enum ESpawnerConfig : uint32_t {
    kSpawnKeepVisible = 0x1,      // a far actor is not recycled while one of its instances was visible
    kSpawnOutOfView = 0x2,        // skip points whose box is in the camera's view
    kSpawnNeedsGround = 0x4,      // actors need ground; hidden and shown as cluster banks go and come
    kSpawnAvoidOthers = 0x8,      // skip points near another actor in play
    kSpawnShuffle = 0x10,         // shuffle the pool when the available list is filled
    kSpawnPlaceInitially = 0x20,  // initial placement puts each enabled actor at a spawn point
    kSpawnReleaseSurplus = 0x40,  // release the actors beyond the wanted count, farthest first
};

class CActorPoolSpawner : public CPoolEntity, public CPhysicsClusterBankListener {
  public:
    static constexpr float kUnsetTime = 3.4028235e38f;
    static constexpr float kPendingTimeOut = 3.0f;
    static constexpr float kPhantomPushForce = 40.0f;
    static constexpr float kGroundCastDepth = 10.0f;
    static constexpr float kNearOtherMargin = 2.0f;

    // The ids stay beside what they name, so that a spawner bound again after Term finds them.
    struct PoolEntry {
        uint64_t id = 0;           // "Actor"
        CEntity* actor = nullptr;  // from Init to Term
        bool enabled = false;      // "Enabled"
    };
    struct SpawnPoint {
        bool blocked = false;
        bool pending = false;
        uint64_t id = 0;                      // "Position"
        const CPosition* position = nullptr;  // from Init to Term
    };

    ~CActorPoolSpawner() override;

    // ---- Entity operations
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void ClearRuntime() override;
    void Init() override;
    void Term() override;
    void Enable() override;
    void Disable() override;
    void Reset() override;
    // Runs the initial placement when it is due.
    void MidUpdate() override;
    void Manage() override;

    // ---- Spawner operations
    using CPoolEntity::HasAvailable;
    bool HasAvailable() const { return !availableActors.empty(); }
    bool TakeAvailable(CEntity* actor);
    CEntity* TakeFirstAvailable();
    void ReleaseActor(CEntity* actor);
    void FillAvailable();
    void OnClusterBankAdded(CResourceBank* bank) override;
    void OnClusterBankRemoved(CResourceBank* bank) override;
    bool IsPlacementClear(CEntity& actor, const CResourceBank* ignored);
    virtual void SetActorInPlay(CEntity& actor, bool on);
    virtual void SetActorVisible(CEntity& actor, bool on);
    virtual void PlaceActor(CEntity& actor, const Mat44& matrix);
    virtual bool CanSpawnMore() = 0;
    virtual bool CanRelease(CEntity& actor) = 0;
    void ReleaseFarActors();
    virtual int32_t CountToRelease() { return 0; }

    // ---- The passes
    // One spawn attempt: with a given actor, for that actor (initial placement).
    void SpawnPass(CEntity* given);
    void UpdatePendingSpawn();
    void PlaceInitialActors();

    // The actor's world box: its local box placed by the matrix.
    Aabb WorldBoxAt(CEntity& actor, const Mat44& matrix);
    bool IsNearOtherActor(const Vec4& point, const CEntity* except);
    bool IsInUse(const CEntity* actor) const;
    bool IsHiddenForGround(const CEntity* actor) const;

    PoolEntry* pool = nullptr;  // "ActorsPool", in the bank's arena
    uint32_t poolSize = 0;
    SpawnPoint* spawnPoints = nullptr;  // "SpawnPoints", in the bank's arena
    uint32_t spawnPointCount = 0;
    float minSpawnDistanceSq = 10000.0f;  // "SpawnMinDistance"
    float maxSpawnDistanceSq = 40000.0f;  // set by the subclasses
    float unspawnDistanceSq = 100.0f;     // "UnSpawnMinDistance"
    uint32_t config = 0;                  // "config"
    float pushableMaxSizeSq = 1.0f;       // "PushableObjectMaxSize"
    CSpawnPhantom* phantom = nullptr;

    std::vector<CEntity*> availableActors;
    std::vector<CEntity*> inUseActors;
    std::vector<CEntity*> hiddenForGround;
    int32_t frameCounter = 0;
    int32_t initiallyPlaced = 0;
    CEntity* pendingActor = nullptr;
    int32_t pendingPoint = -1;
    float pendingStart = kUnsetTime;
    bool initialPlacementDue = false;

  protected:
    // The hero's distance squared, or -1 without hero.
    float HeroDistanceSq(CEntity& actor);
    void ClearPending();
    void SetHiddenForGround(CEntity& actor, bool hidden);

  private:
    struct Candidate {
        Mat44 matrix;
        float distanceSq;
        int32_t index;
    };
    std::vector<Candidate> candidates_;
};

// "EHSM": keeps NbHandlerNearHero actors within SpawnMaxDistance of the hero.
class CHeroProximitySpawner final : public CActorPoolSpawner {
  public:
    static CEntityClassDesc s_ClassDesc;  // "EHSM"

    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Enable() override;
    bool CanSpawnMore() override;
    bool CanRelease(CEntity& actor) override { return &actor != pendingActor; }
    int32_t CountToRelease() override { return int32_t(inUseActors.size()) - handlersNearHero; }

    int32_t handlersNearHero = 0;  // "NbHandlerNearHero"
};

// "EESM": keeps its initially placed count of usable actors.
class CConstraintSpawner final : public CActorPoolSpawner {
  public:
    static CEntityClassDesc s_ClassDesc;  // "EESM"
    static constexpr uint32_t kUnusableState = 0x10;

    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Init() override;
    void Term() override {
        externalConstraint = nullptr;
        CActorPoolSpawner::Term();
    }
    void Enable() override;
    // A placed actor moved: the spawner's joint is attached again on the bodies where they now are.
    void PlaceActor(CEntity& actor, const Mat44& matrix) override;
    bool CanSpawnMore() override;
    bool CanRelease(CEntity& actor) override { return !IsUsable(actor) && &actor != pendingActor; }
    bool IsUsable(const CEntity& actor) const;

    uint64_t externalConstraintId = 0;        // "ExternalConstraint"
    CResource* externalConstraint = nullptr;  // from Init to Term: null when not found
};

// Registers "EHSM" and "EESM" with the entity classes; the registries are built afterwards.
void RegisterSpawnerClasses();
