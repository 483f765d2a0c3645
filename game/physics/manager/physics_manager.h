// The physics manager: owns the one physics world of the game from engine start to engine end, steps it
// once a frame in at most two fixed sub-steps with the controllers' phases around each, hands the queued
// collision and break events over between them, and keeps the threads that use the world out of it while
// it steps.
#pragma once

#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "compat/physics/kit.h"
#include "engine/physics/controllers/phys_controller.h"
#include "engine/platform/math/mathlib.h"
#include "game/objects/registry/manager.h"
#include "game/physics/effects/debris_listener.h"
#include "game/physics/manager/collision_filter.h"
#include "game/physics/manager/controller_registry.h"
#include "game/physics/manager/height_map_collision.h"

class CAcquireRelease;
class oxPhysDataInstance;
class oxTaskModule;

// Told around every world step and every phase of it. Linked into the manager's list by its owner.
class CPhysicsStepListener {
  public:
    virtual ~CPhysicsStepListener() = default;
    virtual void PreStep(float frameTime, float subStepTime, int32_t subStepCount) = 0;
    virtual void PostStep() = 0;
    virtual void PhaseBegin(int32_t phase, const oxPhysStepInfo& step, int32_t remaining) = 0;
    virtual void PhaseEnd(int32_t phase, const oxPhysStepInfo& step, int32_t remaining) = 0;

    CPhysicsStepListener* previous = nullptr;
    CPhysicsStepListener* next = nullptr;
};

// Told when a bank comes in or is about to go, for what stands on its ground (the actor spawners). Linked
// into the manager's list by its owner while it is enabled.
class CPhysicsClusterBankListener {
  public:
    virtual ~CPhysicsClusterBankListener() = default;
    virtual void OnClusterBankAdded(CResourceBank* bank) = 0;
    virtual void OnClusterBankRemoved(CResourceBank* bank) = 0;

    CPhysicsClusterBankListener* previous = nullptr;
    CPhysicsClusterBankListener* next = nullptr;
    bool linked = false;
};

// Which kit reports the game shows: none are ever printed; this only answers whether an id is enabled.
class CPhysicsErrorHandler {
  public:
    bool IsEnabled(uint32_t id) const;
    void Disable(uint32_t id);  // appends the id once
    void Enable(uint32_t id);   // removes it, moving the last entry into its place
    const std::vector<uint32_t>& Disabled() const { return disabled_; }

  private:
    std::vector<uint32_t> disabled_;
};

// The sub-steps of one frame: how many and how long.
struct CPhysicsSubSteps {
    int32_t count = 0;
    float time = 0;
};
// The rule of the fixed step h = 1 / rate: dt within 1e-6 of h is one step of dt; a longer dt is
// min(round(dt / h), 2) steps of dt / n; a shorter one is one step of dt.
CPhysicsSubSteps ComputePhysicsSubSteps(float dt, float rate);

class CPhysicsManager final : public CManagerInterface,
                              public IPhysicsWorld,
                              public kit::ActivationListener,
                              public kit::BreakListener {
  public:
    static constexpr uint32_t kManagerId = 11;
    static constexpr uint32_t kMaxAttachedThreads = 8;
    static constexpr int32_t kHashSubSteps = 600;

    CPhysicsManager();
    ~CPhysicsManager() override;

    // ---- Manager slots ----
    void OnEngineCreate() override { Init(); }
    void OnEngineDestroy() override { Term(); }
    // Quitting the game ends it while its entities still stand: the characters' report comes first.
    void OnEngineQuit() override {
        OnGameEnd();
        OnWorldReset();
    }
    void UpdatePass0() override { ComputeSubSteps(); }
    void UpdatePass3() override { StepWorld(); }
    // The enabled spawners hear of every bank that comes in or is about to go.
    void OnBankLoaded(CResourceBank* bank) override;
    void OnBankUnloading(CResourceBank* bank) override;

    // Builds the world from the [Physics] settings; false (logged) when it cannot.
    bool Init();
    void Term();
    // The characters' report of where they stand at the end, and the breakable entities' of their pieces.
    void OnGameEnd();
    // Drops the queued events undelivered, the break queue first.
    void OnWorldReset();
    // The frame's sub-steps (after ComputeSubSteps), each with its phases. Both on the thread that ran
    // Init only (a broken contract from another one).
    void ComputeSubSteps();
    void StepWorld();

    // Where the frame time comes from (the game's frame timer); null reads 0.
    void SetFrameTimeSource(float (*source)()) { frameTimeSource_ = source; }
    // The frame time now (0 without a source).
    float FrameTime() const { return frameTimeSource_ ? frameTimeSource_() : 0.0f; }
    // Brings an owner entity up to date from its controller (set by the game's object layer).
    void (*syncOwner)(void* entity) = nullptr;

    // ---- Step listeners: on the thread that ran Init, never from inside a step ----
    void AddStepListener(CPhysicsStepListener* listener);
    void RemoveStepListener(CPhysicsStepListener* listener);

    // ---- Spawners: linked at the head while enabled ----
    void AddClusterBankListener(CPhysicsClusterBankListener& listener);
    void RemoveClusterBankListener(CPhysicsClusterBankListener& listener);
    CPhysicsClusterBankListener* ClusterBankListeners() const { return bankListeners_; }

    // ---- Threads that use the world ----
    // A thread other than the main thread attaches once with the lock it holds while it uses the world;
    // false when the 8 nodes are taken. A thread must not attach or detach while it holds its own lock:
    // a step holds the manager's lock and waits for the thread's, while the thread would wait for the
    // manager's (a deadlock).
    bool AttachThread(CAcquireRelease* lock);
    void DetachThread();
    void LockAttachedThreads();
    void UnlockAttachedThreads();
    uint32_t AttachedThreadCount() const;

    // ---- IPhysicsWorld ----
    bool CastRay(const CPhysicsRay& ray, CQueryResult* result, const CPhysicsHitFilter* filter) override;
    Aabb WorldBounds() const override;
    bool LayersCollide(uint32_t a, uint32_t b) const override;
    void AddPairException(oxPhysController& a, oxPhysController& b) override;
    void RemovePairException(oxPhysController& a, oxPhysController& b) override;
    bool PrimitiveOverlapQuery(const oxPhysController* body, const Mat44& start, const Mat44& end,
                               int32_t value, uint32_t filterWord) override;

    // ---- kit::ActivationListener: the rest report of bank bodies ----
    void EntityDeactivated(kit::Body& body) override;
    void EntityActivated(kit::Body&) override {}
    // ---- kit::BreakListener: the break report of bank joints ----
    void ConstraintBroken(const kit::BreakEvent& event) override;

    // ---- Controller registry ----
    void RegisterObject(oxPhysController& controller, bool enterWorld = true) {
        registry.RegisterObject(controller, enterWorld);
    }
    void UnregisterObject(oxPhysController& controller) { registry.UnregisterObject(controller); }
    void SetPairCollision(oxPhysController& a, oxPhysController& b, bool enabled) {
        registry.SetPairCollision(a, b, enabled);
    }
    void ClearPairsOf(int32_t slot) { registry.ClearPairsOf(slot); }
    void DestroyExternalConstraints(uint64_t entityHash) { registry.DestroyExternalConstraints(entityHash); }
    void RestoreExternalConstraints(uint64_t entityHash) { registry.RestoreExternalConstraints(entityHash); }
    void CopyPairs(int32_t destination, int32_t source) { registry.CopyPairs(destination, source); }
    // Brings the owners of the controllers that ask for it up to date (after the frame's sub-steps).
    void SyncFromPhysics();

    // ---- Height-map sectors: a pool of fixed scenery bodies whose shapes stand for streamed-in sectors ----
    struct CSectorRecord {
        kit::Body* body = nullptr;
        CHeightMapSectorShape* shape = nullptr;
    };
    void CreateSectorRecords(int32_t count);
    void FreeSectorRecords();
    // Called by the height map as a sector streams in and out. The data must live until ReleaseSector.
    void ActivateSector(const CHeightMapSectorData& sector);
    void ReleaseSector(const void* sector);
    const std::vector<CSectorRecord>& SectorRecords() const { return sectors_; }
    // The ground material of a sector at a point (null: the sector's own); set by the height map. Without
    // it, sectors are material 0.
    uint32_t (*sectorMaterialAt)(const void* sector, const Vec4* point) = nullptr;

    // ---- System groups: one of 32 per physics data instance, written into its bodies' filter words ----
    static constexpr int kSystemGroups = 32;
    void AllocSystemGroup(oxPhysDataInstance* instance);
    void FreeSystemGroup(oxPhysDataInstance* instance);
    const oxPhysDataInstance* SystemGroupOwner(int group) const { return systemGroups_[group]; }

    // A hash of every body's transform and velocities, in world order.
    uint64_t StateHash() const;

    kit::World* world = nullptr;
    CPhysicsErrorHandler* errorHandler = nullptr;
    Vec4 innerMin{-1e10f, -1e10f, -1e10f, 1.0f};
    Vec4 innerMax{1e10f, 1e10f, 1e10f, 1.0f};
    oxPhysStepInfo stepInfo;
    float subStepRate = 0;
    float subStepCount = 0;
    int32_t remainingSubSteps = 0;
    double simulatedTime = 0;
    int32_t subStepCounter = 0;
    bool multiThreaded = false;  // [Physics] "NbAdditionalThreadsPC" > 0: events queue during a step
    bool dumpMemoryRequest = false;
    // Added by entities with a debris threshold to their controllers (link broken, mask 0x20).
    CPhysicsDebrisListener debrisListener;
    CPhysicsControllerRegistry registry;
    CPhysicsCollisionFilter* collisionFilter = nullptr;
    CPhysicsMaterialTable materialTable;
    static constexpr int kRopeModules = 4;
    oxTaskModule* ropeModules[kRopeModules] = {};  // "RopeSpringsSolver" tasks, when multithreaded ropes

  private:
    struct ThreadNode {
        CAcquireRelease* lock = nullptr;
        ThreadNode* previous = nullptr;
        ThreadNode* next = nullptr;
        bool used = false;
        std::thread::id thread;
    };

    void RunPhase(int32_t phase, const oxPhysStepInfo& step, int32_t remaining);
    static void AfterIntegration(kit::World& world, float step, void* context);
    static void AfterCollisionDetection(kit::World& world, float step, void* context);
    void RelayPhases();
    void DumpMemory();
    void LoadRopeModules();
    void UnloadRopeModules();

    CPhysicsClusterBankListener* bankListeners_ = nullptr;
    CPhysicsStepListener* listenersHead_ = nullptr;
    CPhysicsStepListener* listenersTail_ = nullptr;
    ThreadNode nodes_[kMaxAttachedThreads];
    ThreadNode* threadsHead_ = nullptr;
    ThreadNode* threadsTail_ = nullptr;
    mutable std::mutex lock_;  // guards the attached-thread list
    float (*frameTimeSource_)() = nullptr;
    float frameTime_ = 0;
    bool initialised_ = false;
    // The thread that built the world (the game's main thread): the frame's step and its listeners belong to
    // it, and a step from another thread would run beside the main thread's own use of the world.
    uint32_t ownerThreadId_ = 0;
    bool hashReported_ = false;
    CPhysicsMaterialMixer mixer_{materialTable};
    const oxPhysDataInstance* systemGroups_[kSystemGroups] = {};
    std::vector<CSectorRecord> sectors_;
};

extern CPhysicsManager g_PhysicsManager;
