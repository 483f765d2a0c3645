/*
 * Holds the two checks made around building burning meshes: whether system memory is short,
 * answered by a hook if one is set and by /proc/meminfo if not, and whether a grid can be drawn
 * with 16-bit indices.
 */
#include "engine/render/pipelines/fire/burningmesh.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "engine/render/core/library/gfxlib.h"

namespace {
// Atomic, so it can be set while another thread asks; relaxed order orders nothing but the pointer
// itself.
std::atomic<bool (*)(uint64_t)> s_MemoryHook{nullptr};

// The system's available memory in bytes, or 0 when it cannot be read (then nothing counts as short).
uint64_t AvailableBytes() {
    std::FILE* file = std::fopen("/proc/meminfo", "r");
    if (!file) return 0;
    char line[128];
    uint64_t kib = 0;
    while (std::fgets(line, sizeof line, file)) {
        unsigned long long value = 0;
        if (std::sscanf(line, "MemAvailable: %llu kB", &value) == 1) {
            kib = value;
            break;
        }
    }
    std::fclose(file);
    return kib * 1024u;
}
}  // namespace

void oxGfxSetSystemMemoryHook(bool (*shortOf)(uint64_t bytes)) {
    s_MemoryHook.store(shortOf, std::memory_order_relaxed);
}

bool oxGfxIsSystemMemoryShort(uint64_t bytes) {
    if (auto* hook = s_MemoryHook.load(std::memory_order_relaxed)) return hook(bytes);
    const uint64_t available = AvailableBytes();
    return available != 0 && available < bytes;
}

bool oxGfxBurningGridFits(uint32_t rows, uint32_t columns) {
    // Widened to 64 bits so that large grids cannot wrap. A 128x87 grid has 127 * 86 = 10922 cells
    // and just fits; a 1x70000 grid has no cells but fails on its points.
    const uint64_t cells = rows > 1 && columns > 1 ? uint64_t(rows - 1) * (columns - 1) : 0;
    if (cells <= 10922u && uint64_t(rows) * columns <= 65536u) return true;
    g_GfxLib.Error("Burning mesh: grid %ux%u too large for 16-bit indices", rows, columns);
    return false;
}
