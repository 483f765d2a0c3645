// Reading and writing 8-bit RGBA PNG images, for tests that compare frames with stored pictures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zorva::test {

struct Image {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;  // rows top first, 4 bytes a pixel

    uint32_t At(uint32_t x, uint32_t y) const;  // 0xRRGGBBAA
};

// The pixels of two frames of one size whose red, green and blue differ by more than 24 in all.
size_t ChannelSumsApart(const Image& a, const Image& b);

// One channel of a pixel as Image::At gives it (0xRRGGBBAA).
inline int PixelRed(uint32_t rgba) {
    return int(rgba >> 24);
}
inline int PixelGreen(uint32_t rgba) {
    return int((rgba >> 16) & 0xff);
}
inline int PixelBlue(uint32_t rgba) {
    return int((rgba >> 8) & 0xff);
}

// Writes an 8-bit RGBA, non-interlaced PNG; false with the reason when the file cannot be written.
bool WritePng(const std::string& path, const Image& image, std::string* error);
// Reads an 8-bit RGBA or RGB, non-interlaced PNG (every row filter); false with the reason otherwise.
bool ReadPng(const std::string& path, Image* image, std::string* error);

// Golden pictures are never re-blessed by the code they check. With ZORVA_UPDATE_GOLDENS set, a test
// calls this instead of comparing: beside the golden <stem>.png it writes <stem>.new.png (the frame) and
// <stem>.diff.png (the golden dimmed, every changed pixel magenta), and prints how many pixels changed, so
// that replacing the golden is a change somebody reviews. The count of changed pixels (all of them when
// the golden cannot be read or its size differs); error says what could not be written.
uint64_t WriteGoldenCandidate(const std::string& goldenPath, const Image& frame, std::string* error);
bool UpdatingGoldens();  // ZORVA_UPDATE_GOLDENS is set

}  // namespace zorva::test
