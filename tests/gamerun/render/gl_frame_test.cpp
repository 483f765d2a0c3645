// The demo scene on the OpenGL device, as the player sees it: the lit picture that the deferred pipeline and
// the post-effect chain leave in the main target reaches the shown frame. The ground (the height map, drawn
// into the G-buffer by the deferred pipeline) is green with patches of earth under its bumps, the object
// standing at its corner is tan (its material's diffuse colour under its checked colour map), the decal on
// the object dark red, the plants of the vegetation patch green against the background on the left, the demo
// effect's sparks yellow-orange at the object's tip, the lamp's light shaft a dim yellow pyramid behind it,
// the door right of the object (the same geometry on the hinge node of its skeleton) turned by its animation
// graph, which blends a second, wider clip into its first, and the background keeps the clear colour. The sun
// shines from behind the object, down and towards the viewer: the object casts its shadow forwards onto the
// ground, where only the ambient light is left, and the faces seen here (the object with its decal, the
// plants) are turned away from the sun, so the ambient light alone shows them too. Over the finished frame
// the head-up movie draws its panel, its checker bitmap, its star clipped by a round mask, and its texts in
// the font's glyphs: the title "Zorva" in white and the score in yellow on the panel, the chrono's digits in
// white over the background. The frame is also the picture the README shows (docs/demo_frame.png): the test
// compares the two, so the picture stays current. The colours below are the lighting's own: the tests that
// name them draw the frame with the tone mapper copying the scene (WithoutToneMapping); the README picture
// is the frame as the player sees it, tone-mapped with its bloom.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "support/game_run.h"
#include "support/png.h"
#include "support/test_paths.h"
#include "support/test_support.h"
#include "tools/content/json.h"

namespace zorva::test {
namespace {

struct GlFrameRgb {
    int r, g, b;
};

GlFrameRgb GlFramePixel(const Image& image, uint32_t x, uint32_t y) {
    const uint32_t v = image.At(x, y);
    return {int(v >> 24), int((v >> 16) & 0xFF), int((v >> 8) & 0xFF)};
}

GameRun GlFrameSnapshot(GameFolder& folder, Image* frame, int frameNumber = 20,
                        const std::vector<std::pair<std::string, std::string>>& env = {}) {
    folder.SetIni("Video", "PCGraphicsDevice", "\"gl\"");
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    // Every frame counts 1/30 s of game time, so that frame 20 is the same picture on every run.
    folder.SetIni("Video", "MaxFPS", "30");
    folder.SetIni("Video", "MinFPS", "30");
    // The chapter's fade-in darkens the first two seconds of play by the wall clock's time, not the game's:
    // these frames are taken without it.
    folder.SetIni("Flash", "CheckpointFadeDuration", "0");
    RunOptions snapshot;
    snapshot.program = Build().binaryDir / "tools" / "snapshot" / "zorva-snapshot";
    snapshot.args = {"--out=" + (folder / "frame.png").string(), "--frame=" + std::to_string(frameNumber)};
    snapshot.env = env;
    GameRun run = folder.Run(snapshot);
    std::string error;
    if (run.exitCode == 0) {
        EXPECT_TRUE(ReadPng((folder / "frame.png").string(), frame, &error)) << error;
    }
    return run;
}

// Frame 20 of the demo as the player sees it, or with the copy in place of tone mapping, from a folder with
// nothing else changed, every program compiled: several tests read it, so one run of each is made for all
// of them, whichever asks first (SharedGameRun), and its frame kept.
GameRun SharedDemoFrame(bool toneMapped, Image* frame) {
    const SharedRun& shared = SharedGameRun(
        toneMapped ? "gl-frame-20" : "gl-frame-20-without-tone-mapping",
        [toneMapped](GameFolder& folder) {
            if (!toneMapped) WithoutToneMapping(folder);
        },
        [](GameFolder& folder) {
            // Compiled, never taken from the runs' store: the pictures a stored program must match.
            Image unused;
            return GlFrameSnapshot(folder, &unused, 20, {{"MESA_SHADER_CACHE_DISABLE", "true"}});
        },
        {"frame.png"});
    std::string error;
    if (shared.run.exitCode == 0) {
        EXPECT_TRUE(ReadPng((shared.files / "frame.png").string(), frame, &error)) << error;
    }
    return shared.run;
}

// Puts out, at the start, the start's lights of those names ("DemoLamp", "DemoShaft", "DemoSun"): a frame
// lit by the others alone.
void PutOutAtStart(GameFolder& folder, const std::vector<std::string>& lights) {
    std::string calls;
    for (const std::string& light : lights)
        calls += "  DebugGetEntity(\"" + light + "\"):LightDisable()\n";
    folder.Write("DEMO.LUA", folder.Read("DEMO.LUA") +
                                 "g_LightsOutThread = LuaThread()\n"
                                 "g_LightsOutThread:Create(nil, function()\n" +
                                 calls + "end)\ng_LightsOutThread:Start()\n");
}

// Frame 20 with the copy in place of tone mapping and the sun put out at the start: the light the ground
// has where the sun's shadow falls on it (the ambient term, the lamp's and the shaft's).
GameRun SunOutDemoFrame(Image* frame) {
    const SharedRun& shared = SharedGameRun(
        "gl-frame-20-without-tone-mapping-sun-out",
        [](GameFolder& folder) {
            WithoutToneMapping(folder);
            PutOutAtStart(folder, {"DemoSun"});
        },
        [](GameFolder& folder) {
            Image unused;
            return GlFrameSnapshot(folder, &unused);
        },
        {"frame.png"});
    std::string error;
    if (shared.run.exitCode == 0) {
        EXPECT_TRUE(ReadPng((shared.files / "frame.png").string(), frame, &error)) << error;
    }
    return shared.run;
}

TEST(GameRunGlFrame, TheLitDemoSceneReachesTheShownFrameInItsColours) {
    Image frame, sunOut;
    const GameRun run = SharedDemoFrame(false, &frame);
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
    ASSERT_EQ(frame.width, 1280u);
    ASSERT_EQ(frame.height, 720u);
    const GameRun sunOutRun = SunOutDemoFrame(&sunOut);
    ASSERT_EQ(sunOutRun.exitCode, 0) << sunOutRun.Describe();
    ASSERT_EQ(sunOut.width, 1280u);
    ASSERT_EQ(sunOut.height, 720u);
    // The sun lights the plain ground: there it adds a share a shadow must take away.
    {
        const GlFrameRgb lit = GlFramePixel(frame, 640, 650), dark = GlFramePixel(sunOut, 640, 650);
        EXPECT_TRUE(lit.g >= dark.g + 20 && lit.b >= dark.b + 10)
            << "the sunlit ground " << lit.r << "," << lit.g << "," << lit.b << " against the same ground "
            << "with the sun put out " << dark.r << "," << dark.g << "," << dark.b;
    }

    enum What {
        kBackground,
        kGround,
        kShadow,
        kObject,
        kDecal,
        kPlant,
        kSprite,
        kShaft,
        kPanel,
        kStar,
        kWhiteGlyph,
        kScoreGlyph
    };
    struct Probe {
        const char* what;
        uint32_t x, y;
        What expected;
    };
    const Probe probes[] = {
        {"upper left corner", 10, 10, kBackground},
        {"upper left, above the plants and below the head-up panel", 400, 220, kBackground},
        {"the head-up panel", 300, 60, kPanel},
        {"the head-up star inside its mask", 740, 75, kStar},
        {"the head-up star's tip outside its mask", 740, 36, kBackground},
        {"the top bar of the title's Z over the panel", 80, 50, kWhiteGlyph},
        {"the bottom bar of the title's Z over the panel", 79, 74, kWhiteGlyph},
        {"the panel between the title's Z bars", 80, 67, kPanel},
        {"the left side of the score's 0 over the panel", 65, 107, kScoreGlyph},
        {"inside the score's 0", 72, 107, kPanel},
        {"the left side of the chrono's first 0 over the background", 1042, 283, kWhiteGlyph},
        {"inside the chrono's first 0", 1050, 283, kBackground},
        {"right of the hero, above the ground's far edge", 1240, 400, kBackground},
        {"lower left corner, left of the ground", 10, 710, kBackground},
        {"the object, left of its decal", 598, 330, kObject},
        {"the object, along its foot", 690, 410, kObject},
        {"the ground, centre bottom", 640, 650, kGround},
        {"the ground, lower right", 1200, 650, kGround},
        {"the ground in the object's shadow, in front of its foot", 623, 442, kShadow},
        {"the ground at the tip of the object's shadow", 555, 505, kShadow},
        {"the ground right of the shadow, level with its middle, left of the crate showpiece", 680, 470,
         kGround},
        {"the decal on the object", 625, 385, kDecal},
        {"the door right of the object, over the shaft", 850, 400, kObject},
        {"the door's free corner, turned by its graph's blended clips over the ground it hides at rest and "
         "under its first clip alone",
         890, 468, kObject},
        {"a plant at the patch's far left, over the background", 130, 470, kPlant},
        {"a plant in the patch's front row, over the background", 335, 520, kPlant},
        {"a spark above the object's tip, over the background", 606, 264, kSprite},
        {"the light shaft right of the object, over the background", 850, 250, kShaft},
        {"the light shaft above the object", 640, 150, kShaft},
    };
    for (const Probe& p : probes) {
        const GlFrameRgb c = GlFramePixel(frame, p.x, p.y);
        const std::string got =
            std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + " at " + p.what;
        switch (p.expected) {
            case kBackground:
                EXPECT_TRUE(c.r == 0 && c.g == 0 && c.b == 0) << got;
                break;
            case kGround:  // diffuse (0.35, 0.55, 0.25): green leads, red above blue
                EXPECT_TRUE(c.g > c.r && c.r > c.b && c.b > 0) << got;
                break;
            case kShadow: {  // the sun's share missing: the ground has the light it has with the sun put
                             // out (within a step of the shadow map's filtering), which the start's
                             // orange lamp, a metre or two away, and the yellow shaft give it in their
                             // colours, red and green leading blue
                const GlFrameRgb dark = GlFramePixel(sunOut, p.x, p.y);
                EXPECT_TRUE(c.r > c.b && c.g > c.b && c.b > 0) << got;
                EXPECT_TRUE(std::abs(c.r - dark.r) <= 2 && std::abs(c.g - dark.g) <= 2 &&
                            std::abs(c.b - dark.b) <= 2)
                    << got << " against the same ground with the sun put out " << dark.r << "," << dark.g
                    << "," << dark.b;
                break;
            }
            case kObject:  // diffuse (0.8, 0.6, 0.4): red leads, then green, then blue
                EXPECT_TRUE(c.r > c.g && c.g > c.b && c.b > 0) << got;
                break;
            case kDecal:  // dark red in the object's shade: red well above green and blue, which stay low
                EXPECT_TRUE(c.r >= 60 && c.r >= 2 * c.g && c.r >= 2 * c.b && c.g < 60 && c.b < 60) << got;
                break;
            case kPlant:  // the plants' colour (90, 160, 60) lit: green leads, then red, then blue
                EXPECT_TRUE(c.g > c.r && c.r > c.b && c.b > 0) << got;
                break;
            case kSprite:  // sparks (255, 230 falling to 150 with age, 40) blended over black: red leads,
                           // then green, blue low; the age curve keeps green between 59% and 90% of red
                EXPECT_TRUE(c.r >= 60 && c.r > c.g && c.g > c.b && c.b < 60) << got;
                EXPECT_TRUE(100 * c.g >= 55 * c.r && 100 * c.g <= 92 * c.r) << got;
                break;
            case kShaft:  // the lamp's yellow at a twentieth, blurred and added over black: dim, no blue
                EXPECT_TRUE(c.r > 0 && c.r < 60 && c.g == c.r && c.b == 0) << got;
                break;
            case kPanel:  // (32, 48, 64) at alpha 192 over the frame: blue leads, then green, then red
                EXPECT_TRUE(c.b > c.g && c.g > c.r && c.r >= 20 && c.b <= 80) << got;
                break;
            case kStar:  // (255, 208, 32), opaque, drawn over the frame after its post effects
                EXPECT_TRUE(c.r >= 240 && c.g >= 190 && c.g <= 230 && c.b <= 70) << got;
                break;
            case kWhiteGlyph:  // the glyph's coverage in white: near white on a stroke's middle
                EXPECT_TRUE(c.r >= 200 && c.g >= 200 && c.b >= 200) << got;
                break;
            case kScoreGlyph:  // the score field's (255, 224, 128): red leads, then green, then blue
                EXPECT_TRUE(c.r >= 200 && c.r > c.g && c.g > c.b && c.b >= 100 && c.b <= 170) << got;
                break;
        }
    }
    for (const std::string& line : run.renderLog)
        EXPECT_EQ(line.find("WARNING : gl:"), std::string::npos) << line;
}

// Mesa keeps the programs it links in an on-disk cache and, on a later run, takes a program from it
// instead of compiling: such a program must draw the same picture. Frame 20 of the demo, as the player sees
// it and with the copy in place of tone mapping, is taken with the cache off; then both are taken with one
// fresh cache of the test's own that both kinds of run share, as the account's store was shared by every run
// on the machine (the tone-mapped run fills it, the copying run finds some programs there and adds its own,
// then each runs again with every program from it). Each picture agrees with its uncached one pixel for
// pixel.
TEST(GameRunGlFrame, AProgramFromMesasShaderCacheDrawsTheSamePicture) {
    GameFolder toneMapped, copying;
    WithoutToneMapping(copying);
    struct Kind {
        const char* name;
        GameFolder* folder;
        Image reference;
    } kinds[] = {{"tone-mapped", &toneMapped, {}}, {"copying", &copying, {}}};
    for (Kind& kind : kinds) {
        // The uncached pictures: the frames other tests read too.
        const GameRun run = SharedDemoFrame(kind.folder == &toneMapped, &kind.reference);
        ASSERT_EQ(run.exitCode, 0) << kind.name << ": " << run.Describe();
        if (!run.RenderLogHas("llvmpipe")) GTEST_SKIP() << "Mesa's shader cache is checked on llvmpipe";
    }
    const std::string cache = (toneMapped.TempFolder() / "mesa_cache").string();
    const std::vector<std::pair<std::string, std::string>> cached = {
        {"MESA_SHADER_CACHE_DISABLE", "false"}, {"MESA_SHADER_CACHE_DIR", cache}, {"XDG_CACHE_HOME", cache}};
    for (const char* pass : {"the run that filled the cache", "the run from the cache"}) {
        for (const Kind& kind : kinds) {
            Image frame;
            const GameRun run = GlFrameSnapshot(*kind.folder, &frame, 20, cached);
            ASSERT_EQ(run.exitCode, 0) << kind.name << ": " << run.Describe();
            ASSERT_TRUE(std::filesystem::exists(cache)) << "Mesa wrote no cache at " << cache;
            ASSERT_EQ(frame.width, kind.reference.width);
            ASSERT_EQ(frame.height, kind.reference.height);
            uint64_t changed = 0;
            std::string at;
            for (uint32_t y = 0; y < frame.height; ++y)
                for (uint32_t x = 0; x < frame.width; ++x)
                    if (frame.At(x, y) != kind.reference.At(x, y) && changed++ == 0)
                        at = "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
            EXPECT_EQ(changed, 0u) << kind.name << ", " << pass
                                   << ": pixels differ from the uncached run's, the first at " << at;
        }
    }
}

// The README's picture is frame 60 of play: the tone mapper's exposure follows the luminance of the frames
// before, which depend on when the loader delivered the world, and by frame 60 it has settled.
TEST(GameRunGlFrame, TheDemoFrameMatchesItsPicture) {
    GameFolder folder;
    // The HUD's tip popup and action helper play their movies by the wall clock, so under load frame 60
    // catches them at another point of their animations: the picture is the scene's, without them.
    folder.SetIni("Flash", "EnableTips", "0");
    folder.SetIni("Flash", "EnableHelpers", "0");
    // The phone's head-up mini-map is left out of the picture with them.
    folder.SetIni("Flash", "EnableMiniMap", "0");
    Image frame;
    const GameRun run = GlFrameSnapshot(folder, &frame, 60);
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
    if (!run.RenderLogHas("llvmpipe"))
        GTEST_SKIP() << "the demo frame's picture was taken on Mesa's llvmpipe; this run drew elsewhere";
    const std::string picture = SourceDir() + "/docs/demo_frame.png";
    std::string error;
    if (UpdatingGoldens()) {
        const uint64_t changed = WriteGoldenCandidate(picture, frame, &error);
        EXPECT_TRUE(error.empty()) << error;
        EXPECT_EQ(changed, 0u) << "review docs/demo_frame.diff.png, then replace the picture by hand";
        return;
    }
    Image golden;
    ASSERT_TRUE(ReadPng(picture, &golden, &error)) << error;
    ASSERT_EQ(frame.width, golden.width);
    ASSERT_EQ(frame.height, golden.height);
    // Tile by tile: no 16 x 16 tile may change by more than one step in a channel, so a missing plant
    // blade or a moved edge fails however few pixels it covers.
    constexpr uint32_t kTile = 16;
    std::vector<std::string> changed;
    int worst = 0;
    for (uint32_t ty = 0; ty < frame.height; ty += kTile)
        for (uint32_t tx = 0; tx < frame.width; tx += kTile) {
            int tileWorst = 0;
            for (uint32_t y = ty; y < std::min(ty + kTile, frame.height); ++y)
                for (uint32_t x = tx; x < std::min(tx + kTile, frame.width); ++x) {
                    const GlFrameRgb a = GlFramePixel(frame, x, y), b = GlFramePixel(golden, x, y);
                    tileWorst =
                        std::max({tileWorst, std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
                }
            worst = std::max(worst, tileWorst);
            if (tileWorst > 1)
                changed.push_back("(" + std::to_string(tx) + ", " + std::to_string(ty) + ") by " +
                                  std::to_string(tileWorst));
        }
    std::string first;
    for (size_t i = 0; i < changed.size() && i < 8; ++i)
        first += " " + changed[i];
    EXPECT_TRUE(changed.empty()) << changed.size() << " tiles of 16 x 16 changed (worst " << worst
                                 << "), the first at" << first;
}

// The demo object and the door (the same geometry) wear the checked colour map of the demo bank: a DXT1
// texture the content tool compressed from a picture, named by the object's material, sampled with the
// texture coordinates of its vertices by the G-buffer shader of the material built for them. Across either,
// the light squares give the material's colour and the grey ones a darker shade of it: without the map
// (or with the plain G-buffer shader) the flat face is one colour, and without the built material's
// shader the coordinates are never read.
void ExpectTheColourMapOnTheObjectAndTheDoor(const Image& frame) {
    struct Span {
        const char* what;
        uint32_t x0, x1, y;
    };
    const Span spans[] = {{"the object above its decal", 596, 640, 330}, {"the door", 800, 860, 400}};
    for (const Span& span : spans) {
        int lightest = 0, darkest = 255, texels = 0;
        for (uint32_t x = span.x0; x <= span.x1; ++x) {
            const GlFrameRgb c = GlFramePixel(frame, x, span.y);
            if (!(c.r > c.g && c.g > c.b && c.b > 0)) continue;  // the object's colour only (not the decal)
            lightest = std::max(lightest, c.r);
            darkest = std::min(darkest, c.r);
            ++texels;
        }
        EXPECT_GE(texels, 20) << span.what;
        // The white squares keep the material's colour as the ambient light shows it; the grey ones, 150/255
        // of it, are well below.
        EXPECT_GE(lightest, 90) << span.what;
        EXPECT_LE(4 * darkest, 3 * lightest) << span.what << ": red from " << darkest << " to " << lightest;
    }
}

TEST(GameRunGlFrame, TheDemoObjectAndTheDoorWearTheirColourMap) {
    Image frame;
    const GameRun run = SharedDemoFrame(true, &frame);
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
    ExpectTheColourMapOnTheObjectAndTheDoor(frame);
}

// A bank lists its records in any order: with the colour map written after the material that names it,
// the material first holds the placeholder made for the unknown name, and the texture that the bank reads
// later replaces it, so the object and the door still wear the map and not the red and blue placeholder.
TEST(GameRunGlFrame, AColourMapWrittenAfterItsMaterialStillReachesIt) {
    GameFolder folder;
    std::string graphics = ReadFile(SourceDir() + "/content/banks/zorva/zorva__gfx.json");
    const std::string textureLine =
        R"(  {"name": "Data\\Build\\Textures\\DEMO_OBJECT.TEX", "texture": {"png": "DEMO_OBJECT.png", )"
        R"("name": "0x5445580000000001"}, "record": "0x5445580000000001", "codes": [0, 0]},)"
        "\n";
    graphics = ReplaceOnce(graphics, textureLine, "");
    graphics =
        ReplaceOnce(graphics, R"(  {"name": "Bank/VERSION")", textureLine + R"(  {"name": "Bank/VERSION")");
    graphics = RenumberFileInfo(graphics);
    ASSERT_EQ(folder.BuildBank(graphics, "zorva__gfx.bnk", SourceDir() + "/content/banks/zorva"), 0);
    Image frame;
    const GameRun run = GlFrameSnapshot(folder, &frame);
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
    ExpectTheColourMapOnTheObjectAndTheDoor(frame);
}

// With the effect library's particle work on the main thread ([Fx] UseSchedulingThread 0) the frame is the
// same as with the "Fx Thread".
TEST(GameRunGlFrame, TheDemoFrameIsTheSameWithoutTheEffectThread) {
    GameFolder unthreaded;
    // Frame by frame, not through the exposure that follows the earlier frames (and the loader's pace).
    WithoutToneMapping(unthreaded);
    unthreaded.SetIni("Fx", "UseSchedulingThread", "0");
    Image a, b;
    const GameRun first = SharedDemoFrame(false, &a);
    ASSERT_EQ(first.exitCode, 0) << first.Describe();
    const GameRun second = GlFrameSnapshot(unthreaded, &b);
    ASSERT_EQ(second.exitCode, 0) << second.Describe();
    ASSERT_EQ(a.width, b.width);
    ASSERT_EQ(a.height, b.height);
    uint64_t differing = 0;
    for (uint32_t y = 0; y < a.height; ++y)
        for (uint32_t x = 0; x < a.width; ++x)
            differing += a.At(x, y) != b.At(x, y);
    EXPECT_EQ(differing, 0u);
}

// The demo bank's record of that name, or null.
const JsonValue* GlFrameRecord(const JsonValue& bank, const std::string& name) {
    const JsonValue* entries = bank.Find("entries");
    for (size_t i = 0; entries && i < entries->items.size(); ++i) {
        const JsonValue* entryName = entries->items[i].Find("name");
        if (entryName && entryName->text == name) return entries->items[i].Find("tree");
    }
    return nullptr;
}

// The values of a field ("Rot", "Diffuse", "Intensity") of the level entity of that name in a level bank's
// tree, or nothing.
std::vector<float> GlFrameEntityFloats(const JsonValue& tree, const std::string& entity,
                                       const std::string& field) {
    const JsonValue* children = tree.Find("children");
    if (children) {
        bool named = false;
        std::vector<float> floats;
        for (const JsonValue& child : children->items) {
            const JsonValue* name = child.Find("name");
            const JsonValue* value = child.Find("value");
            const JsonValue* values = child.Find("values");
            if (name && name->text == "__Name" && value && value->text == entity) named = true;
            if (name && name->text == field && values)
                for (const JsonValue& v : values->items)
                    floats.push_back(std::stof(v.text));
            else if (name && name->text == field && value)
                floats.push_back(std::stof(value->text));
        }
        if (named) return floats;
    }
    for (const char* key : {"children", "values", "tree", "entries", "value"}) {
        const JsonValue* next = tree.Find(key);
        if (!next) continue;
        if (next->Is(JsonValue::Kind::kObject)) {
            std::vector<float> found = GlFrameEntityFloats(*next, entity, field);
            if (!found.empty()) return found;
        }
        for (const JsonValue& item : next->items) {
            std::vector<float> found = GlFrameEntityFloats(item, entity, field);
            if (!found.empty()) return found;
        }
    }
    return {};
}

// The float values of a record's field of that name (an "oxGfxVec4" or "oxGfxMat4"), searched depth first.
std::vector<float> GlFrameFloats(const JsonValue& tree, const std::string& field) {
    const JsonValue* name = tree.Find("name");
    const JsonValue* children = tree.Find("children");
    if (name && name->text == field && children && !children->items.empty())
        if (const JsonValue* values = children->items[0].Find("values")) {
            std::vector<float> floats;
            for (const JsonValue& v : values->items)
                floats.push_back(std::stof(v.text));
            return floats;
        }
    for (const char* key : {"children", "value"}) {
        const JsonValue* next = tree.Find(key);
        if (!next) continue;
        if (next->Is(JsonValue::Kind::kObject)) {
            std::vector<float> found = GlFrameFloats(*next, field);
            if (!found.empty()) return found;
        }
        for (const JsonValue& item : next->items) {
            std::vector<float> found = GlFrameFloats(item, field);
            if (!found.empty()) return found;
        }
    }
    return {};
}

// The colour a lighting shader multiplies the albedo by: its "def c1" constant.
std::vector<float> GlFrameShaderColour(const std::string& shader) {
    std::istringstream text(ReadFile(SourceDir() + "/content/shaders/" + shader));
    for (std::string line; std::getline(text, line);)
        if (line.rfind("def c1,", 0) == 0) {
            std::vector<float> colour;
            std::istringstream values(line.substr(7));
            for (std::string v; std::getline(values, v, ',');)
                colour.push_back(std::stof(v));
            return colour;
        }
    return {};
}

// The record's child field of that name ("Textures", "Statics", "ShaderSpecs"), or null.
JsonValue* GlFrameField(JsonValue& tree, const std::string& field) {
    for (JsonMember& member : tree.members)
        if (member.key == "children")
            for (JsonValue& child : member.value.items) {
                const JsonValue* name = child.Find("name");
                if (name && name->text == field) return &child;
            }
    return nullptr;
}

// The member of that name of an object, or null.
JsonValue* GlFrameMember(JsonValue& value, const std::string& key) {
    for (JsonMember& member : value.members)
        if (member.key == key) return &member.value;
    return nullptr;
}

// Builds the folder's graphics bank from the demo's manifest with the ground's material changed by
// `change` (given the material's record tree).
void BuildWithGroundMaterial(GameFolder& folder, const std::function<void(JsonValue&)>& change) {
    JsonValue bank;
    std::string error;
    ASSERT_TRUE(ParseJson(ReadFile(SourceDir() + "/content/banks/zorva/zorva__gfx.json"), &bank, &error))
        << error;
    JsonValue* material = nullptr;
    if (JsonValue* entries = GlFrameMember(bank, "entries"))
        for (JsonValue& entry : entries->items) {
            const JsonValue* name = entry.Find("name");
            if (name && name->text == "Data\\Build\\Materials\\DEMO_GROUND.MAT")
                material = GlFrameMember(entry, "tree");
        }
    ASSERT_NE(material, nullptr);
    change(*material);
    ASSERT_EQ(folder.BuildBank(WriteJson(bank), "zorva__gfx.bnk", SourceDir() + "/content/banks/zorva"), 0);
}

// The ground's shader options without the one named (its "NameDebug").
void DropGroundOption(JsonValue& material, const std::string& option) {
    JsonValue* specs = GlFrameField(material, "ShaderSpecs");
    ASSERT_NE(specs, nullptr);
    JsonValue* entries = GlFrameField(*specs, "Specs");
    ASSERT_NE(entries, nullptr);
    std::vector<JsonValue>& values = GlFrameMember(*entries, "values")->items;
    const size_t before = values.size();
    values.erase(std::remove_if(values.begin(), values.end(),
                                [&](JsonValue& entry) {
                                    const JsonValue* name = GlFrameField(entry, "NameDebug");
                                    const JsonValue* text = name ? name->Find("value") : nullptr;
                                    return text && text->text == option;
                                }),
                 values.end());
    ASSERT_EQ(values.size() + 1, before) << "the ground's material has no option " << option;
}

// The demo's ground wears a colour map and a detail normal map, both DXT1 textures with their mip chains
// that the content tool compressed from pictures under content/: the colour map, repeated as the
// material's "ScaleParam" says, gives the ground its grass and its patches of earth; the normal map,
// tiled as its "HIDDEN_TileParam" says, turns the G-buffer's normal, which shades the albedo and which
// the sun's lighting pass reads. Without the normal map's option the same ground is drawn by the
// colour-map variant of the height-map shader: the picture keeps its colours and loses its relief.
TEST(GameRunGlFrame, TheGroundWearsItsColourMapAndItsNormalMapTurnsItsLight) {
    // The start's orange lamp and yellow shaft, which light that ground too, are put out in both: the
    // grass and the earth are told apart by their colours under the near-white sun.
    GameFolder mapped, flat;
    for (GameFolder* folder : {&mapped, &flat}) {
        WithoutToneMapping(*folder);
        PutOutAtStart(*folder, {"DemoLamp", "DemoShaft"});
    }
    BuildWithGroundMaterial(flat, [](JsonValue& material) { DropGroundOption(material, "useNormal2"); });
    Image a, b;
    auto mappedRun = std::async(std::launch::async, [&] { return GlFrameSnapshot(mapped, &a); });
    const GameRun second = GlFrameSnapshot(flat, &b);
    const GameRun first = mappedRun.get();
    ASSERT_EQ(first.exitCode, 0) << first.Describe();
    ASSERT_EQ(second.exitCode, 0) << second.Describe();
    EXPECT_FALSE(first.LogHas("ERROR")) << first.Describe();
    EXPECT_FALSE(second.LogHas("ERROR")) << second.Describe();
    ASSERT_EQ(a.width, b.width);
    ASSERT_EQ(a.height, b.height);
    // The sunlit ground right of the object's shadow, down to the frame's bottom edge.
    int grass = 0, earth = 0, relief = 0, pixels = 0;
    for (uint32_t y = 520; y < 716; ++y)
        for (uint32_t x = 700; x < 1250; ++x) {
            const GlFrameRgb p = GlFramePixel(a, x, y), q = GlFramePixel(b, x, y);
            // The grass keeps the material's green (red about 0.7 of green); the colour map's earth
            // brings red up to green. A plain ground, or one under another map, is grass alone.
            grass += 4 * q.r < 3 * q.g;
            earth += 20 * q.r >= 17 * q.g;
            relief += std::max({std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)}) > 8;
            ++pixels;
        }
    EXPECT_GE(grass * 10, pixels) << grass << " of " << pixels << " pixels of grass";
    EXPECT_GE(earth * 10, pixels) << earth << " of " << pixels << " pixels of earth";
    // The normal map moves a good part of the ground by more than 8 steps.
    EXPECT_GE(relief * 20, pixels) << relief << " of " << pixels << " pixels moved by the normal map";
}

// The sunlit ground and the ground in the object's shadow, worked out from the scene's own numbers: the
// ground's diffuse colour (the flat ground's albedo in the G-buffer, 8 bits a channel), the ambient term of
// the lighting pass's finish and the sun's term of its shadowed pass (the sun's diffuse colour times its
// intensity, channel by channel), each added into the 8-bit light target, the sun's term only where the
// ground faces the sun (the sun entity's z axis is the direction the light travels) and lies outside the
// shadow, and the display's gamma ramp at the default level 5 (the exponent 1 / 1.3, the high byte of each
// 16-bit entry). A frame without the sun's term, with the ambient term twice, or with another albedo fails
// here, wherever the golden picture was re-blessed. The ground is drawn plain for this (its material without
// its maps, their options and their tiling), so that its albedo is the material's colour alone, and the tone
// mapper copies the lit frame. The start's lamp and shaft, which light that ground too, are put out at the
// start: their share is no term here.
TEST(GameRunGlFrame, TheGroundHasTheColoursTheSunAndTheMaterialGive) {
    JsonValue bank;
    std::string error;
    ASSERT_TRUE(ParseJson(ReadFile(SourceDir() + "/content/banks/zorva/zorva__gfx.json"), &bank, &error))
        << error;
    const JsonValue* ground = GlFrameRecord(bank, "Data\\Build\\Materials\\DEMO_GROUND.MAT");
    ASSERT_TRUE(ground);
    JsonValue level;
    ASSERT_TRUE(ParseJson(ReadFile(SourceDir() + "/content/banks/zorva/zorva.json"), &level, &error))
        << error;
    const std::vector<float> diffuse = GlFrameFloats(*ground, "Diffuse");
    const std::vector<float> q = GlFrameEntityFloats(level, "DemoSun", "Rot");
    const std::vector<float> ambient = GlFrameShaderColour("deferred_finalize.psh");
    const std::vector<float> sunDiffuse = GlFrameEntityFloats(level, "DemoSun", "Diffuse");
    const std::vector<float> sunIntensity = GlFrameEntityFloats(level, "DemoSun", "Intensity");
    ASSERT_GE(diffuse.size(), 3u);
    ASSERT_EQ(q.size(), 4u);
    ASSERT_GE(ambient.size(), 3u);
    ASSERT_GE(sunDiffuse.size(), 3u);
    ASSERT_EQ(sunIntensity.size(), 1u);
    // The sun's pass lights with the sun's colour: its diffuse colour times its intensity (no distance
    // fades a directional light). A pass that lit with the sun's strength alone, grey, fails in red and
    // blue.
    std::vector<float> sun(3);
    for (int c = 0; c < 3; ++c)
        sun[size_t(c)] = sunDiffuse[size_t(c)] * sunIntensity[0];
    // The ground is flat: its normal is up, and it faces the sun when the light travels downwards, along
    // the z axis of the sun entity's rotation (x, y, z, w), whose height is 2 (yz + xw).
    const bool facesSun = -2.0f * (q[1] * q[2] + q[0] * q[3]) > 0.0f;
    ASSERT_TRUE(facesSun) << "the demo's sun is meant to light the ground";

    const auto ramp = [](int level) {
        return int(std::pow(float(level) / 255.0f, 1.0f / 1.3f) * 65535.0f) >> 8;
    };
    int lit[3], shadowed[3];
    for (int c = 0; c < 3; ++c) {
        const int albedo = int(std::lround(255.0f * diffuse[c]));
        const int ambientTerm = int(std::lround(float(albedo) * ambient[c]));
        const int sunTerm = facesSun ? int(std::lround(float(albedo) * sun[c])) : 0;
        lit[c] = ramp(std::min(255, ambientTerm + sunTerm));
        shadowed[c] = ramp(ambientTerm);
    }

    GameFolder folder;
    WithoutToneMapping(folder);
    PutOutAtStart(folder, {"DemoLamp", "DemoShaft"});
    BuildWithGroundMaterial(folder, [](JsonValue& material) {
        for (const char* field : {"Textures", "Statics"})
            GlFrameMember(*GlFrameField(material, field), "values")->items.clear();
        GlFrameMember(*GlFrameField(*GlFrameField(material, "ShaderSpecs"), "Specs"), "values")
            ->items.clear();
    });
    Image frame;
    const GameRun run = GlFrameSnapshot(folder, &frame);
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
    struct Spot {
        const char* what;
        uint32_t x, y;
        const int* expected;
    };
    const Spot spots[] = {
        {"the sunlit ground, centre bottom", 640, 650, lit},
        {"the sunlit ground, lower right", 1200, 650, lit},
        {"the sunlit ground right of the shadow, left of the crate showpiece", 680, 470, lit},
        {"the ground in the object's shadow, in front of its foot", 623, 442, shadowed},
        {"the ground at the tip of the object's shadow", 555, 505, shadowed},
    };
    for (const Spot& s : spots) {
        const GlFrameRgb c = GlFramePixel(frame, s.x, s.y);
        const int got[3] = {c.r, c.g, c.b};
        for (int k = 0; k < 3; ++k)
            EXPECT_LE(std::abs(got[k] - s.expected[k]), 1)
                << s.what << ": channel " << k << " is " << got[k] << ", the scene gives " << s.expected[k];
    }
}

// The start's lamp (DemoLamp, at the chapter's origin on the ground, its diffuse colour (1, 0.6, 0.3) at
// 0.6 of its strength, fading from 2 m to nothing at 3.5 m) lights the ground around it in its own colour and
// less the farther the ground lies: the plain ground lit by the lamp alone (the sun and the shaft put out)
// against the same ground lit by the ambient term alone. Undoing the display's gamma ramp gives the light the
// lamp adds to each ground pixel; divided by the ground's albedo its channels stand as the lamp's colour
// does, and it is not the same everywhere (the visible ground lies 1 to 5 m from the lamp, the farthest
// beyond its reach). A light quad that lit with the light's strength alone added grey; one without the fade
// added the same light all over its volume.
TEST(GameRunGlFrame, TheStartsLampLightsTheGroundInItsColourFadingWithDistance) {
    JsonValue bank, level;
    std::string error;
    ASSERT_TRUE(ParseJson(ReadFile(SourceDir() + "/content/banks/zorva/zorva__gfx.json"), &bank, &error))
        << error;
    ASSERT_TRUE(ParseJson(ReadFile(SourceDir() + "/content/banks/zorva/zorva.json"), &level, &error))
        << error;
    const JsonValue* groundRecord = GlFrameRecord(bank, "Data\\Build\\Materials\\DEMO_GROUND.MAT");
    ASSERT_TRUE(groundRecord);
    const std::vector<float> albedo = GlFrameFloats(*groundRecord, "Diffuse");
    const std::vector<float> lamp = GlFrameEntityFloats(level, "DemoLamp", "Diffuse");
    ASSERT_GE(albedo.size(), 3u);
    ASSERT_GE(lamp.size(), 3u);

    const auto build = [](GameFolder& folder, bool lampLit) {
        WithoutToneMapping(folder);
        if (lampLit)
            PutOutAtStart(folder, {"DemoSun", "DemoShaft"});
        else
            PutOutAtStart(folder, {"DemoSun", "DemoShaft", "DemoLamp"});
        BuildWithGroundMaterial(folder, [](JsonValue& material) {
            for (const char* field : {"Textures", "Statics"})
                GlFrameMember(*GlFrameField(material, field), "values")->items.clear();
            GlFrameMember(*GlFrameField(*GlFrameField(material, "ShaderSpecs"), "Specs"), "values")
                ->items.clear();
        });
    };
    GameFolder lampFolder, darkFolder;
    build(lampFolder, true);
    build(darkFolder, false);
    Image lit, dark;
    auto darkRun = std::async(std::launch::async, [&] { return GlFrameSnapshot(darkFolder, &dark); });
    const GameRun run = GlFrameSnapshot(lampFolder, &lit);
    const GameRun unlit = darkRun.get();
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
    ASSERT_EQ(unlit.exitCode, 0) << unlit.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();
    ASSERT_EQ(lit.width, dark.width);
    ASSERT_EQ(lit.height, dark.height);

    // The 8-bit light target's level a shown level came from (the ramp's exponent 1 / 1.3).
    const auto linear = [](int shown) { return 255.0 * std::pow(shown / 255.0, 1.3); };
    // The ground is the pixels the ambient term alone shows in the plain ground's colour (the bottom
    // centre is ground in every frame of the start).
    const GlFrameRgb groundUnlit = GlFramePixel(dark, 640, 700);
    double sum[3] = {0, 0, 0}, least = 1e9, most = 0;
    int pixels = 0;
    for (uint32_t y = 380; y < lit.height; y += 2)
        for (uint32_t x = 0; x < lit.width; x += 2) {
            const GlFrameRgb d = GlFramePixel(dark, x, y), l = GlFramePixel(lit, x, y);
            if (d.r != groundUnlit.r || d.g != groundUnlit.g || d.b != groundUnlit.b) continue;
            const double added[3] = {linear(l.r) - linear(d.r), linear(l.g) - linear(d.g),
                                     linear(l.b) - linear(d.b)};
            for (int c = 0; c < 3; ++c)
                sum[c] += added[c] / albedo[size_t(c)];
            least = std::min(least, added[0]);
            most = std::max(most, added[0]);
            ++pixels;
        }
    ASSERT_GT(pixels, 5000) << "too little plain ground in the frame";
    ASSERT_GT(sum[0], 0.0) << "the lamp lights none of the ground";
    // Its colour: green and blue against red as the lamp's diffuse colour has them.
    EXPECT_NEAR(sum[1] / sum[0], lamp[1] / lamp[0], 0.08) << "the lamp's green share";
    EXPECT_NEAR(sum[2] / sum[0], lamp[2] / lamp[0], 0.08) << "the lamp's blue share";
    // Its fade: the nearest ground takes a good deal more of its light than the farthest.
    std::printf("lamp: %d ground pixels, red added from %.1f to %.1f\n", pixels, least, most);
    EXPECT_GT(most, 1.2 * least) << "the lamp lights the ground alike at every distance";
}

// Without any OpenGL context (no EGL display here: the vendor library list names nothing) the player is
// told that, and why, not that the card lacks video memory.
TEST(GameRunGlFrame, NoOpenGLContextIsToldAsSuch) {
    GameFolder folder;
    folder.SetIni("Video", "PCGraphicsDevice", "\"gl\"");
    RunOptions options;
    options.env = {{"__EGL_VENDOR_LIBRARY_FILENAMES", (folder / "no-such-vendor.json").string()},
                   {"__EGL_VENDOR_LIBRARY_DIRS", (folder / "no-such-folder").string()}};
    const GameRun run = folder.Run(options);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    EXPECT_EQ(run.exitCode, kRefused) << run.Describe();
    EXPECT_NE(run.err.find("Game initialization failed.\nNo OpenGL context could be made: "),
              std::string::npos)
        << run.Describe();
    EXPECT_EQ(run.err.find("Video Memory"), std::string::npos) << run.Describe();
    EXPECT_TRUE(run.LogHas("No OpenGL context could be made: ")) << run.Describe();
}

// The head-up movie's "/:pause_key" field is filled at its start with the command markup of the pause
// action: the name of the key bound to it on the keyboard layout (Escape, "ESC") between brackets, all in
// the markup's orange (A6440D), over the black background right of the light shaft.
TEST(GameRunGlFrame, ThePauseKeyFieldNamesTheBoundKeyInItsColourBetweenBrackets) {
    Image frame;
    const GameRun run = SharedDemoFrame(false, &frame);
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
    // The field starts at stage (520, 220), below the mini-map's window: frame x 1040, y 330; its text is
    // 400 twips high.
    std::vector<bool> column(1280, false);
    int orange = 0;
    for (uint32_t y = 325; y < 390; ++y)
        for (uint32_t x = 1030; x < 1280; ++x) {
            const GlFrameRgb c = GlFramePixel(frame, x, y);
            if (c.r >= 40 && c.r >= 2 * c.g && c.g >= 2 * c.b && c.g > 0) {
                ++orange;
                column[x] = true;
            }
            EXPECT_FALSE(c.r >= 200 && c.g >= 200 && c.b >= 200) << "white at " << x << "," << y;
        }
    // "[ESC]" in the field's 20-pixel type is about 95 pixels wide ("[Z]" would be under 50), starting at
    // the field's left edge.
    int first = -1, last = -1;
    for (int x = 1030; x < 1280; ++x)
        if (column[size_t(x)]) {
            if (first < 0) first = x;
            last = x;
        }
    EXPECT_GE(orange, 100) << "no key name in the markup's colour";
    EXPECT_GE(first, 1038);
    EXPECT_LE(first, 1050);
    EXPECT_GE(last - first, 80) << "the brackets and the three letters of ESC";
    EXPECT_LE(last - first, 115) << "the brackets and the three letters of ESC";
}

// The main menu as the game starts: the front end drawn over the empty scene, its title "ZORVA" in the
// movie's title colour (E0 40 20, seen through the head-up box's faint fill) at the top left, its items in
// white inside the menu's box below.
TEST(GameRunGlFrame, TheMainMenuShowsItsTitleInItsColour) {
    GameFolder folder;
    // Without the boot movie, which plays by the clock, the menu is up by the same frame on every machine.
    std::filesystem::remove_all(folder / "Movies");
    folder.SetIni("Video", "PCGraphicsDevice", "\"gl\"");
    folder.SetIni("Video", "MaxFPS", "30");
    folder.SetIni("Video", "MinFPS", "30");
    RunOptions snapshot;
    snapshot.program = Build().binaryDir / "tools" / "snapshot" / "zorva-snapshot";
    snapshot.args = {"--out=" + (folder / "menu.png").string(), "--frame=40"};
    const GameRun run = folder.Run(snapshot);
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
    ASSERT_TRUE(run.LogHas("Menus: front end open")) << run.Describe();
    Image frame;
    std::string error;
    ASSERT_TRUE(ReadPng((folder / "menu.png").string(), &frame, &error)) << error;
    // The title's solid pixels: within a few steps of its colour.
    auto isTitle = [](const GlFrameRgb& c) {
        return std::abs(c.r - 0xE0) <= 0x10 && std::abs(c.g - 0x50) <= 0x18 && std::abs(c.b - 0x30) <= 0x18;
    };
    int title = 0, minX = 1280, maxX = -1, minY = 720, maxY = -1, white = 0;
    for (uint32_t y = 0; y < 720; ++y)
        for (uint32_t x = 0; x < 1280; ++x) {
            const GlFrameRgb c = GlFramePixel(frame, x, y);
            if (c.r >= 230 && c.g >= 230 && c.b >= 230 && x > 180 && x < 700 && y > 262 && y < 488) ++white;
            if (!isTitle(c)) continue;
            ++title;
            minX = std::min(minX, int(x)), maxX = std::max(maxX, int(x));
            minY = std::min(minY, int(y)), maxY = std::max(maxY, int(y));
        }
    // Five letters 900 twips high: about 310 by 50 pixels, placed at (80, 100) in the menu's stage.
    EXPECT_GE(title, 1500);
    EXPECT_GE(minX, 150);
    EXPECT_LE(maxX, 490);
    EXPECT_GE(minY, 90);
    EXPECT_LE(maxY, 160);
    EXPECT_GE(maxX - minX, 250);
    // "New game", "Chapters" and "Quit" in white in the box.
    EXPECT_GE(white, 1000);
}
}  // namespace
}  // namespace zorva::test
