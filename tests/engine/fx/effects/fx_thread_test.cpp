// The "Fx Thread": the early pass queues the particle nodes' jobs and wakes it, the late pass waits for it
// and submits; without it the late pass does everything. Runs under ThreadSanitizer too.
#include <atomic>
#include <cfloat>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "engine/fx/effects/fx_fixture.h"
#include "engine/fx/oxfx.h"
#include "engine/fx/particles/prt_fixture.h"
#include "engine/fx/particles/prt_images.h"

namespace zorva::test {
namespace {

// The effect library's messages, written from whichever thread reports them.
class FxMessages : public oxLogSink {
  public:
    FxMessages() { g_oxFx.SetSink(this); }
    ~FxMessages() override { g_oxFx.SetSink(nullptr); }
    uint32_t Output(int, const char*, const char*, int, const char* text) override {
        std::lock_guard<std::mutex> lock(mutex_);
        text_ += text;
        return 0;
    }
    int Count(const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex_);
        int n = 0;
        for (size_t at = text_.find(line); at != std::string::npos; at = text_.find(line, at + 1))
            ++n;
        return n;
    }

  private:
    std::mutex mutex_;
    std::string text_;
};

// Holds the Fx thread inside its cycle: the first particle emitted after `armed` is set stops there until
// `release`.
struct CycleGate {
    std::atomic<bool> armed{false};
    std::atomic<bool> entered{false};
    std::atomic<bool> release{false};
    std::atomic<bool> leaving{false};
};
CycleGate s_Gate;

void HoldTheCycle(oxPrtEffect&, oxPrtEmitter&) {
    if (!s_Gate.armed.exchange(false)) return;
    s_Gate.entered = true;
    while (!s_Gate.release)
        std::this_thread::yield();
    s_Gate.leaving = true;  // still inside the cycle: the rest of the job list follows
}

// Waits for `flag` with a time-out far beyond any load; false on time-out.
bool WaitFor(const std::atomic<bool>& flag) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!flag && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return flag;
}

// A particle image whose first update fills all `capacity` places at once and keeps them.
std::string BurstJson(int capacity) {
    std::string json =
        PrtJson("\"seed\": 3", "\"shape\": 2, \"rate\": 1, \"perEmission\": " + std::to_string(capacity) +
                                   ", \"lifetime\": [100, 0]");
    const std::string from = "\"capacity\": 64";
    json.replace(json.find(from), from.size(), "\"capacity\": " + std::to_string(capacity));
    return json;
}

class FxThreadTest : public FxLibraryTest {
  protected:
    FxThreadTest() : image_(MakePrtImage(DemoSparksJson())) {
        oxPrtRegisterImage(image_.Bytes(), image_.size, this);
        const uint32_t p = block_.Record(oxFxParticles::s_Type, "Sparks");
        root_ = Load(block_, block_.Composite(FLT_MAX, {{p, 0, FLT_MAX, 0}}, kFxEndless));
        oxFxComposite::s_Type.bindHook(root_, image_.Bytes(), -1, kFxKindParticles, 0, 0);
        oxFxLib::SetUseLock(true);
    }
    ~FxThreadTest() override {
        oxFxLib::DestroyAllInstances(oxFxLib::Context());
        oxFxLib::StopThread();
        oxFxLib::SetUseLock(false);
        oxPrtForgetImages(this);
    }
    // One frame as the effect manager runs it.
    void ThreadedFrame(float dt, bool useThread) {
        oxFxLib::SetSwitches(false, useThread);
        if (oxFxLib::UseThread()) {
            oxFxLib::UpdateInstances(oxFxLib::Context(), true, false, dt);
            oxFxLib::DrawInstances(true, false);
            jobsSeen_ = std::max(jobsSeen_, oxFxLib::JobCount());
            oxFxLib::WakeThread();
            oxFxLib::SyncThread(oxFxLib::Context());
            oxFxLib::UpdateInstances(oxFxLib::Context(), false, true, dt);
            oxFxLib::DrawInstances(false, true);
        } else {
            oxFxLib::UpdateInstances(oxFxLib::Context(), false, false, dt);
            jobsSeen_ = std::max(jobsSeen_, oxFxLib::JobCount());
            oxFxLib::DrawInstances(false, false);
        }
    }
    // A root Composite of `children` Particles nodes over `image` (registered for the test's life).
    oxFxData* BurstRoot(PrtImage& image, FxBlock& block, uint32_t children) {
        oxPrtRegisterImage(image.Bytes(), image.size, this);
        const uint32_t p = block.Record(oxFxParticles::s_Type, "Burst");
        const std::vector<FxBlock::Child> list(children, FxBlock::Child{p, 0, FLT_MAX, 0});
        oxFxData* root = Load(block, block.Composite(FLT_MAX, list, kFxEndless));
        oxFxComposite::s_Type.bindHook(root, image.Bytes(), -1, kFxKindParticles, 0, 0);
        return root;
    }
    static oxFxParticles* Child(const oxFxHandle& h, uint32_t i) {
        return static_cast<oxFxParticles*>(static_cast<oxFxComposite*>(h.instance)->children[i].instance);
    }

    PrtImage image_;
    FxBlock block_;
    oxFxData* root_ = nullptr;
    uint32_t jobsSeen_ = 0;
};

TEST_F(FxThreadTest, WithoutTheThreadNoJobIsMadeAndTheThreadNeverWakes) {
    ASSERT_TRUE(oxFxLib::StartThread());
    const uint64_t cycles = oxFxLib::ThreadCycles();
    oxFxHandle h = Create(root_);
    h.Start(0.0f);
    for (int i = 0; i < 20; ++i)
        ThreadedFrame(1.0f / 30.0f, false);
    EXPECT_EQ(jobsSeen_, 0u);
    EXPECT_EQ(oxFxLib::ThreadCycles(), cycles);
    auto* node = static_cast<oxFxParticles*>(static_cast<oxFxComposite*>(h.instance)->children[0].instance);
    EXPECT_GT(node->Effect()->System(0).live, 0);
}

TEST_F(FxThreadTest, TheThreadAdvancesTheQueuedEffects) {
    ASSERT_TRUE(oxFxLib::StartThread());
    const uint64_t cycles = oxFxLib::ThreadCycles();
    oxFxHandle h = Create(root_);
    h.Start(0.0f);
    for (int i = 0; i < 20; ++i)
        ThreadedFrame(1.0f / 30.0f, true);
    EXPECT_EQ(jobsSeen_, 1u);
    EXPECT_EQ(oxFxLib::ThreadCycles(), cycles + 20);
    auto* node = static_cast<oxFxParticles*>(static_cast<oxFxComposite*>(h.instance)->children[0].instance);
    EXPECT_GT(node->Effect()->System(0).live, 0);
    EXPECT_EQ(oxFxLib::JobCount(), 0u);  // the late pass emptied the list
}

TEST_F(FxThreadTest, TheJobListHoldsFifteenHundredJobs) {
    FxBlock block;
    oxFxHandle h = Create(Load(block, block.Blank(1.0f)));
    for (uint32_t i = 0; i < kFxMaxJobs + 1; ++i)
        oxFxLib::AddJob(h.instance, 0.1f);
    EXPECT_EQ(oxFxLib::JobCount(), kFxMaxJobs);
    oxFxLib::SyncThread(oxFxLib::Context());
    EXPECT_EQ(oxFxLib::JobCount(), 0u);
}

TEST_F(FxThreadTest, CreationsAndDestructionsAroundTheThreadOverManyFrames) {
    ASSERT_TRUE(oxFxLib::StartThread());
    std::vector<oxFxHandle> handles(6);
    uint32_t s = 1;
    for (int frame = 0; frame < 10000; ++frame) {
        s = s * 214013u + 2531011u;
        oxFxHandle& h = handles[(s >> 16) % handles.size()];
        if (h.IsValid()) {
            h.Release();
        } else {
            h = Create(root_);
            h.Start(0.0f);
        }
        ThreadedFrame(1.0f / 30.0f, true);
    }
    EXPECT_GT(jobsSeen_, 0u);
    for (oxFxHandle& h : handles)
        h.Release();
    EXPECT_EQ(oxFxLib::LiveCount(&oxFxParticles::s_Type), 0u);
}

TEST_F(FxThreadTest, PastEightThousandVertexRecordsTheRestAreNotDrawnAndLoggedOnce) {
    // Eight nodes of 1,200 particles each want 9,600 records: six fit, the last two are left undrawn.
    constexpr int kEach = 1200;
    FxMessages messages;
    oxFxLib::ResetReports();
    ASSERT_TRUE(oxFxLib::StartThread());
    PrtImage image = MakePrtImage(BurstJson(kEach));
    FxBlock block;
    oxFxHandle h = Create(BurstRoot(image, block, 8));
    ASSERT_TRUE(h.IsValid());
    h.Start(0.0f);
    ThreadedFrame(1.0f / 30.0f, true);
    EXPECT_EQ(jobsSeen_, 8u);
    int drawn = 0;
    int records = 0;
    for (uint32_t i = 0; i < 8; ++i) {
        const oxPrtEffect* effect = Child(h, i)->Effect();
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(effect->System(0).live, kEach) << "node " << i;
        const int count = effect->DrawRecord(0).count;
        EXPECT_TRUE(count == 0 || count == kEach) << "node " << i << ": " << count;
        drawn += count > 0;
        records += count;
    }
    EXPECT_EQ(drawn, int(kFxMaxVertices) / kEach);
    EXPECT_LE(records, int(kFxMaxVertices));
    for (int i = 0; i < 3; ++i)
        ThreadedFrame(1.0f / 30.0f, true);
    EXPECT_EQ(messages.Count("more than 8000 particle vertices in a frame: the rest are not drawn"), 1);
}

TEST_F(FxThreadTest, ADestructionDuringTheThreadsCycleWaitsForTheCycleToEnd) {
    ASSERT_TRUE(oxFxLib::StartThread());
    PrtImage image = MakePrtImage(BurstJson(16));
    FxBlock block;
    oxFxHandle h = Create(BurstRoot(image, block, 1));
    ASSERT_TRUE(h.IsValid());
    h.Start(0.0f);
    ASSERT_NE(Child(h, 0)->Effect(), nullptr);
    Child(h, 0)->Effect()->SetEmitterCallback(0, &HoldTheCycle);
    s_Gate.entered = s_Gate.release = s_Gate.leaving = false;
    s_Gate.armed = true;

    oxFxLib::SetSwitches(false, true);
    oxFxLib::UpdateInstances(oxFxLib::Context(), true, false, 1.0f / 30.0f);
    oxFxLib::DrawInstances(true, false);
    EXPECT_EQ(oxFxLib::JobCount(), 1u);
    oxFxLib::WakeThread();
    const bool entered = WaitFor(s_Gate.entered);

    // Another thread destroys the effect while the cycle is held; it is given ample time to get through
    // if nothing stops it (no time is asserted on: a slow machine only makes the check weaker).
    std::atomic<bool> destroyed{false};
    bool cycleOverAtDestruction = false;
    std::thread destroyer([&] {
        h.Release();
        cycleOverAtDestruction = s_Gate.leaving;
        destroyed = true;
    });
    for (int i = 0; i < 200 && !destroyed; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Checked before the cycle goes on: a destruction let through has freed the effect under it.
    EXPECT_TRUE(entered) << "the Fx thread never emitted a particle";
    EXPECT_FALSE(destroyed) << "the effect was destroyed inside the Fx thread's cycle";
    s_Gate.armed = false;
    s_Gate.release = true;
    destroyer.join();
    oxFxLib::SyncThread(oxFxLib::Context());
    oxFxLib::UpdateInstances(oxFxLib::Context(), false, true, 1.0f / 30.0f);
    oxFxLib::DrawInstances(false, true);

    EXPECT_TRUE(cycleOverAtDestruction);
    EXPECT_FALSE(h.IsValid());
    EXPECT_EQ(oxFxLib::LiveCount(&oxFxParticles::s_Type), 0u);
    EXPECT_EQ(oxFxLib::LiveCount(&oxFxComposite::s_Type), 0u);
    EXPECT_EQ(oxFxLib::JobCount(), 0u);
}

}  // namespace
}  // namespace zorva::test
