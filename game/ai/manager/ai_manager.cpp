#include "game/ai/manager/ai_manager.h"

#include <new>

#include "compat/sys/clock.h"
#include "engine/ai/world.h"
#include "engine/platform/oxlib.h"
#include "game/core/config/game_config.h"
#include "game/objects/registry/object_host.h"

CAiManager g_AiManager;
float g_AiStepMark = 0.0f;

void CAiStepTimer::Restart(float gameSpeed) {
    startTick = compat::TickCount();
    speed[0] = speed[1] = gameSpeed;
    units[0] = units[1] = 1.0f;
    zero = 0.0f;
    for (float& a : accumulators)
        a = 0.0f;
    for (uint32_t& c : counters)
        c = 0;
}

float CAiStepTimer::Seconds() const {
    const uint64_t frequency = compat::TickFrequency();
    if (frequency == 0) return 0.0f;
    return static_cast<float>(static_cast<double>(compat::TickCount() - startTick) /
                              static_cast<double>(frequency));
}

CAiManager::CAiManager() : CManagerInterface(kManagerId, "g_AiManager", true) {}

CAiManager::~CAiManager() {
    if (HasThread()) StopThread();
    Shutdown();
    Term();
}

compat::CriticalSection& CAiManager::AiLock() {
    return g_AiManager.lock_;
}

void CAiManager::Init() {
    delete[] releaseTable_;
    releaseTable_ = new (std::nothrow) void*[kReleaseCapacity]();
    releaseCapacity_ = releaseTable_ ? kReleaseCapacity : 0;
    releaseCount_ = 0;
    queryIdCounter_ = 0;
    sequenceCounter_ = 0;
    hotPointScanTimer_ = 0.0f;
    stepDuration_ = 0.0f;
}

void CAiManager::Term() {
    delete[] releaseTable_;
    releaseTable_ = nullptr;
    releaseCapacity_ = 0;
    releaseCount_ = 0;
}

void CAiManager::Start() {
    // A second start in one process begins where the first began.
    if (HasThread()) StopThread();
    Shutdown();
    handShakes_ = 0;
    pausedHandShakes_ = 0;
    steps_.store(0, std::memory_order_relaxed);
    queryIdCounter_ = 0;
    sequenceCounter_ = 0;
    stepDuration_ = 0.0f;

    // Both sides exist before anything can post into them; the first is the AI side.
    if (!buffers_[0].Init() || !buffers_[1].Init()) {
        ObjectLog().Error("AI manager: no memory for the request buffers\n");
        buffers_[0].Release();
        buffers_[1].Release();
        return;
    }
    aiSide_ = &buffers_[0];
    gameSide_ = &buffers_[1];

    removed_ = new (std::nothrow) CEntity*[kRemovedCapacity]();
    removedCapacity_ = removed_ ? kRemovedCapacity : 0;
    removedCount_ = 0;
    for (CAiQueryResults& results : results_) {
        results.headers = new (std::nothrow) CAiSegmentQueryHeader[CAiQueryResults::kCapacity]();
        results.capacity = results.headers ? CAiQueryResults::kCapacity : 0;
        results.count = 0;
    }
    aiResults_ = &results_[0];
    gameResults_ = &results_[1];

    // The world holds no AI class yet: its registries have nothing to initialise, and it offers no
    // service, no path-data family and no stimulus entity.
    world_ = new (std::nothrow) Kaim::CWorld();
    if (!world_) {
        ObjectLog().Error("AI manager: no memory for the AI world\n");
        return;
    }
    world_->SetEntityRemovalCallback(&OnWorldEntityRemoved, this);
    StartThread();
}

void CAiManager::OnWorldEntityRemoved(Kaim::CEntity* removed, void* self) {
    // Every other object of the world's entity list is told; no AI class that listens exists yet.
    (void)removed;
    (void)self;
}

void CAiManager::StartThread() {
    stepTimer_.Restart(g_GameConfig.Video.DefaultGameSpeed);
    quit_.exchange(0);
    compat::ScopedLock hold(lock_);
    start_ = std::make_unique<compat::Event>(true, false);
    idle_ = std::make_unique<compat::Event>(true, false);
    // Created at normal priority and named, then raised.
    if (!thread_.Create(&AiThreadProc, this, kFwPriorityNormal, "Thread AI")) {
        ObjectLog().Error("AI manager: the AI thread could not start\n");
        return;
    }
    thread_.SetPriority(kFwPriorityHighest);
}

uint32_t CAiManager::ReadQuit() {
    // An exchange that writes back the value it finds.
    uint32_t seen = 0;
    quit_.compare_exchange_strong(seen, 0);
    return seen;
}

uint32_t CAiManager::AiThreadProc(void* param) {
    CAiManager& self = *static_cast<CAiManager*>(param);
    const bool attached = self.physics.attachThread && self.physics.attachThread(&self.lockAccess_);
    while (self.ReadQuit() == 0) {
        self.idle_->Reset();
        self.idle_->Set();
        self.start_->Wait();
        self.start_->Reset();
        self.stepTimer_.Restart(g_GameConfig.Video.DefaultGameSpeed);
        g_AiStepMark = self.stepTimer_.Seconds();
        // The duration is read under the lock: a world reset may clear it while the thread wakes.
        compat::ScopedLock hold(self.lock_);
        self.Step(self.stepDuration_);
    }
    if (attached && self.physics.detachThread) self.physics.detachThread();
    self.idle_->Reset();
    self.idle_->Set();
    return 0;
}

void CAiManager::Step(float duration) {
    compat::ScopedLock hold(lock_);
    if (!aiSide_) return;
    // The requests are not applied yet: every query answers 0.
    aiResults_->count = 0;
    const CAiRequestTable<CAiSegmentQueryHeader>& queries = aiSide_->queries;
    for (int32_t i = 0; i < queries.count && aiResults_->count < aiResults_->capacity; ++i)
        aiResults_->headers[aiResults_->count++] = queries.array[i];
    aiSide_->ClearRequests();
    if (world_) world_->Step(duration);
    for (int32_t i = 0; i < releaseCount_; ++i)
        releaseTable_[i] = nullptr;
    releaseCount_ = 0;
    steps_.fetch_add(1, std::memory_order_release);
}

bool CAiManager::IsRemoved(const CEntity* entity) const {
    for (int32_t i = 0; i < removedCount_; ++i)
        if (removed_[i] == entity) return true;
    return false;
}

void CAiManager::Update() {
    if (!HasThread() || !aiSide_) return;
    idle_->Wait();
    idle_->Reset();
    // From here the AI thread waits for the start event and holds no lock.
    {
        compat::ScopedLock hold(lock_);
        const bool paused = gamePaused ? gamePaused() : IsGamePaused();
        stepDuration_ = paused ? 0.0f : (frameTime ? frameTime() : GameFrameTime());
        sequenceCounter_ = 0;
        ++handShakes_;
        if (paused) ++pausedHandShakes_;
        aiSide_->AppendRequests(*gameSide_);
        gameSide_->ClearRequests();
        CAiQueryResults* finished = aiResults_;
        aiResults_ = gameResults_;
        gameResults_ = finished;
        if (removedCount_ > 0) {
            for (CAiRequestTable<AiStimulusRecord>* table : {&aiSide_->stimuli, &aiSide_->impactStimuli})
                for (int32_t i = 0; i < table->count; ++i) {
                    AiStimulusRecord& record = table->array[i];
                    if (record.source && IsRemoved(record.source)) {
                        record.source = nullptr;
                        record.cancelled = 1;
                    }
                }
        }
        removedCount_ = 0;
    }
    start_->Reset();
    start_->Set();
}

void CAiManager::NotifyEntityRemoved(CEntity* entity) {
    if (!entity || removedCount_ >= removedCapacity_) return;
    removed_[removedCount_++] = entity;
}

void CAiManager::Reset() {
    compat::ScopedLock hold(lock_);
    for (uint32_t& word : scanWords_)
        word = 0;
    for (uint8_t& byte : scanScratch_)
        byte = 0;
    releaseCount_ = 0;
    removedCount_ = 0;
    if (world_) world_->Reset();
    hotPointScanTimer_ = 0.0f;
    stepDuration_ = 0.0f;
}

void CAiManager::StopThread() {
    if (!HasThread()) return;
    // The flag is raised only once the thread is idle: it read the flag as 0 before it signalled, so it
    // waits for the start event and runs exactly one more step. Raised earlier, during a step, the thread
    // would see it after that step and leave without the step the second wait below waits for.
    idle_->Wait();
    idle_->Reset();
    quit_.exchange(1);
    { compat::ScopedLock hold(lock_); }
    // The thread runs one last step and leaves its loop.
    start_->Reset();
    start_->Set();
    idle_->Wait();
    idle_->Reset();
    compat::ScopedLock hold(lock_);
    thread_.Close();
    ObjectLog().Message("AI manager: %u hand-shakes (%u paused), %u steps, world time %.3f s\n", handShakes_,
                        pausedHandShakes_, Steps(), world_ ? world_->Time() : 0.0);
}

void CAiManager::Shutdown() {
    if (world_) world_->SetEntityRemovalCallback(nullptr, nullptr);
    delete[] removed_;
    removed_ = nullptr;
    removedCapacity_ = 0;
    removedCount_ = 0;
    for (CAiQueryResults& results : results_) {
        delete[] results.headers;
        results = CAiQueryResults{};
    }
    aiResults_ = gameResults_ = nullptr;
    delete world_;
    world_ = nullptr;
    buffers_[0].Release();
    buffers_[1].Release();
    aiSide_ = gameSide_ = nullptr;
}
