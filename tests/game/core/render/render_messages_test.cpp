// What the engine sends the render thread and takes back from it: the shader-load and checkpoint
// messages, the frame time, the replies drained every frame; and the effect manager's passes in the
// engine update.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/fx/fx_binding.h"
#include "engine/platform/memory/memlib.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "game/core/frame/frame.h"
#include "game/core/frame/message_manager.h"
#include "game/objects/registry/object_managers.h"
#include "tests/game/core/engine_fixture.h"

namespace zorva::test {
namespace {

// The render thread's side: a listener of the game's messages, fed by processing one frame here.
struct RenderSide : oxGfxMessageListener {
    RenderSide() : oxGfxMessageListener(MemoryOrderFourCC("TREN")) {}
    uint32_t HandleMessage(oxGfxMessage* message) override {
        if (message->Type() == kGfxMsgShaderLoad) {
            auto* load = static_cast<oxGfxShaderLoadMessage*>(message);
            shaderLoads.push_back(std::string(load->names[0]) + " " + std::to_string(load->nameCount) + " " +
                                  std::to_string(load->lastMessage) + std::to_string(load->firstMessage));
        } else if (message->Type() == kGfxMsgBank) {
            auto* bank = static_cast<oxGfxBankMessage*>(message);
            banks.push_back({bank->kind, bank->nameHash});
        }
        return 0;
    }
    std::vector<std::string> shaderLoads;
    std::vector<std::pair<uint32_t, uint64_t>> banks;
};

// A resource type whose resources can never be made.
struct FailingGenerator : oxGfxResourceGeneratorBase {
    FailingGenerator() : oxGfxResourceGeneratorBase("Failing") {}
    oxGfxResource* Construct(void*) override { return nullptr; }
    oxGfxResource* Create() override { return nullptr; }
    bool SetPoolSize(uint32_t) override { return true; }
    void Destroy(oxGfxResource*) override {}
    void ReportPool() const override {}
    void GetPoolStats(oxGfxPoolStats&) const override {}
};

class RenderMessages : public EngineTest {
  protected:
    RenderMessages() {
        queue_ = g_GfxMessageQueue;
        EXPECT_EQ(RegisterLibraryMessageGenerators(*queue_), 0u);
        EXPECT_EQ(queue_->Init(64 * 1024, 4096), 0u);
        for (uint32_t type : {kGfxMsgShaderLoad, kGfxMsgBank})
            EXPECT_EQ(queue_->RegisterListener(type, &render_), 0u);
        EXPECT_TRUE(g_MemoryLib.Init());
    }
    ~RenderMessages() override { EXPECT_TRUE(g_MemoryLib.Term()); }

    // The render thread executes what the main thread queued.
    void RenderOneFrame() {
        queue_->Post(kGfxMsgEndOfFrame);
        queue_->Process();
    }

    oxGfxMessageQueue* queue_ = nullptr;
    RenderSide render_;
};

// Creating the engine registers the game's message types and asks for the shader definitions before and
// after the configured shaders.
TEST_F(RenderMessages, EngineCreationAsksForTheShaderDefinitions) {
    g_Engine.Create();
    RenderOneFrame();
    EXPECT_EQ(render_.shaderLoads,
              (std::vector<std::string>{"ShaderDefinition.sdc 1 01", "ShaderDefinition.sdc 1 10"}));
    EXPECT_NE(queue_->AllocMessage(queue_->MainRing(), kGfxMsgCreateResources), nullptr);  // "CRSR" is known
    g_Engine.Destroy();
}

// A checkpoint tells the render thread with the current camera's two state words; each frame hands over
// the game time and its step.
TEST_F(RenderMessages, CheckpointsAndFrameTimesReachTheRenderLibrary) {
    g_GfxGenericLib->cameraState[0] = 0x11223344;
    g_GfxGenericLib->cameraState[1] = 0x55667788;
    g_Engine.OnCheckpoint(false);
    RenderOneFrame();
    ASSERT_EQ(render_.banks.size(), 1u);
    EXPECT_EQ(render_.banks[0].first, 3u);
    EXPECT_EQ(render_.banks[0].second, 0x5566778811223344ull);

    g_FrameTimer.gameTime = 2.5f;
    SubmitRenderFrame();
    g_FrameTimer.gameTime = 2.75f;
    SubmitRenderFrame();
    EXPECT_EQ(g_GfxGenericLib->frameTime.gameTime, 2.75f);
    EXPECT_EQ(g_GfxGenericLib->frameTime.delta, 0.25f);
}

// The message manager takes the render thread's replies back in every frame, also while the game stands
// still: a display list's reply marks its list made, and every block of the reply ring comes back.
TEST_F(RenderMessages, RepliesAreTakenBackEveryFrameEvenWhilePaused) {
    ASSERT_EQ(g_ManagerTable[CMessageManager::kManagerId], &g_MessageManager);
    EXPECT_TRUE(g_MessageManager.RunsWhilePaused());
    uint32_t state = 0;
    oxGfxDisplayListRequest request;
    request.state = &state;
    auto* list = static_cast<oxGfxDisplayListReplyMessage*>(
        queue_->AllocMessage(queue_->ReplyRing(), kGfxMsgDisplayListReply));
    ASSERT_NE(list, nullptr);
    list->request = &request;
    ASSERT_EQ(queue_->PostReply(list), 0u);
    // A resource that cannot be made is announced as a reply, not to the render thread.
    constexpr uint32_t kFailing = MemoryOrderFourCC("FAIL");
    ASSERT_EQ(g_GfxResourceManager->RegisterGenerator(kFailing, new FailingGenerator), 0u);
    EXPECT_EQ(g_GfxResourceManager->CreateNamedResource(oxGfxHashcode{}, oxGfxHashcode{}, kFailing), nullptr);
    EXPECT_EQ(queue_->ReplyRing().LiveCount(), 2u);

    g_GameFlow.state = CGameFlow::kLoading;  // not running
    g_Engine.Update();
    EXPECT_EQ(state, 1u);
    EXPECT_EQ(queue_->ReplyRing().LiveCount(), 0u);
    EXPECT_EQ(queue_->PopReply(), nullptr);
}

struct CountingFx : IFxLibrary {
    void AttachParticleMaterial(void*, void*) override {}
    void* EffectRootNode(void*) override { return nullptr; }
    bool HasBindHandler(void*) override { return false; }
    void BindNodeResource(void*, void*, uint32_t, uint64_t, uint32_t) override {}
    void SetSwitches(bool, bool) override { calls.push_back("switches"); }
    void Update(bool, bool, float frameTime) override {
        calls.push_back("update " + std::to_string(frameTime));
    }
    void UpdateSecondStep(bool, bool) override { calls.push_back("step"); }
    void WakeEffectThread() override {}
    void WaitEffectThread() override {}
    std::vector<std::string> calls;
};

// The effect manager is in its slot and drives the effect library in every running frame's update, with
// the frame's game time step.
TEST_F(EngineTest, EffectManagerRunsTheEffectPassesInTheUpdate) {
    ASSERT_EQ(g_ManagerTable[CFxManager::kManagerId], &g_FxManager);
    CountingFx fx;
    SetFxLibrary(&fx);
    g_GameConfig.Fx.UseSchedulingThread = false;
    g_Engine.Create();
    g_FrameTimer.gameFrameTime = 0.5f;
    Play();
    g_Engine.Update();
    EXPECT_EQ(fx.calls, (std::vector<std::string>{"switches", "update " + std::to_string(0.5f), "step"}));
    fx.calls.clear();
    g_GameFlow.paused = true;
    g_Engine.Update();
    EXPECT_TRUE(fx.calls.empty());
    g_Engine.Destroy();
    SetFxLibrary(nullptr);
}

}  // namespace
}  // namespace zorva::test
