// Fuzzes the actor's reader: any data tree read as an actor entity's node, the entity's keys and then
// the actor's (animation arrays, components, hit ranges), then the runtime data cleared again.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/object_data_fuzz.h"
#include "game/objects/actors/actor_entity.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> image;
    zorva::fuzz::ArenaBanks banks;
    {
        CActorEntity actor;
        actor.classDesc = &CActorEntity::s_ClassDesc;
        actor.Load(nullptr, zorva::fuzz::TreeOf(image, data, size));
        actor.ClearRuntime();
    }
    return 0;
}
