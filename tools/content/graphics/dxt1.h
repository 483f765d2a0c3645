// DXT1 (BC1) colour maps: images compressed into 4 x 4 blocks of two 5:6:5 end colours and sixteen 2-bit
// indices, with the mip chain the texture records carry.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/content/data/xmb_tree.h"
#include "tools/content/json.h"

namespace zorva::tools {

// An image of 0xAARRGGBB texels, row by row, top row first.
struct ArgbImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint32_t> texels;
};

// The opaque DXT1 blocks of the image, block rows top first, 8 bytes a block (little-endian end colours,
// the first greater than the second, then one byte of indices a texel row, the leftmost texel in the low
// bits). Blocks over the image's right or bottom edge repeat its last column or row. Alpha is dropped.
std::vector<uint8_t> EncodeDxt1(const ArgbImage& image);

// The image halved (each texel the rounded mean of a 2 x 2 square; a side of 1 stays 1).
ArgbImage HalveImage(const ArgbImage& image);

// The image and its halvings down to 1 x 1: level 0 first.
std::vector<ArgbImage> MipChain(const ArgbImage& image);

// Reads a PNG file (any colour type libpng reads) as 0xAARRGGBB texels. False with a message.
bool ReadPngImage(const std::string& path, ArgbImage* image, std::string* error);
// The same for PNG bytes in memory; the message does not name a file.
bool ReadPngImageMemory(const uint8_t* bytes, size_t size, ArgbImage* image, std::string* error);

// The texture record of a DXT1 colour map with its whole mip chain: {"png": path, "name": "0x..."}, the
// picture's sides powers of two from 1 to 1024, the record named by the 64-bit hash. The path is taken
// from baseDir when relative. False with a message.
bool BuildDxt1Texture(const JsonValue& description, const std::string& baseDir, XmbTree* record,
                      std::string* error);

}  // namespace zorva::tools
