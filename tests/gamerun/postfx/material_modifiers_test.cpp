// Material modifiers in the running program: the demo Door's "MaterialsModifier" holds one emissive
// modifier (orange (1, 0.5, 0, 1), intensity 2) on the Door's material; the Door's script modifies material 0
// at its Init, so the modifier's copy takes factor 1 and, at the Door's next update, is drawn in place of the
// Door's material with the emissive colour (1, 0.5, 0, 1) × 2, while the material itself stays as it was.
// A Door whose modifier names a material its model list does not hold draws nothing in place of it.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "support/game_run.h"

namespace zorva::test {
namespace {

RunOptions UntilTheDoorIsDrawn() {
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = "DemoDoor: hit";  // a second after the Door's Init, well after its first update
    return options;
}

TEST(GameRunMaterialModifiers, TheDoorIsDrawnWithItsEmissiveCopy) {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    const GameRun run = folder.Run(UntilTheDoorIsDrawn());
    ASSERT_FALSE(run.timedOut) << run.Describe();
    const std::vector<std::string> lines = run.LogLines("Material modifier 0 of Door: drawn in place of");
    ASSERT_EQ(lines.size(), 1u) << run.Describe();
    EXPECT_NE(lines[0].find("drawn in place of material 4D41540000000001, emissive (2.00, 1.00, 0.00, 2.00)"),
              std::string::npos)
        << lines[0];
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
}

TEST(GameRunMaterialModifiers, AMaterialTheModelListDoesNotHoldIsNotReplaced) {
    std::string manifest = GameFolder::DemoBankManifest();
    const std::string named = R"({"name": "RefActor", "type": "UINT64", "value": "0x454E540000000004"},)";
    const size_t at = manifest.find(named);
    ASSERT_NE(at, std::string::npos);
    manifest.insert(at + named.size(),
                    R"({"name": "Material", "type": "STRING", "value": "NOSUCHMATERIAL"},)");
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    ASSERT_EQ(folder.BuildBank(manifest, "zorva.bnk"), 0);
    const GameRun run = folder.Run(UntilTheDoorIsDrawn());
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_TRUE(run.LogHas("Entity Door: first update")) << run.Describe();
    EXPECT_FALSE(run.LogHas("Material modifier 0 of Door")) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
