// The tiles of a high-resolution screenshot as the compositing reads them back from their temporary files:
// any bytes in any of them (cut short, missing, values that are no colour) give the interleaved image or a
// logged refusal. The input: tile width (1 to 16), height (1 to 16), tiles per axis (1 to 4), a mask of
// tiles left unwritten, then the tiles' bytes shared out in order.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/render/core/device/screenshot.h"

namespace {

// The folder's name lives in plain storage, which the clean-up at exit can still read.
char g_folder[] = "/tmp/zorva-fuzz-tiles-XXXXXX";

const char* Folder() {
    static const bool made = [] {
        if (!mkdtemp(g_folder)) std::abort();
        std::atexit([] { rmdir(g_folder); });
        return true;
    }();
    (void)made;
    return g_folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    oxGfxScreenShotMessage shot;
    std::snprintf(shot.folder, sizeof shot.folder, "%s", Folder());
    std::snprintf(shot.name, sizeof shot.name, "shot");
    shot.mode = oxGfxScreenShotMessage::kModeHiRes;
    shot.width = 1u + data[0] % 16u;
    shot.height = 1u + data[1] % 16u;
    shot.hiresIncreaseSize = 1u + data[2] % 4u;
    const uint8_t missing = data[3];
    const uint32_t tiles = shot.hiresIncreaseSize * shot.hiresIncreaseSize;
    const size_t share = (size - 4) / tiles;
    for (uint32_t t = 0; t < tiles; ++t) {
        if (t < 8 && (missing >> t & 1)) continue;
        if (std::FILE* file = std::fopen(shot.TilePath(t).c_str(), "wb")) {
            std::fwrite(data + 4 + t * share, 1, share, file);
            std::fclose(file);
        }
    }
    shot.FinalizeCompositing();
    for (uint32_t t = 0; t < tiles; ++t)
        std::remove(shot.TilePath(t).c_str());
    std::remove(shot.TgaPath().c_str());
    return 0;
}
