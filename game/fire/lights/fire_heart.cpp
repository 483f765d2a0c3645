/*
 * Groups the flame points of burning cells into at most eight light positions per omni pool, for a
 * fire heart whose zone holds the camera or a second point. A pool's place in the heart's key list
 * is the index of its cluster; spot pools map to spot groups the same way. Keys, inputs and
 * results exist twice, and SwapSides flips the side in use. Within a side, ClearWriteSide must
 * come before GetCluster collects points, and RunClusterJobs after it; the results are filled when
 * that returns.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "engine/platform/contract.h"
#include "engine/platform/jobs/framework.h"
#include "engine/platform/jobs/task.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/fire/fire_brush.h"
#include "game/fire/lights/fire_lights.h"
#include "game/lighting/lights/light_entity.h"
#include "game/objects/actors/blood_fire/actor_burner.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/object_host.h"
#include "game/world/zones/zone.h"

CFireHeartManager g_FireHeartManager;

namespace {

constexpr uint32_t kHeartClassKind = 0x80;
constexpr uint32_t kClusterJobKind = 6;
// Burning boxes closer than this to a heart's centre join it.
constexpr float kHeartReach = 1.0f;

// Job arguments are integers, so a float travels as its bit pattern: 1.0f becomes 0x3F800000. A
// plain conversion would turn 0.75 into 0.
uint32_t FloatWord(float value) {
    uint32_t word;
    std::memcpy(&word, &value, sizeof(word));
    return word;
}

// The job side of PostJob: it takes the points from buffer 0 and writes the result to buffer 1. Of
// the seven arguments it reads the count (0), the budget (5) and the kind, which must stay last. A
// job that does not match this layout is left without touching the result.
class CFireClusterTask final : public oxFwTask {
  public:
    void Prepare() override {}
    void Execute() override {
        if (!owner || owner->argCount < 7 || owner->bufferCount < 2) return;
        const oxFwJob& job = *owner;
        if (job.args[job.argCount - 1] != kClusterJobKind) return;
        const auto* points = reinterpret_cast<const CFireFlamePoint*>(job.buffers[0].address);
        auto* result = reinterpret_cast<CFireClusterResult*>(job.buffers[1].address);
        if (!points || !result) return;
        FireClusterPoints(points, uint32_t(job.args[0]), uint32_t(job.args[5]), *result);
    }
    void Finish() override {}
};

oxFwTask* NewFireClusterTask() {
    return new CFireClusterTask;
}

// CFireHeart::Enable loads the task by this name, so the two strings must stay the same.
oxBuiltInTask g_FireClusterTask{"FireCluster", NewFireClusterTask};

float DistanceSqXYZ(const Vec4& a, const Vec4& b) {
    const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return x * x + y * y + z * z;
}

}  // namespace

oxBuiltInTask& FireClusterBuiltInTask() {
    return g_FireClusterTask;
}

// Greedy clustering in one pass over the points, then a second pass for the radii. The outcome
// depends on the order of the points, because a heart's position moves with each point it takes.
void FireClusterPoints(const CFireFlamePoint* points, uint32_t count, uint32_t budget,
                       CFireClusterResult& result) {
    std::memset(&result, 0, sizeof(result));
    // A budget of 0 sets no limit of its own, and one above 8 is cut to the size of the arrays.
    const uint32_t most = std::min<uint32_t>(8u, budget == 0 ? 8u : budget);
    Vec4 weighted[8] = {};
    float weights[8] = {};
    for (uint32_t i = 0; i < count; ++i) {
        const CFireFlamePoint& p = points[i];
        // Points without power or elements are left out; a first point with no power would make
        // the mean below 0 / 0.
        if (p.value <= 0.0f || p.count == 0) continue;
        // The nearest heart within reach takes the point; else a new heart, or the nearest when full.
        int32_t best = -1;
        float bestD = 0.0f;
        for (uint32_t h = 0; h < result.heartCount; ++h) {
            const float d = DistanceSqXYZ(p.centre, result.positions[h]);
            if (best < 0 || d < bestD) best = int32_t(h), bestD = d;
        }
        // With no heart yet, best is -1 and heartCount is 0, which is below most, so a heart is
        // always created here and best is a valid index afterwards. Once the hearts are used up, a
        // point out of reach joins the nearest one all the same.
        if ((best < 0 || bestD > kHeartReach * kHeartReach) && result.heartCount < most) {
            best = int32_t(result.heartCount++);
            // The box starts at the point itself; from the zeroed result it would stretch to the
            // origin.
            result.boxes[best][0] = result.boxes[best][1] = p.centre;
        }
        const uint32_t h = uint32_t(best);
        weighted[h] = {weighted[h].x + p.centre.x * p.value, weighted[h].y + p.centre.y * p.value,
                       weighted[h].z + p.centre.z * p.value, 0.0f};
        weights[h] += p.value;
        // The position is the mean weighted by power: a point at x = 0 with value 1 and one at x =
        // 0.5 with value 3 put the heart at 0.375. A point at x = 2 is then 1.625 away and starts
        // a new heart if the budget allows.
        result.positions[h] = {weighted[h].x / weights[h], weighted[h].y / weights[h],
                               weighted[h].z / weights[h], 1.0f};
        result.power[h] += p.value;
        result.counts[h] += p.count;
        Vec4& lo = result.boxes[h][0];
        Vec4& hi = result.boxes[h][1];
        lo = {std::min(lo.x, p.centre.x), std::min(lo.y, p.centre.y), std::min(lo.z, p.centre.z), 1.0f};
        hi = {std::max(hi.x, p.centre.x), std::max(hi.y, p.centre.y), std::max(hi.z, p.centre.z), 1.0f};
    }
    // A heart reaches as far as its farthest box does.
    for (uint32_t i = 0; i < count; ++i) {
        // The radii need their own pass, since the positions are final only once every point has
        // been placed.
        const CFireFlamePoint& p = points[i];
        if (p.value <= 0.0f || p.count == 0) continue;
        for (uint32_t h = 0; h < result.heartCount; ++h) {
            const float d = std::sqrt(DistanceSqXYZ(p.centre, result.positions[h]));
            // Each heart within reach is widened, not just the one that took the point. A point
            // 0.5 away with 0.75 in spare[0] gives a radius of at least 1.25; points farther off
            // than the reach do not count, so a heart that had to take distant ones does not
            // swell.
            if (d <= kHeartReach + 1e-3f) result.radius[h] = std::max(result.radius[h], d + p.spare[0]);
        }
    }
    result.secondCount = result.heartCount;
}

// ---- The heart ----

CEntityClassDesc CFireHeart::s_ClassDesc = EntityClassDescOf<CFireHeart>(
    MakeClassCode("FIHS"), &g_FireHeartManager, kHeartClassKind, &CEntity::s_ClassDesc);

// Term sets both pointers to null after freeing them, and delete[] on null does nothing, so the
// destructor may follow it.
CFireHeart::~CFireHeart() {
    delete[] clusters;
    clusters = nullptr;
    delete[] spotGroups;
    spotGroups = nullptr;
}

void CFireHeart::Load(CResourceBank* owner, const oxXMBNode& node) {
    CEntity::Load(owner, node);
    heartZoneId = ReadPropertyU64(node, "HeartZone");
    // The limits are read as signed numbers so that -1 is clamped to 0 instead of wrapping to a
    // huge count.
    const int32_t omni = XmbReadInt(node, "NbOmniMax", 8);
    const int32_t spot = XmbReadInt(node, "NbSpotMax", 8);
    // A heart never holds more clusters than its eight records.
    NbOmniMax = uint32_t(std::clamp(omni, 0, int32_t(kClusters)));
    NbSpotMax = uint32_t(std::clamp(spot, 0, int32_t(kClusters)));
    if (omni != int32_t(NbOmniMax) || spot != int32_t(NbSpotMax))
        ObjectLog().Message("WARNING Fire heart %s: NbOmniMax %d, NbSpotMax %d kept within 0..8\n", name,
                            omni, spot);
}

// Failed allocations leave the arrays null, and the methods that use them test for that, so the
// heart then works without clusters or spot groups. Without a zone the heart is still listed, but
// FindActiveHeart passes it over.
void CFireHeart::Init() {
    ZORVA_ASSERT_MAIN_THREAD();
    CEntity::Init();
    for (auto& list : keys)
        list.reserve(NbOmniMax);
    for (auto& list : spotKeys)
        list.reserve(NbSpotMax);
    if (!clusters) clusters = new (std::nothrow) CFireHeartCluster[kClusters];
    if (!spotGroups) spotGroups = new (std::nothrow) CFireSpotGroup[kClusters];
    heartZone = heartZoneId ? FindZone(bank, heartZoneId) : nullptr;
    g_FireHeartManager.AddHeart(this);
}

void CFireHeart::Enable() {
    ZORVA_ASSERT_MAIN_THREAD();
    CEntity::Enable();
    enabled = true;
    if (!clusters) return;
    for (uint32_t i = 0; i < kClusters; ++i) {
        CFireHeartCluster& c = clusters[i];
        // A slot kept from an earlier Enable is used again. A new one that cannot load the task is
        // given back at once, because a cluster with a slot is taken to be able to run its job.
        if (!c.taskSlot && g_oxFramework) {
            c.taskSlot = FindFreeTaskModuleSlot(g_oxFramework->TaskModuleTable());
            if (c.taskSlot && !TaskModuleLoadBuiltIn(c.taskSlot, "FireCluster")) {
                JobRelease(c.taskSlot);
                c.taskSlot = nullptr;
            }
        }
        // One warning per heart is enough; RunClusterJobs skips clusters that have no slot.
        if (!c.taskSlot && !noJobLogged) {
            noJobLogged = true;
            ObjectLog().Message("WARNING Fire heart %s: no job record for cluster %u\n", name, i);
        }
        c.jobPosted = 0;
        if (spotGroups) spotGroups[i].SetCapacity(clusterCapacity);
        budgets[i] = 0;
    }
}

// Undoes Init and Enable. The heart leaves the manager first, so it can no longer be chosen as
// active while its clusters are taken apart.
void CFireHeart::Term() {
    ZORVA_ASSERT_MAIN_THREAD();
    g_FireHeartManager.RemoveHeart(this);
    if (clusters)
        for (uint32_t i = 0; i < kClusters; ++i) {
            CFireHeartCluster& c = clusters[i];
            // A posted job still reads the inputs and writes the results, so it must end before
            // its slot is unloaded and the buffers are freed.
            if (c.jobPosted && c.taskSlot) {
                oxFwJob* job = c.taskSlot;
                ThreadPoolWaitAll(1, &job);
            }
            c.jobPosted = 0;
            if (c.taskSlot) {
                TaskModuleUnload(c.taskSlot);
                JobRelease(c.taskSlot);
                c.taskSlot = nullptr;
            }
            for (CFireClusterInput& in : c.inputs) {
                delete[] in.data;
                in = {};
            }
            c.inputCapacity = 0;
            if (c.pool) c.ReleaseAll();
        }
    delete[] clusters;
    clusters = nullptr;
    delete[] spotGroups;
    spotGroups = nullptr;
    for (auto& list : keys)
        list.clear();
    for (auto& list : spotKeys)
        list.clear();
    enabled = false;
    CEntity::Term();
}

void CFireHeart::Respawn() {
    CEntity::Respawn();
    ClearClusters();
}

// Forgets the pools, points and results of both sides but keeps the input buffers and task slots.
// With the keys emptied, the next pool to ask starts again at cluster 0.
void CFireHeart::ClearClusters() {
    if (clusters)
        for (uint32_t i = 0; i < kClusters; ++i) {
            CFireHeartCluster& c = clusters[i];
            c.pool = nullptr;
            c.lightCount = 0;
            std::fill(std::begin(c.lights), std::end(c.lights), nullptr);
            for (CFireClusterInput& in : c.inputs)
                in.count = in.found = 0;
            std::memset(c.results, 0, sizeof(c.results));
        }
    if (spotGroups)
        for (uint32_t i = 0; i < kClusters; ++i)
            spotGroups[i].Clear();
    for (auto& list : keys)
        list.clear();
    for (auto& list : spotKeys)
        list.clear();
}

bool CFireHeart::Contains(const Vec4& point) const {
    return heartZone && heartZone->ContainsPoint(point) != nullptr;
}

// Finds the pool's cluster on the chosen side, or creates it on first use, and returns the input
// to append points to. Null means there is no pool, no cluster array or no free place. The spot
// pool is recorded only when the omni pool has a cluster.
CFireClusterInput* CFireHeart::GetCluster(int32_t sideOffset, CFireOmniLightPool* lightPool,
                                          CFireSpotLightPool* spotPool, float minSpotHeight) {
    if (!clusters || !lightPool) return nullptr;
    const int32_t s = (side + sideOffset) & 1;
    const std::vector<CFireOmniLightPool*>& list = keys[s];
    CFireHeartCluster* found = nullptr;
    for (size_t i = list.size(); i-- > 0;)
        if (list[i] == lightPool) {
            found = &clusters[i];
            break;
        }
    if (!found) found = CreateCluster(lightPool, sideOffset);
    if (found && spotPool) AddSpotSource(sideOffset, spotPool, lightPool, minSpotHeight);
    return found ? &found->inputs[found->side & 1] : nullptr;
}

CFireSpotGroup* CFireHeart::FindSpotGroup(const CFireSpotLightPool* spotPool) {
    if (spotGroups)
        for (uint32_t i = 0; i < kClusters; ++i)
            if (spotGroups[i].current == spotPool) return &spotGroups[i];
    return nullptr;
}

// Adds the omni pool as a source of the spot pool's group. minHeight matters only when the group
// is created here; for a group that exists already it is ignored.
void CFireHeart::AddSpotSource(int32_t sideOffset, CFireSpotLightPool* spotPool,
                               CFireOmniLightPool* lightPool, float minHeight) {
    if (!spotGroups) return;
    const std::vector<CFireSpotLightPool*>& list = spotKeys[(side + sideOffset) & 1];
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == spotPool) {
            spotGroups[i].AddSource(sideOffset, lightPool);
            return;
        }
    CreateSpotGroup(sideOffset, spotPool, lightPool, minHeight);
}

void CFireHeart::CreateSpotGroup(int32_t sideOffset, CFireSpotLightPool* spotPool,
                                 CFireOmniLightPool* lightPool, float minHeight) {
    std::vector<CFireSpotLightPool*>& list = spotKeys[(side + sideOffset) & 1];
    // When the limit is reached the spot pool is simply not recorded, and the omni cluster goes on
    // without it.
    if (list.size() >= NbSpotMax || list.size() >= kClusters) return;
    list.push_back(spotPool);
    spotGroups[list.size() - 1].Init(sideOffset, spotPool, lightPool, minHeight, NbSpotMax);
}

CFireHeartCluster* CFireHeart::CreateCluster(CFireOmniLightPool* lightPool, int32_t sideOffset) {
    const int32_t s = (side + sideOffset) & 1;
    std::vector<CFireOmniLightPool*>& list = keys[s];
    if (list.size() >= NbOmniMax || list.size() >= clusterCapacity) return nullptr;
    const size_t index = list.size();
    // The key is appended and the cluster at the same index taken, so entries must not be removed
    // or reordered one by one.
    list.push_back(lightPool);
    CFireHeartCluster& c = clusters[index];
    const int32_t cells = CFireHeartManager::PoolCells(lightPool);
    // Buffers only grow: a demand of 200 cells after 300 keeps the larger ones. Growing replaces
    // both sides and discards the points they held.
    if (cells > c.inputCapacity) {
        for (CFireClusterInput& in : c.inputs) {
            delete[] in.data;
            in = {};
            in.data = new (std::nothrow) CFireFlamePoint[size_t(cells)];
            in.capacity = in.data ? uint32_t(cells) : 0u;
        }
        // If either allocation failed the capacity is recorded as 0, so the next creation with a
        // demand tries again.
        c.inputCapacity = c.inputs[0].data && c.inputs[1].data ? cells : 0;
    }
    return &c;
}

// Every cluster is flipped, used or not, so that one taken into use later is still in step with
// the heart. The flip relies on side being 0 or 1.
void CFireHeart::SwapSides() {
    side = 1 - side;
    if (clusters)
        for (uint32_t i = 0; i < kClusters; ++i)
            clusters[i].side = 1 - clusters[i].side;
    if (spotGroups)
        for (uint32_t i = 0; i < kClusters; ++i)
            spotGroups[i].Swap();
}

// Empties the points and results of the current side. The keys stay, so a pool keeps its cluster
// from one frame to the next.
void CFireHeart::ClearWriteSide() {
    if (!clusters) return;
    const int32_t s = side & 1;
    for (size_t i = 0; i < keys[s].size(); ++i) {
        CFireHeartCluster& c = clusters[i];
        const int32_t own = c.side & 1;
        c.inputs[own].count = c.inputs[own].found = 0;
        std::memset(&c.results[own], 0, sizeof(CFireClusterResult));
    }
}

void CFireHeart::ComputeBudgets(int32_t sideOffset, bool limit) {
    const std::vector<CFireOmniLightPool*>& list = keys[(side + sideOffset) & 1];
    uint32_t usedSum = 0;
    for (size_t i = 0; i < list.size() && i < kClusters; ++i) {
        if (!list[i]) continue;
        // One light fewer than the pool holds, so a pool of 9 gives 8. The counts are unsigned,
        // hence the tests for 0 before subtracting.
        const uint32_t all = list[i]->PoolCount();
        budgets[i] = all > 0 ? all - 1 : 0;
        const uint32_t used = list[i]->inUse.count;
        usedSum += used > 0 ? used - 1 : 0;
    }
    if (!limit || usedSum <= NbOmniMax) return;
    // The lights in use over every pool of the side are scaled back to NbOmniMax.
    const float f = float(NbOmniMax) / float(usedSum);
    for (size_t i = 0; i < list.size() && i < kClusters; ++i)
        budgets[i] = f >= 1.0f ? uint32_t(std::floor(float(budgets[i]) * f)) : 1u;
}

// Sends the current side's points to a worker, or groups them on the spot when none takes the job.
// Returns false when there is nothing to do: no pool, no points, no slot, or a camera whose w is
// not exactly 1. Only a posted job sets jobPosted, so the caller knows whether it has to wait.
bool CFireHeartCluster::PostJob(uint32_t budget) {
    const int32_t s = side & 1;
    if (!pool || camera.w != 1.0f || inputs[s].count == 0 || !taskSlot) return false;
    oxFwJob* job = taskSlot;
    JobClearArgs(job);
    JobPushBuffer(job, oxFwBuffer{reinterpret_cast<uintptr_t>(inputs[s].data), 0, 3});
    JobPushBuffer(job, oxFwBuffer{reinterpret_cast<uintptr_t>(&results[s]), 0, 3});
    // The order is a contract with CFireClusterTask::Execute, which reads the count at 0, the
    // budget at 5 and the kind at the end.
    const uint64_t words[7] = {inputs[s].count,     FloatWord(camera.x), FloatWord(camera.y),
                               FloatWord(camera.z), FloatWord(quality),  budget,
                               kClusterJobKind};
    for (uint64_t w : words)
        static_cast<void>(JobPushArg(job, w));
    if (g_oxFramework && g_oxFramework->PostJob(job)) {
        jobPosted = 1;
    } else {
        // No worker to take it: the job runs here.
        CFireClusterTask task;
        // The local task reads the same job record, so both ways share one layout. It is finished
        // before the return, and jobPosted stays as it was.
        task.owner = job;
        task.Prepare(), task.Execute(), task.Finish();
    }
    return true;
}

// Runs the clusters one after another, waiting for each posted job before the next, so all results
// of the side are complete on return.
void CFireHeart::RunClusterJobs() {
    if (!clusters) return;
    ComputeBudgets(0, false);
    const int32_t s = side & 1;
    for (size_t i = 0; i < keys[s].size(); ++i) {
        CFireHeartCluster& c = clusters[i];
        c.jobPosted = 0;
        if (c.taskSlot) c.PostJob(budgets[i]);
        if (c.jobPosted) {
            oxFwJob* job = c.taskSlot;
            ThreadPoolWaitAll(1, &job);
            c.jobPosted = 0;
        }
    }
}

// ---- The manager ----

CFireHeartManager::CFireHeartManager() : CManager(kManagerId, "g_FireHeartManager") {}

CFireHeartManager::~CFireHeartManager() = default;

// The demand that AddPoolCells reserved in the light table under the pool's id, which
// CreateCluster uses as the buffer size. A pool without an entry counts as 0, and so does a
// negative demand.
int32_t CFireHeartManager::PoolCells(const CFireOmniLightPool* pool) {
    const CFireLightEntry* entry = pool ? FireLightTable().Find(pool->id) : nullptr;
    return entry ? std::max(entry->demand, 0) : 0;
}

void CFireHeartManager::AddPoolCells(const CEntity* pool, int32_t cells) {
    if (pool && cells > 0) FireLightTable().Reserve(pool->id, cells);
}

void CFireHeartManager::RemovePoolGrid(const CEntity* pool) {
    if (pool) FireLightTable().Release(pool->id, 0);
}

void CFireHeartManager::AddHeart(CFireHeart* heart) {
    // A heart initialised twice is still listed once.
    if (std::find(hearts_.begin(), hearts_.end(), heart) == hearts_.end()) hearts_.push_back(heart);
}

void CFireHeartManager::RemoveHeart(CFireHeart* heart) {
    hearts_.erase(std::remove(hearts_.begin(), hearts_.end(), heart), hearts_.end());
    // Otherwise the pointer would dangle, and a new heart at the same address would pass for the
    // one already active.
    if (lastActive_ == heart) lastActive_ = nullptr;
}

// The first enabled heart in the order of registration wins when zones overlap.
CFireHeart* CFireHeartManager::FindActiveHeart() const {
    Vec4 camera, second;
    const bool haveCamera = hooks.camera && hooks.camera(camera);
    const bool haveSecond = hooks.secondPoint && hooks.secondPoint(second);
    for (CFireHeart* heart : hearts_) {
        if (!heart->heartZone || !heart->enabled) continue;
        // The points are filled only when their hook succeeds, so each flag must be tested before
        // its point is used.
        if ((haveCamera && heart->Contains(camera)) || (haveSecond && heart->Contains(second))) return heart;
    }
    return nullptr;
}

// The heart is handed out untyped, and the methods below cast it straight back, so they must be
// given this pointer or null. A change is logged once, not every frame.
void* CFireHeartManager::ActiveHeart() {
    CFireHeart* heart = FindActiveHeart();
    if (heart != lastActive_) {
        lastActive_ = heart;
        if (heart && hooks.logLights && hooks.logLights())
            ObjectLog().Message("Fire heart %s active\n", heart->name);
    }
    return heart;
}

void CFireHeartManager::SwapSides(void* heart) {
    if (auto* h = static_cast<CFireHeart*>(heart)) h->SwapSides();
}

void CFireHeartManager::UpdateLights(void* heart, const CFireNodeList& registered) {
    if (auto* h = static_cast<CFireHeart*>(heart)) h->UpdateLights(registered);
}

void CFireHeartManager::ClearWriteSide(void* heart) {
    if (auto* h = static_cast<CFireHeart*>(heart)) h->ClearWriteSide();
}

CFireClusterInput* CFireHeartManager::GetCluster(void* heart, int32_t sideOffset, void* lightPool,
                                                 void* spotPool, float minSpotHeight) {
    // The pools arrive untyped and must point to the CEntity part of the object. An omni pool of
    // another class yields null; a spot pool of another class is just ignored.
    auto* h = static_cast<CFireHeart*>(heart);
    auto* pool = dynamic_cast<CFireOmniLightPool*>(static_cast<CEntity*>(lightPool));
    auto* spots = spotPool ? dynamic_cast<CFireSpotLightPool*>(static_cast<CEntity*>(spotPool)) : nullptr;
    return h && pool ? h->GetCluster(sideOffset, pool, spots, minSpotHeight) : nullptr;
}

void CFireHeartManager::RunClusterJobs(void* heart) {
    if (auto* h = static_cast<CFireHeart*>(heart)) h->RunClusterJobs();
}

void CFireHeartManager::ClearClusters() {
    for (CFireHeart* heart : hearts_)
        heart->ClearClusters();
}

// Only the first call registers anything. The flag has no lock and relies on the main-thread rule
// asserted above it.
void RegisterFireLightClasses() {
    ZORVA_ASSERT_MAIN_THREAD();
    static bool registered = false;
    if (registered) return;
    registered = true;
    RegisterEntityClass(CFireHeart::s_ClassDesc);
    RegisterEntityClass(CFireOmniLightPool::s_ClassDesc);
    RegisterEntityClass(CFireSpotLightPool::s_ClassDesc);
    RegisterBuiltInTask(&FireClusterBuiltInTask());
}
