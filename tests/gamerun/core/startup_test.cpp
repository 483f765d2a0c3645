// The program as a player starts it: the demo folder, the command line, CONF.INI values and missing files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/game_run.h"

namespace zorva::test {
namespace {

// Exit code 1 is a normal run; 0 means the game refused to start or could not initialise.

TEST(GameRun, DemoLoadsItsBankAndShutsDownInOrder) {
    GameFolder folder;
    GameRun run = folder.Run();
    ASSERT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_TRUE(run.LogHas("Bank zorva.bnk loaded")) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({"Bank zorva.bnk loaded", "Main menu: quit (-quitatmenu)"}))
        << run.Describe();
    // The shutdown's steps are reported on the render library's channel, into the render log.
    EXPECT_TRUE(run.RenderLogHasInOrder({"-> Calling Exit", "-> Calling Term", "-> GetGameEvent()->Send()",
                                         "-> GetEngineEvent()->Receive()"}))
        << run.Describe();
    EXPECT_TRUE(run.RenderLogHas("CreateDevice")) << run.Describe();
}

// The render library's channel reports through the library's own handler, which writes into the render
// log (standard output in the game) with the log's level prefix; none of its lines reach Zorva.log.
TEST(GameRun, TheRenderLibrarysReportsGoThroughItsHandlerIntoTheRenderLog) {
    GameFolder folder;
    GameRun run = folder.Run();
    ASSERT_EQ(run.exitCode, kNormal) << run.Describe();
    const std::vector<std::string> exit = run.RenderLogLines("-> Calling Exit");
    ASSERT_EQ(exit.size(), 1u) << run.Describe();
    EXPECT_EQ(exit[0], "INFO : [zuDidozuvo] -> Calling Exit") << run.Describe();
    EXPECT_FALSE(run.RenderLogLines("INFO : [zuDidozuvo] Terminating safe pool( ").empty()) << run.Describe();
    EXPECT_TRUE(run.LogLines("[zuDidozuvo]").empty()) << run.Describe();
}

TEST(GameRun, RevokeEndsAtOnceWithoutALog) {
    GameFolder folder;
    GameRun run = folder.Run({"/Revoke"});
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_FALSE(run.wroteLog) << run.Describe();
}

// One CONF.INI change (or file change) per row, with the exit code and the log line it gives.
struct IniCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> set;  // "Section/Key", value
    const char* removeFile;
    int exitCode;
    std::vector<const char*> lines;
};

class IniCases : public ::testing::TestWithParam<IniCase> {};

TEST_P(IniCases, LogsWhatTheyChange) {
    const IniCase& c = GetParam();
    GameFolder folder;
    for (const auto& [path, value] : c.set) {
        size_t slash = path.find('/');
        folder.SetIni(path.substr(0, slash), path.substr(slash + 1), value);
    }
    if (c.removeFile) folder.Remove(c.removeFile);
    GameRun run = folder.Run();
    EXPECT_EQ(run.exitCode, c.exitCode) << run.Describe();
    for (const char* line : c.lines)
        EXPECT_TRUE(run.LogHas(line)) << "missing: " << line << run.Describe();
}

INSTANTIATE_TEST_SUITE_P(
    GameRun, IniCases,
    ::testing::Values(
        IniCase{"MissingMainBank",
                {},
                "zorva.bnk",
                kNormal,
                {"BANK LOADING FAILURE: zorva.bnk (File not found)"}},
        IniCase{
            "WorkHeapTooSmall", {{"System/WorkMemSize", "1"}}, nullptr, kRefused, {"ALLOCATION FAILURE in "}},
        IniCase{"NoFrameRateLimits",
                {{"Video/MaxFPS", "0"}, {"Video/MinFPS", "0"}},
                nullptr,
                kNormal,
                {"MaxFPS 0 is not positive: the frame rate is not capped",
                 "MinFPS 0 is below 1: the game time of one frame is not limited"}}),
    [](const ::testing::TestParamInfo<IniCase>& info) { return info.param.name; });

// Start-up scripts are read as text; a precompiled chunk is refused with its log line.
TEST(GameRun, StartScriptsRunAsTextOnly) {
    GameFolder folder;
    folder.Write("text.lua", "print('text chunk ran: ' .. (6 * 7))\n");
    folder.Write("compiled.luc", std::string("\x1bLuaQ\0\x01\x04\x08\x04\x08\0", 12));
    folder.SetIni("Scripts", "ExecuteScriptAfterMainBank", "\"compiled.luc\"");
    folder.SetIni("Scripts", "ExecuteScriptAfterInitialLoading", "\"text.lua\"");
    GameRun run = folder.Run();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_TRUE(run.LogHas("script error: chunk \"COMPILED.LUC\" refused: precompiled chunks are not run"))
        << run.Describe();
    EXPECT_NE(run.out.find("text chunk ran: 42"), std::string::npos) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
