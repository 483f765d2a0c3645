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
#include "engine/platform/sync/acquire_release.h"
#include "engine/platform/sync/sync.h"
#include "game/ai/requests/request_buffer.h"
#include "game/objects/registry/manager.h"

class CEntity;

namespace Kaim {
class CWorld;
class CEntity;
}  // namespace Kaim

// The clock of one AI step: restarted when a step begins; the middleware's time budgets count from it.
struct CAiStepTimer {
    float speed[2] = {1.0f, 1.0f};
    float units[2] = {1.0f, 1.0f};
    float zero = 0.0f;
    float accumulators[9] = {};
    uint64_t startTick = 0;
    uint32_t counters[9] = {};

    void Restart(float gameSpeed);
    // Seconds since the last restart.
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

class CAiManager : public CManagerInterface {
  public:
    static constexpr uint32_t kManagerId = 34;
    static constexpr int32_t kRemovedCapacity = 1024;
    static constexpr int32_t kReleaseCapacity = 1024;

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
    CAiRequestBuffer* GameSide() const { return gameSide_; }
    CAiRequestBuffer* AiSide() const { return aiSide_; }
    // What the last finished step answered, readable by the game until the next hand-shake.
    const CAiQueryResults* GameResults() const { return gameResults_; }
    const CAiQueryResults* AiResults() const { return aiResults_; }
    float StepDuration() const { return stepDuration_; }
    int32_t SequenceCounter() const { return sequenceCounter_; }

    // An entity removed during the frame: the next hand-shake cancels the stimuli it posted and tells the
    // AI objects. A full list (1024) drops it.
    void NotifyEntityRemoved(CEntity* entity);
    int32_t RemovedCount() const { return removedCount_; }

    // Counts since Start: hand-shakes (and those while paused), finished steps.
    uint32_t HandShakes() const { return handShakes_; }
    uint32_t PausedHandShakes() const { return pausedHandShakes_; }
    uint32_t Steps() const { return steps_.load(std::memory_order_acquire); }

    CAiPhysicsHooks physics;
    // The frame's elapsed game time and whether the game is paused; the object model's by default.
    float (*frameTime)() = nullptr;
    bool (*gamePaused)() = nullptr;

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

    void StartThread();
    void StopThread();
    static uint32_t AiThreadProc(void* self);
    static void OnWorldEntityRemoved(Kaim::CEntity* removed, void* self);
    uint32_t ReadQuit();
    bool IsRemoved(const CEntity* entity) const;

    oxFwPCXenonThread thread_;
    compat::CriticalSection lock_;
    CLockAccess lockAccess_{lock_};
    std::unique_ptr<compat::Event> start_;
    std::unique_ptr<compat::Event> idle_;
    CAiStepTimer stepTimer_;
    float stepDuration_ = 0.0f;
    Kaim::CWorld* world_ = nullptr;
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
    int32_t queryIdCounter_ = 0;
    int32_t sequenceCounter_ = 0;
    CAiQueryResults* aiResults_ = nullptr;
    CAiQueryResults* gameResults_ = nullptr;
    CAiQueryResults results_[2];

    std::atomic<uint32_t> quit_{0};
    uint32_t handShakes_ = 0;
    uint32_t pausedHandShakes_ = 0;
    std::atomic<uint32_t> steps_{0};
};

extern CAiManager g_AiManager;
