// The character lighting's two passes for 128 characters of four instances each, against eight sets of 16
// zones: every frame each character's zone is searched (the search stops at the first containing
// description), its blend steps on, and the blend is written into the character-light record of each of its
// instances. The characters walk along a row of zones, so blends start, run and end all the time. Compared
// with the writes alone (the same records filled with fixed values), which is the least a frame must do.
// Quiet and oversubscribed.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/settings.h"
#include "engine/render/scene/display/display.h"
#include "engine/render/scene/instance.h"
#include "game/lighting/character_lights/character_lights.h"
#include "game/lighting/lights/light_entity.h"
#include "game/objects/actors/actor_entity.h"
#include "game/world/zones/zone.h"

namespace {

constexpr int kSets = 8;
constexpr int kZonesPerSet = 16;
constexpr int kCharacters = 128;
constexpr int kInstances = 4;
constexpr float kZoneSize = 2.0f;

struct Scene {
    Scene() {
        manager.OnEngineCreate();
        for (int i = 0; i < 4; ++i) {
            CLightEntity& light = lights[i];
            light.classDesc = &CLightEntity::s_ClassDesc;
            params[i].intensity = 1.0f + 0.25f * float(i);
            for (int c = 0; c < 4; ++c)
                params[i].ambient[c] = params[i].diffuse[c] = params[i].specular[c] = 0.2f * float(c + i);
            light.params = &params[i];
            light.worldMatrix = Mat44RotationY(0.7f * float(i));
        }
        // Zone z of set s covers [x, x + 2] along X, x = (s x 16 + z) x 2; the sets follow one another.
        for (int s = 0; s < kSets; ++s) {
            sets[s].descs = descs[s];
            sets[s].descCount = kZonesPerSet;
            for (int z = 0; z < kZonesPerSet; ++z) {
                const int k = s * kZonesPerSet + z;
                const float x = float(k) * kZoneSize;
                ZoneVolume& v = volumes[k];
                v.matrixInv = Mat44SetTranslation({-(x + 1.0f), 0, 0, 1});
                v.width = v.height = v.length = kZoneSize;
                CZone& zone = zones[k];
                zone.inclusive = &v;
                zone.inclusiveCount = 1;
                zone.sphereCentre = {x + 1.0f, 0, 0, 1};
                zone.sphereRadius = 1.8f;
                zone.boxMin = {x, -1, -1, 1};
                zone.boxMax = {x + kZoneSize, 1, 1, 1};
                zone.props = kZoneActive;
                entries[k][0] = {0, &lights[k % 4], 0};
                entries[k][1] = {0, &lights[(k + 1) % 4], 0};
                CCharacterLightZoneDesc& desc = descs[s][z];
                desc.zone = &zone;
                desc.lights = {2, 2 - (k % 3 == 0 ? 1 : 0), entries[k]};
                desc.blendRate = 4.0f;
            }
            manager.RegisterSet(&sets[s]);
        }
        for (int i = 0; i < kCharacters; ++i) {
            CActorEntity& actor = actors[i];
            actor.classDesc = &CActorEntity::s_ClassDesc;
            for (int j = 0; j < kInstances; ++j) {
                oxGfxInstance& instance = instances[i * kInstances + j];
                instance.AddRef();
                subs[i * kInstances + j] = &instance;
                instance.AddAttachment(&records[i * kInstances + j]);
            }
            displays[i] = {kInstances, &subs[i * kInstances], nullptr};
            actor.display = &displays[i];
            manager.RegisterCharacterLight(&actor);
        }
    }
    // Each character a step further along the row of zones (back to the start at its end).
    void Walk() {
        ++frame;
        const float length = float(kSets * kZonesPerSet) * kZoneSize;
        for (int i = 0; i < kCharacters; ++i) {
            float x = float(i) * 2.5f + float(frame) * 0.05f;
            while (x >= length)
                x -= length;
            actors[i].worldMatrix = Mat44SetTranslation({x, 0, 0, 1});
        }
    }

    oxGfxInstance instances[kCharacters * kInstances];  // outlive the attachment set
    oxGfxAttachmentSet attachments;
    CGlobalCharacterLightManager& manager = g_GlobalCharacterLightManager;
    CLightEntity lights[4];
    CLightParams params[4];
    ZoneVolume volumes[kSets * kZonesPerSet];
    CZone zones[kSets * kZonesPerSet];
    CCharacterLightEntry entries[kSets * kZonesPerSet][2];
    CCharacterLightZoneDesc descs[kSets][kZonesPerSet];
    CCharacterLightManager sets[kSets];
    CActorEntity actors[kCharacters];
    CCharacterLightRecord records[kCharacters * kInstances];
    oxGfxInstance* subs[kCharacters * kInstances] = {};
    oxGfxDisplayInstance displays[kCharacters];
    int frame = 0;
};

Scene& TheScene() {
    static auto* scene = new Scene();  // kept to the end: the manager and the set are program-wide
    return *scene;
}

void BM_CharacterLightPasses(benchmark::State& state) {
    Scene& scene = TheScene();
    for (auto _ : state) {
        scene.Walk();
        scene.manager.UpdateStates(1.0f / 30.0f);
        scene.manager.WriteStates();
        benchmark::DoNotOptimize(scene.records[0].written[0].plane.x);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCharacters);
}

void BM_RecordWritesAlone(benchmark::State& state) {
    Scene& scene = TheScene();
    oxGfxClipPlaneAttachment::Entry fixed;
    fixed.enabled = 1;
    fixed.plane = {0, 1, 0, 0};
    for (auto _ : state) {
        scene.Walk();
        for (int i = 0; i < kCharacters; ++i) {
            const oxGfxDisplayInstance& display = scene.displays[i];
            for (uint32_t j = 0; j < display.subInstanceCount; ++j) {
                auto* record = static_cast<CCharacterLightRecord*>(
                    display.subInstances[j]->FindAttachment(oxGfxClipPlaneAttachment::kKind));
                record->written[0] = record->written[1] = fixed;
            }
        }
        benchmark::DoNotOptimize(scene.records[0].written[0].plane.x);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCharacters);
}

BENCHMARK(BM_CharacterLightPasses)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RecordWritesAlone)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RunBothSettings({{"BM_CharacterLightPasses", "BM_RecordWritesAlone"}});
    benchmark::Shutdown();
    return 0;
}
