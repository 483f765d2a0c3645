// The Playground's push zone station, as a player meets it: PgPushZone (a copy of the push zone, nothing
// drawn) blows east along x 224 to 228, 10 m south of the blast station, and its two crates (a light and a
// heavy one, each a copy on a body of its own) were put in it 1.5 m either side of its middle. The hero is
// put at the station's marker facing the zone's middle: the crates lie just past its east edge, where its
// wind stopped them. The walk is compared with the same walk on banks placed without the zone (the crates
// stand in both): there the crates still stand where they were put, and the frames differ where the crates
// are drawn in one walk and not in the other.
#include <gtest/gtest.h>

#include <cstdio>
#include <future>
#include <string>
#include <vector>

#include "gamerun/world/playground_walk.h"
#include "support/game_run.h"
#include "support/png.h"
#include "support/test_support.h"

// A namespace of its own: the unity build puts this file beside the other Playground walks'.
namespace zorva::test::playground_push_zone {
namespace {

using playground::Frame;

// Scripts give points with Z up: the engine's (x, y, z) is the script's (x, -z, y). Each crate's distance
// from where it was put and from the zone's east edge (a crate's half width past x 228), before the walk
// and once it has stood a while at the marker.
constexpr char kPushWalk[] = R"(
g_PushWalkThread = LuaThread()
g_PushWalkThread:Create(nil, function()
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 1) do ThreadIdle() end
  gHeroTeleportTo(219, -150, 0)
  DebugGetEntity("Hero"):LookAt(DebugGetEntity("PgPushZone"))
  local a, b = DebugGetEntity("PgPushCrateA"), DebugGetEntity("PgPushCrateB")
  local function report(when)
    DebugPrint("Push station " .. when .. ": crate A from start " .. (a and a:DistanceTo(225, -148.5, 0.25) or -1)
      .. ", from edge " .. (a and a:DistanceTo(228.46, -148.5, 0.25) or -1)
      .. ", crate B from start " .. (b and b:DistanceTo(225, -151.5, 0.25) or -1)
      .. ", from edge " .. (b and b:DistanceTo(228.46, -151.5, 0.25) or -1))
  end
  report("before")
  while GetInGameAbsoluteTime() < 5 do ThreadIdle() end
  report("after")
end)
g_PushWalkThread:Start()
)";

// Standing at the marker while the camera settles behind him.
constexpr const char* kRoute = "K*150";
constexpr int kLook = 150;

// The layout whose PgPushZone blows with no force.
std::string LayoutWithoutWind(JsonValue layout) {
    for (JsonMember& m : layout.members) {
        if (m.key != "entities") continue;
        for (JsonValue& e : m.value.items)
            if (e.Find("name")->text == "PgPushZone")
                e.Add("fields", JsonValue::Object()).Add("Push_Force", JsonValue::Number("0.0"));
    }
    return WriteJson(layout);
}

// The crates' white in a box of a frame: all three channels above 150 (the grass and the sky have not).
size_t WhiteIn(const Image& image, uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1) {
    size_t white = 0;
    for (uint32_t y = y0; y <= y1; ++y)
        for (uint32_t x = x0; x <= x1; ++x) {
            const uint32_t p = image.At(x, y);
            white += (p >> 24) > 150 && ((p >> 16) & 0xFF) > 150 && ((p >> 8) & 0xFF) > 150;
        }
    return white;
}

// Where the crates are drawn seen from the marker, either side of the hero: at the zone's east edge (8 m
// and more ahead) near the horizon, and where they were put (5 m ahead) lower down.
struct CrateBox {
    const char* what;
    uint32_t x0, x1, y0, y1;
    bool blown;  // drawn there once the zone has blown them
};
constexpr CrateBox kCrateBoxes[] = {
    {"light crate at the edge", 290, 308, 166, 178, true},
    {"heavy crate at the edge", 334, 352, 166, 178, true},
    {"light crate where it was put", 278, 300, 183, 194, false},
    {"heavy crate where it was put", 342, 364, 183, 194, false},
};

struct Report {
    double aStart = -9, aEdge = -9, bStart = -9, bEdge = -9;
};

Report ReadReport(const GameRun& run, const std::string& when) {
    Report r;
    const std::string head = "Push station " + when + ": ";
    for (const std::string& line : run.LogLines(head))
        std::sscanf(line.c_str() + line.find(head) + head.size(),
                    "crate A from start %lf, from edge %lf, crate B from start %lf, from edge %lf", &r.aStart,
                    &r.aEdge, &r.bStart, &r.bEdge);
    return r;
}

TEST(GameRunPlaygroundPushZone, TheZonesWindHasBlownBothCratesOutToItsEastEdge) {
    const JsonValue layout = playground::Layout();
    const std::vector<playground::Station> stations = playground::WalkStations(layout, "push zone");
    ASSERT_EQ(stations.size(), 1u);

    GameFolder full, bare;
    ASSERT_EQ(bare.BuildBank(GameFolder::DemoBankManifest(), "zorva.bnk", {}, LayoutWithoutWind(layout)), 0);
    for (GameFolder* folder : {&full, &bare})
        folder->Write("DEMO.LUA", folder->Read("DEMO.LUA") + kPushWalk);
    const std::vector<int> kept = {kLook};
    auto fullRun = std::async(std::launch::async, [&] {
        return playground::Walk(full, kRoute, kLook, playground::FrameList(kept));
    });
    auto bareRun =
        std::async(std::launch::async, [&] { return playground::BaselineWalk(bare, kRoute, kept); });
    const GameRun run = fullRun.get(), without = bareRun.get();
    for (const GameRun* r : {&run, &without})
        ASSERT_EQ(r->exitCode, 0) << r->Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << JoinLines(run.LogLines("ERROR"));

    // The zone had blown both crates 3.5 m east by the time he came (the heavy one as far as the light
    // one), and they stay there at its edge; without it they stand where they were put.
    const Report before = ReadReport(run, "before"), after = ReadReport(run, "after");
    const Report still = ReadReport(without, "after");
    for (const Report* r : {&before, &after}) {
        EXPECT_NEAR(r->aStart, 3.46, 0.3) << run.Describe();
        EXPECT_NEAR(r->bStart, 3.46, 0.3);
        EXPECT_LT(r->aEdge, 0.35);
        EXPECT_LT(r->bEdge, 0.35);
    }
    EXPECT_LT(still.aStart, 0.05) << without.Describe();
    EXPECT_LT(still.bStart, 0.05);

    playground::KeepShot(full, kLook, "push-zone");
    playground::KeepShot(bare, kLook, "push-zone-without");
    const Image shown = Frame(full, kLook), unblown = Frame(bare, kLook);
    const playground::DifferingArea area = playground::DifferingBox(shown, unblown);
    std::printf("push zone: %zu pixels differ, x %u to %u, y %u to %u\n", area.count, area.left, area.right,
                area.top, area.bottom);
    EXPECT_GT(area.count, playground::kFeaturePixels);
    // Each crate is drawn at the zone's edge, and no longer where it was put; without the wind the other
    // way round.
    for (const CrateBox& box : kCrateBoxes) {
        const size_t blownWhite = WhiteIn(shown, box.x0, box.x1, box.y0, box.y1);
        const size_t stillWhite = WhiteIn(unblown, box.x0, box.x1, box.y0, box.y1);
        std::printf("%s: %zu white pixels blown, %zu without the wind\n", box.what, blownWhite, stillWhite);
        EXPECT_GE(box.blown ? blownWhite : stillWhite, 40u) << box.what;
        EXPECT_LE(box.blown ? stillWhite : blownWhite, 4u) << box.what;
    }
}

}  // namespace
}  // namespace zorva::test::playground_push_zone
