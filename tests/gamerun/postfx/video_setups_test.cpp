// Video setups in the running game: the demo's default setup (bloom and tone mapping) drives the picture
// from the start, the wide camera's video setup trigger puts the colourise setup on its layer with a blend
// of one second, and the colourise merges into the tone mapper. With the trigger watching the start camera
// instead, the drawn ground turns from green to the colourise's orange.
#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/game_run.h"
#include "support/png.h"
#include "support/test_paths.h"
#include "support/test_support.h"

namespace zorva::test {
namespace {

// The number after `head` on the line of the log that holds it; -1 when there is none.
long NumberAfter(const GameRun& run, const std::string& head) {
    for (const std::string& line : run.LogLines(head))
        return std::strtol(line.c_str() + line.find(head) + head.size(), nullptr, 10);
    return -1;
}

TEST(VideoSetupsInGame, TheWideCameraColourisesThePictureThroughItsTrigger) {
    GameFolder folder;
    SetFixedRateDemo(folder);
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = "Video setups: Colorize now from DemoWide";
    options.timeout = std::chrono::milliseconds(120000);
    GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    ASSERT_TRUE(run.LogHasInOrder({"Video setups: ToneMapping now from DemoDefault (blend 0.00 s)",
                                   "Camera CamWide current in frame",
                                   "Video setups: Colorize now from DemoWide (blend 1.00 s)"}))
        << run.Describe();
    EXPECT_TRUE(run.LogHas("[SCRIPT]: bloom passes 3")) << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
}

// Runs the fixed-rate demo until the colourise has been in charge for longer than its blend, counted in the
// game's own time rather than by the clock: the demo's path loop starts again as the colourise comes in and
// reaches its second key some 4 s of game time (80 frames) later, well over the 20 frames of the blend
// however slowly the frames come.
GameRun RunColourised(GameFolder& folder) {
    SetFixedRateDemo(folder);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(120000);
    options.signalWhen = [&] {
        const std::string log = ReadFile(folder / "Zorva.log");
        const size_t changed = log.find("Video setups: Colorize now from DemoWide");
        return changed != std::string::npos &&
               log.find("Path DemoLoop: key 1 at", changed) != std::string::npos;
    };
    return folder.Run(options);
}

TEST(VideoSetupsInGame, TheColouriseMergesIntoToneMappingWithItsFullValuesAndEveryDrivenFramePostsOneChain) {
    GameFolder folder;
    const GameRun run = RunColourised(folder);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kNormal) << run.Describe();
    // The values at the end are the setup's own: the blend of 1 s (20 frames) has run out, so the intensity
    // has faded in to 0.9 and the colour is the stored one.
    ASSERT_TRUE(run.LogHasInOrder({"Video setups: Colorize now from DemoWide", "Path DemoLoop: key 1 at"}))
        << run.Describe();
    EXPECT_TRUE(run.LogHas("Video setups: Colorize (1.00, 0.50, 0.20, 0.90) merged into tone mapping"))
        << run.Describe();
    EXPECT_TRUE(
        run.LogHas("Video setups: Bloom (threshold 0.70 to 1.00, alpha 0.50, spread 1.00) in the "
                   "tone-mapped bloom pass"))
        << run.Describe();
    const long drives = NumberAfter(run, "Video setups: drive passes ");
    ASSERT_GT(drives, 20) << run.Describe();
    const std::vector<std::string> totals = run.LogLines(" chains posted in ");
    ASSERT_EQ(totals.size(), 1u) << run.Describe();
    unsigned posted = 0, frames = 0, refused = 0;
    ASSERT_EQ(
        std::sscanf(totals[0].c_str() + totals[0].find("Post effects: "),
                    "Post effects: %u chains posted in %u frames, %u refused", &posted, &frames, &refused),
        3)
        << totals[0];
    EXPECT_EQ(posted, static_cast<unsigned>(drives)) << totals[0];
    EXPECT_EQ(refused, 0u) << totals[0];
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
}

// The ground's colour in the gl-drawn frame 20 (30 frames a second), with the colourise trigger watching
// the wide camera as the demo has it (not current yet) or the start camera (current from the first frames
// the game plays, within the cut after the load, so the colourise comes in at once).
bool GroundAt(bool onStartCamera, int* red, int* green, std::string* describe) {
    GameFolder folder;
    const int frameNumber = 20;
    const std::string manifest =
        !onStartCamera
            ? GameFolder::DemoBankManifest()
            : ReplaceOnce(GameFolder::DemoBankManifest(),
                          R"({"name": "Camera", "type": "UINT64", "value": "0x454E540000000006"}]}]}]}]},
                          {"name": "VideoSetup")",
                          R"({"name": "Camera", "type": "UINT64", "value": "0x454E540000000005"}]}]}]}]},
                          {"name": "VideoSetup")");
    if (folder.BuildBank(manifest, "zorva.bnk") != 0) return false;
    folder.SetIni("Video", "PCGraphicsDevice", "\"gl\"");
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    folder.SetIni("Video", "MaxFPS", "30");
    folder.SetIni("Video", "MinFPS", "30");
    RunOptions snapshot;
    snapshot.program = Build().binaryDir / "tools" / "snapshot" / "zorva-snapshot";
    snapshot.args = {"--out=" + (folder / "frame.png").string(), "--frame=" + std::to_string(frameNumber),
                     kDrawNearKeptFrames};
    snapshot.timeout = std::chrono::milliseconds(120000);
    const GameRun run = folder.Run(snapshot);
    *describe = run.Describe();
    if (run.exitCode != 0) return false;
    Image frame;
    std::string error;
    if (!ReadPng((folder / "frame.png").string(), &frame, &error)) return false;
    const uint32_t v = frame.At(640, 650);  // the ground, centre bottom
    *red = int(v >> 24);
    *green = int((v >> 16) & 0xFF);
    return true;
}

// The fade strip of a recorded scene: the 2-D scene's user-memory draw of a two-triangle strip of 20-byte
// vertices, with its vertex words (four floats and a colour each) and whether the device's states blend
// it (`states`: the render states the scenes before left, kept up to date).
struct FadeStrip {
    std::vector<uint32_t> words;
    bool blended = false;
};
std::optional<FadeStrip> FadeStripIn(const std::vector<std::string>& scene,
                                     std::map<unsigned, unsigned>& states) {
    std::optional<FadeStrip> found;
    for (const std::string& line : scene) {
        unsigned state = 0, value = 0;
        if (std::sscanf(line.c_str(), "SetRenderState(%u, %u)", &state, &value) == 2) states[state] = value;
        const std::string head = "DrawPrimitiveUP(5, 2, [80 bytes], 20) {";
        if (found || line.rfind(head, 0) != 0) continue;
        FadeStrip strip;
        std::istringstream words(line.substr(head.size()));
        std::string word;
        while (words >> word && word != "}")
            strip.words.push_back(static_cast<uint32_t>(std::stoul(word, nullptr, 16)));
        if (strip.words.size() != 20) continue;
        // Source alpha, inverse source alpha, add, blending on, no culling.
        strip.blended =
            states[19] == 5 && states[20] == 6 && states[171] == 1 && states[27] == 1 && states[22] == 1;
        found = strip;
    }
    return found;
}

// The chapter fades in from black over [Flash] CheckpointFadeDuration: each frame of the fade the 2-D
// scene's fade pass blends a black strip over the whole screen whose alpha is the darkness left,
// 255 x (1 - t / 2 s), at 20 frames a second falling by 6 or 7 a frame (more when a frame runs late).
TEST(VideoSetupsInGame, TheChaptersFadeInBlendsABlackStripOverTheScreenThatLightensEachFrame) {
    GameFolder folder;
    SetFixedRateDemo(folder);
    folder.SetIni("Video", "PCGraphicsDevice", "\"recording\"");
    std::vector<FadeStrip> strips;
    std::map<unsigned, unsigned> states;
    std::vector<std::vector<std::string>> recorded;
    GameRun run;
    const int found = RunToRecordedSceneWhere(
        folder, SceneNumbers(1, 400),
        [&](const std::vector<std::string>& scene) {
            if (std::optional<FadeStrip> strip = FadeStripIn(scene, states)) strips.push_back(*strip);
            // Once the darkness is below a quarter.
            return !strips.empty() && (strips.back().words[4] >> 24) < 64;
        },
        recorded, run, 0, "vertex-bytes=1", std::chrono::milliseconds(120000));
    recorded.clear();
    ASSERT_FALSE(run.timedOut) << run.Describe();
    ASSERT_GE(found, 0) << strips.size() << " fade strips seen" << run.Describe();
    // Two seconds at no more than 20 frames a second, the first and the last frames drawn without a strip.
    ASSERT_GE(strips.size(), 2u);
    EXPECT_LE(strips.size(), 40u);
    const float corners[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    int previous = 256;
    for (size_t i = 0; i < strips.size(); ++i) {
        const FadeStrip& strip = strips[i];
        EXPECT_TRUE(strip.blended) << i;
        const uint32_t colour = strip.words[4];
        for (int v = 0; v < 4; ++v) {
            const uint32_t* w = &strip.words[static_cast<size_t>(v) * 5];
            EXPECT_EQ(std::bit_cast<float>(w[0]), corners[v][0]) << i;
            EXPECT_EQ(std::bit_cast<float>(w[1]), corners[v][1]) << i;
            EXPECT_EQ(std::bit_cast<float>(w[2]), 0.5f) << i;
            EXPECT_EQ(std::bit_cast<float>(w[3]), 1.0f) << i;
            EXPECT_EQ(w[4], colour) << i << " " << v;
        }
        EXPECT_EQ(colour & 0xFFFFFFu, 0u) << "black";
        const int alpha = static_cast<int>(colour >> 24);
        EXPECT_GT(alpha, 0) << i;
        EXPECT_LT(alpha, 255) << i;
        // At least a twentieth of a second of a two-second fade (the fade follows the wall clock, and a
        // frame takes at least its twentieth): 255 / 40 = 6.375 of alpha per frame or more.
        if (i > 0) {
            EXPECT_GE(previous - alpha, 6) << i;
        }
        previous = alpha;
    }
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
}

TEST(VideoSetupsInGame, TheColouriseTurnsTheGroundFromGreenToOrange) {
    int red = 0, green = 0, redTinted = 0, greenTinted = 0;
    std::string describe;
    ASSERT_TRUE(GroundAt(false, &red, &green, &describe)) << describe;
    ASSERT_TRUE(GroundAt(true, &redTinted, &greenTinted, &describe)) << describe;
    EXPECT_LT(red, green) << "the demo's ground before the wide camera: grass";
    EXPECT_GT(redTinted, greenTinted) << "tinted by (1, 0.5, 0.2) at 0.9";
}

// The demo chapter at its fixed rate with a start-up script that holds the Cart the moment it enters the
// exit zone, whose watch makes the rail camera current (at once, or when a cinematic that has the screen
// ends): the Cart then stays in the zone and the camera current, so the run, ended once the Cart is held
// and the rail camera's setup has come in, ends on the rail camera however late the signal comes.
void HoldTheCartOnTheRailCamera(GameFolder& folder) {
    SetFixedRateDemo(folder);
    folder.Write("rail.lua", R"(
g_Rail = LuaThread()
g_Rail:Create(nil, function()
  WaitEntityInZoneEx(DebugGetEntity("Cart"), DebugGetZone("DemoExit"))
  DemoCartPath:BhvFollowPathPause()
  DebugPrint("Cart held in the exit zone")
end)
g_Rail:Start()
)");
    folder.SetIni("Scripts", "ExecuteScriptAfterMainBank", "\"rail.lua\"");
}

GameRun RunHeldOnTheRailCamera(GameFolder& folder) {
    HoldTheCartOnTheRailCamera(folder);
    RunOptions options;
    options.signal = SIGTERM;
    options.timeout = std::chrono::milliseconds(120000);
    options.signalWhen = [&folder] {
        const std::string log = ReadFile(folder / "Zorva.log");
        return log.find("[SCRIPT]: Cart held in the exit zone") != std::string::npos &&
               log.find("Video setups: Distortion now from DemoRail") != std::string::npos;
    };
    return folder.Run(options);
}

// The rail camera's own setup, DemoRail, takes over every type it has the moment the camera is current,
// and its passes follow their targets: the depth of field focuses on the door along the rail camera's
// view axis, so its near and far limits sit the record's 2 m before and 6 m after that distance, and the
// radial blur centres on the door's place on the screen. The curves pass samples the red lift (0.1 at 0
// to 1 at 1, straight): entry 128 (x = 0.5) is trunc(0.55 x 255) = 140 in red and the identity's
// trunc(128 x 255 / 256) = 127 elsewhere; the distortion has both maps of DEMO_DISTORT with its factors.
TEST(VideoSetupsInGame, TheRailCamerasSetupDrivesEveryPassTypeAndFocusesOnTheDoor) {
    GameFolder folder;
    const GameRun run = RunHeldOnTheRailCamera(folder);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    ASSERT_TRUE(
        run.LogHasInOrder({"Camera CamRail current", "Video setups: DOF now from DemoRail (blend 0.00 s)"}))
        << run.Describe();
    EXPECT_TRUE(run.LogHas("[SCRIPT]: Cart held in the exit zone")) << run.Describe();
    const char* const kRailTypes[] = {"Fog",    "DOF",     "RadialBlur", "GlobalBlur", "Star",
                                      "Curves", "Inverse", "BloomColor", "LinearBlur", "Distortion"};
    for (const char* type : kRailTypes)
        EXPECT_TRUE(run.LogHas(std::string("Video setups: ") + type + " now from DemoRail (blend 0.00 s)"))
            << type << "\n"
            << run.Describe();
    // Held on the rail camera: no type went back to nothing, and every one of them was driven to the end.
    EXPECT_FALSE(run.LogHas(" now from nothing")) << run.Describe();
    const long drivePasses = LineOf(run, "Video setups: drive passes ");
    ASSERT_GE(drivePasses, 0) << run.Describe();
    std::map<std::string, std::string> endLines;
    for (size_t i = static_cast<size_t>(drivePasses) + 1; i < run.log.size(); ++i) {
        const std::string& line = run.log[i];
        const size_t head = line.find("Video setups: ");
        if (head == std::string::npos) continue;
        const std::string rest = line.substr(head + 14);
        endLines[rest.substr(0, rest.find(' '))] = rest;
    }
    for (const char* type : kRailTypes)
        EXPECT_TRUE(endLines.count(type)) << type << "\n" << run.Describe();

    float focus = 0, near = 0, far = 0, alpha = 0;
    const std::string& dof = endLines["DOF"];
    ASSERT_EQ(
        std::sscanf(dof.c_str(), "DOF (focus %f, near %f, far %f, alpha %f)", &focus, &near, &far, &alpha), 4)
        << dof;
    EXPECT_GT(focus, 1.0f) << dof;
    EXPECT_LT(focus, 30.0f) << dof;
    EXPECT_NEAR(near, focus - 2.0f, 0.011f) << dof;
    EXPECT_NEAR(far, focus + 6.0f, 0.011f) << dof;
    EXPECT_EQ(alpha, 1.0f) << dof;
    EXPECT_NE(dof.find("in the full pass"), std::string::npos) << dof;
    float x = 0, y = 0, radialAlpha = 0, spread = 0;
    const std::string& radial = endLines["RadialBlur"];
    ASSERT_EQ(std::sscanf(radial.c_str(), "RadialBlur (centre %f, %f, alpha %f, spread %f)", &x, &y,
                          &radialAlpha, &spread),
              4)
        << radial;
    EXPECT_GE(x, 0.0f) << radial;
    EXPECT_LE(x, 1.0f) << radial;
    EXPECT_FALSE(x == 0.5f && y == 0.5f) << "the door, not the record's centre: " << radial;
    EXPECT_EQ(spread, 0.006f) << radial;
    EXPECT_EQ(endLines["GlobalBlur"], "GlobalBlur (spread 0.35, alpha 0.60) driven");
    EXPECT_EQ(endLines["Fog"], "Fog (near 20.00, far 70.00, density 0.40) driven");
    EXPECT_EQ(endLines["Curves"],
              "Curves (entry 128: red 140, green 127, blue 127, master 127) in its own pass");
    EXPECT_EQ(endLines["Distortion"], "Distortion (main 0.020, detail 0.010, maps 2) in its own pass");
    for (const char* type : {"Star", "Inverse", "BloomColor", "LinearBlur"})
        EXPECT_EQ(endLines[type], std::string(type) + " driven");
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
}

// The rail camera's view on the OpenGL device, held on the Cart in the exit zone with every pass of
// DemoRail running, shows no pass drawn with the invalid shader (frame 190, some 17 frames after the camera
// cut). Each pass's
// composite output needs its blend variant: one that is missing draws the invalid shader's opaque magenta
// over the screen quad, which the distortion's output (replace, source 1, destination 0) did over the crate.
// The HUD's tips, helpers and mini-map play by the wall clock and are left out.
TEST(VideoSetupsInGame, TheRailCamerasViewOnTheOpenGlDeviceHasNoInvalidShadersMagenta) {
    GameFolder folder;
    HoldTheCartOnTheRailCamera(folder);
    folder.SetIni("Video", "PCGraphicsDevice", "\"gl\"");
    folder.SetIni("Flash", "CheckpointFadeDuration", "0");
    folder.SetIni("Flash", "EnableTips", "0");
    folder.SetIni("Flash", "EnableHelpers", "0");
    folder.SetIni("Flash", "EnableMiniMap", "0");
    RunOptions snapshot;
    snapshot.program = Build().binaryDir / "tools" / "snapshot" / "zorva-snapshot";
    snapshot.args = {"--out=" + (folder / "frame.png").string(), "--frame=190"};
    snapshot.timeout = std::chrono::milliseconds(180000);
    const GameRun run = folder.Run(snapshot);
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
    ASSERT_TRUE(run.LogHasInOrder({"Camera CamRail current", "Video setups: Distortion now from DemoRail",
                                   "[SCRIPT]: Cart held in the exit zone"}))
        << run.Describe();
    if (!run.RenderLogHas("llvmpipe"))
        GTEST_SKIP() << "the rail camera's picture was taken on Mesa's llvmpipe; this run drew elsewhere";
    Image frame;
    std::string error;
    ASSERT_TRUE(ReadPng((folder / "frame.png").string(), &frame, &error)) << error;
    // The picture is the golden one pixel for pixel. Under the stepped clock it was not, under load: the
    // impacts' effects end with their sounds, by the audio output's clock, so which impacts start effects
    // in a frame varied, and their random draws moved every draw after them (the smoke's puffs among them).
    const std::string golden = SourceDir() + "/tests/gamerun/postfx/golden/rail_camera_view.png";
    if (UpdatingGoldens()) {
        const uint64_t changed = WriteGoldenCandidate(golden, frame, &error);
        EXPECT_TRUE(error.empty()) << error;
        EXPECT_EQ(changed, 0u) << "review rail_camera_view.diff.png, then replace the golden by hand";
    } else {
        Image expected;
        ASSERT_TRUE(ReadPng(golden, &expected, &error)) << error;
        ASSERT_EQ(frame.width, expected.width);
        ASSERT_EQ(frame.height, expected.height);
        uint64_t changed = 0;
        std::string at;
        for (uint32_t y = 0; y < frame.height; ++y)
            for (uint32_t x = 0; x < frame.width; ++x)
                if (frame.At(x, y) != expected.At(x, y) && changed++ == 0)
                    at = "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
        EXPECT_EQ(changed, 0u) << "pixels differ from the golden view, the first at " << at;
    }
    // What the golden shows that mattered: no magenta anywhere, and the fog's grey above the ground.
    uint64_t magenta = 0;
    for (uint32_t y = 0; y < frame.height; ++y)
        for (uint32_t x = 0; x < frame.width; ++x)
            if ((frame.At(x, y) & 0xFFFFFF00u) == 0xFF00FF00u) ++magenta;
    EXPECT_EQ(magenta, 0u) << "pixels of the invalid shader's magenta";
    EXPECT_FALSE(run.RenderLogHas("Building Shader [VEXO_PostFX")) << "a pass drew with the fallback";
    // Above the ground the view is the fog's grey with the curves' red lift: the distortion, which replaces
    // the frame, reads the picture the passes before it in the chain left, not the scene from before them
    // (which is black there).
    const uint32_t sky = frame.At(300, 300);
    const int r = int(sky >> 24), g = int((sky >> 16) & 0xFF), b = int((sky >> 8) & 0xFF);
    EXPECT_TRUE(g > 40 && g == b && r > g) << r << "," << g << "," << b << " at (300, 300)";
}

}  // namespace
}  // namespace zorva::test
