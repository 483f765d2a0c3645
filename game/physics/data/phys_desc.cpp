/*
 * Finds primitive records by 64-bit id, in one bank's packages or up the chain of parent banks,
 * and installs the chain search as the finder the descriptors use.
 */
#include "game/physics/data/phys_desc.h"

#include "game/physics/data/bank_physics.h"
#include "game/resources/banks/resource_bank.h"

oxPhysPrimitive* FindPrimitiveInBank(CResourceBank* bank, const uint64_t* id) {
    if (!bank || !id) return nullptr;
    for (const std::unique_ptr<CPhysicsPackage>& package : g_BankPhysics.Packages()) {
        if (!package || package->bank != bank) continue;
        for (size_t i = 0; i < package->primitiveIds.size() && i < package->primitives.size(); ++i)
            if (IsSameName64(package->primitiveIds[i], *id)) return &package->primitives[i];
    }
    return nullptr;
}

void* ResolveBankObjectId(const CResourceBank* bank, uint64_t id) {
    return CResourceBank::FindInTypeTables(bank, id);
}

oxPhysPrimitive* FindPrimitiveInBankChain(CResourceBank* bank, uint64_t id) {
    if (!IsNameSet(id)) return nullptr;
    // The nearest bank wins: when a bank and its parent both hold the id, the bank's own record is
    // returned.
    for (CResourceBank* b = bank; b; b = b->Parent())
        if (oxPhysPrimitive* record = FindPrimitiveInBank(b, &id)) return record;
    return nullptr;
}

void InstallPhysPrimitiveFinder() {
    SetPhysPrimitiveFinder(&FindPrimitiveInBankChain);
}
