// Fuzzes the reader of the "TipsStack" table's stacks: any data tree read as a stack's node, then its
// signature, which walks what was read (its trigger, contexts, targets and tips).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/object_data_fuzz.h"
#include "game/ui/tips/tips_stack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> image;
    zorva::fuzz::ArenaBanks banks;
    const oxXMBNode tree = zorva::fuzz::TreeOf(image, data, size);
    CTipsStack stack;
    stack.Load(nullptr, tree);
    volatile uint64_t signature = stack.ComputeSignature();
    (void)signature;
    stack.Clear();
    return 0;
}
