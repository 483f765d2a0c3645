// Fuzzes the reader of the smoke volumes' records: any data tree read as a "SmokeVolumes" item, then the
// volume's set-up (its live grid or flow-file player sized from what was read) and its release. Whatever
// the tree holds, a grid the volume makes stays within a grid's bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/platform/memory/memlib.h"
#include "engine/platform/oxsys.h"
#include "fuzz/object_data_fuzz.h"
#include "game/effects/smoke/fluid_grid.h"
#include "game/effects/smoke/fluid_solver.h"
#include "game/effects/smoke/fluid_volume.h"

namespace {

float TwentyFps() {
    return 20.0f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        SetSmokeMinFpsSource(&TwentyFps);
        return TimerInit() && g_MemoryLib.Init();
    }();
    if (!ready) return 0;
    std::vector<uint8_t> image;
    zorva::fuzz::ArenaBanks banks;
    const oxXMBNode tree = zorva::fuzz::TreeOf(image, data, size);
    {
        CFluidVolumeEntity volume;
        volume.classDesc = &CFluidVolumeEntity::s_ClassDesc;
        volume.Load(nullptr, tree);
        volume.name = "fuzzed";
        volume.Init();
        if (const CFluidSolver* grid = volume.GridSolver) {
            const int64_t cells = int64_t{grid->sizeX} * grid->sizeY * grid->sizeZ;
            if (grid->sizeX < 0 || grid->sizeY < 0 || grid->sizeZ < 0 || cells > kFluidMaxCells) std::abort();
        }
        volume.ClearRuntime();
    }
    return 0;
}
