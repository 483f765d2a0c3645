// The options screen in the running game, driven by typed keys from a fresh user folder: the languages
// page's choice validated and saved through the options popup makes the next run French, and a key
// captured on the controls page for the pause action is the pause key of the next run.
#include <gtest/gtest.h>
#include <zlib.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

#include "game/core/config/game_config.h"
#include "support/game_run.h"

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
    options.keys = keys;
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

}  // namespace
}  // namespace zorva::test
