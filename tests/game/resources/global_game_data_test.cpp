/*
 * Checks that the global game data takes its values from a tree, falls back to set values where
 * records are missing, and installs and removes what it binds. The fixture owns the bank, the tree
 * and the data: a test reads JSON into the data, then looks at the fields or binds them against
 * the bank and the active input configuration. The last test saves and restores the global
 * script's data through a chunk stream, with a recording script handler in place of the real one.
 */
#include "game/resources/global_game_data.h"

#include <cstring>

#include "game/core/input/input_config.h"
#include "game/core/progress/chunk_stream.h"
#include "game/objects/behaviors/behavior_services.h"
#include "tests/game/resources/record_fixture.h"

namespace recordtest {
namespace {

std::string Float(const char* name, float value) {
    return std::string(R"({"name": ")") + name + R"(", "type": "FLOAT", "value": )" + std::to_string(value) +
           "}";
}

// A stick set-up record of the velocity kind.
std::string Stick(const char* name) {
    // The "if" child holds the value 1 and "then" carries the set-up's own numbers; the bind test
    // expects kStickSetupVelocity for such a record.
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
        // The data is cleared while the bank it was read with still exists.
        data_.Clear();
        bank_.reset();
        RecordTest::TearDown();
    }
    void Read(const std::string& children) {
        // The tree is held by the fixture so that it outlives this call; a second Read destroys
        // the earlier tree before the data is read again.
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
    // This value and the next two are not in the tree, so they show what holds without a record.
    EXPECT_FLOAT_EQ(data_.pauseVideoSetupFadeOut, 0.1f);
    EXPECT_FLOAT_EQ(data_.fightLock.costDistanceRange, 15);
    EXPECT_FLOAT_EQ(data_.oilLiquidProperties.fuelQuantity, 200);

    GameData other;
    // The fire record is present but empty, which is enough to set its flag and bring in the
    // reader's values, such as 1.1 for red instead of 0.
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
    // This value sits at the root of the tree, beside "FightLock" and not among its children, yet
    // it lands in the same block.
    EXPECT_FLOAT_EQ(other.fightLock.distanceToRejectNpc, 30);
    // TearDown clears only the fixture's data.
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
    // The four floats make up one position, so the count is in positions and not in floats.
    EXPECT_EQ(data_.brushPatterns.records[0].positionCount, 1);
    // TearDown clears the same data again, so Clear has to cope with being called twice.
    data_.Clear();
    EXPECT_EQ(data_.brushPatterns.count, 0);
    EXPECT_EQ(data_.brushPatterns.records, nullptr);
}

TEST_F(GameDataTest, BlendInRate) {
    // The rate is one over the time, as in 1 / 0.5 = 2, but a time as short as 0.0005 gives 0 and
    // not 2000.
    EXPECT_EQ(GameData::BlendInRate(0.0005f), 0);
    EXPECT_EQ(GameData::BlendInRate(0.5f), 2);
    Read(Float("DefaultCharacterLightBlendInTime", 0.25f));
    EXPECT_FLOAT_EQ(data_.defaultCharacterLightBlendInRate, 4);
}

TEST_F(GameDataTest, BindInstallsTheStickSetupsAndUnbindRemovesThem) {
    CInputConfig config;
    // The test's configuration lives on the stack, so the earlier one is put back at the end.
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
    // dontAttackDuration is not in the record and reads as -1, which keeps it apart from a given
    // 0.
    EXPECT_EQ(data_.fightTemporization.records[0].dontAttackDuration, -1);

    data_.Bind();
    EXPECT_TRUE(data_.isBound);
    // Set-ups 0 and 1 are the local ones and 2 and 3 the world ones, with the move stick before
    // the look stick in each pair.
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
    // An id of 0 binds to no object.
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
        // The saved state is restored in each round so that the tear-down meets the bank as it was
        // set up.
        bank_->bank.state = saved;
    }
}

// Writes one data chunk 'TST' for a handler with a script and reads back whether it found it.
class RecordingHandlers final : public CScriptHandlers {
  public:
    void Read(CScriptHandler&, const oxXMBNode&) override {}
    void Bind(CScriptHandler&, CResourceBank*, CEntity*) override {}
    void Release(CScriptHandler&) override {}
    void CallEvent(CScriptHandler&, EScriptEvent) override {}
    void SaveData(CScriptHandler& handler, CChunkWriter& stream, const char* tag) override {
        // Noted before the early return, so the tag is known even when nothing is written.
        savedTag = tag;
        if (handler.resourceId == 0) return;
        stream.BeginChunk(ChunkTag("TST"), 1, true);
        stream.WriteWord(7);
        stream.EndChunk();
    }
    void RestoreData(CScriptHandler&, CChunkWriter& stream, const char* tag) override {
        restoredTag = tag;
        // The search starts at the stream's current chunk, so the result depends on where the
        // caller has positioned the stream.
        found = stream.FindChunk(nullptr, ChunkTag("TST"), stream.CurrentChunk()) != nullptr;
    }
    void* AllocProxy(size_t) override { return nullptr; }
    void FreeProxy(void*) override {}
    // A text that is not null tells a call with a null tag from no call at all.
    const char* savedTag = "unset";
    const char* restoredTag = "unset";
    bool found = false;
};

TEST_F(GameDataTest, TheGlobalScriptsDataGoesInAGameDataChunk) {
    RecordingHandlers handlers;
    SetScriptHandlers(&handlers);
    CChunkWriter stream;
    ASSERT_TRUE(stream.Create(4096));

    data_.SaveScriptData(stream);  // no global script: the container goes again
    EXPECT_EQ(stream.FindChunk(nullptr, ChunkTag("GMD"), stream.Root()), nullptr);
    EXPECT_EQ(handlers.savedTag, nullptr);  // straight into the container

    // An id other than 0 makes the handler write its chunk, and the container then stays.
    data_.globalsScript.resourceId = 9;
    data_.SaveScriptData(stream);
    const uint32_t* gmd = stream.FindTaggedChunk(nullptr, ChunkTag("GMD"), stream.Root(), 1);
    ASSERT_NE(gmd, nullptr);
    EXPECT_NE(stream.FindChunk(nullptr, ChunkTag("TST"), gmd), nullptr);

    data_.RestoreScriptData(stream);
    EXPECT_TRUE(handlers.found);
    EXPECT_EQ(handlers.restoredTag, nullptr);
    SetScriptHandlers(nullptr);
}

}  // namespace
}  // namespace recordtest
