/*
 * Finds the resource bank a physics body came with. A body that carries the package property is
 * matched against the loaded packages, while one without it is searched for among the physics
 * manager's height-map sector records. The bank of a sector comes from a callback, so until
 * SetSectorBankLookUp has installed one, sector bodies give null.
 */
#include "game/physics/data/body_bank.h"

#include <cstdint>

#include "game/physics/data/bank_physics.h"
#include "game/physics/manager/physics_manager.h"

namespace {

CResourceBank* (*s_sectorBank)(const void* sector) = nullptr;

const CPhysicsManager::CSectorRecord* SectorOf(const kit::WorldObject* object) {
    if (!object) return nullptr;
    for (const CPhysicsManager::CSectorRecord& sector : g_PhysicsManager.SectorRecords())
        if (sector.body && sector.body == object) return &sector;
    return nullptr;
}

}  // namespace

CResourceBank* FindPhysicsBodyBank(const kit::WorldObject* object) {
    if (!object) return nullptr;
    if (object->HasProperty(kPhysPropertyPackage)) {
        // The property is only a key: the package is trusted once it is found among the loaded ones.
        const oxPhysDataInstance* wanted = PhysGetDataInstance(*object);
        for (const auto& package : g_BankPhysics.Packages())
            if (static_cast<const oxPhysDataInstance*>(package.get()) == wanted) return package->bank;
        // The search ends here without trying the sectors: a body that names a package no longer
        // loaded has no bank.
        return nullptr;
    }
    const CPhysicsManager::CSectorRecord* sector = SectorOf(object);
    if (!sector || !sector->shape || !s_sectorBank) return nullptr;
    const void* record = sector->shape->Sector();
    return record ? s_sectorBank(record) : nullptr;
}

bool IsHeightMapSectorBody(const kit::WorldObject* object) {
    return SectorOf(object) != nullptr;
}

void SetSectorBankLookUp(CResourceBank* (*lookUp)(const void* sector)) {
    s_sectorBank = lookUp;
}
