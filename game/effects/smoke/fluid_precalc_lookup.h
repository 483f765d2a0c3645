// Where a replayed smoke volume's flow file comes from: a data block (kind 1677) of its bank or of one of
// the banks its bank descends from, named by the volume's "PrecalcFile" id, and how the player takes it.
#pragma once

#include <cstdint>

#include "game/effects/smoke/fluid_precalc.h"

class CResourceBank;
struct CDataBlockRecord;

inline constexpr uint32_t kFluidPrecalcKind = 1677;

// What a lookup names: the flow file's bytes, in place in the bank's buffer. Cleared when made and again
// when it goes, so that nothing keeps pointing into a bank after the volume is done with it.
struct SPrecalcFluidLookup {
    int32_t index = -1;  // 0 once found: the file's one field
    const uint8_t* data = nullptr;
    uint32_t size = 0;

    SPrecalcFluidLookup() = default;
    SPrecalcFluidLookup(const SPrecalcFluidLookup&) = delete;
    SPrecalcFluidLookup& operator=(const SPrecalcFluidLookup&) = delete;
    ~SPrecalcFluidLookup() { Clear(); }
    void Clear() {
        index = -1;
        data = nullptr;
        size = 0;
    }
};

// The data block of the id in the bank or the first ancestor holding one; null for id 0 or none.
const CDataBlockRecord* FindByHashInGroupChain3(uint64_t id, const CResourceBank* bank);
// Names the block's bytes in `lookup`; false (and `lookup` cleared) for no block or a block without data.
bool FindPrecalcFluidData(const CDataBlockRecord* resource, SPrecalcFluidLookup& lookup,
                          const CResourceBank* bank);
// The player binds the looked-up file and is made with its sizes (written into `setup`, whose placement
// it keeps). False, with the reason logged under `owner`'s name, when the file is refused: the player is
// then left without data.
bool LoadPrecalc(const CDataBlockRecord* resource, const SPrecalcFluidLookup& lookup,
                 CFluidPrecalcGrid& player, SFluidGridDesc& setup, const char* owner);
