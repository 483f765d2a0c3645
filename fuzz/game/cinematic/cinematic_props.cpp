// Fuzzes the cinematic properties reader: any data tree read as a cinematic's node (its flag word, its
// counted entity-config and look-at arrays with their positions and set-ups, its first-person view record),
// resolved without a bank, unresolved and cleared; every value read must lie inside the input or in bank
// memory.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/object_data_fuzz.h"
#include "game/cinematic/cinematic_props.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> image;
    zorva::fuzz::ArenaBanks banks;
    CCinematicProps props;
    props.Read(nullptr, zorva::fuzz::TreeOf(image, data, size));
    props.Resolve(nullptr);
    volatile uint32_t sink = props.flags + props.entityConfigCount + props.lookAtSetupCount;
    (void)sink;
    props.Unresolve();
    props.Clear();
    return 0;
}
