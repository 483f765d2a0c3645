// Cluster streaming over a fake bank layer: clusters made by hand (records, boxes, kinds), banks that are
// plain bank objects in the state a test gives them, and a host that records every request.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/platform/xmb/xmb_node.h"
#include "game/core/config/game_config.h"
#include "game/objects/registry/object_banks.h"
#include "game/resources/banks/resource_bank.h"
#include "game/world/streaming/cluster_streaming.h"
#include "game/world/zones/zone.h"
#include "tools/content/data/xmb_tree.h"
#include "tools/content/json.h"

namespace {

// Loads and releases share one type and one list so that a test can check their order against each
// other. For a load the flag is the bool passed, as 0 or 1; for a release it is the value passed.
struct Request {
    bool load;
    uint64_t id;
    uint32_t flag;
};

// Accepts every load but never delivers a bank. A cluster's record stays empty until the test
// calls Hold, which stands for the bank's arrival.
class FakeHost : public CStreamingHost {
  public:
    bool IsWorldRunning() const override { return running; }
    bool HasMainCamera() const override { return true; }
    float FrameTime() const override { return 0.1f; }
    CEntity* StandInReference() override { return &reference; }
    bool RequestsSuspended() const override { return suspended; }
    int32_t LanguageIndex() const override { return language; }
    bool BankTableFull() const override { return false; }
    bool RequestBankLoad(const char*, uint64_t id, IBankOwner*, bool flag) override {
        requests.push_back({true, id, flag ? 1u : 0u});
        return true;
    }
    void ReleaseBank(uint64_t id, uint32_t flag) override { requests.push_back({false, id, flag}); }

    std::vector<uint64_t> Loads() const {
        std::vector<uint64_t> ids;
        for (const Request& r : requests)
            if (r.load) ids.push_back(r.id);
        return ids;
    }
    std::vector<uint64_t> Releases() const {
        std::vector<uint64_t> ids;
        for (const Request& r : requests)
            if (!r.load) ids.push_back(r.id);
        return ids;
    }

    bool running = true;
    bool suspended = false;
    int32_t language = 0;
    CEntity reference;
    std::vector<Request> requests;
};

class Streaming : public ::testing::Test {
  protected:
    // The manager and the config are globals shared by all tests, so the manager is stopped and
    // started afresh and the config is saved. A test that changes the Max... counts calls
    // OnEngineStart again after setting them.
    void SetUp() override {
        savedConfig_ = g_GameConfig.Streaming;
        g_ClusterManager.SetHost(&host);
        g_ClusterManager.OnEngineQuit();
        g_ClusterManager.OnEngineStart();
        // State 9 is a ready bank; 8, used further down, is present but not ready yet.
        levelBank.state = 9;
    }
    void TearDown() override {
        for (auto& cluster : clusters_)
            cluster->stateFlags &= ~kEntityEnabled;
        clusters_.clear();
        // The manager outlives the fixture, so its lists must not keep pointers to the clusters
        // freed above when the next test begins.
        g_ClusterManager.areas.clear();
        g_ClusterManager.sectors.clear();
        g_ClusterManager.enabled.clear();
        g_ClusterManager.SetHost(nullptr);
        g_GameConfig.Streaming = savedConfig_;
    }

    // A begun, enabled cluster of the kind in the level bank whose record i holds the box (in X and Z, Y
    // 0 to 2) and bank id first + i.
    CClusterEntity& Make(int32_t kind, float minX, float minZ, float maxX, float maxZ, uint32_t records = 1,
                         uint64_t firstId = 0) {
        auto cluster = std::make_unique<CClusterEntity>();
        CClusterEntity& c = *cluster;
        c.kind = kind;
        c.bank = &levelBank;
        c.name = "cluster";
        c.stateFlags |= kEntityEnabled;
        // Each record array is a heap block of its own, so the pointer stored in the cluster stays
        // valid while records_ grows. The same goes for the returned cluster, which moves into
        // clusters_ by pointer only.
        auto& storage = records_.emplace_back(std::make_unique<ClusterRecord[]>(records));
        for (uint32_t i = 0; i < records; ++i) {
            storage[i].boxMin = {minX, 0, minZ, 1};
            storage[i].boxMax = {maxX, 2, maxZ, 1};
            // A firstId of 0 means pick one: the first cluster made gets 0x100, the second 0x200,
            // as the new one is not in clusters_ yet. Record i adds i, so ids stay distinct up to
            // 256 records per cluster.
            storage[i].bankId = (firstId ? firstId : 0x100 * (clusters_.size() + 1)) + i;
            storage[i].fileName = "cluster.bnk";
        }
        c.records = storage.get();
        c.recordCount = records;
        g_ClusterManager.AddEnabled(c);
        // Comes last because the records must be complete by then. The order of Make calls is the
        // order of registration, which settles ties between equal areas.
        c.Register();
        clusters_.push_back(std::move(cluster));
        return c;
    }
    // Gives record i a bank in the state.
    CResourceBank& Hold(CClusterEntity& cluster, uint32_t i, uint32_t state) {
        auto& bank = banks_.emplace_back(std::make_unique<CResourceBank>());
        bank->state = state;
        bank->id = cluster.records[i].bankId;
        cluster.records[i].bank = bank.get();
        return *bank;
    }
    void Place(float x, float z) { host.reference.worldMatrix.r[3] = {x, 1, z, 1}; }
    // Midresolution objects: entries without objects are enough for the display state's choice.
    void GiveMidRes(CClusterEntity& cluster) {
        static TIdSlot<CStaticObjectRecord> slot = {0};
        cluster.midResObjects.items = &slot;
        cluster.midResObjects.count = 1;
    }

    FakeHost host;
    CResourceBank levelBank;

  private:
    CGameConfig::SStreaming savedConfig_;
    std::vector<std::unique_ptr<CClusterEntity>> clusters_;
    std::vector<std::unique_ptr<ClusterRecord[]>> records_;
    std::vector<std::unique_ptr<CResourceBank>> banks_;
};

// Priority is 1 minus the distance to the box in X and Z over DistLoadSector. From x = 9 to the
// edge at 4 is 5, so 1 - 5 / 10 = 0.5; from 24 it is 20, so 1 - 20 / 10 = -1. At -1 the sector is
// not even wanted.
TEST_F(Streaming, PriorityIsOneOnTheBoxEdgeAndNothingAtTwiceTheRadius) {
    g_GameConfig.Streaming.DistLoadSector = 10.0f;
    CClusterEntity& sector = Make(kClusterSector, 0, 0, 4, 4);
    EXPECT_FLOAT_EQ(sector.ComputePriority({4, 50, 2, 1}, false), 1.0f);  // on the edge, any height
    EXPECT_FLOAT_EQ(sector.ComputePriority({9, 0, 2, 1}, false), 0.5f);
    EXPECT_FLOAT_EQ(sector.ComputePriority({24, 0, 4, 1}, false), -1.0f);
    Place(24, 4);
    g_ClusterManager.UpdateStreaming();
    EXPECT_TRUE(host.requests.empty());
    EXPECT_FALSE(sector.wanted);
}

TEST_F(Streaming, OfEqualAreasTheLaterRegisteredRanksFirst) {
    g_ClusterManager.areaKeepCount = 1;
    Make(kClusterArea, 0, 0, 4, 4);
    CClusterEntity& later = Make(kClusterArea, 0, 0, 4, 4);
    Place(2, 2);
    g_ClusterManager.UpdateStreaming();
    EXPECT_EQ(host.Loads(), std::vector<uint64_t>{later.records[0].bankId});
}

// Keep 2, the two best holding banks and a third listed cluster out of the candidates still holding one:
// only one place is free, so the second candidate goes together with the third.
TEST_F(Streaming, AClusterStillHoldingABankShrinksTheKeptOnes) {
    g_GameConfig.Streaming.MaxSimultaneousAreas = 2;
    g_ClusterManager.OnEngineStart();
    CClusterEntity& best = Make(kClusterArea, 0, 0, 4, 4);
    CClusterEntity& second = Make(kClusterArea, 100, 0, 104, 4);
    CClusterEntity& far = Make(kClusterArea, 5000, 0, 5004, 4);
    for (CClusterEntity* c : {&best, &second, &far})
        Hold(*c, 0, 9);
    Place(2, 2);
    g_ClusterManager.UpdateStreaming();
    EXPECT_TRUE(host.Loads().empty());
    EXPECT_EQ(host.Releases(), (std::vector<uint64_t>{second.records[0].bankId, far.records[0].bankId}));
    // Being wanted follows from the rank, not from holding a bank: second is among the best two
    // and stays wanted although its bank was just released.
    EXPECT_TRUE(second.wanted);
    EXPECT_FALSE(far.wanted);
}

TEST_F(Streaming, TheSixthSectorShowsItsMidResolutionObjectsWithoutABank) {
    g_GameConfig.Streaming.MaxSimultaneousSectors = 5;
    g_GameConfig.Streaming.MaxMidResSectors = 8;
    g_GameConfig.Streaming.DistLoadSector = 100.0f;
    g_ClusterManager.OnEngineStart();
    std::vector<CClusterEntity*> sectors;
    for (int i = 0; i < 6; ++i) {
        // Sector i begins 10 x i from the reference, so the sectors rank in the order they are
        // made, and even the sixth, at 50 of 100, is well within loading range. Only the limit of
        // five keeps it from getting a bank.
        sectors.push_back(&Make(kClusterSector, 10.0f * float(i), 0, 10.0f * float(i) + 1, 1));
        GiveMidRes(*sectors.back());
    }
    Place(0, 0);
    g_ClusterManager.UpdateStreaming();
    ASSERT_EQ(host.Loads().size(), 5u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(host.Loads()[size_t(i)], sectors[size_t(i)]->records[0].bankId);
    EXPECT_TRUE(sectors[5]->wanted);
    EXPECT_FALSE(sectors[5]->midResHidden);
    EXPECT_TRUE(sectors[5]->lowResHidden);
}

TEST_F(Streaming, TheDirectionFollowsFastMovesAndGoesAfterFiveStillSeconds) {
    g_GameConfig.Streaming.InterpretDirectionAtVelocity = 7.0f;
    CClusterManager& m = g_ClusterManager;
    // 6.9 units per second never counts.
    m.lastPosition = {0, 0, 0, 1};
    // A step of 0.69 in 0.1 seconds is 6.9 per second, just under the threshold of 7. The test
    // moves lastPosition itself after each call, since the speed comes from the difference to it.
    for (int i = 1; i <= 30; ++i) {
        m.UpdateMoveDirection({0.69f * float(i), 0, 0, 1}, 0.1f);
        m.lastPosition = {0.69f * float(i), 0, 0, 1};
    }
    EXPECT_FALSE(m.HasDirection());
    // 20 units per second along Z: a direction once more than half a second of it has passed.
    m.stillTime = 0.0f;
    // Steps of 2.5 in 0.125 seconds make 20 per second. The time step is exact in binary, so four
    // of them are exactly 0.5, which is not yet more than half a second; the fifth makes 0.625.
    for (int i = 1; i <= 5; ++i) {
        const Vec4 p = {0, 0, 2.5f * float(i), 1};
        m.UpdateMoveDirection(p, 0.125f);
        m.lastPosition = p;
        if (i <= 4) {
            EXPECT_FALSE(m.HasDirection()) << i;
        }
    }
    ASSERT_TRUE(m.HasDirection());
    // The first fast step started at x = 20.7, where the slow walk ended, and so was not along Z.
    // Nothing of it may remain in the direction.
    EXPECT_NEAR(m.moveDirection.z, 1.0f, 1e-6f);
    // Still: the direction stays for five seconds, then goes.
    for (int i = 0; i < 40; ++i)
        m.UpdateMoveDirection(m.lastPosition, 0.125f);
    EXPECT_TRUE(m.HasDirection());
    // The 40 still steps above add up to exactly 5.0 seconds, which keeps the direction; this one
    // makes 5.125 and drops it.
    m.UpdateMoveDirection(m.lastPosition, 0.125f);
    EXPECT_FALSE(m.HasDirection());
}

TEST_F(Streaming, LoadPriorityByKind) {
    g_GameConfig.Streaming.DistLoadSector = 10.0f;
    CClusterEntity& area = Make(kClusterArea, 0, 0, 1, 1);
    CClusterEntity& sector = Make(kClusterSector, 0, 0, 1, 1);
    CClusterEntity& permanent = Make(kClusterPermanent, 0, 0, 1, 1);
    Place(6, 0);
    // All three share one box with the reference 5 units beyond it, so the differences come from
    // the kind alone: permanent before area before sector.
    EXPECT_FLOAT_EQ(area.GetLoadPriority(), 0.75f);
    EXPECT_FLOAT_EQ(sector.GetLoadPriority(), 0.25f);  // 0.5 x (1 - 5 / 10)
    EXPECT_FLOAT_EQ(permanent.GetLoadPriority(), 1.0f);
    EXPECT_FLOAT_EQ(sector.LoadPriority(), sector.GetLoadPriority());
}

// The reference inside record 0's box grown by 10 of a sector that is not ready freezes game time and
// lowers the problem level; a ready bank gives both back.
TEST_F(Streaming, AnUnreadySectorAroundTheReferenceFreezesGameTimeUntilReady) {
    g_GameConfig.Streaming.DistLoadSector = 100.0f;
    CClusterEntity& sector = Make(kClusterSector, 0, 0, 4, 4);
    // The box ends at 4 and its margin at 14, so 13.5 is inside and 14.5, used below, is outside.
    Place(13.5f, 2);  // 9.5 beyond the box
    g_ClusterManager.UpdateStreaming();
    EXPECT_EQ(host.TimeFreezeMask(), kStreamingFreezeBit);
    EXPECT_EQ(host.ProblemLevel(), 3);
    // The bank has arrived in state 8, which must not lift the freeze; only the step to 9 does.
    CResourceBank& bank = Hold(sector, 0, 8);
    g_ClusterManager.UpdateStreaming();
    EXPECT_EQ(host.TimeFreezeMask(), kStreamingFreezeBit) << "present is not ready";
    bank.state = 9;
    g_ClusterManager.UpdateStreaming();
    EXPECT_EQ(host.TimeFreezeMask(), 0u);
    EXPECT_EQ(host.ProblemLevel(), 4);
    // Just beyond the margin nothing freezes, ready or not.
    bank.state = 8;
    Place(14.5f, 2);
    g_ClusterManager.UpdateStreaming();
    EXPECT_EQ(host.TimeFreezeMask(), 0u);
    // Outside the running world the test always passes.
    host.running = false;
    Place(2, 2);
    // The reference is inside the box and the bank is still in state 8, so a running world would
    // freeze here. This isolates the effect of the running flag.
    g_ClusterManager.UpdateStreaming();
    EXPECT_EQ(host.TimeFreezeMask(), 0u);
}

TEST_F(Streaming, WithoutPauseOnErrorOnlyClustersThatAreNeitherAreaNorSectorFreeze) {
    g_GameConfig.Streaming.DistLoadSector = 100.0f;
    g_GameConfig.Streaming.DistLoadArea = 100.0f;
    Make(kClusterSector, 0, 0, 4, 4);
    Make(kClusterArea, 0, 0, 4, 4);
    g_ClusterManager.SetPauseOnStreamingError(false);
    Place(2, 2);
    g_ClusterManager.UpdateStreaming();
    EXPECT_EQ(host.TimeFreezeMask(), 0u);
    for (int32_t kind : {kClusterLanguage, kClusterPermanent, kClusterZoneSwitched, kClusterOnDemand}) {
        // Clusters from earlier rounds stay enabled, so each round has to end with the freeze
        // gone. Otherwise the next kind would pass because of the one before it.
        CClusterEntity& other = Make(kind, 0, 0, 4, 4);
        auto* safe = new CZone();  // a safe zone around the reference, its record unready
        safe->inclusive = new ZoneVolume[1];
        safe->inclusive[0].width = safe->inclusive[0].height = safe->inclusive[0].length = 100.0f;
        safe->inclusiveCount = 1;
        safe->boxMin = {-100, -100, -100, 1};
        safe->boxMax = {100, 100, 100, 1};
        safe->sphereRadius = 1000.0f;
        safe->SetActive(true);
        other.records[0].safeZone = safe;
        // Run by hand before the update, once the record has its active zone.
        other.ManageZoneRecords();
        g_ClusterManager.UpdateStreaming();
        EXPECT_EQ(host.TimeFreezeMask(), kStreamingFreezeBit) << "kind " << kind;
        // The record lets go of the zone before it is deleted, because the cluster lives on until
        // TearDown. The zone's array is freed and its pointer and count reset first, so the zone
        // holds nothing stale when it is destroyed.
        other.records[0].safeZone = nullptr;
        delete[] safe->inclusive;
        safe->inclusive = nullptr;
        safe->inclusiveCount = 0;
        delete safe;
        g_ClusterManager.UpdateStreaming();
        EXPECT_EQ(host.TimeFreezeMask(), 0u) << "kind " << kind;
    }
}

TEST_F(Streaming, AResetOfAThreeRecordClusterLeavesRecordZerosReleasePending) {
    CClusterEntity& cluster = Make(kClusterOnDemand, 0, 0, 1, 1, 3);
    for (uint32_t i = 0; i < 3; ++i)
        Hold(cluster, i, 9);
    host.suspended = true;
    // The cluster has one slot for a pending release, not one per record. Of three releases asked
    // for while requests are suspended, only record 0's is left in it, and only that one is sent
    // later. A value of -1 means nothing is pending.
    cluster.ReleaseAll();
    EXPECT_TRUE(host.requests.empty());
    EXPECT_EQ(cluster.pendingRelease, 0);
    EXPECT_EQ(cluster.pendingLoad, -1);
    host.suspended = false;
    g_ClusterManager.ProcessPendingRequests();
    EXPECT_EQ(host.Releases(), std::vector<uint64_t>{cluster.records[0].bankId});
    EXPECT_EQ(cluster.pendingRelease, -1);
}

TEST_F(Streaming, PendingLoadsGoBeforePendingReleases) {
    CClusterEntity& releasing = Make(kClusterOnDemand, 0, 0, 1, 1, 1, 0x1000);
    CClusterEntity& loading = Make(kClusterOnDemand, 0, 0, 1, 1, 1, 0x2000);
    Hold(releasing, 0, 9);
    host.suspended = true;
    // The release is asked for first, and by the cluster registered first, so the load can lead
    // the list only because loads are handled before releases.
    releasing.RequestRecordRelease(0, 1);
    loading.RequestRecordLoad(0, true);
    EXPECT_TRUE(host.requests.empty());
    host.suspended = false;
    g_ClusterManager.ProcessPendingRequests();
    ASSERT_EQ(host.requests.size(), 2u);
    EXPECT_TRUE(host.requests[0].load);
    EXPECT_EQ(host.requests[0].id, 0x2000u);
    EXPECT_EQ(host.requests[0].flag, 1u);
    EXPECT_FALSE(host.requests[1].load);
    EXPECT_EQ(host.requests[1].id, 0x1000u);
    EXPECT_EQ(host.requests[1].flag, 1u);
}

TEST_F(Streaming, TheLanguageDecidesWhichLanguageClustersLoad) {
    CClusterEntity& english = Make(kClusterLanguage, 0, 0, 1, 1, 1, 0x10);
    // Bit n of the mask stands for language index n: this cluster is valid for 0, 11, 12 and 13,
    // the French one for 1 alone.
    english.validLanguages = 0x1 | (1u << 11) | (1u << 12) | (1u << 13);
    CClusterEntity& french = Make(kClusterLanguage, 0, 0, 1, 1, 1, 0x20);
    french.validLanguages = 0x2;
    // Dropped so that only what ApplyLanguage asks for is compared, not anything requested while
    // the clusters were being made.
    host.requests.clear();
    host.language = 12;
    g_ClusterManager.ApplyLanguage();
    EXPECT_EQ(host.Loads(), std::vector<uint64_t>{0x10});
    // The release expected below needs a bank to give back, so the first load is completed by
    // hand.
    Hold(english, 0, 9);
    host.requests.clear();
    host.language = 1;
    g_ClusterManager.ApplyLanguage();
    EXPECT_EQ(host.Loads(), std::vector<uint64_t>{0x20});
    EXPECT_EQ(host.Releases(), std::vector<uint64_t>{0x10});
}

TEST_F(Streaming, RequestsOutsideTheRulesAreSkipped) {
    CClusterEntity& cluster = Make(kClusterOnDemand, 0, 0, 1, 1, 1);
    cluster.RequestRecordLoad(1, false);  // no such record
    cluster.RequestRecordLoad(-1, false);
    // Of the two values used, 6 lacks the lowest bit and 7 has it, so that bit decides here. Each
    // condition is put right before the next is broken, so every refusal has a single cause.
    cluster.validPlatforms = 6;
    cluster.RequestRecordLoad(0, false);
    cluster.validPlatforms = 7;
    levelBank.state = 12;  // its own bank goes
    cluster.RequestRecordLoad(0, false);
    levelBank.state = 9;
    cluster.stateFlags &= ~kEntityEnabled;  // not begun
    cluster.RequestRecordLoad(0, false);
    EXPECT_TRUE(host.requests.empty());
    cluster.stateFlags |= kEntityEnabled;
    cluster.RequestRecordLoad(0, false);
    // The same call passes once all conditions hold, which shows that the refusals above came from
    // them and not from the record.
    EXPECT_EQ(host.Loads().size(), 1u);
}

TEST_F(Streaming, ExclusiveRecordsReleaseTheOthersWhenOneIsLoaded) {
    CClusterEntity& cluster = Make(kClusterOnDemand, 0, 0, 1, 1, 3);
    cluster.clusterProps = kClusterExclusiveRecords;
    CResourceBank& first = Hold(cluster, 0, 9);
    Hold(cluster, 2, 9);
    CResourceBank& loaded = Hold(cluster, 1, 8);
    // The record whose bank is passed is spared, and the others are released in record order, 0
    // and then 2.
    cluster.OnBankActivating(&loaded);
    EXPECT_TRUE(cluster.loaded);
    EXPECT_EQ(host.Releases(), (std::vector<uint64_t>{cluster.records[0].bankId, cluster.records[2].bankId}));
    // The release of one while another is present keeps the cluster loaded; of the last one, not.
    cluster.OnBankUnloading(&first);
    EXPECT_TRUE(cluster.loaded);
    cluster.records[0].bank = cluster.records[2].bank = nullptr;
    // Record 1 still points at the bank being unloaded during this call, so that bank must not
    // count as present. With the other two cleared, the cluster ends up not loaded.
    cluster.OnBankUnloading(&loaded);
    EXPECT_FALSE(cluster.loaded);
    EXPECT_EQ(cluster.FindClusterIndex(cluster.records[2].bankId), 2);
    EXPECT_EQ(cluster.FindClusterIndex(0x999999), -1);
}

// Notes the cluster news the streaming gives every manager of the table.
class ClusterNewsManager final : public CManagerInterface {
  public:
    ClusterNewsManager(uint32_t id, std::vector<std::string>& news)
        : CManagerInterface(id, "news"), news_(news) {}
    void OnClusterEntered(CResourceBank* bank) override { Note("entered", bank); }
    void OnClusterLeft(CResourceBank* bank) override { Note("left", bank); }

  private:
    // Produces lines such as "5 entered 119": the manager's id, the event and the bank's id in
    // decimal. All managers write to one list, so it shows the order across them.
    void Note(const char* what, CResourceBank* bank) {
        news_.push_back(std::to_string(Id()) + " " + what + " " + std::to_string(bank->id));
    }
    std::vector<std::string>& news_;
};

TEST_F(Streaming, ManagersHearOfLoadedClustersInTableOrderAndOfReleasesInReverse) {
    std::vector<std::string> news;
    // The last two slots of the table, so their relative order is known. Leaving runs backwards,
    // so the later manager hears of it while the earlier one still has the cluster.
    ClusterNewsManager early(kManagerSlots - 2, news), late(kManagerSlots - 1, news);
    CClusterEntity& cluster = Make(kClusterOnDemand, 0, 0, 1, 1, 1);
    CResourceBank& loaded = Hold(cluster, 0, 8);
    // 0x77 is 119 in decimal, the number in the expected lines.
    loaded.id = 0x77;
    cluster.OnBankActivating(&loaded);
    cluster.OnBankUnloading(&loaded);
    const std::string a = std::to_string(kManagerSlots - 2), b = std::to_string(kManagerSlots - 1);
    EXPECT_EQ(news, (std::vector<std::string>{a + " entered 119", b + " entered 119", b + " left 119",
                                              a + " left 119"}));
}

// Bank memory as a bank's arena hands it out, freed with the test.
class ArenaBanks final : public CObjectBanks {
  public:
    ArenaBanks() { SetObjectBanks(this); }
    ~ArenaBanks() override { SetObjectBanks(nullptr); }
    void* FindKindObject(const CResourceBank*, uint32_t, uint64_t) override { return nullptr; }
    // Serves a null bank too, which the test below relies on by passing null to Load. make_unique
    // zeroes each block, and the blocks last until this object is destroyed, so it has to be
    // declared before the clusters that use it.
    void* ArenaAlloc(CResourceBank*, size_t bytes) override {
        return blocks_.emplace_back(std::make_unique<uint8_t[]>(bytes)).get();
    }

  private:
    std::vector<std::unique_ptr<uint8_t[]>> blocks_;
};

// A cluster record with the "Banks" array given.
std::vector<uint8_t> ClusterImage(const std::string& banks) {
    const std::string text = R"({"name": "Record", "type": "ClusterItem", "children": [)"
                             R"({"name": "__Name", "type": "STRING", "value": "Read"}, )"
                             R"({"name": "OfType", "type": "SINT32", "value": 3}, )" +
                             banks + "]}";
    JsonValue json;
    std::string error;
    EXPECT_TRUE(ParseJson(text, &json, &error)) << error;
    XmbTree tree;
    EXPECT_TRUE(XmbTreeFromJson(json, &tree, &error)) << error;
    std::vector<uint8_t> image;
    EXPECT_TRUE(WriteXmbImage(tree, false, &image, &error)) << error;
    return image;
}

TEST(ClusterRecords, EachBankRecordIsReadAndRecordsWithoutDataReadAsNone) {
    ArenaBanks banks;
    std::vector<uint8_t> image =
        ClusterImage(R"({"name": "Banks", "type": "ClusterBank", "array": true, "values": [)"
                     R"({"children": [{"name": "AABBox", "type": "BoundingBox", "children": [)"
                     R"({"name": "min", "type": "FLOAT", "array": true, "values": [4.0, 0.0, 17.0, 1.0]}, )"
                     R"({"name": "max", "type": "FLOAT", "array": true, "values": [6.0, 2.0, 19.0, 1.0]}]}, )"
                     R"({"name": "Bank", "type": "UINT64", "value": "0x5345435400000001"}, )"
                     R"({"name": "FileName", "type": "STRING", "value": "sector.bnk"}]}]})");
    CClusterEntity cluster;
    cluster.Load(nullptr, oxXMBNode::InitFromBuffer(image.data(), image.size()));
    EXPECT_EQ(cluster.kind, kClusterSector);
    ASSERT_EQ(cluster.recordCount, 1u);
    // The id is written as a hex string in the JSON because a value this large, kept as a double,
    // would lose its low bits.
    EXPECT_EQ(cluster.records[0].bankId, 0x5345435400000001ull);
    EXPECT_STREQ(cluster.records[0].fileName, "sector.bnk");
    EXPECT_EQ(cluster.records[0].boxMax.z, 19.0f);
    cluster.ClearRuntime();

    // Elements that hold no data are not checked against the image: a damaged count could claim billions.
    std::vector<uint8_t> sizeless = ClusterImage(
        R"({"name": "Banks", "type": "Nothing", "array": true, "values": [{"children": []}, {"children": []}]}, )"
        R"({"name": "MidResStaticObjects", "type": "Nothing", "array": true, "values": [{"children": []}]})");
    CClusterEntity empty;
    empty.Load(nullptr, oxXMBNode::InitFromBuffer(sizeless.data(), sizeless.size()));
    // The array claims two elements, but they take up no bytes in the image, so the count is set
    // to 0 and no records are allocated. The array of midresolution objects is treated the same
    // way.
    EXPECT_EQ(empty.recordCount, 0u);
    EXPECT_EQ(empty.records, nullptr);
    EXPECT_EQ(empty.midResObjects.count, 0u);
    empty.ClearRuntime();
}

}  // namespace
