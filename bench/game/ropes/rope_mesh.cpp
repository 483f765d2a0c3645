// The rope renderer's frame build: 16 ropes of 100 sections and 8 sides, straight (no ring inserted) and
// coiled (every span bent enough that the split runs to its depth until the budgets end), in µs a frame and
// MB of vertices and indices written a second, with the heap allocations a frame counted (none expected).
// Against the standard alternatives: the engine's half-float conversion against the processor's F16C
// instruction on the same floats, and the frame's write of its rings against a memcpy of the same bytes.
// Quiet and oversubscribed.
#include <benchmark/benchmark.h>

#include <immintrin.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/malloc_count.h"
#include "bench/settings.h"
#include "engine/platform/math/halffloat.h"
#include "game/ropes/render/rope_renderer.h"

namespace {

// Builds the same set of ropes over and over through CRopeRenderer::BuildInto and reports time,
// bytes written and allocations. BenchRope supplies fixed particles, RopeFrame snapshots them once
// into the renderer and owns the output buffers, and RopeFrameBench runs the loop for both shapes.
// The two reference measurements use the same inputs as what they are compared with: one float
// array for both half conversions, and the bytes of a finished straight frame for the memcpy.
constexpr uint32_t kRopes = 16;
// One more than the sections: 101 points bound 100 spans.
constexpr uint32_t kParticles = 101;

// The particle handles given to the renderer are plain pointers into points_. They stay valid
// because the vector is filled in the constructor and not changed afterwards.
class BenchRope final : public IRopeRenderSource {
  public:
    explicit BenchRope(bool coiled, float x) {
        for (uint32_t i = 0; i < kParticles; ++i) {
            // The step is 0.7 radians on a circle of radius 0.3, sinking 0.02 per particle. The
            // straight rope drops 0.05 per particle, from height 8 to 3 at particle 100.
            const float t = float(i);
            // A coil turns 40° from one particle to the next; a straight rope hangs.
            points_.push_back(
                coiled ? Vec4{x + 0.3f * std::cos(t * 0.7f), 8.0f - 0.02f * t, 0.3f * std::sin(t * 0.7f), 1}
                       : Vec4{x, 8.0f - 0.05f * t, 0, 1});
        }
        values.sideCount = 8;
    }
    bool RopeHidden() const override { return false; }
    Values RopeValues() const override { return values; }
    oxGfxMaterial* RopeMaterial() const override { return nullptr; }
    const void* FirstParticle() const override { return &points_.front(); }
    // Null marks the end of the chain; the last particle has no successor.
    const void* NextParticle(const void* p) const override {
        const auto* v = static_cast<const Vec4*>(p);
        return v + 1 < points_.data() + points_.size() ? v + 1 : nullptr;
    }
    const void* LastParticle() const override { return &points_.back(); }
    Vec4 ParticlePosition(const void* p) const override { return *static_cast<const Vec4*>(p); }
    uint32_t ParticleId(const void*) const override { return 0; }
    // Adds up the spans between neighbours, so the two handles must come from this rope. Equal
    // handles give 0, and the whole straight rope gives 100 * 0.05 = 5. Every point has w = 1, so
    // w cancels in the difference and the four-component length is the spatial one.
    float ChainLength(const void* from, const void* to) const override {
        float length = 0;
        for (const auto* v = static_cast<const Vec4*>(from); v < static_cast<const Vec4*>(to); ++v)
            length += Vec4LengthXYZW(Vec4Sub(v[1], v[0]));
        return length;
    }
    Vec4 RenderOffset() const override { return {0, 0, 0, 0}; }
    uint32_t RenderEndId() const override { return 0; }
    Values values;

  private:
    std::vector<Vec4> points_;
};

// One frame's drawing side: 16 ropes snapshotted once, built again every iteration.
struct RopeFrame {
    explicit RopeFrame(bool coiled) : renderer(CRopeRendererConfig{}) {
        for (uint32_t i = 0; i < kRopes; ++i) {
            // Ropes and instances are held by pointer, so their addresses survive the growth of
            // the vectors; the instance keeps a raw pointer to its rope.
            ropes.push_back(std::make_unique<BenchRope>(coiled, float(i)));
            instances.push_back(std::make_unique<RopeInstance>());
            instances.back()->owner = ropes.back().get();
            renderer.FillPrimitive(*renderer.AppendDrawingPrimitive(instances.back().get()),
                                   *instances.back());
        }
        // Sized once to the renderer's full capacity, so BuildInto has room for any frame and the
        // loop needs no resizing.
        vertices.resize(renderer.VertexCapacity());
        indices.resize(renderer.IndexCapacity());
    }
    CRopeRenderer renderer;
    std::vector<std::unique_ptr<BenchRope>> ropes;
    // Declared after ropes and so destroyed before them, which keeps the owner pointers from
    // outliving what they point at.
    std::vector<std::unique_ptr<RopeInstance>> instances;
    std::vector<RopeVertex> vertices;
    std::vector<uint16_t> indices;
};

void RopeFrameBench(benchmark::State& state, bool coiled) {
    RopeFrame frame(coiled);
    // One build before the counter is read, so that allocations made only by a first frame are not
    // charged to the loop.
    CRopeRenderer::FrameFigures figures =
        frame.renderer.BuildInto(frame.vertices.data(), frame.indices.data());
    const uint64_t before = bench::MallocCount();
    for (auto _ : state) {
        figures = frame.renderer.BuildInto(frame.vertices.data(), frame.indices.data());
        benchmark::DoNotOptimize(frame.vertices.data());
    }
    // Taken from the last build's figures and multiplied by the iterations below, which holds
    // because each iteration builds from the same snapshot. An index is two bytes.
    const double bytes = double(figures.vertices) * sizeof(RopeVertex) + double(figures.indices) * 2.0;
    state.counters["mallocs_per_frame"] = double(bench::MallocCount() - before) / double(state.iterations());
    state.counters["split_rings"] = figures.splitRings;
    // kIsRate divides the total by the elapsed time, so the megabytes written become megabytes a
    // second.
    state.counters["MB_per_s"] =
        benchmark::Counter(bytes * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
    state.SetItemsProcessed(int64_t(state.iterations()) * kRopes);
}

void BM_RopeFrameStraight(benchmark::State& state) {
    RopeFrameBench(state, false);
}
void BM_RopeFrameCoiled(benchmark::State& state) {
    RopeFrameBench(state, true);
}

// ---- Half floats: 4096 floats of a rope's range.

std::vector<float> HalfInputs() {
    // The length must stay a multiple of 8, because ToHalfF16C converts eight at a time with no
    // tail loop. The values lie between -40 and 40.
    std::vector<float> in(4096);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = std::sin(float(i) * 0.37f) * 40.0f;
    return in;
}

void BM_HalfFloatToHalfFast(benchmark::State& state) {
    const std::vector<float> in = HalfInputs();
    std::vector<uint16_t> out(in.size());
    for (auto _ : state) {
        for (size_t i = 0; i < in.size(); ++i)
            out[i] = FloatToHalfFast(in[i]);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}

// The attribute enables F16C for this function alone, so the rest of the program can be built for
// processors without it; callers must check for support first. Each step turns eight floats into
// eight halves, 512 steps for 4096 floats, and a length not divisible by 8 would run past both
// arrays. The unaligned forms are used because a vector does not promise 32-byte alignment.
__attribute__((target("f16c"))) void ToHalfF16C(const float* in, uint16_t* out, size_t n) {
    for (size_t i = 0; i < n; i += 8)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm256_cvtps_ph(_mm256_loadu_ps(in + i), _MM_FROUND_TO_NEAREST_INT));
}

void BM_HalfF16C(benchmark::State& state) {
    // Has to come before the call: on a processor without F16C the instruction would end the
    // program.
    if (!__builtin_cpu_supports("f16c")) {
        state.SkipWithError("no F16C on this processor");
        return;
    }
    const std::vector<float> in = HalfInputs();
    std::vector<uint16_t> out(in.size());
    for (auto _ : state) {
        ToHalfF16C(in.data(), out.data(), in.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}

// ---- The straight frame's rings written, against the same bytes copied.

void BM_RopeRingsWrite(benchmark::State& state) {
    // The same work as BM_RopeFrameStraight under a name of its own, to be paired with the memcpy
    // below.
    RopeFrameBench(state, false);
}

void BM_RopeRingsMemcpy(benchmark::State& state) {
    RopeFrame frame(false);
    const CRopeRenderer::FrameFigures figures =
        frame.renderer.BuildInto(frame.vertices.data(), frame.indices.data());
    // Only the part the build filled is copied, not the full capacity, so the memcpy moves exactly
    // the bytes that a straight frame writes.
    const std::vector<RopeVertex> sourceVertices(frame.vertices.begin(),
                                                 frame.vertices.begin() + figures.vertices);
    const std::vector<uint16_t> sourceIndices(frame.indices.begin(), frame.indices.begin() + figures.indices);
    for (auto _ : state) {
        // The destination is the pair of buffers the build itself wrote to, so both sides write to
        // memory of the same kind and size.
        std::memcpy(frame.vertices.data(), sourceVertices.data(), sourceVertices.size() * sizeof(RopeVertex));
        std::memcpy(frame.indices.data(), sourceIndices.data(), sourceIndices.size() * 2);
        benchmark::DoNotOptimize(frame.vertices.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRopes);
}

BENCHMARK(BM_RopeFrameStraight)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RopeFrameCoiled)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HalfFloatToHalfFast)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HalfF16C)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RopeRingsWrite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RopeRingsMemcpy)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The first list pairs each measured routine with its reference; the second names counters set
    // by RopeFrameBench, spelled as they are there.
    bench::RunBothSettings(
        {{"BM_HalfFloatToHalfFast", "BM_HalfF16C"}, {"BM_RopeRingsWrite", "BM_RopeRingsMemcpy"}},
        {"mallocs_per_frame", "split_rings", "MB_per_s"});
    benchmark::Shutdown();
    return 0;
}
