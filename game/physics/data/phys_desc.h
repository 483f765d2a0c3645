// The game's side of the physics descriptors: the records themselves (engine/physics/data/phys_desc.h) with
// the look-up of the primitives they name through the resource bank chain, installed at start-up.
#pragma once

#include <cstdint>

#include "engine/physics/data/phys_desc.h"

class CResourceBank;

// The primitive record of the id in the bank's own physics packages, in their order; null when none.
oxPhysPrimitive* FindPrimitiveInBank(CResourceBank* bank, const uint64_t* id);
// The object of the id in the bank's sorted id table, then in each parent bank's; null when none.
void* ResolveBankObjectId(const CResourceBank* bank, uint64_t id);
// The primitive of the id in the bank, then in each parent bank; null for id 0 or when none holds it.
oxPhysPrimitive* FindPrimitiveInBankChain(CResourceBank* bank, uint64_t id);
// Installs the bank-chain look-up as the descriptors' primitive finder.
void InstallPhysPrimitiveFinder();
