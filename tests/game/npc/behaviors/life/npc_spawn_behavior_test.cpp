// The spawn behaviour 'NPSP' on plain objects: its registry row, its keys, no placement without a spawn
// position, the end after the wait (and none without a flag), the spawn flag kept as it was, the upright end,
// the swallowed hits and the end message to the NPC itself.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "game/ai/link/ai_link.h"
#include "game/characters/body/fissure/fissure_catch.h"
#include "game/npc/base/npc.h"
#include "game/npc/behaviors/life/npc_spawn_behavior.h"
#include "game/npc/behaviors/npc_behavior.h"
#include "game/npc/behaviors/npc_behavior_classes.h"
#include "game/npc/behaviors/npc_goto_behavior.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/class_registry.h"
#include "tests/game/objects/objects_fixture.h"

namespace npc_spawn_behavior_test {
namespace {

using zorva::test::ItemTree;

oxXMBNode Root(const std::vector<uint8_t>& image) {
    return oxXMBNode::InitFromBuffer(const_cast<uint8_t*>(image.data()), image.size());
}

class CountingNpc : public CNpc {
  public:
    CAiAgent* GetAiActions(int32_t) const override { return const_cast<CAiAgent*>(&agent); }
    int32_t HandleMessage(CEntity* sender, CMsg& message, EntityMsgThunk entityHandler,
                          BehaviorMsgThunk behaviorHandler) override {
        if (&message.GetClassInfo() == &CMsgEntBehaviorFinished::s_ClassInfo) ++finished;
        return CNpc::HandleMessage(sender, message, entityHandler, behaviorHandler);
    }
    CAiAgent agent;
    int finished = 0;
};

class SpawnTest : public zorva::test::ObjectModelTest {
  protected:
    SpawnTest() {
        SetBehaviorWorld(&world);
        npc.classDesc = &CNpc::s_ClassDesc;
        behavior.classDesc = &CNpcSpawnBehavior::s_ClassDesc;
        behavior.owner = &npc;
        behavior.m_Modules = &modules;
        npc.runningBehavior = &behavior;
        npc.worldMatrix = kMat44Identity;
        frameTime = 0.05f;
    }
    ~SpawnTest() override {
        behavior.m_Modules = nullptr;
        SetBehaviorWorld(nullptr);
        SetNpcMoveLogging(false);
    }
    void Start() {
        int32_t start = -1;
        int32_t arguments[2] = {-1, -1};
        behavior.Begin(nullptr, start, arguments);
        behavior.SetState(start == -1 ? 29 : start);
    }
    // Frames until the NPC is told its entry is over (at most `limit`); the count of frames run.
    int FramesToFinish(int limit) {
        for (int i = 1; i <= limit; ++i) {
            behavior.Manage();
            if (npc.finished) return i;
        }
        return -1;
    }

    zorva::test::OwnerBehaviorWorld world;
    CountingNpc npc;
    CNpcSpawnBehavior behavior;
    CNpcModules modules;
};

TEST(SpawnRegistry, OneEntryStateWithoutModuleThatPlaysTheEntryAnimation) {
    const CBehaviorClassDesc& desc = CNpcSpawnBehavior::s_ClassDesc;
    EXPECT_EQ(desc.parent, &CNpcBehavior::s_ClassDesc);
    EXPECT_EQ(desc.stateCount, 30u);
    EXPECT_EQ(desc.defaultStartState, 29);
    const auto* records = static_cast<const CActorBehaviorStateRecord*>(desc.stateTable);
    EXPECT_EQ(records[29].flags, 0u);
    EXPECT_EQ(records[29].value, 1014);
}

TEST_F(SpawnTest, TheKeysThePlacementAndTheEndAfterTheWait) {
    const std::vector<uint8_t> image = ItemTree(R"(
        {"name": "Flags", "type": "UINT32", "array": true, "values": [65, 2]},
        {"name": "TimeToWaitBeforeExiting", "type": "FLOAT", "value": 2.0},
        {"name": "OverloadSpawnPosition", "type": "PositionChoice", "children": [
          {"name": "if", "type": "PositionKind", "children": [{"name": "Type", "type": "SINT32", "value": 1}]},
          {"name": "then", "type": "PositionAbsolute", "children": [{"name": "FromRM", "type": "RotPos", "children": [
            {"name": "Rot", "type": "FLOAT", "array": true, "values": [0.0, 0.0, 0.0, 1.0]},
            {"name": "Pos", "type": "FLOAT", "array": true, "values": [74.0, 0.0, 14.0, 1.0]}]}]}]})");
    behavior.Load(nullptr, Root(image));
    EXPECT_EQ(behavior.m_SpawnFlags, 65u) << "the first item of the array";
    EXPECT_FLOAT_EQ(behavior.m_WaitBeforeExiting, 2.0f);
    ASSERT_EQ(behavior.m_HasSpawnPosition, 1);
    EXPECT_EQ(behavior.m_SpawnPosition.kind, 1);
    // (The position's record lives in its bank's arena, so placing him there is shown by the game run.)
    SetNpcMoveLogging(true);
    Start();
    // Strictly more than 2.0 s: the 41st frame of 0.05 s at the earliest.
    const int frames = FramesToFinish(100);
    EXPECT_GE(frames, 40);
    EXPECT_LE(frames, 41);
    EXPECT_EQ(npc.finished, 1);
    bool told = false;
    for (const std::string& line : sink.texts)
        told = told || line.find("spawn finished after 2.0") != std::string::npos;
    EXPECT_TRUE(told);
    // Without a spawn position or flags the entry never ends by itself.
    const std::vector<uint8_t> plain = ItemTree(R"({"name": "LayerId", "type": "SINT32", "value": 0})");
    CNpcSpawnBehavior bare;
    bare.Load(nullptr, Root(plain));
    EXPECT_EQ(bare.m_SpawnFlags, 0u);
    EXPECT_FLOAT_EQ(bare.m_WaitBeforeExiting, 5.0f);
    EXPECT_EQ(bare.m_HasSpawnPosition, 0);
    behavior.SetState(-1);
    behavior.m_SpawnFlags = 0;
    npc.finished = 0;
    npc.worldMatrix.r[3] = {1, 0, 1, 1};
    behavior.m_HasSpawnPosition = 0;
    Start();
    EXPECT_FLOAT_EQ(npc.worldMatrix.r[3].x, 1.0f) << "no placement without a spawn position";
    EXPECT_EQ(FramesToFinish(400), -1);
}

TEST_F(SpawnTest, TheSpawnFlagIsClearedAtTheEndOnlyWhenItWasClearBefore) {
    struct Case {
        uint32_t flags;
        bool setBefore;
        bool during, after;
    };
    const Case cases[] = {{0x20, false, true, false},
                          {0x20, true, true, true},
                          {0x0, false, false, false},
                          {0x0, true, true, true}};
    for (const Case& c : cases) {
        behavior.m_SpawnFlags = c.flags;
        npc.stateFlags = c.setBefore ? CNpcSpawnBehavior::kEntitySpawnFlag : 0u;
        Start();
        EXPECT_EQ((npc.stateFlags & CNpcSpawnBehavior::kEntitySpawnFlag) != 0, c.during)
            << c.flags << " " << c.setBefore;
        behavior.SetState(-1);
        EXPECT_EQ((npc.stateFlags & CNpcSpawnBehavior::kEntitySpawnFlag) != 0, c.after)
            << c.flags << " " << c.setBefore;
    }
}

TEST_F(SpawnTest, AnEntryThatLeavesTheNpcLookingStraightUpEndsWithHimUprightAndHitsAreSwallowed) {
    Start();
    CMsgEntHit hit;
    EXPECT_EQ(behavior.OnMsgHit(nullptr, hit), 1);
    // Front along +y, up along -z: lying on his back.
    npc.worldMatrix.r[0] = {1, 0, 0, 0};
    npc.worldMatrix.r[1] = {0, 0, -1, 0};
    npc.worldMatrix.r[2] = {0, 1, 0, 0};
    npc.worldMatrix.r[3] = {3, 0, 4, 1};
    behavior.SetState(-1);
    EXPECT_NEAR(npc.worldMatrix.r[1].y, 1.0f, 1e-4f);
    EXPECT_NEAR(npc.worldMatrix.r[2].y, 0.0f, 1e-4f);
    EXPECT_FLOAT_EQ(npc.worldMatrix.r[3].x, 3.0f);
    // A frame already upright is kept.
    npc.worldMatrix = kMat44Identity;
    Start();
    behavior.SetState(-1);
    EXPECT_FLOAT_EQ(npc.worldMatrix.r[2].z, 1.0f);
}

}  // namespace
}  // namespace npc_spawn_behavior_test
