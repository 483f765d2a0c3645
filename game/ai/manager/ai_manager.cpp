/*
 * Runs the AI world on a thread of its own and meets it once per frame of the game. Game code
 * posts requests into the game side's buffer; Update waits until the AI thread is idle, appends
 * that buffer to the AI side, swaps the query answers, passes on the removed entities and then
 * starts the next step. Step, on the AI thread, carries the requests out, keeps the answers for
 * the next hand-shake and advances the world. The idle and start events give the two threads their
 * turns, and lock_ guards what both of them touch. Init comes before Start, which makes the world
 * and the thread; Shutdown takes the world down and Term gives back the pools and the memory, both
 * after the thread has stopped.
 */
#include "game/ai/manager/ai_manager.h"

#include <cmath>
#include <cstdio>
#include <new>
#include <string>

#include <cstring>
#include "compat/sys/clock.h"

#include "compat/file/disk.h"
#include "engine/ai/ai_log.h"
#include "engine/ai/class_registry.h"
#include "engine/ai/memory.h"
#include "engine/ai/services.h"
#include "engine/ai/world.h"
#include "engine/ai/world_definition.h"
#include "engine/platform/math/gameplay_math.h"
#include "engine/platform/oxlib.h"
#include "game/ai/config/ai_world_definition.h"
#include "game/ai/entities/ai_entities.h"
#include "game/ai/proxies/ai_proxy.h"
#include "game/ai/queries/ai_queries.h"
#include "game/ai/registry/ai_classes.h"
#include "game/ai/requests/apply_requests.h"
#include "game/ai/services/ai_services.h"
#include "game/ai/stimuli/ai_goal.h"
#include "game/ai/traversals/ai_traversals.h"
#include "game/core/config/game_config.h"
#include "game/objects/entities/entity.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/object_host.h"

// The process-wide instance. AiLock, RegisterCrossingLink and AddImpactStimulus go to it by name,
// while the other methods work on the instance they are called on.
CAiManager g_AiManager;
// Written by the AI thread just after each restart of the step timer, so it holds the step timer's
// reading at the start of the step: close to zero, and exactly zero when the clock stands still.
float g_AiStepMark = 0.0f;

// Begins a new count at the current tick. With standStill set, Seconds answers 0 until the next
// restart, so time budgets that read this clock see no time pass during a stepped step.
void CAiStepTimer::Restart(float gameSpeed, bool standStill) {
    standing = standStill;
    startTick = compat::TickCount();
    speed[0] = speed[1] = gameSpeed;
    units[0] = units[1] = 1.0f;
    zero = 0.0f;
    for (float& a : accumulators)
        a = 0.0f;
    for (uint32_t& c : counters)
        c = 0;
}

// Real seconds since the last Restart, not scaled by the game speed kept beside them. The division
// is done in double and narrowed at the end: 25000 ticks at a frequency of 10000000 give 0.0025.
float CAiStepTimer::Seconds() const {
    if (standing) return 0.0f;
    const uint64_t frequency = compat::TickFrequency();
    // A clock that reports no frequency would otherwise lead to a division by zero; time then
    // simply stands at 0.
    if (frequency == 0) return 0.0f;
    return static_cast<float>(static_cast<double>(compat::TickCount() - startTick) /
                              static_cast<double>(frequency));
}

namespace {

// What the middleware's objects and lists hold: in the master through the system interface, or on the
// heap when the interface had no block for them.
void LogAiMemory(const char* when) {
    const Kaim::CMemoryCounts counts = Kaim::MemoryCounts();
    ObjectLog().Message("\"AiAllocator\": the AI world %s %u blocks in %llu bytes, %u blocks on the heap\n",
                        when, counts.interfaceBlocks, static_cast<unsigned long long>(counts.interfaceBytes),
                        counts.heapBlocks);
}

}  // namespace

CAiManager::CAiManager() : CManagerInterface(kManagerId, "g_AiManager", true) {}

// The order matters: the thread steps the world that Shutdown deletes, and the memory that Term
// gives back must outlast that world. After an earlier Term the calls find null pointers and empty
// lists and do little.
CAiManager::~CAiManager() {
    if (HasThread()) StopThread();
    Shutdown();
    Term();
}

// Answers with the lock of the process-wide manager, even when it is asked through another
// instance, whose own steps and hand-shakes use that instance's lock_.
compat::CriticalSection& CAiManager::AiLock() {
    return g_AiManager.lock_;
}

// Makes what outlives a single world: the memory, the node pools, the obstacle exchanges and the
// links the queries read them through. A failed allocation is logged and Init goes on, so the
// later code has to cope with tables of capacity 0.
void CAiManager::Init() {
    // A second Init without a Term between keeps the memory it has, since blocks may still be out
    // of it.
    if (!memory_) memory_ = CreateAiMemory();
    // The record lists' nodes: pool A for the AI thread's lists, B for the main thread's.
    for (uint8_t selector : {uint8_t(0), uint8_t(1)})
        if (!AiGoalPool(selector).Create(g_GameConfig.System.MaxAiStimuluNodes))
            ObjectLog().Error("AI manager: no memory for %d stimulus nodes\n",
                              g_GameConfig.System.MaxAiStimuluNodes);
    // Set even when a pool could not be created, so Term calls Destroy on both pools in either
    // case.
    goalPoolsMade_ = true;
    delete[] releaseTable_;
    releaseTable_ = new (std::nothrow) void*[kReleaseCapacity]();
    // The capacity follows the pointer: a failed allocation leaves 0, and code that compares
    // against the capacity never reaches into a null table.
    releaseCapacity_ = releaseTable_ ? kReleaseCapacity : 0;
    releaseCount_ = 0;
    if (!InitDynamicObstacles(dynamicObstacles_))
        ObjectLog().Error("AI manager: no memory for the dynamic obstacles' records, nodes and links\n");
    if (!InitFireAreas(fireAreas_))
        ObjectLog().Error("AI manager: no memory for the fire areas' records, nodes and links\n");
    // The query context is shared by the process and from here on points into this manager. Term
    // takes these links back, but only where they still name this instance.
    AiQueryContext().dynamic = &dynamicObstacles_;
    AiQueryContext().fire = &fireAreas_;
    AiQueryContext().lock = &lock_;
    queryIdCounter_ = 0;
    sequenceCounter_ = 0;
    hotPointScanTimer_ = 0.0f;
    stepDuration_ = 0.0f;
    steppedStep_ = false;
}

// Undoes Init. The exchanges go before the context's links to them are cleared, which is in order
// because the AI thread, which runs the queries, has already stopped.
void CAiManager::Term() {
    // The master outlives what the world took from it: a world still here goes first.
    if (HasThread()) StopThread();
    // The data reader counts as well as the world, so a Start that got at least that far is taken
    // down before its memory is.
    if (world_ || dataReader_) Shutdown();
    delete[] releaseTable_;
    releaseTable_ = nullptr;
    releaseCapacity_ = 0;
    releaseCount_ = 0;
    TermDynamicObstacles(dynamicObstacles_);
    TermFireAreas(fireAreas_);
    // The queries must not read this manager's exchanges or lock once they are gone (a manager of a
    // test's own dies before the process's).
    CAiQueryContext& queries = AiQueryContext();
    if (queries.dynamic == &dynamicObstacles_) queries.dynamic = nullptr;
    if (queries.fire == &fireAreas_) queries.fire = nullptr;
    if (queries.lock == &lock_) queries.lock = nullptr;
    if (goalPoolsMade_) {
        AiGoalPool(0).Destroy();
        AiGoalPool(1).Destroy();
        goalPoolsMade_ = false;
    }
    // Last of all, because the lists and pools released above may hold blocks of it.
    DestroyAiMemory(memory_);
    memory_ = nullptr;
}

// Builds one run from nothing: counters, buffers, answer arrays, world, pools and at last the
// thread. Each early return leaves the manager without a thread, and Update then returns at once
// instead of waiting for an idle signal that nobody would give.
void CAiManager::Start() {
    // A second start in one process begins where the first began.
    if (HasThread()) StopThread();
    Shutdown();
    handShakes_ = 0;
    pausedHandShakes_ = 0;
    postedStimuli_ = 0;
    probeQuery_ = 0;
    probeState_ = 0;
    hotPointScanTimer_ = 0.0f;
    steps_.store(0, std::memory_order_relaxed);
    queryIdCounter_ = 0;
    sequenceCounter_ = 0;
    stepDuration_ = 0.0f;
    steppedStep_ = false;

    // Both sides exist before anything can post into them; the first is the AI side.
    if (!buffers_[0].Init() || !buffers_[1].Init()) {
        ObjectLog().Error("AI manager: no memory for the request buffers\n");
        // Both are released because the first may have succeeded when the second failed. The side
        // pointers are still null after the Shutdown above, so posting methods drop what they are
        // given.
        buffers_[0].Release();
        buffers_[1].Release();
        return;
    }
    // The sides keep their buffers for the whole run: a hand-shake appends the game side's
    // requests to the AI side and does not exchange the pointers. Only the answer arrays below
    // change places.
    aiSide_ = &buffers_[0];
    gameSide_ = &buffers_[1];

    removed_ = new (std::nothrow) CEntity*[kRemovedCapacity]();
    // With capacity 0 a removed entity is not recorded for the AI side, though the listeners are
    // still told at once.
    removedCapacity_ = removed_ ? kRemovedCapacity : 0;
    removedCount_ = 0;
    for (CAiQueryResults& results : results_) {
        results.headers = new (std::nothrow) CAiSegmentQueryHeader[CAiQueryResults::kCapacity]();
        // With capacity 0 the step copies no headers, so no query of the run is ever reported as
        // done.
        results.capacity = results.headers ? CAiQueryResults::kCapacity : 0;
        results.count = 0;
    }
    aiResults_ = &results_[0];
    gameResults_ = &results_[1];

    // Without its class registries (every entity-info class with its id) the middleware can make nothing:
    // the manager then runs without a world and without a thread, and the hand-shake is skipped.
    if (!Kaim::ClassRegistriesReady()) {
        ObjectLog().Error("AI manager: the AI class registries are not initialised: no AI world\n");
        return;
    }
    // The middleware's way to memory, clock and files, and its data reader.
    Kaim::InstallSystemInterface(GameAiSystemInterface());
    if (!MakeWorld()) {
        // MakeWorld may fail with a half-made world. The world goes before the definition it was
        // made from, and the service pointers are cleared because they point into the world.
        delete world_;
        world_ = nullptr;
        definition_.reset();
        graphManager_ = teamService_ = entityInfoManager_ = pathObjectManager_ = nullptr;
        return;
    }
    dataReader_ = new (std::nothrow) CAiDataReader();
    MakePools();
    // The lists need their room before the stimulus pool is built below, since Build is handed the
    // list of deactivated entities.
    deactivatedEntities_.Init(kObjectListCapacity);
    inactiveTeams_.Init(kObjectListCapacity);
    entitySerial_ = 0;
    loggedSecond_ = 0.0;
    stimPool_ = std::make_unique<CAiStimEntityPool>();
    stimPool_->Build(*world_, deactivatedEntities_, g_GameConfig.System.MaxAiStimEntityNode);
    // Installed once the pool stands, so nothing that happens while the pool is built reaches the
    // callback.
    world_->SetEntityRemovalCallback(&OnWorldEntityRemoved, this);
    LogAiMemory("holds");
    // Last, because the thread's steps use the world, the lists and the pool made above.
    StartThread();
}

namespace {

// The game's classes entered in the registries and the kinds they fill.
void CountGameClasses(int32_t& classes, int32_t& kinds) {
    bool filled[Kaim::kClassKindCount] = {};
    classes = kinds = 0;
    for (int32_t i = 0; i < kGameAiClassCount; ++i) {
        const CAiClassRow& row = GameAiClassRows()[i];
        // A row counts only when the registry answers its name with the game's own class object; a
        // different class entered under the same name, or none, is passed over. Three such rows,
        // two of one kind and one of another, give 3 classes and 2 kinds.
        if (Kaim::ClassRegistry(row.kind).Find(row.name) != GameAiClass(row.kind, row.name)) continue;
        ++classes;
        filled[static_cast<int32_t>(row.kind)] = true;
    }
    for (bool f : filled)
        kinds += f ? 1 : 0;
}

// The tree as text in the game folder ([Debug] "DumpAiWorldDefinition").
void WriteDefinitionDump(const Kaim::CWorldDefinition& definition) {
    static const char kPath[] = "\\AiWorldDefinition.txt";
    const std::string text = definition.Dump();
    size_t written = 0;
    int fd = -1;
    // The first step that fails ends the chain. The descriptor stays at -1 until the open has
    // worked, so the close below runs only on an opened file, and a write shorter than the text
    // counts as a failure too.
    const bool ok = compat::FileSetSize(kPath, text.size()) &&
                    (fd = compat::FileOpen(kPath, compat::kFileWrite)) >= 0 &&
                    compat::FileWriteAt(fd, text.data(), text.size(), 0, &written) && written == text.size();
    if (fd >= 0) compat::FileClose(fd);
    if (!ok) ObjectLog().Error("AI manager: AiWorldDefinition.txt could not be written\n");
}

// Adapts the timer to the plain function the world's time manager calls. The pointer is the
// manager's stepTimer_, handed over in MakeWorld, so the budgets count from the restart at the
// beginning of each step.
double StepTimerClock(void* timer) {
    return static_cast<const CAiStepTimer*>(timer)->Seconds();
}

}  // namespace

// The AI world as the requests are carried out on it, with the manager's lists and services.
class CAiWorldTarget final : public CAiRequestTarget {
  public:
    // Takes a reference to the manager's world, so it may be made only while there is one. Step
    // makes it on the stack after that check and drops it once the requests are applied.
    explicit CAiWorldTarget(CAiManager& manager) : manager_(manager), world_(*manager.world_) {}

    void RemoveMember(void* aiEntity, void* aiTeam) override {
        static_cast<Kaim::CTeam*>(aiTeam)->RemoveMember(static_cast<Kaim::CEntity*>(aiEntity));
    }
    void SetTeamActive(void* aiTeam, bool active) override {
        static_cast<Kaim::CTeam*>(aiTeam)->active = active ? 1 : 0;
    }
    void* CreateTeam(const CAiTeamProxy& record) override {
        // The name is looked up through the manager's cache first, so an unknown team definition
        // yields null without the world being asked to make anything.
        if (!manager_.FindTeamDefinition(record.definitionName)) return nullptr;
        Kaim::CTeam* team = world_.CreateTeam(record.definitionName, record.teamName, record.memberCapacity);
        if (team) team->owner = record.ownerEntity;
        return team;
    }
    bool InWorld(void* aiEntity) override {
        return AiWorldHolds(world_, static_cast<Kaim::CEntity*>(aiEntity));
    }
    void AddToWorld(void* aiEntity) override {
        auto* entity = static_cast<Kaim::CEntity*>(aiEntity);
        // An entity that belongs to another world is left where it is; one without a world, or
        // already of this one, goes on to AddEntity.
        if (entity->world && entity->world != &world_) return;
        world_.AddEntity(entity);
        if (g_GameConfig.Debug.LogAiEntities)
            ObjectLog().Message("AI entity %s: activated\n", entity->Name());
    }
    void RemoveFromWorld(void* aiEntity) override {
        world_.RemoveEntity(static_cast<Kaim::CEntity*>(aiEntity));
    }
    void DestroyEntity(void* aiEntity) override {
        world_.DestroyEntity(static_cast<Kaim::CEntity*>(aiEntity));
    }
    void* CreateEntity(CAiEntity& entity) override {
        // Named by a serial of the run, not by the owner's address: two owners never share a name.
        char name[256];
        const char* ownerName = entity.owner && entity.owner->name ? entity.owner->name : "";
        // The serial goes up before it is printed, and also when the definition turns out to be
        // unknown, so a number is not used twice in a run. The seventh entity, owned by an object
        // named guard, becomes "7 (guard)"; a name too long for the buffer is cut at 255
        // characters.
        std::snprintf(name, sizeof(name), "%u (%s)", ++manager_.entitySerial_, ownerName);
        if (!manager_.FindEntityDefinition(entity.typeName)) {
            ObjectLog().Error("AI manager: no entity definition \"%s\" for %s\n",
                              entity.typeName ? entity.typeName : "", name);
            return nullptr;
        }
        Kaim::CEntity* made = world_.CreateEntity(entity.typeName, name, entity.owner);
        if (!made) return nullptr;
        // It starts out of the world.
        world_.RemoveEntity(made);
        if (g_GameConfig.Debug.LogAiEntities) ObjectLog().Message("AI entity %s: created\n", name);
        return made;
    }
    void* CreatePathObject(const CAiPathObjectProxy& record) override {
        // The pool wants a record it may write to while the request interface hands out a const
        // one, hence the cast. The new object learns its world here, as the pool is not told of
        // it.
        Kaim::CHierarchicalPathObject* made =
            manager_.pathObjects_.Create(const_cast<CAiPathObjectProxy&>(record));
        if (made) made->world = &world_;
        return made;
    }
    void DestroyPathObject(void* pathObject) override { manager_.pathObjects_.Destroy(pathObject); }
    void AddMember(void* aiEntity, void* aiTeam) override {
        static_cast<Kaim::CTeam*>(aiTeam)->AddMember(static_cast<Kaim::CEntity*>(aiEntity));
    }
    void RealiseStimulus(const AiStimulusRecord& record) override { manager_.RealiseStimulus(record); }
    void RealiseImpactStimulus(const AiStimulusRecord& record) override {
        manager_.RealiseImpactStimulus(record);
    }
    uint32_t ObstacleMask(void* aiEntity) override {
        auto* entity = static_cast<Kaim::CEntity*>(aiEntity);
        // The class is checked before the downcast; an entity of another class has no obstacle
        // mask to ask for and answers 0.
        return Kaim::IsAiClassOf(entity, CZorvaAiBaseEntity::MetaClass())
                   ? static_cast<CZorvaAiBaseEntity*>(entity)->GetObstacleMask()
                   : 0;
    }
    bool CanGoSegment(const CAiQuerySegment& segment, void* aiEntity, uint32_t flags) override {
        const Vec4 a = {segment.start[0], segment.start[1], segment.start[2], 1.0f};
        const Vec4 b = {segment.end[0], segment.end[1], segment.end[2], 1.0f};
        // The leading colons reach the free function of the same name; without them this method
        // would be the one looked up. CanStandAt below does the same. Points are given a fourth
        // component of 1.
        return ::CanGoSegment(AiQueryContext(), a, b, segment.radius, static_cast<Kaim::CEntity*>(aiEntity),
                              flags);
    }
    bool CanStandAt(const float point[3], float radius, void* aiEntity, uint32_t flags) override {
        const Vec4 p = {point[0], point[1], point[2], 1.0f};
        return ::CanStandAt(AiQueryContext(), p, radius, static_cast<Kaim::CEntity*>(aiEntity), flags);
    }
    void UnmarkPosition(const CAiMarkedPosition& position) override {
        manager_.RemoveMarkedPosition(position);
    }
    void MarkPosition(const CAiMarkedPosition& position) override { manager_.AddMarkedPosition(position); }
    void AnnouncePathData(const CAiPathDataAnnounce& request) override {
        manager_.ApplyPathDataAnnounce(request);
    }
    void RetirePathData(const CAiPathDataRetire& request) override { manager_.ApplyPathDataRetire(request); }

  private:
    CAiManager& manager_;
    Kaim::CWorld& world_;
};

// Makes the definition, the world and the links to its services, in that order. On false the
// members are left as they are, and Start does the cleaning up.
bool CAiManager::MakeWorld() {
    // The world is made from the constant definition, kept as long as the world.
    definition_ = std::make_unique<Kaim::CWorldDefinition>();
    BuildAiWorldDefinition(*definition_);
    if (g_GameConfig.Debug.DumpAiWorldDefinition) WriteDefinitionDump(*definition_);
    world_ = new (std::nothrow) Kaim::CWorld();
    if (!world_) {
        ObjectLog().Error("AI manager: no memory for the AI world\n");
        return false;
    }
    Kaim::SetLogChannel(&ObjectLog());
    // The time budgets count on the AI step's own timer.
    world_->TimeManager().SetClock(&StepTimerClock, &stepTimer_);
    if (!world_->Create(*definition_)) {
        ObjectLog().Error("AI manager: the AI world could not be made from its definition\n");
        return false;
    }
    // Pairs a service's class name with the member that is to point at it, so one loop fills the
    // four members. A single service that is not found refuses the whole world, and later code can
    // count on all four whenever there is a world.
    struct Wanted {
        const char* className;
        Kaim::CWorldService** into;
    };
    const Wanted wanted[] = {{"CHierarchicalGraphManager", &graphManager_},
                             {"CAiTeamWorldService", &teamService_},
                             {"CEntityInfoManager", &entityInfoManager_},
                             {"CHierarchicalPathObjectManager", &pathObjectManager_}};
    for (const Wanted& w : wanted) {
        *w.into = world_->FindService(Kaim::ClassRegistry(Kaim::EClassKind::kWorldService).Find(w.className));
        if (!*w.into) {
            ObjectLog().Error("AI manager: the AI world has no %s\n", w.className);
            return false;
        }
    }
    int32_t classes = 0, kinds = 0;
    CountGameClasses(classes, kinds);
    ObjectLog().Message(
        "AI world: %d classes in %d kinds, %d global services, %d entity definitions, %d brains, %d agents, "
        "%d services, %d teams, %d tasks\n",
        classes, kinds, world_->ServiceCount(), world_->EntityDefinitionCount(),
        world_->BrainDefinitionCount(), world_->AgentDefinitionCount(), world_->ServiceDefinitionCount(),
        world_->TeamDefinitionCount(), world_->TimeManager().TaskCount());
    return true;
}

// Called by the world when an entity is taken from it; self is the manager given to
// SetEntityRemovalCallback. Shutdown withdraws the callback before it deletes the world, so the
// teardown does not walk a list that is being emptied.
void CAiManager::OnWorldEntityRemoved(Kaim::CEntity* removed, void* self) {
    // Every other stimulus entity of the world forgets it.
    auto* manager = static_cast<CAiManager*>(self);
    if (!manager || !manager->world_) return;
    for (Kaim::CEntity* entity : manager->world_->Entities())
        if (entity != removed && Kaim::IsAiClassOf(entity, CZorvaAiStimEntity::MetaClass()))
            static_cast<CZorvaAiStimEntity*>(entity)->OnAiEntityRemoved(removed, nullptr);
}

// Makes both events before the thread, which uses them as soon as it runs. The first step does not
// begin here: the thread signals that it is idle and waits for the first Update.
void CAiManager::StartThread() {
    stepTimer_.Restart(g_GameConfig.Video.DefaultGameSpeed);
    // The last StopThread left the flag at 1; with that value a new thread would leave its loop
    // before its first step.
    quit_.exchange(0);
    compat::ScopedLock hold(lock_);
    // Both events are reset by hand after each wait in this code. A reset left out would let the
    // next wait pass on the old signal, and the two threads would run at the same time.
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
    // With the flag at 0 the exchange succeeds, writes 0 over 0 and seen stays 0. With the flag at
    // 1 it fails and loads 1 into seen. Either way the flag keeps its value.
    quit_.compare_exchange_strong(seen, 0);
    return seen;
}

// One round is: read the quit flag, signal idle, wait for the start event, step under the lock.
// The flag is read before idle is signalled, and StopThread depends on that order.
uint32_t CAiManager::AiThreadProc(void* param) {
    CAiManager& self = *static_cast<CAiManager*>(param);
    // Remembers whether the physics side took the thread, so that the detach at the end runs only
    // after an attach that worked.
    const bool attached = self.physics.attachThread && self.physics.attachThread(&self.lockAccess_);
    while (self.ReadQuit() == 0) {
        self.idle_->Reset();
        self.idle_->Set();
        self.start_->Wait();
        // Reset by the waiting side, so the next round blocks until Update or StopThread sets it
        // again.
        self.start_->Reset();
        // The duration and the clock's kind are read under the lock: a world reset may clear them while
        // the thread wakes.
        compat::ScopedLock hold(self.lock_);
        self.stepTimer_.Restart(g_GameConfig.Video.DefaultGameSpeed, self.steppedStep_);
        g_AiStepMark = self.stepTimer_.Seconds();
        // The duration is the one the last hand-shake wrote, or 0 if Reset came between.
        self.Step(self.stepDuration_);
    }
    if (attached && self.physics.detachThread) self.physics.detachThread();
    // The last signal of the thread. The second wait in StopThread ends on it, after the physics
    // side has been left.
    self.idle_->Reset();
    self.idle_->Set();
    return 0;
}

// One AI step: trees, requests, answers, world. Requests come before the world's step so that
// entities and stimuli posted this frame take part in it.
void CAiManager::Step(float duration) {
    // The thread's loop already holds this lock, so the code relies on a critical section letting
    // the same thread enter more than once.
    compat::ScopedLock hold(lock_);
    if (!aiSide_) return;
    // The trees are built over what this hand-shake published before any query of the step runs: the
    // previous step's trees link records that the publish has since taken back and refilled.
    BuildObstacleTrees();
    // Set anew in each step, so after a Start the queries see the current world, and they see null
    // when there is none.
    AiQueryContext().world = world_;
    if (world_) {
        CAiWorldTarget target(*this);
        ApplyRequests(*aiSide_, target, deactivatedEntities_, inactiveTeams_);
    }
    // The answers of the step before last are dropped here. The game has had a whole frame to read
    // them, because this array was on its side until the last hand-shake.
    aiResults_->count = 0;
    const CAiRequestTable<CAiSegmentQueryHeader>& queries = aiSide_->queries;
    // The headers are copied after the requests have been applied and before the table is emptied.
    // This happens without a world too, so such queries still come back as done. Headers beyond
    // the capacity are left out and their queries get no answer.
    for (int32_t i = 0; i < queries.count && aiResults_->count < aiResults_->capacity; ++i)
        aiResults_->headers[aiResults_->count++] = queries.array[i];
    // Without this the next hand-shake would append behind requests already carried out, and they
    // would run again.
    aiSide_->ClearRequests();
    TraceProbeSegment();
    if (world_) {
        // The [Debug] "AiProbeMesh" probe runs after the step whose streaming takes the level's queued tile
        // loads, and tells what the graph held before and after it; when no tile load comes it runs after a
        // few steps with what there is.
        char when[48];
        bool streams = false;
        if (probeDue_) {
            const Kaim::CHierarchicalGraph* graph = FindGraph("EPDFHUMAN");
            streams = graph && graph->QueuedLoadCount() > 0;
            if (streams) {
                // The count plus one names the step about to run, so the lines before and after it
                // carry the same number once the step has been counted.
                std::snprintf(when, sizeof(when), "before AI step %u", world_->StepCount() + 1);
                ProbeStreaming(when);
            }
        }
        // The path objects take the graph's edges before the brains plan over them.
        pathObjects_.Update(FindGraph("EPDFHUMAN"));
        world_->Step(duration);
        if (stimPool_) stimPool_->ReleaseQueued();
        // Steps are counted only while no tile load was queued, because the right-hand side is not
        // evaluated when streams is set. A step that took loads triggers the probe at once;
        // otherwise it runs after kProbeWaitSteps steps.
        if (probeDue_ && (streams || ++probeWaitedSteps_ >= kProbeWaitSteps)) {
            probeDue_ = false;
            if (streams) {
                std::snprintf(when, sizeof(when), "after AI step %u", world_->StepCount());
                ProbeStreaming(when);
            }
            ProbeMesh();
        }
        if (g_GameConfig.Debug.LogAiEntities) LogEntities();
    }
    for (int32_t i = 0; i < releaseCount_; ++i)
        releaseTable_[i] = nullptr;
    releaseCount_ = 0;
    // Release order lets a reader that loads the count with acquire order also see what the
    // finished step wrote.
    steps_.fetch_add(1, std::memory_order_release);
}

void CAiManager::LogEntities() {
    // Once each whole second of world time.
    if (world_->Time() < loggedSecond_ + 1.0) return;
    // Rounded down to keep the lines on whole seconds: a line written at 12.03 stores 12, so the
    // next is due at 13 and not at 13.03.
    loggedSecond_ = static_cast<double>(static_cast<int64_t>(world_->Time()));
    for (Kaim::CEntity* entity : world_->Entities()) {
        if (!Kaim::IsAiClassOf(entity, CZorvaAiBaseEntity::MetaClass())) continue;
        const auto* base = static_cast<const CZorvaAiBaseEntity*>(entity);
        ObjectLog().Message("AI entity %s: at (%.2f, %.2f, %.2f), side %d\n", entity->Name(),
                            entity->position.x, entity->position.y, entity->position.z, base->GetSide());
    }
}

// Looks through the entities removed since the last hand-shake. It compares addresses and never
// reads the entity, which may already be gone.
bool CAiManager::IsRemoved(const CEntity* entity) const {
    for (int32_t i = 0; i < removedCount_; ++i)
        if (removed_[i] == entity) return true;
    return false;
}

// The game's half of the hand-shake, called once per frame. It waits for the running step, trades
// data while the AI thread is parked, and lets the next step go while the game carries on with its
// frame.
void CAiManager::Update() {
    if (!HasThread() || !aiSide_) return;
    const bool pausedNow = gamePaused ? gamePaused() : IsGamePaused();
    // Done before the wait: what this and the segment probe post lands in the game side's buffer
    // in time for the append below, and so takes part in the step started by this call. A paused
    // game passes 0, which keeps the scan's timer still.
    HotPointScan(pausedNow ? 0.0f : (frameTime ? frameTime() : GameFrameTime()));
    PostProbeSegment();
    idle_->Wait();
    idle_->Reset();
    // From here the AI thread waits for the start event and holds no lock. The gathers come only now:
    // they refresh body poses, which must not happen while the step casts rays into the physics world.
    if (obstaclePhysics)
        GatherDynamicObstacles(dynamicObstacles_, *obstaclePhysics);
    else
        ClearObstacleList(dynamicObstacles_.gameSide);
    int32_t fireCount = 0;
    const CFireArea* fires = publishedFireAreas ? publishedFireAreas(&fireCount) : nullptr;
    // Without a list of fires the count passed is 0, whatever the callback wrote, so the fires of
    // the last frame do not stay on.
    GatherFireAreas(fireAreas_, fires, fires ? fireCount : 0);
    {
        compat::ScopedLock hold(lock_);
        const bool paused = gamePaused ? gamePaused() : IsGamePaused();
        // A paused game still steps, with a duration of 0: requests are carried out and queries
        // answered while the world's time is not advanced.
        stepDuration_ = paused ? 0.0f : (frameTime ? frameTime() : GameFrameTime());
        steppedStep_ = steppedClock && steppedClock();
        // Sequence numbers order the requests of one frame across different tables, such as an
        // activation against a deactivation. The AI side was emptied by the step, so numbers of
        // two frames do not meet there.
        sequenceCounter_ = 0;
        PublishDynamicObstacles(dynamicObstacles_);
        PublishFireAreas(fireAreas_);
        ++handShakes_;
        pathData_.ReleaseUnusedRawData();
        if (paused) ++pausedHandShakes_;
        // Appended and then cleared, so each request reaches the AI side once and the game side is
        // empty for the posts of the next frame.
        aiSide_->AppendRequests(*gameSide_);
        gameSide_->ClearRequests();
        // The array the step just filled goes to the game, and the one the game has been reading
        // goes to the AI side to be overwritten. An answer can therefore be read only until the
        // next hand-shake.
        CAiQueryResults* finished = aiResults_;
        aiResults_ = gameResults_;
        gameResults_ = finished;
        // Done after the append so that stimuli posted this frame are covered too. The record
        // stays in its table, but it no longer names an entity that is going away, and the mark
        // tells the AI side that its source is gone.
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
        // Before the sync, because SyncWithGame could otherwise follow a pointer to an entity that
        // no longer exists. The list is emptied only after everyone has been told.
        TellRemoved();
        removedCount_ = 0;
        SyncWorld();
    }
    start_->Reset();
    start_->Set();
    // Comes after the swap, so it looks at the answers this hand-shake brought over.
    Probe();
}

void CAiManager::TellRemoved() {
    if (removedCount_ == 0) return;
    // One generic lambda serves entities and teams alike; it needs only that the object has
    // OnGameEntityRemoved. It passes on the whole list of removals to one object.
    auto tell = [this](auto* object) {
        for (int32_t i = 0; i < removedCount_; ++i)
            if (removed_[i]) object->OnGameEntityRemoved(removed_[i]);
    };
    if (world_)
        for (Kaim::CEntity* entity : world_->Entities())
            tell(entity);
    for (int32_t i = 0; i < removedCount_; ++i)
        if (removed_[i]) pathObjects_.OnGameEntityRemoved(removed_[i]);
    // Deactivated entities are kept outside the world, so the loop over the world's entities does
    // not reach them, yet they may hold pointers to game entities as well.
    for (int32_t i = 0; i < deactivatedEntities_.Count(); ++i)
        tell(static_cast<Kaim::CEntity*>(deactivatedEntities_.At(i)));
    // A switched-off team has its record acknowledge its current word here once team records exist.
    if (world_)
        for (Kaim::CTeam* team : world_->Teams())
            if (team->active) tell(team);
}

// Lets the AI objects exchange state with their game counterparts while the AI thread waits.
// Deactivated entities and switched-off teams are left out.
void CAiManager::SyncWorld() {
    if (!world_) return;
    for (Kaim::CEntity* entity : world_->Entities())
        entity->SyncWithGame();
    pathObjects_.SyncWithGame();
    for (Kaim::CTeam* team : world_->Teams())
        if (team->active) team->SyncWithGame();
}

// Tells the listeners at once and the AI side at the next hand-shake. When the list is full the AI
// side is not told, but the listeners are.
void CAiManager::NotifyEntityRemoved(CEntity* entity) {
    if (!entity) return;
    if (removedCount_ < removedCapacity_) removed_[removedCount_++] = entity;
    // A listener may leave the list while it is told: the next node is taken first.
    for (PooledListNode* node = removalListeners_.head; node;) {
        PooledListNode* next = node->next;
        if (auto* listener = static_cast<CEntity*>(node->object)) listener->OnEntityRemoved(entity);
        node = next;
    }
}

// All it does is report the entity as removed to the process-wide manager.
void CAiManager::RegisterCrossingLink(CEntity* entity) {
    g_AiManager.NotifyEntityRemoved(entity);
}

void CAiManager::AddRemovalListener(CEntity* listener) {
    if (listener) removalListeners_.Add(listener);
}

void CAiManager::RemoveRemovalListener(CEntity* listener) {
    removalListeners_.Remove(listener);
}

// ---- Posting
// ------------------------------------------------------------------------------------------------

void CAiManager::CreateAiEntity(CAiEntity* entity) {
    // The pointer is queued, not the object. It has to stay valid until a step has carried the
    // request out, or be withdrawn with ForgetAiEntity before it is freed.
    if (gameSide_ && entity) gameSide_->creations.Push(entity);
}

void CAiManager::DestroyAiEntity(void* aiEntity) {
    // Queued instead of destroyed on the spot, since the AI thread may be stepping this very
    // entity.
    if (gameSide_ && aiEntity) gameSide_->destructions.Push(aiEntity);
}

// To be called before a proxy is freed: it takes the proxy out of both buffers and out of its AI
// entity. Entries are blanked rather than removed, so the places in a table still match those in
// the sequence table beside it.
void CAiManager::ForgetAiEntity(CAiEntity* entity) {
    if (!entity) return;
    // The AI side's buffer belongs to the running step, so this may wait until that step is over.
    compat::ScopedLock hold(lock_);
    for (CAiRequestBuffer* buffer : {gameSide_, aiSide_}) {
        if (!buffer) continue;
        for (CAiRequestTable<CAiEntity*>* table :
             {&buffer->activations, &buffer->deactivations, &buffer->creations})
            for (int32_t i = 0; i < table->count; ++i)
                if (table->array[i] == entity) table->array[i] = nullptr;
        for (int32_t i = 0; i < buffer->teamJoins.count; ++i)
            if (buffer->teamJoins.array[i].first == entity) buffer->teamJoins.array[i] = {};
        // The query itself stays and is still answered; only its user is taken away.
        for (int32_t i = 0; i < buffer->queries.count; ++i)
            if (buffer->queries.array[i].user == reinterpret_cast<uintptr_t>(entity))
                buffer->queries.array[i].user = 0;
    }
    // The AI entity lives on until its own destruction is carried out, and must not lead back to
    // the proxy's owner in the meantime.
    if (entity->current && Kaim::IsAiClassOf(entity->current, CZorvaAiStimEntity::MetaClass()))
        static_cast<CZorvaAiStimEntity*>(entity->current)->gameEntity = nullptr;
}

void CAiManager::ActivateAiEntity(CAiEntity* entity) {
    if (!gameSide_) return;
    // The number is drawn only when the entry was stored. This keeps the two tables equally long,
    // so entry i of one belongs to entry i of the other; the deactivations, path objects and team
    // switches below follow the same rule.
    if (gameSide_->activations.Push(entity)) gameSide_->activationSequence.Push(NextSequence());
}

void CAiManager::DeactivateAiEntity(CAiEntity* entity) {
    if (!gameSide_) return;
    if (gameSide_->deactivations.Push(entity)) gameSide_->deactivationSequence.Push(NextSequence());
}

void CAiManager::AddPathObject(void* pathObject) {
    if (!gameSide_) return;
    if (gameSide_->pathObjectAdds.Push(pathObject)) gameSide_->pathObjectAddSequence.Push(NextSequence());
}

// The counterpart of ForgetAiEntity for path objects. Here the AI object is destroyed right away
// under the lock and no request is posted, as the record it was made from is about to go.
void CAiManager::ForgetPathObject(CAiPathObjectProxy* record) {
    if (!record) return;
    compat::ScopedLock hold(lock_);
    for (CAiRequestBuffer* buffer : {gameSide_, aiSide_}) {
        if (!buffer) continue;
        for (CAiRequestTable<void*>* table : {&buffer->pathObjectAdds, &buffer->pathObjectRemoves})
            for (int32_t i = 0; i < table->count; ++i)
                if (table->array[i] == record) table->array[i] = nullptr;
    }
    if (record->current) pathObjects_.Destroy(record->current);
    record->current = nullptr;
}

void CAiManager::RemovePathObject(void* pathObject) {
    if (!gameSide_) return;
    if (gameSide_->pathObjectRemoves.Push(pathObject))
        gameSide_->pathObjectRemoveSequence.Push(NextSequence());
}

void CAiManager::CreateTeam(CAiTeamProxy* record) {
    if (gameSide_ && record) gameSide_->teamCreations.Push(record);
}

// Withdraws a team record that is about to be freed: blanks its requests in both buffers, then
// switches off the team made from it and leaves that team with the inactive ones.
void CAiManager::ForgetTeam(CAiTeamProxy* record) {
    if (!record) return;
    compat::ScopedLock hold(lock_);
    for (CAiRequestBuffer* buffer : {gameSide_, aiSide_}) {
        if (!buffer) continue;
        for (CAiRequestTable<void*>* table :
             {&buffer->teamCreations, &buffer->teamEnables, &buffer->teamDisables})
            for (int32_t i = 0; i < table->count; ++i)
                if (table->array[i] == record) table->array[i] = nullptr;
        for (int32_t i = 0; i < buffer->teamJoins.count; ++i)
            if (buffer->teamJoins.array[i].second == record) buffer->teamJoins.array[i] = {nullptr, nullptr};
    }
    // A team is touched only while the world that made it holds it: after the AI's shutdown the word
    // names freed memory.
    auto* team = static_cast<Kaim::CTeam*>(record->current);
    bool held = false;
    // The addresses are compared without reading the team, because the word may name memory of a
    // world already deleted.
    if (team && world_)
        for (Kaim::CTeam* t : world_->Teams())
            held = held || t == team;
    if (held) {
        team->active = 0;
        // The team hears that its owner is gone while the owner field still names it; the field is
        // cleared after that.
        team->OnGameEntityRemoved(team->owner);
        team->owner = nullptr;
        // Removing first keeps the team from being listed twice when it was already inactive.
        inactiveTeams_.Remove(team);
        inactiveTeams_.Add(team);
    }
    record->current = nullptr;
}

void CAiManager::EnableTeam(void* team) {
    if (!gameSide_) return;
    if (gameSide_->teamEnables.Push(team)) gameSide_->teamEnableSequence.Push(NextSequence());
}

void CAiManager::DisableTeam(void* team) {
    if (!gameSide_) return;
    if (gameSide_->teamDisables.Push(team)) gameSide_->teamDisableSequence.Push(NextSequence());
}

void CAiManager::AddEntityToTeam(CAiEntity* entity, void* team) {
    // A join carries the proxy itself, so the AI entity can still be made before the step carries
    // the join out.
    if (gameSide_) gameSide_->teamJoins.Push({entity, team});
}

void CAiManager::RemoveEntityFromTeam(CAiEntity* entity, void* aiTeam) {
    // A leave carries the AI entity the proxy names now, not the proxy. A change of the proxy's
    // agent after this call does not alter the request.
    if (gameSide_) gameSide_->teamLeaves.Push({entity ? entity->agent : nullptr, aiTeam});
}

void CAiManager::AnnounceBankPathData(int32_t family, uint32_t key, const void* data, const void* owner) {
    // Only the address of the block travels. The step reads check words from it, so the bank's
    // memory has to stay readable until the announcement has been carried out or the key retired.
    if (gameSide_) gameSide_->pathDataAnnounces.Push({static_cast<uint32_t>(family), key, data, owner});
}

void CAiManager::RetireBankPathData(int32_t family, uint32_t key) {
    if (gameSide_) gameSide_->pathDataRetires.Push({static_cast<uint32_t>(family), key});
}

// Copies the record into this frame's table. An entity being destroyed can no longer be a source;
// any other source is flagged as having posted. Returns whether the record was stored.
bool CAiManager::PostStimulus(const AiStimulusRecord& record) {
    if (record.source) {
        if (record.source->stateFlags & kEntityBeingDestroyed) return false;
        record.source->stateFlags |= kEntityPostedStimulus;
    }
    const bool stored = gameSide_ && gameSide_->stimuli.Push(record);
    // Counts the records that were dropped as well, so the numbers in the log run on without gaps.
    ++postedStimuli_;
    ObjectLog().Message(
        "AI stimulus %u %s: at (%.2f, %.2f, %.2f), radius %.2f, intensity %.2f, duration %.2f, senses "
        "0x%X/0x%X/0x%X, side %d\n",
        postedStimuli_, stored ? "posted" : "dropped (the table is full)", record.position.x,
        record.position.y, record.position.z, record.radius, record.intensity, record.duration,
        record.sightFlags, record.hearingFlags, record.smellFlags, record.side);
    return stored;
}

void CAiManager::AddImpactStimulus(const CAiImpact& impact) {
    g_AiManager.PostImpactStimulus(impact);
}

// Turns a collision into a stimulus whose reach and intensity grow with the strength of the blow,
// names one of the two owners as its source and posts it into a table of its own, which
// RealiseImpactStimulus thins out.
void CAiManager::PostImpactStimulus(const CAiImpact& impact) {
    auto clamp = [](float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); };
    const float s = clamp((impact.speed[0] + impact.speed[1]) * 0.5f, 1.0f, 50.0f);
    const float f = clamp(impact.intensity, 1.0f, 10.0f);
    // Speeds 20 and 30 give s = 25; with intensity 4 and mass factors of 1 the strength is 0.4 *
    // 25 * 0.02 * 2 * 0.5 = 0.2, so the radius becomes 4 and the intensity 28. With mass factors
    // of 1 the upper clamps lead to strength 1, radius 16 and intensity 100.
    const float strength = f * 0.1f * s * 0.02f * (impact.massFactor[0] + impact.massFactor[1]) * 0.5f;
    // Written as a negation so that a strength that is not a number is dropped too. The lower
    // clamps alone give 0.002 times the mean mass factor, so only a mean factor below about 0.05,
    // or such a value, ends here.
    if (!(strength >= 0.0001f)) return;
    CEntity* first = impact.owner[0];
    CEntity* second = impact.owner[1];
    CEntity* source = nullptr;
    // Also true when neither body has an owner; the source is then null and the stimulus is posted
    // without one.
    if (first == second) {
        // Two bodies of one character knock against each other as it moves: nothing to hear.
        if (first && first->IsKindOf(MakeClassCode("ACHR"))) return;
        source = first;
    } else if (first && second) {
        // Two different owners: a random bit names one of them, so neither is favoured by its
        // place in the contact.
        source = (Rand15() & 1) == 0 ? first : second;
    } else {
        source = first ? first : second;
    }
    if (source) {
        // A chosen source that is being destroyed drops the whole impact; the other owner is not
        // tried.
        if (source->stateFlags & kEntityBeingDestroyed) return;
        source->stateFlags |= kEntityPostedStimulus;
    }
    AiStimulusRecord record;
    ResetPositionUpRecord(record);
    record.position = impact.point;
    record.direction = impact.second;
    record.speed = 0.0f;
    record.radius = 1.0f + 15.0f * strength;
    record.intensity = 10.0f + 90.0f * strength;
    record.duration = 1.0f;
    record.sightFlags = kImpactSenseFlags;
    record.hearingFlags = kImpactSenseFlags;
    record.smellFlags = 0;
    record.source = source;
    record.side = source ? source->GetAlignment() : -1;
    if (gameSide_) gameSide_->impactStimuli.Push(record);
}

// Opens a query; the segments added next belong to it until another one is opened. An id is given
// out even when there is no buffer or no room for the header, and such a query is never reported
// as done.
bool CAiManager::BeginSegmentQuery(int32_t& id, uintptr_t user) {
    id = ++queryIdCounter_;
    if (!gameSide_) return true;
    CAiSegmentQueryHeader header;
    header.id = static_cast<uint32_t>(id);
    // The query's segments are one run in the shared table. With 5 segments already there and two
    // added after this call, the header ends up with first 5 and count 2, naming entries 5 and 6.
    header.firstSegment = gameSide_->segments.count;
    header.segmentCount = 0;
    header.user = user;
    header.result = 0;
    header.mark = 0;
    // A dropped header: the segments that follow count in no query.
    lastHeaderStored_ = gameSide_->queries.Push(header);
    return true;
}

// Adds to the query opened last, so the calls of two queries must not be mixed. A segment that
// does not fit is not counted. If the header itself was dropped the segment is stored but counted
// nowhere, and the next query starts behind it.
void CAiManager::AddQuerySegment(const float start[3], const float end[3], float radius, uint32_t flags) {
    if (!gameSide_ || !start || !end) return;
    CAiQuerySegment segment;
    std::memcpy(segment.start, start, sizeof(segment.start));
    std::memcpy(segment.end, end, sizeof(segment.end));
    segment.radius = radius;
    segment.flags = flags;
    if (!gameSide_->segments.Push(segment)) return;
    if (lastHeaderStored_ && gameSide_->queries.count > 0)
        ++gameSide_->queries.array[gameSide_->queries.count - 1].segmentCount;
}

// Marks the query opened last; if its header was dropped nothing is marked, so the query before it
// is not hit by mistake.
void CAiManager::MarkQuery() {
    if (gameSide_ && lastHeaderStored_ && gameSide_->queries.count > 0)
        gameSide_->queries.array[gameSide_->queries.count - 1].mark = 1;
}

// False means not answered yet, answered and already gone, or never stored; the result is then
// left untouched. A caller has to ask after each hand-shake, as an answer lasts for one frame.
bool CAiManager::IsSegmentQueryDone(int32_t id, uint8_t& result) const {
    if (!gameResults_) return false;
    for (int32_t i = 0; i < gameResults_->count; ++i)
        if (gameResults_->headers[i].id == static_cast<uint32_t>(id)) {
            result = gameResults_->headers[i].result;
            return true;
        }
    return false;
}

void CAiManager::MarkPosition(const CAiMarkedPosition& position) {
    if (gameSide_) gameSide_->marks.Push(position);
}

void CAiManager::UnmarkPosition(const CAiMarkedPosition& position) {
    if (gameSide_) gameSide_->unmarks.Push(position);
}

void CAiManager::InitStimulusEmitter(CAiStimulusEmitter& emitter) {
    ResetPositionUpRecord(emitter.stimulus);
    // Starts at a full duration, which is more than the third UpdateStimulusEmitter waits for, so
    // with that duration the first update posts at once.
    emitter.accumulator = emitter.stimulus.duration;
}

bool CAiManager::UpdateStimulusEmitter(CAiStimulusEmitter& emitter) {
    emitter.accumulator += frameTime ? frameTime() : GameFrameTime();
    // Posts again after about a third of the duration, so the stimuli overlap instead of leaving a
    // gap: a duration of 3 seconds gives one about every 0.99 seconds. True is returned even when
    // the table had no room for the record.
    if (emitter.accumulator < emitter.stimulus.duration * 0.33f) return false;
    emitter.accumulator = 0.0f;
    PostStimulus(emitter.stimulus);
    return true;
}

void CAiManager::HotPointScan(float frame) {
    hotPointScanTimer_ += frame;
    if (hotPointScanTimer_ < kHotPointScanPeriod) return;
    // The time beyond the period is dropped, so two scans lie at least a whole period apart. The
    // timer starts over even when no query is installed.
    hotPointScanTimer_ = 0.0f;
    if (!hotPointQuery) return;
    Vec4 centre = {0, 0, 0, 1};
    // A camera callback that fails may have written part of the point, so the origin is put back.
    if (cameraPosition && !cameraPosition(centre)) centre = {0, 0, 0, 1};
    CAiHotPointHit hits[kHotPointHitCapacity];
    int32_t n = hotPointQuery(centre, kHotPointScanRadius, kHotPointScanOptions, hits, kHotPointHitCapacity);
    // The query may report more hits than it was given room for; only those in the array may be
    // read.
    if (n > kHotPointHitCapacity) n = kHotPointHitCapacity;
    for (int32_t i = 0; i < n; ++i) {
        const CAiHotPointHit& hit = hits[i];
        // A hit without a matrix has no position to place a stimulus at.
        if (!hit.hasMatrix) continue;
        AiStimulusRecord record;
        ResetPositionUpRecord(record);
        // Row 3 of the matrix holds the translation, which is the hot point's place in the world.
        record.position = hit.matrix.r[3];
        record.radius = 1.0f;
        record.intensity = hit.attribute3;
        record.duration = 3.0f;
        record.sightFlags = kHotPointSightFlags;
        record.source = hit.owner;
        record.side = hit.owner ? hit.owner->GetAlignment() : -1;
        PostStimulus(record);
    }
}

// Follows one query through the exchange and logs each stage. With the frame set to 100 it is
// posted just after hand-shake 100, goes to the AI side at 101, is answered at 102 and is gone at
// 103, when the arrays have changed places again.
void CAiManager::Probe() {
    const int32_t frame = g_GameConfig.Debug.AiProbeQueryFrame;
    if (frame <= 0) return;
    // The hand-shake must match exactly, so the query is posted once per run; a frame of 0 or less
    // switches the probe off.
    if (probeState_ == 0 && handShakes_ == static_cast<uint32_t>(frame)) {
        CAiEntity* user = probeUser ? probeUser() : nullptr;
        BeginSegmentQuery(probeQuery_, reinterpret_cast<uintptr_t>(user));
        probeState_ = 1;
        ObjectLog().Message("AI probe: query %d posted at hand-shake %u\n", probeQuery_, handShakes_);
        return;
    }
    uint8_t result = 0;
    const bool done = IsSegmentQueryDone(probeQuery_, result);
    if (probeState_ == 1 && done) {
        probeState_ = 2;
        ObjectLog().Message("AI probe: query %d answered at hand-shake %u, result %d\n", probeQuery_,
                            handShakes_, result);
    } else if (probeState_ == 2 && !done) {
        probeState_ = 3;
        ObjectLog().Message("AI probe: query %d gone at hand-shake %u\n", probeQuery_, handShakes_);
    }
}

// ---- Marked positions (AI side)
// -----------------------------------------------------------------------------

namespace {
bool SamePlace(const CAiMarkedPosition& a, const CAiMarkedPosition& b) {
    // Compared bit for value without a tolerance, so a place has to be unmarked with the very
    // numbers it was marked with.
    return a.x == b.x && a.y == b.y && a.z == b.z;
}
}  // namespace

void CAiManager::AddMarkedPosition(const CAiMarkedPosition& position) {
    // A place is held once however often it is marked, and a single unmark frees it. With no free
    // node left the new mark is dropped.
    if (IsPositionMarked(position) || !freePositions_) return;
    CAiPositionNode* node = freePositions_;
    freePositions_ = node->next;
    node->position = position;
    node->next = markedPositions_;
    markedPositions_ = node;
}

void CAiManager::RemoveMarkedPosition(const CAiMarkedPosition& position) {
    // Walks the address of each link instead of the nodes, so the first node is unlinked in the
    // same way as one in the middle. The node goes back to the free list.
    for (CAiPositionNode** at = &markedPositions_; *at; at = &(*at)->next)
        if (SamePlace((*at)->position, position)) {
            CAiPositionNode* node = *at;
            *at = node->next;
            node->next = freePositions_;
            freePositions_ = node;
            return;
        }
}

bool CAiManager::IsPositionMarked(const CAiMarkedPosition& position) const {
    for (const CAiPositionNode* node = markedPositions_; node; node = node->next)
        if (SamePlace(node->position, position)) return true;
    return false;
}

int32_t CAiManager::MarkedPositionCount() const {
    int32_t n = 0;
    for (const CAiPositionNode* node = markedPositions_; node; node = node->next)
        ++n;
    return n;
}

// ---- Name caches and pools
// ------------------------------------------------------------------------------------

void CAiManager::MakePools() {
    // Frees what an earlier call made, so the pools can be made again without a leak.
    FreePools();
    for (CNameCache* cache : {&entityNames_, &teamNames_}) {
        cache->nodes = new (std::nothrow) CNameNode[kNameCacheNodes];
        // Linked from the last node to the first, so node 0 is handed out first. When the
        // allocation failed the loop starts at -1 and does nothing; names are then looked up in
        // the world each time.
        for (int32_t i = cache->nodes ? kNameCacheNodes - 1 : -1; i >= 0; --i) {
            cache->nodes[i].next = cache->free;
            cache->free = &cache->nodes[i];
        }
    }
    positionNodes_ = new (std::nothrow) CAiPositionNode[kPositionNodes];
    for (int32_t i = positionNodes_ ? kPositionNodes - 1 : -1; i >= 0; --i) {
        positionNodes_[i].next = freePositions_;
        freePositions_ = &positionNodes_[i];
    }
}

// The cached, free and marked lists all run through these arrays, so their heads are cleared along
// with them.
void CAiManager::FreePools() {
    for (CNameCache* cache : {&entityNames_, &teamNames_}) {
        delete[] cache->nodes;
        *cache = CNameCache{};
    }
    delete[] positionNodes_;
    positionNodes_ = freePositions_ = markedPositions_ = nullptr;
}

// Answers a definition's name from the cache, otherwise from the world, and remembers what the
// world gave. The cached pointers are the world's own, which is why Shutdown frees the caches
// before it deletes the world.
void* CAiManager::FindCached(CNameCache& cache, const char* name,
                             void* (*lookUp)(Kaim::CWorld&, const char*)) {
    if (!name) return nullptr;
    for (CNameNode* node = cache.head; node; node = node->next)
        if (std::strcmp(node->name, name) == 0) return node->object;
    void* object = world_ ? lookUp(*world_, name) : nullptr;
    // A name the world does not know is not remembered, so each further request for it searches
    // the world again.
    if (!object) return nullptr;
    // A name that does not fit a node (63 characters) is answered without being cached.
    if (cache.free && std::strlen(name) < sizeof(cache.free->name)) {
        CNameNode* node = cache.free;
        cache.free = node->next;
        node->object = object;
        node->word = 0;
        std::memcpy(node->name, name, std::strlen(name) + 1);
        node->next = cache.head;
        cache.head = node;
    }
    return object;
}

void* CAiManager::FindEntityDefinition(const char* name) {
    return FindCached(entityNames_, name,
                      [](Kaim::CWorld& world, const char* n) { return world.FindEntityDefinition(n); });
}

void* CAiManager::FindTeamDefinition(const char* name) {
    return FindCached(teamNames_, name,
                      [](Kaim::CWorld& world, const char* n) { return world.FindTeamDefinition(n); });
}

int32_t CAiManager::CountCached(const CNameCache& cache) {
    int32_t n = 0;
    for (const CNameNode* node = cache.head; node; node = node->next)
        ++n;
    return n;
}

int32_t CAiManager::CachedEntityDefinitions() const {
    return CountCached(entityNames_);
}

int32_t CAiManager::CachedTeamDefinitions() const {
    return CountCached(teamNames_);
}

uint32_t CAiManager::FamilyIndex(const char* name) const {
    return PathDataFamilyIndex(name);
}

bool CAiManager::GetRawData(uint32_t familyPlusOne, uint32_t key, uint32_t expected, const void** payload,
                            uint32_t checkA, uint32_t checkB) {
    return pathData_.GetRawData(familyPlusOne, key, expected, payload, checkA, checkB);
}

namespace {
bool BlockChecksMatch(const void* data, const Kaim::CHpdEntry& entry) {
    if (!data) return false;
    uint32_t words[2];
    // The two check words are bytes 8 to 15 of the block. They are copied out because the block
    // need not be aligned for a direct read.
    std::memcpy(words, static_cast<const uint8_t*>(data) + 8, sizeof(words));
    return words[0] == entry.checkA && words[1] == entry.checkB;
}
}  // namespace

// A bank's block of a key is taken by the key's graph when production mode is on (the graph then reads its
// item from the ".HPD") or when the block carries the check words the graph holds for it. A block
// announced before its graph has loaded waits for the level's path data.
void CAiManager::ApplyPathDataAnnounce(const CAiPathDataAnnounce& request) {
    const char* family = FamilyName(static_cast<int32_t>(request.family));
    Kaim::CHierarchicalGraph* graph = FindGraph(family);
    // A family without a graph ends the request here without a word in the log.
    if (!graph) return;
    IAiPathDataBanks* banks = AiPathDataBanks();
    const char* bank = banks ? banks->OwnerName(request.owner) : "";
    if (graph->State() != Kaim::CHierarchicalGraph::kLoaded) {
        // A slot is free while its data is null. The request is kept as a copy, and
        // LoadLevelPathData tries it again.
        for (CAiPathDataAnnounce& waiting : pendingAnnounces_)
            if (!waiting.data) {
                waiting = request;
                return;
            }
        ObjectLog().Error(
            "AI path data: %s key %u from bank %s: refused (too many blocks wait for their graph)\n", family,
            request.key, bank ? bank : "");
        return;
    }
    const Kaim::CHpdEntry* entry = graph->FindEntry(request.key);
    const char* result = "accepted";
    // The checks run in order and the first that fails gives the reason. Queueing the load is
    // itself the last condition, so it happens only for a key the graph has, with a block that
    // passed the check.
    if (!entry) {
        result = "refused (its graph has no such key)";
    } else if (!g_GameConfig.Debug.UseHPDProductionMode && !BlockChecksMatch(request.data, *entry)) {
        result = "refused (its check words are not its graph's)";
    } else if (!graph->QueueRawDataLoad(request.key)) {
        result = "refused (its key is not one of its graph's tiles)";
    }
    ObjectLog().Message("AI path data: %s key %u from bank %s: %s\n", family, request.key, bank ? bank : "",
                        result);
}

void CAiManager::ApplyPathDataRetire(const CAiPathDataRetire& request) {
    // A waiting announcement of the key is dropped as well; otherwise the next level load would
    // apply it with a block the bank has already taken back.
    for (CAiPathDataAnnounce& waiting : pendingAnnounces_)
        if (waiting.data && waiting.family == request.family && waiting.key == request.key) waiting = {};
    if (Kaim::CHierarchicalGraph* graph = FindGraph(FamilyName(static_cast<int32_t>(request.family))))
        graph->ReleaseRawData(request.key);
}

Kaim::CHierarchicalGraph* CAiManager::FindGraph(const char* family) const {
    // MakeWorld found this service under that class name, which is what makes the cast valid.
    // Without a world the pointer is null and so is the answer.
    auto* graphs = static_cast<Kaim::CHierarchicalGraphManager*>(graphManager_);
    return graphs && family ? graphs->FindGraph(family) : nullptr;
}

void CAiManager::LoadLevelPathData(const char* folder, const char* bank) {
    // Keeps the AI thread from stepping over graphs that are being filled.
    compat::ScopedLock hold(lock_);
    auto* graphs = static_cast<Kaim::CHierarchicalGraphManager*>(graphManager_);
    if (!graphs) return;
    pathData_.LoadLevelPathData(graphs, folder, bank);
    // The blocks the banks announced before their graph had loaded.
    for (CAiPathDataAnnounce& waiting : pendingAnnounces_) {
        if (!waiting.data) continue;
        // Copied and cleared before it is applied, because applying it may put it back when its
        // graph has still not loaded. It then takes the first free slot, which is this one or an
        // earlier one, so the loop does not meet it twice.
        const CAiPathDataAnnounce request = waiting;
        waiting = {};
        ApplyPathDataAnnounce(request);
    }
    // The probe waits for the step that has carried out the tiles' queued loads.
    const char* probe = g_GameConfig.Debug.AiProbeMesh;
    probeDue_ = probe && probe[0];
    probeWaitedSteps_ = 0;
}

namespace {
bool ReadProbePoints(const char* text, float v[6]) {
    char rest = 0;
    if (!text ||
        std::sscanf(text, "%f %f %f %f %f %f %c", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &rest) != 6)
        return false;
    // The number format also accepts infinities and values that are not numbers, and neither can
    // be used as a position.
    for (int i = 0; i < 6; ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}
}  // namespace

// What the human family's graph holds of its tiles, and its node nearest the probe's first point (within 8
// m), before and after the AI step that carries out the queued tile loads.
void CAiManager::ProbeStreaming(const char* when) {
    const Kaim::CHierarchicalGraph* graph = FindGraph("EPDFHUMAN");
    float v[6];
    if (!graph || !ReadProbePoints(g_GameConfig.Debug.AiProbeMesh, v)) return;
    int32_t tiles = 0;
    // The comparison adds 1 for each entry that has a key and is of kind 0; the other entries are
    // not counted as tiles.
    for (uint32_t i = 0; i < graph->EntryCount(); ++i)
        tiles += graph->Entry(i).key != 0 && graph->Entry(i).kind == 0;
    Kaim::CHierarchicalGraph::CNodeRef nearest;
    // Room for one node is given, so a result of 1 means there is one in range; nearest may be
    // read only in that case.
    const bool near = graph->NodesNear(Kaim::CMeshVec{v[0], v[1], v[2]}, 8.0f, &nearest, 1) == 1;
    ObjectLog().Message(
        "AI path data probe %s: %d of %d tiles loaded, %d queued, %u nodes, nearest node %d at "
        "(%.3f, %.3f, %.3f)\n",
        when, graph->LoadedKeyCount(), tiles, graph->QueuedLoadCount(), graph->NodeCount(),
        near ? static_cast<int32_t>(nearest.node->id) : -1, near ? nearest.node->x : 0.0f,
        near ? nearest.node->y : 0.0f, near ? nearest.node->z : 0.0f);
}

void CAiManager::ProbeMesh() {
    const char* text = g_GameConfig.Debug.AiProbeMesh;
    if (!text || !text[0]) return;
    float v[6];
    if (!ReadProbePoints(text, v)) {
        ObjectLog().Error("AI mesh probe: \"%s\" is not six numbers \"x0 y0 z0 x1 y1 z1\"\n", text);
        return;
    }
    Kaim::CHierarchicalGraph* graph = FindGraph("EPDFHUMAN");
    const Kaim::CAiMeshData* mesh = graph ? graph->MeshData() : nullptr;
    if (!mesh || !mesh->Loaded()) {
        ObjectLog().Error("AI mesh probe: the EPDFHUMAN family has no mesh\n");
        return;
    }
    const Kaim::CMeshVec a{v[0], v[1], v[2]}, b{v[3], v[4], v[5]};
    Kaim::CMeshVec reach{};
    const bool stands = mesh->TestPoint(a, nullptr);
    const bool segment = mesh->TestSegment(a, b, nullptr);
    // A failed trace may leave reach without a meaning, so the first point is reported: nothing
    // was reached.
    if (!mesh->Trace(a, b, graph->Header().agentRadius, &reach)) reach = a;
    ObjectLog().Message("AI mesh probe: stand %d, segment %d, reach (%.3f, %.3f, %.3f)\n", stands ? 1 : 0,
                        segment ? 1 : 0, reach.x, reach.y, reach.z);
    ProbeRoute(*graph, a, b);
}

namespace {
// What the probe hands to the walk in the path finder's place: the mesh to test against and the
// point to reach.
struct CRouteGoal {
    const Kaim::CAiMeshData* mesh;
    Kaim::CMeshVec to;
};
// A node that sees the goal on the mesh is acceptable; the nearer the better.
bool EvaluateRouteNode(float* cost, const Kaim::CMeshVec& point, void* pathFinder,
                       CHierarchicalGenericTraversal&, uint8_t*) {
    // The pointer is the goal that ProbeRoute passed to Start, not a real path finder, so this
    // function may only be used with such a walk.
    const auto* goal = static_cast<const CRouteGoal*>(pathFinder);
    if (!goal->mesh->TestSegment(point, goal->to, nullptr)) return false;
    *cost = std::hypot(point.x - goal->to.x, point.y - goal->to.y, point.z - goal->to.z);
    return true;
}
}  // namespace

// Runs two searches to their end within this call: a route from the first point towards the
// second, then a place around the second point. The AI step is held up meanwhile, which suits a
// debugging aid only.
void CAiManager::ProbeRoute(const Kaim::CHierarchicalGraph& graph, const Kaim::CMeshVec& from,
                            const Kaim::CMeshVec& to) {
    auto* graphs = static_cast<Kaim::CHierarchicalGraphManager*>(graphManager_);
    Kaim::CHierarchicalTraversalPool* generic = graphs ? graphs->FindPool("GenericTraversal") : nullptr;
    Kaim::CHierarchicalTraversalPool* crowd = graphs ? graphs->FindPool("CrowdTraversal") : nullptr;
    if (!generic || !crowd) {
        ObjectLog().Error("AI route probe: the graph manager has no traversal pools\n");
        return;
    }
    // The probe owns the walk where the traversal agent's path finder would: the evaluation reads its goal.
    CRouteGoal goal{graph.MeshData(), to};
    CTraversalEvaluator evaluator;
    evaluator.evaluate = &EvaluateRouteNode;
    if (auto* walk = static_cast<CHierarchicalGenericTraversal*>(generic->Acquire())) {
        walk->threshold = -1.0f;
        walk->evaluator = &evaluator;
        walk->initialProbe = nullptr;
        if (walk->Start(graph, from, &goal))
            while (walk->Advance(256)) {
            }
        // The route: the first point, the walk's nodes from its start node to the best, the second point.
        Kaim::CMeshVec points[64];
        // The nodes are written from slot 1 on and at most 62 of them, which leaves slot 0 for the
        // first point and one slot for the last. Three nodes give count 3, then 4, then the second
        // point goes into slot 4 and the count ends at 5.
        int32_t count = walk->found ? walk->PathTo(&walk->bestPoint, points + 1, 62) : 0;
        if (count > 0) {
            points[0] = from;
            count += 1;
            points[count++] = to;
        }
        std::string text;
        char one[64];
        for (int32_t i = 0; i < count; ++i) {
            std::snprintf(one, sizeof(one), " (%.3f, %.3f, %.3f)", points[i].x, points[i].y, points[i].z);
            text += one;
        }
        ObjectLog().Message("AI route probe: found %d, %d visits, %d points:%s\n", walk->found ? 1 : 0,
                            walk->Visits(), count, text.c_str());
        // Handed back whether a route was found or not; a walk that is not released would stay
        // taken from the pool.
        generic->Release(walk);
    }
    if (auto* place = static_cast<CHierarchicalCrowdTraversal*>(crowd->Acquire())) {
        place->center = to;
        place->minDistance = 2.0f;
        place->maxDistance = 6.0f;
        // The agent's radius comes from the graph, so the place is judged for the size of agent
        // the graph was made for.
        place->radius = graph.Header().agentRadius;
        place->coneEnabled = 0;
        place->zone = nullptr;
        if (place->Start(graph, to, nullptr))
            while (place->Advance(256)) {
            }
        ObjectLog().Message("AI crowd probe: found %d at (%.3f, %.3f, %.3f)\n", place->found ? 1 : 0,
                            place->result.x, place->result.y, place->result.z);
        crowd->Release(place);
    }
}

// Empties the world between levels but keeps the world itself, the thread and the request buffers.
// The lock holds off a step until everything is consistent again.
void CAiManager::Reset() {
    compat::ScopedLock hold(lock_);
    for (uint32_t& word : scanWords_)
        word = 0;
    for (uint8_t& byte : scanScratch_)
        byte = 0;
    // The trees link the records being emptied: they go too, until the next step builds them again.
    for (ObstacleList* list :
         {&dynamicObstacles_.aiSide, &dynamicObstacles_.gameSide, &fireAreas_.aiSide, &fireAreas_.gameSide})
        ClearObstacleList(*list);
    dynamicObstacles_.tree.Release();
    fireAreas_.tree.Release();
    // These name a record of the lists just emptied.
    dynamicObstacles_.lastBlocker = fireAreas_.lastBlocker = nullptr;
    releaseCount_ = 0;
    removedCount_ = 0;
    if (world_) {
        // What lives in the world goes; the pool is made again for the next level.
        ForgetWorldEntities();
        // The order matters: the proxies are released while the entities can still be read, the
        // pool's entities leave before the world is reset, and the list of deactivated entities is
        // emptied only after the walk over it.
        if (stimPool_) stimPool_->Destroy();
        world_->Reset();
        deactivatedEntities_.Clear();
        inactiveTeams_.Clear();
        if (stimPool_)
            stimPool_->Build(*world_, deactivatedEntities_, g_GameConfig.System.MaxAiStimEntityNode);
    }
    hotPointScanTimer_ = 0.0f;
    stepDuration_ = 0.0f;
    steppedStep_ = false;
}

// Has to come before the world is deleted. The extra step it lets through uses the duration of the
// last hand-shake, so it may advance the world once more.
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
    // Comes from the signal after the loop, so from here on the thread no longer touches the
    // world.
    idle_->Wait();
    idle_->Reset();
    compat::ScopedLock hold(lock_);
    thread_.Close();
    ObjectLog().Message("AI manager: %u hand-shakes (%u paused), %u steps, world time %.3f s\n", handShakes_,
                        pausedHandShakes_, Steps(), world_ ? world_->Time() : 0.0);
}

// Takes down all that Start made. It takes no lock, so the thread must have stopped; the
// destructor, Term and Start each see to that first. It can be called again, as what it deletes is
// set to null.
void CAiManager::Shutdown() {
    // Deleting the world below may remove entities, and the callback would then walk the list and
    // reach the pool that is already gone.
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
    removalListeners_.Clear();
    for (ObstacleList* list :
         {&dynamicObstacles_.aiSide, &dynamicObstacles_.gameSide, &fireAreas_.aiSide, &fireAreas_.gameSide})
        ClearObstacleList(*list);
    dynamicObstacles_.tree.Release();
    fireAreas_.tree.Release();
    AiQueryContext().world = nullptr;
    probeSegmentPosted_ = false;
    // A negative second means that the probe has not posted yet, so it posts at the first
    // hand-shake of the next run.
    probeSegmentSecond_ = -1.0;
    probeSegmentClock_ = 0.0f;
    obstaclesLoggedSecond_ = -1.0;
    // Here only the clearing of the proxies' pointers lasts: the creations this posts lie in the
    // game side's buffer, which is released further down.
    if (world_) ForgetWorldEntities();
    // The pool's entities live in the world, so they go while it still exists.
    stimPool_.reset();
    deactivatedEntities_.Release();
    inactiveTeams_.Release();
    FreePools();
    // Kept because the world pointer is already null when the log line is due.
    const bool hadWorld = world_ != nullptr;
    delete dataReader_;
    dataReader_ = nullptr;
    pathData_.ReleaseAll();
    probeDue_ = false;
    probeWaitedSteps_ = 0;
    for (CAiPathDataAnnounce& waiting : pendingAnnounces_)
        waiting = {};
    delete world_;
    world_ = nullptr;
    // After the brains: their paths point at the path objects.
    pathObjects_.Clear();
    definition_.reset();
    graphManager_ = teamService_ = entityInfoManager_ = pathObjectManager_ = nullptr;
    // Every block of the world went back with it.
    if (hadWorld) LogAiMemory("leaves");
    buffers_[0].Release();
    buffers_[1].Release();
    // With the sides at null the posting methods do nothing, so game code may go on calling them
    // after the shutdown.
    aiSide_ = gameSide_ = nullptr;
}

void CAiManager::ForgetWorldEntities() {
    // A proxy whose AI entity goes with the world no longer names it. Its game entity lives on (a restart
    // at a checkpoint resets the entities, it does not make them again), so a new AI entity is asked for,
    // in the world again when the proxy was active: the next steps make it and the hand-shakes go on.
    auto forget = [this](Kaim::CEntity* entity) {
        if (!Kaim::IsAiClassOf(entity, CZorvaAiStimEntity::MetaClass())) return;
        ::CEntity* game = static_cast<CZorvaAiStimEntity*>(entity)->gameEntity;
        CAiEntity* proxy = game ? game->GetAiProxy(0) : nullptr;
        // Only a proxy that still names this entity is touched. One that has moved on to another
        // entity keeps it and does not get a second creation request.
        if (!proxy || (proxy->current != entity && proxy->agent != entity)) return;
        if (proxy->current == entity) proxy->current = nullptr;
        if (proxy->agent == entity) proxy->agent = nullptr;
        // The creation is posted before the activation.
        CreateAiEntity(proxy);
        if (proxy->active) ActivateAiEntity(proxy);
    };
    for (Kaim::CEntity* entity : world_->Entities())
        forget(entity);
    // Deactivated entities are outside the world's list, but their proxies point at them just the
    // same.
    for (int32_t i = 0; i < deactivatedEntities_.Count(); ++i)
        forget(static_cast<Kaim::CEntity*>(deactivatedEntities_.At(i)));
}

// ---- Realising stimuli (AI step)
// ---------------------------------------------------------------------------------

namespace {

float Nonzero(float v) {
    // Values within 0.0001 of zero, on either side, become exactly 0: 0.00005 gives 0 and 0.01
    // stays as it is.
    return std::fabs(v) <= 0.0001f ? 0.0f : v;
}

float SquaredDistance(const Kaim::CVec3& a, const Vec4& b) {
    // Left squared so that the caller can compare without taking a root. The fourth component of
    // the point is ignored.
    const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return x * x + y * y + z * z;
}

// A pooled stimulus in use whose record of the sense carries the flags and lies within reach of the point.
bool PooledStimulusNear(const CAiStimEntityPool* pool, int32_t sense, uint32_t flags, const Vec4& point,
                        float extra) {
    for (CAiStimNode* node = pool ? pool->Head() : nullptr; node; node = node->next) {
        const CAiGoal* record = node->entity ? node->entity->stimuli.records[sense] : nullptr;
        // All the flags asked for have to be set, not just one of them.
        if (!record || (record->flags & flags) != flags) continue;
        // The reach is the pooled stimulus's radius plus the caller's. With 4 and 2 it is 6, and a
        // point 5 away is near since 25 is below 36; a point exactly 6 away is not.
        const float reach = record->radius + extra;
        if (SquaredDistance(node->entity->position, point) < reach * reach) return true;
    }
    return false;
}

}  // namespace

// Gives the record a body in the AI world by filling an entity from the pool, one goal for each
// sense that has flags. Returns false when there is no pool or no free entity, and the stimulus is
// then lost.
bool CAiManager::RealiseStimulus(const AiStimulusRecord& record) {
    CAiStimNode* node = stimPool_ ? stimPool_->Take() : nullptr;
    if (!node || !node->entity) return false;
    CZorvaAiStimEntity& entity = *node->entity;
    entity.SetPosition(record.position);
    entity.SetFacing(record.direction);
    entity.SetSizes(0.0f, 0.0f, 0.0f);
    entity.side = record.side;
    for (int32_t sense = 0; sense < AiStimulusRecord::kSenseCount; ++sense) {
        CAiGoal* goal = entity.stimuli.records[sense];
        if (!goal) continue;
        // The entity comes from a pool, so each sense is cleared even when the record has no flags
        // for it; otherwise a smell from an earlier use would come along with a new sound.
        goal->Reset();
        const uint32_t flags = record.SenseFlags(sense);
        if (flags == 0) continue;
        goal->flags = flags;
        goal->speed = Nonzero(record.speed);
        goal->radius = AiGoalRadius(record.radius);
        goal->intensity = Nonzero(record.intensity);
        goal->duration = record.duration;
        // The source may be null, either from the start or because Update took it out when the
        // entity was removed.
        goal->entity = record.source;
    }
    if (g_GameConfig.Debug.LogAiEntities)
        ObjectLog().Message("AI stimulus %s: at (%.2f, %.2f, %.2f), senses %x %x %x, radius %.2f\n",
                            entity.Name(), entity.position.x, entity.position.y, entity.position.z,
                            record.sightFlags, record.hearingFlags, record.smellFlags, record.radius);
    return true;
}

bool CAiManager::RealiseImpactStimulus(const AiStimulusRecord& record) {
    // Set by Update when the source of the impact was removed before the step could carry it out.
    if (record.cancelled) return false;
    // A series of blows at one place gives one sound: the new impact is dropped while a pooled one
    // of this kind is heard within the sum of both radii. For two impacts of radius 4 that means
    // less than 8 apart.
    if (PooledStimulusNear(stimPool_.get(), AiStimulusRecord::kHearing, CAiGoal::kActive | CAiGoal::kSpecial,
                           record.position, record.radius))
        return false;
    return RealiseStimulus(record);
}

bool CAiManager::EmitPresenceStimulus(const Vec4& point) {
    // Keeps presence stimuli from piling up: while one is in use near the point no other is made.
    // The added 1 is the radius the new one would get.
    if (PooledStimulusNear(stimPool_.get(), AiStimulusRecord::kSight, CAiGoal::kActive | CAiGoal::kSightFlag2,
                           point, 1.0f))
        return false;
    AiStimulusRecord record;
    ResetPositionUpRecord(record);
    record.position = {point.x, point.y, point.z, 1.0f};
    record.radius = 1.0f;
    record.intensity = 100.0f;
    record.duration = 3.0f;
    record.side = -1;
    record.sightFlags = kPresenceSightFlags;
    return RealiseStimulus(record);
}

// ---- Obstacles ---------------------------------------------------------------------------------------

void CAiManager::BuildObstacleTrees() {
    // The transforms are brought up to date before the trees are built over the records that hold
    // them.
    UpdateObstacleTransforms(dynamicObstacles_);
    RebuildObstacleTree(dynamicObstacles_.tree, dynamicObstacles_.aiSide);
    RebuildObstacleTree(fireAreas_.tree, fireAreas_.aiSide);
    if (g_GameConfig.Debug.LogAiObstacles) LogObstacles();
}

void CAiManager::LogObstacles() {
    // Once each whole second of world time (the first step logs at once).
    const double now = world_ ? world_->Time() : 0.0;
    // A negative value means nothing has been logged since the start, so the first step passes
    // even at world time 0.
    if (obstaclesLoggedSecond_ >= 0.0 && now < obstaclesLoggedSecond_ + 1.0) return;
    obstaclesLoggedSecond_ = static_cast<double>(static_cast<int64_t>(now));
    ObjectLog().Message("AI obstacles: %d dynamic, %d fire areas, tree %d nodes\n",
                        dynamicObstacles_.aiSide.Count(), fireAreas_.aiSide.Count(),
                        dynamicObstacles_.tree.NodeCount());
}

namespace {

// "x0 y0 z0 x1 y1 z1 r flags".
bool ReadProbeSegment(const char* text, float v[7], uint32_t& flags) {
    if (!text || !text[0]) return false;
    char tail = 0;
    long long word = 0;
    // The flags may be given in decimal or with 0x in front, so 0x10 reads as 16. They are read
    // into a wider type to let the full 32-bit range through and to refuse a negative number or
    // one too large.
    if (std::sscanf(text, "%f %f %f %f %f %f %f %lli %c", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6],
                    &word, &tail) != 8 ||
        word < 0 || word > 0xFFFFFFFFll)
        return false;
    flags = static_cast<uint32_t>(word);
    return true;
}

}  // namespace

void CAiManager::PostProbeSegment() {
    const char* text = g_GameConfig.Debug.AiProbeSegment;
    if (!text || !text[0]) return;
    float v[7];
    uint32_t flags = 0;
    if (!ReadProbeSegment(text, v, flags)) {
        // The second is still negative at the first failure and is set to 0 right after, so the
        // bad setting is reported once and not in each frame.
        if (probeSegmentSecond_ < 0.0)
            ObjectLog().Error("AI probe segment: \"%s\" is not \"x0 y0 z0 x1 y1 z1 r flags\"\n", text);
        probeSegmentSecond_ = 0.0;
        return;
    }
    // Each second of the game's time, from the first hand-shake on.
    const double now = probeSegmentClock_;
    probeSegmentClock_ += gamePaused && gamePaused() ? 0.0f : (frameTime ? frameTime() : GameFrameTime());
    if (probeSegmentSecond_ >= 0.0 && now < probeSegmentSecond_ + 1.0) return;
    CAiEntity* user = probeUser ? probeUser() : nullptr;
    // Without a user nothing is posted and the second is not noted down, so the next frame tries
    // again.
    if (!user) return;
    probeSegmentSecond_ = now;
    BeginSegmentQuery(probeSegmentQuery_, reinterpret_cast<uintptr_t>(user));
    AddQuerySegment(&v[0], &v[3], v[6], flags);
    probeSegmentPosted_ = true;
}

// Repeats the probe's segment as a trace in the step that answered it, which shows how far the way
// is free and not only whether it is.
void CAiManager::TraceProbeSegment() {
    if (!probeSegmentPosted_ || !aiResults_) return;
    const CAiSegmentQueryHeader* answered = nullptr;
    for (int32_t i = 0; i < aiResults_->count; ++i)
        if (aiResults_->headers[i].id == static_cast<uint32_t>(probeSegmentQuery_))
            answered = &aiResults_->headers[i];
    // Posted but not among this step's answers: the flag stays up and a later step looks again.
    if (!answered) return;
    probeSegmentPosted_ = false;
    float v[7];
    uint32_t flags = 0;
    if (!ReadProbeSegment(g_GameConfig.Debug.AiProbeSegment, v, flags)) return;
    // ForgetAiEntity blanks the user when its proxy goes away, so this may be null; the trace then
    // runs without an entity.
    const auto* user = reinterpret_cast<const CAiEntity*>(answered->user);
    const Kaim::CEntity* entity = user ? user->current : nullptr;
    const Vec4 a = {v[0], v[1], v[2], 1.0f}, b = {v[3], v[4], v[5], 1.0f};
    Vec4 reach = b, normal = {0, 0, 0, 0};
    TraceSegment(AiQueryContext(), a, b, v[6], entity, flags, reach, normal);
    ObjectLog().Message("AI probe segment: result %d, reach (%.3f, %.3f, %.3f)\n", answered->result, reach.x,
                        reach.y, reach.z);
}
