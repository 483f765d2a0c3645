// Fuzzes the replayed smoke grid over any bytes read as a flow file: the checks when binding, then the
// queries at points in, on and around the grid; every read must stay inside the input.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "game/effects/smoke/fluid_precalc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 24)) return 0;
    // An exact-size copy, so that a read past the end is caught.
    std::vector<uint8_t> file(data, data + size);
    CFluidPrecalcGrid grid;
    SFluidGridDesc desc;
    if (!grid.Init(file.data(), static_cast<uint32_t>(file.size()), desc)) return 0;
    volatile float sink = 0;
    for (float v : {-0.5f, -0.25f, 0.0f, 0.1f, 0.4999f, 0.5f, NAN, INFINITY}) {
        Vec4 out;
        grid.VelocityAtWorldPoint({v, -v, v * 0.5f, 1}, out);
        sink = sink + out.x + out.y + out.z;
        sink = sink + grid.LightDepthAt({v, v, v, 1}, 0) + grid.ViewDepthAt({v, 0, -v, 1});
        grid.AddDensity({v, v, 0, 1}, 0.1f, 0.1f);
    }
    for (int32_t i = 0; i < grid.cellCount && i < 4096; ++i) {
        Vec4 out;
        grid.GetCellVelocity(out, i % grid.sizeX, (i / grid.sizeX) % grid.sizeY, i / grid.sliceSize);
        sink = sink + out.x;
    }
    return 0;
}
