/*
 * Checks a pool of entities that hands out members, takes them back and reclaims ones in use when
 * none is free. Members are found by id through a fake behaviour world and log the messages they
 * get: EPAD when put among the available, EPRM when taken, while EPRI asks one in use how readily
 * it can be reclaimed. A test loads ids from a small image, calls Init and then AnnounceToPool,
 * and compares the log with the available and in-use counts. The last test sends cluster news
 * through a pool manager to its clients.
 */
#include "game/objects/entities/pool_entity.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_managers.h"
#include "tests/game/objects/objects_fixture.h"
#include "tools/content/data/xmb_tree.h"

namespace {

// Set by the fixture to its own log and cleared in its destructor; members and pools that write
// through it must not get messages outside that span.
std::vector<std::string>* g_log = nullptr;

// A pool member whose reply to EPRI is set by the test. With answer at -1 it reports the message
// as not handled and leaves the inquiry's state as the pool filled it in, which then counts as 3.
struct Member : CEntity {
    explicit Member(std::string tag) : tag(std::move(tag)) { classDesc = &CEntity::s_ClassDesc; }
    int32_t OnMsgEPAD(CEntity*, CMsgEPAD&) override { return Note("EPAD"); }
    int32_t OnMsgEPRM(CEntity*, CMsgEPRM&) override { return Note("EPRM"); }
    int32_t OnMsgEPRI(CEntity*, CMsgEPRI& inquiry) override {
        ++inquiries;
        if (answer < 0) return 0;  // does not handle it
        inquiry.state = answer;
        return 1;
    }
    int32_t Note(const char* what) {
        g_log->push_back(tag + " " + what);
        return 1;
    }
    std::string tag;
    int32_t answer = -1;
    int32_t inquiries = 0;
};

class MemberWorld : public CBehaviorWorld {
  public:
    // The bank is ignored, and an unknown id gives null rather than a failure, which is how the
    // test of missing ids gets its gap.
    CEntity* FindEntity(CResourceBank*, uint64_t id) override {
        auto found = entities.find(id);
        return found == entities.end() ? nullptr : found->second;
    }
    CBehavior* FindSystemBehavior(CEntity*, uint32_t) override { return nullptr; }
    void ActivateCamera(CEntity*, float) override {}
    void DeactivateCamera(CEntity*, float) override {}
    bool IsCameraActive(CEntity*) override { return false; }
    std::map<uint64_t, CEntity*> entities;
};

// Builds the image of an item with one "Pool" array of 64-bit ids, kept in the order given; that
// order later decides who is taken first.
std::vector<uint8_t> PoolItem(const std::vector<uint64_t>& ids) {
    XmbTree root = XmbTree::Object("Item", "PoolItem");
    XmbTree pool = XmbTree::Array("Pool", kXmbUInt64);
    for (uint64_t id : ids) {
        XmbTree value;
        value.type = kXmbUInt64;
        value.bits = id;
        pool.Add(value);
    }
    root.Add(pool);
    std::vector<uint8_t> image;
    std::string error;
    EXPECT_TRUE(WriteXmbImage(root, false, &image, &error)) << error;
    return image;
}

class PoolEntityTest : public zorva::test::ObjectModelTest {
  protected:
    PoolEntityTest() {
        g_log = &log;
        world.entities = {{1, &a}, {2, &b}};
        // The world must be set before a pool is loaded, since member ids are looked up in it.
        SetBehaviorWorld(&world);
        pool.classDesc = &CEntity::s_ClassDesc;
    }
    ~PoolEntityTest() override {
        SetBehaviorWorld(nullptr);
        g_log = nullptr;
    }
    void LoadAndInit(const std::vector<uint64_t>& ids) {
        image = PoolItem(ids);
        pool.Load(nullptr, oxXMBNode::InitFromBuffer(image.data(), image.size()));
        pool.Init();
    }

    std::vector<std::string> log;
    Member a{"a"}, b{"b"};
    MemberWorld world;
    // Kept as a member, and declared before the pool, so the bytes behind the loaded node outlive
    // the pool.
    std::vector<uint8_t> image;
    CPoolEntity pool;
};

TEST_F(PoolEntityTest, MissingIdsAreSkipped) {
    LoadAndInit({1, 99, 2});
    // The id 99 matches nobody but keeps its place: three entries with a null in the middle, of
    // which two become available.
    ASSERT_EQ(pool.PoolCount(), 3u);
    EXPECT_EQ(pool.PoolEntity(0), &a);
    EXPECT_EQ(pool.PoolEntity(1), nullptr);
    EXPECT_EQ(pool.poolClassCode, MakeClassCode("_ENT"));
    pool.AnnounceToPool();
    EXPECT_EQ(log, (std::vector<std::string>{"a EPAD", "b EPAD"}));
    EXPECT_EQ(pool.available.count, 2u);
}

TEST_F(PoolEntityTest, EmptyPoolKeepsItsStartValues) {
    LoadAndInit({});
    EXPECT_EQ(pool.PoolCount(), 0u);
    // With no member to go by, the class code stays 0, where a filled pool ends up with "_ENT".
    EXPECT_EQ(pool.poolClassCode, 0u);
    EXPECT_EQ(pool.slotRecord.kinds[0], -1);
    EXPECT_EQ(pool.slotRecord.slot, -1);
    // True lets the pool ask the entities in use as well; here there is nobody to ask.
    EXPECT_FALSE(pool.HasAvailable(true));
    EXPECT_EQ(pool.TakeAny(), nullptr);
}

TEST_F(PoolEntityTest, TakeAndRelease) {
    LoadAndInit({1, 2});
    pool.AnnounceToPool();
    log.clear();
    EXPECT_EQ(pool.TakeAny(), &a);
    EXPECT_TRUE(pool.TakeSpecific(&b));
    // The second request for the same entity fails because it is already in use, and it sends no
    // message: the log below holds a single "b EPRM".
    EXPECT_FALSE(pool.TakeSpecific(&b));
    EXPECT_FALSE(pool.HasAvailable(false));
    pool.ReleaseEntity(&a);
    EXPECT_EQ(log, (std::vector<std::string>{"a EPRM", "b EPRM", "a EPAD"}));
    EXPECT_TRUE(pool.HasAvailable(false));
}

TEST_F(PoolEntityTest, TakeAnyReclaimsTheFirstLowestAnswer) {
    LoadAndInit({1, 2});
    pool.AnnounceToPool();
    pool.TakeAny();
    pool.TakeAny();
    EXPECT_EQ(pool.TakeAny(), nullptr);  // neither handles EPRI: both keep 3
    EXPECT_FALSE(pool.HasAvailable(true));
    // Both now offer themselves equally, below the limit of 3, and the tie goes to a, which was
    // taken first.
    a.answer = b.answer = 1;
    EXPECT_TRUE(pool.HasAvailable(true));
    log.clear();
    EXPECT_EQ(pool.TakeAny(), &a);
    // Reclaiming is a full release followed by a full take, so the entity gets both messages in
    // that order.
    EXPECT_EQ(log, (std::vector<std::string>{"a EPAD", "a EPRM"}));
}

TEST_F(PoolEntityTest, ManageReleasesWhoAnswersZero) {
    LoadAndInit({1, 2});
    pool.AnnounceToPool();
    pool.TakeAny();
    pool.TakeAny();
    a.answer = 0;
    log.clear();
    pool.Manage();
    // Only the answer 0 makes Manage let go of an entity; b does not handle the question and stays
    // in use.
    EXPECT_EQ(log, (std::vector<std::string>{"a EPAD"}));
    EXPECT_EQ(pool.inUse.count, 1u);
    EXPECT_EQ(pool.available.count, 1u);
}

TEST_F(PoolEntityTest, RespawnTakesEveryAvailableEntity) {
    LoadAndInit({1, 2});
    pool.AnnounceToPool();
    log.clear();
    pool.Respawn();
    EXPECT_EQ(log, (std::vector<std::string>{"a EPRM", "b EPRM"}));
    EXPECT_EQ(pool.available.count, 0u);
    EXPECT_EQ(pool.inUse.count, 2u);
}

TEST_F(PoolEntityTest, AnnouncingAgainPutsTheEntitiesInUseBackOnce) {
    LoadAndInit({1, 2});
    pool.AnnounceToPool();
    // Moves both to the in-use list, so the second announcement has to bring them back rather than
    // add them a second time. A duplicate would show as a third successful take below.
    pool.Respawn();  // both in use
    pool.AnnounceToPool();
    EXPECT_EQ(pool.inUse.count, 0u);
    EXPECT_EQ(pool.available.count, 2u);
    EXPECT_EQ(pool.TakeAny(), &a);
    EXPECT_EQ(pool.TakeAny(), &b);
    EXPECT_EQ(pool.TakeAny(), nullptr);
}

TEST_F(PoolEntityTest, ClearRuntimeEmptiesThePool) {
    LoadAndInit({1, 2});
    pool.AnnounceToPool();
    pool.ClearRuntime();
    EXPECT_EQ(pool.PoolCount(), 0u);
    EXPECT_EQ(pool.available.count, 0u);
}

// Answers of the two entities in use (a at the head of the in-use list, b behind it; -1: no answer) and
// the one recycled (null: none).
struct RecycleCase {
    int32_t a, b;
    char recycled;  // 'a', 'b' or 0
};

// Each case runs on a new fixture, so the inquiry counters start at 0 and no in-use list carries
// over.
class PoolRecycleTest : public PoolEntityTest, public ::testing::WithParamInterface<RecycleCase> {};

TEST_P(PoolRecycleTest, TakeAnyRecyclesTheLowestAnswerBelowThree) {
    const RecycleCase& c = GetParam();
    LoadAndInit({1, 2});
    pool.AnnounceToPool();
    pool.TakeAny();
    pool.TakeAny();
    a.answer = c.a;
    b.answer = c.b;
    log.clear();
    CEntity* taken = pool.TakeAny();
    // Both are asked once, whatever the first one says: the lowest answer is wanted, so the search
    // does not stop early.
    EXPECT_EQ(a.inquiries, 1);
    EXPECT_EQ(b.inquiries, 1);
    EXPECT_EQ(pool.inUse.count, 2u);
    EXPECT_EQ(pool.available.count, 0u);
    // Nobody offered less than 3, so the request fails, and no one may have been released on the
    // way.
    if (!c.recycled) {
        EXPECT_EQ(taken, nullptr);
        EXPECT_TRUE(log.empty());
        return;
    }
    Member& expected = c.recycled == 'a' ? a : b;
    EXPECT_EQ(taken, &expected);
    EXPECT_EQ(log, (std::vector<std::string>{expected.tag + " EPAD", expected.tag + " EPRM"}));
}

// With 3 and 2, a is not below the limit and b goes. With 4 and no answer, b counts as 3 and
// neither goes. Equal answers of 1 or 0 go to a, since a later one must be strictly lower to win.
INSTANTIATE_TEST_SUITE_P(Answers, PoolRecycleTest,
                         ::testing::Values(RecycleCase{1, 1, 'a'}, RecycleCase{2, 1, 'b'},
                                           RecycleCase{0, 2, 'a'}, RecycleCase{3, 2, 'b'},
                                           RecycleCase{3, 3, 0}, RecycleCase{-1, -1, 0},
                                           RecycleCase{4, -1, 0}, RecycleCase{0, 0, 'a'}));

TEST_F(PoolEntityTest, TakeAnyWithAvailableEntitiesAsksNobody) {
    LoadAndInit({1, 2});
    pool.AnnounceToPool();
    // Both would give themselves up at once if asked, so a needless question would show in the
    // counters.
    a.answer = b.answer = 0;
    EXPECT_EQ(pool.TakeAny(), &a);
    EXPECT_EQ(pool.TakeAny(), &b);
    EXPECT_EQ(a.inquiries + b.inquiries, 0);
}

TEST_F(PoolEntityTest, HasAvailableAsksOnlyWhenTold) {
    LoadAndInit({1, 2});
    pool.AnnounceToPool();
    pool.TakeAny();
    pool.TakeAny();
    a.answer = 1;
    log.clear();
    EXPECT_FALSE(pool.HasAvailable(false));
    EXPECT_EQ(a.inquiries + b.inquiries, 0);
    // The answer 1 is below 3, and for a yes or no the first such answer is enough, unlike in
    // TakeAny, which compares them all.
    EXPECT_TRUE(pool.HasAvailable(true));
    EXPECT_EQ(a.inquiries, 1);
    EXPECT_EQ(b.inquiries, 0);  // the first offer settles it
    EXPECT_TRUE(log.empty());   // asking moves nobody
    EXPECT_EQ(pool.inUse.count, 2u);
}

TEST_F(PoolEntityTest, ReleasingAnEntityNotInUseSendsNothing) {
    LoadAndInit({1, 2});
    pool.AnnounceToPool();
    pool.TakeAny();
    log.clear();
    Member stranger{"s"};
    pool.ReleaseEntity(&stranger);
    // b is known to the pool but free, so releasing it must not list it twice or send it EPAD
    // again.
    pool.ReleaseEntity(&b);  // available, not in use
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(pool.inUse.count, 1u);
    EXPECT_EQ(pool.available.count, 1u);
}

// A pool kind that watches its own release and take: recycling must go through both.
class WatchedPool : public CPoolEntity {
  public:
    // Both overrides record the call and then forward it, so the pool behaves as before and the
    // test can see which calls went through the virtual methods.
    CEntity* TakeAny() override {
        ++takes;
        return CPoolEntity::TakeAny();
    }
    void ReleaseEntity(CEntity* entity) override {
        released.push_back(entity);
        CPoolEntity::ReleaseEntity(entity);
    }
    int32_t takes = 0;
    std::vector<CEntity*> released;
};

TEST_F(PoolEntityTest, RecyclingGoesThroughTheDerivedReleaseAndTake) {
    WatchedPool watched;
    watched.classDesc = &CEntity::s_ClassDesc;
    image = PoolItem({1, 2});
    watched.Load(nullptr, oxXMBNode::InitFromBuffer(image.data(), image.size()));
    watched.Init();
    watched.AnnounceToPool();
    watched.TakeAny();
    watched.TakeAny();
    b.answer = 2;
    // Leaves out the two takes that emptied the pool. Reclaiming then counts 2: the call made
    // here, and the one the pool makes on itself after it has released b.
    watched.takes = 0;
    EXPECT_EQ(watched.TakeAny(), &b);
    EXPECT_EQ(watched.takes, 2);
    EXPECT_EQ(watched.released, (std::vector<CEntity*>{&b}));
}

// A pool that notes the cluster news it is given.
class NewsPool : public CPoolEntity {
  public:
    explicit NewsPool(CManager* manager, std::string tag) : tag(std::move(tag)) { SetManager(manager); }
    void OnClusterEntered(CResourceBank* cluster) override { Note("entered", cluster); }
    void OnClusterLeft(CResourceBank* cluster) override { Note("left", cluster); }
    // The cluster pointer is only tested for null, so any non-null value will do as a bank.
    void Note(const char* what, CResourceBank* cluster) {
        g_log->push_back(tag + " " + what + (cluster ? " bank" : " none"));
    }
    std::string tag;
};

TEST_F(PoolEntityTest, PoolManagerPassesClusterNewsToTeamsOnly) {
    CEntityPoolManager manager(kManagerSlots, "test pool manager");  // out of the table's walks
    CEntityClassDesc poolClass{.code = MakeClassCode("EPOO"), .parent = &CEntity::s_ClassDesc};
    // Team pools are told apart by class, and the parent link counts: the class derived from this
    // one gets the news too, while the plain pool class above it does not.
    CEntityClassDesc teamClass{.code = MakeClassCode("ATEA"), .parent = &poolClass};
    CEntityClassDesc derivedTeam{.code = MakeClassCode("ATXX"), .parent = &teamClass};
    NewsPool first(&manager, "first"), plain(&manager, "plain"), second(&manager, "second"),
        waiting(&manager, "waiting");
    first.classDesc = &teamClass;
    plain.classDesc = &poolClass;
    second.classDesc = &derivedTeam;
    waiting.classDesc = &teamClass;  // never joins list 0
    ASSERT_TRUE(manager.RegisterClient(first, 0));
    ASSERT_TRUE(manager.RegisterClient(plain, 0));
    ASSERT_TRUE(manager.RegisterClient(second, 0));
    CResourceBank* bank = reinterpret_cast<CResourceBank*>(&first);  // only passed on, never read
    manager.OnClusterEntered(bank);
    // A null cluster is passed on like any other and shows up as "none" in the log.
    manager.OnClusterLeft(nullptr);
    // Equal priorities: the client registered last leads list 0.
    EXPECT_EQ(log, (std::vector<std::string>{"second entered bank", "first entered bank", "second left none",
                                             "first left none"}));
    // The pools were declared after the manager and are destroyed before it, so they are taken off
    // its lists while they still exist.
    manager.RemoveAllClients();
}

}  // namespace
