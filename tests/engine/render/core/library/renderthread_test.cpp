#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "compat/gfx/recording.h"
#include "engine/render/core/device/pcdevice.h"
#include "engine/render/core/library/gfx.h"
#include "engine/render/core/library/gfxlog.h"
#include "engine/render/core/records/typeregistry.h"
#include "support/test_support.h"
#include "tests/engine/render/core/capture.h"

namespace {

constexpr uint32_t kFrameType = MemoryOrderFourCC("TFRM");

struct FrameMessage : oxGfxMessage {
    FrameMessage() : oxGfxMessage(kFrameType) {}
    uint32_t frame = 0;
    uint32_t index = 0;
};

// Written on the render thread; the main thread reads it only after a hand-shake.
struct FrameListener : oxGfxMessageListener {
    FrameListener() : oxGfxMessageListener(MemoryOrderFourCC("TLIS")) {}
    uint32_t HandleMessage(oxGfxMessage* message) override {
        auto* m = static_cast<FrameMessage*>(message);
        executed.push_back(m->frame * 1000 + m->index);
        return 0;
    }
    std::vector<uint32_t> executed;
};

// A loop whose initialisation takes a while, or fails before it opens the window.
struct TestLoop : oxGfxBaseLoop {
    explicit TestLoop(uint32_t result) : initResult(result) {}
    uint32_t Init() override {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        initialised.store(true);
        return initResult != 0 ? initResult : oxGfxBaseLoop::Init();
    }
    uint32_t initResult;
    std::atomic<bool> initialised{false};
};

struct FailingThreadManager : oxGfxThreadManager {
    oxGfxPCThread* CreateThread(const char*, oxGfxPCThread::Function) override { return nullptr; }
};

class RenderLibraryTest : public testing::Test {
  protected:
    RenderLibraryTest() {
        EXPECT_EQ(oxGfxPreInit(), 0u);
        config = GetGfxConfig();
        config->logFileName = nullptr;
        config->mainRingBytes = 256 * 1024;
    }
    ~RenderLibraryTest() override { oxGfxTerm(); }

    TestLoop* UseLoop(uint32_t initResult) {
        delete config->baseLoop;
        auto* loop = new TestLoop(initResult);
        config->baseLoop = loop;
        return loop;
    }

    ChannelCapture capture;  // outlives the library's termination
    oxGfxInitParams* config = nullptr;
};

TEST_F(RenderLibraryTest, InitReturnsAfterTheRenderThreadIsReadyAndWritesTheBanner) {
    TestLoop* loop = UseLoop(0);
    EXPECT_EQ(oxGfxInit(), 0u);
    EXPECT_TRUE(loop->initialised.load());
    EXPECT_TRUE(loop->Ready());
    EXPECT_EQ(g_GfxGenericLib->renderThread->Name(), std::string("zuDidozuvo Thread"));
    // A game's long run keeps no record of the device's calls.
    EXPECT_FALSE(
        compat::gfx::AsRecording(g_GfxGenericLib->deviceWrapper->Cache()->Device())->Log().Enabled());
    EXPECT_EQ(capture.Lines(),
              (std::vector<std::string>{"----------------------------------", "zuDidozuvo v0.53.4",
                                        "----------------------------------",
                                        "  - Initialization in progress..."}));
}

TEST_F(RenderLibraryTest, FramesRunTheirMessagesOnceInOrderBeforeTheNextHandshake) {
    constexpr uint32_t kFrames = 100, kPerFrame = 5;
    ASSERT_EQ(oxGfxInit(), 0u);
    oxGfxMessageQueue& queue = *g_GfxMessageQueue;
    ASSERT_EQ(RegisterMessageFactory(queue, kFrameType, new oxGfxMessageGenerator<FrameMessage>), 0u);
    FrameListener listener;
    ASSERT_EQ(queue.RegisterListener(kFrameType, &listener), 0u);

    for (uint32_t frame = 0; frame < kFrames; ++frame) {
        ASSERT_EQ(BeginFrameHandshake(), 0u);
        // Every message of the earlier frames has run, each once and in order.
        ASSERT_EQ(listener.executed.size(), frame * kPerFrame);
        for (uint32_t n = 0; n < listener.executed.size(); ++n)
            ASSERT_EQ(listener.executed[n], n / kPerFrame * 1000 + n % kPerFrame);
        for (uint32_t i = 0; i < kPerFrame; ++i) {
            auto* m = static_cast<FrameMessage*>(queue.Post(kFrameType));
            ASSERT_NE(m, nullptr);
            m->frame = frame;  // filled after the push: the render thread reads it after the hand-shake
            m->index = i;
        }
        ASSERT_EQ(EndFrameHandshake(), 0u);
    }

    // The game's shutdown.
    oxGfxMainObject& lib = *g_GfxGenericLib;
    RequestRenderStop();
    EXPECT_EQ(BeginFrameHandshake(), 0u);
    EXPECT_EQ(EndFrameHandshake(), 0u);
    EXPECT_EQ(lib.engineExitEvent->Receive(), 0u);  // the stop is acknowledged
    lib.gameExitEvent->Send();
    EXPECT_EQ(lib.engineExitEvent->Receive(), 0u);  // the services are freed
    EXPECT_EQ(lib.baseLoop->RenderState(), oxGfxBaseLoop::State::Ended);

    EXPECT_EQ(listener.executed.size(), kFrames * kPerFrame);
    EXPECT_GE(lib.baseLoop->FrameCounter(), kFrames - 1);
    EXPECT_EQ(queue.MainRing().LiveCount(), 0u);
    int tryReceive = capture.IndexOf("--> TryReceive ok");
    ASSERT_GE(tryReceive, 0);
    EXPECT_EQ(capture.IndexOf("--> Receive before Free"), tryReceive + 1);
    EXPECT_EQ(capture.IndexOf("--> Free"), tryReceive + 2);
    EXPECT_GT(capture.IndexOf("--> Send after Free"), tryReceive + 2);  // after the freed pools' reports
}

// The main object's own Term, reached without the library's (a start-up that failed past the render
// thread's start, a test's tear-down), ends the running render thread before it deletes the message queue
// and the other modules that thread uses.
TEST_F(RenderLibraryTest, TheMainObjectsTermEndsARunningRenderThreadFirst) {
    ASSERT_EQ(oxGfxInit(), 0u);
    ASSERT_EQ(BeginFrameHandshake(), 0u);
    ASSERT_EQ(EndFrameHandshake(), 0u);
    oxGfxBaseLoop* loop = g_GfxGenericLib->baseLoop;
    std::atomic<bool> ended{false};
    std::thread term([&] {
        oxGfxGenericLib::Term();
        ended.store(true);
    });
    for (int i = 0; i < 600 && !ended.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!ended.load()) {
        // A hung hand-shake cannot be undone: end the program rather than hold the run.
        std::fprintf(stderr, "oxGfxGenericLib::Term() never returned\n");
        std::abort();
    }
    term.join();
    EXPECT_EQ(g_GfxGenericLib, nullptr);
    EXPECT_EQ(g_GfxMessageQueue, nullptr);
    EXPECT_EQ(loop->RenderState(), oxGfxBaseLoop::State::Ended);
}

TEST_F(RenderLibraryTest, AFailedRenderThreadInitialisationEndsTheStartUpWait) {
    TestLoop* loop = UseLoop(1);
    EXPECT_EQ(oxGfxInit(), 1u);
    EXPECT_TRUE(loop->initialised.load());
    EXPECT_EQ(loop->RenderState(), oxGfxBaseLoop::State::Ended);
    EXPECT_EQ(capture.IndexOf("zuDidozuvo v0.53.4"), 1);
}

TEST_F(RenderLibraryTest, AnUnwritableLogFileFailsTheStartWithItsReasonButTheLibraryStillEnds) {
    zorva::test::TempDir dir;
    std::string path = dir / "missing/zuDidozuvo.log";
    config->logFileName = path.c_str();
    testing::internal::CaptureStderr();
    EXPECT_EQ(oxGfxInit(), 3u);
    // The reason is told, not left to be read as a graphics failure.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Cannot write the render log " + path + ": No such file or directory\n");
    EXPECT_TRUE(config->baseLoop->Ready());
    // The game gives up without the stop protocol: the library's end completes it.
}

TEST(RenderLibraryStart, AThreadThatCannotBeCreatedIsAFailedStart) {
    ChannelCapture capture;
    g_GfxThreadManager = new FailingThreadManager;
    ASSERT_EQ(oxGfxPreInit(), 0u);
    GetGfxConfig()->logFileName = nullptr;
    EXPECT_EQ(oxGfxInit(), 1u);  // and does not wait for ever
    EXPECT_EQ(g_GfxGenericLib->renderThread, nullptr);
    EXPECT_GE(
        capture.IndexOf("oxGfxGenericLib::CreateSyncObjects() - The render thread could not be started"), 0);
    EXPECT_GE(capture.IndexOf("zuDidozuvo v0.53.4"), 0);
    oxGfxTerm();
    EXPECT_EQ(g_GfxThreadManager, nullptr);
}

TEST(RenderLibraryStart, TheLogFileGetsTheBannerThroughTheLibrarysSink) {
    zorva::test::TempDir dir;
    std::string path = dir / "zuDidozuvo.log";
    ASSERT_EQ(oxGfxPreInit(), 0u);
    GetGfxConfig()->logFileName = path.c_str();
    g_GfxLib.SetSink(nullptr);
    EXPECT_EQ(oxGfxInit(), 0u);
    EXPECT_EQ(g_GfxLib.Sink(), &g_GfxReportHandler);
    // The record types are up for the loaders from the start to the end of the library.
    EXPECT_NE(oxGfxTypeRegistry::FindType("oxGfxMat4"), nullptr);
    EXPECT_NE(oxGfxTypeRegistry::FindType("UINT32"), nullptr);
    oxGfxTerm();
    EXPECT_FALSE(oxGfxTypeRegistry::IsInitialised());
    g_GfxLib.SetSink(nullptr);
    std::string log = zorva::test::ReadFile(path);
    EXPECT_NE(log.find("INFO : [zuDidozuvo] zuDidozuvo v0.53.4\r\n\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("INFO : [zuDidozuvo] --> Send after Free\r\n"), std::string::npos) << log;
}

}  // namespace
