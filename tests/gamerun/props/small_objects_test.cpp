// The phone corner of the props area, as a player meets it: the hero put in PropPhoneZone (x 204 to 208,
// z 54 to 58) brings in PropPhoneGroup, whose phone PropPhone becomes his phone and starts its call
// DemoRingCall (a voice call of DemoFriend that rings up to 8 s). While it rings, the glow lamp of its
// RingLight object, PropPhoneGlow's PropPhoneLamp, is lit 0.6 m above it; when the ringing stops it goes out.
// Seen on the OpenGL device, the lamp's pool lights the ground round the hero only while it rings.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "gamerun/npc/npc_views.h"
#include "support/game_run.h"
#include "support/png.h"
#include "support/test_paths.h"

// A namespace of its own: the unity build puts this file beside the other props runs.
namespace zorva::test::small_objects {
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

// The pixels of a box of the picture whose red is above 200.
size_t BrightRedIn(const Image& image, uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1) {
    size_t n = 0;
    for (uint32_t y = y0; y < y1 && y < image.height; ++y)
        for (uint32_t x = x0; x < x1 && x < image.width; ++x)
            if ((image.At(x, y) >> 24) > 200) ++n;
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
    EXPECT_EQ(run.LogLines("phone of the manager").size(), 1u)
        << "one call" << JoinLines(run.LogLines("Phone"));
}

TEST(GameRunSmallObjects, TheRingingPhonesLampLightsTheGroundRoundTheHeroOnTheOpenGlDevice) {
    GameFolder folder;
    DrawTheDemoChapterSmallAt30(folder);
    folder.Write("DEMO.LUA", WithoutTheDemosTeleport(folder.Read("DEMO.LUA")) +
                                 PhoneThread("3",
                                             "local camera = DebugGetEntity(\"CamWide\")\n"
                                             "  camera:TeleportTo(206, -50, 2.5)\n"
                                             "  camera:LookAt(DebugGetEntity(\"PropPhoneGlow\"))\n"
                                             "  camera:CameraActivate()\n"
                                             "  wait_for(2)"));
    // On the stepped clock frame f is at f / 30 s. The wide camera looks at the corner from 6 m south from
    // 3 s on; he is put in the corner at 5 s, between it and the phone, and the phone rings its 3 s notice:
    // frame 210 (7 s) is in the ring, frame 300 (10 s) after it.
    const std::vector<int> kept = {210, 300};
    const std::string also = "210,300";
    RunOptions options;
    options.program = Build().binaryDir / "tools" / "snapshot" / "zorva-snapshot";
    options.args = {"--out=" + (folder / "phone.png").string(), "--frame=310", "--also=" + also,
                    kDrawNearKeptFrames};
    options.timeout = std::chrono::milliseconds(900000);
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << JoinLines(run.LogLines("ERROR"));
    ASSERT_TRUE(run.LogHasInOrder(
        {"Phone prop: ringing 1, light PropPhoneLamp 1", "Phone prop: ringing 0, light PropPhoneLamp 0"}))
        << run.Describe();
    // The ground round his feet, under the lamp (the scene's grade turns its green light orange): a bright
    // pool while the phone rings, none once the ring is over and he still stands there.
    std::map<int, Image> frames;
    for (int f : kept) {
        std::string error;
        ASSERT_TRUE(ReadPng((folder / ("phone-" + std::to_string(f) + ".png")).string(), &frames[f], &error))
            << error;
        if (const char* keep = std::getenv("ZORVA_PLAYGROUND_SHOTS"); keep && *keep)
            std::filesystem::copy_file(folder / ("phone-" + std::to_string(f) + ".png"),
                                       std::filesystem::path(keep) / ("phone-" + std::to_string(f) + ".png"),
                                       std::filesystem::copy_options::overwrite_existing);
    }
    const size_t ringing = BrightRedIn(frames[210], 160, 480, 150, 330);
    const size_t after = BrightRedIn(frames[300], 160, 480, 150, 330);
    std::printf("bright pool pixels: %zu ringing, %zu after\n", ringing, after);
    EXPECT_GT(ringing, 10000u) << "after " << after;
    EXPECT_LT(after, 1000u) << "the lamp is out once the ring is over; ringing " << ringing;
}

}  // namespace
}  // namespace zorva::test::small_objects
