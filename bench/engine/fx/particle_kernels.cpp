// The particle kernels: particles simulated per millisecond (accelerate, drag and integrate over a
// system's particles) for 120, 1,000 and 8,000 particles, on the calling thread (0 jobs) or split over
// 2, 4 and 8 of the particle manager's jobs on the framework's job ring, against the same split over
// std::thread workers started for each pass; and drawing 8,000 particles sorted by depth, the library's
// heap sort against std::stable_sort of the same keys. Quiet and oversubscribed (bench/settings.h).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <numeric>
#include <thread>
#include <vector>

#include "bench/settings.h"
#include "engine/fx/particles/prt_kernels.h"
#include "engine/fx/particles/prt_manager.h"
#include "engine/platform/jobs/framework.h"
#include "engine/platform/jobs/task.h"
#include "tools/content/graphics/particle_image.h"
#include "tools/content/json.h"

namespace {

// Times the particle simulation and the sorted draw against plain standard-library versions of the
// same work. Each simulation benchmark starts from the particles made here with a fixed seed and
// runs the same three passes, so the difference lies in how a pass is split. The draw benchmarks
// share `DrawSetup`, rewrite the depths with the timer paused and then time the sort and draw
// together. The manager's static fields choose the path and keep their values from one benchmark
// to the next, so each benchmark sets `useFramework` before its loop.
std::vector<oxPrtParticle> MakeParticles(size_t n) {
    std::vector<oxPrtParticle> particles(n);
    uint32_t state = 1;
    for (oxPrtParticle& p : particles) {
        for (int a = 0; a < 3; ++a) {
            p.position[a] = PrtSigned(state);
            p.velocity[a] = PrtSigned(state);
        }
        p.mass = p.inverseMass = p.velocityMultiplier = 1.0f;
        p.drag = 0.1f;
        p.lifetime = 10.0f;
        p.size = 0.2f;
        p.sizeBytes[0] = p.sizeBytes[1] = 255;
        p.state = kPrtAlive;
        p.marker = kPrtSlotUsed;
    }
    return particles;
}

// The framework's workers and the manager's jobs, made once.
struct JobSetup {
    // The built-in task is registered before the framework starts, and the jobs are created last,
    // once `Init` has run.
    JobSetup() {
        static oxBuiltInTask& task = oxParticlesManager::BuiltInTask();
        RegisterBuiltInTask(&task);
        framework = std::make_unique<oxFwPCXenonFrameworkLib>();
        framework->SetProcessorFilter(0xFFFFFFFFu);
        static_cast<void>(framework->Init());
        static_cast<void>(oxParticlesManager::CreateJobs());
    }
    std::unique_ptr<oxFwPCXenonFrameworkLib> framework;
};

// The function-local static is built on the first call and shared by every later one, so repeated
// benchmark runs do not start more workers. It lives until the program exits.
JobSetup& Jobs() {
    static JobSetup setup;
    return setup;
}

// The passes depend on order: velocity is changed by the first two before the last one integrates
// it. Which element of `v` is read depends on the operation. `BM_PrtSimulateStdThread` repeats
// these values, so a change here must be made there too.
void SimulationPasses(oxPrtParticle* particles, uint32_t n) {
    PrtSimParams gravity, drag, integrate;
    gravity.v[1] = -9.8f;
    drag.v[3] = 0.5f;
    integrate.passes = 2;
    integrate.v[0] = 1.0f / 30.0f;
    PrtRunSimulation(kPrtAccelerate, gravity, particles, n, nullptr);
    PrtRunSimulation(kPrtDrag, drag, particles, n, nullptr);
    PrtRunSimulation(kPrtIntegrate, integrate, particles, n, nullptr);
}

void BM_PrtSimulateJobs(benchmark::State& state) {
    // Called before the loop, and with 0 jobs as well, so starting the workers is not part of the
    // measured time.
    Jobs();
    const auto n = static_cast<uint32_t>(state.range(0));
    const auto jobs = static_cast<uint32_t>(state.range(1));
    std::vector<oxPrtParticle> particles = MakeParticles(n);
    oxParticlesManager::useFramework = jobs > 0 ? 1 : 0;
    // With 0 jobs the count is still set to 1, so the field does not hold zero. The minimum share
    // of 0 below lets even 120 particles be divided by 8, 15 to a job.
    oxParticlesManager::numJobsForUpdate = std::max(jobs, 1u);
    oxParticlesManager::minParticlePerJobForUpdate = 0;
    // The particles are not reset between iterations; each one goes on from the positions and
    // velocities the last one left.
    for (auto _ : state)
        SimulationPasses(particles.data(), n);
    benchmark::DoNotOptimize(particles.data());
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
    // A rate counter is divided by seconds, so dividing the total by 1,000 first gives particles
    // per millisecond: 1,000 iterations of 8,000 particles in 2 s give 8,000,000 / 1,000 / 2 =
    // 4,000.
    state.counters["particles_per_ms"] =
        benchmark::Counter(double(state.iterations()) * n / 1000.0, benchmark::Counter::kIsRate);
}

// The same passes, each split over `jobs` std::threads started and joined for the pass.
void BM_PrtSimulateStdThread(benchmark::State& state) {
    const auto n = static_cast<uint32_t>(state.range(0));
    const auto jobs = static_cast<uint32_t>(state.range(1));
    std::vector<oxPrtParticle> particles = MakeParticles(n);
    oxParticlesManager::useFramework = 0;
    // Runs one pass and returns after all its threads have finished, so the next pass cannot read
    // particles that are still being written.
    auto split = [&](uint32_t op, const PrtSimParams& params) {
        // Zero jobs means the calling thread does the work; returning here also keeps the division
        // by `jobs` below from seeing zero.
        if (jobs == 0) {
            PrtSimulationKernel(op, params, particles.data(), n, nullptr);
            return;
        }
        std::vector<std::thread> threads;
        const uint32_t per = n / jobs;
        for (uint32_t j = 0; j < jobs; ++j) {
            // The last thread takes the remainder: 10 particles over 4 threads would give 2, 2, 2
            // and 4. The registered sizes all divide evenly, for example 1,000 / 8 = 125.
            const uint32_t first = j * per, count = j + 1 == jobs ? n - first : per;
            // `first` and `count` are copied because they end with this loop step, while `op` and
            // `params` may be captured by reference since the joins below come before `split`
            // returns.
            threads.emplace_back([&, first, count] {
                PrtSimulationKernel(op, params, particles.data() + first, count, nullptr);
            });
        }
        for (std::thread& t : threads)
            t.join();
    };
    PrtSimParams gravity, drag, integrate;
    gravity.v[1] = -9.8f;
    drag.v[3] = 0.5f;
    integrate.passes = 2;
    integrate.v[0] = 1.0f / 30.0f;
    for (auto _ : state) {
        split(kPrtAccelerate, gravity);
        split(kPrtDrag, drag);
        split(kPrtIntegrate, integrate);
    }
    benchmark::DoNotOptimize(particles.data());
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
    state.counters["particles_per_ms"] =
        benchmark::Counter(double(state.iterations()) * n / 1000.0, benchmark::Counter::kIsRate);
}

// An instance of 8,000 particles drawn by one camera-facing renderer; `blendFlags` 8 sorts by depth.
struct DrawSetup {
    // Goes from JSON text to image bytes, to aligned storage, to a bound effect, and then fills
    // the particle buffer by hand in place of emitting.
    explicit DrawSetup(int blendFlags) {
        JsonValue source;
        std::string error;
        const std::string json =
            std::string(R"({"capacity": 8000, "materials": ["0x1"], "systems": [{"renderers": [0]}],
            "renderers": [{"mode": 1, "material": 0, "blendFlags": )") +
            std::to_string(blendFlags) + "}]}";
        ParseJson(json, &source, &error);
        std::vector<uint8_t> bytes;
        BuildParticleImage(source, &bytes, &error);
        // Storage in 64-bit words gives the bytes 8-byte alignment. The size rounds up with zeros
        // to spare: 100 bytes take 12 + 2 = 14 words, or 112 bytes.
        image.assign(bytes.size() / 8 + 2, 0);
        std::memcpy(image.data(), bytes.data(), bytes.size());
        copy = image;
        effect.Bind(reinterpret_cast<uint8_t*>(copy.data()), bytes.size(), image.data());
        buffer.resize(16000);
        effect.SetParticleBuffer(buffer.data(), 8000);
        const std::vector<oxPrtParticle> made = MakeParticles(8000);
        for (size_t i = 0; i < made.size(); ++i) {
            // Assigning a whole particle would overwrite the slot's `index`, so the value present
            // after `SetParticleBuffer` is kept and put back.
            const int32_t index = buffer[i].index;
            buffer[i] = made[i];
            buffer[i].index = index;
        }
        effect.System(0).live = 8000;
    }
    // `effect` is declared last and so destroyed first, before the image, copy and buffer whose
    // pointers it was given.
    std::vector<uint64_t> image, copy;
    std::vector<oxPrtParticle> buffer;
    oxPrtEffect effect;
};

void BM_PrtDrawHeapSort(benchmark::State& state) {
    oxParticlesManager::useFramework = 0;
    DrawSetup setup(kPrtSortDepthDescending);
    uint32_t seed = 9;
    for (auto _ : state) {
        // Fresh depths each iteration stop the sort from meeting the order left by the previous
        // draw. Seed 9 is used in both draw benchmarks, so they sort the same sequence of keys.
        state.PauseTiming();
        for (int i = 0; i < 8000; ++i)
            setup.buffer[size_t(i)].position[2] = PrtSigned(seed);
        state.ResumeTiming();
        setup.effect.DrawImmediate(oxPrtView{});
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 8000);
}

void BM_PrtDrawStableSort(benchmark::State& state) {
    oxParticlesManager::useFramework = 0;
    // Flags of 0 leave out the depth sort inside the draw, so the one below takes its place.
    DrawSetup setup(0);
    std::vector<oxPrtParticle> sorted(8000);
    std::vector<uint32_t> order(8000);
    uint32_t seed = 9;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < 8000; ++i)
            setup.buffer[size_t(i)].position[2] = PrtSigned(seed);
        state.ResumeTiming();
        std::iota(order.begin(), order.end(), 0u);
        const oxPrtParticle* p = setup.buffer.data();
        // Sorts indices, not whole particles, with the largest z first; equal depths keep their
        // slot order.
        std::stable_sort(order.begin(), order.end(),
                         [p](uint32_t a, uint32_t b) { return p[a].position[2] > p[b].position[2]; });
        // Gathers into a second array, because writing straight into the buffer would overwrite
        // particles still to be read. The copy back keeps the buffer's address, which the effect
        // holds.
        for (size_t i = 0; i < order.size(); ++i)
            sorted[i] = p[order[i]];
        std::copy(sorted.begin(), sorted.end(), setup.buffer.begin());
        setup.effect.DrawImmediate(oxPrtView{});
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 8000);
}

// Registers 12 pairs; the first number is read as `range(0)`, the particle count, and the second
// as `range(1)`, the jobs.
void SimulationArgs(benchmark::internal::Benchmark* b) {
    for (int64_t n : {120, 1000, 8000})
        for (int64_t jobs : {0, 2, 4, 8})
            b->Args({n, jobs});
}

// Wall-clock time is needed because much of the work runs on other threads, which the main
// thread's CPU time would not include.
BENCHMARK(BM_PrtSimulateJobs)->Apply(SimulationArgs)->UseRealTime();
BENCHMARK(BM_PrtSimulateStdThread)->Apply(SimulationArgs)->UseRealTime();
BENCHMARK(BM_PrtDrawHeapSort)->UseRealTime();
BENCHMARK(BM_PrtDrawStableSort)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // These strings repeat the benchmark names and the counter key used above, so a rename has to
    // be made in both places.
    bench::RunBothSettings(
        {{"BM_PrtSimulateJobs", "BM_PrtSimulateStdThread"}, {"BM_PrtDrawHeapSort", "BM_PrtDrawStableSort"}},
        {"particles_per_ms"});
    benchmark::Shutdown();
    return 0;
}
