// Fuzzes the physical-damage component's reader: any data tree read as a "DynDamage" item, its hit
// ranges in bank memory, then reset and terminated as an actor does.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/object_data_fuzz.h"
#include "game/objects/messages/hit_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> image;
    zorva::fuzz::ArenaBanks banks;
    CPhysHitReceiver receiver;
    receiver.Read(nullptr, zorva::fuzz::TreeOf(image, data, size));
    receiver.Reset();
    receiver.Term();
    return 0;
}
