// Fuzzes the cinematic actor reader: any data tree read as a "CinActor" resource (its actor id, its two
// track lists of animation and track references, its counted overloaded behaviours with their animation
// references), bound without a bank, unbound and cleared; every value read must lie inside the input or in
// bank memory.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/object_data_fuzz.h"
#include "game/cinematic/cin_actor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> image;
    zorva::fuzz::ArenaBanks banks;
    CCinActor actor;
    actor.Load(nullptr, zorva::fuzz::TreeOf(image, data, size));
    actor.Bind();
    volatile uintptr_t sink = reinterpret_cast<uintptr_t>(actor.FindAnim(1)) + actor.overloadCount;
    (void)sink;
    actor.Unbind();
    actor.Clear();
    return 0;
}
