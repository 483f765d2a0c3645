// Fuzzes the inventory object's reader: any data tree read as an inventory object's node, the actor's keys
// and then the descriptor's (type, slot, hand, flags, link points, offsets, storage conditions), then the
// runtime data cleared again. Every link point read holds a type, and the array never claims more points
// than it holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/object_data_fuzz.h"
#include "game/inventory/objects/inventory_object.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> image;
    zorva::fuzz::ArenaBanks banks;
    {
        CInventoryObject object;
        object.classDesc = &CInventoryObject::s_ClassDesc;
        object.Load(nullptr, zorva::fuzz::TreeOf(image, data, size));
        if (object.linkPoints.count > object.linkPoints.capacity) std::abort();
        if (object.linkPoints.count && !object.linkPoints.items) std::abort();
        CInventoryItemKey key;
        object.GetItemKey(&key);
        object.ClearRuntime();
    }
    return 0;
}
