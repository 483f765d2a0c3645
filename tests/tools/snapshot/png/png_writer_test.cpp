// The PNG writer's files, read back by libpng.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <vector>

#include "tools/snapshot/png/png_writer.h"

namespace {

// libpng's reading of a file in memory: RGBA rows top first; empty when libpng refuses it.
std::vector<uint8_t> Decode(const std::vector<uint8_t>& file, uint32_t* width, uint32_t* height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return {};
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
    *width = image.width;
    *height = image.height;
    return pixels;
}

// Every byte of a picture with all values of each channel, translucent pixels and padded rows comes back.
TEST(PngWriter, LibpngReadsBackEveryPixel) {
    for (const auto& [width, height, pitch] :
         {std::tuple<uint32_t, uint32_t, size_t>{256, 3, 1024}, {7, 5, 7 * 4 + 12}, {1, 1, 4}}) {
        std::vector<uint8_t> rgba(pitch * height, 0xEE);  // padding that must not show
        std::vector<uint8_t> expected;
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                uint8_t* p = &rgba[pitch * y + x * 4];
                p[0] = static_cast<uint8_t>(x);
                p[1] = static_cast<uint8_t>(255 - x);
                p[2] = static_cast<uint8_t>(x * 7 + y * 31);
                p[3] = static_cast<uint8_t>(y * 100 + x);
                expected.insert(expected.end(), p, p + 4);
            }
        const std::vector<uint8_t> file = zorva::tools::EncodePng(rgba.data(), width, height, pitch);
        uint32_t w = 0;
        uint32_t h = 0;
        const std::vector<uint8_t> decoded = Decode(file, &w, &h);
        ASSERT_FALSE(decoded.empty()) << width << "x" << height << ": libpng refused the file";
        EXPECT_EQ(w, width);
        EXPECT_EQ(h, height);
        EXPECT_EQ(decoded, expected) << width << "x" << height;
    }
}

// A changed byte anywhere in the image data is caught by the chunk's checksum.
TEST(PngWriter, DamagedDataFailsTheChecksum) {
    const uint8_t rgba[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    std::vector<uint8_t> file = zorva::tools::EncodePng(rgba, 2, 2, 8);
    ASSERT_GT(file.size(), 60u);
    file[8 + 25 + 10] ^= 0x01;  // inside IDAT's data, after the signature and the 25 bytes of IHDR
    uint32_t w = 0;
    uint32_t h = 0;
    EXPECT_TRUE(Decode(file, &w, &h).empty());
}

TEST(PngWriter, NothingForAnEmptyPicture) {
    const uint8_t rgba[4] = {};
    EXPECT_TRUE(zorva::tools::EncodePng(rgba, 0, 1, 4).empty());
    EXPECT_TRUE(zorva::tools::EncodePng(rgba, 1, 0, 4).empty());
    std::string error;
    EXPECT_FALSE(zorva::tools::WritePngFile("/nonexistent-folder/x.png", rgba, 1, 1, 4, &error));
    EXPECT_NE(error.find("/nonexistent-folder/x.png"), std::string::npos);
}

}  // namespace
