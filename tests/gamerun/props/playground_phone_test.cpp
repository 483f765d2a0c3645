// The Playground's phone station, as a player meets it: PgPhoneGlow (a copy of the props area's phone corner)
// hangs 0.3 m over its phone PgPhone, neither drawn, 34 m south-south-west of the start, with its glow lamp
// and the zone PgPhoneZone round them. The hero is put at the station's marker, in the zone, facing the
// phone: the phone's group comes in, the phone becomes his and its message rings its 3 s notice, and for as
// long the lamp lights the ground round him. The walk is compared with the same walk on banks placed without
// the station: the frames are one before he arrives, differ by the lamp's pool while it rings, and are one
// again once the ring is over.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "gamerun/world/playground_walk.h"
#include "support/game_run.h"
#include "support/png.h"
#include "support/test_support.h"

// A namespace of its own: the unity build puts this file beside the other Playground walks'.
namespace zorva::test::playground_phone {
namespace {

using playground::Frame;
using playground::FrameOfLines;

// Scripts give points with Z up: the engine's (x, y, z) is the script's (x, -z, y).
constexpr char kPhoneWalk[] = R"(
g_PhoneWalkThread = LuaThread()
g_PhoneWalkThread:Create(nil, function()
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 1) do ThreadIdle() end
  gHeroTeleportTo(182, -155, 0)
  DebugGetEntity("Hero"):LookAt(DebugGetEntity("PgPhoneGlow"))
  DebugPrint("Phone station: at the marker")
end)
g_PhoneWalkThread:Start()
)";

constexpr const char* kRoute = "K*240";
constexpr int kLastFrame = 240;

std::vector<int> KeptFrames() {
    std::vector<int> frames;
    for (int f = 20; f <= kLastFrame; f += 5)
        frames.push_back(f);
    return frames;
}

// The kept frame at or after `frame`.
int KeptAtOrAfter(int frame) {
    return frame + (5 - frame % 5) % 5;
}

TEST(GameRunPlaygroundPhone, AtTheMarkerThePhoneRingsAndItsGlowLampLightsTheGroundUntilTheRingEnds) {
    const JsonValue layout = playground::Layout();
    const std::vector<playground::Station> stations = playground::WalkStations(layout, "phone");
    ASSERT_EQ(stations.size(), 1u);

    GameFolder full, bare;
    ASSERT_EQ(bare.BuildBank(GameFolder::DemoBankManifest(), "zorva.bnk", {},
                             playground::LayoutWithout(layout, "PgPhoneGlow")),
              0);
    for (GameFolder* folder : {&full, &bare})
        folder->Write("DEMO.LUA", folder->Read("DEMO.LUA") + kPhoneWalk);
    // The walk with the station keeps every fifth frame: which ones are read is known from its log only (the
    // ring's end comes in a frame that varies from run to run). The walk without it is made after it and
    // keeps only the three frames compared, so that it draws no others.
    const GameRun run = playground::Walk(full, kRoute, kLastFrame, playground::FrameList(KeptFrames()));
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << JoinLines(run.LogLines("ERROR"));

    ASSERT_TRUE(run.LogHasInOrder(
        {"Phone station: at the marker", "Phone PgPhone: phone of the manager, call DemoRingCall started",
         "Phone prop: ringing 1, light PgPhoneLamp 1", "Phone prop: ringing 0, light PgPhoneLamp 0"}))
        << JoinLines(run.LogLines("Phone")) << run.Describe();

    const std::vector<int> lineFrames = FrameOfLines(run);
    const long at = LineOf(run, "Phone station: at the marker");
    const long on = LineOf(run, "Phone prop: ringing 1");
    const long off = LineOf(run, "Phone prop: ringing 0");
    ASSERT_GE(at, 0);
    ASSERT_GE(on, 0);
    ASSERT_GE(off, 0);
    const int before = KeptAtOrAfter(lineFrames[size_t(at)]) - 10,
              ringing = KeptAtOrAfter(lineFrames[size_t(on)]) + 30,
              after = KeptAtOrAfter(lineFrames[size_t(off)]) + 20;
    ASSERT_GE(before, 20);
    ASSERT_LT(ringing, lineFrames[size_t(off)]) << "the frame is in the ring";
    ASSERT_LE(after, kLastFrame);
    const GameRun without = playground::BaselineWalk(bare, kRoute, {before, ringing, after});
    ASSERT_EQ(without.exitCode, 0) << without.Describe();
    EXPECT_FALSE(without.LogHas("Phone prop: ringing 1")) << without.Describe();
    for (int f : {before, ringing, after}) {
        playground::KeepShot(full, f, "phone-" + std::to_string(f));
        playground::KeepShot(bare, f, "phone-without-" + std::to_string(f));
    }
    const size_t beforeDiff = playground::Differing(Frame(full, before), Frame(bare, before));
    const size_t ringingDiff = playground::Differing(Frame(full, ringing), Frame(bare, ringing));
    const size_t afterDiff = playground::Differing(Frame(full, after), Frame(bare, after));
    std::printf("phone: %zu pixels differ at %d, %zu at %d (ringing), %zu at %d\n", beforeDiff, before,
                ringingDiff, ringing, afterDiff, after);
    EXPECT_LE(beforeDiff, playground::kFeaturePixels);
    EXPECT_GT(ringingDiff, playground::kFeaturePixels * 10);
    EXPECT_LE(afterDiff, playground::kFeaturePixels);
}

}  // namespace
}  // namespace zorva::test::playground_phone
