/*
 * Takes screenshots in two ways, chosen by the message's mode. A normal shot copies the back
 * buffer into a lockable surface and writes it to a TGA file. A high-resolution shot draws the
 * frame once per jitter sample for each tile, with the projection offset passed through
 * g_GfxCaptureState, and averages the samples. Each tile waits as raw floats in a temporary file
 * until all are read back and interleaved into one large image. Both ways end in WriteTga, and the
 * capturing functions return 0 for success and 1 for failure.
 */
#include "engine/render/core/device/screenshot.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "engine/platform/math/gameplay_math.h"
#include "engine/render/core/library/gfxlog.h"
#include "engine/render/core/resources/resource.h"

using namespace compat::gfx;

oxGfxScreenShotMessage* g_GfxScreenState = nullptr;
oxGfxCaptureState g_GfxCaptureState;
void (*g_GfxCaptureDrawFrame)() = nullptr;
void (*g_GfxScreenShotWritten)(const char* path) = nullptr;

void oxGfxCreateScreenState() {
    // A second call keeps the existing message and whatever was set in it.
    if (!g_GfxScreenState) g_GfxScreenState = new oxGfxScreenShotMessage;
}

void oxGfxDestroyScreenState() {
    delete g_GfxScreenState;
    g_GfxScreenState = nullptr;
}

namespace {

constexpr uint32_t kShotJitterSeed = 3568;
constexpr uint32_t kShotCandidates = 1000;
constexpr size_t kShotTgaHeader = 18;

// The text of a fixed-size field, which may lack its terminator.
std::string ShotText(const char* text, size_t size) {
    return std::string(text, strnlen(text, size));
}

// Memory for n elements, or null (no exception) when it cannot be had.
template <class T>
std::unique_ptr<T[]> ShotAllocate(size_t n) {
    // The elements of a plain number type start uninitialised, so the caller must write them
    // before reading; CaptureHiRes zeroes its sums at the start of each tile.
    return std::unique_ptr<T[]>(new (std::nothrow) T[n]);
}

// Releases a surface on every path out of a scope.
struct ShotSurface {
    // One owned reference, or null for nothing to release. A copy of this struct would release the
    // same reference again, so it stays in the scope that made it.
    ISurface* surface = nullptr;
    ~ShotSurface() {
        if (surface) surface->Release();
    }
};

}  // namespace

// ---- The message ------------------------------------------------------------------------------------------

std::string oxGfxScreenShotMessage::TgaPath() const {
    std::string base = ShotText(name, sizeof name);
    // Cuts at the first dot, not the last: "run1.5.bmp" gives "run1.tga".
    if (const size_t dot = base.find('.'); dot != std::string::npos) base.resize(dot);
    return ShotText(folder, sizeof folder) + "/" + base + ".tga";
}

std::string oxGfxScreenShotMessage::TilePath(uint32_t tile) const {
    // The name depends only on folder and tile number (tile 3 is HRFB3.hrs), so a shot must be
    // composed before another one starts in the same folder.
    return ShotText(folder, sizeof folder) + "/HRFB" + std::to_string(tile) + ".hrs";
}

uint32_t oxGfxScreenShotMessage::WriteTga(uint32_t imageWidth, uint32_t imageHeight, uint32_t pitch,
                                          const uint8_t* data, uint32_t bytesPerPixel) const {
    const std::string path = TgaPath();
    // The TGA header stores each side in 16 bits, and the row loop copies three bytes from each
    // pixel. Null data passes only for an image with a zero side.
    if (imageWidth > 0xFFFF || imageHeight > 0xFFFF || bytesPerPixel < 3 ||
        (!data && imageWidth && imageHeight)) {
        oxGfxLogPrintf(kGfxLogError,
                       "oxGfxScreenShotMessage::WriteTga : can't write %s: a %ux%u image does not fit",
                       path.c_str(), imageWidth, imageHeight);
        return 1;
    }
    // The image goes to a file of its own first and takes the shot's name only once complete: a full disk
    // or a failing write leaves no partial picture behind.
    const std::string partial = path + ".part";
    std::FILE* file = std::fopen(partial.c_str(), "wb");
    if (!file) {
        oxGfxLogPrintf(kGfxLogError, "oxGfxScreenShotMessage::WriteTga : can't create %s (%s)", path.c_str(),
                       std::strerror(errno));
        return 1;
    }
    // Sizes go in low byte first: a width of 1920 (0x780) becomes 0x80, 0x07. The bytes left at
    // zero include the descriptor, whose zero origin bits mean that the first stored row is the
    // bottom one.
    uint8_t header[kShotTgaHeader] = {};
    header[2] = 2;  // uncompressed true colour
    header[12] = uint8_t(imageWidth & 0xFF);
    header[13] = uint8_t(imageWidth >> 8);
    header[14] = uint8_t(imageHeight & 0xFF);
    header[15] = uint8_t(imageHeight >> 8);
    header[16] = 24;
    bool ok = std::fwrite(header, 1, sizeof header, file) == sizeof header;
    // Bottom row first; each pixel keeps its first three bytes (blue, green, red).
    std::vector<uint8_t> row(size_t(imageWidth) * 3);
    // The input has its top row first, so y counts down from imageHeight - 1 to 0. The test comes
    // before the decrement, so a height of 0 writes no rows and the unsigned counter stays in
    // range inside the body.
    for (uint32_t y = imageHeight; ok && y-- > 0;) {
        const uint8_t* in = data + size_t(y) * pitch;
        for (uint32_t x = 0; x < imageWidth; ++x, in += bytesPerPixel)
            std::memcpy(&row[size_t(x) * 3], in, 3);
        ok = std::fwrite(row.data(), 1, row.size(), file) == row.size();
    }
    // The call stands left of && so that it runs even after a failed write; the same order below
    // makes sure the file is always closed. errno is saved in between because closing may change
    // it.
    ok = std::fflush(file) == 0 && ok;
    const int savedErrno = errno;
    ok = std::fclose(file) == 0 && ok;
    // Renaming waits for a successful close, since a close can still report a write error.
    if (ok) ok = std::rename(partial.c_str(), path.c_str()) == 0;
    if (!ok) {
        std::remove(partial.c_str());
        oxGfxLogPrintf(kGfxLogError, "oxGfxScreenShotMessage::WriteTga : can't write %s (%s)", path.c_str(),
                       std::strerror(savedErrno ? savedErrno : errno));
        return 1;
    }
    return 0;
}

uint32_t oxGfxScreenShotMessage::Capture() {
    switch (mode) {
        case kModeNormal:
        case kModeNormalToo: {
            // Only a normal shot that was written reaches the callback; a high-resolution shot
            // does not report through it. A mode not listed here takes no shot and still returns
            // 0.
            const uint32_t result = CaptureBackBuffer(*this, oxGfxResourceDevice());
            if (result == 0 && g_GfxScreenShotWritten) g_GfxScreenShotWritten(TgaPath().c_str());
            return result;
        }
        case kModeHiRes:
            return CaptureHiRes();
        default:
            return 0;
    }
}

// ---- The back buffer --------------------------------------------------------------------------------------

ISurface* GetFrameBuffer(IDevice* device) {
    if (!device) return nullptr;
    ShotSurface back;
    if (Failed(device->GetBackBuffer(0, 0, BackBufferType::Mono, &back.surface)) || !back.surface) {
        // Clears the pointer so that the destructor does not release whatever a failed call left
        // in it.
        back.surface = nullptr;
        return nullptr;
    }
    SurfaceDesc desc{};
    if (Failed(back.surface->GetDesc(&desc))) return nullptr;
    // A back buffer already in A8R8G8B8 needs no conversion, so the adapter is asked only about
    // other formats.
    if (desc.format != Format::A8R8G8B8) {
        ISystem* system = nullptr;
        if (Failed(device->GetSystem(&system)) || !system) return nullptr;
        const Result convertible =
            system->CheckDeviceFormatConversion(0, DeviceType::Hal, desc.format, Format::A8R8G8B8);
        // Released before the answer is tested, so both outcomes give the reference back.
        system->Release();
        if (Failed(convertible)) return nullptr;
    }
    ISurface* copy = nullptr;
    if (Failed(device->CreateRenderTarget(desc.width, desc.height, Format::A8R8G8B8, MultisampleType::None, 0,
                                          true, &copy, nullptr)) ||
        !copy)
        return nullptr;
    // Source and target have the same size, so nothing is scaled and no filter is needed. From
    // here the copy belongs to this function until it is returned, hence the explicit release on
    // failure.
    if (Failed(device->StretchRect(back.surface, nullptr, copy, nullptr, kTexFilterNone))) {
        copy->Release();
        return nullptr;
    }
    return copy;
}

uint32_t CaptureBackBuffer(const oxGfxScreenShotMessage& shot, IDevice* device) {
    ShotSurface frame{GetFrameBuffer(device)};
    if (!frame.surface) {
        oxGfxLogPrintf(kGfxLogError,
                       "oxGfxScreenShotMessage::CaptureBackBuffer : can't get the frame buffer");
        return 1;
    }
    SurfaceDesc desc{};
    LockedRect locked{};
    // The pitch is cast to unsigned for WriteTga, where a negative one would become a huge step
    // between rows, so it is refused here.
    if (Failed(frame.surface->GetDesc(&desc)) ||
        Failed(frame.surface->LockRect(&locked, nullptr, kLockReadOnly)) || !locked.bits ||
        locked.pitch < 0) {
        oxGfxLogPrintf(kGfxLogError,
                       "oxGfxScreenShotMessage::CaptureBackBuffer : can't lock the frame buffer");
        return 1;
    }
    // WriteTga reads the locked memory directly, so the unlock has to come after it. Pixels are 4
    // bytes, blue first, and the fourth byte (alpha) is dropped.
    const uint32_t written = shot.WriteTga(desc.width, desc.height, uint32_t(locked.pitch),
                                           static_cast<const uint8_t*>(locked.bits), 4);
    frame.surface->UnlockRect();
    return written;
}

// ---- High-resolution shots
// ---------------------------------------------------------------------------------

void GenerateJitterSamples(float* samples, int32_t* count, float minSpace) {
    // The fixed seed repeats the same points in every shot. Distances are compared as squares,
    // which avoids a root for each pair.
    SeedRand15(kShotJitterSeed);
    const float minSquared = minSpace * minSpace;
    // Places point n by trying up to 1000 random candidates against all earlier points; point 0
    // has none to clash with and is accepted at once. With minSpace 0 every candidate fits, the
    // buffer fills at n = 999 and count is 998. With minSpace 2, more than the square's diagonal
    // of about 1.41, only point 0 is placed, the search fails at n = 1 and count is -1.
    for (uint32_t n = 0;; ++n) {
        uint32_t candidate = 0;
        bool accepted = false;
        // The counter also advances after an accepted candidate, so it reads 1000 when the last
        // try succeeded, and that ends the pattern too.
        for (; candidate < kShotCandidates && !accepted; ++candidate) {
            const float x = float(Rand15()) / 32767.0f;
            const float y = float(Rand15()) / 32767.0f;
            accepted = true;
            for (uint32_t k = 0; k < n && accepted; ++k) {
                const float dx = samples[2 * k] - x, dy = samples[2 * k + 1] - y;
                accepted = dx * dx + dy * dy >= minSquared;
            }
            if (accepted) {
                samples[2 * n] = x;
                samples[2 * n + 1] = y;
            }
        }
        // No candidate fitted, the last one did, or the buffer is full.
        if (!accepted || candidate == kShotCandidates) {
            *count = int32_t(n) - 2;
            return;
        }
        if (n == oxGfxScreenShotMessage::kMaxJitterSamples - 1) {
            *count = int32_t(n) - 1;
            return;
        }
    }
}

uint32_t oxGfxScreenShotMessage::CaptureHiRes() {
    const uint32_t n = hiresIncreaseSize;
    if (n == 0 || n > kMaxHiresIncreaseSize) {
        oxGfxLogPrintf(
            kGfxLogError,
            "oxGfxScreenShotMessage::CaptureHiRes : HiresIncreaseSize too high, must be between 1 and "
            "10. The shot will not be taken");
        return 1;
    }
    const uint32_t w = width, h = height, tiles = n * n;
    // The 0x7FFF limit keeps w * n and h * n far from 32-bit overflow (32767 * 10 = 327670) before
    // they are compared with the TGA limit of 65535.
    if (w == 0 || h == 0 || w > 0x7FFF || h > 0x7FFF || w * n > 0xFFFF || h * n > 0xFFFF) {
        oxGfxLogPrintf(kGfxLogError, "oxGfxScreenShotMessage::CaptureHiRes : a %ux%u shot cannot be taken",
                       w * n, h * n);
        return 1;
    }
    // The tiles split a span of s / w into n steps of dx, and ox centres that span within 0 to 1 /
    // w. With w = 640, n = 2 and s = 0.5, dx and ox are both 1/2560, so the two columns start at
    // 1/2560 and 2/2560. The vertical values work the same way with h.
    const float s = hiresPixSamplingWidth;
    const float dx = s / float(n * w), dy = s / float(n * h);
    const float ox = 0.5f * (1.0f - s) / float(w), oy = 0.5f * (1.0f - s) / float(h);
    std::vector<float> offsetX(tiles), offsetY(tiles);
    for (uint32_t i = 0; i < n; ++i)
        for (uint32_t j = 0; j < n; ++j) {
            // Tile i * n + j is row i, column j of the sub-pixel grid. FinalizeCompositing relies
            // on this numbering.
            offsetX[i * n + j] = ox + float(j) * dx;
            offsetY[i * n + j] = oy + float(i) * dy;
        }
    std::unique_ptr<float[]> samples = ShotAllocate<float>(2 * kMaxJitterSamples);
    if (!samples) return 1;
    int32_t count = 0;
    GenerateJitterSamples(samples.get(), &count, hiresSampleMinSpace);
    // Also keeps 1 / count below from dividing by zero.
    if (count <= 0) {
        oxGfxLogPrintf(
            kGfxLogError,
            "oxGfxScreenShotMessage::CaptureHiRes : HiresSampleMinSpace %g leaves no jitter sample. The "
            "shot will not be taken",
            double(hiresSampleMinSpace));
        return 1;
    }
    const size_t values = size_t(w) * h * 3;
    std::unique_ptr<float[]> accumulation = ShotAllocate<float>(values);
    if (!accumulation) {
        oxGfxLogPrintf(
            kGfxLogError,
            "oxGfxScreenShotMessage::CaptureHiRes : not enough memory to allocate the accumulation "
            "buffer of size %lu",
            static_cast<unsigned long>(values * sizeof(float)));
        return 1;
    }
    IDevice* device = oxGfxResourceDevice();
    // The start flag covers the first frame only and is cleared after it; the end flag joins on
    // the last sample of the last tile. A shot of one tile and one sample draws a single frame
    // with both, 2 | 4 = 6.
    g_GfxCaptureState.flags = oxGfxCaptureState::kCaptureStart;
    uint32_t result = 0;
    for (uint32_t t = 0; t < tiles && result == 0; ++t) {
        std::fill(accumulation.get(), accumulation.get() + values, 0.0f);
        for (int32_t k = 0; k < count; ++k) {
            if (k == count - 1 && t == tiles - 1) g_GfxCaptureState.flags |= oxGfxCaptureState::kCaptureEnd;
            g_GfxCaptureState.jitter = true;
            // The sample lies between 0 and 1, so it moves the point by at most one step of dx
            // from the tile's own offset. Shifting the scene left and up moves the sampled point
            // right and down, matching tiles numbered from the top left; hence the opposite signs.
            g_GfxCaptureState.tx = -(samples[2 * k] * dx + offsetX[t]);
            g_GfxCaptureState.ty = samples[2 * k + 1] * dy + offsetY[t];
            if (g_GfxCaptureDrawFrame) g_GfxCaptureDrawFrame();
            g_GfxCaptureState.jitter = false;
            ShotSurface frame{GetFrameBuffer(device)};
            SurfaceDesc desc{};
            if (!frame.surface || Failed(frame.surface->GetDesc(&desc))) {
                oxGfxLogPrintf(
                    kGfxLogError,
                    "oxGfxScreenShotMessage::CaptureHiRes : can't get the frame buffer for sample < %lu "
                    "/ %lu >",
                    static_cast<unsigned long>(k), static_cast<unsigned long>(count));
                result = 1;
                break;
            }
            // The sums are sized from the message and the loops below walk w by h pixels, so a
            // back buffer of another size cannot be used.
            if (desc.width != w || desc.height != h) {
                oxGfxLogPrintf(
                    kGfxLogError,
                    "oxGfxScreenShotMessage::CaptureHiRes : the back buffer is %ux%u, the shot asks "
                    "for %ux%u",
                    desc.width, desc.height, w, h);
                result = 1;
                break;
            }
            LockedRect locked{};
            if (!Failed(frame.surface->LockRect(&locked, nullptr, kLockReadOnly)) && locked.bits) {
                float* out = accumulation.get();
                for (uint32_t y = 0; y < h; ++y) {
                    const uint8_t* in =
                        static_cast<const uint8_t*>(locked.bits) + size_t(y) * uint32_t(locked.pitch);
                    for (uint32_t x = 0; x < w; ++x, in += 4, out += 3) {
                        // Sums blue, green and red as floats. Even 998 samples of 255 add up to
                        // 254490, which a float holds exactly.
                        out[0] += float(in[0]);
                        out[1] += float(in[1]);
                        out[2] += float(in[2]);
                    }
                }
                frame.surface->UnlockRect();
            }
            g_GfxCaptureState.flags &= ~oxGfxCaptureState::kCaptureStart;
        }
        if (result != 0) break;
        const float scale = 1.0f / float(count);
        for (size_t v = 0; v < values; ++v)
            accumulation[v] *= scale;
        const std::string path = TilePath(t);
        // A tile that cannot be written is only logged here and the loop goes on; the shot then
        // fails in FinalizeCompositing, which finds the file missing.
        if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
            const bool written = std::fwrite(accumulation.get(), sizeof(float), values, file) == values;
            if (std::fclose(file) != 0 || !written) {
                std::remove(path.c_str());
                oxGfxLogPrintf(kGfxLogError, "oxGfxScreenShotMessage::CaptureHiRes : can't write %s",
                               path.c_str());
            }
        } else {
            oxGfxLogPrintf(kGfxLogError, "oxGfxScreenShotMessage::CaptureHiRes : can't create %s",
                           path.c_str());
        }
    }
    // Reached after success and after a failed sample alike, so that later frames draw without the
    // offset or the capture flags.
    g_GfxCaptureState = {};
    if (result != 0) return result;
    // Frees the working buffers first because compositing holds all tiles in memory at once: 16
    // tiles of 640 x 480 take 16 * 3686400 = 58982400 bytes.
    accumulation.reset();
    samples.reset();
    return FinalizeCompositing();
}

uint32_t oxGfxScreenShotMessage::FinalizeCompositing() {
    const uint32_t n = hiresIncreaseSize, w = width, h = height;
    if (n == 0 || n > kMaxHiresIncreaseSize || w == 0 || h == 0 || w * n > 0xFFFF || h * n > 0xFFFF) return 1;
    const uint32_t tiles = n * n;
    const size_t values = size_t(w) * h * 3;
    std::vector<std::unique_ptr<float[]>> tile(tiles);
    uint32_t result = 0;
    for (uint32_t t = 0; t < tiles; ++t) {
        const std::string path = TilePath(t);
        std::FILE* file = std::fopen(path.c_str(), "rb");
        if (!file) {
            // A tile that was never written would leave a hole: the image is not made.
            oxGfxLogPrintf(kGfxLogError,
                           "oxGfxScreenShotMessage::FinalizeCompositing : tile %u is missing (%s)", t,
                           path.c_str());
            // The loop carries on after a missing or truncated tile, so each one is logged and the
            // remaining temporary files are still read and removed.
            result = 1;
            continue;
        }
        tile[t] = ShotAllocate<float>(values);
        if (!tile[t]) {
            std::fclose(file);
            oxGfxLogPrintf(
                kGfxLogError,
                "oxGfxScreenShotMessage::FinalizeCompositing : not enough memory to allocate a temporary "
                "buffer(%lu) of size %lu",
                static_cast<unsigned long>(t), static_cast<unsigned long>(values * sizeof(float)));
            return 1;
        }
        const bool complete = std::fread(tile[t].get(), sizeof(float), values, file) == values;
        std::fclose(file);
        std::remove(path.c_str());
        if (!complete) {
            oxGfxLogPrintf(kGfxLogError,
                           "oxGfxScreenShotMessage::FinalizeCompositing : tile %u is truncated (%s)", t,
                           path.c_str());
            result = 1;
        }
    }
    if (result != 0) return result;
    const uint32_t fw = n * w, fh = n * h;
    const size_t finalBytes = size_t(fw) * fh * 3;
    std::unique_ptr<uint8_t[]> image = ShotAllocate<uint8_t>(finalBytes);
    if (!image) {
        oxGfxLogPrintf(
            kGfxLogError,
            "oxGfxScreenShotMessage::FinalizeCompositing : not enough memory to allocate final Frame "
            "Buffer of size %lu",
            static_cast<unsigned long>(finalBytes));
        return 1;
    }
    for (uint32_t y = 0; y < fh; ++y)
        for (uint32_t x = 0; x < fw; ++x) {
            // Each n x n block of the final image takes one pixel from every tile. With n = 2 and
            // w = 640, pixel (5, 3) comes from tile 1 + 2 * 1 = 3 at its pixel (2, 1), which
            // starts at float (640 + 2) * 3 = 1926.
            const float* in = tile[(x % n) + n * (y % n)].get() + (size_t(y / n) * w + x / n) * 3;
            uint8_t* out = image.get() + (size_t(y) * fw + x) * 3;
            for (uint32_t c = 0; c < 3; ++c) {
                // Truncated toward zero; values outside a byte are held at its ends.
                const float v = in[c];
                // The cast sees only values above 0 and below 255. A NaN fails both comparisons
                // and becomes 0.
                out[c] = v >= 255.0f ? 255 : v > 0.0f ? uint8_t(v) : 0;
            }
        }
    // Drops the float tiles before writing, as the byte image is all that is still needed.
    tile.clear();
    return WriteTga(fw, fh, fw * 3, image.get(), 3);
}
