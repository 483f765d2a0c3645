// The AI manager: the single owner of the AI world and of the thread "Thread AI" that steps it. Game code
// never touches the world while the thread runs: it posts requests into the game-side request buffer and
// reads the results the last hand-shake published. Once a frame (the fourth update pass) the main thread
// waits for the thread's idle event, trades both sides under the AI lock and sets the start event; the
// thread then runs one step beside the rest of the frame.
//
// Threads: every operation runs on the main thread except Step, which runs on the AI thread under the AI
// lock. The hand-shake is the only meeting point: the thread signals idle and waits for start; the main
// thread waits for idle, exchanges under the lock, then signals start. Both events are manual-reset and
// each side resets the event it waited for, so one step runs per hand-shake and never overlaps the
// exchange. The quit flag is touched only by atomic exchange.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "compat/sys/sync.h"
#include "engine/platform/math/mathlib.h"
#include "engine/platform/sync/acquire_release.h"
#include "engine/platform/sync/sync.h"
#include "game/ai/ai_stimulus.h"
#include "game/ai/obstacles/ai_obstacles.h"
#include "game/ai/pathdata/ai_path_data.h"
#include "game/ai/pathobjects/ai_path_objects.h"
#include "game/ai/requests/ai_object_list.h"
#include "game/ai/requests/request_buffer.h"
#include "game/objects/pooled_list.h"
#include "game/objects/registry/manager.h"

struct CAiTeamProxy;
class CEntity;
class CAiEntity;
class CAllocator;
class CAiDataReader;
class CAiStimEntityPool;

namespace Kaim {
class CWorld;
class CEntity;
class CWorldDefinition;
class CWorldService;
class CHierarchicalGraph;
struct CMeshVec;
}  // namespace Kaim

// The clock of one AI step: restarted when a step begins; the middleware's time budgets count from it.
struct CAiStepTimer {
    float speed[2] = {1.0f, 1.0f};
    float units[2] = {1.0f, 1.0f};
    float zero = 0.0f;
    float accumulators[9] = {};
    uint64_t startTick = 0;
    uint32_t counters[9] = {};
    // Under the game's stepped clock the timer stands still for the whole step (see Restart).
    bool standing = false;

    // `standing`: the frames run on the stepped clock. The step's budgets then count no time, so that
    // what each AI step does hangs on game time alone, not on how long the thread was kept off the
    // processor or waited for the physics world the frame was stepping; their call counts and the
    // searches' own limits still bound the work.
    void Restart(float gameSpeed, bool standing = false);
    // Seconds since the last restart (0 while standing).
    float Seconds() const;
};

// Seconds on the AI step timer at the start of the current AI step (AI thread).
extern float g_AiStepMark;

// What the AI thread needs of the physics layer: its per-thread memory, registered with the lock the
// thread holds while it uses the physics world. Unset hooks register nothing.
struct CAiPhysicsHooks {
    bool (*attachThread)(CAcquireRelease* lock) = nullptr;
    void (*detachThread)() = nullptr;
};

// What an impact tells the AI: for each of the two bodies its speed, the physics layer's mass factor of its
// material and the entity that owns it (null when none); the contact point, the second vector of the
// contact and the impact's intensity value.
struct CAiImpact {
    float speed[2] = {};
    float massFactor[2] = {};
    CEntity* owner[2] = {};
    Vec4 point = {0, 0, 0, 1};
    Vec4 second = {0, 1, 0, 0};
    float intensity = 0.0f;
};

// One hit of the hot-point scan: the hot point's world matrix (when it has one), its attribute 3 and its
// owner entity.
struct CAiHotPointHit {
    bool hasMatrix = false;
    Mat44 matrix = {};
    float attribute3 = 0.0f;
    CEntity* owner = nullptr;
};

// The marked positions of the AI side: a list of up to 256 nodes from the manager's pool, newest first.
struct CAiPositionNode {
    CAiMarkedPosition position;
    CAiPositionNode* next = nullptr;
};

class CAiManager : public CManagerInterface {
  public:
    static constexpr uint32_t kManagerId = 34;
    static constexpr int32_t kRemovedCapacity = 1024;
    static constexpr int32_t kReleaseCapacity = 1024;
    static constexpr int32_t kPositionNodes = 256;
    static constexpr int32_t kNameCacheNodes = 64;
    // The hot-point scan: every 3 s, within 30 m of the camera, option bit 8.
    static constexpr float kHotPointScanPeriod = 3.0f;
    static constexpr float kHotPointScanRadius = 30.0f;
    static constexpr uint32_t kHotPointScanOptions = 0x8;
    static constexpr uint32_t kHotPointSightFlags = 0x20061;
    static constexpr uint32_t kImpactSenseFlags = 0x261;
    // An entity's state word: its destruction is in progress (it posts nothing); it posted a stimulus.
    static constexpr uint32_t kEntityBeingDestroyed = 0x80;
    static constexpr uint32_t kEntityPostedStimulus = 0x200;
    static constexpr int32_t kHotPointHitCapacity = 64;

    CAiManager();
    // Stops a thread still running (a thread waiting for a start that never comes would hold the process).
    ~CAiManager() override;

    // The AI lock of g_AiManager: re-entrant. Whoever changes what the AI step reads takes it.
    static compat::CriticalSection& AiLock();
    compat::CriticalSection& Lock() { return lock_; }

    // Engine life.
    void OnEngineCreate() override { Init(); }
    void OnEngineStart() override { Start(); }
    void OnEngineTerm() override { Stop(); }
    void OnEngineTermDone() override { Shutdown(); }
    void OnEngineDestroy() override { Term(); }
    // Inside CEngine::Quit, which already holds the fire lock and the AI lock.
    void OnEngineQuit() override { Reset(); }
    void UpdatePass3() override { Update(); }

    void Init();
    void Term();
    // Makes the request buffers, the tables and the world, then starts the thread.
    void Start();
    void Stop() { StopThread(); }
    // Frees what Start made; both buffer pointers become null. The thread must be stopped first.
    void Shutdown();
    // World reset (level changes), while the thread is idle.
    void Reset();
    // The hand-shake. Without a thread it is skipped.
    void Update();
    // One AI step of `duration` seconds, under the AI lock (the AI thread).
    void Step(float duration);

    bool HasThread() const { return thread_.Handle() != 0; }
    Kaim::CWorld* World() const { return world_; }
    // The definition the world was made from; it lives as long as the world.
    const Kaim::CWorldDefinition* WorldDefinition() const { return definition_.get(); }
    // The four world services the manager works with, found by class once the world is made.
    Kaim::CWorldService* GraphManager() const { return graphManager_; }
    Kaim::CWorldService* TeamService() const { return teamService_; }
    Kaim::CWorldService* EntityInfoManager() const { return entityInfoManager_; }
    Kaim::CWorldService* PathObjectManager() const { return pathObjectManager_; }
    // The game's pools of path objects, which the path finders ask about their links.
    CAiPathObjectManager& PathObjects() { return pathObjects_; }
    CAiRequestBuffer* GameSide() const { return gameSide_; }
    CAiRequestBuffer* AiSide() const { return aiSide_; }
    // What the last finished step answered, readable by the game until the next hand-shake.
    const CAiQueryResults* GameResults() const { return gameResults_; }
    const CAiQueryResults* AiResults() const { return aiResults_; }
    float StepDuration() const { return stepDuration_; }
    int32_t SequenceCounter() const { return sequenceCounter_; }

    // ---- Posting (main thread, no lock: only the main thread writes the game side) --------------------
    // Each appends to its tables of the game-side buffer while they have room and drops silently when
    // full; before Start (no buffer) nothing is posted. Sequence numbers order an object's requests
    // within one frame: the hand-shake sets the counter back to 0.
    // A game AI entity whose owner and definition name are set: the AI step makes its AI entity (table 4),
    // out of the world until activated.
    void CreateAiEntity(CAiEntity* entity);
    // The AI entity a game AI entity acknowledged, destroyed by the AI step (table 5).
    void DestroyAiEntity(void* aiEntity);
    // A game AI entity about to go: no request of either buffer names it any more and its AI entity, if
    // made, no longer names its game entity. Takes the AI lock.
    void ForgetAiEntity(CAiEntity* entity);
    void ActivateAiEntity(CAiEntity* entity);
    void DeactivateAiEntity(CAiEntity* entity);
    void AddPathObject(void* pathObject);
    void RemovePathObject(void* pathObject);
    // The owner of a path-object record goes: under the AI lock its pending addition is dropped and its AI
    // path object destroyed at once, so that nothing reads the record after this (its memory may go with
    // the owner's bank before the next AI step).
    void ForgetPathObject(CAiPathObjectProxy* record);
    // A team record whose owner, definition and name are set: the AI step makes its AI team (table 14),
    // switched off until enabled.
    void CreateTeam(CAiTeamProxy* record);
    // The owner of a team record goes: under the AI lock no request names the record any more and its AI
    // team, if made, is switched off, forgets its owner and stops its searches.
    void ForgetTeam(CAiTeamProxy* record);
    void EnableTeam(void* team);
    void DisableTeam(void* team);
    void AddEntityToTeam(CAiEntity* entity, void* team);
    // The middleware entity the proxy acknowledged and the middleware team the caller's team record
    // acknowledged: the pair the game side knows.
    void RemoveEntityFromTeam(CAiEntity* entity, void* aiTeam);
    // A bank's raw path data made available (its bank the owner), and withdrawn.
    void AnnounceBankPathData(int32_t family, uint32_t key, const void* data, const void* owner);
    void RetireBankPathData(int32_t family, uint32_t key);
    // A source whose destruction is in progress posts nothing; any other source is marked as having
    // posted. True when the record was stored.
    bool PostStimulus(const AiStimulusRecord& record);
    // The stimulus of an impact: none below an intensity of 0.0001, none between two bodies of one
    // character, none from a source being destroyed. The owner of one side is the source; of two, a draw
    // of the calling thread's generator picks it (even: the first).
    void PostImpactStimulus(const CAiImpact& impact);
    static void AddImpactStimulus(const CAiImpact& impact);
    // A segment query of the querying game AI entity (`user`): a new id, true even when the header table
    // was full (that id is then never answered). Segments go to the newest header while both fit.
    bool BeginSegmentQuery(int32_t& id, uintptr_t user);
    void AddQuerySegment(const float start[3], const float end[3], float radius, uint32_t flags);
    void MarkQuery();
    // True when the last step's answers hold the id; its result byte in `result`.
    bool IsSegmentQueryDone(int32_t id, uint8_t& result) const;
    void MarkPosition(const CAiMarkedPosition& position);
    void UnmarkPosition(const CAiMarkedPosition& position);
    int32_t QueryIdCounter() const { return queryIdCounter_; }

    // An entity removed during the frame (null ignored): kept for the next hand-shake, which cancels the
    // stimuli it posted (a full list of 1024 drops it), and told at once to every removal listener.
    void NotifyEntityRemoved(CEntity* entity);
    // A disabled entity that asks to be told to the AI: recorded as removed.
    static void RegisterCrossingLink(CEntity* entity);
    int32_t RemovedCount() const { return removedCount_; }
    // Game objects told of every removed entity (OnEntityRemoved). Adding fails silently when the node
    // pool is exhausted.
    void AddRemovalListener(CEntity* listener);
    // The middleware entities out of the world (deactivated) and the teams switched off: kept by the AI
    // step as it applies the requests, told of removed entities at the hand-shake.
    CAiObjectList& DeactivatedEntities() { return deactivatedEntities_; }
    CAiObjectList& InactiveTeams() { return inactiveTeams_; }
    // The free-standing stimulus entities ([System] "MaxAiStimEntityNode"), made with the world.
    CAiStimEntityPool* StimulusPool() const { return stimPool_.get(); }
    static constexpr int32_t kObjectListCapacity = 1024;
    // How many AI entities the requests made since Start: each one's name begins with its serial.
    uint32_t EntitySerial() const { return entitySerial_; }
    void RemoveRemovalListener(CEntity* listener);

    // A periodic emitter: its stimulus at the defaults; the owner sets the real duration afterwards.
    void InitStimulusEmitter(CAiStimulusEmitter& emitter);
    // Adds the frame time; once a third (0.33) of the duration has gathered, posts the stimulus, starts
    // again from 0 and answers true.
    bool UpdateStimulusEmitter(CAiStimulusEmitter& emitter);

    // ---- Realising stimuli (AI step, under the AI lock) -----------------------------------------------
    // A free stimulus entity of the pool takes the record's place, facing, side and senses; false when the
    // pool has none free.
    bool RealiseStimulus(const AiStimulusRecord& record);
    // Refused when cancelled or when a special hearing stimulus in use already covers its place.
    bool RealiseImpactStimulus(const AiStimulusRecord& record);
    // The hero's presence: a sight stimulus of 1 m, 100.0 for 3 s, unless one already covers the point.
    bool EmitPresenceStimulus(const Vec4& point);
    static constexpr uint32_t kPresenceSightFlags = 0x10071;

    // ---- The AI side's marked positions (AI step, under the AI lock) ---------------------------------
    // Positions compare by x, y and z. Adding an equal position, or with no free node, does nothing.
    void AddMarkedPosition(const CAiMarkedPosition& position);
    void RemoveMarkedPosition(const CAiMarkedPosition& position);
    bool IsPositionMarked(const CAiMarkedPosition& position) const;
    int32_t MarkedPositionCount() const;

    // ---- 18.102's services ----------------------------------------------------------------------------
    // The memory master "AiAllocator" (Init to Term); null when the memory library cannot make it.
    CAllocator* Memory() const { return memory_; }
    CAiDataReader* DataReader() const { return dataReader_; }
    // The world's entity and team definitions of a name, cached (64 nodes each); null for a name the
    // world does not know, which is not cached. A name over 63 characters is looked up, never cached.
    void* FindEntityDefinition(const char* name);
    void* FindTeamDefinition(const char* name);
    // The middleware's path-data callbacks: the family index plus 1 of a name (0 for none), and a raw
    // data block of `expected` bytes by family and key (ai_path_data.h).
    uint32_t FamilyIndex(const char* name) const;
    bool GetRawData(uint32_t familyPlusOne, uint32_t key, uint32_t expected, const void** payload,
                    uint32_t checkA, uint32_t checkB);
    // ---- 18.104: the level's path data -----------------------------------------------------------------
    // After the main bank has loaded (the game flow): each family's graph and mesh from folder + bank,
    // under the AI lock; the [Debug] "AiProbeMesh" probe, when it is set, runs after the step that has
    // streamed the tiles in.
    void LoadLevelPathData(const char* folder, const char* bank);
    CAiPathData& PathData() { return pathData_; }
    // The AI step's side of a bank's block announced and retired (the graph of its family).
    void ApplyPathDataAnnounce(const CAiPathDataAnnounce& request);
    void ApplyPathDataRetire(const CAiPathDataRetire& request);
    Kaim::CHierarchicalGraph* FindGraph(const char* family) const;
    // Seconds on the AI step timer.
    float StepTimerSeconds() const { return stepTimer_.Seconds(); }
    int32_t CachedEntityDefinitions() const;
    int32_t CachedTeamDefinitions() const;

    // Counts since Start: hand-shakes (and those while paused), finished steps.
    uint32_t HandShakes() const { return handShakes_; }
    uint32_t PausedHandShakes() const { return pausedHandShakes_; }
    uint32_t Steps() const { return steps_.load(std::memory_order_acquire); }

    CAiPhysicsHooks physics;
    // The hot points within a radius of a centre, with options; how many hits were written. Unset: none.
    int32_t (*hotPointQuery)(const Vec4& centre, float radius, uint32_t options, CAiHotPointHit* hits,
                             int32_t capacity) = nullptr;
    // The current camera's position, the scan's centre; unset or false: the origin.
    bool (*cameraPosition)(Vec4& out) = nullptr;
    // The hero's game AI entity, the user of the probe's query ([Debug] "AiProbeQueryFrame").
    CAiEntity* (*probeUser)() = nullptr;
    // The physics layer the dynamic obstacles are gathered from (none: no body is gathered), and the fire
    // system's published fire areas with their count (none: no area).
    CObstaclePhysics* obstaclePhysics = nullptr;
    const CFireArea* (*publishedFireAreas)(int32_t* count) = nullptr;
    // The two exchanges: their AI sides and trees are the AI step's (or the hand-shake's).
    DynamicObstacles& DynamicObstacleExchange() { return dynamicObstacles_; }
    FireAreas& FireAreaExchange() { return fireAreas_; }
    // The frame's elapsed game time and whether the game is paused; the object model's by default.
    float (*frameTime)() = nullptr;
    bool (*gamePaused)() = nullptr;
    // Whether the frames run on the stepped clock (none: the real clock); read at each hand-shake.
    bool (*steppedClock)() = nullptr;

  private:
    // The lock as the physics layer takes it from an attached thread.
    class CLockAccess : public CAcquireRelease {
      public:
        explicit CLockAccess(compat::CriticalSection& lock) : lock_(lock) {}
        void* Acquire(uint32_t) override {
            lock_.Enter();
            return &lock_;
        }
        void Release(void*) override { lock_.Leave(); }

      private:
        compat::CriticalSection& lock_;
    };

    bool MakeWorld();
    void StartThread();
    void StopThread();
    static uint32_t AiThreadProc(void* self);
    static void OnWorldEntityRemoved(Kaim::CEntity* removed, void* self);
    uint32_t ReadQuit();
    void HotPointScan(float frameTime);
    void Probe();
    void ProbeMesh();
    void ProbeStreaming(const char* when);
    // The [Debug] "AiProbeMesh" probe is to run once the level's path data has streamed in.
    bool probeDue_ = false;
    // Steps the probe has waited for a tile load; it runs anyway after this many.
    static constexpr int32_t kProbeWaitSteps = 30;
    int32_t probeWaitedSteps_ = 0;
    // The probe's walks of the family's graph: the cheapest route from its first point to the node
    // nearest its second that sees it, then a free place two to six metres about the second point.
    void ProbeRoute(const Kaim::CHierarchicalGraph& graph, const Kaim::CMeshVec& from,
                    const Kaim::CMeshVec& to);
    void TellRemoved();
    void SyncWorld();
    // The step's obstacle trees over what the last hand-shake published, and their [Debug] report.
    void BuildObstacleTrees();
    void LogObstacles();
    // [Debug] "AiProbeSegment": the hero's query posted each second (main thread) and traced by the step
    // that answers it.
    void PostProbeSegment();
    void TraceProbeSegment();
    double obstaclesLoggedSecond_ = -1.0;
    double probeSegmentSecond_ = -1.0;
    float probeSegmentClock_ = 0.0f;
    int32_t probeSegmentQuery_ = 0;
    bool probeSegmentPosted_ = false;
    DynamicObstacles dynamicObstacles_;
    FireAreas fireAreas_;
    uint32_t NextSequence() { return static_cast<uint32_t>(++sequenceCounter_); }
    struct CNameNode {
        void* object = nullptr;
        uint32_t word = 0;
        CNameNode* next = nullptr;
        char name[64] = {};
    };
    struct CNameCache {
        CNameNode* nodes = nullptr;
        CNameNode* free = nullptr;
        CNameNode* head = nullptr;
    };
    void* FindCached(CNameCache& cache, const char* name, void* (*lookUp)(Kaim::CWorld&, const char*));
    static int32_t CountCached(const CNameCache& cache);
    void MakePools();
    void FreePools();
    bool IsRemoved(const CEntity* entity) const;

    oxFwPCXenonThread thread_;
    compat::CriticalSection lock_;
    CLockAccess lockAccess_{lock_};
    CAiPathData pathData_;
    // Blocks announced before their graph had loaded (a free entry has no data).
    CAiPathDataAnnounce pendingAnnounces_[256] = {};
    std::unique_ptr<compat::Event> start_;
    std::unique_ptr<compat::Event> idle_;
    CAiStepTimer stepTimer_;
    float stepDuration_ = 0.0f;
    // Set at the hand-shake from steppedClock, read by the step it starts.
    bool steppedStep_ = false;
    Kaim::CWorld* world_ = nullptr;
    std::unique_ptr<Kaim::CWorldDefinition> definition_;
    Kaim::CWorldService* graphManager_ = nullptr;
    Kaim::CWorldService* teamService_ = nullptr;
    Kaim::CWorldService* entityInfoManager_ = nullptr;
    Kaim::CWorldService* pathObjectManager_ = nullptr;
    CAiPathObjectManager pathObjects_;
    int32_t removedCapacity_ = 0;
    int32_t removedCount_ = 0;
    CEntity** removed_ = nullptr;
    CAiRequestBuffer buffers_[2];
    CAiRequestBuffer* aiSide_ = nullptr;
    CAiRequestBuffer* gameSide_ = nullptr;
    float hotPointScanTimer_ = 0.0f;
    uint32_t scanWords_[3] = {};
    uint8_t scanScratch_[1024] = {};
    int32_t releaseCapacity_ = 0;
    int32_t releaseCount_ = 0;
    void** releaseTable_ = nullptr;
    // Init made the record lists' two pools: Term destroys them only then, and only once (a manager that
    // never ran Init, or a second Term from its destructor, leaves pools that are not its own, or are
    // already gone at the process's end, alone).
    bool goalPoolsMade_ = false;
    int32_t queryIdCounter_ = 0;
    int32_t sequenceCounter_ = 0;
    CAiQueryResults* aiResults_ = nullptr;
    CAiQueryResults* gameResults_ = nullptr;
    CAiQueryResults results_[2];

    CAllocator* memory_ = nullptr;
    CAiDataReader* dataReader_ = nullptr;
    CNameCache entityNames_;
    CNameCache teamNames_;
    CAiPositionNode* positionNodes_ = nullptr;
    CAiPositionNode* freePositions_ = nullptr;
    CAiPositionNode* markedPositions_ = nullptr;
    PooledList removalListeners_;
    std::unique_ptr<CAiStimEntityPool> stimPool_;
    CAiObjectList deactivatedEntities_;
    CAiObjectList inactiveTeams_;
    uint32_t entitySerial_ = 0;
    double loggedSecond_ = 0.0;
    friend class CAiWorldTarget;
    void LogEntities();
    void ForgetWorldEntities();
    uint32_t postedStimuli_ = 0;
    bool lastHeaderStored_ = false;
    int32_t probeQuery_ = 0;
    int probeState_ = 0;  // 0 none, 1 posted, 2 answered, 3 gone

    std::atomic<uint32_t> quit_{0};
    uint32_t handShakes_ = 0;
    uint32_t pausedHandShakes_ = 0;
    std::atomic<uint32_t> steps_{0};
};

extern CAiManager g_AiManager;
