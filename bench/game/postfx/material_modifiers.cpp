// One Update of a transition modifier driving 64 moving materials (every channel still on its way), in
// microseconds: the modifier's parallel arrays, one per channel, against the same work over an array of
// per-material structs holding every channel side by side. Both move the current values towards their
// targets, write the private copies and post one substitution per material (to a poster that drops it).
// Quiet and oversubscribed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "bench/settings.h"
#include "engine/render/core/geometry/geometry.h"
#include "engine/render/core/geometry/material.h"
#include "engine/render/scene/display/display.h"
#include "engine/render/scene/instance.h"
#include "game/postfx/modifiers/material_modifier.h"
#include "game/postfx/modifiers/material_transition_modifier.h"

namespace {

constexpr int kMaterials = 64;
constexpr float kFrame = 1.0f / 60.0f;

// Owns the materials handed out by Copy and Fresh. Each sits behind its own unique_ptr, so the raw
// pointers given away stay valid when the vector grows. Nothing is removed while the benchmark
// runs.
std::vector<std::unique_ptr<oxGfxMaterial>> g_copies;
std::vector<oxGfxMaterial*> g_drawn;
uint64_t g_posts = 0;

oxGfxMaterial* Copy(oxGfxMaterial* source) {
    g_copies.push_back(std::make_unique<oxGfxMaterial>());
    g_copies.back()->CopyFrom(source);
    return g_copies.back().get();
}
oxGfxMaterial* Fresh() {
    g_copies.push_back(std::make_unique<oxGfxMaterial>());
    return g_copies.back().get();
}
void Post(uint32_t, oxGfxResource*, oxGfxResource*, oxGfxResource*) {
    ++g_posts;
}
CEntity* NoEntity(CResourceBank*, uint64_t) {
    return nullptr;
}
// A constant frame time makes the step of every Update independent of how fast the benchmark loop
// runs.
float Frame() {
    return kFrame;
}
// Ignores the instance and appends without clearing, so each instance asked about yields the same
// 64 materials. The scene therefore has a single sub-instance.
void Drawn(const oxGfxInstance*, std::vector<oxGfxMaterial*>& out) {
    out.insert(out.end(), g_drawn.begin(), g_drawn.end());
}

// 64 materials of varied colours on one instance, and a transition towards white over a duration long
// enough that nothing settles while the benchmark runs.
struct Scene {
    Scene() {
        // The table is filled by position, so the order here must follow the order of its members.
        // It is set before the transition is used, and stays set afterwards.
        MaterialModifierServicesInUse() = {&Copy, &Fresh, &Post, &NoEntity, &Frame, &Drawn};
        for (int i = 0; i < kMaterials; ++i) {
            auto& m = materials.emplace_back(std::make_unique<oxGfxMaterial>());
            // Runs from 0 to 63/64. Material 16, for example, gets f = 0.25: emissive 0.25,
            // diffuse 0.75 and parameters 0.125.
            const float f = float(i) / kMaterials;
            std::fill(m->emissive, m->emissive + 3, f);
            std::fill(m->diffuse, m->diffuse + 3, 1.0f - f);
            std::fill(m->materialParams, m->materialParams + 4, 0.5f * f);
            g_drawn.push_back(m.get());
        }
        instance.geometry = &geometry;
        subInstances[0] = &instance;
        display.subInstanceCount = 1;
        // The display points into this Scene's own array, so a Scene must stay at the address
        // where it was built.
        display.subInstances = subInstances;
        std::fill(transition.targetEmissive.v, transition.targetEmissive.v + 3, 1.0f);
        std::fill(transition.targetDiffuse.v, transition.targetDiffuse.v + 3, 1.0f);
        transition.specularFactor = transition.emissiveFactor = 2.0f;
        transition.duration = 1.0e6f;
        transition.Activate(nullptr);
        // Comes after g_drawn is filled, because Drawn reports only what the list holds at the
        // moment of the call.
        transition.AttachToHierarchy(&display);
    }
    std::vector<std::unique_ptr<oxGfxMaterial>> materials;
    oxGfxGenericGeometry geometry;
    oxGfxInstance instance;
    oxGfxInstance* subInstances[1] = {};
    oxGfxDisplayInstance display;
    CMaterialTransitionModifier transition;
};

// Both benchmarks share one Scene. A second one would append another 64 pointers to g_drawn next
// to the first 64. Being built after g_copies, it is also destroyed before it, so the copies
// outlive the transition.
Scene& TheScene() {
    static Scene scene;
    return scene;
}

// The alternative layout: every channel of one material together.
struct MaterialState {
    // BM_ArrayOfStructsUpdate64Materials fills these fields by position. Many neighbours have the
    // same type, so a reordering here would still compile there and silently mix up channels.
    MaterialColor emissive, diffuse, specular;
    float emissiveFactor, specularFactor;
    MaterialColor targetEmissive, targetDiffuse, targetSpecular;
    float targetEmissiveFactor, targetSpecularFactor;
    float emissiveSpeed, diffuseSpeed, specularSpeed, emissiveFactorSpeed, specularFactorSpeed;
    // Neither pointer is owned: patched is only named in the post, while copy receives the
    // computed values.
    oxGfxMaterial* patched;
    oxGfxMaterial* copy;
};

// Expects a step that is not negative. It lands exactly on the goal instead of overshooting: from
// 0.75 towards 1 with step 0.5, the sum 1.25 is cut to 1. Later equality tests rely on that exact
// landing.
void MoveTowards(float& c, float g, float step) {
    if (c == g) return;
    if (c < g)
        c = c + step >= g ? g : c + step;
    else
        c = c - step <= g ? g : c - step;
}

// The squared length, with no root taken, which is enough for comparing two colours' lengths for
// equality. The fourth component is left out.
float Length3(const MaterialColor& c) {
    return c.v[0] * c.v[0] + c.v[1] * c.v[1] + c.v[2] * c.v[2];
}

bool UpdateStructs(std::vector<MaterialState>& states, oxGfxResource* instance) {
    bool moving = false;
    for (MaterialState& s : states) {
        for (int c = 0; c < 3; ++c) {
            MoveTowards(s.diffuse.v[c], s.targetDiffuse.v[c], kFrame * s.diffuseSpeed);
            MoveTowards(s.emissive.v[c], s.targetEmissive.v[c], kFrame * s.emissiveSpeed);
        }
        // Only three components move; the zero set here is what the four-component loop below
        // writes to the copy's last emissive and diffuse entries.
        s.diffuse.v[3] = s.emissive.v[3] = 0.0f;
        for (int c = 0; c < 4; ++c)
            MoveTowards(s.specular.v[c], s.targetSpecular.v[c], kFrame * s.specularSpeed);
        MoveTowards(s.emissiveFactor, s.targetEmissiveFactor, kFrame * s.emissiveFactorSpeed);
        MoveTowards(s.specularFactor, s.targetSpecularFactor, kFrame * s.specularFactorSpeed);
        for (int c = 0; c < 4; ++c) {
            // The factor is applied only on the way out. The state keeps the unscaled colour, so
            // the factor does not compound from frame to frame.
            s.copy->emissive[c] = s.emissive.v[c] * s.emissiveFactor;
            s.copy->diffuse[c] = s.diffuse.v[c];
        }
        // Only the first parameter is scaled: 0.25 with a factor of 2 is written as 0.5, while the
        // other three are copied as they are.
        s.copy->materialParams[0] = s.specular.v[0] * s.specularFactor;
        std::copy(s.specular.v + 1, s.specular.v + 4, s.copy->materialParams + 1);
        s.copy->MarkChanged();
        // One unsettled colour in one material is enough for true. The two factors do not take
        // part in the test.
        if (Length3(s.emissive) != Length3(s.targetEmissive) ||
            Length3(s.diffuse) != Length3(s.targetDiffuse) ||
            Length3(s.specular) != Length3(s.targetSpecular))
            moving = true;
        Post(1, instance, s.patched, s.copy);
    }
    return moving;
}

void BM_ParallelArraysUpdate64Materials(benchmark::State& state) {
    Scene& scene = TheScene();
    bool moving = false;
    for (auto _ : state) {
        moving = scene.transition.Update();
        benchmark::DoNotOptimize(moving);
    }
    // Settled channels take the early return in MoveTowards or its like, which would make the
    // timing too cheap, so such a run is reported as an error. The last Update decides.
    if (!moving) state.SkipWithError("the transition settled");
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_ArrayOfStructsUpdate64Materials(benchmark::State& state) {
    Scene& scene = TheScene();
    const CMaterialTransitionModifier& t = scene.transition;
    std::vector<MaterialState> states(kMaterials);
    for (int i = 0; i < kMaterials; ++i) {
        MaterialState& s = states[size_t(i)];
        // Starts from wherever the shared transition currently stands, outside the timed loop. The
        // values are copied, but the material pointers are the transition's own, so both
        // benchmarks write to the same private materials.
        s = {t.current.emissive[size_t(i)],       t.current.diffuse[size_t(i)],
             t.current.specular[size_t(i)],       t.current.emissiveFactor[size_t(i)],
             t.current.specularFactor[size_t(i)], t.target.emissive[size_t(i)],
             t.target.diffuse[size_t(i)],         t.target.specular[size_t(i)],
             t.target.emissiveFactor[size_t(i)],  t.target.specularFactor[size_t(i)],
             t.emissiveSpeed[size_t(i)],          t.diffuseSpeed[size_t(i)],
             t.specularSpeed[size_t(i)],          t.emissiveFactorSpeed[size_t(i)],
             t.specularFactorSpeed[size_t(i)],    t.patchedMaterials[size_t(i)],
             t.privateMaterials[size_t(i)]};
    }
    bool moving = false;
    for (auto _ : state) {
        moving = UpdateStructs(states, &scene.instance);
        benchmark::DoNotOptimize(moving);
    }
    if (!moving) state.SkipWithError("the structs settled");
    state.SetItemsProcessed(int64_t(state.iterations()));
}

BENCHMARK(BM_ParallelArraysUpdate64Materials)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ArrayOfStructsUpdate64Materials)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The strings repeat the registered function names, so a renamed benchmark has to be renamed
    // here too.
    bench::RunBothSettings({{"BM_ParallelArraysUpdate64Materials", "BM_ArrayOfStructsUpdate64Materials"}});
    benchmark::Shutdown();
    return 0;
}
