// The Playground's losing-hold station, as shipped: the hero is put at its marker before the south face of
// PgQteWall, facing it; Space jumps him up to its top edge, where he hangs, and D shuffles him along it to
// its west end, into the zone of the hit trigger PgQteHit. Its fire hit (hit type 2) makes him lose his
// hold, and the grip's prompt opens over the scene asking for E. Pumped, E pulls him back onto the ledge;
// unpumped, he falls and stands on the ground below. Nothing here adds a zone, a trigger or a hit: the
// run's script only puts him at the marker.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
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

// Scripts give points with Z up: the engine's (x, y, z) is the script's (x, -z, y). Put at the marker a
// second into play, he faces +z, towards the wall.
std::string PutAtTheMarker(const Marker& m) {
    char script[512];
    std::snprintf(script, sizeof script, R"(
g_QteStationThread = LuaThread()
g_QteStationThread:Create(nil, function()
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 1) do ThreadIdle() end
  gHeroTeleportTo(%.2f, %.2f, 0)
  DebugPrint("QTE station: at the marker")
end)
g_QteStationThread:Start()
)",
                  m.x, -m.z);
    return script;
}

GameRun RunStation(GameFolder& folder, const std::string& keys, int last, const std::vector<int>& kept) {
    folder.Write("DEMO.LUA", folder.Read("DEMO.LUA") + PutAtTheMarker(StationMarker()));
    return playground::Walk(folder, keys, last, playground::FrameList(kept));
}

TEST(GameRunPlaygroundQuickTimePrompt, Explore) {
    GameFolder folder;
    std::vector<int> kept;
    for (int f = 100; f <= 400; f += 2)
        kept.push_back(f);
    const GameRun run = RunStation(folder, "K*60 space K*60 D*60 K*120", 400, kept);
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
    const std::vector<int> frames = FrameOfLines(run);
    const std::vector<std::string> lines = run.LogLines("");
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].find("Hero grip") != std::string::npos || lines[i].find("QTE") != std::string::npos ||
            lines[i].find("Trigger") != std::string::npos || lines[i].find("HMOV: state") != std::string::npos ||
            lines[i].find("ERROR") != std::string::npos)
            std::printf("%d: %s\n", frames[i], lines[i].c_str());
    for (int f : kept) playground::KeepShot(folder, f, "qte-" + std::to_string(f));
}

}  // namespace
}  // namespace zorva::test::playground_qte
