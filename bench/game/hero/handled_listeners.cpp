// The held object's impact listener: one step phase that applies 256 recorded strikes (the struck bodies'
// and the held body's point impulses) against a plain loop of the kit's point impulses over the same 256
// bodies, the cost the records and their checks add. Quiet and oversubscribed.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/settings.h"
#include "compat/physics/kit.h"
#include "engine/physics/kit/phys_events.h"
#include "game/hero/handled/held_listeners.h"

namespace {

// Two benchmarks each build their own Scene and report through the same counter, so their times
// compare directly. The listener side records its contacts once, before timing, then replays the
// step phase over them; the plain side calls the bodies directly.
constexpr int kRecords = CHeldObjectImpactListener::kMaxRecords;

class NullOwner : public IHeldImpactOwner {
  public:
    bool TestAttachment(const oxPhysCollisionInfo&, float) override { return true; }
    // The same 0.001 the plain loop gives each struck body; the zero below likewise matches its
    // zero impulse on the held body.
    float ImpulseForHitObjects(const kit::WorldObject*, oxPhysController*) override { return 0.001f; }
    float ImpulseForHandled(const kit::WorldObject*, oxPhysController*) override { return 0.0f; }
    bool IsRelationKind1(const kit::WorldObject*, oxPhysController*) override { return false; }
    bool AllowsRelationKind2(const kit::WorldObject*, oxPhysController*) override { return true; }
    void PlayImpactEffect(const CHeldImpactRecord&) override {}
    void OnBodyStruck(const CHeldImpactRecord&) override {}
    void OnImpactsApplied(int32_t) override {}
};

// A world of the held box and 256 boxes, all in the world, none stepped.
struct Scene {
    Scene() {
        world = kit::World::Create(kit::WorldInfo{});
        shape = kit::CreateBox({0.2f, 0.2f, 0.2f, 0}, 0);
        held = Make(0, 0, 0);
        // A grid 16 wide: i = 37 lands at x 5, y 3. Rows start at y = 1, which keeps the origin
        // for the held box.
        for (int i = 0; i < kRecords; ++i)
            struck.push_back(Make(static_cast<float>(i % 16), 1.0f + static_cast<float>(i / 16), 0));
    }
    ~Scene() {
        // Make returns the body with its creation reference still held, so each body is released
        // once here.
        for (kit::Body* b : struck)
            b->RemoveReference();
        held->RemoveReference();
        shape->RemoveReference();
        world->RemoveReference();
    }
    kit::Body* Make(float x, float y, float z) {
        kit::BodyInfo info;
        info.shape = shape;
        info.mass = 2;
        info.transform = kit::Transform::Translation(x, y, z);
        kit::Body* body = kit::Body::Create(info);
        world->AddBody(body);
        return body;
    }
    kit::World* world;
    kit::Shape* shape;
    kit::Body* held;
    std::vector<kit::Body*> struck;
};

void Report(benchmark::State& state) {
    // The inverted rate is elapsed time over iterations * 1e-6: 1000 iterations in 0.02 s give
    // 0.02 / 0.001 = 20.
    state.counters["us_per_step"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 1e-6,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ImpactListenerStep(benchmark::State& state) {
    Scene scene;
    NullOwner owner;
    CHeldObjectImpactListener listener;
    listener.owner = &owner;
    listener.heldBody = scene.held;
    listener.Activate(false, nullptr);
    oxPhysStepInfo step;
    step.stepTime = 1.0f / 60.0f;
    for (int i = 0; i < kRecords; ++i) {
        oxPhysCollisionInfo info;
        info.object = scene.held;
        info.other = scene.struck[i];
        listener.OnContactPointAdded(info);
    }
    // Saved so the loop can restore it whatever OnStep leaves there. Only the count is restored,
    // so the replay depends on the records staying intact.
    const int32_t held = listener.count;
    for (auto _ : state) {
        listener.count = held;  // the same 256 records every step
        listener.OnStep(2, step);
    }
    Report(state);
}

void BM_PlainPointImpulses(benchmark::State& state) {
    Scene scene;
    const kit::Vector4 impulse = {0, 0, 0.001f, 0}, point = {0, 0, 0.2f, 1};
    for (auto _ : state) {
        for (kit::Body* b : scene.struck) {
            b->ApplyPointImpulse(impulse, point);
            // A zero impulse still costs a call, making 512 calls per iteration.
            scene.held->ApplyPointImpulse({0, 0, 0, 0}, point);
        }
        benchmark::ClobberMemory();
    }
    Report(state);
}

// Real time makes the rate count waiting for a core, which CPU time would miss when
// oversubscribed.
BENCHMARK(BM_ImpactListenerStep)->UseRealTime();
BENCHMARK(BM_PlainPointImpulses)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // These strings repeat the function names and Report's counter key; rename them together.
    bench::RunBothSettings({{"BM_ImpactListenerStep", "BM_PlainPointImpulses"}}, {"us_per_step"});
    benchmark::Shutdown();
    return 0;
}
