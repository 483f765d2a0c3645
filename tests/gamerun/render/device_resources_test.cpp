// The render library's device resources in the running game: a bank's graphics file hands its texture,
// vertex-buffer and index-buffer records to the resource manager, the render thread's link step makes
// their device objects, the bank waits for them, and everything is given back at the end; the shutdown
// report lists the device resource pools first.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/game_run.h"

namespace zorva::test {
namespace {

std::string U32(const char* name, uint32_t value) {
    return std::string(R"({"name": ")") + name + R"(", "type": "UINT32", "value": )" + std::to_string(value) +
           "}";
}

std::string Units(const char* name, const char* type, const std::string& values) {
    return std::string(R"({"name": ")") + name + R"(", "type": ")" + type +
           R"(", "array": true, "values": [)" + values + "]}";
}

// A 4x4 A8R8G8B8 texture of one level with the given 32-bit units.
std::string Texture(const char* hash, const std::string& units) {
    return R"({"name": "Record", "type": "oxGfxTexture", "children": [)" + U32("FourCC", 0x54584554) +
           R"(, {"name": "Name", "type": "UINT64", "value": ")" + hash + R"("}, )" + U32("Width", 4) + ", " +
           U32("Height", 4) + ", " + U32("Depth", 0) + ", " + U32("Levels", 1) + ", " + U32("Format", 0) +
           ", " + U32("Type", 1) + ", " + U32("Pool", 1) + ", " + U32("Usage", 0) + ", " + U32("Factor", 0) +
           R"(, {"name": "Data", "type": "oxGfxTexture::Level", "array": true, "values": [{"children": [)" +
           Units("Data16", "UINT16", "") + ", " + Units("Data32", "UINT32", units) + "]}]}]}";
}

std::string IndexBuffer() {
    return R"({"name": "Record", "type": "oxGfxIndexBuffer", "children": [)" + U32("FourCC", 0x20204249) +
           R"(, {"name": "Name", "type": "UINT64", "value": "0x4942000000000001"}, )" + U32("Usage", 8) +
           R"(, {"name": "Is16Bits", "type": "BOOL", "value": 0}, )" + U32("Pool", 1) + ", " +
           U32("Length", 12) + ", " + Units("Data32", "UINT32", "0, 1, 2") + ", " +
           Units("Data16", "UINT16", "") + "]}";
}

std::string VertexBuffer() {
    const std::string element =
        R"({"children": [{"name": "Type", "type": "UINT8", "value": 2}, {"name": "Method", "type": "UINT8", "value": 0},)"
        R"( {"name": "Usage", "type": "UINT8", "value": 0}, {"name": "UsageIndex", "type": "UINT8", "value": 0},)"
        R"( {"name": "Offset", "type": "UINT32", "value": 0}]})";
    return R"({"name": "Record", "type": "oxGfxVertexBuffer", "children": [)" + U32("FourCC", 0x20204256) +
           R"(, {"name": "Name", "type": "UINT64", "value": "0x5642000000000001"}, )" + U32("Usage", 8) +
           ", " + U32("Pool", 1) + ", " + U32("Length", 12) +
           R"(, {"name": "BlockArray", "type": "oxGfxVertexBuffer::oxGfxVertexBlock", "array": true, "values": [)"
           R"({"children": [)" +
           U32("OffsetInBytes", 0) + ", " + U32("Stride", 12) +
           R"(, {"name": "Stream", "type": "oxGfxStream", "children": [{"name": "Elements", "type": )"
           R"("oxGfxVertexElement", "array": true, "values": [)" +
           element + "]}]}]}]}, " + Units("Data", "UINT8", "63, 128, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0") + "]}";
}

// The graphics file of the demo bank: two textures (the second with a level too short for its size), an
// index buffer and a vertex buffer, all in kind 1670. With `recordsAfterTheTrailer` the last three records
// are written after the version record and the file-info tree, as a tool appending its records would.
std::string GraphicsBank(bool recordsAfterTheTrailer = false) {
    const std::string sixteen = "1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16";
    const std::string first = R"({"name": "Data\\Build\\Textures\\GOOD.DDS", "codes": [0, 0], "tree": )" +
                              Texture("0x5445580000000001", sixteen) + "}";
    const std::string others =
        R"({"name": "Data\\Build\\Textures\\SHORT.DDS", "codes": [0, 0], "tree": )" +
        Texture("0x5445580000000002", "1, 2, 3") +
        R"(}, {"name": "Data\\Build\\Meshes\\INDICES", "codes": [0, 0], "tree": )" + IndexBuffer() +
        R"(}, {"name": "Data\\Build\\Meshes\\VERTICES", "codes": [0, 0], "tree": )" + VertexBuffer() + "}";
    const std::string indices = recordsAfterTheTrailer ? "0, 3, 4, 5" : "0, 1, 2, 3";
    const std::string trailer =
        R"({"name": "Bank/VERSION", "file": "VERSION.BIN", "codes": [667, 3666]},)"
        R"( {"name": "Bank/FILEINFO", "codes": [668, 2666], "tree":)"
        R"( {"name": "FileInfo", "type": "BankFileInfo", "children": [)"
        R"({"name": "___CmdSaveFileInfoArray", "type": "FileInfoRecord", "array": true, "values": [)"
        R"({"children": [{"name": "SubType", "type": "SINT32", "value": 1670},)"
        R"( {"name": "FileIndices", "type": "UINT32", "array": true, "values": [)" +
        indices +
        R"(]},)"
        R"( {"name": "FileReferences", "type": "UINT64", "array": true, "values": ["0x10", "0x11", "0x12", "0x13"]}]})"
        R"(]}]}})";
    return R"({"baseYear": 2000, "entries": [)" + first + ", " +
           (recordsAfterTheTrailer ? trailer + ", " + others : others + ", " + trailer) + "]}";
}

TEST(DeviceResourcesInGame, GraphicsFileRecordsBecomeDeviceResources) {
    GameFolder folder;
    ASSERT_EQ(folder.BuildBank(GraphicsBank(), "zorva__gfx.bnk"), 0);
    GameRun run = folder.Run();
    ASSERT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_TRUE(run.LogHas("Bank zorva.bnk loaded")) << run.Describe();
    // The texture's link step ran on the render thread and checked the level against its size.
    EXPECT_TRUE(run.RenderLogHas("oxGfxTexture::CreateFromNode() - Level 0 holds 3 units, 16 needed"))
        << run.Describe();
    // Nothing was refused by the resource manager, and everything went back at the end: the bank's
    // resources, the render targets and the missing texture.
    EXPECT_FALSE(run.LogHas("ECRM")) << run.Describe();
    EXPECT_FALSE(run.RenderLogHas("is not terminated")) << run.Describe();
    EXPECT_FALSE(run.LogHas("is not terminated")) << run.Describe();
}

// Records written after the trailer leave the file-info tree fourth from the end: it is still found, and
// the records it lists on both sides of it reach the render thread's link step.
TEST(DeviceResourcesInGame, RecordsWrittenAfterTheFileInfoTreeAreStillMade) {
    GameFolder folder;
    ASSERT_EQ(folder.BuildBank(GraphicsBank(true), "zorva__gfx.bnk"), 0);
    GameRun run = folder.Run();
    ASSERT_EQ(run.exitCode, kNormal) << run.Describe();
    EXPECT_TRUE(run.LogHas("Bank zorva.bnk loaded")) << run.Describe();
    EXPECT_TRUE(run.RenderLogHas("oxGfxTexture::CreateFromNode() - Level 0 holds 3 units, 16 needed"))
        << run.Describe();
    EXPECT_FALSE(run.LogHas("ECRM")) << run.Describe();
    EXPECT_FALSE(run.RenderLogHas("is not terminated")) << run.Describe();
}

TEST(DeviceResourcesInGame, ShutdownReportListsTheDevicePoolsFirst) {
    GameFolder folder;
    GameRun run = folder.Run();
    ASSERT_EQ(run.exitCode, kNormal) << run.Describe();
    // Pools in ascending code order ("IB  ", "VB  ", "RT  " ... "MAT "); the missing texture was made at
    // start-up and given back.
    EXPECT_TRUE(run.RenderLogHasInOrder(
        {"Terminating safe pool( oxGfxPCIndexBuffer )", "Terminating safe pool( oxGfxPCVertexBuffer )",
         "Terminating safe pool( oxGfxPCRenderTarget )", "Terminating safe pool( oxGfxMaterial )",
         "Terminating safe pool( oxGfxPCTexture )"}))
        << run.Describe();
    EXPECT_FALSE(run.LogHas("is not terminated")) << run.Describe();
    // Every pool was sized before anything was taken from it: the texture pool (the missing texture is
    // made while the library starts) reports its 2048 and no pool ran over into an overflow pool.
    const std::vector<std::string> texture = run.RenderLogLines("Terminating safe pool( oxGfxPCTexture ): ");
    ASSERT_EQ(texture.size(), 1u) << run.Describe();
    EXPECT_NE(texture[0].find("/2048 (used/max) with 0 overflow"), std::string::npos) << texture[0];
    for (const std::string& line : run.RenderLogLines("Terminating safe pool( "))
        EXPECT_NE(line.find(" with 0 overflow"), std::string::npos) << line;
}

}  // namespace
}  // namespace zorva::test
