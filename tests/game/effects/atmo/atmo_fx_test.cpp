// The atmospheric effects over a recording world and recording effects: the band of the frame and its
// special zones, the spawn ray, the zones and portal cells that refuse a point, the FX switch, the
// second bind, the switches and StopAll, and the setups read from a data node.
#include "game/effects/atmo/atmo_fx.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/platform/math/gameplay_math.h"
#include "game/objects/fx_resource.h"
#include "game/world/zones/zone.h"
#include "tests/game/objects/fake_fx.h"
#include "tests/game/objects/objects_fixture.h"

namespace zorva::test {
namespace {

// A zone of one box, w x h x l, centred on (x, 0, z).
struct BoxZone {
    // matrixInv takes a world point into the box's own space, hence the negated centre. The sphere
    // and the bounds are far larger than the box, so for points near the scene the volume alone
    // decides.
    BoxZone(float x, float z, float w, float h, float l) {
        volume.matrixInv = kMat44Identity;
        volume.matrixInv.r[3] = {-x, 0, -z, 1};
        volume.width = w, volume.height = h, volume.length = l;
        // The zone points at its sibling member. A copied BoxZone would still refer to the first
        // one's volume, so build it where it is used.
        zone.inclusive = &volume, zone.inclusiveCount = 1;
        zone.sphereRadius = 1000.0f;
        zone.boxMin = {-1000, -1000, -1000, 1};
        zone.boxMax = {1000, 1000, 1000, 1};
        zone.props = kZoneActiveAtStart | kZoneActive;
    }
    ZoneVolume volume;
    CZone zone;
};

// Flat ground at y = 0 everywhere; the rays are kept. Portal cells are boxes in x and z.
struct RecordingWorld : CAtmoFxWorld {
    struct Ray {
        Vec4 from, direction;
        float length;
        uint32_t layer;
    };
    struct Cell {
        float x0, z0, x1, z1;
    };
    bool HandleFogPatches() const override { return fogOn; }
    bool HandleLeaves() const override { return leavesOn; }
    // The position is written even without a hero; the return value says whether it counts.
    bool HeroPosition(Vec4& position) const override {
        position = hero;
        return heroExists;
    }
    Vec4 CameraPosition() const override { return camera; }
    bool CastRay(const Vec4& from, const Vec4& direction, float length, uint32_t layer,
                 Vec4& hit) const override {
        // Recorded before the hit is decided, so rays that miss are counted as well.
        rays.push_back({from, direction, length, layer});
        // The ray is taken as going straight down, whatever its direction. From 9 with length 10
        // it ends at -1 and hits; from 11 it ends at 1 and misses.
        if (!ground || from.y < 0.0f || from.y - length > 0.0f) return false;
        hit = {from.x, 0.0f, from.z, 1.0f};
        return true;
    }
    bool InPortalCell(const Vec4& p) const override {
        for (const Cell& c : cells)
            if (p.x >= c.x0 && p.x <= c.x1 && p.z >= c.z0 && p.z <= c.z1) return true;
        return false;
    }
    float InGameTimeStep() const override { return step; }

    bool fogOn = true, leavesOn = true, heroExists = true, ground = true;
    Vec4 hero = {10, 0, 20, 1}, camera = {10, 1.5f, 20, 1};
    float step = 0.1f;
    std::vector<Cell> cells;
    mutable std::vector<Ray> rays;
};

// maxInstances sizes the channel's slots, while defaults is how many of them the ordinary band
// fills. With 16 and 8, half the slots are never placed.
SAtmoFxSetup RingSetup(const CFxResource* fx, int32_t maxInstances, int32_t defaults) {
    SAtmoFxSetup setup;
    setup.minDistance = 3;
    setup.maxDistance = 6;
    setup.minAltitude = 0.3f;
    setup.maxAltitude = 1.0f;
    setup.maxInstances = maxInstances;
    setup.defaultInstances = defaults;
    setup.fx = fx;
    return setup;
}

class AtmoFxTest : public ::testing::Test {
  protected:
    AtmoFxTest() {
        SetAtmoFxWorld(&world);
        // A fixed seed makes the random ring points the same on each run.
        SeedRand15(7);
    }
    // A channel holds a pointer to its setup, so both are unbound while the setups and the world
    // still exist. This runs for tests that bound one channel or none, so Unbind has to accept a
    // setup that is not bound.
    ~AtmoFxTest() override {
        manager.Unbind(fogSetup, EAtmoChannel::kFogPatches);
        manager.Unbind(leavesSetup, EAtmoChannel::kLeaves);
        SetAtmoFxWorld(nullptr);
    }
    // The order matters: pass 3 places the slots and starts the effect, then pass 4 ticks it and
    // runs the timers down. After placing alone 8 slots are in use; after the tick it is all 16.
    void Frame() {
        manager.UpdatePass3();
        manager.UpdatePass4();
    }
    // Measured in the ground plane from the camera, not the hero: the ring is centred on the
    // camera.
    float Distance(const Vec4& p) const { return std::hypot(p.x - world.camera.x, p.z - world.camera.z); }

    FakeFxManager effects;
    RecordingWorld world;
    CFxResource fogFx, otherFx;
    SAtmoFxSetup fogSetup = RingSetup(&fogFx, 16, 8);
    SAtmoFxSetup leavesSetup = RingSetup(&fogFx, 16, 8);
    // Declared last, so it is destroyed first, while the effects, the world and the setups it
    // refers to are still there.
    CAtmoFxManager manager;
};

TEST_F(AtmoFxTest, TheFirstFramePlacesTheDefaultCountInTheRingOnTheGround) {
    manager.Bind(fogSetup, EAtmoChannel::kFogPatches);
    ASSERT_EQ(manager.fog.capacity, 16);
    Frame();
    // One effect serves the whole channel; the 16 slots are instances of it.
    ASSERT_EQ(effects.effects.size(), 1u);
    EXPECT_TRUE(manager.fog.set.IsRunning());
    // Ticked: all 16 slots in use; the first 8 were placed (timers start at 0).
    EXPECT_EQ(manager.fog.set.Used(), 16);
    for (int32_t i = 0; i < 8; ++i) {
        const Vec4& p = manager.fog.set.Position(i);
        EXPECT_TRUE(manager.fog.set.Active(i)) << i;
        EXPECT_GE(Distance(p), 3.0f - 1e-4f) << i;
        EXPECT_LE(Distance(p), 6.0f + 1e-4f) << i;
        // The ground is at 0, so the height above it is the altitude drawn.
        EXPECT_GE(p.y, 0.3f - 1e-5f) << i;
        EXPECT_LE(p.y, 1.0f + 1e-5f) << i;
        EXPECT_EQ(manager.fog.set.Alpha(i), 255) << i;
    }
    for (int32_t i = 8; i < 16; ++i)
        EXPECT_FALSE(manager.fog.set.Active(i)) << "slot " << i << " was never placed";
}

TEST_F(AtmoFxTest, TheSpawnRayStartsTwoMetresAboveTheRingPointAndGoesDownTenOnLayerNine) {
    manager.Bind(fogSetup, EAtmoChannel::kFogPatches);
    // Moved away from the hero, who stays at (10, 0, 20), so a ring centred on the wrong one of
    // the two would fail the distances below.
    world.camera = {-4, 7, 2, 1};
    manager.UpdateFogPatches();
    ASSERT_EQ(world.rays.size(), 8u);
    for (const RecordingWorld::Ray& ray : world.rays) {
        EXPECT_EQ(ray.layer, 9u);
        EXPECT_FLOAT_EQ(ray.length, 10.0f);
        EXPECT_FLOAT_EQ(ray.direction.x, 0.0f);
        EXPECT_FLOAT_EQ(ray.direction.y, -1.0f);
        EXPECT_FLOAT_EQ(ray.direction.z, 0.0f);
        EXPECT_FLOAT_EQ(ray.from.y, 9.0f) << "camera height + 2";
        const float r = std::hypot(ray.from.x + 4, ray.from.z - 2);
        EXPECT_GE(r, 3.0f - 1e-4f);
        EXPECT_LE(r, 6.0f + 1e-4f);
    }
    // The ground at 0 is 9 below the ray's start: a hit.
    EXPECT_EQ(manager.fog.ActiveCount(), 8);
    // Ten metres down from 2 above a camera 9 over the ground reach nothing: every slot goes inactive.
    world.camera.y = 9;
    world.rays.clear();
    // The first manager is left alone with its placed slots. A new one starts with its timers at 0
    // and has to place all 8 from the raised camera.
    CAtmoFxManager fresh;
    SAtmoFxSetup other = RingSetup(&fogFx, 16, 8);
    fresh.Bind(other, EAtmoChannel::kFogPatches);
    fresh.UpdateFogPatches();
    // A refused slot still counts as used; it is merely inactive. The two counts therefore answer
    // different questions.
    EXPECT_EQ(fresh.fog.set.Used(), 8);
    EXPECT_EQ(fresh.fog.ActiveCount(), 0);
    // The fixture's destructor unbinds its own manager only, so local managers and setups are
    // released by hand.
    fresh.Unbind(other, EAtmoChannel::kFogPatches);
}

TEST_F(AtmoFxTest, AReversedRingIsTakenBetweenItsBoundsEitherWay) {
    // Data may give the bounds in either order; the draw falls between them and is neither refused
    // nor pinned to one end.
    fogSetup.minDistance = 6;
    fogSetup.maxDistance = 3;
    fogSetup.minAltitude = 1.0f;
    fogSetup.maxAltitude = 0.3f;
    manager.Bind(fogSetup, EAtmoChannel::kFogPatches);
    manager.UpdateFogPatches();
    for (int32_t i = 0; i < 8; ++i) {
        const Vec4& p = manager.fog.set.Position(i);
        EXPECT_GE(Distance(p), 3.0f - 1e-4f) << i;
        EXPECT_LE(Distance(p), 6.0f + 1e-4f) << i;
        EXPECT_GE(p.y, 0.3f - 1e-5f) << i;
        EXPECT_LE(p.y, 1.0f + 1e-5f) << i;
    }
}

TEST_F(AtmoFxTest, APointInAPortalCellOrTheForbiddenZoneGoesInactive) {
    struct Case {
        const char* what;
        bool cells, forbidden;
    } cases[] = {{"portal cell around the camera", true, false}, {"forbidden zone", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Centred on the camera and far wider than the ring's outer radius of 6, so each point
        // drawn is refused whatever the random numbers are.
        BoxZone forbidden(10, 20, 40, 40, 40);
        SAtmoFxSetup setup = RingSetup(&fogFx, 16, 8);
        if (c.forbidden) setup.forbiddenZone = &forbidden.zone;
        world.cells.clear();
        // Reaches 10 from the camera on each side in x and z, again covering the whole ring of 6.
        if (c.cells) world.cells.push_back({0, 10, 20, 30});
        CAtmoFxManager local;
        local.Bind(setup, EAtmoChannel::kFogPatches);
        local.UpdateFogPatches();
        EXPECT_EQ(local.fog.set.Used(), 8);
        EXPECT_EQ(local.fog.ActiveCount(), 0);
        local.Unbind(setup, EAtmoChannel::kFogPatches);
    }
}

TEST_F(AtmoFxTest, ASpecialZoneOfFiveHundredIsHeldToTheMaximumOfTwoHundredAndFifty) {
    BoxZone special(10, 20, 4, 4, 4);
    fogSetup = RingSetup(&fogFx, 250, 10);
    SAtmoFxSpecialZone zone;
    zone.zone = &special.zone;
    zone.minDistance = 1, zone.maxDistance = 2, zone.minAltitude = 0, zone.maxAltitude = 0;
    zone.instances = 500;
    zone.alphaFactor = 0.5f;
    fogSetup.specialZones.push_back(zone);
    // The hero's position picks the band, although the ring is then drawn around the camera. The
    // flag says whether the zone's alpha factor applies, which it does for fog and not for leaves.
    const SAtmoFxBand band = CAtmoFxManager::MakeBand(fogSetup, world.hero, true);
    EXPECT_EQ(band.count, 250);
    EXPECT_FLOAT_EQ(band.alpha, 0.5f);
    EXPECT_EQ(band.fx, &fogFx) << "a special zone without an effect keeps the setup's";
    EXPECT_FLOAT_EQ(CAtmoFxManager::MakeBand(fogSetup, world.hero, false).alpha, 1.0f)
        << "leaves keep their alpha";
    manager.Bind(fogSetup, EAtmoChannel::kFogPatches);
    manager.UpdateFogPatches();
    EXPECT_EQ(manager.fog.set.Used(), 250);
    // 0.5 x 255 is 127.5, and the fraction is dropped rather than rounded up.
    EXPECT_EQ(manager.fog.set.Alpha(0), 127) << "trunc(0.5 x 255)";
    // The zone's ring of 1 to 2 replaces the setup's 3 to 6 outright, as no point of the setup's
    // ring could be this close.
    EXPECT_LE(Distance(manager.fog.set.Position(0)), 2.0f + 1e-4f);
    // Outside the zone the setup's own band holds.
    world.hero = {100, 0, 100, 1};
    EXPECT_EQ(CAtmoFxManager::MakeBand(fogSetup, world.hero, true).count, 10);
}

TEST_F(AtmoFxTest, FogInItsDisableZonePlacesNothingNewAndLeavesVanishAtOnce) {
    BoxZone disable(10, 20, 4, 4, 4);
    fogSetup.disableZone = &disable.zone;
    leavesSetup.disableZone = &disable.zone;
    // The camera stays inside the disable zone throughout. The channels still place their 8 here,
    // so it is the hero's position that counts.
    world.hero = {100, 0, 100, 1};
    manager.Bind(fogSetup, EAtmoChannel::kFogPatches);
    manager.Bind(leavesSetup, EAtmoChannel::kLeaves);
    Frame();
    ASSERT_EQ(manager.fog.ActiveCount(), 8);
    ASSERT_EQ(manager.leaves.ActiveCount(), 8);
    world.hero = {10, 0, 20, 1};
    world.rays.clear();
    Frame();
    // The fog's timers ran out (no lifetime without particles), so its slots were placed again, inactive.
    EXPECT_EQ(manager.fog.ActiveCount(), 0);
    EXPECT_TRUE(manager.fog.set.IsRunning()) << "fog keeps its effect";
    EXPECT_TRUE(world.rays.empty()) << "no point is drawn while generation is blocked";
    EXPECT_EQ(manager.leaves.set.Used(), 16) << "the tick marks every slot in use";
    EXPECT_EQ(manager.leaves.ActiveCount(), 0);
    // Either state will do: the effect is already gone, or it is on its way out.
    EXPECT_FALSE(manager.leaves.set.IsRunning() && !manager.leaves.set.IsStopping()) << "stopped at once";
}

TEST_F(AtmoFxTest, TheFxSwitchWaitsUntilTheRunningEffectHasEnded) {
    BoxZone special(10, 20, 4, 4, 4);
    SAtmoFxSpecialZone zone;
    zone.zone = &special.zone;
    zone.instances = 8;
    // A zone may bring its own effect. Entering it then means changing the effect of the whole
    // channel, not just the number of slots.
    zone.fx = &otherFx;
    fogSetup.specialZones.push_back(zone);
    world.hero = {100, 0, 100, 1};
    manager.Bind(fogSetup, EAtmoChannel::kFogPatches);
    Frame();
    ASSERT_EQ(effects.effects.size(), 1u);
    EXPECT_EQ(manager.fog.currentFx, &fogFx);
    world.hero = {10, 0, 20, 1};
    Frame();
    EXPECT_EQ(effects.effects.size(), 1u) << "no second effect while the first runs";
    // The old effect is asked to fade, and currentFx goes on naming it until the new one really
    // starts.
    EXPECT_EQ(effects.Last().fadeStops, 1);
    EXPECT_EQ(manager.fog.currentFx, &fogFx);
    Frame();
    EXPECT_EQ(effects.effects.size(), 1u) << "a stopping effect is left to end";
    // Plays the end of the fade by hand. The next frame finds the channel free and starts the
    // zone's effect.
    effects.Last().Finish();
    Frame();
    ASSERT_EQ(effects.effects.size(), 2u);
    EXPECT_EQ(manager.fog.currentFx, &otherFx);
    EXPECT_TRUE(manager.fog.set.IsRunning());
    EXPECT_NE(effects.Last().flags & kFxUnsortedDraw, 0u);
}

TEST_F(AtmoFxTest, ASecondBindLeavesTheChannelWithoutSetup) {
    SAtmoFxSetup second = RingSetup(&otherFx, 4, 2);
    manager.Bind(fogSetup, EAtmoChannel::kFogPatches);
    Frame();
    ASSERT_EQ(manager.fogSetup, &fogSetup);
    // Binding to a channel that is taken releases the first setup without putting the second in
    // its place, so a third call is needed to fill it.
    manager.Bind(second, EAtmoChannel::kFogPatches);
    EXPECT_EQ(manager.fogSetup, nullptr);
    EXPECT_EQ(manager.fog.capacity, 0);
    EXPECT_EQ(manager.fog.set.Capacity(), 0);
    // The fake marks a destroyed effect with serial 0.
    EXPECT_EQ(effects.effects[0]->serial, 0u) << "the effect was released";
    world.rays.clear();
    Frame();
    EXPECT_TRUE(world.rays.empty());
    // A bind after that takes the channel again.
    manager.Bind(second, EAtmoChannel::kFogPatches);
    EXPECT_EQ(manager.fogSetup, &second);
    // second is local to this test while the manager outlives it, so it must be unbound before the
    // test returns.
    manager.Unbind(second, EAtmoChannel::kFogPatches);
    // The setup itself is changed, so its effect has to be filled in again before it can be bound
    // anew.
    EXPECT_EQ(second.fx, nullptr) << "unbinding clears the references";
}

TEST_F(AtmoFxTest, TheSwitchesGateSpawnAndTickAndStopAllStopsBoundChannels) {
    manager.Bind(fogSetup, EAtmoChannel::kFogPatches);
    world.fogOn = false;
    Frame();
    EXPECT_TRUE(effects.effects.empty());
    // A tick would have put all 16 slots in use, so 0 shows that the switch holds back pass 4 as
    // well as the placing.
    EXPECT_EQ(manager.fog.set.Used(), 0);
    world.fogOn = true;
    world.heroExists = false;
    Frame();
    EXPECT_TRUE(effects.effects.empty()) << "nothing happens without a hero";
    world.heroExists = true;
    Frame();
    ASSERT_EQ(effects.effects.size(), 1u);
    // The slots are emptied at once, but the effect only fades and has to finish before another
    // can start. The channel stays bound, so no new Bind is needed for that.
    manager.StopAll();
    EXPECT_EQ(manager.fog.set.Used(), 0);
    EXPECT_EQ(effects.Last().fadeStops, 1);
    effects.Last().Finish();
    Frame();
    EXPECT_EQ(effects.effects.size(), 2u) << "the channel starts its effect again";
}

TEST_F(AtmoFxTest, TheEnginesEndStopsTheChannelsAndEndsTheirEffectsAtOnce) {
    manager.Bind(fogSetup, EAtmoChannel::kFogPatches);
    Frame();
    ASSERT_EQ(effects.effects.size(), 1u);
    // Goes further than StopAll: after the fade request the effect is destroyed right away, with
    // no wait for Finish, and the set's handle is cleared so it does not point at a dead instance.
    manager.OnEngineDestroy();
    EXPECT_EQ(manager.fog.set.Used(), 0);
    EXPECT_EQ(effects.Last().fadeStops, 1);
    EXPECT_EQ(effects.Last().serial, 0u) << "destroyed while the effect library still exists";
    EXPECT_EQ(manager.fog.set.Handle().instance, nullptr);
}

TEST_F(AtmoFxTest, TimersCountDownByTheGameStepAndAPlaceWaitsForItsTimer) {
    manager.Bind(fogSetup, EAtmoChannel::kFogPatches);
    manager.fog.lifeMin = 3.0f;
    manager.fog.lifeMax = 5.0f;
    // The effect is started by hand and currentFx made to match, so the update finds the right
    // effect running and draws timers from the life range set above.
    manager.fog.currentFx = &fogFx;
    ASSERT_TRUE(manager.fog.set.Start(&fogFx));
    manager.UpdateFogPatches();
    for (int32_t i = 0; i < 8; ++i) {
        EXPECT_GE(manager.fog.timers[size_t(i)], 3.0f) << i;
        EXPECT_LE(manager.fog.timers[size_t(i)], 5.0f) << i;
    }
    const float before = manager.fog.timers[0];
    world.step = 0.25f;
    manager.UpdatePass4();
    EXPECT_FLOAT_EQ(manager.fog.timers[0], before - 0.25f);
    // Slot 15 was never placed, so its timer went from 0 to -0.25. Timers are not held at zero.
    EXPECT_FLOAT_EQ(manager.fog.timers[15], -0.25f) << "every slot's timer runs";
    world.rays.clear();
    manager.UpdateFogPatches();
    // The 8 slots of the band have at least 3 - 0.25 = 2.75 left. Slots 8 to 15 are below zero but
    // lie outside the band's count, so they draw nothing.
    EXPECT_TRUE(world.rays.empty()) << "no slot of the band ran out";
}

TEST(AtmoFxSetupRead, TheKeysAndTheChannelsDefaults) {
    // The altitudes, the default count and the disable zone are left out on purpose. Fog and
    // leaves read this same node, so the values that differ between them are each channel's own
    // defaults.
    std::vector<uint8_t> full = ItemTree(R"(
        {"name": "GenerationMinDistance", "type": "FLOAT", "value": 3},
        {"name": "GenerationMaxDistance", "type": "FLOAT", "value": 6},
        {"name": "MaxFxInstances", "type": "SINT32", "value": 16},
        {"name": "Fx", "type": "UINT64", "value": 77},
        {"name": "FxForbiddenInZone", "type": "UINT64", "value": 5},
        {"name": "SpecialZones", "type": "Z", "array": true, "values": [
            {"children": [{"name": "InZone", "type": "UINT64", "value": 9},
                          {"name": "NbFxInstances", "type": "SINT32", "value": 40},
                          {"name": "AlphaFactor", "type": "FLOAT", "value": 0.25}]}]})");
    const oxXMBNode node = oxXMBNode::InitFromBuffer(full.data(), full.size());
    SAtmoFxSetup fog;
    fog.ReadFogPatches(node);
    EXPECT_FLOAT_EQ(fog.minDistance, 3);
    EXPECT_FLOAT_EQ(fog.maxDistance, 6);
    EXPECT_FLOAT_EQ(fog.minAltitude, 0.5f);
    EXPECT_FLOAT_EQ(fog.maxAltitude, 1.5f);
    EXPECT_EQ(fog.maxInstances, 16);
    // Reading does not hold this default to the maximum of 16 read beside it.
    EXPECT_EQ(fog.defaultInstances, 150);
    EXPECT_EQ(fog.fxId, 77u);
    EXPECT_EQ(fog.forbiddenZoneId, 5u);
    EXPECT_EQ(fog.disableZoneId, 0u);
    ASSERT_EQ(fog.specialZones.size(), 1u);
    EXPECT_EQ(fog.specialZones[0].zoneId, 9u);
    EXPECT_EQ(fog.specialZones[0].instances, 40);
    EXPECT_FLOAT_EQ(fog.specialZones[0].maxDistance, 45.0f);
    EXPECT_FLOAT_EQ(fog.specialZones[0].alphaFactor, 0.25f);
    SAtmoFxSetup leaves;
    leaves.ReadLeaves(node);
    EXPECT_FLOAT_EQ(leaves.minAltitude, 2.0f);
    EXPECT_FLOAT_EQ(leaves.maxAltitude, 5.0f);
    EXPECT_EQ(leaves.defaultInstances, 30);
    ASSERT_EQ(leaves.specialZones.size(), 1u);
    EXPECT_FLOAT_EQ(leaves.specialZones[0].alphaFactor, 1.0f) << "leaves read no alpha factor";
    EXPECT_FLOAT_EQ(leaves.specialZones[0].maxDistance, 10.0f);
    // Read again from a node without special zones, the setup has none.
    std::vector<uint8_t> bare = ItemTree(R"({"name": "MaxFxInstances", "type": "SINT32", "value": 4})");
    // A second read starts from the defaults again: the effect id, absent from this node, goes
    // back to 0 instead of keeping the 77.
    leaves.ReadLeaves(oxXMBNode::InitFromBuffer(bare.data(), bare.size()));
    EXPECT_TRUE(leaves.specialZones.empty());
    EXPECT_EQ(leaves.fxId, 0u);
    EXPECT_EQ(leaves.maxInstances, 4);
}

TEST(AtmoFxManagerSlot, TheManagerHasItsSlotAndStaysStillWhilePaused) {
    // Checks the global manager, not one made by a fixture.
    EXPECT_EQ(g_AtmoFxManager.Id(), 33u);
    EXPECT_STREQ(g_AtmoFxManager.Name(), "g_AtmoFxManager");
    EXPECT_FALSE(g_AtmoFxManager.RunsWhilePaused());
    EXPECT_FALSE(g_AtmoFxManager.HasClientLists());
}

TEST_F(AtmoFxTest, ABoundChannelHandsItsSetTheTwoCallbackRecords) {
    manager.Bind(fogSetup, EAtmoChannel::kFogPatches);
    // Bind alone fills in both records: no frame has run and no effect has started yet.
    EXPECT_EQ(manager.fog.set.Callback(0).kind, 5);
    EXPECT_EQ(manager.fog.set.Callback(0).subKind, 1);
    EXPECT_EQ(manager.fog.set.Callback(1).kind, 5);
    EXPECT_EQ(manager.fog.set.Callback(1).subKind, 2);
}

TEST(AtmoFxBind, ACountTooLargeForItsArraysMakesNoInstances) {
    CAtmoFxManager manager;
    CFxResource fx;
    // At 4 bytes a timer, 2^30 slots need 2^32 bytes, one more than a 32-bit size can express.
    SAtmoFxSetup setup = RingSetup(&fx, 1 << 30, 8);
    manager.Bind(setup, EAtmoChannel::kLeaves);
    // The setup holds the channel even though it got no slots, so it still has to be unbound like
    // any other.
    EXPECT_EQ(manager.leavesSetup, &setup);
    EXPECT_EQ(manager.leaves.capacity, 0);
    EXPECT_TRUE(manager.leaves.timers.empty());
    manager.Unbind(setup, EAtmoChannel::kLeaves);
    EXPECT_EQ(manager.leavesSetup, nullptr);
}

}  // namespace
}  // namespace zorva::test
