// The ambience resource's update without a mixer: the fade table (forced on and off, a fade time of 0, a
// frozen clock), the zone pairs and the blend their volumes give, the spatializer's weights.
#include "game/audio/ambience/ambience.h"

#include <gtest/gtest.h>

#include <cmath>

#include <new>
#include <vector>

#include "engine/audio/spatial.h"
#include "game/audio/ambience/ambience_track.h"

#include "game/audio/audio_manager_services.h"
#include "game/world/zones/zone.h"
#include "tests/engine/audio/audio_fixture.h"

namespace zorva::test {
namespace {

class AmbienceClock final : public IAudioManagerServices {
  public:
    AmbienceClock() { SetAudioManagerServices(this); }
    ~AmbienceClock() override { SetAudioManagerServices(nullptr); }
    CResource* ResolveCurve(CResourceBank*, uint64_t) override { return nullptr; }
    void RegisterController(CAudioController*) override {}
    void UnregisterController(CAudioController*) override {}
    CAudioMixPreset* CurrentMixPreset() override { return nullptr; }
    void SetCurrentMixPreset(CAudioMixPreset*) override {}
    float FrameStep() override { return step; }
    oxAudioModule* GetPipeline(const char*) override { return &pipeline; }
    void ReleasePipeline(oxAudioModule*) override {}
    oxAudioSourceBase* NewSource(oxAudioModule*, int32_t) override {
        made.push_back(new (std::nothrow) oxAudioSourceBase);
        return made.back();
    }
    float step = 0.1f;
    oxAudioBuffer pipeline{4};
    std::vector<oxAudioSourceBase*> made;  // freed by the fixture
};

// The audio library's test heap holds the sources the tracks make.
class AmbienceTest : public AudioTest {
  protected:
    // Frames of the clock's step; the fade gain after each.
    std::vector<float> Run(int frames) {
        std::vector<float> gains;
        for (int i = 0; i < frames; ++i) {
            ambience.Update(listener);
            gains.push_back(ambience.fadeGain);
        }
        return gains;
    }
    void TearDown() override {
        for (oxAudioSourceBase* source : clock.made)
            delete source;
        clock.made.clear();
        AudioTest::TearDown();
    }
    AmbienceClock clock;
    CAudioAmbience ambience;
    oxAudioListener listener;
};

TEST_F(AmbienceTest, ForcedOnFadesInLinearlyAndOffFadesOutFromTheLevelReached) {
    ambience.fadeTime.value = 2.0f;
    ambience.ForceOn();
    const std::vector<float> in = Run(6);
    // The first frame enters the fade at 0; each further frame adds 0.1 s of the 2 s.
    const float expected[] = {0.0f, 0.05f, 0.1f, 0.15f, 0.2f, 0.25f};
    for (size_t i = 0; i < in.size(); ++i)
        EXPECT_NEAR(in[i], expected[i], 1e-5f) << i;
    EXPECT_EQ(ambience.state, CAudioAmbience::kFadingIn);
    EXPECT_FLOAT_EQ(ambience.blend, 1.0f);
    EXPECT_FLOAT_EQ(ambience.Spatializer().map.m[0][0], 1.0f);
    EXPECT_FLOAT_EQ(ambience.Spatializer().map.m[1][0], 1.0f);
    EXPECT_FLOAT_EQ(ambience.Spatializer().map.m[2][1], 0.0f);

    // Off at 0.25: the timer is mirrored, so the fade-out starts there and ends 0.5 s later.
    ambience.ForceOff();
    ambience.blend = 0.5f;  // kept: no zones and a fade time
    const std::vector<float> out = Run(7);
    const float down[] = {0.25f, 0.2f, 0.15f, 0.1f, 0.05f};
    for (size_t i = 0; i < 5; ++i)
        EXPECT_NEAR(out[i], down[i], 1e-5f) << i;
    EXPECT_EQ(ambience.state, CAudioAmbience::kSilent);
    EXPECT_FLOAT_EQ(ambience.blend, 0.5f) << "a fading ambience without zones keeps its blend";

    // All the way in: 2 s after the start, playing at 1.
    ambience.ForceOn();
    const std::vector<float> full = Run(22);
    EXPECT_NEAR(full[19], 0.95f, 1e-4f);
    EXPECT_FLOAT_EQ(full[21], 1.0f);
    EXPECT_EQ(ambience.state, CAudioAmbience::kPlaying);
}

TEST_F(AmbienceTest, AFadeTimeOfZeroSwitchesInOneFrameAndAFrozenClockHoldsTheLevel) {
    ambience.ForceOn();
    EXPECT_EQ(Run(1), std::vector<float>{1.0f});
    EXPECT_EQ(ambience.state, CAudioAmbience::kPlaying);
    ambience.ForceOff();
    EXPECT_EQ(Run(1), std::vector<float>{0.0f});
    EXPECT_EQ(ambience.state, CAudioAmbience::kSilent);
    EXPECT_FLOAT_EQ(ambience.blend, 0.0f);

    ambience.fadeTime.value = 1.0f;
    ambience.ForceOn();
    Run(4);
    clock.step = 0.0f;
    const std::vector<float> held = Run(5);
    for (float g : held)
        EXPECT_NEAR(g, 0.3f, 1e-5f);
    EXPECT_EQ(ambience.state, CAudioAmbience::kFadingIn);
    clock.step = 0.1f;
    EXPECT_NEAR(Run(1)[0], 0.4f, 1e-5f);
}

TEST_F(AmbienceTest, APairAddedTwiceIsKeptOnceAndTheLastTakesTheRemovedOnesPlace) {
    CZone a, b, c, d;
    ambience.AddZone(&a, &b);
    ambience.AddZone(&a, &b);
    ASSERT_EQ(ambience.Zones().size(), 1u);
    ambience.RemoveZone(&a, &b);
    EXPECT_TRUE(ambience.Zones().empty());
    ambience.AddZone(&a, &b);
    ambience.AddZone(&c, &d);
    ambience.AddZone(&a, &d);
    ambience.RemoveZone(&a, &b);
    ambience.RemoveZone(&b, &a);  // not there: nothing changes
    ASSERT_EQ(ambience.Zones().size(), 2u);
    EXPECT_EQ(ambience.Zones()[0].first, &a);
    EXPECT_EQ(ambience.Zones()[0].second, &d);
    EXPECT_EQ(ambience.Zones()[1].first, &c);
    ambience.ForceOn();
    ambience.Reset();
    EXPECT_TRUE(ambience.Zones().empty());
    EXPECT_FALSE(ambience.forced);
}

// A zone of one volume at the origin: a sphere of the radius, or a box of the side.
void MakeZone(CZone& zone, ZoneVolume& volume, float radius, float side) {
    volume = {};
    volume.radius = radius;
    volume.width = volume.height = volume.length = side;
    const float extent = radius > 0.0f ? radius : side * 0.5f;
    zone.sphereCentre = {0, 0, 0, 1};
    zone.sphereRadius = extent * 1.8f;
    zone.boxMin = {-extent, -extent, -extent, 1};
    zone.boxMax = {extent, extent, extent, 1};
    zone.props = kZoneActive;
    zone.inclusive = &volume;
    zone.inclusiveCount = 1;
}

struct BlendCase {
    float x;      // the listener on the x axis
    float blend;  // expected
    bool active;
};

TEST_F(AmbienceTest, SphereZonesBlendFromTheOuterRadiusToTheInnerOne) {
    CZone outer, inner;
    ZoneVolume outerVolume, innerVolume;
    MakeZone(outer, outerVolume, 10.0f, 0.0f);
    MakeZone(inner, innerVolume, 2.0f, 0.0f);
    ambience.AddZone(&outer, &inner);
    const BlendCase cases[] = {{0.0f, 1.0f, true},  {2.0f, 1.0f, true},  {6.0f, 0.5f, true},
                               {8.0f, 0.25f, true}, {10.0f, 0.0f, true}, {10.5f, 0.0f, false}};
    for (const BlendCase& c : cases) {
        listener.position = {c.x, 0.0f, 0.0f, 0.0f};
        ambience.Update(listener);
        EXPECT_NEAR(ambience.blend, c.blend, 1e-5f) << c.x;
        EXPECT_EQ(ambience.state != CAudioAmbience::kSilent, c.active) << c.x;
        if (c.active) {
            EXPECT_NEAR(ambience.Spatializer().map.m[0][0], c.blend, 1e-5f) << c.x;
            EXPECT_NEAR(ambience.Spatializer().map.m[3][1], 1.0f - c.blend, 1e-5f) << c.x;
        }
    }
    // An inactive outer zone gives nothing.
    listener.position = {1.0f, 0.0f, 0.0f, 0.0f};
    outer.props = 0;
    ambience.Update(listener);
    EXPECT_FLOAT_EQ(ambience.blend, 0.0f);
}

TEST_F(AmbienceTest, BoxZonesBlendFromTheOuterFacesToTheInnerBox) {
    CZone outer, inner;
    ZoneVolume outerVolume, innerVolume;
    MakeZone(outer, outerVolume, 0.0f, 20.0f);
    MakeZone(inner, innerVolume, 0.0f, 4.0f);
    ambience.AddZone(&outer, &inner);
    // From the inner face at 2 to the outer face at 10 along x.
    const BlendCase cases[] = {
        {1.0f, 1.0f, true}, {2.0f, 1.0f, true}, {6.0f, 0.5f, true}, {9.0f, 0.125f, true}};
    for (const BlendCase& c : cases) {
        listener.position = {c.x, 0.0f, 0.0f, 0.0f};
        ambience.Update(listener);
        EXPECT_NEAR(ambience.blend, c.blend, 1e-5f) << c.x;
    }
    CAudioAmbience::Setup setup;
    CAudioAmbience::SetupFromShape(setup, outerVolume, innerVolume, {6.0f, 1.0f, 0.0f, 1.0f});
    EXPECT_NEAR(setup.centre.x, 2.0f, 1e-5f);
    EXPECT_NEAR(setup.centre.y, 1.0f, 1e-5f) << "the nearest point of the inner box";
    EXPECT_NEAR(setup.farDistance, 8.0f, 1e-5f);
    CAudioAmbience::SetupFromShape(setup, outerVolume, innerVolume, {0.0f, -5.0f, 7.0f, 1.0f});
    EXPECT_NEAR(setup.centre.y, -2.0f, 1e-5f);
    EXPECT_NEAR(setup.centre.z, 2.0f, 1e-5f);
    EXPECT_NEAR(setup.farDistance, std::sqrt(9.0f + 25.0f) + 3.0f, 1e-4f);
    // On the outer box's face the listener is inside (bounds inclusive), at blend 0.
    listener.position = {0.0f, -10.0f, 0.0f, 0.0f};
    ambience.Update(listener);
    EXPECT_EQ(ambience.state, CAudioAmbience::kPlaying);
    EXPECT_FLOAT_EQ(ambience.blend, 0.0f);
}

// The tracks start when the ambience leaves silence, each frame take the volume in decibels scaled by the
// volume factor and the fade, and stop when it falls silent; the spatializer then leaves the pipeline.
TEST_F(AmbienceTest, TracksPlayAtTheFadedVolumeWhileTheAmbienceIsHeard) {
    CAmbienceWave wave;
    CAmbienceTrackAmbiance track;
    track.waves.elements = &wave;
    track.waves.count = track.waves.capacity = 1;
    ambience.tracks.pairs.push_back({0, &track});
    oxAudioBuffer mix{4};
    ambience.volume.value = -6.0206f;
    ambience.volumeScale = 0.5f;
    ambience.fadeTime.value = 1.0f;
    ambience.ForceOn();
    Run(1);
    ASSERT_NE(track.source, nullptr) << "started on leaving silence";
    EXPECT_EQ(track.source->Parent(), &ambience.InputBuffer()) << "a plain track mixes into the ambience";
    EXPECT_EQ(clock.made.size(), 1u);
    Run(2);
    EXPECT_NEAR(ambience.fadeGain, 0.2f, 1e-5f);
    EXPECT_NEAR(track.source->gain.load(), 0.5f * 0.5f * 0.2f, 1e-4f);
    EXPECT_EQ(clock.made.size(), 1u) << "started once";
    {
        std::lock_guard<oxAudioMutexPC> guard(mix.lock);
        mix.AddChild(&ambience.Spatializer());
    }
    oxAudioSourceBase* source = track.source;
    ambience.fadeTime.value = 0.0f;
    ambience.ForceOff();
    Run(1);
    EXPECT_EQ(ambience.state, CAudioAmbience::kSilent);
    EXPECT_EQ(track.source, nullptr);
    EXPECT_EQ(source->release.load(), 1) << "given back to its pipeline";
    EXPECT_EQ(source->Parent(), nullptr);
    EXPECT_EQ(ambience.Spatializer().Parent(), nullptr);
    ambience.tracks.pairs.clear();
    track.waves.elements = nullptr;
    track.waves.count = track.waves.capacity = 0;
}

}  // namespace
}  // namespace zorva::test
