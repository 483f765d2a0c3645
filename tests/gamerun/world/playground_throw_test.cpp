// The Playground's crate station throws and swings, headless: the walk of the crate station (the keys of
// its "try", typed once the game camera looks, at 30 frames a second) takes the crate, and the use input
// (the right mouse button) throws it instead of putting it down: let go before him, up and on along the
// walk at the crate handler's 4 m/s. (Where a thrown crate comes to rest is the demo chapter's throw run;
// the Playground's crate body reports no rest.) The shipped chapter as it is: nothing here adds a zone, a
// trigger or a script.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <string>

#include "support/game_run.h"

namespace zorva::test::playground_throw {
namespace {

// The shipped Playground at 30 frames a second: the walk to the crate station and its take, then `keys`,
// until `last` is logged.
GameRun RunCrateStation(GameFolder& folder, const std::string& keys, const std::string& last) {
    folder.SetIni("Banks", "StartChapter", "\"Playground\"");
    folder.SetIni("Video", "MaxFPS", "30");
    folder.SetIni("Video", "MinFPS", "30");
    UseGameClock(folder, GameClock::kStepped);
    folder.SetIni("Flash", "CheckpointFadeDuration", "0");
    folder.SetIni("Flash", "EnableTips", "0");
    folder.SetIni("Flash", "EnableHelpers", "0");
    folder.SetIni("Flash", "EnableMiniMap", "0");
    folder.SetIni("Debug", "LogGameCamera", "1");
    folder.SetIni("Debug", "LogHeroStates", "1");
    folder.SetIni("Debug", "LogHandledStick", "1");
    RunOptions options;
    options.keys = "W*205 K*15 E " + keys;
    options.keysAfter = "Camera CamGame current";
    options.timeout = std::chrono::milliseconds(120000);
    options.signal = SIGTERM;
    options.signalOnLog = last;
    return folder.Run(options);
}

TEST(GameRunPlaygroundThrow, TheCrateStationsCrateFliesAheadOnTheUseInput) {
    GameFolder folder;
    const GameRun run = RunCrateStation(folder, "K*45 MouseRight K*90", "Hero HLHC: state throw -> -1");
    ASSERT_FALSE(run.timedOut) << JoinLines(run.LogLines("Hero H")) << JoinLines(run.LogLines("Handled"))
                               << JoinLines(run.LogLines("Physics: body"));
    const std::string handled = JoinLines(run.LogLines("Handled"));
    ASSERT_GE(LineOf(run, "Hero HLHC: state hold -> throw"), 0) << JoinLines(run.LogLines("Hero")) << handled;
    const std::string text = "Handled throw: released at (";
    const auto lines = run.LogLines(text);
    ASSERT_EQ(lines.size(), 1u) << handled;
    float at[3] = {}, v[3] = {};
    ASSERT_EQ(std::sscanf(lines[0].c_str() + lines[0].find(text) + text.size(),
                          "%f, %f, %f), velocity (%f, %f, %f)", &at[0], &at[1], &at[2], &v[0], &v[1], &v[2]),
              6)
        << lines[0];
    // Thrown up and on along the walk (+z) at the record's 4 m/s.
    EXPECT_NEAR(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), 4.0f, 0.05f) << lines[0];
    EXPECT_NEAR(v[1], 2.4f, 0.05f) << lines[0];
    EXPECT_GT(v[2], 3.0f) << lines[0];
    // Let go before him (he faces +z on the walk), at his hands' height.
    EXPECT_GT(at[2] - 203.0f, 0.4f) << handled;
    EXPECT_GT(at[1], 0.9f) << handled;
    EXPECT_GT(LineOf(run, "Hero HLHC: state throw -> -1"), LineOf(run, text));
    EXPECT_TRUE(run.LogLines("ERROR").empty()) << run.Describe();
}

// On a keyboard the held object's push is the walk keys' direction with the object-hit key (the left mouse
// button): S held and a click swings the crate ahead of his hands and back into the hold: it stays in his
// hands.
TEST(GameRunPlaygroundThrow, TheCrateStationsCrateSwingsAheadOnSWithALeftClickAndStaysHeld) {
    GameFolder folder;
    const GameRun run = RunCrateStation(folder, "K*55 S*3 S+MouseLeft K*40", "Hero HLHC: state blow -> hold");
    ASSERT_FALSE(run.timedOut) << JoinLines(run.LogLines("Hero H")) << JoinLines(run.LogLines("Handled"));
    const std::string handled = JoinLines(run.LogLines("Handled"));
    const long blows = LineOf(run, "Hero HLHC: state hold -> blow");
    ASSERT_GT(blows, LineOf(run, "Hero HLHC: state take -> hold"))
        << JoinLines(run.LogLines("Hero")) << handled;
    // Where the hold keeps it while he stands, and how far ahead of that the swing took it (he faces +z).
    const std::string held = "Handled PgCarryCrate: held ";
    const auto holds = run.LogLines(held);
    ASSERT_FALSE(holds.empty()) << handled;
    float hold[3] = {};
    ASSERT_EQ(std::sscanf(holds.front().c_str() + holds.front().find(" s at (") + 7, "%f, %f, %f)", &hold[0],
                          &hold[1], &hold[2]),
              3)
        << holds.front();
    float furthest = -1.0e9f;
    for (const std::string& line : run.LogLines("Handled PgCarryCrate: blow at ")) {
        float at[4] = {};
        const std::string text = "Handled PgCarryCrate: blow at ";
        if (std::sscanf(line.c_str() + line.find(text) + text.size(), "%f, object at (%f, %f, %f)", &at[0],
                        &at[1], &at[2], &at[3]) == 4)
            furthest = std::max(furthest, at[3]);
    }
    EXPECT_GT(furthest - hold[2], 0.5f) << handled;
    EXPECT_FALSE(run.LogHas("Hero HLHC: state blow -> -1")) << handled;
    EXPECT_TRUE(run.LogLines("ERROR").empty()) << run.Describe();
}

}  // namespace
}  // namespace zorva::test::playground_throw
