// Where the program reads its banks from: the archives CONF.INI names (or, without CONF.INI, the default
// compressed archives), the language file of the player's spoken language, and when the main bank's game
// data is ready for the scripts that wait for it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/game_run.h"
#include "support/test_paths.h"
#include "support/test_support.h"

namespace zorva::test {
namespace {

constexpr const char* kLoaded = "Bank zorva.bnk loaded (id 0x5A4F52564144454D)";
constexpr const char* kNotFound = "BANK LOADING FAILURE: zorva.bnk (File not found)";

struct ArchiveCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> ini;  // "Section/Key", value
    std::vector<const char*> removed;                      // files of the demo folder
    std::vector<const char*> lines;                        // log lines, in this order
    const char* absent;                                    // a line the log must not hold
};

class ArchiveCases : public ::testing::TestWithParam<ArchiveCase> {};

TEST_P(ArchiveCases, BanksComeFromTheArchivesWhenAnyIsMounted) {
    const ArchiveCase& c = GetParam();
    GameFolder folder;
    for (const auto& [path, value] : c.ini) {
        size_t slash = path.find('/');
        folder.SetIni(path.substr(0, slash), path.substr(slash + 1), value);
    }
    for (const char* file : c.removed)
        folder.Remove(file);
    GameRun run = folder.Run();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    for (const char* line : c.lines)
        EXPECT_TRUE(run.LogHas(line)) << "missing: " << line << run.Describe();
    for (size_t i = 1; i < c.lines.size(); ++i)
        EXPECT_TRUE(run.LogHasInOrder({c.lines[i - 1], c.lines[i]})) << run.Describe();
    if (c.absent) {
        EXPECT_FALSE(run.LogHas(c.absent)) << run.Describe();
    }
    // A bank read from the archives has its graphics file there too: its entities' models are made.
    if (run.LogHas(kLoaded)) {
        EXPECT_FALSE(run.LogHas("Bank zorva.bnk: graphics file")) << run.Describe();
        EXPECT_FALSE(run.LogHas("could not be instantiated")) << run.Describe();
    }
}

// A bank whose graphics file is missing says so: its models, textures and lights are not there.
TEST(GameRunBanks, ABankWithoutItsGraphicsFileSaysSo) {
    GameFolder folder;
    folder.Remove("zorva__gfx.bnk");
    GameRun run = folder.Run();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_TRUE(run.LogHas(kLoaded)) << run.Describe();
    EXPECT_TRUE(run.LogHas("Bank zorva.bnk: graphics file zorva__gfx.bnk is missing")) << run.Describe();
}

INSTANTIATE_TEST_SUITE_P(
    GameRun, ArchiveCases,
    ::testing::Values(
        // Only the archives in the folder: the plain demo archive that CONF.INI names.
        ArchiveCase{"PlainArchiveNamedByConfIni",
                    {{"Banks/AddBigFile", "\"zorva_a\""}},
                    {"zorva.bnk", "zorva__gfx.bnk"},
                    {"Archive ZORVA_A mounted: 4 files", kLoaded},
                    "BANK LOADING FAILURE"},
        // The compressed demo archive, for CONF.INI's compressed banks: zorva.bnz through the LZO codec.
        ArchiveCase{"CompressedArchiveNamedByConfIni",
                    {{"Banks/AddBigFile", "\"zorva_compressed_a\""}, {"Banks/CompressedBanks", "1"}},
                    {"zorva.bnk", "zorva__gfx.bnk"},
                    {"Archive ZORVA_COMPRESSED_A mounted: 4 files", kLoaded},
                    "BANK LOADING FAILURE"},
        // Without CONF.INI: compressed banks from the default archives, the first of which the demo has.
        ArchiveCase{"DefaultArchivesWithoutConfIni",
                    {},
                    {"CONF.INI", "zorva.bnk", "zorva__gfx.bnk"},
                    {"Archive zorva_compressed_a mounted: 4 files", kLoaded},
                    "BANK LOADING FAILURE"},
        // While an archive is mounted, a bank file beside CONF.INI is not read.
        ArchiveCase{"MountedArchivesHideLooseBanks",
                    {{"Banks/AddBigFile", "\"no_such_archive\""}},
                    {},
                    {kNotFound},
                    kLoaded},
        // The plain archive holds zorva.bnk, not the zorva.bnz that compressed banks look for.
        ArchiveCase{"CompressedBanksLookForTheirOwnNames",
                    {{"Banks/AddBigFile", "\"zorva_a\""}, {"Banks/CompressedBanks", "1"}},
                    {"zorva.bnk"},
                    {"BANK LOADING FAILURE: zorva.bnz (File not found)"},
                    kLoaded},
        // No AddBigFile: nothing is mounted and the bank beside CONF.INI is read.
        ArchiveCase{"NoArchiveNamed", {}, {}, {kLoaded}, "mounted"}),
    [](const ::testing::TestParamInfo<ArchiveCase>& info) { return info.param.name; });

// The compressed bank reads through the LZO decoder: damaged blocks in the archive stop the bank with a
// logged error, and the game goes on to its clean end; the undamaged archive loads (see above).
TEST(GameRunBanks, DamagedCompressedBlocksAreRefused) {
    GameFolder folder;
    folder.SetIni("Banks", "AddBigFile", "\"zorva_compressed_a\"");
    folder.SetIni("Banks", "CompressedBanks", "1");
    folder.Remove("zorva.bnk");
    const std::string big = folder.Read("zorva_compressed_a.big");
    ASSERT_GT(big.size(), 8192u);
    for (uintmax_t at = 4096; at < big.size() - 64; at += 509)
        folder.FlipByte("zorva_compressed_a.big", at);
    GameRun run = folder.Run();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_TRUE(run.LogHas("Archive ZORVA_COMPRESSED_A mounted: ")) << run.Describe();
    // Where the damage shows depends on the archive's content: the bank is stopped or fails to load.
    EXPECT_TRUE(run.LogHas("Bank zorva.bnk stopped") || run.LogHas("BANK LOADING FAILURE")) << run.Describe();
    EXPECT_FALSE(run.LogHas(kLoaded)) << run.Describe();
}

// The language file of a bank is that of the spoken language the player's options give (CONF.INI's
// [System] DefaultSpokenLanguage until a saved choice exists): a damaged French file stops the bank only
// when French is spoken.
TEST(GameRunBanks, TheLanguageFileFollowsTheSpokenLanguage) {
    for (const char* spoken : {"\"FR\"", "\"EN\""}) {
        GameFolder folder;
        folder.Write("zorva__FR.bnk", std::string(4096, 'F'));
        folder.SetIni("System", "DefaultSpokenLanguage", spoken);
        GameRun run = folder.Run();
        EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
        if (std::string(spoken) == "\"FR\"") {
            EXPECT_TRUE(
                run.LogHas("Bank zorva.bnk stopped: zorva__FR.bnk is no valid bank file of this version"))
                << run.Describe();
            EXPECT_FALSE(run.LogHas(kLoaded)) << run.Describe();
        } else {
            EXPECT_TRUE(run.LogHas(kLoaded)) << run.Describe();
        }
    }
}

// The scripts that wait for the main bank run once its game data is ready: a main bank without a
// "GameData" record loads, but never readies them.
TEST(GameRunBanks, MainBankScriptsWaitForTheGameData) {
    for (bool withGameData : {true, false}) {
        GameFolder folder;
        if (!withGameData) {
            ASSERT_EQ(folder.BuildBank(ReplaceOnce(GameFolder::DemoBankManifest(), "{\"name\": \"GameData\"",
                                                   "{\"name\": \"NoGameData\""),
                                       "zorva.bnk"),
                      0);
        }
        folder.Write("after_main.lua", "print('main bank scripts ran')\n");
        folder.SetIni("Scripts", "ExecuteScriptAfterMainBank", "\"after_main.lua\"");
        GameRun run = folder.Run();
        EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
        EXPECT_TRUE(run.LogHas(kLoaded)) << run.Describe();
        EXPECT_EQ(run.out.find("main bank scripts ran") != std::string::npos, withGameData)
            << withGameData << run.Describe();
        EXPECT_EQ(run.LogHas("Game data \"ZorvaGameData\" bound"), withGameData) << run.Describe();
    }
}

// A bank time slice that is no time is refused for its default, and the bank still loads.
TEST(GameRunBanks, BankTimeSlicesThatAreNoTimeAreRefused) {
    GameFolder folder;
    folder.SetIni("System", "BankTimeSliceInGameAllowedTime", "-0.5");
    folder.SetIni("System", "BankTimeSliceOutOfGameAllowedTime", "-1");
    GameRun run = folder.Run();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_TRUE(
        run.LogHas("[System] BankTimeSliceInGameAllowedTime -0.5 is not a time in seconds: 0.015 is used"))
        << run.Describe();
    EXPECT_TRUE(
        run.LogHas("[System] BankTimeSliceOutOfGameAllowedTime -1 is not a time in seconds: 0.03 is used"))
        << run.Describe();
    EXPECT_TRUE(run.LogHas(kLoaded)) << run.Describe();
}

// A bank built again from the same inputs comes from the build tree's bank cache with the very bytes a
// build gives; a file it is built from that changes builds it again, and the manifest's own folder is no
// part of the key (each test stages its own).
TEST(GameRunBanks, BankCacheGivesTheBuiltBytesAndBuildsAgainWhenAnInputChanges) {
    const std::string demo = SourceDir() + "/content/banks/zorva";
    const std::string manifest = GameFolder::DemoBankManifest();
    TempDir sources;
    for (const auto& entry : std::filesystem::directory_iterator(demo))
        if (entry.is_regular_file())
            std::filesystem::copy_file(entry.path(), sources.Path() / entry.path().filename());
    // A script of this run's own, so that no earlier run's entry stands for it.
    const std::string script = ReadFile(sources / "GLOBALS.LUA") + "-- " + sources.Path().string() + "\n";
    auto build = [&](bool cached) {
        GameFolder folder;
        if (!cached) setenv("ZORVA_GAMERUN_BANK_CACHE", "0", 1);
        const int rc = folder.BuildBank(manifest, "zorva.bnk", sources.Path());
        unsetenv("ZORVA_GAMERUN_BANK_CACHE");
        EXPECT_EQ(rc, 0);
        return folder.Read("zorva.bnk");
    };
    std::string before;
    for (const char* edit : {"-- one\n", "-- two\n"}) {
        sources.Write("GLOBALS.LUA", script + edit);
        const std::string plain = build(false);
        ASSERT_FALSE(plain.empty());
        EXPECT_TRUE(plain != before) << "the changed script makes another bank";
        before = plain;
        EXPECT_TRUE(build(true) == plain) << "a build that stores its bank in the cache";
        EXPECT_TRUE(build(true) == plain) << "a bank the cache gives";
    }
}

}  // namespace
}  // namespace zorva::test
