// The menus in the running game: the General and MainMenu movies come from the main bank's interface
// settings, the front end waits at its main menu (or takes Quit with -quitatmenu), keys move through it,
// Escape in play opens the in-game menu that holds the game, and its Exit asks in the General movie's popup.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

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
    // The General movie (one frame), the main menu (its six labelled frames) and the chapter select (its
    // list and the credits) are made from the groups.
    EXPECT_TRUE(run.LogHas("Movie General: 1 frames, arena ")) << run.Describe();
    EXPECT_TRUE(run.LogHas("Movie MainMenu: 6 frames, arena ")) << run.Describe();
    EXPECT_TRUE(run.LogHas("Movie Chapters: 2 frames, arena ")) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({"Render scenes at the main menu: ", "Menus: front end open",
                                   "Main menu: quit (-quitatmenu)", "Menus: front end closed"}))
        << run.Describe();
    EXPECT_TRUE(run.RenderLogHas("-> Calling Exit")) << run.Describe();
}

TEST(GameRunMenus, WithoutTheOptionTheFrontEndWaitsAndItsKeysChooseTheItems) {
    GameFolder folder;
    folder.SetIni("Flash", "DebugLogFsCommands", "1");
    RunOptions options;
    options.stayAtMenu = true;
    // Down (held two frames, as the menu's keys fire on the second) twice reaches Quit, which Return takes:
    // the run ends by the menu's own command.
    options.keys = "Down*2 Down*2 Return";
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

TEST(GameRunMenus, TheChapterSelectStartsTheChosenSequence) {
    GameFolder folder;
    folder.SetIni("Flash", "DebugLogFsCommands", "1");
    RunOptions options;
    options.stayAtMenu = true;
    // Down, Return: Chapters; Shift held a while lets the chapter select open; Down, Return: the second
    // sequence of the first chapter.
    options.keys = "Down*2 Return Left_Shift*20 Down*2 Return";
    options.keysAfter = "Menus: front end open";
    options.signal = SIGTERM;
    options.signalOnLog = "Chapter DemoChapter2 current";
    options.timeout = std::chrono::milliseconds(90000);
    GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_TRUE(
        run.LogHasInOrder({"FSCommand \"chap_in\"", "Menus: chapter select open", "FSCommand \"opensequ\"",
                           "FSCommand \"load\"", "Menus: chapter select closed", "Menus: front end closed",
                           "Main menu: chapter DemoChapter2 chosen",
                           "Chapter DemoChapter2 current: 1.2 \"The second demo chapter\""}))
        << run.Describe();
}

TEST(GameRunMenus, EscapeInPlayHoldsTheGameInTheMenuAndExitAsksFirst) {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    folder.SetIni("Flash", "DebugLogFsCommands", "1");
    RunOptions options;
    options.stayAtMenu = true;
    // Escape opens the in-game menu (Resume, Save, Quit to menu, Exit); Exit asks, Return answers valid.
    options.keys = "Escape Down*2 Down*2 Down*2 Return Return";
    options.keysAfter = "Path DemoLoop: key 1";
    options.timeout = std::chrono::milliseconds(90000);
    GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({"Menus: in-game menu open", "FSCommand \"popexit\"",
                                   "Menus: popup \"Leave the game?\"", "FSCommand \"avva\""}))
        << run.Describe();
    EXPECT_TRUE(run.RenderLogHas("-> Calling Exit")) << run.Describe();
    // The menu holds the game: the demo's path does not move while it is open.
    const std::vector<std::string> held =
        LinesBetween(run, "Menus: in-game menu open", "Menus: in-game menu closed");
    EXPECT_GT(held.size(), 4u) << run.Describe();
    for (const std::string& line : held)
        EXPECT_EQ(line.find("Path DemoLoop: key"), std::string::npos) << line;
}

}  // namespace
}  // namespace zorva::test
