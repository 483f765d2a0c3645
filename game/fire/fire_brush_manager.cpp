/*
 * Runs the fire simulation on a scheduling thread beside the main thread. Callers queue brushes,
 * impulses and probes; once a frame Exchange waits for the previous step, applies the queues under
 * the scheduling lock, flips the brush buffers, publishes the last step's zones and probe answers,
 * and wakes the thread. Step then spreads the heavy work over up to four jobs per stage, waiting
 * for a stage before using its results. The order inside a step matters: brushes, contact
 * transfers, fire, water, probes, handlers, zones. OnEngineStart must run before any of this, and
 * OnEngineTerm joins the thread before freeing what it used.
 */
#include "game/fire/fire_brush_manager.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "engine/platform/jobs/framework.h"
#include "engine/platform/memory/memalloc.h"
#include "game/fire/fire_elements.h"
#include "game/fire/fire_heart_link.h"
#include "game/fire/fire_object_handler.h"
#include "game/fire/fire_scheduling_lock.h"
#include "game/fire/impulse_queue.h"

CFireBrushManager g_FireBrushManager;

namespace {
// Null means there are no fire hearts; the uses here test for it and leave out the lighting part.
// The link is not owned.
IFireHeartLink* g_HeartLink = nullptr;
}  // namespace

void SetFireHeartLink(IFireHeartLink* link) {
    g_HeartLink = link;
}

IFireHeartLink* FireHeartLink() {
    return g_HeartLink;
}

namespace {

// The impulse queues and the step's input arrays are created with this same size, so one frame's
// full queue fits an empty input.
constexpr int32_t kImpulses = 4096;
constexpr int32_t kProbes = 1024;

// ---- The "FireProcess" task ----

float WordFloat(uint64_t word) {
    // Job words are 64 bits wide and carry a float as its bit pattern in the low half: 1.0f
    // travels as 0x3F800000. memcpy moves the bits without breaking the aliasing rules.
    const uint32_t bits = uint32_t(word);
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

template <class T>
T* JobBuffer(const oxFwJob& job, uint32_t index) {
    return index < job.bufferCount ? reinterpret_cast<T*>(job.buffers[index].address) : nullptr;
}

class CFireProcessTask final : public oxFwTask {
  public:
    void Prepare() override {}
    // The kind is the last parameter word; each kind touches only the brushes, contacts or probe copies of
    // its own chunk.
    void Execute() override {
        // The kind is read from the last word, so a job without words must stop here or the index
        // below would wrap.
        if (!owner || owner->argCount == 0) return;
        const oxFwJob& job = *owner;
        const uint64_t* a = job.args;
        // The stages have different word counts, so the kind sits last, where it is found without
        // knowing the layout. Each case first checks that its own words are there: a brush step
        // needs count, dt and kind, hence 3.
        switch (a[job.argCount - 1]) {
            case 0:  // brush step: work entries, count, dt
                if (job.argCount < 3) return;
                if (auto* work = JobBuffer<CFireBrushWork>(job, 0))
                    for (uint64_t i = 0; i < a[0]; ++i)
                        if (work[i].brush) FireBrushStep(*work[i].brush, WordFloat(a[1]));
                break;
            case 1:  // fire impulses: members, clusters, impulses; cluster count, impulse count, dt
            case 3:  // water impulses
                if (job.argCount < 4) return;
                // Fire and water share one routine and one layout; the last argument is true for
                // kind 3, water. The dt word is in the job but is not read here.
                FireApplyImpulses(JobBuffer<CFireBrushWork>(job, 0), JobBuffer<CFireClusterRecord>(job, 1),
                                  int32_t(a[0]), JobBuffer<CFireImpulse>(job, 2), int32_t(a[1]),
                                  a[job.argCount - 1] == 3);
                break;
            case 2:  // contact transfers: contacts; count, dt
                if (job.argCount < 3) return;
                if (auto* contacts = JobBuffer<CFireContactRecord>(job, 0))
                    for (uint64_t i = 0; i < a[0]; ++i)
                        FireContactTransfer(contacts[i], WordFloat(a[1]));
                break;
            case 7:  // probes: members, clusters, this job's probe copies; cluster count, probe count
                if (job.argCount < 3) return;
                FireProbe(JobBuffer<CFireBrushWork>(job, 0), JobBuffer<CFireClusterRecord>(job, 1),
                          int32_t(a[0]), JobBuffer<CFireProbe>(job, 2), int32_t(a[1]));
                break;
            case 8:  // grid zones: no brush has a burning grid yet, so none is produced
            default:
                break;
        }
    }
    void Finish() override {}
};

oxFwTask* NewFireProcessTask() {
    return new CFireProcessTask;
}

// The name must match the one OnEngineStart loads into the job records.
oxBuiltInTask g_FireProcessTask{"FireProcess", NewFireProcessTask};

// The counterpart of WordFloat: what is packed here is unpacked in Execute.
uint32_t FloatWord(float value) {
    uint32_t word;
    std::memcpy(&word, &value, sizeof(word));
    return word;
}

void PushWord(oxFwJob* job, uint64_t word) {
    // A fire job holds at most four words: a push is never refused.
    static_cast<void>(JobPushArg(job, word));
}

void PushBuffer(oxFwJob* job, const void* address) {
    JobPushBuffer(job, oxFwBuffer{reinterpret_cast<uintptr_t>(address), 0, 3});
}

template <class T>
bool Make(FireArray<T>& array, int32_t capacity) {
    // When the allocation fails, capacity and count are both 0, so loops over the array find
    // nothing.
    array.items = static_cast<T*>(MemAlloc(sizeof(T) * size_t(capacity)));
    array.capacity = array.items ? capacity : 0;
    array.count = 0;
    return array.items != nullptr;
}

template <class T>
void Free(FireArray<T>& array) {
    MemFree(array.items);
    // Back to the empty state, so no stale pointer is left and a later start can make the array
    // again.
    array = {};
}

Vec4 RowTimes(const Vec4& v, const Mat44& m) {
    // Row vector times matrix, with the translation in row 3: a point needs w = 1 to be moved by
    // it.
    return {v.x * m.r[0].x + v.y * m.r[1].x + v.z * m.r[2].x + v.w * m.r[3].x,
            v.x * m.r[0].y + v.y * m.r[1].y + v.z * m.r[2].y + v.w * m.r[3].y,
            v.x * m.r[0].z + v.y * m.r[1].z + v.z * m.r[2].z + v.w * m.r[3].z,
            v.x * m.r[0].w + v.y * m.r[1].w + v.z * m.r[2].w + v.w * m.r[3].w};
}

// Each half-extent of the box made at least 0.4 around its centre.
void WidenBox(Vec4& lo, Vec4& hi) {
    float* los[3] = {&lo.x, &lo.y, &lo.z};
    float* his[3] = {&hi.x, &hi.y, &hi.z};
    for (int32_t a = 0; a < 3; ++a) {
        const float centre = 0.5f * (*los[a] + *his[a]);
        const float half = 0.5f * (*his[a] - *los[a]);
        // Gives thin boxes, such as a decal's, some depth to be hit in. An axis from 1.0 to 1.2
        // has centre 1.1 and half 0.1, and becomes 0.7 to 1.5; one from 0 to 2 is left alone.
        if (half < 0.4f) *los[a] = centre - 0.4f, *his[a] = centre + 0.4f;
    }
}

// The box enclosing the eight corners of lo..hi transformed by m.
void EnclosingBox(const Vec4& lo, const Vec4& hi, const Mat44& m, Vec4& outMin, Vec4& outMax) {
    for (int32_t i = 0; i < 8; ++i) {
        // The three low bits of i choose the corner: i = 5 (binary 101) takes hi.x, lo.y and hi.z.
        const Vec4 corner = {(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z, 1.0f};
        const Vec4 p = RowTimes(corner, m);
        // The first corner seeds both results, so the outputs need no starting value from the
        // caller.
        if (i == 0) {
            outMin = outMax = p;
            continue;
        }
        outMin = {p.x < outMin.x ? p.x : outMin.x, p.y < outMin.y ? p.y : outMin.y,
                  p.z < outMin.z ? p.z : outMin.z, 1.0f};
        outMax = {p.x > outMax.x ? p.x : outMax.x, p.y > outMax.y ? p.y : outMax.y,
                  p.z > outMax.z ? p.z : outMax.z, 1.0f};
    }
    outMin.w = outMax.w = 1.0f;
}

bool Inside(const Vec4& p, const Vec4& lo, const Vec4& hi) {
    return p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y && p.z >= lo.z && p.z <= hi.z;
}

}  // namespace

oxBuiltInTask& FireProcessBuiltInTask() {
    return g_FireProcessTask;
}

// Splits n items into at most four runs of equal size, the last one possibly shorter, and returns
// how many there are. For n = 10 the size is 3 and the runs hold 3, 3, 3 and 1; for n = 5 the size
// is 2 and three runs hold 2, 2 and 1. Entries of first and count past the returned number are not
// written.
int32_t FireChunks(int32_t n, int32_t first[4], int32_t count[4]) {
    if (n <= 0) return 0;
    const int32_t c = (n + 3) / 4;
    int32_t jobs = 0;
    for (int32_t k = 0; k < 4; ++k) {
        const int32_t begin = k * c;
        const int32_t end = (k + 1) * c < n ? (k + 1) * c : n;
        if (begin >= end) break;
        first[jobs] = begin;
        count[jobs] = end - begin;
        ++jobs;
    }
    return jobs;
}

// ---- Life ----

CFireBrushManager::CFireBrushManager() : CManagerInterface(kManagerId, "g_FireBrushManager", true) {
    for (int32_t i = kBrushes - 1; i >= 0; --i) {
        brushes_[i].poolNext = free_;
        free_ = &brushes_[i];
    }
}

// Harmless after a regular shutdown, since OnEngineTerm returns at once when nothing is started.
CFireBrushManager::~CFireBrushManager() {
    OnEngineTerm();
}

void CFireBrushManager::OnEngineCreate() {
    for (CFireBrushHandler*& handler : handlers_)
        handler = nullptr;
    handlers_[0] = &plain_;
    handlers_[2] = &FireObjectBrushHandler();
    // installed_ is kept apart from handlers_ so that a handler installed before the engine was
    // created survives the clearing above.
    for (int32_t k = 0; k < kHandlers; ++k)
        if (installed_[k]) handlers_[k] = installed_[k];
    for (CFireBrushHandler* handler : handlers_)
        if (handler) handler->Init(&nodes_);
}

// Replaces the handler of a kind, or removes it with null. Kinds 0 and 2 are refused because the
// manager supplies them itself. The lock keeps the fire thread from walking handlers_ while an
// entry changes. The handler is not owned and must live until it is replaced or the manager has
// finished with it.
void CFireBrushManager::InstallHandler(uint32_t kind, CFireBrushHandler* handler) {
    if (kind >= uint32_t(kHandlers) || kind == 0 || kind == 2) return;
    std::lock_guard<compat::CriticalSection> hold(FireSchedulingLock());
    if (CFireBrushHandler* old = handlers_[kind]; old && old != handler) {
        // A handler is stopped before it is terminated, and the new one goes through the same
        // calls the engine would have made by now: Init, then Start if the manager is already
        // started.
        if (started_) old->Stop();
        old->Term();
    }
    installed_[kind] = handler;
    handlers_[kind] = handler;
    if (!handler) return;
    handler->Init(&nodes_);
    if (started_) handler->Start();
}

void CFireBrushManager::OnEngineDestroy() {
    for (CFireBrushHandler* handler : handlers_)
        if (handler) handler->Term();
}

void CFireBrushManager::OnEngineStart() {
    if (started_) return;
    // Emptied before registered_ is created on it and before the handlers start, as they draw
    // their list nodes from this pool.
    nodes_.Reset();
    bool made = registered_.Create(&nodes_) && clustering_.Create();
    // made stands last in these lines, so a failure in an earlier line does not skip the arrays of
    // the later ones.
    made = Make(brushWork_, 4096) && made;
    made = Make(fireInput_, kImpulses) && Make(waterInput_, kImpulses) && made;
    made = Make(fireMembers_, 4096) && Make(waterMembers_, 4096) && Make(probeMembers_, 4096) && made;
    made = Make(fireClusters_, 8192) && Make(waterClusters_, 8192) && Make(probeClusters_, 1024) && made;
    made = Make(probeStaging_, kProbes) && Make(probeInput_, kProbes) && Make(probeCopies_, 4 * kProbes) &&
           Make(probeResults_, kProbes) && made;
    made = Make(contacts_, 8192) && made;
    made = Make(publishedZones_, 4096) && Make(threadZones_, 4096) && Make(zoneOutput_, 8192) && made;
    made = Make(zoneRequests_, 4096) && made;
    made = FireImpulseQueue().Create(kImpulses) && WaterImpulseQueue().Create(kImpulses) && made;
    if (!made)
        LogLine("ERROR Fire brush manager: the work arrays could not be had; fire requests are dropped\n");
    for (CFireBrushHandler* handler : handlers_)
        if (handler) handler->Start();
    // Without a framework, or for a slot that cannot be had, there is no record to post, and
    // PostSet does that share of the work itself.
    if (g_oxFramework)
        for (auto& set : jobs_)
            for (oxTaskModule*& record : set) {
                record = FindFreeTaskModuleSlot(g_oxFramework->TaskModuleTable());
                if (record) static_cast<void>(TaskModuleLoadBuiltIn(record, "FireProcess"));
            }
    std::memset(posted_, 0, sizeof(posted_));
    for (int32_t& n : added_)
        n = 0;
    removed_ = 0;
    pendingAddCount_ = pendingRemoveCount_ = 0;
    nextProbeId_ = 0;
    steps_.store(0);
    activeHeart_ = nullptr;
    wakes_ = 0;
    mostRegistered_ = 0;
    impulsesQueued_ = probesAnswered_ = 0;
    sinceLog_ = 0.0f;
    lastClusters_ = lastContacts_ = lastJobs_ = lastFireImpulses_ = lastWaterImpulses_ = lastProbes_ = 0;
    viewer_ = {0, 0, 0, 1};
    stop_.store(false);
    // idle starts set because no step is running yet: the first Exchange waits on it and would
    // otherwise block for good. wake starts unset, so the thread sleeps until an exchange wakes
    // it.
    wake_ = std::make_unique<compat::Event>(true, false, "FireBrush wake");
    idle_ = std::make_unique<compat::Event>(true, true, "FireBrush idle");
    thread_ = std::make_unique<compat::Thread>();
    started_ = true;
    // Started last, when the arrays, job records and events the thread uses are all in place. If
    // it fails, Exchange still runs but neither waits nor wakes.
    if (!thread_->Start(&CFireBrushManager::ThreadProc, this, "FireBrush Scheduling Thread"))
        LogLine(
            "ERROR Fire brush manager: the FireBrush Scheduling Thread could not start; no fire step runs\n");
}

void CFireBrushManager::StopThread() {
    if (!thread_) return;
    {
        std::lock_guard<compat::CriticalSection> hold(FireSchedulingLock());
        // Set under the lock, which the thread holds while it steps. A running step therefore
        // finishes first, and a thread that has just woken sees the flag before it begins another.
        // wake is needed because the thread may be asleep.
        stop_.store(true, std::memory_order_release);
        if (wake_) wake_->Set();
    }
    if (thread_->Started()) thread_->Join();
    thread_.reset();
    // No step can follow, so anything still waiting for the thread to be idle is let go.
    if (idle_) idle_->Set();
}

// Tears down in the reverse order of use: first the thread that posts jobs, then the jobs still
// running, then their records, the handlers and finally the arrays the jobs pointed into. A second
// call does nothing.
void CFireBrushManager::OnEngineTerm() {
    if (!started_) return;
    StopThread();
    for (int32_t set = 0; set < kJobSets; ++set)
        WaitSet(set);
    for (auto& set : jobs_)
        for (oxTaskModule*& record : set) {
            if (!record) continue;
            TaskModuleUnload(record);
            JobRelease(record);
            record = nullptr;
        }
    for (CFireBrushHandler* handler : handlers_)
        if (handler) handler->Stop();
    if (hooks.logSteps && hooks.logSteps())
        LogLine("Fire brush manager: %u steps, %d registered at most, %u impulses, %u probes answered\n",
                Steps(), mostRegistered_, impulsesQueued_, probesAnswered_);
    registered_.Destroy();
    clustering_.Destroy();
    Free(brushWork_);
    Free(fireInput_), Free(waterInput_);
    Free(fireMembers_), Free(waterMembers_), Free(probeMembers_);
    Free(fireClusters_), Free(waterClusters_), Free(probeClusters_);
    Free(probeStaging_), Free(probeInput_), Free(probeCopies_), Free(probeResults_);
    Free(contacts_);
    Free(publishedZones_), Free(threadZones_), Free(zoneOutput_);
    Free(zoneRequests_);
    FireImpulseQueue().Destroy();
    WaterImpulseQueue().Destroy();
    pendingAddCount_ = pendingRemoveCount_ = 0;
    wake_.reset();
    idle_.reset();
    started_ = false;
}

// Resets the handlers' state and leaves the thread, arrays and registered brushes as they are. The
// lock keeps this from cutting into a step.
void CFireBrushManager::OnEngineQuit() {
    std::lock_guard<compat::CriticalSection> hold(FireSchedulingLock());
    for (CFireBrushHandler* handler : handlers_)
        if (handler) handler->Reset();
}

// The scheduling lock is not held here, so a handler's Update can run beside a fire step and must
// not touch what the step owns.
void CFireBrushManager::UpdatePass3() {
    if (!Running()) return;
    for (CFireBrushHandler* handler : handlers_)
        if (handler) handler->Update();
}

void CFireBrushManager::OnBankLoaded(CResourceBank* bank) {
    for (CFireBrushHandler* handler : handlers_)
        if (handler) handler->BankLoaded(bank);
}

void CFireBrushManager::OnBankUnloading(CResourceBank* bank) {
    for (CFireBrushHandler* handler : handlers_)
        if (handler) handler->BankUnloading(bank);
    if (g_HeartLink) {
        // The hearts' clusters may name pools of the bank: forgotten before it goes.
        std::lock_guard<compat::CriticalSection> hold(FireSchedulingLock());
        g_HeartLink->ClearClusters();
        // The step must not publish into a heart whose clusters were just cleared; the next
        // exchange asks the link for the active heart again.
        activeHeart_ = nullptr;
    }
}

bool CFireBrushManager::Running() const {
    const uint32_t state = hooks.flowState ? hooks.flowState() : 0;
    // An unset hook counts as paused, so no step runs before the hooks are installed.
    const bool paused = hooks.paused ? hooks.paused() : true;
    return (state == 3 || state == 6) && !paused;
}

void CFireBrushManager::LogLine(const char* format, ...) const {
    if (!hooks.log) return;
    char line[320];
    va_list args;
    va_start(args, format);
    // Lines longer than 319 characters are cut; the terminator is still written.
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    hooks.log(line);
}

// ---- Brushes ----

CFireBrushState* CFireBrushManager::AllocFireBrushState() {
    if (!free_) return nullptr;
    CFireBrushState* state = free_;
    free_ = state->poolNext;
    state->poolNext = nullptr;
    state->Reset();
    ++inUse_;
    return state;
}

void CFireBrushManager::FreeFireBrushState(CFireBrushState* state) {
    // A state with a next pointer is already on the free list, since allocation clears that
    // pointer.
    if (!state || state < brushes_ || state >= brushes_ + kBrushes || state->poolNext) return;
    // The last entry of the free list has a null next pointer, just like a state in use, so only a
    // walk tells the two apart.
    for (CFireBrushState* f = free_; f; f = f->poolNext)
        if (f == state) return;  // freed twice
    state->poolNext = free_;
    free_ = state;
    --inUse_;
}

void CFireBrushManager::ResetBrushCells(CFireBrushState* state, int32_t buffer, bool keepFuel,
                                        bool allBurning, bool notify) {
    (void)keepFuel, (void)notify;
    if (!state || buffer < 0 || buffer > 1) return;
    // The elements are shared by both buffers, and a registered brush's belong to the fire step: they are
    // never reset while a step runs.
    // Only the main thread changes the registered list, so it may read it unlocked.
    const bool registered = registered_.Contains(state);
    // A brush that is merely queued is not yet seen by the step and is reset without waiting for
    // it.
    if (registered) FireSchedulingLock().Enter();
    ResetBrushBuffer(*state, buffer, false, allBurning, false);
    if (registered) FireSchedulingLock().Leave();
    // Numbered relative to sequence: buffer 0 is the one the step reads, 1 the one the game
    // writes. With sequence 0, buffer 1 marks index 1.
    state->buffers[(state->sequence + uint32_t(buffer)) & 1u].changed = 1;
}

bool CFireBrushManager::QueueBrushAdd(CFireBrushState* state) {
    // Slots that were cancelled, and are null, still count against the limit until the next
    // exchange empties the queue.
    if (!state || pendingAddCount_ >= kQueue) return false;
    for (int32_t i = 0; i < pendingAddCount_; ++i)
        if (pendingAdd_[i] == state) return false;
    pendingAdd_[pendingAddCount_++] = state;
    // Counts requests when they are queued, so an addition cancelled before the exchange is still
    // in the total.
    ++added_[state->kind < 8 ? state->kind : 7];
    return true;
}

bool CFireBrushManager::QueueBrushRemove(CFireBrushState* state) {
    if (!state) return false;
    // A waiting addition is cancelled even when the removal itself is then refused. The slot is
    // nulled instead of closed up, and Exchange skips it. A brush added and then removed in one
    // frame thus never gets registered, while one removed and then added again ends up registered.
    for (int32_t i = 0; i < pendingAddCount_; ++i)
        if (pendingAdd_[i] == state) pendingAdd_[i] = nullptr;
    for (int32_t i = 0; i < pendingRemoveCount_; ++i)
        if (pendingRemove_[i] == state) return false;
    if (pendingRemoveCount_ >= kQueue) return false;
    pendingRemove_[pendingRemoveCount_++] = state;
    ++removed_;
    return true;
}

void CFireBrushManager::UnregisterBrush(CFireBrushState* state, bool lock) {
    if (!state) return;
    if (lock) FireSchedulingLock().Enter();
    // With lock set, the caller wants the brush gone now, waiting addition included. Exchange
    // passes false because it already holds the lock and because an addition queued after the
    // removal must stay: it is applied right after.
    if (lock)
        for (int32_t i = 0; i < pendingAddCount_; ++i)
            if (pendingAdd_[i] == state) pendingAdd_[i] = nullptr;
    // The handler is told only when the brush really was registered. It is looked up by kind, so
    // kind must not change between registration and removal, or the wrong handler would be told.
    if (registered_.Remove(state))
        if (CFireBrushHandler* handler = Handler(state->kind)) handler->OnUnregister(state);
    if (lock) FireSchedulingLock().Leave();
}

void CFireBrushManager::Summary(char* out, size_t size) const {
    char kinds[160] = "";
    size_t used = 0;
    int32_t total = 0;
    for (uint32_t kind = 0; kind < 8; ++kind) {
        // Summed before the skip below. If the text of the kinds runs out of room, the loop ends
        // there and later kinds are missing from the total as well as from the list.
        total += added_[kind];
        if (!added_[kind]) continue;
        const int n = std::snprintf(kinds + used, sizeof(kinds) - used, "%skind %u: %d", used ? ", " : "",
                                    kind, added_[kind]);
        if (n < 0 || size_t(n) >= sizeof(kinds) - used) break;
        used += size_t(n);
    }
    std::snprintf(out, size, "Fire brushes: %d added (%s), %d removed", total, used ? kinds : "none",
                  removed_);
}

// ---- Queries and requests ----

bool CFireBrushManager::QueryFire(const Vec4& position, float radius, float minPower, float& power,
                                  uint32_t mask) const {
    // Searches the zones the last exchange published, so the answer does not change within a
    // frame. The first zone that matches wins, not the strongest. mask names zone flags to leave
    // out: 4 skips every zone that carries flag 4. A zone whose power equals minPower does not
    // count, and on a miss power is 0.
    power = 0.0f;
    for (const CFireZone& zone : publishedZones_) {
        if ((zone.flags & mask) != 0 || !(zone.power > minPower)) continue;
        const Vec4 lo = {zone.localBounds[0].x - radius, zone.localBounds[0].y - radius,
                         zone.localBounds[0].z - radius, 1.0f};
        const Vec4 hi = {zone.localBounds[1].x + radius, zone.localBounds[1].y + radius,
                         zone.localBounds[1].z + radius, 1.0f};
        Vec4 worldLo, worldHi;
        // The radius widens the box in the zone's own frame. A rotated box has an enclosing world
        // box larger than itself, so this test can only rule a position out; the test in local
        // space below decides.
        EnclosingBox(lo, hi, zone.world, worldLo, worldHi);
        if (!Inside(position, worldLo, worldHi)) continue;
        if (!Inside(RowTimes(position, zone.inverse), lo, hi)) continue;
        power = zone.power;
        return true;
    }
    return false;
}

bool CFireBrushManager::QueueFireImpulse(const Vec4& boxMin, const Vec4& boxMax, const Vec4& centre,
                                         float power) {
    // The leading colons reach the free function; without them the lookup would stop at this
    // member of the same name.
    return ::QueueFireImpulse(Aabb{boxMin, boxMax}, centre, power);
}

bool CFireBrushManager::QueueWaterImpulse(const Vec4& boxMin, const Vec4& boxMax, const Vec4& centre,
                                          float power) {
    return ::QueueWaterImpulse(Aabb{boxMin, boxMax}, centre, power);
}

bool CFireBrushManager::AddFireProbe(const uint32_t shapeA[8], const uint32_t shapeB[8], const Mat44& matrix,
                                     uint32_t& id, uint32_t flags) {
    // The id is the caller's key for the answer. The probe waits in staging for the next exchange,
    // is worked on by the step that follows, and its answer is readable after the exchange after
    // that.
    id = nextProbeId_++;
    CFireProbe probe;
    // A null shape leaves the probe's default words in place.
    if (shapeA) std::memcpy(probe.shapeA, shapeA, sizeof(probe.shapeA));
    if (shapeB) std::memcpy(probe.shapeB, shapeB, sizeof(probe.shapeB));
    probe.matrix = matrix;
    probe.id = id;
    probe.flags = flags;
    probeStaging_.Append(probe);
    return true;
}

bool CFireBrushManager::GetFireProbeResult(uint32_t id, uint8_t& found, Vec4& position, float& power) const {
    // False means the last exchange brought back no probe of that id. True with found 0 means the
    // probe came back without any fire. An answer stays for one exchange and is then replaced, so
    // it has to be collected in time.
    for (const CFireProbe& probe : probeResults_)
        if (probe.id == id) {
            found = probe.found;
            position = probe.resultPosition;
            power = probe.resultPower;
            return true;
        }
    return false;
}

// ---- The exchange ----

void CFireBrushManager::Exchange() {
    if (!started_) return;
    Vec4 camera;
    if (hooks.camera && hooks.camera(camera)) viewer_ = camera;
    const bool paused = hooks.paused ? hooks.paused() : true;
    bool logNow = false;
    // The previous step must be over before its results are taken and its inputs refilled. Here
    // the main thread pays for a step that outlasts the frame.
    if (idle_ && thread_ && thread_->Started()) idle_->Wait();
    {
        std::lock_guard<compat::CriticalSection> hold(FireSchedulingLock());
        // Removals come before additions so that a brush removed and queued again in the same
        // frame ends up registered.
        for (int32_t i = 0; i < pendingRemoveCount_; ++i)
            UnregisterBrush(pendingRemove_[i], false);
        pendingRemoveCount_ = 0;
        for (int32_t i = 0; i < pendingAddCount_; ++i) {
            CFireBrushState* brush = pendingAdd_[i];
            if (!brush || registered_.Contains(brush)) continue;
            registered_.Append(brush);  // a full node pool leaves it out
            if (CFireBrushHandler* handler = Handler(brush->kind)) handler->OnRegister(brush);
        }
        pendingAddCount_ = 0;
        if (registered_.Count() > mostRegistered_) mostRegistered_ = registered_.Count();
        // Swaps the buffers: the one the game just wrote becomes the one the step reads. From
        // sequence 0 the game wrote index (0 - 1) & 1 = 1, and the new sequence 1 makes the step
        // read index 1. While paused nothing is flipped, as no step will read.
        if (!paused)
            for (int32_t i = 0; i < registered_.Count(); ++i)
                registered_.Items()[i]->sequence = 1u - (registered_.Items()[i]->sequence & 1u);

        // The frame's requests go to the next step; the last step's results come to the main thread.
        CImpulseQueue* queues[2] = {&FireImpulseQueue(), &WaterImpulseQueue()};
        FireArray<CFireImpulse>* inputs[2] = {&fireInput_, &waterInput_};
        for (int32_t q = 0; q < 2; ++q) {
            const uint32_t n = queues[q]->Count();
            for (uint32_t i = 0; i < n; ++i) {
                const CImpulseRecord& r = queues[q]->Records()[i];
                CFireImpulse impulse;
                impulse.boxMin = r.box.min;
                impulse.boxMax = r.box.max;
                impulse.centre = r.centre;
                impulse.power = r.strength;
                // Appended, not replaced: the step empties the inputs, so impulses from frames
                // without a step wait here together.
                inputs[q]->Append(impulse);
            }
            (q == 0 ? lastFireImpulses_ : lastWaterImpulses_) += int32_t(n);
            if (q == 0) impulsesQueued_ += n;
            queues[q]->Clear();
        }
        for (const CFireProbe& probe : probeInput_)
            if (probe.found) ++probesAnswered_;
        // The answered probes are saved before the next line overwrites them with the new ones;
        // the other order would lose every answer.
        probeResults_.CopyFrom(probeInput_);
        probeInput_.CopyFrom(probeStaging_);
        lastProbes_ += probeStaging_.count;
        probeStaging_.Clear();
        // Queries read this copy, so the step may rebuild threadZones_ while the main thread is
        // searching.
        publishedZones_.CopyFrom(threadZones_);

        // Every handler finishes its Exchange before the first PostExchange, so the later pass may
        // rely on all of them having exchanged.
        for (CFireBrushHandler* handler : handlers_)
            if (handler) handler->Exchange();
        for (CFireBrushHandler* handler : handlers_)
            if (handler) handler->PostExchange();
        // The active heart takes the step's clusters and lights the frame with them.
        activeHeart_ = g_HeartLink ? g_HeartLink->ActiveHeart() : nullptr;
        if (activeHeart_) {
            // The sides are swapped first so that the lights are made from what the finished step
            // wrote, while the coming step writes the other side.
            g_HeartLink->SwapSides(activeHeart_);
            g_HeartLink->UpdateLights(activeHeart_, registered_);
        }

        // Time adds up only while the game runs, so the line appears about once per second of game
        // time.
        if (Running() && hooks.frameStep) {
            sinceLog_ += hooks.frameStep();
            logNow = sinceLog_ >= 1.0f;
        }
        if (logNow && hooks.logSteps && hooks.logSteps()) {
            LogLine(
                "Fire step %u: %d registered, %d clusters, %d contacts, %d jobs, impulses %d/%d, probes %d, "
                "burning %d\n",
                Steps(), registered_.Count(), lastClusters_, lastContacts_, lastJobs_, lastFireImpulses_,
                lastWaterImpulses_, lastProbes_, lastBurning_);
        }
        // Cleared every second even when logging is off, so that switching it on shows one
        // second's counts and not the whole session's.
        if (logNow) {
            sinceLog_ = 0.0f;
            lastFireImpulses_ = lastWaterImpulses_ = lastProbes_ = 0;
        }
    }
    if (Running() && wake_ && thread_ && thread_->Started()) {
        // Written while the thread is idle; the step and its jobs read it without a lock.
        threadStep_ = hooks.frameStep ? hooks.frameStep() : 0.0f;
        ++wakes_;
        // Must come before wake is set. In the other order a short step could finish and set idle
        // first, this reset would then wipe that out, and the next exchange would wait forever.
        idle_->Reset();
        wake_->Set();
    }
}

// ---- The fire thread ----

uint32_t CFireBrushManager::ThreadProc(void* self) {
    auto& manager = *static_cast<CFireBrushManager*>(self);
    if (manager.stop_.load(std::memory_order_acquire)) return 0;
    while (!manager.stop_.load(std::memory_order_acquire)) {
        manager.wake_->Wait();
        // Reset before the step, so a wake that arrives while the step runs is kept for the next
        // round.
        manager.wake_->Reset();
        {
            std::lock_guard<compat::CriticalSection> hold(FireSchedulingLock());
            // Looked at again under the lock because StopThread uses the same event to end the
            // sleep; without this a shutdown would run one more step.
            if (manager.stop_.load(std::memory_order_acquire)) break;
            manager.Step();
        }
        // Signalled after the lock is released, so a waiting Exchange can take it straight away.
        manager.idle_->Set();
    }
    // The break above skips the signal inside the loop, so it is given here as well.
    manager.idle_->Set();
    return 0;
}

int32_t CFireBrushManager::PostSet(int32_t set, int32_t n,
                                   void (*fill)(CFireBrushManager&, oxFwJob*, int32_t, int32_t, int32_t)) {
    // Splits n items into chunks and has fill describe each as a job: fill gets the job, its
    // index, the chunk's first item and its length. The records of a set are reused, so WaitSet
    // must have been called for the set before it is posted again. With n = 0 nothing is posted.
    int32_t first[4], count[4];
    const int32_t jobs = FireChunks(n, first, count);
    for (int32_t k = 0; k < jobs; ++k) {
        oxFwJob local;
        oxTaskModule* record = jobs_[set][k];
        oxFwJob* job = record && record->task ? static_cast<oxFwJob*>(record) : &local;
        // The record still holds the words and buffers of its last posting, and the kind is found
        // by position from the end, so leftovers would spoil it.
        JobClearArgs(job);
        fill(*this, job, k, first[k], count[k]);
        if (jobObserver) jobObserver(jobObserverContext, set, k, *job);
        if (job != &local && g_oxFramework && g_oxFramework->PostJob(job)) {
            // Marks the record for WaitSet. Work that ran on this thread is already done and stays
            // unmarked.
            posted_[set][k] = 1;
        } else {
            // No worker to take it: the work runs here.
            CFireProcessTask task;
            // Execute reads its words and buffers through owner, which the framework is not there
            // to set in this case.
            task.owner = job;
            task.Prepare(), task.Execute(), task.Finish();
        }
        ++lastJobs_;
    }
    return jobs;
}

// Collects the records actually posted and clears their marks, so waiting twice, or for a set that
// ran here, returns at once.
void CFireBrushManager::WaitSet(int32_t set) {
    oxFwJob* waiting[kJobsPerSet];
    uint32_t n = 0;
    for (int32_t k = 0; k < kJobsPerSet; ++k)
        if (posted_[set][k]) {
            waiting[n++] = jobs_[set][k];
            posted_[set][k] = 0;
        }
    if (n) ThreadPoolWaitAll(n, waiting);
}

namespace {

// The members of the clusters of each job's chunk lie after the preceding jobs' members.
void CopyClusters(const CFireClustering& clustering, FireArray<CFireClusterRecord>& clusters,
                  FireArray<CFireBrushWork>& members) {
    clusters.Clear();
    members.Clear();
    for (int32_t c = 0; c < clustering.ClusterCount(); ++c) {
        const CFireCluster& cluster = clustering.Clusters()[c];
        CFireClusterRecord record;
        record.bounds[0] = cluster.bounds[0];
        record.bounds[1] = cluster.bounds[1];
        record.memberCount = uint32_t(cluster.memberCount);
        // Stops before the members are copied, so the member array holds no members of a cluster
        // that was left out and MembersBefore still adds up.
        if (!clusters.Append(record)) break;
        for (int32_t m = 0; m < cluster.memberCount; ++m)
            members.Append(*clustering.Members()[cluster.firstMember + m]);
    }
}

// Where job k's slice of a member array starts: after the members of the clusters before its chunk.
int32_t MembersBefore(const FireArray<CFireClusterRecord>& clusters, int32_t firstCluster) {
    // With clusters of 3, 2 and 4 members, a chunk starting at cluster 2 finds its members from
    // index 3 + 2 = 5.
    int32_t sum = 0;
    for (int32_t c = 0; c < firstCluster; ++c)
        sum += int32_t(clusters.items[c].memberCount);
    return sum;
}

}  // namespace

void CFireBrushManager::Step() {
    const float dt = threadStep_;
    lastJobs_ = 0;

    // 1. The brushes, with the counts the clustering reads copied before the brush step may change them.
    brushWork_.Clear();
    for (int32_t i = 0; i < registered_.Count(); ++i) {
        CFireBrushState* brush = registered_.Items()[i];
        const CFireBrushState::Buffer& b = brush->ReadBuffer();
        brushWork_.Append({brush, b.intact, b.burntOut, brush->cellCount});
    }
    // The fill functions are passed as plain function pointers and so cannot capture anything:
    // they reach the step's data through the manager passed in. This set is left running while the
    // clusters are built below.
    PostSet(kSetBrush, brushWork_.count,
            [](CFireBrushManager& m, oxFwJob* job, int32_t, int32_t first, int32_t n) {
                PushBuffer(job, m.brushWork_.items + first);
                PushWord(job, uint32_t(n));
                PushWord(job, FloatWord(m.threadStep_));
                PushWord(job, 0);
            });

    // 2-4. Keys, clusters and contacts, beside the brush step.
    clustering_.Build(brushWork_.items, brushWork_.count);
    lastClusters_ = clustering_.ClusterCount();
    lastContacts_ = clustering_.ContactCount();

    // 5. The contacts for the transfer jobs.
    contacts_.Clear();
    for (int32_t c = 0; c < clustering_.ClusterCount(); ++c) {
        const CFireCluster& cluster = clustering_.Clusters()[c];
        for (int32_t i = 0; i < cluster.contactCount; ++i) {
            const CFireContact& contact = clustering_.Contacts()[cluster.firstContact + i];
            CFireContactRecord record;
            record.overlap[0] = contact.overlap[0];
            record.overlap[1] = contact.overlap[1];
            record.brushA = contact.a->brush;
            record.brushB = contact.b->brush;
            contacts_.Append(record);
        }
    }

    // 6-7. The brush step done, the contacts' transfers become fire impulses of this step.
    WaitSet(kSetBrush);
    // Read only after the wait above, since the brush jobs write these counters.
    lastBurning_ = 0;
    for (const CFireBrushWork& work : brushWork_) {
        const CFireBrushState::Buffer& b = work.brush->ReadBuffer();
        lastBurning_ += int32_t(b.heating + b.burning + b.cooling);
    }
    PostSet(kSetContact, contacts_.count,
            [](CFireBrushManager& m, oxFwJob* job, int32_t, int32_t first, int32_t n) {
                PushBuffer(job, m.contacts_.items + first);
                PushWord(job, uint32_t(n));
                PushWord(job, FloatWord(m.threadStep_));
                PushWord(job, 2);
            });
    WaitSet(kSetContact);
    // Transfers are put beside the impulses queued by the game, so fire jumping between touching
    // brushes acts in this same step. The records hold two transfers at most, and k < 2 keeps a
    // larger count inside the arrays.
    for (const CFireContactRecord& contact : contacts_)
        for (uint32_t k = 0; k < contact.transferCount && k < 2; ++k) {
            CFireImpulse impulse;
            impulse.boxMin = contact.overlap[0];
            impulse.boxMax = contact.overlap[1];
            impulse.centre = contact.transferCentre[k];
            impulse.power = contact.transferPower[k];
            fireInput_.Append(impulse);
        }

    // 8. Grid zones.
    zoneRequests_.Clear();
    for (int32_t i = 0; i < registered_.Count(); ++i) {
        CFireBrushState* brush = registered_.Items()[i];
        if (brush->kindWord & 2u) zoneRequests_.Append({0, 0, 0, brush});
    }
    PostSet(kSetZone, zoneRequests_.count,
            [](CFireBrushManager& m, oxFwJob* job, int32_t, int32_t first, int32_t n) {
                // Each request reserves width * height / 2 output slots, so a chunk starts after
                // the room of the requests before it: one of 8 by 4 reserves 16. The collecting
                // loop after the wait walks the same sums and must keep the same formula.
                int32_t reserved = 0;
                for (int32_t r = 0; r < first; ++r)
                    reserved += int32_t(m.zoneRequests_.items[r].widthLess1 *
                                        m.zoneRequests_.items[r].heightLess1 / 2);
                PushBuffer(job, m.zoneOutput_.items + (reserved < m.zoneOutput_.capacity ? reserved : 0));
                PushBuffer(job, m.zoneRequests_.items + first);
                PushWord(job, uint32_t(n));
                PushWord(job, 8);
            });
    WaitSet(kSetZone);
    threadZones_.Clear();
    {
        int32_t reserved = 0;
        for (const CFireZoneRequest& request : zoneRequests_) {
            const int32_t room = int32_t(request.widthLess1 * request.heightLess1 / 2);
            // Limited to the reserved room, so a count that is too large cannot take in the next
            // request's zones.
            const uint32_t produced = request.produced < uint32_t(room) ? request.produced : uint32_t(room);
            for (uint32_t z = 0; z < produced && reserved + int32_t(z) < zoneOutput_.capacity; ++z) {
                CFireZone zone = zoneOutput_.items[reserved + int32_t(z)];
                zone.owner.brush = request.brush;
                zone.flags = (request.brush->effectFlags & 64u) ? 4u : 0u;
                threadZones_.Append(zone);
            }
            reserved += room;
        }
    }

    // 9-10. Fire, then water impulses, over the clusters.
    struct ImpulseStage {
        int32_t set;
        FireArray<CFireImpulse>* input;
        FireArray<CFireClusterRecord>* clusters;
        FireArray<CFireBrushWork>* members;
    };
    // Fire goes first and is waited for, so water acts on the elements as this step's fire left
    // them.
    const ImpulseStage stages[2] = {{kSetFire, &fireInput_, &fireClusters_, &fireMembers_},
                                    {kSetWater, &waterInput_, &waterClusters_, &waterMembers_}};
    for (const ImpulseStage& stage : stages) {
        if (stage.input->count == 0) continue;
        CopyClusters(clustering_, *stage.clusters, *stage.members);
        // The fill function below cannot capture the stage, so it is passed on through these
        // members. They stay valid until the wait, as both stages share them one after the other.
        impulseInput_ = stage.input;
        impulseClusters_ = stage.clusters;
        impulseMembers_ = stage.members;
        impulseKind_ = stage.set == kSetFire ? 1u : 3u;
        PostSet(stage.set, stage.clusters->count,
                [](CFireBrushManager& m, oxFwJob* job, int32_t, int32_t first, int32_t n) {
                    PushBuffer(job, m.impulseMembers_->items + MembersBefore(*m.impulseClusters_, first));
                    PushBuffer(job, m.impulseClusters_->items + first);
                    // Every job gets the whole impulse list but its own clusters: the work is
                    // divided by the brushes it changes, not by impulse.
                    PushBuffer(job, m.impulseInput_->items);
                    PushWord(job, uint32_t(n));
                    PushWord(job, uint32_t(m.impulseInput_->count));
                    PushWord(job, FloatWord(m.threadStep_));
                    PushWord(job, m.impulseKind_);
                });
        WaitSet(stage.set);
        // Emptied here and not in the exchange, which only adds to it.
        stage.input->Clear();
    }

    // 11. Probes: every job gets a copy of them all; the first job that finds fire for one wins.
    if (probeInput_.count > 0) {
        // The jobs write their answers into the probes, so each needs its own set. The copies lie
        // one after another and job k starts at k * count: with 10 probes, job 2 owns entries 20
        // to 29.
        probeCopies_.Clear();
        for (int32_t copy = 0; copy < 4; ++copy)
            for (const CFireProbe& probe : probeInput_)
                probeCopies_.Append(probe);
        CopyClusters(clustering_, probeClusters_, probeMembers_);
        PostSet(kSetProbe, probeClusters_.count,
                [](CFireBrushManager& m, oxFwJob* job, int32_t k, int32_t first, int32_t n) {
                    PushBuffer(job, m.probeMembers_.items + MembersBefore(m.probeClusters_, first));
                    PushBuffer(job, m.probeClusters_.items + first);
                    PushBuffer(job, m.probeCopies_.items + k * m.probeInput_.count);
                    PushWord(job, uint32_t(n));
                    PushWord(job, uint32_t(m.probeInput_.count));
                    PushWord(job, 7);
                });
        WaitSet(kSetProbe);
        // Walked in job order, and a probe already answered is left alone, so the result does not
        // depend on which job finished first.
        for (const CFireProbe& copy : probeCopies_) {
            if (!copy.found) continue;
            for (CFireProbe& probe : probeInput_)
                if (probe.id == copy.id && !probe.found) {
                    probe.resultPosition = copy.resultPosition;
                    probe.resultPower = copy.resultPower;
                    probe.found = 1;
                }
        }
    }

    // 12. The handlers' thread work; with an active heart they publish its clusters' burning elements.
    void* heart = g_HeartLink ? activeHeart_ : nullptr;
    // Cleared before any handler publishes, or the last contents would be mixed with this step's.
    if (heart) g_HeartLink->ClearWriteSide(heart);
    for (CFireBrushHandler* handler : handlers_)
        if (handler) {
            handler->ThreadUpdate(dt);
            // Called with a null heart too, so a handler must check it before publishing light.
            // ThreadUpdate comes first so that a handler publishes the state it has just brought
            // up to date.
            handler->ThreadPublish(0, heart, viewer_);
        }

    // 13. The burning boxes of the object parts the handlers just gathered, then one zone for every
    // burning brush that publishes its own.
    for (CFireBrushHandler* handler : handlers_) {
        const CFirePartRecord* parts = nullptr;
        const int32_t partCount = handler ? handler->StepParts(parts) : 0;
        for (int32_t p = 0; p < partCount; ++p) {
            const CFirePartRecord& part = parts[p];
            const CFireBrushState* brush = part.brush;
            // A brush with zone flag 2 gets its zones from the grid stage above and would
            // otherwise be listed twice.
            if (!brush || (brush->ReadBuffer().zoneFlags & 2u)) continue;
            const CFireBrushState::Buffer& b = brush->ReadBuffer();
            for (uint32_t k = 0; k < part.boxCount && k < 8; ++k) {
                CFireZone zone;
                Vec4 lo = part.boxes[k][0], hi = part.boxes[k][1];
                WidenBox(lo, hi);
                zone.localBounds[0] = lo;
                zone.localBounds[1] = hi;
                EnclosingBox(lo, hi, b.matrix, zone.worldBounds[0], zone.worldBounds[1]);
                // The box's summed power share, scaled by the material's maximum and averaged over
                // its elements: a sum of 3 over 4 elements with maximum 50 gives 37.5. An empty
                // box gets 0 instead of a division by zero.
                zone.power =
                    part.counts[k] ? part.power[k] * brush->material[0] / float(part.counts[k]) : 0.0f;
                zone.world = b.matrix;
                zone.inverse = b.inverse;
                zone.flags = b.zoneFlags | ((brush->effectFlags & 64u) ? 4u : 0u);
                zone.owner.brush = brush;
                zone.owner.part = p % 3;
                zone.owner.box = int32_t(k);
                threadZones_.Append(zone);
            }
        }
    }
    for (int32_t i = 0; i < registered_.Count(); ++i) {
        const CFireBrushState* brush = registered_.Items()[i];
        // Bits 4 and 8 mark brushes that publish one zone for the whole brush; object parts and
        // grids were handled above.
        if (!(brush->kindWord & 12u)) continue;
        const CFireBrushState::Buffer& b = brush->ReadBuffer();
        const uint32_t contributing = b.heating + b.burning + b.cooling;
        // No burning element means no zone, and it keeps the division below from having a zero
        // divisor.
        if (contributing == 0) continue;
        CFireZone zone;
        // Averaged over the burning elements alone: a power sum of 120 over 3 burning ones gives
        // 40, however many are still unlit.
        zone.power = b.powerSum / float(contributing);
        zone.owner.brush = brush;
        Vec4 lo = b.localBox[0], hi = b.localBox[1];
        WidenBox(lo, hi);
        zone.localBounds[0] = lo;
        zone.localBounds[1] = hi;
        EnclosingBox(lo, hi, b.matrix, zone.worldBounds[0], zone.worldBounds[1]);
        zone.world = b.matrix;
        zone.inverse = b.inverse;
        zone.flags = b.zoneFlags | ((brush->effectFlags & 64u) ? 4u : 0u);
        threadZones_.Append(zone);
    }
    // 14. The active heart's cluster jobs, one at a time.
    if (heart) g_HeartLink->RunClusterJobs(heart);
    // Counted last, so the number covers finished steps.
    steps_.fetch_add(1, std::memory_order_acq_rel);
}
