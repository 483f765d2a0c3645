// The phone in the running demo: the bank's "CellPhone" movie is made for the phone, and two seconds into
// the game the script hands DemoFriend's message DemoSms to it: it arrives once, and the phone counts it
// as the one new message.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "support/game_run.h"
#include "support/test_support.h"

namespace zorva::test {
namespace {

TEST(GameRunPhone, TheScriptsMessageArrivesOnceAndIsTheOneNewMessage) {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = "[SCRIPT]: phone: DemoSms received";
    GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_TRUE(run.LogHas("Movie CellPhone: ")) << run.Describe();
    const std::vector<std::string> answers =
        run.LogLines("[SCRIPT]: phone: DemoSms received true then false at ");
    ASSERT_EQ(answers.size(), 1u) << run.Describe();
    const std::vector<float> at = NumbersAfter(run, "[SCRIPT]: phone: DemoSms received true then false at ");
    ASSERT_EQ(at.size(), 1u) << run.Describe();
    EXPECT_GE(at[0], 2.0f) << run.Describe();
    // DemoFriend's icon is the second: the message counts as new.
    const std::vector<float> fresh = NumbersAfter(run, "Phone: message DemoSms received, ");
    ASSERT_EQ(fresh.size(), 1u) << run.Describe();
    EXPECT_EQ(fresh[0], 1.0f) << run.Describe();
    EXPECT_FALSE(run.LogHas("Stand-in: phone: no calls")) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
}

// The head-up mini-map comes up with the game: the hero's position goes through the map's projection onto
// the level's unit square, and the window centres on him unless that would show beyond the map's edge
// (the pan is held inside the map while the map does not turn, as when it is shown).
TEST(GameRunPhone, TheMiniMapShowsTheHeroWhereTheMapsProjectionPutsHim) {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = "Mini-map: hero at ";
    GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    const std::vector<float> n = NumbersAfter(run, "Mini-map: hero at ");
    ASSERT_EQ(n.size(), 7u) << run.Describe();
    const float x = n[0], z = n[2];
    const float u = (x + 2.68f) / 4352.18f, v = (z + 88.54f) / 1078.07f;
    EXPECT_NEAR(n[3], u, 0.001f) << run.Describe();
    EXPECT_NEAR(n[4], v, 0.001f) << run.Describe();
    // The mini-map's window (0.8004, 0.0894, 0.1288 x 0.229) on the 640 x 480 phone movie, at zoom 3.
    const float k = 4352.18f / 1078.07f, a = (480.0f / 640.0f) * (0.229f / 0.1288f), zoom = 3.0f;
    auto held = [](float pan, float s) {
        if (0.5f - pan * s > 0.0f) return 0.5f / s;
        if (s + 0.5f - pan * s < 1.0f) return 1.0f - 0.5f / s;
        return pan;
    };
    const float panX = held(u, k * a * zoom), panY = held(v, zoom);
    EXPECT_NEAR(n[5], ((u - panX) * k * zoom * a + 0.5f) * 0.1288f + 0.8004f, 0.001f) << run.Describe();
    EXPECT_NEAR(n[6], ((v - panY) * zoom + 0.5f) * 0.229f + 0.0894f, 0.001f) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
}

// Once it runs it turns with the hero: the pan is his own point, so his marker is the window's
// centre on the 640 x 480 movie, less the mini-map clip's place (250, 10), and it points up the map.
TEST(GameRunPhone, TheMiniMapPutsTheHerosMarkerAtItsCentrePointingUp) {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = "Mini-map: hero marker at ";
    GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    const std::vector<float> n = NumbersAfter(run, "Mini-map: hero marker at ");
    ASSERT_EQ(n.size(), 4u) << run.Describe();
    ASSERT_NE(n[3], 0.0f) << "the demo hero turns the map" << run.Describe();
    EXPECT_NEAR(n[0], (0.8004f + 0.1288f * 0.5f) * 640.0f - 250.0f, 0.01f) << run.Describe();
    EXPECT_NEAR(n[1], (0.0894f + 0.229f * 0.5f) * 480.0f - 10.0f, 0.01f) << run.Describe();
    EXPECT_NEAR(std::fmod(n[2] + 1.0f, 360.0f), 1.0f, 0.01f) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
}

// On the OpenGL device the head-up map shows in play where the log places it: the round window of the
// level map (its teal ground, the settings' map bitmap in place of the movie's placeholder) around the
// hero's marker at the window's centre, on the 1280 x 720 screen the 640 x 480 movie is stretched over.
TEST(GameRunPhone, TheMiniMapIsDrawnInPlayWhereItsWindowIs) {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    folder.SetIni("Video", "PCGraphicsDevice", "\"gl\"");
    RunOptions options;
    options.keys = "Left_Shift*10 PrintScreen";
    options.keysAfter = "Mini-map: hero marker at ";
    options.signal = SIGTERM;
    options.signalWhen = [&folder] {
        std::error_code error;
        return std::filesystem::file_size(folder / "Screenshot0000.tga", error) > 18 && !error;
    };
    options.timeout = std::chrono::milliseconds(300000);
    GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    const std::vector<float> marker = NumbersAfter(run, "Mini-map: hero marker at ");
    ASSERT_EQ(marker.size(), 4u) << run.Describe();
    const std::string bytes = ReadFile(folder / "Screenshot0000.tga");
    ASSERT_GT(bytes.size(), 18u);
    const uint32_t width = uint8_t(bytes[12]) | uint8_t(bytes[13]) << 8;
    const uint32_t height = uint8_t(bytes[14]) | uint8_t(bytes[15]) << 8;
    ASSERT_EQ(bytes.size(), 18 + size_t(width) * height * 3);
    // Red, green and blue at a screen pixel counted from the top (the file's rows go up).
    auto pixel = [&](double x, double y, int c) {
        const size_t at = 18 + (size_t(height - 1 - uint32_t(y)) * width + uint32_t(x)) * 3;
        return int(uint8_t(bytes[at + 2 - c]));
    };
    // The window's centre from the marker's place in the movie (the mini-map clip stands at 250, 10).
    const double sx = width / 640.0, sy = height / 480.0;
    const double cx = (marker[0] + 250.0) * sx, cy = (marker[1] + 10.0) * sy;
    EXPECT_NEAR(cx, 0.8648 * width, 1.0);
    EXPECT_NEAR(cy, 0.2039 * height, 1.0);
    // Around the centre, inside the ellipse, the map's teal: green and blue well above red. Outside the
    // window, beyond its edge, no such ring.
    const double rx = 0.1288 * 0.4725 * width, ry = 0.229 * 0.4725 * height;
    int inside = 0, outside = 0;
    for (int k = 0; k < 16; ++k) {
        const double a = k * 3.14159265 / 8;
        auto teal = [&](double f) {
            const double x = cx + f * rx * std::cos(a), y = cy + f * ry * std::sin(a);
            return pixel(x, y, 1) > pixel(x, y, 0) + 30 && pixel(x, y, 2) > pixel(x, y, 0) + 25;
        };
        inside += teal(0.6);
        outside += teal(1.3);
    }
    EXPECT_GE(inside, 14) << "of 16 points inside the map's window";
    EXPECT_LE(outside, 4) << "of 16 points outside it";
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
