// The demo's head-up movie drawn over the frame on the recording device: its bitmaps are bound to the bank's
// textures, and every frame the 2-D scene draws the movie's primitives from the 20-byte textured vertices of
// the movie batch, after the 3-D scene's draws: the panel's fill and outline, the checker bitmap with its
// texture, the star clipped by its round mask into many small triangles, the chrono frame with its hole, and
// the texts: the static title and the edit fields bound to the movie's variables, in the font's glyphs.
// Solid colours draw on a white texture, as the textured ones on theirs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/game_run.h"

namespace zorva::test {
namespace {

// Draws of the movie's vertices in a recorded scene: indexed draws from a stream of 20-byte vertices, but
// for the loading screen's corner animation drawn into the same batch while the demo loads (a strip of four
// vertices).
std::vector<int> MovieDraws(const std::vector<std::string>& calls) {
    std::vector<int> draws;
    bool movieStream = false;
    for (int i = 0; i < static_cast<int>(calls.size()); ++i) {
        const std::string& line = calls[static_cast<size_t>(i)];
        if (line.rfind("SetStreamSource(0, ", 0) == 0)
            movieStream = line.size() > 5 && line.compare(line.size() - 5, 5, ", 20)") == 0;
        if (movieStream && line.rfind("DrawIndexedPrimitive(", 0) == 0 &&
            line.rfind("DrawIndexedPrimitive(5, 0, 0, 4, ", 0) != 0)
            draws.push_back(i);
    }
    return draws;
}

// The primitive count, the last argument of a DrawIndexedPrimitive line.
int PrimitiveCount(const std::string& draw) {
    const size_t comma = draw.rfind(", ");
    return comma == std::string::npos ? -1 : std::atoi(draw.c_str() + comma + 2);
}

TEST(GameRunMovieDraw, TheHeadUpMovieIsDrawnOverEveryFrameAfterThe3DScene) {
    GameFolder folder;
    folder.SetIni("Video", "PCGraphicsDevice", "\"recording\"");
    folder.SetIni("Banks", "StartChapter", "\"DemoChapter\"");
    // The phone's head-up map is a movie of its own, drawn after this one: it is switched off.
    folder.SetIni("Flash", "EnableMiniMap", "0");
    // The demo's CarryCrate lies in reach of the hero's start and its offer shows its action prompt over
    // the head-up movie: it is switched off, so that each frame draws the movie alone.
    ASSERT_EQ(folder.BuildBank(ReplaceOnce(GameFolder::DemoBankManifest(),
                                           R"({"name": "IdHeroAction", "type": "SINT32", "value": 1},)",
                                           R"({"name": "IdHeroAction", "type": "SINT32", "value": -1},)"),
                               "zorva.bnk"),
              0);
    // A stretch of consecutive scenes once the movie plays: each frame's scenes in order.
    std::vector<std::vector<std::string>> recorded;
    GameRun run;
    const int found = RunToRecordedSceneWhere(
        folder, SceneNumbers(30, 400),
        [](const std::vector<std::string>& scene) { return !MovieDraws(scene).empty(); }, recorded, run,
        /*after=*/40);
    ASSERT_FALSE(run.timedOut) << run.Describe();
    ASSERT_GE(found, 0) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({"Movies: drawn in the 2-D scene", "Movie DEMOHUD1: 20 frames, arena ",
                                   "Movie DEMOHUD1: 2 bitmaps bound to textures, 0 without one"}))
        << run.Describe();
    EXPECT_FALSE(run.LogHas("ERROR")) << run.Describe();

    const std::vector<std::string>& calls = recorded[static_cast<size_t>(found)];
    const std::vector<int> draws = MovieDraws(calls);
    std::string dump;
    for (int d : draws)
        dump += calls[static_cast<size_t>(d)] + "\n";
    // Panel fill (two triangles), panel outline (a line strip of four lines), the static text "Zorva" (five
    // glyphs of one quad each: ten triangles), the score field's one digit, the checker (two triangles),
    // the masked star (the star's eight triangles cut by the circle's triangles: many more), the chrono
    // frame (its hole makes eight triangles), its two fields of two digits each and the pause key's field
    // ("[ESC]", the key bound to pausing: five glyphs). The mask itself is not drawn.
    ASSERT_EQ(draws.size(), 10u) << dump;
    const struct {
        const char* head;
        int primitives;
    } expected[] = {{"DrawIndexedPrimitive(4, 0, 0, 6, ", 2},   {"DrawIndexedPrimitive(3, 0, 0, 5, ", 4},
                    {"DrawIndexedPrimitive(4, 0, 0, 30, ", 10}, {"DrawIndexedPrimitive(4, 0, 0, 6, ", 2},
                    {"DrawIndexedPrimitive(4, 0, 0, 6, ", 2},   {"DrawIndexedPrimitive(4, ", -1},
                    {"DrawIndexedPrimitive(4, 0, 0, 24, ", 8},  {"DrawIndexedPrimitive(4, 0, 0, 12, ", 4},
                    {"DrawIndexedPrimitive(4, 0, 0, 12, ", 4},  {"DrawIndexedPrimitive(4, 0, 0, 30, ", 10}};
    for (size_t i = 0; i < draws.size(); ++i) {
        const std::string& line = calls[static_cast<size_t>(draws[i])];
        EXPECT_EQ(line.rfind(expected[i].head, 0), 0u) << line;
        if (expected[i].primitives >= 0) {
            EXPECT_EQ(PrimitiveCount(line), expected[i].primitives) << line;
        }
    }
    EXPECT_GT(PrimitiveCount(calls[static_cast<size_t>(draws[5])]), 8) << dump;
    // The glyphs draw with the font's atlas, bound between the outline and the text; the checker with its
    // own texture, bound again after the score's digit.
    EXPECT_GE(FindCall(calls, "SetTexture(0, @", draws[1]), 0) << JoinLines(calls);
    EXPECT_LT(FindCall(calls, "SetTexture(0, @", draws[1]), draws[2]) << JoinLines(calls);
    EXPECT_LT(FindCall(calls, "SetTexture(0, @", draws[3]), draws[4]) << JoinLines(calls);
    // Solid colours draw through the same shader on the white texture: the panel's fill and outline with a
    // texture bound, the same one, and not the font's.
    auto bound = [&calls](int draw) {
        std::string texture;
        for (int i = 0; i < draw; ++i)
            if (calls[static_cast<size_t>(i)].rfind("SetTexture(0, ", 0) == 0)
                texture = calls[static_cast<size_t>(i)];
        return texture;
    };
    EXPECT_EQ(bound(draws[0]).rfind("SetTexture(0, @", 0), 0u) << bound(draws[0]);
    EXPECT_EQ(bound(draws[1]), bound(draws[0]));
    EXPECT_NE(bound(draws[2]), bound(draws[0]));

    // Every later frame draws the movie again, in a scene after the one holding the 3-D scene's G-buffer
    // draws (the 3-D scene renders through its deferred pipeline into more than one target).
    int movieScenes = 0, movieAfter3D = 0;
    bool seen3D = false;
    for (size_t s = static_cast<size_t>(found); s < recorded.size(); ++s) {
        const std::vector<std::string>& scene = recorded[s];
        if (scene.empty()) continue;
        if (FindCall(scene, "SetRenderTarget(1, @") >= 0) seen3D = true;
        if (MovieDraws(scene).size() == 10) {
            ++movieScenes;
            if (seen3D) ++movieAfter3D;
            seen3D = false;
        }
    }
    EXPECT_GE(movieScenes, 5);
    EXPECT_EQ(movieAfter3D, movieScenes - 1);  // the first movie scene's frame began before the stretch
}

}  // namespace
}  // namespace zorva::test
