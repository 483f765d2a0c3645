// The phone corner of the props area, as a player meets it: the hero put in PropPhoneZone (x 204 to 208,
// z 54 to 58) brings in PropPhoneGroup, whose phone PropPhone becomes his phone and starts its call
// DemoRingCall (a voice call of DemoFriend that rings up to 8 s). While it rings, the glow lamp of its
// RingLight object, PropPhoneGlow's PropPhoneLamp, is lit 0.6 m above it; when the ringing stops it goes out.
// Seen on the OpenGL device, the lamp's green pool lights the ground round the phone only while it rings.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

#include "gamerun/npc/npc_views.h"
#include "support/game_run.h"
#include "support/png.h"
#include "support/test_paths.h"

namespace zorva::test {
namespace {

// Scripts give points with Z up: the engine's (x, y, z) is the script's (x, -z, y). The lamp's state is
// reported before the hero comes, while the phone rings and once the ring has timed out.
constexpr char kPhoneThread[] = R"(
g_PhoneThread = LuaThread()
g_PhoneThread:Create(nil, function()
  local function wait_for(seconds)
    local start = GetInGameAbsoluteTime()
    while GetInGameAbsoluteTime() < start + seconds do ThreadIdle() end
  end
  local function lit()
    local lamp = DebugGetEntity("PropPhoneLamp")
    if lamp and lamp:LightIsEnabled() then return 1 end
    return 0
  end
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= START) do ThreadIdle() end
  CAMERA_SETUP
  DebugPrint("Phone test: before " .. lit())
  gHeroTeleportTo(206, -55, 0)
  wait_for(2)
  DebugPrint("Phone test: ringing " .. lit())
  wait_for(4)
  DebugPrint("Phone test: after " .. lit())
  DebugPrint("Phone test: done")
end)
g_PhoneThread:Start()
)";

// The pixels whose green stands well above their red and blue: the lamp's light on the grey-brown ground.
size_t GreenIn(const Image& image) {
    size_t n = 0;
    for (uint32_t y = 0; y < image.height; ++y)
        for (uint32_t x = 0; x < image.width; ++x) {
            const uint32_t px = image.At(x, y);
            const int r = int(px >> 24), g = int((px >> 16) & 0xFF), b = int((px >> 8) & 0xFF);
            if (g > 90 && g > r + 40 && g > b + 30) ++n;
        }
    return n;
}

std::string PhoneThread(const std::string& start, const std::string& camera) {
    std::string thread = ReplaceOnce(kPhoneThread, "START", start);
    return ReplaceOnce(thread, "CAMERA_SETUP", camera);
}

TEST(GameRunSmallObjects, ThePhoneRingsAsTheHeroEntersItsCornerAndItsGlowLampLightsWhileItRings) {
    GameFolder folder;
    SetFixedRateDemo(folder);
    folder.Write("DEMO.LUA", WithoutTheDemosTeleport(folder.Read("DEMO.LUA")) + PhoneThread("1", ""));
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(240000);
    options.signalOnLog = "Phone test: done";
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << JoinLines(run.LogLines("ERROR"));
    ASSERT_TRUE(run.LogHasInOrder({"Phone test: before 0", "Phone corner: the phone comes in",
                                   "Phone PropPhone: phone of the manager, call DemoRingCall started",
                                   "Phone prop: ringing 1, light PropPhoneLamp 1", "Phone test: ringing 1",
                                   "Phone prop: ringing 0, light PropPhoneLamp 0", "Phone test: after 0"}))
        << JoinLines(run.LogLines("Phone")) << run.Describe();
    EXPECT_EQ(run.LogLines("phone of the manager").size(), 1u) << "one call" << JoinLines(run.LogLines("Phone"));
}

TEST(GameRunSmallObjects, TheRingingPhonesLampLightsTheGroundGreenOnTheOpenGlDevice) {
    GameFolder folder;
    DrawTheDemoChapterSmallAt30(folder);
    folder.Write("DEMO.LUA", WithoutTheDemosTeleport(folder.Read("DEMO.LUA")) +
                                 PhoneThread("3", "local camera = DebugGetEntity(\"CamWide\")\n"
                                                  "  camera:TeleportTo(206, -50, 2.5)\n"
                                                  "  camera:LookAt(DebugGetEntity(\"PropPhoneGlow\"))\n"
                                                  "  camera:CameraActivate()\n"
                                                  "  wait_for(2)"));
    RunOptions options;
    options.program = Build().binaryDir / "tools" / "snapshot" / "zorva-snapshot";
    options.args = {"--out=" + (folder / "phone.png").string(), "--frame=260", "--also=140,230",
                    kDrawNearKeptFrames};
    options.timeout = std::chrono::milliseconds(900000);
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << JoinLines(run.LogLines("ERROR"));
    ASSERT_TRUE(run.LogHas("Phone prop: ringing 1, light PropPhoneLamp 1")) << run.Describe();
    std::map<int, Image> frames;
    ASSERT_EQ(ReadKeptFrames(folder, "phone", {140, 230}, frames), "");
    // Frame 140 (4.7 s) before the hero steps into the corner at 5 s, frame 230 (7.7 s) while it rings.
    const size_t before = GreenIn(frames[140]), ringing = GreenIn(frames[230]);
    std::printf("green pixels: %zu before, %zu ringing\n", before, ringing);
    EXPECT_LT(before, 200u) << "ringing " << ringing;
    EXPECT_GT(ringing, before + 2000) << "before " << before;
}

}  // namespace
}  // namespace zorva::test
