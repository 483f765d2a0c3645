// Fuzzes the "RatzWall" record's reader: any data tree read as a wall grid and bound, then asked for points,
// coordinates, clamped and projected points and an aligned matrix. The grid's vertices must be read inside
// the array the tree holds, whatever column and row counts it claims.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/object_data_fuzz.h"
#include "game/world/walls/ratz_wall.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> image;
    zorva::fuzz::ArenaBanks banks;
    const oxXMBNode tree = zorva::fuzz::TreeOf(image, data, size);
    CRatzWall wall;
    wall.Load(nullptr, tree);
    wall.Bind();
    float u, v;
    for (const Vec4& p : {Vec4{0, 0, 0, 1}, Vec4{1e30f, -1e30f, 3, 1}, wall.centre}) {
        wall.GetCoordinates(p, u, v);
        (void)wall.GetPoint(u, v);
        (void)wall.ClampToWall(p);
        (void)wall.ProjectOnPlane(p);
    }
    (void)wall.AlignMatrix(kMat44Identity);
    return 0;
}
