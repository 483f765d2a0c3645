// The fire brush manager (`g_FireBrushManager`, manager 22, runs while no world runs): the owner of every
// burnable brush while it burns. Creators take brushes from its pool and queue them; the exchange (the
// fourth update pass) registers and unregisters the queued brushes, flips their state buffers, trades the
// frame's requests for the last step's results and wakes the "FireBrush Scheduling Thread", which runs
// one fire step beside the next frame: the registered brushes into work arrays, chunked into at most four
// "FireProcess" jobs a stage, the touching brushes clustered, then impulses, probes and zones.
//
// Threads: everything but the step runs on the main thread. The step holds the fire lock throughout and
// the exchange takes the same lock, so the two never overlap and the main thread waits in the exchange
// while a step is late. Each exchange first waits for the step the previous one woke. The pending queues, the
// stagings and the published arrays belong to the main thread; the fire thread touches only its inputs and
// outputs.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "compat/sys/sync.h"
#include "compat/sys/thread.h"
#include "engine/platform/jobs/task.h"
#include "game/fire/fire_brush.h"
#include "game/fire/fire_clusters.h"
#include "game/fire/fire_handler.h"
#include "game/fire/fire_records.h"
#include "game/objects/registry/manager.h"

// What the manager reads of the running game; unset hooks read as a game that is not running.
struct CFireGameHooks {
    uint32_t (*flowState)() = nullptr;        // 3 front end, 6 game play
    bool (*paused)() = nullptr;               // the frame timer's pause
    bool (*camera)(Vec4& out) = nullptr;      // the current camera's position
    float (*frameStep)() = nullptr;           // the frame's time step for the fire thread
    bool (*logSteps)() = nullptr;             // [Debug] LogFireSteps
    void (*log)(const char* line) = nullptr;  // the game's log channel
};

// The "FireProcess" jobs' work, dispatched on the last parameter word (the stage's kind): the brush step,
// impulses, contact transfers and probes (fire_elements.h); grid zones are not cut yet.
oxBuiltInTask& FireProcessBuiltInTask();

class CFireBrushManager final : public CManagerInterface, public IFireBrushHost {
  public:
    static constexpr uint32_t kManagerId = 22;
    static constexpr int32_t kBrushes = 2048;
    static constexpr int32_t kQueue = 1024;
    static constexpr int32_t kHandlers = 6;
    static constexpr int32_t kJobSets = 6;
    static constexpr int32_t kJobsPerSet = 4;
    // The sets by stage.
    enum JobSet : int32_t {
        kSetBrush = 0,
        kSetFire = 1,
        kSetWater = 2,
        kSetContact = 3,
        kSetProbe = 4,
        kSetZone = 5
    };

    CFireBrushManager();
    ~CFireBrushManager() override;

    // ---- Manager slots ----
    void OnEngineCreate() override;   // Init: the handler table
    void OnEngineDestroy() override;  // Term
    void OnEngineStart() override;    // Start: arrays, jobs, the thread
    void OnEngineTerm() override;     // End: the thread stopped, the jobs waited for, arrays freed
    void OnEngineQuit() override;     // world reset, under the fire lock
    void UpdatePass3() override;
    void UpdatePass4() override { Exchange(); }
    void OnBankLoaded(CResourceBank* bank) override;
    void OnBankUnloading(CResourceBank* bank) override;

    // ---- Brushes (main thread) ----
    CFireBrushState* AllocFireBrushState() override;
    void FreeFireBrushState(CFireBrushState* state) override;
    void ResetBrushCells(CFireBrushState* state, int32_t buffer, bool keepFuel, bool allBurning,
                         bool notify) override;
    bool QueueBrushAdd(CFireBrushState* state) override;
    // Also clears an earlier pending addition of the same brush, so that a brush freed after its removal
    // is never registered; an addition queued after the removal stays.
    bool QueueBrushRemove(CFireBrushState* state) override;
    void UnregisterBrush(CFireBrushState* state, bool lock) override;
    void Summary(char* out, size_t size) const override;

    // ---- Queries and requests (main thread) ----
    // Whether the point, grown by the radius, lies in a published zone stronger than minPower whose flags
    // miss the mask; the first such zone's power (0 when none).
    bool QueryFire(const Vec4& position, float radius, float minPower, float& power, uint32_t mask) const;
    bool QueueFireImpulse(const Vec4& boxMin, const Vec4& boxMax, const Vec4& centre, float power);
    bool QueueWaterImpulse(const Vec4& boxMin, const Vec4& boxMax, const Vec4& centre, float power);
    // Always true; the id is consumed even when the staging is full and the probe dropped.
    bool AddFireProbe(const uint32_t shapeA[8], const uint32_t shapeB[8], const Mat44& matrix, uint32_t& id,
                      uint32_t flags);
    // True, with the outputs filled, while the published results hold the id.
    bool GetFireProbeResult(uint32_t id, uint8_t& found, Vec4& position, float& power) const;

    // The exchange (pass 4), also callable by itself.
    void Exchange();

    // The handler of a kind that lives outside this library (the start-up installs it; null takes it out).
    // It keeps its slot across the engine's create and start, and a started manager starts it at once.
    void InstallHandler(uint32_t kind, CFireBrushHandler* handler);

    CFireGameHooks hooks;
    // Called on the fire thread with every job before it is posted (tests record the jobs' words).
    void (*jobObserver)(void* context, int32_t set, int32_t index, const oxFwJob& job) = nullptr;
    void* jobObserverContext = nullptr;

    // ---- What tests and the log read ----
    bool Started() const { return started_; }
    const CFireNodeList& Registered() const { return registered_; }
    CFireBrushHandler* Handler(uint32_t kind) const {
        return kind < uint32_t(kHandlers) ? handlers_[kind] : nullptr;
    }
    const FireArray<CFireZone>& PublishedZones() const { return publishedZones_; }
    FireArray<CFireZone>& ThreadZonesForTest() { return threadZones_; }
    const FireArray<CFireProbe>& ProbeResults() const { return probeResults_; }
    const CFireClustering& Clustering() const { return clustering_; }
    uint32_t Steps() const { return steps_.load(std::memory_order_acquire); }
    uint32_t Wakes() const { return wakes_; }
    int32_t MostRegistered() const { return mostRegistered_; }
    int32_t LastBurning() const { return lastBurning_; }
    int32_t BrushesInUse() const { return inUse_; }
    int32_t PendingAdds() const { return pendingAddCount_; }
    const CFireNodePool& Nodes() const { return nodes_; }

  private:
    static uint32_t ThreadProc(void* self);
    void Step();
    int32_t PostSet(int32_t set, int32_t n,
                    void (*fill)(CFireBrushManager&, oxFwJob*, int32_t, int32_t, int32_t));
    void WaitSet(int32_t set);
    void StopThread();
    bool Running() const;
    void LogLine(const char* format, ...) const;

    // Brush pool: the manager's own storage, so no creator ever holds freed memory.
    CFireBrushState brushes_[kBrushes];
    CFireBrushState* free_ = nullptr;
    int32_t inUse_ = 0;
    CFireNodePool nodes_;
    CFireNodeList registered_;
    void* activeHeart_ = nullptr;  // the fire heart of the last exchange
    CFireClustering clustering_;
    CFireBrushHandler* handlers_[kHandlers] = {};
    CFireBrushHandler* installed_[kHandlers] = {};
    CFireBrushState* pendingAdd_[kQueue] = {};
    int32_t pendingAddCount_ = 0;
    CFireBrushState* pendingRemove_[kQueue] = {};
    int32_t pendingRemoveCount_ = 0;
    int32_t added_[8] = {};
    int32_t removed_ = 0;

    // Work arrays.
    FireArray<CFireBrushWork> brushWork_;
    FireArray<CFireImpulse> fireInput_, waterInput_;
    FireArray<CFireBrushWork> fireMembers_, waterMembers_, probeMembers_;
    FireArray<CFireClusterRecord> fireClusters_, waterClusters_, probeClusters_;
    FireArray<CFireProbe> probeStaging_, probeInput_, probeCopies_, probeResults_;
    FireArray<CFireContactRecord> contacts_;
    FireArray<CFireZone> publishedZones_, threadZones_, zoneOutput_;
    FireArray<CFireZoneRequest> zoneRequests_;

    CFireBrushHandler plain_;
    oxTaskModule* jobs_[kJobSets][kJobsPerSet] = {};
    uint8_t posted_[kJobSets][kJobsPerSet] = {};
    // The impulse stage being posted (fire thread).
    FireArray<CFireImpulse>* impulseInput_ = nullptr;
    FireArray<CFireClusterRecord>* impulseClusters_ = nullptr;
    FireArray<CFireBrushWork>* impulseMembers_ = nullptr;
    uint32_t impulseKind_ = 1;
    Vec4 viewer_ = {0, 0, 0, 1};  // the camera as the last exchange copied it
    float threadStep_ = 0.0f;     // the step's time step, stored before the wake
    std::unique_ptr<compat::Event> wake_;
    // Set while no woken step is outstanding: the next exchange waits for the step it woke, so that the
    // main thread never takes the lock before the fire thread and runs two exchanges around one step.
    std::unique_ptr<compat::Event> idle_;
    std::unique_ptr<compat::Thread> thread_;
    std::atomic<bool> stop_{false};
    bool started_ = false;
    uint32_t nextProbeId_ = 0;

    // Figures for the log.
    std::atomic<uint32_t> steps_{0};
    uint32_t wakes_ = 0;
    int32_t mostRegistered_ = 0;
    uint32_t impulsesQueued_ = 0;
    uint32_t probesAnswered_ = 0;
    float sinceLog_ = 0.0f;
    int32_t lastClusters_ = 0, lastContacts_ = 0, lastJobs_ = 0;
    int32_t lastBurning_ = 0;  // elements ignited or burning after the last brush step
    int32_t lastFireImpulses_ = 0, lastWaterImpulses_ = 0, lastProbes_ = 0;
};

extern CFireBrushManager g_FireBrushManager;
