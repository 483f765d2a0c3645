// The scene manager in the running program: at render start it builds the four scenes with their budgets,
// clear flags and colours (as the scenes now hold them) and pool cameras from CONF.INI, the 3-D scene's eight
// pipelines ending with the fire pipeline, ten batches and the seventeen shader parameters, and says so once;
// the boot flow's fade reaches the render side through its overlay colour.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/game_run.h"
#include "support/test_paths.h"

namespace zorva::test {
namespace {

TEST(GameRunSceneManager, TheSetUpIsLoggedWithTheDemoCameraAndTheConfiguredBudgets) {
    GameFolder folder;
    folder.SetIni("Streaming", "StreamingInstanceTimeInGame", "0.003");
    folder.SetIni("Video", "FarClipping", "640");
    const GameRun run = folder.Run();
    ASSERT_EQ(run.exitCode, kNormal) << run.Describe();
    const std::vector<std::string> lines = run.LogLines("Scene manager: scenes set up");
    ASSERT_EQ(lines.size(), 1u) << run.Describe();
    EXPECT_NE(lines[0].find("budgets (0.001, 0.01) (0.001, 0.01) (0.003, 0.003) (0.002, 0.002), clear flags "
                            "3/0/3/0, clear colours FF000000/00000000/FF000000/FF000000, 8 pipelines in the "
                            "3-D meta pipeline with Fire Pipeline last, main camera "
                            "1.570796 1.777778 0.1 640, 10 batches, 17 shader parameters"),
              std::string::npos)
        << lines[0];
    EXPECT_TRUE(
        run.LogHas("Scene manager: the tips scene draws through its render bundle, a Test pipeline "
                   "into 256x256 targets of its own, with \"tips rt material\""))
        << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
}

// While the demo's main bank loads, the loading screen is up: the engine leaves its fade out over it, so
// no frame up to the main menu is drawn with the fade on.
TEST(GameRunSceneManager, TheBootFadeIsLeftOutOverTheLoadingScreen) {
    GameFolder folder;
    const GameRun run = folder.Run();
    ASSERT_EQ(run.exitCode, kNormal) << run.Describe();
    const std::vector<std::string> lines = run.LogLines("Render scene frames at the main menu: ");
    ASSERT_EQ(lines.size(), 1u) << run.Describe();
    unsigned handed = 0, renderSide = 0, faded = 0;
    ASSERT_EQ(
        std::sscanf(lines[0].c_str(),
                    "Render scene frames at the main menu: %u handed over, the render side at frame %u, %u "
                    "with the fade on",
                    &handed, &renderSide, &faded),
        3)
        << lines[0];
    EXPECT_GT(handed, 0u) << run.Describe();
    EXPECT_EQ(faded, 0u) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({"Render scene frames at the main menu: ", "Loading screen: down after "}))
        << run.Describe();
}

// The tips and movies scenes stay switched off until something shows in them (here no boot movie plays:
// the folder has none); the 3-D and 2-D scenes are drawn every frame.
TEST(GameRunSceneManager, OnlyThe3DAnd2DScenesAreDrawn) {
    GameFolder folder;
    std::filesystem::remove_all(folder / "Movies");
    const GameRun run = folder.Run();
    ASSERT_EQ(run.exitCode, kNormal) << run.Describe();
    const std::vector<std::string> lines = run.LogLines("Render scenes drawn at the main menu: ");
    ASSERT_EQ(lines.size(), 1u) << run.Describe();
    unsigned tips = 1, movies = 1, drawn3D = 0, drawn2D = 0;
    ASSERT_EQ(std::sscanf(lines[0].c_str(),
                          "Render scenes drawn at the main menu: tips %u, movies %u, 3-D %u, 2-D %u", &tips,
                          &movies, &drawn3D, &drawn2D),
              4)
        << lines[0];
    EXPECT_EQ(tips, 0u) << lines[0];
    EXPECT_EQ(movies, 0u) << lines[0];
    EXPECT_GT(drawn3D, 0u) << lines[0];
    EXPECT_GT(drawn2D, 0u) << lines[0];
}

}  // namespace
}  // namespace zorva::test
