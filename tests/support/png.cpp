/*
 * Reads and writes PNG images for tests that compare rendered frames with stored golden pictures.
 * Pixels travel as an Image, four bytes each in red, green, blue, alpha order, whatever the PNG
 * held. Reading collects the compressed chunks, inflates them in one go and undoes the row
 * filters; writing is left to the snapshot tool's writer. The golden step reads the stored
 * picture, writes the new frame and a difference picture beside it, and never overwrites the
 * golden itself.
 */
#include "support/png.h"

#include "tools/snapshot/png/png_writer.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zorva::test {

namespace {

// Big-endian, as PNG stores its numbers: bytes 0, 0, 1, 2 give 258. Each byte is widened before
// its shift so that a high first byte can't land in an int's sign bit.
uint32_t Get32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

bool Fail(std::string* error, const std::string& why) {
    *error = why;
    return false;
}

// Picks whichever of left, above and upper left lies nearest to a + b - c. Ties go to a, then b,
// and the decoder must keep that order to match the encoder. With 50, 60, 40 the estimate is 70,
// the distances are 20, 10, 30, and b is returned.
int Paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

}  // namespace

// Red ends up in the top byte and alpha in the lowest. The caller keeps x and y inside the image.
uint32_t Image::At(uint32_t x, uint32_t y) const {
    const uint8_t* p = &rgba[(uint64_t{y} * width + x) * 4];
    return Get32(p);
}

bool WritePng(const std::string& path, const Image& image, std::string* error) {
    return zorva::tools::WritePngFile(path, image.rgba.data(), image.width, image.height,
                                      size_t{image.width} * 4, error);
}

bool ReadPng(const std::string& path, Image* image, std::string* error) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return Fail(error, "cannot read " + path);
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
    const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (bytes.size() < 8 || std::memcmp(bytes.data(), signature, 8) != 0)
        return Fail(error, path + " is no PNG");
    std::vector<uint8_t> idat;
    uint32_t width = 0, height = 0, channels = 0;
    // A chunk is a length, a type, the data and a checksum, so 12 bytes besides the data. The loop
    // condition also keeps the subtraction below from wrapping.
    for (size_t at = 8; at + 12 <= bytes.size();) {
        const uint32_t length = Get32(&bytes[at]);
        if (length > bytes.size() - at - 12) return Fail(error, path + ": a chunk runs past the end");
        const char* type = reinterpret_cast<const char*>(&bytes[at + 4]);
        const uint8_t* data = &bytes[at + 8];
        if (std::memcmp(type, "IHDR", 4) == 0) {
            if (length < 13) return Fail(error, path + ": short header");
            width = Get32(data);
            height = Get32(data + 4);
            if (data[8] != 8 || (data[9] != 6 && data[9] != 2) || data[12] != 0)
                return Fail(error, path + ": only 8-bit RGB(A), non-interlaced PNGs are read");
            channels = data[9] == 6 ? 4 : 3;
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            // One zlib stream may be split over several IDAT chunks, so they are joined before
            // inflating.
            idat.insert(idat.end(), data, data + length);
        }
        at += 12 + length;
    }
    // Also catches a file without a header chunk, whose size stays 0, and bounds the buffer before
    // it is allocated.
    if (width == 0 || height == 0 || width > 16384 || height > 16384) return Fail(error, path + ": bad size");
    const uint64_t stride = uint64_t{width} * channels;
    // Each row carries one filter byte ahead of its pixels.
    std::vector<uint8_t> raw((stride + 1) * height);
    uLongf rawSize = static_cast<uLongf>(raw.size());
    if (uncompress(raw.data(), &rawSize, idat.data(), static_cast<uLong>(idat.size())) != Z_OK ||
        rawSize != raw.size())
        return Fail(error, path + ": damaged image data");
    std::vector<uint8_t> prev(stride, 0), cur(stride);
    image->width = width;
    image->height = height;
    // Alpha starts opaque, and stays so for RGB files, which fill only three channels.
    image->rgba.assign(uint64_t{width} * height * 4, 0xFF);
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* line = &raw[y * (stride + 1)];
        const uint8_t filter = line[0];
        for (uint64_t i = 0; i < stride; ++i) {
            // The filters work on bytes already decoded; neighbours left of the row or above the
            // first one count as 0.
            const int a = i >= channels ? cur[i - channels] : 0;
            const int b = prev[i];
            const int c = i >= channels ? prev[i - channels] : 0;
            int v = line[1 + i];
            switch (filter) {
                case 0:
                    break;
                case 1:
                    v += a;
                    break;
                case 2:
                    v += b;
                    break;
                case 3:
                    v += (a + b) / 2;
                    break;
                case 4:
                    v += Paeth(a, b, c);
                    break;
                default:
                    return Fail(error, path + ": unknown row filter");
            }
            // Sums wrap at 256, as the filters require: 200 + 100 is stored as 44.
            cur[i] = static_cast<uint8_t>(v);
        }
        for (uint32_t x = 0; x < width; ++x)
            for (uint32_t k = 0; k < channels; ++k)
                image->rgba[(uint64_t{y} * width + x) * 4 + k] = cur[uint64_t{x} * channels + k];
        prev.swap(cur);
    }
    return true;
}

// Any value counts, even "0" or an empty one.
bool UpdatingGoldens() {
    return std::getenv("ZORVA_UPDATE_GOLDENS") != nullptr;
}

// Returns the number of changed pixels; a failed write shows only in error. For "a/b.png" it
// writes "a/b.new.png" and "a/b.diff.png".
uint64_t WriteGoldenCandidate(const std::string& goldenPath, const Image& frame, std::string* error) {
    const std::string stem =
        goldenPath.size() > 4 && goldenPath.compare(goldenPath.size() - 4, 4, ".png") == 0
            ? goldenPath.substr(0, goldenPath.size() - 4)
            : goldenPath;
    Image golden;
    std::string readError;
    // A golden that can't be read or has another size makes every pixel count as changed. Its
    // message goes to readError, so a missing golden isn't reported as an error.
    const bool comparable = ReadPng(goldenPath, &golden, &readError) && golden.width == frame.width &&
                            golden.height == frame.height;
    uint64_t changed = 0;
    Image diff = frame;
    for (uint32_t y = 0; y < frame.height; ++y)
        for (uint32_t x = 0; x < frame.width; ++x) {
            uint8_t* d = &diff.rgba[(size_t{y} * frame.width + x) * 4];
            const bool same = comparable && golden.At(x, y) == frame.At(x, y);
            if (same) {
                const uint8_t* g = &golden.rgba[(size_t{y} * frame.width + x) * 4];
                // Unchanged pixels are dimmed to a quarter so that the magenta of changed ones
                // stands out.
                d[0] = static_cast<uint8_t>(g[0] / 4);
                d[1] = static_cast<uint8_t>(g[1] / 4);
                d[2] = static_cast<uint8_t>(g[2] / 4);
            } else {
                d[0] = 0xFF;
                d[1] = 0x00;
                d[2] = 0xFF;
                ++changed;
            }
            d[3] = 0xFF;
        }
    const std::string newPath = stem + ".new.png", diffPath = stem + ".diff.png";
    bool written = WritePng(newPath, frame, error);
    written = written && WritePng(diffPath, diff, error);
    std::printf(
        "golden %s: %llu of %llu pixels changed%s; the frame is in %s, the difference in %s "
        "(the golden is left as it is: review, then replace it by hand)\n",
        goldenPath.c_str(), static_cast<unsigned long long>(changed),
        static_cast<unsigned long long>(uint64_t{frame.width} * frame.height),
        comparable ? "" : " (no golden of this size to compare)", newPath.c_str(), diffPath.c_str());
    std::fflush(stdout);
    if (!written && error && error->empty()) *error = "cannot write " + newPath;
    return changed;
}

// Counts pixels whose red, green and blue differences add up to more than 24; alpha is ignored.
// Differences of 8, 8, 8 pass, 9, 8, 8 count. b must be at least as wide and high as a.
size_t ChannelSumsApart(const Image& a, const Image& b) {
    size_t differ = 0;
    for (uint32_t y = 0; y < a.height; ++y)
        for (uint32_t x = 0; x < a.width; ++x) {
            int sum = 0;
            for (int shift : {8, 16, 24})
                sum += std::abs(int((a.At(x, y) >> shift) & 0xFF) - int((b.At(x, y) >> shift) & 0xFF));
            if (sum > 24) ++differ;
        }
    return differ;
}

}  // namespace zorva::test
