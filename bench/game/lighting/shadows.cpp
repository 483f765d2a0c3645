// The shadow manager's per-frame work for ten shadow-casting spot lights with 256 casters each: the slot
// table that keeps its candidates ordered as they are offered (class, then camera distance, the first
// offered first among equals) against collecting them and ordering them with std::stable_sort; then the
// fitting of the ten slots to their casters (the light frame, the caster list filled from 256 world boxes,
// moved into the slot's clip space, and the crop), reported per caster, against the textbook fit that
// projects each box's eight corners straight through the world-to-clip matrix and crops to their bounds.
// Quiet and oversubscribed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "bench/settings.h"
#include "engine/render/scene/light.h"
#include "game/lighting/lights/light_entity.h"
#include "game/lighting/shadows/shadow_frustum.h"
#include "game/lighting/shadows/shadow_slots.h"
#include "game/objects/pooled_list.h"

namespace {

constexpr int kLights = 10;
constexpr int kCasters = 256;

// Ten spot lights at their distances from the camera, each with its settings and current record, and the
// world boxes of the casters around them.
struct Lights {
    Lights() {
        g_ShadowManager.Init(CShadowSlotTable::Sizes());
        std::mt19937 random(5);
        std::uniform_real_distribution<float> distance(1.0f, 40.0f), spread(-4.0f, 4.0f), size(0.2f, 2.0f);
        for (int i = 0; i < kLights; ++i) {
            auto& light = entities.emplace_back(std::make_unique<CLightEntity>());
            light->type = CLightEntity::kSpot;
            light->lightProps = CLightEntity::kPropCastsShadows;
            light->cameraDistanceSq = distance(random);
            auto& render = renders.emplace_back(std::make_unique<oxGfxSpotLight>());
            render->angularCutOff = 1.2f;
            render->nearPlane = 0.1f;
            render->distanceCutOff = 12.0f;
            light->renderLight = render.get();
            nodes.push_back({light.get(), nullptr, nullptr});
            records.emplace_back().priority = i % 3 == 0 ? 2 : 1;
        }
        for (int i = 0; i < kLights; ++i) {
            auto& settings = settingsList.emplace_back(std::make_unique<CLightShadowSettings>());
            settings->light = &nodes[size_t(i)];
            settings->currentRecord = &records[size_t(i)];
        }
        for (int i = 0; i < kCasters; ++i) {
            // In front of a spot at the origin shining along +z (its node's z row).
            const Vec4 at = {spread(random), spread(random), 1.0f + std::fabs(spread(random)) * 2.0f, 1.0f};
            const float s = size(random);
            boxes.push_back({at, {at.x + s, at.y + s, at.z + s, 1.0f}});
        }
    }
    ~Lights() {
        for (auto& light : entities)
            light->renderLight = nullptr;
        g_ShadowManager.Term();
    }

    std::vector<std::unique_ptr<CLightEntity>> entities;
    std::vector<std::unique_ptr<oxGfxSpotLight>> renders;
    std::vector<PooledListNode> nodes;
    std::vector<CShadowProperties> records;
    std::vector<std::unique_ptr<CLightShadowSettings>> settingsList;
    std::vector<Box> boxes;
};

Lights& TheLights() {
    static Lights lights;
    return lights;
}

void BM_SlotTableOrdersTenCandidates(benchmark::State& state) {
    Lights& lights = TheLights();
    CShadowSlotTable& table = *g_ShadowManager.Table();
    for (auto _ : state) {
        table.Reset();
        for (auto& settings : lights.settingsList)
            table.OfferCandidate(*settings);
        benchmark::DoNotOptimize(table.Candidate(0));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kLights);
}

void BM_StableSortOrdersTenCandidates(benchmark::State& state) {
    Lights& lights = TheLights();
    std::vector<CLightShadowSettings*> order;
    order.reserve(kLights);
    for (auto _ : state) {
        order.clear();
        for (auto& settings : lights.settingsList)
            order.push_back(settings.get());
        std::stable_sort(order.begin(), order.end(),
                         [](const CLightShadowSettings* a, const CLightShadowSettings* b) {
                             const int32_t ca = a->GetPriority(), cb = b->GetPriority();
                             if (ca != cb) return ca < cb;
                             return a->GetLight()->cameraDistanceSq < b->GetLight()->cameraDistanceSq;
                         });
        benchmark::DoNotOptimize(order.front());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kLights);
}

void BM_FitTenSlotsTo256CastersEach(benchmark::State& state) {
    Lights& lights = TheLights();
    ShadowSlot slot;
    uint32_t cropped = 0;
    for (auto _ : state) {
        for (auto& settings : lights.settingsList) {
            settings->slot = &slot;
            settings->worldBound = settings->lightBound = g_EmptyBox;
            BuildShadowLightFrame(*settings, kMat44Identity);
            g_ShadowCasterList.Clear();
            for (const Box& box : lights.boxes)
                g_ShadowCasterList.AddWorldBox(box, *settings);
            g_ShadowCasterList.Rebuild(slot.projection);
            cropped += CropShadowProjection(*settings) ? 1 : 0;
            settings->slot = nullptr;
        }
        benchmark::DoNotOptimize(cropped);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kLights * kCasters);
}

// The same ten fits the usual way: each caster's corners through camera view x light view x projection,
// divided by w, their bounds clipped to the clip cube, and the crop from them.
void BM_FitByCornerProjection(benchmark::State& state) {
    Lights& lights = TheLights();
    ShadowSlot slot;
    uint32_t cropped = 0;
    for (auto _ : state) {
        for (auto& settings : lights.settingsList) {
            settings->slot = &slot;
            settings->worldBound = settings->lightBound = g_EmptyBox;
            BuildShadowLightFrame(*settings, kMat44Identity);
            const Mat44 toClip = Mat44Mul(Mat44Mul(g_ShadowManager.cameraView, slot.view), slot.projection);
            Box bound = g_EmptyBox;
            for (const Box& box : lights.boxes) {
                Vec4 corners[8];
                BoxCorners(box, &toClip, corners);
                for (const Vec4& c : corners)
                    BoxAddPoint(bound, c);
            }
            BoxIntersect(bound, g_ClipBox);
            Mat44 crop;
            if (BoxCropMatrix(bound, crop)) {
                slot.projection = Mat44Mul(slot.projection, crop);
                ++cropped;
            }
            settings->slot = nullptr;
        }
        benchmark::DoNotOptimize(cropped);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kLights * kCasters);
}

BENCHMARK(BM_SlotTableOrdersTenCandidates);
BENCHMARK(BM_StableSortOrdersTenCandidates);
BENCHMARK(BM_FitTenSlotsTo256CastersEach)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FitByCornerProjection)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RunBothSettings({{"BM_SlotTableOrdersTenCandidates", "BM_StableSortOrdersTenCandidates"},
                            {"BM_FitTenSlotsTo256CastersEach", "BM_FitByCornerProjection"}});
    benchmark::Shutdown();
    return 0;
}
