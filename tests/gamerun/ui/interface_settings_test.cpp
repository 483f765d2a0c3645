// The main bank's interface settings in the program: read with its main tree, bound against its lists when
// the bank activates, and released when it unloads.
#include <gtest/gtest.h>

#include <string>

#include "support/game_run.h"

namespace zorva::test {
namespace {

constexpr const char* kSounds = R"({"name": "FlashSounds", "type": "FlashSound")";
constexpr const char* kChime = "0x44454D4F4348494D";

struct SettingsCase {
    const char* name;
    // A replacement of the demo's "click" entry start (its sound id), and a key added after the sounds.
    const char* soundId;
    const char* addedKey;
    const char* line;
};

class InterfaceSettingsCases : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(InterfaceSettingsCases, TheMainBankBindsItsFrontEndSoundsAndReadsItsSettings) {
    const SettingsCase& c = GetParam();
    GameFolder folder;
    std::string manifest = GameFolder::DemoBankManifest();
    const size_t sounds = manifest.find(kSounds);
    ASSERT_NE(sounds, std::string::npos);
    if (c.soundId) {
        const size_t chime = manifest.find(kChime, sounds);
        ASSERT_NE(chime, std::string::npos);
        manifest.replace(chime, std::string(kChime).size(), c.soundId);
    }
    if (c.addedKey)
        manifest = ReplaceOnce(manifest, kSounds, std::string(c.addedKey) + ",\n        " + kSounds);
    ASSERT_EQ(folder.BuildBank(manifest, "zorva.bnk"), 0);
    GameRun run = folder.Run();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({"Bank zorva.bnk: interface settings: ", "Bank zorva.bnk loaded"}))
        << run.Describe();
    EXPECT_TRUE(run.LogHas(c.line)) << "missing: " << c.line << run.Describe();
    // Only banks whose settings hold something say so.
    EXPECT_EQ(run.LogLines("front-end sounds bound").size(), 1u) << run.Describe();
}

INSTANTIATE_TEST_SUITE_P(
    GameRunInterfaceSettings, InterfaceSettingsCases,
    ::testing::Values(
        SettingsCase{
            "Demo", nullptr, nullptr,
            "Bank zorva.bnk: interface settings: 1 of 1 front-end sounds bound, 7 screen movies, 16 of 16 "
            "path data bound, acting distance 25.00"},
        SettingsCase{
            "UnknownSound", "0x44454D4F4348FFFF", nullptr,
            "Bank zorva.bnk: interface settings: 0 of 1 front-end sounds bound, 7 screen movies, 16 of 16 "
            "path data bound, acting distance 25.00"},
        SettingsCase{
            "ActingDistance", nullptr,
            R"({"name": "GenericActingMaxDistance", "type": "FLOAT", "value": 12.5})",
            "Bank zorva.bnk: interface settings: 1 of 1 front-end sounds bound, 7 screen movies, 16 of 16 "
            "path data bound, acting distance 12.50"}),
    [](const ::testing::TestParamInfo<SettingsCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zorva::test
