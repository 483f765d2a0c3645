/*
 * Splits the particle passes into slices and runs them on framework jobs, or on the calling thread
 * when there are too few particles or no jobs. CreateJobs fills the job slots; a pass then asks
 * PrtSplitWork for the split, and ForkJoin writes a parameter block per slice, posts it and waits.
 * On the job's side RunParticleBlock unpacks that block and calls the kernel. The code that writes
 * a block and the code that reads it share one layout and must change together.
 */
#include "engine/fx/particles/prt_manager.h"

#include <cstdio>
#include <cstring>

#include "compat/sys/msgbox.h"
#include "engine/fx/oxparticles.h"
#include "engine/fx/particles/prt_kernels.h"
#include "engine/platform/jobs/framework.h"
#include "engine/platform/jobs/task.h"

// CreateJobs fills these slots and DestroyJobs empties them; a split over j jobs uses the first j.
oxTaskModule* oxParticlesManager::m_pParticleJob[kJobCount] = {};
uint32_t oxParticlesManager::numJobsForUpdate = 4;
// With 4 jobs, up to 120 particles stay on the calling thread, 121 to 239 use two jobs and 240 or
// more use four.
uint32_t oxParticlesManager::minParticlePerJobForUpdate = 120;
uint32_t oxParticlesManager::numJobsForDraw = 4;
uint32_t oxParticlesManager::minParticlePerJobForDraw = 150;
std::atomic<uint8_t> oxParticlesManager::useFramework{1};
std::atomic<uint8_t> oxParticlesManager::debugDraw{0};
std::atomic<oxPrtDebugDrawHook> oxParticlesManager::debugDrawHook{nullptr};

namespace {

// The line numbers the verification reports, as the engine's own source had them.
constexpr int kNoFreeSlotLine = 1552;
constexpr int kNoTaskLine = 1553;

// Block arguments are 64-bit words, so a float travels as its bit pattern in the low half; a
// numeric conversion would lose the fraction. FloatOf reverses this.
uint64_t WordOf(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof(bits));
    return bits;
}

float FloatOf(uint64_t word) {
    const auto bits = static_cast<uint32_t>(word);
    float f;
    std::memcpy(&f, &bits, sizeof(f));
    return f;
}

// Runs one job's parameter block: {leading words..., op, kernel, count} and {leading buffers..., slice}.
void RunParticleBlock(const oxFwJob& job) {
    // These are the least that PushTail writes, and the check keeps `n - 3` from wrapping.
    if (job.argCount < 3 || job.bufferCount < 1) return;
    const uint32_t n = job.argCount;
    // The fixed words are read from the end, because the number of words before them depends on
    // the operation.
    const auto op = static_cast<uint32_t>(job.args[n - 3]);
    const auto kernel = static_cast<uint32_t>(job.args[n - 2]);
    const auto count = static_cast<uint32_t>(job.args[n - 1]);
    auto* particles = reinterpret_cast<oxPrtParticle*>(job.buffers[job.bufferCount - 1].address);
    if (kernel == 2) {
        PrtSimParams params;
        PrtSimResult result;
        switch (op) {
            case kPrtAccelerate:
            case kPrtSwirl:
            case kPrtDrag:
                // Accelerate and swirl send three words and drag four; a component that was not
                // sent stays 0.
                for (uint32_t i = 0; i < n - 3 && i < 4; ++i)
                    params.v[i] = FloatOf(job.args[i]);
                break;
            case kPrtIntegrate:
                // Same order as the fill in PrtRunSimulation: first the pass count, then the step.
                params.passes = static_cast<int32_t>(job.args[0]);
                params.v[0] = FloatOf(job.args[1]);
                break;
            case kPrtBound:
                for (uint32_t i = 0; i < 3; ++i)
                    params.v[i] = FloatOf(job.args[i]);
                break;
            default:
                break;
        }
        PrtSimulationKernel(op, params, particles, count, &result);
        if (op == kPrtPrepare && job.bufferCount >= 2) {
            // Buffer 0 is the poster's own result variable, which stays valid because ForkJoin
            // waits for the job.
            auto* word = reinterpret_cast<uint32_t*>(job.buffers[0].address);
            *word = result.oldest & 0xFFFF;
        } else if (op == kPrtBound && job.bufferCount >= 2) {
            std::memcpy(reinterpret_cast<float*>(job.buffers[0].address), result.bound, sizeof(result.bound));
        }
    } else if (kernel == 0 && job.bufferCount >= 3) {
        if (op == kPrtCurvePass) {
            PrtCurveKernel(*reinterpret_cast<const PrtCurveContext*>(job.buffers[0].address), particles,
                           count);
        } else {
            PrtVertexKernel(op, *reinterpret_cast<const PrtPassContext*>(job.buffers[0].address),
                            reinterpret_cast<oxGfxParticle*>(job.buffers[1].address), particles, count);
        }
    }
}

// The task every particle job slot runs: the kernels of the block its poster left in the slot.
class CParticleKernelTask final : public oxFwTask {
  public:
    void Prepare() override {}
    void Execute() override {
        if (owner) RunParticleBlock(*owner);
    }
    void Finish() override {}
};

oxFwTask* NewParticleKernelTask() {
    return new CParticleKernelTask;
}

// CreateJobs loads the task by this name, so the two strings must match.
oxBuiltInTask g_ParticleKernelTask{"oxParticlesDrawUpdate", NewParticleKernelTask};

// Accepts both kinds of separator: "a/b\c.cpp" gives "c.cpp", and a path without one is returned
// whole.
const char* FileNameOf(const char* path) {
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/') name = p + 1;
    return name;
}

void ReportVerifyFailure(int line, const char* expression) {
    char caption[256];
    std::snprintf(caption, sizeof(caption), "oxFwVerify at line %d in file %s\n", line, FileNameOf(__FILE__));
    g_oxParticles.Error("%s", caption);
    compat::ShowMessageBox(caption, expression, compat::MessageIcon::Stop);
}

// False without a framework or when the post is refused; ForkJoin then runs the slice itself, so
// no particles are skipped.
bool PostBlock(oxFwJob* job) {
    oxFwPCXenonFrameworkLib* framework = g_oxFramework;
    return framework && framework->PostJob(job);
}

// Runs `slice` for each job of a split: posts every job's block, runs inline whatever could not be posted,
// then waits for the posted ones. `fill(job, first, count)` writes a job's block.
template <class Fill, class Inline>
void ForkJoin(const PrtSplit& split, uint32_t n, Fill fill, Inline runInline) {
    oxFwJob* posted[oxParticlesManager::kJobCount];
    uint32_t postedCount = 0;
    for (uint32_t j = 0; j < split.jobs; ++j) {
        const uint32_t first = j * split.per;
        // The last job takes the remainder: 250 particles over 4 jobs make three slices of 62 and
        // one of 64.
        const uint32_t count = j + 1 == split.jobs ? n - first : split.per;
        oxTaskModule* job = oxParticlesManager::m_pParticleJob[j];
        // Slots are reused from pass to pass, and the pushes append, so the old block has to go
        // first.
        JobClearArgs(job);
        fill(job, first, count);
        if (PostBlock(job))
            posted[postedCount++] = job;
        else
            runInline(first, count);
    }
    // The blocks point at the caller's local variables and context, so returning before the posted
    // jobs finish would leave them with dead addresses.
    if (postedCount > 0) ThreadPoolWaitAll(postedCount, posted);
}

// Checks the whole set before anything is posted; one missing slot or task sends the entire pass
// to the calling thread.
bool JobsReady(uint32_t jobs) {
    if (!g_oxFramework) return false;
    for (uint32_t j = 0; j < jobs; ++j)
        if (!oxParticlesManager::m_pParticleJob[j] || !oxParticlesManager::m_pParticleJob[j]->task)
            return false;
    return true;
}

void PushWord(oxFwJob* job, uint64_t word) {
    // A particle block holds at most six words: a push is never refused.
    static_cast<void>(JobPushArg(job, word));
}

void PushBuffer(oxFwJob* job, const void* address) {
    JobPushBuffer(job, oxFwBuffer{reinterpret_cast<uintptr_t>(address), 0, 3});
}

// Has to come last when a block is filled, since RunParticleBlock finds these entries by counting
// back from the end.
void PushTail(oxFwJob* job, uint32_t op, uint32_t kernel, uint32_t count, const void* slice) {
    PushWord(job, op);
    PushWord(job, kernel);
    PushWord(job, count);
    PushBuffer(job, slice);
}

}  // namespace

oxBuiltInTask& oxParticlesManager::BuiltInTask() {
    return g_ParticleKernelTask;
}

// Stops at the first failure and leaves the slots taken so far in the table, where DestroyJobs
// finds and releases them. Without a framework the first slot already fails.
bool oxParticlesManager::CreateJobs() {
    oxFwPCXenonFrameworkLib* framework = g_oxFramework;
    for (int i = 0; i < kJobCount; ++i) {
        m_pParticleJob[i] = framework ? FindFreeTaskModuleSlot(framework->TaskModuleTable()) : nullptr;
        if (m_pParticleJob[i] == nullptr) {
            ReportVerifyFailure(kNoFreeSlotLine, "m_pParticleJob[i] != NULL");
            return false;
        }
        if (!TaskModuleLoad(m_pParticleJob[i], "oxParticlesDrawUpdate")) {
            ReportVerifyFailure(kNoTaskLine, "m_pParticleJob[i]->Load(\"oxParticlesDrawUpdate\")");
            return false;
        }
        JobSetFirstSize(m_pParticleJob[i], kJobSize);
    }
    return true;
}

void oxParticlesManager::DestroyJobs() {
    for (oxTaskModule*& job : m_pParticleJob) {
        if (!job) continue;
        // The task is unloaded while the slot is still held, and only then is the slot given back.
        TaskModuleUnload(job);
        JobRelease(job);
        // A cleared entry makes JobsReady fail, so later passes run on the calling thread, and a
        // second DestroyJobs skips it.
        job = nullptr;
    }
}

PrtSplit PrtSplitWork(uint32_t n, bool useFramework, uint32_t jobs, uint32_t minimum, bool single) {
    PrtSplit split;
    if (n == 0 || !useFramework || n <= minimum) return split;
    uint32_t m = jobs < 1 ? 1 : jobs > 8 ? 8 : jobs;
    // Fewer jobs for a small count keep the slices worthwhile: with a minimum of 120 and 4 jobs,
    // 200 particles become two slices of 100.
    if (n < 2 * minimum && m > 1) m /= 2;
    if (single) m = 1;
    split.jobs = m;
    split.per = n / m;
    return split;
}

void PrtRunSimulation(uint32_t op, const PrtSimParams& params, oxPrtParticle* particles, uint32_t count,
                      PrtSimResult* result) {
    // Besides saving work, this protects the read of particles[0] below.
    if (count == 0) {
        if (result) result->oldest = 0;
        return;
    }
    // Both passes yield one result for the whole array; several jobs would overwrite each other's
    // value.
    const bool single = op == kPrtPrepare || op == kPrtBound;
    const PrtSplit split = PrtSplitWork(
        count, oxParticlesManager::useFramework.load(std::memory_order_relaxed) != 0,
        oxParticlesManager::numJobsForUpdate, oxParticlesManager::minParticlePerJobForUpdate, single);
    if (split.jobs == 0 || !JobsReady(split.jobs)) {
        PrtSimulationKernel(op, params, particles, count, result);
        return;
    }
    // Jobs write their results into these locals by address, and they are copied to `result` after
    // the wait.
    uint32_t oldestWord = 0;
    float bound[4] = {particles[0].position[0], particles[0].position[1], particles[0].position[2], 0.0f};
    auto fill = [&](oxFwJob* job, uint32_t first, uint32_t n) {
        switch (op) {
            case kPrtPrepare:
                // The result buffer goes in ahead of the slice, because RunParticleBlock expects
                // it as buffer 0.
                PushBuffer(job, &oldestWord);
                break;
            case kPrtAccelerate:
            case kPrtSwirl:
                for (int i = 0; i < 3; ++i)
                    PushWord(job, WordOf(params.v[i]));
                break;
            case kPrtDrag:
                for (int i = 0; i < 4; ++i)
                    PushWord(job, WordOf(params.v[i]));
                break;
            case kPrtIntegrate:
                PushWord(job, static_cast<uint32_t>(params.passes));
                PushWord(job, WordOf(params.v[0]));
                break;
            case kPrtBound:
                for (int i = 0; i < 3; ++i)
                    PushWord(job, WordOf(params.v[i]));
                // The three offsets go as words, while the centre and radius come back through
                // this buffer.
                PushBuffer(job, bound);
                break;
            default:
                break;
        }
        PushTail(job, op, 2, n, particles + first);
    };
    PrtSimResult inlineResult;
    auto runInline = [&](uint32_t first, uint32_t n) {
        PrtSimulationKernel(op, params, particles + first, n, &inlineResult);
        // Puts the inline result where a job would have written it, so the code after ForkJoin
        // need not know which way the slice ran.
        oldestWord = inlineResult.oldest;
        std::memcpy(bound, inlineResult.bound, sizeof(bound));
    };
    ForkJoin(split, count, fill, runInline);
    if (result) {
        result->oldest = oldestWord & 0xFFFF;
        std::memcpy(result->bound, bound, sizeof(bound));
    }
}

void PrtRunCurve(const PrtCurveContext& context, oxPrtParticle* particles, uint32_t count) {
    const PrtSplit split =
        PrtSplitWork(count, oxParticlesManager::useFramework.load(std::memory_order_relaxed) != 0,
                     oxParticlesManager::numJobsForDraw, oxParticlesManager::minParticlePerJobForDraw, false);
    if (split.jobs == 0 || !JobsReady(split.jobs)) {
        PrtCurveKernel(context, particles, count);
        return;
    }
    auto fill = [&](oxFwJob* job, uint32_t first, uint32_t n) {
        PushBuffer(job, &context);
        // Fills the place of the vertex buffer, which the curve pass does not use;
        // RunParticleBlock requires three buffers for kernel 0.
        PushBuffer(job, nullptr);
        PushTail(job, kPrtCurvePass, 0, n, particles + first);
    };
    auto runInline = [&](uint32_t first, uint32_t n) { PrtCurveKernel(context, particles + first, n); };
    ForkJoin(split, count, fill, runInline);
}

void PrtRunVertexPass(uint32_t op, const PrtPassContext& context, oxGfxParticle* vertices,
                      oxPrtParticle* particles, uint32_t count) {
    const PrtSplit split =
        PrtSplitWork(count, oxParticlesManager::useFramework.load(std::memory_order_relaxed) != 0,
                     oxParticlesManager::numJobsForDraw, oxParticlesManager::minParticlePerJobForDraw, false);
    if (split.jobs == 0 || !JobsReady(split.jobs)) {
        PrtVertexKernel(op, context, vertices, particles, count);
        return;
    }
    auto fill = [&](oxFwJob* job, uint32_t first, uint32_t n) {
        PushBuffer(job, &context);
        // Vertices and particles advance by the same offset, so entry i of one belongs to entry i
        // of the other and the slices write to separate ranges.
        PushBuffer(job, vertices + first);
        PushTail(job, op, 0, n, particles + first);
    };
    auto runInline = [&](uint32_t first, uint32_t n) {
        PrtVertexKernel(op, context, vertices + first, particles + first, n);
    };
    ForkJoin(split, count, fill, runInline);
}
