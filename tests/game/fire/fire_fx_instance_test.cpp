// Fire effect holders: the emission volume, zone setters and their bounds, follow points, the zones'
// placement transforms, the heat and sprite scale pairs, the distance's fade and size, the sound boxes
// and a holder refused for want of memory.
#include "game/fire/fire_fx_instance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Centred on the origin with a volume of 1, so a volume of 12 below cannot have come from the box.
const Vec4 kUnit[2] = {{-0.5f, -0.5f, -0.5f, 1.0f}, {0.5f, 0.5f, 0.5f, 1.0f}};

class FireFxInstanceTest : public ::testing::Test {
  protected:
    // The hooks are set for the whole program and outlive the holder a test makes. Putting empty
    // ones back keeps one test's camera or memory answer from reaching the next.
    ~FireFxInstanceTest() override { SetFireFxHooks({}); }
};

TEST_F(FireFxInstanceTest, TheEmissionVolumeIsTheZoneCountForDotsElseTheBoxVolume) {
    CFireFxInstance dots, box;
    // The third argument selects the shape; 7 is the dots, whose volume is the number of zones
    // given here.
    ASSERT_TRUE(dots.Init(12, kUnit, 7, false, 0, 0, false));
    EXPECT_FLOAT_EQ(dots.EmissionVolume(), 12.0f);
    // No height in y: the volume is 2 * 1 * 3 = 6. Multiplying the raw extents would give 0.
    const Vec4 flat[2] = {{0, 0, 0, 1}, {2, 0, 3, 1}};
    ASSERT_TRUE(box.Init(4, flat, 1, false, 0, 0, false));
    EXPECT_FLOAT_EQ(box.EmissionVolume(), 6.0f) << "a zero extent counts as 1";
    // Init reserves room but puts no zone to use. The reserved zones already hold starting values,
    // as the checks on Zone(3) show.
    EXPECT_EQ(box.ZoneCount(), 0u);
    EXPECT_EQ(box.Zone(3).dirty, 1);
    EXPECT_FLOAT_EQ(box.Zone(3).follow.x, 1.0f);
    EXPECT_FLOAT_EQ(box.Zone(3).follow.y, 0.0f);
}

TEST_F(FireFxInstanceTest, ZoneSettersRefuseAnIndexBeyondTheCapacity) {
    CFireFxInstance fx;
    ASSERT_TRUE(fx.Init(4, kUnit, 1, false, 0, 0, false));
    // With a capacity of 4 the last valid index is 3. A refused call must also leave the count
    // alone.
    EXPECT_FALSE(fx.SetPointZone(4, {1, 2, 3, 1}, true, 200));
    EXPECT_FALSE(fx.SetMatrixZone(5, kMat44Identity, kUnit, {0, 0, 0, 1}));
    EXPECT_EQ(fx.ZoneCount(), 0u);
    // Setting a zone raises the count to its index plus one, so zones 0 and 1 are now counted
    // although nothing was set in them.
    EXPECT_TRUE(fx.SetPointZone(2, {1, 2, 3, 1}, true, 200));
    EXPECT_EQ(fx.ZoneCount(), 3u);
    EXPECT_FLOAT_EQ(fx.Zone(2).centre.y, 2.0f);
    EXPECT_EQ(fx.Zone(2).opacity, 200);
    // A count above the capacity is cut down to it, and the zones start again at full opacity.
    fx.ResetZonesForCount(9);
    EXPECT_EQ(fx.ZoneCount(), 4u);
    EXPECT_EQ(fx.Zone(0).opacity, 255);
}

TEST_F(FireFxInstanceTest, AFollowPointStaysWhileItsTargetIsNearAndSnapsWhenFar) {
    // The first two rows close in on the limit: a squared distance of 2.89 keeps the point and
    // 3.0625 does not. The fourth is distance zero.
    const struct {
        Vec4 target;
        bool kept;
    } kCases[] = {{{1.0f, 1.7f, 1.0f, 0.0f}, true},     // squared distance 2.89
                  {{1.0f, 1.75f, 1.0f, 0.0f}, false},   // 3.06
                  {{2.0f, 0.0f, 2.0f, 0.0f}, true},     // 2.0
                  {{1.0f, 0.0f, 1.0f, 0.0f}, true},     // the same point
                  {{-1.0f, 0.0f, 1.0f, 0.0f}, false}};  // 4.0
    for (const auto& c : kCases) {
        // A fresh zone for each row, since the call may write to the follow point it is given.
        CFireFxZone zone;
        zone.follow = {1.0f, 0.0f, 1.0f, 0.0f};
        CFireFxInstance::MoveFollowPoint(zone, c.target);
        // Exact comparison is intended: a kept point must not have moved at all, not even slightly
        // towards the target.
        const bool kept = zone.follow.x == 1.0f && zone.follow.y == 0.0f && zone.follow.z == 1.0f;
        EXPECT_EQ(kept, c.kept) << c.target.x << ", " << c.target.y << ", " << c.target.z;
    }
}

TEST_F(FireFxInstanceTest, ZoneTransformsByShape) {
    CFireFxInstance fx;
    ASSERT_TRUE(fx.Init(2, kUnit, 1, false, 0, 0, false));
    CFireFxZone zone;
    zone.minimum = {0, 0, 0, 1};
    zone.maximum = {2, 3, 4, 1};
    // The centre is stored separately from the corners, and the transform's last row takes its
    // position from it.
    zone.centre = {1, 1.5f, 2, 1};
    int32_t code = 0;
    Mat44 m = fx.ZoneTransform(zone, code, 0.0f);
    EXPECT_EQ(code, 1);
    EXPECT_FLOAT_EQ(m.r[1].y, 3.0f);
    EXPECT_FLOAT_EQ(m.r[3].z, 2.0f);
    // Flat in x: turned a quarter about z, so that the placement's first axis carries the height.
    zone.maximum.x = 0.0f;
    m = fx.ZoneTransform(zone, code, 0.0f);
    EXPECT_EQ(code, 6);
    // The tolerance is there because a quarter turn computed in floats leaves tiny remainders
    // where exact zeros belong.
    EXPECT_NEAR(m.r[0].y, 3.0f, 1e-5f);
    EXPECT_NEAR(m.r[1].y, 0.0f, 1e-5f);
    EXPECT_NEAR(m.r[2].z, 4.0f, 1e-5f);
    zone.point = 1;
    m = fx.ZoneTransform(zone, code, 0.0f);
    EXPECT_EQ(code, 6);
    EXPECT_FLOAT_EQ(m.r[0].x, 0.0f);
    EXPECT_FLOAT_EQ(m.r[3].y, 1.5f);
    CFireFxInstance dots;
    ASSERT_TRUE(dots.Init(2, kUnit, 7, false, 0, 0, false));
    zone.point = 0;
    // The third argument is the jitter's reach, so x and z are checked to lie within 0.25 of the
    // centre instead of at one value.
    m = dots.ZoneTransform(zone, code, 0.25f);
    EXPECT_EQ(code, 7);
    EXPECT_LE(std::fabs(m.r[3].x - 1.0f), 0.25f);
    EXPECT_FLOAT_EQ(m.r[3].y, 1.5f) << "the jitter moves x and z only";
    EXPECT_LE(std::fabs(m.r[3].z - 2.0f), 0.25f);
}

TEST_F(FireFxInstanceTest, AHeatEmitterIsScaledAtFourZonesOnly) {
    CFireFxInstance fx;
    ASSERT_TRUE(fx.Init(9, kUnit, 1, false, 0, 0, false));
    for (uint32_t i = 0; i < 9; ++i)
        ASSERT_TRUE(fx.SetMatrixZone(i, kMat44Identity, kUnit, {0, 0, 0, 1}));
    CFireFxEmitterInfo heat;
    heat.heat = true;
    fx.UpdateWithZones(nullptr, &heat, 1);
    for (uint32_t i = 0; i < 9; ++i) {
        // Of nine zones these are the first, 9 / 4 = 2, 9 / 2 = 4 and the last. Zone 6 is not
        // among them, so the spacing is uneven.
        const bool scaled = i == 0 || i == 2 || i == 4 || i == 8;
        EXPECT_FLOAT_EQ(fx.PlacementB(i).scaleX, scaled ? 1.0f : 0.0f) << i;
        EXPECT_FLOAT_EQ(fx.PlacementB(i).scaleY, scaled ? 1.0f : 0.0f) << i;
    }
    // A sprite emitter with "ScaleX" takes the follow point's x at every zone, in array A.
    CFireFxEmitterInfo sprite;
    sprite.sprite = true;
    sprite.scaleX = 3.0f;
    // The follow x differs from the emitter's scaleX of 3 so that the result shows which one was
    // used. The y scale must stay 1 even though the follow y is 0.
    fx.Zone(5).follow = {0.5f, 0.0f, 0.0f, 0.0f};
    fx.UpdateWithZones(nullptr, &sprite, 1);
    EXPECT_FLOAT_EQ(fx.PlacementA(5).scaleX, 0.5f);
    EXPECT_FLOAT_EQ(fx.PlacementA(5).scaleY, 1.0f);
    EXPECT_EQ(fx.PlacementA(5).flags & 17u, 17u);
}

TEST_F(FireFxInstanceTest, FarFiresFadeAndGrowNearOnesDoNot) {
    EXPECT_FLOAT_EQ(CFireFxInstance::LodOpacity(60.0f), 0.25f);
    EXPECT_FLOAT_EQ(CFireFxInstance::LodOpacity(500.0f), 0.25f);
    EXPECT_FLOAT_EQ(CFireFxInstance::SizeScale(60.0f, true), std::sqrt(2.0f));
    EXPECT_FLOAT_EQ(CFireFxInstance::SizeScale(60.0f, false), 1.0f);
    EXPECT_FLOAT_EQ(CFireFxInstance::LodOpacity(10.0f), 1.0f);
    EXPECT_FLOAT_EQ(CFireFxInstance::SizeScale(3.0f, true), 1.0f);
    // Halfway between 10 and 60, where opacity falls in a straight line from 1 to 0.25: 1 - 0.75 *
    // 25 / 50 = 0.625.
    EXPECT_FLOAT_EQ(CFireFxInstance::LodOpacity(35.0f), 0.625f);
    // Through the camera: 10 m away with a 90 degree view gives d = 100.
    CFireFxHooks hooks;
    hooks.camera = [](Vec4& p, float& fov) {
        p = {0, 0, 10, 1};
        fov = 3.14159265f * 0.5f;
        return true;
    };
    hooks.hasParticles = [](const CFireFxInstance&) { return true; };
    SetFireFxHooks(hooks);
    CFireFxInstance fx;
    // The resulting 100 lies beyond 60, where opacity and size have reached their end values, so
    // the same figures as above are expected.
    fx.UpdateLod({0, 0, 0, 1});
    EXPECT_NEAR(fx.Opacity(), 0.25f, 1e-5f);
    EXPECT_NEAR(fx.Size(), std::sqrt(2.0f), 1e-5f);
}

TEST_F(FireFxInstanceTest, SoundBoxesSpreadOverTheZonesWithHalfTheirExtents) {
    CFireFxInstance fx;
    ASSERT_TRUE(fx.Init(50, kUnit, 1, false, 0, 0, false));
    for (uint32_t i = 0; i < 50; ++i) {
        const Vec4 box[2] = {{float(i), 0, 0, 1}, {float(i) + 2.0f, 1.0f, 4.0f, 1}};
        ASSERT_TRUE(fx.SetMatrixZone(i, kMat44Identity, box, {float(i) + 1.0f, 0.5f, 2.0f, 1}));
    }
    std::vector<CFireSoundBox> boxes(40);
    ASSERT_EQ(fx.FeedSoundZones(boxes.data(), 40), 30);
    for (int32_t i = 0; i < 30; ++i) {
        // Spreads 30 boxes over zones 0 to 49 in whole numbers so that both ends are included: box
        // 0 takes zone 0, box 15 takes 735 / 29 = 25 and box 29 takes zone 49. The room for 40 is
        // not used up.
        const int32_t zone = i * 49 / 29;
        EXPECT_FLOAT_EQ(boxes[i].centre.x, float(zone) + 1.0f) << i;
        EXPECT_FLOAT_EQ(boxes[i].halfExtents.x, 1.0f);
        EXPECT_FLOAT_EQ(boxes[i].halfExtents.z, 2.0f);
    }
    // With a single box the number of boxes minus one is 0, so the spread above cannot be applied
    // as a division; the one zone must still come out.
    CFireFxInstance one;
    ASSERT_TRUE(one.Init(4, kUnit, 1, false, 0, 0, false));
    ASSERT_TRUE(one.SetPointZone(0, {7, 0, 0, 1}, true, 255));
    ASSERT_EQ(one.FeedSoundZones(boxes.data(), 40), 1);
    EXPECT_FLOAT_EQ(boxes[0].centre.x, 7.0f);
}

TEST_F(FireFxInstanceTest, LowMemoryRefusesTheHolder) {
    // Static so that the lambda can write to it without capturing anything.
    static uint64_t asked = 0;
    CFireFxHooks hooks;
    hooks.isLowOnMemory = [](uint64_t bytes) {
        asked = bytes;
        return true;
    };
    SetFireFxHooks(hooks);
    CFireFxInstance fx;
    EXPECT_FALSE(fx.Init(8, kUnit, 10, false, 0, 0, false));
    // The question is put in bytes for the whole array, 464 for each of the 8 zones asked for.
    EXPECT_EQ(asked, 8u * 464u);
    EXPECT_EQ(fx.Capacity(), 0u);
    // After a refusal the capacity is 0, so even index 0 is turned down and nothing is written to
    // storage that was not obtained.
    EXPECT_FALSE(fx.SetPointZone(0, {0, 0, 0, 1}, true, 255));
}

// Zones appear: the effect is made once; they go: it is stopped with its fade.
TEST_F(FireFxInstanceTest, TheEffectIsMadeWithZonesAndStoppedWithout) {
    static int created = 0, faded = 0;
    // Statics keep their values when the test is repeated in one process, so they are cleared at
    // the start.
    created = faded = 0;
    CFireFxHooks hooks;
    hooks.create = [](CFireFxInstance&) { return ++created > 0; };
    // Counts just the stops that ask for a fade; an abrupt stop would leave the counter at 0.
    hooks.stop = [](CFireFxInstance&, bool fade) { faded += fade; };
    SetFireFxHooks(hooks);
    CFireFxInstance fx;
    ASSERT_TRUE(fx.Init(4, kUnit, 1, false, 0, 0, false));
    EXPECT_FALSE(fx.Update()) << "no zones, no effect";
    fx.SetPointZone(0, {0, 0, 0, 1}, true, 255);
    EXPECT_FALSE(fx.Update()) << "no effect resource";
    // Just a non-null address to stand for an effect resource; with these hooks nothing in the
    // test reads through it.
    static const char resource = 0;
    fx.effect = reinterpret_cast<const CFxResource*>(&resource);
    EXPECT_TRUE(fx.Update());
    // The second update finds the effect already made and must not create another.
    EXPECT_TRUE(fx.Update());
    EXPECT_EQ(created, 1);
    fx.ResetZonesForCount(0);
    EXPECT_FALSE(fx.Update());
    EXPECT_EQ(faded, 1);
    EXPECT_FALSE(fx.Created());
}

}  // namespace
