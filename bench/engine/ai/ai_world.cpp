// One step of the AI world with 768 entities, each with a brain: the world's step (the time manager's new
// step, the services' updates, then each entity's update and its brain's thought in list order) against a
// plain loop over the same objects making the same calls.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/settings.h"
#include "engine/ai/class_registry.h"
#include "engine/ai/world.h"
#include "engine/ai/world_definition.h"

namespace {

// The MaxEntity text in the fixture repeats this number; raise both together.
constexpr int kEntities = 768;

struct Mover : Kaim::CEntity {
    float travelled = 0.0f;
    void Update(float duration) override { travelled += duration; }
};
struct Counter : Kaim::CBrain {
    uint32_t thoughts = 0;
    bool Think(float) override {
        ++thoughts;
        return true;
    }
};
// The pointer passes through void*, which forgets its type. Casting to the base first means that
// the address is the base's own when it is cast back.
void* NewMover(const Kaim::CFactoryArgs&) {
    return static_cast<Kaim::CEntity*>(new Mover());
}
void* NewCounter(const Kaim::CFactoryArgs&) {
    return static_cast<Kaim::CBrain*>(new Counter());
}

// Members are destroyed in reverse order, so the world goes before the definition and the
// metaclasses it was built from. Each benchmark makes its own fixture, and so its own world.
struct Fixture {
    Kaim::CMetaClass mover{Kaim::EClassKind::kEntity, "CMover", &NewMover, nullptr};
    Kaim::CMetaClass counter{Kaim::EClassKind::kBrain, "CCounter", &NewCounter, nullptr};
    Kaim::CWorldDefinition root;
    Kaim::CWorld world;

    Fixture() {
        // The registries are set up first, then given the two classes, and only then is the world
        // created, because the definition refers to classes by name.
        Kaim::InitClassRegistries();
        Kaim::ClassRegistry(Kaim::EClassKind::kEntity).Register(&mover);
        Kaim::ClassRegistry(Kaim::EClassKind::kBrain).Register(&counter);
        root.SetTag("Level");
        root.AddChildWithText("OneMeter", "1.0");
        root.AddChildWithText("MaxEntity", "768");
        root.AddChildWithText("MaxTeam", "64");
        root.AddChildWithText("Tpf", "8");
        root.AddChild("GlobalServices").AddChildWithText("Service", "GapManager");
        Kaim::CWorldDefinition& task = root.AddChild("TimeMgt").AddChild("Aperiodic");
        task.SetName("TaskSteering");
        task.AddChildWithText("Priority", "1.0");
        task.AddChildWithText("Tpf", "0.5");
        task.AddChildWithText("MaxCall", "100");
        // The names form a chain: CreateEntity asks for "Mover", whose Class text leads to
        // NewMover through CMover, and whose Brain text leads to the "Counter" brain below, made
        // by NewCounter through CCounter.
        Kaim::CWorldDefinition& entity = root.AddChild("Entities").AddChild("Entity");
        entity.SetName("Mover");
        entity.AddChildWithText("Class", "CMover");
        entity.AddChildWithText("Brain", "Counter");
        Kaim::CWorldDefinition& brain = root.AddChild("Brains").AddChild("Brain");
        brain.SetName("Counter");
        brain.AddChildWithText("Class", "CCounter");
        Kaim::CWorldDefinition& gap = root.AddChild("Services").AddChild("Service");
        gap.SetName("GapManager");
        gap.AddChildWithText("Class", "CGapManager");
        if (!world.Create(root)) std::abort();
        for (int i = 0; i < kEntities; ++i)
            if (!world.CreateEntity("Mover", "mover", nullptr)) std::abort();
    }
};

void BM_AiWorldStep(benchmark::State& state) {
    Fixture fixture;
    for (auto _ : state) {
        fixture.world.Step(0.05f);
        benchmark::DoNotOptimize(fixture.world.Time());
    }
    // One step handles every entity, so the figure is per entity and compares directly with the
    // plain loop.
    state.SetItemsProcessed(state.iterations() * kEntities);
}

void BM_PlainEntityLoop(benchmark::State& state) {
    Fixture fixture;
    // The objects come from an equally built world, so both benchmarks run the same virtual
    // functions; only the world's own step is left out.
    const auto& entities = fixture.world.Entities();
    double time = 0.0;
    for (auto _ : state) {
        for (Kaim::CEntity* entity : entities) {
            entity->Update(0.05f);
            entity->Brain()->Think(0.05f);
        }
        // Stands in for the world's clock and keeps a time result alive in each round.
        time += 0.05;
        benchmark::DoNotOptimize(time);
    }
    state.SetItemsProcessed(state.iterations() * kEntities);
}

BENCHMARK(BM_AiWorldStep);
BENCHMARK(BM_PlainEntityLoop);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RunBothSettings({{"BM_AiWorldStep", "BM_PlainEntityLoop"}});
    benchmark::Shutdown();
    return 0;
}
