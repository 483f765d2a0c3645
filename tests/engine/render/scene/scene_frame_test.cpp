// The scene manager's frame hand-over (the fade and the frame counter reach the render side only at the
// hand-shake), the display lists that come back to the scene that asked for them, and the render-target
// command without a target to be had.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "engine/render/core/library/messagequeue.h"
#include "engine/render/scene/scene.h"
#include "tests/engine/render/scene/scene_fixture.h"

namespace {

using scenetest::SceneLibraryTest;

// A display list as the scenes see it: a resource of type "DLG " that the test keeps alive.
struct FrameTestDisplayList : oxGfxResource {
    FrameTestDisplayList() : oxGfxResource(kGfxResourceDisplayList) { AddRef(); }
    uint32_t RestoreDeviceObjects() override { return 0; }
    uint32_t Unload(oxGfxResourceManager&) override { return 0; }
    uint32_t LoadFromNode(const oxXMBNode&, oxGfxResourceManager&) override { return 0; }
    oxGfxResourceDescription* CreateDescription(oxGfxResourceManager&) override { return nullptr; }
};

class SceneFrameTest : public SceneLibraryTest {
  protected:
    SceneFrameTest() {
        manager = g_GfxSceneManager;
        tips = manager->AddScene(oxGfxId::Get("__3DTipsScene__"));
        main3d = manager->AddScene(oxGfxId::Get("__3DScene__"));
    }
    void RunSceneMessages() {
        g_GfxMessageQueue->Post(kGfxMsgEndOfFrame);
        g_GfxMessageQueue->Process();
    }

    oxGfxSceneManager* manager = nullptr;
    oxGfxScene* tips = nullptr;
    oxGfxScene* main3d = nullptr;
};

TEST_F(SceneFrameTest, TheFadeReachesTheRenderSideAtTheHandOverForOneFrame) {
    EXPECT_EQ(manager->RenderFrame().fadeOn, 0);
    // Each row: whether the game sets the fade during the frame, then what the render side holds after
    // the hand-over.
    struct Step {
        bool set;
        uint32_t colour;
        uint8_t renderOn;
        uint32_t renderColour;
    } steps[] = {
        {true, 0x80000000u, 1, 0x80000000u},  // a frame of the fade
        {true, 0x40000000u, 1, 0x40000000u},  // the next level
        {false, 0, 0, 0x40000000u},           // not set again: off, the colour kept
        {true, 0x00000000u, 1, 0x00000000u},  // fully transparent is still a fade frame
    };
    uint32_t frames = 0, faded = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(frames);
        if (step.set) {
            manager->SetFade(step.colour);
            // Until the hand-over the render side keeps the previous frame's values.
            EXPECT_EQ(manager->RenderCounter(), frames);
        }
        manager->HandOverFrame();
        manager->HandOverCounter();
        ++frames;
        faded += step.renderOn;
        EXPECT_EQ(manager->RenderFrame().fadeOn, step.renderOn);
        EXPECT_EQ(manager->RenderFrame().fadeColour, step.renderColour);
        EXPECT_EQ(manager->GameFrame().fadeOn, 0);  // the game sets it anew each frame
        EXPECT_EQ(manager->GameCounter(), frames);
        EXPECT_EQ(manager->RenderCounter(), frames);
        EXPECT_EQ(manager->FadedFrames(), faded);
    }
    // The counter's copy is its own step of the hand-shake.
    manager->HandOverFrame();
    EXPECT_EQ(manager->GameCounter(), frames + 1);
    EXPECT_EQ(manager->RenderCounter(), frames);
}

TEST_F(SceneFrameTest, ADisplayListReplyJoinsTheSceneThatAskedForIt) {
    FrameTestDisplayList forTips, for3d, unasked;
    oxGfxDisplayListRequest tipsRequest, mainRequest, strayRequest;
    ASSERT_EQ(manager->ExpectDisplayList(tips, &tipsRequest), 0u);
    ASSERT_EQ(manager->ExpectDisplayList(main3d, &mainRequest), 0u);
    EXPECT_EQ(manager->ExpectDisplayList(nullptr, &strayRequest), 1u);
    EXPECT_EQ(manager->ExpectDisplayList(tips, nullptr), 1u);

    // A reply before the render thread made the list, or for a request nobody made, adds nothing.
    EXPECT_EQ(manager->ForwardDisplayListReply(&mainRequest), 1u);
    strayRequest.displayList = &unasked;
    EXPECT_EQ(manager->ForwardDisplayListReply(&strayRequest), 1u);
    EXPECT_EQ(manager->ForwardDisplayListReply(nullptr), 1u);

    mainRequest.displayList = &for3d;
    tipsRequest.displayList = &forTips;
    EXPECT_EQ(manager->ForwardDisplayListReply(&mainRequest), 0u);
    EXPECT_EQ(manager->ForwardDisplayListReply(&tipsRequest), 0u);
    EXPECT_EQ(manager->ForwardDisplayListReply(&tipsRequest), 1u);  // the entry is used up
    RunSceneMessages();
    EXPECT_EQ(main3d->DisplayLists().count(&for3d), 1u);
    EXPECT_EQ(main3d->DisplayLists().count(&forTips), 0u);
    EXPECT_EQ(tips->DisplayLists().count(&forTips), 1u);
    EXPECT_EQ(tips->DisplayLists().count(&unasked), 0u);
    main3d->Clear();
    tips->Clear();
}

TEST_F(SceneFrameTest, TenDisplayListsMayBeAwaitedAtOnce) {
    oxGfxDisplayListRequest requests[oxGfxSceneManager::kMaxDisplayListRequests + 1];
    for (uint32_t i = 0; i < oxGfxSceneManager::kMaxDisplayListRequests; ++i)
        ASSERT_EQ(manager->ExpectDisplayList(main3d, &requests[i]), 0u) << i;
    EXPECT_EQ(manager->ExpectDisplayList(main3d, &requests[oxGfxSceneManager::kMaxDisplayListRequests]), 1u);
    FrameTestDisplayList list;
    requests[3].displayList = &list;
    ASSERT_EQ(manager->ForwardDisplayListReply(&requests[3]), 0u);
    // The freed entry takes the next request.
    EXPECT_EQ(manager->ExpectDisplayList(main3d, &requests[oxGfxSceneManager::kMaxDisplayListRequests]), 0u);
    RunSceneMessages();
    main3d->Clear();
}

TEST_F(SceneFrameTest, TheRenderTargetCommandFailsWithoutATargetAndChangesNothing) {
    // No device here: the render-target manager cannot make a screen target.
    const uint32_t words[] = {1, 0, 0, 21, 0};
    oxGfxSceneMessage message;
    message.command = kGfxSceneRenderTarget;
    std::copy(std::begin(words), std::end(words), message.parameters);
    EXPECT_EQ(main3d->HandleMessage(&message), 1u);
    EXPECT_EQ(main3d->renderTarget, nullptr);
    // Posted, it fails the same way on the render side.
    ASSERT_EQ(PostSceneCommand(main3d, kGfxSceneRenderTarget, nullptr, words, 5), 0u);
    RunSceneMessages();
    EXPECT_EQ(main3d->renderTarget, nullptr);
}

}  // namespace
