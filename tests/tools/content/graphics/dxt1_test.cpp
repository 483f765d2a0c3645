// DXT1 colour maps against an outside decoder: the blocks are written into a DDS file and read back by
// Pillow, so a fault in the block layout (end colour order, index order, bit order) shows as wrong texels.
#include "tools/content/graphics/dxt1.h"
#include "support/outside_tools.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "engine/platform/xmb/xmb_node.h"
#include "support/test_support.h"
#include "tools/content/data/container_builder.h"
#include "tools/content/json.h"

namespace zorva::test {
namespace {

using tools::ArgbImage;

// The first Python with Pillow (the system's, when another comes first on the path); empty without.
std::string PillowPython() {
    for (const char* candidate : {"python3", "/usr/bin/python3"})
        if (std::system((std::string(candidate) + " -c 'import PIL' 2>/dev/null").c_str()) == 0)
            return candidate;
    return {};
}

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A DDS file of one DXT1 level.
std::vector<uint8_t> Dds(uint32_t width, uint32_t height, const std::vector<uint8_t>& blocks) {
    std::vector<uint8_t> out = {'D', 'D', 'S', ' '};
    PutU32(out, 124);
    PutU32(out, 0x1 | 0x2 | 0x4 | 0x1000 | 0x80000);  // caps, height, width, pixel format, linear size
    PutU32(out, height);
    PutU32(out, width);
    PutU32(out, static_cast<uint32_t>(blocks.size()));
    PutU32(out, 0);  // depth
    PutU32(out, 0);  // mip count
    for (int i = 0; i < 11; ++i)
        PutU32(out, 0);
    PutU32(out, 32);   // pixel format size
    PutU32(out, 0x4);  // a four-character code
    out.insert(out.end(), {'D', 'X', 'T', '1'});
    for (int i = 0; i < 5; ++i)
        PutU32(out, 0);
    PutU32(out, 0x1000);  // a texture
    for (int i = 0; i < 4; ++i)
        PutU32(out, 0);
    out.insert(out.end(), blocks.begin(), blocks.end());
    return out;
}

// The image Pillow decodes from the blocks, as 0xFFRRGGBB texels; false when it cannot.
bool PillowDecode(const std::string& python, const ArgbImage& source, const std::vector<uint8_t>& blocks,
                  ArgbImage* decoded, std::string* why) {
    TempDir dir;
    const std::string dds = dir / "map.dds", ppm = dir / "map.ppm";
    const std::vector<uint8_t> file = Dds(source.width, source.height, blocks);
    std::ofstream(dds, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
    const std::string command = python + " -c \"from PIL import Image; Image.open('" + dds +
                                "').convert('RGB').save('" + ppm + "', 'ppm')\" 2>&1";
    if (std::system(command.c_str()) != 0) {
        *why = "Pillow refused the DDS file";
        return false;
    }
    const std::string bytes = ReadFile(ppm);
    const std::string header =
        "P6\n" + std::to_string(source.width) + " " + std::to_string(source.height) + "\n255\n";
    if (bytes.size() != header.size() + size_t{source.width} * source.height * 3 ||
        bytes.compare(0, header.size(), header) != 0) {
        *why =
            "Pillow's picture is not " + std::to_string(source.width) + "x" + std::to_string(source.height);
        return false;
    }
    decoded->width = source.width;
    decoded->height = source.height;
    decoded->texels.clear();
    for (size_t i = header.size(); i + 2 < bytes.size(); i += 3)
        decoded->texels.push_back(0xFF000000u | uint32_t{uint8_t(bytes[i])} << 16 |
                                  uint32_t{uint8_t(bytes[i + 1])} << 8 | uint8_t(bytes[i + 2]));
    return true;
}

// The 8-bit colour of a 5:6:5 colour as decoders expand it.
uint32_t Exact565(uint32_t r5, uint32_t g6, uint32_t b5) {
    return 0xFF000000u | (r5 << 3 | r5 >> 2) << 16 | (g6 << 2 | g6 >> 4) << 8 | (b5 << 3 | b5 >> 2);
}

// Blocks of at most two colours that 5:6:5 holds exactly come back texel for texel: one block of one
// colour, blocks whose darker colour comes first in the block or last, stripes across and down, and a
// block whose two colours differ in one channel only.
TEST(Dxt1, TwoColourBlocksComeBackExactlyThroughAnOutsideDecoder) {
    const std::string python = PillowPython();
    ZORVA_REQUIRE_OUTSIDE(!python.empty(), "Python's image library Pillow", "python3-pil");
    const uint32_t pairs[6][2] = {
        {Exact565(20, 40, 10), Exact565(20, 40, 10)}, {Exact565(0, 0, 0), Exact565(31, 63, 31)},
        {Exact565(31, 10, 3), Exact565(2, 50, 29)},   {Exact565(7, 7, 7), Exact565(8, 7, 7)},
        {Exact565(16, 0, 31), Exact565(0, 63, 0)},    {Exact565(1, 2, 3), Exact565(30, 60, 28)},
    };
    ArgbImage image;
    image.width = 12;
    image.height = 8;
    image.texels.resize(96);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 12; ++x) {
            const uint32_t block = (y / 4) * 3 + x / 4;
            // A different pattern in every block: checks, stripes across, stripes down, one corner.
            const uint32_t lx = x % 4, ly = y % 4;
            const bool second = block % 4 == 0   ? ((lx + ly) & 1) != 0
                                : block % 4 == 1 ? (ly & 1) != 0
                                : block % 4 == 2 ? lx >= 2
                                                 : (lx == 3 && ly == 0);
            image.texels[y * 12 + x] = pairs[block][second ? 1 : 0];
        }
    const std::vector<uint8_t> blocks = tools::EncodeDxt1(image);
    ASSERT_EQ(blocks.size(), 6u * 8u);
    ArgbImage decoded;
    std::string why;
    ASSERT_TRUE(PillowDecode(python, image, blocks, &decoded, &why)) << why;
    for (uint32_t i = 0; i < 96; ++i)
        EXPECT_EQ(decoded.texels[i], image.texels[i]) << "texel " << i % 12 << ", " << i / 12;
    // Four-colour blocks: the first end colour is the greater one in every block of two colours.
    for (uint32_t b = 1; b < 6; ++b)
        EXPECT_GT(blocks[8 * b] | blocks[8 * b + 1] << 8, blocks[8 * b + 2] | blocks[8 * b + 3] << 8) << b;
}

// A smooth ramp uses the two colours between the ends: every texel comes back within a few steps of its
// own, where ends alone would miss the middle texels of each block by a third of the block's spread.
TEST(Dxt1, RampsUseTheColoursBetweenTheEnds) {
    const std::string python = PillowPython();
    ZORVA_REQUIRE_OUTSIDE(!python.empty(), "Python's image library Pillow", "python3-pil");
    ArgbImage image;
    image.width = image.height = 16;
    // Along x only, so each block's texels lie on one line of colours; each block row a different ramp.
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x)
            image.texels.push_back(0xFF000000u | (x * 17) << 16 | (255 - x * 17) << 8 |
                                   ((y / 4) * 60 + x * 4));
    ArgbImage decoded;
    std::string why;
    ASSERT_TRUE(PillowDecode(python, image, tools::EncodeDxt1(image), &decoded, &why)) << why;
    for (uint32_t i = 0; i < 256; ++i)
        for (uint32_t shift : {16u, 8u, 0u}) {
            const int a = int((image.texels[i] >> shift) & 0xFF),
                      b = int((decoded.texels[i] >> shift) & 0xFF);
            EXPECT_LE(std::abs(a - b), 6) << "texel " << i % 16 << ", " << i / 16 << " channel " << shift;
        }
}

// The mip chain halves down to 1 x 1, each texel the rounded mean of its square; an image whose sides are
// not multiples of four repeats its last row and column into the edge blocks.
TEST(Dxt1, MipChainsAndEdgeBlocks) {
    ArgbImage image;
    image.width = 8;
    image.height = 2;
    for (uint32_t i = 0; i < 16; ++i)
        image.texels.push_back(i < 8 ? 0xFF000000u | i * 0x101010u : 0x80FFFFFFu);
    const std::vector<ArgbImage> chain = tools::MipChain(image);
    ASSERT_EQ(chain.size(), 4u);
    const uint32_t sizes[4][2] = {{8, 2}, {4, 1}, {2, 1}, {1, 1}};
    for (uint32_t l = 0; l < 4; ++l) {
        EXPECT_EQ(chain[l].width, sizes[l][0]) << l;
        EXPECT_EQ(chain[l].height, sizes[l][1]) << l;
    }
    // Texel 0 of level 1: the mean of 0x00, 0x10 (first row) and 0xFF, 0xFF (second row), rounded; alpha
    // the mean of 0xFF, 0xFF, 0x80 and 0x80.
    EXPECT_EQ(chain[1].texels[0], 0xC0848484u);
    EXPECT_EQ(chain[3].texels.size(), 1u);

    // A 2 x 1 level makes one block that repeats its texels: still two colours, both exact.
    ArgbImage small;
    small.width = 2;
    small.height = 1;
    small.texels = {Exact565(31, 0, 0), Exact565(0, 0, 31)};
    const std::vector<uint8_t> block = tools::EncodeDxt1(small);
    ASSERT_EQ(block.size(), 8u);
    const uint16_t c0 = block[0] | block[1] << 8, c1 = block[2] | block[3] << 8;
    EXPECT_EQ(c0, 31u << 11);
    EXPECT_EQ(c1, 31u);
    // Row 0: texel 0 red (index 0), texels 1 to 3 blue (index 1); the repeated rows are the same.
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(block[4 + row], 0x54) << row;
    EXPECT_TRUE(tools::EncodeDxt1(ArgbImage{}).empty());
}

// A picture written as PNG by Pillow (the outside writer) for the texture entry to read.
bool WritePng(const std::string& python, const std::string& path, uint32_t width, uint32_t height) {
    const std::string command = python + " -c \"from PIL import Image; im = Image.new('RGB', (" +
                                std::to_string(width) + ", " + std::to_string(height) +
                                ")); im.putdata([((x * 37) % 256, (y * 53) % 256, 99) for y in range(" +
                                std::to_string(height) + ") for x in range(" + std::to_string(width) +
                                ")]); im.save('" + path + "')\" 2>&1";
    return std::system(command.c_str()) == 0;
}

bool PlanFrom(const std::string& dir, const std::string& texture, ContainerPlan* plan, std::string* error) {
    JsonValue manifest;
    const std::string text =
        R"({"entries": [{"name": "Data\\Build\\Textures\\MAP.TEX", "texture": )" + texture + "}]}";
    if (!ParseJson(text, &manifest, error)) return false;
    return ContainerPlanFromJson(manifest, dir, plan, error);
}

// A bank's texture entry is the texture record of the picture: DXT1 (engine format 11), one level per
// halving down to 1 x 1, each level's blocks as the encoder makes them, in 16-bit units.
TEST(Dxt1, ATextureEntryIsTheRecordOfItsPictureWithItsMipChain) {
    const std::string python = PillowPython();
    ZORVA_REQUIRE_OUTSIDE(!python.empty(), "Python's image library Pillow", "python3-pil");
    TempDir dir;
    ASSERT_TRUE(WritePng(python, dir / "map.png", 16, 8));
    ContainerPlan plan;
    std::string error;
    ASSERT_TRUE(
        PlanFrom(dir.Path().string(), R"({"png": "map.png", "name": "0x5445580000000007"})", &plan, &error))
        << error;
    ASSERT_EQ(plan.entries.size(), 1u);
    std::vector<uint8_t> image = plan.entries[0].data;
    const oxXMBNode root = oxXMBNode::InitFromBuffer(image.data(), image.size());
    EXPECT_EQ(root.GetChildByName("Name").GetUInt64(), 0x5445580000000007u);
    EXPECT_EQ(root.GetChildByName("Width").GetUInt32(), 16u);
    EXPECT_EQ(root.GetChildByName("Height").GetUInt32(), 8u);
    EXPECT_EQ(root.GetChildByName("Format").GetUInt32(), 11u);
    EXPECT_EQ(root.GetChildByName("Levels").GetUInt32(), 5u);  // 16x8, 8x4, 4x2, 2x1, 1x1

    ArgbImage picture;
    ASSERT_TRUE(tools::ReadPngImage(dir / "map.png", &picture, &error)) << error;
    EXPECT_EQ(picture.texels[1 * 16 + 2], 0xFF000000u | (2 * 37) << 16 | 53 << 8 | 99);
    const std::vector<ArgbImage> chain = tools::MipChain(picture);
    const oxXMBNode levels = root.GetChildByName("Data");
    ASSERT_EQ(levels.GetArraySize(), 5);
    for (int32_t l = 0; l < 5; ++l) {
        const std::vector<uint8_t> blocks = tools::EncodeDxt1(chain[l]);
        const oxXMBNode units = levels.GetArrayItem(l).GetChild(0);
        ASSERT_EQ(units.GetArraySize(), static_cast<int32_t>(blocks.size() / 2)) << "level " << l;
        const uint8_t* bytes = units.GetDataBytes(blocks.size());
        ASSERT_NE(bytes, nullptr);
        EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + blocks.size()), blocks) << "level " << l;
    }
}

TEST(Dxt1, TextureEntriesThatCannotBeMadeAreRefused) {
    const std::string python = PillowPython();
    ZORVA_REQUIRE_OUTSIDE(!python.empty(), "Python's image library Pillow", "python3-pil");
    TempDir dir;
    ASSERT_TRUE(WritePng(python, dir / "odd.png", 12, 8));
    struct Case {
        const char* texture;
        const char* message;
    };
    const Case cases[] = {
        {R"({"png": "odd.png", "name": "0x1"})", "a colour map's sides are powers of two up to 1024"},
        {R"({"png": "absent.png", "name": "0x1"})", "absent.png"},
        {R"({"png": "odd.png", "name": "12"})", "\"name\" is a 64-bit hash"},
        {R"({"png": "odd.png", "name": "0x12345678123456789"})", "\"name\" is a 64-bit hash"},
        {R"({"name": "0x1"})", "a texture is"},
        {R"("odd.png")", "a texture is"},
    };
    for (const Case& c : cases) {
        ContainerPlan plan;
        std::string error;
        EXPECT_FALSE(PlanFrom(dir.Path().string(), c.texture, &plan, &error)) << c.texture;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.texture << ": " << error;
    }
}

}  // namespace
}  // namespace zorva::test
