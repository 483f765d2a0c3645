// The demo's chapter tree in the running game: the main bank holds the front-end chapter "MainMenu" and the
// episode "DemoEpisode" with its chapters "DemoChapter" and "DemoChapter2". [Banks] StartChapter names the
// chapter the game starts at: it becomes current with its number and its title in the written language;
// a name that no chapter has is told and the game plays on.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "support/game_run.h"

namespace zorva::test {
namespace {

RunOptions PlayUntil(const std::string& line) {
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = line;
    return options;
}

TEST(GameRunChapters, TheStartChapterBecomesCurrentWithItsNumberAndTitleInTheWrittenLanguage) {
    struct Case {
        const char* language;
        const char* line;
        const char* objective;  // the chapter setup's
    } cases[] = {
        {"EN", "Chapter DemoChapter current: 1.1 \"The first demo chapter\"",
         "Chapter DemoChapter objective: \"Watch the crate\""},
        {"FR", "Chapter DemoChapter current: 1.1 \"Le premier chapitre de d\xC3\xA9monstration\"",
         "Chapter DemoChapter objective: \"Surveillez la caisse\""},
    };
    for (const Case& c : cases) {
        GameFolder folder;
        folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
        folder.SetIni("System", "DefaultWrittenLanguage", std::string("\"") + c.language + "\"");
        const GameRun run = folder.Run(PlayUntil("Entity Door: first update"));
        ASSERT_FALSE(run.timedOut) << c.language << run.Describe();
        EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
        EXPECT_EQ(run.LogLines(c.line).size(), 1u)
            << c.language << ": once, though asked twice" << run.Describe();
        // The chapter is the current checkpoint: the start commits, and the game plays.
        EXPECT_TRUE(run.LogHasInOrder({c.line, "Progress committed", "Entity Door: first update"}))
            << run.Describe();
        EXPECT_TRUE(run.LogHasInOrder({c.line, c.objective})) << run.Describe();
        EXPECT_FALSE(run.LogHas("names no chapter")) << run.Describe();
        EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    }
}

TEST(GameRunChapters, TheSecondChapterIsNumberedAfterTheFirst) {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"demochapter2\"");
    const GameRun run = folder.Run(PlayUntil("Entity Door: first update"));
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_TRUE(run.LogHas("Chapter DemoChapter2 current: 1.2 \"The second demo chapter\""))
        << run.Describe();
    // The first chapter's setup gives its objective to the chapters after it that have none of their own.
    EXPECT_TRUE(run.LogHas("Chapter DemoChapter2 objective: \"Watch the crate\"")) << run.Describe();
}

TEST(GameRunChapters, ANameWithoutChapterIsToldAndTheGamePlaysOn) {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"Demo\"");
    const GameRun run = folder.Run(PlayUntil("Entity Door: first update"));
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_EQ(run.LogLines("[Banks] StartChapter names no chapter: Demo").size(), 1u) << run.Describe();
    EXPECT_FALSE(run.LogHas("Chapter Demo")) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
}

// "MainMenu" is the front-end chapter: the game goes to the front end, which quits by itself, and no entity
// of the world is updated meanwhile.
TEST(GameRunChapters, TheMainMenuChapterLeadsToTheFrontEnd) {
    GameFolder folder;
    const GameRun run = folder.Run();
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_TRUE(run.LogHas("Chapter MainMenu current: - \"\"")) << run.Describe();
    EXPECT_FALSE(run.LogHas("first update by g_EntityManager")) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
}

// A script may ask for the current chapter at any time. The game's progress holds the chapter by a
// reference that its bank's unload empties: a script thread asking every frame, up to the quit that
// unloads the bank while the threads still run, gets the chapter and then nothing, and the game ends
// normally (a plain pointer outlived the chapter and the quit read freed memory).
TEST(GameRunChapters, AScriptAskingForTheCurrentChapterUntilTheQuitGetsItThenNothing) {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    folder.Write("DEMO.LUA", folder.Read("DEMO.LUA") +
                                 "\ng_ChapterProbe = LuaThread()\n"
                                 "g_ChapterProbe:Create(nil, function()\n"
                                 "  local seen = false\n"
                                 "  while true do\n"
                                 "    local chapter = GameGetCurrentChapter()\n"
                                 "    if chapter and not seen then\n"
                                 "      seen = true\n"
                                 "      DebugPrint(\"Chapter probe: \", chapter)\n"
                                 "    elseif seen and not chapter then\n"
                                 "      DebugPrint(\"Chapter probe: none\")\n"
                                 "      return\n"
                                 "    end\n"
                                 "    ThreadIdle()\n"
                                 "  end\n"
                                 "end)\n"
                                 "g_ChapterProbe:Start()\n");
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = "Chapter probe: (entity 'DemoChapter')";
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({"Chapter probe: (entity 'DemoChapter')", "Bank zorva.bnk unloaded"}))
        << run.Describe();
    EXPECT_FALSE(run.LogHas("script error")) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
