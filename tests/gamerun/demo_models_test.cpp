// The demo's imported models in the drawn frame: the skinned hero stands where its actor's logged bounds
// project through the start camera, and its clip moves its pose from frame to frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "support/game_run.h"
#include "support/png.h"
#include "support/test_support.h"
#include "tools/content/json.h"

namespace zorva::test {
namespace {

// The start camera of the demo chapter (the bank's "CamStart" record), current from frame 13 of play: its
// place, its turn (x, y, z, w) and its vertical field of view. The view looks along the turn's third row,
// with the second row up and the first row pointing to the left of the picture.
constexpr double kCameraPos[3] = {2.0, 1.6, 4.0};
constexpr double kCameraTurn[4] = {-0.025607293, 0.972912053, -0.132967979, 0.187365742};
constexpr double kCameraFov = 1.0471976;
constexpr double kWidth = 1280, kHeight = 720;

struct ScreenCircle {
    double x = 0, y = 0, radius = 0;
};

// A sphere of the world as a circle of the picture: its centre projected, its radius at the centre's depth.
bool Project(const double centre[3], double radius, ScreenCircle* out) {
    const double x = kCameraTurn[0], y = kCameraTurn[1], z = kCameraTurn[2], w = kCameraTurn[3];
    const double rows[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
                               {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
                               {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}};
    double view[3] = {0, 0, 0};
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k)
            view[r] += (centre[k] - kCameraPos[k]) * rows[r][k];
    if (view[2] <= 0.1) return false;
    const double focal = (kHeight / 2) / std::tan(kCameraFov / 2);
    out->x = kWidth / 2 - view[0] / view[2] * focal;
    out->y = kHeight / 2 - view[1] / view[2] * focal;
    out->radius = radius / view[2] * focal;
    return true;
}

// The hero's plain grey material, lit: the three channels close together, neither black nor white.
bool IsHeroGrey(uint32_t rgba) {
    const int r = static_cast<int>(rgba >> 24), g = static_cast<int>((rgba >> 16) & 0xFF),
              b = static_cast<int>((rgba >> 8) & 0xFF);
    return r >= 50 && r <= 230 && std::abs(r - g) <= 12 && std::abs(g - b) <= 12;
}

// The blue of the crate's picture, lit: blue above green above red, darker than the pool's bright blues.
bool IsCrateBlue(uint32_t rgba) {
    const int r = static_cast<int>(rgba >> 24), g = static_cast<int>((rgba >> 16) & 0xFF),
              b = static_cast<int>((rgba >> 8) & 0xFF);
    return r >= 25 && b - r >= 35 && b - g >= 15 && g > r && b <= 170;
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
// `prepare` changes the game folder first.
GameRun SnapHero(uint32_t frame, HeroFrame* out, const std::function<void(GameFolder&)>& prepare = {}) {
    GameFolder folder;
    WithoutToneMapping(folder);
    if (prepare) prepare(folder);
    folder.SetIni("Video", "PCGraphicsDevice", "\"gl\"");
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    folder.SetIni("Video", "MaxFPS", "30");
    folder.SetIni("Video", "MinFPS", "30");
    RunOptions snapshot;
    snapshot.program = Build().binaryDir / "tools" / "snapshot" / "zorva-snapshot";
    snapshot.args = {"--out=" + (folder / "frame.png").string(), "--frame=" + std::to_string(frame)};
    GameRun run = folder.Run(snapshot);
    if (run.exitCode != 0) return run;
    std::string error;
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
    EXPECT_TRUE(Project(centre, radius, &out->circle)) << "the hero is behind the start camera";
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
            if (Inside(first.circle, x, y) && !Inside(crate, x, y) &&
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
    // Below the HUD, whose checked picture and timer frame are of much the same blue.
    for (uint32_t y = kBelowHud; y < frame.image.height; ++y)
        for (uint32_t x = 0; x < frame.image.width; ++x)
            if (IsCrateBlue(frame.image.At(x, y))) ++(Inside(circle, x, y) ? inside : outside);
    // The picture's blue covers a good share of the box's projected circle (the faces in view show
    // its blue disc: about a seventh of the circle), and the frame shows that blue nowhere else.
    const double area = 3.14159265 * circle.radius * circle.radius;
    EXPECT_GT(inside, static_cast<uint32_t>(area * 0.08))
        << "circle at (" << circle.x << ", " << circle.y << ") radius " << circle.radius << ", outside "
        << outside;
    EXPECT_LT(outside, inside / 20) << inside << " crate-blue pixels inside its bounds";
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

// Box G falls from 4.06 m onto the crate, breaks it and comes to rest on the ground. Its actor's model is a
// copy of the imported box with a node named by the body: each frame the body's world matrix reaches that
// node, so when the body rests, the model is drawn where the body lies (the node's world matrix, the one
// the renderer is handed), half a metre above the ground, not where the box started.
TEST(GameRunDemoModels, BoxGsModelIsDrawnWhereItsBodyComesToRest) {
    GameFolder folder;
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    // Each frame 1/30 s of game time, however slowly the machine runs.
    folder.SetIni("Video", "MaxFPS", "30");
    folder.SetIni("Video", "MinFPS", "30");
    RunOptions options;
    options.signal = SIGTERM;
    options.signalOnLog = "rests with its body";
    GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_TRUE(run.LogHas("Actor BoxG: model 424F444D00000000 shown in the 3-D scene with 1 instances"))
        << run.Describe();
    const std::vector<std::string> lines = run.LogLines("Actor BoxG: node ");
    ASSERT_EQ(lines.size(), 1u) << run.Describe();
    unsigned long long node = 0;
    double body[3], drawn[3];
    ASSERT_EQ(
        std::sscanf(lines[0].c_str() + lines[0].find("node "),
                    "node %llx rests with its body at (%lf, %lf, %lf), its model drawn at (%lf, %lf, %lf)",
                    &node, &body[0], &body[1], &body[2], &drawn[0], &drawn[1], &drawn[2]),
        7)
        << lines[0];
    // The node of the body named "DemoBoxG" in the physics data (its name's bytes summed into eight lanes).
    EXPECT_EQ(node, 0x47584F424F4D4544ull);
    EXPECT_NEAR(body[1], 0.5, 0.05) << "box G rests on the ground, its half extent above it";
    EXPECT_NEAR(body[0], 128.0, 2.0) << "box G lies near where it fell, off the crate's pieces";
    EXPECT_NEAR(body[2], 136.0, 2.0);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(drawn[k], body[k], 1e-3) << "axis " << k;
}

}  // namespace
}  // namespace zorva::test
