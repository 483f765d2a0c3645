// A bank's actor pool over plain entities: what it hands out and takes back, which actors are in play,
// what its bank's coming and going does, and which pool a bank and its parents answer with.
#include "game/world/spawners/bank_actor_pool.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "game/objects/behaviors/behavior_services.h"
#include "game/resources/banks/resource_bank.h"
#include "tests/game/objects/objects_fixture.h"
#include "tests/game/resources/record_fixture.h"
#include "tools/content/data/xmb_tree.h"

namespace bank_actor_pool_test {
namespace {

std::map<const CEntity*, bool>* g_inPlay = nullptr;

void RecordInPlay(CEntity& actor, bool inPlay) {
    (*g_inPlay)[&actor] = inPlay;
}

std::vector<uint8_t> PoolItem(const std::vector<uint64_t>& ids) {
    XmbTree root = XmbTree::Object("Item", "ActorPoolItem");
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

struct Actor : CEntity {
    explicit Actor(const char* tag) {
        classDesc = &CEntity::s_ClassDesc;
        name = tag;
    }
};

class BankActorPoolTest : public zorva::test::ObjectModelTest {
  protected:
    BankActorPoolTest() {
        g_inPlay = &inPlay;
        CActorPool::s_SetInPlay = &RecordInPlay;
        world.entities = {{1, &a}, {2, &b}};
        SetBehaviorWorld(&world);
        pool.classDesc = &CActorPool::s_ClassDesc;
        pool.name = "Carcasses";
        pool.bank = &bank;
        image = PoolItem({1, 2});
        pool.Load(&bank, oxXMBNode::InitFromBuffer(image.data(), image.size()));
        pool.Init();
        pool.AnnounceToPool();
        g_PhysicsManager.AddClusterBankListener(pool);
    }
    ~BankActorPoolTest() override {
        g_PhysicsManager.RemoveClusterBankListener(pool);
        SetBehaviorWorld(nullptr);
        g_inPlay = nullptr;
    }

    std::map<const CEntity*, bool> inPlay;
    zorva::test::MapBehaviorWorld world;
    Actor a{"A"}, b{"B"};
    CResourceBank bank;
    CActorPool pool;
    std::vector<uint8_t> image;
};

TEST_F(BankActorPoolTest, ItsActorsWaitAsideAndAreHandedOutInPlayUntilNoneIsLeft) {
    EXPECT_FALSE(inPlay.at(&a));
    EXPECT_FALSE(inPlay.at(&b));
    EXPECT_EQ(pool.Take(), &a);
    EXPECT_TRUE(inPlay.at(&a));
    EXPECT_FALSE(inPlay.at(&b));
    EXPECT_EQ(pool.Take(), &b);
    EXPECT_TRUE(inPlay.at(&b));
    // Both out: none is reclaimed from its taker.
    EXPECT_EQ(pool.Take(), nullptr);
    EXPECT_TRUE(pool.IsTaken(&a));
    EXPECT_TRUE(pool.IsTaken(&b));
}

TEST_F(BankActorPoolTest, AnActorGivenBackGoesAsideAndIsHandedOutAgain) {
    CEntity* first = pool.Take();
    pool.Give(first, 0);
    EXPECT_FALSE(pool.IsTaken(first));
    EXPECT_FALSE(inPlay.at(first));
    EXPECT_EQ(pool.Take(), &b);
    EXPECT_EQ(pool.Take(), first);
    EXPECT_TRUE(inPlay.at(first));
}

TEST_F(BankActorPoolTest, AnActorItNeverHandedOutIsLeftAsItIs) {
    Actor stranger{"S"};
    pool.Give(&stranger, 0);
    pool.Give(nullptr, 0);
    EXPECT_EQ(inPlay.count(&stranger), 0u);
    // A free actor given "back" stays free and is not handed out twice.
    pool.Give(&a, 0);
    EXPECT_EQ(pool.Take(), &a);
    EXPECT_EQ(pool.Take(), &b);
    EXPECT_EQ(pool.Take(), nullptr);
}

TEST_F(BankActorPoolTest, ItsBankGoingGivesBackEveryTakenActorAnotherBankChangesNothing) {
    CResourceBank other;
    pool.Take();
    pool.Take();
    pool.OnClusterBankRemoved(&other);
    EXPECT_TRUE(pool.IsTaken(&a));
    EXPECT_TRUE(inPlay.at(&b));
    pool.OnClusterBankRemoved(&bank);
    EXPECT_FALSE(pool.IsTaken(&a));
    EXPECT_FALSE(pool.IsTaken(&b));
    EXPECT_FALSE(inPlay.at(&a));
    EXPECT_FALSE(inPlay.at(&b));
}

// Actors enabled after the pool are in play: its bank's arrival puts the free ones aside, not the taken.
TEST_F(BankActorPoolTest, ItsBankArrivingPutsTheFreeActorsAside) {
    pool.Take();
    inPlay[&b] = true;
    pool.OnClusterBankAdded(&bank);
    EXPECT_TRUE(inPlay.at(&a));
    EXPECT_FALSE(inPlay.at(&b));
}

TEST_F(BankActorPoolTest, ABankAnswersWithItsOwnPoolElseTheFirstOfItsParents) {
    CResourceBank child, grandChild, stranger;
    recordtest::ParentOwner childOwner, grandChildOwner;
    childOwner.parent = &bank;
    grandChildOwner.parent = &child;
    child.owner = &childOwner;
    grandChild.owner = &grandChildOwner;
    EXPECT_EQ(FindActorPool(&bank), &pool);
    EXPECT_EQ(FindActorPool(&grandChild), &pool);
    EXPECT_EQ(FindActorPool(&stranger), nullptr);
    EXPECT_EQ(FindActorPool(nullptr), nullptr);

    // A pool of the child's own comes first; a disabled pool (out of the list) answers for nobody.
    CActorPool nearer;
    nearer.bank = &child;
    g_PhysicsManager.AddClusterBankListener(nearer);
    EXPECT_EQ(FindActorPool(&grandChild), &nearer);
    EXPECT_EQ(FindActorPool(&bank), &pool);
    g_PhysicsManager.RemoveClusterBankListener(nearer);
    EXPECT_EQ(FindActorPool(&grandChild), &pool);
    child.owner = nullptr;
    grandChild.owner = nullptr;
}

}  // namespace
}  // namespace bank_actor_pool_test
