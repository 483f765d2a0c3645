// The "Fx Thread": the early pass queues the particle nodes' jobs and wakes it, the late pass waits for it
// and submits; without it the late pass does everything. Runs under ThreadSanitizer too.
#include <cfloat>

#include "engine/fx/effects/fx_fixture.h"
#include "engine/fx/particles/prt_fixture.h"
#include "engine/fx/particles/prt_images.h"

namespace zorva::test {
namespace {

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

}  // namespace
}  // namespace zorva::test
