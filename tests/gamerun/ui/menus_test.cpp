// The menus in the running game: the General and MainMenu movies come from the main bank's interface
// settings, the front end waits at its main menu (or takes Quit with -quitatmenu), keys move through it,
// Escape in play opens the in-game menu that holds the game, and its Exit asks in the General movie's popup.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/game_run.h"

namespace zorva::test {
namespace {

// Lines of the log from the first holding `from` up to the next holding `to`.
std::vector<std::string> LinesBetween(const GameRun& run, const std::string& from, const std::string& to) {
    std::vector<std::string> out;
    bool seen = false;
    for (const std::string& line : run.log) {
        if (seen && line.find(to) != std::string::npos) break;
        seen = seen || line.find(from) != std::string::npos;
        if (seen) out.push_back(line);
    }
    return out;
}

TEST(GameRunMenus, TheMenuMoviesComeFromTheMainBanksGroupsAndTheOptionQuitsAtTheFrontEnd) {
    GameFolder folder;
    GameRun run = folder.Run();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    // The General movie (its four labelled frames: the popups and three of the loading tips), the main menu
    // (its eight labelled frames, the options screen and its leaving among them, and the frame after each of
    // its three menus, where a menu asked for again while it shows stops) and the chapter select
    // (its list and the credits) are made from the groups.
    EXPECT_TRUE(run.LogHas("Movie General: 4 frames, arena ")) << run.Describe();
    EXPECT_TRUE(run.LogHas("Movie MainMenu: 12 frames, arena ")) << run.Describe();
    EXPECT_TRUE(run.LogHas("Movie Chapters: 2 frames, arena ")) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({"Render scenes at the main menu: ", "Menus: front end open",
                                   "Main menu: quit (-quitatmenu)", "Menus: front end closed"}))
        << run.Describe();
    EXPECT_TRUE(run.RenderLogHas("-> Calling Exit")) << run.Describe();
    // The quit waits for a frame of the open front end (the HUD movie tells each frame it runs).
    EXPECT_TRUE(
        run.LogHasInOrder({"Menus: front end open", "DemoHud ready", "Main menu: quit (-quitatmenu)"}))
        << run.Describe();
}

TEST(GameRunMenus, WithoutTheOptionTheFrontEndWaitsAndItsKeysChooseTheItems) {
    GameFolder folder;
    folder.SetIni("Flash", "DebugLogFsCommands", "1");
    RunOptions options;
    options.stayAtMenu = true;
    // Down (held two frames, as the menu's keys fire on the second) twice reaches Quit, which Return takes:
    // the run ends by the menu's own command.
    options.keys = std::string(kPastStartScreen) + "Down*2 Down*2 Return";
    options.keysAfter = "Menus: front end open";
    options.timeout = std::chrono::milliseconds(90000);
    GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_FALSE(run.LogHas("Main menu: quit (-quitatmenu)")) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({"Menus: front end open", "FSCommand \"exit\"", "Menus: front end closed"}))
        << run.Describe();
    EXPECT_TRUE(run.RenderLogHas("-> Calling Exit")) << run.Describe();
}

// The loading animation's quad in a recorded scene, from the vertex bytes the scene was written with: an
// indexed strip of four 20-byte textured vertices (x, y, z, colour, two half-float texture coordinates)
// whose right and bottom edges are at 0.95 of the screen.
struct CornerQuad {
    float x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f;
    uint16_t u = 0, v = 0;  // the top left corner's cell, as half floats
    uint32_t colour = 0;
};
bool FindCornerQuad(const std::vector<std::string>& calls, CornerQuad* out) {
    bool movieStream = false;
    for (const std::string& line : calls) {
        if (line.rfind("SetStreamSource(0, ", 0) == 0) movieStream = line.find(", 20)") != std::string::npos;
        unsigned type = 0, minIndex = 0, vertices = 0, start = 0, primitives = 0;
        int base = 0;
        if (!movieStream ||
            std::sscanf(line.c_str(), "DrawIndexedPrimitive(%u, %d, %u, %u, %u, %u)", &type, &base, &minIndex,
                        &vertices, &start, &primitives) != 6 ||
            type != 5 || vertices != 4)
            continue;
        const size_t open = line.find(" {");
        if (open == std::string::npos) continue;
        std::vector<uint32_t> words;
        std::istringstream in(line.substr(open + 2));
        for (std::string word; in >> word;)
            words.push_back(uint32_t(std::stoul(word, nullptr, 16)));
        if (words.size() != 20) continue;
        CornerQuad quad;
        for (size_t v = 0; v < 4; ++v) {
            float x, y;
            std::memcpy(&x, &words[v * 5], sizeof x);
            std::memcpy(&y, &words[v * 5 + 1], sizeof y);
            quad.x0 = std::min(quad.x0, x), quad.x1 = std::max(quad.x1, x);
            quad.y0 = std::min(quad.y0, y), quad.y1 = std::max(quad.y1, y);
        }
        if (std::fabs(quad.x1 - 0.95f) > 1e-4f || std::fabs(quad.y1 - 0.95f) > 1e-4f) continue;
        quad.colour = words[3];
        quad.u = uint16_t(words[4] & 0xFFFF);
        quad.v = uint16_t(words[4] >> 16);
        *out = quad;
        return true;
    }
    return false;
}

TEST(GameRunMenus, TheChapterSelectStartsTheChosenSequenceOverTheLoadingAnimationAndATip) {
    GameFolder folder;
    folder.SetIni("Flash", "DebugLogFsCommands", "1");
    folder.SetIni("Video", "PCGraphicsDevice", "\"recording\"");
    // Frames of a fifth of a second at least: the load of the chosen chapter (its four idle frames) lasts
    // longer than the half second a tip waits for.
    folder.SetIni("Video", "MaxFPS", "5");
    // The real clock: the chosen chapter's load must outlast the tip's wait, and what the loader does in
    // a frame is set by real time.
    UseGameClock(folder, GameClock::kReal);
    RunOptions options;
    options.stayAtMenu = true;
    // Down, Return: Chapters; Shift held a while lets the chapter select open; Down, Return: the second
    // sequence of the first chapter.
    options.keys = std::string(kPastStartScreen) + "Down*2 Return Left_Shift*20 Down*2 Return";
    options.keysAfter = "Menus: front end open";
    std::string script = "vertex-bytes=1";
    constexpr int kScenes = 900;
    for (int index = 1; index < kScenes; ++index)
        script += ";write-scene=" + std::to_string(index) + ":" + RecordedScenePath(folder, index).string();
    options.env = {{"ZORVA_RECORDING_SCRIPT", script}};
    // Until the chosen chapter's load has ended (the front end's own load ended first).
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
    GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_TRUE(
        run.LogHasInOrder({"FSCommand \"chap_in\"", "Menus: chapter select open", "FSCommand \"opensequ\"",
                           "FSCommand \"load\"", "Menus: chapter select closed", "Menus: front end closed",
                           "Main menu: chapter DemoChapter2 chosen",
                           "Chapter DemoChapter2 current: 1.2 \"The second demo chapter\""}))
        << run.Describe();
    // DemoChapter2 allows tips 10 and 12, both shown in the General movie with a picture; one comes once
    // half a second of the load has passed.
    const std::vector<std::string> tips = run.LogLines("Loading tip ");
    ASSERT_EQ(tips.size(), 1u) << run.Describe();
    int tip = -1, kind = 0;
    float after = 0.0f;
    ASSERT_EQ(std::sscanf(tips[0].c_str() + tips[0].find("Loading tip "),
                          "Loading tip %d (kind %d) shown after %f s", &tip, &kind, &after),
              3)
        << tips[0];
    EXPECT_TRUE(tip == 10 || tip == 12) << tips[0];
    EXPECT_EQ(kind, 3) << tips[0];
    EXPECT_GT(after, 0.5f) << tips[0];
    EXPECT_TRUE(run.LogHasInOrder({"Main menu: chapter DemoChapter2 chosen", "Loading tip "}))
        << run.Describe();
    // The corner animation over both loads: a white quad of 64 x 64 pixels ending at (0.95, 0.95) of the
    // 1280 x 720 screen, its cell one of the texture's 4 x 4, moving on at 20 frames a second of real time.
    // Frames of a fifth of a second step four cells, the first column row after row; a loaded machine
    // stretches some frames, so only the grid and the moving on are checked.
    int scenesWithQuad = 0;
    std::set<std::pair<uint16_t, uint16_t>> cells;
    CornerQuad quad;
    for (int index = 1; index < kScenes; ++index) {
        std::ifstream in(RecordedScenePath(folder, index));
        std::vector<std::string> calls;
        for (std::string line; std::getline(in, line);)
            calls.push_back(line);
        if (!FindCornerQuad(calls, &quad)) continue;
        ++scenesWithQuad;
        cells.insert({quad.u, quad.v});
        EXPECT_NEAR(quad.x0, 0.90f, 1e-4f) << index;
        EXPECT_NEAR(quad.y0, 0.95f - 64.0f / 720.0f, 1e-4f) << index;
        EXPECT_EQ(quad.colour, 0xFFFFFFFFu) << index;
    }
    EXPECT_GE(scenesWithQuad, 5) << run.Describe();
    // u and v of 0, 0.25, 0.5 and 0.75 as half floats; at least three cells shown over five frames or more.
    const std::set<uint16_t> grid = {0x0000, 0x3400, 0x3800, 0x3A00};
    for (const auto& [u, v] : cells) {
        EXPECT_EQ(grid.count(u), 1u) << std::hex << u;
        EXPECT_EQ(grid.count(v), 1u) << std::hex << v;
    }
    EXPECT_GE(cells.size(), 3u);
}

TEST(GameRunMenus, EscapeInPlayHoldsTheGameInTheMenuAndExitAsksFirst) {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    folder.SetIni("Flash", "DebugLogFsCommands", "1");
    RunOptions options;
    options.stayAtMenu = true;
    // Escape opens the in-game menu (Resume, Save, Quit to menu, Exit); Exit asks, and its Return (held a
    // few frames, as a player presses it) leaves the question on screen; a second Return answers valid.
    // The menu stays open over 300 frames (Shift held), longer than the demo path takes between two keys.
    options.keys =
        "Escape Left_Shift*300 Down*2 Down*2 Down*2 Return*4 ?Menus:_popup Left_Shift*60 PrintScreen "
        "Left_Shift*30 Return*4 Left_Shift*300";
    options.keysAfter = "Path DemoLoop: key 1";
    options.timeout = std::chrono::milliseconds(90000);
    GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({"Menus: in-game menu open", "FSCommand \"popexit\"",
                                   "Menus: popup \"Leave the game?\"", "FSCommand \"avva\""}))
        << run.Describe();
    EXPECT_TRUE(run.RenderLogHas("-> Calling Exit")) << run.Describe();
    // The question is still on screen when the player looks at it (Print Screen), 60 frames after the first
    // Return; only the second Return answers it, once.
    EXPECT_TRUE(run.LogHasInOrder({"Menus: popup \"Leave the game?\"", "Screenshot Screenshot",
                                   "FSCommand \"avva\"", "FSCommand \"geou\""}))
        << run.Describe();
    EXPECT_EQ(run.LogLines("FSCommand \"avva\"").size(), 1u) << run.Describe();
    // The menu holds the game: the demo's path does not move while it is open.
    const std::vector<std::string> held =
        LinesBetween(run, "Menus: in-game menu open", "Menus: in-game menu closed");
    EXPECT_GT(held.size(), 4u) << run.Describe();
    for (const std::string& line : held)
        EXPECT_EQ(line.find("Path DemoLoop: key"), std::string::npos) << line;
}

// Resume (the in-game menu's first item) closes the menu: the demo's path moves again only after it.
TEST(GameRunMenus, ResumeInPlayLetsTheHeldGameGoOn) {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    folder.SetIni("Flash", "DebugLogFsCommands", "1");
    RunOptions options;
    options.stayAtMenu = true;
    options.keys = "Escape Left_Shift*300 Return";
    options.keysAfter = "Path DemoLoop: key 1";
    // Until the path has moved on after the menu closed.
    options.signal = SIGTERM;
    const std::filesystem::path log = folder / "Zorva.log";
    options.signalWhen = [&log] {
        std::ifstream in(log);
        bool closed = false;
        for (std::string line; std::getline(in, line);) {
            closed = closed || line.find("Menus: in-game menu closed") != std::string::npos;
            if (closed && line.find("Path DemoLoop: key") != std::string::npos) return true;
        }
        return false;
    };
    options.timeout = std::chrono::milliseconds(90000);
    GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({"Menus: in-game menu open", "FSCommand \"resume\"",
                                   "Menus: in-game menu closed", "Path DemoLoop: key"}))
        << run.Describe();
    const std::vector<std::string> held =
        LinesBetween(run, "Menus: in-game menu open", "FSCommand \"resume\"");
    EXPECT_GT(held.size(), 4u) << run.Describe();
    for (const std::string& line : held)
        EXPECT_EQ(line.find("Path DemoLoop: key"), std::string::npos) << line;
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
