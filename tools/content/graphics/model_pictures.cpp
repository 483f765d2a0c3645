// The model import's pictures: a model's textures decoded from PNG or JPEG, brought to sides that are
// powers of two, and written back as PNG for the bank's build.
#include "tools/content/graphics/model_import_parts.h"

#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "tools/content/tool_files.h"

namespace zorva::tools::model_parts {
namespace {

bool SideIsPowerOfTwo(uint32_t v) {
    // v & (v - 1) clears the lowest set bit, which leaves zero when there was just one: 64 & 63 is
    // 0, but 96 & 95 is 64. Zero would pass that test, so it is ruled out first.
    return v != 0 && (v & (v - 1)) == 0;
}

// The largest power of two not above v, held to 1024: 700 gives 512 and 3000 gives 1024. The cap
// also keeps p * 2 from overflowing for a huge v.
uint32_t FloorPowerOfTwo(uint32_t v) {
    uint32_t p = 1;
    while (p * 2 <= v && p < 1024)
        p *= 2;
    return p;
}

struct JpegFailure {
    // Must stay the first member: JpegExit is handed a pointer to the manager and casts it to the
    // whole struct.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// Replaces libjpeg's own error_exit, which ends the process. libjpeg expects this handler not to
// return, so it stores the text and jumps back to DecodeJpeg.
void JpegExit(j_common_ptr info) {
    auto* failure = reinterpret_cast<JpegFailure*>(info->err);
    (*info->err->format_message)(info, failure->message);
    std::longjmp(failure->jump, 1);
}

// Kept out of the function that calls setjmp, so that nothing with a destructor lives across the jump.
bool DecodeJpeg(const uint8_t* bytes, size_t size, std::vector<uint8_t>* rgb, uint32_t* width,
                uint32_t* height, char* message) {
    jpeg_decompress_struct info;
    JpegFailure failure;
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = JpegExit;
    failure.message[0] = 0;
    // Armed before the first call on the decompressor, since any of them may report an error
    // through JpegExit. Control then comes back here with a nonzero value.
    if (setjmp(failure.jump)) {
        jpeg_destroy_decompress(&info);
        std::snprintf(message, JMSG_LENGTH_MAX, "%s", failure.message);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    // Set after jpeg_read_header, which fills in the default, and before jpeg_start_decompress,
    // which acts on it. The buffer below counts on three bytes a texel, for a grey picture too.
    info.out_color_space = JCS_RGB;
    // Checked on the header alone, before anything is sized by it: the largest picture let through
    // needs 4096 * 4096 * 3 = 50,331,648 bytes.
    if (info.image_width == 0 || info.image_height == 0 || info.image_width > 4096 ||
        info.image_height > 4096) {
        jpeg_destroy_decompress(&info);
        std::snprintf(message, JMSG_LENGTH_MAX, "a picture of 1 to 4096 texels a side");
        return false;
    }
    jpeg_start_decompress(&info);
    *width = info.output_width;
    *height = info.output_height;
    rgb->resize(size_t{*width} * *height * 3);
    // jpeg_read_scanlines moves output_scanline on, which both picks the next row's place in the
    // buffer and ends the loop.
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = rgb->data() + size_t{info.output_scanline} * *width * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

bool ReadJpegImage(const uint8_t* bytes, size_t size, ArgbImage* image, std::string* why) {
    std::vector<uint8_t> rgb;
    uint32_t width = 0, height = 0;
    char message[JMSG_LENGTH_MAX];
    if (!DecodeJpeg(bytes, size, &rgb, &width, &height, message))
        return Fail(why, std::string("not a JPEG libjpeg reads (") + message + ")");
    image->width = width;
    image->height = height;
    image->texels.resize(size_t{width} * height);
    // JPEG has no alpha, so each texel is made opaque: the bytes 12 34 56 (hex) become 0xFF123456.
    for (size_t i = 0; i < image->texels.size(); ++i)
        image->texels[i] =
            0xFF000000u | uint32_t{rgb[3 * i]} << 16 | uint32_t{rgb[3 * i + 1]} << 8 | rgb[3 * i + 2];
    return true;
}

}  // namespace

// The picture brought to sides that are powers of two up to 1024: each texel the mean of the source
// texels it covers.
ArgbImage ToPowerOfTwo(const ArgbImage& in) {
    if (SideIsPowerOfTwo(in.width) && SideIsPowerOfTwo(in.height) && in.width <= 1024 && in.height <= 1024)
        return in;
    ArgbImage out;
    out.width = FloorPowerOfTwo(in.width);
    out.height = FloorPowerOfTwo(in.height);
    out.texels.resize(size_t{out.width} * out.height);
    for (uint32_t y = 0; y < out.height; ++y) {
        // Row y covers source rows y0 up to, not including, y1, and y1 is the next row's y0, so no
        // source row is skipped or counted twice. A side of 3 shrinks to 2: texel 0 covers source
        // texel 0, and texel 1 covers 1 and 2. The products are taken in 64 bits so they cannot
        // wrap, and max keeps the range from being empty, so n below is never zero.
        const uint32_t y0 = static_cast<uint32_t>(uint64_t{y} * in.height / out.height);
        const uint32_t y1 = std::max(y0 + 1, static_cast<uint32_t>(uint64_t{y + 1} * in.height / out.height));
        for (uint32_t x = 0; x < out.width; ++x) {
            const uint32_t x0 = static_cast<uint32_t>(uint64_t{x} * in.width / out.width);
            const uint32_t x1 =
                std::max(x0 + 1, static_cast<uint32_t>(uint64_t{x + 1} * in.width / out.width));
            uint64_t sum[4] = {0, 0, 0, 0};
            for (uint32_t sy = y0; sy < y1; ++sy)
                for (uint32_t sx = x0; sx < x1; ++sx) {
                    const uint32_t t = in.texels[size_t{sy} * in.width + sx];
                    for (int c = 0; c < 4; ++c)
                        sum[c] += (t >> (8 * c)) & 0xFF;
                }
            const uint64_t n = uint64_t{y1 - y0} * (x1 - x0);
            uint32_t texel = 0;
            // Adding n / 2 rounds to the nearest value instead of down: a sum of 5 over 2 texels
            // gives 3. Alpha is averaged like the colours, and each channel returns to the bits it
            // came from.
            for (int c = 0; c < 4; ++c)
                texel |= static_cast<uint32_t>((sum[c] + n / 2) / n) << (8 * c);
            out.texels[size_t{y} * out.width + x] = texel;
        }
    }
    return out;
}

// A 64 x 64 magenta and grey checker: the stand-in for a picture that cannot be had, plain to see.
ArgbImage CheckerImage() {
    ArgbImage image;
    image.width = image.height = 64;
    image.texels.resize(64 * 64);
    // Squares are 8 texels wide: (0, 0) is grey, (8, 0) magenta and (8, 8) grey again, all opaque.
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x)
            image.texels[y * 64 + x] = ((x / 8 + y / 8) & 1) ? 0xFFFF00FFu : 0xFF404040u;
    return image;
}

// PNG or JPEG bytes as a picture; false with the reason for anything else.
bool DecodePicture(const uint8_t* bytes, size_t size, ArgbImage* image, std::string* why) {
    // The leading bytes decide the format, not a file name. Each size test comes first, so that
    // short input is not read past its end.
    static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size >= 8 && std::memcmp(bytes, kPng, 8) == 0) return ReadPngImageMemory(bytes, size, image, why);
    if (size >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF)
        return ReadJpegImage(bytes, size, image, why);
    return Fail(why, "neither PNG nor JPEG");
}

bool WritePng(const ArgbImage& image, std::vector<uint8_t>* out) {
    std::vector<uint8_t> rgba(image.texels.size() * 4);
    for (size_t i = 0; i < image.texels.size(); ++i) {
        const uint32_t t = image.texels[i];
        // A texel holds alpha in its top byte, while PNG_FORMAT_RGBA wants the bytes in the order
        // red, green, blue, alpha: 0x80112233 is stored as 11 22 33 80.
        rgba[4 * i] = static_cast<uint8_t>(t >> 16);
        rgba[4 * i + 1] = static_cast<uint8_t>(t >> 8);
        rgba[4 * i + 2] = static_cast<uint8_t>(t);
        rgba[4 * i + 3] = static_cast<uint8_t>(t >> 24);
    }
    png_image png;
    // libpng's simplified interface needs the struct zeroed and its version set before use.
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = image.width;
    png.height = image.height;
    png.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // With no buffer this call just reports the size the PNG needs; the second call writes into a
    // buffer of that size. The row stride of 0 means tightly packed rows.
    if (!png_image_write_to_memory(&png, nullptr, &size, 0, rgba.data(), 0, nullptr)) return false;
    out->resize(size);
    return png_image_write_to_memory(&png, out->data(), &size, 0, rgba.data(), 0, nullptr) != 0;
}

}  // namespace zorva::tools::model_parts
