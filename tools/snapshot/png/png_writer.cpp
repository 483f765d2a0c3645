#include "tools/snapshot/png/png_writer.h"

#include <zlib.h>

#include <cstdio>

namespace zorva::tools {

namespace {

void PngPut32(std::vector<uint8_t>& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8)
        out.push_back(static_cast<uint8_t>(v >> s));
}

void PngChunk(std::vector<uint8_t>& out, const char* type, const uint8_t* data, size_t size) {
    PngPut32(out, static_cast<uint32_t>(size));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data, data + size);
    PngPut32(out, static_cast<uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

}  // namespace

std::vector<uint8_t> EncodePng(const uint8_t* rgba, uint32_t width, uint32_t height, size_t pitch) {
    if (width == 0 || height == 0 || rgba == nullptr) return {};
    // Every row with filter 0 (none): the pictures are frames, and zlib alone makes them small enough. Its
    // fastest level: a walk keeps dozens of frames that are read once and thrown away, and the best level
    // took five times as long (14 ms against 2.7 ms a 640x360 frame) for files a quarter smaller.
    const size_t rowBytes = size_t{width} * 4;
    std::vector<uint8_t> raw;
    raw.reserve((rowBytes + 1) * height);
    for (uint32_t y = 0; y < height; ++y) {
        raw.push_back(0);
        const uint8_t* row = rgba + pitch * y;
        raw.insert(raw.end(), row, row + rowBytes);
    }
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> packed(packedSize);
    if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), Z_BEST_SPEED) !=
        Z_OK)
        return {};
    packed.resize(packedSize);
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    PngPut32(header, width);
    PngPut32(header, height);
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, filters of method 0, no interlace
    PngChunk(out, "IHDR", header.data(), header.size());
    PngChunk(out, "IDAT", packed.data(), packed.size());
    PngChunk(out, "IEND", nullptr, 0);
    return out;
}

bool WritePngFile(const std::string& path, const uint8_t* rgba, uint32_t width, uint32_t height, size_t pitch,
                  std::string* error) {
    const std::vector<uint8_t> bytes = EncodePng(rgba, width, height, pitch);
    if (bytes.empty()) {
        *error = "cannot encode a " + std::to_string(width) + "x" + std::to_string(height) + " picture";
        return false;
    }
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        *error = "cannot write " + path;
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (std::fclose(f) != 0 || !written) {
        *error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace zorva::tools
