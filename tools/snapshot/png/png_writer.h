// PNG files of 8-bit RGBA pictures, for the tools that save frames and for the tests' stored pictures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zorva::tools {

// An 8-bit RGBA, non-interlaced PNG of the picture: rows top first, `pitch` bytes apart, 4 bytes a pixel
// in the order R, G, B, A. Empty when zlib fails or a side is 0.
std::vector<uint8_t> EncodePng(const uint8_t* rgba, uint32_t width, uint32_t height, size_t pitch);

// Writes EncodePng's file; false with the reason in error.
bool WritePngFile(const std::string& path, const uint8_t* rgba, uint32_t width, uint32_t height, size_t pitch,
                  std::string* error);

}  // namespace zorva::tools
