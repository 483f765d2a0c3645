// The demo's effects in the running program, on the recording device:
// - a decal part (its own instance, with a material that has the "Decal" option), which the 3-D scene's
//   deferred pipeline hands to its decal child: copies of G-buffer targets 0, 1 and 3, then the decal's
//   colour pass and alpha pass into the G-buffer before the lighting pass;
// - the demo particle image's sparks, prepared by the particle library and written through the particle
//   writers every frame, drawn by the particles pipeline after the lighting pass, once;
// - the particles pipeline's debug view ([Fx] ShowParticlesBoundingSpheres), whose bounds lines the
//   debug-draw manager draws once the 3-D scene's pipelines are done, inside the scene's device scene.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/game_run.h"

namespace zorva::test {
namespace {

// The sparks: billboards of the writers' generic 36-byte layout, one strip of four vertices a spark (how
// many sparks live follows the frame, and where the indices start depends on what else the frame's display
// lists hold).
constexpr char kStandInSpriteStream[] = "SetStreamSource(0, @";
constexpr char kStandInSpriteStride[] = ", 36)";

// A strip of n quads of four vertices each, each quad's strip joined to the next by two repeated indices:
// 4n vertices, 6n - 4 triangles. A single quad is a screen quad's strip too: a frame's sparks are several.
bool IsSparkStrip(const std::string& line) {
    unsigned vertices = 0, start = 0, triangles = 0;
    if (std::sscanf(line.c_str(), "DrawIndexedPrimitive(5, 0, 0, %u, %u, %u)", &vertices, &start,
                    &triangles) != 3)
        return false;
    return vertices >= 8 && vertices % 4 == 0 && triangles == vertices / 4 * 6 - 4;
}

// Other strips of joined quads are drawn too (the ShaderZ surface's, from its 44-byte stream): a spark
// strip is one drawn from the sprites' 36-byte stream.
bool SparkStreamBound(const std::string& line, bool bound) {
    if (line.rfind(kStandInSpriteStream, 0) == 0) return line.ends_with(kStandInSpriteStride);
    return bound;
}

int FindSparks(const std::vector<std::string>& lines, int from = 0) {
    bool bound = false;
    for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
        bound = SparkStreamBound(lines[i], bound);
        if (i >= from && bound && IsSparkStrip(lines[i])) return i;
    }
    return -1;
}

int CountSparks(const std::vector<std::string>& lines, int from, int to) {
    int count = 0;
    bool bound = false;
    for (int i = 0; i < to; ++i) {
        bound = SparkStreamBound(lines[i], bound);
        count += i >= from && bound && IsSparkStrip(lines[i]);
    }
    return count;
}

// A recorded 3-D scene with everything of the demo bank in: the G-buffer bound, the decal's copies and the
// sprites. How many scenes pass before the bank is in depends on loading (and on the machine's load), so
// the scenes of one run are read until one holds them, and `after` more are written into `recorded` after
// it; the position of that scene in `recorded` is returned (-1: none).
int DecalRunToFullScene(GameFolder& folder, std::vector<std::vector<std::string>>& recorded, GameRun& run,
                        int after) {
    auto full = [](const std::vector<std::string>& lines) {
        return FindCall(lines, "SetRenderTarget(3, @") >= 0 && FindCall(lines, "StretchRect(") >= 0 &&
               FindSparks(lines) >= 0;
    };
    const int found = RunToRecordedSceneWhere(folder, SceneNumbers(20, 1200), full, recorded, run, after);
    if (run.timedOut || run.exitCode != 1) return -1;
    return found;
}

TEST(GameRunEffects, TheDecalAndTheDemoSparksAreDrawnEveryFrame) {
    GameFolder folder;
    folder.SetIni("Video", "PCGraphicsDevice", "\"recording\"");
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    // Only the three sparks that run from the start take part: the gas jet's sparks (its gas, its fire and
    // their collisions) and the impacts' (the arc's strikes and the Crate's breakage play DEMO_SPARKS in
    // their composites) come and go with the camera and the game time at which the first full scene is
    // recorded, which the machine's load decides.
    folder.SetIni("Audio", "EnablePhysicsMecaGenericsFX", "0");
    std::string manifest = GameFolder::DemoBankManifest();
    for (const char* link : {"GasFxLink", "FireFxLink"})
        manifest = ReplaceOnce(
            manifest,
            std::string(R"({"name": ")") + link +
                R"(", "type": "FxLink", "children": [{"name": "Fx", "type": "UINT64", "value": "0x4658495800000001"}]})",
            std::string(R"({"name": ")") + link +
                R"(", "type": "FxLink", "children": [{"name": "Fx", "type": "UINT64", "value": 0}]})");
    for (const char* collision : {"GasCollisionFx", "FireCollisionFx"})
        manifest =
            ReplaceOnce(manifest,
                        std::string(R"({"name": ")") + collision +
                            R"(", "type": "UINT64", "value": "0x4658495800000001"})",
                        std::string(R"({"name": ")") + collision + R"(", "type": "UINT64", "value": 0})");
    ASSERT_EQ(folder.BuildBank(manifest, "zorva.bnk"), 0);
    std::vector<std::vector<std::string>> recorded;
    GameRun run;
    const int index = DecalRunToFullScene(folder, recorded, run, 1);
    ASSERT_GE(index, 0) << run.Describe() + JoinLines({});
    const std::vector<std::string>& lines = recorded[index];
    const std::string dump = run.Describe() + JoinLines(lines);
    EXPECT_TRUE(run.LogHas("Instance 494E5354000000D0 loaded: with its geometry, posted to __3DScene__"))
        << dump;
    EXPECT_TRUE(run.LogHas("Effect DEMO_SPARKS.PRT: particles drawn, ")) << dump;
    EXPECT_FALSE(run.LogHas("Physics FX: kind ")) << dump;
    EXPECT_FALSE(run.LogHas("ERROR")) << dump;

    const int clear = FindCall(lines, "Clear(0, null, 7, 0,");
    const int lighting = FindCall(lines, "SetRenderTarget(1, null)", clear);
    ASSERT_GT(clear, 0) << dump;
    ASSERT_GT(lighting, clear) << dump;
    // Inside the geometry pass: three target copies, then the decal's main pass (colour only: the Gouraud
    // decal has no normals) and its alpha pass; every channel is written again before the lighting pass.
    const int firstCopy = FindCall(lines, "StretchRect(", clear);
    ASSERT_GT(firstCopy, clear) << dump;
    EXPECT_LT(firstCopy, lighting) << dump;
    EXPECT_EQ(CountCalls(lines, "StretchRect(", clear, lighting), 3) << dump;
    const int mainMask = FindCall(lines, "SetRenderState(168, 7)", firstCopy);
    const int mainDraw = FindCall(lines, "DrawIndexedPrimitive(", mainMask);
    const int alphaMask = FindCall(lines, "SetRenderState(168, 8)", mainDraw);
    const int alphaDraw = FindCall(lines, "DrawIndexedPrimitive(", alphaMask);
    const int restored = FindCall(lines, "SetRenderState(168, 15)", alphaDraw);
    EXPECT_GT(mainMask, firstCopy) << dump;
    EXPECT_GT(mainDraw, mainMask) << dump;
    EXPECT_GT(alphaMask, mainDraw) << dump;
    EXPECT_GT(alphaDraw, alphaMask) << dump;
    EXPECT_GT(restored, alphaDraw) << dump;
    EXPECT_LT(restored, lighting) << dump;

    // After the lighting pass, the sprites: their group's layout and the 36-byte stream bound, blended
    // with their material's SRCALPHA / INVSRCALPHA, one strip of quads per running DEMO_SPARKS (the Lamp's,
    // the one the Cart carries and the smoke volume DemoSmoke's), each drawn once in the frame.
    const int sprites = FindSparks(lines, lighting);
    ASSERT_GT(sprites, lighting) << dump;
    EXPECT_EQ(CountSparks(lines, 0, static_cast<int>(lines.size())), 3) << dump;
    int stream = -1, declaration = -1, source = -1, destination = -1;
    for (int i = lighting; i < sprites; ++i) {
        const std::string& line = lines[i];
        if (line.rfind(kStandInSpriteStream, 0) == 0) stream = line.ends_with(kStandInSpriteStride) ? i : -1;
        if (line.rfind("SetVertexDeclaration(@", 0) == 0) declaration = i;
        if (line == "SetRenderState(19, 5)  # SrcBlend") source = i;
        if (line == "SetRenderState(20, 6)  # DestBlend") destination = i;
    }
    EXPECT_GT(stream, lighting) << "the last stream bound before the sprites has their stride\n" << dump;
    EXPECT_GT(declaration, lighting) << dump;
    EXPECT_GT(source, lighting) << dump;
    EXPECT_GT(destination, lighting) << dump;
    // The frame's own draw of display lists, next, leaves the sprites to the scene; and without the debug
    // view no lines are drawn. (The next recorded scene is a shadow-map scene or the next 3-D scene: only
    // the calls before the next G-buffer count.)
    const std::vector<std::string> next =
        index + 1 < static_cast<int>(recorded.size()) ? recorded[index + 1] : std::vector<std::string>{};
    int nextScene = FindCall(next, "SetRenderTarget(3, @");
    if (nextScene < 0) nextScene = static_cast<int>(next.size());
    EXPECT_EQ(CountSparks(next, 0, nextScene), 0) << run.Describe() + JoinLines(next);
    EXPECT_EQ(CountCalls(next, "DrawPrimitive(2,", 0, nextScene), 0) << run.Describe() + JoinLines(next);
}

TEST(GameRunEffects, TheParticlesDebugViewDrawsTheSpriteBoundsInsideTheScene) {
    GameFolder folder;
    folder.SetIni("Video", "PCGraphicsDevice", "\"recording\"");
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    folder.SetIni("Fx", "ShowParticlesBoundingSpheres", "1");
    std::vector<std::vector<std::string>> recorded;
    GameRun run;
    const int index = DecalRunToFullScene(folder, recorded, run, 8);
    ASSERT_GE(index, 0) << run.Describe() + JoinLines({});
    std::vector<std::string> lines = recorded[index];
    // Once the scene pipelines are done, the debug-draw manager draws the frame's lines over the 3-D
    // scene's target, inside the same device scene: each sprite batch's bounding sphere (the Lamp's, the
    // Cart's, the smoke volume DemoSmoke's and the gas jet DemoJet's sparks), three circles of 16 segments
    // and three axes (51 lines each),
    // in one line list of 20-byte vertices, with depth test on and depth writes off.
    // The lines go with the sprites of the scene found; should that frame have drawn none, they are in one
    // of the next few scenes (a frame that follows a game frame's shadow requests draws the shadow maps in
    // a device scene of their own first, and a render frame that no game frame reached has no sprites).
    int draw = FindCall(lines, "DrawPrimitive(2, 0, 204)");
    for (int next = index + 1; next <= index + 8 && next < static_cast<int>(recorded.size()) && draw < 0;
         ++next) {
        lines = recorded[next];
        draw = FindCall(lines, "DrawPrimitive(2, 0, 204)");
    }
    const std::string dump = run.Describe() + JoinLines(lines);
    ASSERT_GE(draw, 0) << dump;
    // A recorded scene runs from the call after the previous EndScene to its own EndScene: the lines lie
    // between its BeginScene and that EndScene, after the G-buffer pass, and the device refused no draw.
    const int begin = FindCall(lines, "BeginScene()");
    EXPECT_TRUE(begin >= 0 && begin < draw) << dump;
    EXPECT_EQ(FindCall(lines, "EndScene()", begin), static_cast<int>(lines.size()) - 1) << dump;
    const int gbuffer = FindCall(lines, "SetRenderTarget(3, @");
    EXPECT_TRUE(gbuffer >= 0 && gbuffer < draw) << "the lines belong to the 3-D scene's device scene\n"
                                                << dump;
    EXPECT_FALSE(run.RenderLogHas("outside BeginScene/EndScene")) << dump;
    const int stream = FindCall(lines, "SetStreamSource(0, @", 0, ", 0, 20)");
    EXPECT_TRUE(stream >= 0 && stream < draw) << dump;
    EXPECT_EQ(CountCalls(lines, "DrawPrimitive(2,", 0, static_cast<int>(lines.size())), 1) << dump;
}

}  // namespace
}  // namespace zorva::test
