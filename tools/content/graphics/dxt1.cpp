/*
 * Turns PNG pictures into DXT1 texture records. BuildDxt1Texture drives the rest: it checks the
 * description, reads the picture, halves it down to 1 x 1, encodes each level on its own and hangs
 * the blocks in an XmbTree as 16-bit words. The encoder takes 4 x 4 texels at a time, picks two
 * end colours along the block's main colour axis and then the nearest palette entry for each
 * texel. The functions share no state, and those that take an error pointer write through it
 * unchecked, so it must not be null.
 */
#include "tools/content/graphics/dxt1.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "tools/content/tool_files.h"

namespace zorva::tools {

namespace {

// Signed channels, so that differences between two colours can go below zero.
struct Rgb {
    int r, g, b;
};

Rgb Channels(uint32_t argb) {
    return {int((argb >> 16) & 0xFF), int((argb >> 8) & 0xFF), int(argb & 0xFF)};
}

// Scales each channel to its field with rounding: a red of 200 gives 200 * 31 / 255 = 24.3, stored
// as 24, which From565 expands to 198.
uint16_t To565(float r, float g, float b) {
    auto q = [](float v, int max) { return std::clamp(int(std::lround(v * max / 255.0f)), 0, max); };
    return static_cast<uint16_t>(q(r, 31) << 11 | q(g, 63) << 5 | q(b, 31));
}

// The 8-bit colour a decoder gives a 5:6:5 colour: each field's top bits repeated into its low bits.
Rgb From565(uint16_t c) {
    // Repeating the top bits makes the ends of the range exact: a field of 31 becomes 248 | 7 =
    // 255 and 0 stays 0.
    const int r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
    return {r << 3 | r >> 2, g << 2 | g >> 4, b << 3 | b >> 2};
}

// Squared distance; it is only compared, so no root is needed.
int Distance(const Rgb& a, const Rgb& b) {
    const int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
    return dr * dr + dg * dg + db * db;
}

// Writes the 8 bytes of one block: two end colours, then sixteen 2-bit indices. The ends are
// colours of actual texels, not points computed on the axis.
void EncodeBlock(const std::array<Rgb, 16>& texels, uint8_t* out) {
    // The end colours: the extremes of the texels along their main axis of spread.
    float mean[3] = {};
    for (const Rgb& t : texels) {
        mean[0] += t.r;
        mean[1] += t.g;
        mean[2] += t.b;
    }
    for (float& m : mean)
        m /= 16.0f;
    // The upper triangle of the symmetric covariance matrix: rr, rg, rb, gg, gb, bb. The sums are
    // not divided by 16, since only the direction of the axis matters.
    float cov[6] = {};
    for (const Rgb& t : texels) {
        const float d[3] = {t.r - mean[0], t.g - mean[1], t.b - mean[2]};
        cov[0] += d[0] * d[0], cov[1] += d[0] * d[1], cov[2] += d[0] * d[2];
        cov[3] += d[1] * d[1], cov[4] += d[1] * d[2], cov[5] += d[2] * d[2];
    }
    // Start from the row of the channel that spreads most: a fixed start such as grey can be at right
    // angles to the spread (red against blue) and would never leave it.
    const float rows[3][3] = {{cov[0], cov[1], cov[2]}, {cov[1], cov[3], cov[4]}, {cov[2], cov[4], cov[5]}};
    const int widest = cov[0] >= cov[3] && cov[0] >= cov[5] ? 0 : cov[3] >= cov[5] ? 1 : 2;
    float axis[3] = {rows[widest][0], rows[widest][1], rows[widest][2]};
    // The widest channel's row is all zero only when no channel varies, that is, in a block of one
    // colour.
    if (axis[0] == 0.0f && axis[1] == 0.0f && axis[2] == 0.0f) axis[0] = axis[1] = axis[2] = 1.0f;
    // Power iteration: multiplying by the matrix again and again turns the axis towards the
    // direction of greatest spread. Scaling it back to length 1 each round keeps the numbers from
    // growing, and the break comes before a division by almost zero.
    for (int i = 0; i < 8; ++i) {
        const float x = cov[0] * axis[0] + cov[1] * axis[1] + cov[2] * axis[2];
        const float y = cov[1] * axis[0] + cov[3] * axis[1] + cov[4] * axis[2];
        const float z = cov[2] * axis[0] + cov[4] * axis[1] + cov[5] * axis[2];
        const float length = std::sqrt(x * x + y * y + z * z);
        if (length < 1e-6f) break;  // one colour: any axis serves
        axis[0] = x / length, axis[1] = y / length, axis[2] = z / length;
    }
    float low = 1e30f, high = -1e30f;
    Rgb lowTexel = texels[0], highTexel = texels[0];
    for (const Rgb& t : texels) {
        const float p = (t.r - mean[0]) * axis[0] + (t.g - mean[1]) * axis[1] + (t.b - mean[2]) * axis[2];
        if (p < low) low = p, lowTexel = t;
        if (p > high) high = p, highTexel = t;
    }
    uint16_t c0 = To565(float(highTexel.r), float(highTexel.g), float(highTexel.b));
    uint16_t c1 = To565(float(lowTexel.r), float(lowTexel.g), float(lowTexel.b));
    // In DXT1 the order of the end colours selects the mode: the first must be the greater for
    // four colours. The indices are worked out after the swap, so they need no correction.
    if (c0 < c1) std::swap(c0, c1);
    // Stays 0 when the ends are equal. A decoder then uses the three-colour mode, where index 3
    // means transparent black, so other indices would not be harmless.
    uint32_t indices = 0;
    if (c0 != c1) {
        // Four colours (the first end colour greater): the two ends and the two thirds between them.
        const Rgb a = From565(c0), b = From565(c1);
        // Built from the expanded colours, so texels are matched against what a decoder shows.
        // Reds of 255 and 0 give thirds of 170 and 85.
        const Rgb palette[4] = {a,
                                b,
                                {(2 * a.r + b.r) / 3, (2 * a.g + b.g) / 3, (2 * a.b + b.b) / 3},
                                {(a.r + 2 * b.r) / 3, (a.g + 2 * b.g) / 3, (a.b + 2 * b.b) / 3}};
        for (uint32_t i = 0; i < 16; ++i) {
            uint32_t best = 0;
            for (uint32_t k = 1; k < 4; ++k)
                if (Distance(texels[i], palette[k]) < Distance(texels[i], palette[best])) best = k;
            // Texel 0 takes the lowest bits. Texel 5, the second of the second row, takes bits 10
            // and 11, which end up in out[5].
            indices |= best << (2 * i);
        }
    }
    // Equal end colours: every index 0 gives the one colour.
    out[0] = static_cast<uint8_t>(c0), out[1] = static_cast<uint8_t>(c0 >> 8);
    out[2] = static_cast<uint8_t>(c1), out[3] = static_cast<uint8_t>(c1 >> 8);
    for (int i = 0; i < 4; ++i)
        out[4 + i] = static_cast<uint8_t>(indices >> (8 * i));
}

}  // namespace

std::vector<uint8_t> EncodeDxt1(const ArgbImage& image) {
    std::vector<uint8_t> blocks;
    // An image without texels, or with fewer than its sides promise, gives an empty result.
    if (image.width == 0 || image.height == 0 || image.texels.size() < size_t{image.width} * image.height)
        return blocks;
    // Rounded up, so a partly covered block still counts: 5 x 3 texels need 2 x 1 blocks, 16
    // bytes.
    const uint32_t across = (image.width + 3) / 4, down = (image.height + 3) / 4;
    blocks.resize(size_t{across} * down * 8);
    for (uint32_t by = 0; by < down; ++by)
        for (uint32_t bx = 0; bx < across; ++bx) {
            std::array<Rgb, 16> texels;
            for (uint32_t y = 0; y < 4; ++y)
                for (uint32_t x = 0; x < 4; ++x) {
                    const uint32_t sx = std::min(bx * 4 + x, image.width - 1);
                    const uint32_t sy = std::min(by * 4 + y, image.height - 1);
                    texels[y * 4 + x] = Channels(image.texels[size_t{sy} * image.width + sx]);
                }
            EncodeBlock(texels, &blocks[(size_t{by} * across + bx) * 8]);
        }
    return blocks;
}

// Both sides must be at least 1, as the clamps below subtract 1 from them. Alpha is averaged like
// the colours. An odd side loses its last column or row: 5 texels become 2, made from the first 4.
ArgbImage HalveImage(const ArgbImage& image) {
    ArgbImage half;
    half.width = std::max(1u, image.width / 2);
    half.height = std::max(1u, image.height / 2);
    half.texels.resize(size_t{half.width} * half.height);
    for (uint32_t y = 0; y < half.height; ++y)
        for (uint32_t x = 0; x < half.width; ++x) {
            uint32_t sum[4] = {};
            for (uint32_t dy = 0; dy < 2; ++dy)
                for (uint32_t dx = 0; dx < 2; ++dx) {
                    const uint32_t sx = std::min(2 * x + dx, image.width - 1);
                    const uint32_t sy = std::min(2 * y + dy, image.height - 1);
                    const uint32_t t = image.texels[size_t{sy} * image.width + sx];
                    for (uint32_t c = 0; c < 4; ++c)
                        sum[c] += (t >> (8 * c)) & 0xFF;
                }
            uint32_t texel = 0;
            // Adding 2 rounds to nearest: 1 + 2 + 2 + 2 = 7 gives 2. The largest sum, 1020, gives
            // 255, so no channel spills into the next.
            for (uint32_t c = 0; c < 4; ++c)
                texel |= ((sum[c] + 2) / 4) << (8 * c);
            half.texels[size_t{y} * half.width + x] = texel;
        }
    return half;
}

std::vector<ArgbImage> MipChain(const ArgbImage& image) {
    std::vector<ArgbImage> levels;
    if (image.width == 0 || image.height == 0) return levels;
    levels.push_back(image);
    // The longer side decides the number of levels: 8 x 2 gives 8 x 2, 4 x 1, 2 x 1 and 1 x 1.
    while (levels.back().width > 1 || levels.back().height > 1)
        levels.push_back(HalveImage(levels.back()));
    return levels;
}

bool ReadPngImageMemory(const uint8_t* bytes, size_t size, ArgbImage* image, std::string* error) {
    // libpng's simplified interface needs the structure zeroed and its version set before the
    // first call.
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, bytes, size)) {
        *error = std::string("not a PNG libpng reads (") + png.message + ")";
        return false;
    }
    // Asks libpng to convert to four 8-bit channels. It has to be set before PNG_IMAGE_SIZE, which
    // depends on it.
    png.format = PNG_FORMAT_RGBA;
    if (png.width == 0 || png.height == 0 || png.width > 4096 || png.height > 4096) {
        // Only this early exit frees the reader by hand; libpng releases it itself when begin
        // fails and when finish_read returns.
        png_image_free(&png);
        *error = "a picture of 1 to 4096 texels a side";
        return false;
    }
    std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, rgba.data(), 0, nullptr)) {
        *error = png.message;
        return false;
    }
    image->width = png.width;
    image->height = png.height;
    image->texels.resize(size_t{png.width} * png.height);
    for (size_t i = 0; i < image->texels.size(); ++i) {
        const uint8_t* p = &rgba[4 * i];
        image->texels[i] = uint32_t{p[3]} << 24 | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
    }
    return true;
}

bool ReadPngImage(const std::string& path, ArgbImage* image, std::string* error) {
    std::vector<uint8_t> file;
    if (!ReadWholeFile(path, &file, error)) return false;
    std::string why;
    if (!ReadPngImageMemory(file.data(), file.size(), image, &why)) {
        *error = path + ": " + why;
        return false;
    }
    return true;
}

namespace {

XmbTree U32Field(const char* name, uint32_t value) {
    XmbTree t;
    t.name = name;
    t.type = kXmbUInt32;
    t.bits = value;
    return t;
}

// A power of two has a single bit set, which v - 1 clears: 8 & 7 is 0, but 12 & 11 is 8.
bool IsPowerOfTwo(uint32_t v) {
    return v != 0 && (v & (v - 1)) == 0;
}

}  // namespace

bool BuildDxt1Texture(const JsonValue& description, const std::string& baseDir, XmbTree* record,
                      std::string* error) {
    const JsonValue* png = description.Find("png");
    const JsonValue* name = description.Find("name");
    if (!description.Is(JsonValue::Kind::kObject) || !png || !png->Is(JsonValue::Kind::kString) || !name ||
        !name->Is(JsonValue::Kind::kString)) {
        *error = "a texture is {\"png\": path, \"name\": \"0x...\"}";
        return false;
    }
    uint64_t hash = 0;
    const std::string& hex = name->text;
    // Strict enough that stoull below cannot throw: there is at least one digit, nothing but
    // digits, and no more than 16 of them, which fit 64 bits.
    if (hex.size() < 3 || hex.size() > 18 || hex.compare(0, 2, "0x") != 0 ||
        hex.find_first_not_of("0123456789abcdefABCDEF", 2) != std::string::npos) {
        *error = "\"name\" is a 64-bit hash written 0x and 1 to 16 hexadecimal digits";
        return false;
    }
    hash = std::stoull(hex.substr(2), nullptr, 16);
    std::filesystem::path path(png->text);
    if (path.is_relative()) path = std::filesystem::path(baseDir) / path;
    ArgbImage image;
    if (!ReadPngImage(path.string(), &image, error)) return false;
    if (!IsPowerOfTwo(image.width) || !IsPowerOfTwo(image.height) || image.width > 1024 ||
        image.height > 1024) {
        *error = path.string() + ": a colour map's sides are powers of two up to 1024";
        return false;
    }
    const std::vector<ArgbImage> chain = MipChain(image);
    *record = XmbTree::Object("Record", "oxGfxTexture");
    record->Add(U32Field("FourCC", 0x54584554));  // "TEXT"
    record->Add(XmbTree::UInt64("Name", hash));
    record->Add(U32Field("Width", image.width));
    record->Add(U32Field("Height", image.height));
    record->Add(U32Field("Depth", 0));
    record->Add(U32Field("Levels", static_cast<uint32_t>(chain.size())));
    record->Add(U32Field("Format", 11));  // DXT1
    record->Add(U32Field("Type", 1));     // a 2-D texture
    record->Add(U32Field("Pool", 1));
    record->Add(U32Field("Usage", 0));
    record->Add(U32Field("Factor", 0));
    // Add's reference lasts until the next Add to the same node, so "Data" is the last field added
    // to the record while `levels` is in use.
    XmbTree& levels = record->Add(XmbTree::Array("Data", kXmbObject, "oxGfxTexture::Level"));
    for (const ArgbImage& level : chain) {
        const std::vector<uint8_t> blocks = EncodeDxt1(level);
        XmbTree element;
        element.layout = "oxGfxTexture::Level";
        XmbTree& words = element.Add(XmbTree::Array("Data16", kXmbUInt16));
        for (size_t i = 0; i + 1 < blocks.size(); i += 2) {
            XmbTree word;
            word.type = kXmbUInt16;
            // Joins the bytes low first, so 34 12 becomes 0x1234. The tree holds numbers, and the
            // image writer decides their byte order.
            word.bits = uint32_t{blocks[i]} | uint32_t{blocks[i + 1]} << 8;
            words.Add(std::move(word));
        }
        // Added after the words are filled, because this Add may move the children and end the
        // life of `words`.
        element.Add(XmbTree::Array("Data32", kXmbUInt32));
        levels.Add(std::move(element));
    }
    return true;
}

}  // namespace zorva::tools
