// Terrain and vegetation in the running game: the demo graphics file's height map is read with the bank,
// finished by the render thread's link step and drawn every frame; its multiple instance loads its plants
// and registers for the hand-shake; the main bank's vegetation zone gives its quad tree. Damaged records
// are reported and the game goes on.
#include <gtest/gtest.h>

#include <string>

#include "support/game_run.h"
#include "support/test_paths.h"
#include "support/test_support.h"

namespace zorva::test {
namespace {

std::string TerrainGraphicsManifest() {
    return ReadFile(SourceDir() + "/content/banks/zorva/zorva__gfx.json");
}

void TerrainUseRecording(GameFolder& folder) {
    folder.SetIni("Video", "PCGraphicsDevice", "\"recording\"");
}

TEST(TerrainInGame, TheDemoTerrainAndVegetationLoadAndTheTerrainIsDrawn) {
    GameFolder folder;
    TerrainUseRecording(folder);
    GameRun run = folder.Run();
    ASSERT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder(
        {"Height map 48454D4100000001 read: 341 bounding spheres",
         "Multiple instance 4D554C4900000001 loaded: 16 plants, registered for the hand-shake, posted to "
         "__3DScene__",
         "Vegetation zone loaded: quad tree of 1 nodes and 1 leaves over 2 x 2 at (-2, 0.5)",
         "Bank zorva.bnk loaded"}))
        << run.Describe();
    // The render thread's link step finished it and the frame drew its patches: one discarding index
    // upload and one indexed draw per half and shader variant in use.
    EXPECT_TRUE(
        run.RenderLogHas("oxGfxPCHeightmap::Draw() - Height map 48454D4100000001: first frame drawn with"))
        << run.Describe();
    EXPECT_FALSE(run.RenderLogHas("oxGfxPCHeightmap::Load()")) << run.Describe();
    EXPECT_FALSE(run.RenderLogHas("Invalid vegetation data format")) << run.Describe();
    EXPECT_FALSE(run.LogHas("ECRM")) << run.Describe();
    EXPECT_TRUE(run.RenderLogHas("Terminating safe pool( oxGfxPCHeightmap )")) << run.Describe();
    EXPECT_FALSE(run.LogHas("is not terminated")) << run.Describe();
    EXPECT_FALSE(run.RenderLogHas("is not terminated")) << run.Describe();
}

TEST(TerrainInGame, DamagedTerrainAndVegetationRecordsAreReportedAndTheGameGoesOn) {
    struct Case {
        const char* what;
        std::string from, to;
        const char* reported;
    };
    const Case cases[] = {
        {"255 detail bytes", R"({"name": "Details", "type": "UINT8", "array": true, "values": [1, )",
         R"({"name": "Details", "type": "UINT8", "array": true, "values": [)",
         "oxGfxPCHeightmap::Load() - Height map 48454D4100000001: \"Details\" holds fewer than 256 bytes"},
        {"vertex data length of another size", R"({"name": "Length", "type": "UINT32", "value": 528392})",
         R"({"name": "Length", "type": "UINT32", "value": 528384})",
         "oxGfxPCHeightmap::Load() - Height map 48454D4100000001: its vertex data (Length 528384) does not "
         "hold"},
        {"vegetation of the old format", R"({"name": "OriginX", "type": "FLOAT", "value": -1.8}, )", "",
         "ERROR - Invalid vegetation data format (old bank ?, try re-exporting it). This error will not be "
         "handled, your game may probably become unstable."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string manifest = TerrainGraphicsManifest();
        const size_t at = manifest.find(c.from);
        ASSERT_NE(at, std::string::npos);
        manifest.replace(at, c.from.size(), c.to);
        GameFolder folder;
        TerrainUseRecording(folder);
        ASSERT_EQ(folder.BuildBank(manifest, "zorva__gfx.bnk", SourceDir() + "/content/banks/zorva"), 0);
        GameRun run = folder.Run();
        ASSERT_EQ(run.exitCode, kNormal) << run.Describe();
        EXPECT_TRUE(run.RenderLogHas(c.reported)) << run.Describe();
        EXPECT_TRUE(run.LogHas("Bank zorva.bnk loaded")) << run.Describe();
        EXPECT_FALSE(run.LogHas("is not terminated")) << run.Describe();
    }
}

}  // namespace
}  // namespace zorva::test
