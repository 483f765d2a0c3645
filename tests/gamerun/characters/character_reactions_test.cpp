// A hit on a plain character in the running game: at 3 s the Door's script (a crafted copy of the demo's)
// hits the demo character "Tumbler" instead of knocking it over at 2 s. The character base takes no
// reaction of its own (only the hero and the NPCs react to hits), so the Tumbler stays on its feet where it
// stood, no projection runs, and its fight state, which the script reads, plays no blow.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "gamerun/figure_views.h"
#include "support/game_run.h"
#include "support/png.h"

namespace zorva::test {
namespace {

std::string SourceFile(const std::string& relative) {
    return ReadFile((Build().sourceDir / relative).string());
}

TEST(GameRunCharacterReactions, APlainCharacterTakesAHitWithoutReactingAndPlaysNoBlow) {
    GameFolder folder;
    SetFixedRateDemo(folder);
    const std::string door =
        ReplaceOnce(SourceFile("content/banks/zorva/DEMODOOR.LUA"),
                    "    WaitTimeEx(2)\n    DemoTumbler:SetBehavior(DemoProjection)\n",
                    "    WaitTimeEx(3)\n    CMsgEntHit():NotifyEntity(door, DemoTumbler)\n"
                    "    DebugPrint(\"Tumbler hit, playing a blow \", DemoTumbler:FightIsPlayingABlow(), \", "
                    "in guard \", "
                    "DemoTumbler:FightIsInGuard())\n");
    ASSERT_NE(door.find("NotifyEntity(door, DemoTumbler)"), std::string::npos);
    const std::string path = folder.Write("HIT_DEMODOOR.LUA", door);
    const std::string manifest = ReplaceOnce(GameFolder::DemoBankManifest(), "\"file\": \"DEMODOOR.LUA\"",
                                             "\"file\": \"" + path + "\"");
    ASSERT_EQ(folder.BuildBank(manifest, "zorva.bnk"), 0);
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = "Tumbler hit, playing a blow";
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_TRUE(run.LogHas("Tumbler hit, playing a blow false, in guard false"))
        << JoinLines(run.LogLines("Tumbler"));
    EXPECT_FALSE(run.LogHas("Character Tumbler: reaction kind")) << JoinLines(run.LogLines("Tumbler"));
    EXPECT_FALSE(run.LogHas("Projection Tumbler: state")) << JoinLines(run.LogLines("Tumbler"));
    const std::vector<std::string> end = run.LogLines("Character Tumbler: at (");
    ASSERT_EQ(end.size(), 1u) << run.Describe();
    float x = 0, y = 0, z = 0;
    ASSERT_EQ(std::sscanf(end[0].c_str() + end[0].find("at ("), "at (%f, %f, %f)", &x, &y, &z), 3) << end[0];
    // Where it stands in the demo, on its feet.
    EXPECT_LT(std::hypot(x - 144.0f, z - 140.0f), 0.3f) << end[0];
    EXPECT_NEAR(y, 0.05f, 0.1f) << end[0];
    EXPECT_FALSE(run.LogHas("ERROR")) << JoinLines(run.LogLines("ERROR"));
}

// The demo bank with its hit trigger "DemoHit" round the Sentry (91, 0, 36), facing +x, striking
// characters (user type 2) with a hit of `kind`: its zone answers every frame he stands in it and a second
// required condition, trigger message 7170, only in the frame a script sends it, so it strikes then, with him
// as the zone's receiver. The items of one array share their layout: the message condition carries the
// zone's keys too.
std::string DemoBankWithTheHitTriggerOnTheSentry(int kind) {
    std::string manifest = GameFolder::DemoBankManifest();
    const std::pair<const char*, const char*> moves[] = {
        {R"("Center", "type": "FLOAT", "array": true, "values": [0.0, 1.0, 8.0, 1.0])",
         R"("Center", "type": "FLOAT", "array": true, "values": [91.0, 1.0, 36.0, 1.0])"},
        {R"("min", "type": "FLOAT", "array": true, "values": [-2.0, 0.0, 7.5, 1.0])",
         R"("min", "type": "FLOAT", "array": true, "values": [90.0, 0.0, 35.0, 1.0])"},
        {R"("max", "type": "FLOAT", "array": true, "values": [2.0, 2.0, 8.5, 1.0])",
         R"("max", "type": "FLOAT", "array": true, "values": [92.0, 2.0, 37.0, 1.0])"},
        {"0.0, 0.0, 1.0, 0.0, 0.0, -1.0, -8.0, 1.0]", "0.0, 0.0, 1.0, 0.0, -91.0, -1.0, -36.0, 1.0]"},
    };
    const size_t zone = manifest.find(R"("value": "DemoHitZone")");
    if (zone == std::string::npos) {
        ADD_FAILURE() << "no DemoHitZone in the demo bank";
        return manifest;
    }
    std::string head = manifest.substr(0, zone), tail = manifest.substr(zone);
    for (const auto& [from, to] : moves)
        tail = ReplaceOnce(tail, from, to);
    manifest = head + tail;
    manifest = ReplaceOnce(manifest, R"({"name": "UserType", "type": "SINT32", "value": 3},
                                {"name": "Zone", "type": "UINT64", "value": "0x5A4F4E45000000D7"}]}]}]}]},)",
                           R"({"name": "UserType", "type": "SINT32", "value": 2},
                                {"name": "ActivationType", "type": "SINT32", "value": 2},
                                {"name": "Zone", "type": "UINT64", "value": "0x5A4F4E45000000D7"},
                                {"name": "MessageId", "type": "SINT32", "value": -1}]}]}]},
                            {"children": [{"name": "Trigger", "type": "TriggerConditionVariant", "children": [
                              {"name": "if", "type": "TriggerConditionKind", "children": [
                                {"name": "Type", "type": "SINT32", "value": 4}]},
                              {"name": "then", "type": "TriggerConditionZone", "children": [
                                {"name": "UserType", "type": "SINT32", "value": 0},
                                {"name": "ActivationType", "type": "SINT32", "value": 0},
                                {"name": "Zone", "type": "UINT64", "value": "0x0"},
                                {"name": "MessageId", "type": "SINT32", "value": 7170}]}]}]}]},)");
    // Facing +x: a quarter turn about the vertical.
    manifest = ReplaceOnce(manifest,
                           R"({"name": "__Name", "type": "STRING", "value": "DemoHit"},
                          {"name": "ClassId", "type": "UINT32", "value": 1413957716},)",
                           R"({"name": "__Name", "type": "STRING", "value": "DemoHit"},
                          {"name": "ClassId", "type": "UINT32", "value": 1413957716},
                          {"name": "Rot", "type": "FLOAT", "array": true, "values": [0.0, -0.7071068, 0.0, 0.7071068]},)");
    // 10 of the Door's 40 points: the Sentry's 30 points of life outlast the hit, which throws him, not kills
    // him.
    return ReplaceOnce(manifest,
                       R"({"name": "DamageValue", "type": "FLOAT", "value": 40.0},
                            {"name": "DamageType", "type": "SINT32", "value": 3},
                            {"name": "HitType", "type": "SINT32", "value": 1}]}]})",
                       R"({"name": "DamageValue", "type": "FLOAT", "value": 10.0},
                            {"name": "DamageType", "type": "SINT32", "value": 3},
                            {"name": "HitType", "type": "SINT32", "value": )" +
                           std::to_string(kind) + "}]}]}");
}

// The Door's script (a crafted copy of the demo's) sends the trigger its message at 3 s instead of knocking
// the Tumbler over at 2 s; `before` runs first (at 0 s).
std::string DoorStrikingTheSentryAt3s(const std::string& before = "") {
    return ReplaceOnce(
        SourceFile("content/banks/zorva/DEMODOOR.LUA"),
        "    WaitTimeEx(2)\n    DemoTumbler:SetBehavior(DemoProjection)\n",
        before +
            "    WaitTimeEx(3)\n    local strike = CMsgEntCustom()\n"
            "    strike:Set(\"TM trigger=7170\")\n"
            "    strike:NotifyEntity(DebugGetEntity(\"Sentry\"), DebugGetEntity(\"DemoHit\"))\n"
            "    DebugPrint(\"Sentry struck\")\n");
}

struct SentryPlace {
    bool found = false;
    float x = 0, y = 0, z = 0;
};
SentryPlace SentryAtTheEnd(const GameRun& run) {
    SentryPlace p;
    const std::vector<std::string> end = run.LogLines("Character Sentry: at (");
    if (end.size() != 1u) return p;
    p.found = std::sscanf(end[0].c_str() + end[0].find("at ("), "at (%f, %f, %f)", &p.x, &p.y, &p.z) == 3;
    return p;
}

GameRun RunTheSentryStruck(GameFolder& folder, int kind, const char* until) {
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    SetFixedRateDemo(folder);
    const std::string path = folder.Write("HIT_DEMODOOR.LUA", DoorStrikingTheSentryAt3s());
    const std::string manifest = ReplaceOnce(DemoBankWithTheHitTriggerOnTheSentry(kind),
                                             "\"file\": \"DEMODOOR.LUA\"", "\"file\": \"" + path + "\"");
    EXPECT_EQ(folder.BuildBank(manifest, "zorva.bnk"), 0);
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = until;
    return folder.Run(options);
}

// The Sentry (a human NPC, who reacts to hits) struck by the hit trigger at 3 s with a hit of kind 5 along
// +x, on his ragdoll: a full ragdoll reaction of strength 400 sends him the projection message, his
// projection throws his ragdoll by the reaction's impulse, he lands, lies and gets up through his get-up
// behaviour, further along +x than he stood.
TEST(GameRunCharacterReactions, AKindFiveHitThrowsTheSentryAlongItAndHeGetsUp) {
    GameFolder folder;
    const GameRun run = RunTheSentryStruck(folder, 5, "Move-with-animation Sentry: done");
    ASSERT_FALSE(run.timedOut) << JoinLines(run.LogLines("Sentry")) << run.Describe();
    EXPECT_TRUE(
        run.LogHasInOrder({"Sentry struck", "Character Sentry: reaction kind 5 strength 400",
                           "Projection Sentry: state 0", "Get-up Sentry: state", "Get-up Sentry: finished"}))
        << JoinLines(run.LogLines("Sentry"));
    EXPECT_EQ(run.LogLines("Character Sentry: reaction kind").size(), 1u)
        << JoinLines(run.LogLines("Sentry"));
    const SentryPlace end = SentryAtTheEnd(run);
    ASSERT_TRUE(end.found) << run.Describe();
    EXPECT_GT(end.x - 91.0f, 0.5f) << "thrown along +x";
    EXPECT_LT(end.x - 91.0f, 6.0f);
    EXPECT_LT(std::fabs(end.z - 36.0f), 1.5f) << "along the hit, not across it";
    EXPECT_NEAR(end.y, 0.05f, 0.1f) << "on his feet again";
    EXPECT_FALSE(run.LogHas("ERROR")) << JoinLines(run.LogLines("ERROR"));
}

// A kind-2 hit gives the partial reaction of strength 18 (kind 1: the trigger strikes the ragdoll's root, the
// trunk, not a leg): no projection, and he ends where he stood.
TEST(GameRunCharacterReactions, AKindTwoHitGivesTheSentryAPartialReactionWithoutThrowingHim) {
    GameFolder folder;
    const GameRun run = RunTheSentryStruck(folder, 2, "Sentry struck");
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_TRUE(run.LogHas("Character Sentry: reaction kind 1 strength 18"))
        << JoinLines(run.LogLines("Sentry"));
    EXPECT_FALSE(run.LogHas("Projection Sentry: state")) << JoinLines(run.LogLines("Sentry"));
    const SentryPlace end = SentryAtTheEnd(run);
    ASSERT_TRUE(end.found) << run.Describe();
    EXPECT_LT(std::hypot(end.x - 91.0f, end.z - 36.0f), 0.3f) << "where he stood";
    EXPECT_FALSE(run.LogHas("ERROR")) << JoinLines(run.LogLines("ERROR"));
}

// The Sentry's pixels (light grey, his skin, against the green ground) in a box of a kept frame.
size_t SentryPixels(const Image& image, uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1) {
    return GreyFigurePixels(image, x0, x1, y0, y1, 120);
}

// The start camera looks at the Sentry from 8 m south-west, 2.5 m up.
std::string WithTheStartCameraOnTheSentry(std::string manifest) {
    return WithTheStartCameraAt(std::move(manifest), "[-0.0691952, -0.425535, 0.0326549, 0.9017015]",
                                "[84.0, 2.5, 29.0, 1.0]");
}

// The same kind-5 hit as a player sees it on the OpenGL device (30 frames a second, stepped clock, 640 x
// 360), through the start camera moved onto him; +x runs to the picture's left. Before the hit (frame 80) he
// stands, his upper body in the box over his feet; just after it (frame 100, the hit is at frame 90) nothing
// of him stands there, his thrown body lies low on the ground; at the end (frame 300) he stands again, his
// upper body to the left of where it was (further along +x, and further off), none of it where it stood.
// The Sentry struck with a hit of `kind` at 3 s (frame 90), drawn as a player sees it on the OpenGL device
// (30 frames a second, stepped clock, 640 x 360) through the demo's start camera moved onto him; the frames
// asked for are kept in `shot`.
struct SentryShots {
    GameRun run;
    std::map<int, Image> shot;
};
void DrawTheSentryStruck(int kind, const std::vector<int>& frames, int last, SentryShots& out) {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    folder.SetIni("Video", "PCGraphicsDevice", "\"gl\"");
    folder.SetIni("Video", "MaxFPS", "30");
    folder.SetIni("Video", "MinFPS", "30");
    folder.SetIni("Video", "ResolutionWidth", "640");
    folder.SetIni("Video", "ResolutionHeight", "360");
    folder.SetIni("Flash", "EnableTips", "0");
    folder.SetIni("Flash", "EnableHelpers", "0");
    folder.SetIni("Flash", "EnableMiniMap", "0");
    UseGameClock(folder, GameClock::kStepped);
    const std::string path = folder.Write("HIT_DEMODOOR.LUA", DoorStrikingTheSentryAt3s());
    const std::string manifest = WithTheStartCameraOnTheSentry(
        ReplaceOnce(DemoBankWithTheHitTriggerOnTheSentry(kind), "\"file\": \"DEMODOOR.LUA\"",
                    "\"file\": \"" + path + "\""));
    ASSERT_EQ(folder.BuildBank(manifest, "zorva.bnk"), 0);
    std::string list;
    for (int f : frames)
        list += (list.empty() ? "" : ",") + std::to_string(f);
    RunOptions options;
    options.program = Build().binaryDir / "tools" / "snapshot" / "zorva-snapshot";
    options.args = {"--out=" + (folder / "sentry.png").string(), "--frame=" + std::to_string(last),
                    "--also=" + list, kDrawNearKeptFrames};
    options.timeout = std::chrono::milliseconds(900000);
    out.run = folder.Run(options);
    ASSERT_FALSE(out.run.timedOut) << out.run.Describe();
    const char* keep = std::getenv("ZORVA_PLAYGROUND_SHOTS");
    for (int f : frames) {
        const std::string name = "sentry-" + std::to_string(f) + ".png";
        std::string error;
        ASSERT_TRUE(ReadPng((folder / name).string(), &out.shot[f], &error)) << error;
        if (keep && *keep) {
            std::filesystem::create_directories(keep);
            std::filesystem::copy_file(
                folder / name, std::filesystem::path(keep) / ("kind" + std::to_string(kind) + "-" + name),
                std::filesystem::copy_options::overwrite_existing);
        }
    }
}

TEST(GameRunCharacterReactions, TheThrownSentryIsSeenFlungAlongTheHitAndStandingAgain) {
    SentryShots drawn;
    DrawTheSentryStruck(5, {80, 100, 300}, 310, drawn);
    if (HasFatalFailure()) return;
    const GameRun& run = drawn.run;
    std::map<int, Image>& shot = drawn.shot;
    const auto upperWhereHeStood = [&](int f) { return SentryPixels(shot[f], 336, 362, 150, 180); };
    const auto upperWhereHeEnds = [&](int f) { return SentryPixels(shot[f], 280, 306, 148, 175); };
    EXPECT_GT(upperWhereHeStood(80), 150u) << "standing before the hit";
    EXPECT_LT(upperWhereHeEnds(80), 20u);
    EXPECT_LT(upperWhereHeStood(100), 20u) << "thrown: nothing of him upright where he stood";
    EXPECT_GT(SentryPixels(shot[100], 280, 350, 178, 210), 200u) << "his body low on the ground";
    EXPECT_LT(upperWhereHeStood(300), 20u);
    EXPECT_GT(upperWhereHeEnds(300), 150u) << "standing again, along the hit";
    EXPECT_TRUE(
        run.LogHasInOrder({"Character Sentry: reaction kind 5 strength 400", "Get-up Sentry: finished"}))
        << JoinLines(run.LogLines("Sentry"));
    EXPECT_FALSE(run.LogHas("ERROR")) << JoinLines(run.LogLines("ERROR"));
}

// Hero-coloured pixels (light grey, the demo hero's skin) in a box of a kept frame.
size_t HeroPixels(const Image& image, uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1) {
    size_t n = 0;
    for (uint32_t y = y0; y < y1 && y < image.height; ++y)
        for (uint32_t x = x0; x < x1 && x < image.width; ++x) {
            const uint32_t px = image.At(x, y);
            const int r = int(px >> 24), g = int((px >> 16) & 0xFF), b = int((px >> 8) & 0xFF);
            if (std::min({r, g, b}) >= 150 && std::max({r, g, b}) - std::min({r, g, b}) <= 30) ++n;
        }
    return n;
}

// The hero as a player sees the Door's hits on him in the demo chapter (its own scripts: DEMOHERO.LUA has
// the Door hit him at 2, 2.5 and 4 s). He reacts to hits (`CanReactToHits`), but a script's hit carries hit
// kind 0 and no body, point or bone, and the demo hero has no ragdoll: no ragdoll reaction is chosen (no
// "reaction kind" line), and what shows is his locomotion's own heavy-hit clip. Drawn from behind him on
// the OpenGL device at 30 frames a second (stepped clock), frames counted from the first of play: standing
// at frame 40; at 55 and 60 (just after the 2 s hit) thrown back with his left arm flung out to the
// screen's left, where no part of him is while he stands; standing again at 70; the 2.5 s hit falls in the
// second after the first, in which he takes none (70 to 100 standing); the 4 s hit throws his arm out again
// (120). He ends where he stood, his life whole (the hits are pooled minor damage).
TEST(GameRunCharacterReactions, TheDoorsHitsOnTheHeroPlayHisHitClipAndNoRagdollReaction) {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    folder.SetIni("Video", "PCGraphicsDevice", "\"gl\"");
    folder.SetIni("Video", "MaxFPS", "30");
    folder.SetIni("Video", "MinFPS", "30");
    folder.SetIni("Video", "ResolutionWidth", "640");
    folder.SetIni("Video", "ResolutionHeight", "360");
    folder.SetIni("Flash", "EnableTips", "0");
    folder.SetIni("Flash", "EnableHelpers", "0");
    folder.SetIni("Flash", "EnableMiniMap", "0");
    UseGameClock(folder, GameClock::kStepped);
    const std::vector<int> frames = {40, 55, 60, 70, 80, 100, 120};
    std::string list;
    for (int f : frames)
        list += (list.empty() ? "" : ",") + std::to_string(f);
    RunOptions options;
    options.program = Build().binaryDir / "tools" / "snapshot" / "zorva-snapshot";
    options.args = {"--out=" + (folder / "hit.png").string(), "--frame=130", "--also=" + list,
                    kDrawNearKeptFrames};
    options.timeout = std::chrono::milliseconds(900000);
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    const char* keep = std::getenv("ZORVA_PLAYGROUND_SHOTS");
    std::map<int, size_t> arm;
    for (int f : frames) {
        const std::string name = "hit-" + std::to_string(f) + ".png";
        Image image;
        std::string error;
        ASSERT_TRUE(ReadPng((folder / name).string(), &image, &error)) << error;
        // Left of his standing silhouette, at his shoulders' height.
        arm[f] = HeroPixels(image, 160, 205, 100, 170);
        if (keep && *keep) {
            std::filesystem::create_directories(keep);
            std::filesystem::copy_file(folder / name, std::filesystem::path(keep) / ("hero-" + name),
                                       std::filesystem::copy_options::overwrite_existing);
        }
    }
    EXPECT_LT(arm[40], 20u) << "standing before the first hit";
    EXPECT_GT(arm[55], 150u) << "thrown back by the 2 s hit";
    EXPECT_GT(arm[60], 150u);
    EXPECT_LT(arm[70], 20u) << "standing again after the clip";
    EXPECT_LT(arm[80], 20u) << "no hit taken at 2.5 s, within the second after the first";
    EXPECT_LT(arm[100], 20u);
    EXPECT_GT(arm[120], 150u) << "thrown back by the 4 s hit";
    EXPECT_FALSE(run.LogHas("Character Hero: reaction kind")) << JoinLines(run.LogLines("Character Hero"));
    EXPECT_TRUE(run.LogHas("DemoHero: life 1.00 1.00 1.00")) << JoinLines(run.LogLines("DemoHero"));
    const std::vector<std::string> end = run.LogLines("Character Hero: at (");
    ASSERT_EQ(end.size(), 1u) << run.Describe();
    float x = 0, y = 0, z = 0;
    ASSERT_EQ(std::sscanf(end[0].c_str() + end[0].find("at ("), "at (%f, %f, %f)", &x, &y, &z), 3) << end[0];
    EXPECT_LT(std::hypot(x - 0.45f, z - 2.0f), 0.3f) << end[0];
    EXPECT_NEAR(y, 0.05f, 0.1f) << end[0];
    EXPECT_FALSE(run.LogHas("ERROR")) << JoinLines(run.LogLines("ERROR"));
}

// The demo chapter drawn as in the hit run above, at frame 40 (the hero standing, seen from behind).
Image DemoFrame40(bool flyEyes) {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    folder.SetIni("Video", "PCGraphicsDevice", "\"gl\"");
    folder.SetIni("Video", "MaxFPS", "30");
    folder.SetIni("Video", "MinFPS", "30");
    folder.SetIni("Video", "ResolutionWidth", "640");
    folder.SetIni("Video", "ResolutionHeight", "360");
    folder.SetIni("Flash", "EnableTips", "0");
    folder.SetIni("Flash", "EnableHelpers", "0");
    folder.SetIni("Flash", "EnableMiniMap", "0");
    if (flyEyes) folder.SetIni("Cheat", "FlyEyes", "1");
    UseGameClock(folder, GameClock::kStepped);
    RunOptions options;
    options.program = Build().binaryDir / "tools" / "snapshot" / "zorva-snapshot";
    options.args = {"--out=" + (folder / "eyes.png").string(), "--frame=40"};
    options.timeout = std::chrono::milliseconds(900000);
    const GameRun run = folder.Run(options);
    EXPECT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << JoinLines(run.LogLines("ERROR"));
    Image image;
    std::string error;
    EXPECT_TRUE(ReadPng((folder / "eyes.png").string(), &image, &error)) << error;
    if (const char* keep = std::getenv("ZORVA_PLAYGROUND_SHOTS"); keep && *keep) {
        std::filesystem::create_directories(keep);
        std::filesystem::copy_file(
            folder / "eyes.png",
            std::filesystem::path(keep) / (flyEyes ? "flyeyes-on.png" : "flyeyes-off.png"),
            std::filesystem::copy_options::overwrite_existing);
    }
    return image;
}

// [Cheat] "FlyEyes": the hero's eyes, ten times their size, stand out of the back of his head; nothing
// else of the frame changes (the stepped clock draws the same frame otherwise).
TEST(GameRunCharacterReactions, FlyEyesSwellTheHerosEyesOutOfHisHead) {
    const Image off = DemoFrame40(false);
    const Image on = DemoFrame40(true);
    ASSERT_EQ(off.width, on.width);
    ASSERT_EQ(off.height, on.height);
    ASSERT_GT(off.width, 0u);
    size_t head = 0, elsewhere = 0;
    for (uint32_t y = 0; y < off.height; ++y)
        for (uint32_t x = 0; x < off.width; ++x) {
            const uint32_t a = off.At(x, y), b = on.At(x, y);
            int most = 0;
            for (int shift : {24, 16, 8})
                most = std::max(most, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
            if (most <= 12) continue;
            // His head, seen from behind, stands at (205..240, 65..115) of the 640 x 360 frame.
            if (x >= 195 && x < 250 && y >= 55 && y < 125)
                ++head;
            else
                ++elsewhere;
        }
    EXPECT_GT(head, 300u) << "the swollen eyes show round his head";
    EXPECT_LT(elsewhere, 20u) << "and nothing else changes";
}

}  // namespace
}  // namespace zorva::test
