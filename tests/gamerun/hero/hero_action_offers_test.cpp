// Entities offering the hero actions in the running game: the demo's Lever, an idle actor 1 m up, offers
// action 5 within 2 m whatever the hero's direction. The demo keeps it in the hands and inventory area, out
// of his reach (an offer in reach turns his look towards it); here it stands 1.5 m ahead of "HeroStart". With
// its possible-action camera named (CamLever), the camera becomes current while the hero stands in reach,
// and E asks for the action; 3 m ahead nothing is offered. The demo chapter at 20 frames a second, the hero's
// state changes logged, without the level script's move of the hero beside the demo sector.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "support/game_run.h"

namespace zorva::test {
namespace {

constexpr char kLeverPlace[] =
    R"({"name": "Pos", "type": "FLOAT", "array": true, "values": [45.0, 1.0, 4.0, 1.0]})";
constexpr char kInReach[] =
    R"({"name": "Pos", "type": "FLOAT", "array": true, "values": [0.0, 1.0, 3.5, 1.0]})";
constexpr char kLeverAction[] = R"({"name": "IdHeroAction", "type": "SINT32", "value": 5},)";

std::string TimerThread(double seconds) {
    return "\ng_OfferThread = LuaThread()\ng_OfferThread:Create(nil, function()\n"
           "  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= " +
           std::to_string(seconds) +
           ") do\n    ThreadIdle()\n  end\n  DebugPrint(\"Offer test: done\")\nend)\ng_OfferThread:Start()\n";
}

// The demo bank with CamLever as the Lever's possible-action camera, the Lever where given; E is typed once
// the log holds `keysAfter`.
GameRun RunLever(GameFolder& folder, const std::string& leverPlace, const std::string& keysAfter,
                 const std::string& leverAction = kLeverAction) {
    std::string manifest = ReplaceOnce(
        GameFolder::DemoBankManifest(), kLeverAction,
        leverAction +
            R"( {"name": "CameraPossibleAction", "type": "UINT64", "value": "0x454E540000000121"},)");
    manifest = ReplaceOnce(manifest, kLeverPlace, leverPlace);
    // The demo's CarryCrate lies 1.3 m ahead of his start, within its offer's reach: its offer (the first
    // of kind 1) is switched off, so that only the Lever's counts here.
    manifest = ReplaceOnce(manifest, R"({"name": "IdHeroAction", "type": "SINT32", "value": 1},)",
                           R"({"name": "IdHeroAction", "type": "SINT32", "value": -1},)");
    EXPECT_EQ(folder.BuildBank(manifest, "zorva.bnk"), 0);
    folder.SetIni("Debug", "LogHeroStates", "1");
    SetFixedRateDemo(folder);
    std::string demo = folder.Read("DEMO.LUA");
    const std::string teleport = "gHeroTeleportTo(5, -15, 0)";
    const size_t at = demo.find(teleport);
    if (at != std::string::npos) demo.erase(at, teleport.size());
    folder.Write("DEMO.LUA", demo + TimerThread(4.0));
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(120000);
    options.signalOnLog = "Offer test: done";
    options.keys = "E";
    options.keysAfter = keysAfter;
    return folder.Run(options);
}

// In reach the Lever's offer is the hero's best one each frame: its camera becomes current and the hero
// shows kind 5's prompt (15) for it. E asks for the action; kind 5 is possible only with an object of kind 6
// in the right hand, and his hands are empty here, so the hero answers that the action is impossible (with
// the demo's knife in his right hand it starts: GameRunHeroHandEntries).
// The demo hero's own script hits him at 2 s: his heavy reaction takes no offer, so the camera gives way
// while it plays and the Lever's camera is current again once he stands.
TEST(GameRunHeroActionOffers, InReachTheLeversCameraIsCurrentAndEAsksForItsAction) {
    GameFolder folder;
    const GameRun run = RunLever(folder, kInReach, "Camera CamLever current");
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_TRUE(run.LogHas("Offer test: done")) << run.Describe();
    EXPECT_EQ(run.LogLines("Camera CamLever current").size(), 2u) << run.Describe();
    const long reaction = LineOf(run, "Hero HMOV: state Stand -> PlayToEnd");
    const long stands = LineOf(run, "Hero HMOV: state PlayToEnd -> Stand");
    EXPECT_GE(reaction, 0) << JoinLines(run.LogLines("Hero HMOV"));
    EXPECT_GT(stands, reaction) << JoinLines(run.LogLines("Hero HMOV"));
    long again = -1;
    for (size_t i = 0; i < run.log.size(); ++i)
        if (run.log[i].find("Camera CamLever current") != std::string::npos) again = static_cast<long>(i);
    EXPECT_GT(again, stands) << "the Lever's camera again once he stands";
    EXPECT_TRUE(run.LogHas("Hero: action prompt 15 for Lever")) << run.Describe();
    const long camera = LineOf(run, "Camera CamLever current");
    const long asked = LineOf(run, "Hero: \"wrongact\", \"/:txt_action_impossible\" for Lever");
    EXPECT_GE(asked, 0) << JoinLines(run.LogLines("Hero"));
    EXPECT_GT(asked, camera) << "E is typed after the camera";
    EXPECT_TRUE(run.LogLines("ERROR").empty()) << run.Describe();
}

// The Lever's own script class hears the hero's action on it. Kind 5 waits for a pike in the right hand and
// is not told to the Lever, so here the Lever offers kind 9, an action only told to its target: E
// sends it, and LeverScript (LEVER.LUA) says which one it heard. A script file defines one class, made by the
// first handler bound to it: while the Partner's class shared the Lever's file, the Partner, bound first,
// made it, and the Lever answered with the Partner's class, which has no handler for the action.
TEST(GameRunHeroActionOffers, TheLeversOwnScriptHearsTheHerosActionOnIt) {
    GameFolder folder;
    const GameRun run = RunLever(folder, kInReach, "Camera CamLever current",
                                 R"({"name": "IdHeroAction", "type": "SINT32", "value": 9},)");
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_TRUE(run.LogHas("Offer test: done")) << run.Describe();
    EXPECT_TRUE(run.LogHas("Hero: action prompt 14 for Lever (valid)")) << JoinLines(run.LogLines("Hero"));
    EXPECT_FALSE(run.LogHas("wrongact")) << JoinLines(run.LogLines("Hero"));
    EXPECT_NE(run.out.find("Lever: hero action 9"), std::string::npos) << run.Describe();
    // The Partner keeps his own class: the wake-up scene's codes reach PartnerScript (hero_scenes_test).
    EXPECT_TRUE(run.LogLines("ERROR").empty()) << run.Describe();
}

// 3 m ahead of the hero's start the Lever is out of its 2 m reach: no camera, no prompt, and E does nothing:
// he leaves standing only for his reaction to his own script's hit at 2 s.
TEST(GameRunHeroActionOffers, ThreeMetresAwayNothingIsOfferedAndEDoesNothing) {
    GameFolder folder;
    const GameRun run =
        RunLever(folder, R"({"name": "Pos", "type": "FLOAT", "array": true, "values": [0.0, 1.0, 5.0, 1.0]})",
                 "Entity Lever: first update");
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_TRUE(run.LogHas("Offer test: done")) << run.Describe();
    EXPECT_FALSE(run.LogHas("Camera CamLever current")) << run.Describe();
    EXPECT_FALSE(run.LogHas("for Lever")) << JoinLines(run.LogLines("Hero"));
    const auto left = run.LogLines("Hero HMOV: state Stand ->");
    EXPECT_EQ(left.size(), 1u) << JoinLines(run.LogLines("Hero HMOV"));
    for (const std::string& line : left)
        EXPECT_NE(line.find("Stand -> PlayToEnd"), std::string::npos) << JoinLines(run.LogLines("Hero HMOV"));
    EXPECT_TRUE(run.LogLines("ERROR").empty()) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
