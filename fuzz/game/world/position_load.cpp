// Fuzzes the position reader: any data tree read as a "Position" record (the kind from its "if", the rule
// from its "then"), resolved without a bank, evaluated, unresolved and released; every value read must lie
// inside the input or in bank memory.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/object_data_fuzz.h"
#include "game/world/scene/position.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> image;
    zorva::fuzz::ArenaBanks banks;
    CPositionChoice choice;
    choice.Read(nullptr, zorva::fuzz::TreeOf(image, data, size));
    choice.Resolve(nullptr);
    Mat44 matrix;
    choice.GetMatrix(matrix);
    Vec4 point;
    choice.GetPosition(point);
    volatile float sink = matrix.r[0].x + point.y;
    (void)sink;
    choice.Unresolve();
    choice.Release();
    return 0;
}
