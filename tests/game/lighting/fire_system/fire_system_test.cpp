// The fire-system entity over grids of its own: the burnt and burning shares, the intact and burnt-out
// summary of the frame, the grids' shown byte, the saved burnt-out flags and their restore under the fire
// scheduling lock, and the script queries.
#include "game/lighting/fire_system/fire_system.h"

#include <gtest/gtest.h>

#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

#include <cstring>
#include <thread>
#include <vector>

#include "game/core/progress/chunk_stream.h"
#include "game/fire/fire_scheduling_lock.h"
#include "game/objects/objects_fixture.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_managers.h"
#include "game/script/proxies/entity_proxy_methods.h"

namespace {

// A grid whose counts the test sets. BurnOut records whether another thread could take the fire
// scheduling lock at that moment.
class FakeBurningGrid final : public IBurningGrid {
  public:
    FakeBurningGrid(int32_t cells, int32_t burnt, float fuel = 10.0f, float total = 10.0f)
        : cells_(cells), intact_(cells - burnt), burnt_(burnt), fuel_(fuel), total_(total) {}
    int32_t CellCount() const override { return cells_; }
    int32_t IntactCount() const override { return intact_; }
    int32_t BurntOutCount() const override { return burnt_; }
    float RemainingFuel() const override { return fuel_; }
    float TotalFuel() const override { return total_; }
    bool DisplayBits(uint32_t& bits) const override {
        bits = displayBits;
        return hasDisplay;
    }
    void SetShown(uint8_t value) override { shown = value; }
    void SetOwner(CEntity* value) override { owner = value; }
    void Reset() override { ++resets; }
    void Update() override { ++updates; }
    void StartDisplay() override { ++starts; }
    void StopDisplay() override { ++stops; }
    void BurnOut() override {
        bool free = false;
        std::thread probe([&] {
            free = FireSchedulingLock().try_lock();
            if (free) FireSchedulingLock().unlock();
        });
        probe.join();
        lockHeld.push_back(!free);
        burnt_ = cells_;
        intact_ = 0;
        fuel_ = 0.0f;
    }

    int32_t cells_, intact_, burnt_;
    float fuel_, total_;
    bool hasDisplay = false;
    uint32_t displayBits = 0;
    int shown = -1;
    CEntity* owner = nullptr;
    int resets = 0, updates = 0, starts = 0, stops = 0;
    std::vector<bool> lockHeld;
};

class FireSystemTest : public zorva::test::ObjectModelTest {
  protected:
    // An entity over the grids, bound under the ids 0x100000000 * (i + 1) + i + 7.
    CFireSystemEntity& Entity(std::vector<FakeBurningGrid*> list) {
        items.clear();
        for (size_t i = 0; i < list.size(); ++i)
            items.push_back(IdItem{(uint64_t(i + 1) << 32) | (i + 7), list[i]});
        fire.grids = IdArray{int32_t(items.size()), int32_t(items.size()), items.data()};
        return fire;
    }
    std::vector<IdItem> items;
    CFireSystemEntity fire;
};

TEST_F(FireSystemTest, HalfAndFullyBurntGridsAreThreeQuartersBurntButNotBurnt) {
    FakeBurningGrid half(8, 4, 6.0f, 8.0f), full(4, 4, 0.0f, 2.0f);
    CFireSystemEntity& entity = Entity({&half, &full});
    EXPECT_FLOAT_EQ(entity.GetBurntPercentage(), 75.0f);
    // (100 - 75) and (100 - 0) over two grids.
    EXPECT_FLOAT_EQ(entity.GetBurningPercentage(), 62.5f);
    entity.Manage();
    EXPECT_EQ(half.updates, 1);
    EXPECT_EQ(full.updates, 1);
    EXPECT_FALSE(entity.IsBurnt());
    EXPECT_EQ(entity.allIntact, 0);
    // Both burnt out: burnt; both whole: intact.
    half.burnt_ = 8;
    entity.Manage();
    EXPECT_TRUE(entity.IsBurnt());
    EXPECT_EQ(entity.allIntact, 0);
    half.burnt_ = full.burnt_ = 0;
    half.intact_ = 8, full.intact_ = 4;
    entity.Manage();
    EXPECT_FALSE(entity.IsBurnt());
    EXPECT_EQ(entity.allIntact, 1);
}

TEST_F(FireSystemTest, WithoutGridsTheEntityIsIntactAndBurnt) {
    CFireSystemEntity& entity = Entity({});
    entity.allBurnt = 0;
    entity.allIntact = 0;
    entity.Manage();
    EXPECT_EQ(entity.allIntact, 1);
    EXPECT_EQ(entity.allBurnt, 1);
    EXPECT_FLOAT_EQ(entity.GetBurntPercentage(), 0.0f);
    EXPECT_FLOAT_EQ(entity.GetBurningPercentage(), 0.0f);
    // An unresolved grid is skipped by the loops and counts as nothing burnt.
    FakeBurningGrid full(2, 2);
    CFireSystemEntity& two = Entity({nullptr, &full});
    two.Manage();
    EXPECT_EQ(two.allBurnt, 1);
    EXPECT_FLOAT_EQ(two.GetBurntPercentage(), 50.0f);
}

TEST_F(FireSystemTest, PostUpdateShowsEachGridByItsDisplayBit) {
    FakeBurningGrid none(1, 0), hidden(1, 0), shown(1, 0);
    hidden.hasDisplay = true;
    hidden.displayBits = 2;
    shown.hasDisplay = true;
    shown.displayBits = 3;
    Entity({&none, &hidden, &shown}).PostUpdate();
    EXPECT_EQ(none.shown, 1);
    EXPECT_EQ(hidden.shown, 0);
    EXPECT_EQ(shown.shown, 1);
}

TEST_F(FireSystemTest, ResetResetsEveryGridAndTheSummary) {
    FakeBurningGrid a(2, 2), b(2, 1);
    CFireSystemEntity& entity = Entity({&a, &b});
    entity.allIntact = 0;
    entity.allBurnt = 1;
    entity.Reset();
    EXPECT_EQ(a.resets, 1);
    EXPECT_EQ(b.resets, 1);
    EXPECT_EQ(entity.allIntact, 1);
    EXPECT_EQ(entity.allBurnt, 0);
}

TEST_F(FireSystemTest, TheSaveHoldsEachGridsIdAndBurntOutFlag) {
    FakeBurningGrid half(8, 4), full(4, 4);
    CFireSystemEntity& entity = Entity({&half, &full});
    CChunkWriter stream;
    ASSERT_TRUE(stream.Create(4096));
    entity.SaveContext(stream);
    const uint32_t* chunk = stream.FindChunk(nullptr, ChunkTag("FXS"), stream.CurrentChunk());
    ASSERT_NE(chunk, nullptr);
    EXPECT_EQ(chunk[0], 0x01465853u);
    ASSERT_EQ(ChunkLengthOf(chunk), 7u);
    const uint32_t expected[] = {2, 7, 1, 0, 8, 2, 1};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(chunk[2 + i], expected[i]) << i;
}

TEST_F(FireSystemTest, TheRestoreBurnsSavedGridsOutUnderTheFireLock) {
    FakeBurningGrid half(8, 4), full(4, 4);
    CChunkWriter stream;
    ASSERT_TRUE(stream.Create(4096));
    Entity({&half, &full}).SaveContext(stream);

    // The level data starts both intact: only the saved burnt-out grid burns out, under the lock.
    FakeBurningGrid a(8, 0), b(4, 0);
    CFireSystemEntity& entity = Entity({&a, &b});
    entity.RestoreContext(stream);
    EXPECT_TRUE(a.lockHeld.empty());
    ASSERT_EQ(b.lockHeld.size(), 1u);
    EXPECT_TRUE(b.lockHeld[0]);
    EXPECT_EQ(b.BurntOutCount(), 4);
    EXPECT_EQ(b.IntactCount(), 0);
    EXPECT_FLOAT_EQ(b.RemainingFuel(), 0.0f);
    EXPECT_EQ(a.BurntOutCount(), 0);

    // Ids without a grid and a stream without the chunk change nothing.
    FakeBurningGrid other(4, 0);
    items.clear();
    items.push_back(IdItem{99, &other});
    entity.grids = IdArray{1, 1, items.data()};
    entity.RestoreContext(stream);
    CChunkWriter empty;
    ASSERT_TRUE(empty.Create(4096));
    entity.RestoreContext(empty);
    EXPECT_TRUE(other.lockHeld.empty());
}

TEST_F(FireSystemTest, ACutRecordListIsRefused) {
    FakeBurningGrid grid(4, 0);
    CFireSystemEntity& entity = Entity({&grid});
    CChunkWriter stream;
    ASSERT_TRUE(stream.Create(4096));
    ASSERT_TRUE(stream.BeginChunk(ChunkTag("FXS"), 1, true));
    const uint32_t words[] = {2, 7, 1, 1};  // two records announced, one given
    stream.WriteWords(words, 4);
    stream.EndChunk();
    entity.RestoreContext(stream);
    EXPECT_TRUE(grid.lockHeld.empty());
}

// List 3 starts and stops the grids' display; other lists leave them alone. List 4 is allowed unless the
// entity keeps its lists for its cinematic and none is playing.
TEST_F(FireSystemTest, TheUpdateListStartsAndStopsTheGridsDisplay) {
    FakeBurningGrid grid(1, 0);
    CFireSystemEntity& entity = Entity({&grid, nullptr});
    CManager manager{21, "fire system test"};
    entity.SetManager(&manager);
    entity.stateFlags |= kEntityEnabled;
    entity.AllowDefaultLists();
    ASSERT_TRUE(entity.JoinList(2));
    EXPECT_EQ(grid.starts, 0);
    ASSERT_TRUE(entity.JoinList(CFireSystemEntity::kDisplayList));
    EXPECT_EQ(grid.starts, 1);
    EXPECT_TRUE(entity.JoinList(CFireSystemEntity::kPostUpdateList));
    ASSERT_TRUE(entity.LeaveList(2));
    EXPECT_EQ(grid.stops, 0);
    ASSERT_TRUE(entity.LeaveList(CFireSystemEntity::kDisplayList));
    EXPECT_EQ(grid.stops, 1);
    EXPECT_EQ(grid.starts, 1);
    entity.LeaveList(CFireSystemEntity::kPostUpdateList);

    CFireSystemEntity held;
    held.SetManager(&manager);
    held.stateFlags |= kEntityEnabled;
    held.options |= kEntityOptionCinematicLists;
    held.AllowDefaultLists();
    EXPECT_FALSE(held.JoinList(CFireSystemEntity::kPostUpdateList));
    // The fixture's entity outlives this manager.
    entity.SetManager(nullptr);
}

// The script methods answer for an entity whose class carries the fire-system kind flag, and answer the
// empty value for any other; "IsBurning" always answers false.
// What the names answered before the fire system took them: another entity's own fire state.
int OthersBurning(CEntity*, lua_State* L) {
    lua_pushboolean(L, 1);
    return 1;
}
int OthersBurnt(CEntity*, lua_State* L) {
    lua_pushboolean(L, 1);
    return 1;
}
int OthersBurnt40(CEntity*, lua_State* L) {
    lua_pushnumber(L, 40.0);
    return 1;
}
int OthersBurning60(CEntity*, lua_State* L) {
    lua_pushnumber(L, 60.0);
    return 1;
}

TEST_F(FireSystemTest, TheScriptQueriesAnswerForFireSystemsAndHandOtherEntitiesOn) {
    SetEntityProxyMethod("IsBurning", &OthersBurning);
    SetEntityProxyMethod("IsBurnt", &OthersBurnt);
    SetEntityProxyMethod("GetBurntPercentage", &OthersBurnt40);
    SetEntityProxyMethod("GetBurningPercentage", &OthersBurning60);
    RegisterFireSystemClasses();
    RegisterFireSystemClasses();  // a second call keeps the methods it handed on
    FakeBurningGrid half(8, 4, 2.0f, 8.0f), full(4, 4, 0.0f, 2.0f);
    CFireSystemEntity& entity = Entity({&half, &full});
    entity.classDesc = &CFireSystemEntity::s_ClassDesc;
    entity.allBurnt = 1;
    CEntity plain;
    plain.classDesc = &CEntity::s_ClassDesc;
    auto method = [](const char* name) {
        for (const EntityMethod* m = EntityProxyMethods(); m->name; ++m)
            if (!std::strcmp(m->name, name)) return m->method;
        return EntityMethodFunction(nullptr);
    };
    lua_State* L = luaL_newstate();
    auto number = [&](const char* name, CEntity* target) {
        EXPECT_EQ(method(name)(target, L), 1) << name;
        return lua_tonumber(L, -1);
    };
    auto boolean = [&](const char* name, CEntity* target) {
        EXPECT_EQ(method(name)(target, L), 1) << name;
        return lua_toboolean(L, -1) != 0;
    };
    EXPECT_DOUBLE_EQ(number("GetBurntPercentage", &entity), 75.0);
    EXPECT_DOUBLE_EQ(number("GetBurningPercentage", &entity), 87.5);
    EXPECT_TRUE(boolean("IsBurnt", &entity));
    EXPECT_FALSE(boolean("IsBurning", &entity));
    EXPECT_DOUBLE_EQ(number("GetBurntPercentage", &plain), 40.0);
    EXPECT_DOUBLE_EQ(number("GetBurningPercentage", &plain), 60.0);
    EXPECT_TRUE(boolean("IsBurnt", &plain));
    EXPECT_TRUE(boolean("IsBurning", &plain));
    EXPECT_TRUE(boolean("IsBurnt", nullptr));
    lua_close(L);
    for (const char* name : {"IsBurning", "IsBurnt", "GetBurntPercentage", "GetBurningPercentage"})
        SetEntityProxyMethod(name, nullptr);
}

TEST(FireSystemClasses, StartUpRegistersTheFireSystemClass) {
    RegisterFireSystemClasses();
    BuildEntityClassRegistry();
    CEntityClassDesc** found = FindEntityClass(MakeClassCode("_FIS"));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(*found, &CFireSystemEntity::s_ClassDesc);
    EXPECT_EQ(CFireSystemEntity::s_ClassDesc.manager, &g_FireSystemManager);
    FreeClassRegistries();
}

}  // namespace
