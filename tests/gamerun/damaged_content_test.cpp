// Damaged content as a new player's copy of the demo could hold it: each record damaged in the demo's
// graphics file, the game run on it, and the line that says what was refused read back from its logs. The
// game goes on (or quits when asked) in every case, and no damage is dropped without a word.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "support/game_run.h"
#include "support/test_paths.h"
#include "support/test_support.h"

namespace zorva::test {
namespace {

using namespace std::chrono_literals;

std::string DamagedDemoGraphicsManifest() {
    return ReadFile(SourceDir() + "/content/banks/zorva/zorva__gfx.json");
}

// The demo's graphics file rebuilt with `from` replaced by `to` (the first occurrence).
void DamageGraphics(GameFolder& folder, const std::string& from, const std::string& to) {
    std::string manifest = ReplaceOnce(DamagedDemoGraphicsManifest(), from, to);
    ASSERT_EQ(folder.BuildBank(manifest, "zorva__gfx.bnk", SourceDir() + "/content/banks/zorva"), 0);
}

// The demo vertex buffer's length as its record gives it (its data holds 36 bytes).
const std::string kDemoVertexLength = R"({"name": "Length", "type": "UINT32", "value": 36})";

struct Damage {
    const char* name;
    std::function<void(GameFolder&)> setUp;
    std::vector<std::string> logLines = {};        // in Zorva.log, in this order
    std::vector<std::string> renderLogLines = {};  // in the render library's log
};

void PrintTo(const Damage& d, std::ostream* os) {
    *os << d.name;
}

class DamagedContent : public ::testing::TestWithParam<Damage> {};

// The game reaches the end of its bank load, says what it refused, and quits at once on SIGTERM.
TEST_P(DamagedContent, IsRefusedWithALineAndTheGameQuitsOnSigterm) {
    const Damage& d = GetParam();
    GameFolder folder;
    d.setUp(folder);
    RunOptions options;
    options.signal = SIGTERM;
    // Once the bank is loaded; a bank load that never ends never says so, and the signal goes after a
    // while all the same.
    options.signalWhen = [&folder, start = std::chrono::steady_clock::now()] {
        if (folder.Exists("Zorva.log") &&
            folder.Read("Zorva.log").find("Bank zorva.bnk loaded") != std::string::npos)
            return true;
        return std::chrono::steady_clock::now() - start > (SanitizedBuild() ? 40s : 12s);
    };
    GameRun run = folder.Run(options);
    EXPECT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    ASSERT_GE(run.signalledAt.count(), 0) << run.Describe();
    EXPECT_LT(run.duration - run.signalledAt, 5s) << "slow to quit after SIGTERM" << run.Describe();
    for (const std::string& line : d.logLines)
        EXPECT_TRUE(run.LogHas(line)) << "missing in the log: " << line << run.Describe();
    for (const std::string& line : d.renderLogLines)
        EXPECT_TRUE(run.RenderLogHas(line)) << "missing in the render log: " << line << run.Describe();
}

INSTANTIATE_TEST_SUITE_P(
    GameRun, DamagedContent,
    ::testing::Values(
        // A vertex buffer whose length disagrees with its data fails its deferred load: the bank goes on
        // without it and says so.
        Damage{.name = "VertexLengthAboveItsData",
               .setUp =
                   [](GameFolder& f) {
                       DamageGraphics(f, kDemoVertexLength,
                                      R"({"name": "Length", "type": "UINT32", "value": 40})");
                   },
               .logLines =
                   {"Bank zorva.bnk: record Data\\Build\\Meshes\\DEMO.VB refused: its graphics did not load",
                    "Bank zorva.bnk loaded (id 0x5A4F52564144454D), 1 record refused"},
               .renderLogLines = {"Data holds fewer than 40 bytes"}},
        Damage{.name = "VertexLengthAllOnes",
               .setUp =
                   [](GameFolder& f) {
                       DamageGraphics(f, kDemoVertexLength,
                                      R"({"name": "Length", "type": "UINT32", "value": 4294967295})");
                   },
               .logLines = {"Bank zorva.bnk loaded (id 0x5A4F52564144454D), 1 record refused"}}),
    [](const ::testing::TestParamInfo<Damage>& info) { return info.param.name; });

}  // namespace
}  // namespace zorva::test
