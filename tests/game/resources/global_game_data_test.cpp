#include "game/resources/global_game_data.h"

#include <cstring>

#include <lua.h>

#include "engine/script/oxlua.h"
#include "game/core/input/input_config.h"
#include "game/core/progress/chunk_stream.h"
#include "tests/game/resources/record_fixture.h"

namespace recordtest {
namespace {

std::string Float(const char* name, float value) {
    return std::string(R"({"name": ")") + name + R"(", "type": "FLOAT", "value": )" + std::to_string(value) +
           "}";
}

// A stick set-up record of the velocity kind.
std::string Stick(const char* name) {
    return std::string(R"({"name": ")") + name +
           R"(", "type": "Stick", "children": [{"name": "StickSetupGeneric", "type": "Generic", "children": [)"
           R"({"name": "if", "type": "If", "children": [{"name": "v", "type": "SINT32", "value": 1}]},)"
           R"({"name": "then", "type": "Then", "children": [{"name": "Speed", "type": "FLOAT", "value": 2}]}]}]})";
}

class GameDataTest : public RecordTest {
  protected:
    void SetUp() override {
        RecordTest::SetUp();
        bank_ = std::make_unique<TestBank>("MAIN");
    }
    void TearDown() override {
        data_.Clear();
        bank_.reset();
        RecordTest::TearDown();
    }
    void Read(const std::string& children) {
        tree_ = std::make_unique<Tree>(RootJson(children));
        data_.Read(&bank_->bank, tree_->Root());
    }

    std::unique_ptr<TestBank> bank_;
    std::unique_ptr<Tree> tree_;
    GameData data_;
};

TEST_F(GameDataTest, FireParametersTakeTheReadersDefaultsOnlyWhenPresent) {
    Read(Float("RootsIconsScale", 0.25f));
    EXPECT_EQ(data_.fire.bloomBoostRed, 0);
    EXPECT_EQ(data_.fire.bloomBoostGreen, 0);
    EXPECT_FALSE(data_.fire.read);
    EXPECT_FLOAT_EQ(data_.rootsIconsScale, 0.25f);
    EXPECT_FLOAT_EQ(data_.pauseVideoSetupFadeOut, 0.1f);
    EXPECT_FLOAT_EQ(data_.fightLock.costDistanceRange, 15);
    EXPECT_FLOAT_EQ(data_.oilLiquidProperties.fuelQuantity, 200);

    GameData other;
    Tree tree(
        RootJson(R"({"name": "FireGlobalParameters", "type": "Fire", "children": []}, )"
                 R"({"name": "FightLock", "type": "Lock", "children": [)" +
                 std::string(R"({"name": "Maximum_Attackers_On_Voskar", "type": "SINT32", "value": 3}]}, )") +
                 Float("Lock_Distance_To_Reject_NPC", 30)));
    other.Read(&bank_->bank, tree.Root());
    EXPECT_TRUE(other.fire.read);
    EXPECT_FLOAT_EQ(other.fire.bloomBoostRed, 1.1f);
    EXPECT_FLOAT_EQ(other.fire.bloomBoostGreen, 1);
    EXPECT_FLOAT_EQ(other.fire.bloomBoostBlue, 1);
    EXPECT_FLOAT_EQ(other.fire.maxEmberTime, 40);
    EXPECT_EQ(other.fire.fireRTColor.w, 1);
    EXPECT_EQ(other.fightLock.maximumAttackersOnVoskar, 3);
    EXPECT_FLOAT_EQ(other.fightLock.distanceToRejectNpc, 30);
    other.Clear();
}

// The game data's constructor sets up its blocks: every vector (0, 0, 0, 1), the other words cleared.
TEST_F(GameDataTest, ConstructionSetsUpTheBlocks) {
    const GameDataBlocks& b = data_.blocks;
    for (const Vec4* v : {&b.first, &b.second, &b.blocks[0].vector, &b.blocks[1].vector, &b.last})
        EXPECT_TRUE(v->x == 0 && v->y == 0 && v->z == 0 && v->w == 1);
    for (const GameDataBlock& block : b.blocks)
        for (uint32_t word : block.cleared)
            EXPECT_EQ(word, 0u);
    for (uint32_t word : b.cleared)
        EXPECT_EQ(word, 0u);
}

// "DecalFireBrushPattern" is read with the game data and released by its clear.
TEST_F(GameDataTest, ReadsAndClearsTheBrushPatterns) {
    Read(
        R"({"name": "DecalFireBrushPattern", "type": "Pattern", "array": true, "values": [)"
        R"({"children": [{"name": "brushpositions", "type": "FLOAT", "array": true, "values": [1,2,3,4]}]}]})");
    ASSERT_EQ(data_.brushPatterns.count, 1);
    EXPECT_EQ(data_.brushPatterns.records[0].positionCount, 1);
    data_.Clear();
    EXPECT_EQ(data_.brushPatterns.count, 0);
    EXPECT_EQ(data_.brushPatterns.records, nullptr);
}

TEST_F(GameDataTest, BlendInRate) {
    EXPECT_EQ(GameData::BlendInRate(0.0005f), 0);
    EXPECT_EQ(GameData::BlendInRate(0.5f), 2);
    Read(Float("DefaultCharacterLightBlendInTime", 0.25f));
    EXPECT_FLOAT_EQ(data_.defaultCharacterLightBlendInRate, 4);
}

TEST_F(GameDataTest, BindInstallsTheStickSetupsAndUnbindRemovesThem) {
    CInputConfig config;
    CInputConfig* saved = GetActiveInputConfig();
    SetActiveInputConfig(&config);
    Read(Stick("StickLeftSmooth") + ", " + Stick("StickRightSmooth") + ", " + Stick("StickLeftFiltered") +
         ", " +
         R"({"name": "Fight_Temporization", "type": "Temp", "array": true, "values": [{"children": [)" +
         Float("DontMoveDuration", 2) + "]}]}");
    for (CStickSetupHolder* holder : data_.stickSetups) {
        ASSERT_NE(holder, nullptr);
        EXPECT_EQ(holder->kind, kStickSetupVelocity);
    }
    EXPECT_NE(data_.stickSetups[2], data_.stickSetups[3]);  // "StickLeftFiltered" read twice
    ASSERT_EQ(data_.fightTemporization.count, 1);
    EXPECT_EQ(data_.fightTemporization.records[0].dontMoveDuration, 2);
    EXPECT_EQ(data_.fightTemporization.records[0].dontAttackDuration, -1);

    data_.Bind();
    EXPECT_TRUE(data_.isBound);
    EXPECT_EQ(config.moveStick.localSetup, data_.stickSetups[0]);
    EXPECT_EQ(config.lookStick.localSetup, data_.stickSetups[1]);
    EXPECT_EQ(config.moveStick.worldSetup, data_.stickSetups[2]);
    EXPECT_EQ(config.lookStick.worldSetup, data_.stickSetups[3]);
    data_.Unbind();
    EXPECT_FALSE(data_.isBound);
    EXPECT_EQ(config.moveStick.localSetup, nullptr);
    EXPECT_EQ(config.lookStick.worldSetup, nullptr);
    SetActiveInputConfig(saved);
}

TEST_F(GameDataTest, BindsIdsThroughTheBank) {
    int light = 0;
    Read(R"({"name": "DefaultCharacterLights", "type": "Id", "array": true, "values": [)"
         R"({"children": [{"name": "v", "type": "UINT64", "value": 0}]}]}, )" +
         RefArrayJson("ScreenCornersMaterial", {{50, 1669}}));
    bank_->SetKind(1669, {50}, {&light});
    data_.Bind();
    EXPECT_EQ(GetFirstRefListObject(data_.screenCornersMaterial), &light);
    EXPECT_EQ(data_.defaultCharacterLights.items[0].object, nullptr);
    data_.Unbind();
    EXPECT_EQ(GetFirstRefListObject(data_.screenCornersMaterial), nullptr);
}

TEST_F(GameDataTest, ReadyOnlyWithTheBankLoadedOrStopped) {
    EXPECT_FALSE(data_.IsReady());
    Read("");
    for (uint32_t state = 0; state <= kBankFree; ++state) {
        uint32_t saved = bank_->bank.state;
        bank_->bank.state = state;
        EXPECT_EQ(data_.IsReady(), state == kBankLoaded || state == kBankStopped) << state;
        bank_->bank.state = saved;
    }
}

TEST_F(GameDataTest, SavesTheScriptTableInAGameDataChunk) {
    std::vector<unsigned char> heap(1 << 20);
    g_oxLua.heap = heap.data();
    g_oxLua.heapSize = uint32_t(heap.size());
    ASSERT_EQ(g_oxLua.Init(), kLuaInitOk);
    const char* chunk = "g_SavedData = {coins = 12, name = 'Voskar', [3] = true, nested = {}}";
    ASSERT_TRUE(g_oxLua.DoBuffer(g_oxLua.state, chunk, int32_t(std::strlen(chunk))));
    CChunkWriter stream;
    ASSERT_TRUE(stream.Create(4096));

    data_.SaveScriptData(stream);  // no global script: the container goes again
    EXPECT_EQ(stream.FindChunk(nullptr, ChunkTag("GMD"), stream.Root()), nullptr);

    data_.globalsScript.resourceId = 9;
    data_.SaveScriptData(stream);
    const uint32_t* gmd = stream.FindTaggedChunk(nullptr, ChunkTag("GMD"), stream.Root(), 1);
    ASSERT_NE(gmd, nullptr);
    const uint32_t* scp = stream.FindTaggedChunk(nullptr, ChunkTag("SCP"), gmd, 1);
    ASSERT_NE(scp, nullptr);
    EXPECT_TRUE(IsDataChunk(scp));
    EXPECT_EQ(scp[2], 3u);  // the nested table is not counted

    ASSERT_TRUE(g_oxLua.DoBuffer(g_oxLua.state, "g_SavedData = nil", 17));
    data_.RestoreScriptData(stream);
    const char* check =
        "ok = g_SavedData.coins == 12 and g_SavedData.name == 'Voskar' and g_SavedData[3] == true";
    ASSERT_TRUE(g_oxLua.DoBuffer(g_oxLua.state, check, int32_t(std::strlen(check))));
    lua_getglobal(g_oxLua.state, "ok");
    EXPECT_TRUE(lua_toboolean(g_oxLua.state, -1));
    lua_pop(g_oxLua.state, 1);
    g_oxLua.Term();
    g_oxLua.heap = nullptr;
    g_oxLua.heapSize = 0;
}

}  // namespace
}  // namespace recordtest
