// Geometry banks in the running game: the demo main bank's graphics file gives a material, a vertex
// buffer, a geometry with its primitive and inline index buffer, and a level-of-detail set of that
// geometry; the game loads them with the bank, links them on the render thread and gives everything back
// at the end. A damaged primitive record is reported and the game goes on.
#include <gtest/gtest.h>

#include <string>

#include "support/game_run.h"
#include "support/test_paths.h"
#include "support/test_support.h"

namespace zorva::test {
namespace {

std::string DemoGraphicsManifest() {
    return ReadFile(SourceDir() + "/content/banks/zorva/zorva__gfx.json");
}

TEST(GeometryBankInGame, TheDemoGraphicsFileLoadsItsGeometryAndLevelsOfDetail) {
    GameFolder folder;
    GameRun run = folder.Run();
    ASSERT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_TRUE(run.LogHasInOrder({"Geometry 47454F4D00000001 loaded: 1 sub-geometries",
                                   "Level-of-detail set 474C4F4400000001 loaded: 1 levels, level 0 drawable",
                                   "Bank zorva.bnk loaded"}))
        << run.Describe();
    // Nothing refused, nothing left behind: the geometry gave back its primitive, material, buffers.
    EXPECT_FALSE(run.LogHas("ECRM")) << run.Describe();
    EXPECT_FALSE(run.RenderLogHas("oxGfxGenericPrimitive::Load()")) << run.Describe();
    EXPECT_FALSE(run.RenderLogHas("oxGfxGenericGeometry::Load()")) << run.Describe();
    EXPECT_TRUE(run.RenderLogHas("Terminating safe pool( oxGfxGenericGeometry )")) << run.Describe();
    EXPECT_FALSE(run.LogHas("is not terminated")) << run.Describe();
    EXPECT_FALSE(run.RenderLogHas("is not terminated")) << run.Describe();
}

TEST(GeometryBankInGame, APrimitiveWithoutVertexBlockIsReportedAndTheGameGoesOn) {
    std::string manifest = DemoGraphicsManifest();
    const std::string block = R"({"name": "BlockIndex", "type": "UINT32", "value": 0})";
    const size_t at = manifest.find(block);
    ASSERT_NE(at, std::string::npos);
    manifest.replace(at, block.size(), R"({"name": "BlockIndex", "type": "UINT32", "value": 9})");
    GameFolder folder;
    ASSERT_EQ(folder.BuildBank(manifest, "zorva__gfx.bnk", SourceDir() + "/content/banks/zorva"), 0);
    GameRun run = folder.Run();
    ASSERT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_TRUE(
        run.RenderLogHas("oxGfxGenericPrimitive::Load() - Vertex buffer 5642000000000001 has no block 9"))
        << run.Describe();
    // The geometry keeps its part, which has nothing to draw with.
    EXPECT_TRUE(run.LogHas("Geometry 47454F4D00000001 loaded: 1 sub-geometries")) << run.Describe();
    EXPECT_TRUE(run.LogHas("Bank zorva.bnk loaded")) << run.Describe();
    EXPECT_FALSE(run.LogHas("is not terminated")) << run.Describe();
}

}  // namespace
}  // namespace zorva::test
