// Held-object records in the running game: the demo bank's crate handler and its movements are built and
// bound by the bank, the handler reaching its root, steering and throw movements with its speeds in radians
// per second and a stick history of 19 samples (and the body drag's handler, without movements); a root
// naming an item of no movement kind binds nothing.
#include <gtest/gtest.h>

#include <string>

#include "support/game_run.h"

namespace zorva::test {
namespace {

constexpr char kHandlerLine[] =
    "Handler DemoCrateHandler: 3 movements, moving 1.20/4.71 1.00/6.28 2.00/3.14 3.00/9.42, history 19 "
    "samples";

RunOptions UntilBound() {
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = "PureDynHandlingHandler objects bound";
    return options;
}

void SetDemoChapter(GameFolder& folder) {
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    folder.SetIni("Debug", "LogHandlingRecords", "1");
}

TEST(HandledRecordsInGame, TheDemoCrateHandlerBindsItsMovementsWithItsSpeedsInRadians) {
    GameFolder folder;
    SetDemoChapter(folder);
    GameRun run = folder.Run(UntilBound());
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_TRUE(run.LogHas("Bank zorva.bnk: PureDynHandlingMovement objects bound: 9")) << run.Describe();
    EXPECT_TRUE(run.LogHas("Bank zorva.bnk: PureDynHandlingHandler objects bound: 5")) << run.Describe();
    EXPECT_EQ(run.LogLines(kHandlerLine).size(), 1u) << run.Describe();
    // The body drag's handler: no movements, its walk at 1 m/s and its turn at 90 degrees a second.
    EXPECT_TRUE(run.LogHas("Handler DemoBodyHandler: 0 movements, moving 1.00/1.57 ")) << run.Describe();
    EXPECT_TRUE(run.LogHas("Handler DemoHeavyHandler: 2 movements, moving 0.80/1.57 ")) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({"PureDynHandlingMovement objects bound",
                                   "Handler DemoCrateHandler:", "PureDynHandlingHandler objects bound"}))
        << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
}

TEST(HandledRecordsInGame, ARootNamingAnItemOfNoMovementKindLeavesTheHandlerWithoutIt) {
    GameFolder folder;
    SetDemoChapter(folder);
    const std::string odd = R"(
          {"name": "Odd", "type": "PureDynOddMovementItem", "array": true, "values": [
            {"children": [{"name": "__Hc", "type": "UINT64", "value": "0x48444D5600000006"},
                          {"name": "__Name", "type": "STRING", "value": "DemoCrateOdd"},
                          {"name": "Type", "type": "SINT32", "value": 6}]}
          ]},
          {"name": "Inputs", "type": "PureDynInputMovementItem",)";
    std::string manifest = ReplaceOnce(GameFolder::DemoBankManifest(),
                                       R"({"name": "Inputs", "type": "PureDynInputMovementItem",)", odd);
    manifest = ReplaceOnce(manifest, R"({"name": "Root", "type": "UINT64", "value": "0x48444D5600000001"})",
                           R"({"name": "Root", "type": "UINT64", "value": "0x48444D5600000006"})");
    ASSERT_EQ(folder.BuildBank(manifest, "zorva.bnk"), 0);
    GameRun run = folder.Run(UntilBound());
    ASSERT_FALSE(run.timedOut) << run.Describe();
    // Five items, four movements: the item of Type 6 makes none, and the root that names it is null.
    EXPECT_TRUE(run.LogHas("Bank zorva.bnk: PureDynHandlingMovement objects bound: 9")) << run.Describe();
    EXPECT_TRUE(run.LogHas("Bank zorva.bnk: PureDynHandlingHandler objects bound: 5")) << run.Describe();
    EXPECT_TRUE(run.LogHas("Handler DemoCrateHandler: 2 movements, moving 1.20/4.71")) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
