// The demo's scenario triggers and texts in the running game. The main bank's language file is read with
// the bank. "DemoTrigger" switches on when the wide camera becomes current (its one condition) and makes
// "DemoEcho", which has no condition of its own, switch on; at its one activation it ends.
#include <gtest/gtest.h>

#include <string>

#include "support/game_run.h"

namespace zorva::test {
namespace {

// The trigger's window is every frame its condition holds: the wide camera is current from frame 130, gives
// the view to the sector's cinematic and takes it back. The run goes on until the wide camera has been
// current again for a while (the demo HUD's movie has looped three times since), so that a second switch
// would be seen: its one activation allows none.
TEST(GameRunTriggers, TheWideCameraSwitchesTheDemoTriggerWhichMakesItsEchoOn) {
    GameFolder folder;
    SetFixedRateDemo(folder);
    RunOptions options;
    options.signal = SIGTERM;
    options.signalWhen = [&folder] {
        if (!folder.Exists("Zorva.log")) return false;
        const std::string log = folder.Read("Zorva.log");
        const std::string wide = "Camera CamWide current in frame ";
        const size_t first = log.find(wide);
        size_t at = first == std::string::npos ? first : log.find(wide, first + 1);
        for (int loops = 0; at != std::string::npos && loops < 3; ++loops)
            at = log.find("DemoHud ready", at + 1);
        return at != std::string::npos;
    };
    options.timeout = std::chrono::milliseconds(120000);
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_EQ(run.LogLines("Language file: 194 texts in EN FR RU FLASH").size(), 1u) << run.Describe();
    const long camera = LineOf(run, "Camera CamWide current");
    const long echo = LineOf(run, "Trigger DemoEcho on");
    const long trigger = LineOf(run, "Trigger DemoTrigger on (count 1, 0 receivers)");
    ASSERT_GE(camera, 0) << run.Describe();
    ASSERT_GE(echo, 0) << run.Describe();
    ASSERT_GE(trigger, 0) << run.Describe();
    EXPECT_LT(camera, echo) << run.Describe();
    EXPECT_LT(echo, trigger) << "the make-on list runs before the trigger's own message" << run.Describe();
    // The audio trigger on the same camera finds the main bank's reverb preset and sets it on the effects'
    // reverb unit, once, while that camera is current.
    const long room = LineOf(run, "Audio: reverb preset DemoRoom on ReverbSFX");
    ASSERT_GE(room, 0) << run.Describe();
    EXPECT_LT(camera, room) << run.Describe();
    EXPECT_EQ(run.LogLines("Audio: reverb preset DemoRoom on ReverbSFX").size(), 1u) << run.Describe();
    EXPECT_EQ(run.LogLines("Trigger DemoEcho on").size(), 1u) << run.Describe();
    EXPECT_EQ(run.LogLines("Trigger DemoTrigger on").size(), 1u) << run.Describe();
    EXPECT_EQ(run.LogLines("Camera CamWide current in frame").size(), 2u)
        << "the window came twice" << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
}

// Pointed at the start camera, the trigger switches while that camera is current, long before the wide
// camera takes over: the condition follows the camera it names.
TEST(GameRunTriggers, PointedAtTheStartCameraTheTriggerSwitchesWhileThatCameraIsCurrent) {
    GameFolder folder;
    SetFixedRateDemo(folder);
    ASSERT_EQ(folder.BuildBank(
                  ReplaceOnce(GameFolder::DemoBankManifest(),
                              R"({"name": "Camera", "type": "UINT64", "value": "0x454E540000000006"})",
                              R"({"name": "Camera", "type": "UINT64", "value": "0x454E540000000005"})"),
                  "zorva.bnk"),
              0);
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = "Trigger DemoTrigger on";
    options.timeout = std::chrono::milliseconds(120000);
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    const long trigger = LineOf(run, "Trigger DemoTrigger on (count 1, 0 receivers)");
    ASSERT_GE(trigger, 0) << run.Describe();
    EXPECT_FALSE(run.LogHas("Camera CamWide current")) << run.Describe();
    const long start = LineOf(run, "Camera CamStart current");
    ASSERT_GE(start, 0) << run.Describe();
    EXPECT_LT(start, trigger) << run.Describe();
}

// The demo trigger watching the start zone through a volume cast: the cast shapes are made from the bank's
// zone when the trigger starts, and a volume without a size is refused by name rather than cast.
TEST(GameRunTriggers, AZoneConditionCastingAVolumeWithoutSizeSaysSo) {
    GameFolder folder;
    SetFixedRateDemo(folder);
    std::string manifest = DemoBankWithVolumeCastTrigger();
    manifest = ReplaceOnce(manifest, R"({"name": "Width", "type": "FLOAT", "value": 2.0})",
                           R"({"name": "Width", "type": "FLOAT", "value": 0.0})");
    ASSERT_EQ(folder.BuildBank(manifest, "zorva.bnk"), 0);
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = "has no size or place to cast";
    options.timeout = std::chrono::milliseconds(120000);
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(
        run.LogLines("Trigger zone 5a4f4e4500000001: volume 0 has no size or place to cast and is not cast")
            .size(),
        1u)
        << run.Describe();
}

}  // namespace
}  // namespace zorva::test
