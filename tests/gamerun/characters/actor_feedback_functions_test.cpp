// The actor, spawn, light, stimulus and rumble script functions in the running game: the demo Door's
// script gathers the actors near the world's origin and makes a sound at the Door for the AI, and a
// start-up script asks the functions start-up registers for their answers where the game has nothing to
// give (no hero inventory, no nest, no rumbling pad); the draft table takes an entry but nothing is drawn
// yet.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "support/game_run.h"

namespace zorva::test {
namespace {

TEST(ActorFeedbackFunctionsInGame, TheDoorsScriptFindsTheDoorNearTheOriginAndPostsOneStimulus) {
    GameFolder folder;
    folder.Write("actors.lua", R"(
print("answers: spawn " .. select('#', SpawnObject(0, 0, 0, 3)) .. ", nest " .. tostring(GetNestLife(nil)) ..
      ", draft " .. tostring(AddAdvancedTypeRandomDraft(1, 2, 3, 4)) .. " " .. GetRandomDraftChosenType() ..
      " " .. GetRandomDraftChosenSubType())
SetDefaultCharacterLights({}, 0.5)
RestoreDefaultCharacterLights()
LaunchPadVibration(-1, 1, 0.2, 0.1, 0.1)
)");
    folder.SetIni("Scripts", "ExecuteScriptAfterMainBank", "\"actors.lua\"");
    // The rain keeps its actors in its pool, out of the lists the script's search walks.
    folder.SetIni("RainSystem", "EnableRendering", "0");
    folder.SetIni("Video", "PCGraphicsDevice", "\"recording\"");
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    RunOptions options;
    options.signal = SIGTERM;
    // The Door's sound (the lit hand lamp's beam posts sight stimuli of its own from the first frame).
    options.signalOnLog = "senses 0x0/0x1/0x0";
    GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_NE(run.out.find("answers: spawn 0, nest nil, draft true -1 -1"), std::string::npos)
        << run.Describe();
    // In the order of the actor manager's update list 3, the AI yard's three walkers, its door, its seed
    // graph and its team with its two walkers (90 to 96 m out, inside the search's 100 m) among them; the
    // log's line ends within the eighteenth.
    EXPECT_TRUE(run.LogHas(
        "[SCRIPT]: near { {1,(entity 'HeroInventory')}, {2,(entity 'DemoPike')}, {3,(entity 'DemoSpray')}, "
        "{4,(entity 'DemoLighter')}, {5,(entity 'DemoHandLamp')}, {6,(entity 'DemoPistol')}, {7,(entity "
        "'DemoAmmoBoxB')}, {8,(entity 'DemoAmmoBoxA')}, {9,(entity 'DemoAmmoClip')}, "
        "{10,(entity 'AiWalkerB')}, {11,(entity 'AiWalkerA')}, {12,(entity 'AiDemoTeam')}, "
        "{13,(entity 'AiTeamWalkerB')}, {14,(entity 'AiTeamWalkerA')}, {15,(entity 'AiYardDoor')}, "
        "{16,(entity 'DemoSeeds')}, {17,(entity 'AiFollower')}, {18,(entity"))
        << JoinLines(run.LogLines("near {")) << run.Describe();
    // One audio stimulus without channel, lasting no time, at the Door (the demo's stimulus decals post
    // visual ones of their own later).
    std::vector<std::string> stimuli;
    for (const std::string& line : run.LogLines("AI stimulus"))
        if (line.find("senses 0x461/") == std::string::npos &&
            line.find("senses 0x2061/") == std::string::npos)
            stimuli.push_back(line);
    ASSERT_EQ(stimuli.size(), 1u) << run.Describe();
    // Its number follows the lamp's beam stimuli posted before it.
    EXPECT_NE(stimuli[0].find(" posted: at (1.40, 0.00, 0.00)"), std::string::npos) << stimuli[0];
    EXPECT_NE(stimuli[0].find("radius 10.00, intensity 1.00, duration 0.00, senses 0x0/0x1/0x0, side 0"),
              std::string::npos)
        << stimuli[0];
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
