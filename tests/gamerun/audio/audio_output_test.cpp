// The audio library in the running program: started on its heap by the game's start-up, its output
// opened through SDL audio in the speaker layout of [Audio] NbSpeakers, its threads stopped and its heap
// empty at exit.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/game_run.h"

namespace zorva::test {
namespace {

// SDL's disk driver writes what it plays to a file: 6 channels of 16-bit samples a frame (what it holds,
// the main bank's chime, is sound_playback_test.cpp's).
TEST(AudioOutput, TheGamePlaysThroughSdlsDiskDriver) {
    GameFolder folder;
    // The real clock: what the sound device records is what the mixer played in real time.
    UseGameClock(folder, GameClock::kReal);
    const std::filesystem::path sound = folder / "sound.raw";
    RunOptions options;
    options.env = {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", sound.string()}};
    GameRun run = folder.Run(options);
    ASSERT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_TRUE(run.LogHas("oxAudio: output on disk, 6 channels (mask 0x3F), 48000 Hz")) << run.Describe();
    ASSERT_TRUE(std::filesystem::exists(sound)) << run.Describe();
    const std::string bytes = folder.Read("sound.raw");
    EXPECT_GT(bytes.size(), 0u);
    EXPECT_EQ(bytes.size() % 12, 0u);
    EXPECT_TRUE(run.LogHas("oxAudio: terminated, 0 heap bytes in 0 blocks still used")) << run.Describe();
    EXPECT_FALSE(run.LogHas("did not end within 2000 ms")) << run.Describe();
}

// [Audio] NbSpeakers picks the layout SDL is asked for: two channels, or four in SDL's order (front left,
// front right, back left, back right).
TEST(AudioOutput, TheSpeakerCountPicksTheLayout) {
    struct Case {
        const char* speakers;
        const char* line;
    };
    for (const Case& c : {Case{"2", "oxAudio: output on dummy, 2 channels (mask 0x3), 48000 Hz"},
                          Case{"4", "oxAudio: output on dummy, 4 channels (mask 0xF), 48000 Hz"}}) {
        GameFolder folder;
        folder.SetIni("Audio", "NbSpeakers", c.speakers);
        GameRun run = folder.Run();
        ASSERT_EQ(run.exitCode, kNormal) << run.Describe();
        EXPECT_TRUE(run.LogHas(c.line)) << c.speakers << run.Describe();
        EXPECT_TRUE(run.LogHas("oxAudio: terminated, 0 heap bytes in 0 blocks still used")) << run.Describe();
    }
}

}  // namespace
}  // namespace zorva::test
