// The demo's imported models in the drawn frame: the skinned hero stands where its actor's logged bounds
// project through the start camera, and its clip moves its pose from frame to frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/game_run.h"
#include "support/png.h"
#include "support/test_support.h"
#include "tools/content/json.h"

namespace zorva::test {
namespace {

// The start camera of the demo chapter (the bank's "CamStart" record), current from frame 13 of play: its
// place, its turn (x, y, z, w) and its vertical field of view. The view looks along the turn's third row,
// with the second row up and the first row pointing to the left of the picture.
struct View {
    double pos[3];
    double turn[4];
};
constexpr View kStartView = {{2.0, 1.6, 4.0}, {-0.025607293, 0.972912053, -0.132967979, 0.187365742}};
constexpr double kCameraFov = 1.0471976;
constexpr double kWidth = 1280, kHeight = 720;

struct ScreenCircle {
    double x = 0, y = 0, radius = 0;
};

// A sphere of the world as a circle of the picture: its centre projected, its radius at the centre's depth,
// seen from the start camera (or another view).
bool Project(const double centre[3], double radius, ScreenCircle* out, const View& view = kStartView) {
    const double x = view.turn[0], y = view.turn[1], z = view.turn[2], w = view.turn[3];
    const double rows[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
                               {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
                               {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}};
    double at[3] = {0, 0, 0};
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k)
            at[r] += (centre[k] - view.pos[k]) * rows[r][k];
    if (at[2] <= 0.1) return false;
    const double focal = (kHeight / 2) / std::tan(kCameraFov / 2);
    out->x = kWidth / 2 - at[0] / at[2] * focal;
    out->y = kHeight / 2 - at[1] / at[2] * focal;
    out->radius = radius / at[2] * focal;
    return true;
}

// The hero's plain grey material, lit or on his shaded side (the start's lamps put out): the three
// channels close together (no two more than 12 levels apart), neither black nor white.
bool IsHeroGrey(uint32_t rgba) {
    const int r = static_cast<int>(rgba >> 24), g = static_cast<int>((rgba >> 16) & 0xFF),
              b = static_cast<int>((rgba >> 8) & 0xFF);
    return r >= 30 && r <= 230 && std::abs(r - g) <= 12 && std::abs(g - b) <= 12 && std::abs(r - b) <= 12;
}

// The blue of the crate's picture, lit: blue above green above red.
bool IsCrateBlue(uint32_t rgba) {
    const int r = static_cast<int>(rgba >> 24), g = static_cast<int>((rgba >> 16) & 0xFF),
              b = static_cast<int>((rgba >> 8) & 0xFF);
    return r >= 25 && b - r >= 35 && b - g >= 15 && g > r && b <= 235;
}

// The crate's blue as a surface of the material's plain grey shows it: darker, still bluer than red and
// green (grey lit or shaded has its channels together, the ground is green, the shaft yellow).
bool IsGreyedPictureBlue(uint32_t rgba) {
    const int r = static_cast<int>(rgba >> 24), g = static_cast<int>((rgba >> 16) & 0xFF),
              b = static_cast<int>((rgba >> 8) & 0xFF);
    return r >= 15 && b - r >= 20 && b > g;
}

struct HeroFrame {
    Image image;
    ScreenCircle circle;
};

// Frame `frame` of play on the OpenGL backend, each frame 1/30 s of game time, and the hero's bounds as
// its actor logs them, projected, with the lighting's own colours (the tone mapper copies the frame).
// The start's lamp (orange) and shaft (yellow), which light the whole start in their colours, are put out
// at the start: the colours read here are the materials' under the near-white sun and the ambient term.
// `prepare` changes the game folder first.
GameRun SnapHero(uint32_t frame, HeroFrame* out, const std::function<void(GameFolder&)>& prepare = {},
                 const View& view = kStartView) {
    GameFolder folder;
    WithoutToneMapping(folder);
    folder.Write("DEMO.LUA", folder.Read("DEMO.LUA") + R"(
g_SunLightOnlyThread = LuaThread()
g_SunLightOnlyThread:Create(nil, function()
  DebugGetEntity("DemoLamp"):LightDisable()
  DebugGetEntity("DemoShaft"):LightDisable()
end)
g_SunLightOnlyThread:Start()
)");
    if (prepare) prepare(folder);
    folder.SetIni("Video", "PCGraphicsDevice", "\"gl\"");
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    // The carry crate lies in reach of the hero's start: its action prompt would draw over the models.
    folder.SetIni("Flash", "EnableHelpers", "0");
    folder.SetIni("Video", "MaxFPS", "30");
    folder.SetIni("Video", "MinFPS", "30");
    // The real clock: the picture is taken at a frame number, and what the render thread has streamed in
    // by then is set by real time.
    UseGameClock(folder, GameClock::kReal);
    RunOptions snapshot;
    snapshot.program = Build().binaryDir / "tools" / "snapshot" / "zorva-snapshot";
    snapshot.args = {"--out=" + (folder / "frame.png").string(), "--frame=" + std::to_string(frame),
                     kDrawNearKeptFrames};
    // Drawing on the processor takes its time on a busy machine: a second a frame, a minute at the least.
    snapshot.timeout = std::chrono::milliseconds(std::max<uint32_t>(60, frame) * 1000);
    GameRun run = folder.Run(snapshot);
    if (run.exitCode != 0) return run;
    std::string error;
    if (getenv("KEEPF"))
        std::filesystem::copy_file(folder / "frame.png",
                                   std::string(getenv("KEEPF")) + std::to_string(rand()) + ".png");
    EXPECT_TRUE(ReadPng((folder / "frame.png").string(), &out->image, &error)) << error;
    const std::vector<std::string> bounds =
        run.LogLines("Actor Hero: world bounds from its hierarchy's nodes");
    EXPECT_EQ(bounds.size(), 1u) << run.Describe();
    double centre[3], radius = 0;
    if (bounds.empty() ||
        std::sscanf(bounds[0].c_str(),
                    "Actor Hero: world bounds from its hierarchy's nodes: centre (%lf, %lf, "
                    "%lf) radius %lf",
                    &centre[0], &centre[1], &centre[2], &radius) != 4) {
        ADD_FAILURE() << "no bounds of the hero in the log";
        return run;
    }
    EXPECT_TRUE(Project(centre, radius, &out->circle, view)) << "the hero is behind the start camera";
    EXPECT_TRUE(run.LogHas("Camera CamStart current in frame")) << run.Describe();
    return run;
}

bool Inside(const ScreenCircle& c, uint32_t x, uint32_t y) {
    const double dx = x - c.x, dy = y - c.y;
    return dx * dx + dy * dy <= c.radius * c.radius;
}

// The static crate showpiece's bounds as the layout table places it (content/layout/demo_layout.json): a
// half-metre box standing on the ground at (1.5, 0.25, 1.0); its sphere holds the box's corners.
bool ProjectCrateShowpiece(ScreenCircle* out) {
    const double centre[3] = {1.5, 0.25, 1.0};
    return Project(centre, 0.25 * std::sqrt(3.0), out);
}

// The first row of the picture below the HUD's panels.
constexpr uint32_t kBelowHud = 180;

TEST(GameRunDemoModels, TheDemoFrameShowsTheHeroInItsProjectedBoundsAndItsPoseMoves) {
    HeroFrame first, later;
    GameRun run = SnapHero(20, &first);
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
    // Fifteen frames of 1/30 s: half a second of the hero's clip later.
    run = SnapHero(35, &later);
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
    ASSERT_EQ(first.image.width, 1280u);
    ASSERT_EQ(later.image.width, 1280u);
    // The actor's bounds do not follow its clip: both runs place the hero alike.
    EXPECT_NEAR(first.circle.x, later.circle.x, 0.5);
    EXPECT_GT(first.circle.radius, 40.0) << "the hero's bounds project to a speck";

    // The crate showpiece's white faces are lit grey too: its projected bounds count for neither.
    ScreenCircle crate;
    ASSERT_TRUE(ProjectCrateShowpiece(&crate));
    uint32_t inside = 0, outside = 0, moved = 0, tinted = 0;
    for (uint32_t y = 0; y < first.image.height; ++y)
        for (uint32_t x = 0; x < first.image.width; ++x) {
            const bool a = IsHeroGrey(first.image.At(x, y)), b = IsHeroGrey(later.image.At(x, y));
            if (a && !Inside(first.circle, x, y) && Inside(crate, x, y)) continue;
            if (a) ++(Inside(first.circle, x, y) ? inside : outside);
            // (The panels above are bluish grey too.)
            if (y >= kBelowHud && Inside(first.circle, x, y) && !Inside(crate, x, y) &&
                IsGreyedPictureBlue(first.image.At(x, y)))
                ++tinted;
            if (a != b && Inside(first.circle, x, y)) ++moved;
        }
    // The hero's grey covers a good part of its projected circle (a figure fills a twentieth of the circle
    // of its bounds and more), and most of the frame's grey lies inside it (the rest: the checked colour
    // maps' darker squares and the panels' text edges).
    const double area = 3.14159265 * first.circle.radius * first.circle.radius;
    EXPECT_GT(inside, static_cast<uint32_t>(area * 0.05))
        << "circle at (" << first.circle.x << ", " << first.circle.y << ") radius " << first.circle.radius;
    EXPECT_GT(inside, 4 * outside) << "grey pixels outside the hero's projected bounds";
    // Its material has no colour map: none of its pixels takes a picture's blue.
    EXPECT_EQ(tinted, 0u);
    // Its clip plays: half a second later a good share of those pixels changed.
    EXPECT_GT(moved, inside / 10) << moved << " of " << inside << " hero pixels changed in half a second";
}

TEST(GameRunDemoModels, TheStaticCrateShowpieceIsDrawnInsideItsBounds) {
    HeroFrame frame;
    GameRun run = SnapHero(20, &frame);
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
    ASSERT_EQ(frame.image.width, 1280u);
    // The showpiece's bounds as the layout table places it (content/layout/demo_layout.json): a half-metre
    // box standing on the ground at (1.5, 0.25, 1.0); its sphere holds the box's corners.
    ScreenCircle circle;
    ASSERT_TRUE(ProjectCrateShowpiece(&circle));
    uint32_t inside = 0, outside = 0;
    // Below the HUD, whose checked picture and timer frame are of much the same blue (the timer stands at
    // the right below the mini-map, to row 370).
    for (uint32_t y = kBelowHud; y < frame.image.height; ++y)
        for (uint32_t x = 0; x < frame.image.width; ++x)
            if (!(x >= 980 && y < 370) && IsCrateBlue(frame.image.At(x, y)))
                ++(Inside(circle, x, y) ? inside : outside);
    // The picture's blue covers a good share of the box's projected circle (the faces in view show
    // its blue disc: about a seventh of the circle), and the frame shows that blue nowhere else.
    const double area = 3.14159265 * circle.radius * circle.radius;
    EXPECT_GT(inside, static_cast<uint32_t>(area * 0.08))
        << "circle at (" << circle.x << ", " << circle.y << ") radius " << circle.radius << ", outside "
        << outside;
    EXPECT_LT(outside, inside / 20) << inside << " crate-blue pixels inside its bounds";
}

// The Playground's carry crate (a copy the layout table makes valid in the Playground alone) set down at
// (2.5, 0.26, 0.5), right of the showpiece in the demo chapter's start view; when `inThisChapter`, made a
// copy of the demo chapter instead.
void MoveCarryCrateIntoView(GameFolder& folder, bool inThisChapter) {
    const std::filesystem::path table = Build().sourceDir / "content" / "layout" / "demo_layout.json";
    std::string layout = ReplaceOnce(
        ReadFile(table.string()),
        R"("of": "CarryCrate", "chapter": "Playground", "position": [200, 0.26, 205])",
        inThisChapter ? R"("of": "CarryCrate", "chapter": "DemoChapter", "position": [2.5, 0.26, 0.5])"
                      : R"("of": "CarryCrate", "chapter": "Playground", "position": [2.5, 0.26, 0.5])");
    ASSERT_EQ(folder.BuildBank(GameFolder::DemoBankManifest(), "zorva.bnk", {}, layout), 0);
}

// The crate-blue pixels below the HUD inside the moved carry crate's projected bounds.
uint32_t CarryCrateBlue(const HeroFrame& frame) {
    const double centre[3] = {2.5, 0.26, 0.5};
    ScreenCircle circle;
    if (!Project(centre, 0.25 * std::sqrt(3.0), &circle)) return 0;
    uint32_t blue = 0;
    for (uint32_t y = kBelowHud; y < frame.image.height; ++y)
        for (uint32_t x = 0; x < frame.image.width; ++x)
            if (!(x >= 980 && y < 370) && Inside(circle, x, y) && IsCrateBlue(frame.image.At(x, y))) ++blue;
    return blue;
}

// An actor that the chapter leaves out is not drawn: it is never enabled, and its display, shown as it was
// made, must not stay on the screen. The same crate valid in every chapter shows its blue there.
TEST(GameRunDemoModels, AnActorValidOnlyInAnotherChapterIsNotDrawn) {
    HeroFrame shown, left;
    GameRun run = SnapHero(20, &shown, [](GameFolder& f) { MoveCarryCrateIntoView(f, true); });
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
    run = SnapHero(20, &left, [](GameFolder& f) { MoveCarryCrateIntoView(f, false); });
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
    EXPECT_GT(CarryCrateBlue(shown), 500u) << "the crate set in view does not show its picture";
    EXPECT_EQ(CarryCrateBlue(left), 0u) << "the Playground's crate is drawn in the demo chapter";
}

// The record tree of the manifest entry of that name, or null.
JsonValue* ModelRecord(JsonValue& manifest, const std::string& name) {
    for (JsonMember& member : manifest.members)
        if (member.key == "entries")
            for (JsonValue& entry : member.value.items) {
                const JsonValue* entryName = entry.Find("name");
                if (!entryName || entryName->text != name) continue;
                for (JsonMember& field : entry.members)
                    if (field.key == "tree") return &field.value;
            }
    return nullptr;
}

// The child of a record tree with that name, or null.
JsonValue* ModelField(JsonValue& tree, const std::string& name) {
    for (JsonMember& member : tree.members)
        if (member.key == "children")
            for (JsonValue& child : member.value.items) {
                const JsonValue* childName = child.Find("name");
                if (childName && childName->text == name) return &child;
            }
    return nullptr;
}

JsonValue* ModelValues(JsonValue& field) {
    for (JsonMember& member : field.members)
        if (member.key == "values") return &member.value;
    return nullptr;
}

// The hero's skinned material given the crate's picture as its colour map (the crate material's texture
// entry and its "useColorMap" option): its key then asks for the skinned G-buffer shader that samples a
// colour map, and the hero's figure shows the picture's blue inside its projected bounds, where the plain
// skinned shader leaves it grey.
TEST(GameRunDemoModels, ASkinnedModelWithAColourMapWearsItsPicture) {
    const auto textured = [](GameFolder& folder) {
        const std::filesystem::path placed = Build().binaryDir / "content" / "generated" / "placed";
        JsonValue bank;
        std::string error;
        ASSERT_TRUE(ParseJson(ReadFile((placed / "zorva__gfx.json").string()), &bank, &error)) << error;
        JsonValue* hero = ModelRecord(bank, "Data\\Build\\Materials\\HERO_M0S.MAT");
        JsonValue* crate = ModelRecord(bank, "Data\\Build\\Materials\\CRATE_M0.MAT");
        ASSERT_TRUE(hero && crate);
        JsonValue *heroTextures = ModelField(*hero, "Textures"),
                  *crateTextures = ModelField(*crate, "Textures");
        ASSERT_TRUE(heroTextures && crateTextures);
        *heroTextures = *crateTextures;
        JsonValue *heroSpecs = ModelField(*ModelField(*hero, "ShaderSpecs"), "Specs"),
                  *crateSpecs = ModelField(*ModelField(*crate, "ShaderSpecs"), "Specs");
        ASSERT_TRUE(heroSpecs && crateSpecs && ModelValues(*crateSpecs)->items.size() == 1u);
        ModelValues(*heroSpecs)->items.push_back(ModelValues(*crateSpecs)->items[0]);
        // The placed manifest names its files by their full paths: any folder serves as its source, and
        // one other than the demo bank's takes it as it is.
        ASSERT_EQ(folder.BuildBank(WriteJson(bank), "zorva__gfx.bnk", placed), 0);
    };
    HeroFrame frame;
    GameRun run = SnapHero(20, &frame, textured);
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
    ASSERT_EQ(frame.image.width, 1280u);
    ScreenCircle crate;
    ASSERT_TRUE(ProjectCrateShowpiece(&crate));
    uint32_t blue = 0, grey = 0;
    for (uint32_t y = kBelowHud; y < frame.image.height; ++y)
        for (uint32_t x = 0; x < frame.image.width; ++x) {
            if (!Inside(frame.circle, x, y) || Inside(crate, x, y)) continue;
            blue += IsGreyedPictureBlue(frame.image.At(x, y));
            grey += IsHeroGrey(frame.image.At(x, y));
        }
    // The picture's blue covers a good share of the figure (the plain hero shows none: the test above).
    const double area = 3.14159265 * frame.circle.radius * frame.circle.radius;
    EXPECT_GT(blue, static_cast<uint32_t>(area * 0.05)) << grey << " grey pixels in the hero's bounds";
    EXPECT_FALSE(run.LogHas("no shader")) << run.Describe();
}

// Box G falls from 4 m onto the crate, breaks it and comes to rest on the ground; the crate's quarters,
// the DemoCrate's six boxes and hinged panel, the bottle and the ammunition clip, the Dummy's three limbs,
// the FloatBox and the box held on the path "DemoSlope" fall, swing, slide, scatter or float. Each of these
// actors' models is made of copies of the imported box, one on a node named by each body (a lone body's model
// on its root): each frame the body's world matrix reaches that node, so when the body rests (the last time
// it does: a struck piece rests again), the model is drawn where the body lies (the node's world matrix, the
// one the renderer is handed), at the height the body rests at, not where it started. The demo chapter at 30
// frames a second of game time until box G, the crate's pieces and the path box have each come to rest once.
GameRun RunUntilTheBodiesRest(GameFolder& folder) {
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    // Each frame 1/30 s of game time, however slowly the machine runs.
    folder.SetIni("Video", "MaxFPS", "30");
    folder.SetIni("Video", "MinFPS", "30");
    RunOptions options;
    options.signal = SIGTERM;
    // Box G may come to rest before or after the crate's pieces it struck, and the hanging box waits to be
    // struck by the box falling onto it, so the run goes on until all of them have rested.
    const std::filesystem::path log = folder / "Zorva.log";
    options.signalWhen = [log] {
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        const std::string all = text.str();
        for (const char* line :
             {"Actor BoxG: node ", "Actor DemoCrate: node 44584F424F4D4544",
              "Actor DemoCrate: node 45584F424F4D4544", "Actor DemoCrate: node 46584F424F4D4544",
              "Actor DemoCrate: node 454E41504F4D4590", "Actor PathBox: node ", "Actor DemoPike: node ",
              "Actor DemoHandLamp: node ", "Actor DemoLighter: node ", "Actor DemoPistol: node ",
              "Actor DemoSpray: node ", "Actor Crate: node 41555186A686A695",
              "Actor Crate: node 41555187A686A695", "Actor Crate: node 41555188A686A695",
              "Actor Crate: node 41555189A686A695"})
            if (all.find(line) == std::string::npos) return false;
        return true;
    };
    return folder.Run(options);
}

TEST(GameRunDemoModels, EachBodysModelIsDrawnWhereItsBodyComesToRest) {
    GameFolder folder;
    GameRun run = RunUntilTheBodiesRest(folder);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.LogLines("Actor BoxG: node ").size(), 1u) << run.Describe();
    struct Body {
        unsigned long long node;  // the body's name in the physics data, its bytes summed into eight lanes
        double restY, tolerance;  // the height it rests at: its half extent above the ground, or afloat
        bool once;                // it comes to rest once: nothing strikes it after it lands
    };
    struct Owner {
        const char* actor;
        const char* model;  // the model's line: its name and its instances, a box for each body
        std::vector<Body> bodies;
    };
    const Owner owners[] = {
        // The AI yard's crate is placed on the ground and never moves: shown, but never reported coming to
        // rest.
        {"AiCrate", "model 424F444D00000000 shown in the 3-D scene with 1 instances", {}},
        {"BoxG",
         "model 424F444D00000100 shown in the 3-D scene with 1 instances",
         {{0x47584F424F4D4544ull, 0.5, 0.05, true}}},
        // The yard's climb crate is fixed: shown, never reported coming to rest.
        {"ClimbCrate", "model 424F444D00000200 shown in the 3-D scene with 1 instances", {}},
        {"Crate",
         "model 424F444D00000300 shown in the 3-D scene with 4 instances",
         {{0x41555186A686A695ull, 0.25, 0.02, false},
          {0x41555187A686A695ull, 0.25, 0.02, false},
          {0x41555188A686A695ull, 0.25, 0.02, false},
          {0x41555189A686A695ull, 0.25, 0.02, false}}},
        // DemoBoxB lands on DemoBoxA (which rests again) and stays on it; DemoBoxE falls onto the hinged
        // panel and slides off it to the ground; DemoBoxF strikes the hanging DemoBoxD, whose joint breaks,
        // and both fall, F resting on D. The panel swings down to its limit, 45 degrees below its hinge at
        // 2 m: its centre half a metre out from the hinge (box E's strike may rest it again).
        // The clip dropped from 1 cm lies flat, its centre half its 0.04 m height up.
        {"DemoAmmoClip",
         "model 424F444D00000400 shown in the 3-D scene with 1 instances",
         {{0x424F444D00000402ull, 0.02, 0.01, true}}},
        // The bottle dropped from 0.15 m stands on its end, its centre half its 0.15 m height up.
        {"DemoBottle",
         "model 424F444D00000500 shown in the 3-D scene with 1 instances",
         {{0x424F444D00000502ull, 0.075, 0.01, true}}},
        {"DemoCrate",
         "model 424F444D00000600 shown in the 3-D scene with 7 instances",
         {{0x41584F424F4D4544ull, 0.5, 0.06, false},
          {0x42584F424F4D4544ull, 1.5, 0.06, true},
          {0x43584F424F4D4544ull, 0.5, 0.06, true},
          {0x44584F424F4D4544ull, 0.5, 0.06, false},
          {0x45584F424F4D4544ull, 0.5, 0.06, false},
          {0x46584F424F4D4544ull, 1.5, 0.06, false},
          {0x454E41504F4D4590ull, 2.0 - 0.5 * std::sqrt(0.5), 0.05, false}}},
        // The hand lamp dropped from 2 cm lies flat on the 0.8 m gun table, its centre half its 0.06 m height
        // above the top.
        {"DemoHandLamp",
         "model 424F444D00000800 shown in the 3-D scene with 1 instances",
         {{0x424F444D00000802ull, 0.83, 0.01, true}}},
        // The lighter dropped from 5 mm stands on its end, its centre half its 0.03 m height up.
        {"DemoLighter",
         "model 424F444D00000900 shown in the 3-D scene with 1 instances",
         {{0x424F444D00000902ull, 0.015, 0.01, true}}},
        // The knife dropped from 1 cm lies flat, its centre half its 0.04 m height up.
        {"DemoPike",
         "model 424F444D00000A00 shown in the 3-D scene with 1 instances",
         {{0x424F444D00000A02ull, 0.02, 0.01, true}}},
        // The pistol dropped from 1 cm lies flat on the gun table, its centre half its 0.08 m height above
        // the
        // top.
        {"DemoPistol",
         "model 424F444D00000B00 shown in the 3-D scene with 1 instances",
         {{0x424F444D00000B02ull, 0.84, 0.01, true}}},
        // The spray can dropped from 1 cm lies on its side, its centre half its 0.06 m height up.
        {"DemoSpray",
         "model 424F444D00000C00 shown in the 3-D scene with 1 instances",
         {{0x424F444D00000C02ull, 0.03, 0.01, true}}},
        // Capsules of radius 0.1 lying on the ground.
        {"Dummy",
         "model 424F444D00000D00 shown in the 3-D scene with 3 instances",
         {{0x44554D4D59000001ull, 0.1, 0.02, true},
          {0x44554D4D59000002ull, 0.1, 0.02, true},
          {0x44554D4D59000003ull, 0.1, 0.02, true}}},
        // The burnable crates stand on fixed boxes: shown, never reported coming to rest.
        {"FireCrateA", "model 424F444D00000E00 shown in the 3-D scene with 1 instances", {}},
        {"FireCrateB", "model 424F444D00000F00 shown in the 3-D scene with 1 instances", {}},
        {"FireCrateC", "model 424F444D00001000 shown in the 3-D scene with 1 instances", {}},
        // Afloat on the pool (its bottom 0.8 m up, off the ground), started 3 m up.
        {"FloatBox",
         "model 424F444D00001100 shown in the 3-D scene with 1 instances",
         {{0x424F444D00001102ull, 1.05, 0.1, true}}},
        // The gun table is fixed: shown, never reported coming to rest.
        {"GunTable", "model 424F444D00001200 shown in the 3-D scene with 1 instances", {}},
        // Held on its path, it slides down to the path's lower end, 1.5 m up, and stays there.
        {"PathBox",
         "model 424F444D00001400 shown in the 3-D scene with 1 instances",
         {{0x485441504FA59486ull, 1.5, 0.05, true}}},
        // The car's ramp and wall are fixed: shown, never reported coming to rest.
        {"VehicleObstacles", "model 424F444D00003E00 shown in the 3-D scene with 2 instances", {}},
    };
    for (const Owner& owner : owners) {
        SCOPED_TRACE(owner.actor);
        EXPECT_TRUE(run.LogHas(std::string("Actor ") + owner.actor + ": " + owner.model)) << run.Describe();
        std::map<unsigned long long, std::array<double, 6>> last;
        std::map<unsigned long long, int> rests;
        for (const std::string& line : run.LogLines(std::string("Actor ") + owner.actor + ": node ")) {
            unsigned long long node = 0;
            std::array<double, 6> at{};
            ASSERT_EQ(
                std::sscanf(line.c_str() + line.find("node "),
                            "node %llx rests with its body at (%lf, %lf, %lf), its model drawn at (%lf, "
                            "%lf, %lf)",
                            &node, &at[0], &at[1], &at[2], &at[3], &at[4], &at[5]),
                7)
                << line;
            last[node] = at;
            ++rests[node];
        }
        ASSERT_EQ(last.size(), owner.bodies.size()) << run.Describe();
        for (const Body& body : owner.bodies) {
            ASSERT_EQ(last.count(body.node), 1u) << std::hex << body.node;
            const std::array<double, 6>& at = last[body.node];
            EXPECT_NEAR(at[1], body.restY, body.tolerance) << std::hex << body.node;
            if (body.once) {
                EXPECT_EQ(rests[body.node], 1) << std::hex << body.node;
            }
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(at[3 + k], at[k], 1e-3) << std::hex << body.node << " axis " << k;
        }
    }
    // Box G lies near where it fell, off the crate's pieces.
    const std::vector<std::string> boxG = run.LogLines("Actor BoxG: node ");
    ASSERT_FALSE(boxG.empty());
    double x = 0, y = 0, z = 0;
    ASSERT_EQ(std::sscanf(boxG[0].c_str() + boxG[0].find(" at ("), " at (%lf, %lf, %lf)", &x, &y, &z), 3);
    EXPECT_NEAR(x, 128.0, 2.0);
    EXPECT_NEAR(z, 136.0, 2.0);
    // The path box's copy is drawn at the path's lower end (143.66, 1.5, 120), 5.66 m along x from where
    // the box started, not below its start, where it would lie with no path to hold it.
    const std::vector<std::string> pathBox = run.LogLines("Actor PathBox: node ");
    ASSERT_EQ(pathBox.size(), 1u) << run.Describe();
    ASSERT_EQ(std::sscanf(pathBox[0].c_str() + pathBox[0].find("model drawn at ("),
                          "model drawn at (%lf, %lf, %lf)", &x, &y, &z),
              3)
        << pathBox[0];
    EXPECT_NEAR(x, 143.657, 0.05);
    EXPECT_NEAR(z, 120.0, 0.05);
}

// Where each of the demo's bodies first comes to rest, as its actor logs it ("Actor …: node … rests with its
// body at …, its model drawn at …"), by actor and node.
std::map<std::string, std::string> FirstRests(const GameRun& run) {
    std::map<std::string, std::string> rests;
    for (const std::string& line : run.LogLines("rests with its body at (")) {
        const size_t actor = line.find("Actor ");
        const size_t at = line.find(" rests with");
        if (actor == std::string::npos || at == std::string::npos) continue;
        rests.emplace(line.substr(actor, at - actor), line.substr(at));
    }
    return rests;
}

// Two boxes of a physics system of their own fall onto the ground 90 m from the demo's bodies, as a station
// of the Playground adds its bodies to the bank: the demo's boxes, crate pieces, capsules and path box rest
// exactly where they rest without them, and their models are drawn there. (Box G's fall on the breakable
// crate is a close case that went either way by what entered the world elsewhere.)
TEST(GameRunDemoModels, BodiesAddedFarAwayChangeNothingOfWhereTheDemosBodiesRest) {
    GameFolder shipped;
    const GameRun alone = RunUntilTheBodiesRest(shipped);
    ASSERT_FALSE(alone.timedOut) << alone.Describe();
    GameFolder folder;
    const std::pair<std::string, std::string> inserts[] = {
        {"\"bodies\": [\n",
         R"(    {"name": "FarBoxA", "shape": "HeavyCube", "position": [60, 3, 60], "mass": 40, "friction": 0.8},
    {"name": "FarBoxB", "shape": "HeavyCube", "position": [60.2, 4.5, 60], "mass": 40, "friction": 0.8},
)"},
        {"\"systems\": [\n", R"(    {"name": "FarBoxes", "bodies": ["FarBoxA", "FarBoxB"]},
)"}};
    const std::string physics = DemoPhysicsWith(inserts);
    ASSERT_FALSE(physics.empty());
    {
        std::ofstream out(folder / "FAR.PHY.json", std::ios::binary);
        out << physics;
    }
    const std::string manifest = ReplaceOnce(GameFolder::DemoBankManifest(), "\"physics\": \"DEMO.PHY.json\"",
                                             "\"physics\": \"" + (folder / "FAR.PHY.json").string() + "\"");
    ASSERT_EQ(folder.BuildBank(manifest, "zorva.bnk"), 0);
    const GameRun with = RunUntilTheBodiesRest(folder);
    ASSERT_FALSE(with.timedOut) << with.Describe();
    const std::map<std::string, std::string> expected = FirstRests(alone), got = FirstRests(with);
    // The seventeen bodies of the run above: box G, the crate's four pieces, the DemoCrate's six boxes and
    // panel, three capsules, the floating box and the path box.
    ASSERT_GE(expected.size(), 17u) << alone.Describe();
    for (const auto& [node, rest] : expected) {
        const auto it = got.find(node);
        ASSERT_NE(it, got.end()) << node << " never rests with the far boxes";
        EXPECT_EQ(it->second, rest) << node;
    }
}

// The entity of a bank's entity tables with that "__Name" (searched through the whole tree), or null.
JsonValue* NamedEntity(JsonValue& value, const std::string& name) {
    if (const JsonValue* field = ModelField(value, "__Name")) {
        const JsonValue* text = field->Find("value");
        if (text && text->text == name) return &value;
    }
    for (JsonValue& item : value.items)
        if (JsonValue* found = NamedEntity(item, name)) return found;
    for (JsonMember& member : value.members)
        if (JsonValue* found = NamedEntity(member.value, name)) return found;
    return nullptr;
}

// Sets the first numbers of an entity's array field.
void SetNumbers(JsonValue& entity, const char* field, const double* numbers, size_t count) {
    JsonValue* found = ModelField(entity, field);
    JsonValue* values = found ? ModelValues(*found) : nullptr;
    ASSERT_TRUE(values && values->items.size() >= count) << field;
    for (size_t k = 0; k < count; ++k) {
        char text[40];
        std::snprintf(text, sizeof text, "%.9g", numbers[k]);
        values->items[k].text = text;
    }
}

// The shipped start view's composition (the camera, the hero and the crate showpiece between them) turned
// a quarter round about the vertical and moved over the breakable Crate: the crate stands where the
// showpiece stood, the hero beside it, and box G, which comes to rest on the crate's near side, does not
// hide the crate's pieces. A turn about the world's vertical turns the view's rows with it: the camera's
// turn is followed by the quarter turn's inverse.
constexpr double kShowpiece[3] = {1.5, 0.25, 1.0}, kCrate[3] = {128.0, 0.25, 136.0};
constexpr double kHeroFeet[3] = {2.6, 0.0, 1.6};

void TurnAboutCrate(const double from[3], double to[3]) {
    const double dx = from[0] - kShowpiece[0], dz = from[2] - kShowpiece[2];
    to[0] = kCrate[0] + dz;
    to[1] = from[1];
    to[2] = kCrate[2] - dx;
}

View CrateView() {
    View view;
    TurnAboutCrate(kStartView.pos, view.pos);
    const double s = std::sqrt(0.5);
    const double a[4] = {kStartView.turn[0], kStartView.turn[1], kStartView.turn[2], kStartView.turn[3]};
    const double b[4] = {0, -s, 0, s};  // the quarter turn's inverse (x, y, z, w)
    view.turn[0] = a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1];
    view.turn[1] = a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0];
    view.turn[2] = a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3];
    view.turn[3] = a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2];
    return view;
}

// Where the bodies of an actor's model last came to rest, as the actor logs them (a body struck again rests
// again), each with the sphere of a box of that half extent.
std::vector<ScreenCircle> RestingBodies(const GameRun& run, const std::string& actor, double halfExtent,
                                        const View& view) {
    std::map<unsigned long long, ScreenCircle> last;
    for (const std::string& line : run.LogLines("Actor " + actor + ": node ")) {
        unsigned long long node = 0;
        double at[3];
        if (std::sscanf(line.c_str() + line.find(": node "),
                        ": node %llx rests with its body at (%lf, %lf, %lf)", &node, &at[0], &at[1],
                        &at[2]) != 4) {
            ADD_FAILURE() << line;
            continue;
        }
        EXPECT_TRUE(Project(at, halfExtent * std::sqrt(3.0), &last[node], view)) << line;
    }
    std::vector<ScreenCircle> circles;
    for (const auto& [node, circle] : last)
        circles.push_back(circle);
    return circles;
}

// The textured box's blue, lit from any side: blue above green above red (the terrain is green, the
// particles yellow, the hero grey, the sky black).
bool IsPictureBlue(uint32_t rgba) {
    const int r = static_cast<int>(rgba >> 24), g = static_cast<int>((rgba >> 16) & 0xFF),
              b = static_cast<int>((rgba >> 8) & 0xFF);
    return r >= 25 && b - r >= 35 && b - g >= 15 && g > r;
}

// The demo as it ships, seen from the start view moved over the crate with the hero beside it: box G
// falls, breaks the crate and comes to rest, and at frame 150 of play (five seconds, the start camera still
// current) the crate's four quarters and box G, each drawn with the imported textured box by a node that
// follows its body, show the picture's blue inside the circles of their logged resting places, and hardly
// anywhere else; the skinned hero shows its grey inside its bounds, and half a second later its pose has
// moved.
TEST(GameRunDemoModels, TheCratesPiecesShowWhereTheirBodiesRestBesideTheMovingHero) {
    const View view = CrateView();
    const auto overTheCrate = [&view](GameFolder& folder) {
        const std::filesystem::path placed = Build().binaryDir / "content" / "generated" / "placed";
        JsonValue bank;
        std::string error;
        ASSERT_TRUE(ParseJson(ReadFile((placed / "zorva.json").string()), &bank, &error)) << error;
        JsonValue* main = ModelRecord(bank, "Bank/MAIN");
        ASSERT_TRUE(main);
        JsonValue *hero = NamedEntity(*main, "Hero"), *camera = NamedEntity(*main, "CamStart");
        ASSERT_TRUE(hero && camera);
        double feet[3];
        TurnAboutCrate(kHeroFeet, feet);
        SetNumbers(*hero, "Pos", feet, 3);
        SetNumbers(*camera, "Pos", view.pos, 3);
        SetNumbers(*camera, "Rot", view.turn, 4);
        ASSERT_EQ(folder.BuildBank(WriteJson(bank), "zorva.bnk", placed), 0);
    };
    constexpr uint32_t kFrame = 150;
    HeroFrame first, later;
    GameRun run = SnapHero(kFrame, &first, overTheCrate, view);
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
    ASSERT_EQ(first.image.width, 1280u);
    const std::vector<ScreenCircle> pieces = RestingBodies(run, "Crate", 0.25, view);
    ASSERT_EQ(pieces.size(), 4u) << "the crate's quarters did not all come to rest by frame " << kFrame
                                 << "\n"
                                 << run.Describe();
    const std::vector<ScreenCircle> boxG = RestingBodies(run, "BoxG", 0.5, view);
    ASSERT_EQ(boxG.size(), 1u) << run.Describe();
    EXPECT_TRUE(run.LogHas("Breakable Crate: link 0x")) << "box G broke nothing\n" << run.Describe();
    run = SnapHero(kFrame + 15, &later, overTheCrate, view);
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
    ASSERT_EQ(later.image.width, 1280u);

    const auto inAny = [](const std::vector<ScreenCircle>& circles, uint32_t x, uint32_t y) {
        return std::any_of(circles.begin(), circles.end(),
                           [&](const ScreenCircle& c) { return Inside(c, x, y); });
    };
    std::vector<uint32_t> perPiece(pieces.size(), 0);
    uint32_t blueInside = 0, blueOutside = 0, heroGrey = 0, moved = 0;
    double piecesArea = 0;
    for (const ScreenCircle& c : pieces)
        piecesArea += 3.14159265 * c.radius * c.radius;
    for (uint32_t y = kBelowHud; y < first.image.height; ++y)
        for (uint32_t x = 0; x < first.image.width; ++x) {
            const uint32_t pixel = first.image.At(x, y);
            const bool onBody = inAny(pieces, x, y) || inAny(boxG, x, y);
            if (IsPictureBlue(pixel)) {
                ++(onBody ? blueInside : blueOutside);
                for (size_t k = 0; k < pieces.size(); ++k)
                    perPiece[k] += Inside(pieces[k], x, y);
            }
            if (onBody || !Inside(first.circle, x, y)) continue;
            const bool grey = IsHeroGrey(pixel);
            heroGrey += grey;
            moved += grey != IsHeroGrey(later.image.At(x, y));
        }
    // Each quarter shows the picture's blue inside its own circle, and the frame shows it almost nowhere
    // but on the bodies.
    for (size_t k = 0; k < pieces.size(); ++k)
        EXPECT_GT(perPiece[k], static_cast<uint32_t>(3.14159265 * pieces[k].radius * pieces[k].radius * 0.12))
            << "quarter " << k << " at (" << pieces[k].x << ", " << pieces[k].y << ") radius "
            << pieces[k].radius;
    EXPECT_GT(blueInside, static_cast<uint32_t>(piecesArea * 0.2));
    EXPECT_LT(blueOutside, blueInside / 20) << blueInside << " blue pixels on the bodies";
    const double heroArea = 3.14159265 * first.circle.radius * first.circle.radius;
    EXPECT_GT(heroGrey, static_cast<uint32_t>(heroArea * 0.05))
        << "hero circle at (" << first.circle.x << ", " << first.circle.y << ") radius "
        << first.circle.radius;
    EXPECT_GT(moved, heroGrey / 10) << moved << " of " << heroGrey << " hero pixels changed in half a second";
}

}  // namespace
}  // namespace zorva::test
