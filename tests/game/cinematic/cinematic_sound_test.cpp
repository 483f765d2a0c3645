// The cinematics' sound group: the cinematic manager holds the "SFX_CINEMATIC" pipeline of the audio
// manager from engine creation to engine destruction.
#include <gtest/gtest.h>

#include "engine/audio/oxaudio.h"
#include "game/audio/manager/audio_group_pipeline.h"
#include "game/audio/manager/audio_manager.h"
#include "game/cinematic/cinematic.h"
#include "tests/engine/audio/audio_fixture.h"

namespace zorva::test {
namespace {

class CinematicSound : public AudioTest {
  protected:
    // The cinematic manager gives its pipeline back before the audio manager shuts down. The call
    // is harmless after a test that has already destroyed the engine side, because a second
    // destruction releases nothing.
    void TearDown() override {
        g_CinematicManager.OnEngineDestroy();
        g_AudioManager.Term();
        AudioTest::TearDown();
    }
};

TEST_F(CinematicSound, TheManagerHoldsTheCinematicPipelineFromCreationToDestruction) {
    g_AudioManager.Init();
    g_CinematicManager.OnEngineCreate();
    CAudioPipelineTable::Slot* slot = g_AudioManager.Pipelines().FindByName("SFX_CINEMATIC");
    ASSERT_NE(slot, nullptr);
    // One reference belongs to the cinematic manager. The acquire below raises the count to two
    // and returns the same handle, so the name identifies a shared pipeline.
    EXPECT_EQ(slot->references, 1);
    EXPECT_EQ(slot->handle, g_CinematicManager.soundPipeline);
    EXPECT_NE(dynamic_cast<CAudioMixedStereoPipeline*>(slot->handle), nullptr);
    // Another holder keeps it past the cinematics' release.
    ASSERT_EQ(g_AudioManager.AcquireMixedStereoPipeline("SFX_CINEMATIC"), slot->handle);
    g_CinematicManager.OnEngineDestroy();
    EXPECT_EQ(g_CinematicManager.soundPipeline, nullptr);
    ASSERT_NE(g_AudioManager.Pipelines().FindByName("SFX_CINEMATIC"), nullptr);
    // Two holders minus the cinematic manager leaves one, which keeps the slot in the table.
    EXPECT_EQ(g_AudioManager.Pipelines().FindByName("SFX_CINEMATIC")->references, 1);
    // A second destruction releases nothing more.
    g_CinematicManager.OnEngineDestroy();
    ASSERT_NE(g_AudioManager.Pipelines().FindByName("SFX_CINEMATIC"), nullptr);
    // Dropping the last reference frees the slot, so the table is empty again.
    g_AudioManager.ReleasePipeline(g_AudioManager.Pipelines().FindByName("SFX_CINEMATIC")->handle);
    EXPECT_EQ(g_AudioManager.Pipelines().Used(), 0);
}

TEST_F(CinematicSound, NoRoomForThePipelineLeavesNoneToRelease) {
    // Without an audio heap the pipeline cannot be made. The failed acquire must leave neither a
    // handle nor an occupied slot, and the later destruction has to accept the null handle.
    oxAudioHeapInit(nullptr);
    g_AudioManager.Init();
    g_CinematicManager.OnEngineCreate();
    EXPECT_EQ(g_CinematicManager.soundPipeline, nullptr);
    EXPECT_EQ(g_AudioManager.Pipelines().Used(), 0);
    g_CinematicManager.OnEngineDestroy();
    EXPECT_EQ(g_AudioManager.Pipelines().Used(), 0);
}

}  // namespace
}  // namespace zorva::test
