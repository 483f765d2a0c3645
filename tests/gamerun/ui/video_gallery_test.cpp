// The video gallery in the running game: the front end's Videos item opens the gallery page of the main
// menu movie, which previews the chapter the game starts from (the build's cyan preview of DemoChapter,
// its size and length read from the file); moving to the next sequence stops that preview and asks for
// the next one, and Return starts the chosen chapter.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/game_run.h"
#include "support/outside_tools.h"
#include "support/test_support.h"

namespace zorva::test {
namespace {

// The menu's and the movies' lines in their order, for a failure message.
std::string MenuLines(const GameRun& run) {
    std::string out = "-- menu and movie lines:\n";
    for (const std::string& line : run.log)
        for (const char* key : {"Movie ", "FSCommand", "Menus: ", "Main menu: ", "Chapter DemoChapter"})
            if (line.find(key) != std::string::npos) {
                out += line + "\n";
                break;
            }
    return out;
}

constexpr const char* kPreviewOpened = "Movie DemoChapter.bik: 128x72, 10 frames at 10 fps, silent";

TEST(GameRunVideoGallery, TheGalleryPreviewsTheSelectedChapterAndValidatingStartsIt) {
    ZORVA_REQUIRE_OUTSIDE(HaveProgram("ffmpeg"), "ffmpeg", "ffmpeg");
    GameFolder folder;
    folder.SetIni("Flash", "DebugLogFsCommands", "1");
    RunOptions options;
    options.stayAtMenu = true;
    // Down four times reaches Videos, which Return takes; in the gallery, once its preview has shown
    // for a while (Shift held), Down selects the second sequence and Return validates it.
    options.keys = std::string(kPastStartScreen) +
                   "Down*2 Down*2 Down*2 Down*2 Return Left_Shift*30 Down*2 Left_Shift*10 Return";
    options.keysAfter = "Menus: front end open";
    options.signal = SIGTERM;
    const std::filesystem::path log = folder / "Zorva.log";
    options.signalWhen = [&log] {
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);)
            if (line.find("Chapter DemoChapter2 current") != std::string::npos) return true;
        return false;
    };
    options.timeout = std::chrono::milliseconds(120000);
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    // The gallery page asks for its preview while the front end's movie is being stopped: the two lines
    // come in either order.
    EXPECT_TRUE(run.LogHasInOrder(
        {"Menus: video gallery open", "Movie MAINMENU.BIK: stopped at frame ", "FSCommand \"skvalid\""}))
        << run.Describe() << MenuLines(run);
    EXPECT_TRUE(
        run.LogHasInOrder({"Movie MAINMENU.BIK: 160x90", "FSCommand \"skipmenu\"",
                           "Menus: video gallery open", "FSCommand \"skviload\"", kPreviewOpened,
                           "FSCommand \"skchtxse\"", "Movie DemoChapter.bik: stopped at frame ",
                           "FSCommand \"skvalid\"", "Menus: video gallery closed", "Menus: front end closed",
                           "Main menu: chapter DemoChapter2 chosen", "Chapter DemoChapter2 current"}))
        << run.Describe() << MenuLines(run);
    // The second sequence has no preview file: it is looked for once, and nothing else opens.
    EXPECT_EQ(run.LogLines("Movie Movies\\Preview\\DemoChapter2.bik: no such file, not played").size(), 1u)
        << run.Describe();
    EXPECT_TRUE(run.LogLines("ERROR").empty()) << run.Describe();
}

// The front end's background movie ([Movies] MainMenu, the build's 1 s of test pattern) opens with the
// front end and loops: at five frames a second at most, ten frames take two seconds at least, and it is
// still playing when New game is taken; it stops as the front end closes, and the new chapter's load
// goes on to its end (the second time the loading screen goes down), held up by nothing.
TEST(GameRunVideoGallery, TheFrontEndsBackgroundMovieLoopsUntilAChapterStarts) {
    ZORVA_REQUIRE_OUTSIDE(HaveProgram("ffmpeg"), "ffmpeg", "ffmpeg");
    GameFolder folder;
    folder.SetIni("Flash", "DebugLogFsCommands", "1");
    folder.SetIni("Video", "MaxFPS", "5");
    RunOptions options;
    options.stayAtMenu = true;
    options.keys = std::string(kPastStartScreen) + "Left_Shift*10 Return";
    options.keysAfter = "Menus: front end open";
    options.signal = SIGTERM;
    const std::filesystem::path log = folder / "Zorva.log";
    options.signalWhen = [&log] {
        std::ifstream in(log);
        int ends = 0;
        for (std::string line; std::getline(in, line);)
            ends += line.find("Loading screen: down after ") != std::string::npos;
        return ends >= 2;
    };
    options.timeout = std::chrono::milliseconds(120000);
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_TRUE(
        run.LogHasInOrder({"Menus: front end open", "Movie MAINMENU.BIK: 160x90, 10 frames at 10 fps, silent",
                           "FSCommand \"newgame\"", "Chapter DemoChapter current", "Menus: front end closed",
                           "Movie MAINMENU.BIK: stopped at frame ", "Loading screen: down after "}))
        << run.Describe();
    // Opened once, stopped once: its end never came by itself.
    EXPECT_EQ(run.LogLines("Movie MAINMENU.BIK: 160x90").size(), 1u) << run.Describe();
    EXPECT_EQ(run.LogLines("Movie MAINMENU.BIK: stopped at frame ").size(), 1u) << run.Describe();
    EXPECT_TRUE(run.LogLines("ERROR").empty()) << run.Describe();
}

// The shot the game wrote after the first Print Screen the log shows once `after` is in it: its name, or
// empty.
std::string ShotAfter(const std::filesystem::path& log, const std::string& after) {
    std::ifstream in(log);
    bool seen = after.empty();
    for (std::string line; std::getline(in, line);) {
        if (line.find(after) != std::string::npos) seen = true;
        const size_t at = line.find("Screenshot Screenshot");
        if (seen && at != std::string::npos && line.find(" requested") != std::string::npos)
            return line.substr(at + 11, line.find(' ', at + 11) - (at + 11));
    }
    return std::string();
}

// On the OpenGL device the front end's background movie fills the screen behind the main menu: the
// build's test pattern (160 x 90) is stretched over the whole 640 x 480 stage, so each of its colour bars
// shows, above the menu's panel, in the colour ffmpeg decodes from the file.
TEST(GameRunVideoGallery, TheFrontEndsMovieShowsBehindTheMainMenu) {
    ZORVA_REQUIRE_OUTSIDE(HaveProgram("ffmpeg"), "ffmpeg", "ffmpeg");
    GameFolder folder;
    folder.SetIni("Video", "PCGraphicsDevice", "\"gl\"");
    RunOptions options;
    options.stayAtMenu = true;
    options.keys = std::string(kPastStartScreen) + "Left_Shift*30 PrintScreen";
    options.keysAfter = "Movie MAINMENU.BIK: 160x90";
    options.signal = SIGTERM;
    const std::filesystem::path log = folder / "Zorva.log";
    options.signalWhen = [&] {
        const std::string name = ShotAfter(log, "Movie MAINMENU.BIK: 160x90");
        std::error_code error;
        return !name.empty() && std::filesystem::file_size(folder / name, error) > 18 && !error;
    };
    options.timeout = std::chrono::milliseconds(300000);
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    const std::string name = ShotAfter(log, "Movie MAINMENU.BIK: 160x90");
    ASSERT_FALSE(name.empty()) << run.Describe();
    const std::string bytes = ReadFile(folder / name);
    ASSERT_GT(bytes.size(), 18u);
    const uint32_t width = uint8_t(bytes[12]) | uint8_t(bytes[13]) << 8;
    const uint32_t height = uint8_t(bytes[14]) | uint8_t(bytes[15]) << 8;
    ASSERT_EQ(bytes.size(), 18 + size_t(width) * height * 3);
    // The movie's first picture as ffmpeg decodes it, red, green and blue a pixel.
    const std::string movie = (folder / "Movies/MAINMENU.BIK").string();
    std::string picture;
    if (FILE* pipe = popen(
            ("ffmpeg -nostdin -v error -i '" + movie + "' -frames:v 1 -f rawvideo -pix_fmt rgb24 -").c_str(),
            "r")) {
        char chunk[4096];
        for (size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;)
            picture.append(chunk, n);
        pclose(pipe);
    }
    ASSERT_EQ(picture.size(), 160u * 90u * 3u);
    // Along the screen's fourth row of bars from the top (clear of the title, the panel and the cursor),
    // each of the movie's eight bars, a 20-pixel column stretched to 160 screen pixels, shows its colour.
    const uint32_t screenY = 40, movieY = screenY * 90 / height;
    const size_t row = 18 + size_t(height - 1 - screenY) * width * 3;  // the file's rows go up
    for (uint32_t bar = 0; bar < 8; ++bar) {
        const uint32_t movieX = bar * 20 + 10, screenX = movieX * width / 160;
        const size_t shot = row + size_t(screenX) * 3, frame = (size_t(movieY) * 160 + movieX) * 3;
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(int(uint8_t(bytes[shot + 2 - c])), int(uint8_t(picture[frame + c])), 24)
                << "bar " << bar << " channel " << c << " at " << screenX << ", " << screenY;
    }
    EXPECT_TRUE(run.LogLines("ERROR").empty()) << run.Describe();
}

// On the OpenGL device the preview shows in the gallery's "lure" clip, in place of its checker bitmap: a
// cyan rectangle of the clip's size in the shot Print Screen takes while the preview plays.
TEST(GameRunVideoGallery, ThePreviewShowsInTheLureClip) {
    ZORVA_REQUIRE_OUTSIDE(HaveProgram("ffmpeg"), "ffmpeg", "ffmpeg");
    GameFolder folder;
    folder.SetIni("Video", "PCGraphicsDevice", "\"gl\"");
    // A long preview, the same picture: no restart between two plays falls on the shot.
    const std::string command =
        "ffmpeg -nostdin -v error -y -f lavfi -i 'color=c=0x00FFFF:s=128x72:r=10:d=60' "
        "-c:v ffv1 -pix_fmt yuv420p -threads 1 -fflags +bitexact -f matroska '" +
        (folder / "Movies/Preview/DemoChapter.bik").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    // The preview opens once the gallery's page asks for it and the file is read, which a loaded machine
    // can hold up for many frames: the shot is taken 30 frames after the preview opened, however long that
    // took, and the first one asked for after the preview opened is the one looked at.
    RunOptions options;
    options.stayAtMenu = true;
    // The menu's keys start once its background movie plays and the menu has drawn a few frames; the gallery
    // must be open before the preview is waited for.
    options.keys = std::string(kPastStartScreen) +
                   "Left_Shift*20 Down*2 Down*2 Down*2 Down*2 Return ?Menus:_video_gallery_open "
                   "?Movie_DemoChapter.bik:_128x72";
    for (int shot = 0; shot < 3; ++shot)
        options.keys += " Left_Shift*30 PrintScreen";
    options.keysAfter = "Movie MAINMENU.BIK: 160x90";
    options.signal = SIGTERM;
    const std::filesystem::path log = folder / "Zorva.log";
    auto shotAfterPreview = [&log] {
        std::ifstream in(log);
        bool opened = false;
        for (std::string line; std::getline(in, line);) {
            if (line.find("Movie DemoChapter.bik: 128x72, 600 frames at 10 fps, silent") != std::string::npos)
                opened = true;
            const size_t at = line.find("Screenshot Screenshot");
            if (opened && at != std::string::npos && line.find(" requested") != std::string::npos)
                return line.substr(at + 11, line.find(' ', at + 11) - (at + 11));
        }
        return std::string();
    };
    options.signalWhen = [&] {
        const std::string name = shotAfterPreview();
        std::error_code error;
        return !name.empty() && std::filesystem::file_size(folder / name, error) > 18 && !error;
    };
    // Software rendering on a machine loaded many times over draws well under a frame a second, and the
    // shot wants some forty frames after the menu opened.
    options.timeout = std::chrono::milliseconds(300000);
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    ASSERT_TRUE(run.LogHasInOrder({"Menus: video gallery open",
                                   "Movie DemoChapter.bik: 128x72, 600 frames at 10 fps, silent",
                                   "Screenshot Screenshot", " requested"}))
        << run.Describe();
    const std::string name = shotAfterPreview();
    ASSERT_FALSE(name.empty()) << run.Describe();
    const std::string bytes = ReadFile(folder / name);
    ASSERT_GT(bytes.size(), 18u);
    const uint32_t width = uint8_t(bytes[12]) | uint8_t(bytes[13]) << 8;
    const uint32_t height = uint8_t(bytes[14]) | uint8_t(bytes[15]) << 8;
    ASSERT_EQ(bytes.size(), 18 + size_t(width) * height * 3);
    // The cyan pixels (blue, green, red in the file) and their bounds.
    uint32_t count = 0, x0 = width, x1 = 0, y0 = height, y1 = 0;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const size_t at = 18 + (size_t(y) * width + x) * 3;
            const int b = uint8_t(bytes[at]), g = uint8_t(bytes[at + 1]), r = uint8_t(bytes[at + 2]);
            if (r > 6 || g < 249 || b < 249) continue;
            ++count;
            x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
        }
    ASSERT_GT(count, 0u) << "no cyan in the shot";
    // The clip's 128 x 72 stage pixels on the 1280 x 720 screen the 640 x 480 stage is stretched over:
    // 256 x 108, one solid rectangle (the bitmap's filtered edge may lose a line), from x = 160 where the
    // page puts it.
    EXPECT_NEAR(double(x1 - x0 + 1), 256.0, 2.0);
    EXPECT_NEAR(double(y1 - y0 + 1), 108.0, 2.0);
    EXPECT_NEAR(double(x0), 160.0, 2.0);
    EXPECT_EQ(count, (x1 - x0 + 1) * (y1 - y0 + 1));
}

}  // namespace
}  // namespace zorva::test
