// Cluster streaming: the world is cut into clusters, entities of class "_CLT" placed in level banks. Each
// owns records that name a further bank (its content), a box, a loading zone and a safe zone.
// g_ClusterManager (id 15, updated also while the game is paused) decides every frame which banks of the
// areas (kind 2) and sectors (kind 3) stay resident around the streaming reference, asks the bank layer to
// load or release them, switches the replacement objects (low- and mid-resolution objects, exclusive
// sceneries) by each cluster's state, and freezes game time while the reference stands in a part of the
// world that is not ready. Other kinds load once when they begin, per language, by loading zone or on
// demand. The cluster entity is the owner of the banks it requested: the bank layer tells it when one is
// loaded or starts to go, and asks it for their load priority. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/platform/math/mathlib.h"
#include "game/objects/entities/entity.h"
#include "game/objects/registry/manager.h"
#include "game/resources/banks/bank_services.h"

class CClusterEntity;
class CResourceBank;
class CSceneryRecord;
class CStaticObjectRecord;
class CZone;

// What streaming needs of the engine, the game flow, the cameras and the bank layer. The defaults stand
// for a world that does not run (no flow, no camera) over the game's bank layer; the game installs its
// own, tests install fakes.
class CStreamingHost {
  public:
    virtual ~CStreamingHost() = default;
    // The flow state is front end or game play and the game is not paused.
    virtual bool IsWorldRunning() const { return false; }
    virtual bool IsGameTimeFrozen() const { return false; }
    // The duration of the last frame, seconds.
    virtual float FrameTime() const { return 0.0f; }
    // The camera manager's main stack holds a camera.
    virtual bool HasMainCamera() const { return false; }
    // Stands for the streaming reference while none is set; null for none.
    virtual CEntity* StandInReference() { return nullptr; }
    // Set while the world reset runs: requests wait as pending ones.
    virtual bool RequestsSuspended() const { return false; }
    // The engine's time-freeze mask and problem level.
    virtual void SetTimeFreezeBits(uint32_t bits, bool set);
    virtual uint32_t TimeFreezeMask() const { return timeFreezeMask_; }
    virtual int32_t ProblemLevel() const { return problemLevel_; }
    virtual void SetProblemLevel(int32_t level) { problemLevel_ = level; }
    // The language index the clusters' language masks are tested with (0 to 13).
    virtual int32_t LanguageIndex() const;
    // The bank layer.
    virtual bool BankTableFull() const;
    // Queues the load (the bank is linked into the owner's record at once); revives a bank of that id
    // that is being released. False when refused.
    virtual bool RequestBankLoad(const char* path, uint64_t id, IBankOwner* owner, bool flag);
    // Releases the bank of that id with its child banks.
    virtual void ReleaseBank(uint64_t id, uint32_t flag);

  private:
    uint32_t timeFreezeMask_ = 0;
    int32_t problemLevel_ = 4;
};

// Bank states as streaming reads them.
inline bool BankPresent(uint32_t state) {
    return state >= 8 && state <= 10;
}
inline bool BankReleasing(uint32_t state) {
    return state >= 11 && state <= 15;
}

enum EClusterKind : int32_t {
    kClusterLanguage = 0,
    kClusterPermanent = 1,
    kClusterArea = 2,
    kClusterSector = 3,
    kClusterZoneSwitched = 4,
    kClusterOnDemand = 5,
};

enum EClusterProps : uint32_t {
    kClusterExclusiveRecords = 0x1,  // loading one record releases the others
    kClusterLoadFlag = 0x2,          // passed with every load request of the cluster
};

// The time-freeze bit of streaming and the problem level of a part that is not ready.
inline constexpr uint32_t kStreamingFreezeBit = 0x20;
inline constexpr int32_t kProblemStreamingNotReady = 3;
inline constexpr int32_t kProblemNone = 4;
// How far around record 0's box the reference counts as inside an unready part.
inline constexpr float kReadinessMargin = 10.0f;

struct ClusterRecord {
    CResourceBank* bank = nullptr;  // set by the bank layer when the request is queued
    Vec4 boxMin = {0, 0, 0, 1};     // "AABBox" "min"
    Vec4 boxMax = {0, 0, 0, 1};     // "AABBox" "max"
    uint64_t loadingZoneId = 0;     // "LoadingZone"
    uint64_t safeZoneId = 0;        // "SafeZone"
    CZone* loadingZone = nullptr;   // resolved at Init
    CZone* safeZone = nullptr;
    uint64_t bankId = 0;        // "Bank"
    const char* fileName = "";  // "FileName", in the bank's data
};

class CClusterManager final : public CManager {
  public:
    static constexpr uint32_t kManagerId = 15;
    static constexpr float kStillTimeAtRest = 100000.0f;

    CClusterManager();

    void SetHost(CStreamingHost* host);
    CStreamingHost& Host() const { return *host_; }

    // Engine start: keep counts from the configuration. World reset: the base reset and the streaming
    // state back to its start.
    void OnEngineStart() override;
    void OnEngineQuit() override;
    // Pass 3: the base pass, then the streaming update.
    void UpdatePass3() override;
    void UpdateStreaming();

    // The ranking pass over the area or sector list.
    void RankClusters(std::vector<CClusterEntity*>& list, const Vec4& position, int32_t keep,
                      int32_t maxCandidates, bool useDirection);
    // Issues the requests that waited while requests were suspended: every pending load, then every
    // pending release.
    void ProcessPendingRequests();
    // Registers the language-switched clusters valid for the current language, releases the others.
    void ApplyLanguage();
    // The index of the cluster's record whose bank id is the id, or -1.
    static int32_t FindClusterIndex(const CClusterEntity& cluster, uint64_t bankId);

    // The script operations.
    void SetMaxSimultaneousSectorsAndAreas(int32_t sectors, int32_t areas);
    void RestoreMaxSimultaneousSectorsAndAreas();
    void SetPauseOnStreamingError(bool pause) { pauseOnStreamingError = pause; }
    CEntity* GetStreamingReference() const { return streamingReference; }
    void SetStreamingReference(CEntity* entity) { streamingReference = entity; }

    // The reference that drives streaming this frame: the one set, else the host's stand-in.
    CEntity* Reference() const;
    bool HasDirection() const { return Vec4DotXYZ(moveDirection, moveDirection) > 0.0001f; }
    void UpdateMoveDirection(const Vec4& position, float frameTime);
    // Raised by a cluster whose part is not ready; the first one names the freeze.
    void ReportStreamingError(const CClusterEntity& cluster);

    // The lists; a cluster joins them by kind.
    void AddArea(CClusterEntity& cluster);
    void AddSector(CClusterEntity& cluster);
    void RemoveFromLists(CClusterEntity& cluster);
    void AddEnabled(CClusterEntity& cluster);
    void RemoveEnabled(CClusterEntity& cluster);

    std::vector<CClusterEntity*> areas;
    std::vector<CClusterEntity*> sectors;
    std::vector<CClusterEntity*> enabled;
    CEntity* streamingReference = nullptr;
    Vec4 lastPosition = {0, 0, 0, 1};
    Vec4 moveDirection = {0, 0, 0, 0};
    float stillTime = kStillTimeAtRest;
    float movingTime = 0.0f;
    int32_t sectorKeepCount = 5;
    int32_t areaKeepCount = 2;
    bool streamingError = false;
    bool pauseOnStreamingError = true;

  private:
    struct Candidate {
        float priority;
        CClusterEntity* cluster;
        uint32_t slot;
    };
    struct Slot {
        CClusterEntity* cluster;
        int32_t rank;  // place among the candidates, -1 for none
        bool holdsBank;
        bool wasWanted;
    };
    void KeepCountsFromConfig();
    void ApplyFreeze();

    CStreamingHost* host_;
    std::vector<Candidate> candidates_;
    std::vector<Slot> slots_;
    const char* errorCluster_ = nullptr;  // the first cluster that reported an error this update
    const char* frozenBy_ = nullptr;      // the cluster named when game time froze
};

extern CClusterManager g_ClusterManager;

class CClusterEntity : public CEntity, public IBankOwner {
  public:
    static CEntityClassDesc s_ClassDesc;  // "_CLT"

    ~CClusterEntity() override;

    // ---- Entity operations
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void ClearRuntime() override;
    void Init() override;
    void Term() override;
    void Enable() override;
    void Disable() override;
    void Reset() override;
    void Manage() override;
    void AllowDefaultLists() override;
    void Activate() override;    // Begin
    void Deactivate() override;  // End

    // ---- Streaming
    void Register();
    void ReleaseAll();
    void RequestRecordLoad(int32_t index, bool flag);
    void RequestRecordRelease(int32_t index, uint32_t flag);
    void ManageZoneRecords();
    void ApplyDisplayState();
    bool IsClearOfUnreadyParts(const Vec4& point) const;
    // The same with the host's answer whether the world runs taken once by the caller.
    bool IsClearOfUnreadyParts(const Vec4& point, bool worldRunning) const;
    float ComputePriority(const Vec4& point, bool useDirection) const;
    float DirectionScore(const Vec4& point) const;
    // The load radius of the kind: DistLoadSector for a sector, DistLoadArea otherwise.
    float LoadRadius() const;
    // The streaming-error test of a ranked cluster at the reference position.
    void TestStreamingError(const Vec4& point, bool worldRunning);
    bool HasBegun() const { return (stateFlags & kEntityEnabled) != 0; }
    bool IsAreaOrSector() const { return kind == kClusterArea || kind == kClusterSector; }
    bool ValidForLanguage() const;
    // Bank-layer callbacks.
    void OnRecordLoaded(CResourceBank* bank);
    void OnRecordReleased(CResourceBank* bank);
    float GetLoadPriority() const;

    // ---- The banks' owner interface
    CResourceBank* ParentBank() const override { return bank; }
    uint32_t StreamingState() const override { return uint32_t(kind); }
    int32_t FindClusterIndex(uint64_t bankId) const override;
    void SetClusterBank(int32_t index, CResourceBank* recordBank) override;
    void OnBankAttached() override {}
    void OnBankDetached() override {}
    void OnBankActivating(CResourceBank* recordBank) override { OnRecordLoaded(recordBank); }
    void OnBankUnloading(CResourceBank* recordBank) override { OnRecordReleased(recordBank); }
    float LoadPriority() const override { return GetLoadPriority(); }

    int32_t kind = kClusterLanguage;   // "OfType"
    uint32_t clusterProps = 0;         // "ClusterProps"
    uint32_t validLanguages = 0x3fff;  // "ValidForLanguages"
    uint32_t validPlatforms = 7;       // "ValidForPlatforms"
    ClusterRecord* records = nullptr;  // "Banks", in the bank's arena
    uint32_t recordCount = 0;
    TIdArray<CSceneryRecord> exclusiveSceneries;  // "ExclusiveSceneries"
    TIdArray<CSceneryRecord> lowResObjects;       // "LowResStaticObjects"
    TIdArray<CStaticObjectRecord> midResObjects;  // "MidResStaticObjects"
    bool listed = false;                          // in the area or sector list
    int32_t pendingLoad = -1;
    int32_t pendingRelease = -1;
    uint32_t pendingReleaseFlag = 0;
    bool pendingLoadFlag = false;
    bool loaded = false;
    bool wanted = false;
    bool exclusiveHidden = false;
    bool lowResHidden = false;
    bool midResHidden = true;
    bool ranked = false;

  private:
    void ReleaseRecordBank(int32_t index, uint32_t flag);
    void ShowSceneries(TIdArray<CSceneryRecord>& list, bool show);
    void ShowMidRes(bool show);
};

// Registers "_CLT" with the entity classes; the registries are built afterwards.
void RegisterClusterClasses();
