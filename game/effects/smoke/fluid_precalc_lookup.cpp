/*
 * Brings a flow file from a resource bank to the grid that replays it. The id is first resolved to
 * a data block, the block's bytes are then named in a lookup, and the player finally binds them.
 * The lookup and the player only point into the bank's buffer, so the bank must outlive both.
 */
#include "game/effects/smoke/fluid_precalc_lookup.h"

#include "game/objects/registry/object_banks.h"
#include "game/objects/registry/object_host.h"
#include "game/resources/banks/kind_list.h"

const CDataBlockRecord* FindByHashInGroupChain3(uint64_t id, const CResourceBank* bank) {
    if (id == 0) return nullptr;
    return static_cast<const CDataBlockRecord*>(ObjectBanks().FindKindObject(bank, kFluidPrecalcKind, id));
}

bool FindPrecalcFluidData(const CDataBlockRecord* resource, SPrecalcFluidLookup& lookup,
                          const CResourceBank* bank) {
    (void)bank;  // the block was found through it already
    // Clearing first keeps a failed search from leaving an earlier block's bytes in the lookup.
    lookup.Clear();
    if (!resource || !resource->data || resource->size == 0) return false;
    lookup.index = 0;
    lookup.data = resource->data;
    lookup.size = resource->size;
    return true;
}

bool LoadPrecalc(const CDataBlockRecord* resource, const SPrecalcFluidLookup& lookup,
                 CFluidPrecalcGrid& player, SFluidGridDesc& setup, const char* owner) {
    const char* who = owner ? owner : "?";
    if (!resource || lookup.index < 0 || !lookup.data) {
        // Releasing here stops the player from going on with a file bound earlier.
        player.Release();
        ObjectLog().Error("Smoke %s: no flow file to replay\n", who);
        return false;
    }
    // The bank keeps the bytes: the player reads them in place and never frees them.
    if (!player.Init(lookup.data, lookup.size, setup, false)) {
        ObjectLog().Error("Smoke %s: its flow file (%u bytes) is refused: the volume replays nothing\n", who,
                          lookup.size);
        return false;
    }
    return true;
}
