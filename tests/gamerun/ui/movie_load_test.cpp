// The main bank's head-up movie: the game reads "DEMOHUD1" from the bank, checks it whole and the Flash
// manager plays it for the head-up screen; a movie of another version, or one that fails its checks, is
// refused with its reason, and the game goes on.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/game_run.h"
#include "tools/content/movie/vmf_writer.h"

namespace zorva::test {
namespace {

constexpr const char* kParsed = "[raDuduz] Flash player parsed ";
constexpr const char* kPlayed = "Movie DEMOHUD1: 20 frames, arena ";
constexpr const char* kRefused = "Movie DEMOHUD1 refused";
constexpr const char* kLoaded = "Bank zorva.bnk loaded";

// The bank's folder with a copy of the compiled movie changed by `change` (its checksum made good again):
// the bank build finds the movie beside the manifest before the generated one.
std::filesystem::path BankWithMovie(const GameFolder& folder, void (*change)(std::vector<uint8_t>&)) {
    namespace fs = std::filesystem;
    const fs::path dir = folder.Path().parent_path() / "bank-sources";
    fs::create_directories(dir);
    for (const auto& e : fs::directory_iterator(Build().sourceDir / "content" / "banks" / "zorva"))
        if (e.is_regular_file())
            fs::copy_file(e.path(), dir / e.path().filename(), fs::copy_options::overwrite_existing);
    const std::string text =
        ReadFile((Build().binaryDir / "content" / "generated" / "DEMOHUD1.vmf").string());
    std::vector<uint8_t> movie(text.begin(), text.end());
    EXPECT_GT(movie.size(), 72u);
    if (movie.size() > 72) {
        change(movie);
        tools::SetVmfChecksum(movie);
    }
    std::ofstream(dir / "DEMOHUD1.vmf", std::ios::binary)
        .write(reinterpret_cast<const char*>(movie.data()), static_cast<std::streamsize>(movie.size()));
    return dir;
}

TEST(GameRunMovies, TheMainBanksMovieIsReadCheckedAndPlayed) {
    GameFolder folder;
    GameRun run = folder.Run();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    // The Flash manager makes the movie for the head-up screen.
    EXPECT_FALSE(run.LogHas("Stand-in: Flash manager")) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({kParsed, kPlayed})) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({kPlayed, kLoaded})) << run.Describe();  // once the bank has loaded
    EXPECT_FALSE(run.LogHas(kRefused)) << run.Describe();
    EXPECT_FALSE(run.LogHas("VMF: ")) << run.Describe();
    // The arena named is the player's: a bitmap's movie of a few records needs every pool of the settings.
    const std::vector<std::string> played = run.LogLines(kPlayed);
    ASSERT_EQ(played.size(), 1u) << run.Describe();
    EXPECT_GT(std::stoul(played[0].substr(played[0].find(kPlayed) + std::string(kPlayed).size())), 512u * 76u)
        << played[0];
}

TEST(GameRunMovies, AMovieOfAnotherVersionIsRefusedWithItsThreeLines) {
    GameFolder folder;
    ASSERT_EQ(folder.BuildBank(GameFolder::DemoBankManifest(), "zorva.bnk",
                               BankWithMovie(folder, [](std::vector<uint8_t>& m) { m[6] = 9; })),
              0);
    GameRun run = folder.Run();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_TRUE(
        run.LogHasInOrder({"[raDuduz] The raDuduz player lib does not handle this version of resource files.",
                           "[raDuduz] This library handles version 2.8",
                           "[raDuduz] This resource has version:   2.9", kRefused}))
        << run.Describe();
    // Only the menus' three movies (General, MainMenu, Chapters), the HUD's two (Helper, Tips), the
    // phone's (CellPhone) and the inventory's (Inventory) are parsed.
    EXPECT_EQ(run.LogLines("Flash player parsed").size(), 7u) << run.Describe();
    EXPECT_FALSE(run.LogHas(kPlayed)) << run.Describe();
    EXPECT_TRUE(run.LogHas(kLoaded)) << run.Describe();
}

TEST(GameRunMovies, AMovieThatFailsItsChecksIsRefusedWithTheReason) {
    // The font atlas's id 3 lies above a highest id of 2.
    GameFolder folder;
    ASSERT_EQ(folder.BuildBank(GameFolder::DemoBankManifest(), "zorva.bnk",
                               BankWithMovie(folder,
                                             [](std::vector<uint8_t>& m) {
                                                 m[62] = 2;
                                                 m[63] = 0;
                                             })),
              0);
    GameRun run = folder.Run();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({"[raDuduz] VMF: character id above the header's at offset ", kRefused}))
        << run.Describe();
    // Only the menus' three movies (General, MainMenu, Chapters), the HUD's two (Helper, Tips), the
    // phone's (CellPhone) and the inventory's (Inventory) are parsed.
    EXPECT_EQ(run.LogLines("Flash player parsed").size(), 7u) << run.Describe();
    EXPECT_TRUE(run.LogHas(kLoaded)) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
