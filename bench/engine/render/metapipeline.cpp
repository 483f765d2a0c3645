// The meta pipeline's offer loop and frame: primitives offered per millisecond to three pipelines for
// 10^4 instances, and the heap allocations a warm frame makes (none: primitives and map nodes come from
// the pools).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <vector>

#include "bench/malloc_count.h"
#include "engine/platform/containers/poolregistry.h"
#include "engine/render/pipelines/meta/metapipeline.h"
#include "engine/render/pipelines/meta/view.h"

namespace {

class Pipeline final : public oxGfxPipeline {
  public:
    Pipeline(uint32_t tag, uint32_t answer) : oxGfxPipeline(tag), answer_(answer) {}
    uint32_t HandleMessage(oxGfxMessage*) override { return 0; }
    uint32_t Render(oxGfxViewContext&) override { return 0; }
    uint32_t AddPrimitive(oxGfxPipelinePrimitive*) override {
        ++offered;
        return answer_;
    }
    bool RemovePrimitive(oxGfxPipelinePrimitive*) override { return true; }
    void Submit(oxGfxViewContext&, oxGfxPipelinePrimitive*) override { ++submitted; }
    uint64_t offered = 0;
    uint64_t submitted = 0;

  private:
    uint32_t answer_;
};

class Geometry final : public oxGfxSceneGeometry {
  public:
    uint32_t GeometryType() const override { return kGfxGeometryType; }
    uint32_t SubGeometryCount() const override { return 1; }
    // A part with something to draw (the meta pipeline offers no part without): the pipelines here only
    // count it.
    oxGfxSubGeometryEntry SubGeometry(uint32_t) const override { return {nullptr, const_cast<int*>(&part_)}; }

  private:
    int part_ = 0;
};

class Instance final : public oxGfxSceneInstance {
  public:
    explicit Instance(oxGfxSceneGeometry* geometry) : geometry_(geometry) {}
    oxGfxSceneGeometry* Geometry() const override { return geometry_; }

  private:
    oxGfxSceneGeometry* geometry_;
};

struct Scene {
    static constexpr uint32_t kInstances = 10000;

    Scene() {
        g_GfxPoolRegistry = &registry;
        meta = new oxGfxMetaPipeline;
        for (Pipeline* pipeline : pipelines)
            meta->AddPipeline(pipeline);
        meta->Init();
        instances.reserve(kInstances);
        for (uint32_t i = 0; i < kInstances; ++i)
            instances.emplace_back(&geometry);
    }
    ~Scene() {
        delete meta;
        registry.Term();
        g_GfxPoolRegistry = nullptr;
    }

    oxGfxPoolRegistry registry;
    // The primitives the three pipelines were offered, and the ones submitted to them.
    uint64_t Offered() const {
        uint64_t n = 0;
        for (const Pipeline* pipeline : pipelines)
            n += pipeline->offered;
        return n;
    }
    uint64_t Submitted() const {
        uint64_t n = 0;
        for (const Pipeline* pipeline : pipelines)
            n += pipeline->submitted;
        return n;
    }

    oxGfxMetaPipeline* meta = nullptr;
    Pipeline* pipelines[3] = {new Pipeline(MemoryOrderFourCC("PDFR"), 1),
                              new Pipeline(MemoryOrderFourCC("PMLP"), 1),
                              new Pipeline(MemoryOrderFourCC("PTST"), 0)};
    Geometry geometry;
    std::vector<Instance> instances;
};

// Each instance's one part is offered to the three pipelines (two keep it and offer it further, the
// third keeps the copy): three primitives offered per instance.
void BM_OfferInstances(benchmark::State& state) {
    Scene scene;
    for (auto _ : state) {
        for (Instance& instance : scene.instances)
            scene.meta->AddInstanceCustom(&instance);
        for (Instance& instance : scene.instances)
            scene.meta->RemoveInstanceCustom(&instance);
    }
    // The offers counted by the pipelines themselves: a part the meta pipeline stopped offering shows.
    if (scene.Offered() != uint64_t(state.iterations()) * Scene::kInstances * 3)
        state.SkipWithError("the pipelines were not offered three primitives per instance");
    // Printed per second; a thousandth of it is the rate per millisecond.
    state.counters["primitives offered"] =
        benchmark::Counter(double(scene.Offered()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OfferInstances)->Unit(benchmark::kMillisecond);

// A frame of 10^4 visible instances: heap allocations per frame once the pools are warm.
void BM_Frame(benchmark::State& state) {
    Scene scene;
    for (Instance& instance : scene.instances)
        scene.meta->AddInstanceCustom(&instance);
    oxGfxSceneView view;
    auto frame = [&] {
        for (Instance& instance : scene.instances)
            instance.renderFlags |= oxGfxSceneInstance::kVisibleThisFrame;
        scene.meta->Render(view);
    };
    frame();  // warm
    if (scene.Submitted() == 0) {
        state.SkipWithError("the frame submitted nothing");
        return;
    }
    const uint64_t before = bench::MallocCount();
    for (auto _ : state)
        frame();
    const uint64_t allocations = bench::MallocCount() - before;
    state.counters["allocations/frame"] = double(allocations) / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * Scene::kInstances);
}
BENCHMARK(BM_Frame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
