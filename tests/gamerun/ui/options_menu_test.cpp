// The options screen in the running game, driven by typed keys from a fresh user folder: the languages
// page's choice validated and saved through the options popup makes the next run French, a key
// captured on the controls page for the pause action is the pause key of the next run, and on the
// OpenGL device each page's cursor stands on the line the keys chose, on the screen's panel.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game/core/config/game_config.h"
#include "support/game_run.h"
#include "support/test_support.h"

namespace zorva::test {
namespace {

namespace fs = std::filesystem;

constexpr const char kFrenchTitle[] =
    "Chapter DemoChapter current: 1.1 \"Le premier chapitre de d\xC3\xA9monstration\"";
constexpr const char kEnglishTitle[] = "Chapter DemoChapter current: 1.1 \"The first demo chapter\"";
constexpr const char kPrefs[] = "../data/Dovra/VEXO/prefs.vexo";

// The front end's Options is its last item (New game, Chapters, Quit, Options).
constexpr const char kToOptions[] = "Down*2 Down*2 Down*2 Return*2";

// Until the options file is written whole.
RunOptions AtTheMenu(const GameFolder& folder, const fs::path& dataHome, const std::string& keys) {
    RunOptions options;
    options.stayAtMenu = true;
    options.keys = kPastStartScreen + keys;
    options.keysAfter = "Menus: front end open";
    options.env = {{"XDG_DATA_HOME", dataHome.string()}};
    options.signal = SIGTERM;
    const fs::path prefs = folder / kPrefs;
    options.signalWhen = [prefs] {
        std::error_code error;
        return fs::file_size(prefs, error) == 104861u && !error;
    };
    options.timeout = std::chrono::milliseconds(150000);
    return options;
}

// "prefs.vexo" holds its CRC, then the options stream of [System] OptionsSaveSize.
void ExpectGoodPrefs(const GameFolder& folder) {
    const std::string bytes = folder.Read(kPrefs);
    ASSERT_EQ(bytes.size(), 4 + ConfigMiBToBytes(0.1f));
    ASSERT_EQ(bytes.size(), 104861u);
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const uint32_t stored =
        uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
    EXPECT_EQ(stored, uint32_t(crc32(0, data + 4, uInt(bytes.size() - 4))));
}

TEST(GameRunOptionsMenu, TheLanguageChosenAndSavedIsTheNextRunsLanguage) {
    GameFolder folder;
    folder.SetIni("Flash", "DebugLogFsCommands", "1");
    const fs::path dataHome = folder.TempFolder().parent_path() / "data";
    // Options; Down, Return: Languages; Right: the second language; Return validates; Escape leaves, and
    // the popup asks to save the changed options: Return answers valid.
    const GameRun run = folder.Run(AtTheMenu(
        folder, dataHome, std::string(kToOptions) + " Down*2 Return*2 Right*2 Return*2 Escape*2 Return*2"));
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({"Menus: options open", "FSCommand \"languain\"", "Options: page 2 open",
                                   "FSCommand \"newparam\"", "FSCommand \"opvalid\"",
                                   "Options: page 2 validated, options changed", "FSCommand \"pop_opt\"",
                                   "FSCommand \"avva\""}))
        << run.Describe();
    ExpectGoodPrefs(folder);
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();

    // The next run plays in French.
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    RunOptions play;
    play.signal = SIGTERM;
    play.signalOnLog = "Entity Door: first update";
    play.env = {{"XDG_DATA_HOME", dataHome.string()}};
    const GameRun next = folder.Run(play);
    ASSERT_FALSE(next.timedOut) << next.Describe();
    EXPECT_EQ(next.LogLines(kFrenchTitle).size(), 1u) << next.Describe();
    EXPECT_FALSE(next.LogHas(kEnglishTitle)) << next.Describe();
}

TEST(GameRunOptionsMenu, AKeyCapturedForThePauseActionIsTheNextRunsPauseKey) {
    GameFolder folder;
    folder.SetIni("Flash", "DebugLogFsCommands", "1");
    // Frames of at least a fifth of a second: the calibration's two seconds of stillness pass within the
    // Up keys held after the page opens (arrow keys are not watched by the capture).
    folder.SetIni("Video", "MaxFPS", "5");
    const fs::path dataHome = folder.TempFolder().parent_path() / "data";
    // Options, Down x4, Return: Controls. Up held while the calibration runs; Down to the pause line (the
    // fourteenth of the first tab: seven lines down, then six scrolls); Return asks for a key, and once
    // it is released (Up, which the capture ignores, passes a frame) P is captured; Tab validates; Escape
    // leaves and the popup's Return saves.
    std::string keys = std::string(kToOptions) + " Down*2 Down*2 Down*2 Down*2 Return*2 Up*20";
    for (int i = 0; i < 13; ++i)
        keys += " Down*2";
    keys += " Return*2 Up P Up Tab*2 Escape*2 Return*2";
    const GameRun run = folder.Run(AtTheMenu(folder, dataHome, keys));
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({"Options: page 6 open", "Controls: calibration done",
                                   "FSCommand \"ar:ay:getk\"", "Controls: PAUSE_TOGGLE bound to KEYBOARD P",
                                   "Options: page 6 validated, options changed", "FSCommand \"pop_opt\""}))
        << run.Describe();
    ExpectGoodPrefs(folder);
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();

    // In the next run Escape no longer opens the in-game menu: the demo's path goes on past it.
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    folder.SetIni("Video", "MaxFPS", "60");
    RunOptions escape;
    escape.keys = "Escape*2 Left_Shift*30";
    escape.keysAfter = "Path DemoLoop: key 1";
    escape.env = {{"XDG_DATA_HOME", dataHome.string()}};
    escape.signal = SIGTERM;
    const fs::path log = folder / "Zorva.log";
    escape.signalWhen = [&log] {
        std::ifstream in(log);
        int keys = 0;
        for (std::string line; std::getline(in, line);)
            keys += line.find("Path DemoLoop: key") != std::string::npos;
        return keys >= 4;
    };
    escape.timeout = std::chrono::milliseconds(90000);
    const GameRun escaped = folder.Run(escape);
    ASSERT_FALSE(escaped.timedOut) << escaped.Describe();
    EXPECT_FALSE(escaped.LogHas("Menus: in-game menu open")) << escaped.Describe();

    // P does.
    RunOptions pause;
    pause.keys = "P*2";
    pause.keysAfter = "Path DemoLoop: key 1";
    pause.env = escape.env;
    pause.signal = SIGTERM;
    pause.signalOnLog = "Menus: in-game menu open";
    pause.timeout = std::chrono::milliseconds(90000);
    const GameRun paused = folder.Run(pause);
    ASSERT_FALSE(paused.timedOut) << paused.Describe();
    EXPECT_TRUE(paused.LogHas("Menus: in-game menu open")) << paused.Describe();
}

// A screenshot the game wrote (an uncompressed 24-bit TGA, its rows from the bottom), read at points of
// the 640 x 480 movie stage the menus are laid out on.
struct Shot {
    std::string bytes;
    uint32_t width = 0, height = 0;

    bool Read(const fs::path& path) {
        bytes = ReadFile(path);
        if (bytes.size() < 18) return false;
        width = uint8_t(bytes[12]) | uint8_t(bytes[13]) << 8;
        height = uint8_t(bytes[14]) | uint8_t(bytes[15]) << 8;
        return bytes.size() == 18 + size_t(width) * height * 3;
    }
    // Red, green and blue at stage point (x, y).
    std::vector<int> At(double x, double y) const {
        const uint32_t px = uint32_t(x * width / 640.0), py = uint32_t(y * height / 480.0);
        const size_t at = 18 + (size_t(height - 1 - py) * width + px) * 3;
        return {uint8_t(bytes[at + 2]), uint8_t(bytes[at + 1]), uint8_t(bytes[at])};
    }
    // The cursors' and gauges' yellow (#FFD020).
    bool Yellow(double x, double y) const {
        const std::vector<int> c = At(x, y);
        return c[0] > 200 && c[1] > 160 && c[2] < 90;
    }
    // The panel's dark blue (#101828 at seven eighths over the black front end).
    bool Panel(double x, double y) const {
        const std::vector<int> c = At(x, y);
        return std::abs(c[0] - 14) <= 6 && std::abs(c[1] - 21) <= 6 && std::abs(c[2] - 35) <= 6;
    }
    // Pixels of white text in a stage rectangle.
    int White(double x0, double y0, double x1, double y1) const {
        int count = 0;
        for (double y = y0; y < y1; y += 0.5)
            for (double x = x0; x < x1; x += 0.5) {
                const std::vector<int> c = At(x, y);
                count += c[0] > 150 && c[1] > 150 && c[2] > 150;
            }
        return count;
    }
    // Pixels of the title's red (#E04020) in a stage rectangle.
    int Red(double x0, double y0, double x1, double y1) const {
        int count = 0;
        for (double y = y0; y < y1; y += 0.5)
            for (double x = x0; x < x1; x += 0.5) {
                const std::vector<int> c = At(x, y);
                count += c[0] > 150 && c[1] < 110 && c[2] < 80;
            }
        return count;
    }
};

// The movie's layout, in stage pixels: the options clip stands at (120, 250), its list's cursor 20 to the
// left of the items, 25 apart; a page stands 180 to the right, its cursor 20 to the left of its lines
// (the display page's 25 apart, the controls page's 20 apart and 30 lower); the brightness page's cursor
// at (480, 270), its four gauges 25 apart from (500, 270). A cursor's arrow is drawn over the 16 pixels
// above its line's baseline.
double ListRow(int index) {
    return 240 + 25 * index;
}

// Options; Down twice: the list's cursor on Display. Return: the display page; Down twice: its cursor on
// Lighting (its first choice is Details). Escape, Down, Return: the brightness page; Down: the second
// gauge. Escape, Down, Return: the controls page, shot while it calibrates; Up held through the calibration
// (arrow keys are not watched), Down twice: the third line. A screenshot of each.
TEST(GameRunOptionsMenu, EachPagesCursorStandsOnTheLineTheKeysChoseOnThePanel) {
    GameFolder folder;
    folder.SetIni("Video", "PCGraphicsDevice", "\"gl\"");
    // Frames of at least a tenth of a second: the calibration's two seconds pass within the Up keys held.
    folder.SetIni("Video", "MaxFPS", "10");
    const std::string wait = "Left_Shift*4";
    RunOptions options;
    options.stayAtMenu = true;
    options.env = {{"XDG_DATA_HOME", (folder.TempFolder().parent_path() / "data").string()}};
    options.keys = kPastStartScreen + std::string(kToOptions) + " " + wait + " Down*2 " + wait + " Down*2 " +
                   wait + " PrintScreen Return*2 " + wait + " Down*2 " + wait + " Down*2 " + wait +
                   " PrintScreen Escape*2 " + wait + " Down*2 Return*2 " + wait + " Down*2 " + wait +
                   " PrintScreen Escape*2 " + wait + " Down*2 Return*2 Up*3 PrintScreen Up*30 Down*2 " +
                   wait + " Down*2 " + wait + " PrintScreen";
    options.keysAfter = "Menus: front end open";
    options.signal = SIGTERM;
    const fs::path last = folder / "Screenshot0004.tga";
    options.signalWhen = [last] {
        Shot shot;
        return fs::exists(last) && shot.Read(last);
    };
    options.timeout = std::chrono::milliseconds(180000);
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    ASSERT_TRUE(run.LogHasInOrder({"Options: page 3 open", "Options: page 4 open", "Options: page 6 open",
                                   "Controls: calibration done"}))
        << run.Describe();
    Shot shots[5];
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(shots[i].Read(folder / ("Screenshot000" + std::to_string(i) + ".tga"))) << i;

    // The list: the cursor on Display alone.
    for (int row = 0; row < 5; ++row)
        EXPECT_EQ(shots[0].Yellow(105, ListRow(row)), row == 2) << "list row " << row;
    // The title in its red, clear of the HUD above it.
    EXPECT_GT(shots[0].Red(120, 158, 240, 182), 150);

    // The display page: the list's cursor stays on Display, the page's is on its fourth line.
    EXPECT_TRUE(shots[1].Yellow(105, ListRow(2)));
    for (int line = 0; line < 7; ++line)
        EXPECT_EQ(shots[1].Yellow(285, ListRow(line)), line == 3) << "display line " << line;
    // The panel holds the page: below its last line, at the middle and at the right of the screen.
    for (double x : {400.0, 600.0})
        EXPECT_TRUE(shots[1].Panel(x, 440)) << "panel at " << x;

    // The brightness page: the cursor at the second gauge; every gauge drawn filled at its left, empty
    // at its right.
    for (int gauge = 0; gauge < 4; ++gauge) {
        const double y = 262 + 25 * gauge;
        EXPECT_EQ(shots[2].Yellow(485, y), gauge == 1) << "gauge " << gauge;
        EXPECT_TRUE(shots[2].Yellow(505, y)) << "gauge " << gauge;
        EXPECT_FALSE(shots[2].Yellow(605, y)) << "gauge " << gauge;
    }

    // The controls page: the cursor on its third line.
    // While the controls page calibrates, its waiting box lies whole on the panel: the box's outline
    // (#80A0C0) runs along its bottom at y 450, above the panel's own bottom at 470.
    auto outline = [&](double x) {
        for (double y = 446; y < 455; y += 0.5) {
            const std::vector<int> c = shots[3].At(x, y);
            if (c[2] > 90 && c[2] > c[0] + 30 && c[0] > 40) return true;
        }
        return false;
    };
    for (double x : {240.0, 350.0, 470.0})
        EXPECT_TRUE(outline(x)) << "the waiting box's bottom at " << x;

    EXPECT_TRUE(shots[4].Yellow(105, ListRow(4)));
    for (int line = 0; line < 8; ++line)
        EXPECT_EQ(shots[4].Yellow(285, 270 + 20 * line), line == 2) << "controls line " << line;

    // No cursor the movie moves is missing from it.
    EXPECT_FALSE(run.LogHas("cannont find the sprite")) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
}

// In French the controls page's third tab reads "Véhicules" whole: its field (from x 460 on the stage)
// held no more than "Véhicule", and the final "s" (at x 525 to 532, above the tabs' baseline at 250)
// was cut off.
TEST(GameRunOptionsMenu, InFrenchTheControlsTabsShowTheirWholeNames) {
    GameFolder folder;
    folder.SetIni("Video", "PCGraphicsDevice", "\"gl\"");
    folder.SetIni("System", "DefaultWrittenLanguage", "\"FR\"");
    RunOptions options;
    options.stayAtMenu = true;
    options.env = {{"XDG_DATA_HOME", (folder.TempFolder().parent_path() / "data").string()}};
    options.keys = kPastStartScreen + std::string(kToOptions) +
                   " Left_Shift*4 Down*2 Down*2 Down*2 Down*2 Return*2 Left_Shift*6 PrintScreen";
    options.keysAfter = "Menus: front end open";
    options.signal = SIGTERM;
    const fs::path path = folder / "Screenshot0000.tga";
    options.signalWhen = [path] {
        Shot shot;
        return fs::exists(path) && shot.Read(path);
    };
    options.timeout = std::chrono::milliseconds(120000);
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    ASSERT_TRUE(run.LogHas("Options: page 6 open")) << run.Describe();
    Shot shot;
    ASSERT_TRUE(shot.Read(path));
    // The tab's "V" at its field's left, and its final "s".
    EXPECT_GT(shot.White(460, 236, 468, 251), 10);
    EXPECT_GT(shot.White(525, 236, 533, 251), 10);
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
}

// The languages page names each language in its own words: "Русский" is Cyrillic, which the menu movie's
// 8-bit font cannot hold, so the bank's Unicode font movie draws it; without that movie it was seven "#".
// Two runs shoot the page at "Français" and at "Русский": the shipped demo and one whose bank leaves the
// font movie out. "Русский" differs between them, and the shipped run draws it as seven letters apart.
TEST(GameRunOptionsMenu, TheRussianLanguagesNameIsDrawnWithTheBanksUnicodeFont) {
    const std::string keys = std::string(kToOptions) +
                             " Left_Shift*4 Down*2 Return*2 Left_Shift*4 Right*2 Left_Shift*4 PrintScreen"
                             " Right*2 Left_Shift*4 PrintScreen";
    auto shoot = [&](GameFolder& folder, Shot shots[2]) {
        folder.SetIni("Video", "PCGraphicsDevice", "\"gl\"");
        RunOptions options;
        options.stayAtMenu = true;
        options.env = {{"XDG_DATA_HOME", (folder.TempFolder().parent_path() / "data").string()}};
        options.keys = kPastStartScreen + keys;
        options.keysAfter = "Menus: front end open";
        options.signal = SIGTERM;
        const fs::path last = folder / "Screenshot0001.tga";
        options.signalWhen = [last] {
            Shot shot;
            return fs::exists(last) && shot.Read(last);
        };
        options.timeout = std::chrono::milliseconds(120000);
        const GameRun run = folder.Run(options);
        EXPECT_FALSE(run.timedOut) << run.Describe();
        EXPECT_TRUE(run.LogHas("Options: page 2 open")) << run.Describe();
        EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
        for (int i = 0; i < 2; ++i) {
            EXPECT_TRUE(shots[i].Read(folder / ("Screenshot000" + std::to_string(i) + ".tga"))) << i;
        }
        return run;
    };
    GameFolder shipped;
    Shot with[2];
    const GameRun run = shoot(shipped, with);
    EXPECT_TRUE(run.LogHas("Flash font bank: the Unicode font movie of")) << run.Describe();

    GameFolder plain;
    const std::string manifest = GameFolder::DemoBankManifest();
    const size_t at = manifest.find("{\"name\": \"FlashUnicodeFont\"");
    ASSERT_NE(at, std::string::npos);
    const size_t end = manifest.find('\n', at);
    ASSERT_EQ(plain.BuildBank(manifest.substr(0, at) + manifest.substr(end), "zorva.bnk"), 0);
    Shot without[2];
    const GameRun bare = shoot(plain, without);
    EXPECT_FALSE(bare.LogHas("Flash font bank")) << bare.Describe();
    if (HasFailure()) return;

    // The language's name on the page's first line, right of its "Language" (baseline near y 250), left
    // of the "[ESC]" at x 520.
    constexpr double kX0 = 425, kY0 = 232, kX1 = 518, kY1 = 256;
    auto differing = [&](const Shot& a, const Shot& b) {
        int count = 0;
        for (double y = kY0; y < kY1; y += 0.5)
            for (double x = kX0; x < kX1; x += 0.5)
                count += a.At(x, y) != b.At(x, y);
        return count;
    };
    // With its wide text on, the page draws every name with the font bank where there is one: "Français"
    // is drawn in both runs.
    EXPECT_GT(with[0].White(kX0, kY0, kX1, kY1), 40);
    EXPECT_GT(without[0].White(kX0, kY0, kX1, kY1), 40);
    EXPECT_GT(differing(with[1], without[1]), 200) << "Русский";
    // Seven letters: the shipped run's ink stands in seven columns apart, one a letter of "Русский".
    auto inkRuns = [&](const Shot& shot) {
        int runs = 0;
        bool inRun = false;
        for (double x = kX0; x < kX1; x += 0.5) {
            bool ink = false;
            for (double y = kY0; y < kY1 && !ink; y += 0.5) {
                const std::vector<int> c = shot.At(x, y);
                ink = c[0] > 150 && c[1] > 150 && c[2] > 150;
            }
            runs += ink && !inRun;
            inRun = ink;
        }
        return runs;
    };
    EXPECT_EQ(inkRuns(with[1]), 7);
}

}  // namespace
}  // namespace zorva::test
