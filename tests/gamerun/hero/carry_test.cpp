// The hero carries the demo's CarryCrate in the running game: the demo chapter at 20 frames a second with
// the hero's state changes logged and without the level script's move of the hero; once his reactions to
// his own script's hits are over a script places him in the open at (60, 0, 60) with the crate 1 m ahead.
// E takes the crate (its offer's one handling method names kind 5, carried by "HHML"), the forward key held
// for 40 frames walks him with it, an unbound key held for 10 frames lets him stop, and the leave key lets
// it go where he stands. The keys are the keyboard's physical ones: the binding's "Z" is W here and its "A"
// is Q.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>

#include "support/game_run.h"

namespace zorva::test {
namespace {

constexpr float kStartX = 60.0f, kStartZ = 60.0f;
constexpr char kCrateBody[] =
    R"({"name": "CarryCrateBody", "shape": "CarryCrateBox", "position": [1.0, 0.26, 3.2],)";
constexpr char kCratePlace[] =
    R"({"name": "Pos", "type": "FLOAT", "array": true, "values": [1.0, 0.26, 3.2, 1.0]})";
constexpr char kZoneMarker[] =
    R"({"children": [{"name": "__Hc", "type": "UINT64", "value": "0x5A4F4E45000000E7"},)";
constexpr char kCarryZone[] =
    R"({"children": [{"name": "__Hc", "type": "UINT64", "value": "0x5A4F4E4500000150"},
                          {"name": "__Name", "type": "STRING", "value": "CarryTestZone"},
                          {"name": "BSphere", "type": "BoundingSphere", "children": [
                            {"name": "Center", "type": "FLOAT", "array": true, "values": [60.0, 0.5, 60.5, 1.0]},
                            {"name": "Radius", "type": "FLOAT", "value": 3.0}]},
                          {"name": "AABBox", "type": "BoundingBox", "children": [
                            {"name": "min", "type": "FLOAT", "array": true, "values": [58.0, -0.5, 58.5, 1.0]},
                            {"name": "max", "type": "FLOAT", "array": true, "values": [62.0, 1.5, 62.5, 1.0]}]},
                          {"name": "Props", "type": "UINT32", "value": 1},
                          {"name": "_InclusiveVolumes", "type": "ZoneVolume", "array": true, "values": [
                            {"children": [{"name": "MatrixInv", "type": "FLOAT", "array": true, "values": [
                                             1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0,
                                             0.0, 0.0, 1.0, 0.0, -60.0, -0.5, -60.5, 1.0]},
                                          {"name": "Width", "type": "FLOAT", "value": 4.0},
                                          {"name": "Height", "type": "FLOAT", "value": 2.0},
                                          {"name": "Length", "type": "FLOAT", "value": 4.0}]}]}]},
            )";
constexpr char kOffer[] = R"({"name": "IdHeroAction", "type": "SINT32", "value": 1},)";
constexpr char kOfferZone[] = R"({"name": "TestZone", "type": "UINT64", "value": "0x5A4F4E4500000150"},)";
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
    const auto lines = run.LogLines("Carry link CarryCrate: released at (");
    if (lines.empty()) return r;
    const std::string& line = lines.front();
    r.found = std::sscanf(line.c_str() + line.find("Carry link CarryCrate: released at ("),
                          "Carry link CarryCrate: released at (%f, %f, %f), hero at (%f, %f, %f)",
                          &r.crate[0], &r.crate[1], &r.crate[2], &r.hero[0], &r.hero[1], &r.hero[2]) == 6;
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

// The demo bank with the crate 1 m ahead of where the script places the hero, with or without its handling
// method; the hero placed at 5.5 s, the keys typed then, the end at 11 s.
GameRun RunCarry(GameFolder& folder, bool withMethod) {
    char body[160];
    std::snprintf(body, sizeof body,
                  R"({"name": "CarryCrateBody", "shape": "CarryCrateBox", "position": [%.1f, 0.26, %.1f],)",
                  kStartX, kStartZ + 1.0f);
    const std::string physics = ReplaceOnce(DemoPhysicsWith({}), kCrateBody, body);
    {
        std::ofstream out(folder.Path() / "CARRY.PHY.json", std::ios::binary);
        out << physics;
    }
    std::string manifest = GameFolder::DemoBankManifest();
    manifest = ReplaceOnce(manifest, "\"physics\": \"DEMO.PHY.json\"",
                           "\"physics\": \"" + (folder.Path() / "CARRY.PHY.json").string() + "\"");
    // The entity stands where its body does: the hero's offers measure from it.
    char place[128];
    std::snprintf(place, sizeof place,
                  R"({"name": "Pos", "type": "FLOAT", "array": true, "values": [%.1f, 0.26, %.1f, 1.0]})",
                  kStartX, kStartZ + 1.0f);
    manifest = ReplaceOnce(manifest, kCratePlace, place);
    if (!withMethod) manifest = ReplaceOnce(manifest, kMethod, "");
    // The offer's sight test sweeps a 1.2-m capsule from the hero's hips to the held body, which a box
    // lying on the ground puts into the ground: a zone round both takes its place, as a zone test does.
    manifest = ReplaceOnce(manifest, kZoneMarker, std::string(kCarryZone) + kZoneMarker);
    manifest = ReplaceOnce(manifest, kOffer, std::string(kOffer) + kOfferZone);
    EXPECT_EQ(folder.BuildBank(manifest, "zorva.bnk"), 0);
    folder.SetIni("Debug", "LogHandledStick", "1");
    return RunPlaced(folder, "Carry", "gHeroTeleportTo(60, -60, 0)", 11, "E W*40 K*10 Q");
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
    // The link found the handler the hero's data child of the hand class names.
    EXPECT_FALSE(run.LogHas("Carry link CarryCrate: no handler")) << JoinLines(run.LogLines("Carry"));
    const long walks = LineOf(run, "Hero HHML: state Idle -> Walk");
    const long stops = LineOf(run, "Hero HHML: state Walk -> Idle");
    EXPECT_GT(walks, taken) << JoinLines(run.LogLines("Hero"));
    EXPECT_GT(stops, walks) << JoinLines(run.LogLines("Hero"));
    const Released released = ReleaseLine(run);
    ASSERT_TRUE(released.found) << JoinLines(run.LogLines("Carry"));
    EXPECT_GT(LineOf(run, "Carry link CarryCrate: released at"), stops);
    const float dx = released.crate[0] - released.hero[0], dz = released.crate[2] - released.hero[2];
    EXPECT_LT(std::sqrt(dx * dx + dz * dz), 0.8f) << JoinLines(run.LogLines("Carry"));
    const float mx = released.hero[0] - kStartX, mz = released.hero[2] - kStartZ;
    const float moved = std::sqrt(mx * mx + mz * mz);
    EXPECT_GE(moved, 1.5f) << JoinLines(run.LogLines("Carry"));
    EXPECT_LE(moved, 3.5f) << JoinLines(run.LogLines("Carry"));
    // The link's stick history fills while he walks and names the held stick by a word of its own.
    const auto words = run.LogLines("Carry link CarryCrate: stick word 0x");
    ASSERT_FALSE(words.empty()) << JoinLines(run.LogLines("Carry"));
    EXPECT_GT(LineOf(run, "Carry link CarryCrate: stick word 0x"), taken) << JoinLines(words);
    // Each word once, as it changes: never the same word twice running, and the first one not the
    // neutral stick's 0 the history starts from.
    EXPECT_EQ(words.front().find("stick word 0x00000000"), std::string::npos) << JoinLines(words);
    for (size_t i = 1; i < words.size(); ++i)
        EXPECT_NE(words[i].substr(words[i].find("stick word")),
                  words[i - 1].substr(words[i - 1].find("stick word")))
            << JoinLines(words);
    // Back in his locomotion after the release.
    const long releasedAt = LineOf(run, "Carry link CarryCrate: released at");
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
    EXPECT_TRUE(run.LogLines("ERROR").empty()) << run.Describe();
}

// ---- The body drag ---------------------------------------------------------------------------------------

// The demo's Dummy (its three capsules fall in the demo chapter and come to rest, each place logged) offers
// the hero to drag it by an arm: its handling method names kind 11, carried by "HHMC", held by its last
// capsule at that capsule's bone. Once it lies still a script places the hero 1 m before its middle capsule,
// facing it; E takes the arm, the forward key, pointing at the body, only turns him to it ("TowardBody"),
// the back key held for 60 frames pulls it ("Push") and the leave key lets go.
constexpr char kDragZone[] =
    R"({"children": [{"name": "__Hc", "type": "UINT64", "value": "0x5A4F4E4500000290"},
                          {"name": "__Name", "type": "STRING", "value": "DragTestZone"},
                          {"name": "BSphere", "type": "BoundingSphere", "children": [
                            {"name": "Center", "type": "FLOAT", "array": true, "values": [136.2, 0.5, 135.5, 1.0]},
                            {"name": "Radius", "type": "FLOAT", "value": 3.0}]},
                          {"name": "AABBox", "type": "BoundingBox", "children": [
                            {"name": "min", "type": "FLOAT", "array": true, "values": [134.2, -0.5, 133.5, 1.0]},
                            {"name": "max", "type": "FLOAT", "array": true, "values": [138.2, 1.5, 137.5, 1.0]}]},
                          {"name": "Props", "type": "UINT32", "value": 1},
                          {"name": "_InclusiveVolumes", "type": "ZoneVolume", "array": true, "values": [
                            {"children": [{"name": "MatrixInv", "type": "FLOAT", "array": true, "values": [
                                             1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0,
                                             0.0, 0.0, 1.0, 0.0, -136.2, -0.5, -135.5, 1.0]},
                                          {"name": "Width", "type": "FLOAT", "value": 4.0},
                                          {"name": "Height", "type": "FLOAT", "value": 2.0},
                                          {"name": "Length", "type": "FLOAT", "value": 4.0}]}]}]},
            )";
constexpr char kDragOfferZone[] = R"({"name": "TestZone", "type": "UINT64", "value": "0x5A4F4E4500000290"},)";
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
    std::string manifest = GameFolder::DemoBankManifest();
    // The sight test of the offer sweeps from the hero's hips to the held capsule, which lies on the
    // ground: a zone round both takes its place.
    manifest = ReplaceOnce(manifest, kZoneMarker, std::string(kDragZone) + kZoneMarker);
    const size_t dummy = manifest.find(R"("value": "DummyIdle"})");
    const size_t offer = dummy == std::string::npos ? dummy : manifest.find(kOffer, dummy);
    EXPECT_NE(offer, std::string::npos);
    if (offer != std::string::npos) manifest.insert(offer + std::strlen(kOffer), kDragOfferZone);
    EXPECT_EQ(folder.BuildBank(manifest, "zorva.bnk"), 0);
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

constexpr float kHeavyZ = kStartZ + 1.1f;
constexpr char kHeavyBody[] =
    R"({"name": "DemoHeavyBody", "shape": "DemoHeavyBox", "position": [2.5, 0.51, 2.0],)";
constexpr char kHeavyPlace[] =
    R"({"name": "Pos", "type": "FLOAT", "array": true, "values": [2.5, 0.51, 2.0, 1.0]})";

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

// The demo bank with DemoHeavy's centre 1.1 m ahead of where the script places the hero, its near face 0.2 m
// from his capsule (an object he touches offers nothing), a zone round both for the offer's sight test, as
// for the crate; the hero placed at 5.5 s, the keys typed then, the end at 12 s.
GameRun RunHeavy(GameFolder& folder) {
    char body[160];
    std::snprintf(body, sizeof body,
                  R"({"name": "DemoHeavyBody", "shape": "DemoHeavyBox", "position": [%.1f, 0.51, %.1f],)",
                  kStartX, kHeavyZ);
    const std::string physics = ReplaceOnce(DemoPhysicsWith({}), kHeavyBody, body);
    {
        std::ofstream out(folder.Path() / "HEAVY.PHY.json", std::ios::binary);
        out << physics;
    }
    std::string manifest = GameFolder::DemoBankManifest();
    manifest = ReplaceOnce(manifest, "\"physics\": \"DEMO.PHY.json\"",
                           "\"physics\": \"" + (folder.Path() / "HEAVY.PHY.json").string() + "\"");
    char place[128];
    std::snprintf(place, sizeof place,
                  R"({"name": "Pos", "type": "FLOAT", "array": true, "values": [%.1f, 0.51, %.1f, 1.0]})",
                  kStartX, kHeavyZ);
    manifest = ReplaceOnce(manifest, kHeavyPlace, place);
    manifest = ReplaceOnce(manifest, kZoneMarker, std::string(kCarryZone) + kZoneMarker);
    // The zone on DemoHeavy's own offer: the first offer after its idle behaviour's name.
    const size_t idle = manifest.find("\"DemoHeavyIdle\"");
    const size_t offer = idle == std::string::npos ? idle : manifest.find(kOffer, idle);
    EXPECT_NE(offer, std::string::npos);
    if (offer != std::string::npos) manifest.insert(offer + std::strlen(kOffer), kOfferZone);
    EXPECT_EQ(folder.BuildBank(manifest, "zorva.bnk"), 0);
    return RunPlaced(folder, "Heavy", "gHeroTeleportTo(60, -60, 0)", 12, "E W*60 Q");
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
    const long released = LineOf(run, "Carry link DemoHeavy: released at (");
    ASSERT_GT(released, pushes) << JoinLines(run.LogLines("Carry"));
    const HeavyLetGo letGo = HeavyLetGoLine(run);
    ASSERT_TRUE(letGo.found) << JoinLines(run.LogLines("Carry"));
    // Pushed along the axis the carry steered it by.
    const float dx = letGo.at[0] - kStartX, dz = letGo.at[2] - kHeavyZ;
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
