// NPC drops: their flight under gravity and free time, their landing on the world with its decal, their
// removal from the global list, the fixed pool they come from, and the spray of a landed blow.
#include <gtest/gtest.h>

#include <vector>

#include "game/npc/drops/npc_drops.h"

namespace npc_drops_test {
namespace {

// A flat floor at y = 0 that counts its rays and keeps the decals it is asked for.
class Floor final : public CNpcDropWorld {
  public:
    struct Decal {
        uint32_t type;
        Vec4 point;
        float size;
    };
    // The wall is tested before the floor, so a segment that crosses both reports the wall. The
    // floor is hit only from above: a start below 0 or an end at exactly 0 is a miss.
    bool CastRay(const Vec4& from, const Vec4& to, Vec4& point, Vec4& normal) override {
        // Counted before either test, so a miss counts too. A count of 0 therefore proves that no
        // ray was cast at all.
        ++rays;
        if (wall && from.x < 1.0f && to.x >= 1.0f) {  // a wall at x = 1 facing -x
            // The start is below 1 and the end at or above it, so the divisor is positive and t is
            // at most 1.
            const float t = (1.0f - from.x) / (to.x - from.x);
            point = {1.0f, from.y + (to.y - from.y) * t, from.z + (to.z - from.z) * t, 1.0f};
            normal = {-1, 0, 0, 0};
            return true;
        }
        if (from.y < 0.0f || to.y >= 0.0f) return false;
        // The end is below 0 here, so the divisor is positive. From y 0.5 to -0.5, t is 0.5 and
        // the hit lies half-way.
        const float t = from.y / (from.y - to.y);
        point = {from.x + (to.x - from.x) * t, 0.0f, from.z + (to.z - from.z) * t, 1.0f};
        normal = {0, 1, 0, 0};
        return true;
    }
    bool AddDecal(uint32_t type, const Vec4& point, const Vec4&, float size) override {
        decals.push_back({type, point, size});
        return true;
    }
    int rays = 0;
    bool wall = false;
    std::vector<Decal> decals;
};

// Drops come from the global pool and query the global world, so each test sets up both before its
// first drop and takes them down afterwards.
class NpcDrops : public ::testing::Test {
  protected:
    NpcDrops() {
        SetNpcDropWorld(&floor);
        EXPECT_TRUE(CreateNpcDropPool(256));
    }
    ~NpcDrops() override {
        // The drops go back first, while their pool still exists, and the world pointer is cleared
        // before the floor it points to is destroyed.
        ClearDrops(list);
        SetNpcDropWorld(nullptr);
        g_NpcDropPool.Destroy();
    }
    // Life and free time keep the pool's defaults unless the test changes them. The returned
    // reference is good only until the drop is removed from the list.
    CNpcDrop& Drop(Vec4 position, Vec4 velocity, uint32_t flags, float gravity = -18.0f) {
        CNpcDrop* drop = AddDrop(list);
        EXPECT_NE(drop, nullptr);
        drop->m_Position = position;
        drop->m_Velocity = velocity;
        drop->m_Gravity = gravity;
        drop->m_Flags = flags;
        drop->m_DecalId = 1;
        return *drop;
    }
    Floor floor;
    CNpcDropList list;
};

TEST_F(NpcDrops, ADropWithoutFlagsFliesThroughTheFloorForItsLifeAndLeavesNoDecal) {
    CNpcDrop& drop = Drop({0, 1, 0, 1}, {0, -5, 0, 0}, 0);
    for (int i = 0; i < 3; ++i) {
        // 0.25 is exact in binary, so four updates add up to exactly 1.0 and the fourth reaches
        // the life without rounding error.
        UpdateDrops(list, 0.25f);
        ASSERT_EQ(list.count, 1) << "update " << i << ": its life of 1.0 s is not spent yet";
    }
    // Read before the next update, which gives the drop back to the pool.
    EXPECT_LT(drop.m_Position.y, -1.0f) << "it went through the floor";
    UpdateDrops(list, 0.25f);
    EXPECT_EQ(list.count, 0) << "removed in the update in which 1.0 s is reached";
    EXPECT_EQ(list.head, nullptr);
    EXPECT_EQ(floor.rays, 0) << "without bit 0x8 it asks the world nothing";
    EXPECT_TRUE(floor.decals.empty());
    EXPECT_EQ(g_NpcDropPool.Used(), 0);
}

TEST_F(NpcDrops, ACollidingDropLandsOnceItsDecalMadeInTheImpactFrameAndIsRemovedInThatUpdate) {
    struct Case {
        uint32_t flags;
        uint32_t decalId;
        size_t decals;
    };
    // A decal needs bit 0x4 and a non-zero decal id, and bit 0x2 suppresses it. The last three
    // rows each break one of these conditions.
    const Case cases[] = {{0x8 | 0x4, 1, 1}, {0x8, 1, 0}, {0x8 | 0x4, 0, 0}, {0x8 | 0x4 | 0x2, 1, 0}};
    for (const Case& c : cases) {
        floor.decals.clear();
        CNpcDrop& drop = Drop({2, 0.5f, 3, 1}, {3, 0, 0, 0}, c.flags);
        drop.m_DecalId = c.decalId;
        int frames = 0;
        // Thirty frames are the whole life of 1.0 s, so the loop ends even if the drop is never
        // removed.
        while (list.count > 0 && frames < 30) {
            // Checked while the drop is still listed, so a decal made in one update and a removal
            // in a later one would fail here.
            ASSERT_TRUE(floor.decals.empty()) << "no decal before the impact";
            UpdateDrops(list, 1.0f / 30.0f);
            ++frames;
        }
        EXPECT_EQ(list.count, 0);
        EXPECT_LT(frames, 10) << "it fell 0.5 m: it lands in about 0.24 s, not at the end of its life";
        ASSERT_EQ(floor.decals.size(), c.decals) << "flags " << c.flags << " decal " << c.decalId;
        if (c.decals) {
            const Floor::Decal& decal = floor.decals[0];
            EXPECT_EQ(decal.type, 1u);
            EXPECT_FLOAT_EQ(decal.point.y, 0.0f);
            EXPECT_GT(decal.point.x, 2.0f);
            // Either exactly 0.5 or anything from 0.05 to 0.2 passes; 0.3 would fail.
            EXPECT_TRUE(decal.size == 0.5f || (decal.size >= 0.05f && decal.size <= 0.2f)) << decal.size;
        }
    }
    EXPECT_EQ(g_NpcDropPool.Used(), 0);
}

TEST_F(NpcDrops, ALandingDropIsSetOnTheSurfaceAndLosesItsSpeedAlongTheNormal) {
    CNpcDrop& drop = Drop({0, 0.01f, 0, 1}, {2, -3, 0, 0}, 0x8);
    // Step is called directly because UpdateDrops would remove the drop on landing, leaving
    // nothing to inspect.
    EXPECT_TRUE(Step(drop, 0.01f));
    EXPECT_NEAR(drop.m_Position.y, 0.001f, 1e-6f);
    EXPECT_GT(drop.m_Velocity.y, 0.0f) << "more than cancelled along an axis-aligned normal";
    EXPECT_LT(drop.m_Velocity.x, 2.0f) << "friction slows it along the floor";
    EXPECT_GT(drop.m_Velocity.x, 0.0f);
}

TEST_F(NpcDrops, ADropThatMeetsAWallStopsOffItAndSlidesDownIt) {
    floor.wall = true;
    // One step of 0.01 s moves it 0.02 m, from 0.99 to 1.01, so it meets the wall half-way.
    CNpcDrop& drop = Drop({0.99f, 1, 0, 1}, {2, 0, 0, 0}, 0x8);
    EXPECT_TRUE(Step(drop, 0.01f));
    EXPECT_NEAR(drop.m_Position.x, 0.999f, 1e-6f) << "a millimetre off the wall";
    // At the ray's hit, half-way along the movement (which fell 0.5 x 18 x 0.01² = 0.0009 m).
    EXPECT_NEAR(drop.m_Position.y, 1.0f - 0.00045f, 1e-6f);
    // 2 - 1.2 x 2 = -0.4 off the wall, stopped by friction (50 x 0.01 > 0.4), then pulled along the wall's
    // plane: g x ((0, 1, 0) - n) x dt.
    EXPECT_NEAR(drop.m_Velocity.x, -0.18f, 1e-5f);
    // With n = (-1, 0, 0) the bracket is (1, 1, 0), and -18 x 0.01 gives -0.18 on both x and y.
    EXPECT_NEAR(drop.m_Velocity.y, -0.18f, 1e-5f);
    EXPECT_FLOAT_EQ(drop.m_Velocity.z, 0.0f);
    // With free time, no pull at all.
    CNpcDrop& free = Drop({0.99f, 1, 0, 1}, {2, 0, 0, 0}, 0x8);
    free.m_FreeTime = 0.5f;
    EXPECT_TRUE(Step(free, 0.01f));
    EXPECT_FLOAT_EQ(free.m_Velocity.x, 0.0f);
    EXPECT_FLOAT_EQ(free.m_Velocity.y, 0.0f);
    EXPECT_FLOAT_EQ(free.m_Position.y, 1.0f);
}

TEST_F(NpcDrops, FreeTimeKeepsGravityOffSoTheDropFliesStraight) {
    CNpcDrop& free = Drop({0, 1, 0, 1}, {1, 0, 0, 0}, 0);
    free.m_FreeTime = 0.3f;
    // The control: same height and velocity but no free time, so a difference in height comes from
    // free time alone.
    CNpcDrop& bound = Drop({0, 1, 5, 1}, {1, 0, 0, 0}, 0);
    UpdateDrops(list, 0.1f);
    EXPECT_LT(bound.m_Position.y, 1.0f) << "without free time gravity acts in the first step";
    UpdateDrops(list, 0.1f);
    UpdateDrops(list, 0.1f);
    EXPECT_FLOAT_EQ(free.m_Position.y, 1.0f) << "straight for 0.3 s";
    EXPECT_FLOAT_EQ(free.m_Velocity.y, 0.0f);
    EXPECT_NEAR(free.m_Position.x, 0.3f, 1e-5f);
    // Two more updates, so the check does not hang on rounding at the end of the 0.3 s.
    UpdateDrops(list, 0.1f);
    UpdateDrops(list, 0.1f);
    EXPECT_LT(free.m_Position.y, 1.0f) << "then gravity bends its path";
}

TEST_F(NpcDrops, ThePoolGivesItsCapacityAndNoMoreUntilDropsGoBack) {
    for (int i = 0; i < 256; ++i)
        ASSERT_NE(AddDrop(list), nullptr) << i;
    EXPECT_EQ(AddDrop(list), nullptr) << "the 257th";
    // The refused request must leave the list's count unchanged.
    EXPECT_EQ(list.count, 256);
    EXPECT_EQ(g_NpcDropPool.Used(), 256);
    ClearDrops(list);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.tail, nullptr);
    EXPECT_EQ(g_NpcDropPool.Used(), 0);
    CNpcDrop* again = AddDrop(list);
    ASSERT_NE(again, nullptr);
    EXPECT_FLOAT_EQ(again->m_LifeTime, 1.0f) << "a drop given back comes out with the defaults";
    EXPECT_EQ(again->m_Flags, 0u);
}

TEST_F(NpcDrops, RemovingDropsFromTheMiddleKeepsTheListLinked) {
    CNpcDrop& a = Drop({0, 1, 0, 1}, {0, 0, 0, 0}, 0, 0.0f);
    CNpcDrop& b = Drop({0, 1, 0, 1}, {0, 0, 0, 0}, 0, 0.0f);
    CNpcDrop& c = Drop({0, 1, 0, 1}, {0, 0, 0, 0}, 0, 0.0f);
    // Shorter than the single 0.1 s update below, so only the middle drop expires while its
    // neighbours live on.
    b.m_LifeTime = 0.05f;
    UpdateDrops(list, 0.1f);
    ASSERT_EQ(list.count, 2);
    EXPECT_EQ(list.head, &a);
    EXPECT_EQ(list.tail, &c);
    // Both directions are checked, since a removal that mends only one link would still pass a
    // walk the other way.
    EXPECT_EQ(a.m_Next, &c);
    EXPECT_EQ(c.m_Prev, &a);
}

// Uses its own pool rather than the fixture's, so Take is tried on one whose Create has failed.
TEST(NpcDropPool, ACountThatIsNoPoolGivesNoDrop) {
    CNpcDropPool pool;
    EXPECT_FALSE(pool.Create(0));
    EXPECT_EQ(pool.Take(), nullptr);
}

}  // namespace
}  // namespace npc_drops_test
