// The hero carries the demo's CarryCrate in the running game: the demo chapter at 20 frames a second with
// the hero's state changes logged and without the level script's move of the hero; once his reactions to
// his own script's hits are over a script places him 1.2 m before the crate where the shipped demo has it.
// E takes the crate (its offer's one handling method names kind 5, carried by "HHML" and held by the hand
// "HLHC"), the forward key held for 40 frames walks him with it, an unbound key held for 10 frames lets him
// stop, and the leave key lets it go where he stands. The keys are the keyboard's physical ones: the
// binding's "Z" is W here and its "A" is Q.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <string>
#include <utility>

#include "support/game_run.h"

namespace zorva::test {
namespace {

// The demo's crate lies at (1.0, 0.26, 3.2); the hero is placed 1.2 m before it.
constexpr float kCrateX = 1.0f, kCarryZ = 2.0f;
constexpr char kMethod[] =
    R"(,
                                          {"name": "MethodsToHandle", "type": "HandlingMethod", "array": true, "values": [
                                            {"children": [{"name": "OverloadedType", "type": "SINT32", "value": 5},
                                                          {"name": "HeldBody", "type": "UINT64", "value": "0x41529C9DA1948697"}]}]})";

struct Released {
    bool found = false;
    float crate[3] = {};
    float hero[3] = {};
};

Released ReleaseLine(const GameRun& run) {
    Released r;
    const auto lines = run.LogLines("Handled CarryCrate: released at (");
    if (lines.empty()) return r;
    const std::string& line = lines.front();
    r.found = std::sscanf(line.c_str() + line.find("Handled CarryCrate: released at ("),
                          "Handled CarryCrate: released at (%f, %f, %f), hero at (%f, %f, %f)", &r.crate[0],
                          &r.crate[1], &r.crate[2], &r.hero[0], &r.hero[1], &r.hero[2]) == 6;
    return r;
}

// The demo chapter at 20 frames a second, the hero's state changes logged, without the level script's move
// of the hero: at 5.5 s a script calls `place` and says "<test> test: placed", the keys are typed then, and
// at `end` seconds it says "<test> test: done", which ends the run.
GameRun RunPlaced(GameFolder& folder, const std::string& test, const std::string& place, int end,
                  const char* keys) {
    folder.SetIni("Debug", "LogHeroStates", "1");
    folder.SetIni("Cheat", "UseCommandCheats", "0");
    SetFixedRateDemo(folder);
    std::string demo = folder.Read("DEMO.LUA");
    const std::string teleport = "gHeroTeleportTo(5, -15, 0)";
    const size_t at = demo.find(teleport);
    if (at != std::string::npos) demo.erase(at, teleport.size());
    char script[512];
    std::snprintf(
        script, sizeof script,
        "\ng_PlacedThread = LuaThread()\ng_PlacedThread:Create(nil, function()\n"
        "  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 5.5) do\n    ThreadIdle()\n  end\n"
        "  %s\n  DebugPrint(\"%s test: placed\")\n"
        "  while GetInGameAbsoluteTime() < %d do\n    ThreadIdle()\n  end\n"
        "  DebugPrint(\"%s test: done\")\nend)\ng_PlacedThread:Start()\n",
        place.c_str(), test.c_str(), end, test.c_str());
    demo += script;
    folder.Write("DEMO.LUA", demo);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(120000);
    options.signalOnLog = test + " test: done";
    options.keys = keys;
    options.keysAfter = test + " test: placed";
    return folder.Run(options);
}

// The shipped demo bank, with or without the crate's handling method; the hero placed at 5.5 s 1.2 m before
// the crate where the demo has it, facing it; the keys typed then, the end at 11 s.
GameRun RunCarry(GameFolder& folder, bool withMethod) {
    std::string manifest = GameFolder::DemoBankManifest();
    if (!withMethod) manifest = ReplaceOnce(manifest, kMethod, "");
    EXPECT_EQ(folder.BuildBank(manifest, "zorva.bnk"), 0);
    folder.SetIni("Debug", "LogHandledStick", "1");
    char place[64];
    std::snprintf(place, sizeof place, "gHeroTeleportTo(%.1f, %.1f, 0)", kCrateX, -kCarryZ);
    return RunPlaced(folder, "Carry", place, 11, "E W*40 K*10 Q");
}

// E starts the light carry in Idle, the forward key walks him with the crate and stops him, the leave key
// lets go: the crate lies within 0.8 m of him, he walked 1.5 to 3.5 m from where he was placed, and he is
// back in his locomotion.
TEST(GameRunCarry, TheHeroTakesTheCrateWalksWithItAndLetsGoBesideHim) {
    GameFolder folder;
    const GameRun run = RunCarry(folder, true);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    ASSERT_TRUE(run.LogHas("Carry test: done")) << run.Describe();
    const long taken = LineOf(run, "Hero HHML: state -1 -> Idle");
    ASSERT_GE(taken, 0) << JoinLines(run.LogLines("Hero"));
    // The hand of the crate's class holds it: its handler found, no stand-in link.
    EXPECT_FALSE(run.LogHas("Handled HLHC: no handler")) << JoinLines(run.LogLines("Handled"));
    EXPECT_FALSE(run.LogHas("Carry link CarryCrate")) << JoinLines(run.LogLines("Carry"));
    const long walks = LineOf(run, "Hero HHML: state Idle -> Walk");
    const long stops = LineOf(run, "Hero HHML: state Walk -> Idle");
    EXPECT_GT(walks, taken) << JoinLines(run.LogLines("Hero"));
    EXPECT_GT(stops, walks) << JoinLines(run.LogLines("Hero"));
    const Released released = ReleaseLine(run);
    ASSERT_TRUE(released.found) << JoinLines(run.LogLines("Handled"));
    EXPECT_GT(LineOf(run, "Handled CarryCrate: released at"), stops);
    const float dx = released.crate[0] - released.hero[0], dz = released.crate[2] - released.hero[2];
    EXPECT_LT(std::sqrt(dx * dx + dz * dz), 0.8f) << JoinLines(run.LogLines("Carry"));
    const float mx = released.hero[0] - kCrateX, mz = released.hero[2] - kCarryZ;
    const float moved = std::sqrt(mx * mx + mz * mz);
    EXPECT_GE(moved, 1.5f) << JoinLines(run.LogLines("Carry"));
    EXPECT_LE(moved, 3.5f) << JoinLines(run.LogLines("Carry"));
    // The hand's stick history fills while he walks and names the held stick by a word of its own.
    const auto words = run.LogLines("Handled CarryCrate: stick word 0x");
    ASSERT_FALSE(words.empty()) << JoinLines(run.LogLines("Handled"));
    EXPECT_GT(LineOf(run, "Handled CarryCrate: stick word 0x"), taken) << JoinLines(words);
    // Each word once, as it changes: never the same word twice running, and the first one not the
    // neutral stick's 0 the history starts from.
    EXPECT_EQ(words.front().find("stick word 0x00000000"), std::string::npos) << JoinLines(words);
    for (size_t i = 1; i < words.size(); ++i)
        EXPECT_NE(words[i].substr(words[i].find("stick word")),
                  words[i - 1].substr(words[i - 1].find("stick word")))
            << JoinLines(words);
    // Back in his locomotion after the release.
    const long releasedAt = LineOf(run, "Handled CarryCrate: released at");
    bool walksAgain = false;
    for (size_t i = static_cast<size_t>(releasedAt); i < run.log.size(); ++i)
        walksAgain = walksAgain || run.log[i].find("Hero HMOV: state -1 -> Stand") != std::string::npos;
    EXPECT_TRUE(walksAgain) << JoinLines(run.LogLines("Hero"));
    EXPECT_TRUE(run.LogLines("ERROR").empty()) << run.Describe();
}

// Without the handling method the crate names no kind: E starts no carry.
TEST(GameRunCarry, WithoutTheHandlingMethodNoCarryStarts) {
    GameFolder folder;
    const GameRun run = RunCarry(folder, false);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    ASSERT_TRUE(run.LogHas("Carry test: done")) << run.Describe();
    EXPECT_FALSE(run.LogHas("Hero HHML")) << JoinLines(run.LogLines("Hero"));
    EXPECT_FALSE(run.LogHas("Carry link")) << JoinLines(run.LogLines("Carry"));
    EXPECT_FALSE(run.LogHas("Hero HLHC")) << JoinLines(run.LogLines("Hero"));
    EXPECT_TRUE(run.LogLines("ERROR").empty()) << run.Describe();
}

// ---- The body drag ---------------------------------------------------------------------------------------

// The demo's Dummy (its three capsules fall in the demo chapter and come to rest, each place logged) offers
// the hero to drag it by an arm: its handling method names kind 11, carried by "HHMC", held by its last
// capsule at that capsule's bone. Once it lies still a script places the hero 1 m before its middle capsule,
// facing it; E takes the arm, the forward key, pointing at the body, only turns him to it ("TowardBody"),
// the back key held for 60 frames pulls it ("Push") and the leave key lets go.
constexpr float kDragHeroX = 136.17f, kDragHeroZ = 135.0f;

struct DragPlace {
    bool found = false;
    float at[3] = {};
};

// The first place the log gives after the text, as "(x, y, z)".
DragPlace DragPlaceAfter(const GameRun& run, const std::string& text) {
    DragPlace p;
    const auto lines = run.LogLines(text);
    if (lines.empty()) return p;
    const std::string& line = lines.front();
    p.found = std::sscanf(line.c_str() + line.find(text) + text.size(), "%f, %f, %f", &p.at[0], &p.at[1],
                          &p.at[2]) == 3;
    return p;
}

GameRun RunDrag(GameFolder& folder) {
    EXPECT_EQ(folder.BuildBank(GameFolder::DemoBankManifest(), "zorva.bnk"), 0);
    char place[64];
    std::snprintf(place, sizeof place, "gHeroTeleportTo(%.2f, %.2f, 0)", kDragHeroX, -kDragHeroZ);
    return RunPlaced(folder, "Drag", place, 12, "E W*5 S*60 Q");
}

// E starts the drag in Idle; the forward key towards the body gives "TowardBody", the back key "Push"; the
// leave key lets the capsule go at least 1 m from where it lay, pulled back along the hero's facing, and the
// hero is back in his locomotion.
TEST(GameRunCarry, TheHeroDragsTheDummyByAnArmAwayFromWhereItLay) {
    GameFolder folder;
    const GameRun run = RunDrag(folder);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    ASSERT_TRUE(run.LogHas("Drag test: done")) << run.Describe();
    const DragPlace lay = DragPlaceAfter(run, "Actor Dummy: node 44554D4D59000003 rests with its body at (");
    ASSERT_TRUE(lay.found) << JoinLines(run.LogLines("Dummy"));
    const long taken = LineOf(run, "Hero HHMC: state -1 -> Idle");
    ASSERT_GE(taken, 0) << JoinLines(run.LogLines("Hero"));
    EXPECT_FALSE(run.LogHas("Carry link Dummy: no handler")) << JoinLines(run.LogLines("Carry"));
    const long toward = LineOf(run, "-> TowardBody");
    EXPECT_GT(toward, taken) << JoinLines(run.LogLines("Hero"));
    // The back key follows the forward key a frame later: a loaded machine's step between them sees no
    // input and stops in Idle on the way to Push.
    long pulls = -1;
    for (long at = toward; pulls < 0 && (at = LineOf(run, "Hero HHMC: state ", at)) >= 0;)
        if (run.log[size_t(at)].find(" -> Push") != std::string::npos) pulls = at;
    EXPECT_GT(pulls, toward) << JoinLines(run.LogLines("Hero"));
    const DragPlace released = DragPlaceAfter(run, "Carry link Dummy: released at (");
    ASSERT_TRUE(released.found) << JoinLines(run.LogLines("Carry"));
    EXPECT_GT(LineOf(run, "Carry link Dummy: released at"), pulls);
    const float dx = released.at[0] - lay.at[0], dz = released.at[2] - lay.at[2];
    EXPECT_GE(std::sqrt(dx * dx + dz * dz), 1.0f) << JoinLines(run.LogLines("Carry"));
    EXPECT_LT(dz, -1.0f) << "pulled back, away from where it lay: " << JoinLines(run.LogLines("Carry"));
    bool walksAgain = false;
    for (size_t i = static_cast<size_t>(LineOf(run, "Carry link Dummy: released at")); i < run.log.size();
         ++i)
        walksAgain = walksAgain || run.log[i].find("Hero HMOV: state -1 -> Stand") != std::string::npos;
    EXPECT_TRUE(walksAgain) << JoinLines(run.LogLines("Hero"));
    EXPECT_TRUE(run.LogLines("ERROR").empty()) << run.Describe();
}

// ---- The heavy carry of DemoHeavy -----------------------------------------------------------------------

// The demo's DemoHeavy stands at (2.5, 0.51, 2.0); the hero is placed with its centre 1.1 m ahead of him.
constexpr float kHeavyX = 2.5f, kHeavyZ = 2.0f;

struct HeavyLetGo {
    bool found = false;
    float at[3] = {};
    float up[3] = {};
    float axis[3] = {};
};

HeavyLetGo HeavyLetGoLine(const GameRun& run) {
    HeavyLetGo r;
    const auto lines = run.LogLines("Carry HHMH: DemoHeavy let go at (");
    if (lines.empty()) return r;
    const std::string& line = lines.front();
    r.found =
        std::sscanf(
            line.c_str() + line.find("Carry HHMH: DemoHeavy let go at ("),
            "Carry HHMH: DemoHeavy let go at (%f, %f, %f), up axis (%f, %f, %f), push axis (%f, %f, %f)",
            &r.at[0], &r.at[1], &r.at[2], &r.up[0], &r.up[1], &r.up[2], &r.axis[0], &r.axis[1],
            &r.axis[2]) == 9;
    return r;
}

// The shipped demo bank; the hero placed at 5.5 s with DemoHeavy's centre 1.1 m ahead of him where the demo
// has it, its near face 0.2 m from his capsule (an object he touches offers nothing); the keys typed then,
// the end at 12 s.
GameRun RunHeavy(GameFolder& folder) {
    EXPECT_EQ(folder.BuildBank(GameFolder::DemoBankManifest(), "zorva.bnk"), 0);
    char place[64];
    std::snprintf(place, sizeof place, "gHeroTeleportTo(%.1f, %.1f, 0)", kHeavyX, -(kHeavyZ - 1.1f));
    return RunPlaced(folder, "Heavy", place, 12, "E W*60 Q");
}

// E takes DemoHeavy with both hands (kind 9, carried by "HHMH"), the forward key held for 60 frames pushes
// it, the leave key lets go: the box lies 0.5 to 2.5 m further along the push axis the carry ended with,
// still upright, and the hero is back in his locomotion.
TEST(GameRunCarry, TheHeroPushesDemoHeavyAlongHisPushAxisAndItStaysUpright) {
    GameFolder folder;
    const GameRun run = RunHeavy(folder);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    ASSERT_TRUE(run.LogHas("Heavy test: done")) << run.Describe();
    const long taken = LineOf(run, "Hero HHMH: state -1 -> Idle");
    ASSERT_GE(taken, 0) << JoinLines(run.LogLines("Hero"));
    EXPECT_FALSE(run.LogHas("Carry link DemoHeavy: no handler")) << JoinLines(run.LogLines("Carry"));
    const long pushes = LineOf(run, "Hero HHMH: state Idle -> Push");
    EXPECT_GT(pushes, taken) << JoinLines(run.LogLines("Hero"));
    // The heavy hand ("HLHT") holds the box while the carry pushes it, and lets it go on the leave key.
    const long released = LineOf(run, "Handled DemoHeavy: released at (");
    ASSERT_GT(released, pushes) << JoinLines(run.LogLines("Carry")) << JoinLines(run.LogLines("Handled"));
    EXPECT_GT(LineOf(run, "Hero HLHT: state take -> hold"), taken) << JoinLines(run.LogLines("Hero"));
    const HeavyLetGo letGo = HeavyLetGoLine(run);
    ASSERT_TRUE(letGo.found) << JoinLines(run.LogLines("Carry"));
    // Pushed along the axis the carry steered it by.
    const float dx = letGo.at[0] - kHeavyX, dz = letGo.at[2] - kHeavyZ;
    const float along = dx * letGo.axis[0] + dz * letGo.axis[2];
    EXPECT_GE(along, 0.5f) << JoinLines(run.LogLines("Carry"));
    EXPECT_LE(along, 2.5f) << JoinLines(run.LogLines("Carry"));
    // Upright within 5 degrees.
    EXPECT_GE(letGo.up[1], std::cos(5.0f * 3.14159265f / 180.0f)) << JoinLines(run.LogLines("Carry"));
    bool walksAgain = false;
    for (size_t i = static_cast<size_t>(released); i < run.log.size(); ++i)
        walksAgain = walksAgain || run.log[i].find("Hero HMOV: state -1 -> Stand") != std::string::npos;
    EXPECT_TRUE(walksAgain) << JoinLines(run.LogLines("Hero"));
    EXPECT_TRUE(run.LogLines("ERROR").empty()) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
