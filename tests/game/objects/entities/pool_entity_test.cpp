#include "game/objects/entities/pool_entity.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/entity_messages.h"
#include "tests/game/objects/objects_fixture.h"
#include "tools/content/data/xmb_tree.h"

namespace {

std::vector<std::string>* g_log = nullptr;

struct Member : CEntity {
    explicit Member(std::string tag) : tag(std::move(tag)) { classDesc = &CEntity::s_ClassDesc; }
    int32_t OnMsgEPAD(CEntity*, CMsgEPAD&) override { return Note("EPAD"); }
    int32_t OnMsgEPRM(CEntity*, CMsgEPRM&) override { return Note("EPRM"); }
    int32_t OnMsgEPRI(CEntity*, CMsgEPRI& inquiry) override {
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
};

class MemberWorld : public CBehaviorWorld {
  public:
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
    std::vector<uint8_t> image;
    CPoolEntity pool;
};

TEST_F(PoolEntityTest, MissingIdsAreSkipped) {
    LoadAndInit({1, 99, 2});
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
    EXPECT_EQ(pool.poolClassCode, 0u);
    EXPECT_EQ(pool.slotRecord.kinds[0], -1);
    EXPECT_EQ(pool.slotRecord.slot, -1);
    EXPECT_FALSE(pool.HasAvailable(true));
    EXPECT_EQ(pool.TakeAny(), nullptr);
}

TEST_F(PoolEntityTest, TakeAndRelease) {
    LoadAndInit({1, 2});
    pool.AnnounceToPool();
    log.clear();
    EXPECT_EQ(pool.TakeAny(), &a);
    EXPECT_TRUE(pool.TakeSpecific(&b));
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
    a.answer = b.answer = 1;
    EXPECT_TRUE(pool.HasAvailable(true));
    log.clear();
    EXPECT_EQ(pool.TakeAny(), &a);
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

TEST_F(PoolEntityTest, ClearRuntimeEmptiesThePool) {
    LoadAndInit({1, 2});
    pool.AnnounceToPool();
    pool.ClearRuntime();
    EXPECT_EQ(pool.PoolCount(), 0u);
    EXPECT_EQ(pool.available.count, 0u);
}

}  // namespace
