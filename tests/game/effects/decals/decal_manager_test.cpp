// The decal manager's entity decals: placement at a ray's hit, the refusals, the life of a decal, its
// quad as the decal batch receives it, the store's grouping and reclaim, and the fire blocks.
#include <gtest/gtest.h>

#include <cstring>

#include "decal_fixture.h"
#include "engine/platform/math/halffloat.h"
#include "game/fire/fire_brush.h"

namespace {

using zorva::test::DecalFixture;
using zorva::test::SplashConfigHolder;

// Drives entity decals from request to vertex bytes. TryAddDecal casts a ray at the scripted
// world, vets the hit and takes a slot from a pool; Draw turns the store's list into strips, and
// Update ages the decals and recycles released fire blocks. The checks look at pool counts and
// store order on one side and at the raw batch on the other, where F lifts one float out of a
// packed vertex. The reclaim tests go around the manager and fill a store directly. Time moves
// only when a test writes world.now.
float F(const std::vector<uint8_t>& v, size_t vertex, size_t offset) {
    float f;
    std::memcpy(&f, v.data() + vertex * kDecalVertexStride + offset, 4);
    return f;
}

class DecalManagerTest : public DecalFixture {};

// Follows one decal through its whole life: placed, drawn, faded and dropped. The row's width 1
// and length 2 give corners at x = -1 and 1 and z = -0.5 and 0.5, since the length runs along x
// here.
TEST_F(DecalManagerTest, ADecalAtTheOriginIsOneStrideFortyEightQuadThatFadesOverItsLastSecond) {
    MakePools();
    SplashConfigHolder splash(1);
    DecalHitRequest request = Request(&splash.config);
    CDecal* decal = manager.TryAddDecal(request);
    ASSERT_NE(decal, nullptr);
    EXPECT_EQ(decal->GetType(), 5);
    EXPECT_EQ(manager.EntityPool().used, 1);
    EXPECT_EQ(world.Option(&splash.material, "Decal"), 1u);
    EXPECT_EQ(world.Option(&splash.material, "UseDecalProjection"), 1u);

    // Three different colour bytes make an exchange visible. In little-endian memory this word
    // reads 33 22 11 FF, while the vertex must hold 11 22 33 FF.
    decal->colour = 0xFF112233u;
    manager.Draw();
    ASSERT_EQ(world.batch.Records().size(), 1u);
    EXPECT_EQ(world.batch.Records()[0]->vertexStride, 48u);
    EXPECT_EQ(world.Option(&splash.material, "UseNormalDetection"), 1u);
    const std::vector<uint8_t> v = Vertices();
    ASSERT_EQ(v.size(), 4 * kDecalVertexStride);
    // c1, c0, c3, c2 with their texture coordinates.
    const float expected[4][5] = {
        {-1, 0, -0.5f, 0, 1}, {-1, 0, 0.5f, 0, 0}, {1, 0, -0.5f, 1, 1}, {1, 0, 0.5f, 1, 0}};
    // Byte layout checked per vertex: position at 0, texture coordinates at 12, z bias at 20, a
    // further float at 24, colour at 28, then the normal at 32 and the length axis at 40 as four
    // halves each.
    for (size_t i = 0; i < 4; ++i) {
        for (size_t k = 0; k < 5; ++k)
            EXPECT_FLOAT_EQ(F(v, i, k * 4), expected[i][k]) << "vertex " << i << " value " << k;
        EXPECT_FLOAT_EQ(F(v, i, 20), 0.25f) << "the row's z bias";
        EXPECT_FLOAT_EQ(F(v, i, 24), 0.5f);
        const uint8_t colour[4] = {0x11, 0x22, 0x33, 0xFF};
        EXPECT_EQ(std::memcmp(v.data() + i * 48 + 28, colour, 4), 0) << "bytes 0-7 and 16-23 exchanged";
        // 1.0 as a half is 0x3C00, stored low byte first as 00 3C, so the ones are in the second
        // and fourth components.
        const uint8_t normal[8] = {0x00, 0x00, 0x00, 0x3C, 0x00, 0x00, 0x00, 0x3C};
        EXPECT_EQ(std::memcmp(v.data() + i * 48 + 32, normal, 8), 0) << "normal (0, 1, 0, 1) in halves";
        const uint8_t axis[8] = {0x00, 0x3C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3C};
        EXPECT_EQ(std::memcmp(v.data() + i * 48 + 40, axis, 8), 0) << "length axis (1, 0, 0, 1)";
    }
    EXPECT_EQ(Indices(), (std::vector<uint16_t>{0, 1, 2, 3})) << "no join after the only quad";

    // DurationTime 3, AlphaDuration 1, StrechDuration -1: opaque to 2 s, transparent at 3 s, then gone.
    const float dt = 0.25f;
    // A quarter second is exact in binary, so the steps land on 2 s and 3 s without rounding.
    world.dt = dt;
    // The twelfth step is at exactly 3 s, where the age equals the duration. The decal must still
    // be in the store, fully transparent; the update at 3.25 s is the one that removes it.
    for (int step = 1; step <= 12; ++step) {
        world.now = step * dt;
        manager.Update();
        ASSERT_EQ(manager.Store().Head(), decal) << world.now;
        if (world.now <= 2.0f) {
            EXPECT_EQ(decal->colour >> 24, 255u) << world.now;
        }
        EXPECT_FLOAT_EQ(decal->backWidth, 1.0f) << "no shrinking";
    }
    EXPECT_EQ(decal->colour >> 24, 0u);
    world.now += dt;
    manager.Update();
    EXPECT_EQ(manager.Store().Head(), nullptr);
    EXPECT_EQ(manager.EntityPool().used, 0);
}

TEST_F(DecalManagerTest, AFlatSurfaceSwitchesTheThreeOptionsOff) {
    MakePools();
    SplashConfigHolder splash(1);
    // Surface flags start at bit 8 of the hit's surface word, hence the shift.
    world.hit.surface = int32_t(kDecalSurfaceFlat << 8);
    DecalHitRequest request = Request(&splash.config);
    ASSERT_NE(manager.TryAddDecal(request), nullptr);
    manager.Draw();
    for (const char* name : {"Decal", "UseDecalProjection", "UseNormalDetection"})
        EXPECT_EQ(world.Option(&splash.material, name), 0u) << name;
}

// Each row spoils one condition of an otherwise good hit. Pool and store are both checked, because
// a refusal after a slot was taken would leak it without the null result showing it.
TEST_F(DecalManagerTest, RefusedHitsTakeNothingFromThePools) {
    MakePools();
    SplashConfigHolder splash(1);
    struct Case {
        const char* what;
        int32_t surface;
        bool body;
        bool loaded;
        bool hits;
    };
    const Case cases[] = {{"no-decal surface", int32_t(kDecalSurfaceNoDecal << 8), true, true, true},
                          {"unloaded bank", -1, true, false, true},
                          {"no body", -1, false, true, true},
                          {"no hit", -1, true, true, false}};
    for (const Case& c : cases) {
        world.hit.surface = c.surface;
        world.hit.body = c.body ? &body : nullptr;
        world.loadedBank = c.loaded ? Bank(1) : nullptr;
        world.hitEverything = c.hits;
        DecalHitRequest request = Request(&splash.config);
        EXPECT_EQ(manager.TryAddDecal(request), nullptr) << c.what;
        EXPECT_EQ(manager.EntityPool().used, 0) << c.what;
        EXPECT_EQ(manager.Store().Head(), nullptr) << c.what;
    }
    // No configuration given and none for the type.
    world.hit.surface = -1;
    world.hit.body = &body;
    world.loadedBank = Bank(1);
    world.hitEverything = true;
    // With the global table empty, a request that brings no configuration has nowhere to find one.
    g_SplashDecalConfigs = {};
    DecalHitRequest request = Request(nullptr);
    request.decalType = 9;
    EXPECT_EQ(manager.TryAddDecal(request), nullptr);
    // Found by type when not given.
    g_SplashDecalConfigs = {1, &splash.config};
    // Matches the holder's decal type, so the same request now succeeds.
    request.decalType = 1;
    EXPECT_NE(manager.TryAddDecal(request), nullptr);
    // The lookup writes its result back into the caller's request.
    EXPECT_EQ(request.config, &splash.config);
}

// The carrier's bank is consulted when the body is null or has no bank of its own. A body whose
// own bank is not loaded is refused even if the carrier's is loaded, as the fifth row shows.
TEST_F(DecalManagerTest, ABodyWithoutABankTakesItsCarriersBank) {
    MakePools();
    SplashConfigHolder splash(1);
    int carrier = 0, bare = 0;
    world.carrierBanks[&carrier] = Bank(2);
    struct Case {
        const char* what;
        const void* body;  // &body has bank 1, &bare none
        bool carried;
        const CResourceBank* loaded;
        bool made;
    };
    const Case cases[] = {{"bare body, carrier's bank loaded", &bare, true, Bank(2), true},
                          {"no body, carrier's bank loaded", nullptr, true, Bank(2), true},
                          {"bare body, carrier's bank not loaded", &bare, true, Bank(1), false},
                          {"bare body, no carrier", &bare, false, Bank(2), false},
                          {"the body's own bank comes first", &body, true, Bank(2), false},
                          {"the body's own bank loaded", &body, true, Bank(1), true}};
    for (const Case& c : cases) {
        world.hit.body = const_cast<void*>(c.body);
        world.hit.carrier = c.carried ? &carrier : nullptr;
        world.loadedBank = c.loaded;
        // Decals made by earlier rows stay in the pool, so each row is measured against the count
        // before it.
        const int32_t before = manager.EntityPool().used;
        DecalHitRequest request = Request(&splash.config);
        CDecal* decal = manager.TryAddDecal(request);
        EXPECT_EQ(decal != nullptr, c.made) << c.what;
        EXPECT_EQ(manager.EntityPool().used, before + (c.made ? 1 : 0)) << c.what;
    }
}

// The layer goes into the ray's filter unchanged; the separate ray layer is 7 for layer 1 and 0
// for the other two values tried.
TEST_F(DecalManagerTest, TheRequestLayerChoosesTheFilterAndLayerOneSetsTheRayLayer) {
    MakePools();
    SplashConfigHolder splash(1);
    const struct { uint32_t layer, rayLayer; } cases[] = {{15, 0}, {1, 7}, {131, 0}};
    for (const auto& c : cases) {
        world.rays.clear();
        DecalHitRequest request = Request(&splash.config);
        // Length 2 on purpose: the recorded ray must come out with length 1.
        request.direction = {0, -2, 0, 0};
        request.layer = c.layer;
        manager.TryAddDecal(request);
        ASSERT_EQ(world.rays.size(), 1u);
        EXPECT_EQ(world.rays[0].filterLayer, c.layer);
        EXPECT_EQ(world.rays[0].rayLayer, c.rayLayer);
        EXPECT_FLOAT_EQ(world.rays[0].direction.y, -1.0f) << "the direction is normalised";
    }
}

TEST_F(DecalManagerTest, ThreeQuadsAreOneStripJoinedByDegenerateIndices) {
    MakePools();
    SplashConfigHolder splash(1);
    for (int i = 0; i < 3; ++i) {
        world.hit.position = {float(i) * 3, 0, 0, 1};
        DecalHitRequest request = Request(&splash.config);
        ASSERT_NE(manager.TryAddDecal(request), nullptr);
    }
    manager.Draw();
    ASSERT_EQ(world.batch.Records().size(), 1u);
    EXPECT_EQ(world.batch.VertexCount(), 12u);
    // Each join repeats the last index of one quad and the first of the next, such as 3, 4, giving
    // triangles without area. Three quads take 3 * 4 + 2 * 2 = 16 indices. Each quad has an even
    // number of indices plus two for the join, so the winding is the same in all of them.
    EXPECT_EQ(Indices(), (std::vector<uint16_t>{0, 1, 2, 3, 3, 4, 4, 5, 6, 7, 7, 8, 8, 9, 10, 11}));
}

// A strip is drawn with one material and one flat setting, so the store keeps equal decals next to
// each other and thereby keeps the number of strips low.
TEST_F(DecalManagerTest, DecalsStayGroupedByMaterialAndFlatFlag) {
    MakePools();
    SplashConfigHolder a(1), b(2), c(3);
    auto add = [&](SplashConfigHolder& holder, int32_t surface) {
        world.hit.surface = surface;
        DecalHitRequest request = Request(&holder.config);
        CDecal* decal = manager.TryAddDecal(request);
        EXPECT_NE(decal, nullptr);
        return decal;
    };
    CDecal* a1 = add(a, -1);
    CDecal* b1 = add(b, -1);
    // Arrives after b1 yet must be linked behind a1, not at the tail.
    CDecal* a2 = add(a, -1);
    CDecal* b2 = add(b, -1);
    CDecal* c1 = add(c, -1);
    std::vector<CDecal*> order;
    for (CDecalEntity* d = manager.Store().Head(); d; d = d->liveNext)
        order.push_back(d);
    EXPECT_EQ(order, (std::vector<CDecal*>{a1, a2, b1, b2, c1})) << "A A B B + C gives A A B B C";
    manager.Draw();
    EXPECT_EQ(world.batch.Records().size(), 3u);

    // A flat and a projected decal of one material are two strips.
    manager.Store().RemoveAll();
    // The batch's records add up over successive draws, so only the difference belongs to the
    // second one.
    const size_t before = world.batch.Records().size();
    add(a, -1);
    // Added between two projected decals. Kept in order of arrival they would need three strips;
    // grouped, they need two.
    add(a, int32_t(kDecalSurfaceFlat << 8));
    add(a, -1);
    manager.Draw();
    EXPECT_EQ(world.batch.Records().size() - before, 2u);
}

// A store over a pool of 512 filled with decals born a second apart (the oldest first), without the
// reclaims that adding them one by one would run.
class DecalReclaimTest : public DecalFixture {
  protected:
    // Slots are taken and inserted by hand because Add is the call that may reclaim. Afterwards
    // decal i has age count - i, and decals[0] is the oldest.
    void Fill(int32_t count) {
        pool.Create(512);
        // Only the first pool is given; that is enough because the holder's capacity class is 0.
        store.SetPools({&pool, nullptr, nullptr});
        // Longer than any fill count used here, so no decal has outlived its duration by the time
        // Add runs.
        splash.row.durationTime = 1000.0f;
        splash.row.alphaDuration = -1.0f;
        for (int32_t i = 0; i < count; ++i) {
            CDecalEntity templ;
            templ.config = &splash.config;
            templ.material = &splash.material;
            templ.birthTime = float(i);
            CDecalEntity* decal = pool.Take();
            store.Insert(decal, templ);
            decals.push_back(decal);
        }
        world.now = float(count);
    }
    // Goes through the store's own Add, the path that checks the free slots and may reclaim before
    // taking one.
    CDecalEntity* Add() {
        CDecalEntity templ;
        templ.config = &splash.config;
        templ.material = &splash.material;
        templ.birthTime = world.now;
        return store.Add(templ);
    }
    SplashConfigHolder splash{1};
    DecalPool<CDecalEntity> pool;
    CDecalStore store;
    std::vector<CDecalEntity*> decals;
};

// The limit is 512 / 3 = 170 in whole numbers and the comparison is strict. With an unrounded
// 170.67 these 170 free slots would already count as too few.
TEST_F(DecalReclaimTest, AtAThirdFreeNothingIsReclaimed) {
    Fill(342);  // 170 free: not below a third
    ASSERT_NE(Add(), nullptr);
    for (CDecalEntity* d : decals)
        ASSERT_EQ(d->hastened, 0u);
    store.RemoveAll();
}

TEST_F(DecalReclaimTest, AtAHundredFreeTheOldestThirdKeepsPoint388OfItsLifeLeft) {
    Fill(412);  // 100 free
    ASSERT_NE(Add(), nullptr);
    // The share of remaining life falls linearly with the free slots and reaches zero at 56, a
    // third of 170 in whole numbers. With 100 free it is 44 / 113.33 = 0.388.
    const float ratio = (100.0f - 56.0f) / (2.0f * 170.0f / 3.0f);
    EXPECT_NEAR(ratio, 0.388f, 0.001f);
    // Indices 0 to 169 are the 170 oldest decals; both ends of that range are sampled.
    for (int32_t i : {0, 1, 100, 169}) {
        // Hastening shows up as an earlier birth time. Decal 0 has age 412 and 588 s left, which
        // shrinks to about 228 s.
        const float left = 1000.0f - (world.now - decals[i]->birthTime);
        EXPECT_EQ(decals[i]->hastened, 1u) << i;
        EXPECT_NEAR(left, (1000.0f - (412.0f - float(i))) * ratio, 0.05f) << i;
    }
    EXPECT_EQ(decals[170]->hastened, 0u) << "the 171st oldest is outside the third";
    EXPECT_FLOAT_EQ(decals[170]->birthTime, 170.0f);
    // Hastened decals stay in the store until they expire, so the count only grows by the new one.
    EXPECT_EQ(store.Count(), 413);
    store.RemoveAll();
}

// At 56 free the remaining share is zero, so the third is removed instead of hastened. That leaves
// 456 - 170 + 1 = 287 decals, and the list must start at the first survivor.
TEST_F(DecalReclaimTest, AtFiftySixFreeTheOldestThirdIsRemovedAtOnce) {
    Fill(456);  // 56 free
    ASSERT_NE(Add(), nullptr);
    EXPECT_EQ(pool.used, 456 - 170 + 1);
    EXPECT_EQ(store.Count(), 456 - 170 + 1);
    EXPECT_EQ(store.Head(), decals[170]) << "the oldest left is the head";
    store.RemoveAll();
    EXPECT_EQ(pool.used, 0);
}

// A third of two is 0 in whole numbers, and the free count can never be below that. A full pool
// this small therefore refuses new decals and leaves the existing ones as they are.
TEST_F(DecalManagerTest, APoolOfTwoNeverReclaimsAndRefusesTheThirdDecal) {
    MakePools(2);
    SplashConfigHolder splash(1);
    for (int i = 0; i < 2; ++i) {
        DecalHitRequest request = Request(&splash.config);
        ASSERT_NE(manager.TryAddDecal(request), nullptr);
    }
    DecalHitRequest request = Request(&splash.config);
    EXPECT_EQ(manager.TryAddDecal(request), nullptr);
    for (CDecalEntity* d = manager.Store().Head(); d; d = d->liveNext)
        EXPECT_EQ(d->hastened, 0u);
    EXPECT_EQ(manager.Store().Count(), 2);
}

TEST_F(DecalManagerTest, TheCapacityClassChoosesThePool) {
    MakePools();
    // The last argument is the capacity class: 1 draws from the fire pool and 2 from the stimulus
    // pool, while the default 0 uses the plain one.
    SplashConfigHolder fire(1, 1, 2, 1), stimulus(2, 1, 2, 2);
    DecalHitRequest r1 = Request(&fire.config), r2 = Request(&stimulus.config);
    EXPECT_EQ(manager.TryAddDecal(r1)->GetType(), 6);
    EXPECT_EQ(manager.TryAddDecal(r2)->GetType(), 7);
    EXPECT_EQ(manager.EntityFirePool().used, 1);
    EXPECT_EQ(manager.EntityStimulusPool().used, 1);
    EXPECT_EQ(manager.EntityPool().used, 0);
    // Reset hands the decals back to their own pools, whichever class they came from.
    manager.Reset();
    EXPECT_EQ(manager.EntityFirePool().used + manager.EntityStimulusPool().used, 0);
}

TEST_F(DecalManagerTest, AnUnloadedBankTakesItsDecalsAlong) {
    MakePools();
    SplashConfigHolder splash(1);
    int other = 0;
    world.banks[&other] = Bank(2);
    DecalHitRequest r1 = Request(&splash.config);
    CDecal* first = manager.TryAddDecal(r1);
    world.hit.body = &other;
    // Only one bank counts as loaded, so this is needed for the second hit to be accepted. It does
    // not remove the first decal by itself; that takes the explicit unload call below.
    world.loadedBank = Bank(2);
    DecalHitRequest r2 = Request(&splash.config);
    CDecal* second = manager.TryAddDecal(r2);
    ASSERT_TRUE(first && second);
    ASSERT_EQ(manager.Store().Head(), first);
    manager.OnOwnerUnloaded(Bank(1));
    EXPECT_EQ(manager.Store().Head(), second) << "the head moves on";
    EXPECT_EQ(manager.Store().Count(), 1);
}

// Released blocks wait on a retire list instead of becoming free at once. A plain block is free
// after two updates; a registered one needs a third, as its brush also has to be queued for
// removal.
TEST_F(DecalManagerTest, AReleasedFireBlockIsFreeOnTheSecondUpdateOrTheThirdWhenItsBrushWasRegistered) {
    CFireBrushPool fire;
    // The host has to be set before the pools are made, because each fire block gets its brush at
    // that point.
    SetFireBrushHost(&fire);
    MakePools(8, 2);
    EXPECT_EQ(manager.BrushesMade(), 2u);
    EXPECT_EQ(fire.InUse(), 2);
    for (bool registered : {false, true}) {
        CDecalFireBlock* block = manager.TakeFireBlock();
        ASSERT_NE(block, nullptr);
        ASSERT_NE(block->brush, nullptr);
        block->registered = registered;
        if (registered) fire.QueueBrushAdd(block->brush);
        // The block has a single user, so this release is the last one and retires it.
        manager.ReleaseFireBlockUser(block);
        ASSERT_EQ(manager.RetireHead(), block);
        const int freeOn = registered ? 3 : 2;
        for (int update = 1; update <= freeOn; ++update) {
            // Checked before each update, so the block must still be taken going into the final
            // one.
            EXPECT_EQ(manager.FireBlockPool().used, 1) << update;
            manager.Update();
        }
        EXPECT_EQ(manager.FireBlockPool().used, 0) << (registered ? "registered" : "plain");
        EXPECT_EQ(manager.RetireHead(), nullptr);
        EXPECT_EQ(fire.PendingRemovals().count, registered ? 1 : 0);
    }
    // Brushes stay with their blocks when a block becomes free; this call is what returns them to
    // the host.
    manager.ReleaseFireBlocks();
    EXPECT_EQ(manager.BrushesReleased(), 2u);
    EXPECT_EQ(fire.InUse(), 0) << "every brush went back";
    // The host is a local of this test, so it must be unset before the fixture's teardown runs.
    SetFireBrushHost(nullptr);
}

// A registered brush cannot be dropped until its removal has been queued, so a full queue has to
// hold the block back rather than let it be reused.
TEST_F(DecalManagerTest, AFullPendingRemovalListKeepsTheBlockRetired) {
    CFireBrushPool fire;
    SetFireBrushHost(&fire);
    MakePools(8, 1);
    // Fill the pending-removal list with other states.
    std::vector<CFireBrushState*> others;
    // Nothing drains the queue in this test, so it stays full through the updates that follow.
    while (fire.PendingRemovals().count < CFireBrushPool::kListCapacity) {
        others.push_back(fire.AllocFireBrushState());
        ASSERT_TRUE(fire.QueueBrushRemove(others.back()));
    }
    CDecalFireBlock* block = manager.TakeFireBlock();
    block->registered = 1;
    manager.ReleaseFireBlockUser(block);
    // Five updates are more than the three that free a registered block when there is room.
    for (int i = 0; i < 5; ++i)
        manager.Update();
    EXPECT_EQ(manager.RetireHead(), block) << "still waiting for room";
    // The flag stays set as long as the removal has not been queued, so a later update can try
    // again.
    EXPECT_EQ(block->registered, 1);
    // Releasing everything takes back the brush of a block that is still retired, leaving only the
    // filler states in use.
    manager.ReleaseFireBlocks();
    EXPECT_EQ(fire.InUse(), int32_t(others.size()));
    for (CFireBrushState* state : others)
        fire.FreeFireBrushState(state);
    SetFireBrushHost(nullptr);
}

// Out-of-range sizes are clamped, not rejected: a negative pool becomes empty, an oversized one
// gets kMaxPool, and the ray budget is at least 1.
TEST_F(DecalManagerTest, PoolSizesFromTheConfigurationAreChecked) {
    DecalPoolSizes sizes;
    sizes.entity = -5;
    sizes.fireBlocks = CDecalManager::kMaxPool + 1;
    sizes.rayBudget = 0;
    manager.CreatePools(sizes);
    EXPECT_EQ(manager.EntityPool().capacity, 0);
    EXPECT_EQ(manager.FireBlockPool().capacity, CDecalManager::kMaxPool);
    EXPECT_EQ(manager.RayBudget(), 1);
    // Every other pool at its size.
    EXPECT_EQ(manager.EntityFirePool().capacity, sizes.entityFire);
    EXPECT_EQ(manager.EntityStimulusPool().capacity, sizes.entityStimulus);
    EXPECT_EQ(manager.SegmentPool().capacity, sizes.segments);
    EXPECT_EQ(manager.SegmentFirePool().capacity, sizes.segmentsFire);
    EXPECT_EQ(manager.SegmentStimulusPool().capacity, sizes.segmentsStimulus);
    EXPECT_EQ(manager.DelayedPool().capacity, sizes.delayed);
    EXPECT_EQ(manager.JobPool().capacity, sizes.jobs);
    SplashConfigHolder splash(1);
    DecalHitRequest request = Request(&splash.config);
    // A pool with capacity 0 is valid and simply refuses each decal.
    EXPECT_EQ(manager.TryAddDecal(request), nullptr);
}

TEST_F(DecalManagerTest, TheNearestStimulusDecalIsFoundBehindOtherDecals) {
    MakePools();
    SplashConfigHolder plain(1), stimulus(2, 1, 2, 2);
    DecalHitRequest r1 = Request(&plain.config);
    manager.TryAddDecal(r1);
    world.hit.position = {4, 0, 0, 1};
    DecalHitRequest r2 = Request(&stimulus.config);
    auto* s = static_cast<CDecalEntityStimulis*>(manager.TryAddDecal(r2));
    ASSERT_NE(s, nullptr);
    // The plain decal is at the head, so the search has to walk past it.
    ASSERT_NE(manager.Store().Head(), s);
    EXPECT_EQ(manager.FindNearestStimulusDecal({0, 0, 0, 1}), nullptr) << "no stimulus posted";
    // A running countdown is what makes the decal count as having a stimulus.
    s->stimulus.countdown = 0.5f;
    EXPECT_EQ(manager.FindNearestStimulusDecal({0, 0, 0, 1}), s);
    // Another stimulus decal 1 away cannot be placed; 3 away it can.
    CDecalEntityStimulis candidate;
    // The placed decal is at x = 4, so this is 1 away and refused, while x = 7 below is 3 away and
    // accepted. The required spacing is somewhere between the two.
    candidate.worldPosition = {5, 0, 0, 1};
    EXPECT_FALSE(manager.RegisterStimulusDecal(&candidate));
    candidate.worldPosition = {7, 0, 0, 1};
    EXPECT_TRUE(manager.RegisterStimulusDecal(&candidate));
}

}  // namespace
