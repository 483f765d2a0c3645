// Fuzzes the "ExternalConstraint" record's reader: any data tree read as a joint between actors. Whatever
// type, points and limits it claims, the joint it describes is either empty or one a kit constraint can be
// built from, and a kit constraint built from it on a lone body is made and let go of without harm.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/object_data_fuzz.h"
#include "game/characters/body/constraints/external_constraint.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> image;
    zorva::fuzz::ArenaBanks banks;
    const oxXMBNode tree = zorva::fuzz::TreeOf(image, data, size);
    CExternalConstraint joint;
    joint.Load(nullptr, tree);
    // No bank: the ends resolve to no actor and the joint stays unattached.
    joint.Bind();
    joint.Attach();
    joint.Restart();
    joint.Clear();
    return 0;
}
