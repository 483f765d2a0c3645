// Positional sound: the distance law and cone, Doppler, muting, and panning directions onto five speakers.
#include <gtest/gtest.h>

#include <mutex>

#include "engine/audio/spatial.h"
#include "tests/engine/audio/audio_fixture.h"

namespace zorva::test {
namespace {

oxAudioVector At(float x, float y, float z) {
    return {x, y, z, 0.0f};
}

TEST(AudioSpatial, TheDefaultDistanceLawFallsToSilenceAtTheMaximum) {
    oxAudioSetupSpatial setup;
    // With a minimum of 10 and a maximum of 500, the gain is 10/d less a term that grows from 0 at
    // the minimum to 10/500 at the maximum. At 20 that is 0.5 - 0.02 x 10/490 = 0.49959; at 500 it
    // is 0.02 - 0.02, exactly 0.
    EXPECT_NEAR(SpatialGain(At(0, 0, 20), setup), 10.0f / 20.0f - (10.0f / 500.0f) * (10.0f / 490.0f), 1e-5f);
    EXPECT_NEAR(SpatialGain(At(0, 0, 20), setup), 0.49959f, 1e-5f);
    EXPECT_EQ(SpatialGain(At(0, 0, 500), setup), 0.0f);
    // The distance is the length of the whole vector: 300 and 400 make 500.
    EXPECT_EQ(SpatialGain(At(300, 0, 400), setup), 0.0f);
    // Inside the minimum distance the gain is 1 whatever the cone.
    // A narrow cone turned away from the listener.
    setup.innerConeAngle = 10.0f;
    setup.outerConeAngle = 20.0f;
    // The source lies on the listener's +z side and its cone points further along +z, so the
    // listener is behind it.
    setup.coneDirection = At(0, 0, 1);
    EXPECT_EQ(SpatialGain(At(0, 0, 0), setup), 1.0f);
    EXPECT_NEAR(SpatialGain(At(0, 0, 5), setup), 0.5f, 1e-6f);  // half way in: the cone counts half
    EXPECT_EQ(SpatialGain(At(0, 0, 10), setup), 0.0f);          // at the minimum distance, all of it
}

TEST(AudioSpatial, ASourceMovingAwayAtTheSpeedOfSoundIsClamped) {
    oxAudioSetupSpatial setup;
    // The speed away from the listener is held to 339, just under 340: the factor is 0.50074,
    // where 340 itself would give 0.5. At the listener's own position there is no direction to
    // measure along, and the factor is 1.
    setup.velocity = At(0, 0, 340);
    EXPECT_NEAR(DopplerFactor(At(0, 0, 20), setup), 1.0f / (1.0f + 339.0f / 340.0f), 1e-5f);
    EXPECT_NEAR(DopplerFactor(At(0, 0, 20), setup), 0.50074f, 1e-5f);
    EXPECT_EQ(DopplerFactor(At(0, 0, 0), setup), 1.0f);
}

TEST(AudioSpatial, TheListenerFrameMapsWorldAndListenerSpace) {
    oxAudioListener listener;
    EXPECT_EQ(listener.right.x, -1.0f);
    listener.position = At(1, 2, 3);
    // The default right axis is -x, so one unit right and two ahead of (1, 2, 3) is (1 - 1, 2, 3 +
    // 2) = (0, 2, 5). RelativePosition must undo exactly this.
    const oxAudioVector world = ListenerToWorld(listener, At(1, 0, 2));
    EXPECT_EQ(world.x, 0.0f);
    EXPECT_EQ(world.y, 2.0f);
    EXPECT_EQ(world.z, 5.0f);
    oxAudioSetupSpatial setup;
    setup.listener = listener;
    setup.position = world;
    const oxAudioVector back = RelativePosition(setup);
    EXPECT_EQ(back.x, 1.0f);
    EXPECT_EQ(back.z, 2.0f);
}

class AudioSpatialSource : public AudioTest {};

TEST_F(AudioSpatialSource, ApplySetupMutesAFarSourceAndLeavesAStoppedOneAlone) {
    auto* source = new (std::nothrow) oxAudioSourceSpatial;
    ASSERT_NE(source, nullptr);
    source->gameSetup.position = At(0, 0, 600);
    source->ApplySetup();  // stopped: nothing changes
    EXPECT_FALSE(source->muted);
    EXPECT_EQ(source->gain, 1.0f);
    // The state is written by hand, without Play, because ApplySetup skips a stopped source. A
    // distance of 600 is past the maximum of 500, so the source is muted; coming back to 20 must
    // lift that again.
    source->state = oxAudioPipeEntry::kPlaying;
    source->ApplySetup();
    EXPECT_TRUE(source->muted);
    source->gameSetup.position = At(0, 0, 20);
    source->gameSetup.pitch = 2.0f;
    source->ApplySetup();
    EXPECT_FALSE(source->muted);
    EXPECT_NEAR(source->gain, 0.49959f, 1e-5f);
    EXPECT_EQ(source->pitch, 2.0f);
    EXPECT_EQ(source->relativePosition.z, 20.0f);
    source->state = oxAudioPipeEntry::kStopped;
    delete source;
}

TEST_F(AudioSpatialSource, DirectionsPanOntoTheFiveSpeakers) {
    oxAudioSpatializer spatializer;
    EXPECT_STREQ(spatializer.Name(), "Spatializer");
    AddDirection(&spatializer, At(0, 0, 1), 1.0f, 1.0f);
    // This is a reference, so the checks below see each later change of the matrix.
    const auto& m = spatializer.map.m;
    EXPECT_NEAR(m[0][0], 0.707f, 1e-6f);
    EXPECT_NEAR(m[1][0], 0.707f, 1e-6f);
    EXPECT_EQ(m[2][0], 0.0f);
    EXPECT_EQ(m[3][0], 0.0f);
    EXPECT_NEAR(m[4][0], 1.0f, 1e-6f);
    ClearMatrix(&spatializer);
    // A zero vector has no direction to pan by: all five entries become 1, not the 0.3 passed in.
    AddDirection(&spatializer, At(0, 0, 0), 0.3f, 1.0f);
    for (int o = 0; o < 5; ++o)
        EXPECT_EQ(m[o][0], 1.0f) << o;
    // Straight up: every speaker gets the gain; a second direction keeps the larger entry.
    ClearMatrix(&spatializer);
    // Entries keep the larger value, so without the clear the ones from before would hide these.
    // Up gives 0.4 everywhere; straight behind then offers the rear 0.6 x 0.707 = 0.424, which
    // wins, while the centre stays at 0.4.
    AddDirection(&spatializer, At(0, 5, 0), 0.4f, 1.0f);
    AddDirection(&spatializer, At(0, 0, -1), 0.6f, 1.0f);
    EXPECT_NEAR(m[4][0], 0.4f, 1e-6f);
    EXPECT_NEAR(m[2][0], 0.6f * 0.707f, 1e-6f);
}

TEST_F(AudioSpatialSource, AClusterMixesItsSourcesInItsOwnBuffer) {
    auto* cluster = new (std::nothrow) oxAudioCluster;
    ASSERT_NE(cluster, nullptr);
    EXPECT_STREQ(cluster->Name(), "Cluster");
    // The buffer is a member of the cluster and already its child. Sources are therefore added to
    // the buffer, under the buffer's lock, and it must not be deleted on its own.
    EXPECT_EQ(cluster->FirstChild(), &cluster->buffer);
    EXPECT_NE(cluster->buffer.Storage(), nullptr);
    auto* five = new (std::nothrow) oxAudioBuffer(5);
    five->OnAttach(nullptr);
    {
        std::lock_guard<oxAudioMutexPC> guard(five->lock);
        five->AddChild(cluster);
    }
    auto* tone = new (std::nothrow) ConstantModule(1);
    tone->values[0] = 100.0f;
    {
        std::lock_guard<oxAudioMutexPC> guard(cluster->buffer.lock);
        cluster->buffer.AddChild(tone);
    }
    AddDirection(cluster, At(1, 0, 0), 1.0f, 1.0f);  // to the listener's right
    oxAudioRenderContext context;
    context.frames = 16;
    // The mono tone of 100 is spread over five planes of 16 frames, so plane p starts at out[p *
    // 16]. A direction to the right puts 0.707 on both right speakers.
    const float* out = Render(five, context);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out[0], 0.0f);                 // front left
    EXPECT_NEAR(out[16], 70.7f, 1e-3f);      // front right
    EXPECT_EQ(out[2 * 16], 0.0f);            // rear left
    EXPECT_NEAR(out[3 * 16], 70.7f, 1e-3f);  // rear right
    delete tone;
    delete cluster;
    delete five;
}

}  // namespace
}  // namespace zorva::test
