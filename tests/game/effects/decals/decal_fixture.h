// A world for the decals: a clock the test moves, rays answered from a script of hits (every cast is
// recorded), banks by body, carriers' matrices, material options recorded, and a decal batch of layout G.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "engine/render/core/displaylists/batch.h"
#include "engine/render/core/geometry/material.h"
#include "game/effects/decals/decal_manager.h"
#include "game/effects/decals/decal_world.h"
#include "game/resources/decal_records.h"

namespace zorva::test {

// Stands in for the game world so that decal code runs without an engine. The test writes the
// clock, the scripted hit and the bank tables; the code under test reads them through the
// CDecalWorld interface, and its rays, material options and landing effects are recorded for the
// test to check. The configuration holder wires up a splash configuration whose pointers lead into
// the holder itself. The fixture installs the world before a test body runs, seeds a hit that is
// accepted by default, and copies the batch's bytes out. Its constructor makes no pools: a test
// calls MakePools before placing decals.
class FakeDecalWorld final : public CDecalWorld {
  public:
    FakeDecalWorld() {
        manager.Init(8, 1 << 16, 1 << 14);
        batch.Create();
        batch.SetEnabled(true);
    }
    DecalPoolSizes PoolSizes() const override { return sizes; }
    float Now() const override { return now; }
    float TimeStep() const override { return dt; }
    // The ray is recorded before the outcome is decided, so a miss counts as a cast too. On a miss
    // the output is left untouched.
    bool CastRay(const DecalRay& ray, DecalHit& out) override {
        rays.push_back(ray);
        if (!hitEverything) return false;
        out = hit;
        // A hit along the ray at the scripted distance, unless the script gives a fixed point.
        if (hitDistance >= 0.0f) {
            // With origin (0, 1, 0), direction (0, -1, 0), length 5 and a distance of 0.5, the hit
            // is at y 0.5 with fraction 0.1. A negative distance keeps the scripted position and
            // fraction.
            out.position = DecalMadd(ray.origin, ray.direction, hitDistance);
            out.position.w = 1.0f;
            out.fraction = hitDistance / ray.length;
        }
        return true;
    }
    const CResourceBank* SurfaceOwner(const void* body) const override {
        auto it = banks.find(body);
        return it == banks.end() ? nullptr : it->second;
    }
    const CResourceBank* CarrierBank(const void* carrier) const override {
        auto it = carrierBanks.find(carrier);
        return it == carrierBanks.end() ? nullptr : it->second;
    }
    // One bank at a time counts as loaded, so pointing loadedBank at another unloads the first.
    bool BankLoaded(const CResourceBank* bank) const override { return bank == loadedBank; }
    // The bone is ignored: each bone of a carrier shares one matrix. An unlisted carrier fails and
    // leaves the output alone.
    bool CarrierMatrix(void* carrier, const uint32_t bone[2], Mat44& out) const override {
        (void)bone;
        auto it = carriers.find(carrier);
        if (it == carriers.end()) return false;
        out = it->second;
        return true;
    }
    void SetMaterialOption(oxGfxMaterial* material, uint64_t option, uint32_t value) override {
        options[{material, option}] = value;
    }
    CGenericDisplayList* DecalBatch() override { return &batch; }
    bool HeroPosition(Vec4& out) const override {
        if (!hasHero) return false;
        out = hero;
        return true;
    }
    void StartLandingFx(void* fx, const Vec4& position, bool delayDisable) override {
        fxStarts.push_back({now, position});
        (void)fx, (void)delayDisable;
    }
    // Reads back the last value set. 0xFFFFFFFF means the option was never set, which a test can
    // tell from an explicit 0. A name other than the first two selects the normal-detection key,
    // so a misspelt one is not noticed.
    uint32_t Option(oxGfxMaterial* material, const char* name) const {
        const uint64_t key = std::strcmp(name, "Decal") == 0                ? DecalOptionKey()
                             : std::strcmp(name, "UseDecalProjection") == 0 ? UseDecalProjectionKey()
                                                                            : UseNormalDetectionKey();
        auto it = options.find({material, key});
        return it == options.end() ? 0xFFFFFFFFu : it->second;
    }

    DecalPoolSizes sizes;
    float now = 0.0f, dt = 0.0f;
    bool hitEverything = true;
    float hitDistance = -1.0f;  // >= 0: the hit lies that far along each ray
    DecalHit hit;
    std::vector<DecalRay> rays;
    std::map<const void*, const CResourceBank*> banks;
    const CResourceBank* loadedBank = nullptr;
    std::map<void*, Mat44> carriers;
    std::map<const void*, const CResourceBank*> carrierBanks;
    std::map<std::pair<oxGfxMaterial*, uint64_t>, uint32_t> options;
    bool hasHero = false;
    Vec4 hero{0, 0, 0, 1};
    struct FxStart {
        float time;
        Vec4 position;
    };
    std::vector<FxStart> fxStarts;
    // Declared before the batch, which takes a reference to it: members are built in this order
    // and destroyed in reverse.
    oxGfxGenericDisplayListManager manager;
    CGenericDisplayList batch{manager, BatchLayout::G};
};

// One splash configuration of a decal type: one contact-0 row with one material entry, bound to a
// material of the test's.
struct SplashConfigHolder {
    // The records point at the holder's own members, so the holder must stay in place and outlive
    // each decal and table that uses its config.
    explicit SplashConfigHolder(int32_t type, float width = 1.0f, float length = 2.0f, int32_t capacity = 0) {
        item.id = 1;
        item.object = &material;
        group = {1, kRefKindMaterial, &item};
        entry.splashMaterial.groupCount = 1;
        entry.splashMaterial.groups = &group;
        entry.width = width;
        entry.length = length;
        row.contactType = 0;
        // A decal lives 3 s and fades over the last one, from 2 s to 3 s; the negative stretch
        // duration turns shrinking off.
        row.durationTime = 3.0f;
        row.alphaDuration = 1.0f;
        row.strechDuration = -1.0f;
        row.zBias = 0.25f;
        row.materials = {1, &entry};
        config.decalType = type;
        config.decalCapacity = capacity;
        config.contacts = {1, &row};
    }
    oxGfxMaterial material;
    RefItem item{};
    RefGroup group{};
    SplashMaterialEntry entry;
    SplashDecalContact row;
    SplashDecalConfig config;
};

class DecalFixture : public ::testing::Test {
  protected:
    DecalFixture() {
        SetDecalWorld(&world);
        world.hit.body = &body;
        world.hit.position = {0, 0, 0, 1};
        world.hit.normal = {0, 1, 0, 0};
        // Stands for a hit without surface flags. Although all its bits are set, the manager
        // neither refuses such a hit nor treats it as flat.
        world.hit.surface = -1;
        world.banks[&body] = Bank(1);
        world.loadedBank = Bank(1);
        // The configuration tables are globals, so they are put back afterwards to keep one test's
        // holders from dangling in the next.
        savedSplash = g_SplashDecalConfigs;
        savedSkid = g_SkidDecalConfigs;
    }
    ~DecalFixture() override {
        // The pools go while the world is still installed, so a call made to it during teardown
        // would still be answered.
        manager.DestroyPools();
        SetDecalWorld(nullptr);
        g_SplashDecalConfigs = savedSplash;
        g_SkidDecalConfigs = savedSkid;
    }
    // A made-up address, used purely as an identity and never to be dereferenced.
    static const CResourceBank* Bank(uintptr_t n) { return reinterpret_cast<const CResourceBank*>(n * 16); }
    // The manager's pools at the given entity-decal capacity (others small).
    void MakePools(int32_t entity = 8, int32_t fireBlocks = 2, int32_t delayed = 3, int32_t jobs = 2) {
        DecalPoolSizes sizes;
        sizes.entity = entity;
        sizes.entityFire = 4;
        sizes.entityStimulus = 4;
        sizes.segments = 4;
        sizes.segmentsFire = 2;
        sizes.segmentsStimulus = 2;
        sizes.fireBlocks = fireBlocks;
        sizes.delayed = delayed;
        sizes.jobs = jobs;
        sizes.rayBudget = 8;
        manager.CreatePools(sizes);
    }
    // A ray from one unit above the origin straight down. With a null config the manager looks one
    // up by the request's decal type.
    DecalHitRequest Request(SplashDecalConfig* config) {
        DecalHitRequest request;
        request.origin = {0, 1, 0, 1};
        request.direction = {0, -1, 0, 0};
        request.config = config;
        return request;
    }
    // The vertices the batch holds, 48 bytes each.
    std::vector<uint8_t> Vertices() {
        // The start is a byte offset into the frame's storage, while the count is in vertices and
        // needs the stride.
        const uint8_t* base = world.manager.EditFrame().vertices + world.batch.VertexStart();
        return std::vector<uint8_t>(base, base + world.batch.VertexCount() * kDecalVertexStride);
    }
    std::vector<uint16_t> Indices() {
        // Here too the start is in bytes and the count in 16-bit indices; memcpy avoids relying on
        // the alignment of the byte buffer.
        const uint8_t* base = world.manager.EditFrame().indices + world.batch.IndexStart();
        std::vector<uint16_t> out(world.batch.IndexCount());
        std::memcpy(out.data(), base, out.size() * sizeof(uint16_t));
        return out;
    }

    FakeDecalWorld world;
    int body = 0;
    CDecalManager manager;
    ElementList<SplashDecalConfig> savedSplash;
    ElementList<SkidDecalConfig> savedSkid;
};

}  // namespace zorva::test
