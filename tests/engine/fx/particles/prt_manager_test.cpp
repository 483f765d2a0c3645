/*
 * Checks how particle passes are divided over jobs and that the division doesn't change the
 * results. The split rule is tested as a plain function first, then through the arguments and
 * buffers that real jobs were given, then by comparing the raw bytes of whole effect runs made
 * inline and on jobs. The remaining tests cover starting and stopping the jobs, including the two
 * ways a start can fail. The job settings are static members of oxParticlesManager and outlive a
 * test, so a test that changes them sets them again at its end or relies on the next one to do so.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "compat/sys/msgbox.h"
#include "engine/fx/oxparticles.h"
#include "engine/fx/particles/prt_fixture.h"

namespace zorva::test {
namespace {

// No jobs means the caller does the work itself. The threshold is exclusive: 120 stays inline and
// 121 splits. The job count doesn't grow one by one either, as 239 particles still go to two jobs
// and 240 go to four.
TEST(ParticleManager, TheSplitRuleAtFourJobsAndAThresholdOf120) {
    struct Case {
        uint32_t n;
        bool single;
        uint32_t jobs, per;
    } cases[] = {
        {0, false, 0, 0},    {120, false, 0, 0},  {121, false, 2, 60},   {239, false, 2, 119},
        {240, false, 4, 60}, {241, false, 4, 60}, {5000, true, 1, 5000},
    };
    for (const Case& c : cases) {
        const PrtSplit split = PrtSplitWork(c.n, true, 4, 120, c.single);
        EXPECT_EQ(split.jobs, c.jobs) << c.n;
        EXPECT_EQ(split.per, c.per) << c.n;
        // Rows without jobs are skipped because the check below divides by the job count.
        if (split.jobs > 0) {
            // The last job takes the remainder on top of its share: 241 over four jobs leaves 241
            // - 3 x 60 = 61, which is 60 + 1.
            EXPECT_EQ(c.n - split.per * (split.jobs - 1), c.n / split.jobs + c.n % split.jobs);
        }
    }
    EXPECT_EQ(PrtSplitWork(5000, false, 4, 120, false).jobs, 0u)
        << "without the framework: the calling thread";
    EXPECT_EQ(PrtSplitWork(5000, true, 0, 120, false).jobs, 1u) << "a job count of 0 is kept at 1";
    EXPECT_EQ(PrtSplitWork(5000, true, 12, 120, false).jobs, 8u) << "and one above 8 at 8";
}

// 241 particles over four jobs: the slices 60, 60, 60 and 61 as the jobs' blocks say.
TEST(ParticleManager, JobsGetTheirSlicesAndBlocksEndInOpKernelAndCount) {
    PrtJobs jobs;
    ASSERT_TRUE(jobs.Ready());
    oxParticlesManager::useFramework = 1;
    oxParticlesManager::numJobsForUpdate = 4;
    oxParticlesManager::minParticlePerJobForUpdate = 120;
    std::vector<oxPrtParticle> particles(241);
    PrtSimParams accelerate;
    accelerate.v[1] = 1.0f;
    PrtRunSimulation(kPrtAccelerate, accelerate, particles.data(), 241, nullptr);
    const uint32_t counts[4] = {60, 60, 60, 61};
    for (int j = 0; j < 4; ++j) {
        const oxTaskModule* job = oxParticlesManager::m_pParticleJob[j];
        ASSERT_EQ(job->argCount, 6u);
        EXPECT_EQ(job->args[3], kPrtAccelerate);
        EXPECT_EQ(job->args[4], 2u) << "kernel 2";
        EXPECT_EQ(job->args[5], counts[j]);
        ASSERT_EQ(job->bufferCount, 1u);
        // The slices are contiguous, so job 3 starts at particle 180 and its 61 particles end at
        // 240, the last one.
        EXPECT_EQ(job->buffers[0].address, reinterpret_cast<uintptr_t>(&particles[size_t(j) * 60]));
        EXPECT_EQ(job->buffers[0].word1, 0u);
        EXPECT_EQ(job->buffers[0].word2, 3u);
        EXPECT_EQ(job->ownerSizes[0], 16384u);
    }
    // A particle between two slices would still have force 0, and one covered twice would have 2,
    // since the pass adds to the force.
    for (const oxPrtParticle& p : particles)
        ASSERT_EQ(p.force[1], 1.0f);
    // Prepare and bound run as one job, whatever the count.
    PrtSimResult result;
    // Particle 200 would fall in the fourth slice of a split pass, where its local index is 20.
    // The result has to be the index in the whole array.
    particles[200].age = 5.0f;
    PrtRunSimulation(kPrtPrepare, PrtSimParams{}, particles.data(), 241, &result);
    EXPECT_EQ(result.oldest, 200u);
    // For this operation the count is at args[2], not at args[5] as for the accelerate pass.
    EXPECT_EQ(oxParticlesManager::m_pParticleJob[0]->args[2], 241u);
    EXPECT_EQ(oxParticlesManager::m_pParticleJob[0]->bufferCount, 2u) << "the result word, then the slice";
}

// The demo's sparks, 120 frames at 1/30 s with enough particles to split: the same bytes on jobs and inline,
// and on two runs.
struct SparksRun {
    // Raw bytes make the comparison exact, with no tolerance for a differently rounded float.
    std::vector<uint8_t> particles;
    std::vector<uint8_t> vertices;
};

// Runs one effect from start to end and returns copies, because the instance is gone on return.
// The thresholds of 8 let a small effect split. The settings stay changed afterwards.
SparksRun RunSparks(bool onJobs, const char* json = DemoSparksJson()) {
    oxParticlesManager::useFramework = onJobs ? 1 : 0;
    oxParticlesManager::numJobsForUpdate = oxParticlesManager::numJobsForDraw = 4;
    oxParticlesManager::minParticlePerJobForUpdate = oxParticlesManager::minParticlePerJobForDraw = 8;
    PrtImage image = MakePrtImage(json);
    PrtInstance instance;
    // EXPECT is used because the fatal ASSERT macros only compile in functions that return void.
    EXPECT_TRUE(instance.Bind(image, 200));
    for (int frame = 0; frame < 120; ++frame) {
        instance.Update(1.0f / 30.0f);
        instance.effect.DrawImmediate(oxPrtView{});
    }
    EXPECT_GT(instance.System().live, 16) << "enough particles to split";
    SparksRun run;
    const auto* p = reinterpret_cast<const uint8_t*>(instance.particles.data());
    // Only the first `live` slots are copied. Live particles are kept packed at the front, and
    // what lies behind them isn't part of the result.
    run.particles.assign(p, p + size_t(instance.System().live) * sizeof(oxPrtParticle));
    const auto* v = reinterpret_cast<const uint8_t*>(instance.effect.Vertices());
    run.vertices.assign(v, v + size_t(instance.effect.DrawRecord(0).count) * sizeof(oxGfxParticle));
    return run;
}

TEST(ParticleManager, TheDemoSparksAreTheSameBytesOnJobsAndInlineAndOnEveryRun) {
    PrtJobs jobs;
    ASSERT_TRUE(jobs.Ready());
    const SparksRun inlineRun = RunSparks(false);
    const SparksRun again = RunSparks(false);
    const SparksRun jobRun = RunSparks(true);
    const SparksRun jobAgain = RunSparks(true);
    // Two empty vectors would compare equal, so the reference run must have drawn something.
    ASSERT_FALSE(inlineRun.vertices.empty());
    EXPECT_EQ(inlineRun.particles, again.particles);
    EXPECT_EQ(inlineRun.particles, jobRun.particles);
    EXPECT_EQ(inlineRun.particles, jobAgain.particles);
    EXPECT_EQ(inlineRun.vertices, jobRun.vertices);
    EXPECT_EQ(inlineRun.vertices, jobAgain.vertices);
    // Every pass of the library, and the trigger's second emitter, likewise.
    const SparksRun rich = RunSparks(false, RichJson());
    const SparksRun richOnJobs = RunSparks(true, RichJson());
    EXPECT_EQ(rich.particles, richOnJobs.particles);
    EXPECT_EQ(rich.vertices, richOnJobs.vertices);
    // RunSparks left both thresholds at 8, which would change how later tests split.
    oxParticlesManager::useFramework = 1;
    oxParticlesManager::minParticlePerJobForUpdate = 120;
    oxParticlesManager::minParticlePerJobForDraw = 150;
}

struct PrtBox {
    std::string caption, text;
};
// The message box handler is a plain function with no context argument, so it can only hand its
// strings over through a global.
PrtBox g_PrtLastBox;

void CatchPrtBox(const char* caption, const char* text, compat::MessageIcon) {
    g_PrtLastBox = {caption, text};
}

TEST(ParticleManager, NoFreeJobSlotStopsTheStartWithTheVerificationBox) {
    static oxBuiltInTask& task = oxParticlesManager::BuiltInTask();
    // With the task registered, loading can't be what fails, which leaves the missing slot as the
    // cause.
    RegisterBuiltInTask(&task);
    auto framework = std::make_unique<oxFwPCXenonFrameworkLib>();
    std::vector<oxTaskModule*> claimed;
    // The loop ends only when no slot is offered any more, so it relies on each call claiming the
    // slot it returns.
    while (oxTaskModule* slot = FindFreeTaskModuleSlot(framework->TaskModuleTable()))
        claimed.push_back(slot);
    JobRelease(claimed.back());  // one slot left: the second job finds none
    compat::SetMessageBoxHandler(CatchPrtBox);
    g_PrtLastBox = {};
    EXPECT_FALSE(oxParticlesManager::CreateJobs());
    compat::SetMessageBoxHandler(nullptr);
    EXPECT_EQ(g_PrtLastBox.caption, "oxFwVerify at line 1552 in file prt_manager.cpp\n");
    EXPECT_EQ(g_PrtLastBox.text, "m_pParticleJob[i] != NULL");
    // The first job was created before the second failed, so there is still something to destroy.
    oxParticlesManager::DestroyJobs();
    for (oxTaskModule* slot : claimed)
        JobRelease(slot);
}

// The death test's child process shares no memory with its parent, which sees just the exit code
// and stderr. The box is therefore printed and not stored.
void PrintPrtBox(const char* caption, const char* text, compat::MessageIcon) {
    std::fprintf(stderr, "box [%s] [%s]\n", caption, text);
}

// Without the kernels' task (a fresh process, where nothing registered it, and no module file beside the
// program) the first load fails: the box names line 1553 and the load.
TEST(ParticleManagerDeathTest, AMissingTaskStopsTheStartWithTheVerificationBox) {
    // This style runs the program again for the child instead of only forking, so tasks registered
    // by earlier tests aren't there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child exits with 0 when CreateJobs fails as expected, and with 1 if it succeeds.
    EXPECT_EXIT(
        {
            auto framework = std::make_unique<oxFwPCXenonFrameworkLib>();
            compat::SetMessageBoxHandler(PrintPrtBox);
            const bool made = oxParticlesManager::CreateJobs();
            oxParticlesManager::DestroyJobs();
            std::exit(made ? 1 : 0);
        },
        testing::ExitedWithCode(0),
        "box \\[oxFwVerify at line 1553 in file prt_manager.cpp\n\\] "
        "\\[m_pParticleJob\\[i\\]->Load\\(\"oxParticlesDrawUpdate\"\\)\\]");
}

TEST(ParticleManager, JobCountsOutsideOneToEightAreKeptInside) {
    static oxBuiltInTask& task = oxParticlesManager::BuiltInTask();
    RegisterBuiltInTask(&task);
    auto framework = std::make_unique<oxFwPCXenonFrameworkLib>();
    oxParticles library;
    library.numJobsForUpdate = 0;
    library.numJobsForDraw = 12;
    library.minParticlePerJobForUpdate = 100;
    library.minParticlePerJobForDraw = 200;
    // Init copies the library's settings to the manager's statics and limits the job counts on the
    // way: 0 becomes 1 and 12 becomes 8.
    EXPECT_EQ(library.Init(), 0u);
    EXPECT_TRUE(library.started);
    EXPECT_EQ(oxParticlesManager::numJobsForUpdate, 1u);
    EXPECT_EQ(oxParticlesManager::numJobsForDraw, 8u);
    EXPECT_EQ(oxParticlesManager::minParticlePerJobForDraw, 200u);
    // The whole job array is filled, even though updates are limited to one job here.
    for (oxTaskModule* job : oxParticlesManager::m_pParticleJob)
        EXPECT_NE(job, nullptr);
    library.Term();
    EXPECT_FALSE(library.started);
    for (oxTaskModule* job : oxParticlesManager::m_pParticleJob)
        EXPECT_EQ(job, nullptr);
    oxParticlesManager::numJobsForUpdate = oxParticlesManager::numJobsForDraw = 4;
    oxParticlesManager::minParticlePerJobForUpdate = 120;
    oxParticlesManager::minParticlePerJobForDraw = 150;
}

}  // namespace
}  // namespace zorva::test
