/*
 * Runs the effect nodes: type registry, node pools, creation and destruction, update and draw
 * passes, and the Fx thread that advances particles. UpdateInstances and DrawInstances walk the
 * live lists of the registered types; particle work is queued with AddJob and marked for drawing
 * with SubmitJob. WakeThread then hands the job list to the thread, which updates the effects and
 * fills the shared vertex array, and SyncThread waits for it, submits the result and empties the
 * list. AddJob and SubmitJob take no lock, so they belong between a SyncThread and the next
 * WakeThread.
 */
#include "engine/fx/effects/fx_library.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "compat/sys/sync.h"
#include "compat/sys/thread.h"
#include "engine/fx/effects/fx_types.h"
#include "engine/fx/oxfx.h"
#include "engine/fx/particles/prt_manager.h"
#include "engine/platform/strings/name_hash.h"

namespace {

oxFxContext s_Context;
oxFxRenderContext s_RenderContext;
oxFxLib::SoundContext s_SoundContext;
std::atomic<uint32_t> s_Language{0};
bool s_UseThread = true;
bool s_UseLock = false;

oxFxTypeDesc* s_TypeHead = nullptr;
oxFxTypeDesc* s_TypeTail = nullptr;

// The lock the Fx thread holds for its cycle; creations and destructions take it too (re-entrant).
compat::CriticalSection s_Lock;
// Remembers in held_ whether it entered, so a SetUseLock call within the scope cannot leave Enter
// and Leave unpaired. With the switch off it does nothing, and the order of calls alone has to
// keep the thread's cycle apart from creations and destructions.
class OptionalLock {
  public:
    OptionalLock() : held_(s_UseLock) {
        if (held_) s_Lock.Enter();
    }
    ~OptionalLock() {
        if (held_) s_Lock.Leave();
    }

  private:
    bool held_;
};

// Jobs and the frame's particle vertices.
oxFxJob s_Jobs[kFxMaxJobs];
// Slots handed out since the last ResetJobs; destroying a node unlinks its job but does not lower
// this.
uint32_t s_JobCount = 0;
oxFxJob* s_JobHead = nullptr;
oxFxJob* s_JobTail = nullptr;
oxGfxParticle s_Vertices[kFxMaxVertices];
uint32_t s_VertexCount = 0;

// The thread.
compat::Thread* s_Thread = nullptr;
compat::Event* s_Wake = nullptr;
compat::Event* s_Done = nullptr;
std::atomic<uint32_t> s_StopWord{0};
std::atomic<uint64_t> s_Cycles{0};
bool s_Woken = false;  // the early call set the wake event and the late call has not waited yet

std::atomic<uint32_t> s_Reported{0};

// Ends the frame's use of jobs and vertices. The vertex array keeps its bytes, but its count
// restarts, so prepared vertices hold until this call.
void ResetJobs() {
    for (oxFxJob& job : s_Jobs)
        job = oxFxJob{};
    for (oxFxJob& job : s_Jobs) {
        std::memcpy(job.block.view, kFxIdentity, sizeof job.block.view);
        std::memcpy(job.block.projection, kFxIdentity, sizeof job.block.projection);
    }
    s_JobCount = 0;
    s_JobHead = s_JobTail = nullptr;
    s_VertexCount = 0;
}

void Unlink(oxFxJob* job) {
    (job->prev ? job->prev->next : s_JobHead) = job->next;
    (job->next ? job->next->prev : s_JobTail) = job->prev;
    job->next = job->prev = nullptr;
}

void Append(oxFxJob* job) {
    job->prev = s_JobTail;
    job->next = nullptr;
    (s_JobTail ? s_JobTail->next : s_JobHead) = job;
    s_JobTail = job;
}

oxFxJob* FindJob(const oxFxFx* node) {
    for (oxFxJob* job = s_JobHead; job; job = job->next)
        if (job->node == node) return job;
    return nullptr;
}

oxPrtEffect* ParticleEffectOf(oxFxFx* node) {
    if (!node || node->GetTypeId() != oxFxParticles::s_Type.typeId) return nullptr;
    return static_cast<oxFxParticles*>(node)->Effect();
}

oxPrtView ViewOf(const oxFxJob& job) {
    oxPrtView view;
    std::memcpy(&view.view, job.block.view, sizeof view.view);
    view.timeStep = job.dt;
    return view;
}

// One cycle per wake-up: queued particle effects are advanced by their job's time step, and
// vertices are written for those that are submitted, alive and visible. Jobs of other node types,
// or without an effect, are passed over.
uint32_t ThreadMain(void*) {
    while (s_StopWord.exchange(s_StopWord.load()) == 0) {
        s_Wake->Wait();
        s_Wake->Reset();
        // Looked at again after the wait, because StopThread wakes the thread just to let it
        // leave. s_Done is set on this way out too, so that nobody is left waiting for a cycle.
        if (s_StopWord.load() != 0) {
            s_Done->Set();
            break;
        }
        {
            OptionalLock hold;
            for (oxFxJob* job = s_JobHead; job; job = job->next) {
                oxPrtEffect* effect = ParticleEffectOf(job->node);
                if (!effect) continue;
                oxPrtEffect::SetCurrent(effect);
                effect->Update(job->dt);
                const oxPrtView view = ViewOf(*job);
                if (job->submitted && effect->IsAlive() && effect->IsVisible(view)) {
                    const uint32_t wanted =
                        effect->SystemCount() > 0 ? uint32_t(std::max(effect->System(0).live, 0)) : 0;
                    // A job gets its vertices whole or not at all. With the limit of 8000 named
                    // below, 200 wanted on top of 7900 is refused, yet a later job wanting 50
                    // still fits. Clearing submitted keeps SyncThread from submitting an effect
                    // that had no vertices prepared.
                    if (s_VertexCount + wanted <= kFxMaxVertices) {
                        effect->PrepareDraw(view, s_Vertices + s_VertexCount, int32_t(wanted));
                        s_VertexCount += wanted;
                    } else {
                        job->submitted = 0;
                        oxFxLib::ReportOnce(
                            2, "more than 8000 particle vertices in a frame: the rest are not drawn");
                    }
                }
                oxPrtEffect::SetCurrent(nullptr);
            }
        }
        s_Cycles.fetch_add(1, std::memory_order_relaxed);
        s_Done->Set();
    }
    return 0;
}

// The walk over the live nodes of every type that survives destructions during the visit.
template <class Visit>
void ForEachLive(Visit visit) {
    // The cursor is kept in the type so that DestroyInstance can move it: with A, B, C listed, a
    // visit to A that destroys A and B leaves the cursor on C and cursorAdvanced set, and the walk
    // takes C without stepping again. There is one cursor per type, so a visit must not start
    // another walk. Nodes created meanwhile go to their list's head and are not met if their type
    // is the current one or already done.
    for (oxFxTypeDesc* type = s_TypeHead; type; type = type->next) {
        type->cursor = type->liveHead;
        type->cursorAdvanced = 0;
        while (oxFxFx* node = type->cursor) {
            visit(node);
            if (!type->cursor) break;
            if (type->cursorAdvanced) {
                type->cursorAdvanced = 0;
                continue;
            }
            type->cursor = type->cursor->next;
        }
    }
}

// With both switches off no node is skipped; with both on, every node is.
bool Skipped(const oxFxFx* node, bool early, bool late) {
    const bool lateNode = node->flags & kFxLateUpdate;
    return (early && lateNode) || (late && !lateNode);
}

}  // namespace

// ---- Types --------------------------------------------------------------------------------------------

uint32_t FxTypeIdOf(const char* typeName) {
    const uint64_t hash = HashNameCrc64(typeName, int32_t(std::strlen(typeName)), true);
    // Folds the 64-bit hash into 32 bits: 0x1122334455667788 gives 0x55667788 ^ 0x11223344 =
    // 0x444444CC.
    return uint32_t(hash) ^ uint32_t(hash >> 32);
}

// p has to point into this type's own table: its address is compared with the entry at its index,
// so a copy of an entry yields null. The last entry, index 2 of 3, yields null too.
const oxFxParameterDesc* oxFxTypeDesc::NextParameter(const oxFxParameterDesc* p) const {
    if (!p || !parameters || p->index >= parameters->count) return nullptr;
    if (p != &parameters->entries[p->index] || p->index + 1 >= parameters->count) return nullptr;
    return p + 1;
}

// ---- Pools --------------------------------------------------------------------------------------------

namespace {
// Lies in the first bytes of a free node slot, so the free list costs no memory of its own;
// AddPool refuses node sizes too small to hold it.
struct FreeSlot {
    FreeSlot* next;
    FreeSlot* prev;
};
}  // namespace

// The caller's memory holds everything: the slots, then the Pool header, then its one Block. With
// a node size of 256 and a capacity of 4 the header lies at byte 1024, and the first slot handed
// out is the one at 768. Nothing is allocated, so the memory has to stay until RemovePool.
bool oxFxNodePools::AddPool(oxFxTypeDesc* type, uint32_t capacity, void* memory, uint64_t bytes) {
    if (!type || !memory || type->nodeSize < sizeof(FreeSlot) || AreaBytes(*type, capacity) > bytes)
        return false;
    auto* base = static_cast<uint8_t*>(memory);
    auto* pool = reinterpret_cast<Pool*>(base + uint64_t(type->nodeSize) * capacity);
    *pool = Pool{};
    pool->type = type;
    pool->prev = nullptr;
    // Newest pool first, so Find returns it ahead of an older pool of the same type.
    pool->next = head_;
    (head_ ? head_->prev : tail_) = pool;
    head_ = pool;
    auto* block = reinterpret_cast<Block*>(pool + 1);
    *block = Block{base, capacity, nullptr, nullptr};
    // Lowest slot first onto the head: the highest slot is handed out first.
    for (uint32_t i = 0; i < capacity; ++i) {
        auto* slot = reinterpret_cast<FreeSlot*>(base + uint64_t(type->nodeSize) * i);
        slot->prev = nullptr;
        slot->next = static_cast<FreeSlot*>(pool->freeHead);
        if (pool->freeHead)
            static_cast<FreeSlot*>(pool->freeHead)->prev = slot;
        else
            pool->freeTail = slot;
        pool->freeHead = slot;
    }
    block->prev = pool->blockTail;
    (pool->blockTail ? pool->blockTail->next : pool->blockHead) = block;
    pool->blockTail = block;
    return true;
}

oxFxNodePools::Pool* oxFxNodePools::Find(const oxFxTypeDesc* type) const {
    for (Pool* pool = head_; pool; pool = pool->next)
        if (type && pool->type->typeId == type->typeId) return pool;
    return nullptr;
}

// memory must be the address given to AddPool. The whole pool leaves the list and its slots are
// not looked at, so the type's nodes have to be destroyed before the memory is reused.
bool oxFxNodePools::RemovePool(oxFxTypeDesc* type, void* memory) {
    Pool* pool = Find(type);
    if (!pool) return false;
    Block* block = pool->blockHead;
    while (block && block->base != memory)
        block = block->next;
    if (!block) return false;
    (block->prev ? block->prev->next : pool->blockHead) = block->next;
    (block->next ? block->next->prev : pool->blockTail) = block->prev;
    (pool->prev ? pool->prev->next : head_) = pool->next;
    (pool->next ? pool->next->prev : tail_) = pool->prev;
    return true;
}

void* oxFxNodePools::Alloc(oxFxTypeDesc* type) {
    Pool* pool = Find(type);
    if (!pool || !pool->freeHead) return nullptr;
    auto* slot = static_cast<FreeSlot*>(pool->freeHead);
    pool->freeHead = slot->next;
    if (slot->next)
        slot->next->prev = nullptr;
    else
        pool->freeTail = nullptr;
    // Wipes the links alone; the rest of the slot keeps whatever it held before.
    slot->next = slot->prev = nullptr;
    return slot;
}

// Writes links over the first bytes of the node, so its destructor has to have run. The slot goes
// to the head and is the next one Alloc gives out.
bool oxFxNodePools::Free(oxFxFx* node, oxFxTypeDesc* type) {
    Pool* pool = Find(type);
    if (!pool || !node) return false;
    auto* slot = reinterpret_cast<FreeSlot*>(node);
    slot->prev = nullptr;
    slot->next = static_cast<FreeSlot*>(pool->freeHead);
    if (pool->freeHead)
        static_cast<FreeSlot*>(pool->freeHead)->prev = slot;
    else
        pool->freeTail = slot;
    pool->freeHead = slot;
    return true;
}

uint32_t oxFxNodePools::FreeCount(const oxFxTypeDesc* type) const {
    const Pool* pool = Find(type);
    uint32_t n = 0;
    for (auto* s = pool ? static_cast<const FreeSlot*>(pool->freeHead) : nullptr; s; s = s->next)
        ++n;
    return n;
}

// ---- Library state ------------------------------------------------------------------------------------

namespace oxFxLib {

oxFxContext& Context() {
    return s_Context;
}
oxFxRenderContext& DefaultRenderContext() {
    return s_RenderContext;
}
SoundContext& DefaultSoundContext() {
    return s_SoundContext;
}
void SetCurrentLanguage(uint32_t language) {
    s_Language.store(language, std::memory_order_relaxed);
}
uint32_t CurrentLanguage() {
    return s_Language.load(std::memory_order_relaxed);
}
void SetSwitches(bool useFramework, bool useThread) {
    oxParticlesManager::useFramework.store(useFramework ? 1 : 0, std::memory_order_relaxed);
    // Depends on the thread running at this moment: a call made before StartThread turns threaded
    // work off until the next call.
    s_UseThread = useThread && s_Thread != nullptr;
}
bool UseThread() {
    return s_UseThread;
}
void SetUseLock(bool on) {
    s_UseLock = on;
}

// A type goes in once: registering the head again would make it its own successor, and walks over
// the list would not end. The newest comes first, so of two types with one id FindType returns the
// later one.
void RegisterType(oxFxTypeDesc* type) {
    if (!type) return;
    type->prev = nullptr;
    type->next = s_TypeHead;
    (s_TypeHead ? s_TypeHead->prev : s_TypeTail) = type;
    s_TypeHead = type;
}

// The list is searched first because unlinking an unlisted type with null links would set both
// head and tail to null and lose the other types.
void UnregisterType(oxFxTypeDesc* type) {
    bool listed = false;
    for (oxFxTypeDesc* t = s_TypeHead; t; t = t->next)
        listed |= t == type;
    if (!listed) return;
    (type->prev ? type->prev->next : s_TypeHead) = type->next;
    (type->next ? type->next->prev : s_TypeTail) = type->prev;
    type->next = type->prev = nullptr;
}

oxFxTypeDesc* FindType(uint32_t typeId) {
    for (oxFxTypeDesc* t = s_TypeHead; t; t = t->next)
        if (t->typeId == typeId) return t;
    return nullptr;
}

oxFxTypeDesc* FirstType() {
    return s_TypeHead;
}

// ---- Instances ------------------------------------------------------------------------------------------

namespace {
// Types with an allocHook get a finished node from it; the others take a pool slot and build the
// node there with constructHook. Null means that no node could be had.
oxFxFx* NewNode(oxFxTypeDesc* type, oxFxData* data, uint32_t initArg) {
    void* memory = type->allocHook ? type->allocHook(type) : nullptr;
    oxFxFx* node = nullptr;
    if (type->allocHook) {
        node = static_cast<oxFxFx*>(memory);
    } else {
        memory = s_Context.nodeAllocator->Alloc(type);
        if (memory) node = type->constructHook(memory);
    }
    if (!node) return nullptr;
    node->prev = nullptr;
    node->next = type->liveHead;
    (type->liveHead ? type->liveHead->prev : type->liveTail) = node;
    type->liveHead = node;
    // Set-up runs with the node already on the live list, but before CreateInstance has stored its
    // serial and handle, so it cannot rely on those two.
    node->Setup(data, initArg);
    return node;
}
}  // namespace

// An unknown type or a missing allocator returns with the handle untouched; a failed allocation
// clears it, and the serial taken is not given back. The node keeps the handle's address, not a
// copy.
void CreateInstance(oxFxContext& context, oxFxData* data, oxFxHandle& handle, uint32_t initArg) {
    OptionalLock hold;
    oxFxTypeDesc* type = data ? FindType(data->TypeId()) : nullptr;
    if (!type || !context.nodeAllocator) return;
    // The node's serial is given before its set-up, so its children's serials follow it.
    const uint32_t serial = context.nextSerial;
    // The node that gets kFxLastSerial is followed by serial 2, so the wrap skips 0, the serial of
    // a cleared handle.
    context.nextSerial = int32_t(serial) < int32_t(kFxLastSerial) ? serial + 1 : 2;
    oxFxFx* node = NewNode(type, data, initArg);
    if (!node) {
        handle.instance = nullptr;
        handle.serial = 0;
        return;
    }
    handle.instance = node;
    handle.serial = node->serial = serial;
    node->handle = &handle;
}

// Takes the node out of the places that can still reach it before tearing it down: first the job
// list, then a running walk's cursor, then the live list. Release comes after that, so destroying
// further nodes from within it finds the lists consistent.
int DestroyInstance(oxFxContext&, oxFxFx* node) {
    if (!node) return 0;
    OptionalLock hold;
    if (oxFxJob* job = FindJob(node)) {
        Unlink(job);
        job->node = nullptr;
    }
    // Fetched while the node is alive, since it is needed again after the destructor.
    oxFxTypeDesc* type = const_cast<oxFxTypeDesc*>(node->GetType());
    if (type->cursor == node) {
        type->cursor = node->next;
        type->cursorAdvanced = 1;
    }
    (node->prev ? node->prev->next : type->liveHead) = node->next;
    (node->next ? node->next->prev : type->liveTail) = node->prev;
    node->next = node->prev = nullptr;
    node->Release();
    // A type with a freeHook leaves the destructor to that hook as well. Otherwise the destructor
    // must run before Free, which writes over the node's first bytes.
    if (type->freeHook) {
        type->freeHook(node);
    } else {
        node->~oxFxFx();
        if (s_Context.nodeAllocator) s_Context.nodeAllocator->Free(node, type);
    }
    return 0;
}

void DestroyAllInstances(oxFxContext& context) {
    OptionalLock hold;
    // The head is read anew for every round, as ending one node may take others off the list.
    for (oxFxTypeDesc* type = s_TypeHead; type; type = type->next)
        while (oxFxFx* node = type->liveHead) {
            // A child still listed here has lost its parent's handle: no parent hears of its end.
            if (node->flags & kFxChild) node->parent = nullptr;
            node->Finish();
            // Finishing a parent may not take its own node off the list: destroy it in any case.
            DestroyInstance(context, node);
        }
}

void DestroyInstancesOfData(const oxFxData* data) {
    OptionalLock hold;
    for (oxFxTypeDesc* type = s_TypeHead; type; type = type->next)
        for (oxFxFx* node = type->liveHead; node;) {
            // Used when nothing is destroyed in this step; after a destruction it might dangle, so
            // the scan restarts at the head.
            oxFxFx* next = node->next;
            if (node->data == data) {
                DestroyInstance(s_Context, node);
                next = type->liveHead;  // a parent may have taken its children with it
            }
            node = next;
        }
}

uint32_t LiveCount(const oxFxTypeDesc* type) {
    uint32_t n = 0;
    for (const oxFxFx* node = type ? type->liveHead : nullptr; node; node = node->next)
        ++n;
    return n;
}

// Counts from the head of the type's live list: the newest node has 0, and a node's index grows as
// later ones are created.
uint32_t NodeIndex(const oxFxFx* node) {
    uint32_t n = 0;
    for (const oxFxFx* other = node->GetType()->liveHead; other && other != node; other = other->next)
        ++n;
    return n;
}

// ---- Passes ---------------------------------------------------------------------------------------------

void UpdateInstances(oxFxContext& context, bool early, bool late, float dt) {
    // The late pass tells nodes to work unthreaded even when the switch is on.
    const bool threaded = s_UseThread && !late;
    // Bit 0 of the context flags stops the whole pass, including the destruction of finished
    // nodes; bit 1, tested below, stops just that destruction.
    if (context.flags & 1) return;
    ForEachLive([&](oxFxFx* node) {
        const bool skip = Skipped(node, early, late);
        if ((node->flags & kFxUpdating) && !(node->flags & (kFxUpdatePaused | kFxChild | kFxEnded)) && !skip)
            node->Update(threaded, dt);
        // The flags are read again after Update, so a node that finishes there goes in the same
        // pass. The early or late choice does not apply here, and owned nodes are left alone.
        if ((node->flags & kFxFinished) && !(node->flags & kFxOwned) && !(context.flags & 2))
            DestroyInstance(context, node);
    });
}

// Heap sort in place: keys 4, 9, 1 become the heap 1, 9, 4 and end as 9, 4, 1. Nodes with equal
// keys may change order.
void SortByDistance(DrawEntry* e, uint32_t n) {
    // A min-heap on the key; the root goes to the end each time, so the list ends farthest first.
    auto sift = [e](uint32_t i, uint32_t count) {
        for (;;) {
            uint32_t child = 2 * i + 1;
            if (child >= count) return;
            if (child + 1 < count && e[child + 1].key < e[child].key) ++child;
            if (!(e[child].key < e[i].key)) return;
            std::swap(e[i], e[child]);
            i = child;
        }
    };
    // Also keeps n - 1 below from wrapping when n is 0.
    if (n < 2) return;
    for (uint32_t i = n / 2; i-- > 0;)
        sift(i, n);
    for (uint32_t end = n - 1; end > 0; --end) {
        std::swap(e[0], e[end]);
        sift(0, end);
    }
}

// Collects first and draws afterwards: unsorted nodes in list order, then the sorted ones from far
// to near. Hidden nodes and children are left out of both lists.
void DrawInstances(bool early, bool late) {
    float view[16];
    std::memcpy(view, kFxIdentity, sizeof view);
    if (s_RenderContext.viewProvider) s_RenderContext.viewProvider(view);
    // The camera is the translation of the inverse view: -t x R^T for a rigid view.
    float camera[3];
    // With no rotation and a view translation of (0, 0, -10) this gives a camera at (0, 0, 10).
    for (int c = 0; c < 3; ++c)
        camera[c] = -(view[12] * view[4 * c] + view[13] * view[4 * c + 1] + view[14] * view[4 * c + 2]);
    DrawEntry sorted[kFxMaxSortedDraws];
    oxFxFx* unsorted[kFxMaxUnsortedDraws];
    uint32_t sortedCount = 0, unsortedCount = 0;
    ForEachLive([&](oxFxFx* node) {
        if (!(node->flags & kFxDrawing) || (node->flags & (kFxHidden | kFxChild)) ||
            Skipped(node, early, late))
            return;
        if (node->flags & kFxUnsortedDraw) {
            if (unsortedCount < kFxMaxUnsortedDraws)
                unsorted[unsortedCount++] = node;
            else
                ReportOnce(4, "more than 150 unsorted effect nodes to draw: the rest skip a frame");
            return;
        }
        if (sortedCount >= kFxMaxSortedDraws) {
            ReportOnce(8, "more than 1500 effect nodes to draw: the rest skip a frame");
            return;
        }
        // The distance stays squared, as the order is the same without the root. A node without a
        // position keeps 0 and is drawn among the last.
        float key = 0.0f;
        if (node->HasPosition()) {
            float p[4];
            node->GetPosition(p);
            key = (p[0] - camera[0]) * (p[0] - camera[0]) + (p[1] - camera[1]) * (p[1] - camera[1]) +
                  (p[2] - camera[2]) * (p[2] - camera[2]);
        }
        sorted[sortedCount++] = {node, key};
    });
    SortByDistance(sorted, sortedCount);
    const bool threaded = s_UseThread && !late;
    for (uint32_t i = 0; i < unsortedCount; ++i)
        unsorted[i]->Draw(threaded);
    for (uint32_t i = 0; i < sortedCount; ++i)
        sorted[i].node->Draw(threaded);
}

// ---- Thread -------------------------------------------------------------------------------------------

bool StartThread() {
    if (s_Thread) return true;
    s_Wake = new compat::Event(true, false, "Fx Wake");
    s_Done = new compat::Event(true, false, "Fx Done");
    s_StopWord.exchange(0);
    // Done before the thread starts, as the thread reads the job list from then on.
    ResetJobs();
    s_Thread = new compat::Thread;
    if (!s_Thread->Start(&ThreadMain, nullptr, "Fx Thread")) {
        delete s_Thread;
        s_Thread = nullptr;
        return false;
    }
    s_Thread->SetPriority(compat::ThreadPriority::Lowest);
    return true;
}

// The stop word is set before the wake event: the other way round the thread could run one more
// cycle, miss the word and wait again, and Join would not return. The events are deleted after
// Join because the thread uses them to its end. Pending jobs are dropped.
void StopThread() {
    if (!s_Thread) return;
    s_StopWord.exchange(1);
    s_Wake->Set();
    s_Thread->Join();
    delete s_Thread;
    delete s_Wake;
    delete s_Done;
    s_Thread = nullptr;
    s_Wake = s_Done = nullptr;
    s_Woken = false;
    ResetJobs();
}

bool ThreadRunning() {
    return s_Thread != nullptr;
}

void WakeThread() {
    if (!s_Thread) return;
    // Noted so that SyncThread waits for s_Done just when a cycle has been asked for.
    s_Woken = true;
    s_Wake->Set();
}

// Once the wait is over the thread has finished its cycle and the job list belongs to the caller.
// Living particle effects are synchronised whether they are drawn or not, between PreSubmit and
// PostSubmit; Submit follows for jobs still marked. ResetJobs comes last because it gives up the
// jobs and vertices.
void SyncThread(oxFxContext&) {
    // Nothing to wait for when the early call did not wake the thread.
    if (s_Thread && s_Woken) {
        s_Done->Wait();
        s_Done->Reset();
        s_Woken = false;
    }
    for (oxFxJob* job = s_JobHead; job; job = job->next) {
        oxPrtEffect* effect = ParticleEffectOf(job->node);
        if (!effect || !effect->IsAlive()) continue;
        auto* node = static_cast<oxFxParticles*>(job->node);
        oxPrtEffect::SetCurrent(effect);
        node->PreSubmit();
        effect->Synchronise();
        node->PostSubmit();
        if (job->submitted) {
            effect->Submit(job->view);
            node->NoteDrawn();
        }
        oxPrtEffect::SetCurrent(nullptr);
    }
    ResetJobs();
}

uint64_t ThreadCycles() {
    return s_Cycles.load(std::memory_order_relaxed);
}

void AddJob(oxFxFx* node, float dt) {
    // Counts slots, not linked jobs. A node past the limit gets no job, so SubmitJob finds none
    // and the thread does not advance its effect.
    if (s_JobCount >= kFxMaxJobs) {
        ReportOnce(1, "more than 1500 particle nodes in a frame: the rest are frozen for the frame");
        return;
    }
    oxFxJob* job = &s_Jobs[s_JobCount++];
    job->node = node;
    job->dt = dt;
    job->submitted = 0;
    Append(job);
}

void SubmitJob(oxFxFx* node, void* view, const oxFxDrawBlock& block) {
    oxFxJob* job = FindJob(node);
    if (!job) return;
    job->block = block;
    job->view = view;
    job->submitted = 1;
    // Moves the job to the tail, so submitted jobs stand in the order of their submission: with A,
    // B, C queued, submitting C and then A gives B, C, A. The thread fills vertices and SyncThread
    // submits in that order, so a far-to-near order of calls carries over.
    Unlink(job);
    Append(job);
}

uint32_t JobCount() {
    return s_JobCount;
}

uint32_t VertexCount() {
    return s_VertexCount;
}

// which is one bit per message. fetch_or sets it and returns the earlier bits in one step, so when
// two threads report the same thing together, just one prints.
void ReportOnce(uint32_t which, const char* text) {
    if (s_Reported.fetch_or(which) & which) return;
    g_oxFx.Message("Effects: %s\n", text);
}

void ResetReports() {
    s_Reported.store(0);
}

}  // namespace oxFxLib

// ---- Handles
// ------------------------------------------------------------------------------------------------

namespace {
// Not owned; while set, handle releases go through it instead of straight to the library.
oxFxManager* s_Manager = nullptr;
}

void SetFxManager(oxFxManager* manager) {
    s_Manager = manager;
}

oxFxManager* FxManager() {
    return s_Manager;
}

// When Get yields no node, the queries answer false and the calls below do nothing.
bool oxFxHandle::IsActive() const {
    const oxFxFx* fx = Get();
    return fx && !(fx->flags & kFxEnded);
}

bool oxFxHandle::IsStopping() const {
    const oxFxFx* fx = Get();
    return fx && (fx->flags & kFxStopping);
}

void oxFxHandle::Start(float t) {
    if (oxFxFx* fx = Get()) fx->Start(t);
}

void oxFxHandle::Stop() {
    if (oxFxFx* fx = Get()) fx->Stop();
}

void oxFxHandle::Finish() {
    if (oxFxFx* fx = Get()) fx->Finish();
}

void oxFxHandle::SetLevel(float level) {
    if (oxFxFx* fx = Get()) fx->SetLevel(level);
}

void oxFxHandle::SetFadeTime(float t) {
    if (oxFxFx* fx = Get()) fx->fadeOut = t;
}

void oxFxHandle::PauseUpdate() {
    if (oxFxFx* fx = Get()) fx->PauseUpdate();
}

void oxFxHandle::ResumeUpdate() {
    if (oxFxFx* fx = Get()) fx->ResumeUpdate();
}

void oxFxHandle::Hide() {
    if (oxFxFx* fx = Get()) fx->Hide();
}

void oxFxHandle::Show() {
    if (oxFxFx* fx = Get()) fx->Show();
}

// Written straight into the node, while a local matrix goes through the node's own SetLocalMatrix.
void oxFxHandle::SetWorldMatrix(const float (&matrix)[16]) {
    if (oxFxFx* fx = Get()) std::memcpy(fx->world, matrix, sizeof fx->world);
}

void oxFxHandle::SetLocalMatrix(const float (&matrix)[16]) {
    if (oxFxFx* fx = Get()) fx->SetLocalMatrix(matrix);
}

bool oxFxHandle::GetLocalMatrix(float (&matrix)[16]) const {
    const oxFxFx* fx = Get();
    if (!fx) return false;
    std::memcpy(matrix, fx->local, sizeof matrix);
    return true;
}

// Sends one message per value, carrying the value's position: 3 values go out with 0, 1 and 2.
void oxFxHandle::SetParameters(const float* values, uint32_t count) {
    oxFxFx* fx = Get();
    if (!fx || !values) return;
    for (uint32_t i = 0; i < count; ++i) {
        oxFxMessage<float> message(0, 0, i, values[i]);
        oxFxMessageBase* one[1] = {&message};
        fx->SendMessages(one, 1);
    }
}

// A handle that is no longer valid is just emptied. The fields are reset last because the
// destruction still needs the instance.
void oxFxHandle::Release() {
    if (IsValid()) {
        if (s_Manager)
            s_Manager->DestroyInstance(instance);
        else
            oxFxLib::DestroyInstance(oxFxLib::Context(), instance);
    }
    serial = 0;
    instance = nullptr;
}
