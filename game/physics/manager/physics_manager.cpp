/*
 * Owns the physics world for the length of the game: builds it, advances it by fixed sub-steps,
 * and takes it down in the reverse of its dependencies. Each frame ComputeSubSteps must run before
 * StepWorld, because it sets the frame time, sub-step count and step length that StepWorld reads.
 * A sub-step runs phase 0, the kit's step, then phases 1 and 2, which come either from hooks
 * inside the step or from RelayPhases after it. Entities are synchronised once, after the last
 * sub-step. The lock that StepWorld holds keeps attached threads out while bodies move.
 */
#include "game/physics/manager/physics_manager.h"

#include "game/physics/character/character_controller.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "compat/sys/instance.h"
#include "engine/physics/data/phys_data_instance.h"
#include "engine/physics/kit/phys_events.h"
#include "engine/physics/oxphys.h"
#include "engine/physics/queries/phys_query.h"
#include "engine/platform/contract.h"
#include "engine/platform/jobs/framework.h"
#include "engine/platform/jobs/task.h"
#include "game/core/config/game_config.h"
#include "game/objects/entities/entity.h"
#include "game/objects/hashes.h"
#include "game/physics/data/bank_physics.h"
#include "game/physics/entities/entity_phys_controller.h"
#include "game/physics/manager/placement_queries.h"

// The sector hooks below are plain function pointers without a context argument, so they reach the
// manager's sectorMaterialAt through this global.
CPhysicsManager g_PhysicsManager;

namespace {

// Kit reports the game never wants, whatever is asked of the handler.
constexpr uint32_t kAlwaysDisabled[] = {0xf0ff0080, 0x221e5b17, 0x3c77f996};
// Reports switched off when the world is made.
constexpr uint32_t kDisabledAtInit[] = {0xf02132df, 0xf02e32df, 0x234f2246, 0x234f224a};

// Taken off every face of the broad-phase box: a world from -1000 to 1000 on an axis gives an
// inner box from -900 to 900. WorldBounds answers with the inner box, so callers see a smaller
// world than the kit does.
constexpr float kInnerBoxMargin = 100.0f;
constexpr uint32_t kSectorLayer = 2;  // scenery

// Takes the running hash as a parameter so that several blocks can be chained: feeding a result
// back in gives the same value as hashing the blocks end to end. A size of 0 returns the hash
// unchanged.
uint64_t Mix(uint64_t hash, const void* bytes, size_t size) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < size; ++i) {
        hash ^= p[i];
        hash *= 0x100000001B3ull;  // FNV-1a
    }
    return hash;
}

// Reports a body that left the broad phase and takes it out of the world: it would only fall forever.
class CBroadPhaseBorder : public kit::WorldBorderListener {
  public:
    void ObjectLeftBroadPhase(kit::WorldObject& object) override {
        kit::World* world = object.GetWorld();
        // Other kinds of object are left alone, and this test is what makes the cast to Body below
        // valid.
        if (!world || object.GetKind() != kit::WorldObject::Kind::kBody) return;
        auto& body = static_cast<kit::Body&>(object);
        const kit::Vector4 p = body.GetPosition();
        g_oxPhys.Error("Physics: a body left the world at (%.2f, %.2f, %.2f) and was removed\n", p.x, p.y,
                       p.z);
        world->RemoveBody(&body);
    }
};
CBroadPhaseBorder s_border;
// Lives as long as the program: every world the manager makes is given it.
const CPhysicsConvexListFilter s_convexListFilter;

// What the ray filters ask of the game's objects.
const void* EntityOfController(const oxPhysController* controller) {
    return controller ? controller->ownerEntity : nullptr;
}

uint16_t GroupsOfController(const oxPhysController* controller) {
    return controller ? controller->queryGroups : 0;
}

// A Ratz or VampireZ creature moved by this controller.
bool IsSwarmCreature(const oxPhysController* controller) {
    // The owner is stored untyped, so the cast relies on every ownerEntity being a CEntity. A
    // controller that names a creature as owner but is not that creature's current body does not
    // count.
    const auto* entity = static_cast<const CEntity*>(controller ? controller->ownerEntity : nullptr);
    return entity && entity->body == controller &&
           (entity->IsKindOf(MakeClassCode("ARTZ")) || entity->IsKindOf(MakeClassCode("AVAZ")));
}

// The sector shape behind a kit shape, null for any other shape.
const CHeightMapSectorShape* SectorShapeOf(const kit::Shape& shape) {
    // dynamic_cast of a null pointer gives null, so a shape with no user queries takes the same
    // path as one with queries of another class.
    return dynamic_cast<const CHeightMapSectorShape*>(kit::GetUserShapeQueries(shape));
}

// False means "not a sector" and leaves material untouched, so the caller can fall back on its own
// lookup. For a sector only the low byte is kept: 0x1234 becomes 0x34. An unbound shape or an
// absent callback gives material 0. No position is passed, so the answer is for the sector as a
// whole.
bool SectorMaterial(const kit::Shape& shape, uint32_t& material) {
    const CHeightMapSectorShape* sector = SectorShapeOf(shape);
    if (!sector) return false;
    auto* materialAt = g_PhysicsManager.sectorMaterialAt;
    material = sector->Sector() && materialAt ? materialAt(sector->Sector(), nullptr) & 0xFF : 0;
    return true;
}

// Like SectorMaterial but for one point, and with a different answer for an unbound shape:
// kPhysNoSurface, where a bound sector without a callback still gives 0.
bool SectorSurface(const kit::Shape& shape, const Vec4& position, uint32_t& surface) {
    const CHeightMapSectorShape* sector = SectorShapeOf(shape);
    if (!sector) return false;
    auto* materialAt = g_PhysicsManager.sectorMaterialAt;
    if (!sector->Sector()) {
        surface = kPhysNoSurface;
    } else {
        surface = materialAt ? materialAt(sector->Sector(), &position) & 0xFF : 0;
    }
    return true;
}

void InstallQueryHooks() {
    CPhysicsQueryHooks& hooks = PhysQueryHooks();
    hooks.entityOf = &EntityOfController;
    hooks.groupOf = &GroupsOfController;
    hooks.isSwarmCreature = &IsSwarmCreature;
    hooks.groundSurface = &SectorSurface;
    // The hero handles no object yet: filter bit 12 refuses nothing (a logged stand-in).
    hooks.isHandledByHero = nullptr;
}

}  // namespace

// ---- Error handler ------------------------------------------------------------------------------------

bool CPhysicsErrorHandler::IsEnabled(uint32_t id) const {
    // Tested before the changeable list, so Enable cannot bring these back: after
    // Enable(0xf0ff0080) this still returns false.
    for (uint32_t always : kAlwaysDisabled)
        if (id == always) return false;
    return std::find(disabled_.begin(), disabled_.end(), id) == disabled_.end();
}

// An id is stored at most once, so a single Enable undoes any number of Disable calls.
void CPhysicsErrorHandler::Disable(uint32_t id) {
    if (std::find(disabled_.begin(), disabled_.end(), id) == disabled_.end()) disabled_.push_back(id);
}

// Fills the gap with the last id instead of shifting the rest. The order changes, which is
// harmless because the list is only searched from end to end. An id that is not in the list is
// ignored.
void CPhysicsErrorHandler::Enable(uint32_t id) {
    auto it = std::find(disabled_.begin(), disabled_.end(), id);
    if (it == disabled_.end()) return;
    *it = disabled_.back();
    disabled_.pop_back();
}

// ---- Sub-steps ----------------------------------------------------------------------------------------

CPhysicsSubSteps ComputePhysicsSubSteps(float dt, float rate) {
    // Without a positive rate the wanted step is the frame itself, which the next test turns into
    // one step of dt.
    const float h = rate > 0 ? 1.0f / rate : dt;
    if (std::fabs(dt - h) <= 0.000001f) return {1, dt};
    // At most two sub-steps, which always add up to dt, so a slow frame gets longer steps rather
    // than more of them. At rate 60: dt 1/30 gives 2 steps of 1/60; dt 0.02 gives a ratio of 1.2,
    // rounded to 1 step of 0.02; dt 0.1 gives a ratio of 6, cut to 2 steps of 0.05. Since h <= dt
    // here, n is at least 1 and the division is defined.
    if (h <= dt) {
        const int32_t n = std::min(static_cast<int32_t>(dt / h + 0.5f), 2);
        return {n, dt / static_cast<float>(n)};
    }
    // A frame shorter than the wanted step is not saved up for later: at rate 60, dt 0.01 is one
    // step of 0.01.
    return {1, dt};
}

// ---- The manager --------------------------------------------------------------------------------------

CPhysicsManager::CPhysicsManager() : CManagerInterface(kManagerId, "g_PhysicsManager", false) {}

CPhysicsManager::~CPhysicsManager() {
    Term();
}

// A second call changes nothing and returns true. If the world cannot be made, initialised_ stays
// false and Term will do nothing, so the failure path has to free the error handler itself.
bool CPhysicsManager::Init() {
    if (initialised_) return true;
    const CGameConfig::SPhysics& settings = g_GameConfig.Physics;
    // Must keep this value until Term. It decides here whether the step hooks are installed, and
    // StepWorld reads it again for each sub-step: cleared later, phases 1 and 2 would not run; set
    // later, they would run twice, in the hooks and in RelayPhases.
    multiThreaded = settings.NbAdditionalThreadsPC > 0;

    errorHandler = new CPhysicsErrorHandler;
    for (uint32_t id : kDisabledAtInit)
        errorHandler->Disable(id);

    kit::WorldInfo info;
    // The setting is a positive strength and y points up: 9.81 becomes a pull of -9.81 along y.
    info.gravity = {0, -settings.Gravity, 0, 0};
    info.broadPhaseMin = {settings.WorldMin.x, settings.WorldMin.y, settings.WorldMin.z, 0};
    info.broadPhaseMax = {settings.WorldMax.x, settings.WorldMax.y, settings.WorldMax.z, 0};
    info.solverIterations = 4;
    info.deactivation = !settings.EnableDebugNoDeactivation;
    info.convexListFilter = &s_convexListFilter;
    innerMin = {settings.WorldMin.x + kInnerBoxMargin, settings.WorldMin.y + kInnerBoxMargin,
                settings.WorldMin.z + kInnerBoxMargin, 1.0f};
    innerMax = {settings.WorldMax.x - kInnerBoxMargin, settings.WorldMax.y - kInnerBoxMargin,
                settings.WorldMax.z - kInnerBoxMargin, 1.0f};
    world = kit::World::Create(info);
    if (!world) {
        g_oxPhys.Error("Physics: the world cannot be made\n");
        delete errorHandler;
        errorHandler = nullptr;
        return false;
    }
    world->AddWorldBorderListener(&s_border);
    world->AddActivationListener(this);
    world->AddBreakListener(this);
    // The materials first: every other listener sees the mixed friction and restitution.
    world->AddCollisionListener(&mixer_);
    g_oxPhys.materialProvider = &materialTable;
    registry.Init(settings.MaxRegisteredControllers);
    registry.SetWorld(world);
    // The filter keeps working from the registry, so the registry is initialised and given its
    // world first.
    collisionFilter = new CPhysicsCollisionFilter(&registry);
    world->SetCollisionFilter(collisionFilter);
    world->UpdateCollisionFilterOnWorld();
    for (const oxPhysDataInstance*& group : systemGroups_)
        group = nullptr;
    InstallQueryHooks();
    syncOwner = [](void* entity) { static_cast<CEntity*>(entity)->SyncMatrixFromBody(); };
    materialTable.groundMaterial = &SectorMaterial;
    CreateSectorRecords(g_GameConfig.Streaming.MaxSimultaneousSectors);
    if (g_oxPhys.synchronizer) world->AddCollisionListener(g_oxPhys.synchronizer);
    // Without additional threads the kit's own step hooks run phases 1 and 2 inside the step; with them,
    // the events queue during the step and the phases follow it (RelayPhases).
    if (!multiThreaded) {
        world->SetAfterIntegrationHook(&AfterIntegration, this);
        world->SetAfterCollisionDetectionHook(&AfterCollisionDetection, this);
    }
    for (ThreadNode& node : nodes_)
        node = ThreadNode{};
    threadsHead_ = threadsTail_ = nullptr;
    stepInfo = oxPhysStepInfo{};
    simulatedTime = 0;
    subStepCounter = 0;
    hashReported_ = false;
    // The world is handed to the rest of the program only from here on, once its filter, listeners
    // and sector bodies are in place.
    oxPhysController::SetManagerWorld(world);
    SetPhysicsWorld(this);
    g_BankPhysics.SetWorld(world);
    LoadRopeModules();
    initialised_ = true;
    ownerThreadId_ = zorva::ThisThreadId();
    g_oxPhys.Message("Physics world: gravity %.2f, inner box (%.0f, %.0f, %.0f) to (%.0f, %.0f, %.0f), %s\n",
                     settings.Gravity, innerMin.x, innerMin.y, innerMin.z, innerMax.x, innerMax.y, innerMax.z,
                     multiThreaded ? "events queued during each step" : "events delivered inside each step");
    return true;
}

// Does nothing unless Init succeeded, so the destructor may follow an explicit call. The shared
// world pointers are withdrawn first, then bodies and listeners leave, and the world's reference
// is dropped after that, because each of those removals still calls into the world.
void CPhysicsManager::Term() {
    if (!initialised_) return;
    SetPhysicsWorld(nullptr);
    oxPhysController::SetManagerWorld(nullptr);
    FreeSectorRecords();
    // The banks normally take their bodies out before this; what is left leaves the world before it goes.
    g_BankPhysics.LeaveWorld();
    g_BankPhysics.SetWorld(nullptr);
    world->RemoveActivationListener(this);
    world->RemoveBreakListener(this);
    world->RemoveWorldBorderListener(&s_border);
    world->RemoveCollisionListener(&mixer_);
    // Cleared only while it is still ours, so a provider installed by someone else since Init is
    // kept.
    if (g_oxPhys.materialProvider == &materialTable) g_oxPhys.materialProvider = nullptr;
    registry.Term();
    if (g_oxPhys.synchronizer) world->RemoveCollisionListener(g_oxPhys.synchronizer);
    world->RemoveReference();
    world = nullptr;
    // Deleted after the world's reference is dropped, because the world was given this raw pointer
    // and may consult it until then.
    delete collisionFilter;
    collisionFilter = nullptr;
    UnloadRopeModules();
    delete errorHandler;
    errorHandler = nullptr;
    // The list is forgotten without touching the listeners' own links. A listener that is removed
    // later is simply not found.
    listenersHead_ = listenersTail_ = nullptr;
    initialised_ = false;
    ownerThreadId_ = 0;
}

// The rope solver runs as a task of the program's built-in list, never from a file. A slot without a free
// record or without the task switches rope multithreading off for the run: the ropes are then solved on
// the main thread.
void CPhysicsManager::LoadRopeModules() {
    // A reference into the configuration, not a copy: clearing it below is what RunPhase sees when
    // it passes the same setting to the controllers.
    bool& multithreadedRopes = g_GameConfig.Physics.EnableRopeMultithread;
    if (!multithreadedRopes) return;
    for (oxTaskModule*& slot : ropeModules) {
        oxTaskModule* record =
            g_oxFramework ? FindFreeTaskModuleSlot(g_oxFramework->TaskModuleTable()) : nullptr;
        if (record && TaskModuleLoadBuiltIn(record, "RopeSpringsSolver")) {
            record->args[0] = 512;  // the job's two sizes: springs and the work buffer
            record->args[1] = 76800;
            slot = record;
            continue;
        }
        // The record is given back here because UnloadRopeModules releases only those stored in
        // ropeModules.
        if (record) JobRelease(record);
        multithreadedRopes = false;
    }
    if (!multithreadedRopes)
        g_oxPhys.Message("Physics: no \"RopeSpringsSolver\" task: ropes are solved on the main thread\n");
}

void CPhysicsManager::UnloadRopeModules() {
    for (oxTaskModule*& slot : ropeModules) {
        if (!slot) continue;
        TaskModuleUnload(slot);
        JobRelease(slot);
        slot = nullptr;
    }
}

void CPhysicsManager::OnWorldReset() {
    if (oxPhysConstraintListener* breaks = g_oxPhys.constraintListener)
        if (breaks->capacity != 0) breaks->Clear();
    if (oxPhysCollisionListener* contacts = g_oxPhys.collisionListener)
        if (contacts->capacity != 0) contacts->Clear();
}

// Without a time source the frame time is 0, and StepWorld then only takes and releases the locks.
// The rate is the inverse of the real step, not of the setting: two steps of 0.05 give 20 even
// when 60 was asked for.
void CPhysicsManager::ComputeSubSteps() {
    ZORVA_ASSERT_THREAD(ownerThreadId_, "the thread that built the physics world");
    frameTime_ = frameTimeSource_ ? frameTimeSource_() : 0.0f;
    const CPhysicsSubSteps steps =
        ComputePhysicsSubSteps(frameTime_, static_cast<float>(g_GameConfig.Physics.NbIntegrationsPerSecond));
    subStepCount = static_cast<float>(steps.count);
    stepInfo.stepTime = steps.time;
    subStepRate = steps.time > 0 ? 1.0f / steps.time : 0.0f;
}

// Listeners are called in the order they were added, both before and after the controllers. The
// next link is read after each call, so a listener must stay linked while it is being told:
// RemoveStepListener clears that link and the walk would end there.
void CPhysicsManager::RunPhase(int32_t phase, const oxPhysStepInfo& step, int32_t remaining) {
    for (CPhysicsStepListener* l = listenersHead_; l; l = l->next)
        l->PhaseBegin(phase, step, remaining);
    registry.RunControllers(phase, step, remaining, g_GameConfig.Physics.EnableRopeMultithread, ropeModules);
    for (CPhysicsStepListener* l = listenersHead_; l; l = l->next)
        l->PhaseEnd(phase, step, remaining);
}

// Called by the kit from inside world->Step; context is the manager that Init registered.
// remainingSubSteps is still the value phase 0 saw, since StepWorld lowers it after the step.
void CPhysicsManager::AfterIntegration(kit::World&, float step, void* context) {
    auto* self = static_cast<CPhysicsManager*>(context);
    oxPhysStepInfo info;
    info.stepTime = step;
    self->RunPhase(1, info, self->remainingSubSteps);
}

void CPhysicsManager::AfterCollisionDetection(kit::World&, float step, void* context) {
    auto* self = static_cast<CPhysicsManager*>(context);
    oxPhysStepInfo info;
    info.stepTime = step;
    self->RunPhase(2, info, self->remainingSubSteps);
}

// Brings the queued events out in step order: breaks before phase 1, contacts before phase 2, so
// each phase's controllers run with their events already delivered. It has to follow EndDeferring
// and come before remainingSubSteps is lowered.
void CPhysicsManager::RelayPhases() {
    if (oxPhysConstraintListener* breaks = g_oxPhys.constraintListener)
        if (breaks->capacity != 0) breaks->Flush();
    RunPhase(1, stepInfo, remainingSubSteps);
    if (oxPhysCollisionListener* contacts = g_oxPhys.collisionListener)
        if (contacts->capacity != 0) contacts->Flush();
    RunPhase(2, stepInfo, remainingSubSteps);
}

void CPhysicsManager::StepWorld() {
    ZORVA_ASSERT_THREAD(ownerThreadId_, "the thread that built the physics world");
    // Taken even when no time has passed, so the unlock at the end needs no condition.
    LockAttachedThreads();
    const float dt = frameTime_;
    if (dt > 0 && world) {
        const int32_t count = static_cast<int32_t>(subStepCount);
        for (CPhysicsStepListener* l = listenersHead_; l; l = l->next)
            l->PreStep(dt, stepInfo.stepTime, count);
        // Counts the sub-steps still to come after the current one: with two, the phases see 1 and
        // then 0, so 0 marks the last.
        remainingSubSteps = count - 1;
        for (int32_t i = 0; i < count; ++i) {
            ++subStepCounter;
            simulatedTime += stepInfo.stepTime;
            RunPhase(0, stepInfo, remainingSubSteps);
            if (multiThreaded) {
                oxPhysCollisionListener* contacts = g_oxPhys.collisionListener;
                oxPhysConstraintListener* breaks = g_oxPhys.constraintListener;
                // Deferring is on only around the step itself. It must be off again before
                // RelayPhases flushes the queues.
                if (contacts) contacts->BeginDeferring();
                if (breaks) breaks->BeginDeferring();
                world->Step(stepInfo.stepTime);
                if (contacts) contacts->EndDeferring();
                if (breaks) breaks->EndDeferring();
                RelayPhases();
            } else {
                world->Step(stepInfo.stepTime);
            }
            --remainingSubSteps;
            // subStepCounter restarts at 0 in Init, so the hash is logged at most once for each
            // world.
            if (subStepCounter == kHashSubSteps && !hashReported_) {
                hashReported_ = true;
                g_oxPhys.Message("Physics: state hash after %d sub-steps %016llX\n", kHashSubSteps,
                                 static_cast<unsigned long long>(StateHash()));
            }
        }
        // The loop leaves -1 here (1, 0, -1 for two sub-steps); outside a step the count reads 0.
        remainingSubSteps = 0;
        // Once per frame rather than per sub-step, and before PostStep, so that listeners there
        // find the entities already at their new matrices.
        SyncFromPhysics();
        for (CPhysicsStepListener* l = listenersHead_; l; l = l->next)
            l->PostStep();
    }
    UnlockAttachedThreads();
    // After the unlock, so attached threads do not wait for the file to be written.
    if (dumpMemoryRequest) DumpMemory();
}

void CPhysicsManager::DumpMemory() {
    // Cleared before the file is opened, so a failure is reported once and not again every frame.
    dumpMemoryRequest = false;
    const std::string path = compat::TempFolder() + "/ZorvaPhysicsMemory.txt";
    // Binary mode, because the text already carries its own \r\n; text mode on Windows would add a
    // second \r.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        g_oxPhys.Error("Physics: cannot write %s\n", path.c_str());
        return;
    }
    std::fprintf(file, "Physics kit memory: %zu bytes in %zu blocks\r\n", kit::MemoryInUse(),
                 kit::BlocksInUse());
    std::fclose(file);
}

// Hashes raw bytes in the order of the world's body list, so the same bodies in another order, or
// 0.0 against -0.0, give a different value. Without a world the result is the FNV-1a starting
// value.
uint64_t CPhysicsManager::StateHash() const {
    uint64_t hash = 0xCBF29CE484222325ull;
    if (!world) return hash;
    for (const kit::Body* body : world->GetBodies()) {
        const kit::Transform t = body->GetTransform();
        const kit::Vector4 v = body->GetLinearVelocity(), w = body->GetAngularVelocity();
        hash = Mix(hash, &t, sizeof(t));
        hash = Mix(hash, &v, sizeof(v));
        hash = Mix(hash, &w, sizeof(w));
    }
    return hash;
}

// ---- Step listeners -----------------------------------------------------------------------------------

void CPhysicsManager::AddClusterBankListener(CPhysicsClusterBankListener& listener) {
    // The linked flag makes a second add harmless; linking a node twice would tie the list into a
    // loop.
    if (listener.linked) return;
    listener.previous = nullptr;
    listener.next = bankListeners_;
    if (bankListeners_) bankListeners_->previous = &listener;
    bankListeners_ = &listener;
    listener.linked = true;
}

void CPhysicsManager::RemoveClusterBankListener(CPhysicsClusterBankListener& listener) {
    if (!listener.linked) return;
    // No previous neighbour means the listener is the head, so the head itself has to move on.
    if (listener.previous)
        listener.previous->next = listener.next;
    else
        bankListeners_ = listener.next;
    if (listener.next) listener.next->previous = listener.previous;
    listener.previous = listener.next = nullptr;
    listener.linked = false;
}

// A listener may unlink itself while it is told: the next one is taken first.
void CPhysicsManager::OnBankLoaded(CResourceBank* bank) {
    // New listeners go in at the head, behind this walk, so one added during a callback is not
    // told of this bank.
    for (CPhysicsClusterBankListener* listener = bankListeners_; listener;) {
        CPhysicsClusterBankListener* next = listener->next;
        listener->OnClusterBankAdded(bank);
        listener = next;
    }
}

void CPhysicsManager::OnBankUnloading(CResourceBank* bank) {
    for (CPhysicsClusterBankListener* listener = bankListeners_; listener;) {
        CPhysicsClusterBankListener* next = listener->next;
        listener->OnClusterBankRemoved(bank);
        listener = next;
    }
}

// Appends, so listeners run in the order they were added. The listener must not be in the list
// already: its links are overwritten without a check. With A and B linked, adding A again would
// clear A's next and cut B off from the walk. The list does not own its listeners.
void CPhysicsManager::AddStepListener(CPhysicsStepListener* listener) {
    ZORVA_ASSERT(listener != nullptr, "a null step listener");
    ZORVA_ASSERT_THREAD(ownerThreadId_, "the thread that built the physics world");
    listener->previous = listenersTail_;
    listener->next = nullptr;
    (listenersTail_ ? listenersTail_->next : listenersHead_) = listener;
    listenersTail_ = listener;
}

void CPhysicsManager::RemoveStepListener(CPhysicsStepListener* listener) {
    ZORVA_ASSERT_THREAD(ownerThreadId_, "the thread that built the physics world");
    if (!listener) return;
    bool linked = false;
    // Step listeners carry no linked flag, so the list is searched before any link is used. That
    // makes removing a listener twice, or one that was never added, do nothing.
    for (CPhysicsStepListener* l = listenersHead_; l && !linked; l = l->next)
        linked = l == listener;
    if (!linked) return;
    (listener->previous ? listener->previous->next : listenersHead_) = listener->next;
    (listener->next ? listener->next->previous : listenersTail_) = listener->previous;
    listener->previous = listener->next = nullptr;
}

// ---- Threads ------------------------------------------------------------------------------------------

bool CPhysicsManager::AttachThread(CAcquireRelease* lock) {
    std::lock_guard<std::mutex> hold(lock_);
    for (ThreadNode& node : nodes_) {
        if (node.used) continue;
        node.used = true;
        node.lock = lock;
        node.thread = std::this_thread::get_id();
        node.previous = threadsTail_;
        node.next = nullptr;
        (threadsTail_ ? threadsTail_->next : threadsHead_) = &node;
        threadsTail_ = &node;
        return true;
    }
    g_oxPhys.Error("Physics: no node left for another attached thread (%u are attached)\n",
                   kMaxAttachedThreads);
    return false;
}

// Call it without holding the thread's own registered lock: StepWorld may hold the manager lock
// while waiting for that one, and the two would wait for each other. One call frees one node, so a
// thread attached twice has to detach twice.
void CPhysicsManager::DetachThread() {
    std::lock_guard<std::mutex> hold(lock_);
    const std::thread::id self = std::this_thread::get_id();
    for (ThreadNode* node = threadsHead_; node; node = node->next) {
        if (node->thread != self) continue;
        (node->previous ? node->previous->next : threadsHead_) = node->next;
        (node->next ? node->next->previous : threadsTail_) = node->previous;
        *node = ThreadNode{};
        return;
    }
}

// The manager lock is held from here to UnlockAttachedThreads: threads attach and detach between steps,
// and every lock is taken in one order, the manager's before the threads'.
void CPhysicsManager::LockAttachedThreads() {
    lock_.lock();
    for (ThreadNode* node = threadsHead_; node; node = node->next)
        if (node->lock) node->lock->Acquire();
}

// Releases exactly the locks that were acquired, because the list cannot change while lock_ is
// held; that is why lock_ goes last.
void CPhysicsManager::UnlockAttachedThreads() {
    for (ThreadNode* node = threadsHead_; node; node = node->next)
        if (node->lock) node->lock->Release();
    lock_.unlock();
}

uint32_t CPhysicsManager::AttachedThreadCount() const {
    std::lock_guard<std::mutex> hold(lock_);
    uint32_t count = 0;
    for (ThreadNode* node = threadsHead_; node; node = node->next)
        ++count;
    return count;
}

// ---- IPhysicsWorld ------------------------------------------------------------------------------------

bool CPhysicsManager::CastRay(const CPhysicsRay& ray, CQueryResult* result, const CPhysicsHitFilter* filter) {
    return PhysRayCast(ray, result, filter);
}

Aabb CPhysicsManager::WorldBounds() const {
    return {innerMin, innerMax};
}

bool CPhysicsManager::LayersCollide(uint32_t a, uint32_t b) const {
    // Before Init and after Term there is no filter, and every pair of layers is said to collide.
    return collisionFilter ? collisionFilter->Entry(a, b) != 0 : true;
}

void CPhysicsManager::AddPairException(oxPhysController& a, oxPhysController& b) {
    // The flag says whether the pair may collide, so adding an exception passes false and removing
    // it passes true.
    registry.SetPairCollision(a, b, false);
}

void CPhysicsManager::RemovePairException(oxPhysController& a, oxPhysController& b) {
    registry.SetPairCollision(a, b, true);
}

// ---- Height-map sectors ----------------------------------------------------------------------------

void CPhysicsManager::CreateSectorRecords(int32_t count) {
    // Drops an earlier pool first. Each record owns its shape and one reference to its body. The
    // bodies start outside the world, which is how ActivateSector recognises a free record.
    FreeSectorRecords();
    for (int32_t k = 0; k < count; ++k) {
        CSectorRecord record;
        record.shape = new CHeightMapSectorShape;
        kit::BodyInfo info;
        info.shape = record.shape->KitShape();
        info.motionType = kit::kMotionFixed;
        info.mass = 0;
        info.filterInfo = kSectorLayer;
        record.body = kit::Body::Create(info);
        sectors_.push_back(record);
    }
}

void CPhysicsManager::FreeSectorRecords() {
    for (CSectorRecord& record : sectors_) {
        // The body leaves the world and gives up its reference before the shape it was built on is
        // deleted.
        if (record.body->GetWorld()) record.body->GetWorld()->RemoveBody(record.body);
        record.body->RemoveReference();
        delete record.shape;
    }
    sectors_.clear();
}

void CPhysicsManager::ActivateSector(const CHeightMapSectorData& sector) {
    if (!world) return;
    for (CSectorRecord& record : sectors_) {
        // A body already in a world marks a record in use.
        if (record.body->GetWorld()) continue;
        record.shape->Bind(&sector, g_GameConfig.Physics.HeightMapThickness);
        kit::Vector4 min, max;
        record.shape->GetAabb(min, max);
        // The box is read after Bind, so it belongs to the new sector. An inverted box, such as
        // min.x 1 against max.x -1, has no volume, and its body stays out of the world.
        if (min.x <= max.x && min.y <= max.y && min.z <= max.z) {
            world->AddBody(record.body);
            record.body->Activate();
        }
        return;
    }
    // More sectors than records: the extra ones get no collision.
}

// The match is on the height map's own sector pointer, not on the address of the
// CHeightMapSectorData given to ActivateSector. The body leaves the world before the shape is
// unbound, so the world does not hold a body whose shape has lost its data. An unknown sector
// changes nothing.
void CPhysicsManager::ReleaseSector(const void* sector) {
    for (CSectorRecord& record : sectors_) {
        if (record.shape->Sector() != sector) continue;
        if (record.body->GetWorld()) record.body->GetWorld()->RemoveBody(record.body);
        record.shape->Bind(nullptr, g_GameConfig.Physics.HeightMapThickness);
        return;
    }
}

// ---- Registry and system groups -----------------------------------------------------------------------

void CPhysicsManager::OnGameEnd() {
    // managerLinks[1] leads to the next controller of the same kind. It is read after the report,
    // so a controller must stay registered while it reports.
    for (oxPhysController* c = registry.Head(kPhysKindCharacter); c; c = c->managerLinks[1])
        if (auto* character = dynamic_cast<CCharacterPhysController*>(c)) character->ReportGameEnd();
    for (oxPhysController* c = registry.Head(kPhysKindRigid); c; c = c->managerLinks[1])
        if (auto* entity = dynamic_cast<CEntityPhysController*>(c)) entity->ReportGameEnd();
    for (oxPhysController* c = registry.Head(6); c; c = c->managerLinks[1])
        if (auto* report = dynamic_cast<IPhysicsGameEndReport*>(c)) report->ReportGameEnd();
}

void CPhysicsManager::SyncFromPhysics() {
    if (!syncOwner) return;
    registry.ForEachToSync([this](oxPhysController& c) { syncOwner(c.ownerEntity); });
}

void CPhysicsManager::AllocSystemGroup(oxPhysDataInstance* instance) {
    // An instance without entries takes no slot, which saves the limited groups for those that
    // need one.
    if (!instance || instance->EntryCount() == 0) return;
    for (int group = 0; group < kSystemGroups; ++group) {
        // The slot's index is the group number: with 0 and 1 taken, the instance gets 2. When all
        // are taken the instance is left as it was. The table holds a bare pointer, so
        // FreeSystemGroup has to be called before the instance goes away.
        if (systemGroups_[group]) continue;
        systemGroups_[group] = instance;
        // Group 31 is never written: the instance stores 30 and shares it.
        instance->SetSubsystemGroup(static_cast<uint32_t>(group));
        return;
    }
}

void CPhysicsManager::FreeSystemGroup(oxPhysDataInstance* instance) {
    if (!instance) return;
    for (const oxPhysDataInstance*& group : systemGroups_) {
        if (group != instance) continue;
        group = nullptr;
        return;
    }
}

bool CPhysicsManager::PrimitiveOverlapQuery(const oxPhysController* body, const Mat44& start,
                                            const Mat44& end, int32_t value, uint32_t filterWord) {
    // The entity is the body's owner; a body without one has no entity to place.
    auto* entity = body ? static_cast<CEntity*>(body->ownerEntity) : nullptr;
    CPhysicsFlagFilter filter(filterWord);
    const uint8_t fits = PhysPrimitiveOverlapQuery(entity, start, end, uint32_t(value), 0, &filter,
                                                   CPhysPlacementOptions{}, 0);
    return fits != 0;
}

// ---- Rest report --------------------------------------------------------------------------------------

void CPhysicsManager::EntityDeactivated(kit::Body& body) {
    BankPhysicsBodyAtRest(body);
}

void CPhysicsManager::ConstraintBroken(const kit::BreakEvent& event) {
    // An event may come without a constraint, and the call below needs one to refer to.
    if (event.constraint) BankPhysicsConstraintBroken(*event.constraint);
}
