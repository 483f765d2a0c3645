// The Playground's losing-hold station, as shipped: the hero is put at its marker before the south face of
// PgQteWall, facing it; Space jumps him up to its top edge, where he hangs, and D shuffles him along it to
// its west end, into the zone of the hit trigger PgQteHit. Its fire hit (hit type 2) makes him lose his
// hold, and the grip's prompt opens over the scene asking for E. Pumped, E pulls him back onto the ledge;
// unpumped, he falls and stands on the ground below. Nothing here adds a zone, a trigger or a hit: the
// run's script only puts him at the marker.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "gamerun/world/playground_walk.h"
#include "support/game_run.h"
#include "support/png.h"
#include "support/test_support.h"
#include "tools/content/json.h"

// A namespace of its own: the unity build puts this file beside the other Playground walks'.
namespace zorva::test::playground_qte {
namespace {

using playground::FrameOfLines;
using playground::Number;

struct Marker {
    float x = 0, z = 0;
};

Marker StationMarker() {
    const JsonValue layout = playground::Layout();
    for (const JsonValue& entity : layout.Find("entities")->items)
        if (const JsonValue* station = entity.Find("station");
            station && station->Find("walk") && station->Find("walk")->text == "losing hold")
            return {Number(station->Find("marker")->items[0]), Number(station->Find("marker")->items[1])};
    ADD_FAILURE() << "no losing-hold station in the layout";
    return {};
}

// The top edge's wall face (south) and his root as he hangs from it: 0.2 m up, 0.4 m out from the face.
constexpr float kFace = 174.75f, kHangY = 0.2f, kHangZ = 174.35f;
// The fire-hit zone's span along the wall (PgQteZone, at its west end).
constexpr float kZoneWest = 191.9f, kZoneEast = 192.6f;

// Scripts give points with Z up: the engine's (x, y, z) is the script's (x, -z, y). A second into play he is
// put under the fire-hit zone, standing where he would hang from it (his root below it), and a second later
// at the marker; he faces +z, towards the wall, both times.
std::string PutAtTheMarker(const Marker& m) {
    char script[768];
    std::snprintf(script, sizeof script, R"(
g_QteStationThread = LuaThread()
g_QteStationThread:Create(nil, function()
  local function wait_frames(n)
    for _ = 1, n do ThreadIdle() end
  end
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 0.5) do ThreadIdle() end
  gHeroTeleportTo(%.2f, %.2f, 0)
  DebugPrint("QTE station: under the zone")
  wait_frames(30)
  gHeroTeleportTo(%.2f, %.2f, 0)
  DebugPrint("QTE station: at the marker")
end)
g_QteStationThread:Start()
)",
                  0.5 * (kZoneWest + kZoneEast), -(kFace - 0.5), m.x, -m.z);
    return script;
}

// Space jumps him to the edge, D shuffles him west along it into the zone; then `after`.
std::string Keys(const std::string& after) {
    return "K*60 space K*60 D*30 " + after;
}

GameRun RunStation(GameFolder& folder, const std::string& keys, int last, const std::vector<int>& kept) {
    folder.Write("DEMO.LUA", folder.Read("DEMO.LUA") + PutAtTheMarker(StationMarker()));
    return playground::Walk(folder, keys, last, playground::FrameList(kept));
}

struct Grip {
    int state = -1;
    float x = 0, y = 0, z = 0;
};

std::vector<Grip> Grips(const GameRun& run) {
    std::vector<Grip> grips;
    for (const std::string& line : run.LogLines("Hero grip: state ")) {
        Grip g;
        long long anim = 0;
        if (std::sscanf(line.c_str() + line.find("Hero grip: state "),
                        "Hero grip: state %d (animation %lld) at (%f, %f, %f)", &g.state, &anim, &g.x, &g.y,
                        &g.z) == 5)
            grips.push_back(g);
    }
    return grips;
}

const Grip* FirstIn(const std::vector<Grip>& grips, int state) {
    for (const Grip& g : grips)
        if (g.state == state) return &g;
    return nullptr;
}

// Points of the prompt's panel (its blue under the help text) that show that blue, of 8 along a line of it.
int PanelBluePoints(const Image& image) {
    int n = 0;
    for (int i = 0; i < 8; ++i) {
        const uint32_t x = uint32_t((310.0 + i * 22.0) / 640.0 * image.width);
        const uint32_t y = uint32_t(392.0 / 480.0 * image.height);
        const uint32_t p = image.At(x, y);
        const int r = int(p >> 24), g = int((p >> 16) & 0xFF), b = int((p >> 8) & 0xFF);
        n += b > r + 80 && b > g + 60;
    }
    return n;
}

// The kept frame nearest after `frame`.
int KeptAfter(const std::vector<int>& kept, int frame) {
    for (int f : kept)
        if (f >= frame) return f;
    return kept.back();
}

bool FirstClose(const GameRun& run, float& level, int& presses) {
    const std::vector<std::string> lines = run.LogLines("QTE: closed, ");
    return !lines.empty() && std::sscanf(lines[0].c_str() + lines[0].find("QTE: closed, "),
                                         "QTE: closed, level %f, presses %d", &level, &presses) == 2;
}

// Standing under the zone strikes nothing; hanging, he shuffles into it and its fire hit makes him lose his
// hold: the prompt's panel shows over the scene while it is open (not before the hit). Unpumped, it closes
// as he lets go, and he falls to his feet on the ground before the wall.
TEST(GameRunPlaygroundQuickTimePrompt, HangingAtTheWallsWestEndTheFireHitOpensThePromptAndUnpumpedHeFalls) {
    GameFolder folder;
    std::vector<int> kept;
    for (int f = 100; f <= 300; f += 2)
        kept.push_back(f);
    const GameRun run = RunStation(folder, Keys("K*150"), 300, kept);
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    const std::string grips = JoinLines(run.LogLines("Hero grip")) + JoinLines(run.LogLines("QTE")) +
                              JoinLines(run.LogLines("QTE station"));
    // Nothing strikes him while he stands under the zone or jumps up at the marker: the strike comes once he
    // has shuffled along the edge.
    EXPECT_TRUE(run.LogHasInOrder({"QTE station: under the zone", "QTE station: at the marker",
                                   "Hero grip: state 2 ", "Hero grip: state 4 ", "Hero grip: state 8 ",
                                   "Trigger PgQteHit on (count 1, 1 receivers)", "Hero grip: state 9 ",
                                   "QTE: closed, level 0.000, presses 0", "Hero grip: state 11 ",
                                   "Hero HMOV: state Fall -> Stand"}))
        << grips;
    EXPECT_EQ(run.LogLines("Trigger PgQteHit on").size(), 1u) << grips;
    EXPECT_FALSE(run.LogHas("Hero grip: state 10 ")) << grips;

    // He hung from the edge at the marker and lost his hold inside the zone's span.
    const std::vector<Grip> all = Grips(run);
    const Grip* shuffle = FirstIn(all, 4);
    const Grip* lost = FirstIn(all, 8);
    ASSERT_TRUE(shuffle && lost) << grips;
    const Marker m = StationMarker();
    EXPECT_NEAR(shuffle->x, m.x, 0.05f);
    EXPECT_NEAR(shuffle->y, kHangY, 0.011f);
    EXPECT_NEAR(shuffle->z, kHangZ, 0.011f);
    EXPECT_NEAR(lost->y, kHangY, 0.011f);
    // The grip logs the place of his hold, which runs a few centimetres ahead of his root along the edge.
    EXPECT_GE(lost->x, kZoneWest);
    EXPECT_LE(lost->x, kZoneEast + 0.05f);
    EXPECT_LT(lost->x, m.x - 0.5f) << "shuffled west along the edge";

    // The prompt on the frames: none while he hangs before the hit, its panel a third of a second after it
    // opened.
    const std::vector<int> lineFrames = FrameOfLines(run);
    const long opened = LineOf(run, "QTE: open ");
    const long hung = LineOf(run, "Hero grip: state 4 ");
    ASSERT_GE(opened, 0);
    ASSERT_GE(hung, 0);
    const int openFrame = KeptAfter(kept, lineFrames[size_t(opened)] + 10);
    const int hangFrame = KeptAfter(kept, lineFrames[size_t(hung)]);
    playground::KeepShot(folder, openFrame, "qte open");
    playground::KeepShot(folder, hangFrame, "qte hanging");
    const int before = PanelBluePoints(playground::Frame(folder, hangFrame));
    const int open = PanelBluePoints(playground::Frame(folder, openFrame));
    std::printf("panel points: %d hanging (frame %d), %d with the prompt open (frame %d)\n", before,
                hangFrame, open, openFrame);
    EXPECT_LE(before, 1) << "no prompt before the hit";
    EXPECT_GE(open, 7) << "the prompt's panel, of 8 points";

    // Down on the ground before the wall's face, about where he let go.
    const std::map<int, playground::Place> places = playground::HeroPlaces(run);
    ASSERT_FALSE(places.empty());
    const playground::Place end = places.rbegin()->second;
    EXPECT_LT(end.y, 0.1f) << "on the ground";
    EXPECT_LT(end.z, kFace) << "before the wall";
    EXPECT_LT(std::fabs(end.x - lost->x), 0.5f) << end.x;
    playground::KeepShot(folder, kept.back(), "qte fallen");
}

// E, the prompt's button, pumped from the hit fills its gauge: he pulls himself up (state 10) and hangs
// from the edge again where he lost his hold (state 2); he never lets go.
TEST(GameRunPlaygroundQuickTimePrompt, PumpingEAfterTheFireHitPullsHimBackOntoTheLedge) {
    GameFolder folder;
    std::string pump;
    for (int i = 0; i < 20; ++i)
        pump += "E K*2 ";
    const GameRun run = RunStation(folder, Keys(pump + "K*60"), 270, {270});
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    const std::string grips = JoinLines(run.LogLines("Hero grip")) + JoinLines(run.LogLines("QTE"));
    EXPECT_TRUE(run.LogHasInOrder({"Hero grip: state 8 ", "Trigger PgQteHit on", "Hero grip: state 9 ",
                                   "Hero grip: state 10 ", "QTE: closed, "}))
        << grips;
    EXPECT_FALSE(run.LogHas("Hero grip: state 11 ")) << grips;
    float level = 0.0f;
    int presses = 0;
    ASSERT_TRUE(FirstClose(run, level, presses)) << grips;
    EXPECT_GE(level, 1.0f);
    EXPECT_GE(presses, 4) << "a quarter of the gauge a press";
    const std::vector<Grip> all = Grips(run);
    const Grip* lost = FirstIn(all, 8);
    ASSERT_TRUE(lost) << grips;
    ASSERT_FALSE(all.empty());
    const Grip& last = all.back();
    EXPECT_EQ(last.state, 2) << grips;
    EXPECT_NEAR(last.x, lost->x, 0.1f) << "where he lost his hold";
    EXPECT_NEAR(last.y, kHangY, 0.011f);
    EXPECT_NEAR(last.z, kHangZ, 0.011f);
    // Still up on the wall when the run ends.
    const std::map<int, playground::Place> places = playground::HeroPlaces(run);
    ASSERT_FALSE(places.empty());
    EXPECT_NEAR(places.rbegin()->second.y, kHangY, 0.02f);
}

}  // namespace
}  // namespace zorva::test::playground_qte
