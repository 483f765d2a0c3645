// The decal handler: the flame class of a decal's fire, the groups' set-up from the decal tables and the
// flame capacity, the per-frame counters, and the light points of ignited decals only.
#include "game/fire/decals/fire_decal_handler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/fire/fire_brush.h"
#include "game/fire/fire_elements.h"
#include "game/fire/fire_heart_link.h"

namespace {

// One record for each call of the spawn hook, without the matrix. PostExchange fills the list
// through the hook and the test reads it back, so an empty list means that the handler asked for
// no flame.
struct Spawn {
    int32_t group, flameClass;
    float value, height;
};
// The hooks below are lambdas without captures, so what they return lives at file scope. A test
// changes a value and the handler's next hook call sees it. The values outlive a test, hence the
// reset in the fixture's constructor.
std::vector<Spawn> s_spawns;
int32_t s_capacity = 192;
bool s_rendering = true;
int s_settingsBank = 0;
CFireDecalOwner s_owner;
int s_preset = 0;

// Stands in for the heart: it names itself as the active one and returns the same cluster input
// whatever it is asked for, so that published light points land in its own array, from points[0]
// on.
class FakeHeart final : public IFireHeartLink {
  public:
    void* ActiveHeart() override { return this; }
    void SwapSides(void*) override {}
    void UpdateLights(void*, const CFireNodeList&) override {}
    void ClearWriteSide(void*) override {}
    CFireClusterInput* GetCluster(void*, int32_t, void*, void*, float) override { return &input; }
    void RunClusterJobs(void*) override {}
    void ClearClusters() override {}
    CFireFlamePoint points[8];
    // Holds the address of this object's own points array, so a copied FakeHeart would still write
    // into the original's points.
    CFireClusterInput input{8, 0, points, 0};
};

class DecalHandlerTest : public ::testing::Test {
  protected:
    // The order matters: the hooks are in place before the handler starts, and the brush and its
    // owner are filled in before OnRegister sees them.
    DecalHandlerTest() {
        s_spawns.clear();
        s_capacity = 192;
        s_rendering = true;
        CFireDecalHooks hooks;
        hooks.describe = [](const CFireBrushState&, CFireDecalOwner& out) {
            out = s_owner;
            return true;
        };
        hooks.renderingEnabled = [] { return s_rendering; };
        hooks.flameCapacity = [] { return s_capacity; };
        hooks.isSettingsBank = [](const CResourceBank* bank) {
            return bank == reinterpret_cast<const CResourceBank*>(&s_settingsBank);
        };
        // Only types 3 and 6 have extents. The table 0 is larger in the first value (1.5 against
        // 0.5), the other in the second (2.0 against 0.25), so a group box built from one table
        // alone would come out wrong.
        hooks.extents = [](int32_t table, int32_t type, float& first, float& second) {
            if (type != 3 && type != 6) return false;
            first = table == 0 ? 1.5f : 0.5f;
            second = table == 0 ? 0.25f : 2.0f;
            return true;
        };
        hooks.presetHasEffect = [](const void* preset) { return preset != nullptr; };
        hooks.spawn = [](int32_t group, int32_t cls, const Mat44&, float value, float height) {
            s_spawns.push_back({group, cls, value, height});
        };
        SetFireDecalHooks(hooks);
        handler.Init(&nodes);
        handler.Start();
        brush.Reset();
        brush.cells = elements;
        brush.cellCount = 4;
        brush.kind = 5;
        brush.kindWord = 8;
        brush.material[0] = 50.0f;
        brush.buffers[0].changed = brush.buffers[1].changed = 1;
        brush.buffers[0].localBox[1] = brush.buffers[1].localBox[1] = {2.0f, 0.6f, 2.0f, 1.0f};
        s_owner = CFireDecalOwner();
        s_owner.decalType = 3;
        s_owner.group = 7;
        s_owner.ownBrush = &brush;
        s_owner.preset = &s_preset;
        handler.OnRegister(&brush);
    }
    // The light point test links a heart that is local to its body, so the link is cleared here
    // and does not reach the next test.
    ~DecalHandlerTest() override {
        handler.Stop();
        SetFireDecalHooks({});
        SetFireHeartLink(nullptr);
    }
    // Gives all four elements the same power, so the brush's burning share equals the share passed
    // in: 0.88 makes 44 of 50 in each element.
    void Burn(float share, float decrease) {
        for (CFireElement& e : elements) {
            e.maxPower = 50.0f;
            e.power = share * 50.0f;
            e.decrease = decrease;
        }
    }
    CResourceBank* Settings() { return reinterpret_cast<CResourceBank*>(&s_settingsBank); }

    CFireNodePool nodes;
    CFireDecalBrushHandler handler;
    CFireBrushState brush;
    CFireElement elements[4];
};

TEST_F(DecalHandlerTest, TheFlameGoesIntoTheEmitterOfItsClass) {
    handler.BankLoaded(Settings());
    ASSERT_TRUE(handler.GroupsReady());
    // The rows sit close to the class limits: 0.88 gives class 1 and 0.87 class 0. With a decrease
    // of 0.3, 0.7 still gives class 0 but 0.65 gives -1. A share of zero spawns nothing only while
    // the decrease is zero too.
    struct Case {
        float share, decrease;
        int32_t flameClass;  // -2: no flame
    } cases[] = {
        {1.0f, 0.0f, 1},   {0.88f, 0.0f, 1}, {0.87f, 0.0f, 0}, {0.65f, 0.0f, 0},
        {0.65f, 0.3f, -1}, {0.7f, 0.3f, 0},  {0.0f, 0.0f, -2}, {0.0f, 0.3f, -1},
    };
    for (const Case& c : cases) {
        s_spawns.clear();
        Burn(c.share, c.decrease);
        handler.PostExchange();
        const CFireDecalBrushHandler::Group& g = handler.GroupAt(7);
        if (c.flameClass == -2) {
            EXPECT_TRUE(s_spawns.empty()) << c.share << " " << c.decrease;
            EXPECT_EQ(g.previous[0] + g.previous[1] + g.previous[2], 0);
            continue;
        }
        ASSERT_EQ(s_spawns.size(), 1u) << c.share << " " << c.decrease;
        EXPECT_EQ(s_spawns[0].flameClass, c.flameClass) << c.share << " " << c.decrease;
        EXPECT_EQ(s_spawns[0].group, 7);
        EXPECT_NEAR(s_spawns[0].value, c.share, 1e-5f);
        EXPECT_NEAR(s_spawns[0].height, 0.6f, 1e-5f) << "scaled by the brush's local height";
        // PostExchange has already moved the counters by the time it returns, so the flame shows
        // up in previous and not in counts. CounterOf turns the class, which may be -1, into an
        // index.
        EXPECT_EQ(g.previous[CFireDecalBrushHandler::CounterOf(c.flameClass)], 1);
        EXPECT_EQ(g.counts[0] + g.counts[1] + g.counts[2], 0) << "this frame's counters move on";
    }
}

// Half the box on x is 1.5, from table 0, and on z it is 2.0, from the other table; the box lies
// evenly around the origin on both axes.
TEST_F(DecalHandlerTest, TheGroupBoxJoinsBothTablesLargestExtents) {
    handler.BankLoaded(Settings());
    const CFireDecalBrushHandler::Group& g = handler.GroupAt(0);
    EXPECT_FLOAT_EQ(g.box[0].x, -1.5f);
    EXPECT_FLOAT_EQ(g.box[1].x, 1.5f);
    EXPECT_FLOAT_EQ(g.box[0].z, -2.0f);
    EXPECT_FLOAT_EQ(g.box[1].z, 2.0f);
    EXPECT_FLOAT_EQ(g.box[1].y, 0.0f);
    EXPECT_EQ(g.capacity, 192);
}

TEST_F(DecalHandlerTest, WithoutFlameCapacityOrFromAnotherBankNoGroupIsSetUp) {
    int other = 0;
    // The capacity is still 192 here, so the bank alone is the reason for the refusal. The second
    // load has the right bank and fails on the capacity alone.
    handler.BankLoaded(reinterpret_cast<CResourceBank*>(&other));
    EXPECT_FALSE(handler.GroupsReady());
    s_capacity = 0;
    handler.BankLoaded(Settings());
    EXPECT_FALSE(handler.GroupsReady());
    Burn(1.0f, 0.0f);
    handler.PostExchange();
    EXPECT_TRUE(s_spawns.empty()) << "no flame without capacity";
}

TEST_F(DecalHandlerTest, NoFlameWhenRenderingIsOffOrTheDecalHasNoEffectOrAGroupOutOfRange) {
    handler.BankLoaded(Settings());
    // A full burn would spawn a flame of class 1. Each obstacle below is set alone and undone
    // before the next, so each empty list has a single cause.
    Burn(1.0f, 0.0f);
    s_rendering = false;
    handler.PostExchange();
    EXPECT_TRUE(s_spawns.empty());
    s_rendering = true;
    s_owner.preset = nullptr;
    handler.PostExchange();
    EXPECT_TRUE(s_spawns.empty());
    s_owner.preset = &s_preset;
    s_owner.group = 18;
    handler.PostExchange();
    EXPECT_TRUE(s_spawns.empty());
    s_owner.group = 7;
    // Cleared on both sides, so the result does not depend on which buffer is the write side.
    brush.buffers[0].changed = brush.buffers[1].changed = 0;
    handler.PostExchange();
    EXPECT_TRUE(s_spawns.empty()) << "an unchanged write buffer spawns nothing";
}

TEST_F(DecalHandlerTest, OnlyAnIgnitedDecalAddsALightPoint) {
    FakeHeart heart;
    SetFireHeartLink(&heart);
    int pool = 0;
    s_owner.omniPool = &pool;
    // The low bit of the sequence picks the read side. Only this buffer is filled, so the checks
    // below hold only if ThreadPublish reads from it.
    CFireBrushState::Buffer& read = brush.buffers[brush.sequence & 1u];
    read.intact = 4;
    read.powerSum = 100.0f;
    read.matrix.r[3] = {3.0f, 0.0f, 4.0f, 1.0f};
    EXPECT_EQ(handler.ThreadPublish(0, &heart, {0, 0, 0, 1}), 0) << "nothing ignited";
    // Two of the four cells are no longer intact, which makes the decal an ignited one; with all
    // four intact it gave no point, despite its power sum.
    read.intact = 2;
    ASSERT_EQ(handler.ThreadPublish(0, &heart, {1, 0, 0, 1}), 1);
    const CFireFlamePoint& p = heart.points[0];
    EXPECT_EQ(p.count, 4u);
    // The most it can burn is 4 cells times 50, or 200, so the value is 0.5. For the same reason
    // the sum of 0.1 further down is too small: a thousandth of 200 is 0.2.
    EXPECT_NEAR(p.value, 100.0f / (4 * 50.0f), 1e-6f);
    EXPECT_FLOAT_EQ(p.centre.x, 3.0f);
    // The centre at 3 minus the passed position at 1 gives 2: the vector runs from that position
    // to the decal.
    EXPECT_FLOAT_EQ(p.toViewer.x, 2.0f);
    EXPECT_NEAR(p.spare[0], 0.5f * std::sqrt(4.0f + 0.36f + 4.0f), 1e-5f);
    read.powerSum = 0.1f;  // below a thousandth of the most it can burn
    EXPECT_EQ(handler.ThreadPublish(0, &heart, {0, 0, 0, 1}), 0);
    s_owner.omniPool = nullptr;
    read.powerSum = 100.0f;
    EXPECT_EQ(handler.ThreadPublish(0, &heart, {0, 0, 0, 1}), 0) << "no light pool, no light";
    EXPECT_EQ(handler.ThreadPublish(0, nullptr, {0, 0, 0, 1}), 0) << "no active heart";
}

TEST_F(DecalHandlerTest, StopEmptiesTheListAndTheGroups) {
    handler.BankLoaded(Settings());
    // The fixture registered the brush, so the zero counts show that unloading dropped it from the
    // list and gave its node back to the pool.
    handler.BankUnloading(Settings());
    EXPECT_FALSE(handler.GroupsReady());
    EXPECT_EQ(handler.Brushes().Count(), 0);
    EXPECT_EQ(nodes.Used(), 0);
    EXPECT_TRUE(handler.OnRegister(&brush)) << "the list takes brushes again once the next bank loads";
}

}  // namespace
