/*
 * Runs the per-frame streaming decision. UpdateStreaming takes the reference position, derives a
 * smoothed move direction from it, ranks the listed areas and then the sectors, and turns the
 * result into load and release requests and display changes on the clusters. Clusters report
 * unready parts during ranking or from their own Manage, and ApplyFreeze turns those reports into
 * the time freeze before they are cleared. Contact with the engine goes through the host, which is
 * never null.
 */
#include <algorithm>
#include <cmath>

#include "game/core/config/game_config.h"
#include "game/objects/registry/object_host.h"
#include "game/resources/banks/cluster_bank_manager.h"
#include "game/resources/banks/resource_bank.h"
#include "game/world/streaming/cluster_streaming.h"

CClusterManager g_ClusterManager;

namespace {

// The manager above is constructed before this object or without regard to it, so its constructor
// may take only the address.
CStreamingHost s_defaultHost;

}  // namespace

// ---- Host defaults -----------------------------------------------------------------------------------

void CStreamingHost::SetTimeFreezeBits(uint32_t bits, bool set) {
    // Changes the given bits alone, so freezes set for other reasons stay in force.
    timeFreezeMask_ = set ? (timeFreezeMask_ | bits) : (timeFreezeMask_ & ~bits);
}

int32_t CStreamingHost::LanguageIndex() const {
    return BankServices().SpokenLanguageIndex();
}

bool CStreamingHost::BankTableFull() const {
    return g_ClusterBankManager.ActiveCount() >= g_ClusterBankManager.Capacity();
}

bool CStreamingHost::RequestBankLoad(const char* path, uint64_t id, IBankOwner* owner, bool flag) {
    return g_ClusterBankManager.RequestBankLoad(path, id, owner, flag);
}

void CStreamingHost::ReleaseBank(uint64_t id, uint32_t flag) {
    g_ClusterBankManager.RequestBankUnload(id, flag);
}

// ---- The manager -------------------------------------------------------------------------------------

CClusterManager::CClusterManager() : CManager(kManagerId, "g_ClusterManager", true), host_(&s_defaultHost) {}

// Null brings back the default host, which keeps Host() free to return a reference. The manager
// does not own the host, so it must outlive its use here.
void CClusterManager::SetHost(CStreamingHost* host) {
    host_ = host ? host : &s_defaultHost;
}

void CClusterManager::KeepCountsFromConfig() {
    sectorKeepCount = g_GameConfig.Streaming.MaxSimultaneousSectors;
    areaKeepCount = g_GameConfig.Streaming.MaxSimultaneousAreas;
}

void CClusterManager::OnEngineStart() {
    KeepCountsFromConfig();
}

void CClusterManager::OnEngineQuit() {
    CManager::OnEngineQuit();
    pauseOnStreamingError = true;
    moveDirection = {0, 0, 0, 0};
    stillTime = kStillTimeAtRest;
    movingTime = 0.0f;
    // Starting from the present position keeps the first velocity after the reset from being
    // measured against a place in the old world.
    if (CEntity* reference = Reference()) lastPosition = reference->worldMatrix.r[3];
    KeepCountsFromConfig();
}

// Scripts can lower the counts but not raise them above the configuration: with a configured 5, a
// request for 8 gives 5 and one for 2 gives 2. With zero or less, RankClusters keeps no cluster.
void CClusterManager::SetMaxSimultaneousSectorsAndAreas(int32_t sectorCount, int32_t areaCount) {
    sectorKeepCount = std::min(sectorCount, g_GameConfig.Streaming.MaxSimultaneousSectors);
    areaKeepCount = std::min(areaCount, g_GameConfig.Streaming.MaxSimultaneousAreas);
}

void CClusterManager::RestoreMaxSimultaneousSectorsAndAreas() {
    KeepCountsFromConfig();
}

CEntity* CClusterManager::Reference() const {
    return streamingReference ? streamingReference : host_->StandInReference();
}

void CClusterManager::UpdatePass3() {
    CManager::UpdatePass3();
    UpdateStreaming();
}

// Ranking goes on while game time is frozen, so the missing banks can still arrive and end the
// freeze.
void CClusterManager::UpdateStreaming() {
    CEntity* reference = Reference();
    if (reference && host_->HasMainCamera()) {
        const Vec4 position = reference->worldMatrix.r[3];
        if (host_->IsWorldRunning()) {
            // The direction is computed before lastPosition is overwritten, since it needs the
            // difference, and before the ranking that uses it.
            if (!host_->IsGameTimeFrozen()) UpdateMoveDirection(position, host_->FrameTime());
        } else {
            moveDirection = {0, 0, 0, 0};
            stillTime = kStillTimeAtRest;
            movingTime = 0.0f;
        }
        lastPosition = position;
        // Areas have as many candidates as kept places. Sectors may have more, and those beyond
        // the kept ones are still wanted, so they show mid-resolution objects without loading
        // their bank.
        RankClusters(areas, position, areaKeepCount, areaKeepCount, false);
        RankClusters(sectors, position, sectorKeepCount, g_GameConfig.Streaming.MaxMidResSectors, true);
    }
    // This comes after the ranking, so its reports count in the same update. It also runs without
    // a reference or camera, which lets a freeze end. The reports are cleared only afterwards,
    // leaving those raised between updates for the next one.
    ApplyFreeze();
    streamingError = false;
    errorCluster_ = nullptr;
}

// The old freeze bit is read before it changes, so the messages appear only on a transition.
void CClusterManager::ApplyFreeze() {
    const bool wasFrozen = (host_->TimeFreezeMask() & kStreamingFreezeBit) != 0;
    if (streamingError) {
        host_->SetTimeFreezeBits(kStreamingFreezeBit, true);
        // The level only moves down to 3, and is put back only if it is still 3, so a lower level
        // set by something else survives.
        if (host_->ProblemLevel() > kProblemStreamingNotReady)
            host_->SetProblemLevel(kProblemStreamingNotReady);
        if (!wasFrozen) {
            frozenBy_ = errorCluster_ ? errorCluster_ : "";
            ObjectLog().Message("Game time frozen: %s not ready\n", frozenBy_);
        }
    } else {
        host_->SetTimeFreezeBits(kStreamingFreezeBit, false);
        if (host_->ProblemLevel() == kProblemStreamingNotReady) host_->SetProblemLevel(kProblemNone);
        if (wasFrozen) ObjectLog().Message("Game time runs again: %s ready\n", frozenBy_ ? frozenBy_ : "");
        frozenBy_ = nullptr;
    }
}

void CClusterManager::ReportStreamingError(const CClusterEntity& cluster) {
    if (!streamingError) errorCluster_ = cluster.name;
    streamingError = true;
}

// Keeps a unit direction on the ground plane, smoothed over updates. It changes only after more
// than 0.5 seconds of movement above the configured speed and is dropped after more than 5 seconds
// below it. Shorter stops leave both the direction and the movement time as they are.
void CClusterManager::UpdateMoveDirection(const Vec4& position, float frameTime) {
    // A frame time of zero gives velocity zero rather than a division by zero, and adds nothing to
    // either timer.
    const float inverse = frameTime > 0.0f ? 1.0f / frameTime : 0.0f;
    Vec4 v = Vec4SubXYZ(position, lastPosition);
    v = {v.x * inverse, 0.0f, v.z * inverse, 0.0f};
    const float speed = g_GameConfig.Streaming.InterpretDirectionAtVelocity;
    const float lengthSq = v.x * v.x + v.z * v.z;
    if (lengthSq > speed * speed) {
        movingTime += frameTime;
        if (movingTime > 0.5f) {
            stillTime = 0.0f;
            const float length = std::sqrt(lengthSq);
            // Averages the new heading with the old one before normalising: from +z to +x the
            // result is about (0.71, 0.71). On an exact reversal the sum is zero, so the direction
            // is cleared and the next update takes up the new heading.
            Vec4 d = {(v.x / length + moveDirection.x) * 0.5f, 0.0f, (v.z / length + moveDirection.z) * 0.5f,
                      0.0f};
            const float dSq = d.x * d.x + d.z * d.z;
            if (dSq > 0.0001f) {
                const float dLength = std::sqrt(dSq);
                moveDirection = {d.x / dLength, 0.0f, d.z / dLength, 0.0f};
            } else {
                moveDirection = {0, 0, 0, 0};
            }
        }
    } else {
        stillTime += frameTime;
        // After a reset stillTime starts at 100000, so a single slow update before the first 0.5
        // seconds are complete starts the movement count again.
        if (stillTime > 5.0f) {
            movingTime = 0.0f;
            moveDirection = {0, 0, 0, 0};
        }
    }
}

// Sorts the clusters in range by priority, requests banks for the best of them, releases the banks
// of the rest and updates the display. The list must not change during the pass, because slot k
// stands for list entry k.
void CClusterManager::RankClusters(std::vector<CClusterEntity*>& list, const Vec4& position, int32_t keep,
                                   int32_t maxCandidates, bool useDirection) {
    useDirection = useDirection && HasDirection();
    const int32_t capacity = std::max(maxCandidates, 0);
    // Both buffers are shared by the area and sector passes and never shrink, so entries past n or
    // the list size are stale and the loops must not use size().
    if (candidates_.size() < size_t(capacity)) candidates_.resize(size_t(capacity));
    // What the later steps need of each cluster is gathered once, so that they walk a compact array
    // rather than the entities.
    if (slots_.size() < list.size()) slots_.resize(list.size());
    const bool running = host_->IsWorldRunning();
    int32_t n = 0;
    for (size_t k = 0; k < list.size(); ++k) {
        CClusterEntity* cluster = list[k];
        slots_[k] = {cluster, -1, cluster->recordCount > 0 && cluster->records[0].bank != nullptr,
                     cluster->wanted};
        cluster->ranked = true;
        // Tested before the priority filter, so a cluster that is not a candidate can still report
        // an error.
        cluster->TestStreamingError(position, running);
        const float priority = cluster->ComputePriority(position, useDirection);
        if (priority < 0.0f || capacity == 0) continue;
        // After the candidates of higher priority: a later cluster goes before earlier ones of equal
        // priority.
        int32_t i = 0;
        while (i < n && candidates_[size_t(i)].priority > priority)
            ++i;
        // The table is already full of candidates with higher priority. Otherwise the new one is
        // inserted and the last may drop out: with three places holding 0.9, 0.5 and 0.2, a new
        // 0.5 goes to place 1 and 0.2 is lost.
        if (i >= capacity) continue;
        if (n < capacity) ++n;
        for (int32_t j = n - 1; j > i; --j)
            candidates_[size_t(j)] = candidates_[size_t(j - 1)];
        candidates_[size_t(i)] = {priority, cluster, uint32_t(k)};
    }
    for (int32_t i = 0; i < n; ++i)
        slots_[candidates_[size_t(i)].slot].rank = i;
    // Clusters outside the kept ones that still hold a bank take places of the kept ones.
    const int32_t kk = std::min(n, keep);
    int32_t freeCount = keep;
    const Slot* const slots = slots_.data();
    const size_t count = list.size();
    // With keep at 5 and two lower-ranked or unranked clusters still holding banks, freeCount is
    // 3, so only ranks 0 to 2 may load. A bank being released still counts until its record's
    // pointer is cleared.
    for (size_t k = 0; k < count; ++k)
        if ((slots[k].rank < 0 || slots[k].rank >= kk) && slots[k].holdsBank) --freeCount;
    const int32_t kept = std::min(n, std::max(freeCount, 0));
    // Uses the reduced count, so a holder at rank 3 or 4 in that example is released too. Releases
    // are requested before the loads below.
    for (size_t k = 0; k < count; ++k)
        if ((slots[k].rank < 0 || slots[k].rank >= kept) && slots[k].holdsBank)
            slots[k].cluster->RequestRecordRelease(0, 0);
    for (int32_t i = 0; i < n; ++i) {
        CClusterEntity* cluster = candidates_[size_t(i)].cluster;
        if (i < kept && cluster->recordCount > 0 && !cluster->records[0].bank)
            cluster->RequestRecordLoad(0, (cluster->clusterProps & kClusterLoadFlag) != 0);
        // All candidates become wanted, including those that may not load.
        cluster->wanted = true;
        cluster->ApplyDisplayState();
    }
    // The others are not wanted. One that was not wanted before shows what its state gave it already
    // (the bank callbacks apply every change of its loaded state).
    for (size_t k = 0; k < count; ++k) {
        if (slots[k].rank >= 0 || !slots[k].wasWanted) continue;
        slots[k].cluster->wanted = false;
        slots[k].cluster->ApplyDisplayState();
    }
}

void CClusterManager::ProcessPendingRequests() {
    for (CClusterEntity* cluster : enabled) {
        if (cluster->pendingLoad < 0) continue;
        const int32_t index = cluster->pendingLoad;
        const bool flag = cluster->pendingLoadFlag;
        // The fields are cleared before the call, because RequestRecordLoad writes them again if
        // requests are suspended.
        cluster->pendingLoad = -1;
        cluster->pendingLoadFlag = false;
        cluster->RequestRecordLoad(index, flag);
    }
    for (CClusterEntity* cluster : enabled) {
        if (cluster->pendingRelease < 0) continue;
        const int32_t index = cluster->pendingRelease;
        const uint32_t flag = cluster->pendingReleaseFlag;
        cluster->pendingRelease = -1;
        cluster->pendingReleaseFlag = 0;
        if (!host_->RequestsSuspended() && index < int32_t(cluster->recordCount) &&
            cluster->records[index].bank)
            host_->ReleaseBank(cluster->records[index].bankId, flag);
    }
}

void CClusterManager::ApplyLanguage() {
    // Registering or releasing changes no list: a copy still guards against it.
    const std::vector<CClusterEntity*> clusters = enabled;
    for (CClusterEntity* cluster : clusters) {
        if (cluster->kind != kClusterLanguage) continue;
        // Registering a cluster whose record 0 already has its bank changes nothing, so this may
        // run when the language stays the same.
        if (cluster->ValidForLanguage())
            cluster->Register();
        else
            cluster->ReleaseAll();
    }
}

// If several records share an id, the first one answers.
int32_t CClusterManager::FindClusterIndex(const CClusterEntity& cluster, uint64_t bankId) {
    for (uint32_t i = 0; i < cluster.recordCount; ++i)
        if (cluster.records[i].bankId == bankId) return int32_t(i);
    return -1;
}

namespace {

// A cluster listed twice would take two slots and could fill two candidate places in RankClusters.
void AddOnce(std::vector<CClusterEntity*>& list, CClusterEntity& cluster) {
    if (std::find(list.begin(), list.end(), &cluster) == list.end()) list.push_back(&cluster);
}

// Keeps the order of the remaining clusters, which decides between equal priorities, and does
// nothing if the cluster is absent.
void RemoveFrom(std::vector<CClusterEntity*>& list, CClusterEntity& cluster) {
    list.erase(std::remove(list.begin(), list.end(), &cluster), list.end());
}

}  // namespace

void CClusterManager::AddArea(CClusterEntity& cluster) {
    AddOnce(areas, cluster);
    cluster.listed = true;
}

void CClusterManager::AddSector(CClusterEntity& cluster) {
    AddOnce(sectors, cluster);
    cluster.listed = true;
}

// Tries both lists, so the caller need not know the kind, and clears listed so that Register can
// add the cluster again.
void CClusterManager::RemoveFromLists(CClusterEntity& cluster) {
    RemoveFrom(areas, cluster);
    RemoveFrom(sectors, cluster);
    cluster.listed = false;
}

void CClusterManager::AddEnabled(CClusterEntity& cluster) {
    AddOnce(enabled, cluster);
}

void CClusterManager::RemoveEnabled(CClusterEntity& cluster) {
    RemoveFrom(enabled, cluster);
}
